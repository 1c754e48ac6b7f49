// Services of the linker-input subsystem that the base calls: the list of
// input objects, the library search path and the tasks that read inputs and
// add their symbols (the plug-in host is in plugin.h). Their bodies live with
// that subsystem.
#ifndef LINKER_INPUT_OBJECT_H
#define LINKER_INPUT_OBJECT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "linker/base/option-model.h"
#include "linker/base/workqueue.h"

namespace quarry {

class Archive;
class General_options;
class Global_symbol_table;
class Incremental_binary;
class Input_file_spec;
class Input_group_spec;
class Input_list_entry;
class Lib_group;
class Map_file_writer;
class Output_layout;
class Pluginobj;
class Relobj;
class Dynobj;
template <typename Char>
class Strtab_pool;
class Global_symbol;
class Output_section;
struct Input_record;

class Input_file;

// One input object of the link; the base reads its name, whether a plug-in
// claimed it and whether it uses split stacks.
class Object {
 public:
  const std::string& name() const;
  Pluginobj* as_pluginobj();
  bool uses_split_stack() const;

  // What the symbol table reads of an object.
  Input_file* input_file() const;
  bool is_dynamic() const;
  Dynobj* as_dynobj();
  // ET_REL, or ET_EXEC for a --just-symbols input.
  unsigned int elf_file_type() const;
  unsigned int shnum() const;
  // An archive member named by --exclude-libs.
  bool no_export() const;
  bool is_needed() const;
  void set_is_needed();
  bool as_needed() const;
  bool is_in_system_directory() const;
  // The real index of a symbol whose st_shndx is SHN_XINDEX.
  unsigned int resolve_symbol_xindex(unsigned int symndx, bool* is_ordinary);
  uint64_t section_address(unsigned int shndx);
  Output_section* do_output_section(unsigned int shndx) const;
  // All ones when the output section places the contents itself.
  uint64_t do_output_section_offset(unsigned int shndx) const;
  // The global symbols in symbol-table order (null entries for skipped ones).
  const std::vector<Global_symbol*>* do_get_global_symbols() const;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const;
};

// Reports "OBJECT: message" as an error; the link goes on and fails at its end.
void report_object_error(const Object* object, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

class Relobj : public Object {
 public:
  // Whether the section went to the output.
  bool is_section_included(unsigned int shndx) const;
  // Where an input section starts inside its output section, once the
  // output section has placed its members.
  void do_set_section_offset(unsigned int shndx, uint64_t offset);
  // The input section's name, for sorting members; the caller holds the
  // object's file lock.
  std::string do_section_name(unsigned int shndx) const;
  // Local symbols: the count read with the symbols, the names of those
  // kept counted into the .symtab and .dynsym pools, and their numbering
  // from FIRST_INDEX at byte offset OFF of .symtab; returns the next index.
  unsigned int local_symbol_count() const;
  void do_count_local_symbols(Strtab_pool<char>* pool, Strtab_pool<char>* dynpool);
  unsigned int do_finalize_local_symbols(unsigned int first_index, off_t off,
                                         Global_symbol_table* symtab);
};

class Dynobj : public Object {
 public:
  // Whether some DT_NEEDED entry names no input of the link; set once.
  bool has_unknown_needed_entries() const;
};

// Every input object of a link, in the order they were added; owns them.
class Object_registry {
 public:
  Object_registry();
  Object_registry(const Object_registry&) = delete;
  Object_registry& operator=(const Object_registry&) = delete;
  size_t number_of_relobjs() const;
  size_t number_of_dynobjs() const;
  size_t number_of_input_objects() const { return number_of_relobjs() + number_of_dynobjs(); }
  Relobj* relobj(size_t i) const;
  Dynobj* dynobj(size_t i) const;
};

// Lays an object's sections out again, with its input file locked for the
// calling task.
void relayout_relobj(Relobj* object, const Task* task, Global_symbol_table* symtab,
                     Output_layout* layout);

// Once all inputs are in: the link is static when no shared object was read
// and neither -shared nor -pie is on. A shared object cannot go with -static,
// -r or a non-ELF output format.
void decide_static_link(const General_options& options, const Object_registry* registry);
// With -r: the relocatable inputs must all use split stacks or all not.
void check_split_stack_agreement(const Object_registry* registry);

void report_symbol_counts(const Object_registry* registry);
void report_cross_references(const Object_registry* registry, FILE* stream);
void check_needed_libraries(const Object_registry* registry);
// The --stats lines of file reading, archives and library groups.
void report_read_statistics();
void report_archive_statistics();
void report_lib_group_statistics();

// The library directories with their in-memory listings.
class Search_path {
 public:
  Search_path();
  Search_path(const Search_path&) = delete;
  Search_path& operator=(const Search_path&) = delete;
  // Queues the directory-cache tasks.
  void initialize(Task_scheduler* workqueue, const Dir_list* directories);
};

// The tasks of the initial stage. Each waits on THIS_BLOCKER (null for none)
// and releases NEXT_BLOCKER; the waiting task deletes THIS_BLOCKER.
class Read_symbols : public Task {
 public:
  Read_symbols(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout,
               Search_path* search_path, int directory_index, Map_file_writer* map_file,
               const Input_list_entry* argument, Input_group_spec* group, void* member,
               Task_token* this_blocker, Task_token* next_blocker);
  ~Read_symbols() override;
  QUARRY_DECLARE_TASK_BODY;
};

class Add_symbols : public Task {
 public:
  Add_symbols(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout,
              const Input_list_entry* argument, Object* object, Lib_group* library,
              void* member, Task_token* this_blocker, Task_token* next_blocker);
  ~Add_symbols() override;
  QUARRY_DECLARE_TASK_BODY;
};

class Plugin_hook : public Task {
 public:
  Plugin_hook(const General_options* options, Object_registry* registry,
              Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path,
              Map_file_writer* map_file, Task_token* this_blocker, Task_token* next_blocker);
  ~Plugin_hook() override;
  QUARRY_DECLARE_TASK_BODY;
};

}  // namespace quarry

#endif
