// The work queue's rules, on one thread and on the pool: blocker chains run
// in order whatever the enqueue order, lock tokens admit one writer at a
// time, run-soon and run-next tasks go first, and a task that waits on a
// token nobody releases ends the link with an internal error instead of a
// hang.
#include "linker/base/workqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <mutex>
#include <string>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/options.h"
#include "linker/options/test-environment.h"

namespace quarry {
namespace {

using Queue_environment = testing::Link_environment;

// Records the order in which tasks ran; safe from any thread.
class Journal {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Waits on BLOCKER (owned, deleted with the task when given), holds NEXT and
// LOCK while it runs.
class Probe_task : public Task {
 public:
  Probe_task(Journal* journal, std::string label, Task_token* blocker = nullptr, Task_token* next = nullptr,
             Task_token* lock = nullptr, bool owns_blocker = true)
      : journal_(journal),
        label_(std::move(label)),
        blocker_(blocker),
        next_(next),
        lock_(lock),
        owns_blocker_(owns_blocker) {}
  ~Probe_task() override {
    if (owns_blocker_) delete blocker_;
  }
  Task_token* blocking_token() override {
    if (blocker_ && blocker_->is_blocked()) return blocker_;
    if (lock_ && !lock_->is_writable()) return lock_;
    return nullptr;
  }
  void fill_lock_set(Task_lock_set* set) override {
    if (next_) set->add(this, next_);
    if (lock_) set->add(this, lock_);
  }
  void run(Task_scheduler* workqueue) override {
    journal_->add(label_);
    if (then_) then_(workqueue);
  }
  std::string task_name() const override { return "Probe " + label_; }
  std::function<void(Task_scheduler*)> then_;

 private:
  Journal* journal_;
  std::string label_;
  Task_token* blocker_;
  Task_token* next_;
  Task_token* lock_;
  bool owns_blocker_;
};

class WorkQueue : public ::testing::TestWithParam<bool> {};

// Three tasks chained A -> B -> C and queued in reverse: they still run in
// chain order, and a stage runner behind the last token runs after all.
TEST_P(WorkQueue, BlockerChainRunsInOrderWhateverTheEnqueueOrder) {
  Queue_environment env(GetParam());
  Journal journal;
  Task_scheduler workqueue;
  workqueue.set_thread_count(4);
  Task_token* ab = new Task_token(Task_token::BLOCKER, 1);
  Task_token* bc = new Task_token(Task_token::BLOCKER, 1);
  Task_token* end = new Task_token(Task_token::BLOCKER, 1);
  struct Runner : Task_function_runner {
    Journal* journal;
    explicit Runner(Journal* j) : journal(j) {}
    void invoke(Task_scheduler*, Task_function*) override { journal->add("stage"); }
  };
  workqueue.enqueue_task(new Task_function(new Runner(&journal), end, "Task_function Runner"));
  workqueue.enqueue_task(new Probe_task(&journal, "C", bc, end));
  workqueue.enqueue_task(new Probe_task(&journal, "B", ab, bc));
  workqueue.enqueue_task(new Probe_task(&journal, "A", nullptr, ab));
  workqueue.run_tasks(0);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"A", "B", "C", "stage"}));
}

// A chain as long as a big link's command line, with many independent tasks
// between its links: order is kept and every task runs exactly once.
TEST_P(WorkQueue, LongChainWithIndependentWork) {
  Queue_environment env(GetParam());
  Journal journal;
  std::atomic<int> independent{0};
  Task_scheduler workqueue;
  workqueue.set_thread_count(8);
  const int length = 200;
  Task_token* previous = nullptr;
  std::vector<Task*> tasks;
  for (int i = 0; i < length; ++i) {
    Task_token* next = new Task_token(Task_token::BLOCKER, 1);
    tasks.push_back(new Probe_task(&journal, std::to_string(i), previous, next));
    previous = next;
  }
  // The last token is released by nobody but is deleted by a final task.
  tasks.push_back(new Probe_task(&journal, "end", previous));
  for (int i = static_cast<int>(tasks.size()) - 1; i >= 0; --i) {
    workqueue.enqueue_task(tasks[i]);
    Probe_task* side = new Probe_task(&journal, "side");
    side->then_ = [&independent](Task_scheduler*) { ++independent; };
    workqueue.enqueue_task(side);
  }
  workqueue.run_tasks(0);
  std::vector<std::string> chain;
  for (const std::string& e : journal.entries())
    if (e != "side") chain.push_back(e);
  ASSERT_EQ(chain.size(), static_cast<size_t>(length + 1));
  for (int i = 0; i < length; ++i) EXPECT_EQ(chain[i], std::to_string(i));
  EXPECT_EQ(chain.back(), "end");
  EXPECT_EQ(independent.load(), length + 1);
}

