// Stand-ins for the driver core's side of option handling: its two option
// records, the AArch64 option handler and the handler set with its
// callbacks. Kept apart from stand-in.cc so that a program that needs only
// the program name does not pull in the option code.
#include <cstdint>
#include <cstring>

#include "driver/common/hooks.h"
#include "driver/driver-core.h"
#include "driver/options/opts.h"

option_variables global_options;
option_variables global_options_set;

// The AArch64 option handler: the variables of -march=, -mcpu= and -mtune=
// take the argument, those of the erratum and frame-pointer options the
// value; -mgeneral-regs-only and -mstrict-align are target flag bits 2 and
// 4. Every other option is accepted as it is.
bool aarch64_handle_option(option_variables* values, option_variables*, const decoded_option* option, source_loc) {
  switch (option->option_index) {
    case OPT_march_eq:
      values->target_arch = option->argument;
      break;
    case OPT_mcpu_eq:
      values->target_cpu = option->argument;
      break;
    case OPT_mtune_eq:
      values->target_tune = option->argument;
      break;
    case OPT_mfix_cortex_a53_835769:
      values->target_fix_cortex_a53_835769 = option->value;
      break;
    case OPT_momit_leaf_frame_pointer:
      values->target_omit_leaf_frame_pointer = option->value;
      break;
    case OPT_mgeneral_regs_only:
      values->target_flags = option->value ? values->target_flags | 2 : values->target_flags & ~2;
      break;
    case OPT_mstrict_align:
      values->target_flags = option->value ? values->target_flags | 4 : values->target_flags & ~4;
      break;
    default:
      break;
  }
  return true;
}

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
