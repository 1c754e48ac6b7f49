// Printing helpers shared by the hexlens displays: addresses in the fixed
// widths of each class, names within a column budget, a few machine-specific
// records, the symbol search of the unwind displays, and the OpenVMS image
// relocation tables.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "tools/viewer/viewer.h"

namespace hexlens {

// Returns the number of columns printed, so callers can line up what follows. FULL_HEX prints the
// prefix and then recurses with LONG_HEX, adding both counts: 18 for a 64-bit object.
int print_address_value(uint64_t value, print_mode mode) {
  switch (mode) {
    case DEC:
      return printf("%ld", static_cast<long>(value));
    case DEC_5:
      // Values of up to five digits are right-aligned in five columns; larger ones switch to
      // prefixed hex, so 99999 prints as it is and 100000 prints as 0x186a0.
      if (value < 100000) return printf("%5ld", static_cast<long>(value));
      return printf("0x%lx", value);
    case UNSIGNED:
      return printf("%lu", value);
    case PREFIX_HEX:
      return printf("0x%lx", value);
    case FULL_HEX:
      return printf("0x") + print_address_value(value, LONG_HEX);
    case LONG_HEX:
      // Eight digits is a minimum, not a limit: a value above 32 bits prints wider, and the
      // returned count says so.
      if (object_is_32bit) return printf("%8.8lx", value);
      printf("%016lx", value);
      return 16;
    case HEX:
      break;
  }
  return printf("%lx", value);
}

// Prints a name within |width| columns and returns the columns used, padding included. A negative
// width also pads with spaces up to that many columns; a positive one only truncates. In wide mode
// nothing is cut, yet padding still aims at the requested width.
int print_symbol(int width, const char* name) {
  bool pad = width < 0;
  unsigned columns = pad ? static_cast<unsigned>(-width) : static_cast<unsigned>(width);
  unsigned budget = show.wide ? ~0u : columns;
  unsigned used = 0;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  while (*p && used < budget) {
    unsigned char c = *p;
    // Control characters are shown in caret form, so a name cannot disturb the terminal: a tab (9)
    // becomes ^I, as 9 + 64 is 'I'. The pair needs two columns; with one left the loop stops
    // rather than overrun the budget.
    if (c < 0x20 || c == 0x7f) {
      if (budget - used < 2) break;
      putchar('^');
      putchar(c == 0x7f ? '?' : c + 64);
      used += 2;
      ++p;
    } else if (c < 0x7f) {
      putchar(c);
      ++used;
      ++p;
    } else {
      wchar_t wide_char;
      // Length is capped by strnlen so that the decoder never looks past the terminating zero,
      // even when the name ends in the middle of a character.
      size_t n =
          mbrtowc(&wide_char, reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 8), &state);
      // A byte sequence that does not decode is passed through one byte at a time. The conversion
      // state is undefined after an error, so it is reset before the next character.
      if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
        n = 1;
        memset(&state, 0, sizeof state);
      }
      fwrite(p, 1, n, stdout);
      p += n;
      // A multibyte character counts as one column however many bytes it takes.
      ++used;
    }
  }
  if (pad) {
    for (; used < columns; ++used) putchar(' ');
  }
  return static_cast<int>(used);
}

void print_openvms_time(uint64_t value) {
  // 100-nanosecond units since 1858-11-17; the constant is the Unix epoch.
  time_t seconds = static_cast<time_t>((value - 0x7c95674beb4000ULL) / 10000000);
  struct tm tm_value;
  // A time that cannot be converted is shown from a zeroed structure, as 1900-01-00T00:00:00.
  if (!gmtime_r(&seconds, &tm_value)) memset(&tm_value, 0, sizeof tm_value);
  printf("%04u-%02u-%02uT%02u:%02u:%02u", tm_value.tm_year + 1900, tm_value.tm_mon + 1, tm_value.tm_mday,
         tm_value.tm_hour, tm_value.tm_min, tm_value.tm_sec);
}

// Bit i of the mask selects names[i], so the table order is the bit order and must not be sorted:
// A15 comes last, at bit 12. A mask of 0x21 prints "A10, B3"; bits above 12 are ignored.
void print_tic6x_unwind_registers(unsigned mask) {
  static const char* const names[] = {"A10", "A11", "A12", "A13", "A14", "B3", "B10",
                                      "B11", "B12", "B13", "B14", "B15", "A15"};
  bool first = true;
  for (unsigned i = 0; i < 13; ++i) {
    if (!(mask & (1u << i))) continue;
    if (!first) printf(", ");
    printf("%s", names[i]);
    first = false;
  }
}

