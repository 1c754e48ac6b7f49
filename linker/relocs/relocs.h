// Services of the relocation subsystem that the base calls: the state of
// garbage collection and folding, the relocation tasks, and the text that
// names a relocation's place in messages. Their bodies live with that
// subsystem.
#ifndef LINKER_RELOCS_RELOCS_H
#define LINKER_RELOCS_RELOCS_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linker/base/workqueue.h"
#include "linker/output/build-id-follower.h"
#include "linker/output/layout.h"

namespace quarry {

class General_options;
class Global_symbol;
class Global_symbol_table;
class Object_registry;
class Output_data;
class Relobj;
class File_view;
class Output_image_file;
class Output_section;
template <int size, bool big_endian>
class Sized_relobj_file;
template <int size>
class Local_merge_maps;

// What a relocation strategy record asks of relocatable (-r) and
// --emit-relocs output, one code per input relocation.
enum Reloc_rewrite : uint8_t {
  rewrite_copy = 0,          // new offset and symbol index, addend unchanged
  rewrite_section_rela = 1,  // against a section symbol: addend rebased (RELA)
  rewrite_section_0 = 2,     // against a section symbol, nothing else changes
  rewrite_section_1 = 3,     // ...and the 1-byte addend in the contents rebased
  rewrite_section_2 = 4,
  rewrite_section_4 = 5,
  rewrite_section_8 = 6,
  rewrite_section_4_unaligned = 7,  // as rewrite_section_4 at a place of any alignment
  rewrite_discard = 8,              // not written
  rewrite_special = 9,              // written by the target
};

// The strategy codes of one input relocation section of relocatable or
// --emit-relocs output: pushed by the scan, read back by the writer. The
// layout sizes the output relocation section from written_count before a
// single relocation is written, so the two passes must agree code for code.
class Reloc_strategy_record {
 public:
  Reloc_strategy_record() = default;
  Reloc_strategy_record(const Reloc_strategy_record&) = delete;
  Reloc_strategy_record& operator=(const Reloc_strategy_record&) = delete;

  void reserve_codes(size_t count) { codes_.reserve(codes_.size() + count); }
  void push_strategy(Reloc_rewrite code) {
    codes_.push_back(code);
    if (code != rewrite_discard) ++written_count_;
  }
  Reloc_rewrite strategy(size_t index) const;
  // The application of a final link may change how a record it rewrote is
  // written, never whether: the output was sized from the scan's codes. A
  // discarded record stays discarded.
  void set_strategy(size_t index, Reloc_rewrite code);
  size_t code_count() const { return codes_.size(); }
  size_t written_count() const { return written_count_; }
  void set_output_data(Output_data* data);
  Output_data* output_data() const { return output_data_; }

 private:
  std::vector<Reloc_rewrite> codes_;
  size_t written_count_ = 0;
  Output_data* output_data_ = nullptr;
};

// What the relocation pass hands a target for one relocation section (also
// spelled Reloc_section_info). One record serves a whole range of sections;
// the per-section fields change as the pass moves on.
template <int size, bool big_endian>
struct Relocate_info {
  const Global_symbol_table* symbol_table = nullptr;
  const Output_layout* output_layout = nullptr;
  Sized_relobj_file<size, big_endian>* relocated_object = nullptr;
  unsigned int reloc_index = 0;
  const unsigned char* reloc_header = nullptr;
  Reloc_strategy_record* relocatable_record = nullptr;
  unsigned int data_index = 0;
  const unsigned char* data_header = nullptr;
  // The filled merged-section maps of the object's local section symbols,
  // for the time of the object's relocation pass; null outside it.
  const Local_merge_maps<size>* local_merge_maps = nullptr;
};
template <int size, bool big_endian>
using Reloc_section_info = Relocate_info<size, big_endian>;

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

// "FILE:LINE", or object and function, or object and section offset.
template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset);

// Messages about one relocation: the place it names replaces the program
// name. One instance per ELF size and byte order.
template <int size, bool big_endian>
void report_error_at_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset,
                              const char* format, ...) __attribute__((format(printf, 4, 5)));
