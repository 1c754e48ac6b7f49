// Line maps. A file map encodes a location as
//   start + ((line - first line) << C) + (column << R) + packed span width
// so decoding is two shifts; a map is re-encoded or replaced when a line
// needs more column bits than it has, and columns are given up as the
// location space runs out.
#include "preprocessor/line-map.h"

#include <cstdlib>
#include <cstring>

#include "preprocessor/identifier.h"
#include "utility/check.h"
#include "utility/drivers/probe-table.h"
#include "utility/filenames.h"
#include "utility/xmalloc.h"

// Two arrays of maps share one location space: file maps take locations upward from the bottom,
// macro maps take blocks downward from MAX_SOURCE_LOCATION, and highest_location marks where the
// file part ends. Locations that carry data or a span too wide to pack go to a side table and are
// named by index plus a flag bit. After linemap_setup, a file change must be recorded before lines
// and columns can be started. Queries strip the flag, find the map by cache or binary search, then
// climb from macro tokens to a file map for line and column.
line_map_registry* line_table = nullptr;
// Both counters live outside the registry: linemap_setup leaves them alone, and linemap_fill_stats
// copies them whichever registry it is given.
uint64_t num_expanded_macros_counter = 0;
uint64_t num_macro_tokens_counter = 0;

namespace {

// linemap_release passes these blocks to free, so a custom reallocator has to return memory that
// free accepts. A null block asks for a new one.
void* reallocate(line_map_registry* reg, void* block, size_t size) {
  return reg->reallocator ? reg->reallocator(block, size) : xrealloc(block, size);
}

// Sums the same four fields that adhoc_entry_equal compares, so equal entries hash alike. The data
// pointer is cut to its low 32 bits; entries that collide are told apart by the equality test.
uint32_t adhoc_entry_hash(const void* p) {
  auto* e = static_cast<const adhoc_entry*>(p);
  return e->locus + e->span.start + e->span.finish + uint32_t(uintptr_t(e->data));
}

int adhoc_entry_equal(const void* a, const void* b) {
  auto* x = static_cast<const adhoc_entry*>(a);
  auto* y = static_cast<const adhoc_entry*>(b);
  return x->locus == y->locus && x->span.start == y->span.start && x->span.finish == y->span.finish &&
         x->data == y->data;
}

// A shift by 32 is undefined in C++, hence the separate case. low_mask(5) is 31 and low_mask(0) is
// 0.
inline uint32_t low_mask(unsigned bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

// Replaces an ad-hoc location by its entry's locus (once more when that is
// itself ad-hoc). An index past the table gives the unknown location.
source_loc strip_adhoc(const line_map_registry* reg, source_loc loc) {
  for (int i = 0; i < 2 && is_adhoc_location(loc); ++i) {
    uint32_t index = loc & ~ADHOC_LOCATION_BIT;
    // The registry matters only for ad-hoc locations, so a plain location passes through even when
    // reg is null.
    if (!reg || index >= reg->adhoc_used) return UNKNOWN_LOCATION;
    loc = reg->adhoc_entries[index].locus;
  }
  return loc;
}

// Hands out the next slot, growing the array when it is full: 256 maps at first, then 768 without
// a rounding hook. Growth may move the array, so map pointers obtained earlier become stale; links
// between maps are therefore kept as indices.
template <typename Map>
Map* grow_maps(line_map_registry* reg, Map*& maps, uint32_t& allocated, uint32_t& used) {
  if (used == allocated) {
    size_t want = (2 * size_t(allocated) + 256) * sizeof(Map);
    // The hook may enlarge the byte size to suit its allocator; dividing by the map size
    // afterwards turns the slack into usable maps.
    if (reg->round_alloc_size) want = reg->round_alloc_size(want);
    uint32_t new_allocated = uint32_t(want / sizeof(Map));
    maps = static_cast<Map*>(reallocate(reg, maps, size_t(new_allocated) * sizeof(Map)));
    memset(static_cast<void*>(maps + used), 0, size_t(new_allocated - used) * sizeof(Map));
    allocated = new_allocated;
  }
  return &maps[used++];
}

file_line_map* last_file_map(line_map_registry* reg) {
  return reg->file_used ? &reg->file_maps[reg->file_used - 1] : nullptr;
}

// The reason field alone tells the two map kinds apart, and the casts below depend on it. A null
// map is neither kind.
bool is_file_map(const line_map* m) { return m && m->reason != LC_ENTER_MACRO; }

const file_line_map* as_file_map(const line_map* m) {
  return is_file_map(m) ? static_cast<const file_line_map*>(m) : nullptr;
}

const macro_expansion_map* as_macro_map(const line_map* m) {
  return linemap_is_macro_map(m) ? static_cast<const macro_expansion_map*>(m) : nullptr;
}

// Index of token LOC in its macro map (LOC stripped).
uint32_t token_index(const line_map_registry* reg, const macro_expansion_map* m, source_loc loc) {
  // The subtraction is unsigned, so a location below the map's start wraps to a huge index and
  // also falls back to token 0.
  uint32_t i = strip_adhoc(reg, loc) - m->start;
  // A location outside the map's tokens would read past its array.
  return i < m->token_count ? i : 0;
}

uint32_t line_of(const file_line_map* m, source_loc loc) {
  return m->first_line + ((loc - m->start) >> m->column_and_range_bits);
}

// Masks off the line part, then drops the span width. In the same map 12512 & 4095 is 224, and 224
// >> 5 gives column 7. A map with no column bits gives column 0.
uint32_t column_of(const file_line_map* m, source_loc loc) {
  return ((loc - m->start) & low_mask(m->column_and_range_bits)) >> m->range_bits;
}

}  // namespace

// Clears everything without freeing, so a registry in use must be released first. The hooks and
// default_range_bits are zeroed too and have to be set after this call.
void linemap_setup(line_map_registry* reg, source_loc builtin_location) {
  memset(static_cast<void*>(reg), 0, sizeof *reg);
  reg->highest_location = 1;
  reg->highest_line = 1;
  reg->adhoc_table = probe_table_create(100, adhoc_entry_hash, adhoc_entry_equal, nullptr);
  reg->builtin_location = builtin_location;
}

// The table holds only pointers into adhoc_entries, so existing ad-hoc locations still decode
// without it. It must be rebuilt before linemap_make_adhoc_location needs a new entry.
void linemap_release_adhoc_table(line_map_registry* reg) {
  if (reg->adhoc_table) probe_table_delete(reg->adhoc_table);
  reg->adhoc_table = nullptr;
}

// Entries keep their array index, so ad-hoc locations handed out earlier stay valid. The old table
// pointer is overwritten, so release the table before calling this.
void linemap_rebuild_adhoc_table(line_map_registry* reg) {
  reg->adhoc_table = probe_table_create(100, adhoc_entry_hash, adhoc_entry_equal, nullptr);
  for (uint32_t i = 0; i < reg->adhoc_used; ++i) {
    void** slot = probe_table_find_slot(reg->adhoc_table, &reg->adhoc_entries[i], PROBE_INSERT);
    *slot = &reg->adhoc_entries[i];
  }
}

// Frees the token arrays before the macro maps that point to them. highest_location and depth keep
// their values, so starting afresh goes through linemap_setup.
void linemap_release(line_map_registry* reg) {
  linemap_release_adhoc_table(reg);
  for (uint32_t i = 0; i < reg->macro_used; ++i) free(reg->macro_maps[i].token_locations);
  free(reg->file_maps);
  free(reg->macro_maps);
  free(reg->adhoc_entries);
  reg->file_maps = nullptr;
  reg->macro_maps = nullptr;
  reg->adhoc_entries = nullptr;
  reg->file_used = reg->file_allocated = reg->macro_used = reg->macro_allocated = 0;
  reg->adhoc_used = reg->adhoc_allocated = 0;
}

// Each new macro map is placed below the previous one, so the newest has the lowest start. File
// locations must stay under this value.
source_loc linemap_lowest_macro_location(const line_map_registry* reg) {
  return reg->macro_used ? reg->macro_maps[reg->macro_used - 1].start : MAX_SOURCE_LOCATION;
}

// Appends a file map starting just past the highest location and makes it current. The result is
// null when the outermost file is left without a file name, and the pointer holds only until the
// map array grows again.
const file_line_map* linemap_record_file_change(line_map_registry* reg, lc_reason reason, unsigned sysp,
                                                const char* file, uint32_t line) {
  source_loc start;
  unsigned d = reg->default_range_bits;
  // Rounds up to a multiple of 1 << d so that the low range bits of the start are zero, which
  // later masking relies on. With d = 5 and highest location 70, (70 + 32) >> 5 is 3 and the map
  // starts at 96. Beyond the column limit the next free location will do.
  if (reg->highest_location < LINE_MAP_MAX_LOCATION_WITH_COLS)
    start = ((reg->highest_location + (1u << d)) >> d) << d;
  else
    start = reg->highest_location + 1;

  file_line_map* last = last_file_map(reg);
  if (reason == LC_LEAVE && !file && (!last || last->includer < 0)) {
    // Leaving the main file: nothing follows it.
    if (reg->depth) reg->depth--;
    return nullptr;
  }

  file_line_map* map = grow_maps(reg, reg->file_maps, reg->file_allocated, reg->file_used);
  uint32_t index = reg->file_used - 1;
  // The name test has to come before the reason is folded into LC_RENAME, because only a verbatim
  // rename keeps an empty name as it is.
  if (file && !*file && reason != LC_RENAME_VERBATIM) file = "<stdin>";
  if (reason == LC_RENAME_VERBATIM) reason = LC_RENAME;
  map->reason = reason;

  int32_t includer_of_left = -1;
  if (reason == LC_LEAVE) {
    // The map just before the new one belongs to the file being left; its includer index leads to
    // the map that was current when that file was entered.
    const file_line_map* left = &reg->file_maps[index - 1];
    if (left->includer >= 0) {
      const file_line_map* includer = &reg->file_maps[left->includer];
      // The resumed file has the same parent as before, so the includer's own includer is carried
      // over to the new map.
      includer_of_left = includer->includer;
      if (!file) {
        // Back in the includer, at the line it had reached when the file
        // was entered: the start of the map that followed it.
        const file_line_map* after = includer + 1;
        file = includer->file;
        sysp = includer->sysp;
        line = line_of(includer, after->start);
      }
    }
  }

  map->sysp = uint8_t(sysp);
  map->start = start;
  map->file = file;
  map->first_line = line;
  // Until linemap_start_line chooses a width, the map has one location per line and no columns.
  map->column_and_range_bits = 0;
  map->range_bits = 0;
  reg->file_cache = index;
  reg->highest_location = reg->highest_line = start;
  // A zero hint sends the next linemap_column_location through linemap_start_line, which gives the
  // new map its column bits.
  reg->max_column_hint = 0;

  if (reason == LC_ENTER) {
    // LC_ENTER names the previous map as includer, which is why the leave branch can take includer
    // + 1 as the first map of the entered file. The outermost file gets -1.
    map->includer = reg->depth == 0 ? -1 : int32_t(index) - 1;
    reg->depth++;
    if (reg->trace_includes) {
      for (uint32_t i = 1; i < reg->depth; ++i) fputc('.', stderr);
      fprintf(stderr, " %s\n", file ? file : "");
    }
  } else if (reason == LC_RENAME) {
    map->includer = index > 0 ? reg->file_maps[index - 1].includer : -1;
  } else if (reason == LC_LEAVE) {
    if (reg->depth) reg->depth--;
    map->includer = includer_of_left;
  }
  return map;
}

// Returns the location of column 0 of to_line and makes that line current. The hint is the largest
// column expected on it. The result is UNKNOWN_LOCATION when no file map exists or the space has
// run out.
source_loc linemap_start_line(line_map_registry* reg, uint32_t to_line, uint32_t hint) {
  file_line_map* m = last_file_map(reg);
  if (!m) return UNKNOWN_LOCATION;
  unsigned c = m->column_and_range_bits, r_bits = m->range_bits;
  source_loc h = reg->highest_location;
  uint32_t last_line = line_of(m, reg->highest_line);
  int64_t delta = int64_t(to_line) - int64_t(last_line);
  unsigned e = c - r_bits;
  // A new encoding is wanted when the line goes back, the hint does not fit, the columns are far
  // wider than a short line needs, or the space has passed a limit. Long jumps count too, as
  // skipped lines use up locations: with c = 12 a jump of 83 lines gives 996 and stays, 84 gives
  // 1008 and does not.
  bool fresh = delta < 0 || (delta > 10 && delta * c > 1000) || hint >= (uint64_t(1) << e) || (hint <= 80 && e >= 10) ||
               (h > LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && r_bits > 0) ||
               (h > LINE_MAP_MAX_LOCATION_WITH_COLS && (reg->max_column_hint || h > 0x6fffffff));
  source_loc result;
  uint32_t new_hint;
  if (!fresh) {
    // highest_line is the column 0 location of the last started line, so adding whole lines to it
    // lands on column 0 again.
    result = reg->highest_line + source_loc(delta << c);
    new_hint = reg->max_column_hint;
  } else {
    unsigned column_bits, range_bits;
    // Columns are given up for overlong lines and when locations run short; each line then costs a
    // single location.
    if (hint > LINE_MAP_MAX_COLUMN_NUMBER || h > LINE_MAP_MAX_LOCATION_WITH_COLS) {
      if (h > LINE_MAP_MAX_LOCATION) return UNKNOWN_LOCATION;
      column_bits = range_bits = 0;
      new_hint = 0;
    } else {
      range_bits = h <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES ? reg->default_range_bits : 0;
      // Seven bits, 128 columns, is the minimum. A hint of 130 needs 8 bits, and so does 128
      // itself, because columns run from 0 to 127 in 7 bits.
      column_bits = 7;
      while ((1u << column_bits) <= hint) column_bits++;
      // Columns below this value fit the chosen width, so linemap_column_location can add them
      // without another re-encoding.
      new_hint = 1u << column_bits;
    }
    unsigned new_c = column_bits + range_bits;
    // The map can change its widths in place only while its first line is still the last one
    // started, since later lines were placed with the old shift. The highest column handed out
    // must also fit the new width, and range bits must not shrink.
    bool keep = delta >= 0 && last_line == m->first_line &&
                (((h - m->start) & low_mask(c)) >> r_bits) < (uint64_t(1) << column_bits) && range_bits >= r_bits;
    // The call may move the map array and sets the highest line and location to the new map's
    // start, so m must be taken from its result.
    if (!keep) m = const_cast<file_line_map*>(linemap_record_file_change(reg, LC_RENAME, m->sysp, m->file, to_line));
    m->column_and_range_bits = uint8_t(new_c);
    m->range_bits = uint8_t(range_bits);
    result = m->start + ((to_line - m->first_line) << new_c);
  }
  // File locations growing up have met the macro maps growing down. The result is refused before
  // it is recorded as the highest line.
  if (result >= linemap_lowest_macro_location(reg)) return UNKNOWN_LOCATION;
  reg->highest_line = result;
  if (result > reg->highest_location) reg->highest_location = result;
  reg->max_column_hint = new_hint;
  return result;
}

// Gives a location on the line last started by linemap_start_line. When no columns can be stored,
// the result is the location of the line itself.
source_loc linemap_column_location(line_map_registry* reg, uint32_t to_column) {
  source_loc r = reg->highest_line;
  file_line_map* m = last_file_map(reg);
  if (!m) return UNKNOWN_LOCATION;
  if (to_column >= reg->max_column_hint) {
    if (to_column > LINE_MAP_MAX_COLUMN_NUMBER || r > LINE_MAP_MAX_LOCATION_WITH_COLS) return r;
    // Asking for 50 columns more keeps the next few tokens from forcing another re-encoding.
    // Column 130 under a hint of 128 asks for 180, which gives 8 bits and room up to column 255.
    r = linemap_start_line(reg, line_of(m, r), to_column + 50);
    // The line may have moved to a new map, so the old pointer cannot be used for the range bits.
    m = last_file_map(reg);
    if (r == UNKNOWN_LOCATION || m->column_and_range_bits == 0) return r;
  }
  r += to_column << m->range_bits;
  if (r >= reg->highest_location) reg->highest_location = r;
  return r;
}

// Encodes into a given map, which need not be the last. The line must not be below the map's first
// line, as the subtraction is unsigned.
source_loc linemap_encode_line_column(line_map_registry* reg, const file_line_map* map, uint32_t line,
                                      uint32_t column) {
  source_loc r = map->start + ((line - map->first_line) << map->column_and_range_bits);
  if (r <= LINE_MAP_MAX_LOCATION_WITH_COLS) r += (column & low_mask(map->column_and_range_bits)) << map->range_bits;
  source_loc lowest = linemap_lowest_macro_location(reg);
  // Keeps the result out of the macro part, where a lookup would take it for an expanded token.
  if (r >= lowest) r = lowest - 1;
  // Lookups treat everything above highest_location as a macro location, so it has to be raised
  // before a file location is handed out.
  if (r > reg->highest_location) reg->highest_location = r;
  return r;
}

// Reserves one location per expanded token directly below the newest macro map. A null result
// means the expansion cannot be tracked for lack of room.
const macro_expansion_map* linemap_add_macro_map(line_map_registry* reg, prepx_identifier* macro, source_loc expansion,
                                                 uint32_t token_count) {
  source_loc lowest = linemap_lowest_macro_location(reg);
  source_loc start = lowest - token_count;
  // The second test catches wraparound when token_count is larger than all the space that remains.
  if (start <= reg->highest_line || start > lowest) return nullptr;
  macro_expansion_map* map = grow_maps(reg, reg->macro_maps, reg->macro_allocated, reg->macro_used);
  map->reason = LC_ENTER_MACRO;
  map->start = start;
  map->macro = macro;
  map->token_count = token_count;
  map->expansion = expansion;
  // Each token has two slots, spelling at 2 * i and definition at 2 * i + 1. An expansion without
  // tokens still gets one byte, because realloc with size zero need not return a block.
  size_t bytes = 2 * size_t(token_count) * sizeof(source_loc);
  map->token_locations = static_cast<source_loc*>(reallocate(reg, nullptr, bytes ? bytes : 1));
  memset(map->token_locations, 0, bytes);
  reg->macro_cache = reg->macro_used - 1;
  return map;
}

// Fills both slots of a token and returns its location: in a map starting at 1000, token 3 uses
// slots 6 and 7 and becomes 1003. An index out of range stores nothing and yields the map's start.
source_loc linemap_record_macro_token(const macro_expansion_map* map, uint32_t index, source_loc spelling,
                                      source_loc definition) {
  if (index >= map->token_count) return map->start;
  map->token_locations[2 * index] = spelling;
  map->token_locations[2 * index + 1] = definition;
  return map->start + index;
}

// Picks the cheapest form that holds the request: the span packed into the low bits, the bare
// locus, or a table entry. Data can live only in the table, so non-null data skips the first two.
source_loc linemap_make_adhoc_location(line_map_registry* reg, source_loc locus, source_span span, void* data) {
  locus = strip_adhoc(reg, locus);
  if (locus == UNKNOWN_LOCATION && !data) return UNKNOWN_LOCATION;
  if (!data) {
    source_loc lowest = linemap_lowest_macro_location(reg);
    // Packing stores just a width, so the span must begin at the locus, and both ends must lie
    // below the macro maps.
    if (span.start == locus && span.finish >= span.start && span.start >= RESERVED_LOCATION_COUNT &&
        span.start < LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES && locus < lowest && span.start < lowest &&
        span.finish < lowest) {
      if (const file_line_map* m = as_file_map(linemap_find_map(reg, locus))) {
        // The width counts columns. With 5 range bits, start 320 and finish 512, w is 192 >> 5 = 6
        // and the result is 326; a width of 32 or more no longer fits.
        uint32_t w = (span.finish - span.start) >> m->range_bits;
        if (w < (1u << m->range_bits)) {
          reg->num_optimized_ranges++;
          return locus | w;
        }
      }
    }
    if (locus == span.start && locus == span.finish) return locus;
    reg->num_unoptimized_ranges++;
  }

  adhoc_entry key{locus, span, data};
  void** slot = probe_table_find_slot(reg->adhoc_table, &key, PROBE_INSERT);
  // An equal request made earlier gives back the same location. The entry's position in the array
  // is the index stored under the flag bit.
  if (*slot) return uint32_t(static_cast<adhoc_entry*>(*slot) - reg->adhoc_entries) | ADHOC_LOCATION_BIT;
  if (reg->adhoc_used == reg->adhoc_allocated) {
    // The address is kept as an integer because the old pointer may no longer be used once the
    // block has been moved.
    uintptr_t old = uintptr_t(reg->adhoc_entries);
    uint32_t allocated = reg->adhoc_allocated ? reg->adhoc_allocated * 2 : 128;
    reg->adhoc_entries =
        static_cast<adhoc_entry*>(reallocate(reg, reg->adhoc_entries, size_t(allocated) * sizeof(adhoc_entry)));
    reg->adhoc_allocated = allocated;
    if (old && old != uintptr_t(reg->adhoc_entries)) {
      // The table points into the array: move every entry pointer along.
      struct Rebase {
        uintptr_t old;
        adhoc_entry* now;
      } rebase{old, reg->adhoc_entries};
      // The slot found above is still to be written after this walk, so the table must not be
      // resized here.
      probe_table_traverse_noresize(
          reg->adhoc_table,
          [](void** s, void* info) {
            auto* r = static_cast<Rebase*>(info);
            *s = r->now + (uintptr_t(*s) - r->old) / sizeof(adhoc_entry);
            return 1;
          },
          &rebase);
    }
  }
  adhoc_entry* e = &reg->adhoc_entries[reg->adhoc_used++];
  *e = key;
  *slot = e;
  return (reg->adhoc_used - 1) | ADHOC_LOCATION_BIT;
}

// Assumes the ad-hoc bit is set: a plain location would be taken for a table index. Callers test
// is_adhoc_location first.
source_loc adhoc_location_locus(const line_map_registry* reg, source_loc loc) {
  uint32_t index = loc & ~ADHOC_LOCATION_BIT;
  return index < reg->adhoc_used ? reg->adhoc_entries[index].locus : UNKNOWN_LOCATION;
}

void* adhoc_location_data(const line_map_registry* reg, source_loc loc) {
  uint32_t index = loc & ~ADHOC_LOCATION_BIT;
  return index < reg->adhoc_used ? reg->adhoc_entries[index].data : nullptr;
}

// Accepts ad-hoc locations and tries the map found last before searching, since nearby lookups
// tend to hit the same map. Reserved locations and those between the file and macro parts have no
// map.
const line_map* linemap_find_map(line_map_registry* reg, source_loc loc) {
  loc = strip_adhoc(reg, loc);
  if (!reg || loc < RESERVED_LOCATION_COUNT) return nullptr;
  if (loc > reg->highest_location) {
    uint32_t n = reg->macro_used;
    if (n == 0) return nullptr;
    const macro_expansion_map* maps = reg->macro_maps;
    uint32_t c = reg->macro_cache < n ? reg->macro_cache : 0;
    if (loc >= maps[c].start && (c == 0 || loc < maps[c - 1].start)) return &maps[c];
    // Macro maps are sorted by falling start, so the search wants the first map whose start is not
    // above loc. With starts 900, 700, 400, loc 750 and the cache at 2, the range is 0 to 1; 900
    // is too high, which leaves map 1.
    uint32_t lo, hi;
    if (loc >= maps[c].start) {
      lo = 0;
      hi = c - 1;
    } else {
      lo = c;
      hi = n;
    }
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (maps[mid].start > loc)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Below the newest macro map's start, loc lies in the unused gap between the two parts.
    if (hi >= n) return nullptr;
    reg->macro_cache = hi;
    return &maps[hi];
  }
  uint32_t n = reg->file_used;
  if (n == 0) return nullptr;
  const file_line_map* maps = reg->file_maps;
  uint32_t c = reg->file_cache < n ? reg->file_cache : 0;
  if (loc >= maps[c].start && (c + 1 == n || loc < maps[c + 1].start)) return &maps[c];
  // File maps are sorted by rising start, so here the search wants the last map that starts at or
  // below loc; it stays in [lo, hi) until one map is left.
  uint32_t lo, hi;
  if (loc >= maps[c].start) {
    lo = c;
    hi = n;
  } else {
    lo = 0;
    hi = c;
  }
  while (hi - lo > 1) {
    uint32_t mid = (lo + hi) / 2;
    if (maps[mid].start > loc)
      hi = mid;
    else
      lo = mid;
  }
  reg->file_cache = lo;
  return &maps[lo];
}

bool linemap_is_macro_map(const line_map* map) { return map && map->reason == LC_ENTER_MACRO; }

// Only compares with highest_location, so a location in the unused gap counts as well, and callers
// must still expect a null map.
bool linemap_is_macro_location(const line_map_registry* reg, source_loc loc) {
  if (is_adhoc_location(loc)) loc = strip_adhoc(reg, loc);
  return reg && loc > reg->highest_location;
}

bool linemap_tracks_macro_expansions(const line_map_registry* reg) { return reg->macro_maps != nullptr; }

// Undoes linemap_make_adhoc_location: table entries return their stored span, packed locations are
// widened again, and other locations span only themselves.
source_span linemap_location_range(line_map_registry* reg, source_loc loc) {
  if (is_adhoc_location(loc)) {
    uint32_t index = loc & ~ADHOC_LOCATION_BIT;
    if (index < reg->adhoc_used) return reg->adhoc_entries[index].span;
    return {UNKNOWN_LOCATION, UNKNOWN_LOCATION};
  }
  if (loc >= RESERVED_LOCATION_COUNT && loc < linemap_lowest_macro_location(reg) &&
      loc <= LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES) {
    if (const file_line_map* m = as_file_map(linemap_find_map(reg, loc))) {
      // Location 326 with 5 range bits gives v = 6, start 320 and finish 320 + (6 << 5) = 512.
      uint32_t v = loc & low_mask(m->range_bits);
      source_loc start = loc - v;
      return {start, start + (v << m->range_bits)};
    }
  }
  return {loc, loc};
}

// Macro locations and those without a map carry no packed width, so they count as bare.
bool linemap_is_bare_location(line_map_registry* reg, source_loc loc) {
  if (is_adhoc_location(loc)) return false;
  const file_line_map* m = as_file_map(linemap_find_map(reg, loc));
  return !m || (loc & low_mask(m->range_bits)) == 0;
}

// Clears the packed width of file locations only. In a macro location the low bits belong to the
// token number and must stay.
source_loc linemap_strip_location(line_map_registry* reg, source_loc loc) {
  loc = strip_adhoc(reg, loc);
  if (loc >= RESERVED_LOCATION_COUNT && loc < linemap_lowest_macro_location(reg))
    if (const file_line_map* m = as_file_map(linemap_find_map(reg, loc))) loc &= ~low_mask(m->range_bits);
  return loc;
}

// Expects a location already stripped of its ad-hoc bit. Unlike token_index, it answers an outside
// location with UNKNOWN_LOCATION instead of token 0.
source_loc macro_map_token_spelling(const macro_expansion_map* map, source_loc loc) {
  uint32_t i = loc - map->start;
  return i < map->token_count ? map->token_locations[2 * i] : UNKNOWN_LOCATION;
}

const char* macro_map_macro_name(const macro_expansion_map* map) {
  return map->macro ? reinterpret_cast<const char*>(map->macro->text) : nullptr;
}

// Climbs from each expansion to the place where it was expanded until a file map, or no map, is
// reached. For nested macros that is the outermost use.
source_loc linemap_to_expansion_point(line_map_registry* reg, source_loc loc, const file_line_map** out) {
  loc = strip_adhoc(reg, loc);
  const line_map* m = linemap_find_map(reg, loc);
  while (const macro_expansion_map* mm = as_macro_map(m)) {
    loc = strip_adhoc(reg, mm->expansion);
    m = linemap_find_map(reg, loc);
  }
  if (out) *out = as_file_map(m);
  return loc;
}

int linemap_expansion_point_line(line_map_registry* reg, source_loc loc) {
  if (strip_adhoc(reg, loc) < RESERVED_LOCATION_COUNT) return 0;
  const file_line_map* m;
  loc = linemap_to_expansion_point(reg, loc, &m);
  return m ? int(line_of(m, loc)) : 0;
}

const char* linemap_expansion_point_file(line_map_registry* reg, source_loc loc) {
  if (strip_adhoc(reg, loc) < RESERVED_LOCATION_COUNT) return nullptr;
  const file_line_map* m;
  linemap_to_expansion_point(reg, loc, &m);
  return m ? m->file : nullptr;
}

source_loc linemap_resolve_location(line_map_registry* reg, source_loc loc, location_resolution_kind kind,
                                    const file_line_map** out) {
  source_loc stripped = strip_adhoc(reg, loc);
  if (stripped < RESERVED_LOCATION_COUNT) {
    // Reserved locations have no map; loc goes back exactly as passed, with any ad-hoc bit still
    // on it.
    if (out) *out = nullptr;
    return loc;
  }
  const line_map* m;
  switch (kind) {
    case RESOLVE_EXPANSION_POINT:
      loc = stripped;
      m = linemap_find_map(reg, loc);
      while (const macro_expansion_map* mm = as_macro_map(m)) {
        loc = mm->expansion;
        m = linemap_find_map(reg, loc);
      }
      break;
    case RESOLVE_SPELLING:
      // loc is not stripped here, so an ad-hoc location already in a file keeps its span and data.
      // linemap_find_map and token_index strip for themselves.
      m = linemap_find_map(reg, loc);
      while (const macro_expansion_map* mm = as_macro_map(m)) {
        loc = mm->token_locations[2 * token_index(reg, mm, loc)];
        m = linemap_find_map(reg, loc);
      }
      break;
    case RESOLVE_DEFINITION:
      loc = stripped;
      m = linemap_find_map(reg, loc);
      while (const macro_expansion_map* mm = as_macro_map(m)) {
        loc = mm->token_locations[2 * token_index(reg, mm, loc) + 1];
        m = linemap_find_map(reg, loc);
      }
      break;
    default:
      internal_unreachable();
  }
  if (out) *out = as_file_map(m);
  return loc;
}

// Follows each token's spelling down to a file map and returns that map's sysp value, not just 0
// or 1.
int linemap_from_system_header(line_map_registry* reg, source_loc loc) {
  loc = strip_adhoc(reg, loc);
  if (loc < RESERVED_LOCATION_COUNT) return 0;
  // A macro chain can only descend to lower-numbered maps, but a damaged
  // table could loop: bound the walk by the number of maps.
  for (uint32_t steps = 0; steps <= reg->macro_used; ++steps) {
    const line_map* m = linemap_find_map(reg, loc);
    if (!m) return 0;
    if (const file_line_map* f = as_file_map(m)) return f->sysp;
    auto* mm = static_cast<const macro_expansion_map*>(m);
    source_loc s = mm->token_locations[2 * token_index(reg, mm, loc)];
    // A token spelled at a reserved location has no file of its own, so it is judged by where its
    // macro was expanded.
    if (strip_adhoc(reg, s) < RESERVED_LOCATION_COUNT) s = mm->expansion;
    loc = s;
  }
  return 0;
}

// Walks spellings down to the innermost expansion. There, equal spelling and definition slots mean
// the token's text stands in the macro body itself.
bool linemap_is_from_macro_definition(line_map_registry* reg, source_loc loc) {
  loc = strip_adhoc(reg, loc);
  if (!linemap_is_macro_location(reg, loc)) return false;
  for (uint32_t steps = 0; steps <= reg->macro_used; ++steps) {
    const macro_expansion_map* mm = as_macro_map(linemap_find_map(reg, loc));
    if (!mm) return false;
    uint32_t i = token_index(reg, mm, loc);
    source_loc s = mm->token_locations[2 * i];
    if (linemap_is_macro_location(reg, s)) {
      loc = s;
      continue;
    }
    return s == mm->token_locations[2 * i + 1];
  }
  return false;
}

// Moves n columns along the same line. Whenever the target cannot be expressed there, the stripped
// or resolved location comes back unmoved, so callers need no error check.
source_loc linemap_offset_location(line_map_registry* reg, source_loc loc, int n) {
  loc = strip_adhoc(reg, loc);
  if (n == 0 || loc < RESERVED_LOCATION_COUNT || linemap_is_macro_location(reg, loc)) return loc;
  const file_line_map* m;
  loc = linemap_resolve_location(reg, loc, RESOLVE_SPELLING, &m);
  if (!m) return loc;
  // Computed in 64 bits so that a negative n does not wrap around.
  int64_t target = int64_t(loc) + (int64_t(n) << m->range_bits);
  if (int64_t(m->start) >= target) return loc;
  uint32_t line = line_of(m, loc);
  uint32_t column = column_of(m, loc);
  uint32_t index = uint32_t(m - reg->file_maps);
  // A line that was widened midway continues in a later map, so the walk moves on while the target
  // lies at or past the next map's start. Range bits may differ there, so the target is
  // recomputed, and a map that begins on a later line ends the attempt.
  while (index + 1 < reg->file_used && target >= int64_t(reg->file_maps[index + 1].start)) {
    m = &reg->file_maps[++index];
    target = int64_t(loc) + (int64_t(n) << m->range_bits);
    if (m->first_line > line) return loc;
  }
  // With C = 12 and R = 5 there are 7 column bits: column 120 can move by 7 to 127, but not by 8.
  if (int64_t(column) + n >= (int64_t(1) << (m->column_and_range_bits - m->range_bits))) return loc;
  source_loc r = linemap_encode_line_column(reg, m, line, uint32_t(int64_t(column) + n));
  // The encoded location might fall into the next map's part, where it would decode to another
  // line or column, so it counts only if it leads back to m.
  if (r <= reg->highest_location && linemap_find_map(reg, r) == m) return r;
  return loc;
}

// The result is positive when pre comes before post, negative when it comes after, and 0 when both
// strip to the same location.
int linemap_compare_locations(line_map_registry* reg, source_loc pre, source_loc post) {
  source_loc l0 = strip_adhoc(reg, pre), l1 = strip_adhoc(reg, post);
  if (l0 == l1) return 0;
  bool pre_macro = linemap_is_macro_location(reg, l0), post_macro = linemap_is_macro_location(reg, l1);
  source_loc r0 = pre_macro ? linemap_resolve_location(reg, l0, RESOLVE_EXPANSION_POINT, nullptr) : l0;
  source_loc r1 = post_macro ? linemap_resolve_location(reg, l1, RESOLVE_EXPANSION_POINT, nullptr) : l1;
  if (pre_macro && post_macro && r0 == r1) {
    // Two tokens of one expansion: order them inside the innermost
    // expansion that holds both.
    const line_map* m0 = linemap_find_map(reg, l0);
    const line_map* m1 = linemap_find_map(reg, l1);
    while (linemap_is_macro_map(m0) && linemap_is_macro_map(m1) && m0 != m1) {
      // The lower start belongs to the map added later, so that side climbs to its expansion point
      // until both meet in one map.
      if (m0->start < m1->start) {
        l0 = strip_adhoc(reg, static_cast<const macro_expansion_map*>(m0)->expansion);
        m0 = linemap_find_map(reg, l0);
      } else {
        l1 = strip_adhoc(reg, static_cast<const macro_expansion_map*>(m1)->expansion);
        m1 = linemap_find_map(reg, l1);
      }
    }
    internal_assert(linemap_is_macro_map(m0) && m0 == m1);
    return int(int32_t(l1 - l0));
  }
  // Expansion points are returned as stored and may still be ad-hoc, so they are stripped before
  // being subtracted.
  r0 = strip_adhoc(reg, r0);
  r1 = strip_adhoc(reg, r1);
  // The unsigned difference is read as signed: 100 against 130 gives 30, and the reverse gives
  // -30.
  return int(int32_t(r1 - r0));
}

// Goes one level outward: to the token's spelling if that is in another macro map, otherwise to
// the expansion point. *map must be the map of loc on entry and matches the returned location on
// exit.
source_loc linemap_step_toward_expansion(line_map_registry* reg, source_loc loc, const line_map** map) {
  const macro_expansion_map* mm = as_macro_map(*map);
  if (!mm) return loc;
  source_loc s = mm->token_locations[2 * token_index(reg, mm, loc)];
  const line_map* sm = linemap_find_map(reg, s);
  if (linemap_is_macro_map(sm)) {
    *map = sm;
    return s;
  }
  loc = mm->expansion;
  *map = linemap_find_map(reg, loc);
  return loc;
}

// Climbs until a token is spelled in user code, for tokens that come from reserved locations or
// system headers. *out is written only if a climb was needed, so callers set it beforehand.
source_loc linemap_unwind_past_reserved(line_map_registry* reg, source_loc loc, const line_map** out) {
  loc = strip_adhoc(reg, loc);
  const line_map* m = linemap_find_map(reg, loc);
  if (!linemap_is_macro_map(m)) return loc;
  auto spelled_badly = [&](source_loc l) {
    source_loc s = linemap_resolve_location(reg, l, RESOLVE_SPELLING, nullptr);
    return strip_adhoc(reg, s) < RESERVED_LOCATION_COUNT || linemap_from_system_header(reg, s);
  };
  if (!spelled_badly(loc)) return loc;
  const line_map* last_macro = m;
  for (uint32_t steps = 0; linemap_is_macro_map(m) && spelled_badly(loc) && steps <= reg->macro_used; ++steps) {
    last_macro = m;
    loc = linemap_step_toward_expansion(reg, loc, &m);
  }
  // If the climb ended in a file, the last macro map passed through is reported instead.
  if (out) *out = linemap_is_macro_map(m) ? m : last_macro;
  return loc;
}

// map must be the file map of loc, so macro locations have to be resolved first. Reserved
// locations need no map and give an empty position that still carries any ad-hoc data.
source_position linemap_expand_location(line_map_registry* reg, const line_map* map, source_loc loc) {
  source_position p{};
  if (is_adhoc_location(loc)) {
    // The data must be read before loc is replaced by its locus, which no longer leads to the
    // entry.
    p.data = adhoc_location_data(reg, loc);
    loc = adhoc_location_locus(reg, loc);
  }
  if (loc < RESERVED_LOCATION_COUNT) return p;
  const file_line_map* m = as_file_map(map);
  internal_assert(m && loc <= reg->highest_location);
  p.file = m->file;
  p.line = int32_t(line_of(m, loc));
  p.column = int32_t(column_of(m, loc));
  p.sysp = m->sysp != 0;
  return p;
}

// Searches from the newest map back, so a file entered several times gives its latest stretch.
// That ends just before the next map, or at highest_location for the last one. *loc is untouched
// when the result is false.
bool linemap_file_last_location(line_map_registry* reg, const char* file, source_loc* loc) {
  if (!reg || reg->file_used == 0) return false;
  for (uint32_t i = reg->file_used; i-- > 0;) {
    const file_line_map* m = &reg->file_maps[i];
    if (m->file && filename_cmp(m->file, file) == 0) {
      *loc = i + 1 == reg->file_used ? reg->highest_location : reg->file_maps[i + 1].start - 1;
      return true;
    }
  }
  return false;
}

void linemap_fill_stats(line_map_registry* reg, line_map_stats* s) {
  *s = line_map_stats{};
  s->num_ordinary_maps_allocated = reg->file_allocated;
  s->num_ordinary_maps_used = reg->file_used;
  // Sizes are counted with fixed byte costs per map, entry and location, so they do not follow
  // changes in the struct layouts.
  s->ordinary_maps_allocated_size = uint64_t(reg->file_allocated) * 32;
  s->ordinary_maps_used_size = uint64_t(reg->file_used) * 32;
  s->num_expanded_macros = num_expanded_macros_counter;
  s->num_macro_tokens = num_macro_tokens_counter;
  s->num_macro_maps_used = reg->macro_used;
  s->macro_maps_allocated_size = uint64_t(reg->macro_allocated) * 40;
  s->macro_maps_used_size = uint64_t(reg->macro_used) * 40;
  for (uint32_t i = 0; i < reg->macro_used; ++i) {
    const macro_expansion_map& m = reg->macro_maps[i];
    s->macro_maps_locations_size += 2 * uint64_t(m.token_count) * 4;
    // A token whose two slots agree stores one location twice, so 4 bytes count as duplicated.
    for (uint32_t t = 0; t < m.token_count; ++t)
      if (m.token_locations[2 * t] == m.token_locations[2 * t + 1]) s->duplicated_macro_maps_locations_size += 4;
  }
  s->adhoc_table_size = uint64_t(reg->adhoc_allocated) * 24;
  s->adhoc_table_entries_used = reg->adhoc_used;
}

namespace {

// Indexed by lc_reason, so the names must stay in the order of its values.
const char* reason_name(unsigned reason) {
  static const char* const names[] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME", "LC_RENAME_VERBATIM", "LC_ENTER_MACRO"};
  return reason < 5 ? names[reason] : "???";
}

}  // namespace

// The index is not checked here; it must be below the used count of the chosen array.
void linemap_dump_map(FILE* stream, line_map_registry* reg, uint32_t index, bool macro) {
  if (!stream) stream = stderr;
  const line_map* m = macro ? static_cast<const line_map*>(&reg->macro_maps[index])
                            : static_cast<const line_map*>(&reg->file_maps[index]);
  const file_line_map* f = macro ? nullptr : &reg->file_maps[index];
  fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n", index, static_cast<const void*>(m), m->start,
          reason_name(m->reason), f && f->sysp ? "yes" : "no");
  if (f) {
    fprintf(stream, "File: %s:%d\n", f->file ? f->file : "", int(f->first_line));
    // An includer of -1 becomes a huge unsigned number, fails the test and prints None.
    const char* includer = uint32_t(f->includer) < reg->file_used ? reg->file_maps[f->includer].file : "None";
    fprintf(stream, "Included from: [%d] %s\n", f->includer, includer ? includer : "");
  } else {
    const macro_expansion_map* mm = &reg->macro_maps[index];
    const char* name = macro_map_macro_name(mm);
    fprintf(stream, "Macro: %s (%u tokens)\n", name ? name : "", mm->token_count);
  }
  fprintf(stream, "\n");
}

