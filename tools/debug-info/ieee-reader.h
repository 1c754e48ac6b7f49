// The IEEE-695 debugging reader: the bytes of a ".debug" section into the
// debugging model, with the C++ information carried in its miscellaneous
// records. Every number, length, index and stack depth read is bounded by
// the buffer and the tables.
#ifndef TOOLS_DEBUG_INFO_IEEE_READER_H
#define TOOLS_DEBUG_INFO_IEEE_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/object-files/object-files.h"
#include "tools/debug-info/debug-model.h"

namespace dumper {

// What the reader needs of the object: its name for messages, its sections
// (an expression's section number is the section's index) and architecture.
struct ieee_object {
  const char* filename = "";
  zuk_architecture arch = zuk_arch_unknown;
  const Zuk_section* sections = nullptr;
  unsigned section_count = 0;
};
ieee_object ieee_object_of(const Zuk_file* file);

inline constexpr unsigned BUILTIN_TYPE_COUNT = 60;
inline constexpr unsigned ieee_block_depth = 16;
// The largest table position a variable or type index may name.
inline constexpr uint64_t ieee_max_slot = 1u << 20;
inline constexpr uint64_t ieee_no_index = ~uint64_t(0);

enum ieee_var_kind { IEEE_UNKNOWN = 0, IEEE_EXTERNAL, IEEE_GLOBAL, IEEE_STATIC, IEEE_LOCAL, IEEE_FUNCTION };

struct ieee_block_entry {
  int kind;
  const char* filename;
  uint64_t fnindex;
  bool skip;
};

struct ieee_variable_entry {
  const char* name;
  size_t namlen;
  debug_type type;
  debug_type* slot;
  ieee_var_kind kind;
};

struct ieee_type_entry {
  debug_type type;
  debug_type* slot;
  debug_type* arg_slots;
  size_t arg_count;
  unsigned bitsize;
};

struct ieee_tag_entry {
  ieee_tag_entry* next;
  const char* name;
  debug_type slot;
  debug_type type;
  debug_type tagged;  // the tag's name on TYPE
  debug_type* fslots;
  const debug_field* struct_fields;  // of the struct the tag was defined as
};

struct ieee_reader_state {
  debug_info_model* model;
  ieee_object object;
  const uint8_t* start;
  const uint8_t* end;
  const uint8_t* p;
  std::vector<ieee_block_entry> blocks;
  bool saw_filename = false;
  std::vector<ieee_variable_entry> vars, global_vars;
  std::vector<ieee_type_entry> types, global_types;
  bool have_global_types = false;
  debug_type builtins[BUILTIN_TYPE_COUNT] = {};
  ieee_tag_entry* tags = nullptr;
};

bool ieee_read_debug_info(debug_info_model* model, const ieee_object& object, const uint8_t* bytes, size_t length);

// Shared with the C++ records. POSITION null reports without a position.
void ieee_report_error(ieee_reader_state* s, const uint8_t* position, const char* message);
bool ieee_get_number(ieee_reader_state* s, uint64_t* out, bool* present);
bool ieee_get_id(ieee_reader_state* s, const char** text, size_t* length, bool* present);
bool ieee_eval_expression(ieee_reader_state* s, uint64_t* out);
bool ieee_read_asn_value(ieee_reader_state* s, uint64_t* out);
bool ieee_expect_atn65(ieee_reader_state* s, const char** text, size_t* length);
bool ieee_get_type_index(ieee_reader_state* s, debug_type* out);
debug_type ieee_builtin_type(ieee_reader_state* s, const uint8_t* position, uint64_t index);
// The entry of defined type INDEX (256 up), grown into the table; a forward
// type on a new slot when still empty and MAKE_FORWARD. Null: too large.
ieee_type_entry* ieee_defined_type_slot(ieee_reader_state* s, uint64_t index, bool make_forward);
bool ieee_read_cxx_records(ieee_reader_state* s, const uint8_t* position, uint64_t count);

}  // namespace dumper

#endif
