// Reader set-up: the language rows, the options applied at the end of
// set-up, and the process-wide file-prefix map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "preprocessor/test-reader.h"

namespace {

// Each block builds a reader for one language code and reads the options back before
// prepx_finish_options or any host change, so the values are the ones of that language's table
// row.
TEST(ReaderSetup, LanguageRows) {
  {
    test_reader::Reader t(lang_cxx98);
    EXPECT_EQ(t.o().trigraphs, 1);
    EXPECT_EQ(t.o().is_cxx, 1);
    EXPECT_EQ(t.o().strict_std, 1);
    EXPECT_EQ(t.o().extended_numbers, 0);
  }
  {
    test_reader::Reader t(lang_asm);
    const prepx_options& o = t.o();
    EXPECT_EQ(o.extended_numbers, 1);
    // A row holds fourteen options, and these are the thirteen besides extended_numbers. They are
    // unsigned bytes added as int, so a sum of 0 proves each one is 0.
    EXPECT_EQ(o.c99 + o.is_cxx + o.extended_identifiers + o.c11_identifiers + o.strict_std + o.digraphs +
                  o.utf_literals + o.raw_strings + o.user_literals + o.binary_constants + o.digit_separators +
                  o.trigraphs + o.utf8_char_literals,
              0);
  }
}

TEST(ReaderSetup, FinishOptions) {
  {
    // The reader starts with warn_trigraphs at 2 and this language leaves trigraphs off, so
    // finishing turns the 2 into 1.
    test_reader::Reader t(lang_gnucxx11);
    t.o().warn_traditional = 1;
    prepx_finish_options(t.r);
    EXPECT_EQ(t.o().warn_traditional, 0);
    // warn_trigraphs 2 means: warn when trigraphs are not enabled.
    EXPECT_EQ(t.o().warn_trigraphs, 1);
    t.setup();
    // The names become operators only when the options are finished, so the text is lexed after
    // that step.
    t.push("a xor_eq b\n");
    EXPECT_EQ(prepx_next_token(t.r)->type, PX_NAME);
    const prepx_token* op = prepx_next_token(t.r);
    EXPECT_EQ(op->type, PX_XOR_EQ);
    EXPECT_TRUE(op->flags & named_op);
    EXPECT_STREQ(prepx_named_operator_name(op->type), "xor_eq");
  }
  {
    test_reader::Reader t(lang_gnuc11);
    prepx_finish_options(t.r);
    t.setup();
    t.push("xor_eq\n");
    // In C without the operator-name warning no identifier is marked, so the same spelling stays
    // an ordinary name.
    EXPECT_EQ(prepx_next_token(t.r)->type, PX_NAME);
  }
  {
    // The C89 row turns trigraphs on, which makes the 0 below the work of traditional mode.
    test_reader::Reader t(lang_stdc89);
    t.o().traditional = 1;
    prepx_finish_options(t.r);
    EXPECT_EQ(t.o().trigraphs, 0);
    EXPECT_EQ(t.o().warn_trigraphs, 0);
  }
  {
    test_reader::Reader t(lang_gnuc11);
    t.o().preprocessed = 1;
    t.o().traditional = 1;
    prepx_finish_options(t.r);
    EXPECT_EQ(t.o().traditional, 0);
    EXPECT_NE(t.r->state.expansion_blocked, 0);
  }
}

// A host that changes registries mid-run: the lines read afterwards are
// recorded in the new one and the old one is left as it was.
TEST(ReaderSetup, LineMapsCanBeReplaced) {
  test_reader::Reader t;
  t.setup();
  line_map_registry other;
  linemap_setup(&other, BUILTINS_LOCATION);
  // The new registry gets its file entry before the highest locations are noted, so later growth
  // can come only from the lines read.
  linemap_record_file_change(&other, LC_ENTER, 0, "u.c", 1);
  source_loc old_highest = t.reg.highest_location;
  source_loc other_highest = other.highest_location;
  prepx_set_line_maps(t.r, &other);
  EXPECT_EQ(t.r->line_maps, &other);
  t.push("a\nb\n");
  EXPECT_EQ(prepx_next_token(t.r)->type, PX_NAME);
  EXPECT_EQ(prepx_next_token(t.r)->type, PX_NAME);
  EXPECT_GT(other.highest_location, other_highest);
  EXPECT_EQ(t.reg.highest_location, old_highest);
  // The local registry is released next and goes out of scope before the reader does, so the
  // reader is pointed back at its own first.
  prepx_set_line_maps(t.r, &t.reg);
  linemap_release(&other);
}

// Copies the result before freeing it; only a pointer that differs from the argument is a new
// string that the caller owns.
std::string remapped(const char* name) {
  const char* r = remap_file_prefix(name);
  std::string s = r;
  if (r != name) free(const_cast<char*>(r));
  return s;
}

TEST(ReaderSetup, FilePrefixMaps) {
  // The map is shared by the whole process, so the test empties it on entry and on exit.
  clear_file_prefix_maps();
  EXPECT_EQ(add_file_prefix_map("/a=/x"), 0);
  EXPECT_EQ(add_file_prefix_map("/a/b=/y"), 0);
  // Both prefixes fit this name; the one added last is tried first, which gives /y/c.c and not
  // /x/b/c.c.
  EXPECT_EQ(remapped("/a/b/c.c"), "/y/c.c");
  EXPECT_EQ(remapped("/a/c.c"), "/x/c.c");
  EXPECT_EQ(remapped("/q/c.c"), "/q/c.c");
  testing::internal::CaptureStderr();
  EXPECT_EQ(add_file_prefix_map("/nothing"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid argument '/nothing' to -ffile-prefix-map\n");
  EXPECT_EQ(remapped("/nothing/x"), "/nothing/x");
  clear_file_prefix_maps();
  // An empty old prefix fits any name, so the new prefix is simply put in front.
  EXPECT_EQ(add_file_prefix_map("=/p"), 0);
  EXPECT_EQ(remapped("rel.c"), "/prel.c");
  clear_file_prefix_maps();
}

}  // namespace
