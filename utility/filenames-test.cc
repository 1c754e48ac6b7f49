// File-name routines and the character tables.
#include "utility/filenames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/test-support.h"
#include "utility/safe-ctype.h"

namespace {

// The hash folds case and separators while comparison does not, so "a/B" and "a/b" share a hash
// yet differ as names.
TEST(FileNames, CompareAndHash) {
  EXPECT_NE(filename_cmp("a/B", "a/b"), 0);
  EXPECT_EQ(filename_hash_value("a/B"), filename_hash_value("a/b"));
  EXPECT_EQ(filename_hash_value("a\\b"), filename_hash_value("a/b"));
  EXPECT_EQ(filename_hash_value(""), 0u);
  // One step from zero: 0 * 67 + 97 - 113 = -16, which wraps to 2^32 - 16.
  EXPECT_EQ(filename_hash_value("a"), 4294967280u);
  // The second step carries the first: -16 * 67 + 98 - 113 = -1087, modulo 2^32.
  EXPECT_EQ(filename_hash_value("ab"), 4294966209u);
  // Six characters cover just "libfoo", so the differing suffixes are not reached.
  EXPECT_EQ(filename_cmp_prefix("libfoo.a", "libfoo.so", 6), 0);
  EXPECT_EQ(filename_equal("x", "x"), 1);
  EXPECT_EQ(filename_equal("x", "X"), 0);
}

// A trailing slash leaves an empty base name, and only the drive-aware routine splits at a
// backslash or drops "C:".
TEST(FileNames, BaseNames) {
  struct {
    const char* path;
    const char* unix_base;
    const char* drive_base;
  } cases[] = {
      {"/usr/lib/", "", ""},
      {"libc.a", "libc.a", "libc.a"},
      {"a\\b", "a\\b", "b"},
      {"C:foo", "C:foo", "foo"},
      {"c:\\dir\\file", "c:\\dir\\file", "file"},
      {"/x/y.o", "y.o", "y.o"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(lbasename(c.path), c.unix_base) << c.path;
    EXPECT_STREQ(unix_lbasename(c.path), c.unix_base) << c.path;
    EXPECT_STREQ(drive_aware_basename(c.path), c.drive_base) << c.path;
  }
}

TEST(FileNames, ResolvedPaths) {
  test_support::Temp_dir d;
  std::string x = d.write("x", "");
  std::string link = d.file("link");
  ASSERT_EQ(symlink(x.c_str(), link.c_str()), 0);
  char* real_x = resolved_path_copy(x.c_str());
  char* via_link = resolved_path_copy(link.c_str());
  EXPECT_STREQ(real_x, via_link);
  free(real_x);
  free(via_link);
  // A path that does not resolve comes back as spelled, still in memory the caller must free.
  char* missing = resolved_path_copy("no/such/path");
  EXPECT_STREQ(missing, "no/such/path");
  free(missing);
  std::string dot = d.path() + "/./x";
  EXPECT_EQ(filename_same_resolved(dot.c_str(), x.c_str()), 1);
  EXPECT_EQ(filename_same_resolved(x.c_str(), d.path().c_str()), 0);
}

TEST(CharacterTables, Classes) {
  // Every byte value is tried, so a wrong entry shows up with its number.
  for (int c = 0; c < 256; ++c) {
    bool space = c == ' ' || (c >= 9 && c <= 13);
    EXPECT_EQ(ISSPACE(c), space) << c;
    EXPECT_EQ(ISDIGIT(c), c >= '0' && c <= '9') << c;
    // Bytes from 0x80 up belong to no class.
    if (c >= 0x80) EXPECT_EQ(_sch_istable[c], 0) << c;
    EXPECT_EQ(TOLOWER(c), (c >= 'A' && c <= 'Z') ? c + 32 : c);
  }
  EXPECT_EQ(_sch_istable[(unsigned char)'_'] & sch_idst, sch_idst);
  EXPECT_EQ(_sch_istable[(unsigned char)'!'] & sch_punct, sch_punct);
  EXPECT_EQ(_sch_istable[(unsigned char)' '] & sch_punct, 0);
  EXPECT_EQ(_sch_istable[0] & sch_nvsp, sch_nvsp);
  EXPECT_EQ(_sch_istable[(unsigned char)'\r'] & sch_vsp, sch_vsp);
  // Masking with both classes checks two things at once: DEL is a control character and is not
  // printable.
  EXPECT_EQ(_sch_istable[0x7f] & (sch_cntrl | sch_print), sch_cntrl);
  init_hex_value_table();
  EXPECT_EQ(hex_value('7'), 7u);
  EXPECT_EQ(hex_value('b'), 11u);
  EXPECT_EQ(hex_value('F'), 15u);
  // 99 marks a character that is no hex digit; real digits give 0 to 15.
  EXPECT_EQ(hex_value('g'), 99u);
}

}  // namespace
