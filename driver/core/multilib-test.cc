// Multilib selection with the configured strings and with broken ones.
#include <gtest/gtest.h>

#include "driver/core/multilib.h"
#include "driver/core/test-run.h"

using namespace driver_core;

namespace {

// Feeds command lines and hand-written select strings to the selection and checks the three
// directory pointers and the printed list. process comes first in each test, so that switches and
// defaults are known before an option is looked up.
TEST_F(DriverCoreTest, DefaultMultilibIsInUseWithoutMabi) {
  process({});
  EXPECT_TRUE(multilib_option_in_use("mabi=lp64", 9));
  EXPECT_TRUE(is_default_multilib_option("mabi=lp64", 9));
  choose_multilib();
  EXPECT_EQ(multilib_dir, nullptr);
  EXPECT_EQ(multilib_os_dir, nullptr);
  EXPECT_EQ(multiarch_dir, nullptr);
  testing::internal::CaptureStdout();
  print_multilib_list();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ".;\n");
}

TEST_F(DriverCoreTest, MultilibOptionGivenSelectsTheSameDirectory) {
  process({"-mabi=lp64"});
  EXPECT_TRUE(multilib_option_in_use("mabi=lp64", 9));
  choose_multilib();
  EXPECT_EQ(multilib_dir, nullptr);
}

TEST_F(DriverCoreTest, SelectStringWithOsDirectory) {
  process({});
  // The default lp64 is in use, so "!mabi=lp64" fails but is forgiven, and "." settles
  // multilib_dir as null. The second line holds outright and supplies the other two directories.
  multilib.select = ". !mabi=lp64;lp64:../lib64:aarch64-linux mabi=lp64;";
  choose_multilib();
  EXPECT_EQ(multilib_dir, nullptr);
  EXPECT_STREQ(multilib_os_dir, "../lib64");
  EXPECT_STREQ(multiarch_dir, "aarch64-linux");
}

TEST_F(DriverCoreTest, MalformedMultilibStringsAreFatal) {
  process({});
  // The missing ';' makes the split fail. EXPECT_EXIT runs the call in a child process, so the
  // fatal exit does not end the test.
  multilib.select = ". !mabi=lp64";
  EXPECT_EXIT(choose_multilib(), testing::ExitedWithCode(1), "multilib select '. !mabi=lp64' '' is invalid");
  EXPECT_EXIT(print_multilib_list(), testing::ExitedWithCode(1), "multilib select '. !mabi=lp64' is invalid");
  multilib.select = ". !mabi=lp64;";
  multilib.exclusions = "mabi=lp64";
  EXPECT_EXIT(choose_multilib(), testing::ExitedWithCode(1), "multilib exclusions 'mabi=lp64' is invalid");
}

}  // namespace
