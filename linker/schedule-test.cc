// Stage thread counts: the user's count wins; otherwise the count follows
// the inputs but never exceeds the machine's hardware threads.
#include "linker/schedule.h"

#include <gtest/gtest.h>

namespace quarry {
namespace {

TEST(Stages, ThreadCounts) {
  struct Case {
    uint32_t given;
    uint64_t computed;
    unsigned hardware;
    int expected;
  } cases[] = {
      {0, 3, 8, 3}, {0, 20000, 8, 8}, {64, 20000, 8, 64}, {0, 20000, 0, 20000},
      {0, 1, 8, 1}, {5, 1, 8, 5},     {0, 0, 8, 1},       {0, uint64_t{1} << 40, 0, 0x7fffffff},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stage_thread_count(c.given, c.computed, c.hardware), c.expected)
        << c.given << " " << c.computed << " " << c.hardware;
}

}  // namespace
}  // namespace quarry
