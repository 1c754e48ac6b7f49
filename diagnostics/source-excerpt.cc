// The source excerpt under a diagnostic: the source lines, an annotation
// line with the caret and '~' under the ranges, and a line of fix-it
// suggestions; lines far apart are printed as separate spans, each behind
// its own location heading.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "diagnostics/colors.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/source-cache.h"
#include "preprocessor/location-expansion.h"
#include "utility/check.h"

namespace {

// Lines and columns count from 1, and the finish column belongs to the range. The caret has its
// own position, which need not be the start of the range.
struct excerpt_range {
  int start_line, start_column, finish_line, finish_column;
  bool show_caret;
  int caret_line, caret_column;
};

struct line_span {
  int first, last;
};

// The range is an index into the layout's ranges and doubles as the colour state.
struct cell_state {
  int range;
  bool draw_caret;
};

// Negative, so that they cannot collide with the range indices from 0 up that begin_state also
// takes.
constexpr int STATE_NORMAL = -1, STATE_INSERT = -2, STATE_DELETE = -3;

// Tracks the colour now in force and writes an escape only when it changes, so callers may ask for
// a state on each character.
class excerpt_colorizer {
 public:
  excerpt_colorizer(text_printer* pp, int kind) : pp_(pp), kind_(kind) {
    bool c = pp->show_color;
    range1_ = color_start(c, "range1");
    range2_ = color_start(c, "range2");
    insert_ = color_start(c, "fixit-insert");
    delete_ = color_start(c, "fixit-delete");
    stop_ = color_stop(c);
  }
  void begin_state(int state) {
    if (state == state_) return;
    // The old colour is closed before a new one opens. STATE_NORMAL has no sequence of its own, so
    // going back to it writes just this stop.
    if (state_ != STATE_NORMAL) pp_put_string(pp_, stop_);
    state_ = state;
    switch (state) {
      case STATE_NORMAL:
        break;
      case STATE_INSERT:
        pp_put_string(pp_, insert_);
        break;
      case STATE_DELETE:
        pp_put_string(pp_, delete_);
        break;
      // The first range takes the colour of the diagnostic kind. The others alternate: 1 and 3 use
      // range1, 2 and 4 use range2.
      case 0: {
        const char* name = diagnostic_kind_color(kind_);
        if (name) pp_put_string(pp_, color_start(pp_->show_color, name));
        break;
      }
      default:
        internal_assert(state >= 0);
        pp_put_string(pp_, state % 2 ? range1_ : range2_);
    }
  }

