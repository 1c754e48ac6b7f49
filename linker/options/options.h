// The linker's option set: one member per option of the option table, with the
// state that option handlers and finalisation fill. The input list the
// command line builds is in input-arguments.h.
#ifndef LINKER_OPTIONS_OPTIONS_H
#define LINKER_OPTIONS_OPTIONS_H

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linker/options/fold-mode.h"
#include "linker/options/input-arguments.h"
#include "linker/options/option-model.h"

namespace quarry {

// Declarations are enough here because the header uses these types only through pointers,
// references and unique_ptr. Destroying the unique_ptr members needs the complete types, which is
// why the constructor and destructor of General_options are defined in options.cc, where the full
// headers are included.
class General_options;
class Parsed_command_line;
class Plugin_host;
struct Reloc_settings;
class Script_info;
class Script_state;

// What --orphan-handling asks for a section no script rule places.
enum Orphan_action : int { orphan_place, orphan_discard, orphan_warn, orphan_error };

// The row macros of options.def turn each row into an option object and its
// accessors: <member>() for the value, <member>_given() for whether the user
// gave it, set_<member>() to change it. The value accessor's name sits in
// parentheses so that a member named like a function-like macro (assert)
// keeps its name.
#define QUARRY_DASH_ONE ::quarry::options::dash_any_show_one
// A table row gives its dash style as a bare word, such as TWO or Z, and the row macros paste it
// onto QUARRY_DASH_ to reach one of these names. A new style needs a macro here before a row can
// use it.
#define QUARRY_DASH_TWO ::quarry::options::dash_any_show_two
#define QUARRY_DASH_ONE_ONLY ::quarry::options::dash_one_only
#define QUARRY_DASH_TWO_ONLY ::quarry::options::dash_two_only
#define QUARRY_DASH_Z ::quarry::options::dash_z_keyword
// Strips the parentheses from a choice list. A row writes the list as one parenthesised argument
// so that its commas do not split it; QUARRY_UNPAREN ("a", "b") then expands to "a", "b", which
// fits inside an array's braces.
#define QUARRY_UNPAREN(...) __VA_ARGS__

// The setter changes the value but not set_by_user, so a value derived in code does not look as if
// the user gave it: after set_x(v), x() returns v while x_given() keeps its earlier answer. The
// macro ends in a private section, so whatever follows a row must state its own access.
#define QUARRY_VALUE_ACCESSORS(member)                                                   \
 public:                                                                                 \
  const auto&(member)() const { return member##_.value; }                                \
  bool member##_given() const { return member##_.set_by_user; }                          \
  void set_##member(const decltype(member##_.value)& value) { member##_.value = value; } \
                                                                                         \
 private:

// Makes two option objects from one row: the flag, which owns the value, and a "no-" partner,
// which holds only the flag's address and writes false through it. The long name must be a string
// literal, since "no-" is joined to it at compile time: "relax" gives "no-relax". The partner's
// default text is the opposite of the initial value, so a flag that starts false gives it "true".
// The partner gets no accessors; read the flag instead.
#define QUARRY_FLAG(member, long_name, dash, letter, initial, help, negative_help)                                     \
 private:                                                                                                              \
  struct Struct_##member final : options::Flag_var {                                                                   \
    Struct_##member() : Flag_var(long_name, QUARRY_DASH_##dash, letter, initial, help) {}                              \
  };                                                                                                                   \
  Struct_##member member##_;                                                                                           \
  struct Struct_no_##member final : options::Flag_setter {                                                             \
    explicit Struct_no_##member(options::Flag_var* target)                                                             \
        : Flag_setter("no-" long_name, QUARRY_DASH_##dash, 0, (initial) ? "false" : "true", negative_help, !(initial), \
                      target, false, true) {}                                                                          \
  };                                                                                                                   \
  Struct_no_##member no_##member##_{&member##_};                                                                       \
  QUARRY_VALUE_ACCESSORS(member)

