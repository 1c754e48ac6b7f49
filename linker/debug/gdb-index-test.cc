// The .gdb_index writer on its own: unit lists, the translation of type
// unit numbers, the symbol table's growth, and the bytes of an index
// without names.
#include "linker/debug/gdb-index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linker/options/test-environment.h"

namespace quarry {
namespace {

uint32_t le32(const std::vector<unsigned char>& bytes, size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

std::vector<unsigned char> finish(Gdb_index* index) {
  index->set_final_data_size();
  std::vector<unsigned char> bytes(index->data_size());
  index->write_contents(bytes.data(), bytes.size());
  return bytes;
}

// The unit list of the symbol in SLOT, as written.
std::vector<uint32_t> unit_list(const std::vector<unsigned char>& bytes, uint32_t slot) {
  uint32_t symtab = le32(bytes, 16), pool = le32(bytes, 20);
  uint32_t list = pool + le32(bytes, symtab + 8 * slot + 4);
  std::vector<uint32_t> units;
  for (uint32_t i = 0; i < le32(bytes, list); ++i) units.push_back(le32(bytes, list + 4 + 4 * i));
  return units;
}

uint32_t slot_of(const std::vector<unsigned char>& bytes, const std::string& name) {
  uint32_t symtab = le32(bytes, 16), pool = le32(bytes, 20);
  for (uint32_t slot = 0; symtab + 8 * slot < pool; ++slot) {
    uint32_t name_at = pool + le32(bytes, symtab + 8 * slot);
    if (le32(bytes, symtab + 8 * slot) == 0 && le32(bytes, symtab + 8 * slot + 4) == 0) continue;
    if (name == reinterpret_cast<const char*>(bytes.data() + name_at)) return slot;
  }
  ADD_FAILURE() << "no slot for " << name;
  return 0;
}

TEST(GdbIndexWriter, UnitListsKeepScanOrderAndTranslateTypeUnits) {
  testing::Link_environment env({"--gdb-index"});
  Gdb_index index;
  EXPECT_EQ(index.add_unit_entry(0, 0x40), 0);
  EXPECT_EQ(index.add_unit_entry(0x40, 0x30), 1);
  EXPECT_EQ(index.add_type_unit_entry(0, 0x1e, 0x1122334455667788u), 0);
  index.enter_index_symbol(1, "shared", 0);
  index.enter_index_symbol(1, "shared", 0);     // the same pair: listed once
  index.enter_index_symbol(0, "shared", 0x30);  // attribute byte in the top bits
  index.enter_index_symbol(-1, "Type", 0);      // the first type unit: number 2
  std::vector<unsigned char> bytes = finish(&index);
  EXPECT_EQ(le32(bytes, 0), 7u);
  EXPECT_EQ(le32(bytes, 8), 24u + 2 * 16);
  EXPECT_EQ(le32(bytes, 12), 24u + 2 * 16 + 24);
  EXPECT_EQ(le32(bytes, 56 + 8), 0x1eu);
  EXPECT_EQ(unit_list(bytes, slot_of(bytes, "shared")), (std::vector<uint32_t>{1, 0x30000000}));
  EXPECT_EQ(unit_list(bytes, slot_of(bytes, "Type")), (std::vector<uint32_t>{2}));
}

TEST(GdbIndexWriter, TableGrowsBeforeItIsThreeQuartersFull) {
  testing::Link_environment env({"--gdb-index"});
  Gdb_index index;
  index.add_unit_entry(0, 0x10);
  for (int i = 0; i < 800; ++i) index.enter_index_symbol(0, ("name" + std::to_string(i)).c_str(), 0);
  std::vector<unsigned char> bytes = finish(&index);
  EXPECT_EQ((le32(bytes, 20) - le32(bytes, 16)) / 8, 2048u);
  // Every name is still found after the symbols were placed again.
  for (int i = 0; i < 800; i += 97) {
    std::string name = "name" + std::to_string(i);
    EXPECT_EQ(unit_list(bytes, slot_of(bytes, name)), (std::vector<uint32_t>{0})) << name;
  }
}

TEST(GdbIndexWriter, IndexWithoutNamesHasAnEmptySymbolTable) {
  testing::Link_environment env({"--gdb-index"});
  Gdb_index index;
  index.add_unit_entry(0, 0x20);
  std::vector<unsigned char> bytes = finish(&index);
  // Header, one CU, no slots, and a constant pool of the names' zero byte.
  ASSERT_EQ(bytes.size(), 24u + 16 + 1);
  EXPECT_EQ(le32(bytes, 16), 40u);
  EXPECT_EQ(le32(bytes, 20), 40u);
  EXPECT_EQ(bytes.back(), 0);
}

}  // namespace
}  // namespace quarry
