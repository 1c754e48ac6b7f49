#include "linker/targets/arm/reloc-types-arm.h"

#include <cstdio>

#include "linker/targets/arm/reloc-numbers-arm.h"

namespace quarry::arm {

using namespace elf;

namespace {

const char* const names[] = {
    "R_ARM_NONE", "R_ARM_PC24", "R_ARM_ABS32", "R_ARM_REL32", "R_ARM_LDR_PC_G0",
    "R_ARM_ABS16", "R_ARM_ABS12", "R_ARM_THM_ABS5", "R_ARM_ABS8", "R_ARM_SBREL32",
    "R_ARM_THM_CALL", "R_ARM_THM_PC8", "R_ARM_BREL_ADJ", "R_ARM_TLS_DESC", "R_ARM_THM_SWI8",
    "R_ARM_XPC25", "R_ARM_THM_XPC22", "R_ARM_TLS_DTPMOD32", "R_ARM_TLS_DTPOFF32",
    "R_ARM_TLS_TPOFF32", "R_ARM_COPY", "R_ARM_GLOB_DAT", "R_ARM_JUMP_SLOT", "R_ARM_RELATIVE",
    "R_ARM_GOTOFF32", "R_ARM_BASE_PREL", "R_ARM_GOT_BREL", "R_ARM_PLT32", "R_ARM_CALL",
    "R_ARM_JUMP24", "R_ARM_THM_JUMP24", "R_ARM_BASE_ABS", "R_ARM_ALU_PCREL_7_0",
    "R_ARM_ALU_PCREL_15_8", "R_ARM_ALU_PCREL_23_15", "R_ARM_LDR_SBREL_11_0_NC",
    "R_ARM_ALU_SBREL_19_12_NC", "R_ARM_ALU_SBREL_27_20_CK", "R_ARM_TARGET1", "R_ARM_SBREL31",
    "R_ARM_V4BX", "R_ARM_TARGET2", "R_ARM_PREL31", "R_ARM_MOVW_ABS_NC", "R_ARM_MOVT_ABS",
    "R_ARM_MOVW_PREL_NC", "R_ARM_MOVT_PREL", "R_ARM_THM_MOVW_ABS_NC", "R_ARM_THM_MOVT_ABS",
    "R_ARM_THM_MOVW_PREL_NC", "R_ARM_THM_MOVT_PREL", "R_ARM_THM_JUMP19", "R_ARM_THM_JUMP6",
    "R_ARM_THM_ALU_PREL_11_0", "R_ARM_THM_PC12", "R_ARM_ABS32_NOI", "R_ARM_REL32_NOI",
    "R_ARM_ALU_PC_G0_NC", "R_ARM_ALU_PC_G0", "R_ARM_ALU_PC_G1_NC", "R_ARM_ALU_PC_G1",
    "R_ARM_ALU_PC_G2", "R_ARM_LDR_PC_G1", "R_ARM_LDR_PC_G2", "R_ARM_LDRS_PC_G0",
    "R_ARM_LDRS_PC_G1", "R_ARM_LDRS_PC_G2", "R_ARM_LDC_PC_G0", "R_ARM_LDC_PC_G1",
    "R_ARM_LDC_PC_G2", "R_ARM_ALU_SB_G0_NC", "R_ARM_ALU_SB_G0", "R_ARM_ALU_SB_G1_NC",
    "R_ARM_ALU_SB_G1", "R_ARM_ALU_SB_G2", "R_ARM_LDR_SB_G0", "R_ARM_LDR_SB_G1",
    "R_ARM_LDR_SB_G2", "R_ARM_LDRS_SB_G0", "R_ARM_LDRS_SB_G1", "R_ARM_LDRS_SB_G2",
    "R_ARM_LDC_SB_G0", "R_ARM_LDC_SB_G1", "R_ARM_LDC_SB_G2", "R_ARM_MOVW_BREL_NC",
    "R_ARM_MOVT_BREL", "R_ARM_MOVW_BREL", "R_ARM_THM_MOVW_BREL_NC", "R_ARM_THM_MOVT_BREL",
    "R_ARM_THM_MOVW_BREL", "R_ARM_TLS_GOTDESC", "R_ARM_TLS_CALL", "R_ARM_TLS_DESCSEQ",
    "R_ARM_THM_TLS_CALL", "R_ARM_PLT32_ABS", "R_ARM_GOT_ABS", "R_ARM_GOT_PREL",
    "R_ARM_GOT_BREL12", "R_ARM_GOTOFF12", "R_ARM_GOTRELAX", "R_ARM_GNU_VTENTRY",
    "R_ARM_GNU_VTINHERIT", "R_ARM_THM_JUMP11", "R_ARM_THM_JUMP8", "R_ARM_TLS_GD32",
    "R_ARM_TLS_LDM32", "R_ARM_TLS_LDO32", "R_ARM_TLS_IE32", "R_ARM_TLS_LE32",
    "R_ARM_TLS_LDO12", "R_ARM_TLS_LE12", "R_ARM_TLS_IE12GP",
};
static_assert(sizeof names / sizeof names[0] == R_ARM_TLS_IE12GP + 1);

}  // namespace

std::string reloc_name(unsigned int type) {
  if (type < sizeof names / sizeof names[0]) return names[type];
  if (type == R_ARM_ME_TOO) return "R_ARM_ME_TOO";
  if (type == R_ARM_THM_TLS_DESCSEQ16) return "R_ARM_THM_TLS_DESCSEQ16";
  if (type == R_ARM_THM_TLS_DESCSEQ32) return "R_ARM_THM_TLS_DESCSEQ32";
  if (type == R_ARM_THM_GOT_BREL12) return "R_ARM_THM_GOT_BREL12";
  if (type == R_ARM_IRELATIVE) return "R_ARM_IRELATIVE";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "reloc %u", type);
  return buffer;
}

