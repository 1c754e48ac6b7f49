// What the PowerPC back end changes in the relocations it writes again for
// -r and --emit-relocs output: the classification of the input records, the
// records the target writes itself (a 32-bit call through the PLT with the
// secure-PLT addend, the two halves of an ELFv2 TOC set-up that a
// fixed-address link made absolute), and under --emit-relocs the TLS
// records of sequences the link optimised, so that the emitted relocations
// describe the code as written.
#ifndef LINKER_TARGETS_POWERPC_RELOCATABLE_POWERPC_H
#define LINKER_TARGETS_POWERPC_RELOCATABLE_POWERPC_H

#include <cstdint>

#include "linker/relocs/relocs.h"

namespace quarry {

template <int size, bool big_endian>
struct Relocate_info;

namespace powerpc {

// The -r classification: the generic rules, except that a call through the
// PLT of 32-bit PIC code (R_PPC_PLTREL24) is the target's own, since its
// addend may count from the object's .got2.
struct Relocatable_classify {
  static Reloc_rewrite global_strategy(unsigned int r_type);
  static Reloc_rewrite local_non_section_strategy(unsigned int r_type, unsigned int r_sym);
  static Reloc_rewrite local_section_strategy(unsigned int r_type);
};

// The offset of an instruction's 16-bit immediate within its word.
constexpr int64_t immediate_offset(bool big_endian) { return big_endian ? 2 : 0; }

// The emitted record of a 64-bit special record of type *R_TYPE: the
// pc-relative halves of an ELFv2 TOC set-up (REL16_HA and REL16_LO against
// .TOC.) that a fixed-address link rewrote to lis/addi become the absolute
// halves of .TOC. itself; their addends, which counted from the addis, no
// longer count the immediate's place in its word. Other types keep theirs.
void toc_pair_emitted_reloc(bool big_endian, unsigned int* r_type, int64_t* addend);

// The addend of an emitted 32-bit R_PPC_PLTREL24: an addend of 0x8000 or
// more is the offset of r30 into the object's .got2, which now starts at
// GOT2_OUTPUT_OFFSET of the output's.
int64_t pltrel24_emitted_addend(int64_t addend, uint64_t got2_output_offset);

// An --emit-relocs TLS record after the link optimised its sequence: its new
// type, the move of its place (to the immediate whose instruction now
// carries it, or to the word of an instruction made a nop), whether it now
// names the first TLS section with addend 0x8000 (a local-dynamic access,
// whose module base the thread pointer replaces), and whether the record
// after it (the __tls_get_addr call) is made R_*_NONE.
struct Emitted_tls {
  unsigned int r_type = 0;
  int64_t offset_change = 0;
  bool against_tls_section = false;
  bool zap_next = false;
};

// False when the record stays as it is: its type is not a TLS sequence
// type, or the output (SHARED, the symbol's value FINAL at link time or
// not) keeps the sequence.
bool emitted_tls_reloc(int size, bool big_endian, unsigned int r_type, bool shared, bool final, Emitted_tls* out);

// The application of a fixed-address link made the ELFv2 TOC set-up whose
// REL16_LO half is record LO_INDEX (its REL16_HA half the record before)
// absolute: under --emit-relocs both are written by the target's rule.
template <int size, bool big_endian>
void mark_rewritten_toc_pair(const Relocate_info<size, big_endian>* relinfo, size_t lo_index);

}  // namespace powerpc

}  // namespace quarry

#endif
