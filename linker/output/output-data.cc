// The state rules of Output_data (an address, a size and a file offset, each
// set once between clears) and the small concrete contents: constants,
// caller-owned bytes, reserved space, zero fills, string tables and the
// symbol-table index extension.
#include <atomic>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/changed-bytes.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/symbols/string-pool.h"

namespace quarry {

namespace {
// Written once by the layout task and read by writers after it: the tasks'
// tokens order the two, the atomic keeps tests that reset it honest.
std::atomic<bool> layout_complete{false};
}  // namespace

bool output_layout_is_complete() { return layout_complete.load(std::memory_order_acquire); }
void set_output_layout_complete(bool complete) { layout_complete.store(complete, std::memory_order_release); }

namespace {

// ABBREV is the offset of the filler's abbreviations, or -1.
template <bool big_endian>
void write_debug_info_fill(unsigned char* p, uint64_t length, bool is_type_unit, int64_t abbrev) {
  memset(p, 0, length);
  elf::write_value<big_endian, uint32_t>(p, static_cast<uint32_t>(length - 4));
  elf::write_value<big_endian, uint16_t>(p + 4, 4);
  if (abbrev >= 0) elf::write_value<big_endian, uint32_t>(p + 6, static_cast<uint32_t>(abbrev));
  p[10] = static_cast<unsigned char>(link_params->target().get_size() / 8);
  // A type unit's signature is 0 and its type the unit's own DIE.
  const unsigned int die = is_type_unit ? 23 : 11;
  if (is_type_unit) elf::write_value<big_endian, uint32_t>(p + 19, die);
  if (abbrev >= 0) p[die] = is_type_unit ? 2 : 1;
}

template <bool big_endian>
void write_debug_line_fill(unsigned char* p, uint64_t length) {
  static constexpr unsigned char opcode_lengths[12] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  elf::write_value<big_endian, uint32_t>(p, static_cast<uint32_t>(length - 4));
  elf::write_value<big_endian, uint16_t>(p + 4, 3);
  // The header ends after the (empty) file name table: the opcodes follow.
  elf::write_value<big_endian, uint32_t>(p + 6, 19);
  p[10] = 1;   // minimum instruction length
  p[11] = 0;   // default is_stmt
  p[12] = 0;   // line base
  p[13] = 5;   // line range
  p[14] = 13;  // opcode base
  memcpy(p + 15, opcode_lengths, sizeof opcode_lengths);
  p[27] = 0;  // no include directories
  p[28] = 0;  // no file names
  // DW_LNS_set_basic_block takes no operand, so any run of it is a program.
  memset(p + 29, 7, length - 29);
}

// The debug line a filler prints, then the view of its hole.
unsigned char* fill_view(const char* filler, Output_image_file* file, int64_t offset, uint64_t length) {
  if (link_params->is_debugging(DEBUG_INCREMENTAL))
    link_params->errors()->emit_debug("%s(%08lx, %08lx)", filler, static_cast<unsigned long>(offset),
                                      static_cast<unsigned long>(length));
  return file->get_output_view(offset, static_cast<int64_t>(length));
}

}  // namespace

void Output_fill_debug_info::do_write(Output_image_file* file, int64_t offset, uint64_t length) const {
  unsigned char* p = fill_view("fill_debug_info", file, offset, length);
  Changed_copy copy(&p, length, image_holds_previous_output());
  internal_assert(length >= do_minimum_fill_size());
  // The abbreviation filler writes its table at the start of each range it
  // fills; the first one serves.
  const Output_section* abbrev = layout_ != nullptr ? layout_->lookup_output_section_by_name(".debug_abbrev") : nullptr;
  const int64_t table = abbrev != nullptr && abbrev->hole_filler() != nullptr ? abbrev->first_filled_hole() : -1;
  if (link_params->target().is_big_endian())
    write_debug_info_fill<true>(p, length, is_type_unit_, table);
  else
    write_debug_info_fill<false>(p, length, is_type_unit_, table);
}

void Output_fill_debug_abbrev::do_write(Output_image_file* file, int64_t offset, uint64_t length) const {
  unsigned char* p = fill_view("fill_debug_abbrev", file, offset, length);
  Changed_copy copy(&p, length, image_holds_previous_output());
  internal_assert(length >= sizeof table);
  memcpy(p, table, sizeof table);
  memset(p + sizeof table, 0, length - sizeof table);
}

void Output_fill_debug_line::do_write(Output_image_file* file, int64_t offset, uint64_t length) const {
  unsigned char* p = fill_view("fill_debug_line", file, offset, length);
  Changed_copy copy(&p, length, image_holds_previous_output());
  internal_assert(length >= do_minimum_fill_size());
  if (link_params->target().is_big_endian())
    write_debug_line_fill<true>(p, length);
  else
    write_debug_line_fill<false>(p, length);
}

void Output_fill_eh_frame::do_write(Output_image_file* file, int64_t offset, uint64_t length) const {
  unsigned char* p = fill_view("fill_eh_frame", file, offset, length);
  Changed_copy copy(&p, length, image_holds_previous_output());
  memset(p, 0, length);
  // Records are whole words; a range too short for a length and a CIE
  // identifier stays zero (the section's alignment leaves none such).
  const uint64_t words = length & ~uint64_t{3};
  if (words < 8 || words - 4 > 0xfffffffeu) return;
  const bool big_endian = link_params->target().is_big_endian();
  const uint64_t body = words - 4;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(body >> (big_endian ? 8 * (3 - i) : 8 * i));
  // Identifier 0 (a CIE); then, where there is room, version 1, no
  // augmentation, code alignment 1, data alignment -8, return address
  // column 16 and DW_CFA_nop to the end.
  if (words >= 16) {
    p[8] = 1;
    p[10] = 1;
    p[11] = 0x78;
    p[12] = 16;
  }
}

uint64_t Output_data::address() const {
  internal_assert(address_valid_);
  return address_;
}

uint64_t Output_data::data_size() const {
  internal_assert(size_final_);
  return data_size_;
}

int64_t Output_data::offset() const {
  internal_assert(offset_valid_);
  return offset_;
}

void Output_data::set_address(uint64_t address) {
  internal_assert(!address_valid_);
  address_ = address;
  address_valid_ = true;
}

void Output_data::set_file_offset(int64_t offset) {
  internal_assert(!offset_valid_);
  offset_ = offset;
  offset_valid_ = true;
}

void Output_data::assign_address_and_offset(uint64_t address, int64_t offset) {
  set_address(address);
  set_file_offset(offset);
  finalize_data_size();
}

void Output_data::finalize_data_size() {
  if (!size_final_) set_final_data_size();
  internal_assert(size_final_);
}

void Output_data::set_data_size(uint64_t size) {
  internal_assert(!size_final_ && !size_fixed_);
  data_size_ = size;
  size_final_ = true;
}

void Output_data::grow_final_size(uint64_t size) {
  internal_assert(size_final_ && size >= data_size_);
  data_size_ = size;
}

void Output_data::set_current_data_size_for_child(uint64_t size) {
  internal_assert(!size_final_);
  data_size_ = size;
}

void Output_data::clear_address_and_offset() {
  address_valid_ = false;
  offset_valid_ = false;
  if (!size_fixed_) size_final_ = false;
  do_clear_address_and_offset();
}

uint64_t Output_data::target_default_alignment() {
  return default_alignment_for_size(link_params->target().get_size());
}

uint64_t Output_data::default_alignment_for_size(int size) {
  if (size == 32) return 4;
  if (size == 64) return 8;
  internal_unreachable();
}

unsigned char* Output_data::own_view(Output_image_file* file) const {
  return file->get_output_view(offset(), static_cast<int64_t>(data_size()));
}

uint64_t Output_data::do_load_address() const { internal_unreachable(); }
uint32_t Output_data::do_out_shndx() const { internal_unreachable(); }
void Output_data::do_set_out_shndx(uint32_t) { internal_unreachable(); }
void Output_data::set_final_data_size() { internal_unreachable(); }
void Output_data::do_set_tls_offset(uint64_t) { internal_unreachable(); }
uint64_t Output_data::do_tls_offset() const { internal_unreachable(); }
void Output_data::do_print_to_mapfile(Map_file_writer*) const { internal_unreachable(); }

// Output_section_data.

Output_section_data::Output_section_data(uint64_t size, uint64_t alignment, bool fixed)
    : Output_data(size), alignment_(alignment) {
  if (fixed)
    set_size_fixed();
  else
    set_size_final();
}

void Output_section_data::set_output_section(Output_section* section) {
  internal_assert(output_section_ == nullptr);
  output_section_ = section;
  do_adjust_output_section(section);
}

void Output_section_data::set_data_alignment(uint64_t alignment) {
  alignment_ = alignment;
  if (output_section_ != nullptr) output_section_->raise_alignment(alignment);
}

uint32_t Output_section_data::do_out_shndx() const {
  internal_assert(output_section_ != nullptr);
  return output_section_->do_out_shndx();
}

bool Output_section_data::do_add_input_section(Relobj*, uint32_t) { internal_unreachable(); }
void Output_section_data::do_write_to_buffer(unsigned char*) { internal_unreachable(); }
void Output_section_data::do_print_merge_stats(const char*) { internal_unreachable(); }

void Output_section_data_build::set_final_data_size() {
  internal_assert(!size_is_final() && !size_is_fixed());
  set_data_size(current_data_size());
}

// The constant-contents classes.

Output_data_const::Output_data_const(std::string data, uint64_t alignment)
    : Output_section_data(data.size(), alignment, true), data_(std::move(data)) {}

void Output_data_const::do_write(Output_image_file* file) {
  if (data_.empty()) return;
  memcpy(own_view(file), data_.data(), data_.size());
}

void Output_data_const::do_write_to_buffer(unsigned char* buffer) { memcpy(buffer, data_.data(), data_.size()); }

void Output_data_const::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** fill"));
}

