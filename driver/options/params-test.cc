// The --param registry's life cycle and its checks.
#include "driver/options/test-fixture.h"

namespace {

using ParamsTest = OptionsTest;

// Exercises the parameter registry through its public functions: exact name lookup, spelling
// hints, named values, range checks and the open, closed, released cycle. The value tests share
// two arrays from the fixture, the values themselves and a mirror that marks explicit choices.
// Registry indexes tie a row to its slot in both.
TEST_F(ParamsTest, RegistryRows) {
  EXPECT_EQ(param_count(), 197u);
  size_t i;
  ASSERT_TRUE(lookup_param("predictable-branch-outcome", &i));
  EXPECT_EQ(i, 0u);
  EXPECT_EQ(values.param_values[i], 2);
  ASSERT_TRUE(lookup_param("parloops-schedule", &i));
  int v;
  EXPECT_TRUE(param_value_by_name(i, "runtime", &v));
  EXPECT_EQ(v, 4);
  // This row takes names, so the result is true even for an unknown word, and -1 reports that "3"
  // is none of them.
  EXPECT_TRUE(param_value_by_name(i, "3", &v));
  EXPECT_EQ(v, -1);
  ASSERT_TRUE(lookup_param("max-unroll-times", &i));
  EXPECT_FALSE(param_value_by_name(i, "x", &v));
  EXPECT_FALSE(lookup_param("Max-unroll-times", &i));
  EXPECT_STREQ(suggest_param_name("max-unrol-times"), "max-unroll-times");
  EXPECT_EQ(suggest_param_name("qqqqqqqqqqqqqqqqqq"), nullptr);
}

TEST_F(ParamsTest, CheckedSetting) {
  set_param_value("vect-max-peeling-for-alignment", 65, values.param_values, mirror.param_values);
  EXPECT_NE(stderr_text().find("maximum value of parameter 'vect-max-peeling-for-alignment' is 64"), std::string::npos);
  testing::internal::CaptureStderr();
  set_param_value("nosuch", 1, values.param_values, mirror.param_values);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid parameter 'nosuch'"), std::string::npos);
  size_t i;
  ASSERT_TRUE(lookup_param("max-unroll-times", &i));
  // Storing 3 leaves the mirror unmarked, so the explicit 5 still goes in; that marks the slot,
  // and the later 7 is ignored.
  set_param_value_unless_set(i, 3, values.param_values, mirror.param_values);
  EXPECT_EQ(values.param_values[i], 3);
  set_param_value("max-unroll-times", 5, values.param_values, mirror.param_values);
  set_param_value_unless_set(i, 7, values.param_values, mirror.param_values);
  EXPECT_EQ(values.param_values[i], 5);
  EXPECT_EQ(mirror.param_values[i], 1);
}

TEST_F(ParamsTest, ReleaseReopens) {
  release_param_table();
  EXPECT_EQ(param_count(), 0u);
  global_init_params();
  // Defaults can only change while registration is open, hence before the close.
  set_default_param_value(0, 7);
  close_param_registration();
  EXPECT_EQ(param_default_value(0), 7);
  release_param_table();
  global_init_params();
  close_param_registration();
  EXPECT_EQ(param_default_value(0), 2);
}

}  // namespace
