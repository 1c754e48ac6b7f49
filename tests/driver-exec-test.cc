// The drivers running their programs, with the recorder standing in for
// every one of them (-B of the stub directory): the commands each input
// gives, pipelines, exit statuses and signals, crash reproduction, the
// -fcompare-debug comparison, the compiler table's messages and the link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

const std::string stubs = DRIVER_STUBS_DIR;

// PATH as -### shows it: in double quotes when it holds a character a shell
// would read otherwise (a build directory with a space).
std::string shown(const std::string& path) {
  if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/-.") == std::string::npos)
    return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\' || c == '$') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Stub_run {
  Command_result result;
  std::vector<std::string> commands;  // the recorder's lines, exports aside
  std::vector<std::string> exports;
};

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// PROGRAM (a name in the build, or a path) -B<stubs> ARGS in DIR, with its own TMPDIR (DIR/tmp) and log.
Stub_run run_driver(const Temp_dir& dir, const std::vector<std::string>& args, std::vector<std::string> env = {},
                    const std::string& program = "orx", bool with_stubs = true) {
  mkdir(dir.file("tmp").c_str(), 0700);
  unlink(dir.file("log").c_str());
  std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(),
                                   program[0] == '/' ? program : test_support::program_path(program)};
  if (with_stubs) argv.push_back("-B" + stubs + "/");
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> full_env = {"LC_ALL=C",
                                       "TMPDIR=" + dir.file("tmp"),
                                       "STUB_LOG=" + dir.file("log"),
                                       "ORX_EXEC_PREFIX",
                                       "COMPILER_PATH",
                                       "LIBRARY_PATH",
                                       "LPATH",
                                       "ORX_COMPARE_DEBUG",
                                       "ORX_ROOT",
                                       "TESSELLA_ROOT"};
  for (const char* name :
       {"STUB_EXIT", "STUB_SIGNAL", "STUB_SLEEP", "STUB_ONLY", "STUB_VARY", "STUB_SPARE_E", "STUB_BURN"})
    full_env.push_back(name);
  full_env.insert(full_env.end(), env.begin(), env.end());
  Stub_run run;
  run.result = test_support::run(argv, "", full_env);
  struct stat st;
  std::string log = stat(dir.file("log").c_str(), &st) == 0 ? test_support::read_file(dir.file("log")) : "";
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    (starts_with(line, ">") ? run.exports : run.commands).push_back(line);
    start = end + 1;
  }
  return run;
}

// The driver starts the recorder stubs, programs of this build: under an
// emulator the host cannot start them.
class DriverExec : public testing::Test {
 protected:
  void SetUp() override { TOOLCHAIN_SKIP_UNDER_EMULATOR("orx"); }
};

std::vector<std::string> temporaries(const Temp_dir& dir) { return test_support::directory_entries(dir.file("tmp")); }

