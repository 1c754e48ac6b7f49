// The TILE-Gx back end, after the processor's ELF ABI: relocations are
// always RELA; code reaches data through 16-bit immediates that moveli and
// shl16insli build wider values from, so the GOT is addressed with signed
// 16-bit offsets from _GLOBAL_OFFSET_TABLE_ (placed in the middle of a GOT
// larger than their reach); the PLT calls through .got.plt words the
// dynamic linker fills lazily; thread-local storage follows TLS variant I,
// the thread pointer (r53) at the start of the static block. This file
// holds the target class, its properties, its GOT and section making and
// the four selectors, registered at the bottom.
#include "linker/targets/tilegx/target-tilegx.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/replay-reloc.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/reloc-types-tilegx.h"

namespace quarry {

namespace {

template <int size, bool big_endian>
const Target_properties* tilegx_properties() {
  using T = tilegx::Tilegx_traits<size>;
  // No symbol factory or resolution hook of its own and no code fill: the
  // gaps in code are never executed.
  static const Target_properties properties = {
      .size = size,
      .big_endian = big_endian,
      .machine = elf::EM_TILEGX,
      .default_stack_executable = true,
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
Target_tilegx<size, big_endian>::Target_tilegx()
    : Update_hooks<Target_tilegx<size, big_endian>, Rela_relocatable_target<size, big_endian>, size>(
          tilegx_properties<size, big_endian>()) {}

template <int size, bool big_endian>
bool Target_tilegx<size, big_endian>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "__tls_get_addr") == 0;
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::do_finalize_sections(Output_layout* layout, const Object_registry*,
                                                           Global_symbol_table* symtab) {
  const Reloc_section* plt_relocs = plt_ != nullptr ? plt_->jump_slot_relocs() : nullptr;
  // DT_RELASZ counts .rela.plt too: the two are one range to the dynamic
  // linker.
  layout->add_target_dynamic_tags(false, got_plt_, plt_relocs, dynamic_relocs_.made_section(), true, true,
                                  dynamic_relocs_.relative_count());

  if (global_offset_table_ != nullptr && got_ != nullptr) {
    auto* symbol = static_cast<Sized_global_symbol<size>*>(global_offset_table_);
    const uint64_t got_size = got_->current_data_size();
    symbol->set_symsize(static_cast<typename elf::Elf_types<size>::Addr>(got_size));
    if (got_size > tilegx::got_unbiased_limit)
      symbol->set_value(static_cast<typename elf::Elf_types<size>::Addr>(symbol->value() + tilegx::got_bias));
  }
  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen.
  dynamic_relocs_.finish_scan(symtab, layout, plt_ != nullptr && plt_->has_irelative_section());
}

template <int size, bool big_endian>
uint64_t Target_tilegx<size, big_endian>::do_ehframe_datarel_base() const {
  internal_assert(global_offset_table_ != nullptr);
  return static_cast<const Sized_global_symbol<size>*>(global_offset_table_)->value();
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) {
  // Profile feedback collected at run time ends at this symbol.
  Output_section* feedback = layout->lookup_output_section_by_name(".feedback");
  if (feedback == nullptr) return;
  symtab->define_in_output_data("__feedback_section_end", nullptr, origin_predefined, feedback, 0, 0, elf::STT_NOTYPE,
                                elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, true);
}

template <int size, bool big_endian>
unsigned int Target_tilegx<size, big_endian>::got_entry_count() const {
  if (got_ == nullptr) return 0;
  return static_cast<unsigned int>(got_->data_size() / tilegx::Tilegx_traits<size>::word);
}

template <int size, bool big_endian>
unsigned int Target_tilegx<size, big_endian>::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->count() + plt_->irelative_count();
}

template <int size, bool big_endian>
Tls_relaxation_kind Target_tilegx<size, big_endian>::optimize_tls_reloc(bool is_final, unsigned int type) const {
  return tilegx::optimize_tls_reloc(reloc_settings().shared, is_final, type);
}

template <int size, bool big_endian>
uint64_t Target_tilegx<size, big_endian>::got_bias() const {
  if (got_ == nullptr) return 0;
  return got_->data_size() > tilegx::got_unbiased_limit ? tilegx::got_bias : 0;
}

template <int size, bool big_endian>
typename Target_tilegx<size, big_endian>::Plt* Target_tilegx<size, big_endian>::plt_section() const {
  internal_assert(plt_ != nullptr);
  return plt_;
}

template <int size, bool big_endian>
typename Target_tilegx<size, big_endian>::Got* Target_tilegx<size, big_endian>::got_section(Global_symbol_table* symtab,
                                                                                            Output_layout* layout) {
  if (got_ != nullptr) return got_;
  internal_assert(symtab != nullptr && layout != nullptr);
  constexpr unsigned int word = tilegx::Tilegx_traits<size>::word;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // With -z now nothing in .got.plt is written at run time, so all of it
  // can be read-only after relocation; otherwise .got ends the RELRO part
  // and .got.plt starts the writable data, with its reserved words still
  // inside the RELRO range.
  const bool now = reloc_settings().now;
  got_ = new Got();
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_, now ? PLACE_RELRO : PLACE_RELRO_LAST, true);
  global_offset_table_ =
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_predefined, got_, 0, 0, elf::STT_OBJECT,
                                    elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  // Word 0 is the dynamic linker's: in a shared object it holds the
  // object's own .dynamic, which the dynamic linker finds there before it
  // has relocated anything; elsewhere it stays zero.
  Output_data_dynamic* dynamic = layout->dynamic_data();
  if (reloc_settings().shared && dynamic != nullptr) {
    tilegx_dynamic_ = symtab->define_in_output_data("_TILEGX_DYNAMIC_", nullptr, origin_predefined, dynamic, 0, 0,
                                                    elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
    got_->add_symbol_got_entry(tilegx_dynamic_, tilegx::got_plain);
  } else {
    got_->add_constant_got_entry(0);
  }

  const int got_plt_order = now ? PLACE_RELRO : PLACE_DATA_FIRST;
  got_plt_ = new Output_data_space(word, "** GOT PLT");
  got_plt_->set_current_data_size(tilegx::gotplt_reserved_words * word);
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, got_plt_order, now);
  if (!now) layout->increase_relro(word);
  // The IRELATIVE words follow the ordinary ones: the PLT numbers its
  // entries on across both.
  got_irelative_ = new Output_data_space(word, "** GOT IRELATIVE PLT");
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, got_plt_order, now);
  return got_;
}

