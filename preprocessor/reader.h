// The preprocessor's run: one prepx_reader owns the input buffers, the
// lexer state, token storage, identifiers, options and the host's hooks.
// This is the host's interface: its entry points carry the prefix prepx_.
// Routines shared only inside the library are in namespace prepx
// (reader-internal.h). Everything here is single-threaded: a reader belongs
// to the thread that created it.
#ifndef PREPROCESSOR_READER_H
#define PREPROCESSOR_READER_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "preprocessor/annotated-location.h"
#include "preprocessor/identifier.h"
#include "preprocessor/line-map.h"
#include "utility/drivers/obstack.h"

struct prepx_reader;
struct prepx_token;
struct prepx_file;
struct prepx_include_dir;
struct probe_table;
struct dependency_record;
struct identifier_table;

// ---- Character sets ------------------------------------------------------

struct conversion_buffer {
  unsigned char* text;  // checked allocator
  size_t capacity;
  size_t length;
};

using convert_fn = bool (*)(intptr_t descriptor, const unsigned char* from, size_t length, conversion_buffer* to);

struct charset_converter {
  convert_fn function;
  // An iconv descriptor, the big-endian flag of a built-in UTF-16/32 side,
  // or -1 for the identity.
  intptr_t descriptor;
  int32_t width;
};

void prepx_setup_converters(prepx_reader* reader);
void prepx_release_converters(prepx_reader* reader);
const char* prepx_default_wide_charset(prepx_reader* reader);
// Converts and terminates a file's text; takes ownership of INPUT.
unsigned char* prepx_convert_input(prepx_reader* reader, const char* input_charset, unsigned char* input, size_t size,
                                   size_t length, const unsigned char** buffer_start, size_t* out_length);
const char* prepx_default_input_charset();
unsigned char prepx_exec_char(prepx_reader* reader, unsigned char c);

// ---- Diagnostics ---------------------------------------------------------

enum prepx_level : int32_t {
  prepx_level_warning = 0,
  prepx_level_warning_syshdr = 1,
  prepx_level_pedantic = 2,
  prepx_level_error = 3,
  prepx_level_internal = 4,
  prepx_level_note = 5,
  prepx_level_fatal = 6,
};

enum prepx_category : int32_t {
  category_none = 0,
  category_deprecated = 1,
  category_comments = 2,
  category_trigraphs = 4,
  category_multichar = 5,
  category_traditional = 6,
  category_long_long = 7,
  category_endif_labels = 8,
  category_variadic_macros = 10,
  category_builtin_macro_redefined = 11,
  category_undef = 13,
  category_unused_macros = 14,
  category_cxx_operator_names = 15,
  category_normalize = 16,
  category_warning_directive = 18,
  category_literal_suffix = 19,
  category_date_time = 20,
  category_pedantic = 21,
  category_c90_c99_compat = 22,
  category_cxx11_compat = 23,
  category_expansion_to_defined = 24,
};

bool prepx_diagnostic_at(prepx_reader* reader, int level, int category, source_loc location, const char* format,
                         va_list* args);
bool prepx_diagnostic_with_line(prepx_reader* reader, int level, int category, source_loc location, unsigned column,
                                const char* format, va_list* args);
bool prepx_diagnostic_at_richloc(prepx_reader* reader, int level, annotated_location* where, const char* format,
                                 va_list* args);
bool report_at_current_token(prepx_reader* reader, int level, int category, const char* format, va_list* args);

bool prepx_report_error(prepx_reader* reader, int level, const char* format, ...);
bool prepx_report_warning(prepx_reader* reader, int category, const char* format, ...);
bool prepx_report_pedantic(prepx_reader* reader, int category, const char* format, ...);
bool prepx_report_syshdr_warning(prepx_reader* reader, int category, const char* format, ...);
bool prepx_report_error_at_line(prepx_reader* reader, int level, source_loc location, unsigned column,
                                const char* format, ...);
bool prepx_report_warning_at_line(prepx_reader* reader, int category, source_loc location, unsigned column,
                                  const char* format, ...);
bool prepx_report_pedantic_at_line(prepx_reader* reader, int category, source_loc location, unsigned column,
                                   const char* format, ...);
bool prepx_report_syshdr_warning_at_line(prepx_reader* reader, int category, source_loc location, unsigned column,
                                         const char* format, ...);
