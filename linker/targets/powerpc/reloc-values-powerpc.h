// How a PowerPC relocation's value is finished and written: what is taken
// from the value before the write (the place, the TOC base, the TLS biases),
// which overflow test the field takes, and the field itself: whole words,
// the 24- and 14-bit branch displacements, and the 16-bit halfwords of
// instructions with their DS and DQ forms. A 16-bit field sits in the
// halfword the relocation points at; the instruction word holding it starts
// there on little-endian and two bytes before on big-endian.
#ifndef LINKER_TARGETS_POWERPC_RELOC_VALUES_POWERPC_H
#define LINKER_TARGETS_POWERPC_RELOC_VALUES_POWERPC_H

#include <cstdint>

namespace quarry::powerpc {

// What step 5 of a relocation takes from its value.
enum class Adjustment { none, place, section, toc_base, tp_offset, dtp_offset };
Adjustment value_adjustment(int size, unsigned int r_type);

// The thread pointer sits 0x7000 past the start of the static TLS block and
// the DTP pointer 0x8000 past a module's block, so that signed 16-bit
// offsets reach 64 KiB of it.
constexpr uint64_t tp_offset = 0x7000;
constexpr uint64_t dtp_offset = 0x8000;
// The TOC base lies 0x8000 past the start of the GOT's output section.
constexpr uint64_t toc_bias = 0x8000;

enum class Overflow { none, signed_value, unsigned_value, bitfield, by_instruction };

enum class Field {
  nothing,      // markers and vtable notes: nothing to write
  word32,       // a 32-bit word
  branch24,     // the LI field of b/bl (bits 0x03fffffc)
  branch14,     // the BD field of bc (bits 0x0000fffc)
  low16,        // the halfword (32-bit: with the DS/DQ forms of the instruction)
  ds16,         // the halfword in DS or DQ form
  hi16,         // value >> 16
  ha16,         // (value + 0x8000) >> 16
  higher16,     // value >> 32
  highera16,    // (value + 0x8000) >> 32
  highest16,    // value >> 48
  highesta16,   // (value + 0x8000) >> 48
  unaligned32,  // 4 bytes, no alignment assumed
  unaligned16,  // 2 bytes
  word64,       // a 64-bit word
  unaligned64,  // 8 bytes
  rel16dx_ha,   // the split field of addpcis
  tocsave,      // the TOC save point (the call-site code edits own it)
  unexpected,   // a dynamic type in an object: "unexpected reloc %u in object file"
  unsupported,  // "unsupported reloc %u"
};

struct Field_rule {
  Field field;
  Overflow overflow;
};

// The field and check of R_TYPE in output of class SIZE; EXECUTABLE says the
// data section holds code (ADDR16 there is checked by its instruction).
Field_rule field_rule(int size, unsigned int r_type, bool executable);

// The check an instruction INSN takes for a by-instruction field: cmpli the
// bitfield one, ori, xori and andi. the unsigned one, anything else signed.
Overflow overflow_of_instruction(uint32_t insn);

// Whether VALUE (of SIZE bits, read signed) fits a field of BITS bits
// under KIND.
bool value_fits(Overflow kind, unsigned int bits, uint64_t value, int size);

enum class Apply_status { done, overflow, bad_offset };

// Writes VALUE into the field of RULE at OFFSET of VIEW, in the output's
// byte order, and tests it. The whole field must lie in the view (a 16-bit
// field: the instruction word that holds it); otherwise nothing is written
// and the result is bad_offset. An overflow still writes the truncated bits.
template <bool big_endian>
Apply_status apply_field(Field_rule rule, int size, unsigned char* view, uint64_t view_size, uint64_t offset,
                         uint64_t value);

// The byte offset of the instruction word that holds the 16-bit field at
// OFFSET, or false when that word is not inside a view of VIEW_SIZE bytes.
template <bool big_endian>
bool halfword_insn_offset(uint64_t view_size, uint64_t offset, uint64_t* insn_offset);

// The branch-prediction bits of a BRTAKEN or BRNTAKEN conditional branch
// INSN; other types leave it.
uint32_t apply_branch_hint(uint32_t insn, unsigned int r_type);

template <bool big_endian>
uint32_t read32(const unsigned char* p);
template <bool big_endian>
void write32(unsigned char* p, uint32_t value);
template <bool big_endian>
uint64_t read64(const unsigned char* p);
template <bool big_endian>
void write64(unsigned char* p, uint64_t value);

}  // namespace quarry::powerpc

#endif
