// The option handling of the compiler drivers: the generated option table
// and its decoder, the handling of decoded options, the --param registry,
// the common option semantics, spelling suggestions, sanitizer lists and
// help output.
#ifndef DRIVER_OPTIONS_OPTS_H
#define DRIVER_OPTIONS_OPTS_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "driver/options/hooks.h"
#include "driver/options/options-table.h"
#include "utility/drivers-common/vec.h"
#include "utility/drivers/obstack.h"

// Class and attribute bits of option_descriptor::flags; bits 0-10 are the
// languages of option_language_names.
enum : uint32_t {
  // The eleven low bits, 0x7ff = 2047. A language's bit is 1u << its position in
  // option_language_names; the classes start at bit 16, clear of them.
  CL_LANG_ALL = 0x7ff,
  CLASS_PARAMS = 1u << 16,
  CLASS_WARNING = 1u << 17,
  CLASS_OPTIMIZATION = 1u << 18,
  CLASS_DRIVER = 1u << 19,
  CLASS_TARGET = 1u << 20,
  CLASS_COMMON = 1u << 21,
  ARG_JOINED = 1u << 22,
  // An option may carry this bit together with ARG_JOINED: -oout and -o out both decode to -o with
  // the argument out.
  ARG_SEPARATE = 1u << 23,
  UNDOCUMENTED = 1u << 24,
  SPARE_ATTRIBUTE = 1u << 25,
};

// Tells how the variable at variable_offset is to be read. The probe reads a string pointer for
// VAR_STRING, a vector pointer for VAR_DEFERRED and an int for the rest.
enum option_variable_kind : int32_t {
  VAR_FLAG,
  VAR_EQUAL,
  VAR_BIT_CLEAR,
  VAR_BIT_SET,
  VAR_STRING,
  VAR_ENUM,
  VAR_DEFERRED,
};

// Single bits, so one decoded option can carry several errors. The probe names them by bit
// position; a new value needs a name at the matching place there.
enum : int {
  ERR_DISABLED = 1,
  ERR_MISSING_ARG = 2,
  ERR_WRONG_LANGUAGE = 4,
  ERR_NOT_UNSIGNED = 8,
  ERR_BAD_ENUM_ARG = 16,
  ERR_NEGATIVE_REJECTED = 32,
};

// One row of option_table. The row's position is the option index, so an index must be checked
// against option_count first: OPTION_UNKNOWN and the other special indexes have no row.
struct option_descriptor {
  const char* text;
  const char* help;
  const char* missing_argument_message;
  // Text for an option that is still accepted but worth a warning, as when -fhandle-exceptions
  // decodes to -fexceptions and says it was renamed.
  const char* warning_message;
  const char* alias_argument;
  const char* negative_alias_argument;
  // Handlers see the target of an alias, not the alias: -std=c++0x gives a record of -std=c++11,
  // and -fno-diagnostics-color one of -fdiagnostics-color= with the argument never.
  uint16_t alias_of;
  uint16_t prefix_chain;
  // Eight bits limit an option's text to 255 characters.
  uint8_t text_length;
  int32_t negative_chain;
  uint32_t flags;
  uint16_t disabled : 1;
  // Two bits hold 0 to 3, which with the option's own word fits the four places of
  // decoded_option::canonical.
  uint16_t separate_count : 2;
  uint16_t separate_alias_only : 1;
  uint16_t inverting_alias : 1;
  uint16_t no_driver_separate : 1;
  uint16_t driver_rejects : 1;
  uint16_t no_negative : 1;
  uint16_t empty_argument_ok : 1;
  uint16_t unsigned_argument : 1;
  uint16_t wide_variable : 1;
  // The argument is turned to lower case while decoding, so -march=ARMv8-A arrives as armv8-a.
  uint16_t lowercase_argument : 1;
  uint16_t spare_flag : 1;
  // Byte offset into option_variables, valid for the values and for their mirror alike; 65535
  // means that the option has no variable.
  uint16_t variable_offset;
  uint16_t enum_index;
  int32_t variable_kind;
  int64_t variable_value;
};

struct option_enum_value {
  const char* text;
  int value;
  int flags;  // 1 canonical, 2 driver-only
};

// set and get take untyped pointers, so enumerated variables of different types can share one
// table; variable_size gives the width.
struct option_enum_descriptor {
  const char* help_heading;
  const char* unknown_message;
  const option_enum_value* values;
  size_t variable_size;
  void (*set)(void* variable, int value);
  int (*get)(const void* variable);
};

