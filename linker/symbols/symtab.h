// Services of the symbol-table subsystem that the base calls: the table of
// global symbols, the symbol fields that messages read, and the operations
// of the middle stage. Their bodies live with that subsystem.
#ifndef LINKER_SYMBOLS_SYMTAB_H
#define LINKER_SYMBOLS_SYMTAB_H

#include <cstdint>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/workqueue.h"

namespace quarry {

class Identical_section_folder;
class Map_file_writer;
class Object;
class Output_layout;
class Relobj;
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
  // Output symbol-table indexes; 0 not assigned, 0xffffffff no entry.
  unsigned int symtab_index() const;
  unsigned int dynsym_index() const;
  void mark_needs_dynsym_entry();
  // The ELF symbol type (STT_*).
  unsigned char type() const;
  // The section index in the defining object; IS_ORDINARY is false for
  // reserved indexes such as SHN_ABS.
  unsigned int shndx(bool* is_ordinary) const;
  // The shared object that defines the symbol gives it STV_PROTECTED.
  bool is_protected() const;
  bool has_plt_offset() const;
  unsigned int plt_offset() const;
  // The symbol's GOT offsets, one per GOT entry kind.
  bool got_offset_exists(unsigned int got_type) const;
  unsigned int got_offset(unsigned int got_type) const;
  void set_got_offset(unsigned int got_type, unsigned int got_offset);
};

// A global symbol with its value and size at the class's address width.
template <int size>
class Sized_global_symbol : public Global_symbol {
 public:
  using Value_type = typename elf::Elf_types<size>::Addr;
  Value_type value() const;
  Value_type symsize() const;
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

// The symbol a forwarder stands for.
Global_symbol* resolve_forwards(const Global_symbol_table* symtab, const Global_symbol* symbol);
// Whether identical-code folding folded the section into another.
bool section_was_folded(const Global_symbol_table* symtab, const Relobj* object,
                        unsigned int shndx);
class Output_data;
// Redefines a shared object's symbol at VALUE inside DATA, the space of its
// copy relocation ("COPY reloc").
void define_with_copy_reloc(Global_symbol_table* symtab, Global_symbol* symbol, Output_data* data,
                            uint64_t value);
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
