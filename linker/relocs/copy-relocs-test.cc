// Copy relocations and reserved space: the alignment a copy takes (a
// section alignment of 0 must not make the halving loop spin), and how a
// space grows and refuses to grow once final.
#include <gtest/gtest.h>

#include <vector>

#include "linker/base/test-environment.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/output-space.h"

namespace quarry {
namespace {

TEST(CopyRelocAlignment, HalvedToWhatTheValueAllows) {
  using Helper = Copy_reloc_helper<elf::SHT_RELA, 64, false>;
  struct Case {
    uint64_t section_alignment, value, expected;
  } cases[] = {
      {16, 0x1008, 8}, {16, 0x1004, 4}, {16, 0x1000, 16}, {8, 0x1001, 1},
      // Alignment 0 means no constraint; it counts as 1.
      {0, 0x1004, 1},  {0, 0, 1},       {1, 0x1003, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Helper::copy_alignment(c.section_alignment, c.value), c.expected)
        << c.section_alignment << " " << c.value;
}

TEST(OutputDataSpace, GrowsUntilFinal) {
  testing::Bare_link_environment env;
  Output_data_space space(8, "** dynbss");
  EXPECT_EQ(space.current_data_size_for_child(), 0U);
  // Items of alignment 8 and sizes 4 and 8 land at 0 and 8.
  space.set_current_data_size(4);
  uint64_t second = (space.current_data_size_for_child() + 7) & ~uint64_t{7};
  EXPECT_EQ(second, 8U);
  space.set_current_data_size(second + 8);
  space.set_final_data_size();
  EXPECT_EQ(space.data_size(), 16U);
  EXPECT_STREQ(space.map_name(), "** dynbss");
}

void grow_fixed_space() {
  Output_data_space space(16, 8, "** common");
  space.set_current_data_size(24);
}
void finalise_twice() {
  Output_data_space space(8, "** common");
  space.set_final_data_size();
  space.set_final_data_size();
}

TEST(OutputDataSpaceDeathTest, MisuseNamesTheOperation) {
  EXPECT_EXIT(
      {
        testing::Bare_link_environment env;
        grow_fixed_space();
      },
      ::testing::ExitedWithCode(1), "internal error in set_current_data_size_for_child,");
  EXPECT_EXIT(
      {
        testing::Bare_link_environment env;
        finalise_twice();
      },
      ::testing::ExitedWithCode(1), "internal error in set_data_size,");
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
