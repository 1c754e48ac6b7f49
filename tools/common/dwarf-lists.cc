// Range lists (.debug_ranges, .debug_rnglists and its .dwo form) and
// location lists (.debug_loc, .debug_loc.dwo, .debug_loclists and its .dwo
// form). Neither kind of section
// says which unit a list belongs to, so both displays show the lists that
// the units reference, in offset order, with each unit's pointer size and
// base address. DWARF 5 lists may name their addresses through the unit's
// address table and be named themselves through the unit's offset table;
// both tables are checked before every use.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-lists.h"
#include "tools/common/dwarf-switches.h"
#include "utility/dwarf-numbers.h"

// "    %8.8lx ": the offset of a list entry in its section.
static void print_list_offset(uint64_t offset) {
  fputs_unlocked("    ", stdout);
  print_hex_digits(offset, 8);
  putchar_unlocked(' ');
}

// ---- Bounded readers ---------------------------------------------------------------

namespace dwarf_read {
namespace {
// Reads a field of up to 8 bytes at *p without passing end, and moves *p by the bytes actually
// taken. A cut-off field is loaded from the bytes that remain: with size 4 and 3 bytes left, the
// loader gets 3 bytes and *p lands on end. Callers get no error flag, so one that must tell a
// short field from a complete one has to check the space left beforehand.
uint64_t bounded(const unsigned char** p, unsigned size, const unsigned char* end, value_loader loader) {
  if (size > 8) {
    error(_("internal error: attempt to read %d bytes of data in to %d sized variable\n"), static_cast<int>(size), 8);
    size = 8;
  }
  const unsigned char* at = *p;
  // At or past the end the result is 0 and *p is set to end, so a cursor that overshot is pulled
  // back and later "p < finish" loops stop.
  if (at >= end) {
    *p = end > at ? at : end;
    return 0;
  }
  const uint64_t n = left(at, end);
  const unsigned taken = n < size ? static_cast<unsigned>(n) : size;
  *p = at + taken;
  // A size of 0 takes nothing, and the loader is not called for it.
  return taken ? loader(at, taken) : 0;
}
}  // namespace

// Differs from le_field only in the loader handed to bounded; clipping and cursor movement are the
// same for both.
uint64_t field(const unsigned char** p, unsigned size, const unsigned char* end) {
  return bounded(p, size, end, load_value);
}

uint64_t le_field(const unsigned char** p, unsigned size, const unsigned char* end) {
  return bounded(p, size, end, load_le_value);
}

// With nothing left, count stays 0: the result is 0 and the cursor does not move. That looks the
// same as an encoded 0 to the caller, apart from the unmoved cursor.
uint64_t uleb(const unsigned char** p, const unsigned char* end) {
  unsigned count = 0;
  const uint64_t value = *p < end ? decode_leb128(*p, end, 0, &count) : 0;
  *p += count;
  return value;
}

// Same as uleb, but the third decoder argument of 1 asks for a signed value; the cast then reads
// the 64 bits as two's complement.
int64_t sleb(const unsigned char** p, const unsigned char* end) {
  unsigned count = 0;
  const uint64_t value = *p < end ? decode_leb128(*p, end, 1, &count) : 0;
  *p += count;
  return static_cast<int64_t>(value);
}

// Returns a pointer into the section itself, not a copy. When no zero byte comes before end, the
// text has no terminator, so callers must go by *length. For the bytes 'a' 'b' 0 the length is 2
// and *p moves by 3; for 'a' 'b' at the end of the data the length is also 2 but *p moves by 2.
// The length is capped to fit an int, while the cursor still passes the whole string.
const char* text(const unsigned char** p, const unsigned char* end, int* length) {
  const unsigned char* at = *p;
  const uint64_t n = left(at, end);
  const void* zero = n ? memchr(at, 0, static_cast<size_t>(n)) : nullptr;
  const uint64_t size = zero ? static_cast<uint64_t>(static_cast<const unsigned char*>(zero) - at) : n;
  *length = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
  *p = zero ? at + size + 1 : at + n;
  return reinterpret_cast<const char*>(at);
}
}  // namespace dwarf_read

namespace {

using dwarf_read::left;

// The largest address of the given width: 2 bytes give 0xffff, 4 give 0xffffffff. Eight bytes need
// their own case because shifting a 64-bit value by 64 is undefined in C++.
uint64_t all_ones(unsigned bytes) { return bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (bytes * 8)) - 1; }

bool name_ends_with(const char* name, const char* suffix) {
  const size_t n = strlen(name), m = strlen(suffix);
  // The length test must come first, since name + n - m would otherwise point before the string.
  return n >= m && strcmp(name + n - m, suffix) == 0;
}

// The header of a DWARF 5 list section (.debug_rnglists, .debug_loclists).
struct List_header {
  uint64_t length;
  unsigned initial_length_size, offset_size;
  unsigned version, address_size, segment_size;
  uint32_t offset_entry_count;
  uint64_t size;  // of the header itself
};

