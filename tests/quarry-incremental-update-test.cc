// Incremental updates of x86-64 programs end to end: a previous output
// named by --incremental-base is only read, so an update that cannot go
// ahead leaves the output name as it was, and the full link that follows
// with --incremental writes a program that runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::read_file;
using test_support::Temp_dir;
using test_support::write_file;

constexpr const char* triple = "x86_64-linux-gnu";

TEST(QuarryIncrementalUpdate, AnUpdateFromABaseThatCannotGoAheadLeavesTheOutputAlone) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  std::string start = test_support::compile_fixture(
      dir, triple, test_support::Lang::assembler,
      "  .text\n  .globl _start\n_start:\n  mov $60, %eax\n  mov $42, %edi\n  syscall\n",
      "start");
  std::string base = dir.file("base");
  std::vector<std::string> line = {"-z", "norelro", "-o", base, start};
  std::vector<std::string> first = line;
  first.push_back("--incremental-full");
  Command_result linked = test_support::quarry(first);
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::string base_bytes = read_file(base);

  // Another output name is another command line: no update. The output
  // name keeps what it held, and so does the base.
  std::string output = dir.file("other");
  write_file(output, "keep me");
  std::vector<std::string> update = {"-z", "norelro", "-o", output, start,
                                     "--incremental-update", "--incremental-base=" + base};
  Command_result refused = test_support::quarry(update);
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("cannot perform incremental link: command line changed"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("restart link with --incremental-full"), std::string::npos);
  EXPECT_EQ(read_file(output), "keep me");
  EXPECT_EQ(read_file(base), base_bytes);

  // Where a full link may follow, it writes the program.
  update[5] = "--incremental";
  Command_result full = test_support::quarry(update);
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_NE(full.err.find("linking with --incremental-full"), std::string::npos) << full.err;
  EXPECT_EQ(test_support::run_target(triple, output).status, 42);
  EXPECT_EQ(read_file(base), base_bytes);
}

}  // namespace
