// The facts of the s390 back end for both of its ABIs: the 31-bit ABI
// (ELF32) and the 64-bit ABI (ELF64), both big-endian. Page sizes, load
// addresses, dynamic linkers, the PLT's shape, the GOT word and the GOT kinds
// the back end records per symbol. Everything else in the folder reads these
// names.
#ifndef LINKER_TARGETS_S390_TRAITS_S390_H
#define LINKER_TARGETS_S390_TRAITS_S390_H

#include <cstdint>

namespace quarry::s390 {

template <int size>
struct S390_traits {
  static constexpr uint64_t abi_page_size = 0x1000;
  static constexpr uint64_t common_page_size = 0x1000;
  static constexpr uint64_t text_segment_address = size == 64 ? 0x80000000 : 0x400000;
  static constexpr const char* dynamic_linker = size == 64 ? "/lib/ld64.so.1" : "/lib/ld.so.1";
  static constexpr const char* entry_symbol = "_start";
  // A .hash bucket or chain word is as wide as an address.
  static constexpr uint32_t hash_entry_size = size;

  static constexpr unsigned int word = size / 8;
  static constexpr unsigned int rela_size = size == 64 ? 24 : 12;
  // The first entry and every other one are 32 bytes; the GOT's head holds
  // three words the dynamic linker owns (.dynamic, its link map, its
  // resolver) before the entries' slots.
  static constexpr unsigned int plt_entry_size = 32;
  static constexpr unsigned int got_reserved_words = 3;
  // Where the lazy path of an entry starts: its slot first points there.
  static constexpr unsigned int lazy_offset = size == 64 ? 14 : 12;
};

// The kinds of GOT entry recorded per symbol.
enum Got_kind : unsigned int {
  got_plain = 0,              // the symbol's address (its PLT address for an IFUNC)
  got_tp_offset = 1,          // its offset from the thread pointer (initial exec)
  got_module_and_offset = 2,  // module index and offset in its block (general dynamic)
};

}  // namespace quarry::s390

#endif