template <int size, bool big_endian>
void report_warning_at_location(const Relocate_info<size, big_endian>* info, size_t reloc_index, off_t reloc_offset,
                                const char* format, ...) __attribute__((format(printf, 4, 5)));
template <int size, bool big_endian>
void report_undefined_symbol_at_location(const Global_symbol* symbol, const Relocate_info<size, big_endian>* info,
                                         size_t reloc_index, off_t reloc_offset);

class Object;

// One input section: a relocatable object and a section index. Garbage
// collection and folding name sections by it.
struct Section_ref {
  Relobj* object = nullptr;
  unsigned int shndx = 0;
  bool operator==(const Section_ref& other) const { return object == other.object && shndx == other.shndx; }
};
struct Section_ref_hash {
  size_t operator()(const Section_ref& ref) const {
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(ref.object) ^ ref.shndx);
  }
};

// The state of --gc-sections: the roots, the references the targets' scans
// record, and the sections found live. The references are kept as a list
// of edges per source object appended by that object's scan and grouped
// once when the closure runs, so recording a reference costs no allocation
// of its own, and the scans of different objects may run side by side once
// expect_objects has made every object's list.
class Section_reachability {
 public:
  Section_reachability();
  ~Section_reachability();
  Section_reachability(const Section_reachability&) = delete;
  Section_reachability& operator=(const Section_reachability&) = delete;

  // Makes the reference lists of the objects of registry index below COUNT,
  // so that recording a reference from one of them touches nothing shared.
  void expect_objects(size_t count);
  // Queues a section whose contents are kept, for the walk over relocations.
  void add_to_worklist(Object* object, unsigned int shndx);
  void push_live_section(Section_ref section) { worklist_.push_back(section); }
  void record_reference(Section_ref from, Section_ref to);
  // Sections whose whole name is a C identifier, for __start_ and __stop_.
  void record_identifier_section(const char* name, Section_ref section);
  // Every section recorded under NAME, or null.
  const std::vector<Section_ref>* find_identifier_sections(const char* name) const;
  void propagate();
  bool is_done() const { return done_; }
  bool is_section_live(const Relobj* object, unsigned int shndx) const;

 private:
  struct Edge {
    unsigned int from_shndx;
    Section_ref to;
  };
  std::vector<Section_ref> worklist_;
  // By the source object's registry index: each object's references, in the
  // order its scan recorded them until the closure sorts them.
  std::vector<std::vector<Edge>> edges_;
  // Name to sections; the names are views into the objects' section-name
  // tables, which the layout keeps mapped for a two-pass link.
  std::unordered_map<std::string_view, std::vector<Section_ref>> identifier_sections_;
  // Marks the section live; false when it already was.
  bool mark_live(const Section_ref& section);
  // By the objects' registry index, then section index: the layout asks about
  // every allocated section, so the answer is two array reads.
  std::vector<std::vector<bool>> live_;
  bool done_ = false;
};
void propagate_reachability(Section_reachability* gc);
// Whether the whole of NAME is made of the characters of a C identifier, so
// that __start_NAME and __stop_NAME can name it.
bool is_c_identifier_name(const char* name);
// What the generic reference scan records for --gc-sections: section
// (SRC, SRC_SHNDX) refers to (DST, DST_SHNDX), or to every section called NAME.
void gc_note_reference(Global_symbol_table* symtab, Relobj* src, unsigned int src_shndx, Relobj* dst,
                       unsigned int dst_shndx);
void gc_note_named_section_reference(Global_symbol_table* symtab, Relobj* src, unsigned int src_shndx,
                                     const char* name);

