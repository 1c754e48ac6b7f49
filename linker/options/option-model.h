// The object model behind every linker option: the descriptor that says how an
// option is spelled, the process-wide registry the parser finds options in,
// the value parsers with their messages, and the few families of option
// objects that the option table (options.def) instantiates.
#ifndef LINKER_OPTIONS_OPTION_MODEL_H
#define LINKER_OPTIONS_OPTION_MODEL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarry {

class General_options;
class Parsed_command_line;

// One directory of a directory-list option (-L, -rpath, --rpath-link).
class Search_dir_entry {
 public:
  Search_dir_entry(std::string name, bool prefix_with_sysroot);

  const std::string& name() const { return name_; }
  bool prefix_with_sysroot() const { return prefix_with_sysroot_; }
  bool is_in_sysroot() const { return is_in_sysroot_; }

  // Puts SYSROOT in front of a name that asks for it, or marks a name that
  // already lies inside CANONICAL_SYSROOT.
  void add_sysroot(const char* sysroot, const char* canonical_sysroot);

 private:
  std::string name_;
  bool prefix_with_sysroot_;
  bool is_in_sysroot_ = false;
};

using Dir_list = std::vector<Search_dir_entry>;
using String_set = std::unordered_set<std::string>;

namespace options {

enum Dash_style : uint32_t {
  dash_any_show_one = 0,
  dash_any_show_two = 1,
  dash_one_only = 2,
  dash_two_only = 3,
  dash_z_keyword = 4,
};

class Struct_var;

struct Option_entry {
  Option_entry(const char* long_name, Dash_style dash_style, char short_letter, const char* default_text,
               const char* help_text, const char* help_argument, bool argument_optional, Struct_var* owner,
               bool marked_default);

  bool takes_argument() const { return help_argument != nullptr; }
  // The entry's --help line, on standard output.
  void print() const;

  std::string long_name;
  Dash_style dash_style;
  unsigned char short_letter;
  const char* default_text;
  const char* help_text;
  const char* help_argument;
  bool argument_optional;
  Struct_var* owner;
  bool marked_default;
};

// The registry. Entries register themselves while the gate is open, which is
// only while the command line's own option set is being built.
int register_option(Option_entry* entry);
void register_option_if_open(Option_entry* entry);
void open_option_registration();
void close_option_registration();
bool option_registration_open();
// Forgets every registered entry; the option set that filled the registry
// calls it when it goes away, so no lookup can reach a destroyed entry.
void clear_option_registry();

const std::vector<Option_entry*>& registered_options();
Option_entry* lookup_long_option(std::string_view name);
Option_entry* lookup_short_option(int letter);
// The descriptor of -z itself: it only collects the keyword after it.
Option_entry* z_option_entry();

// Value parsers. OPTION_TEXT is the command-line word that named the option;
// every rejection is a fatal error.
void parse_bool_option(const char* option_text, const char* argument, bool* value);
void parse_unsigned_option(const char* option_text, const char* argument, uint32_t* value);
void parse_int_option(const char* option_text, const char* argument, int32_t* value);
void parse_uint64_option(const char* option_text, const char* argument, uint64_t* value);
void parse_double_option(const char* option_text, const char* argument, double* value);
void parse_percent_option(const char* option_text, const char* argument, double* value);
void parse_string_option(const char* option_text, const char* argument, const char** value);
void parse_optional_string_option(const char* option_text, const char* argument, const char** value);
void parse_choice_option(const char* option_text, const char* argument, const char** value, const char* const* choices,
                         int choice_count);
void parse_directory_list_option(const char* option_text, const char* argument, Dir_list* value);
void parse_string_set_option(const char* option_text, const char* argument, String_set* value);

// The abstract option object. Every option member of General_options is one.
class Struct_var {
 public:
  Struct_var(const Struct_var&) = delete;
  Struct_var& operator=(const Struct_var&) = delete;
  virtual void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                              General_options* option_set) = 0;
  virtual ~Struct_var();

