// The link fuzzer's entry in a process that already runs other threads, as
// the fuzzer does: a case must not wait on a lock such a thread holds (here
// the standard output's, held for good), since the links run in processes
// that never had that thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(LinkFuzz, CasesRunWhileAnotherThreadHoldsALock) {
  // The cases' scratch files go under a folder of this test's own: the
  // fuzzer's process leaves without its exit handlers, which would remove them.
  const char* tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/link-fuzz-test-XXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  pid_t fuzzer = fork();
  ASSERT_GE(fuzzer, 0);
  if (fuzzer == 0) {
    setenv("TMPDIR", scratch.c_str(), 1);
    LLVMFuzzerInitialize(nullptr, nullptr);
    std::thread holder([] {
      flockfile(stdout);
      for (;;) pause();
    });
    holder.detach();
    sleep(1);
    // Damaged and whole inputs alike: an object's header with nothing
    // after it, and text that is no object at all.
    static const uint8_t header[] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    static const uint8_t text[] = "not an object";
    LLVMFuzzerTestOneInput(header, sizeof header);
    LLVMFuzzerTestOneInput(text, sizeof text);
    // Not _exit: the thread sanitizer's runtime flushes the standard
    // streams on the way out, and standard output stays locked.
    syscall(SYS_exit_group, 0);
  }
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 600 && !ended; ++waited) {
    ended = waitpid(fuzzer, &status, WNOHANG) == fuzzer;
    if (!ended) usleep(100000);
  }
  if (!ended) {
    kill(fuzzer, SIGKILL);
    waitpid(fuzzer, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  EXPECT_TRUE(ended) << "the cases did not end within a minute";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
