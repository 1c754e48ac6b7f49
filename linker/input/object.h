// Services of the linker-input subsystem that the base calls: the list of
// input objects, the library search path and the tasks that read inputs and
// add their symbols (the plug-in host is in plugin.h). Their bodies live with
// that subsystem.
#ifndef LINKER_INPUT_OBJECT_H
#define LINKER_INPUT_OBJECT_H

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/base/workqueue.h"
#include "linker/input/file-read.h"
#include "linker/input/plugin-api.h"
#include "linker/options/option-model.h"

namespace quarry {

class Archive;
class General_options;
class Global_symbol_table;
class Incremental_binary;
class Input_file_spec;
class Input_group_spec;
class Input_list_entry;
class Lib_group;
class Library_base;
class Script_record;
class Map_file_writer;
class Output_image_file;
class Output_layout;
class Pluginobj;
class Relobj;
class Dynobj;
struct Eh_input_reads;
struct Input_record;

class Compressed_section_table;
class File_view;
template <typename Char>
class Strtab_pool;
class Global_symbol;
class Merged_offset_map;
class Output_section;
class Reloc_strategy_record;

// Called with the name of every symbol a walk over an object or archive
// meets.
class Symbol_visitor_base {
 public:
  virtual ~Symbol_visitor_base() {}
  virtual void visit(const char* name) = 0;
};
class Xindex_table;

// The names of an object's kept local symbols, for the output's .symtab and
// .dynsym string pools, in symbol order, each with its length and its pool
// hash; and the object's symbol table as found for listing them.
struct Local_symbol_names {
  struct Name {
    const char* text;
    size_t length;
    uint64_t hash;
  };
  const unsigned char* symbols = nullptr;
  const char* names = nullptr;
  uint64_t names_size = 0;
  bool mapped = false;
  // Listed only in object order: the listing reads more of the input.
  bool in_order = false;
  std::vector<Name> symtab;
  std::vector<Name> dynsym;
};

// How far an object has settled the final values of its local symbols:
// the next symbol to do, and how many of those done are to be numbered. A
// step given up for a deferred message goes on from the symbol that has it.
struct Local_settling {
  uint32_t next = 1;
  uint32_t numbered = 0;
};

// What an object's reading step gathers for its add-symbols step: lasting
// views of the section headers and names, of the symbols (the global part
// only, unless the locals are needed at once) and of the symbol names, and
// for a shared object its three version sections. The holder owns the views.
// A global symbol's name as worked out while the file is read, off the
// ordered adding of symbols: its length, the length of its base (up to an
// '@', else the whole name) and the name pool's hash of that base. A length
// of no_length marks a name that runs off its table, left to the adding to
// report.
struct Symbol_name_shape {
  static constexpr uint32_t no_length = UINT32_MAX;
  uint32_t length;
  uint32_t base_length;
  uint64_t hash;
};

// A section group's signature as worked out while the file is read: the
// group's section index, the signature (in the symbol or section names,
// which stay mapped while the object is laid out) and its COMDAT hash. Only
// groups whose signature needs no message are worked out; the layout finds
// the others itself.
struct Group_signature_shape {
  uint32_t shndx;
  uint32_t length;
  const char* name;
  uint64_t hash;
};

// The output section name the layout maps an input section's name to when
// no script places it, worked out while the file is read (the mapping
// depends only on the name, the object and the options): NAME, of LENGTH
// bytes, stays as long as the section names, and HASH is its string-pool
// hash. A null NAME leaves the mapping to the layout. ORDINARY_NAME: the
// section's own name is none that the layout of an object treats apart
// (link warnings, notes, attributes, link-once and unwind sections), so
// the walk need not compare it with those. With a NAME, INCLUDED is the
// layout's include_section and SORTED_NAME its is_sorted_input_name.
struct Section_output_name {
  const char* name;
  uint32_t length;
  bool ordinary_name;
  bool included;
  bool sorted_name;
  uint64_t hash;
};

struct Symbol_read_data {
  Symbol_read_data() = default;
  ~Symbol_read_data();
  Symbol_read_data(const Symbol_read_data&) = delete;
  Symbol_read_data& operator=(const Symbol_read_data&) = delete;
  void clear_symbols();

