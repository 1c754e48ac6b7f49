// The dynamic pass of hexlens: loads the dynamic entries of the object and,
// through them, the dynamic symbols, the dynamic string table and the
// symbol-information table; records the tag values that the relocation,
// symbol and version displays use; and with -d lists every entry.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/viewer/tables.h"
#include "tools/viewer/table-routines.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// An offset equal to the length is already outside the table. Until the strings are loaded every
// offset fails, so callers fall back to hex or a corrupt marker instead of forming a pointer from
// nullptr.
bool valid_dynamic_name(uint64_t offset) { return dynamic_strings != nullptr && offset < dynamic_strings_length; }

void print_prefixed_hex(uint64_t value) { print_address_value(value, PREFIX_HEX); }

// Where the object ends, for tables that the dynamic section locates by
// address alone and that are taken to run to that end. Negative after a
// report when the end cannot be found.
int64_t object_end(FILE* file, const char* seek_message) {
  // A nonzero member_data_size is itself the answer and leaves the file position alone. The other
  // path moves the position to the end of the file and does not restore it, so a caller must seek
  // again before reading.
  if (member_data_size != 0) return static_cast<int64_t>(member_data_size);
  if (fseek(file, 0, SEEK_END) != 0) {
    error("%s", seek_message);
    return -1;
  }
  long end = ftell(file);
  if (end < 0) {
    error("%s", seek_message);
    return -1;
  }
  return end;
}

// Bit names printed after "Flags:", lowest bit first; remaining bits follow
// in hex.
void print_flag_words(uint64_t value, const char* const* names, unsigned count) {
  // The names carry their own leading space, so no separator logic is needed. With flags_1_names,
  // 0x9 sets bits 0 and 3 and prints "Flags: NOW NODELETE". The caller's count must not exceed the
  // length of the array.
  fputs("Flags:", stdout);
  if (value == 0) {
    fputs(_(" None\n"), stdout);
    return;
  }
  for (unsigned bit = 0; bit < count; ++bit) {
    uint64_t mask = uint64_t{1} << bit;
    if (value & mask) {
      fputs(names[bit], stdout);
      value &= ~mask;
    }
  }
  // Named bits were cleared as they were printed, so only unnamed ones are left. With
  // posflag_names, 0x5 prints " LAZYLOAD" and then " 4".
  if (value != 0) printf(" %" PRIx64, value);
  putchar('\n');
}

const char* const feature_names[] = {" PARINIT", " CONFEXP"};
const char* const posflag_names[] = {" LAZYLOAD", " GROUPPERM"};
// The position in the array is the bit number, so an entry can't be removed or reordered without
// renaming the bits after it. The count of 28 is repeated at the call for DT_FLAGS_1 and must
// change along with this list.
const char* const flags_1_names[] = {
    " NOW",       " GLOBAL",     " GROUP",      " NODELETE",  " LOADFLTR",  " INITFIRST", " NOOPEN",
    " ORIGIN",    " DIRECT",     " TRANS",      " INTERPOSE", " NODEFLIB",  " NODUMP",    " CONFALT",
    " ENDFILTEE", " DISPRELDNE", " DISPRELPND", " NODIRECT",  " IGNMULDEF", " NOKSYMS",   " NOHDR",
    " EDITED",    " NORELOC",    " SYMINTPOSE", " GLOBAUDIT", " SINGLETON", " STUB",      " PIE"};

// These have no leading space, unlike the tables above, because print_dt_flags writes the
// separators itself.
const char* const dt_flags_names[] = {"ORIGIN", "SYMBOLIC", "TEXTREL", "BIND_NOW", "STATIC_TLS"};

// Walks all 64 bits, and each set bit above 4 prints its own "unknown". For example, 0x28 has bits
// 3 and 5 set and prints "BIND_NOW unknown". A value of zero prints just the newline that ends the
// row.
void print_dt_flags(uint64_t value) {
  bool first = true;
  for (unsigned bit = 0; bit < 64; ++bit) {
    uint64_t mask = uint64_t{1} << bit;
    if (!(value & mask)) continue;
    if (!first) putchar(' ');
    first = false;
    fputs(bit < 5 ? dt_flags_names[bit] : _("unknown"), stdout);
  }
  putchar('\n');
}

