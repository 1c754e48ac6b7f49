// One program header of the output while it is built: the output data it
// covers, kept in placement order, and the values of its header. A PT_LOAD
// segment gives addresses and file offsets to what it holds; every other
// segment takes its extent from data it shares with a PT_LOAD segment.
#ifndef LINKER_OUTPUT_SEGMENT_H
#define LINKER_OUTPUT_SEGMENT_H

#include <cstdint>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Map_file_writer;
class Output_layout;
class Target;

class Program_segment {
 public:
  Program_segment(uint32_t p_type, uint32_t p_flags);
  // A plain value: the layout copies segments to restore them between
  // relaxation passes.
  Program_segment(const Program_segment&) = default;
  Program_segment& operator=(const Program_segment&) = default;

  uint32_t type() const { return p_type_; }
  uint32_t flags() const { return p_flags_; }
  uint64_t vaddr() const { return vaddr_; }
  uint64_t paddr() const { return paddr_; }
  uint64_t memsz() const { return memsz_; }
  uint64_t filesz() const { return filesz_; }
  int64_t offset() const { return offset_; }
  uint64_t min_p_align() const { return min_p_align_; }
  uint64_t maximum_alignment() { return segment_max_alignment(); }
  bool are_addresses_set() const { return addresses_set_; }
  bool is_large_data_segment() const { return large_data_; }
  void set_is_large_data_segment() { large_data_ = true; }
  bool is_unique_segment() const { return unique_; }
  void set_is_unique_segment() { unique_ = true; }
  void update_flags(uint32_t flags) { p_flags_ |= flags; }
  void set_flags(uint32_t flags) { p_flags_ = flags; }
  void preset_addresses(uint64_t vaddr, uint64_t paddr) {
    vaddr_ = vaddr;
    paddr_ = paddr;
    addresses_set_ = true;
  }
  void raise_min_p_align(uint64_t alignment) {
    if (alignment > min_p_align_) min_p_align_ = alignment;
  }
  void set_memsz(uint64_t memsz) { memsz_ = memsz; }
  uint64_t p_align() { return min_p_align_ > segment_max_alignment() ? min_p_align_ : max_align_; }

  void add_output_section_to_load(Output_layout* layout, Output_section* section, uint32_t seg_flags);
  void add_output_section_to_nonload(Output_section* section, uint32_t seg_flags);
  void add_initial_output_data(Output_data* data);
  void remove_output_section(Output_section* section);

  uint64_t segment_max_alignment();
  bool segment_has_file_data() const;
  bool leading_section_is_relro() const;
  bool any_data_has_dynamic_reloc() const;
  uint32_t count_section_entries() const;
  Output_section* first_section_of_segment() const;
  Output_section* first_section() const { return first_section_of_segment(); }
  const Output_data* lowest_load_address_section() const;

  uint64_t set_section_addresses(const Target* target, Output_layout* layout, bool reset, uint64_t addr,
                                 uint32_t* increase_relro, bool* has_relro, int64_t* off, uint32_t* shndx);
  void set_offset(uint64_t increase);
  void set_tls_offsets();
  void write_segment_sections_to_map(Map_file_writer* map_file) const;

  const std::vector<Output_data*>& list(int order) const { return lists_[order]; }

 private:
  // In an update, LENGTH bytes at ALIGNMENT of the layout's free room at or
  // after STARTOFF and inside the file image of the segment's kept
  // sections, taken; -1 when there are none.
  int64_t free_room_in_file_image(Output_layout* layout, int64_t startoff, uint64_t length, uint64_t alignment) const;
  uint64_t set_section_list_addresses(Output_layout* layout, bool reset, std::vector<Output_data*>* list, uint64_t addr,
                                      int64_t* off, int64_t* foff, uint32_t* shndx, bool* in_tls);

  std::vector<Output_data*> lists_[PLACE_ORDER_COUNT];
  uint64_t vaddr_ = 0;
  uint64_t paddr_ = 0;
  uint64_t memsz_ = 0;
  uint64_t max_align_ = 0;
  uint64_t min_p_align_ = 0;
  int64_t offset_ = 0;
  uint64_t filesz_ = 0;
  uint32_t p_type_;
  uint32_t p_flags_;
  bool max_align_known_ = false;
  bool addresses_set_ = false;
  bool large_data_ = false;
  bool unique_ = false;
};

}  // namespace quarry

#endif
