// What the package indexes record for the unit walk and the host: the
// section runs of a version-1 index and the per-unit contributions of a
// version-2 index, read through a host of this test that serves the index
// sections from memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-lists.h"

namespace {
// The sections of the object being shown, by row.
std::map<int, std::string> object_sections;
}  // namespace

int fetch_debug_section(int kind, void*) {
  auto found = object_sections.find(kind);
  if (found == object_sections.end()) return 0;
  dwarf_display_entry& row = dwarf_display_table[kind];
  if (row.contents) return 1;
  row.contents = static_cast<unsigned char*>(malloc(found->second.size() + 1));
  memcpy(row.contents, found->second.data(), found->second.size());
  row.size = found->second.size();
  row.name_in_use = row.plain_name;
  return 1;
}

void release_debug_section(int kind) {
  dwarf_display_entry& row = dwarf_display_table[kind];
  free(row.contents);
  row.contents = nullptr;
  row.size = 0;
}

int relocation_applies_at(const dwarf_display_entry*, uint64_t) { return 0; }

namespace {

struct Bytes {
  std::string data;
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) data += static_cast<char>(v >> (8 * i));
    return *this;
  }
  Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
};

class PackageIndex : public ::testing::Test {
 protected:
  void SetUp() override { load_value = load_le_value; }
  void TearDown() override {
    release_dwarf_display_memory();
    object_sections.clear();
  }
};

TEST_F(PackageIndex, VersionOneRunsAreFoundByAnyOfTheirSections) {
  Bytes b;
  b.u32(1).u32(0).u32(2).u32(3);
  b.u64(0).u64(0xabc).u64(0xdef);
  b.u32(0).u32(0).u32(3);
  b.u32(5).u32(6).u32(0).u32(9).u32(0);
  object_sections[dwp_cu_index_kind] = b.data;
  ASSERT_TRUE(read_package_indexes(nullptr));
  const uint32_t* run = find_package_section_set(nullptr, 6);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run[0], 5u);
  EXPECT_EQ(run[1], 6u);
  EXPECT_EQ(run[2], 0u);
  EXPECT_EQ(find_package_section_set(nullptr, 5), run);
  const uint32_t* other = find_package_section_set(nullptr, 9);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other[0], 9u);
  EXPECT_EQ(other[1], 0u);
  EXPECT_EQ(find_package_section_set(nullptr, 7), nullptr);
  EXPECT_EQ(find_package_section_set(nullptr, 0), nullptr);
}

// Rows count from 1, so row 1 is the first record; the macro column (kind
// 8) is kept with the others.
TEST_F(PackageIndex, VersionTwoRowsFillTheirOwnRecords) {
  Bytes b;
  b.u32(2).u32(3).u32(2).u32(2);
  b.u64(0x1111).u64(0x2222);
  b.u32(2).u32(1);
  b.u32(1).u32(3).u32(8);
  b.u32(0).u32(0).u32(0).u32(0x40).u32(0x20).u32(0x10);
  b.u32(0x40).u32(0x20).u32(0x10).u32(0x30).u32(0x18).u32(0x8);
  object_sections[dwp_cu_index_kind] = b.data;
  ASSERT_TRUE(read_package_indexes(nullptr));
  const package_section_set* first = find_unit_package_set(0, false);
  const package_section_set* second = find_unit_package_set(0x40, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->signature, 0x2222u);
  EXPECT_EQ(second->signature, 0x1111u);
  EXPECT_EQ(second->section_offsets[3], 0x20u);
  EXPECT_EQ(second->section_offsets[8], 0x10u);
  EXPECT_EQ(second->section_sizes[1], 0x30u);
  EXPECT_EQ(second->section_sizes[8], 0x8u);
  EXPECT_EQ(first->section_sizes[8], 0x10u);
  EXPECT_EQ(find_unit_package_set(0x40, true), nullptr);
  // A version-2 index has no section runs.
  EXPECT_EQ(find_package_section_set(nullptr, 1), nullptr);
}

// A version-5 index keeps its version in two bytes and its type units in
// the info section: a unit there is found in either index, by the column
// that is really there.
TEST_F(PackageIndex, VersionFiveFindsTypeUnitsByTheirInfoContribution) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    load_value = big ? load_be_value : load_le_value;
    // One unit per index: columns info (1), str_offsets (6), rnglists (8).
    auto index = [big](uint64_t signature, uint32_t info, uint32_t rnglists) {
      std::string b;
      auto put = [&](uint64_t v, int width) {
        for (int i = 0; i < width; ++i) b += static_cast<char>(v >> (8 * (big ? width - 1 - i : i)));
      };
      for (auto [value, width] :
           std::initializer_list<std::pair<uint64_t, int>>{{5, 2},
                                                           {0, 2},
                                                           {3, 4},
                                                           {1, 4},
                                                           {2, 4},  // version, padding, columns, units, slots
                                                           {signature, 8},
                                                           {0, 8},
                                                           {1, 4},
                                                           {0, 4},  // signatures, rows
                                                           {1, 4},
                                                           {6, 4},
                                                           {8, 4},  // column kinds
                                                           {info, 4},
                                                           {0x18, 4},
                                                           {rnglists, 4},  // offsets
                                                           {0x30, 4},
                                                           {0x8, 4},
                                                           {0x10, 4}})  // sizes
        put(value, width);
      return b;
    };
    object_sections[dwp_cu_index_kind] = index(0x1111, 0, 0x20);
    object_sections[dwp_tu_index_kind] = index(0x2222, 0x30, 0);
    ASSERT_TRUE(read_package_indexes(nullptr));
    const package_section_set* compile = find_unit_package_set(0, false);
    const package_section_set* type = find_unit_package_set(0x30, false);
    ASSERT_NE(compile, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(compile->version, 5u);
    EXPECT_EQ(compile->section_offsets[6], 0x18u);
    EXPECT_EQ(package_list_contribution(compile, dwarf5_kind_rnglists), 0x20u);
    EXPECT_EQ(package_list_contribution(compile, dwarf5_kind_loclists), 0u);
    EXPECT_EQ(type->section_sizes[1], 0x30u);
    // No types column: nothing is found as a version-2 type unit.
    EXPECT_EQ(find_unit_package_set(0x30, true), nullptr);
    EXPECT_EQ(find_unit_package_set(0x18, false), nullptr);
    release_dwarf_display_memory();
  }
}

// A failed read is remembered for the object and forgotten with it.
TEST_F(PackageIndex, FailureIsReadOnce) {
  object_sections[dwp_tu_index_kind] = std::string(12, '\0');
  EXPECT_FALSE(read_package_indexes(nullptr));
  object_sections[dwp_tu_index_kind] = std::string();
  EXPECT_FALSE(read_package_indexes(nullptr));
  release_dwarf_display_memory();
  object_sections.erase(dwp_tu_index_kind);
  EXPECT_TRUE(read_package_indexes(nullptr));
}

TEST(PackageIndexNames, SectionKinds) {
  EXPECT_STREQ(dwarf_section_kind_short_name(1), "info");
  EXPECT_STREQ(dwarf_section_kind_short_name(8), "macro");
  EXPECT_STREQ(dwarf_section_kind_short_name(9), "9");
  EXPECT_STREQ(dwarf_section_kind_short_name(0), "0");
  EXPECT_STREQ(dwarf5_section_kind_short_name(5), "loclists");
  EXPECT_STREQ(dwarf5_section_kind_short_name(8), "rnglists");
}

}  // namespace
