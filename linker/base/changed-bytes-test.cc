// The stores of an update's image leave exactly the bytes asked for,
// whatever the alignment of the range and wherever the differences fall
// against the pieces the comparison works in; bytes outside the range stay.
#include "linker/base/changed-bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarry {
namespace {

struct Store_case {
  size_t start;  // of the range, in a buffer aligned to the piece size
  size_t length;
  std::vector<size_t> differences;  // offsets in the range whose byte differs
};

std::vector<Store_case> store_cases() {
  return {
      {0, 0, {}},
      {0, 4096, {}},
      {0, 4096, {0}},
      {0, 4096, {4095}},
      {3, 1021, {508, 509, 510}},     // around a piece boundary, unaligned start
      {511, 2, {0, 1}},               // one byte on each side of a boundary
      {100, 5000, {411, 412, 4999}},  // the first byte of a piece and the last of the range
      {7, 13, {12}},
  };
}

TEST(ChangedBytes, StoresLeaveTheRequestedBytesAndTouchNothingElse) {
  for (const Store_case& c : store_cases()) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " length " + std::to_string(c.length));
    alignas(512) unsigned char image[8192];
    for (size_t k = 0; k < sizeof image; ++k) image[k] = static_cast<unsigned char>(k * 7 + 1);
    const std::vector<unsigned char> before(image, image + sizeof image);
    std::vector<unsigned char> wanted(before.begin() + c.start, before.begin() + c.start + c.length);
    for (size_t at : c.differences) wanted[at] ^= 0x5a;

    store_changed(image + c.start, wanted.data(), wanted.size());
    for (size_t k = 0; k < sizeof image; ++k) {
      const bool inside = k >= c.start && k < c.start + c.length;
      ASSERT_EQ(image[k], inside ? wanted[k - c.start] : before[k]) << "byte " << k;
    }

    store_zeros_changed(image + c.start, c.length);
    for (size_t k = 0; k < sizeof image; ++k) {
      const bool inside = k >= c.start && k < c.start + c.length;
      ASSERT_EQ(image[k], inside ? 0 : before[k]) << "byte " << k;
    }
  }
}

TEST(ChangedBytes, ACopyStoresWhatItsWriterChangedWhenItEnds) {
  unsigned char image[1500];
  for (size_t k = 0; k < sizeof image; ++k) image[k] = static_cast<unsigned char>(k);
  unsigned char* view = image + 10;
  {
    Changed_copy copy(&view, 1000, true);
    ASSERT_NE(view, image + 10);
    // The copy starts as the image: a writer that fills only part of it
    // leaves the rest as it was.
    EXPECT_EQ(view[5], image[15]);
    view[5] = 0xee;
    view[999] = 0xdd;
    EXPECT_EQ(image[15], 15);
  }
  EXPECT_EQ(image[15], 0xee);
  EXPECT_EQ(image[1009], 0xdd);
  EXPECT_EQ(image[1010], static_cast<unsigned char>(1010));

  unsigned char* direct = image;
  Changed_copy none(&direct, sizeof image, false);
  EXPECT_EQ(direct, image);
}

}  // namespace
}  // namespace quarry
