// The facts of the PowerPC back end in one place: page sizes and load
// address, the dynamic linker, the GOT and PLT sizes of each class and ABI
// version, the TOC and TLS biases, and the instruction words the back end
// writes or expects. Words are stored in the output's byte order.
#ifndef LINKER_TARGETS_POWERPC_TRAITS_POWERPC_H
#define LINKER_TARGETS_POWERPC_TRAITS_POWERPC_H

#include <cstdint>

namespace quarry::powerpc {

template <int size>
struct Powerpc_traits {
  // Segments are aligned for the 64 KiB pages a kernel may use.
  static constexpr uint64_t abi_page_size = 0x10000;
  static constexpr uint64_t common_page_size = 0x1000;
  static constexpr uint64_t text_segment_address = 0x10000000;
  static constexpr const char* dynamic_linker = "/usr/lib/ld.so.1";
  static constexpr const char* entry_symbol = "_start";

  static constexpr unsigned int got_word = size / 8;
  // The GOT is aligned for the TOC's cache lines on 64-bit.
  static constexpr uint64_t got_alignment = size == 64 ? 256 : 4;
  // 64-bit: one word, the TOC base; 32-bit: three words that
  // _GLOBAL_OFFSET_TABLE_ names, placed so that up to 0x8000 bytes of
  // entries lie below them.
  static constexpr unsigned int got_header_words = size == 64 ? 1 : 3;
  static constexpr unsigned int got_header_latest_index = size == 64 ? 0 : 0x2000;
};

// The PLT of each class and ABI version: a header, then one entry per
// symbol (64-bit ELFv1 entries are whole descriptors).
inline unsigned int plt_header_size(int size, bool elfv2) { return size == 32 ? 0 : elfv2 ? 16 : 24; }
inline unsigned int plt_entry_size(int size, bool elfv2) { return size == 32 ? 4 : elfv2 ? 8 : 24; }

// Instruction words.
enum : uint32_t {
  insn_nop = 0x60000000,
  insn_blr = 0x4e800020,
  insn_mtlr_r0 = 0x7c0803a6,
  insn_addi_r3_r3 = 0x38630000,
  insn_add_r3_r3_r13 = 0x7c636a14,
  insn_add_r3_r3_r2 = 0x7c631214,
  insn_ld_0 = 0xe8000000,
  insn_lwz_0 = 0x80000000,
  insn_addis_r13 = 0x3c0d0000,
  insn_addis_r2 = 0x3c020000,
};

}  // namespace quarry::powerpc

#endif
