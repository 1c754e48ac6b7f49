// The sized input objects: the section-header reader every ELF input uses,
// the extended-index and compressed-section tables, and the relocatable
// object read from a file, with its local symbols and per-section layout.
// Templates over <size, big_endian>; the bodies are instantiated in their
// .cc files for the four pairs.
#ifndef LINKER_INPUT_RELOBJ_H
#define LINKER_INPUT_RELOBJ_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"

namespace quarry {

class Global_symbol;
template <typename Char>
class Strtab_pool;

// The answers about an ELF file's section header table. FILE supplies
// view (start, size, aligned, cache) and error (format, ...).
template <int size, bool big_endian, typename File>
class Elf_section_table {
 public:
  static constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;

  Elf_section_table(File* file, const unsigned char* ehdr);

  void read_section_count();
  uint32_t shnum() {
    read_section_count();
    return shnum_;
  }
  uint32_t shstrndx() {
    read_section_count();
    return shstrndx_;
  }
  int32_t large_index_offset() const { return large_index_offset_; }
  uint64_t shoff() const { return shoff_; }
  uint64_t section_header_offset(uint32_t shndx);
  std::string read_section_name(uint32_t shndx);
  uint32_t section_type(uint32_t shndx);
  uint64_t section_flags(uint32_t shndx);
  uint64_t section_address(uint32_t shndx);
  uint64_t section_size(uint32_t shndx);
  uint32_t section_link(uint32_t shndx);
  uint32_t section_info(uint32_t shndx);
  uint64_t section_addralign(uint32_t shndx);
  // (sh_offset, sh_size), relative to the object's start.
  std::pair<uint64_t, uint64_t> section_contents(uint32_t shndx);

 private:
  // The header of a section whose index passed QUERY's check; null (after
  // the messages) when the index is bad or the header lies outside the file.
  const unsigned char* header_for(uint32_t shndx, const char* query);

  File* file_;
  uint64_t shoff_;
  uint32_t shnum_;
  uint32_t shstrndx_;
  int32_t large_index_offset_ = 0;
  bool count_read_ = false;
};

// The section queries every sized ELF object answers from its section
// table member TABLE; do_section_entsize stays each class's own.
#define QUARRY_SECTION_TABLE_QUERIES(table)                                                           \
  uint64_t do_section_size(unsigned int shndx) override { return table.section_size(shndx); }         \
  std::string do_section_name(unsigned int shndx) override { return table.read_section_name(shndx); } \
  uint64_t do_section_flags(unsigned int shndx) override { return table.section_flags(shndx); }       \
  uint64_t do_section_address(unsigned int shndx) override { return table.section_address(shndx); }   \
  uint32_t do_section_type(unsigned int shndx) override { return table.section_type(shndx); }         \
  uint32_t do_section_link(unsigned int shndx) override { return table.section_link(shndx); }         \
  uint32_t do_section_info(unsigned int shndx) override { return table.section_info(shndx); }         \
  uint64_t do_section_addralign(unsigned int shndx) override { return table.section_addralign(shndx); }

// The SHT_SYMTAB_SHNDX contents: one section index per symbol, large
// indexes already adjusted.
class Xindex_table {
 public:
  explicit Xindex_table(int32_t large_index_offset) : large_index_offset_(large_index_offset) {}
  int32_t large_index_offset() const { return large_index_offset_; }
  bool empty() const { return indexes_.empty(); }
  size_t size() const { return indexes_.size(); }
  void reserve(size_t n) { indexes_.reserve(n); }
  void push(uint32_t index) { indexes_.push_back(index >= elf::SHN_LORESERVE ? index + large_index_offset_ : index); }
  uint32_t at(size_t i) const { return indexes_[i]; }

