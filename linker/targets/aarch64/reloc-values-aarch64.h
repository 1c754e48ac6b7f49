// Applying AArch64 relocations once the values are known. The relocation
// loop works out the symbol's value (redirected to its PLT entry where it
// resolves through one), the GOT entry and the TLS facts; these functions
// compute the relocation value X for the code and write it by the row of the
// property table. One switch on the code each: static relocations here, TLS
// relocations in apply_tls_relocation.
#ifndef LINKER_TARGETS_AARCH64_RELOC_VALUES_AARCH64_H
#define LINKER_TARGETS_AARCH64_RELOC_VALUES_AARCH64_H

#include <cstddef>
#include <cstdint>

#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "linker/targets/aarch64/tls-aarch64.h"

namespace quarry::aarch64 {

// The values one static relocation is computed from.
struct Reloc_values {
  uint64_t s_plus_a = 0;     // S + A
  uint64_t place = 0;        // P, the address of the patched bytes
  int64_t addend = 0;        // A alone, for the GOT forms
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
Reloc_apply_status apply_static_relocation(const AArch64_reloc_descriptor* row, unsigned char* place,
                                           const Reloc_values& values);

// Whether a branch of CODE at PLACE reaches DESTINATION without a stub:
// -2^27 <= D - P <= 2^27 - 4.
bool branch_reaches(uint64_t place, uint64_t destination);

// The facts of one TLS relocation.
struct Tls_values {
  Tls_relaxation_kind kind = tls_no_relaxation;
  uint64_t s_plus_a = 0;  // the symbol's offset in the TLS block plus A
  uint64_t place = 0;     // P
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
                                        const AArch64_reloc_descriptor* row, unsigned char* view, size_t view_size,
                                        size_t offset, const Tls_values& values, bool* skip_next_call);

}  // namespace quarry::aarch64

// ---------------------------------------------------------------------------
// Scanning: what one relocation needs reserved in the output. The scan's
// local and global steps gather the facts of the output and the symbol (the
// symbol predicates take the row's reference kinds), ask here, and carry out
// the answer with the GOT, PLT and dynamic relocation sections.

namespace quarry {
class Global_symbol;
}

namespace quarry::aarch64 {

struct Output_facts {
  bool shared = false;
  bool pie = false;
  bool static_link = false;
  bool relocatable = false;
  bool pic() const { return shared || pie; }
};

struct Symbol_facts {
  bool is_ifunc = false;
  bool is_protected = false;
  bool is_from_dynobj = false;
  bool is_undefined_or_common = false;
  bool is_preemptible = false;
  // Defined in a regular object, not undefined, not preemptible.
  bool resolves_locally = false;
  // The value is known at link time (decides TLS relaxation and GOT forms).
  bool is_final = false;
  bool requires_plt_entry = false;
  // requires_dynamic_relocation for the row's reference kinds.
  bool requires_dynamic_relocation = false;
  bool copy_reloc_possible = false;
  // An absolute value defined here: it does not move with the load address.
  bool is_absolute = false;
};

// What to reserve, as bits; several may be asked at once, in the order the
// bits are listed.
enum Scan_action : uint32_t {
  scan_nothing = 0,
  scan_plt_entry = 1u << 0,              // a PLT entry, unless the symbol has one
  scan_needs_dynsym_value = 1u << 1,     // its .dynsym value becomes the PLT entry
  scan_copy_reloc = 1u << 2,             // copy the shared object's data, or defer
  scan_check_non_pic = 1u << 3,          // "recompile with -fPIC" unless ABS64/ABS32
  scan_dyn_relative = 1u << 5,           // RELATIVE at the place
  scan_dyn_symbolic = 1u << 6,           // the relocation's own type against the symbol
  scan_got_plain = 1u << 7,              // a plain GOT entry, no dynamic relocation
  scan_got_glob_dat = 1u << 8,           // a plain GOT entry with GLOB_DAT
  scan_got_relative = 1u << 9,           // a plain GOT entry with RELATIVE when new
  scan_static_tls = 1u << 10,            // the output uses static TLS
  scan_got_tls_pair = 1u << 11,          // module-and-offset pair (DTPMOD64, DTPREL64)
  scan_got_module_index = 1u << 12,      // the link's shared module-index pair
  scan_got_tp_offset = 1u << 13,         // thread-pointer offset entry with TPREL64
  scan_got_tp_offset_static = 1u << 14,  // the same, filled by the linker (static link)
  scan_tls_module_base = 1u << 15,       // _TLS_MODULE_BASE_, once
  scan_tlsdesc_pair = 1u << 16,          // a descriptor pair in .got.plt with TLSDESC
  // Errors, with the texts of the scan.
  scan_error_local_unsupported = 1u << 20,   // "unsupported reloc %u against local symbol"
  scan_error_pic = 1u << 21,                 // "unsupported reloc %u in pos independent link."
  scan_error_tlsle_local = 1u << 22,         // "unsupported TLSLE reloc %u in shared code."
  scan_error_tlsle_global = 1u << 23,        // "... reloc type %u in shared objects."
  scan_error_global_unsupported = 1u << 24,  // "unsupported reloc type in global scan"
  scan_error_tls_ifunc = 1u << 25,           // "unsupported TLS reloc %s for IFUNC symbol"
};

// The facts of the link being made (options and the static-link decision,
// which are known by the time relocations are scanned), and of a global
// symbol for a reference of the row's kinds.
Output_facts current_output_facts();
Symbol_facts global_symbol_facts(const Global_symbol* symbol, uint32_t reference_kinds);

// ROW may be null (a valid code without a row): the local scan reports it,
// the global one reserves nothing.
uint32_t scan_local_reloc(uint32_t code, const AArch64_reloc_descriptor* row, bool is_ifunc,
                          const Output_facts& output);
uint32_t scan_global_reloc(const AArch64_reloc_descriptor* row, const Symbol_facts& symbol, const Output_facts& output);

// Safe identical-code folding: whether a relocation may take the address
// of a function, which then must keep an address of its own. Page-and-offset
// and GOT address forms take one; so does any reference from a shared object
// to a local function (and to a global one that is not default-visible), or
// to a function outside an ordinary section.
bool local_reloc_may_be_function_pointer(uint32_t code, unsigned int st_type, bool output_shared);
bool global_reloc_may_be_function_pointer(uint32_t code, unsigned int st_type, bool shndx_is_ordinary,
                                          unsigned int visibility, bool output_shared);

}  // namespace quarry::aarch64

#endif
