// What identical-code folding reads of MIPS relocations. An SHT_REL record
// keeps its addend in the code, so folding compares it there and must know
// its width. A type without a width in an object file (a microMIPS or
// MIPS16 TLS type, R_MIPS_64, R_MIPS_SUB...) still links; only its section
// is not compared, and so is never folded: no message is given for it
// here, the relocation pass names what it cannot apply.
#include <string>

#include "linker/base/elf.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/relocs.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/relocatable-mips.h"
#include "linker/targets/mips/reloc-record-mips.h"
#include "linker/targets/mips/target-mips.h"

namespace quarry {

template <int size, bool big_endian>
unsigned int Target_mips<size, big_endian>::reloc_field_size(unsigned int r_type, const Relobj*) const {
  bool known;
  return mips::rel_addend_width(r_type, &known);
}

// Before the generic reference scan of a REL code section: a record whose
// addend width is unknown keeps the section out of folding.
template <int size, bool big_endian>
void mips_exclude_unknown_widths_from_folding(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                                              unsigned int data_shndx, const unsigned char* prelocs,
                                              size_t reloc_count) {
  if (reloc_settings().fold_mode == fold_none || symtab->icf() == nullptr) return;
  const std::string name = object->section_name(data_shndx);
  if (!name.starts_with(".text") && !name.starts_with(".gnu.linkonce.t")) return;
  using Record = Mips_reloc_record<elf::SHT_REL, size, big_endian>;
  for (size_t i = 0; i < reloc_count; ++i) {
    bool known;
    mips::rel_addend_width(Record(prelocs + i * Record::record_size).r_type(), &known);
    if (!known) {
      mark_section_never_folded(symtab->icf(), object, data_shndx);
      return;
    }
  }
}

#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                                           \
  template unsigned int Target_mips<size, big_endian>::reloc_field_size(unsigned int, const Relobj*) const; \
  template void mips_exclude_unknown_widths_from_folding<size, big_endian>(                                 \
      Global_symbol_table*, Sized_relobj_file<size, big_endian>*, unsigned int, const unsigned char*, size_t);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
