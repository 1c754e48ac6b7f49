// Reading the debugging information of a relocatable input: the units of a
// .debug_info or .debug_types section with their abbreviations and entries,
// the address ranges a unit names, and the public-name tables. The sections
// are read unrelocated; every relocated value comes from a relocation mapper.
// Units of DWARF versions 2 to 5 are read (32-bit and 64-bit DWARF).
#ifndef LINKER_DEBUG_DWARF_UNITS_H
#define LINKER_DEBUG_DWARF_UNITS_H

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "utility/dwarf-numbers.h"

namespace quarry {

class Elf_reloc_mapper;
class Relobj;
class Dwarf_info_reader;

// One attribute value of an entry. VALUE is an integer or, for strings and
// blocks, a pointer into the section; AUX is the target section index when
// a relocation applied, the length of a block, else 0.
struct Entry_attribute {
  uint32_t attribute;
  uint32_t form;
  uint64_t value;
  uint32_t aux;
};

struct Abbreviation_entry {
  struct Spec {
    uint32_t attribute;
    uint32_t form;
    int64_t implicit_const;  // the value of DW_FORM_implicit_const
  };
  uint64_t code = 0;
  uint32_t tag = 0;
  bool has_children = false;
  bool has_sibling_attribute = false;
  std::vector<Spec> attributes;
};

// The abbreviations of one unit, read lazily up to the highest code asked
// for; kept from unit to unit and repositioned only when the offset moves.
class Abbreviation_table {
 public:
  Abbreviation_table() = default;
  ~Abbreviation_table();
  Abbreviation_table(const Abbreviation_table&) = delete;
  Abbreviation_table& operator=(const Abbreviation_table&) = delete;

  bool load_abbreviations(Relobj* object, unsigned int shndx, uint64_t offset);
  const Abbreviation_entry* find_abbreviation(uint64_t code);
  const Abbreviation_entry* direct(uint64_t code) const {
    return code < direct_.size() ? direct_[code].get() : nullptr;
  }
  void free_abbrev_entries();
  unsigned int section_index() const { return shndx_; }
  uint64_t offset() const { return offset_; }

 private:
  void release_contents();

  unsigned int shndx_ = 0;
  uint64_t offset_ = 0;
  const unsigned char* contents_ = nullptr;
  const unsigned char* end_ = nullptr;
  bool owns_contents_ = false;
  const unsigned char* read_position_ = nullptr;
  std::array<std::unique_ptr<Abbreviation_entry>, 256> direct_;
  std::unordered_map<uint64_t, std::unique_ptr<Abbreviation_entry>> high_codes_;
};

// How deep entries may nest below a unit's root. Walks over children
// recurse, so damaged input that nests deeper is reported and not followed.
constexpr int max_entry_depth = 512;

// One entry, built on a unit-relative offset; its attributes are read on
// first use. Valid only while the walk that made it runs.
class Debug_info_entry {
 public:
  Debug_info_entry(Dwarf_info_reader* reader, int64_t offset, Debug_info_entry* parent);

  int64_t offset() const { return offset_; }
  // 0 for a root, one more than the parent's for a child.
  int depth() const { return depth_; }
  uint32_t tag() const { return abbrev_ == nullptr ? 0 : abbrev_->tag; }
  bool has_children() const { return abbrev_ != nullptr && abbrev_->has_children; }
  bool read_attributes();
  // The unit offset just past the attributes, or 0.
  int64_t skip_attributes();
  int64_t child_offset();
  int64_t sibling_offset();
  const char* name();
  const char* linkage_name();
  // The declaration this entry completes (its DW_AT_specification), 0 if none.
  int64_t completed_declaration() {
    read_attributes();
    return completed_declaration_;
  }
  int64_t abstract_origin() {
    read_attributes();
    return abstract_origin_;
  }

  const Entry_attribute* find_attribute(uint32_t attribute);
  const char* attribute_string(uint32_t attribute);
  int64_t attribute_signed(uint32_t attribute);
  uint64_t attribute_unsigned(uint32_t attribute);
  int64_t attribute_section_offset(uint32_t attribute, unsigned int* shndx);
  int64_t attribute_address(uint32_t attribute, unsigned int* shndx);

 private:
  // How a captured name is found: inline, by string offset, by index
  // into the string offsets, or in the line-table strings.
  enum Name_kind : uint8_t { name_none, name_offset, name_index, name_line_offset };
  struct Name_ref {
    Name_kind kind = name_none;
    int64_t value = -1;
    unsigned int shndx = 0;
  };
  void capture_name(uint32_t form, uint64_t value, uint32_t aux, Name_ref* ref, const char** inline_name);
  const char* resolve_name(const Name_ref& ref);

