// Helper threads inside one task of the final stage. A write task may hand
// pieces of its own work to a few threads when every piece writes only its
// own bytes, so that the result is the same however many threads run.
#ifndef LINKER_OUTPUT_WRITE_THREADS_H
#define LINKER_OUTPUT_WRITE_THREADS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quarry {

// How many threads a write task may spread its work over: the final
// stage's thread count, or one without --threads.
unsigned write_helper_threads();

// Runs WORK (k) for every k below COUNT on up to THREADS threads (this one
// among them), each taking the next index as it finishes one. Without
// helpers, or when none can be started, this thread runs them all in order.
template <typename Work>
void spread_over_threads(size_t count, unsigned threads, const Work& work) {
  std::atomic<size_t> next{0};
  auto loop = [&] {
    for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed))
      work(k);
  };
  std::vector<std::thread> helpers;
  size_t wanted = std::min<size_t>(threads, count);
  for (size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(loop);
    } catch (const std::system_error&) {
      break;
    }
  }
  loop();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace quarry

#endif  // LINKER_OUTPUT_WRITE_THREADS_H
