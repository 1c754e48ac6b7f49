// The MIPS relocation calculations that need no GOT, after the MIPS ABI
// and its MIPS16, microMIPS and release-6 supplements. A field is written
// (truncated) before its range is checked, so an overflowing place holds
// the low bits and the caller reports the status at the relocation.
#include "linker/targets/mips/reloc-values-mips.h"

#include "linker/base/errors.h"

namespace quarry::mips {

namespace {

// Halfword reads serve the MIPS16 and microMIPS layouts, whose instructions are stored as
// halfwords; such an instruction is read as one 32-bit word only after gather_insn has joined its
// halves.
template <bool big_endian>
uint16_t read16(const unsigned char* p) {
  return elf::read_value<big_endian, uint16_t>(p);
}
template <bool big_endian>
uint32_t read32(const unsigned char* p) {
  return elf::read_value<big_endian, uint32_t>(p);
}
template <bool big_endian>
uint64_t read64(const unsigned char* p) {
  return elf::read_value<big_endian, uint64_t>(p);
}

// The low BITS bits of V, sign-extended to 64.
constexpr uint64_t sign_extend(uint64_t v, unsigned int bits) {
  // BITS must be 1 to 64. With 16 bits, 0xfffc flips to 0x7ffc and less 0x8000 gives -4, while
  // 0x0004 flips to 0x8004 and comes back as 4. At 64 bits the doubled sign wraps to 0, so the
  // mask is all ones.
  const uint64_t sign = uint64_t{1} << (bits - 1);
  v &= (sign << 1) - 1;
  return (v ^ sign) - sign;
}

template <int size>
using Address = typename Mips_step<size>::Address;

// A value is a signed 16-bit quantity.
template <int size>
bool outside_16(Address<size> value) {
  // The bias moves the signed range onto 0..0xffff, so one unsigned compare tests both ends:
  // 0x7fff becomes 0xffff and fits, 0x8000 becomes 0x10000 and does not, and -0x8000 wraps to 0.
  // The cast keeps that wrap at the address width.
  return static_cast<Address<size>>(value + 0x8000) > 0xffff;
}

// Writes the low 16 bits of VALUE into the instruction word at PLACE.
template <bool big_endian>
void write_low16(unsigned char* place, uint64_t value) {
  // The whole word is read and written back so that the opcode and registers in its upper half
  // survive. A MIPS16 or microMIPS place must already be gathered, or these 16 bits are not the
  // immediate.
  const uint32_t ins = read32<big_endian>(place);
  elf::write_value<big_endian>(place, (ins & 0xffff0000u) | static_cast<uint32_t>(value & 0xffff));
}

// Finishes a step whose field is FIELD_WRITE of VALUE: a calculate-only
// step leaves VALUE for the next one instead.
template <int size, bool big_endian, class Write>
Reloc_status finish(Mips_relocator<size, big_endian>* r, bool calculate_only, Address<size> value, Write write,
                    Reloc_status status = Reloc_status::ok) {
  // The result is recorded on the writing path too, where it clears a value left by an earlier
  // step. A calculate-only step hands on its untruncated value and drops STATUS, so range is
  // judged only by the step that writes.
  r->set_result(calculate_only, value);
  if (calculate_only) return Reloc_status::ok;
  write();
  return status;
}

// The addend of a REL pair: the high instruction's immediate above the low
// one's sign-extended immediate, in 32 bits.
template <int size, bool big_endian>
Address<size> pair_addend(const unsigned char* high, Address<size> lo_addend) {
  // The shift pushes the high instruction's opcode out of the 32-bit word, leaving its immediate
  // on top. An immediate of 1 with a low addend of -0x8000 gives 0x10000 - 0x8000 = 0x8000. For
  // 64-bit addresses the 32-bit sum is then sign-extended.
  return static_cast<Address<size>>(
      sign_extend(static_cast<uint32_t>((read32<big_endian>(high) << 16) + static_cast<uint32_t>(lo_addend)), 32));
}

// Completes, oldest first, the waiting high parts of LIST that MATCHES
// picks; an overflow stops the walk with that entry and the later ones
// still waiting.
template <class List, class Matches, class Resolve>
Reloc_status resolve_pending(List& list, Matches matches, Resolve resolve) {
  for (size_t i = 0; i < list.size();) {
    if (!matches(list[i])) {
      ++i;
      continue;
    }
    const Reloc_status status = resolve(list[i]);
    // This return precedes the erase, which is what leaves the overflowing entry in the list.
    if (status == Reloc_status::overflow) return status;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return Reloc_status::ok;
}

}  // namespace

bool is_gathered_micromips_reloc(unsigned int r_type) {
  // The range tests rely on the relocation numbers between each pair of named ends belonging to
  // gathered types. PC7_S1 and PC10_S1 fall outside them and are handled by pc_relative_short on a
  // single halfword.
  return (r_type >= elf::R_MICROMIPS_26_S1 && r_type <= elf::R_MICROMIPS_GOT16) || r_type == elf::R_MICROMIPS_PC16_S1 ||
         r_type == elf::R_MICROMIPS_CALL16 ||
         (r_type >= elf::R_MICROMIPS_GOT_DISP && r_type <= elf::R_MICROMIPS_HI0_LO16) ||
         (r_type >= elf::R_MICROMIPS_TLS_GD && r_type <= elf::R_MICROMIPS_TLS_GOTTPREL) ||
         r_type == elf::R_MICROMIPS_TLS_TPREL_HI16 || r_type == elf::R_MICROMIPS_TLS_TPREL_LO16 ||
         r_type == elf::R_MICROMIPS_GPREL7_S2 || r_type == elf::R_MICROMIPS_PC23_S2;
}

bool is_lo16_partner(unsigned int hi_type, unsigned int lo_type) {
  // The GOT16 types pair exactly as the HI16 types do, each within its own instruction set. A
  // mismatch is no error: lo16_calculation leaves such an entry waiting for a later low part.
  switch (hi_type) {
    case elf::R_MIPS_HI16:
    case elf::R_MIPS_GOT16:
      return lo_type == elf::R_MIPS_LO16;
    case elf::R_MIPS_PCHI16:
      return lo_type == elf::R_MIPS_PCLO16;
    case elf::R_MIPS16_HI16:
    case elf::R_MIPS16_GOT16:
      return lo_type == elf::R_MIPS16_LO16;
    case elf::R_MICROMIPS_HI16:
    case elf::R_MICROMIPS_GOT16:
      return lo_type == elf::R_MICROMIPS_LO16;
    default:
      return false;
  }
}

template <bool big_endian>
void gather_insn(unsigned char* place, unsigned int r_type) {
  const bool mips16 = is_mips16_reloc(r_type);
  if (!mips16 && !is_gathered_micromips_reloc(r_type)) return;
  // Both halves are read before the word is written over them. The first halfword is the one at
  // the lower address in either byte order, but the word is stored in the target's order, so on
  // little-endian the halves change places in memory until scatter_insn runs.
  const uint32_t first = read16<big_endian>(place), second = read16<big_endian>(place + 2);
  uint32_t word;
  // The types taking the other branch have a split immediate. Halfwords 0xf222 and one ending in
  // the five bits 0x14 give 0x1000 from the first's low five bits, 0x220 from its middle six and
  // 0x14 from the second, so the low half of the word reads 0x1234.
  if (!mips16 || r_type == elf::R_MIPS16_26) {
    word = (first << 16) | second;
  } else {
    // EXTEND's two immediate pieces and the instruction's own five bits
    // make the 16-bit immediate of the low half.
    word = ((first & 0xf800) << 16) | ((second & 0xffe0) << 11) | ((first & 0x1f) << 11) | (first & 0x7e0) |
           (second & 0x1f);
  }
  elf::write_value<big_endian>(place, word);
}

template <bool big_endian>
void scatter_insn(unsigned char* place, unsigned int r_type, bool jal_layout) {
  const bool mips16 = is_mips16_reloc(r_type);
  if (!mips16 && !is_gathered_micromips_reloc(r_type)) return;
  const uint32_t word = read32<big_endian>(place);
  uint32_t first, second;
  // JAL_LAYOUT matters to R_MIPS16_26 alone; for the other types here it is ignored. gather_insn
  // has no matching flag and reads that type as two plain halves, so a jump scattered in the
  // processor's layout does not gather back to the same field.
  if (!mips16 || (r_type == elf::R_MIPS16_26 && !jal_layout)) {
    first = word >> 16;
    second = word & 0xffff;
  } else if (r_type == elf::R_MIPS16_26) {
    // The processor takes target bits 20..16 from first[9:5] and 25..21
    // from first[4:0].
    first = ((word >> 16) & 0xfc00) | ((word >> 11) & 0x3e0) | ((word >> 21) & 0x1f);
    second = word & 0xffff;
  } else {
    // Each piece returns to where gather_insn took it: word bits 15..11 and 10..5 to the first
    // halfword, bits 4..0 to the second, and bits 26..16 to the second's upper eleven.
    first = ((word >> 16) & 0xf800) | ((word >> 11) & 0x1f) | (word & 0x7e0);
    second = ((word >> 11) & 0xffe0) | (word & 0x1f);
  }
  elf::write_value<big_endian>(place, static_cast<uint16_t>(first));
  elf::write_value<big_endian>(place + 2, static_cast<uint16_t>(second));
}

// Builds the jump word in stages: addend, JALX alignment, target, region check, then opcode
// conversion. The failing paths return before the write, so PLACE keeps its old word and R's
// result is cleared.
template <int size, bool big_endian>
Reloc_status jump_calculation(unsigned char* place, unsigned int r_type, Mips_value<size> value,
                              const Mips_step<size>& step, Mips_relocator<size, big_endian>* r) {
  using A_t = Address<size>;
  const bool micromips = r_type == elf::R_MICROMIPS_26_S1;
  const uint32_t ins = read32<big_endian>(place);
  A_t a = step.addend;
  // The field counts halfwords in microMIPS and words elsewhere. This scaling does not look at
  // cross_mode_jump, unlike SHIFT below, which becomes 2 for a microMIPS JALX.
  if (step.extract_addend) a = static_cast<A_t>((ins & 0x3ffffffu) << (micromips ? 1 : 2));

  if (step.cross_mode_jump && !step.calculate_only) {
    // JALX reaches only word-aligned code: a 16-bit target with its ISA
    // bit from standard code, a standard one from compressed code.
    const A_t low = value(0) & 3;
    // The value is taken with a zero addend, so this tests the symbol itself. From R_MIPS_26 a
    // target of 0x1001 has low bits 1 and passes, while 0x1000 lacks the ISA bit and 0x1003 is not
    // word-aligned; both are refused.
    if (low != (r_type == elf::R_MIPS_26 ? 1u : 0u)) {
      report_warning(_("JALX to a non-word-aligned address"));
      r->set_result(false, 0);
      return Reloc_status::bad_opcode;
    }
  }
  const unsigned int shift = micromips && !step.cross_mode_jump ? 1 : 2;
  A_t effective;
  if (step.local) {
    // A local jump stays in the region of the instruction after it.
    const A_t region = static_cast<A_t>(shift == 1 ? 0xf8000000u : 0xf0000000u);
    // Adding 4 matters at the end of a region: a jump at 0x1ffffffc with SHIFT 2 belongs to region
    // 0x20000000, not 0x10000000.
    effective = ((step.address + 4) & region) | a;
  } else {
    effective = static_cast<A_t>(sign_extend(a, 26 + shift));
  }
  const A_t x = static_cast<A_t>(value(effective) >> shift);
  // A jump replaces the low 26 + SHIFT bits of the following instruction's address, so the bits
  // above must agree. With SHIFT 2, a jump at 0x0ffffff0 to 0x10000000 compares 0 with 1 and
  // overflows. Undefined weak targets are exempt, and local ones had their region supplied above.
  if (!step.local && !step.calculate_only && !step.undefined_weak &&
      static_cast<A_t>((step.address + 4) >> (26 + shift)) != static_cast<A_t>(x >> 26)) {
    r->set_result(false, 0);
    return Reloc_status::overflow;
  }
  uint32_t out = (ins & ~0x3ffffffu) | (static_cast<uint32_t>(x) & 0x3ffffffu);
  // An instruction that is already JALX is accepted as well as a JAL. For R_MIPS_26, the word
  // 0x0c000400 has opcode 3 and becomes 0x74000400 with opcode 29, its target field unchanged.
  if (step.cross_mode_jump) {
    const uint32_t jal = r_type == elf::R_MIPS16_26 ? 6 : micromips ? 61 : 3;
    const uint32_t jalx = r_type == elf::R_MIPS16_26 ? 7 : micromips ? 60 : 29;
    const uint32_t opcode = out >> 26;
    if (opcode != jal && opcode != jalx && !step.calculate_only) {
      report_error(
          _("Unsupported jump between ISA modes; consider recompiling with interlinking "
            "enabled."));
      r->set_result(false, 0);
      return Reloc_status::bad_opcode;
    }
    out = (out & 0x3ffffffu) | (jalx << 26);
  }
  return finish(r, step.calculate_only, static_cast<A_t>(out), [&] { elf::write_value<big_endian>(place, out); });
}

// The lambdas below read PLACE at the time they are called, so every addend has to be taken before
// the field is written. Each type then differs in its addend reader, its formula and its writer.
template <int size, bool big_endian>
Reloc_status plain_calculation(unsigned char* place, unsigned int r_type, Mips_value<size> value,
                               const Mips_step<size>& step, bool write_data, Mips_relocator<size, big_endian>* r) {
  using A_t = Address<size>;
  const bool extract = step.extract_addend;
  const bool only = step.calculate_only;
  const A_t p = step.address;
  // The instruction word of the types that rewrite its low part.
  auto ins = [&] { return read32<big_endian>(place); };
  auto low16_addend = [&] { return extract ? static_cast<A_t>(sign_extend(ins(), 16)) : step.addend; };
  // Zero-extended, unlike low16_addend: an in-place 0x8000 counts as +0x8000 here and as -0x8000
  // there. The TLS offset halves use this one.
  auto field16_addend = [&] { return extract ? static_cast<A_t>(ins() & 0xffff) : step.addend; };
  auto word_addend = [&] { return extract ? static_cast<A_t>(read32<big_endian>(place)) : step.addend; };
  auto dword_addend = [&] { return extract ? static_cast<A_t>(read64<big_endian>(place)) : step.addend; };
  auto write_word = [&](A_t v) { elf::write_value<big_endian>(place, static_cast<uint32_t>(v)); };
  auto write_dword = [&](A_t v) { elf::write_value<big_endian>(place, static_cast<uint64_t>(v)); };

  // A PC-relative field of BITS bits holding the distance shifted by SHIFT
  // (the low bits that must be clear), measured from BASE.
  auto pc_relative = [&](unsigned int bits, unsigned int shift, bool aligned, A_t base) {
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    const A_t a = extract ? static_cast<A_t>(sign_extend(uint64_t{ins() & mask} << shift, bits + shift)) : step.addend;
    // The target is kept apart from the distance because alignment is judged on the target, while
    // range is judged on its distance from BASE.
    const A_t target = value(a);
    const A_t x = target - base;
    const A_t field = x >> shift;
    r->set_result(only, field);
    if (only) return Reloc_status::ok;
    elf::write_value<big_endian>(place, (ins() & ~mask) | (static_cast<uint32_t>(field) & mask));
    // An unaligned target is reported ahead of an overflow, and the truncated field is already in
    // place by then. microMIPS passes false, since bit 0 of its target can be the ISA bit.
    if (aligned && (target & ((A_t{1} << shift) - 1)) != 0) return Reloc_status::unaligned_pc;
    const A_t limit = A_t{1} << (bits + shift - 1);
    // The limit is in bytes, before the shift. For 16 bits shifted by 2 it is 0x20000: a distance
    // of -4 sums to 0x1fffc and fits, while 0x20000 sums to 0x40000, above 0x3ffff, and overflows.
    return static_cast<A_t>(x + limit) > static_cast<A_t>(2 * limit - 1) ? Reloc_status::overflow : Reloc_status::ok;
  };
  // The 16-bit instructions of microMIPS: the field is in the halfword.
  auto pc_relative_short = [&](unsigned int bits) {
    // Reading and writing just two bytes leaves the neighbouring instruction alone. The field
    // counts halfwords, so 7 bits reach from -128 to +126 bytes.
    const uint16_t half = read16<big_endian>(place);
    const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
    const A_t a =
        extract ? static_cast<A_t>(sign_extend(static_cast<uint64_t>(half & mask) << 1, bits + 1)) : step.addend;
    const A_t x = value(a) - p;
    const A_t field = x >> 1;
    r->set_result(only, field);
    if (only) return Reloc_status::ok;
    elf::write_value<big_endian>(place, static_cast<uint16_t>((half & ~mask) | (field & mask)));
    const A_t limit = A_t{1} << bits;
    return static_cast<A_t>(x + limit) > static_cast<A_t>(2 * limit - 1) ? Reloc_status::overflow : Reloc_status::ok;
  };
  auto low16 = [&](A_t v, Reloc_status status = Reloc_status::ok) {
    return finish(
        r, only, v, [&] { write_low16<big_endian>(place, v); }, status);
  };
  auto gp_relative = [&](A_t v) {
    // The message is issued here as well as the status returned. Calculate-only steps skip the
    // test because their value is not yet a final field.
    if (!only && outside_16<size>(v)) {
      report_error(_("small-data section exceeds 64KB; lower small-data size limit (see option -G)"));
      return Reloc_status::overflow;
    }
    return Reloc_status::ok;
  };

  switch (r_type) {
    case elf::R_MIPS_NONE:
      // No result is set, so a value left by an earlier step stays in R.
      return Reloc_status::ok;
    case elf::R_MIPS_16: {
      const A_t a = extract ? static_cast<A_t>(sign_extend(read16<big_endian>(place), 16)) : step.addend;
      const A_t v = value(a);
      return finish(
          r, only, v, [&] { elf::write_value<big_endian>(place, static_cast<uint16_t>(v)); },
          outside_16<size>(v) ? Reloc_status::overflow : Reloc_status::ok);
    }
    case elf::R_MIPS_32: {
      const A_t a = word_addend();
      const A_t v = value(a);
      r->set_result(only, v);
      if (only) return Reloc_status::ok;
      // Where a dynamic relocation sets the word, a RELA addend still
      // belongs in it: the loader adds the symbol to what is there.
      if (write_data)
        write_word(v);
      else if (!extract && a != 0)
        write_word(a);
      return Reloc_status::ok;
    }
    case elf::R_MIPS_64:
    case elf::R_MIPS_TLS_DTPREL64:
    case elf::R_MIPS_TLS_TPREL64: {
      const A_t a = dword_addend();
      const A_t bias = r_type == elf::R_MIPS_TLS_DTPREL64  ? static_cast<A_t>(dtp_offset)
                       : r_type == elf::R_MIPS_TLS_TPREL64 ? static_cast<A_t>(tp_offset)
                                                           : 0;
      const A_t v = value(a) - bias;
      r->set_result(only, v);
      if (only) return Reloc_status::ok;
      // write_data governs R_MIPS_64 alone; the two TLS types are written whatever it says.
      if (write_data || r_type != elf::R_MIPS_64)
        write_dword(v);
      else if (!extract && a != 0)
        write_dword(a);
      return Reloc_status::ok;
    }
    case elf::R_MIPS_PC32:
      // The addend is extracted a second time inside the write, which gives the same value because
      // finish has not yet changed the place.
      return finish(r, only, static_cast<A_t>(value(word_addend()) - p), [&] { write_word(value(word_addend()) - p); });
    case elf::R_MIPS_SUB:
    case elf::R_MICROMIPS_SUB: {
      // S - A is obtained by asking for the symbol's value at the negated addend.
      const A_t v = value(static_cast<A_t>(0 - dword_addend()));
      return finish(r, only, v, [&] { write_dword(v); });
    }
    case elf::R_MIPS_HIGHER:
    case elf::R_MICROMIPS_HIGHER: {
      // The constant carries in what the two lower halves lose when they are sign-extended. For
      // 0x17fff8000 the sum is 0x200000000 and the field is 2: 0x200000000 - 0x80000000 - 0x8000
      // gives the address back.
      const uint64_t v = ((uint64_t{value(low16_addend())} + 0x80008000u) >> 32) & 0xffff;
      return low16(static_cast<A_t>(v));
    }
    case elf::R_MIPS_HIGHEST:
    case elf::R_MICROMIPS_HIGHEST: {
      // The same carry taken one half further up, with a rounding 0x8000 for each of the three
      // lower halves.
      const uint64_t v = ((uint64_t{value(low16_addend())} + 0x800080008000u) >> 48) & 0xffff;
      return low16(static_cast<A_t>(v));
    }
    case elf::R_MIPS_PC16:
      return pc_relative(16, 2, true, p);
    case elf::R_MIPS_PC21_S2:
      return pc_relative(21, 2, true, p);
    case elf::R_MIPS_PC26_S2:
      return pc_relative(26, 2, true, p);
    case elf::R_MIPS_PC18_S3:
      // The distance is measured from P rounded down to 8 bytes, so an instruction at 0x1004
      // counts from 0x1000.
      return pc_relative(18, 3, true, p & ~A_t{7});
    case elf::R_MIPS_PC19_S2:
      return pc_relative(19, 2, true, p);
    case elf::R_MICROMIPS_PC16_S1:
      return pc_relative(16, 1, false, p);
    case elf::R_MICROMIPS_PC7_S1:
      return pc_relative_short(7);
    case elf::R_MICROMIPS_PC10_S1:
      return pc_relative_short(10);
    case elf::R_MIPS_TLS_DTPREL_HI16:
    case elf::R_MIPS16_TLS_DTPREL_HI16:
    case elf::R_MICROMIPS_TLS_DTPREL_HI16:
      // The DTP bias of 0x8000 and the rounding of 0x8000 cancel, leaving a bare shift.
      return low16(value(field16_addend()) >> 16);
    case elf::R_MIPS_TLS_DTPREL_LO16:
    case elf::R_MIPS16_TLS_DTPREL_LO16:
    case elf::R_MICROMIPS_TLS_DTPREL_LO16:
      return low16(value(field16_addend()) - static_cast<A_t>(dtp_offset));
    case elf::R_MIPS_TLS_TPREL_HI16:
    case elf::R_MIPS16_TLS_TPREL_HI16:
    case elf::R_MICROMIPS_TLS_TPREL_HI16:
      // Rounding by 0x8000 less the thread-pointer bias of 0x7000 leaves 0x1000. For a value of
      // 0x18000 the high part is 1 and the low part 0x1000, which together make 0x11000, that is
      // 0x18000 - 0x7000.
      return low16(static_cast<A_t>(value(field16_addend()) + 0x1000) >> 16);
    case elf::R_MIPS_TLS_TPREL_LO16:
    case elf::R_MIPS16_TLS_TPREL_LO16:
    case elf::R_MICROMIPS_TLS_TPREL_LO16:
      return low16(value(field16_addend()) - static_cast<A_t>(tp_offset));
    case elf::R_MIPS_TLS_DTPREL32:
    case elf::R_MIPS_TLS_TPREL32: {
      const A_t bias = static_cast<A_t>(r_type == elf::R_MIPS_TLS_DTPREL32 ? dtp_offset : tp_offset);
      const A_t v = value(word_addend()) - bias;
      return finish(r, only, v, [&] { write_word(v); });
    }
    case elf::R_MIPS_GPREL16:
    case elf::R_MIPS_LITERAL:
    case elf::R_MIPS16_GPREL:
    case elf::R_MICROMIPS_GPREL16:
    case elf::R_MICROMIPS_LITERAL: {
      // A local symbol's addend is relative to the gp its object was assembled with, so gp0 is
      // added back before the output's gp is taken off. The field is written first and its range
      // tested after.
      const A_t v = value(low16_addend()) - step.gp + (step.local ? step.gp0 : 0);
      const Reloc_status status = low16(v);
      return only ? status : gp_relative(v);
    }
    case elf::R_MICROMIPS_GPREL7_S2: {
      const A_t a = extract ? static_cast<A_t>((ins() & 0x7f) << 2) : step.addend;
      const A_t v = value(a) - step.gp + (step.local ? step.gp0 : 0);
      r->set_result(only, v);
      if (only) return Reloc_status::ok;
      elf::write_value<big_endian>(place, (ins() & ~0x7fu) | (static_cast<uint32_t>(v >> 2) & 0x7f));
      return gp_relative(v);
    }
    case elf::R_MIPS_GPREL32: {
      // gp0 counts for every symbol: the word is relative to the gp the
      // object was assembled with.
      const A_t v = value(word_addend()) + step.gp0 - step.gp;
      return finish(r, only, v, [&] { write_word(v); });
    }
    case elf::R_MIPS_JALR:
    case elf::R_MICROMIPS_JALR: {
      // The hint is optional, so a reference that may bind elsewhere keeps its register jump, and
      // R's earlier result stays as it was.
      if (!step.refs_local) return Reloc_status::ok;
      const A_t a = extract ? 0 : step.addend;
      uint32_t out = ins();
      if (r_type == elf::R_MIPS_JALR && !step.cross_mode_jump && (out == 0x0320f809u || out == 0x03200008u)) {
        // A target in reach of a 16-bit branch is branched to directly.
        const uint32_t d = static_cast<uint32_t>(value(a) - p);
        // Branch offsets count words from P + 4, so D may run from -0x1fffc to 0x20003; the
        // unsigned sum tests both ends at once. At D = 0x20000 the offset is 0x1fffc >> 2 =
        // 0x7fff, the largest positive one. Farther targets keep the register jump.
        if (d + 0x1fffcu <= 0x3ffffu) {
          const uint32_t offset = ((d - 4) >> 2) & 0xffff;
          out = (out == 0x03200008u ? 0x10000000u : 0x04110000u) | offset;
        }
      }
      return finish(r, only, static_cast<A_t>(out), [&] { elf::write_value<big_endian>(place, out); });
    }
    default:
      // The types listed above are the whole contract: a caller must not pass any other, and a new
      // type needs its own case.
      internal_unreachable();
  }
}

template <int size, bool big_endian>
Reloc_status apply_hi16(unsigned char* place, unsigned int r_type, Mips_value<size> value, Address<size> addend,
                        bool extract_addend, Address<size> address, bool gp_disp, Address<size> gp,
                        Address<size> lo_addend, bool calculate_only, Mips_relocator<size, big_endian>* r) {
  using A_t = Address<size>;
  // LO_ADDEND counts only when the addend is extracted; otherwise ADDEND is already complete.
  const A_t a = extract_addend ? pair_addend<size, big_endian>(place, lo_addend) : addend;
  A_t v;
  if (!gp_disp)
    v = value(a);
  else if (r_type == elf::R_MIPS16_HI16)
    v = gp - ((address + 4) & ~A_t{3}) + a;
  else if (r_type == elf::R_MICROMIPS_HI16)
    v = gp - address - 1 + a;
  else
    v = gp - address + a;
  // Adding 0x8000 makes up for the low half being sign-extended when it is added. A value of
  // 0x18000 gives 2, and 0x20000 - 0x8000 is 0x18000 again.
  const uint32_t field = ((static_cast<uint32_t>(v) + 0x8000u) >> 16) & 0xffff;
  // The high part of a gp-relative address must stay positive.
  return finish(
      r, calculate_only, static_cast<A_t>(field), [&] { write_low16<big_endian>(place, field); },
      gp_disp && field >= 0x8000 ? Reloc_status::overflow : Reloc_status::ok);
}

template <int size, bool big_endian>
void defer_hi16(unsigned char* place, unsigned int r_type, unsigned int r_sym, Mips_value<size> value,
                const Mips_step<size>& step, Mips_relocator<size, big_endian>* r) {
  // The entry keeps PLACE and the symbol's context as bare pointers, so both must stay valid until
  // the low part arrives. The step's other inputs are copied.
  r->hi16_list.push_back(
      {place, step.addend, r_type, r_sym, step.extract_addend, step.address, step.gp_disp, step.gp, value});
  r->set_result(false, 0);
}

template <int size, bool big_endian>
Reloc_status lo16_calculation(unsigned char* place, unsigned int r_type, unsigned int r_sym, Mips_value<size> value,
                              const Mips_step<size>& step, Mips_relocator<size, big_endian>* r) {
  using A_t = Address<size>;
  const A_t lo_addend =
      step.extract_addend ? static_cast<A_t>(sign_extend(read32<big_endian>(place), 16)) : step.addend;
  if (step.extract_addend) {
    using Entry = typename Mips_relocator<size, big_endian>::Pending_hi16;
    // Both the symbol and the type must match, so high parts of other symbols may lie in between
    // and go on waiting.
    const Reloc_status status = resolve_pending(
        r->hi16_list, [&](const Entry& entry) { return entry.r_sym == r_sym && is_lo16_partner(entry.r_type, r_type); },
        [&](const Entry& entry) {
          // The place was left in halfword order while it waited, so it is gathered for this one
          // calculation and scattered again whatever the status. For standard MIPS types both
          // calls do nothing.
          gather_insn<big_endian>(entry.view, entry.r_type);
          const Reloc_status hi =
              apply_hi16<size, big_endian>(entry.view, entry.r_type, entry.value, entry.addend, entry.extract_addend,
                                           entry.address, entry.gp_disp, entry.gp, lo_addend, step.calculate_only, r);
          scatter_insn<big_endian>(entry.view, entry.r_type, false);
          return hi;
        });
    // The low field is not written and no result is set for it when one of its high parts
    // overflows.
    if (status == Reloc_status::overflow) return status;
  }
  // The constants undo the low instruction's place 4 bytes after the high one, so both halves
  // split one value. With gp 0x18010, a high part at 0x10000 and a low part at 0x10004, both get
  // 0x8010: the high field is 1 and the low 0x8010, which adds -0x7ff0. In microMIPS both sides
  // come to gp less the high address less 1.
  A_t v;
  const A_t p = step.address, g = step.gp;
  if (!step.gp_disp)
    v = value(lo_addend);
  else if (r_type == elf::R_MIPS16_LO16)
    v = g - (p & ~A_t{3}) + lo_addend;
  else if (r_type == elf::R_MICROMIPS_LO16 || r_type == elf::R_MICROMIPS_HI0_LO16)
    v = g - p + 3 + lo_addend;
  else
    v = g - p + 4 + lo_addend;
  // No overflow is possible here, because the high part carries whatever the low 16 bits leave
  // out.
  return finish(r, step.calculate_only, v, [&] { write_low16<big_endian>(place, v); });
}

template <int size, bool big_endian>
Reloc_status pchi16_calculation(unsigned char* place, unsigned int r_sym, Mips_value<size> value,
                                const Mips_step<size>& step, Mips_relocator<size, big_endian>* r) {
  using A_t = Address<size>;
  if (step.extract_addend) {
    // The full addend is unknown until the low immediate is seen, so the step is queued with its
    // own address, from which its distance will be measured.
    r->pchi16_list.push_back({place, step.addend, elf::R_MIPS_PCHI16, r_sym, true, step.address, false, 0, value});
    r->set_result(false, 0);
    return Reloc_status::ok;
  }
  const uint32_t field = ((static_cast<uint32_t>(value(step.addend) - step.address) + 0x8000u) >> 16) & 0xffff;
  return finish(r, step.calculate_only, static_cast<A_t>(field), [&] { write_low16<big_endian>(place, field); });
}

template <int size, bool big_endian>
Reloc_status pclo16_calculation(unsigned char* place, unsigned int r_sym, Mips_value<size> value,
                                const Mips_step<size>& step, Mips_relocator<size, big_endian>* r) {
  using A_t = Address<size>;
  const A_t lo_addend =
      step.extract_addend ? static_cast<A_t>(sign_extend(read32<big_endian>(place), 16)) : step.addend;
  if (step.extract_addend) {
    // Any waiting PC high part of the symbol pairs: no other type shares
    // the list.
    using Entry = typename Mips_relocator<size, big_endian>::Pending_hi16;
    // The status is ignored because the resolver returns ok for each entry, so no matching entry
    // is left behind.
    resolve_pending(
        r->pchi16_list, [&](const Entry& entry) { return entry.r_sym == r_sym; },
        [&](const Entry& entry) {
          const A_t a = entry.extract_addend ? pair_addend<size, big_endian>(entry.view, lo_addend) : entry.addend;
          // The distance runs from the high instruction's own address, not from that of the low
          // one being processed.
          const uint32_t field = ((static_cast<uint32_t>(entry.value(a) - entry.address) + 0x8000u) >> 16) & 0xffff;
          if (step.calculate_only)
            r->set_result(true, static_cast<A_t>(field));
          else
            write_low16<big_endian>(entry.view, field);
          return Reloc_status::ok;
        });
  }
  const A_t v = value(lo_addend) - step.address;
  return finish(r, step.calculate_only, v, [&] { write_low16<big_endian>(place, v); });
}

// The templates are defined in this source file, so each needs an explicit instantiation for other
// sources to link against. A new template over size and byte order belongs in this list.
#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                                                      \
  template Reloc_status pchi16_calculation<size, big_endian>(                                                          \
      unsigned char*, unsigned int, Mips_value<size>, const Mips_step<size>&, Mips_relocator<size, big_endian>*);      \
  template Reloc_status pclo16_calculation<size, big_endian>(                                                          \
      unsigned char*, unsigned int, Mips_value<size>, const Mips_step<size>&, Mips_relocator<size, big_endian>*);      \
  template Reloc_status jump_calculation<size, big_endian>(unsigned char*, unsigned int, Mips_value<size>,             \
                                                           const Mips_step<size>&, Mips_relocator<size, big_endian>*); \
  template Reloc_status plain_calculation<size, big_endian>(unsigned char*, unsigned int, Mips_value<size>,            \
                                                            const Mips_step<size>&, bool,                              \
                                                            Mips_relocator<size, big_endian>*);                        \
  template Reloc_status apply_hi16<size, big_endian>(unsigned char*, unsigned int, Mips_value<size>, Address<size>,    \
                                                     bool, Address<size>, bool, Address<size>, Address<size>, bool,    \
                                                     Mips_relocator<size, big_endian>*);                               \
  template void defer_hi16<size, big_endian>(unsigned char*, unsigned int, unsigned int, Mips_value<size>,             \
                                             const Mips_step<size>&, Mips_relocator<size, big_endian>*);               \
  template Reloc_status lo16_calculation<size, big_endian>(unsigned char*, unsigned int, unsigned int,                 \
                                                           Mips_value<size>, const Mips_step<size>&,                   \
                                                           Mips_relocator<size, big_endian>*);
// The four combinations of address size and byte order. gather_insn and scatter_insn depend on
// byte order alone, so they are instantiated separately below; inside the macro they would be
// repeated for each size.
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS
template void gather_insn<false>(unsigned char*, unsigned int);
template void gather_insn<true>(unsigned char*, unsigned int);
template void scatter_insn<false>(unsigned char*, unsigned int, bool);
template void scatter_insn<true>(unsigned char*, unsigned int, bool);

}  // namespace quarry::mips
