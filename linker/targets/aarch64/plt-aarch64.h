// The instruction sequences of the AArch64 PLT: PLT0, which hands a lazy
// call to the dynamic linker through the third reserved .got.plt word; one
// 16-byte entry per function, which jumps through its own .got.plt slot; and
// the TLS descriptor entry, which calls the resolver stored in the reserved
// .got word. Each writer patches its ADRP, load and ADD immediates for the
// addresses it is given and reports whether every ADRP reaches its page.
#ifndef LINKER_TARGETS_AARCH64_PLT_AARCH64_H
#define LINKER_TARGETS_AARCH64_PLT_AARCH64_H

#include <cstdint>

namespace quarry::aarch64 {

// The three writers of the standard PLT, for ELF64 (x registers, 8-byte
// slots) and ELF32 (w registers, 4-byte slots). VIEW points at the bytes of
// the piece being written. The result is false when an ADRP of the piece
// cannot reach its target page; the bytes are written either way.
template <int size>
bool write_plt0(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address);

// Entry at PLT_OFFSET from PLT_ADDRESS, whose slot lies SLOT_OFFSET bytes
// into .got.plt.
template <int size>
bool write_plt_entry(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address,
                     uint64_t slot_offset, uint64_t plt_offset);

// The TLS descriptor entry at PLT_OFFSET: loads the resolver from the .got
// word at TLSDESC_GOT_OFFSET and passes the address of .got.plt in x3.
template <int size>
bool write_tlsdesc_entry(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address,
                         uint64_t got_address, uint64_t tlsdesc_got_offset, uint64_t plt_offset);

}  // namespace quarry::aarch64

#endif
