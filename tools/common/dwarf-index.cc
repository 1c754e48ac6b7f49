// The lookup tables of the DWARF display: public names and types (with and
// without symbol kinds), address ranges, the DWARF 5 name index, the
// debugger's .gdb_index, and the package indexes of a DWARF package
// (.debug_cu_index, .debug_tu_index), which are also recorded for the unit
// walk and for the host's per-unit section lookups. Every offset, count and
// size is checked against its section before it is used.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-lists.h"
#include "tools/common/dwarf-names.h"
#include "tools/common/dwarf-switches.h"
#include "utility/align.h"

using dwarf_read::left;

namespace {

// The table has eight entries because both users index it with a three-bit field masked by 7: bits
// 4 to 6 of the flag byte in the pubnames worker and bits 28 to 30 of a CU vector word in the
// debugger index.
const char* const symbol_kind_names[8] = {"no info", "type",    "variable", "function",
                                          "other",   "unused5", "unused6",  "unused7"};

// This is a linear scan of the records that load_unit_debug_info leaves behind, so callers test
// units_known first. With no records it returns false for any offset, and each set would draw a
// warning.
bool unit_starts_at(uint64_t offset) {
  for (unsigned i = 0; i < num_debug_info_entries; ++i)
    if (debug_information[i].cu_offset == offset) return true;
  return false;
}

// Whether the per-unit records can be checked against (their walk failing
// is no error here).
bool units_known(void* file) { return load_unit_debug_info(file) != 0; }

// Walks the section set by set, where a set is a header and its list of names. After each set p is
// put at set_end whatever the entries consumed, so one malformed list does not shift the sets
// after it.
int display_pubnames_worker(dwarf_display_entry* row, void* file, bool with_kinds) {
  // Being static, this flag outlives the call: the version warning comes once for the whole run,
  // even when several pubnames sections or objects are shown.
  static bool version_warned;
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  const bool check_units = units_known(file);
  const unsigned char* p = row->contents;
  const unsigned char* const section_end = row->contents + row->size;
  while (p && p < section_end) {
    const unsigned char* const set_start = p;
    uint64_t length = dwarf_read::field(&p, 4, section_end);
    unsigned offset_size = 4, initial = 4;
    // The value 0xffffffff announces the 64-bit format: the real length follows in 8 bytes and
    // offsets in the set widen to 8. The length does not count its own field, so initial keeps
    // that field's size, 4 or 12 bytes.
    if (length == 0xffffffff) {
      length = dwarf_read::field(&p, 8, section_end);
      offset_size = 8;
      initial = 12;
    }
    const unsigned version = static_cast<unsigned>(dwarf_read::field(&p, 2, section_end));
    const uint64_t unit_offset = dwarf_read::field(&p, offset_size, section_end);
    const uint64_t area_size = dwarf_read::field(&p, offset_size, section_end);
    if (check_units && !unit_starts_at(unit_offset))
      warn(_(".debug_info offset of 0x%lx in %s section does not point to a CU header.\n"),
           static_cast<unsigned long>(unit_offset), row->name_in_use);
    const unsigned char* set_end;
    // The length is compared by subtraction because initial + length could wrap for a huge length,
    // and room < initial is tested first so that the subtraction itself cannot. In a 32-bit set
    // with 100 bytes left, the largest accepted length is 96.
    const uint64_t room = left(set_start, section_end);
    if ((length >> 63) || room < initial || length > room - initial) {
      if (length >> 63) warn(_("Negative length for public name: 0x%lx\n"), static_cast<unsigned long>(length));
      // Without a usable length the next set cannot be located, so this one is taken to run to the
      // section end and the outer loop stops after it.
      set_end = section_end;
    } else {
      set_end = set_start + initial + length;
    }
    printf(_("  Length:                              %ld\n"), static_cast<long>(length));
    printf(_("  Version:                             %d\n"), static_cast<int>(version));
    printf(_("  Offset into .debug_info section:     0x%lx\n"), static_cast<unsigned long>(unit_offset));
    printf(_("  Size of area in .debug_info section: %ld\n"), static_cast<long>(area_size));
    if (version != 2 && version != 3) {
      if (!version_warned) {
        warn(_("Only DWARF 2 and 3 pubnames are currently supported\n"));
        version_warned = true;
      }
      // The set is skipped by its length, so later sets of a supported version are still shown.
      p = set_end;
      continue;
    }
    if (with_kinds)
      printf(_("\n    Offset  Kind          Name\n"));
    else
      printf(_("\n    Offset\tName\n"));
    while (p < set_end) {
      const uint64_t offset = dwarf_read::field(&p, offset_size, set_end);
      // A zero offset ends the list. Bytes between it and set_end are ignored.
      if (offset == 0) break;
      unsigned kind_byte = 0;
      // The kind byte sits between the offset and the name. Its top bit marks a static symbol and
      // the next three give the kind: 0x30 prints as "g,function" and 0xb0 as "s,function".
      if (with_kinds) kind_byte = p < set_end ? *p++ : 0;
      int length_read;
      // The name is bounded by the section, not the set. If it runs past set_end the loop ends
      // there, and p then goes back to set_end for the next set.
      const char* name = dwarf_read::text(&p, section_end, &length_read);
      if (with_kinds)
        printf("    %-6lx  %s,%-10s  %.*s\n", static_cast<unsigned long>(offset), kind_byte & 0x80 ? "s" : "g",
               _(symbol_kind_names[(kind_byte >> 4) & 7]), length_read, name);
      else
        printf("    %-6lx\t%.*s\n", static_cast<unsigned long>(offset), length_read, name);
    }
    p = set_end;
  }
  putchar('\n');
  return 1;
}

}  // namespace

int display_debug_pubnames(dwarf_display_entry* row, void* file) { return display_pubnames_worker(row, file, false); }

