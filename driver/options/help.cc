// --help, --help=CLASSES and --target-help listings for a language mask
// other than the driver's: headings, filters, the settings column and the
// wrapping of help texts.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/options/opts.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

using namespace driver_options;

namespace {

constexpr unsigned option_column = 27;

struct class_word {
  const char* word;
  uint32_t flag;
};

const class_word class_words[] = {
    {"optimizers", CLASS_OPTIMIZATION}, {"target", CLASS_TARGET}, {"warnings", CLASS_WARNING},
    {"undocumented", UNDOCUMENTED},     {"params", CLASS_PARAMS}, {"joined", ARG_JOINED},
    {"separate", ARG_SEPARATE},         {"common", CLASS_COMMON},
};

// WORD (LENGTH bytes) is a case-insensitive prefix of NAME.
bool abbreviates(const char* word, size_t length, const char* name) {
  return length <= strlen(name) && strncasecmp(word, name, length) == 0;
}

void call_target_override(const option_handler_set* handlers) {
  if (handlers && handlers->target_override) handlers->target_override();
}

bool quiet(const option_variables* values) { return values->opt_quiet != 0; }

}  // namespace

void print_wrapped_help(const char* help, const char* item, unsigned item_width, unsigned width) {
  unsigned column = item_width > option_column ? item_width : option_column;
  unsigned room = width > 3 + column ? width - 3 - column : 0;
  size_t remaining = strlen(help);
  do {
    size_t cut = remaining;
    if (remaining > room) {
      size_t best = 0;
      for (size_t i = 0; i < remaining; ++i) {
        if (i > room && best) break;
        if (help[i] == ' ')
          best = i;
        else if ((help[i] == '-' || help[i] == '/') && i > 0 && isalpha(static_cast<unsigned char>(help[i - 1])) &&
                 help[i + 1] != ' ')
          best = i + 1;
        if (i >= room && best) break;
      }
      cut = best ? best : remaining;
    }
    printf("  %-*.*s %.*s\n", int(option_column), int(item_width), item, int(cut), help);
    item_width = 0;
    item = "";
    help += cut;
    remaining -= cut;
    while (remaining && *help == ' ') {
      ++help;
      --remaining;
    }
  } while (remaining);
}