bool prepx_report_error_at_loc(prepx_reader* reader, int level, source_loc location, const char* format, ...);
bool prepx_report_error_annotated(prepx_reader* reader, int level, annotated_location* where, const char* format, ...);
bool prepx_report_system_error(prepx_reader* reader, int level, const char* message);
bool prepx_report_file_system_error(prepx_reader* reader, int level, const char* file, source_loc location);

// ---- Tokens --------------------------------------------------------------

enum prepx_token_type : uint8_t {
  PX_EQ = 0,
  PX_NOT,
  PX_GREATER,
  PX_LESS,
  PX_PLUS,
  PX_MINUS,
  PX_MULT,
  PX_DIV,
  PX_MOD,
  PX_AND,
  PX_OR,
  PX_XOR,
  PX_RSHIFT,
  PX_LSHIFT,
  PX_COMPL,
  PX_AND_AND,
  PX_OR_OR,
  PX_QUERY,
  PX_COLON,
  PX_COMMA,
  PX_OPEN_PAREN,
  PX_CLOSE_PAREN,
  PX_EOF,
  PX_EQ_EQ,
  PX_NOT_EQ,
  PX_GREATER_EQ,
  PX_LESS_EQ,
  PX_PLUS_EQ,
  PX_MINUS_EQ,
  PX_MULT_EQ,
  PX_DIV_EQ,
  PX_MOD_EQ,
  PX_AND_EQ,
  PX_OR_EQ,
  PX_XOR_EQ,
  PX_RSHIFT_EQ,
  PX_LSHIFT_EQ,
  PX_HASH,
  PX_PASTE,
  PX_OPEN_SQUARE,
  PX_CLOSE_SQUARE,
  PX_OPEN_BRACE,
  PX_CLOSE_BRACE,
  PX_SEMICOLON,
  PX_ELLIPSIS,
  PX_PLUS_PLUS,
  PX_MINUS_MINUS,
  PX_DEREF,
  PX_DOT,
  PX_SCOPE,
  PX_DEREF_STAR,
  PX_DOT_STAR,
  PX_ATSIGN,
  PX_NAME,
  PX_AT_NAME,
  PX_NUMBER,
  PX_CHAR,
  PX_WCHAR,
  PX_CHAR16,
  PX_CHAR32,
  PX_UTF8CHAR,
  PX_OTHER,
  PX_STRING,
  PX_WSTRING,
  PX_STRING16,
  PX_STRING32,
  PX_UTF8STRING,
  PX_OBJC_STRING,
  PX_HEADER_NAME,
  PX_CHAR_USERDEF,
  PX_WCHAR_USERDEF,
  PX_CHAR16_USERDEF,
  PX_CHAR32_USERDEF,
  PX_UTF8CHAR_USERDEF,
  PX_STRING_USERDEF,
  PX_WSTRING_USERDEF,
  PX_STRING16_USERDEF,
  PX_STRING32_USERDEF,
  PX_UTF8STRING_USERDEF,
  PX_COMMENT,
  PX_MACRO_ARG,
  PX_PRAGMA,
  PX_PRAGMA_EOL,
  PX_PADDING,
  PX_TYPE_COUNT
};
// The last type that can be followed by '=' to form an assignment.
inline constexpr int PX_LAST_EQ = PX_LSHIFT;

enum prepx_token_flag : uint16_t {
  after_white = 1,
  digraph = 2,
  stringify_arg = 4,
  paste_left = 8,
  named_op = 16,
  after_fallthrough = 32,
  line_start = 64,
  pure_zero = 128,
  sp_digraph = 256,
  sp_after_white = 512,
  no_expand = 1024,
};

enum prepx_token_category { category_operator, category_identifier, category_literal, category_nothing };

struct prepx_string {
  uint32_t length;
  const unsigned char* text;
};

struct prepx_token {
  source_loc src_loc;
  uint8_t type;
  uint16_t flags;
  union {
    struct {
      prepx_identifier* node;
      prepx_identifier* spelling;
    } ident;
    prepx_string str;
    struct {
      uint32_t arg_no;
      prepx_identifier* spelling;
    } macro_arg;
    uint32_t token_no;
    const prepx_token* source;
    uint32_t pragma;
  } val;
};

prepx_token_category prepx_token_category_of(int type);
const char* prepx_token_type_name(int type, unsigned flags);
// The spelling-table text of a type (operators' spellings, the other types'
// names).
const char* prepx_type_spelling(int type);

