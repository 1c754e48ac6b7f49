// The relocation property table: every row's code, name and slot, each
// range check at the values just inside and just outside its edges, the
// field each row writes, and the lookup's messages.
#include "linker/targets/aarch64/reloc-types-aarch64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "linker/options/test-environment.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"

namespace quarry {
namespace {

// The table is built on the first call and then shared by the tests of this process. Its
// constructor passes the codes of the rows through code_to_array_index, but those are in the valid
// ranges, so building it inside a test that counts errors adds none to the count.
const AArch64_reloc_descriptor_table& table() {
  static AArch64_reloc_descriptor_table t;
  return t;
}

// ASSERT_NE needs a function returning void, so a missing row is only recorded as a failure here,
// with its code. Loops that go on to read the row's fields repeat the check with ASSERT_NE before
// they dereference it.
const AArch64_reloc_descriptor* row(uint32_t code) {
  const AArch64_reloc_descriptor* r = table().find_descriptor(code);
  EXPECT_NE(r, nullptr) << code;
  return r;
}

// The ABI names, written out independently of the table.
struct Named_row {
  uint32_t code;
  const char* name;
  // A bit mask given as plain numbers, so that it does not depend on the constants the table uses:
  // 1 is ref_abs, 2 ref_rel, 4 ref_tls and 8 ref_call. JUMP26, for instance, is 2 + 8 = 10.
  uint32_t kinds;
  Insn_kind insn;
  // False for the rows that the table knows by name but marks unsupported, such as TSTBR14; error
  // messages call these unimplemented.
  bool implemented;
};

// Needs exactly as many entries as the table has rows, because the test below compares the two
// sizes first. Entries are looked up by code, so their order here does not matter to the result.
const Named_row expected_rows[] = {
    {0, "R_AARCH64_NONE", 0, insn_none, true},
    {257, "R_AARCH64_ABS64", 1, insn_none, true},
    {258, "R_AARCH64_ABS32", 1, insn_none, true},
    {259, "R_AARCH64_ABS16", 1, insn_none, true},
    {260, "R_AARCH64_PREL64", 2, insn_none, true},
    {261, "R_AARCH64_PREL32", 2, insn_none, true},
    {262, "R_AARCH64_PREL16", 2, insn_none, true},
    {263, "R_AARCH64_MOVW_UABS_G0", 1, insn_movw, true},
    {264, "R_AARCH64_MOVW_UABS_G0_NC", 1, insn_movw, true},
    {265, "R_AARCH64_MOVW_UABS_G1", 1, insn_movw, true},
    {266, "R_AARCH64_MOVW_UABS_G1_NC", 1, insn_movw, true},
    {267, "R_AARCH64_MOVW_UABS_G2", 1, insn_movw, true},
    {268, "R_AARCH64_MOVW_UABS_G2_NC", 1, insn_movw, true},
    {269, "R_AARCH64_MOVW_UABS_G3", 1, insn_movw, true},
    {270, "R_AARCH64_MOVW_SABS_G0", 1, insn_movw, true},
    {271, "R_AARCH64_MOVW_SABS_G1", 1, insn_movw, true},
    {272, "R_AARCH64_MOVW_SABS_G2", 1, insn_movw, true},
    {273, "R_AARCH64_LD_PREL_LO19", 2, insn_ld_literal, true},
    {274, "R_AARCH64_ADR_PREL_LO21", 2, insn_adr, true},
    {275, "R_AARCH64_ADR_PREL_PG_HI21", 2, insn_adrp, true},
    {276, "R_AARCH64_ADR_PREL_PG_HI21_NC", 2, insn_adrp, true},
    {277, "R_AARCH64_ADD_ABS_LO12_NC", 1, insn_add, true},
    {278, "R_AARCH64_LDST8_ABS_LO12_NC", 1, insn_ldst, true},
    {279, "R_AARCH64_TSTBR14", 9, insn_tbz, false},
    {280, "R_AARCH64_CONDBR19", 9, insn_condbr, false},
    {282, "R_AARCH64_JUMP26", 10, insn_b, true},
    {283, "R_AARCH64_CALL26", 10, insn_bl, true},
    {284, "R_AARCH64_LDST16_ABS_LO12_NC", 1, insn_ldst, true},
    {285, "R_AARCH64_LDST32_ABS_LO12_NC", 1, insn_ldst, true},
    {286, "R_AARCH64_LDST64_ABS_LO12_NC", 1, insn_ldst, true},
    {299, "R_AARCH64_LDST128_ABS_LO12_NC", 1, insn_ldst, true},
    {311, "R_AARCH64_ADR_GOT_PAGE", 2, insn_adrp, true},
    {312, "R_AARCH64_LD64_GOT_LO12_NC", 1, insn_ldst, true},
    {313, "R_AARCH64_LD64_GOTPAGE_LO15", 2, insn_ldst, true},
    {513, "R_AARCH64_TLSGD_ADR_PAGE21", 4, insn_adrp, true},
    {514, "R_AARCH64_TLSGD_ADD_LO12_NC", 4, insn_add, true},
    {518, "R_AARCH64_TLSLD_ADR_PAGE21", 4, insn_adrp, true},
    {519, "R_AARCH64_TLSLD_ADD_LO12_NC", 4, insn_add, true},
    {524, "R_AARCH64_TLSLD_MOVW_DTPREL_G1", 4, insn_movw, true},
    {527, "R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC", 4, insn_movw, true},
    {528, "R_AARCH64_TLSLD_ADD_DTPREL_HI12", 4, insn_add, true},
    {530, "R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC", 4, insn_add, true},
    {539, "R_AARCH64_TLSIE_MOVW_GOTTPREL_G1", 4, insn_movw, false},
    {540, "R_AARCH64_TLSIE_MOVW_GOTTPREL_G0_NC", 4, insn_movw, false},
    {541, "R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21", 4, insn_adrp, true},
    {542, "R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC", 4, insn_ldst, true},
    {543, "R_AARCH64_TLSIE_LD_GOTTPREL_PREL19", 4, insn_ld_literal, false},
    {544, "R_AARCH64_TLSLE_MOVW_TPREL_G2", 4, insn_movw, true},
    {545, "R_AARCH64_TLSLE_MOVW_TPREL_G1", 4, insn_movw, true},
    {546, "R_AARCH64_TLSLE_MOVW_TPREL_G1_NC", 4, insn_movw, true},
    {547, "R_AARCH64_TLSLE_MOVW_TPREL_G0", 4, insn_movw, true},
    {548, "R_AARCH64_TLSLE_MOVW_TPREL_G0_NC", 4, insn_movw, true},
    {549, "R_AARCH64_TLSLE_ADD_TPREL_HI12", 4, insn_add, true},
    {550, "R_AARCH64_TLSLE_ADD_TPREL_LO12", 4, insn_add, true},
    {551, "R_AARCH64_TLSLE_ADD_TPREL_LO12_NC", 4, insn_add, true},
    {562, "R_AARCH64_TLSDESC_ADR_PAGE21", 4, insn_adrp, true},
    {563, "R_AARCH64_TLSDESC_LD64_LO12", 4, insn_ldst, true},
    {564, "R_AARCH64_TLSDESC_ADD_LO12", 4, insn_add, true},
    {569, "R_AARCH64_TLSDESC_CALL", 4, insn_bl, true},
};

TEST(AArch64RelocTable, EveryRowHasItsNameKindsAndSlot) {
  // Finding the listed codes would not reveal an extra row in the table; the size comparison does.
  // A row added to the table therefore fails here until it is listed above.
  ASSERT_EQ(AArch64_reloc_descriptor_table::row_count(), std::size(expected_rows));
  std::set<uint32_t> codes;
  for (const Named_row& e : expected_rows) {
    const AArch64_reloc_descriptor* r = row(e.code);
    ASSERT_NE(r, nullptr);
    // Shows that the slot computed from the code holds the row of that same code, and not a
    // neighbour's.
    EXPECT_EQ(r->code, e.code);
    EXPECT_STREQ(r->name, e.name) << e.code;
    EXPECT_EQ(r->reference_kinds, e.kinds) << e.name;
    EXPECT_EQ(r->insn_kind, e.insn) << e.name;
    EXPECT_EQ(r->implemented, e.implemented) << e.name;
    EXPECT_EQ(r->origin, origin_static) << e.name;
    // Remembered so that the sweep below can tell the filled slots from the empty ones.
    codes.insert(e.code);
  }
  // Every other slot of the valid ranges is empty.
  testing::Bare_link_environment env;
  // Runs from the first code of the lower range to the last code of the upper one. Code 0 lies
  // outside the sweep and is covered by the list above.
  for (uint32_t code = 257; code <= 573; ++code) {
    // Codes 314 to 511 belong to neither range, and looking one up reports an error, which would
    // spoil the count checked after the loop. SlotsOfTheValidRanges tries both ends of that gap.
    if ((code > 313 && code < 512) || codes.count(code)) continue;
    EXPECT_EQ(table().find_descriptor(code), nullptr) << code;
  }
  // A code inside a valid range but without a row, such as 281, yields null silently; only a code
  // outside the ranges produces a message.
  EXPECT_EQ(env.errors().error_count(), 0);
}

// Each P32 row computes like the ELF64 row whose code it carries: the same
// reference kinds, field and support, under its own name; only the GOT load
// reads a 4-byte word. Codes without a row find none.
TEST(AArch64RelocTable, P32RowsComputeLikeTheirElf64Rows) {
  size_t count = 0;
  const P32_reloc_row* rows = p32_reloc_rows(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    const P32_reloc_row& p32 = rows[i];
    SCOPED_TRACE(p32.row.name);
    // find_p32_descriptor does a binary search, so the numbers must rise strictly. An entry out of
    // order could become unfindable, and this check also catches a number used twice.
    if (i > 0) EXPECT_LT(rows[i - 1].p32_code, p32.p32_code);
    // Compares addresses, not contents: the lookup must return the row inside the static array
    // itself.
    EXPECT_EQ(find_p32_descriptor(p32.p32_code), &p32.row);
    // The embedded row carries the ELF64 number, not the P32 one. P32 code 20, for example, holds
    // 282 and is compared with JUMP26.
    const AArch64_reloc_descriptor* lp64 = row(p32.row.code);
    ASSERT_NE(lp64, nullptr);
    EXPECT_EQ(p32.row.reference_kinds, lp64->reference_kinds);
    EXPECT_EQ(p32.row.insn_kind, lp64->insn_kind);
    EXPECT_EQ(p32.row.implemented, lp64->implemented);
    EXPECT_EQ(p32.row.origin, origin_static);
    std::string suffix = std::string(lp64->name).substr(std::strlen("R_AARCH64_"));
    // The one row whose name and field differ from its ELF64 partner. A 4-byte load drops two low
    // bits, so 0xffc selects 0x3ff, where the 8-byte form would give 0x1ff. Likewise offset 4 is
    // aligned here but would fail the 8-byte check.
    if (suffix == "LD64_GOT_LO12_NC") {
      suffix = "LD32_GOT_LO12_NC";
      EXPECT_EQ(p32.row.bit_select(0xffc), 0x3ffu);
      EXPECT_FALSE(p32.row.range_check(2));
      EXPECT_TRUE(p32.row.range_check(4));
    } else {
      // The hex digits of the probe all differ, so selecting the wrong bits shows up: bits 15:0
      // give 0x9abc, bits 31:16 give 0x5678 and bits 47:32 give 0x1234.
      EXPECT_EQ(p32.row.bit_select(0x123456789abcull), lp64->bit_select(0x123456789abcull));
    }
    EXPECT_EQ(std::string(p32.row.name), "R_AARCH64_P32_" + suffix);
  }
  // These cover both ways a binary search can miss. For 22 it stops at the entry for 26 and must
  // notice the mismatch; for 300 it runs to the end of the array, which must not be read.
  for (uint32_t code : {22u, 28u, 29u, 80u, 124u, 180u, 183u, 300u})
    EXPECT_EQ(find_p32_descriptor(code), nullptr) << code;
}

TEST(AArch64RelocTable, SlotsOfTheValidRanges) {
  testing::Bare_link_environment env;
  // The three parts of the mapping: 0 is a case of its own, the lower range subtracts 256 (313
  // gives 57), and the upper range subtracts 384 (512 gives 128 and 573 gives 189).
  EXPECT_EQ(AArch64_reloc_descriptor_table::code_to_array_index(0), 0);
  EXPECT_EQ(AArch64_reloc_descriptor_table::code_to_array_index(257), 1);
  EXPECT_EQ(AArch64_reloc_descriptor_table::code_to_array_index(313), 57);
  EXPECT_EQ(AArch64_reloc_descriptor_table::code_to_array_index(512), 128);
  EXPECT_EQ(AArch64_reloc_descriptor_table::code_to_array_index(573), 189);
  EXPECT_EQ(env.errors().error_count(), 0);

  // The first four are the direct neighbours of the two ranges. Code 1 shows that 0 alone is
  // accepted below 257, and 1024 lies well past the upper range.
  for (uint32_t code : {256u, 314u, 511u, 574u, 1024u, 1u}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AArch64_reloc_descriptor_table::code_to_array_index(code), -1);
    EXPECT_EQ(table().find_descriptor(code), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string line = "quarry: error: Invalid/unrecognized reloc reloc " + std::to_string(code) + ".\n";
    // The message is expected twice because the code is looked up twice, once directly and once
    // through find_descriptor, which goes through the same check.
    EXPECT_EQ(err, line + line) << code;
  }
  // Six codes with two reports each. The capture only diverts the text; the errors are still
  // counted.
  EXPECT_EQ(env.errors().error_count(), 12);
}

TEST(AArch64RelocTable, NamesInMessages) {
  testing::Bare_link_environment env;
  EXPECT_EQ(table().reloc_name_in_error_message(282), "reloc R_AARCH64_JUMP26");
  EXPECT_EQ(table().reloc_name_in_error_message(279), "unimplemented reloc R_AARCH64_TSTBR14");
  // Codes 281 and 300 are inside the lower range but have no row, so the text says invalid
  // although no error is reported.
  EXPECT_EQ(table().reloc_name_in_error_message(281), "invalid reloc 281");
  EXPECT_EQ(table().reloc_name_in_error_message(300), "invalid reloc 300");
  // Has to come before the lookup of 700, which lies outside both ranges and so adds an error of
  // its own.
  EXPECT_EQ(env.errors().error_count(), 0);
  ::testing::internal::CaptureStderr();
  // The caller still gets a usable text for an out-of-range code; the lookup's own message is
  // printed in addition to it.
  EXPECT_EQ(table().reloc_name_in_error_message(700), "invalid reloc 700");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarry: error: Invalid/unrecognized reloc reloc 700.\n");
}

// Each check at the values on both sides of each edge.
struct Range_case {
  uint32_t code;
  int64_t x;
  bool passes;
};

// The 64-bit one matters: the cases go up to 2^48, and shifting a plain int that far would be
// undefined.
constexpr int64_t p2(int n) { return int64_t{1} << n; }

// Single values chosen by hand, while edge_rows below derives its probes from powers of two.
// 0x7fffffc is 2^27 - 4, the farthest forward branch to an aligned target. The branch checks look
// at distance alone, so 2^27 - 1 passes for 282 although it is not a multiple of 4.
const Range_case range_cases[] = {
    // None: anything.
    {257, INT64_MIN, true},
    {257, INT64_MAX, true},
    {276, p2(40), true},
    {264, -1, true},
    // Data words take signed and unsigned values of their width.
    {258, -p2(31), true},
    {258, -p2(31) - 1, false},
    {258, p2(32) - 1, true},
    {258, p2(32), false},
    {261, -p2(31), true},
    {261, p2(32), false},
    {259, -p2(15), true},
    {259, -p2(15) - 1, false},
    {259, p2(16) - 1, true},
    {259, p2(16), false},
    {262, p2(16) - 1, true},
    {262, -p2(15) - 1, false},
    // MOVW unsigned: no negative value.
    {263, 0, true},
    {263, p2(16) - 1, true},
    {263, p2(16), false},
    {263, -1, false},
    {265, p2(32) - 1, true},
    {265, p2(32), false},
    {265, -1, false},
    {267, p2(48) - 1, true},
    {267, p2(48), false},
    // MOVW signed.
    {270, -1, true},
    {270, -p2(16), true},
    {270, -p2(16) - 1, false},
    {270, p2(16) - 1, true},
    {270, p2(16), false},
    {271, -p2(32), true},
    {271, -p2(32) - 1, false},
    {271, p2(32) - 1, true},
    {271, p2(32), false},
    {272, -p2(48), true},
    {272, -p2(48) - 1, false},
    {272, p2(48) - 1, true},
    {272, p2(48), false},
    // +-1 MiB literals and ADR.
    {273, -p2(20), true},
    {273, -p2(20) - 1, false},
    {273, p2(20) - 1, true},
    {273, p2(20), false},
    {274, p2(20) - 1, true},
    {274, p2(20), false},
    // ADRP +-4 GiB.
    {275, -p2(32), true},
    {275, -p2(32) - 1, false},
    {275, p2(32) - 1, true},
    {275, p2(32), false},
    {311, p2(32), false},
    {513, p2(32) - 1, true},
    {562, -p2(32) - 1, false},
    // Branches.
    {279, -p2(15), true},
    {279, -p2(15) - 1, false},
    {279, p2(15) - 1, true},
    {279, p2(15), false},
    {280, -p2(20), true},
    {280, p2(20), false},
    {283, 0x7fffffc, true},
    {283, 0x8000000, false},
    {283, -p2(27), true},
    {283, -p2(27) - 1, false},
    {282, p2(27) - 1, true},
    {282, p2(27), false},
    // Alignment of scaled offsets, never their size.
    {284, 2, true},
    {284, 1, false},
    {285, 4, true},
    {285, 6, false},
    {285, 0x1006, false},
    {286, 0x10008, true},
    {286, 4, false},
    {299, 16, true},
    {299, 8, false},
    {312, 8, true},
    {312, 12, false},
    {542, 0xff8, true},
    {542, 0xffc, false},
    {563, 8, true},
    {563, 1, false},
    // Unsigned sizes.
    {313, p2(15) - 1, true},
    {313, p2(15), false},
    {313, -8, false},
    {528, p2(24) - 1, true},
    {528, p2(24), false},
    {549, p2(24) - 1, true},
    {549, p2(24), false},
    {550, p2(12) - 1, true},
    {550, p2(12), false},
    {550, -1, false},
    // TLS moves.
    {524, -p2(32), true},
    {524, p2(32), false},
    {544, p2(48) - 1, true},
    {544, p2(48), false},
    {545, -p2(32) - 1, false},
    {547, -p2(16), true},
    {547, p2(16), false},
};

TEST(AArch64RelocTable, RangeEdges) {
  for (const Range_case& c : range_cases) {
    const AArch64_reloc_descriptor* r = row(c.code);
    ASSERT_NE(r, nullptr);
    // A failure prints the row's name and X, since the loop runs through many cases on this one
    // line.
    EXPECT_EQ(r->range_check(c.x), c.passes) << r->name << " with X = " << c.x;
  }
}

// Every row's check, written out from the ABI: a signed interval [-2^lo,
// 2^hi), an unsigned bound (X < 2^bits, so no negative value), an alignment,
// or none. Each is tried just inside and just outside each edge, and every
// row of the table must have an entry here.
enum class Check { none, interval, below, align };
// The meaning of the two numbers depends on the check, and a number that is not used is 0. The
// powers of an interval may differ: 31 and 32 describe a data word that takes -2^31 up to 2^32 -
// 1.
struct Edge_row {
  uint32_t code;
  Check check;
  int a;  // interval: the low power; below: the bits; align: the byte count
  int b;  // interval: the high power
};

// Compared in size with the table, so it needs one entry for each row, including those marked
// unimplemented: their range checks work like the others.
const Edge_row edge_rows[] = {
    {0, Check::none, 0, 0},         {257, Check::none, 0, 0},       {258, Check::interval, 31, 32},
    {259, Check::interval, 15, 16}, {260, Check::none, 0, 0},       {261, Check::interval, 31, 32},
    {262, Check::interval, 15, 16}, {263, Check::below, 16, 0},     {264, Check::none, 0, 0},
    {265, Check::below, 32, 0},     {266, Check::none, 0, 0},       {267, Check::below, 48, 0},
    {268, Check::none, 0, 0},       {269, Check::none, 0, 0},       {270, Check::interval, 16, 16},
    {271, Check::interval, 32, 32}, {272, Check::interval, 48, 48}, {273, Check::interval, 20, 20},
    {274, Check::interval, 20, 20}, {275, Check::interval, 32, 32}, {276, Check::none, 0, 0},
    {277, Check::none, 0, 0},       {278, Check::none, 0, 0},       {279, Check::interval, 15, 15},
    {280, Check::interval, 20, 20}, {282, Check::interval, 27, 27}, {283, Check::interval, 27, 27},
    {284, Check::align, 2, 0},      {285, Check::align, 4, 0},      {286, Check::align, 8, 0},
    {299, Check::align, 16, 0},     {311, Check::interval, 32, 32}, {312, Check::align, 8, 0},
    {313, Check::below, 15, 0},     {513, Check::interval, 32, 32}, {514, Check::none, 0, 0},
    {518, Check::interval, 32, 32}, {519, Check::none, 0, 0},       {524, Check::interval, 32, 32},
    {527, Check::none, 0, 0},       {528, Check::below, 24, 0},     {530, Check::none, 0, 0},
    {539, Check::interval, 32, 32}, {540, Check::none, 0, 0},       {541, Check::interval, 32, 32},
    {542, Check::align, 8, 0},      {543, Check::interval, 20, 20}, {544, Check::interval, 48, 48},
    {545, Check::interval, 32, 32}, {546, Check::none, 0, 0},       {547, Check::interval, 16, 16},
    {548, Check::none, 0, 0},       {549, Check::below, 24, 0},     {550, Check::below, 12, 0},
    {551, Check::none, 0, 0},       {562, Check::interval, 32, 32}, {563, Check::align, 8, 0},
    {564, Check::none, 0, 0},       {569, Check::none, 0, 0},
};

TEST(AArch64RelocTable, EveryRowAtBothEdges) {
  ASSERT_EQ(std::size(edge_rows), AArch64_reloc_descriptor_table::row_count());
  for (const Edge_row& e : edge_rows) {
    const AArch64_reloc_descriptor* r = row(e.code);
    ASSERT_NE(r, nullptr);
    std::vector<std::pair<int64_t, bool>> probes;
    switch (e.check) {
      case Check::none:
        // The two extremes of the type and the values around zero must all pass, since such a row
        // never reports an overflow.
        probes = {{INT64_MIN, true}, {-1, true}, {0, true}, {INT64_MAX, true}};
        break;
      case Check::interval:
        // With powers 31 and 32, -2^31 passes and -2^31 - 1 fails, while 2^32 - 1 passes and 2^32
        // fails.
        probes = {{-p2(e.a), true}, {-p2(e.a) - 1, false}, {p2(e.b) - 1, true}, {p2(e.b), false}};
        break;
      case Check::below:
        // The -1 probe matters because the check compares unsigned values: -1 becomes the largest
        // one and must be refused.
        probes = {{0, true}, {-1, false}, {p2(e.a) - 1, true}, {p2(e.a), false}};
        break;
      case Check::align:
        // For 8 bytes the probes are 0 and 8, which pass, 7 and 12, which fail, and 2^40 + 8 and
        // -8, which pass because neither size nor sign counts. The value 12 is a multiple of 4, so
        // it catches a check that tests one bit too few.
        probes = {{0, true},
                  {e.a, true},
                  {e.a - 1, false},
                  {e.a + e.a / 2, false},
                  {p2(40) + e.a, true},
                  {-int64_t{e.a}, true}};
        break;
    }
    for (const auto& [x, passes] : probes) EXPECT_EQ(r->range_check(x), passes) << r->name << " with X = " << x;
  }
}

// reloc_common keeps every bit outside the field and writes the row's bits.
struct Field_case {
  uint32_t code;
  uint32_t word;
  int64_t x;
  uint32_t result;
  Reloc_apply_status status;
};

// Several words start with bits already set in the field, to show that they are replaced and not
// merged: 0x91000421 holds an immediate of 1, which is gone once 0x345 is written. A backward BL
// by 4 selects 0x3ffffff, all 26 bits, giving 0x97ffffff.
const Field_case field_cases[] = {
    // LDR (literal) x0, 8 bytes ahead: imm19 = 2.
    {273, 0x58000000, 8, 0x58000040, apply_ok},
    // LDR w1, [x2, #...]: bits 11:2 of 0x1006 = 0x401, written despite the misalignment.
    {285, 0xb9400041, 0x1006, 0xb9400041 | (0x1u << 10), apply_overflow},
    {286, 0xf9400000, 0xff8, 0xf9400000 | (0x1ffu << 10), apply_ok},
    {277, 0x91000421, 0x12345, 0x91000021 | (0x345u << 10), apply_ok},
    // MOVK x1, #0xbeef, lsl #16 from X = 0xbeef0000.
    {266, 0xf2a00001, 0xbeef0000, 0xf2a00001 | (0xbeefu << 5), apply_ok},
    {269, 0xf2e00000, static_cast<int64_t>(0xabcd000000000000ull), 0xf2e00000 | (0xabcdu << 5), apply_ok},
    // BL forward and backward.
    {283, 0x94000000, 0x7fffffc, 0x95ffffff, apply_ok},
    {283, 0x94000000, -4, 0x97ffffff, apply_ok},
    {282, 0x14000000, 0x8000000, 0x16000000, apply_overflow},
    // TBZ w0, #0 and B.EQ.
    {279, 0x36000000, 0x10, 0x36000080, apply_ok},
    {280, 0x54000000, -8, 0x54ffffc0, apply_ok},
    // LD64_GOTPAGE_LO15: bits 14:3.
    {313, 0xf9400000, 0x7ff8, 0xf9400000 | (0xfffu << 10), apply_ok},
    {550, 0x91000000, 0x1000, 0x91000000, apply_overflow},
};

TEST(AArch64RelocTable, ReloCommonWritesTheField) {
  for (const Field_case& c : field_cases) {
    unsigned char place[4];
    aarch64::write_insn(place, c.word);
    // The status is checked apart from the word because an overflowing value is written all the
    // same. For 282, X = 0x8000000 selects 0x2000000 and leaves 0x16000000 in place along with
    // apply_overflow.
    EXPECT_EQ(reloc_common(place, c.x, row(c.code)), c.status) << c.code;
    EXPECT_EQ(aarch64::read_insn(place), c.result) << std::hex << c.code << " " << c.x;
  }
}

// Covers the signed moves, where the sign of X picks the instruction as well as the immediate. For
// X = -2 the inverted value is 1, which lands in bit 5 and gives 0x92800023. For -2^16 - 1 the
// inverted value is 0x10000, whose low 16 bits are zero, hence the empty field with the overflow
// status.
TEST(AArch64RelocTable, MovwSigned) {
  struct Case {
    uint32_t code;
    int64_t x;
    uint32_t result;
    Reloc_apply_status status;
  } cases[] = {
      // MOVZ x3 from a MOVK template: opc becomes 10.
      {270, 2, 0xd2800043, apply_ok},
      // Negative: MOVN with the inverted value.
      {270, -2, 0x92800023, apply_ok},
      {270, -p2(16) - 1, 0x92800003, apply_overflow},
      // The G1 form keeps its hw shift.
      {271, 0x12340000, 0xd2a24683, apply_ok},
      {547, -1, 0x92800003, apply_ok},
  };
  for (const Case& c : cases) {
    unsigned char place[4];
    // Row 271 writes bits 31:16 of X, so its template carries the shift of 16 in the hw bits.
    // insert_movw_signed leaves those bits alone and relies on the input having them right.
    uint32_t base = c.code == 271 ? 0xf2a00003 : 0xf2800003;  // MOVK x3 (, lsl #16)
    aarch64::write_insn(place, base);
    EXPECT_EQ(insert_movw_signed(place, c.x, row(c.code)), c.status) << c.code;
    EXPECT_EQ(aarch64::read_insn(place), c.result) << std::hex << c.code << " " << c.x;
  }
}

// A64 instructions are stored little-endian even where data is big-endian, so the top byte 0x94
// must come last in memory.
TEST(AArch64RelocTable, InstructionWordsAreLittleEndian) {
  unsigned char place[4];
  aarch64::write_insn(place, 0x94000000);
  EXPECT_EQ(place[0], 0x00);
  EXPECT_EQ(place[3], 0x94);
}

}  // namespace
}  // namespace quarry
