// The reporter's formats, counts and exits; undefined-symbol reports; and
// the exit path: which output it removes and how it ends a worker thread.
#include "linker/base/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "linker/base/descriptors.h"
#include "linker/base/parameters.h"
#include "linker/base/timer.h"
#include "linker/base/workqueue.h"
#include "linker/options/option-model.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::Bare_link_environment;
using testing::Link_environment;

TEST(Errors, FormatsAndCounts) {
  Link_environment env;
  ::testing::internal::CaptureStderr();
  report_error("bad %s at %d", "thing", 7);
  report_warning("odd %s", "thing");
  report_warning("odder");
  report_info("just %s", "saying");
  link_params->errors()->emit_debug("%3d awake", 2);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "quarry: error: bad thing at 7\n"
            "quarry: warning: odd thing\n"
            "quarry: warning: odder\n"
            "just saying\n"
            "quarry:   2 awake\n");
  EXPECT_EQ(env.errors().error_count(), 1);
  EXPECT_EQ(env.errors().warning_count(), 2);
}

// Work done ahead of its turn defers what it would say: every kind of
// message, a fatal one included, leaves by Diagnostic_deferred without being
// written or counted, on that thread only and only while the deferral lives.
TEST(Errors, DeferredMessagesAreNeitherWrittenNorCounted) {
  Link_environment env;
  void (*const reports[])() = {
      [] { report_error("an error"); },
      [] { report_warning("a warning"); },
      [] { report_info("a line"); },
      [] { report_fatal("the end"); },
  };
  ::testing::internal::CaptureStderr();
  for (auto report : reports) {
    Diagnostic_deferral deferral;
    {
      // Nested deferrals leave the outer one in force.
      Diagnostic_deferral inner;
    }
    EXPECT_THROW(report(), Diagnostic_deferred);
    std::thread other([] { report_warning("from another thread"); });
    other.join();
  }
  report_error("after the deferral");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "quarry: warning: from another thread\n"
            "quarry: warning: from another thread\n"
            "quarry: warning: from another thread\n"
            "quarry: warning: from another thread\n"
            "quarry: error: after the deferral\n");
  EXPECT_EQ(env.errors().error_count(), 1);
  EXPECT_EQ(env.errors().warning_count(), 4);
}

// Before the options are known there is no lock; counting still works.
TEST(Errors, CountsBeforeTheOptionsAreKnown) {
  Bare_link_environment env;
  Error_reporter& errors = env.errors();
  ::testing::internal::CaptureStderr();
  report_error("early");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.error_count(), 1);
}

TEST(Errors, ExitStatuses) {
  struct Case {
    void (*report)();
    int status;
    const char* text;
  } cases[] = {
      {[] { report_fatal("no %s", "way"); }, 1, "^quarry: fatal error: no way\n"},
      {[] { report_fatal_fallback("restart link with --incremental-full"); }, 2,
       "^quarry: fatal error: restart link with --incremental-full\n"},
      {[] { internal_assert(1 + 1 == 3); }, 1,
       "^quarry: internal error in operator\\(\\), at linker/base/errors-test.cc:[0-9]+\n"},
      {[] { report_out_of_memory(); }, 1, "^quarry: out of memory\n"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          Link_environment env;
          c.report();
        },
        ::testing::ExitedWithCode(c.status), c.text);
}

// The lambda's checks take the name of the function they are written in.
void check_in_a_lambda() {
  internal_check_function();
  auto check = [&](int value) { internal_assert_in(value == 3); };
  check(3);
  check(1 + 1);
}

TEST(Errors, ChecksInALambdaNameTheFunctionAroundIt) {
  EXPECT_EXIT(
      {
        Link_environment env;
        check_in_a_lambda();
      },
      ::testing::ExitedWithCode(1), "^quarry: internal error in check_in_a_lambda, at .*errors-test.cc:[0-9]+\n$");
}

// An internal error names the function it is raised in and that function's
// file, whatever called it: a member of the option table, a setter whose
// check lies in the accessor it reads back through, a member of the timer.
TEST(Errors, InternalErrorsNameTheirFunction) {
  struct Case {
    void (*misuse)();
    const char* where;
  } cases[] = {
      {[] {
         // A -z keyword never has a short letter with an argument.
         options::Option_entry entry("keyword", options::dash_z_keyword, 'k', nullptr, "help", "VALUE", false, nullptr,
                                     false);
         entry.print();
       },
       "print, at .*linker/options/command-line.cc:[0-9]+"},
      {[] {
         static Link_parameters fresh;
         link_params = &fresh;
         install_options(nullptr);
       },
       "options, at .*linker/base/parameters.h:[0-9]+"},
      {[] { Run_timer().stamp(-1); }, "stamp, at .*linker/base/timer.cc:[0-9]+"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          Link_environment env;
          c.misuse();
        },
        ::testing::ExitedWithCode(1), std::string("^quarry: internal error in ") + c.where + "\n$")
        << c.where;
}

// Lines of several threads never interleave: each message is one write.
TEST(Errors, ConcurrentMessagesStayWhole) {
  Link_environment env(true);
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        report_warning("thread %d message %d with a long enough text to tempt the scheduler", t, i);
    });
  for (std::thread& t : threads) t.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  std::regex line(
      "quarry: warning: thread [0-7] message [0-9]+ with a long enough text to tempt "
      "the scheduler");
  size_t count = 0, start = 0;
  for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1, ++count)
    ASSERT_TRUE(std::regex_match(err.substr(start, end - start), line)) << err.substr(start, end - start);
  EXPECT_EQ(count, 1600u);
  EXPECT_EQ(env.errors().warning_count(), 1600);
}