static_assert(tilegx::got_plain == update_got_plain && tilegx::got_tp_offset == update_got_tp_offset &&
              tilegx::got_module_and_offset == update_got_module_and_offset);

// An incremental update keeps the previous output's GOT (G words, word 0
// among them, reserved by its record), .got.plt and PLT at their sizes:
// every entry starts free, the entries that survive are claimed again at
// their slots, and new ones take what is left. Slot I is the word at I x W,
// where its dynamic relocation goes too.
template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout,
                                                              unsigned int got_count, unsigned int plt_count) {
  internal_assert(got_ == nullptr);
  if (this->update_makes_no_tables(layout, got_count, plt_count)) return;
  constexpr unsigned int word = tilegx::Tilegx_traits<size>::word;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Got(uint64_t{got_count} * word, 0);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_, PLACE_RELRO_LAST, true);
  global_offset_table_ =
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_predefined, got_, 0, 0, elf::STT_OBJECT,
                                    elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  Output_data_dynamic* dynamic = layout->dynamic_data();
  if (reloc_settings().shared && dynamic != nullptr) {
    tilegx_dynamic_ = symtab->define_in_output_data("_TILEGX_DYNAMIC_", nullptr, origin_predefined, dynamic, 0, 0,
                                                    elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
    // Word 0 is written again: .dynamic may have moved.
    if (got_count != 0) {
      got_->reserve_global_got_slot(0, tilegx_dynamic_, tilegx::got_plain);
      got_->replace_got_entry(0, typename Got::Entry(tilegx_dynamic_, false));
    }
  }
  got_plt_ = new Output_data_space((uint64_t{plt_count} + tilegx::gotplt_reserved_words) * word, word, "** GOT PLT");
  got_plt_->fix_size();
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, PLACE_DATA_FIRST, false);
  got_irelative_ = new Output_data_space(0, word, "** GOT IRELATIVE PLT");
  got_irelative_->fix_size();
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, PLACE_DATA_FIRST, false);
  rela_dyn_section(layout);
  plt_ = new Plt(layout, got_plt_, got_irelative_);
  this->place_plt_for_update(layout, plt_, plt_count);
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_ != nullptr) return;
  got_section(symtab, layout);
  rela_dyn_section(layout);
  plt_ = new Plt(layout, got_plt_, got_irelative_);
  // The PLT goes at the end of the code: it is ordered with the first
  // writable data, whose segment it does not join.
  Output_section* plt = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_,
                                                   PLACE_DATA_FIRST, false);
  // .rela.plt names the section its relocations belong to.
  Output_section* rela_plt = plt_->rela_plt_section();
  if (rela_plt != nullptr && plt != nullptr) rela_plt->set_info_section(plt, true);
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                     Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, symbol);
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                                 Sized_relobj_file<size, big_endian>* object,
                                                                 unsigned int symndx) {
  if (object->local_has_plt_offset(symndx)) return;
  make_plt_section(symtab, layout);
  object->set_local_plt_offset(symndx, plt_->add_local_irelative_entry(symtab, layout, object, symndx));
}

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::make_tls_get_addr_plt_entry(Global_symbol_table* symtab, Output_layout* layout) {
  if (!tls_get_addr_seen_) {
    tls_get_addr_seen_ = true;
    symtab->add_undefined_symbol_from_command_line("__tls_get_addr");
  }
  Global_symbol* symbol = symtab->find_symbol_by_name("__tls_get_addr", nullptr);
  internal_assert(symbol != nullptr);
  // A regular object's reference: the symbol needs a dynamic entry and
  // must be resolved like any call.
  symbol->set_seen_in_regular();
  if (!symbol->has_plt_offset()) make_plt_entry(symtab, layout, symbol);
}

template class Target_tilegx<32, false>;
template class Target_tilegx<32, true>;
template class Target_tilegx<64, false>;
template class Target_tilegx<64, true>;

namespace {

template <int size, bool big_endian>
using Target_selector_tilegx = Plain_target_selector<Target_tilegx<size, big_endian>, elf::EM_TILEGX, size, big_endian>;

// The class and data of an input's ELF header pick among the four; -m and
// --oformat name one of them.
Target_selector_tilegx<64, false> selector_64_little("elf64-tilegx-le", "elf64tilegx");
Target_selector_tilegx<32, false> selector_32_little("elf32-tilegx-le", "elf32tilegx");
Target_selector_tilegx<64, true> selector_64_big("elf64-tilegx-be", "elf64tilegx_be");
Target_selector_tilegx<32, true> selector_32_big("elf32-tilegx-be", "elf32tilegx_be");

}  // namespace

}  // namespace quarry