void Output_data_const_buffer::do_write(Output_image_file* file) {
  if (data_size() == 0) return;
  memcpy(own_view(file), bytes_, data_size());
}

void Output_data_const_buffer::do_write_to_buffer(unsigned char* buffer) { memcpy(buffer, bytes_, data_size()); }

void Output_data_const_buffer::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(map_name_));
}

void Output_data_fixed_space::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(map_name_));
}

void Output_data_space::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(map_name_));
}

void Output_data_zero_fill::do_write(Output_image_file* file) {
  if (data_size() == 0) return;
  memset(own_view(file), 0, data_size());
}

void Output_data_zero_fill::do_write_to_buffer(unsigned char* buffer) { memset(buffer, 0, data_size()); }

void Output_data_zero_fill::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** zero fill"));
}

// Asking a string table for its size freezes its pool: no name may be
// added after the table is sized.
void Output_data_strtab::set_final_data_size() {
  pool_->assign_string_offsets();
  off_t size = pool_->get_strtab_size();
  internal_assert(size != 0);
  set_data_size(static_cast<uint64_t>(size));
}

void Output_data_strtab::do_write(Output_image_file* file) { pool_->write(file, offset()); }

void Output_data_strtab::do_write_to_buffer(unsigned char* buffer) { pool_->write_to_buffer(buffer, data_size()); }

void Output_data_strtab::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** string table"));
}

// Every word is addressed by its symbol index, so entries may arrive in any
// order; the words of symbols with ordinary indexes stay 0.
void Output_symtab_xindex::do_write(Output_image_file* file) {
  unsigned char* view = own_view(file);
  uint64_t size = data_size();
  memset(view, 0, size);
  bool big_endian = link_params->target().is_big_endian();
  for (const auto& [symbol_index, shndx] : entries_) {
    uint64_t at = uint64_t{symbol_index} * 4;
    internal_assert(at + 4 <= size);
    if (big_endian)
      elf::write_value<true>(view + at, uint32_t{shndx});
    else
      elf::write_value<false>(view + at, uint32_t{shndx});
  }
  entries_.clear();
}

void Output_symtab_xindex::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** symtab xindex"));
}

}  // namespace quarry
