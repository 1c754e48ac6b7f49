// The Cortex-A8 erratum: a 32-bit Thumb-2 branch whose first halfword is
// the last halfword of a 4 KiB page, after a 32-bit instruction that is
// not a branch, can go astray when its target lies in the same page. The
// fix sends such a branch to a stub that repeats it (a conditional branch
// becomes a B.W to a stub that tests the condition).
#ifndef LINKER_TARGETS_ARM_CORTEX_A8_ARM_H
#define LINKER_TARGETS_ARM_CORTEX_A8_ARM_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "linker/targets/arm/stub-arm.h"

namespace quarry::arm {

// What the relocation scan knows of a Thumb branch at a page's last
// halfword: whether it got a relocation stub (which avoids the erratum),
// its relocation type and its destination with the Thumb bit.
struct Cortex_a8_branch_record {
  bool has_reloc_stub;
  uint32_t r_type;
  uint32_t destination;
};
using Cortex_a8_records = std::unordered_map<uint32_t, Cortex_a8_branch_record>;

// A branch that needs a stub: at OFFSET of the section, the instruction
// as scanned, the stub's kind and its destination (with the Thumb bit for
// Thumb code).
struct Cortex_a8_hit {
  uint32_t offset;
  uint32_t insn;
  Arm_stub_kind kind;
  uint32_t destination;
};

// Scans Thumb code [START, END) of CONTENTS (SIZE bytes, the object's
// byte order BIG_ENDIAN), placed at ADDRESS. A 32-bit instruction whose
// second halfword would lie past the contents is taken as a 16-bit one.
void scan_span_for_cortex_a8_erratum(const unsigned char* contents, uint64_t size, uint32_t start, uint32_t end,
                                     uint32_t address, bool big_endian, bool blx_allowed,
                                     const Cortex_a8_records& records, std::vector<Cortex_a8_hit>* hits);

// Whether a branch at BRANCH_ADDRESS sent to its stub at STUB_ADDRESS
// reaches it, as a BL, B.W or BLX (whose offset counts from the word).
bool cortex_a8_branch_reaches(uint32_t stub_address, uint32_t branch_address);

// Points the branch at VIEW (at BRANCH_ADDRESS, relocated) at its stub of
// KIND at STUB_ADDRESS; a B<cond>.W becomes a B.W.
template <bool big_endian>
void apply_cortex_a8_workaround(Arm_stub_kind kind, uint32_t stub_address, unsigned char* view,
                                uint32_t branch_address);

}  // namespace quarry::arm

#endif
