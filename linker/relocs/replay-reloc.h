// The steps the back ends' incremental-update hooks share: a recorded
// relocation of an unchanged input applied again in place with its
// symbol's current value, and the previous output's GOT words taken over
// one by one.
#ifndef LINKER_RELOCS_REPLAY_RELOC_H
#define LINKER_RELOCS_REPLAY_RELOC_H

#include <cstddef>
#include <cstdint>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/relocs/relocs.h"
#include "linker/relocs/symbol-value.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// A recorded relocation is applied again by the target's own step for a
// section's relocations, over a one-record RELA whose place lies in a
// loaded section (every record against a global symbol came from one, or
// from debugging data, which takes the same arithmetic).
//
// Runs RELOCATE's step for the record (R_SYM, R_TYPE, R_ADDEND) at R_OFFSET
// of VIEW, VIEW_SIZE bytes at VIEW_ADDRESS, with SYMBOL's VALUE. R_OFFSET is
// below VIEW_SIZE.
template <int size, bool big_endian, typename Target_type, typename Relocator>
void replay_recorded_relocation(const Relocate_info<size, big_endian>* relinfo, Target_type* target,
                                Relocator* relocate, unsigned int r_sym, uint64_t r_offset, unsigned int r_type,
                                int64_t r_addend, const Global_symbol* symbol, const Local_symbol_value<size>& value,
                                unsigned char* view, typename elf::Elf_types<size>::Addr view_address,
                                uint64_t view_size) {
  using Address = typename elf::Elf_types<size>::Addr;
  unsigned char record[elf::Elf_sizes<size>::rela_size];
  elf::Rela_write<size, big_endian> rela(record);
  rela.put_r_offset(static_cast<Address>(r_offset));
  rela.put_r_info(elf::Reloc_info<size>::make(r_sym, r_type));
  rela.put_r_addend(static_cast<typename elf::Elf_types<size>::Sxword>(r_addend));
  unsigned char header[elf::Elf_sizes<size>::shdr_size] = {};
  elf::Shdr_write<size, big_endian>(header).put_sh_flags(elf::SHF_ALLOC);
  Relocate_info<size, big_endian> info = *relinfo;
  info.data_header = header;
  relocate->relocate(&info, target, nullptr, static_cast<size_t>(-1), record, r_type,
                     static_cast<const Sized_global_symbol<size>*>(symbol), &value, view + r_offset,
                     static_cast<Address>(view_address + r_offset), view_size - r_offset);
}

// The value a replayed record's symbol takes: its output value and index,
// and whether it is thread-local or an IFUNC.
template <int size>
Local_symbol_value<size> replayed_symbol_value(const Global_symbol* symbol) {
  Local_symbol_value<size> value;
  value.set_output_symtab_index(symbol->symtab_index());
  value.set_output_value(static_cast<const Sized_global_symbol<size>*>(symbol)->value());
  if (symbol->type() == elf::STT_TLS) value.set_is_tls_symbol();
  if (symbol->type() == elf::STT_GNU_IFUNC) value.set_is_ifunc_symbol();
  return value;
}

// The plain GOT word GOT_INDEX of SYMBOL that an update takes over from the
// previous output. Where no loader touches the word it is written again with
// the symbol's value now, which a changed input may have moved; else it gets
// its dynamic relocation again: GLOB_DAT where the loader binds the symbol
// (BOUND_BY_LOADER, or an IFUNC), RELATIVE where it only relocates the word.
template <class Got, class Relocs>
void take_over_plain_got_word(Got* got, Relocs* rela_dyn, unsigned int got_index, Global_symbol* symbol,
                              bool bound_by_loader, unsigned int glob_dat, unsigned int relative,
                              typename Relocs::Address at) {
  const bool ifunc = symbol->type() == elf::STT_GNU_IFUNC;
  auto* place = static_cast<Output_data*>(got);
  if (symbol->value_fixed_at_link_time())
    got->replace_got_entry(got_index, typename Got::Entry(symbol, ifunc));
  else if (bound_by_loader || ifunc)
    rela_dyn->append_global_reloc(symbol, glob_dat, place, at);
  else
    rela_dyn->append_relative_global_reloc(symbol, relative, place, at);
}

// Takes GOT word GOT_INDEX, which the previous output's records name, out
// of the free room of GOT.
template <class Got>
void reserve_recorded_got_slot(Got* got, unsigned int got_index) {
  internal_assert(got != nullptr && got_index < got->entry_count());
  got->reserve_slot_bytes(got_index);
}

// A local GOT entry of OBJECT that NEEDS_DYNAMIC_RELOC: an unchanged object
// has no local symbol values to give the relocation, and only a full link
// can make it again.
inline void check_local_got_entry_of_unchanged(const Relobj* object, unsigned int got_index, bool needs_dynamic_reloc) {
  if (object != nullptr && object->is_incremental_object() && needs_dynamic_reloc)
    report_fatal_fallback(_("local GOT entry %u needs a dynamic relocation; relink with --incremental-full"),
                          got_index);
}

}  // namespace quarry

#endif  // LINKER_RELOCS_REPLAY_RELOC_H
