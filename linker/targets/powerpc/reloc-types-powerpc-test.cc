// The PowerPC relocation classes, instruction tests and field writers, and
// the words of the save/restore routines.
#include <gtest/gtest.h>

#include <cstring>

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-types-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/save-restore-powerpc.h"

namespace quarry::powerpc {
namespace {

TEST(PowerpcRelocTypes, ReferenceFlags) {
  // Every ELFv1 reference also names a descriptor, NONE included.
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC64_NONE, true), 16);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC64_NONE, false), 0);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC64_ADDR64, false), 1);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC_ADDR24, false), 9);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC_PLTREL24, false), 10);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC64_TOC16_LO_DS, true), 2 | 16);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC64_GOT_TPREL16_DS, false), 4);
  EXPECT_EQ(reloc_reference_flags(elf::R_PPC64_TOC, false), 0);
}

TEST(PowerpcRelocTypes, Branches) {
  EXPECT_TRUE(reloc_is_branch(elf::R_PPC_LOCAL24PC));
  EXPECT_FALSE(reloc_is_branch(elf::R_PPC_REL32));
  EXPECT_EQ(branch_reach(elf::R_PPC_REL24), 0x2000000u);
  EXPECT_EQ(branch_reach(elf::R_PPC_REL14), 0u);
  EXPECT_EQ(branch_reach(elf::R_PPC_ADDR24), 0u);
}

TEST(PowerpcRelocTypes, LowTocInstructions) {
  EXPECT_TRUE(lo_toc_insn_acceptable(0xe8620010, elf::R_PPC64_TOC16_LO_DS));   // ld r3,16(r2)
  EXPECT_FALSE(lo_toc_insn_acceptable(0xe8620011, elf::R_PPC64_TOC16_LO_DS));  // ldu
  EXPECT_TRUE(lo_toc_insn_acceptable(0xe4620000, elf::R_PPC64_TOC16_LO_DS));   // opcode 57
  EXPECT_FALSE(lo_toc_insn_acceptable(0xe4620000, elf::R_PPC64_TOC16_LO));
  EXPECT_TRUE(lo_toc_insn_acceptable(0x38620000, elf::R_PPC64_TOC16_LO));   // addi
  EXPECT_FALSE(lo_toc_insn_acceptable(0x84620000, elf::R_PPC64_TOC16_LO));  // lwzu
}

TEST(PowerpcRelocTypes, TlsDisplacementForms) {
  const struct {
    uint32_t insn;
    unsigned int reg;
    uint32_t dform;
  } cases[] = {
      {0x7c634a14, 9, 0x38630000},   // add r3,r3,r9 -> addi r3,r3
      {0x7c634a14, 13, 0},           // r13 is no address register of it
      {0x7d29682e, 13, 0x81290000},  // lwzx r9,r9,r13 -> lwz r9,0(r9)
      {0x7d2d482e, 13, 0x81290000},  // lwzx r9,r13,r9: RB moves into RA
      {0x7d29682a, 13, 0xe9290000},  // ldx -> ld
      {0x7d29692a, 13, 0xf9290000},  // stdx -> std
      {0x7d296aaa, 13, 0xe9290002},  // lwax -> lwa
      {0x7d29686e, 13, 0x85290000},  // lwzux -> lwzu
      {0x7d296838, 13, 0},           // and: no displacement form
  };
  for (const auto& c : cases) EXPECT_EQ(tls_insn_to_dform(c.insn, c.reg), c.dform) << std::hex << c.insn;
}

TEST(PowerpcRelocTypes, IfuncAndDynamicTypes) {
  bool unsupported;
  EXPECT_FALSE(ifunc_reloc_needs_plt(64, false, true, elf::R_PPC64_ADDR64, &unsupported));
  EXPECT_FALSE(unsupported);
  EXPECT_FALSE(ifunc_reloc_needs_plt(64, false, true, elf::R_PPC_REL32, &unsupported));
  EXPECT_TRUE(unsupported);
  EXPECT_TRUE(ifunc_reloc_needs_plt(64, true, false, elf::R_PPC_REL32, &unsupported));
  EXPECT_TRUE(ifunc_reloc_needs_plt(32, false, false, elf::R_PPC_ADDR16_HA, &unsupported));
  EXPECT_TRUE(dynamic_reloc_accepted(64, elf::R_PPC64_ADDR16_HIGHESTA));
  EXPECT_TRUE(dynamic_reloc_accepted(32, elf::R_PPC_DTPREL16_HA));
  EXPECT_FALSE(dynamic_reloc_accepted(32, elf::R_PPC64_ADDR64));
  EXPECT_FALSE(dynamic_reloc_accepted(64, elf::R_PPC64_TOC16));
}

