// The .gdb_index section (format version 7): the compilation and type units
// of the output's debug information, the address ranges of each compilation
// unit, and a hash table of the names the units define. It is filled while
// objects are laid out and written after the input sections.
#ifndef LINKER_DEBUG_GDB_INDEX_H
#define LINKER_DEBUG_GDB_INDEX_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/debug/dwarf-units.h"
#include "linker/output/output-data.h"
#include "linker/symbols/string-pool.h"

namespace quarry {

class Gdb_index : public Output_section_data {
 public:
  Gdb_index();
  ~Gdb_index() override;

  void scan_object_debug_info(bool is_type_unit, Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                              unsigned int shndx, unsigned int reloc_shndx, unsigned int reloc_type);

  int add_unit_entry(uint64_t cu_offset, uint64_t cu_length) {
    cus_.push_back({cu_offset, cu_length});
    return static_cast<int>(cus_.size() - 1);
  }
  int add_type_unit_entry(uint64_t tu_offset, uint64_t type_offset, uint64_t signature) {
    tus_.push_back({tu_offset, type_offset, signature});
    return static_cast<int>(tus_.size() - 1);
  }
  void add_address_ranges(Relobj* object, int unit, Range_list* ranges) {
    addresses_.push_back({object, unit, std::unique_ptr<Range_list>(ranges)});
  }
  void enter_index_symbol(int unit, const char* name, uint8_t attribute_byte);

  int64_t lookup_names_set_offset(int64_t cu_offset) const;
  int64_t lookup_types_set_offset(int64_t cu_offset) const;
  Pubnames_table* names_table() const { return names_.get(); }
  Pubnames_table* types_table() const { return types_.get(); }
  bool names_already_read(const Relobj* object, int64_t stmt_offset) const {
    return object == loaded_names_object_ && stmt_offset == read_names_stmt_offset_;
  }
  void note_names_read(const Relobj* object, int64_t stmt_offset) {
    loaded_names_object_ = object;
    read_names_stmt_offset_ = stmt_offset;
  }

  void set_final_data_size() override;
  void do_refresh_current_size() override;
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

  // The finished section's bytes, as do_write puts them into the output
  // once the size is final.
  void write_contents(unsigned char* view, uint64_t view_size) const;

 private:
  struct Index_symbol {
    Strtab_key name_key;
    const char* name;
    uint32_t hash;
    uint32_t unit_list;
  };
  struct Unit_entry {
    int unit;
    uint8_t attribute_byte;
  };
  struct Cu_entry {
    uint64_t offset;
    uint64_t length;
  };
  struct Tu_entry {
    uint64_t offset;
    uint64_t type_offset;
    uint64_t signature;
  };
  struct Address_entry {
    Relobj* object;
    int unit;
    std::unique_ptr<Range_list> ranges;
  };

  uint64_t compute_size();
  void grow_symbol_table();
  void place_symbol(std::unique_ptr<Index_symbol> symbol);
  std::unique_ptr<Pubnames_table> map_name_sets(Dwarf_info_reader* reader, uint32_t attribute);
  uint32_t written_unit(int unit) const {
    return unit >= 0 ? static_cast<uint32_t>(unit)
                     : static_cast<uint32_t>(cus_.size()) + static_cast<uint32_t>(-1 - unit);
  }

  std::unordered_map<int64_t, int64_t> names_sets_;
  std::unordered_map<int64_t, int64_t> types_sets_;
  std::unique_ptr<Pubnames_table> names_;
  std::unique_ptr<Pubnames_table> types_;
  std::vector<Cu_entry> cus_;
  std::vector<Tu_entry> tus_;
  std::vector<Address_entry> addresses_;
  size_t symbol_count_ = 0;
  std::vector<std::unique_ptr<Index_symbol>> symbol_slots_;
  std::vector<std::vector<Unit_entry>> unit_lists_;
  std::vector<int64_t> unit_list_offsets_;
  Strtab_pool<char> name_pool_;
  int64_t tu_offset_ = 0;
  int64_t address_offset_ = 0;
  int64_t symtab_offset_ = 0;
  int64_t pool_offset_ = 0;
  int64_t names_offset_ = 0;
  const Relobj* loaded_names_object_ = nullptr;
  int64_t read_names_stmt_offset_ = -1;
};

// The counters --stats prints with --gdb-index.
void print_gdb_index_stats();

// The --stats lines of the debugger index, when it is being built.
void print_debugger_index_stats();

}  // namespace quarry

#endif
