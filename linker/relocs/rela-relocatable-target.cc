#include "linker/relocs/rela-relocatable-target.h"

#include "linker/base/elf.h"
#include "linker/input/relobj.h"
#include "linker/relocs/target-reloc.h"

namespace quarry {

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::scan_relocatable_relocs(
    QUARRY_SCAN_HOOK_PARAMETERS(size, big_endian), Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA,
                                  Default_relocatable_classify<elf::SHT_RELA>>(
      true, symtab, layout, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, record);
}

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::emit_relocs_scan(
    QUARRY_SCAN_HOOK_PARAMETERS(size, big_endian), Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA,
                                  Emit_relocs_classify<elf::SHT_RELA>>(
      false, symtab, layout, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, record);
}

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::relocate_relocs(
    QUARRY_RELOCATE_RELOCS_PARAMETERS(size, big_endian)) {
  relocate_relocs_of_type<size, big_endian, elf::SHT_RELA>(QUARRY_RELOCATE_RELOCS_ARGUMENTS);
}

template class Rela_relocatable_target<32, false>;
template class Rela_relocatable_target<32, true>;
template class Rela_relocatable_target<64, false>;
template class Rela_relocatable_target<64, true>;

}  // namespace quarry
