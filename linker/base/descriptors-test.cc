// The descriptor cache: reuse by number, closing under the limit, the
// reaction to EMFILE, and write descriptors that are never closed behind
// their owner's back.
#include "linker/base/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::Link_environment;

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

class Descriptors : public ::testing::Test {
 protected:
  Descriptors() {
    for (int i = 0; i < 20; ++i) paths_.push_back(dir_.write("f" + std::to_string(i), "x"));
  }
  const char* path(int i) const { return paths_[i].c_str(); }
  test_support::Temp_dir dir_;
  std::vector<std::string> paths_;
};

TEST_F(Descriptors, ReleasedReadDescriptorIsReusedByNumber) {
  Link_environment env;
  Descriptor_cache cache;
  int fd = cache.open(-1, path(0), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  cache.release(fd, false);
  EXPECT_TRUE(is_open(fd));
  int count = cache.open_count();
  EXPECT_EQ(cache.open(fd, path(0), O_RDONLY, 0), fd);
  EXPECT_EQ(cache.open_count(), count);
  // The same number asked for another path opens that path afresh.
  cache.release(fd, false);
  int other = cache.open(fd, path(1), O_RDONLY, 0);
  EXPECT_NE(other, fd);
  EXPECT_TRUE(is_open(fd));
  cache.release(other, true);
  EXPECT_FALSE(is_open(other));
  cache.close_all();
  EXPECT_FALSE(is_open(fd));
}

// With the file-debugging bit the limit is 8: the open that reaches it
// closes the most recently released cached descriptor first.
TEST_F(Descriptors, LimitClosesTheMostRecentlyReleasedFirst) {
  Link_environment env({"--debug=files"});
  ::testing::internal::CaptureStderr();
  Descriptor_cache cache;
  std::vector<int> fds;
  for (int i = 0; i < 7; ++i) fds.push_back(cache.open(-1, path(i), O_RDONLY, 0));
  cache.release(fds[2], false);
  cache.release(fds[5], false);
  EXPECT_EQ(cache.limit(), 8);
  int eighth = cache.open(-1, path(7), O_RDONLY, 0);
  EXPECT_FALSE(is_open(fds[5]));
  EXPECT_TRUE(is_open(fds[2]));
  // A reuse request after the cache closed the descriptor opens again.
  int again = cache.open(fds[5], path(5), O_RDONLY, 0);
  EXPECT_GE(again, 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quarry: Opened new descriptor " + std::to_string(fds[0]) + " for \"" + paths_[0] + "\"\n"),
            std::string::npos);
  EXPECT_NE(err.find("quarry: Closed descriptor " + std::to_string(fds[5]) + " for \"" + paths_[5] + "\"\n"),
            std::string::npos);
  EXPECT_NE(err.find("quarry: Released descriptor " + std::to_string(fds[2])), std::string::npos);
  cache.release(eighth, true);
  cache.release(again, true);
  cache.close_all();
  for (int fd : fds)
    if (is_open(fd)) close(fd);
}

