// Line maps: every source position of the preprocessor and the diagnostics
// is one 32-bit number, handed out and decoded by a line_map_registry. File
// locations grow up from 2, macro-expansion locations down from 0x7fffffff,
// and locations with bit 31 set index a table of (locus, span, data).
#ifndef PREPROCESSOR_LINE_MAP_H
#define PREPROCESSOR_LINE_MAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct prepx_identifier;
struct probe_table;

using source_loc = uint32_t;

inline constexpr source_loc UNKNOWN_LOCATION = 0;
inline constexpr source_loc BUILTINS_LOCATION = 1;
inline constexpr source_loc RESERVED_LOCATION_COUNT = 2;
inline constexpr source_loc MAX_SOURCE_LOCATION = 0x7fffffff;
inline constexpr source_loc ADHOC_LOCATION_BIT = 0x80000000u;
// Above these no new map packs spans, no new map has columns (nor fix-its
// exact columns), and no new line can start.
inline constexpr source_loc LINE_MAP_MAX_LOCATION_WITH_PACKED_RANGES = 0x50000000;
inline constexpr source_loc LINE_MAP_MAX_LOCATION_WITH_COLS = 0x60000000;
inline constexpr source_loc LINE_MAP_MAX_LOCATION = 0x70000000;
inline constexpr unsigned LINE_MAP_MAX_COLUMN_NUMBER = 4096;

struct source_span {
  source_loc start;
  source_loc finish;
};

struct source_position {
  const char* file;
  int32_t line;
  int32_t column;
  void* data;
  bool sysp;
};

enum lc_reason : uint8_t { LC_ENTER = 0, LC_LEAVE, LC_RENAME, LC_RENAME_VERBATIM, LC_ENTER_MACRO };

struct line_map {
  source_loc start;
  uint8_t reason;
};

struct file_line_map : line_map {
  uint8_t sysp;
  uint8_t column_and_range_bits;  // C
  uint8_t range_bits;             // R
  const char* file;               // the caller's, never copied
  uint32_t first_line;
  int32_t includer;  // file map index, -1 for a main file
};

struct macro_expansion_map : line_map {
  prepx_identifier* macro;
  uint32_t token_count;
  // Entry 2i: where token i was spelled; entry 2i+1: token i in the
  // macro's definition.
  source_loc* token_locations;
  source_loc expansion;
};

struct adhoc_entry {
  source_loc locus;
  source_span span;
  void* data;
};

enum location_resolution_kind { RESOLVE_EXPANSION_POINT = 0, RESOLVE_SPELLING = 1, RESOLVE_DEFINITION = 2 };

struct line_map_registry {
  file_line_map* file_maps;
  uint32_t file_allocated, file_used, file_cache;
  macro_expansion_map* macro_maps;
  uint32_t macro_allocated, macro_used, macro_cache;
  uint32_t depth;
  bool trace_includes;
  source_loc highest_location;
  source_loc highest_line;
  uint32_t max_column_hint;
  void* (*reallocator)(void*, size_t);  // null: checked reallocation
  size_t (*round_alloc_size)(size_t);   // null: sizes as asked
  probe_table* adhoc_table;
  adhoc_entry* adhoc_entries;
  uint32_t adhoc_used, adhoc_allocated;
  source_loc builtin_location;
  bool seen_line_directive;
  uint32_t default_range_bits;
  uint32_t num_optimized_ranges, num_unoptimized_ranges;
};

struct line_map_stats {
  uint64_t num_ordinary_maps_allocated;
  uint64_t num_ordinary_maps_used;
  uint64_t ordinary_maps_allocated_size;
  uint64_t ordinary_maps_used_size;
  uint64_t num_expanded_macros;
  uint64_t num_macro_tokens;
  uint64_t num_macro_maps_used;
  uint64_t macro_maps_allocated_size;
  uint64_t macro_maps_used_size;
  uint64_t macro_maps_locations_size;
  uint64_t duplicated_macro_maps_locations_size;
  uint64_t adhoc_table_size;
  uint64_t adhoc_table_entries_used;
};

