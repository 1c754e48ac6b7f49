// The thread-pointer layouts of tls-layout.h.
#include "linker/targets/tls-layout.h"

#include "linker/output/segment.h"
#include "utility/align.h"

namespace quarry {

uint64_t tcb_aligned_size(uint64_t tcb_size, uint64_t tls_alignment) {
  // A 16-byte block at alignment 64 takes 64 bytes; at 8 it stays 16.
  return trove::align_to(tcb_size, tls_alignment);
}

uint64_t static_tls_block_size(Program_segment* tls) {
  if (tls == nullptr) return 0;
  // Size 0x14 at alignment 8 gives 0x18, putting a symbol at offset 4 at -0x14.
  return trove::align_to(tls->memsz(), tls->maximum_alignment());
}

}  // namespace quarry
