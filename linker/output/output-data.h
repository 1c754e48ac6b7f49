// The output-data class tree: everything quarry writes into the output file
// is an Output_data with an address, a size and a file offset that layout
// sets once each; output sections are Output_data holding a list of members
// (input sections and linker-built contents). Subclasses compute their size
// and write their own bytes through views of the output image.
#ifndef LINKER_OUTPUT_OUTPUT_DATA_H
#define LINKER_OUTPUT_OUTPUT_DATA_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarry {

class Free_list;
class Global_symbol;
class Map_file_writer;
class Object;
class Output_image_file;
class Output_layout;
class Output_merge_base;
class Output_section;
class Relobj;
template <typename Char>
class Strtab_pool;

// The order value of an output section inside its segment: a segment keeps
// one list per value and lays the lists out in increasing value.
enum Placement_order : int {
  PLACE_UNSET = 0,
  PLACE_INTERP,
  PLACE_NOTE_RO,
  PLACE_DYNLINK,
  PLACE_DYNRELOC,
  PLACE_PLTRELOC,
  PLACE_INIT,
  PLACE_PLT,
  PLACE_TEXT_HOT,
  PLACE_TEXT,
  PLACE_TEXT_STARTUP,
  PLACE_TEXT_EXIT,
  PLACE_TEXT_UNLIKELY,
  PLACE_FINI,
  PLACE_RODATA,
  PLACE_EH_FRAME,
  PLACE_TLS_DATA,
  PLACE_TLS_BSS,
  PLACE_RELRO_LOCAL,
  PLACE_RELRO,
  PLACE_RELRO_LAST,
  PLACE_DATA_FIRST,
  PLACE_DATA,
  PLACE_LARGE_DATA,
  PLACE_NOTE_RW,
  PLACE_SMALL_DATA,
  PLACE_SMALL_BSS,
  PLACE_BSS,
  PLACE_LARGE_BSS,
};
constexpr int PLACE_ORDER_COUNT = PLACE_LARGE_BSS + 1;

// Set once the layout is final (after the last file-offset pass): from then
// on no address, offset or size of any output data changes, except the
// sections written after input sections, which set theirs before writing.
bool output_layout_is_complete();
void set_output_layout_complete(bool complete);

class Output_data {
 public:
  explicit Output_data(uint64_t data_size = 0) : data_size_(data_size) {}
  virtual ~Output_data() {}
  Output_data(const Output_data&) = delete;
  Output_data& operator=(const Output_data&) = delete;

  uint64_t address() const;
  uint64_t data_size() const;
  int64_t offset() const;
  uint64_t current_data_size() const { return data_size_; }
  bool address_is_set() const { return address_valid_; }
  bool size_is_final() const { return size_final_; }
  bool offset_is_set() const { return offset_valid_; }
  bool size_is_fixed() const { return size_fixed_; }
  bool has_dynamic_reloc() const { return has_dynamic_reloc_; }
  // The output section the data lies in (the section itself for one).
  Output_section* output_section() const { return const_cast<Output_data*>(this)->do_owning_section(); }
  void set_has_dynamic_reloc() { has_dynamic_reloc_ = true; }

  void set_address(uint64_t address);
  void set_file_offset(int64_t offset);
  void assign_address_and_offset(uint64_t address, int64_t offset);
  void finalize_data_size();
  void clear_address_and_offset();

  static uint64_t target_default_alignment();
  static uint64_t default_alignment_for_size(int size);

  // The virtual operations; the layout and the write tasks call them.
  virtual void do_write(Output_image_file* file) = 0;
  virtual uint64_t do_alignment() const = 0;
  virtual bool do_has_distinct_load_address() const { return false; }
  virtual uint64_t do_load_address() const;
  virtual bool do_is_output_section() const { return false; }
  virtual bool do_is_output_section_of_type(uint32_t) const { return false; }
  virtual bool do_output_section_has_flag(uint64_t) const { return false; }
  virtual Output_section* do_owning_section() { return nullptr; }
  virtual const Output_section* do_owning_section() const { return nullptr; }
  virtual uint32_t do_out_shndx() const;
  virtual void do_set_out_shndx(uint32_t index);
  virtual void do_refresh_current_size() {}
  virtual void set_final_data_size();
  virtual void do_clear_address_and_offset() {}
  virtual bool do_address_and_offset_are_clear() const { return !address_valid_ && !offset_valid_; }
  virtual void do_set_tls_offset(uint64_t tls_segment_address);
  virtual uint64_t do_tls_offset() const;
  virtual void do_print_to_mapfile(Map_file_writer* map_file) const;

