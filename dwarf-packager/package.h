// The DWARF package builder: the inputs it reads (split-DWARF objects,
// earlier packages, the executable whose skeleton units name them), the
// unit index tables and the writer of the package file.
#ifndef DWARF_PACKAGER_PACKAGE_H
#define DWARF_PACKAGER_PACKAGE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linker/symbols/string-pool.h"
#include "utility/output-file.h"

namespace quarry {

class Input_file;
class Object;

// Section identifiers. 1-8 are the columns of a version-2 package index;
// DWARF 5 packages drop .debug_types.dwo, .debug_loc.dwo and
// .debug_macinfo.dwo and add the two list sections, which have no version-2
// column and so get identifiers of their own here. A version-5 index
// renumbers them as the DWARF 5 standard does (dwarf5_column_id).
enum Section_id : unsigned int {
  sect_none = 0,
  sect_info = 1,
  sect_types = 2,
  sect_abbrev = 3,
  sect_line = 4,
  sect_loc = 5,
  sect_str_offsets = 6,
  sect_macinfo = 7,
  sect_macro = 8,
  sect_loclists = 9,
  sect_rnglists = 10,
};
constexpr unsigned int section_id_count = 11;

// The output section name of identifiers 1-10; an internal error otherwise.
const char* get_dwarf_section_name(unsigned int id);
// The column identifier of a version-5 index for an identifier, 0 for one
// that has no column there; and back.
unsigned int dwarf5_column_id(unsigned int id);
unsigned int section_id_of_dwarf5_column(unsigned int column);
unsigned int section_id_of_dwarf2_column(unsigned int column);

// Which DWARF the package holds: unknown until the first unit, then the
// version-2 layout of the earlier split-DWARF form, or DWARF 5.
enum Package_dwarf : int { package_dwarf_unknown = 0, package_dwarf_4 = 4, package_dwarf_5 = 5 };

struct Section_place {
  uint64_t offset = 0;
  uint64_t size = 0;
};
using Placement_table = std::array<Section_place, section_id_count>;

// One unit of an index: its signature (a compile unit's dwo id, a type
// unit's type signature) and, per section identifier, where its pieces lie
// in the package's output sections.
struct Unit_row {
  uint64_t signature = 0;
  Placement_table places{};
};

// The open-addressing table behind one package index: a power-of-two
// number of slots, probed from the signature's low word with an odd step
// from its high word, and kept at most two-thirds full.
class Unit_index_table {
 public:
  static constexpr uint32_t initial_slots = 16;

  // Whether SIGNATURE is present; *SLOT is where it is, or the empty slot
  // where it would go. Allocates the slots on first use.
  bool find_slot(uint64_t signature, uint32_t* slot);
  // Enters ROW at a slot find_slot gave for its signature; the table owns it.
  void enter_set(uint32_t slot, std::unique_ptr<Unit_row> row);

  uint32_t slot_count() const { return slot_count_; }
  uint32_t used_count() const { return used_count_; }
  uint32_t column_mask() const { return column_mask_; }
  const std::vector<std::unique_ptr<Unit_row>>& rows() const { return rows_; }
  uint64_t slot_signature(uint32_t slot) const { return signatures_[slot]; }
  uint32_t slot_row(uint32_t slot) const { return row_numbers_[slot]; }

 private:
  void allocate_slots();
  void grow();
  uint32_t probe(uint64_t signature, const std::vector<uint64_t>& signatures, const std::vector<uint32_t>& row_numbers,
                 uint32_t slot_count) const;

  uint32_t slot_count_ = 0;
  uint32_t used_count_ = 0;
  std::vector<uint64_t> signatures_;
  std::vector<uint32_t> row_numbers_;
  std::vector<std::unique_ptr<Unit_row>> rows_;
  uint32_t column_mask_ = 0;
};

// The image of an index section in the given byte order: version 2 with the
// identifiers 1-8 as columns, or version 5 with the DWARF 5 columns.
std::vector<unsigned char> build_index_image(const Unit_index_table& table, bool big_endian, Package_dwarf dwarf);

// An index section read from a file, checked against its length: every
// count, column, row number and table lies inside it.
struct Index_view {
  int version = 0;  // 2 or 5
  uint32_t columns = 0;
  uint32_t units = 0;
  uint32_t slots = 0;
  const unsigned char* contents = nullptr;
  uint64_t length = 0;
  bool big_endian = false;
  // The section identifiers of the columns, in column order.
  std::vector<unsigned int> column_ids;

  uint64_t signature(uint32_t slot) const;
  uint32_t row_number(uint32_t slot) const;
  // The offset and size of ROW (1-based) in column COLUMN.
  uint32_t offset(uint32_t row, uint32_t column) const;
  uint32_t size(uint32_t row, uint32_t column) const;
  // The slot holding SIGNATURE, probed as the writer placed it; at most
  // SLOTS probes. False when it is absent.
  bool lookup(uint64_t signature, uint32_t* slot) const;
};
// Reads the header of index section SECTION_NAME of file FILE_NAME. An
// unsupported version or a table that does not fit is fatal; false when the
// index holds no column or no unit (nothing to read).
bool read_index_view(const char* file_name, const char* section_name, const unsigned char* contents, uint64_t length,
                     bool big_endian, Index_view* view);

// The package file being built. ".debug_info.dwo" goes to the file as the
// inputs are read; every other section is held until finish_package.
class Package_writer {
 public:
  explicit Package_writer(const char* name);
  ~Package_writer();
  Package_writer(const Package_writer&) = delete;
  Package_writer& operator=(const Package_writer&) = delete;

