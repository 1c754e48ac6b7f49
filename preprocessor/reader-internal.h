// The routines the preprocessor library shares among its own files, behind
// the host interface of reader.h: lexing and buffers, token storage,
// identifiers, macros, directives, pragmas and files. A host never calls
// them; the library's tests do.
#ifndef PREPROCESSOR_READER_INTERNAL_H
#define PREPROCESSOR_READER_INTERNAL_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "preprocessor/reader.h"

namespace prepx {

// ---- Character sets ----------------------------------------------------------

// The converters a charset_converter's function points at: the identity,
// iconv's, and the built-in UTF-8/UTF-16/UTF-32 coders.
bool copy_unconverted(intptr_t, const unsigned char* from, size_t length, conversion_buffer* to);
bool convert_with_iconv(intptr_t descriptor, const unsigned char* from, size_t length, conversion_buffer* to);
bool utf8_to_utf16_converter(intptr_t big_endian, const unsigned char* from, size_t length, conversion_buffer* to);
bool utf8_to_utf32_converter(intptr_t big_endian, const unsigned char* from, size_t length, conversion_buffer* to);
bool utf16_to_utf8_converter(intptr_t big_endian, const unsigned char* from, size_t length, conversion_buffer* to);
bool utf32_to_utf8_converter(intptr_t big_endian, const unsigned char* from, size_t length, conversion_buffer* to);
charset_converter open_converter(prepx_reader* reader, const char* to, const char* from);
charset_converter converter_for_token_type(prepx_reader* reader, int type);
// The shortest UTF-8 form of VALUE (up to six bytes for 31 bits); returns
// the number of bytes written to OUT, which holds at least 6.
int encode_utf8_char(uint32_t value, unsigned char* out);
// Decodes one UTF-8 character at *IN (LIMIT bounds it) with the built-in
// coders' rules: 0 with *VALUE set, else EILSEQ or EINVAL.
int decode_utf8_char(const unsigned char** in, const unsigned char* limit, uint32_t* value);

// ---- Reader set-up (the defaults every later piece starts from) -----------

// Pushes TEXT of LENGTH bytes (the byte at TEXT[LENGTH] must be writable) as
// a new input buffer.
prepx_buffer* push_buffer(prepx_reader* reader, const unsigned char* text, size_t length, bool from_stage3);
void pop_buffer(prepx_reader* reader);
void backup_tokens(prepx_reader* reader, unsigned count);

// ---- Lexer -----------------------------------------------------------------

const prepx_token* lex_token(prepx_reader* reader);
prepx_token* scan_token(prepx_reader* reader);
prepx_token* scratch_token(prepx_reader* reader);
bool fetch_line(prepx_reader* reader);
void splice_line(prepx_reader* reader);
void process_line_notes(prepx_reader* reader, bool in_comment);
prepx_identifier* identifier_from_text(prepx_reader* reader, const unsigned char* text);
bool tokens_equal(const prepx_token* a, const prepx_token* b);
unsigned remaining_tokens_num_in_context(macro_context* context);
prepx_pool_block* take_pool_block(prepx_reader* reader, size_t size);
void return_pool_blocks(prepx_reader* reader, prepx_pool_block* chain);
void free_pool_blocks(prepx_pool_block* chain);
void grow_pool_block(prepx_reader* reader, prepx_pool_block** block, size_t extra);
prepx_pool_block* chain_pool_block(prepx_reader* reader, prepx_pool_block* block, size_t extra);
unsigned char* text_alloc(prepx_reader* reader, size_t size);
unsigned char* record_alloc(prepx_reader* reader, size_t size);

// ---- Identifiers -----------------------------------------------------------

void setup_identifiers(prepx_reader* reader, identifier_table* table);
void teardown_identifiers(prepx_reader* reader);

// ---- UCNs ------------------------------------------------------------------

bool valid_ucn(prepx_reader* reader, const unsigned char** cursor, const unsigned char* limit, int identifier_pos,
               normalization_state* nst, uint32_t* out, source_span* span, string_literal_loc_reader* loc_reader);
prepx_identifier* interpret_identifier(prepx_reader* reader, const unsigned char* spelling, size_t length);

// ---- Macros ----------------------------------------------------------------

bool check_argument_count(prepx_reader* reader, const prepx_macro* macro, const prepx_identifier* node, unsigned count);

// ---- Directives --------------------------------------------------------------

// The line that starts at the '#' just lexed: nonzero when it was taken as
// a directive (its tokens consumed), 0 when the '#' is an ordinary token.
int dispatch_directive(prepx_reader* reader, bool indented);
void mark_directive_names(prepx_reader* reader);
void register_builtin_pragmas(prepx_reader* reader);
void free_pushed_macros(prepx_reader* reader);
void define_builtin(prepx_reader* reader, const char* text);
void file_change(prepx_reader* reader, int reason, const char* name, uint32_t line, unsigned sysp);
char** save_pragma_names(prepx_reader* reader);
void restore_pragma_names(prepx_reader* reader, char** names);

// ---- Macro expansion ---------------------------------------------------------

void pop_context(prepx_reader* reader);

// ---- Built-in macros -------------------------------------------------------

const unsigned char* builtin_macro_text(prepx_reader* reader, prepx_identifier* node, source_loc location);
// The _Pragma operator of the directives; 1 when it found its string.
int do_pragma_operator(prepx_reader* reader, source_loc location);

// ---- Files and the include stack ---------------------------------------------

// Include kinds: 0 include, 1 include next, 2 import, 3 command-line
// include, 4 default include.
bool stack_include(prepx_reader* reader, const char* name, bool angle, int kind, source_loc location);
prepx_file* find_file(prepx_reader* reader, const char* name, prepx_include_dir* start, bool fake, bool angle,
                      bool implicit_preinclude, source_loc location);
bool stack_file(prepx_reader* reader, prepx_file* file, bool import, source_loc location);
void pop_file(prepx_reader* reader, prepx_file* file, const unsigned char* storage);
void fake_include(prepx_reader* reader, const char* name);
void mark_once_only(prepx_reader* reader, prepx_file* file);
int compare_file_date(prepx_reader* reader, const char* name, bool angle);
bool has_header(prepx_reader* reader, const char* name, bool angle, int kind);
void init_files(prepx_reader* reader);
void cleanup_files(prepx_reader* reader);
void report_missing_guards(prepx_reader* reader);
bool save_file_entries(prepx_reader* reader, FILE* stream);
bool read_file_entries(prepx_reader* reader, FILE* stream);
// Forgets the process-wide table of saved entries read last.
void forget_file_entries();
const char* file_name(const prepx_file* file);
const struct stat* file_stat(const prepx_file* file);
bool find_failed(const prepx_file* file);

}  // namespace prepx

#endif
