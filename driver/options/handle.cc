// Handling decoded options: warnings and errors in fixed words, the
// wrong-language callback, the variable setter, the handler dispatch,
// implied options, -Werror= style reclassification, the target forwarding
// and the queries on option variables.
#include <cstdlib>
#include <cstring>

#include "driver/options/opts.h"
#include "utility/check.h"
#include "utility/drivers/string-utils.h"
#include "utility/xmalloc.h"

using namespace driver_options;

using namespace utility_drivers_common;

option_variables driver_options::global_options;
option_variables driver_options::global_options_set;

namespace {

char* field(option_variables* values, const option_descriptor* row) {
  return reinterpret_cast<char*>(values) + row->variable_offset;
}

}  // namespace

bool report_option_errors(source_loc location, const option_descriptor* row, const char* text, const char* argument,
                          int errors, unsigned mask) {
  if (errors & ERR_DISABLED) {
    diag_error_at(location, "command line option %qs is not supported by this configuration", text);
    return true;
  }
  if (errors & ERR_MISSING_ARG) {
    if (row->missing_argument_message)
      diag_error_at(location, row->missing_argument_message, text);
    else
      diag_error_at(location, "missing argument to %qs", text);
    return true;
  }
  if (errors & ERR_NOT_UNSIGNED) {
    diag_error_at(location, "argument to %qs should be a non-negative integer", row->text);
    return true;
  }
  if (errors & ERR_BAD_ENUM_ARG) {
    const option_enum_descriptor* e = &option_enums[row->enum_index];
    if (e->unknown_message)
      diag_error_at(location, e->unknown_message, argument);
    else
      diag_error_at(location, "unrecognized argument in option %qs", text);
    vec_header* candidates = nullptr;
    for (const option_enum_value* v = e->values; v->text; ++v)
      if (!(v->flags & 2) || (mask & CLASS_DRIVER)) vec_push<const char*>(candidates, v->text);
    char* list = nullptr;
    const char* hint = join_candidates_with_hint(argument, &list, candidates);
    if (hint)
      diag_note_at(location, "valid arguments to %qs are: %s; did you mean %qs?", row->text, list, hint);
    else
      diag_note_at(location, "valid arguments to %qs are: %s", row->text, list);
    free(list);
    vec_release(candidates);
    return true;
  }
  return false;
}

void set_option_variable(option_variables* values, option_variables* mirror, uint64_t option, int value,
                         const char* argument, int kind, source_loc location, diagnostic_engine* engine) {
  const option_descriptor* row = &option_table[option];
  if (row->variable_offset == 65535) return;
  if (kind != DK_UNSPECIFIED && engine) classify_option_diagnostic(engine, int(option), kind, location);
  char* place = field(values, row);
  char* marked = mirror ? field(mirror, row) : nullptr;
  switch (row->variable_kind) {
    case VAR_FLAG:
      *reinterpret_cast<int*>(place) = value;
      if (marked) *reinterpret_cast<int*>(marked) = 1;
      break;
    case VAR_EQUAL:
      *reinterpret_cast<int*>(place) = value ? int(row->variable_value) : !row->variable_value;
      if (marked) *reinterpret_cast<int*>(marked) = 1;
      break;
    case VAR_BIT_SET:
    case VAR_BIT_CLEAR: {
      int bits = int(row->variable_value);
      if ((value != 0) == (row->variable_kind == VAR_BIT_SET))
        *reinterpret_cast<int*>(place) |= bits;
      else
        *reinterpret_cast<int*>(place) &= ~bits;
      if (marked) *reinterpret_cast<int*>(marked) |= bits;
      break;
    }
    case VAR_STRING:
      *reinterpret_cast<const char**>(place) = argument;
      if (marked) *reinterpret_cast<const char**>(marked) = "";
      break;
    case VAR_ENUM: {
      const option_enum_descriptor* e = &option_enums[row->enum_index];
      e->set(place, value);
      if (marked) e->set(marked, 1);
      break;
    }
    case VAR_DEFERRED: {
      auto& list = *reinterpret_cast<vec_header**>(place);
      vec_push<deferred_option>(list, deferred_option{option, argument, value});
      if (marked) *reinterpret_cast<vec_header**>(marked) = list;
      break;
    }
    default:
      internal_unreachable();
  }
}

bool handle_option_with_handlers(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                                 unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                                 bool generated, diagnostic_engine* engine) {
  uint64_t option = decoded->option_index;
  const option_descriptor* row = &option_table[option];
  if (row->variable_offset != 65535)
    set_option_variable(values, generated ? nullptr : mirror, option, decoded->value, decoded->argument, kind, location,
                        engine);
  for (uint64_t i = 0; i < handlers->handler_count; ++i) {
    if (!(handlers->handlers[i].mask & row->flags)) continue;
    if (!handlers->handlers[i].handler(values, mirror, decoded, mask, kind, location, handlers, engine)) return false;
  }
  return true;
}

bool handle_implied_option(option_variables* values, option_variables* mirror, uint64_t option, const char* argument,
                           int value, unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                           bool generated, diagnostic_engine* engine) {
  decoded_option decoded;
  generate_option(option, argument, value, mask, &decoded);
  return handle_option_with_handlers(values, mirror, &decoded, mask, kind, location, handlers, generated, engine);
}