// For a flag whose opposite is not simply its name with "no-" in front. The row spells out the
// negative name, help and default text, and also says whether using the negative form counts as
// the user giving the flag, which QUARRY_FLAG fixes at true. Both forms still share the single
// value in member##_, and the negative writes false to it.
#define QUARRY_FLAG_PAIR(member, long_name, dash, letter, initial, help, default_text, marked, negative_member,      \
                         negative_long, negative_help, negative_default_text, negative_marked, negative_marks_given) \
 private:                                                                                                            \
  struct Struct_##member final : options::Flag_var {                                                                 \
    Struct_##member() : Flag_var(long_name, QUARRY_DASH_##dash, letter, initial, help, default_text, marked) {}      \
  };                                                                                                                 \
  Struct_##member member##_;                                                                                         \
  struct Struct_##negative_member final : options::Flag_setter {                                                     \
    explicit Struct_##negative_member(options::Flag_var* target)                                                     \
        : Flag_setter(negative_long, QUARRY_DASH_##dash, 0, negative_default_text, negative_help, negative_marked,   \
                      target, false, negative_marks_given) {}                                                        \
  };                                                                                                                 \
  Struct_##negative_member negative_member##_{&member##_};                                                           \
  QUARRY_VALUE_ACCESSORS(member)

// The -z counterpart of QUARRY_FLAG. The negative keyword is formed with "no" and no hyphen, so
// "defs" would give "nodefs", and the short letter is 0 for both forms because a keyword has none.
#define QUARRY_Z_FLAG(member, keyword, initial, help, negative_help)                                                   \
 private:                                                                                                              \
  struct Struct_##member final : options::Flag_var {                                                                   \
    Struct_##member() : Flag_var(keyword, QUARRY_DASH_Z, 0, initial, help) {}                                          \
  };                                                                                                                   \
  Struct_##member member##_;                                                                                           \
  struct Struct_no_##member final : options::Flag_setter {                                                             \
    explicit Struct_no_##member(options::Flag_var* target)                                                             \
        : Flag_setter("no" keyword, QUARRY_DASH_Z, 0, (initial) ? "false" : "true", negative_help, !(initial), target, \
                      false, true) {}                                                                                  \
  };                                                                                                                   \
  Struct_no_##member no_##member##_{&member##_};                                                                       \
  QUARRY_VALUE_ACCESSORS(member)

// Another spelling for an existing flag. It stores no value and has no accessors: it writes the
// row's fixed value, true or false, into the target, which must be a flag row of this same class.
// Code that needs the outcome reads the target's accessor, and so cannot tell which spelling was
// used.
#define QUARRY_ALIAS(member, long_name, dash, letter, target, written, marked, help)                            \
 private:                                                                                                       \
  struct Struct_##member final : options::Flag_setter {                                                         \
    explicit Struct_##member(options::Flag_var* target_option)                                                  \
        : Flag_setter(long_name, QUARRY_DASH_##dash, letter, "", help, marked, target_option, written, true) {} \
  };                                                                                                            \
  Struct_##member member##_{&target##_};

// The kind is pasted into the name of the base class, so Uint64 derives the option from
// options::Uint64_var. A kind therefore works only if option-model.h has a matching class whose
// constructor takes these eight arguments in this order.
#define QUARRY_VALUE(kind, member, long_name, dash, letter, initial, default_text, help_argument, optional, help) \
 private:                                                                                                         \
  struct Struct_##member final : options::kind##_var {                                                            \
    Struct_##member()                                                                                             \
        : options::kind                                                                                           \
          ##_var(long_name, QUARRY_DASH_##dash, letter, initial, default_text, help_argument, optional, help) {}  \
  };                                                                                                              \
  Struct_##member member##_;                                                                                      \
  QUARRY_VALUE_ACCESSORS(member)

// The choices live in a static array, so one copy serves each option set and outlasts them, which
// lets the option keep a pointer to it. The count is taken from the array with std::size, so
// adding a choice to a row needs no second edit.
#define QUARRY_CHOICE(member, long_name, dash, initial, help_argument, help, choices)                  \
 private:                                                                                              \
  static constexpr const char* member##_choices[] = {QUARRY_UNPAREN choices};                          \
  struct Struct_##member final : options::Choice_var {                                                 \
    Struct_##member()                                                                                  \
        : Choice_var(long_name, QUARRY_DASH_##dash, 0, initial, help_argument, help, member##_choices, \
                     static_cast<int>(std::size(member##_choices))) {}                                 \
  };                                                                                                   \
  Struct_##member member##_;                                                                           \
  QUARRY_VALUE_ACCESSORS(member)

// A row of this kind has no initial value or default text; the list starts as Dir_list_var builds
// it. The set row below works the same way.
#define QUARRY_DIR_LIST(member, long_name, dash, letter, help_argument, help)                       \
 private:                                                                                           \
  struct Struct_##member final : options::Dir_list_var {                                            \
    Struct_##member() : Dir_list_var(long_name, QUARRY_DASH_##dash, letter, help_argument, help) {} \
  };                                                                                                \
  Struct_##member member##_;                                                                        \
  QUARRY_VALUE_ACCESSORS(member)

#define QUARRY_STRING_SET(member, long_name, dash, letter, help_argument, help)                       \
 private:                                                                                             \
  struct Struct_##member final : options::String_set_var {                                            \
    Struct_##member() : String_set_var(long_name, QUARRY_DASH_##dash, letter, help_argument, help) {} \
  };                                                                                                  \
  Struct_##member member##_;                                                                          \
  QUARRY_VALUE_ACCESSORS(member)