  File_view* section_headers = nullptr;
  File_view* section_names = nullptr;
  uint64_t section_names_size = 0;
  File_view* symbols = nullptr;
  uint64_t symbols_size = 0;
  // Byte offset of the first global symbol inside the symbols view.
  uint64_t external_symbols_offset = 0;
  File_view* symbol_names = nullptr;
  uint64_t symbol_names_size = 0;
  // One per global symbol when worked out ahead; empty otherwise.
  std::vector<Symbol_name_shape> global_name_shapes;
  // Room for the symbols the input will make, prepared while it is read;
  // the symbol table takes it over when the symbols are added.
  void* symbol_storage = nullptr;
  size_t symbol_storage_bytes = 0;
  // The section groups, in section order, whose signatures were worked out.
  std::vector<Group_signature_shape> group_signatures;
  // By section index, when worked out: the length of the name of each
  // member of those groups, no_member_length for every other section and
  // for a name as long as that or longer. (Every byte read ahead stays in
  // the reading threads' heaps for the rest of the link, so it is small.)
  static constexpr uint16_t no_member_length = UINT16_MAX;
  std::vector<uint16_t> member_name_lengths;
  // One per section when worked out ahead; empty otherwise.
  std::vector<Section_output_name> output_names;
  // A relocatable object's tables of each section's output section and
  // offset (of its class's width), made empty while it was read: on the
  // reading thread, whose fresh pages then cost the ordered layout
  // nothing. The layout takes them over; until then the object has none.
  std::vector<Output_section*> output_sections;
  std::vector<uint32_t> section_offsets_32;
  std::vector<uint64_t> section_offsets_64;
  // SHT_GNU_versym, SHT_GNU_verdef and SHT_GNU_verneed of a shared object,
  // with their sizes and the record counts of the last two (sh_info).
  File_view* versym = nullptr;
  uint64_t versym_size = 0;
  File_view* verdef = nullptr;
  uint64_t verdef_size = 0;
  uint32_t verdef_count = 0;
  File_view* verneed = nullptr;
  uint64_t verneed_size = 0;
  uint32_t verneed_count = 0;
};

// Fills DATA's global_name_shapes for the symbols past its
// external_symbols_offset, records of SYM_SIZE bytes whose first word is the
// name offset. With VERSIONS, a name's base ends at its '@'. This runs while
// the file is read, side by side with the others, so that the ordered adding
// of symbols only probes the tables.
void shape_symbol_names(Symbol_read_data* data, size_t sym_size, bool big_endian, bool versions);

// The archive member test's answers.
enum Member_answer : int { MEMBER_SKIP = 0, MEMBER_INCLUDE = 1, MEMBER_UNKNOWN = 2 };

// An input section's (or a common symbol's) alignment is a real request
// when it is 0, or a power of two of at most 1 GiB, the largest page a
// loader of any of our targets maps. The layout reports any other and
// places the section as if unaligned; passes after it follow that choice.
inline bool is_valid_input_alignment(uint64_t alignment) {
  return (alignment & (alignment - 1)) == 0 && alignment <= (uint64_t{1} << 30);
}

// One input object of the link: a relocatable file or archive member, a
// shared object, or an input a plug-in claimed. The object list owns it.
class Object {
 public:
  Object(const std::string& name, Input_file* input_file, bool is_dynamic, off_t offset);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return name_; }
  Input_file* input_file() const;
  bool has_input_file() const { return input_file_ != nullptr; }
  off_t offset() const { return offset_; }
  uint32_t shnum() const { return shnum_; }
  void set_shnum(uint32_t shnum) { shnum_ = shnum; }
  bool is_dynamic() const { return is_dynamic_; }
  bool is_needed() const { return is_needed_; }
  void set_is_needed() { is_needed_ = true; }
  bool uses_split_stack() const { return uses_split_stack_; }
  bool has_no_split_stack() const { return has_no_split_stack_; }
  void set_uses_split_stack() { uses_split_stack_ = true; }
  void set_has_no_split_stack() { has_no_split_stack_ = true; }
  bool no_export() const { return no_export_; }
  void set_no_export(bool value) { no_export_ = value; }
  bool is_in_system_directory() const { return is_in_system_directory_; }
  bool as_needed() const { return as_needed_; }
  void clear_as_needed() { as_needed_ = false; }
  // An object with no input file (an unchanged input of an incremental
  // update) takes the flags its record gives.
  void set_recorded_flags(bool in_system_directory, bool as_needed) {
    is_in_system_directory_ = in_system_directory;
    as_needed_ = as_needed;
  }
  Xindex_table* xindex() const { return xindex_; }
  void set_xindex(Xindex_table* xindex);
  Compressed_section_table* compressed_sections() const { return compressed_sections_; }
  void set_compressed_sections(Compressed_section_table* table) { compressed_sections_ = table; }

  // SIZE bytes at START, relative to the object's own first byte.
  const unsigned char* view(off_t start, off_t size, bool aligned, bool cache);
  File_view* lasting_view(off_t start, off_t size, bool aligned, bool cache);

