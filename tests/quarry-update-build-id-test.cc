// The build ID of an incremental update: however little the update writes,
// whatever the hash took while the update still wrote, and whatever chunk
// digests it took from the previous output, the note holds the digest that
// its style defines of the whole finished file, with one thread or many,
// and the program runs as the edit says.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::read_file;
using test_support::Temp_dir;

constexpr const char* triple = "x86_64-linux-gnu";

// Unit N: a function over a large table (so that the program is large
// enough for the hash to follow the writers) whose first entry is FIRST,
// plus ADDED.
std::string unit_source(int n, int first, int added, const std::string& more = "") {
  return "const int table_" + std::to_string(n) + "[75000] = {" + std::to_string(first) + "};\nint f" +
         std::to_string(n) + "(int x) { return table_" + std::to_string(n) + "[x & 1] + " + std::to_string(added) +
         "; }\n" + more;
}

// A program of four such units: main prints the sum of f1 .. f4 of 2.
class Four_units {
 public:
  explicit Four_units(const Temp_dir& dir) : dir_(dir) {
    objects_.push_back(compile("main",
                               "#include <stdio.h>\nint f1(int); int f2(int); int f3(int); int f4(int);\n"
                               "int main(void) { printf(\"%d\\n\", f1(2) + f2(2) + f3(2) + f4(2)); return 0; }\n"));
    for (int n = 1; n <= 4; ++n) objects_.push_back(compile("u" + std::to_string(n), unit_source(n, n, 0)));
    for (const std::string& object : objects_) stamp(object);
  }

  // Unit N becomes SOURCE, with a date of its own.
  void edit(int n, const std::string& source) {
    ASSERT_EQ(compile("u" + std::to_string(n), source), objects_[static_cast<size_t>(n)]);
    stamp(objects_[static_cast<size_t>(n)]);
  }

  Command_result link(const std::string& program, const std::vector<std::string>& options) const {
    std::vector<std::string> flags = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental", "-Wl,--debug=incremental"};
    for (const std::string& option : options) flags.push_back("-Wl," + option);
    return test_support::link_with_clang(triple, objects_, program, flags);
  }

 private:
  std::string compile(const std::string& name, const std::string& source) const {
    return test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name, {"-O1", "-fno-pic"});
  }
  void stamp(const std::string& object) {
    EXPECT_EQ(test_support::run({"touch", "-d", "@" + std::to_string(when_), object}).status, 0);
    when_ += 100;
  }

  const Temp_dir& dir_;
  std::vector<std::string> objects_;
  int when_ = 1700000000;
};

enum class Digest { sha1, md5, tree };

// The note of the program at PROGRAM is the digest of the whole file (in
// chunks of CHUNK bytes for the tree).
void expect_build_id(const std::string& program, Digest digest, const std::string& what, size_t chunk = 4096) {
  const std::string bytes = read_file(program);
  const std::string expected = digest == Digest::tree
                                   ? test_support::tree_build_id(bytes, chunk)
                                   : test_support::whole_file_build_id(bytes, digest == Digest::sha1);
  EXPECT_EQ(test_support::hex(test_support::build_id_of(bytes)), test_support::hex(expected)) << what;
}

// The chunks an update's tree hash took from the previous output, from
// its debugging line; -1 when it printed none.
long kept_chunks(const std::string& err) {
  std::smatch found;
  if (!std::regex_search(err, found, std::regex("build ID: [0-9]+ of [0-9]+ chunks hashed, ([0-9]+) kept"))) return -1;
  return std::stol(found[1]);
}

// The tree of 4 KiB chunks on a program of any size.
const std::vector<std::string> tree_in_small_chunks = {"--build-id=tree", "--build-id-chunk-size-for-treehash=4096",
                                                       "--build-id-min-file-size-for-treehash=1"};

// The full link of the program at PROGRAM in small chunks: its bytes.
std::string link_in_small_chunks(const Four_units& units, const std::string& program) {
  Command_result first = units.link(program, tree_in_small_chunks);
  EXPECT_EQ(first.status, 0) << first.err;
  return read_file(program);
}

// A previous output the test changed: BYTES become the program at PROGRAM.
void replace_program(const std::string& program, const std::string& bytes) {
  test_support::write_file(program, bytes);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
}

// Edits unit 2 and updates the program at PROGRAM in small chunks: the
// update goes ahead, the program runs as edited, and its note is the tree
// digest of the file. Returns the update's messages.
std::string update_unit_2(Four_units* units, const std::string& program) {
  units->edit(2, unit_source(2, 2, 5));
  Command_result update = units->link(program, tree_in_small_chunks);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err.find("--incremental-full"), std::string::npos) << update.err;
  EXPECT_EQ(test_support::run_target(triple, program).out, "15\n");
  expect_build_id(program, Digest::tree, "update");
  return update.err;
}

struct Style_case {
  const char* name;
  std::vector<std::string> options;
  Digest digest;
  size_t chunk = 4096;
};

void PrintTo(const Style_case& c, std::ostream* os) { *os << c.name; }

class UpdateBuildId : public testing::TestWithParam<Style_case> {};

