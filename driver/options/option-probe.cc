// Test driver over the option handling: decodes its arguments as a driver
// command line, prints one record per decoded option, handles them and
// prints the values asked for.
//   option-probe [PROBE-OPTIONS] [--] ARGUMENTS...
// PROBE-OPTIONS (before the arguments):
//   --mask=driver|LANGUAGE|0xN  the language mask (default: driver); under a
//                  language mask the optimisation-level defaults apply and
//                  that language's cascades run
//   --show=OPTION  after handling, print OPTION's variable and whether the
//                  user set it
//   --show-param=NAME  print a --param value
//   --show-state   print the optimisation level, debug format and level,
//                  sanitize and recover flags
//   --finish       run the final consistency pass
//   --quiet        no decoded records
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/options/opts.h"
#include "driver/core/switches.h"
#include "utility/drivers/program-name.h"

using namespace driver_options;

using namespace utility_drivers_common;
using namespace driver_core;

namespace {

// Takes a command line through decoding, handling and printing, in that order. main reads its own
// options first, sets up diagnostics, parameters and option values, and then decodes the remaining
// words. Handling fills global_options and marks user choices in global_options_set; show_option
// later reads both at the same byte offset. Under a language mask the level defaults go in before
// the user's options, so an explicit option has the last word. The exit status is 1 after a
// reported error and 2 for an unknown mask.
const char* index_name(uint64_t index) {
  switch (index) {
    case OPTION_UNKNOWN:
      return "UNKNOWN";
    case OPTION_IGNORED:
      return "IGNORED";
    case OPTION_PROGRAM_NAME:
      return "PROGRAM";
    case OPTION_INPUT_FILE:
      return "INPUT";
    default:
      return index < option_count ? option_table[index].text : "?";
  }
}

// Joins the names of the set bits with commas: bit i gives names[i], so the order here must follow
// the ERR_ values. 18, which is 2 + 16, gives MISSING_ARG,BAD_ENUM_ARG. The result points into
// out, which must start empty and outlive the use of the result.
const char* error_names(int errors, std::string* out) {
  static const char* const names[] = {"DISABLED",     "MISSING_ARG",  "WRONG_LANGUAGE",
                                      "NOT_UNSIGNED", "BAD_ENUM_ARG", "NEGATIVE_REJECTED"};
  for (int i = 0; i < 6; ++i) {
    if (!(errors & (1 << i))) continue;
    if (!out->empty()) *out += ",";
    *out += names[i];
  }
  if (out->empty()) *out = "0";
  return out->c_str();
}

void show_option(const char* text) {
  // The name is looked up without its dash, and ~0u sets every class bit, whatever mask the run
  // itself uses.
  uint64_t index = find_option(text + 1, ~0u);
  // The text is compared again in full, so a row found under a different spelling counts as no
  // such option.
  if (index == OPTION_UNKNOWN || strcmp(option_table[index].text, text) != 0) {
    printf("show %s: no such option\n", text);
    return;
  }
  const option_descriptor* row = &option_table[index];
  // 65535, the largest uint16_t, marks an option that stores nothing, so it must not be used as an
  // offset.
  if (row->variable_offset == 65535) {
    printf("show %s: no variable\n", text);
    return;
  }
  const char* place = reinterpret_cast<const char*>(&global_options) + row->variable_offset;
  const char* marked = reinterpret_cast<const char*>(&global_options_set) + row->variable_offset;
  // The mirror of a string is a pointer too, so non-null there means set, where the integer kinds
  // print the mark itself.
  if (row->variable_kind == VAR_STRING) {
    const char* s = *reinterpret_cast<const char* const*>(place);
    printf("show %s = %s set=%d\n", text, s ? s : "(null)", *reinterpret_cast<const char* const*>(marked) != nullptr);
  } else if (row->variable_kind == VAR_DEFERRED) {
    printf("show %s = %u deferred\n", text, vec_length<deferred_option>(*reinterpret_cast<vec_header* const*>(place)));
  } else {
    printf("show %s = %d set=%d\n", text, *reinterpret_cast<const int*>(place), *reinterpret_cast<const int*>(marked));
  }
}

}  // namespace

