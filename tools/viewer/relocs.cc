// Relocation display of hexlens (-r): which tables are shown, from the
// section headers or, with -D, from the dynamic tags; and the rows of one
// table with the type name, the referenced symbol and its version, and the
// addend.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/elf-tool-common/reloc-names.h"
#include "tools/viewer/table-routines.h"
#include "tools/viewer/tables.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// Machines whose relocation sections carry addends, and those whose do not;
// a table of unknown form on any other machine is read without addends.
const uint16_t rela_machines[] = {
    2,      4,      7,      18,     20,     21,     22,     23,     36,     39,     42,     43,     45,
    46,     47,     48,     50,     62,     75,     76,     80,     83,     84,     86,     87,     88,
    89,     90,     92,     93,     94,     101,    105,    106,    113,    114,    120,    138,    140,
    144,    167,    173,    174,    177,    180,    181,    183,    188,    189,    191,    195,    197,
    221,    222,    223,    243,    0x1057, 0x1059, 0x1223, 0x2530, 0x3330, 0x4157, 0x5441, 0x7676, 0x8217,
    0x9026, 0x9080, 0xa390, 0xabc7, 0xad45, 0xbaab, 0xbeef, 0xdead, 0xf00d, 0xfeb0, 0xfeba, 0xfebb};
// Consulted only after rela_machines, and only to decide on a warning: a machine in neither list
// is also read without addends, but list_relocations says that it does not know the machine.
const uint16_t rel_machines[] = {3, 6, 8, 10, 19, 40, 85, 115, 135, 0x5aa5, 0x7650, 0x9041};

bool machine_in(const uint16_t* list, size_t count, unsigned machine) {
  for (size_t i = 0; i < count; ++i)
    if (list[i] == machine) return true;
  return false;
}

bool is_mips(unsigned machine) { return machine == EM_MIPS || machine == EM_MIPS_RS3_LE; }

// Returns null for a type without a name, so callers test the result before printing or comparing
// it. The same number means different relocations on different machines, which is why the lookup
// depends on the file header.
const char* relocation_name(uint64_t type) {
  if (file_header.e_machine == EM_IA_64) return get_ia64_reloc_type_name(type);
  return elf_names::reloc_type_name_for_object(file_header.e_machine, file_header.e_flags,
                                               file_header.e_ident[EI_OSABI], type);
}

// The precision cuts long names just as the width pads short ones, so a named type takes exactly
// 17 columns, or 22 in wide mode, and the symbol columns stay in line.
void print_type_column(uint64_t type) {
  const char* name = relocation_name(type);
  if (name == nullptr)
    printf(_("unrecognized: %-7" PRIx64), type);
  else
    printf(show.wide ? "%-22.22s" : "%-17.17s", name);
}

// The name shown for a relocation against a section symbol.
const char* section_symbol_name(uint32_t index) {
  // Reused by each call that reaches the end of the function, so such a result must be printed
  // before the next call. The caller never frees what is returned, as the other results are
  // literals or point into string_table.
  static char buffer[40];
  const unsigned machine = file_header.e_machine, osabi = file_header.e_ident[EI_OSABI];
  // Real sections are tried before the reserved values. The name offset is checked against
  // string_table_length, because it comes from the file and could point outside the table.
  if (index < file_header.e_shnum) {
    if (string_table == nullptr) return _("<no-name>");
    if (section_headers[index].sh_name < string_table_length) return string_table + section_headers[index].sh_name;
    return _("<corrupt>");
  }
  if (index == widened_section_index(SHN_ABS)) return "ABS";
  if (index == widened_section_index(SHN_COMMON)) return "COMMON";
  // Reserved indices are compared in 32-bit form: 0xffffff03 is the 16-bit 0xff03 with the upper
  // half set. The machine has to be tested as well, since one value has several meanings:
  // 0xffffff00 is SCOMMON on TI C6000 but ANSI_COM on IA-64 with HP-UX.
  if (is_mips(machine) && index == 0xffffff03) return "SCOMMON";
  if (is_mips(machine) && index == 0xffffff04) return "SUNDEF";
  if (machine == EM_TI_C6000 && index == 0xffffff00) return "SCOMMON";
  if ((machine == EM_X86_64 || machine == EM_L1OM || machine == EM_K1OM) && index == 0xffffff02) return "LARGE_COMMON";
  if (machine == EM_IA_64 && osabi == ELFOSABI_HPUX && index == 0xffffff00) return "ANSI_COM";
  if (machine == EM_IA_64 && osabi == ELFOSABI_OPENVMS && index == 0xffffff20) return "VMS_SYMVEC";
  snprintf(buffer, sizeof buffer, "<section 0x%x>", index);
  return buffer;
}

