// The thread-pointer layouts against the numbers the C libraries use.
#include "linker/targets/tls-layout.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/output/output-data.h"
#include "linker/output/segment.h"

namespace quarry {
namespace {

// Variant I: AArch64's two-pointer block in ELF64 (16 bytes) and ELF32
// (8), ARM's (8); alignments of 0 and 1 ask for nothing.
TEST(TlsLayout, ThreadControlBlockTakesTheSegmentsAlignment) {
  const struct {
    uint64_t tcb, alignment, expected;
  } cases[] = {{16, 0, 16}, {16, 1, 16}, {16, 8, 16}, {16, 16, 16},   {16, 64, 64},
               {8, 4, 8},   {8, 8, 8},   {8, 32, 32}, {8, 4096, 4096}};
  for (const auto& c : cases)
    EXPECT_EQ(tcb_aligned_size(c.tcb, c.alignment), c.expected) << c.tcb << " at " << c.alignment;
}

// Variant II: the block's size rounded up to the alignment of the most
// aligned data in it; no TLS segment, no block.
TEST(TlsLayout, StaticBlockIsRoundedToTheSegmentsAlignment) {
  EXPECT_EQ(static_tls_block_size(nullptr), 0u);
  const struct {
    uint64_t memsz, alignment, expected;
  } cases[] = {{0x14, 1, 0x14}, {0x14, 4, 0x14}, {0x14, 8, 0x18}, {0x14, 32, 0x20}, {0x40, 32, 0x40}, {0, 16, 0}};
  for (const auto& c : cases) {
    Output_data_zero_fill data(c.memsz, c.alignment);
    Program_segment tls(elf::PT_TLS, elf::PF_R);
    tls.add_initial_output_data(&data);
    tls.set_memsz(c.memsz);
    EXPECT_EQ(static_tls_block_size(&tls), c.expected) << c.memsz << " at " << c.alignment;
  }
}

}  // namespace
}  // namespace quarry