void read_cmdline_option(option_variables* values, option_variables* mirror, decoded_option* decoded,
                         source_loc location, unsigned mask, const option_handler_set* handlers,
                         diagnostic_engine* engine) {
  if (decoded->warning_message) diag_warning_at(location, 0, decoded->warning_message, decoded->command_text);
  if (decoded->option_index == OPTION_UNKNOWN) {
    if (handlers->unknown_option(decoded))
      diag_error_at(location, "unrecognized command line option %qs", decoded->argument);
    return;
  }
  if (decoded->option_index == OPTION_IGNORED) return;
  internal_assert(decoded->option_index < option_count);
  const option_descriptor* row = &option_table[decoded->option_index];
  if (decoded->errors) {
    if (report_option_errors(location, row, decoded->command_text, decoded->argument, decoded->errors, mask)) return;
    if (decoded->errors & ERR_WRONG_LANGUAGE) {
      handlers->wrong_language(decoded, mask);
      return;
    }
    internal_unreachable();
  }
  if (!handle_option_with_handlers(values, mirror, decoded, mask, DK_UNSPECIFIED, location, handlers, false, engine))
    diag_error_at(location, "unrecognized command line option %qs", decoded->command_text);
}

void control_warning_option(uint64_t option, int kind, const char* argument, bool imply, source_loc location,
                            unsigned mask, const option_handler_set* handlers, option_variables* values,
                            option_variables* mirror, diagnostic_engine* engine) {
  if (option < option_count && option_table[option].alias_of != NO_OPTION) {
    const option_descriptor* alias = &option_table[option];
    internal_assert(!alias->separate_alias_only && !alias->inverting_alias);
    if (alias->alias_argument) argument = alias->alias_argument;
    option = alias->alias_of;
  }
  if (option == OPTION_IGNORED) return;
  internal_assert(option < option_count);
  if (engine) classify_option_diagnostic(engine, int(option), kind, location);
  const option_descriptor* row = &option_table[option];
  if (!imply || (row->variable_kind != VAR_FLAG && row->variable_kind != VAR_ENUM) || row->variable_offset == 65535)
    return;
  int value = 1;
  if (argument && !*argument && !row->empty_argument_ok) argument = nullptr;
  if ((row->flags & ARG_JOINED) && !argument) {
    report_option_errors(location, row, row->text, argument, ERR_MISSING_ARG, mask);
    return;
  }
  if (row->unsigned_argument) {
    value = parse_unsigned_argument(argument);
    if (value == -1) {
      report_option_errors(location, row, row->text, argument, ERR_NOT_UNSIGNED, mask);
      return;
    }
  } else if (row->variable_kind == VAR_ENUM) {
    const option_enum_descriptor* e = &option_enums[row->enum_index];
    int found;
    if (!enum_argument_to_value(e->values, argument, &found, mask)) {
      report_option_errors(location, row, row->text, argument, ERR_BAD_ENUM_ARG, mask);
      return;
    }
    value = found;
    const char* canonical;
    if (enum_value_to_argument(e->values, &canonical, found, mask)) {
      internal_assert(canonical);
      argument = canonical;
    }
  }
  // As an implied option: the user named the warning's class, not the
  // warning itself, so the mirror stays unmarked.
  handle_implied_option(values, mirror, option, argument, value, mask, kind, location, handlers, true, engine);
}

bool target_handle_option(option_variables* values, option_variables* mirror, const decoded_option* decoded, unsigned,
                          int kind, source_loc location, const option_handler_set*, diagnostic_engine* engine) {
  internal_assert(engine == global_diagnostic_engine);
  internal_assert(kind == DK_UNSPECIFIED);
  return target_option_hooks.handle_option(values, mirror, decoded, location);
}

void* option_variable_address(uint64_t option, option_variables* values) {
  const option_descriptor* row = &option_table[option];
  if (row->variable_offset == 65535) return nullptr;
  return field(values, row);
}

int option_enabled_state(uint64_t option, const option_variables* values) {
  const option_descriptor* row = &option_table[option];
  if (row->variable_offset == 65535) return -1;
  int v = *reinterpret_cast<const int*>(reinterpret_cast<const char*>(values) + row->variable_offset);
  int bits = int(row->variable_value);
  switch (row->variable_kind) {
    case VAR_FLAG:
      return v != 0;
    case VAR_EQUAL:
      return v == bits;
    case VAR_BIT_CLEAR:
      return (v & bits) == 0;
    case VAR_BIT_SET:
      return (v & bits) != 0;
    default:
      return -1;
  }
}

bool read_option_state(const option_variables* values, uint64_t option, option_state* state) {
  const option_descriptor* row = &option_table[option];
  if (row->variable_offset == 65535) return false;
  const char* place = reinterpret_cast<const char*>(values) + row->variable_offset;
  switch (row->variable_kind) {
    case VAR_FLAG:
    case VAR_EQUAL:
      state->data = place;
      state->size = row->wide_variable ? 8 : 4;
      return true;
    case VAR_BIT_CLEAR:
    case VAR_BIT_SET:
      state->buffer = option_enabled_state(option, values);
      state->data = &state->buffer;
      state->size = 1;
      return true;
    case VAR_STRING: {
      const char* s = *reinterpret_cast<const char* const*>(place);
      if (!s) s = "";
      state->data = s;
      state->size = strlen(s) + 1;
      return true;
    }
    case VAR_ENUM:
      state->data = place;
      state->size = option_enums[row->enum_index].variable_size;
      return true;
    default:
      return false;
  }
}

char* option_diagnostic_label(diagnostic_engine* engine, int option, int issued_kind, int final_kind) {
  bool warning_kind = issued_kind == DK_WARNING || issued_kind == DK_PEDWARN;
  if (option > 0 && unsigned(option) < option_count) {
    const char* text = option_table[option].text;
    if (warning_kind && final_kind == DK_ERROR) return concat("-Werror=", text + 2, nullptr);
    return xstrdup(text);
  }
  if ((warning_kind || final_kind == DK_WARNING) && engine && engine->warnings_are_errors) return xstrdup("-Werror");
  return nullptr;
}
