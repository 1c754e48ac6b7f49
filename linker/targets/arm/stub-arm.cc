// The ARM stub templates, the choice of a stub by branch, destination and
// architecture, and the stub table: its layout, its measurement across the
// relaxation passes, its writing and the relocation of its stubs once
// their destinations are final.
#include "linker/targets/arm/stub-arm.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/cortex-a8-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-values-arm.h"
#include "utility/align.h"

namespace quarry::arm {

namespace {

using namespace elf;

// The instruction lists of the 17 kinds. ARM words and Thumb halfwords are
// given as the processor reads them; the output's byte order is applied
// when a stub is written.
constexpr Stub_insn abs_from_arm_insns[] = {
    {0xe51ff004, arm_insn, 0, 0},  // ldr pc, [pc, #-4]
    {0, data_word, R_ARM_ABS32, 0},
};
// An ARM instruction reads pc as its own address plus 8, so the load at offset 0 finds the word at
// offset 8. BX takes the new state from bit 0 of that word, which serves where a load into pc does
// not change state.
constexpr Stub_insn abs_bx_from_arm_insns[] = {
    {0xe59fc000, arm_insn, 0, 0},  // ldr ip, [pc]
    {0xe12fff1c, arm_insn, 0, 0},  // bx ip
    {0, data_word, R_ARM_ABS32, 0},
};
// The load at offset 2 sees pc as 6, rounded down to 4, and so reads offset 12; the nop pads the
// code to that point. A 16-bit load cannot name ip, so r0 is saved, used as a carrier and
// restored.
constexpr Stub_insn abs_thumb_only_insns[] = {
    {0xb401, thumb16, 0, 0},  // push {r0}
    {0x4802, thumb16, 0, 0},  // ldr r0, [pc, #8]
    {0x4684, thumb16, 0, 0},  // mov ip, r0
    {0xbc01, thumb16, 0, 0},  // pop {r0}
    {0x4760, thumb16, 0, 0},  // bx ip
    {0xbf00, thumb16, 0, 0},  // nop
    {0, data_word, R_ARM_ABS32, 0},
};
// BX PC at offset 0 jumps to offset 4 with bit 0 clear, which enters ARM state there. This holds
// only if the stub starts on a multiple of 4; the nop fills the halfword that is skipped.
constexpr Stub_insn abs_thumb_to_thumb_v4t_insns[] = {
    {0x4778, thumb16, 0, 0},  // bx pc
    {0x46c0, thumb16, 0, 0},  // nop
    {0xe59fc000, arm_insn, 0, 0}, {0xe12fff1c, arm_insn, 0, 0}, {0, data_word, R_ARM_ABS32, 0},
};
// The destination is ARM code and the stub is already in ARM state, so loading pc is enough and no
// BX is needed.
constexpr Stub_insn abs_thumb_to_arm_v4t_insns[] = {
    {0x4778, thumb16, 0, 0},
    {0x46c0, thumb16, 0, 0},
    {0xe51ff004, arm_insn, 0, 0},
    {0, data_word, R_ARM_ABS32, 0},
};
// The addend -8 cancels the 8 bytes by which pc runs ahead of the ARM branch.
constexpr Stub_insn short_thumb_to_arm_v4t_insns[] = {
    {0x4778, thumb16, 0, 0}, {0x46c0, thumb16, 0, 0}, {0xea000000, arm_insn, R_ARM_JUMP24, -8},  // b destination
};
// The ADD at offset 4 reads pc as stub + 12, while the word sits at stub + 8. The addend -4 makes
// up the difference: the word holds destination - stub - 12.
constexpr Stub_insn pic_from_arm_insns[] = {
    {0xe59fc000, arm_insn, 0, 0},  // ldr ip, [pc]
    {0xe08ff00c, arm_insn, 0, 0},  // add pc, pc, ip
    {0, data_word, R_ARM_REL32, -4},
};
// Here the ADD reads pc as stub + 12, which is just where the word sits, so its addend is 0. Bit 0
// of the destination survives the sum and tells BX the state.
constexpr Stub_insn pic_bx_from_arm_insns[] = {
    {0xe59fc004, arm_insn, 0, 0},  // ldr ip, [pc, #4]
    {0xe08fc00c, arm_insn, 0, 0},  // add ip, pc, ip
    {0xe12fff1c, arm_insn, 0, 0},  // bx ip
    {0, data_word, R_ARM_REL32, 0},
};
// After the two halfwords that enter ARM state, the ADD at offset 8 reads pc as stub + 16, again
// the place of the word.
constexpr Stub_insn pic_thumb_to_thumb_v4t_insns[] = {
    {0x4778, thumb16, 0, 0},      {0x46c0, thumb16, 0, 0},      {0xe59fc004, arm_insn, 0, 0},
    {0xe08fc00c, arm_insn, 0, 0}, {0xe12fff1c, arm_insn, 0, 0}, {0, data_word, R_ARM_REL32, 0},
};
// The ADD at offset 8 reads pc as stub + 16 but the word is at stub + 12, hence the addend -4.
constexpr Stub_insn pic_thumb_to_arm_v4t_insns[] = {
    {0x4778, thumb16, 0, 0},         {0x46c0, thumb16, 0, 0}, {0xe59fc000, arm_insn, 0, 0},  // ldr ip, [pc]
    {0xe08cf00f, arm_insn, 0, 0},                                                            // add pc, ip, pc
    {0, data_word, R_ARM_REL32, -4},
};
// The MOV at offset 4 reads pc as stub + 8 and the word is at stub + 12, so the addend 4 brings
// the sum back to the destination.
constexpr Stub_insn pic_thumb_only_insns[] = {
    {0xb401, thumb16, 0, 0},  // push {r0}
    {0x4802, thumb16, 0, 0},  // ldr r0, [pc, #8]
    {0x46fc, thumb16, 0, 0},  // mov ip, pc
    {0x4484, thumb16, 0, 0},  // add ip, r0
    {0xbc01, thumb16, 0, 0},  // pop {r0}
    {0x4760, thumb16, 0, 0},  // bx ip
    {0, data_word, R_ARM_REL32, 4},
};
// With its field of 1 the B<cond> goes to 0 + 4 + 2 = 6, the second B.W, when the condition holds;
// otherwise control falls into the first. do_thumb16_special puts in the condition.
constexpr Stub_insn cortex_a8_cond_branch_insns[] = {
    {0xd001, thumb16_special, 0, 0},              // b<cond> over the next B.W
    {0xf000b800, thumb32, R_ARM_THM_JUMP24, -4},  // b.w back behind the branch
    {0xf000b800, thumb32, R_ARM_THM_JUMP24, -4},
};
// Serves the branch and the BL kind alike: B.W does not write lr, so a return address already
// there is kept.
constexpr Stub_insn cortex_a8_branch_insns[] = {
    {0xf000b800, thumb32, R_ARM_THM_JUMP24, -4},
};
// An ARM instruction, so this stub is entered in ARM state and needs alignment 4, unlike the other
// Cortex-A8 forms.
constexpr Stub_insn cortex_a8_blx_insns[] = {
    {0xea000000, arm_insn, R_ARM_JUMP24, -8},
};
// Bit 0 of the register decides: if clear, the MOV jumps to ARM code and the BX is not reached.
// The register fields are zero here and filled in by Arm_v4bx_stub::do_write.
constexpr Stub_insn v4bx_insns[] = {
    {0xe3100001, arm_insn, 0, 0},  // tst rn, #1
    {0x01a0f000, arm_insn, 0, 0},  // moveq pc, rn
    {0xe12fff10, arm_insn, 0, 0},  // bx rn
};

// An array with its length, so that lists of different lengths fit into one table.
struct Insn_list {
  const Stub_insn* insns;
  uint32_t count;
};

template <size_t n>
constexpr Insn_list list(const Stub_insn (&insns)[n]) {
  return {insns, static_cast<uint32_t>(n)};
}

uint32_t insn_size(Stub_insn_type type) {
  switch (type) {
    case thumb16:
    case thumb16_special:
      return 2;
    case thumb32:
    case arm_insn:
    case data_word:
      return 4;
  }
  internal_unreachable();
}

// A 32-bit Thumb instruction needs only halfword alignment, which lets a B.W follow a single
// halfword.
uint32_t insn_alignment(Stub_insn_type type) { return type == arm_insn || type == data_word ? 4 : 2; }

// Derives size, alignment, entry state and relocation points from the list alone. For the
// conditional Cortex-A8 list this gives 2 + 4 + 4 = 10 bytes, alignment 2 and points at offsets 2
// and 6.
Stub_template build_template(Arm_stub_kind kind, Insn_list insns) {
  Stub_template t{kind, insns.insns, insns.count, 0, 1, false, {}};
  uint32_t offset = 0;
  for (uint32_t i = 0; i < insns.count; ++i) {
    const Stub_insn& insn = insns.insns[i];
    const uint32_t align = insn_alignment(insn.type);
    // No padding is ever inserted: a list must bring its own nop where a word would otherwise be
    // misaligned.
    internal_assert(offset % align == 0);
    t.alignment = std::max(t.alignment, align);
    switch (insn.type) {
      case thumb16:
      case thumb16_special:
        // The first instruction decides the state in which the stub is entered, whatever state
        // follows later.
        if (i == 0) t.thumb_entry = true;
        break;
      case thumb32:
        if (insn.r_type != 0) t.reloc_points.push_back({i, offset});
        if (i == 0) t.thumb_entry = true;
        break;
      case arm_insn:
        if (insn.r_type == R_ARM_JUMP24) t.reloc_points.push_back({i, offset});
        break;
      case data_word:
        // Execution starts at the first entry, so that one cannot be data.
        internal_assert(i != 0);
        t.reloc_points.push_back({i, offset});
        break;
    }
    offset += insn_size(insn.type);
  }
  t.byte_size = offset;
  return t;
}

// Built on first use, and once even if several threads ask together. The vector is never deleted,
// so references to its templates stay valid.
const std::vector<Stub_template>& catalog() {
  static std::once_flag once;
  static std::vector<Stub_template>* templates;
  std::call_once(once, [] {
    // The position in this table becomes the Arm_stub_kind, so the order must be that of the enum;
    // a new kind needs its list at the matching place.
    const Insn_list lists[stub_kind_count] = {
        {nullptr, 0},
        list(abs_from_arm_insns),
        list(abs_bx_from_arm_insns),
        list(abs_thumb_only_insns),
        list(abs_thumb_to_thumb_v4t_insns),
        list(abs_thumb_to_arm_v4t_insns),
        list(short_thumb_to_arm_v4t_insns),
        list(pic_from_arm_insns),
        list(pic_bx_from_arm_insns),
        list(pic_thumb_to_thumb_v4t_insns),
        list(pic_bx_from_arm_insns),  // the v4T form needs the same words
        list(pic_thumb_to_arm_v4t_insns),
        list(pic_thumb_only_insns),
        list(cortex_a8_cond_branch_insns),
        list(cortex_a8_branch_insns),
        list(cortex_a8_branch_insns),
        list(cortex_a8_blx_insns),
        list(v4bx_insns),
    };
    templates = new std::vector<Stub_template>();
    templates->reserve(stub_kind_count);
    for (uint32_t k = 0; k < stub_kind_count; ++k)
      templates->push_back(build_template(static_cast<Arm_stub_kind>(k), lists[k]));
  });
  return *templates;
}

// Branch reach, measured from the branch's address to its destination.
constexpr int64_t thumb1_forward = 4194306, thumb1_backward = -4194300;
// Each limit is the encoding's signed range shifted by how far pc runs ahead: 16777214 + 4 forward
// and -16777216 + 4 backward. The Thumb-1 limits follow from 4194302 in the same way.
constexpr int64_t thumb2_forward = 16777218, thumb2_backward = -16777212;
// The same reckoning with a pc 8 bytes ahead: 33554428 + 8 and -33554432 + 8.
constexpr int64_t arm_forward = 33554436, arm_backward = -33554424;
// BLX has an extra bit for a halfword, which adds 2 to the ARM limit.
constexpr int64_t arm_to_thumb_forward = 33554438;

template <bool big_endian>
void store16(unsigned char* p, uint16_t v) {
  elf::write_value<big_endian>(p, v);
}
template <bool big_endian>
void store32(unsigned char* p, uint32_t v) {
  elf::write_value<big_endian>(p, v);
}

}  // namespace

const Stub_template& stub_template(Arm_stub_kind kind) {
  if (kind >= stub_kind_count) internal_unreachable();
  return catalog()[kind];
}

// With the fix on, only the listed architectures may use BLX; 5, for instance, may use it only
// with the fix off.
bool arch_allows_blx(uint32_t arch, bool fix_arm1176) {
  // The ARM1176 erratum makes BLX unsafe on the v6 cores it affects.
  if (fix_arm1176) return arch == 8 || arch == 10 || arch == 11 || arch == 12 || arch == 13;
  return arch > 2;
}

// Not a plain threshold: 9 lies between two architectures with Thumb-2 and has none.
bool arch_has_thumb2(uint32_t arch) { return arch == 8 || arch >= 10; }

bool arch_is_thumb_only(uint32_t arch, uint32_t profile) {
  // 11 and 12 count whatever the profile, while 10 and 13 count only with profile M.
  return arch == 11 || arch == 12 || ((arch == 10 || arch == 13) && profile == 'M');
}

// Returns stub_none when the branch can get there by itself, else the kind that fits the state at
// both ends, pic and the use of BLX. The thumb argument is the destination's state; the source's
// state follows from the relocation type.
Arm_stub_kind branch_stub_kind_for_reloc(unsigned int type, uint32_t location, uint32_t destination, bool thumb,
                                         const Branch_arch& a) {
  const bool blx = arch_allows_blx(a.arch, a.fix_arm1176);
  const bool pic = a.pic;
  switch (type) {
    case R_ARM_THM_CALL:
    case R_ARM_THM_JUMP24: {
      // Only a call can be turned into BLX. A B.W to ARM code therefore needs a stub at any
      // distance.
      const bool call_blx = type == R_ARM_THM_CALL && blx;
      uint32_t d = destination;
      // A BLX takes bit 1 of its target from its own address.
      if (!thumb && call_blx) d = (d & ~2u) | (location & 2u);
      // Taken in 64 bits, so a backward branch gives a negative number instead of wrapping. For a
      // BLX at 0x1002 to ARM code at 0x2000, d is 0x2002 and the offset 0x1000.
      const int64_t offset = static_cast<int64_t>(d) - static_cast<int64_t>(location);
      const bool thumb1_reach = offset >= thumb1_backward && offset <= thumb1_forward;
      const bool in_range =
          arch_has_thumb2(a.arch) ? offset >= thumb2_backward && offset <= thumb2_forward : thumb1_reach;
      // Used for ARM destinations both in and out of range. Where the call can be a BLX, the stub
      // itself may be ARM code and needs no Thumb entry.
      auto thumb_to_arm = [&]() -> Arm_stub_kind {
        if (!pic) {
          if (call_blx) return abs_from_arm;
          return thumb1_reach ? short_thumb_to_arm_v4t : abs_thumb_to_arm_v4t;
        }
        return call_blx ? pic_from_arm : pic_thumb_to_arm_v4t;
      };
      if (in_range) {
        if (thumb || call_blx) return stub_none;
        return thumb_to_arm();
      }
      if (!thumb) return thumb_to_arm();
      // Must come before the choices below, which all contain ARM instructions that such a core
      // cannot run.
      if (arch_is_thumb_only(a.arch, a.profile)) return pic ? pic_thumb_only : abs_thumb_only;
      // A BLX into an 8-byte ARM stub does the work of the 16-byte one that starts in Thumb state.
      if (!pic) return call_blx ? abs_from_arm : abs_thumb_to_thumb_v4t;
      return call_blx ? pic_bx_from_arm : pic_thumb_to_thumb_v4t;
    }
    case R_ARM_PLT32:
    case R_ARM_CALL:
    case R_ARM_JUMP24: {
      const int64_t offset = static_cast<int64_t>(destination) - static_cast<int64_t>(location);
      if (thumb) {
        // Only R_ARM_CALL can become a BLX. R_ARM_JUMP24 and R_ARM_PLT32 to Thumb code get a stub
        // even 8 bytes away.
        if (type == R_ARM_CALL && blx && offset >= arm_backward && offset <= arm_to_thumb_forward) return stub_none;
        if (!pic) return blx ? abs_from_arm : abs_bx_from_arm;
        // Both kinds have the same words, but they remain different keys in a stub table.
        return blx ? pic_bx_from_arm : pic_bx_from_arm_v4t;
      }
      if (offset >= arm_backward && offset <= arm_forward) return stub_none;
      return pic ? pic_from_arm : abs_from_arm;
    }
    default:
      return stub_none;
  }
}

// Stub.

int64_t Stub::offset() const {
  // A negative offset means not placed yet. Relocation stubs are placed when added, the other two
  // sorts by finalize_stubs.
  if (offset_ < 0) internal_unreachable();
  return offset_;
}

// Only a stub whose template has a thumb16_special entry needs to override this; here
// Cortex_a8_stub does.
uint16_t Stub::do_thumb16_special(uint32_t) const { internal_unreachable(); }

// Writes the template's words in output order with the relocated fields still untouched;
// apply_stub_relocations patches them afterwards. The size must be the template's byte size,
// neither less nor more.
void Stub::do_write(unsigned char* view, uint64_t size, bool big_endian) const {
  const Stub_template& t = stub_template_of();
  uint64_t at = 0;
  for (uint32_t i = 0; i < t.insn_count; ++i) {
    const Stub_insn& insn = t.insns[i];
    auto put16 = [&](uint16_t v) {
      if (at + 2 > size) internal_unreachable();
      big_endian ? store16<true>(view + at, v) : store16<false>(view + at, v);
      at += 2;
    };
    auto put32 = [&](uint32_t v) {
      if (at + 4 > size) internal_unreachable();
      big_endian ? store32<true>(view + at, v) : store32<false>(view + at, v);
      at += 4;
    };
    switch (insn.type) {
      case thumb16:
        put16(static_cast<uint16_t>(insn.bits));
        break;
      case thumb16_special:
        put16(do_thumb16_special(i));
        break;
      case thumb32:
        // The two halves go out separately: as one little-endian word, 0xf000b800 would put its
        // second halfword first.
        put16(static_cast<uint16_t>(insn.bits >> 16));
        put16(static_cast<uint16_t>(insn.bits));
        break;
      case arm_insn:
      case data_word:
        put32(insn.bits);
        break;
    }
  }
  if (at != size) internal_unreachable();
}

// Reloc_stub.

Reloc_stub::Reloc_stub(Arm_stub_kind kind) : Stub(kind) {
  // Relies on the relocation kinds standing together in the enum, from abs_from_arm to
  // pic_thumb_only.
  if (kind < abs_from_arm || kind > pic_thumb_only) internal_unreachable();
}

void Reloc_stub::set_destination_address(uint32_t address) {
  // This value marks a destination not yet set, so it cannot be a real one.
  if (address == invalid_address) internal_unreachable();
  destination_ = address;
}

uint32_t Reloc_stub::do_reloc_target(uint32_t i) const {
  // These templates have one relocation point each, number 0, and the destination must be set
  // before the stub is relocated.
  if (i != 0 || destination_ == invalid_address) internal_unreachable();
  return destination_;
}

// The index global_index marks the target as a symbol. Key_hash relies on it when it casts the
// untyped pointer back.
Reloc_stub::Key Reloc_stub::global_key(Arm_stub_kind kind, const Global_symbol* symbol, int32_t addend) {
  return {kind, Key::global_index, symbol, addend};
}

Reloc_stub::Key Reloc_stub::local_key(Arm_stub_kind kind, const Relobj* object, unsigned int symndx, int32_t addend) {
  // A local symbol with this index would be taken for a global one and its object cast to the
  // wrong type.
  if (symndx == Key::global_index) internal_unreachable();
  return {kind, symndx, object, addend};
}

// Hashes the name and not the pointer, so the value does not depend on where objects lie in
// memory. Targets of equal name collide and are told apart by the key comparison. For "f" the loop
// gives 5381 * 33 + 102 = 177675.
size_t Reloc_stub::Key_hash::operator()(const Key& key) const {
  const char* name = key.symndx == Key::global_index ? static_cast<const Global_symbol*>(key.target)->name()
                                                     : static_cast<const Relobj*>(key.target)->name().c_str();
  uint64_t h = 5381;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) h = h * 33 + *c;
  // Widened with its sign first, so an addend of -1 flips all 64 bits.
  h ^= static_cast<uint64_t>(static_cast<int64_t>(key.addend));
  h ^= static_cast<uint32_t>(key.symndx ^ key.kind);
  return static_cast<size_t>(h);
}

