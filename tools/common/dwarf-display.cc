// The table of displayable debug sections and the memory release of the
// DWARF display. Rows whose own display is not part of the tree yet show the
// "not supported" line, so a host can already dispatch every kind.
#include "tools/common/dwarf-display.h"

#include <cstdio>

#include "tools/common/dwarf-switches.h"
#include "tools/common/elf-tool-common.h"

namespace {
constexpr dwarf_display_routine unsupported = display_debug_not_supported;

// One row: the names, the display, the switch, the abbreviation row and
// whether the host relocates the section.
constexpr dwarf_display_entry row(const char* plain, const char* compressed, dwarf_display_routine display,
                                  int* enable, int abbrev, int relocate) {
  return {plain, compressed, plain, nullptr, 0, 0, abbrev, nullptr, 0, nullptr, display, enable, relocate};
}
}  // namespace

// The index of a row is its section kind (dwarf_section_kind).
dwarf_display_entry dwarf_display_table[dwarf_kind_count] = {
    row(".debug_abbrev", ".zdebug_abbrev", unsupported, &debug_switches.abbrev, 0, 0),
    row(".debug_aranges", ".zdebug_aranges", unsupported, &debug_switches.aranges, 0, 1),
    row(".debug_frame", ".zdebug_frame", unsupported, &debug_switches.frames, 0, 1),
    row(".debug_info", ".zdebug_info", unsupported, &debug_switches.info, 0, 1),
    row(".debug_line", ".zdebug_line", unsupported, &debug_switches.lines, 0, 1),
    row(".debug_pubnames", ".zdebug_pubnames", unsupported, &debug_switches.pubnames, 0, 0),
    row(".debug_gnu_pubnames", ".zdebug_gnu_pubnames", unsupported, &debug_switches.pubnames, 0, 0),
    row(".eh_frame", "", unsupported, &debug_switches.frames, 0, 1),
    row(".debug_macinfo", ".zdebug_macinfo", unsupported, &debug_switches.macro, 0, 0),
    row(".debug_macro", ".zdebug_macro", unsupported, &debug_switches.macro, 0, 1),
    row(".debug_str", ".zdebug_str", unsupported, &debug_switches.str, 0, 0),
    row(".debug_line_str", ".zdebug_line_str", unsupported, &debug_switches.str, 0, 0),
    row(".debug_loc", ".zdebug_loc", unsupported, &debug_switches.loc, 0, 1),
    row(".debug_loclists", ".zdebug_loclists", unsupported, &debug_switches.loc, 0, 1),
    row(".debug_pubtypes", ".zdebug_pubtypes", unsupported, &debug_switches.pubtypes, 0, 0),
    row(".debug_gnu_pubtypes", ".zdebug_gnu_pubtypes", unsupported, &debug_switches.pubtypes, 0, 0),
    row(".debug_ranges", ".zdebug_ranges", unsupported, &debug_switches.Ranges, 0, 1),
    row(".debug_rnglists", ".zdebug_rnglists", unsupported, &debug_switches.Ranges, 0, 1),
    row(".debug_static_func", ".zdebug_static_func", unsupported, nullptr, 0, 0),
    row(".debug_static_vars", ".zdebug_static_vars", unsupported, nullptr, 0, 0),
    row(".debug_types", ".zdebug_types", unsupported, &debug_switches.info, 0, 1),
    row(".debug_weaknames", ".zdebug_weaknames", unsupported, nullptr, 0, 0),
    row(".gdb_index", "", unsupported, &debug_switches.gdb_index, 0, 0),
    row(".debug_names", "", unsupported, &debug_switches.gdb_index, 0, 0),
    row(".trace_info", "", unsupported, &debug_switches.trace_info, trace_abbrev_kind, 1),
    row(".trace_abbrev", "", unsupported, &debug_switches.trace_abbrev, 0, 0),
    row(".trace_aranges", "", unsupported, &debug_switches.trace_aranges, 0, 0),
    row(".debug_info.dwo", ".zdebug_info.dwo", unsupported, &debug_switches.info, abbrev_dwo_kind, 1),
    row(".debug_abbrev.dwo", ".zdebug_abbrev.dwo", unsupported, &debug_switches.abbrev, 0, 0),
    row(".debug_types.dwo", ".zdebug_types.dwo", unsupported, &debug_switches.info, abbrev_dwo_kind, 1),
    row(".debug_line.dwo", ".zdebug_line.dwo", unsupported, &debug_switches.lines, 0, 1),
    row(".debug_loc.dwo", ".zdebug_loc.dwo", unsupported, &debug_switches.loc, 0, 1),
    row(".debug_macro.dwo", ".zdebug_macro.dwo", unsupported, &debug_switches.macro, 0, 1),
    row(".debug_macinfo.dwo", ".zdebug_macinfo.dwo", unsupported, &debug_switches.macro, 0, 0),
    row(".debug_str.dwo", ".zdebug_str.dwo", unsupported, &debug_switches.str, 0, 1),
    row(".debug_str_offsets", ".zdebug_str_offsets", unsupported, nullptr, 0, 0),
    row(".debug_str_offsets.dwo", ".zdebug_str_offsets.dwo", unsupported, nullptr, 0, 0),
    row(".debug_addr", ".zdebug_addr", unsupported, &debug_switches.addr, 0, 1),
    row(".debug_cu_index", "", unsupported, &debug_switches.cu_index, 0, 0),
    row(".debug_tu_index", "", unsupported, &debug_switches.cu_index, 0, 0),
};

int display_debug_not_supported(dwarf_display_entry* row, void*) {
  printf(_("Displaying the debug contents of section %s is not yet supported.\n"), row->name_in_use);
  return 1;
}

// No package index is read yet, so no section belongs to a package set.
const uint32_t* find_package_section_set(void*, uint32_t) { return nullptr; }

void release_dwarf_display_memory() {
  for (int kind = 0; kind < dwarf_kind_count; ++kind) release_debug_section(kind);
}
