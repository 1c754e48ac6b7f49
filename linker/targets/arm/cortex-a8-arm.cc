// The Cortex-A8 erratum fix: the scan of Thumb-2 code for the branches the
// erratum hits, whether a branch reaches its stub, and the rewrite of the
// branch to go through the stub.
#include "linker/targets/arm/cortex-a8-arm.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-values-arm.h"

namespace quarry::arm {

namespace {

uint16_t read_halfword(const unsigned char* p, bool big_endian) {
  return big_endian ? elf::read_value<true, uint16_t>(p) : elf::read_value<false, uint16_t>(p);
}

// V must have no bits set above its BITS-wide field. Flipping the sign bit and subtracting it
// extends the sign: with 21 bits, 0x1ffffe becomes 0xffffe, and taking away 0x100000 leaves -2.
int32_t sign_extend32(uint32_t v, int bits) {
  const uint32_t m = 1u << (bits - 1);
  return static_cast<int32_t>((v ^ m) - m);
}

}  // namespace

// START must be an instruction boundary, since the walk steps by each instruction's length and
// would misread halfwords from then on. ADDRESS is that of CONTENTS itself, not of START. Hits are
// appended in offset order, and what HITS already holds stays.
void scan_span_for_cortex_a8_erratum(const unsigned char* contents, uint64_t size, uint32_t start, uint32_t end,
                                     uint32_t address, bool big_endian, bool blx_allowed,
                                     const Cortex_a8_records& records, std::vector<Cortex_a8_hit>* hits) {
  // Both flags describe the instruction just before K. They start clear, so a branch that opens
  // the span is never a hit.
  bool last_was_32bit = false;
  bool last_was_branch = false;
  for (uint64_t k = start; k < end && k + 2 <= size;) {
    const uint16_t h1 = read_halfword(contents + k, big_endian);
    // Top bits 11101, 11110 and 11111 open a 32-bit instruction; 11100 is the 16-bit B. So 0xe000
    // fails the second test and 0xf000 passes.
    const bool wide = (h1 & 0xe000) == 0xe000 && (h1 & 0x1800) != 0;
    if (!wide || k + 4 > size) {
      k += 2;
      last_was_32bit = last_was_branch = false;
      continue;
    }
    const uint16_t h2 = read_halfword(contents + k + 2, big_endian);
    const uint32_t insn = static_cast<uint32_t>(h1) << 16 | h2;
    const uint32_t form = insn & 0xf800d000u;
    const bool is_b = form == 0xf0009000u;
    const bool is_bl = form == 0xf000d000u;
    const bool is_blx = form == 0xf000c000u;
    const bool is_bcc = form == 0xf0008000u && (insn & 0x07f00000u) != 0x03800000u;
    const bool is_branch = is_b || is_bl || is_blx || is_bcc;
    const uint32_t at = address + static_cast<uint32_t>(k);
    if (is_branch && (at & 0xfff) == 0xffe && last_was_32bit && !last_was_branch) {
      // Records are keyed by the branch's address, not by its offset in the section.
      auto found = records.find(at);
      const Cortex_a8_branch_record* record = found == records.end() ? nullptr : &found->second;
      // A branch sent to a relocation stub no longer ends the page.
      if (record == nullptr || !record->has_reloc_stub) {
        bool force_arm = false, force_thumb = false;
        if (record != nullptr && record->r_type == elf::R_ARM_THM_CALL) {
          force_arm = (record->destination & 1) == 0;
          force_thumb = !force_arm;
        }
        const uint32_t s = (h1 >> 10) & 1;
        const uint32_t j1 = (h2 >> 13) & 1, j2 = (h2 >> 11) & 1;
        int32_t offset;
        Arm_stub_kind kind;
        if (is_bcc) {
          // The conditional form has a 21-bit offset with J2 above J1, both taken as they stand.
          offset = sign_extend32(s << 20 | j2 << 19 | j1 << 18 | (h1 & 0x3fu) << 12 | (h2 & 0x7ffu) << 1, 21);
          kind = cortex_a8_cond_branch;
        } else {
          // Here J1 and J2 are stored XORed with the sign and inverted, so they are undone first:
          // S = 0 with J1 = J2 = 1 gives two zero bits.
          const uint32_t i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
          offset = sign_extend32(s << 24 | i1 << 23 | i2 << 22 | (h1 & 0x3ffu) << 12 | (h2 & 0x7ffu) << 1, 25);
          kind = is_b ? cortex_a8_branch : is_bl ? cortex_a8_bl : cortex_a8_blx;
          if (is_blx) offset &= ~3;
        }
        uint32_t pc = at + 4;
        if (blx_allowed && kind == cortex_a8_bl && force_arm)
          kind = cortex_a8_blx;
        else if (kind == cortex_a8_blx && force_thumb)
          kind = cortex_a8_bl;
        if (kind == cortex_a8_blx) pc &= ~3u;
        // The recorded destination overrides the immediate, which is not relocated yet. The kind
        // must be settled first, because a BLX counts from the aligned word: at 0x8ffe the base is
        // 0x9000, not 0x9002.
        if (record != nullptr) offset = static_cast<int32_t>(record->destination - pc);
        uint32_t target = pc + static_cast<uint32_t>(offset);
        if (kind != cortex_a8_blx) target |= 1;
        // A target in another page is reached correctly.
        if ((target & ~0xfffu) == (at & ~0xfffu)) hits->push_back({static_cast<uint32_t>(k), insn, kind, target});
      }
    }
    k += 4;
    last_was_32bit = true;
    last_was_branch = is_branch;
  }
}

bool cortex_a8_branch_reaches(uint32_t stub_address, uint32_t branch_address) {
  const int32_t offset = static_cast<int32_t>(stub_address - (branch_address + 4));
  // This is the offset a BLX would need for a word-aligned stub. From 0x8ffe to 0x9010 it turns
  // 0xe into 0x10, the distance from 0x9000. Both must fit: 16777214 does, but rounds up to
  // 16777216, which does not.
  const int32_t word_offset = (offset + 2) & ~3;
  auto fits = [](int32_t x) { return x >= -16777216 && x <= 16777215; };
  return fits(offset) && fits(word_offset);
}

template <bool big_endian>
void apply_cortex_a8_workaround(Arm_stub_kind kind, uint32_t stub_address, unsigned char* view,
                                uint32_t branch_address) {
  using Ops = Arm_reloc_ops<big_endian>;
  uint16_t upper = Ops::read16(view), lower = Ops::read16(view + 2);
  int32_t offset = static_cast<int32_t>(stub_address - (branch_address + 4));
  switch (kind) {
    // The condition is given up here and the opcode bits of a plain B.W are put in; the offset
    // bits are filled in below.
    case cortex_a8_cond_branch:
      upper = 0xf000;
      lower = 0xb800;
      break;
    case cortex_a8_branch:
    case cortex_a8_bl:
    case cortex_a8_blx:
      break;
    default:
      internal_unreachable();
  }
  // A BL the relocation turned into a BLX reaches a word-aligned stub.
  if ((lower & 0x5000) == 0x4000) offset = (offset + 2) & ~3;
  if (offset < -16777216 || offset > 16777215) internal_unreachable();
  const uint32_t d = static_cast<uint32_t>(offset);
  const uint32_t s = d >> 31;
  // Inverse of the scan's decoding. A BL at 0x8ffe to a stub at 0x9010 has offset 0xe, so S is 0,
  // J1 and J2 are 1, and the halfwords become 0xf000 and 0xf807.
  const uint32_t j1 = (~((d >> 23) ^ s)) & 1, j2 = (~((d >> 22) ^ s)) & 1;
  upper = static_cast<uint16_t>((upper & 0xf800) | s << 10 | ((d >> 12) & 0x3ff));
  lower = static_cast<uint16_t>((lower & 0xd000) | j1 << 13 | j2 << 11 | ((d >> 1) & 0x7ff));
  Ops::write16(view, upper);
  Ops::write16(view + 2, lower);
}

template void apply_cortex_a8_workaround<false>(Arm_stub_kind, uint32_t, unsigned char*, uint32_t);
template void apply_cortex_a8_workaround<true>(Arm_stub_kind, uint32_t, unsigned char*, uint32_t);

}  // namespace quarry::arm
