// The concatenation map and the location dump.
#include "diagnostics/string-concat.h"

#include <cstring>
#include <new>

#include "diagnostics/diagnostic.h"
#include "diagnostics/source-cache.h"
#include "preprocessor/location-expansion.h"
#include "utility/check.h"
#include "utility/drivers-common/collectable.h"

using namespace diagnostics;

// The map is built by placement new in cleared collectable memory, so it must be given back
// through release_string_concat_map and not with delete.
void create_string_concat_map(string_concat_map** out) {
  void* memory = collectable_cleared_alloc(sizeof(string_concat_map), nullptr, sizeof(string_concat_map), 1);
  auto* map = new (memory) string_concat_map;
  map->collectable = true;
  map->init(64);
  *out = map;
}

// The order matters: the entries are reached through the table, so they go first, then the table,
// and the map's own memory last. The destructor is called by hand because the object was made by
// placement new.
void diagnostics::release_string_concat_map(string_concat_map* map) {
  map->for_each([](string_concat_entry* e) {
    collectable_free(e->record.locations);
    collectable_free(e);
  });
  map->destroy();
  map->~string_concat_map();
  collectable_free(map);
}

void record_string_concatenation(string_concat_map* map, int count, const source_loc* locations) {
  internal_assert(count >= 2 && locations);
  // The key is where the first piece's spelling starts, and the lookup reduces its location in the
  // same way, so different locations with the same spelling start find the same entry.
  source_loc key = spelling_span_of(locations[0]).start;
  string_concat_entry** slot = map->find_slot(key, key, true);
  // A filled slot means this first piece was recorded before. Its entry is kept and only the old
  // list is freed, so pointers handed out for that list end here.
  if (*slot) {
    collectable_free((*slot)->record.locations);
  } else {
    *slot = static_cast<string_concat_entry*>(collectable_alloc(sizeof(string_concat_entry), nullptr, 0, 1));
    (*slot)->key = key;
  }
  // The map keeps its own copy, so the caller's array may be a local one.
  auto* copy = static_cast<source_loc*>(collectable_alloc(size_t(count) * sizeof(source_loc), nullptr, 0, 1));
  memcpy(copy, locations, size_t(count) * sizeof(source_loc));
  (*slot)->record = {count, copy};
}

// The list handed out still belongs to the map: the caller must not free it, and it lasts until
// the same key is recorded again or the map is released. On false the outputs are left untouched.
bool get_string_concatenation(string_concat_map* map, source_loc location, int* count, source_loc** locations) {
  internal_assert(count && locations);
  source_loc key = spelling_span_of(location).start;
  string_concat_entry** slot = map->find_slot(key, key, false);
  if (!slot) return false;
  *count = (*slot)->record.count;
  *locations = (*slot)->record.locations;
  return true;
}

namespace {

// The intervals are half-open. The bounds are printed as unsigned because those of the last groups
// lie above the range of a signed int.
void interval(FILE* f, const char* title, uint64_t from, uint64_t to) {
  fprintf(f, "%s\n", title);
  fprintf(f, "  source_location interval: %u <= loc < %u\n", unsigned(from), unsigned(to));
  fprintf(f, "\n");
}

// Rows of the column ruler under a dumped line.
void ruler(FILE* f, int indent, int columns, source_loc loc, unsigned range_bits, source_loc end) {
  auto row = [&](unsigned divisor) {
    fprintf(f, "%*c", indent, ' ');
    fputc('|', f);
    // Each column shows one digit of its own location, loc plus the column shifted by the range
    // bits. With loc 2 and no range bits, columns 1 to 3 are locations 3, 4 and 5.
    for (int c = 1; c <= columns; ++c) fputc(char('0' + ((loc + (source_loc(c) << range_bits)) / divisor) % 10), f);
    fputc('\n', f);
  };
  // The rows for thousands and hundreds appear only if the map's end has that many digits.
  if (end >= 1000) row(1000);
  if (end >= 100) row(100);
  row(10);
  row(1);
}

}  // namespace