// Three-way comparison in the form qsort expects. It compares rather than subtracts because a
// 64-bit difference does not fit the int result.
int compare_symbols_by_value(const void* a, const void* b) {
  uint64_t x = static_cast<const symbol_record*>(a)->st_value;
  uint64_t y = static_cast<const symbol_record*>(b)->st_value;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Binary search that needs the symbols in ascending st_value order, as compare_symbols_by_value
// arranges them. With usable symbols at 0x1000, 0x1040 and 0x1100, address 0x1050 probes 0x1040
// first, keeps it at distance 0x10, then probes 0x1100 and ends with offset 0x10.
void nearest_symbol_at_or_below(const symbol_record* symbols, uint64_t count, const char* strings,
                                uint64_t strings_size, uint32_t section, uint64_t address, const char** name,
                                uint64_t* offset) {
  // Thumb code addresses carry the mode in bit 0.
  bool thumb = file_header.e_machine == EM_ARM;
  // Bit 0 is cleared on both the address and the symbol values, so the two compare alike. Clearing
  // it cannot put sorted values out of order.
  if (thumb) address &= ~uint64_t(1);
  // Starting limit for a match: a symbol 0x100000 bytes or more below the address is not accepted.
  uint64_t distance = 0x100000;
  const symbol_record* best = nullptr;
  uint64_t begin = 0, end = count;
  while (begin < end) {
    uint64_t middle = begin + (end - begin) / 2;
    const symbol_record* s = symbols + middle;
    uint64_t value = thumb ? s->st_value & ~uint64_t(1) : s->st_value;
    // Section 0 matches symbols of any section. The address >= value test must come before the
    // subtraction, which would otherwise wrap around.
    if (s->st_name != 0 && (section == 0 || s->st_shndx == section) && address >= value && address - value < distance) {
      best = s;
      distance = address - value;
      if (distance == 0) break;
    }
    if (address < value)
      end = middle;
    else
      begin = middle + 1;
  }
  // Without a match the name is null and the offset carries the address itself, with bit 0 already
  // cleared for ARM.
  if (!best) {
    *name = nullptr;
    *offset = address;
    return;
  }
  *name = best->st_name < strings_size ? strings + best->st_name : _("<corrupt>");
  *offset = distance;
}

// Symbols of the object's symbol tables for the build-attribute notes, loaded
// on the first use for an object and dropped when the object is released (an
// archive shows all its members through one stream, so the stream alone
// cannot tell objects apart).
static FILE* attribute_symbols_file;
static symbol_record* attribute_symbols;
static uint64_t attribute_symbol_count;
static char* attribute_strings;
static uint64_t attribute_strings_size;

// Resetting the remembered stream forces the next lookup to load again, even through the same
// stream. Calling this with nothing loaded is harmless.
void release_build_attribute_symbols() {
  free(attribute_symbols);
  free(attribute_strings);
  attribute_symbols = nullptr;
  attribute_strings = nullptr;
  attribute_symbol_count = attribute_strings_size = 0;
  attribute_symbols_file = nullptr;
}

// Prints the symbol at exactly this address for a build-attribute note and ends the line. The
// result is false only when no symbol or string table is loaded; finding no matching symbol still
// returns true, with a placeholder printed.
bool print_build_attribute_symbol(FILE* file, uint64_t address, bool file_scope) {
  if (attribute_symbols_file != file) {
    release_build_attribute_symbols();
    // Recorded before loading, so a failed load is not repeated for every note of the same object.
    attribute_symbols_file = file;
    for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i) {
      const section_record& s = section_headers[i];
      if (s.sh_type != 2) continue;
      // When several sections qualify, the last one wins. Symbols and strings are replaced
      // together, because name offsets only make sense in the string table that sh_link names.
      free(attribute_symbols);
      free(attribute_strings);
      attribute_strings = nullptr;
      attribute_strings_size = 0;
      attribute_symbols = object_is_32bit ? read_symbols_32(file, &s, &attribute_symbol_count)
                                          : read_symbols_64(file, &s, &attribute_symbol_count);
      if (s.sh_link < file_header.e_shnum) {
        const section_record& t = section_headers[s.sh_link];
        attribute_strings =
            static_cast<char*>(read_object_bytes(nullptr, file, t.sh_offset, 1, t.sh_size, _("string table")));
        attribute_strings_size = attribute_strings ? t.sh_size : 0;
      }
    }
  }
  if (!attribute_symbols || !attribute_strings) {
    printf("\n");
    return false;
  }
  const symbol_record* chosen = nullptr;
  const symbol_record* object_symbol = nullptr;
  const symbol_record* local_symbol = nullptr;
  const symbol_record* global_symbol = nullptr;
  for (uint64_t i = 0; i < attribute_symbol_count && !chosen; ++i) {
    const symbol_record& s = attribute_symbols[i];
    if (s.st_value != address || s.st_name >= attribute_strings_size || attribute_strings[s.st_name] == 0) continue;
    // The low four bits of st_info hold the type and the high four the binding: 0x12 gives type 2,
    // binding 1.
    unsigned type = s.st_info & 0xf;
    unsigned binding = s.st_info >> 4;
    // For a function note only type 2 will do, and the first one found ends the loop.
    if (!file_scope) {
      if (type == 2) chosen = &s;
      continue;
    }
    if (type == 2) continue;
    // For a file note, type 4 wins at once. The other candidates are remembered, first of each
    // kind, until the whole table has been seen.
    if (type == 4) {
      chosen = &s;
    } else if (type == 1) {
      if (!object_symbol) object_symbol = &s;
    } else if (binding == 0) {
      if (!local_symbol) local_symbol = &s;
    } else if (!global_symbol) {
      global_symbol = &s;
    }
  }
  // Order of preference for file notes: type 1, then non-zero binding, then binding 0. For
  // function notes all three are null, so the placeholder is printed.
  if (!chosen) chosen = object_symbol ? object_symbol : global_symbol ? global_symbol : local_symbol;
  printf(" (%s: %s)\n", file_scope ? "file" : "func",
         chosen ? attribute_strings + chosen->st_name : _("<no symbol found>"));
  return true;
}