 private:
  int32_t large_index_offset_;
  std::vector<uint32_t> indexes_;
};

// The compressed non-allocated sections of an object, by index.
struct Compressed_section_entry {
  uint64_t uncompressed_size = 0;
  // The alignment of the plain bytes: ch_addralign of an ELF compression
  // header (sh_addralign speaks of the header), 1 for the "ZLIB" form.
  uint64_t addralign = 1;
  uint64_t flags = 0;
  // Decompressed ahead of need, or null.
  std::unique_ptr<unsigned char[]> contents;
};
class Compressed_section_table : public std::map<uint32_t, Compressed_section_entry> {};

// Whether the section whose name ends in TAIL (after ".zdebug" or ".debug")
// is worth decompressing while the inputs are read in parallel.
bool wants_early_decompression(const char* tail);
// The plain contents of a section, decompressed when it is compressed;
// *MUST_FREE says whether the caller frees them with delete[].
const unsigned char* uncompressed_section_bytes(Object* object, unsigned int shndx, uint64_t* length, bool* must_free);
// Frees the copies decompressed while the object was read.
void release_decompressed_sections(Object* object);
// Inflates a compressed section (an ELF compression header or the older
// "ZLIB" prefix, as FLAGS says) into BUFFER of UNCOMPRESSED_SIZE bytes.
bool decompress_input_section(const unsigned char* contents, uint64_t length, unsigned char* buffer,
                              uint64_t uncompressed_size, int size, bool big_endian, uint64_t flags);
// The uncompressed size that a section's contents announce, or all ones
// when they announce none that is believable.
// The message of a section whose name SH_NAME lies outside the section
// names a reader kept, which end at their last NUL. With HAVE_NAMES the
// section table's own reader tells an offset past the table from a name
// that the table ends before its NUL.
void report_bad_section_name(Object* object, unsigned int shndx, uint32_t sh_name, bool have_names);

template <int size, bool big_endian>
uint64_t compressed_section_size(const unsigned char* contents, uint64_t length, uint64_t flags);
// Builds the table of an object's compressed debug sections, decompressing
// ahead of need the ones wants_early_decompression picks when EARLY is set.
// A section whose name is not a whole string of NAMES stays out of the
// table unreported: the caller reports it as it reads the names.
template <int size, bool big_endian>
Compressed_section_table* build_compressed_section_table(const unsigned char* section_headers, unsigned int shnum,
                                                         const char* names, uint64_t names_size, Object* object,
                                                         bool early);

// The special sections: warning sections, split-stack notes, the names that
// root garbage collection, and the search of a section by name.
bool absorb_warning_section(Object* object, const char* name, unsigned int shndx, Global_symbol_table* symtab);
bool note_split_stack_marker(Object* object, const char* name);
bool is_gc_root_section_name(const char* name);
template <int size, bool big_endian>
const unsigned char* find_section_header_by_name(const unsigned char* section_headers, unsigned int shnum,
                                                 const char* name, const char* names, uint64_t names_size,
                                                 const unsigned char* previous);
template <int size, bool big_endian>
bool has_usable_eh_frame(const unsigned char* section_headers, unsigned int shnum, const char* names,
                         uint64_t names_size);

class Output_image_file;
class Output_symtab_xindex;

// What the layout's first scan learns of each section: the relocation
// section that applies to it (0 none, all ones several) and its type.
struct Section_reloc_target {
  unsigned int shndx = 0;
  unsigned int type = 0;
};

// The tables the second pass of a two-pass layout reads, where they lie in
// the mapped input (the first pass pins their views).
struct Second_pass_views {
  const unsigned char* headers = nullptr;
  const char* names = nullptr;
  uint64_t names_size = 0;
  const unsigned char* symbols = nullptr;
  uint64_t symbols_size = 0;
  const unsigned char* symbol_names = nullptr;
  uint64_t symbol_names_size = 0;
};

// What a message says of the place a relocation applies to.
struct Symbol_location_info {
  std::string source_file;
  std::string enclosing_symbol_name;
  unsigned int enclosing_symbol_type = 0;
};

// One local symbol: where it goes in the output symbol tables and its value.
template <int size>
struct Local_symbol_entry {
  using Address = typename elf::Elf_types<size>::Addr;
  static constexpr uint32_t no_index = 0xffffffffu;
  static constexpr uint32_t must_have = 0xfffffffeu;
  // Settled and kept, its number still to come.
  static constexpr uint32_t to_number = 0xfffffffdu;

