// Names of the DWARF constants that the DWARF display prints: tags, forms,
// attributes, location operators, base-type encodings, call-frame
// instructions and name-index attributes, with the vendor extensions. The
// lookups return null for a code without a name; the three display wrappers
// never do.
#ifndef TOOLS_COMMON_DWARF_NAMES_H
#define TOOLS_COMMON_DWARF_NAMES_H

#include <cstdint>

const char* dwarf_tag_name(uint64_t code);
const char* dwarf_form_name(uint64_t code);
const char* dwarf_attribute_name(uint64_t code);
const char* dwarf_op_name(uint64_t code);
const char* dwarf_base_type_encoding_name(uint64_t code);
const char* dwarf_cfa_name(uint64_t code);
const char* dwarf_index_attribute_name(uint64_t code);

// Each keeps its own buffer for the "Unknown" texts, so one result of each
// kind may be used in a single print.
const char* tag_display_name(uint64_t code);
const char* attribute_display_name(uint64_t code);
const char* form_display_name(uint64_t code);

#endif