// Cortex_a8_stub.

Cortex_a8_stub::Cortex_a8_stub(Arm_stub_kind kind, Relobj* object, unsigned int shndx, uint32_t source,
                               uint32_t destination, uint32_t original_insn)
    : Stub(kind),
      object_(object),
      shndx_(shndx),
      source_(source),
      destination_(destination),
      original_insn_(original_insn) {
  if (kind < cortex_a8_cond_branch || kind > cortex_a8_blx) internal_unreachable();
}

// The number i counts relocation points, not instructions: in the conditional form point 0 is the
// template's second entry.
uint32_t Cortex_a8_stub::do_reloc_target(uint32_t i) const {
  if (kind() == cortex_a8_cond_branch) {
    // The first B.W returns behind the fixed branch, the second takes it.
    if (i == 0) return source_ + 4;
    if (i == 1) return destination_;
    internal_unreachable();
  }
  if (i != 0) internal_unreachable();
  return destination_;
}

// Here i is an index into the instruction list, as do_write passes it. Bits 22 to 25 of the
// original go to bits 8 to 11: 0xf0408000 has condition 1, which turns 0xd001 into 0xd101.
uint16_t Cortex_a8_stub::do_thumb16_special(uint32_t i) const {
  if (i != 0 || kind() != cortex_a8_cond_branch) internal_unreachable();
  const uint16_t bits = static_cast<uint16_t>(stub_template_of().insns[0].bits);
  if ((bits & 0xff00) != 0xd000) internal_unreachable();
  // The condition of the replaced B<cond>.W.
  return static_cast<uint16_t>((bits & 0xf0ff) | ((original_insn_ >> 22) & 0xf) << 8);
}

