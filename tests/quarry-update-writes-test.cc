// What an incremental update writes to the previous output: only the pages
// whose bytes change. The zeros of the previous output are punched out of
// the file as holes; a page an update stores to, even with the zeros it
// held, is written back at close and fills its hole, so every page that
// comes out zero must still be a hole afterwards. The program runs after
// each update, also after edits that move every unchanged object's
// recorded relocations and then replay them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::read_file;
using test_support::Temp_dir;

constexpr const char* triple = "x86_64-linux-gnu";
constexpr int units = 8;
constexpr int64_t page = 4096;

// Whether a page of a private mapping of a file shows in /proc/self/pagemap
// as the process's own once written: the update tells the pages it wrote
// that way, and writes every page back where it cannot.
bool pagemap_tells_written_pages(const std::string& file) {
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  bool told = false;
  if (descriptor >= 0 && pagemap >= 0) {
    void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
    if (mapped != MAP_FAILED) {
      volatile unsigned char* bytes = static_cast<unsigned char*>(mapped);
      auto entry = [&]() {
        uint64_t value = 0;
        const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(mapped) / page * sizeof value);
        return pread(pagemap, &value, sizeof value, at) == sizeof value ? value : 0;
      };
      const unsigned char first = bytes[0];
      const uint64_t read_entry = entry();
      bytes[0] = static_cast<unsigned char>(first ^ 1);
      const uint64_t written_entry = entry();
      // Present and the file's page once read; present and not the file's
      // once written.
      told =
          (read_entry >> 63 & 1) && (read_entry >> 61 & 1) && (written_entry >> 63 & 1) && !(written_entry >> 61 & 1);
      munmap(mapped, page);
    }
  }
  if (descriptor >= 0) close(descriptor);
  if (pagemap >= 0) close(pagemap);
  return told;
}

bool is_zero_page(const std::string& bytes, int64_t at) {
  for (int64_t k = 0; k < page; ++k)
    if (bytes[static_cast<size_t>(at + k)] != 0) return false;
  return true;
}

bool is_hole(int descriptor, int64_t at) {
  const off_t data = lseek(descriptor, at, SEEK_DATA);
  return data < 0 ? errno == ENXIO : data >= at + page;
}

class UpdateWrites : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    objects_.push_back(
        compile("long total(void);\nvoid _start(void) {\n  long r = total();\n"
                "  __asm__ volatile(\"syscall\" :: \"a\"(60L), \"D\"(r & 0x7f));\n  __builtin_unreachable();\n}\n",
                "start"));
    // Every unit calls g: each keeps recorded relocations against it.
    objects_.push_back(compile("long g(long x) { return x + 1; }\n", "g"));
    std::string total = "long total(void) { long s = 0;", declarations;
    for (int n = 0; n < units; ++n) {
      objects_.push_back(unit(n, 0, 1));
      declarations += "long u" + std::to_string(n) + "(void);\n";
      total += " s += u" + std::to_string(n) + "();";
    }
    objects_.push_back(compile(declarations + total + " return s; }\n", "total"));
    for (const std::string& object : objects_) date(object);
    words_ = {"-z", "norelro", "-e", "_start", "-o", program_, "--eh-frame-hdr", "--incremental",
              // Patch space ten times its sections' size: pages of zeros
              // that every update's unwind tables and fills span.
              "--incremental-patch=1000"};
    words_.insert(words_.end(), objects_.begin(), objects_.end());
    if (*GetParam() != '\0') words_.push_back(GetParam());
    Command_result full = test_support::quarry(words_);
    ASSERT_EQ(full.status, 0) << full.err;
    ASSERT_NE(full.err.find("linking with --incremental-full"), std::string::npos) << full.err;
  }

  std::string compile(const std::string& source, const std::string& name) {
    return test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name,
                                         {"-O1", "-fno-pic", "-ffreestanding", "-fasynchronous-unwind-tables"});
  }
  // Unit N: u<N>() returns VALUE plus CALLS calls of g, and a few more
  // functions with unwind frames of their own.
  std::string unit(int n, int value, int calls) {
    const std::string name = "u" + std::to_string(n);
    std::string text = "long g(long);\n";
    for (int k = 0; k < 6; ++k)
      text += "__attribute__((noinline)) long " + name + "_" + std::to_string(k) + "(long x) { return g(x) + " +
              std::to_string(k) + "; }\n";
    text += "long " + name + "(void) { long s = " + std::to_string(value) + ";";
    for (int c = 0; c < calls; ++c) text += " s += g(" + std::to_string(c) + ") - " + std::to_string(c + 1) + ";";
    text += " return s + " + name + "_0(-1) + " + name + "_5(-6); }\n";
    return compile(text, name);
  }
  // Each edit dated after every earlier one: an update tells changed
  // inputs by their dates.
  void date(const std::string& object) {
    ASSERT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(1700000000 + 10 * edits_++), object}).status, 0);
  }
  Command_result update() {
    Command_result result = test_support::quarry(words_);
    EXPECT_EQ(result.err.find("linking with --incremental-full"), std::string::npos) << result.err;
    return result;
  }
  int run() { return test_support::run({program_}).status; }

  Temp_dir dir_;
  std::string program_ = dir_.file("prog");
  std::vector<std::string> objects_, words_;
  int edits_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Threads, UpdateWrites, testing::Values("", "--threads"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param != '\0' ? "Threads" : "OneThread");
                         });

