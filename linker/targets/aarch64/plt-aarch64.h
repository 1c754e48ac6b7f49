// The instruction sequences of the AArch64 PLT: PLT0, which hands a lazy
// call to the dynamic linker through the third reserved .got.plt word; one
// 16-byte entry per function, which jumps through its own .got.plt slot; and
// the TLS descriptor entry, which calls the resolver stored in the reserved
// .got word. Each writer patches its ADRP, load and ADD immediates for the
// addresses it is given and reports whether every ADRP reaches its page.
#ifndef LINKER_TARGETS_AARCH64_PLT_AARCH64_H
#define LINKER_TARGETS_AARCH64_PLT_AARCH64_H

#include <cstdint>

#include "linker/targets/aarch64/traits-aarch64.h"

namespace quarry::aarch64 {

// The three writers of the standard PLT, for ELF64 (x registers, 8-byte
// slots) and ELF32 (w registers, 4-byte slots). VIEW points at the bytes of
// the piece being written. The result is false when an ADRP of the piece
// cannot reach its target page; the bytes are written either way.
template <int size>
bool write_plt0(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address);

// Entry at PLT_OFFSET from PLT_ADDRESS, whose slot lies SLOT_OFFSET bytes
// into .got.plt.
template <int size>
bool write_plt_entry(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address, uint64_t slot_offset,
                     uint64_t plt_offset);

// The TLS descriptor entry at PLT_OFFSET: loads the resolver from the .got
// word at TLSDESC_GOT_OFFSET and passes the address of .got.plt in x3.
template <int size>
bool write_tlsdesc_entry(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address, uint64_t got_address,
                         uint64_t tlsdesc_got_offset, uint64_t plt_offset);

// The shape of the PLT and of the two .got.plt parts it writes: N lazy
// JUMP_SLOT entries, then M IRELATIVE entries, then at most one TLS
// descriptor entry. Entries are only added until the size is final.
template <int size>
class Plt_layout {
 public:
  static constexpr uint32_t no_tlsdesc = 0xffffffff;

  uint32_t jump_slot_count() const { return jump_slot_count_; }
  uint32_t irelative_count() const { return irelative_count_; }
  bool has_tlsdesc_entry() const { return tlsdesc_got_offset_ != no_tlsdesc; }
  uint32_t tlsdesc_got_offset() const { return tlsdesc_got_offset_; }

  // A JUMP_SLOT entry's PLT offset counts from the start of the PLT.
  uint64_t add_jump_slot() { return plt0_bytes + entry_bytes * jump_slot_count_++; }
  // An IRELATIVE entry's offset counts from the start of the IRELATIVE
  // area, which moves as JUMP_SLOT entries are added.
  uint64_t add_irelative() { return entry_bytes * irelative_count_++; }
  void set_tlsdesc_got_offset(uint32_t offset) { tlsdesc_got_offset_ = offset; }

  uint64_t irelative_area_offset() const { return plt0_bytes + entry_bytes * jump_slot_count_; }
  // Where the TLS descriptor entry starts (DT_TLSDESC_PLT).
  uint64_t tlsdesc_entry_offset() const { return irelative_area_offset() + entry_bytes * irelative_count_; }
  uint64_t data_size() const { return tlsdesc_entry_offset() + (has_tlsdesc_entry() ? tlsdesc_bytes : 0); }
  // The sizes of the jump-slot part (with its three reserved words) and of
  // the IRELATIVE part of .got.plt.
  uint64_t gotplt_size() const { return word * (Aarch64_traits<size>::gotplt_reserved_words + jump_slot_count_); }
  uint64_t gotplt_irelative_size() const { return word * irelative_count_; }

  static constexpr unsigned int plt0_bytes = Aarch64_traits<size>::plt0_size;
  static constexpr unsigned int entry_bytes = Aarch64_traits<size>::plt_entry_size;
  static constexpr unsigned int tlsdesc_bytes = Aarch64_traits<size>::tlsdesc_entry_size;
  static constexpr unsigned int word = Aarch64_traits<size>::got_word;

 private:
  uint32_t jump_slot_count_ = 0;
  uint32_t irelative_count_ = 0;
  uint32_t tlsdesc_got_offset_ = no_tlsdesc;
};

// Writes the whole PLT into PLT_VIEW (layout.data_size() bytes) and the two
// .got.plt parts into GOTPLT_VIEW (their sizes together; the IRELATIVE part
// follows the jump-slot part directly). Every slot starts out holding the
// address of PLT0, so a first call through an entry reaches the lazy
// resolver; data words follow the output's byte order. False when an ADRP
// cannot reach its target.
template <int size, bool big_endian>
bool write_plt(const Plt_layout<size>& layout, unsigned char* plt_view, unsigned char* gotplt_view,
               uint64_t plt_address, uint64_t gotplt_address, uint64_t got_address);

}  // namespace quarry::aarch64

#endif
