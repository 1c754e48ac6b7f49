// The facts of the TILE-Gx back end in one place, for its four instances
// (ELF32 and ELF64, each in both byte orders): page sizes, load address and
// dynamic linker, the sizes of the PLT pieces and of a GOT word, the GOT bias
// and the GOT kinds the back end records per symbol.
#ifndef LINKER_TARGETS_TILEGX_TRAITS_TILEGX_H
#define LINKER_TARGETS_TILEGX_TRAITS_TILEGX_H

#include <cstdint>

namespace quarry::tilegx {

template <int size>
struct Tilegx_traits {
  // 64 KiB pages: the kernel's page size on this processor.
  static constexpr uint64_t abi_page_size = 0x10000;
  static constexpr uint64_t common_page_size = 0x10000;
  static constexpr uint64_t text_segment_address = 0x10000;
  static constexpr const char* dynamic_linker = size == 64 ? "/lib/ld.so.1" : "/lib32/ld.so.1";
  static constexpr const char* entry_symbol = "_start";
  // GOT and .got.plt words are pointers.
  static constexpr unsigned int word = size / 8;
};

// The PLT: a header, then entries of the same size, each five bundles.
constexpr unsigned int plt_entry_size = 40;
constexpr unsigned int plt_alignment = 64;
// .got.plt starts with two words the dynamic linker owns: the header loads
// both and jumps to the second.
constexpr unsigned int gotplt_reserved_words = 2;

// A GOT larger than the signed 16-bit reach of one moveli is addressed
// from its middle: _GLOBAL_OFFSET_TABLE_ moves this far in, and every GOT
// offset written into code has it taken off.
constexpr uint64_t got_bias = 0x8000;
constexpr uint64_t got_unbiased_limit = 0x7fff;

// The kinds of GOT entry recorded per symbol.
enum Got_kind : unsigned int {
  got_plain = 0,              // the symbol's address (its PLT address for an IFUNC)
  got_tp_offset = 1,          // its offset from the thread pointer (initial exec)
  got_module_and_offset = 2,  // module index and offset in its block (general dynamic)
};

}  // namespace quarry::tilegx

#endif
