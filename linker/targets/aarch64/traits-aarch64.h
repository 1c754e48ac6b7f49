// The facts of the AArch64 back end in one place: page sizes and load
// address, the sizes of the PLT pieces and of a GOT word, the thread control
// block the TLS ABI puts before the static TLS block, and the instruction
// words the back end writes or expects. Everything else in the folder reads
// these names instead of spelling a number twice.
#ifndef LINKER_TARGETS_AARCH64_TRAITS_AARCH64_H
#define LINKER_TARGETS_AARCH64_TRAITS_AARCH64_H

#include <cstdint>

namespace quarry::aarch64 {

template <int size>
struct Aarch64_traits {
  // The ABI lets a kernel use 64 KiB pages, so segments are aligned for the
  // largest; the common page size only packs the file.
  static constexpr uint64_t abi_page_size = 0x10000;
  static constexpr uint64_t common_page_size = 0x1000;
  static constexpr uint64_t text_segment_address = 0x400000;
  static constexpr const char* dynamic_linker = "/lib/ld.so.1";
  static constexpr const char* entry_symbol = "_start";

  // A GOT word holds an address: 8 bytes in ELF64, 4 in the ILP32 model.
  static constexpr unsigned int got_word = size / 8;

  // PLT0 pushes x16/x30 and jumps to the resolver through the third
  // reserved .got.plt word; each entry loads its own slot.
  static constexpr unsigned int plt0_size = 32;
  static constexpr unsigned int plt_entry_size = 16;
  static constexpr unsigned int tlsdesc_entry_size = 32;
  static constexpr unsigned int gotplt_reserved_words = 3;

  // The TLS variant I block starts after a thread control block of two
  // pointers at the thread pointer.
  static constexpr uint64_t tcb_size = 2 * got_word;

  // Gaps in code are zero-filled (the target has no code fill).
  static constexpr unsigned char fill_byte = 0;
};

// Instruction words the back end writes whole or recognises. A64 words are
// little-endian in every instance, big-endian data included.
enum : uint32_t {
  insn_nop = 0xd503201f,
  insn_mrs_x0_tpidr_el0 = 0xd53bd040,
  insn_add_x0_x0_lsl12 = 0x91400000,
  insn_add_x0_x0 = 0x91000000,
  insn_adrp_x0 = 0x90000000,
  insn_bl = 0x94000000,
  insn_movz_lsl16 = 0xd2a00000,
  insn_movk = 0xf2800000,
};

}  // namespace quarry::aarch64

#endif
