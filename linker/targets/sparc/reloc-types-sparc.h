// The SPARC relocation types as data: the reference kinds each type makes
// (which the symbol predicates take), the types the dynamic linker applies
// itself in position-independent output, and the TLS transition that the
// scan and the application both take for a type.
#ifndef LINKER_TARGETS_SPARC_RELOC_TYPES_SPARC_H
#define LINKER_TARGETS_SPARC_RELOC_TYPES_SPARC_H

#include <cstdint>

#include "linker/relocs/tls-relax.h"
#include "linker/targets/scan-rules.h"

namespace quarry::sparc {

// Reference kinds: what the symbol predicates of the symbol table take.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

// The kinds of TYPE (the low byte of r_info); 0 for types without a row.
uint8_t reference_kinds(unsigned int type);

// The types only a dynamic linker meets: an object holding one is damaged.
bool is_dynamic_only(unsigned int type);

// Whether the dynamic linker of SIZE applies a dynamic relocation of TYPE:
// others, made in position-independent output, need code built with -fPIC.
bool dynamic_linker_accepts(int size, unsigned int type);

// The transition of a TLS relocation of TYPE in output that is or is not
// SHARED; IS_FINAL says the symbol's value is fixed at link time.
Tls_relaxation_kind optimize_tls_reloc(bool shared, bool is_final, unsigned int type);

// The relocation type of r_info: its low byte. For size 64 the bits 8-31
// carry R_SPARC_OLO10's offset (the type data), which is returned by
// type_data.
inline unsigned int reloc_type(uint64_t low_word) { return static_cast<unsigned int>(low_word & 0xff); }
inline uint32_t type_data(uint64_t info) { return static_cast<uint32_t>((info & 0xffffffffu) >> 8); }

// The reference kinds' part of the IFUNC rule of the scans (scan-rules.h). Types 0
// and past the table have no reference kinds.
inline constexpr Ifunc_plt_rule ifunc_plt_rule{reference_kinds, ref_tls, Ifunc_tls_reference::through_plt};

}  // namespace quarry::sparc

#endif
