// Writing the ARM GOT: the entries as the generic table writes them, then
// in a static link the TLS words of general-dynamic pairs and
// initial-exec entries, now that the TLS segment has its place.
#include "linker/targets/arm/got-arm.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/traits-arm.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

template <bool big_endian>
bool Arm_output_data_got<big_endian>::symbol_value(const Static_tls_reloc& reloc, uint32_t* value) const {
  if (reloc.is_global) {
    const Global_symbol* symbol = reloc.symbol;
    if (symbol == nullptr) internal_unreachable();
    if (symbol->is_forwarder()) symbol = symtab_->resolve_forwards(symbol);
    bool zero = false;
    if (!got_word_has_symbol_value(symbol, &zero)) return false;
    *value = zero ? 0 : static_cast<const Sized_global_symbol<32>*>(symbol)->value();
    return true;
  }
  const Sized_object* object = reloc.object;
  if (object == nullptr || reloc.local_index >= object->local_values().size()) internal_unreachable();
  const Local_symbol_entry<32>& local = object->local_values()[reloc.local_index];
  const unsigned int shndx = local.input_shndx;
  if (shndx == 0 ||
      (local.is_ordinary && !object->is_section_included(shndx) && !section_was_folded(symtab_, object, shndx))) {
    report_error(_("undefined or discarded local symbol %u from  object %s in GOT"), reloc.local_index,
                 object->name().c_str());
    return false;
  }
  *value = static_cast<uint32_t>(object->do_local_symbol_value(reloc.local_index, 0));
  return true;
}

template <bool big_endian>
void Arm_output_data_got<big_endian>::do_write(Output_image_file* output) {
  const uint64_t length = this->data_size();
  unsigned char* view = output->get_output_view(this->offset(), static_cast<int64_t>(length));
  this->write_entries(view, length);
  if (static_tls_relocs_.empty()) return;

  // Only a static link leaves these words to the linker.
  if (!link_params->doing_static_link()) internal_unreachable();
  Program_segment* tls = layout_->tls_segment();
  // Without a TLS segment no thread-local symbol is defined: every word
  // here is for an undefined one, which its relocation reports, and keeps
  // what the generic write left.
  if (tls == nullptr) return;
  const uint32_t tcb = static_cast<uint32_t>(tcb_aligned_size(arm::Arm_traits::tcb_size, tls->maximum_alignment()));
  for (const Static_tls_reloc& reloc : static_tls_relocs_) {
    uint32_t value;
    // A symbol without a place keeps what the generic write left.
    if (!symbol_value(reloc, &value)) continue;
    if (reloc.got_offset >= length || length - reloc.got_offset < 4) internal_unreachable();
    switch (reloc.r_type) {
      case elf::R_ARM_TLS_DTPOFF32:
        break;
      case elf::R_ARM_TLS_TPOFF32:
        value += tcb;
        break;
      default:
        internal_unreachable();
    }
    elf::write_value<big_endian>(view + reloc.got_offset, value);
  }
}

template class Arm_output_data_got<false>;
template class Arm_output_data_got<true>;

}  // namespace quarry