int main(int argc, char** argv) {
  driver_program_name = "option-probe";
  init_message_locale();
  diagnostic_engine* engine = global_diagnostic_engine;
  init_diagnostic_engine(engine, int(option_count));
  init_diagnostic_colors(engine, 0);
  engine->option_text = option_diagnostic_label;

  unsigned mask = CLASS_DRIVER;
  int language = -1;
  bool finish = false, quiet = false, state = false;
  std::vector<const char*> shows, params;
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (!strncmp(a, "--mask=", 7)) {
      const char* m = a + 7;
      if (!strcmp(m, "driver")) {
        mask = CLASS_DRIVER;
      } else if (!strncmp(m, "0x", 2)) {
        mask = unsigned(strtoul(m, nullptr, 16));
      } else {
        language = -1;
        for (uint32_t l = 0; l < option_language_count; ++l)
          if (!strcmp(option_language_names[l], m)) language = int(l);
        if (language < 0) {
          fprintf(stderr, "option-probe: unknown mask %s\n", m);
          return 2;
        }
        // Adds the common and target classes, since their options are valid with any language.
        // Language index 0 gives 0x300001.
        mask = (1u << language) | CLASS_COMMON | CLASS_TARGET;
      }
    } else if (!strncmp(a, "--show=", 7)) {
      shows.push_back(a + 7);
    } else if (!strncmp(a, "--show-param=", 13)) {
      params.push_back(a + 13);
    } else if (!strcmp(a, "--show-state")) {
      state = true;
    } else if (!strcmp(a, "--finish")) {
      finish = true;
    } else if (!strcmp(a, "--quiet")) {
      quiet = true;
    } else if (!strcmp(a, "--")) {
      // Steps past the separator so that it is not tested itself; a second -- would go to the
      // decoder.
      ++i;
      break;
    } else {
      break;
    }
  }

  init_option_obstack();
  global_init_params();
  close_param_registration();
  init_options_struct(&global_options, &global_options_set);

  // The decoder expects the shape of argv, so a program name fills word 0 and comes back as record
  // 0.
  std::vector<const char*> words{"option-probe"};
  for (; i < argc; ++i) words.push_back(argv[i]);
  decoded_option* options;
  unsigned count;
  decode_command_line(unsigned(words.size()), words.data(), mask, &options, &count);
  if (!quiet) {
    for (unsigned k = 0; k < count; ++k) {
      const decoded_option* d = &options[k];
      std::string errors;
      printf("%u: %s arg=%s value=%d errors=%s words=%u", k, index_name(d->option_index),
             d->argument ? d->argument : "(null)", d->value, error_names(d->errors, &errors),
             unsigned(d->canonical_count));
      for (unsigned w = 0; w < 4 && d->canonical[w]; ++w) printf(" [%s]", d->canonical[w]);
      printf(" text=%s\n", d->command_text);
    }
    // Writes the records out before handling starts, so they precede its diagnostics when both
    // streams share one output.
    fflush(stdout);
  }

  option_handler_set handlers;
  if (mask == CLASS_DRIVER) {
    init_driver_option_handlers(&handlers);
  } else {
    handlers.unknown_option = accept_unknown_option;
    handlers.wrong_language = handle_wrong_language_option;
    handlers.target_override = hook_void_void;
    handlers.handler_count = 2;
    // Pairs each handler with the class of options it takes; the language's own handler fits in
    // the third and last place.
    handlers.handlers[0] = {common_handle_option, CLASS_COMMON};
    handlers.handlers[1] = {target_handle_option, CLASS_TARGET};
    if (language >= 0) {
      handlers.handlers[2] = {language_option_auto_handlers[language], 1u << language};
      handlers.handler_count = 3;
    }
    apply_optimization_defaults(&global_options, &global_options_set, options, count, 0, mask, &handlers, engine);
  }
  // Starts at 1 because record 0 is the program name.
  for (unsigned k = 1; k < count; ++k) {
    // Input files have no row in the option table, so there is nothing to handle.
    if (options[k].option_index == OPTION_INPUT_FILE) continue;
    read_cmdline_option(&global_options, &global_options_set, &options[k], 0, mask, &handlers, engine);
  }
  // The driver keeps options the table does not know for its own report,
  // after the specs; the probe has no specs and reports them here.
  for (const switch_record& s : driver.switches)
    if (!s.in_option_table)
      diag_error_at(0, "unrecognized command line option %qs", option_strings_concat("-", s.text, nullptr));
  // Runs after the loop because it judges the values that the options leave together.
  if (finish) finish_option_values(&global_options, &global_options_set, 0);
  fflush(stderr);
  for (const char* s : shows) show_option(s);
  for (const char* p : params) {
    size_t index;
    if (lookup_param(p, &index))
      printf("param %s = %d set=%d\n", p, global_options.param_values[index], global_options_set.param_values[index]);
    else
      printf("param %s: no such parameter\n", p);
  }
  if (state)
    printf(
        "state optimize=%d size=%d fast=%d debug=%d debug_format=%d debug_level=%d dwarf=%d sanitize=0x%x "
        "recover=0x%x pack=%d\n",
        global_options.optimize, global_options.optimize_size, global_options.optimize_fast,
        global_options.optimize_debug, global_options.debug_format, global_options.debug_level,
        global_options.debug_dwarf, global_options.sanitize_flags, global_options.sanitize_recover_flags,
        global_options.pack_struct_alignment);
  fflush(stdout);
  // decode_command_line hands the array over to its caller. The option values are released after
  // the last printf that reads them.
  free(options);
  finish_diagnostic_engine(engine);
  release_options_struct(&global_options);
  release_param_table();
  return any_error_reported() ? 1 : 0;
}
