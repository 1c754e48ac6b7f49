// Locks, condition variables and once-guards in both kinds.
#include "linker/base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/options/test-environment.h"

namespace quarry {
namespace {

using testing::Link_environment;

// Without --threads a lock only checks its balance, so misuse fails loudly
// where the threaded kind would deadlock or corrupt.
TEST(Threads, NoThreadsLockMisuseIsAnInternalError) {
  struct Case {
    const char* operation;
    void (*misuse)();
  } cases[] = {
      {"acquire",
       [] {
         Lock_wrapper l;
         l.acquire();
         l.acquire();
       }},
      {"release",
       [] {
         Lock_wrapper l;
         l.release();
       }},
      {"~Lock_impl_nothreads",
       [] {
         Lock_wrapper l;
         l.acquire();
       }},
      {"wait",
       [] {
         Lock_wrapper l;
         Condvar_wrapper c(l);
         c.wait();
       }},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          Link_environment env(false);
          c.misuse();
        },
        ::testing::ExitedWithCode(1), std::string("internal error in ") + c.operation + ",")
        << c.operation;
}

TEST(Threads, LockNeedsTheOptions) {
  EXPECT_EXIT(
      {
        Link_parameters parameters;
        link_params = &parameters;
        Lock_wrapper lock;
      },
      ::testing::ExitedWithCode(1), "internal error in options,");
}

TEST(Threads, InitializeLockWaitsForTheOptions) {
  Link_parameters parameters;
  Link_parameters* saved = link_params;
  link_params = &parameters;
  Lock_wrapper* lock = nullptr;
  Initialize_lock init(&lock);
  EXPECT_FALSE(init.initialize_if_ready());
  EXPECT_EQ(lock, nullptr);
  link_params = saved;
  {
    Link_environment env(true);
    EXPECT_TRUE(init.initialize_if_ready());
    ASSERT_NE(lock, nullptr);
    Lock_wrapper* first = lock;
    EXPECT_TRUE(init.initialize_if_ready());
    EXPECT_EQ(lock, first);
    Hold_lock hold(*lock);
  }
  delete lock;
}

class Counting_once : public Once {
 public:
  std::atomic<int> runs{0};
  std::atomic<bool> done{false};

 protected:
  void perform_once(void*) override {
    ++runs;
    for (int i = 0; i < 1000; ++i) sched_yield();
    done = true;
  }
};

// Threads asking at the same time: the body runs once and nobody returns
// before it has finished.
TEST(Threads, OnceRunsItsBodyOnceAndEveryoneWaitsForIt) {
  Link_environment env(true);
  Counting_once once;
  std::atomic<int> early{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      once.execute_once(nullptr);
      if (!once.done) ++early;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(once.runs.load(), 1);
  EXPECT_EQ(early.load(), 0);
  once.execute_once(nullptr);
  EXPECT_EQ(once.runs.load(), 1);
}

// Installing a target runs a once-guarded body that may report an error;
// the report reaches the reporter's own once-guard. With one process-wide
// once mutex this deadlocked under --threads.
TEST(Threads, OnceBodyThatReportsAnErrorDoesNotDeadlock) {
  Link_environment env({"--threads", "-EB"});
  Target* little = find_target_by_format_name("elf64-littletest");
  ASSERT_NE(little, nullptr);
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([little] { install_target(little); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarry: error: input file does not match -EB/EL option\n");
  EXPECT_EQ(env.errors().error_count(), 1);
}

}  // namespace
}  // namespace quarry