 protected:
  // For use inside set_final_data_size.
  void set_data_size(uint64_t size);
  void set_current_data_size_for_child(uint64_t size);
  void set_size_fixed() { size_fixed_ = size_final_ = true; }
  void set_size_final() { size_final_ = true; }
  // A section an update keeps that grows at its end (the last bss of the
  // image) takes its new size.
  void grow_final_size(uint64_t size);
  // The view of this object's own bytes in the output image.
  unsigned char* own_view(Output_image_file* file) const;

 private:
  uint64_t address_ = 0;
  uint64_t data_size_;
  int64_t offset_ = -1;
  bool address_valid_ = false;
  bool size_final_ = false;
  bool offset_valid_ = false;
  bool size_fixed_ = false;
  bool has_dynamic_reloc_ = false;
};

// Contents that live inside an output section.
class Output_section_data : public Output_data {
 public:
  // A known size is final; FIXED says it can never change.
  Output_section_data(uint64_t size, uint64_t alignment, bool fixed);
  explicit Output_section_data(uint64_t alignment) : alignment_(alignment) {}

  void set_output_section(Output_section* section);
  void set_data_alignment(uint64_t alignment);

  uint64_t do_alignment() const override { return alignment_; }
  Output_section* do_owning_section() override { return output_section_; }
  const Output_section* do_owning_section() const override { return output_section_; }
  uint32_t do_out_shndx() const override;
  virtual void do_adjust_output_section(Output_section*) {}
  virtual bool do_add_input_section(Relobj* object, uint32_t shndx);
  // Where byte INPUT_OFFSET of the input section lands inside this data;
  // -1 for a dropped byte. False when this data does not hold the section.
  virtual bool do_map_input_offset(const Relobj*, uint32_t, uint64_t, int64_t*) const { return false; }
  virtual void do_write_to_buffer(unsigned char* buffer);
  virtual void do_print_merge_stats(const char* section_name);

 private:
  Output_section* output_section_ = nullptr;
  uint64_t alignment_;
};

// Contents whose size grows while they are built; the size reached is final.
class Output_section_data_build : public Output_section_data {
 public:
  explicit Output_section_data_build(uint64_t alignment) : Output_section_data(alignment) {}
  Output_section_data_build(uint64_t size, uint64_t alignment) : Output_section_data(alignment) {
    set_current_data_size_for_child(size);
  }
  void set_final_data_size() override;
  void set_current_data_size(uint64_t size) { set_current_data_size_for_child(size); }
};

// Bytes owned by the object.
class Output_data_const : public Output_section_data {
 public:
  Output_data_const(std::string data, uint64_t alignment);
  Output_data_const(const unsigned char* bytes, uint64_t length, uint64_t alignment)
      : Output_data_const(std::string(reinterpret_cast<const char*>(bytes), length), alignment) {}
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  std::string data_;
};

// Bytes owned by the caller, who keeps them alive until the write.
class Output_data_const_buffer : public Output_section_data {
 public:
  Output_data_const_buffer(const unsigned char* bytes, uint64_t length, uint64_t alignment, const char* map_name)
      : Output_section_data(length, alignment, true), bytes_(bytes), map_name_(map_name) {}
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const unsigned char* bytes_;
  const char* map_name_;
};

// Room whose bytes the owner writes itself (.symtab, .dynsym).
class Output_data_fixed_space : public Output_section_data {
 public:
  Output_data_fixed_space(uint64_t size, uint64_t alignment, const char* map_name)
      : Output_section_data(size, alignment, true), map_name_(map_name) {}
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const char* map_name_;
};

// Room that grows while it is built, written by someone else (copy
// relocations, GOT-like areas of the targets).
class Output_data_space : public Output_section_data_build {
 public:
  Output_data_space(uint64_t alignment, const char* map_name)
      : Output_section_data_build(alignment), map_name_(map_name) {}
  Output_data_space(uint64_t size, uint64_t alignment, const char* map_name)
      : Output_section_data_build(size, alignment), map_name_(map_name) {}
  // The size reached may not change any more (an incremental update keeps
  // the previous output's).
  void fix_size() { set_size_fixed(); }
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const char* map_name_;
};

// Zero bytes: padding of notes and the build-ID description before it is
// hashed. The image is zero where nothing was written, but a reused
// incremental output is not, so the zeros are written.
class Output_data_zero_fill : public Output_section_data {
 public:
  Output_data_zero_fill(uint64_t size, uint64_t alignment) : Output_section_data(size, alignment, true) {}
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
};

