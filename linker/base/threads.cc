// POSIX and balance-checking implementations of the linker's locks,
// condition variables and once-guards, and the detached worker pool.
#include "linker/base/threads.h"

#include <sched.h>

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/workqueue.h"

namespace quarry {

namespace {

// Reading the options before they are installed is the internal error
// "options" of their accessor.
bool threads_on() { return link_params->settings().threads; }

// The real lock, a default POSIX mutex. pthread calls return their error code instead of setting
// errno, so each result goes to strerror directly, and every non-zero one is reported as fatal.
class Lock_impl_threads : public Lock_impl {
 public:
  Lock_impl_threads() {
    pthread_mutexattr_t attributes;
    int err = pthread_mutexattr_init(&attributes);
    if (err != 0) report_fatal(_("pthead_mutexattr_init failed: %s"), strerror(err));
    err = pthread_mutex_init(&mutex_, &attributes);
    if (err != 0) report_fatal(_("pthread_mutex_init failed: %s"), strerror(err));
    err = pthread_mutexattr_destroy(&attributes);
    if (err != 0) report_fatal(_("pthread_mutexattr_destroy failed: %s"), strerror(err));
  }
  ~Lock_impl_threads() override {
    int err = pthread_mutex_destroy(&mutex_);
    if (err != 0) report_fatal(_("pthread_mutex_destroy failed: %s"), strerror(err));
  }
  void acquire() override {
    int err = pthread_mutex_lock(&mutex_);
    if (err != 0) report_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  }
  void release() override {
    int err = pthread_mutex_unlock(&mutex_);
    if (err != 0) report_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
  }
  // Condvar_impl_threads::wait needs the raw mutex, since pthread_cond_wait must itself unlock and
  // relock it.
  pthread_mutex_t* mutex() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Without threads a lock only checks that it is used in balance, so a path
// that takes a lock twice fails loudly instead of deadlocking later.
class Lock_impl_nothreads : public Lock_impl {
 public:
  ~Lock_impl_nothreads() override { internal_assert(!held_); }
  void acquire() override {
    internal_assert(!held_);
    held_ = true;
  }
  void release() override {
    internal_assert(held_);
    held_ = false;
  }
  bool held() const { return held_; }

 private:
  // A plain bool is enough, as this kind is made only when the options say no threads.
  bool held_ = false;
};

class Condvar_impl_threads : public Condvar_impl {
 public:
  Condvar_impl_threads() {
    int err = pthread_cond_init(&cond_, nullptr);
    if (err != 0) report_fatal(_("pthread_cond_init failed: %s"), strerror(err));
  }
  ~Condvar_impl_threads() override {
    int err = pthread_cond_destroy(&cond_);
    if (err != 0) report_fatal(_("pthread_cond_destroy failed: %s"), strerror(err));
  }
  // The caller must hold the lock. The wait gives it up while asleep and has it again on return.
  // POSIX allows wakeups without a signal, so callers must test their condition again. The cast is
  // unchecked: the lock has to be a Lock_impl_threads.
  void wait(Lock_impl* lock) override {
    int err = pthread_cond_wait(&cond_, static_cast<Lock_impl_threads*>(lock)->mutex());
    if (err != 0) report_fatal(_("pthread_cond_wait failed: %s"), strerror(err));
  }
  void wake_one() override {
    int err = pthread_cond_signal(&cond_);
    if (err != 0) report_fatal(_("pthread_cond_signal failed: %s"), strerror(err));
  }
  void wake_all() override {
    int err = pthread_cond_broadcast(&cond_);
    if (err != 0) report_fatal(_("pthread_cond_broadcast failed: %s"), strerror(err));
  }

