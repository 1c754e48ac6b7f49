#include "linker/relocs/rela-relocatable-target.h"

#include "linker/base/elf.h"
#include "linker/input/relobj.h"
#include "linker/relocs/target-reloc.h"

namespace quarry {

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* plocal_symbols,
    Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA,
                                  Default_relocatable_classify<elf::SHT_RELA>>(
      true, symtab, layout, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, record);
}

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* plocal_symbols,
    Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA,
                                  Emit_relocs_classify<elf::SHT_RELA>>(
      false, symtab, layout, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, record);
}

template <int size, bool big_endian>
void Rela_relocatable_target<size, big_endian>::relocate_relocs(
    const Relocate_info<size, big_endian>* relinfo, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    Address offset_in_output_section, unsigned char* view, Address view_address,
    uint64_t view_size, unsigned char* reloc_view, uint64_t reloc_view_size) {
  relocate_relocs_of_type<size, big_endian, elf::SHT_RELA>(
      relinfo, sh_type, prelocs, reloc_count, output_section, offset_in_output_section, view,
      view_address, view_size, reloc_view, reloc_view_size);
}

template class Rela_relocatable_target<32, false>;
template class Rela_relocatable_target<32, true>;
template class Rela_relocatable_target<64, false>;
template class Rela_relocatable_target<64, true>;

}  // namespace quarry