  Option_entry entry;

 protected:
  Struct_var(const char* long_name, Dash_style dash_style, char short_letter, const char* default_text,
             const char* help_text, const char* help_argument, bool argument_optional, bool marked_default);
};

// A flag: given, it becomes true; its negative counterpart is a Flag_setter.
class Flag_var : public Struct_var {
 public:
  Flag_var(const char* long_name, Dash_style dash_style, char short_letter, bool initial, const char* help_text);
  // The rare flag whose default text and mark do not follow its value.
  Flag_var(const char* long_name, Dash_style dash_style, char short_letter, bool initial, const char* help_text,
           const char* default_text, bool marked_default);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

  bool set_by_user = false;
  bool value;
};

// Negative counterparts and aliases: writing a fixed value into another flag.
class Flag_setter : public Struct_var {
 public:
  Flag_setter(const char* long_name, Dash_style dash_style, char short_letter, const char* default_text,
              const char* help_text, bool marked_default, Flag_var* target, bool written, bool marks_target_given);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

 private:
  Flag_var* target_;
  bool written_;
  bool marks_target_given_;
};

// Every option whose argument one parser turns into its value.
template <typename T, void (*parse)(const char*, const char*, T*)>
class Parsed_var : public Struct_var {
 public:
  Parsed_var(const char* long_name, Dash_style dash_style, char short_letter, T initial, const char* default_text,
             const char* help_argument, bool argument_optional, const char* help_text)
      : Struct_var(long_name, dash_style, short_letter, default_text, help_text, help_argument, argument_optional,
                   false),
        value(initial) {}
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

  bool set_by_user = false;
  T value;
};

using Unsigned_var = Parsed_var<uint32_t, parse_unsigned_option>;
using Int_var = Parsed_var<int32_t, parse_int_option>;
using Uint64_var = Parsed_var<uint64_t, parse_uint64_option>;
using Double_var = Parsed_var<double, parse_double_option>;
using Percent_var = Parsed_var<double, parse_percent_option>;
using String_var = Parsed_var<const char*, parse_string_option>;
using Optional_string_var = Parsed_var<const char*, parse_optional_string_option>;

class Choice_var : public Struct_var {
 public:
  Choice_var(const char* long_name, Dash_style dash_style, char short_letter, const char* initial,
             const char* help_argument, const char* help_text, const char* const* choices, int choice_count);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

  bool set_by_user = false;
  const char* value;

 private:
  const char* const* choices_;
  int choice_count_;
};

class Dir_list_var : public Struct_var {
 public:
  Dir_list_var(const char* long_name, Dash_style dash_style, char short_letter, const char* help_argument,
               const char* help_text);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

  bool set_by_user = false;
  Dir_list value;
};

class String_set_var : public Struct_var {
 public:
  String_set_var(const char* long_name, Dash_style dash_style, char short_letter, const char* help_argument,
                 const char* help_text);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

  bool set_by_user = false;
  String_set value;
};

// -Ttext-segment: parsed like a 64-bit number, stored in -Ttext.
class Uint64_alias_var : public Struct_var {
 public:
  Uint64_alias_var(const char* long_name, Dash_style dash_style, const char* help_argument, const char* help_text,
                   Uint64_var* target);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

 private:
  Uint64_var* target_;
};

// Options whose effect is more than a value: a handler of the option set.
class Struct_special : public Struct_var {
 public:
  using Handler = void (General_options::*)(const char* option_text, const char* argument,
                                            Parsed_command_line* command_line);
  Struct_special(const char* long_name, Dash_style dash_style, char short_letter, const char* help_argument,
                 const char* help_text, Handler handler);
  void apply_argument(const char* option_text, const char* argument, Parsed_command_line* command_line,
                      General_options* option_set) override;

 private:
  Handler handler_;
};

}  // namespace options
}  // namespace quarry

#endif