// A string table over a string pool: .shstrtab, .strtab, .dynstr.
class Output_data_strtab : public Output_section_data {
 public:
  explicit Output_data_strtab(Strtab_pool<char>* pool) : Output_section_data(1), pool_(pool) {}
  void set_final_data_size() override;
  void do_refresh_current_size() override { set_final_data_size(); }
  void do_write(Output_image_file* file) override;
  void do_write_to_buffer(unsigned char* buffer) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  Strtab_pool<char>* pool_;
};

// SHT_SYMTAB_SHNDX: the real section index of every symbol whose st_shndx
// is SHN_XINDEX, one word per symbol of the table it extends.
class Output_symtab_xindex : public Output_section_data {
 public:
  explicit Output_symtab_xindex(uint64_t symbol_count) : Output_section_data(symbol_count * 4, 4, true) {}
  // Pairs of (symbol index, section index), filled by the symbol writers.
  std::vector<std::pair<unsigned int, unsigned int>>* entries() { return &entries_; }
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  std::vector<std::pair<unsigned int, unsigned int>> entries_;
};

// The .dynamic array. Values are evaluated only when written, after every
// address and size is final.
class Output_data_dynamic : public Output_section_data {
 public:
  explicit Output_data_dynamic(Strtab_pool<char>* pool)
      : Output_section_data(Output_data::target_default_alignment()), pool_(pool) {}

  void add_number_entry(int32_t tag, uint32_t value) { add(tag, kind_number, value); }
  void add_address_entry(int32_t tag, const Output_data* data) { add(tag, 0, reinterpret_cast<uintptr_t>(data)); }
  void add_address_plus_offset_entry(int32_t tag, const Output_data* data, uint32_t offset);
  void add_size_entry(int32_t tag, const Output_data* data, const Output_data* second = nullptr);
  void add_symbol_value_entry(int32_t tag, const Global_symbol* symbol) {
    add(tag, kind_symbol, reinterpret_cast<uintptr_t>(symbol));
  }
  void add_string_entry(int32_t tag, const char* text);
  void add_target_value_entry(int32_t tag) { add(tag, kind_custom, 0); }
  int64_t get_entry_offset(int32_t tag) const;
  size_t entry_count() const { return entries_.size(); }

  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_adjust_output_section(Output_section* section) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  static constexpr uint32_t kind_number = 0xffffffff;
  static constexpr uint32_t kind_size = 0xfffffffe;
  static constexpr uint32_t kind_symbol = 0xfffffffd;
  static constexpr uint32_t kind_string = 0xfffffffc;
  static constexpr uint32_t kind_custom = 0xfffffffb;
  struct Dynamic_entry {
    uint64_t value;
    const Output_data* second;
    int32_t tag;
    uint32_t kind;
  };
  void add(int32_t tag, uint32_t kind, uint64_t value, const Output_data* second = nullptr) {
    entries_.push_back({value, second, tag, kind});
  }
  uint64_t entry_value(const Dynamic_entry& entry) const;
  template <int size, bool big_endian>
  void sized_write(Output_image_file* file);

  std::vector<Dynamic_entry> entries_;
  Strtab_pool<char>* pool_;
};

// Takes the place of one input section in its output section when a target
// rebuilds that section's contents (instructions rewritten, stubs appended
// after it). It is placed and written as data; offsets into the section it
// replaces map to the same offsets in it, and relocations against the
// section reach it through them.
class Output_relaxed_input_section : public Output_section_data_build {
 public:
  Output_relaxed_input_section(Relobj* object, uint32_t shndx, uint64_t alignment)
      : Output_section_data_build(alignment), relobj_(object), shndx_(shndx) {}
  Relobj* relobj() const { return relobj_; }
  uint32_t shndx() const { return shndx_; }

 protected:
  bool do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                           int64_t* output_offset) const override {
    if (object != relobj_ || shndx != shndx_) return false;
    *output_offset = static_cast<int64_t>(offset);
    return true;
  }

 private:
  Relobj* relobj_;
  uint32_t shndx_;
};

// One member of an output section.
class Input_section {
 public:
  static constexpr uint32_t data_code = 0xffffffff;
  static constexpr uint32_t merge_data_code = 0xfffffffe;
  static constexpr uint32_t merge_string_code = 0xfffffffd;
  static constexpr uint32_t relaxed_code = 0xfffffffc;

  Input_section(Relobj* object, uint32_t shndx, uint64_t size, uint64_t alignment);
  Input_section(uint32_t code, Output_section_data* data, uint64_t size = 0) : shndx_(code), size_(size), data_(data) {}

