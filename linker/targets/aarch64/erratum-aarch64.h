// The Cortex-A53 errata the linker works around, as instruction patterns.
// 843419: an ADRP in one of the last two words of a 4 KiB page, then a
// memory access, then (directly or one word later) a load or store based
// on the ADRP's register may compute a wrong address. 835769: a 64-bit
// multiply-accumulate right after a memory access may give a wrong result.
// These predicates decide on instruction words alone; the scan that walks
// the code spans of a section is in relax-aarch64.cc.
#ifndef LINKER_TARGETS_AARCH64_ERRATUM_AARCH64_H
#define LINKER_TARGETS_AARCH64_ERRATUM_AARCH64_H

#include <cstdint>
#include <vector>

namespace quarry::aarch64 {

struct Memory_access {
  bool is_access = false;
  uint32_t rt = 0;
  // The last register transferred; for vector lists Rt plus the count less
  // one, not reduced modulo 32.
  uint32_t rt2 = 0;
  bool is_load = false;
  bool is_pair = false;
};

Memory_access decode_memory_access(uint32_t word);
bool is_erratum_843419_sequence(uint32_t adrp, uint32_t second, uint32_t last);
bool is_erratum_835769_pair(uint32_t first, uint32_t second);

inline bool is_adrp(uint32_t word) { return (word & 0x9f000000) == 0x90000000; }
inline bool is_mrs_tpidr_el0(uint32_t word) { return (word & 0xffffffe0) == 0xd53bd040; }

// One site found in a code span: the instruction to move (its offset from
// the span's section start), the kind of stub and, for 843419, the ADRP.
struct Erratum_hit {
  uint32_t insn_offset;
  uint32_t insn;
  uint32_t kind;  // AArch64_stub_kind: 4 (843419) or 5 (835769)
  uint32_t adrp_offset;
};

// Walks the span [START, END) of CONTENTS, a section whose first byte is at
// SECTION_ADDRESS, and appends the hits in the order they get their stubs:
// every 843419 hit in address order, then every 835769 hit.
void scan_erratum_span(const unsigned char* contents, uint64_t start, uint64_t end, uint64_t section_address,
                       bool fix_843419, bool fix_835769, std::vector<Erratum_hit>* hits);

// The ADR an 843419 ADRP at PLACE becomes when its page lies within ADR's
// reach: same register, same page address. False when it does not reach.
bool adrp_to_adr(uint32_t adrp, uint64_t place, uint32_t* adr);

}  // namespace quarry::aarch64

#endif
