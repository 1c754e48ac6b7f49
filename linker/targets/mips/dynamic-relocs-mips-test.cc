// The MIPS forms of .rel.dyn records: ELF64 records carry their three
// types after r_sym in both byte orders, R_MIPS_REL32 as the pair
// REL32 / R_MIPS_64; the null record stays first when the section sorts
// and records keep their order when it does not.
#include "linker/targets/mips/dynamic-relocs-mips.h"

#include <gtest/gtest.h>

#include <string>

#include "linker/options/test-environment.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry {
namespace {

std::string hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 0xf];
  }
  return s;
}

TEST(MipsDynamicRelocs, Elf64RecordForm) {
  // A generic record against dynamic symbol 5 at 0x120018, as the generic
  // writer leaves it, in each byte order.
  unsigned char little[16];
  elf::write_value<false>(little, uint64_t{0x120018});
  elf::write_value<false>(little + 8, (uint64_t{5} << 32) | elf::R_MIPS_REL32);
  Mips_output_data_reloc<64, false>::to_mips64_record(little);
  EXPECT_EQ(hex(little, 16),
            "1800120000000000"
            "05000000"
            "00"
            "00"
            "12"
            "03");
  unsigned char big[16];
  elf::write_value<true>(big, uint64_t{0x120018});
  elf::write_value<true>(big + 8, (uint64_t{5} << 32) | elf::R_MIPS_REL32);
  Mips_output_data_reloc<64, true>::to_mips64_record(big);
  EXPECT_EQ(hex(big, 16),
            "0000000000120018"
            "00000005"
            "00"
            "00"
            "12"
            "03");
  // Only REL32 gets the second type.
  elf::write_value<true>(big + 8, (uint64_t{7} << 32) | elf::R_MIPS_JUMP_SLOT);
  Mips_output_data_reloc<64, true>::to_mips64_record(big);
  EXPECT_EQ(hex(big + 8, 8),
            "00000007"
            "000000"
            "7f");
}

TEST(MipsDynamicRelocs, NullRecordOpensTheSection) {
  testing::Bare_link_environment env;
  // The null record's empty data at address 0, and a place of .data.
  Output_data_zero_fill zero(0, 1), data(16, 8);
  zero.set_address(0);
  data.set_address(0x120010);
  for (bool sorted : {true, false}) {
    SCOPED_TRACE(sorted ? "sorted" : "in order");
    Mips_output_data_reloc<64, false> rel64(sorted);
    Mips_output_data_reloc<32, true> rel32(sorted);
    // The null record last in, to show where sorting puts it.
    rel64.append_absolute_reloc(elf::R_MIPS_REL32, &data, 8);
    rel64.add_null_record(&zero);
    rel32.append_absolute_reloc(elf::R_MIPS_REL32, &data, 8);
    rel32.add_null_record(&zero);
    ASSERT_EQ(rel64.current_data_size(), 32u);
    ASSERT_EQ(rel32.current_data_size(), 16u);
    unsigned char v64[32], v32[16];
    rel64.write_mips_records(v64, sizeof v64);
    rel32.write_mips_records(v32, sizeof v32);
    const std::string null64(32, '0'), null32(16, '0');
    const std::string rec64 = std::string("1800120000000000") +
                              "00000000"
                              "00"
                              "00"
                              "12"
                              "03";
    const std::string rec32 =
        "00120018"
        "00000003";
    EXPECT_EQ(hex(v64, 32), sorted ? null64 + rec64 : rec64 + null64);
    EXPECT_EQ(hex(v32, 16), sorted ? null32 + rec32 : rec32 + null32);
  }
}

}  // namespace
}  // namespace quarry
