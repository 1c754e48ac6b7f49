// satchel's command line: help and version, rejected options, the output
// name, the input list, the messages of unreadable inputs and the exit
// status, with whether a package is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/satchel-fixtures.h"
#include "tests/support/test-support.h"

namespace {

using namespace satchel_test;
using test_support::Temp_dir;

const char usage[] =
    "Usage: satchel [options] [file...]\n"
    "  -h, --help               Print this help message\n"
    "  -e EXE, --exec EXE       Get list of dwo files from EXE (defaults output to EXE.dwp)\n"
    "  -o FILE, --output FILE   Set output dwp file name\n"
    "  -v, --verbose            Verbose output\n"
    "  --verify-only            Verify output file against exec file\n"
    "  -V, --version            Print version number\n"
    "\n"
    "Report bugs to <https://bugs.corvid.example/satchel>\n";

class SatchelCli : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int f(int x) { return x + 1; }\n",
                                  "a", {"-g", "-gsplit-dwarf", "-gdwarf-4"});
    std::string dwo = test_support::read_file(dir.file("a.dwo"));
    // e_ehsize of a 64-bit file is 64; say 52.
    dwo[52] = 52;
    dir.write("f.dwo", dwo);
    // A section name past the end of the name table.
    dwo = test_support::read_file(dir.file("a.dwo"));
    Elf_file elf(dwo);
    size_t shndx = 0;
    while (elf.sections()[shndx].name != ".debug_abbrev.dwo") ++shndx;
    uint64_t shoff = test_support::read_le(dwo, 40, 8);
    dwo.replace(shoff + 64 * shndx, 4, std::string("\xff\x7f\0\0", 4));
    bad_name = "satchel: error: n.dwo: bad section name offset for section " + std::to_string(shndx) + ": 32767\n";
    dir.write("n.dwo", dwo);
    dir.write("t.txt", "just some text\n");
    std::string short_elf(40, '\0');
    short_elf.replace(0, 7,
                      std::string("\x7f"
                                  "ELF\x02\x01\x01",
                                  7));
    dir.write("short.dwo", short_elf);
  }
  Temp_dir dir;
  std::string bad_name;
};

TEST_F(SatchelCli, Table) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    bool package;  // whether o.dwp exists afterwards
  };
  const std::string version =
      "Corvid satchel (Corvid Tools 1.0.0) 1.0\n"
      "Copyright (C) 2026 The Corvid Tools developers.\n"
      "This program is free software; you may redistribute it under the terms of\n"
      "its licence. This program has absolutely no warranty.\n";
  const Case cases[] = {
      {{"-h"}, 0, usage, "", false},
      {{"-o", "o.dwp", "-h", "a.dwo"}, 0, usage, "", false},
      {{"--version"}, 0, version, "", false},
      {{"-V", "-o", "o.dwp", "a.dwo"}, 0, version, "", false},
      {{"--bogus"}, 1, "", "satchel: unrecognized option '--bogus'\n" + std::string(usage), false},
      {{"-o"}, 1, "", "satchel: option requires an argument -- 'o'\n" + std::string(usage), false},
      {{"a.dwo"}, 1, "", "satchel: fatal error: no output file specified\n", false},
      {{"-o", "o.dwp"}, 1, "", "satchel: fatal error: no input files and no executable specified\n", false},
      {{"-o", "o.dwp", "t.txt"}, 1, "", "satchel: fatal error: t.txt: not an ELF object file\n", false},
      {{"-o", "o.dwp", "short.dwo"}, 1, "", "satchel: fatal error: short.dwo: ELF file too short\n", false},
      {{"-o", "o.dwp", "a.dwo", "missing.dwo"},
       1,
       "",
       "satchel: error: cannot open missing.dwo: No such file or directory\n"
       "satchel: fatal error: missing.dwo: can't open\n",
       false},
      {{"-o", "o.dwp", "f.dwo"}, 1, "", "satchel: error: f.dwo: bad e_ehsize (52 != 64)\n", false},
      // The skeleton of an unlinked object names its file through relocations.
      {{"-e", "a.o", "-o", "o.dwp"},
       1,
       "",
       "satchel: fatal error: a.o: -e takes a linked program, not an object with relocations for its debug "
       "information\n",
       false},
      {{"-o", "o.dwp", "a.dwo", "-v"}, 0, "", "a.dwo\n", true},
      {{"--verbose", "--output", "o.dwp", "a.dwo"}, 0, "", "a.dwo\n", true},
  };
  for (const Case& c : cases) {
    unlink(dir.file("o.dwp").c_str());
    Command_result r = satchel_in(dir.path(), c.args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(exists(dir.file("o.dwp")), c.package);
  }
}

