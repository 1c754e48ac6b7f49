// Annotated locations and fix-it hints.
#include "preprocessor/annotated-location.h"

#include <cstring>

#include "preprocessor/location-expansion.h"

namespace {

// Turns suggestions into owned hint objects and expands ranges into file positions on demand. Each
// suggest function resolves its location through the line maps, passes it to reject_fixit_at, and
// then appends a hint or, for replacements, first tries to extend the last one. A location or text
// that cannot be used leads to drop_fixits, after which later suggestions return at once.
// Expansion of range 0 is cached, so code that changes that range or its column has to clear the
// cache flag.
bool has_newline(const char* text) { return strchr(text, '\n') != nullptr; }

}  // namespace

// Takes its own copy, so the caller's text need not outlive the call. It must not be null.
fixit_hint::fixit_hint(const char* text) : text_(xstrdup(text)), length_(strlen(text)) {}

fixit_insertion::fixit_insertion(source_loc where, const char* text) : fixit_hint(text), where_(where) {}
fixit_insertion::~fixit_insertion() { free(text_); }

// File names are compared by pointer: the line maps hand out one pointer
// per file, and the caller's name came from them too.
bool fixit_insertion::touches_line(const char* file, int line) const {
  source_position p = expand_loc_spelling_point(where_);
  return p.file == file && p.line == line;
}

fixit_replacement::fixit_replacement(source_span span, const char* text) : fixit_hint(text), span_(span) {}
fixit_replacement::~fixit_replacement() { free(text_); }

bool fixit_replacement::touches_line(const char* file, int line) const {
  source_position s = expand_loc_spelling_point(span_.start);
  if (s.file != file || s.line > line) return false;
  source_position f = expand_loc_spelling_point(span_.finish);
  return f.file == file && f.line >= line;
}

// Extends this hint only when the new span starts one column after this one finishes. Columns 5 to
// 6 with "x" followed by 7 to 9 with "y" become 5 to 9 with "xy". Each test comes before the first
// change, so on false the hint is untouched.
bool fixit_replacement::merge_adjacent_replacement(line_map_registry* reg, source_span span, const char* text) {
  source_loc a = linemap_strip_location(reg, span_.finish);
  source_loc b = linemap_strip_location(reg, span.start);
  if (a < RESERVED_LOCATION_COUNT || b < RESERVED_LOCATION_COUNT) return false;
  if (linemap_is_macro_location(reg, a) || linemap_is_macro_location(reg, b)) return false;
  const line_map* ma = linemap_find_map(reg, a);
  const line_map* mb = linemap_find_map(reg, b);
  // Requiring one shared ordinary map means both positions lie in the same file, so comparing line
  // and column is enough.
  if (!ma || ma != mb || linemap_is_macro_map(ma)) return false;
  source_position pa = linemap_expand_location(reg, ma, a);
  source_position pb = linemap_expand_location(reg, mb, b);
  if (pa.line != pb.line || pb.column != pa.column + 1) return false;
  span_.finish = span.finish;
  size_t extra = strlen(text);
  text_ = static_cast<char*>(xrealloc(text_, length_ + extra + 1));
  // The extra byte copies the terminating null along with the text.
  memcpy(text_ + length_, text, extra + 1);
  length_ += extra;
  return true;
}

annotated_location::annotated_location(line_map_registry* reg, source_loc location) : registry_(reg) {
  add_range(location, true);
}

annotated_location::~annotated_location() {
  for (int i = 0; i < hints_.count(); ++i) delete hints_[i];
}

void annotated_location::add_range(source_loc location, bool show_caret) { ranges_.push({location, show_caret}); }

// An index equal to the count appends, and a larger one is ignored. The index must not be
// negative.
void annotated_location::set_range(line_map_registry*, int index, source_loc location, bool show_caret) {
  if (index == ranges_.count()) {
    add_range(location, show_caret);
  } else if (index < ranges_.count()) {
    ranges_[index] = {location, show_caret};
  }
  // An overridden column survives this and is applied to the new primary location as well.
  if (index == 0) have_cached_primary_ = false;
}

source_position annotated_location::expand_range(int index) {
  if (index != 0) return expand_loc_spelling_point(range_location(index));
  if (!have_cached_primary_) {
    cached_primary_ = expand_loc_spelling_point(range_location(0));
    // Zero means no override, so override_column(0) brings back the real column.
    if (column_override_) cached_primary_.column = column_override_;
    have_cached_primary_ = true;
  }
  return cached_primary_;
}

void annotated_location::override_column(int column) {
  column_override_ = column;
  have_cached_primary_ = false;
}

// True tells the caller to stop: either hints were refused earlier, or this location lies beyond
// those with columns and all hints have just been dropped.
bool annotated_location::reject_fixit_at(source_loc where) {
  if (hints_refused_) return true;
  if (where <= LINE_MAP_MAX_LOCATION_WITH_COLS) return false;
  drop_fixits();
  return true;
}

void annotated_location::drop_fixits() {
  hints_refused_ = true;
  for (int i = 0; i < hints_.count(); ++i) delete hints_[i];
  // Emptying the list keeps the destructor from deleting the same hints again.
  hints_.truncate();
}

void annotated_location::suggest_insert_before(source_loc where, const char* text) {
  if (hints_refused_) return;
  source_loc start = linemap_location_range(registry_, where).start;
  if (reject_fixit_at(start)) return;
  if (has_newline(text)) {
    drop_fixits();
    return;
  }
  add_fixit(new fixit_insertion(start, text));
}

void annotated_location::suggest_insert_after(source_loc where, const char* text) {
  if (hints_refused_) return;
  source_loc finish = linemap_location_range(registry_, where).finish;
  if (reject_fixit_at(finish)) return;
  // The finish is the last column covered, so the text goes one further: after column 5 it is
  // inserted at 6.
  source_loc next = linemap_offset_location(registry_, finish, 1);
  if (next == finish) {
    // The next column cannot be named: no exact place for the text.
    drop_fixits();
    return;
  }
  add_fixit(new fixit_insertion(next, text));
}

void annotated_location::suggest_replace(source_span span, const char* text) {
  if (hints_refused_) return;
  span.start = linemap_strip_location(registry_, span.start);
  span.finish = linemap_strip_location(registry_, span.finish);
  if (reject_fixit_at(span.start) || reject_fixit_at(span.finish)) return;
  if (has_newline(text)) {
    drop_fixits();
    return;
  }
  // Only the latest hint is considered, so touching replacements merge when suggested from left to
  // right with nothing in between.
  if (fixit_hint* last = last_fixit())
    if (last->merge_adjacent_replacement(registry_, span, text)) return;
  add_fixit(new fixit_replacement(span, text));
}

void annotated_location::suggest_replace(source_loc where, const char* text) {
  suggest_replace(linemap_location_range(registry_, where), text);
}