// Formats seconds since 1970 as UTC into BUFFER; false when the value is
// not a time the C library can break down.
bool format_utc_time(uint64_t seconds, char* buffer, size_t size) {
  // The conversion fails when the year doesn't fit the int in struct tm, which a 64-bit value read
  // from a file can cause. BUFFER is then left unwritten, so callers must test the result before
  // printing it.
  time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  if (gmtime_r(&t, &parts) == nullptr) return false;
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions. 86400 seconds gives
  // "1970-01-02T00:00:00".
  snprintf(buffer, size, "%04u-%02u-%02uT%02u:%02u:%02u", parts.tm_year + 1900u, parts.tm_mon + 1u,
           static_cast<unsigned>(parts.tm_mday), static_cast<unsigned>(parts.tm_hour),
           static_cast<unsigned>(parts.tm_min), static_cast<unsigned>(parts.tm_sec));
  return true;
}

const char* const mips_flag_names[] = {"QUICKSTART",
                                       "NOTPOT",
                                       "NO_LIBRARY_REPLACEMENT",
                                       "NO_MOVE",
                                       "SGI_ONLY",
                                       "GUARANTEE_INIT",
                                       "DELTA_C_PLUS_PLUS",
                                       "GUARANTEE_START_INIT",
                                       "PIXIE",
                                       "DEFAULT_DELAY_LOAD",
                                       "REQUICKSTART",
                                       "REQUICKSTARTED",
                                       "CORD",
                                       "NO_UNRES_UNDEF",
                                       "RLD_ORDER_SAFE"};

// Like the PA-RISC and IA-64 printers below, this leaves the line open; record_and_print_entry
// writes the newline after whichever printer it chose.
void print_mips_dynamic_value(const dynamic_entry& entry) {
  switch (entry.d_tag) {
    case 0x70000001:
    case 0x7000000a:
    case 0x7000000b:
    case 0x70000010:
    case 0x70000011:
    case 0x70000012:
    case 0x70000014:
    case 0x70000018:
    case 0x7000001a:
    case 0x7000001c:
    case 0x7000001e:
    case 0x70000021:
    case 0x7000002f:
      printf("%" PRId64, static_cast<int64_t>(entry.d_value));
      break;
    case 0x70000002: {
      char text[128];
      // A failed conversion leaves text uninitialized, so the marker is put there and the printf
      // below has a valid string either way.
      if (!format_utc_time(entry.d_value, text, sizeof text)) snprintf(text, sizeof text, "%s", _("<corrupt>"));
      printf(_("Time Stamp: %s"), text);
      break;
    }
    case 0x70000004:
      if (valid_dynamic_name(entry.d_value)) {
        printf(_("Interface Version: %s"), dynamic_strings + entry.d_value);
      } else {
        // The rejected offset is shown padded to 16 digits, so 0x2a appears as "<corrupt:
        // 000000000000002a>".
        char text[32];
        snprintf(text, sizeof text, "%016" PRIx64, entry.d_value);
        printf(_("<corrupt: %s>"), text);
      }
      break;
    case 0x70000005:
      if (entry.d_value == 0) {
        fputs(_("NONE"), stdout);
      } else {
        bool first = true;
        // The limit of 15 is the length of mips_flag_names, which is indexed by bit number. A
        // value of 0x5 prints "QUICKSTART NO_LIBRARY_REPLACEMENT".
        for (unsigned bit = 0; bit < 15; ++bit)
          if (entry.d_value & (uint64_t{1} << bit)) {
            printf("%s%s", first ? "" : " ", mips_flag_names[bit]);
            first = false;
          }
      }
      break;
    default:
      print_prefixed_hex(entry.d_value);
  }
}

