// The unit index tables (probing, growth, section images, checked reading)
// and the writer's extended section numbering.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwarf-packager/package.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

// Builds index tables by hand and checks the exact bytes and slots that come out. Each test pairs
// find_slot with enter_set, because enter_set takes the slot that find_slot just gave for the same
// signature. build_index_image then turns the table into section bytes, which are compared field
// by field or, after one field is damaged, handed to read_index_view. The last test instead runs a
// Package_writer from target to finished file and reads the ELF headers back. Rows from this
// helper place the unit at offset 0, with a loc piece only for a nonzero size.
std::unique_ptr<Unit_row> row_for(uint64_t signature, uint64_t info_size, uint64_t loc_size = 0) {
  auto row = std::make_unique<Unit_row>();
  row->signature = signature;
  row->places[sect_info] = {0, info_size};
  if (loc_size != 0) row->places[sect_loc] = {0x10, loc_size};
  return row;
}

// Both signatures have low words that start at slot 3, so the second must step by its high word: 3
// + 5 = 8.
TEST(UnitIndexTable, ProbeStepsByTheHighWord) {
  Unit_index_table table;
  uint32_t slot;
  const uint64_t first = (uint64_t{1} << 32) | 3;
  const uint64_t second = (uint64_t{5} << 32) | 19;
  EXPECT_FALSE(table.find_slot(first, &slot));
  EXPECT_EQ(table.slot_count(), 16u);
  EXPECT_EQ(slot, 3u);
  table.enter_set(slot, row_for(first, 4));
  // 19 & 15 is 3 again; the step is (5 & 15) | 1.
  EXPECT_FALSE(table.find_slot(second, &slot));
  EXPECT_EQ(slot, 8u);
  table.enter_set(slot, row_for(second, 4));
  EXPECT_TRUE(table.find_slot(first, &slot));
  EXPECT_EQ(slot, 3u);
  // Row numbers count from 1 in order of entry, so the second row is 2 wherever its slot lies.
  EXPECT_EQ(table.slot_row(8), 2u);
}

// Two-thirds of 16 slots is 10.67: ten entries fit, and the eleventh makes the table 32 slots
// wide.
TEST(UnitIndexTable, EleventhEntryDoublesTheSlots) {
  Unit_index_table table;
  for (uint64_t i = 1; i <= 11; ++i) {
    uint32_t slot;
    // The products wrap at 64 bits, but an odd multiplier keeps them distinct, so no lookup here
    // may find an earlier entry.
    ASSERT_FALSE(table.find_slot(i * 0x9e3779b97f4a7c15ull, &slot));
    table.enter_set(slot, row_for(i * 0x9e3779b97f4a7c15ull, i));
    EXPECT_EQ(table.slot_count(), i < 11 ? 16u : 32u) << i;
  }
  // Row numbers survive the rehash.
  for (uint64_t i = 1; i <= 11; ++i) {
    uint32_t slot;
    // Slots seen before the growth are stale, so each signature is probed again; only its row
    // number must be unchanged.
    ASSERT_TRUE(table.find_slot(i * 0x9e3779b97f4a7c15ull, &slot));
    EXPECT_EQ(table.slot_row(slot), i);
  }
}

