// Default hooks.
#include "driver/options/hooks.h"

#include "utility/check.h"

namespace driver_options {
// Gives hook slots bodies that do nothing, return 0 or 2, or stop with an internal error.
void hook_void_void() {}
void hook_void_option_variables(option_variables*) {}
int hook_int_void_zero() { return 0; }
int hook_int_void_two() { return 2; }
}  // namespace driver_options

int hook_int_rtx_insn_unreachable(const void*) { internal_unreachable(); }
