// The C driver's hook. Objective-C's runtime support throws through the
// shared support library, so an Objective-C source links it shared unless
// the command line already chose a static one.
#include <cstring>

#include "driver/lang/language-hooks.h"
#include "utility/xmalloc.h"

namespace driver_lang {

namespace {

bool is_objective_c_source(const char* name) {
  size_t n = strlen(name);
  return (n >= 3 && strcmp(name + n - 2, ".m") == 0) || (n >= 4 && strcmp(name + n - 3, ".mi") == 0);
}

void c_lang_specific_driver(decoded_option** options, unsigned* count, int*) {
  if (*count <= 1) return;
  bool objective_c = false;
  for (unsigned i = 1; i < *count; ++i) {
    const decoded_option& option = (*options)[i];
    if (option.option_index == OPT_static || option.option_index == OPT_static_liborx) return;
    if (option.option_index == OPTION_INPUT_FILE && is_objective_c_source(option.argument)) objective_c = true;
  }
  if (!objective_c) return;
  auto* grown = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (*count + 1)));
  memcpy(grown, *options, sizeof(decoded_option) * *count);
  generate_option(OPT_shared_liborx, nullptr, 1, CLASS_DRIVER, &grown[*count]);
  free(*options);
  *options = grown;
  ++*count;
}

int no_pre_link_work() { return 0; }

}  // namespace

const language_hook c_language_hook = {c_lang_specific_driver, no_pre_link_work};

}  // namespace driver_lang
