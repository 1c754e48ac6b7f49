// The relocation mapper of the DWARF readers. Symbols are read straight
// from the object's symbol table; every symbol read is checked to lie
// wholly inside it.
#include "linker/debug/reloc-mapper.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"

namespace quarry {

template <int size, bool big_endian>
bool Sized_elf_reloc_mapper<size, big_endian>::do_prepare_relocs(unsigned int reloc_shndx, unsigned int reloc_type) {
  reloc_type_ = reloc_type;
  if (reloc_shndx == 0) return tracker_.initialize(object_, 0, elf::SHT_RELA);
  return tracker_.initialize(object_, reloc_shndx, reloc_type);
}

template <int size, bool big_endian>
unsigned int Sized_elf_reloc_mapper<size, big_endian>::symbol_section(unsigned int symndx, uint64_t* value,
                                                                      bool* is_ordinary) {
  constexpr int64_t sym_size = elf::Elf_sizes<size>::sym_size;
  *is_ordinary = false;
  if (symtab_ == nullptr || symtab_size_ < 0 ||
      static_cast<uint64_t>(symndx) + 1 > static_cast<uint64_t>(symtab_size_ / sym_size))
    return 0;
  const unsigned char* sym = symtab_ + static_cast<uint64_t>(symndx) * sym_size;
  unsigned int shndx;
  if constexpr (size == 32) {
    *value = elf::read_value<big_endian, uint32_t>(sym + 4);
    shndx = elf::read_value<big_endian, uint16_t>(sym + 14);
  } else {
    shndx = elf::read_value<big_endian, uint16_t>(sym + 6);
    *value = elf::read_value<big_endian, uint64_t>(sym + 8);
  }
  if (shndx < elf::SHN_LORESERVE) {
    // An index past the object's sections names no place; the symbol
    // reader reports it, so the debug readers only pass it by.
    if (shndx >= object_->shnum()) return 0;
    *is_ordinary = true;
    return shndx;
  }
  if (shndx == elf::SHN_XINDEX) {
    // The extended index is checked against the section count; 0 after its
    // message when the table has no usable entry.
    shndx = object_->checked_extended_index(symndx);
    *is_ordinary = shndx != 0;
    return shndx;
  }
  return shndx;
}

template <int size, bool big_endian>
unsigned int Sized_elf_reloc_mapper<size, big_endian>::do_target_of_reloc(int64_t offset, uint64_t* value) {
  do_seek(offset);
  if (tracker_.current_reloc_offset() != offset || offset < 0) return 0;
  uint64_t symbol_value = 0;
  bool is_ordinary;
  unsigned int shndx = symbol_section(tracker_.current_reloc_symndx(), &symbol_value, &is_ordinary);
  // An undefined symbol has an ordinary index too, but no place.
  if (!is_ordinary || shndx == elf::SHN_UNDEF) return 0;
  uint64_t target = symbol_value;
  if (reloc_type_ == elf::SHT_RELA)
    target += static_cast<uint64_t>(static_cast<int64_t>(tracker_.current_reloc_addend()));
  if constexpr (size == 32) target &= 0xffffffffu;
  *value = target;
  return shndx;
}

template class Sized_elf_reloc_mapper<32, false>;
template class Sized_elf_reloc_mapper<32, true>;
template class Sized_elf_reloc_mapper<64, false>;
template class Sized_elf_reloc_mapper<64, true>;

Elf_reloc_mapper* make_elf_reloc_mapper(Object* object, const unsigned char* symtab, int64_t symtab_size) {
  const bool big_endian = object->is_big_endian();
  switch (object->elfsize()) {
    case 32:
      if (big_endian) return new Sized_elf_reloc_mapper<32, true>(object, symtab, symtab_size);
      return new Sized_elf_reloc_mapper<32, false>(object, symtab, symtab_size);
    case 64:
      if (big_endian) return new Sized_elf_reloc_mapper<64, true>(object, symtab, symtab_size);
      return new Sized_elf_reloc_mapper<64, false>(object, symtab, symtab_size);
    default:
      internal_unreachable();
  }
}

}  // namespace quarry
