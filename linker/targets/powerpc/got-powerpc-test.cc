// Where the PowerPC GOT's header goes: entry 0 on 64-bit; on 32-bit after
// the entries of a small GOT, and at index 0x2000 at the latest, before the
// entry (or pair) that would pass it, with _GLOBAL_OFFSET_TABLE_ on it.
#include <gtest/gtest.h>

#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/got-powerpc.h"

namespace quarry {
namespace {

class PowerpcGot : public ::testing::Test {
 protected:
  PowerpcGot() : symtab_(1024, nullptr) { install_target(find_target_by_format_name("elf32-powerpc")); }
  uint64_t got_symbol_value() {
    Global_symbol* symbol = symtab_.find_symbol_by_name("_GLOBAL_OFFSET_TABLE_", nullptr);
    EXPECT_NE(symbol, nullptr);
    return symbol != nullptr ? static_cast<Sized_global_symbol<32>*>(symbol)->value() : 0;
  }

  testing::Link_environment link_;
  Global_symbol_table symtab_;
};

TEST_F(PowerpcGot, SmallGotHasItsHeaderAtTheEnd) {
  Output_data_got_powerpc<32, true> got(&symtab_, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got.add_constant_entry(0), 4u * i);
  EXPECT_TRUE(got.header_pending());
  got.set_final_data_size();
  EXPECT_EQ(got.header_offset(), 40u);
  EXPECT_EQ(got.data_size(), 52u);
  EXPECT_EQ(got_symbol_value(), 40u);
}

TEST_F(PowerpcGot, LargeGotPlacesItsHeaderAt0x8000) {
  Output_data_got_powerpc<32, true> got(&symtab_, nullptr);
  for (int i = 0; i < 0x2000; ++i) got.add_constant_entry(0);
  EXPECT_TRUE(got.header_pending());
  // The 0x2001st entry follows the three header words.
  EXPECT_EQ(got.add_constant_entry(0), 0x8000u + 12);
  EXPECT_FALSE(got.header_pending());
  EXPECT_EQ(got.header_offset(), 0x8000u);
  EXPECT_EQ(got_symbol_value(), 0x8000u);
}

TEST_F(PowerpcGot, PairThatWouldPassTheLimitComesAfterTheHeader) {
  Output_data_got_powerpc<32, true> got(&symtab_, nullptr);
  for (int i = 0; i < 0x1fff; ++i) got.add_constant_entry(0);
  EXPECT_EQ(got.add_constant_entry_pair(0, 0), 4u * 0x1fff + 12);
  EXPECT_EQ(got.header_offset(), 4u * 0x1fff);
}

}  // namespace
}  // namespace quarry