// Arm_v4bx_stub.

Arm_v4bx_stub::Arm_v4bx_stub(uint32_t reg) : Stub(v4bx_bx), reg_(reg) {
  // Register 15 is pc and gets no veneer.
  if (reg >= 15) internal_unreachable();
}

// The template has no relocation points, and relocate_stubs passes over the veneers.
uint32_t Arm_v4bx_stub::do_reloc_target(uint32_t) const { internal_unreachable(); }

void Arm_v4bx_stub::do_write(unsigned char* view, uint64_t size, bool big_endian) const {
  const Stub_insn* insns = stub_template_of().insns;
  if (size != 12) internal_unreachable();
  // Adding is enough to insert the register, since its field is zero in each of the three template
  // words.
  const uint32_t words[3] = {insns[0].bits + (reg_ << 16), insns[1].bits + reg_, insns[2].bits + reg_};
  for (int i = 0; i < 3; ++i)
    big_endian ? store32<true>(view + 4 * i, words[i]) : store32<false>(view + 4 * i, words[i]);
}

// Stub_table.

template <bool big_endian>
Stub_table<big_endian>::Stub_table(Output_section_data* owner) : Output_data(0), owner_(owner) {}

template <bool big_endian>
Stub_table<big_endian>::~Stub_table() {}

