// The relocation cursor over hand-built REL and RELA sections: where each
// skip stops, what it reports at the end, and the symbol index and addend of
// both classes and byte orders.
#include <gtest/gtest.h>

#include <vector>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
#include "linker/debug/reloc-tracker.h"

namespace quarry {
namespace {

struct Entry {
  uint64_t offset;
  uint32_t symndx;
  uint32_t type;
  int64_t addend;
};

// One section's bytes in the byte order and class given.
template <int size, bool big_endian>
std::vector<unsigned char> section(const std::vector<Entry>& entries, bool rela) {
  const size_t word = size / 8;
  std::vector<unsigned char> bytes;
  auto put = [&](uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      size_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
      bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
  };
  for (const Entry& e : entries) {
    put(e.offset, word);
    put(size == 32 ? (uint64_t{e.symndx} << 8 | (e.type & 0xff)) : (uint64_t{e.symndx} << 32 | e.type), word);
    if (rela) put(static_cast<uint64_t>(e.addend), word);
  }
  return bytes;
}

const std::vector<Entry> sorted = {{8, 3, 257, -4}, {8, 5, 258, 16}, {24, 7, 283, 0}};

template <int size, bool big_endian>
void walk(bool rela) {
  testing::Bare_link_environment env;
  std::vector<unsigned char> bytes = section<size, big_endian>(sorted, rela);
  Reloc_tracker<size, big_endian> tracker;
  ASSERT_TRUE(tracker.initialize_bytes(nullptr, bytes.data(), bytes.size(), rela ? elf::SHT_RELA : elf::SHT_REL));
  // Already at an offset that is not below: nothing is passed.
  EXPECT_EQ(tracker.skip_relocs_before(8), 0);
  EXPECT_EQ(tracker.current_reloc_offset(), 8);
  EXPECT_EQ(tracker.current_reloc_symndx(), 3U);
  EXPECT_EQ(tracker.current_reloc_addend(), rela ? -4 : 0);
  // Both relocations at 8 lie below 9.
  EXPECT_EQ(tracker.skip_relocs_before(9), 2);
  EXPECT_EQ(tracker.current_reloc_offset(), 24);
  EXPECT_EQ(tracker.current_reloc_symndx(), 7U);
  size_t saved = tracker.position();
  EXPECT_EQ(tracker.skip_relocs_before(1000), 1);
  EXPECT_EQ(tracker.current_reloc_offset(), -1);
  EXPECT_EQ(tracker.current_reloc_symndx(), 0xffffffffU);
  EXPECT_EQ(tracker.current_reloc_addend(), 0);
  EXPECT_EQ(tracker.skip_relocs_before(2000), 0);
  tracker.set_position(saved);
  EXPECT_EQ(tracker.current_reloc_offset(), 24);
}

TEST(RelocTracker, WalksEveryClassAndByteOrder) {
  for (bool rela : {false, true}) {
    SCOPED_TRACE(rela ? "RELA" : "REL");
    walk<32, false>(rela);
    walk<32, true>(rela);
    walk<64, false>(rela);
    walk<64, true>(rela);
  }
}

TEST(RelocTracker, EmptyAndAbsentSections) {
  testing::Bare_link_environment env;
  Reloc_tracker<64, false> tracker;
  // No relocation section at all, and the "unknown" index.
  EXPECT_TRUE(tracker.initialize(nullptr, 0, elf::SHT_RELA));
  EXPECT_EQ(tracker.current_reloc_offset(), -1);
  EXPECT_EQ(tracker.skip_relocs_before(100), 0);
  EXPECT_FALSE(tracker.initialize(nullptr, 0xffffffffU, elf::SHT_RELA));
}

}  // namespace
}  // namespace quarry
