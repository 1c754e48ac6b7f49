// The PowerPC stub words, reservations and names, and the cut into stub
// groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "linker/targets/powerpc/plt-powerpc.h"
#include "linker/targets/powerpc/relax-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/stub-powerpc.h"

namespace quarry::powerpc {
namespace {

using Words = std::vector<uint32_t>;
constexpr uint64_t mib = 0x100000;

TEST(PowerpcStubs, PltCallReservations) {
  struct Case {
    int64_t off;
    bool elfv2, static_chain, thread_safe;
    unsigned int plt_align;
    uint32_t bytes;
  };
  const Case cases[] = {
      {0x10, true, false, false, 0, 16},     // ld off r2
      {0x18008, true, false, false, 0, 20},  // addis first
      {-0x8000, true, false, false, 0, 16},  // ha 0 on the negative side
      {0x10, false, false, false, 0, 20},    // ELFv1 loads r2 too
      {0x10, false, true, false, 0, 24},     // and r11
      {0x10, false, false, true, 0, 28},     // the thread-safe tail
      {0x7ff8, false, false, false, 0, 24},  // the TOC word's carry
      {0x10, true, false, false, 5, 32},     // --plt-align
      {0x18008, false, true, true, 5, 64},   // 20 + 4 + 4 + 8 = 36, to 64
  };
  for (const Case& c : cases)
    EXPECT_EQ(plt_call_stub_size64(c.off, c.elfv2, c.static_chain, c.thread_safe, c.plt_align), c.bytes)
        << c.off << " " << c.elfv2 << c.static_chain << c.thread_safe << " " << c.plt_align;
}

TEST(PowerpcStubs, Elfv1ThreadSafeStubs) {
  // The lazy slot 0x100 on: test r2, branch to the entry once it has a
  // TOC pointer, else to the slot.
  EXPECT_EQ(elfv1_plt_call_words(0x20, true, false, true, 0x100),
            (Words{0xf8410028, 0xe9820020, 0x7d8903a6, 0xe8420028, 0x28220000, 0x4ce20420, 0x48000100}));
  // Out of reach: the load of r2 depends on that of the code address.
  EXPECT_EQ(elfv1_plt_call_words(0x20, false, false, true, 0x4000000),
            (Words{0xe9820020, 0x7d8903a6, 0x7d8b6278, 0x7c425a14, 0xe8420028, 0x4e800420}));
  EXPECT_EQ(elfv1_plt_call_words(0x10020, false, true, true, -0x4000000),
            (Words{0x3d620001, 0xe98b0020, 0x7d8903a6, 0x7d826278, 0x7d6b1214, 0xe84b0028, 0xe96b0030, 0x4e800420}));
  EXPECT_FALSE(elfv1_needs_false_dependency(true, -0x2000000));
  EXPECT_TRUE(elfv1_needs_false_dependency(true, 0x2000000));
  EXPECT_FALSE(elfv1_needs_false_dependency(false, 0x4000000));
}

TEST(PowerpcStubs, LongBranchWords) {
  // Within reach of the stub: one branch.
  EXPECT_EQ(long_branch_words64(0x10000000, 0x10000100, 0), (Words{0x48000100}));
  // Through the .branch_lt slot, near the TOC base or not.
  EXPECT_EQ(long_branch_words64(0x10000000, 0x20000000, -0x7ff0), (Words{0xe9828010, 0x7d8903a6, 0x4e800420}));
  EXPECT_EQ(long_branch_words64(0x10000000, 0x20000000, 0x18008),
            (Words{0x3d820002, 0xe98c8008, 0x7d8903a6, 0x4e800420}));
  EXPECT_EQ(long_branch_words32(0x10000000, 0x14008000, false),
            (Words{0x3d801401, 0x398c8000, 0x7d8903a6, 0x4e800420}));
  // Position-independent: relative to the stub's own address.
  EXPECT_EQ(long_branch_words32(0x10000000, 0x14000008, true),
            (Words{0x7c0802a6, 0x429f0005, 0x7d8802a6, 0x3d8c0400, 0x398c0000, 0x7c0803a6, 0x7d8903a6, 0x4e800420}));
}

TEST(PowerpcStubs, LongBranchReach) {
  // 0x2000000 forward is one past the reach; as far back is within it.
  EXPECT_EQ(long_branch_stub_size(64, false, 0x10000000, 0x12000000), 16u);
  EXPECT_EQ(long_branch_stub_size(64, false, 0x12000000, 0x10000000), 4u);
  EXPECT_EQ(long_branch_stub_size(64, false, 0x10000000, 0x11fffffc), 4u);
  EXPECT_EQ(long_branch_stub_size(32, true, 0x10000000, 0x12000000), 32u);
  EXPECT_EQ(long_branch_stub_size(32, false, 0x10000000, 0x12000000), 16u);
  EXPECT_EQ(long_branch_stub_size(32, false, 0x12000000, 0x10000000), 4u);
  EXPECT_FALSE(within_reach(0x10000000, 0x12000000, 0x2000000));
  EXPECT_TRUE(within_reach(0x12000000, 0x10000000, 0x2000000));
  EXPECT_TRUE(within_reach(0x1000, 0x1000 + 0x7ffc, stub_branch_reach(elf::R_PPC_REL14)));
  EXPECT_FALSE(within_reach(0x1000, 0x1000 + 0x8000, stub_branch_reach(elf::R_PPC_REL14)));
  EXPECT_EQ(stub_branch_reach(elf::R_PPC_REL24), 0x2000000u);
  EXPECT_EQ(stub_branch_reach(elf::R_PPC_ADDR32), 0u);
}

TEST(PowerpcStubs, StubNames) {
  EXPECT_EQ(plt_call_stub_name(1, "foo", false, 0, 0, 0), "00000001.plt_call.foo");
  EXPECT_EQ(plt_call_stub_name(0, "printf", true, 5, 0, 0x8000), "00000000.plt_call.5:printf+8000");
  EXPECT_EQ(plt_call_stub_name(1, nullptr, true, 3, 0x2a, 8), "00000001.plt_call.3:2a+8");
  EXPECT_EQ(plt_call_stub_name(0, nullptr, false, 0, 0x2a, 0), "00000000.plt_call.2a");
  EXPECT_EQ(long_branch_stub_name(0, 0x10000000), "00000000.long_branch.10000000");
  EXPECT_EQ(long_branch_stub_name(0x12, 0x123456789a), "00000012.long_branch.123456789a");
}

TEST(PowerpcStubs, BranchTableSize) {
  std::vector<uint64_t> slots = {0x10, 0x20, 0x30};
  Output_data_brlt_powerpc<false> table(&slots);
  table.set_entry_count(3);
  EXPECT_EQ(table.current_data_size(), 48u);
}

// Feeds pieces of SIZES bytes laid end to end from 0 and returns each
// piece's group, counted from 0, and which pieces became owners.
struct Grouping {
  std::vector<int> group;
  std::vector<int> owner;
};
Grouping cut(Stub_grouper grouper, const std::vector<uint64_t>& sizes, const std::vector<bool>& has14 = {},
             const std::vector<const Output_section*>& sections = {}, const std::vector<bool>& whole = {}) {
  Grouping out;
  uint64_t at = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const Output_section* os = sections.empty() ? nullptr : sections[i];
    const bool fits =
        grouper.can_add(os, at, sizes[i], !whole.empty() && whole[i], !has14.empty() && has14[i], "x.o", ".text");
    if (!fits || out.owner.empty())
      out.owner.push_back(static_cast<int>(i));
    else if (grouper.owner_moved())
      out.owner.back() = static_cast<int>(i);
    out.group.push_back(static_cast<int>(out.owner.size()) - 1);
    at += sizes[i];
  }
  return out;
}

TEST(PowerpcStubs, Grouping) {
  const uint32_t size = 0x1c00000;
  const std::vector<uint64_t> five(5, 10 * mib);
  // S2 owns the first group; S3 and S4 lie behind its stubs; S5 starts anew.
  Grouping g = cut(Stub_grouper(size, false, true, true), five);
  EXPECT_EQ(g.group, (std::vector<int>{0, 0, 0, 0, 1}));
  EXPECT_EQ(g.owner, (std::vector<int>{1, 4}));
  // Stubs always after: every group ends at its owner.
  g = cut(Stub_grouper(size, true, true, true), five);
  EXPECT_EQ(g.group, (std::vector<int>{0, 0, 1, 1, 2}));
  EXPECT_EQ(g.owner, (std::vector<int>{1, 3, 4}));
  // A 14-bit branch limits the group to 0x7000 bytes.
  g = cut(Stub_grouper(size, false, true, true), {0x4000, 0x2000, 0x2000, 0x2000}, {true, false, false, false});
  EXPECT_EQ(g.group, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(g.owner, (std::vector<int>{1}));
  g = cut(Stub_grouper(size, false, true, true), {0x4000, 0x2000, 0x2000, 0x6000}, {true, false, false, false});
  EXPECT_EQ(g.group, (std::vector<int>{0, 0, 0, 1}));
  // Without groups across output sections, each section starts one.
  const auto* a = reinterpret_cast<const Output_section*>(0x10);
  const auto* b = reinterpret_cast<const Output_section*>(0x20);
  g = cut(Stub_grouper(size, false, true, false), {0x100, 0x100, 0x100}, {}, {a, b, b});
  EXPECT_EQ(g.group, (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(g.owner, (std::vector<int>{0, 2}));
  g = cut(Stub_grouper(size, false, true, true), {0x100, 0x100, 0x100}, {}, {a, b, b});
  EXPECT_EQ(g.group, (std::vector<int>{0, 0, 0}));
  // The pieces of .init are judged as the whole section: the owner moves
  // to its last piece though the section spans more than the group.
  Stub_grouper whole(0x1000, false, true, true);
  EXPECT_TRUE(whole.can_add(a, 0, 0x1800, true, false, "crti.o", ".init"));
  EXPECT_TRUE(whole.can_add(a, 0, 0x1800, true, false, "crtn.o", ".init"));
  EXPECT_TRUE(whole.owner_moved());
}

}  // namespace
}  // namespace quarry::powerpc
