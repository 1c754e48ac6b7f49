// Archives as llvm-ar writes them (ordinary and thin, short and long member
// names, with and without an index), and a table of corrupt archives made by
// changing bytes of a good one: each gives its message and no crash.
#include "linker/input/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/input/input-test-support.h"
#include "linker/input/relobj.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Lang;
using testing::Opened_input;
using testing::Test_task;

// Both fixture members are compiled for this one target.
const char* const triple = "aarch64-linux-gnu";

// The compiled members stay in dir beside the archive. A thin archive needs that, since it stores
// their names and headers but not their bytes.
struct Fixture_archive {
  test_support::Temp_dir dir;
  // Builds a.o, then the member whose 25-character file name is too long for the 16-byte name
  // field and so goes through the extended-name table. The argument order fixes the member order
  // that the tests expect. A failed llvm-ar run throws, because a gtest ASSERT cannot be used in a
  // function that returns a value.
  std::string make(const std::vector<std::string>& ar_flags, const std::string& name) {
    std::string a = test_support::compile_fixture(dir, triple, Lang::c, "int alpha(void) { return 1; }\n", "a");
    std::string b = test_support::compile_fixture(
        dir, triple, Lang::c, "int alpha(void); int beta(void) { return alpha(); }\n", "member_with_a_long_name");
    std::string path = dir.file(name);
    std::vector<std::string> argv = {test_support::require_tool("llvm-ar")};
    argv.insert(argv.end(), ar_flags.begin(), ar_flags.end());
    argv.push_back(path);
    argv.push_back(a);
    argv.push_back(b);
    test_support::Command_result r = test_support::run(argv);
    if (r.status != 0) throw std::runtime_error(r.command + "\n" + r.err);
    return path;
  }
};

// Lists names by walking the member headers, not the index, so it also works on an archive that
// has no index.
std::vector<std::string> names_of(Archive& archive) {
  std::vector<std::string> names;
  for (auto& [offset, name] : archive.members()) names.push_back(name);
  return names;
}

TEST(Archive, OrdinaryArchiveIndexAndMembers) {
  testing::Link_environment env;
  Fixture_archive fixture;
  std::string path = fixture.make({"rcs"}, "libx.a");
  Test_task task;
  Opened_input in(path, &task);
  Archive archive("libx.a", in.input.get(), false, nullptr, &task);
  archive.setup();
  // The index lists definitions: alpha from the first member and beta from the second. The second
  // member's reference to alpha adds no entry.
  EXPECT_EQ(archive.symbol_count(), 2u);
  // This count comes from the index, as the number of times the member offset changes from one
  // entry to the next, not from walking the headers.
  EXPECT_EQ(archive.member_count(), 2u);
  EXPECT_EQ(names_of(archive), (std::vector<std::string>{"a.o", "member_with_a_long_name.o"}));
  EXPECT_TRUE(archive.defines_symbol("beta", nullptr));
  EXPECT_FALSE(archive.defines_symbol("gamma", nullptr));
  // Every member is an AArch64 object that reads without a message.
  for (auto& [offset, name] : archive.members()) {
    Object* object = archive.get_elf_object_for_member(offset, nullptr);
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->name(), path + "(" + name + ")");
    Symbol_read_data data;
    object->do_read_symbols(&data);
    EXPECT_NE(data.symbols, nullptr);
    delete object;
  }
  EXPECT_EQ(env.errors().error_count(), 0);
  in.input->file().unlock_file(&task);
}

// The readers' order takes every member once, and the members taken side
// by side in a full window lie a stripe apart; a short last window (and a
// stripe of one, or one reader) keeps file order.
TEST(Archive, ReadingOrderTakesEachMemberOnceStripesApart) {
  struct Case {
    size_t count, stripe;
    unsigned threads;
  };
  // With 32 members, a stripe of 4 and 3 readers, a window is 12 and starts 0, 4, 8, 1, 5, 9; the
  // last 8 members, from 24 on, keep file order. 24 members fill two windows exactly, and 7 never
  // fill one.
  for (const Case& c : {Case{32, 4, 3}, Case{1000, 11, 14}, Case{24, 4, 3}, Case{7, 4, 3}, Case{10, 1, 4},
                        Case{10, 5, 1}, Case{1, 2, 2}}) {
    std::vector<int> seen(c.count, 0);
    std::vector<size_t> order;
    for (size_t k = 0; k < c.count; ++k) {
      size_t m = Archive::reading_order(k, c.count, c.stripe, c.threads);
      // Must stop the test before the next line, which would otherwise write outside seen.
      ASSERT_LT(m, c.count);
      ++seen[m];
      order.push_back(m);
    }
    for (size_t m = 0; m < c.count; ++m) EXPECT_EQ(seen[m], 1) << c.count << " member " << m;
    const size_t window = c.stripe * c.threads;
    for (size_t k = 0; k < c.count; ++k) {
      // Finds the start of k's window and asks whether a whole window is left from there. For 32
      // members and a window of 12, k = 25 starts at 24 and leaves 8, so it is not full.
      bool full = c.stripe > 1 && c.threads > 1 && c.count - (k - k % window) >= window;
      if (!full) {
        EXPECT_EQ(order[k], k) << c.count;
      } else if (k % c.threads != 0) {
        // Positions divisible by the reader count are left out because a new round begins there
        // and the order jumps back, as from 8 to 1.
        EXPECT_EQ(order[k], order[k - 1] + c.stripe) << c.count << " at " << k;
      }
    }
  }
}