// Pairs a mask with its name, so a table of these doesn't depend on position. Each mask should
// hold a single bit, since the test in print_parisc_dynamic_value accepts a match on any part of
// it.
struct Flag_name {
  uint64_t bit;
  const char* name;
};
const Flag_name hp_dld_flags[] = {{0x1, "HP_DEBUG_PRIVATE"},
                                  {0x2, "HP_DEBUG_CALLBACK"},
                                  {0x4, "HP_DEBUG_CALLBACK_BOR"},
                                  {0x8, "HP_NO_ENVVAR"},
                                  {0x10, "HP_BIND_NOW"},
                                  {0x20, "HP_BIND_NONFATAL"},
                                  {0x40, "HP_BIND_VERBOSE"},
                                  {0x80, "HP_BIND_RESTRICTED"},
                                  {0x100, "HP_BIND_SYMBOLIC"},
                                  {0x200, "HP_RPATH_FIRST"},
                                  {0x400, "HP_BIND_DEPTH_FIRST"},
                                  {0x800, "HP_GST"},
                                  {0x1000, "HP_SHLIB_FIXED"},
                                  {0x2000, "HP_MERGE_SHLIB_SEG"},
                                  {0x4000, "HP_NODELETE"},
                                  {0x8000, "HP_GROUP"},
                                  {0x10000, "HP_PROTECT_LINKAGE_TABLE"}};

void print_parisc_dynamic_value(const dynamic_entry& entry) {
  if (entry.d_tag != 0x60000001) {
    print_prefixed_hex(entry.d_value);
    return;
  }
  uint64_t value = entry.d_value;
  bool named = false;
  for (const Flag_name& flag : hp_dld_flags)
    if (value & flag.bit) {
      printf("%s%s", named ? " " : "", flag.name);
      named = true;
      // Clearing what has been named leaves the unknown bits for the hex printed after the loop.
      value &= ~flag.bit;
    }
  // Prints the unnamed remainder, or a plain 0 when no bit was set at all, so the column is not
  // left blank. A value of 0x20001 prints "HP_DEBUG_PRIVATE 20000".
  if (value != 0 || !named) printf("%s%" PRIx64, named ? " " : "", value);
}

// Indexed by bit number; the nullptr holds the place of bit 8, which has no name, so that the
// names after it keep their positions.
const char* const vms_link_flags[] = {" CALL_DEBUG", " NOP0BUFS",   " P0IMAGE",    " MKTHREADS",
                                      " UPCALLS",    " IMGSTA",     " INITIALIZE", " MAIN",
                                      nullptr,       " EXE_INIT",   " TBK_IN_IMG", " DBG_IN_IMG",
                                      " TBK_IN_DSF", " DBG_IN_DSF", " SIGNATURES", " REL_SEG_OFF"};

void print_ia64_dynamic_value(const dynamic_entry& entry) {
  switch (entry.d_tag) {
    case 0x70000000:  // the PLT reserve covers 24 bytes
      print_prefixed_hex(entry.d_value);
      fputs(" -- ", stdout);
      // The second address is one past the end of the reserve: a value of 0x4000 gives an end of
      // 0x4018.
      print_prefixed_hex(entry.d_value + 24);
      break;
    case 0x60000035:
      print_openvms_time(entry.d_value);
      break;
    case 0x60000015:
      print_prefixed_hex(entry.d_value);
      // The null test must come before fputs because bit 8 has no name. Since the whole value has
      // already been printed in hex, an unnamed bit still shows there.
      for (unsigned bit = 0; bit < 16; ++bit)
        if (vms_link_flags[bit] != nullptr && (entry.d_value & (uint64_t{1} << bit)))
          fputs(vms_link_flags[bit], stdout);
      break;
    default:
      print_prefixed_hex(entry.d_value);
  }
}