// Tasks that hold the same lock token never run at the same time.
TEST_P(WorkQueue, LockTokenAdmitsOneWriterAtATime) {
  Queue_environment env(GetParam());
  Journal journal;
  Task_token lock(Task_token::LOCK);
  std::atomic<int> inside{0}, most{0};
  Task_scheduler workqueue;
  workqueue.set_thread_count(4);
  for (int i = 0; i < 20; ++i) {
    Probe_task* t = new Probe_task(&journal, "L" + std::to_string(i), nullptr, nullptr, &lock);
    t->then_ = [&](Task_scheduler*) {
      int now = ++inside;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      sched_yield();
      --inside;
    };
    workqueue.enqueue_task(t);
  }
  workqueue.run_tasks(0);
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(journal.entries().size(), 20u);
}

// Run-next goes before run-soon, run-soon before the main list.
TEST(WorkQueueSingle, RunSoonAndRunNextGoFirst) {
  Queue_environment env(false);
  Journal journal;
  Task_scheduler workqueue;
  workqueue.enqueue_task(new Probe_task(&journal, "main1"));
  workqueue.enqueue_task_soon(new Probe_task(&journal, "soon1"));
  workqueue.enqueue_task(new Probe_task(&journal, "main2"));
  workqueue.enqueue_task_soon(new Probe_task(&journal, "soon2"));
  workqueue.enqueue_task_next(new Probe_task(&journal, "next"));
  workqueue.run_tasks(0);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"next", "soon1", "soon2", "main1", "main2"}));
}

// A task freed by a blocker becomes the finishing thread's next task only
// when nothing else is queued; otherwise it goes to the back of the main
// list. A run-soon task freed by a blocker is taken over at once.
TEST(WorkQueueSingle, ReleasedTaskDoesNotJumpTheQueue) {
  Queue_environment env(false);
  Journal journal;
  Task_scheduler workqueue;
  Task_token* token = new Task_token(Task_token::BLOCKER, 1);
  workqueue.enqueue_task(new Probe_task(&journal, "waiter", token));
  workqueue.enqueue_task(new Probe_task(&journal, "releaser", nullptr, token));
  workqueue.enqueue_task(new Probe_task(&journal, "queued"));
  workqueue.run_tasks(0);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"releaser", "queued", "waiter"}));

  Journal second;
  Task_token* token2 = new Task_token(Task_token::BLOCKER, 1);
  workqueue.enqueue_task_soon(new Probe_task(&second, "soon-waiter", token2));
  workqueue.enqueue_task(new Probe_task(&second, "releaser", nullptr, token2));
  workqueue.enqueue_task(new Probe_task(&second, "queued"));
  workqueue.run_tasks(0);
  EXPECT_EQ(second.entries(), (std::vector<std::string>{"releaser", "soon-waiter", "queued"}));
}

// A lock token with three waiters hands the lock to the first waiter, which
// the finishing thread takes over; the others stay parked until the lock is
// released again, so they run one by one before the unrelated work.
TEST(WorkQueueSingle, LockWaitersRunOneByOne) {
  Queue_environment env(false);
  Journal journal;
  Task_scheduler workqueue;
  Task_token lock(Task_token::LOCK);
  Task_token* gate = new Task_token(Task_token::BLOCKER, 1);
  // The holder runs first and queues three tasks that want the lock while
  // it still holds it.
  Probe_task* holder = new Probe_task(&journal, "holder", nullptr, nullptr, &lock);
  holder->then_ = [&](Task_scheduler* q) {
    for (const char* label : {"w1", "w2", "w3"})
      q->enqueue_task(new Probe_task(&journal, label, nullptr, nullptr, &lock));
  };
  workqueue.enqueue_task(holder);
  workqueue.enqueue_task(new Probe_task(&journal, "gated", gate));
  workqueue.enqueue_task(new Probe_task(&journal, "opener", nullptr, gate));
  workqueue.run_tasks(0);
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"holder", "w1", "w2", "w3", "opener", "gated"}));
}

// Tasks added from a running task through add_token_blocker keep a join
// token closed until they finish.
TEST_P(WorkQueue, AddTokenBlockerFromARunningTask) {
  Queue_environment env(GetParam());
  Journal journal;
  Task_scheduler workqueue;
  workqueue.set_thread_count(3);
  Task_token* join = new Task_token(Task_token::BLOCKER, 1);
  Probe_task* spawner = new Probe_task(&journal, "spawner", nullptr, join);
  spawner->then_ = [&](Task_scheduler* q) {
    for (int i = 0; i < 5; ++i) {
      q->add_token_blocker(join);
      q->enqueue_task(new Probe_task(&journal, "child", nullptr, join));
    }
  };
  workqueue.enqueue_task(new Probe_task(&journal, "joined", join));
  workqueue.enqueue_task(spawner);
  workqueue.run_tasks(0);
  std::vector<std::string> e = journal.entries();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e.front(), "spawner");
  EXPECT_EQ(e.back(), "joined");
}