TEST_F(DriverExec, CompilesAndAssemblesOneInput) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  // -### shows the commands and runs none.
  Stub_run echo = run_driver(dir, {"-###", "-c", "a.c", "-DX=a b"});
  EXPECT_EQ(echo.result.status, 0) << echo.result.err;
  EXPECT_TRUE(echo.commands.empty());
  EXPECT_TRUE(has(echo.result.err, " " + shown(stubs + "/ckern1") + " -quiet")) << echo.result.err;
  EXPECT_TRUE(has(echo.result.err, "\"X=a b\"")) << echo.result.err;
  EXPECT_TRUE(has(echo.result.err, " " + shown(stubs + "/as") + " -EL")) << echo.result.err;

  // -v shows what it runs as plainly as it can, quoting only an argument
  // with white space, so that the line reads back as the command.
  Stub_run verbose = run_driver(dir, {"-v", "-c", "a.c", "-DX=a b", "-DY=c"});
  EXPECT_EQ(verbose.result.status, 0) << verbose.result.err;
  EXPECT_TRUE(has(verbose.result.err, " \"-DX=a b\" -DY=c ") || has(verbose.result.err, " \"X=a b\" -D Y=c ") ||
              has(verbose.result.err, " -D \"X=a b\" -D Y=c "))
      << verbose.result.err;

  Stub_run run = run_driver(dir, {"-c", "a.c"});
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.commands.size(), 2u) << run.result.err;
  const std::string& compile = run.commands[0];
  EXPECT_TRUE(starts_with(compile, "ckern1 ")) << compile;
  EXPECT_TRUE(has(compile, " -quiet ") && has(compile, " -dumpbase a.c ")) << compile;
  EXPECT_TRUE(has(compile, " -o " + dir.file("tmp") + "/cc")) << compile;
  std::string assembly = compile.substr(compile.rfind(' ') + 1);
  EXPECT_TRUE(assembly.size() > 2 && assembly.substr(assembly.size() - 2) == ".s") << compile;
  EXPECT_TRUE(starts_with(run.commands[1], "as -EL ")) << run.commands[1];
  EXPECT_TRUE(has(run.commands[1], " -o a.o " + assembly)) << run.commands[1];
  EXPECT_TRUE(test_support::read_file(dir.file("a.o")).find("output of as") == 0);
  EXPECT_TRUE(temporaries(dir).empty());

  // -pipe: one pipeline, the compiler writing to the assembler's input.
  Stub_run piped = run_driver(dir, {"-pipe", "-c", "a.c"});
  EXPECT_EQ(piped.result.status, 0) << piped.result.err;
  ASSERT_EQ(piped.commands.size(), 2u);
  // The two stages run at once: either may log first.
  std::sort(piped.commands.begin(), piped.commands.end());
  EXPECT_TRUE(starts_with(piped.commands[1], "ckern1 ") && has(piped.commands[1], " -o -")) << piped.commands[1];
  EXPECT_TRUE(starts_with(piped.commands[0], "as ") && has(piped.commands[0], " -o a.o") &&
              !has(piped.commands[0], ".s"))
      << piped.commands[0];
  Stub_run piped_echo = run_driver(dir, {"-###", "-pipe", "-c", "a.c"});
  EXPECT_TRUE(has(piped_echo.result.err, " -o - |\n " + shown(stubs + "/as"))) << piped_echo.result.err;
}

// -MD and -MMD stand alone on the driver's command line; the specs give
// the compiler proper the dependency file's name.
TEST_F(DriverExec, DependencyOutputNamesItsFile) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  mkdir(dir.file("sub").c_str(), 0700);
  struct Case {
    std::vector<std::string> args;
    std::string compile;
  } cases[] = {
      {{"-MD", "-c", "a.c"}, " -MD a.d a.c "},
      {{"-MMD", "-c", "a.c", "-o", "sub/x.o"}, " -MMD sub/x.d -MQ sub/x.o a.c "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> echo_args = c.args;
    echo_args.insert(echo_args.begin(), "-###");
    Stub_run echo = run_driver(dir, echo_args);
    EXPECT_EQ(echo.result.status, 0) << echo.result.command << "\n" << echo.result.err;
    EXPECT_TRUE(has(echo.result.err, c.compile)) << echo.result.err;
    EXPECT_TRUE(echo.commands.empty());

    Stub_run run = run_driver(dir, c.args);
    EXPECT_EQ(run.result.status, 0) << run.result.command << "\n" << run.result.err;
    ASSERT_EQ(run.commands.size(), 2u) << run.result.err;
    EXPECT_TRUE(starts_with(run.commands[0], "ckern1 ") && has(run.commands[0], c.compile)) << run.commands[0];
  }
}