// Decodes the header at the very start of the section, so in a linked file it describes the first
// contribution only. Fields that lie beyond a short section come out as 0. Callers must check
// version and segment_size themselves.
List_header read_list_header(const dwarf_display_entry& row) {
  List_header h{};
  const unsigned char* p = row.contents;
  const unsigned char* const end = row.contents + row.size;
  h.length = dwarf_read::field(&p, 4, end);
  h.initial_length_size = h.offset_size = 4;
  // A first word of 0xffffffff is the DWARF escape for the 64-bit format: the real length follows
  // in 8 bytes, and the offsets in the table are 8 bytes wide instead of 4.
  if (h.length == 0xffffffff) {
    h.length = dwarf_read::field(&p, 8, end);
    h.initial_length_size = 12;
    h.offset_size = 8;
  }
  h.version = static_cast<unsigned>(dwarf_read::field(&p, 2, end));
  h.address_size = static_cast<unsigned>(dwarf_read::field(&p, 1, end));
  h.segment_size = static_cast<unsigned>(dwarf_read::field(&p, 1, end));
  h.offset_entry_count = static_cast<uint32_t>(dwarf_read::field(&p, 4, end));
  // A complete header takes 4 + 2 + 1 + 1 + 4 = 12 bytes, or 20 in the 64-bit format.
  // resolve_list_reference relies on the same two numbers for its default base.
  h.size = static_cast<uint64_t>(p - row.contents);
  return h;
}

// Whether the bytes from FROM to TO are the header and offset table of a
// DWARF 5 list contribution: in a linked file each unit's lists follow
// their own header, which is no hole between the lists.
bool is_contribution_header(const dwarf_display_entry& row, uint64_t from, uint64_t to) {
  // The reads below stop at TO, not at the section end, so a gap too short for a header cannot
  // borrow bytes from the list after it.
  if (from >= to || to > row.size) return false;
  const unsigned char* p = row.contents + from;
  const unsigned char* const end = row.contents + to;
  unsigned offset_size = 4;
  if (dwarf_read::field(&p, 4, end) == 0xffffffff) {
    dwarf_read::field(&p, 8, end);
    offset_size = 8;
  }
  if (dwarf_read::field(&p, 2, end) != 5) return false;
  dwarf_read::field(&p, 2, end);  // address and segment selector sizes
  const uint64_t count = dwarf_read::field(&p, 4, end);
  const uint64_t header_end = static_cast<uint64_t>(p - row.contents);
  // The header and its table must fill the gap exactly. A 20-byte gap passes with a 12-byte header
  // and 2 entries of 4 bytes; with a count of 1, 4 bytes would be unexplained and the gap counts
  // as a hole. Dividing first keeps a huge count from overflowing the product.
  return count <= (to - header_end) / offset_size && header_end + count * offset_size == to;
}

// The section offset of a recorded list reference. Plain offsets stand as
// they are; an index (list_index_flag) is looked up in the offset table at
// BASE (the unit's DW_AT_loclists_base or DW_AT_rnglists_base, else the
// first table of the section), whose entries count from that base.
bool resolve_list_reference(const dwarf_display_entry& row, const unit_debug_info& unit, uint64_t recorded,
                            uint64_t base, uint64_t* offset) {
  // A plain offset is passed on without a range check; both display functions compare it with the
  // section size before they use it.
  if (!(recorded & list_index_flag)) {
    *offset = recorded;
    return true;
  }
  const uint64_t index = recorded & ~list_index_flag;
  const unsigned size = unit.offset_size == 8 ? 8 : 4;
  // All ones means that the unit gave no base. The defaults are the sizes of a complete header, 20
  // bytes for 64-bit DWARF and 12 otherwise, which is where the first table begins.
  if (base == ~uint64_t(0)) base = size == 8 ? 20 : 12;
  // The count of the table sits in the last 4 bytes of the header before it.
  bool fits =
      base >= 4 && base <= row.size && index <= (row.size - base) / size && row.size - base - index * size >= size;
  // The count may be loaded only now, because the tests above put the 4 bytes before base inside
  // the section. Their division alone is not enough: in a 64-byte section with base 12 and 4-byte
  // entries, 52 / 4 = 13 lets index 13 through, and the remainder test then refuses it, as 52 - 52
  // leaves no room for an entry.
  if (fits) {
    const uint64_t count = load_value(row.contents + base - 4, 4);
    fits = index < count;
  }
  if (!fits) {
    warn(_("Index %s of a list of the unit at 0x%s lies outside the offset table of the %s section\n"),
         format_dwarf_value("u", index, 0), format_dwarf_value("x", unit.cu_offset, 0), row.name_in_use);
    return false;
  }
  // Entries count from the base, not from the section start: base 12 and an entry of 8 give
  // section offset 20.
  const uint64_t value = load_value(row.contents + base + index * size, size);
  *offset = base + value;
  if (*offset < base) *offset = ~uint64_t(0);  // wrapped: reported as too big by the caller
  return true;
}

