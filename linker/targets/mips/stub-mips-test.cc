// The lazy-binding stubs' list: symbols enter in the scan's order, leave
// again, and may come back; the offsets follow the list.
#include "linker/targets/mips/stub-mips.h"

#include <gtest/gtest.h>

#include <vector>

#include "linker/targets/mips/symbol-mips.h"

namespace quarry {
namespace {

TEST(MipsStubs, ListKeepsTheOrderOfEachAddAndRemove) {
  Mips_output_data_mips_stubs<64, false> stubs;
  Mips_global_symbol<64> symbols[4];
  Global_symbol* a = &symbols[0];
  Global_symbol* b = &symbols[1];
  Global_symbol* c = &symbols[2];
  Global_symbol* d = &symbols[3];
  stubs.add(a);
  stubs.add(b);
  stubs.add(c);
  stubs.add(a);  // already there
  stubs.remove(b);
  stubs.remove(b);  // already gone
  stubs.add(d);
  // One that comes back goes to the end, once.
  stubs.add(b);
  EXPECT_EQ(stubs.symbols(), (std::vector<Global_symbol*>{a, c, d, b}));
  stubs.remove(a);
  stubs.remove(d);
  EXPECT_FALSE(symbols[0].in_lazy_stubs);
  EXPECT_TRUE(symbols[1].in_lazy_stubs);
  // Each stub of the small form is 16 bytes, in the list's order.
  stubs.set_lazy_stub_offsets(10);
  EXPECT_EQ(stubs.symbols(), (std::vector<Global_symbol*>{c, b}));
  EXPECT_EQ(symbols[2].lazy_stub_offset, 0u);
  EXPECT_EQ(symbols[1].lazy_stub_offset, 16u);
  stubs.set_final_data_size();
  EXPECT_EQ(stubs.data_size(), 2u * 20);
  stubs.remove(c);
  stubs.remove(b);
  EXPECT_TRUE(stubs.empty());
}

}  // namespace
}  // namespace quarry
