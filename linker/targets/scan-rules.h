// Rules of the relocation scan that several back ends share, each fed the
// back end's own relocation table and numbers: whether a reference to an
// IFUNC symbol goes through its PLT entry, and the initial-exec GOT entry.
#ifndef LINKER_TARGETS_SCAN_RULES_H
#define LINKER_TARGETS_SCAN_RULES_H

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/relocs/dynamic-relocs.h"

namespace quarry {

// What the scan makes of a TLS relocation against an IFUNC symbol, which
// is an error either way (the link fails at its end): most back ends
// still give the symbol its PLT entry, so that the scan goes on as for any
// other reference; ARM's scan gives it none.
enum class Ifunc_tls_reference { through_plt, not_through_plt };

// Whether a relocation of type R_TYPE in OBJECT against an IFUNC symbol
// must go through the symbol's PLT entry: the function's address is known
// only once its resolver has run, so any reference does. KINDS is the
// type's reference kinds from the back end's table (0 for a type that
// refers to nothing), TLS_KIND the table's bit of a TLS reference.
inline bool ifunc_reloc_needs_plt(const Object* object, unsigned int r_type, uint8_t kinds,
                                  uint8_t tls_kind, Ifunc_tls_reference tls) {
  if ((kinds & tls_kind) != 0) {
    report_error(_("%s: unsupported TLS reloc %u for IFUNC symbol"), object->name().c_str(),
                 r_type);
    if (tls == Ifunc_tls_reference::not_through_plt) return false;
  }
  return kinds != 0;
}

// The initial-exec GOT entry of SYMBOL, of GOT_TYPE in GOT: the symbol's
// offset from the thread pointer, which the dynamic linker writes through
// a relocation of the back end's TPOFF_TYPE in RELOCS.
template <class Got>
void add_tp_offset_entry(Got* got, unsigned int got_type, Output_data_reloc_generic* relocs,
                         unsigned int tpoff_type, const Scanned_symbol& symbol) {
  symbol.add_got_entry_with_dynreloc(got, got_type, relocs, tpoff_type);
}

}  // namespace quarry

#endif  // LINKER_TARGETS_SCAN_RULES_H
