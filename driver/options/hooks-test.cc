// The AArch64 record of option hooks and the default hooks it is filled with.
#include <gtest/gtest.h>

#include <vector>

#include "driver/options/hooks.h"
#include "driver/options/opts.h"

using namespace driver_options;

namespace {

using ::testing::ExitedWithCode;

// Calls the functions in the target's hook record and checks its plain fields, then checks that
// the never-called hook ends the process.
TEST(Hooks, AArch64Record) {
  const target_option_hook_set& h = target_option_hooks;
  decoded_option strict{};
  strict.option_index = OPT_mstrict_align;
  strict.value = 1;
  option_variables values{};
  EXPECT_TRUE(h.handle_option(&values, nullptr, &strict, 0));
  EXPECT_EQ(values.target_flags, 4);
  h.init_options(nullptr);
  ASSERT_NE(h.optimization_defaults, nullptr);
  std::vector<int> rules;
  // The row with rule 0 ends the walk and is not pushed; the expected rules are 3, 3 and 6 in the
  // enum.
  for (const default_option_row* r = h.optimization_defaults; r->level_rule; ++r) rules.push_back(r->level_rule);
  EXPECT_EQ(rules, (std::vector<int>{LEVEL_1_UP, LEVEL_1_UP, LEVEL_2_UP}));
  h.default_params();
  EXPECT_EQ(h.default_target_flags, 0);
  EXPECT_EQ(h.unwind_info_style(), 2);
  EXPECT_EQ(h.supports_split_stack(), 0);
  EXPECT_FALSE(h.unwind_tables_default);
  EXPECT_TRUE(h.have_named_sections);
  // The call ends its process, so EXPECT_EXIT runs it in a child and reads the status there.
  EXPECT_EXIT(hook_int_rtx_insn_unreachable(nullptr), ExitedWithCode(4),
              "internal compiler error: in hook_int_rtx_insn_unreachable, at driver/options/hooks.cc:");
}

}  // namespace
