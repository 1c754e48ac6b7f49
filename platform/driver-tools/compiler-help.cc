/*
 * Answers help requests on the compiler's command line before any compile is set up. The help
 * words alone are picked out, the global diagnostic and option state is initialised, and the
 * decoded words then run through the option handlers. A result of -1 tells the caller to go on
 * with the compile; 0 or 1 is an exit status.
 */
#include "platform/driver-tools/compiler-help.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/text-printer.h"
#include "driver/core/switches.h"
#include "driver/options/hooks.h"
#include "driver/options/opts.h"
#include "utility/drivers/program-name.h"

namespace driver_tools {

namespace {

bool is_help_request(const char* a) {
  return strcmp(a, "--help") == 0 || strncmp(a, "--help=", 7) == 0 || strcmp(a, "--target-help") == 0;
}

}  // namespace

int print_requested_option_help(int argc, char** argv, const char* program, const char* language) {
  // The program name fills slot 0, so a size of 1 means no request was found.
  std::vector<const char*> words{argv[0]};
  for (int i = 1; i < argc; ++i)
    if (is_help_request(argv[i])) words.push_back(argv[i]);
  if (words.size() == 1) return -1;

  using namespace driver_options;
  int index = -1;
  for (uint32_t l = 0; l < option_language_count; ++l)
    if (strcmp(option_language_names[l], language) == 0) index = static_cast<int>(l);
  if (index < 0) return -1;
  // A language at index 2 gives bit 4, joined with the common and target classes.
  const unsigned mask = (1u << index) | CLASS_COMMON | CLASS_TARGET;

  driver_program_name = program;
  init_message_locale();
  diagnostic_engine* engine = global_diagnostic_engine;
  init_diagnostic_engine(engine, static_cast<int>(option_count));
  init_diagnostic_colors(engine, 0);
  engine->option_text = option_diagnostic_label;
  init_option_obstack();
  global_init_params();
  close_param_registration();
  init_options_struct(&global_options, &global_options_set);

  // Only the requests are decoded: the rest of the line is the driver's
  // spelling of a compile that does not happen.
  decoded_option* options;
  unsigned count;
  decode_command_line(static_cast<unsigned>(words.size()), words.data(), mask, &options, &count);
  option_handler_set handlers;
  driver_core::init_compiler_option_handlers(&handlers);
  // Appended to the set just filled, and limited to this language's bit.
  handlers.handlers[handlers.handler_count++] = {language_option_auto_handlers[index], 1u << index};
  for (unsigned k = 1; k < count; ++k)
    read_cmdline_option(&global_options, &global_options_set, &options[k], 0, mask, &handlers, engine);
  free(options);
  fflush(stdout);
  // Warnings leave the status at 0.
  const int* seen = engine->kind_counts;
  return seen[DK_ERROR] || seen[DK_SORRY] || seen[DK_FATAL] ? 1 : 0;
}

}  // namespace driver_tools
