// The relocation passes as the schedule starts them: each object's reading
// of its relocation sections, the gc pass, the scan and the application, as
// functions and as tasks. The state
// the passes fill for --gc-sections and --icf (input/gc-icf.h), the
// strategy records of -r output (output/reloc-strategy.h), what a back
// end is handed per relocation section (base/reloc-request.h) and the
// messages that name a relocation's place (debug/describe-location.h) sit
// in the subsystems below, which use them too; this header brings them to
// the relocation code and the back ends with it.
#ifndef LINKER_RELOCS_RELOCS_H
#define LINKER_RELOCS_RELOCS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "linker/base/reloc-request.h"
#include "linker/base/workqueue.h"
#include "linker/debug/describe-location.h"
#include "linker/input/gc-icf.h"
#include "linker/output/build-id-follower.h"
#include "linker/output/layout.h"
#include "linker/output/relocatable-relocs.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Object_registry;
class Relobj;
class File_view;
class Output_image_file;
class Output_section;
// Split-stack call redirection: one symbol per relocation of a section, null
// where the relocation keeps its own symbol.
class Reloc_symbol_overrides {
 public:
  explicit Reloc_symbol_overrides(size_t reloc_count) : symbols_(reloc_count, nullptr) {}
  Global_symbol* get(size_t reloc_index) const {
    return reloc_index < symbols_.size() ? symbols_[reloc_index] : nullptr;
  }
  void set(size_t reloc_index, Global_symbol* symbol) { symbols_.at(reloc_index) = symbol; }

 private:
  std::vector<Global_symbol*> symbols_;
};

// One relocation section an object keeps for the link; the lasting view
// that holds its bytes is its Reloc_read_data's.
struct Reloc_section_entry {
  // Every object's entries live at once between the parallel reads and
  // its scan (millions in a debug build): the small members come first,
  // so that the record has no padding.
  unsigned int reloc_index = 0;
  unsigned int data_index = 0;
  unsigned int sh_type = 0;
  bool offset_is_variable = false;
  bool data_is_allocated = false;
  // The records; null once their view is given back.
  const unsigned char* reloc_bytes = nullptr;
  size_t entry_count = 0;
  Output_section* data_output_section = nullptr;
  // The data section's sh_size.
  uint64_t data_size = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(Reloc_section_entry) == 48);

// An object's kept relocation sections and the local part of its symbol
// table, from reading to the end of scanning.
struct Reloc_read_data {
  Reloc_read_data() = default;
  ~Reloc_read_data();
  Reloc_read_data(const Reloc_read_data&) = delete;
  Reloc_read_data& operator=(const Reloc_read_data&) = delete;

  // Gives back the view of entry K's bytes when it has one of its own.
  void free_entry_view(size_t k);

  std::vector<Reloc_section_entry> entries;
  // The views of the entries' bytes. When whole files are mapped, one of
  // all of them (a debug build keeps hundreds per object), made and given
  // back once; otherwise one per entry, in ENTRY_VIEWS beside ENTRIES.
  File_view* relocs_view = nullptr;
  std::vector<File_view*> entry_views;
  File_view* local_symbol_view = nullptr;
};

// The passes of one relocatable object over its relocation sections, for
// the object's ELF class and byte order: reading, the garbage-collection
// pass, the scan, and, in the final stage, writing and relocating its
// sections into the output.
void read_relocs(Relobj* object, Reloc_read_data* data);
void gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data);
void scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data);
void relocate_object(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Output_image_file* output,
                     const Relocation_part& part = Relocation_part(), bool last_use = true);

// After garbage collection or folding: records again, for each relocation
// section the object read, the output section of the section it applies to.
void refresh_reloc_targets(Relobj* object);
// The data the object's reading task left for its scan (gc and folding
// links), or null.
Reloc_read_data* relocs_data(Relobj* object);

// Reads the object's relocations and hands them to the pass the schedule
// named, its gc pass or its scan, which follows at once (at the front of
// the queue, while the file is still warm) unless the previous object's
// scan holds it back.
class Read_relocs : public Task {
 public:
  // then_rescan: the scan, of relocations that the gc pass read before a
  // relocatable link's second layout gave them their output places.
  enum Follower { then_gc_pass, then_scan, then_rescan };
  Read_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Task_token* this_blocker,
              Task_token* next_blocker, Follower follower);
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  Follower follower_;
};

// The garbage-collection and folding pass over one object's relocations;
// the data stays for the scan. Owns THIS_BLOCKER.
class Gc_process_relocs : public Task {
 public:
  Gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data,
                    Task_token* this_blocker, Task_token* next_blocker);
  ~Gc_process_relocs() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Reloc_read_data* data_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// The scan of one object's relocations; frees the read data. Owns
// THIS_BLOCKER.
class Scan_relocs : public Task {
 public:
  Scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data,
              Task_token* this_blocker, Task_token* next_blocker);
  ~Scan_relocs() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Reloc_read_data* data_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Writes and relocates one object's sections in the final stage.
class Relocate_task : public Task {
 public:
  Relocate_task(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Output_image_file* output,
                Task_token* input_sections_blocker, Task_token* output_sections_blocker, Task_token* final_blocker);
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Output_image_file* output_;
  Task_token* input_sections_blocker_;
  Task_token* output_sections_blocker_;
  Task_token* final_blocker_;
};

// With the build ID's hash following the writes: one band of STREAMED's
// pieces (or, as BAND, Relocation_part::rest: the rest of every object), all
// objects side by side on helper threads, so that hundreds of small writes
// do not queue for the scheduler one at a time. The bands run one after
// another, each once the task before it (AFTER) is done, and so each
// object's parts; every object has a file of its own.
class Relocate_band_task : public Task {
 public:
  Relocate_band_task(Global_symbol_table* symtab, Output_layout* layout, const Object_registry* registry,
                     Output_image_file* output, const Streamed_sections* streamed, Build_id_follower* follower,
                     uint32_t band, Task_token* after, Task_token* output_sections_blocker,
                     Task_token* input_sections_blocker, Task_token* final_blocker, Task_token* done);
  QUARRY_DECLARE_TASK_BODY;

 private:
  void relocate(size_t object, const Relocation_part& part) const;

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  const Object_registry* registry_;
  Output_image_file* output_;
  const Streamed_sections* streamed_;
  Build_id_follower* follower_;
  uint32_t band_;
  Task_token* after_;
  Task_token* output_sections_blocker_;
  Task_token* input_sections_blocker_;
  Task_token* final_blocker_;
  Task_token* done_;
};

}  // namespace quarry

#endif