  // Reports an error about this object, prefixed with its name.
  void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // The errors reported about this object so far: a stage compares the
  // count around a step to learn whether the step refused its input.
  unsigned int error_count() const { return error_count_.load(std::memory_order_relaxed); }
  void count_error() const { error_count_.fetch_add(1, std::memory_order_relaxed); }

  const unsigned char* section_contents(unsigned int shndx, uint64_t* length, bool cache) {
    return do_section_contents(shndx, length, cache);
  }
  uint64_t section_size(unsigned int shndx) { return do_section_size(shndx); }
  std::string section_name(unsigned int shndx) { return do_section_name(shndx); }
  uint64_t section_flags(unsigned int shndx) { return do_section_flags(shndx); }
  uint64_t section_entsize(unsigned int shndx) { return do_section_entsize(shndx); }
  uint64_t section_address(unsigned int shndx) { return do_section_address(shndx); }
  uint32_t section_type(unsigned int shndx) { return do_section_type(shndx); }
  uint32_t section_link(unsigned int shndx) { return do_section_link(shndx); }
  uint32_t section_info(unsigned int shndx) { return do_section_info(shndx); }
  uint64_t section_addralign(unsigned int shndx) { return do_section_addralign(shndx); }

  virtual int elfsize() const = 0;
  virtual bool is_big_endian() const = 0;
  virtual Dynobj* as_dynobj() { return nullptr; }
  virtual Pluginobj* as_pluginobj() { return nullptr; }
  virtual bool is_incremental_object() const { return false; }
  virtual std::pair<int64_t, int64_t> input_modification_time();
  virtual void do_read_symbols(Symbol_read_data* data) = 0;
  // DATA is null in the second layout pass of --gc-sections and --icf.
  virtual void do_layout(Global_symbol_table* symtab, Output_layout* layout, Symbol_read_data* data) = 0;
  virtual void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) = 0;
  virtual Member_answer do_should_include_member(Global_symbol_table* symtab, Output_layout* layout,
                                                 Symbol_read_data* data, std::string* why) = 0;
  virtual void do_for_all_global_symbols(Symbol_read_data* data, Symbol_visitor_base* visitor) = 0;
  virtual const unsigned char* do_section_contents(unsigned int shndx, uint64_t* length, bool cache) = 0;
  virtual uint64_t do_section_size(unsigned int shndx) = 0;
  virtual std::string do_section_name(unsigned int shndx) = 0;
  virtual uint64_t do_section_flags(unsigned int shndx) = 0;
  virtual uint64_t do_section_entsize(unsigned int shndx) = 0;
  virtual uint64_t do_section_address(unsigned int shndx) = 0;
  virtual uint32_t do_section_type(unsigned int shndx) = 0;
  virtual uint32_t do_section_link(unsigned int shndx) = 0;
  virtual uint32_t do_section_info(unsigned int shndx) = 0;
  virtual uint64_t do_section_addralign(unsigned int shndx) = 0;
  virtual Output_section* do_output_section(unsigned int shndx) const;
  virtual uint64_t do_output_section_offset(unsigned int shndx) const;
  virtual Xindex_table* do_initialize_xindex() = 0;
  virtual void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined, size_t* used) const = 0;
  // The global symbols in symbol-table order (null entries for skipped
  // ones), or null for an object that keeps none.
  virtual const std::vector<Global_symbol*>* do_get_global_symbols() const { return nullptr; }
  // ET_REL, ET_DYN, or ET_EXEC for a --just-symbols input.
  virtual unsigned int elf_file_type() const = 0;
  // The real section index of a symbol whose st_shndx is SHN_XINDEX.
  virtual unsigned int resolve_symbol_xindex(unsigned int symndx, bool* is_ordinary);
  // The SHT_SYMTAB_SHNDX entry of symbol SYMNDX, read on first use; 0 after
  // a message when the table has no usable entry for it.
  unsigned int checked_extended_index(unsigned int symndx);
  virtual bool is_section_included(unsigned int shndx) const;
  // The output bytes of section SHNDX and their length (in *LENGTH), for a
  // back end that looks at another section of the object while the object
  // is relocated; asked at any other time it is an internal error. Null
  // when the section has no bytes in the output.
  virtual unsigned char* do_get_output_view(unsigned int shndx, size_t* length);

 private:
  std::string name_;
  Input_file* input_file_;
  off_t offset_;
  uint32_t shnum_ = 0xffffffffu;
  bool is_dynamic_ : 1;
  bool is_needed_ : 1;
  bool uses_split_stack_ : 1;
  bool has_no_split_stack_ : 1;
  bool no_export_ : 1;
  bool is_in_system_directory_ : 1;
  bool as_needed_ : 1;
  Xindex_table* xindex_ = nullptr;
  Compressed_section_table* compressed_sections_ = nullptr;
  mutable std::atomic<unsigned int> error_count_{0};
};

