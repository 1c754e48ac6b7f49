// The compiler driver's run: one object per run, built on the stack of a
// driver program's main, and the interface a driver program's language
// hook meets. orx, orx++, orxfortran and prepx are this driver with
// different hooks.
#ifndef DRIVER_CORE_COMPILER_DRIVER_H
#define DRIVER_CORE_COMPILER_DRIVER_H

#include <cstdio>

#include "driver/options/opts.h"
#include "utility/drivers-common/vec.h"

namespace driver_core {
struct compiler_entry;
}

// One per driver program. lang_specific_driver may replace the decoded
// array (the driver owns the new one) and must set the count; it adds one
// to *added_libraries for each library it appends as a pseudo-input.
// lang_hook_pre_link runs once after the last input and returns non-zero to
// count one error.
struct language_hook {
  void (*lang_specific_driver)(decoded_option** options, unsigned* count, int* added_libraries);
  int (*lang_hook_pre_link)();
};

class compiler_driver {
 public:
  explicit compiler_driver(const language_hook& hook);
  ~compiler_driver();
  compiler_driver(const compiler_driver&) = delete;
  compiler_driver& operator=(const compiler_driver&) = delete;

  int run(int argc, char** argv);
  int exit_status() const;

 private:
  void set_up_process();
  void prepare_specs();
  void export_driver_environment(const char* argv0);
  void report_unknown_switches();
  const char* suggest_option(const char* text);
  void build_option_suggestions();
  int handle_print_requests();
  bool refuse_missing_runtimes();
  bool prepare_inputs();
  void do_spec_on_infiles();
  bool compile_for_debug_comparison(const driver_core::compiler_entry* compiler);
  void run_link_step();
  void finish_run();

  const language_hook& hook_;
  decoded_option* options_ = nullptr;
  unsigned option_count_ = 0;
  unsigned char* explicit_link_files_ = nullptr;
  utility_drivers_common::vec_header* suggestion_candidates_ = nullptr;
  bool combine_mode_ = false;
  const char* driver_argv0_ = nullptr;
  // The argument vector that @-file expansion built, which the decoded
  // options point into until the driver goes.
  char** expanded_argv_ = nullptr;
};

namespace driver_core {

// Set when argv changed by @-file expansion.
extern bool response_files_used;
extern int pipe_signal_count;
extern int highest_tool_status;
extern int commands_run;

// "NAME: <system error>", the always-delete files removed, status 1.
[[noreturn]] void fatal_with_errno(const char* name);
// Every driver global back to its start, so that a process may run the
// driver twice (the driver programs never need it).
void reset_driver_state();
void report_build_configuration(FILE* stream);

}  // namespace driver_core

#endif
