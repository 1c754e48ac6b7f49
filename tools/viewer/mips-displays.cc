// The MIPS part of -A: the GNU build attributes, the ABI flags section and,
// as the dynamic section describes them, the library list, the options
// records, the conflict list, the primary GOT and the PLT GOT; objects
// without a dynamic section get their static GOT listed instead.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "tools/viewer/arch.h"
#include "tools/viewer/table-routines.h"
#include "tools/viewer/viewer.h"
#include "utility/elf-numbers.h"

namespace hexlens {

namespace {

// Shows the MIPS-specific parts of an object, driven by display_mips_specific at the end. It
// prints attributes and ABI flags first, then either walks the static GOT, when there is no
// dynamic section, or gathers addresses and counts from the dynamic tags and passes them to one
// display per table. The displays share the loaded section headers, dynamic symbols and dynamic
// strings, so those must be in place beforehand. object_is_32bit sets the entry size, 4 or 8
// bytes, for the GOTs and the conflict list. A false result means a table was corrupt or
// unreadable.
int register_size(unsigned code) {
  switch (code) {
    case 0:
      return 0;
    case 1:
      return 32;
    case 2:
      return 64;
    case 3:
      return 128;
  }
  return -1;
}

// The value is the array index, so the order of the names is fixed by the file format. The last
// index is 20; from 21 on the result is null, and display_abi_flags prints the number instead.
const char* isa_extension_name(uint32_t value) {
  static const char* const names[] = {"None",
                                      "RMI XLR",
                                      "Cavium Networks Octeon2",
                                      "Cavium Networks OcteonP",
                                      "Loongson 3A",
                                      "Cavium Networks Octeon",
                                      "Toshiba R5900",
                                      "MIPS R4650",
                                      "LSI R4010",
                                      "NEC VR4100",
                                      "Toshiba R3900",
                                      "MIPS R10000",
                                      "Broadcom SB-1",
                                      "NEC VR4111/VR4181",
                                      "NEC VR4120",
                                      "NEC VR5400",
                                      "NEC VR5500",
                                      "ST Microelectronics Loongson 2E",
                                      "ST Microelectronics Loongson 2F",
                                      "Cavium Networks Octeon3",
                                      "Imagination interAptiv MR2"};
  if (value < sizeof names / sizeof names[0]) return names[value];
  return nullptr;
}

// A missing section is normal and counts as success. A present one must be exactly 24 bytes, the
// size of the structure decoded below at fixed offsets.
bool display_abi_flags(FILE* file) {
  const section_record* section = find_section_by_name(".MIPS.abiflags");
  if (!section) return true;
  if (section->sh_size != 24) {
    error(_("Corrupt MIPS ABI Flags section.\n"));
    return false;
  }
  unsigned char raw[24];
  // The bytes go into the local array, so there is nothing to free on any path.
  if (!read_object_bytes(raw, file, section->sh_offset, 1, 24, _("MIPS ABI Flags section"))) return false;
  unsigned version = static_cast<unsigned>(load_value(raw, 2));
  unsigned isa_level = raw[2], isa_rev = raw[3];
  uint32_t ext = static_cast<uint32_t>(load_value(raw + 8, 4));
  uint32_t ases = static_cast<uint32_t>(load_value(raw + 12, 4));
  uint64_t flags1 = load_value(raw + 16, 4), flags2 = load_value(raw + 20, 4);
  printf(_("\nMIPS ABI Flags Version: %d\n"), static_cast<int>(version));
  printf(_("\nISA: MIPS%d"), static_cast<int>(isa_level));
  // Revisions 0 and 1 are left unmarked: level 32 with revision 2 prints MIPS32r2, with revision 1
  // just MIPS32.
  if (isa_rev > 1) printf("r%d", static_cast<int>(isa_rev));
  // The sizes are stored as codes, 0 to 3 for 0, 32, 64 and 128 bits; any other code prints as -1.
  printf(_("\nGPR size: %d"), register_size(raw[4]));
  printf(_("\nCPR1 size: %d"), register_size(raw[5]));
  printf(_("\nCPR2 size: %d"), register_size(raw[6]));
  printf(_("\nFP ABI: "));
  mips_fp_abi_text(raw[7]);
  printf(_("ISA Extension: "));
  if (const char* name = isa_extension_name(ext))
    printf("%s", _(name));
  else
    printf("%s (%d)", _("Unknown"), static_cast<int>(ext));
  printf(_("\nASEs:"));
  struct ase {
    uint32_t bit;
    const char* text;
  };
  // The rows are in printing order, not bit order, which is why 0x2000 stands beside the other DSP
  // entries.
  static const ase names[] = {{0x1, "\n\tDSP ASE"},
                              {0x2, "\n\tDSP R2 ASE"},
                              {0x2000, "\n\tDSP R3 ASE"},
                              {0x4, "\n\tEnhanced VA Scheme"},
                              {0x8, "\n\tMCU (MicroController) ASE"},
                              {0x10, "\n\tMDMX ASE"},
                              {0x20, "\n\tMIPS-3D ASE"},
                              {0x40, "\n\tMT ASE"},
                              {0x80, "\n\tSmartMIPS ASE"},
                              {0x100, "\n\tVZ ASE"},
                              {0x200, "\n\tMSA ASE"},
                              {0x400, "\n\tMIPS16 ASE"},
                              {0x800, "\n\tMICROMIPS ASE"},
                              {0x1000, "\n\tXPA ASE"},
                              {0x4000, "\n\tMIPS16e2 ASE"}};
  for (const ase& a : names)
    if (ases & a.bit) printf("%s", _(a.text));
  if (ases == 0) printf("\n\t%s", _("None"));
  // The mask 0x7fff covers exactly the fifteen bits named in the table, so a new name there needs
  // a wider mask here. A value of 0x8001 prints the DSP ASE and then Unknown (8000).
  if (ases & ~uint32_t(0x7fff)) printf("\n\t%s (%x)", _("Unknown"), ases & ~uint32_t(0x7fff));
  printf(_("\nFLAGS 1: %8.8lx"), flags1);
  printf(_("\nFLAGS 2: %8.8lx"), flags2);
  putchar('\n');
  return true;
}

// The bytes of a record after what it showed: printable ones as they are,
// the others in octal.
void print_option_bytes(const unsigned char* p, const unsigned char* end) {
  for (; p < end; ++p) {
    // Bytes from space to tilde print directly. The others take three octal digits, so a newline
    // byte followed by the character 1 reads \0121 and the escape's end stays clear. A backslash
    // in the data is printed as it is.
    if (*p >= 0x20 && *p < 0x7f)
      putchar(*p);
    else
      printf("\\%03o", *p);
  }
}

// Prints the texts of the set bits in list order. Each text brings its own leading space, and set
// bits that the list does not name are passed over.
void print_option_flags(uint32_t info, std::initializer_list<std::pair<uint32_t, const char*>> names) {
  for (const auto& [bit, text] : names)
    if (info & bit) printf("%s", text);
}

// The records start at the offset the caller took from the dynamic section, but their total size
// comes from the first section header of type SHT_MIPS_OPTIONS, so both must be present. The data
// is walked twice: once to validate and count, once to print.
bool display_options(FILE* file, uint64_t options_offset) {
  const section_record* section = nullptr;
  for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i)
    if (section_headers[i].sh_type == SHT_MIPS_OPTIONS) {
      section = section_headers + i;
      break;
    }
  if (!section) {
    error(_("No MIPS_OPTIONS header found\n"));
    return false;
  }
  unsigned char* data =
      static_cast<unsigned char*>(read_object_bytes(nullptr, file, options_offset, 1, section->sh_size, _("options")));
  if (!data) return false;
  const unsigned char* end = data + section->sh_size;
  // Check every record's size before showing any.
  unsigned count = 0;
  // Each record starts with an 8-byte header, and the loop condition guarantees that it can be
  // read. Fewer than 8 bytes left at the end are ignored.
  for (const unsigned char* p = data; end - p >= 8;) {
    unsigned size = p[1];
    // A size below 8 could not hold the header, and 0 would keep the loop on the same record
    // forever. A size beyond the remaining bytes would carry p past the end of the buffer.
    if (size < 8 || size > static_cast<uint64_t>(end - p)) {
      error(_("Invalid size (%u) for MIPS option\n"), size);
      free(data);
      return false;
    }
    p += size;
    ++count;
  }
  printf(_("\nSection '%s' contains %d entries:\n"), section_display_name(section), static_cast<int>(count));
  // The first pass has accepted every size, so this loop steps over the same records without
  // testing them again.
  for (const unsigned char* p = data; end - p >= 8;) {
    unsigned kind = p[0], size = p[1];
    // The header holds the kind in byte 0, the size in byte 1, a 2-byte index and a 4-byte info
    // word; the payload follows at byte 8.
    unsigned index = static_cast<unsigned>(load_value(p + 2, 2));
    uint32_t info = static_cast<uint32_t>(load_value(p + 4, 4));
    const unsigned char* rest = p + 8;
    const unsigned char* record_end = p + size;
    switch (kind) {
      case 0:
        printf(" NULL       %d %lx", static_cast<int>(index), static_cast<unsigned long>(info));
        break;
      case 1: {
        printf(" REGINFO    ");
        // The 64-bit form pads the general mask and widens the gp value.
        bool wide = !object_is_32bit;
        // The short form has six 4-byte words, 24 bytes. The long form has the mask, 4 bytes of
        // padding, four coprocessor masks and an 8-byte gp value: 4 + 4 + 16 + 8 = 32.
        uint64_t need = wide ? 32 : 24;
        if (static_cast<uint64_t>(record_end - rest) < need) {
          // The size shown is that of the whole record, its 8-byte header included.
          printf(_("<corrupt: %u bytes>\n"), size);
        } else if (!wide) {
          printf("GPR %08lx  GP 0x%lx\n", load_value(rest, 4), load_value(rest + 20, 4));
          printf("            CPR0 %08lx  CPR1 %08lx  CPR2 %08lx  CPR3 %08lx\n", load_value(rest + 4, 4),
                 load_value(rest + 8, 4), load_value(rest + 12, 4), load_value(rest + 16, 4));
        } else {
          printf("GPR %08lx  GP 0x", load_value(rest, 4));
          printf("%016lx\n", load_value(rest + 24, 8));
          printf("            CPR0 %08lx  CPR1 %08lx  CPR2 %08lx  CPR3 %08lx\n", load_value(rest + 8, 4),
                 load_value(rest + 12, 4), load_value(rest + 16, 4), load_value(rest + 20, 4));
        }
        // The branches above have already ended their lines, so this case moves on by itself and
        // bypasses the byte dump and newline after the switch.
        p = record_end;
        continue;
      }
      case 2:
        printf(" EXCEPTIONS fpe_min(");
        // The minimum mask is in bits 0 to 4 and the maximum in bits 8 to 12: an info word of
        // 0x1f04 gives 0x04 and 0x1f.
        print_mips_fpe_exception_mask(info & 0x1f);
        printf(") fpe_max(");
        print_mips_fpe_exception_mask((info >> 8) & 0x1f);
        printf(")");
        print_option_flags(info, {{0x10000, " PAGE0"}, {0x20000, " SMM"}, {0x40000, " FPDBUG"}, {0x80000, " DISMISS"}});
        break;
      case 3:
        printf(" PAD       ");
        print_option_flags(info, {{0x1, " PREFIX"}, {0x2, " POSTFIX"}, {0x4, " SYMBOL"}});
        break;
      case 4:
        printf(" HWPATCH   ");
        print_option_flags(info, {{0x1, " R4KEOP"}, {0x2, " R8KPFETCH"}, {0x4, " R5KEOP"}, {0x8, " R5KCVTL"}});
        break;
      case 5:
        printf(" FILL       ");
        break;
      case 6:
        printf(" TAGS       ");
        break;
      case 7:
      case 8:
        // Both kinds use the same flag bits and differ only in the label.
        printf(kind == 7 ? " HWAND     " : " HWOR      ");
        print_option_flags(info, {{0x1, " R4KEOP_CHECKED"}, {0x2, " R4KEOP_CLEAN"}});
        break;
      case 9:
        // The info word carries two 16-bit sizes, the low half first: 0x00018000 prints 0x8000 and
        // then 0x0001.
        printf(" GP_GROUP  %#06lx  self-contained %#06lx", static_cast<unsigned long>(info & 0xffff),
               static_cast<unsigned long>(info >> 16));
        break;
      case 10:
        printf(" IDENT     %#06lx  self-contained %#06lx", static_cast<unsigned long>(info & 0xffff),
               static_cast<unsigned long>(info >> 16));
        break;
      default:
        printf(" %3d ???     %d %lx", static_cast<int>(kind), static_cast<int>(index),
               static_cast<unsigned long>(info));
        break;
    }
    // Payload bytes are shown raw for all kinds that reach this point, after whatever the switch
    // decoded from the info word.
    print_option_bytes(rest, record_end);
    putchar('\n');
    p = record_end;
  }
  free(data);
  return true;
}

void print_time_stamp(uint32_t stamp) {
  time_t t = stamp;
  struct tm parts;
  // If the conversion fails, the zeroed fields still give printable text, 1900-01-00T00:00:00,
  // rather than uninitialised values.
  if (!gmtime_r(&t, &parts)) memset(&parts, 0, sizeof parts);
  printf("%04u-%02u-%02uT%02u:%02u:%02u", static_cast<unsigned>(parts.tm_year + 1900),
         static_cast<unsigned>(parts.tm_mon + 1), static_cast<unsigned>(parts.tm_mday),
         static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
         static_cast<unsigned>(parts.tm_sec));
}

// Prints count entries of 20 bytes each from a file offset; display_mips_specific calls it only
// when both are nonzero. Names are looked up in the dynamic string table.
bool display_liblist(FILE* file, uint64_t offset, uint64_t count) {
  unsigned char* data =
      static_cast<unsigned char*>(read_object_bytes(nullptr, file, offset, 20, count, _("liblist section data")));
  if (!data) return false;
  printf(_("\nSection '.liblist' contains %lu entries:\n"), count);
  printf(_("     Library              Time Stamp          Checksum   Version Flags\n"));
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = data + 20 * i;
    uint64_t name = load_value(e, 4);
    uint32_t stamp = static_cast<uint32_t>(load_value(e + 4, 4));
    uint64_t checksum = load_value(e + 8, 4), version = load_value(e + 12, 4);
    uint32_t flags = static_cast<uint32_t>(load_value(e + 16, 4));
    printf("%3lu: ", i);
    // The name must start inside the string table. The replacement text is 20 columns wide for
    // offsets of up to nine digits, matching the name column.
    if (dynamic_strings && name < dynamic_strings_length)
      print_symbol(20, dynamic_strings + name);
    else
      printf(_("<corrupt: %9ld>"), static_cast<long>(name));
    printf(" ");
    print_time_stamp(stamp);
    printf(" %#10lx %-7ld", checksum, static_cast<long>(version));
    if (flags == 0) {
      printf(_(" NONE"));
    } else {
      static const std::pair<uint32_t, const char*> names[] = {{0x1, " EXACT_MATCH"},   {0x2, " IGNORE_INT_VER"},
                                                               {0x4, " REQUIRE_MINOR"}, {0x8, " EXPORTS"},
                                                               {0x10, " DELAY_LOAD"},   {0x20, " DELTA"}};
      for (const auto& [bit, text] : names) {
        if (!(flags & bit)) continue;
        printf("%s", text);
        // Named bits are cleared as they are printed, so what is left is unknown and follows in
        // hexadecimal: 0x41 prints EXACT_MATCH and 0x40.
        flags &= ~bit;
      }
      if (flags) printf(" %#x", static_cast<unsigned>(flags));
    }
    putchar('\n');
  }
  free(data);
  return true;
}

