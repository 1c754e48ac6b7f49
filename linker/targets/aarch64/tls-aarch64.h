// Thread-local storage on AArch64: the choice of relaxation for a TLS
// relocation, which the scan and the application must take alike, the
// thread-pointer bias of the variant I TLS layout, and the instruction
// rewrites that turn the general-dynamic, local-dynamic, initial-exec and
// descriptor sequences into cheaper ones.
#ifndef LINKER_TARGETS_AARCH64_TLS_AARCH64_H
#define LINKER_TARGETS_AARCH64_TLS_AARCH64_H

#include <cstddef>
#include <cstdint>

#include "linker/relocs/tls-relax.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"

namespace quarry {

// OUTPUT_IS_SHARED: the output is a shared object (nothing is relaxed
// there). IS_FINAL: the symbol's value is known at link time. An unknown TLS
// code is an internal error.
Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, uint32_t code);

// The word a static link stores in a TLS GOT entry that a dynamic linker
// would have filled from R_AARCH64_TLS_DTPREL64 (the offset in the TLS
// block) or R_AARCH64_TLS_TPREL64 (the offset from the thread pointer).
// Any other type is an internal error.
uint64_t static_tls_got_word(uint32_t type, uint64_t tls_offset, uint64_t tcb_aligned);

namespace aarch64 {

// General or local dynamic to local exec, at the ADRP of the
// ADRP/ADD/BL triple (CODE 513 or 518): the triple becomes MRS, ADD #hi, LSL
// #12 and ADD #lo with the thread-pointer offset TP_OFFSET, and
// *SKIP_NEXT_CALL is set so that the BL's CALL26 is not applied. The three
// words must lie inside the view and be exactly the compiler's sequence.
Reloc_apply_status tls_dynamic_to_le(const AArch64_reloc_descriptor_table& table, unsigned char* view, size_t view_size,
                                     size_t offset, uint32_t code, uint64_t tp_offset, bool* skip_next_call);

// At the ADD of the same triple (514, 519): the ADRP's relaxation already
// rewrote it; the word must be the high ADD.
bool tls_dynamic_add_already_relaxed(const unsigned char* place);

// Initial exec to local exec (541 ADRP, 542 LDR).
Reloc_apply_status tls_ie_to_le(unsigned char* place, uint32_t code, uint64_t tp_offset);

// TLS descriptor to local exec (562, 563, 564, 569).
Reloc_apply_status tls_desc_gd_to_le(unsigned char* place, uint32_t code, uint64_t tp_offset);

// TLS descriptor to initial exec: the call becomes a load of the
// thread-pointer offset from the GOT entry at GOT_ENTRY (plus the addend
// already in it), at place address PLACE_ADDRESS.
Reloc_apply_status tls_desc_gd_to_ie(const AArch64_reloc_descriptor_table& table, unsigned char* place, uint32_t code,
                                     uint64_t got_entry, uint64_t place_address);

// The ADRP form of TLS application: the page distance from PLACE_ADDRESS to
// TARGET, with the ADRP's range.
Reloc_apply_status write_adrp(unsigned char* place, uint64_t target, uint64_t place_address);

}  // namespace aarch64
}  // namespace quarry

#endif
