// The stub choice by distance, the stub table's two parts, and the
// Cortex-A53 erratum patterns on instruction words, each against a table
// of cases at the edges the ABI and the errata draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/targets/aarch64/erratum-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/stub-aarch64.h"

namespace quarry {
namespace {

TEST(AArch64Stubs, KindByDistance) {
  constexpr uint64_t p = 0x10000000;
  struct Case {
    int64_t distance;
    bool pic;
    AArch64_stub_kind kind;
  } cases[] = {
      {0x7fffffc, false, stub_none},
      {-0x8000000, false, stub_none},
      {0x8000000, false, stub_page_branch},
      {-0x8000004, false, stub_page_branch},
      // Pages are counted from the branch's page to the destination's.
      {0xfffffll << 12, false, stub_page_branch},
      {0x100000ll << 12, false, stub_absolute_branch},
      {0x100000ll << 12, true, stub_relative_branch},
      {-(0x100000ll << 12), false, stub_page_branch},
      {-(0x100001ll << 12), false, stub_absolute_branch},
      {-(0x100001ll << 12), true, stub_relative_branch},
  };
  for (const Case& c : cases) {
    for (uint32_t code : {elf::R_AARCH64_CALL26, elf::R_AARCH64_JUMP26})
      EXPECT_EQ(stub_type_for_reloc(code, p, p + static_cast<uint64_t>(c.distance), c.pic), c.kind)
          << std::hex << c.distance;
  }
  EXPECT_EQ(stub_size(stub_page_branch), 16u);
  EXPECT_EQ(stub_size(stub_absolute_branch), 16u);
  EXPECT_EQ(stub_size(stub_relative_branch), 32u);
  EXPECT_EQ(stub_size(stub_erratum_843419), 8u);
}

TEST(AArch64Stubs, KeysTellWholeAddendsApart) {
  int symbol_a = 0, symbol_b = 0;
  auto* a = reinterpret_cast<const Global_symbol*>(&symbol_a);
  auto* b = reinterpret_cast<const Global_symbol*>(&symbol_b);
  EXPECT_EQ(global_stub_key(stub_page_branch, a, 8), global_stub_key(stub_page_branch, a, 8));
  EXPECT_FALSE(global_stub_key(stub_page_branch, a, 8) == global_stub_key(stub_page_branch, a, 8 + (int64_t{1} << 32)));
  EXPECT_FALSE(global_stub_key(stub_page_branch, a, 8) == global_stub_key(stub_page_branch, b, 8));
  EXPECT_FALSE(global_stub_key(stub_page_branch, a, 8) == global_stub_key(stub_absolute_branch, a, 8));
  auto* object = reinterpret_cast<const Relobj*>(&symbol_a);
  EXPECT_FALSE(local_stub_key(stub_page_branch, object, 3, 0) == local_stub_key(stub_page_branch, object, 4, 0));
}

// Long-branch stubs take the first part of a table in the order they
// come; erratum stubs follow from the next multiple of 4, ordered by site
// but placed in the order they come too.
TEST(AArch64Stubs, TableParts) {
  Stub_table<64, false> table(nullptr);
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.recompute_size());
  int sym = 0;
  auto* s = reinterpret_cast<const Global_symbol*>(&sym);
  auto* page = new Reloc_stub<64, false>(stub_page_branch);
  table.add_reloc_stub(page, global_stub_key(stub_page_branch, s, 0));
  auto* rel = new Reloc_stub<64, false>(stub_relative_branch);
  table.add_reloc_stub(rel, global_stub_key(stub_relative_branch, s, 0));
  EXPECT_EQ(page->offset(), 0);
  EXPECT_EQ(rel->offset(), 16);
  EXPECT_EQ(table.lookup_reloc_stub(global_stub_key(stub_relative_branch, s, 0)), rel);
  EXPECT_EQ(table.lookup_reloc_stub(global_stub_key(stub_absolute_branch, s, 0)), nullptr);
  EXPECT_EQ(table.erratum_part_start(), 48u);
  auto* object = reinterpret_cast<AArch64_relobj<64, false>*>(&sym);
  auto* later = new Erratum_stub<64, false>(object, stub_erratum_835769, 2, 0x40);
  auto* earlier = new Erratum_stub<64, false>(object, stub_erratum_835769, 2, 0x10);
  auto* other = new Erratum_stub<64, false>(object, stub_erratum_835769, 3, 0x10);
  table.add_erratum_stub(later);
  table.add_erratum_stub(earlier);
  table.add_erratum_stub(other);
  EXPECT_EQ(later->offset(), 0);
  EXPECT_EQ(earlier->offset(), 8);
  EXPECT_EQ(table.find_erratum_stub(object, 2, 0x10), earlier);
  EXPECT_EQ(table.find_erratum_stub(object, 2, 0x14), nullptr);
  auto range = table.erratum_stubs_of_section(object, 2);
  std::vector<Erratum_stub<64, false>*> in_order(range.first, range.second);
  EXPECT_EQ(in_order, (std::vector<Erratum_stub<64, false>*>{earlier, later}));
  EXPECT_TRUE(table.recompute_size());
  EXPECT_EQ(table.last_size(), 48u + 24u);
  EXPECT_FALSE(table.recompute_size());
}

TEST(AArch64Errata, MemoryAccessClasses) {
  struct Case {
    uint32_t word;
    bool access, load, pair;
    uint32_t rt, rt2;
  } cases[] = {
      {0xf9400001, true, true, false, 1, 1},    // ldr x1, [x0]
      {0xf9000001, true, false, false, 1, 1},   // str x1, [x0]
      {0xfd400041, true, true, false, 1, 1},    // ldr d1, [x2]
      {0xa9400be1, true, true, true, 1, 2},     // ldp x1, x2, [sp]
      {0xa9000be1, true, false, true, 1, 2},    // stp x1, x2, [sp]
      {0xc85f7c01, true, true, false, 1, 1},    // ldxr x1, [x0]
      {0x4c407000, true, true, false, 0, 0},    // ld1 {v0.16b}, [x0]
      {0x4c400000, true, true, false, 0, 3},    // ld4 {v0-v3.16b}, [x0]
      {0x4c40a000, true, true, false, 0, 1},    // ld1 {v0, v1}: two registers
      {0x4d40a000, true, true, false, 0, 2},    // ld3 {v0.h-v2.h}[0]: single structure
      {0x9b050c83, false, false, false, 0, 0},  // madd
      {0xd503201f, false, false, false, 0, 0},  // nop
  };
  for (const Case& c : cases) {
    aarch64::Memory_access m = aarch64::decode_memory_access(c.word);
    EXPECT_EQ(m.is_access, c.access) << std::hex << c.word;
    if (!c.access) continue;
    EXPECT_EQ(m.is_load, c.load) << std::hex << c.word;
    EXPECT_EQ(m.is_pair, c.pair) << std::hex << c.word;
    EXPECT_EQ(m.rt, c.rt) << std::hex << c.word;
    EXPECT_EQ(m.rt2, c.rt2) << std::hex << c.word;
  }
}

TEST(AArch64Errata, Erratum835769Pairs) {
  struct Case {
    uint32_t first, second;
    bool hazard;
    const char* what;
  } cases[] = {
      {0xf9400041, 0x9b050c83, true, "ldr x1,[x2]; madd x3,x4,x5,x3"},
      {0xf9400041, 0x9b050483, false, "ldr x1,[x2]; madd x3,x4,x5,x1: Ra loaded"},
      {0xf9400041, 0x9b010c83, false, "Rm loaded"},
      {0xf9400041, 0x9b050c23, false, "Rn loaded"},
      {0xfd400041, 0x9b010421, true, "ldr d1 never counts as a dependency"},
      {0xf9000041, 0x9b010421, true, "a store always counts"},
      {0xf9400041, 0x9b057c83, false, "mul: Ra = 31"},
      {0xf9400041, 0x9b457c83, false, "smulh"},
      {0xf9400041, 0x9bc57c83, false, "umulh"},
      {0xf9400041, 0x1b050c83, false, "32-bit madd"},
      {0xf9400041, 0x9b258c83, true, "smsubl"},
      {0xf9400041, 0x9ba50c83, true, "umaddl"},
      {0xa9400861, 0x9b0608a4, false, "ldp x1,x2,[x3]; madd x4,x5,x6,x2"},
      {0xa9400861, 0x9b0618a4, true, "ldp x1,x2,[x3]; madd x4,x5,x6,x6"},
      {0xd503201f, 0x9b050c83, false, "nop first"},
  };
  for (const Case& c : cases) EXPECT_EQ(aarch64::is_erratum_835769_pair(c.first, c.second), c.hazard) << c.what;
}

TEST(AArch64Errata, Erratum843419Sequences) {
  const uint32_t adrp_x0 = 0x90000000;
  struct Case {
    uint32_t second, last;
    bool hazard;
    const char* what;
  } cases[] = {
      {0xf94003e3, 0xf9400401, true, "ldr x3,[sp]; ldr x1,[x0,#8]"},
      {0xf90003e3, 0xf9000401, true, "store, then a store based on x0"},
      {0xa9400be1, 0xf9400401, false, "ldp second"},
      {0xa9000be1, 0xf9400401, true, "stp second"},
      {0xf94003e3, 0xf9400441, false, "last based on x2"},
      {0xf94003e3, 0xf8408401, false, "last post-indexed, not unsigned offset"},
      {0xd503201f, 0xf9400401, false, "second no memory access"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(aarch64::is_erratum_843419_sequence(adrp_x0, c.second, c.last), c.hazard) << c.what;
}

std::vector<unsigned char> code(const std::vector<uint32_t>& words, size_t at_byte = 0) {
  std::vector<unsigned char> bytes(at_byte + words.size() * 4, 0);
  for (size_t i = 0; i < words.size(); ++i) elf::write_value<false, uint32_t>(&bytes[at_byte + 4 * i], words[i]);
  return bytes;
}

TEST(AArch64Errata, SpanWalks) {
  std::vector<aarch64::Erratum_hit> hits;
  // An ADRP at page offset 0xffc: a store on the next page, then the load.
  auto span = code({0x90000000, 0xf90003e3, 0xf9400401});
  aarch64::scan_erratum_span(span.data(), 0, span.size(), 0x400ffc, true, false, &hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].insn_offset, 8u);
  EXPECT_EQ(hits[0].insn, 0xf9400401u);
  EXPECT_EQ(hits[0].adrp_offset, 0u);
  // The four-word form is tried behind a conditional branch, not behind B.
  for (uint32_t third : {0x54000040u /* b.eq */, 0x14000002u /* b */}) {
    hits.clear();
    span = code({0x90000000, 0xf94003e3, third, 0xf9400401});
    aarch64::scan_erratum_span(span.data(), 0, span.size(), 0x400ff8, true, false, &hits);
    EXPECT_EQ(hits.size(), third == 0x54000040u ? 1u : 0u) << std::hex << third;
  }
  // Not on a word boundary: no 843419 walk, but the 835769 one.
  hits.clear();
  span = code({0x90000000, 0xf94003e3, 0xf9400401, 0x9b050c83}, 2);
  aarch64::scan_erratum_span(span.data(), 2, span.size(), 0x400ff4, true, true, &hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].kind, 5u);
  EXPECT_EQ(hits[0].insn_offset, 2u + 12u);
  // After a hit the multiply-accumulate does not start the next pair.
  hits.clear();
  span = code({0xd503201f, 0xd503201f, 0xf9400041, 0x9b050c83, 0xf9400041, 0x9b050c83});
  aarch64::scan_erratum_span(span.data(), 0, span.size(), 0x400000, false, true, &hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].insn_offset, 12u);
  EXPECT_EQ(hits[1].insn_offset, 20u);
  // Too short: 4 bytes for 835769, under 12 for 843419.
  hits.clear();
  span = code({0x90000000, 0xf94003e3});
  aarch64::scan_erratum_span(span.data(), 0, 4, 0x400ff8, true, true, &hits);
  aarch64::scan_erratum_span(span.data(), 0, 8, 0x400ff8, true, false, &hits);
  EXPECT_TRUE(hits.empty());
}

