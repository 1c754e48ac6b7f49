// The drivers' string helpers: concatenation, bounded copies and error
// texts, the length estimates of formatting, and the stack limit raise.
#include "utility/drivers/string-utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/test-support.h"

namespace {

std::string take(char* s) {
  std::string r = s;
  free(s);
  return r;
}

size_t estimate(const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = estimate_format_length(format, args);
  va_end(args);
  return n;
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* s = xformat_v(format, args);
  va_end(args);
  return take(s);
}

TEST(Concat, Forms) {
  EXPECT_EQ(take(concat(nullptr)), "");
  EXPECT_EQ(take(concat("a", "", "bc", nullptr)), "abc");
  EXPECT_EQ(concat_total_length("ab", "cde", nullptr), 5u);
  EXPECT_EQ(concat_total_length(nullptr), 0u);

  // The older string may be one of the parts: it is freed after the copy.
  char* p = strdup("head-");
  EXPECT_EQ(take(concat_and_free(p, p, "x", nullptr)), "head-x");
  EXPECT_EQ(take(concat_and_free(nullptr, "only", nullptr)), "only");

  char buffer[6];
  EXPECT_EQ(concat_into_buffer(buffer, "ab", "cde", nullptr), buffer);
  EXPECT_STREQ(buffer, "abcde");

  char stack[16];
  concat_shared_buffer = stack;
  EXPECT_EQ(concat_into_shared_buffer("x", "yz", nullptr), stack);
  EXPECT_STREQ(stack, "xyz");
  concat_shared_buffer = nullptr;
}

TEST(Strings, BoundedCopyAndErrorTexts) {
  EXPECT_EQ(take(xstrdup_limited("abcdef", 3)), "abc");
  EXPECT_EQ(take(xstrdup_limited("ab", 10)), "ab");
  // The source need not be terminated within the bound.
  char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(take(xstrdup_limited(unterminated, 3)), "xyz");
  EXPECT_STREQ(xstrerror(ENOENT), strerror(ENOENT));
  EXPECT_NE(xstrerror(123456), nullptr);
}

TEST(Format, LengthEstimates) {
  EXPECT_EQ(estimate("%s-%d", "abc", 7), 69u);
  EXPECT_EQ(estimate("%5.2f", 1.0), 350u);
  EXPECT_EQ(estimate("plain"), 6u);
  // '*' widths count their absolute value and take their argument.
  EXPECT_EQ(estimate("%*d", -12, 5), 4u + 12 + 30);
  EXPECT_EQ(estimate("%%"), 3u + 30);
  EXPECT_EQ(estimate("%"), 2u + 30);
}

TEST(Format, ResultsAreMeasuredNotEstimated) {
  EXPECT_EQ(format("%5.2f", 1.0), " 1.00");
  EXPECT_EQ(format("%s=%d", "x", 42), "x=42");
  // Both outrun the estimate; the buffer must still hold them.
  std::string huge = format("%Lf", 1e300L);
  EXPECT_EQ(huge.size(), 301u + 7);
  EXPECT_EQ(huge.substr(0, 4), "1000");
  std::string long_text(4000, 'q');
  EXPECT_EQ(format("<%s>", long_text.c_str()), "<" + long_text + ">");
  EXPECT_EQ(format("%ls", L"wide"), "wide");
}

// The hard limit is set in a shell, as a driver started from it would
// inherit it; the soft limit to raise from is set by the probe itself, since
// the runtime of a sanitizer build may change an inherited unlimited one.
TEST(StackLimit, RaisedWithinTheHardLimit) {
  // qemu gives the program a stack of its own choosing, whatever the limit.
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "the emulator sets the program's stack itself";
  std::string probe = test_support::program_path("drivers-probe");
  struct Case {
    const char* hard;
    const char* soft;
    const char* expected;
  } cases[] = {
      {"16384", "8192", "stack limit: 16384 KiB\n"},        {"unlimited", "8192", "stack limit: 65536 KiB\n"},
      {"unlimited", "131072", "stack limit: 131072 KiB\n"}, {"unlimited", "unlimited", "stack limit: unlimited\n"},
      {"8192", "8192", "stack limit: 8192 KiB\n"},
  };
  for (const Case& c : cases) {
    std::string limits = std::string("ulimit -S -s 8192; ulimit -H -s ") + c.hard;
    auto r = test_support::run({"bash", "-c", limits + "; exec \"$0\" stacklimit 67108864 \"$1\"", probe, c.soft});
    EXPECT_EQ(r.status, 0) << c.hard << " " << c.soft << "\n" << r.err;
    EXPECT_EQ(r.out, c.expected) << c.hard << " " << c.soft;
  }
}

}  // namespace
