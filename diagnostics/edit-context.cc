// The edit context.
#include "diagnostics/edit-context.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "diagnostics/colors.h"
#include "diagnostics/source-cache.h"
#include "diagnostics/text-printer.h"
#include "preprocessor/location-expansion.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

// The effect of one edit on the columns of its line. A shift takes a column as the earlier shifts
// left it, so shifts only make sense applied in the order of the edits.
class column_shift {
 public:
  // patched_line deletes its shifts through this base type.
  virtual ~column_shift() = default;
  virtual int effective_column(int column) const = 0;
};

class insert_shift final : public column_shift {
 public:
  insert_shift(int column, int length) : column_(column), length_(length) {}
  // The insertion column itself moves too, so a second insertion at the same place lands behind
  // the first: "AB" and then "CD" at column 5 give "ABCD".
  int effective_column(int column) const override { return column < column_ ? column : column + length_; }

 private:
  int column_, length_;
};

// Moves the start column and all later ones by the difference in length, which is negative when
// the new text is shorter. Replacing column 6 by "two" moves columns from 6 on by 2.
class replace_shift final : public column_shift {
 public:
  // The finish column is kept with the shift though only the start decides.
  replace_shift(int start, int finish, int change) : start_(start), change_(change) { (void)finish; }
  int effective_column(int column) const override { return column < start_ ? column : column + change_; }

 private:
  int start_, change_;
};

}  // namespace

// An editable copy of one source line. It owns a buffer that stays terminated after each edit, and
// the shifts that translate columns of the original line into columns of the edited one.
class patched_line {
 public:
  patched_line(int line, const char* text, int length) : line_(line) {
    (void)line_;
    // Even an empty line gets a buffer here, as reserve counts the terminator: a length of 0
    // allocates 2 bytes.
    reserve(size_t(length));
    memcpy(content_, text, size_t(length));
    length_ = size_t(length);
    ensure_terminated();
  }
  ~patched_line() {
    free(content_);
    for (column_shift* s : shifts_) delete s;
  }
  int effective_column(int column) const {
    for (const column_shift* s : shifts_) column = s->effective_column(column);
    return column;
  }
  // Inserts before a column of the original line. An offset equal to the length appends; one
  // beyond it returns false and leaves the line untouched.
  bool apply_insert(int column, const char* text, size_t length) {
    int mapped = effective_column(column);
    int offset = mapped - 1;
    internal_assert(offset >= 0);
    if (size_t(offset) > length_) return false;
    // Growing may move the buffer, so it comes before any address inside content_ is formed.
    reserve(length_ + length);
    memmove(content_ + offset + length, content_ + offset, length_ - size_t(offset));
    memcpy(content_ + offset, text, length);
    length_ += length;
    ensure_terminated();
    // The mapped column is recorded, not the caller's, because this shift will receive columns
    // that have already passed through the earlier ones.
    shifts_.push_back(new insert_shift(mapped, int(length)));
    return true;
  }
  // Replaces the columns from start to finish, both included. Unlike an insertion, it refuses a
  // position just past the end, since both ends must name existing characters.
  bool apply_replace(int start, int finish, const char* text, size_t length) {
    int s = effective_column(start), f = effective_column(finish);
    internal_assert(s >= 1 && f >= 1);
    if (s > f || size_t(s - 1) >= length_ || size_t(f - 1) >= length_) return false;
    size_t old_length = size_t(f - s + 1);
    size_t new_total = length_ - old_length + length;
    reserve(new_total);
    memmove(content_ + (s - 1) + length, content_ + f, length_ - size_t(f));
    memcpy(content_ + (s - 1), text, length);
    length_ = new_total;
    ensure_terminated();
    shifts_.push_back(new replace_shift(s, f, int(length) - int(old_length)));
    return true;
  }
  const char* text() const {
    internal_assert(length_ < capacity_);
    return content_;
  }
  size_t length() const { return length_; }

 private:
  // The needed size excludes the terminator, for which one more byte is added. Doubling keeps
  // repeated small edits from reallocating each time.
  void reserve(size_t needed) {
    if (needed + 1 <= capacity_) return;
    capacity_ = (needed + 1) * 2;
    content_ = static_cast<char*>(xrealloc(content_, capacity_));
  }
  void ensure_terminated() {
    internal_assert(length_ < capacity_);
    content_[length_] = 0;
  }

  int line_;  // its number, for whoever walks the lines
  char* content_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  std::vector<column_shift*> shifts_;
};