// A relocatable input: its sections are laid out and relocated.
class Relobj : public Object {
 public:
  Relobj(const std::string& name, Input_file* input_file, off_t offset) : Object(name, input_file, false, offset) {}
  ~Relobj() override;

  Output_section* do_output_section(unsigned int shndx) const override;
  // Whether the section went to the output (its entry is not null).
  bool is_section_included(unsigned int shndx) const override;
  bool relocs_must_follow_section_writes() const { return relocs_must_follow_section_writes_; }
  // Where the bytes of this object's merged and unwind-frame sections went
  // (the output side fills it); made on first use, null until then.
  Merged_offset_map* merged_offset_map() const { return merged_offset_map_; }
  Merged_offset_map* ensure_merged_offset_map();
  // The .eh_frame sections read while the inputs were read, which their
  // adds take over; null when none were. The object owns what is left.
  Eh_input_reads* eh_frame_reads() const { return eh_frame_reads_; }
  void set_eh_frame_reads(Eh_input_reads* reads);
  // Starts loading the pointer above, for a pass over many objects.
  void prefetch_merged_offset_map() const { __builtin_prefetch(&merged_offset_map_); }
  void set_relocs_must_follow_section_writes() { relocs_must_follow_section_writes_ = true; }
  // The object's place among the registry's relocatable objects, by which
  // the passes over every section (garbage collection, folding) index flat
  // tables of their own instead of hashing each section they are asked about;
  // no_registry_index until the registry takes the object.
  static constexpr uint32_t no_registry_index = UINT32_MAX;
  uint32_t registry_index() const { return registry_index_; }
  void set_registry_index(uint32_t index) { registry_index_ = index; }
  // A two-pass layout (garbage collection, folding): the first pass keeps a
  // section for the second to place or drop, and it counts as included in
  // between, when the reference scans and folding look at it.
  void set_placement_pending(unsigned int shndx) {
    if (placement_pending_.size() <= shndx) placement_pending_.resize(output_sections_.size());
    placement_pending_[shndx] = true;
  }
  bool is_placement_pending(unsigned int shndx) const {
    return shndx < placement_pending_.size() && placement_pending_[shndx];
  }
  void clear_placement_pending() { std::vector<bool>().swap(placement_pending_); }
  // The outcome of an add the layout did after the ordered walk: the
  // section's offset (all ones when its output section holds its bytes
  // itself), or a refusal, which takes it out of the output. Writes only
  // this section's entries, so that the adds of several output sections
  // may run side by side.
  void set_deferred_placement(unsigned int shndx, bool refused, uint64_t offset) {
    if (refused) output_sections_[shndx] = nullptr;
    do_set_section_offset(shndx, refused ? 0 : offset);
  }

  // Relocatable (-r) and --emit-relocs output: the strategy record of each
  // relocation section whose relocations reach the output, by section
  // index; null for the others. The object owns the records.
  void make_relocatable_relocs_table(unsigned int section_count);
  Reloc_strategy_record* relocatable_relocs(unsigned int shndx) const;
  void set_relocatable_relocs(unsigned int shndx, Reloc_strategy_record* record);

  uint32_t local_symbol_count() const { return do_local_symbol_count(); }
  uint32_t output_local_symbol_count() const { return do_output_local_symbol_count(); }
  virtual uint32_t do_local_symbol_count() const = 0;
  virtual uint32_t do_output_local_symbol_count() const = 0;
  virtual void do_set_section_offset(unsigned int shndx, uint64_t offset) = 0;
  virtual bool do_output_offset_is_invalid(unsigned int shndx) const = 0;
  virtual void do_layout_deferred_sections(Output_layout* layout) = 0;
  int elfsize() const override { return do_elfsize(); }
  bool is_big_endian() const override { return do_is_big_endian(); }
  virtual int do_elfsize() const = 0;
  virtual bool do_is_big_endian() const = 0;

