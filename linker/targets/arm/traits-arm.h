// The facts of the ARM back end in one place, for its plain and NaCl
// flavours: page sizes, load addresses, dynamic linkers, the reserved part
// of the GOT and the GOT kinds recorded per symbol.
#ifndef LINKER_TARGETS_ARM_TRAITS_ARM_H
#define LINKER_TARGETS_ARM_TRAITS_ARM_H

#include <cstdint>

namespace quarry::arm {

struct Arm_traits {
  static constexpr uint64_t page_size = 0x1000;
  static constexpr uint64_t text_segment_address = 0x8000;
  static constexpr const char* dynamic_linker = "/usr/lib/libc.so.1";
  static constexpr const char* entry_symbol = "_start";
  static constexpr const char* attributes_section = ".ARM.attributes";
  static constexpr const char* attributes_vendor = "aeabi";
  // .got.plt starts with three words the dynamic linker owns.
  static constexpr unsigned int gotplt_reserved_bytes = 12;
  // The thread pointer points at the TCB of two words before the block.
  static constexpr unsigned int tcb_size = 8;
};

// NaCl: 64 KiB pages, code in a segment of its own with a gap before the
// read-only data.
struct Arm_nacl_traits {
  static constexpr uint64_t page_size = 0x10000;
  static constexpr uint64_t text_segment_address = 0x20000;
  static constexpr uint64_t rosegment_gap = 0x10000000;
  static constexpr const char* dynamic_linker = "/lib/ld-nacl-arm.so.1";
};

// The kinds of GOT entry recorded per symbol.
enum Got_kind : unsigned int {
  got_address = 0,     // the symbol's address
  got_tls_offset = 2,  // its offset from the thread pointer (initial exec)
  got_tls_pair = 3,    // module index and offset in its block (general dynamic)
};

}  // namespace quarry::arm

#endif
