// The free list's first-fit allocation and hole rules, and the LEB128
// routines the DWARF readers fall back on.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/leb128.h"

namespace quarry {
namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

TEST(FreeList, RemoveSplitsTrimsAndDropsSmallHoles) {
  struct Case {
    int64_t start, end;
    Ranges expected;
  };
  const Case cases[] = {
      {10, 20, {{0, 10}, {20, 100}}}, {2, 98, {}},             // both holes of 2 bytes are given up
      {0, 50, {{50, 100}}},           {50, 97, {{0, 50}}},     // 3 bytes after: dropped
      {50, 96, {{0, 50}, {96, 100}}}, {200, 300, {{0, 100}}},  // not free: nothing changes
  };
  for (const Case& c : cases) {
    Free_list list;
    list.init(100, false);
    list.remove(c.start, c.end);
    EXPECT_EQ(list.ranges(), c.expected) << c.start << ".." << c.end;
  }
}

TEST(FreeList, RemoveAfterTheCursorFellOffTheEnd) {
  Free_list list;
  list.init(100, false);
  list.remove(10, 20);   // [0,10) [20,100)
  list.remove(20, 100);  // deletes the last node; the cursor is at the end
  list.remove(2, 8);     // still found in the first node: [0,2) and [8,10) are too small
  EXPECT_EQ(list.ranges(), Ranges{});
  Free_list other;
  other.init(100, false);
  other.remove(50, 100);
  other.remove(10, 20);
  EXPECT_EQ(other.ranges(), (Ranges{{0, 10}, {20, 50}}));
}

TEST(FreeList, AllocateFirstFitAlignedAndGrowing) {
  Free_list list;
  list.init(100, false);
  EXPECT_EQ(list.allocate(8, 8, 0), 0);
  EXPECT_EQ(list.ranges(), (Ranges{{8, 100}}));

  Free_list shifted;
  shifted.init(100, false);
  shifted.remove(0, 3);  // leaves [3,100)
  EXPECT_EQ(shifted.ranges(), (Ranges{{3, 100}}));
  EXPECT_EQ(shifted.allocate(8, 8, 0), 8);
  EXPECT_EQ(shifted.ranges(), (Ranges{{3, 8}, {16, 100}}));

  Free_list growing;
  growing.init(100, true);
  growing.remove(0, 90);
  EXPECT_EQ(growing.allocate(20, 1, 0), 90);
  EXPECT_EQ(growing.length(), 110);
  // Nothing free at all: the range goes at the end, aligned.
  EXPECT_EQ(growing.allocate(4, 16, 0), 112);
  EXPECT_EQ(growing.length(), 116);

  Free_list full;
  full.init(16, false);
  full.remove(0, 16);
  EXPECT_EQ(full.allocate(8, 1, 0), -1);
  EXPECT_EQ(full.ranges(), Ranges{});
  Free_list small;
  small.init(16, false);
  EXPECT_EQ(small.allocate(32, 1, 0), -1);
  EXPECT_EQ(small.ranges(), (Ranges{{0, 16}}));

  Free_list empty_request;
  empty_request.init(100, false);
  EXPECT_EQ(empty_request.allocate(0, 16, 5), 16);
  EXPECT_EQ(empty_request.ranges(), (Ranges{{0, 100}}));

  Free_list minimum;
  minimum.init(100, false);
  EXPECT_EQ(minimum.allocate(10, 1, 40), 40);
  EXPECT_EQ(minimum.ranges(), (Ranges{{0, 40}, {50, 100}}));
}

TEST(FreeList, SmallestHoleKeepsRoomAfterTheRange) {
  Free_list list;
  list.init(32, false);
  list.set_min_hole_size(8);
  // 30 bytes would leave a 2-byte hole, less than the minimum.
  EXPECT_EQ(list.allocate(30, 1, 0), -1);
  EXPECT_EQ(list.allocate(32, 1, 0), 0);  // an exact fit is always fine
  EXPECT_EQ(list.ranges(), Ranges{});
}

// An update's layout takes the old room of what it makes again only when
// all of it is free, and puts new tables into the free room at the end.
TEST(FreeList, TakeOnlyFreeRangesAndTheTailOfTheSpace) {
  Free_list list;
  list.init(100, true);
  list.remove(40, 60);  // [0,40) [60,100)
  EXPECT_TRUE(list.take(10, 20));
  EXPECT_EQ(list.ranges(), (Ranges{{0, 10}, {20, 40}, {60, 100}}));
  EXPECT_FALSE(list.take(30, 50));  // runs into the used range: nothing changes
  EXPECT_FALSE(list.take(5, 25));   // spans two free ranges
  EXPECT_EQ(list.ranges(), (Ranges{{0, 10}, {20, 40}, {60, 100}}));
  EXPECT_TRUE(list.take(70, 70));  // empty
  EXPECT_EQ(list.tail_start(), 60);
  EXPECT_TRUE(list.take(60, 100));
  EXPECT_EQ(list.tail_start(), 100);  // nothing free at the end: the length
  EXPECT_EQ(list.allocate(8, 8, list.tail_start()), 104);
  EXPECT_EQ(list.length(), 112);
}

TEST(Leb128, DecodesEncodesAndCounts) {
  testing::Link_environment environment;
  const unsigned char u[] = {0x8e, 0x26};
  size_t length = 0;
  EXPECT_EQ(decode_uleb128_tail(u, &length, 0xe5), 624485u);
  EXPECT_EQ(length, 3u);
  const unsigned char s[] = {0xbb, 0x78};
  EXPECT_EQ(decode_sleb128_tail(s, &length, 0xc0), -123456);
  EXPECT_EQ(length, 3u);
  const unsigned char big[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01};
  EXPECT_EQ(decode_uleb128_tail(big, &length, 0xff), ~uint64_t{0});
  EXPECT_EQ(length, 11u);
  // Ten continuation bytes after the first: the walk stops at 11 bytes.
  const unsigned char endless[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  ::testing::internal::CaptureStderr();
  decode_sleb128_tail(endless, &length, 0x81);
  std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(length, 11u);
  EXPECT_NE(warning.find("Unusually large LEB128 decoded"), std::string::npos) << warning;

  struct Case {
    uint64_t value;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {{0, {0x00}},
                        {127, {0x7f}},
                        {128, {0x80, 0x01}},
                        {624485, {0xe5, 0x8e, 0x26}},
                        {uint64_t{1} << 63, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}}};
  for (const Case& c : cases) {
    std::vector<unsigned char> out;
    append_uleb128(&out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(uleb128_byte_count(c.value), c.bytes.size()) << c.value;
    if (c.bytes.size() > 1) {
      EXPECT_EQ(decode_uleb128_tail(c.bytes.data() + 1, &length, c.bytes[0]), c.value);
      EXPECT_EQ(length, c.bytes.size());
    }
  }
}

// The bounded readers stop at the end they are given, moving nothing.
TEST(Leb128, BoundedReadersStayInsideTheirBytes) {
  testing::Link_environment environment;
  const unsigned char bytes[] = {0xe5, 0x8e, 0x26, 0x7f, 0x80};
  const unsigned char* p = bytes;
  uint64_t u = 0;
  ASSERT_TRUE(read_uleb128(&p, bytes + 5, &u));
  EXPECT_EQ(u, 624485u);
  EXPECT_EQ(p, bytes + 3);
  int64_t s = 0;
  ASSERT_TRUE(read_sleb128(&p, bytes + 5, &s));
  EXPECT_EQ(s, -1);
  EXPECT_EQ(p, bytes + 4);
  // 0x80 says more follow, and nothing does.
  EXPECT_FALSE(read_uleb128(&p, bytes + 5, &u));
  EXPECT_FALSE(read_sleb128(&p, bytes + 5, &s));
  EXPECT_EQ(p, bytes + 4);
  const unsigned char* q = bytes;
  EXPECT_FALSE(read_uleb128(&q, bytes + 2, &u));  // cut inside the first number
  EXPECT_FALSE(read_uleb128(&q, bytes, &u));      // no bytes at all
  EXPECT_EQ(q, bytes);
}

}  // namespace
}  // namespace quarry
