// Copy relocations: the alignment a copy takes (a section alignment of 0
// must not make the halving loop spin); and the group data of -r output.
#include <gtest/gtest.h>

#include <vector>

#include "linker/options/test-environment.h"
#include "linker/output/group-data.h"
#include "linker/output/layout.h"
#include "linker/relocs/copy-relocs.h"

namespace quarry {
namespace {

TEST(CopyRelocAlignment, HalvedToWhatTheValueAllows) {
  using Helper = Copy_reloc_helper<elf::SHT_RELA, 64, false>;
  struct Case {
    uint64_t section_alignment, value, expected;
  } cases[] = {
      {16, 0x1008, 8},
      {16, 0x1004, 4},
      {16, 0x1000, 16},
      {8, 0x1001, 1},
      // Alignment 0 means no constraint; it counts as 1.
      {0, 0x1004, 1},
      {0, 0, 1},
      {1, 0x1003, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Helper::copy_alignment(c.section_alignment, c.value), c.expected)
        << c.section_alignment << " " << c.value;
}

TEST(OutputDataGroup, TakesOverTheMembers) {
  std::vector<unsigned int> members{4, 5};
  Output_data_group<64, false> group(nullptr, 3, 1, &members);
  EXPECT_TRUE(members.empty());
  EXPECT_EQ(group.members().size(), 2U);
  EXPECT_EQ(group.data_size(), 12U);
  EXPECT_EQ(group.flags(), 1U);
}

}  // namespace
}  // namespace quarry
