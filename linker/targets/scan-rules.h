// Rules of the relocation scan that several back ends share, each fed the
// back end's own relocation table and numbers: whether a reference to an
// IFUNC symbol goes through its PLT entry, and the initial-exec GOT entry.
// Light enough for the back ends' relocation tables to name their part.
#ifndef LINKER_TARGETS_SCAN_RULES_H
#define LINKER_TARGETS_SCAN_RULES_H

#include <cstdint>

namespace quarry {

class Global_symbol_table;
class Object;
class Output_layout;

// What the scan makes of a TLS relocation against an IFUNC symbol, which
// is an error either way (the link fails at its end): most back ends
// still give the symbol its PLT entry, so that the scan goes on as for any
// other reference; ARM's scan gives it none.
enum class Ifunc_tls_reference { through_plt, not_through_plt };

// A back end's part of the IFUNC rule: its table of each relocation type's
// reference kinds (0 for a type that refers to nothing), the table's bit
// of a TLS reference, and what a TLS reference gets.
struct Ifunc_plt_rule {
  uint8_t (*reference_kinds)(unsigned int type);
  uint8_t tls_kind;
  Ifunc_tls_reference tls;
};

// Whether a relocation of type R_TYPE in OBJECT against an IFUNC symbol
// must go through the symbol's PLT entry: the function's address is known
// only once its resolver has run, so any reference does.
bool ifunc_reloc_needs_plt(const Ifunc_plt_rule& rule, const Object* object, unsigned int r_type);

// The initial-exec GOT entry of SYMBOL (a Scanned_symbol), of GOT_TYPE in
// TARGET's GOT: the symbol's offset from the thread pointer, which the
// dynamic linker writes through a relocation of the back end's TPOFF_TYPE
// in the section TARGET's DYNAMIC_RELOCS gives (made after the GOT).
template <class Target, class Relocs, class Symbol>
void add_tp_offset_entry(Global_symbol_table* symtab, Output_layout* layout, Target* target,
                         Relocs* (Target::*dynamic_relocs)(Output_layout*), unsigned int got_type,
                         unsigned int tpoff_type, const Symbol& symbol) {
  auto* got = target->got_section(symtab, layout);
  symbol.add_got_entry_with_dynreloc(got, got_type, (target->*dynamic_relocs)(layout), tpoff_type);
}

}  // namespace quarry

#endif  // LINKER_TARGETS_SCAN_RULES_H
