// Rela_relocatable_target's -r and --emit-relocs hooks: the generic RELA
// scans and the rewrite of the relocations, instantiated for every size
// and byte order.
#include "linker/relocs/rela-relocatable-target.h"

#include "linker/base/elf.h"
#include "linker/input/relobj.h"
#include "linker/relocs/target-reloc.h"

namespace quarry {

// Hands three target hooks to shared templates with the section type fixed at SHT_RELA. A scan
// fills the strategy record first, and relocate_relocs later writes by it, so it depends on that
// scan.
template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::scan_relocatable_relocs(const Scan_request<size, big_endian>& request,
                                                                        Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA, Default_relocatable_classify<elf::SHT_RELA>>(
      true, request, record);
}

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::emit_relocs_scan(const Scan_request<size, big_endian>& request,
                                                                 Reloc_strategy_record* record) {
  // False here, true for -r: under --emit-relocs the section's own relocation scan already reports
  // a REL section.
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA, Emit_relocs_classify<elf::SHT_RELA>>(false, request,
                                                                                                        record);
}

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::relocate_relocs(
    const Relocate_relocs_request<size, big_endian>& request) {
  // A -r link calls this instead of relocate_section; an --emit-relocs link calls it afterwards,
  // if the record has output data.
  relocate_relocs_of_type<size, big_endian, elf::SHT_RELA>(request);
}

// The member bodies are visible only here, so a back end whose size and byte order lack a line
// would not link.
template class Rela_relocatable_target<32, false>;
template class Rela_relocatable_target<32, true>;
template class Rela_relocatable_target<64, false>;
template class Rela_relocatable_target<64, true>;

}  // namespace quarry
