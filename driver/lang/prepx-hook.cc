// The preprocessor driver's hook: every run is a preprocessing run. -E is
// added, the first two files are the input and the output, and an input
// whose suffix names no known language is preprocessed as C (as assembler
// source for ".s").
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "diagnostics/diagnostic.h"
#include "driver/core/switches.h"
#include "driver/lang/language-hooks.h"
#include "utility/xmalloc.h"

using namespace driver_core;

namespace driver_lang {

namespace {

const char* const known_suffixes[] = {".c", ".C", ".S", ".m", ".cc", ".cxx", ".cpp", ".cp", ".c++", ".sx"};

bool ends_with(const char* name, const char* suffix) {
  size_t n = strlen(name), m = strlen(suffix);
  return n >= m && strcmp(name + n - m, suffix) == 0;
}

void prepx_lang_specific_driver(decoded_option** options, unsigned* count, int*) {
  driver.preprocessor_driver = true;
  decoded_option* in = *options;
  const unsigned n = *count;
  bool add_e = true, fix_up = true, input_seen = false;
  int files = 0;
  unsigned first_file = 0, second_file = 0;
  const char* first_language = nullptr;
  for (unsigned i = 1; i < n; ++i) {
    const decoded_option& o = in[i];
    switch (o.option_index) {
      case OPT_E:
        add_e = false;
        break;
      case OPT_S:
      case OPT_c:
        fatal_error(0, "%qs is not a valid option to the preprocessor", o.command_text);
      case OPT_x:
        fix_up = false;
        break;
      case OPTION_INPUT_FILE:
        input_seen = true;
        if (strcmp(o.argument, "-") == 0) break;
        if (++files == 3) fatal_error(0, "too many input files");
        if (files == 2) {
          second_file = i;
        } else {
          first_file = i;
          if (fix_up) {
            bool known = false;
            for (const char* suffix : known_suffixes) known = known || ends_with(o.argument, suffix);
            if (!known) first_language = ends_with(o.argument, ".s") ? "assembler-with-prepx" : "c";
          }
        }
        break;
      default:
        break;
    }
  }
  unsigned added = (add_e ? 1 : 0) + (first_language ? 1 : 0) + (input_seen ? 0 : 1);
  if (added == 0 && !second_file) return;

  auto* out = static_cast<decoded_option*>(xmalloc(sizeof(decoded_option) * (n + added)));
  unsigned k = 0;
  out[k++] = in[0];
  if (add_e) generate_option(OPT_E, nullptr, 1, CLASS_DRIVER, &out[k++]);
  for (unsigned i = 1; i < n; ++i) {
    if (i == first_file && first_language) generate_option(OPT_x, first_language, 1, CLASS_DRIVER, &out[k++]);
    if (i == second_file)
      generate_option(OPT_o, in[i].argument, 1, CLASS_DRIVER, &out[k++]);
    else
      out[k++] = in[i];
  }
  if (!input_seen) make_input_file_option("-", &out[k++]);
  // The records were copied; the texts they point to are not the array's.
  free(*options);
  *options = out;
  *count = k;
}

int prepx_pre_link() { return 0; }

}  // namespace

const language_hook prepx_language_hook = {prepx_lang_specific_driver, prepx_pre_link};

}  // namespace driver_lang