 private:
  text_printer* pp_;
  int kind_;
  int state_ = STATE_NORMAL;
  const char *range1_, *range2_, *insert_, *delete_, *stop_;
};

// Decides whether two locations can be drawn in the same excerpt. Two tokens of one macro
// expansion are followed to their spellings and compared again; a macro location against one from
// any other map is refused; two file maps agree if they share the same file pointer.
bool locations_compatible(source_loc a, source_loc b) {
  line_map_registry* reg = line_table;
  // Limits how many nested expansions are followed; past that the locations count as incompatible.
  for (int steps = 0; steps < 1000; ++steps) {
    a = linemap_strip_location(reg, a);
    b = linemap_strip_location(reg, b);
    if (a < RESERVED_LOCATION_COUNT || b < RESERVED_LOCATION_COUNT) return a == b;
    const line_map* ma = linemap_find_map(reg, a);
    const line_map* mb = linemap_find_map(reg, b);
    if (ma == mb) {
      if (!linemap_is_macro_map(ma)) return true;
      auto* m = static_cast<const macro_expansion_map*>(ma);
      a = macro_map_token_spelling(m, a);
      b = macro_map_token_spelling(m, b);
      continue;
    }
    if (linemap_is_macro_map(ma) || linemap_is_macro_map(mb) || !ma || !mb) return false;
    return static_cast<const file_line_map*>(ma)->file == static_cast<const file_line_map*>(mb)->file;
  }
  return false;
}

// The constructor settles everything that depends on the diagnostic as a whole: which ranges and
// hints can be shown, which lines are needed and how far to scroll. print then walks the spans and
// draws line by line.
class layout {
 public:
  layout(diagnostic_engine* e, annotated_location* where, int kind)
      : engine_(e), pp_(e->printer), colorizer_(e->printer, kind), colorize_source_(e->colorize_source) {
    primary_ = where->expand_range(0);
    source_loc primary_loc = where->primary_location();
    for (int i = 0; i < where->range_count(); ++i) {
      const highlighted_range* r = where->range_at(i);
      source_span span = linemap_location_range(line_table, r->location);
      source_position start = expand_loc_spelling_point(span.start);
      source_position finish = expand_loc_spelling_point(span.finish);
      source_position caret = expand_loc_spelling_point(r->location);
      // The caret of the first range uses the same expansion as the primary position, so that both
      // name the same line and column. Other carets use their spelling point.
      if (i == 0) caret = primary_;
      if (start.file != primary_.file || finish.file != primary_.file) continue;
      if (r->show_caret && caret.file != primary_.file) continue;
      if (!ranges_.empty() && r->show_caret && !locations_compatible(r->location, primary_loc)) continue;
      excerpt_range x{start.line, start.column, finish.line, finish.column, r->show_caret, caret.line, caret.column};
      if (finish.line < start.line || !locations_compatible(span.start, primary_loc) ||
          !locations_compatible(span.finish, primary_loc)) {
        // A range that runs backwards or crosses into another expansion cannot be underlined. The
        // first one kept shrinks to its caret, so the caret is still shown; later ones are
        // dropped.
        if (!ranges_.empty()) continue;
        x.start_line = x.finish_line = caret.line;
        x.start_column = x.finish_column = caret.column;
      }
      ranges_.push_back(x);
    }
    for (int i = 0; i < where->fixit_count(); ++i) {
      fixit_hint* h = where->fixit(i);
      if (h->kind() != FIXIT_INSERTION && h->kind() != FIXIT_REPLACEMENT) internal_unreachable();
      source_position s = expand_loc_invocation_point(h->start_location());
      source_loc end;
      bool in_file = s.file == primary_.file;
      if (h->end_location(&end)) in_file = in_file && expand_loc_invocation_point(end).file == primary_.file;
      if (in_file) hints_.push_back(h);
    }
    // Starting with the primary line means there is at least one span, even if no range or hint
    // qualifies.
    std::vector<line_span> spans = {{primary_.line, primary_.line}};
    for (const excerpt_range& r : ranges_) {
      internal_assert(r.finish_line >= r.start_line);
      spans.push_back({r.start_line, r.finish_line});
    }
    for (fixit_hint* h : hints_) {
      int first = expand_loc_invocation_point(h->start_location()).line;
      int last = first;
      source_loc end;
      if (h->end_location(&end)) last = expand_loc_invocation_point(end).line;
      spans.push_back({first, last});
    }
    // Sorting by first line lets a single pass merge the spans, since each one can then only touch
    // the last one kept.
    std::sort(spans.begin(), spans.end(), [](const line_span& a, const line_span& b) {
      return a.first != b.first ? a.first < b.first : a.last < b.last;
    });
    for (const line_span& s : spans) {
      if (!spans_.empty() && s.first <= spans_.back().last + 1)
        spans_.back().last = std::max(spans_.back().last, s.last);
      else
        spans_.push_back(s);
    }

    int width = engine_->caret_width;
    int length;
    if (read_line_num(primary_.file, primary_.line, &length) && length >= primary_.column) {
      // Keeps up to ten columns after the caret in view. With width 80, a line of 200 and the
      // caret in column 100, the margin is 80 - 10 = 70 and the offset 30, so printing starts at
      // column 31.
      int margin = width - std::min(length - primary_.column, 10);
      if (length >= width && primary_.column > margin) offset_ = primary_.column - margin;
    }
    if (engine_->show_ruler) print_ruler();
  }

  void print() {
    for (size_t i = 0; i < spans_.size(); ++i) {
      const line_span& s = spans_[i];
      // The first span goes without a heading if it holds the primary line; each later span gets
      // one.
      if (i > 0 || primary_.line < s.first || primary_.line > s.last) engine_->span_starter(engine_, heading(s));
      for (int row = s.first; row <= s.last; ++row) print_line(row);
    }
    colorizer_.begin_state(STATE_NORMAL);
  }