int display_debug_kind_pubnames(dwarf_display_entry* row, void* file) {
  return display_pubnames_worker(row, file, true);
}

// Unlike in the pubnames walk, a set with a bad header ends the whole display, although the result
// is still 1. Sets before it have been printed by then.
int display_debug_aranges(dwarf_display_entry* row, void* file) {
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  const bool check_units = units_known(file);
  const unsigned char* p = row->contents;
  const unsigned char* const section_end = row->contents + row->size;
  while (p && p < section_end) {
    const unsigned char* const set_start = p;
    uint64_t length = dwarf_read::field(&p, 4, section_end);
    unsigned offset_size = 4, initial = 4;
    if (length == 0xffffffff) {
      length = dwarf_read::field(&p, 8, section_end);
      offset_size = 8;
      initial = 12;
    }
    const unsigned version = static_cast<unsigned>(dwarf_read::field(&p, 2, section_end));
    const uint64_t unit_offset = dwarf_read::field(&p, offset_size, section_end);
    const unsigned address_size = static_cast<unsigned>(dwarf_read::field(&p, 1, section_end));
    const unsigned segment_size = static_cast<unsigned>(dwarf_read::field(&p, 1, section_end));
    if (check_units && !unit_starts_at(unit_offset))
      warn(_(".debug_info offset of 0x%lx in %s section does not point to a CU header.\n"),
           static_cast<unsigned long>(unit_offset), row->name_in_use);
    if (version != 2 && version != 3) {
      // A version of 0 stops the walk without a warning, as happens when the rest of the section
      // is zero fill.
      if (version != 0) warn(_("Only DWARF 2 and 3 aranges are currently supported.\n"));
      break;
    }
    printf(_("  Length:                   %ld\n"), static_cast<long>(length));
    printf(_("  Version:                  %d\n"), static_cast<int>(version));
    printf(_("  Offset into .debug_info:  0x%lx\n"), static_cast<unsigned long>(unit_offset));
    printf(_("  Pointer Size:             %d\n"), static_cast<int>(address_size));
    printf(_("  Segment Size:             %d\n"), static_cast<int>(segment_size));
    // The tuple is the width of one printed column: an address and a length are read with tuple
    // bytes each. An address size of 8 and a segment size of 0 give 8, so one pair takes 16 bytes.
    const unsigned tuple = (address_size + segment_size) & 0xff;
    if (tuple < 1 || tuple > 8) {
      error(_("Invalid address size in %s section!\n"), row->name_in_use);
      break;
    }
    // Together with the range check this leaves 1, 2, 4 or 8, so the step used for alignment below
    // is a power of two as well.
    if (tuple & (tuple - 1)) {
      warn(_("Pointer size + Segment size is not a power of two.\n"));
      break;
    }
    printf(tuple < 5 ? _("\n    Address    Length\n") : _("\n    Address            Length\n"));
    // This has to come before set_end is formed, because a length beyond the section would put
    // that pointer outside it.
    const uint64_t room = left(set_start, section_end);
    if (room < initial || length > room - initial) {
      error(_("Excessive header length: %lx\n"), static_cast<unsigned long>(length));
      break;
    }
    const unsigned char* const set_end = set_start + initial + length;
    const uint64_t header = static_cast<uint64_t>(p - set_start);
    const uint64_t step = 2 * tuple;
    // The first pair starts at a multiple of the pair size, counted from the set start and not
    // from the section start. A 32-bit header takes 4 + 2 + 4 + 1 + 1 = 12 bytes, so with 8-byte
    // addresses the pairs begin at 16, after 4 bytes of padding.
    const uint64_t padded = trove::align_to(header, step);
    // The minimum keeps p within the set when the set is too short to hold its own padding. The
    // loop below then finds no room for a pair.
    p = set_start + std::min<uint64_t>(padded, initial + length);
    // The loop runs on space and not on values, so a closing pair of zeros is printed like the
    // others. A remainder shorter than one pair is dropped.
    while (left(p, set_end) >= step) {
      const uint64_t address = dwarf_read::field(&p, tuple, set_end);
      const uint64_t size = dwarf_read::field(&p, tuple, set_end);
      printf("    ");
      print_dwarf_value(address, tuple);
      print_dwarf_value(size, tuple);
      putchar('\n');
    }
    p = set_end;
  }
  putchar('\n');
  return 1;
}

// ---- Name index --------------------------------------------------------------------

