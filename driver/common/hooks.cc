// Default hooks and the AArch64 option-hook record.
#include "driver/common/hooks.h"

void hook_void_void() {}
void hook_void_option_variables(option_variables*) {}
int hook_int_void_zero() { return 0; }
int hook_int_void_two() { return 2; }

int hook_int_rtx_insn_unreachable(const void*) {
  internal_check_failed(__FILE__, __LINE__, "hook_int_rtx_insn_unreachable");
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