  bool is_input_section() const { return shndx_ < relaxed_code; }
  bool is_plain_data() const { return shndx_ == data_code; }
  bool is_merge_section() const { return shndx_ == merge_data_code || shndx_ == merge_string_code; }
  bool is_relaxed() const { return shndx_ == relaxed_code; }
  Relobj* relobj() const;
  uint32_t shndx() const;
  Output_section_data* output_section_data() const { return is_input_section() ? nullptr : data_; }
  uint64_t entry_current_size() const;
  uint64_t entry_final_size() const;
  uint64_t entry_alignment() const;
  // SUBALIGN: the member's alignment as a script sets it (a power of two).
  void set_entry_alignment(uint64_t alignment) {
    alignment_code_ = alignment == 0 ? 0 : static_cast<uint32_t>(__builtin_ctzll(alignment)) + 1;
  }
  void place_entry(uint64_t address, int64_t file_offset, int64_t section_file_offset);
  void clear_entry();
  void finalize_entry_size();
  void write_entry(Output_image_file* file);
  void write_entry_to_buffer(unsigned char* buffer);
  void print_entry_to_mapfile(Map_file_writer* map_file) const;
  uint32_t order_position() const { return order_position_; }
  void set_order_position(uint32_t position) { order_position_ = position; }
  // The rank of the member's name among the .text.unlikely, .exit, .startup
  // and .hot prefixes (-1: none), noted when the name is at hand so that
  // sorting .text need not read it again; rank_unknown when not noted.
  static constexpr int8_t rank_unknown = -2;
  int8_t text_rank() const { return text_rank_; }
  void set_text_rank(int rank) { text_rank_ = static_cast<int8_t>(rank); }

 private:
  uint32_t shndx_;
  uint32_t alignment_code_ = 0;
  uint64_t size_;
  union {
    Relobj* object_;
    Output_section_data* data_;
  };
  uint32_t order_position_ = 0;
  int8_t text_rank_ = rank_unknown;
};

// What an incremental link writes into the unused ranges of a debug
// section (its free ranges in an update, its patch space in a full link):
// a dummy unit that a reader walking the section's units steps over. Its
// header needs a minimum length, so no smaller hole may be left.
class Output_fill {
 public:
  virtual ~Output_fill() = default;
  virtual uint64_t do_minimum_fill_size() const = 0;
  virtual void do_write(Output_image_file* file, int64_t offset, uint64_t length) const = 0;
};

// A compile unit (or, for .debug_types, a type unit) whose one DIE, of no
// attributes and no children, has the abbreviation the .debug_abbrev
// filler writes; zeros after it, which no reader of the unit reaches.
// Without such an abbreviation (a .debug_abbrev with no free room) the DIE
// is a zero too.
class Output_fill_debug_info final : public Output_fill {
 public:
  Output_fill_debug_info(bool is_type_unit, const Output_layout* layout)
      : is_type_unit_(is_type_unit), layout_(layout) {}
  uint64_t do_minimum_fill_size() const override { return is_type_unit_ ? 24 : 12; }
  void do_write(Output_image_file* file, int64_t offset, uint64_t length) const override;

 private:
  bool is_type_unit_;
  const Output_layout* layout_;
};

// The abbreviations of the .debug_info filler's units (1, a compile unit;
// 2, a type unit), then zeros: ends of abbreviation tables.
class Output_fill_debug_abbrev final : public Output_fill {
 public:
  static constexpr unsigned char table[] = {1, 0x11, 0, 0, 0, 2, 0x41, 0, 0, 0, 0};
  uint64_t do_minimum_fill_size() const override { return sizeof table; }
  void do_write(Output_image_file* file, int64_t offset, uint64_t length) const override;
};

// A line-number program of no files whose opcodes only mark basic blocks.
class Output_fill_debug_line final : public Output_fill {
 public:
  uint64_t do_minimum_fill_size() const override { return 29; }
  void do_write(Output_image_file* file, int64_t offset, uint64_t length) const override;
};

// Unwind records an unwinder walks past: a CIE that no FDE uses, whose
// instructions are no-ops. Never a zero length word, which would end the
// walk of the section.
class Output_fill_eh_frame final : public Output_fill {
 public:
  uint64_t do_minimum_fill_size() const override { return 16; }
  void do_write(Output_image_file* file, int64_t offset, uint64_t length) const override;
};

class Checkpoint_output_section;

