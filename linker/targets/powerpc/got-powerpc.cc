// The PowerPC GOT's header and writer.
#include "linker/targets/powerpc/got-powerpc.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"

namespace quarry {

// Until the header is placed, header_position_ holds the highest index it may take, not its real
// one, so header_offset() is meaningful only once header_pending() is false.
template <int size, bool big_endian>
Output_data_got_powerpc<size, big_endian>::Output_data_got_powerpc(Global_symbol_table* symtab, Output_layout* layout)
    : symtab_(symtab),
      layout_(layout),
      header_entries_pending_(powerpc::Powerpc_traits<size>::got_header_words),
      header_position_(powerpc::Powerpc_traits<size>::got_header_latest_index) {
  this->set_data_alignment(powerpc::Powerpc_traits<size>::got_alignment);
}

template <int size, bool big_endian>
void Output_data_got_powerpc<size, big_endian>::place_header_if_due(unsigned int count) {
  // On 32-bit with 0x1fff entries, one more makes 0x2000, which does not exceed the limit, and
  // goes in front of the header; a pair makes 0x2001, so the header takes index 0x1fff and the
  // pair follows it.
  if (header_entries_pending_ != 0 && this->entry_count() + count > header_position_) make_header();
}

template <int size, bool big_endian>
unsigned int Output_data_got_powerpc<size, big_endian>::add_constant_entry(Value value) {
  // Must precede the addition, as the header may take the next index and move this entry behind
  // it.
  place_header_if_due(1);
  return this->add_constant_got_entry(value);
}

template <int size, bool big_endian>
unsigned int Output_data_got_powerpc<size, big_endian>::add_constant_entry_pair(Value first, Value second) {
  // Asking for both at once keeps the header from landing between the two words.
  place_header_if_due(2);
  return this->add_constant_got_pair(first, second);
}

template <int size, bool big_endian>
void Output_data_got_powerpc<size, big_endian>::make_header() {
  const unsigned int words = header_entries_pending_;
  header_entries_pending_ = 0;
  // Read before the words are added, so that it names the first of them. They start as zero, and
  // do_write() fills in only that first one.
  header_position_ = this->entry_count();
  for (unsigned int i = 0; i < words; ++i) this->add_constant_got_entry(0);
  if (size == 64) return;
  Global_symbol* got_symbol = symtab_->find_symbol_by_name("_GLOBAL_OFFSET_TABLE_", nullptr);
  // A symbol that is already defined just gets the new value; otherwise a local, hidden one is
  // defined on this table.
  if (got_symbol != nullptr && !got_symbol->is_undefined()) {
    static_cast<Sized_global_symbol<size>*>(got_symbol)
        ->set_value(static_cast<typename elf::Elf_types<size>::Addr>(header_offset()));
    return;
  }
  symtab_->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, this, header_offset(), 0,
                                 elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
}

template <int size, bool big_endian>
void Output_data_got_powerpc<size, big_endian>::set_final_data_size() {
  // A table that never reached the limit gets its header here, before the size is fixed: ten
  // 32-bit entries put it at offset 40 and make 52 bytes in all.
  if (header_entries_pending_ != 0) make_header();
  Output_data_got<size, big_endian>::set_final_data_size();
}

template <int size, bool big_endian>
void Output_data_got_powerpc<size, big_endian>::do_write(Output_image_file* output) {
  // Stays zero on 32-bit when the output has no dynamic section.
  Value header = 0;
  if (size == 64) {
    const Output_section* section = this->output_section();
    if (section == nullptr) internal_unreachable();
    header = static_cast<Value>(section->address() + powerpc::toc_bias);
  } else if (const Output_section* dynamic = layout_->dynamic_section()) {
    header = static_cast<Value>(dynamic->address());
  }
  // Has to come before the base class writes the entries out; the section addresses it depends on
  // must be final by now.
  this->replace_constant_entry(header_position_, header);
  Output_data_got<size, big_endian>::do_write(output);
}

template class Output_data_got_powerpc<32, false>;
template class Output_data_got_powerpc<32, true>;
template class Output_data_got_powerpc<64, false>;
template class Output_data_got_powerpc<64, true>;

}  // namespace quarry