// The relocations of one code section as identical-code folding compares
// them: target section, symbol, symbol value and explicit addend, offset,
// the width of an in-place addend (0 for RELA) and the relocation type.
class Folding_reloc_list {
 public:
  struct Entry {
    Relobj* object;  // null when the target is not an ordinary section
    unsigned int shndx;
    unsigned int r_type;
    const Global_symbol* symbol;
    int64_t symbol_value;
    int64_t addend;
    uint64_t offset;
    unsigned int addend_size;
  };
  void add(Relobj* object, unsigned int shndx, const Global_symbol* symbol, uint64_t symbol_value, int64_t addend,
           uint64_t offset, unsigned int addend_size, unsigned int r_type) {
    entries_.push_back(
        {object, shndx, r_type, symbol, static_cast<int64_t>(symbol_value), addend, offset, addend_size});
  }
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The state of --icf: the relocation records of code sections, the
// sections whose address may be taken, and after the pass which candidate
// each section was folded into.
class Identical_section_folder {
 public:
  Identical_section_folder();
  ~Identical_section_folder();
  Identical_section_folder(const Identical_section_folder&) = delete;
  Identical_section_folder& operator=(const Identical_section_folder&) = delete;

  bool check_section_folded(Object* object, unsigned int shndx) const;
  // The section kept in place of a folded one (the section itself when it
  // stays).
  std::pair<Object*, unsigned int> get_folded_section(Object* object, unsigned int shndx) const;
  // Makes a folded section stay on its own again (--keep-unique).
  void release_folded_section(Object* object, unsigned int shndx);
  bool is_ready() const { return ready_; }

  // Makes the relocation tables of the objects of registry index below
  // COUNT, so that the reference scans of different objects may fill their
  // own side by side.
  void expect_objects(size_t count);
  Folding_reloc_list* relocs_for(Relobj* object, unsigned int shndx);
  // Both may be called from the scan of another object than OBJECT's.
  void mark_function_pointer(Relobj* object, unsigned int shndx);
  void mark_never_folded(Relobj* object, unsigned int shndx);

  // The pass itself; see icf.cc.
  // TASK is the middle-stage task that runs it and holds the input files.
  void fold(const Task* task, const Object_registry* registry, Global_symbol_table* symtab);

 private:
  struct Candidate;
  class Text_numbers;
  // The steps of fold, in icf.cc.
  class Fold_pass;
  long find_candidate(const Object* object, unsigned int shndx) const;
  Folding_reloc_list* find_relocs(const Relobj* object, unsigned int shndx);

  std::vector<Section_ref> candidates_;
  // The candidate number of each section, by object: the object of registry
  // index I has the slots from object_first_slot_[I] up to
  // object_first_slot_[I + 1], one per section index.
  static constexpr uint32_t no_candidate = UINT32_MAX;
  std::vector<size_t> object_first_slot_;
  std::vector<uint32_t> section_candidates_;
  std::vector<uint32_t> kept_;
  std::unordered_set<Section_ref, Section_ref_hash> function_pointers_;
  std::unordered_set<Section_ref, Section_ref_hash> never_folded_;
  // Guards the two sets above while the scans run.
  Lock_wrapper marks_lock_{Lock_kind::mutex};
  // By the object's registry index, then section index.
  std::vector<std::unordered_map<unsigned int, Folding_reloc_list>> relocs_;
  bool ready_ = false;
};
Folding_reloc_list* folding_relocs_for(Identical_section_folder* icf, Relobj* object, unsigned int shndx);
// Safe folding: the section's address may be taken, so it is never folded.
void mark_function_pointer_taken(Identical_section_folder* icf, Relobj* object, unsigned int shndx);
// In every mode: the target cannot say how the section's relocations read
// its bytes, so two such sections are never known to be alike.
void mark_section_never_folded(Identical_section_folder* icf, Relobj* object, unsigned int shndx);
void fold_identical_sections(Identical_section_folder* icf, const Task* task, const Object_registry* registry,
                             Global_symbol_table* symtab);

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

// Marks the roots of garbage collection: the entry, --init and --fini, and
// the symbols the options and the script require.
void mark_gc_roots(const General_options& options, Global_symbol_table* symtab, Output_layout* layout);

}  // namespace quarry

#endif
