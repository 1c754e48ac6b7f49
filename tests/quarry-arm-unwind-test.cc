// C++ exceptions through the ARM unwind index: a throw in one translation
// unit caught in another, through a frame with a destructor, in armhf and
// armel programs (static, position-independent, and with
// --gc-sections), run under qemu-arm. The index the test reader shows must
// be sorted by address, never hold two cantunwind entries in a row, end
// with one, and not shrink when merging is turned off.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::link_with_clang;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::run_target;
using test_support::Temp_dir;

const char thrower[] = R"(
#include <stdexcept>
#include <string>
void thrower(int x) { if (x > 0) throw std::runtime_error("bad " + std::to_string(x)); }
)";

const char catcher[] = R"(
#include <cstdio>
#include <stdexcept>
void thrower(int);
struct Guard { ~Guard() { std::puts("unwound"); } };
static void middle(int x) { Guard g; thrower(x); }
int main() {
  try { middle(3); } catch (const std::exception& e) { std::printf("caught %s\n", e.what()); }
  return 0;
}
)";

struct Entry {
  uint64_t address;
  bool cantunwind;
};

// The entries of .ARM.exidx as the test reader shows them.
std::vector<Entry> index_entries(const std::string& exe) {
  Command_result shown = run({program_path("hexlens"), "-u", exe});
  std::vector<Entry> out;
  std::istringstream lines(shown.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0x", 0) != 0) continue;
    out.push_back({std::stoull(line, nullptr, 16), line.find("[cantunwind]") != std::string::npos});
  }
  return out;
}

struct Port {
  const char* triple;
  std::vector<std::string> flags;
};

class QuarryArmUnwind : public testing::TestWithParam<Port> {};

TEST_P(QuarryArmUnwind, ExceptionsCrossTranslationUnits) {
  const Port& port = GetParam();
  TOOLCHAIN_REQUIRE_CXX_LIBRARY(port.triple);
  Temp_dir dir;
  std::vector<std::string> flags = port.flags;
  flags.push_back("-O1");
  const std::vector<std::string> objects = {compile_fixture(dir, port.triple, Lang::cxx, thrower, "thrower", flags),
                                            compile_fixture(dir, port.triple, Lang::cxx, catcher, "catcher", flags)};
  // The static C library's leaf functions have unwind entries and no
  // relocations: garbage collection must keep the entries with the code.
  const std::vector<std::vector<std::string>> modes = {{"-static"},
                                                       {"-pie"},
                                                       {"-no-pie", "-Wl,--gc-sections"},
                                                       {"-static", "-Wl,--gc-sections,--icf=all"},
                                                       // Relocations kept for every input entry: the tables stay whole.
                                                       {"-static", "-Wl,--emit-relocs"}};
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(port.triple, test_support::Need::runner);
  const std::string no_static_libc = test_support::target_missing(port.triple, test_support::Need::static_libc);
  for (size_t m = 0; m < modes.size(); ++m) {
    const std::vector<std::string>& mode = modes[m];
    SCOPED_TRACE(mode.back());
    if (mode.front() == "-static" && !no_static_libc.empty()) continue;
    std::vector<std::string> link_flags = port.flags;
    link_flags.insert(link_flags.end(), mode.begin(), mode.end());
    const std::string exe = dir.file("ex" + std::to_string(m));
    Command_result built = link_with_clang(port.triple, objects, exe, link_flags, Lang::cxx);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    std::vector<std::string> threaded = link_flags;
    threaded.push_back("-Wl,--threads,--thread-count=8");
    built = link_with_clang(port.triple, objects, exe + "-threads", threaded, Lang::cxx);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(read_file(exe) == read_file(exe + "-threads"));

    const std::vector<Entry> entries = index_entries(exe);
    ASSERT_GT(entries.size(), 2u);
    const bool tables_whole = mode.back() == "-Wl,--emit-relocs";
    for (size_t i = 1; i < entries.size(); ++i) {
      EXPECT_LE(entries[i - 1].address, entries[i].address) << i;
      if (!tables_whole) {
        EXPECT_LT(entries[i - 1].address, entries[i].address) << i;
        EXPECT_FALSE(entries[i - 1].cantunwind && entries[i].cantunwind) << i;
      }
    }
    EXPECT_TRUE(entries.back().cantunwind);
    Elf_file elf = Elf_file::load(exe);
    const auto* exidx = elf.section(".ARM.exidx");
    ASSERT_NE(exidx, nullptr);
    EXPECT_EQ(exidx->entsize, 8u);
    EXPECT_EQ(elf.sections()[exidx->link].name, ".text");

    // Without merging the equal inline entries stay.
    std::vector<std::string> unmerged = link_flags;
    unmerged.push_back("-Wl,--no-merge-exidx-entries");
    built = link_with_clang(port.triple, objects, exe + "-unmerged", unmerged, Lang::cxx);
    ASSERT_EQ(built.status, 0) << built.err;
    Elf_file whole = Elf_file::load(exe + "-unmerged");
    EXPECT_GE(whole.section(".ARM.exidx")->size, exidx->size);

    if (!no_runner.empty()) continue;
    for (const std::string& program : {exe, exe + "-unmerged"}) {
      Command_result ran = run_target(port.triple, program);
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(ran.out, "unwound\ncaught bad 3\n");
    }
  }
  if (!no_static_libc.empty()) GTEST_SKIP() << no_static_libc;
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

INSTANTIATE_TEST_SUITE_P(Ports, QuarryArmUnwind,
                         testing::Values(Port{"arm-linux-gnueabihf", {}},
                                         Port{"arm-linux-gnueabi", {"-march=armv5te"}}),
                         [](const testing::TestParamInfo<Port>& info) {
                           return std::string(info.param.flags.empty() ? "armhf" : "armel");
                         });

}  // namespace
