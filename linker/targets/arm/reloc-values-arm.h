// The ARM relocation field operations: each reads the addend that a REL
// relocation keeps in the field it patches, and writes a computed value
// back into exactly the bits of that field, saying whether the value fit.
// They know instruction encodings, not relocation policy: the application
// (apply-arm.cc) decides which operation a type uses and with which symbol
// value, Thumb bit and base.
//
// A 32-bit ARM instruction or data word is one word in the output's byte
// order. A 32-bit Thumb instruction is two halfwords, H1 at the lower
// address, each in that byte order; W = H1 << 16 | H2 names the pair.
#ifndef LINKER_TARGETS_ARM_RELOC_VALUES_ARM_H
#define LINKER_TARGETS_ARM_RELOC_VALUES_ARM_H

#include <cstdint>

#include "linker/base/elf.h"

namespace quarry::arm {

enum class Field_result { fits = 0, overflows = 1, wrong_instruction = 2 };

// Sign-extends the low BITS bits of V.
inline int32_t sign_extend(uint32_t v, int bits) {
  const uint32_t m = 1u << (bits - 1);
  v &= bits == 32 ? 0xffffffffu : (1u << bits) - 1;
  return static_cast<int32_t>((v ^ m) - m);
}

inline Field_result fits_if(bool ok) { return ok ? Field_result::fits : Field_result::overflows; }

template <bool big_endian>
struct Arm_reloc_ops {
  static uint32_t read32(const unsigned char* p) { return elf::read_value<big_endian, uint32_t>(p); }
  static void write32(unsigned char* p, uint32_t v) { elf::write_value<big_endian>(p, v); }
  static uint16_t read16(const unsigned char* p) { return elf::read_value<big_endian, uint16_t>(p); }
  static void write16(unsigned char* p, uint16_t v) { elf::write_value<big_endian>(p, v); }
  // The halfword pair of a 32-bit Thumb instruction.
  static uint32_t read_thumb32(const unsigned char* p) {
    return static_cast<uint32_t>(read16(p)) << 16 | read16(p + 2);
  }
  static void write_thumb32(unsigned char* p, uint32_t w) {
    write16(p, static_cast<uint16_t>(w >> 16));
    write16(p + 2, static_cast<uint16_t>(w));
  }

  // Data fields.
  static int32_t data8_addend(const unsigned char* p) { return static_cast<int8_t>(p[0]); }
  static Field_result patch_data8(unsigned char* p, int64_t x) {
    p[0] = static_cast<unsigned char>(x);
    return fits_if(x >= -128 && x <= 255);
  }
  static int32_t data16_addend(const unsigned char* p) { return static_cast<int16_t>(read16(p)); }
  static Field_result patch_data16(unsigned char* p, int64_t x) {
    write16(p, static_cast<uint16_t>(x));
    return fits_if(x >= -32768 && x <= 65535);
  }
  static int32_t word_addend(const unsigned char* p) { return static_cast<int32_t>(read32(p)); }
  static void patch_word32(unsigned char* p, uint32_t x) { write32(p, x); }

  // PREL31: the top bit belongs to the unwind entry.
  static int32_t prel31_addend(const unsigned char* p) { return sign_extend(read32(p), 31); }
  static Field_result patch_prel31(unsigned char* p, uint32_t x) {
    write32(p, (read32(p) & 0x80000000u) | (x & 0x7fffffffu));
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= -0x40000000 && v <= 0x3fffffff);
  }