// The address at INDEX of UNIT's part of .debug_addr; false after a report.
bool address_at_index(const unit_debug_info& unit, uint64_t index, unsigned pointer_size, uint64_t* address) {
  // Relies on the address section having been fetched already; the display functions do that for
  // DWARF 5 lists before they walk any of them.
  const dwarf_display_entry& table = dwarf_display_table[debug_addr_kind];
  if (!table.contents) {
    warn(_("No %s section for the address index %s\n"), table.plain_name, format_dwarf_value("u", index, 0));
    return false;
  }
  uint64_t base = unit.addr_base;
  if (base == 0xffffffff) base = 8;  // the first table, after its header
  // The order of these tests matters. Base is checked before it is subtracted, and a pointer size
  // of 0 is caught before the division. In a 24-byte table with base 8 and 8-byte addresses, index
  // 1 is read at offset 16, while index 2 equals 16 / 8 and is stopped only by the last test, with
  // 0 bytes left.
  if (base > table.size || pointer_size == 0 || index > (table.size - base) / pointer_size ||
      table.size - base - index * pointer_size < pointer_size) {
    warn(_("Offset into section %s too big: %s\n"), table.name_in_use,
         format_dwarf_value("x", base + index * static_cast<uint64_t>(pointer_size), 0));
    return false;
  }
  *address = load_value(table.contents + base + index * pointer_size, pointer_size);
  return true;
}

// Finishes a row that print_list_offset began. The end address is exclusive, so equal values mean
// an empty range, which is noted but still shown.
void print_range_end(uint64_t begin, uint64_t end, unsigned pointer_size) {
  print_dwarf_value(begin, pointer_size);
  print_dwarf_value(end, pointer_size);
  if (begin == end)
    printf(_("(start == end)"));
  else if (begin > end)
    printf(_("(start > end)"));
  putchar('\n');
}

// ---- Range lists -------------------------------------------------------------------

const unsigned char* display_ranges_list(const dwarf_display_entry& row, const unsigned char* start,
                                         const unsigned char* finish, unsigned pointer_size, uint64_t offset,
                                         uint64_t base) {
  // Walks pairs of addresses until a zero pair or the end of the section. The returned position is
  // where the list stopped, and the caller uses it to find holes and overlaps. The pointer size
  // must already be checked, because the shift below needs at least one byte.
  const unsigned char* p = start;
  const uint64_t ones = all_ones(pointer_size);
  while (p < finish) {
    const uint64_t begin_at = static_cast<uint64_t>(p - row.contents);
    const uint64_t begin = dwarf_read::field(&p, pointer_size, finish);
    // The first address used up the last bytes, so there is no second one to read; the partial
    // pair is not printed.
    if (p >= finish) break;
    uint64_t end = dwarf_read::field(&p, pointer_size, finish);
    // A 4-byte end of 0xfffffff0 becomes 0xfffffffffffffff0. Begin is left as read, so tests
    // against "ones" have to mask end first.
    if (pointer_size < 8 && (end >> (pointer_size * 8 - 1)) & 1) end |= ~ones;  // sign-extended
    // Each row carries the offset of the list as a whole, unlike the DWARF 5 display, which shows
    // the offset of each entry.
    print_list_offset(offset);
    // In a relocatable object an address may still be stored as 0 with a relocation to fill it in.
    // A zero pair therefore ends the list only if neither half has a relocation.
    if (begin == 0 && end == 0 && !relocation_applies_at(&row, begin_at) &&
        !relocation_applies_at(&row, begin_at + pointer_size)) {
      fputs(_("<End of list>\n"), stdout);
      break;
    }
    // An all-ones begin marks a base address selection: end is the new base for the entries that
    // follow, not part of a range. If both halves are all ones, the pair is treated as an ordinary
    // range.
    if (begin == ones && (end & ones) != ones) {
      print_dwarf_value(begin, pointer_size);
      print_dwarf_value(end, pointer_size);
      printf(_("(base address)\n"));
      base = end;
      continue;
    }
    print_range_end(begin + base, end + base, pointer_size);
  }
  return p;
}

// A split unit's address table is in the executable, not beside its lists:
// in a .dwo section an address given by index is shown as the index, and
// offsets from such a base as the offsets themselves.
void print_base_address_index(uint64_t index) {
  // Prints no address and needs no address table; the caller sets its base to 0 so that later
  // offset pairs appear unshifted.
  print_entry_number(static_cast<int>(index));
  printf(_("(base address)\n"));
}