  Dwarf_info_reader* reader_;
  int64_t offset_;
  int depth_;
  int64_t attributes_offset_ = 0;
  int64_t child_offset_ = 0;
  int64_t sibling_offset_ = 0;
  const Abbreviation_entry* abbrev_ = nullptr;
  std::vector<Entry_attribute> attributes_;
  bool attributes_read_ = false;
  const char* name_ = nullptr;
  const char* linkage_name_ = nullptr;
  Name_ref name_ref_;
  Name_ref linkage_ref_;
  int64_t completed_declaration_ = 0;
  int64_t abstract_origin_ = 0;
};

struct Address_range {
  unsigned int shndx;  // 0 when not relocated
  uint64_t start;
  uint64_t end;
};
using Range_list = std::vector<Address_range>;

// A debug section of the object other than the one walked, with the
// relocations that apply to it, read at any offset.
class Dwarf_side_section {
 public:
  Dwarf_side_section() = default;
  ~Dwarf_side_section();
  Dwarf_side_section(const Dwarf_side_section&) = delete;
  Dwarf_side_section& operator=(const Dwarf_side_section&) = delete;

  // SHNDX, or with 0 the first section named NAME (or its ".zdebug" form).
  bool load(Relobj* object, const unsigned char* symbols, int64_t symbols_size, unsigned int shndx, const char* name);
  bool loaded() const { return shndx_ != 0; }
  unsigned int section_index() const { return shndx_; }
  // The section's offset within its output section when found by name.
  uint64_t output_offset() const { return output_offset_; }
  const unsigned char* contents() const { return contents_; }
  uint64_t size() const { return size_; }
  // WIDTH bytes at OFFSET, relocated when a relocation applies there (its
  // target section in *SHNDX, else 0); false outside the section.
  bool read_relocated(uint64_t offset, unsigned int width, uint64_t* value, unsigned int* shndx);

 private:
  void release();

  Relobj* object_ = nullptr;
  unsigned int shndx_ = 0;
  const unsigned char* contents_ = nullptr;
  uint64_t size_ = 0;
  bool owns_ = false;
  uint64_t output_offset_ = 0;
  Elf_reloc_mapper* mapper_ = nullptr;
  unsigned int reloc_type_ = 0;
  uint64_t last_offset_ = 0;
};

// The first SHT_REL or SHT_RELA section of OBJECT that applies to SHNDX
// (its type in *TYPE), or 0.
unsigned int find_reloc_section_for(Relobj* object, unsigned int shndx, unsigned int* type);
// The first section from index 1 named ".debug_" + TAIL or ".zdebug_" + TAIL.
unsigned int find_debug_section(Relobj* object, const char* tail);

// The address ranges of a unit from .debug_ranges (or, for DWARF 5 units,
// .debug_rnglists).
class Range_list_table {
 public:
  explicit Range_list_table(Dwarf_info_reader* reader) : reader_(reader) {}
  ~Range_list_table();
  Range_list_table(const Range_list_table&) = delete;
  Range_list_table& operator=(const Range_list_table&) = delete;

  bool load_range_section(Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                          unsigned int ranges_shndx);
  Range_list* read_range_list(Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                              unsigned int address_size, unsigned int ranges_shndx, uint64_t ranges_offset);
  // The list of a DWARF 5 unit's DW_AT_ranges: FORM is DW_FORM_rnglistx
  // (VALUE an index) or an offset form (VALUE relocated into SHNDX).
  Range_list* read_rnglists(Relobj* object, const unsigned char* symbols, int64_t symbols_size, uint32_t form,
                            uint64_t value, unsigned int shndx);

 private:
  unsigned int resolve(int64_t place, uint64_t* value);

  Dwarf_info_reader* reader_;
  unsigned int shndx_ = 0;
  const unsigned char* contents_ = nullptr;
  const unsigned char* end_ = nullptr;
  bool owns_ = false;
  Elf_reloc_mapper* mapper_ = nullptr;
  unsigned int reloc_type_ = 0;
  uint64_t output_offset_ = 0;
  Dwarf_side_section rnglists_;
};

// The public names or types of an object, set by set.
class Pubnames_table {
 public:
  // The table keeps what it needs of READER (the byte order), so that it
  // can outlive the reader it was made for.
  Pubnames_table(const Dwarf_info_reader* reader, bool is_types);
  ~Pubnames_table();
  Pubnames_table(const Pubnames_table&) = delete;
  Pubnames_table& operator=(const Pubnames_table&) = delete;

  bool read_name_section(Relobj* object, const unsigned char* symbols, int64_t symbols_size);
  bool read_header(int64_t offset);
  const char* next_name(uint8_t* attribute_byte);
  int64_t unit_length() const { return unit_length_; }
  uint64_t cu_offset() const { return cu_offset_; }
  bool has_attribute_bytes() const { return gnu_style_; }