  // ARM LDR/STR imm12 used as an absolute field.
  static int32_t arm_imm12_addend(const unsigned char* p) { return static_cast<int32_t>(read32(p) & 0xfff); }
  static Field_result patch_arm_imm12(unsigned char* p, uint32_t x) {
    write32(p, (read32(p) & ~0xfffu) | (x & 0xfff));
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= -2048 && v <= 2047);
  }

  // Thumb-1 fields.
  static int32_t thumb_imm5_addend(const unsigned char* p) { return (read16(p) >> 6) & 0x1f; }
  static Field_result patch_thumb_imm5(unsigned char* p, uint32_t x) {
    write16(p, static_cast<uint16_t>((read16(p) & ~0x7c0u) | ((x & 0x1f) << 6)));
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= -16 && v <= 15);
  }
  static int32_t thumb_pc8_addend(const unsigned char* p) { return (read16(p) & 0xff) * 4; }
  static Field_result patch_thumb_pc8(unsigned char* p, uint32_t x) {
    const int32_t v = static_cast<int32_t>(x);
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
    write16(p, static_cast<uint16_t>((read16(p) & 0xff00) | ((m >> 2) & 0xff)));
    return fits_if(v >= 0 && v <= 1020);
  }
  static int32_t thumb_cbz_addend(const unsigned char* p) {
    const uint16_t h = read16(p);
    return static_cast<int32_t>(((h >> 9) & 1) << 6 | ((h >> 3) & 0x1f) << 1);
  }
  static Field_result patch_thumb_cbz(unsigned char* p, uint32_t x) {
    const uint16_t h = read16(p);
    write16(p, static_cast<uint16_t>((h & 0xfd07) | ((x >> 1) & 0x1f) << 3 | ((x >> 6) & 1) << 9));
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= 0 && v <= 126);
  }
  static int32_t thumb_branch8_addend(const unsigned char* p) { return sign_extend(read16(p) & 0xff, 8) * 2; }
  static Field_result patch_thumb_branch8(unsigned char* p, uint32_t x) {
    write16(p, static_cast<uint16_t>((read16(p) & 0xff00) | ((x >> 1) & 0xff)));
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= -256 && v <= 255);
  }
  static int32_t thumb_branch11_addend(const unsigned char* p) { return sign_extend(read16(p) & 0x7ff, 11) * 2; }
  static Field_result patch_thumb_branch11(unsigned char* p, uint32_t x) {
    write16(p, static_cast<uint16_t>((read16(p) & 0xf800) | ((x >> 1) & 0x7ff)));
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= -2048 && v <= 2047);
  }

  // Thumb-2 ADDW/SUBW Rd, PC, #imm12 (ADR.W): the subtracting form negates.
  static int32_t thumb_adr_w_addend(const unsigned char* p) {
    const uint32_t w = read_thumb32(p);
    const int32_t m = static_cast<int32_t>((w & 0xff) | ((w >> 12) & 7) << 8 | ((w >> 26) & 1) << 11);
    return ((w >> 16) & 0xf8ed) == 0xf0ad ? -m : m;
  }
  static Field_result patch_thumb_adr_w(unsigned char* p, uint32_t x) {
    const int32_t v = static_cast<int32_t>(x);
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
    uint32_t w = read_thumb32(p) & 0xfb0f8f00u;
    if (v < 0) w |= 0x00a00000u;
    w |= (m & 0xff) | ((m >> 8) & 7) << 12 | ((m >> 11) & 1) << 26;
    write_thumb32(p, w);
    return fits_if(m <= 4095);
  }
  // Thumb-2 LDR (literal) imm12 with its U bit.
  static int32_t thumb_pc12_addend(const unsigned char* p) {
    const uint32_t w = read_thumb32(p);
    const int32_t m = static_cast<int32_t>(w & 0xfff);
    return (w & 0x00800000u) != 0 ? m : -m;
  }
  static Field_result patch_thumb_pc12(unsigned char* p, uint32_t x) {
    const int32_t v = static_cast<int32_t>(x);
    const uint32_t m = static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
    uint32_t w = read_thumb32(p) & 0xff7ff000u;
    w |= (m & 0xfff) | (v >= 0 ? 0x00800000u : 0);
    write_thumb32(p, w);
    return fits_if(m <= 4095);
  }

  // MOVW and MOVT: imm16 = imm4:imm12 (ARM), imm4:i:imm3:imm8 (Thumb).
  static int32_t arm_movw_addend(const unsigned char* p) {
    const uint32_t insn = read32(p);
    return sign_extend(((insn >> 4) & 0xf000) | (insn & 0xfff), 16);
  }
  static void write_arm_imm16(unsigned char* p, uint32_t x) {
    const uint32_t insn = read32(p) & 0xfff0f000u;
    write32(p, insn | ((x & 0xf000) << 4) | (x & 0xfff));
  }
  static int32_t thumb_movw_addend(const unsigned char* p) {
    const uint32_t w = read_thumb32(p);
    return sign_extend(((w >> 4) & 0xf000) | ((w >> 15) & 0x0800) | ((w >> 4) & 0x0700) | (w & 0xff), 16);
  }
  static void write_thumb_imm16(unsigned char* p, uint32_t x) {
    const uint32_t w = read_thumb32(p) & 0xfbf08f00u;
    write_thumb32(p, w | ((x & 0xf000) << 4) | ((x & 0x0800) << 15) | ((x & 0x0700) << 4) | (x & 0xff));
  }
  // x = ((S + A) | T) - base.
  static Field_result patch_arm_movw(unsigned char* p, uint32_t x, bool check) {
    write_arm_imm16(p, x);
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(!check || (v >= -32768 && v <= 32767));
  }
  static Field_result patch_thumb_movw(unsigned char* p, uint32_t x, bool check) {
    write_thumb_imm16(p, x);
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(!check || (v >= -32768 && v <= 32767));
  }
  // x = S + A - base; the upper half goes in.
  static Field_result patch_arm_movt(unsigned char* p, uint32_t x) {
    write_arm_imm16(p, x >> 16);
    return Field_result::fits;
  }
  static Field_result patch_thumb_movt(unsigned char* p, uint32_t x) {
    write_thumb_imm16(p, x >> 16);
    return Field_result::fits;
  }

  // Thumb-2 B<cond>.W: S:J2:J1:imm6:imm11:0.
  static int32_t thumb_cond_branch_addend(const unsigned char* p) {
    const uint32_t w = read_thumb32(p);
    const uint32_t s = (w >> 26) & 1, j1 = (w >> 13) & 1, j2 = (w >> 11) & 1;
    const uint32_t imm6 = (w >> 16) & 0x3f, imm11 = w & 0x7ff;
    return sign_extend(s << 20 | j2 << 19 | j1 << 18 | imm6 << 12 | imm11 << 1, 21);
  }
  static Field_result patch_thumb_cond_branch(unsigned char* p, uint32_t x) {
    uint32_t w = read_thumb32(p) & 0xfbc0d000u;
    w |= ((x >> 1) & 0x7ff) | ((x >> 18) & 1) << 13 | ((x >> 19) & 1) << 11 | ((x >> 12) & 0x3f) << 16 |
         ((x >> 31) & 1) << 26;
    write_thumb32(p, w);
    const int32_t v = static_cast<int32_t>(x);
    return fits_if(v >= -0x100000 && v <= 0xfffff);
  }

  // Thumb-2 BL, BLX and B.W: S:I1:I2:imm10:imm11:0, I = NOT(J XOR S).
  static int32_t thumb_branch24_addend(const unsigned char* p) {
    const uint32_t w = read_thumb32(p);
    const uint32_t s = (w >> 26) & 1, j1 = (w >> 13) & 1, j2 = (w >> 11) & 1;
    const uint32_t i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
    const uint32_t imm10 = (w >> 16) & 0x3ff, imm11 = w & 0x7ff;
    return sign_extend(s << 24 | i1 << 23 | i2 << 22 | imm10 << 12 | imm11 << 1, 25);
  }
  // Writes D into the branch; BL says H2 bit 12 is set (BL, B.W) or clear
  // (BLX).
  static void write_thumb_branch24(unsigned char* p, uint32_t d, bool bl) {
    const uint32_t w = read_thumb32(p);
    const uint32_t s = (d >> 31) & 1;
    const uint32_t j1 = (~s ^ (d >> 23)) & 1, j2 = (~s ^ (d >> 22)) & 1;
    uint32_t h1 = ((w >> 16) & 0xf800) | s << 10 | ((d >> 12) & 0x3ff);
    uint32_t h2 = (w & 0xd000) | ((d >> 1) & 0x7ff) | j1 << 13 | j2 << 11;
    h2 = bl ? (h2 | 0x1000) : (h2 & ~0x1000u);
    write_thumb32(p, h1 << 16 | h2);
  }

  // ARM B, BL and BLX: imm24 times 4.
  static int32_t arm_branch_addend(const unsigned char* p) { return sign_extend(read32(p) & 0xffffff, 24) * 4; }
};