class Output_section : public Output_data {
 public:
  // Frees the pooled strings of the section's string merges, once the
  // section is written.
  void release_merged_strings();
  // Starts pooling the strings of the section's string merges ahead of the
  // section's sizing (Output_merge_string::start_settling); AHEAD as there.
  void start_settling_merged_strings(bool ahead);
  // The bytes the section's input sections alone will take in the file,
  // known before any merge is settled: what the zeros of the output may be
  // written ahead for.
  uint64_t file_bytes_known_early() const;
  Output_section(const char* name, uint32_t type, uint64_t flags);
  ~Output_section() override;

  const char* name() const { return name_; }
  // A group section whose signature names no symbol takes the signature
  // as its name; NAME is pooled.
  void set_name(const char* name) { name_ = name; }
  uint32_t type() const { return type_; }
  // Only while addresses are assigned: a section of zeros that is given
  // bytes of its own (a script's data statement) becomes PROGBITS.
  void set_type(uint32_t type) { type_ = type; }
  uint64_t flags() const { return flags_; }
  void set_flags(uint64_t flags) { flags_ = flags; }
  uint64_t addralign() const { return alignment_; }
  void set_addralign(uint64_t alignment) { alignment_ = alignment; }
  // A section an update keeps stays at its old address: what is placed in
  // it is aligned by its free space, and its own alignment is the old one.
  void raise_alignment(uint64_t alignment) {
    if (alignment > alignment_ && !fixed_layout_) alignment_ = alignment;
  }
  uint64_t entsize() const { return entsize_; }
  void set_entsize(uint64_t entsize) { entsize_ = entsize; }
  void note_entry_size(uint64_t entsize);
  bool entsize_forced_zero() const { return entsize_zero_; }
  Placement_order order() const { return order_; }
  void set_order(Placement_order order) { order_ = order; }

  // sh_link and sh_info: set once each.
  void set_link_section(const Output_data* data);
  void set_link(uint32_t link);
  const Output_data* link_section() const { return link_section_; }
  uint32_t link() const { return link_; }
  void set_info_section(Output_section* section, bool uses_section_index);
  void set_info_symbol(Global_symbol* symbol);
  void set_info(uint32_t info);
  const Output_section* info_section() const { return info_section_; }
  bool info_uses_section_index() const { return info_uses_section_index_; }
  const Global_symbol* info_symbol() const { return info_symbol_; }
  uint32_t info() const { return info_; }
  bool should_link_to_symtab() const { return link_to_symtab_; }
  bool should_link_to_dynsym() const { return link_to_dynsym_; }
  void set_should_link_to_symtab();
  void set_should_link_to_dynsym();

  void set_load_address(uint64_t address) {
    load_address_ = address;
    has_load_address_ = true;
  }

  // Section symbols in .symtab and .dynsym.
  bool needs_symtab_index() const { return needs_symtab_index_; }
  void set_needs_symtab_index() { needs_symtab_index_ = true; }
  bool needs_dynsym_index() const { return needs_dynsym_index_; }
  void set_needs_dynsym_index() { needs_dynsym_index_ = true; }
  uint32_t symtab_index() const;
  uint32_t dynsym_index() const;
  void set_symtab_index(uint32_t index) { symtab_index_ = index; }
  void set_dynsym_index(uint32_t index) { dynsym_index_ = index; }
  bool has_out_shndx() const { return out_shndx_ != 0xffffffff; }
  uint32_t out_shndx() const { return do_out_shndx(); }
  uint64_t tls_offset() const { return tls_offset_; }

