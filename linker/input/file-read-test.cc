// File views: requests on one page share a view, aligned data at an odd
// offset gets a shifted copy, a larger request replaces a view while the
// smaller one stays alive for its holder, scattered reads come back intact,
// and a range past the end of the file is the fatal "attempt to map".
#include "linker/input/file-read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::Opened_input;
using testing::Test_task;

std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(FileRead, ViewUnitCoversThePageSize) {
  long page = sysconf(_SC_PAGESIZE);
  EXPECT_GE(view_page_unit(), 8192u);
  EXPECT_EQ(view_page_unit() % static_cast<uint64_t>(page), 0u);
}

TEST(FileRead, ViewsAreSharedShiftedAndReplaced) {
  testing::Link_environment env({"--no-map-whole-files"});
  test_support::Temp_dir dir;
  std::string bytes = pattern(3 * view_page_unit() + 100);
  std::string path = dir.write("f", bytes);
  Test_task task;
  Opened_input in(path, &task);
  ASSERT_TRUE(in.opened);
  File_read& f = in.input->file();
  EXPECT_EQ(f.filesize(), static_cast<off_t>(bytes.size()));

  const unsigned char* a = f.map_range(0, 16, 32, true, false);
  const unsigned char* b = f.map_range(0, 100, 8, true, false);
  EXPECT_EQ(memcmp(a, bytes.data() + 16, 32), 0);
  EXPECT_EQ(b - a, 84);
  EXPECT_EQ(f.view_count(), 1u);

  // An archive member's data at offset 68 read aligned for a 64-bit
  // target lands on an 8-byte boundary through a shifted copy.
  const unsigned char* member = f.map_range(68, 0, 40, true, false);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(member) % 8, 0u);
  EXPECT_EQ(memcmp(member, bytes.data() + 68, 40), 0);
  EXPECT_EQ(f.view_count(), 2u);

  // A held view survives being displaced by a larger one on its page.
  File_view* held = f.map_lasting_range(0, 0, 16, true, false);
  const unsigned char* big = f.map_range(0, 0, 2 * view_page_unit(), true, false);
  EXPECT_EQ(memcmp(big, bytes.data(), 2 * view_page_unit()), 0);
  EXPECT_EQ(f.saved_view_count(), 1u);
  EXPECT_EQ(memcmp(held->data(), bytes.data(), 16), 0);
  delete held;

  std::vector<unsigned char> x(10), y(20), z(5);
  f.read_multiple(0, {{10, 10, x.data()}, {30, 20, y.data()}, {5000, 5, z.data()}});
  EXPECT_EQ(memcmp(x.data(), bytes.data() + 10, 10), 0);
  EXPECT_EQ(memcmp(y.data(), bytes.data() + 30, 20), 0);
  EXPECT_EQ(memcmp(z.data(), bytes.data() + 5000, 5), 0);

  f.unlock_file(&task);
  EXPECT_EQ(f.view_count(), 0u);
  EXPECT_EQ(f.saved_view_count(), 0u);
}

TEST(FileRead, WholeFileMappingServesUnalignedRequests) {
  testing::Link_environment env({"--map-whole-files"});
  test_support::Temp_dir dir;
  std::string bytes = pattern(20000);
  Test_task task;
  Opened_input in(dir.write("f", bytes), &task);
  File_read& f = in.input->file();
  const unsigned char* a = f.map_range(3, 0, 10, false, false);
  const unsigned char* b = f.map_range(0, 15000, 10, false, false);
  EXPECT_EQ(b - a, 15000 - 3);
  EXPECT_EQ(f.view_count(), 1u);
  f.unlock_file(&task);
}

