// Default hooks, the one-line bodies that fill the slots of hook records,
// and the shape of a target's record of option hooks (the AArch64 record
// itself is filled in with the option table, in target-hooks.cc).
#ifndef DRIVER_OPTIONS_HOOKS_H
#define DRIVER_OPTIONS_HOOKS_H

#include <cstdint>

struct option_variables;
struct decoded_option;
using source_loc = uint32_t;

// Level rules of the optimisation-level defaults; a table ends with rule 0.
enum default_option_level {
  ALWAYS = 1,
  LEVEL_0_ONLY,
  LEVEL_1_UP,
  LEVEL_1_UP_SPEED,
  LEVEL_1_UP_NOT_DEBUG,
  LEVEL_2_UP,
  LEVEL_2_UP_SPEED,
  LEVEL_3_UP,
  LEVEL_3_UP_OR_SIZE,
  SIZE_ONLY,
  FAST_ONLY,
};

struct default_option_row {
  int level_rule;
  uint64_t option_index;
  const char* argument;
  int value;
};

struct target_option_hook_set {
  bool (*handle_option)(option_variables* values, option_variables* mirror, const decoded_option* option,
                        source_loc location);
  void (*init_options)(option_variables* values);
  const default_option_row* optimization_defaults;
  void (*default_params)();
  int default_target_flags;
  int (*unwind_info_style)();
  int (*supports_split_stack)();
  bool unwind_tables_default;
  bool have_named_sections;
};

namespace driver_options {
// The default bodies the target record uses.
void hook_void_void();
void hook_void_option_variables(option_variables*);
int hook_int_void_zero();
int hook_int_void_two();
}  // namespace driver_options
// For a hook that must never be called: an internal error.
[[noreturn]] int hook_int_rtx_insn_unreachable(const void* insn);

#endif
