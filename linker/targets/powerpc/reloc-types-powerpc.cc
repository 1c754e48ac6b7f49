// The PowerPC relocation classes and instruction tests. Everything here is a
// pure function of its arguments, shared by the scan, the relocation and the
// tests.
#include "linker/targets/powerpc/reloc-types-powerpc.h"

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"

namespace quarry::powerpc {

// Sorts relocation numbers and instruction words by switch, bit mask or number range, keeping no
// state between calls. A number or instruction that no case names gets a neutral answer, such as
// no kind bits, false or 0. The tests stand alone except for the TLS ones: the GOT question for
// local symbols is answered by asking the access-model functions, so a change to a model also
// changes which GOT entries are kept.
int reloc_reference_flags(unsigned int r_type, bool descriptors) {
  int flags = 0;
  switch (r_type) {
    case elf::R_PPC_ADDR32:
    case elf::R_PPC_ADDR16:
    case elf::R_PPC_ADDR16_LO:
    case elf::R_PPC_ADDR16_HI:
    case elf::R_PPC_ADDR16_HA:
    case elf::R_PPC_UADDR32:
    case elf::R_PPC_UADDR16:
    case elf::R_PPC64_ADDR64:
    case elf::R_PPC64_UADDR64:
      flags = reference_absolute;
      break;
    case elf::R_PPC_ADDR24:
    case elf::R_PPC_ADDR14:
    case elf::R_PPC_ADDR14_BRTAKEN:
    case elf::R_PPC_ADDR14_BRNTAKEN:
      flags = reference_call | reference_absolute;
      break;
    case elf::R_PPC_REL24:
    case elf::R_PPC_REL14:
    case elf::R_PPC_REL14_BRTAKEN:
    case elf::R_PPC_REL14_BRNTAKEN:
    case elf::R_PPC_PLTREL24:
      flags = reference_call | reference_relative;
      break;
    case elf::R_PPC_GOT16:
    case elf::R_PPC_GOT16_LO:
    case elf::R_PPC_GOT16_HI:
    case elf::R_PPC_GOT16_HA:
    // R_PPC_LOCAL24PC carries no call kind here although reloc_is_branch counts it, so the two
    // lists cannot stand in for each other.
    case elf::R_PPC_LOCAL24PC:
    case elf::R_PPC_REL32:
    case elf::R_PPC64_REL64:
    case elf::R_PPC64_TOC16:
    case elf::R_PPC64_TOC16_LO:
    case elf::R_PPC64_TOC16_HI:
    case elf::R_PPC64_TOC16_HA:
    case elf::R_PPC64_GOT16_DS:
    case elf::R_PPC64_GOT16_LO_DS:
    case elf::R_PPC64_TOC16_DS:
    case elf::R_PPC64_TOC16_LO_DS:
    case elf::R_PPC_REL16:
    case elf::R_PPC_REL16_LO:
    case elf::R_PPC_REL16_HI:
    case elf::R_PPC_REL16_HA:
      flags = reference_relative;
      break;
    case elf::R_PPC_TLS:
    case elf::R_PPC_GOT_TPREL16:
      flags = reference_tls;
      break;
    default:
      break;
  }
  // The descriptor bit goes in even when no case matched, so an unlisted type gives 16, not 0.
  // R_PPC_REL24 gives 10 without descriptors and 26 with them.
  return descriptors ? flags | reference_descriptor : flags;
}

bool reloc_is_branch(unsigned int r_type) {
  switch (r_type) {
    case elf::R_PPC_ADDR24:
    case elf::R_PPC_ADDR14:
    case elf::R_PPC_ADDR14_BRTAKEN:
    case elf::R_PPC_ADDR14_BRNTAKEN:
    case elf::R_PPC_REL24:
    case elf::R_PPC_REL14:
    case elf::R_PPC_REL14_BRTAKEN:
    case elf::R_PPC_REL14_BRNTAKEN:
    case elf::R_PPC_PLTREL24:
    case elf::R_PPC_LOCAL24PC:
      return true;
    default:
      return false;
  }
}

uint64_t branch_reach(unsigned int r_type) {
  switch (r_type) {
    case elf::R_PPC_REL24:
    case elf::R_PPC_PLTREL24:
    case elf::R_PPC_LOCAL24PC:
      // The 24-bit field counts words, so it spans a signed 26-bit byte distance: -2^25 to 2^25 -
      // 4, or 32 MiB each way.
      return uint64_t{1} << 25;
    default:
      return 0;
  }
}

bool is_rel14(unsigned int r_type) {
  return r_type == elf::R_PPC_REL14 || r_type == elf::R_PPC_REL14_BRTAKEN || r_type == elf::R_PPC_REL14_BRNTAKEN;
}

bool lo_toc_insn_acceptable(uint32_t insn, unsigned int r_type) {
  // addic, addi, sth, lmw; lwz, lbz, stw, stb; lhz, lha; stmw; the
  // floating loads and stores; lq.
  if ((insn & 0x74000000) == 0x30000000) return true;
  // The mask leaves out two opcode bits, so one compare takes 32, 34, 36 and 38 but refuses the
  // odd opcodes between them, the update forms.
  if ((insn & 0xe4000000) == 0x80000000) return true;
  if ((insn & 0xf4000000) == 0xa0000000) return true;
  if ((insn & 0xfc000000) == 0xbc000000) return true;
  if ((insn & 0xe4000000) == 0xc0000000) return true;
  if ((insn & 0xfc000000) == 0xe0000000) return true;
  // Opcodes 57 and 61 are DS forms, whose low two bits a 16-bit low part
  // would overwrite.
  if ((insn & 0xfc000000) == 0xe4000000 || (insn & 0xfc000000) == 0xf4000000)
    return r_type != elf::R_PPC64_TOC16_LO && r_type != elf::R_PPC_GOT16_LO;
  if ((insn & 0xfc000000) == 0xf0000000) return true;
  // ld, lwa and std, stq; not the update forms, which write their base.
  if ((insn & 0xfc000001) == 0xe8000000) return true;
  // Bit 0 is compared and bit 1 is not: std (low bits 0) and stq (2) pass, stdu (1) fails.
  if ((insn & 0xfc000001) == 0xf8000000) return true;
  return false;
}

bool is_toc_low_type(unsigned int r_type) {
  switch (r_type) {
    case elf::R_PPC64_GOT16_LO:
    case elf::R_PPC64_TOC16_LO:
    case elf::R_PPC64_GOT16_LO_DS:
    case elf::R_PPC64_TOC16_LO_DS:
    case elf::R_PPC64_GOT_TLSGD16_LO:
    case elf::R_PPC64_GOT_TLSLD16_LO:
    case elf::R_PPC64_GOT_TPREL16_LO_DS:
    case elf::R_PPC64_GOT_DTPREL16_LO_DS:
      return true;
    default:
      return false;
  }
}

// Each family here has its low part in is_toc_low_type; a new family needs an entry in both.
bool is_toc_high_type(unsigned int r_type) {
  switch (r_type) {
    case elf::R_PPC64_GOT16_HA:
    case elf::R_PPC64_TOC16_HA:
    case elf::R_PPC64_GOT_TLSGD16_HA:
    case elf::R_PPC64_GOT_TLSLD16_HA:
    case elf::R_PPC64_GOT_TPREL16_HA:
    case elf::R_PPC64_GOT_DTPREL16_HA:
      return true;
    default:
      return false;
  }
}

uint32_t tls_insn_to_dform(uint32_t insn, unsigned int reg) {
  uint32_t fields;
  // With REG in RB, the RT and RA fields stay put. With REG in RA, RB moves up five bits to become
  // the base. The displacement is left zero either way.
  if (((insn >> 11) & 0x1f) == reg)
    fields = insn & 0x03ff0000;
  else if (((insn >> 16) & 0x1f) == reg)
    fields = (insn & 0x03e00000) | ((insn << 5) & 0x001f0000);
  else
    return 0;
  // For example 0x7c636a14, add r3,r3,r13, with REG 13 becomes 0x38630000, addi r3,r3,0.
  if ((insn & 0x7fe) == 0x214) return 0x38000000 | fields;  // add -> addi
  if ((insn & 0x3e) == 0x2e) {
    // The indexed integer and floating loads and stores, update forms
    // included: the primary opcode is 32 plus the upper extended bits.
    uint32_t upper = (insn >> 6) & 0x1f;
    // lbzx has upper bits 2, giving opcode 34, lbz. Values 14 and 15 would give lmw and stmw,
    // which have no indexed counterpart.
    if (upper <= 13 || (upper >= 16 && upper <= 23)) return ((32 | upper) << 26) | fields;
  }
  // Bit 8 marks a store and turns opcode 58 into 62; bit 6 marks an update form and becomes the
  // low bit of the DS form.
  if ((insn & 0x6be) == 0x2a)  // ldx, ldux, stdx, stdux: the DS forms
    return 0xe8000000 | (((insn >> 8) & 1) << 28) | ((insn >> 6) & 1) | fields;
  if ((insn & 0x7fe) == 0x2aa) return 0xe8000002 | fields;  // lwax -> lwa
  return 0;
}

bool dynamic_reloc_accepted(int size, unsigned int r_type) {
  if (r_type >= 1 && r_type <= 10) return true;
  if (r_type >= 19 && r_type <= 22) return true;
  if (r_type >= 24 && r_type <= 26) return true;
  // From here the class matters: 74 to 77 are accepted only for 32-bit, 56 only for 64-bit.
  if (size == 32) return (r_type >= 68 && r_type <= 78) || r_type == elf::R_PPC_IRELATIVE;
  return (r_type >= 37 && r_type <= 44) || r_type == 56 || r_type == 57 || (r_type >= 68 && r_type <= 73) ||
         r_type == 78 || (r_type >= 95 && r_type <= 100) || (r_type >= 110 && r_type <= 113) ||
         r_type == elf::R_PPC64_JMP_IREL || r_type == elf::R_PPC64_IRELATIVE;
}

// UNSUPPORTED must point to a bool, as it is written on every path. Read it before trusting a
// false result, which also means that no PLT entry is needed.
bool ifunc_reloc_needs_plt(int size, bool elfv2, bool position_independent, unsigned int r_type, bool* unsupported) {
  *unsupported = false;
  // This returns before the type is looked at, so no type is unsupported here. Fixed-position
  // 64-bit ELFv1 output goes on to the switch.
  if (!position_independent && (size == 32 || elfv2)) return true;
  switch (r_type) {
    case elf::R_PPC_ADDR24:
    case elf::R_PPC_ADDR14:
    case elf::R_PPC_ADDR14_BRTAKEN:
    case elf::R_PPC_ADDR14_BRNTAKEN:
    case elf::R_PPC_REL24:
    case elf::R_PPC_REL14:
    case elf::R_PPC_REL14_BRTAKEN:
    case elf::R_PPC_REL14_BRNTAKEN:
    case elf::R_PPC_PLTREL24:
      return true;
    case elf::R_PPC_GOT16:
    case elf::R_PPC_GOT16_LO:
    case elf::R_PPC_GOT16_HI:
    case elf::R_PPC_GOT16_HA:
    case elf::R_PPC64_GOT16_DS:
    case elf::R_PPC64_GOT16_LO_DS:
      return false;
    default:
      break;
  }
  // The word-size data types take an IRELATIVE relocation instead.
  if (size == 64 && (r_type == elf::R_PPC64_ADDR64 || r_type == elf::R_PPC64_UADDR64)) return false;
  if (size == 32 && (r_type == elf::R_PPC_ADDR32 || r_type == elf::R_PPC_UADDR32)) return false;
  *unsupported = true;
  return false;
}

// An executable's own TLS block lies at a fixed offset from the thread pointer, so a final symbol
// needs no GOT load.
Tls_model gd_model(bool shared, bool final) {
  if (shared) return Tls_model::unchanged;
  return final ? Tls_model::to_local_exec : Tls_model::to_initial_exec;
}

Tls_model ld_model(bool shared) { return shared ? Tls_model::unchanged : Tls_model::to_local_exec; }

// A symbol that is not final stays as it is, being in initial exec form already.
Tls_model ie_model(bool shared, bool final) {
  return shared || !final ? Tls_model::unchanged : Tls_model::to_local_exec;
}

bool local_tls_reloc_needs_got(unsigned int r_type, bool shared) {
  // No model is asked for these, so the entry is kept even in an executable. The range tests rely
  // on each family being numbered consecutively.
  if (r_type >= elf::R_PPC_GOT_DTPREL16 && r_type <= elf::R_PPC_GOT_DTPREL16_HA) return true;
  if (r_type >= elf::R_PPC_GOT_TLSGD16 && r_type <= elf::R_PPC_GOT_TLSGD16_HA)
    return gd_model(shared, true) == Tls_model::unchanged;
  if (r_type >= elf::R_PPC_GOT_TPREL16 && r_type <= elf::R_PPC_GOT_TPREL16_HA)
    return ie_model(shared, true) == Tls_model::unchanged;
  return false;
}

}  // namespace quarry::powerpc
