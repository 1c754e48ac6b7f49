#include "linker/base/worker-team.h"

#include <system_error>

#include "linker/base/options.h"
#include "linker/base/parameters.h"

namespace quarry {

unsigned helper_threads(Helper_stage stage) {
  if (!link_params->options_valid() || !link_params->options().threads()) return 1;
  const General_options& options = link_params->options();
  unsigned given =
      stage == Helper_stage::middle ? options.thread_count_middle() : options.thread_count_final();
  if (given == 0) given = options.thread_count();
  if (given == 0) given = std::thread::hardware_concurrency();
  return given == 0 ? 1 : given;
}

Worker_team::~Worker_team() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void Worker_team::take_parts(size_t count, Call call, const void* work) {
  for (size_t k = next_.fetch_add(1, std::memory_order_relaxed); k < count;
       k = next_.fetch_add(1, std::memory_order_relaxed))
    call(work, k);
}

void Worker_team::run(size_t count, Call call, const void* work) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    count_ = count;
    call_ = call;
    work_ = work;
    next_.store(0, std::memory_order_relaxed);
    ++generation_;
  }
  if (helpers_.empty()) {
    for (unsigned t = 1; t < threads_; ++t) {
      try {
        helpers_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  } else {
    start_.notify_all();
  }
  take_parts(count, call, work);
  // Only the helpers that joined the job before its parts ran out are
  // waited for; one that wakes later leaves this job alone.
  std::unique_lock<std::mutex> hold(lock_);
  done_.wait(hold, [this] { return busy_ == 0; });
}

void Worker_team::serve() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    start_.wait(hold, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (next_.load(std::memory_order_relaxed) >= count_) continue;
    const size_t count = count_;
    const Call call = call_;
    const void* work = work_;
    ++busy_;
    hold.unlock();
    take_parts(count, call, work);
    hold.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace quarry
