// The records of .rel.dyn and .rel.plt in the MIPS forms.
#include "linker/targets/mips/dynamic-relocs-mips.h"

#include "linker/base/elf.h"
#include "linker/output/output-file.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry {

// Builds on the generic REL section: the base class orders and encodes the records, then ELF64
// output has their info words rewritten in place. The null record goes in as an ordinary
// R_MIPS_NONE record, so in a section that does not sort it comes out first only if it was added
// first.
template <int size, bool big_endian>
void Mips_output_data_reloc<size, big_endian>::add_null_record(Output_data* zero_fill) {
  this->append_absolute_reloc(elf::R_MIPS_NONE, zero_fill, 0);
}

template <int size, bool big_endian>
void Mips_output_data_reloc<size, big_endian>::to_mips64_record(unsigned char* record) {
  // The whole word is read before the writes below land on top of it. Little-endian symbol 5 with
  // REL32 is 0x0000000500000003 and becomes the bytes 05 00 00 00 00 00 12 03. A second pass would
  // misread that result, so a record is converted once.
  const uint64_t info = elf::read_value<big_endian, uint64_t>(record + 8);
  const auto symbol = static_cast<uint32_t>(info >> 32);
  const auto type = static_cast<unsigned char>(info & 0xff);
  elf::write_value<big_endian>(record + 8, symbol);
  record[12] = 0;  // r_ssym
  record[13] = 0;  // r_type3
  record[14] = type == elf::R_MIPS_REL32 ? static_cast<unsigned char>(elf::R_MIPS_64) : 0;
  record[15] = type;
}

template <int size, bool big_endian>
void Mips_output_data_reloc<size, big_endian>::write_mips_records(unsigned char* view, uint64_t view_size) {
  this->write_records(view, view_size);
  if constexpr (size == 64)
    for (uint64_t at = 0; at + Base::entry_size <= view_size; at += Base::entry_size) to_mips64_record(view + at);
}

template <int size, bool big_endian>
void Mips_output_data_reloc<size, big_endian>::do_write(Output_image_file* output) {
  const uint64_t length = this->data_size();
  write_mips_records(output->get_output_view(this->offset(), static_cast<int64_t>(length)), length);
}

template class Mips_output_data_reloc<32, false>;
template class Mips_output_data_reloc<32, true>;
template class Mips_output_data_reloc<64, false>;
template class Mips_output_data_reloc<64, true>;

}  // namespace quarry
