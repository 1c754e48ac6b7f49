// Helpers for the command-line tests: parse a list of words the way the
// entry does, and run a parse that must end the process.
#ifndef LINKER_OPTIONS_OPTIONS_TEST_SUPPORT_H
#define LINKER_OPTIONS_OPTIONS_TEST_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "linker/options/command-line.h"

namespace quarry::testing {

// Installs the error reporter once per process; every parse needs it.
void install_test_reporter();
int reported_errors();
int reported_warnings();

// Parses WORDS (without a program name) and finalises. The words stay alive
// as long as the result, since string options refer to them.
struct Parsed {
  std::vector<std::string> words;
  std::vector<const char*> argv;
  std::unique_ptr<Parsed_command_line> command_line;
  const General_options& options() const { return command_line->options(); }
  const Input_argument_list& inputs() const { return command_line->inputs(); }
};
std::unique_ptr<Parsed> parse(std::vector<std::string> words);

// Parses WORDS in this process and exits with status 0 when parsing returns,
// for death tests that check what a failing parse prints.
[[noreturn]] void parse_and_exit(std::vector<std::string> words);

// "a b c" for a failure message.
std::string join(const std::vector<std::string>& words);

}  // namespace quarry::testing

#endif