int display_debug_names(dwarf_display_entry* row, void* file) {
  printf(_("Contents of the %s section:\n"), row->name_in_use);
  // The names are held as offsets into the string section, which debug_str_text_at reads in the
  // symbol table below, so that section is fetched up front.
  fetch_debug_section(str_kind, file);
  if (row->size == 0 || !row->contents) return 1;
  const unsigned char* const section_end = row->contents + row->size;
  const unsigned char* p = row->contents;
  while (p < section_end) {
    const unsigned char* const unit_start = p;
    const uint64_t unit_offset = static_cast<uint64_t>(p - row->contents);
    uint64_t length = dwarf_read::field(&p, 4, section_end);
    unsigned offset_size = 4;
    if (length == 0xffffffff) {
      length = dwarf_read::field(&p, 8, section_end);
      offset_size = 8;
    }
    // The length is tested before unit_end is formed, since the reads from there on are bounded by
    // that pointer. A unit that overruns the section ends the display, as no later unit can be
    // located.
    if (length > left(p, section_end)) {
      warn(_("The length field (0x%lx) for unit 0x%lx in the debug_names header is wrong - the section is too "
             "small\n"),
           static_cast<unsigned long>(length), static_cast<unsigned long>(unit_offset));
      return 0;
    }
    const unsigned char* const unit_end = p + length;
    const unsigned version = static_cast<unsigned>(dwarf_read::field(&p, 2, unit_end));
    printf(_("Version %ld\n"), static_cast<long>(version));
    if (version != 5) {
      warn(_("Only DWARF version 5 .debug_names is currently supported.\n"));
      return 0;
    }
    const unsigned padding = static_cast<unsigned>(dwarf_read::field(&p, 2, unit_end));
    if (padding) warn(_("Padding field of .debug_names must be 0 (found 0x%x)\n"), padding);
    const uint64_t cu_count = dwarf_read::field(&p, 4, unit_end);
    if (cu_count == 0) warn(_("Compilation unit count must be >= 1 in .debug_names\n"));
    const uint64_t tu_count = dwarf_read::field(&p, 4, unit_end);
    const uint64_t foreign_count = dwarf_read::field(&p, 4, unit_end);
    const uint64_t bucket_count = dwarf_read::field(&p, 4, unit_end);
    const uint64_t name_count = dwarf_read::field(&p, 4, unit_end);
    const uint64_t abbrev_size = dwarf_read::field(&p, 4, unit_end);
    uint64_t augmentation_size = dwarf_read::field(&p, 4, unit_end);
    if (augmentation_size % 4) {
      warn(_("Augmentation string length %u must be rounded up to a multiple of 4 in .debug_names.\n"),
           static_cast<unsigned>(augmentation_size));
      // Rounds the size up to the next multiple of 4, so 5 becomes 8. A wrong size here would
      // shift the tables below, which start right after the string.
      augmentation_size += 4 - augmentation_size % 4;
    }
    printf(_("Augmentation string:"));
    for (uint64_t i = 0; i < augmentation_size && p < unit_end; ++i) printf(" %02x", *p++);
    printf("\n\n");

    // Where each table starts; all counts are 32-bit, so the sums do not
    // wrap, and every table must end within the unit.
    const uint64_t tables = static_cast<uint64_t>(p - unit_start);
    // The tables follow one another without gaps. With 4-byte offsets, no augmentation string, 1
    // CU, no TUs, 2 buckets and 3 names, the CU table is at 36, the buckets at 40, the hashes at
    // 48, the strings at 60, the entry offsets at 72 and the abbreviations at 84.
    const uint64_t cu_at = tables, tu_at = cu_at + cu_count * offset_size, foreign_at = tu_at + tu_count * offset_size,
                   buckets_at = foreign_at + foreign_count * 8, hashes_at = buckets_at + bucket_count * 4,
                   strings_at = hashes_at + name_count * 4, entries_at = strings_at + name_count * offset_size,
                   abbrev_at = entries_at + name_count * offset_size, pool_at = abbrev_at + abbrev_size;
    const uint64_t unit_size = static_cast<uint64_t>(unit_end - unit_start);
    // Positions are clamped to the unit end, so an offset past the unit yields unit_end rather
    // than a pointer beyond it. The entry helper reads through this clamp and takes offsets from
    // the unit start.
    const auto table = [&](uint64_t at) { return unit_start + std::min(at, unit_size); };
    const auto entry = [&](uint64_t at, unsigned size) {
      const unsigned char* q = table(at);
      return dwarf_read::field(&q, size, unit_end);
    };

    printf(_("CU table:\n"));
    // This table and the two after it are printed before the check of the whole layout, so a
    // truncated unit still shows what it holds. The test against unit_size also stops a huge count
    // from running on past the data.
    for (uint64_t i = 0; i < cu_count && cu_at + i * offset_size < unit_size; ++i)
      printf("[%3u] 0x%lx\n", static_cast<unsigned>(i),
             static_cast<unsigned long>(entry(cu_at + i * offset_size, offset_size)));
    printf("\n");
    printf(_("TU table:\n"));
    for (uint64_t i = 0; i < tu_count && tu_at + i * offset_size < unit_size; ++i)
      printf("[%3u] 0x%lx\n", static_cast<unsigned>(i),
             static_cast<unsigned long>(entry(tu_at + i * offset_size, offset_size)));
    printf("\n");
    printf(_("Foreign TU table:\n"));
    for (uint64_t i = 0; i < foreign_count && foreign_at + i * 8 < unit_size; ++i) {
      printf("[%3u] ", static_cast<unsigned>(i));
      print_dwarf_value(entry(foreign_at + i * 8, 8), 8);
      printf("\n");
    }
    printf("\n");

    // From here on every table lies within the unit. That bounds the loops over buckets and names
    // by the unit's real size, and it keeps unit_size - pool_at from wrapping where the entries
    // are located.
    if (pool_at > unit_size) {
      warn(_("Entry pool offset (0x%lx) exceeds unit size 0x%lx for unit 0x%lx in the debug_names\n"),
           static_cast<unsigned long>(unit_offset + pool_at), static_cast<unsigned long>(unit_offset + unit_size),
           static_cast<unsigned long>(unit_offset));
      return 0;
    }

    size_t used = 0;
    for (uint64_t i = 0; i < bucket_count; ++i)
      if (entry(buckets_at + i * 4, 4)) ++used;
    printf(_("Used %zu of %lu buckets.\n"), used, static_cast<unsigned long>(bucket_count));
    size_t clashes = 0, longest = 0, run = 0;
    uint64_t previous_bucket = 0;
    for (uint64_t i = 0; i < name_count; ++i) {
      const uint64_t hash = entry(hashes_at + i * 4, 4);
      const uint64_t bucket = bucket_count ? hash % bucket_count : 0;
      // Names of one bucket stand next to each other, so a clash is a name whose bucket equals the
      // previous name's. The run leaves out the first name of a bucket: with 4 buckets, hashes 1,
      // 5, 9 and 2 fall in buckets 1, 1, 1 and 2, which gives 2 clashes and a longest run of 2.
      if (i > 0 && bucket == previous_bucket) {
        ++clashes;
        if (++run > longest) longest = run;
      } else {
        run = 0;
      }
      previous_bucket = bucket;
    }
    printf(_("Out of %lu items there are %zu bucket clashes (longest of %zu entries).\n"),
           static_cast<unsigned long>(name_count), clashes, longest);

    // The abbreviations: code to the position of its tag.
    std::map<uint64_t, const unsigned char*> abbreviations;
    const unsigned char* const abbrev_end = unit_start + pool_at;
    for (const unsigned char* a = unit_start + abbrev_at; a < abbrev_end;) {
      const uint64_t code = dwarf_read::uleb(&a, abbrev_end);
      if (code == 0) break;
      if (abbreviations.count(code))
        warn(_("Duplicate abbreviation tag %lu in unit 0x%lx in the debug_names\n"), static_cast<unsigned long>(code),
             static_cast<unsigned long>(unit_offset));
      // When a code occurs twice the later definition replaces the earlier one, and the entries
      // below are decoded with it.
      abbreviations[code] = a;
      dwarf_read::uleb(&a, abbrev_end);  // tag
      // The attribute and form pairs are passed over here just to reach the next code; they are
      // read again from the stored position when an entry is shown. Besides the closing pair of
      // zeros, a read that makes no progress or reaches the end of the table stops the loop.
      for (;;) {
        const unsigned char* before = a;
        const uint64_t attribute = dwarf_read::uleb(&a, abbrev_end);
        const uint64_t form = dwarf_read::uleb(&a, abbrev_end);
        if ((attribute == 0 && form == 0) || a == before || a >= abbrev_end) break;
      }
    }

    printf(_("\nSymbol table:\n"));
    for (uint64_t i = 0; i < name_count; ++i) {
      const uint64_t string_offset = entry(strings_at + i * offset_size, offset_size);
      const uint64_t entry_offset = entry(entries_at + i * offset_size, offset_size);
      const uint64_t hash = entry(hashes_at + i * 4, 4);
      printf("[%3u] #%08x %s:", static_cast<unsigned>(i), static_cast<unsigned>(hash),
             debug_str_text_at(string_offset));
      // Entry offsets count from the start of the pool. One outside it is turned into unit_end, so
      // the printing loop below has nothing to read for that name.
      const unsigned char* q = entry_offset < unit_size - pool_at ? unit_start + pool_at + entry_offset : unit_end;
      // Look ahead: one entry prints on the name's line, several each on
      // a line of their own.
      const unsigned char* look = q;
      const uint64_t first = dwarf_read::uleb(&look, unit_end);
      bool several = false;
      if (first == 0) {
        printf(_(" <no entries>"));
      } else if (abbreviations.count(first)) {
        // The count test above means this lookup cannot insert a new code. If the first code is
        // undefined, the look-ahead is skipped and the printing loop gives the warning.
        const unsigned char* a = abbreviations[first];
        dwarf_read::uleb(&a, abbrev_end);
        for (;;) {
          const unsigned char* before = a;
          const uint64_t attribute = dwarf_read::uleb(&a, abbrev_end);
          const uint64_t form = dwarf_read::uleb(&a, abbrev_end);
          if ((attribute == 0 && form == 0) || a == before) break;
          // Walks the first entry's values by their forms without using q, so the printing loop
          // still starts at the first code. The code found after them decides the layout: nonzero
          // means a second entry follows.
          look = display_attribute_value(0, form, 0, look, unit_end, 0, eh_pointer_size, offset_size, 5, nullptr, 1,
                                         row, nullptr, ' ');
          if (a >= abbrev_end) break;
        }
        several = dwarf_read::uleb(&look, unit_end) != 0;
      }
      while (q < unit_end) {
        const unsigned char* before_code = q;
        const uint64_t code = dwarf_read::uleb(&q, unit_end);
        // A code of 0 ends the entries of this name, and a read that does not advance ends them
        // too, so the loop cannot hang.
        if (code == 0 || q == before_code) break;
        printf("%s<%lu>", several ? "\n\t" : " ", static_cast<unsigned long>(code));
        auto found = abbreviations.find(code);
        if (found == abbreviations.end()) {
          warn(_("Undefined abbreviation tag %lu in unit 0x%lx in the debug_names\n"), static_cast<unsigned long>(code),
               static_cast<unsigned long>(unit_offset));
          // Without the abbreviation the forms are unknown, and so is the entry's length. The rest
          // of this name's entries cannot be found, but the next name has its own offset and is
          // still shown.
          break;
        }
        const unsigned char* a = found->second;
        printf(" %s", tag_display_name(dwarf_read::uleb(&a, abbrev_end)));
        for (;;) {
          const unsigned char* before = a;
          const uint64_t attribute = dwarf_read::uleb(&a, abbrev_end);
          const uint64_t form = dwarf_read::uleb(&a, abbrev_end);
          if ((attribute == 0 && form == 0) || a == before) break;
          const char* name = dwarf_index_attribute_name(attribute);
          char unknown[100];
          if (!name) {
            snprintf(unknown, sizeof unknown, _("Unknown IDX value: %lx"), static_cast<unsigned long>(attribute));
            name = unknown;
          }
          printf(" %s", name);
          // The form alone decides how far q moves; the attribute just supplies the label. An
          // attribute with no known name therefore does not disturb the values after it.
          q = display_attribute_value(0, form, 0, q, unit_end, 0, eh_pointer_size, offset_size, 5, nullptr, 0, row,
                                      nullptr, '=');
          if (a >= abbrev_end) break;
        }
      }
      putchar('\n');
    }
    p = unit_end;
  }
  return 1;
}

