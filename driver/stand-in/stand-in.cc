// The driver core's side of option handling, until the core exists (see
// stand-in.h for what each name stands in for).
#include "driver/stand-in/stand-in.h"

#include <cstring>

// The driver reports an unknown option at once, except a "-Wno-" one, which
// it passes on to the compilers.
bool accept_unknown_option(const decoded_option* option) {
  return strncmp(option->argument, "-Wno-", 5) != 0;
}

void handle_wrong_language_option(const decoded_option* option, unsigned) {
  if (option_table[option->option_index].driver_rejects)
    diag_error_at(0, "unrecognized command line option %qs", option->command_text);
}

bool driver_handle_option(option_variables*, option_variables*, const decoded_option*, unsigned, int, source_loc,
                          const option_handler_set*, diagnostic_engine*) {
  return true;
}

void init_driver_option_handlers(option_handler_set* handlers) {
  handlers->unknown_option = accept_unknown_option;
  handlers->wrong_language = handle_wrong_language_option;
  handlers->target_override = hook_void_void;
  handlers->handler_count = 3;
  handlers->handlers[0] = {driver_handle_option, CLASS_DRIVER};
  handlers->handlers[1] = {common_handle_option, CLASS_COMMON};
  handlers->handlers[2] = {target_handle_option, CLASS_TARGET};
}
