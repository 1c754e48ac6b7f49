// Where the thread pointer stands against the executable's static TLS
// block, by the two layouts of the processor ABIs. The offsets a link
// writes for local-exec and initial-exec access count from it, so every
// back end of one layout must agree with the C library to the byte.
#ifndef LINKER_TARGETS_TLS_LAYOUT_H
#define LINKER_TARGETS_TLS_LAYOUT_H

#include <cstdint>

namespace quarry {

class Program_segment;

// Variant I (AArch64, ARM): the thread pointer points at a thread control
// block of TCB_SIZE bytes, and the block follows it at the TLS segment's
// alignment (TLS_ALIGNMENT, 0 or 1 for none): every offset from the thread
// pointer adds this.
uint64_t tcb_aligned_size(uint64_t tcb_size, uint64_t tls_alignment);

// Variant II (i386, x86-64, s390, SPARC): the thread pointer points just
// past the block, whose size the C library rounds up to the segment's
// alignment: offsets from it are the symbol's offset less this. 0 without a
// TLS segment. The segment settles its alignment on the first ask, hence
// the pointer to non-const.
uint64_t static_tls_block_size(Program_segment* tls);

}  // namespace quarry

#endif  // LINKER_TARGETS_TLS_LAYOUT_H