// ---- Debugger index ------------------------------------------------------------------

int display_gdb_index(dwarf_display_entry* row, void*) {
  printf(_("Contents of the %s section:\n"), row->name_in_use);
  // The header is six 4-byte words, the version and five table offsets, so 24 bytes must be there
  // before the fixed loads below.
  if (row->size < 24 || !row->contents) {
    warn(_("Truncated header in the %s section.\n"), row->name_in_use);
    return 0;
  }
  const unsigned char* const start = row->contents;
  const uint64_t size = row->size;
  // This index is little-endian whatever the target, so the loads here use load_le_value and not
  // load_value, which follows the object's byte order.
  const uint32_t version = static_cast<uint32_t>(load_le_value(start, 4));
  printf(_("Version %ld\n"), static_cast<long>(version));
  if (version < 3 || version > 8) {
    warn(_("Unsupported version %lu.\n"), static_cast<unsigned long>(version));
    return 0;
  }
  if (version == 3) warn(_("The address table data in version 3 may be wrong.\n"));
  // These tests add up: version 5 draws the last two warnings, while versions 7 and 8 draw none.
  if (version < 5) warn(_("Version 4 does not support case insensitive lookups.\n"));
  if (version < 6) warn(_("Version 5 does not include inlined functions.\n"));
  if (version < 7) warn(_("Version 6 does not include symbol attributes.\n"));
  const uint32_t cu_offset = static_cast<uint32_t>(load_le_value(start + 4, 4));
  const uint32_t tu_offset = static_cast<uint32_t>(load_le_value(start + 8, 4));
  const uint32_t address_offset = static_cast<uint32_t>(load_le_value(start + 12, 4));
  const uint32_t symbol_offset = static_cast<uint32_t>(load_le_value(start + 16, 4));
  const uint32_t pool_offset = static_cast<uint32_t>(load_le_value(start + 20, 4));
  // Each offset must lie within the section, and the checks after this one require the tables to
  // be in ascending order. Each table's size is the distance to the next offset, so an offset out
  // of order would wrap the unsigned subtractions below.
  if (cu_offset > size || tu_offset > size || address_offset > size || symbol_offset > size || pool_offset > size) {
    warn(_("Corrupt header in the %s section.\n"), row->name_in_use);
    return 0;
  }
  if (tu_offset < cu_offset) {
    warn(_("TU offset (%x) is less than CU offset (%x)\n"), tu_offset, cu_offset);
    return 0;
  }
  if (address_offset < tu_offset) {
    warn(_("Address table offset (%x) is less than TU offset (%x)\n"), address_offset, tu_offset);
    return 0;
  }
  if (symbol_offset < address_offset) {
    warn(_("Symbol table offset (%xl) is less then Address table offset (%x)\n"), symbol_offset, address_offset);
    return 0;
  }
  if (pool_offset < symbol_offset) {
    warn(_("Constant pool offset (%x) is less than symbol table offset (%x)\n"), pool_offset, symbol_offset);
    return 0;
  }
  // Elements are 8-byte words. A CU entry takes two of them and a TU entry three, hence the
  // divisions by 2 and 3 below: a CU table of 32 bytes has 4 elements and so 2 entries.
  const uint32_t cu_elements = (tu_offset - cu_offset) / 8;
  const uint32_t tu_elements = (address_offset - tu_offset) / 8;
  const uint32_t address_size = symbol_offset - address_offset;
  const uint32_t symbol_slots = (pool_offset - symbol_offset) / 8;
  if (address_offset + static_cast<uint64_t>(address_size) > size) {
    warn(_("Address table extends beyond end of section.\n"));
    return 0;
  }
  const uint32_t cu_pairs = cu_elements / 2;

  printf(_("\nCU table:\n"));
  for (uint32_t i = 0; i < cu_pairs; ++i) {
    const uint64_t offset = load_le_value(start + cu_offset + i * 16, 8);
    const uint64_t length = load_le_value(start + cu_offset + i * 16 + 8, 8);
    // The second number is the last byte of the unit, not the one after it: offset 0 with length
    // 0x40 prints as 0x0 - 0x3f.
    printf("[%3u] 0x%lx - 0x%lx\n", i, static_cast<unsigned long>(offset),
           static_cast<unsigned long>(offset + length - 1));
  }
  printf(_("\nTU table:\n"));
  for (uint32_t i = 0; i < tu_elements / 3; ++i) {
    const unsigned char* t = start + tu_offset + i * 24;
    printf("[%3u] 0x%lx 0x%lx ", i, static_cast<unsigned long>(load_le_value(t, 8)),
           static_cast<unsigned long>(load_le_value(t + 8, 8)));
    print_dwarf_value(load_le_value(t + 16, 8), 8);
    putchar('\n');
  }
  printf(_("\nAddress table:\n"));
  // An entry is two 8-byte addresses and a 4-byte unit number. As at grows by 20 only while at
  // least 20 bytes remain, it does not pass address_size and the subtraction does not wrap.
  for (uint32_t at = 0; address_size - at >= 20 && at < address_size; at += 20) {
    const unsigned char* a = start + address_offset + at;
    print_dwarf_value(load_le_value(a, 8), 8);
    print_dwarf_value(load_le_value(a + 8, 8), 8);
    printf("%lu\n", static_cast<unsigned long>(load_le_value(a + 16, 4)));
  }
  printf(_("\nSymbol table:\n"));
  for (uint32_t i = 0; i < symbol_slots; ++i) {
    const uint32_t name_offset = static_cast<uint32_t>(load_le_value(start + symbol_offset + i * 8, 4));
    const uint32_t vector_offset = static_cast<uint32_t>(load_le_value(start + symbol_offset + i * 8 + 4, 4));
    // A slot with both offsets 0 is an unused slot of the hash table. A zero name offset alone is
    // valid, since it means the start of the pool.
    if (name_offset == 0 && vector_offset == 0) continue;
    // The sum is made in 64 bits because an offset near 2^32 would wrap in 32 bits and could then
    // pass the check against the section size.
    const uint64_t name_at = static_cast<uint64_t>(pool_offset) + name_offset;
    if (name_at >= size) {
      printf("[%3u] <corrupt offset: %x>", i, name_offset);
      warn(_("Corrupt name offset of 0x%x found for symbol table slot %d\n"), name_offset, static_cast<int>(i));
    } else {
      // The name may lack its terminator, so the precision stops printf at the section end. It is
      // capped at 0x7fffffff because printf takes the precision as an int.
      const uint64_t room = size - name_at;
      printf("[%3u] %.*s:", i, static_cast<int>(room > 0x7fffffff ? 0x7fffffff : room),
             reinterpret_cast<const char*>(start + name_at));
    }
    const uint64_t vector_at = static_cast<uint64_t>(pool_offset) + vector_offset;
    if (vector_at >= size || size - vector_at < 4) {
      printf(_("<invalid CU vector offset: %x>\n"), vector_offset);
      warn(_("Corrupt CU vector offset of 0x%x found for symbol table slot %d\n"), vector_offset, static_cast<int>(i));
      continue;
    }
    // The vector is this count followed by that many 4-byte words. The check below widens the
    // count first, as 0x40000001 * 4 would come out as 4 in 32 bits.
    const uint32_t count = static_cast<uint32_t>(load_le_value(start + vector_at, 4));
    // A vector that ends right at the section end is whole.
    if (static_cast<uint64_t>(count) * 4 > size - vector_at - 4) {
      printf(_("<invalid number of CUs: %d>\n"), static_cast<int>(count));
      warn(_("Invalid number of CUs (0x%x) for symbol table slot %d\n"), count, static_cast<int>(i));
      continue;
    }
    if (count > 1) putchar('\n');
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t value = static_cast<uint32_t>(load_le_value(start + vector_at + 4 + j * 4, 4));
      // The low 24 bits number the unit, with the type units counted on after the compile units.
      // With 2 compile units, 0xb0000002 prints as "T0 [static, function]": unit 2 is the first
      // type unit, bits 28 to 30 hold 3, and the top bit is set.
      const uint32_t unit = value & 0xffffff;
      putchar(count > 1 ? '\t' : ' ');
      if (unit < cu_pairs)
        printf("%lu", static_cast<unsigned long>(unit));
      else
        printf("T%lu", static_cast<unsigned long>(unit - cu_pairs));
      printf(" [%s, %s]", value >> 31 ? _("static") : _("global"), _(symbol_kind_names[(value >> 28) & 7]));
      if (count > 1) putchar('\n');
    }
    if (count <= 1) putchar('\n');
  }
  return 1;
}

