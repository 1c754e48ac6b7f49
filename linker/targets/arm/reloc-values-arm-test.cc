// The field operations in both byte orders: each case writes an
// instruction, patches it and reads the fields back, so a halfword swapped
// in a Thumb pair or a bit lost at a range edge shows.
#include "linker/targets/arm/reloc-values-arm.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quarry::arm {
namespace {

// The fixture keeps no state. Its type parameter only carries a byte order as a compile-time
// constant, which the tests hand to Arm_reloc_ops, so a test body is written once and runs for
// both orders.
template <class T>
class FieldOps : public testing::Test {};
struct Little {
  static constexpr bool big_endian = false;
};
struct Big {
  static constexpr bool big_endian = true;
};
using Orders = testing::Types<Little, Big>;
TYPED_TEST_SUITE(FieldOps, Orders);

TYPED_TEST(FieldOps, ThumbPairKeepsHalfwordOrder) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[4];
  Ops::write_thumb32(p, 0xf000f800u);  // bl .
  // H1 is the lower address in either order; each halfword in the order.
  EXPECT_EQ(Ops::read16(p), 0xf000);
  EXPECT_EQ(Ops::read16(p + 2), 0xf800);
  // A raw byte is checked because read16 and write16 could agree with each other on a wrong order.
  // Writing the pair as one little-endian word would put 0xf8 into p[1] instead of 0xf0.
  EXPECT_EQ(TypeParam::big_endian ? p[0] : p[1], 0xf0);
}

TYPED_TEST(FieldOps, Jump6CoversEvenOffsetsUpTo126) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[2];
  struct Case {
    int32_t x;
    Field_result result;
  };
  // The field has no sign bit and drops bit 0, so it spans 0 to 126. 128 needs bit 7, which has no
  // place in the instruction, and -2 would be a backward branch.
  for (Case c : {Case{126, Field_result::fits}, Case{128, Field_result::overflows}, Case{-2, Field_result::overflows},
                 Case{0, Field_result::fits}}) {
    // The patch stores the truncated bits even when it reports an overflow, so each case starts
    // from a fresh instruction.
    Ops::write16(p, 0xb100);  // cbz r0
    EXPECT_EQ(Ops::patch_thumb_cbz(p, static_cast<uint32_t>(c.x)), c.result) << c.x;
  }
  Ops::write16(p, 0xb100);
  Ops::patch_thumb_cbz(p, 126);
  // imm5 holds bits 1-5, i bit 6; the register field stays.
  EXPECT_EQ(Ops::read16(p), 0xb100 | (0x1f << 3) | (1 << 9));
  EXPECT_EQ(Ops::thumb_cbz_addend(p), 126);
}

TYPED_TEST(FieldOps, Pc8FourBeforeTheAlignedPlaceOverflows) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[2];
  Ops::write16(p, 0x4800);  // ldr r0, [pc, #0]
  // This load form can only add to its base, so a negative distance is refused however small it
  // is.
  EXPECT_EQ(Ops::patch_thumb_pc8(p, static_cast<uint32_t>(-4)), Field_result::overflows);
  Ops::write16(p, 0x4800);
  EXPECT_EQ(Ops::patch_thumb_pc8(p, 1020), Field_result::fits);
  // The field counts words: 1020 / 4 = 255 = 0xff.
  EXPECT_EQ(Ops::read16(p), 0x48ff);
}

TYPED_TEST(FieldOps, AdrWideSwitchesBetweenAddwAndSubw) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[4];
  Ops::write_thumb32(p, 0xf20f0000u);  // addw r0, pc, #0
  EXPECT_EQ(Ops::patch_thumb_adr_w(p, static_cast<uint32_t>(-0x123)), Field_result::fits);
  // The magnitude 0x123 is split: 0x23 goes into imm8 and 1 into the three bits at 12. The sign
  // lives in the opcode, where 0x00a00000 selects the subtracting form.
  EXPECT_EQ(Ops::read_thumb32(p), 0xf2af1023u);  // subw r0, pc, #0x123
  EXPECT_EQ(Ops::thumb_adr_w_addend(p), -0x123);
  // This patches the SUBW left by the previous step, so the operation has to clear the subtract
  // bits again, not merely set them for negative values.
  EXPECT_EQ(Ops::patch_thumb_adr_w(p, 0xfff), Field_result::fits);
  EXPECT_EQ(Ops::read_thumb32(p), 0xf60f70ffu);  // addw r0, pc, #0xfff
  EXPECT_EQ(Ops::patch_thumb_adr_w(p, 0x1000), Field_result::overflows);
}

TYPED_TEST(FieldOps, MovwMovtCarryBothHalves) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char arm[4], thumb[4];
  Ops::write32(arm, 0xe3000000u);          // movw r0, #0
  Ops::write_thumb32(thumb, 0xf2400000u);  // movw r0, #0
  Ops::patch_arm_movw(arm, 0x12345678u, false);
  Ops::patch_thumb_movw(thumb, 0x12345678u, false);
  // 0x5678 splits into imm4 = 5, placed at bit 16, and imm12 = 0x678.
  EXPECT_EQ(Ops::read32(arm), 0xe3050678u);
  EXPECT_EQ(Ops::read_thumb32(thumb), 0xf2456078u);
  EXPECT_EQ(Ops::arm_movw_addend(arm), 0x5678);
  EXPECT_EQ(Ops::thumb_movw_addend(thumb), 0x5678);
  Ops::patch_arm_movt(arm, 0x12345678u);
  EXPECT_EQ(Ops::read32(arm), 0xe3010234u);
  // 0x8000 is one above the signed 16-bit limit of 32767. With the check off, as above, the upper
  // half is dropped without an overflow.
  EXPECT_EQ(Ops::patch_arm_movw(arm, 0x8000, true), Field_result::overflows);
}

