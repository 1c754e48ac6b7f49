// The TILE-Gx relocation tables and the steps that put a value into a
// bundle or a data word. X0 and X1 are the two slots of a bundle that take
// a 16-bit immediate: bits 12-27 and bits 43-58.
#include "linker/targets/tilegx/reloc-types-tilegx.h"

#include <array>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/targets/tilegx/reloc-numbers-tilegx.h"

namespace quarry::tilegx {

namespace {

using namespace elf;

// The 16-bit immediate types by their X0 form (the X1 form is the next
// number) with the halfword they take: 0 for HW0, 1 for HW1 and so on.
struct Imm16_row {
  unsigned int x0_type;
  unsigned int halfword;
  // A last halfword has no wider field above it to carry the rest of the value, so insert_field
  // checks its range; the others are cut to 16 bits without a check.
  bool last;
};
// The field table and the last-halfword table are both built from these rows. Apart from the jump
// types, a type without a row here keeps a zero width in the field table, which insert_field
// refuses by its assertion.
constexpr Imm16_row imm16_rows[] = {
    {R_TILEGX_IMM16_X0_HW0, 0, false},
    {R_TILEGX_IMM16_X0_HW1, 1, false},
    {R_TILEGX_IMM16_X0_HW2, 2, false},
    {R_TILEGX_IMM16_X0_HW3, 3, false},
    {R_TILEGX_IMM16_X0_HW0_LAST, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST, 1, true},
    {R_TILEGX_IMM16_X0_HW2_LAST, 2, true},
    {R_TILEGX_IMM16_X0_HW0_PCREL, 0, false},
    {R_TILEGX_IMM16_X0_HW1_PCREL, 1, false},
    {R_TILEGX_IMM16_X0_HW2_PCREL, 2, false},
    {R_TILEGX_IMM16_X0_HW3_PCREL, 3, false},
    {R_TILEGX_IMM16_X0_HW0_LAST_PCREL, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST_PCREL, 1, true},
    {R_TILEGX_IMM16_X0_HW2_LAST_PCREL, 2, true},
    {R_TILEGX_IMM16_X0_HW0_GOT, 0, false},
    {R_TILEGX_IMM16_X0_HW0_PLT_PCREL, 0, false},
    {R_TILEGX_IMM16_X0_HW1_PLT_PCREL, 1, false},
    {R_TILEGX_IMM16_X0_HW2_PLT_PCREL, 2, false},
    {R_TILEGX_IMM16_X0_HW0_LAST_GOT, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST_GOT, 1, true},
    {R_TILEGX_IMM16_X0_HW0_TLS_GD, 0, false},
    {R_TILEGX_IMM16_X0_HW0_TLS_LE, 0, false},
    {R_TILEGX_IMM16_X0_HW0_LAST_TLS_LE, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST_TLS_LE, 1, true},
    {R_TILEGX_IMM16_X0_HW0_LAST_TLS_GD, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST_TLS_GD, 1, true},
    {R_TILEGX_IMM16_X0_HW0_TLS_IE, 0, false},
    {R_TILEGX_IMM16_X0_HW0_LAST_PLT_PCREL, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST_PLT_PCREL, 1, true},
    {R_TILEGX_IMM16_X0_HW2_LAST_PLT_PCREL, 2, true},
    {R_TILEGX_IMM16_X0_HW0_LAST_TLS_IE, 0, true},
    {R_TILEGX_IMM16_X0_HW1_LAST_TLS_IE, 1, true},
};

constexpr unsigned int x0_imm16_position = 12;
constexpr unsigned int x1_imm16_position = 43;
constexpr unsigned int jump_position = 31;
// insert_field recognises a jump by this width, so a new field of the same width would get the
// jump's range check as well.
constexpr unsigned int jump_width = 27;
constexpr unsigned int bundle_shift = 3;  // offsets count 8-byte bundles

using Field_table = std::array<Reloc_field_description, reloc_type_count>;

// The branch offset and the 8-bit destination immediate are split over two bit ranges, which one
// row cannot express: they stay zero here and go through insert_branch_offset and
// insert_dest_imm8.
constexpr Field_table make_field_table(int size) {
  Field_table table{};
  for (unsigned int type : {R_TILEGX_JUMPOFF_X1, R_TILEGX_JUMPOFF_X1_PLT, R_TILEGX_TLS_GD_CALL})
    table[type] = {bundle_shift, jump_position, jump_width};
  for (const Imm16_row& row : imm16_rows) {
    // A 32-bit value has no bits above 31: the upper halfwords are its
    // sign.
    const unsigned int shift = size == 32 && row.halfword >= 2 ? 31 : 16 * row.halfword;
    table[row.x0_type] = {static_cast<uint8_t>(shift), x0_imm16_position, 16};
    table[row.x0_type + 1] = {static_cast<uint8_t>(shift), x1_imm16_position, 16};
  }
  return table;
}

constexpr Field_table fields32 = make_field_table(32);
constexpr Field_table fields64 = make_field_table(64);

constexpr std::array<bool, reloc_type_count> make_last_table() {
  std::array<bool, reloc_type_count> table{};
  for (const Imm16_row& row : imm16_rows)
    if (row.last) table[row.x0_type] = table[row.x0_type + 1] = true;
  return table;
}
constexpr std::array<bool, reloc_type_count> last_fields = make_last_table();

// BITS must be from 1 to 63, so that the limit can be formed. For 16 bits the range is -0x8000 to
// 0x7fff: the limit itself is excluded at the upper end.
bool fits_signed(int64_t value, unsigned int bits) {
  const int64_t limit = int64_t{1} << (bits - 1);
  return value >= -limit && value < limit;
}

}  // namespace

// The ranges lean on the relocation numbers: an X0 type and its X1 form are neighbours and related
// halfwords lie together, so a renumbered or inserted type can change its flags without an edit
// here. Types outside the ranges, R_TILEGX_COPY for one, answer 0.
uint8_t reference_flags(unsigned int type) {
  if (type >= 1 && type <= 4) return ref_absolute;
  if (type >= 5 && type <= 8) return ref_relative;
  if (type == R_TILEGX_BROFF_X1) return ref_relative;
  if (type == R_TILEGX_JUMPOFF_X1 || type == R_TILEGX_JUMPOFF_X1_PLT) return ref_relative | ref_call;
  if (type >= R_TILEGX_IMM16_X0_HW0 && type <= R_TILEGX_IMM16_X1_HW2_LAST) return ref_absolute;
  if (type >= R_TILEGX_IMM16_X0_HW0_PCREL && type <= R_TILEGX_IMM16_X1_HW2_LAST_PCREL) return ref_relative;
  if (type == R_TILEGX_IMM16_X0_HW0_GOT || type == R_TILEGX_IMM16_X1_HW0_GOT) return ref_absolute;
  if (type >= R_TILEGX_IMM16_X0_HW0_PLT_PCREL && type <= R_TILEGX_IMM16_X1_HW2_PLT_PCREL)
    return ref_relative | ref_call;
  if (type >= R_TILEGX_IMM16_X0_HW0_LAST_GOT && type <= R_TILEGX_IMM16_X1_HW1_LAST_GOT) return ref_absolute;
  // This range also covers the TLS_LE types, whose numbers lie between the first and the last
  // TLS_GD ones.
  if (type >= R_TILEGX_IMM16_X0_HW0_TLS_GD && type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_GD) return ref_tls;
  if (type == R_TILEGX_IMM16_X0_HW0_TLS_IE || type == R_TILEGX_IMM16_X1_HW0_TLS_IE) return ref_tls;
  if (type >= R_TILEGX_IMM16_X0_HW0_LAST_PLT_PCREL && type <= R_TILEGX_IMM16_X1_HW2_LAST_PLT_PCREL)
    return ref_relative | ref_call;
  if (type >= R_TILEGX_IMM16_X0_HW0_LAST_TLS_IE && type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_IE) return ref_tls;
  if (type == R_TILEGX_TLS_DTPOFF64) return ref_tls;
  if (type >= R_TILEGX_TLS_DTPMOD32 && type <= R_TILEGX_IMM8_Y1_TLS_ADD) return ref_tls;
  return 0;
}

const Reloc_field_description& field_description(int size, unsigned int type) {
  internal_assert(type < reloc_type_count);
  return size == 32 ? fields32[type] : fields64[type];
}

// The switch settles the types that stand alone, and the range tests after it sort the remaining
// halfword and TLS types. A type that neither names, R_TILEGX_IRELATIVE for one, is unsupported.
Reloc_family reloc_family(unsigned int type) {
  switch (type) {
    case R_TILEGX_NONE:
    case R_TILEGX_GNU_VTINHERIT:
    case R_TILEGX_GNU_VTENTRY:
      return Reloc_family::none;
    case R_TILEGX_64:
    case R_TILEGX_32:
    case R_TILEGX_16:
    case R_TILEGX_8:
      return Reloc_family::data_absolute;
    case R_TILEGX_64_PCREL:
    case R_TILEGX_32_PCREL:
    case R_TILEGX_16_PCREL:
    case R_TILEGX_8_PCREL:
      return Reloc_family::data_pcrel;
    case R_TILEGX_BROFF_X1:
      return Reloc_family::branch;
    case R_TILEGX_JUMPOFF_X1:
    case R_TILEGX_JUMPOFF_X1_PLT:
      return Reloc_family::jump;
    case R_TILEGX_DEST_IMM8_X1:
      return Reloc_family::dest_imm8;
    case R_TILEGX_IMM16_X0_HW0_GOT:
    case R_TILEGX_IMM16_X1_HW0_GOT:
    case R_TILEGX_IMM16_X0_HW0_LAST_GOT:
    case R_TILEGX_IMM16_X1_HW0_LAST_GOT:
    case R_TILEGX_IMM16_X0_HW1_LAST_GOT:
    case R_TILEGX_IMM16_X1_HW1_LAST_GOT:
      return Reloc_family::imm16_got;
    case R_TILEGX_COPY:
    case R_TILEGX_GLOB_DAT:
    case R_TILEGX_JMP_SLOT:
    case R_TILEGX_RELATIVE:
    case R_TILEGX_TLS_DTPMOD64:
    case R_TILEGX_TLS_DTPOFF64:
    case R_TILEGX_TLS_TPOFF64:
    case R_TILEGX_TLS_DTPMOD32:
    case R_TILEGX_TLS_DTPOFF32:
    case R_TILEGX_TLS_TPOFF32:
      return Reloc_family::dynamic;
    default:
      break;
  }
  if (type >= R_TILEGX_IMM16_X0_HW0 && type <= R_TILEGX_IMM16_X1_HW2_LAST) return Reloc_family::imm16_absolute;
  if ((type >= R_TILEGX_IMM16_X0_HW0_PCREL && type <= R_TILEGX_IMM16_X1_HW2_LAST_PCREL) ||
      (type >= R_TILEGX_IMM16_X0_HW0_PLT_PCREL && type <= R_TILEGX_IMM16_X1_HW2_PLT_PCREL) ||
      (type >= R_TILEGX_IMM16_X0_HW0_LAST_PLT_PCREL && type <= R_TILEGX_IMM16_X1_HW2_LAST_PLT_PCREL))
    return Reloc_family::imm16_pcrel;
  if ((type >= R_TILEGX_IMM16_X0_HW0_TLS_GD && type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_GD) ||
      type == R_TILEGX_IMM16_X0_HW0_TLS_IE || type == R_TILEGX_IMM16_X1_HW0_TLS_IE ||
      (type >= R_TILEGX_IMM16_X0_HW0_LAST_TLS_IE && type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_IE) ||
      (type >= R_TILEGX_TLS_GD_CALL && type <= R_TILEGX_IMM8_Y1_TLS_ADD))
    return Reloc_family::tls;
  return Reloc_family::unsupported;
}

bool is_last_field(unsigned int type) { return type < reloc_type_count && last_fields[type]; }

uint64_t read_bundle(const unsigned char* place, bool big_endian) {
  return big_endian ? elf::read_value<true, uint64_t>(place) : elf::read_value<false, uint64_t>(place);
}

void write_bundle(unsigned char* place, uint64_t bundle, bool big_endian) {
  if (big_endian)
    elf::write_value<true>(place, bundle);
  else
    elf::write_value<false>(place, bundle);
}

// A false answer leaves the bundle untouched, so a caller can report the overflow and go on. For
// 0x12345678 with the X1 HW1_LAST type the shift by 16 gives 0x1234, which fits and replaces bits
// 43 to 58.
bool insert_field(uint64_t* bundle, int64_t value, int size, unsigned int type) {
  const Reloc_field_description& row = field_description(size, type);
  internal_assert(row.field_width != 0);
  const int64_t shifted = value >> row.right_shift;
  if (is_last_field(type) && !fits_signed(shifted, 16)) return false;
  // Counted in bundles, 27 signed bits reach from -2^29 to 2^29 - 8 bytes.
  if (row.field_width == jump_width && !fits_signed(shifted, jump_width)) return false;
  const uint64_t mask = (uint64_t{1} << row.field_width) - 1;
  *bundle = (*bundle & ~(mask << row.bit_position)) | ((static_cast<uint64_t>(shifted) & mask) << row.bit_position);
  return true;
}

// The 17-bit bundle count is split: its low six bits go to bits 31 to 36 and the upper eleven to
// bits 43 to 53, leaving bits 37 to 42, a source register, alone. An offset of 0x1008 is 0x201
// bundles, stored as 1 and 8.
bool insert_branch_offset(uint64_t* bundle, int64_t value) {
  const int64_t shifted = value >> bundle_shift;
  if (!fits_signed(shifted, 17)) return false;
  const uint64_t bits = static_cast<uint64_t>(shifted);
  *bundle = (*bundle & 0xFFC007E07FFFFFFFull) | ((bits & 0x3f) << 31) | (((bits >> 6) & 0x7ff) << 43);
  return true;
}

// There is no range test and no answer: bits above the low eight are dropped. The value -2 has the
// low byte 0xFE, stored as 0x3E at bit 31 and 3 at bit 49.
void insert_dest_imm8(uint64_t* bundle, int64_t value) {
  const uint64_t bits = static_cast<uint64_t>(value);
  *bundle = (*bundle & ~((uint64_t{0x3f} << 31) | (uint64_t{0x3} << 49))) | ((bits & 0x3f) << 31) |
            (((bits >> 6) & 0x3) << 49);
}

unsigned int data_word_bytes(unsigned int type) {
  switch (type) {
    case R_TILEGX_64:
    case R_TILEGX_64_PCREL:
      return 8;
    case R_TILEGX_32:
    case R_TILEGX_32_PCREL:
      return 4;
    case R_TILEGX_16:
    case R_TILEGX_16_PCREL:
      return 2;
    case R_TILEGX_8:
    case R_TILEGX_8_PCREL:
      return 1;
    default:
      return 0;
  }
}

// A word may hold a signed or an unsigned quantity, so both readings are accepted: one byte takes
// -128 to 255, while 256 and -129 are refused. BYTES must not be 0.
bool data_word_fits(int64_t value, unsigned int bytes) {
  // Eight bytes hold whatever int64_t can, and the shift by 64 that the test below would need is
  // undefined.
  if (bytes >= 8) return true;
  const unsigned int bits = 8 * bytes;
  return fits_signed(value, bits) || (value >= 0 && value < (int64_t{1} << bits));
}

void write_data_word(unsigned char* place, int64_t value, unsigned int bytes, bool big_endian) {
  const uint64_t bits = static_cast<uint64_t>(value);
  for (unsigned int i = 0; i < bytes; ++i) {
    const unsigned int shift = 8 * (big_endian ? bytes - 1 - i : i);
    place[i] = static_cast<unsigned char>(bits >> shift);
  }
}

// The answer depends on the kind of sequence, not on which instruction of it is asked about, so
// the halfwords, the call and the adds of one sequence change together if they are given the same
// first two arguments.
Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type) {
  // This comes before the switch, so a shared output accepts a type that the switch does not list;
  // for other output such a type reaches the unreachable mark.
  if (output_is_shared) return tls_no_relaxation;
  switch (type) {
    case R_TILEGX_IMM16_X0_HW0_TLS_GD:
    case R_TILEGX_IMM16_X1_HW0_TLS_GD:
    case R_TILEGX_IMM16_X0_HW0_LAST_TLS_GD:
    case R_TILEGX_IMM16_X1_HW0_LAST_TLS_GD:
    case R_TILEGX_IMM16_X0_HW1_LAST_TLS_GD:
    case R_TILEGX_IMM16_X1_HW1_LAST_TLS_GD:
    case R_TILEGX_TLS_GD_CALL:
    case R_TILEGX_IMM8_X0_TLS_GD_ADD:
    case R_TILEGX_IMM8_X1_TLS_GD_ADD:
    case R_TILEGX_IMM8_Y0_TLS_GD_ADD:
    case R_TILEGX_IMM8_Y1_TLS_GD_ADD:
      return is_final ? tls_to_local_exec : tls_to_initial_exec;
    case R_TILEGX_IMM16_X0_HW0_TLS_LE:
    case R_TILEGX_IMM16_X1_HW0_TLS_LE:
    case R_TILEGX_IMM16_X0_HW0_LAST_TLS_LE:
    case R_TILEGX_IMM16_X1_HW0_LAST_TLS_LE:
    case R_TILEGX_IMM16_X0_HW1_LAST_TLS_LE:
    case R_TILEGX_IMM16_X1_HW1_LAST_TLS_LE:
      return tls_no_relaxation;
    case R_TILEGX_IMM16_X0_HW0_TLS_IE:
    case R_TILEGX_IMM16_X1_HW0_TLS_IE:
    case R_TILEGX_IMM16_X0_HW0_LAST_TLS_IE:
    case R_TILEGX_IMM16_X1_HW0_LAST_TLS_IE:
    case R_TILEGX_IMM16_X0_HW1_LAST_TLS_IE:
    case R_TILEGX_IMM16_X1_HW1_LAST_TLS_IE:
    case R_TILEGX_TLS_IE_LOAD:
    case R_TILEGX_IMM8_X0_TLS_ADD:
    case R_TILEGX_IMM8_X1_TLS_ADD:
    case R_TILEGX_IMM8_Y0_TLS_ADD:
    case R_TILEGX_IMM8_Y1_TLS_ADD:
      return is_final ? tls_to_local_exec : tls_no_relaxation;
    default:
      internal_unreachable();
  }
}

