// Sanitizer lists and the final consistency pass.
#include <string>

#include "driver/options/test-fixture.h"

namespace {

using SanitizersTest = OptionsTest;

// Checks the two halves of sanitizer handling: turning comma-separated lists into bit masks, and
// settling option values afterwards. List tests compare whole masks and look for hints that must
// not appear. The finishing tests set up conflicting options, run the pass once and check either
// the message or the settled fields. Mirror entries matter throughout, since several conflicts are
// reported only for explicitly given options.
TEST_F(SanitizersTest, ListsAndHints) {
  EXPECT_EQ(parse_sanitizer_list("address,undefined", 0, OPT_fsanitize_eq, 0, 1, true), 0x7e7fe3u);
  EXPECT_EQ(parse_sanitizer_list("all", 0, OPT_fsanitize_eq, 0x7e7fe3, 0, true), 0u);
  // The group 0x7e7fe0 loses 0x100 and 0x800, which cannot recover, leaving 0x7e76e0.
  EXPECT_EQ(parse_sanitizer_list("undefined", 0, OPT_fsanitize_recover_eq, 0, 1, true), 0x7e76e0u);
  // Empty items are skipped, including the one after the trailing comma.
  EXPECT_EQ(parse_sanitizer_list(",,leak,", 0, OPT_fsanitize_eq, 0, 1, true), 0x10u);
  EXPECT_EQ(stderr_text(), "");
  // Positive recover lists never propose what cannot recover.
  testing::internal::CaptureStderr();
  // Each word is one letter short of a name that cannot recover, so a hint would come easily if
  // those names were still candidates.
  for (const char* word : {"threa", "lea", "unreachabl", "retur"})
    parse_sanitizer_list(word, 0, OPT_fsanitize_recover_eq, 0, 1, true);
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* name : {"'thread'", "'leak'", "'unreachable'", "'return'"})
    EXPECT_EQ(err.find(name), std::string::npos) << err;
  // The newline straight after the quoted word shows that no hint was appended.
  EXPECT_NE(err.find("unrecognized argument to -fsanitize-recover= option: 'threa'\n"), std::string::npos) << err;
  // An unknown word leaves the others parsed; quiet without complaining.
  EXPECT_EQ(parse_sanitizer_list("bogus,null", 0, OPT_fsanitize_eq, 0, 1, false), 0x400u);
  testing::internal::CaptureStderr();
  // The nearest name would be "all", which a positive -fsanitize= list rejects, so it must not be
  // proposed either.
  EXPECT_EQ(parse_sanitizer_list("al", 0, OPT_fsanitize_eq, 0, 1, true), 0u);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("'all'"), std::string::npos) << err;
}

// One conflict: setup changes freshly initialised values and mirror, and message is a substring
// expected in the output. Other diagnostics in the same run do not fail the case.
struct FinishCase {
  void (*setup)(option_variables* v, option_variables* m);
  const char* message;
};