// Prints one row without a line end and returns the address of the next entry, or all ones when
// the entry does not fit in the data.
uint64_t print_mips_got_row(const unsigned char* data, uint64_t got_base, uint64_t address,
                            const unsigned char* data_end) {
  unsigned entry_size = object_is_32bit ? 4 : 8;
  printf("  ");
  print_address_value(address, LONG_HEX);
  printf(" ");
  // The gp value sits 0x7ff0 above the table start, so the first entry shows -32752(gp). The limit
  // 0xfff0 keeps the offset at 32767 or less, within a signed 16-bit displacement; entries beyond
  // it get ten blanks to hold the column.
  if (address < got_base + 0xfff0)
    printf("%6d(gp)", static_cast<int>(address - got_base - 0x7ff0));
  else
    printf("%10s", "");
  printf(" ");
  if (!data) {
    printf("%*s", object_is_32bit ? 8 : 16, _("<unknown>"));
    return address + entry_size;
  }
  // The room left is found by subtraction, not by adding to position, so a huge address cannot
  // wrap past the check. With 10 bytes of data, a 4-byte entry at position 8 is refused because
  // only 2 remain.
  uint64_t position = address - got_base;
  if (address < got_base || position > static_cast<uint64_t>(data_end - data) ||
      entry_size > static_cast<uint64_t>(data_end - data) - position) {
    warn(_("MIPS GOT entry extends beyond the end of available data\n"));
    printf("%*s", object_is_32bit ? 8 : 16, _("<corrupt>"));
    return ~uint64_t(0);
  }
  print_address_value(load_value(data + position, entry_size), LONG_HEX);
  return address + entry_size;
}

// The distance from pltgot_base is the byte offset into data: in a 64-bit object, base 0x1000 and
// address 0x1010 read at offset 16 and return 0x1018.
uint64_t print_mips_pltgot_row(const unsigned char* data, uint64_t pltgot_base, uint64_t address) {
  unsigned entry_size = object_is_32bit ? 4 : 8;
  printf("  ");
  print_address_value(address, LONG_HEX);
  printf(" ");
  if (!data)
    printf("%*s", object_is_32bit ? 8 : 16, _("<unknown>"));
  else
    print_address_value(load_value(data + (address - pltgot_base), entry_size), LONG_HEX);
  return address + entry_size;
}

