// The variable setter, the dispatch, reclassification and the state
// queries.
#include <string>

#include "driver/options/test-fixture.h"

using namespace utility_drivers_common;

namespace {

using HandleTest = OptionsTest;

TEST_F(HandleTest, VariableKinds) {
  set_option_variable(&values, &mirror, OPT_fPIC, 1, nullptr, 0, 0, nullptr);
  EXPECT_EQ(values.flag_pic, 2);
  set_option_variable(&values, &mirror, OPT_fpic, 0, nullptr, 0, 0, nullptr);
  EXPECT_EQ(values.flag_pic, 0);  // the negation of 1
  EXPECT_EQ(mirror.flag_pic, 1);
  values.target_flags = 0;
  set_option_variable(&values, &mirror, OPT_mstrict_align, 1, nullptr, 0, 0, nullptr);
  set_option_variable(&values, &mirror, OPT_mgeneral_regs_only, 1, nullptr, 0, 0, nullptr);
  set_option_variable(&values, &mirror, OPT_mgeneral_regs_only, 0, nullptr, 0, 0, nullptr);
  EXPECT_EQ(values.target_flags, 4);
  EXPECT_EQ(mirror.target_flags, 6);  // marked in either form
  set_option_variable(&values, &mirror, OPT_march_eq, 1, "armv8-a", 0, 0, nullptr);
  EXPECT_STREQ(values.target_arch, "armv8-a");
  EXPECT_STREQ(mirror.target_arch, "");
  set_option_variable(&values, &mirror, OPT_fdiagnostics_color_eq, 2, "auto", 0, 0, nullptr);
  EXPECT_EQ(values.flag_diagnostics_color, 2);
  EXPECT_EQ(mirror.flag_diagnostics_color, 1);
  set_option_variable(&values, &mirror, OPT_fdump_, 1, "tree-all", 0, 0, nullptr);
  set_option_variable(&values, &mirror, OPT_ffixed_, 1, "x18", 0, 0, nullptr);
  ASSERT_EQ(vec_length<deferred_option>(values.deferred_options), 2u);
  EXPECT_EQ(mirror.deferred_options, values.deferred_options);
  EXPECT_EQ(vec_elements<deferred_option>(values.deferred_options)[1].option_index, OPT_ffixed_);
  vec_release(values.deferred_options);
}

TEST_F(HandleTest, StateQueries) {
  EXPECT_EQ(option_enabled_state(OPT_Wall, &values), -1);
  EXPECT_EQ(option_enabled_state(OPT_fdce, &values), 1);
  values.flag_pic = 1;
  EXPECT_EQ(option_enabled_state(OPT_fpic, &values), 1);
  EXPECT_EQ(option_enabled_state(OPT_fPIC, &values), 0);
  option_state state;
  EXPECT_TRUE(read_option_state(&values, OPT_march_eq, &state));
  EXPECT_EQ(state.size, 1u);  // an unset string reads as ""
  EXPECT_TRUE(read_option_state(&values, OPT_mstrict_align, &state));
  EXPECT_EQ(state.size, 1u);
  EXPECT_FALSE(read_option_state(&values, OPT_fdump_, &state));
  EXPECT_EQ(option_variable_address(OPT_Wall, &values), nullptr);
  EXPECT_EQ(option_variable_address(OPT_fdce, &values), &values.flag_dce);
}

TEST_F(HandleTest, DiagnosticLabels) {
  diagnostic_engine* e = global_diagnostic_engine;
  char* label = option_diagnostic_label(e, int(OPT_Wshadow), DK_WARNING, DK_ERROR);
  EXPECT_STREQ(label, "-Werror=shadow");
  free(label);
  label = option_diagnostic_label(e, int(OPT_Wshadow), DK_WARNING, DK_WARNING);
  EXPECT_STREQ(label, "-Wshadow");
  free(label);
  EXPECT_EQ(option_diagnostic_label(e, 0, DK_WARNING, DK_ERROR), nullptr);
  e->warnings_are_errors = true;
  label = option_diagnostic_label(e, 0, DK_WARNING, DK_ERROR);
  EXPECT_STREQ(label, "-Werror");
  free(label);
  e->warnings_are_errors = false;
}

TEST_F(HandleTest, WrongLanguageBeforeMissingArgument) {
  // -MD misses its file and belongs to other languages: the missing
  // argument is what is reported.
  const char* argv[] = {"t", "-MF", nullptr};
  decoded_option* d;
  unsigned n;
  decode_command_line(2, argv, CLASS_DRIVER, &d, &n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(d[1].errors, ERR_MISSING_ARG | ERR_WRONG_LANGUAGE);
  read_cmdline_option(&values, &mirror, &d[1], 0, CLASS_DRIVER, &handlers, global_diagnostic_engine);
  EXPECT_EQ(stderr_text(), "t: error: missing filename after '-MF'\n");
  free(d);
}

TEST_F(HandleTest, ControlWarningOption) {
  // -Werror=format=2: the alias target takes the rest as its argument.
  decoded_option d;
  generate_option(OPT_Werror_eq, "format=2", 1, CLASS_COMMON | (1u << 4), &d);
  common_handle_option(&values, &mirror, &d, CLASS_COMMON | (1u << 4), 0, 0, &handlers, global_diagnostic_engine);
  EXPECT_EQ(values.warn_format, 2);
  EXPECT_EQ(mirror.warn_format, 0);
  generate_option(OPT_Werror_eq, "format=x", 1, CLASS_COMMON | (1u << 4), &d);
  common_handle_option(&values, &mirror, &d, CLASS_COMMON | (1u << 4), 0, 0, &handlers, global_diagnostic_engine);
  EXPECT_NE(stderr_text().find("argument to '-Wformat=' should be a non-negative integer"), std::string::npos);
}

}  // namespace