// No find_slot ran, so no slots were allocated and the slot count is 0 too. The big-endian image
// starts 0, 5 and not 0, 0, 0, 5: in version 5 the version is a two-byte field with two zero bytes
// after it.
TEST(UnitIndexImage, EmptyIndexIsItsHeader) {
  Unit_index_table table;
  EXPECT_EQ(build_index_image(table, false, package_dwarf_4),
            (std::vector<unsigned char>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(build_index_image(table, true, package_dwarf_5),
            (std::vector<unsigned char>{0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A column appears when any row has a contribution to its section; rows
// without one read 0, 0 there.
TEST(UnitIndexImage, ColumnsAndRows) {
  Unit_index_table table;
  uint32_t slot;
  table.find_slot(7, &slot);
  table.enter_set(slot, row_for(7, 0x20, 0x30));
  table.find_slot(9, &slot);
  table.enter_set(slot, row_for(9, 0x40));
  std::vector<unsigned char> image = build_index_image(table, false, package_dwarf_4);
  std::string bytes(image.begin(), image.end());
  auto at = [&](size_t offset) { return test_support::read_le(bytes, offset, 4); };
  // In four-byte words: 4 of header, 3 per slot (an eight-byte signature and a row number), 2
  // column identifiers, then offsets and sizes for 2 rows of 2 columns. That is 62 words, or 248
  // bytes.
  ASSERT_EQ(image.size(), 4u * (4 + 3 * 16 + 2 + 2 * 2 * 2));
  EXPECT_EQ(at(4), 2u);  // columns
  EXPECT_EQ(at(8), 2u);  // units
  EXPECT_EQ(at(12), 16u);
  const size_t columns = 16 + 12 * 16;
  EXPECT_EQ(at(columns), 1u);
  EXPECT_EQ(at(columns + 4), 5u);
  // Offsets of row 1 and row 2, then their sizes.
  EXPECT_EQ(at(columns + 8), 0u);
  EXPECT_EQ(at(columns + 12), 0x10u);
  EXPECT_EQ(at(columns + 16), 0u);
  EXPECT_EQ(at(columns + 20), 0u);
  EXPECT_EQ(at(columns + 24), 0x20u);
  EXPECT_EQ(at(columns + 28), 0x30u);
  EXPECT_EQ(at(columns + 32), 0x40u);
  EXPECT_EQ(at(columns + 36), 0u);
}

// The table's own identifiers 9, 6, 8 and 10 must come out as columns 5, 6, 7 and 8. Each section
// has a different size, so a column whose number is right but whose data belongs to another
// section is caught.
TEST(UnitIndexImage, Dwarf5Columns) {
  Unit_index_table table;
  uint32_t slot;
  table.find_slot(7, &slot);
  auto row = std::make_unique<Unit_row>();
  row->signature = 7;
  row->places[sect_info] = {0, 1};
  row->places[sect_abbrev] = {0, 2};
  row->places[sect_loclists] = {0, 3};
  row->places[sect_str_offsets] = {0, 4};
  row->places[sect_macro] = {0, 5};
  row->places[sect_rnglists] = {0, 6};
  table.enter_set(slot, std::move(row));
  std::vector<unsigned char> image = build_index_image(table, true, package_dwarf_5);
  std::string bytes(image.begin(), image.end());
  const size_t columns = 16 + 12 * 16;
  const uint64_t expected_columns[] = {1, 3, 5, 6, 7, 8};
  const uint64_t expected_sizes[] = {1, 2, 3, 4, 5, 6};
  for (size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(test_support::read_be(bytes, columns + 4 * c, 4), expected_columns[c]);
    // Skips the six column identifiers and the single row of six offsets to reach the sizes.
    EXPECT_EQ(test_support::read_be(bytes, columns + 4 * 6 + 4 * 6 + 4 * c, 4), expected_sizes[c]);
  }
}

// Index sections read from files: every damage the header can carry ends
// the run with the corrupt-section message.
TEST(IndexView, DamagedIndexesAreFatal) {
  Unit_index_table table;
  uint32_t slot;
  table.find_slot(0x1234, &slot);
  // 0x1234 & 15 is 4, so the only entry sits in slot 4; the row number case below patches that
  // slot.
  table.enter_set(slot, row_for(0x1234, 8));
  const std::vector<unsigned char> good = build_index_image(table, false, package_dwarf_4);
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    const char* message;
  };
  const size_t columns = 16 + 12 * 16;
  // Each case overwrites one 32-bit field of a 220-byte image. The 1024 slots alone would need
  // 12288 bytes. The last unit count, times four bytes and one column, is exactly 2^32, which a
  // 32-bit product would turn into 0.
  const Case cases[] = {
      {"version", 0, 3, "unsupported version number 3"},
      {"slot count not a power of two", 12, 12, "is corrupt"},
      {"slot count too large for the section", 12, 1024, "is corrupt"},
      {"column identifier", columns, 9, "is corrupt"},
      {"row number past the units", 16 + 8 * 16 + 4 * (0x1234 & 15), 2, "is corrupt"},
      {"unit count past the section", 8, 0x40000000, "is corrupt"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
    SCOPED_TRACE(c.what);
    // The statement runs in a child process. If the damage goes unnoticed it reaches exit(0), and
    // the expected status 1 is missed.
    EXPECT_EXIT(
        {
          testing::Bare_link_environment env;
          Index_view view;
          read_index_view("p.dwp", ".debug_cu_index", bytes.data(), bytes.size(), false, &view);
          exit(0);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
  testing::Bare_link_environment env;
  Index_view view;
  // The unpatched image must be accepted, which shows that the patches alone caused the exits
  // above.
  ASSERT_TRUE(read_index_view("p.dwp", ".debug_cu_index", good.data(), good.size(), false, &view));
  EXPECT_TRUE(view.lookup(0x1234, &slot));
  EXPECT_FALSE(view.lookup(0x1235, &slot));
}

// A full table cannot be probed to an end: it is refused, not searched.
TEST(IndexView, FullTableIsCorrupt) {
  // Header, two slots of 12 bytes, one column identifier, and one offset with one size: 52 bytes.
  // One unit in two slots looks roomy by the counts, yet both slots hold a signature and point at
  // row 1. The table class cannot build this, so the bytes are set by hand.
  std::vector<unsigned char> bytes(16 + 12 * 2 + 4 + 8, 0);
  bytes[0] = 2;
  bytes[4] = 1;   // one column
  bytes[8] = 1;   // one unit
  bytes[12] = 2;  // two slots, both filled
  bytes[16] = 1;
  bytes[24] = 2;
  bytes[32] = 1;
  bytes[36] = 1;
  bytes[40] = 1;  // column .debug_info.dwo
  EXPECT_EXIT(
      {
        testing::Bare_link_environment env;
        Index_view view;
        read_index_view("p.dwp", ".debug_cu_index", bytes.data(), bytes.size(), false, &view);
        exit(0);
      },
      ::testing::ExitedWithCode(1), "p.dwp: section .debug_cu_index is corrupt");
}

// From 0xff00 sections on, the ELF header's counts move to section 0.
TEST(PackageWriter, ExtendedSectionNumbering) {
  testing::Bare_link_environment env;
  test_support::Temp_dir dir;
  std::string name = dir.file("big.dwp");
  {
    Package_writer writer(name.c_str());
    // Must come first: recording the target is what creates the file.
    writer.record_target_info("in.dwo", 183, 64, false);
    const unsigned char byte = 1;
    // Every call makes a section of its own although the name repeats, which gives 65280 sections.
    for (int i = 0; i < 0xff00; ++i) writer.write_whole_section(".debug_x", &byte, 1, 1);
    writer.finish_package();
  }
  std::string bytes = test_support::read_file(name);
  auto le = [&](size_t at, int width) { return test_support::read_le(bytes, at, width); };
  const uint64_t total = 1 + 0xff00 + 3;  // null, .debug_x, both indexes, .shstrtab
  // With 65284 sections the count no longer fits below 0xff00, so the field holds 0 and the index
  // field its escape value 0xffff.
  EXPECT_EQ(le(60, 2), 0u);               // e_shnum
  EXPECT_EQ(le(62, 2), 0xffffu);          // e_shstrndx
  uint64_t shoff = le(40, 8);
  EXPECT_EQ(shoff % 8, 0u);
  EXPECT_EQ(le(shoff + 32, 8), total);      // sh_size of the null header
  EXPECT_EQ(le(shoff + 40, 4), total - 1);  // sh_link: .shstrtab, the last
  test_support::Elf_file elf(bytes);
  EXPECT_EQ(elf.sections().size(), total);
}

}  // namespace
}  // namespace quarry
