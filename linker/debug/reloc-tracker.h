// A cursor over one relocation section in offset order, for the readers
// that walk a section's contents and want to know, at each offset, which
// relocations apply there: the unwind-frame reader and the DWARF readers.
// The cursor assumes the relocations are sorted by offset and never looks
// back on its own; a caller that must return saves and restores the position.
#ifndef LINKER_DEBUG_RELOC_TRACKER_H
#define LINKER_DEBUG_RELOC_TRACKER_H

#include <cstddef>
#include <cstdint>

#include "linker/base/elf.h"

namespace quarry {

class Object;
template <int size, bool big_endian>
class Sized_target;

template <int size, bool big_endian>
class Reloc_tracker {
 public:
  using Addend = std::conditional_t<size == 32, int32_t, int64_t>;

  Reloc_tracker() = default;

  // RELOC_SHNDX of OBJECT, of type RELOC_TYPE: 0xffffffff gives false; 0
  // (no relocation section) an empty cursor. A section whose size is not a
  // whole number of entries is reported against the object and gives false.
  bool initialize(Object* object, unsigned int reloc_shndx, unsigned int reloc_type);
  // The same over bytes already at hand; OBJECT names the messages.
  bool initialize_bytes(const Object* object, const unsigned char* relocs, size_t length, unsigned int reloc_type);

  // The current relocation's r_offset, or -1 at the end.
  int64_t current_reloc_offset() const;
  // Its symbol index as the link's target reads r_info, or 0xffffffff.
  unsigned int current_reloc_symndx() const;
  // Its r_addend (0 for SHT_REL, and at the end).
  Addend current_reloc_addend() const;
  // Moves past every relocation whose r_offset is below OFFSET and returns
  // how many it passed; at the end, or already there, passes nothing.
  int skip_relocs_before(int64_t offset);

  size_t position() const { return position_; }
  void set_position(size_t position) { position_ = position; }

 private:
  bool at_end() const { return position_ >= length_ || length_ - position_ < entry_size_; }

  const unsigned char* relocs_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;
  unsigned int entry_size_ = 0;
  const Sized_target<size, big_endian>* target_ = nullptr;
};

}  // namespace quarry

#endif
