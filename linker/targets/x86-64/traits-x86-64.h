// The facts of the x86-64 back end in one place, for both ABIs it serves:
// the 64-bit ABI (ELF64) and x32 (ELF32 with the same machine number, whose
// code is 64-bit code with 32-bit pointers). Page sizes, load addresses and
// dynamic linkers of the plain and NaCl flavours, the sizes of the PLT
// pieces and of a GOT word, and the GOT kinds the back end records per
// symbol. Everything else in the folder reads these names.
#ifndef LINKER_TARGETS_X86_64_TRAITS_X86_64_H
#define LINKER_TARGETS_X86_64_TRAITS_X86_64_H

#include <cstdint>

namespace quarry::x86_64 {

template <int size>
struct X86_64_traits {
  static constexpr uint64_t abi_page_size = 0x1000;
  static constexpr uint64_t common_page_size = 0x1000;
  static constexpr uint64_t text_segment_address = 0x400000;
  static constexpr const char* dynamic_linker = size == 64 ? "/lib/ld64.so.1" : "/libx32/ldx32.so.1";
  static constexpr const char* entry_symbol = "_start";

  // GOT and .got.plt words are 8 bytes in both ABIs: the x32 dynamic
  // linker reads them as 64-bit words and an x32 address zero-extends.
  static constexpr unsigned int got_word = 8;
  // A RELA record: 24 bytes in ELF64, 12 in ELF32.
  static constexpr unsigned int rela_size = size == 64 ? 24 : 12;

  // PLT0 is one entry long; .got.plt starts with three words the dynamic
  // linker owns (.dynamic, its link map, its resolver).
  static constexpr unsigned int plt_entry_size = 16;
  static constexpr unsigned int gotplt_reserved_words = 3;
  // The BND PLT's second table has entries of 8 bytes.
  static constexpr unsigned int aplt_entry_size = 8;
  // A lazy .got.plt word first points this far into its PLT entry, at
  // the push that hands the entry's index to PLT0.
  static constexpr unsigned int lazy_offset = 6;
};

// The NaCl flavour: a sandbox of 64 KiB pages, a code region of its own
// with a gap before the read-only data, 32-byte-aligned bundles (PLT
// entries of 64 bytes).
template <int size>
struct X86_64_nacl_traits {
  static constexpr uint64_t page_size = 0x10000;
  static constexpr uint64_t text_segment_address = 0x20000;
  static constexpr uint64_t rosegment_gap = 0x10000000;
  static constexpr const char* dynamic_linker = size == 64 ? "/lib64/ld-nacl-x86-64.so.1" : "/lib/ld-nacl-x86-64.so.1";
  static constexpr unsigned int plt_entry_size = 64;
  static constexpr unsigned int lazy_offset = 32;
};

// The kinds of GOT entry recorded per symbol.
enum Got_kind : unsigned int {
  got_plain = 0,              // the symbol's address (its PLT address for an IFUNC)
  got_tp_offset = 1,          // its offset from the thread pointer (initial exec)
  got_module_and_offset = 2,  // module index and offset in its block (general dynamic)
  got_descriptor = 3,         // a TLS descriptor pair, in the descriptor GOT
};

}  // namespace quarry::x86_64

#endif