TEST_P(WorkQueue, TokenNeverReleasedIsAnInternalErrorNotAHang) {
  EXPECT_EXIT(
      {
        Queue_environment env(GetParam());
        Journal journal;
        Task_scheduler workqueue;
        workqueue.set_thread_count(3);
        Task_token* never = new Task_token(Task_token::BLOCKER, 1);
        workqueue.enqueue_task(new Probe_task(&journal, "ran"));
        workqueue.enqueue_task(new Probe_task(&journal, "stuck", never));
        workqueue.run_tasks(0);
      },
      ::testing::ExitedWithCode(1), "^quarry: internal error in find_runnable_or_wait, at .*workqueue.cc:[0-9]+\n$");
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkQueue, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Pool") : std::string("Single");
                         });

// The pool really runs independent tasks at the same time: four tasks that
// each wait until all four have started can only finish on four threads.
TEST(WorkQueuePool, IndependentTasksRunInParallel) {
  Queue_environment env(true);
  Journal journal;
  Task_scheduler workqueue;
  workqueue.set_thread_count(4);
  std::atomic<int> started{0};
  for (int i = 0; i < 4; ++i) {
    Probe_task* t = new Probe_task(&journal, "p");
    t->then_ = [&started](Task_scheduler*) {
      ++started;
      while (started.load() < 4) sched_yield();
    };
    workqueue.enqueue_task(t);
  }
  workqueue.run_tasks(0);
  EXPECT_EQ(started.load(), 4);
}

// Growing and shrinking the pool between stages: work still completes.
TEST(WorkQueuePool, ThreadCountChangesBetweenStages) {
  Queue_environment env(true);
  Journal journal;
  Task_scheduler workqueue;
  for (int count : {2, 4, 2, 1, 6}) {
    workqueue.set_thread_count(count);
    for (int i = 0; i < 50; ++i) workqueue.enqueue_task(new Probe_task(&journal, "t"));
    workqueue.run_tasks(0);
  }
  EXPECT_EQ(journal.entries().size(), 250u);
}

TEST(WorkQueueSingle, ThreadCountBelowOneIsAnInternalError) {
  EXPECT_EXIT(
      {
        Queue_environment env(false);
        Task_scheduler workqueue;
        workqueue.set_thread_count(0);
      },
      ::testing::ExitedWithCode(1), "internal error in set_thread_count");
}

// The task debug lines: running, completed with the three times, and the
// sleeping/awake lines of an idle thread.
TEST(WorkQueueSingle, TaskDebugLines) {
  ::testing::internal::CaptureStderr();
  {
    Queue_environment env({"--debug=task"});
    Journal journal;
    Task_scheduler workqueue;
    workqueue.enqueue_task(new Probe_task(&journal, "one"));
    workqueue.run_tasks(0);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(err, std::regex("quarry:   0 running   task Probe one\n"
                                               "quarry:   0 completed task Probe one \\(user: [0-9]+\\.[0-9]{3}000 "
                                               "sys: [0-9]+\\.[0-9]{3}000 wall: [0-9]+\\.[0-9]{3}000\\)\n")))
      << err;
}

// Misuse of tokens and lists is named after the failed operation.
TEST(TaskToken, MisuseIsAnInternalError) {
  struct Case {
    const char* operation;
    void (*misuse)();
  } cases[] = {
      {"remove_blocker",
       [] {
         Task_token t(Task_token::BLOCKER, 0);
         t.remove_blocker();
       }},
      {"is_blocked",
       [] {
         Task_token t(Task_token::LOCK);
         t.is_blocked();
       }},
      {"add_blocker",
       [] {
         Task_token t(Task_token::LOCK);
         t.add_blocker();
       }},
      {"is_writable",
       [] {
         Task_token t(Task_token::BLOCKER);
         t.is_writable();
       }},
      {"~Task_token", [] { Task_token t(Task_token::BLOCKER, 1); }},
      {"Task_function", [] { Task_function f(nullptr, nullptr, "x"); }},
      {"add",
       [] {
         Task_lock_set set;
         Task_token t(Task_token::BLOCKER, 5);
         for (int i = 0; i < 5; ++i) set.add(nullptr, &t);
       }},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.misuse(), ::testing::ExitedWithCode(1), std::string("internal error in ") + c.operation + ",")
        << c.operation;
}

}  // namespace
}  // namespace quarry