void dump_location_info(FILE* f) {
  line_map_registry* reg = line_table;
  fprintf(f, "%s\n", "RESERVED LOCATIONS");
  fprintf(f, "  source_location interval: %u <= loc < %u\n\n", 0u, 2u);
  // Without a line table the dump ends after the reserved locations.
  if (!reg) return;
  for (uint32_t i = 0; i < reg->file_used; ++i) {
    const file_line_map* m = &reg->file_maps[i];
    // A map ends where the next one starts; the last one ends at the highest location given out so
    // far.
    source_loc end = i + 1 < reg->file_used ? reg->file_maps[i + 1].start : reg->highest_location;
    fprintf(f, "ORDINARY MAP: %i\n", int(i));
    fprintf(f, "  source_location interval: %u <= loc < %u\n", m->start, end);
    fprintf(f, "  file: %s\n", m->file ? m->file : "");
    fprintf(f, "  starting at line: %i\n", int(m->first_line));
    fprintf(f, "  column and range bits: %i\n", m->column_and_range_bits);
    fprintf(f, "  column bits: %i\n", m->column_and_range_bits - m->range_bits);
    fprintf(f, "  range bits: %i\n", m->range_bits);
    // Steps one column at a time, as the low range bits do not change the column.
    for (source_loc loc = m->start; loc < end; loc += source_loc(1) << m->range_bits) {
      internal_assert(!linemap_is_macro_location(reg, loc));
      source_position p = linemap_expand_location(reg, m, loc);
      // Only column 0, the first location of a line, prints anything, so each line appears once
      // with its ruler.
      if (p.column != 0) continue;
      int length;
      const char* text = read_line_num(p.file, p.line, &length);
      // If a line cannot be read, the rest of this map is skipped.
      if (!text) break;
      fprintf(f, "%s:%3i|loc:%5i|%.*s\n", p.file, p.line, int(loc), length, text);
      int bits_max = (1 << m->column_and_range_bits) - 1;
      // One column more than the text, but no more than the map's column bits can number: 7 bits
      // allow up to 127.
      int columns = length + 1 < bits_max ? length + 1 : bits_max;
      ruler(f, int(strlen(p.file)) + 14, columns, loc, m->range_bits, end);
    }
    fprintf(f, "\n");
  }
  interval(f, "UNALLOCATED LOCATIONS", reg->highest_location, linemap_lowest_macro_location(reg));
  // Runs from the last macro map down to index 0; testing before the decrement keeps the unsigned
  // counter from wrapping inside the loop.
  for (uint32_t k = reg->macro_used; k-- > 0;) {
    const macro_expansion_map* m = &reg->macro_maps[k];
    const char* name = macro_map_macro_name(m);
    fprintf(f, "MACRO %i: %s (%u tokens)\n", int(k), name ? name : "", m->token_count);
    fprintf(f, "  source_location interval: %u <= loc < %u\n", m->start, m->start + m->token_count);
    // The notes go through the diagnostic engine, not to f, so they can end up apart from the rest
    // of the dump.
    diag_note_at(m->expansion, "expansion point is location %i", int(m->expansion));
    fprintf(f, "  map->start_location: %u\n", m->start);
    fprintf(f, "  macro_locations:\n");
    for (uint32_t t = 0; t < m->token_count; ++t) {
      // Each token has two neighbouring entries, so token t is found at 2t and 2t + 1.
      source_loc x = m->token_locations[2 * t], y = m->token_locations[2 * t + 1];
      fprintf(f, "    %u: %u, %u\n", t, x, y);
      if (x == y) {
        // Equal locations below the map's start lie outside this map and get a note. Otherwise the
        // value is decoded as a token number relative to the start.
        if (x < m->start)
          diag_note_at(x, "token %u has x-location == y-location == %u", t, x);
        else
          fprintf(f, "x-location == y-location == %u encodes token # %u\n", x, x - m->start);
      } else {
        diag_note_at(x, "token %u has x-location == %u", t, x);
        diag_note_at(x, "token %u has y-location == %u", t, y);
      }
    }
    fprintf(f, "\n");
  }
  interval(f, "MAX_SOURCE_LOCATION", MAX_SOURCE_LOCATION, 0x80000000u);
  interval(f, "AD-HOC LOCATIONS", 0x80000000u, 4294967295u);
}