// Options after the file names are honoured: both spellings make the same
// package.
TEST_F(SatchelCli, OptionsAnywhere) {
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "one.dwp", "a.dwo", "-v"}).status, 0);
  ASSERT_EQ(satchel_in(dir.path(), {"-v", "-o", "two.dwp", "a.dwo"}).status, 0);
  EXPECT_EQ(test_support::read_file(dir.file("one.dwp")), test_support::read_file(dir.file("two.dwp")));
}

// @-files carry arguments; a failed run, whether it stops at once or reads
// on past its errors, leaves an earlier package as it was and no temporary
// file beside it. Each bad section is reported once.
TEST_F(SatchelCli, ArgumentFilesAndFailedRuns) {
  dir.write("args", "-o o.dwp a.dwo\n");
  ASSERT_EQ(satchel_in(dir.path(), {"@args"}).status, 0);
  std::string before = test_support::read_file(dir.file("o.dwp"));
  const struct {
    std::vector<std::string> inputs;
    std::string err;
  } failures[] = {
      {{"a.dwo", "t.txt"}, "satchel: fatal error: t.txt: not an ELF object file\n"},
      {{"f.dwo"}, "satchel: error: f.dwo: bad e_ehsize (52 != 64)\n"},
      {{"n.dwo"}, bad_name + "satchel: fatal error: n.dwo: no .debug_abbrev.dwo section found\n"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = {"-o", "o.dwp"};
    args.insert(args.end(), f.inputs.begin(), f.inputs.end());
    Command_result r = satchel_in(dir.path(), args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.err);
    EXPECT_EQ(test_support::read_file(dir.file("o.dwp")), before);
    Command_result listing = test_support::run({"/bin/sh", "-c", "ls '" + dir.path() + "'"});
    EXPECT_EQ(listing.out.find("o.dwp."), std::string::npos) << listing.out;
  }
}

// An output that is not a regular file is written as it is, never
// replaced by a package file: a FIFO's reader gets the package's bytes
// (or, when the FIFO is replaced, gives up waiting for them), and a device
// node (one of /dev/null's kind, made here) stays a device.
TEST_F(SatchelCli, OutputThatIsNotARegularFileStaysInPlace) {
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "o.dwp", "a.dwo"}).status, 0);
  const std::string package = test_support::read_file(dir.file("o.dwp"));
  ASSERT_GT(package.size(), 64u);

  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  Command_result piped =
      test_support::run({"/bin/sh", "-c",
                         "cd \"$1\" && { timeout 20 cat pipe > got & \"$0\" -o pipe a.dwo; status=$?; wait; "
                         "exit $status; }",
                         test_support::program_path("satchel"), dir.path()});
  EXPECT_EQ(piped.status, 0) << piped.err;
  struct stat st;
  ASSERT_EQ(lstat(dir.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(test_support::read_file(dir.file("got")) == package);

  const std::string node = dir.file("null");
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (" << strerror(errno) << "): the device case needs the right to";
  Command_result written = satchel_in(dir.path(), {"-o", "null", "a.dwo"});
  EXPECT_EQ(written.status, 0) << written.err;
  ASSERT_EQ(lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  Command_result listing = test_support::run({"/bin/sh", "-c", "ls '" + dir.path() + "'"});
  EXPECT_EQ(listing.out.find("null."), std::string::npos) << listing.out;
}

// The output name is followed as an open follows it: through a symbolic
// link (also a dangling one, which gets its file), to a file that keeps its
// mode and its other hard links; a link loop and a missing directory fail
// with the system's text and leave nothing behind.
TEST_F(SatchelCli, OutputIsWrittenThroughItsLinks) {
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "plain.dwp", "a.dwo"}).status, 0);
  const std::string package = test_support::read_file(dir.file("plain.dwp"));
  ASSERT_GT(package.size(), 64u);
  struct stat st;

  dir.write("target.dwp", "old contents\n");
  ASSERT_EQ(chmod(dir.file("target.dwp").c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.dwp", dir.file("link.dwp").c_str()), 0);
  Command_result r = satchel_in(dir.path(), {"-o", "link.dwp", "a.dwo"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lstat(dir.file("link.dwp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_TRUE(test_support::read_file(dir.file("target.dwp")) == package);
  ASSERT_EQ(stat(dir.file("target.dwp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link into another directory, by its full name, that leads nowhere yet.
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.file("sub/made.dwp").c_str(), dir.file("dangling.dwp").c_str()), 0);
  r = satchel_in(dir.path(), {"-o", "dangling.dwp", "a.dwo"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lstat(dir.file("dangling.dwp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(test_support::read_file(dir.file("sub/made.dwp")) == package);

  // Two names of one file both see the new package.
  dir.write("first.dwp", "old contents\n");
  ASSERT_EQ(link(dir.file("first.dwp").c_str(), dir.file("second.dwp").c_str()), 0);
  r = satchel_in(dir.path(), {"-o", "first.dwp", "a.dwo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test_support::read_file(dir.file("second.dwp")) == package);
  ASSERT_EQ(stat(dir.file("first.dwp").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);

  ASSERT_EQ(symlink("loop-b.dwp", dir.file("loop-a.dwp").c_str()), 0);
  ASSERT_EQ(symlink("loop-a.dwp", dir.file("loop-b.dwp").c_str()), 0);
  const struct {
    const char* output;
    std::string err;
  } failures[] = {
      {"loop-a.dwp", "satchel: fatal error: loop-a.dwp: " + std::string(strerror(ELOOP)) + "\n"},
      {"missing/o.dwp", "satchel: fatal error: missing/o.dwp: " + std::string(strerror(ENOENT)) + "\n"},
  };
  for (const auto& f : failures) {
    r = satchel_in(dir.path(), {"-o", f.output, "a.dwo"});
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.err);
  }
  ASSERT_EQ(lstat(dir.file("loop-a.dwp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  Command_result listing = test_support::run({"/bin/sh", "-c", "ls '" + dir.path() + "' '" + dir.file("sub") + "'"});
  EXPECT_EQ(listing.out.find(".dwp."), std::string::npos) << listing.out;
}

// A package never takes the place of one of its inputs, whatever the name
// that leads to it (the same name, a symbolic link, another hard link, the
// -e program itself): the run fails before anything is written, and every
// file stays as it was.
TEST_F(SatchelCli, OutputThatIsAnInputIsRefused) {
  Command_result linked = test_support::run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu",
                                             "-fuse-ld=lld", "--ld-path=" + test_support::program_path("quarry"),
                                             "-nostdlib", "-Wl,-e,f", dir.file("a.o"), "-o", dir.file("prog")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::string dwo = test_support::read_file(dir.file("a.dwo"));
  dir.write("u1.dwo", dwo);
  dir.write("u2.dwo", dwo);
  ASSERT_EQ(symlink("u2.dwo", dir.file("link.dwo").c_str()), 0);
  ASSERT_EQ(link(dir.file("u2.dwo").c_str(), dir.file("hard.dwo").c_str()), 0);
  const std::string program = test_support::read_file(dir.file("prog"));
  const std::vector<std::string> entries = test_support::directory_entries(dir.path());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-o", "u1.dwo", "u1.dwo", "u2.dwo"}, "u1.dwo: output is the same file as input u1.dwo"},
      {{"-o", "./u2.dwo", "u1.dwo", "u2.dwo"}, "./u2.dwo: output is the same file as input u2.dwo"},
      {{"-o", "link.dwo", "u1.dwo", "u2.dwo"}, "link.dwo: output is the same file as input u2.dwo"},
      {{"-o", "hard.dwo", "u1.dwo", "u2.dwo"}, "hard.dwo: output is the same file as input u2.dwo"},
      {{"-e", "prog", "-o", "prog"}, "prog: output is the same file as input prog"},
      {{"-e", "prog", "-o", "prog", "u1.dwo"}, "prog: output is the same file as input prog"},
  };
  for (const auto& c : cases) {
    Command_result r = satchel_in(dir.path(), c.args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "satchel: fatal error: " + c.err + "\n");
    EXPECT_TRUE(test_support::read_file(dir.file("u1.dwo")) == dwo);
    EXPECT_TRUE(test_support::read_file(dir.file("u2.dwo")) == dwo);
    EXPECT_TRUE(test_support::read_file(dir.file("prog")) == program);
    EXPECT_EQ(test_support::directory_entries(dir.path()), entries);
  }
}

}  // namespace