TEST(PowerpcRelocTypes, TlsModels) {
  EXPECT_EQ(gd_model(true, true), Tls_model::unchanged);
  EXPECT_EQ(gd_model(false, false), Tls_model::to_initial_exec);
  EXPECT_EQ(gd_model(false, true), Tls_model::to_local_exec);
  EXPECT_EQ(ld_model(false), Tls_model::to_local_exec);
  EXPECT_EQ(ie_model(false, false), Tls_model::unchanged);
  EXPECT_EQ(ie_model(false, true), Tls_model::to_local_exec);
}

// Writes VALUE for R_TYPE over INSN at offset 0 (a big-endian halfword at 2)
// and returns the status and the word.
template <bool big_endian>
Apply_status apply(int size, unsigned int r_type, bool executable, uint32_t insn, uint64_t value, uint32_t* out) {
  unsigned char view[8];
  write32<big_endian>(view, insn);
  write32<big_endian>(view + 4, 0);
  Apply_status status =
      apply_field<big_endian>(field_rule(size, r_type, executable), size, view, sizeof view, big_endian ? 2 : 0, value);
  *out = read32<big_endian>(view);
  return status;
}

TEST(PowerpcRelocValues, SixteenBitFieldsAndChecks) {
  uint32_t word;
  // ADDR16 in data: the bitfield test takes both 0xffff and -0x8000.
  EXPECT_EQ(apply<false>(64, elf::R_PPC_ADDR16, false, 0, 0xffff, &word), Apply_status::done);
  EXPECT_EQ(apply<false>(64, elf::R_PPC_ADDR16, false, 0, uint64_t(-0x8000), &word), Apply_status::done);
  EXPECT_EQ(word & 0xffff, 0x8000u);
  EXPECT_EQ(apply<false>(64, elf::R_PPC_ADDR16, false, 0, 0x10000, &word), Apply_status::overflow);
  // In code the instruction decides: ori unsigned, addi signed, cmpli bitfield.
  EXPECT_EQ(apply<true>(64, elf::R_PPC_ADDR16, true, 0x60630000, 0xffff, &word), Apply_status::done);
  EXPECT_EQ(apply<true>(64, elf::R_PPC_ADDR16, true, 0x38630000, 0xffff, &word), Apply_status::overflow);
  EXPECT_EQ(apply<true>(32, elf::R_PPC_ADDR16, true, 0x28030000, 0xffff, &word), Apply_status::done);
  // The high parts never overflow; HA carries the low half's sign.
  EXPECT_EQ(apply<true>(64, elf::R_PPC_ADDR16_HA, true, 0x3c600000, 0x12348000, &word), Apply_status::done);
  EXPECT_EQ(word, 0x3c601235u);
  EXPECT_EQ(apply<false>(64, elf::R_PPC64_ADDR16_HIGHESTA, true, 0x3c600000, 0x1234ffffffff8000ull, &word),
            Apply_status::done);
  EXPECT_EQ(word, 0x3c601235u);
  // A DS field keeps the instruction's low two bits and wants a multiple of 4.
  EXPECT_EQ(apply<false>(64, elf::R_PPC64_TOC16_LO_DS, true, 0xe8620001, 0x1238, &word), Apply_status::done);
  EXPECT_EQ(word, 0xe8621239u);
  EXPECT_EQ(apply<false>(64, elf::R_PPC64_TOC16_LO_DS, true, 0xe8620000, 0x1236, &word), Apply_status::overflow);
  // 32-bit plain types take the DS form from the instruction.
  EXPECT_EQ(apply<true>(32, elf::R_PPC_ADDR16_LO, true, 0xe8620002, 0x1234, &word), Apply_status::done);
  EXPECT_EQ(word, 0xe8621236u);
}