// What the decoder makes of one option, with aliases and long spellings already resolved.
struct decoded_option {
  uint64_t option_index;
  const char* warning_message;
  // Null when there is no argument, empty when an empty one was given: a lone -o has null and
  // ERR_MISSING_ARG, -Wl, has an empty string.
  const char* argument;
  // The words as the user wrote them, for messages; --machine no-strict-align stays so here while
  // canonical holds -mno-strict-align.
  const char* command_text;
  // Unused places are null; with four words there is no null at the end, so a loop must also stop
  // at 4.
  const char* canonical[4];
  uint64_t canonical_count;
  // 1 for a plain option and 0 for its negative form, otherwise the number or enumeration value of
  // the argument, such as 16 for -fmax-errors=0x10.
  int value;
  int errors;
};

// An option kept for later in the vector of a VAR_DEFERRED variable, so repeated uses are stored
// side by side instead of overwriting one another.
struct deferred_option {
  uint64_t option_index;
  const char* argument;
  int value;
};

// Declared ahead because the handler type takes a pointer to the set, and the set in turn holds
// handlers.
struct option_handler_set;
using option_handler_function = bool (*)(option_variables* values, option_variables* mirror,
                                         const decoded_option* decoded, unsigned mask, int kind, source_loc location,
                                         const option_handler_set* handlers, diagnostic_engine* engine);

struct option_handler_set {
  bool (*unknown_option)(const decoded_option* decoded);
  void (*wrong_language)(const decoded_option* decoded, unsigned mask);
  void (*target_override)();
  // Number of entries in use, at most 3; the places after it need not be filled.
  uint64_t handler_count;
  struct {
    option_handler_function handler;
    uint32_t mask;
  } handlers[3];
};

// A long spelling and what replaces it: --std c++11 becomes -std=c++11 before the table is
// searched.
struct option_prefix_rule {
  const char* first_word;
  const char* second_word;
  const char* replacement;
  bool needs_more_text;
  bool negated;
};

struct option_state {
  const void* data;
  size_t size;
  int buffer;
};

// minimum and maximum are themselves allowed. With value_names the user writes a name and its
// number is stored, as parloops-schedule=guided gives 2.
struct param_descriptor {
  const char* name;
  int32_t default_value;
  int32_t minimum;
  int32_t maximum;
  const char* help;
  const char* const* value_names;
};

struct sanitizer_row {
  const char* name;
  // A mask, not an index: the items of a list are combined, so address,undefined gives 0x7e7fe3.
  uint32_t flags;
  size_t length;
  bool recoverable;
};

// The generated data.
extern const option_descriptor option_table[];
// The position of a name is the language's number, used for its mask bit and as the index into
// language_option_auto_handlers, so both arrays must keep the same order.
extern const char* const option_language_names[];
extern const option_prefix_rule option_prefix_map[17];
extern const sanitizer_row sanitizer_table[26];
// The AArch64 target's record of option hooks.
extern const target_option_hook_set target_option_hooks;

// The names below are the library's own (the generated tables' parts, the
// driver's records, the handlers and help steps the design does not name);
// the rest of this header is the interface the design gives.
namespace driver_options {

extern const option_enum_descriptor option_enums[];
extern const default_option_row common_option_defaults[];
// The AArch64 rows of the optimisation-level defaults, ended by a row with
// level rule 0.
extern const default_option_row aarch64_option_defaults[];
extern const param_descriptor builtin_params[];
// The size of builtin_params cannot be seen from its declaration, so the count goes with it.
extern const size_t builtin_param_count;
extern const option_handler_function language_option_auto_handlers[];
void init_option_variable_defaults(option_variables* values);

// The driver's two records, its option values and their explicitly-set
// mirror: the option code fills them, and the generated cascades read them,
// so they are defined with the table (handle.cc) rather than by the driver.
extern option_variables global_options;
// Has the same type as global_options, so one offset finds a value and its mark. Zero or null
// means that the user did not set it; values from level defaults and from other options leave it
// so, and may be replaced later.
extern option_variables global_options_set;

// The AArch64 target's option handler: it stores the values of the target
// options and accepts every option.
bool aarch64_handle_option(option_variables* values, option_variables* mirror, const decoded_option* option,
                           source_loc location);

const param_descriptor* param_row(size_t index);
void handle_param_option(const char* argument, option_variables* values, option_variables* mirror, source_loc location);
// Needs the handler set and the engine because turning on one option handles others in turn, as
// -Wall does for -Wmain.
bool common_handle_option_auto_cascades(option_variables* values, option_variables* mirror,
                                        const decoded_option* decoded, unsigned mask, int kind, source_loc location,
                                        const option_handler_set* handlers, diagnostic_engine* engine);
// The closest_match rule over NAMES (COUNT of them, nulls are skipped by
// the caller's choice): the best candidate or null.
const char* closest_match_of(const char* goal, const char* const* names, size_t count);
void print_help(option_variables* values, unsigned mask, const option_handler_set* handlers);
void print_help_classes(const char* argument, option_variables* values, unsigned mask,
                        const option_handler_set* handlers);
void print_target_help(option_variables* values, unsigned mask, const option_handler_set* handlers);

}  // namespace driver_options

