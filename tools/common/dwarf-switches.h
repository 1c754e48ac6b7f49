// The display switches of the DWARF display that the tools' command lines set,
// and the three parsers that set them. The displays themselves read these.
#ifndef TOOLS_COMMON_DWARF_SWITCHES_H
#define TOOLS_COMMON_DWARF_SWITCHES_H

#include <cstdint>

struct debug_display_switches {
  int str, info, aranges, frames, pubnames, loc, abbrev, addr, trace_aranges, trace_abbrev;
  int lines;  // bit 1 raw dump, bit 2 decoded lines
  int Ranges, trace_info, pubtypes, macro, frames_interp, gdb_index, cu_index;
};

extern debug_display_switches debug_switches;
extern uint32_t dwarf_depth_limit;  // all ones: no limit
extern uint64_t dwarf_start_offset;
extern int dwarf_check;
// Long lines are neither wrapped nor cut (-W).
extern int dwarf_wide_output;
// Size of an address in the debug sections (and .eh_frame) of the current
// object; a version-4 CIE changes it for its own entry.
extern unsigned eh_pointer_size;

void select_debug_displays_by_names(const char* list);
void select_debug_displays_by_letters(const char* letters);
void select_all_debug_displays();

#endif