// The last two arguments say how many maps of each kind to print, oldest first. They are capped at
// the number in use, and zero leaves the section out.
void linemap_dump_registry(FILE* stream, line_map_registry* reg, uint32_t file_maps, uint32_t macro_maps) {
  if (!reg) return;
  if (!stream) stream = stderr;
  fprintf(stream, "# of ordinary maps:  %d\n", int(reg->file_used));
  fprintf(stream, "# of macro maps:     %d\n", int(reg->macro_used));
  fprintf(stream, "Include stack depth: %d\n", int(reg->depth));
  fprintf(stream, "Highest location:    %u\n", reg->highest_location);
  if (file_maps) {
    fprintf(stream, "\nOrdinary line maps\n");
    for (uint32_t i = 0; i < file_maps && i < reg->file_used; ++i) linemap_dump_map(stream, reg, i, false);
    fprintf(stream, "\n");
  }
  if (macro_maps) {
    fprintf(stream, "\nMacro line maps\n");
    for (uint32_t i = 0; i < macro_maps && i < reg->macro_used; ++i) linemap_dump_map(stream, reg, i, true);
    fprintf(stream, "\n");
  }
}

void linemap_dump_location(line_map_registry* reg, source_loc loc, FILE* stream) {
  if (!stream) stream = stderr;
  loc = strip_adhoc(reg, loc);
  if (loc == UNKNOWN_LOCATION) return;
  const file_line_map* m;
  source_loc resolved = linemap_resolve_location(reg, loc, RESOLVE_DEFINITION, &m);
  // These values are printed as they stand when the location leads to no file map.
  const char *path = "", *from = "";
  int line = -1, column = -1, sysp = -1, e = -1;
  if (m) {
    path = m->file ? m->file : "";
    line = int(line_of(m, resolved));
    column = int(column_of(m, resolved));
    sysp = m->sysp != 0;
    // E is 1 when resolving moved the location out of a macro; the includer is then not looked up.
    e = resolved != loc;
    if (e)
      from = "N/A";
    else if (m->includer < 0 || uint32_t(m->includer) >= reg->file_used)
      from = "<NULL>";
    else
      from = reg->file_maps[m->includer].file ? reg->file_maps[m->includer].file : "";
  }
  fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", path, from, line, column, sysp,
          static_cast<const void*>(m), e, int(loc), int(resolved));
}

// Follows the includer chain from the last map and names the innermost file first. The outermost
// file has no includer and is not reported, and the step count ends the walk even if the chain
// loops.
void linemap_report_unclosed_files(line_map_registry* reg) {
  if (reg->file_used == 0) return;
  const file_line_map* m = &reg->file_maps[reg->file_used - 1];
  for (uint32_t steps = 0; m->includer >= 0 && uint32_t(m->includer) < reg->file_used && steps < reg->file_used;
       ++steps) {
    fprintf(stderr, "line-map: file \"%s\" entered but not left\n", m->file ? m->file : "");
    m = &reg->file_maps[m->includer];
  }
}
