// How the DWARF readers see the relocations of an unrelocated debug section:
// for one offset of the section they read, whether a relocation applies
// there and, when it points into a section of the object, that section's
// index and the value the relocation would give. The readers walk their
// section forwards, and so does the mapper: it keeps no table, only a
// cursor over the relocation section.
#ifndef LINKER_DEBUG_RELOC_MAPPER_H
#define LINKER_DEBUG_RELOC_MAPPER_H

#include <cstdint>

#include "linker/debug/reloc-tracker.h"

namespace quarry {

class Object;

class Elf_reloc_mapper {
 public:
  virtual ~Elf_reloc_mapper() {}

  // Binds the mapper to relocation section RELOC_SHNDX of type SHT_REL or
  // SHT_RELA; index 0 binds it to no relocations. False when the section
  // cannot be used (after the message).
  bool initialize(unsigned int reloc_shndx, unsigned int reloc_type) {
    return do_prepare_relocs(reloc_shndx, reloc_type);
  }
  // r_offset of the relocation under the cursor, -1 when none is left.
  int64_t next_offset() { return do_next_reloc_offset(); }
  // Moves the cursor past every relocation below OFFSET; never back.
  void advance(int64_t offset) { do_seek(offset); }
  // The section that the relocation at exactly OFFSET points into, with its
  // value in *VALUE (for SHT_RELA the addend is in it; for SHT_REL the
  // caller adds the field it reads); 0, *VALUE untouched, when none does.
  unsigned int get_reloc_target(int64_t offset, uint64_t* value) { return do_target_of_reloc(offset, value); }
  uint64_t checkpoint() const { return do_save_position(); }
  void reset(uint64_t position) { do_restore_position(position); }

  virtual bool do_prepare_relocs(unsigned int reloc_shndx, unsigned int reloc_type) = 0;
  virtual int64_t do_next_reloc_offset() = 0;
  virtual void do_seek(int64_t offset) = 0;
  virtual unsigned int do_target_of_reloc(int64_t offset, uint64_t* value) = 0;
  virtual uint64_t do_save_position() const = 0;
  virtual void do_restore_position(uint64_t position) = 0;
};

template <int size, bool big_endian>
class Sized_elf_reloc_mapper : public Elf_reloc_mapper {
 public:
  // SYMTAB is the object's whole symbol table, SYMTAB_SIZE bytes long; it
  // must outlive the mapper.
  Sized_elf_reloc_mapper(Object* object, const unsigned char* symtab, int64_t symtab_size)
      : object_(object), symtab_(symtab), symtab_size_(symtab_size) {}

  bool do_prepare_relocs(unsigned int reloc_shndx, unsigned int reloc_type) override;
  int64_t do_next_reloc_offset() override { return tracker_.current_reloc_offset(); }
  void do_seek(int64_t offset) override { tracker_.skip_relocs_before(offset); }
  unsigned int do_target_of_reloc(int64_t offset, uint64_t* value) override;
  uint64_t do_save_position() const override { return tracker_.position(); }
  void do_restore_position(uint64_t position) override { tracker_.set_position(static_cast<size_t>(position)); }

  // The section index and value of symbol SYMNDX; *IS_ORDINARY says
  // whether the index names a real section. A symbol outside the table
  // gives index 0, not ordinary.
  unsigned int symbol_section(unsigned int symndx, uint64_t* value, bool* is_ordinary);

 private:
  Object* object_;
  const unsigned char* symtab_;
  int64_t symtab_size_;
  unsigned int reloc_type_ = 0;
  Reloc_tracker<size, big_endian> tracker_;
};

// A mapper of OBJECT's class and byte order, not yet bound to relocations.
Elf_reloc_mapper* make_elf_reloc_mapper(Object* object, const unsigned char* symtab, int64_t symtab_size);

}  // namespace quarry

#endif
