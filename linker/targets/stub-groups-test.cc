// The cut of an output section into stub groups.
#include "linker/targets/stub-groups.h"

#include <gtest/gtest.h>

#include <vector>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
#include "linker/output/output-data.h"

namespace quarry {
namespace {

constexpr uint64_t mib = 1 << 20;

std::vector<size_t> owners(const std::vector<Stub_group_span>& groups) {
  std::vector<size_t> out;
  for (const Stub_group_span& g : groups) {
    out.push_back(g.first);
    out.push_back(g.last);
    out.push_back(g.owner);
  }
  return out;
}

TEST(StubGroups, OwnersInTheMiddleOrAtTheEnd) {
  testing::Link_environment env;
  // The objects are only compared, never read.
  char object[1];
  Relobj* relobj = reinterpret_cast<Relobj*>(&object[0]);
  Output_section section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  for (uint32_t k = 1; k <= 8; ++k) section.add_input_section_record(Input_section(relobj, k, mib, 4));
  // The fourth section would end 4 MiB after the first one's start: the
  // third owns the table, and members join behind it until one ends 4 MiB
  // after the owner.
  EXPECT_EQ(owners(plan_stub_groups(&section, 4145152, false)), (std::vector<size_t>{0, 5, 2, 6, 7, 7}));
  // Tables after their groups: each group ends with its owner.
  EXPECT_EQ(owners(plan_stub_groups(&section, 4145152, true)), (std::vector<size_t>{0, 2, 2, 3, 5, 5, 6, 7, 7}));
  EXPECT_EQ(plan_stub_groups(&section, mib, true).size(), 8u);
}

TEST(StubGroups, DataCountsButIsNoMember) {
  testing::Link_environment env;
  char object[1];
  Relobj* relobj = reinterpret_cast<Relobj*>(&object[0]);
  Output_section section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  section.add_input_section_record(Input_section(relobj, 1, 600, 4));
  Output_data_const fill(std::string(600, '\0'), 4);
  section.add_input_section_record(Input_section(Input_section::data_code, &fill, 600));
  section.add_input_section_record(Input_section(relobj, 2, 0, 4));
  section.add_input_section_record(Input_section(relobj, 3, 100, 4));
  // The fill takes the second section past 1000 bytes from the start.
  EXPECT_EQ(owners(plan_stub_groups(&section, 1000, true)), (std::vector<size_t>{0, 0, 0, 3, 3, 3}));
  // An output section of no code gets no group.
  Output_section empty(".text.empty", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  empty.add_input_section_record(Input_section(relobj, 4, 0, 4));
  EXPECT_TRUE(plan_stub_groups(&empty, 1000, true).empty());
}

}  // namespace
}  // namespace quarry