// Null means that there is no stub for the key yet; look up before adding, because add_reloc_stub
// aborts on a key it already has.
template <bool big_endian>
Reloc_stub* Stub_table<big_endian>::lookup_reloc_stub(const Reloc_stub::Key& key) const {
  auto found = reloc_stubs_.find(key);
  return found == reloc_stubs_.end() ? nullptr : found->second;
}

// Takes ownership of the stub and places it at once behind the earlier ones. Later additions do
// not move it, so its offset holds across passes. The map serves lookup, the list keeps ownership
// and the order of writing.
template <bool big_endian>
void Stub_table<big_endian>::add_reloc_stub(Reloc_stub* stub, const Reloc_stub::Key& key) {
  if (stub->kind() != key.kind) internal_unreachable();
  reloc_stub_list_.emplace_back(stub);
  if (!reloc_stubs_.emplace(key, stub).second) internal_unreachable();
  const Stub_template& t = stub->stub_template_of();
  const uint64_t at = trove::align_to(reloc_area_size_, t.alignment);
  stub->set_offset(static_cast<int64_t>(at));
  reloc_area_size_ = at + t.byte_size;
  reloc_area_alignment_ = std::max<uint64_t>(reloc_area_alignment_, t.alignment);
}

template <bool big_endian>
void Stub_table<big_endian>::add_cortex_a8_stub(uint32_t address, std::unique_ptr<Cortex_a8_stub> stub) {
  // The offset stays unset until finalize_stubs. If the address already has a stub, emplace keeps
  // that one and the new one is destroyed.
  cortex_a8_stubs_.emplace(address, std::move(stub));
}

