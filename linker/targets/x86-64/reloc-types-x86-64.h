// What the x86-64 scan and application share: the reference kinds of each
// relocation type (the table the symbol predicates read), the TLS
// relaxation choice they must agree on, the symbol tests behind the GOT-load
// rewrites, and the byte rewrites of the TLS relaxations, which work on a
// section's view alone so that they can be tried on plain bytes.
#ifndef LINKER_TARGETS_X86_64_RELOC_TYPES_X86_64_H
#define LINKER_TARGETS_X86_64_RELOC_TYPES_X86_64_H

#include <cstddef>
#include <cstdint>

#include "linker/relocs/tls-relax.h"
#include "linker/targets/scan-rules.h"

namespace quarry {
class Global_symbol;
}

namespace quarry::x86_64 {

// Reference kinds as the symbol predicates take them.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

// The kinds of a reference by relocation TYPE; 0 for types outside 1-42
// and for those that refer to nothing (dynamic types among them).
uint8_t reference_kinds(unsigned int type);

// TYPE's name for tests and maps ("R_X86_64_PC32"), or null.
const char* reloc_name(unsigned int type);

// The types only a dynamic linker applies (COPY, GLOB_DAT, JUMP_SLOT,
// RELATIVE, DTPMOD64, TPOFF64, TLSDESC, IRELATIVE): an object file holding
// one is damaged, which the scan and the application both say.
bool is_dynamic_only(unsigned int type);

// OUTPUT_IS_SHARED: nothing is relaxed in a shared object. IS_FINAL: the
// symbol's value is known at link time. A type that is not a TLS code type
// is an internal error.
Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type);

// An IFUNC symbol defined in this link and not preemptible: its PLT entry
// is an IRELATIVE one resolved inside the output.
bool is_ifunc_binding_locally(const Global_symbol* symbol);

// The symbol tests of the GOT-load rewrites, which the scan (to make no
// GOT entry) and the application (to rewrite the load) both ask. OUTPUT_
// IS_SHARED is the `shared` option.
bool global_may_load_as_lea(const Global_symbol* symbol, bool output_is_shared);
bool global_may_call_direct(const Global_symbol* symbol);

// The TLS rewrites at OFFSET (the relocation's offset) of VIEW, VIEW_SIZE
// bytes. Each first checks that every byte it reads or writes lies in the
// view (false for "TLS relocation out of range", and nothing is written),
// then whether the bytes are the sequence the compiler emits (*MATCHED
// false for "TLS relocation against invalid instruction"; the rewrite is
// still done, as the ABI's tools do). VALUE is the new 32-bit field.
struct Tls_rewrite_result {
  bool in_range = true;
  bool matched = true;
};

// General dynamic, whose call to __tls_get_addr follows; IS_X32 selects the
// ELF32 byte forms. TO_IE writes the initial-exec form (addq from the GOT),
// else local exec.
Tls_rewrite_result rewrite_gd(unsigned char* view, size_t view_size, size_t offset, bool is_x32, bool to_ie,
                              uint32_t value);
// Local dynamic to local exec.
Tls_rewrite_result rewrite_ld_to_le(unsigned char* view, size_t view_size, size_t offset, bool is_x32);
// Initial exec to local exec (movq or addq from the GOT becomes an
// immediate form).
Tls_rewrite_result rewrite_ie_to_le(unsigned char* view, size_t view_size, size_t offset, bool is_x32, uint32_t value);
// The descriptor's leaq becomes movq $imm (TO_IE false) or movq from the
// GOT (TO_IE).
Tls_rewrite_result rewrite_desc_lea(unsigned char* view, size_t view_size, size_t offset, bool to_ie, uint32_t value);
// The descriptor call becomes a two-byte nop.
Tls_rewrite_result rewrite_desc_call(unsigned char* view, size_t view_size, size_t offset);
// Whether VIEW, the field of a call to __tls_get_addr with BEFORE bytes of
// its section before it and AFTER from it on, is what a general- or
// local-dynamic relaxation left in place of the call.
bool is_relaxed_tls_call(const unsigned char* view, size_t before, size_t after, bool is_x32);

// The reference kinds' part of the IFUNC rule of the scans (scan-rules.h).
inline constexpr Ifunc_plt_rule ifunc_plt_rule{reference_kinds, ref_tls, Ifunc_tls_reference::through_plt};

}  // namespace quarry::x86_64

#endif
