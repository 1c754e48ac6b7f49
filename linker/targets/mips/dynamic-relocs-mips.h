// The MIPS dynamic relocation sections, .rel.dyn and .rel.plt: the generic
// SHT_REL section with the MIPS record form. ELF32 records are the plain
// ones; an ELF64 record carries r_sym, r_ssym and three types in its info
// word, and a dynamic R_MIPS_REL32 there is the pair R_MIPS_REL32 /
// R_MIPS_64, which the loader reads as "add the base (or the symbol) to
// the doubleword". .rel.dyn opens with a record of zeros, which the
// loader skips.
#ifndef LINKER_TARGETS_MIPS_DYNAMIC_RELOCS_MIPS_H
#define LINKER_TARGETS_MIPS_DYNAMIC_RELOCS_MIPS_H

#include <cstdint>

#include "linker/relocs/output-reloc.h"

namespace quarry {

template <int size, bool big_endian>
class Mips_output_data_reloc : public Output_data_reloc<elf::SHT_REL, true, size, big_endian> {
 public:
  using Base = Output_data_reloc<elf::SHT_REL, true, size, big_endian>;
  explicit Mips_output_data_reloc(bool sort_records) : Base(sort_records) {}

  // The null record of .rel.dyn, at offset 0 of ZERO_FILL (an empty piece of
  // data at address 0 that no output section holds).
  void add_null_record(Output_data* zero_fill);

  void do_write(Output_image_file* output) override;
  // The writer's body on a view of the section's size: the generic records,
  // sorted when the section sorts, then each ELF64 one in the MIPS form.
  void write_mips_records(unsigned char* view, uint64_t view_size);
  // Rewrites one generic ELF64 REL record (r_info = symbol << 32 | type)
  // into the MIPS64 form.
  static void to_mips64_record(unsigned char* record);
};

}  // namespace quarry

#endif