template <bool big_endian>
Arm_v4bx_stub* Stub_table<big_endian>::arm_v4bx_stub(uint32_t reg) const {
  if (reg >= v4bx_stubs_.size()) internal_unreachable();
  // Null when the register has no veneer.
  return v4bx_stubs_[reg].get();
}

template <bool big_endian>
void Stub_table<big_endian>::add_arm_v4bx_stub(std::unique_ptr<Arm_v4bx_stub> stub) {
  // Read before the move below, which leaves the pointer null.
  const uint32_t reg = stub->reg();
  if (v4bx_stubs_[reg] != nullptr) internal_unreachable();
  v4bx_stubs_[reg] = std::move(stub);
}

template <bool big_endian>
bool Stub_table<big_endian>::empty() const {
  if (!reloc_stubs_.empty() || !cortex_a8_stubs_.empty()) return false;
  for (const auto& stub : v4bx_stubs_)
    if (stub != nullptr) return false;
  return true;
}

// Valid only once the stub has an offset; offset() aborts otherwise.
template <bool big_endian>
uint32_t Stub_table<big_endian>::stub_address(const Stub* stub) const {
  return static_cast<uint32_t>(address() + static_cast<uint64_t>(stub->offset()));
}

// Adds up the layout without giving out offsets, and returns whether size or alignment changed
// since the last call, so that relaxation knows whether addresses may move again.
template <bool big_endian>
bool Stub_table<big_endian>::measure(bool only_grow) {
  uint64_t size = reloc_area_size_;
  uint64_t alignment = reloc_area_alignment_;
  auto place = [&](const Stub& stub) {
    const Stub_template& t = stub.stub_template_of();
    size = trove::align_to(size, t.alignment) + t.byte_size;
    alignment = std::max<uint64_t>(alignment, t.alignment);
  };
  for (const auto& [address, stub] : cortex_a8_stubs_) place(*stub);
  for (const auto& stub : v4bx_stubs_)
    if (stub != nullptr) place(*stub);
  // Keeps the earlier size when a pass ends up with fewer stubs, so that the size cannot swing
  // back and forth between passes. The alignment is not held in this way.
  if (only_grow) size = std::max(size, measured_size_);
  const bool changed = size != measured_size_ || alignment != measured_alignment_;
  measured_size_ = size;
  measured_alignment_ = alignment;
  return changed;
}

