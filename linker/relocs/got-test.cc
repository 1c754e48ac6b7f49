// The GOT's own behaviour: offsets while it grows, the words of constant and
// reserved entries in each class and byte order, and what a late entry does
// in an ordinary link.
#include <gtest/gtest.h>

#include <vector>

#include "linker/options/test-environment.h"
#include "linker/relocs/got.h"

namespace quarry {
namespace {

TEST(OutputDataGot, OffsetsAndSizeWhileGrowing) {
  testing::Bare_link_environment env;
  Output_data_got<64, false> got;
  EXPECT_EQ(got.add_constant_got_entry(1), 0U);
  EXPECT_EQ(got.add_constant_got_pair(2, 3), 8U);
  EXPECT_EQ(got.add_got_entry(Got_entry<64, false>()), 24U);
  EXPECT_EQ(got.entry_count(), 4U);
  EXPECT_EQ(got.current_data_size(), 32U);
  EXPECT_EQ(got.do_alignment(), 8U);
  Output_data_got<32, true> got32;
  got32.add_constant_got_pair(1, 2);
  EXPECT_EQ(got32.current_data_size(), 8U);
  EXPECT_EQ(got32.last_entry_offset(), 4U);
}

TEST(OutputDataGot, ConstantAndReservedWords) {
  testing::Bare_link_environment env;
  Output_data_got<64, true> be;
  be.add_constant_got_entry(0x102);
  be.add_got_entry(Got_entry<64, true>());
  std::vector<unsigned char> bytes(16, 0xee);
  be.write_entries(bytes.data(), bytes.size());
  // A reserved slot of a full link is written as zero.
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));

  Output_data_got<32, false> le;
  le.add_constant_got_entry(0x102);
  std::vector<unsigned char> small(4);
  le.write_entries(small.data(), small.size());
  EXPECT_EQ(small, (std::vector<unsigned char>{2, 1, 0, 0}));

  Output_data_got<64, false> empty;
  empty.write_entries(nullptr, 0);
}

TEST(OutputDataGot, ReplaceConstantEntry) {
  testing::Bare_link_environment env;
  Output_data_got<64, false> got;
  got.add_got_entry(Got_entry<64, false>());
  got.replace_constant_entry(0, 0x4000);
  std::vector<unsigned char> bytes(8);
  got.write_entries(bytes.data(), bytes.size());
  EXPECT_EQ((elf::read_value<false, uint64_t>(bytes.data())), 0x4000U);
}

using Got64 = Output_data_got<64, false>;
using Entry64 = Got_entry<64, false>;

void late_single_entry() {
  Got64 got;
  got.add_constant_got_entry(1);
  got.set_final_data_size();
  got.add_constant_got_entry(2);
}
void late_pair() {
  Got64 got;
  got.set_final_data_size();
  got.add_constant_got_pair(1, 2);
}
void replace_past_end() {
  Got64 got;
  got.replace_got_entry(0, Entry64());
}
void local_index_is_a_code() { Entry64 bad(nullptr, 0x7ffffffd, false); }
void write_into_wrong_size() {
  Got64 got;
  got.add_constant_got_entry(1);
  std::vector<unsigned char> bytes(16);
  got.write_entries(bytes.data(), bytes.size());
}

// A late entry in an ordinary link is the back end's mistake: an internal
// error (status 1), never the patch-space failure (status 2) that asks for a
// full relink.
TEST(OutputDataGotDeathTest, MisuseNamesTheOperation) {
  struct Case {
    void (*misuse)();
    const char* operation;
  } cases[] = {
      {late_single_entry, "add_got_entry"},    {late_pair, "add_got_entry_pair"},
      {replace_past_end, "replace_got_entry"}, {local_index_is_a_code, "Got_entry"},
      {write_into_wrong_size, "do_write"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          testing::Bare_link_environment env;
          c.misuse();
        },
        ::testing::ExitedWithCode(1), std::string("internal error in ") + c.operation + ",")
        << c.operation;
  }
}

}  // namespace
}  // namespace quarry