// The list holds nothing but dynamic symbol indexes, so without the symbol table there is nothing
// to show for them and the call fails.
bool display_conflicts(FILE* file, uint64_t offset, uint64_t count) {
  if (!dynamic_symbols) {
    error(_("conflict list found without a dynamic symbol table\n"));
    return false;
  }
  // The count comes from the file, so it is bounded before it sizes a read. Dividing the input
  // size cannot overflow as multiplying the count could; an input of 4096 bytes allows 512
  // conflicts.
  if (count > input_size / 8) {
    error(_("Overlarge number of conflicts detected: %lx\n"), count);
    return false;
  }
  unsigned entry_size = object_is_32bit ? 4 : 8;
  unsigned char* data =
      static_cast<unsigned char*>(read_object_bytes(nullptr, file, offset, entry_size, count, _("conflict")));
  if (!data) return false;
  printf(_("\nSection '.conflict' contains %lu entries:\n"), count);
  printf(_("  Num:    Index       Value  Name"));
  putchar('\n');
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t index = load_value(data + entry_size * i, entry_size);
    printf("%5lu: %8lu  ", i, index);
    // A bad index spoils only its own row: it is marked corrupt and the loop continues.
    if (index < num_dynamic_syms) {
      const symbol_record& s = dynamic_symbols[index];
      print_address_value(s.st_value, FULL_HEX);
      putchar(' ');
      if (dynamic_strings && s.st_name < dynamic_strings_length)
        print_symbol(25, dynamic_strings + s.st_name);
      else
        printf(_("<corrupt: %14ld>"), static_cast<long>(s.st_name));
    } else {
      printf(_("<corrupt symbol index>"));
    }
    putchar('\n');
  }
  free(data);
  return true;
}

