// The target table at work, row by row: the runner starts the sysroot's own
// C library, which prints its banner (32-bit SPARC through its library
// tree); the exit fixture assembles, and where quarry has the back end it
// links and leaves with 42. A sysroot moved away by its variable makes the
// tests skip, never fail, and TOOLCHAIN_KEEP_TMP keeps a failed link's
// fixture and command line beside the program.
#include "tests/support/targets.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace test_support {

void PrintTo(const Target_env& row, std::ostream* out) { *out << row.triple; }

}  // namespace test_support

using namespace test_support;

namespace {

// A program the kernel refuses (an i386 one on a kernel without 32-bit
// support) shows as the exec failing.
bool kernel_refused(const Target_env& row, const Command_result& ran) {
  return !row.emulator && ran.out.empty() && (ran.status == 126 || ran.status == 127);
}

class TargetRow : public testing::TestWithParam<Target_env> {};

TEST_P(TargetRow, RunnerStartsTheCLibrary) {
  const Target_env& row = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(row.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(row.triple);
  std::string libc = target_lib_dir(row.triple) + "/libc.so.6";
  if (!row.sysroot) {
    Command_result found =
        run({require_tool("clang"), std::string("--target=") + row.triple, "-print-file-name=libc.so.6"});
    libc = found.out.substr(0, found.out.find('\n'));
  }
  Command_result ran = run_target(row.triple, libc);
  if (kernel_refused(row, ran)) GTEST_SKIP() << "the kernel does not run " << row.triple << " programs";
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  EXPECT_NE(ran.out.find("GNU C Library"), std::string::npos) << ran.command << "\n" << ran.out;
}

// The rows whose back end quarry has: their exit fixtures link and run too.
const std::set<std::string> linked_rows = {"aarch64-linux-gnu",     "x86_64-linux-gnu",    "i386-linux-gnu",
                                           "arm-linux-gnueabihf",   "arm-linux-gnueabi",   "armeb-linux-gnueabi",
                                           "powerpc64le-linux-gnu", "powerpc64-linux-gnu", "powerpc-linux-gnu"};

TEST_P(TargetRow, ExitFixtureAssembles) {
  const Target_env& row = GetParam();
  Temp_dir dir;
  std::string obj = compile_fixture(dir, row.triple, Lang::assembler, row.exit_fixture, "exit");
  Elf_file elf = Elf_file::load(obj);
  EXPECT_EQ(elf.type(), ET_REL);
  bool entry = false;
  for (const Elf_symbol& s : elf.symbols())
    entry |= (s.name == "_start" || s.name == "__start") && s.bind() == STB_GLOBAL && s.shndx != SHN_UNDEF;
  EXPECT_TRUE(entry);
}

class LinkedTargetRow : public TargetRow {};

std::vector<Target_env> linked_table() {
  std::vector<Target_env> rows;
  for (const Target_env& row : target_table())
    if (linked_rows.count(row.triple)) rows.push_back(row);
  return rows;
}

TEST_P(LinkedTargetRow, ExitFixtureLinksAndRuns) {
  const Target_env& row = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(row.triple);
  Temp_dir dir;
  std::string obj = compile_fixture(dir, row.triple, Lang::assembler, row.exit_fixture, "exit");
  std::string exe = dir.file("exit");
  Command_result linked = quarry({obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result ran = run_target(row.triple, exe);
  if (kernel_refused(row, ran)) GTEST_SKIP() << "the kernel does not run " << row.triple << " programs";
  EXPECT_EQ(ran.status, 42) << ran.command << "\n" << ran.err;
}

// A program that starts a thread, linked against the sysroot's C library:
// under qemu its loader must take that library and no other the host has
// for the same machine (a loader and C library of two builds hang in the
// first thread), so the runner names the sysroot's library directory.
TEST_P(TargetRow, ThreadedProgramRunsOnTheSysrootLibrary) {
  const Target_env& row = GetParam();
  if (!row.emulator || !row.sysroot) GTEST_SKIP() << row.triple << " programs run on the host itself";
  TOOLCHAIN_REQUIRE_RUNNER(row.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(row.triple);
  Temp_dir dir;
  std::vector<std::string> flags = {"-O1", "-pthread"};
  std::vector<std::string> link_flags = {"-pthread"};
  // clang makes 32-bit PowerPC code for the old BSS PLT unless told, and its
  // driver would take a host's lib32 start files first.
  if (std::string(row.triple) == "powerpc-linux-gnu") {
    flags.push_back("-msecure-plt");
    link_flags.insert(link_flags.end(), {"-B" + target_lib_dir(row.triple), "-L" + target_lib_dir(row.triple)});
  }
  std::string obj = compile_fixture(dir, row.triple, Lang::c, threaded_program, "threads", flags);
  std::string exe = dir.file("threads");
  Command_result linked = link_with_clang(row.triple, {obj}, exe, link_flags);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result ran = run_target(row.triple, exe);
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  EXPECT_EQ(ran.out, "thread 7\n") << ran.command;
  EXPECT_NE(ran.command.find(" -E LD_LIBRARY_PATH=" + target_lib_dir(row.triple) + " "), std::string::npos)
      << ran.command;
}

std::string row_name(const testing::TestParamInfo<Target_env>& info) {
  return test_support::triple_test_name(info.param.triple);
}

INSTANTIATE_TEST_SUITE_P(Table, TargetRow, testing::ValuesIn(target_table()), row_name);
INSTANTIATE_TEST_SUITE_P(Table, LinkedTargetRow, testing::ValuesIn(linked_table()), row_name);

// Sets NAME to VALUE for the scope, then puts the old value back.
class Scoped_env {
 public:
  Scoped_env(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~Scoped_env() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(TargetEnv, MissingSysrootSkipsNamingIt) {
  Scoped_env moved("S390X_SYSROOT", "/nonexistent/s390x");
  EXPECT_EQ(target_sysroot("s390x-linux-gnu"), "/nonexistent/s390x");
  EXPECT_EQ(target_lib_dir("s390x-linux-gnu"), "/nonexistent/s390x/lib");
  for (Need need : {Need::static_libc, Need::dynamic_libc, Need::cxx_library})
    EXPECT_EQ(target_missing("s390x-linux-gnu", need), "/nonexistent/s390x is missing (named by S390X_SYSROOT)");
  // Compiling needs no sysroot: without one the driver is not pointed at it.
  Temp_dir dir;
  EXPECT_NO_THROW(compile_fixture(dir, "s390x-linux-gnu", Lang::c, "int f(void) { return 1; }\n", "f"));
  EXPECT_EQ(target_sysroot("x86_64-linux-gnu"), "");
  EXPECT_EQ(target_missing("no-such-triple", Need::runner), "no test environment for no-such-triple");
  if (!have_tool("qemu-s390x")) EXPECT_EQ(target_missing("s390x-linux-gnu", Need::runner), "qemu-s390x is missing");
}

TEST(TargetEnv, RunnerPassesCpuAndEnvironment) {
  // Under qemu the program's environment is set with -E and cut with -U;
  // on the host it is the process's own.
  const char* triple = "mips-linux-gnu";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Command_result ran = run_target(triple, target_lib_dir(triple) + "/libc.so.6", {}, {"LC_ALL=C", "LANG"}, "24Kf");
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  EXPECT_NE(ran.out.find("GNU C Library"), std::string::npos) << ran.out;
  EXPECT_NE(ran.command.find(" -cpu 24Kf "), std::string::npos) << ran.command;
  EXPECT_NE(ran.command.find(" -E LC_ALL=C -U LANG "), std::string::npos) << ran.command;
  Scoped_env cut("TARGET_ENV_CUT", "1");
  ran = run_target("x86_64-linux-gnu", "/bin/sh", {"-c", "echo $TARGET_ENV_SET.$TARGET_ENV_CUT"},
                   {"TARGET_ENV_SET=1", "TARGET_ENV_CUT"});
  EXPECT_EQ(ran.out, "1.\n") << ran.command << "\n" << ran.err;
}

TEST(TargetEnv, KeptScratchHoldsTheFailedCommand) {
  const char* triple = "aarch64-linux-gnu";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  std::string kept;
  {
    Scoped_env keep("TOOLCHAIN_KEEP_TMP", "1");
    Temp_dir dir;
    kept = dir.path();
    std::string ok = compile_fixture(dir, triple, Lang::c, "int main(void) { return 42; }\n", "ok");
    Command_result linked = link_with_clang(triple, {ok}, dir.file("ok"));
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(run_target(triple, dir.file("ok")).status, 42);
    std::string bad =
        compile_fixture(dir, triple, Lang::c, "int missing(void);\nint main(void) { return missing(); }\n", "bad");
    Command_result failed = link_with_clang(triple, {bad}, dir.file("bad"));
    EXPECT_NE(failed.status, 0);
    std::string commands = read_file(dir.file("commands.txt"));
    EXPECT_NE(commands.find("# exit status " + std::to_string(failed.status) + "\n" + failed.command + "\n"),
              std::string::npos)
        << commands;
    EXPECT_NE(commands.find("# exit status 42\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("--ld-path=" + program_path("quarry")), std::string::npos) << commands;
    EXPECT_EQ(read_file(dir.file("bad.c")), "int missing(void);\nint main(void) { return missing(); }\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("ok")));
  }
  EXPECT_TRUE(std::filesystem::exists(kept + "/commands.txt"));
  std::filesystem::remove_all(kept);
}

}  // namespace