const unsigned char* display_rnglists_list(const dwarf_display_entry& row, const unsigned char* start,
                                           const unsigned char* finish, unsigned pointer_size,
                                           const unit_debug_info& unit, uint64_t base, bool dwo) {
  // Each entry is a kind byte followed by operands whose number and encoding depend on the kind.
  // Operands must be read in file order and completely, even if they are not shown, or the next
  // kind byte would be taken from the wrong place.
  const unsigned char* p = start;
  while (p < finish) {
    print_list_offset(p - row.contents);
    const unsigned kind = *p++;
    uint64_t begin = 0, end = 0, index = 0, length = 0;
    switch (kind) {
      case DW_RLE_end_of_list:
        fputs(_("<End of list>\n"), stdout);
        return p;
      case DW_RLE_base_address:
      case DW_RLE_base_addressx:
        // The comma expression in the second test reads the index before it looks at dwo, so the
        // operand is consumed whether the index is printed or looked up.
        if (kind == DW_RLE_base_address) {
          base = dwarf_read::field(&p, pointer_size, finish);
        } else if (index = dwarf_read::uleb(&p, finish), dwo) {
          print_base_address_index(index);
          base = 0;
          continue;
        } else if (!address_at_index(unit, index, pointer_size, &base)) {
          // The row offset is already on the screen, so the line is closed before leaving. The
          // walk stops here because later offset pairs would have no base to count from.
          putchar('\n');
          return p;
        }
        print_dwarf_value(base, pointer_size);
        printf(_("(base address)\n"));
        continue;
      case DW_RLE_offset_pair:
        // Both operands count from the current base: with base 0x1000, operands 0x10 and 0x20 give
        // 0x1010 to 0x1020. The two reads are separate statements because each moves the cursor.
        begin = dwarf_read::uleb(&p, finish) + base;
        end = dwarf_read::uleb(&p, finish) + base;
        break;
      case DW_RLE_start_end:
        // Absolute addresses; the current base is neither added nor changed.
        begin = dwarf_read::field(&p, pointer_size, finish);
        end = dwarf_read::field(&p, pointer_size, finish);
        break;
      case DW_RLE_start_length:
        begin = dwarf_read::field(&p, pointer_size, finish);
        // The second operand is a length, not an address: begin 0x2000 and length 0x30 end at
        // 0x2030.
        end = begin + dwarf_read::uleb(&p, finish);
        break;
      case DW_RLE_startx_endx:
      case DW_RLE_startx_length:
        index = dwarf_read::uleb(&p, finish);
        if (dwo) {
          // The second operand is an index for startx_endx and a length for startx_length. Both
          // are ULEB128, so one read serves both kinds, and only the printing differs.
          const uint64_t second = dwarf_read::uleb(&p, finish);
          print_entry_number(static_cast<int>(index));
          if (kind == DW_RLE_startx_endx)
            print_entry_number(static_cast<int>(second));
          else
            printf("%08lx ", static_cast<unsigned long>(second));
          putchar('\n');
          continue;
        }
        if (kind == DW_RLE_startx_endx) {
          // Read before either lookup, so that the cursor stands behind the whole entry even if
          // the first lookup fails.
          const uint64_t end_index = dwarf_read::uleb(&p, finish);
          if (!address_at_index(unit, index, pointer_size, &begin) ||
              !address_at_index(unit, end_index, pointer_size, &end)) {
            putchar('\n');
            return p;
          }
        } else {
          length = dwarf_read::uleb(&p, finish);
          if (!address_at_index(unit, index, pointer_size, &begin)) {
            putchar('\n');
            return p;
          }
          end = begin + length;
        }
        break;
      default:
        // The operands of an unknown kind have no known size, so the next entry cannot be found
        // and the list is given up.
        putchar('\n');
        error(_("Invalid range list entry type %d\n"), static_cast<int>(kind));
        return p;
    }
    print_range_end(begin, end, pointer_size);
  }
  // Reached only when the section ran out before an end-of-list entry.
  warn(_("Range list starting at offset 0x%lx is not terminated.\n"), static_cast<unsigned long>(start - row.contents));
  return p;
}

// The unit travels with the offset because sorting mixes the units, and printing a list still
// needs its unit's base address and address table. The pointer refers into debug_information,
// which must stay in place while these records are in use.
struct Range_ref {
  uint64_t offset;
  const unit_debug_info* unit;
};

}  // namespace

