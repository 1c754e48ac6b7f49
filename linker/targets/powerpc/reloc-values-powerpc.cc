// Finishing and writing PowerPC relocation values: the adjustment, the
// overflow test and the field of every type, by number, for both classes.
#include "linker/targets/powerpc/reloc-values-powerpc.h"

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"

namespace quarry::powerpc {

// Splits the work on a relocation into choosing a base, choosing a field and writing it.
// value_adjustment names the base that the caller has to take into account, field_rule gives the
// bits to patch and the overflow test, and apply_field stores the finished value under that rule
// and reports how it went. Both the rule and the write depend on the class size, so the same size
// must be passed to each. The byte-order template argument decides how bytes are read and where a
// 16-bit field's instruction starts. Branch hints are handled apart, on an instruction word alone.
Adjustment value_adjustment(int size, unsigned int r_type) {
  switch (r_type) {
    case elf::R_PPC_REL24:
    case elf::R_PPC_REL14:
    case elf::R_PPC_REL14_BRTAKEN:
    case elf::R_PPC_REL14_BRNTAKEN:
    case elf::R_PPC_PLTREL24:
    case elf::R_PPC_LOCAL24PC:
    case elf::R_PPC_REL32:
    case elf::R_PPC64_REL64:
    case elf::R_PPC64_REL16DX_HA:
    case elf::R_PPC_REL16:
    case elf::R_PPC_REL16_LO:
    case elf::R_PPC_REL16_HI:
    case elf::R_PPC_REL16_HA:
      return Adjustment::place;
    case elf::R_PPC_SECTOFF:
    case elf::R_PPC_SECTOFF_LO:
    case elf::R_PPC_SECTOFF_HI:
    case elf::R_PPC_SECTOFF_HA:
      return Adjustment::section;
    case elf::R_PPC64_SECTOFF_DS:
    case elf::R_PPC64_SECTOFF_LO_DS:
      // On 32-bit the matching rules in field_rule write nothing, so no base is wanted.
      return size == 64 ? Adjustment::section : Adjustment::none;
    case elf::R_PPC64_TOC16:
    case elf::R_PPC64_TOC16_LO:
    case elf::R_PPC64_TOC16_HI:
    case elf::R_PPC64_TOC16_HA:
    case elf::R_PPC64_TOC16_DS:
    case elf::R_PPC64_TOC16_LO_DS:
      return Adjustment::toc_base;
    case elf::R_PPC_TPREL16:
    case elf::R_PPC_TPREL16_LO:
    case elf::R_PPC_TPREL16_HI:
    case elf::R_PPC_TPREL16_HA:
    case elf::R_PPC_TPREL32:
    case elf::R_PPC64_TPREL16_HIGHER:
    case elf::R_PPC64_TPREL16_HIGHERA:
    case elf::R_PPC64_TPREL16_HIGHEST:
    case elf::R_PPC64_TPREL16_HIGHESTA:
      return Adjustment::tp_offset;
    case elf::R_PPC64_TPREL16_DS:
    case elf::R_PPC64_TPREL16_LO_DS:
    case elf::R_PPC64_TPREL16_HIGH:
    case elf::R_PPC64_TPREL16_HIGHA:
      // On 32-bit two of these numbers are the markers R_PPC_TLSGD and R_PPC_TLSLD, which have no
      // value to adjust.
      return size == 64 ? Adjustment::tp_offset : Adjustment::none;
    case elf::R_PPC_DTPREL16:
    case elf::R_PPC_DTPREL16_LO:
    case elf::R_PPC_DTPREL16_HI:
    case elf::R_PPC_DTPREL16_HA:
    case elf::R_PPC_DTPREL32:
    case elf::R_PPC64_DTPREL16_HIGH:
    case elf::R_PPC64_DTPREL16_HIGHA:
      return Adjustment::dtp_offset;
    case elf::R_PPC64_DTPREL16_DS:
    case elf::R_PPC64_DTPREL16_LO_DS:
    case elf::R_PPC64_DTPREL16_HIGHER:
    case elf::R_PPC64_DTPREL16_HIGHERA:
    case elf::R_PPC64_DTPREL16_HIGHEST:
    case elf::R_PPC64_DTPREL16_HIGHESTA:
      return size == 64 ? Adjustment::dtp_offset : Adjustment::none;
    default:
      return Adjustment::none;
  }
}

Field_rule field_rule(int size, unsigned int r_type, bool executable) {
  const bool is64 = size == 64;
  switch (r_type) {
    case elf::R_PPC_NONE:
    case elf::R_PPC_TLS:
    case elf::R_PPC_GNU_VTINHERIT:
    case elf::R_PPC_GNU_VTENTRY:
      return {Field::nothing, Overflow::none};
    case elf::R_PPC_ADDR32:
      // In the 32-bit class an address fills the word exactly and cannot overflow. On 64-bit it
      // must fit as either a signed or an unsigned 32-bit number.
      return {Field::word32, is64 ? Overflow::bitfield : Overflow::none};
    case elf::R_PPC_ADDR24:
    case elf::R_PPC_REL24:
    case elf::R_PPC_PLTREL24:
    case elf::R_PPC_LOCAL24PC:
      return {Field::branch24, Overflow::signed_value};
    case elf::R_PPC_ADDR14:
    case elf::R_PPC_ADDR14_BRTAKEN:
    case elf::R_PPC_ADDR14_BRNTAKEN:
    case elf::R_PPC_REL14:
    case elf::R_PPC_REL14_BRTAKEN:
    case elf::R_PPC_REL14_BRNTAKEN:
      return {Field::branch14, Overflow::signed_value};
    case elf::R_PPC_ADDR16:
      // In code the instruction decides how the half is read: 0xffff suits ori but not addi, which
      // sign-extends it. In data either reading is allowed, so 0xffff passes.
      return {Field::low16, executable ? Overflow::by_instruction : Overflow::bitfield};
    case elf::R_PPC_GOT16:
    case elf::R_PPC_SECTOFF:
    case elf::R_PPC64_TOC16:
    case elf::R_PPC_TPREL16:
    case elf::R_PPC_DTPREL16:
    case elf::R_PPC_GOT_TLSGD16:
    case elf::R_PPC_GOT_TLSLD16:
    case elf::R_PPC_REL16:
      return {Field::low16, Overflow::by_instruction};
    case elf::R_PPC_ADDR16_LO:
    case elf::R_PPC_GOT16_LO:
    case elf::R_PPC_SECTOFF_LO:
    case elf::R_PPC64_TOC16_LO:
    case elf::R_PPC_TPREL16_LO:
    case elf::R_PPC_DTPREL16_LO:
    case elf::R_PPC_GOT_TLSGD16_LO:
    case elf::R_PPC_GOT_TLSLD16_LO:
    case elf::R_PPC_REL16_LO:
      // A low part is meant to drop the bits above it, so there is nothing to test.
      return {Field::low16, Overflow::none};
    // 87 and 91 are the DS-form loads of TLS offsets on 64-bit.
    case elf::R_PPC_GOT_TPREL16:
    case elf::R_PPC_GOT_DTPREL16:
      return {is64 ? Field::ds16 : Field::low16, Overflow::by_instruction};
    case elf::R_PPC_GOT_TPREL16_LO:
    case elf::R_PPC_GOT_DTPREL16_LO:
      return {is64 ? Field::ds16 : Field::low16, Overflow::none};
    case elf::R_PPC64_ADDR16_DS:
    case elf::R_PPC64_GOT16_DS:
    case elf::R_PPC64_SECTOFF_DS:
    case elf::R_PPC64_TOC16_DS:
      return {is64 ? Field::ds16 : Field::nothing, Overflow::signed_value};
    case elf::R_PPC64_ADDR16_LO_DS:
    case elf::R_PPC64_GOT16_LO_DS:
    case elf::R_PPC64_SECTOFF_LO_DS:
    case elf::R_PPC64_TOC16_LO_DS:
      return {is64 ? Field::ds16 : Field::nothing, Overflow::none};
    case elf::R_PPC64_TPREL16_DS:
    case elf::R_PPC64_DTPREL16_DS:
      // 32-bit: R_PPC_TLSGD and an embedded type.
      if (!is64) return {r_type == elf::R_PPC_TLSGD ? Field::nothing : Field::unsupported, Overflow::none};
      return {Field::ds16, Overflow::signed_value};
    case elf::R_PPC64_TPREL16_LO_DS:
    case elf::R_PPC64_DTPREL16_LO_DS:
      // The same sharing of numbers as above: the 32-bit marker is accepted and leaves the
      // instruction alone.
      if (!is64) return {r_type == elf::R_PPC_TLSLD ? Field::nothing : Field::unsupported, Overflow::none};
      return {Field::ds16, Overflow::none};
    case elf::R_PPC_ADDR16_HI:
    case elf::R_PPC_GOT16_HI:
    case elf::R_PPC_SECTOFF_HI:
    case elf::R_PPC64_TOC16_HI:
    case elf::R_PPC_TPREL16_HI:
    case elf::R_PPC_DTPREL16_HI:
    case elf::R_PPC_GOT_TLSGD16_HI:
    case elf::R_PPC_GOT_TLSLD16_HI:
    case elf::R_PPC_GOT_TPREL16_HI:
    case elf::R_PPC_GOT_DTPREL16_HI:
    case elf::R_PPC_REL16_HI:
      return {Field::hi16, Overflow::none};
    case elf::R_PPC_ADDR16_HA:
    case elf::R_PPC_GOT16_HA:
    case elf::R_PPC_SECTOFF_HA:
    case elf::R_PPC64_TOC16_HA:
    case elf::R_PPC_TPREL16_HA:
    case elf::R_PPC_DTPREL16_HA:
    case elf::R_PPC_GOT_TLSGD16_HA:
    case elf::R_PPC_GOT_TLSLD16_HA:
    case elf::R_PPC_GOT_TPREL16_HA:
    case elf::R_PPC_GOT_DTPREL16_HA:
    case elf::R_PPC_REL16_HA:
      return {Field::ha16, Overflow::none};
    case elf::R_PPC64_ADDR16_HIGH:
    case elf::R_PPC64_TPREL16_HIGH:
    case elf::R_PPC64_DTPREL16_HIGH:
      return {is64 ? Field::hi16 : Field::unsupported, Overflow::none};
    case elf::R_PPC64_ADDR16_HIGHA:
    case elf::R_PPC64_TPREL16_HIGHA:
    case elf::R_PPC64_DTPREL16_HIGHA:
      return {is64 ? Field::ha16 : Field::unsupported, Overflow::none};
    case elf::R_PPC64_ADDR16_HIGHER:
      // Allowed in both classes, unlike the TPREL and DTPREL forms below; on 32-bit apply_field
      // stores 0, as the value has no bits that high.
      return {Field::higher16, Overflow::none};
    case elf::R_PPC64_ADDR16_HIGHERA:
      return {Field::highera16, Overflow::none};
    case elf::R_PPC64_ADDR16_HIGHEST:
      return {Field::highest16, Overflow::none};
    case elf::R_PPC64_ADDR16_HIGHESTA:
      return {Field::highesta16, Overflow::none};
    case elf::R_PPC64_TPREL16_HIGHER:
    case elf::R_PPC64_DTPREL16_HIGHER:
      return {is64 ? Field::higher16 : Field::unsupported, Overflow::none};
    case elf::R_PPC64_TPREL16_HIGHERA:
    case elf::R_PPC64_DTPREL16_HIGHERA:
      return {is64 ? Field::highera16 : Field::unsupported, Overflow::none};
    case elf::R_PPC64_TPREL16_HIGHEST:
    case elf::R_PPC64_DTPREL16_HIGHEST:
      return {is64 ? Field::highest16 : Field::unsupported, Overflow::none};
    case elf::R_PPC64_TPREL16_HIGHESTA:
    case elf::R_PPC64_DTPREL16_HIGHESTA:
      return {is64 ? Field::highesta16 : Field::unsupported, Overflow::none};
    case elf::R_PPC_UADDR32:
      return {Field::unaligned32, is64 ? Overflow::bitfield : Overflow::none};
    case elf::R_PPC_REL32:
      // A distance can be negative, so 64-bit takes only the signed range, while a 32-bit distance
      // simply wraps.
      return {Field::unaligned32, is64 ? Overflow::signed_value : Overflow::none};
    case elf::R_PPC_UADDR16:
      return {Field::unaligned16, Overflow::bitfield};
    case elf::R_PPC64_ADDR64:
    case elf::R_PPC64_REL64:
    case elf::R_PPC64_TOC:
    case elf::R_PPC64_ADDR64_LOCAL:
      return {Field::word64, Overflow::none};
    case elf::R_PPC64_TPREL64:   // R_PPC_TPREL32
    case elf::R_PPC64_DTPREL64:  // R_PPC_DTPREL32
      return {is64 ? Field::word64 : Field::word32, Overflow::none};
    case elf::R_PPC64_UADDR64:
      return {Field::unaligned64, Overflow::none};
    case elf::R_PPC64_REL16DX_HA:
      return {Field::rel16dx_ha, is64 ? Overflow::signed_value : Overflow::none};
    case elf::R_PPC64_TLSGD:
    case elf::R_PPC64_TLSLD:
      return {is64 ? Field::nothing : Field::unsupported, Overflow::none};
    case elf::R_PPC64_TOCSAVE:
      // apply_field has no bytes to write for this field and answers done; the separate kind lets
      // a caller recognise the type.
      return {is64 ? Field::tocsave : Field::unsupported, Overflow::none};
    case elf::R_PPC_COPY:
    case elf::R_PPC_GLOB_DAT:
    case elf::R_PPC_JMP_SLOT:
    case elf::R_PPC_RELATIVE:
    case elf::R_PPC_DTPMOD32:
    case elf::R_PPC64_JMP_IREL:
    case elf::R_PPC64_IRELATIVE:
      // These are dynamic relocation types, meant for the dynamic loader rather than for link
      // input. They get a kind of their own so that a caller can tell them from unknown numbers.
      return {Field::unexpected, Overflow::none};
    default:
      return {Field::unsupported, Overflow::none};
  }
}

// The primary opcode is the top six bits: 0x60630000 >> 26 is 24, ori, whose immediate is
// zero-extended. Arithmetic and displacement forms sign-extend theirs and take the default.
Overflow overflow_of_instruction(uint32_t insn) {
  switch (insn >> 26) {
    case 10:  // cmpli
      return Overflow::bitfield;
    case 24:  // ori
    case 26:  // xori
    case 28:  // andi.
      return Overflow::unsigned_value;
    default:
      return Overflow::signed_value;
  }
}

bool value_fits(Overflow kind, unsigned int bits, uint64_t value, int size) {
  // A 32-bit value is sign-extended from its low word, so 0xffffff80 counts as -128 whatever the
  // upper half holds.
  const int64_t v = size == 32 ? static_cast<int64_t>(static_cast<int32_t>(value)) : static_cast<int64_t>(value);
  // BITS must lie between 1 and 62, or the shift or the doubling below leaves the int64_t range.
  // The calls here pass 16, 26 and 32.
  const int64_t half = int64_t{1} << (bits - 1);
  switch (kind) {
    case Overflow::none:
    // by_instruction is no test in itself; it has to be turned into a real kind by
    // overflow_of_instruction first, or everything passes.
    case Overflow::by_instruction:
      return true;
    case Overflow::signed_value:
      return v >= -half && v < half;
    case Overflow::unsigned_value:
      return v >= 0 && v < 2 * half;
    case Overflow::bitfield:
      // Takes what either reading would: for 16 bits, -32768 to 65535.
      return v >= -half && v < 2 * half;
  }
  return true;
}

template <bool big_endian>
uint32_t read32(const unsigned char* p) {
  // Going byte by byte needs no alignment of P. Each byte is widened before the shift, since 0x80
  // << 24 would not fit in an int.
  if (big_endian) return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

template <bool big_endian>
void write32(unsigned char* p, uint32_t value) {
  // Counts from the least significant byte: for 0x11223344, i = 0 stores 0x44 at p[3] in
  // big-endian order and at p[0] in little-endian order.
  for (int i = 0; i < 4; ++i) p[big_endian ? 3 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

template <bool big_endian>
uint64_t read64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t{p[big_endian ? 7 - i : i]} << (8 * i);
  return value;
}

template <bool big_endian>
void write64(unsigned char* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[big_endian ? 7 - i : i] = static_cast<unsigned char>(value >> (8 * i));
}

// Finds the instruction word around a 16-bit field. The immediate is the low half of the word,
// which is its last two bytes in big-endian order and its first two in little-endian order.
// INSN_OFFSET is left unset when the result is false.
template <bool big_endian>
bool halfword_insn_offset(uint64_t view_size, uint64_t offset, uint64_t* insn_offset) {
  // Without this test, offset - 2 would wrap to a huge number.
  if (big_endian && offset < 2) return false;
  uint64_t start = big_endian ? offset - 2 : offset;
  // Comparing before subtracting keeps the arithmetic from wrapping. In a big-endian view of 8
  // bytes, offset 6 starts at 4 and fits, while offset 8 starts at 6 and is refused.
  if (start > view_size || view_size - start < 4) return false;
  *insn_offset = start;
  return true;
}

namespace {

// The bytes a field covers from its place, for the ones that are not
// 16-bit instruction fields.
unsigned int plain_field_bytes(Field field) {
  switch (field) {
    case Field::word32:
    case Field::branch24:
    case Field::branch14:
    case Field::unaligned32:
    case Field::rel16dx_ha:
      return 4;
    case Field::unaligned16:
      return 2;
    case Field::word64:
    case Field::unaligned64:
      return 8;
    // Zero tells apply_field that there is nothing to write. The 16-bit instruction fields would
    // land here too, but are dealt with before this is asked.
    default:
      return 0;
  }
}

// These fields are patched by rewriting the whole instruction word, because the opcode in its
// upper half may decide the overflow test and the bits to keep.
bool is_halfword_field(Field field) {
  switch (field) {
    case Field::low16:
    case Field::ds16:
    case Field::hi16:
    case Field::ha16:
    case Field::higher16:
    case Field::highera16:
    case Field::highest16:
    case Field::highesta16:
      return true;
    default:
      return false;
  }
}

// Whether INSN is a DQ-form instruction (lq, or the vector forms of 61 with
// low bits 01) and whether it is a DS form.
bool is_dq_form(uint32_t insn) { return (insn >> 26) == 56 || ((insn >> 26) == 61 && (insn & 3) == 1); }
// Opcode 61 appears here and in is_dq_form, so the DQ test must come first.
bool is_ds_form(uint32_t insn) {
  uint32_t op = insn >> 26;
  return op == 57 || op == 58 || op == 61 || op == 62;
}

}  // namespace

// Stores VALUE, already adjusted, at OFFSET in VIEW. On bad_offset nothing is written. On overflow
// the truncated field has been written all the same, so the status is the caller's only sign that
// the bytes do not hold the full value.
template <bool big_endian>
Apply_status apply_field(Field_rule rule, int size, unsigned char* view, uint64_t view_size, uint64_t offset,
                         uint64_t value) {
  // Drops what 64-bit arithmetic left above bit 31; value_fits extends the sign again for its
  // tests.
  if (size == 32) value &= 0xffffffffu;
  if (is_halfword_field(rule.field)) {
    uint64_t at;
    if (!halfword_insn_offset<big_endian>(view_size, offset, &at)) return Apply_status::bad_offset;
    uint32_t insn = read32<big_endian>(view + at);
    uint32_t half = insn & 0xffff;
    bool ok = true;
    Overflow check = rule.overflow;
    if (check == Overflow::by_instruction) check = overflow_of_instruction(insn);
    // The HA parts add the carry of the low half into the high one.
    switch (rule.field) {
      case Field::low16:
      case Field::ds16: {
        // On 32-bit the plain low types also serve DS and DQ instructions, so the opcode has to be
        // looked at. On 64-bit only the ds16 rule leads there.
        bool ds_types = rule.field == Field::ds16 || size == 32;
        if (ds_types && is_dq_form(insn)) {
          ok = (value & 15) == 0;
          // A DQ form keeps its low four bits, which are not displacement, so the value must be a
          // multiple of 16.
          half = (half & 15) | (value & 0xfff0);
        } else if (ds_types && (rule.field == Field::ds16 || is_ds_form(insn))) {
          ok = (value & 3) == 0;
          // The low two bits select the instruction, such as std or stdu, and must survive. With
          // 0x1238 a half of 0x0001 becomes 0x1239; 0x1236 is stored as 0x1234 plus those bits and
          // reported as overflow.
          half = (half & 3) | (value & 0xfffc);
        } else {
          half = value & 0xffff;
        }
        break;
      }
      case Field::hi16:
        half = (value >> 16) & 0xffff;
        break;
      case Field::ha16:
        // The low half is sign-extended when it is added, so a low half of 0x8000 or more needs
        // one extra here. For 0x12348000 this gives 0x1235, and 0x12350000 - 0x8000 is the value
        // again.
        half = ((value + 0x8000) >> 16) & 0xffff;
        break;
      case Field::higher16:
        half = size == 64 ? (value >> 32) & 0xffff : 0;
        break;
      case Field::highera16:
        // The carry can run all the way up: 0xffff8000 gives 1 here and 0 for higher16. On 32-bit
        // that carry would be false, hence the fixed 0.
        half = size == 64 ? ((value + 0x8000) >> 32) & 0xffff : 0;
        break;
      case Field::highest16:
        half = size == 64 ? (value >> 48) & 0xffff : 0;
        break;
      case Field::highesta16:
        half = size == 64 ? ((value + 0x8000) >> 48) & 0xffff : 0;
        break;
      default:
        break;
    }
    write32<big_endian>(view + at, (insn & 0xffff0000) | half);
    // The test looks at the whole value, not at the half just stored, and can only add a failure
    // to the alignment result.
    if (!value_fits(check, 16, value, size)) ok = false;
    return ok ? Apply_status::done : Apply_status::overflow;
  }
  unsigned int bytes = plain_field_bytes(rule.field);
  // Unsupported and unexpected fields also end here as done, so a caller has to look at rule.field
  // itself to report them.
  if (bytes == 0) return Apply_status::done;
  if (offset > view_size || view_size - offset < bytes) return Apply_status::bad_offset;
  unsigned char* p = view + offset;
  bool ok = true;
  switch (rule.field) {
    case Field::word32:
    case Field::unaligned32:
      write32<big_endian>(p, static_cast<uint32_t>(value));
      ok = value_fits(rule.overflow, 32, value, size);
      break;
    case Field::unaligned16:
      p[big_endian ? 0 : 1] = static_cast<unsigned char>(value >> 8);
      p[big_endian ? 1 : 0] = static_cast<unsigned char>(value);
      ok = value_fits(rule.overflow, 16, value, size);
      break;
    case Field::branch24: {
      uint32_t insn = read32<big_endian>(p);
      // Only the displacement bits change; the opcode and the AA and LK bits stay, so bl remains
      // bl: 0x48000001 with 0x100 becomes 0x48000101.
      write32<big_endian>(p, (insn & ~0x03fffffcu) | (static_cast<uint32_t>(value) & 0x03fffffc));
      // The field holds 24 bits and the two below are implied zeros, which makes a signed 26-bit
      // range and requires a multiple of 4.
      ok = (value & 3) == 0 && value_fits(rule.overflow, 26, value, size);
      break;
    }
    case Field::branch14: {
      uint32_t insn = read32<big_endian>(p);
      write32<big_endian>(p, (insn & ~0xfffcu) | (static_cast<uint32_t>(value) & 0xfffc));
      // Fourteen stored bits and two implied zeros reach from -32768 to 32764.
      ok = (value & 3) == 0 && value_fits(rule.overflow, 16, value, size);
      break;
    }
    case Field::word64:
    case Field::unaligned64:
      write64<big_endian>(p, value);
      break;
    case Field::rel16dx_ha: {
      // The sign must be restored, as the mask at the top cleared the upper half of a 32-bit
      // value.
      int64_t signed_value = size == 32 ? static_cast<int32_t>(value) : static_cast<int64_t>(value);
      uint32_t v = static_cast<uint32_t>((signed_value + 0x8000) >> 16);
      uint32_t insn = read32<big_endian>(p);
      // The 16-bit immediate is split: bits 1 to 5 go to instruction bits 16 to 20, the rest stay
      // in place. 0x1235 gives 0x1201 and 0x1a0000. The parts are ORed in, so the field must be
      // zero beforehand.
      write32<big_endian>(p, insn | (v & 0xffc1) | ((v & 0x3e) << 15));
      // The test applies to the high part after rounding, not to the byte distance.
      ok = value_fits(rule.overflow, 16, static_cast<uint64_t>((signed_value + 0x8000) >> 16), size);
      break;
    }
    default:
      break;
  }
  return ok ? Apply_status::done : Apply_status::overflow;
}

uint32_t apply_branch_hint(uint32_t insn, unsigned int r_type) {
  bool taken = r_type == elf::R_PPC_ADDR14_BRTAKEN || r_type == elf::R_PPC_REL14_BRTAKEN;
  bool not_taken = r_type == elf::R_PPC_ADDR14_BRNTAKEN || r_type == elf::R_PPC_REL14_BRNTAKEN;
  if (!taken && !not_taken) return insn;
  // The BO encodings of the ISA: "decrement and test" takes its hint in
  // one bit, "test the condition" in another; any other BO has none.
  uint32_t bo = insn & (0x14u << 21);
  uint32_t hint;
  if (bo == (0x04u << 21))
    hint = 0x02u << 21;
  else if (bo == (0x10u << 21))
    hint = 0x08u << 21;
  else
    return insn;
  // This is the low BO bit, which gives the direction: set for taken, clear for not taken.
  insn = taken ? insn | 0x00200000 : insn & ~0x00200000u;
  // The hint bit marks the direction as meaningful, so it is set in both cases. 0x41820000, beq,
  // becomes 0x41e20000 for taken and 0x41c20000 for not taken.
  return insn | hint;
}

// The template bodies are in this source file, so other sources can link only to the instances
// listed here; a new template needs one for each byte order.
template uint32_t read32<false>(const unsigned char*);
template uint32_t read32<true>(const unsigned char*);
template void write32<false>(unsigned char*, uint32_t);
template void write32<true>(unsigned char*, uint32_t);
template uint64_t read64<false>(const unsigned char*);
template uint64_t read64<true>(const unsigned char*);
template void write64<false>(unsigned char*, uint64_t);
template void write64<true>(unsigned char*, uint64_t);
template bool halfword_insn_offset<false>(uint64_t, uint64_t, uint64_t*);
template bool halfword_insn_offset<true>(uint64_t, uint64_t, uint64_t*);
template Apply_status apply_field<false>(Field_rule, int, unsigned char*, uint64_t, uint64_t, uint64_t);
template Apply_status apply_field<true>(Field_rule, int, unsigned char*, uint64_t, uint64_t, uint64_t);

}  // namespace quarry::powerpc
