// The line-map registry: the first map's start, includers and leaving,
// column bits and encodings, ad-hoc locations, macro expansions, offsets,
// the dumps and the trace of includes.
#include "preprocessor/line-map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "diagnostics/diagnostic.h"
#include "preprocessor/identifier.h"

namespace {

// Each test gets a fresh registry, set up before it and released after it, and drives it the way a
// lexer would: enter a file, start lines, take column locations, then check what the registry
// recorded. State builds up in reg within a test, so the order of calls decides the locations and
// map indexes that later checks expect.
struct Registry : ::testing::Test {
  line_map_registry reg;
  void SetUp() override {
    // A driver reports the library's failed checks through its engine.
    diagnostics::install_internal_compiler_error_reporter();
    linemap_setup(&reg, BUILTINS_LOCATION);
  }
  void TearDown() override { linemap_release(&reg); }
  // Needs at least one file map, since file_used - 1 would wrap at zero. Call it again after
  // anything that may add a map, because the last map may then be a different one.
  const file_line_map* last() { return &reg.file_maps[reg.file_used - 1]; }
  // Resolving comes first because it also yields the map that the resolved location belongs to,
  // and the expansion must be given that matching pair. With RESOLVE_SPELLING a macro token
  // expands to the place where its text is written, and an ad-hoc location to its locus.
  source_position expand(source_loc loc) {
    const file_line_map* m;
    loc = linemap_resolve_location(&reg, loc, RESOLVE_SPELLING, &m);
    return linemap_expand_location(&reg, m, loc);
  }
};

// Runs a FILE* writer against memory and returns what it printed. The writer is a plain function
// pointer, so lambdas passed here can't capture and must get their state through arg.
std::string captured(void (*write)(FILE*, void*), void* arg) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  write(out, arg);
  // Closing flushes the stream and settles text and size, so it has to come before the string is
  // built. The buffer then belongs to this function, which frees it after copying.
  fclose(out);
  std::string r(text, size);
  free(text);
  return r;
}

TEST_F(Registry, FirstMapStartsAt2OrAtThePowerOfTheRangeBits) {
  const file_line_map* m = linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->includer, -1);
  EXPECT_EQ(reg.depth, 1u);
  // The range bits decide where the first map starts, so the second half needs an empty registry.
  // TearDown releases this second one.
  linemap_release(&reg);
  linemap_setup(&reg, BUILTINS_LOCATION);
  reg.default_range_bits = 5;
  m = linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  // With 5 range bits the start moves up from 2 to 32, the next multiple of 2^5, which leaves the
  // low five bits zero.
  EXPECT_EQ(m->start, 32u);
}

TEST_F(Registry, NamesIncludersAndLeaving) {
  EXPECT_STREQ(linemap_record_file_change(&reg, LC_ENTER, 0, "", 1)->file, "<stdin>");
  const file_line_map* v = linemap_record_file_change(&reg, LC_RENAME_VERBATIM, 0, "", 1);
  EXPECT_STREQ(v->file, "");
  // The verbatim request isn't kept as a reason of its own: the map records a plain LC_RENAME.
  EXPECT_EQ(v->reason, LC_RENAME);
  linemap_record_file_change(&reg, LC_RENAME, 0, "main.c", 1);
  source_loc line4 = linemap_start_line(&reg, 4, 10);
  linemap_record_file_change(&reg, LC_ENTER, 2, "b.h", 1);
  // An includer is an index into file_maps. The enter and the two renames made maps 0, 1 and 2, so
  // b.h was included from map 2, main.c.
  EXPECT_EQ(last()->includer, 2);
  EXPECT_EQ(reg.depth, 2u);
  linemap_start_line(&reg, 9, 10);
  // Leaving without a name returns to the includer at the line it had
  // reached, with its system-header byte.
  const file_line_map* back = linemap_record_file_change(&reg, LC_LEAVE, 1, nullptr, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->file, "main.c");
  EXPECT_EQ(back->first_line, 4u);
  // The leave call passed 1 as its system-header argument, yet the map has 0: the includer's value
  // wins.
  EXPECT_EQ(back->sysp, 0);
  EXPECT_EQ(back->includer, -1);
  EXPECT_EQ(reg.depth, 1u);
  EXPECT_GT(back->start, line4);
  // Leaving the main file ends it.
  EXPECT_EQ(linemap_record_file_change(&reg, LC_LEAVE, 0, nullptr, 0), nullptr);
  EXPECT_EQ(reg.depth, 0u);
}

