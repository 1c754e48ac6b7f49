// The facts of the SPARC back end for both sizes: page sizes, load address,
// dynamic linker, the geometry of the PLT (the 64-bit table's near part of
// 32-byte entries and its far blocks of 160 entries whose code loads its
// target from a pointer slot), and the GOT kinds recorded per symbol.
// Everything else in the folder reads these names.
#ifndef LINKER_TARGETS_SPARC_TRAITS_SPARC_H
#define LINKER_TARGETS_SPARC_TRAITS_SPARC_H

#include <cstdint>

namespace quarry::sparc {

template <int size>
struct Sparc_traits {
  static constexpr uint64_t abi_page_size = 0x10000;
  static constexpr uint64_t common_page_size = 0x2000;
  static constexpr uint64_t text_segment_address = size == 64 ? 0x100000 : 0x10000;
  static constexpr const char* dynamic_linker = size == 64 ? "/usr/lib/sparcv9/ld.so.1" : "/usr/lib/ld.so.1";
  static constexpr const char* entry_symbol = "_start";
  static constexpr unsigned int word = size / 8;
  // Four reserved entries, which the dynamic linker fills at run time.
  static constexpr unsigned int plt_entry_size = size == 64 ? 32 : 12;
  static constexpr unsigned int plt_reserved = 4 * plt_entry_size;
};

// The 64-bit table: a near part of 32768 entries of 32 bytes (the four
// reserved ones among them) that branch to the resolver's entry, then far
// blocks of 160 entries, each 160 code chunks of 24 bytes and 160 pointer
// slots of 8 bytes, whose code jumps through its slot.
struct Sparc64_plt_geometry {
  static constexpr unsigned int near_entries = 32764;  // after the reserved four
  static constexpr uint64_t near_bytes = 0x100000;
  static constexpr unsigned int block_entries = 160;
  static constexpr unsigned int chunk = 24;
  static constexpr unsigned int block_bytes = block_entries * (chunk + 8);  // 5120

  // The offset from the start of the table of the code of entry I (0 is the
  // first entry after the reserved ones).
  static constexpr uint64_t entry_offset(uint64_t i) {
    if (i < near_entries) return 128 + 32 * i;
    const uint64_t j = i - near_entries;
    return near_bytes + block_bytes * (j / block_entries) + chunk * (j % block_entries);
  }
  // The number of entries in the far block of entry I: 160 but in the last,
  // partial block of a table of COUNT entries, whose slots follow its own
  // code chunks directly.
  static constexpr uint64_t block_size_of(uint64_t i, uint64_t count) {
    const uint64_t j = i - near_entries;
    const uint64_t block_start = j - j % block_entries;
    const uint64_t rest = count - near_entries - block_start;
    return rest < block_entries ? rest : block_entries;
  }
  // The offset of entry I's pointer slot in a table of COUNT entries.
  static constexpr uint64_t slot_offset(uint64_t i, uint64_t count) {
    const uint64_t j = i - near_entries;
    const uint64_t block = near_bytes + block_bytes * (j / block_entries);
    return block + chunk * block_size_of(i, count) + 8 * (j % block_entries);
  }
  // The table's size with COUNT entries.
  static constexpr uint64_t table_size(uint64_t count) {
    if (count + 4 <= 32768) return (count + 4) * 32;
    const uint64_t far = count - near_entries;
    return near_bytes + block_bytes * (far / block_entries) + (chunk + 8) * (far % block_entries);
  }
};

// The kinds of GOT entry recorded per symbol.
enum Got_kind : unsigned int {
  got_standard = 0,    // the symbol's address
  got_tls_offset = 1,  // its offset from the thread pointer (initial exec)
  got_tls_pair = 2,    // module index and offset in its block (general dynamic)
};

}  // namespace quarry::sparc

#endif
