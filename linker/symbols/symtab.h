// Services of the symbol-table subsystem that the base calls: the table of
// global symbols, the symbol fields that messages read, and the operations
// of the middle stage. Their bodies live with that subsystem.
#ifndef LINKER_SYMBOLS_SYMTAB_H
#define LINKER_SYMBOLS_SYMTAB_H

#include <cstdint>
#include <string>

#include "linker/base/workqueue.h"

namespace quarry {

class Identical_section_folder;
class Map_file_writer;
class Object;
class Output_layout;
class Output_section;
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

  // Read and set by linker-script assignments and expressions: the ELF
  // type (STT_*), the visibility (the low two bits of st_other) and the
  // other six bits of st_other.
  int type() const;
  int visibility() const;
  int nonvis() const;
  void set_type(int type);
  void set_visibility(int visibility);
  void set_nonvis(int nonvis);
  // Set by the expressions of script assignments that name the symbol,
  // for the plug-in pass.
  void set_referenced_from_script();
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
};

Global_symbol* find_symbol_by_name(const Global_symbol_table* symtab, const char* name,
                                   const char* version);
// The value of a symbol in the target's size, and the output section it
// lies in (null when absolute or undefined).
uint64_t symbol_value(const Global_symbol* symbol);
void set_symbol_value(Global_symbol* symbol, uint64_t value);
Output_section* output_section(const Global_symbol* symbol);
// Makes a constant symbol one defined relative to SECTION.
void set_output_section(Global_symbol* symbol, Output_section* section);
// Defines NAME as a constant; ORIGIN is 2 for the command line, 4 for a
// linker script. Null when ONLY_IF_REFERENCED and nothing refers to NAME.
Global_symbol* define_as_constant(Global_symbol_table* symtab, const char* name,
                                  const char* version, int origin, uint64_t value,
                                  uint64_t size, int type, int binding, int visibility,
                                  int nonvis, bool only_if_referenced, bool force_override);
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