// Records what later passes need and, with -d, prints the value column.
void record_and_print_entry(const dynamic_entry& entry) {
  // The row's tag and type are already on the line when -d is given, so each printing path below
  // must end with exactly one newline. Recording must not depend on show_it, because other
  // displays use the values without -d.
  const bool show_it = show.dynamic != 0;
  const uint64_t tag = entry.d_tag, value = entry.d_value;
  switch (tag) {
    case DT_NULL:
    case DT_NEEDED:
    case DT_PLTGOT:
    case DT_HASH:
    case DT_STRTAB:
    case DT_SYMTAB:
    case DT_RELA:
    case DT_INIT:
    case DT_FINI:
    case DT_SONAME:
    case DT_RPATH:
    case DT_SYMBOLIC:
    case DT_REL:
    case DT_DEBUG:
    case DT_TEXTREL:
    case DT_JMPREL:
    case DT_RUNPATH:
      // Only the small tags listed above reach this index, so a tag taken from the file can't
      // select an arbitrary slot. When a tag repeats, as DT_NEEDED usually does, the last value
      // stays.
      dynamic_info[tag] = value;
      if (!show_it) return;
      // Of the tags in this group, just these four hold string table offsets. The others are
      // printed in hex even when their value would happen to fall inside the table.
      if (valid_dynamic_name(value) && (tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RPATH || tag == DT_RUNPATH)) {
        const char* name = dynamic_strings + value;
        switch (tag) {
          case DT_NEEDED:
            printf(_("Shared library: [%s]"), name);
            if (strcmp(name, program_interpreter) == 0) fputs(_(" program interpreter"), stdout);
            break;
          case DT_SONAME:
            printf(_("Library soname: [%s]"), name);
            break;
          case DT_RPATH:
            printf(_("Library rpath: [%s]"), name);
            break;
          default:
            printf(_("Library runpath: [%s]"), name);
            break;
        }
      } else {
        print_prefixed_hex(value);
      }
      putchar('\n');
      return;
    case DT_PLTRELSZ:
    case DT_RELASZ:
    case DT_RELAENT:
    case DT_STRSZ:
    case DT_SYMENT:
    case DT_RELSZ:
    case DT_RELENT:
      dynamic_info[tag] = value;
      // These sizes are both recorded and printed; the ones below share the printing but are not
      // recorded.
      [[fallthrough]];
    case DT_INIT_ARRAYSZ:
    case DT_FINI_ARRAYSZ:
    case DT_GNU_CONFLICTSZ:
    case DT_GNU_LIBLISTSZ:
    case DT_PLTPADSZ:
    case DT_MOVEENT:
    case DT_MOVESZ:
    case DT_RELRSZ:
    case DT_RELRENT:
      if (show_it) printf("%" PRIu64 "%s", value, _(" (bytes)\n"));
      return;
    case DT_PLTREL:
      dynamic_info[tag] = value;
      // The value of DT_PLTREL is itself a tag, DT_REL or DT_RELA, telling which kind of
      // relocation the PLT uses, so it goes through the tag name lookup.
      if (show_it) printf("%s\n", get_dynamic_type_name(value));
      return;
    case DT_BIND_NOW:
      // The presence of this tag is its whole meaning, so the value is not shown.
      if (show_it) putchar('\n');
      return;
    case DT_INIT_ARRAY:
    case DT_FINI_ARRAY:
    case DT_RELR:
    case DT_SYMINSZ:
    case DT_SYMINENT:
    case DT_SYMINFO:
    case DT_USED:
      if (!show_it) return;
      // An empty name is treated like an invalid offset and falls through to hex. The validity
      // check must come first, as it guards the read of dynamic_strings[value].
      if (tag == DT_USED && valid_dynamic_name(value) && dynamic_strings[value] != '\0') {
        printf(_("Not needed object: [%s]\n"), dynamic_strings + value);
        return;
      }
      print_prefixed_hex(value);
      putchar('\n');
      return;
    case DT_FLAGS:
      if (show_it) print_dt_flags(value);
      return;
    case DT_GNU_PRELINKED:
      if (show_it) {
        char text[64];
        if (format_utc_time(value, text, sizeof text)) {
          printf("%s\n", text);
        } else {
          printf(_("<corrupt time val: %" PRIx64), value);
          putchar('\n');  // the row still ends its line
        }
      }
      return;
    case DT_FEATURE:
      if (show_it) print_flag_words(value, feature_names, 2);
      return;
    case DT_POSFLAG_1:
      if (show_it) print_flag_words(value, posflag_names, 2);
      return;
    case DT_FLAGS_1:
      if (show_it) print_flag_words(value, flags_1_names, 28);
      return;
    case DT_GNU_HASH:
      // This tag is far too large to index dynamic_info the way the small tags do, so it has a
      // variable of its own.
      dynamic_info_DT_GNU_HASH = value;
      if (show_it) {
        print_prefixed_hex(value);
        putchar('\n');
      }
      return;
    case DT_CONFIG:
    case DT_DEPAUDIT:
    case DT_AUDIT:
    case DT_AUXILIARY:
    case DT_FILTER: {
      if (!show_it) return;
      const char* label = tag == DT_CONFIG      ? _("Configuration file")
                          : tag == DT_DEPAUDIT  ? _("Dependency audit library")
                          : tag == DT_AUDIT     ? _("Audit library")
                          : tag == DT_AUXILIARY ? _("Auxiliary library")
                                                : _("Filter library");
      fputs(label, stdout);
      if (valid_dynamic_name(value)) {
        printf(": [%s]\n", dynamic_strings + value);
      } else {
        fputs(": ", stdout);
        print_prefixed_hex(value);
        putchar('\n');
      }
      return;
    }
    case DT_RELACOUNT:
    case DT_RELCOUNT:
    case DT_VERDEFNUM:
    case DT_VERNEEDNUM:
      if (show_it) printf("%" PRIu64 "\n", value);
      return;
    default:
      // The index counts down from the top of the range, so the 16 possible tags map to 0 through
      // 15: DT_VERNEED (0x6ffffffe) goes to 1, DT_VERDEF (0x6ffffffc) to 3 and DT_VERSYM
      // (0x6ffffff0) to 15. Tags in the range that have their own case above, such as
      // DT_VERNEEDNUM, never get here.
      if (tag >= 0x6ffffff0 && tag <= 0x6fffffff) version_info[0x6fffffff - tag] = value;
      if (!show_it) return;
      // Processor-specific tags reuse the same numbers on different machines, so the header's
      // machine decides how the value is read.
      switch (file_header.e_machine) {
        case EM_MIPS:
        case EM_MIPS_RS3_LE:
          print_mips_dynamic_value(entry);
          break;
        case EM_PARISC:
          print_parisc_dynamic_value(entry);
          break;
        case EM_IA_64:
          print_ia64_dynamic_value(entry);
          break;
        default:
          print_prefixed_hex(value);
      }
      putchar('\n');
  }
}

