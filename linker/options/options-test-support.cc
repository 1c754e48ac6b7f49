// Helpers for the command-line tests.
#include "linker/options/options-test-support.h"

#include <cstdlib>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"

namespace quarry::testing {

void install_test_reporter() {
  // The static's initialiser runs the lambda on the first call and on no later one, so a test may
  // parse many times in one process without installing a second reporter.
  static bool installed = [] {
    linker_program_name = "quarry";
    install_error_reporter(new Error_reporter("quarry"));
    return true;
  }();
  (void)installed;
}

int reported_errors() { return link_params->errors()->error_count(); }
int reported_warnings() { return link_params->errors()->warning_count(); }

std::unique_ptr<Parsed> parse(std::vector<std::string> words) {
  install_test_reporter();
  auto parsed = std::make_unique<Parsed>();
  parsed->words = std::move(words);
  // These pointers refer into parsed->words, so that vector must not change once argv is filled.
  for (const std::string& word : parsed->words) parsed->argv.push_back(word.c_str());
  parsed->command_line = std::make_unique<Parsed_command_line>();
  parsed->command_line->process(static_cast<int>(parsed->argv.size()), parsed->argv.data());
  return parsed;
}

void parse_and_exit(std::vector<std::string> words) {
  std::unique_ptr<Parsed> parsed = parse(std::move(words));
  std::exit(0);
}

// A space is added only once the text is non-empty, so {"a", "", "b"} gives "a  b" with two
// spaces, while {"", "a"} gives just "a".
std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace quarry::testing
