// Checked allocation, the out-of-memory exit and unlink_if_regular.
#include "utility/xmalloc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>

#include "tests/support/test-support.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The __has_feature test sits in its own nested #if because a preprocessor without that macro
// could not parse the call, even behind a defined() check.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

TEST(Xmalloc, ZeroSizesGiveOneByte) {
  void* p = xmalloc(0);
  ASSERT_NE(p, nullptr);
  // The size is raised to 1 before realloc sees it; realloc(p, 0) may free the block and return
  // null, which would be reported as memory running out.
  p = xrealloc(p, 0);
  ASSERT_NE(p, nullptr);
  free(p);
  // One zero factor turns both into 1, so z[0] is readable in either case.
  for (auto [count, size] : {std::pair{0, 8}, std::pair{8, 0}}) {
    unsigned char* z = static_cast<unsigned char*>(xcalloc(count, size));
    EXPECT_EQ(z[0], 0);
    free(z);
  }
  // A null block takes the malloc path; five bytes hold "abcd" and its terminator.
  char* fresh = static_cast<char*>(xrealloc(nullptr, 5));
  memcpy(fresh, "abcd", 5);
  free(fresh);
  char* d = xstrdup("dup");
  EXPECT_STREQ(d, "dup");
  free(d);
}

TEST(Xmalloc, DupPadded) {
  unsigned char* p = static_cast<unsigned char*>(xdup_padded("abcdefgh", 3, 8));
  EXPECT_EQ(memcmp(p, "abc\0\0\0\0\0", 8), 0);
  free(p);
  // With the copy as long as the block there is no tail to clear, and all eight bytes come from
  // the source.
  p = static_cast<unsigned char*>(xdup_padded("abcdefgh", 8, 8));
  EXPECT_EQ(memcmp(p, "abcdefgh", 8), 0);
  free(p);
}

// Sanitizer runtimes may print a warning line of their own first.
const std::regex oom_message("\n(foo: )?out of memory allocating ([0-9]+) bytes after a total of [0-9]+ bytes\n$");

// A request that no allocator can satisfy.
TEST(Xmalloc, OutOfMemoryMessage) {
  std::string probe = test_support::program_path("trove-probe");
  // By default a sanitizer allocator ends the process itself on an oversized request. With this
  // option malloc returns null, so the failure reaches report_allocation_failure.
  const std::vector<std::string> env = {"ASAN_OPTIONS=allocator_may_return_null=1",
                                        "TSAN_OPTIONS=allocator_may_return_null=1"};
  auto r = test_support::run({probe, "alloc", "0x7fffffffffff0000"}, "", env);
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, oom_message)) << r.err;
  // Without a NAME argument the recorded name is empty, and the message leaves out both name and
  // colon.
  EXPECT_FALSE(m[1].matched);
  // The probe reads the size as hexadecimal but the message prints it in decimal:
  // 9223372036854710272.
  EXPECT_EQ(m[2].str(), std::to_string(0x7fffffffffff0000ull));

  // The matches in m refer to the old r.err, so they must not be read again until the next search
  // refills m.
  r = test_support::run({probe, "alloc", "0x7fffffffffff0000", "foo"}, "", env);
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(std::regex_search(r.err, m, oom_message)) << r.err;
  EXPECT_TRUE(m[1].matched);
}

// An ordinary request under a low address-space limit.
TEST(Xmalloc, OutOfMemoryUnderAddressSpaceLimit) {
  if (sanitized) GTEST_SKIP() << "sanitizer runtimes need more address space than the limit allows";
  if (!test_support::emulator_command().empty())
    GTEST_SKIP() << "the limit binds the emulator, which maps the program's memory as it likes";
  std::string probe = test_support::program_path("trove-probe");
  // The request is 536870912 bytes, twice the limit of 268435456, so it fails however little the
  // probe has mapped already.
  auto r = test_support::run_limited({probe, "alloc", std::to_string(512u << 20), "foo"}, 256u << 20);
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, oom_message)) << r.err;
  EXPECT_EQ(m[2].str(), std::to_string(512u << 20));
}

TEST(UnlinkIfRegular, OnlyRegularFiles) {
  test_support::Temp_dir d;
  std::string file = d.write("file", "x");
  std::string target = d.write("target", "t");
  std::string link = d.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string fifo = d.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // The directory, the missing name and the FIFO all give 1, the result when unlink is not called.
  EXPECT_EQ(unlink_if_regular(d.path().c_str()), 1);
  EXPECT_EQ(unlink_if_regular(d.file("missing").c_str()), 1);
  EXPECT_EQ(unlink_if_regular(fifo.c_str()), 1);
  // The return value alone would not show that the FIFO is still there.
  EXPECT_EQ(access(fifo.c_str(), F_OK), 0);
  EXPECT_EQ(unlink_if_regular(file.c_str()), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  // The link stays, and so does the file it leads to.
  EXPECT_EQ(unlink_if_regular(link.c_str()), 1);
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  struct stat st;
  EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  EXPECT_EQ(test_support::read_file(target), "t");
}

}  // namespace
