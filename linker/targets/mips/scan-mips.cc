// The MIPS relocation scan, for what the back end applies so far: the
// relocations of a static, position-dependent program, which need no GOT,
// no PLT, no stub and no dynamic relocation. Anything that would need one
// is refused before any output is written.
#include <cstring>

#include "linker/base/errors.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/reloc-record-mips.h"
#include "linker/targets/mips/target-mips.h"

namespace quarry {

namespace {

using namespace elf;

// The types that reach their target through a GOT entry, and the TLS
// types whose GOT words the back end does not lay out yet.
bool uses_got(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_GOT16: case R_MIPS_CALL16: case R_MIPS_GOT_DISP: case R_MIPS_GOT_PAGE:
    case R_MIPS_GOT_OFST: case R_MIPS_GOT_HI16: case R_MIPS_GOT_LO16: case R_MIPS_CALL_HI16:
    case R_MIPS_CALL_LO16: case R_MIPS_TLS_GD: case R_MIPS_TLS_LDM: case R_MIPS_TLS_GOTTPREL:
    case R_MIPS16_GOT16: case R_MIPS16_CALL16: case R_MIPS16_TLS_GD: case R_MIPS16_TLS_LDM:
    case R_MIPS16_TLS_GOTTPREL: case R_MICROMIPS_GOT16: case R_MICROMIPS_CALL16:
    case R_MICROMIPS_GOT_DISP: case R_MICROMIPS_GOT_PAGE: case R_MICROMIPS_GOT_OFST:
    case R_MICROMIPS_GOT_HI16: case R_MICROMIPS_GOT_LO16: case R_MICROMIPS_CALL_HI16:
    case R_MICROMIPS_CALL_LO16: case R_MICROMIPS_TLS_GD: case R_MICROMIPS_TLS_LDM:
    case R_MICROMIPS_TLS_GOTTPREL: case R_MIPS_EH:
      return true;
    default:
      return false;
  }
}

template <int size, bool big_endian>
class Scan_mips {
 public:
  using Object = Sized_relobj_file<size, big_endian>;

  void local(Global_symbol_table*, Output_layout*, Target_mips<size, big_endian>*, Object*,
             unsigned int, Output_section*, const unsigned char*, unsigned int r_type,
             unsigned int, elf::Sym<size, big_endian>) {
    check_type(r_type);
  }

  void global(Global_symbol_table*, Output_layout*, Target_mips<size, big_endian>*, Object*,
              unsigned int, Output_section*, const unsigned char*, unsigned int r_type,
              Sized_global_symbol<size>* gsym) {
    check_type(r_type);
    // Without a GOT or PLT nothing can reach a shared object's symbol.
    if (gsym->is_from_dynobj()) report_unsupported("MIPS references to shared-object symbols");
  }

  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*,
                                           Target_mips<size, big_endian>*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int,
                                           unsigned int, elf::Sym<size, big_endian>) {
    return true;
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*,
                                            Target_mips<size, big_endian>*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int,
                                            Sized_global_symbol<size>*) {
    return true;
  }

 private:
  static void check_type(unsigned int r_type) {
    if (uses_got(r_type)) report_unsupported("MIPS relocations through the GOT");
  }
};

}  // namespace

template <int size, bool big_endian>
void Target_mips<size, big_endian>::scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                                Sized_relobj_file<size, big_endian>* object,
                                                unsigned int data_shndx, unsigned int sh_type,
                                                const unsigned char* prelocs, size_t reloc_count,
                                                Output_section* output_section,
                                                bool needs_special_offset_handling,
                                                size_t local_symbol_count,
                                                const unsigned char* plocal_symbols) {
  const Reloc_settings& options = reloc_settings();
  // Position-independent output needs dynamic relocations of the MIPS ABI.
  if (options.shared || options.pie) report_unsupported("-shared and -pie output of MIPS objects");
  Scan_mips<size, big_endian> scan;
  if (sh_type == elf::SHT_REL)
    quarry::scan_relocs<size, big_endian, elf::SHT_REL, Target_mips<size, big_endian>,
                        Scan_mips<size, big_endian>, Sized_relobj_file<size, big_endian>,
                        Mips_reloc_types<elf::SHT_REL, size, big_endian>>(
        symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, plocal_symbols, &scan);
  else if (sh_type == elf::SHT_RELA)
    quarry::scan_relocs<size, big_endian, elf::SHT_RELA, Target_mips<size, big_endian>,
                        Scan_mips<size, big_endian>, Sized_relobj_file<size, big_endian>,
                        Mips_reloc_types<elf::SHT_RELA, size, big_endian>>(
        symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
        needs_special_offset_handling, local_symbol_count, plocal_symbols, &scan);
}

#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                               \
  template void Target_mips<size, big_endian>::scan_relocs(                                   \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*, unsigned int, \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,                \
      const unsigned char*);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
