// The Cortex-A8 erratum fix: which branches the scan finds, the records of
// the relocation scan, no read past the contents, and the rewrites that
// keep each branch's kind.
#include "linker/targets/arm/cortex-a8-arm.h"

#include <gtest/gtest.h>

#include <vector>

#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-values-arm.h"

namespace quarry::arm {
namespace {

using Ops = Arm_reloc_ops<false>;

// A page of Thumb NOPs at 0x8000 with PREDECESSOR at 0xffa (two
// halfwords; a 16-bit one is followed by a NOP) and BRANCH at 0xffe
// aimed at 0x8100, then two more NOPs.
std::vector<unsigned char> page(uint32_t predecessor, bool wide_predecessor, uint32_t branch) {
  std::vector<unsigned char> code(0x1004);
  for (size_t k = 0; k < code.size(); k += 2) Ops::write16(code.data() + k, 0xbf00);
  if (wide_predecessor)
    Ops::write_thumb32(code.data() + 0xffa, predecessor);
  else
    Ops::write16(code.data() + 0xffa, static_cast<uint16_t>(predecessor));
  Ops::write_thumb32(code.data() + 0xffe, branch);
  if ((branch & 0xf800d000u) == 0xf0008000u) {
    // B<cond>.W: S:J2:J1:imm6:imm11.
    const uint32_t d = 0x8100 - (0x8ffe + 4);
    Ops::patch_thumb_cond_branch(code.data() + 0xffe, d);
  } else {
    Ops::write_thumb_branch24(code.data() + 0xffe, 0x8100 - (0x8ffe + 4), (branch & 0x1000) != 0);
  }
  return code;
}

constexpr uint32_t add_w = 0xf1000002, adds16 = 0x3002;
constexpr uint32_t bl = 0xf000f800, b_w = 0xf0009000, bne_w = 0xf0408000 | (1u << 22);

std::vector<Cortex_a8_hit> scan(const std::vector<unsigned char>& code, const Cortex_a8_records& records = {},
                                bool blx = true) {
  std::vector<Cortex_a8_hit> hits;
  scan_span_for_cortex_a8_erratum(code.data(), code.size(), 0, static_cast<uint32_t>(code.size()), 0x8000, false, blx,
                                  records, &hits);
  return hits;
}

TEST(ArmCortexA8, BranchesEndingAPageAfterAWideInstruction) {
  std::vector<Cortex_a8_hit> hits = scan(page(add_w, true, bl));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].offset, 0xffeu);
  EXPECT_EQ(hits[0].kind, cortex_a8_bl);
  EXPECT_EQ(hits[0].destination, 0x8101u);
  hits = scan(page(add_w, true, b_w));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].kind, cortex_a8_branch);
  hits = scan(page(add_w, true, bne_w));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].kind, cortex_a8_cond_branch);
  EXPECT_EQ(hits[0].destination, 0x8101u);
  // A 16-bit predecessor, or a branch before, leaves the core on track.
  EXPECT_TRUE(scan(page(adds16, false, bl)).empty());
  EXPECT_TRUE(scan(page(b_w, true, bl)).empty());
}

TEST(ArmCortexA8, RecordsOfTheRelocationScan) {
  const std::vector<unsigned char> code = page(add_w, true, bl);
  // A call to ARM code becomes BLX where BLX may be used.
  Cortex_a8_records records{{0x8ffe, {false, elf::R_ARM_THM_CALL, 0x8200}}};
  std::vector<Cortex_a8_hit> hits = scan(code, records);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].kind, cortex_a8_blx);
  EXPECT_EQ(hits[0].destination, 0x8200u);
  // A destination in another page is reached correctly.
  records[0x8ffe].destination = 0x9201;
  EXPECT_TRUE(scan(code, records).empty());
  // A branch with a relocation stub of its own needs none.
  records[0x8ffe] = {true, elf::R_ARM_THM_CALL, 0x8101};
  EXPECT_TRUE(scan(code, records).empty());
}

TEST(ArmCortexA8, NothingIsReadPastTheContents) {
  std::vector<unsigned char> code = page(add_w, true, bl);
  // The first halfword of the branch ends the contents.
  code.resize(0x1000);
  EXPECT_TRUE(scan(code).empty());
}

TEST(ArmCortexA8, RewritesKeepTheBranchKind) {
  unsigned char insn[4];
  // B<cond>.W becomes B.W to the stub.
  Ops::write_thumb32(insn, bne_w);
  apply_cortex_a8_workaround<false>(cortex_a8_cond_branch, 0x9000, insn, 0x8ffe);
  EXPECT_EQ(Ops::read_thumb32(insn) & 0xf800d000u, 0xf0009000u);
  EXPECT_EQ(Ops::thumb_branch24_addend(insn), 0x9000 - (0x8ffe + 4));
  Ops::write_thumb32(insn, bl);
  apply_cortex_a8_workaround<false>(cortex_a8_bl, 0x9010, insn, 0x8ffe);
  EXPECT_EQ(Ops::read_thumb32(insn) & 0xf800d000u, 0xf000d000u);
  EXPECT_EQ(Ops::thumb_branch24_addend(insn), 0x9010 - (0x8ffe + 4));
}

}  // namespace
}  // namespace quarry::arm
