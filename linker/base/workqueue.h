// Tasks and the work queue that runs them. A task names the token that still
// blocks it and the tokens it holds while it runs; the queue parks blocked
// tasks on their token, hands runnable ones to threads, releases a finished
// task's tokens and requeues the tasks that were waiting on them.
#ifndef LINKER_BASE_WORKQUEUE_H
#define LINKER_BASE_WORKQUEUE_H

#include <cstdint>
#include <string>

#include "linker/base/threads.h"

namespace quarry {

class General_options;
class Task_scheduler;
class Task_token;
class Task_lock_set;

class Task {
 public:
  Task() {}
  virtual ~Task() {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Called under the work-queue lock: the token that still blocks the task,
  // or null when it may run now.
  virtual Task_token* blocking_token() = 0;
  // Called under the work-queue lock: the tokens held while the task runs.
  virtual void fill_lock_set(Task_lock_set* lock_set) = 0;
  virtual void run(Task_scheduler* workqueue) = 0;
  virtual std::string task_name() const = 0;

  // The name is computed only when the task debug lines need it.
  const std::string& name() {
    if (name_.empty()) name_ = task_name();
    return name_;
  }
  bool should_run_soon() const { return run_soon_; }
  void set_should_run_soon() { run_soon_ = true; }
  Task* list_next() const { return list_next_; }
  void set_list_next(Task* next);
  void clear_list_next() { list_next_ = nullptr; }

 private:
  Task* list_next_ = nullptr;
  std::string name_;
  bool run_soon_ = false;
};

// The one way a subsystem declares a task: a class deriving from Task whose
// body holds its constructor, any destructor and this line, which declares
// the four operations the work queue calls, defined in the subsystem's .cc:
//
//   class Read_relocs : public Task {
//    public:
//     Read_relocs(..., Task_token* this_blocker, Task_token* next_blocker);
//     QUARRY_DECLARE_TASK_BODY;
//   };
#define QUARRY_DECLARE_TASK_BODY                        \
  Task_token* blocking_token() override;                \
  void fill_lock_set(Task_lock_set* lock_set) override; \
  void run(Task_scheduler* workqueue) override;         \
  std::string task_name() const override

// An intrusive singly linked list of tasks through their list link.
class Task_list {
 public:
  Task_list() {}
  ~Task_list();
  Task_list(const Task_list&) = delete;
  Task_list& operator=(const Task_list&) = delete;
  bool empty() const { return head_ == nullptr; }
  void push_back(Task* task);
  void push_front(Task* task);
  Task* pop_front();

 private:
  Task* head_ = nullptr;
  Task* tail_ = nullptr;
};

// A blocker counts the holders that have not yet released it; a lock is held
// by one writer task at a time. Every token is guarded by the work-queue lock.
class Task_token {
 public:
  enum Kind { BLOCKER, LOCK };
  explicit Task_token(Kind kind, int32_t blockers = 0);
  ~Task_token();
  Task_token(const Task_token&) = delete;
  Task_token& operator=(const Task_token&) = delete;

  bool is_blocker() const { return is_blocker_; }
  bool is_blocked() const;
  void add_blocker();
  void add_blockers(int32_t count);
  bool remove_blocker();
  bool is_writable() const;
  void add_writer(const Task* task);
  void remove_writer(const Task* task);

  void add_waiting(Task* task) { waiting_.push_back(task); }
  Task* pop_waiting() { return waiting_.pop_front(); }

 private:
  bool is_blocker_;
  int32_t blockers_;
  const Task* writer_ = nullptr;
  Task_list waiting_;
};

// A new blocker token that COUNT tasks must release.
inline Task_token* new_blocker(int32_t count) { return new Task_token(Task_token::BLOCKER, count); }

// The tokens a running task holds; blockers are released and locks given up
// when it finishes.
class Task_lock_set {
 public:
  static const int capacity = 4;
  void clear() { count_ = 0; }
  void add(const Task* task, Task_token* token);
  int count() const { return count_; }
  Task_token* token(int i) const { return tokens_[i]; }

 private:
  int32_t count_ = 0;
  Task_token* tokens_[capacity] = {};
};

class Task_function;

class Task_function_runner {
 public:
  virtual ~Task_function_runner() {}
  virtual void invoke(Task_scheduler* workqueue, Task_function* task) = 0;
};

// Runs one runner once its blocker drops to zero; owns both.
class Task_function : public Task {
 public:
  Task_function(Task_function_runner* runner, Task_token* blocker, const char* name);
  ~Task_function() override;
  Task_token* blocking_token() override;
  void fill_lock_set(Task_lock_set*) override {}
  void run(Task_scheduler* workqueue) override;
  std::string task_name() const override { return name_; }

 private:
  Task_function_runner* runner_;
  Task_token* blocker_;
  const char* name_;
};

class Task_scheduler {
 public:
  // Needs the options: --threads picks the lock kinds and the threader.
  Task_scheduler();
  ~Task_scheduler();
  Task_scheduler(const Task_scheduler&) = delete;
  Task_scheduler& operator=(const Task_scheduler&) = delete;

  void enqueue_task(Task* task);
  void enqueue_task_soon(Task* task);
  void enqueue_task_next(Task* task);
  void set_thread_count(int count);
  void add_token_blocker(Task_token* token);

  // While a batch is open on a thread's loop of enqueue calls, the sleeping
  // threads are not woken task by task (each would take the queue's lock
  // from the thread still queueing) but all at once when it closes.
  class Batch {
   public:
    explicit Batch(Task_scheduler* workqueue);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Task_scheduler* workqueue_;
  };

  void run_tasks(int thread_number);
  bool process_next_task(int thread_number);
  // Whether the caller's task is the only one running, and none waits or is
  // queued: nothing else can then start until the caller queues it.
  bool runs_alone();

 private:
  void add_to_queue(Task_list* list, Task* task, bool front);
  void park(Task* task, Task_token* token);
  Task* find_runnable_in_list(Task_list* list);
  Task* find_runnable();
  Task* find_runnable_or_wait(int thread_number);
  Task* release_task_locks(Task* task, Task_lock_set* lock_set);
  bool requeue_released_task(Task* task, bool by_blocker, Task** next);

  Lock_wrapper lock_;
  Task_list run_soon_;
  Task_list main_;
  int32_t running_ = 0;
  int32_t waiting_ = 0;
  // Open batches, and tasks queued in them whose wake is still owed.
  int32_t batches_ = 0;
  int32_t owed_wakes_ = 0;
  // Set once the main thread (number 0) runs the queue; only then can an
  // empty queue be finished.
  bool main_thread_running_ = false;
  Condvar_wrapper condvar_;
  Workqueue_threader* threader_;
};

}  // namespace quarry

#endif