  const char* name() const { return name_; }
  // The first input sets the package's machine, class and byte order and
  // creates the file; a later input must agree with it.
  void record_target_info(const char* input_name, unsigned int machine, int class_size, bool big_endian);
  bool has_target() const { return class_size_ != 0; }
  bool big_endian() const { return big_endian_; }
  // The DWARF of the units so far; an input of the other kind is fatal.
  void note_dwarf_version(const char* input_name, Package_dwarf dwarf);

  uint64_t intern_string(const char* text, size_t length);
  // ID 1 is written at once from BYTES; any other is copied and held.
  uint64_t add_contribution(unsigned int id, const unsigned char* bytes, uint64_t length, uint64_t alignment);
  uint64_t add_contribution(unsigned int id, std::vector<unsigned char> bytes, uint64_t alignment);
  void write_whole_section(const char* section_name, const unsigned char* contents, uint64_t length,
                           uint64_t alignment);

  // The index tables.
  void enter_compile_unit(std::unique_ptr<Unit_row> row);
  bool find_type_unit(uint64_t signature);
  void enter_type_unit(std::unique_ptr<Unit_row> row);

  // Writes the held sections, the strings, the indexes and the headers,
  // and puts the package in place of its name.
  void finish_package();

 private:
  struct Contribution {
    uint64_t offset;
    std::vector<unsigned char> bytes;
  };
  struct Package_section {
    const char* name;
    uint64_t file_offset = 0;
    uint64_t size = 0;
    uint64_t alignment = 1;
    std::vector<Contribution> contributions;
  };

  void open_output();
  unsigned int new_output_section(const char* section_name, uint64_t alignment);
  unsigned int section_for(unsigned int id, uint64_t alignment);
  void check_index_extent(const char* section_name, uint64_t end) const;
  void write_at(uint64_t offset, const void* bytes, uint64_t length, const char* message, const char* section_name);
  void flush_contributions(Package_section* section);
  void write_index(const char* section_name, const Unit_index_table& table);
  void write_shdr(const char* section_name, uint32_t type, uint64_t offset, uint64_t size, uint32_t link,
                  uint64_t alignment);
  void write_ehdr();

  const char* name_;
  std::string first_input_;
  // The package file, in place of its name once complete; its stream
  // until then.
  Output_file output_;
  unsigned int machine_ = 0;
  int class_size_ = 0;
  bool big_endian_ = false;
  Package_dwarf dwarf_ = package_dwarf_unknown;
  std::string dwarf_input_;
  uint64_t next_offset_ = 0;
  uint32_t section_count_ = 1;
  std::vector<Package_section> sections_;
  std::array<unsigned int, section_id_count> section_map_{};
  uint64_t shoff_ = 0;
  uint32_t shstrndx_ = 0;
  bool strings_needed_ = false;
  Strtab_pool<char> strings_{1};
  Strtab_pool<char> section_names_{1};
  Unit_index_table cu_table_;
  Unit_index_table tu_table_;
  uint64_t last_type_signature_ = 0;
  uint32_t last_type_slot_ = 0;
  bool have_last_type_ = false;
};

// One entry of the list of files to package: the skeleton's dwo id (0 for
// a file named on the command line) and the name as found.
struct Dwo_list_entry {
  uint64_t dwo_id;
  std::string name;
};

// One input for the time it is read.
class Split_dwarf_input {
 public:
  explicit Split_dwarf_input(const char* name) : name_(name) {}
  ~Split_dwarf_input();
  Split_dwarf_input(const Split_dwarf_input&) = delete;
  Split_dwarf_input& operator=(const Split_dwarf_input&) = delete;

  const char* name() const { return name_; }
  // Opens the file and makes its object; WRITER, when given, learns the
  // input's target.
  Object* make_object(Package_writer* writer);
  Object* object() const { return object_; }

  // Building: everything the input holds goes into WRITER.
  void read_input(Package_writer* writer);
  // The skeleton units of an executable.
  void read_skeleton_units(std::vector<Dwo_list_entry>* list);
  // Verification of a package: true when every listed dwo id is in it.
  bool verify_package(const std::vector<Dwo_list_entry>& list);

  // The string offsets: one pair per string of .debug_str.dwo.
  void merge_strings(Package_writer* writer, unsigned int shndx);
  uint32_t remap_str_offset(uint64_t offset);
  std::vector<unsigned char> remap_string_offsets_section(const unsigned char* contents, uint64_t length);
  const std::vector<std::pair<int64_t, int64_t>>& string_offset_map() const { return string_offset_map_; }
  Section_place copy_shared_section(Package_writer* writer, unsigned int shndx, unsigned int id);

 private:
  using Section_table = std::array<unsigned int, section_id_count>;
  void add_unit_set(Package_writer* writer, const Section_table& sections, bool type_units);
  void read_unit_index(unsigned int index_shndx, const Section_table& sections, Package_writer* writer,
                       bool type_units);
  bool verify_dwo_list(unsigned int index_shndx, const std::vector<Dwo_list_entry>& list);
  Package_dwarf dwarf_of_units(unsigned int shndx);

  const char* name_;
  Object* object_ = nullptr;
  Input_file* input_file_ = nullptr;
  std::vector<Section_place> copied_sections_;
  std::vector<std::pair<int64_t, int64_t>> string_offset_map_;
  // DWARF of this input, decided before its shared sections are copied.
  Package_dwarf dwarf_ = package_dwarf_unknown;
};

// Section names that the readers classify: the suffix after ".debug_" or
// ".zdebug_", or null for any other name.
const char* debug_section_suffix(const std::string& name);

}  // namespace quarry

#endif
