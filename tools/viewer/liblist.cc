// Small displays of hexlens that the dynamic section and the sections of a
// few systems carry: the dynamic symbol-information table (-d), the library
// lists of prelinked objects (-A) and the flags section of NDS32 objects
// (-A).
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/viewer/table-routines.h"
#include "tools/viewer/tables.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// Prints three small tables, each behind its own display switch. The functions return true when
// there is nothing to show and false when needed data is absent or cannot be read, so a caller can
// tell an object without the table from a damaged one. The dynamic symbol table reads nothing from
// the file: it works on the dynamic arrays, which must be loaded before the call. The other two
// find their sections through the section headers, read the bytes into buffers of their own and
// free them before returning.
enum : uint64_t { LIBLIST_ENTRY_SIZE = 20 };

}  // namespace

bool display_dynamic_syminfo(FILE* file) {
  if (!show.dynamic || dynamic_syminfo == nullptr) return true;
  // Rows need both symbols and strings, so the call fails before any heading is printed.
  if (dynamic_symbols == nullptr || dynamic_strings == nullptr) return false;

  if (dynamic_addr != 0)
    printf(_("\nDynamic info segment at offset 0x%" PRIx64 " contains %d entries:\n"), dynamic_syminfo_offset,
           static_cast<int>(dynamic_syminfo_nent));
  printf(_(" Num: Name                           BoundTo     Flags\n"));
  for (uint32_t i = 0; i < dynamic_syminfo_nent; ++i) {
    printf("%4d: ", static_cast<int>(i));
    // Row i describes dynamic symbol i. The table may be longer than the symbol table, and the
    // surplus rows still show their binding and flags.
    if (i < num_dynamic_syms) {
      const symbol_record& symbol = dynamic_symbols[i];
      if (symbol.st_name < dynamic_strings_length)
        print_symbol_name(30, dynamic_strings + symbol.st_name);
      else
        printf(_("<corrupt: %19" PRId64 ">"), static_cast<int64_t>(symbol.st_name));
    } else {
      printf(_("<corrupt index>"));
    }
    putchar(' ');

    // Each form of this column fills at least 11 characters, which keeps the flags aligned.
    const unsigned bound_to = dynamic_syminfo[i].bound_to;
    switch (bound_to) {
      case 0xfffe:  // bound to the parent object
        printf("PARENT     ");
        break;
      case 0xffff:  // bound to the object itself
        printf("SELF       ");
        break;
      default:
        // Any other value indexes the dynamic entries, normally a DT_NEEDED.
        if (bound_to > 0 && bound_to < dynamic_nent && dynamic_section[bound_to].d_value < dynamic_strings_length) {
          print_symbol(10, dynamic_strings + dynamic_section[bound_to].d_value);
          putchar(' ');
        } else {
          printf("%-10d ", static_cast<int>(bound_to));
        }
    }
    // The flags are independent bits: 5 prints DIRECT and COPY. Bits above 8 print nothing.
    const unsigned flags = dynamic_syminfo[i].flags;
    if (flags & 1) printf(" DIRECT");
    if (flags & 2) printf(" PASSTHRU");
    if (flags & 4) printf(" COPY");
    if (flags & 8) printf(" LAZYLOAD");
    putchar('\n');
  }
  return true;
}

