// The adjustment of split-stack code that calls code built without split
// stacks, run by the relocation pass on one executable section of an object
// that carries a ".note.GNU-split-stack" section.
#ifndef LINKER_RELOCS_SPLIT_STACK_H
#define LINKER_RELOCS_SPLIT_STACK_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace quarry {

class Global_symbol_table;
class Reloc_symbol_overrides;
template <int size, bool big_endian>
class Sized_relobj_file;
template <int size, bool big_endian>
class Sized_target;

// The functions of one section: start offset to size, one entry per start.
using Function_extent_map = std::map<int64_t, uint64_t>;

// Lets the target rewrite every function of section DATA_SHNDX (its bytes in
// VIEW) that calls code without split-stack support. Calls the target wants
// redirected get their new symbol in *OVERRIDES, made on the first one.
// SH_TYPE is the relocation section's type; anything but SHT_REL or SHT_RELA
// is an internal error.
template <int size, bool big_endian>
void split_stack_adjust(Sized_relobj_file<size, big_endian>* object, const Global_symbol_table* symtab,
                        const unsigned char* section_headers, unsigned int sh_type, unsigned int data_shndx,
                        const unsigned char* prelocs, size_t reloc_count, unsigned char* view, uint64_t view_size,
                        std::unique_ptr<Reloc_symbol_overrides>* overrides, Sized_target<size, big_endian>* target);

// The STT_FUNC symbols of nonzero size that the object's symbol table places
// in section SHNDX, after the target's function-descriptor mapping.
template <int size, bool big_endian>
void find_functions(Sized_relobj_file<size, big_endian>* object, const unsigned char* section_headers,
                    unsigned int shndx, Function_extent_map* functions);

}  // namespace quarry

#endif
