// The unit index tables of a package, ".debug_cu_index" and
// ".debug_tu_index": the in-memory hash table a writer fills, the section
// image it becomes, and the checked reading of an index found in a file.
//
// Both on-disk versions share one layout: a 16-byte header (version, column
// count N_c, unit count N_u, slot count N_s), N_s signatures, N_s 1-based
// row numbers, N_c column identifiers, then N_u rows of N_c offsets and N_u
// rows of N_c sizes, all 32-bit but the signatures. Version 2 keeps the
// version in 32 bits; version 5 (DWARF 5) keeps it in 16 followed by 16 bits
// of padding, and numbers its columns differently.
#include <bit>
#include <cstring>

#include "dwarf-packager/package.h"
#include "linker/base/errors.h"

namespace quarry {

namespace {

uint64_t read_word(const unsigned char* p, unsigned int width, bool big_endian) {
  uint64_t value = 0;
  for (unsigned int i = 0; i < width; ++i)
    value |= static_cast<uint64_t>(p[i]) << (big_endian ? 8 * (width - 1 - i) : 8 * i);
  return value;
}

void put_word(std::vector<unsigned char>* out, unsigned int width, bool big_endian, uint64_t value) {
  for (unsigned int i = 0; i < width; ++i)
    out->push_back(static_cast<unsigned char>(value >> (big_endian ? 8 * (width - 1 - i) : 8 * i)));
}

// The first slot and the odd step of the probe: low word and high word of
// the signature, masked.
uint32_t first_slot(uint64_t signature, uint32_t slots) { return static_cast<uint32_t>(signature) & (slots - 1); }
uint32_t probe_step(uint64_t signature, uint32_t slots) {
  return (static_cast<uint32_t>(signature >> 32) & (slots - 1)) | 1;
}

struct Id_name {
  unsigned int id;
  const char* name;
  unsigned int dwarf5_column;
};
constexpr Id_name section_ids[] = {
    {sect_info, ".debug_info.dwo", 1},         {sect_types, ".debug_types.dwo", 0},
    {sect_abbrev, ".debug_abbrev.dwo", 3},     {sect_line, ".debug_line.dwo", 4},
    {sect_loc, ".debug_loc.dwo", 0},           {sect_str_offsets, ".debug_str_offsets.dwo", 6},
    {sect_macinfo, ".debug_macinfo.dwo", 0},   {sect_macro, ".debug_macro.dwo", 7},
    {sect_loclists, ".debug_loclists.dwo", 5}, {sect_rnglists, ".debug_rnglists.dwo", 8},
};

}  // namespace

const char* get_dwarf_section_name(unsigned int id) {
  for (const Id_name& entry : section_ids)
    if (entry.id == id) return entry.name;
  internal_unreachable();
}

unsigned int dwarf5_column_id(unsigned int id) {
  for (const Id_name& entry : section_ids)
    if (entry.id == id) return entry.dwarf5_column;
  return 0;
}

unsigned int section_id_of_dwarf5_column(unsigned int column) {
  if (column == 0) return 0;
  for (const Id_name& entry : section_ids)
    if (entry.dwarf5_column == column) return entry.id;
  return 0;
}

unsigned int section_id_of_dwarf2_column(unsigned int column) {
  return column >= sect_info && column <= sect_macro ? column : 0;
}

// ---------------------------------------------------------------------------
// The table.

void Unit_index_table::allocate_slots() {
  slot_count_ = initial_slots;
  signatures_.assign(slot_count_, 0);
  row_numbers_.assign(slot_count_, 0);
}

uint32_t Unit_index_table::probe(uint64_t signature, const std::vector<uint64_t>& signatures,
                                 const std::vector<uint32_t>& row_numbers, uint32_t slot_count) const {
  uint32_t slot = first_slot(signature, slot_count);
  const uint32_t step = probe_step(signature, slot_count);
  // The table is never full, and an odd step visits every slot of a
  // power-of-two table, so an empty slot ends the probe.
  while (row_numbers[slot] != 0 && signatures[slot] != signature) slot = (slot + step) & (slot_count - 1);
  return slot;
}

bool Unit_index_table::find_slot(uint64_t signature, uint32_t* slot) {
  if (slot_count_ == 0) allocate_slots();
  *slot = probe(signature, signatures_, row_numbers_, slot_count_);
  return row_numbers_[*slot] != 0;
}

void Unit_index_table::enter_set(uint32_t slot, std::unique_ptr<Unit_row> row) {
  internal_assert(slot < slot_count_);
  for (unsigned int id = 1; id < section_id_count; ++id)
    if (row->places[id].size != 0) column_mask_ |= 1u << id;
  internal_assert(signatures_[slot] == 0 && row_numbers_[slot] == 0);
  signatures_[slot] = row->signature;
  rows_.push_back(std::move(row));
  row_numbers_[slot] = static_cast<uint32_t>(rows_.size());
  ++used_count_;
  if (uint64_t{3} * used_count_ > uint64_t{2} * slot_count_) grow();
}

void Unit_index_table::grow() {
  std::vector<uint64_t> old_signatures = std::move(signatures_);
  std::vector<uint32_t> old_rows = std::move(row_numbers_);
  const uint32_t old_count = slot_count_;
  const uint32_t old_used = used_count_;
  internal_assert(old_count <= 0x80000000u);
  slot_count_ = old_count * 2;
  signatures_.assign(slot_count_, 0);
  row_numbers_.assign(slot_count_, 0);
  used_count_ = 0;
  for (uint32_t i = 0; i < old_count; ++i) {
    if (old_rows[i] == 0) continue;
    uint32_t slot = probe(old_signatures[i], signatures_, row_numbers_, slot_count_);
    internal_assert(row_numbers_[slot] == 0);
    signatures_[slot] = old_signatures[i];
    row_numbers_[slot] = old_rows[i];
    ++used_count_;
  }
  internal_assert(used_count_ == old_used);
}

std::vector<unsigned char> build_index_image(const Unit_index_table& table, bool big_endian, Package_dwarf dwarf) {
  const bool v5 = dwarf == package_dwarf_5;
  // The columns in ascending on-disk identifier, with the table's
  // identifier behind each.
  std::vector<unsigned int> columns;
  for (unsigned int column = 1; column < section_id_count; ++column) {
    unsigned int id = v5 ? section_id_of_dwarf5_column(column) : section_id_of_dwarf2_column(column);
    if (id != 0 && (table.column_mask() & (1u << id)) != 0) columns.push_back(id);
  }
  // Every size must have its column.
  uint32_t covered = 0;
  for (unsigned int id : columns) covered |= 1u << id;
  internal_assert((table.column_mask() & ~covered) == 0);

  const uint32_t slots = table.slot_count();
  const uint32_t units = table.used_count();
  const uint32_t ncols = static_cast<uint32_t>(columns.size());
  const uint64_t total = 4 * (4 + uint64_t{3} * slots + ncols + uint64_t{2} * ncols * units);
  std::vector<unsigned char> image;
  image.reserve(total);
  if (v5) {
    put_word(&image, 2, big_endian, 5);
    put_word(&image, 2, big_endian, 0);
  } else {
    put_word(&image, 4, big_endian, 2);
  }
  put_word(&image, 4, big_endian, ncols);
  put_word(&image, 4, big_endian, units);
  put_word(&image, 4, big_endian, slots);
  for (uint32_t i = 0; i < slots; ++i) put_word(&image, 8, big_endian, table.slot_signature(i));
  for (uint32_t i = 0; i < slots; ++i) put_word(&image, 4, big_endian, table.slot_row(i));
  for (unsigned int id : columns) put_word(&image, 4, big_endian, v5 ? dwarf5_column_id(id) : id);
  for (const auto& row : table.rows())
    for (unsigned int id : columns) put_word(&image, 4, big_endian, row->places[id].offset);
  for (const auto& row : table.rows())
    for (unsigned int id : columns) put_word(&image, 4, big_endian, row->places[id].size);
  internal_assert(image.size() == total);
  return image;
}

// ---------------------------------------------------------------------------
// Reading an index.

uint64_t Index_view::signature(uint32_t slot) const {
  return read_word(contents + 16 + uint64_t{8} * slot, 8, big_endian);
}

uint32_t Index_view::row_number(uint32_t slot) const {
  return static_cast<uint32_t>(read_word(contents + 16 + uint64_t{8} * slots + uint64_t{4} * slot, 4, big_endian));
}

uint32_t Index_view::offset(uint32_t row, uint32_t column) const {
  uint64_t at =
      16 + uint64_t{12} * slots + uint64_t{4} * columns + uint64_t{4} * ((uint64_t{row} - 1) * columns + column);
  return static_cast<uint32_t>(read_word(contents + at, 4, big_endian));
}

uint32_t Index_view::size(uint32_t row, uint32_t column) const {
  uint64_t at = 16 + uint64_t{12} * slots + uint64_t{4} * columns + uint64_t{4} * columns * units +
                uint64_t{4} * ((uint64_t{row} - 1) * columns + column);
  return static_cast<uint32_t>(read_word(contents + at, 4, big_endian));
}

bool Index_view::lookup(uint64_t wanted, uint32_t* slot) const {
  uint32_t at = first_slot(wanted, slots);
  const uint32_t step = probe_step(wanted, slots);
  for (uint32_t probes = 0; probes < slots; ++probes) {
    if (row_number(at) == 0) return false;
    if (signature(at) == wanted) {
      *slot = at;
      return true;
    }
    at = (at + step) & (slots - 1);
  }
  return false;
}

bool read_index_view(const char* file_name, const char* section_name, const unsigned char* contents, uint64_t length,
                     bool big_endian, Index_view* view) {
  auto corrupt = [&]() { report_fatal(_("%s: section %s is corrupt"), file_name, section_name); };
  if (length < 16) corrupt();
  uint64_t word = read_word(contents, 4, big_endian);
  if (word == 2) {
    view->version = 2;
  } else if (read_word(contents, 2, big_endian) == 5) {
    view->version = 5;
  } else {
    report_fatal(_("%s: section %s has unsupported version number %d"), file_name, section_name,
                 static_cast<int>(word));
  }
  view->columns = static_cast<uint32_t>(read_word(contents + 4, 4, big_endian));
  view->units = static_cast<uint32_t>(read_word(contents + 8, 4, big_endian));
  view->slots = static_cast<uint32_t>(read_word(contents + 12, 4, big_endian));
  view->contents = contents;
  view->length = length;
  view->big_endian = big_endian;
  if (view->columns == 0 || view->units == 0) return false;
  // All in 64 bits: the 32-bit counts cannot make these wrap.
  const uint64_t needed =
      16 + uint64_t{12} * view->slots + uint64_t{4} * view->columns + uint64_t{8} * view->columns * view->units;
  if (needed > length) corrupt();
  if (view->slots == 0 || !std::has_single_bit(view->slots)) corrupt();
  const uint64_t columns_at = 16 + uint64_t{12} * view->slots;
  view->column_ids.clear();
  for (uint32_t c = 0; c < view->columns; ++c) {
    unsigned int column = static_cast<unsigned int>(read_word(contents + columns_at + uint64_t{4} * c, 4, big_endian));
    unsigned int id = view->version == 5 ? section_id_of_dwarf5_column(column) : section_id_of_dwarf2_column(column);
    if (id == 0) corrupt();
    for (unsigned int seen : view->column_ids)
      if (seen == id) corrupt();
    view->column_ids.push_back(id);
  }
  // Every row number names a row; a table without an empty slot could not
  // have been probed by its writer.
  uint32_t filled = 0;
  for (uint32_t slot = 0; slot < view->slots; ++slot) {
    uint32_t r = view->row_number(slot);
    if (r > view->units) corrupt();
    filled += r != 0;
  }
  if (filled == view->slots) corrupt();
  return true;
}

}  // namespace quarry
