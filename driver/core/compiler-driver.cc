// The driver's run, in the order its steps must come: the program name
// before any message, the decoding before anything acts on an option, the
// process set-up before the first temporary file can exist, the specs
// before the unknown options are judged (a spec may claim one), and the
// print requests before the inputs are looked at.
#include "driver/core/compiler-driver.h"

#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/core/build-settings.h"
#include "driver/core/multilib.h"
#include "driver/core/prefixes.h"
#include "driver/core/switches.h"
#include "driver/core/temp-env.h"
#include "utility/argv.h"
#include "utility/drivers/program-name.h"
#include "utility/drivers/string-utils.h"
#include "utility/filenames.h"
#include "utility/xmalloc.h"

bool response_files_used = false;
int pipe_signal_count = 0;
int highest_tool_status = 1;
int commands_run = 0;

namespace {

constexpr size_t driver_stack_limit = 64 * 1024 * 1024;
const int cleanup_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};

// The lto_relay spec's value: the relay's path with blanks escaped.
std::string lto_relay_spec;

std::string escape_blanks(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t') out += '\\';
    out += *p;
  }
  return out;
}

}  // namespace

compiler_driver::compiler_driver(const language_hook& hook) : hook_(hook) {}

compiler_driver::~compiler_driver() {
  free(options_);
  free(explicit_link_files_);
  if (suggestion_candidates_) {
    for (uint32_t i = 0; i < vec_length<char*>(suggestion_candidates_); ++i)
      free(vec_elements<char*>(suggestion_candidates_)[i]);
    vec_release(suggestion_candidates_);
  }
}

int compiler_driver::run(int argc, char** argv) {
  // 1. The name every message carries, before the first one.
  driver_program_name = lbasename(argv[0]);
  xmalloc_set_program_name(driver_program_name);

  // 2. @-files; %i and %o need to know whether argv changed.
  char** original = argv;
  expand_at_file_arguments(&argc, &argv);
  response_files_used = argv != original;

  // 3. Decoding only: nothing is acted on yet.
  global_init_params();
  close_param_registration();
  init_option_obstack();
  init_options_struct(&global_options, &global_options_set);
  decode_command_line(unsigned(argc), argv, CLASS_DRIVER, &options_, &option_count_);

  // 4-5. The process, then the multilib strings the specs refer to.
  set_up_process();
  build_multilib_tables();

  // 6. Switches, inputs and the specs; -dump* requests end the run here.
  prepare_specs();

  // 7. What the programs the driver starts learn from the environment.
  export_driver_environment(argv[0]);

  // 8. Switches no spec and no handler claimed.
  report_unknown_switches();

  // 9. Requests about the driver itself end the run with status 0.
  if (handle_print_requests() == 0) return 0;

  // 10-12. From here on the inputs are known good or the run has failed.
  if (prepare_inputs()) {
    do_spec_on_infiles();
    run_link_step();
    // 13. Temporary files go, whatever happened.
    finish_run();
  }

  // 14.
  return exit_status();
}

void compiler_driver::set_up_process() {
  unlock_standard_streams();
  init_message_locale();
  init_diagnostic_engine(global_diagnostic_engine, int(option_count));
  init_diagnostic_colors(global_diagnostic_engine, -1);
  if (atexit(remove_temp_files) != 0) fatal_error(0, "atexit failed");
  // A signal ignored by whoever started the driver stays ignored: the user
  // asked for that (nohup, a shell's background job).
  for (int signal_number : cleanup_signals)
    if (signal(signal_number, SIG_IGN) != SIG_IGN) signal(signal_number, cleanup_on_signal);
  signal(SIGCHLD, SIG_DFL);
  raise_stack_limit(driver_stack_limit);
}

void compiler_driver::prepare_specs() {
  process_command(&options_, &option_count_, hook_);
  // Until the built-in specs are read, a switch the option table knows is
  // one some spec passes on; only unknown ones wait for a user specs file.
  for (switch_record& s : driver.switches)
    if (s.in_option_table) s.accepted = true;
  choose_multilib();
}

void compiler_driver::export_driver_environment(const char* argv0) {
  driver_environment.xput((std::string("GATHERER_ORX=") + argv0).c_str());
  if (!driver.stops_before_link) {
    if (char* relay = locate_file(exec_prefixes, "lto-relay", X_OK, false)) {
      lto_relay_spec = escape_blanks(relay);
      driver_environment.xput((std::string("GATHERER_LTO_RELAY=") + relay).c_str());
      free(relay);
    }
  }
  if (!driver.offload_targets.empty()) {
    std::string names;
    for (const std::string& name : driver.offload_targets) names += (names.empty() ? "" : ":") + name;
    driver_environment.xput(("OFFLOAD_TARGET_NAMES=" + names).c_str());
  }
  driver.offload_targets.clear();
}