// A symbol table that the dynamic section names only by address: it is
// taken to run from there to the end of the object.
// False when an entry points past the end of the object.
bool load_dynamic_symbols(FILE* file) {
  for (uint64_t i = 0; i < dynamic_nent; ++i) {
    if (dynamic_section[i].d_tag != DT_SYMTAB) continue;
    // Recorded here as well as in record_and_print_entry, which runs only after the tables have
    // been loaded.
    dynamic_info[DT_SYMTAB] = dynamic_section[i].d_value;
    uint64_t offset = file_offset_of_address(file, dynamic_section[i].d_value, 0);
    int64_t end = object_end(file, _("Unable to seek to end of file!\n"));
    // object_end has already reported the problem. Returning true lets the listing go on without
    // symbols; only an address past the end stops the whole pass.
    if (end < 0) return true;
    // This check also protects the unsigned subtraction for sh_size below, which would wrap to a
    // huge size if the offset were larger than the end.
    if (offset > static_cast<uint64_t>(end)) {
      error(_("Invalid DT_SYMTAB entry: %" PRIx64 "\n"), offset);
      return false;
    }
    // Only the table's extent matters to the reader; a name index past the
    // section-name table makes any message about it say "<corrupt>".
    section_record table{};
    table.sh_name = UINT32_MAX;
    table.sh_type = 11;
    table.sh_offset = offset;
    table.sh_size = static_cast<uint64_t>(end) - offset;
    // The sizes of one ELF symbol in the 32-bit and 64-bit classes.
    table.sh_entsize = object_is_32bit ? 16 : 24;
    // The dynamic section names no extended index table, so none of the
    // section headers' index tables may be taken for this one.
    extended_index_node* index_tables = extended_index_sections;
    extended_index_sections = nullptr;
    uint64_t count = 0;
    symbol_record* symbols =
        object_is_32bit ? read_symbols_32(file, &table, &count) : read_symbols_64(file, &table, &count);
    // Put back before the count is examined, so the list is restored on both the failing and the
    // successful path.
    extended_index_sections = index_tables;
    if (count == 0) {
      // The reader's result is released even when it holds no symbols, and any table from an
      // earlier entry stays in place while the search goes on.
      free(symbols);
      error(_("Unable to determine the number of symbols to load\n"));
      continue;
    }
    // With several usable DT_SYMTAB entries the last one wins, and the one it replaces is freed
    // here.
    free(dynamic_symbols);
    dynamic_symbols = symbols;
    num_dynamic_syms = count;
  }
  return true;
}

