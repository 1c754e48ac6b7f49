// The registry of --param rows: registration, closing, checked setting,
// name lookup with its spelling hint, and parsing of the --param argument.
#include <cstdlib>
#include <cstring>

#include "driver/options/opts.h"
#include "utility/check.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

using namespace driver_options;

using namespace utility_drivers_common;

namespace {

// Keeps one growing array of parameter rows, where a row's position is also its index into the
// callers' value arrays. Rows and defaults go in while registration is open; closing it fixes the
// count, and only then may values be initialised or set by name. An argument NAME=VALUE is split,
// looked up, turned into an integer and passed to the checked setter. Releasing the table opens
// registration again.
param_descriptor* registry = nullptr;
size_t registry_count = 0;
bool registration_closed = false;

}  // namespace

void add_params(const param_descriptor* rows, size_t count) {
  internal_assert(!registration_closed);
  // The array may move here, so row pointers taken earlier do not survive a registration, while
  // indexes do. Rows are copied shallowly: their name strings must outlive the registry.
  registry = static_cast<param_descriptor*>(xrealloc(registry, sizeof(param_descriptor) * (registry_count + count)));
  memcpy(registry + registry_count, rows, sizeof(param_descriptor) * count);
  registry_count += count;
}

void global_init_params() {
  internal_assert(!registration_closed);
  add_params(builtin_params, builtin_param_count);
  target_option_hooks.default_params();
}

void close_param_registration() { registration_closed = true; }

void release_param_table() {
  free(registry);
  registry = nullptr;
  registry_count = 0;
  registration_closed = false;
}

size_t param_count() { return registry_count; }
const param_descriptor* driver_options::param_row(size_t index) { return &registry[index]; }

bool lookup_param(const char* name, size_t* index) {
  for (size_t i = 0; i < registry_count; ++i) {
    if (!strcmp(registry[i].name, name)) {
      *index = i;
      return true;
    }
  }
  return false;
}

const char* suggest_param_name(const char* name) {
  internal_assert(name);
  vec_header* names = nullptr;
  for (size_t i = 0; i < registry_count; ++i) {
    internal_assert(registry[i].name);
    vec_push<const char*>(names, registry[i].name);
  }
  const char* hint = names ? find_closest_string(name, names) : nullptr;
  // Only the vector goes; the strings in it belong to the rows, so a hint that is one of them
  // stays valid.
  vec_release(names);
  return hint;
}

// The result tells whether the row takes named values, not whether the text matched. A match
// yields its position in the null-terminated list, no match yields -1, and a row without names
// leaves the output untouched.
bool param_value_by_name(size_t index, const char* text, int* value) {
  const char* const* names = registry[index].value_names;
  if (!names) return false;
  *value = -1;
  for (int i = 0; names[i]; ++i) {
    if (!strcmp(names[i], text)) {
      *value = i;
      break;
    }
  }
  return true;
}

void set_param_value(const char* name, int value, int* values, int* explicitly_set) {
  internal_assert(value != -1);
  size_t index;
  if (!lookup_param(name, &index)) {
    diag_error("invalid parameter %qs", name);
    return;
  }
  const param_descriptor* row = &registry[index];
  if (value < row->minimum) {
    diag_error("minimum value of parameter %qs is %u", row->name, unsigned(row->minimum));
    return;
  }
  // A maximum not above the minimum means no upper limit: with 0 and 0, a value of 500 passes.
  if (row->maximum > row->minimum && value > row->maximum) {
    diag_error("maximum value of parameter %qs is %u", row->name, unsigned(row->maximum));
    return;
  }
  internal_assert(registration_closed);
  values[index] = value;
  if (explicitly_set) explicitly_set[index] = 1;
}

// Neither checks the range nor marks the slot, so a later adjustment can still replace this value.
// A null mirror means nothing was set explicitly.
void set_param_value_unless_set(size_t index, int value, int* values, const int* explicitly_set) {
  if (explicitly_set && explicitly_set[index]) return;
  values[index] = value;
}

void set_default_param_value(size_t index, int value) {
  internal_assert(!registration_closed);
  registry[index].default_value = value;
}

int param_default_value(size_t index) { return registry[index].default_value; }

void init_param_values(int* values) {
  internal_assert(registration_closed);
  for (size_t i = 0; i < registry_count; ++i) values[i] = registry[i].default_value;
}

void driver_options::handle_param_option(const char* argument, option_variables* values, option_variables* mirror,
                                         source_loc location) {
  trove::unique_malloc<char> copy(xstrdup(argument));
  // The first equals sign splits the private copy, so "a=b=c" gives the name "a" and the text
  // "b=c".
  char* equals = strchr(copy.get(), '=');
  if (!equals) {
    diag_error_at(location, "%s: --param arguments should be of the form NAME=VALUE", copy.get());
    return;
  }
  *equals = '\0';
  const char* name = copy.get();
  const char* text = equals + 1;
  size_t index;
  if (lookup_param(name, &index)) {
    int value;
    if (!param_value_by_name(index, text, &value)) value = parse_unsigned_argument(text);
    if (value == -1)
      diag_error_at(location, "invalid --param value %qs", text);
    else
      set_param_value(name, value, values->param_values, mirror ? mirror->param_values : nullptr);
  } else if (const char* hint = suggest_param_name(name)) {
    diag_error_at(location, "invalid --param name %qs; did you mean %qs?", name, hint);
  } else {
    diag_error_at(location, "invalid --param name %qs", name);
  }
}
