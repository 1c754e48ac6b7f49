// The inside of script parsing, shared by the lexer, the generated grammar
// and the callbacks its productions call: lexing modes and tokens, the parse
// context of one parse, the semantic values that pass between productions,
// and the callbacks. Nothing outside linker/script/ includes it.
#ifndef LINKER_SCRIPT_PARSE_H
#define LINKER_SCRIPT_PARSE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/options/input-arguments.h"

namespace quarry {

class Expression;
class Expression_pool;
class Parsed_command_line;
class Script_state;
class Version_script_data;
struct Version_node;
struct Version_pattern_list;
struct Version_dependency_list;

// Which characters make a name and which keyword table applies.
enum Lex_mode : int {
  LEX_SCRIPT = 0,
  LEX_EXPRESSION = 1,
  LEX_VERSION_SCRIPT = 2,
  LEX_DYNAMIC_LIST = 3,
};

enum Token_kind : int {
  TOKEN_INVALID = 0,
  TOKEN_EOF = 1,
  TOKEN_STRING = 2,
  TOKEN_QUOTED_STRING = 3,
  TOKEN_OPERATOR = 4,
  TOKEN_INTEGER = 5,
};

// The start tokens: the first token of a parse picks the sub-language.
enum Script_start_token : int {
  PARSING_LINKER_SCRIPT_TOKEN = 355,
  PARSING_VERSION_SCRIPT_TOKEN = 356,
  PARSING_DEFSYM_TOKEN = 357,
  PARSING_DYNAMIC_LIST_TOKEN = 358,
  PARSING_SECTIONS_BLOCK_TOKEN = 359,
  PARSING_SECTION_COMMANDS_TOKEN = 360,
  PARSING_MEMORY_DEF_TOKEN = 361,
};

struct Script_token {
  Token_kind kind = TOKEN_INVALID;
  const char* text = nullptr;  // into the script text; names, strings, integers
  size_t length = 0;           // a quoted string's without its quotes
  int operator_code = 0;
  int line = 0;
  int column = 0;
};

struct Keyword_row {
  const char* keyword;
  int token_code;
};

struct Keyword_table {
  const Keyword_row* rows;
  size_t count;
};

extern const Keyword_table script_keyword_table;
extern const Keyword_table version_script_keyword_table;
extern const Keyword_table dynamic_list_keyword_table;

// The token code of NAME in TABLE, 0 when it is not a keyword there.
int find_keyword(const Keyword_table& table, const char* name, size_t length);

// Lexes one text, which must end with a NUL byte at TEXT[LENGTH]. Tokens
// point into the text, which therefore outlives every token.
class Script_lexer {
 public:
  Script_lexer(const char* text, size_t length, Lex_mode mode, int start_token);

  Lex_mode mode() const { return mode_; }
  void set_mode(Lex_mode mode) { mode_ = mode; }
  const Script_token& next_token();
  const Script_token& next_token_or_start();
  const Script_token& current_token() const { return token_; }

 private:
  void lex_next_token();
  bool skip_blanks_and_comments();
  void make_token(Token_kind kind, const char* start, size_t length, int code);
  size_t name_char_length(const char* p) const;
  bool can_start_name(const char* p) const;
  void lex_name(const char* start);
  void lex_number(const char* start);