// Value, type, section and name of dynamic symbol INDEX, in NAME_WIDTH
// columns, for the GOT and PLT GOT rows.
void print_got_symbol(uint64_t index, int name_width) {
  // The index is not checked here. Callers must first make sure that dynamic_symbols is set and
  // that index is below num_dynamic_syms, as both GOT displays do.
  const symbol_record& s = dynamic_symbols[index];
  print_address_value(s.st_value, LONG_HEX);
  // The low four bits of st_info are the symbol type; the binding above them is masked off, so
  // 0x12 gives type 2.
  printf(" %-7s %3s ", get_symbol_type_name(s.st_info & 0xf), section_index_name(s.st_shndx));
  if (dynamic_strings && s.st_name < dynamic_strings_length)
    print_symbol(name_width, dynamic_strings + s.st_name);
  else
    printf(_("<corrupt: %14ld>"), static_cast<long>(s.st_name));
}

// Prints the GOT in its three parts: reserved, local and global. local_count includes the reserved
// entries. The global entries belong to the dynamic symbols from got_symbol up to symbol_count, in
// the same order.
bool display_primary_got(FILE* file, uint64_t got, uint64_t local_count, uint64_t got_symbol, uint64_t symbol_count) {
  unsigned a = object_is_32bit ? 4 : 8;
  int width = 2 * static_cast<int>(a);
  // The subtraction below is unsigned and would wrap to a huge count if this were let through.
  // Equal values are fine and mean no global entries.
  if (got_symbol > symbol_count) {
    error(_("The GOT symbol offset (%lu) is greater than the symbol table size (%lu)\n"), got_symbol, symbol_count);
    return false;
  }
  // With 20 symbols and a first GOT symbol of 15 this is 5. The test that follows checks the local
  // count first, so that subtracting it from the room in the file cannot wrap, and last that the
  // end address does not wrap. A 4000-byte input has room for 1000 entries of 4 bytes; 900 local
  // ones leave 100.
  uint64_t global_count = symbol_count - got_symbol;
  // A GOT larger than the file cannot be shown; its counts are corrupt.
  if (local_count > input_size / a || global_count > input_size / a - local_count ||
      got + (local_count + global_count) * a < got) {
    error(_("Too many GOT symbols: %lu\n"), local_count + global_count);
    return false;
  }
  uint64_t local_end = got + local_count * a;
  uint64_t global_end = local_end + global_count * a;
  uint64_t size = global_end - got;
  unsigned char* data = static_cast<unsigned char*>(read_object_bytes(
      nullptr, file, file_offset_of_address(file, got, size), 1, size, _("Global Offset Table data")));
  // A failed read does not end the display. Both pointers are then null and are passed on to the
  // row printer, and the direct look at the data below tests for null first.
  const unsigned char* data_end = data ? data + size : nullptr;
  // The first entry lies 0x7ff0 below gp, within reach of a signed 16-bit offset. A GOT at 0x10000
  // gives 0x17ff0.
  uint64_t gp = got + 0x7ff0;

  printf(_("\nPrimary GOT:\n"));
  printf(_(" Canonical gp value: "));
  print_address_value(gp, LONG_HEX);
  printf("\n\n");
  printf(_(" Reserved entries:\n"));
  printf(_("  %*s %10s %*s Purpose\n"), width, _("Address"), _("Access"), width, _("Initial"));
  // Each call prints one row and returns the address of the next entry, or all ones when the rows
  // must stop. Every call below is followed by that test.
  uint64_t entry = print_mips_got_row(data, got, got, data_end);
  printf(_(" Lazy resolver\n"));
  if (entry == ~uint64_t(0)) goto done;
  // The second entry is a reserved one only if its top bit is set, bit 31 or 63 depending on the
  // entry size. Otherwise it is left to be listed as the first local entry.
  if (data && entry < local_end && (load_value(data + (entry - got), a) >> (8 * a - 1)) & 1) {
    entry = print_mips_got_row(data, got, entry, data_end);
    printf(_(" Module pointer (Corvid extension)\n"));
    if (entry == ~uint64_t(0)) goto done;
  }
  putchar('\n');
  // The reserved rows have already moved entry forward: with a local count of 5 and a module
  // pointer, 3 local rows remain.
  if (entry < local_end) {
    printf(_(" Local entries:\n"));
    printf("  %*s %10s %*s\n", width, _("Address"), _("Access"), width, _("Initial"));
    while (entry < local_end) {
      entry = print_mips_got_row(data, got, entry, data_end);
      putchar('\n');
      if (entry == ~uint64_t(0)) goto done;
    }
    putchar('\n');
  }
  if (global_count > 0) {
    printf(_(" Global entries:\n"));
    printf("  %*s %10s %*s %*s %-7s %3s %s\n", width, _("Address"), _("Access"), width, _("Initial"), width,
           _("Sym.Val."), _("Type"), _("Ndx"), _("Name"));
    // The symbol index and the entry address advance together, which is what pairs each row with
    // its symbol.
    for (uint64_t i = got_symbol; i < symbol_count; ++i) {
      entry = print_mips_got_row(data, got, entry, data_end);
      putchar(' ');
      if (entry == ~uint64_t(0)) {
        // Ends the unfinished row before leaving.
        putchar('\n');
        goto done;
      }
      if (!dynamic_symbols)
        printf(_("<no dynamic symbols>"));
      else if (i < num_dynamic_syms)
        print_got_symbol(i, object_is_32bit ? 27 : 83);
      else
        printf(_("<symbol index %lu exceeds number of dynamic symbols>"), i);
      putchar('\n');
    }
    putchar('\n');
  }
// Early stops arrive here too and still count as success. data may be null, which free accepts.
done:
  free(data);
  return true;
}

