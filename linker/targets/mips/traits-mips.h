// The MIPS target's facts, for the plain flavour and for NaCl.
#ifndef LINKER_TARGETS_MIPS_TRAITS_MIPS_H
#define LINKER_TARGETS_MIPS_TRAITS_MIPS_H

#include <cstdint>

namespace quarry::mips {

template <int size>
struct Mips_traits {
  static constexpr const char* dynamic_linker = size == 32 ? "/lib/ld.so.1" : "/lib64/ld.so.1";
  static constexpr uint64_t text_segment_address = 0x400000;
  static constexpr uint64_t abi_page_size = 0x10000;
  static constexpr uint64_t common_page_size = 0x1000;
  static constexpr const char* entry_symbol = "__start";
  // The PLT: a 32-byte header, then 16 bytes an entry.
  static constexpr unsigned int plt0_size = 32;
  static constexpr unsigned int plt_entry_size = 16;
};

struct Mips_nacl_traits {
  static constexpr const char* dynamic_linker = "/lib/ld.so.1";
  static constexpr uint64_t text_segment_address = 0x20000;
  static constexpr uint64_t page_size = 0x10000;
  static constexpr uint64_t rosegment_gap = 0x10000000;
  static constexpr const char* entry_symbol = "_start";
  // What the selectors look for and call the variant, whatever their own
  // class and byte order.
  static constexpr const char* arch_name = "mipsel";
  static constexpr const char* zuk_name = "elf32-tradlittlemips-nacl";
  static constexpr const char* emulation = "elf32-tradlittlemips-nacl";
};

}  // namespace quarry::mips

#endif
