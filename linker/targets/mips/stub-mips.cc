// The lazy-binding stubs and their words.
#include "linker/targets/mips/stub-mips.h"

#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

namespace {

// Above this many dynamic symbols an index no longer fits one immediate.
constexpr uint32_t small_stub_limit = 0x10000;

}  // namespace

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::add(Global_symbol* symbol) {
  auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
  if (msym->in_lazy_stubs) return;
  // One that comes back goes to the end, as if its old place were gone.
  if (msym->lazy_stub_removed) drop_removed();
  msym->in_lazy_stubs = true;
  symbols_.push_back(symbol);
}

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::remove(Global_symbol* symbol) {
  auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
  if (!msym->in_lazy_stubs) return;
  msym->in_lazy_stubs = false;
  msym->lazy_stub_removed = true;
  ++removed_;
}

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::drop_removed() {
  if (removed_ == 0) return;
  // remove_if, not std::erase_if: the latter's reference_wrapper of the
  // lambda names its source path in the debug info, whatever the prefix map.
  auto removed = std::remove_if(symbols_.begin(), symbols_.end(), [](Global_symbol* symbol) {
    auto* msym = static_cast<Mips_global_symbol<size>*>(symbol);
    if (!msym->lazy_stub_removed) return false;
    msym->lazy_stub_removed = false;
    return true;
  });
  symbols_.erase(removed, symbols_.end());
  removed_ = 0;
}

template <int size, bool big_endian>
bool Mips_output_data_mips_stubs<size, big_endian>::empty() {
  drop_removed();
  return symbols_.empty();
}

template <int size, bool big_endian>
const std::vector<Global_symbol*>& Mips_output_data_mips_stubs<size, big_endian>::symbols() {
  drop_removed();
  return symbols_;
}

template <int size, bool big_endian>
uint32_t Mips_output_data_mips_stubs<size, big_endian>::stub_size() const {
  if (micromips_) return large_ ? 16 : 12;
  return large_ ? 20 : 16;
}

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::set_lazy_stub_offsets(uint32_t dynsym_count) {
  large_ = dynsym_count > small_stub_limit;
  drop_removed();
  uint32_t offset = 0;
  for (Global_symbol* symbol : symbols_) {
    static_cast<Mips_global_symbol<size>*>(symbol)->lazy_stub_offset = offset;
    offset += stub_size();
  }
  offsets_set_ = true;
}

template <int size, bool big_endian>
uint64_t Mips_output_data_mips_stubs<size, big_endian>::stub_address(const Global_symbol* symbol) const {
  const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbol);
  if (!offsets_set_ || !msym->in_lazy_stubs) internal_unreachable();
  return address() + msym->lazy_stub_offset;
}

template <int size, bool big_endian>
std::vector<uint32_t> Mips_output_data_mips_stubs<size, big_endian>::stub_words(uint32_t index, bool large) {
  // lw (ld) $25, -0x7ff0($28): the resolver in the GOT's first word.
  const uint32_t load = size == 64 ? 0xdf998010u : 0x8f998010u;
  const uint32_t move_ra = 0x03e07825u;  // move $15, $31
  const uint32_t jalr = 0x0320f809u;     // jalr $25
  if (large) return {load, move_ra, 0x3c180000u | ((index >> 16) & 0x7fff), jalr, 0x37180000u | (index & 0xffff)};
  // The index loads in the delay slot: addiu (daddiu) while it is a
  // positive immediate, else ori.
  const uint32_t index_load =
      index < 0x8000 ? (size == 64 ? 0x64180000u : 0x24180000u) | index : 0x34180000u | (index & 0xffff);
  return {load, move_ra, jalr, index_load};
}

template <int size, bool big_endian>
std::vector<uint16_t> Mips_output_data_mips_stubs<size, big_endian>::micromips_stub_units(uint32_t index, bool large) {
  const uint16_t load = size == 64 ? 0xdf3c : 0xff3c;
  const auto low = static_cast<uint16_t>(index & 0xffff);
  if (large) return {load, 0x8010, 0x0dff, 0x41b8, static_cast<uint16_t>((index >> 16) & 0x7fff), 0x45d9, 0x5318, low};
  const uint16_t index_load = index < 0x8000 ? (size == 64 ? 0x5f00 : 0x3300) : 0x5300;
  return {load, 0x8010, 0x0dff, 0x45d9, index_load, low};
}

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::set_final_data_size() {
  // Sized for the large form: the form is chosen only once the dynamic
  // symbols are counted, after the layout.
  drop_removed();
  set_data_size(uint64_t{symbols_.size()} * (micromips_ ? 16 : 20));
}

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::do_write(Output_image_file* file) {
  unsigned char* view = own_view(file);
  std::memset(view, 0, data_size());
  unsigned char* at = view;
  // The offsets were fixed with the list settled: no place is left to drop.
  if (removed_ != 0) internal_unreachable();
  for (const Global_symbol* symbol : symbols_) {
    const uint32_t index = symbol->dynsym_index();
    if (index == 0) internal_unreachable();
    if (micromips_) {
      for (uint16_t unit : micromips_stub_units(index, large_)) {
        elf::write_value<big_endian>(at, unit);
        at += 2;
      }
    } else {
      for (uint32_t word : stub_words(index, large_)) {
        elf::write_value<big_endian>(at, word);
        at += 4;
      }
    }
  }
  if (static_cast<uint64_t>(at - view) > data_size()) internal_unreachable();
}

template <int size, bool big_endian>
void Mips_output_data_mips_stubs<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(".MIPS.stubs"));
}

template class Mips_output_data_mips_stubs<32, false>;
template class Mips_output_data_mips_stubs<32, true>;
template class Mips_output_data_mips_stubs<64, false>;
template class Mips_output_data_mips_stubs<64, true>;

}  // namespace quarry