// The table itself does not say how long it is or which symbols it serves. Both come from the PLT
// relocations, which are therefore read first, as RELA or REL according to pltrel.
bool display_plt_got(FILE* file, uint64_t pltgot, uint64_t jmprel, uint64_t pltrelsz, uint64_t pltrel) {
  relocation_record* relocs = nullptr;
  uint64_t count = 0;
  uint64_t offset = file_offset_of_address(file, jmprel, pltrelsz);
  bool read = pltrel == DT_RELA ? read_rela_relocs(file, offset, pltrelsz, &relocs, &count)
                                : read_rel_relocs(file, offset, pltrelsz, &relocs, &count);
  if (!read) return false;
  unsigned a = object_is_32bit ? 4 : 8;
  int width = 2 * static_cast<int>(a);
  // Two reserved entries precede the one for each relocation: 3 relocations make 5 entries, 20
  // bytes in a 32-bit object.
  uint64_t entries = count + 2;
  unsigned char* data = static_cast<unsigned char*>(read_object_bytes(
      nullptr, file, file_offset_of_address(file, pltgot, entries * a), a, entries, _("Procedure Linkage Table data")));
  if (!data) {
    // The relocations are already allocated here and would leak if this path only returned.
    free(relocs);
    return false;
  }
  printf(_("\nPLT GOT:\n\n"));
  printf(_(" Reserved entries:\n"));
  printf(_("  %*s %*s Purpose\n"), width, _("Address"), width, _("Initial"));
  uint64_t entry = print_mips_pltgot_row(data, pltgot, pltgot);
  printf(_(" PLT lazy resolver\n"));
  entry = print_mips_pltgot_row(data, pltgot, entry);
  printf(_(" Module pointer\n"));
  putchar('\n');
  printf(_(" Entries:\n"));
  printf("  %*s %*s %*s %-7s %3s %s\n", width, _("Address"), width, _("Initial"), width, _("Sym.Val."), _("Type"),
         _("Ndx"), _("Name"));
  // Relocation i describes entry i + 2. entry has passed the two reserved rows by now, so both
  // move in step.
  for (uint64_t i = 0; i < count; ++i) {
    entry = print_mips_pltgot_row(data, pltgot, entry);
    putchar(' ');
    // The symbol index is above the type, which takes 8 bits in 32-bit objects and 32 bits in
    // 64-bit ones. A 32-bit value of 0x57f gives symbol 5.
    uint64_t index = object_is_32bit ? relocs[i].r_info >> 8 : relocs[i].r_info >> 32;
    if (dynamic_symbols && index < num_dynamic_syms)
      print_got_symbol(index, object_is_32bit ? 38 : 94);
    else
      printf(_("<corrupt symbol index: %lu>"), index);
    putchar('\n');
  }
  putchar('\n');
  free(data);
  free(relocs);
  return true;
}

