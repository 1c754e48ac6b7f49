// Rounding up to an alignment: the edge cases the layout meets, and the
// same answers as the division and mask forms the callers once wrote out.
#include "utility/align.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr uint64_t top = std::numeric_limits<uint64_t>::max();

TEST(AlignTo, EdgeCases) {
  struct Case {
    uint64_t value, alignment, expected;
  };
  const Case cases[] = {
      // 0 and 1 ask for nothing, even at the top of the range.
      {0, 0, 0},
      {5, 0, 5},
      {5, 1, 5},
      {top, 0, top},
      {top, 1, top},
      // Powers of two.
      {0, 8, 0},
      {1, 8, 8},
      {8, 8, 8},
      {9, 8, 16},
      {0x1001, 0x1000, 0x2000},
      {uint64_t{1} << 62, uint64_t{1} << 62, uint64_t{1} << 62},
      // Any other alignment (a script's ALIGN(12)).
      {1, 3, 3},
      {3, 3, 3},
      {4, 3, 6},
      {13, 12, 24},
      {10, 6, 12},
      // The top of the range: an aligned value stays, a sum past it wraps.
      {top - 7, 8, top - 7},
      {top, 8, 0},
      {top - 1, 3, 0},
      {top, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(trove::align_to(c.value, c.alignment), c.expected)
        << "align_to(" << c.value << ", " << c.alignment << ")";
}

// The layout's callers each wrote one of two forms; the one helper must give
// each the answer it got: the division form for every alignment, and the mask
// form for 0 and every power of two (the only alignments those callers see).
TEST(AlignTo, AgreesWithBothFormsCallersUsed) {
  auto divided = [](uint64_t x, uint64_t a) { return a == 0 ? x : (x + a - 1) / a * a; };
  auto masked = [](uint64_t x, uint64_t a) { return a == 0 ? x : (x + a - 1) & ~(a - 1); };
  const uint64_t values[] = {0, 1, 2, 3, 7, 8, 9, 4095, 4096, 4097, top / 2, top - 64, top - 9, top - 1, top};
  for (uint64_t a = 0; a <= 70; ++a) {
    for (uint64_t x : values) {
      EXPECT_EQ(trove::align_to(x, a), divided(x, a)) << "align_to(" << x << ", " << a << ")";
      if ((a & (a - 1)) == 0) EXPECT_EQ(trove::align_to(x, a), masked(x, a)) << "align_to(" << x << ", " << a << ")";
    }
  }
  for (unsigned shift = 0; shift < 64; ++shift) {
    const uint64_t a = uint64_t{1} << shift;
    for (uint64_t x : values) {
      EXPECT_EQ(trove::align_to(x, a), divided(x, a)) << "align_to(" << x << ", 1 << " << shift << ")";
      EXPECT_EQ(trove::align_to(x, a), masked(x, a)) << "align_to(" << x << ", 1 << " << shift << ")";
    }
  }
}

}  // namespace
