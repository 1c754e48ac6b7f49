// The PLT words of each form, and the reach of the short entry.
#include "linker/targets/arm/plt-arm.h"

#include <gtest/gtest.h>

namespace quarry::arm {
namespace {

TEST(ArmPlt, FirstEntryLoadsTheResolverThroughTheGot) {
  uint32_t w[16];
  plt_first_entry_words(Plt_form::short_entries, 0x1000, 0x3000, w);
  EXPECT_EQ(w[0], 0xe52de004u);
  EXPECT_EQ(w[1], 0xe59fe004u);
  EXPECT_EQ(w[2], 0xe08fe00eu);
  EXPECT_EQ(w[3], 0xe5bef008u);
  EXPECT_EQ(w[4], 0x3000u - 0x1000u - 16);
  EXPECT_TRUE(plt_first_entry_word_is_data(Plt_form::short_entries, 4));
  EXPECT_FALSE(plt_first_entry_word_is_data(Plt_form::short_entries, 3));
  EXPECT_EQ(plt_first_entry_size(Plt_form::short_entries), 20u);
  EXPECT_EQ(plt_entry_size(Plt_form::short_entries), 12u);
  EXPECT_EQ(plt_entry_size(Plt_form::long_entries), 16u);
}

TEST(ArmPlt, ShortEntryReachesTwoHundredFiftySixMegabytes) {
  uint32_t w[4];
  // D = 0x0fffffff: the largest the three instructions hold.
  EXPECT_TRUE(plt_entry_words(Plt_form::short_entries, 0x1000, 0x1000 + 8 + 0x0fffffff, w));
  EXPECT_EQ(w[0], 0xe28fc6ffu);
  EXPECT_EQ(w[1], 0xe28ccaffu);
  EXPECT_EQ(w[2], 0xe5bcffffu);
  EXPECT_FALSE(plt_entry_words(Plt_form::short_entries, 0x1000, 0x1000 + 8 + 0x10000000, w));
  // A GOT below the PLT is out of reach too.
  EXPECT_FALSE(plt_entry_words(Plt_form::short_entries, 0x1000, 0x800, w));
}

TEST(ArmPlt, LongEntryHoldsEveryDistance) {
  uint32_t w[4];
  EXPECT_TRUE(plt_entry_words(Plt_form::long_entries, 0x1000, 0x1000 + 8 + 0x12345678, w));
  EXPECT_EQ(w[0], 0xe28fc201u);
  EXPECT_EQ(w[1], 0xe28cc623u);
  EXPECT_EQ(w[2], 0xe28cca45u);
  EXPECT_EQ(w[3], 0xe5bcf678u);
}

TEST(ArmPlt, NaclEntriesLoadTheSlotWithMovwMovt) {
  uint32_t w[16];
  plt_first_entry_words(Plt_form::nacl, 0x20000, 0x30000, w);
  EXPECT_EQ(w[0], 0xe30fcff8u);  // movw ip, #0xfff8
  EXPECT_EQ(w[1], 0xe340c000u);  // movt ip, #0
  EXPECT_EQ(w[11], 0xe50dc004u);
  EXPECT_EQ(w[15], 0xe12fff1cu);
  plt_entry_words(Plt_form::nacl, 0x20040, 0x30010, w);
  EXPECT_EQ(w[0], 0xe30fcfc0u);  // 0x30010 - 0x20050 = 0xffc0
  EXPECT_EQ(w[2], 0xe08cc00fu);
}

}  // namespace
}  // namespace quarry::arm
