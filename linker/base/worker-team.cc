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
//
// A job calls its helpers in as it turns out to need them: the caller
// calls the first, and each helper that joins calls up to two more while
// parts are left over for them. A job too small to need them is done
// before the first has woken, and its caller paid for one wake, not for
// every helper of the set waking at once to queue on the set's lock
// behind it. Threads the set lacks are started the same way, by the
// helpers, so that only the first one ever costs a caller a thread start.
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

  // Up to HELPERS threads in all: one is started here, and it starts the
  // others before it serves.
  void start(unsigned helpers) {
    unsigned to_start;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (started_ >= helpers || cannot_start_) return;
      to_start = helpers - started_;
      started_ += to_start;
      starting_ += to_start;
    }
    carry_out(Calls{0, 1}, to_start - 1);
  }

  void run(Job* job) {
    Calls calls;
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_.push_back(job);
      calls = call_in_locked(1);
    }
    carry_out(calls);
    take_parts(job);
    std::unique_lock<std::mutex> hold(lock_);
    open_.erase(std::find(open_.begin(), open_.end(), job));
    // Only the helpers that joined before the parts ran out are waited for.
    done_.wait(hold, [job] { return job->busy == 0; });
  }

 private:
  // Helpers to wake and threads to start.
  struct Calls {
    unsigned wakes = 0;
    unsigned starts = 0;
  };

  // Up to MOST more helpers for the open jobs, as many as they have parts
  // for beyond one for each thread on them or on its way: sleeping helpers
  // first, then new threads, up to the largest job's limit.
  Calls call_in_locked(unsigned most) {
    Calls calls;
    size_t wanted = 0;
    unsigned limit = 0;
    for (const Job* job : open_) {
      const size_t taken = job->next.load(std::memory_order_relaxed);
      const size_t on = size_t{job->joined} + 1;  // its caller among them
      if (job->joined >= job->limit || taken >= job->count || job->count - taken <= on) continue;
      wanted += std::min<size_t>(job->limit - job->joined, job->count - taken - on);
      limit = std::max(limit, job->limit);
    }
    size_t on_the_way = size_t{starting_} + called_;
    while (most != 0 && wanted > on_the_way) {
      if (sleeping_ > called_) {
        ++called_;
        ++calls.wakes;
      } else if (started_ < limit && !cannot_start_) {
        ++started_;
        ++starting_;
        ++calls.starts;
      } else {
        break;
      }
      ++on_the_way;
      --most;
    }
    return calls;
  }

  // The wakes and starts of CALLS; the first thread started starts MORE
  // others (counted already) before it serves.
  void carry_out(Calls calls, unsigned more = 0) {
    for (unsigned k = 0; k < calls.wakes; ++k) wake_.notify_one();
    for (unsigned made = 0; made < calls.starts; ++made) {
      std::thread helper;
      const unsigned then = made == 0 ? more : 0;
      if (!start_thread(&helper, [this, then] {
            carry_out(Calls{0, then});
            serve();
          })) {
        // A thread that cannot be started leaves its share to the others.
        std::lock_guard<std::mutex> hold(lock_);
        const unsigned missing = calls.starts - made + (made == 0 ? more : 0);
        started_ -= missing;
        starting_ -= missing;
        cannot_start_ = true;
        return;
      }
      helper.detach();
    }
  }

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
    --starting_;
    for (;;) {
      Job* job;
      while ((job = find_open_job()) == nullptr) {
        ++sleeping_;
        wake_.wait(hold);
        --sleeping_;
        if (called_ != 0) --called_;
      }
      ++job->joined;
      ++job->busy;
      // Two calls each, so that a large job has its helpers after a few
      // wakes in turn rather than one after another.
      const Calls calls = call_in_locked(2);
      hold.unlock();
      carry_out(calls);
      take_parts(job);
      hold.lock();
      if (--job->busy == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<Job*> open_;
  // Threads started, and those of them not yet serving.
  unsigned started_ = 0;
  unsigned starting_ = 0;
  // Helpers asleep on WAKE_, and the wakes sent them that none has taken
  // yet: a helper that is called but not yet up is not counted twice.
  unsigned sleeping_ = 0;
  unsigned called_ = 0;
  bool cannot_start_ = false;
};

}  // namespace

void start_helper_threads() {
  unsigned most = std::max(helper_threads(Helper_stage::middle), helper_threads(Helper_stage::final));
  // A thread count beyond the processors is left to the jobs that ask for
  // it: nothing is made ahead that the machine cannot run.
  const unsigned processors = std::thread::hardware_concurrency();
  if (processors != 0) most = std::min(most, processors);
  if (most > 1) Helper_set::get().start(most - 1);
}

void Worker_team::run(size_t count, Call call, const void* work) {
  Helper_set::Job job{count, call, work, threads_ - 1};
  Helper_set::get().run(&job);
}

}  // namespace quarry