// Places the stubs in the order and with the rounding that measure used, starting behind the
// relocation stubs. Both loops must stay alike, and measure must have seen the final set of stubs,
// or the check at the end aborts.
template <bool big_endian>
void Stub_table<big_endian>::finalize_stubs() {
  uint64_t off = reloc_area_size_;
  auto place = [&](Stub& stub) {
    const Stub_template& t = stub.stub_template_of();
    off = trove::align_to(off, t.alignment);
    stub.set_offset(static_cast<int64_t>(off));
    off += t.byte_size;
  };
  for (auto& [address, stub] : cortex_a8_stubs_) place(*stub);
  for (auto& stub : v4bx_stubs_)
    if (stub != nullptr) place(*stub);
  if (off > measured_size_) internal_unreachable();
}

template <bool big_endian>
void Stub_table<big_endian>::set_final_data_size() {
  if (size_is_final() || size_is_fixed()) internal_unreachable();
  set_data_size(current_data_size());
}

// Carries the last measured size into the next layout pass, so measure has to run before the reset
// to have an effect.
template <bool big_endian>
void Stub_table<big_endian>::do_clear_address_and_offset() {
  if (size_is_final()) internal_unreachable();
  set_current_data_size_for_child(measured_size_);
}

template <bool big_endian>
void Stub_table<big_endian>::do_write(Output_image_file* file) {
  if (!offset_is_set()) internal_unreachable();
  if (!size_is_final()) internal_unreachable();
  const uint64_t size = data_size();
  if (size == 0) return;
  unsigned char* view = file->get_output_view(offset(), static_cast<int64_t>(size));
  auto write = [&](const Stub& stub) {
    const Stub_template& t = stub.stub_template_of();
    const uint64_t at = static_cast<uint64_t>(stub.offset());
    // Checked on the final address and not just the offset: BX PC and the loads relative to pc go
    // wrong in a misaligned stub.
    if (((static_cast<uint32_t>(address()) + at) % t.alignment) != 0) internal_unreachable();
    if (at + t.byte_size > size) internal_unreachable();
    stub.do_write(view + at, t.byte_size, big_endian);
  };
  for (const auto& stub : reloc_stub_list_) write(*stub);
  for (const auto& [address, stub] : cortex_a8_stubs_) write(*stub);
  for (const auto& stub : v4bx_stubs_)
    if (stub != nullptr) write(*stub);
}