INSTANTIATE_TEST_SUITE_P(
    Styles, UpdateBuildId,
    testing::Values(Style_case{"sha1", {"--build-id=sha1"}, Digest::sha1},
                    Style_case{"sha1_threads", {"--build-id=sha1", "--threads", "--thread-count=4"}, Digest::sha1},
                    Style_case{"md5", {"--build-id=md5"}, Digest::md5},
                    Style_case{"tree_below_its_minimum_threads", {"--build-id", "--threads"}, Digest::sha1},
                    Style_case{"tree",
                               {"--build-id=tree", "--build-id-chunk-size-for-treehash=4096",
                                "--build-id-min-file-size-for-treehash=1"},
                               Digest::tree},
                    Style_case{"tree_threads",
                               {"--build-id=tree", "--build-id-chunk-size-for-treehash=4096",
                                "--build-id-min-file-size-for-treehash=1", "--threads", "--thread-count=4"},
                               Digest::tree},
                    // Chunks that end off the pages and off the digest's
                    // 64-byte blocks.
                    Style_case{"tree_odd_chunks",
                               {"--build-id=tree", "--build-id-chunk-size-for-treehash=4099",
                                "--build-id-min-file-size-for-treehash=1"},
                               Digest::tree,
                               4099}),
    [](const testing::TestParamInfo<Style_case>& info) { return std::string(info.param.name); });

TEST_P(UpdateBuildId, EveryUpdateHoldsTheDigestOfItsWholeFile) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  const Style_case& style = GetParam();
  Temp_dir dir;
  Four_units program_units(dir);
  const std::string program = dir.file("prog");
  Command_result first = program_units.link(program, style.options);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(test_support::run_target(triple, program).out, "10\n");
  expect_build_id(program, style.digest, "full link", style.chunk);

  struct Edit {
    const char* what;
    int unit;
    std::string source;
    const char* prints;
  };
  const Edit edits[] = {
      {"a changed constant", 2, unit_source(2, 2, 5), "15\n"},
      {"a body that grows and moves", 3,
       unit_source(3, 3, 0, "__attribute__((noinline)) int g3(int x) { return x * 7 + table_3[1]; }\n") +
           "int h3(int x) { return g3(x) - 14; }\n",
       "15\n"},
      {"a changed table", 1, unit_source(1, 101, 0), "115\n"},
      {"the first edit undone", 2, unit_source(2, 2, 0), "110\n"},
  };
  long most_kept = -1;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    program_units.edit(edit.unit, edit.source);
    Command_result update = program_units.link(program, style.options);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("--incremental-full"), std::string::npos) << update.err;
    EXPECT_EQ(test_support::run_target(triple, program).out, edit.prints);
    expect_build_id(program, style.digest, edit.what, style.chunk);
    most_kept = std::max(most_kept, kept_chunks(update.err));
    EXPECT_EQ(update.err.find("do not give its note"), std::string::npos) << update.err;
  }
  // The tree's updates wrote a few pages of a file of many chunks: they
  // took the other chunks' digests from the previous output.
  if (style.digest == Digest::tree) EXPECT_GT(most_kept, 0);
}

// A previous output whose chunk digests cannot be used, one without any
// (as an older output is) among them: the update hashes every chunk and
// its note is the tree digest of the finished file; the next update, from
// the digests the first wrote, hashes only some.
TEST(UpdateBuildIdDigests, UnusableDigestsOfThePreviousOutputAreHashedAgain) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  struct Damage {
    const char* what;
    // Offset from the digests' start and the bytes written there; none:
    // the file ends before them.
    size_t at;
    std::string bytes;
  };
  const Damage damages[] = {
      {"no digests", 0, ""},
      {"another chunk size", 8, std::string("\x00\x20\x00\x00\x00\x00\x00\x00", 8)},
      {"another file size", 16, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8)},
      {"a count past the file", 24, std::string("\xff\xff\xff\x7f", 4)},
      {"another mark", 0, "MD5CHUNX"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Temp_dir dir;
    Four_units program_units(dir);
    const std::string program = dir.file("prog");
    std::string bytes = link_in_small_chunks(program_units, program);
    const size_t digests = bytes.rfind("MD5CHUNK");
    ASSERT_NE(digests, std::string::npos);
    if (damage.bytes.empty())
      bytes.resize(digests);
    else
      bytes.replace(digests + damage.at, damage.bytes.size(), damage.bytes);
    replace_program(program, bytes);
    EXPECT_EQ(kept_chunks(update_unit_2(&program_units, program)), 0);

    program_units.edit(1, unit_source(1, 1, 1));
    Command_result again = program_units.link(program, tree_in_small_chunks);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_GT(kept_chunks(again.err), 0) << again.err;
    EXPECT_EQ(again.err.find("do not give its note"), std::string::npos) << again.err;
    EXPECT_EQ(test_support::run_target(triple, program).out, "16\n");
    expect_build_id(program, Digest::tree, "second update");
  }
}

// A kept digest changed since its link, of a chunk the update does not
// write (inside a table no edit touches): it is not the previous output's
// (its note is not the SHA-1 over the digests), so the update hashes the
// chunks it would have taken, and its note is right.
TEST(UpdateBuildIdDigests, DigestsThatDoNotGiveThePreviousNoteAreNotTaken) {
  if (!test_support::emulator_command().empty()) GTEST_SKIP() << "runs x86-64 programs natively";
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Temp_dir dir;
  Four_units program_units(dir);
  const std::string program = dir.file("prog");
  std::string bytes = link_in_small_chunks(program_units, program);
  test_support::Elf_file elf(bytes);
  const test_support::Elf_section* rodata = elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  const uint64_t table = test_support::symbol_value(elf, "table_4", SHT_SYMTAB);
  ASSERT_GE(table, rodata->addr);
  const size_t chunk = (table - rodata->addr + rodata->offset + 150000) / 4096;
  const size_t digests = bytes.rfind("MD5CHUNK");
  ASSERT_NE(digests, std::string::npos);
  ASSERT_LT(digests + 32 + 16 * chunk, bytes.size());
  bytes[digests + 32 + 16 * chunk] ^= 1;
  replace_program(program, bytes);
  const std::string err = update_unit_2(&program_units, program);
  EXPECT_NE(err.find("chunk digests do not give its note"), std::string::npos) << err;
}

}  // namespace
