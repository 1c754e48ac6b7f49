// kelvane, the object-copying tool of -gsplit-dwarf, on its output names:
// a DWO that is the object itself (under any name) is refused and the
// object kept; a FIFO takes the bytes and stays a FIFO; the output is
// written through symbolic links and keeps the file's other hard links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

std::string kelvane() {
  std::string hexlens = test_support::program_path("hexlens");
  return hexlens.substr(0, hexlens.rfind("/bin/")) + "/libexec/orx/aarch64-veltra-linux/1.0.0/kelvane";
}

Command_result run_kelvane(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kelvane()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run(argv);
}

// An object as the assembler leaves it under -gsplit-dwarf: the skeleton
// and the ".dwo" sections in one file.
class Kelvane : public ::testing::Test {
 protected:
  void SetUp() override {
    object = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                           "int twice(int x) { return 2 * x; }\n", "m", {"-g", "-gsplit-dwarf=single"});
    original = test_support::read_file(object);
    dir.write("plain.o", original);
    ASSERT_EQ(run_kelvane({"--extract-dwo", dir.file("plain.o"), dir.file("plain.dwo")}).status, 0);
    ASSERT_EQ(run_kelvane({"--strip-dwo", dir.file("plain.o")}).status, 0);
    extracted = test_support::read_file(dir.file("plain.dwo"));
    stripped = test_support::read_file(dir.file("plain.o"));
    ASSERT_GT(extracted.size(), 64u);
    ASSERT_NE(stripped, original);
  }
  Temp_dir dir;
  std::string object, original, extracted, stripped;
};

TEST_F(Kelvane, ExtractingIntoTheObjectItselfIsRefused) {
  ASSERT_EQ(symlink("m.o", dir.file("link.o").c_str()), 0);
  ASSERT_EQ(link(object.c_str(), dir.file("hard.o").c_str()), 0);
  const std::vector<std::string> entries = test_support::directory_entries(dir.path());
  for (const std::string& dwo : {object, dir.path() + "/./m.o", dir.file("link.o"), dir.file("hard.o")}) {
    Command_result r = run_kelvane({"--extract-dwo", object, dwo});
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvane: error: " + dwo + ": output is the same file as input " + object + "\n");
    EXPECT_TRUE(test_support::read_file(object) == original);
    EXPECT_EQ(test_support::directory_entries(dir.path()), entries);
  }
}

// The FIFO is held open for reading and writing here, so that neither side
// waits for the other; the extracted object is far smaller than a pipe
// holds.
TEST_F(Kelvane, AFifoOutputStaysAFifo) {
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0) << strerror(errno);
  Command_result r = run_kelvane({"--extract-dwo", object, pipe});
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
  close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(got == extracted) << got.size() << " bytes";
  EXPECT_TRUE(test_support::read_file(object) == original);
}

// Through a symbolic link the file it leads to is written, with its mode;
// a file with two names is written in place, so both see the new bytes; a
// dangling link gets its file.
TEST_F(Kelvane, OutputsAreWrittenThroughLinks) {
  struct stat st;
  dir.write("target.o", original);
  ASSERT_EQ(chmod(dir.file("target.o").c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.o", dir.file("link.o").c_str()), 0);
  Command_result r = run_kelvane({"--strip-dwo", dir.file("link.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lstat(dir.file("link.o").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_TRUE(test_support::read_file(dir.file("target.o")) == stripped);
  ASSERT_EQ(stat(dir.file("target.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  dir.write("first.o", original);
  ASSERT_EQ(link(dir.file("first.o").c_str(), dir.file("second.o").c_str()), 0);
  r = run_kelvane({"--strip-dwo", dir.file("first.o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test_support::read_file(dir.file("second.o")) == stripped);
  ASSERT_EQ(stat(dir.file("first.o").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);

  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/made.dwo", dir.file("dangling.dwo").c_str()), 0);
  r = run_kelvane({"--extract-dwo", object, dir.file("dangling.dwo")});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lstat(dir.file("dangling.dwo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(test_support::read_file(dir.file("sub/made.dwo")) == extracted);
  EXPECT_EQ(test_support::directory_entries(dir.file("sub")), std::vector<std::string>{"made.dwo"});
}

}  // namespace
