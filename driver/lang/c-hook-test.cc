// The C driver's hook: Objective-C sources add -shared-liborx unless a
// static support library was asked for.
#include <gtest/gtest.h>

#include "driver/lang/language-hooks.h"
#include "driver/core/switches.h"

using namespace driver_lang;

namespace {

// Takes each command line through the real decoder and then the C hook, checking that at most one
// option is added and that it comes last. The bare ".m" is too short to count as a source, and a
// static option prevents the addition whether it stands before or after the source.
TEST(CLanguageHook, ObjectiveCSourcesUseTheSharedSupportLibrary) {
  init_option_obstack();
  struct Case {
    std::vector<const char*> args;
    bool adds;
  } cases[] = {
      {{"orx", "a.m"}, true},
      {{"orx", "b.mi"}, true},
      {{"orx", ".m"}, false},
      {{"orx", "-static", "a.m"}, false},
      {{"orx", "a.m", "-static-liborx"}, false},
      {{"orx", "a.c"}, false},
      {{"orx"}, false},
  };
  for (const Case& c : cases) {
    decoded_option* options;
    unsigned count;
    decode_command_line(unsigned(c.args.size()), c.args.data(), CLASS_DRIVER, &options, &count);
    unsigned before = count;
    int libraries = 0;
    c_language_hook.lang_specific_driver(&options, &count, &libraries);
    EXPECT_EQ(count, before + (c.adds ? 1 : 0)) << c.args.back();
    if (c.adds) EXPECT_STREQ(options[count - 1].command_text, "-shared-liborx");
    EXPECT_EQ(libraries, 0);
    // The hook may have put a larger array in place, so this frees whichever one options now
    // points to.
    free(options);
  }
  EXPECT_EQ(c_language_hook.lang_hook_pre_link(), 0);
}

}  // namespace