struct token_run {
  token_run* next;
  token_run* prev;
  prepx_token* base;
  prepx_token* limit;
};

struct prepx_pool_block {
  prepx_pool_block* next;
  unsigned char* base;
  unsigned char* front;
  unsigned char* limit;
};

struct comment_entry {
  char* text;
  source_loc loc;
};

struct comment_table {
  comment_entry* entries;
  int32_t count;
  int32_t capacity;
};

// One entry of the macro-context stack; the base entry reads the lexer.
struct macro_context {
  macro_context* prev;
  macro_context* next;
  uint8_t kind;  // 0 token pointers, 1 tokens, 2 token pointers with locations
  union {
    const prepx_token* tokens;
    const prepx_token** pointers;
    const unsigned char* text;  // a traditional-mode text context
  } first, last;
  void* macro;
  // Storage the entry owns, released when it is popped: a pool block (the
  // token pointers of a substituted expansion), and text from the checked
  // allocator (a traditional-mode expansion). Null when the tokens belong to
  // a macro or an argument.
  prepx_pool_block* pool;
  void* buffer;
};

// ---- Buffers ---------------------------------------------------------------

struct line_note {
  const unsigned char* pos;
  uint32_t type;
};

enum prepx_buffer_flag : uint8_t { warned_line_comment = 1, from_stage3 = 2, return_at_eof = 4 };

struct prepx_buffer {
  const unsigned char* cur;
  const unsigned char* line_base;
  const unsigned char* next_line;
  const unsigned char* buf;
  const unsigned char* rlimit;
  const unsigned char* to_free;
  line_note* notes;
  uint32_t cur_note, notes_used, notes_cap;
  prepx_buffer* prev;
  prepx_file* file;
  const unsigned char* timestamp;
  void* if_stack;
  bool need_line;
  uint8_t flags;
  uint8_t sysp;
  prepx_include_dir* dir;
  charset_converter input_conv;
};

struct prepx_lex_state {
  uint8_t in_directive;
  uint8_t directive_keeps_padding;
  uint8_t skipping_group;
  uint8_t angle_header_names;
  uint8_t in_if_expression;
  uint8_t keep_comments;
  uint8_t va_args_allowed;
  uint8_t poisoned_allowed;
  uint8_t expansion_blocked;
  uint8_t collecting_args;
  uint8_t in_has_include;
  uint8_t discarding_output;
  int32_t skip_evaluation;
  uint8_t in_deferred_pragma;
  uint8_t deferred_pragma_expands;
  uint8_t save_comments_off;
};

// Source language codes.
enum prepx_language : int32_t {
  lang_gnuc89 = 0,
  lang_gnuc99,
  lang_gnuc11,
  lang_stdc89,
  lang_stdc94,
  lang_stdc99,
  lang_stdc11,
  lang_gnucxx98,
  lang_cxx98,
  lang_gnucxx11,
  lang_cxx11,
  lang_gnucxx14,
  lang_cxx14,
  lang_gnucxx1z,
  lang_cxx1z,
  lang_asm,
};

struct prepx_options {
  uint32_t tab_stop;
  int32_t language;
  uint8_t is_cxx;
  uint8_t objc;
  uint8_t discard_comments, discard_comments_in_macros;
  uint8_t trigraphs, digraphs;
  uint8_t extended_numbers;
  uint8_t utf_literals, utf8_char_literals, raw_strings;
  uint8_t print_include_names;
  uint8_t warn_deprecated;
  uint8_t warn_comments;
  uint8_t warn_date_time;
  uint8_t warn_trigraphs;
  uint8_t warn_multichar;
  uint8_t warn_traditional;
  uint8_t warn_long_long;
  uint8_t warn_endif_labels;
  uint8_t warn_num_sign_change;
  uint8_t warn_variadic_macros, warn_builtin_macro_redefined;
  uint8_t warn_implicit_fallthrough;
  uint8_t remap_names;
  uint8_t dollars_in_identifiers;
  uint8_t extended_identifiers;
  uint8_t warn_dollars;
  uint8_t warn_undef, warn_expansion_to_defined, warn_unused_macros;
  uint8_t c99;
  uint8_t strict_std;
  uint8_t pedantic;
  uint8_t preprocessed;
  uint8_t track_macro_expansion;
  uint8_t operator_names;
  uint8_t warn_cxx_operator_names;
  uint8_t traditional;
  uint8_t user_literals;
  uint8_t warn_literal_suffix;
  uint8_t numeric_literal_extensions;
  uint8_t c11_identifiers;
  uint8_t binary_constants, digit_separators;
  const char* narrow_charset;
  const char* wide_charset;
  const char* input_charset;
  int32_t warn_normalize;
  uint8_t warn_invalid_pch;
  int8_t warn_c90_c99_compat;
  uint8_t warn_cxx11_compat;
  int32_t deps_style;
  uint8_t deps_missing_files, deps_phony_targets, deps_ignore_main_file, deps_need_output;
  size_t precision, char_precision, int_precision, wchar_precision;
  uint8_t unsigned_char, unsigned_wchar, bytes_big_endian;
  uint8_t stdc_0_in_system_headers;
  uint8_t directives_only;
  uint8_t canonical_system_headers;
};

