// The SPARC word rewrites: calls relaxed into branches, the GOT-data load
// turned into an add, and the TLS rewrites to initial and local exec.
#include "linker/targets/sparc/reloc-values-sparc.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarry::sparc {
namespace {

std::vector<unsigned char> words(std::initializer_list<uint32_t> list) {
  std::vector<unsigned char> view(list.size() * 4);
  size_t at = 0;
  for (uint32_t word : list) write_word(view.data() + 4 * at++, word);
  return view;
}

TEST(SparcRelocValues, CallsThatReturnToTheCallersCallerBecomeBranches) {
  const uint32_t call = 0x40000010;  // call .+0x40
  const uint32_t restore = 0x81e80000;
  struct Case {
    const char* name;
    std::vector<unsigned char> view;
    size_t at;
    bool bpcc;
    bool relaxed;
    std::vector<uint32_t> after;
  } cases[] = {
      {"restore, 64-bit", words({call, restore}), 0, true, true, {0x10680010, restore}},
      {"restore, EM_SPARC", words({call, restore}), 0, false, true, {0x10800010, restore}},
      // mov %o7, %g1; call f; mov %g1, %o7: the slot's move is dropped.
      {"saved %o7", words({0x8213c000, call, 0x9e104000}), 4, true, true, {0x8213c000, 0x10680010, 0x01000000}},
      {"slot writes another register", words({call, 0x90102001}), 0, true, false, {call, 0x90102001}},
      {"no delay slot in the view", words({call}), 0, true, false, {call}},
      {"displacement past 22 bits", words({0x40400000, restore}), 0, true, false, {0x40400000, restore}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relax_call(c.view.data(), c.view.size(), c.at, c.bpcc), c.relaxed);
    for (size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(read_word(c.view.data() + 4 * i), c.after[i]) << i;
  }
}

TEST(SparcRelocValues, TlsAndGotDataRewrites) {
  // ldx [%l7 + %g1], %g1 becomes add %l7, %g1, %g1.
  EXPECT_EQ(gotdata_load_to_add(0xc25dc001), 0x8205c001u);
  // ldx [%l7 + %o0], %o1 becomes mov %o0, %o1; with rd = rs2 a nop.
  EXPECT_EQ(ie_load_to_le(0xd25dc008), 0x92100008u);
  EXPECT_EQ(ie_load_to_le(0xd05dc008), nop_word);
  EXPECT_EQ(with_rs1_g7(0x9005c008), 0x9001c008u);

  // The add in the slot is absorbed into the call's place as the load.
  std::vector<unsigned char> with_add = words({0x40000000, 0x9005c008});
  EXPECT_TRUE(rewrite_gd_call_to_ie(with_add.data(), true));
  EXPECT_EQ(read_word(with_add.data()), 0xd05dc008u);
  EXPECT_EQ(read_word(with_add.data() + 4), add_g7_o0_word);
  std::vector<unsigned char> with_add32 = words({0x40000000, 0x9005c008});
  EXPECT_TRUE(rewrite_gd_call_to_ie(with_add32.data(), false));
  EXPECT_EQ(read_word(with_add32.data()), 0xd005c008u);
  // Another instruction moves up.
  std::vector<unsigned char> other = words({0x40000000, 0x90102001});
  EXPECT_FALSE(rewrite_gd_call_to_ie(other.data(), true));
  EXPECT_EQ(read_word(other.data()), 0x90102001u);
  EXPECT_EQ(read_word(other.data() + 4), add_g7_o0_word);
}

TEST(SparcRelocValues, FieldRanges) {
  EXPECT_TRUE(fits_signed((1 << 20) - 1, 21));
  EXPECT_FALSE(fits_signed(1 << 20, 21));
  EXPECT_TRUE(fits_signed(-(1 << 20), 21));
  EXPECT_TRUE(fits_either(255, 8));
  EXPECT_TRUE(fits_either(-128, 8));
  EXPECT_FALSE(fits_either(256, 8));
  EXPECT_TRUE(fits_unsigned(0xffffffffu, 32));
  EXPECT_FALSE(fits_unsigned(0x100000000u, 32));
}

}  // namespace
}  // namespace quarry::sparc
