// The state of garbage collection (--gc-sections) and identical-code
// folding (--icf) over the input sections: what the objects' layout records
// as it walks their sections, what the reference scans add, and what the
// layout, the symbols and the relocation passes ask of it afterwards. The
// bodies are gc.cc and icf.cc.
#ifndef LINKER_INPUT_GC_ICF_H
#define LINKER_INPUT_GC_ICF_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linker/base/threads.h"

namespace quarry {

class General_options;
class Global_symbol;
class Global_symbol_table;
class Object;
class Object_registry;
class Output_layout;
class Relobj;
class Task;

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

// Marks the roots of garbage collection: the entry, --init and --fini, and
// the symbols the options and the script require.
void mark_gc_roots(const General_options& options, Global_symbol_table* symtab, Output_layout* layout);

}  // namespace quarry

#endif
