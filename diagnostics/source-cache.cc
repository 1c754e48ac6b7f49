// The source-line cache: 16 slots, each an open file read in growing
// blocks, with up to 100 marks of line starts so that a line asked for
// again is found without rereading the file from its start.
#include "diagnostics/source-cache.h"

#include <cstdlib>
#include <cstring>

#include "preprocessor/location-expansion.h"
#include "utility/check.h"
#include "utility/drivers-common/vec.h"
#include "utility/xmalloc.h"

using namespace utility_drivers_common;

namespace {

constexpr int slot_count = 16;
constexpr uint32_t max_marks = 100;

// Start and end are offsets into the slot's data, not pointers, because the buffer can move when
// it grows. The end leaves out the newline.
struct line_mark {
  size_t line;
  size_t start;
  size_t end;
};

// One open file and how far it has been read: line_start is the offset of the next line to hand
// out and lines_read the number of lines before it, so the two must change together. The data
// buffer and the marks' storage outlive an eviction and serve the next file in the slot.
struct source_cache_slot {
  unsigned use_count;
  // Borrowed from the caller, not copied, so the string must stay valid for as long as the slot
  // holds it.
  const char* path;
  FILE* stream;
  char* data;
  size_t capacity;
  size_t filled;
  size_t line_start;
  size_t lines_read;
  // Taken from the line table when the file enters the cache, so it is an estimate, not the file's
  // true line count. It is 0 if the table does not know the file, and then no marks are made.
  size_t expected_lines;
  bool lacks_final_newline;
  vec_header* line_marks;
};

source_cache_slot* cache = nullptr;

// Gives the line of the last location the line table knows for this file, or 0 without a table or
// a known location.
size_t total_lines_num(const char* path) {
  source_loc last;
  if (!line_table || !linemap_file_last_location(line_table, path, &last)) return 0;
  internal_assert(last >= RESERVED_LOCATION_COUNT);
  int line = expand_loc_invocation_point(last).line;
  return line > 0 ? size_t(line) : 0;
}

line_mark* marks(source_cache_slot* s) { return s->line_marks ? vec_elements<line_mark>(s->line_marks) : nullptr; }
uint32_t mark_count(source_cache_slot* s) { return vec_length<line_mark>(s->line_marks); }

// Counts each hit as a use, which is what protects a file from eviction. It also allocates the
// slots on first need, so add may rely on them after a failed find.
source_cache_slot* find(const char* path) {
  if (!path) return nullptr;
  if (!cache) cache = static_cast<source_cache_slot*>(xcalloc(slot_count, sizeof(source_cache_slot)));
  for (int i = 0; i < slot_count; ++i)
    if (cache[i].path && strcmp(cache[i].path, path) == 0) {
      cache[i].use_count++;
      return &cache[i];
    }
  return nullptr;
}

source_cache_slot* add(const char* path) {
  // The file is opened before a victim is chosen, so a path that cannot be read pushes nothing
  // out.
  FILE* f = fopen(path, "r");
  if (!f) return nullptr;
  int victim = 0;
  unsigned highest = cache[0].use_count;
  for (int i = 1; i < slot_count; ++i) {
    const source_cache_slot& c = cache[victim];
    const source_cache_slot& s = cache[i];
    if (s.use_count > highest) highest = s.use_count;
    // Moves to a slot with a lower count or to an empty one. Once the victim is an empty slot it
    // is kept, as its path is null.
    if (c.path && (s.use_count < c.use_count || !s.path)) victim = i;
    if (!s.path) break;
  }
  source_cache_slot& s = cache[victim];
  if (s.stream) fclose(s.stream);
  s.path = path;
  s.stream = f;
  // Only the positions are reset. The buffer keeps its capacity, and the old bytes are overwritten
  // from offset 0.
  s.filled = s.line_start = s.lines_read = 0;
  if (s.line_marks) s.line_marks->used = 0;
  // Starting above the highest count met in the scan keeps a newcomer from being the next victim
  // straight away.
  s.use_count = highest + 1;
  s.expected_lines = total_lines_num(path);
  s.lacks_final_newline = true;
  return &s;
}

source_cache_slot* find_or_add(const char* path) {
  source_cache_slot* s = find(path);
  return s ? s : path ? add(path) : nullptr;
}

// Returns true only if new bytes arrived. It may move the buffer, so callers must work out their
// pointers again afterwards.
bool fill(source_cache_slot* s) {
  // fread leaves free space only at the end of the file or on an error, so a partly filled buffer
  // with text still unread has nothing more to fetch. A reused slot has filled at 0 and passes on
  // to the read.
  if (s->data && s->filled < s->capacity && s->line_start + 1 < s->filled) return false;
  if (!s->stream || feof(s->stream) || ferror(s->stream)) return false;
  if (s->filled == s->capacity) {
    s->capacity = s->capacity ? s->capacity * 2 : 4096;
    s->data = static_cast<char*>(xrealloc(s->data, s->capacity));
  }
  size_t n = fread(s->data + s->filled, 1, s->capacity - s->filled, s->stream);
  if (ferror(s->stream)) return false;
  s->filled += n;
  return n > 0;
}

bool get_next_line(source_cache_slot* s, const char** line, size_t* length) {
  fill(s);
  if (s->line_start >= s->filled) return false;
  const char* start = s->data + s->line_start;
  const char* nl = static_cast<const char*>(memchr(start, '\n', s->filled - s->line_start));
  // A line can run past the bytes read so far, so the search is repeated after each fill, with
  // start derived anew from the possibly moved buffer.
  while (!nl && fill(s)) {
    start = s->data + s->line_start;
    nl = static_cast<const char*>(memchr(start, '\n', s->filled - s->line_start));
  }
  if (ferror(s->stream)) return false;
  size_t end;
  if (nl) {
    end = size_t(nl - s->data);
    s->lacks_final_newline = false;
  } else {
    end = s->filled;
    s->lacks_final_newline = true;
  }
  s->lines_read++;
  if (s->lines_read <= s->expected_lines && mark_count(s) < max_marks) {
    bool mark;
    if (s->expected_lines <= max_marks)
      mark = mark_count(s) < s->lines_read;
    else
      mark = mark_count(s) == 0 || s->lines_read * 100 / s->expected_lines >= mark_count(s);
    if (mark) vec_push<line_mark>(s->line_marks, {s->lines_read, s->line_start, end});
  }
  *line = s->data + s->line_start;
  *length = end - s->line_start;
  // After a last line without a newline this equals filled, so the next call reports the end.
  s->line_start = nl ? end + 1 : s->filled;
  return true;
}

}  // namespace

