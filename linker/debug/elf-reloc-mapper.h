// How the DWARF readers find, for one offset of an unrelocated debug
// section of a relocatable object, the relocation that applies there: the
// target section and the value it points at. The cursor moves forward only;
// a reader that looks ahead saves and restores its position.
#ifndef LINKER_DEBUG_ELF_RELOC_MAPPER_H
#define LINKER_DEBUG_ELF_RELOC_MAPPER_H

#include <cstdint>

namespace quarry {

class Relobj;

class Elf_reloc_mapper {
 public:
  virtual ~Elf_reloc_mapper() = default;
  // Binds the cursor to relocation section RELOC_SHNDX (0: none) of type
  // RELOC_TYPE (SHT_REL or SHT_RELA).
  virtual bool do_prepare_relocs(unsigned int reloc_shndx, unsigned int reloc_type) = 0;
  // The r_offset under the cursor, -1 when none is left.
  virtual int64_t do_next_reloc_offset() = 0;
  virtual void do_seek(int64_t offset) = 0;
  // The target section of the relocation at exactly OFFSET (0 when none
  // applies or its symbol is not in an ordinary section) and in *VALUE the
  // symbol's value, plus the addend for SHT_RELA.
  virtual unsigned int do_target_of_reloc(int64_t offset, uint64_t* value) = 0;
  virtual uint64_t do_save_position() = 0;
  virtual void do_restore_position(uint64_t position) = 0;
};

// A mapper of OBJECT's class and byte order over its symbol table bytes
// SYMBOLS (which outlive the mapper).
Elf_reloc_mapper* make_elf_reloc_mapper(Relobj* object, const unsigned char* symbols,
                                        int64_t symbols_size);

}  // namespace quarry

#endif