// Here address is that of the start of view. Veneers are left out because they hold no
// destination, and Cortex-A8 stubs marked left_unfixed because they are not to be relocated.
template <bool big_endian>
void Stub_table<big_endian>::relocate_stubs(unsigned char* view, uint32_t address, uint64_t view_size) const {
  if (view_size < data_size()) internal_unreachable();
  for (const auto& stub : reloc_stub_list_) relocate_stub(stub.get(), view, address);
  for (const auto& [at, stub] : cortex_a8_stubs_)
    if (!stub->left_unfixed()) relocate_stub(stub.get(), view, address);
}

// Tests both legs: between the original branch and the stub, then from the stub to its
// destinations. The stub needs its offset first, as the distances depend on its address.
template <bool big_endian>
bool Stub_table<big_endian>::cortex_a8_stub_in_reach(const Cortex_a8_stub& stub) const {
  const uint32_t at = stub_address(&stub);
  if (!cortex_a8_branch_reaches(at, stub.source_address() & ~1u)) return false;
  // The stub's own branches, tried on a copy of its words.
  const Stub_template& t = stub.stub_template_of();
  // A scratch buffer lets the relocation code do the range check without touching the output.
  std::vector<unsigned char> words(t.byte_size);
  stub.do_write(words.data(), t.byte_size, big_endian);
  return apply_stub_relocations(&stub, words.data(), at);
}

