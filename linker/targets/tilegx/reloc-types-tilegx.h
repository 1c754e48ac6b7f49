// What the TILE-Gx scan and application share: the reference kinds of each
// relocation type (the table the symbol predicates read), the families the
// application acts on, the field of each 16-bit immediate and jump type in
// a 64-bit instruction bundle and the steps that put a value there, the
// data words, and the TLS choice and bundle rewrites both sides must agree
// on. Everything here works on plain values and bytes, so that it can be
// tried without a link.
#ifndef LINKER_TARGETS_TILEGX_RELOC_TYPES_TILEGX_H
#define LINKER_TARGETS_TILEGX_RELOC_TYPES_TILEGX_H

#include <cstdint>

#include "linker/relocs/tls-relax.h"
#include "linker/targets/scan-rules.h"

namespace quarry::tilegx {

// Reference kinds as the symbol predicates take them.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

// The kinds of a reference by relocation TYPE; 0 for type 0, types above
// 121 and those that refer to nothing.
uint8_t reference_flags(unsigned int type);

// Types 0 to 129 have a row; above them nothing is known.
constexpr unsigned int reloc_type_count = 130;

// One row of the field table: how far the value is shifted right, the
// lowest bundle bit of its field and the field's width.
struct Reloc_field_description {
  uint8_t right_shift;
  uint8_t bit_position;
  uint8_t field_width;
};

// The row of TYPE (below reloc_type_count) for the instances of SIZE (32
// or 64): the 32-bit instances shift the HW2 and HW3 forms by 31 only, so
// that those fields hold the sign of the 32-bit value.
const Reloc_field_description& field_description(int size, unsigned int type);

// What the application does with a type.
enum class Reloc_family : uint8_t {
  none,            // nothing to do
  data_absolute,   // a data word of S + A
  data_pcrel,      // a data word of S + A - P
  branch,          // the X1 branch offset
  jump,            // the X1 jump offset
  dest_imm8,       // the X1 destination immediate
  imm16_absolute,  // a 16-bit immediate of S + A
  imm16_pcrel,     // a 16-bit immediate of S + A - P (PLT-relative ones too)
  imm16_got,       // a 16-bit immediate of the GOT offset
  tls,             // the thread-local forms
  dynamic,         // the dynamic linker's types, never in an object
  unsupported,
};
Reloc_family reloc_family(unsigned int type);

// The 16-bit immediates of a moveli or the first of a sequence that builds
// a value from its top: the field's value is sign-extended by the
// instruction, so what lies above it must be its sign.
bool is_last_field(unsigned int type);

// The address-size value of an instance as a signed 64-bit number: a 32-bit
// value is taken as signed and sign-extended.
template <int size>
inline int64_t widen(uint64_t value) {
  if constexpr (size == 32)
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  else
    return static_cast<int64_t>(value);
}

// A bundle is a 64-bit word stored in the target's byte order.
uint64_t read_bundle(const unsigned char* place, bool big_endian);
void write_bundle(unsigned char* place, uint64_t bundle, bool big_endian);

// The insertion steps into BUNDLE. Each answers whether VALUE fits its
// field; BUNDLE is changed only when it does. insert_field serves the
// jump, GD call and 16-bit immediate types: only a *_LAST field checks that
// the value fits 16 signed bits after its shift (the others take their
// part of a wider value), and the jump types that their offset fits 27
// signed bits after the shift by 3.
bool insert_field(uint64_t* bundle, int64_t value, int size, unsigned int type);
// BROFF_X1: a 17-bit signed offset in bundles, split over bits 31-36 and
// 43-53.
bool insert_branch_offset(uint64_t* bundle, int64_t value);
// DEST_IMM8_X1: the low eight bits, split over bits 31-36 and 49-50.
void insert_dest_imm8(uint64_t* bundle, int64_t value);

// The data word of types 1-8 and its bytes (8, 4, 2, 1); 0 for others.
unsigned int data_word_bytes(unsigned int type);
// Whether VALUE fits BYTES bytes as a signed or an unsigned number.
bool data_word_fits(int64_t value, unsigned int bytes);
// The low BYTES bytes of VALUE, in the target's byte order.
void write_data_word(unsigned char* place, int64_t value, unsigned int bytes, bool big_endian);

// Nothing is relaxed in a shared object. IS_FINAL: the symbol's value is
// known at link time. A type that is no TLS code type is an internal
// error.
Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type);

// The rewrite of the bundle of a TLS call, add or load (types 112-121) for
// KIND, in the instances of SIZE: the kept bits, a register field copied
// where the new instruction reads it, and the new opcode bits. A pair the
// scan never chooses is an internal error.
uint64_t tls_relax(uint64_t bundle, unsigned int type, Tls_relaxation_kind kind, int size);

// The address-taking types that keep a function out of safe identical-code
// folding: the absolute, PC-relative and GOT 16-bit immediates.
bool type_may_take_address(unsigned int type);

// The reference kinds' part of the IFUNC rule of the scans (scan-rules.h).
inline constexpr Ifunc_plt_rule ifunc_plt_rule{reference_flags, ref_tls, Ifunc_tls_reference::through_plt};

}  // namespace quarry::tilegx

#endif
