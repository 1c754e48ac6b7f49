// Expanding locations for printing, through the global line_table: where a
// token was spelled, or where the macro that produced it was invoked.
#ifndef PREPROCESSOR_LOCATION_EXPANSION_H
#define PREPROCESSOR_LOCATION_EXPANSION_H

#include "preprocessor/line-map.h"

source_position expand_source_location(source_loc location, bool at_expansion_point);
source_position expand_loc_invocation_point(source_loc location);
source_position expand_loc_spelling_point(source_loc location);
bool is_builtin_spelling(source_loc location);
source_loc expansion_point_location(source_loc location);
source_loc expansion_point_if_in_system_header(source_loc location);
source_span spelling_span_of(source_loc location);
// A location whose locus is the bare CARET and whose span runs from the
// start of START's span to the finish of FINISH's.
source_loc make_ranged_location(source_loc caret, source_loc start, source_loc finish);

#endif
