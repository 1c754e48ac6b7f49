// Run timer arithmetic, its range checks and the version banner.
#include "linker/base/timer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quarry {
namespace {

TEST(Timer, TicksToMilliseconds) {
  EXPECT_EQ(ticks_to_milliseconds(7, 100), 70);
  EXPECT_EQ(ticks_to_milliseconds(1, 3), 333);
  EXPECT_EQ(ticks_to_milliseconds(12345, 0), 0);
  // Large tick counts must not overflow a 32-bit intermediate.
  EXPECT_EQ(ticks_to_milliseconds(int64_t{1} << 40, 100), (int64_t{1} << 40) * 10);
}

TEST(Timer, PassTimesAreDifferencesOfStamps) {
  // Each pass runs from the stamp before it (the start for the first), and
  // no field is taken for another: a timer that measured every pass from the
  // start, or kept no stamp, gives other numbers.
  Run_timer timer;
  timer.start(Time_record{100, 20, 5000});
  timer.stamp(initial_stage, Time_record{130, 21, 5400});
  timer.stamp(middle_stage, Time_record{190, 21, 6400});
  timer.stamp(final_stage, Time_record{2535, 40, 9000});
  struct Expected {
    int pass;
    int64_t user, sys, wall;
  } const expected[] = {
      {initial_stage, 30, 1, 400},
      {middle_stage, 60, 0, 1000},
      {final_stage, 2345, 19, 2600},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.pass);
    Time_record t = timer.get_pass_time(e.pass);
    EXPECT_EQ(t.user, e.user);
    EXPECT_EQ(t.sys, e.sys);
    EXPECT_EQ(t.wall, e.wall);
  }
  // The elapsed time runs from the start to the clock's current times.
  Run_timer clock;
  Time_record origin = current_times();
  origin.wall -= 7000;
  origin.user -= 3000;
  clock.start(origin);
  Time_record before = current_times();
  Time_record elapsed = clock.get_elapsed_time();
  Time_record after = current_times();
  EXPECT_GE(elapsed.wall, before.wall - origin.wall);
  EXPECT_LE(elapsed.wall, after.wall - origin.wall);
  EXPECT_GE(elapsed.user, before.user - origin.user);
  EXPECT_LE(elapsed.user, after.user - origin.user);
  EXPECT_GE(elapsed.sys, before.sys - origin.sys);
  EXPECT_LE(elapsed.sys, after.sys - origin.sys);
}

TEST(Timer, PassNumbersOutOfRangeAreInternalErrors) {
  Run_timer timer;
  EXPECT_EXIT(timer.stamp(3), ::testing::ExitedWithCode(1), "internal error in stamp");
  EXPECT_EXIT(timer.stamp(-1), ::testing::ExitedWithCode(1), "internal error in stamp");
  EXPECT_EXIT(timer.get_pass_time(-1), ::testing::ExitedWithCode(1), "internal error in get_pass_time");
}

TEST(Timer, VersionBanner) {
  EXPECT_TRUE(std::regex_match(version_number_string(), std::regex("[0-9]+\\.[0-9]+")));
  ::testing::internal::CaptureStdout();
  print_version(true);
  std::string short_banner = ::testing::internal::GetCapturedStdout();
  // The package text's first "(" and the ")" after it are dropped inside the
  // banner's own parentheses.
  EXPECT_EQ(short_banner, std::string("Corvid quarry (Corvid Tools 1.0.0) ") + version_number_string() + "\n");
  ::testing::internal::CaptureStdout();
  print_version(false);
  std::string full = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(full.compare(0, short_banner.size(), short_banner), 0);
  EXPECT_GT(full.size(), short_banner.size());
}

}  // namespace
}  // namespace quarry

namespace quarry {
namespace {

// The base's --stats lines: three passes, the total, and the heap total in
// its 64-bit form.
TEST(Timer, StatisticsLines) {
  Run_timer timer;
  timer.start();
  timer.stamp(0);
  timer.stamp(1);
  ::testing::internal::CaptureStderr();
  print_base_statistics(&timer);
  std::string err = ::testing::internal::GetCapturedStderr();
  const char* t = "\\(user: [0-9]+\\.[0-9]{3}000 sys: [0-9]+\\.[0-9]{3}000 wall: [0-9]+\\.[0-9]{3}000\\)\n";
  std::string pattern = std::string("quarry: initial tasks run time: ") + t + "quarry: middle tasks run time: " + t +
                        "quarry: final tasks run time: " + t + "quarry: total run time: " + t +
                        "quarry: total space allocated by malloc: [0-9]+ bytes\n";
  EXPECT_TRUE(std::regex_match(err, std::regex(pattern))) << err;
}

}  // namespace
}  // namespace quarry