// Like QUARRY_ALIAS, but for a number the user supplies: the argument goes to the target, so the
// target must be a Uint64 row. Any other kind fails to compile, because the addresses have
// different types.
#define QUARRY_UINT64_ALIAS(member, long_name, dash, target, help_argument, help)                \
 private:                                                                                        \
  struct Struct_##member final : options::Uint64_alias_var {                                     \
    explicit Struct_##member(options::Uint64_var* target_option)                                 \
        : Uint64_alias_var(long_name, QUARRY_DASH_##dash, help_argument, help, target_option) {} \
  };                                                                                             \
  Struct_##member member##_{&target##_};

// For options whose effect is more than storing one value. The row only declares handle_<member>;
// its body must be written by hand, and leaving it out shows up as a link error because the
// constructor takes its address. There are no value accessors, so a handler leaves its result in
// the state members further down or in the command line passed to it.
#define QUARRY_SPECIAL(member, long_name, dash, letter, help_argument, help)                              \
 private:                                                                                                 \
  void handle_##member(const char* option_text, const char* argument, Parsed_command_line* command_line); \
  struct Struct_##member final : options::Struct_special {                                                \
    Struct_##member()                                                                                     \
        : Struct_special(long_name, QUARRY_DASH_##dash, letter, help_argument, help,                      \
                         &General_options::handle_##member) {}                                            \
  };                                                                                                      \
  Struct_##member member##_;

// The table is included inside the class body, so each row becomes real members of it, built in
// table order and before the state members below. The row macros leave the access private, which
// is why a public label follows the include. Adding an option normally means adding a row, plus a
// handler if it is a special one.
class General_options {
 public:
  // By the time its body runs, the option members exist. It records whether they went into the
  // registry and then closes registration, so only the first set built while the gate is open can
  // own the registry.
  General_options();
  ~General_options();
  // Negative forms and aliases hold the address of a sibling member. In a copied set those
  // addresses would still lead to the original, so a parse into the copy would change the wrong
  // values.
  General_options(const General_options&) = delete;
  General_options& operator=(const General_options&) = delete;

// options.def with the back ends' rows merged in, made by the build.
#include "linker/options/options-table.def"

 public:
  // State that handlers and finalisation fill.
  bool version_printed() const { return version_printed_; }
  // 1 for -z execstack, 2 for -z noexecstack, 0 for neither.
  int exec_stack_mode() const { return exec_stack_mode_; }
  Fold_mode fold_mode() const { return fold_mode_; }
  // Garbage collection or identical-code folding: either one reads the
  // relocations before the middle stage and decides which sections stay.
  bool gc_or_fold() const { return gc_sections() || fold_mode() != fold_none; }
  // Like the other plain state accessors here, this has no _given() partner unless one is written
  // out, because the value comes from code and not from a table row.
  bool static_link() const { return static_link_; }
  bool demangling_on() const { return demangling_on_; }
  // May be null: unlike the dynamic list script, the plugin host is not made by the constructor.
  Plugin_host* plugin_set() const { return plugin_set_.get(); }
  // Exists from construction on, so a non-null result does not mean that a list was asked for;
  // dynamic_list_given() answers that.
  Script_state* dynamic_list_script() const { return dynamic_list_script_.get(); }
  bool dynamic_list_given() const { return dynamic_list_given_; }
  // 0 none, 1 update, 2 full, 3 update if possible.
  int incremental_kind() const { return incremental_kind_; }
  // Starts at 0, whereas the start-up value below starts at 1. This is the one copied into each
  // Position_options, where it becomes unsigned.
  int change_assumption() const { return change_assumption_; }
  int startup_change_assumption() const { return startup_change_assumption_; }
  bool change_assumption_given() const { return change_assumption_given_; }
  const String_set& excluded_library_names() const { return excluded_library_names_; }
  const String_set& retained_symbol_names() const { return retained_symbol_names_; }
  const std::map<std::string, uint64_t>& section_start_addresses() const { return section_start_addresses_; }
  int v4bx_fix() const { return v4bx_fix_; }
  // 1 for -EB, 2 for -EL.
  int byte_order_choice() const { return byte_order_choice_; }
  // 1 --discard-none, 2 --discard-locals, 3 --discard-all, 0 none given.
  int local_symbol_discard() const { return local_symbol_discard_; }
  // From --orphan-handling.
  Orphan_action orphan_action() const { return orphan_action_; }

