// The two tables the spec interpreter works on, built by process_command
// from the decoded command line: the switches (every option that may be
// passed on to a tool) and the inputs (sources, objects and linker items in
// command-line order), with the driver's own settings decided on the way.
#ifndef DRIVER_CORE_SWITCHES_H
#define DRIVER_CORE_SWITCHES_H

#include <cstdio>
#include <string>
#include <vector>

#include "driver/options/opts.h"

struct language_hook;

namespace driver_core {

struct compiler_entry;

enum switch_flag : int {
  SWITCH_ACTIVE = 1,
  SWITCH_CANCELLED = 2,
  SWITCH_DROPPED = 4,
  SWITCH_DROPPED_FOR_GOOD = 8,
  SWITCH_EXPORT_ANYWAY = 16,
};

struct switch_record {
  const char* text;        // the canonical option without its leading '-'
  const char** arguments;  // null-terminated, or null
  int flags;
  bool in_option_table;
  bool accepted;
  bool selected;
};

struct input_entry {
  const char* name;
  const char* language;  // the -x language, "*" for linker items, or null
  compiler_entry* compiler;
  bool compiled;
  bool preprocessed;
};

// The run's switches and inputs, and what the driver's own options decided.
struct driver_settings {
  std::vector<switch_record> switches;
  // Under -fcompare-debug, the switches of the second compilation.
  std::vector<switch_record> second_run_switches;
  std::vector<input_entry> inputs;
  std::vector<std::string> assembler_options;
  std::vector<std::string> preprocessor_options;
  std::vector<std::string> linker_options;

  bool stops_before_link = false;
  bool output_given = false;
  bool preprocess_only = false;
  const char* output_file = nullptr;
  int keep_temps_mode = 0;  // 1 in the working directory, 2 beside the output
  std::string kept_output_stem;
  bool have_kept_output_stem = false;
  bool pipe_mode = false;
  bool verbose_mode = false;
  bool echo_only = false;
  bool help_requested = false;
  bool version_requested = false;
  int tool_help_level = 0;
  const char* forced_language = nullptr;
  bool inputs_before_last_language = false;
  const char* target_system_root = nullptr;
  bool sysroot_given = false;
  const char* sysroot_suffix = nullptr;
  const char* sysroot_headers_suffix = nullptr;
  int compare_debug_state = 0;
  const char* compare_debug_option = nullptr;
  bool second_run_child = false;
  const char* linker_name_suffix = nullptr;
  bool whole_program_mode = false;
  std::vector<std::string> offload_targets;
  std::vector<std::string> user_specs_files;
  FILE* time_report = nullptr;
  bool undefined_variables_allowed = false;
  // prepx: --help, --target-help and --version also reach the preprocessor.
  bool preprocessor_driver = false;

  // The settings of the print requests and the other options the driver
  // only notes.
  bool no_sysroot_suffix = false;
  bool no_canonical_prefixes = false;
  bool pass_exit_codes = false;
  const char* print_file_name = nullptr;
  const char* print_prog_name = nullptr;
  bool print_multi_directory = false;
  bool print_multi_lib = false;
  bool print_multi_os_directory = false;
  bool print_multiarch = false;
  bool print_search_dirs = false;
  bool print_sysroot = false;
  bool print_sysroot_headers_suffix = false;
  bool report_times = false;
  bool dump_specs_requested = false;
  const char* wrapper = nullptr;

  // Prefixes decided from the environment and argv[0].
  char* exec_prefix = nullptr;
  char* libexec_prefix = nullptr;
  int added_libraries = 0;
};

extern driver_settings driver;

void process_command(decoded_option** options, unsigned* count, const language_hook& hook);
bool driver_handle_option(option_variables* values, option_variables* mirror, const decoded_option* option,
                          unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                          diagnostic_engine* engine);
bool accept_unknown_option(const decoded_option* option);
void handle_wrong_language_option(const decoded_option* option, unsigned mask);
// The common and target handlers alone, as a compiler proper handles its line.
void init_compiler_option_handlers(option_handler_set* handlers);
void init_driver_option_handlers(option_handler_set* handlers);
extern option_handler_set driver_option_handlers;

void record_switch(const char* text, int argument_count, const char* const* arguments, bool accepted,
                   bool in_option_table);
void add_input(const char* name, const char* language);
void push_assembler_option(const char* text, size_t length);
void push_preprocessor_option(const char* text, size_t length);
void push_linker_option(const char* text, size_t length);

std::string gatherer_options_text();
void export_gatherer_options();
void mark_spec_switches_valid(const char* spec, bool user_spec);

void reset_switches();

}  // namespace driver_core

#endif