struct prepx_callbacks {
  void (*line_change)(prepx_reader*, const prepx_token*, int);
  void (*file_change)(prepx_reader*, const file_line_map*);
  void (*dir_change)(prepx_reader*, const char*);
  void (*include)(prepx_reader*, source_loc, const unsigned char*, const char*, int, const prepx_token**);
  void (*define)(prepx_reader*, source_loc, prepx_identifier*);
  void (*undef)(prepx_reader*, source_loc, prepx_identifier*);
  void (*ident)(prepx_reader*, source_loc, const prepx_string*);
  void (*def_pragma)(prepx_reader*, source_loc);
  int (*valid_pch)(prepx_reader*, const char*, int);
  void (*read_pch)(prepx_reader*, const char*, int, const char*);
  const char* (*missing_header)(prepx_reader*, const char*, prepx_include_dir**);
  prepx_identifier* (*macro_to_expand)(prepx_reader*, const prepx_token*);
  bool (*diagnostic)(prepx_reader*, int level, int category, annotated_location*, const char* message, va_list* args);
  void (*used_define)(prepx_reader*, source_loc, prepx_identifier*);
  void (*used_undef)(prepx_reader*, source_loc, prepx_identifier*);
  void (*used)(prepx_reader*, source_loc, prepx_identifier*);
  void (*before_define)(prepx_reader*);
  int (*has_attribute)(prepx_reader*);
  // True when the built-in or conditional NAME is the host's own (the
  // host may install its definition meanwhile).
  bool (*user_builtin_macro)(prepx_reader*, prepx_identifier*);
  int64_t (*get_source_date_epoch)(prepx_reader*);
  const char* (*get_suggestion)(prepx_reader*, const char*, const char* const*);
};

struct prepx_reader {
  prepx_buffer* buffer_top;
  prepx_buffer* overlay_saved_buffer;
  prepx_lex_state state;
  line_map_registry* line_maps;
  source_loc directive_loc;
  prepx_pool_block* aligned_pool;
  prepx_pool_block* unaligned_pool;
  prepx_pool_block* free_pools;
  macro_context base_context;
  macro_context* context;
  void* current_directive;
  prepx_token directive_result;
  source_loc invocation_loc;
  prepx_identifier* top_macro;
  bool about_to_expand;
  prepx_include_dir* quote_chain;
  prepx_include_dir* bracket_chain;
  prepx_include_dir* no_search_dir;
  prepx_file* all_files;
  prepx_file* main_file;
  probe_table* file_table;
  probe_table* dir_table;
  void* table_entry_blocks;
  probe_table* missing_files;
  obstack missing_names;
  bool quote_ignores_source_dir;
  bool seen_once_only;
  prepx_identifier* guard_macro;
  prepx_identifier* guard_ifndef_macro;
  bool guard_valid;
  prepx_token* cur_token;
  token_run base_run;
  token_run* cur_run;
  uint32_t lookaheads;
  uint32_t keep_tokens;
  unsigned char* macro_text;
  uint32_t macro_text_len;
  charset_converter narrow_conv, utf8_conv, char16_conv, char32_conv, wide_conv;
  unsigned char* date_text;
  unsigned char* time_text;
  int64_t source_date_epoch;
  prepx_token avoid_paste_token;
  prepx_token eof_token;
  dependency_record* deps;
  obstack node_pool;
  obstack buffer_pool;
  void* pragmas;
  prepx_callbacks callbacks;
  identifier_table* identifiers;
  void* op_stack;
  void* op_limit;
  prepx_options options;
  prepx_identifier* node_defined;
  prepx_identifier* node_true;
  prepx_identifier* node_false;
  prepx_identifier* node_va_args;
  prepx_identifier* node_has_include;
  prepx_identifier* node_has_include_next;
  bool owns_identifiers;
  unsigned char* trad_out_base;
  unsigned char* trad_out_limit;
  unsigned char* trad_out_cur;
  source_loc trad_out_first_line;
  const unsigned char* saved_cur;
  const unsigned char* saved_rlimit;
  const unsigned char* saved_next_line;
  void* saved_state;
  uint32_t counter;
  comment_table comments;
  void* pushed_macros;
  source_loc* forced_token_loc;
  // A fall-through comment was seen and no token of the buffer followed it.
  bool pending_fallthrough;
  const prepx_buffer* fallthrough_buffer;
  bool lookaheads_replayed;
  // Set while a host hook reads tokens itself: an EOF that ends a context
  // (an argument being expanded ahead) stays to be read again, so that it
  // still ends what it belongs to.
  bool hold_context_eof;
};

