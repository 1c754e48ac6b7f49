// The merge of ARM unwind-index entries: repeats of the entry before go,
// and the last entry of a table carries over to the next one.
#include "linker/targets/arm/exidx-arm.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "linker/base/elf.h"

namespace quarry::arm {
namespace {

// Index entries: the PREL31 word (left 0) and the second word.
std::vector<unsigned char> entries(const std::vector<uint32_t>& second_words, bool big_endian) {
  std::vector<unsigned char> bytes(second_words.size() * 8, 0);
  for (size_t i = 0; i < second_words.size(); ++i) {
    if (big_endian)
      elf::write_value<true>(bytes.data() + 8 * i + 4, second_words[i]);
    else
      elf::write_value<false>(bytes.data() + 8 * i + 4, second_words[i]);
  }
  return bytes;
}

constexpr uint32_t cantunwind = 1;
constexpr uint32_t inline_a = 0x80a8b0b0, inline_b = 0x8001b0b0, table = 0x00001230;

TEST(ArmExidxMerge, RepeatsOfThePreviousEntryGo) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    struct Row {
      std::vector<uint32_t> words;
      bool merge;
      uint32_t deleted;
      std::map<int64_t, int64_t> map;
    };
    const Row rows[] = {
        // Nothing repeats.
        {{inline_a, table, inline_b}, true, 0, {}},
        // The second of two equal inline entries goes; runs: kept 0-7,
        // deleted 8-15, kept 16-23 now at 8-15.
        {{inline_a, inline_a, inline_b}, true, 8, {{7, 7}, {15, -1}, {23, 15}}},
        // Without merging only cantunwind runs shrink.
        {{inline_a, inline_a, cantunwind, cantunwind}, false, 8, {{23, 23}, {31, -1}}},
        // A table reference never merges.
        {{table, table}, true, 0, {}},
    };
    for (const Row& row : rows) {
      const std::vector<unsigned char> bytes = entries(row.words, big_endian);
      Exidx_merge_state state;
      std::map<int64_t, int64_t> map;
      EXPECT_EQ(
          process_exidx_entries(bytes.data(), static_cast<uint32_t>(bytes.size()), big_endian, row.merge, &state, &map),
          row.deleted);
      EXPECT_EQ(map, row.map);
    }
  }
}

TEST(ArmExidxMerge, TheLastEntryCarriesToTheNextTable) {
  Exidx_merge_state state;
  std::map<int64_t, int64_t> map;
  const std::vector<unsigned char> first = entries({table, cantunwind}, false);
  EXPECT_EQ(process_exidx_entries(first.data(), 16, false, true, &state, &map), 0u);
  // A table of one cantunwind after a cantunwind goes whole, with no runs.
  const std::vector<unsigned char> second = entries({cantunwind}, false);
  EXPECT_EQ(process_exidx_entries(second.data(), 8, false, true, &state, &map), 8u);
  EXPECT_TRUE(map.empty());
  // The first entry of the next table merges with the last one before.
  const std::vector<unsigned char> third = entries({cantunwind, inline_a}, false);
  EXPECT_EQ(process_exidx_entries(third.data(), 16, false, true, &state, &map), 8u);
  EXPECT_EQ(map, (std::map<int64_t, int64_t>{{7, -1}, {15, 7}}));
}

}  // namespace
}  // namespace quarry::arm