 private:
  // Drivers never show the ruler; without a terminal it is kept to one
  // hundred columns so that it stays bounded.
  void print_ruler() {
    int width = engine_->caret_width == INT_MAX ? 100 : engine_->caret_width;
    auto row = [&](int divisor, bool only_tens) {
      pp_put_char(pp_, ' ');
      // Each row shows one decimal digit of the column number. Column 120 gives 1, 2 and 0 from
      // top to bottom, and the upper rows are filled in only at multiples of ten.
      for (int c = offset_ + 1; c <= offset_ + width; ++c)
        pp_put_char(pp_, !only_tens || c % 10 == 0 ? char('0' + (c / divisor) % 10) : ' ');
      pp_put_newline(pp_);
    };
    if (offset_ + width > 99) row(100, true);
    row(10, true);
    row(1, false);
  }

  // Picks the position a span is announced with: the primary one if it lies inside, else the first
  // range that starts there, else the first hint that does.
  source_position heading(const line_span& s) {
    if (primary_.line >= s.first && primary_.line <= s.last) return primary_;
    for (const excerpt_range& r : ranges_)
      if (r.start_line >= s.first && r.start_line <= s.last) {
        source_position p = primary_;
        p.line = r.start_line;
        p.column = r.start_column;
        return p;
      }
    for (fixit_hint* h : hints_) {
      source_position p = expand_loc_invocation_point(h->start_location());
      if (p.line >= s.first && p.line <= s.last) return p;
    }
    // Each span begins at the primary line, at the start of a range or at the start of a hint, so
    // one of the cases above matches.
    internal_unreachable();
  }

  // The first range that covers the cell wins, so the primary range hides later ones. The out
  // value means something only when the result is true.
  bool state_at_point(int row, int column, int first, int last, cell_state* out) {
    for (size_t i = 0; i < ranges_.size(); ++i) {
      const excerpt_range& r = ranges_[i];
      internal_assert(r.start_line <= r.finish_line);
      if (row < r.start_line || row > r.finish_line) continue;
      // A range over several lines covers its first line from the start column, the lines between
      // in full, and its last line up to the finish column.
      if (row == r.start_line && column < r.start_column) continue;
      if (row == r.finish_line && column > r.finish_column) continue;
      out->range = int(i);
      out->draw_caret = r.show_caret && r.caret_line == row && r.caret_column == column;
      // A caret is drawn even on a blank cell. Underlining is held between first and last, which
      // keeps '~' away from indentation and trailing blanks.
      if (out->draw_caret) return true;
      return column >= first && column <= last;
    }
    return false;
  }

  // The column counts the cells already written on this hint line. With no offset, a target of 5
  // writes the margin and columns 1 to 4, so the text starts under column 5. If the line is
  // already past the target, a new one is begun.
  void advance_to_column(int* column, int target) {
    if (*column > target) {
      colorizer_.begin_state(STATE_NORMAL);
      pp_put_newline(pp_);
      *column = 0;
    }
    while (*column < target) {
      pp_put_char(pp_, ' ');
      ++*column;
    }
  }