// Returns 0 if the section is empty or cannot be interpreted, and 1 otherwise, also when the units
// reference no range list.
int display_debug_ranges(dwarf_display_entry* row, void* file) {
  if (row->size == 0 || !row->contents) {
    printf(_("\nThe %s section is empty.\n"), row->name_in_use);
    return 0;
  }
  const bool rnglists = strstr(row->name_in_use, "debug_rnglists") != nullptr;
  const bool dwo = name_ends_with(row->name_in_use, ".dwo");
  const unsigned char* const section_end = row->contents + row->size;
  List_header header{};
  uint64_t first_list = 0;
  if (rnglists) {
    header = read_list_header(*row);
    // The min keeps the subtraction from wrapping below zero in a section shorter than its length
    // field; the second test catches that case. With 100 bytes and a 4-byte length field, a length
    // of up to 96 is accepted.
    if (header.length > row->size - std::min<uint64_t>(row->size, header.initial_length_size) ||
        row->size < header.initial_length_size) {
      // A relocation at offset 0 means that the stored length is not yet final, so a mismatch is
      // no reason to stop.
      if (!relocation_applies_at(row, 0)) {
        warn(_("The length field (0x%lx) in the debug_rnglists header is wrong - the section is too small\n"),
             static_cast<unsigned long>(header.length));
        return 0;
      }
    }
    if (header.version != 5) {
      warn(_("Only DWARF version 5 debug_rnglists info is currently supported.\n"));
      return 0;
    }
    if (header.segment_size != 0) {
      warn(_("The %s section contains unsupported segment selector size: %d.\n"), row->name_in_use,
           static_cast<int>(header.segment_size));
      return 0;
    }
    // The offset table that DWARF 5 lists may be named through comes right
    // after the header; the lists follow it.
    first_list = header.size + static_cast<uint64_t>(header.offset_entry_count) * header.offset_size;
  }
  // Must come before debug_information is read, since the loop below takes its list references
  // from there.
  if (load_unit_debug_info(file) == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), row->name_in_use);
    return 0;
  }
  // Only DWARF 5 entries can name addresses by index; .debug_ranges holds its addresses directly.
  if (rnglists) fetch_debug_section(debug_addr_kind, file);

  std::vector<Range_ref> refs;
  for (unsigned i = 0; i < num_debug_info_entries; ++i) {
    const unit_debug_info& unit = debug_information[i];
    for (unsigned j = 0; j < unit.num_range_lists; ++j) {
      uint64_t offset;
      // Indexed lists belong to the DWARF 5 section only.
      if ((unit.range_lists[j] & list_index_flag) && !rnglists) continue;
      // A reference that cannot be resolved has already been reported. It is dropped and the
      // remaining lists are still shown.
      if (resolve_list_reference(*row, unit, unit.range_lists[j], unit.rnglists_base, &offset))
        refs.push_back({offset, &unit});
    }
  }
  if (refs.empty()) {
    printf(_("No range lists in .debug_info section.\n"));
    return 1;
  }
  // The stable sort keeps units that share an offset in their original order.
  std::stable_sort(refs.begin(), refs.end(),
                   [](const Range_ref& a, const Range_ref& b) { return a.offset < b.offset; });
  if (dwarf_check && refs.front().offset != first_list)
    warn(_("Range lists in %s section start at 0x%lx\n"), row->name_in_use,
         static_cast<unsigned long>(refs.front().offset));

  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  printf(_("    Offset   Begin    End\n"));
  uint64_t previous_start = 0, previous_end = 0;
  bool have_previous = false;
  for (const Range_ref& ref : refs) {
    const unit_debug_info& unit = *ref.unit;
    // DWARF 5 lists use the address size of the section's first header; older lists have no header
    // and depend on the unit.
    const unsigned pointer_size = rnglists ? header.address_size : unit.pointer_size;
    // Outside this range the pair reader's shift and the 8-byte limit of the field reader would
    // not hold, so the list is skipped before anything is decoded.
    if (pointer_size < 2 || pointer_size > 8) {
      warn(_("Corrupt pointer size (%d) in debug entry at offset %8.8lx\n"), static_cast<int>(pointer_size),
           static_cast<unsigned long>(ref.offset));
      continue;
    }
    if (ref.offset >= row->size) {
      warn(_("Offset 0x%lx is bigger than %s section size.\n"), static_cast<unsigned long>(ref.offset),
           row->name_in_use);
      continue;
    }
    if (dwarf_check && have_previous) {
      // A list that ended at 0x20 followed by one at 0x30 leaves the hole [0x20 - 0x30], unless
      // those bytes are the header and table of the next DWARF 5 contribution.
      if (previous_end < ref.offset && !(rnglists && is_contribution_header(*row, previous_end, ref.offset))) {
        warn(_("There is a hole [0x%lx - 0x%lx] in %s section.\n"), static_cast<unsigned long>(previous_end),
             static_cast<unsigned long>(ref.offset), row->name_in_use);
      } else if (previous_end > ref.offset) {
        // Two references to the same list are not an overlap; the second is passed over without a
        // warning.
        if (ref.offset == previous_start) continue;
        warn(_("There is an overlap [0x%lx - 0x%lx] in %s section.\n"), static_cast<unsigned long>(previous_end),
             static_cast<unsigned long>(ref.offset), row->name_in_use);
      }
    }
    const unsigned char* start = row->contents + ref.offset;
    const unsigned char* after =
        rnglists ? display_rnglists_list(*row, start, section_end, pointer_size, unit, unit.base_address, dwo)
                 : display_ranges_list(*row, start, section_end, pointer_size, ref.offset, unit.base_address);
    // Updated only after a list was displayed, so references skipped above do not disturb the next
    // comparison.
    previous_start = ref.offset;
    previous_end = static_cast<uint64_t>(after - row->contents);
    have_previous = true;
  }
  putchar('\n');
  return 1;
}

// ---- Location lists ------------------------------------------------------------------