const char* const headings[2][2][2] = {
    // [64-bit][wide][rela]
    {{" Offset     Info    Type            Sym.Value  Sym. Name\n",
      " Offset     Info    Type            Sym.Value  Sym. Name + Addend\n"},
     {" Offset     Info    Type                Sym. Value  Symbol's Name\n",
      " Offset     Info    Type                Sym. Value  Symbol's Name + Addend\n"}},
    {{"  Offset          Info           Type           Sym. Value    Sym. Name\n",
      "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"},
     {"    Offset             Info             Type               Symbol's Value  Symbol's Name\n",
      "    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n"}}};

// Prints sign and magnitude in hex, so -16 with a leading blank gives " - 10". The value is made
// unsigned before it is negated, because negating the lowest int64_t would overflow; that value
// prints as 8000000000000000.
void print_addend(int64_t addend, bool leading_blank) {
  if (addend < 0)
    printf(leading_blank ? " - %" PRIx64 : "-%" PRIx64, -static_cast<uint64_t>(addend));
  else
    printf(leading_blank ? " + %" PRIx64 : "%" PRIx64, static_cast<uint64_t>(addend));
}

// The symbol part of a row whose symbol index is not 0. False when the row
// names a symbol or a string that does not exist.
bool print_symbol_part(FILE* file, uint64_t symbol_index, const symbol_record* symbols, uint64_t symbol_count,
                       const char* strtab, uint64_t strtab_length, bool is_rela, bool symbols_are_dynamic,
                       int64_t addend) {
  // Callers without a symbol table pass null, so every nonzero index ends here. The row gets no
  // name or addend, but list_relocations still ends the line and goes on with the next record.
  if (symbols == nullptr || symbol_index >= symbol_count) {
    error(_(" bad symbol index: %08" PRIx64 " in reloc\n"), symbol_index);
    return false;
  }
  bool ok = true;
  const symbol_record& symbol = symbols[symbol_index];
  version_kind kind = VERSION_NEEDED;
  unsigned needed_index = 0;
  // Looked up once and used in up to two places below: after the resolver call of an IFUNC symbol
  // and after the name. Null means that there is no version to show.
  const char* version = symbol_version_suffix(file, symbols_are_dynamic, strtab, strtab_length, symbol_index, &symbol,
                                              &kind, &needed_index);
  const char* version_mark = kind == VERSION_PUBLIC ? "@@" : "@";
  putchar(' ');
  if ((symbol.st_info & 0xf) == STT_GNU_IFUNC) {
    // The value of an IFUNC symbol is its resolver; what the relocation
    // resolves to is the resolver's result, so show the call instead.
    const int width = object_is_32bit ? 8 : 14;
    const char* name =
        strtab == nullptr || symbol.st_name == 0 || symbol.st_name >= strtab_length ? "??" : strtab + symbol.st_name;
    int used = print_symbol_name(width, name);
    if (version != nullptr) printf("%s%s", version_mark, version);
    // Pads the call to the width of the value column. In a 64-bit object a name of 10 columns gets
    // "()" and 15 - 10 = 5 blanks, 17 columns in all, the same as 16 digits and a blank. A name
    // wider than the field still gets one blank, so it does not run into the next column.
    printf("()%-*s", used > width ? 1 : width + 1 - used, " ");
  } else {
    print_address_value(symbol.st_value, LONG_HEX);
    fputs(object_is_32bit ? "   " : " ", stdout);
  }

  // A section symbol usually has no name of its own, so the section it stands for is named
  // instead. Other nameless symbols show "<null>".
  if (symbol.st_name == 0) {
    print_symbol_name(22, (symbol.st_info & 0xf) == STT_SECTION ? section_symbol_name(symbol.st_shndx) : "<null>");
  } else if (strtab == nullptr) {
    printf(_("<string table index: %3" PRId64 ">"), static_cast<int64_t>(symbol.st_name));
  } else if (symbol.st_name < strtab_length) {
    // Reached only with a string table present and the offset inside it; the two other cases print
    // the bare offset instead of reading a string.
    print_symbol_name(22, strtab + symbol.st_name);
    if (version != nullptr) printf("%s%s", version_mark, version);
  } else {
    error(_("<corrupt string table index: %3" PRId64 ">\n"), static_cast<int64_t>(symbol.st_name));
    ok = false;
  }
  // Printed even when the name was corrupt, so the rest of the row is not lost.
  if (is_rela) print_addend(addend, true);
  return ok;
}

