// Applying AArch64 relocations once the values are known. The relocation
// loop works out the symbol's value (redirected to its PLT entry where it
// resolves through one), the GOT entry and the TLS facts; these functions
// compute the relocation value X for the code and write it by the row of the
// property table. One switch on the code each: static relocations here, TLS
// relocations in apply_tls_relocation.
#ifndef LINKER_TARGETS_AARCH64_RELOCS_AARCH64_H
#define LINKER_TARGETS_AARCH64_RELOCS_AARCH64_H

#include <cstddef>
#include <cstdint>

#include "linker/targets/aarch64/reloc-property-aarch64.h"
#include "linker/targets/aarch64/tls-aarch64.h"

namespace quarry::aarch64 {

// The values one static relocation is computed from.
struct Reloc_values {
  uint64_t s_plus_a = 0;  // S + A
  uint64_t place = 0;     // P, the address of the patched bytes
  int64_t addend = 0;     // A alone, for the GOT forms
  uint64_t got_entry = 0;    // G: the symbol's plain GOT entry (GOT codes)
  uint64_t got_address = 0;  // start of .got (LD64_GOTPAGE_LO15)
  uint64_t got_size = 0;     // current size of .got
  // A dynamic relocation will write the place at run time, and
  // --no-apply-dynamic-relocs asks to leave it alone.
  bool leave_data_place = false;
};

// Writes one static relocation at PLACE. The code must have a row, must not
// be a TLS code and must be handled (not 539, 540 or 543: the caller reports
// those). Data words go in the output's byte order.
template <bool big_endian>
Reloc_apply_status apply_static_relocation(const AArch64_reloc_descriptor* row,
                                           unsigned char* place, const Reloc_values& values);

// Whether a branch of CODE at PLACE reaches DESTINATION without a stub:
// -2^27 <= D - P <= 2^27 - 4.
bool branch_reaches(uint64_t place, uint64_t destination);

// The facts of one TLS relocation.
struct Tls_values {
  Tls_relaxation_kind kind = tls_no_relaxation;
  uint64_t s_plus_a = 0;   // the symbol's offset in the TLS block plus A
  uint64_t place = 0;      // P
  int64_t addend = 0;
  // The GOT word the unrelaxed (or IE-relaxed) form reaches, A not
  // included: the module-and-offset pair (GD), the module-index pair (LD),
  // the thread-pointer offset (IE and descriptor to IE) or the descriptor
  // (descriptor).
  uint64_t got_entry = 0;
  bool has_tls_segment = false;
  uint64_t tcb_bias = 0;  // tcb_aligned_size for the TLS segment
  bool output_is_shared = false;
  const char* object_name = "";
};

// Applies one TLS relocation (codes 513-569 with a row, but 539, 540 and
// 543) in VIEW at OFFSET. *SKIP_NEXT_CALL is set when a general- or local-
// dynamic sequence was relaxed and its BL is gone.
Reloc_apply_status apply_tls_relocation(const AArch64_reloc_descriptor_table& table,
                                        const AArch64_reloc_descriptor* row, unsigned char* view,
                                        size_t view_size, size_t offset, const Tls_values& values,
                                        bool* skip_next_call);

}  // namespace quarry::aarch64

#endif
