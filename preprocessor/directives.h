// What the directive handlers, the pragma code and the #if evaluator share
// inside the library: the directive rows, the start and end of a directive
// line, and the pieces one handler borrows from another.
#ifndef PREPROCESSOR_DIRECTIVES_H
#define PREPROCESSOR_DIRECTIVES_H

#include <cstddef>
#include <cstdint>

#include "preprocessor/reader-internal.h"

struct directive_entry {
  void (*handler)(prepx_reader*);
  const char* name;
  uint16_t name_length;
  uint8_t origin;
  uint8_t dir_flags;
};

enum directive_row : int {
  row_define,
  row_include,
  row_endif,
  row_ifdef,
  row_if,
  row_else,
  row_ifndef,
  row_undef,
  row_line,
  row_elif,
  row_error,
  row_pragma,
  row_warning,
  row_include_next,
  row_ident,
  row_import,
  row_assert,
  row_unassert,
  row_sccs,
  directive_count
};

struct pushed_macro;

namespace prepx {

void begin_directive(prepx_reader* reader);
void finish_directive(prepx_reader* reader, bool skip_line);
void discard_rest_of_line(prepx_reader* reader);
// Pedantic "extra tokens" unless the line has ended; EXPAND reads the
// token through the macro expander.
void check_line_end(prepx_reader* reader, bool expand, int category);
const directive_entry* directive_row(int row);
void run_directive_text(prepx_reader* reader, int row, const char* text, size_t length);
void report_directive_text(prepx_reader* reader, int level, int category, bool with_name);
// The header name of the line; null after an error. Owned by the caller.
char* parse_header_name(prepx_reader* reader, int* angle, source_loc* location);
char* angle_header_name(prepx_reader* reader);
// Nonzero on a malformed assertion; *VALUE is 1 when it holds.
bool test_assertion(prepx_reader* reader, int* value);

void do_pragma(prepx_reader* reader);

}  // namespace prepx

void prepx_pop_definition(prepx_reader* reader, pushed_macro* record);

// True when the rest of the #if or #elif line is a valid, non-zero
// expression.
bool evaluate_if_expression(prepx_reader* reader, bool is_if);

#endif
