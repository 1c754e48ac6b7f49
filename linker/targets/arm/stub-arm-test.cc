// The ARM stubs: the templates' sizes, alignments and words in both byte
// orders, the stub table's layout, the choice of a stub kind, the stub
// group option, and the BE8 byte swap of code spans.
#include "linker/targets/arm/stub-arm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/relax-arm.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"

namespace quarry::arm {
namespace {

// Checks the ARM stub code from the outside, mostly by tables of cases that one loop runs through.
// Stub bytes are compared as text: written() has a stub write itself into a buffer and hex() turns
// the bytes into spaced pairs of digits. The table test goes through the order of calls that a
// layout needs: add stubs, measure, finalize, then read offsets. The remaining tests call free
// functions that choose a stub kind, a group size or a byte swap.
std::string hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) out += ' ';
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The buffer has exactly the template's size, because do_write aborts when the bytes it wrote and
// the size it was given differ. No relocation is applied, so literals and branch fields show as
// they stand in the template.
std::string written(const Stub& stub, bool big_endian) {
  std::vector<unsigned char> bytes(stub.stub_template_of().byte_size);
  stub.do_write(bytes.data(), bytes.size(), big_endian);
  return hex(bytes.data(), bytes.size());
}

TEST(ArmStubTemplates, SizesAlignmentsAndEntryStates) {
  struct Row {
    Arm_stub_kind kind;
    uint32_t size, alignment;
    bool thumb_entry;
    size_t points;
  };
  // The points column counts the places to relocate. It is 0 for v4bx_bx, whose words vary only by
  // a register number, and 2 for the conditional Cortex-A8 form.
  const Row rows[] = {
      {abs_from_arm, 8, 4, false, 1},
      {abs_bx_from_arm, 12, 4, false, 1},
      {abs_thumb_only, 16, 4, true, 1},
      {abs_thumb_to_thumb_v4t, 16, 4, true, 1},
      {abs_thumb_to_arm_v4t, 12, 4, true, 1},
      {short_thumb_to_arm_v4t, 8, 4, true, 1},
      {pic_from_arm, 12, 4, false, 1},
      {pic_bx_from_arm, 16, 4, false, 1},
      {pic_thumb_to_thumb_v4t, 20, 4, true, 1},
      {pic_bx_from_arm_v4t, 16, 4, false, 1},
      {pic_thumb_to_arm_v4t, 16, 4, true, 1},
      {pic_thumb_only, 16, 4, true, 1},
      {cortex_a8_cond_branch, 10, 2, true, 2},
      {cortex_a8_branch, 4, 2, true, 1},
      {cortex_a8_bl, 4, 2, true, 1},
      {cortex_a8_blx, 4, 4, false, 1},
      {v4bx_bx, 12, 4, false, 0},
  };
  // The kind without instructions keeps the values build_template starts from, size 0 and
  // alignment 1.
  EXPECT_EQ(stub_template(stub_none).byte_size, 0u);
  EXPECT_EQ(stub_template(stub_none).alignment, 1u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    const Stub_template& t = stub_template(row.kind);
    EXPECT_EQ(t.kind, row.kind);
    EXPECT_EQ(t.byte_size, row.size);
    EXPECT_EQ(t.alignment, row.alignment);
    EXPECT_EQ(t.thumb_entry, row.thumb_entry);
    EXPECT_EQ(t.reloc_points.size(), row.points);
  }
  // The conditional form relocates both of its B.W.
  EXPECT_EQ(stub_template(cortex_a8_cond_branch).reloc_points[0].offset, 2u);
  // The B<cond> takes 2 bytes and the first B.W 4, so the second B.W starts at 6.
  EXPECT_EQ(stub_template(cortex_a8_cond_branch).reloc_points[1].offset, 6u);
}

TEST(ArmStubTemplates, WordsInBothByteOrders) {
  Reloc_stub arm(abs_from_arm);
  EXPECT_EQ(written(arm, false), "04 f0 1f e5 00 00 00 00");
  EXPECT_EQ(written(arm, true), "e5 1f f0 04 00 00 00 00");
  // Thumb halfwords one at a time, the first halfword of a Thumb-2
  // instruction first.
  Reloc_stub v4t(short_thumb_to_arm_v4t);
  EXPECT_EQ(written(v4t, false), "78 47 c0 46 00 00 00 ea");
  EXPECT_EQ(written(v4t, true), "47 78 46 c0 ea 00 00 00");
  // Both addresses carry the Thumb bit. Neither they nor the original instruction show in the
  // bytes, since this form has no condition to copy and is not relocated here.
  Cortex_a8_stub branch(cortex_a8_branch, nullptr, 1, 0x8ffe | 1, 0x8f00 | 1, 0xf000b800);
  EXPECT_EQ(written(branch, false), "00 f0 00 b8");
  EXPECT_EQ(written(branch, true), "f0 00 b8 00");
  // BNE.W: its condition goes to the B<cond> that skips the first B.W.
  Cortex_a8_stub cond(cortex_a8_cond_branch, nullptr, 1, 0x8ffe | 1, 0x8f00 | 1, 0xf0408000 | (1u << 22));
  // Only the first halfword differs from the template: 0xd001 has become 0xd101, stored low byte
  // first.
  EXPECT_EQ(written(cond, false), "01 d1 00 f0 00 b8 00 f0 00 b8");
  // The source 0x8fff plus the 4 bytes of the replaced branch gives 0x9003, the next instruction
  // with its Thumb bit kept.
  EXPECT_EQ(cond.do_reloc_target(0), 0x8fffu + 4);
  EXPECT_EQ(cond.do_reloc_target(1), 0x8f01u);
  // Register 3 lands in bits 16 to 19 of the TST and in the low four bits of the other two words.
  Arm_v4bx_stub r3(3);
  EXPECT_EQ(written(r3, true), "e3 13 00 01 01 a0 f0 03 e1 2f ff 13");
}

TEST(ArmStubTables, LayoutOfTheThreeParts) {
  // No owner is needed as long as only the layout is exercised.
  Stub_table<false> table(nullptr);
  EXPECT_TRUE(table.empty());
  // Nothing was added, so the measured size and alignment stay at their initial values and no
  // change is reported.
  EXPECT_FALSE(table.measure());
  EXPECT_EQ(table.do_alignment(), 1u);
  Sized_global_symbol<32> a, b;
  // Two distinct symbols share the name "f", to tell apart what the hash reads (the name) and what
  // equality reads (the pointer).
  a.init_constant("f", nullptr, 0, 0, elf::STT_FUNC, elf::STB_GLOBAL, 0, 0, false);
  b.init_constant("f", nullptr, 0, 0, elf::STT_FUNC, elf::STB_GLOBAL, 0, 0, false);
  const Reloc_stub::Key k1{abs_thumb_to_thumb_v4t, Reloc_stub::Key::global_index, &a, 0};
  // The table takes ownership of the raw pointer.
  table.add_reloc_stub(new Reloc_stub(abs_thumb_to_thumb_v4t), k1);
  EXPECT_EQ(table.lookup_reloc_stub(k1)->offset(), 0);
  // Another addend, another symbol of the same name (whose hash is the
  // same) or another kind is another stub.
  const Reloc_stub::Key same_name{abs_thumb_to_thumb_v4t, Reloc_stub::Key::global_index, &b, 0};
  EXPECT_EQ(Reloc_stub::Key_hash()(k1), Reloc_stub::Key_hash()(same_name));
  // Compared directly and not looked up in the table: with an index other than global_index the
  // hash would treat the target as an object file, which &a is not.
  EXPECT_FALSE(k1 == (Reloc_stub::Key{abs_thumb_to_thumb_v4t, 7, &a, 0}));
  const Reloc_stub::Key others[] = {
      {abs_thumb_to_thumb_v4t, Reloc_stub::Key::global_index, &a, 4},
      same_name,
      {abs_from_arm, Reloc_stub::Key::global_index, &a, 0},
  };
  for (const Reloc_stub::Key& key : others) EXPECT_EQ(table.lookup_reloc_stub(key), nullptr);
  EXPECT_EQ(table.reloc_area_size(), 16u);
  // The map key 0x9ffe is the address of the branch without the Thumb bit that the stub's source
  // 0x9fff carries.
  table.add_cortex_a8_stub(
      0x9ffe, std::make_unique<Cortex_a8_stub>(cortex_a8_cond_branch, nullptr, 1, 0x9fff, 0x9001, 0xf0408000));
  // A second stub for one address is dropped.
  table.add_cortex_a8_stub(0x9ffe,
                           std::make_unique<Cortex_a8_stub>(cortex_a8_branch, nullptr, 1, 0x9fff, 0x9001, 0xf0009000));
  // Added as 5, then 2; the offsets below show that veneers are laid out by register number and
  // not by order of arrival.
  table.add_arm_v4bx_stub(std::make_unique<Arm_v4bx_stub>(5));
  table.add_arm_v4bx_stub(std::make_unique<Arm_v4bx_stub>(2));
  EXPECT_TRUE(table.measure());
  // 16 + 10, aligned to 4, then two veneers of 12.
  EXPECT_EQ(table.measured_size(), 28u + 24u);
  // A second call with the same stubs finds the same size, which is how a relaxation loop can tell
  // that it has settled.
  EXPECT_FALSE(table.measure());
  // Gives offsets to the Cortex-A8 stubs and the veneers; before this call offset() would abort
  // for them.
  table.finalize_stubs();
  EXPECT_EQ(table.cortex_a8_stubs().at(0x9ffe)->offset(), 16);
  // The kind shows that the first of the two stubs for 0x9ffe was the one kept.
  EXPECT_EQ(table.cortex_a8_stubs().at(0x9ffe)->kind(), cortex_a8_cond_branch);
  EXPECT_EQ(table.arm_v4bx_stub(2)->offset(), 28);
  EXPECT_EQ(table.arm_v4bx_stub(5)->offset(), 40);
  table.remove_all_cortex_a8_stubs();
  EXPECT_TRUE(table.measure());
  // The veneers now follow the 16 bytes of relocation stubs directly, so the size falls from 52 to
  // 40.
  EXPECT_EQ(table.measured_size(), 16u + 24u);
}

TEST(ArmStubKinds, ChoiceByBranchDistanceAndArchitecture) {
  // The fields are the architecture number, the profile, fix_arm1176 and pic. With fix_arm1176
  // set, architecture 5 may not use BLX; v5te_no1176 clears it to allow that.
  const Branch_arch v7{10, 'A', true, false};
  const Branch_arch v7_pic{10, 'A', true, true};
  const Branch_arch v4t{2, 0, true, false};
  const Branch_arch v5te{5, 0, true, false};
  const Branch_arch v5te_no1176{5, 0, false, false};
  const Branch_arch v7m{10, 'M', true, false};
  // The branch sits at 64 MB, farther from zero than the longest backward distance below, so no
  // destination wraps.
  const uint32_t l = 0x4000000;
  struct Row {
    unsigned int type;
    int64_t distance;
    bool thumb;
    const Branch_arch* arch;
    Arm_stub_kind kind;
  };
  // Many rows sit at the edge of a range: 33554436 is the last distance an ARM branch to ARM code
  // covers, and 33554440, one word on, needs a stub.
  const Row rows[] = {
      // Thumb BL to ARM code 1 MB away: BLX where it may be used.
      {elf::R_ARM_THM_CALL, 0x100000, false, &v5te_no1176, stub_none},
      {elf::R_ARM_THM_CALL, 0x100000, false, &v4t, short_thumb_to_arm_v4t},
      {elf::R_ARM_THM_CALL, 0x100000, false, &v5te, short_thumb_to_arm_v4t},
      // B.W cannot change state.
      {elf::R_ARM_THM_JUMP24, 16, false, &v7, short_thumb_to_arm_v4t},
      {elf::R_ARM_THM_JUMP24, 16, false, &v7_pic, pic_thumb_to_arm_v4t},
      {elf::R_ARM_THM_JUMP24, 0x800000, false, &v7, abs_thumb_to_arm_v4t},
      // Thumb to Thumb beyond reach.
      {elf::R_ARM_THM_CALL, 4194308, true, &v7, stub_none},
      {elf::R_ARM_THM_CALL, 4194308, true, &v5te_no1176, abs_from_arm},
      {elf::R_ARM_THM_CALL, 16777218, true, &v7, stub_none},
      {elf::R_ARM_THM_CALL, 16777220, true, &v7, abs_from_arm},
      {elf::R_ARM_THM_JUMP24, 16777220, true, &v7, abs_thumb_to_thumb_v4t},
      {elf::R_ARM_THM_CALL, -16777212, true, &v7, stub_none},
      {elf::R_ARM_THM_CALL, -16777216, true, &v7_pic, pic_bx_from_arm},
      {elf::R_ARM_THM_CALL, 16777220, true, &v7m, abs_thumb_only},
      // ARM to Thumb.
      {elf::R_ARM_CALL, 33554438, true, &v7, stub_none},
      {elf::R_ARM_CALL, 33554442, true, &v7, abs_from_arm},
      {elf::R_ARM_JUMP24, 8, true, &v7, abs_from_arm},
      {elf::R_ARM_JUMP24, 8, true, &v4t, abs_bx_from_arm},
      {elf::R_ARM_CALL, 8, true, &v7_pic, stub_none},
      {elf::R_ARM_JUMP24, 8, true, &v7_pic, pic_bx_from_arm},
      // ARM to ARM.
      {elf::R_ARM_CALL, 33554436, false, &v7, stub_none},
      {elf::R_ARM_CALL, 33554440, false, &v7, abs_from_arm},
      {elf::R_ARM_PLT32, -33554424, false, &v7, stub_none},
      {elf::R_ARM_JUMP24, -33554428, false, &v7_pic, pic_from_arm},
      // Never stubs.
      {elf::R_ARM_THM_JUMP19, 0x800000, false, &v7, stub_none},
      {elf::R_ARM_THM_XPC22, 0x800000, false, &v7, stub_none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.type << " " << row.distance << " " << row.thumb);
    EXPECT_EQ(branch_stub_kind_for_reloc(row.type, l, static_cast<uint32_t>(l + row.distance), row.thumb, *row.arch),
              row.kind);
  }
}

TEST(ArmStubGroups, SizeAndSideFromTheOption) {
  struct Row {
    int option;
    bool cortex_a8;
    int64_t size;
    bool after;
  };
  // Expected side: after for a negative option, and also for a positive one once cortex_a8 is set.
  // With cortex_a8 4096 is raised to 1036288, while 2000000 is left as it is.
  const Row rows[] = {
      {1, false, 4145152, false}, {-1, false, 4145152, true},  {-1000, false, 1000, true},
      {8192, false, 8192, false}, {4096, true, 1036288, true}, {2000000, true, 2000000, true},
  };
  for (const Row& row : rows) {
    // Starts with the opposite of the expected value, so that a call which leaves the flag
    // untouched fails.
    bool after = !row.after;
    EXPECT_EQ(arm_stub_group_size(row.option, row.cortex_a8, &after), row.size) << row.option;
    EXPECT_EQ(after, row.after) << row.option;
  }
}

TEST(ArmBe8, SpansSwapByTheirKind) {
  struct Row {
    char kind;
    const char* after;
  };
  // Six bytes make three halfwords, or one ARM word and a remainder of two bytes that must stay as
  // it is. Data does not change at all.
  for (const Row& row : {Row{'t', "02 01 04 03 06 05"}, Row{'a', "04 03 02 01 05 06"}, Row{'d', "01 02 03 04 05 06"}}) {
    unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    swap_span_for_be8(bytes, sizeof bytes, row.kind);
    EXPECT_EQ(hex(bytes, sizeof bytes), row.after) << row.kind;
  }
}

}  // namespace
}  // namespace quarry::arm