// Walks the dynamic section once, in order. Counts, offsets and names are collected as they
// appear, and the two table offsets trigger printing, so a table uses only values from entries
// ahead of it. The result is false if either kind of table could not be read.
bool display_vms_image_relocs(FILE* file) {
  enum : uint64_t {
    VMS_NEEDED_IDENT = 0x6000001d,
    VMS_IMG_RELA_CNT = 0x6000001f,
    VMS_FIXUP_RELA_CNT = 0x60000023,
    VMS_FIXUP_NEEDED = 0x60000025,
    VMS_STRTAB_OFFSET = 0x60000041,
    VMS_IMG_RELA_OFF = 0x60000045,
    VMS_FIXUP_RELA_OFF = 0x60000049,
  };
  bool ok = true;
  uint64_t needed = 0, strtab_offset = 0, needed_ident = 0, img_count = 0, fixup_count = 0, fixup_needed = 0;
  char* strings = nullptr;
  uint64_t strings_size = 0;
  for (uint64_t i = 0; i < dynamic_nent; ++i) {
    const dynamic_entry& d = dynamic_section[i];
    switch (d.d_tag) {
      case DT_NEEDED:
        needed = d.d_value;
        break;
      case DT_STRSZ:
        // The string table is read once, at the offset collected so far; a later size entry does
        // not replace a loaded table.
        if (!strings) {
          strings_size = d.d_value;
          strings = static_cast<char*>(read_object_bytes(nullptr, file, dynamic_addr + strtab_offset, 1, strings_size,
                                                         _("dynamic string section")));
          if (!strings) strings_size = 0;
        }
        break;
      case VMS_NEEDED_IDENT:
        needed_ident = d.d_value;
        break;
      case VMS_IMG_RELA_CNT:
        img_count = d.d_value;
        break;
      case VMS_FIXUP_RELA_CNT:
        fixup_count = d.d_value;
        break;
      case VMS_FIXUP_NEEDED:
        fixup_needed = d.d_value;
        break;
      case VMS_STRTAB_OFFSET:
        strtab_offset = d.d_value;
        break;
      case VMS_IMG_RELA_OFF: {
        auto* records = static_cast<unsigned char*>(read_object_bytes(
            nullptr, file, dynamic_addr + d.d_value, 40, img_count, _("dynamic section image relocations")));
        if (!records) {
          // A failed read is remembered, but the break leaves only the switch, so the remaining
          // entries are still handled.
          ok = false;
          break;
        }
        printf(_("\nImage relocs\n"));
        printf(_("Seg Offset   Type                            Addend            Seg Sym Off\n"));
        for (uint64_t j = 0; j < img_count; ++j) {
          // Each record is 40 bytes: offset at 0, type at 8, segment at 12, addend at 16, symbol
          // offset at 24 and symbol segment at 32.
          const unsigned char* r = records + j * 40;
          printf("%3u ", static_cast<unsigned>(load_value(r + 12, 4)));
          printf("%08lx ", load_value(r, 8));
          unsigned type = load_value(r + 8, 4);
          // A type without a name prints as ten columns of hex plus 22 blanks, matching the 32
          // columns of a named one.
          if (const char* name = get_ia64_reloc_type_name(type))
            printf("%-31s ", name);
          else
            printf("0x%08x%22s", type, "");
          print_address_value(load_value(r + 16, 8), FULL_HEX);
          printf("%3u ", static_cast<unsigned>(load_value(r + 32, 4)));
          printf("%08lx\n", load_value(r + 24, 8));
        }
        free(records);
        break;
      }
      case VMS_FIXUP_RELA_OFF: {
        auto* records = static_cast<unsigned char*>(read_object_bytes(nullptr, file, dynamic_addr + d.d_value, 32,
                                                                      fixup_count, _("dynamic section image fixups")));
        if (!records) {
          ok = false;
          break;
        }
        // This placeholder stays when the strings are absent or the index is out of range; the
        // fixups are still listed and the result is unaffected.
        const char* library = "???";
        if (strings && needed < strings_size)
          library = strings + needed;
        else
          warn(_("corrupt library name index of 0x%lx found in dynamic entry"), needed);
        printf(_("\nImage fixups for needed library #%d: %s - ident: %lx\n"), static_cast<int>(fixup_needed), library,
               needed_ident);
        printf(_("Seg Offset           Type                             SymVec DataType\n"));
        for (uint64_t j = 0; j < fixup_count; ++j) {
          // Fixup records are 32 bytes, with the symbol vector index at 24 and the data type at
          // 28.
          const unsigned char* r = records + j * 32;
          printf("%3u ", static_cast<unsigned>(load_value(r + 12, 4)));
          printf("%016lx", load_value(r, 8));
          unsigned type = load_value(r + 8, 4);
          if (const char* name = get_ia64_reloc_type_name(type))
            printf(" %-32s ", name);
          else
            printf(" 0x%08x%23s", type, "");
          printf("%6u ", static_cast<unsigned>(load_value(r + 24, 4)));
          printf("0x%08x\n", static_cast<unsigned>(load_value(r + 28, 4)));
        }
        free(records);
        break;
      }
    }
  }
  // Freed only after the loop, since library points into this buffer while fixups are printed.
  free(strings);
  return ok;
}

}  // namespace hexlens
