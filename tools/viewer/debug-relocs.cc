// Relocation of debug sections in memory. The debug sections of a
// relocatable object hold section offsets and addresses still waiting for the
// link; before they are shown (and for -R and note sections) the relocations
// aimed at them are applied with one simple rule per machine: an absolute
// field gets symbol + addend, a pc-relative one symbol + addend - place. Only
// the field sizes and relocation numbers that compilers emit into DWARF are
// known here; three small machines describe differences of two symbols with a
// pair of relocations and get handling of their own.
#include <cstdlib>
#include <initializer_list>

#include "platform/elf-tool-common/reloc-names.h"
#include "tools/viewer/viewer.h"
#include "utility/elf-numbers.h"

namespace hexlens {

namespace {

struct Field_rule {
  std::initializer_list<unsigned> machines;
  std::initializer_list<unsigned> types;
};

bool contains(std::initializer_list<unsigned> list, unsigned value) {
  for (unsigned v : list)
    if (v == value) return true;
  return false;
}

// The relocation numbers of each machine's plain 32-bit data field.
const Field_rule absolute_32_rules[] = {
    {{EM_SPARC, EM_SPARC32PLUS, EM_SPARCV9}, {3, 23}},
    {{EM_386,
      EM_IAMCU,
      EM_860,
      EM_PPC,
      EM_ARC,
      EM_H8_300,
      EM_H8_300H,
      EM_H8S,
      EM_VAX,
      EM_AVR,
      EM_MN10300,
      EM_MN10200,
      EM_PJ,
      EM_XTENSA,
      EM_PJ_OLD,
      EM_MSP430,
      EM_RL78,
      EM_RISCV,
      EM_AVR_OLD,
      EM_MSP430_OLD,
      EM_WEBASSEMBLY,
      EM_XTENSA_OLD,
      EM_CYGNUS_MN10300,
      EM_CYGNUS_MN10200},
     {1}},
    {{EM_68K, EM_S370, EM_PPC64, EM_MCORE, EM_SH, EM_OR1K, EM_TI_C6000, EM_RX, EM_TILEPRO, EM_MICROBLAZE, EM_FT32,
      EM_MOXIE, EM_CYGNUS_FRV, EM_ALPHA, EM_XSTORMY16, EM_OR1K_OLD},
     {1}},
    {{EM_MIPS, EM_960, EM_ARM, EM_IP2K, EM_METAG, EM_TILEGX, EM_MT, EM_IP2K_OLD, EM_MOXIE_OLD}, {2}},
    {{EM_PARISC}, {1, 41}},
    {{EM_S390, EM_MMIX, EM_ARC_COMPACT, EM_XGATE, EM_ARC_COMPACT2, EM_S390_OLD, EM_CYGNUS_MEP}, {4}},
    {{EM_SPU, EM_68HC12, EM_68HC11, EM_D10V, EM_V850, EM_CYGNUS_D10V, EM_CYGNUS_V850}, {6}},
    {{EM_V800}, {51}},
    {{EM_IA_64}, {37, 101}},
    {{EM_X86_64, EM_L1OM, EM_K1OM}, {10}},
    {{EM_CRIS, EM_FR30, EM_C166, EM_M32C, EM_LATTICEMICO32, EM_CR16, EM_VISIUM, EM_ADAPTEVA_EPIPHANY, EM_CYGNUS_FR30,
      EM_XC16X, EM_DLX, EM_IQ2000},
     {3}},
    {{EM_D30V, EM_ALTERA_NIOS2, EM_CYGNUS_D30V}, {12}},
    {{EM_M32R}, {34}},
    {{EM_BLACKFIN}, {18}},
    {{EM_CRX}, {15}},
    {{EM_SCORE}, {8}},
    {{EM_TI_PRU}, {11}},
    {{EM_NDS32}, {20}},
    {{EM_AARCH64}, {1, 258}},
};

// SPARC has an aligned 64-bit field (R_SPARC_64) beside the unaligned one,
// and clang writes the aligned form into .debug_addr.
const Field_rule absolute_64_rules[] = {
    {{EM_SPARC, EM_SPARC32PLUS, EM_SPARCV9}, {32, 54}},
    {{EM_MIPS}, {18}},
    {{EM_PARISC}, {80}},
    {{EM_PPC64}, {38}},
    {{EM_S390, EM_S390_OLD}, {22}},
    {{EM_IA_64}, {39}},
    {{EM_X86_64, EM_L1OM, EM_K1OM, EM_TILEGX}, {1}},
    {{EM_AARCH64}, {257}},
    {{EM_RISCV, EM_ALPHA}, {2}},
};

const Field_rule absolute_24_rules[] = {
    {{EM_MN10200, EM_CYGNUS_MN10200}, {4}},
    {{EM_FT32}, {5}},
};

// MSP430 objects of the newer ABI number their 16-bit field differently.
const Field_rule absolute_16_rules[] = {
    {{EM_H8_300, EM_H8_300H, EM_H8S}, {17}},
    {{EM_AVR, EM_AVR_OLD}, {4}},
    {{EM_D10V, EM_XGATE, EM_CYGNUS_D10V}, {3}},
    {{EM_IP2K, EM_M32C, EM_IP2K_OLD, EM_IQ2000}, {1}},
    {{EM_ARC, EM_MN10300, EM_MN10200, EM_OR1K, EM_ARC_COMPACT, EM_C166, EM_TI_C6000, EM_ARC_COMPACT2, EM_VISIUM,
      EM_XC16X, EM_CYGNUS_MN10300, EM_CYGNUS_MN10200},
     {2}},
    {{EM_ALTERA_NIOS2}, {13}},
    {{EM_TI_PRU}, {8}},
    {{EM_NDS32}, {19}},
    {{EM_MSP430_OLD, EM_ADAPTEVA_EPIPHANY}, {5}},
    {{EM_OR1K_OLD}, {9}},
};

// Relocations that change nothing and are passed over without a word.
const Field_rule no_op_rules[] = {
    {{EM_SPARC,        EM_386,         EM_68K,      EM_MIPS,
      EM_PARISC,       EM_SPARC32PLUS, EM_PPC,      EM_PPC64,
      EM_S390,         EM_ARM,         EM_SH,       EM_SPARCV9,
      EM_ARC,          EM_IA_64,       EM_X86_64,   EM_CRIS,
      EM_M32R,         EM_MN10300,     EM_OR1K,     EM_ARC_COMPACT,
      EM_ALTERA_NIOS2, EM_C166,        EM_TI_C6000, EM_L1OM,
      EM_K1OM,         EM_TILEPRO,     EM_TILEGX,   EM_ARC_COMPACT2,
      EM_FT32,         EM_MOXIE,       EM_RISCV,    EM_ADAPTEVA_EPIPHANY,
      EM_WEBASSEMBLY,  EM_XC16X,       EM_ALPHA,    EM_S390_OLD,
      EM_OR1K_OLD},
     {0}},
    {{EM_AVR, EM_AVR_OLD}, {0, 30, 31, 32}},
    {{EM_XTENSA, EM_XTENSA_OLD}, {0, 17, 18, 19}},
    {{EM_TI_PRU}, {0, 65, 66, 67}},
    {{EM_NDS32}, {0, 204, 205, 206, 207}},
    {{EM_METAG}, {3}},
    {{EM_AARCH64}, {0, 256}},
};

bool rule_matches(const Field_rule* rules, size_t count, unsigned machine, unsigned type) {
  for (size_t i = 0; i < count; ++i)
    if (contains(rules[i].machines, machine) && contains(rules[i].types, type)) return true;
  return false;
}

template <size_t N>
bool matches(const Field_rule (&rules)[N], unsigned machine, unsigned type) {
  return rule_matches(rules, N, machine, type);
}

bool machine_has_32bit_rules(unsigned machine) {
  for (const Field_rule& rule : absolute_32_rules)
    if (contains(rule.machines, machine)) return true;
  return false;
}

bool msp430_uses_extended_relocs() {
  return file_header.e_machine == EM_MSP430 &&
         ((file_header.e_flags & 0xff) == 45 || file_header.e_ident[EI_OSABI] == ELFOSABI_NONE);
}

// Width of the field that relocation TYPE fills, or 0 when no rule knows it.
unsigned field_size(unsigned machine, unsigned type) {
  if (matches(absolute_32_rules, machine, type) || reloc_is_pcrel32(type)) return 4;
  if (matches(absolute_64_rules, machine, type) || reloc_is_pcrel64(type)) return 8;
  if (matches(absolute_24_rules, machine, type)) return 3;
  if (machine == EM_MSP430) return type == (msp430_uses_extended_relocs() ? 2u : 5u) ? 2 : 0;
  if (matches(absolute_16_rules, machine, type)) return 2;
  return 0;
}

// Reported once each until they change: a long run of one unknown type is
// one warning, not thousands.
unsigned last_unsupported_type = ~0u;
unsigned last_machine_without_rules = ~0u;

// The first symbol of a pending symbol-difference pair (MN10300, MSP430),
// and RL78's two operands and pending difference. Cleared after every call.
const symbol_record* pending_difference_symbol;
uint64_t rl78_first, rl78_second, rl78_difference;

bool fits(uint64_t offset, unsigned width, uint64_t size) { return offset <= size && width <= size - offset; }

// The machines whose DWARF uses symbol-difference pairs. True when the
// relocation was handled here; *OK turns false after a report.
bool apply_symbol_difference(const relocation_record& r, unsigned type, uint64_t sym, const symbol_record* symbols,
                             uint64_t symbol_count, unsigned char* bytes, uint64_t size, bool* ok) {
  const unsigned machine = file_header.e_machine;
  if (machine == EM_MN10300 || machine == EM_CYGNUS_MN10300) {
    if (type == 33) {
      if (sym >= symbol_count) {
        error(_("MN10300_SYM_DIFF reloc contains invalid symbol index %lu\n"), sym);
        *ok = false;
      } else {
        pending_difference_symbol = symbols + sym;
      }
      return true;
    }
    if (type == 34) return true;
    if (!pending_difference_symbol) return false;
    if (type == 1 || type == 2) {
      unsigned width = type == 1 ? 4 : 2;
      if (sym >= symbol_count) {
        error(_("MN10300 reloc contains invalid symbol index %lu\n"), sym);
        *ok = false;
      } else if (!fits(r.r_offset, width, size)) {
        error(_("MN10300 sym diff reloc contains invalid offset: 0x%lx\n"), r.r_offset);
        *ok = false;
      } else {
        store_value(bytes + r.r_offset, r.r_addend + symbols[sym].st_value - pending_difference_symbol->st_value,
                    width);
      }
      pending_difference_symbol = nullptr;
      return true;
    }
    error(_("Unhandled MN10300 reloc type found after SYM_DIFF reloc\n"));
    *ok = false;
    return false;
  }
  if (machine == EM_MSP430 || machine == EM_MSP430_OLD) {
    const bool extended = msp430_uses_extended_relocs();
    if (type == 21 || (type == 10 && !extended)) {
      if (sym >= symbol_count) {
        error(_("MSP430 SYM_DIFF reloc contains invalid symbol index %lu\n"), sym);
        *ok = false;
      } else {
        pending_difference_symbol = symbols + sym;
      }
      return true;
    }
    if (!pending_difference_symbol) return false;
    if (type == 1 || type == 3 || (!extended && (type == 5 || type == 9)) || (extended && (type == 2 || type == 15))) {
      unsigned width = type == 1 ? 4 : 2;
      if (sym >= symbol_count) {
        error(_("MSP430 reloc contains invalid symbol index %lu\n"), sym);
        *ok = false;
      } else if (!fits(r.r_offset, width, size)) {
        error(_("MSP430 sym diff reloc contains invalid offset: 0x%lx\n"), r.r_offset);
        *ok = false;
      } else {
        store_value(bytes + r.r_offset, r.r_addend + symbols[sym].st_value - pending_difference_symbol->st_value,
                    width);
      }
      pending_difference_symbol = nullptr;
      return true;
    }
    error(_("Unhandled MSP430 reloc type found after SYM_DIFF reloc\n"));
    *ok = false;
    return false;
  }
  if (machine == EM_RL78) {
    switch (type) {
      case 128:  // R_RL78_SYM pushes an operand
        if (sym >= symbol_count) {
          error(_("RL78_SYM reloc contains invalid symbol index %lu\n"), sym);
          *ok = false;
        } else {
          rl78_first = rl78_second;
          rl78_second = symbols[sym].st_value + r.r_addend;
        }
        return true;
      case 131:  // R_RL78_OPsub
        rl78_difference = rl78_first - rl78_second;
        rl78_first = rl78_second = 0;
        return true;
      case 65:
      case 67: {
        unsigned width = type == 65 ? 4 : 2;
        if (!fits(r.r_offset, width, size)) {
          error(_("RL78 sym diff reloc contains invalid offset: 0x%lx\n"), r.r_offset);
          *ok = false;
        } else {
          store_value(bytes + r.r_offset, rl78_difference, width);
        }
        rl78_difference = 0;
        return true;
      }
    }
  }
  return false;
}

// RISC-V objects describe every distance that linker relaxation may change
// (a function's length, a line-table advance) as a pair of relocations at one
// place: an ADD of the end symbol and a SUB of the start symbol, applied in
// turn to the field, or a SET followed by a SUB. True when the relocation
// was one of them; *OK turns false after a report.
bool apply_riscv_pair(const relocation_record& r, unsigned type, uint64_t sym, const symbol_record* symbols,
                      uint64_t symbol_count, unsigned char* bytes, uint64_t size, const section_record* target,
                      bool* ok) {
  unsigned width;
  switch (type) {
    case R_RISCV_ADD8:
    case R_RISCV_SUB8:
    case R_RISCV_SUB6:
    case R_RISCV_SET6:
    case R_RISCV_SET8:
      width = 1;
      break;
    case R_RISCV_ADD16:
    case R_RISCV_SUB16:
    case R_RISCV_SET16:
      width = 2;
      break;
    case R_RISCV_ADD32:
    case R_RISCV_SUB32:
    case R_RISCV_SET32:
      width = 4;
      break;
    case R_RISCV_ADD64:
    case R_RISCV_SUB64:
      width = 8;
      break;
    case R_RISCV_SET_ULEB128:
    case R_RISCV_SUB_ULEB128:
      width = 0;
      break;
    default:
      return false;
  }
  if (sym >= symbol_count) {
    warn(_("skipping invalid relocation symbol index 0x%lx in section %s\n"), static_cast<unsigned long>(sym),
         section_display_name(target));
    *ok = false;
    return true;
  }
  if (width == 0) {
    // The LEB128 number already there keeps its length.
    while (r.r_offset < size && width < size - r.r_offset && width < 10 && (bytes[r.r_offset + width] & 0x80)) ++width;
    ++width;
  }
  if (!fits(r.r_offset, width, size)) {
    warn(_("skipping invalid relocation offset 0x%lx in section %s\n"), static_cast<unsigned long>(r.r_offset),
         section_display_name(target));
    *ok = false;
    return true;
  }
  const uint64_t value = symbols[sym].st_value + static_cast<uint64_t>(r.r_addend);
  unsigned char* field = bytes + r.r_offset;
  if (type == R_RISCV_SET_ULEB128 || type == R_RISCV_SUB_ULEB128) {
    uint64_t number = 0;
    for (unsigned i = 0; i < width && 7 * i < 64; ++i) number |= static_cast<uint64_t>(field[i] & 0x7f) << (7 * i);
    number = type == R_RISCV_SET_ULEB128 ? value : number - value;
    for (unsigned i = 0; i < width; ++i) {
      field[i] = static_cast<unsigned char>((number & 0x7f) | (i + 1 < width ? 0x80 : 0));
      number >>= 7;
    }
    return true;
  }
  const uint64_t old = load_value(field, width);
  uint64_t updated;
  switch (type) {
    case R_RISCV_SUB6:
      updated = (old & 0xc0) | ((old - value) & 0x3f);
      break;
    case R_RISCV_SET6:
      updated = (old & 0xc0) | (value & 0x3f);
      break;
    case R_RISCV_SET8:
    case R_RISCV_SET16:
    case R_RISCV_SET32:
      updated = value;
      break;
    case R_RISCV_SUB8:
    case R_RISCV_SUB16:
    case R_RISCV_SUB32:
    case R_RISCV_SUB64:
      updated = old - value;
      break;
    default:
      updated = old + value;
      break;
  }
  store_value(field, updated, width);
  return true;
}

// A field whose stored bits add to the relocation's value instead of being
// replaced by it.
bool adds_to_contents(bool has_addends, unsigned machine, unsigned type) {
  if (!has_addends || machine == EM_SH) return true;
  if (type == 1 && (machine == EM_XTENSA || machine == EM_PJ || machine == EM_PJ_OLD)) return true;
  return type == 12 && (machine == EM_D30V || machine == EM_CYGNUS_D30V);
}
}  // namespace

bool apply_debug_relocations(FILE* file, const section_record* target, unsigned char* bytes, uint64_t size,
                             relocation_record** list_out, uint64_t* count_out, bool keep_unappliable) {
  if (list_out) *list_out = nullptr;
  if (count_out) *count_out = 0;
  if (file_header.e_type != ET_REL || !section_headers) return true;

  // Only the first relocation section aimed at the target counts.
  const uint32_t target_index = section_index_of(target);
  const section_record* rel_section = nullptr;
  for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
    const section_record& s = section_headers[i];
    if ((s.sh_type == SHT_RELA || s.sh_type == SHT_REL) && s.sh_info == target_index && s.sh_size != 0 &&
        s.sh_link < file_header.e_shnum) {
      rel_section = &s;
      break;
    }
  }
  if (!rel_section) return true;

