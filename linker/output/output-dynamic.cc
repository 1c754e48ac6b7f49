// The .dynamic array: entries whose values (addresses, sizes, symbol values,
// string offsets) are evaluated only when the section is written.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// Bytes one entry takes in the output: a tag and a value, each one target word wide, so 2 * 4 or 2
// * 8.
uint64_t dynamic_entry_size() {
  int size = link_params->target().get_size();
  if (size == 32) return 8;
  if (size == 64) return 16;
  internal_unreachable();
}

}  // namespace

// The offset itself is stored as the entry's kind, which saves a field: entry_value sends any kind
// it has no case for to its default branch, which adds the kind to the address of the data.
void Output_data_dynamic::add_address_plus_offset_entry(int32_t tag, const Output_data* data, uint32_t offset) {
  // The kinds from kind_custom up are codes; an offset that large cannot
  // be told apart from them.
  internal_assert(offset < kind_custom);
  add(tag, offset, reinterpret_cast<uintptr_t>(data));
}

// The value is the sum of both sizes when a second piece is given, and both are read at write
// time, so the pieces may still grow after this call.
void Output_data_dynamic::add_size_entry(int32_t tag, const Output_data* data, const Output_data* second) {
  add(tag, kind_size, reinterpret_cast<uintptr_t>(data), second);
}

// The entry keeps the pointer the pool returned, not an offset; entry_value asks the pool for the
// offset when the section is written.
void Output_data_dynamic::add_string_entry(int32_t tag, const char* text) {
  const char* pooled = pool_->add_c_string(text, true, nullptr);
  add(tag, kind_string, reinterpret_cast<uintptr_t>(pooled));
}

// The first entry with the tag wins, and -1 means there is none. The entry at index 3 gives 24 on
// a 32-bit target and 48 on a 64-bit one.
int64_t Output_data_dynamic::get_entry_offset(int32_t tag) const {
  uint64_t entry_size = dynamic_entry_size();
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].tag == tag) return static_cast<int64_t>(i * entry_size);
  return -1;
}

void Output_data_dynamic::set_final_data_size() {
  // A trailing DT_NULL shows that the terminator is already in place, so a repeated call adds
  // nothing and the size stays the same. With 20 entries and 5 spare tags the array ends up with
  // 26 entries, 416 bytes on a 64-bit target.
  if (entries_.empty() || entries_.back().tag != elf::DT_NULL) {
    unsigned spare = link_params->options().spare_dynamic_tags();
    for (unsigned i = 0; i < spare; ++i) add(elf::DT_NULL, kind_number, 0);
    add(elf::DT_NULL, kind_number, 0);
  }
  set_data_size(entries_.size() * dynamic_entry_size());
}

void Output_data_dynamic::do_adjust_output_section(Output_section* section) {
  uint64_t entry_size = dynamic_entry_size();
  if (!section->entsize_forced_zero()) section->note_entry_size(entry_size);
}

uint64_t Output_data_dynamic::entry_value(const Dynamic_entry& entry) const {
  switch (entry.kind) {
    case kind_number:
      return static_cast<uint32_t>(entry.value);
    case kind_size: {
      uint64_t size = reinterpret_cast<const Output_data*>(entry.value)->data_size();
      if (entry.second != nullptr) size += entry.second->data_size();
      return size;
    }
    case kind_symbol: {
      const Global_symbol* symbol = reinterpret_cast<const Global_symbol*>(entry.value);
      if (link_params->target().get_size() == 32) return static_cast<const Sized_global_symbol<32>*>(symbol)->value();
      return static_cast<const Sized_global_symbol<64>*>(symbol)->value();
    }
    case kind_string: {
      const char* text = reinterpret_cast<const char*>(entry.value);
      return static_cast<uint64_t>(pool_->get_offset_with_length(text, strlen(text)));
    }
    case kind_custom:
      return static_cast<uint32_t>(link_params->target().do_dynamic_tag_custom_value(entry.tag));
    default:
      // Here the kind is the offset: kind 16 with data at 0x4000 gives 0x4010.
      return reinterpret_cast<const Output_data*>(entry.value)->address() + entry.kind;
  }
}

void Output_data_dynamic::do_write(Output_image_file* file) {
  switch (link_params->size_and_endianness()) {
    case 0:
      sized_write<32, false>(file);
      break;
    case 1:
      sized_write<32, true>(file);
      break;
    case 2:
      sized_write<64, false>(file);
      break;
    case 3:
      sized_write<64, true>(file);
      break;
    default:
      internal_unreachable();
  }
}

template <int size, bool big_endian>
void Output_data_dynamic::sized_write(Output_image_file* file) {
  using Sxword = typename elf::Elf_types<size>::Sxword;
  using Xword = typename elf::Elf_types<size>::Xword;
  unsigned char* view = own_view(file);
  uint64_t written = 0;
  for (const Dynamic_entry& entry : entries_) {
    elf::Dyn_write<size, big_endian> dyn(view + written);
    dyn.put_d_tag(static_cast<Sxword>(static_cast<uint32_t>(entry.tag)));
    dyn.put_d_val(static_cast<Xword>(entry_value(entry)));
    written += elf::Elf_sizes<size>::dyn_size;
  }
  // Holds only if no entry was added after set_final_data_size fixed the size.
  internal_assert(written == data_size());
  // The entries are gone from here on: get_entry_offset then returns -1 for every tag, and a
  // second write would fail the assertion above.
  entries_.clear();
}

void Output_data_dynamic::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** dynamic"));
}

}  // namespace quarry
