// The task lists, tokens and the work queue's scheduling rules.
#include "linker/base/workqueue.h"

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/timer.h"

namespace quarry {

// Runs tasks on one or more threads, with the lists, tokens and counters guarded by one lock. A
// queued task goes to one of two lists, or, when a token blocks it, waits on that token. A thread
// takes a runnable task and its tokens under the lock, runs it unlocked, then releases the tokens,
// which frees waiters and may hand one of them straight to the same thread. Lists are linked
// through the tasks themselves, so a task must be off one list before it joins another. The counts
// of running and parked tasks tell a finished queue from a stuck one.
void Task::set_list_next(Task* next) {
  internal_assert(list_next_ == nullptr);
  list_next_ = next;
}

Task_list::~Task_list() { internal_assert(head_ == nullptr && tail_ == nullptr); }

void Task_list::push_back(Task* task) {
  internal_assert(task->list_next() == nullptr);
  if (head_ == nullptr) {
    head_ = tail_ = task;
  } else {
    tail_->set_list_next(task);
    tail_ = task;
  }
}

void Task_list::push_front(Task* task) {
  internal_assert(task->list_next() == nullptr);
  if (head_ == nullptr) {
    head_ = tail_ = task;
  } else {
    task->set_list_next(head_);
    head_ = task;
  }
}

Task* Task_list::pop_front() {
  Task* task = head_;
  if (task == nullptr) return nullptr;
  if (task == tail_) {
    internal_assert(task->list_next() == nullptr);
    head_ = tail_ = nullptr;
  } else {
    internal_assert(task->list_next() != nullptr);
    head_ = task->list_next();
    // The link is cleared because both pushes insist on a null one, and a popped task may be
    // pushed again.
    task->clear_list_next();
  }
  return task;
}

Task_token::Task_token(Kind kind, int32_t blockers) : is_blocker_(kind == BLOCKER), blockers_(blockers) {}

// The waiting list's own destructor checks that nobody still waits.
Task_token::~Task_token() { internal_assert(blockers_ == 0 && writer_ == nullptr); }

bool Task_token::is_blocked() const {
  internal_assert(is_blocker_);
  return blockers_ > 0;
}

void Task_token::add_blocker() {
  internal_assert(is_blocker_);
  ++blockers_;
}

void Task_token::add_blockers(int32_t count) {
  internal_assert(is_blocker_);
  blockers_ += count;
}

// True only for the release that brings the count to zero, when the waiters may go: from 2 the
// first call gives false, the second true.
bool Task_token::remove_blocker() {
  internal_assert(is_blocker_ && blockers_ > 0);
  --blockers_;
  return blockers_ == 0;
}

bool Task_token::is_writable() const {
  internal_assert(!is_blocker_);
  return writer_ == nullptr;
}

void Task_token::add_writer(const Task* task) {
  internal_assert(!is_blocker_ && writer_ == nullptr);
  writer_ = task;
}

// The task serves only as an identity: the one that took the lock must be the one to give it back.
void Task_token::remove_writer(const Task* task) {
  internal_assert(!is_blocker_ && writer_ == task);
  writer_ = nullptr;
}

void Task_lock_set::add(const Task* task, Task_token* token) {
  internal_assert(count_ < capacity);
  tokens_[count_++] = token;
  // A lock token is taken here, while a blocker is merely recorded so that its count drops when
  // the task ends.
  if (!token->is_blocker()) token->add_writer(task);
}

Task_function::Task_function(Task_function_runner* runner, Task_token* blocker, const char* name)
    : runner_(runner), blocker_(blocker), name_(name) {
  // blocking_token() uses the blocker unchecked, so a null one must stop here.
  internal_assert(blocker != nullptr);
}

// The token's destructor checks that the chain left it clean.
Task_function::~Task_function() {
  delete runner_;
  delete blocker_;
}

Task_token* Task_function::blocking_token() { return blocker_->is_blocked() ? blocker_ : nullptr; }

void Task_function::run(Task_scheduler* workqueue) { runner_->invoke(workqueue, this); }

namespace {

bool threads_wanted() { return link_params->settings().threads; }

void print_time(char* buffer, size_t size, const Time_record& t) {
  // Each value is split at 1000 and its rest scaled to six digits: 1234 prints as 1.234000.
  snprintf(buffer, size, "(user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)", static_cast<long>(t.user / 1000),
           static_cast<long>((t.user % 1000) * 1000), static_cast<long>(t.sys / 1000),
           static_cast<long>((t.sys % 1000) * 1000), static_cast<long>(t.wall / 1000),
           static_cast<long>((t.wall % 1000) * 1000));
}

}  // namespace

Task_scheduler::Task_scheduler() : condvar_(lock_) {
  // The choice is made once, so the settings must be in place before a scheduler is built.
  if (threads_wanted())
    threader_ = new Workqueue_threader_threadpool(this);
  else
    threader_ = new Workqueue_threader_single(this);
}

Task_scheduler::~Task_scheduler() {
  delete threader_;
  internal_assert(run_soon_.empty() && main_.empty());
}

// The lock must be held. Whoever pops a waiter from a token must lower waiting_ again, or the end
// of the queue looks like a deadlock.
void Task_scheduler::park(Task* task, Task_token* token) {
  token->add_waiting(task);
  ++waiting_;
}

void Task_scheduler::add_to_queue(Task_list* list, Task* task, bool front) {
  Hold_lock hold(lock_);
  // A blocked task wakes nobody and loses its place, front or back. One that passes here may still
  // be blocked by the time it is popped, so find_runnable_in_list() asks again.
  if (Task_token* token = task->blocking_token()) {
    park(task, token);
    return;
  }
  if (front)
    list->push_front(task);
  else
    list->push_back(task);
  if (batches_ != 0)
    ++owed_wakes_;
  else
    condvar_.wake_one();
}

Task_scheduler::Batch::Batch(Task_scheduler* workqueue) : workqueue_(workqueue) {
  Hold_lock hold(workqueue_->lock_);
  ++workqueue_->batches_;
}

Task_scheduler::Batch::~Batch() {
  Hold_lock hold(workqueue_->lock_);
  // Batches may nest, and only the last to close pays the wakes: one owed wakes one thread, five
  // owed wake all at once.
  if (--workqueue_->batches_ != 0 || workqueue_->owed_wakes_ == 0) return;
  if (workqueue_->owed_wakes_ == 1)
    workqueue_->condvar_.wake_one();
  else
    workqueue_->condvar_.wake_all();
  workqueue_->owed_wakes_ = 0;
}

void Task_scheduler::enqueue_task(Task* task) { add_to_queue(&main_, task, false); }

void Task_scheduler::enqueue_task_soon(Task* task) {
  // The mark outlasts parking: requeue_released_task() reads it to choose the list and whether the
  // task may be taken over at once.
  task->set_should_run_soon();
  add_to_queue(&run_soon_, task, false);
}

void Task_scheduler::enqueue_task_next(Task* task) {
  task->set_should_run_soon();
  // Of two unblocked tasks queued this way, the later one runs first.
  add_to_queue(&run_soon_, task, true);
}

void Task_scheduler::set_thread_count(int count) {
  Hold_lock hold(lock_);
  threader_->set_thread_count(count);
  // Surplus pool threads notice that they must end only when awake.
  condvar_.wake_all();
}

// Call this while the token's count is still held above zero, as by a running task that will
// release it: with 1 held and 1 added, that task's end leaves 1 and the waiters stay parked.
void Task_scheduler::add_token_blocker(Task_token* token) {
  Hold_lock hold(lock_);
  token->add_blocker();
}

Task* Task_scheduler::find_runnable_in_list(Task_list* list) {
  while (Task* task = list->pop_front()) {
    Task_token* token = task->blocking_token();
    if (token == nullptr) return task;
    park(task, token);
  }
  return nullptr;
}

Task* Task_scheduler::find_runnable() {
  if (Task* task = find_runnable_in_list(&run_soon_)) return task;
  return find_runnable_in_list(&main_);
}

// Needs the lock held. Null means that this thread must end, either as surplus or because the
// queue is finished.
Task* Task_scheduler::find_runnable_or_wait(int thread_number) {
  if (Task* task = find_runnable()) return task;
  bool debug = link_params->is_debugging(DEBUG_TASK);
  // Workers start while the main thread is still queueing the first tasks
  // of a stage: until it runs the queue itself, an empty queue is not a
  // finished one, or the workers would end before the first task arrives.
  while (running_ != 0 || !run_soon_.empty() || !main_.empty() || !main_thread_running_) {
    if (threader_->should_thread_exit(thread_number)) return nullptr;
    if (debug) link_params->errors()->emit_debug("%3d sleeping", thread_number);
    condvar_.wait();
    if (debug) link_params->errors()->emit_debug("%3d awake", thread_number);
    if (Task* task = find_runnable()) return task;
  }
  // The other sleepers must wake to see that the queue is finished and end too.
  condvar_.wake_all();
  // Nothing runs and nothing is queued, yet tasks wait: a dependency cycle
  // or a token that nobody will release. Ending beats hanging.
  internal_assert(waiting_ == 0);
  return nullptr;
}

// Keeps running tasks as long as one is at hand. True means only that none was runnable just then,
// so the caller asks again and may sleep; false ends the thread.
bool Task_scheduler::process_next_task(int thread_number) {
  Task_lock_set lock_set;
  Task* task;
  {
    Hold_lock hold(lock_);
    task = find_runnable_or_wait(thread_number);
    if (task == nullptr) return false;
    lock_set.clear();
    // Tokens are taken in the same hold of the lock that found them free, or two tasks could both
    // become the writer of one lock token.
    task->fill_lock_set(&lock_set);
    ++running_;
  }
  bool debug = link_params->is_debugging(DEBUG_TASK);
  while (true) {
    Run_timer timer;
    if (debug) {
      link_params->errors()->emit_debug("%3d running   task %s", thread_number, task->name().c_str());
      timer.start();
    }
    // The lock is not held here, since a task may queue others, which takes it.
    task->run(this);
    if (debug) {
      char times[160];
      print_time(times, sizeof times, timer.get_elapsed_time());
      link_params->errors()->emit_debug("%3d completed task %s %s", thread_number, task->name().c_str(), times);
    }
    Task* next;
    {
      Hold_lock hold(lock_);
      // The count drops in the same hold that frees the waiters. Between the two, another thread
      // could see nothing running or queued but tasks still parked, and fail the check for a stuck
      // queue.
      --running_;
      next = release_task_locks(task, &lock_set);
      if (next == nullptr) next = find_runnable();
      if (next != nullptr) {
        lock_set.clear();
        next->fill_lock_set(&lock_set);
        ++running_;
      }
    }
    // Deletion comes after the release, which still compares the task with the token's writer.
    delete task;
    if (next == nullptr) return true;
    task = next;
  }
}

bool Task_scheduler::runs_alone() {
  Hold_lock hold(lock_);
  // A task that asks counts itself, hence 1 and not 0.
  return running_ == 1 && waiting_ == 0 && run_soon_.empty() && main_.empty();
}

void Task_scheduler::run_tasks(int thread_number) {
  if (thread_number == 0) {
    Hold_lock hold(lock_);
    // From now on an empty queue counts as finished, so workers already asleep are woken to look
    // again.
    main_thread_running_ = true;
    condvar_.wake_all();
  }
  while (process_next_task(thread_number)) {
  }
}

// Needs the lock held. The task returned is on no list, so the caller must run it or it is lost.
Task* Task_scheduler::release_task_locks(Task* task, Task_lock_set* lock_set) {
  Task* next = nullptr;
  for (int i = 0; i < lock_set->count(); ++i) {
    Task_token* token = lock_set->token(i);
    if (token->is_blocker()) {
      if (token->remove_blocker()) {
        while (Task* waiter = token->pop_waiting()) {
          --waiting_;
          requeue_released_task(waiter, true, &next);
        }
      }
    } else {
      token->remove_writer(task);
      while (Task* waiter = token->pop_waiting()) {
        --waiting_;
        // Once a waiter is taken over it will hold the lock, so the rest stay parked: of w1, w2
        // and w3, only w1 leaves. A waiter that was queued or parked elsewhere does not hold it
        // yet, so the next one is tried.
        if (requeue_released_task(waiter, false, &next)) break;
      }
    }
  }
  return next;
}

// True only when the task became *next. It may be parked again, on another token that blocks it.
bool Task_scheduler::requeue_released_task(Task* task, bool by_blocker, Task** next) {
  if (Task_token* token = task->blocking_token()) {
    park(task, token);
    return false;
  }
  if (*next != nullptr) {
    if (task->should_run_soon())
      run_soon_.push_back(task);
    else
      main_.push_back(task);
    // This thread already has its next task, so another is woken for this one.
    condvar_.wake_one();
    return false;
  }
  // A task freed by a blocker does not jump ahead of work queued before it.
  if (by_blocker && !task->should_run_soon() && (!run_soon_.empty() || !main_.empty())) {
    main_.push_back(task);
    condvar_.wake_one();
    return false;
  }
  *next = task;
  return true;
}

}  // namespace quarry
