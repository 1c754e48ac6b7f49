/*
 * Tells a DWARF reader which section and value the relocation at a given offset points to, by
 * pairing a forward-moving relocation cursor with the raw bytes of the symbol table. The factory
 * at the end picks one of four template instances from the object's class and byte order.
 * Relocations must be prepared before any lookup. Lookups share the one cursor, so they go in
 * ascending offset order unless a saved position is restored.
 */
#include "linker/debug/elf-reloc-mapper.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/relocs/reloc-tracker.h"

namespace quarry {

namespace {

template <int size, bool big_endian>
class Sized_elf_reloc_mapper final : public Elf_reloc_mapper {
 public:
  Sized_elf_reloc_mapper(Relobj* object, const unsigned char* symbols, int64_t symbols_size)
      : object_(object), symbols_(symbols), symbols_size_(symbols_size) {}

  bool do_prepare_relocs(unsigned int reloc_shndx, unsigned int reloc_type) override {
    // Kept because do_target_of_reloc adds an addend for SHT_RELA only.
    reloc_type_ = reloc_type;
    return tracker_.initialize(object_, reloc_shndx, reloc_type);
  }
  int64_t do_next_reloc_offset() override { return tracker_.current_reloc_offset(); }
  void do_seek(int64_t offset) override { tracker_.skip_relocs_before(offset); }
  unsigned int do_target_of_reloc(int64_t offset, uint64_t* value) override;
  uint64_t do_save_position() override { return tracker_.position(); }
  void do_restore_position(uint64_t position) override {
    tracker_.set_position(static_cast<size_t>(position));
  }

 private:
  // The size of one ELF symbol table entry in each class.
  static constexpr int64_t sym_size = size == 32 ? 16 : 24;
  // The section of symbol SYMNDX and its value; 0 when the symbol is not
  // in the table or not in an ordinary section.
  unsigned int symbol_section(unsigned int symndx, uint64_t* value);

  Relobj* object_;
  const unsigned char* symbols_;
  int64_t symbols_size_;
  unsigned int reloc_type_ = 0;
  Reloc_tracker<size, big_endian> tracker_;
};

template <int size, bool big_endian>
unsigned int Sized_elf_reloc_mapper<size, big_endian>::symbol_section(unsigned int symndx,
                                                                      uint64_t* value) {
  // The division drops a partial last entry: 50 bytes of 64-bit symbols hold two, so index 2 is
  // refused.
  if (symbols_ == nullptr || symbols_size_ < sym_size ||
      static_cast<uint64_t>(symndx) >= static_cast<uint64_t>(symbols_size_ / sym_size))
    return 0;
  const unsigned char* sym = symbols_ + static_cast<int64_t>(symndx) * sym_size;
  unsigned int shndx;
  // The two ELF classes order the symbol fields differently, hence separate offsets.
  if constexpr (size == 32) {
    *value = elf::read_value<big_endian, uint32_t>(sym + 4);
    shndx = elf::read_value<big_endian, uint16_t>(sym + 14);
  } else {
    shndx = elf::read_value<big_endian, uint16_t>(sym + 6);
    *value = elf::read_value<big_endian, uint64_t>(sym + 8);
  }
  // Must precede the next test, since SHN_XINDEX itself lies in the reserved range.
  if (shndx == elf::SHN_XINDEX) return object_->checked_extended_index(symndx);
  if (shndx >= elf::SHN_LORESERVE) return 0;
  return shndx;
}

template <int size, bool big_endian>
unsigned int Sized_elf_reloc_mapper<size, big_endian>::do_target_of_reloc(int64_t offset,
                                                                          uint64_t* value) {
  do_seek(offset);
  // The tracker gives -1 when no relocation is left, so a negative offset could otherwise match.
  // On every return of 0 the caller's *value stays untouched, though the cursor may have moved.
  if (tracker_.current_reloc_offset() != offset || offset < 0) return 0;
  unsigned int symndx = tracker_.current_reloc_symndx();
  uint64_t symbol_value = 0;
  unsigned int shndx = symbol_section(symndx, &symbol_value);
  if (shndx == 0) return 0;
  if (reloc_type_ == elf::SHT_RELA) {
    symbol_value += static_cast<uint64_t>(static_cast<int64_t>(tracker_.current_reloc_addend()));
    // Wraps as 32-bit addresses do: 0x10 plus an addend of -0x20 gives 0xfffffff0.
    if constexpr (size == 32) symbol_value &= 0xffffffffu;
  }
  *value = symbol_value;
  return shndx;
}

}  // namespace

Elf_reloc_mapper* make_elf_reloc_mapper(Relobj* object, const unsigned char* symbols,
                                        int64_t symbols_size) {
  // Folds class and byte order into one key: 64-bit big-endian is 64 * 2 + 1 = 129.
  switch (object->elfsize() * 2 + (object->is_big_endian() ? 1 : 0)) {
    case 64:
      return new Sized_elf_reloc_mapper<32, false>(object, symbols, symbols_size);
    case 65:
      return new Sized_elf_reloc_mapper<32, true>(object, symbols, symbols_size);
    case 128:
      return new Sized_elf_reloc_mapper<64, false>(object, symbols, symbols_size);
    case 129:
      return new Sized_elf_reloc_mapper<64, true>(object, symbols, symbols_size);
    default:
      report_internal_error(__FILE__, __LINE__, "make_elf_reloc_mapper");
  }
}

}  // namespace quarry