namespace {

// One row of the TLS rewrites. COPY_FROM and COPY_TO are the lowest bits of
// two 6-bit register fields (0 when nothing is copied): the destination
// register becomes the source the new instruction reads.
struct Tls_rewrite {
  // Bits of the old bundle that survive. The copied field and the constant are ORed in, so their
  // bits must be clear in this mask, and the constant must be zero where a field is copied.
  uint64_t keep;
  unsigned int copy_from, copy_to;
  uint64_t constant32, constant64;
};

// The register fields: X0 (and Y0) destination at bit 0, first source at 6,
// second source at 12; X1 (and Y1) at 31, 37 and 43. Register 53 is the
// thread pointer, 63 the zero register.
constexpr unsigned int dest0 = 0, src0a = 6, src0b = 12, dest1 = 31, src1a = 37, src1b = 43;
// Bit 0 is a real position, dest0, so the mark for no copy has to be a number that no bit of a
// bundle has. tls_relax compares only copy_from with it.
constexpr unsigned int no_copy = 64;

// The initial-exec load of the offset from the GOT: ld4s or ld.
constexpr Tls_rewrite ie_load = {0xC00000007FFFFFFFull, no_copy, no_copy, 0x286A980000000000ull, 0x286AE80000000000ull};

// The result points into static tables and is null for a pair that has no rewrite. The four-row
// tables are indexed in the order X0, X1, Y0, Y1.
const Tls_rewrite* find_tls_rewrite(unsigned int type, Tls_relaxation_kind kind) {
  // What each add becomes: with the pair kept, an add of the zero register
  // (the call returns the address); relaxed, an add of the thread pointer
  // to the offset the fields now hold, or, for the TLS_ADD forms, a move.
  static constexpr Tls_rewrite call_to_le = {0xC00000007FFFFFFFull, no_copy, no_copy, 0x283BF80000000000ull,
                                             0x283BF80000000000ull};
  // The Y masks keep bits 20 to 26 or 51 to 57, which the X masks clear: in a Y bundle those bits
  // belong to the third slot. In 0x5107F000 the second source, bits 12 to 17, is 63, the zero
  // register.
  static constexpr Tls_rewrite gd_add_keep[4] = {
      {0xFFFFFFFF80000FFFull, no_copy, no_copy, 0x5107F000ull, 0x5107F000ull},
      {0xC00007FFFFFFFFFFull, no_copy, no_copy, 0x283BF80000000000ull, 0x283BF80000000000ull},
      {0xFFFFFFFF87F00FFFull, no_copy, no_copy, 0x500BF000ull, 0x500BF000ull},
      {0xC3F807FFFFFFFFFFull, no_copy, no_copy, 0x2C05F80000000000ull, 0x2C05F80000000000ull},
  };
  static constexpr Tls_rewrite gd_add_relaxed[4] = {
      {0xFFFFFFFF80000FFFull, no_copy, no_copy, 0x500B5000ull, 0x500F5000ull},
      {0xC00007FFFFFFFFFFull, no_copy, no_copy, 0x2805A80000000000ull, 0x2807A80000000000ull},
      {0xFFFFFFFF87F00FFFull, no_copy, no_copy, 0x28035000ull, 0x28075000ull},
      {0xC3F807FFFFFFFFFFull, no_copy, no_copy, 0x1801A80000000000ull, 0x1803A80000000000ull},
  };
  static constexpr Tls_rewrite ie_load_to_le = {0xC00007FFFFFFFFFFull, no_copy, no_copy, 0x283BF80000000000ull,
                                                0x283BF80000000000ull};
  // Here bits 31 to 42 are kept, so the load uses the marked instruction's own destination and
  // address registers; the ie_load row above clears them, since in a call they are part of the
  // offset.
  static constexpr Tls_rewrite ie_load_keep = {0xC00007FFFFFFFFFFull, no_copy, no_copy, 0x286A980000000000ull,
                                               0x286AE80000000000ull};
  static constexpr Tls_rewrite tls_add_keep[4] = {
      {0xFFFFFFFF80000FFFull, dest0, src0b, 0x50080000ull, 0x500C0000ull},
      {0xC00007FFFFFFFFFFull, dest1, src1b, 0x2804000000000000ull, 0x2806000000000000ull},
      {0xFFFFFFFF87F00FFFull, dest0, src0b, 0x28000000ull, 0x28040000ull},
      {0xC3F807FFFFFFFFFFull, dest1, src1b, 0x1800000000000000ull, 0x1802000000000000ull},
  };
  // The masks clear the first source too, so that the destination register can be ORed into it;
  // with the zero register as second source, the register keeps its value.
  static constexpr Tls_rewrite tls_add_to_le[4] = {
      {0xFFFFFFFF8000003Full, dest0, src0a, 0x5107F000ull, 0x5107F000ull},
      {0xC000001FFFFFFFFFull, dest1, src1a, 0x283BF80000000000ull, 0x283BF80000000000ull},
      {0xFFFFFFFF87F0003Full, dest0, src0a, 0x500BF000ull, 0x500BF000ull},
      {0xC3F8001FFFFFFFFFull, dest1, src1a, 0x2C05F80000000000ull, 0x2C05F80000000000ull},
  };
  switch (type) {
    case R_TILEGX_TLS_GD_CALL:
      if (kind == tls_to_local_exec) return &call_to_le;
      if (kind == tls_to_initial_exec) return &ie_load;
      // A call that is not relaxed has no rewrite, so tls_relax must not be asked for one.
      return nullptr;
    case R_TILEGX_IMM8_X0_TLS_GD_ADD:
    case R_TILEGX_IMM8_X1_TLS_GD_ADD:
    case R_TILEGX_IMM8_Y0_TLS_GD_ADD:
    case R_TILEGX_IMM8_Y1_TLS_GD_ADD: {
      // The four types must be numbered in a row as X0, X1, Y0, Y1, like the table rows; otherwise
      // the index picks another slot's masks.
      const unsigned int slot = type - R_TILEGX_IMM8_X0_TLS_GD_ADD;
      return kind == tls_no_relaxation ? &gd_add_keep[slot] : &gd_add_relaxed[slot];
    }
    case R_TILEGX_TLS_IE_LOAD:
      if (kind == tls_no_relaxation) return &ie_load_keep;
      if (kind == tls_to_local_exec) return &ie_load_to_le;
      return nullptr;
    case R_TILEGX_IMM8_X0_TLS_ADD:
    case R_TILEGX_IMM8_X1_TLS_ADD:
    case R_TILEGX_IMM8_Y0_TLS_ADD:
    case R_TILEGX_IMM8_Y1_TLS_ADD: {
      const unsigned int slot = type - R_TILEGX_IMM8_X0_TLS_ADD;
      if (kind == tls_no_relaxation) return &tls_add_keep[slot];
      if (kind == tls_to_local_exec) return &tls_add_to_le[slot];
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// TYPE and KIND must be a pair that has a rewrite. For an X0 TLS_ADD with destination 7 and no
// relaxation at 64 bits, the mask keeps the 7, the copy adds 0x7000 and the constant 0x500C0000,
// giving 0x500C7007.
uint64_t tls_relax(uint64_t bundle, unsigned int type, Tls_relaxation_kind kind, int size) {
  const Tls_rewrite* rewrite = find_tls_rewrite(type, kind);
  internal_assert(rewrite != nullptr);
  uint64_t result = bundle & rewrite->keep;
  if (rewrite->copy_from != no_copy) result |= ((bundle >> rewrite->copy_from) & 0x3f) << rewrite->copy_to;
  return result | (size == 32 ? rewrite->constant32 : rewrite->constant64);
}

// The first range covers the absolute, PC-relative and first GOT halfwords. The gap before the
// second holds the PLT-relative types, which are left out; data words answer false as well.
bool type_may_take_address(unsigned int type) {
  return (type >= R_TILEGX_IMM16_X0_HW0 && type <= R_TILEGX_IMM16_X1_HW0_GOT) ||
         (type >= R_TILEGX_IMM16_X0_HW0_LAST_GOT && type <= R_TILEGX_IMM16_X1_HW1_LAST_GOT);
}

}  // namespace quarry::tilegx