  const char* text_;
  size_t length_;
  const char* position_;
  Lex_mode mode_;
  int pending_start_token_;
  Script_token token_;
  int line_ = 1;
  const char* line_start_;
};

// The 64-bit value of an integer token: base prefixes, a K or M suffix, and
// saturation at the largest value. False when the digits do not all convert
// (an "8" after a leading "0").
bool integer_value(const char* text, size_t length, uint64_t* value);

// A name of the script text: not NUL-terminated.
struct Parse_string {
  const char* value;
  size_t length;
};

struct Name_list {
  std::vector<std::string> names;
};

// Sorts of input section and file patterns.
enum Section_sort_kind : int {
  SORT_NONE = 0,
  SORT_BY_NAME_KIND = 1,
  SORT_BY_ALIGNMENT_KIND = 2,
  SORT_BY_NAME_ALIGNMENT = 3,
  SORT_BY_ALIGNMENT_NAME = 4,
  SORT_BY_INIT_PRIORITY_KIND = 5,
};

struct Section_pattern {
  const char* value;
  size_t length;
  int sort;
};

struct Section_pattern_list {
  std::vector<Section_pattern> patterns;
};

struct Wildcard_sections {
  Section_pattern_list* patterns;
  Name_list* exclusions;
};

struct Input_section_spec {
  Section_pattern file;
  Section_pattern_list* patterns;
  Name_list* exclusions;
};

struct Output_section_header {
  Expression* address;
  int section_type;  // 0 normal, 1 NOLOAD, 2 DSECT, 3 COPY, 4 INFO, 5 OVERLAY
  Expression* load_address;
  Expression* alignment;
  Expression* subalignment;
  int constraint;  // 0 none, 1 ONLY_IF_RO, 2 ONLY_IF_RW, 3 SPECIAL
};

struct Output_section_trailer {
  Expression* fill;
  Name_list* phdrs;
};

struct Phdr_info {
  bool includes_filehdr;
  bool includes_phdrs;
  bool flags_given;
  uint32_t flags;
  Expression* load_address;
};

enum Script_parse_status : int {
  PARSE_OK = 0,
  PARSE_ABORTED = 1,
  PARSE_MEMORY_EXHAUSTED = 2,
};

// One parse. The caller builds it on its stack; what the productions make
// in passing (name lists, pattern lists) lives as long as it does, and
// whatever outlives the parse is copied by the callback that keeps it.
class Script_parse_context {
 public:
  Script_parse_context(const char* file_name, Script_lexer* lexer, Lex_mode starting_mode,
                       Parsed_command_line* command_line, Script_state* state, const Position_options& input_options);
  ~Script_parse_context();
  Script_parse_context(const Script_parse_context&) = delete;
  Script_parse_context& operator=(const Script_parse_context&) = delete;

  // The lexing modes the grammar pushes and pops.
  void push_lex_mode(Lex_mode mode);
  void pop_lex_mode();
  Lex_mode saved_lex_mode() const { return lex_modes_.back(); }
  void push_language(int language) { languages_.push_back(language); }
  void pop_language();
  int language() const { return languages_.back(); }

  // Where the productions' passing values live.
  Name_list* new_name_list();
  Section_pattern_list* new_section_pattern_list();
  Expression* keep(Expression* expression);
  Expression_pool* expression_pool();

  // The inputs INPUT, GROUP and AS_NEEDED collected, made on first use.
  Input_argument_list* inputs();
  // Collected inputs go straight into LIST (a -T script's command line).
  void set_inputs(Input_argument_list* list) { inputs_ = list; }
  bool collected_inputs() const { return inputs_ != nullptr && !inputs_->empty(); }
  bool owns_inputs() const { return owned_inputs_ != nullptr; }
  std::unique_ptr<Input_argument_list> release_inputs();

  std::string file_name;
  Position_options input_options;
  bool defsym = false;
  bool in_group = false;
  bool in_sysroot = false;
  bool skip_on_incompatible_target = false;
  bool found_incompatible_target = false;
  Parsed_command_line* command_line;
  Script_state* script_state;
  Version_script_data* version_script;
  Script_lexer* lexer;
  int line = 0;
  int column = 0;
  // The directory an INCLUDE inside an input script is looked for in first.
  std::string include_directory;

