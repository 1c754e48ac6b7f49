// The helper-thread team on its own.
#include "linker/base/worker-team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace quarry {
namespace {

// The parts of every job run once each, on any number of threads.
TEST(WorkerTeam, RunsEveryPartOnceJobAfterJob) {
  for (unsigned threads : {1u, 3u, 16u}) {
    Worker_team team(threads);
    for (size_t count : {0, 1, 7, 1000}) {
      std::vector<std::atomic<int>> runs(count);
      team.for_each_index(count, [&](size_t k) { runs[k].fetch_add(1); });
      for (size_t k = 0; k < count; ++k) ASSERT_EQ(runs[k].load(), 1) << threads << " " << k;
    }
  }
}

}  // namespace
}  // namespace quarry
