// What the s390 scan and application share: the reference kinds of each
// relocation type (the table the symbol predicates read), the TLS
// optimisation both must agree on, and the test of an IFUNC symbol that
// resolves inside the output.
#ifndef LINKER_TARGETS_S390_RELOC_TYPES_S390_H
#define LINKER_TARGETS_S390_RELOC_TYPES_S390_H

#include <cstdint>

#include "linker/relocs/tls-relax.h"
#include "linker/targets/scan-rules.h"

namespace quarry {
class Global_symbol;
}

namespace quarry::s390 {

// The groups of relocation types by what they refer to, which the scan
// and the application sort by.
enum class Group {
  absolute,      // R_390_8, 12, 16, 20, 32, 64: the symbol's address
  pc_relative,   // PC32, PC16, PC64 and the PC*DBL halfword counts
  plt_call,      // PLT32, PLT64 and the PLT*DBL calls
  got_entry,     // the GOT and GOTPLT forms: the offset or address of an entry
  got_base,      // GOTOFF, GOTPC, GOTPCDBL and PLTOFF: relative to the GOT base
  dynamic_only,  // the types only the dynamic linker meets
  tls,           // TLS_LOAD to TLS_LDO64, and TLS_GOTIE20
  ignored,       // NONE and the two virtual-table types
  unassigned,    // every other number
};
Group group_of(unsigned int type);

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

// The reference kinds' part of the IFUNC rule of the scans (scan-rules.h).
inline constexpr Ifunc_plt_rule ifunc_plt_rule{reference_kinds, ref_tls, Ifunc_tls_reference::through_plt};

}  // namespace quarry::s390

#endif