// ---- Reader set-up (the defaults every later piece starts from) -----------

prepx_reader* prepx_create_reader(int language, identifier_table* table, line_map_registry* line_maps);
void prepx_set_language(prepx_reader* reader, int language);
// Points the reader at REGISTRY: the lines it reads from here on are
// recorded there. The reader never owns the registry.
void prepx_set_line_maps(prepx_reader* reader, line_map_registry* registry);
void prepx_destroy_reader(prepx_reader* reader);
void prepx_finish_options(prepx_reader* reader);
void prepx_finish(prepx_reader* reader, FILE* deps_stream);
// The process-wide file-prefix map, newest entry first; a remapped name is
// a new string owned by the caller, an unmapped one is NAME itself.
int add_file_prefix_map(const char* argument);
const char* remap_file_prefix(const char* name);
void clear_file_prefix_maps();
prepx_options* prepx_reader_options(prepx_reader* reader);
prepx_callbacks* prepx_get_callbacks(prepx_reader* reader);
const char* prepx_named_operator_name(int type);
// The expanded token stream; without macros yet, the lexer's tokens minus
// padding.
const prepx_token* prepx_next_token(prepx_reader* reader);

// ---- Lexer -----------------------------------------------------------------

const prepx_token* prepx_look_ahead(prepx_reader* reader, unsigned index);
void append_line_note(prepx_buffer* buffer, const unsigned char* pos, uint32_t type);
// Skips a block comment from just after its "/*"; true when the input ends
// first. SINK, when given, receives the comment's text line by line.
using comment_sink = void (*)(void* data, const unsigned char* text, size_t length);
bool skip_block_comment_text(prepx_reader* reader, comment_sink sink = nullptr, void* data = nullptr);
void prepx_force_locations(prepx_reader* reader, source_loc* location);
void prepx_release_locations(prepx_reader* reader);
comment_table* prepx_comment_table(prepx_reader* reader);
// The vector scan for the next '\n', '\r', '\\' or '?' (the scalar loop
// is kept for tests that compare the two).
const unsigned char* find_line_special(const unsigned char* s);
const unsigned char* find_line_special_scalar(const unsigned char* s);
void init_line_scanner();

unsigned prepx_token_spelling_bound(const prepx_token* token);
unsigned char* prepx_write_spelling(prepx_reader* reader, const prepx_token* token, unsigned char* out,
                                    bool for_string);
unsigned char* prepx_token_text(prepx_reader* reader, const prepx_token* token);
void prepx_print_token(const prepx_token* token, FILE* stream);
void prepx_print_rest_of_line(prepx_reader* reader, FILE* stream);
unsigned char* prepx_line_as_text(prepx_reader* reader, const unsigned char* directive_name);
int utf8_to_ucn(unsigned char* out, const unsigned char* text);
bool prepx_needs_space_between(prepx_reader* reader, const prepx_token* first, const prepx_token* second);
int prepx_token_value_kind(const prepx_token* token);
bool prepx_token_is_name(const prepx_token* token, const char* text);

token_run* next_token_run(token_run* run);
void init_token_run(token_run* run, unsigned count);

extern unsigned char trigraph_map[256];

// ---- Identifiers -----------------------------------------------------------

