// Split-stack callers of code without split-stack support (see
// split-stack-powerpc.h). Only the 64-bit ABI defines the prologue; 32-bit
// PowerPC keeps the interface's report that the support is missing.
#include "linker/targets/powerpc/split-stack-powerpc.h"

#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/options/reloc-settings.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"

namespace quarry {

namespace powerpc {

namespace {

// ld r0,-0x7040(r13): the limit kept in the thread control block.
constexpr uint32_t load_stack_limit = 0xe80d8fc0;
// cmpld cr7,r12,r0.
constexpr uint32_t compare_with_limit = 0x7fac0040;
// The high half of these words holds opcode and registers, the low half a 16-bit immediate, so
// comparing high halves matches the instruction whatever its immediate.
constexpr uint32_t addis_r2_r12 = 0x3c4c;  // high halves
constexpr uint32_t addis_r12_r1 = 0x3d81;
constexpr uint32_t addi_r12_r1 = 0x3981;
constexpr uint32_t addi_r12_r12 = 0x398c;

}  // namespace

// Sums the immediates of the two words between the limit load and the compare, subtracts ADJUST
// and encodes the result back into the same two words.
template <bool big_endian>
Split_stack_result enlarge_split_stack_frame(unsigned char* view, size_t view_size, size_t function_offset,
                                             uint32_t adjust) {
  auto word_at = [&](size_t at, uint32_t* word) {
    // AT is tested first because view_size - at is unsigned and would wrap for an offset beyond
    // the view.
    if (at > view_size || view_size - at < 4) return false;
    *word = read32<big_endian>(view + at);
    return true;
  };
  size_t entry = function_offset;
  uint32_t word;
  if (!word_at(entry, &word)) return Split_stack_result::no_match;
  // The ELFv2 global entry's TOC set-up comes before the check.
  if ((word >> 16) == addis_r2_r12) {
    // The set-up is two instructions, 8 bytes; only the addis is checked.
    entry += 8;
    if (!word_at(entry, &word)) return Split_stack_result::no_match;
  }
  if (word != load_stack_limit) return Split_stack_result::no_match;
  int64_t frame = 0;
  size_t at = entry + 4;
  // A nop adds nothing to the sum, and the first word of another kind ends the loop. That word has
  // to be the compare.
  for (;; at += 4) {
    if (!word_at(at, &word)) return Split_stack_result::no_match;
    const uint32_t high = word >> 16;
    // Both instructions sign-extend their immediate: 0xffe0 counts as -0x20.
    const int64_t immediate = static_cast<int16_t>(word & 0xffff);
    if (high == addis_r12_r1)
      frame += immediate * 0x10000;
    else if (high == addi_r12_r1 || high == addi_r12_r12)
      frame += immediate;
    else if (word != insn_nop)
      break;
  }
  // Two words compute the frame, so that the rewrite fits in them.
  if (word != compare_with_limit || at != entry + 12) return Split_stack_result::no_match;
  frame = static_cast<int32_t>(frame);
  // Frames are negative offsets from r1, so a larger frame is a smaller number; 64-bit arithmetic
  // keeps the subtraction itself from wrapping.
  const int64_t enlarged = frame - int64_t{adjust};
  // Past what addis and addi can reach together, the frame would wrap.
  if (enlarged >= 0 || enlarged < INT32_MIN) return Split_stack_result::overflow;
  const uint32_t value = static_cast<uint32_t>(enlarged);
  // addi subtracts when bit 15 of the low half is set, so the high half is rounded up to make up
  // for it. Enlarging -0x20 by 0x10000 gives -0x10020, or 0xfffeffe0: ha is 0xffff and lo 0xffe0,
  // that is -0x10000 and then -0x20.
  const uint32_t ha = ((value + 0x8000) >> 16) & 0xffff;
  const uint32_t lo = value & 0xffff;
  uint32_t first, second;
  // The frame fits one signed 16-bit immediate. Enlarging -0x20 by 0x4000 gives 0xffffbfe0; adding
  // 0x8000 wraps to 0x3fe0, so ha is 0. The nop fills the second word, so the compare keeps its
  // place.
  if (ha == 0) {
    first = (addi_r12_r1 << 16) | lo;
    second = insn_nop;
  } else if (lo == 0) {
    first = (addis_r12_r1 << 16) | ha;
    second = insn_nop;
  } else {
    first = (addis_r12_r1 << 16) | ha;
    second = (addi_r12_r12 << 16) | lo;
  }
  // ENTRY is already past any TOC set-up, so these are the words between the limit load and the
  // compare.
  write32<big_endian>(view + entry + 4, first);
  write32<big_endian>(view + entry + 8, second);
  return Split_stack_result::adjusted;
}

// The header only declares the template, so both byte orders have to be instantiated here for
// other files to link.
template Split_stack_result enlarge_split_stack_frame<false>(unsigned char*, size_t, size_t, uint32_t);
template Split_stack_result enlarge_split_stack_frame<true>(unsigned char*, size_t, size_t, uint32_t);

}  // namespace powerpc

// The 64-bit form edits the prologue in VIEW, leaves FROM and TO untouched and returns true for
// each of the three results; trouble is reported through the object.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx,
                                                                 off_t function_offset, size_t function_size,
                                                                 const unsigned char* relocs, size_t reloc_count,
                                                                 unsigned char* view, size_t view_size,
                                                                 std::string* from, std::string* to) {
  if constexpr (size == 32) {
    return Target::do_adjust_call_to_unsplit(object, shndx, function_offset, function_size, relocs, reloc_count, view,
                                             view_size, from, to);
  } else {
    const size_t offset = static_cast<size_t>(function_offset);
    switch (powerpc::enlarge_split_stack_frame<big_endian>(view, view_size, offset,
                                                           reloc_settings().split_stack_adjust_size)) {
      case powerpc::Split_stack_result::adjusted:
        break;
      case powerpc::Split_stack_result::overflow:
        object->error(_("split-stack stack size overflow at section %u offset %0zx"), shndx, offset);
        break;
      case powerpc::Split_stack_result::no_match:
        // A prologue that does not match is an error only when the object's has_no_split_stack()
        // is false.
        if (!object->has_no_split_stack())
          object->error(_("failed to match split-stack sequence at section %u offset %0zx"), shndx, offset);
        break;
    }
    return true;
  }
}

#define QUARRY_INSTANTIATE_SPLIT_STACK(size, big_endian)                                                              \
  template bool Target_powerpc<size, big_endian>::do_adjust_call_to_unsplit(                                          \
      const Relobj*, unsigned int, off_t, size_t, const unsigned char*, size_t, unsigned char*, size_t, std::string*, \
      std::string*);

QUARRY_INSTANTIATE_SPLIT_STACK(32, false)
QUARRY_INSTANTIATE_SPLIT_STACK(32, true)
QUARRY_INSTANTIATE_SPLIT_STACK(64, false)
QUARRY_INSTANTIATE_SPLIT_STACK(64, true)

}  // namespace quarry
