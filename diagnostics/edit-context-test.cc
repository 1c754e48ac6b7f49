// The edit context of fix-it hints: insertions mapped through earlier edits,
// a replacement across lines, hunks joined when close, and the coloured diff
// of a file without its last newline.
#include "diagnostics/edit-context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "diagnostics/source-cache.h"
#include "diagnostics/text-printer.h"
#include "tests/support/test-support.h"

namespace {

// A file of N lines "line K" entered into a line table of its own.
struct Edits : ::testing::Test {
  test_support::Temp_dir dir;
  line_map_registry reg;
  std::string path;
  const char* name = nullptr;
  void make(int lines, bool final_newline = true) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + (i < lines || final_newline ? "\n" : "");
    path = dir.write("f.c", text);
    // The copy gives the line table and the tests' lookups one name pointer; TearDown frees it
    // only after the line table is released.
    name = strdup(path.c_str());
    linemap_setup(&reg, BUILTINS_LOCATION);
    line_table = &reg;
    linemap_record_file_change(&reg, LC_ENTER, 0, name, 1);
    // Each line is started and given a location at column 20 before at() encodes positions on it.
    for (int i = 1; i <= lines; ++i) {
      linemap_start_line(&reg, i, 100);
      linemap_column_location(&reg, 20);
    }
  }
  void TearDown() override {
    source_cache_release();
    line_table = nullptr;
    linemap_release(&reg);
    free(const_cast<char*>(name));
  }
  source_loc at(int line, int column) {
    return linemap_encode_line_column(&reg, &reg.file_maps[reg.file_used - 1], line, column);
  }
  // Takes ownership of a string from the edit context and frees it; null becomes "<null>", so that
  // a comparison fails with a readable value.
  std::string take(char* s) {
    std::string r = s ? s : "<null>";
    free(s);
    return r;
  }
};

TEST_F(Edits, InsertionsMapThroughEarlierEdits) {
  make(3);
  edit_context ctx;
  annotated_location a(&reg, at(2, 1));
  a.suggest_insert_before(at(2, 5), "AB");  // "line" | " 2"
  ctx.add_fixits(&a);
  annotated_location b(&reg, at(2, 1));
  b.suggest_insert_before(at(2, 7), "CD");  // after "2", past the first text
  ctx.add_fixits(&b);
  // The first insertion turns 7 into 9; the second was recorded at 9 and, as it also moves its own
  // column, turns 9 into 11.
  EXPECT_EQ(ctx.effective_column(name, 2, 7), 11);  // behind both texts
  EXPECT_EQ(take(ctx.content_of(name)), "line 1\nlineAB 2CD\nline 3\n");
  EXPECT_EQ(take(ctx.diff_text(true)),
            "--- " + path + "\n+++ " + path + "\n@@ -1,3 +1,3 @@\n line 1\n-line 2\n+lineAB 2CD\n line 3\n");
}

TEST_F(Edits, ACrossLineReplacementInvalidates) {
  make(3);
  edit_context ctx;
  annotated_location a(&reg, at(1, 1));
  a.suggest_replace(source_span{at(1, 2), at(2, 3)}, "x");
  ctx.add_fixits(&a);
  EXPECT_FALSE(ctx.valid());
  EXPECT_EQ(ctx.diff_text(false), nullptr);
  EXPECT_EQ(ctx.content_of(name), nullptr);
}

TEST_F(Edits, HunksJoinWithinSixLines) {
  make(30);
  auto diff_of = [&](std::vector<int> lines) {
    edit_context ctx;
    for (int l : lines) {
      annotated_location a(&reg, at(l, 1));
      a.suggest_replace(source_span{at(l, 1), at(l, 4)}, "LINE");
      ctx.add_fixits(&a);
    }
    std::string d = take(ctx.diff_text(false));
    std::string headers;
    // A header holds "@@" twice, so the search resumes at the end of its line.
    for (size_t p = d.find("@@"); p != std::string::npos; p = d.find("@@", d.find('\n', p)))
      headers += d.substr(p, d.find('\n', p) - p) + "\n";
    return headers;
  };
  EXPECT_EQ(diff_of({10, 16}), "@@ -7,13 +7,13 @@\n");
  EXPECT_EQ(diff_of({10, 17}), "@@ -7,7 +7,7 @@\n@@ -14,7 +14,7 @@\n");
  EXPECT_EQ(diff_of({2}), "@@ -1,5 +1,5 @@\n");
  EXPECT_EQ(diff_of({29}), "@@ -26,5 +26,5 @@\n");
}

TEST_F(Edits, ColouredDiffAndMissingNewline) {
  make(2, false);
  edit_context ctx;
  annotated_location a(&reg, at(2, 1));
  a.suggest_replace(source_span{at(2, 6), at(2, 6)}, "two");
  ctx.add_fixits(&a);
  EXPECT_EQ(take(ctx.content_of(name)), "line 1\nline two");
  text_printer pp;
  pp.show_color = true;
  ctx.print_diff(&pp, true);
  // The last diff row ends in a newline although the file has none; content_of keeps the file's
  // own ending.
  EXPECT_EQ(std::string(pp_text_so_far(&pp)),
            "\033[01m\033[K--- " + path + "\n+++ " + path + "\n\033[m\033[K" +
                "\033[36m\033[K@@ -1,2 +1,2 @@\n\033[m\033[K line 1\n" +
                "\033[31m\033[K-line 2\n\033[m\033[K\033[32m\033[K+line two\n\033[m\033[K");
}

}  // namespace
