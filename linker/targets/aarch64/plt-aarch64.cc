// The AArch64 PLT's instruction templates and their patching. The base
// words have every immediate zero; ELF32 swaps the 64-bit loads and adds for
// their 32-bit forms, whose load offset is scaled by 4 instead of 8.
#include "linker/targets/aarch64/plt-aarch64.h"

#include "linker/base/elf.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/traits-aarch64.h"

namespace quarry::aarch64 {

namespace {

template <int size>
struct Plt_words;

template <>
struct Plt_words<64> {
  static constexpr uint32_t ldr_x17_x16 = 0xf9400211;  // ldr x17, [x16, #lo]
  static constexpr uint32_t add_x16_x16 = 0x91000210;  // add x16, x16, #lo
  static constexpr uint32_t ldr_x2_x2 = 0xf9400042;    // ldr x2, [x2, #lo]
  static constexpr uint32_t add_x3_x3 = 0x91000063;    // add x3, x3, #lo
};

template <>
struct Plt_words<32> {
  static constexpr uint32_t ldr_x17_x16 = 0xb9400211;  // ldr w17, [x16, #lo]
  static constexpr uint32_t add_x16_x16 = 0x11000210;  // add w16, w16, #lo
  static constexpr uint32_t ldr_x2_x2 = 0xb9400042;    // ldr w2, [x2, #lo]
  static constexpr uint32_t add_x3_x3 = 0x11000063;    // add w3, w3, #lo
};

constexpr uint32_t stp_x16_x30 = 0xa9bf7bf0;  // stp x16, x30, [sp, #-16]!
constexpr uint32_t adrp_x16 = 0x90000010;
constexpr uint32_t br_x17 = 0xd61f0220;
constexpr uint32_t stp_x2_x3 = 0xa9bf0fe2;  // stp x2, x3, [sp, #-16]!
constexpr uint32_t adrp_x2 = 0x90000002;
constexpr uint32_t adrp_x3 = 0x90000003;
constexpr uint32_t br_x2 = 0xd61f0040;

// Writes ADRP BASE at VIEW + OFFSET (address PLACE) for TARGET; false when
// the page distance does not fit the 21-bit page count.
bool put_adrp(unsigned char* view, unsigned int offset, uint32_t base, uint64_t target, uint64_t place) {
  int64_t delta = page_delta(target, place);
  write_insn(view + offset, insert_adrp_delta(base, delta));
  return adrp_in_range(delta);
}

// A load's unsigned offset counts access-size units.
template <int size>
void put_load(unsigned char* view, unsigned int offset, uint32_t base, uint64_t target) {
  write_insn(view + offset, insert_imm12(base, (target & 0xfff) / Aarch64_traits<size>::got_word));
}

void put_add(unsigned char* view, unsigned int offset, uint32_t base, uint64_t target) {
  write_insn(view + offset, insert_imm12(base, target & 0xfff));
}

}  // namespace

template <int size>
bool write_plt0(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address) {
  using W = Plt_words<size>;
  // x16 gets the address of the third reserved word, where the dynamic
  // linker stores its resolver; x17 the resolver itself.
  uint64_t g = gotplt_address + 2 * Aarch64_traits<size>::got_word;
  write_insn(view, stp_x16_x30);
  bool ok = put_adrp(view, 4, adrp_x16, g, plt_address + 4);
  put_load<size>(view, 8, W::ldr_x17_x16, g);
  put_add(view, 12, W::add_x16_x16, g);
  write_insn(view + 16, br_x17);
  for (unsigned int offset = 20; offset < 32; offset += 4) write_insn(view + offset, insn_nop);
  return ok;
}

template <int size>
bool write_plt_entry(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address, uint64_t slot_offset,
                     uint64_t plt_offset) {
  using W = Plt_words<size>;
  uint64_t slot = gotplt_address + slot_offset;
  // x16 keeps the slot's address: the lazy resolver finds the entry by it.
  bool ok = put_adrp(view, 0, adrp_x16, slot, plt_address + plt_offset);
  put_load<size>(view, 4, W::ldr_x17_x16, slot);
  put_add(view, 8, W::add_x16_x16, slot);
  write_insn(view + 12, br_x17);
  return ok;
}

template <int size>
bool write_tlsdesc_entry(unsigned char* view, uint64_t gotplt_address, uint64_t plt_address, uint64_t got_address,
                         uint64_t tlsdesc_got_offset, uint64_t plt_offset) {
  using W = Plt_words<size>;
  uint64_t d = got_address + tlsdesc_got_offset;
  uint64_t t = plt_address + plt_offset;
  write_insn(view, stp_x2_x3);
  bool ok = put_adrp(view, 4, adrp_x2, d, t + 4);
  ok = put_adrp(view, 8, adrp_x3, gotplt_address, t + 8) && ok;
  put_load<size>(view, 12, W::ldr_x2_x2, d);
  put_add(view, 16, W::add_x3_x3, gotplt_address);
  write_insn(view + 20, br_x2);
  write_insn(view + 24, insn_nop);
  write_insn(view + 28, insn_nop);
  return ok;
}

template bool write_plt0<32>(unsigned char*, uint64_t, uint64_t);
template bool write_plt0<64>(unsigned char*, uint64_t, uint64_t);
template bool write_plt_entry<32>(unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t);
template bool write_plt_entry<64>(unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t);
template bool write_tlsdesc_entry<32>(unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
template bool write_tlsdesc_entry<64>(unsigned char*, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

template <int size, bool big_endian>
bool write_plt(const Plt_layout<size>& layout, unsigned char* plt_view, unsigned char* gotplt_view,
               uint64_t plt_address, uint64_t gotplt_address, uint64_t got_address) {
  using Word = typename elf::Elf_types<size>::Addr;
  constexpr unsigned int w = Plt_layout<size>::word;
  bool ok = write_plt0<size>(plt_view, gotplt_address, plt_address);
  // The dynamic linker fills the reserved words (its link map and resolver).
  for (unsigned int i = 0; i < 3; ++i) elf::write_value<big_endian, Word>(gotplt_view + w * i, 0);
  uint64_t entries = uint64_t{layout.jump_slot_count()} + layout.irelative_count();
  for (uint64_t k = 0; k < entries; ++k) {
    uint64_t plt_offset = Plt_layout<size>::plt0_bytes + Plt_layout<size>::entry_bytes * k;
    uint64_t slot_offset = w * (3 + k);
    ok = write_plt_entry<size>(plt_view + plt_offset, gotplt_address, plt_address, slot_offset, plt_offset) && ok;
    elf::write_value<big_endian, Word>(gotplt_view + slot_offset, static_cast<Word>(plt_address));
  }
  if (layout.has_tlsdesc_entry()) {
    uint64_t plt_offset = layout.tlsdesc_entry_offset();
    ok = write_tlsdesc_entry<size>(plt_view + plt_offset, gotplt_address, plt_address, got_address,
                                   layout.tlsdesc_got_offset(), plt_offset) &&
         ok;
  }
  return ok;
}

template bool write_plt<32, false>(const Plt_layout<32>&, unsigned char*, unsigned char*, uint64_t, uint64_t, uint64_t);
template bool write_plt<32, true>(const Plt_layout<32>&, unsigned char*, unsigned char*, uint64_t, uint64_t, uint64_t);
template bool write_plt<64, false>(const Plt_layout<64>&, unsigned char*, unsigned char*, uint64_t, uint64_t, uint64_t);
template bool write_plt<64, true>(const Plt_layout<64>&, unsigned char*, unsigned char*, uint64_t, uint64_t, uint64_t);

}  // namespace quarry::aarch64