// ---- Package indexes --------------------------------------------------------------------

namespace {

// A failure has its own state so that it is remembered like a success. Both keep
// read_package_indexes from reading again until release_package_indexes goes back to unread.
enum class Read_state { unread, read, failed };
Read_state package_state = Read_state::unread;
int package_result = 1;

// Version 1: the runs of section indices, each ended by 0.
std::vector<uint32_t> shndx_pool;
// The number of words the version-1 pools of the indexes read so far can hold. It limits what is
// copied into shndx_pool.
size_t shndx_pool_capacity;

// Version 2: one record per used entry of each index.
std::vector<package_section_set> cu_sets, tu_sets;

// One walk serves two uses. With display it prints the index and records nothing; without it, it
// fills shndx_pool or the unit records and prints nothing but diagnostics. It returns false as
// soon as a table does not fit the section.
bool read_package_index(dwarf_display_entry* row, bool display) {
  // The section's name tells which index this is, so name_in_use must be set before the call. For
  // versions 2 and 5 it selects the vector to fill.
  const bool tu = strstr(row->name_in_use, "tu_index") != nullptr;
  // A section that is present but empty is a failure, whereas an absent one never gets here from
  // read_package_indexes and is no error.
  if (row->size == 0 || !row->contents) {
    warn(_("Section %s is empty\n"), row->name_in_use);
    return false;
  }
  // A package without units of one kind carries that index as the bare
  // 16-byte header of no slots, so 16 bytes are a whole index.
  if (row->size < 16) {
    warn(_("Section %s is too small to contain a CU/TU header\n"), row->name_in_use);
    return false;
  }
  const unsigned char* const start = row->contents;
  const unsigned char* const limit = start + row->size;
  const uint64_t size = row->size;
  uint32_t version = static_cast<uint32_t>(load_value(start, 4));
  // DWARF 5 keeps the version in the first two bytes and pads the other
  // two, so in a big-endian file the four bytes do not read as 5.
  if (version != 1 && version != 2 && load_value(start, 2) == 5) version = 5;
  // A version-1 header has no column count, so its second word is not used.
  const uint32_t columns = version >= 2 ? static_cast<uint32_t>(load_value(start + 4, 4)) : 0;
  const uint32_t used = static_cast<uint32_t>(load_value(start + 8, 4));
  const uint32_t slots = static_cast<uint32_t>(load_value(start + 12, 4));
  // Offsets from the section start; 32-bit counts keep them below 2^40.
  const uint64_t hash_at = 16, rows_at = hash_at + static_cast<uint64_t>(slots) * 8,
                 pool_at = rows_at + static_cast<uint64_t>(slots) * 4;
  if (display) {
    printf(_("Contents of the %s section:\n\n"), row->name_in_use);
    printf(_("  Version:                 %d\n"), static_cast<int>(version));
    if (version > 1) printf(_("  Number of columns:       %d\n"), static_cast<int>(columns));
    printf(_("  Number of used entries:  %d\n"), static_cast<int>(used));
    printf(_("  Number of slots:         %d\n\n"), static_cast<int>(slots));
  }
  // The slots take 8 bytes of signature and 4 of row number each: with 2 slots the row numbers
  // start at 32 and the next table at 40. Once this holds, the loops over the slots stay within
  // the section, however large the count in the header was.
  if (pool_at > size) {
    warn(_("Section %s too small for %d hash table entries\n"), row->name_in_use, static_cast<int>(slots));
    return false;
  }
  if (version == 1) {
    if (!display) {
      // Adds up over both indexes, since their runs go into the same pool.
      shndx_pool_capacity += (size - pool_at) / 4;
      if (slots == 0) return true;
    }
    for (uint32_t i = 0; i < slots; ++i) {
      const uint64_t signature = load_value(start + hash_at + i * 8, 8);
      // In version 1 an unused slot is known by its zero signature; versions 2 and 5 go by a zero
      // row number instead.
      if (signature == 0) continue;
      const uint32_t row_index = static_cast<uint32_t>(load_value(start + rows_at + i * 4, 4));
      // The row number counts 4-byte words from the start of the pool. With 3 slots the pool is at
      // 16 + 24 + 12 = 52, so row 3 starts at 64.
      const uint64_t list_at = pool_at + static_cast<uint64_t>(row_index) * 4;
      if (list_at >= size) {
        warn(_("Section %s too small for shndx pool\n"), row->name_in_use);
        return false;
      }
      if (display) {
        uint64_t high, low;
        char text[40];
        load_value_halves(start + hash_at + i * 8, &high, &low);
        printf(_("  [%3d] Signature:  0x%s  Sections: "), static_cast<int>(i), format_signature_value(high, low, text));
      }
      const unsigned char* q = start + list_at;
      for (;;) {
        // A run must reach its closing 0 within the section. Words already copied when this fails
        // stay in shndx_pool, but the failed result keeps find_package_section_set from looking at
        // them.
        if (left(q, limit) < 4) {
          if (display) putchar('\n');
          warn(_("Section %s too small for shndx pool\n"), row->name_in_use);
          return false;
        }
        const uint32_t index = static_cast<uint32_t>(load_value(q, 4));
        q += 4;
        if (!display) {
          // Several slots may name the same or overlapping runs, and each is copied in full. The
          // limit keeps the copy from growing beyond the size of the pools themselves.
          if (shndx_pool.size() >= shndx_pool_capacity)
            error(_("Internal error: out of space in the shndx pool.\n"));
          else
            shndx_pool.push_back(index);
        }
        // The 0 is tested after it has been stored, because find_package_section_set and its
        // callers need the terminator to tell one run from the next.
        if (index == 0) break;
        if (display) printf(" %d", static_cast<int>(index));
      }
      if (display) putchar('\n');
    }
  } else if (version == 2 || version == 5) {
    // Version 5 is version 2's layout with the DWARF 5 section kinds.
    const uint64_t offsets_at = pool_at + static_cast<uint64_t>(columns) * 4;
    // Keeping columns below 2^30 means used * columns * 4 stays below 2^64, so the table size
    // computed next cannot wrap.
    if (columns >= (1u << 30) || offsets_at > size) {
      warn(_("Overlarge number of columns: %x\n"), columns);
      return false;
    }
    const uint64_t table_size = static_cast<uint64_t>(used) * columns * 4;
    // The size table has the same shape as the offset table and follows it directly. With 2 slots,
    // 3 columns and 2 used rows, the offsets start at 52, the sizes at 76, and the index ends at
    // 100.
    const uint64_t sizes_at = offsets_at + table_size;
    if (sizes_at > size || table_size > size - sizes_at) {
      warn(_("Section %s too small for offset and size tables\n"), row->name_in_use);
      return false;
    }
    std::vector<package_section_set>& sets = tu ? tu_sets : cu_sets;
    std::vector<unsigned> kinds(columns);
    unsigned present = 0;
    for (uint32_t c = 0; c < columns; ++c) {
      kinds[c] = static_cast<unsigned>(load_value(start + pool_at + c * 4, 4));
      // One bit per column kind records which columns exist, so that later lookups can tell an
      // offset of 0 from a missing column. Kinds above 8 get no bit, and their values are not
      // recorded below either.
      if (kinds[c] <= 8) present |= 1u << kinds[c];
    }
    if (!display) {
      package_section_set empty{};
      empty.version = version;
      empty.kinds = present;
      // One zeroed record per used row, replacing earlier contents. Row r goes to element r - 1,
      // and kinds without a column keep offset and size 0.
      sets.assign(used, empty);
    }
    const auto kind_name = version == 5 ? dwarf5_section_kind_short_name : dwarf_section_kind_short_name;
    // The first pass handles the offsets and the second the sizes, over the same slots and with
    // the same checks.
    for (int pass = 0; pass < 2; ++pass) {
      const uint64_t table_at = pass == 0 ? offsets_at : sizes_at;
      if (display) {
        printf(pass == 0 ? _("  Offset table\n") : _("\n  Size table\n"));
        printf("  slot  %-16s  ", tu ? _("signature") : _("dwo_id"));
        for (uint32_t c = 0; c < columns; ++c) printf(" %8s", kind_name(kinds[c]));
        putchar('\n');
      }
      for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t r = static_cast<uint32_t>(load_value(start + rows_at + i * 4, 4));
        if (r == 0) continue;
        // This also guards sets[r - 1], which has exactly used elements.
        if (r > used) {
          warn(_("Row index (%u) is larger than number of used entries (%u)\n"), r, used);
          return false;
        }
        // Rows count from 1.
        const uint64_t row_at = table_at + static_cast<uint64_t>(r - 1) * columns * 4;
        if (row_at > size || static_cast<uint64_t>(columns) * 4 > size - row_at) {
          warn(_("Row index (%u) * num columns (%u) > space remaining in section\n"), r, columns);
          return false;
        }
        // The signature is stored by slot and the contributions by row, so the slot's row number
        // joins them: if slot 0 holds 0x1111 and names row 2, the signature goes into the second
        // record.
        if (!display && pass == 0) sets[r - 1].signature = load_value(start + hash_at + i * 8, 8);
        if (display) {
          uint64_t high, low;
          char text[40];
          load_value_halves(start + hash_at + i * 8, &high, &low);
          printf("  [%3d] 0x%s", static_cast<int>(i), format_signature_value(high, low, text));
        }
        for (uint32_t c = 0; c < columns; ++c) {
          const uint32_t value = static_cast<uint32_t>(load_value(start + row_at + c * 4, 4));
          if (display) {
            printf(" %8d", static_cast<int>(value));
            continue;
          }
          if (kinds[c] > 8) {
            warn(_("Overlarge Dwarf section index detected: %u\n"), kinds[c]);
            // A kind above 8 would index past the record's arrays. Its value is dropped and the
            // other columns of the row are kept.
            continue;
          }
          (pass == 0 ? sets[r - 1].section_offsets : sets[r - 1].section_sizes)[kinds[c]] = value;
        }
        if (display) putchar('\n');
      }
    }
  } else if (display) {
    printf(_("  Unsupported version (%d)\n"), static_cast<int>(version));
  }
  if (display) putchar('\n');
  // An unsupported version also ends here: it is reported when displaying, leaves nothing recorded
  // otherwise, and does not count as a failure.
  return true;
}

}  // namespace