void load_dynamic_strings(FILE* file) {
  for (uint64_t i = 0; i < dynamic_nent; ++i) {
    if (dynamic_section[i].d_tag != DT_STRTAB) continue;
    dynamic_info[DT_STRTAB] = dynamic_section[i].d_value;
    uint64_t offset = file_offset_of_address(file, dynamic_section[i].d_value, 0);
    int64_t end = object_end(file, _("Unable to seek to end of file\n"));
    if (end < 0) return;
    // An offset past the end becomes -1 and one exactly at the end becomes 0; both are reported
    // and the next DT_STRTAB is tried. With an end of 0x1000 and an offset of 0xf00 the length is
    // 0x100.
    int64_t length = offset > static_cast<uint64_t>(end) ? -1 : end - static_cast<int64_t>(offset);
    if (length <= 0) {
      error(_("Unable to determine the length of the dynamic string table\n"));
      continue;
    }
    dynamic_strings = static_cast<char*>(
        read_object_bytes(nullptr, file, offset, 1, static_cast<uint64_t>(length), _("dynamic string table")));
    // Keeps the length at zero when the read fails, so pointer and length agree. Unlike the symbol
    // search, this one stops at the first entry with a usable length, whether or not its read
    // succeeded.
    dynamic_strings_length = dynamic_strings == nullptr ? 0 : static_cast<uint64_t>(length);
    return;
  }
}

bool load_syminfo(FILE* file) {
  uint64_t syminsz = 0, syminfo_offset = 0;
  for (uint64_t i = 0; i < dynamic_nent; ++i) {
    const dynamic_entry& entry = dynamic_section[i];
    if (entry.d_tag == DT_SYMINENT) {
      // A different entry size is only reported; the records are still decoded as 4 bytes each.
      if (entry.d_value != 4) error(_("Bad value (%d) for SYMINENT entry\n"), static_cast<int>(entry.d_value));
    } else if (entry.d_tag == DT_SYMINSZ) {
      syminsz = entry.d_value;
    } else if (entry.d_tag == DT_SYMINFO) {
      syminfo_offset = file_offset_of_address(file, entry.d_value, syminsz);
    }
  }
  // An object without symbol information is normal and counts as success. False is kept for a
  // table that is named but can't be read or stored.
  if (syminfo_offset == 0 || syminsz == 0) return true;
  unsigned char* raw = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, syminfo_offset, 1, syminsz, _("symbol information")));
  if (raw == nullptr) return false;
  // A partial last record is dropped: 10 bytes give 2 entries.
  uint64_t count = syminsz / 4;
  // The reader refused anything larger than the file, so the count fits
  // any file this program can open; the check keeps the narrowing honest.
  syminfo_entry* entries =
      count > UINT32_MAX ? nullptr : static_cast<syminfo_entry*>(calloc(count ? count : 1, sizeof *entries));
  // At least one element is requested above, so a null pointer means a refused count or a failed
  // allocation, never just an empty table.
  if (entries == nullptr) {
    error(_("Out of memory allocating %" PRIu64 " byte for dynamic symbol info\n"), syminsz);
    free(raw);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    // Each record is two 16-bit halves, bound_to first and flags second. Going through load_value
    // avoids laying a struct over the raw bytes.
    entries[i].bound_to = static_cast<uint16_t>(load_value(raw + 4 * i, 2));
    entries[i].flags = static_cast<uint16_t>(load_value(raw + 4 * i + 2, 2));
  }
  free(raw);
  // The old table is freed only once the new one is complete, so the failure returns above leave
  // the previous table and its count intact.
  free(dynamic_syminfo);
  dynamic_syminfo = entries;
  dynamic_syminfo_offset = syminfo_offset;
  dynamic_syminfo_nent = static_cast<uint32_t>(count);
  return true;
}

}  // namespace

