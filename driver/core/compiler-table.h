// The compiler table: which spec compiles an input, by its suffix or by the
// language named with -x. Rows are searched from the last, so that a row a
// specs file appends, or a language this driver does compile, wins over an
// earlier row.
#ifndef DRIVER_CORE_COMPILER_TABLE_H
#define DRIVER_CORE_COMPILER_TABLE_H

#include <cstddef>
#include <deque>

namespace driver_core {

struct compiler_entry {
  // ".c", "-", or '@' and a language name (the target of an alias).
  const char* suffix;
  // A spec text; '@' and a language makes the row an alias, '#' and a
  // language marks a language this driver has no compiler for.
  const char* spec;
  const char* preprocessor_spec;  // or null
  int combinable;
  int needs_preprocessing;
};

// The run's rows: the built-in ones, then what specs files appended. A
// deque, so that the rows the inputs point to stay where they are.
extern std::deque<compiler_entry> compiler_table;
extern const size_t builtin_compiler_count;

// The built-in rows, afresh.
void init_compiler_table();
// A specs file's row (the texts are copied and live as long as the run).
void append_compiler_row(const char* suffix, const char* spec);
void reset_compiler_table();

// The row for NAME (LENGTH characters) or LANGUAGE (the -x language, or
// null); null for a linker item or a name no row matches.
compiler_entry* find_compiler_for_file(const char* name, size_t length, const char* language);
// The language a row compiles: the text after '@' of its suffix, or of
// its spec when the row is an alias; "" for a suffix row.
const char* compiler_language(const compiler_entry* row);

}  // namespace driver_core

#endif