enum prepx_node_type : uint8_t { node_void = 0, node_macro = 1, node_assertion = 2 };
// Identifier flags as weights in the word shared with node_type.
enum prepx_id_flag : uint16_t {
  id_operator = 1,
  id_poisoned = 2,
  id_builtin = 4,
  id_diagnostic = 8,
  id_warn = 16,
  id_disabled = 32,
  id_macro_param = 64,
  id_used = 128,
  id_conditional = 256,
  id_warn_operator = 512,
};

prepx_identifier* prepx_intern(prepx_reader* reader, const char* text, size_t length);
bool prepx_is_defined(prepx_reader* reader, const char* text, size_t length);
void prepx_each_identifier(prepx_reader* reader, int (*callback)(prepx_reader*, prepx_identifier*, void*), void* data);
// The identifier hash: h = h * 67 + (c - 113) per byte, then h + length.
inline uint32_t identifier_hash_step(uint32_t h, unsigned char c) { return h * 67 + (c - 113); }

// ---- Numbers ---------------------------------------------------------------

struct prepx_num {
  uint64_t high;
  uint64_t low;
  bool is_unsigned;
  bool overflow;
};

enum prepx_num_flag : uint32_t {
  num_category = 0x000F,
  num_invalid = 0,
  num_integer = 1,
  num_floating = 2,
  num_width = 0x00F0,
  num_small = 0x10,
  num_medium = 0x20,
  num_large = 0x40,
  num_radix = 0x0F00,
  num_decimal = 0x100,
  num_hex = 0x200,
  num_octal = 0x400,
  num_binary = 0x800,
  num_unsigned = 0x1000,
  num_imaginary = 0x2000,
  num_decimal_float = 0x4000,
  num_default = 0x8000,
  num_width_w = 0x10000,
  num_width_q = 0x20000,
  num_fract = 0x100000,
  num_accum = 0x200000,
  num_floatn = 0x400000,
  num_floatnx = 0x800000,
  num_userdef = 0x1000000,
};

unsigned prepx_classify_number(prepx_reader* reader, const prepx_token* token, const char** ud_suffix,
                               source_loc location);
prepx_num prepx_interpret_integer(prepx_reader* reader, const prepx_token* token, unsigned flags);
unsigned prepx_float_suffix_flags(prepx_reader* reader, const unsigned char* text, size_t length);
unsigned prepx_int_suffix_flags(prepx_reader* reader, const unsigned char* text, size_t length);
prepx_num prepx_num_sign_extend(prepx_num value, size_t precision);
int userdef_char_type(int type);
int userdef_string_type(int type);
int userdef_char_base_type(int type);
int userdef_string_base_type(int type);
bool is_userdef_char_type(int type);
bool is_userdef_string_type(int type);
const unsigned char* userdef_suffix_start(const prepx_token* token);

// ---- UCNs ------------------------------------------------------------------

enum normalization_level : int32_t {
  level_nfkc = 0,
  level_nfc = 1,
  level_identifier_nfc = 2,
  level_unnormalized = 3,
};

struct normalization_state {
  uint32_t previous;
  uint8_t previous_class;
  int32_t level;
};

inline void normalize_raise(normalization_state* s, int level) {
  if (s->level < level) s->level = level;
}

class string_literal_loc_reader {
 public:
  string_literal_loc_reader(source_loc location, line_map_registry* registry);
  source_span next_range();
  source_loc current() const { return loc_; }
  line_map_registry* registry() const { return registry_; }

 private:
  source_loc loc_;
  uint32_t step_;
  line_map_registry* registry_;
};

// ---- Literals --------------------------------------------------------------

struct substring_range_list {
  substring_range_list();
  ~substring_range_list();
  substring_range_list(const substring_range_list&) = delete;
  substring_range_list& operator=(const substring_range_list&) = delete;
  void append(source_span span);
  void append_ranges(unsigned n, string_literal_loc_reader* loc_reader);
  source_span* ranges;
  uint32_t count;
  uint32_t capacity;
};

bool prepx_interpret_string_1(prepx_reader* reader, const prepx_string* from, size_t count, prepx_string* to, int type,
                              string_literal_loc_reader* loc_readers, substring_range_list* ranges);
bool prepx_interpret_string(prepx_reader* reader, const prepx_string* from, size_t count, prepx_string* to, int type);
bool prepx_interpret_string_untranslated(prepx_reader* reader, const prepx_string* from, size_t count,
                                         prepx_string* to);
