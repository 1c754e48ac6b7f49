// The set-up the option tests share: the engine, the obstack, the --param
// registry and fresh option records; standard error captured per test.
#ifndef DRIVER_OPTIONS_TEST_FIXTURE_H
#define DRIVER_OPTIONS_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/core/switches.h"
#include "utility/drivers/program-name.h"
#include <cstring>

#include "driver/options/opts.h"

struct OptionsTest : testing::Test {
  option_variables values{};
  option_variables mirror{};
  option_handler_set handlers{};

  static void SetUpTestSuite() {
    setenv("LC_ALL", "C", 1);
    driver_program_name = "t";
    init_message_locale();
    init_diagnostic_engine(global_diagnostic_engine, int(option_count));
    init_diagnostic_colors(global_diagnostic_engine, 0);
    init_option_obstack();
    release_param_table();
    global_init_params();
    close_param_registration();
  }
  void SetUp() override {
    init_options_struct(&values, &mirror);
    driver_core::init_compiler_option_handlers(&handlers);
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    stderr_text();
    release_options_struct(&values);
    free(mirror.param_values);
  }
  // What was written on standard error since the last call.
  std::string stderr_text() {
    if (!capturing_) return "";
    std::string s = testing::internal::GetCapturedStderr();
    capturing_ = false;
    return s;
  }

 private:
  bool capturing_ = true;
};

#endif