// A 64-bit MIPS record can apply up to three operations in turn, each with its own type byte. An
// info value ending in 0x051807 gives 0x18 as the second type and 0x05 as the third. The type 255
// is shown as unrecognized without a lookup.
void print_mips_extra_types(uint64_t info) {
  for (unsigned which = 2; which <= 3; ++which) {
    uint64_t type = (info >> (which == 2 ? 8 : 16)) & 0xff;
    printf(which == 2 ? "                    Type2: " : "\n                    Type3: ");
    const char* name = type == 255 ? nullptr : elf_names::reloc_type_name(EM_MIPS, type);
    if (name == nullptr)
      printf(_("unrecognized: %-7" PRIx64), type);
    else
      printf("%-17.17s", name);
  }
  putchar('\n');
}

}  // namespace

// Settles whether records carry addends, reads them all, then prints one row for each. Symbols and
// strings stay the caller's, and both may be null. A bad row makes the result false but does not
// stop the listing.
bool list_relocations(FILE* file, uint64_t offset, uint64_t size, const symbol_record* symbols, uint64_t symbol_count,
                      const char* strtab, uint64_t strtab_length, int rela, bool symbols_are_dynamic) {
  const unsigned machine = file_header.e_machine;
  // Of the callers here, only the PLT entry of the dynamic tables can leave the form open; section
  // headers state it by their type.
  if (rela == RELA_UNKNOWN) {
    if (machine_in(rela_machines, std::size(rela_machines), machine)) {
      rela = RELA_YES;
    } else {
      if (!machine_in(rel_machines, std::size(rel_machines), machine))
        warn(_("Don't know about relocations on this machine architecture\n"));
      rela = RELA_NO;
    }
  }
  const bool is_rela = rela == RELA_YES;

  relocation_record* records = nullptr;
  uint64_t count = 0;
  // Read before the column heading is printed, so a table that cannot be read leaves no heading
  // without rows.
  if (!(is_rela ? read_rela_relocs(file, offset, size, &records, &count)
                : read_rel_relocs(file, offset, size, &records, &count)))
    return false;

  fputs(_(headings[object_is_32bit ? 0 : 1][show.wide ? 1 : 0][is_rela ? 1 : 0]), stdout);

  bool ok = true;
  const bool mips64 = is_mips(machine) && !object_is_32bit;
  for (uint64_t i = 0; i < count; ++i) {
    const relocation_record& r = records[i];
    uint64_t type, symbol_index;
    if (object_is_32bit) {
      // The record fields are 64 bits wide for both classes, so the masks hold the output to 8
      // digits.
      printf("%8.8" PRIx64 "  %8.8" PRIx64 " ", r.r_offset & 0xffffffff, r.r_info & 0xffffffff);
      type = r.r_info & 0xff;
      // The 32-bit info word has the type in its low byte and the symbol in the 24 bits above:
      // 0x00000507 is type 7 against symbol 5. The 64-bit form keeps the symbol in the upper 32
      // bits.
      symbol_index = (r.r_info & 0xffffffff) >> 8;
    } else {
      // The shorter format only lowers the minimum to 12 digits; a larger value is still printed
      // in full and makes its row wider.
      printf(show.wide ? "%16.16" PRIx64 "  %16.16" PRIx64 " " : "%12.12" PRIx64 "  %12.12" PRIx64 " ", r.r_offset,
             r.r_info);
      type = reloc_type_of_info(r.r_info);
      symbol_index = r.r_info >> 32;
    }
    print_type_column(type);
    const char* type_name = relocation_name(type);

    if (machine == EM_ALPHA && is_rela && type_name != nullptr && strcmp(type_name, "R_ALPHA_LITUSE") == 0) {
      // A LITUSE row says how the literal it follows is used; the addend
      // holds that use, and the row shows nothing else.
      static const char* const uses[] = {"ADDR", "BASE", "BYTOFF", "JSR", "TLSGD", "TLSLDM", "JSRDIRECT"};
      // The cast turns a negative addend into a huge number, so one comparison guards both ends of
      // the array. An addend of 3 prints "(JSR)".
      if (static_cast<uint64_t>(r.r_addend) < std::size(uses)) {
        printf(" (%s)", uses[r.r_addend]);
      } else {
        printf(" ");
        printf(_("<unknown addend: %" PRIx64 ">"), static_cast<uint64_t>(r.r_addend));
        ok = false;
      }
      // The continue skips the shared line end below, so the row has to end itself.
      putchar('\n');
      continue;
    }

    // Index 0 means that no symbol is involved. Blanks fill the symbol columns, and the addend
    // stands alone without a plus sign.
    if (symbol_index == 0) {
      if (is_rela) {
        printf("%*c", object_is_32bit ? 12 : 20, ' ');
        print_addend(r.r_addend, false);
      }
    } else if (!print_symbol_part(file, symbol_index, symbols, symbol_count, strtab, strtab_length, is_rela,
                                  symbols_are_dynamic, r.r_addend)) {
      ok = false;
    }

    if (machine == EM_SPARCV9 && type_name != nullptr && strcmp(type_name, "R_SPARC_OLO10") == 0) {
      // OLO10 carries a second, signed addend in the 24 bits above the
      // type byte.
      int64_t extra = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(r.r_info) & 0xffffff00) >> 8);
      printf(" + %" PRIx64, static_cast<uint64_t>(extra));
    }
    putchar('\n');
    // Has to follow the line end, because the second and third types go on lines of their own.
    if (mips64) print_mips_extra_types(r.r_info);
  }
  free(records);
  return ok;
}

