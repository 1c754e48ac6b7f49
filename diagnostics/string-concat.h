// The pieces of concatenated string literals, kept so that diagnostics
// can point into a string made of several literals.
#ifndef DIAGNOSTICS_STRING_CONCAT_H
#define DIAGNOSTICS_STRING_CONCAT_H

#include "preprocessor/line-map.h"
#include "utility/drivers-common/prime-hash-table.h"

struct string_concat_record {
  int count;  // at least 2
  source_loc* locations;
};

namespace diagnostics {

struct string_concat_entry {
  source_loc key;  // start of the first piece's spelling span
  string_concat_record record;
};

struct string_concat_traits {
  static uint32_t hash(const string_concat_entry* e) { return e->key; }
  static bool equal(const string_concat_entry* e, source_loc key) { return e->key == key; }
};

}  // namespace diagnostics

using string_concat_map =
    utility_drivers_common::prime_hash_table<diagnostics::string_concat_entry, diagnostics::string_concat_traits>;

void create_string_concat_map(string_concat_map** out);
namespace diagnostics {
void release_string_concat_map(string_concat_map* map);
}  // namespace diagnostics
void record_string_concatenation(string_concat_map* map, int count, const source_loc* locations);
bool get_string_concatenation(string_concat_map* map, source_loc location, int* count, source_loc** locations);

struct prepx_reader;
// The location of bytes START_INDEX to END_INDEX (caret at CARET_INDEX) of
// the value of the string literal at STRING_LOCATION, whose pieces MAP may
// know. Null on success with *OUT set, else why it cannot be had.
const char* get_source_location_for_substring(prepx_reader* reader, string_concat_map* map, source_loc string_location,
                                              int literal_type, int caret_index, int start_index, int end_index,
                                              source_loc* out);

// The dump of every location range, with the source lines of file maps.
void dump_location_info(FILE* stream);

#endif