TEST_F(Descriptors, WriteDescriptorsAreNeverClosedByTheCache) {
  Link_environment env({"--debug=files"});
  ::testing::internal::CaptureStderr();
  Descriptor_cache cache;
  std::string out = dir_.file("out");
  int w = cache.open(-1, out.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(w, 0);
  cache.release(w, false);
  std::vector<int> fds;
  for (int i = 0; i < 12; ++i) {
    fds.push_back(cache.open(-1, path(i), O_RDONLY, 0));
    cache.release(fds.back(), false);
  }
  cache.close_all();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(is_open(w));
  EXPECT_TRUE(cache.was_opened_for_writing(out.c_str()));
  EXPECT_FALSE(cache.was_opened_for_writing(path(0)));
  for (int fd : fds) EXPECT_FALSE(is_open(fd));
  cache.release(w, true);
  EXPECT_FALSE(is_open(w));
}

// A descriptor reused from deep in the free stack and then closed for good
// must leave the stack: its number comes back from the system for the next
// file, and a stale link would tie that file into the stack twice.
TEST_F(Descriptors, PermanentReleaseOfADeepReusedDescriptorLeavesTheStack) {
  Link_environment env;
  Descriptor_cache cache;
  int a = cache.open(-1, path(0), O_RDONLY, 0);
  int b = cache.open(-1, path(1), O_RDONLY, 0);
  cache.release(a, false);
  cache.release(b, false);                            // stack: b, a
  ASSERT_EQ(cache.open(a, path(0), O_RDONLY, 0), a);  // deep in the stack
  cache.release(a, true);
  int c = cache.open(-1, path(2), O_RDONLY, 0);  // likely takes a's number
  cache.release(c, false);
  // Closing everything walks the stack; it must end and close each once.
  cache.close_all();
  EXPECT_FALSE(is_open(b));
  EXPECT_FALSE(is_open(c));
  EXPECT_EQ(cache.open_count(), 0);
}

TEST_F(Descriptors, FileRemovedDuringTheLink) {
  Link_environment env;
  Descriptor_cache cache;
  std::string gone = dir_.write("gone", "x");
  int fd = cache.open(-1, gone.c_str(), O_RDONLY, 0);
  cache.release(fd, true);
  unlink(gone.c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cache.open(fd, gone.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarry: error: file " + gone + " was removed during the link\n");
  EXPECT_EQ(env.errors().error_count(), 1);
}

// When the system refuses a descriptor, the limit drops to the open count
// minus 16 (at least 8) and a cached descriptor is closed before retrying;
// with nothing to close the link ends.
TEST_F(Descriptors, OutOfDescriptors) {
  EXPECT_EXIT(
      {
        Link_environment env;
        Descriptor_cache cache;
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 64;
        setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> held;
        int fd;
        int i = 0;
        while ((fd = cache.open(-1, path(i % 20), O_RDONLY, 0)) >= 0) {
          held.push_back(fd);
          // Keep one cached descriptor around at first.
          if (held.size() == 3) cache.release(held[2], false);
          ++i;
          if (cache.limit() != 8176) {
            fprintf(stderr, "limit %d\n", cache.limit());
            break;
          }
        }
        fd = cache.open(-1, path(0), O_RDONLY, 0);
        fprintf(stderr, "never reached %d\n", fd);
      },
      ::testing::ExitedWithCode(1),
      "limit [0-9]+\nquarry: fatal error: out of file descriptors and couldn.t close any\n");
}

// The kernel's descriptor table size, as the process's status shows it.
long descriptor_table_size() {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long size = -1;
  while (fgets(line, sizeof line, status) != nullptr)
    if (sscanf(line, "FDSize: %ld", &size) == 1) break;
  fclose(status);
  return size;
}

// Room is made for the count asked, capped by the cache's limit and the
// process's quota, and no descriptor is left behind: the next open still
// gets the lowest free number.
TEST_F(Descriptors, MakeRoomGrowsTheTableWithinTheQuota) {
  Link_environment env;
  if (descriptor_table_size() < 0) GTEST_SKIP() << "no FDSize in /proc/self/status";
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  Descriptor_cache cache;
  const int lowest = cache.open(-1, path(0), O_RDONLY, 0);
  ASSERT_GE(lowest, 0);
  cache.release(lowest, true);

  const long before = descriptor_table_size();
  const int wanted = static_cast<int>(before) + 700;
  if (saved.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(wanted) >= saved.rlim_cur)
    GTEST_SKIP() << "descriptor quota too small";
  cache.make_room(wanted);
  EXPECT_GT(descriptor_table_size(), wanted);
  EXPECT_FALSE(is_open(wanted));
  const int next = cache.open(-1, path(1), O_RDONLY, 0);
  EXPECT_EQ(next, lowest);
  cache.release(next, true);

  // Far past the cache's limit the table stops at the limit; a quota below
  // the count stops it there, and nothing fails.
  cache.make_room(1 << 30);
  EXPECT_FALSE(is_open(cache.limit()));
  const long at_limit = descriptor_table_size();
  if (saved.rlim_cur == RLIM_INFINITY || saved.rlim_cur > static_cast<rlim_t>(cache.limit()))
    EXPECT_GT(at_limit, cache.limit());
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  cache.make_room(at_limit * 4);
  EXPECT_EQ(descriptor_table_size(), at_limit);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST(DescriptorsMisuse, ReuseAndReleaseOfUnknownNumbers) {
  EXPECT_EXIT(
      {
        Link_environment env;
        Descriptor_cache cache;
        cache.release(4000, false);
      },
      ::testing::ExitedWithCode(1), "internal error in release");
  EXPECT_EXIT(
      {
        Link_environment env;
        Descriptor_cache cache;
        cache.open(4000, "x", O_RDONLY, 0);
      },
      ::testing::ExitedWithCode(1), "internal error in open");
}

// An internal error raised while the cache's lock is held ends the link
// cleanly: the exit path must not need that lock again.
TEST(DescriptorsMisuse, InternalErrorUnderTheCacheLock) {
  test_support::Temp_dir dir;
  std::string file = dir.write("in.o", "x");
  for (bool threads : {false, true})
    EXPECT_EXIT(
        {
          Link_environment env(threads);
          int fd = descriptor_cache.open(-1, file.c_str(), O_RDONLY, 0);
          descriptor_cache.open(fd, file.c_str(), O_RDONLY, 0);  // still in use
        },
        ::testing::ExitedWithCode(1), "^quarry: internal error in open, at .*\n$")
        << threads;
}

}  // namespace
}  // namespace quarry
