// Building and writing the AArch64 PLT: entries are handed out while the
// relocations are scanned, their .got.plt slots grow with them, and the
// instruction words and the initial slot contents are written once the
// addresses are final.
#include "linker/targets/aarch64/plt-section-aarch64.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/got-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-values-aarch64.h"
#include "linker/relocs/static-irelative.h"

namespace quarry {

namespace {

bool is_local_ifunc(const Global_symbol* symbol) {
  return symbol->type() == elf::STT_GNU_IFUNC && aarch64::global_symbol_facts(symbol, 0).resolves_locally;
}

}  // namespace

template <int size, bool big_endian>
Output_data_plt_aarch64<size, big_endian>::Output_data_plt_aarch64(Output_layout* layout,
                                                                   Output_data_got_aarch64<size, big_endian>* got,
                                                                   Output_data_space* gotplt,
                                                                   Output_data_space* gotplt_irelative)
    : Output_section_data_build(size / 8), got_(got), gotplt_(gotplt), gotplt_irelative_(gotplt_irelative) {
  jump_slot_relocs_ = new Reloc_section(false);
  layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, jump_slot_relocs_, PLACE_PLTRELOC, false);
  set_current_data_size(shape_.data_size());
}

template <int size, bool big_endian>
uint64_t Output_data_plt_aarch64<size, big_endian>::new_slot(Output_data_space* part) {
  uint64_t slot = part->current_data_size();
  part->set_current_data_size(slot + size / 8);
  return slot;
}

template <int size, bool big_endian>
typename Output_data_plt_aarch64<size, big_endian>::Reloc_section*
Output_data_plt_aarch64<size, big_endian>::rela_tlsdesc(Output_layout* layout) {
  if (tlsdesc_relocs_ != nullptr) return tlsdesc_relocs_;
  tlsdesc_relocs_ = new Reloc_section(false);
  Output_section* os =
      layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, tlsdesc_relocs_, PLACE_PLTRELOC, false);
  if (os != jump_slot_relocs_->do_owning_section()) internal_unreachable();
  return tlsdesc_relocs_;
}

template <int size, bool big_endian>
typename Output_data_plt_aarch64<size, big_endian>::Reloc_section*
Output_data_plt_aarch64<size, big_endian>::rela_irelative(Global_symbol_table* symtab, Output_layout* layout) {
  if (irelative_relocs_ != nullptr) return irelative_relocs_;
  rela_tlsdesc(layout);
  irelative_relocs_ = new Reloc_section(false);
  Output_section* os =
      layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, irelative_relocs_, PLACE_PLTRELOC, false);
  if (os != jump_slot_relocs_->do_owning_section()) internal_unreachable();
  // A static program has no dynamic linker to run the IFUNC resolvers: its
  // start-up code applies the IRELATIVE relocations between these bounds.
  if (link_params->doing_static_link())
    define_static_irelative_bounds(symtab, irelative_relocs_, "__rela_iplt_start", "__rela_iplt_end");
  return irelative_relocs_;
}

template <int size, bool big_endian>
void Output_data_plt_aarch64<size, big_endian>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                          Global_symbol* symbol) {
  if (symbol->has_plt_offset()) internal_unreachable();
  if (is_local_ifunc(symbol)) {
    symbol->set_plt_offset(static_cast<uint32_t>(shape_.add_irelative()));
    uint64_t slot = new_slot(gotplt_irelative_);
    rela_irelative(symtab, layout)
        ->append_symbolless_global_reloc(symbol, elf::R_AARCH64_IRELATIVE, gotplt_irelative_, slot, 0);
  } else {
    symbol->set_plt_offset(static_cast<uint32_t>(shape_.add_jump_slot()));
    uint64_t slot = new_slot(gotplt_);
    symbol->mark_needs_dynsym_entry();
    jump_slot_relocs_->append_global_reloc(symbol, elf::R_AARCH64_JUMP_SLOT, gotplt_, slot, 0);
  }
  set_current_data_size(shape_.data_size());
}