TEST_F(Registry, ColumnBitsAndFreshEncodings) {
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_start_line(&reg, 1, 127);
  // The width must be able to hold the column itself: 127 fits in 7 bits, while 128 needs 8.
  EXPECT_EQ(last()->column_and_range_bits, 7);
  linemap_start_line(&reg, 2, 128);
  EXPECT_EQ(last()->column_and_range_bits, 8);
  source_loc line3 = linemap_start_line(&reg, 3, 4097);
  EXPECT_EQ(last()->column_and_range_bits, 0);
  // With no column bits there is nowhere to store a column, so asking for one gives the location
  // of the line itself.
  EXPECT_EQ(linemap_column_location(&reg, 4097), line3);
  EXPECT_EQ(expand(line3).line, 3);

  // With 12 column bits a jump of 84 lines needs a fresh encoding (84 x 12
  // > 1000) and one of 83 does not.
  linemap_start_line(&reg, 10, 3000);
  ASSERT_EQ(last()->column_and_range_bits, 12);
  uint32_t maps = reg.file_used;
  linemap_start_line(&reg, 10 + 83, 3000);
  EXPECT_EQ(reg.file_used, maps);
  linemap_start_line(&reg, 10 + 83 + 84, 3000);
  EXPECT_EQ(reg.file_used, maps + 1);
  source_loc col = linemap_column_location(&reg, 17);
  EXPECT_EQ(expand(col).line, 177);
  EXPECT_EQ(expand(col).column, 17);
  EXPECT_STREQ(expand(col).file, "a.c");
}

TEST_F(Registry, AdhocLocationsAndPackedSpans) {
  // Must be set before the first file is entered for that file's map to get 5 range bits. One
  // column step is then 32 location units, which is why the offsets below are multiples of 32.
  reg.default_range_bits = 5;
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_start_line(&reg, 1, 100);
  ASSERT_EQ(last()->range_bits, 5);
  source_loc l = linemap_column_location(&reg, 3);
  // The lexer has handed out the span's end before a span is made.
  ASSERT_EQ(linemap_column_location(&reg, 40), l + 37 * 32);
  source_loc packed = linemap_make_adhoc_location(&reg, l, {l, l + 3 * 32}, nullptr);
  // The span ends 3 columns after its locus, and that width fits in the 5 low bits, so it is
  // stored in the location itself without a table entry.
  EXPECT_EQ(packed, l | 3);
  source_span back = linemap_location_range(&reg, packed);
  EXPECT_EQ(back.start, l);
  EXPECT_EQ(back.finish, l + 3 * 32);
  EXPECT_FALSE(linemap_is_bare_location(&reg, packed));
  EXPECT_EQ(linemap_strip_location(&reg, packed), l);
  EXPECT_EQ(linemap_make_adhoc_location(&reg, l, {l, l}, nullptr), l);

  // Five bits hold widths up to 31. This one is 32 columns, so it needs an ad-hoc entry, and
  // asking for the same span again must return the same entry.
  source_loc wide = linemap_make_adhoc_location(&reg, l, {l, l + 32 * 32}, nullptr);
  EXPECT_TRUE(is_adhoc_location(wide));
  EXPECT_EQ(linemap_make_adhoc_location(&reg, l, {l, l + 32 * 32}, nullptr), wide);
  int datum;
  // The span is bare and would pack, but a data pointer has no room in the packed form, so this
  // also becomes an ad-hoc entry.
  source_loc with_data = linemap_make_adhoc_location(&reg, l, {l, l}, &datum);
  EXPECT_NE(with_data, wide);
  EXPECT_EQ(adhoc_location_data(&reg, with_data), &datum);
  EXPECT_EQ(adhoc_location_locus(&reg, with_data), l);
  EXPECT_EQ(expand(with_data).column, 3);
  EXPECT_EQ(linemap_location_range(&reg, wide).finish, l + 32 * 32);
  // Counts the two calls above that were answered without an entry: the width 3 span and the bare
  // one with null data.
  EXPECT_EQ(reg.num_optimized_ranges, 2u);  // a bare span packs as width 0

  // Past 128 entries the array moves; every location still finds its own.
  std::vector<source_loc> locs;
  // Locus and span stay the same while the data pointer changes with i, so the entries differ by
  // their data alone.
  for (int i = 0; i < 300; ++i) locs.push_back(linemap_make_adhoc_location(&reg, l, {l, l}, &locs + i));
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(linemap_make_adhoc_location(&reg, l, {l, l}, &locs + i), locs[i]);
    EXPECT_EQ(adhoc_location_data(&reg, locs[i]), &locs + i);
  }
}