TEST_F(DriverExec, StatusesAndSignals) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string message;
  } cases[] = {
      {{"-c", "a.c"}, {"STUB_ONLY=ckern1", "STUB_EXIT=4"}, 1, ""},
      {{"-c", "a.c", "-pass-exit-codes"}, {"STUB_ONLY=ckern1", "STUB_EXIT=4"}, 4, ""},
      {{"-c", "a.c"}, {"STUB_ONLY=ckern1", "STUB_SIGNAL=PIPE"}, 2, ""},
      {{"-c", "a.c"},
       {"STUB_ONLY=ckern1", "STUB_SIGNAL=SEGV"},
       4,
       "orx: internal compiler error: Segmentation fault (program ckern1)\n"},
      {{"-time", "-c", "a.c"}, {"STUB_BURN=1"}, 0, "\n# ckern1 "},
      {{"-time", "-c", "a.c"}, {"STUB_BURN=1"}, 0, "\n# as "},
  };
  for (const Case& c : cases) {
    Stub_run run = run_driver(dir, c.args, c.env);
    EXPECT_EQ(run.result.status, c.status) << run.result.command << "\n" << run.result.err;
    EXPECT_TRUE(has(run.result.err, c.message)) << run.result.err;
    EXPECT_TRUE(temporaries(dir).empty()) << run.result.command;
  }
  // -time= appends one line per stage: the two times, the program and its
  // arguments, quoted where a blank would split them.
  Stub_run timed = run_driver(dir, {"-time=times.log", "-c", "a.c", "-DX=a b"}, {"STUB_BURN=1"});
  EXPECT_EQ(timed.result.status, 0) << timed.result.err;
  std::string times = test_support::read_file(dir.file("times.log"));
  EXPECT_TRUE(has(times, " ckern1 -quiet ") && has(times, " \"X=a b\"") && has(times, " as -EL ")) << times;

  // A failed compilation is not assembled.
  Stub_run failed = run_driver(dir, {"-c", "a.c"}, {"STUB_ONLY=ckern1", "STUB_EXIT=1"});
  EXPECT_EQ(failed.commands.size(), 1u);

  // The wrapper's words come first, then the program's full path.
  Stub_run wrapped = run_driver(dir, {"-###", "-wrapper", "w,--x", "-c", "a.c"});
  EXPECT_TRUE(has(wrapped.result.err, "\n w --x " + shown(stubs + "/ckern1") + " ")) << wrapped.result.err;

  // An interrupted driver takes its temporary files with it and dies by
  // the same signal.
  // (A shell would start a background driver with the signal ignored.)
  std::vector<std::string> argv = {"python3",
                                   "-c",
                                   "import signal, subprocess, sys, time\n"
                                   "p = subprocess.Popen(sys.argv[1:])\n"
                                   "time.sleep(0.5)\np.send_signal(signal.SIGINT)\nprint('status', p.wait())\n",
                                   test_support::program_path("orx"),
                                   "-B" + stubs + "/",
                                   dir.file("a.c"),
                                   "-o",
                                   dir.file("a.o"),
                                   "-c"};
  if (!test_support::have_tool("python3")) GTEST_SKIP() << "python3 is missing";
  Command_result interrupted = test_support::run(
      argv, "", {"LC_ALL=C", "TMPDIR=" + dir.file("tmp"), "STUB_SLEEP=2", "STUB_ONLY=ckern1", "STUB_LOG"});
  EXPECT_TRUE(has(interrupted.out, "status -2")) << interrupted.out << interrupted.err;
  EXPECT_TRUE(temporaries(dir).empty());
}

TEST_F(DriverExec, ReportsReproducibleCrashes) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  Stub_run same = run_driver(dir, {"-freport-bug", "-c", "a.c"}, {"STUB_ONLY=ckern1", "STUB_EXIT=4", "STUB_SPARE_E=1"});
  EXPECT_EQ(same.result.status, 1);
  EXPECT_TRUE(has(same.result.err, "Preprocessed source stored into " + dir.file("tmp") + "/cc")) << same.result.err;
  // The reruns: three with the seed and the output on standard output,
  // then the preprocessing run.
  ASSERT_EQ(same.commands.size(), 5u);
  EXPECT_TRUE(has(same.commands[1], " -o - ") && has(same.commands[1], " -frandom-seed=0 -fdump-noaddr"))
      << same.commands[1];
  EXPECT_TRUE(has(same.commands[4], "-fdump-noaddr -E"));
  std::vector<std::string> left = temporaries(dir);
  ASSERT_EQ(left.size(), 1u);
  std::string report = test_support::read_file(dir.file("tmp/" + left[0]));
  // The configuration first, then the compiler's messages, as comments.
  EXPECT_TRUE(starts_with(report, "// Target: aarch64-veltra-linux\n")) << report;
  EXPECT_TRUE(has(report, "\n// ckern1: stub message\n")) << report;
  EXPECT_TRUE(has(report, "\n\n//") && has(report, "int preprocessed;\n")) << report;
  unlink(dir.file("tmp/" + left[0]).c_str());

  Stub_run different =
      run_driver(dir, {"-freport-bug", "-c", "a.c"}, {"STUB_ONLY=ckern1", "STUB_EXIT=4", "STUB_VARY=1"});
  EXPECT_TRUE(has(different.result.err, "The bug is not reproducible, so it is likely a hardware or OS problem.\n"));
  EXPECT_TRUE(temporaries(dir).empty());
}