TYPED_TEST(FieldOps, Prel31KeepsTheTopBit) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[4];
  Ops::write32(p, 0x80000000u);
  EXPECT_EQ(Ops::patch_prel31(p, static_cast<uint32_t>(-8)), Field_result::fits);
  EXPECT_EQ(Ops::read32(p), 0xfffffff8u);
  EXPECT_EQ(Ops::prel31_addend(p), -8);
  Ops::write32(p, 0);
  // Bit 30 is the sign of the 31-bit field, so the largest value is 0x3fffffff and this is one
  // more.
  EXPECT_EQ(Ops::patch_prel31(p, 0x40000000u), Field_result::overflows);
  EXPECT_EQ(Ops::read32(p) >> 31, 0u);
}

TYPED_TEST(FieldOps, ThumbBranchRangeEdges) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[4];
  // The first two values are the ends of the signed 25-bit range and encode with J1 and J2 clear;
  // the two near offsets encode with both set. A slip in the NOT(J XOR S) rule would therefore
  // show on either side.
  for (int32_t d : {0xfffffe, -0x1000000, 0x1234, -2}) {
    Ops::write_thumb32(p, 0xf000f800u);
    Ops::write_thumb_branch24(p, static_cast<uint32_t>(d), true);
    EXPECT_EQ(Ops::thumb_branch24_addend(p), d) << d;
    EXPECT_NE(Ops::read16(p + 2) & 0x1000, 0);
  }
  Ops::write_thumb_branch24(p, 8, false);
  EXPECT_EQ(Ops::read16(p + 2) & 0x1000, 0);  // BLX
  Ops::write_thumb32(p, 0xf0008000u);         // b.eq .
  EXPECT_EQ(Ops::patch_thumb_cond_branch(p, 0xffffe), Field_result::fits);
  EXPECT_EQ(Ops::thumb_cond_branch_addend(p), 0xffffe);
  // The signed 21-bit range ends at 0xfffff, so this is the first even offset past it.
  EXPECT_EQ(Ops::patch_thumb_cond_branch(p, 0x100000), Field_result::overflows);
}

TYPED_TEST(FieldOps, ShortThumbBranches) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[2];
  Ops::write16(p, 0xe000);
  EXPECT_EQ(Ops::patch_thumb_branch11(p, static_cast<uint32_t>(-2048)), Field_result::fits);
  EXPECT_EQ(Ops::thumb_branch11_addend(p), -2048);
  EXPECT_EQ(Ops::patch_thumb_branch11(p, 2048), Field_result::overflows);
  Ops::write16(p, 0xd000);
  EXPECT_EQ(Ops::patch_thumb_branch8(p, 254), Field_result::fits);
  EXPECT_EQ(Ops::thumb_branch8_addend(p), 254);
  // Stored in eight bits, 256 / 2 = 0x80 would read back as -256, a branch the wrong way.
  EXPECT_EQ(Ops::patch_thumb_branch8(p, 256), Field_result::overflows);
}

TYPED_TEST(FieldOps, GroupRelocationsSplitTheOffset) {
  using Ops = Arm_reloc_ops<TypeParam::big_endian>;
  unsigned char p[4];
  struct Case {
    int g;
    bool check;
    uint32_t insn;  // the ADD written, or 0 when the place stays
  };
  // 0x12345 = 0x12000 + 0x344 + 0x1.
  for (Case c : {Case{0, false, 0xe28f0b48u}, Case{1, false, 0xe28f0fd1u}, Case{2, false, 0xe28f0001u},
                 Case{0, true, 0}, Case{1, true, 0}, Case{2, true, 0xe28f0001u}}) {
    Ops::write32(p, 0xe28f0000u);  // add r0, pc, #0
    const Field_result r = patch_group<TypeParam::big_endian>(p, 0, c.g, 0x12345, 0, 0, c.check);
    // With the check on, nothing may remain after the chosen chunk. Group 0 leaves 0x345 and group
    // 1 leaves 1, so both are refused before the write; group 2 leaves 0.
    if (c.insn == 0) {
      EXPECT_EQ(r, Field_result::overflows) << c.g;
      EXPECT_EQ(Ops::read32(p), 0xe28f0000u) << c.g;
    } else {
      EXPECT_EQ(r, Field_result::fits) << c.g;
      // Group 0 holds 0x12000 as 0x48 << 10, with rotation (32 - 10) / 2 = 0xb, hence 0xb48. Group
      // 1 holds 0x344 as 0xd1 << 2, with rotation 0xf, hence 0xfd1.
      EXPECT_EQ(Ops::read32(p), c.insn) << c.g;
    }
  }
  Ops::write32(p, 0xed9f0a00u);  // vldr s0, [pc] (LDC form)
  // 0x3fe is below the 0x400 limit but not a multiple of 4, and this form stores a word count.
  EXPECT_EQ(patch_group<TypeParam::big_endian>(p, 3, 0, 0x3fe, 0, 0, true), Field_result::overflows);
  Ops::write32(p, 0xe1a00000u);  // mov: not ADD or SUB
  EXPECT_EQ(patch_group<TypeParam::big_endian>(p, 0, 0, 4, 0, 0, true), Field_result::wrong_instruction);
}

}  // namespace
}  // namespace quarry::arm