TEST_F(Registry, MacroExpansions) {
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_start_line(&reg, 1, 100);
  source_loc def_a = linemap_column_location(&reg, 10), def_b = linemap_column_location(&reg, 12);
  linemap_start_line(&reg, 5, 100);
  source_loc use = linemap_column_location(&reg, 3);
  prepx_identifier name{reinterpret_cast<const unsigned char*>("M"), 1, 0, 0, 0, 1, 0, {}};
  const macro_expansion_map* m = linemap_add_macro_map(&reg, &name, use, 2);
  ASSERT_NE(m, nullptr);
  // Macro maps take their locations from the top of the range downwards, one for each token: two
  // tokens put the start at 0x7fffffff - 2.
  EXPECT_EQ(m->start, 0x7fffffffu - 2);
  source_loc t0 = linemap_record_macro_token(m, 0, def_a, def_a);
  source_loc t1 = linemap_record_macro_token(m, 1, def_b, def_b);
  EXPECT_TRUE(linemap_is_macro_location(&reg, t0));
  EXPECT_STREQ(macro_map_macro_name(m), "M");
  EXPECT_EQ(linemap_resolve_location(&reg, t1, RESOLVE_EXPANSION_POINT, nullptr), use);
  // Spelling and definition agree here because the token was recorded with def_b for both of its
  // locations.
  EXPECT_EQ(linemap_resolve_location(&reg, t1, RESOLVE_SPELLING, nullptr), def_b);
  EXPECT_EQ(linemap_resolve_location(&reg, t1, RESOLVE_DEFINITION, nullptr), def_b);
  EXPECT_TRUE(linemap_is_from_macro_definition(&reg, t0));
  EXPECT_EQ(linemap_expansion_point_line(&reg, t0), 5);
  // Tokens of one expansion compare by their place in it, not by their
  // common expansion point.
  EXPECT_GT(linemap_compare_locations(&reg, t0, t1), 0);
  EXPECT_LT(linemap_compare_locations(&reg, t1, t0), 0);
  EXPECT_GT(linemap_compare_locations(&reg, def_a, use), 0);
  EXPECT_EQ(linemap_compare_locations(&reg, t0, t0), 0);
  // The exit runs in a child process, so the registry here is unaffected. Status 4 and the message
  // rely on the reporter that SetUp installed.
  EXPECT_EXIT(linemap_resolve_location(&reg, t0, location_resolution_kind(3), nullptr), ::testing::ExitedWithCode(4),
              "in linemap_resolve_location");
}

TEST_F(Registry, OffsetsAndLastLocations) {
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_start_line(&reg, 1, 100);
  source_loc c5 = linemap_column_location(&reg, 5);
  source_loc c8 = linemap_offset_location(&reg, c5, 3);
  EXPECT_EQ(expand(c8).column, 8);
  // Column 127 is the last that 7 column bits hold.
  source_loc c127 = linemap_encode_line_column(&reg, last(), 1, 127);
  // Column 128 would need an eighth bit, so the offset is refused and the location comes back
  // unchanged instead of running into the next line.
  EXPECT_EQ(linemap_offset_location(&reg, c127, 1), c127);

  linemap_record_file_change(&reg, LC_ENTER, 0, "b.h", 1);
  linemap_start_line(&reg, 2, 10);
  linemap_record_file_change(&reg, LC_LEAVE, 0, nullptr, 0);
  linemap_record_file_change(&reg, LC_ENTER, 0, "b.h", 1);
  source_loc in_second = linemap_start_line(&reg, 7, 10);
  linemap_record_file_change(&reg, LC_LEAVE, 0, nullptr, 0);
  source_loc after = linemap_start_line(&reg, 3, 10);
  source_loc last_b;
  ASSERT_TRUE(linemap_file_last_location(&reg, "b.h", &last_b));
  EXPECT_GE(last_b, in_second);
  EXPECT_LT(last_b, after);
  EXPECT_FALSE(linemap_file_last_location(&reg, "c.h", &last_b));
}

