// The PowerPC hooks of relocatable (-r) and --emit-relocs links: the input
// relocations are classified for the output by the generic rules and later
// written again, with new symbol indexes, offsets and section-symbol
// addends. PowerPC relocations are RELA; an object that brings a REL
// section is refused with an error naming it, and its relocations there
// reach nothing.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/powerpc/target-powerpc.h"

namespace quarry {

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::scan_relocatable_relocs(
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
void Target_powerpc<size, big_endian>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* plocal_symbols,
    Reloc_strategy_record* record) {
  // The scan or the application of the same section reports a REL section.
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA,
                                  Emit_relocs_classify<elf::SHT_RELA>>(
      false, symtab, layout, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, record);
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::relocate_relocs(
    const Relocate_info<size, big_endian>* relinfo, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    Address offset_in_output_section, unsigned char* view, Address view_address,
    uint64_t view_size, unsigned char* reloc_view, uint64_t reloc_view_size) {
  relocate_relocs_of_type<size, big_endian, elf::SHT_RELA>(relinfo, sh_type, prelocs, reloc_count, output_section,
                                   offset_in_output_section, view, view_address, view_size,
                                   reloc_view, reloc_view_size);
}

#define QUARRY_INSTANTIATE_RELOCATABLE(size, big_endian)                                       \
  template void Target_powerpc<size, big_endian>::scan_relocatable_relocs(                     \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*, unsigned int, \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,               \
      const unsigned char*, Reloc_strategy_record*);                                           \
  template void Target_powerpc<size, big_endian>::emit_relocs_scan(                            \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*, unsigned int, \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,               \
      const unsigned char*, Reloc_strategy_record*);                                           \
  template void Target_powerpc<size, big_endian>::relocate_relocs(                             \
      const Relocate_info<size, big_endian>*, unsigned int, const unsigned char*, size_t,      \
      Output_section*, Address, unsigned char*, Address, uint64_t, unsigned char*, uint64_t);

QUARRY_INSTANTIATE_RELOCATABLE(32, false)
QUARRY_INSTANTIATE_RELOCATABLE(32, true)
QUARRY_INSTANTIATE_RELOCATABLE(64, false)
QUARRY_INSTANTIATE_RELOCATABLE(64, true)

}  // namespace quarry
