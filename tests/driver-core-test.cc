// The compiler drivers run as programs: what they answer about themselves,
// their messages on bad command lines, and a copied installation finding its
// own directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

// Runs a program of the build with ARGS and returns its status and both output streams. With an
// empty CWD the program is started directly, in whatever directory the test itself runs in.
// PROGRAM is a name for program_path to resolve, so a test of a copied driver has to call
// test_support::run itself.
Command_result orx(const std::vector<std::string>& args, const std::string& cwd = "",
                   const std::string& program = "orx") {
  std::vector<std::string> argv;
  // The shell takes CWD as $0 and the words pushed after it as "$@". With cwd /t and args -c a.c
  // it changes to /t and execs the driver with -c a.c. Because nothing is pasted into the script
  // text, spaces and even an empty argument, as in -o "" a.c, arrive unchanged. The exec makes the
  // status the driver's own, and && keeps the driver from running in the wrong directory if cd
  // fails.
  if (!cwd.empty()) argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", cwd};
  argv.push_back(test_support::program_path(program));
  argv.insert(argv.end(), args.begin(), args.end());
  // The expected messages are compared as exact text, down to their quote characters, so the
  // locale is fixed to C here.
  return test_support::run(argv, "",
                           {"LC_ALL=C", "ORX_EXEC_PREFIX", "ORX_COMPARE_DEBUG", "COMPILER_PATH", "LIBRARY_PATH",
                            "LPATH", "ORX_ROOT", "TESSELLA_ROOT"});
}

// NAME as the driver finds it: in the runtime layout of the build when
// configuring found the cross runtime, else the bare name.
std::string runtime_library(const std::string& name) {
  // The runtime is located relative to the driver: for /b/bin/orx the path becomes
  // /b/bin/../lib/orx/ and so on. The target and version parts are spelled out and must agree with
  // what -dumpmachine and -dumpversion are expected to print.
  std::string bin = test_support::program_path("orx");
  std::string path = bin.substr(0, bin.rfind('/')) + "/../lib/orx/aarch64-veltra-linux/1.0.0/" + name;
  struct stat st;
  // The bare name matches how the driver answers for a library it cannot find, as in the nosuch.a
  // row below.
  return stat(path.c_str(), &st) == 0 ? path : name;
}

// One row of a test table: a command line and what it must produce. Rows are written as brace
// lists without field names, so the order of the fields here is part of every table.
struct Expected {
  // The arguments only; orx() puts the program in front. An empty list is a run with no arguments
  // at all.
  std::vector<std::string> args;
  int status;
  std::string out;                     // exact standard output
  std::vector<std::string> err_lines;  // each must appear on standard error
};

// Runs one row in CWD and compares all three results. It uses EXPECT and not ASSERT, so a failing
// row is reported with its command and the remaining rows still run.
void check(const Expected& e, const std::string& cwd) {
  Command_result r = orx(e.args, cwd);
  EXPECT_EQ(r.status, e.status) << r.command << "\n" << r.err;
  // A path the driver answers names the file expected, by whatever route
  // (it answers its own real path; the build may be reached through a
  // symbolic link).
  bool one_file = e.out.size() > 1 && e.out[0] == '/' && r.out.size() > 1 && r.out.back() == '\n' &&
                  test_support::same_file(r.out.substr(0, r.out.size() - 1), e.out.substr(0, e.out.size() - 1));
  // The exact comparison is skipped only when both outputs are absolute paths naming one file. The
  // size tests in that condition come first, so that neither the first character nor the cut of
  // the final newline touches an empty string. A row like "/r\n" also looks like a path; unless
  // same_file confirms it, the text itself has to match.
  if (!one_file) EXPECT_EQ(r.out, e.out) << r.command;
  // This is a substring search, so the order of the entries is not checked and other output may
  // surround them. An entry with a newline inside, such as "no input files\ncompilation
  // terminated.\n", does pin two adjacent lines. With an empty list standard error is not examined
  // at all.
  for (const std::string& line : e.err_lines)
    EXPECT_NE(r.err.find(line), std::string::npos) << r.command << "\n" << r.err;
}

