// What the driver core's tests share: a command line taken through the
// driver's first steps (decoding, multilib strings, process_command) in
// this process, and every driver global reset after each test.
#ifndef DRIVER_CORE_TEST_RUN_H
#define DRIVER_CORE_TEST_RUN_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/core/compiler-driver.h"
#include "driver/core/multilib.h"
#include "driver/core/switches.h"
#include "utility/drivers/program-name.h"

struct DriverCoreTest : testing::Test {
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C", 1);
    driver_program_name = "orx";
  }
  void TearDown() override {
    if (started_) reset_driver_state();
    free(options_);
  }

  // Decodes "orx ARGS..." and runs process_command over it with HOOK.
  void process(const std::vector<std::string>& args, const language_hook* hook = nullptr) {
    free(options_);
    options_ = nullptr;
    argv_.clear();
    words_.assign(1, "orx");
    words_.insert(words_.end(), args.begin(), args.end());
    for (const std::string& w : words_) argv_.push_back(w.c_str());
    started_ = true;
    init_diagnostic_engine(global_diagnostic_engine, int(option_count));
    global_init_params();
    close_param_registration();
    init_option_obstack();
    init_options_struct(&driver_options::global_options, &driver_options::global_options_set);
    decode_command_line(unsigned(argv_.size()), argv_.data(), CLASS_DRIVER, &options_, &count_);
    build_multilib_tables();
    static const language_hook unchanged = {[](decoded_option**, unsigned*, int*) {}, [] { return 0; }};
    process_command(&options_, &count_, hook ? *hook : unchanged);
  }

  // The input table as "name:language" items.
  static std::vector<std::string> inputs() {
    std::vector<std::string> out;
    for (const input_entry& input : driver.inputs)
      out.push_back(std::string(input.name) + ":" + (input.language ? input.language : ""));
    return out;
  }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> argv_;
  decoded_option* options_ = nullptr;
  unsigned count_ = 0;
  bool started_ = false;
};

#endif