  // Flags the layout and the targets set.
  bool is_relro() const { return is_relro_; }
  void set_is_relro() { is_relro_ = true; }
  bool is_small_section() const { return is_small_; }
  void set_is_small_section() { is_small_ = true; }
  bool is_large_section() const { return is_large_; }
  void set_is_large_section() { is_large_ = true; }
  bool is_large_data_section() const { return is_large_ && type_ != 8 /* SHT_NOBITS */; }
  bool is_noload() const { return no_load_; }
  void set_is_noload() { no_load_ = true; }
  bool may_sort_attached_input_sections() const { return may_sort_; }
  void set_may_sort_attached_input_sections() { may_sort_ = true; }
  bool must_sort_attached_input_sections() const { return must_sort_; }
  void set_must_sort_attached_input_sections() { must_sort_ = true; }
  bool requires_postprocessing() const { return requires_postprocessing_; }
  void set_requires_postprocessing() { requires_postprocessing_ = true; }
  bool after_input_sections() const { return after_input_sections_; }
  void set_after_input_sections() { after_input_sections_ = true; }
  bool found_in_sections_clause() const { return found_in_sections_clause_; }
  void set_found_in_sections_clause() { found_in_sections_clause_ = true; }
  bool keeps_input_sections() const { return keeps_input_sections_; }
  void set_keeps_input_sections() { keeps_input_sections_ = true; }
  bool is_unique_segment() const { return unique_segment_; }
  void set_unique_segment(uint64_t extra_flags, uint64_t alignment) {
    unique_segment_ = true;
    extra_segment_flags_ = extra_flags;
    segment_alignment_ = alignment;
  }
  uint64_t extra_segment_flags() const { return extra_segment_flags_; }
  uint64_t segment_alignment() const { return segment_alignment_; }
  void set_patch_space_allowed() { patch_space_allowed_ = true; }
  // An incremental link's .eh_frame: its last word is the zero terminator
  // an unwinder that scans the section stops at, after the patch space and
  // whatever an update places there; no input takes that word.
  void set_ends_with_terminator() { ends_with_terminator_ = true; }
  // Bytes an incremental full link leaves free at the end, so that a later
  // update can place grown inputs there.
  uint64_t patch_space() const { return patch_space_; }
  // A table whose size its readers take for its entry count (.dynsym,
  // .rela.dyn) gets its room after its end instead, inside its segment.
  void set_room_after_allowed() { room_after_allowed_ = true; }
  uint64_t room_after() const { return room_after_; }
  // The size the section will have once sized, patch space included,
  // asked before that (its current size and what an incremental full link
  // adds to it).
  uint64_t size_with_patch_space() const;
  void set_hole_filler(std::unique_ptr<Output_fill> filler);
  const Output_fill* hole_filler() const { return hole_filler_.get(); }
  // Where the first range the filler writes starts, or -1 for none.
  int64_t first_filled_hole() const;

  // Incremental updates: the section keeps the address, file offset, size
  // and alignment it had in the previous output, and its contents are
  // placed in the free ranges of that fixed size.
  void set_fixed_layout(uint64_t address, int64_t file_offset, uint64_t size, uint64_t alignment);
  bool has_fixed_layout() const { return fixed_layout_; }
  // The kept section may grow past its old size: it is the last of the
  // image and takes no file bytes.
  void set_grows_at_end() { grows_at_end_ = true; }
  void reserve_free_space(int64_t offset, int64_t length);
  // The offset of LENGTH bytes at ALIGNMENT in the section's free space, or
  // -1 when they do not fit.
  int64_t allocate_free_space(int64_t length, uint64_t alignment);
  const Free_list* free_list() const { return free_list_.get(); }

  // Members. add_input_section answers the member's offset, -1 for bytes
  // a merged or relaxed section holds, or refused_input for a section that
  // cannot be placed (its error is reported): it reaches no output.
  static constexpr int64_t refused_input = -2;
  template <int size, bool big_endian>
  int64_t add_input_section(Output_layout* layout, Relobj* object, uint32_t shndx, const char* name,
                            const unsigned char* shdr, uint32_t reloc_shndx, bool have_sections_script);
  void append_section_data(Output_section_data* data);
  // LENGTH bytes of a kept section's free space, or -1.
  int64_t allocate_in_place(int64_t length, uint64_t alignment);
  // The ordered walk of the inputs may leave the adding of its input
  // sections for later: the section keeps them in walk order and adds them
  // in one go (add_deferred_inputs), beside the other sections' own, since
  // an add touches only its section and its object's entry for it. Every
  // change of the member list adds the waiting ones first, so that nothing
  // overtakes them.
  struct Deferred_input {
    Relobj* object;
    // In the object's section names, which stay mapped.
    const char* name;
    // The input's section header, which stays mapped too.
    const unsigned char* shdr;
    uint32_t shndx;
    uint32_t reloc_shndx;
    // The section must sort its members from this input on.
    bool must_sort;
  };
  using Deferred_adder = void (*)(Output_layout* layout, Output_section* os, const std::vector<Deferred_input>& inputs);
  void defer_input_section(Output_layout* layout, Deferred_adder adder, const Deferred_input& input);
  size_t deferred_input_count() const { return deferred_inputs_.size(); }
  void add_deferred_inputs();
  // Hands a mergeable input section to the merge member of its kind; false
  // when it must be laid out whole.
  bool add_merge_input_section(Relobj* object, uint32_t shndx, uint64_t flags, uint64_t entsize, uint64_t alignment,
                               bool keeps_input_sections);
  void merge_input_section_flags(uint64_t flags);
  bool has_members() const { return !input_sections_.empty(); }
  const std::vector<Input_section>& input_sections() const { return input_sections_; }
  uint64_t first_input_offset() const { return first_input_offset_; }

