// The A64 decoder: one 32-bit instruction word to its text in the standard
// assembler syntax, with the preferred aliases (mov, cmp, lsl, cset ...).
// Branch, literal and ADR/ADRP targets go through the record's print-address
// hook so that the caller can name them. A word that no class accepts is
// printed ".inst 0x%08x".
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disassembler/disassembler.h"

namespace {

// Takes the field w[hi:lo], both ends included, and moves it down to bit 0: bits(w, 9, 5) is the
// five-bit number held in bits 5 to 9. The full 32-bit width has its own case because shifting a
// 32-bit one by 32 is undefined in C++. Callers keep 31 >= hi >= lo >= 0.
uint32_t bits(uint32_t v, int hi, int lo) { return (v >> lo) & ((hi - lo == 31) ? ~0u : ((1u << (hi - lo + 1)) - 1)); }
bool bit(uint32_t v, int n) { return (v >> n) & 1; }
// Reads the low WIDTH bits of V as a two's-complement number. Flipping the sign bit and then
// subtracting its weight extends the sign without a branch: for width 7, 0x7f becomes 0x3f - 0x40
// = -1, and 0x01 becomes 0x41 - 0x40 = 1.
int64_t sext(uint64_t v, int width) {
  uint64_t m = uint64_t(1) << (width - 1);
  // Bits above the field are dropped first, as the flip and subtraction would otherwise carry them
  // into the result. Width 64 is kept out of the shift, which would be undefined at 64.
  v &= (width == 64) ? ~uint64_t(0) : ((uint64_t(1) << width) - 1);
  return int64_t((v ^ m) - m);
}

// The attribute lets the compiler check arguments against the format as it does for printf. It
// stands on a declaration of its own because GCC takes no attribute after the declarator of a
// function definition.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut by vsnprintf. Callers use it for short pieces such as one
// register, a shift or a system register name, and join longer operand lists with std::string. The
// returned string is a copy, so it outlives the buffer.
std::string fmt(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// General registers: 31 is the zero register or the stack pointer.
std::string gpr(unsigned n, bool x, bool sp = false) {
  // The number alone can't tell the stack pointer from the zero register; the instruction class
  // does. ADD (immediate) reads Rn 31 as sp, ADD (shifted register) reads it as xzr, so each
  // caller passes SP for the operand it prints. A wrong flag yields plausible text for a different
  // instruction.
  if (n == 31) return sp ? (x ? "sp" : "wsp") : (x ? "xzr" : "wzr");
  return fmt("%c%u", x ? 'x' : 'w', n);
}
std::string xr(unsigned n, bool sp = false) { return gpr(n, true, sp); }
std::string wr(unsigned n, bool sp = false) { return gpr(n, false, sp); }

// Hexadecimal is for unsigned values such as masks, flags and arithmetic immediates; imm_dec below
// is for signed byte offsets, which may be negative.
std::string imm_hex(uint64_t v) { return fmt("#0x%" PRIx64, v); }
std::string imm_dec(int64_t v) { return fmt("#%" PRId64, v); }

// Indexed by the four-bit condition field. Neighbours that differ in bit 0 are opposites (eq/ne,
// ge/lt), which the cset family relies on when it inverts with cond ^ 1. The last pair, al and nv,
// is the exception: both mean "always".
const char* const condition_names[16] = {"eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc",
                                         "hi", "ls", "ge", "lt", "gt", "le", "al", "nv"};
// Indexed by the two-bit shift type. Entry 3, ror, is valid for logical instructions;
// add_sub_shifted rejects it before it looks here.
const char* const shift_names[4] = {"lsl", "lsr", "asr", "ror"};
// Indexed by the three-bit option field: the low two bits give the width taken from the index
// register, bit 2 chooses sign over zero extension.
const char* const extend_names[8] = {"uxtb", "uxth", "uxtw", "uxtx", "sxtb", "sxth", "sxtw", "sxtx"};

// One decoded instruction: mnemonic, operands up to an address operand, the
// address, and operands after it.
struct Insn {
  std::string mnemonic;
  std::string operands;
  // Set by with_target. It also tells the printer to go on when OPERANDS is empty, as it is for a
  // plain branch.
  bool has_target = false;
  uint64_t target = 0;
  // Printed after the address, and so only when there is a target.
  std::string tail;
};

// For instructions without an address operand. OPERANDS stays empty for those that take none, and
// the printer then writes no tab after the mnemonic.
Insn make(std::string mnemonic, std::string operands = {}) {
  Insn i;
  i.mnemonic = std::move(mnemonic);
  i.operands = std::move(operands);
  return i;
}
// BEFORE must end with its own ", " when it isn't empty, because the address is printed directly
// after it: "x0, " followed by the target gives "x0, <target>".
Insn with_target(std::string mnemonic, std::string before, uint64_t target, std::string tail = {}) {
  Insn i = make(std::move(mnemonic), std::move(before));
  i.has_target = true;
  i.target = target;
  i.tail = std::move(tail);
  return i;
}

// A decoder answers false for an encoding it does not allocate.
using Result = bool;

// ---- Bit-mask immediates ---------------------------------------------------------

bool decode_bit_masks(bool n, unsigned imms, unsigned immr, bool is64, uint64_t* result) {
  // Expands the N:imms:immr form of the logical immediates: an element of 2 to 64 bits holding a
  // run of ones, rotated right and repeated across the register. The highest set bit of
  // N:NOT(imms) gives the element size. With N = 0, imms = 111100 and immr = 0, this is 0000011,
  // so len = 1, the element has two bits, the run is one bit long, and the value is
  // 0x5555555555555555.
  unsigned combined = (unsigned(n) << 6) | (~imms & 0x3f);
  int len = -1;
  for (int i = 6; i >= 0; --i)
    if (combined & (1u << i)) {
      len = i;
      break;
    }
  // A one-bit element, or no set bit at all, has no encoding. The test also has to precede the
  // shift below, since len may still be -1.
  if (len < 1) return false;
  // A 64-bit element can't fit a 32-bit register.
  if (!is64 && len == 6) return false;
  unsigned size = 1u << len;
  unsigned levels = size - 1;
  // The bits of imms above the element size served to encode that size, so they are masked off
  // before the run length and the rotation are read.
  unsigned s = imms & levels, r = immr & levels;
  // A run filling the whole element would make a value of all ones, which the encoding leaves out.
  if (s == levels) return false;
  // The run is s + 1 ones. Since s is below levels it is at most 63 bits long, and the test
  // against 64 keeps the shift defined in its own right.
  uint64_t welem = (s + 1 == 64) ? ~uint64_t(0) : ((uint64_t(1) << (s + 1)) - 1);
  uint64_t elem_mask = size == 64 ? ~uint64_t(0) : ((uint64_t(1) << size) - 1);
  // Rotates right within the element, not within 64 bits. Zero is kept apart because with a 64-bit
  // element the left shift would be by 64. For an eight-bit run and r = 8 in a 64-bit element,
  // 0xff becomes 0xff00000000000000.
  uint64_t rotated = r == 0 ? welem : (((welem >> r) | (welem << (size - r))) & elem_mask);
  uint64_t value = 0;
  // The element size is a power of two that divides 64, so the copies tile the word exactly
  // without overlap.
  for (unsigned at = 0; at < 64; at += size) value |= rotated << at;
  if (!is64) value &= 0xffffffffu;
  *result = value;
  return true;
}

// Would a MOVZ or MOVN produce VALUE? Then the bit-mask form is not the mov.
bool move_wide_preferred(uint64_t value, bool is64) {
  // True when the set bits of V lie within one aligned 16-bit slot of the register, which is what
  // a single MOVZ can write. Zero passes at the first slot.
  auto single_halfword = [&](uint64_t v) {
    int width = is64 ? 64 : 32;
    for (int sh = 0; sh < width; sh += 16)
      if ((v & ~(uint64_t(0xffff) << sh)) == 0) return true;
    return false;
  };
  uint64_t mask = is64 ? ~uint64_t(0) : 0xffffffffu;
  // The second test covers MOVN, which writes the complement of such a value. Masking after the
  // complement keeps the upper half from counting for a 32-bit register. Thus 0xffff0000 in 32
  // bits is left to the move-wide form, while 0x55555555 may be shown as the ORR alias of mov.
  return single_halfword(value & mask) || single_halfword(~value & mask);
}

// ---- Data processing, immediate ------------------------------------------------

Result dp_immediate(uint32_t w, uint64_t pc, Insn* out) {
  // Decodes the immediate group, told apart by bits 25 to 23. Rd and Rn sit in the same place
  // across the cases; in the PC-relative and move-wide forms the Rn bits belong to the immediate
  // instead.
  unsigned rd = bits(w, 4, 0), rn = bits(w, 9, 5);
  bool sf = bit(w, 31);
  switch (bits(w, 25, 23)) {
    case 0:
    case 1: {  // PC-relative addressing
      // The 21-bit offset is split: its upper 19 bits are at 23 to 5 and its lowest two at 30 and
      // 29. For ADR it counts bytes, for ADRP 4 KiB pages.
      int64_t imm = sext((bits(w, 23, 5) << 2) | bits(w, 30, 29), 21);
      // ADRP counts from the page that holds the instruction, so the low twelve bits of PC are
      // cleared first: at 0x10abc an immediate of 1 names 0x11000. ADR adds to the unrounded PC.
      if (bit(w, 31))
        *out = with_target("adrp", xr(rd) + ", ", (pc & ~uint64_t(0xfff)) + uint64_t(imm * 4096));
      else
        *out = with_target("adr", xr(rd) + ", ", pc + uint64_t(imm));
      return true;
    }
    case 2: {  // add/subtract immediate
      bool op = bit(w, 30), s = bit(w, 29), sh = bit(w, 22);
      unsigned imm = bits(w, 21, 10);
      std::string amount = imm_hex(imm) + (sh ? ", lsl #12" : "");
      // Adding zero is the spelling for a move to or from the stack pointer, as the ORR form of
      // mov can't name it. Without register 31 on either side it stays an "add" with #0x0.
      if (!op && !s && !sh && imm == 0 && (rd == 31 || rn == 31)) {
        *out = make("mov", gpr(rd, sf, true) + ", " + gpr(rn, sf, true));
        return true;
      }
      // A flag-setting form whose result goes to register 31 discards the result, so it is a
      // comparison. This comes before the general form, which would print "subs xzr, ...".
      if (s && rd == 31) {
        *out = make(op ? "cmp" : "cmn", gpr(rn, sf, true) + ", " + amount);
        return true;
      }
      // Without flags Rd 31 is the stack pointer; with flags it would be the zero register, a case
      // already printed as cmp or cmn.
      const char* names[2][2] = {{"add", "adds"}, {"sub", "subs"}};
      *out = make(names[op][s], gpr(rd, sf, !s) + ", " + gpr(rn, sf, true) + ", " + amount);
      return true;
    }
    case 3: {  // add/subtract immediate with tags
      // These forms are 64-bit and set no flags, so sf must be 1 and bits 29 and 22 must be 0.
      if (!sf || bit(w, 29) || bit(w, 22)) return false;
      // uimm6 counts 16-byte tag granules and is printed in bytes, so 3 shows as #0x30; uimm4 is
      // the tag offset and isn't scaled.
      unsigned uimm6 = bits(w, 21, 16), uimm4 = bits(w, 13, 10);
      if (bits(w, 15, 14)) return false;
      *out = make(bit(w, 30) ? "subg" : "addg",
                  xr(rd, true) + ", " + xr(rn, true) + ", " + imm_hex(uimm6 * 16) + ", " + imm_hex(uimm4));
      return true;
    }
    case 4: {  // logical immediate
      unsigned opc = bits(w, 30, 29);
      uint64_t value;
      // N = 1 selects a 64-bit element, which no 32-bit instruction allocates.
      if (!sf && bit(w, 22)) return false;
      if (!decode_bit_masks(bit(w, 22), bits(w, 15, 10), bits(w, 21, 16), sf, &value)) return false;
      // ANDS into the zero register keeps just the flags.
      if (opc == 3 && rd == 31) {
        *out = make("tst", gpr(rn, sf) + ", " + imm_hex(value));
        return true;
      }
      // ORR with the zero register loads the mask itself. Where a MOVZ or MOVN could produce the
      // same value, "mov" belongs to that instruction, so this one keeps its "orr" name and the
      // text still tells the two encodings apart.
      if (opc == 1 && rn == 31 && !move_wide_preferred(value, sf)) {
        *out = make("mov", gpr(rd, sf, true) + ", " + imm_hex(value));
        return true;
      }
      static const char* const names[4] = {"and", "orr", "eor", "ands"};
      *out = make(names[opc], gpr(rd, sf, opc != 3) + ", " + gpr(rn, sf) + ", " + imm_hex(value));
      return true;
    }
    case 5: {  // move wide
      unsigned opc = bits(w, 30, 29), hw = bits(w, 22, 21), imm16 = bits(w, 20, 5);
      // opc 1 is unallocated, which is why its slot in the name table below is an empty string. A
      // 32-bit register has two halfwords, so hw stops at 1 there.
      if (opc == 1 || (!sf && hw >= 2)) return false;
      unsigned shift = hw * 16;
      // Zero with a nonzero shift is a second spelling of zero. It keeps the raw movz form, since
      // "mov" with #0x0 stands for the unshifted one.
      if (opc == 2 && !(imm16 == 0 && hw != 0)) {
        *out = make("mov", gpr(rd, sf) + ", " + imm_hex(uint64_t(imm16) << shift));
        return true;
      }
      // MOVN is shown as the value it leaves in the register. A 32-bit immediate of 0xffff is left
      // out, as the result is then a halfword that MOVZ also makes and the alias goes to MOVZ.
      if (opc == 0 && !(imm16 == 0 && hw != 0) && (sf || imm16 != 0xffff)) {
        uint64_t v = ~(uint64_t(imm16) << shift);
        // Printed as signed at the register's own width: imm16 = 0 gives #-1 for both w and x
        // registers. Without the cut to 32 bits the w form would show bits its register doesn't
        // have.
        int64_t shown = sf ? int64_t(v) : int64_t(int32_t(uint32_t(v)));
        *out = make("mov", gpr(rd, sf) + ", " + imm_dec(shown));
        return true;
      }
      static const char* const names[4] = {"movn", "", "movz", "movk"};
      std::string ops = gpr(rd, sf) + ", " + imm_hex(imm16);
      if (shift) ops += fmt(", lsl #%u", shift);
      *out = make(names[opc], ops);
      return true;
    }
    case 6: {  // bitfield
      unsigned opc = bits(w, 30, 29), immr = bits(w, 21, 16), imms = bits(w, 15, 10);
      bool n = bit(w, 22);
      // The N bit must repeat sf, and opc 3 is unallocated.
      if (opc == 3 || n != sf) return false;
      // With 32-bit registers both positions must stay below 32; the alias arithmetic below relies
      // on it.
      if (!sf && (immr >= 32 || imms >= 32)) return false;
      unsigned size = sf ? 64 : 32;
      std::string d = gpr(rd, sf), s = gpr(rn, sf);
      // Shared tail of the two-number aliases. A is the lowest bit position and B the width of the
      // field, both derived from immr and imms by the caller.
      auto two = [&](const char* name, unsigned a, unsigned b) {
        *out = make(name, d + ", " + s + fmt(", #%u, #%u", a, b));
      };
      if (opc == 0) {  // SBFM
        // When the field reaches the top bit, extracting it with its sign is an arithmetic shift
        // right by immr. The test comes first because sbfx and, at 32 bits, the imms == 31
        // extension would describe the same words.
        if (imms == size - 1) {
          *out = make("asr", d + ", " + s + fmt(", #%u", immr));
        } else if (imms < immr) {
          // imms below immr means the field is moved up instead of down. The position is the
          // rotation undone modulo the register size: for 64 bits, immr = 60 and imms = 3 give
          // position 4 and width 4.
          two("sbfiz", (size - immr) & (size - 1), imms + 1);
        } else if (immr == 0 && (imms == 7 || imms == 15 || (imms == 31 && sf))) {
          *out = make(imms == 7 ? "sxtb" : imms == 15 ? "sxth" : "sxtw", d + ", " + wr(rn));
        } else {
          // Here the field runs from bit immr to bit imms of the source, so immr = 8 with imms =
          // 15 is position 8, width 8.
          two("sbfx", immr, imms - immr + 1);
        }
      } else if (opc == 1) {  // BFM
        if (imms < immr) {
          // Inserting from the zero register clears the field, which has its own name and drops
          // the source operand.
          if (rn == 31)
            *out = make("bfc", d + fmt(", #%u, #%u", (size - immr) & (size - 1), imms + 1));
          else
            two("bfi", (size - immr) & (size - 1), imms + 1);
        } else {
          two("bfxil", immr, imms - immr + 1);
        }
      } else {  // UBFM
        // A left shift by n is stored as immr = size - n and imms = size - 1 - n, so the two
        // differ by one: x-register immr = 60 and imms = 59 print as #4. It must be tested before
        // ubfiz, whose condition it also meets. The full-width imms is kept out for the lsr case.
        if (imms != size - 1 && imms + 1 == immr) {
          *out = make("lsl", d + ", " + s + fmt(", #%u", size - 1 - imms));
        } else if (imms == size - 1) {
          *out = make("lsr", d + ", " + s + fmt(", #%u", immr));
        } else if (imms < immr) {
          // The remaining upward moves, with position and width worked out as for sbfiz.
          two("ubfiz", (size - immr) & (size - 1), imms + 1);
        } else if (!sf && immr == 0 && (imms == 7 || imms == 15)) {
          *out = make(imms == 7 ? "uxtb" : "uxth", d + ", " + s);
        } else {
          two("ubfx", immr, imms - immr + 1);
        }
      }
      return true;
    }
    case 7: {  // extract
      // N must repeat sf, and the other opcode bits must be zero.
      if (bits(w, 30, 29) != 0 || bit(w, 22) != sf || bit(w, 21)) return false;
      unsigned rm = bits(w, 20, 16), imms = bits(w, 15, 10);
      if (!sf && imms >= 32) return false;
      // Extracting from a pair made of the same register twice is a rotation.
      if (rn == rm)
        *out = make("ror", gpr(rd, sf) + ", " + gpr(rn, sf) + fmt(", #%u", imms));
      else
        *out = make("extr", gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + gpr(rm, sf) + fmt(", #%u", imms));
      return true;
    }
  }
  return false;
}

// ---- Branches, exceptions and system -----------------------------------------------

struct Sysreg {
  // The five numbers that MRS and MSR carry to name a register. They are compared as a whole; none
  // identifies a register alone.
  unsigned op0, op1, crn, crm, op2;
  const char* name;
};
// Searched from the front by sysreg_name, with the first match winning. The order has no numeric
// meaning, so entries may be appended. A register missing here still prints, in its generic
// s<op0>_<op1>_c<n>_c<m>_<op2> form.
constexpr Sysreg system_registers[] = {
    {3, 3, 13, 0, 2, "tpidr_el0"},
    {3, 3, 13, 0, 3, "tpidrro_el0"},
    {3, 3, 4, 2, 0, "nzcv"},
    {3, 3, 4, 2, 1, "daif"},
    {3, 3, 4, 4, 0, "fpcr"},
    {3, 3, 4, 4, 1, "fpsr"},
    {3, 3, 0, 0, 1, "ctr_el0"},
    {3, 3, 0, 0, 7, "dczid_el0"},
    {3, 3, 14, 0, 0, "cntfrq_el0"},
    {3, 3, 14, 0, 1, "cntpct_el0"},
    {3, 3, 14, 0, 2, "cntvct_el0"},
    {3, 0, 0, 0, 0, "midr_el1"},
    {3, 0, 0, 0, 5, "mpidr_el1"},
    {3, 0, 0, 0, 6, "revidr_el1"},
    {3, 0, 13, 0, 4, "tpidr_el1"},
    {3, 0, 4, 1, 0, "sp_el0"},
    {3, 0, 4, 0, 0, "spsr_el1"},
    {3, 0, 4, 0, 1, "elr_el1"},
    {3, 0, 1, 0, 0, "sctlr_el1"},
    {3, 0, 12, 0, 0, "vbar_el1"},
    {3, 0, 2, 0, 0, "ttbr0_el1"},
    {3, 0, 2, 0, 1, "ttbr1_el1"},
    {3, 0, 2, 0, 2, "tcr_el1"},
    {3, 0, 10, 2, 0, "mair_el1"},
    {3, 0, 5, 2, 0, "esr_el1"},
    {3, 0, 6, 0, 0, "far_el1"},
    {3, 0, 1, 0, 2, "cpacr_el1"},
    {3, 4, 1, 1, 0, "hcr_el2"},
    {3, 0, 0, 4, 0, "id_aa64pfr0_el1"},
    {3, 0, 0, 6, 0, "id_aa64isar0_el1"},
    {3, 0, 0, 6, 1, "id_aa64isar1_el1"},
    {3, 0, 0, 7, 0, "id_aa64mmfr0_el1"},
    {3, 3, 4, 2, 5, "dit"},
    {3, 3, 4, 2, 6, "ssbs"},
    {3, 3, 4, 2, 7, "tco"},
    {3, 0, 4, 2, 2, "currentel"},
    {3, 3, 9, 12, 0, "pmcr_el0"},
    {3, 3, 9, 13, 0, "pmccntr_el0"},
    {3, 3, 2, 4, 0, "rndr"},
    {3, 3, 2, 4, 1, "rndrrs"},
    // Identification, pointer-authentication keys, memory tagging, the
    // EL2 and EL3 controls, the interrupt controller, debug, trace, MPAM
    // and the SVE and SME controls.
    {3, 0, 0, 4, 1, "id_aa64pfr1_el1"},
    {3, 0, 0, 5, 0, "id_aa64dfr0_el1"},
    {3, 0, 0, 5, 1, "id_aa64dfr1_el1"},
    {3, 0, 0, 5, 4, "id_aa64afr0_el1"},
    {3, 0, 0, 5, 5, "id_aa64afr1_el1"},
    {3, 0, 0, 6, 2, "id_aa64isar2_el1"},
    {3, 0, 0, 7, 1, "id_aa64mmfr1_el1"},
    {3, 0, 0, 7, 2, "id_aa64mmfr2_el1"},
    {3, 0, 0, 4, 4, "id_aa64zfr0_el1"},
    {3, 0, 0, 4, 5, "id_aa64smfr0_el1"},
    {3, 0, 2, 1, 0, "apiakeylo_el1"},
    {3, 0, 2, 1, 1, "apiakeyhi_el1"},
    {3, 0, 2, 1, 2, "apibkeylo_el1"},
    {3, 0, 2, 1, 3, "apibkeyhi_el1"},
    {3, 0, 2, 2, 0, "apdakeylo_el1"},
    {3, 0, 2, 2, 1, "apdakeyhi_el1"},
    {3, 0, 2, 2, 2, "apdbkeylo_el1"},
    {3, 0, 2, 2, 3, "apdbkeyhi_el1"},
    {3, 0, 2, 3, 0, "apgakeylo_el1"},
    {3, 0, 2, 3, 1, "apgakeyhi_el1"},
    {3, 0, 1, 0, 6, "gcr_el1"},
    {3, 0, 1, 0, 5, "rgsr_el1"},
    {3, 0, 5, 6, 0, "tfsr_el1"},
    {3, 0, 5, 6, 1, "tfsre0_el1"},
    {3, 4, 5, 6, 0, "tfsr_el2"},
    {3, 6, 5, 6, 0, "tfsr_el3"},
    {3, 1, 0, 0, 4, "gmid_el1"},
    {3, 6, 1, 1, 0, "scr_el3"},
    {3, 4, 1, 0, 0, "sctlr_el2"},
    {3, 6, 1, 0, 0, "sctlr_el3"},
    {3, 0, 1, 0, 1, "actlr_el1"},
    {3, 4, 1, 0, 1, "actlr_el2"},
    {3, 6, 1, 0, 1, "actlr_el3"},
    {3, 4, 2, 1, 0, "vttbr_el2"},
    {3, 4, 2, 1, 2, "vtcr_el2"},
    {3, 4, 2, 0, 2, "tcr_el2"},
    {3, 6, 2, 0, 2, "tcr_el3"},
    {3, 4, 2, 0, 0, "ttbr0_el2"},
    {3, 4, 2, 0, 1, "ttbr1_el2"},
    {3, 6, 2, 0, 0, "ttbr0_el3"},
    {3, 4, 12, 0, 0, "vbar_el2"},
    {3, 6, 12, 0, 0, "vbar_el3"},
    {3, 4, 4, 0, 1, "elr_el2"},
    {3, 6, 4, 0, 1, "elr_el3"},
    {3, 4, 4, 0, 0, "spsr_el2"},
    {3, 6, 4, 0, 0, "spsr_el3"},
    {3, 4, 5, 2, 0, "esr_el2"},
    {3, 6, 5, 2, 0, "esr_el3"},
    {3, 4, 6, 0, 0, "far_el2"},
    {3, 6, 6, 0, 0, "far_el3"},
    {3, 4, 6, 0, 4, "hpfar_el2"},
    {3, 4, 10, 2, 0, "mair_el2"},
    {3, 6, 10, 2, 0, "mair_el3"},
    {3, 4, 13, 0, 2, "tpidr_el2"},
    {3, 6, 13, 0, 2, "tpidr_el3"},
    {3, 4, 1, 1, 2, "cptr_el2"},
    {3, 6, 1, 1, 2, "cptr_el3"},
    {3, 4, 1, 1, 1, "mdcr_el2"},
    {3, 6, 1, 3, 1, "mdcr_el3"},
    {3, 4, 1, 1, 3, "hstr_el2"},
    {3, 4, 1, 1, 7, "hacr_el2"},
    {3, 4, 0, 0, 0, "vpidr_el2"},
    {3, 4, 0, 0, 5, "vmpidr_el2"},
    {3, 0, 13, 0, 1, "contextidr_el1"},
    {3, 4, 13, 0, 1, "contextidr_el2"},
    {3, 0, 10, 3, 0, "amair_el1"},
    {3, 0, 5, 1, 0, "afsr0_el1"},
    {3, 0, 5, 1, 1, "afsr1_el1"},
    {3, 0, 7, 4, 0, "par_el1"},
    {3, 0, 14, 1, 0, "cntkctl_el1"},
    {3, 3, 14, 2, 1, "cntp_ctl_el0"},
    {3, 3, 14, 2, 2, "cntp_cval_el0"},
    {3, 3, 14, 2, 0, "cntp_tval_el0"},
    {3, 3, 14, 3, 1, "cntv_ctl_el0"},
    {3, 3, 14, 3, 2, "cntv_cval_el0"},
    {3, 3, 14, 3, 0, "cntv_tval_el0"},
    {3, 4, 14, 1, 0, "cnthctl_el2"},
    {3, 4, 14, 0, 3, "cntvoff_el2"},
    {3, 4, 14, 2, 1, "cnthp_ctl_el2"},
    {3, 4, 14, 2, 2, "cnthp_cval_el2"},
    {3, 4, 14, 2, 0, "cnthp_tval_el2"},
    {3, 7, 14, 2, 1, "cntps_ctl_el1"},
    {3, 7, 14, 2, 2, "cntps_cval_el1"},
    {3, 7, 14, 2, 0, "cntps_tval_el1"},
    {3, 2, 0, 0, 0, "csselr_el1"},
    {3, 1, 0, 0, 0, "ccsidr_el1"},
    {3, 1, 0, 0, 1, "clidr_el1"},
    {3, 1, 0, 0, 7, "aidr_el1"},
    {3, 0, 12, 1, 0, "isr_el1"},
    {3, 0, 12, 0, 1, "rvbar_el1"},
    {3, 4, 12, 0, 1, "rvbar_el2"},
    {3, 6, 12, 0, 1, "rvbar_el3"},
    {3, 0, 12, 0, 2, "rmr_el1"},
    {3, 4, 12, 0, 2, "rmr_el2"},
    {3, 6, 12, 0, 2, "rmr_el3"},
    {3, 0, 4, 6, 0, "icc_pmr_el1"},
    {3, 0, 12, 8, 0, "icc_iar0_el1"},
    {3, 0, 12, 12, 0, "icc_iar1_el1"},
    {3, 0, 12, 8, 1, "icc_eoir0_el1"},
    {3, 0, 12, 12, 1, "icc_eoir1_el1"},
    {3, 0, 12, 8, 2, "icc_hppir0_el1"},
    {3, 0, 12, 12, 2, "icc_hppir1_el1"},
    {3, 0, 12, 8, 3, "icc_bpr0_el1"},
    {3, 0, 12, 12, 3, "icc_bpr1_el1"},
    {3, 0, 12, 11, 1, "icc_dir_el1"},
    {3, 0, 12, 11, 3, "icc_rpr_el1"},
    {3, 0, 12, 11, 5, "icc_sgi1r_el1"},
    {3, 0, 12, 11, 6, "icc_asgi1r_el1"},
    {3, 0, 12, 11, 7, "icc_sgi0r_el1"},
    {3, 0, 12, 12, 4, "icc_ctlr_el1"},
    {3, 6, 12, 12, 4, "icc_ctlr_el3"},
    {3, 0, 12, 12, 5, "icc_sre_el1"},
    {3, 4, 12, 9, 5, "icc_sre_el2"},
    {3, 6, 12, 12, 5, "icc_sre_el3"},
    {3, 0, 12, 12, 6, "icc_igrpen0_el1"},
    {3, 0, 12, 12, 7, "icc_igrpen1_el1"},
    {3, 6, 12, 12, 7, "icc_igrpen1_el3"},
    {3, 0, 12, 8, 4, "icc_ap0r0_el1"},
    {3, 0, 12, 9, 0, "icc_ap1r0_el1"},
    {3, 4, 12, 11, 0, "ich_hcr_el2"},
    {3, 4, 12, 11, 1, "ich_vtr_el2"},
    {3, 4, 12, 11, 2, "ich_misr_el2"},
    {3, 4, 12, 11, 3, "ich_eisr_el2"},
    {3, 4, 12, 11, 5, "ich_elrsr_el2"},
    {3, 4, 12, 11, 7, "ich_vmcr_el2"},
    {3, 4, 12, 12, 0, "ich_lr0_el2"},
    {3, 4, 12, 8, 0, "ich_ap0r0_el2"},
    {3, 4, 12, 9, 0, "ich_ap1r0_el2"},
    {2, 0, 0, 2, 2, "mdscr_el1"},
    {2, 3, 0, 1, 0, "mdccsr_el0"},
    {2, 0, 0, 2, 0, "mdccint_el1"},
    {2, 0, 1, 0, 0, "mdrar_el1"},
    {2, 0, 1, 0, 4, "oslar_el1"},
    {2, 0, 1, 1, 4, "oslsr_el1"},
    {2, 0, 1, 3, 4, "osdlr_el1"},
    {2, 0, 0, 0, 2, "osdtrrx_el1"},
    {2, 0, 0, 3, 2, "osdtrtx_el1"},
    {2, 0, 0, 6, 2, "oseccr_el1"},
    {2, 0, 1, 4, 4, "dbgprcr_el1"},
    {2, 0, 7, 8, 6, "dbgclaimset_el1"},
    {2, 0, 7, 9, 6, "dbgclaimclr_el1"},
    {2, 0, 7, 14, 6, "dbgauthstatus_el1"},
    {2, 3, 0, 4, 0, "dbgdtr_el0"},
    {2, 3, 0, 5, 0, "dbgdtrrx_el0"},
    {2, 4, 0, 7, 0, "dbgvcr32_el2"},
    {2, 0, 0, 0, 4, "dbgbvr0_el1"},
    {2, 0, 0, 0, 5, "dbgbcr0_el1"},
    {2, 0, 0, 0, 6, "dbgwvr0_el1"},
    {2, 0, 0, 0, 7, "dbgwcr0_el1"},
    {2, 0, 0, 1, 4, "dbgbvr1_el1"},
    {2, 0, 0, 1, 5, "dbgbcr1_el1"},
    {2, 0, 0, 1, 6, "dbgwvr1_el1"},
    {2, 0, 0, 1, 7, "dbgwcr1_el1"},
    {3, 3, 4, 5, 0, "dspsr_el0"},
    {3, 3, 4, 5, 1, "dlr_el0"},
    {3, 0, 1, 2, 1, "trfcr_el1"},
    {3, 4, 1, 2, 1, "trfcr_el2"},
    {2, 1, 0, 1, 0, "trcprgctlr"},
    {2, 1, 0, 3, 0, "trcstatr"},
    {2, 1, 0, 4, 0, "trcconfigr"},
    {2, 1, 0, 0, 1, "trctraceidr"},
    {2, 1, 0, 6, 0, "trcauxctlr"},
    {2, 1, 0, 8, 0, "trceventctl0r"},
    {2, 1, 0, 9, 0, "trceventctl1r"},
    {2, 1, 0, 11, 0, "trcstallctlr"},
    {2, 1, 0, 12, 0, "trctsctlr"},
    {2, 1, 0, 13, 0, "trcsyncpr"},
    {2, 1, 0, 14, 0, "trcccctlr"},
    {2, 1, 0, 15, 0, "trcbbctlr"},
    {2, 1, 0, 1, 1, "trcqctlr"},
    {2, 1, 0, 0, 2, "trcvictlr"},
    {2, 1, 0, 1, 2, "trcviiectlr"},
    {2, 1, 0, 2, 2, "trcvissctlr"},
    {2, 1, 0, 8, 7, "trcidr0"},
    {2, 1, 0, 9, 7, "trcidr1"},
    {2, 1, 0, 10, 7, "trcidr2"},
    {2, 1, 1, 0, 4, "trcoslar"},
    {2, 1, 1, 1, 4, "trcoslsr"},
    {2, 1, 1, 4, 4, "trcpdcr"},
    {2, 1, 1, 5, 4, "trcpdsr"},
    {2, 1, 7, 8, 6, "trcclaimset"},
    {2, 1, 7, 9, 6, "trcclaimclr"},
    {2, 1, 7, 14, 6, "trcauthstatus"},
    {2, 1, 7, 15, 6, "trcdevarch"},
    {3, 0, 10, 5, 1, "mpam0_el1"},
    {3, 0, 10, 5, 0, "mpam1_el1"},
    {3, 4, 10, 5, 0, "mpam2_el2"},
    {3, 6, 10, 5, 0, "mpam3_el3"},
    {3, 0, 10, 4, 4, "mpamidr_el1"},
    {3, 4, 10, 4, 0, "mpamhcr_el2"},
    {3, 4, 10, 4, 1, "mpamvpmv_el2"},
    {3, 4, 10, 6, 0, "mpamvpm0_el2"},
    {3, 5, 10, 5, 0, "mpam1_el12"},
    {3, 0, 1, 2, 0, "zcr_el1"},
    {3, 4, 1, 2, 0, "zcr_el2"},
    {3, 6, 1, 2, 0, "zcr_el3"},
    {3, 5, 1, 2, 0, "zcr_el12"},
    {3, 0, 1, 2, 6, "smcr_el1"},
    {3, 4, 1, 2, 6, "smcr_el2"},
    {3, 6, 1, 2, 6, "smcr_el3"},
    {3, 5, 1, 2, 6, "smcr_el12"},
    {3, 3, 4, 2, 2, "svcr"},
    {3, 0, 1, 2, 4, "smpri_el1"},
    {3, 4, 1, 2, 5, "smprimap_el2"},
    {3, 1, 0, 0, 6, "smidr_el1"},
    {3, 3, 13, 0, 5, "tpidr2_el0"},
    {3, 3, 9, 12, 1, "pmcntenset_el0"},
    {3, 3, 9, 12, 2, "pmcntenclr_el0"},
    {3, 3, 9, 12, 3, "pmovsclr_el0"},
    {3, 3, 9, 14, 3, "pmovsset_el0"},
    {3, 3, 9, 12, 4, "pmswinc_el0"},
    {3, 3, 9, 12, 5, "pmselr_el0"},
    {3, 3, 9, 12, 6, "pmceid0_el0"},
    {3, 3, 9, 12, 7, "pmceid1_el0"},
    {3, 3, 9, 13, 1, "pmxevtyper_el0"},
    {3, 3, 9, 13, 2, "pmxevcntr_el0"},
    {3, 3, 9, 14, 0, "pmuserenr_el0"},
    {3, 0, 9, 14, 1, "pmintenset_el1"},
    {3, 0, 9, 14, 2, "pmintenclr_el1"},
    {3, 3, 14, 8, 0, "pmevcntr0_el0"},
    {3, 3, 14, 12, 0, "pmevtyper0_el0"},
    {3, 3, 14, 15, 7, "pmccfiltr_el0"},
    {3, 0, 10, 4, 0, "lorsa_el1"},
    {3, 0, 10, 4, 1, "lorea_el1"},
    {3, 0, 10, 4, 2, "lorn_el1"},
    {3, 0, 10, 4, 3, "lorc_el1"},
    {3, 0, 10, 4, 7, "lorid_el1"},
    {3, 0, 4, 2, 4, "uao"},
    {3, 0, 4, 2, 3, "pan"},
    {3, 0, 4, 2, 0, "spsel"},
    {3, 0, 12, 1, 1, "disr_el1"},
    {3, 4, 12, 1, 1, "vdisr_el2"},
    {3, 0, 5, 3, 0, "erridr_el1"},
    {3, 0, 5, 3, 1, "errselr_el1"},
    {3, 0, 5, 4, 0, "erxfr_el1"},
    {3, 0, 5, 4, 1, "erxctlr_el1"},
    {3, 0, 5, 4, 2, "erxstatus_el1"},
    {3, 0, 5, 4, 3, "erxaddr_el1"},
    {3, 0, 5, 5, 0, "erxmisc0_el1"},
    {3, 0, 5, 5, 1, "erxmisc1_el1"},
    {3, 4, 5, 2, 3, "vsesr_el2"},
    {3, 5, 1, 0, 0, "sctlr_el12"},
    {3, 5, 1, 0, 2, "cpacr_el12"},
    {3, 5, 2, 0, 0, "ttbr0_el12"},
    {3, 5, 2, 0, 1, "ttbr1_el12"},
    {3, 5, 2, 0, 2, "tcr_el12"},
    {3, 5, 4, 0, 0, "spsr_el12"},
    {3, 5, 4, 0, 1, "elr_el12"},
    {3, 5, 5, 2, 0, "esr_el12"},
    {3, 5, 6, 0, 0, "far_el12"},
    {3, 5, 10, 2, 0, "mair_el12"},
    {3, 5, 12, 0, 0, "vbar_el12"},
    {3, 5, 13, 0, 1, "contextidr_el12"},
    {3, 5, 14, 1, 0, "cntkctl_el12"},
    {3, 4, 10, 3, 0, "amair_el2"},
    {3, 6, 10, 3, 0, "amair_el3"},
    {3, 4, 5, 1, 0, "afsr0_el2"},
    {3, 4, 5, 1, 1, "afsr1_el2"},
    {3, 6, 5, 1, 0, "afsr0_el3"},
    {3, 6, 5, 1, 1, "afsr1_el3"},
    {3, 3, 13, 0, 7, "scxtnum_el0"},
    {3, 0, 13, 0, 7, "scxtnum_el1"},
    {3, 4, 13, 0, 7, "scxtnum_el2"},
    {3, 6, 13, 0, 7, "scxtnum_el3"},
    {3, 0, 0, 1, 0, "id_pfr0_el1"},
    {3, 0, 0, 1, 2, "id_dfr0_el1"},
    {3, 0, 0, 2, 0, "id_isar0_el1"},
    {3, 0, 0, 1, 4, "id_mmfr0_el1"},
    {3, 0, 0, 3, 0, "mvfr0_el1"},
    {3, 0, 0, 3, 1, "mvfr1_el1"},
    {3, 0, 0, 3, 2, "mvfr2_el1"},
    {3, 4, 4, 1, 0, "sp_el1"},
    {3, 6, 4, 1, 0, "sp_el2"},
    {3, 4, 4, 3, 0, "spsr_irq"},
    {3, 4, 4, 3, 1, "spsr_abt"},
    {3, 4, 4, 3, 2, "spsr_und"},
    {3, 4, 4, 3, 3, "spsr_fiq"},
    {3, 0, 13, 0, 5, "accdata_el1"},
    {3, 4, 1, 1, 4, "hfgrtr_el2"},
    {3, 4, 1, 1, 5, "hfgwtr_el2"},
    {3, 4, 1, 1, 6, "hfgitr_el2"},
    {3, 4, 3, 1, 4, "hdfgrtr_el2"},
    {3, 4, 3, 1, 5, "hdfgwtr_el2"},
    {3, 4, 1, 2, 2, "hcrx_el2"},
};

// READ tells MRS from MSR: the debug channel's receive and transmit
// registers share one encoding and are named by the direction.
std::string sysreg_name(unsigned op0, unsigned op1, unsigned crn, unsigned crm, unsigned op2, bool read) {
  // This has to run before the search, because the table lists the same five numbers under the
  // receive register's name.
  if (!read && op0 == 2 && op1 == 3 && crn == 0 && crm == 5 && op2 == 0) return "dbgdtrtx_el0";
  for (const Sysreg& r : system_registers)
    if (r.op0 == op0 && r.op1 == op1 && r.crn == crn && r.crm == crm && r.op2 == op2) return r.name;
  // Assemblers accept this generic spelling for a register without a name, so the text loses
  // nothing: 3, 0, 15, 2, 0 prints as s3_0_c15_c2_0.
  return fmt("s%u_%u_c%u_c%u_%u", op0, op1, crn, crm, op2);
}

// Null for the four values whose low two bits are zero; the caller then prints the number instead.
const char* barrier_option(unsigned crm) {
  static const char* const names[16] = {nullptr, "oshld", "oshst", "osh", nullptr, "nshld", "nshst", "nsh",
                                        nullptr, "ishld", "ishst", "ish", nullptr, "ld",    "st",    "sy"};
  return names[crm & 15];
}

// One named operation of the SYS instruction. MNEMONIC and OP are the two words printed, and the
// four numbers between them are matched exactly against the instruction's fields.
struct Sys_alias {
  const char* mnemonic;
  unsigned op1, crn, crm, op2;
  const char* op;
  // Whether the operation uses Xt. When false, the alias applies just to words whose Rt is 31.
  bool takes_register;
};
// The fixed-length array is scanned linearly for each SYS word. For the tlbi rows, crn 9 in place
// of 8 marks the nxs variant of the same operation, so a new operation usually needs a row for
// both.
constexpr Sys_alias sys_aliases[] = {
    // Cache maintenance (with the tag forms), address translation, and TLB
    // invalidation in its inner-shareable, outer-shareable, range and nXS
    // forms.
    {"dc", 3, 7, 4, 1, "zva", true},
    {"dc", 0, 7, 6, 1, "ivac", true},
    {"dc", 0, 7, 6, 2, "isw", true},
    {"dc", 3, 7, 10, 1, "cvac", true},
    {"dc", 0, 7, 10, 2, "csw", true},
    {"dc", 3, 7, 11, 1, "cvau", true},
    {"dc", 3, 7, 14, 1, "civac", true},
    {"dc", 0, 7, 14, 2, "cisw", true},
    {"dc", 3, 7, 12, 1, "cvap", true},
    {"dc", 3, 7, 13, 1, "cvadp", true},
    {"dc", 0, 7, 6, 3, "igvac", true},
    {"dc", 0, 7, 6, 4, "igsw", true},
    {"dc", 0, 7, 6, 5, "igdvac", true},
    {"dc", 0, 7, 6, 6, "igdsw", true},
    {"dc", 0, 7, 10, 4, "cgsw", true},
    {"dc", 0, 7, 10, 6, "cgdsw", true},
    {"dc", 0, 7, 14, 4, "cigsw", true},
    {"dc", 0, 7, 14, 6, "cigdsw", true},
    {"dc", 3, 7, 4, 3, "gva", true},
    {"dc", 3, 7, 4, 4, "gzva", true},
    {"dc", 3, 7, 10, 3, "cgvac", true},
    {"dc", 3, 7, 10, 5, "cgdvac", true},
    {"dc", 3, 7, 12, 3, "cgvap", true},
    {"dc", 3, 7, 12, 5, "cgdvap", true},
    {"dc", 3, 7, 13, 3, "cgvadp", true},
    {"dc", 3, 7, 13, 5, "cgdvadp", true},
    {"dc", 3, 7, 14, 3, "cigvac", true},
    {"dc", 3, 7, 14, 5, "cigdvac", true},
    {"ic", 3, 7, 5, 1, "ivau", true},
    {"ic", 0, 7, 1, 0, "ialluis", false},
    {"ic", 0, 7, 5, 0, "iallu", false},
    {"at", 0, 7, 8, 0, "s1e1r", true},
    {"at", 0, 7, 8, 1, "s1e1w", true},
    {"at", 0, 7, 8, 2, "s1e0r", true},
    {"at", 0, 7, 8, 3, "s1e0w", true},
    {"at", 0, 7, 9, 0, "s1e1rp", true},
    {"at", 0, 7, 9, 1, "s1e1wp", true},
    {"at", 4, 7, 8, 0, "s1e2r", true},
    {"at", 4, 7, 8, 1, "s1e2w", true},
    {"at", 4, 7, 8, 4, "s12e1r", true},
    {"at", 4, 7, 8, 5, "s12e1w", true},
    {"at", 4, 7, 8, 6, "s12e0r", true},
    {"at", 4, 7, 8, 7, "s12e0w", true},
    {"at", 6, 7, 8, 0, "s1e3r", true},
    {"at", 6, 7, 8, 1, "s1e3w", true},
    {"tlbi", 0, 8, 7, 0, "vmalle1", false},
    {"tlbi", 4, 8, 7, 0, "alle2", false},
    {"tlbi", 4, 8, 7, 4, "alle1", false},
    {"tlbi", 4, 8, 7, 6, "vmalls12e1", false},
    {"tlbi", 6, 8, 7, 0, "alle3", false},
    {"tlbi", 0, 8, 7, 1, "vae1", true},
    {"tlbi", 0, 8, 7, 2, "aside1", true},
    {"tlbi", 0, 8, 7, 3, "vaae1", true},
    {"tlbi", 0, 8, 7, 5, "vale1", true},
    {"tlbi", 0, 8, 7, 7, "vaale1", true},
    {"tlbi", 0, 8, 6, 1, "rvae1", true},
    {"tlbi", 0, 8, 6, 3, "rvaae1", true},
    {"tlbi", 0, 8, 6, 5, "rvale1", true},
    {"tlbi", 0, 8, 6, 7, "rvaale1", true},
    {"tlbi", 4, 8, 7, 1, "vae2", true},
    {"tlbi", 4, 8, 7, 5, "vale2", true},
    {"tlbi", 4, 8, 4, 1, "ipas2e1", true},
    {"tlbi", 4, 8, 4, 5, "ipas2le1", true},
    {"tlbi", 4, 8, 4, 2, "ripas2e1", true},
    {"tlbi", 4, 8, 4, 6, "ripas2le1", true},
    {"tlbi", 4, 8, 6, 1, "rvae2", true},
    {"tlbi", 4, 8, 6, 5, "rvale2", true},
    {"tlbi", 6, 8, 7, 1, "vae3", true},
    {"tlbi", 6, 8, 7, 5, "vale3", true},
    {"tlbi", 6, 8, 6, 1, "rvae3", true},
    {"tlbi", 6, 8, 6, 5, "rvale3", true},
    {"tlbi", 0, 8, 3, 0, "vmalle1is", false},
    {"tlbi", 4, 8, 3, 0, "alle2is", false},
    {"tlbi", 4, 8, 3, 4, "alle1is", false},
    {"tlbi", 4, 8, 3, 6, "vmalls12e1is", false},
    {"tlbi", 6, 8, 3, 0, "alle3is", false},
    {"tlbi", 0, 8, 3, 1, "vae1is", true},
    {"tlbi", 0, 8, 3, 2, "aside1is", true},
    {"tlbi", 0, 8, 3, 3, "vaae1is", true},
    {"tlbi", 0, 8, 3, 5, "vale1is", true},
    {"tlbi", 0, 8, 3, 7, "vaale1is", true},
    {"tlbi", 0, 8, 2, 1, "rvae1is", true},
    {"tlbi", 0, 8, 2, 3, "rvaae1is", true},
    {"tlbi", 0, 8, 2, 5, "rvale1is", true},
    {"tlbi", 0, 8, 2, 7, "rvaale1is", true},
    {"tlbi", 4, 8, 3, 1, "vae2is", true},
    {"tlbi", 4, 8, 3, 5, "vale2is", true},
    {"tlbi", 4, 8, 0, 1, "ipas2e1is", true},
    {"tlbi", 4, 8, 0, 5, "ipas2le1is", true},
    {"tlbi", 4, 8, 0, 2, "ripas2e1is", true},
    {"tlbi", 4, 8, 0, 6, "ripas2le1is", true},
    {"tlbi", 4, 8, 2, 1, "rvae2is", true},
    {"tlbi", 4, 8, 2, 5, "rvale2is", true},
    {"tlbi", 6, 8, 3, 1, "vae3is", true},
    {"tlbi", 6, 8, 3, 5, "vale3is", true},
    {"tlbi", 6, 8, 2, 1, "rvae3is", true},
    {"tlbi", 6, 8, 2, 5, "rvale3is", true},
    {"tlbi", 0, 8, 1, 0, "vmalle1os", false},
    {"tlbi", 4, 8, 1, 0, "alle2os", false},
    {"tlbi", 4, 8, 1, 4, "alle1os", false},
    {"tlbi", 4, 8, 1, 6, "vmalls12e1os", false},
    {"tlbi", 6, 8, 1, 0, "alle3os", false},
    {"tlbi", 0, 8, 1, 1, "vae1os", true},
    {"tlbi", 0, 8, 1, 2, "aside1os", true},
    {"tlbi", 0, 8, 1, 3, "vaae1os", true},
    {"tlbi", 0, 8, 1, 5, "vale1os", true},
    {"tlbi", 0, 8, 1, 7, "vaale1os", true},
    {"tlbi", 0, 8, 5, 1, "rvae1os", true},
    {"tlbi", 0, 8, 5, 3, "rvaae1os", true},
    {"tlbi", 0, 8, 5, 5, "rvale1os", true},
    {"tlbi", 0, 8, 5, 7, "rvaale1os", true},
    {"tlbi", 4, 8, 1, 1, "vae2os", true},
    {"tlbi", 4, 8, 1, 5, "vale2os", true},
    {"tlbi", 4, 8, 4, 0, "ipas2e1os", true},
    {"tlbi", 4, 8, 4, 4, "ipas2le1os", true},
    {"tlbi", 4, 8, 4, 3, "ripas2e1os", true},
    {"tlbi", 4, 8, 4, 7, "ripas2le1os", true},
    {"tlbi", 4, 8, 5, 1, "rvae2os", true},
    {"tlbi", 4, 8, 5, 5, "rvale2os", true},
    {"tlbi", 6, 8, 1, 1, "vae3os", true},
    {"tlbi", 6, 8, 1, 5, "vale3os", true},
    {"tlbi", 6, 8, 5, 1, "rvae3os", true},
    {"tlbi", 6, 8, 5, 5, "rvale3os", true},
    {"tlbi", 0, 9, 7, 0, "vmalle1nxs", false},
    {"tlbi", 4, 9, 7, 0, "alle2nxs", false},
    {"tlbi", 4, 9, 7, 4, "alle1nxs", false},
    {"tlbi", 4, 9, 7, 6, "vmalls12e1nxs", false},
    {"tlbi", 6, 9, 7, 0, "alle3nxs", false},
    {"tlbi", 0, 9, 7, 1, "vae1nxs", true},
    {"tlbi", 0, 9, 7, 2, "aside1nxs", true},
    {"tlbi", 0, 9, 7, 3, "vaae1nxs", true},
    {"tlbi", 0, 9, 7, 5, "vale1nxs", true},
    {"tlbi", 0, 9, 7, 7, "vaale1nxs", true},
    {"tlbi", 0, 9, 6, 1, "rvae1nxs", true},
    {"tlbi", 0, 9, 6, 3, "rvaae1nxs", true},
    {"tlbi", 0, 9, 6, 5, "rvale1nxs", true},
    {"tlbi", 0, 9, 6, 7, "rvaale1nxs", true},
    {"tlbi", 4, 9, 7, 1, "vae2nxs", true},
    {"tlbi", 4, 9, 7, 5, "vale2nxs", true},
    {"tlbi", 4, 9, 4, 1, "ipas2e1nxs", true},
    {"tlbi", 4, 9, 4, 5, "ipas2le1nxs", true},
    {"tlbi", 4, 9, 4, 2, "ripas2e1nxs", true},
    {"tlbi", 4, 9, 4, 6, "ripas2le1nxs", true},
    {"tlbi", 4, 9, 6, 1, "rvae2nxs", true},
    {"tlbi", 4, 9, 6, 5, "rvale2nxs", true},
    {"tlbi", 6, 9, 7, 1, "vae3nxs", true},
    {"tlbi", 6, 9, 7, 5, "vale3nxs", true},
    {"tlbi", 6, 9, 6, 1, "rvae3nxs", true},
    {"tlbi", 6, 9, 6, 5, "rvale3nxs", true},
    {"tlbi", 0, 9, 3, 0, "vmalle1isnxs", false},
    {"tlbi", 4, 9, 3, 0, "alle2isnxs", false},
    {"tlbi", 4, 9, 3, 4, "alle1isnxs", false},
    {"tlbi", 4, 9, 3, 6, "vmalls12e1isnxs", false},
    {"tlbi", 6, 9, 3, 0, "alle3isnxs", false},
    {"tlbi", 0, 9, 3, 1, "vae1isnxs", true},
    {"tlbi", 0, 9, 3, 2, "aside1isnxs", true},
    {"tlbi", 0, 9, 3, 3, "vaae1isnxs", true},
    {"tlbi", 0, 9, 3, 5, "vale1isnxs", true},
    {"tlbi", 0, 9, 3, 7, "vaale1isnxs", true},
    {"tlbi", 0, 9, 2, 1, "rvae1isnxs", true},
    {"tlbi", 0, 9, 2, 3, "rvaae1isnxs", true},
    {"tlbi", 0, 9, 2, 5, "rvale1isnxs", true},
    {"tlbi", 0, 9, 2, 7, "rvaale1isnxs", true},
    {"tlbi", 4, 9, 3, 1, "vae2isnxs", true},
    {"tlbi", 4, 9, 3, 5, "vale2isnxs", true},
    {"tlbi", 4, 9, 0, 1, "ipas2e1isnxs", true},
    {"tlbi", 4, 9, 0, 5, "ipas2le1isnxs", true},
    {"tlbi", 4, 9, 0, 2, "ripas2e1isnxs", true},
    {"tlbi", 4, 9, 0, 6, "ripas2le1isnxs", true},
    {"tlbi", 4, 9, 2, 1, "rvae2isnxs", true},
    {"tlbi", 4, 9, 2, 5, "rvale2isnxs", true},
    {"tlbi", 6, 9, 3, 1, "vae3isnxs", true},
    {"tlbi", 6, 9, 3, 5, "vale3isnxs", true},
    {"tlbi", 6, 9, 2, 1, "rvae3isnxs", true},
    {"tlbi", 6, 9, 2, 5, "rvale3isnxs", true},
    {"tlbi", 0, 9, 1, 0, "vmalle1osnxs", false},
    {"tlbi", 4, 9, 1, 0, "alle2osnxs", false},
    {"tlbi", 4, 9, 1, 4, "alle1osnxs", false},
    {"tlbi", 4, 9, 1, 6, "vmalls12e1osnxs", false},
    {"tlbi", 6, 9, 1, 0, "alle3osnxs", false},
    {"tlbi", 0, 9, 1, 1, "vae1osnxs", true},
    {"tlbi", 0, 9, 1, 2, "aside1osnxs", true},
    {"tlbi", 0, 9, 1, 3, "vaae1osnxs", true},
    {"tlbi", 0, 9, 1, 5, "vale1osnxs", true},
    {"tlbi", 0, 9, 1, 7, "vaale1osnxs", true},
    {"tlbi", 0, 9, 5, 1, "rvae1osnxs", true},
    {"tlbi", 0, 9, 5, 3, "rvaae1osnxs", true},
    {"tlbi", 0, 9, 5, 5, "rvale1osnxs", true},
    {"tlbi", 0, 9, 5, 7, "rvaale1osnxs", true},
    {"tlbi", 4, 9, 1, 1, "vae2osnxs", true},
    {"tlbi", 4, 9, 1, 5, "vale2osnxs", true},
    {"tlbi", 4, 9, 4, 0, "ipas2e1osnxs", true},
    {"tlbi", 4, 9, 4, 4, "ipas2le1osnxs", true},
    {"tlbi", 4, 9, 4, 3, "ripas2e1osnxs", true},
    {"tlbi", 4, 9, 4, 7, "ripas2le1osnxs", true},
    {"tlbi", 4, 9, 5, 1, "rvae2osnxs", true},
    {"tlbi", 4, 9, 5, 5, "rvale2osnxs", true},
    {"tlbi", 6, 9, 1, 1, "vae3osnxs", true},
    {"tlbi", 6, 9, 1, 5, "vale3osnxs", true},
    {"tlbi", 6, 9, 5, 1, "rvae3osnxs", true},
    {"tlbi", 6, 9, 5, 5, "rvale3osnxs", true},
};

// Decodes the words with 1101010100 on top. L tells reads from writes, and op0 splits them: 0
// holds hints, barriers and PSTATE writes, 1 holds SYS and SYSL, and 2 and 3 the system register
// moves.
Result system(uint32_t w, Insn* out) {
  bool l = bit(w, 21);
  unsigned op0 = bits(w, 20, 19), op1 = bits(w, 18, 16), crn = bits(w, 15, 12), crm = bits(w, 11, 8),
           op2 = bits(w, 7, 5), rt = bits(w, 4, 0);
  if (!l && op0 == 0) {
    if (op1 == 3 && crn == 2 && rt == 31) {  // hints
      // CRm and op2 together form a seven-bit hint number: CRm = 3 and op2 = 1 give 25, paciasp.
      unsigned hint = (crm << 3) | op2;
      // A null entry is a hint number without a name here. A tab inside an entry separates the
      // mnemonic from its operand.
      static const char* const names[40] = {
          "nop",       "yield",      "wfe",        "wfi",     "sev",       "sevl",    "dgh",       "xpaclri",
          "pacia1716", nullptr,      "pacib1716",  nullptr,   "autia1716", nullptr,   "autib1716", nullptr,
          "esb",       "psb\tcsync", "tsb\tcsync", nullptr,   "csdb",      nullptr,   nullptr,     nullptr,
          "paciaz",    "paciasp",    "pacibz",     "pacibsp", "autiaz",    "autiasp", "autibz",    "autibsp",
          "bti",       nullptr,      "bti\tc",     nullptr,   "bti\tj",    nullptr,   "bti\tjc",   nullptr};
      // Hints are defined to act as no-ops where they aren't implemented, so an unnamed number
      // still decodes, as "hint" with its value, and isn't refused.
      if (hint < 40 && names[hint]) {
        const char* name = names[hint];
        // Splitting at the tab puts the operand in the operand field, so hint 17 becomes mnemonic
        // "psb" with operand "csync" and prints like other instructions.
        const char* tab = strchr(name, '\t');
        if (tab)
          *out = make(std::string(name, size_t(tab - name)), tab + 1);
        else
          *out = make(name);
      } else {
        *out = make("hint", imm_hex(hint));
      }
      return true;
    }
    if (op1 == 3 && crn == 3 && rt == 31) {  // barriers
      switch (op2) {
        // The barrier kind is in op2. For clrex and isb, CRm = 15 is the default and is left out
        // of the text.
        case 2:
          *out = crm == 15 ? make("clrex") : make("clrex", imm_dec(crm));
          return true;
        case 4:
          // CRm 0 and 4 under the dsb opcode are the speculative store bypass barriers. They need
          // catching before the fall-through, where barrier_option has no name for them.
          if (crm == 0) {
            *out = make("ssbb");
            return true;
          }
          if (crm == 4) {
            *out = make("pssbb");
            return true;
          }
          [[fallthrough]];
        case 5: {
          // Shared by dsb and dmb. An option without a name prints as its number, so dmb with CRm
          // = 0 gives #0x0.
          const char* name = barrier_option(crm);
          *out = make(op2 == 4 ? "dsb" : "dmb", name ? std::string(name) : imm_hex(crm));
          return true;
        }
        case 6:
          *out = crm == 15 ? make("isb") : make("isb", imm_hex(crm));
          return true;
        case 3:
          if (crm != 0) return false;
          *out = make("tcommit");
          return true;
        case 7:
          if (crm != 0) return false;
          *out = make("sb");
          return true;
      }
      return false;
    }
    // These take their timeout in Rt, so unlike the hints they put no condition on it.
    if (op1 == 3 && crn == 1 && crm == 0 && op2 <= 1) {  // waits with a timeout register
      *out = make(op2 == 0 ? "wfet" : "wfit", xr(rt));
      return true;
    }
    if (crn == 4 && rt == 31) {  // PSTATE
      // With op1 = 0 these op2 values are the flag-manipulating instructions, which need CRm = 0.
      // A nonzero CRm finds no field name below and is refused.
      if (op1 == 0 && crm == 0 && op2 <= 2) {
        static const char* const names[3] = {"cfinv", "xaflag", "axflag"};
        *out = make(names[op2]);
        return true;
      }
      // MSR (immediate): op1 and op2 together choose the PSTATE field and CRm is the value
      // written. The pairs tested don't overlap, so the order of the tests is free.
      const char* field = nullptr;
      if (op1 == 0 && op2 == 5) field = "spsel";
      if (op1 == 3 && op2 == 6) field = "daifset";
      if (op1 == 3 && op2 == 7) field = "daifclr";
      if (op1 == 0 && op2 == 3) field = "uao";
      if (op1 == 0 && op2 == 4) field = "pan";
      if (op1 == 3 && op2 == 2) field = "dit";
      if (op1 == 3 && op2 == 4) field = "tco";
      if (op1 == 3 && op2 == 1) field = "ssbs";
      if (!field) return false;
      *out = make("msr", std::string(field) + ", " + imm_hex(crm));
      return true;
    }
    return false;
  }
  // The transactional-memory reads have L set with op0 = 0; other such words reach the final
  // refusal.
  if (l && op0 == 0 && op1 == 3 && crn == 3 && op2 == 3 && (crm == 0 || crm == 1)) {
    *out = make(crm == 0 ? "tstart" : "ttest", xr(rt));
    return true;
  }
  if (op0 == 1) {
    if (!l) {
      // A SYS word gets its alias if all four numbers match a row; otherwise it falls through to
      // the generic form, so an unlisted operation still decodes.
      for (const Sys_alias& a : sys_aliases)
        if (a.op1 == op1 && a.crn == crn && a.crm == crm && a.op2 == op2) {
          // For an operation without a register, an Rt other than 31 leaves the loop by the break:
          // the plain alias couldn't show that register, while the "sys" form can.
          if (a.takes_register)
            *out = make(a.mnemonic, std::string(a.op) + ", " + xr(rt));
          else if (rt == 31)
            *out = make(a.mnemonic, a.op);
          else
            break;
          return true;
        }
      std::string ops = fmt("#%u, c%u, c%u, #%u", op1, crn, crm, op2);
      // Rt is optional in the generic form, and 31 means it was left out.
      if (rt != 31) ops += ", " + xr(rt);
      *out = make("sys", ops);
    } else {
      *out = make("sysl", xr(rt) + fmt(", #%u, c%u, c%u, #%u", op1, crn, crm, op2));
    }
    return true;
  }
  if (op0 >= 2) {
    // The direction is passed on because one encoding has different names for reading and writing.
    // MRS puts the general register first, MSR last.
    std::string reg = sysreg_name(op0, op1, crn, crm, op2, l);
    *out = l ? make("mrs", xr(rt) + ", " + reg) : make("msr", reg + ", " + xr(rt));
    return true;
  }
  return false;
}

// Decodes jumps through a register. op3 = 0 holds the plain forms; 2 and 3 hold those that
// authenticate the address first, with key A and key B.
Result branch_register(uint32_t w, Insn* out) {
  unsigned opc = bits(w, 24, 21), op2 = bits(w, 20, 16), op3 = bits(w, 15, 10), rn = bits(w, 9, 5), op4 = bits(w, 4, 0);
  if (op2 != 31) return false;
  if (op3 == 0 && op4 == 0) {
    switch (opc) {
      case 0:
        *out = make("br", xr(rn));
        return true;
      case 1:
        *out = make("blr", xr(rn));
        return true;
      // ret without an operand means x30, the link register; another register is printed.
      case 2:
        *out = rn == 30 ? make("ret") : make("ret", xr(rn));
        return true;
      case 4:
        if (rn != 31) return false;
        *out = make("eret");
        return true;
      case 5:
        if (rn != 31) return false;
        *out = make("drps");
        return true;
    }
    return false;
  }
  if (op3 != 2 && op3 != 3) return false;
  // The lowest bit of op3 picks the key, which ends up as the last letter of the key part in the
  // mnemonic.
  bool b_key = op3 == 3;
  switch (opc) {
    case 0:
    case 1:
      // braaz and its relatives use a zero modifier, so op4 holds no register and must be 31.
      if (op4 != 31) return false;
      *out = make(std::string(opc ? "blra" : "bra") + (b_key ? "bz" : "az"), xr(rn));
      return true;
    case 2:
    case 4:
      // These read their address from a fixed place, so neither register field may name anything.
      if (rn != 31 || op4 != 31) return false;
      *out = make(std::string(opc == 2 ? "reta" : "ereta") + (b_key ? "b" : "a"));
      return true;
    case 8:
    // Here op4 is a true operand, the modifier, in which 31 means the stack pointer.
    case 9:
      *out = make(std::string(opc == 9 ? "blra" : "bra") + (b_key ? "b" : "a"), xr(rn) + ", " + xr(op4, true));
      return true;
  }
  return false;
}

// Tests the branch classes one after another by their fixed top bits. Offsets count instruction
// words, so each is sign-extended and multiplied by 4: an imm26 of 0x3ffffff is -1 and names pc -
// 4. The unsigned addition wraps, which makes backward branches work.
Result branches(uint32_t w, uint64_t pc, Insn* out) {
  if (bits(w, 30, 26) == 5) {  // B, BL
    int64_t imm = sext(bits(w, 25, 0), 26) * 4;
    *out = with_target(bit(w, 31) ? "bl" : "b", "", pc + uint64_t(imm));
    return true;
  }
  if (bits(w, 30, 25) == 0x1a) {  // CBZ, CBNZ
    int64_t imm = sext(bits(w, 23, 5), 19) * 4;
    *out = with_target(bit(w, 24) ? "cbnz" : "cbz", gpr(bits(w, 4, 0), bit(w, 31)) + ", ", pc + uint64_t(imm));
    return true;
  }
  if (bits(w, 30, 25) == 0x1b) {  // TBZ, TBNZ
    // The bit number is split, with its top bit in bit 31. That same bit selects the register
    // width, so testing bit 35 is shown on an x register and bit 3 on a w register.
    unsigned b = (bits(w, 31, 31) << 5) | bits(w, 23, 19);
    int64_t imm = sext(bits(w, 18, 5), 14) * 4;
    *out = with_target(bit(w, 24) ? "tbnz" : "tbz", gpr(bits(w, 4, 0), bit(w, 31)) + fmt(", #%u, ", b),
                       pc + uint64_t(imm));
    return true;
  }
  if (bits(w, 31, 25) == 0x2a) {  // B.cond, BC.cond
    // Bit 24 must be clear in the conditional branches.
    if (bit(w, 24)) return false;
    int64_t imm = sext(bits(w, 23, 5), 19) * 4;
    // Bit 4 marks the consistent-conditional form.
    std::string name = std::string(bit(w, 4) ? "bc." : "b.") + condition_names[bits(w, 3, 0)];
    *out = with_target(name, "", pc + uint64_t(imm));
    return true;
  }
  if (bits(w, 31, 24) == 0xd4) {  // exceptions
    // opc and the low bits LL together pick the exception instruction; the 16-bit immediate
    // between them is a payload that is passed to the handler or debugger.
    unsigned opc = bits(w, 23, 21), imm = bits(w, 20, 5), op2 = bits(w, 4, 2), ll = bits(w, 1, 0);
    if (op2 != 0) return false;
    const char* name = nullptr;
    if (opc == 0 && ll == 1) name = "svc";
    if (opc == 0 && ll == 2) name = "hvc";
    if (opc == 0 && ll == 3) name = "smc";
    if (opc == 1 && ll == 0) name = "brk";
    if (opc == 2 && ll == 0) name = "hlt";
    if (opc == 3 && ll == 0) name = "tcancel";
    // LL is the target level, 1 to 3, and becomes part of the mnemonic. The immediate is optional
    // here, and zero is left out.
    if (opc == 5 && ll >= 1) {
      *out = imm == 0 ? make(fmt("dcps%u", ll)) : make(fmt("dcps%u", ll), imm_hex(imm));
      return true;
    }
    if (!name) return false;
    *out = make(name, imm_hex(imm));
    return true;
  }
  if (bits(w, 31, 22) == 0x354) return system(w, out);
  if (bits(w, 31, 25) == 0x6b) return branch_register(w, out);
  return false;
}

// ---- Loads and stores --------------------------------------------------------------

std::string vreg_scalar(unsigned n, unsigned log2_bytes) {
  // Indexed by the base-two logarithm of the access size in bytes, so 0 gives b and 4 gives q.
  // Callers keep it within 0 to 4.
  static const char letters[5] = {'b', 'h', 's', 'd', 'q'};
  return fmt("%c%u", letters[log2_bytes], n);
}

// The base register is printed with 31 as sp, as in memory operands generally. A zero offset is
// left out; callers for which it matters, the pre- and post-indexed forms, build their own text.
std::string mem_offset(unsigned rn, int64_t offset) {
  if (offset == 0) return "[" + xr(rn, true) + "]";
  return "[" + xr(rn, true) + ", " + imm_dec(offset) + "]";
}

// Decodes exclusives, compare-and-swap and ordered accesses. o2 and o1 choose the family, L the
// load direction (or acquire for the swaps) and o0 the ordering. Register fields that a form
// doesn't use must hold 31.
Result load_store_exclusive(uint32_t w, Insn* out) {
  unsigned size = bits(w, 31, 30), rs = bits(w, 20, 16), rt2 = bits(w, 14, 10), rn = bits(w, 9, 5), rt = bits(w, 4, 0);
  bool o2 = bit(w, 23), l = bit(w, 22), o1 = bit(w, 21), o0 = bit(w, 15);
  if (bit(w, 26)) return false;
  static const char* const suffix[4] = {"b", "h", "", ""};
  bool x = size == 3;
  std::string base = "[" + xr(rn, true) + "]";
  // The byte and halfword sizes get a suffix; the two larger ones are told apart by the register
  // names alone.
  if (o2 && o1) {  // CAS
    if (rt2 != 31) return false;
    std::string name = std::string("cas") + (l ? "a" : "") + (o0 ? "l" : "") + suffix[size];
    *out = make(name, gpr(rs, x) + ", " + gpr(rt, x) + ", " + base);
    return true;
  }
  if (!o2 && o1 && size < 2) {  // CASP
    // The pair forms name two consecutive registers by the first, which must be even. With 30 as
    // the first, the second is 31 and prints as the zero register.
    if (rt2 != 31 || (rs & 1) || (rt & 1)) return false;
    // In this form the size field is 0 for w and 1 for x registers, unlike the singles, where x is
    // size 3.
    bool px = size == 1;
    std::string name = std::string("casp") + (l ? "a" : "") + (o0 ? "l" : "");
    *out = make(name, gpr(rs, px) + ", " + gpr(rs + 1, px) + ", " + gpr(rt, px) + ", " + gpr(rt + 1, px) + ", " + base);
    return true;
  }
  if (!o2) {  // exclusives, single and pair
    bool pair = o1;
    // Reached for pairs with size 2 or 3, because sizes 0 and 1 were taken as casp above.
    bool rx = pair ? size == 3 : x;
    std::string name = std::string(l ? (o0 ? "ldax" : "ldx") : (o0 ? "stlx" : "stx")) + (pair ? "p" : "r") +
                       (pair ? "" : suffix[size]);
    std::string ops;
    // A store-exclusive reports success in Ws, a w register whatever the data size. A load has no
    // status, so the field must be 31.
    if (!l)
      ops = wr(rs) + ", ";
    else if (rs != 31)
      return false;
    ops += gpr(rt, rx);
    if (pair)
      ops += ", " + gpr(rt2, rx);
    else if (rt2 != 31)
      return false;
    *out = make(name, ops + ", " + base);
    return true;
  }
  // Load-acquire and store-release, and the LORegion forms.
  if (rs != 31 || rt2 != 31) return false;
  // What is left has o2 set and o1 clear. o0 separates the acquire/release names from the
  // limited-ordering ones.
  std::string name = std::string(l ? (o0 ? "ldar" : "ldlar") : (o0 ? "stlr" : "stllr")) + suffix[size];
  *out = make(name, gpr(rt, x) + ", " + base);
  return true;
}

// Splits the five-bit operation into kind (bits 4 and 3), cache level (bits 2 and 1) and policy
// (bit 0): 0 is pldl1keep and 17 is pstl1strm. Values with no name are printed as a number, since
// prfm accepts them that way.
std::string prefetch_operation(unsigned rt) {
  static const char* const kinds[4] = {"pld", "pli", "pst", nullptr};
  static const char* const levels[3] = {"l1", "l2", "l3"};
  unsigned type = bits(rt, 4, 3), level = bits(rt, 2, 1);
  if (kinds[type] && level < 3) return fmt("%s%s%s", kinds[type], levels[level], bit(rt, 0) ? "strm" : "keep");
  return fmt("#0x%x", rt);
}

// Loads relative to the instruction itself. The target is an address, so it goes through
// with_target and the caller can name it.
Result load_literal(uint32_t w, uint64_t pc, Insn* out) {
  unsigned opc = bits(w, 31, 30), rt = bits(w, 4, 0);
  uint64_t target = pc + uint64_t(sext(bits(w, 23, 5), 19) * 4);
  if (bit(w, 26)) {
    // For vector registers opc 0, 1 and 2 mean s, d and q, hence the 2 + opc below.
    if (opc == 3) return false;
    *out = with_target("ldr", vreg_scalar(rt, 2 + opc) + ", ", target);
    return true;
  }
  switch (opc) {
    case 0:
      *out = with_target("ldr", wr(rt) + ", ", target);
      return true;
    case 1:
      *out = with_target("ldr", xr(rt) + ", ", target);
      return true;
    case 2:
      *out = with_target("ldrsw", xr(rt) + ", ", target);
      return true;
  }
  *out = with_target("prfm", prefetch_operation(rt) + ", ", target);
  return true;
}

// Decodes the pair forms. The register kind fixes the scale and the name, and MODE then fixes the
// address: 0 is the non-temporal offset form, 1 post-index, 2 signed offset and 3 pre-index.
Result load_store_pair(uint32_t w, Insn* out) {
  unsigned opc = bits(w, 31, 30), mode = bits(w, 24, 23), rt2 = bits(w, 14, 10), rn = bits(w, 9, 5), rt = bits(w, 4, 0);
  bool v = bit(w, 26), l = bit(w, 22);
  int64_t imm7 = sext(bits(w, 21, 15), 7);
  std::string name, r1, r2;
  unsigned scale;
  if (v) {
    if (opc == 3) return false;
    scale = 2 + opc;
    r1 = vreg_scalar(rt, scale);
    r2 = vreg_scalar(rt2, scale);
    name = mode == 0 ? (l ? "ldnp" : "stnp") : (l ? "ldp" : "stp");
  } else {
    if (opc == 3) return false;
    // opc 1 isn't a plain w or x pair: the load sign-extends two words into x registers, and the
    // store writes a tag with two x registers. Neither has a non-temporal form, so mode 0 is
    // refused.
    if (opc == 1) {
      if (!l) {
        if (mode == 0) return false;
        // Store allocation tag and pair.
        scale = 4;
        name = "stgp";
        r1 = xr(rt);
        r2 = xr(rt2);
      } else {
        if (mode == 0) return false;
        // The scale follows the memory size, four bytes, though the registers are 64-bit.
        scale = 2;
        name = "ldpsw";
        r1 = xr(rt);
        r2 = xr(rt2);
      }
    } else {
      scale = opc == 2 ? 3 : 2;
      r1 = gpr(rt, opc == 2);
      r2 = gpr(rt2, opc == 2);
      name = mode == 0 ? (l ? "ldnp" : "stnp") : (l ? "ldp" : "stp");
    }
  }
  // imm7 counts in units of the access size. For x registers 0x7e is -2, which gives -16, as in
  // "stp x29, x30, [sp, #-16]!". Multiplying avoids left-shifting a negative number.
  int64_t offset = imm7 * (int64_t(1) << scale);
  std::string base = xr(rn, true);
  std::string addr;
  switch (mode) {
    case 0:
    case 2:
      addr = mem_offset(rn, offset);
      break;
    case 1:
      // Post- and pre-index print the offset even when it is zero, because the write-back form
      // would otherwise look like a plain access.
      addr = "[" + base + "], " + imm_dec(offset);
      break;
    case 3:
      addr = "[" + base + ", " + imm_dec(offset) + "]!";
      break;
  }
  *out = make(name, r1 + ", " + r2 + ", " + addr);
  return true;
}

// Names and transfer registers of the single-register loads and stores.
struct Ls_form {
  const char* name;  // base name: "ldr", "strb", "ldrsw", "prfm"
  std::string reg;
  // Base-two logarithm of the access size. It multiplies the unsigned offset and is the shift
  // amount shown for a register index.
  unsigned scale;
  // Set for prfm, where REG holds the name of the operation and no register. The indexed and
  // unprivileged encodings refuse such a form.
  bool prefetch;
};

// Shared by the addressing modes of load_store_register, so that each of them has to print only
// its address. F is complete when the answer is true; after false it may be partly filled and must
// not be used.
bool ls_form(unsigned size, bool v, unsigned opc, unsigned rt, Ls_form* f) {
  f->prefetch = false;
  if (v) {
    // For vector registers the upper bit of opc marks the 16-byte access, which is allocated with
    // size 0 alone; the lower bit still tells loads from stores.
    if (opc >= 2) {
      if (size != 0) return false;
      f->scale = 4;
    } else {
      f->scale = size;
    }
    f->name = (opc & 1) ? "ldr" : "str";
    f->reg = vreg_scalar(rt, f->scale);
    return true;
  }
  f->scale = size;
  // Rows are the access size, columns opc. Columns 2 and 3 of the first two rows share a name
  // because the destination width, set below, is what differs. Null marks an unallocated pair.
  static const char* const names[4][4] = {{"strb", "ldrb", "ldrsb", "ldrsb"},
                                          {"strh", "ldrh", "ldrsh", "ldrsh"},
                                          {"str", "ldr", "ldrsw", nullptr},
                                          {"str", "ldr", "prfm", nullptr}};
  f->name = names[size][opc];
  if (!f->name) return false;
  if (size == 3 && opc == 2) {
    f->prefetch = true;
    f->reg = prefetch_operation(rt);
    return true;
  }
  // opc 2 sign-extends to 64 bits and opc 3 to 32, so a byte load with opc 2 shows an x register
  // though its size is 0.
  bool x = size == 3 || (opc == 2);
  f->reg = gpr(rt, x);
  return true;
}

// The unscaled and unprivileged spellings: "ldr" becomes "ldur"/"ldtr".
std::string respell(const char* name, char letter) {
  std::string n = name;
  // prfm doesn't start with ld or st and has just the unscaled spelling. The caller turns
  // prefetches away before asking for the 't' form.
  if (n == "prfm") return letter == 'u' ? "prfum" : "";
  // st r b -> st u r b; ld r sw -> ld u r sw
  return n.substr(0, 2) + letter + n.substr(2);
}

// Decodes the read-modify-write instructions along with swaps, ldapr and the 64-byte accesses. A
// and R add acquire and release to the name as "a" and "l", ahead of the size letter: ldadd with
// both on a byte is ldaddalb.
Result atomic_memory(uint32_t w, Insn* out) {
  unsigned size = bits(w, 31, 30), rs = bits(w, 20, 16), opc = bits(w, 14, 12), rn = bits(w, 9, 5), rt = bits(w, 4, 0);
  bool a = bit(w, 23), r = bit(w, 22), o3 = bit(w, 15);
  if (bit(w, 26)) return false;
  static const char* const suffix[4] = {"b", "h", "", ""};
  bool x = size == 3;
  std::string base = "[" + xr(rn, true) + "]";
  // opc 0 and 4 are left to the block below, where they mean swp and ldapr.
  if (o3 && size == 3 && !a && !r && opc != 0 && opc != 4) {
    // The 64-byte single-copy atomic loads and stores: eight consecutive
    // registers from Xt, and for the status-returning stores Xs.
    switch (opc) {
      case 1:
        // Forms without a status result require 31 in the Rs field.
        if (rs != 31) return false;
        *out = make("st64b", xr(rt) + ", " + base);
        return true;
      case 5:
        if (rs != 31) return false;
        *out = make("ld64b", xr(rt) + ", " + base);
        return true;
      case 2:
        *out = make("st64bv0", xr(rs) + ", " + xr(rt) + ", " + base);
        return true;
      case 3:
        *out = make("st64bv", xr(rs) + ", " + xr(rt) + ", " + base);
        return true;
    }
    return false;
  }
  if (o3) {
    if (opc == 0) {
      *out = make(std::string("swp") + (a ? "a" : "") + (r ? "l" : "") + suffix[size],
                  gpr(rs, x) + ", " + gpr(rt, x) + ", " + base);
      return true;
    }
    // ldapr is the acquire form alone, with its unused source field set to 31.
    if (opc == 4 && a && !r && rs == 31) {
      *out = make(std::string("ldapr") + suffix[size], gpr(rt, x) + ", " + base);
      return true;
    }
    return false;
  }
  // Indexed by opc. The same words serve after both "ld" and "st".
  static const char* const ops[8] = {"add", "clr", "eor", "set", "smax", "smin", "umax", "umin"};
  // When the old value goes to the zero register, the operation is written as a store without that
  // operand. The alias excludes the acquire forms, so those keep the full ld spelling with wzr or
  // xzr.
  if (rt == 31 && !a) {
    *out = make(std::string("st") + ops[opc] + (r ? "l" : "") + suffix[size], gpr(rs, x) + ", " + base);
    return true;
  }
  *out = make(std::string("ld") + ops[opc] + (a ? "a" : "") + (r ? "l" : "") + suffix[size],
              gpr(rs, x) + ", " + gpr(rt, x) + ", " + base);
  return true;
}

// Memory tags: stg, stzg, st2g, stz2g, ldg and the block forms.
Result memory_tags(uint32_t w, Insn* out) {
  unsigned opc = bits(w, 23, 22), op2 = bits(w, 11, 10), rn = bits(w, 9, 5), rt = bits(w, 4, 0);
  unsigned imm9 = bits(w, 20, 12);
  // Offsets count 16-byte tag granules: an imm9 of 0x1ff is -1 and prints as #-16.
  int64_t offset = sext(imm9, 9) * 16;
  std::string base = xr(rn, true);
  if (op2 == 0) {
    // ldg shares op2 = 0 with the block forms but has an offset, so it is taken out before the
    // test that requires a zero one.
    if (opc == 1) {
      *out = make("ldg", xr(rt) + ", " + mem_offset(rn, offset));
      return true;
    }
    if (imm9 != 0) return false;
    // Slot 1 stays empty, as that opc is ldg and has returned already.
    static const char* const names[4] = {"stzgm", "", "stgm", "ldgm"};
    *out = make(names[opc], xr(rt) + ", [" + base + "]");
    return true;
  }
  static const char* const names[4] = {"stg", "stzg", "st2g", "stz2g"};
  // op2 picks the address form: 1 post-index, 2 plain offset and 3 pre-index. The tag source Rt is
  // printed with 31 as sp.
  std::string addr = op2 == 2   ? mem_offset(rn, offset)
                     : op2 == 1 ? "[" + base + "], " + imm_dec(offset)
                                : "[" + base + ", " + imm_dec(offset) + "]!";
  *out = make(names[opc], xr(rt, true) + ", " + addr);
  return true;
}

// Chooses the addressing mode from bits 24, 21 and 11 to 10, and leaves name and register to
// ls_form. With bit 24 set the offset is unsigned and scaled; otherwise bit 21 separates the
// signed nine-bit offsets from the register index, atomic and authenticated loads.
Result load_store_register(uint32_t w, Insn* out) {
  unsigned size = bits(w, 31, 30), opc = bits(w, 23, 22), rn = bits(w, 9, 5), rt = bits(w, 4, 0);
  bool v = bit(w, 26);
  std::string base = xr(rn, true);
  if (bit(w, 24)) {  // unsigned offset
    Ls_form f;
    if (!ls_form(size, v, opc, rt, &f)) return false;
    // The 12-bit offset counts units of the access size, so 1 is #8 for an x register and #1 for a
    // byte. It can't be negative, unlike imm9 below.
    uint64_t offset = uint64_t(bits(w, 21, 10)) << f.scale;
    *out = make(f.name, f.reg + ", " + mem_offset(rn, int64_t(offset)));
    return true;
  }
  if (!bit(w, 21)) {
    unsigned kind = bits(w, 11, 10);
    // Nine bits, signed and counted in bytes whatever the access size.
    int64_t imm9 = sext(bits(w, 20, 12), 9);
    Ls_form f;
    if (!ls_form(size, v, opc, rt, &f)) return false;
    switch (kind) {
      case 0: {
        // An unscaled access has its own mnemonic, ldur for ldr, so its text can't be confused
        // with the scaled encoding of the same offset.
        std::string name = respell(f.name, 'u');
        *out = make(name, f.reg + ", " + mem_offset(rn, imm9));
        return true;
      }
      case 1:
      case 3:
        if (f.prefetch) return false;
        *out = make(
            f.name,
            f.reg + ", " + (kind == 1 ? "[" + base + "], " + imm_dec(imm9) : "[" + base + ", " + imm_dec(imm9) + "]!"));
        return true;
      case 2: {
        // The unprivileged forms exist for general registers alone, and not for prefetches.
        if (v || f.prefetch) return false;
        *out = make(respell(f.name, 't'), f.reg + ", " + mem_offset(rn, imm9));
        return true;
      }
    }
    return false;
  }
  unsigned kind = bits(w, 11, 10);
  if (kind == 0) return atomic_memory(w, out);
  if (kind == 2) {  // register offset
    Ls_form f;
    if (!ls_form(size, v, opc, rt, &f)) return false;
    unsigned option = bits(w, 15, 13), rm = bits(w, 20, 16);
    bool s = bit(w, 12);
    // The index must be 32 or 64 bits wide, which is what bit 1 of the option says.
    if (!(option & 2)) return false;
    // The low bit of the option picks an x index; the w forms are extended by uxtw or sxtw.
    std::string index = gpr(rm, option & 1);
    std::string ext;
    // Option 3 is the plain 64-bit index, written as lsl, and not shown unless S asks for scaling.
    // A byte access with S set prints "lsl #0", which keeps it distinct from the word with S
    // clear.
    if (option == 3) {
      if (s) ext = fmt(", lsl #%u", f.scale);
    } else {
      ext = std::string(", ") + extend_names[option];
      if (s) ext += fmt(" #%u", f.scale);
    }
    *out = make(f.name, f.reg + ", [" + base + ", " + index + ext + "]");
    return true;
  }
  // LDRAA, LDRAB
  if (v || size != 3) return false;
  // The pointer-authenticated loads have a ten-bit offset, with its sign in bit 22, that counts
  // doublewords. Bit 23 picks the key and bit 11 write-back.
  int64_t offset = sext((bits(w, 22, 22) << 9) | bits(w, 20, 12), 10) * 8;
  std::string name = bit(w, 23) ? "ldrab" : "ldraa";
  std::string addr = bit(w, 11) ? "[" + base + ", " + imm_dec(offset) + "]!" : mem_offset(rn, offset);
  *out = make(name, xr(rt) + ", " + addr);
  return true;
}

// The RCpc unscaled forms: stlur, ldapur and their byte, halfword and
// sign-extending kinds.
Result load_store_rcpc_unscaled(uint32_t w, Insn* out) {
  // Checks the fixed bits that decode leaves open. The offset is in bytes and has no write-back
  // form.
  if (bit(w, 26) || bit(w, 21) || bits(w, 11, 10) != 0) return false;
  unsigned size = bits(w, 31, 30), opc = bits(w, 23, 22), rn = bits(w, 9, 5), rt = bits(w, 4, 0);
  int64_t imm9 = sext(bits(w, 20, 12), 9);
  static const char* const suffix[4] = {"b", "h", "", ""};
  std::string name;
  bool x;
  // opc 0 and 1 are the store and the zero-extending load. 2 and 3 sign-extend to 64 and to 32
  // bits, so they need a memory size smaller than the register: 2 refuses size 3, and 3 refuses
  // sizes 2 and 3.
  switch (opc) {
    case 0:
      name = std::string("stlur") + suffix[size];
      x = size == 3;
      break;
    case 1:
      name = std::string("ldapur") + suffix[size];
      x = size == 3;
      break;
    case 2:
      if (size == 3) return false;
      name = std::string("ldapurs") + (size == 2 ? "w" : suffix[size]);
      x = true;
      break;
    default:
      if (size >= 2) return false;
      name = std::string("ldapurs") + suffix[size];
      x = false;
      break;
  }
  *out = make(name, gpr(rt, x) + ", " + mem_offset(rn, imm9));
  return true;
}

// ---- Data processing, register --------------------------------------------------------

Result logical_shifted(uint32_t w, Insn* out) {
  // N inverts the second operand and picks the right-hand name of each pair in the table. Register
  // 31 is the zero register throughout, as these instructions can't name the stack pointer.
  bool sf = bit(w, 31), n = bit(w, 21);
  unsigned opc = bits(w, 30, 29), shift = bits(w, 23, 22), rm = bits(w, 20, 16), imm6 = bits(w, 15, 10),
           rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  // A 32-bit register can't be shifted by 32 or more.
  if (!sf && imm6 >= 32) return false;
  // "lsl #0" changes nothing and is left out, but a zero amount with another shift type is a
  // different word and is shown, for example as ", asr #0".
  std::string amount =
      imm6 ? fmt(", %s #%u", shift_names[shift], imm6) : (shift ? fmt(", %s #0", shift_names[shift]) : "");
  std::string m = gpr(rm, sf) + amount;
  // The mov alias needs an unshifted source. With a shift the instruction keeps its full form,
  // such as "orr x0, xzr, x1, lsl #3".
  if (opc == 1 && !n && rn == 31 && shift == 0 && imm6 == 0) {
    *out = make("mov", gpr(rd, sf) + ", " + gpr(rm, sf));
    return true;
  }
  // Unlike mov, mvn may carry a shift, so the operand with its amount is used.
  if (opc == 1 && n && rn == 31) {
    *out = make("mvn", gpr(rd, sf) + ", " + m);
    return true;
  }
  if (opc == 3 && !n && rd == 31) {
    *out = make("tst", gpr(rn, sf) + ", " + m);
    return true;
  }
  static const char* const names[4][2] = {{"and", "bic"}, {"orr", "orn"}, {"eor", "eon"}, {"ands", "bics"}};
  *out = make(names[opc][n], gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + m);
  return true;
}

Result add_sub_shifted(uint32_t w, Insn* out) {
  bool sf = bit(w, 31), op = bit(w, 30), s = bit(w, 29);
  unsigned shift = bits(w, 23, 22), rm = bits(w, 20, 16), imm6 = bits(w, 15, 10), rn = bits(w, 9, 5),
           rd = bits(w, 4, 0);
  // Shift type 3 is unallocated for arithmetic, although the shift name table has a word for it.
  if (shift == 3 || (!sf && imm6 >= 32)) return false;
  std::string amount =
      imm6 ? fmt(", %s #%u", shift_names[shift], imm6) : (shift ? fmt(", %s #0", shift_names[shift]) : "");
  std::string m = gpr(rm, sf) + amount;
  // Tested before neg, so a SUBS with both Rd and Rn 31 reads as a comparison, "cmp xzr, x1".
  if (s && rd == 31) {
    *out = make(op ? "cmp" : "cmn", gpr(rn, sf) + ", " + m);
    return true;
  }
  if (op && rn == 31) {
    *out = make(s ? "negs" : "neg", gpr(rd, sf) + ", " + m);
    return true;
  }
  const char* names[2][2] = {{"add", "adds"}, {"sub", "subs"}};
  *out = make(names[op][s], gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + m);
  return true;
}

// Adds a register that is widened from a byte, halfword or word and then shifted by up to four.
// This is the register form that can use the stack pointer, so Rn, and Rd when no flags are set,
// print 31 as sp.
Result add_sub_extended(uint32_t w, Insn* out) {
  bool sf = bit(w, 31), op = bit(w, 30), s = bit(w, 29);
  unsigned opt = bits(w, 23, 22), rm = bits(w, 20, 16), option = bits(w, 15, 13), imm3 = bits(w, 12, 10),
           rn = bits(w, 9, 5), rd = bits(w, 4, 0);
  if (opt != 0 || imm3 > 4) return false;
  // The index is an x register just when the option takes all 64 bits, uxtx or sxtx. The others
  // show a w register, as in "add x0, x1, w2, uxtw".
  bool m_x = sf && (option & 3) == 3;
  std::string ext = extend_names[option];
  // Rd counts as sp only without flags; with flags register 31 is the zero register.
  bool uses_sp = (!s && rd == 31) || rn == 31;
  // With sp involved, the extension that equals the register width is written as lsl and vanishes
  // when the amount is 0: "add x0, sp, x1" and not "add x0, sp, x1, uxtx".
  if (uses_sp && option == (sf ? 3u : 2u)) ext = "lsl";
  std::string m = gpr(rm, m_x);
  if (ext == "lsl") {
    if (imm3) m += fmt(", lsl #%u", imm3);
  } else {
    m += ", " + ext;
    if (imm3) m += fmt(" #%u", imm3);
  }
  if (s && rd == 31) {
    *out = make(op ? "cmp" : "cmn", gpr(rn, sf, true) + ", " + m);
    return true;
  }
  const char* names[2][2] = {{"add", "adds"}, {"sub", "subs"}};
  *out = make(names[op][s], gpr(rd, sf, !s) + ", " + gpr(rn, sf, true) + ", " + m);
  return true;
}

// Splits the register group: bit 28 clear gives the two- and three-operand arithmetic and logic,
// handed to the functions above, and bit 28 set gives the rest, chosen by bits 24 to 21.
Result dp_register(uint32_t w, Insn* out) {
  bool sf = bit(w, 31);
  unsigned rd = bits(w, 4, 0), rn = bits(w, 9, 5), rm = bits(w, 20, 16);
  bool op1 = bit(w, 28);
  unsigned op2 = bits(w, 24, 21);
  if (!op1) {
    if (!(op2 & 8)) return logical_shifted(w, out);
    if (!(op2 & 1)) return add_sub_shifted(w, out);
    return add_sub_extended(w, out);
  }
  if (op2 == 0) {
    unsigned op3 = bits(w, 15, 10);
    if (op3 == 0) {  // add/subtract with carry
      bool op = bit(w, 30), s = bit(w, 29);
      // Subtracting from zero with carry is a negation, so the first source is dropped.
      if (op && rn == 31) {
        *out = make(s ? "ngcs" : "ngc", gpr(rd, sf) + ", " + gpr(rm, sf));
        return true;
      }
      const char* names[2][2] = {{"adc", "adcs"}, {"sbc", "sbcs"}};
      *out = make(names[op][s], gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + gpr(rm, sf));
      return true;
    }
    // rmif rotates a register and inserts chosen bits into the flags; the last number is the mask
    // of flags to write.
    if ((op3 & 0x1f) == 1 && sf && bits(w, 30, 29) == 1 && !bit(w, 4)) {  // RMIF
      *out = make("rmif", xr(rn) + fmt(", #%u, ", bits(w, 20, 15)) + imm_hex(bits(w, 3, 0)));
      return true;
    }
    // The fixed fields must match in full, since these words share the carry group's space.
    if ((op3 & 0xf) == 2 && !sf && bits(w, 30, 29) == 1 && rm == 0 && bits(w, 4, 0) == 0xd &&
        bits(w, 15, 15) == 0) {  // SETF8, SETF16
      *out = make(bit(w, 14) ? "setf16" : "setf8", wr(rn));
      return true;
    }
    return false;
  }
  if (op2 == 2) {  // conditional compare
    if (!bit(w, 29) || bit(w, 10) || bit(w, 4)) return false;
    // Bit 11 turns the Rm field itself into a five-bit unsigned immediate. The number after it is
    // the flag value used when the condition fails.
    std::string second = bit(w, 11) ? imm_hex(rm) : gpr(rm, sf);
    *out = make(bit(w, 30) ? "ccmp" : "ccmn",
                gpr(rn, sf) + ", " + second + ", " + imm_hex(bits(w, 3, 0)) + ", " + condition_names[bits(w, 15, 12)]);
    return true;
  }
  if (op2 == 4) {  // conditional select
    if (bit(w, 29) || bit(w, 11)) return false;
    unsigned cond = bits(w, 15, 12);
    // Joins op and o2 into an index: 0 csel, 1 csinc, 2 csinv, 3 csneg.
    unsigned kind = (bits(w, 30, 30) << 1) | bits(w, 10, 10);
    const char* inverted = condition_names[cond ^ 1];
    // al and nv both hold always, so neither has an opposite to print and the aliases don't apply
    // to them.
    bool invertible = (cond & 0xe) != 0xe;
    // With equal sources the instruction changes the value when its condition fails, so the alias
    // states the opposite condition: "csinc w0, wzr, wzr, ne" is "cset w0, eq". With both sources
    // the zero register, the result is just 0 or 1.
    if (kind == 1 && invertible && rm == rn) {
      if (rn == 31)
        *out = make("cset", gpr(rd, sf) + ", " + inverted);
      else
        *out = make("cinc", gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + inverted);
      return true;
    }
    // The same scheme for inversion, where the zero register gives 0 or all ones.
    if (kind == 2 && invertible && rm == rn) {
      if (rn == 31)
        *out = make("csetm", gpr(rd, sf) + ", " + inverted);
      else
        *out = make("cinv", gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + inverted);
      return true;
    }
    if (kind == 3 && invertible && rm == rn) {
      *out = make("cneg", gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + inverted);
      return true;
    }
    static const char* const names[4] = {"csel", "csinc", "csinv", "csneg"};
    *out = make(names[kind], gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + gpr(rm, sf) + ", " + condition_names[cond]);
    return true;
  }
  if (op2 == 6) {
    unsigned opcode = bits(w, 15, 10);
    if (!bit(w, 30)) {  // two sources
      if (bit(w, 29)) {
        // Subtracting tagged pointers with flags is the single two-source form that sets bit 29,
        // and it is 64-bit.
        if (opcode == 0 && sf) {
          *out = make("subps", xr(rd) + ", " + xr(rn, true) + ", " + xr(rm, true));
          return true;
        }
        return false;
      }
      std::string three = gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + gpr(rm, sf);
      // Opcodes 8 to 11 are the variable shifts; they print under the same names as the immediate
      // aliases, and the register in place of a number tells them apart.
      switch (opcode) {
        case 2:
          *out = make("udiv", three);
          return true;
        case 3:
          *out = make("sdiv", three);
          return true;
        case 8:
          *out = make("lsl", three);
          return true;
        case 9:
          *out = make("lsr", three);
          return true;
        case 10:
          *out = make("asr", three);
          return true;
        case 11:
          *out = make("ror", three);
          return true;
        case 0:
          if (!sf) return false;
          *out = make("subp", xr(rd) + ", " + xr(rn, true) + ", " + xr(rm, true));
          return true;
        case 4:
          if (!sf) return false;
          *out = make("irg", xr(rd, true) + ", " + xr(rn, true) + (rm == 31 ? "" : ", " + xr(rm)));
          return true;
        case 5:
          if (!sf) return false;
          *out = make("gmi", xr(rd) + ", " + xr(rn, true) + ", " + xr(rm));
          return true;
        case 12:
          if (!sf) return false;
          *out = make("pacga", xr(rd) + ", " + xr(rn) + ", " + xr(rm, true));
          return true;
      }
      if (opcode >= 16 && opcode <= 23) {
        unsigned sz = opcode & 3;
        // The doubleword checksum needs sf = 1 and the smaller ones sf = 0. The running checksum
        // is 32-bit either way, so only the last operand changes width.
        if ((sz == 3) != sf) return false;
        static const char letters[4] = {'b', 'h', 'w', 'x'};
        std::string name = std::string(opcode & 4 ? "crc32c" : "crc32") + letters[sz];
        *out = make(name, wr(rd) + ", " + wr(rn) + ", " + gpr(rm, sz == 3));
        return true;
      }
      return false;
    }
    // one source
    if (bit(w, 29)) return false;
    unsigned opcode2 = bits(w, 20, 16);
    if (opcode2 == 0) {
      std::string two = gpr(rd, sf) + ", " + gpr(rn, sf);
      switch (opcode) {
        case 0:
          *out = make("rbit", two);
          return true;
        case 1:
          *out = make("rev16", two);
          return true;
        case 2:
          *out = make(sf ? "rev32" : "rev", two);
          return true;
        case 3:
          if (!sf) return false;
          *out = make("rev", two);
          return true;
        case 4:
          *out = make("clz", two);
          return true;
        case 5:
          *out = make("cls", two);
          return true;
      }
      return false;
    }
    if (opcode2 == 1 && sf) {
      // Indexed by opcode. The first eight sign or authenticate with a modifier register; from 8
      // on the modifier is zero or, for the last two, the signature is stripped.
      static const char* const names[18] = {"pacia",  "pacib",  "pacda",  "pacdb",  "autia",  "autib",
                                            "autda",  "autdb",  "paciza", "pacizb", "pacdza", "pacdzb",
                                            "autiza", "autizb", "autdza", "autdzb", "xpaci",  "xpacd"};
      if (opcode >= 18) return false;
      // Forms without a modifier must have Rn = 31 and show the destination alone.
      if (opcode >= 8) {
        if (rn != 31) return false;
        *out = make(names[opcode], xr(rd));
      } else {
        *out = make(names[opcode], xr(rd) + ", " + xr(rn, true));
      }
      return true;
    }
    return false;
  }
  if (op2 & 8) {  // three sources
    unsigned op31 = bits(w, 23, 21), ra = bits(w, 14, 10);
    bool o0 = bit(w, 15);
    // Bits 30 and 29 must be zero throughout the three-source group.
    if (bits(w, 30, 29) != 0) return false;
    if (op31 == 0) {
      // An accumulator of zero leaves a bare product, hence mul and mneg.
      if (ra == 31)
        *out = make(o0 ? "mneg" : "mul", gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + gpr(rm, sf));
      else
        *out = make(o0 ? "msub" : "madd", gpr(rd, sf) + ", " + gpr(rn, sf) + ", " + gpr(rm, sf) + ", " + gpr(ra, sf));
      return true;
    }
    if (!sf) return false;
    // The widening forms multiply two w registers into a 64-bit result, so the accumulator is an x
    // register while the factors aren't.
    if (op31 == 1 || op31 == 5) {
      bool u = op31 == 5;
      std::string ops = xr(rd) + ", " + wr(rn) + ", " + wr(rm);
      if (ra == 31)
        *out = make(std::string(u ? "u" : "s") + (o0 ? "mnegl" : "mull"), ops);
      else
        *out = make(std::string(u ? "u" : "s") + (o0 ? "msubl" : "maddl"), ops + ", " + xr(ra));
      return true;
    }
    // The high-half multiplications have no accumulator, so Ra must be 31 and o0 clear.
    if ((op31 == 2 || op31 == 6) && !o0 && ra == 31) {
      *out = make(op31 == 6 ? "umulh" : "smulh", xr(rd) + ", " + xr(rn) + ", " + xr(rm));
      return true;
    }
    return false;
  }
  return false;
}

// ---- Floating point (scalar) --------------------------------------------------------

// ftype 0 single, 1 double, 3 half; the register letter.
char fp_letter(unsigned ftype) { return ftype == 0 ? 's' : ftype == 1 ? 'd' : ftype == 3 ? 'h' : '?'; }
// FTYPE 2 has no scalar register letter and would print '?', so callers refuse it first or pass a
// fixed type.
std::string fpr(unsigned n, unsigned ftype) { return fmt("%c%u", fp_letter(ftype), n); }

std::string fp_immediate(unsigned imm8) {
  // sign, three exponent bits and four fraction bits
  bool negative = imm8 & 0x80;
  int exponent = int((imm8 >> 4) & 7);
  // Bit 2 of the exponent field is stored inverted, which gives a range of -3 to 4: fields 0 to 3
  // mean 1 to 4, and 4 to 7 mean -3 to 0. So imm8 = 0x70 is 1.0, 0x78 is 1.5 and 0x00 is 2.0.
  int e = (exponent & 4) ? exponent - 7 : exponent + 1;  // unbiased exponent
  double value = (16.0 + (imm8 & 15)) / 16.0;
  for (int i = 0; i < e; ++i) value *= 2;
  for (int i = 0; i > e; --i) value /= 2;
  if (negative) value = -value;
  // Eight decimals are exact: the finest step is 1/16 of 1/8, 0.0078125, which needs seven. The
  // trimming below stops at one digit after the point, so 1.00000000 becomes 1.0.
  std::string text = fmt("%.8f", value);
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return "#" + text;
}

// Decodes the scalar forms. Bit 24 marks the fused multiply-adds, then a clear bit 21 the
// fixed-point conversions, and bits 15 to 10 sort the rest by the position of their lowest set
// bit, which is why those tests can't both match one word.
Result fp_data(uint32_t w, Insn* out) {
  unsigned ftype = bits(w, 23, 22), rd = bits(w, 4, 0), rn = bits(w, 9, 5), rm = bits(w, 20, 16);
  bool sf = bit(w, 31);
  if (bit(w, 29)) return false;
  if (bit(w, 24)) {  // three sources
    if (sf || ftype == 2) return false;
    unsigned ra = bits(w, 14, 10);
    static const char* const names[4] = {"fmadd", "fmsub", "fnmadd", "fnmsub"};
    *out = make(names[(bits(w, 21, 21) << 1) | bits(w, 15, 15)],
                fpr(rd, ftype) + ", " + fpr(rn, ftype) + ", " + fpr(rm, ftype) + ", " + fpr(ra, ftype));
    return true;
  }
  if (!bit(w, 21)) {  // fixed-point conversions
    unsigned rmode = bits(w, 20, 19), opcode = bits(w, 18, 16), scale = bits(w, 15, 10);
    // A scale below 32 would mean more than 32 fraction bits, too many for a w register.
    if (ftype == 2 || (!sf && scale < 32)) return false;
    // The field stores 64 minus the number of fraction bits, so 60 means 4.
    unsigned fbits = 64 - scale;
    if (rmode == 0 && (opcode == 2 || opcode == 3)) {
      *out = make(opcode == 2 ? "scvtf" : "ucvtf", fpr(rd, ftype) + ", " + gpr(rn, sf) + fmt(", #%u", fbits));
      return true;
    }
    if (rmode == 3 && (opcode == 0 || opcode == 1)) {
      *out = make(opcode == 0 ? "fcvtzs" : "fcvtzu", gpr(rd, sf) + ", " + fpr(rn, ftype) + fmt(", #%u", fbits));
      return true;
    }
    return false;
  }
  unsigned low = bits(w, 15, 10);
  if (low == 0) {  // integer conversions
    unsigned rmode = bits(w, 20, 19), opcode = bits(w, 18, 16);
    // Opcodes 6 and 7 copy raw bits without converting, so the register sizes have to agree: w
    // with s, x with d, and either with h.
    if (opcode == 6 || opcode == 7) {  // fmov and fjcvtzs
      bool to_fp = opcode == 7;
      if (rmode == 0 && ((!sf && ftype == 0) || (sf && ftype == 1) || ftype == 3)) {
        *out = to_fp ? make("fmov", fpr(rd, ftype) + ", " + gpr(rn, sf))
                     : make("fmov", gpr(rd, sf) + ", " + fpr(rn, ftype));
        return true;
      }
      // ftype 2 is reused for the upper half of a 128-bit register, written as element d[1].
      if (rmode == 1 && sf && ftype == 2) {
        *out = to_fp ? make("fmov", fmt("v%u.d[1], ", rd) + xr(rn)) : make("fmov", xr(rd) + fmt(", v%u.d[1]", rn));
        return true;
      }
      if (rmode == 3 && !sf && ftype == 1 && opcode == 6) {
        *out = make("fjcvtzs", wr(rd) + ", " + fpr(rn, 1));
        return true;
      }
      return false;
    }
    if (ftype == 2) return false;
    if (opcode == 2 || opcode == 3) {
      if (rmode != 0) return false;
      *out = make(opcode == 2 ? "scvtf" : "ucvtf", fpr(rd, ftype) + ", " + gpr(rn, sf));
      return true;
    }
    // Rows are the rounding mode from rmode: nearest even, towards plus infinity, towards minus
    // infinity, towards zero. Columns are signed and unsigned. Rounding to nearest with ties away
    // sits apart, under opcodes 4 and 5.
    static const char* const names[4][2] = {
        {"fcvtns", "fcvtnu"}, {"fcvtps", "fcvtpu"}, {"fcvtms", "fcvtmu"}, {"fcvtzs", "fcvtzu"}};
    if (opcode <= 1) {
      *out = make(names[rmode][opcode], gpr(rd, sf) + ", " + fpr(rn, ftype));
      return true;
    }
    if ((opcode == 4 || opcode == 5) && rmode == 0) {
      *out = make(opcode == 4 ? "fcvtas" : "fcvtau", gpr(rd, sf) + ", " + fpr(rn, ftype));
      return true;
    }
    return false;
  }
  // These operations involve no general register, so sf has to be 0.
  if (sf || ftype == 2) return false;
  if ((low & 0x1f) == 0x10) {  // one source
    unsigned opcode = bits(w, 20, 15);
    std::string two = fpr(rd, ftype) + ", " + fpr(rn, ftype);
    switch (opcode) {
      case 0:
        *out = make("fmov", two);
        return true;
      case 1:
        *out = make("fabs", two);
        return true;
      case 2:
        *out = make("fneg", two);
        return true;
      case 3:
        *out = make("fsqrt", two);
        return true;
      case 8:
        *out = make("frintn", two);
        return true;
      case 9:
        *out = make("frintp", two);
        return true;
      case 10:
        *out = make("frintm", two);
        return true;
      case 11:
        *out = make("frintz", two);
        return true;
      case 12:
        *out = make("frinta", two);
        return true;
      case 14:
        *out = make("frintx", two);
        return true;
      case 15:
        *out = make("frinti", two);
        return true;
    }
    // bfcvt has the slot that would be "fcvt to type 2", so it must be taken before the fcvt
    // block, which refuses that type.
    if (opcode == 6 && ftype == 1) {
      *out = make("bfcvt", fmt("h%u, s%u", rd, rn));
      return true;
    }
    if (opcode >= 4 && opcode <= 7) {
      // The low two bits of the opcode are the destination's ftype: 4 converts to s, 5 to d and 7
      // to h. Converting a type to itself is unallocated.
      unsigned to = opcode & 3;
      if (to == ftype || to == 2) return false;
      *out = make("fcvt", fpr(rd, to) + ", " + fpr(rn, ftype));
      return true;
    }
    // Rounding to a 32- or 64-bit integer range is refused for half precision.
    if (opcode >= 16 && opcode <= 19 && ftype != 3) {
      static const char* const names[4] = {"frint32z", "frint32x", "frint64z", "frint64x"};
      *out = make(names[opcode - 16], two);
      return true;
    }
    return false;
  }
  if ((low & 0xf) == 0x8) {  // compare
    if (bits(w, 15, 14) != 0 || bits(w, 2, 0) != 0) return false;
    unsigned opc = bits(w, 4, 3);
    // The low bit of opc compares with zero in place of a register, and Rm must then be 0. The
    // high bit picks fcmpe, which also signals on quiet NaNs.
    std::string second = (opc & 1) ? "#0.0" : fpr(rm, ftype);
    if ((opc & 1) && rm != 0) return false;
    *out = make(opc & 2 ? "fcmpe" : "fcmp", fpr(rn, ftype) + ", " + second);
    return true;
  }
  if ((low & 7) == 4) {  // immediate
    if (bits(w, 9, 5) != 0) return false;
    *out = make("fmov", fpr(rd, ftype) + ", " + fp_immediate(bits(w, 20, 13)));
    return true;
  }
  if ((low & 3) == 1) {  // conditional compare
    *out = make(bit(w, 4) ? "fccmpe" : "fccmp", fpr(rn, ftype) + ", " + fpr(rm, ftype) + ", " + imm_hex(bits(w, 3, 0)) +
                                                    ", " + condition_names[bits(w, 15, 12)]);
    return true;
  }
  if ((low & 3) == 2) {  // two sources
    unsigned opcode = bits(w, 15, 12);
    // Indexed by the four-bit opcode; values past fnmul are unallocated.
    static const char* const names[9] = {"fmul", "fdiv", "fadd", "fsub", "fmax", "fmin", "fmaxnm", "fminnm", "fnmul"};
    if (opcode > 8) return false;
    *out = make(names[opcode], fpr(rd, ftype) + ", " + fpr(rn, ftype) + ", " + fpr(rm, ftype));
    return true;
  }
  // Low bits 11 are the conditional select; what matched no group above is refused here.
  if ((low & 3) != 3) return false;
  // conditional select
  *out = make("fcsel",
              fpr(rd, ftype) + ", " + fpr(rn, ftype) + ", " + fpr(rm, ftype) + ", " + condition_names[bits(w, 15, 12)]);
  return true;
}

}  // namespace

// Advanced SIMD lives in its own file.
bool decode_aarch64_simd(uint32_t w, uint64_t pc, std::string* mnemonic, std::string* operands);

namespace {

// Routes a word by bits 28 to 25, the top-level split of the A64 instruction set, to one class
// decoder. The masks don't overlap, so their order is free, but the tests inside the load/store
// branch do depend on theirs. A class decoder's false is final: no other class is tried.
Result decode(uint32_t w, uint64_t pc, Insn* out) {
  unsigned op0 = bits(w, 28, 25);
  if ((op0 & 0xe) == 0x8) return dp_immediate(w, pc, out);
  if ((op0 & 0xe) == 0xa) return branches(w, pc, out);
  if ((op0 & 0x7) == 0x5) return dp_register(w, out);
  if ((op0 & 0x5) == 0x4) {  // loads and stores
    unsigned top = bits(w, 29, 27);
    // Memory tags share their top byte with the RCpc unscaled forms and differ in bit 21, so they
    // must be picked out before the test for those below.
    if (bits(w, 31, 24) == 0xd9 && bit(w, 21)) return memory_tags(w, out);
    if (bits(w, 29, 24) == 0x08) return load_store_exclusive(w, out);
    if (top == 3 && !bit(w, 24)) return load_literal(w, pc, out);
    if (top == 3 && bit(w, 24) && !bit(w, 26) && bits(w, 29, 24) == 0x19) return load_store_rcpc_unscaled(w, out);
    if (top == 5) return load_store_pair(w, out);
    if (top == 7) return load_store_register(w, out);
    // Vector structure loads and stores, and whatever else no scalar test claimed, go to the SIMD
    // decoder, which hands back two strings; they are wrapped into an Insn here.
    std::string m, ops;
    if (decode_aarch64_simd(w, pc, &m, &ops)) {
      *out = make(m, ops);
      return true;
    }
    return false;
  }
  if ((op0 & 0x7) == 0x7) {
    // Bit 30 clear with these top bits is scalar floating point, and fp_data's refusal isn't
    // passed on to the SIMD decoder. Other words of the group go straight there.
    if (bit(w, 30) == 0 && bits(w, 28, 24) == 0x1e) return fp_data(w, out);
    if (bit(w, 30) == 0 && bits(w, 28, 24) == 0x1f) return fp_data(w, out);
    std::string m, ops;
    if (decode_aarch64_simd(w, pc, &m, &ops)) {
      *out = make(m, ops);
      return true;
    }
    return false;
  }
  // udf needs its upper sixteen bits to be zero, so a word of zeros prints as udf with #0x0.
  if (op0 == 0 && bits(w, 31, 16) == 0) {
    *out = make("udf", imm_hex(bits(w, 15, 0)));
    return true;
  }
  return false;
}

}  // namespace

// Entry point: decodes one word and writes its text through the record's callbacks. The pieces go
// out in order, mnemonic, tab, operands, address, tail, because the address is written by the
// caller's hook and can't be part of one formatted string.
void print_aarch64_instruction(uint32_t insn, uint64_t address, disassemble_info* info) {
  Insn i;
  if (!decode(insn, address, &i)) {
    info->fprintf_func(info->stream, ".inst\t0x%08x", insn);
    return;
  }
  info->fprintf_func(info->stream, "%s", i.mnemonic.c_str());
  // A bare instruction such as ret gets no trailing tab. A plain branch has empty operands but a
  // target, so it goes on, and the next call writes just the tab.
  if (i.operands.empty() && !i.has_target) return;
  info->fprintf_func(info->stream, "\t%s", i.operands.c_str());
  if (i.has_target) {
    // ADDRESS must be the instruction's real address for this to name the right place, since the
    // targets were computed from it.
    info->print_address_func(i.target, info);
    if (!i.tail.empty()) info->fprintf_func(info->stream, "%s", i.tail.c_str());
  }
}
