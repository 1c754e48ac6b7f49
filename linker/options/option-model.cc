// Option descriptors, the process-wide option registry and the value parsers
// that turn option arguments into values.
#include "linker/options/option-model.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "linker/base/errors.h"
#include "linker/options/options.h"

namespace quarry {

// Describes options, finds them by name or letter, and turns their arguments into values. Building
// an Option_entry puts it in the process-wide registry if it has help text and registration is
// open; the lookups then return that entry, whose owner leads to the option object. The owner's
// apply_argument runs the parser for its type, which stores the value or ends the run with a
// message, and then marks the option as given. The registry holds plain pointers, so it has to be
// cleared before the registered entries are destroyed.
Search_dir_entry::Search_dir_entry(std::string name, bool prefix_with_sysroot)
    : name_(std::move(name)), prefix_with_sysroot_(prefix_with_sysroot) {}

namespace options {

namespace {

// The registry lives in function statics so that option sets built during
// static initialisation (the default set) find it constructed.
struct Registry {
  // Keeps registration order and holds every registered entry, even those whose name was taken
  // over by a later one.
  std::vector<Option_entry*> list;
  // The keys are views of the entries' own long_name text, so an entry must not be moved, renamed
  // or destroyed while registered. When a name is registered twice, the key still points into the
  // first entry although the value is the second.
  std::unordered_map<std::string_view, Option_entry*> long_names;
  // Indexed by character code; index 0 stays null because it means that an option has no letter.
  Option_entry* short_letters[128] = {};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Closed at program start; constant-initialised, so safe to read from any
// static constructor.
bool registration_open = false;

}  // namespace

// The letter goes through unsigned char, so a negative char becomes 128 or more and is caught by
// the range check in register_option instead of indexing below the table.
Option_entry::Option_entry(const char* long_name_text, Dash_style style, char letter, const char* default_value_text,
                           const char* help, const char* help_arg, bool optional, Struct_var* owner_option, bool marked)
    : long_name(long_name_text),
      dash_style(style),
      short_letter(static_cast<unsigned char>(letter)),
      default_text(default_value_text != nullptr ? default_value_text : ""),
      help_text(help),
      help_argument(help_arg),
      argument_optional(optional),
      owner(owner_option),
      marked_default(marked) {
  // Must come before registration, because the registry uses this text as its key. Code that looks
  // a name up has to use dashes too.
  for (char& c : long_name)
    if (c == '_') c = '-';
  // An entry without help text is never registered here, so it is neither listed nor found by the
  // lookups.
  if (help_text != nullptr) register_option_if_open(this);
}

// Returns the letter's code, or 0 for an entry without one. It does not check whether registration
// is open; register_option_if_open does that.
int register_option(Option_entry* entry) {
  Registry& r = registry();
  r.list.push_back(entry);
  // Entries known by letter alone have no name and would otherwise all share the empty key.
  if (!entry->long_name.empty()) {
    // A later registration of the same name wins the lookup; both stay listed.
    r.long_names[entry->long_name] = entry;
  }
  unsigned letter = entry->short_letter;
  // Checked before the letter is used as an index into the table of 128.
  if (letter >= 128) internal_unreachable();
  if (letter == 0) return 0;
  // Unlike a long name, a letter may have only one owner; a second claim is an internal error.
  if (r.short_letters[letter] != nullptr) internal_unreachable();
  r.short_letters[letter] = entry;
  return static_cast<int>(letter);
}

void register_option_if_open(Option_entry* entry) {
  if (registration_open) register_option(entry);
}

// Only entries constructed between opening and closing register themselves. Closing leaves those
// already registered in place.
void open_option_registration() { registration_open = true; }
void close_option_registration() { registration_open = false; }
bool option_registration_open() { return registration_open; }

// Drops the pointers without touching the entries, which belong to their option sets, and leaves
// registration open or closed as it was.
void clear_option_registry() {
  Registry& r = registry();
  r.list.clear();
  r.long_names.clear();
  std::memset(r.short_letters, 0, sizeof r.short_letters);
}

// Returns the live list, so a later registration may invalidate iterators into it.
const std::vector<Option_entry*>& registered_options() { return registry().list; }

Option_entry* lookup_long_option(std::string_view name) {
  Registry& r = registry();
  auto found = r.long_names.find(name);
  return found == r.long_names.end() ? nullptr : found->second;
}

// Takes an int and answers null for anything outside 1 to 127, so callers may pass any value.
Option_entry* lookup_short_option(int letter) {
  if (letter <= 0 || letter >= 128) return nullptr;
  return registry().short_letters[letter];
}

// The entry is built on first use, once even with several threads, and never deleted, so the
// pointer stays valid until the process ends. Its null help text keeps it out of the registry, and
// lookup_short_option('z') therefore does not find it.
Option_entry* z_option_entry() {
  static std::once_flag once;
  static Option_entry* entry;
  std::call_once(
      once, [] { entry = new Option_entry("", dash_z_keyword, 'z', "", nullptr, "Z-OPTION", false, nullptr, false); });
  return entry;
}

// The value parsers.

namespace {

// Being noreturn, this lets the parsers store their value right after the check, with no else
// branch.
[[noreturn]] void invalid_integer(const char* option_text, const char* argument) {
  report_fatal(_("%s: invalid option value (expected an integer): %s"), option_text, argument);
}

[[noreturn]] void invalid_float(const char* option_text, const char* argument) {
  report_fatal(_("%s: invalid option value (expected a floating point number): %s"), option_text, argument);
}

// A number in the syntax of strtoll with base 0, nothing after it, in
// [MINIMUM, MAXIMUM]. A value out of that range is rejected rather than
// narrowed: a thread count of 4294967297 must not quietly become 1.
int64_t parse_ranged_integer(const char* option_text, const char* argument, int64_t minimum, int64_t maximum) {
  char* end;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  long long number = std::strtoll(argument, &end, 0);
  // For "12k" the end pointer stops at the k and the argument is refused. An empty argument passes
  // this test as 0 if the range includes 0.
  if (*end != '\0' || errno == ERANGE || number < minimum || number > maximum) invalid_integer(option_text, argument);
  return number;
}

}  // namespace

// Ignores its argument and can only switch on; a flag is switched off through a Flag_setter.
void parse_bool_option(const char*, const char*, bool* value) { *value = true; }

void parse_unsigned_option(const char* option_text, const char* argument, uint32_t* value) {
  // Counts and levels read as 32-bit integers that may not be negative, so
  // values from 2**31 up are refused as well.
  *value = static_cast<uint32_t>(parse_ranged_integer(option_text, argument, 0, INT32_MAX));
}

void parse_int_option(const char* option_text, const char* argument, int32_t* value) {
  *value = static_cast<int32_t>(parse_ranged_integer(option_text, argument, INT32_MIN, INT32_MAX));
}

// Accepts the full unsigned range, so 18446744073709551615 is valid while 2**64 fails with ERANGE.
void parse_uint64_option(const char* option_text, const char* argument, uint64_t* value) {
  char* end;
  errno = 0;
  unsigned long long number = std::strtoull(argument, &end, 0);
  // strtoull accepts a sign and negates modulo 2**64, which would turn -1
  // into the largest address; a negative value is rejected instead.
  const char* p = argument;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // The loop above skips the white space that strtoull skips, so p is at the sign. "-0" passes,
  // because negating zero changes nothing.
  bool negative = *p == '-' && number != 0;
  if (*end != '\0' || errno == ERANGE || negative) invalid_integer(option_text, argument);
  *value = number;
}

void parse_double_option(const char* option_text, const char* argument, double* value) {
  char* end;
  double number = std::strtod(argument, &end);
  // The whole text must be a number, so "half" fails at its first character. An empty argument
  // reads as 0.
  if (*end != '\0') invalid_float(option_text, argument);
  *value = number;
}

// Stores a fraction: "25" becomes 0.25. The sign in "10%" is left over after the number and makes
// the argument invalid.
void parse_percent_option(const char* option_text, const char* argument, double* value) {
  char* end;
  double number = std::strtod(argument, &end);
  if (*end != '\0') invalid_float(option_text, argument);
  *value = number / 100.0;
}

// Stores the pointer and copies nothing, so the argument text must outlive the option.
void parse_string_option(const char* option_text, const char* argument, const char** value) {
  if (*argument == '\0') report_fatal(_("%s: must take a non-empty argument"), option_text);
  *value = argument;
}

// Accepts the empty text, as in --build-id=, and like parse_string_option keeps only the pointer.
void parse_optional_string_option(const char*, const char* argument, const char** value) { *value = argument; }

// The comparison is exact, so "Sysv" does not match "sysv". On a match the value points at the
// argument, not at the table entry, and the argument must therefore stay alive.
void parse_choice_option(const char* option_text, const char* argument, const char** value, const char* const* choices,
                         int choice_count) {
  for (int i = 0; i < choice_count; ++i) {
    if (std::strcmp(argument, choices[i]) == 0) {
      *value = argument;
      return;
    }
  }
  // Reached only when nothing matched; builds the list for the message, such as "sysv, gnu, both".
  std::string accepted;
  for (int i = 0; i < choice_count; ++i) {
    if (i > 0) accepted += ", ";
    accepted += choices[i];
  }
  report_fatal(_("%s: must take one of the following arguments: %s"), option_text, accepted.c_str());
}

// Appends one directory without splitting at colons, and an empty argument means the current
// directory. The false leaves the new entry without the sysroot prefix.
void parse_directory_list_option(const char*, const char* argument, Dir_list* value) {
  value->emplace_back(*argument == '\0' ? std::string(".") : std::string(argument), false);
}

void parse_string_set_option(const char*, const char* argument, String_set* value) { value->insert(argument); }

// The option families.

Struct_var::Struct_var(const char* long_name, Dash_style dash_style, char short_letter, const char* default_text,
                       const char* help_text, const char* help_argument, bool argument_optional, bool marked_default)
    : entry(long_name, dash_style, short_letter, default_text, help_text, help_argument, argument_optional, this,
            marked_default) {}

Struct_var::~Struct_var() = default;

// Derives the default shown in the help from the initial value: a flag that starts true gets the
// text "true" and is marked as the default.
Flag_var::Flag_var(const char* long_name, Dash_style dash_style, char short_letter, bool initial, const char* help_text)
    : Flag_var(long_name, dash_style, short_letter, initial, help_text, initial ? "true" : "false", initial) {}

Flag_var::Flag_var(const char* long_name, Dash_style dash_style, char short_letter, bool initial, const char* help_text,
                   const char* default_text, bool marked_default)
    : Struct_var(long_name, dash_style, short_letter, default_text, help_text, nullptr, false, marked_default),
      value(initial) {}

void Flag_var::apply_argument(const char* option_text, const char* argument, Parsed_command_line*, General_options*) {
  parse_bool_option(option_text, argument, &value);
  set_by_user = true;
}

// A second spelling that writes another flag, such as a negated form. It holds only a pointer, so
// the target must outlive it.
Flag_setter::Flag_setter(const char* long_name, Dash_style dash_style, char short_letter, const char* default_text,
                         const char* help_text, bool marked_default, Flag_var* target, bool written,
                         bool marks_target_given)
    : Struct_var(long_name, dash_style, short_letter, default_text, help_text, nullptr, false, marked_default),
      target_(target),
      written_(written),
      marks_target_given_(marks_target_given) {}

void Flag_setter::apply_argument(const char*, const char*, Parsed_command_line*, General_options*) {
  target_->value = written_;
  // Marking the target is optional, so a setter can change the value while the target still counts
  // as not given.
  if (marks_target_given_) target_->set_by_user = true;
}

// A refused argument never returns from parse, so set_by_user is set only together with a valid
// value.
template <typename T, void (*parse)(const char*, const char*, T*)>
void Parsed_var<T, parse>::apply_argument(const char* option_text, const char* argument, Parsed_command_line*,
                                          General_options*) {
  parse(option_text, argument, &value);
  set_by_user = true;
}

// The member template is defined in this source file, so the types used elsewhere have to be
// instantiated here. The two double versions are separate classes because the parser is part of
// the type.
template class Parsed_var<uint32_t, parse_unsigned_option>;
template class Parsed_var<int32_t, parse_int_option>;
template class Parsed_var<uint64_t, parse_uint64_option>;
template class Parsed_var<double, parse_double_option>;
template class Parsed_var<double, parse_percent_option>;
template class Parsed_var<const char*, parse_string_option>;
template class Parsed_var<const char*, parse_optional_string_option>;

// The initial value is not checked against the choices and may be null, in which case the entry's
// default text is empty. The table is kept by pointer and must stay alive.
Choice_var::Choice_var(const char* long_name, Dash_style dash_style, char short_letter, const char* initial,
                       const char* help_argument, const char* help_text, const char* const* choices, int choice_count)
    : Struct_var(long_name, dash_style, short_letter, initial, help_text, help_argument, false, false),
      value(initial),
      choices_(choices),
      choice_count_(choice_count) {}

void Choice_var::apply_argument(const char* option_text, const char* argument, Parsed_command_line*, General_options*) {
  parse_choice_option(option_text, argument, &value, choices_, choice_count_);
  set_by_user = true;
}

Dir_list_var::Dir_list_var(const char* long_name, Dash_style dash_style, char short_letter, const char* help_argument,
                           const char* help_text)
    : Struct_var(long_name, dash_style, short_letter, "", help_text, help_argument, false, false) {}

// Each use appends, so repeated options build up a search order.
void Dir_list_var::apply_argument(const char* option_text, const char* argument, Parsed_command_line*,
                                  General_options*) {
  parse_directory_list_option(option_text, argument, &value);
  set_by_user = true;
}

String_set_var::String_set_var(const char* long_name, Dash_style dash_style, char short_letter,
                               const char* help_argument, const char* help_text)
    : Struct_var(long_name, dash_style, short_letter, "", help_text, help_argument, false, false) {}

// Each use adds to the set, and a name given twice is held once.
void String_set_var::apply_argument(const char* option_text, const char* argument, Parsed_command_line*,
                                    General_options*) {
  parse_string_set_option(option_text, argument, &value);
  set_by_user = true;
}

Uint64_alias_var::Uint64_alias_var(const char* long_name, Dash_style dash_style, const char* help_argument,
                                   const char* help_text, Uint64_var* target)
    : Struct_var(long_name, dash_style, 0, "", help_text, help_argument, false, false), target_(target) {}

// Writes straight into the target, so whichever of the two spellings comes last decides the value,
// and the given mark is set on the target.
void Uint64_alias_var::apply_argument(const char* option_text, const char* argument, Parsed_command_line*,
                                      General_options*) {
  parse_uint64_option(option_text, argument, &target_->value);
  target_->set_by_user = true;
}

Struct_special::Struct_special(const char* long_name, Dash_style dash_style, char short_letter,
                               const char* help_argument, const char* help_text, Handler handler)
    : Struct_var(long_name, dash_style, short_letter, "", help_text, help_argument, false, false), handler_(handler) {}

// Calls the handler on the set passed in. Neither a value nor set_by_user is written here, so a
// handler that needs to record its use keeps its own member, as handle_dynamic_list does.
void Struct_special::apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                                    General_options* option_set) {
  (option_set->*handler_)(option_text, argument, command_line);
}

}  // namespace options
}  // namespace quarry
