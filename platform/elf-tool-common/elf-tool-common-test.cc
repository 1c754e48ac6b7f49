// Byte-order loaders and storers of the ELF tool common, and its check of
// the member paths that thin archives record.
#include "platform/elf-tool-common/elf-tool-common.h"

#include <gtest/gtest.h>

#include "platform/elf-tool-common/archive.h"

namespace {

// Sizes 3 and 7 match no host integer; the loaders shift in one byte at a time, so bytes past the
// size never count.
TEST(ElfToolCommon, LoadsEveryWidthInBothOrders) {
  const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(load_le_value(bytes, 1), 0x01u);
  EXPECT_EQ(load_le_value(bytes, 3), 0x030201u);
  EXPECT_EQ(load_be_value(bytes, 3), 0x010203u);
  EXPECT_EQ(load_le_value(bytes, 7), 0x07060504030201u);
  EXPECT_EQ(load_be_value(bytes, 7), 0x01020304050607u);
  EXPECT_EQ(load_le_value(bytes, 8), 0x0807060504030201u);
  EXPECT_EQ(load_be_value(bytes, 8), 0x0102030405060708u);
}

TEST(ElfToolCommon, SignedLoadsExtendOnlyUpToFourBytes) {
  // load_signed_value reads through the shared load_value pointer, so the order must be set first:
  // fe ff is 0xfffe, or -2, little-endian, but would be -257 big-endian.
  select_byte_order(1);
  const unsigned char minus_two[2] = {0xfe, 0xff};
  EXPECT_EQ(load_signed_value(minus_two, 2), -2);
  const unsigned char most_negative[4] = {0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(load_signed_value(most_negative, 4), INT32_MIN);
  const unsigned char ones[5] = {0xff, 0xff, 0xff, 0xff, 0xff};
  // Five bytes of ones come back zero-extended, not as -1.
  EXPECT_EQ(load_signed_value(ones, 5), 0xffffffffff);
}

TEST(ElfToolCommon, StoresLeaveFollowingBytesAlone) {
  unsigned char le[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  // Only the low three bytes, 0x667788, are stored; the fourth array byte is a guard that must
  // keep 0xaa.
  store_le_value(le, 0x1122334455667788, 3);
  EXPECT_EQ(le[0], 0x88);
  EXPECT_EQ(le[1], 0x77);
  EXPECT_EQ(le[2], 0x66);
  EXPECT_EQ(le[3], 0xaa);
  unsigned char be[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  store_be_value(be, 0x1122334455667788, 3);
  EXPECT_EQ(be[0], 0x66);
  EXPECT_EQ(be[2], 0x88);
  EXPECT_EQ(be[3], 0xaa);
}

TEST(ElfToolCommon, HalvesFollowTheFileByteOrder) {
  const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  uint64_t high, low;
  select_byte_order(1);
  load_value_halves(bytes, &high, &low);
  // In little-endian order the high half is the second four bytes.
  EXPECT_EQ(high, 0x08070605u);
  EXPECT_EQ(low, 0x04030201u);
  select_byte_order(2);
  load_value_halves(bytes, &high, &low);
  EXPECT_EQ(high, 0x01020304u);
  EXPECT_EQ(low, 0x05060708u);
  // The pointers are process-wide, so put back their initial little-endian setting for whatever
  // runs next.
  select_byte_order(1);
}

TEST(ElfToolCommonDeathTest, UnacceptedSizesStop) {
  unsigned char buffer[8] = {};
  // Loaders take 1 to 8 bytes, storers only 1 to 4 or 8, so 5 stops a store but not a load.
  EXPECT_DEATH(load_le_value(buffer, 9), "Unhandled data length: 9");
  EXPECT_DEATH(store_be_value(buffer, 0, 5), "Unhandled data length: 5");
}

TEST(ArchiveReading, ContainedMemberPaths) {
  // Only a component that is exactly ".." counts, so "..a" passes, while "a/../b.o" is refused
  // although it resolves inside the directory.
  const std::pair<const char*, bool> cases[] = {
      {"a.o", true},   {"sub/b.o", true},   {"..a/b.o", true},  {"a/..b", true},
      {"./a.o", true}, {"/tmp/a.o", false}, {"../a.o", false},  {"a/../b.o", false},
      {"a/..", false}, {"..", false},       {"a//../b", false},
  };
  for (const auto& [path, contained] : cases) EXPECT_EQ(is_contained_member_path(path), contained) << path;
}

}  // namespace
