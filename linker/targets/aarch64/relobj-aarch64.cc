// The AArch64 object's own reading: the ELF file types the back end links
// and the mapping symbols of the AArch64 ELF ABI ($x and $d, with optional
// ".suffix"), which mark where code and data begin inside a section.
#include "linker/targets/aarch64/relobj-aarch64.h"

#include "linker/base/elf.h"

namespace quarry::aarch64 {

Input_object_kind input_object_kind(uint16_t e_type, bool just_symbols) {
  switch (e_type) {
    case elf::ET_REL:
      return Input_object_kind::relocatable;
    case elf::ET_DYN:
      return Input_object_kind::shared;
    case elf::ET_EXEC:
      // An executable is only read for its symbols' addresses.
      return just_symbols ? Input_object_kind::generic_default : Input_object_kind::unsupported;
    default:
      return Input_object_kind::unsupported;
  }
}

char mapping_symbol_kind(const unsigned char* strtab, size_t strtab_size, uint32_t st_name) {
  // Three bytes are read: '$', the kind, and a NUL or '.'.
  if (st_name >= strtab_size || strtab_size - st_name < 3) return 0;
  const unsigned char* name = strtab + st_name;
  if (name[0] != '$' || (name[1] != 'x' && name[1] != 'd')) return 0;
  if (name[2] != '\0' && name[2] != '.') return 0;
  return static_cast<char>(name[1]);
}

}  // namespace quarry::aarch64