// The edited lines of one file, keyed by line number. Lines without an edit are not stored but
// read from the source cache when printing. The name is borrowed and must outlive the object.
class patched_file {
 public:
  // The numeric order of the keys matters: print_diff joins hunks while walking the lines upwards.
  // The map owns the lines and deletes them through the last callback.
  explicit patched_file(const char* name)
      : name_(name),
        lines_(splay_map_create([](splay_map_key a, splay_map_key b) { return int(long(a) - long(b)); }, nullptr,
                                [](splay_map_value v) { delete reinterpret_cast<patched_line*>(v); })) {}
  ~patched_file() { splay_map_delete(lines_); }

  patched_line* line_at(int line) {
    splay_map_node* n = splay_map_lookup(lines_, splay_map_key(line));
    return n ? reinterpret_cast<patched_line*>(n->value) : nullptr;
  }
  // Returns the existing copy if there is one, so that a new edit builds on the earlier ones. Null
  // means that the source line cannot be read, and then nothing is stored.
  patched_line* line_for(int line) {
    if (patched_line* l = line_at(line)) return l;
    int length;
    const char* text = read_line_num(name_, line, &length);
    if (!text) return nullptr;
    auto* l = new patched_line(line, text, length);
    splay_map_insert(lines_, splay_map_key(line), splay_map_value(l));
    return l;
  }
  int num_lines(bool* missing_newline) {
    internal_assert(missing_newline);
    // The count is found by reading lines until one fails, and then kept; -1 marks it as not yet
    // taken.
    if (line_count_ < 0) {
      int n = 0;
      while (read_line_num(name_, n + 1, nullptr)) ++n;
      line_count_ = n;
    }
    *missing_newline = missing_trailing_newline_of(name_);
    return line_count_;
  }
  bool print_content(text_printer* pp) {
    bool missing;
    int n = num_lines(&missing);
    for (int i = 1; i <= n; ++i) {
      if (patched_line* l = line_at(i)) {
        pp_append_span(pp, l->text(), l->text() + l->length());
      } else {
        int length;
        const char* text = read_line_num(name_, i, &length);
        if (!text) return false;
        pp_append_span(pp, text, text + length);
      }
      // The last line gets its newline only if the file had one. A file without it thus keeps that
      // form.
      if (i < n || !missing) pp_put_newline(pp);
    }
    return true;
  }
  void print_diff(text_printer* pp, bool show_file_names) {
    bool color = pp->show_color;
    if (show_file_names) {
      pp_put_string(pp, color_start(color, "diff-filename"));
      pp_put_unwrapped(pp, "--- %s\n", name_);
      pp_put_unwrapped(pp, "+++ %s\n", name_);
      pp_put_string(pp, color_stop(color));
    }
    bool missing;
    int count = num_lines(&missing);
    std::vector<int> edited;
    splay_map_for_each(
        lines_,
        [](splay_map_node* n, void* data) {
          static_cast<std::vector<int>*>(data)->push_back(int(n->key));
          return 0;
        },
        &edited);
    for (size_t i = 0; i < edited.size();) {
      int first = edited[i];
      int last = first;
      size_t j = i + 1;
      while (j < edited.size() && last + 3 >= edited[j] - 3) last = edited[j++];
      int start = first - 3 > 1 ? first - 3 : 1;
      int end = last + 3 < count ? last + 3 : count;
      print_hunk(pp, start, end);
      i = j;
    }
  }

 private:
  void row(text_printer* pp, char marker, const char* bytes, size_t length) {
    pp_put_char(pp, marker);
    for (size_t i = 0; i < length; ++i) pp_put_char(pp, bytes[i]);
    pp_put_char(pp, '\n');
  }
  void print_hunk(text_printer* pp, int start, int end) {
    bool color = pp->show_color;
    pp_put_string(pp, color_start(color, "diff-hunk"));
    // Old and new ranges are equal because the hunk counts each edited line as one line replaced
    // by one.
    pp_put_unwrapped(pp, "@@ -%i,%i +%i,%i @@\n", start, end - start + 1, start, end - start + 1);
    pp_put_string(pp, color_stop(color));
    for (int line = start; line <= end;) {
      if (!line_at(line)) {
        int length;
        const char* text = read_line_num(name_, line, &length);
        if (text) row(pp, ' ', text, size_t(length));
        ++line;
        continue;
      }
      // Neighbouring edited lines form one run, so that all their old rows come before their new
      // ones.
      int run_end = line;
      while (run_end + 1 <= end && line_at(run_end + 1)) ++run_end;
      pp_put_string(pp, color_start(color, "diff-delete"));
      for (int l = line; l <= run_end; ++l) {
        int length;
        const char* text = read_line_num(name_, l, &length);
        if (text) row(pp, '-', text, size_t(length));
      }
      pp_put_string(pp, color_stop(color));
      pp_put_string(pp, color_start(color, "diff-insert"));
      for (int l = line; l <= run_end; ++l) {
        patched_line* p = line_at(l);
        internal_assert(p);
        row(pp, '+', p->text(), p->length());
      }
      pp_put_string(pp, color_stop(color));
      line = run_end + 1;
    }
  }