 private:
  bool big_endian_;
  const unsigned char* contents_ = nullptr;
  const unsigned char* end_ = nullptr;
  bool owns_ = false;
  unsigned int offset_size_ = 4;
  const unsigned char* position_ = nullptr;
  const unsigned char* set_end_ = nullptr;
  bool is_types_;
  bool gnu_style_ = false;
  int64_t unit_length_ = 0;
  uint64_t cu_offset_ = 0;
  Elf_reloc_mapper* mapper_ = nullptr;
  unsigned int reloc_type_ = 0;
};

// Walks the units of one .debug_info or .debug_types section and hands each
// unit's root entry to the hooks a subclass implements.
class Dwarf_info_reader {
 public:
  Dwarf_info_reader(bool is_type_unit, Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                    unsigned int shndx, unsigned int reloc_shndx, unsigned int reloc_type);
  virtual ~Dwarf_info_reader();
  Dwarf_info_reader(const Dwarf_info_reader&) = delete;
  Dwarf_info_reader& operator=(const Dwarf_info_reader&) = delete;

  void walk_debug_info();

  Relobj* object() const { return object_; }
  const unsigned char* symbols() const { return symbols_; }
  int64_t symbols_size() const { return symbols_size_; }
  unsigned int shndx() const { return shndx_; }
  bool is_type_unit() const { return is_type_unit_; }
  bool is_big_endian() const { return big_endian_; }
  // The current unit within the section read.
  int64_t cu_offset() const { return unit_offset_; }
  int64_t cu_length() const { return unit_length_; }
  unsigned int offset_size() const { return offset_size_; }
  unsigned int address_size() const { return address_size_; }
  unsigned int cu_version() const { return version_; }
  // DWARF 5: the unit type of the header, and the dwo id that skeleton and
  // split compile units carry in it (0 for other units and earlier versions).
  unsigned int unit_type() const { return unit_type_; }
  uint64_t unit_dwo_id() const { return unit_dwo_id_; }
  void set_abbrev_shndx(unsigned int shndx) { abbrev_shndx_ = shndx; }
  Range_list_table* range_lists() { return &ranges_; }
  Elf_reloc_mapper* reloc_mapper() const { return mapper_; }

  unsigned int resolve_relocated_value(int64_t place, uint64_t* value);
  const char* string_at_offset(uint64_t offset, unsigned int string_shndx);
  // DWARF 5: the string of index INDEX of the unit's string offsets, a
  // string of .debug_line_str, an address of index INDEX in .debug_addr.
  const char* string_at_index(uint64_t index);
  const char* line_string_at_offset(uint64_t offset, unsigned int shndx);
  bool address_at_index(uint64_t index, uint64_t* address, unsigned int* shndx);
  uint64_t rnglists_base() const { return rnglists_base_; }
  unsigned int rnglists_base_shndx() const { return rnglists_base_shndx_; }
  void report_corrupt_debug_info();
  // The same for entries nested deeper than walks follow, once per unit.
  void report_nesting_too_deep() {
    if (nesting_reported_) return;
    nesting_reported_ = true;
    report_corrupt_debug_info();
  }

  // The entry's bytes: a unit-relative offset and the unit's end.
  const unsigned char* unit_bytes() const { return contents_ + unit_offset_; }
  const unsigned char* unit_end() const { return contents_ + unit_offset_ + unit_length_; }
  Abbreviation_table* abbreviations() { return &abbrevs_; }

 protected:
  virtual void on_compile_unit(int64_t, int64_t, Debug_info_entry*) {}
  virtual void on_type_unit(int64_t, int64_t, uint64_t, uint64_t, Debug_info_entry*) {}

 private:
  template <bool big_endian>
  void do_walk(uint64_t output_offset);
  void read_unit_bases(Debug_info_entry* root);

  bool is_type_unit_;
  Relobj* object_;
  const unsigned char* symbols_;
  int64_t symbols_size_;
  unsigned int shndx_;
  unsigned int reloc_shndx_;
  unsigned int reloc_type_;
  unsigned int abbrev_shndx_ = 0;
  unsigned int string_shndx_ = 0;
  bool big_endian_;
  const unsigned char* contents_ = nullptr;
  const unsigned char* end_ = nullptr;
  int64_t unit_offset_ = 0;
  int64_t unit_length_ = 0;
  unsigned int offset_size_ = 4;
  unsigned int address_size_ = 8;
  unsigned int version_ = 0;
  unsigned int unit_type_ = 0;
  uint64_t unit_dwo_id_ = 0;
  bool nesting_reported_ = false;
  Abbreviation_table abbrevs_;
  Range_list_table ranges_;
  Elf_reloc_mapper* mapper_ = nullptr;
  const unsigned char* strings_ = nullptr;
  const unsigned char* strings_end_ = nullptr;
  bool owns_strings_ = false;
  uint64_t strings_output_offset_ = 0;
  // DWARF 5 unit bases and the sections they point into.
  uint64_t str_offsets_base_ = 0;
  unsigned int str_offsets_shndx_ = 0;
  uint64_t addr_base_ = 0;
  unsigned int addr_shndx_ = 0;
  uint64_t rnglists_base_ = 0;
  unsigned int rnglists_base_shndx_ = 0;
  Dwarf_side_section str_offsets_;
  Dwarf_side_section addr_;
  Dwarf_side_section line_strings_;
};

}  // namespace quarry

#endif