void compiler_driver::build_option_suggestions() {
  for (uint32_t i = 0; i < option_count; ++i) {
    const option_descriptor* row = &option_table[i];
    add_misspelling_candidates(&suggestion_candidates_, row, row->text);
    if (row->variable_kind == VAR_ENUM)
      for (const option_enum_value* v = option_enums[row->enum_index].values; v->text; ++v) {
        std::string text = std::string(row->text) + v->text;
        add_misspelling_candidates(&suggestion_candidates_, row, text.c_str());
      }
    if (i != OPT_fsanitize_eq && i != OPT_fsanitize_recover_eq) continue;
    bool negated_from_here = false;
    for (const sanitizer_row& sanitizer : sanitizer_table) {
      // The entry for every sanitizer is only ever switched off as a whole.
      if (i == OPT_fsanitize_eq && strcmp(sanitizer.name, "all") == 0) negated_from_here = true;
      if (negated_from_here) {
        option_descriptor copy = *row;
        copy.no_negative = 1;
        std::string text = std::string("-fno-sanitize=") + sanitizer.name;
        add_misspelling_candidates(&suggestion_candidates_, &copy, text.c_str());
      } else {
        std::string text = std::string(row->text) + sanitizer.name;
        add_misspelling_candidates(&suggestion_candidates_, row, text.c_str());
      }
    }
  }
}

const char* compiler_driver::suggest_option(const char* text) {
  if (!suggestion_candidates_) build_option_suggestions();
  return find_closest_string(text, suggestion_candidates_);
}

void compiler_driver::report_unknown_switches() {
  for (const switch_record& s : driver.switches) {
    if (s.accepted) continue;
    if (const char* hint = suggest_option(s.text))
      diag_error("unrecognized command line option %<-%s%>; did you mean %<-%s%>?", s.text, hint);
    else
      diag_error("unrecognized command line option %<-%s%>", s.text);
  }
}

bool compiler_driver::prepare_inputs() {
  if (int(driver.inputs.size()) == driver.added_libraries) fatal_error(0, "no input files");
  if (any_error_reported()) return false;
  explicit_link_files_ = static_cast<unsigned char*>(xcalloc(driver.inputs.size(), 1));
  bool combine_mode = driver.output_given || driver.whole_program_mode;
  // Without the compiler table every file is a language input by its name
  // alone, for a compiler that does not combine inputs; linker items go to
  // the link.
  int language_inputs = 0;
  for (size_t i = 0; i < driver.inputs.size(); ++i) {
    input_entry& input = driver.inputs[i];
    input.compiled = input.preprocessed = false;
    if (input.language && input.language[0] == '*') {
      explicit_link_files_[i] = 1;
    } else {
      ++language_inputs;
      combine_mode = false;
    }
  }
  if (!combine_mode && driver.stops_before_link && driver.output_given && language_inputs > 1)
    fatal_error(0, "cannot specify -o with -c, -S or -E with multiple files");
  return true;
}

void compiler_driver::do_spec_on_infiles() {
  // Running the compilers proper is not built yet: say so once per input,
  // plainly, rather than pretend the input was compiled.
  for (size_t i = 0; i < driver.inputs.size(); ++i)
    if (!explicit_link_files_[i])
      diag_sorry("%s: running the compilers and the linker is not supported yet", driver.inputs[i].name);
  if (!any_error_reported() && hook_.lang_hook_pre_link() != 0) ++global_diagnostic_engine->kind_counts[DK_ERROR];
}

void compiler_driver::run_link_step() {
  if (any_error_reported() || driver.tool_help_level == 2 || driver.stops_before_link) return;
  if (driver.inputs.empty()) return;
  diag_sorry("running the linker is not supported yet");
}

void compiler_driver::finish_run() {
  if (any_error_reported()) delete_failure_queue();
  remove_temp_files();
  if (driver.help_requested) {
    print_notice(stdout, "\nFor bug reporting instructions, please see:\n");
    print_notice(stdout, "%s\n", bug_report_address);
  }
}

int compiler_driver::exit_status() const {
  if (pipe_signal_count) return 2;
  if (!any_error_reported()) return 0;
  return driver.pass_exit_codes ? highest_tool_status : 1;
}

void fatal_with_errno(const char* name) {
  diag_error("%s: %m", name);
  remove_temp_files();
  exit(1);
}

void reset_driver_state() {
  if (driver_environment.saving_on) driver_environment.restore();
  finish_diagnostic_engine(global_diagnostic_engine);
  release_options_struct(&global_options);
  free(global_options_set.param_values);
  global_options_set.param_values = nullptr;
  release_param_table();
  _obstack_free(&option_obstack, nullptr);
  remove_temp_files();
  clear_failure_queue();
  reset_prefixes();
  reset_switches();
  reset_multilib();
  lto_relay_spec.clear();
  response_files_used = false;
  pipe_signal_count = 0;
  highest_tool_status = 1;
  commands_run = 0;
}