  const char* name_;
  splay_map* lines_;
  int line_count_ = -1;
};

// Files are compared by the text of their names, so equal names behind different pointers share
// one entry. The names are not copied and must outlive the context.
edit_context::edit_context()
    : files_(splay_map_create(
          [](splay_map_key a, splay_map_key b) {
            return strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
          },
          nullptr, [](splay_map_value v) { delete reinterpret_cast<patched_file*>(v); })) {}

edit_context::~edit_context() { splay_map_delete(files_); }

patched_file* edit_context::get_file(const char* name) {
  internal_assert(name);
  splay_map_node* n = splay_map_lookup(files_, splay_map_key(name));
  return n ? reinterpret_cast<patched_file*>(n->value) : nullptr;
}

patched_file* edit_context::get_or_insert_file(const char* name) {
  internal_assert(name);
  if (patched_file* f = get_file(name)) return f;
  auto* f = new patched_file(name);
  splay_map_insert(files_, splay_map_key(name), splay_map_value(f));
  return f;
}

// One hint that cannot be applied invalidates the context for good. Edits made before it remain in
// the copies, but the output methods check valid_ first, so a partial result is not handed out.
void edit_context::add_fixits(annotated_location* where) {
  if (!valid_) return;
  if (where->hints_refused()) {
    valid_ = false;
    return;
  }
  for (int i = 0; i < where->fixit_count(); ++i) {
    const fixit_hint* h = where->fixit(i);
    bool ok;
    if (h->kind() == FIXIT_INSERTION)
      ok = apply_insert(h);
    else if (h->kind() == FIXIT_REPLACEMENT)
      ok = apply_replace(h);
    else
      internal_unreachable();
    if (!ok) {
      valid_ = false;
      return;
    }
  }
}

bool edit_context::apply_insert(const fixit_hint* h) {
  source_position p = expand_loc_invocation_point(h->start_location());
  if (p.column == 0 || !p.file) return false;
  patched_line* l = get_or_insert_file(p.file)->line_for(p.line);
  return l && l->apply_insert(p.column, h->text(), h->length());
}

// Both ends must lie on the same line of the same file, the file being compared by pointer, and
// have a real column; column 0 is refused.
bool edit_context::apply_replace(const fixit_hint* h) {
  source_loc end;
  h->end_location(&end);
  source_position s = expand_loc_invocation_point(h->start_location());
  source_position f = expand_loc_invocation_point(end);
  if (!s.file || s.file != f.file || s.column == 0 || f.column == 0 || s.line != f.line) return false;
  patched_line* l = get_or_insert_file(s.file)->line_for(s.line);
  return l && l->apply_replace(s.column, f.column, h->text(), h->length());
}

// A file or line without edits has nothing to map, so the column comes back unchanged.
int edit_context::effective_column(const char* file, int line, int column) {
  patched_file* f = get_file(file);
  if (!f) return column;
  patched_line* l = f->line_at(line);
  return l ? l->effective_column(column) : column;
}

// Also works for a file without edits, whose lines then come straight from the source cache.
char* edit_context::content_of(const char* file) {
  if (!valid_) return nullptr;
  patched_file* f = get_or_insert_file(file);
  text_printer pp;
  if (!f->print_content(&pp)) return nullptr;
  // The text belongs to the local printer and goes away with it, hence the copy.
  return xstrdup(pp_text_so_far(&pp));
}

void edit_context::print_diff(text_printer* pp, bool show_file_names) {
  if (!valid_) return;
  // The map walk passes a single pointer to its callback, so both arguments travel in a pair.
  std::pair<text_printer*, bool> args(pp, show_file_names);
  splay_map_for_each(
      files_,
      [](splay_map_node* n, void* data) {
        auto* a = static_cast<std::pair<text_printer*, bool>*>(data);
        reinterpret_cast<patched_file*>(n->value)->print_diff(a->first, a->second);
        return 0;
      },
      &args);
}

char* edit_context::diff_text(bool show_file_names) {
  if (!valid_) return nullptr;
  text_printer pp;
  print_diff(&pp, show_file_names);
  return xstrdup(pp_text_so_far(&pp));
}