 private:
  pthread_cond_t cond_;
};

class Condvar_impl_nothreads : public Condvar_impl {
 public:
  // Returns at once with the lock still held, since there is no other thread to wait for. The wake
  // calls have nobody to wake.
  void wait(Lock_impl* lock) override { internal_assert(static_cast<Lock_impl_nothreads*>(lock)->held()); }
  void wake_one() override {}
  void wake_all() override {}
};

}  // namespace

Lock_wrapper::Lock_wrapper(Lock_kind kind) {
  // The kind is tested first, so a Lock_kind::mutex lock never reads link_params and can be made
  // before the options exist.
  if (kind == Lock_kind::mutex || threads_on())
    impl_ = new Lock_impl_threads;
  else
    impl_ = new Lock_impl_nothreads;
}

Lock_wrapper::~Lock_wrapper() { delete impl_; }

Condvar_wrapper::Condvar_wrapper(Lock_wrapper& lock) : lock_(lock) {
  if (threads_on())
    impl_ = new Condvar_impl_threads;
  else
    impl_ = new Condvar_impl_nothreads;
}

Condvar_wrapper::~Condvar_wrapper() { delete impl_; }

namespace {
// A depth and not a flag, because one guard's body can run another's: the depth goes 1, 2, then
// back to 1 when the inner body ends, and the thread still counts as inside the outer one.
thread_local int once_body_depth = 0;
}  // namespace

bool inside_once_body() { return once_body_depth != 0; }

Once::Once() {}

// No thread may still be in execute_once here: destroying a locked mutex is undefined.
Once::~Once() { pthread_mutex_destroy(&mutex_); }

// The first test skips the mutex once the body has finished. Its acquire load pairs with the
// release store below, so a caller that returns early still sees everything the body wrote. A body
// must not call execute_once on its own guard, whose mutex its thread already holds.
void Once::execute_once(void* argument) {
  if (was_run_.load(std::memory_order_acquire)) return;
  // The guard's own mutex, not a process-wide one: a body that reports an
  // error reaches the reporter's lock initialiser, another Once, while this
  // one is held.
  int err = pthread_mutex_lock(&mutex_);
  if (err != 0) report_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  // Tested again because another thread may have run the body while this one waited. The mutex
  // already orders the two, so a relaxed load will do.
  if (!was_run_.load(std::memory_order_relaxed)) {
    ++once_body_depth;
    perform_once(argument);
    --once_body_depth;
    // Set only after the body returns. Set earlier, it would let other callers leave before the
    // work was done.
    was_run_.store(true, std::memory_order_release);
  }
  err = pthread_mutex_unlock(&mutex_);
  if (err != 0) report_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
}

// The options are checked before the guard is entered, so a call that comes too early does not use
// up the single run and a later one can still create the lock.
bool Initialize_lock::initialize_if_ready() {
  if (!link_params->options_valid()) return false;
  execute_once(nullptr);
  return true;
}

// Nothing here frees the lock; it belongs to whoever owns the pointer.
void Initialize_lock::perform_once(void*) { *lock_pointer_ = new Lock_wrapper(kind_); }

void Workqueue_threader_single::set_thread_count(int count) { internal_assert(count > 0); }

namespace {

// Never reset, so it stays true after a pool is gone.
std::atomic<bool> any_worker_started{false};

// Carries a worker's arguments through the one pointer pthread_create passes. start_worker
// allocates it and run_worker deletes it.
struct Thread_record {
  Workqueue_threader_threadpool* pool;
  Task_scheduler* workqueue;
  int thread_number;
};

// The pool pointer is copied out because the record is deleted before parking. worker_done must
// come last: once the count reaches zero the destructor can finish and the pool's memory may go.
void* run_worker(void* argument) {
  Thread_record* record = static_cast<Thread_record*>(argument);
  Workqueue_threader_threadpool* pool = record->pool;
  record->workqueue->run_tasks(record->thread_number);
  delete record;
  pool->park_until_released();
  pool->worker_done();
  return nullptr;
}

void fatal_thread_call(const char* call, int err) { report_fatal(_("%s failed: %s"), call, strerror(err)); }

}  // namespace

bool worker_threads_started() { return any_worker_started.load(std::memory_order_acquire); }

Workqueue_threader_threadpool::Workqueue_threader_threadpool(Task_scheduler* workqueue)
    : Workqueue_threader(workqueue) {}

Workqueue_threader_threadpool::~Workqueue_threader_threadpool() {
  // Every worker ends at its next check; none is ever joined. A link never
  // destroys its queue, but whoever does must not free it under a worker
  // that is still on its way out, so wait until the last one has left.
  {
    // Set under park_lock_, so a worker between testing released_ and falling asleep cannot miss
    // the notification. One that parks later finds it true and passes straight through.
    std::lock_guard<std::mutex> hold(park_lock_);
    released_ = true;
  }
  park_wake_.notify_all();
  workqueue_->set_thread_count(0);
  while (live_workers_.load(std::memory_order_acquire) != 0) sched_yield();
}

// thread_count_ includes the main thread. Growing from 1 to 4 starts workers 1, 2 and 3; an equal
// count starts none. Shrinking stops nobody here: it raises a flag, and workers leave through
// should_thread_exit.
void Workqueue_threader_threadpool::set_thread_count(int count) {
  int first_new;
  {
    Hold_lock hold(lock_);
    desired_thread_count_ = count;
    if (count < thread_count_) {
      check_thread_count_.store(1, std::memory_order_release);
      return;
    }
    first_new = thread_count_;
  }
  for (int number = first_new; number < count; ++number) {
    start_worker(number);
    Hold_lock hold(lock_);
    ++thread_count_;
  }
}

void Workqueue_threader_threadpool::start_worker(int thread_number) {
  pthread_attr_t attributes;
  int err = pthread_attr_init(&attributes);
  if (err != 0) fatal_thread_call("pthread_attr_init", err);
  // Nobody joins a worker, so live_workers_ is what tells the destructor that it has left.
  err = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (err != 0) fatal_thread_call("pthread_attr_setdetachstate", err);
  Thread_record* record = new Thread_record{this, workqueue_, thread_number};
  // Counted before the thread exists. If the worker counted itself, the destructor could read zero
  // while it was still starting.
  live_workers_.fetch_add(1, std::memory_order_relaxed);
  any_worker_started.store(true, std::memory_order_release);
  pthread_t thread;
  err = pthread_create(&thread, &attributes, run_worker, record);
  if (err != 0) fatal_thread_call("pthread_create", err);
  err = pthread_attr_destroy(&attributes);
  if (err != 0) fatal_thread_call("pthread_attr_destroy", err);
}

void Workqueue_threader_threadpool::park_until_released() {
  std::unique_lock<std::mutex> hold(park_lock_);
  park_wake_.wait(hold, [this] { return released_; });
}

bool Workqueue_threader_threadpool::should_thread_exit(int thread_number) {
  // Lets workers skip lock_ while no shrink is pending.
  if (check_thread_count_.load(std::memory_order_acquire) == 0) return false;
  Hold_lock hold(lock_);
  if (thread_number > desired_thread_count_) {
    --thread_count_;
    // The flag drops only when enough threads have gone, so that the remaining ones keep checking
    // until then.
    if (thread_count_ <= desired_thread_count_) check_thread_count_.store(0);
    return true;
  }
  return false;
}

}  // namespace quarry