namespace {

// pairs holds address pairs with a 2-byte expression length, split has kind bytes 0 to 4 and the
// same 2-byte length, and dwarf5 has DW_LLE kinds and a ULEB128 length.
enum class Loc_format { pairs, split, dwarf5 };

// The expression of LENGTH bytes at P, with the frame-base note.
void print_list_expression(const dwarf_display_entry& row, const unit_debug_info& unit, const unsigned char* p,
                           uint64_t length, unsigned pointer_size, bool has_frame_base) {
  putchar('(');
  // A nonzero result means that the expression depends on a frame base, which is worth a note when
  // the owner of the list has none.
  const int needs_frame_base =
      print_location_expression(p, pointer_size, unit.offset_size, unit.dwarf_version, length, unit.cu_offset, &row);
  putchar(')');
  if (needs_frame_base && !has_frame_base) printf(_(" [without DW_AT_frame_base]"));
}

// Makes the same comparison as print_range_end, but leaves the line open because the caller ends
// it after the expression.
void print_order_note(uint64_t begin, uint64_t end) {
  if (begin == end)
    printf(_(" (start == end)"));
  else if (begin > end)
    printf(_(" (start > end)"));
}

const unsigned char* display_loc_pairs(const dwarf_display_entry& row, const unsigned char* start,
                                       const unit_debug_info& unit, bool has_frame_base) {
  const unsigned char* const finish = row.contents + row.size;
  const unsigned pointer_size = unit.pointer_size;
  const uint64_t ones = all_ones(pointer_size);
  uint64_t base = unit.base_address;
  const unsigned char* p = start;
  // A whole address pair must be left, 16 bytes for 8-byte pointers. A shorter tail ends the loop
  // and leads to the warning below.
  while (left(p, finish) >= 2u * pointer_size) {
    const uint64_t at = static_cast<uint64_t>(p - row.contents);
    print_list_offset(at);
    const uint64_t begin = dwarf_read::field(&p, pointer_size, finish);
    const uint64_t end = dwarf_read::field(&p, pointer_size, finish);
    // As in the range lists, a zero pair with a relocation on either half is a real entry whose
    // addresses are still to be filled in.
    if (begin == 0 && end == 0 && !relocation_applies_at(&row, at) && !relocation_applies_at(&row, at + pointer_size)) {
      fputs(_("<End of list>\n"), stdout);
      return p;
    }
    // Here end is not sign-extended, so it can be compared without a mask. A selection entry has
    // no expression, hence the jump past the length field.
    if (begin == ones && end != ones) {
      print_dwarf_value(begin, pointer_size);
      print_dwarf_value(end, pointer_size);
      printf(_("(base address)\n"));
      base = end;
      continue;
    }
    if (left(p, finish) < 2) {
      putchar('\n');
      break;
    }
    const uint64_t length = dwarf_read::field(&p, 2, finish);
    // The length comes from the file and must be checked before the expression is decoded; a
    // length that is too large ends the list as unterminated.
    if (length > left(p, finish)) {
      putchar('\n');
      break;
    }
    print_dwarf_value(base + begin, pointer_size);
    print_dwarf_value(base + end, pointer_size);
    print_list_expression(row, unit, p, length, pointer_size, has_frame_base);
    print_order_note(begin, end);
    putchar('\n');
    // The expression printer gets p by value, so the cursor has to be moved past the expression
    // here.
    p += length;
  }
  warn(_("Location list starting at offset 0x%lx is not terminated.\n"),
       static_cast<unsigned long>(start - row.contents));
  return p;
}

// Keeps no running base address, because these entries are shown as the indexes and offsets they
// contain, without turning them into addresses.
const unsigned char* display_loc_split(const dwarf_display_entry& row, const unsigned char* start,
                                       const unit_debug_info& unit, bool has_frame_base) {
  const unsigned char* const finish = row.contents + row.size;
  const unsigned char* p = start;
  while (p < finish) {
    print_list_offset(p - row.contents);
    const unsigned kind = *p++;
    switch (kind) {
      case 0:
        fputs(_("<End of list>\n"), stdout);
        return p;
      case 1:
        print_entry_number(static_cast<int>(dwarf_read::uleb(&p, finish)));
        printf(_("         (base address selection entry)\n"));
        // Kind 1 carries no range and no expression, so the shared code after the switch must be
        // bypassed.
        continue;
      case 2:
        print_entry_number(static_cast<int>(dwarf_read::uleb(&p, finish)));
        print_entry_number(static_cast<int>(dwarf_read::uleb(&p, finish)));
        break;
      case 3:
        print_entry_number(static_cast<int>(dwarf_read::uleb(&p, finish)));
        printf("%08x ", static_cast<unsigned>(dwarf_read::field(&p, 4, finish)));
        break;
      case 4:
        printf("%08x ", static_cast<unsigned>(dwarf_read::field(&p, 4, finish)));
        printf("%08x ", static_cast<unsigned>(dwarf_read::field(&p, 4, finish)));
        break;
      default:
        putchar('\n');
        warn(_("Unknown location list entry type 0x%x.\n"), kind);
        return p;
    }
    // If the 2-byte length is itself cut off, all ones stands in for it and is sure to fail the
    // next test, so both kinds of truncation share one exit.
    const uint64_t length = left(p, finish) >= 2 ? dwarf_read::field(&p, 2, finish) : ~uint64_t(0);
    if (length > left(p, finish)) {
      putchar('\n');
      warn(_("Location list starting at offset 0x%lx is not terminated.\n"),
           static_cast<unsigned long>(start - row.contents));
      // Reporting the section end as the stopping place marks the remaining bytes as used, so the
      // caller does not also report them as unused.
      return finish;
    }
    print_list_expression(row, unit, p, length, unit.pointer_size, has_frame_base);
    putchar('\n');
    p += length;
  }
  warn(_("Location list starting at offset 0x%lx is not terminated.\n"),
       static_cast<unsigned long>(start - row.contents));
  return p;
}

const unsigned char* display_loclists_list(const dwarf_display_entry& row, const unsigned char* start,
                                           const unit_debug_info& unit, bool has_frame_base, bool dwo) {
  const unsigned char* const finish = row.contents + row.size;
  // Taken from the unit, not from the section header as the range list display does.
  const unsigned pointer_size = unit.pointer_size;
  uint64_t base = unit.base_address;
  const unsigned char* p = start;
  // Shared exit for a missing or oversized expression length: it closes the open row, warns, and
  // returns the section end as the stopping place.
  auto not_terminated = [&]() {
    putchar('\n');
    warn(_("Location list starting at offset 0x%lx is not terminated.\n"),
         static_cast<unsigned long>(start - row.contents));
    return finish;
  };
  while (p < finish) {
    print_list_offset(p - row.contents);
    const unsigned kind = *p++;
    uint64_t begin = 0, end = 0, index = 0, second = 0;
    bool addresses = true;  // the entry has a range (and its expression)
    bool indexed = false;   // the range is shown by its address index (a .dwo)
    switch (kind) {
      case DW_LLE_end_of_list:
        fputs(_("<End of list>\n"), stdout);
        return p;
      case DW_LLE_base_address:
      case DW_LLE_base_addressx:
        // As in the range lists, the comma expression consumes the index before dwo decides
        // between printing it and looking it up.
        if (kind == DW_LLE_base_address) {
          base = dwarf_read::field(&p, pointer_size, finish);
        } else if (index = dwarf_read::uleb(&p, finish), dwo) {
          print_base_address_index(index);
          base = 0;
          continue;
        } else if (!address_at_index(unit, index, pointer_size, &base)) {
          putchar('\n');
          return p;
        }
        print_dwarf_value(base, pointer_size);
        printf(_("(base address)\n"));
        continue;
      case DW_LLE_offset_pair:
        begin = base + dwarf_read::uleb(&p, finish);
        end = base + dwarf_read::uleb(&p, finish);
        break;
      case DW_LLE_start_end:
        begin = dwarf_read::field(&p, pointer_size, finish);
        end = dwarf_read::field(&p, pointer_size, finish);
        break;
      case DW_LLE_start_length:
        begin = dwarf_read::field(&p, pointer_size, finish);
        end = begin + dwarf_read::uleb(&p, finish);
        break;
      case DW_LLE_startx_endx:
      case DW_LLE_startx_length: {
        index = dwarf_read::uleb(&p, finish);
        // Both kinds have two ULEB128 operands, so they are read together before any lookup can
        // fail. The second is an end index or a length.
        second = dwarf_read::uleb(&p, finish);
        if (dwo) {
          indexed = true;
          break;
        }
        if (!address_at_index(unit, index, pointer_size, &begin) ||
            (kind == DW_LLE_startx_endx && !address_at_index(unit, second, pointer_size, &end))) {
          putchar('\n');
          return p;
        }
        // For the length form, begin is known only after its lookup: an address of 0x4000 and a
        // length of 0x10 give an end of 0x4010.
        if (kind == DW_LLE_startx_length) end = begin + second;
        break;
      }
      case DW_LLE_default_location:
        // This entry has no address operands, just an expression, so neither a range nor an order
        // note may be printed.
        addresses = false;
        break;
      default:
        putchar('\n');
        error(_("Invalid location list entry type %d\n"), static_cast<int>(kind));
        return p;
    }
    // uleb returns 0 at the end of the data, which would pass for an empty expression, so a
    // missing length has to be caught first.
    if (left(p, finish) < 1) return not_terminated();
    const uint64_t length = dwarf_read::uleb(&p, finish);
    if (length > left(p, finish)) return not_terminated();
    if (indexed) {
      print_entry_number(static_cast<int>(index));
      if (kind == DW_LLE_startx_endx)
        print_entry_number(static_cast<int>(second));
      else
        printf("%08lx ", static_cast<unsigned long>(second));
    } else if (addresses) {
      print_dwarf_value(begin, pointer_size);
      print_dwarf_value(end, pointer_size);
    } else {
      printf(_("<default location> "));
    }
    print_list_expression(row, unit, p, length, pointer_size, has_frame_base);
    // Indexes and default locations have no pair of addresses that could be compared.
    if (addresses && !indexed) print_order_note(begin, end);
    putchar('\n');
    p += length;
  }
  warn(_("Location list starting at offset 0x%lx is not terminated.\n"),
       static_cast<unsigned long>(start - row.contents));
  return p;
}

// Needs no unit pointer, unlike Range_ref, because these records are kept in one vector per unit.
// The flag comes from the unit's array that runs parallel to its list offsets.
struct Loc_ref {
  uint64_t offset;
  bool has_frame_base;
};

}  // namespace

