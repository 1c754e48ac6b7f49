// Services of the relocation subsystem that the base calls: the state of
// garbage collection and folding, the relocation tasks, and the text that
// names a relocation's place in messages. Their bodies live with that
// subsystem.
#ifndef LINKER_RELOCS_RELOCS_H
#define LINKER_RELOCS_RELOCS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "linker/base/workqueue.h"
#include "linker/output/layout.h"

namespace quarry {

class General_options;
class Global_symbol_table;
class Object_registry;
class Relobj;
struct Read_relocs_data;

// The relocations of one input section being processed, one instance per
// ELF size and byte order.
template <int size, bool big_endian>
struct Relocate_info;

// "FILE:LINE", or object and function, or object and section offset.
template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>* info, size_t reloc_index,
                              off_t reloc_offset);

class Object;

class Section_reachability {
 public:
  Section_reachability();
  // Queues a section whose contents are kept, for the walk over relocations.
  void add_to_worklist(Object* object, unsigned int shndx);
};
void propagate_reachability(Section_reachability* gc);

class Identical_section_folder {
 public:
  Identical_section_folder();
  bool check_section_folded(Object* object, unsigned int shndx) const;
  // The section kept in place of a folded one; a null object when none.
  std::pair<Object*, unsigned int> get_folded_section(Object* object, unsigned int shndx) const;
};
void fold_identical_sections(Identical_section_folder* icf, const Object_registry* registry,
                             Global_symbol_table* symtab);

// After garbage collection or folding: records again, for each relocation
// section the object read, the output section of the section it applies to.
void refresh_reloc_targets(Relobj* object);
Read_relocs_data* relocs_data(Relobj* object);

class Read_relocs : public Task {
 public:
  Read_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Task_token* this_blocker, Task_token* next_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

class Scan_relocs : public Task {
 public:
  Scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Read_relocs_data* data, Task_token* this_blocker, Task_token* next_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

class Relocate_task : public Task {
 public:
  Relocate_task(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                Output_image_file* output, Task_token* input_sections_blocker,
                Task_token* output_sections_blocker, Task_token* final_blocker);
  QUARRY_DECLARE_TASK_BODY;
};

// Marks the roots of garbage collection: the entry, --init and --fini, and
// the symbols the options and the script require.
void mark_gc_roots(const General_options& options, Global_symbol_table* symtab,
                   Output_layout* layout);

}  // namespace quarry

#endif