// Decoding.
extern obstack option_obstack;
// Has to run before options are decoded; the probe calls it ahead of the parameter and option
// setup.
void init_option_obstack();
// The list of strings must end with nullptr, since the function has no count: "-", "foo", nullptr
// gives -foo.
char* option_strings_concat(const char* first, ...);
// TEXT comes without its leading dash. The result is OPTION_UNKNOWN when nothing fits, so test it
// before indexing option_table.
uint64_t find_option(const char* text, unsigned mask);
// The result is an int, so a number above 2147483647 cannot be returned; 3000000000 is reported as
// ERR_NOT_UNSIGNED.
int parse_unsigned_argument(const char* text);
// Success comes back apart from the value, because 0 is a valid value: it is what never stands
// for.
bool enum_argument_to_value(const option_enum_value* values, const char* text, int* value, unsigned mask);
bool enum_value_to_argument(const option_enum_value* values, const char** text, int value, unsigned mask);
bool opt_enum_arg_to_value(uint64_t option, const char* text, int* value, unsigned mask);
void generate_canonical_option(uint64_t option, const char* argument, int value, decoded_option* decoded);
void generate_option(uint64_t option, const char* argument, int value, unsigned mask, decoded_option* decoded);
void make_input_file_option(const char* file, decoded_option* decoded);
unsigned decode_cmdline_option(const char* const* argv, unsigned mask, decoded_option* decoded);
// Record 0 is the program name. The caller gets the array and frees it with free.
void decode_command_line(unsigned argc, const char* const* argv, unsigned mask, decoded_option** options,
                         unsigned* count);
// Takes both by address because the list may shrink: -fno-exceptions -fexceptions leaves one
// record, the last.
void prune_options(decoded_option** options, unsigned* count);

// Handling.
void read_cmdline_option(option_variables* values, option_variables* mirror, decoded_option* decoded,
                         source_loc location, unsigned mask, const option_handler_set* handlers,
                         diagnostic_engine* engine);
bool report_option_errors(source_loc location, const option_descriptor* row, const char* text, const char* argument,
                          int errors, unsigned mask);
bool handle_option_with_handlers(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                                 unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                                 bool generated, diagnostic_engine* engine);
void set_option_variable(option_variables* values, option_variables* mirror, uint64_t option, int value,
                         const char* argument, int kind, source_loc location, diagnostic_engine* engine);
bool handle_implied_option(option_variables* values, option_variables* mirror, uint64_t option, const char* argument,
                           int value, unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                           bool generated, diagnostic_engine* engine);
void control_warning_option(uint64_t option, int kind, const char* argument, bool imply, source_loc location,
                            unsigned mask, const option_handler_set* handlers, option_variables* values,
                            option_variables* mirror, diagnostic_engine* engine);
// Has the signature of option_handler_function, like common_handle_option, since both are stored
// in a handler set; a changed parameter must change in all of them.
bool target_handle_option(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                          unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                          diagnostic_engine* engine);
void* option_variable_address(uint64_t option, option_variables* values);
int option_enabled_state(uint64_t option, const option_variables* values);
bool read_option_state(const option_variables* values, uint64_t option, option_state* state);
// Is installed as the engine's option_text hook, so its signature must match that member.
char* option_diagnostic_label(diagnostic_engine* engine, int option, int issued_kind, int final_kind);

