// The TILE-Gx field tables and insertion steps on plain bundles and bytes:
// which bits each field takes, the 32-bit instances' sign halfwords, the
// split branch and destination fields, the data words in both byte orders,
// the overflow answers, and the TLS bundle rewrites.
#include "linker/targets/tilegx/reloc-types-tilegx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "linker/targets/tilegx/reloc-numbers-tilegx.h"

namespace quarry::tilegx {
namespace {

using namespace elf;

// WIDTH must stay below 64, since the mask is built by a shift of that many bits. With position 43
// and width 16 the answer is the X1 immediate brought down to bit 0.
uint64_t field(uint64_t bundle, unsigned int position, unsigned int width) {
  return (bundle >> position) & ((uint64_t{1} << width) - 1);
}

TEST(TilegxFields, SixteenBitImmediatesTakeTheirHalfwordAndNothingElse) {
  struct Case {
    int size;
    unsigned int type;
    int64_t value;
    unsigned int position;
    uint64_t expected;
  };
  // The 32-bit rows for HW2 and HW3 shift by 31, so a widened 0x80000000 gives -1, seen as 0xFFFF,
  // and 0x7FFFFFFF gives 0. The 64-bit HW2 row takes real bits instead: 0x180000000 shifted by 32
  // leaves 1. The last row, a range-checked type, passes because -0x10000 shifted by 16 is -1.
  const Case cases[] = {
      {64, R_TILEGX_IMM16_X1_HW1_LAST, 0x12345678, 43, 0x1234},
      {64, R_TILEGX_IMM16_X0_HW0, 0x12345678, 12, 0x5678},
      {32, R_TILEGX_IMM16_X0_HW2, widen<32>(0x80000000u), 12, 0xFFFF},
      {32, R_TILEGX_IMM16_X0_HW2, widen<32>(0x7FFFFFFFu), 12, 0x0000},
      {32, R_TILEGX_IMM16_X1_HW3, widen<32>(0x80000000u), 43, 0xFFFF},
      {64, R_TILEGX_IMM16_X0_HW2, 0x180000000, 12, 0x0001},
      {64, R_TILEGX_IMM16_X1_HW3_PCREL, int64_t(0xABCD000000000000ull), 43, 0xABCD},
      {64, R_TILEGX_IMM16_X0_HW1_LAST_TLS_GD, -0x10000, 12, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size);
    for (uint64_t before : {uint64_t{0}, ~uint64_t{0}}) {
      uint64_t bundle = before;
      ASSERT_TRUE(insert_field(&bundle, c.value, c.size, c.type));
      EXPECT_EQ(field(bundle, c.position, 16), c.expected);
      const uint64_t others = ~(uint64_t{0xffff} << c.position);
      EXPECT_EQ(bundle & others, before & others);
    }
  }
}

TEST(TilegxFields, JumpAndBranchOffsets) {
  uint64_t bundle = 0;
  ASSERT_TRUE(insert_field(&bundle, -8, 64, R_TILEGX_JUMPOFF_X1));
  // The offset -8 is one bundle back: shifted by 3 it is -1, which fills the 27 bits from bit 31
  // and must not spill its sign into the bits above.
  EXPECT_EQ(bundle, uint64_t{0x7FFFFFF} << 31);
  bundle = ~uint64_t{0};
  ASSERT_TRUE(insert_branch_offset(&bundle, 0x40));
  // 0x40 bytes are 8 bundles, which fit in the low six bits at 31; the upper eleven at 43 must be
  // cleared from ones to zeros.
  EXPECT_EQ(field(bundle, 31, 6), 8u);
  EXPECT_EQ(field(bundle, 43, 11), 0u);
  // Putting ones back into the two parts must restore the whole bundle, which shows that nothing
  // between or around them was touched.
  EXPECT_EQ(bundle | (uint64_t{0x3f} << 31) | (uint64_t{0x7ff} << 43), ~uint64_t{0});
  bundle = 0;
  ASSERT_TRUE(insert_branch_offset(&bundle, -8));
  EXPECT_EQ(field(bundle, 31, 6), 0x3fu);
  EXPECT_EQ(field(bundle, 43, 11), 0x7ffu);
  bundle = 0;
  // 0xC5 is 11 000101 in binary: the low six bits, 5, go to bit 31 and the top two, 3, to bit 49.
  insert_dest_imm8(&bundle, 0xC5);
  EXPECT_EQ(field(bundle, 31, 6), 0x05u);
  EXPECT_EQ(field(bundle, 49, 2), 0x3u);
}

TEST(TilegxFields, ValuesThatDoNotFitLeaveTheBundle) {
  struct Case {
    unsigned int type;
    int64_t value;
    bool fits;
  };
  // The last-halfword types take a signed 16-bit result, so 0x8000 is refused though it has only
  // 16 bits, and 0x80000000 is refused for HW1_LAST because it shifts down to the same 0x8000. A
  // jump reaches 2^26 - 1 bundles forward, or 2^29 - 8 bytes.
  const Case cases[] = {
      {R_TILEGX_IMM16_X0_HW0_LAST, 0x12345, false},
      {R_TILEGX_IMM16_X0_HW0_LAST, 0x7fff, true},
      {R_TILEGX_IMM16_X0_HW0_LAST, -0x8000, true},
      {R_TILEGX_IMM16_X0_HW0_LAST, 0x8000, false},
      {R_TILEGX_IMM16_X1_HW1_LAST_PCREL, 0x7fffffff, true},
      {R_TILEGX_IMM16_X1_HW1_LAST_PCREL, 0x80000000, false},
      // Not a last halfword: the rest of the value lies in other fields.
      {R_TILEGX_IMM16_X0_HW0, 0x12345, true},
      {R_TILEGX_JUMPOFF_X1, (int64_t{1} << 29) - 8, true},
      {R_TILEGX_JUMPOFF_X1, int64_t{1} << 29, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.value);
    uint64_t bundle = 0x1122334455667788ull;
    EXPECT_EQ(insert_field(&bundle, c.value, 64, c.type), c.fits);
    // A refused value must leave the bundle as it was, since insert_field answers before it
    // stores.
    if (!c.fits) EXPECT_EQ(bundle, 0x1122334455667788ull);
  }
  uint64_t bundle = 0;
  // A branch has 17 signed bits of bundles: 2^19 - 8 bytes are 65535 bundles and fit, 2^19 bytes
  // are 65536 and do not.
  EXPECT_TRUE(insert_branch_offset(&bundle, (int64_t{1} << 19) - 8));
  EXPECT_FALSE(insert_branch_offset(&bundle, int64_t{1} << 19));
  // A data word accepts what either a signed or an unsigned reading can hold, so in four bytes
  // both 0xffffffff and -0x80000000 pass; the values one step further out fail.
  EXPECT_TRUE(data_word_fits(0xffffffff, 4));
  EXPECT_TRUE(data_word_fits(-0x80000000ll, 4));
  EXPECT_FALSE(data_word_fits(0x100000000, 4));
  EXPECT_FALSE(data_word_fits(-0x80000001ll, 4));
  EXPECT_FALSE(data_word_fits(0x100, 1));
  EXPECT_TRUE(data_word_fits(-1, 1));
}

TEST(TilegxFields, DataWordsAndBundlesInBothByteOrders) {
  unsigned char bytes[8];
  write_data_word(bytes, widen<32>(0x80000000u), data_word_bytes(R_TILEGX_64), true);
  EXPECT_EQ(std::memcmp(bytes, "\xff\xff\xff\xff\x80\x00\x00\x00", 8), 0);
  write_data_word(bytes, 0x0102030405060708, 8, false);
  EXPECT_EQ(std::memcmp(bytes, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
  EXPECT_EQ(data_word_bytes(R_TILEGX_16_PCREL), 2u);
  EXPECT_EQ(data_word_bytes(R_TILEGX_8), 1u);

  // One bundle, two stores: the same fields read back either way.
  for (bool big : {false, true}) {
    write_bundle(bytes, 0x286af00d10000fdcull, big);
    EXPECT_EQ(bytes[0], big ? 0x28 : 0xdc);
    uint64_t bundle = read_bundle(bytes, big);
    ASSERT_TRUE(insert_field(&bundle, 0x12345678, 64, R_TILEGX_IMM16_X0_HW1));
    write_bundle(bytes, bundle, big);
    EXPECT_EQ(field(read_bundle(bytes, big), 12, 16), 0x1234u);
  }
}

TEST(TilegxFields, ReferenceFlagsAndFamilies) {
  EXPECT_EQ(reference_flags(0), 0);
  EXPECT_EQ(reference_flags(R_TILEGX_32), ref_absolute);
  EXPECT_EQ(reference_flags(R_TILEGX_BROFF_X1), ref_relative);
  EXPECT_EQ(reference_flags(R_TILEGX_JUMPOFF_X1_PLT), ref_relative | ref_call);
  EXPECT_EQ(reference_flags(R_TILEGX_IMM16_X1_HW2_LAST_PLT_PCREL), ref_relative | ref_call);
  // The flags for PLT-relative types end at HW2, so the HW3 type carries none.
  EXPECT_EQ(reference_flags(R_TILEGX_IMM16_X0_HW3_PLT_PCREL), 0);
  EXPECT_EQ(reference_flags(R_TILEGX_IMM16_X1_HW1_LAST_GOT), ref_absolute);
  EXPECT_EQ(reference_flags(R_TILEGX_TLS_DTPOFF64), ref_tls);
  EXPECT_EQ(reference_flags(R_TILEGX_TLS_TPOFF64), 0);
  EXPECT_EQ(reference_flags(R_TILEGX_IMM8_Y1_TLS_ADD), ref_tls);
  EXPECT_EQ(reference_flags(122), 0);
  EXPECT_EQ(reloc_family(R_TILEGX_IMM8_X0), Reloc_family::unsupported);
  EXPECT_EQ(reloc_family(R_TILEGX_COPY), Reloc_family::dynamic);
  EXPECT_EQ(reloc_family(R_TILEGX_TLS_TPOFF32), Reloc_family::dynamic);
  EXPECT_EQ(reloc_family(R_TILEGX_IMM16_X1_HW2_LAST), Reloc_family::imm16_absolute);
  EXPECT_EQ(reloc_family(R_TILEGX_IMM16_X0_HW0_LAST_PLT_PCREL), Reloc_family::imm16_pcrel);
  EXPECT_EQ(reloc_family(R_TILEGX_IMM16_X1_HW0_LAST_TLS_IE), Reloc_family::tls);
  // The dynamic family is a fixed list that leaves IRELATIVE out, so it falls through to
  // unsupported.
  EXPECT_EQ(reloc_family(R_TILEGX_IRELATIVE), Reloc_family::unsupported);
  EXPECT_EQ(reloc_family(R_TILEGX_GNU_VTENTRY), Reloc_family::none);
  // HW3 would start at bit 48; for a 32-bit target it starts at 31 so that it holds copies of the
  // sign.
  EXPECT_EQ(field_description(32, R_TILEGX_IMM16_X1_HW3_PCREL).right_shift, 31);
  EXPECT_EQ(field_description(64, R_TILEGX_IMM16_X1_HW3_PCREL).right_shift, 48);
  EXPECT_TRUE(type_may_take_address(R_TILEGX_IMM16_X0_HW0));
  EXPECT_TRUE(type_may_take_address(R_TILEGX_IMM16_X1_HW1_LAST_PCREL));
  EXPECT_FALSE(type_may_take_address(R_TILEGX_IMM16_X0_HW0_PLT_PCREL));
  EXPECT_FALSE(type_may_take_address(R_TILEGX_JUMPOFF_X1));
}

TEST(TilegxTls, TransitionsAndRewrites) {
  // A shared output keeps the general model even when IS_FINAL is true, as that argument is looked
  // at later.
  EXPECT_EQ(optimize_tls_reloc(true, true, R_TILEGX_IMM16_X0_HW0_TLS_GD), tls_no_relaxation);
  EXPECT_EQ(optimize_tls_reloc(false, true, R_TILEGX_TLS_GD_CALL), tls_to_local_exec);
  EXPECT_EQ(optimize_tls_reloc(false, false, R_TILEGX_IMM8_X1_TLS_GD_ADD), tls_to_initial_exec);
  EXPECT_EQ(optimize_tls_reloc(false, true, R_TILEGX_IMM16_X0_HW0_TLS_LE), tls_no_relaxation);
  EXPECT_EQ(optimize_tls_reloc(false, false, R_TILEGX_TLS_IE_LOAD), tls_no_relaxation);
  EXPECT_EQ(optimize_tls_reloc(false, true, R_TILEGX_IMM8_Y0_TLS_ADD), tls_to_local_exec);

  // The call's X1 slot becomes an add of the zero register; X0 and the
  // mode bits stay.
  const uint64_t call = 0xC000000012345678ull | (uint64_t{0x5ABCDEF} << 31);
  // The mask keeps bits 0 to 30 and 62 to 63, so the 27-bit call offset placed at bit 31 must
  // vanish without a trace.
  EXPECT_EQ(tls_relax(call, R_TILEGX_TLS_GD_CALL, tls_to_local_exec, 64),
            0xC000000012345678ull | 0x283BF80000000000ull);
  EXPECT_EQ(tls_relax(0, R_TILEGX_TLS_GD_CALL, tls_to_initial_exec, 32), 0x286A980000000000ull);
  EXPECT_EQ(tls_relax(0, R_TILEGX_TLS_GD_CALL, tls_to_initial_exec, 64), 0x286AE80000000000ull);
  // Starting from ones, bits 12 to 30 must hold just the new second source and opcode, with the
  // slot's destination and first source left alone.
  EXPECT_EQ(tls_relax(0xFFFFFFFFFFFFFFFFull, R_TILEGX_IMM8_X0_TLS_GD_ADD, tls_to_local_exec, 64),
            0xFFFFFFFF80000FFFull | 0x500F5000ull);
  EXPECT_EQ(tls_relax(0, R_TILEGX_IMM8_X0_TLS_GD_ADD, tls_to_local_exec, 32), 0x500B5000ull);
  EXPECT_EQ(tls_relax(0, R_TILEGX_IMM8_X0_TLS_GD_ADD, tls_no_relaxation, 64), 0x5107F000ull);
  // Destination register 5 of the X1 add becomes its first source too.
  const uint64_t add = uint64_t{5} << 31;
  const uint64_t relaxed = tls_relax(add, R_TILEGX_IMM8_X1_TLS_ADD, tls_to_local_exec, 64);
  EXPECT_EQ(field(relaxed, 37, 6), 5u);
  EXPECT_EQ(field(relaxed, 31, 6), 5u);
  EXPECT_EQ(relaxed & ~(uint64_t{0x3f} << 37) & ~(uint64_t{0x3f} << 31),
            0x283BF80000000000ull & ~(uint64_t{0x3f} << 37));
  // Kept, the destination becomes the second source (of an add of the
  // thread pointer).
  const uint64_t kept = tls_relax(uint64_t{7}, R_TILEGX_IMM8_Y0_TLS_ADD, tls_no_relaxation, 32);
  EXPECT_EQ(field(kept, 12, 6), 7u);
  EXPECT_EQ(field(kept, 0, 6), 7u);
}

}  // namespace
}  // namespace quarry::tilegx