  // Where bytes of an input section land; see output-section.cc.
  uint64_t output_offset(const Relobj* object, uint32_t shndx, uint64_t offset) const;
  uint64_t output_address(const Relobj* object, uint32_t shndx, uint64_t offset) const;
  // As output_address, but false for an offset that no member maps (damaged
  // input: a value or addend past the section's data).
  bool find_output_address(const Relobj* object, uint32_t shndx, uint64_t offset, uint64_t* found_address) const;
  bool input_offset_is_mapped(const Relobj* object, uint32_t shndx, uint64_t offset) const;

  // Sorting of members.
  void sort_attached_input_sections();
  void sort_by_text_prefix();
  // Orders the members stably by RANK, lowest first, before addresses are
  // assigned (a back end's grouping of its own sections).
  void rank_input_sections(int (*rank)(const Input_section& member));
  // Positions by (object, section index), as a plug-in asks for them;
  // members found get theirs and the section is sorted by position.
  void apply_input_section_order(const std::map<std::pair<const Relobj*, uint32_t>, uint32_t>& order);

  // Members built elsewhere (SECTIONS processing, targets), and the
  // relaxed input sections that targets put in place of input sections.
  void add_input_section_record(const Input_section& member);
  // Takes input section SHNDX of OBJECT out again before addresses are
  // assigned (a back end that decides only once relocations are scanned
  // that a section is not needed), so that neither its size nor its bytes
  // reach the output; the members after it move up. False when the section
  // is not a recorded member: a section that records none keeps the place.
  // On the layout's task only, as every change of the member list.
  bool remove_input_section(const Relobj* object, uint32_t shndx);
  // The same for a data member (the output relocations of such a section).
  bool remove_section_data(const Output_data* data);
  void add_relaxed_section_entry(Output_layout* layout, Output_relaxed_input_section* relaxed, const std::string& name);
  void convert_input_sections_to_relaxed_sections(const std::vector<Output_relaxed_input_section*>& relaxed);
  Output_relaxed_input_section* find_relaxed_input_section(const Relobj* object, uint32_t shndx) const;

  // Relaxation checkpoint.
  void save_states();
  void restore_states();
  // After a target's relaxation changed member sizes: every input section
  // learns its new offset (only when the section asked for it).
  void set_section_offsets_need_adjustment() { offsets_need_adjustment_ = true; }
  bool section_offsets_need_adjustment() const { return offsets_need_adjustment_; }
  void adjust_section_offsets();
  // SECTIONS processing: every member that is not plain data leaves the
  // section into OUT; plain data stays, with FILL bytes in the gaps that
  // aligning it opens. Returns the size kept, from START_ADDRESS.
  uint64_t take_input_sections(uint64_t start_address, const std::string& fill, std::vector<Input_section>* out);
  void discard_states();

  // Sections whose contents are built in a buffer first.
  void create_postprocessing_buffer();
  unsigned char* postprocessing_buffer() const { return postprocessing_buffer_; }
  void write_to_postprocessing_buffer();

  void print_merge_stats_of_members();

  void do_write(Output_image_file* file) override;
  // About how many bytes do_write writes: those of the data members and
  // fills, not the input sections that their objects write.
  uint64_t own_write_size() const;
  uint64_t do_alignment() const override { return alignment_; }
  bool do_has_distinct_load_address() const override { return has_load_address_; }
  uint64_t do_load_address() const override;
  bool do_is_output_section() const override { return true; }
  bool do_is_output_section_of_type(uint32_t type) const override { return type_ == type; }
  bool do_output_section_has_flag(uint64_t flag) const override { return (flags_ & flag) != 0; }
  Output_section* do_owning_section() override { return this; }
  const Output_section* do_owning_section() const override { return this; }
  uint32_t do_out_shndx() const override;
  void do_set_out_shndx(uint32_t index) override;
  void do_refresh_current_size() override;
  void set_final_data_size() override;
  void do_clear_address_and_offset() override;
  bool do_address_and_offset_are_clear() const override;
  void do_set_tls_offset(uint64_t tls_segment_address) override;
  uint64_t do_tls_offset() const override { return tls_offset_; }
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  struct Fill {
    uint64_t offset;
    uint64_t length;
  };
  void append_data_entry(const Input_section& member);
  template <typename Match>
  bool remove_member(Match match);
  void write_code_fill(Output_image_file* file, int64_t offset, uint64_t length);
  // Walks the members from the first input offset, as laid out.
  template <typename Visit>
  bool walk_members(uint64_t start, Visit visit) const;