// The registry of the diagnostics; the drivers install none.
extern line_map_registry* line_table;
// Counters the macro expander keeps, reported by the statistics.
extern uint64_t num_expanded_macros_counter;
extern uint64_t num_macro_tokens_counter;

void linemap_setup(line_map_registry*, source_loc builtin_location);
void linemap_release_adhoc_table(line_map_registry*);
void linemap_rebuild_adhoc_table(line_map_registry*);
// Frees the map arrays and the entry array (the registry is then unusable).
void linemap_release(line_map_registry*);

const file_line_map* linemap_record_file_change(line_map_registry*, lc_reason reason, unsigned sysp, const char* file,
                                                uint32_t line);
source_loc linemap_start_line(line_map_registry*, uint32_t line, uint32_t column_hint);
source_loc linemap_column_location(line_map_registry*, uint32_t column);
source_loc linemap_encode_line_column(line_map_registry*, const file_line_map* map, uint32_t line, uint32_t column);
const macro_expansion_map* linemap_add_macro_map(line_map_registry*, prepx_identifier* macro, source_loc expansion,
                                                 uint32_t token_count);
source_loc linemap_record_macro_token(const macro_expansion_map* map, uint32_t index, source_loc spelling,
                                      source_loc definition);
source_loc linemap_make_adhoc_location(line_map_registry*, source_loc locus, source_span span, void* data);

inline bool is_adhoc_location(source_loc loc) { return (loc & ADHOC_LOCATION_BIT) != 0; }
source_loc adhoc_location_locus(const line_map_registry*, source_loc loc);
void* adhoc_location_data(const line_map_registry*, source_loc loc);
source_loc linemap_lowest_macro_location(const line_map_registry*);

const line_map* linemap_find_map(line_map_registry*, source_loc loc);
bool linemap_is_macro_map(const line_map* map);
bool linemap_is_macro_location(const line_map_registry*, source_loc loc);
bool linemap_tracks_macro_expansions(const line_map_registry*);
source_span linemap_location_range(line_map_registry*, source_loc loc);
bool linemap_is_bare_location(line_map_registry*, source_loc loc);
source_loc linemap_strip_location(line_map_registry*, source_loc loc);
source_loc macro_map_token_spelling(const macro_expansion_map* map, source_loc loc);
const char* macro_map_macro_name(const macro_expansion_map* map);
source_loc linemap_to_expansion_point(line_map_registry*, source_loc loc, const file_line_map** map);
int linemap_expansion_point_line(line_map_registry*, source_loc loc);
const char* linemap_expansion_point_file(line_map_registry*, source_loc loc);
source_loc linemap_resolve_location(line_map_registry*, source_loc loc, location_resolution_kind kind,
                                    const file_line_map** map);
int linemap_from_system_header(line_map_registry*, source_loc loc);
bool linemap_is_from_macro_definition(line_map_registry*, source_loc loc);
source_loc linemap_offset_location(line_map_registry*, source_loc loc, int column_offset);
int linemap_compare_locations(line_map_registry*, source_loc pre, source_loc post);
source_loc linemap_step_toward_expansion(line_map_registry*, source_loc loc, const line_map** map);
source_loc linemap_unwind_past_reserved(line_map_registry*, source_loc loc, const line_map** map);
source_position linemap_expand_location(line_map_registry*, const line_map* map, source_loc loc);
bool linemap_file_last_location(line_map_registry*, const char* file, source_loc* loc);

void linemap_fill_stats(line_map_registry*, line_map_stats* stats);
void linemap_dump_map(FILE* stream, line_map_registry*, uint32_t index, bool macro);
void linemap_dump_registry(FILE* stream, line_map_registry*, uint32_t file_maps, uint32_t macro_maps);
void linemap_dump_location(line_map_registry*, source_loc loc, FILE* stream);
void linemap_report_unclosed_files(line_map_registry*);

#endif
