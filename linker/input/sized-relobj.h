// What the code that walks a relocatable object's sections shares about the
// sized object: the step from the generic object to its ELF class and byte
// order, the object's section headers, and the checks of file ranges and
// relocation entry sizes. It needs nothing but the object, so it sits with
// it: the object's own layout, the relocation passes, the line reader of
// the debug subsystem and the back ends' stub and GOT code include it.
#ifndef LINKER_INPUT_SIZED_RELOBJ_H
#define LINKER_INPUT_SIZED_RELOBJ_H

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/file-read.h"
#include "linker/input/relobj.h"

namespace quarry {

// Runs BODY with NAME bound to OBJECT as the Sized_relobj_file of its ELF
// class and byte order. Every relocatable object the readers make is one.
#define QUARRY_WITH_SIZED_RELOBJ(object, name, body)           \
  do {                                                         \
    Relobj* quarry_object_ = (object);                         \
    int quarry_size_ = quarry_object_->elfsize();              \
    bool quarry_big_ = quarry_object_->is_big_endian();        \
    if (quarry_size_ == 64 && !quarry_big_) {                  \
      auto* name = as_sized_relobj<64, false>(quarry_object_); \
      body;                                                    \
    } else if (quarry_size_ == 64) {                           \
      auto* name = as_sized_relobj<64, true>(quarry_object_);  \
      body;                                                    \
    } else if (quarry_size_ == 32 && !quarry_big_) {           \
      auto* name = as_sized_relobj<32, false>(quarry_object_); \
      body;                                                    \
    } else if (quarry_size_ == 32) {                           \
      auto* name = as_sized_relobj<32, true>(quarry_object_);  \
      body;                                                    \
    } else {                                                   \
      internal_unreachable();                                  \
    }                                                          \
  } while (0)

template <int size, bool big_endian>
Sized_relobj_file<size, big_endian>* as_sized_relobj(Relobj* object) {
  auto* sized = dynamic_cast<Sized_relobj_file<size, big_endian>*>(object);
  if (sized == nullptr) internal_unreachable();
  return sized;
}

// The object's section header table, mapped once and kept in the file's
// view cache.
template <int size, bool big_endian>
const unsigned char* section_headers(Sized_relobj_file<size, big_endian>* object) {
  uint64_t bytes = static_cast<uint64_t>(object->shnum()) * elf::Elf_sizes<size>::shdr_size;
  return object->view(static_cast<off_t>(object->section_table().shoff()), static_cast<off_t>(bytes), true, true);
}

// The bytes of one SHT_REL or SHT_RELA entry.
template <int size>
constexpr unsigned int reloc_entry_size(unsigned int sh_type) {
  return sh_type == elf::SHT_REL ? elf::Elf_sizes<size>::rel_size : elf::Elf_sizes<size>::rela_size;
}

// Whether [OFFSET, OFFSET + LENGTH) of the object lies inside its file, so
// that mapping or reading it cannot run past the end.
inline bool section_in_file(Object* object, uint64_t offset, uint64_t length) {
  if (!object->has_input_file()) return false;
  int64_t file_size = object->input_file()->file().filesize();
  int64_t start = object->offset();
  if (start < 0 || start > file_size) return false;
  uint64_t room = static_cast<uint64_t>(file_size - start);
  return offset <= room && length <= room - offset;
}

}  // namespace quarry

#endif