  void print_line(int row) {
    int length;
    const char* line = read_line_num(primary_.file, row, &length);
    // A line that cannot be read is skipped along with its annotations and hints.
    if (!line) return;
    colorizer_.begin_state(STATE_NORMAL);
    int width = length;
    while (width > 0 && (line[width - 1] == ' ' || line[width - 1] == '\t')) --width;
    pp_put_char(pp_, ' ');
    int first_non_blank = 0, last_non_blank = 0;
    for (int column = offset_ + 1; column <= width; ++column) {
      if (colorize_source_) {
        cell_state st;
        // The open limits 0 and INT_MAX let the source text take the range's colour on blanks too,
        // unlike the annotation line below.
        colorizer_.begin_state(state_at_point(row, column, 0, INT_MAX, &st) ? st.range : STATE_NORMAL);
      }
      char c = line[column - 1];
      // A tab becomes a single blank, so each byte of the line takes one cell and the carets below
      // stay aligned.
      if (c == 0 || c == '\t' || c == ' ') {
        c = ' ';
      } else {
        if (!first_non_blank) first_non_blank = column;
        last_non_blank = column;
      }
      pp_put_char(pp_, c);
    }
    colorizer_.begin_state(STATE_NORMAL);
    pp_put_newline(pp_);

    bool annotated = false;
    for (const excerpt_range& r : ranges_) annotated |= r.start_line <= row && row <= r.finish_line;
    if (annotated) {
      // The bound is exclusive. It reaches past the primary column, past the finish column on a
      // range's last line, and past the last non-blank on its earlier lines: a range ending in
      // column 12 gives 13.
      int bound = primary_.column + 1;
      for (const excerpt_range& r : ranges_) {
        if (row < r.start_line) continue;
        if (row == r.finish_line)
          bound = std::max(bound, r.finish_column + 1);
        else if (row < r.finish_line)
          bound = std::max(bound, last_non_blank + 1);
      }
      pp_put_char(pp_, ' ');
      for (int column = offset_ + 1; column < bound; ++column) {
        cell_state st;
        if (state_at_point(row, column, first_non_blank, last_non_blank, &st)) {
          colorizer_.begin_state(st.range);
          // The engine has its own caret characters for the first three ranges; further ones fall
          // back to '^'.
          char caret = st.range < 3 ? engine_->caret_chars[st.range] : '^';
          pp_put_char(pp_, st.draw_caret ? caret : '~');
        } else {
          colorizer_.begin_state(STATE_NORMAL);
          pp_put_char(pp_, ' ');
        }
      }
      colorizer_.begin_state(STATE_NORMAL);
      pp_put_newline(pp_);
    }

    int column = 0;
    for (fixit_hint* h : hints_) {
      if (!h->touches_line(primary_.file, row)) continue;
      source_position s = expand_loc_invocation_point(h->start_location());
      if (h->kind() == FIXIT_INSERTION) {
        advance_to_column(&column, s.column);
        colorizer_.begin_state(STATE_INSERT);
        pp_put_string(pp_, h->text());
        colorizer_.begin_state(STATE_NORMAL);
        column += int(h->length());
        continue;
      }
      source_loc end;
      h->end_location(&end);
      int finish = expand_loc_invocation_point(end).column;
      bool underlined = false;
      for (const excerpt_range& r : ranges_)
        underlined |= r.start_line == s.line && r.finish_line == s.line && r.start_column == s.column &&
                      r.finish_column == finish;
      // Dashes are left out when a range already underlines exactly the replaced text and there is
      // new text to show. A pure deletion keeps them, as nothing else would mark it.
      if (!(underlined && h->length())) {
        advance_to_column(&column, s.column);
        colorizer_.begin_state(STATE_DELETE);
        for (; column <= finish; ++column) pp_put_char(pp_, '-');
        colorizer_.begin_state(STATE_NORMAL);
      }
      if (h->length()) {
        // After the dashes the column is past the start, so the replacement text moves to a line
        // of its own beneath them. Without dashes it may stay on the current line.
        advance_to_column(&column, s.column);
        colorizer_.begin_state(STATE_INSERT);
        pp_put_string(pp_, h->text());
        colorizer_.begin_state(STATE_NORMAL);
        column += int(h->length());
      }
    }
    // A target of 0 ends the hint line if anything was written and does nothing otherwise.
    advance_to_column(&column, 0);
  }

  diagnostic_engine* engine_;
  text_printer* pp_;
  excerpt_colorizer colorizer_;
  bool colorize_source_;
  source_position primary_{};
  std::vector<excerpt_range> ranges_;
  std::vector<fixit_hint*> hints_;
  std::vector<line_span> spans_;
  int offset_ = 0;
};

}  // namespace

void diagnostics::diagnostic_show_locus(diagnostic_engine* e, annotated_location* where, int kind) {
  // Written before any check, so the newline appears even when no excerpt follows.
  pp_put_newline(e->printer);
  source_loc primary = where->primary_location();
  if (!e->show_caret || !line_table || primary < RESERVED_LOCATION_COUNT) return;
  // An excerpt for the same location is not repeated, unless there are hints that would otherwise
  // be lost.
  if (primary == e->last_excerpt_location && where->fixit_count() == 0) return;
  e->last_excerpt_location = primary;
  // The prefix is set aside so that it does not appear in front of the excerpt's lines.
  char* saved = e->printer->prefix;
  e->printer->prefix = nullptr;
  {
    layout l(e, where, kind);
    l.print();
  }
  // A heading installed its own prefix; the message's comes back.
  if (e->printer->prefix && e->printer->prefix != saved) free(e->printer->prefix);
  e->printer->prefix = saved;
}