uint32_t prepx_interpret_charconst(prepx_reader* reader, const prepx_token* token, unsigned* chars_seen,
                                   int* is_unsigned);
const char* prepx_string_literal_ranges(prepx_reader* reader, const prepx_string* from,
                                        string_literal_loc_reader* loc_readers, size_t count, substring_range_list* out,
                                        int type);
void append_numeric_escape(size_t char_precision, bool bytes_big_endian, uint32_t value, conversion_buffer* to,
                           size_t width);

// ---- Macros ----------------------------------------------------------------

struct prepx_macro {
  prepx_identifier** parameters;
  union {
    prepx_token* tokens;
    const unsigned char* text;
  } expansion;
  source_loc line;
  uint32_t count;
  uint16_t parameter_count;
  uint8_t function_like : 1;
  uint8_t variadic : 1;
  uint8_t system_header : 1;
  uint8_t used : 1;
  uint8_t traditional : 1;
  uint8_t extra_paste_tokens : 1;
};

bool define_macro(prepx_reader* reader, prepx_identifier* node);
void clear_macro_definition(prepx_identifier* node);
int check_unused_macro(prepx_reader* reader, prepx_identifier* node, void* data);
void report_unused_macro(prepx_reader* reader, prepx_identifier* node);
bool prepx_is_function_like_macro(const prepx_identifier* node);
const unsigned char* prepx_macro_definition(prepx_reader* reader, prepx_identifier* node);
unsigned macro_real_token_count(const prepx_macro* macro);
// True when NODE is a duplicate parameter (the error is reported).
bool record_macro_parameter(prepx_reader* reader, prepx_macro* macro, prepx_identifier* node);

// ---- Traditional mode --------------------------------------------------------

bool read_logical_line(prepx_reader* reader);
bool scan_logical_line(prepx_reader* reader, prepx_macro* defining, bool builtin_args);
bool define_traditional_macro(prepx_reader* reader, prepx_macro* macro);
void save_replacement_text(prepx_reader* reader, prepx_macro* macro, unsigned index);
bool traditional_texts_differ(const prepx_macro* a, const prepx_macro* b);
// The replacement text as written back, parameter names in place of the
// argument slots: its length, and the copy (returns the end).
size_t traditional_text_length(const prepx_macro* macro);
unsigned char* copy_traditional_text(const prepx_macro* macro, unsigned char* dest);
// Makes the top buffer read [TEXT, TEXT + LENGTH) until remove_overlay;
// the byte at TEXT[LENGTH] must be a newline.
void overlay_buffer(prepx_reader* reader, const unsigned char* text, size_t length);
void remove_overlay(prepx_reader* reader);

// ---- Directives --------------------------------------------------------------

void prepx_define_macro_text(prepx_reader* reader, const char* text);
void prepx_define_formatted(prepx_reader* reader, const char* format, ...);
void prepx_undefine_name(prepx_reader* reader, const char* name);
void prepx_assert_text(prepx_reader* reader, const char* text);
void prepx_unassert_text(prepx_reader* reader, const char* text);
void prepx_undefine_all(prepx_reader* reader);
// The byte at TEXT[LENGTH] must be writable.
prepx_buffer* prepx_push_text_buffer(prepx_reader* reader, const unsigned char* text, size_t length, bool from_stage3);
void prepx_mark_system_header(prepx_reader* reader, int system, int c_linkage);
void prepx_rename_file(prepx_reader* reader, int reason, const char* name);
void prepx_set_callbacks(prepx_reader* reader, const prepx_callbacks* callbacks);
// The dependency record, made on first use.
dependency_record* prepx_dependencies(prepx_reader* reader);

using prepx_pragma_handler = void (*)(prepx_reader*);
void prepx_register_pragma(prepx_reader* reader, const char* space, const char* name, prepx_pragma_handler handler,
                           bool allows_expansion);
void prepx_register_deferred_pragma(prepx_reader* reader, const char* space, const char* name, unsigned pragma_kind,
                                    bool allows_expansion, bool namespace_allows_expansion);

// ---- Macro expansion ---------------------------------------------------------

