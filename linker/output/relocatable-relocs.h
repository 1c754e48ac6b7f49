// The output data of one relocation section of relocatable (-r) or
// --emit-relocs output. The scan of its input relocation section decides
// how many relocations it holds; the relocation pass writes them into its
// view, so writing the data itself writes nothing.
#ifndef LINKER_OUTPUT_RELOCATABLE_RELOCS_H
#define LINKER_OUTPUT_RELOCATABLE_RELOCS_H

#include <cstdint>

#include "linker/output/output-data.h"
#include "linker/output/reloc-strategy.h"

namespace quarry {

template <int sh_type, int size, bool big_endian>
class Output_relocatable_relocs : public Output_section_data {
 public:
  // The record is the input section's, owned by its object.
  explicit Output_relocatable_relocs(Reloc_strategy_record* record)
      : Output_section_data(Output_data::default_alignment_for_size(size)), record_(record) {}

  static constexpr uint64_t entry_size();

  // Written count times the output entry size.
  void set_final_data_size() override;
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

  Reloc_strategy_record* record() const { return record_; }

 private:
  Reloc_strategy_record* record_;
};

// The output entry size of relocations of SH_TYPE (SHT_REL or SHT_RELA) in
// ELF class SIZE: 8, 12, 16 or 24 bytes; 0 for any other type.
constexpr uint64_t relocatable_entry_size(unsigned int sh_type, int size) {
  if (sh_type == 9) return size == 32 ? 8 : 16;   // SHT_REL
  if (sh_type == 4) return size == 32 ? 12 : 24;  // SHT_RELA
  return 0;
}

template <int sh_type, int size, bool big_endian>
constexpr uint64_t Output_relocatable_relocs<sh_type, size, big_endian>::entry_size() {
  return relocatable_entry_size(sh_type, size);
}

}  // namespace quarry

#endif