Undefined_symbol_facts symbol(const void* id, const char* name, const char* version = nullptr, bool plugin = false) {
  return Undefined_symbol_facts{id, name, name, version, plugin};
}

TEST(Errors, UndefinedSymbolIsReportedAtMostFourTimes) {
  Link_environment env;
  int id;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 6; ++i) env.errors().undefined_symbol(symbol(&id, "foo"), "a.o");
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string one = "a.o: error: undefined reference to 'foo'\n";
  EXPECT_EQ(err, one + one + one + one);
  EXPECT_EQ(env.errors().error_count(), 4);
}

TEST(Errors, UndefinedSymbolForms) {
  struct Case {
    Undefined_symbol_facts facts;
    bool warn;
    const char* expected;
  };
  int a, b, c, d;
  const Case cases[] = {
      {symbol(&a, "bar", "V2"), false, "b.o: error: undefined reference to 'bar', version 'V2'\n"},
      {symbol(&b, "_ZTV3Foo"), false,
       "b.o: error: undefined reference to '_ZTV3Foo'\n"
       "quarry: the vtable symbol may be undefined because the class is missing its key "
       "function\n"},
      {symbol(&c, "lto_sym", nullptr, true), false,
       "b.o: error: undefined reference to 'lto_sym'\n"
       "quarry: the symbol should have been defined by a plugin\n"},
      {symbol(&d, "soft"), true, "b.o: warning: undefined reference to 'soft'\n"},
  };
  for (const Case& k : cases) {
    Link_environment env({k.warn ? "--warn-unresolved-symbols" : "--error-unresolved-symbols"});
    ::testing::internal::CaptureStderr();
    env.errors().undefined_symbol(k.facts, "b.o");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), k.expected);
    EXPECT_EQ(env.errors().error_count(), k.warn ? 0 : 1);
    EXPECT_EQ(env.errors().warning_count(), k.warn ? 1 : 0);
  }
}

TEST(Errors, UndefinedSymbolBeforeTheOptionsIsAnInternalError) {
  EXPECT_EXIT(
      {
        Link_parameters parameters;
        link_params = &parameters;
        Error_reporter errors("quarry");
        install_error_reporter(&errors);
        int id;
        errors.undefined_symbol(symbol(&id, "x"), "a.o");
      },
      ::testing::ExitedWithCode(1), "internal error in undefined_symbol");
}

// A failed run removes the output it wrote to, and nothing else of that
// name: a file the run never opened for writing is the user's.
TEST(Errors, FailedRunRemovesOnlyAnOutputItOpenedForWriting) {
  test_support::Temp_dir dir;
  std::string untouched = dir.write("notes.txt", "keep me");
  EXPECT_EXIT(
      {
        Link_environment env({"-o", untouched.c_str()});
        report_fatal("stop");
      },
      ::testing::ExitedWithCode(1), "fatal error: stop");
  EXPECT_EQ(test_support::read_file(untouched), "keep me");

  std::string written = dir.write("a.out", "old output");
  EXPECT_EXIT(
      {
        Link_environment env({"-o", written.c_str()});
        int fd = descriptor_cache.open(-1, written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(3);
        report_error("late failure");
        cleanup_and_exit(1);
      },
      ::testing::ExitedWithCode(1), "late failure");
  struct stat st;
  EXPECT_NE(stat(written.c_str(), &st), 0);

  // A directory of the output's name is never removed, opened or not.
  std::string directory = dir.file("out.d");
  mkdir(directory.c_str(), 0755);
  EXPECT_EXIT(
      {
        Link_environment env({"-o", directory.c_str()});
        descriptor_cache.open(-1, directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
        report_fatal("stop");
      },
      ::testing::ExitedWithCode(1), "stop");
  EXPECT_EQ(stat(directory.c_str(), &st), 0);
}

struct Loud_destructor {
  ~Loud_destructor() { fprintf(stderr, "static destructor ran\n"); }
};

// A fatal error inside a worker ends the process without running static
// destructors under the threads that still run; pending output is flushed.
TEST(Errors, FatalErrorOnAWorkerThread) {
  struct Fatal_task : Task {
    Task_token* blocking_token() override { return nullptr; }
    void fill_lock_set(Task_lock_set*) override {}
    void run(Task_scheduler*) override { report_fatal("worker gave up"); }
    std::string task_name() const override { return "Fatal_task"; }
  };
  struct Spin_task : Fatal_task {
    void run(Task_scheduler*) override {
      for (;;) sched_yield();
    }
  };
  EXPECT_EXIT(
      {
        static Loud_destructor loud;
        Link_environment env(true);
        // The main thread never runs the queue here, so the fatal error
        // happens on a worker while another worker still spins.
        Task_scheduler* workqueue = new Task_scheduler();
        workqueue->enqueue_task(new Spin_task);
        workqueue->enqueue_task(new Fatal_task);
        workqueue->set_thread_count(3);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(1), "^quarry: fatal error: worker gave up\n$");
}

}  // namespace
}  // namespace quarry
