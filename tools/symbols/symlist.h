// The symbol lister: its switches, the walk over files and archive members
// (main.cc), and the three output formats with the sort orders (formats.cc).
#ifndef TOOLS_SYMBOLS_SYMLIST_H
#define TOOLS_SYMBOLS_SYMLIST_H

#include <cstdint>

#include "platform/object-files/object-files.h"

namespace symlist {

struct Switches {
  bool debug_syms = false;
  bool per_symbol_file_name = false;
  bool per_file_name = false;
  bool demangle = false;
  bool dynamic = false;
  bool defined_only = false;
  bool external_only = false;
  bool line_numbers = false;
  bool sort_numeric = false;
  bool no_sort = false;
  bool reverse = false;
  bool print_size = false;
  bool print_armap = false;
  bool size_sort = false;
  bool special_syms = false;
  bool synthetic = false;
  bool undefined_only = false;
  bool symbol_versions = false;
  bool stats = false;
  const char* target = nullptr;
};
extern Switches sw;

// The value width of the object being listed: 32 or 64.
extern int value_width;

struct Listed_symbol_info {
  Zuk_symbol_info info;
  uint64_t size;
  const Zuk_symbol* elf;   // the ELF view, or null
  const Zuk_symbol* coff;  // the COFF view (native data), or null
};

struct Output_format {
  void (*object_heading)(const char* file_name);
  void (*archive_heading)(const char* archive_name);
  void (*member_heading)(const char* archive_name, const char* member_name);
  void (*symbol_prefix)(Zuk_file* archive, Zuk_file* object);
  void (*symbol_line)(const Listed_symbol_info* info, Zuk_file* object);
};
extern const Output_format* format;

void select_output_format(const char* name);
// -t: 'x', 'd' or 'o'; anything else is fatal.
void select_radix(const char* text);
void print_symbol_value(uint64_t value);
void print_listed_symbol_name(const char* printf_format, const char* name, Zuk_file* object);

// Sorting: the comparators see full symbols through the minisymbols.
void sort_symbols(Zuk_file* object, Zuk_symbol** symbols, long count);
struct Sized_symbol {
  Zuk_symbol* symbol;
  uint64_t size;
};
// The --size-sort order: the symbols with a nonzero computed size.
long size_sort_symbols(Zuk_file* object, Zuk_symbol** symbols, long count, Sized_symbol** result);

int compare_by_name(const Zuk_symbol* x, const Zuk_symbol* y);
int compare_by_address(const Zuk_symbol* x, const Zuk_symbol* y);

}  // namespace symlist

#endif
