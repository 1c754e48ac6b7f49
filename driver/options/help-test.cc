// Wrapping of help texts and the settings column.
#include <string>

#include "driver/options/test-fixture.h"

namespace {

using HelpTest = OptionsTest;

std::string wrapped(const char* help, const char* item, unsigned width) {
  testing::internal::CaptureStdout();
  print_wrapped_help(help, item, unsigned(strlen(item)), width);
  return testing::internal::GetCapturedStdout();
}

TEST_F(HelpTest, Wrapping) {
  EXPECT_EQ(wrapped("Short text.", "-x", 80), "  -x                          Short text.\n");
  // Room for 20 characters: cut at the last blank before it.
  EXPECT_EQ(wrapped("aaaa bbbb cccc dddd eeee", "-x", 50),
            "  -x                          aaaa bbbb cccc dddd\n"
            "                              eeee\n");
  // After a dash that follows a letter.
  EXPECT_EQ(wrapped("aaaaaaaaaaaaaaaa-bbbbbbbbbb", "-x", 50),
            "  -x                          aaaaaaaaaaaaaaaa-\n"
            "                              bbbbbbbbbb\n");
  // A width below 30 leaves no room: one word per line.
  EXPECT_EQ(wrapped("one two three", "-x", 29),
            "  -x                          one\n"
            "                              two\n"
            "                              three\n");
  // An item wider than the column widens it.
  EXPECT_EQ(wrapped("t", "-a-very-long-option-name-of-40-characters", 80),
            "  -a-very-long-option-name-of-40-characters t\n");
}

// Items of 28 and 29 characters: under 29 two tabs precede the setting,
// from 29 on one.
TEST_F(HelpTest, SettingsColumnTabs) {
  testing::internal::CaptureStdout();
  print_option_listing(1u << 4, UNDOCUMENTED, 0, 200, &values, 1u << 4);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  -Wdiscarded-array-qualifiers \t\t[enabled]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  -Wdeclaration-after-statement \t[enabled]\n"), std::string::npos) << out;
  testing::internal::CaptureStdout();
  print_option_listing(CLASS_TARGET, UNDOCUMENTED, 0, 200, &values, CLASS_TARGET);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  -mcmodel=[large|small|tiny] \t\tsmall\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  -mtls-size=[12|24|32|48]    \t\t[default]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  -march=ARCH                 \t\t\n"), std::string::npos) << out;
}

TEST_F(HelpTest, QuietListsHelpTexts) {
  values.opt_quiet = 1;
  values.help_width = 80;
  testing::internal::CaptureStdout();
  print_specific_help(CLASS_TARGET, UNDOCUMENTED, 0, &values, CLASS_TARGET);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("The following options are target specific:\n", 0), 0u);
  EXPECT_NE(out.find("  -march=ARCH                 Use features of architecture ARCH.\n"), std::string::npos) << out;
  testing::internal::CaptureStdout();
  print_specific_help(1u << 8, CL_LANG_ALL & ~(1u << 8), 0, &values, CLASS_TARGET);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("The following options are specific to just the language LTO:\n"), std::string::npos) << out;
  testing::internal::CaptureStdout();
  print_specific_help(1u << 3, CL_LANG_ALL & ~(1u << 3), 0, &values, CLASS_TARGET);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" None found.  Use --help=BRIG to show *all* the options supported by the BRIG front-end.\n"),
            std::string::npos)
      << out;
}

}  // namespace