// The branch forms, shared by the application and the relocatable link:
// they check the instruction, pick BL or BLX by the destination's state
// and write the offset from PLACE to S_PLUS_BASE plus the field's addend.
// A branch to an undefined weak symbol without PLT becomes a NOP.
template <bool big_endian>
Field_result arm_branch(unsigned int type, unsigned char* p, uint32_t s_plus_a_base, bool thumb, uint32_t place,
                        bool weak_without_plt, uint32_t arch, bool fix_arm1176);
template <bool big_endian>
Field_result thumb_branch(unsigned int type, unsigned char* p, uint32_t s_plus_base, bool thumb, uint32_t place,
                          bool weak_without_plt, uint32_t arch, bool fix_arm1176, const char* object_name,
                          const char* symbol_name);

// The ARM ADD/SUB immediate group relocations take an offset apart in
// chunks of eight bits at even rotations. The residual after removing the
// most significant chunk of M.
inline uint32_t group_residual(uint32_t m) {
  if (m == 0) return 0;
  int n = 30;
  while (n > 0 && ((m >> n) & 3) == 0) n -= 2;
  const int s = n >= 6 ? n - 6 : 0;
  return m & ~(0xffu << s);
}

// The chunk G_G of M and its shift.
inline uint32_t group_chunk(uint32_t m, int g, int* shift) {
  for (int k = 0; k < g; ++k) m = group_residual(m);
  if (m == 0) {
    *shift = 0;
    return 0;
  }
  int n = 30;
  while (n > 0 && ((m >> n) & 3) == 0) n -= 2;
  const int s = n >= 6 ? n - 6 : 0;
  *shift = s;
  return m & (0xffu << s);
}

