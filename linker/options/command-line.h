// The parsed command line of the linker: turns the words after the program
// name into the filled option set, the ordered input list and the script
// state, and prints the --help listing.
#ifndef LINKER_OPTIONS_COMMAND_LINE_H
#define LINKER_OPTIONS_COMMAND_LINE_H

#include <memory>

#include "linker/options/options.h"

namespace quarry {

class Script_state;
class Version_script_data;

// Opens option registration before the option set that follows it is built,
// so that exactly that set fills the registry.
struct Option_registration_gate {
  Option_registration_gate();
};

class Parsed_command_line : private Option_registration_gate {
 public:
  Parsed_command_line();
  ~Parsed_command_line();
  Parsed_command_line(const Parsed_command_line&) = delete;
  Parsed_command_line& operator=(const Parsed_command_line&) = delete;

  // Parses WORDS (the command line without the program name, @-files already
  // expanded) and finalises the options. Returns only when everything was
  // accepted: every failure ends the process.
  void process(int count, const char* const* words);

  // Applies the option at WORDS[INDEX] and returns the index of the next word
  // to read. Linker scripts call it for their OPTION command.
  int process_one_option(int count, const char* const* words, int index, bool* no_more_options);

  // Finds the long option that WORDS[*INDEX] names; with INLINE_ONLY the
  // argument may not come from the next word. Advances *INDEX past the
  // option and its argument when it matches.
  const options::Option_entry* match_long_option(int count, const char* const* words, bool inline_only,
                                                 const char** argument, int* index);

  // The version-script data of the dynamic list and of the command line,
  // both finalised; the command line's is returned.
  Version_script_data* finalized_version_script();

  General_options& options() { return options_; }
  const General_options& options() const { return options_; }
  const Position_options& position_options() const { return position_options_; }
  Script_state* script_state() const { return script_state_.get(); }
  Input_argument_list& inputs() { return inputs_; }
  const Input_argument_list& inputs() const { return inputs_; }
  // Files named by the command line, those inside groups and libraries
  // included.
  uint32_t number_of_input_files() const { return inputs_.number_of_files(); }

 private:
  void refresh_position_options();

  General_options options_;
  Position_options position_options_;
  std::unique_ptr<Script_state> script_state_;
  Input_argument_list inputs_;
};

// Command-line misuse: "PROGRAM: WORD: MESSAGE", the --help hint and status 1,
// outside the error reporter.
[[noreturn]] void report_usage_error(const char* message, const char* word);
[[noreturn]] void exit_with_usage_hint();

// The whole --help text, on standard output.
void print_usage();

}  // namespace quarry

#endif