TEST_F(DriverExec, ComparesDebugDumps) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  Stub_run equal = run_driver(dir, {"-fcompare-debug", "-c", "a.c"});
  EXPECT_EQ(equal.result.status, 0) << equal.result.err;
  ASSERT_EQ(equal.commands.size(), 3u);
  EXPECT_TRUE(has(equal.commands[2], "-fcompare-debug-second")) << equal.commands[2];
  Stub_run differ = run_driver(dir, {"-fcompare-debug", "-c", "a.c"}, {"STUB_VARY=1"});
  EXPECT_EQ(differ.result.status, 1);
  EXPECT_TRUE(has(differ.result.err, "orx: error: a.c: -fcompare-debug failure (length)\n")) << differ.result.err;
  EXPECT_TRUE(temporaries(dir).empty());
}

TEST_F(DriverExec, CompilerTable) {
  Temp_dir dir;
  for (const char* name : {"a.c", "b.c", "a.m", "a.cc", "x.tar", "b.o"}) dir.write(name, "\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
    std::string first_command;  // its start, or "" for none run
  } cases[] = {
      {{"-c", "a.m"}, 1, "orx: error: a.m: Objective-C compiler not installed on this system\n", ""},
      {{"-"}, 1, "orx: error: -E or -x required when input is from standard input\n", ""},
      {{"-x", "klingon", "a.c"}, 1, "orx: error: language klingon not recognized\n", ""},
      {{"-x", "c-header", "-"}, 1, "orx: fatal error: cannot use '-' as input filename for a precompiled header\n", ""},
      {{"-c", "a.cc"}, 0, "", "ckern1plus "},
      {{"-c", "-x", "c", "-"}, 0, "", "ckern1 "},
      {{"x.tar"}, 0, "", "gatherer "},
      {{"-c", "-o", "x.o", "a.c", "b.c"},
       1,
       "orx: fatal error: cannot specify -o with -c, -S or -E with multiple files\n",
       ""},
      {{"-c", "a.c", "b.o"}, 0, "orx: warning: b.o: linker input file unused because linking not done\n", "ckern1 "},
  };
  for (const Case& c : cases) {
    Stub_run run = run_driver(dir, c.args);
    EXPECT_EQ(run.result.status, c.status) << run.result.command << "\n" << run.result.err;
    EXPECT_TRUE(has(run.result.err, c.message)) << run.result.command << "\n" << run.result.err;
    if (c.first_command.empty())
      EXPECT_TRUE(run.commands.empty()) << run.result.command;
    else
      EXPECT_TRUE(!run.commands.empty() && starts_with(run.commands[0], c.first_command)) << run.result.command;
  }
  // The unknown language's input does not reach the link either.
  Stub_run unknown = run_driver(dir, {"-x", "klingon", "a.c"});
  EXPECT_EQ(std::count(unknown.result.err.begin(), unknown.result.err.end(), '\n'), 1) << unknown.result.err;
}

