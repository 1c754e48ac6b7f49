// Multilib selection: from the switches given, the library variant to use
// (here only the ABI, -mabi=lp64) and the directories it implies. The
// configuration is a set of strings in a small line language.
#ifndef DRIVER_CORE_MULTILIB_H
#define DRIVER_CORE_MULTILIB_H

#include <cstddef>

namespace driver_core {

struct multilib_strings {
  const char* select;
  const char* matches;
  const char* exclusions;
  const char* reuse;
  const char* defaults;
  const char* options;
  const char* extra;
};

extern multilib_strings multilib;
// The choice: each null when none.
extern const char* multilib_dir;
extern const char* multilib_os_dir;
extern const char* multiarch_dir;

void build_multilib_tables();
// The strings from the specs of their names, which a specs file may have
// redefined.
void set_multilib_strings(const multilib_strings& strings);
bool is_default_multilib_option(const char* text, size_t length);
bool multilib_option_in_use(const char* text, size_t length);
void choose_multilib();
void print_multilib_list();
void reset_multilib();

}  // namespace driver_core

#endif
