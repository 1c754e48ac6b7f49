// Location expansion for the diagnostics.
#include "preprocessor/location-expansion.h"

#include <libintl.h>

// Turns a location into a printable position; the one-line wrappers below pick the invocation
// point or the spelling point. With no line table, or with a reserved location, no map is found
// and the position stays empty, apart from ad-hoc data and the built-in file name.
source_position expand_source_location(source_loc location, bool at_expansion_point) {
  source_position p{};
  line_map_registry* reg = line_table;
  if (is_adhoc_location(location) && reg) p.data = adhoc_location_data(reg, location);
  source_loc resolved = location;
  const file_line_map* map = nullptr;
  if (reg &&
      (is_adhoc_location(location) ? adhoc_location_locus(reg, location) : location) >= RESERVED_LOCATION_COUNT) {
    if (at_expansion_point) {
      resolved = linemap_resolve_location(reg, location, RESOLVE_EXPANSION_POINT, &map);
    } else {
      source_loc unwound = linemap_unwind_past_reserved(reg, location, nullptr);
      resolved = linemap_resolve_location(reg, unwound, RESOLVE_SPELLING, &map);
    }
  }
  // Resolving can hand back an ad-hoc location again, so the locus is taken once more before the
  // reserved test.
  source_loc bare = reg && is_adhoc_location(resolved) ? adhoc_location_locus(reg, resolved) : resolved;
  if (bare < RESERVED_LOCATION_COUNT || !map) {
    if (bare == BUILTINS_LOCATION) p.file = dgettext("orx", "<built-in>");
    return p;
  }
  void* data = p.data;
  p = linemap_expand_location(reg, map, resolved);
  // The expansion replaced the whole struct, so the ad-hoc data read at the start goes back in
  // unless the new position brought its own.
  if (!p.data) p.data = data;
  return p;
}

source_position expand_loc_invocation_point(source_loc location) { return expand_source_location(location, true); }
source_position expand_loc_spelling_point(source_loc location) { return expand_source_location(location, false); }

bool is_builtin_spelling(source_loc location) {
  if (!line_table) return location == BUILTINS_LOCATION;
  return linemap_resolve_location(line_table, location, RESOLVE_SPELLING, nullptr) == BUILTINS_LOCATION;
}

source_loc expansion_point_location(source_loc location) {
  if (!line_table) return location;
  return linemap_resolve_location(line_table, location, RESOLVE_EXPANSION_POINT, nullptr);
}

// A location outside system headers comes back unchanged, even when it lies inside a macro
// expansion.
source_loc expansion_point_if_in_system_header(source_loc location) {
  if (line_table && linemap_from_system_header(line_table, location)) return expansion_point_location(location);
  return location;
}

source_span spelling_span_of(source_loc location) {
  if (!line_table) return {location, location};
  source_loc spelling = linemap_resolve_location(line_table, location, RESOLVE_SPELLING, nullptr);
  return linemap_location_range(line_table, spelling);
}

source_loc make_ranged_location(source_loc caret, source_loc start, source_loc finish) {
  if (!line_table) return caret;
  source_span span{linemap_location_range(line_table, start).start, linemap_location_range(line_table, finish).finish};
  // The caret is stripped first, so a range it already carried does not end up in the new
  // location.
  return linemap_make_adhoc_location(line_table, linemap_strip_location(line_table, caret), span, nullptr);
}
