// The SPARC PLT's words: the first entries of both sizes, the sizes of
// small and large tables, and the 64-bit far blocks whose code loads its
// target from a pointer slot of its own, full and partial.
#include "linker/targets/sparc/plt-sparc.h"

#include <gtest/gtest.h>

#include <vector>

#include "linker/base/elf.h"
#include "linker/targets/sparc/traits-sparc.h"

namespace quarry {
namespace {

uint32_t word_at(const std::vector<unsigned char>& view, uint64_t offset) {
  return elf::read_value<true, uint32_t>(view.data() + offset);
}

template <int size>
std::vector<unsigned char> table(uint64_t count) {
  std::vector<unsigned char> view(Output_data_plt_sparc<size>::table_size(count), 0xee);
  Output_data_plt_sparc<size>::write_table(view.data(), count);
  return view;
}

TEST(SparcPlt, EmptyTablesHoldTheReservedEntries) {
  std::vector<unsigned char> small = table<32>(0);
  ASSERT_EQ(small.size(), 52u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(small[i], 0) << i;
  EXPECT_EQ(word_at(small, 48), 0x01000000u);
  std::vector<unsigned char> wide = table<64>(0);
  ASSERT_EQ(wide.size(), 128u);
  for (unsigned char byte : wide) EXPECT_EQ(byte, 0);
}

TEST(SparcPlt, NearEntriesBranchToTheReservedCode) {
  std::vector<unsigned char> small = table<32>(2);
  EXPECT_EQ(small.size(), (2u + 4) * 12 + 4);
  EXPECT_EQ(word_at(small, 48), 0x03000030u);
  EXPECT_EQ(word_at(small, 52), 0x30bffff3u);
  EXPECT_EQ(word_at(small, 56), 0x01000000u);
  EXPECT_EQ(word_at(small, 60), 0x0300003cu);
  EXPECT_EQ(word_at(small, 64), 0x30bffff0u);
  EXPECT_EQ(word_at(small, 72), 0x01000000u);

  std::vector<unsigned char> wide = table<64>(2);
  EXPECT_EQ(wide.size(), 6u * 32);
  EXPECT_EQ(word_at(wide, 128), 0x03000080u);
  EXPECT_EQ(word_at(wide, 132), 0x306fffe7u);
  for (int w = 2; w < 8; ++w) EXPECT_EQ(word_at(wide, 128 + 4 * w), 0x01000000u) << w;
  EXPECT_EQ(word_at(wide, 160), 0x030000a0u);
  EXPECT_EQ(word_at(wide, 164), 0x306fffdfu);
}

// 32764 near entries fill the first 0x100000 bytes; 161 more make one
// full far block and a partial one of a single entry.
TEST(SparcPlt, FarBlocksLoadTheirTargetFromTheirOwnSlot) {
  const uint64_t count = 32925;
  EXPECT_EQ(Output_data_plt_sparc<64>::entry_offset(32763), 0xfffe0u);
  EXPECT_EQ(Output_data_plt_sparc<64>::entry_offset(32764), 0x100000u);
  EXPECT_EQ(Output_data_plt_sparc<64>::entry_offset(32764 + 160), 0x101400u);
  std::vector<unsigned char> view = table<64>(count);
  ASSERT_EQ(view.size(), 0x101420u);
  const uint32_t chunk[] = {0x8a10000f, 0x40000002, 0x01000000, 0xc25beefc, 0x83c3c001, 0x9e100005};
  for (int w = 0; w < 6; ++w) EXPECT_EQ(word_at(view, 0x100000 + 4 * w), chunk[w]) << w;
  EXPECT_EQ(word_at(view, 0x101400 + 12), 0xc25be014u);
  // Every slot holds the table's start less its call's address, and the
  // load reaches it.
  for (uint64_t i = 32764; i < count; ++i) {
    const uint64_t entry = Output_data_plt_sparc<64>::entry_offset(i);
    const uint64_t slot = entry + 4 + (word_at(view, entry + 12) & 0x1fff);
    ASSERT_LE(slot + 8, view.size()) << i;
    const uint64_t stored = elf::read_value<true, uint64_t>(view.data() + slot);
    EXPECT_EQ(stored, uint64_t{0} - (entry + 4)) << i;
  }
  EXPECT_EQ(sparc::Sparc64_plt_geometry::slot_offset(32764 + 160, count), 0x101418u);
}

}  // namespace
}  // namespace quarry
