// The delete lists and the environment service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "driver/core/temp-env.h"
#include "driver/core/test-run.h"
#include "tests/support/test-support.h"

using namespace driver_core;

namespace {

// Exercises the delete lists and the environment service on real files and real variables,
// checking the disk with access as well as the lists by name. The lists are process-wide, so a
// test that fills them in this process has to empty them before it ends; the signal test fills
// them only in a child process. The environment test uses an env_manager of its own and undoes its
// puts through restore.
TEST_F(DriverCoreTest, NameRegisteredTwiceIsDeletedOnce) {
  test_support::Temp_dir dir;
  std::string a = dir.write("a.s", ""), b = dir.write("b.o", "");
  register_temp_file(a.c_str(), true, false);
  register_temp_file(a.c_str(), true, true);
  register_temp_file(b.c_str(), false, true);
  EXPECT_EQ(temp_file_names(false), std::vector<std::string>{a});
  // New entries are prepended, so b, registered last, comes before a.
  EXPECT_EQ(temp_file_names(true), (std::vector<std::string>{b, a}));
  remove_temp_files();
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_TRUE(temp_file_names(false).empty());
  // The failure list is kept until cleared; clearing deletes nothing.
  clear_failure_queue();
  EXPECT_EQ(access(b.c_str(), F_OK), 0);
  register_temp_file(b.c_str(), false, true);
  delete_failure_queue();
  EXPECT_NE(access(b.c_str(), F_OK), 0);
  // delete_failure_queue unlinks the files but keeps the entries, so they are freed here.
  clear_failure_queue();
}

// A fatal signal deletes both lists' files and ends the driver by that
// signal.
TEST_F(DriverCoreTest, SignalDeletesTheTemporaryFilesAndReraises) {
  test_support::Temp_dir dir;
  std::string a = dir.write("a.s", ""), b = dir.write("b.o", "");
  // The block runs in a child process that dies by the signal. This process's lists stay empty,
  // but the disk is shared, so the checks below see the child's deletions.
  EXPECT_EXIT(
      {
        signal(SIGINT, cleanup_on_signal);
        register_temp_file(a.c_str(), true, false);
        register_temp_file(b.c_str(), false, true);
        raise(SIGINT);
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_NE(access(b.c_str(), F_OK), 0);
}

TEST_F(DriverCoreTest, OnlyRegularFilesAreUnlinked) {
  test_support::Temp_dir dir;
  std::string sub = dir.path() + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  unlink_regular_file(sub.c_str());
  EXPECT_EQ(access(sub.c_str(), F_OK), 0);
  rmdir(sub.c_str());
}

TEST_F(DriverCoreTest, EnvironmentSavedAndRestored) {
  setenv("ORX_TEST_KEPT", "old", 1);
  unsetenv("ORX_TEST_NEW");
  env_manager env;
  env.saving_on = env.tracing_on = true;
  testing::internal::CaptureStderr();
  env.xput("ORX_TEST_KEPT=new");
  env.xput("ORX_TEST_NEW=1");
  EXPECT_STREQ(env.getenv("ORX_TEST_KEPT"), "new");
  std::string err = testing::internal::GetCapturedStderr();
  // The two lines are adjacent only while verbose_mode is off; otherwise xput prints the text
  // between them.
  EXPECT_NE(err.find("env_manager::xput (ORX_TEST_KEPT=new)\nsaving old value: old\n"), std::string::npos) << err;
  EXPECT_NE(err.find("env_manager::getenv (ORX_TEST_KEPT) -> new\n"), std::string::npos) << err;
  testing::internal::CaptureStdout();
  env.restore();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(getenv("ORX_TEST_KEPT"), "old");
  EXPECT_EQ(getenv("ORX_TEST_NEW"), nullptr);
  EXPECT_EQ(out, "restoring saved key: ORX_TEST_NEW value: NULL\nrestoring saved key: ORX_TEST_KEPT value: old\n");
}

}  // namespace
