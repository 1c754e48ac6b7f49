// The helper threads of Worker_team: how many a stage may use, the one
// process-wide set of threads that serves every team, and the run that
// shares a task's parts out among its caller and the helpers.
#include "linker/base/worker-team.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "linker/base/parameters.h"

namespace quarry {

unsigned helper_threads(Helper_stage stage) {
  if (!link_params->options_valid() || !link_params->settings().threads) return 1;
  const Base_settings& settings = link_params->settings();
  unsigned given = stage == Helper_stage::middle ? settings.thread_count_middle : settings.thread_count_final;
  if (given == 0) given = settings.thread_count;
  if (given == 0) given = std::thread::hardware_concurrency();
  return given == 0 ? 1 : given;
}

namespace {

// The threads that help every team, and the jobs open to them. A job is
// open from its start until its caller has run out of parts; helpers join
// open jobs up to the job's own limit. The set and its threads live until
// the process ends: nothing here is destroyed, so that no exit path waits
// for them or tears down what a sleeping helper waits on.
class Helper_set {
 public:
  using Call = void (*)(const void*, size_t);

  struct Job {
    size_t count;
    Call call;
    const void* work;
    unsigned limit;  // helpers it may take
    std::atomic<size_t> next{0};
    unsigned joined = 0;  // under the set's lock
    unsigned busy = 0;    // under the set's lock
  };

  static Helper_set& get() {
    static Helper_set* set = new Helper_set;
    return *set;
  }

  void run(Job* job) {
    unsigned to_start = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_.push_back(job);
      if (started_ < job->limit && !cannot_start_) to_start = job->limit - started_;
      started_ += to_start;
    }
    wake_.notify_all();
    // Helpers are started as jobs need more than are there, outside the
    // lock, so that each one starts on the job while the next is made; a
    // thread that cannot be started leaves its share to the others.
    for (unsigned made = 0; made < to_start; ++made) {
      std::thread helper;
      if (!start_thread(&helper, [this] { serve(); })) {
        std::lock_guard<std::mutex> hold(lock_);
        started_ -= to_start - made;
        cannot_start_ = true;
        break;
      }
      helper.detach();
    }
    take_parts(job);
    std::unique_lock<std::mutex> hold(lock_);
    open_.erase(std::find(open_.begin(), open_.end(), job));
    // Only the helpers that joined before the parts ran out are waited for.
    done_.wait(hold, [job] { return job->busy == 0; });
  }

 private:
  static void take_parts(Job* job) {
    for (size_t k = job->next.fetch_add(1, std::memory_order_relaxed); k < job->count;
         k = job->next.fetch_add(1, std::memory_order_relaxed))
      job->call(job->work, k);
  }

  Job* find_open_job() {
    for (Job* job : open_)
      if (job->joined < job->limit && job->next.load(std::memory_order_relaxed) < job->count) return job;
    return nullptr;
  }

  void serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      Job* job;
      wake_.wait(hold, [&] { return (job = find_open_job()) != nullptr; });
      ++job->joined;
      ++job->busy;
      hold.unlock();
      take_parts(job);
      hold.lock();
      if (--job->busy == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<Job*> open_;
  unsigned started_ = 0;
  bool cannot_start_ = false;
};

}  // namespace

void Worker_team::run(size_t count, Call call, const void* work) {
  Helper_set::Job job{count, call, work, threads_ - 1};
  Helper_set::get().run(&job);
}

}  // namespace quarry
