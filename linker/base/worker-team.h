// Helper threads inside one task: a task may hand pieces of its own work
// to a few threads when every piece writes only its own slots, so that the
// result is the same however many threads run.
#ifndef LINKER_BASE_WORKER_TEAM_H
#define LINKER_BASE_WORKER_TEAM_H

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

namespace quarry {

// Starts FN on a thread of its own in *THREAD. False, with *THREAD left as
// it was, when the system refuses a thread: the caller then does the work
// itself.
template <class Fn>
bool start_thread(std::thread* thread, Fn&& fn) {
  try {
    *thread = std::thread(std::forward<Fn>(fn));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// The stages whose thread counts helper threads follow.
enum class Helper_stage { middle, final };

// How many threads a task of STAGE may spread its work over: the stage's
// thread count (else --thread-count, else the processors), or one without
// --threads.
unsigned helper_threads(Helper_stage stage);

// Starts, in the background, the helpers that the teams of a link with
// --threads may take, so that the first jobs find them asleep rather than
// waiting for them to be made: the caller pays for one thread start. None
// without --threads.
void start_helper_threads();

// Up to THREADS threads, the caller's one among them, that run the parts of
// one job after another. The helpers come from one set of threads shared by
// every team of the link: they are started as the link starts, or when a
// job first needs them, and stay until the process ends, so a task that
// spreads its work does not pay for starting threads, and teams on several
// tasks at once share them. When every part writes only its own slots, the
// result does not depend on the thread count.
class Worker_team {
 public:
  explicit Worker_team(unsigned threads) : threads_(threads == 0 ? 1 : threads) {}
  Worker_team(const Worker_team&) = delete;
  Worker_team& operator=(const Worker_team&) = delete;

  unsigned size() const { return threads_; }

  // Runs WORK (k) for every k below COUNT; each thread takes the next k as
  // it finishes one. Returns when all are done.
  template <typename Work>
  void for_each_index(size_t count, const Work& work) {
    if (threads_ == 1 || count <= 1) {
      for (size_t k = 0; k < count; ++k) work(k);
      return;
    }
    run(
        count, [](const void* w, size_t k) { (*static_cast<const Work*>(w))(k); }, &work);
  }

  // Runs WORK (first, end) for every block of BLOCK consecutive indexes
  // below COUNT (the last may be shorter): where the work on one index is
  // small, taking the indexes one at a time from the shared counter costs
  // more than the work.
  template <typename Work>
  void for_each_block(size_t count, size_t block, const Work& work) {
    for_each_index((count + block - 1) / block,
                   [&](size_t b) { work(b * block, count - b * block < block ? count : (b + 1) * block); });
  }

 private:
  using Call = void (*)(const void*, size_t);
  void run(size_t count, Call call, const void* work);

  unsigned threads_;
};

}  // namespace quarry

#endif  // LINKER_BASE_WORKER_TEAM_H