int display_cu_index(dwarf_display_entry* row, void*) { return read_package_index(row, true) ? 1 : 0; }

// Reads both indexes on the first call for an object and answers from package_result afterwards.
// The second index is read even when the first fails, so what it holds is recorded, but one
// failure makes the result 0.
int read_package_indexes(void* file) {
  if (package_state != Read_state::unread) return package_result;
  package_result = 1;
  for (int kind : {dwp_cu_index_kind, dwp_tu_index_kind}) {
    dwarf_display_entry& row = dwarf_display_table[kind];
    if (fetch_debug_section(kind, file) && !read_package_index(&row, false)) package_result = 0;
  }
  package_state = package_result ? Read_state::read : Read_state::failed;
  return package_result;
}

// Returns the start of the zero-terminated run that contains the index, not the position of the
// index itself. In the pool 5 6 0 9 0, looking for 6 gives a pointer to 5, and looking for 9 gives
// a pointer to 9. The pointer is into shndx_pool and lasts until release_package_indexes.
const uint32_t* find_package_section_set(void* file, uint32_t index) {
  // Index 0 is refused because 0 is the terminator and cannot name a section here.
  if (!read_package_indexes(file) || shndx_pool.empty() || index == 0) return nullptr;
  size_t run = 0;
  for (size_t i = 0; i < shndx_pool.size(); ++i) {
    if (shndx_pool[i] == 0) {
      run = i + 1;
      continue;
    }
    if (shndx_pool[i] == index) return shndx_pool.data() + run;
  }
  return nullptr;
}