  const char* name_;
  uint64_t alignment_ = 0;
  uint64_t entsize_ = 0;
  uint64_t load_address_ = 0;
  const Output_data* link_section_ = nullptr;
  uint32_t link_ = 0;
  Output_section* info_section_ = nullptr;
  Global_symbol* info_symbol_ = nullptr;
  uint32_t info_ = 0;
  uint32_t type_;
  uint64_t flags_;
  Placement_order order_ = PLACE_UNSET;
  uint32_t out_shndx_ = 0xffffffff;
  uint32_t symtab_index_ = 0;
  uint32_t dynsym_index_ = 0;
  std::vector<Input_section> input_sections_;
  std::vector<Deferred_input> deferred_inputs_;
  Output_layout* deferred_layout_ = nullptr;
  Deferred_adder deferred_adder_ = nullptr;
  // The merge members by (is string, entry size, alignment).
  std::map<std::tuple<bool, uint64_t, uint64_t>, Output_merge_base*> merge_sections_;
  uint64_t first_input_offset_ = 0;
  std::vector<Fill> fills_;
  unsigned char* postprocessing_buffer_ = nullptr;
  uint64_t tls_offset_ = 0;
  uint64_t extra_segment_flags_ = 0;
  uint64_t segment_alignment_ = 0;
  Checkpoint_output_section* checkpoint_ = nullptr;
  bool has_load_address_ = false;
  bool link_to_symtab_ = false;
  bool link_to_dynsym_ = false;
  bool info_uses_section_index_ = false;
  bool requires_postprocessing_ = false;
  bool order_specified_ = false;
  bool may_sort_ = false;
  bool must_sort_ = false;
  bool sorted_ = false;
  bool offsets_need_adjustment_ = false;
  bool code_fills_at_write_ = false;
  bool entsize_zero_ = false;
  bool no_load_ = false;
  bool is_relro_ = false;
  bool is_small_ = false;
  bool is_large_ = false;
  bool keeps_input_sections_ = false;
  uint64_t with_patch_space(uint64_t size) const;
  bool patch_space_allowed_ = false;
  uint64_t patch_space_ = 0;
  bool room_after_allowed_ = false;
  uint64_t room_after_ = 0;
  // The largest input section added, which patch space must hold.
  uint64_t largest_input_ = 0;
  // An update takes the last word from the free space once, when it is
  // still free there (a previous output's inputs may reach the end).
  void keep_end_terminator();
  bool ends_with_terminator_ = false;
  bool end_terminator_checked_ = false;
  bool end_terminator_kept_ = false;
  std::unique_ptr<Output_fill> hole_filler_;
  bool fixed_layout_ = false;
  bool grows_at_end_ = false;
  std::unique_ptr<Free_list> free_list_;
  bool needs_symtab_index_ = false;
  bool needs_dynsym_index_ = false;
  bool after_input_sections_ = false;
  bool found_in_sections_clause_ = false;
  bool unique_segment_ = false;
};

// The three header blocks; output-headers.cc writes them.
class Program_segment;
class Global_symbol_table;
class Target;

class Output_segment_headers : public Output_data {
 public:
  explicit Output_segment_headers(const std::vector<Program_segment*>* segments);
  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override { return target_default_alignment(); }
  void set_final_data_size() override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  uint64_t table_size() const;
  template <int size, bool big_endian>
  void sized_write(Output_image_file* file);
  const std::vector<Program_segment*>* segments_;
};

class Output_section_headers : public Output_data {
 public:
  explicit Output_section_headers(const Output_layout* layout);
  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override { return target_default_alignment(); }
  void do_refresh_current_size() override;
  void set_final_data_size() override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  uint64_t do_size() const;

 private:
  template <int size, bool big_endian>
  void sized_write(Output_image_file* file);
  const Output_layout* layout_;
};

class Output_file_header : public Output_data {
 public:
  Output_file_header(Target* target, const Global_symbol_table* symtab, const Output_segment_headers* segment_headers);
  void attach_section_table(const Output_section_headers* section_headers, const Output_section* shstrtab);
  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override { return target_default_alignment(); }
  void set_final_data_size() override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  uint64_t entry_address() const;

 private:
  template <int size, bool big_endian>
  void sized_write(Output_image_file* file);
  Target* target_;
  const Global_symbol_table* symtab_;
  const Output_segment_headers* segment_headers_;
  const Output_section_headers* section_headers_ = nullptr;
  const Output_section* shstrtab_ = nullptr;
};

}  // namespace quarry

#endif
