// What the i386 scan and application share: the reference kinds of each
// relocation type (the table the symbol predicates read), the field size of
// each type (for relocatable output and the reference scan), the TLS
// relaxation choice both sides must agree on, the symbol test behind the
// GOT-load rewrite, and the byte rewrites of the TLS relaxations, which work
// on a section's view alone so that they can be tried on plain bytes.
#ifndef LINKER_TARGETS_I386_RELOC_TYPES_I386_H
#define LINKER_TARGETS_I386_RELOC_TYPES_I386_H

#include <cstddef>
#include <cstdint>

#include "linker/relocs/tls-relax.h"
#include "linker/targets/scan-rules.h"

namespace quarry {
class Global_symbol;
}

namespace quarry::ia32 {

// Reference kinds as the symbol predicates take them.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

// The kinds of a reference by relocation TYPE; 0 for types outside 1-43 and
// for those that refer to nothing a link reserves for.
uint8_t reference_kinds(unsigned int type);

// TYPE's name for tests and messages ("R_386_PC32"), or null.
const char* reloc_name(unsigned int type);

// How many bytes of the section a relocation of TYPE holds its addend in:
// 0, 1, 2 or 4. A type a dynamic linker applies is UNEXPECTED, a type this
// back end does not know UNKNOWN; both give 0.
unsigned int field_size(unsigned int type, bool* unexpected, bool* unknown);

// The types only a dynamic linker applies (COPY, GLOB_DAT, JUMP_SLOT,
// RELATIVE, the TLS words, TLS_DESC, IRELATIVE): an object file holding one
// is damaged, which the scan, the application and -r all say.
bool is_dynamic_only(unsigned int type);

// OUTPUT_IS_SHARED: nothing is relaxed in a shared object. IS_FINAL: the
// symbol's value is known at link time. A type that is not a TLS code type
// is an internal error.
Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type);

// An IFUNC symbol defined in this link and not preemptible: its PLT entry is
// an IRELATIVE one resolved inside the output.
bool is_ifunc_binding_locally(const Global_symbol* symbol);

// The symbol test of the GOT-load rewrite (movl x@GOT(%reg) to leal
// x@GOTOFF(%reg)), which the scan (to make no GOT entry) and the
// application (to rewrite the load) both ask. OUTPUT_IS_SHARED and
// BSYMBOLIC are the options of the same names.
bool global_may_load_as_lea(const Global_symbol* symbol, bool output_is_shared, bool bsymbolic);

// The TLS rewrites at OFFSET (the relocation's offset) of VIEW, VIEW_SIZE
// bytes. Each first checks that every byte it reads or writes lies in the
// view (in_range false for "TLS relocation out of range"), then that the
// bytes are the sequence the compiler emits (matched false for "TLS
// relocation against invalid instruction"); in either case nothing is
// written. VALUE is the new 32-bit field.
struct Tls_rewrite_result {
  bool in_range = true;
  bool matched = true;
};

// General dynamic (leal x@tlsgd(%reg),%eax or its base-less SIB form, then
// the call to ___tls_get_addr) to local exec (TO_IE false: VALUE is the
// negated offset subtracted from the thread pointer) or to initial exec
// (VALUE the GOT-relative offset of the entry).
Tls_rewrite_result rewrite_gd(unsigned char* view, size_t view_size, size_t offset, bool to_ie, uint32_t value);
// Local dynamic to local exec: the thread pointer itself.
Tls_rewrite_result rewrite_ld_to_le(unsigned char* view, size_t view_size, size_t offset);
// R_386_TLS_IE (the GOT entry's absolute address) to local exec: a load of
// the immediate.
Tls_rewrite_result rewrite_ie_to_le(unsigned char* view, size_t view_size, size_t offset, uint32_t value);
// R_386_TLS_GOTIE and R_386_TLS_IE_32 (GOT-relative) to local exec.
Tls_rewrite_result rewrite_gotie_to_le(unsigned char* view, size_t view_size, size_t offset, uint32_t value);
// The descriptor's leal x@tlsdesc(%ebx),%eax becomes leal x,%eax (TO_IE
// false) or movl x@gotntpoff(%ebx),%eax (TO_IE).
Tls_rewrite_result rewrite_desc_lea(unsigned char* view, size_t view_size, size_t offset, bool to_ie, uint32_t value);
// The descriptor call becomes a two-byte nop.
Tls_rewrite_result rewrite_desc_call(unsigned char* view, size_t view_size, size_t offset);

// The reference kinds' part of the IFUNC rule of the scans (scan-rules.h).
inline constexpr Ifunc_plt_rule ifunc_plt_rule{reference_kinds, ref_tls, Ifunc_tls_reference::through_plt};

}  // namespace quarry::ia32

#endif