// The helpers of a worker team read the members of one archive at once:
// every request on the shared file, found in the cache or new to it, comes
// back with the file's bytes.
TEST(FileRead, ATeamMapsOneFileAtOnce) {
  testing::Link_environment env({"--no-map-whole-files"});
  test_support::Temp_dir dir;
  constexpr size_t parts = 64;
  const uint64_t unit = view_page_unit();
  std::string bytes = pattern(parts * unit + 100);
  Test_task task;
  Opened_input in(dir.write("f", bytes), &task);
  File_read& f = in.input->file();
  f.add_object();
  f.add_object();
  std::vector<char> good(parts, 0);
  // The first parts wait for one another (for a while at most), so that
  // the helpers, which start as the team does, really overlap.
  std::atomic<unsigned> arrived{0};
  constexpr unsigned together = 4;
  Worker_team team(8);
  team.for_each_index(parts, [&](size_t k) {
    if (k < together) {
      ++arrived;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (arrived < together && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    bool ok = true;
    const off_t member = static_cast<off_t>(k * unit + 4);
    for (int round = 0; round < 4; ++round) {
      const unsigned char* shared = f.map_range(0, 16, 32, true, true);
      const unsigned char* own = f.map_range(member, 0, 96, true, round % 2 == 0);
      File_view* held = f.map_lasting_range(member, 8, 24, false, false);
      unsigned char copy[40];
      f.read_into(member + 40, sizeof copy, copy);
      ok = ok && memcmp(shared, bytes.data() + 16, 32) == 0 && memcmp(own, bytes.data() + member, 96) == 0 &&
           memcmp(held->data(), bytes.data() + member + 8, 24) == 0 &&
           memcmp(copy, bytes.data() + member + 40, sizeof copy) == 0;
      delete held;
    }
    good[k] = ok;
  });
  for (size_t k = 0; k < parts; ++k) EXPECT_TRUE(good[k]) << k;
  f.remove_object();
  f.remove_object();
  f.unlock_file(&task);
}

// A whole-file mapping kept for the file's life answers requests without
// the view cache, which one dropped at each release cannot: both give the
// file's bytes, unaligned, aligned and (at an odd offset) shifted, before
// and after a release, and on a team of threads at once.
TEST(FileRead, WholeFileBytesComeAlikeKeptOrDroppedAtRelease) {
  for (const char* keeping : {"--keep-files-mapped", "--no-keep-files-mapped"}) {
    testing::Link_environment env({"--map-whole-files", keeping});
    test_support::Temp_dir dir;
    const uint64_t unit = view_page_unit();
    std::string bytes = pattern(16 * unit + 100);
    Test_task task;
    Opened_input in(dir.write("f", bytes), &task);
    File_read& f = in.input->file();
    for (int round = 0; round < 2; ++round) {
      if (round == 1) f.lock(&task);
      const unsigned char* loose = f.map_range(3, 0, 10, false, false);
      const unsigned char* aligned = f.map_range(64, 8, 32, true, true);
      const unsigned char* shifted = f.map_range(68, 0, 40, true, false);
      EXPECT_EQ(memcmp(loose, bytes.data() + 3, 10), 0) << keeping;
      EXPECT_EQ(memcmp(aligned, bytes.data() + 72, 32), 0) << keeping;
      EXPECT_EQ(memcmp(shifted, bytes.data() + 68, 40), 0) << keeping;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(shifted) % 8, 0u) << keeping;
      EXPECT_EQ(aligned - loose, 72 - 3) << keeping;
      std::vector<char> good(16, 0);
      Worker_team team(4);
      team.for_each_index(good.size(), [&](size_t k) {
        const off_t at = static_cast<off_t>(k * unit);
        const unsigned char* p = f.map_range(at, 4, static_cast<off_t>(unit), k % 2 == 0, false);
        good[k] = memcmp(p, bytes.data() + at + 4, unit) == 0;
      });
      for (size_t k = 0; k < good.size(); ++k) EXPECT_TRUE(good[k]) << keeping << " " << k;
      f.unlock_file(&task);
    }
  }
}

// Letting the pages of the mapped views go keeps every view readable: what
// is read again comes back from the file, byte for byte.
TEST(FileRead, ForgottenPagesReadBackFromTheFile) {
  testing::Link_environment env({"--map-whole-files"});
  test_support::Temp_dir dir;
  std::string bytes = pattern(5 * view_page_unit() + 123);
  Test_task task;
  Opened_input in(dir.write("f", bytes), &task);
  File_read& f = in.input->file();
  const unsigned char* all = f.map_range(0, 0, static_cast<off_t>(bytes.size()), false, false);
  File_view* held = f.map_lasting_range(0, 100, 64, false, false);
  ASSERT_EQ(memcmp(all, bytes.data(), bytes.size()), 0);
  File_read::forget_mapped_pages();
  EXPECT_EQ(memcmp(all, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(memcmp(held->data(), bytes.data() + 100, 64), 0);
  delete held;
  f.unlock_file(&task);
}

TEST(FileReadDeathTest, RangePastTheEndIsFatal) {
  testing::Link_environment env;
  test_support::Temp_dir dir;
  std::string path = dir.write("f", pattern(100));
  EXPECT_EXIT(
      {
        Test_task task;
        Opened_input in(path, &task);
        in.input->file().map_range(0, 90, 20, true, false);
      },
      ::testing::ExitedWithCode(1),
      "attempt to map 20 bytes at offset 90 exceeds size of file; the file may be corrupt");
}

TEST(FileRead, OpenFailureReportsThePath) {
  testing::Link_environment env;
  Test_task task;
  Opened_input in("/nonexistent/x.o", &task);
  EXPECT_FALSE(in.opened);
  EXPECT_EQ(env.errors().error_count(), 1);
}

}  // namespace
}  // namespace quarry