  // Local symbols: the names of those kept, for the .symtab and .dynsym
  // pools, then their numbering from FIRST_INDEX at byte offset OFF of
  // .symtab with their final values (returns the next index). The names
  // come in two steps: do_map_local_symbols finds the symbol table (it maps
  // views of the input, under the file's own lock), then
  // do_list_local_names decides which symbols are kept and lists their
  // names; it reads the mapped table and writes only this object's state,
  // so objects may list theirs side by side. The caller adds the names to
  // the pools in object order.
  virtual void do_map_local_symbols(Local_symbol_names* names) = 0;
  virtual void do_list_local_names(Local_symbol_names* names) = 0;
  // Both steps for one object, its names added to the pools at once.
  virtual void do_count_local_symbols(Strtab_pool<char>* pool, Strtab_pool<char>* dynpool) = 0;
  unsigned int finalize_local_symbols(unsigned int first_index, off_t off, Global_symbol_table* symtab) {
    Local_settling progress;
    do_settle_local_values(&progress, symtab);
    return do_number_local_symbols(first_index, off);
  }
  // The numbering in two steps, so that objects can take the first side by
  // side: do_settle_local_values gives the locals their final values and
  // counts those to be numbered (see Local_settling);
  // do_number_local_symbols then numbers them from FIRST_INDEX in symbol
  // order.
  virtual void do_settle_local_values(Local_settling* progress, Global_symbol_table* symtab) = 0;
  virtual unsigned int do_number_local_symbols(unsigned int first_index, off_t off) = 0;
  // Local symbols as output relocations and GOT entries read them.
  virtual unsigned int symtab_index(unsigned int symndx) const = 0;
  virtual unsigned int dynsym_index(unsigned int symndx) const = 0;
  virtual void set_needs_output_dynsym_entry(unsigned int symndx) = 0;
  virtual uint64_t do_local_symbol_value(unsigned int symndx, uint64_t addend) const = 0;
  virtual bool do_local_is_tls(unsigned int symndx) const = 0;
  // Local symbols wanted in .dynsym: numbered from INDEX (returns the next
  // index), then given their file offset in .dynsym (returns their count).
  virtual unsigned int do_set_local_dynsym_indexes(unsigned int index) = 0;
  virtual unsigned int do_set_local_dynsym_offset(off_t offset) = 0;

  // The GOT offsets of a local symbol, kept per (symbol, GOT type, addend).
  bool do_local_got_offset_exists(unsigned int symndx, unsigned int got_type, uint64_t addend) const {
    return local_got_offsets_.count(Local_got_key{symndx, got_type, addend}) != 0;
  }
  unsigned int local_got_offset(unsigned int symndx, unsigned int got_type, uint64_t addend) const;
  void do_set_local_got_offset(unsigned int symndx, unsigned int got_type, unsigned int got_offset, uint64_t addend) {
    local_got_offsets_[Local_got_key{symndx, got_type, addend}] = got_offset;
  }

  // Walks the GOT entries of local symbols (addend 0 only), calling
  // VISIT(symbol index, GOT type, GOT offset).
  template <typename Visit>
  void do_for_all_local_got_entries(Visit visit) const {
    for (const auto& [key, offset] : local_got_offsets_)
      if (key.addend == 0) visit(key.symndx, key.got_type, offset);
  }
  // The byte offset of the object's first local symbol in .symtab.
  virtual uint64_t do_local_symbol_offset() const { return 0; }