template <int size, bool big_endian>
unsigned int Output_data_plt_aarch64<size, big_endian>::add_local_irelative_entry(Global_symbol_table* symtab,
                                                                                  Output_layout* layout, Relobj* object,
                                                                                  unsigned int local_index) {
  uint64_t slot = new_slot(gotplt_irelative_);
  unsigned int offset = static_cast<unsigned int>(shape_.add_irelative());
  rela_irelative(symtab, layout)
      ->append_symbolless_local_reloc(object, local_index, elf::R_AARCH64_IRELATIVE, gotplt_irelative_, slot, 0);
  set_current_data_size(shape_.data_size());
  return offset;
}

template <int size, bool big_endian>
void Output_data_plt_aarch64<size, big_endian>::set_tlsdesc_got_offset(unsigned int got_offset) {
  shape_.set_tlsdesc_got_offset(got_offset);
  set_current_data_size(shape_.data_size());
}

template <int size, bool big_endian>
uint64_t Output_data_plt_aarch64<size, big_endian>::entry_address_for_global(const Global_symbol* symbol) const {
  return this->address() + entry_offset_for_global(symbol);
}

template <int size, bool big_endian>
uint64_t Output_data_plt_aarch64<size, big_endian>::entry_offset_for_global(const Global_symbol* symbol) const {
  if (!symbol->has_plt_offset()) internal_unreachable();
  // IRELATIVE offsets count from the end of the JUMP_SLOT entries.
  if (is_local_ifunc(symbol)) return shape_.irelative_area_offset() + symbol->plt_offset();
  return symbol->plt_offset();
}

template <int size, bool big_endian>
uint64_t Output_data_plt_aarch64<size, big_endian>::entry_address_for_local(const Relobj* object,
                                                                            unsigned int local_index) const {
  auto* sized = dynamic_cast<const Sized_relobj_file<size, big_endian>*>(object);
  if (sized == nullptr) internal_unreachable();
  return this->address() + shape_.irelative_area_offset() + sized->local_plt_offset(local_index);
}

template <int size, bool big_endian>
void Output_data_plt_aarch64<size, big_endian>::do_adjust_output_section(Output_section* section) {
  section->note_entry_size(aarch64::Aarch64_traits<size>::plt_entry_size);
}

template <int size, bool big_endian>
void Output_data_plt_aarch64<size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** PLT"));
}

template <int size, bool big_endian>
void Output_data_plt_aarch64<size, big_endian>::do_write(Output_image_file* output) {
  const uint64_t plt_size = this->data_size();
  const uint64_t gotplt_size = gotplt_->data_size();
  const uint64_t irelative_size = gotplt_irelative_->data_size();
  // One view covers both .got.plt parts: the IRELATIVE slots follow the
  // jump slots, as the entries' slot numbering assumes.
  if (gotplt_irelative_->offset() != gotplt_->offset() + static_cast<int64_t>(gotplt_size) ||
      plt_size != shape_.data_size() ||
      gotplt_size + irelative_size != shape_.gotplt_size() + shape_.gotplt_irelative_size())
    internal_unreachable();
  unsigned char* plt_view = output->get_output_view(this->offset(), static_cast<int64_t>(plt_size));
  unsigned char* gotplt_view =
      output->get_output_view(gotplt_->offset(), static_cast<int64_t>(gotplt_size + irelative_size));
  // Every entry reaches its slot with ADRP, +-4 GiB of pages; a layout
  // that puts .got.plt (or .got, for the descriptor entry) beyond that
  // would leave entries jumping through the wrong words.
  if (!aarch64::write_plt<size, big_endian>(shape_, plt_view, gotplt_view, this->address(), gotplt_->address(),
                                            got_->address()))
    report_error(_("PC-relative offset overflow in PLT: .got.plt at 0x%llx is out of ADRP range "
                   "of the PLT at 0x%llx"),
                 static_cast<unsigned long long>(gotplt_->address()), static_cast<unsigned long long>(this->address()));
}

template class Output_data_plt_aarch64<32, false>;
template class Output_data_plt_aarch64<32, true>;
template class Output_data_plt_aarch64<64, false>;
template class Output_data_plt_aarch64<64, true>;

}  // namespace quarry