TEST_F(DriverExec, LinksWithTheGatherer) {
  Temp_dir dir;
  dir.write("a.o", "\n");
  Stub_run run = run_driver(dir, {"a.o"});
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.commands.size(), 1u);
  // The start files are found in the build's runtime layout when it has
  // one: the names are what the link must hold.
  std::string link = run.commands[0];
  std::string bin = test_support::program_path("orx");
  std::string layout = bin.substr(0, bin.rfind('/')) + "/../lib/orx/aarch64-veltra-linux/1.0.0/";
  // The driver names the layout from its own real directory, which
  // differs from the one it was started by when a symbolic link stands
  // between.
  char real[PATH_MAX];
  std::string bin_dir = bin.substr(0, bin.rfind('/'));
  std::string real_layout =
      realpath(bin_dir.c_str(), real) ? std::string(real) + "/../lib/orx/aarch64-veltra-linux/1.0.0/" : layout;
  for (const std::string& form : {layout, real_layout})
    for (size_t at; (at = link.find(form)) != std::string::npos;) link.erase(at, form.size());
  for (const std::string& part :
       {std::string("gatherer -plugin ") + stubs + "/libltobeam.so ",
        std::string(" -plugin-opt=-fresolution=" + dir.file("tmp") + "/cc"),
        std::string(" --build-id --eh-frame-hdr --hash-style=gnu "),
        std::string(" -dynamic-linker /lib/ld-linux-aarch64.so.1 -X -EL -maarch64linux "),
        std::string(" crt1.o crti.o crtbegin.o "), std::string(" a.o -lorx --as-needed -lorx_s --no-as-needed -lc "),
        std::string(" crtend.o crtn.o")})
    EXPECT_TRUE(has(link, part)) << part << "\nin " << link;
  EXPECT_TRUE(has(link, ".res ")) << link;
  bool compiler_path = false;
  for (const std::string& e : run.exports)
    compiler_path = compiler_path || starts_with(e, ">COMPILER_PATH=" + stubs + "/:");
  EXPECT_TRUE(compiler_path);
  EXPECT_TRUE(temporaries(dir).empty());

  // An installation of the driver alone: no plug-in and no gatherer.
  Temp_dir bare;
  mkdir(bare.file("bin").c_str(), 0755);
  test_support::write_file(bare.file("bin/orx"), test_support::read_file(test_support::program_path("orx")));
  chmod(bare.file("bin/orx").c_str(), 0755);
  Stub_run no_plugin = run_driver(dir, {"a.o"}, {}, bare.file("bin/orx"), false);
  EXPECT_EQ(no_plugin.result.status, 1);
  EXPECT_TRUE(has(no_plugin.result.err, "orx: fatal error: -fuse-linker-plugin, but libltobeam.so not found\n"))
      << no_plugin.result.err;
  Stub_run fallback = run_driver(dir, {"-fno-use-linker-plugin", "-###", "a.o"}, {}, bare.file("bin/orx"), false);
  EXPECT_EQ(fallback.result.status, 0) << fallback.result.err;
  EXPECT_TRUE(has(fallback.result.err, "\n ld --build-id")) << fallback.result.err;
  EXPECT_FALSE(has(fallback.result.err, "unused"));
}

// The plug-in and the relay are found under a prefix that may hold any
// byte a file name can: a '%' or a backslash in it reaches the linker as
// written, not read as a directive or an escape of the link spec.
TEST_F(DriverExec, PluginPathReachesTheLinkerAsWritten) {
  Temp_dir dir;
  dir.write("a.o", "\n");
  const std::string prefix = dir.file("p%%q\\r%s");
  ASSERT_EQ(mkdir(prefix.c_str(), 0755), 0);
  test_support::write_file(prefix + "/libltobeam.so", "");
  ASSERT_EQ(symlink((stubs + "/ld").c_str(), (prefix + "/lto-relay").c_str()), 0);
  Stub_run run = run_driver(dir, {"-B" + prefix + "/", "-B" + stubs + "/", "a.o"}, {}, "orx", false);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.commands.size(), 1u) << run.result.err;
  EXPECT_TRUE(has(run.commands[0], "gatherer -plugin " + prefix + "/libltobeam.so -plugin-opt=" + prefix +
                                       "/lto-relay -plugin-opt=-fresolution="))
      << run.commands[0];
}

}  // namespace

