// The facts of the i386 back end in one place, for the three targets it
// serves: plain i386, the Intel MCU (IAMCU, the same code under another
// machine number) and the NaCl flavour of i386. Page sizes, load addresses
// and dynamic linkers, the sizes of the PLT pieces and of a GOT word, and
// the GOT kinds the back end records per symbol. The namespace is ia32: i386
// is a predefined macro where this code is compiled for i386.
#ifndef LINKER_TARGETS_I386_TRAITS_I386_H
#define LINKER_TARGETS_I386_TRAITS_I386_H

#include <cstdint>

namespace quarry::ia32 {

struct I386_traits {
  static constexpr uint64_t page_size = 0x1000;
  static constexpr uint64_t text_segment_address = 0x08048000;
  static constexpr const char* dynamic_linker = "/usr/lib/libc.so.1";
  static constexpr const char* entry_symbol = "_start";
  static constexpr unsigned int got_word = 4;
  // PLT0 is one entry long; .got.plt starts with three words the dynamic
  // linker owns (.dynamic, its link map, its resolver).
  static constexpr unsigned int plt_entry_size = 16;
  static constexpr unsigned int gotplt_reserved_bytes = 12;
  // A lazy .got.plt word first points this far into its PLT entry, at the
  // push that hands the entry's relocation offset to PLT0.
  static constexpr unsigned int lazy_offset = 6;
};

// The NaCl flavour: 64 KiB pages, code in a segment of its own with a gap
// before the read-only data, 32-byte bundles (PLT entries of 64 bytes).
struct I386_nacl_traits {
  static constexpr uint64_t page_size = 0x10000;
  static constexpr uint64_t text_segment_address = 0x20000;
  static constexpr uint64_t rosegment_gap = 0x10000000;
  static constexpr const char* dynamic_linker = "/lib/ld-nacl-x86-32.so.1";
  static constexpr unsigned int plt_entry_size = 64;
  static constexpr unsigned int lazy_offset = 32;
};

// The kinds of GOT entry recorded per symbol.
enum Got_kind : unsigned int {
  got_address = 0,        // the symbol's address (its PLT address for an IFUNC)
  got_tp_offset = 1,      // its offset from the thread pointer, as R_386_TLS_TPOFF gives it
  got_tp_offset_neg = 2,  // the same, negated, as R_386_TLS_TPOFF32 gives it
  got_module_pair = 3,    // module index and offset in its block (general dynamic)
  got_descriptor = 4,     // a TLS descriptor pair, in the descriptor GOT
};

}  // namespace quarry::ia32

#endif
