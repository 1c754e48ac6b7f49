// What the AArch64 relocatable object adds to the generic one, in the parts
// that need no neighbour: which input kinds the back end makes objects of,
// and the mapping symbols ($x, $d) that tell code from data inside a section
// for the erratum scans.
#ifndef LINKER_TARGETS_AARCH64_RELOBJ_AARCH64_H
#define LINKER_TARGETS_AARCH64_RELOBJ_AARCH64_H

#include <cstddef>
#include <cstdint>

namespace quarry::aarch64 {

enum class Input_object_kind {
  relocatable,     // ET_REL: an AArch64_relobj
  shared,          // ET_DYN: the generic shared object
  generic_default, // ET_EXEC given with --just-symbols: the target default
  unsupported,     // anything else: "%s: unsupported ELF file type %d"
};

Input_object_kind input_object_kind(uint16_t e_type, bool just_symbols);

// 'x' (A64 code starts) or 'd' (data starts) for a local symbol named $x
// or $d, alone or followed by a dot and anything; 0 for any other name. The
// name is read only inside the string table: a name offset at or past its
// end, or a name running off its end, is no mapping symbol.
char mapping_symbol_kind(const unsigned char* strtab, size_t strtab_size, uint32_t st_name);

}  // namespace quarry::aarch64

#endif