TEST(Archive, ThinArchiveMembersAreFilesOfTheirOwn) {
  testing::Link_environment env;
  Fixture_archive fixture;
  std::string path = fixture.make({"rcs", "--thin"}, "libthin.a");
  Test_task task;
  Opened_input in(path, &task);
  Archive archive("libthin.a", in.input.get(), true, nullptr, &task);
  archive.setup();
  EXPECT_EQ(archive.symbol_count(), 2u);
  std::vector<std::pair<off_t, std::string>> members = archive.members();
  ASSERT_EQ(members.size(), 2u);
  Object* object = archive.get_elf_object_for_member(members[1].first, nullptr);
  ASSERT_NE(object, nullptr);
  // The stored name is relative, so it is resolved against the directory of the archive, not the
  // working directory.
  EXPECT_EQ(object->input_file()->filename(), fixture.dir.path() + "/member_with_a_long_name.o");
  EXPECT_EQ(object->offset(), 0);
  // A thin member's file is opened by the lookup and left locked for the caller, so it needs an
  // unlock apart from the archive's own.
  object->input_file()->file().unlock_file(&task);
  delete object;
  EXPECT_EQ(env.errors().error_count(), 0);
  in.input->file().unlock_file(&task);
}

TEST(Archive, MissingIndexIsReportedUnlessWholeArchive) {
  Fixture_archive fixture;
  // The capital S tells llvm-ar to write no symbol index.
  std::string path = fixture.make({"rcS"}, "libnoindex.a");
  for (bool whole : {false, true}) {
    testing::Link_environment env;
    Test_task task;
    Position_options position;
    position.whole_archive = whole;
    // The spec is built by hand because setup() reads whole_archive from the position options of
    // the input file.
    Input_file_spec spec(path, Input_file_spec::plain_file, "", false, position);
    Input_file input(&spec);
    int index = 0;
    ASSERT_TRUE(input.open(link_params->options(), nullptr, &index, &task));
    ::testing::internal::CaptureStderr();
    Archive archive("libnoindex.a", &input, false, nullptr, &task);
    archive.setup();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(archive.symbol_count(), 0u);
    // Comparing with !whole covers both passes: the message must appear without whole_archive and
    // must be absent with it.
    EXPECT_EQ(err.find("no archive symbol table (run ranlib)") != std::string::npos, !whole);
    EXPECT_EQ(names_of(archive).size(), 2u);
    input.file().unlock_file(&task);
  }
}

// Byte offsets in an llvm-ar archive: the index header at 8, its size field
// at 8 + 48, the index count at 68.
struct Corruption {
  // The name labels the failure trace and also ends the damaged file's name; message is a part of
  // the expected text, not all of it.
  const char* name;
  std::function<void(std::string&)> mutate;
  const char* message;
};

TEST(Archive, CorruptArchivesGiveTheirMessages) {
  Fixture_archive fixture;
  std::string good = test_support::read_file(fixture.make({"rcs"}, "libgood.a"));
  std::vector<Corruption> cases = {
      {"bad terminator", [](std::string& a) { a[8 + 58] = 'x'; }, "malformed archive header at 8"},
      {"bad size field", [](std::string& a) { a[8 + 48] = 'z'; }, "malformed archive header size at 8"},
      {"huge index count", [](std::string& a) { memcpy(&a[68], "\x7f\xff\xff\xff", 4); },
       "bad archive symbol table names"},
      {"index names cut",
       [](std::string& a) {
         // Claim one entry more than the names hold.
         uint32_t n = (static_cast<unsigned char>(a[68]) << 24 | static_cast<unsigned char>(a[69]) << 16 |
                       static_cast<unsigned char>(a[70]) << 8 | static_cast<unsigned char>(a[71])) +
                      6;
         // The count is big-endian, so this is its lowest byte. Writing it alone is enough, as 2 +
         // 6 = 8 does not carry into the next one.
         a[71] = static_cast<char>(n);
       },
       "bad archive symbol table names"},
      {"index larger than the archive", [](std::string& a) { memcpy(&a[8 + 48], "9999999999", 10); },
       "bad archive symbol table names"},
      {"member larger than the archive",
       [](std::string& a) {
         // The short name opens its own header, so the match is the header's offset. The long name
         // in the table ends in "e.o/" and cannot match first.
         size_t second = a.find("a.o/");
         // Eight digits and two spaces fill the ten-byte size field, so the number parses and the
         // bounds check has to refuse it.
         memcpy(&a[second + 48], "99999999  ", 10);
       },
       "member at"},
      {"bytes after the last member", [](std::string& a) { a += "!<"; }, "short archive header"},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case keeps the error count below from including earlier cases.
    testing::Link_environment env;
    std::string bytes = good;
    c.mutate(bytes);
    std::string path = fixture.dir.write(std::string("bad-") + c.name, bytes);
    Test_task task;
    Opened_input in(path, &task);
    ASSERT_TRUE(in.opened);
    ::testing::internal::CaptureStderr();
    {
      // The inner block destroys the archive while stderr is still captured and the input file is
      // still locked.
      Archive archive(path, in.input.get(), false, nullptr, &task);
      archive.setup();
      // The walk goes on even when setup() has already reported the damage, to show that what can
      // still be reached reads without a crash.
      for (auto& [offset, name] : archive.members()) {
        // A null object is accepted here, since a damaged member may be refused with a message.
        if (Object* object = archive.get_elf_object_for_member(offset, nullptr)) {
          Symbol_read_data data;
          object->do_read_symbols(&data);
          delete object;
        }
      }
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The count is not exact because setup() and the member walk can both report the same damage,
    // as they do for the bad terminator.
    EXPECT_GT(env.errors().error_count(), 0);
    in.input->file().unlock_file(&task);
  }
}

}  // namespace
}  // namespace quarry