namespace {

// Ties a table's label to the positions in dynamic_info where its address and its size in bytes
// are found, and to the form of its records.
struct Dynamic_relocation_kind {
  const char* name;
  unsigned address_tag, size_tag;
  int rela;
};
// The numbers are the standard tags: DT_REL 17 with DT_RELSZ 18, DT_RELA 7 with DT_RELASZ 8, and
// DT_JMPREL 23 with DT_PLTRELSZ 2.
const Dynamic_relocation_kind dynamic_relocation_kinds[] = {
    {"REL", 17, 18, RELA_NO}, {"RELA", 7, 8, RELA_YES}, {"PLT", 23, 2, RELA_UNKNOWN}};

// Needs no section headers, but dynamic_info and the dynamic symbols and strings must already be
// loaded. A table of size 0 counts as absent, and one that fails to list does not keep the others
// from being shown.
bool display_dynamic_relocations(FILE* file) {
  bool ok = true, found = false;
  for (const Dynamic_relocation_kind& kind : dynamic_relocation_kinds) {
    const uint64_t size = dynamic_info[kind.size_tag], address = dynamic_info[kind.address_tag];
    if (size == 0) continue;
    found = true;
    int rela = kind.rela;
    // The PLT table may have either form. DT_PLTREL, tag 20, tells which by holding the tag number
    // of the matching table: 7 for records with addends, 17 for those without. Anything else
    // leaves the choice to the machine lists.
    if (kind.address_tag == 23)
      rela = dynamic_info[20] == 7 ? RELA_YES : dynamic_info[20] == 17 ? RELA_NO : RELA_UNKNOWN;
    printf(_("\n'%s' relocation section at offset 0x%" PRIx64 " contains %" PRId64 " bytes:\n"), kind.name, address,
           static_cast<int64_t>(size));
    // The tags give memory addresses, while records are read by file position, so the address is
    // translated first. The final true marks the symbols as dynamic for the version lookup.
    if (!list_relocations(file, file_offset_of_address(file, address, size), size, dynamic_symbols, num_dynamic_syms,
                          dynamic_strings, dynamic_strings_length, rela, true))
      ok = false;
  }
  // OpenVMS images on IA-64 have a relocation table of their own kind. It counts as found, which
  // holds back the message below.
  if (file_header.e_machine == EM_IA_64 && file_header.e_ident[EI_OSABI] == ELFOSABI_OPENVMS &&
      display_vms_image_relocs(file))
    found = true;
  if (!found) printf(_("\nThere are no dynamic relocations in this file.\n"));
  return ok;
}

// A packed relative relocation section holds no records of its own: each
// even word is an address that gets the load bias, each odd word a bitmap of
// the following words (one bit per word after the last address) that get it
// too. The listing shows the decoded places, one a line.
bool list_packed_relative_relocations(FILE* file, const section_record& section) {
  const unsigned width = object_is_32bit ? 4 : 8;
  // Counts words, not places: one bitmap word can stand for as many as 63 places in a 64-bit
  // object, so the listing may be longer than the count in the heading. A last incomplete word is
  // left out.
  const uint64_t count = section.sh_size / width;
  printf(_("\nRelocation section '%s' at offset 0x%" PRIx64 " contains %" PRIu64 " entries:\n"),
         section_display_name(&section), section.sh_offset, count);
  auto* words = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section.sh_offset, width, count, _("packed relative relocations")));
  if (!words) return false;
  printf(_("  Offset\n"));
  const int digits = object_is_32bit ? 8 : show.wide ? 16 : 12;
  // The place that the lowest bit of the next bitmap stands for. It carries over from word to
  // word, so the words must be decoded in order.
  uint64_t next = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t word = load_value(words + i * width, width);
    if ((word & 1) == 0) {
      printf("  %0*" PRIx64 "\n", digits, word);
      // With 8-byte words, the address 0x1000 is listed itself and leaves next at 0x1008.
      next = word + width;
      continue;
    }
    // Bit 0 only marks the word as a bitmap, which leaves 63 bits for places, or 31 in a 32-bit
    // object.
    const unsigned bits = 8 * width - 1;
    for (unsigned bit = 0; bit < bits; ++bit)
      if ((word >> (bit + 1)) & 1) printf("  %0*" PRIx64 "\n", digits, next + uint64_t(bit) * width);
    // Moves past all the places the bitmap covers, set or not, so that bitmaps can follow one
    // another. After 0x1000, the word 0x7 lists 0x1008 and 0x1010, and next becomes 0x1008 + 63 *
    // 8 = 0x1200.
    next += uint64_t(bits) * width;
  }
  free(words);
  return true;
}

}  // namespace

