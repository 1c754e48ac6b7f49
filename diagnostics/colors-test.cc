// The diagnostic colours: the defaults, the environment's settings, a
// malformed item ending the parse, and "auto" asking for a terminal.
#include "diagnostics/colors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each case on the table's defaults and puts them back afterwards.
struct Colors : ::testing::Test {
  // The start pointers in table order. SetUp and TearDown walk color_table the same way, so
  // defaults[i] belongs to the row at step i.
  std::vector<char*> defaults;
  void SetUp() override {
    for (color_entry* e = color_table; e->name; ++e) defaults.push_back(e->start);
  }
  void TearDown() override {
    size_t i = 0;
    for (color_entry* e = color_table; e->name; ++e, ++i) {
      // A sequence marked owned came from xmalloc in parse_color_env. The defaults are string
      // literals and must not reach free, so owned is cleared once they are back.
      if (e->owned) free(e->start);
      e->start = defaults[i];
      e->owned = false;
    }
    unsetenv("ORX_COLORS");
  }
  std::string start(const char* name) { return color_start(true, name); }
};

TEST_F(Colors, Defaults) {
  unsetenv("ORX_COLORS");
  EXPECT_TRUE(colorize_init(DIAGNOSTICS_COLOR_YES));
  EXPECT_EQ(start("error"), "\033[01;31m\033[K");
  EXPECT_EQ(start("warning"), "\033[01;35m\033[K");
  EXPECT_EQ(start("diff-hunk"), "\033[36m\033[K");
  // Lookup compares whole names, so "errors" does not match the row "error" and gives empty text.
  EXPECT_EQ(start("errors"), "");
  EXPECT_EQ(std::string(color_start(false, "error")), "");
  EXPECT_EQ(std::string(color_stop(true)), "\033[m\033[K");
  EXPECT_EQ(std::string(color_stop(false)), "");
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_NO));
}

TEST_F(Colors, Environment) {
  // Set but empty differs from unset: it turns colours off even under the YES rule.
  setenv("ORX_COLORS", "", 1);
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_YES));

  // "foo" has no row and "note" has no '=', so both are skipped without ending the parse.
  setenv("ORX_COLORS", "error=01;32:foo=1:note", 1);
  EXPECT_TRUE(colorize_init(DIAGNOSTICS_COLOR_YES));
  EXPECT_EQ(start("error"), "\033[01;32m\033[K");
  EXPECT_EQ(start("note"), "\033[01;36m\033[K");
  // A second setting replaces (and frees) the first.
  setenv("ORX_COLORS", "error=7", 1);
  EXPECT_TRUE(parse_color_env());
  EXPECT_EQ(start("error"), "\033[7m\033[K");
}

TEST_F(Colors, ParsingStopsAtAMalformedItem) {
  // The 'x' ends the parse before the ':' that would store "warning", and "error=31" is not
  // reached.
  setenv("ORX_COLORS", "warning=3x:error=31", 1);
  EXPECT_TRUE(parse_color_env());
  EXPECT_EQ(start("warning"), "\033[01;35m\033[K");
  EXPECT_EQ(start("error"), "\033[01;31m\033[K");
  // "locus" is stored at its ':' and stays; the empty name before "=1" then ends the parse, so
  // "quote" keeps its default.
  setenv("ORX_COLORS", "locus=4:=1:quote=4", 1);
  EXPECT_TRUE(parse_color_env());
  EXPECT_EQ(start("locus"), "\033[4m\033[K");
  EXPECT_EQ(start("quote"), "\033[01m\033[K");
}

TEST_F(Colors, AutoNeedsATerminal) {
  setenv("TERM", "dumb", 1);
  EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_AUTO));
  setenv("TERM", "xterm", 1);
  if (!isatty(2)) EXPECT_FALSE(colorize_init(DIAGNOSTICS_COLOR_AUTO));
  EXPECT_EXIT(colorize_init(7), ::testing::ExitedWithCode(4), "in colorize_init");
}

}  // namespace
