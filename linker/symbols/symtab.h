// Services of the symbol-table subsystem that the base calls: the table of
// global symbols, the symbol fields that messages read, and the operations
// of the middle stage. Their bodies live with that subsystem.
#ifndef LINKER_SYMBOLS_SYMTAB_H
#define LINKER_SYMBOLS_SYMTAB_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "linker/base/workqueue.h"

namespace quarry {

class Identical_section_folder;
class Map_file_writer;
class Object;
class Output_data;
class Output_image_file;
class Output_layout;
class Output_section;
class Output_symtab_xindex;
template <typename Char>
class Strtab_pool;
class Section_reachability;
class Version_script_data;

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
};

// Where a linker-made definition comes from; 0 is used for input symbols.
enum Definition_origin : int { origin_predefined = 5 };

// The sized form; the layout reads a symbol's final value (e_entry, the
// dynamic tags that name a symbol).
template <int size>
class Sized_global_symbol : public Global_symbol {
 public:
  uint64_t value() const;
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

  // Numbers the .symtab entries of the globals from the file offset OFF
  // and returns the offset after the last one; see the layout's
  // finalisation.
  off_t finalize(off_t off, off_t dynoff, size_t dyn_global_index, size_t dyncount,
                 Strtab_pool<char>* pool, unsigned int* plocal_symcount);
  void write_globals(const Strtab_pool<char>* sympool, const Strtab_pool<char>* dynpool,
                     Output_symtab_xindex* symtab_xindex, Output_symtab_xindex* dynsym_xindex,
                     Output_image_file* output) const;
  Global_symbol* define_in_output_data(const char* name, const char* version,
                                      Definition_origin origin, Output_data* data,
                                      uint64_t value, uint64_t symsize, unsigned int type,
                                      unsigned int binding, unsigned int visibility,
                                      unsigned int nonvis, bool offset_is_from_end,
                                      bool only_if_ref);
  void write_section_symbol(const Output_section* section, Output_symtab_xindex* xindex,
                            Output_image_file* output, off_t offset) const;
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