TEST(PowerpcRelocValues, BranchesAndWholeFields) {
  uint32_t word;
  EXPECT_EQ(apply<false>(64, elf::R_PPC_REL24, true, 0x48000001, 0x1fffffc, &word), Apply_status::done);
  EXPECT_EQ(word, 0x49fffffdu);
  EXPECT_EQ(apply<false>(64, elf::R_PPC_REL24, true, 0x48000001, 0x2000000, &word), Apply_status::overflow);
  EXPECT_EQ(apply<false>(64, elf::R_PPC_REL24, true, 0x48000001, 6, &word), Apply_status::overflow);
  EXPECT_EQ(apply<true>(32, elf::R_PPC_REL14, true, 0x41820000, 0x8000, &word), Apply_status::overflow);
  EXPECT_EQ(apply<true>(32, elf::R_PPC_REL14, true, 0x41820000, uint64_t(-0x8000), &word), Apply_status::done);
  // ADDR32 takes the bitfield test on 64-bit links only.
  EXPECT_EQ(apply<false>(64, elf::R_PPC_ADDR32, false, 0, 0x100000000ull, &word), Apply_status::overflow);
  EXPECT_EQ(apply<false>(32, elf::R_PPC_ADDR32, false, 0, 0xffffffffull, &word), Apply_status::done);
}

TEST(PowerpcRelocValues, FieldsMustLieInTheView) {
  unsigned char view[4] = {};
  // A big-endian halfword at offset 0 would have its word before the view.
  EXPECT_EQ(apply_field<true>(field_rule(64, elf::R_PPC_ADDR16_LO, true), 64, view, 4, 0, 1), Apply_status::bad_offset);
  EXPECT_EQ(apply_field<false>(field_rule(64, elf::R_PPC_ADDR16_LO, true), 64, view, 4, 2, 1),
            Apply_status::bad_offset);
  EXPECT_EQ(apply_field<false>(field_rule(64, elf::R_PPC64_ADDR64, false), 64, view, 4, 0, 1),
            Apply_status::bad_offset);
  const unsigned char zero[4] = {};
  EXPECT_EQ(std::memcmp(view, zero, 4), 0);
  EXPECT_EQ(apply_field<true>(field_rule(64, elf::R_PPC_UADDR16, false), 64, view, 4, 2, 0x1234), Apply_status::done);
  EXPECT_EQ(view[2], 0x12);
  EXPECT_EQ(view[3], 0x34);
}

TEST(PowerpcRelocValues, BranchHints) {
  // BO 0b001zy (branch if the condition holds): y is 0x00200000 and the
  // "a" bit 0x00400000 says the hint is given.
  EXPECT_EQ(apply_branch_hint(0x41820000, elf::R_PPC_REL14_BRTAKEN), 0x41e20000u);
  EXPECT_EQ(apply_branch_hint(0x41a20000, elf::R_PPC_REL14_BRNTAKEN), 0x41c20000u);
  // BO 0b1z00y (decrement and test): the "a" bit is 0x01000000.
  EXPECT_EQ(apply_branch_hint(0x42000000, elf::R_PPC_ADDR14_BRTAKEN), 0x43200000u);
  // Branch always: no hint bits; the word stays.
  EXPECT_EQ(apply_branch_hint(0x42800000, elf::R_PPC_REL14_BRTAKEN), 0x42800000u);
  EXPECT_EQ(apply_branch_hint(0x41820000, elf::R_PPC_REL14), 0x41820000u);
}

TEST(PowerpcSaveRestore, FamiliesAndTheirWords) {
  size_t total = 0;
  for (const Save_restore_family& family : save_restore_families()) {
    for (unsigned int n = family.lo; n < family.hi; ++n) total += 4 * family.entry(n).size();
    total += 4 * family.tail().size();
  }
  EXPECT_EQ(total, 872u);
  const Save_restore_family& restgpr0 = save_restore_families()[1];
  EXPECT_STREQ(restgpr0.prefix, "_restgpr0_");
  EXPECT_EQ(restgpr0.entry(14)[0], 0xe9c1ff70u);  // ld r14,-144(r1)
  const std::vector<uint32_t> tail = restgpr0.tail();
  const std::vector<uint32_t> expected = {0xe8010010, 0xeba1ffe8, 0x7c0803a6, 0xebc1fff0, 0xebe1fff8, 0x4e800020};
  EXPECT_EQ(tail, expected);
}

}  // namespace
}  // namespace quarry::powerpc
