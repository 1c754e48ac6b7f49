// What the s390 scan and application share: the reference kinds of each
// relocation type (the table the symbol predicates read), the TLS
// optimisation both must agree on, and the test of an IFUNC symbol that
// resolves inside the output.
#ifndef LINKER_TARGETS_S390_RELOC_TYPES_S390_H
#define LINKER_TARGETS_S390_RELOC_TYPES_S390_H

#include <cstdint>

#include "linker/relocs/tls-relax.h"

namespace quarry {
class Global_symbol;
}

namespace quarry::s390 {

// Reference kinds as the symbol predicates take them.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

// The kinds of a reference by relocation TYPE; 0 for types outside 1-65
// and for the types that refer to nothing of the output's (the dynamic
// types, GOTPC).
uint8_t reference_kinds(unsigned int type);

// Whether TYPE is one of the TLS code types (TLS_LOAD to TLS_LDO64, and
// TLS_GOTIE20).
bool is_tls_type(unsigned int type);

// OUTPUT_IS_SHARED: nothing is optimised in a shared object. IS_FINAL: the
// symbol's value is known at link time. A type that is no TLS code type is
// an internal error.
Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type);

// An IFUNC symbol defined in a regular object of this link and not
// preemptible: its PLT entry is an IRELATIVE one, after the others.
bool uses_irelative_entry(const Global_symbol* symbol);

}  // namespace quarry::s390

#endif
