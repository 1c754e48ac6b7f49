// The words of the PowerPC plt-call stubs, global entry stubs and .glink.
#include <gtest/gtest.h>

#include <vector>

#include "linker/targets/powerpc/plt-powerpc.h"

namespace quarry::powerpc {
namespace {

using Words = std::vector<uint32_t>;

TEST(PowerpcPlt, Elfv2PltCallStubs) {
  // The entry 0x10 past the TOC base: one ld off r2.
  EXPECT_EQ(elfv2_plt_call_words(0x10, true), (Words{0xf8410018, 0xe9820010, 0x7d8903a6, 0x4e800420}));
  EXPECT_EQ(elfv2_plt_call_words(0x10, false), (Words{0xe9820010, 0x7d8903a6, 0x4e800420}));
  // Far from it: the high part first; ha carries the sign of the low part.
  EXPECT_EQ(elfv2_plt_call_words(0x18008, true), (Words{0xf8410018, 0x3d820002, 0xe98c8008, 0x7d8903a6, 0x4e800420}));
  EXPECT_EQ(elfv2_plt_call_words(-0x10000, false), (Words{0x3d82ffff, 0xe98c0000, 0x7d8903a6, 0x4e800420}));
}

TEST(PowerpcPlt, Elfv1PltCallStubs) {
  EXPECT_EQ(elfv1_plt_call_words(0x20, true, false),
            (Words{0xf8410028, 0xe9820020, 0x7d8903a6, 0xe8420028, 0x4e800420}));
  // The static chain loads r11 from the descriptor's third word.
  EXPECT_EQ(elfv1_plt_call_words(0x20, false, true),
            (Words{0xe9820020, 0x7d8903a6, 0xe9620030, 0xe8420028, 0x4e800420}));
  EXPECT_EQ(elfv1_plt_call_words(0x10020, true, false),
            (Words{0xf8410028, 0x3d620001, 0xe98b0020, 0x7d8903a6, 0xe84b0028, 0x4e800420}));
  // The TOC word's high part differs from the entry's: r11 is moved on.
  EXPECT_EQ(elfv1_plt_call_words(0x7ff8, false, false),
            (Words{0xe9827ff8, 0x38427ff8, 0x7d8903a6, 0xe8420008, 0x4e800420}));
}

TEST(PowerpcPlt, Ppc32PltCallStubs) {
  EXPECT_EQ(ppc32_plt_call_words(false, 0x10028004, 0), (Words{0x3d601003, 0x816b8004, 0x7d6903a6, 0x4e800420}));
  // Position-independent: relative to the GOT pointer in r30.
  EXPECT_EQ(ppc32_plt_call_words(true, 0x20010, 0x20000), (Words{0x817e0010, 0x7d6903a6, 0x4e800420}));
  EXPECT_EQ(ppc32_plt_call_words(true, 0x40010, 0x20000), (Words{0x3d7e0002, 0x816b0010, 0x7d6903a6, 0x4e800420}));
}

TEST(PowerpcPlt, GlobalEntryStub) {
  EXPECT_EQ(global_entry_words(0x10000800, 0x10020010), (Words{0x3d8c0002, 0xe98cf810, 0x7d8903a6, 0x4e800420}));
}

TEST(PowerpcPlt, GlinkSizes) {
  EXPECT_EQ(glink_branch_table_end(32, false, 0), 0u);
  EXPECT_EQ(glink_branch_table_end(32, false, 1), 64u);
  EXPECT_EQ(glink_branch_table_end(32, false, 9), 32u + 64);
  EXPECT_EQ(glink_branch_table_end(32, false, 20), 80u + 64);
  EXPECT_EQ(glink_branch_table_end(64, true, 3), 4u * 3 + 64);
  EXPECT_EQ(glink_branch_table_end(64, false, 3), 8u * 3 + 64);
  EXPECT_EQ(glink_branch_table_end(64, false, 0x8001), 8u * 0x8001 + 64 + 4);
}

TEST(PowerpcPlt, Glink64Words) {
  // ELFv2: the resolver from offset 8, then one branch back per entry.
  Words v2 = glink64_words(true, 0x10000000, 0x10020000, 2, glink_branch_table_end(64, true, 2));
  ASSERT_EQ(v2.size(), 14u + 2);
  EXPECT_EQ(v2[0], 0x7c0802a6u);
  EXPECT_EQ(v2[13], 0x4e800420u);
  EXPECT_EQ(v2[14], 0x48000000u | ((8u - 64) & 0x3fffffc));
  EXPECT_EQ(v2[15], 0x48000000u | ((8u - 68) & 0x3fffffc));
  // ELFv1: li r0,i then the branch; past 0x8000 entries lis/ori.
  Words v1 = glink64_words(false, 0, 0, 0x8001, glink_branch_table_end(64, false, 0x8001));
  EXPECT_EQ(v1[14], 0x38000000u);
  EXPECT_EQ(v1[15], 0x48000000u | ((8u - 68) & 0x3fffffc));
  const size_t last = v1.size() - 3;
  EXPECT_EQ(v1[last], 0x3c000000u);
  EXPECT_EQ(v1[last + 1], 0x60008000u);
  EXPECT_EQ(8 + 4 * v1.size(), size_t{glink_branch_table_end(64, false, 0x8001)});
}

TEST(PowerpcPlt, Glink32Words) {
  for (bool pic : {false, true}) {
    SCOPED_TRACE(pic);
    // One entry: the resolver alone, 16 words.
    Words one = glink32_words(pic, 0x10000000, 0x10030000, 64);
    ASSERT_EQ(one.size(), 16u);
    EXPECT_EQ(one[pic ? 13 : 8], 0x4e800420u);
    // Nine: 32 bytes of nops before it, no branch.
    Words nine = glink32_words(pic, 0x10000000, 0x10030000, 96);
    ASSERT_EQ(nine.size(), 24u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(nine[i], 0x60000000u);
    // Twenty: twelve branches to the resolver, then eight nops.
    Words twenty = glink32_words(pic, 0x10000000, 0x10030000, 144);
    ASSERT_EQ(twenty.size(), 36u);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(twenty[i], 0x48000000u + (80 - 4 * i));
    for (int i = 12; i < 20; ++i) EXPECT_EQ(twenty[i], 0x60000000u);
  }
}

}  // namespace
}  // namespace quarry::powerpc