void print_option_listing(uint32_t include, uint32_t exclude, uint32_t any, unsigned width, option_variables* values,
                          unsigned) {
  if (include == CLASS_PARAMS) {
    for (size_t i = 0; i < param_count(); ++i) {
      const param_descriptor* p = param_row(i);
      const char* help = p->help;
      if (!help) {
        if (exclude & UNDOCUMENTED) continue;
        help = "This option lacks documentation.";
      }
      char buffer[128];
      if (!quiet(values)) {
        snprintf(buffer, sizeof buffer, "default %d minimum %d maximum %d", p->default_value, p->minimum, p->maximum);
        help = buffer;
      }
      print_wrapped_help(help, p->name, unsigned(strlen(p->name)), width);
    }
    putchar('\n');
    return;
  }
  if (!values->help_printed) values->help_printed = static_cast<uint8_t*>(xcalloc(option_count, 1));
  if (!values->help_enum_printed) values->help_enum_printed = static_cast<uint8_t*>(xcalloc(option_enum_count, 1));
  bool found = false, displayed = false;
  for (uint32_t i = 0; i < option_count; ++i) {
    const option_descriptor* row = &option_table[i];
    if ((include == 0 || (row->flags & include) != include) && !(row->flags & any)) continue;
    if (row->flags & exclude) continue;
    if ((row->flags & CLASS_DRIVER) && !(row->flags & (CL_LANG_ALL | CLASS_COMMON | CLASS_TARGET))) continue;
    found = true;
    if (values->help_printed[i]) continue;
    values->help_printed[i] = 1;
    char text[256];
    const char* help = row->help;
    if (!help) {
      if (exclude & UNDOCUMENTED) continue;
      help = "This option lacks documentation.";
    }
    if (row->alias_of < option_count && option_table[row->alias_of].help) {
      if (!row->help)
        snprintf(text, sizeof text, "Same as %s.  Use the latter option instead.", option_table[row->alias_of].text);
      else
        snprintf(text, sizeof text, "%s  Same as %s.", help, option_table[row->alias_of].text);
      help = text;
    }
    if (row->warning_message) {
      char with[256];
      snprintf(with, sizeof with, "%s  %s", help, "Uses of this option are diagnosed.");
      memcpy(text, with, sizeof text);
      help = text;
    }
    displayed = true;
    const char* tab = strchr(help, '\t');
    const char* item = row->text;
    size_t item_length = strlen(item);
    const char* description = help;
    if (tab) {
      item = help;
      item_length = size_t(tab - help);
      description = tab + 1;
    }
    char setting[300];
    if (!quiet(values)) {
      // Items under 29 columns get two tabs before the setting.
      const char* tabs = item_length < 29 ? "\t\t" : "\t";
      char current[200] = "";
      if (row->variable_offset != 65535 && row->variable_kind != VAR_DEFERRED) {
        const char* place = reinterpret_cast<const char*>(values) + row->variable_offset;
        if (row->flags & ARG_JOINED) {
          if (row->variable_kind == VAR_STRING) {
            const char* s = *reinterpret_cast<const char* const*>(place);
            if (s) snprintf(current, sizeof current, "%s", s);
          } else if (row->variable_kind == VAR_ENUM) {
            const option_enum_descriptor* e = &option_enums[row->enum_index];
            const char* canonical = nullptr;
            if (!enum_value_to_argument(e->values, &canonical, e->get(place), 0) && !canonical) canonical = nullptr;
            snprintf(current, sizeof current, "%s", canonical ? canonical : "[default]");
          } else {
            snprintf(current, sizeof current, "%d", *reinterpret_cast<const int*>(place));
          }
        } else {
          snprintf(current, sizeof current, "%s", option_enabled_state(i, values) ? "[enabled]" : "[disabled]");
        }
      }
      snprintf(setting, sizeof setting, "%s%s", tabs, current);
      description = setting;
    }
    print_wrapped_help(description, item, unsigned(item_length), width);
    if (row->variable_kind == VAR_ENUM && row->variable_offset != 65535 &&
        values->help_enum_printed[row->enum_index] != 2)
      values->help_enum_printed[row->enum_index] = 1;
  }
  if (!found) {
    if (!(include & CL_LANG_ALL)) {
      printf(" No options with the desired characteristics were found\n");
    } else {
      for (uint32_t l = 0; l < option_language_count; ++l)
        if (include & (1u << l))
          printf(" None found.  Use --help=%s to show *all* the options supported by the %s front-end.\n",
                 option_language_names[l], option_language_names[l]);
    }
  } else if (!displayed) {
    printf(" All options with the desired characteristics have already been displayed\n");
  }
  putchar('\n');
  for (uint32_t e = 0; e < option_enum_count; ++e) {
    if (values->help_enum_printed[e] != 1 || !option_enums[e].help_heading) continue;
    printf("  %s\n    ", option_enums[e].help_heading);
    unsigned column = 4;
    for (const option_enum_value* v = option_enums[e].values; v->text; ++v) {
      unsigned length = unsigned(strlen(v->text));
      if (v != option_enums[e].values) {
        if (column + 1 + length <= width) {
          putchar(' ');
          ++column;
        } else {
          printf("\n    ");
          column = 4;
        }
      }
      fputs(v->text, stdout);
      column += length;
    }
    printf("\n\n");
    values->help_enum_printed[e] = 2;
  }
}

