// The helper-thread team on its own.
#include "linker/base/worker-team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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

// Teams on several threads at once share the helpers: every job still gets
// each of its parts run once, and no job waits for another's.
TEST(WorkerTeam, TeamsRunningAtOnceShareTheHelpers) {
  constexpr size_t callers = 4, jobs = 50, count = 300;
  std::vector<std::vector<std::atomic<int>>> runs(callers);
  for (auto& r : runs) r = std::vector<std::atomic<int>>(jobs * count);
  std::vector<std::thread> threads;
  for (size_t c = 0; c < callers; ++c) {
    threads.emplace_back([&, c] {
      Worker_team team(c + 2);
      for (size_t j = 0; j < jobs; ++j)
        team.for_each_index(count, [&](size_t k) { runs[c][j * count + k].fetch_add(1); });
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t c = 0; c < callers; ++c)
    for (size_t i = 0; i < jobs * count; ++i) ASSERT_EQ(runs[c][i].load(), 1) << c << " " << i;
}

// A part may spread work of its own: the helper running it then calls
// helpers in for its own job while the outer job still holds others, and
// every part of both still runs once.
TEST(WorkerTeam, PartsThatRunTeamsOfTheirOwn) {
  constexpr size_t outer = 40, inner = 50;
  std::vector<std::atomic<int>> runs(outer * inner);
  Worker_team team(8);
  team.for_each_index(outer, [&](size_t o) {
    Worker_team own(4);
    own.for_each_index(inner, [&](size_t k) { runs[o * inner + k].fetch_add(1); });
  });
  for (size_t i = 0; i < outer * inner; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

}  // namespace
}  // namespace quarry
