// The parsing routines and groups of the common options.
#include <cstring>
#include <string>

#include "driver/options/test-fixture.h"
#include "preprocessor/reader.h"

using namespace utility_drivers_common;

namespace {

using CommonOptionsTest = OptionsTest;

// Checks the small parsers, the fast-math and profile groups and the preprocessor's copies of
// warning settings. The parsers are called directly on literal input, while the group tests start
// from the fixture's values and mirror records. Rejected input is checked through the captured
// error output. Several tests make more than one call on the same data, so the order of the steps
// within a test matters.
TEST_F(CommonOptionsTest, SplitCommaList) {
  vec_header* v = nullptr;
  split_comma_list_into_vector(&v, "a,b\\,c,,d,");
  ASSERT_EQ(vec_length<const char*>(v), 4u);
  const char* const* w = vec_elements<const char*>(v);
  EXPECT_STREQ(w[0], "a");
  EXPECT_STREQ(w[1], "b,c");
  EXPECT_STREQ(w[2], "");
  EXPECT_STREQ(w[3], "d");
  // Word 0 begins at the start of the copy, so its pointer is the one that frees the text of all
  // four words.
  free(const_cast<char*>(w[0]));  // the words share one copy
  vec_release(v);
}

TEST_F(CommonOptionsTest, NameRoutines) {
  char a[] = "dir/file.c";
  strip_short_suffix(a, strlen(a));
  EXPECT_STREQ(a, "dir/file");
  char b[] = "file.longsuffix";
  // The dot is eleven places from the end, and only suffixes of one to four characters are cut.
  strip_short_suffix(b, strlen(b));
  EXPECT_STREQ(b, "file.longsuffix");
  char c[] = ".c";
  strip_short_suffix(c, strlen(c));
  EXPECT_STREQ(c, ".c");  // never the first character
  const char* base;
  // Only the last dot counts: "name.tar" has 8 characters.
  EXPECT_EQ(path_base_length("/a/b/name.tar.gz", &base), 8u);
  EXPECT_STREQ(base, "name.tar.gz");
  EXPECT_EQ(path_base_length("plain", &base), 5u);
}

TEST_F(CommonOptionsTest, StructDebugDetail) {
  // The parser writes the first four entries. They start at 3, so a lowered level shows that it
  // was stored.
  int levels[6] = {3, 3, 3, 3, 3, 3};
  parse_struct_debug_detail(levels, 0, "dir:sys,ind:base");
  EXPECT_EQ(levels[0], 2);
  EXPECT_EQ(levels[2], 1);
  parse_struct_debug_detail(levels, 0, "bogus");
  // The level is stored in all four entries before the stray semicolon is reported.
  parse_struct_debug_detail(levels, 0, "any;");
  // This leaves 0 for direct and 3 for indirect use, which breaks the rule that direct must allow
  // at least as much.
  parse_struct_debug_detail(levels, 0, "dir:none,ind:any");
  std::string err = stderr_text();
  EXPECT_NE(err.find("argument 'bogus' to '-femit-struct-debug-detailed' not recognized"), std::string::npos) << err;
  EXPECT_NE(err.find("argument 'any;' to '-femit-struct-debug-detailed' unknown"), std::string::npos) << err;
  EXPECT_NE(err.find("must allow at least as much as"), std::string::npos) << err;
}

TEST_F(CommonOptionsTest, FastMathGroups) {
  EXPECT_FALSE(fast_math_flags_all_set(&values));
  decoded_option d;
  generate_option(OPT_ffast_math, nullptr, 1, CLASS_COMMON, &d);
  ASSERT_TRUE(common_handle_option(&values, &mirror, &d, CLASS_COMMON, 0, 0, &handlers, global_diagnostic_engine));
  EXPECT_TRUE(fast_math_flags_all_set(&values));
  EXPECT_EQ(values.flag_cx_limited_range, 1);
  // A front end's own choice is left alone.
  option_variables v{}, m{};
  init_options_struct(&v, &m);
  // With this mark set, -ffast-math may not clear flag_math_errno, so the group as a whole no
  // longer counts as set.
  v.frontend_set_math_errno = 1;
  common_handle_option(&v, &m, &d, CLASS_COMMON, 0, 0, &handlers, global_diagnostic_engine);
  EXPECT_EQ(v.flag_math_errno, 1);
  EXPECT_FALSE(fast_math_flags_all_set(&v));
  release_options_struct(&v);
  // release_options_struct took only v's arrays; the mirror has a parameter array of its own.
  free(m.param_values);
}

TEST_F(CommonOptionsTest, ProfileUseDefaults) {
  // The mirror marks loop unrolling as chosen explicitly, so the 0 in values has to survive the
  // profile defaults.
  mirror.flag_unroll_loops = 1;
  values.flag_unroll_loops = 0;
  enable_profile_feedback_defaults(&values, &mirror, 1);
  EXPECT_EQ(values.flag_unroll_loops, 0);
  EXPECT_EQ(values.flag_ipa_cp_clone, 1);
  EXPECT_EQ(values.flag_vect_cost_model, 2);
}

}  // namespace

namespace {

// The preprocessor's copies of its warnings: the truth-valued ones as 1 or
// 0, -Wnormalized= as its level, an option without a preprocessor setting
// leaves them alone, and the way back copies every one.
TEST_F(CommonOptionsTest, PreprocessorWarningCopies) {
  // These local records hide the fixture's values, so the test starts from zeros.
  option_variables values{};
  prepx_options prepx{};
  values.warn_cxx11_compat = 5;
  copy_option_to_prepx(&values, OPT_Wcxx11_compat, &prepx);
  EXPECT_EQ(prepx.warn_cxx11_compat, 1);
  values.warn_normalized = 2;
  copy_option_to_prepx(&values, OPT_Wnormalized_eq, &prepx);
  EXPECT_EQ(prepx.warn_normalize, 2);
  values.warn_comment = 1;
  copy_option_to_prepx(&values, OPT_Wcomment, &prepx);
  EXPECT_EQ(prepx.warn_comments, 1);
  // Here -1 must come through unchanged, unlike the 5 above, which is reduced to 1.
  values.warn_c90_c99_compat = -1;
  copy_option_to_prepx(&values, OPT_Wc90_c99_compat, &prepx);
  EXPECT_EQ(prepx.warn_c90_c99_compat, -1);
  const prepx_options before = prepx;
  copy_option_to_prepx(&values, OPT_Wmissing_include_dirs, &prepx);
  copy_option_to_prepx(&values, OPT_Wswitch_enum, &prepx);
  EXPECT_EQ(memcmp(&before, &prepx, sizeof prepx), 0);

  prepx.pedantic = 1;
  prepx.warn_trigraphs = 2;
  prepx.warn_undef = 1;
  option_variables back{};
  copy_prepx_to_options(&back, &prepx);
  EXPECT_EQ(back.warn_pedantic, 1);
  EXPECT_EQ(back.warn_trigraphs, 2);
  EXPECT_EQ(back.warn_undef, 1);
  EXPECT_EQ(back.warn_normalized, 2);
  EXPECT_EQ(back.warn_cxx11_compat, 1);
  EXPECT_EQ(back.warn_c90_c99_compat, -1);
}

}  // namespace
