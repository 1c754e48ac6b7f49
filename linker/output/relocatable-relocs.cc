// Relocations of relocatable (-r) and --emit-relocs output: the strategy
// record that the scan fills and the writer reads, and the output data that
// the record sizes.
#include "linker/output/relocatable-relocs.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"

namespace quarry {

// Keeps one code per input relocation and sizes the output data from those not discarded. The scan
// pushes all codes before sizing; later passes read them by index, and may replace a code without
// changing the count.
Reloc_rewrite Reloc_strategy_record::strategy(size_t index) const {
  if (index >= codes_.size()) internal_unreachable();
  return codes_[index];
}

void Reloc_strategy_record::set_strategy(size_t index, Reloc_rewrite code) {
  // Accepting a discard here would leave written_count_, and so the section size, one too high.
  if (index >= codes_.size() || code == rewrite_discard) internal_unreachable();
  // Reviving a discarded relocation would write an entry that no space was reserved for.
  if (codes_[index] != rewrite_discard) codes_[index] = code;
}

void Reloc_strategy_record::set_output_data(Output_data* data) {
  // A record sizes one output data, so it may be attached once.
  if (output_data_ != nullptr) internal_unreachable();
  output_data_ = data;
}

template <int sh_type, int size, bool big_endian>
void Output_relocatable_relocs<sh_type, size, big_endian>::set_final_data_size() {
  // Five codes with two discards give three entries: 36 bytes for 12-byte 32-bit RELA entries.
  set_data_size(static_cast<uint64_t>(record_->written_count()) * entry_size());
}

template <int sh_type, int size, bool big_endian>
void Output_relocatable_relocs<sh_type, size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** relocs"));
}

template class Output_relocatable_relocs<elf::SHT_REL, 32, false>;
template class Output_relocatable_relocs<elf::SHT_REL, 32, true>;
template class Output_relocatable_relocs<elf::SHT_REL, 64, false>;
template class Output_relocatable_relocs<elf::SHT_REL, 64, true>;
template class Output_relocatable_relocs<elf::SHT_RELA, 32, false>;
template class Output_relocatable_relocs<elf::SHT_RELA, 32, true>;
template class Output_relocatable_relocs<elf::SHT_RELA, 64, false>;
template class Output_relocatable_relocs<elf::SHT_RELA, 64, true>;

}  // namespace quarry
