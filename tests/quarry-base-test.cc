// quarry as a program before it can read inputs: what it prints and how it
// ends with no inputs, the version options, the output-format query and
// target names. Target-dependent cases run quarry-test-target, the same
// entry linked with the test-only back end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::program_path;
using test_support::run;

const char banner[] = "Corvid quarry (Corvid Tools 1.0.0) 1.0\n";

Command_result quarry(const std::vector<std::string>& args, const char* program = "quarry") {
  std::vector<std::string> argv{program_path(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

TEST(QuarryProgram, NoInputFiles) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--stats"},
                                               {"--debug=task"},
                                               {"--threads"},
                                               {"--threads", "--thread-count=4", "--stats", "--debug=all"}}) {
    Command_result r = quarry(args);
    EXPECT_EQ(r.status, 1) << r.command;
    EXPECT_EQ(r.out, "") << r.command;
    EXPECT_EQ(r.err, program_path("quarry") + ": fatal error: no input files\n") << r.command;
  }
}

TEST(QuarryProgram, VersionOptions) {
  Command_result full = quarry({"--version"});
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.out.compare(0, sizeof banner - 1, banner), 0) << full.out;
  EXPECT_GT(full.out.size(), sizeof banner - 1);
  EXPECT_EQ(full.err, "");

  // --version ends the run at once: what follows is never parsed.
  Command_result early = quarry({"--version", "--no-such-option"});
  EXPECT_EQ(early.status, 0);
  EXPECT_EQ(early.out, full.out);

  // -v prints the short banner and lets the run go on; without inputs that
  // is a success.
  Command_result v = quarry({"-v"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, banner);
  EXPECT_EQ(v.err, "");
}

TEST(QuarryProgram, CapitalVListsTargetsAndEmulations) {
  Command_result r = quarry({"-V"}, "quarry-test-target");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(banner) +
                       "  Supported targets:\n"
                       "   elf64-littletest-os\n"
                       "   elf64-littletest\n"
                       "   elf64-bigtest\n"
                       "   elf32-littletest\n"
                       "  Supported emulations:\n"
                       "   test_le_os\n"
                       "   test_le\n"
                       "   test_be\n"
                       "   test32_le\n");
  EXPECT_EQ(r.err, "");
}

// The real program's lists: every name once, the NaCl flavours that
// several selectors of one machine share among them.
TEST(QuarryProgram, HelpNamesEachTargetOnce) {
  Command_result r = quarry({"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* heading : {": supported targets:", ": supported emulations:"}) {
    const std::string marker = program_path("quarry") + heading;
    size_t at = r.out.find("\n" + marker);
    ASSERT_NE(at, std::string::npos) << heading;
    at += 1 + marker.size();
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    std::vector<std::string> names;
    for (size_t p = 0; p < line.size();) {
      size_t end = line.find(' ', p + 1);
      if (end == std::string::npos) end = line.size();
      names.push_back(line.substr(p + 1, end - p - 1));
      p = end;
    }
    EXPECT_GT(names.size(), 20u) << line;
    size_t nacl = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      nacl += names[i] == "elf32-tradlittlemips-nacl";
      for (size_t j = 0; j < i; ++j) EXPECT_NE(names[i], names[j]) << heading << line;
    }
    EXPECT_EQ(nacl, 1u) << line;
  }
}

TEST(QuarryProgram, PrintOutputFormat) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"--print-output-format"}, "elf64-littletest\n"},
      {{"--print-output-format", "-EL"}, "elf64-littletest\n"},
      {{"-EB", "--print-output-format"}, "elf64-bigtest\n"},
      {{"--print-output-format", "--oformat=elf32-littletest"}, "elf32-littletest\n"},
      {{"--print-output-format", "--oformat", "elf64-bigtest", "-EL"}, "elf64-bigtest\n"},
      {{"--print-output-format", "-m", "test_be"}, "elf64-bigtest\n"},
      // The banner and the query together.
      {{"-v", "--print-output-format"}, "Corvid quarry (Corvid Tools 1.0.0) 1.0\nelf64-littletest\n"},
  };
  for (const Case& c : cases) {
    Command_result r = quarry(c.args, "quarry-test-target");
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << r.command;
    EXPECT_EQ(r.err, "") << r.command;
  }
}

// An unknown name is an error, and a run that reported an error does not
// end as a success.
TEST(QuarryProgram, UnknownOutputFormatOrEmulation) {
  std::string name = program_path("quarry-test-target");
  Command_result bad = quarry({"--print-output-format", "--oformat=elf64-nonesuch"}, "quarry-test-target");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, name + ": error: unrecognized output format elf64-nonesuch\n");

  // An unknown emulation falls back to the default target, which is shown.
  Command_result m = quarry({"--print-output-format", "-m", "nonesuch"}, "quarry-test-target");
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.out, "elf64-littletest\n");
  EXPECT_EQ(m.err, name + ": error: unrecognized emulation nonesuch\n");

  // The emulation's target is little-endian: -EB contradicts it.
  Command_result eb = quarry({"--print-output-format", "-mtest32_le", "-EB"}, "quarry-test-target");
  EXPECT_EQ(eb.status, 1);
  EXPECT_EQ(eb.out, "elf32-littletest\n");
  EXPECT_EQ(eb.err, name + ": error: input file does not match -EB/EL option\n");

  // Without the query an unknown --oformat is not looked at here.
  Command_result v = quarry({"-v", "--oformat=elf64-nonesuch"}, "quarry-test-target");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, banner);
}