  // An object an incremental update rebuilds from the previous output has
  // no relocation sections: its scan carries the recorded relocations of
  // its global symbols over, and its relocation writes them and its local
  // symbols again. Only such objects are asked.
  virtual void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout);
  virtual void do_relocate(Global_symbol_table* symtab, Output_layout* layout, Output_image_file* output);

  // Dynamic relocations whose place is one of this object's sections.
  unsigned int first_dynamic_reloc_index() const { return first_dynamic_reloc_index_; }
  unsigned int dynamic_reloc_count() const { return dynamic_reloc_count_; }
  void add_dynamic_reloc_at(unsigned int append_index) {
    if (dynamic_reloc_count_ == 0) first_dynamic_reloc_index_ = append_index;
    ++dynamic_reloc_count_;
  }

  // Incremental links: per entry of the global-symbol vector, the count of
  // relocations against it (the scan's count, then the record writer's
  // running index) and the index of its first incremental relocation record.
  std::vector<uint32_t>& incremental_reloc_counts() { return incremental_reloc_counts_; }
  std::vector<uint32_t>& incremental_reloc_bases() { return incremental_reloc_bases_; }

  // The relocations the scan reported an error for and so reserved nothing
  // for (no GOT entry, no dynamic relocation): applying one would look up
  // what the scan refused to make. Recorded by the object's one scan task,
  // read by the relocation tasks after every scan has run.
  // Kept sorted (they come in scan order, so nearly always at the end):
  // damaged input may refuse every relocation it has.
  void note_refused_reloc(unsigned int data_shndx, size_t reloc_index) {
    const uint64_t key = uint64_t{data_shndx} << 40 | reloc_index;
    refused_relocs_.insert(std::upper_bound(refused_relocs_.begin(), refused_relocs_.end(), key), key);
  }
  bool has_refused_relocs() const { return !refused_relocs_.empty(); }
  bool reloc_was_refused(unsigned int data_shndx, size_t reloc_index) const {
    return std::binary_search(refused_relocs_.begin(), refused_relocs_.end(), uint64_t{data_shndx} << 40 | reloc_index);
  }

 protected:
  // One per input section: where it goes, null for a discarded section.
  std::vector<Output_section*> output_sections_;
  std::vector<bool> placement_pending_;
  // The entry of a section whose layout waits for a plug-in's replacement
  // files: included, but not placed yet.
  static Output_section* deferred_section_marker() { return reinterpret_cast<Output_section*>(uintptr_t{2}); }

 private:
  bool relocs_must_follow_section_writes_ = false;
  uint32_t registry_index_ = no_registry_index;
  Merged_offset_map* merged_offset_map_ = nullptr;
  Eh_input_reads* eh_frame_reads_ = nullptr;
  std::vector<Reloc_strategy_record*> relocatable_relocs_;
  struct Local_got_key {
    unsigned int symndx;
    unsigned int got_type;
    uint64_t addend;
    bool operator<(const Local_got_key& other) const {
      if (symndx != other.symndx) return symndx < other.symndx;
      if (got_type != other.got_type) return got_type < other.got_type;
      return addend < other.addend;
    }
  };
  std::map<Local_got_key, unsigned int> local_got_offsets_;
  unsigned int first_dynamic_reloc_index_ = 0;
  unsigned int dynamic_reloc_count_ = 0;
  std::vector<uint32_t> incremental_reloc_counts_;
  std::vector<uint32_t> incremental_reloc_bases_;
  std::vector<uint64_t> refused_relocs_;
};

// Merged sections of an object, as local symbol values read them: the output
// offset (within the merged data, -1 for a part the merge dropped) of an
// input offset; false when the section has no merged place.
bool lookup_merged_offset(const Relobj* object, unsigned int shndx, uint64_t input_offset, int64_t* output_offset);
// Puts OUTPUT_START + output offset under the first input offset of every
// range of the merged section SHNDX (0 for a dropped range).
void fill_input_to_output_map(const Relobj* object, unsigned int shndx, uint64_t output_start,
                              std::unordered_map<uint64_t, uint64_t>* map);

// The contents of .hash and .gnu.hash over the global dynamic symbols; the
// caller owns the buffer. The GNU table gives every symbol its final .dynsym
// index, so it is built first.
void create_elf_hash_table(const std::vector<Global_symbol*>& dynamic_symbols, unsigned int local_dynsym_count,
                           unsigned char** contents, size_t* size);
void create_gnu_hash_table(const std::vector<Global_symbol*>& dynamic_symbols, unsigned int local_dynsym_count,
                           unsigned char** contents, size_t* size);

// A shared object; its reading lives with the shared-object reader.
class Dynobj : public Object {
 public:
  Dynobj(const std::string& name, Input_file* input_file, off_t offset);
  const std::string& soname() const { return soname_; }
  void set_soname(const std::string& soname) { soname_ = soname; }
  const std::vector<std::string>& needed() const { return needed_; }
  void add_needed(const std::string& name) { needed_.push_back(name); }
  Dynobj* as_dynobj() override { return this; }
  unsigned int elf_file_type() const override { return 3; }
  int elfsize() const override;
  bool is_big_endian() const override;
  // Set once: whether some DT_NEEDED entry names a library outside the link.
  void set_has_unknown_needed_entries(bool value);
  bool has_unknown_needed_entries() const;

 private:
  std::string soname_;
  std::vector<std::string> needed_;
  int unknown_needed_ = 0;
};

// An input claimed by a link-time plug-in: its symbols are the records the
// plug-in gave for it, and it has no sections of its own. The plug-in host
// owns it; the object registry never lists it.
class Pluginobj : public Object {
 public:
  Pluginobj(const std::string& name, Input_file* input_file, off_t offset, off_t filesize);
  ~Pluginobj() override;
  Pluginobj* as_pluginobj() override { return this; }

  off_t filesize() const { return filesize_; }
  // The plug-in's records; the array stays the plug-in's and must live
  // until the symbols were added.
  void store_incoming_symbols(int count, const plugin_api::Symbol* symbols) {
    symbol_count_ = count;
    incoming_ = symbols;
  }
  int symbol_count() const { return symbol_count_; }
  // Fills the resolutions of the first COUNT records (protocol VERSION 1-3).
  plugin_api::Status get_symbol_resolution_info(Global_symbol_table* symtab, int count, plugin_api::Symbol* records,
                                                int version) const;
  // Whether the COMDAT group KEY is kept for this object: true for the
  // first input of the link that names it.
  bool include_comdat_group(const std::string& key, Output_layout* layout);

