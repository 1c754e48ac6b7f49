// Locations of bytes inside string literals, through the preprocessor's
// lexer and literal reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/source-cache.h"
#include "diagnostics/string-concat.h"
#include "preprocessor/location-expansion.h"
#include "preprocessor/reader-internal.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

using namespace diagnostics;

namespace {

// Each test lexes one source text through a real reader, then asks for locations inside the
// literals it collected. The same text goes to a file as well as to the lexer's buffer, because
// the code under test reads the source line back from the file, and the two must agree column for
// column.
struct Literals : ::testing::Test {
  test_support::Temp_dir dir;
  std::string path;
  line_map_registry reg;
  prepx_reader* reader = nullptr;
  std::vector<std::string> diags;
  std::vector<prepx_token> strings;
  std::string text;

  void lex(const std::string& source) {
    text = source;
    path = dir.write("s.c", source);
    linemap_setup(&reg, BUILTINS_LOCATION);
    // The lookup works on the global table, not on a parameter, so it has to point at this
    // fixture's registry.
    line_table = &reg;
    linemap_record_file_change(&reg, LC_ENTER, 0, path.c_str(), 1);
    reader = prepx_create_reader(lang_gnuc11, nullptr, &reg);
    test_reader::captured = &diags;
    reader->callbacks.diagnostic = test_reader::record;
    prepx_setup_converters(reader);
    auto* buf = static_cast<unsigned char*>(xmalloc(text.size() + 16));
    memcpy(buf, text.data(), text.size());
    // The 16 spare bytes are zeroed, then the first becomes a newline at the very index passed to
    // push_buffer as the length.
    memset(buf + text.size(), 0, 16);
    buf[text.size()] = '\n';
    owned = buf;
    prepx::push_buffer(reader, buf, text.size(), false);
    for (;;) {
      const prepx_token* t = prepx::lex_token(reader);
      if (t->type == PX_EOF) break;
      // Tokens are copied in source order, so strings[0] is the first literal of the text.
      if (t->type == PX_STRING || t->type == PX_WSTRING) strings.push_back(*t);
    }
  }
  // The reader goes before the buffer it was lexing from, and line_table is cleared before its
  // registry is released so that it does not dangle.
  void TearDown() override {
    if (reader) prepx_destroy_reader(reader);
    free(owned);
    source_cache_release();
    line_table = nullptr;
    linemap_release(&reg);
  }
  // Gives "caret start-finish" in columns: "8 7-10" is a caret at column 8 under a range from 7 to
  // 10.
  std::string columns(source_loc loc) {
    source_span span = linemap_location_range(&reg, loc);
    return std::to_string(expand_loc_spelling_point(loc).column) + " " +
           std::to_string(expand_loc_spelling_point(span.start).column) + "-" +
           std::to_string(expand_loc_spelling_point(span.finish).column);
  }
  unsigned char* owned = nullptr;
};

TEST_F(Literals, BytesOfAPlainString) {
  // The opening quote is at column 5, so a is 6, b is 7, the escape is 8 to 9, c is 10 and the
  // closing quote is 11.
  lex("x = \"ab\\tc\";\n");
  ASSERT_EQ(strings.size(), 1u);
  source_loc out = 0;
  // Byte 2 is the tab: its range covers the two characters of the escape.
  ASSERT_EQ(get_source_location_for_substring(reader, nullptr, strings[0].src_loc, PX_STRING, 2, 1, 3, &out), nullptr);
  EXPECT_EQ(columns(out), "8 7-10");
  // The value has four bytes and the terminator adds a fifth range, so 4 is the last valid index
  // and 5 is refused.
  EXPECT_STREQ(get_source_location_for_substring(reader, nullptr, strings[0].src_loc, PX_STRING, 0, 0, 5, &out),
               "end_idx out of range");
  EXPECT_STREQ(get_source_location_for_substring(reader, nullptr, strings[0].src_loc, PX_STRING, -1, 0, 1, &out),
               "caret_idx out of range");
  // A refusal must leave the output as it was, which the odd starting value makes visible.
  source_loc untouched = 77;
  EXPECT_STREQ(get_source_location_for_substring(reader, nullptr, 0, PX_STRING, 0, 0, 0, &untouched),
               "unknown location");
  EXPECT_EQ(untouched, 77u);
  reader->options.track_macro_expansion = 1;
  EXPECT_STREQ(get_source_location_for_substring(reader, nullptr, strings[0].src_loc, PX_STRING, 0, 0, 0, &out),
               "track_macro_expansion != 2");
  EXPECT_TRUE(diags.empty());
}

TEST_F(Literals, WideStringRangesAndConcatenation) {
  lex("f(L\"ab\", \"cd\" \"ef\");\n");
  ASSERT_EQ(strings.size(), 3u);
  // L"ab": the prefix and quote take a location each, then a and b, then
  // the closing quote for the terminator. Ranges need the identity as the
  // wide set: 8-bit wide characters.
  reader->options.wchar_precision = 8;
  // lex already set up the converters with the old width, so they are released and set up again
  // after the option changes.
  prepx_release_converters(reader);
  prepx_setup_converters(reader);
  prepx_string s = strings[0].val.str;
  string_literal_loc_reader loc(strings[0].src_loc, &reg);
  substring_range_list ranges;
  ASSERT_EQ(prepx_string_literal_ranges(reader, &s, &loc, 1, &ranges, PX_WSTRING), nullptr);
  ASSERT_EQ(ranges.count, 3u);
  EXPECT_EQ(expand_loc_spelling_point(ranges.ranges[0].start).column, 5);
  EXPECT_EQ(expand_loc_spelling_point(ranges.ranges[2].start).column, 7);

  string_concat_map* map;
  create_string_concat_map(&map);
  // The map is keyed by the first piece, so the lookup below passes the location of "cd" to reach
  // both.
  source_loc pieces[] = {strings[1].src_loc, strings[2].src_loc};
  record_string_concatenation(map, 2, pieces);
  source_loc out;
  // Bytes 1 to 2 of "cdef" straddle the two pieces.
  ASSERT_EQ(get_source_location_for_substring(reader, map, strings[1].src_loc, PX_STRING, 1, 1, 2, &out), nullptr);
  // d is at column 12 and e at 16, so the range also spans the quotes and the blank between the
  // pieces.
  EXPECT_EQ(columns(out), "12 12-16");
  release_string_concat_map(map);
}

TEST_F(Literals, RefusedCases) {
  // The backslash-newline splits the literal over two lines, yet it is still lexed as one token.
  lex("s = \"a\\\nb\";\n");
  ASSERT_EQ(strings.size(), 1u);
  source_loc out;
  EXPECT_STREQ(get_source_location_for_substring(reader, nullptr, strings[0].src_loc, PX_STRING, 0, 0, 0, &out),
               "range endpoints are on different lines");
}

TEST_F(Literals, ExecutionSetMustBeTheSourceSet) {
  lex("s = \"a\";\n");
  // The converter is swapped after lexing, so the refusal comes from the literal reader and is
  // passed on unchanged.
  reader->narrow_conv.function = prepx::utf8_to_utf32_converter;
  source_loc out;
  EXPECT_STREQ(get_source_location_for_substring(reader, nullptr, strings[0].src_loc, PX_STRING, 0, 0, 0, &out),
               "execution character set != source character set");
}

}  // namespace