// Queries that the driver answers without any input file.
TEST(DriverCore, AnswersAboutItself) {
  Temp_dir dir;
  // Near-identical answers differ on purpose: -print-multiarch prints an empty line, while
  // -print-sysroot prints nothing, not even a newline, unless --sysroot is given. The -fuse-ld
  // rows put the request first and still expect ld.quarry or ld.zuk, so the answer has to wait
  // until the whole command line is read. In the last row the answer .; belongs to the second
  // argument: precedence follows the driver's own list, not the order of the arguments.
  Expected cases[] = {
      {{"-dumpmachine"}, 0, "aarch64-veltra-linux\n", {}},
      {{"-dumpversion"}, 0, "1.0.0\n", {}},
      {{"-dumpfullversion"}, 0, "1.0.0\n", {}},
      {{"-print-multi-lib"}, 0, ".;\n", {}},
      {{"-print-multi-directory"}, 0, ".\n", {}},
      {{"-print-multi-os-directory"}, 0, ".\n", {}},
      {{"-print-multiarch"}, 0, "\n", {}},
      {{"-print-sysroot"}, 0, "", {}},
      {{"--sysroot=/r", "-print-sysroot"}, 0, "/r\n", {}},
      {{"-print-prog-name=ld", "-fuse-ld=quarry"}, 0, "ld.quarry\n", {}},
      {{"-print-prog-name=ld", "-fuse-ld=zuk"}, 0, "ld.zuk\n", {}},
      {{"-print-file-name=nosuch.a"}, 0, "nosuch.a\n", {}},
      {{"-print-liborx-file-name"}, 0, runtime_library("liborx.a") + "\n", {}},
      {{"-print-sysroot-headers-suffix"}, 1, "", {"orx: fatal error: not configured with sysroot headers suffix\n"}},
      {{"--version"},
       0,
       "orx (ORX) 1.0.0\nCopyright (C) 2026 The Corvid Tools developers.\n"
       "This program is free software; you may redistribute it under the terms of\n"
       "its licence. This program has absolutely no warranty.\n",
       {}},
      {{"-v"}, 0, "", {"Target: aarch64-veltra-linux\n", "Thread model: posix\n", "orx version 1.0.0 (ORX) \n"}},
      // The first request on the list answers.
      {{"-print-multi-directory", "-print-multi-lib"}, 0, ".;\n", {}},
  };
  for (const Expected& e : cases) check(e, dir.path());
}

TEST(DriverCore, BadCommandLines) {
  Temp_dir dir;
  // These three files exist so that a row naming them fails for its options and not for a missing
  // input. nosuch.c must never be created here.
  dir.write("x.c", "int x;\n");
  dir.write("a.c", "int a;\n");
  dir.write("b.c", "int b;\n");
  // Every row expects status 1, including the two whose listed text is only a warning; those rows
  // check that the warning appears, not which later step fails the run. The -print-multi-lib row
  // is the one that also expects standard output: the query is still answered although the unknown
  // option makes the run fail.
  Expected cases[] = {
      {{}, 1, "", {"orx: fatal error: no input files\ncompilation terminated.\n"}},
      {{"-o", "x.c", "x.c"}, 1, "", {"orx: fatal error: input file 'x.c' is the same as output file\n"}},
      {{"-o", "", "a.c"}, 1, "", {"orx: fatal error: output filename may not be empty\n"}},
      {{"nosuch.c"}, 1, "", {"orx: error: nosuch.c: No such file or directory\norx: fatal error: no input files\n"}},
      {{"-fsanitise=address", "a.c"},
       1,
       "",
       {"orx: error: unrecognized command line option '-fsanitise=address'; did you mean "
        "'-fsanitize=address'?\n"}},
      {{"-fno-sanitise=all", "a.c"},
       1,
       "",
       {"unrecognized command line option '-fno-sanitise=all'; did you mean '-fno-sanitize=all'?\n"}},
      {{"-save-temps", "-pipe", "a.c"}, 1, "", {"orx: warning: -pipe ignored because -save-temps specified\n"}},
      {{"a.c", "-xc"}, 1, "", {"orx: warning: '-x c' after last input file has no effect\n"}},
      {{"-c", "-o", "out.o", "a.c", "b.c"},
       1,
       "",
       {"orx: fatal error: cannot specify -o with -c, -S or -E with multiple files\n"}},
      {{"-save-temps=elsewhere", "a.c"}, 1, "", {"'-save-temps=elsewhere' is an unknown -save-temps option"}},
      {{"-foffload=nvptx", "a.c"}, 1, "", {"ORX is not configured to support nvptx as offload target"}},
      // -v and -### answer the run when no input is left, but an error
      // before that still fails it.
      {{"-###", "-save-temps", "nosuch.c"}, 1, "", {"orx: error: nosuch.c: No such file or directory\n"}},
      {{"-v", "nosuch.c"}, 1, "", {"orx: error: nosuch.c: No such file or directory\n"}},
      {{"-print-multi-lib", "-fbogus-option"}, 1, ".;\n", {"unrecognized command line option '-fbogus-option'"}},
      // Options the driver rejects outright.
      {{"-quiet", "a.c"}, 1, "", {"orx: error: unrecognized command line option '-quiet'\n"}},
      // The link-time compiler proper has no adapter: the start failure.
      {{"-c", "-x", "lto", "a.c"},
       1,
       "",
       {"orx: error trying to exec 'ltokern1': execvp: No such file or directory\n"}},
  };
  // The rows share one directory and run in table order, so a row must not depend on files an
  // earlier one might leave behind.
  for (const Expected& e : cases) check(e, dir.path());
  // The switches the specs name are the driver's to pass on: none of these
  // is unrecognized.
  Command_result known = orx({"-c",
                              "-O2",
                              "-Wall",
                              "-Wno-unused",
                              "-Werror",
                              "-g",
                              "-fPIC",
                              "-std=c11",
                              "-I.",
                              "-DX=1",
                              "-UY",
                              "-pthread",
                              "-march=armv8-a",
                              "-mcpu=cortex-a53",
                              "-ffast-math",
                              "-o",
                              "a.o",
                              "-x",
                              "c",
                              "a.c",
                              "-Wl,-z,now",
                              "-foffload=disable,nvptx",
                              "-lm",
                              "-L.",
                              "-static",
                              "-nostdlib",
                              "--param",
                              "max-inline-insns-single=10",
                              "-include",
                              "a.c",
                              "-w",
                              "-P",
                              "-pipe"},
                             dir.path());
  // Only the absence of the word is checked. The status is left open, because the run may fail for
  // reasons that have nothing to do with recognizing switches.
  EXPECT_EQ(known.err.find("unrecognized"), std::string::npos) << known.command << "\n" << known.err;
  // After an unknown option nothing is compiled.
  Command_result r = orx({"-fbogus-option", "a.c"}, dir.path());
  // a.c exists, so the unknown option alone accounts for the failure.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("sorry"), std::string::npos) << r.err;
}

