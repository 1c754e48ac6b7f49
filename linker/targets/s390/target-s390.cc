// The s390 back end, after the s390 and zSeries ELF ABI supplements: RELA
// relocations only; the GOT base (_GLOBAL_OFFSET_TABLE_) is the start of
// .got, where three words the dynamic linker owns and the PLT's slots come
// before the ordinary entries; thread-local storage follows TLS variant II,
// the thread pointer (%a0, with %a1 in 64-bit code) at the end of the
// static TLS block. This file holds the target class, its properties, code
// fill, the GOT and relocation sections and the two selectors, registered
// at the bottom.
#include "linker/targets/s390/target-s390.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/segment.h"
#include "linker/relocs/replay-reloc.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/reloc-types-s390.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

namespace {

template <int size>
const Target_properties* s390_properties() {
  using T = s390::S390_traits<size>;
  // No symbol factory or resolution hook of its own; no small or large
  // common section, no attributes section.
  static const Target_properties properties = {
      .size = size,
      .big_endian = true,
      .machine = elf::EM_S390,
      .has_code_fill = true,
      .default_stack_executable = true,
      .may_fold_merge_sections = true,
      .dynamic_linker = T::dynamic_linker,
      .text_segment_address = T::text_segment_address,
      .abi_page_size = T::abi_page_size,
      .common_page_size = T::common_page_size,
      .entry_symbol_name = T::entry_symbol,
      .hash_entry_size = T::hash_entry_size,
  };
  return &properties;
}

}  // namespace

std::string s390_code_fill(size_t length) {
  if (length % 2 != 0) report_warning(_("S/390 code fill of odd length requested"));
  return std::string(length, '\x07');
}

template <int size>
Target_s390<size>::Target_s390()
    : Update_hooks<Target_s390<size>, Rela_relocatable_target<size, true>, size>(s390_properties<size>()) {}

template <int size>
std::string Target_s390<size>::do_code_fill(size_t length) const {
  return s390_code_fill(length);
}

template <int size>
bool Target_s390<size>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "__tls_get_offset") == 0;
}

template <int size>
void Target_s390<size>::do_finalize_sections(Output_layout* layout, const Object_registry*,
                                             Global_symbol_table* symtab) {
  const Reloc_section* plt_relocs = plt_ != nullptr ? plt_->jump_slot_relocs() : nullptr;
  // The 31-bit dynamic linker reads DT_RELASZ as covering .rela.plt too.
  layout->add_target_dynamic_tags(false, got_plt_, plt_relocs, dynamic_relocs_.made_section(), true, size == 32,
                                  dynamic_relocs_.relative_count());
  layout_ = layout;

  if (global_offset_table_ != nullptr) {
    auto* symbol = static_cast<Sized_global_symbol<size>*>(global_offset_table_);
    symbol->set_symsize(static_cast<typename elf::Elf_types<size>::Addr>(got_->current_data_size()));
  }
  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen.
  dynamic_relocs_.finish_scan(symtab, layout, plt_ != nullptr && plt_->has_irelative_section());
}

template <int size>
int64_t Target_s390<size>::tls_offset() const {
  const uint64_t block = static_tls_block_size(layout_ != nullptr ? layout_->tls_segment() : nullptr);
  return -static_cast<int64_t>(static_cast<Address>(block));
}

template <int size>
int64_t Target_s390<size>::do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const {
  return tls_offset();
}

template <int size>
int64_t Target_s390<size>::do_tls_offset_for_global(Global_symbol*, unsigned int) const {
  return tls_offset();
}

template <int size>
unsigned int Target_s390<size>::got_entry_count() const {
  if (got_ == nullptr) return 0;
  return static_cast<unsigned int>(got_->data_size() / (size / 8));
}

template <int size>
unsigned int Target_s390<size>::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->count() + plt_->irelative_count();
}

template <int size>
Tls_relaxation_kind Target_s390<size>::optimize_tls_reloc(bool is_final, unsigned int type) const {
  return s390::optimize_tls_reloc(reloc_settings().shared, is_final, type);
}

template <int size>
uint64_t Target_s390<size>::got_address() const {
  internal_assert(got_plt_ != nullptr);
  return got_plt_->address();
}