// Finds the record whose info contribution, or types contribution when types is set, starts at the
// offset. It does not read the indexes itself, so read_package_indexes must have run; before that
// it returns null. The result points into the recorded sets and is invalid after
// release_package_indexes.
const package_section_set* find_unit_package_set(uint64_t offset, bool types) {
  const unsigned kind = types ? 2 : 1;
  // A lookup in the types column goes to the type index alone. One in the info column tries the
  // compile units first and then the type index, where version-5 type units have their info
  // contribution.
  for (const std::vector<package_section_set>* sets : {types ? &tu_sets : &cu_sets, types ? nullptr : &tu_sets}) {
    if (!sets) continue;
    for (const package_section_set& set : *sets)
      if ((set.kinds & (1u << kind)) && set.section_offsets[kind] == offset) return &set;
  }
  return nullptr;
}

// Gives the offset of a unit's share of a list section, numbered by the DWARF 5 kinds. The result
// is 0 for a null set, another version or a missing column, which a caller cannot tell from a
// share that really starts at 0.
uint64_t package_list_contribution(const package_section_set* set, unsigned kind) {
  // The version matters because kinds 5 and 8 name other sections in version 2. The column bit
  // also bounds the array index, as bits are set for kinds up to 8 only.
  if (!set || set->version != 5 || !(set->kinds & (1u << kind))) return 0;
  return set->section_offsets[kind];
}

