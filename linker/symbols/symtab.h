// Services of the symbol-table subsystem that the base calls: the table of
// global symbols, the symbol fields that messages read, and the operations
// of the middle stage. Their bodies live with that subsystem.
#ifndef LINKER_SYMBOLS_SYMTAB_H
#define LINKER_SYMBOLS_SYMTAB_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "linker/base/workqueue.h"

namespace quarry {

class Archive;
class Identical_section_folder;
class Map_file_writer;
class Object;
class Output_layout;
class Section_reachability;
class Strtab_pool;
class Version_script_data;
template <int size, bool big_endian>
class Sized_relobj_file;

// One global symbol; the fields that the base's messages read.
class Global_symbol {
 public:
  enum Source : int { FROM_OBJECT = 0, IN_OUTPUT_DATA, IN_OUTPUT_SEGMENT, IS_CONSTANT, IS_UNDEFINED };
  const char* name() const;
  // Pooled text; null when the symbol has no version.
  const char* version() const;
  Source source() const;
  // The object of a symbol whose source is FROM_OBJECT.
  Object* object() const;
  bool is_defined() const;
  bool is_from_dynobj() const;
  // STB_WEAK marks a weak reference, which pulls no archive member.
  unsigned char binding() const;
};

// The symbol's name as messages show it: demangled when demangling is on.
std::string name_for_messages(const Global_symbol* symbol);

class Global_symbol_table {
 public:
  Global_symbol_table(uint32_t size_hint, Version_script_data* version_script);
  Global_symbol_table(const Global_symbol_table&) = delete;
  Global_symbol_table& operator=(const Global_symbol_table&) = delete;
  void set_gc(Section_reachability* gc);
  Section_reachability* gc() const;
  void set_icf(Identical_section_folder* icf);
  Identical_section_folder* icf() const;
  // Resolves and enters the COUNT global symbols of a relocatable object
  // (SYMBOLS points at the first global; SYMNDX_OFFSET is its index):
  // GLOBALS[i] receives the entry chosen for global i, *DEFINED the
  // number of globals the object defines.
  template <int size, bool big_endian>
  void add_from_relobj(Sized_relobj_file<size, big_endian>* object, const unsigned char* symbols,
                       size_t count, size_t symndx_offset, const char* names,
                       size_t names_size, std::vector<Global_symbol*>* globals,
                       size_t* defined);
  // Raised whenever a symbol is added as undefined: input groups rescan
  // their archives while it changes.
  size_t undefined_seen_count() const;
};

// Records that references to the symbol NAME draw the warning TEXT (from a
// .gnu.warning section of OBJECT).
void record_symbol_warning(Global_symbol_table* symtab, const char* name, Object* object,
                           const std::string& text);
// Adds a string to a string-table pool, copied when COPY is set.
const char* add_c_string(Strtab_pool* pool, const char* string, bool copy, uint64_t* key);

// The objects recorded for --cref and --print-symbol-counts, grouped by the
// archives they came from.
class Cross_reference_recorder {
 public:
  Cross_reference_recorder();
  void add_cref_object(Object* object);
  void begin_cref_archive(Archive* archive);
  void add_archive_stop(Archive* archive);
  void write_symbol_count_file();
  void print_cross_reference_table(FILE* stream);
};

Global_symbol* find_symbol_by_name(const Global_symbol_table* symtab, const char* name,
                                   const char* version);
void add_undefined_symbols_from_command_line(Global_symbol_table* symtab, Output_layout* layout);
void gc_mark_symbol(Global_symbol_table* symtab, Global_symbol* symbol);
void gc_mark_undef_symbols(Global_symbol_table* symtab, Output_layout* layout);
void define_builtin_linker_symbols(Global_symbol_table* symtab, Output_layout* layout);
void print_symbol_table_statistics(const Global_symbol_table* symtab);

// Allocates the common symbols, then releases BLOCKER.
class Allocate_commons_task : public Task {
 public:
  Allocate_commons_task(Global_symbol_table* symtab, Output_layout* layout,
                        Map_file_writer* map_file, Task_token* blocker);
  ~Allocate_commons_task() override;
  QUARRY_DECLARE_TASK_BODY;
};

}  // namespace quarry

#endif