// Without dynamic tags there are no entry counts or symbols to go by, so the extent comes from the
// .got section and everything after the reserved entries is listed as local. An object with no
// such section succeeds silently.
bool display_static_got(FILE* file) {
  const section_record* section = find_section_by_name(".got");
  if (!section) return true;
  unsigned a = object_is_32bit ? 4 : 8;
  int width = 2 * static_cast<int>(a);
  unsigned char* data = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, _("Global Offset Table data")));
  if (!data) return false;
  const unsigned char* data_end = data + section->sh_size;
  uint64_t got = section->sh_addr;
  uint64_t end = got + section->sh_size;
  printf(_("\nStatic GOT:\n"));
  printf(_(" Canonical gp value: "));
  print_address_value(got + 0x7ff0, LONG_HEX);
  printf("\n\n");
  uint64_t entry = got;
  // The size test comes first because the section may be too short for even one entry. A nonzero
  // first entry means there is no reserved part, and the listing starts directly with local
  // entries.
  if (section->sh_size >= a && load_value(data, a) == 0) {
    printf(_(" Reserved entries:\n"));
    printf("  %*s %10s %*s\n", width, _("Address"), _("Access"), width, _("Value"));
    entry = print_mips_got_row(data, got, entry, data_end);
    putchar('\n');
    // The second entry is reserved only when it exists and has its top bit set; this is looked at
    // only after a zero first entry.
    if (section->sh_size >= 2 * a && (load_value(data + a, a) >> (8 * a - 1)) & 1) {
      entry = print_mips_got_row(data, got, entry, data_end);
      putchar('\n');
    }
    putchar('\n');
  }
  // Asking for a whole entry leaves out an incomplete tail: 10 bytes of 4-byte entries give 2
  // rows. An all-ones stop address is never below end, so it skips this part as well.
  if (entry < end && end - entry >= a) {
    printf(_(" Local entries:\n"));
    printf("  %*s %10s %*s\n", width, _("Address"), _("Access"), width, _("Value"));
    while (entry < end && end - entry >= a) {
      entry = print_mips_got_row(data, got, entry, data_end);
      putchar('\n');
      if (entry == ~uint64_t(0)) break;
    }
    putchar('\n');
  }
  free(data);
  return true;
}

}  // namespace

