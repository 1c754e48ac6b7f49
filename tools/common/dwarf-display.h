// The table that holds the DWARF display and its hosts together. Each row is
// one kind of debug section: its names, the contents the host loaded for it,
// the routine that shows it and the switch that selects it. The display calls
// back into its host (hexlens or dissect) through three routines to load a
// section, free it, and ask whether a relocation was applied at an offset;
// each host supplies its own.
#ifndef TOOLS_COMMON_DWARF_DISPLAY_H
#define TOOLS_COMMON_DWARF_DISPLAY_H

#include <cstdint>

struct dwarf_display_entry;

// Shows the row's loaded contents; nonzero on success. FILE is the host's
// own handle of the object (a stdio stream for hexlens).
using dwarf_display_routine = int (*)(dwarf_display_entry* row, void* file);

struct dwarf_display_entry {
  const char* plain_name;       // ".debug_info"
  const char* compressed_name;  // ".zdebug_info", or "" for kinds without one
  const char* name_in_use;      // whichever of the two the host found
  unsigned char* contents;      // owned by the host's loader; null when not loaded
  uint64_t address;
  uint64_t size;
  int abbrev_kind;              // row of the abbreviations that units of this row use
  void* relocations;            // the host's own records, for relocation_applies_at
  uint64_t relocation_count;
  void* host_data;
  dwarf_display_routine display;
  int* enable;                  // the display switch that selects this row, or null
  int relocate;                 // apply a relocatable file's relocations when loading
};

// Row indices; other modules name kinds by these.
enum dwarf_section_kind {
  abbrev_kind, aranges_kind, frame_kind, info_kind, line_kind, pubnames_kind, gnu_pubnames_kind,
  eh_frame_kind, macinfo_kind, macro_kind, str_kind, line_str_kind, loc_kind, loclists_kind,
  pubtypes_kind, gnu_pubtypes_kind, ranges_kind, rnglists_kind, static_func_kind, static_vars_kind,
  types_kind, weaknames_kind, gdb_index_kind, debug_names_kind, trace_info_kind, trace_abbrev_kind,
  trace_aranges_kind, info_dwo_kind, abbrev_dwo_kind, types_dwo_kind, line_dwo_kind, loc_dwo_kind,
  macro_dwo_kind, macinfo_dwo_kind, str_dwo_kind, str_index_kind, str_index_dwo_kind, debug_addr_kind,
  dwp_cu_index_kind, dwp_tu_index_kind, dwarf_kind_count
};

extern dwarf_display_entry dwarf_display_table[dwarf_kind_count];

// ---- Supplied by the host --------------------------------------------------

// Loads row KIND from the host's current object (decompressed, and relocated
// when the row asks for it and the object is relocatable). Nonzero when the
// row holds the section afterwards; zero for an absent or unreadable one.
int fetch_debug_section(int kind, void* file);
// Frees row KIND's contents and clears contents, address and size.
void release_debug_section(int kind);
// Nonzero when a relocation kept for ROW's section applies at OFFSET.
int relocation_applies_at(const dwarf_display_entry* row, uint64_t offset);

// ---- Offered to the hosts --------------------------------------------------

// The display of the rows that have no display of their own.
int display_debug_not_supported(dwarf_display_entry* row, void* file);

// The zero-terminated list of section indices that belong to the same DWARF
// package unit as section INDEX, or null when the section is in no package.
const uint32_t* find_package_section_set(void* file, uint32_t index);

// Frees everything the display holds for the current object; called by the
// host after each object.
void release_dwarf_display_memory();

#endif
