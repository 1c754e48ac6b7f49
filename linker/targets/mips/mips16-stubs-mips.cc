// MIPS16 stub sections: the record each stub section gets from its
// relocations, the references collected by the scan, and the keep-or-drop
// pass of section finalisation.
#include "linker/targets/mips/mips16-stubs-mips.h"

#include <atomic>

#include "linker/base/errors.h"
#include "linker/output/output-data.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

bool Mips16_stub_section::note_reloc(unsigned int r_type, unsigned int r_sym, Global_symbol* gsym) {
  if (target_from_none_) return r_type != elf::R_MIPS_NONE;
  if (r_type == elf::R_MIPS_NONE) {
    target_local_ = gsym == nullptr ? r_sym : 0;
    target_global_ = gsym;
    target_from_none_ = true;
    return false;
  }
  if (!has_target()) {
    target_local_ = gsym == nullptr ? r_sym : 0;
    target_global_ = gsym;
  }
  return true;
}

uint64_t Mips16_stub_section::output_address() const {
  if (shndx_ >= object_->shnum()) internal_unreachable();
  const Output_section* section = object_->do_output_section(shndx_);
  // Only kept stubs are asked for, once addresses are assigned.
  if (section == nullptr || !section->address_is_set()) internal_unreachable();
  return section->address() + object_->do_output_section_offset(shndx_);
}

Mips16_stub_section* Mips16_stubs::record(Relobj* object, unsigned int shndx) {
  std::unique_ptr<Mips16_stub_section>& slot = records_[shndx];
  if (slot == nullptr) slot = std::make_unique<Mips16_stub_section>(object, shndx);
  return slot.get();
}

template <int size, bool big_endian>
bool scan_mips16_reloc(Mips_relobj<size, big_endian>* object, unsigned int data_shndx, unsigned int r_type,
                       unsigned int r_sym, Mips_global_symbol<size>* gsym) {
  Mips16_stubs* stubs = object->mips16_stubs();
  const bool in_stub = stubs != nullptr && object->is_mips16_stub_section(data_shndx);
  if (in_stub) {
    Mips16_stub_section* record = stubs->record(object, data_shndx);
    if (!record->note_reloc(r_type, r_sym, gsym)) return false;
  } else if (r_type == elf::R_MIPS_NONE) {
    return false;
  }
  // References from stubs and from the procedure descriptors of .pdr are
  // no calls that a stub must serve.
  if (in_stub || data_shndx == object->pdr_shndx()) return true;
  const bool mips16_call = r_type == elf::R_MIPS16_26 || r_type == elf::R_MIPS16_CALL16;
  if (gsym != nullptr) {
    if (!mips16_call) {
      // Objects are scanned side by side and refer to the same symbols.
      std::atomic_ref<bool> flag(gsym->referenced_outside_mips16);
      if (!flag.load(std::memory_order_relaxed)) flag.store(true, std::memory_order_relaxed);
    }
    return true;
  }
  // The local sets serve only this object's own stubs.
  if (stubs == nullptr) return true;
  if (!mips16_call) stubs->note_local_outside(r_sym);
  if (r_type == elf::R_MIPS16_26) stubs->note_local_called(r_sym);
  return true;
}

template <int size, bool big_endian>
void discard_mips16_stub_sections(Mips_relobj<size, big_endian>* object, Global_symbol_table* symtab) {
  Mips16_stubs* stubs = object->mips16_stubs();
  if (stubs == nullptr) return;
  for (const auto& [shndx, owned] : stubs->records()) {
    Mips16_stub_section* stub = owned.get();
    const bool fn = object->is_mips16_fn_stub_section(shndx);
    // Every call-fp stub section is a call stub section too.
    const bool call = object->is_mips16_call_stub_section(shndx);
    if (!stub->has_target())
      report_error(_("no relocation found in mips16 stub section '%s'"), object->section_name(shndx).c_str());
    bool keep = false;
    if (Global_symbol* target = stub->target_global()) {
      auto* symbol = static_cast<Mips_global_symbol<size>*>(target);
      if (fn) {
        if (symbol->fn_stub == nullptr) {
          symbol->fn_stub = stub;
          // A dynamic symbol may be called from anywhere: its value is
          // the stub's.
          if (symtab->wants_dynsym_entry(symbol)) {
            symbol->referenced_outside_mips16 = true;
            if (symbol->is_from_dynobj()) symbol->set_needs_dynsym_value();
          }
          keep = symbol->referenced_outside_mips16;
        }
      } else if (call) {
        if (!symbol->is_mips16() && symbol->call_stub == nullptr) {
          symbol->call_stub = stub;
          keep = true;
        }
      } else {
        internal_unreachable();
      }
    } else {
      const unsigned int r_sym = stub->target_local();
      if (fn) {
        keep = stubs->local_outside(r_sym);
        if (keep) stubs->keep_local_fn_stub(r_sym, stub);
      } else if (call) {
        keep = stubs->local_called(r_sym);
        if (keep) stubs->keep_local_call_stub(r_sym, stub);
      } else {
        internal_unreachable();
      }
    }
    if (!keep) object->discard_section(shndx);
  }
}

#define QUARRY_INSTANTIATE_MIPS16_STUBS(size, big_endian)                                                       \
  template bool scan_mips16_reloc<size, big_endian>(Mips_relobj<size, big_endian>*, unsigned int, unsigned int, \
                                                    unsigned int, Mips_global_symbol<size>*);                   \
  template void discard_mips16_stub_sections<size, big_endian>(Mips_relobj<size, big_endian>*, Global_symbol_table*);
QUARRY_INSTANTIATE_MIPS16_STUBS(32, false)
QUARRY_INSTANTIATE_MIPS16_STUBS(32, true)
QUARRY_INSTANTIATE_MIPS16_STUBS(64, false)
QUARRY_INSTANTIATE_MIPS16_STUBS(64, true)
#undef QUARRY_INSTANTIATE_MIPS16_STUBS

}  // namespace quarry