Reloc_class reloc_class(unsigned int type) {
  switch (type) {
    case R_ARM_NONE:
    case R_ARM_V4BX:
    case R_ARM_GNU_VTENTRY:
    case R_ARM_GNU_VTINHERIT:
      return Reloc_class::none;
    case R_ARM_ABS32:
    case R_ARM_ABS32_NOI:
    case R_ARM_ABS16:
    case R_ARM_ABS12:
    case R_ARM_THM_ABS5:
    case R_ARM_ABS8:
    case R_ARM_BASE_ABS:
    case R_ARM_MOVW_ABS_NC:
    case R_ARM_MOVT_ABS:
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVT_ABS:
      return Reloc_class::absolute;
    case R_ARM_REL32:
    case R_ARM_LDR_PC_G0:
    case R_ARM_SBREL32:
    case R_ARM_THM_PC8:
    case R_ARM_BASE_PREL:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVT_PREL:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL:
    case R_ARM_THM_ALU_PREL_11_0:
    case R_ARM_THM_PC12:
    case R_ARM_REL32_NOI:
      return Reloc_class::relative;
    case R_ARM_THM_CALL:
    case R_ARM_PLT32:
    case R_ARM_CALL:
    case R_ARM_JUMP24:
    case R_ARM_THM_JUMP24:
    case R_ARM_SBREL31:
    case R_ARM_PREL31:
    case R_ARM_THM_JUMP19:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return Reloc_class::branch;
    case R_ARM_GOT_BREL:
    case R_ARM_GOT_ABS:
    case R_ARM_GOT_PREL:
      return Reloc_class::got;
    case R_ARM_GOTOFF32:
    case R_ARM_GOTOFF12:
      return Reloc_class::got_base;
    case R_ARM_TLS_GD32:
    case R_ARM_TLS_LDM32:
    case R_ARM_TLS_LDO32:
    case R_ARM_TLS_IE32:
    case R_ARM_TLS_LE32:
      return Reloc_class::tls;
    case R_ARM_COPY:
    case R_ARM_GLOB_DAT:
    case R_ARM_JUMP_SLOT:
    case R_ARM_RELATIVE:
    case R_ARM_TARGET1:
    case R_ARM_TARGET2:
      return Reloc_class::dynamic_only;
    default:
      // The group relocations and the BREL MOVW/MOVT forms are relative.
      if (type >= R_ARM_ALU_PC_G0_NC && type <= R_ARM_THM_MOVW_BREL) return Reloc_class::relative;
      return Reloc_class::unsupported;
  }
}

uint8_t reference_kinds(unsigned int type) {
  switch (reloc_class(type)) {
    case Reloc_class::absolute:
      return ref_absolute;
    case Reloc_class::relative:
      return ref_relative;
    case Reloc_class::branch:
      // An unwind entry's personality routine is reached like a call.
      return type == R_ARM_SBREL31 ? ref_relative : ref_call | ref_relative;
    case Reloc_class::got:
    case Reloc_class::got_base:
      return ref_absolute;
    case Reloc_class::tls:
      return ref_tls;
    default:
      return 0;
  }
}

bool is_thumb_type(unsigned int type) {
  switch (type) {
    case R_ARM_THM_ABS5:
    case R_ARM_THM_CALL:
    case R_ARM_THM_PC8:
    case R_ARM_THM_JUMP24:
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVT_ABS:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL:
    case R_ARM_THM_JUMP19:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_ALU_PREL_11_0:
    case R_ARM_THM_PC12:
    case R_ARM_THM_MOVW_BREL_NC:
    case R_ARM_THM_MOVT_BREL:
    case R_ARM_THM_MOVW_BREL:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return true;
    default:
      return false;
  }
}

unsigned int field_size(unsigned int type) {
  switch (type) {
    case R_ARM_NONE:
    case R_ARM_GNU_VTENTRY:
    case R_ARM_GNU_VTINHERIT:
      return 0;
    case R_ARM_ABS8:
      return 1;
    case R_ARM_ABS16:
    case R_ARM_THM_ABS5:
    case R_ARM_THM_PC8:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return 2;
    default:
      return reloc_class(type) == Reloc_class::unsupported ||
                     reloc_class(type) == Reloc_class::dynamic_only
                 ? 0
                 : 4;
  }
}

}  // namespace quarry::arm
