// Checks that the test harness itself works: fixtures compile for the targets
// the suites use and the ELF reader reads them in both byte orders and
// classes. targets-test.cc runs each target's programs.
#include "tests/support/test-support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

#include "tests/support/targets.h"
#include "utility/elf-numbers.h"

using namespace test_support;

namespace {

struct Fixture_case {
  const char* triple;
  bool is64;
  bool big;
  uint16_t machine;
  uint32_t reloc_type;  // the relocation the call to ext() produces
};

const Fixture_case fixture_cases[] = {
    {"aarch64-linux-gnu", true, false, 183, 283},  // R_AARCH64_CALL26
    {"x86_64-linux-gnu", true, false, 62, 4},      // R_X86_64_PLT32
    {"i686-linux-gnu", false, false, 3, 2},        // R_386_PC32
    {"powerpc-linux-gnu", false, true, 20, 10},    // R_PPC_REL24
    {"powerpc64-linux-gnu", true, true, 21, 10},   // R_PPC64_REL24
    {"mips-linux-gnu", false, true, 8, 4},         // R_MIPS_26
    // The MIPS64 form of the records, in a little-endian file.
    {"mips64el-linux-gnuabi64", true, false, 8, 11},  // R_MIPS_CALL16
    {"sparc64-linux-gnu", true, true, 43, 7},         // R_SPARC_WDISP30
    {"s390x-linux-gnu", true, true, 22, 20},          // R_390_PLT32DBL
};

TEST(Harness, CompilesAndReadsFixtures) {
  Temp_dir dir;
  for (const auto& c : fixture_cases) {
    SCOPED_TRACE(c.triple);
    std::string obj = compile_fixture(dir, c.triple, Lang::c,
                                      "int ext(int);\nint counter = 7;\nint f(int x) { return ext(x) + counter; }\n",
                                      std::string("f-") + c.triple, {"-O1", "-fno-pic"});
    Elf_file elf = Elf_file::load(obj);
    EXPECT_EQ(elf.is64(), c.is64);
    EXPECT_EQ(elf.big_endian(), c.big);
    EXPECT_EQ(elf.type(), ET_REL);
    EXPECT_EQ(elf.machine(), c.machine);
    ASSERT_NE(elf.section(".text"), nullptr);
    bool saw_f = false, saw_counter = false, saw_ext = false;
    for (const auto& s : elf.symbols()) {
      if (s.name == "f") saw_f = s.type() == STT_FUNC && s.bind() == STB_GLOBAL;
      if (s.name == "counter") saw_counter = s.type() == STT_OBJECT && s.size == 4;
      if (s.name == "ext") saw_ext = s.shndx == SHN_UNDEF;
    }
    EXPECT_TRUE(saw_f && saw_counter && saw_ext);
    bool saw_call = false;
    for (const auto& s : elf.sections())
      if ((s.type == SHT_RELA || s.type == SHT_REL) && s.name.find(".text") != std::string::npos)
        for (const auto& r : elf.relocs(s)) saw_call |= r.type == c.reloc_type;
    EXPECT_TRUE(saw_call);
  }
}

// The suite's own programs start wherever the suite runs: directly, or
// through the emulator that a cross build's tests run under; a program of
// another machine (the shell) is never handed to the emulator.
TEST(Harness, StartsTheBuiltProgramsOnThisHost) {
  Command_result r = run({program_path("trove-probe"), "expand", "word"});
  EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
  EXPECT_NE(r.out.find("\n[word]\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.command.find("qemu"), std::string::npos) << r.command;
  if (!emulator_command().empty()) {
    EXPECT_FALSE(host_runs_aarch64());
    Command_result shell = run({"sh", "-c", "echo $0"});
    EXPECT_EQ(shell.out, "sh\n");
  }
}

// A host with Debian's arm64 C library installed has a libc.so.6 of another
// build in /lib/aarch64-linux-gnu, which the cross tree's loader searches
// first. A scratch root stands in for such a host: the sysroot's lib/ plus a
// multiarch directory whose libc.so.6 is no library at all. The launcher's
// programs still load the sysroot's own C library and start their thread.
TEST(Harness, AArch64LauncherIgnoresAHostMultiarchLibrary) {
  if (host_runs_aarch64()) GTEST_SKIP() << "AArch64 programs run on the host's own C library here";
  TOOLCHAIN_REQUIRE_RUNNER("aarch64-linux-gnu");
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC("aarch64-linux-gnu");
  // A build of the architecture-dependent units alone has no linker.
  try {
    program_path("quarry");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "quarry is not built in this tree";
  }
  Temp_dir dir;
  std::string obj =
      compile_fixture(dir, "aarch64-linux-gnu", Lang::c, threaded_program, "threads", {"-O1", "-pthread"});
  std::string exe = dir.file("threads");
  Command_result linked = link_with_clang("aarch64-linux-gnu", {obj}, exe, {"-pthread"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;

  std::string root = dir.file("root");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/lib").c_str(), 0755), 0);
  for (const std::string& name : directory_entries(aarch64_sysroot() + "/lib"))
    ASSERT_EQ(symlink((aarch64_sysroot() + "/lib/" + name).c_str(), (root + "/lib/" + name).c_str()), 0) << name;
  ASSERT_EQ(mkdir((root + "/lib/aarch64-linux-gnu").c_str(), 0755), 0);
  write_file(root + "/lib/aarch64-linux-gnu/libc.so.6", "not a library\n");

  std::vector<std::string> argv = aarch64_launcher(root);
  argv.push_back(exe);
  Command_result ran = run(argv);
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  EXPECT_EQ(ran.out, "thread 7\n") << ran.command;
}

TEST(Harness, RunCapturesStatusAndStreams) {
  Command_result r = run({"sh", "-c", "read x; echo out:$x; echo err >&2; exit 3"}, "hello\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out:hello\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_THROW(require_tool("no-such-tool-anywhere"), std::runtime_error);
  EXPECT_THROW(Elf_file(std::string("not elf")), std::runtime_error);
}

}  // namespace
