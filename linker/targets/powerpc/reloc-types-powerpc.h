// The small pure decisions the PowerPC relocation code shares: which kind of
// symbol reference a relocation type makes, which types are branches and how
// far they reach, which instructions a low-part TOC access may carry, how
// the instruction under a TLS marker becomes its displacement form, and which
// dynamic relocation types the dynamic loader applies. One table keyed by
// number serves both classes: the 32-bit and 64-bit ABIs share numbers 1-94.
#ifndef LINKER_TARGETS_POWERPC_RELOC_TYPES_POWERPC_H
#define LINKER_TARGETS_POWERPC_RELOC_TYPES_POWERPC_H

#include <cstdint>

namespace quarry::powerpc {

// The reference kinds the symbol predicates take.
enum Reference_kind : int {
  reference_absolute = 1,
  reference_relative = 2,
  reference_tls = 4,
  reference_call = 8,
  // A PLT entry cannot stand for a function's address where functions are
  // named by descriptors (64-bit ELFv1).
  reference_descriptor = 16,
};

// The reference kinds of R_TYPE; DESCRIPTORS adds the descriptor kind to
// every result (64-bit output of ABI version below 2).
int reloc_reference_flags(unsigned int r_type, bool descriptors);

bool reloc_is_branch(unsigned int r_type);
// The displacement a branch reaches for stub decisions; 0 when none is
// given (the 14-bit branches included).
uint64_t branch_reach(unsigned int r_type);
bool is_rel14(unsigned int r_type);

// Whether INSN, which carries a low-part TOC or GOT relocation of R_TYPE,
// is a form whose base register TOC optimisation may replace.
bool lo_toc_insn_acceptable(uint32_t insn, unsigned int r_type);

// The low and high-adjusted parts of 64-bit GOT and TOC accesses (TLS
// forms included) that TOC optimisation looks at.
bool is_toc_low_type(unsigned int r_type);
bool is_toc_high_type(unsigned int r_type);

// The displacement (D or DS) form of the indexed instruction INSN that
// names register REG as one of its address registers; 0 when there is none.
uint32_t tls_insn_to_dform(uint32_t insn, unsigned int reg);

// Whether the dynamic loader applies dynamic relocations of R_TYPE in
// position-independent output of the class SIZE.
bool dynamic_reloc_accepted(int size, unsigned int r_type);

// What a reference of R_TYPE to an IFUNC symbol needs: a PLT entry (true),
// or none; *UNSUPPORTED is set for a type that cannot refer to one at all.
bool ifunc_reloc_needs_plt(int size, bool elfv2, bool position_independent, unsigned int r_type, bool* unsupported);

// The TLS access models.
enum class Tls_model { unchanged, to_initial_exec, to_local_exec };
// General dynamic (GD), local dynamic (LD) and initial exec (IE) in an
// output that is SHARED or not, for a symbol whose value is FINAL.
Tls_model gd_model(bool shared, bool final);
Tls_model ld_model(bool shared);
Tls_model ie_model(bool shared, bool final);
// Whether a TLS relocation of R_TYPE against a local symbol keeps a GOT
// entry of the symbol's offsets (general dynamic, initial exec and
// DTP-relative GOT accesses that stay as they are).
bool local_tls_reloc_needs_got(unsigned int r_type, bool shared);

}  // namespace quarry::powerpc

#endif