TEST_P(UpdateWrites, PagesThatStayZeroAreNotWrittenBack) {
  ASSERT_EQ(run(), 0);
  if (!pagemap_tells_written_pages(program_)) GTEST_SKIP() << "this system does not tell written pages apart";
  const std::string before = read_file(program_);
  std::vector<int64_t> holes;
  {
    const int descriptor = open(program_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    for (int64_t at = 0; at + page <= static_cast<int64_t>(before.size()); at += page)
      if (is_zero_page(before, at)) {
        if (fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, page) != 0) break;
        if (is_hole(descriptor, at)) holes.push_back(at);
      }
    close(descriptor);
  }
  if (holes.empty()) GTEST_SKIP() << "the file system punches or reports no holes";
  ASSERT_EQ(read_file(program_), before);

  // One unit returns another value: its code, the build's record of it
  // and the file's first page change, the tables around them do not.
  ASSERT_EQ(unit(3, 7, 1), objects_[5]);
  date(objects_[5]);
  Command_result edited = update();
  ASSERT_EQ(edited.status, 0) << edited.err;
  EXPECT_EQ(run(), 7);
  const std::string after = read_file(program_);
  ASSERT_EQ(after.size(), before.size());
  const int descriptor = open(program_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  size_t kept = 0;
  std::string written;
  for (int64_t at : holes) {
    if (!is_zero_page(after, at)) continue;
    ++kept;
    if (!is_hole(descriptor, at)) written += " " + std::to_string(at / page);
  }
  close(descriptor);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(written, "") << "pages of zeros written back, by number";
}

TEST_P(UpdateWrites, MovedRecordsOfUnchangedObjectsAreReplayed) {
  // Unit 0 calls g three times more: the recorded relocations of every
  // later unit move down the table.
  ASSERT_EQ(unit(0, 2, 4), objects_[2]);
  date(objects_[2]);
  Command_result more = update();
  ASSERT_EQ(more.status, 0) << more.err;
  EXPECT_EQ(run(), 2);
  // g grows out of its place: every call the unchanged units make is
  // patched from the records that moved.
  ASSERT_EQ(compile("long g(long x) { long y = x; for (int i = 0; i < 3; ++i) y += i; return y - 2; }\n", "g"),
            objects_[1]);
  date(objects_[1]);
  Command_result moved = update();
  ASSERT_EQ(moved.status, 0) << moved.err;
  // Each g call now gives x + 1 as before: the sum stays, also in the
  // units whose records moved.
  EXPECT_EQ(run(), 2);
  // And back: the records that moved down move up again.
  ASSERT_EQ(unit(0, 3, 1), objects_[2]);
  date(objects_[2]);
  Command_result back = update();
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(run(), 3);
}

}  // namespace