  uint32_t output_symtab_index = 0;
  uint32_t output_dynsym_index = no_index;
  uint32_t input_shndx : 27 = 0;
  uint32_t is_ordinary : 1 = 0;
  uint32_t is_section_symbol : 1 = 0;
  uint32_t is_tls : 1 = 0;
  uint32_t is_ifunc : 1 = 0;
  uint32_t has_output_value : 1 = 1;
  Address value = 0;
};

// Where the output bytes of one input section live while its object is
// relocated: in the output image, or in the output section's
// post-processing buffer. The relocation pass keeps one per section header.
struct Section_output_view {
  unsigned char* view_bytes = nullptr;  // null: the section has no view
  uint64_t output_address = 0;
  int64_t view_start = 0;  // file offset, or offset in the post-processing buffer
  uint64_t view_length = 0;
  bool whole_output_section = false;  // no fixed output offset: the view only patches
  bool in_postprocessing_buffer = false;
  bool reverse_after_relocation = false;  // .ctors/.dtors words in .init_array/.fini_array
};

// What relocation processing needs to know of every sized relocatable input.
// Adds (SYMBOL_INDEX, SHNDX) to XINDEX; relocation tasks call it side by
// side for the local symbols they write.
void add_extended_index_entry(Output_symtab_xindex* xindex, unsigned int symbol_index, unsigned int shndx);

template <int size, bool big_endian>
class Sized_relobj : public Relobj {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  static constexpr Address invalid_address = static_cast<Address>(-1);

  Sized_relobj(const std::string& name, Input_file* input_file, off_t offset) : Relobj(name, input_file, offset) {}

  uint64_t do_output_section_offset(unsigned int shndx) const override;
  bool do_output_offset_is_invalid(unsigned int shndx) const override;
  void do_set_section_offset(unsigned int shndx, uint64_t offset) override;
  int do_elfsize() const override { return size; }
  bool do_is_big_endian() const override { return big_endian; }

 protected:
  std::vector<Address> section_offsets_;
};

// A relocatable ELF file (or a --just-symbols executable) read from disk.
template <int size, bool big_endian>
class Sized_relobj_file : public Sized_relobj<size, big_endian> {
 public:
  using Base = Sized_relobj<size, big_endian>;
  using Address = typename Base::Address;
  using Sym = elf::Sym<size, big_endian>;
  using Shdr = elf::Shdr<size, big_endian>;
  static constexpr int sym_size = elf::Elf_sizes<size>::sym_size;
  static constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  static constexpr uint32_t not_found = 0xffffffffu;

  // What the local-symbol count decides for one symbol.
  enum Local_decision { LOCAL_DROPPED = 0, LOCAL_TO_SYMTAB = 1 };

  Sized_relobj_file(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr);
  ~Sized_relobj_file() override;

  // The section count, read through the section table; targets extend it.
  virtual void complete_setup();