void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, option_variables* values, unsigned mask) {
  if (values->help_width == 0) {
    int columns = query_terminal_columns();
    values->help_width = columns == INT_MAX ? 80 : columns;
  }
  const char* heading = nullptr;
  const char* language = "";
  for (unsigned bit = 0; bit <= 21; ++bit) {
    uint32_t flag = 1u << bit;
    if (!(include & flag)) continue;
    switch (flag) {
      case CLASS_TARGET:
        heading = "The following options are target specific";
        language = "";
        break;
      case CLASS_WARNING:
        heading = "The following options control compiler warning messages";
        language = "";
        break;
      case CLASS_OPTIMIZATION:
        heading = "The following options control optimizations";
        language = "";
        break;
      case CLASS_COMMON:
        heading = "The following options are language-independent";
        language = "";
        break;
      case CLASS_PARAMS:
        heading = "The --param option recognizes the following as parameters";
        language = "";
        break;
      default:
        if (bit < option_language_count) {
          heading = (exclude & CL_LANG_ALL) ? "The following options are specific to just the language "
                                            : "The following options are supported by the language ";
          language = option_language_names[bit];
        }
        break;
    }
  }
  if (!heading) {
    if (any) {
      heading = (any & CL_LANG_ALL) ? "The following options are language-related"
                                    : "The following options are language-independent";
    } else if (include & UNDOCUMENTED) {
      heading = "The following options are not documented";
    } else if (include & ARG_SEPARATE) {
      heading = "The following options take separate arguments";
    } else if (include & ARG_JOINED) {
      heading = "The following options take joined arguments";
    } else {
      // Every caller passes a class, a language or one of the flags above.
      internal_unreachable();
    }
  }
  printf("%s%s:\n", heading, language);
  print_option_listing(include, exclude, any, unsigned(values->help_width), values, mask);
}

void driver_options::print_help(option_variables* values, unsigned mask, const option_handler_set* handlers) {
  uint32_t exclude = (values->opt_v || values->warn_extra) ? 0 : UNDOCUMENTED;
  call_target_override(handlers);
  for (uint32_t l = 0; l < option_language_count; ++l)
    print_specific_help(1u << l, (CL_LANG_ALL & ~(1u << l)) | exclude, 0, values, mask);
  print_specific_help(0, exclude, CL_LANG_ALL, values, mask);
  for (uint32_t flag = CLASS_PARAMS; flag <= CLASS_COMMON; flag <<= 1)
    if (flag != CLASS_DRIVER) print_specific_help(flag, exclude, 0, values, mask);
  values->stop_after_options = 1;
}

void driver_options::print_help_classes(const char* argument, option_variables* values, unsigned mask,
                                        const option_handler_set* handlers) {
  uint32_t include = 0, exclude = 0;
  const char* p = argument;
  while (*p) {
    const char* comma = strchr(p, ',');
    size_t length = comma ? size_t(comma - p) : strlen(p);
    const char* word = p;
    p = comma ? comma + 1 : p + length;
    if (!length) continue;
    uint32_t* target = &include;
    if (*word == '^') {
      ++word;
      --length;
      target = &exclude;
      if (!length) {
        if (!*p) {
          diag_error_at(0, "missing argument to %qs", "--help=^");
          break;
        }
        continue;
      }
    }
    uint32_t class_flag = 0, language_flag = 0;
    for (const class_word& c : class_words) {
      if (abbreviates(word, length, c.word)) {
        class_flag = c.flag;
        break;
      }
    }
    for (uint32_t l = 0; l < option_language_count; ++l) {
      if (abbreviates(word, length, option_language_names[l])) {
        language_flag = 1u << l;
        break;
      }
    }
    if (class_flag && language_flag) {
      if (length == 1 && tolower(static_cast<unsigned char>(*word)) == 'c') {
        *target |= language_flag;
      } else {
        diag_warning_at(0, 0, "--help argument %q.*s is ambiguous, please be more specific", int(length), word);
      }
    } else if (class_flag) {
      *target |= class_flag;
    } else if (language_flag) {
      *target |= language_flag;
    } else {
      diag_warning_at(0, 0, "unrecognized argument to --help= option: %q.*s", int(length), word);
    }
  }
  if (include) {
    call_target_override(handlers);
    print_specific_help(include, exclude, 0, values, mask);
  }
  values->stop_after_options = 1;
}

void driver_options::print_target_help(option_variables* values, unsigned mask, const option_handler_set* handlers) {
  call_target_override(handlers);
  print_specific_help(CLASS_TARGET, UNDOCUMENTED, 0, values, mask);
  values->stop_after_options = 1;
}