namespace {

TEST_F(DriverExec, LanguageDrivers) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  Stub_run cxx = run_driver(dir, {"a.c"}, {}, "orx++");
  EXPECT_EQ(cxx.result.status, 0) << cxx.result.err;
  ASSERT_EQ(cxx.commands.size(), 3u);
  EXPECT_TRUE(starts_with(cxx.commands[0], "ckern1plus ")) << cxx.commands[0];
  EXPECT_TRUE(has(cxx.commands[2], " -lplusrt -lm ")) << cxx.commands[2];

  Stub_run prepx = run_driver(dir, {"a.c", "b.i"}, {}, "prepx");
  EXPECT_EQ(prepx.result.status, 0) << prepx.result.err;
  ASSERT_EQ(prepx.commands.size(), 1u);
  EXPECT_TRUE(starts_with(prepx.commands[0], "ckern1 -E ") && has(prepx.commands[0], " a.c -o b.i"))
      << prepx.commands[0];
  Stub_run refused = run_driver(dir, {"-c", "a.c"}, {}, "prepx");
  EXPECT_EQ(refused.result.status, 1);
  EXPECT_TRUE(has(refused.result.err, "prepx: fatal error: '-c' is not a valid option to the preprocessor\n"));

  Stub_run version = run_driver(dir, {"--version"}, {}, "orxfortran");
  EXPECT_EQ(version.result.status, 0);
  EXPECT_TRUE(starts_with(version.result.out, "Corvid Fortran (ORX) 1.0.0\n")) << version.result.out;
  // A compiler proper with no adapter (the link-time one): the start
  // failure, and nothing is linked.
  for (bool pass_codes : {false, true}) {
    std::vector<std::string> args = {"-x", "lto", "a.c"};
    if (pass_codes) args.push_back("-pass-exit-codes");
    Stub_run fortran = run_driver(dir, args, {}, "orxfortran", false);
    EXPECT_EQ(fortran.result.status, pass_codes ? 255 : 1) << fortran.result.err;
    EXPECT_TRUE(
        has(fortran.result.err, "orxfortran: error trying to exec 'ltokern1': execvp: No such file or directory\n"))
        << fortran.result.err;
    EXPECT_FALSE(has(fortran.result.err, "gatherer"));
    struct stat st;
    EXPECT_NE(stat(dir.file("a.out").c_str(), &st), 0);
  }
}

}  // namespace

namespace {

TEST_F(DriverExec, KeptTemporariesAndCombinedInputs) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  Stub_run kept = run_driver(dir, {"-save-temps", "-c", "a.c"});
  EXPECT_EQ(kept.result.status, 0) << kept.result.err;
  ASSERT_EQ(kept.commands.size(), 3u);
  EXPECT_TRUE(starts_with(kept.commands[0], "ckern1 -E ") && has(kept.commands[0], " -o a.i")) << kept.commands[0];
  EXPECT_TRUE(has(kept.commands[1], "-fpreprocessed a.i ") && has(kept.commands[1], " -o a.s")) << kept.commands[1];
  EXPECT_TRUE(has(kept.commands[2], " -o a.o a.s")) << kept.commands[2];
  std::vector<std::string> files = test_support::directory_entries(dir.path());
  for (const char* name : {"a.i", "a.s", "a.o"})
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;

  // A compiler that combines its inputs gets them all in one run.
  dir.write("x.o", "\n");
  dir.write("y.o", "\n");
  Stub_run combined = run_driver(dir, {"-x", "lto", "x.o", "y.o", "-o", "out"});
  EXPECT_EQ(combined.result.status, 0) << combined.result.err;
  ASSERT_FALSE(combined.commands.empty());
  EXPECT_TRUE(starts_with(combined.commands[0], "ltokern1 ") && has(combined.commands[0], " x.o y.o "))
      << combined.commands[0];
  size_t compiles = std::count_if(combined.commands.begin(), combined.commands.end(),
                                  [](const std::string& c) { return starts_with(c, "ltokern1 "); });
  EXPECT_EQ(compiles, 1u);
}

}  // namespace
