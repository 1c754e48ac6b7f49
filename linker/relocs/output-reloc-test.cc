// Output relocation records and sections: sizes and counts while filling,
// the order of a sorted dynamic section, the entry bytes of each class and
// byte order, and the internal errors that guard misuse.
#include <gtest/gtest.h>

#include <vector>

#include "linker/options/test-environment.h"
#include "linker/relocs/output-reloc.h"

namespace quarry {
namespace {

// Output data at a fixed address, as a GOT or .data would be after layout.
class Placed_data : public Output_section_data {
 public:
  explicit Placed_data(uint64_t address) : Output_section_data(8) { set_address(address); }
  void do_write(Output_image_file*) override {}
};

using Rela64 = Output_data_reloc<elf::SHT_RELA, true, 64, false>;
using Rel32 = Output_data_reloc<elf::SHT_REL, true, 32, false>;

TEST(OutputDataReloc, SizeFollowsRecordsAndRelativeCount) {
  testing::Bare_link_environment env;
  Placed_data data(0x1000);
  Rela64 rela(false);
  rela.append_relative_reloc(1027, &data, 8, 0x40);
  rela.append_absolute_reloc(257, &data, 16, 0);
  rela.add_global_generic(nullptr, 1025, &data, 24, 0);
  EXPECT_EQ(rela.current_data_size(), 72U);
  // Only records marked relative count toward DT_RELACOUNT.
  EXPECT_EQ(rela.relative_count(), 1U);
  EXPECT_TRUE(data.has_dynamic_reloc());

  Rel32 rel(false);
  for (int i = 0; i < 3; ++i) rel.append_absolute_reloc(1, &data, 4 * i);
  EXPECT_EQ(rel.current_data_size(), 24U);
}

struct Entry {
  uint64_t offset;
  uint64_t info;
  int64_t addend;
};

std::vector<Entry> read_rela64(const std::vector<unsigned char>& bytes) {
  std::vector<Entry> out;
  for (size_t p = 0; p + 24 <= bytes.size(); p += 24) {
    elf::Rela<64, false> r(bytes.data() + p);
    out.push_back({r.get_r_offset(), r.get_r_info(), r.get_r_addend()});
  }
  return out;
}

// Relative entries first by address; the rest by symbol index, address,
// type, and for RELA by the stored addend as an unsigned value.
TEST(OutputDataReloc, SortedSectionOrder) {
  testing::Bare_link_environment env;
  Placed_data data(0x2000);
  Rela64 rela(true);
  rela.append_global_reloc(nullptr, 257, &data, 0x10, ~uint64_t{0});
  rela.append_global_reloc(nullptr, 257, &data, 0x10, 1);
  rela.append_relative_reloc(1027, &data, 0x30, 5);
  rela.append_global_reloc(nullptr, 1025, &data, 0x08, 0);
  rela.append_relative_reloc(1027, &data, 0x20, 6);
  rela.append_global_reloc(nullptr, 256, &data, 0x10, 0);
  std::vector<unsigned char> bytes(rela.current_data_size());
  rela.write_records(bytes.data(), bytes.size());
  std::vector<Entry> got = read_rela64(bytes);
  ASSERT_EQ(got.size(), 6U);
  EXPECT_EQ(got[0].offset, 0x2020U);
  EXPECT_EQ(got[1].offset, 0x2030U);
  EXPECT_EQ(got[2].offset, 0x2008U);
  EXPECT_EQ(got[3].info, 256U);
  EXPECT_EQ(got[4].addend, 1);
  EXPECT_EQ(got[5].addend, -1);
  EXPECT_TRUE(rela.records().empty());
}

TEST(OutputDataReloc, UnsortedKeepsAppendOrderAndSwapsBytes) {
  testing::Bare_link_environment env;
  Placed_data data(0x10000);
  Output_data_reloc<elf::SHT_RELA, true, 32, true> rela(false);
  rela.append_relative_reloc(23, &data, 0x44, 0x1234);
  rela.append_absolute_reloc(2, nullptr, 0x8000, 0);
  std::vector<unsigned char> bytes(24);
  rela.write_records(bytes.data(), bytes.size());
  const unsigned char first[12] = {0, 1, 0, 0x44, 0, 0, 0, 23, 0, 0, 0x12, 0x34};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12),
            std::vector<unsigned char>(first, first + 12));
  // A record whose place names no output data has the offset as address.
  elf::Rela<32, true> second(bytes.data() + 12);
  EXPECT_EQ(second.get_r_offset(), 0x8000U);
  EXPECT_EQ(second.get_r_info(), 2U);
}

TEST(OutputDataRelocDeathTest, MisuseNamesTheOperation) {
  struct Case {
    void (*misuse)();
    const char* operation;
  } cases[] = {
      {[] {
         Output_data_reloc<elf::SHT_REL, true, 64, false> rel(false);
         rel.add_global_generic(nullptr, 1, nullptr, 0, 4);
       },
       "add_global_generic"},
      {[] {
         Output_data_reloc<elf::SHT_RELA, true, 32, false> rela(false);
         rela.add_global_generic(nullptr, 1, nullptr, 0, 0xfffffffffffffffcULL);
       },
       "convert_types"},
      {[] {
         Rela64 rela(false);
         rela.append_absolute_reloc(1U << 28, nullptr, 0);
       },
       "Output_reloc"},
      {[] { (void)Output_rel_record<true, 64, false>().get_symbol_index(); }, "get_symbol_index"},
      {[] {
         Output_data_reloc<elf::SHT_RELA, false, 64, false> rela(true);
         unsigned char none[1];
         rela.write_records(none, 0);
       },
       "do_write_generic"},
      {[] {
         Rela64 rela(false);
         rela.append_absolute_reloc(1, nullptr, 0);
         rela.set_final_data_size();
         rela.append_absolute_reloc(1, nullptr, 8);
       },
       "set_current_data_size_for_child"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          testing::Bare_link_environment env;
          c.misuse();
        },
        ::testing::ExitedWithCode(1), std::string("internal error in ") + c.operation)
        << c.operation;
  }
}

// A 32-bit generic add takes a negative addend as its 32-bit pattern.
TEST(OutputDataReloc, ThirtyTwoBitGenericAddend) {
  testing::Bare_link_environment env;
  Output_data_reloc<elf::SHT_RELA, true, 32, false> rela(false);
  rela.add_global_generic(nullptr, 1, nullptr, 0x10, 0xfffffffc);
  std::vector<unsigned char> bytes(12);
  rela.write_records(bytes.data(), bytes.size());
  EXPECT_EQ((elf::Rela<32, false>(bytes.data()).get_r_addend()), -4);
}

}  // namespace
}  // namespace quarry