// Decodes the entries, loads the tables they point to, and only then walks them, because the names
// in the listing come from dynamic_strings. The work is done without -d too, since later displays
// use what it records. False means that the section or symbol information could not be read or
// stored, or that a DT_SYMTAB address lies past the end; a missing string table is not fatal.
bool display_dynamic_section(FILE* file) {
  if (dynamic_size == 0) {
    if (show.dynamic) printf(_("\nThere is no dynamic section in this file.\n"));
    return true;
  }

  // An entry is a tag followed by a value of equal width: 4 and 4 bytes in a 32-bit object, 8 and
  // 8 in a 64-bit one.
  const unsigned entry_size = object_is_32bit ? 8 : 16, field = entry_size / 2;
  unsigned char* raw = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, dynamic_addr, dynamic_size, 1, _("dynamic section")));
  if (raw == nullptr) return false;
  // Entries end at DT_NULL; bytes after it, or a partial last entry, are
  // not entries.
  uint64_t count = 0;
  // The count includes the DT_NULL that ends the list, so that entry is listed too. With 16-byte
  // entries and a size of 40, at most two are counted, because a third would need 48 bytes.
  for (uint64_t at = 0; at + entry_size <= dynamic_size; at += entry_size) {
    ++count;
    if (load_value(raw + at, field) == DT_NULL) break;
  }
  dynamic_entry* entries = static_cast<dynamic_entry*>(calloc(count ? count : 1, sizeof *entries));
  if (entries == nullptr) {
    error(_("Out of memory allocating space for %" PRIu64 " dynamic entries\n"), count);
    free(raw);
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    entries[i].d_tag = load_value(raw + i * entry_size, field);
    entries[i].d_value = load_value(raw + i * entry_size + field, field);
  }
  free(raw);
  // Replaces entries left by an earlier call; the three loaders below read dynamic_section and
  // dynamic_nent, so both must be set before they run.
  free(dynamic_section);
  dynamic_section = entries;
  dynamic_nent = count;

  // A table that is already loaded is kept, and its loader is skipped.
  if (dynamic_symbols == nullptr && !load_dynamic_symbols(file)) return false;
  if (dynamic_strings == nullptr) load_dynamic_strings(file);
  if (dynamic_syminfo == nullptr && !load_syminfo(file)) return false;

  if (show.dynamic) {
    // An offset of zero drops this heading, but the column titles are still printed.
    if (dynamic_addr != 0)
      printf(_("\nDynamic section at offset 0x%" PRIx64 " contains %" PRIu64 " entries:\n"), dynamic_addr,
             dynamic_nent);
    printf(_("  Tag        Type                         Name/Value\n"));
  }
  const int name_field = object_is_32bit ? 27 : 19;
  for (uint64_t i = 0; i < dynamic_nent; ++i) {
    const dynamic_entry& entry = dynamic_section[i];
    if (show.dynamic) {
      putchar(' ');
      print_address_value(entry.d_tag, FULL_HEX);
      const char* name = get_dynamic_type_name(entry.d_tag);
      printf(" (%s)", name);
      // The padding shrinks as the name grows, which keeps the value column aligned: in a 64-bit
      // object NEEDED, 6 letters long, is followed by 13 spaces. The one-space argument guarantees
      // a gap even when the width comes to zero.
      printf("%*s", name_field - static_cast<int>(strlen(name)), " ");
    }
    // Called whether or not -d is given, because this is where the values for the other displays
    // are recorded.
    record_and_print_entry(entry);
  }
  return true;
}

}  // namespace hexlens
