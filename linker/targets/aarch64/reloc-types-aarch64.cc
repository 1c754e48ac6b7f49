// The rows of the AArch64 relocation property table, after the static
// relocations of the AArch64 ELF ABI, and the one routine that writes a value
// into an instruction field by a row.
#include "linker/targets/aarch64/reloc-types-aarch64.h"

#include <algorithm>
#include <cstdio>

#include "linker/base/errors.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"

namespace quarry {

// Starts out null, so it has to be pointed at a constructed table before anything is looked up
// through it. The P32 lookups in this file read a static array and do not depend on it.
AArch64_reloc_descriptor_table* aarch64_reloc_descriptors = nullptr;

// Indexed by Insn_kind, so the entries must stay in the order of that enum. An entry holds the
// mask of the bits to replace, the lowest bit of the field, and the lowest bit of a second part,
// with -1 where there is none. For insn_movw, 0x1fffe0 covers the 16 bits from bit 5 to bit 20.
const Insn_field_layout insn_field_layouts[insn_kind_count] = {
    {0, -1, -1},          // insn_none: a data word
    {0x1fffe0, 5, -1},    // insn_movw: imm16
    {0xffffe0, 5, -1},    // insn_ld_literal: imm19
    {0x60ffffe0, 29, 5},  // insn_adr: immlo, immhi
    {0x60ffffe0, 29, 5},  // insn_adrp
    {0x3ffc00, 10, -1},   // insn_add: imm12
    {0x3ffc00, 10, -1},   // insn_ldst: scaled imm12
    {0x7ffe0, 5, -1},     // insn_tbz: imm14
    {0xffffe0, 5, -1},    // insn_condbr: imm19
    {0x3ffffff, 0, -1},   // insn_b: imm26
    {0x3ffffff, 0, -1},   // insn_bl: imm26
};

namespace {

// The checks are written on unsigned sums so that they are exact at the
// edges and never overflow: -2^lo <= X < 2^hi holds exactly when X + 2^lo,
// taken as unsigned, is at most 2^lo + 2^hi - 1. The data relocations accept
// both signed and unsigned values of their width, hence the two exponents.
template <int lo, int hi>
bool signed_range(int64_t x) {
  // With both exponents 20, -2^20 becomes 0 and passes, while -2^20 - 1 wraps to the largest
  // unsigned value and fails. 2^20 - 1 becomes 2^21 - 1, exactly the limit, and 2^20 is one too
  // many.
  return static_cast<uint64_t>(x) + (uint64_t{1} << lo) <= (uint64_t{1} << lo) + (uint64_t{1} << hi) - 1;
}

// The conversion to unsigned rejects negative values without a second comparison, since -1 becomes
// 2^64 - 1. The number of bits must stay below 64 for the shift to be defined.
template <int bits>
bool unsigned_below(int64_t x) {
  return static_cast<uint64_t>(x) <= (uint64_t{1} << bits) - 1;
}

// The scaled load/store offsets are already the low 12 bits of an address;
// only their alignment to the access size can be wrong.
template <int low_bits>
bool aligned(int64_t x) {
  // With three low bits the mask is 7: 16 passes, and 12 leaves 4 and fails. Negative multiples
  // pass too, since -8 also ends in three zero bits.
  return (static_cast<uint64_t>(x) & ((uint64_t{1} << low_bits) - 1)) == 0;
}

// Stands in the rows that can never overflow, so that range_check is always callable and its
// callers need no null test. Besides the _NC forms these include the 64-bit data words and
// MOVW_UABS_G3, which takes the topmost 16 bits.
bool no_check(int64_t) { return true; }

// Returns bits high down to low of the value, moved down to bit 0; reloc_common later shifts them
// up to the field. The bits below low are dropped without notice: bits<20, 2> turns a distance of
// 8 into 2, the count of instructions.
template <int high, int low>
uint64_t bits(uint64_t x) {
  // Limits the width to 63 bits, so the shift that builds the mask stays below 64 and is defined.
  static_assert(high >= low && high - low < 63);
  return (x >> low) & ((uint64_t{1} << (high - low + 1)) - 1);
}

// For rows that do not cut a piece out of the value, chiefly the data words, whose kind insn_none
// has no field in insn_field_layouts.
uint64_t whole(uint64_t x) { return x; }

// The kinds are bits that can be combined: a branch such as JUMP26 is both rel_ and call_.
constexpr uint32_t abs_ = ref_abs, rel_ = ref_rel, tls_ = ref_tls, call_ = ref_call;

// The suffix becomes the end of the name, so JUMP26 yields "R_AARCH64_JUMP26". Template arguments
// that contain a comma must be wrapped in parentheses in the rows, as in (signed_range<31, 32>),
// or the preprocessor would split them into two macro arguments; unsigned_below<16> has no comma
// and needs none. Rows made here all get origin_static.
#define ROW(code, suffix, kinds, insn, check, select, implemented) \
  { code, "R_AARCH64_" #suffix, origin_static, implemented, kinds, insn, check, select }

// clang-format off
const AArch64_reloc_descriptor reloc_rows[] = {
  ROW(0,   NONE,                            0,            insn_none,       no_check,                whole,       true),
  ROW(257, ABS64,                           abs_,         insn_none,       no_check,                whole,       true),
  ROW(258, ABS32,                           abs_,         insn_none,       (signed_range<31, 32>),  whole,       true),
  ROW(259, ABS16,                           abs_,         insn_none,       (signed_range<15, 16>),  whole,       true),
  ROW(260, PREL64,                          rel_,         insn_none,       no_check,                whole,       true),
  ROW(261, PREL32,                          rel_,         insn_none,       (signed_range<31, 32>),  whole,       true),
  ROW(262, PREL16,                          rel_,         insn_none,       (signed_range<15, 16>),  whole,       true),
  ROW(263, MOVW_UABS_G0,                    abs_,         insn_movw,       unsigned_below<16>,      (bits<15, 0>),  true),
  ROW(264, MOVW_UABS_G0_NC,                 abs_,         insn_movw,       no_check,                (bits<15, 0>),  true),
  ROW(265, MOVW_UABS_G1,                    abs_,         insn_movw,       unsigned_below<32>,      (bits<31, 16>), true),
  ROW(266, MOVW_UABS_G1_NC,                 abs_,         insn_movw,       no_check,                (bits<31, 16>), true),
  ROW(267, MOVW_UABS_G2,                    abs_,         insn_movw,       unsigned_below<48>,      (bits<47, 32>), true),
  ROW(268, MOVW_UABS_G2_NC,                 abs_,         insn_movw,       no_check,                (bits<47, 32>), true),
  ROW(269, MOVW_UABS_G3,                    abs_,         insn_movw,       no_check,                (bits<63, 48>), true),
  ROW(270, MOVW_SABS_G0,                    abs_,         insn_movw,       (signed_range<16, 16>),  (bits<15, 0>),  true),
  ROW(271, MOVW_SABS_G1,                    abs_,         insn_movw,       (signed_range<32, 32>),  (bits<31, 16>), true),
  ROW(272, MOVW_SABS_G2,                    abs_,         insn_movw,       (signed_range<48, 48>),  (bits<47, 32>), true),
  ROW(273, LD_PREL_LO19,                    rel_,         insn_ld_literal, (signed_range<20, 20>),  (bits<20, 2>),  true),
  ROW(274, ADR_PREL_LO21,                   rel_,         insn_adr,        (signed_range<20, 20>),  (bits<20, 0>),  true),
  ROW(275, ADR_PREL_PG_HI21,                rel_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  ROW(276, ADR_PREL_PG_HI21_NC,             rel_,         insn_adrp,       no_check,                (bits<32, 12>), true),
  ROW(277, ADD_ABS_LO12_NC,                 abs_,         insn_add,        no_check,                (bits<11, 0>),  true),
  ROW(278, LDST8_ABS_LO12_NC,               abs_,         insn_ldst,       no_check,                (bits<11, 0>),  true),
  ROW(279, TSTBR14,                         abs_ | call_, insn_tbz,        (signed_range<15, 15>),  (bits<15, 2>),  false),
  ROW(280, CONDBR19,                        abs_ | call_, insn_condbr,     (signed_range<20, 20>),  (bits<20, 2>),  false),
  ROW(282, JUMP26,                          rel_ | call_, insn_b,          (signed_range<27, 27>),  (bits<27, 2>),  true),
  ROW(283, CALL26,                          rel_ | call_, insn_bl,         (signed_range<27, 27>),  (bits<27, 2>),  true),
  ROW(284, LDST16_ABS_LO12_NC,              abs_,         insn_ldst,       aligned<1>,              (bits<11, 1>),  true),
  ROW(285, LDST32_ABS_LO12_NC,              abs_,         insn_ldst,       aligned<2>,              (bits<11, 2>),  true),
  ROW(286, LDST64_ABS_LO12_NC,              abs_,         insn_ldst,       aligned<3>,              (bits<11, 3>),  true),
  ROW(299, LDST128_ABS_LO12_NC,             abs_,         insn_ldst,       aligned<4>,              (bits<11, 4>),  true),
  ROW(311, ADR_GOT_PAGE,                    rel_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  ROW(312, LD64_GOT_LO12_NC,                abs_,         insn_ldst,       aligned<3>,              (bits<11, 3>),  true),
  ROW(313, LD64_GOTPAGE_LO15,               rel_,         insn_ldst,       unsigned_below<15>,      (bits<14, 3>),  true),
  ROW(513, TLSGD_ADR_PAGE21,                tls_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  ROW(514, TLSGD_ADD_LO12_NC,               tls_,         insn_add,        no_check,                (bits<11, 0>),  true),
  ROW(518, TLSLD_ADR_PAGE21,                tls_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  ROW(519, TLSLD_ADD_LO12_NC,               tls_,         insn_add,        no_check,                (bits<11, 0>),  true),
  ROW(524, TLSLD_MOVW_DTPREL_G1,            tls_,         insn_movw,       (signed_range<32, 32>),  (bits<31, 16>), true),
  ROW(527, TLSLD_MOVW_DTPREL_G0_NC,         tls_,         insn_movw,       no_check,                (bits<15, 0>),  true),
  ROW(528, TLSLD_ADD_DTPREL_HI12,           tls_,         insn_add,        unsigned_below<24>,      (bits<23, 12>), true),
  ROW(530, TLSLD_ADD_DTPREL_LO12_NC,        tls_,         insn_add,        no_check,                (bits<11, 0>),  true),
  ROW(539, TLSIE_MOVW_GOTTPREL_G1,          tls_,         insn_movw,       (signed_range<32, 32>),  (bits<31, 16>), false),
  ROW(540, TLSIE_MOVW_GOTTPREL_G0_NC,       tls_,         insn_movw,       no_check,                (bits<15, 0>),  false),
  ROW(541, TLSIE_ADR_GOTTPREL_PAGE21,       tls_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  ROW(542, TLSIE_LD64_GOTTPREL_LO12_NC,     tls_,         insn_ldst,       aligned<3>,              (bits<11, 3>),  true),
  ROW(543, TLSIE_LD_GOTTPREL_PREL19,        tls_,         insn_ld_literal, (signed_range<20, 20>),  (bits<20, 2>),  false),
  ROW(544, TLSLE_MOVW_TPREL_G2,             tls_,         insn_movw,       (signed_range<48, 48>),  (bits<47, 32>), true),
  ROW(545, TLSLE_MOVW_TPREL_G1,             tls_,         insn_movw,       (signed_range<32, 32>),  (bits<31, 16>), true),
  ROW(546, TLSLE_MOVW_TPREL_G1_NC,          tls_,         insn_movw,       no_check,                (bits<31, 16>), true),
  ROW(547, TLSLE_MOVW_TPREL_G0,             tls_,         insn_movw,       (signed_range<16, 16>),  (bits<15, 0>),  true),
  ROW(548, TLSLE_MOVW_TPREL_G0_NC,          tls_,         insn_movw,       no_check,                (bits<15, 0>),  true),
  ROW(549, TLSLE_ADD_TPREL_HI12,            tls_,         insn_add,        unsigned_below<24>,      (bits<23, 12>), true),
  ROW(550, TLSLE_ADD_TPREL_LO12,            tls_,         insn_add,        unsigned_below<12>,      (bits<11, 0>),  true),
  ROW(551, TLSLE_ADD_TPREL_LO12_NC,         tls_,         insn_add,        no_check,                (bits<11, 0>),  true),
  ROW(562, TLSDESC_ADR_PAGE21,              tls_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  ROW(563, TLSDESC_LD64_LO12,               tls_,         insn_ldst,       aligned<3>,              (bits<11, 3>),  true),
  ROW(564, TLSDESC_ADD_LO12,                tls_,         insn_add,        no_check,                (bits<11, 0>),  true),
  ROW(569, TLSDESC_CALL,                    tls_,         insn_bl,         no_check,                whole,       true),
};
// clang-format on

#undef ROW

// The P32 relocations of static links: data, code and the plain GOT forms,
// and the local-exec TLS forms, which need nothing but the TLS block's
// place. The other TLS forms are relaxed by rewriting 64-bit sequences and
// have no rows here, nor have the ones no ELF64 row computes.
#define P32_ROW(p32, code, suffix, kinds, insn, check, select, implemented)                         \
  {                                                                                                 \
    p32, { code, "R_AARCH64_P32_" #suffix, origin_static, implemented, kinds, insn, check, select } \
  }

// clang-format off
const P32_reloc_row p32_entries[] = {
  P32_ROW(0,   0,   NONE,                        0,            insn_none,       no_check,                whole,          true),
  P32_ROW(1,   258, ABS32,                       abs_,         insn_none,       (signed_range<31, 32>),  whole,          true),
  P32_ROW(2,   259, ABS16,                       abs_,         insn_none,       (signed_range<15, 16>),  whole,          true),
  P32_ROW(3,   261, PREL32,                      rel_,         insn_none,       (signed_range<31, 32>),  whole,          true),
  P32_ROW(4,   262, PREL16,                      rel_,         insn_none,       (signed_range<15, 16>),  whole,          true),
  P32_ROW(5,   263, MOVW_UABS_G0,                abs_,         insn_movw,       unsigned_below<16>,      (bits<15, 0>),  true),
  P32_ROW(6,   264, MOVW_UABS_G0_NC,             abs_,         insn_movw,       no_check,                (bits<15, 0>),  true),
  P32_ROW(7,   265, MOVW_UABS_G1,                abs_,         insn_movw,       unsigned_below<32>,      (bits<31, 16>), true),
  P32_ROW(8,   270, MOVW_SABS_G0,                abs_,         insn_movw,       (signed_range<16, 16>),  (bits<15, 0>),  true),
  P32_ROW(9,   273, LD_PREL_LO19,                rel_,         insn_ld_literal, (signed_range<20, 20>),  (bits<20, 2>),  true),
  P32_ROW(10,  274, ADR_PREL_LO21,               rel_,         insn_adr,        (signed_range<20, 20>),  (bits<20, 0>),  true),
  P32_ROW(11,  275, ADR_PREL_PG_HI21,            rel_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  P32_ROW(12,  277, ADD_ABS_LO12_NC,             abs_,         insn_add,        no_check,                (bits<11, 0>),  true),
  P32_ROW(13,  278, LDST8_ABS_LO12_NC,           abs_,         insn_ldst,       no_check,                (bits<11, 0>),  true),
  P32_ROW(14,  284, LDST16_ABS_LO12_NC,          abs_,         insn_ldst,       aligned<1>,              (bits<11, 1>),  true),
  P32_ROW(15,  285, LDST32_ABS_LO12_NC,          abs_,         insn_ldst,       aligned<2>,              (bits<11, 2>),  true),
  P32_ROW(16,  286, LDST64_ABS_LO12_NC,          abs_,         insn_ldst,       aligned<3>,              (bits<11, 3>),  true),
  P32_ROW(17,  299, LDST128_ABS_LO12_NC,         abs_,         insn_ldst,       aligned<4>,              (bits<11, 4>),  true),
  P32_ROW(18,  279, TSTBR14,                     abs_ | call_, insn_tbz,        (signed_range<15, 15>),  (bits<15, 2>),  false),
  P32_ROW(19,  280, CONDBR19,                    abs_ | call_, insn_condbr,     (signed_range<20, 20>),  (bits<20, 2>),  false),
  P32_ROW(20,  282, JUMP26,                      rel_ | call_, insn_b,          (signed_range<27, 27>),  (bits<27, 2>),  true),
  P32_ROW(21,  283, CALL26,                      rel_ | call_, insn_bl,         (signed_range<27, 27>),  (bits<27, 2>),  true),
  P32_ROW(26,  311, ADR_GOT_PAGE,                rel_,         insn_adrp,       (signed_range<32, 32>),  (bits<32, 12>), true),
  // A GOT word of the ILP32 model is 4 bytes: the load is a 32-bit one.
  P32_ROW(27,  312, LD32_GOT_LO12_NC,            abs_,         insn_ldst,       aligned<2>,              (bits<11, 2>),  true),
  P32_ROW(106, 545, TLSLE_MOVW_TPREL_G1,         tls_,         insn_movw,       (signed_range<32, 32>),  (bits<31, 16>), true),
  P32_ROW(107, 547, TLSLE_MOVW_TPREL_G0,         tls_,         insn_movw,       (signed_range<16, 16>),  (bits<15, 0>),  true),
  P32_ROW(108, 548, TLSLE_MOVW_TPREL_G0_NC,      tls_,         insn_movw,       no_check,                (bits<15, 0>),  true),
  P32_ROW(109, 549, TLSLE_ADD_TPREL_HI12,        tls_,         insn_add,        unsigned_below<24>,      (bits<23, 12>), true),
  P32_ROW(110, 550, TLSLE_ADD_TPREL_LO12,        tls_,         insn_add,        unsigned_below<12>,      (bits<11, 0>),  true),
  P32_ROW(111, 551, TLSLE_ADD_TPREL_LO12_NC,     tls_,         insn_add,        no_check,                (bits<11, 0>),  true),
};
// clang-format on

#undef P32_ROW

// Taken from the array itself, so that adding an entry needs no other change to the search or to
// p32_reloc_rows.
constexpr size_t p32_entry_count = sizeof(p32_entries) / sizeof(p32_entries[0]);

}  // namespace

// Gives null for a number without a row, and unlike the ELF64 lookup reports no error. The result
// points into a static array, so it stays valid and must not be freed. Its code member is the
// ELF64 number: looking up 20 gives a row whose code is 282.
const AArch64_reloc_descriptor* find_p32_descriptor(uint32_t p32_code) {
  // Few rows, in number order: a binary search needs no table of its own.
  const P32_reloc_row* end = p32_entries + p32_entry_count;
  // Finds the first entry whose number is not below the one wanted, which works only while
  // p32_entries is sorted by its first column. A new row has to be put in its numeric place.
  const P32_reloc_row* it = std::lower_bound(
      p32_entries, end, p32_code, [](const P32_reloc_row& entry, uint32_t code) { return entry.p32_code < code; });
  // The end test must come first, since a number above 111 leaves nothing to read. A number in a
  // gap stops at the next entry, as 22 stops at 26, and the comparison then turns that into null.
  return it != end && it->p32_code == p32_code ? &it->row : nullptr;
}

// The count is written unconditionally, so the pointer must not be null. The array is returned in
// ascending order of P32 number.
const P32_reloc_row* p32_reloc_rows(size_t* count) {
  *count = p32_entry_count;
  return p32_entries;
}

// Gives the rows in the order they are written above, to be walked together with row_count;
// finding one by its code goes through the slots instead.
const AArch64_reloc_descriptor* AArch64_reloc_descriptor_table::rows() { return reloc_rows; }
size_t AArch64_reloc_descriptor_table::row_count() { return sizeof(reloc_rows) / sizeof(reloc_rows[0]); }

// Codes 257-313 (bit 8) and 512-573 (bit 9) pack into slots 1-57 and
// 128-189, so one array of 300 answers every lookup with one index.
int AArch64_reloc_descriptor_table::code_to_array_index(uint32_t code) {
  // Code 0 lies outside both ranges and would be refused below. Slot 0 is free for it, because the
  // lowest other code, 257, maps to slot 1.
  if (code == 0) return 0;
  // Both ranges are checked before any arithmetic. Without this, 256 would map to slot 0 and be
  // taken for NONE, and 511 would give 255, a slot that no valid code uses.
  if (!((code >= 257 && code <= 313) || (code >= 512 && code <= 573))) {
    report_error(_("Invalid/unrecognized reloc reloc %d."), static_cast<int>(code));
    // Slot 0 is a real slot, so failure needs a negative value, and callers must test for it
    // before indexing. The error has been reported by then, so merely asking about a bad code
    // counts as one.
    return -1;
  }
  // Bit 9 tells the ranges apart, because codes up to 313 do not have it set. So 282 becomes 26,
  // and 513 becomes 129.
  int slot = static_cast<int>((code & 0x200) ? code - 384 : code - 256);
  // Holds for the present ranges, whose highest slot is 189. It guards the array bound should a
  // range be widened.
  internal_assert(slot < slot_count);
  return slot;
}

// Fills the slots with pointers into reloc_rows. The table copies no row and owns none, and the
// static array outlives it.
AArch64_reloc_descriptor_table::AArch64_reloc_descriptor_table() {
  // Must come before the filling: the assertion below reads a slot before it is set, and a slot
  // left null is how a code without a row is recognized.
  for (auto& slot : slots_) slot = nullptr;
  for (size_t i = 0; i < row_count(); ++i) {
    int slot = code_to_array_index(reloc_rows[i].code);
    // The sign is tested first so that a refused code never indexes the array. The null test
    // catches two rows with the same code, where the later one would otherwise silently replace
    // the earlier.
    internal_assert(slot >= 0 && slots_[slot] == nullptr);
    slots_[slot] = &reloc_rows[i];
  }
}

// Returns a phrase to be put into a longer message: "reloc R_AARCH64_JUMP26" for 282,
// "unimplemented reloc R_AARCH64_TSTBR14" for 279 and "invalid reloc 281" for a code without a
// row.
std::string AArch64_reloc_descriptor_table::reloc_name_in_error_message(uint32_t code) const {
  // For a code outside the valid ranges this lookup reports an error itself, so 700 leads to a
  // printed message as well as the returned text. An empty slot inside the ranges stays silent.
  const AArch64_reloc_descriptor* row = find_descriptor(code);
  if (row == nullptr) {
    char text[64];
    // The size limit keeps the text inside the buffer and terminated, even if the translated
    // format is longer than the English one.
    snprintf(text, sizeof text, _("invalid reloc %u"), code);
    return text;
  }
  // The rows in this file all have origin_static, so a row found in the table is answered here.
  if (row->origin == origin_static)
    return std::string(row->implemented ? _("reloc ") : _("unimplemented reloc ")) + row->name;
  if (row->origin == origin_dynamic && !row->implemented) return std::string(_("dynamic reloc ")) + row->name;
  // Reached by a row that is neither static nor an unimplemented dynamic one. Adding rows of
  // another origin to the table means adding a phrase for them above.
  internal_unreachable();
}

// Replaces one contiguous field of the instruction at place with the bits the row selects from x,
// and returns whether x was in range. Reads and writes four bytes, so place must have that many.
Reloc_apply_status reloc_common(unsigned char* place, int64_t x, const AArch64_reloc_descriptor* row) {
  const Insn_field_layout& layout = insn_field_layouts[row->insn_kind];
  // Refuses the kinds that one shift cannot serve: insn_none has no field, and insn_adr and
  // insn_adrp split their immediate into two parts at bits 29 and 5.
  if (layout.low_bit < 0 || layout.second_low_bit != -1) internal_unreachable();
  // The selector must not yield more bits than the field has, as nothing masks the result again.
  // Fewer are fine: LDST64 selects 9 bits for a 12-bit field, and the upper three end up zero.
  uint64_t field = row->bit_select(static_cast<uint64_t>(x));
  uint64_t word = aarch64::read_insn(place);
  // The old field is cleared before the new one is set, so an immediate already in the instruction
  // does not mix in. For BL 0x94000000 and x = 0x7fffffc the field is 0x1ffffff, which gives
  // 0x95ffffff.
  word = (word & ~layout.mask) | (field << layout.low_bit);
  aarch64::write_insn(place, static_cast<uint32_t>(word));
  // The check comes after the write, so an out-of-range value leaves its cut-down bits in the
  // instruction. The status is the only sign of it, and the caller has to act on it.
  return row->range_check(x) ? apply_ok : apply_overflow;
}

// Turns the move at place into MOVZ or MOVN according to the sign of x. It does not consult
// insn_field_layouts, so the caller must pass a row of a MOVW kind and a place that holds a
// move-wide instruction.
Reloc_apply_status insert_movw_signed(unsigned char* place, int64_t x, const AArch64_reloc_descriptor* row) {
  // Keeps the register (bits 4:0), the hw shift (bits 22:21) and the fixed bits, and clears opc
  // (bits 30:29) and the immediate (bits 20:5). A MOVK 0xf2800003 becomes 0x92800003, which
  // already is a MOVN of x3.
  uint32_t word = aarch64::read_insn(place) & 0x9fe0001f;
  uint64_t imm16;
  if (x < 0) {
    // MOVN loads the inverse of its shifted immediate, so the value is inverted before the bits
    // are selected: -2 becomes 1, and the instruction inverts that back to -2. The opc bits were
    // cleared above and need no further change.
    imm16 = row->bit_select(~static_cast<uint64_t>(x));  // MOVN: opc 00
  } else {
    imm16 = row->bit_select(static_cast<uint64_t>(x));
    // Sets bit 30 alone, which turns the cleared word 0x92800003 into 0xd2800003. With x = 2 the
    // finished instruction is 0xd2800043.
    word |= 2u << 29;  // MOVZ: opc 10
  }
  // The mask keeps the value inside the 16-bit immediate, so that it cannot spill into the hw bits
  // above it.
  word |= static_cast<uint32_t>((imm16 & 0xffff) << 5);
  aarch64::write_insn(place, word);
  // The range is judged on the original x, not the inverted one. For -2^16 - 1 the word written
  // has an empty immediate, and the overflow status is what tells it from a correct result.
  return row->range_check(x) ? apply_ok : apply_overflow;
}

}  // namespace quarry