// --param.
void global_init_params();
void add_params(const param_descriptor* rows, size_t count);
// Comes after global_init_params and before init_options_struct in the probe.
void close_param_registration();
void release_param_table();
// Use the index only after a true result.
bool lookup_param(const char* name, size_t* index);
const char* suggest_param_name(const char* name);
bool param_value_by_name(size_t index, const char* text, int* value);
void set_param_value(const char* name, int value, int* values, int* explicitly_set);
// Works by index and takes the mirror as const: a value the user set is kept, and a new one does
// not count as set by the user.
void set_param_value_unless_set(size_t index, int value, int* values, const int* explicitly_set);
void set_default_param_value(size_t index, int value);
int param_default_value(size_t index);
void init_param_values(int* values);
size_t param_count();

// Common semantics.
void init_options_struct(option_variables* values, option_variables* mirror);
// Goes last, after everything that still reads the values or strings in them.
void release_options_struct(option_variables* values);
bool common_handle_option(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                          unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                          diagnostic_engine* engine);
bool common_handle_option_auto(option_variables* values, option_variables* mirror, const decoded_option* decoded,
                               unsigned mask, int kind, source_loc location, const option_handler_set* handlers,
                               diagnostic_engine* engine);
// Gets the whole list because the level depends on the options together: -Os followed by -O2 ends
// at level 2 without size. Call it before the user's options are handled, so that they can
// override the defaults.
void apply_optimization_defaults(option_variables* values, option_variables* mirror, const decoded_option* options,
                                 unsigned count, source_loc location, unsigned mask, const option_handler_set* handlers,
                                 diagnostic_engine* engine);
// Decides one row from its rule and the level: a rule for level 2 and up does nothing after -O1.
void maybe_default_option(option_variables* values, option_variables* mirror, const default_option_row* row, int level,
                          bool size, bool fast, bool debug, unsigned mask, const option_handler_set* handlers,
                          source_loc location, diagnostic_engine* engine);
void enable_profile_feedback_defaults(option_variables* values, option_variables* mirror, int value);
// A second format is checked against the first: -gstabs followed by -gcoff is a conflict. LEVEL is
// text, so foo and the too high 4 get different messages.
void select_debug_output(int format, int extensions, const char* level, option_variables* values,
                         option_variables* mirror, source_loc location);
// Takes the address of the vector pointer, so that it can put a new vector in its place when the
// list grows.
void split_comma_list_into_vector(utility_drivers_common::vec_header** vector, const char* text);
void parse_struct_debug_detail(int* levels, source_loc location, const char* text);
void strip_short_suffix(char* name, size_t length);
size_t path_base_length(const char* path, const char** base);
bool fast_math_flags_all_set(const option_variables* values);
bool fast_math_flags_all_set_in_optimization_record(const option_variables* values);

// Spelling suggestions.
unsigned edit_distance(const char* s, size_t s_length, const char* t, size_t t_length);
// Counts single-character edits: adress is at distance 1 from address.
unsigned edit_distance_of_strings(const char* s, const char* t);
const char* find_closest_string(const char* target, const utility_drivers_common::vec_header* candidates);
void add_misspelling_candidates(utility_drivers_common::vec_header** candidates, const option_descriptor* row,
                                const char* text);
// Gives two results: the joined list through TEXT, such as always auto never, and the near match
// as the return value, such as never for nevr.
const char* join_candidates_with_hint(const char* target, char** text,
                                      const utility_drivers_common::vec_header* candidates);

// The preprocessor's own copies of its warnings: OPTION's value into them
// (nothing for an option the preprocessor keeps no setting of), and all of
// them back into VALUES.
struct prepx_options;
void copy_option_to_prepx(const option_variables* values, size_t option, prepx_options* prepx);
void copy_prepx_to_options(option_variables* values, const prepx_options* prepx);

// Sanitizers and the final pass.
uint32_t parse_sanitizer_list(const char* text, source_loc location, uint64_t option, uint32_t flags, int value,
                              bool complain);
// Call it once the options have been handled, since it checks their final combination, such as a
// sanitizer that -fsanitize-recover= cannot take.
void finish_option_values(option_variables* values, option_variables* mirror, source_loc location);

// Help.
void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, option_variables* values, unsigned mask);
// The three masks choose the rows: --help=warnings,^joined asks for warnings and excludes joined
// arguments, which drops -Wformat=.
void print_option_listing(uint32_t include, uint32_t exclude, uint32_t any, unsigned width, option_variables* values,
                          unsigned mask);
void print_wrapped_help(const char* help, const char* item, unsigned item_width, unsigned width);

#endif