  Elf_section_table<size, big_endian, Object>& section_table() { return section_table_; }
  unsigned int adjust_section_index(unsigned int shndx) const {
    return shndx >= elf::SHN_LORESERVE ? shndx + section_table_.large_index_offset() : shndx;
  }
  uint32_t e_type() const { return e_type_; }
  uint32_t symtab_shndx() const { return symtab_shndx_; }
  const std::vector<Global_symbol*>& global_symbols() const { return symbols_; }
  size_t defined_count() const { return defined_count_; }
  const std::vector<Local_symbol_entry<size>>& local_values() const { return local_values_; }
  // Whether local symbol R_SYM lies in an input section the link dropped,
  // whose index goes to *SHNDX: the scan makes no GOT entry for such a
  // symbol, and a GOT form against it is the input's error.
  bool local_in_discarded_section(unsigned int r_sym, unsigned int* shndx) const {
    if (r_sym >= local_values_.size() || !local_values_[r_sym].is_ordinary ||
        this->do_output_section(local_values_[r_sym].input_shndx) != nullptr)
      return false;
    *shndx = local_values_[r_sym].input_shndx;
    return true;
  }
  bool has_eh_frame() const { return has_eh_frame_; }
  // The discarded copies of group and link-once sections: the object and
  // section that stand in for each.
  struct Kept_copy {
    unsigned int shndx;
    unsigned int kept_shndx;
    Relobj* kept;
  };
  // Null when nothing stands in for discarded section SHNDX.
  const Kept_copy* find_kept_copy(unsigned int shndx) const {
    auto it = std::lower_bound(kept_copies_.begin(), kept_copies_.end(), shndx,
                               [](const Kept_copy& copy, unsigned int wanted) { return copy.shndx < wanted; });
    return it != kept_copies_.end() && it->shndx == shndx ? &*it : nullptr;
  }
  void set_kept_copy(unsigned int shndx, Relobj* kept, unsigned int kept_shndx) {
    // Groups are admitted in section order and list their members upwards,
    // so the new entry nearly always goes last; the first one for an index
    // stays.
    if (kept_copies_.empty() || kept_copies_.back().shndx < shndx) {
      kept_copies_.push_back(Kept_copy{shndx, kept_shndx, kept});
      return;
    }
    auto it = std::lower_bound(kept_copies_.begin(), kept_copies_.end(), shndx,
                               [](const Kept_copy& copy, unsigned int wanted) { return copy.shndx < wanted; });
    if (it->shndx != shndx) kept_copies_.insert(it, Kept_copy{shndx, kept_shndx, kept});
  }