 protected:
  int symbol_count_ = 0;
  const plugin_api::Symbol* incoming_ = nullptr;
  std::vector<Global_symbol*> symbols_;
  off_t filesize_;
  std::unordered_map<std::string, bool> comdat_map_;
};

class Cross_reference_recorder;

// Every input object of a link, in the order they were added; owns them.
class Object_registry {
 public:
  Object_registry();
  ~Object_registry();
  Object_registry(const Object_registry&) = delete;
  Object_registry& operator=(const Object_registry&) = delete;
  size_t number_of_relobjs() const { return relobjs_.size(); }
  size_t number_of_dynobjs() const { return dynobjs_.size(); }
  size_t number_of_input_objects() const { return number_of_relobjs() + number_of_dynobjs(); }
  Relobj* relobj(size_t i) const { return relobjs_[i]; }
  Dynobj* dynobj(size_t i) const { return dynobjs_[i]; }
  // False for a shared object whose soname was already added; the caller
  // then drops it.
  bool add_object(Object* object);
  void note_archive_begin(Archive* archive);
  void note_archive_end(Archive* archive);
  Cross_reference_recorder* cref() const { return cref_; }
  const std::unordered_map<std::string, Dynobj*>& sonames() const { return sonames_; }

 private:
  std::vector<Relobj*> relobjs_;
  std::vector<Dynobj*> dynobjs_;
  std::unordered_map<std::string, Dynobj*> sonames_;
  Cross_reference_recorder* cref_ = nullptr;
};

// The size and alignment that a section takes in the output: those of its
// plain bytes when the object lists it as compressed, else SIZE and ALIGN.
void section_output_extent(const Object* object, unsigned int shndx, uint64_t* size, uint64_t* align);

// Probes the start of the object at OFFSET for the ELF magic: a view of up
// to 64 bytes and their count.
bool probe_elf_magic(Input_file* input_file, off_t offset, const unsigned char** start, int* bytes);
// The identification check of the first BYTES bytes at P: null, with the
// class size (32 or 64) and the byte order, when they are usable, else the
// message (in BUFFER when it carries a number).
const char* validate_elf_ident(const unsigned char* p, int bytes, int* size, bool* big_endian, char* buffer,
                               size_t buffer_size);
// Checks the ELF identification and makes the object through the target's
// factory; null (after the message, or with *INCOMPATIBLE set) when it
// cannot.
Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* header,
                        int bytes, bool* incompatible);