const char* read_line_num(const char* path, int line_number, int* out_length) {
  if (line_number <= 0) return nullptr;
  source_cache_slot* s = find_or_add(path);
  if (!s) return nullptr;
  size_t line = size_t(line_number);
  // The line has been passed already, so it is in the buffer. An exact mark answers at once;
  // otherwise reading resumes from the mark found, or from offset 0 if there is none.
  if (line <= s->lines_read) {
    line_mark* m = nullptr;
    uint32_t n = mark_count(s);
    if (n) {
      size_t index;
      if (s->expected_lines <= max_marks)
        index = (line < s->expected_lines ? line : s->expected_lines) - 1;
      else
        index = line <= s->expected_lines ? line * 100 / s->expected_lines : n - 1;
      if (index < n) m = &marks(s)[index];
    }
    internal_assert(!m || m->line <= line);
    if (m && m->line == line) {
      if (out_length) *out_length = int(m->end - m->start);
      return s->data + m->start;
    }
    s->line_start = m ? m->start : 0;
    // One less than the marked line, because get_next_line counts the line it is about to read.
    s->lines_read = m ? m->line - 1 : 0;
  }
  const char* text;
  size_t length;
  // Reads and drops the lines before the wanted one. A file that ends earlier gives null.
  while (s->lines_read + 1 < line)
    if (!get_next_line(s, &text, &length)) return nullptr;
  if (!get_next_line(s, &text, &length)) return nullptr;
  if (out_length) *out_length = int(length);
  return text;
}

// Reports on the line get_next_line read last, so the answer describes the file's end once its
// last line has been read. The query opens the file if needed and counts as a use.
bool missing_trailing_newline_of(const char* path) {
  source_cache_slot* s = find_or_add(path);
  return s && s->lacks_final_newline;
}

