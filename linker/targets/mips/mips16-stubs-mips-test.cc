// Which symbol a MIPS16 stub section serves, by the order of its
// relocations, and which of them go on to the ordinary scan.
#include "linker/targets/mips/mips16-stubs-mips.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarry {
namespace {

constexpr unsigned int none = 0, r_26 = 4, r_hi16 = 5;

TEST(Mips16Stubs, FirstNoneRelocationNamesTheTarget) {
  // The symbols are only compared, never read.
  char symbols[2];
  Global_symbol* g = reinterpret_cast<Global_symbol*>(&symbols[0]);
  Global_symbol* h = reinterpret_cast<Global_symbol*>(&symbols[1]);
  struct Step {
    unsigned int r_type, r_sym;
    Global_symbol* gsym;
    bool goes_on;
  };
  struct Case {
    std::vector<Step> steps;
    unsigned int local;
    Global_symbol* global;
  };
  const Case cases[] = {
      // Without R_MIPS_NONE the first relocation names it.
      {{{r_hi16, 3, nullptr, true}, {r_26, 0, g, true}}, 3, nullptr},
      // The first R_MIPS_NONE overrides, and a later one changes nothing.
      {{{r_26, 3, nullptr, true}, {none, 0, g, false}, {none, 0, h, false}, {r_hi16, 5, nullptr, true}}, 0, g},
      {{{none, 0, h, false}, {r_26, 0, g, true}}, 0, h},
      // Relocations against symbol 0 name nothing.
      {{{none, 0, nullptr, false}}, 0, nullptr},
      {{{r_26, 0, nullptr, true}, {r_hi16, 2, nullptr, true}}, 2, nullptr},
  };
  for (const Case& c : cases) {
    Mips16_stub_section stub(nullptr, 4);
    for (const Step& step : c.steps) EXPECT_EQ(stub.note_reloc(step.r_type, step.r_sym, step.gsym), step.goes_on);
    EXPECT_EQ(stub.target_local(), c.local);
    EXPECT_EQ(stub.target_global(), c.global);
    EXPECT_EQ(stub.has_target(), c.local != 0 || c.global != nullptr);
  }
}

// The local sets ignore indexes past the object's local symbols; a kept
// local stub stays the first one kept for its symbol.
TEST(Mips16Stubs, LocalSetsAndFirstKeptStub) {
  Mips16_stubs stubs(4);
  stubs.note_local_outside(3);
  stubs.note_local_outside(9);
  stubs.note_local_called(1);
  EXPECT_TRUE(stubs.local_outside(3));
  EXPECT_FALSE(stubs.local_outside(9));
  EXPECT_FALSE(stubs.local_outside(1));
  EXPECT_TRUE(stubs.local_called(1));
  Mips16_stub_section* first = stubs.record(nullptr, 5);
  Mips16_stub_section* second = stubs.record(nullptr, 6);
  EXPECT_EQ(stubs.record(nullptr, 5), first);
  stubs.keep_local_fn_stub(3, first);
  stubs.keep_local_fn_stub(3, second);
  EXPECT_EQ(stubs.local_fn_stub(3), first);
  EXPECT_EQ(stubs.local_call_stub(3), nullptr);
  ASSERT_EQ(stubs.records().size(), 2u);
  EXPECT_EQ(stubs.records().begin()->first, 5u);
}

}  // namespace
}  // namespace quarry