  // Returns false and leaves *address alone when the section has no entry, so an address of 0 can
  // be told apart from none given.
  bool find_section_start(const char* section_name, uint64_t* address) const;
  bool is_excluded_library(const std::string& archive_path) const;
  bool is_under_system_search_dir(const char* file_name) const;
  // Const but not free of effects: it may convert the name, report an unsupported one and update
  // the mutable cache below. output_format_kind() has no cache and converts, and may report, on
  // each call.
  Object_format_kind input_format_kind() const;
  Object_format_kind output_format_kind() const;
  // What the relocation code reads, as install_options left it.
  const Reloc_settings& reloc_settings() const { return *reloc_settings_; }

  // Derives the values that depend on several options and rejects the
  // combinations that cannot work together. Runs once, after parsing.
  void finalize();
  void apply_sysroot();

 private:
  void add_plugin(const char* path);
  void add_plugin_option(const char* option);
  void finalize_library_path();
  void read_retained_symbols();
  void check_incompatible_options();

  // The initial values below are what a set holds when no option touches it, and so what
  // default_option_set shows. Zero generally stands for "not asked for", so a new mode should take
  // a non-zero number.
  bool version_printed_ = false;
  int exec_stack_mode_ = 0;
  Fold_mode fold_mode_ = fold_none;
  bool static_link_ = false;
  bool demangling_on_ = false;
  std::unique_ptr<Plugin_host> plugin_set_;
  std::unique_ptr<Script_state> dynamic_list_script_;
  bool dynamic_list_given_ = false;
  int incremental_kind_ = 0;
  int change_assumption_ = 0;
  int startup_change_assumption_ = 1;
  bool change_assumption_given_ = false;
  String_set excluded_library_names_;
  String_set retained_symbol_names_;
  // Keyed by section name, so a name has at most one address and iteration runs in name order, not
  // in address order.
  std::map<std::string, uint64_t> section_start_addresses_;
  int v4bx_fix_ = 0;
  int byte_order_choice_ = 0;
  int local_symbol_discard_ = 0;
  // Holds whole copies, so a saved state is not affected by options that come after it.
  std::vector<Position_options> saved_state_stack_;
  Orphan_action orphan_action_ = orphan_place;
  // The last input format name converted, and what it gave: each word after
  // -b takes the format again, and an unsupported name is reported once.
  mutable std::string converted_format_;
  // The initial elf is not returned on its own account: while converted_format_ is empty,
  // input_format_kind() converts before it answers.
  mutable Object_format_kind converted_format_kind_ = object_format_elf;
  // Whether this set filled the registry, which then dies with it.
  bool registered_ = false;
  // A digest of options above, made when the set is installed. Held by
  // pointer, so that the settings' header is not the option table's.
  std::unique_ptr<Reloc_settings> reloc_settings_;
  // install_options fills the settings through the private pointer. Other code gets them only by
  // const reference, which keeps that function the one place where the digest is written.
  friend void install_options(const General_options* options);
};

#undef QUARRY_FLAG
#undef QUARRY_FLAG_PAIR
#undef QUARRY_Z_FLAG
#undef QUARRY_ALIAS
#undef QUARRY_VALUE
#undef QUARRY_CHOICE
#undef QUARRY_DIR_LIST
#undef QUARRY_STRING_SET
#undef QUARRY_UINT64_ALIAS
#undef QUARRY_SPECIAL
#undef QUARRY_VALUE_ACCESSORS

// Every option at its default; built at start-up, never parsed into. The
// command line takes its initial position-dependent options from it.
extern const General_options& default_option_set;

// Makes OPTIONS the link's option set: the whole set for the layers above
// the base, and the values of it that the base reads itself. Once, after
// the command line is final.
void install_options(const General_options* options);

}  // namespace quarry

#endif