// quarry's own back end is AArch64: with nothing naming a target it links
// 64-bit little-endian, -EB makes that big-endian, and -m and --oformat name
// the 32-bit forms.
TEST(QuarryProgram, ChoosesAnAArch64Target) {
  struct Case {
    std::vector<std::string> args;
    const char* format;
  } cases[] = {
      {{"--print-output-format"}, "elf64-littleaarch64\n"},
      {{"-EB", "--print-output-format"}, "elf64-bigaarch64\n"},
      {{"-m", "aarch64_elf32_le_vec", "--print-output-format"}, "elf32-littleaarch64\n"},
      {{"--oformat=elf32-bigaarch64", "--print-output-format"}, "elf32-bigaarch64\n"},
  };
  for (const Case& c : cases) {
    Command_result r = quarry(c.args);
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.out, c.format) << r.command;
  }
}

// The emulation names compiler drivers pass each choose their target with
// no input to decide, -V lists them, and a name no back end knows is an
// error even where an input chooses the target.
TEST(QuarryProgram, DriverEmulationNamesChooseTheirTargets) {
  const std::pair<const char*, const char*> names[] = {
      {"aarch64linux", "elf64-littleaarch64"},
      {"aarch64linuxb", "elf64-bigaarch64"},
      {"aarch64linux32", "elf32-littleaarch64"},
      {"aarch64linux32b", "elf32-bigaarch64"},
      {"armelf_linux_eabi", "elf32-littlearm"},
      {"armelfb_linux_eabi", "elf32-bigarm"},
      {"elf_x86_64", "elf64-x86-64"},
      {"elf32_x86_64", "elf32-x86-64"},
      {"elf_i386", "elf32-i386"},
      {"elf64lppc", "elf64-powerpcle"},
      {"elf64ppc", "elf64-powerpc"},
      {"elf32ppclinux", "elf32-powerpc"},
      {"elf32lppclinux", "elf32-powerpcle"},
      {"elf32ltsmip", "elf32-tradlittlemips"},
      {"elf32btsmip", "elf32-tradbigmips"},
      {"elf64ltsmip", "elf64-tradlittlemips"},
      {"elf64btsmip", "elf64-tradbigmips"},
      {"elf32ltsmipn32", "elf32-tradlittlemips"},
      {"elf32btsmipn32", "elf32-tradbigmips"},
      {"elf64_sparc", "elf64-sparc"},
      {"elf32_sparc", "elf32-sparc"},
      {"elf64_s390", "elf64-s390"},
      {"elf_s390", "elf32-s390"},
  };
  const Command_result listed = quarry({"-V"});
  for (const auto& [name, format] : names) {
    const Command_result r = quarry({"--print-output-format", "-m", name});
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.out, std::string(format) + "\n") << r.command;
    EXPECT_NE(listed.out.find(std::string("\n   ") + name + "\n"), std::string::npos) << name;
  }

  test_support::Temp_dir dir;
  const std::string blob = dir.write("blob.txt", "hello\n");
  const Command_result r = quarry({"-m", "aarch64linux", "-r", "-b", "binary", blob, "-o", dir.file("blob.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test_support::Elf_file::load(dir.file("blob.o")).machine(), EM_AARCH64);

  const std::string object =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "void _start(void) {}\n", "start");
  const std::string out = dir.file("garbage.out");
  const Command_result garbage = quarry({"-m", "garbage", object, "-o", out});
  EXPECT_EQ(garbage.status, 1);
  EXPECT_EQ(garbage.err, program_path("quarry") + ": error: unrecognized emulation garbage\n");
  EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind";
}

// The runners that move a link from stage to stage, as task debugging names
// them: the gc runner only with garbage collection; the build-id runner
// before the close runner with --build-id=tree.
TEST(QuarryProgram, StageRunnersByTheirTaskNames) {
  test_support::Temp_dir dir;
  const std::string object =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "void _start(void) {}\n", "start");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> named, unnamed;
  } cases[] = {
      {{}, {"Middle_runner", "Layout_task_runner", "Close_task_runner"}, {"Gc_runner"}},
      {{"--gc-sections", "--build-id=tree"},
       {"Gc_runner", "Middle_runner", "Layout_task_runner", "Build_id_task_runner", "Close_task_runner"},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--debug=task", object, "-o", dir.file("out")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Command_result r = quarry(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    for (const std::string& name : c.named)
      EXPECT_NE(r.err.find("running   task Task_function " + name + "\n"), std::string::npos) << r.command << name;
    for (const std::string& name : c.unnamed)
      EXPECT_EQ(r.err.find("task Task_function " + name + "\n"), std::string::npos) << r.command << name;
  }
}

// A failed run must not delete a file that happens to carry the output's
// name when the run never wrote to it.
TEST(QuarryProgram, FailedRunKeepsAnUntouchedOutputName) {
  test_support::Temp_dir dir;
  std::string notes = dir.write("notes.txt", "the user's notes\n");
  Command_result r = quarry({"-o", notes});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, program_path("quarry") + ": fatal error: no input files\n");
  EXPECT_EQ(test_support::read_file(notes), "the user's notes\n");
}

// A map file that cannot be opened is an error; the run goes on without it.
TEST(QuarryProgram, MapFileThatCannotBeOpened) {
  test_support::Temp_dir dir;
  std::string map = dir.file("no-such-dir/out.map");
  Command_result r = quarry({"-Map", map, "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.err, program_path("quarry") + ": error: cannot open map file " + map + ": No such file or directory\n");
}

// The program name in messages is the first word as the process got it,
// also when the options come from an @-file.
TEST(QuarryProgram, AtFileArguments) {
  test_support::Temp_dir dir;
  std::string args = dir.write("args", "--stats\n--threads\n");
  Command_result r = quarry({"@" + args});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, program_path("quarry") + ": fatal error: no input files\n");
  std::string version = dir.write("version", "-v\n");
  Command_result v = quarry({"@" + version});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, banner);
}

}  // namespace