void report_object_error(const Object* object, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Lays an object's sections out again, with its input file locked for the
// calling task.
void relayout_relobj(Relobj* object, const Task* task, Global_symbol_table* symtab, Output_layout* layout);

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

// The library directories with their in-memory listings. The token stays
// blocked until every directory has been read, so no search runs early.
class Search_path {
 public:
  Search_path();
  Search_path(const Search_path&) = delete;
  Search_path& operator=(const Search_path&) = delete;
  // Takes the library directories; nothing is listed yet.
  void initialize(Task_scheduler* workqueue, const Dir_list* directories);
  // Queues the directory-cache tasks, once. Every read that may search
  // waits for them, so they are queued before the first such read; an
  // update that reads no searched input again lists nothing.
  void list_directories();
  Task_token* token() { return &token_; }
  // The first directory from *DIRECTORY_INDEX on that holds one of NAMES
  // (tried in order within each directory): its path, or empty with the
  // index set to -2.
  std::string find(const std::vector<std::string>& names, bool* in_sysroot, int* directory_index,
                   std::string* found_name) const;

 private:
  const Dir_list* directories_ = nullptr;
  Task_scheduler* workqueue_ = nullptr;
  bool listed_ = false;
  Task_token token_{Task_token::BLOCKER};
};

// The path of a file that a linker script names: the script's directory,
// then each library directory, else the name itself.
std::string locate_in_directory_list(const char* name, const Dir_list& directories, const std::string& extra_directory);

class Archive;
struct Lib_group_member;
// The archives of one input group, rescanned by the group's last task.
using Group_archive_list = std::vector<Archive*>;
void destroy_group_archive_list(Group_archive_list* list);

// The tasks of the initial stage. Each waits on THIS_BLOCKER (null for none)
// and releases NEXT_BLOCKER; the waiting task deletes THIS_BLOCKER.
class Read_symbols : public Task {
 public:
  Read_symbols(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path,
               int directory_index, Map_file_writer* map_file, const Input_list_entry* argument,
               Group_archive_list* group, Lib_group_member* member, Task_token* this_blocker, Task_token* next_blocker);
  ~Read_symbols() override;
  QUARRY_DECLARE_TASK_BODY;

  // Goes on with the library search after the directory whose file proved
  // to be for another target.
  static void queue_next_directory_search(Task_scheduler* workqueue, Object_registry* registry,
                                          Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path,
                                          int directory_index, Map_file_writer* map_file,
                                          const Input_list_entry* argument, Group_archive_list* group,
                                          Task_token* next_blocker);
  static void warn_incompatible_library(const Input_list_entry* argument, const Input_file* input_file);
  // Whether reading ARGUMENT may search the library directories, and so
  // waits for their listing.
  static bool may_search(const Input_list_entry* argument);

 private:
  bool do_read_symbols(Task_scheduler* workqueue);
  // Queues (or stores in the member slot) the object a plug-in made.
  bool hand_over_claimed(Task_scheduler* workqueue, Pluginobj* claimed);
  void do_group(Task_scheduler* workqueue);
  bool read_lib_group(Task_scheduler* workqueue);
  bool read_whole_lib_group(Task_scheduler* workqueue);

  Object_registry* registry_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Search_path* search_path_;
  int directory_index_;
  Map_file_writer* map_file_;
  const Input_list_entry* argument_;
  Group_archive_list* group_;
  Lib_group_member* member_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// An input's turn in the chain once the registry has taken OBJECT: the
// incremental record learns where it came from (ARGUMENT's serial, else
// LIBRARY and SCRIPT), then its sections are laid out and its symbols
// added. Every Add_symbols takes it; an update takes it for a run of its
// unchanged inputs in one task.
void lay_out_and_add_symbols(Global_symbol_table* symtab, Output_layout* layout, const Input_list_entry* argument,
                             Object* object, Library_base* library, Script_record* script, Symbol_read_data* data);

class Add_symbols : public Task {
 public:
  Add_symbols(Object_registry* registry, Global_symbol_table* symtab, Output_layout* layout,
              const Input_list_entry* argument, Object* object, Lib_group* library, Symbol_read_data* data,
              Task_token* this_blocker, Task_token* next_blocker, bool offer_to_plugins = false);
  ~Add_symbols() override;
  QUARRY_DECLARE_TASK_BODY;
  // An incremental update's unchanged input without an argument of its
  // own: the archive or script the previous output filed it under.
  void set_recorded_origin(Library_base* library, Script_record* script) {
    recorded_library_ = library;
    recorded_script_ = script;
  }

 private:
  Object_registry* registry_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  // Read by the incremental-link reports.
  [[maybe_unused]] const Input_list_entry* argument_;
  Object* object_;
  [[maybe_unused]] Lib_group* library_;
  Symbol_read_data* data_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  // Offer the object to the plug-ins before its symbols go in.
  bool offer_to_plugins_;
  Library_base* recorded_library_ = nullptr;
  Script_record* recorded_script_ = nullptr;
  // A refused object goes with the task, once its file's lock is given up,
  // and takes its input file with it.
  bool refused_ = false;
};

// After the last command-line input: runs the plug-ins' all-symbols-read
// hooks and queues what must follow them before NEXT_BLOCKER is released.
class Plugin_hook : public Task {
 public:
  Plugin_hook(const General_options* options, Object_registry* registry, Global_symbol_table* symtab,
              Output_layout* layout, Search_path* search_path, Map_file_writer* map_file, Task_token* this_blocker,
              Task_token* next_blocker);
  ~Plugin_hook() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  const General_options* options_;
  Object_registry* registry_;
  Global_symbol_table* symtab_;
  [[maybe_unused]] Output_layout* layout_;
  Search_path* search_path_;
  Map_file_writer* map_file_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  // Held while the hooks run: the inputs they add wait on it.
  Task_token* added_inputs_gate_;
};

class Plugin_host;

// Rescans the saved archives once the inputs the plug-ins added are in.
class Plugin_rescan : public Task {
 public:
  Plugin_rescan(Plugin_host* host, Task_token* this_blocker, Task_token* next_blocker);
  ~Plugin_rescan() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  Plugin_host* host_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Releases the middle stage once everything the plug-ins started is done.
class Plugin_finish : public Task {
 public:
  Plugin_finish(Task_token* this_blocker, Task_token* next_blocker);
  ~Plugin_finish() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

}  // namespace quarry

#endif