const prepx_token* prepx_next_token_with_location(prepx_reader* reader, source_loc* location);
void prepx_skip_to_end(prepx_reader* reader);
void push_token_context(prepx_reader* reader, prepx_identifier* macro, const prepx_token* tokens, unsigned count);
bool prepx_in_system_macro(prepx_reader* reader);
// A buffer of token pointers filled front to back; LIMIT is its capacity.
struct token_buffer {
  const prepx_token** base;
  const prepx_token** cur;
  const prepx_token** limit;
};
// Appends TOKEN; with LOCATIONS the slot of the same index gets its virtual
// location (recorded in MAP when there is one). Returns the new end.
const prepx_token** tokens_buff_add_token(token_buffer* buffer, source_loc* locations, const prepx_token* token,
                                          source_loc virtual_loc, source_loc parameter_loc,
                                          const macro_expansion_map* map, unsigned index);
// A buffer of COUNT token pointers in a pool block of its own, which the
// context that gets it releases.
token_buffer tokens_buff_new(prepx_reader* reader, unsigned count, prepx_pool_block** block);
void push_pointer_context(prepx_reader* reader, prepx_identifier* macro, prepx_pool_block* pool,
                          const prepx_token** first, unsigned count);
// Kind 2: token pointers with a virtual location each; LOCATIONS is owned
// by the entry when POOL is.
void push_extended_context(prepx_reader* reader, prepx_identifier* macro, prepx_pool_block* pool, source_loc* locations,
                           const prepx_token** first, unsigned count);
void push_text_context(prepx_reader* reader, prepx_identifier* macro, const unsigned char* text, size_t length);

// ---- Built-in macros -------------------------------------------------------

enum prepx_builtin_kind : uint32_t {
  builtin_line = 0,
  builtin_date = 1,
  builtin_file = 2,
  builtin_base_file = 3,
  builtin_include_level = 4,
  builtin_time = 5,
  builtin_stdc = 6,
  builtin_pragma = 7,
  builtin_timestamp = 8,
  builtin_counter = 9,
  builtin_has_attribute = 10,
};

void install_builtin_macros(prepx_reader* reader);
void define_standard_macros(prepx_reader* reader, bool hosted);
int expand_builtin_macro(prepx_reader* reader, prepx_identifier* node, source_loc location, source_loc end);
unsigned char* quote_string_bytes(unsigned char* dest, const unsigned char* text, size_t length);

// ---- Files and the include stack ---------------------------------------------

// One directory of a search chain. Chains are the host's; directories met
// as an includer's directory or a mapped subdirectory are made here.
struct prepx_include_dir {
  prepx_include_dir* next;
  const char* name;
  uint32_t len;
  uint8_t sysp;  // 0 ordinary, 1 system, 2 system needing C linkage in C++
  // Pairs of names from the directory's "header.orx", null-terminated;
  // null until first read.
  char** name_map;
  // Builds the path of NAME in DIR (allocated), or null; when absent the
  // path is the directory's name and NAME joined by '/'.
  char* (*construct)(const char* name, prepx_include_dir* dir);
};

// One looked-up name from one starting directory.
struct prepx_file {
  char* name;
  char* path;  // the empty text means standard input
  char* pch_path;
  char* dir_name;
  prepx_file* next_file;
  const unsigned char* contents;
  const unsigned char* contents_start;
  prepx_identifier* guard_macro;
  prepx_include_dir* dir;
  struct stat st;  // its size is the converted length once read
  int32_t fd;
  int32_t err_no;
  uint16_t stack_count;
  bool once_only;
  bool dont_read;
  bool is_main_file;
  bool contents_valid;
  bool implicit_preinclude;
};

bool prepx_is_included(prepx_reader* reader, const char* name);
bool prepx_included_before(prepx_reader* reader, const char* name, source_loc location);
bool prepx_push_include(prepx_reader* reader, const char* name);
bool prepx_push_default_include(prepx_reader* reader, const char* name);
void prepx_set_include_chains(prepx_reader* reader, prepx_include_dir* quote, prepx_include_dir* bracket,
                              bool quote_ignores_source_dir);
void prepx_clear_file_cache(prepx_reader* reader);
const char* prepx_read_main_file(prepx_reader* reader, const char* name);
prepx_buffer* prepx_top_buffer(prepx_reader* reader);
prepx_file* prepx_buffer_file(prepx_buffer* buffer);
prepx_buffer* prepx_buffer_prev(prepx_buffer* buffer);
const char* prepx_file_path(const prepx_file* file);
prepx_include_dir* prepx_file_dir(const prepx_file* file);

#endif