namespace {
// Kinds count from 1, so kind 1 is names[0]. Taking a reference to an array of exactly eight keeps
// both name tables in step with the range test.
const char* kind_name_in(const char* const (&names)[8], unsigned kind) {
  if (kind >= 1 && kind <= 8) return names[kind - 1];
  // The buffer is shared by later calls, so the text for an unknown kind lasts until the next
  // unknown kind is formatted. Use or copy one result before asking for another.
  static char buffer[16];
  snprintf(buffer, sizeof buffer, "%u", kind);
  return buffer;
}
}  // namespace

const char* dwarf_section_kind_short_name(unsigned kind) {
  static const char* const names[] = {"info", "types", "abbrev", "line", "loc", "str_off", "macinfo", "macro"};
  return kind_name_in(names, kind);
}

// Kind 2 is left unused by DWARF 5 (it was the type units' own section).
const char* dwarf5_section_kind_short_name(unsigned kind) {
  // The same number can mean different sections in the two tables: 8 is macro in version 2 and
  // rnglists here, 7 is macinfo there and macro here. The caller must choose the table by the
  // index version.
  static const char* const names[] = {"info", "2", "abbrev", "line", "loclists", "str_off", "macro", "rnglists"};
  return kind_name_in(names, kind);
}

// Returns everything to the state before the first read, so the next object's indexes are read
// afresh. Pointers handed out by the two find functions are invalid after this.
void release_package_indexes() {
  package_state = Read_state::unread;
  package_result = 1;
  shndx_pool.clear();
  // The capacity must go back to 0 with the pool, since read_package_index adds to it and the old
  // object's share would otherwise remain in the limit.
  shndx_pool_capacity = 0;
  cu_sets.clear();
  tu_sets.clear();
}
