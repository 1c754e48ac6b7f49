// The list and table displays of the DWARF display: range and location
// lists, the string, string-offset and address tables, macro information,
// public names, address ranges, the name index, the debugger index and the
// package indexes. Also the small bounded readers these displays share.
#ifndef TOOLS_COMMON_DWARF_LISTS_H
#define TOOLS_COMMON_DWARF_LISTS_H

#include <cstdint>

#include "tools/common/dwarf-display.h"

// ---- Displays (rows of the display table) --------------------------------------

int display_debug_ranges(dwarf_display_entry* row, void* file);
int display_debug_loc(dwarf_display_entry* row, void* file);
int display_debug_str(dwarf_display_entry* row, void* file);
int display_debug_str_offsets(dwarf_display_entry* row, void* file);
int display_debug_addr(dwarf_display_entry* row, void* file);
int display_debug_macinfo(dwarf_display_entry* row, void* file);
int display_debug_macro(dwarf_display_entry* row, void* file);
int display_debug_pubnames(dwarf_display_entry* row, void* file);
int display_debug_kind_pubnames(dwarf_display_entry* row, void* file);
int display_debug_aranges(dwarf_display_entry* row, void* file);
int display_debug_names(dwarf_display_entry* row, void* file);
int display_gdb_index(dwarf_display_entry* row, void* file);
int display_cu_index(dwarf_display_entry* row, void* file);

// ---- Package indexes ---------------------------------------------------------------

// The contributions of one unit of a DWARF package, by section kind as
// the index numbers them: in a version-2 index 1 info, 2 types, 3 abbrev,
// 4 line, 5 loc, 6 str_off, 7 macinfo, 8 macro; in a version-5 (DWARF 5)
// index 1 info, 3 abbrev, 4 line, 5 loclists, 6 str_offsets, 7 macro,
// 8 rnglists. The kinds both share (info, abbrev, line, str_off) have one
// number, so only the list and macro columns depend on VERSION.
struct package_section_set {
  uint64_t signature;  // as stored
  uint64_t section_offsets[9];
  uint64_t section_sizes[9];
  unsigned version;  // of the index the set comes from
  unsigned kinds;    // bit K set when the index has a column of kind K
};

// Section kinds of a version-5 index that differ from version 2's.
inline constexpr unsigned dwarf5_kind_loclists = 5, dwarf5_kind_macro = 7, dwarf5_kind_rnglists = 8;

// The offset of SET's contribution to the DWARF 5 list section of KIND
// (dwarf5_kind_loclists or dwarf5_kind_rnglists), 0 without a version-5
// set or such a column.
uint64_t package_list_contribution(const package_section_set* set, unsigned kind);

// Reads .debug_cu_index and .debug_tu_index once per object; nonzero unless
// one of them could not be read.
int read_package_indexes(void* file);
// The set whose info (TYPES: types) contribution starts at OFFSET, or null.
// A DWARF 5 package keeps its type units in the info section, so an info
// offset is looked up in the type-unit index as well.
const package_section_set* find_unit_package_set(uint64_t offset, bool types);
// "info", "types", ... for kinds 1-8 of a version-2 index, else the number.
const char* dwarf_section_kind_short_name(unsigned kind);
// The same for the kinds of a version-5 index.
const char* dwarf5_section_kind_short_name(unsigned kind);
// Frees what read_package_indexes recorded.
void release_package_indexes();

// ---- Unit-relative references ---------------------------------------------------------

// A list reference recorded in DW_FORM_loclistx or DW_FORM_rnglistx form: the
// index into the unit's offset table, with this bit set.
inline constexpr uint64_t list_index_flag = uint64_t(1) << 63;

// ---- Bounded readers -------------------------------------------------------------------

namespace dwarf_read {
// A SIZE-byte field (SIZE at most 8) at *P through load_value, formed from
// the bytes before END when cut (0 when none are left); *P moves by SIZE
// but never past END.
uint64_t field(const unsigned char** p, unsigned size, const unsigned char* end);
// The same through the little-endian loader.
uint64_t le_field(const unsigned char** p, unsigned size, const unsigned char* end);
uint64_t uleb(const unsigned char** p, const unsigned char* end);
int64_t sleb(const unsigned char** p, const unsigned char* end);
// The NUL-terminated text at *P, cut at END; *P moves past its NUL. *LENGTH
// receives the text's length.
const char* text(const unsigned char** p, const unsigned char* end, int* length);
// Bytes left from P to END (0 when P is at or past END).
inline uint64_t left(const unsigned char* p, const unsigned char* end) {
  return p < end ? static_cast<uint64_t>(end - p) : 0;
}
}  // namespace dwarf_read

#endif