int display_debug_loc(dwarf_display_entry* row, void* file) {
  if (row->size == 0 || !row->contents) {
    printf(_("\nThe %s section is empty.\n"), row->name_in_use);
    return 0;
  }
  // The loclists test has to come first: .debug_loclists.dwo also ends in .dwo but uses the DWARF
  // 5 encoding, not the split one.
  const Loc_format format = strstr(row->name_in_use, "debug_loclists") ? Loc_format::dwarf5
                            : name_ends_with(row->name_in_use, ".dwo") ? Loc_format::split
                                                                       : Loc_format::pairs;
  const bool dwo = name_ends_with(row->name_in_use, ".dwo");
  uint64_t expected_start = 0;
  if (format == Loc_format::dwarf5) {
    const List_header header = read_list_header(*row);
    if (header.version != 5) {
      warn(_("The %s section contains corrupt or unsupported version number: %d.\n"), row->name_in_use,
           static_cast<int>(header.version));
      return 0;
    }
    if (header.segment_size != 0) {
      warn(_("The %s section contains unsupported segment selector size: %d.\n"), row->name_in_use,
           static_cast<int>(header.segment_size));
      return 0;
    }
    // The lists follow the table of their offsets.
    expected_start = header.size + static_cast<uint64_t>(header.offset_entry_count) * header.offset_size;
  }
  const unsigned units = load_unit_debug_info(file);
  if (units == 0) {
    warn(_("Unable to load/parse the .debug_info section, so cannot interpret the %s section.\n"), row->name_in_use);
    return 0;
  }
  if (format == Loc_format::dwarf5) fetch_debug_section(debug_addr_kind, file);

  // Each unit's references as section offsets; indexed ones through the
  // unit's offset table.
  std::vector<std::vector<Loc_ref>> lists(units);
  // in_order is cleared as soon as an offset is lower than the one before it, also across units.
  // Equal offsets still count as ordered.
  bool in_order = true, any = false;
  uint64_t last = 0;
  // The value units means that no unit with lists has been found; the display loop then runs zero
  // times.
  unsigned first_unit = units;
  for (unsigned i = 0; i < units; ++i) {
    const unit_debug_info& unit = debug_information[i];
    for (unsigned j = 0; j < unit.num_loc_offsets; ++j) {
      const uint64_t recorded = unit.loc_offsets[j];
      if ((recorded & list_index_flag) && format != Loc_format::dwarf5) continue;
      uint64_t offset;
      if (!resolve_list_reference(*row, unit, recorded, unit.loclists_base, &offset)) continue;
      lists[i].push_back({offset, unit.have_frame_base[j] != 0});
      // any has to be tested as well, because last holds no real offset before the first
      // reference.
      if (any && offset < last) in_order = false;
      last = offset;
      any = true;
    }
    if (first_unit == units && !lists[i].empty()) first_unit = i;
  }
  if (!any) error(_("No location lists in .debug_info section!\n"));
  // any guards the access: without a reference, first_unit would index past the vector. The value
  // compared is the first recorded reference, as sorting happens later.
  if (any && lists[first_unit].front().offset != expected_start)
    warn(_("Location lists in %s section start at 0x%s\n"), row->name_in_use,
         format_dwarf_value("x", lists[first_unit].front().offset, 0));

  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  if (relocation_applies_at(row, 0))
    printf(_(" Warning: This section has relocations - addresses seen here may not be accurate.\n\n"));
  printf(_("    Offset   Begin            End              Expression\n"));

  bool seen = false;
  uint64_t previous_end = 0;
  for (unsigned i = first_unit; i < units; ++i) {
    std::vector<Loc_ref>& refs = lists[i];
    // Sorting is done within a unit; the units themselves stay in their loaded order.
    if (!in_order)
      std::stable_sort(refs.begin(), refs.end(),
                       [](const Loc_ref& a, const Loc_ref& b) { return a.offset < b.offset; });
    const unit_debug_info& unit = debug_information[i];
    for (size_t j = 0; j < refs.size(); ++j) {
      const uint64_t offset = refs[j].offset;
      // Duplicates are neighbours here, since the offsets either arrived in order or were just
      // sorted.
      if (j > 0 && offset == refs[j - 1].offset) continue;
      if (offset >= row->size) {
        warn(_("Offset 0x%lx is bigger than .debug_loc section size.\n"), static_cast<unsigned long>(offset));
        continue;
      }
      // There is no previous end to compare with until a list has been displayed.
      if (seen) {
        if (offset > previous_end &&
            !(format == Loc_format::dwarf5 && is_contribution_header(*row, previous_end, offset)))
          warn(_("There is a hole [0x%lx - 0x%lx] in .debug_loc section.\n"), static_cast<unsigned long>(previous_end),
               static_cast<unsigned long>(offset));
        else if (offset < previous_end)
          warn(_("There is an overlap [0x%lx - 0x%lx] in .debug_loc section.\n"),
               static_cast<unsigned long>(previous_end), static_cast<unsigned long>(offset));
      }
      if (unit.pointer_size < 2 || unit.pointer_size > 8) {
        warn(_("Invalid pointer size (%d) in debug info for entry %d\n"), static_cast<int>(unit.pointer_size),
             static_cast<int>(i));
        continue;
      }
      const unsigned char* start = row->contents + offset;
      const unsigned char* after = start;
      switch (format) {
        case Loc_format::pairs:
          after = display_loc_pairs(*row, start, unit, refs[j].has_frame_base);
          break;
        case Loc_format::split:
          after = display_loc_split(*row, start, unit, refs[j].has_frame_base);
          break;
        case Loc_format::dwarf5:
          after = display_loclists_list(*row, start, unit, refs[j].has_frame_base, dwo);
          break;
      }
      // The display functions return where they stopped reading, so the next offset is measured
      // against the real end of this list.
      previous_end = static_cast<uint64_t>(after - row->contents);
      seen = true;
    }
  }
  // With a section of 0x100 bytes and a last list ending at 0xf0, 16 bytes are reported. If there
  // was no reference at all, previous_end is still 0 and the whole section counts as unused; if
  // references existed but none could be shown, nothing is reported.
  if (previous_end < row->size && (seen || !any))
    warn(_("There are %ld unused bytes at the end of section %s\n"), static_cast<long>(row->size - previous_end),
         row->name_in_use);
  putchar('\n');
  return 1;
}
