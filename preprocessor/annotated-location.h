// Where a diagnostic points: a primary location with a caret, further
// highlighted ranges, and fix-it hints that suggest an edit. Hints are kept
// only where the line maps name exact columns, and all or none: the first
// hint that cannot be placed drops every hint and freezes the list.
#ifndef PREPROCESSOR_ANNOTATED_LOCATION_H
#define PREPROCESSOR_ANNOTATED_LOCATION_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "preprocessor/line-map.h"
#include "utility/xmalloc.h"

// N elements inline, the rest in an array that starts at 16 and doubles.
template <typename T, int N>
class inline_vector {
  // Growth moves elements with xrealloc, which copies raw bytes, and no element destructor is run.
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  inline_vector() = default;
  // Releases the array only. When T is a pointer, the objects pointed to remain the owner's job.
  // Copying is disabled because two copies would free the same array.
  ~inline_vector() { free(extra_); }
  inline_vector(const inline_vector&) = delete;
  inline_vector& operator=(const inline_vector&) = delete;

  int count() const { return count_; }
  int extra_allocated() const { return extra_allocated_; }
  // There is no bounds check; i has to lie between 0 and count() - 1. With N of 3, index 3 is
  // extra_[0].
  T& operator[](int i) { return i < N ? inline_[i] : extra_[i - N]; }
  const T& operator[](int i) const { return i < N ? inline_[i] : extra_[i - N]; }
  void push(const T& value) {
    if (count_ >= N) {
      int at = count_ - N;
      // With N of 2, the third push allocates 16 more places, enough for 18 elements in all, and
      // the 19th raises that to 32.
      if (at == extra_allocated_) {
        extra_allocated_ = extra_allocated_ ? extra_allocated_ * 2 : 16;
        extra_ = static_cast<T*>(xrealloc(extra_, size_t(extra_allocated_) * sizeof(T)));
      }
      extra_[at] = value;
    } else {
      inline_[count_] = value;
    }
    ++count_;
  }
  // Keeps the extra array for reuse.
  void truncate() { count_ = 0; }

 private:
  int32_t count_ = 0;
  T inline_[N] = {};
  // Capacity of extra_ in elements, not the number in use; truncate leaves it alone.
  int32_t extra_allocated_ = 0;
  T* extra_ = nullptr;
};

struct highlighted_range {
  source_loc location;
  bool show_caret;
};

enum fixit_kind { FIXIT_INSERTION = 0, FIXIT_REPLACEMENT = 1 };

// Holds the text common to both kinds of hint. The base destructor does not free text_, so each
// derived class has to do so in its own.
class fixit_hint {
 public:
  virtual ~fixit_hint() = default;
  virtual int kind() const = 0;
  virtual bool touches_line(const char* file, int line) const = 0;
  virtual source_loc start_location() const = 0;
  // Returns false and leaves *out unwritten when the hint has no end, as for an insertion.
  virtual bool end_location(source_loc* out) const = 0;
  // True means the hint has absorbed the new span and text, and the caller must not add another
  // hint for them.
  virtual bool merge_adjacent_replacement(line_map_registry* reg, source_span span, const char* text) = 0;
  const char* text() const { return text_; }
  size_t length() const { return length_; }

 protected:
  fixit_hint(const char* text);
  char* text_;
  // Counts bytes without the terminating null; kept in step with text_ when a merge lengthens it.
  size_t length_;
};

class fixit_insertion final : public fixit_hint {
 public:
  fixit_insertion(source_loc where, const char* text);
  ~fixit_insertion() override;
  int kind() const override { return FIXIT_INSERTION; }
  bool touches_line(const char* file, int line) const override;
  source_loc start_location() const override { return where_; }
  bool end_location(source_loc*) const override { return false; }
  bool merge_adjacent_replacement(line_map_registry*, source_span, const char*) override { return false; }

 private:
  source_loc where_;
};

// Replaces the span with the text, both end columns included. Empty text makes it a removal.
class fixit_replacement final : public fixit_hint {
 public:
  fixit_replacement(source_span span, const char* text);
  ~fixit_replacement() override;
  int kind() const override { return FIXIT_REPLACEMENT; }
  bool touches_line(const char* file, int line) const override;
  source_loc start_location() const override { return span_.start; }
  bool end_location(source_loc* out) const override {
    *out = span_.finish;
    return true;
  }
  bool merge_adjacent_replacement(line_map_registry* reg, source_span span, const char* text) override;
  source_span span() const { return span_; }

 private:
  source_span span_;
};

// Owns its hints and deletes them, but only borrows the registry, which has to outlive it. The
// constructor adds the primary location, so range 0 is present from the start and primary_location
// needs no check.
class annotated_location {
 public:
  annotated_location(line_map_registry* reg, source_loc location);
  ~annotated_location();
  annotated_location(const annotated_location&) = delete;
  annotated_location& operator=(const annotated_location&) = delete;

  line_map_registry* registry() const { return registry_; }
  void add_range(source_loc location, bool show_caret);
  void set_range(line_map_registry* reg, int index, source_loc location, bool show_caret);
  int range_count() const { return ranges_.count(); }
  source_loc range_location(int index) const { return ranges_[index].location; }
  const highlighted_range* range_at(int index) const { return &ranges_[index]; }
  // Not const, because expanding range 0 fills the cache. The other ranges are expanded anew on
  // each call and ignore the column override.
  source_position expand_range(int index);
  source_loc primary_location() const { return range_location(0); }
  void override_column(int column);

  void suggest_insert_before(source_loc where, const char* text);
  void suggest_insert_before(const char* text) { suggest_insert_before(primary_location(), text); }
  void suggest_insert_after(source_loc where, const char* text);
  void suggest_insert_after(const char* text) { suggest_insert_after(primary_location(), text); }
  void suggest_replace(source_span span, const char* text);
  void suggest_replace(source_loc where, const char* text);
  void suggest_replace(const char* text) { suggest_replace(primary_location(), text); }
  // A removal is a replacement by empty text, so it can merge with a touching replacement before
  // it.
  void suggest_remove(source_span span) { suggest_replace(span, ""); }
  void suggest_remove(source_loc where) { suggest_replace(where, ""); }
  void suggest_remove() { suggest_replace(primary_location(), ""); }
  // Takes ownership, so the hint must come from new. It tests neither hints_refused_ nor the
  // location; the suggest functions do that before calling it.
  void add_fixit(fixit_hint* hint) { hints_.push(hint); }
  // Null when there are no hints, which suggest_replace relies on before trying a merge.
  fixit_hint* last_fixit() const { return hints_.count() ? hints_[hints_.count() - 1] : nullptr; }
  int fixit_count() const { return hints_.count(); }
  fixit_hint* fixit(int index) const { return hints_[index]; }
  int hints_extra_allocated() const { return hints_.extra_allocated(); }
  int ranges_extra_allocated() const { return ranges_.extra_allocated(); }
  bool hints_refused() const { return hints_refused_; }
  bool reject_fixit_at(source_loc where);
  void drop_fixits();

 private:
  line_map_registry* registry_;
  inline_vector<highlighted_range, 3> ranges_;
  int32_t column_override_ = 0;
  // Cleared by override_column and by set_range on index 0, so that the next expansion recomputes
  // the position.
  bool have_cached_primary_ = false;
  source_position cached_primary_{};
  inline_vector<fixit_hint*, 2> hints_;
  // Once set it is not cleared again, so a refusal lasts as long as the object.
  bool hints_refused_ = false;
};

#endif
