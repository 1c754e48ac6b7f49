// Annotated locations of the preprocessor's messages: ranges and the cached
// primary location, the growth of the hint storage, hints frozen by a
// newline, and adjacent replacements merged.
#include "preprocessor/annotated-location.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One file "a.c" whose line 1 has columns up to 127 and line 2 columns.
struct Annotated : ::testing::Test {
  line_map_registry reg;
  source_loc line1 = 0, line2 = 0;
  void SetUp() override {
    linemap_setup(&reg, BUILTINS_LOCATION);
    line_table = &reg;
    linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
    line1 = linemap_start_line(&reg, 1, 100);
    linemap_column_location(&reg, 120);
    line2 = linemap_start_line(&reg, 2, 100);
    linemap_column_location(&reg, 120);
  }
  void TearDown() override {
    line_table = nullptr;
    linemap_release(&reg);
  }
  source_loc at(int column, int line = 1) { return (line == 1 ? line1 : line2) + source_loc(column); }
};

TEST_F(Annotated, RangesAndTheCachedPrimary) {
  annotated_location a(&reg, at(5));
  EXPECT_EQ(a.range_count(), 1);
  EXPECT_TRUE(a.range_at(0)->show_caret);
  EXPECT_EQ(a.fixit_count(), 0);
  a.add_range(at(7), false);
  a.add_range(at(8), false);
  EXPECT_EQ(a.ranges_extra_allocated(), 0);
  a.add_range(at(9), false);  // the fourth range is the first outside
  EXPECT_EQ(a.ranges_extra_allocated(), 16);
  EXPECT_EQ(a.range_location(3), at(9));
  EXPECT_EQ(a.expand_range(3).column, 9);

  EXPECT_EQ(a.expand_range(0).column, 5);
  a.override_column(12);
  source_position p = a.expand_range(0);
  EXPECT_EQ(p.column, 12);
  EXPECT_EQ(p.line, 1);
  EXPECT_STREQ(p.file, "a.c");
  a.set_range(&reg, 0, at(3, 2), true);
  EXPECT_EQ(a.expand_range(0).line, 2);
}

TEST_F(Annotated, HintStorageGrows) {
  annotated_location a(&reg, at(5));
  for (int i = 1; i <= 19; ++i) {
    a.suggest_insert_before(at(i), "x");
    if (i == 2) EXPECT_EQ(a.hints_extra_allocated(), 0);
    if (i == 3) EXPECT_EQ(a.hints_extra_allocated(), 16);
    if (i == 18) EXPECT_EQ(a.hints_extra_allocated(), 16);
  }
  EXPECT_EQ(a.hints_extra_allocated(), 32);
  EXPECT_EQ(a.fixit_count(), 19);
  EXPECT_EQ(a.fixit(18)->start_location(), at(19));
}

TEST_F(Annotated, ANewlineFreezesTheHints) {
  annotated_location a(&reg, at(5));
  a.suggest_insert_before("ok");
  a.suggest_insert_before("two\nlines");
  EXPECT_EQ(a.fixit_count(), 0);
  EXPECT_TRUE(a.hints_refused());
  a.suggest_replace("later");
  EXPECT_EQ(a.fixit_count(), 0);

  // After the text, a newline is fine.
  annotated_location b(&reg, at(5));
  b.suggest_insert_after("x\n");
  ASSERT_EQ(b.fixit_count(), 1);
  EXPECT_EQ(b.fixit(0)->start_location(), at(6));
  // The last column a map can encode has no column after it.
  b.suggest_insert_after(linemap_encode_line_column(&reg, &reg.file_maps[reg.file_used - 1], 2, 127), "y");
  EXPECT_EQ(b.fixit_count(), 0);
  EXPECT_TRUE(b.hints_refused());

  // Locations without exact columns refuse hints.
  annotated_location c(&reg, at(5));
  c.suggest_insert_before("a");
  EXPECT_TRUE(c.reject_fixit_at(0x60000001));
  EXPECT_EQ(c.fixit_count(), 0);
}

TEST_F(Annotated, AdjacentReplacementsMerge) {
  annotated_location a(&reg, at(5));
  a.suggest_replace(source_span{at(5), at(6)}, "x");
  a.suggest_replace(source_span{at(7), at(9)}, "y");
  ASSERT_EQ(a.fixit_count(), 1);
  auto* r = static_cast<fixit_replacement*>(a.fixit(0));
  EXPECT_EQ(r->kind(), FIXIT_REPLACEMENT);
  EXPECT_EQ(r->span().start, at(5));
  EXPECT_EQ(r->span().finish, at(9));
  EXPECT_STREQ(r->text(), "xy");
  EXPECT_EQ(r->length(), 2u);
  EXPECT_TRUE(r->touches_line(reg.file_maps[0].file, 1));
  EXPECT_FALSE(r->touches_line(reg.file_maps[0].file, 2));

  a.suggest_replace(source_span{at(11), at(12)}, "gap");  // column 10 lies between
  EXPECT_EQ(a.fixit_count(), 2);
  a.suggest_insert_before(at(13), "i");
  a.suggest_replace(source_span{at(13), at(13)}, "z");  // never merges into an insertion
  EXPECT_EQ(a.fixit_count(), 4);
  a.suggest_remove(source_span{at(20), at(21)});
  EXPECT_STREQ(a.last_fixit()->text(), "");
  EXPECT_EQ(a.last_fixit()->length(), 0u);
  source_loc end;
  EXPECT_TRUE(a.last_fixit()->end_location(&end));
  EXPECT_EQ(end, at(21));
  EXPECT_FALSE(a.fixit(2)->end_location(&end));
}

}  // namespace
