// The bytes of the section whose relocations are being scanned, read on
// first need: most relocations never look at them, but a scan that must
// decide like the later application (x86 GOT loads rewritten by their
// opcode) reads the instruction before a field.
#ifndef LINKER_RELOCS_DEFERRED_SECTION_VIEW_H
#define LINKER_RELOCS_DEFERRED_SECTION_VIEW_H

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/input/relobj.h"

namespace quarry {

template <int size, bool big_endian>
class Deferred_section_view {
 public:
  Deferred_section_view(Sized_relobj_file<size, big_endian>* object, unsigned int shndx)
      : object_(object), shndx_(shndx) {}

  // The byte at OFFSET, or -1 when the section holds none there (it is not
  // loaded, has no contents, or is shorter).
  int byte_at(uint64_t offset) {
    if (!read_) {
      read_ = true;
      uint64_t length = 0;
      if ((object_->section_flags(shndx_) & elf::SHF_ALLOC) != 0 && object_->section_type(shndx_) != elf::SHT_NOBITS)
        contents_ = object_->section_contents(shndx_, &length, false);
      length_ = contents_ != nullptr ? length : 0;
    }
    return offset < length_ ? contents_[offset] : -1;
  }

 private:
  Sized_relobj_file<size, big_endian>* object_;
  unsigned int shndx_;
  const unsigned char* contents_ = nullptr;
  uint64_t length_ = 0;
  bool read_ = false;
};

}  // namespace quarry

#endif