  void do_read_symbols(Symbol_read_data* data) override;
  void do_layout(Global_symbol_table* symtab, Output_layout* layout, Symbol_read_data* data) override;
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;
  Member_answer do_should_include_member(Global_symbol_table* symtab, Output_layout* layout, Symbol_read_data* data,
                                         std::string* why) override;
  void do_for_all_global_symbols(Symbol_read_data* data, Symbol_visitor_base* visitor) override;
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* length, bool cache) override;
  QUARRY_SECTION_TABLE_QUERIES(section_table_)
  uint64_t do_section_entsize(unsigned int shndx) override;
  Xindex_table* do_initialize_xindex() override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &symbols_; }
  unsigned int elf_file_type() const override { return e_type_; }
  unsigned int resolve_symbol_xindex(unsigned int symndx, bool* is_ordinary) override {
    *is_ordinary = true;
    return extended_section_index(symndx);
  }
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined, size_t* used) const override;
  uint32_t do_local_symbol_count() const override { return local_symbol_count_; }
  uint32_t do_output_local_symbol_count() const override { return output_local_symbol_count_; }
  uint64_t do_local_symbol_offset() const override { return static_cast<uint64_t>(local_symbol_offset_); }
  void do_layout_deferred_sections(Output_layout* layout) override;
  // The relocation pass publishes its view list for the time it runs, and
  // withdraws it (null) before it ends.
  void set_published_views(const std::vector<Section_output_view>* views) { published_views_ = views; }
  unsigned char* do_get_output_view(unsigned int shndx, size_t* length) override;
  // What the object's relocation tasks share when several of them take its
  // sections in turn (each holds the object's file while it runs): set up
  // by the first, dropped by the last.
  std::shared_ptr<void>& relocation_share() { return relocation_share_; }
  // The back end's work on the object's sections once the generic
  // relocation has applied their relocations into VIEWS.
  virtual void do_relocate_sections(Global_symbol_table*, Output_layout*, Output_image_file*,
                                    std::vector<Section_output_view>* /*views*/) {}
  // The relocation section to apply before all others, whose data section
  // the others' relocation reads (0: none, in section order).
  virtual unsigned int first_relocation_section() const { return 0; }

  // The section index of a symbol and whether it names a real section.
  unsigned int symbol_section_and_value(unsigned int symndx, Address* value, bool* is_ordinary);
  // The SHT_SYMTAB_SHNDX entry of symbol SYMNDX; 0 after a message when
  // it has none that is usable.
  unsigned int extended_section_index(unsigned int symndx);

  // Local symbols: which ones go to the output .symtab (by the -s, -x, -X
  // and --retain-symbols-file rules), with their names listed for the pools.
  void do_map_local_symbols(Local_symbol_names* names) override;
  void do_list_local_names(Local_symbol_names* names) override;
  void do_count_local_symbols(Strtab_pool<char>* pool, Strtab_pool<char>* dynpool) override;
  void do_settle_local_values(Local_settling* progress, Global_symbol_table* symtab) override;
  unsigned int do_number_local_symbols(unsigned int first_index, off_t off) override;
  unsigned int symtab_index(unsigned int symndx) const override;
  unsigned int dynsym_index(unsigned int symndx) const override;
  void set_needs_output_dynsym_entry(unsigned int symndx) override;
  // A relocation of relocatable output names local symbol SYMNDX itself:
  // it goes to the output .symtab whatever the discard options say.
  void set_must_have_output_symtab_entry(unsigned int symndx);
  uint64_t do_local_symbol_value(unsigned int symndx, uint64_t addend) const override;
  bool do_local_is_tls(unsigned int symndx) const override;
  unsigned int do_set_local_dynsym_indexes(unsigned int index) override;
  unsigned int do_set_local_dynsym_offset(off_t offset) override;
  // Writes the kept local symbols into the object's run of .symtab slots
  // (at SYMTAB_OFFSET plus the object's own offset) and of .dynsym slots;
  // runs in the object's relocation task.
  void write_local_symbols(Output_image_file* of, const Strtab_pool<char>* sympool, const Strtab_pool<char>* dynpool,
                           Output_symtab_xindex* symtab_xindex, Output_symtab_xindex* dynsym_xindex,
                           off_t symtab_offset);
  // The symbol enclosing OFFSET of section SHNDX, for messages: its name
  // (demangled when that is on) and type, and the source file named by
  // the last STT_FILE symbol before it.
  bool symbol_location_info(unsigned int shndx, uint64_t offset, Symbol_location_info* info);
  void set_local_plt_offset(unsigned int symndx, unsigned int plt_offset);
  bool local_has_plt_offset(unsigned int symndx) const { return local_plt_offsets_.count(symndx) != 0; }
  unsigned int local_plt_offset(unsigned int symndx) const;

  // The decision for every local symbol without touching a pool: index i
  // of the result is symbol i; index 0 is the null symbol.
  std::vector<Local_decision> decide_local_symbols();
  // Whether a local symbol of a merged section has a value past what the
  // merged data holds of that section.
  bool value_outside_merged_section(const Local_symbol_entry<size>& lv) const;
  virtual bool accept_local_symbol(const Local_symbol_entry<size>&) { return true; }

  // The section groups and link-once sections of the object.
  // SHAPE, when not null, is the group's signature worked out ahead;
  // MEMBER_LENGTHS, when not null, the name lengths of its members (by
  // section index, one per section).
  bool admit_section_group(Global_symbol_table* symtab, Output_layout* layout, unsigned int group_shndx,
                           const char* group_name, const unsigned char* section_headers, const char* section_names,
                           uint64_t section_names_size, const Group_signature_shape* shape,
                           const uint16_t* member_lengths, std::vector<bool>* omit);
  bool admit_linkonce_section(Output_layout* layout, unsigned int shndx, const char* name, const unsigned char* shdr);
  // The signature of the group at GROUP_SHNDX; false after a message when
  // its symbol or name cannot be found.
  bool find_group_signature(unsigned int group_shndx, const Shdr& group, const unsigned char* section_headers,
                            const char* section_names, uint64_t section_names_size, std::string_view* signature);

 protected:
  // Whether the locals must be read now; finds .eh_frame and builds the
  // compressed-section table.
  virtual bool scan_special_sections(Symbol_read_data* data);
  // After a back end took sections out of the output once the locals were
  // counted (and before they are finalised): their symbols go too, and
  // the count of locals to write follows. So do those that
  // local_in_removed_bytes names.
  void drop_locals_of_dropped_sections();
  // Whether the symbol lies in bytes the back end took out of a section
  // that stays (asked for ordinary section indexes only).
  virtual bool local_in_removed_bytes(const Local_symbol_entry<size>&) const { return false; }
  // For a back end whose symbols' input values carry more than the
  // address (the ARM Thumb bit): replaces local SYMNDX's input value once
  // the locals are counted and before they are finalised.
  void set_local_input_value(unsigned int symndx, Address value) {
    if (symndx >= local_values_.size()) internal_unreachable();
    local_values_[symndx].value = value;
  }

 private:
  void read_section_headers_and_names(Symbol_read_data* data);
  // Fills DATA's group_signatures for the groups whose signature symbol is
  // in the symbol table read and whose signature needs no message.
  void shape_group_signatures(Symbol_read_data* data);
  void shape_group_members(Symbol_read_data* data, const Shdr& group);
  // Fills DATA's output_names: each section's output section name as the
  // layout maps it, worked out while the file is read.
  void shape_output_names(Symbol_read_data* data);
  // Reads the .eh_frame sections the layout will hand the unwind-frame
  // merger, side by side with the other inputs (see Eh_input_read).
  void read_eh_frames_ahead(Symbol_read_data* data);
  void locate_symbol_table(const unsigned char* section_headers);
  void read_symtab_xindex(unsigned int xindex_shndx, const unsigned char* section_headers);
  void initialize_symtab_xindex(unsigned int symtab_shndx);
  // The symbol-table header and its local part and names, checked against
  // the file; false (after a message) when they cannot be used.
  bool map_local_symbols(const unsigned char** symbols, const char** names, uint64_t* names_size);
  // decide_local_symbols on the table map_local_symbols found (MAPPED false:
  // none), so that counting maps it once.
  std::vector<Local_decision> decide_mapped_local_symbols(bool mapped, const unsigned char* symbols, const char* names,
                                                          uint64_t names_size);
  // The steps of do_layout's first (or only) pass, over the state of one
  // walk of the sections (relobj-layout.cc).
  struct Layout_walk;
  std::vector<Section_reloc_target> find_reloc_targets(const unsigned char* headers, bool second_pass) {
    std::vector<Section_reloc_target> targets;
    find_reloc_targets(headers, second_pass, &targets);
    return targets;
  }
  void find_reloc_targets(const unsigned char* headers, bool second_pass, std::vector<Section_reloc_target>* targets);
  void report_update_section(Output_layout* layout, unsigned int shndx, const char* section_name,
                             const unsigned char* shdr, uint32_t type);
  bool walk_sections(Layout_walk& walk);
  void decide_omission(Layout_walk& walk, unsigned int shndx, const char* name, const unsigned char* shdr,
                       bool ordinary);
  bool admit_section(Layout_walk& walk, unsigned int shndx, const char* name, const unsigned char* shdr, bool ordinary);
  void keep_pending_section(Layout_walk& walk, unsigned int shndx, const char* name, const unsigned char* shdr);
  void place_or_defer_section(Layout_walk& walk, unsigned int shndx, const char* name, const unsigned char* shdr,
                              bool ordinary, const Section_output_name* shape);
  void place_eh_frames(Layout_walk& walk);
  void place_output_reloc_sections(Layout_walk& walk);
  void index_debug_sections(Layout_walk& walk);
  void keep_views_for_second_pass(Layout_walk& walk);
  // The second pass of a two-pass layout: drops the garbage and the folded
  // sections the first pass kept pending and places the rest.
  void second_pass_layout(Global_symbol_table* symtab, Output_layout* layout, const unsigned char* headers,
                          const char* names, uint64_t names_size, const unsigned char* symbols, uint64_t symbols_size,
                          const unsigned char* symbol_names, uint64_t symbol_names_size,
                          const std::vector<Section_reloc_target>& reloc_targets);
  const unsigned char* header_bytes(const unsigned char* section_headers, unsigned int shndx) {
    return section_headers + static_cast<size_t>(shndx) * shdr_size;
  }

  Elf_section_table<size, big_endian, Object> section_table_;
  uint32_t e_type_;
  uint32_t symtab_shndx_ = not_found;
  uint32_t local_symbol_count_ = 0;
  uint32_t output_local_symbol_count_ = 0;
  uint32_t output_local_dynsym_count_ = 0;
  off_t local_symbol_offset_ = 0;
  off_t local_dynsym_offset_ = 0;
  std::unordered_map<unsigned int, unsigned int> local_plt_offsets_;
  std::vector<Global_symbol*> symbols_;
  size_t defined_count_ = 0;
  std::vector<Local_symbol_entry<size>> local_values_;
  // Whether any local was marked for .dynsym (set_needs_output_dynsym_entry).
  bool has_dynamic_locals_ = false;
  // Sorted by section index.
  std::vector<Kept_copy> kept_copies_;
  bool has_eh_frame_ = false;
  // .eh_frame sections whose entries went into the merged unwind data; an
  // object may carry several (one per assembler unique section).
  std::vector<uint32_t> discarded_eh_frame_shndxs_;
  bool is_discarded_eh_frame(unsigned int shndx) const {
    for (uint32_t i : discarded_eh_frame_shndxs_)
      if (i == shndx) return true;
    return false;
  }
  const std::vector<Section_output_view>* published_views_ = nullptr;
  std::shared_ptr<void> relocation_share_;
  std::unique_ptr<Second_pass_views> second_pass_views_;

  // Sections laid out only once a plug-in's replacement files are in: the
  // header is a copy, since the read data goes with the adding of symbols.
  struct Deferred_section {
    unsigned int shndx;
    std::string name;
    unsigned int reloc_shndx;
    unsigned int reloc_type;
    std::vector<unsigned char> header;
  };
  std::vector<Deferred_section> deferred_sections_;
  std::vector<Deferred_section> deferred_reloc_sections_;
  // The whole symbol table and its names again, for a deferred .eh_frame.
  void read_symbols_for_deferred_layout(Symbol_read_data* data);

  // The steps every layout pass shares: an input section handed to the
  // layout, an .eh_frame section merged into the unwind data (SYMBOLS the
  // table read for it), and the output relocation section of a section
  // that reached the output.
  Output_section* place_section(Output_layout* layout, unsigned int shndx, const char* name, const unsigned char* shdr,
                                unsigned int reloc_shndx, unsigned int reloc_type,
                                const Section_output_name* output_name = nullptr);
  void place_eh_frame(Output_layout* layout, const unsigned char* symbols, uint64_t symbols_size,
                      const unsigned char* symbol_names, uint64_t symbol_names_size, unsigned int shndx,
                      const unsigned char* shdr, unsigned int reloc_shndx, unsigned int reloc_type);
  void place_output_relocs(Output_layout* layout, unsigned int reloc_shndx, const unsigned char* shdr,
                           Output_section* data_section);
};

// A shared object; built by the shared-object reader.
template <int size, bool big_endian>
Object* make_sized_dynobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr);

// The default object factory: a relocatable object for ET_REL (and ET_EXEC
// under --just-symbols). Targets may make their own classes instead.
template <int size, bool big_endian>
Object* make_default_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                                const unsigned char* ehdr);

}  // namespace quarry

#endif
