// The instruction-word arithmetic of SPARC relocations, apart from the
// relocation loop so that it can be tested on words: inserting a value into
// a field, the field ranges the application checks, the call-to-branch
// relaxation and the rewrites of TLS and GOT-data sequences. Every word is
// big-endian in the view.
#ifndef LINKER_TARGETS_SPARC_RELOC_VALUES_SPARC_H
#define LINKER_TARGETS_SPARC_RELOC_VALUES_SPARC_H

#include <cstddef>
#include <cstdint>

#include "linker/base/elf.h"

namespace quarry::sparc {

constexpr uint32_t nop_word = 0x01000000;
// add %g7, %o0, %o0: the thread pointer plus the offset the load gave.
constexpr uint32_t add_g7_o0_word = 0x9001c008;
// mov %g0, %o0: a local-dynamic block base of 0 from the thread pointer.
constexpr uint32_t mov_g0_o0_word = 0x90100000;

inline uint32_t read_word(const unsigned char* p) { return elf::read_value<true, uint32_t>(p); }
inline void write_word(unsigned char* p, uint32_t word) { elf::write_value<true>(p, word); }

// The bits of VALUE under MASK replace those of the word at P.
inline void insert_field(unsigned char* p, uint32_t mask, uint64_t value) {
  const uint32_t word = read_word(p);
  write_word(p, (word & ~mask) | (static_cast<uint32_t>(value) & mask));
}

// Data of WIDTH bytes, big-endian, byte by byte: the place may be
// unaligned.
inline void write_data(unsigned char* p, unsigned int width, uint64_t value) {
  for (unsigned int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

// Field ranges. A value of BITS bits taken as signed, as either signed or
// unsigned (an absolute datum or immediate may be either), or as unsigned.
inline bool fits_signed(int64_t value, unsigned int bits) {
  const int64_t low = -(int64_t{1} << (bits - 1));
  const int64_t high = (int64_t{1} << (bits - 1)) - 1;
  return value >= low && value <= high;
}
inline bool fits_either(int64_t value, unsigned int bits) {
  const int64_t low = -(int64_t{1} << (bits - 1));
  const int64_t high = (int64_t{1} << bits) - 1;
  return value >= low && value <= high;
}
inline bool fits_unsigned(uint64_t value, unsigned int bits) { return bits >= 64 || value < (uint64_t{1} << bits); }

// The rewrite of a call just written at VIEW + OFFSET (its delay slot
// after it) into a branch always, when the slot's instruction shows that
// the callee returns to the caller's caller (restore, or a write of %o7)
// and the displacement reaches. ALLOW_BPCC permits the 19-bit ba,pt %xcc
// form. Returns whether the call was rewritten.
bool relax_call(unsigned char* view, size_t view_size, size_t offset, bool allow_bpcc);

// The general-dynamic call rewritten to initial exec at VIEW + OFFSET (the
// call and its delay slot, 8 bytes): the GOT load takes the call's place
// and the thread pointer is added in the slot. Returns true when the slot
// held the sequence's add, which the load absorbed (its R_SPARC_TLS_GD_ADD
// then has nothing left to patch); false when the slot's instruction moved
// up into the call's place.
bool rewrite_gd_call_to_ie(unsigned char* p, bool is_64);

// An initial-exec load of the offset becomes a move of the register that
// held the offset's address part (or a nop when it is the destination).
uint32_t ie_load_to_le(uint32_t word);

// ldx [rs1 + rs2], rd becomes add rs1, rs2, rd.
inline uint32_t gotdata_load_to_add(uint32_t word) { return (word & 0x3e07c01f) | 0x80000000; }

// The low part of a local-exec offset, 0x1c00 | (L & 0x3ff), is a negative
// immediate that undoes the complemented high part only under xor: the
// instruction of a low-part relocation rewritten to local exec becomes xor
// whatever arithmetic the input had (add in the general-dynamic and
// initial-exec sequences).
inline uint32_t le_low_part(uint32_t word, uint32_t offset) {
  return (word & ~((uint32_t{0x3f} << 19) | 0x1fff)) | (uint32_t{0x03} << 19) | 0x1c00 | (offset & 0x3ff);
}

// The rs1 field set to %g7, the thread pointer.
inline uint32_t with_rs1_g7(uint32_t word) { return (word & ~(uint32_t{0x1f} << 14)) | (7u << 14); }

}  // namespace quarry::sparc

#endif
