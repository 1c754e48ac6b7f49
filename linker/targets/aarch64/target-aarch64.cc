// The AArch64 back end, after the ELF for the Arm 64-bit Architecture
// (AArch64) ABI: relocations are always RELA; instruction words are
// little-endian whatever the data byte order; the PLT calls through
// .got.plt slots that the dynamic linker fills lazily; thread-local storage
// follows TLS variant I, with a two-pointer thread control block at the
// thread pointer. This file holds the target class, its properties and the
// four selectors (ELF64 and ELF32 in both byte orders) that make it
// choosable, registered at the bottom.
#include "linker/targets/aarch64/target-aarch64.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "linker/targets/aarch64/traits-aarch64.h"

namespace quarry {

namespace {

template <int size, bool big_endian>
const Target_properties* aarch64_properties() {
  using T = aarch64::Aarch64_traits<size>;
  // No symbol factory or resolution hook of its own; gaps in code are
  // zeros; executable instructions share the text segment; no small or
  // large common sections, no attributes section.
  static const Target_properties properties = {
      .size = size,
      .big_endian = big_endian,
      .machine = elf::EM_AARCH64,
      .default_stack_executable = true,
      .may_fold_merge_sections = size == 64,
      .dynamic_linker = T::dynamic_linker,
      .text_segment_address = T::text_segment_address,
      .abi_page_size = T::abi_page_size,
      .common_page_size = T::common_page_size,
      .entry_symbol_name = T::entry_symbol,
      .hash_entry_size = 32,
  };
  return &properties;
}

}  // namespace

template <int size, bool big_endian>
Target_aarch64<size, big_endian>::Target_aarch64()
    : Rela_relocatable_target<size, big_endian>(aarch64_properties<size, big_endian>()) {}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::do_select_as_default_target() {
  // All four instances share one table; a second build would mean the
  // link chose two targets.
  if (aarch64_reloc_descriptors != nullptr) internal_unreachable();
  aarch64_reloc_descriptors = new AArch64_reloc_descriptor_table;
}

template <int size, bool big_endian>
unsigned int Target_aarch64<size, big_endian>::do_reloc_symbol_index(void*, unsigned int type) const {
  if (type != elf::R_AARCH64_TLSDESC) internal_unreachable();
  return 0;
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::do_finalize_sections(Output_layout* layout, const Object_registry*,
                                                            Global_symbol_table* symtab) {
  layout->add_target_dynamic_tags(false, gotplt_space_,
                                  plt_table_ != nullptr ? plt_table_->jump_slot_relocs() : nullptr,
                                  dynamic_relocs_.made_section(), true, false, dynamic_relocs_.relative_count());
  // The lazy TLS descriptor entry and its resolver word, for the dynamic
  // linker.
  if (layout->dynamic_data() != nullptr && plt_table_ != nullptr && plt_table_->output_section() != nullptr &&
      plt_table_->has_tlsdesc_entry()) {
    layout->dynamic_data()->add_address_plus_offset_entry(elf::DT_TLSDESC_PLT, plt_table_,
                                                          static_cast<uint32_t>(plt_table_->tlsdesc_entry_offset()));
    layout->dynamic_data()->add_address_plus_offset_entry(elf::DT_TLSDESC_GOT, got_table_,
                                                          plt_table_->tlsdesc_got_offset());
  }
  // _GLOBAL_OFFSET_TABLE_ covers the jump slots; once they pass 0x8000
  // bytes it moves up by as much, so that LD64_GOTPAGE_LO15 offsets from its
  // page reach the whole table.
  if (got_symbol_ != nullptr) {
    auto* got_symbol = static_cast<Sized_global_symbol<size>*>(got_symbol_);
    uint64_t jump_slots = gotplt_space_->current_data_size();
    got_symbol->set_symsize(static_cast<typename elf::Elf_types<size>::Addr>(jump_slots));
    if (jump_slots >= 0x8000)
      got_symbol->set_value(static_cast<typename elf::Elf_types<size>::Addr>(got_symbol->value() + 0x8000));
  }
  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen.
  dynamic_relocs_.finish_scan(symtab, layout, plt_table_ != nullptr && plt_table_->has_irelative_relocs());
}

template <int size, bool big_endian>
Output_data_plt_aarch64<size, big_endian>* Target_aarch64<size, big_endian>::create_plt_section(
    Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_table_ != nullptr) return plt_table_;
  got_section(symtab, layout);
  plt_table_ =
      new Output_data_plt_aarch64<size, big_endian>(layout, got_table_, gotplt_space_, gotplt_irelative_space_);
  Output_section* plt = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                                   plt_table_, PLACE_PLT, false);
  // .rela.plt names the section whose entries its relocations belong to.
  Output_section* rela_plt = plt_table_->rela_plt_section();
  if (rela_plt != nullptr && plt != nullptr) rela_plt->set_info_section(plt, true);
  return plt_table_;
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::create_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                        Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  create_plt_section(symtab, layout)->add_entry(symtab, layout, symbol);
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::reserve_tlsdesc_slots(Global_symbol_table* symtab, Output_layout* layout) {
  auto* plt = create_plt_section(symtab, layout);
  if (plt->has_tlsdesc_entry()) return;
  // The dynamic linker stores its descriptor resolver in this word, which
  // the PLT's descriptor entry calls.
  plt->set_tlsdesc_got_offset(got_table_->add_constant_got_entry(0));
}

template <int size, bool big_endian>
uint64_t Target_aarch64<size, big_endian>::do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const {
  if (type != elf::R_AARCH64_TLSDESC) internal_unreachable();
  size_t index = reinterpret_cast<uintptr_t>(arg);
  if (index >= deferred_tlsdesc_relocs_.size()) internal_unreachable();
  const Deferred_tlsdesc& entry = deferred_tlsdesc_relocs_[index];
  // The local symbol's offset in the module's TLS block.
  return entry.object->do_local_symbol_value(entry.symndx, 0) + addend;
}

template <int size, bool big_endian>
uint64_t Target_aarch64<size, big_endian>::do_dynsym_value(const Global_symbol* symbol) const {
  if (!symbol->is_from_dynobj() || !symbol->has_plt_offset()) internal_unreachable();
  return do_plt_address_for_global(symbol);
}

template <int size, bool big_endian>
uint64_t Target_aarch64<size, big_endian>::do_plt_address_for_global(const Global_symbol* symbol) const {
  if (plt_table_ == nullptr) internal_unreachable();
  return plt_table_->entry_address_for_global(symbol);
}

template <int size, bool big_endian>
uint64_t Target_aarch64<size, big_endian>::do_plt_address_for_local(const Relobj* object, unsigned int symndx) const {
  if (plt_table_ == nullptr) internal_unreachable();
  return plt_table_->entry_address_for_local(object, symndx);
}

template <int size, bool big_endian>
unsigned int Target_aarch64<size, big_endian>::got_entry_count() const {
  if (got_table_ == nullptr) return 0;
  internal_assert(got_table_->size_is_final());
  return static_cast<unsigned int>(got_table_->data_size() / (size / 8));
}

template <int size, bool big_endian>
unsigned int Target_aarch64<size, big_endian>::plt_entry_count() const {
  if (plt_table_ == nullptr) return 0;
  return plt_table_->entry_count() + plt_table_->irelative_count();
}

// An IRELATIVE entry's offset counts from the start of its area, which
// follows the JUMP_SLOT entries.
template <int size, bool big_endian>
uint64_t Target_aarch64<size, big_endian>::do_absolute_plt_offset(const Global_symbol* symbol, uint64_t) const {
  if (plt_table_ == nullptr) internal_unreachable();
  return plt_table_->entry_offset_for_global(symbol);
}

template <int size, bool big_endian>
unsigned int Target_aarch64<size, big_endian>::first_plt_entry_offset() const {
  return aarch64::Aarch64_traits<size>::plt0_size;
}

template <int size, bool big_endian>
unsigned int Target_aarch64<size, big_endian>::plt_entry_size() const {
  return aarch64::Aarch64_traits<size>::plt_entry_size;
}

template <int size, bool big_endian>
Tls_relaxation_kind Target_aarch64<size, big_endian>::optimize_tls_reloc(bool is_final, uint32_t code) const {
  return quarry::optimize_tls_reloc(reloc_settings().shared, is_final, code);
}

template class Target_aarch64<32, false>;
template class Target_aarch64<32, true>;
template class Target_aarch64<64, false>;
template class Target_aarch64<64, true>;

namespace {

template <int size, bool big_endian>
using Target_selector_aarch64 =
    Plain_target_selector<Target_aarch64<size, big_endian>, elf::EM_AARCH64, size, big_endian>;

// Each selector goes to the head of the global list, so a walk meets these
// in the reverse order: 64-bit little-endian first. The second emulation
// name of each is the one compiler drivers pass.
Target_selector_aarch64<32, true> selector_32_big("elf32-bigaarch64", "aarch64_elf32_be_vec", "aarch64linux32b");
Target_selector_aarch64<32, false> selector_32_little("elf32-littleaarch64", "aarch64_elf32_le_vec", "aarch64linux32");
Target_selector_aarch64<64, true> selector_64_big("elf64-bigaarch64", "aarch64_elf64_be_vec", "aarch64linuxb");
Target_selector_aarch64<64, false> selector_64_little("elf64-littleaarch64", "aarch64_elf64_le_vec", "aarch64linux");
// AArch64 is this linker's native target.
Native_machine_registration native(elf::EM_AARCH64);

}  // namespace

}  // namespace quarry