TEST_F(Registry, Dumps) {
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_start_line(&reg, 3, 10);
  linemap_record_file_change(&reg, LC_ENTER, 1, "b.h", 1);
  source_loc in_b = linemap_start_line(&reg, 2, 10);
  prepx_identifier name{reinterpret_cast<const unsigned char*>("MAX"), 3, 0, 0, 0, 1, 0, {}};
  const macro_expansion_map* m = linemap_add_macro_map(&reg, &name, in_b, 1);
  linemap_record_macro_token(m, 0, in_b, in_b);

  std::string all =
      captured([](FILE* f, void* r) { linemap_dump_registry(f, static_cast<line_map_registry*>(r), 9, 9); }, &reg);
  // Map addresses change from run to run, so they are masked before the text is compared.
  // Locations that depend on how lines were encoded are read from the registry instead of being
  // written out.
  std::string pinned = std::regex_replace(all, std::regex(R"(\[0x[0-9a-f]+\])"), "[P]");
  EXPECT_EQ(pinned,
            "# of ordinary maps:  2\n"
            "# of macro maps:     1\n"
            "Include stack depth: 2\n"
            "Highest location:    " +
                std::to_string(reg.highest_location) +
                "\n"
                "\nOrdinary line maps\n"
                "Map #0 [P] - LOC: 2 - REASON: LC_ENTER - SYSP: no\nFile: a.c:1\nIncluded from: [-1] None\n\n"
                "Map #1 [P] - LOC: " +
                std::to_string(reg.file_maps[1].start) +
                " - REASON: LC_ENTER - SYSP: yes\nFile: b.h:1\nIncluded from: [0] a.c\n\n"
                "\n"
                "\nMacro line maps\n"
                "Map #0 [P] - LOC: 2147483646 - REASON: LC_ENTER_MACRO - SYSP: no\nMacro: MAX (1 tokens)\n\n"
                "\n");

  // The writer gets a single pointer, so the registry and the location travel together. The struct
  // is passed by address, which lets the second capture just change loc.
  struct Arg {
    line_map_registry* reg;
    source_loc loc;
  } arg{&reg, in_b};
  std::string loc = captured(
      [](FILE* f, void* a) {
        auto* x = static_cast<Arg*>(a);
        linemap_dump_location(x->reg, x->loc, f);
      },
      &arg);
  EXPECT_EQ(std::regex_replace(loc, std::regex(R"(M:0x[0-9a-f]+)"), "M:P"),
            "{P:b.h;F:a.c;L:2;C:0;S:1;M:P;E:0,LOC:" + std::to_string(in_b) + ",R:" + std::to_string(in_b) + "}");
  arg.loc = m->start;
  loc = captured(
      [](FILE* f, void* a) {
        auto* x = static_cast<Arg*>(a);
        linemap_dump_location(x->reg, x->loc, f);
      },
      &arg);
  EXPECT_NE(loc.find("F:N/A;L:2;C:0;S:1;"), std::string::npos) << loc;
  EXPECT_NE(loc.find(";E:1,"), std::string::npos) << loc;

  line_map_stats s;
  linemap_fill_stats(&reg, &s);
  EXPECT_EQ(s.num_ordinary_maps_used, 2u);
  EXPECT_EQ(s.ordinary_maps_used_size, 64u);
  EXPECT_EQ(s.num_macro_maps_used, 1u);
  EXPECT_EQ(s.macro_maps_used_size, 40u);
  // The one token stores two 4-byte locations, 8 bytes in all. Both are in_b, so 4 of those bytes
  // count as duplicated.
  EXPECT_EQ(s.macro_maps_locations_size, 8u);
  EXPECT_EQ(s.duplicated_macro_maps_locations_size, 4u);

  testing::internal::CaptureStderr();
  linemap_report_unclosed_files(&reg);
  // Neither file has been left, yet the report names b.h alone: the main file is expected to be
  // still open.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "line-map: file \"b.h\" entered but not left\n");
}

TEST_F(Registry, TraceOfIncludes) {
  // Set before the first enter so that a.c is traced too. The dots show nesting below the main
  // file: none for a.c, one for b.h, two for c.h.
  reg.trace_includes = true;
  testing::internal::CaptureStderr();
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_record_file_change(&reg, LC_ENTER, 0, "b.h", 1);
  linemap_record_file_change(&reg, LC_ENTER, 0, "c.h", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " a.c\n. b.h\n.. c.h\n");
}

}  // namespace
