// What the MIPS back end says of relocations that an output keeps: the
// bytes of the addend an SHT_REL record holds in the section contents, by
// type, for relocatable links and identical-code folding.
#ifndef LINKER_TARGETS_MIPS_RELOCATABLE_MIPS_H
#define LINKER_TARGETS_MIPS_RELOCATABLE_MIPS_H

#include <cstddef>

namespace quarry {

class Global_symbol_table;
class Relobj;
template <int size, bool big_endian>
class Sized_relobj_file;

// Identical-code folding of the REL code section DATA_SHNDX of OBJECT,
// whose PRELOCS are RELOC_COUNT records: a type without an addend width
// keeps the section from being folded (icf-mips.cc).
template <int size, bool big_endian>
void mips_exclude_unknown_widths_from_folding(Global_symbol_table* symtab, Sized_relobj_file<size, big_endian>* object,
                                              unsigned int data_shndx, const unsigned char* prelocs,
                                              size_t reloc_count);

namespace mips {

// The addend width (0, 2 or 4 bytes) of an SHT_REL record of R_TYPE. A type
// that has none in an object file (COPY, JUMP_SLOT, a type the object
// format gives no in-place addend, or no type at all) gives 0 with *KNOWN
// clear.
unsigned int rel_addend_width(unsigned int r_type, bool* known);

// The same, reporting a type without a width against OBJECT: "unexpected
// reloc" for the types only a dynamic linker applies, "unsupported reloc"
// for the rest.
unsigned int rel_addend_size(unsigned int r_type, const Relobj* object);

}  // namespace mips

}  // namespace quarry

#endif