TEST_F(SanitizersTest, FinishMessages) {
  const FinishCase cases[] = {
      {[](option_variables* v, option_variables* m) {
         v->flag_unit_at_a_time = 0;
         // Without the mirror mark the anchors would be switched off silently.
         v->flag_section_anchors = m->flag_section_anchors = 1;
       },
       "error: section anchors must be disabled when unit-at-a-time is disabled"},
      {[](option_variables* v, option_variables*) {
         v->flag_unit_at_a_time = 0;
         // Only the value 1 draws the error; 2 would be lowered to 0 without a word.
         v->flag_toplevel_reorder = 1;
       },
       "error: toplevel reorder must be disabled when unit-at-a-time is disabled"},
      {[](option_variables* v, option_variables*) { v->flag_corvid_tm = v->flag_non_call_exceptions = 1; },
       "transactional memory is not supported with non-call exceptions"},
      {[](option_variables* v, option_variables* m) {
         v->flag_toplevel_reorder = 0;
         // At level 0 this conflict is not reported, so the case needs optimisation on.
         v->optimize = 1;
         v->flag_section_anchors = m->flag_section_anchors = 1;
       },
       "error: section anchors must be disabled when toplevel reorder is disabled"},
      {[](option_variables* v, option_variables* m) {
         v->flag_lto_value = "";
         v->flag_fat_lto_objects = 0;
         m->flag_fat_lto_objects = 1;
       },
       "error: -fno-fat-lto-objects are supported only with linker plugin"},
      {[](option_variables* v, option_variables*) { v->flag_split_stack = 1; },
       "error: '-fsplit-stack' is not supported by this compiler configuration"},
      {[](option_variables* v, option_variables*) { v->sanitize_flags = 0x3 | 0x5; },
       "error: -fsanitize=address is incompatible with -fsanitize=kernel-address"},
      {[](option_variables* v, option_variables*) { v->sanitize_flags = 0x3 | 0x8; },
       "error: -fsanitize=address and -fsanitize=kernel-address are incompatible with -fsanitize=thread"},
      {[](option_variables* v, option_variables*) { v->sanitize_flags = 0x10 | 0x8; },
       "error: -fsanitize=leak is incompatible with -fsanitize=thread"},
      {[](option_variables* v, option_variables*) { v->sanitize_recover_flags |= 0x800; },
       "error: -fsanitize-recover=return is not supported"},
      {[](option_variables* v, option_variables* m) {
         v->sanitize_flags = 0x3;
         v->flag_stack_reuse = 2;
         // The mark makes the reuse setting an explicit one; otherwise it would just be reset to
         // 0.
         m->flag_stack_reuse = 1;
       },
       "error: -fsanitize-address-use-after-scope requires -fstack-reuse=none option"},
      {[](option_variables* v, option_variables*) {
         v->sanitize_flags = 0x3;
         v->flag_corvid_tm = 1;
       },
       "transactional memory is not supported with '-fsanitize=address'"},
      {[](option_variables* v, option_variables*) {
         v->sanitize_flags = 0x5;
         v->flag_corvid_tm = 1;
       },
       "transactional memory is not supported with '-fsanitize=kernel-address'"},
  };
  // Reading the text ends the fixture's capture; googletest allows one stderr capture at a time,
  // and each case starts its own.
  stderr_text();
  for (const FinishCase& c : cases) {
    // Fresh structures per case, because the pass rewrites options and sets once-only marks such
    // as pic_resolved that would carry over.
    option_variables v{}, m{};
    init_options_struct(&v, &m);
    c.setup(&v, &m);
    testing::internal::CaptureStderr();
    finish_option_values(&v, &m, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.message << "\n" << err;
    release_options_struct(&v);
    free(m.param_values);
  }
}

TEST_F(SanitizersTest, FinishSettles) {
  // The 0x3 part turns on use-after-scope checking and so stack reuse 0; the 0x400 part keeps null
  // pointer checks from being deleted.
  values.sanitize_flags = 0x3 | 0x400;
  values.optimize = 0;
  finish_option_values(&values, &mirror, 0);
  EXPECT_EQ(values.flag_pic, 0);
  EXPECT_EQ(values.flag_pie, 0);
  EXPECT_EQ(values.flag_stack_protect, 0);
  EXPECT_EQ(values.flag_inline, 1);
  EXPECT_EQ(values.flag_delete_null_pointer_checks, 0);
  EXPECT_EQ(values.flag_aggressive_loop_optimizations, 0);
  EXPECT_EQ(values.flag_sanitize_address_use_after_scope, 1);
  EXPECT_EQ(values.flag_stack_reuse, 0);
  option_variables v{}, m{};
  init_options_struct(&v, &m);
  // A position-independent executable passes its level on to flag_pic, yet does not count as a
  // shared library.
  v.flag_pie = 2;
  v.flag_pic = 0;
  finish_option_values(&v, &m, 0);
  EXPECT_EQ(v.flag_pic, 2);
  EXPECT_EQ(v.shared_library, 0);
  release_options_struct(&v);
  free(m.param_values);
}

}  // namespace
