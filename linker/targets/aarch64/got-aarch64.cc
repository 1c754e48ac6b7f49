// Writing the AArch64 GOT: the entries as the generic table writes them,
// the reserved word 0, and in a static link the TLS words that a dynamic
// linker would otherwise have filled from R_AARCH64_TLS_DTPREL64 and
// R_AARCH64_TLS_TPREL64 relocations.
#include "linker/targets/aarch64/got-aarch64.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/object.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/input/sized-relobj.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/target-aarch64.h"
#include "linker/targets/aarch64/tls-aarch64.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

template <int size, bool big_endian>
bool Output_data_got_aarch64<size, big_endian>::fixup_value(const Static_got_fixup& fixup, uint64_t* value) const {
  if (fixup.is_global) {
    if (fixup.symbol == nullptr) internal_unreachable();
    const Global_symbol* symbol = fixup.symbol;
    if (symbol->is_forwarder()) symbol = symtab_->resolve_forwards(symbol);
    if (symbol->is_undefined() || symbol->is_defined_in_discarded_section()) {
      // A weak reference that nothing defines reads as 0.
      if (symbol->is_weak_undefined() || symbol->binding() == elf::STB_WEAK ||
          reloc_settings().weak_unresolved_symbols) {
        *value = 0;
        return true;
      }
      report_error(_("undefined or discarded symbol %s in GOT"), symbol->name());
      return false;
    }
    *value = static_cast<const Sized_global_symbol<size>*>(symbol)->value();
    return true;
  }
  auto* object = as_sized_relobj<size, big_endian>(fixup.object);
  if (fixup.local_index >= object->local_values().size()) internal_unreachable();
  const auto& entry = object->local_values()[fixup.local_index];
  const bool is_ordinary = entry.is_ordinary;
  const unsigned int shndx = entry.input_shndx;
  if (shndx == 0 ||
      (is_ordinary && !object->is_section_included(shndx) && !symtab_->section_was_folded(object, shndx))) {
    report_error(_("undefined or discarded local symbol %u from  object %s in GOT"), fixup.local_index,
                 object->name().c_str());
    return false;
  }
  *value = object->do_local_symbol_value(fixup.local_index, 0);
  return true;
}

template <int size, bool big_endian>
void Output_data_got_aarch64<size, big_endian>::do_write(Output_image_file* output) {
  constexpr unsigned int word = size / 8;
  const uint64_t length = this->data_size();
  if (length < word) internal_unreachable();
  // Word 0 tells the dynamic linker where .dynamic is; a static program
  // has none.
  const Output_section* dynamic = layout_->dynamic_section();
  this->replace_constant_entry(0, dynamic != nullptr ? dynamic->address() : 0);
  unsigned char* view = output->get_output_view(this->offset(), static_cast<int64_t>(length));
  this->write_entries(view, length);
  if (fixups_.empty()) return;

  if (!link_params->doing_static_link()) internal_unreachable();
  Program_segment* tls = layout_->tls_segment();
  if (tls == nullptr) internal_unreachable();
  const uint64_t tcb = tcb_aligned_size(aarch64::Aarch64_traits<size>::tcb_size, tls->maximum_alignment());
  for (const Static_got_fixup& fixup : fixups_) {
    uint64_t value;
    if (!fixup_value(fixup, &value)) continue;
    if (fixup.got_offset >= length || length - fixup.got_offset < word) internal_unreachable();
    using Word = typename elf::Elf_types<size>::Addr;
    Word stored = static_cast<Word>(static_tls_got_word(fixup.type, value, tcb));
    elf::write_value<big_endian>(view + fixup.got_offset, stored);
  }
}

template <int size, bool big_endian>
Output_data_got_aarch64<size, big_endian>* Target_aarch64<size, big_endian>::got_section(Global_symbol_table* symtab,
                                                                                         Output_layout* layout) {
  if (got_table_ != nullptr) return got_table_;
  if (symtab == nullptr || layout == nullptr) internal_unreachable();
  constexpr unsigned int word = size / 8;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // With -z now nothing in .got.plt is written at run time, so all of it
  // can be read-only after relocation; otherwise .got ends the RELRO part
  // and .got.plt starts the writable data.
  const bool now = reloc_settings().now;
  got_table_ = new Output_data_got_aarch64<size, big_endian>(symtab, layout);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_table_, now ? PLACE_RELRO : PLACE_RELRO_LAST, true);
  // Word 0 is the dynamic linker's: the address of .dynamic.
  got_table_->add_constant_got_entry(0);
  got_symbol_ = symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_table_, 0, 0,
                                              elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);

  // The three reserved words of the lazy-binding protocol, then the
  // IRELATIVE slots (which the PLT expects right after the jump slots),
  // then the TLS descriptor pairs.
  const int gotplt_order = now ? PLACE_RELRO : PLACE_DATA_FIRST;
  gotplt_space_ = new Output_data_space(word, "** GOT PLT");
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, gotplt_space_, gotplt_order, now);
  gotplt_space_->set_current_data_size(3 * word);
  gotplt_irelative_space_ = new Output_data_space(word, "** GOT IRELATIVE PLT");
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, gotplt_irelative_space_, gotplt_order, now);
  gotplt_tlsdesc_got_ = new Output_data_got<size, big_endian>();
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, gotplt_tlsdesc_got_, gotplt_order, now);
  return got_table_;
}

template Output_data_got_aarch64<32, false>* Target_aarch64<32, false>::got_section(Global_symbol_table*,
                                                                                    Output_layout*);
template Output_data_got_aarch64<32, true>* Target_aarch64<32, true>::got_section(Global_symbol_table*, Output_layout*);
template Output_data_got_aarch64<64, false>* Target_aarch64<64, false>::got_section(Global_symbol_table*,
                                                                                    Output_layout*);
template Output_data_got_aarch64<64, true>* Target_aarch64<64, true>::got_section(Global_symbol_table*, Output_layout*);

template class Output_data_got_aarch64<32, false>;
template class Output_data_got_aarch64<32, true>;
template class Output_data_got_aarch64<64, false>;
template class Output_data_got_aarch64<64, true>;

}  // namespace quarry
