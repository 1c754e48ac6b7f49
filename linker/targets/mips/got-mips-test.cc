// The static MIPS GOT's layout: the reserved words, a run of page words
// per section that covers every page its addresses round to, then the
// words of locals, globals and TLS, each key once.
#include "linker/targets/mips/got-mips.h"

#include <gtest/gtest.h>

#include "linker/targets/mips/symbol-mips.h"

namespace quarry {
namespace {

TEST(MipsGot, LayoutAndOffsets) {
  using Got = Mips_output_data_got<32, false>;
  Got got;
  // The objects are only compared, never followed; a symbol keeps its
  // GOT key.
  auto* a = reinterpret_cast<Relobj*>(0x1000);
  auto* b = reinterpret_cast<Relobj*>(0x2000);
  Mips_global_symbol<32> g_symbol;
  Global_symbol* g = &g_symbol;
  got.add_page_range(a, 3, 0x18000);  // three pages
  got.add_page_range(a, 3, 0x18000);  // the same run again
  got.add_page_range(b, 1, 0x10);     // two: a start past 0x8000 rounds up
  got.add_local(a, 7, 4, Got::standard);
  got.add_local(a, 7, 4, Got::standard);
  got.add_global(a, g, Got::standard);
  got.add_global(b, g, Got::tls_pair);
  got.add_local(b, 2, 0, Got::tls_offset);
  got.add_tls_ldm(b);
  EXPECT_EQ(got.lay_out(nullptr), Got::Layout_result::ok);
  // 2 reserved + 5 pages + 1 local + 1 global + 1 (offset) + 2 (pair) + 2 (module pair).
  EXPECT_EQ(got.entry_count(), 14u);
  // A section at 0x412345: its addresses round to the pages 0x410000 to
  // 0x430000 (its end, 0x42a345, rounds to 0x430000).
  EXPECT_EQ(got.page_offset(a, 3, 0x412345, 0x410000), 8u);
  EXPECT_EQ(got.page_offset(a, 3, 0x412345, 0x430000), 16u);
  EXPECT_EQ(got.page_offset(a, 3, 0x412345, 0x440000), Got::none);
  EXPECT_EQ(got.page_offset(a, 3, 0x412345, 0x400000), Got::none);
  EXPECT_EQ(got.page_offset(b, 1, 0x500000, 0x500000), 20u);
  EXPECT_EQ(got.page_offset(b, 2, 0x500000, 0x500000), Got::none);
  EXPECT_EQ(got.local_offset(a, 7, 4, Got::standard), 28u);
  EXPECT_EQ(got.local_offset(a, 7, 0, Got::standard), Got::none);
  EXPECT_EQ(got.global_offset(a, g, Got::standard), 32u);
  // The TLS words follow: locals' first, then globals', then the module
  // pair of local-dynamic code.
  EXPECT_EQ(got.local_offset(b, 2, 0, Got::tls_offset), 36u);
  EXPECT_EQ(got.global_offset(b, g, Got::tls_pair), 40u);
  EXPECT_EQ(got.tls_ldm_offset(b), 48u);
  EXPECT_EQ(got.partition_count(), 1u);
  EXPECT_EQ(got.partition_offset(b), 0u);
}

// Objects whose words do not fit into one GOT get GOTs of their own, in
// input order, each with its own copy of the globals they use.
TEST(MipsGot, SplitsBetweenObjects) {
  using Got = Mips_output_data_got<32, false>;
  Got got;
  auto* a = reinterpret_cast<Relobj*>(0x1000);
  auto* b = reinterpret_cast<Relobj*>(0x2000);
  auto* c = reinterpret_cast<Relobj*>(0x3000);
  Mips_global_symbol<32> shared_symbol;
  Global_symbol* shared = &shared_symbol;
  // 10000 words each: two objects do not fit together (16380 a GOT).
  for (Relobj* object : {a, b, c}) {
    for (unsigned int i = 0; i < 10000; ++i) got.add_local(object, i, 0, Got::standard);
    got.add_global(object, shared, Got::standard);
  }
  EXPECT_EQ(got.lay_out(nullptr), Got::Layout_result::ok);
  EXPECT_EQ(got.partition_count(), 3u);
  EXPECT_EQ(got.partition_offset(a), 0u);
  // The first GOT: 2 reserved, 10000 locals, the global.
  EXPECT_EQ(got.partition_offset(b), 10003u * 4);
  EXPECT_EQ(got.partition_offset(c), 2u * 10003u * 4 - 8);
  EXPECT_EQ(got.global_offset(a, shared, Got::standard), 10002u * 4);
  EXPECT_EQ(got.global_offset(b, shared, Got::standard), (10003u + 10000u) * 4);
  EXPECT_EQ(got.entry_count(), 3u * 10001u + 2u);
  // Every object's entries lie within gp's reach of its own GOT.
  for (Relobj* object : {a, b, c})
    EXPECT_LE(got.global_offset(object, shared, Got::standard) - got.partition_offset(object), 0xfff0u);

  // One object alone too big for a GOT.
  Got big;
  for (unsigned int i = 0; i < 17000; ++i) big.add_local(a, i, 0, Got::standard);
  EXPECT_EQ(big.lay_out(nullptr), Got::Layout_result::too_big);
}

}  // namespace
}  // namespace quarry
