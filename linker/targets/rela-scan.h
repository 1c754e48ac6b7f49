// How the relocation scans of the RELA back ends that give a local IFUNC
// symbol a PLT entry of its own (x86-64, s390, TILE-Gx) start on one
// relocation: the fields every case reads and the kind of output the
// cases choose by.
#ifndef LINKER_TARGETS_RELA_SCAN_H
#define LINKER_TARGETS_RELA_SCAN_H

#include "linker/base/elf.h"
#include "linker/options/reloc-settings.h"
#include "linker/targets/scan-rules.h"

namespace quarry {

template <int size>
struct Rela_scan_start {
  typename elf::Elf_types<size>::Addr r_offset;
  typename elf::Elf_types<size>::Addr r_addend;
  const Reloc_settings& options;
  bool shared;  // the output is a shared object
  bool pic;     // ... or a position-independent executable: no address is known
};

// The fields of the RELA relocation at RELOC.
template <int size, bool big_endian>
Rela_scan_start<size> read_rela_for_scan(const unsigned char* reloc) {
  using Address = typename elf::Elf_types<size>::Addr;
  const elf::Rela<size, big_endian> rela(reloc);
  const Reloc_settings& options = reloc_settings();
  return {static_cast<Address>(rela.get_r_offset()), static_cast<Address>(rela.get_r_addend()), options, options.shared,
          options.shared || options.pie};
}

// What the scan of a relocation against a local symbol starts from: the
// same, and whether the symbol is an IFUNC symbol.
template <int size>
struct Local_rela_scan_start {
  typename elf::Elf_types<size>::Addr r_offset;
  typename elf::Elf_types<size>::Addr r_addend;
  const Reloc_settings& options;
  bool shared;
  bool pic;
  bool is_ifunc;
};

// The start of the scan of relocation RELOC of R_TYPE in OBJECT against
// its local symbol R_SYM (LSYM). An IFUNC symbol's address is known only
// once its resolver has run: a reference that the back end's RULE sends
// through the PLT gives it its entry first, whatever the case does next.
template <int size, bool big_endian, class Target, class Object>
Local_rela_scan_start<size> start_local_rela_scan(const Ifunc_plt_rule& rule, Global_symbol_table* symtab,
                                                  Output_layout* layout, Target* target, Object* object,
                                                  const unsigned char* reloc, unsigned int r_type, unsigned int r_sym,
                                                  const elf::Sym<size, big_endian>& lsym) {
  const bool is_ifunc = elf::st_type(lsym.get_st_info()) == elf::STT_GNU_IFUNC;
  if (is_ifunc && ifunc_reloc_needs_plt(rule, object, r_type))
    target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);
  const Rela_scan_start<size> start = read_rela_for_scan<size, big_endian>(reloc);
  return {start.r_offset, start.r_addend, start.options, start.shared, start.pic, is_ifunc};
}

}  // namespace quarry

#endif  // LINKER_TARGETS_RELA_SCAN_H