 private:
  std::vector<Lex_mode> lex_modes_;
  std::vector<int> languages_;
  std::vector<std::unique_ptr<Name_list>> name_lists_;
  std::vector<std::unique_ptr<Section_pattern_list>> pattern_lists_;
  std::unique_ptr<Input_argument_list> owned_inputs_;
  Input_argument_list* inputs_ = nullptr;
};

struct Input_script_file;

// Parses an input script into STATE; the inputs it names come back in
// *INPUTS (null when none).
Script_parse_status parse_input_script(const Input_script_file& file, const Position_options& options, bool in_group,
                                       Script_state* state, std::unique_ptr<Input_argument_list>* inputs,
                                       bool* found_incompatible);

// Runs the generated parser over the context's lexer.
Script_parse_status parse_script(Script_parse_context* context);

// "%s:%d:%d: %s" with the context's file and last token position; an error.
void report_script_error(Script_parse_context* context, const char* message);
void report_script_warning(Script_parse_context* context, const char* message);

// The syntax-error text of a parser state: UNEXPECTED is the display name
// of the lookahead (null for none), EXPECTED up to four display names.
std::string format_syntax_error(const char* unexpected, const char* const* expected, int expected_count);
// A display name from the parser's symbol table as messages print it.
std::string unquote_symbol_name(const char* name);

// Grammar callbacks: script state and assignments.
void script_assignment(Script_parse_context* context, const char* name, size_t length, Expression* expression,
                       bool provide, bool hidden);
void script_assertion(Script_parse_context* context, Expression* expression, const char* message, size_t length);
void script_symbol_reference(Script_parse_context* context, const char* name, size_t length);
Expression* script_name_expression(Script_parse_context* context, const char* name, size_t length);

// Input and option commands.
void script_include_file(Script_parse_context* context, int start_token, const char* name, size_t length);
void script_add_file(Script_parse_context* context, const char* name, size_t length);
void script_input_library(Script_parse_context* context, const char* name, size_t length);
void script_open_group(Script_parse_context* context);
void script_close_group(Script_parse_context* context);
void script_open_as_needed(Script_parse_context* context);
void script_close_as_needed(Script_parse_context* context);
void script_parse_option(Script_parse_context* context, const char* text, size_t length);
void script_entry_option(Script_parse_context* context, const char* name, size_t length);
void script_common_allocation(Script_parse_context* context, bool define);
void script_search_dir_option(Script_parse_context* context, const char* directory, size_t length);
bool script_output_format_matches(Script_parse_context* context, const char* name, size_t length);
void script_target_format(Script_parse_context* context, const char* name, size_t length);
void enter_version_mode(Script_parse_context* context);
void enter_expression_mode(Script_parse_context* context);

// SECTIONS, MEMORY and PHDRS hand-overs to the sections plan.
void script_open_sections(Script_parse_context* context);
void script_close_sections(Script_parse_context* context);
void script_open_output_section(Script_parse_context* context, const char* name, size_t length,
                                const Output_section_header* header);
void script_close_output_section(Script_parse_context* context, const Output_section_trailer* trailer);
void script_add_data(Script_parse_context* context, int data_code, Expression* expression);
void script_fill(Script_parse_context* context, Expression* expression);
void script_input_section_spec(Script_parse_context* context, const Input_section_spec* spec, bool keep);
void script_data_segment_align_seen(Script_parse_context* context);
void script_relro_end_seen(Script_parse_context* context);
void script_note_segment_start(Script_parse_context* context);
void script_section_region(Script_parse_context* context, const char* name, size_t length, bool set_address);
void script_memory_region_entry(Script_parse_context* context, const char* name, size_t length, int attributes,
                                Expression* origin, Expression* length_expr);
int memory_attribute_bits(Script_parse_context* context, const char* text, size_t length, bool invert);
Expression* script_origin_of_region(Script_parse_context* context, const char* name, size_t length);
Expression* script_length_of_region(Script_parse_context* context, const char* name, size_t length);
void script_phdr_entry(Script_parse_context* context, const char* name, size_t length, unsigned int p_type,
                       const Phdr_info* info);
unsigned int phdr_type_by_name(Script_parse_context* context, const char* name, size_t length);
// The section types the layout cannot make: reported, parsing goes on.
void script_unsupported_section_type(Script_parse_context* context, const char* keyword);
void script_phdrs_syntax_error(Script_parse_context* context);

// Version scripts and dynamic lists.
Version_pattern_list* script_version_pattern(Script_parse_context* context, Version_pattern_list* list,
                                             const char* text, size_t length, bool exact);
Version_pattern_list* script_join_patterns(Script_parse_context* context, Version_pattern_list* outer,
                                           Version_pattern_list* inner);
Version_node* script_version_node(Script_parse_context* context, Version_pattern_list* global,
                                  Version_pattern_list* local);
Version_dependency_list* script_version_dependency(Script_parse_context* context, Version_dependency_list* list,
                                                   const char* name, size_t length);
void script_register_vers_node(Script_parse_context* context, const char* tag, size_t tag_length, Version_node* node,
                               Version_dependency_list* dependencies);
void enter_language(Script_parse_context* context, const char* name, size_t length);
void pop_language(Script_parse_context* context);

}  // namespace quarry

#endif
