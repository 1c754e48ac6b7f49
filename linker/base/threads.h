// Locks, condition variables and once-guards whose kind follows --threads,
// and the work queue's two threading strategies: one thread, or a pool of
// detached workers that grows and shrinks per stage.
#ifndef LINKER_BASE_THREADS_H
#define LINKER_BASE_THREADS_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quarry {

class Task_scheduler;

class Lock_impl {
 public:
  virtual ~Lock_impl() {}
  virtual void acquire() = 0;
  virtual void release() = 0;
};

class Condvar_impl {
 public:
  virtual ~Condvar_impl() {}
  virtual void wait(Lock_impl* lock) = 0;
  virtual void wake_one() = 0;
  virtual void wake_all() = 0;
};

// What a lock is. One that follows the options is a real mutex with
// --threads and otherwise only checks that it is taken and released in
// balance: the locks of a link's own objects, which only the work queue's
// threads share. A mutex is real whatever --threads says: for state that
// outlives the link (process-wide caches and tables, since a later link of
// the same process, as in the tests, may run threads where the first did
// not), for objects made before the options are known, and for state that
// the helpers of a Worker_team touch. It needs no options to be made.
enum class Lock_kind { follows_options, mutex };

// The linker's one lock: held with Hold_lock (or Hold_optional_lock), waited
// on with Condvar_wrapper. Only the thread machinery itself (the pool's and
// the teams' parking, the output's helper threads) uses the standard mutex
// and condition variable directly, as they exist only where threads run.
class Lock_wrapper {
 public:
  explicit Lock_wrapper(Lock_kind kind = Lock_kind::follows_options);
  ~Lock_wrapper();
  Lock_wrapper(const Lock_wrapper&) = delete;
  Lock_wrapper& operator=(const Lock_wrapper&) = delete;
  void acquire() { impl_->acquire(); }
  void release() { impl_->release(); }
  Lock_impl* impl() const { return impl_; }

 private:
  Lock_impl* impl_;
};

// Holds a lock for a scope, so every way out of the guarded code releases it.
class Hold_lock {
 public:
  explicit Hold_lock(Lock_wrapper& lock) : lock_(lock) { lock_.acquire(); }
  ~Hold_lock() { lock_.release(); }
  Hold_lock(const Hold_lock&) = delete;
  Hold_lock& operator=(const Hold_lock&) = delete;

 private:
  Lock_wrapper& lock_;
};

// Holds a lock that may not exist yet (before the options are known only the
// main thread runs, so no lock is needed then).
class Hold_optional_lock {
 public:
  explicit Hold_optional_lock(Lock_wrapper* lock) : lock_(lock) {
    if (lock_) lock_->acquire();
  }
  ~Hold_optional_lock() {
    if (lock_) lock_->release();
  }
  Hold_optional_lock(const Hold_optional_lock&) = delete;
  Hold_optional_lock& operator=(const Hold_optional_lock&) = delete;

 private:
  Lock_wrapper* lock_;
};

class Condvar_wrapper {
 public:
  explicit Condvar_wrapper(Lock_wrapper& lock);
  ~Condvar_wrapper();
  Condvar_wrapper(const Condvar_wrapper&) = delete;
  Condvar_wrapper& operator=(const Condvar_wrapper&) = delete;
  void wait() { impl_->wait(lock_.impl()); }
  void wake_one() { impl_->wake_one(); }
  void wake_all() { impl_->wake_all(); }

 private:
  Lock_wrapper& lock_;
  Condvar_impl* impl_;
};

// Runs perform_once exactly once over the object's life, even when several
// threads ask at the same time. Each guard has a mutex of its own: a body
// that reports an error reaches the reporter's own once-guard, which a single
// process-wide mutex would deadlock on.
class Once {
 public:
  Once();
  virtual ~Once();
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  void execute_once(void* argument);
  bool was_run() const { return was_run_.load(std::memory_order_acquire); }

 protected:
  virtual void perform_once(void* argument) = 0;

 private:
  std::atomic<bool> was_run_{false};
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Creates the lock stored at *LOCK_POINTER, of KIND, the first time it is
// asked once the options are known.
class Initialize_lock : public Once {
 public:
  explicit Initialize_lock(Lock_wrapper** lock_pointer, Lock_kind kind = Lock_kind::follows_options)
      : lock_pointer_(lock_pointer), kind_(kind) {}
  bool initialize_if_ready();

 protected:
  void perform_once(void*) override;

 private:
  Lock_wrapper** lock_pointer_;
  Lock_kind kind_;
};

// Whether any pool worker was ever started in this process.
bool worker_threads_started();

// Whether this thread is inside a once-guard's body, holding its mutex: a
// body that ends the link (a fatal error while the target is chosen, say)
// must not let static destructors destroy that mutex while it is held.
bool inside_once_body();

class Workqueue_threader {
 public:
  explicit Workqueue_threader(Task_scheduler* workqueue) : workqueue_(workqueue) {}
  virtual ~Workqueue_threader() {}
  virtual void set_thread_count(int count) = 0;
  virtual bool should_thread_exit(int thread_number) = 0;

 protected:
  Task_scheduler* workqueue_;
};

class Workqueue_threader_single : public Workqueue_threader {
 public:
  explicit Workqueue_threader_single(Task_scheduler* workqueue) : Workqueue_threader(workqueue) {}
  void set_thread_count(int count) override;
  bool should_thread_exit(int) override { return false; }
};

// Thread numbers count the main thread as 0; workers are numbered from 1 in
// the order they start.
class Workqueue_threader_threadpool : public Workqueue_threader {
 public:
  explicit Workqueue_threader_threadpool(Task_scheduler* workqueue);
  ~Workqueue_threader_threadpool() override;
  void set_thread_count(int count) override;
  bool should_thread_exit(int thread_number) override;
  // A worker whose queue is done waits here until the pool is destroyed. A
  // link never destroys it, so its workers stay asleep until the process
  // ends: a thread that ended would first hand its stack back, and many
  // doing so at once, each emptying its mappings on every processor, cost
  // the end of the link more than the process ending with them asleep.
  void park_until_released();
  // The last thing a worker does: after it, the worker no longer touches the
  // pool or the work queue.
  void worker_done() { live_workers_.fetch_sub(1, std::memory_order_release); }

 private:
  void start_worker(int thread_number);

  std::mutex park_lock_;
  std::condition_variable park_wake_;
  bool released_ = false;

  std::atomic<int32_t> live_workers_{0};
  std::atomic<uint32_t> check_thread_count_{0};
  Lock_wrapper lock_;
  int32_t desired_thread_count_ = 1;
  int32_t thread_count_ = 1;
};

}  // namespace quarry

#endif