bool display_library_lists(FILE* file) {
  if (!show.arch) return true;
  bool ok = true;
  for (uint32_t i = 0; section_headers != nullptr && i < file_header.e_shnum; ++i) {
    const section_record& section = section_headers[i];
    // sh_link is used as an index into the section headers just below, so a list whose link is out
    // of range is passed over without changing the result.
    if (section.sh_type != SHT_GNU_LIBLIST || section.sh_link >= file_header.e_shnum) continue;
    const section_record& strsec = section_headers[section.sh_link];
    unsigned char* data = static_cast<unsigned char*>(
        read_object_bytes(nullptr, file, section.sh_offset, 1, section.sh_size, _("liblist section data")));
    char* strtab = data == nullptr ? nullptr
                                   : static_cast<char*>(read_object_bytes(nullptr, file, strsec.sh_offset, 1,
                                                                          strsec.sh_size, _("liblist string table")));
    // One bad list does not stop the others: it is released, the result becomes false and the loop
    // goes on. free accepts the null pointer left by whichever read failed.
    if (data == nullptr || strtab == nullptr || section.sh_entsize != LIBLIST_ENTRY_SIZE) {
      free(data);
      free(strtab);
      ok = false;
      continue;
    }

    // The division drops an incomplete last entry: 50 bytes give 2 entries, and the last 10 bytes
    // are not read.
    const uint64_t count = section.sh_size / LIBLIST_ENTRY_SIZE;
    printf(_("\nLibrary list section '%s' contains %" PRIu64 " entries:\n"), section_display_name(&section), count);
    puts(_("     Library              Time Stamp          Checksum   Version Flags"));
    for (uint64_t j = 0; j < count; ++j) {
      // An entry is five 4-byte words: name offset, time stamp, checksum, version and flags.
      const unsigned char* entry = data + j * LIBLIST_ENTRY_SIZE;
      const uint64_t name = load_value(entry, 4), stamp = load_value(entry + 4, 4), checksum = load_value(entry + 8, 4),
                     version = load_value(entry + 12, 4), flags = load_value(entry + 16, 4);
      // A 32-bit count of seconds always breaks down into a date.
      time_t t = static_cast<time_t>(stamp);
      struct tm parts {};
      gmtime_r(&t, &parts);
      char when[64];
      // tm_year counts from 1900 and tm_mon from 0, hence the additions. A stamp of 86400 prints
      // as 1970-01-02T00:00:00, in UTC.
      snprintf(when, sizeof when, "%04u-%02u-%02uT%02u:%02u:%02u", parts.tm_year + 1900u, parts.tm_mon + 1u,
               static_cast<unsigned>(parts.tm_mday), static_cast<unsigned>(parts.tm_hour),
               static_cast<unsigned>(parts.tm_min), static_cast<unsigned>(parts.tm_sec));
      printf("%3" PRIu64 ": ", j);
      // The name is an offset into the linked string table and must start inside it.
      const char* library = name < strsec.sh_size ? strtab + name : _("<corrupt>");
      // Without the wide switch the name is cut at 20 characters to hold the columns; with it, a
      // long name pushes them right.
      printf(show.wide ? "%-20s" : "%-20.20s", library);
      printf(" %s %#010" PRIx64 " %-7" PRId64 " %-7" PRId64 "\n", when, checksum, static_cast<int64_t>(version),
             static_cast<int64_t>(flags));
    }
    free(data);
    free(strtab);
  }
  return ok;
}

bool display_nds32_flags(FILE* file) {
  if (!show.arch || file_header.e_machine != EM_NDS32) return true;
  const section_record* section = find_section_by_name(".nds32_e_flags");
  if (section == nullptr) return true;
  puts(_("\nNDS32 elf flags section:"));
  unsigned char* data = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, _("NDS32 elf flags section")));
  if (data == nullptr) return false;
  // The word is taken in the host's byte order; a section shorter than a
  // word has its missing bytes read as zero.
  uint32_t flags = 0;
  // Copying the smaller of the two sizes keeps the read inside the section and the write inside
  // flags.
  memcpy(&flags, data, section->sh_size < sizeof flags ? section->sh_size : sizeof flags);
  free(data);
  static const char* const vec_sizes[] = {"(VEC_SIZE):\tNo entry.", "(VEC_SIZE):\t4 bytes", "(VEC_SIZE):\t16 bytes",
                                          "(VEC_SIZE):\treserved"};
  // The low two bits select one of exactly four texts, so the index cannot leave the array. A word
  // of 6 gives 2, the 16-byte text.
  puts(_(vec_sizes[flags & 3]));
  return true;
}

}  // namespace hexlens