// The group relocations at P: KIND 0 ADD/SUB immediate, 1 LDR/STR, 2
// LDRH and the like, 3 LDC/STC; G the group (0-2); S the symbol's value
// without the addend, which each form reads from its own instruction; T
// the Thumb bit (ADD/SUB only); BASE the place or the segment base. A
// value left over after group G's chunk overflows, and the place is then
// not written.
template <bool big_endian>
Field_result patch_group(unsigned char* p, int kind, int g, uint32_t s, uint32_t t, uint32_t base, bool check) {
  using Ops = Arm_reloc_ops<big_endian>;
  const uint32_t insn = Ops::read32(p);
  const bool up = (insn & 0x00800000u) != 0;
  auto magnitude = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v); };
  if (kind == 0) {
    const uint32_t opcode = insn & 0x01e00000u;
    if (opcode != 0x00800000u && opcode != 0x00400000u) return Field_result::wrong_instruction;
    const uint32_t imm8 = insn & 0xff, rot = 2 * ((insn >> 8) & 0xf);
    const uint32_t a = rot == 0 ? imm8 : (imm8 >> rot) | (imm8 << (32 - rot));
    const uint32_t addend = opcode == 0x00400000u ? 0u - a : a;
    const int32_t x = static_cast<int32_t>(((s + addend) | t) - base);
    const uint32_t m = magnitude(x);
    int shift;
    const uint32_t chunk = group_chunk(m, g, &shift);
    uint32_t rest = m;
    for (int k = 0; k <= g; ++k) rest = group_residual(rest);
    if (check && rest != 0) return Field_result::overflows;
    const uint32_t rotation = shift > 0 ? static_cast<uint32_t>(32 - shift) / 2 : 0;
    Ops::write32(p, (insn & 0xff1ff000u) | (x < 0 ? 0x00400000u : 0x00800000u) | rotation << 8 | (chunk >> shift));
    return Field_result::fits;
  }
  uint32_t a;
  if (kind == 1)
    a = insn & 0xfff;
  else if (kind == 2)
    a = ((insn >> 4) & 0xf0) | (insn & 0xf);
  else
    a = (insn & 0xff) * 4;
  const int32_t x = static_cast<int32_t>(s + (up ? a : 0u - a) - base);
  uint32_t r = magnitude(x);
  for (int k = 0; k < g; ++k) r = group_residual(r);
  const uint32_t u = x >= 0 ? 0x00800000u : 0;
  if (kind == 1) {
    if (r >= 0x1000) return Field_result::overflows;
    Ops::write32(p, (insn & 0xff7ff000u) | u | r);
  } else if (kind == 2) {
    if (r >= 0x100) return Field_result::overflows;
    Ops::write32(p, (insn & 0xff7ff0f0u) | u | (r & 0xf) | ((r & 0xf0) << 4));
  } else {
    if (r >= 0x400 || (r & 3) != 0) return Field_result::overflows;
    Ops::write32(p, (insn & 0xff7fff00u) | u | (r >> 2));
  }
  return Field_result::fits;
}

}  // namespace quarry::arm

#endif