// Runs the displays in a fixed order. Some failures end the run at once, while those of the
// attributes, the library list and the PLT GOT are only remembered in ok, so that later tables
// still appear.
bool display_mips_specific(FILE* file) {
  bool ok = process_attributes(file, nullptr, SHT_GNU_ATTRIBUTES, nullptr, mips_attribute_printer);
  if (!display_abi_flags(file)) return false;
  // The static GOT is the last display on this path, and an earlier attribute failure still makes
  // the result false.
  if (!dynamic_section || dynamic_nent == 0) return display_static_got(file) && ok;

  // Zero stands for a tag that was not found, and the conditions after the loop rely on it.
  uint64_t liblist_offset = 0, liblist_count = 0, options_offset = 0, conflicts_offset = 0, conflict_count = 0;
  uint64_t pltgot = 0, local_gotno = 0, gotsym = 0, symtabno = 0, mips_pltgot = 0, jmprel = 0, pltrelsz = 0, pltrel = 0;
  // Presence is kept apart from the offset, so an options tag whose offset comes out as 0 still
  // reaches display_options.
  bool have_options = false;
  // DT_NULL ends the table even if more entries were loaded. When a tag is repeated, the last one
  // wins.
  for (uint64_t i = 0; i < dynamic_nent && dynamic_section[i].d_tag != DT_NULL; ++i) {
    const dynamic_entry& d = dynamic_section[i];
    switch (d.d_tag) {
      case DT_MIPS_LIBLIST:
        liblist_offset = file_offset_of_address(file, d.d_value, liblist_count * 20);
        break;
      case DT_MIPS_LIBLISTNO:
        liblist_count = d.d_value;
        break;
      case DT_MIPS_OPTIONS:
        options_offset = file_offset_of_address(file, d.d_value, 0);
        have_options = true;
        break;
      case DT_MIPS_CONFLICT:
        conflicts_offset = file_offset_of_address(file, d.d_value, conflict_count * 4);
        break;
      case DT_MIPS_CONFLICTNO:
        conflict_count = d.d_value;
        break;
      case DT_PLTGOT:
        pltgot = d.d_value;
        break;
      case DT_MIPS_LOCAL_GOTNO:
        local_gotno = d.d_value;
        break;
      case DT_MIPS_GOTSYM:
        gotsym = d.d_value;
        break;
      case DT_MIPS_SYMTABNO:
        symtabno = d.d_value;
        break;
      case DT_MIPS_PLTGOT:
        mips_pltgot = d.d_value;
        break;
      case DT_PLTREL:
        pltrel = d.d_value;
        break;
      case DT_PLTRELSZ:
        pltrelsz = d.d_value;
        break;
      case DT_JMPREL:
        jmprel = d.d_value;
        break;
    }
  }
  // The library list also needs the dynamic display switched on, unlike the tables after it.
  if (liblist_offset != 0 && liblist_count != 0 && show.dynamic &&
      !display_liblist(file, liblist_offset, liblist_count))
    ok = false;
  if (have_options && !display_options(file, options_offset)) return false;
  if (conflicts_offset != 0 && conflict_count != 0 && !display_conflicts(file, conflicts_offset, conflict_count))
    return false;
  // The local count is required because it sets where the global entries begin. The symbol numbers
  // may be zero; they are checked inside the call.
  if (pltgot != 0 && local_gotno != 0 && !display_primary_got(file, pltgot, local_gotno, gotsym, symtabno))
    return false;
  // All four values are needed: the table's address and the address, size and kind of its
  // relocations.
  if (mips_pltgot != 0 && jmprel != 0 && pltrel != 0 && pltrelsz != 0 &&
      !display_plt_got(file, mips_pltgot, jmprel, pltrelsz, pltrel))
    ok = false;
  return ok;
}

}  // namespace hexlens