int diagnostics_file_cache_forcibly_evict_file(const char* path) {
  internal_assert(path);
  if (!cache) return 0;
  for (int i = 0; i < slot_count; ++i) {
    source_cache_slot& s = cache[i];
    if (!s.path || strcmp(s.path, path) != 0) continue;
    if (s.stream) fclose(s.stream);
    s.stream = nullptr;
    s.path = nullptr;
    s.filled = s.line_start = s.lines_read = 0;
    s.use_count = 0;
    s.expected_lines = 0;
    if (s.line_marks) s.line_marks->used = 0;
    s.lacks_final_newline = true;
    // The first match is enough: add runs only after find has failed, so a path sits in one slot
    // at most.
    return 1;
  }
  return 0;
}

// Frees the buffers and marks that evictions left in place. The next find starts a new, empty
// cache.
void source_cache_release() {
  if (!cache) return;
  for (int i = 0; i < slot_count; ++i) {
    if (cache[i].stream) fclose(cache[i].stream);
    free(cache[i].data);
    vec_release(cache[i].line_marks);
  }
  free(cache);
  cache = nullptr;
}

namespace {

// Values above 10239 shown in kilo- or megabytes.
void scaled(const char* format, uint64_t v) {
  long shown;
  char unit;
  // Up to 10239 the number is exact, so 8192 prints as it is. Above that the shift rounds down:
  // 20480 becomes 20k, and 10485760 becomes 10M.
  if (v <= 10239) {
    shown = long(v);
    unit = ' ';
  } else if (v > 10485759) {
    shown = long(v >> 20);
    unit = 'M';
  } else {
    shown = long(v >> 10);
    unit = 'k';
  }
  // The format has to take a long and then a char, in that order.
  fprintf(stderr, format, shown, unit);
}

}  // namespace

void print_line_table_statistics() {
  if (!line_table) return;
  line_map_stats s;
  linemap_fill_stats(line_table, &s);
  fprintf(stderr, "Number of expanded macros:                     %5ld\n", long(s.num_expanded_macros));
  // The average is left out when no macro was expanded, which also avoids a division by zero.
  if (s.num_expanded_macros)
    fprintf(stderr, "Average number of tokens per macro expansion:  %5ld\n",
            long(s.num_macro_tokens / s.num_expanded_macros));
  fprintf(stderr, "\nLine Table allocations during the compilation process\n");
  scaled("Number of ordinary maps used:        %5ld%c\n", s.num_ordinary_maps_used);
  scaled("Ordinary map used size:              %5ld%c\n", s.ordinary_maps_used_size);
  scaled("Number of ordinary maps allocated:   %5ld%c\n", s.num_ordinary_maps_allocated);
  scaled("Ordinary maps allocated size:        %5ld%c\n", s.ordinary_maps_allocated_size);
  scaled("Number of macro maps used:           %5ld%c\n", s.num_macro_maps_used);
  scaled("Macro maps used size:                %5ld%c\n", s.macro_maps_used_size);
  scaled("Macro maps locations size:           %5ld%c\n", s.macro_maps_locations_size);
  scaled("Macro maps size:                     %5ld%c\n", s.macro_maps_used_size + s.macro_maps_locations_size);
  scaled("Duplicated maps locations size:      %5ld%c\n", s.duplicated_macro_maps_locations_size);
  scaled("Total allocated maps size:           %5ld%c\n",
         s.ordinary_maps_allocated_size + s.macro_maps_allocated_size + s.macro_maps_locations_size);
  scaled("Total used maps size:                %5ld%c\n",
         s.ordinary_maps_used_size + s.macro_maps_used_size + s.macro_maps_locations_size);
  scaled("Ad-hoc table size:                   %5ld%c\n", s.adhoc_table_size);
  fprintf(stderr, "Ad-hoc table entries used:           %5ld\n", long(s.adhoc_table_entries_used));
  fprintf(stderr, "optimized_ranges: %i\n", int(line_table->num_optimized_ranges));
  fprintf(stderr, "unoptimized_ranges: %i\n", int(line_table->num_unoptimized_ranges));
  fprintf(stderr, "\n");
}
