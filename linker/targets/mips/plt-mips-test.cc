// The MIPS PLT: which entries each symbol gets in each ABI, the header's
// size, and the words of the headers and entries.
#include "linker/targets/mips/plt-mips.h"

#include <gtest/gtest.h>

#include <vector>

#include "linker/targets/mips/dynamic-relocs-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {
namespace {

template <int size>
struct Plt_fixture {
  using Plt = Mips_output_data_plt<size, false>;
  Output_data_space got_plt{2 * size / 8, size / 8, "** GOT PLT"};
  Mips_output_data_reloc<size, false>* rel_plt = new Mips_output_data_reloc<size, false>(false);
  Plt plt{&got_plt, rel_plt};
  Mips_global_symbol<size> symbols[4];
  ~Plt_fixture() { delete rel_plt; }
};

TEST(MipsPlt, EntryKindsAndSizes) {
  using namespace elf;
  using Symbol = Mips_global_symbol<32>;
  {
    // o32: the relocation that made the entry decides its kind; a MIPS16
    // call stub keeps the function in standard code.
    Plt_fixture<32> f;
    f.plt.add_entry(&f.symbols[0], R_MIPS16_26);
    f.plt.add_entry(&f.symbols[1], R_MIPS_26);
    f.plt.add_entry(&f.symbols[2], R_MIPS_HI16);
    f.symbols[3].wants_compressed_plt = true;
    f.symbols[3].call_stub = reinterpret_cast<Mips16_stub_section*>(0x10);
    f.plt.add_entry(&f.symbols[3], R_MIPS16_26);
    // The generic offsets only count the entries.
    EXPECT_EQ(f.symbols[0].plt_offset(), 32u);
    EXPECT_EQ(f.symbols[1].plt_offset(), 48u);
    EXPECT_EQ(f.got_plt.current_data_size(), 6u * 4);
    ASSERT_EQ(f.rel_plt->records().size(), 4u);
    f.plt.assign_plt_offsets({.n32 = false, .micromips = false, .release6 = false});
    EXPECT_EQ(f.symbols[0].plt_entry_offset, Symbol::none);
    EXPECT_EQ(f.symbols[0].comp_plt_entry_offset, 0u);
    EXPECT_EQ(f.symbols[1].plt_entry_offset, 0u);
    EXPECT_EQ(f.symbols[1].comp_plt_entry_offset, Symbol::none);
    EXPECT_EQ(f.symbols[2].plt_entry_offset, 16u);
    EXPECT_EQ(f.symbols[3].plt_entry_offset, 32u);
    EXPECT_EQ(f.symbols[3].comp_plt_entry_offset, Symbol::none);
    EXPECT_FALSE(f.plt.is_plt_header_compressed());
    f.plt.set_final_data_size();
    // Header, three standard entries, one MIPS16 entry.
    EXPECT_EQ(f.plt.data_size(), 32u + 3 * 16 + 16);
  }
  {
    // microMIPS output with only compressed entries: the short header and
    // 12-byte entries; an entry made by another type is compressed too.
    Plt_fixture<32> f;
    f.plt.add_entry(&f.symbols[0], R_MICROMIPS_26_S1);
    f.plt.add_entry(&f.symbols[1], R_MIPS_32);
    f.plt.assign_plt_offsets({.n32 = false, .micromips = true, .release6 = false});
    EXPECT_TRUE(f.plt.is_plt_header_compressed());
    EXPECT_EQ(f.symbols[1].comp_plt_entry_offset, 12u);
    f.plt.set_final_data_size();
    EXPECT_EQ(f.plt.data_size(), 24u + 2 * 12);
  }
  {
    // n32 and n64 know only standard entries.
    Plt_fixture<32> n32;
    n32.plt.add_entry(&n32.symbols[0], R_MIPS16_26);
    n32.plt.assign_plt_offsets({.n32 = true, .micromips = false, .release6 = false});
    EXPECT_EQ(n32.symbols[0].plt_entry_offset, 0u);
    EXPECT_EQ(n32.symbols[0].comp_plt_entry_offset, Symbol::none);
    Plt_fixture<64> n64;
    n64.plt.add_entry(&n64.symbols[0], R_MICROMIPS_26_S1);
    n64.plt.assign_plt_offsets({.n32 = false, .micromips = true, .release6 = false});
    EXPECT_EQ(n64.symbols[0].plt_entry_offset, 0u);
    EXPECT_FALSE(n64.plt.is_plt_header_compressed());
    // Its entries load 8-byte words.
    EXPECT_EQ(n64.got_plt.do_alignment(), 8u);
    EXPECT_EQ(n64.got_plt.current_data_size(), 3u * 8);
  }
}

TEST(MipsPlt, HeaderAndEntryWords) {
  using Plt32 = Mips_output_data_plt<32, true>;
  using Plt64 = Mips_output_data_plt<64, true>;
  const Plt32::Output_kind o32 = {false, false, false}, n32 = {true, false, false}, r6 = {false, false, true};
  // .got.plt at 0x12348000: its %hi rounds up.
  EXPECT_EQ(Plt32::header_words(0x12348000, o32),
            (std::vector<uint32_t>{0x3c1c1235, 0x8f998000, 0x279c8000, 0x031cc023, 0x03e07825, 0x0018c082, 0x0320f809,
                                   0x2718fffe}));
  EXPECT_EQ(Plt32::header_words(0x12348000, n32),
            (std::vector<uint32_t>{0x3c0e1235, 0x8dd98000, 0x25ce8000, 0x030ec023, 0x03e07825, 0x0018c082, 0x0320f809,
                                   0x2718fffe}));
  EXPECT_EQ(Plt64::header_words(0x10010, {false, false, false}),
            (std::vector<uint32_t>{0x3c0e0001, 0xddd90010, 0x25ce0010, 0x030ec023, 0x03e07825, 0x0018c0c2, 0x0320f809,
                                   0x2718fffe}));
  EXPECT_EQ(Plt32::entry_words(0x10018, o32), (std::vector<uint32_t>{0x3c0f0001, 0x8df90018, 0x03200008, 0x25f80018}));
  // Release 6 jumps with jalr $0, $25.
  EXPECT_EQ(Plt32::entry_words(0x10018, r6)[2], 0x03200009u);
  EXPECT_EQ(Plt64::entry_words(0x10018, {false, false, false})[1], 0xddf90018u);

  // ADDIUPC reaches 16 MiB back and just short of 16 MiB ahead, from the
  // word-aligned PC.
  int64_t distance = 0;
  EXPECT_EQ(Plt32::micromips_header_units(0x1000000 + 0x1000, 0x1000, &distance), (std::vector<uint16_t>{}));
  EXPECT_EQ(distance, 0x1000000);
  const std::vector<uint16_t> far = Plt32::micromips_header_units(0xfffffc + 0x1000, 0x1002, &distance);
  ASSERT_EQ(far.size(), 12u);
  EXPECT_EQ(far[0], 0x7980 | 0x3f);
  EXPECT_EQ(far[1], 0xffff);
  EXPECT_EQ(Plt32::micromips_entry_units(0x1000, 0x1001000, &distance).size(), 6u);
  EXPECT_EQ(distance, -0x1000000);
  EXPECT_TRUE(Plt32::micromips_entry_units(0x1000, 0x1001004, &distance).empty());
  EXPECT_EQ(Plt32::micromips_entry_units(0x2010, 0x2000, &distance),
            (std::vector<uint16_t>{0x7900, 0x0004, 0xff22, 0x0000, 0x4599, 0x0f02}));
}

}  // namespace
}  // namespace quarry
