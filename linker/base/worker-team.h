// Helper threads inside one task: a task may hand pieces of its own work
// to a few threads when every piece writes only its own slots, so that the
// result is the same however many threads run.
#ifndef LINKER_BASE_WORKER_TEAM_H
#define LINKER_BASE_WORKER_TEAM_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace quarry {

// The stages whose thread counts helper threads follow.
enum class Helper_stage { middle, final };

// How many threads a task of STAGE may spread its work over: the stage's
// thread count (else --thread-count, else the processors), or one without
// --threads.
unsigned helper_threads(Helper_stage stage);

// Up to THREADS threads, the caller's one among them, that run the parts of
// one job after another: the helpers are started at the first job and kept
// until the team is destroyed. When every part writes only its own slots,
// the result does not depend on the thread count.
class Worker_team {
 public:
  explicit Worker_team(unsigned threads) : threads_(threads == 0 ? 1 : threads) {}
  ~Worker_team();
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
    run(count, [](const void* w, size_t k) { (*static_cast<const Work*>(w))(k); }, &work);
  }

 private:
  using Call = void (*)(const void*, size_t);
  void run(size_t count, Call call, const void* work);
  void serve();
  void take_parts(size_t count, Call call, const void* work);

  unsigned threads_;
  std::vector<std::thread> helpers_;
  std::mutex lock_;
  std::condition_variable start_;
  std::condition_variable done_;
  // The job, under the lock.
  uint64_t generation_ = 0;
  bool stopping_ = false;
  size_t count_ = 0;
  Call call_ = nullptr;
  const void* work_ = nullptr;
  unsigned busy_ = 0;  // helpers in the current job
  std::atomic<size_t> next_{0};
};

}  // namespace quarry

#endif  // LINKER_BASE_WORKER_TEAM_H