// Reverses instructions by their own unit and leaves literal words in data order. It has to follow
// relocate_stubs, which reads the instructions back in the order do_write stored them.
template <bool big_endian>
void Stub_table<big_endian>::swap_code_for_be8(unsigned char* view, uint64_t view_size) const {
  auto swap = [&](const Stub& stub) {
    const Stub_template& t = stub.stub_template_of();
    uint64_t at = static_cast<uint64_t>(stub.offset());
    if (at + t.byte_size > view_size) internal_unreachable();
    for (uint32_t i = 0; i < t.insn_count; ++i) {
      unsigned char* p = view + at;
      switch (t.insns[i].type) {
        case thumb16:
        case thumb16_special:
          std::swap(p[0], p[1]);
          at += 2;
          break;
        case thumb32:
          // Each halfword is reversed on its own, so the first one stays first.
          std::swap(p[0], p[1]);
          std::swap(p[2], p[3]);
          at += 4;
          break;
        case arm_insn:
          std::swap(p[0], p[3]);
          std::swap(p[1], p[2]);
          at += 4;
          break;
        case data_word:
          at += 4;
          break;
      }
    }
  };
  for (const auto& stub : reloc_stub_list_) swap(*stub);
  for (const auto& [address, stub] : cortex_a8_stubs_) swap(*stub);
  for (const auto& stub : v4bx_stubs_)
    if (stub != nullptr) swap(*stub);
}

template <bool big_endian>
void Stub_table<big_endian>::relocate_stub(const Stub* stub, unsigned char* view, uint32_t address) const {
  const uint32_t stub_offset = static_cast<uint32_t>(stub->offset());
  // The scan chose each stub because its branches reach.
  if (!apply_stub_relocations(stub, view + stub_offset, address + stub_offset)) internal_unreachable();
}

// Patches each relocation point of one stub, with view and address both at the stub's start.
// Returns false as soon as a branch cannot reach; points before it are then already patched, so
// the bytes are of use only after true.
template <bool big_endian>
bool Stub_table<big_endian>::apply_stub_relocations(const Stub* stub, unsigned char* view, uint32_t address) {
  using Ops = Arm_reloc_ops<big_endian>;
  const Stub_template& t = stub->stub_template_of();
  for (uint32_t n = 0; n < t.reloc_points.size(); ++n) {
    const Stub_reloc_point& point = t.reloc_points[n];
    const Stub_insn& insn = t.insns[point.insn_index];
    unsigned char* p = view + point.offset;
    const uint32_t place = address + point.offset;
    // Unsigned arithmetic wraps, so a negative addend such as -8 subtracts as intended.
    const uint32_t s = stub->do_reloc_target(n) + static_cast<uint32_t>(insn.addend);
    switch (insn.r_type) {
      case R_ARM_ABS32:
        Ops::patch_word32(p, s + static_cast<uint32_t>(Ops::word_addend(p)));
        break;
      case R_ARM_REL32:
        // For pic_bx_from_arm at 0x10000 and destination 0x20001, the word at 0x1000c becomes
        // 0xfff5; the stub adds its pc, 0x1000c, and gets 0x20001.
        Ops::patch_word32(p, s + static_cast<uint32_t>(Ops::word_addend(p)) - place);
        break;
      case R_ARM_JUMP24: {
        // The destination is ARM code.
        const uint32_t d = (s & ~1u) + static_cast<uint32_t>(Ops::arm_branch_addend(p)) - place;
        const int32_t sd = static_cast<int32_t>(d);
        // The signed byte range of a 24-bit word offset. A branch at 0x8004 to 0x9000 has d =
        // 0x8ff8 - 0x8004 = 0xff4, stored as 0x3fd.
        if (sd < -0x2000000 || sd > 0x1ffffff) return false;
        // Keeps the top byte, which holds the condition and the opcode.
        Ops::write32(p, (Ops::read32(p) & 0xff000000u) | ((d >> 2) & 0xffffff));
        break;
      }
      case R_ARM_THM_JUMP24: {
        const uint32_t d = s + static_cast<uint32_t>(Ops::thumb_branch24_addend(p)) - place;
        const int32_t sd = static_cast<int32_t>(d);
        // The range of B.W, 16 MB either way from its pc.
        if (sd < -0x1000000 || sd > 0xffffff) return false;
        Ops::write_thumb_branch24(p, d, true);
        break;
      }
      default:
        internal_unreachable();
    }
  }
  return true;
}

// Both byte orders are instantiated here, which lets the member definitions stay out of the
// header.
template class Stub_table<false>;
template class Stub_table<true>;

}  // namespace quarry::arm
