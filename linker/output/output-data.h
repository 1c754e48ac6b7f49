// The output-data class tree: everything quarry writes into the output file
// is an Output_data with an address, a size and a file offset that layout
// sets once each. Subclasses compute their size and write their own bytes
// through views of the output image.
#ifndef LINKER_OUTPUT_OUTPUT_DATA_H
#define LINKER_OUTPUT_OUTPUT_DATA_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarry {

class Global_symbol;
class Map_file_writer;
class Object;
class Output_image_file;
class Output_layout;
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
  void set_has_dynamic_reloc() { has_dynamic_reloc_ = true; }
  // The output section the data lies in (the section itself for one).
  Output_section* output_section() const {
    return const_cast<Output_section*>(do_owning_section());
  }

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
  virtual bool do_address_and_offset_are_clear() const {
    return !address_valid_ && !offset_valid_;
  }
  virtual void do_set_tls_offset(uint64_t tls_segment_address);
  virtual uint64_t do_tls_offset() const;
  virtual void do_print_to_mapfile(Map_file_writer* map_file) const;

 protected:
  // For use inside set_final_data_size.
  void set_data_size(uint64_t size);
  void set_current_data_size_for_child(uint64_t size);
  void set_size_fixed() { size_fixed_ = size_final_ = true; }
  void set_size_final() { size_final_ = true; }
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
  Output_section* output_section() const { return output_section_; }

  uint64_t do_alignment() const override { return alignment_; }
  Output_section* do_owning_section() override { return output_section_; }
  const Output_section* do_owning_section() const override { return output_section_; }
  uint32_t do_out_shndx() const override;
  virtual void do_adjust_output_section(Output_section*) {}
  virtual bool do_add_input_section(Relobj* object, uint32_t shndx);
  // Where byte INPUT_OFFSET of the input section lands inside this data;
  // -1 for a dropped byte. False when this data does not hold the section.
  virtual bool do_map_input_offset(const Relobj*, uint32_t, uint64_t, int64_t*) const {
    return false;
  }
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
  Output_section_data_build(uint64_t size, uint64_t alignment)
      : Output_section_data(alignment) {
    set_current_data_size_for_child(size);
  }
  void set_final_data_size() override;
  void set_current_data_size(uint64_t size) { set_current_data_size_for_child(size); }
};

// Room that grows while it is built, written by someone else (copy
// relocations, GOT-like areas of the targets).
class Output_data_space : public Output_section_data_build {
 public:
  Output_data_space(uint64_t alignment, const char* map_name)
      : Output_section_data_build(alignment), map_name_(map_name) {}
  Output_data_space(uint64_t size, uint64_t alignment, const char* map_name)
      : Output_section_data_build(size, alignment), map_name_(map_name) {}
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const char* map_name_;
};

// An output section, as far as the relocation subsystem reads and marks it.
class Output_section : public Output_data {
 public:
  const char* name() const;
  uint32_t type() const;
  uint64_t flags() const;
  void raise_alignment(uint64_t alignment);
  void note_entry_size(uint64_t entsize);
  void set_should_link_to_symtab();
  void set_should_link_to_dynsym();
  void set_needs_symtab_index();
  void set_needs_dynsym_index();
  uint32_t symtab_index() const;
  uint32_t dynsym_index() const;
  bool requires_postprocessing() const;
  unsigned char* postprocessing_buffer() const;

  // Where bytes of an input section land.
  uint64_t output_offset(const Relobj* object, uint32_t shndx, uint64_t offset) const;
  uint64_t output_address(const Relobj* object, uint32_t shndx, uint64_t offset) const;
  bool input_offset_is_mapped(const Relobj* object, uint32_t shndx, uint64_t offset) const;

  unsigned int out_shndx() const { return do_out_shndx(); }
  // The offset of the section from the start of the TLS segment.
  uint64_t tls_offset() const;
  void set_is_small_section();
  void set_is_large_section();

  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override;
  uint32_t do_out_shndx() const override;
};

}  // namespace quarry

#endif
