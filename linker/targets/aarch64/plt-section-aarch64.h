// The AArch64 PLT as output data: PLT0, the JUMP_SLOT entries of functions
// the dynamic linker binds lazily, then the IRELATIVE entries of IFUNC
// symbols resolved inside the output, whose .got.plt slots the start-up
// code (static programs) or the dynamic linker fills with the resolver's
// answer. The PLT owns the relocation parts of .rela.plt and writes the
// jump-slot and IRELATIVE parts of .got.plt along with its own bytes.
#ifndef LINKER_TARGETS_AARCH64_PLT_SECTION_AARCH64_H
#define LINKER_TARGETS_AARCH64_PLT_SECTION_AARCH64_H

#include <cstdint>

#include "linker/output/output-data.h"
#include "linker/relocs/output-reloc.h"
#include "linker/targets/aarch64/plt-aarch64.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;
template <int size, bool big_endian>
class Output_data_got_aarch64;

template <int size, bool big_endian>
class Output_data_plt_aarch64 : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;

  // Places the PLT's JUMP_SLOT relocations in .rela.plt.
  Output_data_plt_aarch64(Output_layout* layout, Output_data_got_aarch64<size, big_endian>* got,
                          Output_data_space* gotplt, Output_data_space* gotplt_irelative);

  // A JUMP_SLOT entry, or an IRELATIVE one for an IFUNC that resolves in
  // the output; records the symbol's PLT offset.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  // An IRELATIVE entry of a local IFUNC symbol; its PLT offset, counted
  // from the start of the IRELATIVE area.
  unsigned int add_local_irelative_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                         unsigned int local_index);

  uint64_t entry_address_for_global(const Global_symbol* symbol) const;
  // The entry's offset from the start of the PLT.
  uint64_t entry_offset_for_global(const Global_symbol* symbol) const;
  uint64_t entry_address_for_local(const Relobj* object, unsigned int local_index) const;
  unsigned int entry_count() const { return shape_.jump_slot_count(); }
  unsigned int irelative_count() const { return shape_.irelative_count(); }
  bool has_irelative_relocs() const { return irelative_relocs_ != nullptr; }
  // The JUMP_SLOT part of .rela.plt, which the PLT tags of .dynamic name.
  const Reloc_section* jump_slot_relocs() const { return jump_slot_relocs_; }
  // The output section of .rela.plt, or null when the layout placed none.
  Output_section* rela_plt_section() { return jump_slot_relocs_->do_owning_section(); }

  // The TLS descriptor entry, which calls the resolver whose address the
  // dynamic linker stores in the .got word at GOT_OFFSET.
  bool has_tlsdesc_entry() const { return shape_.has_tlsdesc_entry(); }
  void set_tlsdesc_got_offset(unsigned int got_offset);
  unsigned int tlsdesc_got_offset() const { return shape_.tlsdesc_got_offset(); }
  uint64_t tlsdesc_entry_offset() const { return shape_.tlsdesc_entry_offset(); }

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

  // The parts of .rela.plt after the JUMP_SLOT relocations, made on first
  // use in this order, so that the IRELATIVE relocations come last.
  Reloc_section* rela_tlsdesc(Output_layout* layout);

 private:
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);
  // The .got.plt slot of a new entry in PART, which grows by one word.
  uint64_t new_slot(Output_data_space* part);

  Reloc_section* jump_slot_relocs_;
  Reloc_section* tlsdesc_relocs_ = nullptr;
  Reloc_section* irelative_relocs_ = nullptr;
  Output_data_got_aarch64<size, big_endian>* got_;
  Output_data_space* gotplt_;
  Output_data_space* gotplt_irelative_;
  aarch64::Plt_layout<size> shape_;
};

}  // namespace quarry

#endif
