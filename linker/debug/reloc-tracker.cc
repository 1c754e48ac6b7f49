// The relocation cursor of the section readers. Every field is read in the
// object's byte order, and every read stays inside the section: the length
// must be a whole number of entries before the cursor is usable.
#include "linker/debug/reloc-tracker.h"

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"

namespace quarry {

// Both special indexes are settled before the object is touched, so a null object is accepted with
// them.
template <int size, bool big_endian>
bool Reloc_tracker<size, big_endian>::initialize(Object* object, unsigned int reloc_shndx, unsigned int reloc_type) {
  if (reloc_shndx == 0xffffffffu) return false;
  if (reloc_shndx == 0) {
    relocs_ = nullptr;
    // With both at zero, at_end() holds from the start, whatever entry size the cursor has.
    length_ = position_ = 0;
    return true;
  }
  uint64_t length;
  const unsigned char* relocs = object->section_contents(reloc_shndx, &length, false);
  return initialize_bytes(object, relocs, static_cast<size_t>(length), reloc_type);
}

// Keeps the pointer and copies nothing, so the bytes must outlive the cursor.
template <int size, bool big_endian>
bool Reloc_tracker<size, big_endian>::initialize_bytes(const Object* object, const unsigned char* relocs, size_t length,
                                                       unsigned int reloc_type) {
  // The entry size is both the cursor's step and the later sign of whether entries carry an
  // addend.
  if (reloc_type == elf::SHT_REL)
    entry_size_ = elf::Elf_sizes<size>::rel_size;
  else if (reloc_type == elf::SHT_RELA)
    entry_size_ = elf::Elf_sizes<size>::rela_size;
  else
    internal_unreachable();
  relocs_ = relocs;
  length_ = length;
  position_ = 0;
  // The cast to a sized target is valid only when class and byte order match; in a fresh cursor
  // target_ otherwise stays null and r_info is decoded generically.
  if (link_params->target_valid() && link_params->target().get_size() == size &&
      link_params->target().is_big_endian() == big_endian)
    target_ = link_params->sized_target<size, big_endian>();
  // For example, 50 bytes of 64-bit RELA leave 50 % 24 = 2 and are refused.
  if (length % entry_size_ != 0) {
    report_object_error(object, _("reloc section size %zu is not a multiple of reloc size %d\n"), length,
                        static_cast<int>(entry_size_));
    return false;
  }
  return true;
}

template <int size, bool big_endian>
int64_t Reloc_tracker<size, big_endian>::current_reloc_offset() const {
  if (at_end()) return -1;
  // The offset is the entry's first field in both forms; ELF32 offsets are
  // unsigned 32-bit values.
  return static_cast<int64_t>(elf::Rel<size, big_endian>(relocs_ + position_).get_r_offset());
}

template <int size, bool big_endian>
unsigned int Reloc_tracker<size, big_endian>::current_reloc_symndx() const {
  if (at_end()) return 0xffffffffu;
  const unsigned char* reloc = relocs_ + position_;
  if (target_ != nullptr) return target_->do_reloc_info_symbol(reloc);
  uint64_t info = elf::Rel<size, big_endian>(reloc).get_r_info();
  // ELF32 keeps the symbol above an 8-bit type, ELF64 above a 32-bit one: 0x301 >> 8 and
  // 0x300000101 >> 32 both give 3.
  return size == 32 ? static_cast<unsigned int>(info >> 8) : static_cast<unsigned int>(info >> 32);
}

template <int size, bool big_endian>
typename Reloc_tracker<size, big_endian>::Addend Reloc_tracker<size, big_endian>::current_reloc_addend() const {
  // A REL entry ends after r_info, so reading an addend there would take bytes of the next entry
  // or run past the section.
  if (at_end() || entry_size_ != elf::Elf_sizes<size>::rela_size) return 0;
  return static_cast<Addend>(elf::Rela<size, big_endian>(relocs_ + position_).get_r_addend());
}

template <int size, bool big_endian>
int Reloc_tracker<size, big_endian>::skip_relocs_before(int64_t offset) {
  int passed = 0;
  // The end test must come first: the -1 reported there is below any non-negative offset, and the
  // loop would not stop. Entries at the offset itself stay ahead: with 8, 8, 24, skipping to 8
  // passes none and to 9 passes two.
  while (!at_end() && current_reloc_offset() < offset) {
    position_ += entry_size_;
    ++passed;
  }
  return passed;
}

// The member bodies are visible only here, so other files link against these four instantiations.
template class Reloc_tracker<32, false>;
template class Reloc_tracker<32, true>;
template class Reloc_tracker<64, false>;
template class Reloc_tracker<64, true>;

}  // namespace quarry
