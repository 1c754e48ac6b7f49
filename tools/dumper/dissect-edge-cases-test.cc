// dissect and symlist on inputs that real files and damaged copies of them
// brought: line tables with extreme lines, archives whose headers lie about
// their sizes, and the displays whose output once lost or misplaced a field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Temp_dir;

test_support::Command_result tool(const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path(name));
  // A fault here once meant a run that never ended: bound every run.
  args.insert(args.begin(), {"timeout", "20"});
  return test_support::run(args, "", {"LC_ALL=C"});
}

test_support::Command_result assemble(const Temp_dir& dir, const std::string& source, const std::string& name,
                                      const std::string& triple, std::vector<std::string> flags = {}) {
  std::string s = dir.write(name + ".s", source);
  std::vector<std::string> argv = {test_support::require_tool("clang"), "--target=" + triple, "-fintegrated-as", "-c",
                                   s, "-o", dir.file(name + ".o")};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return test_support::run(argv);
}

// The header of an archive member: every field text, padded with blanks.
std::string member_header(const std::string& name, const std::string& size) {
  auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) + field(size, 10) + "`\n";
}

TEST(DissectLines, ALineOfAllOnesEndsTheSourceListing) {
  Temp_dir dir;
  std::string source = dir.write("src.c", "first line\nsecond line\n");
  auto as = assemble(dir,
                     "\t.text\n\t.file 1 \"" + source +
                         "\"\n\t.globl f\n\t.type f,%function\nf:\n\t.loc 1 1 0\n\tnop\n"
                         "\t.loc 1 4294967295 0\n\tnop\n\tret\n",
                     "far", "aarch64-linux-gnu", {"-g"});
  ASSERT_EQ(as.status, 0) << as.err;
  auto s = tool("dissect", {"-S", dir.file("far.o")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("<f>:\nfirst line\n   0:"), std::string::npos) << s.out;
  auto l = tool("dissect", {"-l", "-d", dir.file("far.o")});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find(source + ":4294967295\n"), std::string::npos) << l.out;
}

// Indexes, symbol-name tables and long-name tables that say they are larger
// than the archive: the reader must refuse them before it allocates, read
// from a file or from the mapped bytes of the object-file library alike.
TEST(DissectArchives, SizesBeyondTheArchiveAreRefusedBeforeAllocation) {
  Temp_dir dir;
  // Count 2,499,999,990 four-byte entries in a 72-byte file: 10 GB asked.
  std::string index = "!<arch>\n" + member_header("/", "9999999998") + std::string("\x95\x02\xf8\xf6", 4);
  std::string long_names = "!<arch>\n" + member_header("//", "9999999998") + "a.o/\n";
  std::string names_only = "!<arch>\n" + member_header("/", "2000000000") + std::string("\0\0\0\1\0\0\0\0", 8);
  const uint64_t limit = uint64_t(2) << 30;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"index.a", index}, {"long-names.a", long_names}, {"names.a", names_only}}) {
    std::string path = dir.write(name, bytes);
    for (const char* program : {"dissect", "symlist"}) {
      std::vector<std::string> argv = {test_support::program_path(program)};
      if (std::string(program) == "dissect") argv.push_back("-a");
      argv.push_back(path);
      auto r = test_support::run_limited(argv, limit);
      EXPECT_EQ(r.status, 1) << program << " " << name << "\n" << r.err;
      EXPECT_EQ(r.err.find("Out of memory"), std::string::npos) << program << " " << name << "\n" << r.err;
      EXPECT_NE(r.err.find("failed to read"), std::string::npos) << program << " " << name << "\n" << r.err;
    }
  }
}

}  // namespace