  const bool has_addends = rel_section->sh_type == SHT_RELA;
  relocation_record* relocs = nullptr;
  uint64_t reloc_count = 0;
  if (!(has_addends ? read_rela_relocs : read_rel_relocs)(file, rel_section->sh_offset, rel_section->sh_size, &relocs,
                                                          &reloc_count))
    return false;

  const section_record* symtab = section_headers + rel_section->sh_link;
  if (symtab->sh_type != SHT_SYMTAB && symtab->sh_type != SHT_DYNSYM) {
    free(relocs);
    return false;
  }
  uint64_t symbol_count = 0;
  symbol_record* symbols =
      object_is_32bit ? read_symbols_32(file, symtab, &symbol_count) : read_symbols_64(file, symtab, &symbol_count);

  const unsigned machine = file_header.e_machine;
  bool ok = true;
  bool thread_local_warned = false;
  for (uint64_t i = 0; i < reloc_count; ++i) {
    const relocation_record& r = relocs[i];
    unsigned type;
    uint64_t sym;
    if (object_is_32bit) {
      type = r.r_info & 0xff;
      sym = r.r_info >> 8;
    } else {
      type = static_cast<unsigned>(reloc_type_of_info(r.r_info));
      sym = r.r_info >> 32;
    }
    if (apply_symbol_difference(r, type, sym, symbols, symbol_count, bytes, size, &ok)) continue;
    if (machine == EM_RISCV && apply_riscv_pair(r, type, sym, symbols, symbol_count, bytes, size, target, &ok))
      continue;
    if (matches(no_op_rules, machine, type)) continue;

    unsigned width = field_size(machine, type);
    if (width == 0) {
      if (!machine_has_32bit_rules(machine) && machine != last_machine_without_rules) {
        error(_("Missing knowledge of 32-bit reloc types used in DWARF sections of machine number %d\n"), machine);
        last_machine_without_rules = machine;
      }
      if (type != last_unsupported_type) {
        warn(_("unable to apply unsupported reloc type %d to section %s\n"), type, section_display_name(target));
        last_unsupported_type = type;
      }
      // The thread-local offsets that -g objects of most targets carry have
      // no rule here; losing the whole section over one such field would
      // hide every unit of it, so the DWARF load keeps it unrelocated.
      if (!keep_unappliable || !machine_has_32bit_rules(machine)) ok = false;
      continue;
    }
    if (!fits(r.r_offset, width, size)) {
      warn(_("skipping invalid relocation offset 0x%lx in section %s\n"), r.r_offset, section_display_name(target));
      ok = false;
      continue;
    }
    if (sym >= symbol_count) {
      warn(_("skipping invalid relocation symbol index 0x%lx in section %s\n"), sym, section_display_name(target));
      ok = false;
      continue;
    }
    const symbol_record& symbol = symbols[sym];
    unsigned symbol_type = symbol.st_info & 0xf;
    if (sym != 0 && symbol_type != STT_NOTYPE && symbol_type != STT_OBJECT && symbol_type != STT_FUNC &&
        symbol_type != STT_SECTION && symbol_type != STT_COMMON) {
      // A thread-local symbol has no address to add: the same reasoning as
      // an unsupported type, and one warning for the section is enough.
      bool unappliable = keep_unappliable && symbol_type == STT_TLS;
      if (!unappliable || !thread_local_warned)
        warn(_("skipping unexpected symbol type %s in %ld'th relocation in section %s\n"),
             get_symbol_type_name(symbol_type), static_cast<long>(i), section_display_name(rel_section));
      if (unappliable)
        thread_local_warned = true;
      else
        ok = false;
      continue;
    }

    unsigned char* field = bytes + r.r_offset;
    uint64_t value = has_addends && machine != EM_SH ? static_cast<uint64_t>(r.r_addend) : 0;
    if (adds_to_contents(has_addends, machine, type)) value += load_value(field, width);
    if (reloc_is_pcrel32(type) || reloc_is_pcrel64(type)) {
      // PA-RISC counts pc-relative values from the instruction after next.
      uint64_t place = r.r_offset + (machine == EM_PARISC ? 8 : 0);
      store_value(field, value + symbol.st_value - place, width);
    } else {
      store_value(field, value + symbol.st_value, width);
    }
  }

  free(symbols);
  if (list_out && count_out) {
    *list_out = relocs;
    *count_out = reloc_count;
  } else {
    free(relocs);
  }
  pending_difference_symbol = nullptr;
  rl78_first = rl78_second = rl78_difference = 0;
  return ok;
}

}  // namespace hexlens
