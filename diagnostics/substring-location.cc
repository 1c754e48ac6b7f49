// Locations inside string literals: a diagnostic about a directive in a
// format string can point at the characters themselves. The literal's
// source text is re-read and re-interpreted with the preprocessor's own
// literal reader, which yields one source range per byte of the value.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/source-cache.h"
#include "diagnostics/string-concat.h"
#include "preprocessor/location-expansion.h"
#include "preprocessor/reader.h"
#include "utility/check.h"
#include "utility/owned.h"
#include "utility/xmalloc.h"

// Copies each piece of the literal from its source line, pairs it with a reader that hands out
// locations from the piece's first column, and lets the literal reader turn all pieces into one
// list of ranges, one per byte. The three indexes then select from that list. Each refusal returns
// before *OUT is written.
const char* get_source_location_for_substring(prepx_reader* reader, string_concat_map* map, source_loc string_location,
                                              int literal_type, int caret_index, int start_index, int end_index,
                                              source_loc* out) {
  internal_assert(out);
  if (string_location == UNKNOWN_LOCATION) return "unknown location";
  if (reader->options.track_macro_expansion != 2) return "track_macro_expansion != 2";
  // After a line directive the file and line of a location need not be where the text stands, and
  // the text is read back from them below.
  if (!line_table || line_table->seen_line_directive) return "seen line directive";

  int count = 1;
  source_loc* pieces = &string_location;
  // The result is not tested: without a map, or when the literal is not in it, the count of 1 and
  // the single location set above have to stand.
  if (map) get_string_concatenation(map, string_location, &count, &pieces);

  // The literals' texts as read from the source lines; STRINGS views them.
  std::vector<trove::unique_malloc<unsigned char>> texts;
  std::vector<prepx_string> strings;
  std::vector<string_literal_loc_reader> loc_readers;
  texts.reserve(size_t(count));
  strings.reserve(size_t(count));
  loc_readers.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    source_span span = spelling_span_of(pieces[i]);
    // Macro locations lie at the top of the location space, so one comparison is enough to tell
    // them apart.
    if (span.start >= linemap_lowest_macro_location(line_table)) return "macro expansion";
    if (span.start > LINE_MAP_MAX_LOCATION_WITH_COLS) return "range starts after LINE_MAP_MAX_LOCATION_WITH_COLS";
    if (span.finish > LINE_MAP_MAX_LOCATION_WITH_COLS) return "range ends after LINE_MAP_MAX_LOCATION_WITH_COLS";
    source_position start = expand_loc_spelling_point(span.start);
    source_position finish = expand_loc_spelling_point(span.finish);
    if (!start.file || !finish.file || strcmp(start.file, finish.file) != 0)
      return "range endpoints are in different files";
    // A piece is copied from a single source line. Different pieces may still stand on different
    // lines.
    if (start.line != finish.line) return "range endpoints are on different lines";
    if (finish.column < start.column) return "range endpoints are reversed";
    int length;
    const char* line = read_line_num(start.file, start.line, &length);
    if (!line) return "unable to read source line";
    // Columns start at 1 and the finish is included, so a literal at columns 5 to 11 needs a line
    // of at least 11 bytes.
    if (length < finish.column || start.column < 1) return "line is not wide enough";
    // For columns 5 to 11 this is 7 bytes, copied from offset 4, quotes included.
    size_t text_length = size_t(finish.column - start.column + 1);
    auto* text = static_cast<unsigned char*>(xmalloc(text_length + 1));
    memcpy(text, line + start.column - 1, text_length);
    text[text_length] = 0;
    texts.emplace_back(text);
    // The view's length leaves out the added NUL, and TEXTS keeps the bytes alive until the ranges
    // are made.
    strings.push_back(prepx_string{uint32_t(text_length), text});
    const file_line_map* file_map = nullptr;
    linemap_resolve_location(line_table, span.finish, RESOLVE_EXPANSION_POINT, &file_map);
    if (!file_map) return "unable to read source line";
    // The start is encoded afresh from line and column, so that the reader steps from a plain
    // position at the literal's first character.
    source_loc first = linemap_encode_line_column(line_table, file_map, uint32_t(start.line), uint32_t(start.column));
    loc_readers.emplace_back(first, line_table);
  }

  substring_range_list ranges;
  const char* error =
      prepx_string_literal_ranges(reader, strings.data(), loc_readers.data(), size_t(count), &ranges, literal_type);
  if (error) return error;
  auto in_range = [&](int index) { return index >= 0 && uint32_t(index) < ranges.count; };
  // The caret takes the start of its byte's range and the end index the finish of its own, so an
  // escape such as a tab is covered whole. The terminator has a range too and can be selected.
  if (!in_range(caret_index)) return "caret_idx out of range";
  if (!in_range(start_index)) return "start_idx out of range";
  if (!in_range(end_index)) return "end_idx out of range";
  *out = make_ranged_location(ranges.ranges[caret_index].start, ranges.ranges[start_index].start,
                              ranges.ranges[end_index].finish);
  return nullptr;
}