// With using_dynamic set, the section headers are not consulted at all. Otherwise each nonempty
// relocation section is listed with the symbol table it links to, and that table is loaded and
// freed again for each section.
bool display_relocations(FILE* file) {
  if (!show.relocs) return true;
  if (show.using_dynamic) return display_dynamic_relocations(file);

  bool ok = true, found = false;
  if (file_header.e_shnum == 0 || section_headers == nullptr) {
    printf(_("\nThere are no relocations in this file.\n"));
    return true;
  }
  for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
    const section_record& section = section_headers[i];
    // Handled apart from the other types, because these words name no symbols and do not fit
    // list_relocations.
    if (section.sh_type == SHT_RELR && section.sh_size != 0) {
      if (!list_packed_relative_relocations(file, section)) ok = false;
      found = true;
      continue;
    }
    if ((section.sh_type != SHT_RELA && section.sh_type != SHT_REL) || section.sh_size == 0) continue;

    printf(_("\nRelocation section "));
    // Without the section name table, the name's offset is printed in place of the name.
    if (string_table != nullptr)
      printf("'%s'", section_display_name(&section));
    else
      printf("%d", static_cast<int>(section.sh_name));
    // An entry size of 0 gives a count of 0 here instead of a division by zero. The number is only
    // for the heading; list_relocations gets the size in bytes and its count from the reader.
    printf(_(" at offset 0x%" PRIx64 " contains %" PRIu64 " entries:\n"), section.sh_offset,
           section.sh_entsize == 0 ? 0 : section.sh_size / section.sh_entsize);

    const int rela = section.sh_type == SHT_RELA ? RELA_YES : RELA_NO;
    if (section.sh_link != 0 && section.sh_link < file_header.e_shnum) {
      const section_record& symtab = section_headers[section.sh_link];
      if (symtab.sh_type != SHT_SYMTAB && symtab.sh_type != SHT_DYNSYM) continue;
      uint64_t symbol_count = 0;
      symbol_record* symbols = object_is_32bit ? read_symbols_32(file, &symtab, &symbol_count)
                                               : read_symbols_64(file, &symtab, &symbol_count);
      if (symbols == nullptr) continue;
      char* strtab = nullptr;
      uint64_t strtab_length = 0;
      // The symbols' names are in the string section that the symbol table itself links to, so
      // there are two links to follow, each checked against e_shnum.
      if (symtab.sh_link != 0 && symtab.sh_link < file_header.e_shnum) {
        const section_record& strsec = section_headers[symtab.sh_link];
        strtab = static_cast<char*>(
            read_object_bytes(nullptr, file, strsec.sh_offset, 1, strsec.sh_size, _("string table")));
        // The length follows the pointer: if the strings could not be read it is 0, and
        // print_symbol_part then shows offsets in place of names.
        strtab_length = strtab == nullptr ? 0 : strsec.sh_size;
      }
      // Only symbols from a SHT_DYNSYM table are passed as dynamic, which the version lookup is
      // told about.
      if (!list_relocations(file, section.sh_offset, section.sh_size, symbols, symbol_count, strtab, strtab_length,
                            rela, symtab.sh_type == SHT_DYNSYM))
        ok = false;
      free(strtab);
      free(symbols);
    } else {
      // A section linked to no symbol table can still be listed. Rows with symbol index 0 are
      // complete, while any other index is reported as bad.
      if (!list_relocations(file, section.sh_offset, section.sh_size, nullptr, 0, nullptr, 0, rela, false)) ok = false;
    }
    found = true;
  }
  if (!found) printf(_("\nThere are no relocations in this file.\n"));
  return ok;
}

}  // namespace hexlens
