// The AArch64 relocation property table: one row per static relocation the
// back end supports, saying what the relocation refers to (for the scan's
// dynamic-relocation and PLT decisions), which instruction field it patches,
// how the field bits are cut from the value and which values fit. Scanning,
// application and the messages all start from the row; nothing else tests a
// relocation number to find a field width.
#ifndef LINKER_TARGETS_AARCH64_RELOC_TYPES_AARCH64_H
#define LINKER_TARGETS_AARCH64_RELOC_TYPES_AARCH64_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarry {

// The place a relocation patches; indexes insn_field_layouts.
enum Insn_kind : int {
  insn_none = 0,
  insn_movw,
  insn_ld_literal,
  insn_adr,
  insn_adrp,
  insn_add,
  insn_ldst,
  insn_tbz,
  insn_condbr,
  insn_b,
  insn_bl,
  insn_kind_count
};

struct Insn_field_layout {
  uint64_t mask;
  int low_bit;
  int second_low_bit;  // -1 unless the field is split (ADR, ADRP)
};

extern const Insn_field_layout insn_field_layouts[insn_kind_count];

enum Reloc_origin : int { origin_static = 1, origin_dynamic = 2 };

// What a relocation refers to; handed unchanged to the symbol predicates
// that decide on dynamic relocations and PLT use.
enum Reference_kind : uint32_t {
  ref_abs = 1,
  ref_rel = 2,
  ref_tls = 4,
  ref_call = 8,
};

using Range_check_fn = bool (*)(int64_t x);
using Bit_select_fn = uint64_t (*)(uint64_t x);

struct AArch64_reloc_descriptor {
  uint32_t code;
  const char* name;
  Reloc_origin origin;
  bool implemented;
  uint32_t reference_kinds;
  Insn_kind insn_kind;
  Range_check_fn range_check;
  Bit_select_fn bit_select;
};

enum Reloc_apply_status : int { apply_ok = 0, apply_overflow = 1, apply_bad_opcode = 2 };

class AArch64_reloc_descriptor_table {
 public:
  static constexpr int slot_count = 300;

  AArch64_reloc_descriptor_table();
  AArch64_reloc_descriptor_table(const AArch64_reloc_descriptor_table&) = delete;
  AArch64_reloc_descriptor_table& operator=(const AArch64_reloc_descriptor_table&) = delete;

  // The row of CODE, or null. A code outside the valid ranges is reported
  // as a link error; a valid code without a row is the caller's to report.
  const AArch64_reloc_descriptor* find_descriptor(uint32_t code) const {
    int slot = code_to_array_index(code);
    return slot < 0 ? nullptr : slots_[slot];
  }

  // "reloc NAME", "unimplemented reloc NAME", "dynamic reloc NAME" or
  // "invalid reloc CODE", for messages.
  std::string reloc_name_in_error_message(uint32_t code) const;

  // The slot of CODE, or -1 (after the error) when the code is invalid.
  static int code_to_array_index(uint32_t code);

  // Every row, in code order, for the code and tests that walk them.
  static const AArch64_reloc_descriptor* rows();
  static size_t row_count();

 private:
  const AArch64_reloc_descriptor* slots_[slot_count];
};

// Built once, when an AArch64 target becomes the link's target; read-only
// afterwards, from any thread.
extern AArch64_reloc_descriptor_table* aarch64_reloc_descriptors;

// ILP32 (ELF32) objects number their static relocations apart, from 1 (the
// P32 forms of the AArch64 ELF ABI). The row of a P32 relocation carries the
// code of the ELF64 relocation it computes like, so scanning and application
// run unchanged on it, its own name, and the field and check of the 32-bit
// model where they differ (the GOT loads read 4-byte words). Null for a code
// with no row: the dynamic forms, and those the ILP32 instances do not take.
const AArch64_reloc_descriptor* find_p32_descriptor(uint32_t p32_code);

// Every P32 row with its ELF32 number, in number order, for tests.
struct P32_reloc_row {
  uint32_t p32_code;
  AArch64_reloc_descriptor row;
};
const P32_reloc_row* p32_reloc_rows(size_t* count);

// Writes the row's bits of X into the single contiguous field of the 32-bit
// instruction word at PLACE and reports whether X passed the row's check;
// the word is written either way.
Reloc_apply_status reloc_common(unsigned char* place, int64_t x, const AArch64_reloc_descriptor* row);

// MOVZ for a non-negative X, MOVN (with the inverted value) for a negative
// one, keeping the register and shift bits.
Reloc_apply_status insert_movw_signed(unsigned char* place, int64_t x, const AArch64_reloc_descriptor* row);

}  // namespace quarry

#endif