template <int size>
uint64_t Target_s390<size>::got_main_offset() const {
  internal_assert(got_ != nullptr && got_plt_ != nullptr);
  return got_->address() - got_plt_->address();
}

template <int size>
Output_data_plt_s390<size>* Target_s390<size>::plt_section() const {
  internal_assert(plt_ != nullptr);
  return plt_;
}

template <int size>
typename Target_s390<size>::Got* Target_s390<size>::got_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (got_ != nullptr) return got_;
  internal_assert(symtab != nullptr && layout != nullptr);
  constexpr unsigned int word = size / 8;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // With -z now the dynamic linker writes no slot after start-up, so all
  // of .got can be read-only once relocated; otherwise the lazy slots stay
  // writable, and the whole section with them.
  const bool now = reloc_settings().now;
  const int order = now ? PLACE_RELRO_LAST : PLACE_DATA;
  got_plt_ = new Output_data_got_plt_s390<size>(layout);
  got_plt_->set_current_data_size(3 * word);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_plt_, order, now);
  got_irelative_ = new Output_data_space(word, "** GOT IRELATIVE PLT");
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_irelative_, order, now);
  got_ = new Got();
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_, order, now);
  global_offset_table_ =
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_plt_, 0, 0,
                                    elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <int size>
void Target_s390<size>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_ != nullptr) return;
  got_section(symtab, layout);
  rela_dyn_section(layout);
  plt_ = new Output_data_plt_s390<size>(layout, got_, got_plt_, got_irelative_);
  if (reloc_settings().ld_generated_unwind_info) plt_->add_eh_frame_for_plt(layout);
  Output_section* plt = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_,
                                                   PLACE_PLT, false);
  // .rela.plt names the section its relocations belong to.
  Output_section* rela_plt = plt_->rela_plt_section();
  if (rela_plt != nullptr && plt != nullptr) rela_plt->set_info_section(plt, true);
}

template <int size>
void Target_s390<size>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, symbol);
}

template <int size>
void Target_s390<size>::make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                   Sized_relobj_file<size, true>* object, unsigned int symndx) {
  if (object->local_has_plt_offset(symndx)) return;
  make_plt_section(symtab, layout);
  object->set_local_plt_offset(symndx, plt_->add_local_irelative_entry(symtab, layout, object, symndx));
}

static_assert(s390::got_plain == update_got_plain && s390::got_tp_offset == update_got_tp_offset &&
              s390::got_module_and_offset == update_got_module_and_offset);

// The tables of an incremental update keep the previous output's sizes:
// the head of .got with one slot per old PLT entry, an empty IRELATIVE
// area, and the GOT entries, every one free until it is taken again.
template <int size>
void Target_s390<size>::init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout,
                                                unsigned int got_count, unsigned int plt_count) {
  internal_assert(got_ == nullptr);
  if (this->update_makes_no_tables(layout, got_count, plt_count)) return;
  constexpr unsigned int word = size / 8;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_plt_ = new Output_data_got_plt_s390<size>(layout, (uint64_t{plt_count} + 3) * word);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_plt_, PLACE_DATA_FIRST, false);
  got_irelative_ = new Output_data_space(0, word, "** GOT IRELATIVE PLT");
  got_irelative_->fix_size();
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_irelative_, PLACE_DATA_FIRST, false);
  got_ = new Got(uint64_t{got_count} * word, 0);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_, PLACE_RELRO_LAST, true);
  global_offset_table_ =
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_plt_, 0, 0,
                                    elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  rela_dyn_section(layout);
  plt_ = new Output_data_plt_s390<size>(layout, got_, got_plt_, got_irelative_);
  this->place_plt_for_update(layout, plt_, plt_count);
}

template class Target_s390<32>;
template class Target_s390<64>;

namespace {

template <int size>
using Target_selector_s390 = Plain_target_selector<Target_s390<size>, elf::EM_S390, size, true>;

// The class in the ELF header tells the two apart; -m and --oformat name
// one of them; the 32-bit one also answers to the name compiler drivers pass.
Target_selector_s390<32> selector_s390("elf32-s390", "elf32_s390", "elf_s390");
Target_selector_s390<64> selector_s390x("elf64-s390", "elf64_s390");

}  // namespace

}  // namespace quarry
