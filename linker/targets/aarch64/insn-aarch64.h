// Reading, writing and patching A64 instruction words. The architecture
// stores instructions little-endian whatever the data byte order, so a
// big-endian link swaps its data words but never these.
#ifndef LINKER_TARGETS_AARCH64_INSN_AARCH64_H
#define LINKER_TARGETS_AARCH64_INSN_AARCH64_H

#include <cstdint>

#include "linker/base/elf.h"

namespace quarry::aarch64 {

inline uint32_t read_insn(const unsigned char* place) { return elf::read_value<false, uint32_t>(place); }

inline void write_insn(unsigned char* place, uint32_t word) { elf::write_value<false, uint32_t>(place, word); }

inline uint64_t page_of(uint64_t address) { return address & ~uint64_t{0xfff}; }

// The distance ADRP measures: from the page of the place to the page of the
// target, as a signed byte count (a multiple of 4 KiB).
inline int64_t page_delta(uint64_t target, uint64_t place) {
  return static_cast<int64_t>(page_of(target) - page_of(place));
}

// ADRP reaches +-4 GiB: its 21-bit immediate counts pages.
inline bool adrp_in_range(int64_t delta) { return delta >= -(int64_t{1} << 32) && delta < (int64_t{1} << 32); }

// ADR and ADRP split their 21-bit immediate: the low two bits (immlo) sit at
// bits 29-30, the other nineteen (immhi) at bits 5-23; opcode and register
// bits (0x9f00001f) stay.
inline uint32_t insert_adr_immediate(uint32_t word, uint64_t v) {
  return (word & 0x9f00001f) | static_cast<uint32_t>((v & 3) << 29) | static_cast<uint32_t>(((v >> 2) & 0x7ffff) << 5);
}

// The immediate of an ADRP for a page distance: bits 12 to 32 of it.
inline uint32_t insert_adrp_delta(uint32_t word, int64_t delta) {
  return insert_adr_immediate(word, static_cast<uint64_t>(delta) >> 12);
}

// The 12-bit unsigned immediate at bits 10-21 of ADD (immediate) and of the
// unsigned-offset loads and stores, which scale it by their access size.
inline uint32_t insert_imm12(uint32_t word, uint64_t value) {
  return (word & ~uint32_t{0x3ffc00}) | static_cast<uint32_t>((value & 0xfff) << 10);
}

// Register fields.
inline uint32_t rd_of(uint32_t word) { return word & 0x1f; }
inline uint32_t rn_of(uint32_t word) { return (word >> 5) & 0x1f; }

// The top ten bits that identify ADD (immediate, 64-bit, shifted by 12).
inline bool is_add_lsl12(uint32_t word) { return (word >> 22) == (0x91400000u >> 22); }
// The top byte of a 64-bit ADD (immediate) of either shift.
inline bool is_add_immediate(uint32_t word) { return (word >> 24) == 0x91; }

}  // namespace quarry::aarch64

#endif
