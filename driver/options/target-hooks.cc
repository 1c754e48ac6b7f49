// The AArch64 target's option hooks: its handler of the target options and
// the record the option code reads the target's defaults from. The
// optimisation-level rows are generated with the option table.
#include "driver/options/opts.h"

using namespace driver_options;

// The AArch64 option handler: the variables of -march=, -mcpu= and -mtune=
// take the argument, those of the erratum and frame-pointer options the
// value; -mgeneral-regs-only and -mstrict-align are target flag bits 2 and
// 4. Every other option is accepted as it is.
bool driver_options::aarch64_handle_option(option_variables* values, option_variables*, const decoded_option* option,
                                           source_loc) {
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

// AArch64: unwind information in the DWARF style (2); no split stacks; no
// unwind tables unless asked; ELF has named sections.
const target_option_hook_set target_option_hooks = {
    aarch64_handle_option,
    hook_void_option_variables,
    aarch64_option_defaults,
    hook_void_void,
    0,
    hook_int_void_two,
    hook_int_void_zero,
    false,
    true,
};