// With -### the driver reports what it would do on standard error. a.c is present, so the run has
// a valid input and gets past the checks for missing files.
TEST(DriverCore, EchoOnlyRunEchoesTheExportsAndRunsNothing) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  Command_result r = orx({"-###", "-c", "a.c"}, dir.path());
  // The exported value must be the very string orx() started the program with, since both come
  // from program_path.
  EXPECT_NE(r.err.find("GATHERER_ORX=" + test_support::program_path("orx") + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Target: aarch64-veltra-linux\n"), std::string::npos) << r.err;
  // The echo belongs on standard error only, leaving standard output empty.
  EXPECT_EQ(r.out, "");
}

// Compares the complete help text, so adding, rewording or realigning an option in the driver
// means changing the literal here too.
TEST(DriverCore, HelpListsTheDriverOptions) {
  // No directory is given, as the answer depends on no file; the driver is started without the
  // shell.
  Command_result r = orx({"--help"});
  EXPECT_EQ(r.status, 0);
  const char* expected =
      "Usage: orx [options] file...\n"
      "Options:\n"
      "  -pass-exit-codes         Exit with highest error code from a phase.\n"
      "  --help                   Display this information.\n"
      "  --target-help            Display target specific command line options.\n"
      "  --help={common|optimizers|params|target|warnings|[^]{joined|separate|undocumented}}[,...].\n"
      "                           Display specific types of command line options.\n"
      "  (Use '-v --help' to display command line options of sub-processes).\n"
      "  --version                Display compiler version information.\n"
      "  -dumpspecs               Display all of the built in spec strings.\n"
      "  -dumpversion             Display the version of the compiler.\n"
      "  -dumpmachine             Display the compiler's target processor.\n"
      "  -print-search-dirs       Display the directories in the compiler's search path.\n"
      "  -print-liborx-file-name  Display the name of the compiler's companion library.\n"
      "  -print-file-name=<lib>   Display the full path to library <lib>.\n"
      "  -print-prog-name=<prog>  Display the full path to compiler component <prog>.\n"
      "  -print-multiarch         Display the target's normalized Corvid triplet, used as\n"
      "                           a component in the library path.\n"
      "  -print-multi-directory   Display the root directory for versions of liborx.\n"
      "  -print-multi-lib         Display the mapping between command line options and\n"
      "                           multiple library search directories.\n"
      "  -print-multi-os-directory Display the relative path to OS libraries.\n"
      "  -print-sysroot           Display the target libraries directory.\n"
      "  -print-sysroot-headers-suffix Display the sysroot suffix used to find headers.\n"
      "  -Wa,<options>            Pass comma-separated <options> on to the assembler.\n"
      "  -Wp,<options>            Pass comma-separated <options> on to the preprocessor.\n"
      "  -Wl,<options>            Pass comma-separated <options> on to the linker.\n"
      "  -Xassembler <arg>        Pass <arg> on to the assembler.\n"
      "  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor.\n"
      "  -Xlinker <arg>           Pass <arg> on to the linker.\n"
      "  -save-temps              Do not delete intermediate files.\n"
      "  -save-temps=<arg>        Do not delete intermediate files.\n"
      "  -no-canonical-prefixes   Do not canonicalize paths when building relative\n"
      "                           prefixes to other orx components.\n"
      "  -pipe                    Use pipes rather than intermediate files.\n"
      "  -time                    Time the execution of each subprocess.\n"
      "  -specs=<file>            Override built-in specs with the contents of <file>.\n"
      "  -std=<standard>          Assume that the input sources are for <standard>.\n"
      "  --sysroot=<directory>    Use <directory> as the root directory for headers\n"
      "                           and libraries.\n"
      "  -B <directory>           Add <directory> to the compiler's search paths.\n"
      "  -v                       Display the programs invoked by the compiler.\n"
      "  -###                     Like -v but options quoted and commands not executed.\n"
      "  -E                       Preprocess only; do not compile, assemble or link.\n"
      "  -S                       Compile only; do not assemble or link.\n"
      "  -c                       Compile and assemble, but do not link.\n"
      "  -o <file>                Place the output into <file>.\n"
      "  -pie                     Create a position independent executable.\n"
      "  -shared                  Create a shared library.\n"
      "  -x <language>            Specify the language of the following input files.\n"
      "                           Permissible languages include: c c++ assembler none\n"
      "                           'none' means revert to the default behavior of\n"
      "                           guessing the language based on the file's extension.\n"
      "\n"
      "Options starting with -g, -f, -m, -O, -W, or --param are automatically\n"
      " passed on to the various sub-processes invoked by orx.  In order to pass\n"
      " other options on to these processes the -W<letter> options must be used.\n"
      "\n"
      "For bug reporting instructions, please see:\n"
      "the section \"Reporting a bug\" of the toolchain's README.\n";
  EXPECT_EQ(r.out, expected);
  // Each program names itself.
  r = orx({"--help"}, "", "orx++");
  // rfind with position 0 can match only at the very start, which makes it a prefix test. Only the
  // usage line is compared for this program, not the rest of its help.
  EXPECT_EQ(r.out.rfind("Usage: orx++ [options] file...\n", 0), 0u) << r.out;
}

// Each -B directory contributes two entries, first its target and version subdirectory and then
// the directory itself. So -B/x/ gives /x/aarch64-veltra-linux/1.0.0/ followed by /x/, and both
// come before the pair for /y/. The test creates neither directory.
TEST(DriverCore, SearchDirsPutBDirectoriesFirst) {
  Command_result r = orx({"-B/x/", "-B/y/", "-print-search-dirs"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The leading newline ties the match to the start of a line, and the = directly before /x/
  // proves that nothing precedes the -B entries. The closing colon shows that the list continues
  // after them.
  EXPECT_NE(r.out.find("\nprograms: =/x/aarch64-veltra-linux/1.0.0/:/x/:/y/aarch64-veltra-linux/1.0.0/:/y/:"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nlibraries: =/x/aarch64-veltra-linux/1.0.0/:/x/:/y/aarch64-veltra-linux/1.0.0/:/y/:"),
            std::string::npos)
      << r.out;
  // A prefix test again: the install line has to be the first line printed.
  EXPECT_EQ(r.out.rfind("install: ", 0), 0u) << r.out;
}

// An installation copied as a whole finds its own directories beside the
// program, and a program there and a library there are found by name.
TEST(DriverCore, CopiedInstallationFindsItsDirectories) {
  Temp_dir dir;
  std::string root = dir.path() + "/inst";
  // mkdir creates one level at a time, so parents stand before children, and the empty string
  // comes first to make the root itself. ASSERT ends the test here, because every later check
  // relies on this tree.
  for (const char* d : {"", "/bin", "/lib", "/lib/orx", "/libexec", "/libexec/orx"})
    ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
  // cp -a keeps the file mode, so the copy can be executed.
  ASSERT_EQ(test_support::run({"cp", "-a", test_support::program_path("orx"), root + "/bin/orx"}).status, 0);
  std::string tool = root + "/libexec/orx/aarch64-veltra-linux/1.0.0";
  ASSERT_EQ(test_support::run({"mkdir", "-p", tool}).status, 0);
  test_support::write_file(tool + "/kern", "#!/bin/sh\n");
  chmod((tool + "/kern").c_str(), 0755);
  // This is the header of an ar archive with no members. The file lies directly in lib/orx, not in
  // a target and version subdirectory, and the lookup below has to find it there.
  test_support::write_file(root + "/lib/orx/liborx.a", "!<arch>\n");

  // The copy is started through test_support::run with this environment, since orx() would pick
  // the driver of the build.
  std::vector<std::string> env = {"LC_ALL=C", "ORX_EXEC_PREFIX", "COMPILER_PATH", "LIBRARY_PATH", "LPATH"};
  Command_result r = test_support::run({root + "/bin/orx", "-print-search-dirs"}, "", env);
  EXPECT_EQ(r.status, 0) << r.err;
  // The answer keeps the /bin/../ step, showing that it was derived from the program's own
  // directory. The lib/orx/aarch64-veltra-linux/1.0.0 directory named here was never created, so
  // the install line does not depend on its existence.
  EXPECT_NE(r.out.find("install: " + root + "/bin/../lib/orx/aarch64-veltra-linux/1.0.0/\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(root + "/bin/../libexec/orx/"), std::string::npos) << r.out;
  // Matching straight after the = makes the copy's own lib/orx the start of the first library
  // entry.
  EXPECT_NE(r.out.find("libraries: =" + root + "/bin/../lib/orx/"), std::string::npos) << r.out;

  r = test_support::run({root + "/bin/orx", "-print-prog-name=kern"}, "", env);
  // A program that is found is answered with its full path, compared exactly, including the
  // unresolved /bin/../ part.
  EXPECT_EQ(r.out, root + "/bin/../libexec/orx/aarch64-veltra-linux/1.0.0/kern\n");
  r = test_support::run({root + "/bin/orx", "-print-liborx-file-name"}, "", env);
  // The path has no target or version part, so the search must reach lib/orx itself.
  EXPECT_EQ(r.out, root + "/bin/../lib/orx/liborx.a\n");

  // The relay program is exported for a link, and not for -c.
  test_support::write_file(tool + "/lto-relay", "#!/bin/sh\n");
  chmod((tool + "/lto-relay").c_str(), 0755);
  // The -v makes the driver print its exports, and -print-multi-lib lets the run end without an
  // input file. With no -c, -S or -E the run counts as a link, so the relay's path is exported.
  r = test_support::run({root + "/bin/orx", "-v", "-print-multi-lib"}, "", env);
  EXPECT_NE(r.err.find("GATHERER_LTO_RELAY=" + root + "/bin/../libexec/orx/aarch64-veltra-linux/1.0.0/lto-relay\n"),
            std::string::npos)
      << r.err;
  // The same command with only -c added, so that option alone accounts for the missing export. The
  // relay file is still in place.
  r = test_support::run({root + "/bin/orx", "-v", "-c", "-print-multi-lib"}, "", env);
  EXPECT_EQ(r.err.find("GATHERER_LTO_RELAY="), std::string::npos) << r.err;

  // A specs file beside the driver takes the built-in specs' place.
  test_support::write_file(root + "/lib/orx/specs", "*asm:\n-main-asm\n\n");
  // The specs file is written last because each later start of the copied driver reads it; the
  // runs above had to see the built-in specs. It holds one entry: the name line *asm:, the body
  // -main-asm and a blank line that ends it.
  r = test_support::run({root + "/bin/orx", "-v", "-dumpspecs"}, "", env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Reading specs from " + root + "/bin/../lib/orx/specs\n"), std::string::npos) << r.err;
  // Reading the file and announcing the built-in specs exclude each other, so both messages are
  // checked.
  EXPECT_EQ(r.err.find("Using built-in specs."), std::string::npos) << r.err;
  // The dump must open with the asm entry in the same form as in the file, carrying the file's
  // body. More entries may follow, which is why this is a prefix test and why a failure prints
  // just the first 100 characters.
  EXPECT_EQ(r.out.rfind("*asm:\n-main-asm\n\n", 0), 0u) << r.out.substr(0, 100);
}

}  // namespace