TEST(AArch64Errata, AdrpBecomesAdrWithinReach) {
  uint32_t adr = 0;
  // An ADRP x0 at 0x400ff8 whose page lies 0x100000 bytes above its own page: ADR offset 0xff008.
  const uint32_t up_1mib = 0x90000000 | (0x100u >> 2) << 5;  // 0x100 pages = 1 MiB
  ASSERT_TRUE(aarch64::adrp_to_adr(up_1mib, 0x400ff8, &adr));
  EXPECT_EQ(adr & 0x9f00001f, 0x10000000u);
  const uint64_t imm = ((adr >> 5) & 0x7ffff) << 2 | ((adr >> 29) & 3);
  EXPECT_EQ(imm, 0xff008u);
  // 0x101000 above (0x100008 from the ADRP) and 0x100000 below do not reach.
  EXPECT_FALSE(aarch64::adrp_to_adr(0x90000000 | (0x101u >> 2) << 5 | (0x101u & 3) << 29, 0x400ff8, &adr));
  const uint32_t down_1mib = 0x90000000 | (((-0x100) >> 2) & 0x7ffff) << 5 | ((-0x100) & 3) << 29;
  EXPECT_FALSE(aarch64::adrp_to_adr(down_1mib, 0x400ff8, &adr));
}

}  // namespace
}  // namespace quarry
