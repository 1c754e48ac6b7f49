// Option parsers for the DWARF display switches (--debug-dump=, -w<letters>).
#include "tools/common/dwarf-switches.h"

#include <cstring>

#include "platform/elf-tool-common/elf-tool-common.h"

// Holds the global display switches and turns command-line text into them, either from a
// comma-separated list of names or from a string of single letters. Both parsers only add to what
// is already set, so several options can be combined in any order, and unknown input gives a
// warning instead of stopping the program.
debug_display_switches debug_switches;
uint32_t dwarf_depth_limit = ~uint32_t(0);
uint64_t dwarf_start_offset;
int dwarf_check;
int dwarf_wide_output;
unsigned eh_pointer_size = 8;

namespace {
// One accepted name, the switch it sets through a member pointer, and the bits to add to that
// switch. Several names may share a switch, as the line displays do.
struct Debug_option {
  const char* name;
  int debug_display_switches::*which;
  int value;
};

// Searched in order; a name must be followed by "," or the end of the list.
constexpr Debug_option debug_dump_option_table[] = {
    {"Ranges", &debug_display_switches::Ranges, 1},
    {"abbrev", &debug_display_switches::abbrev, 1},
    {"addr", &debug_display_switches::addr, 1},
    {"aranges", &debug_display_switches::aranges, 1},
    {"cu_index", &debug_display_switches::cu_index, 1},
    {"decodedline", &debug_display_switches::lines, 2},
    {"frames", &debug_display_switches::frames, 1},
    {"frames-interp", &debug_display_switches::frames_interp, 1},
    {"gdb_index", &debug_display_switches::gdb_index, 1},
    {"info", &debug_display_switches::info, 1},
    {"line", &debug_display_switches::lines, 1},
    {"loc", &debug_display_switches::loc, 1},
    {"macro", &debug_display_switches::macro, 1},
    {"pubnames", &debug_display_switches::pubnames, 1},
    {"pubtypes", &debug_display_switches::pubtypes, 1},
    {"ranges", &debug_display_switches::aranges, 1},
    {"rawline", &debug_display_switches::lines, 1},
    {"str", &debug_display_switches::str, 1},
    {"trace_abbrev", &debug_display_switches::trace_abbrev, 1},
    {"trace_aranges", &debug_display_switches::trace_aranges, 1},
    {"trace_info", &debug_display_switches::trace_info, 1},
};
}  // namespace

void select_debug_displays_by_names(const char* list) {
  const char* p = list;
  while (*p) {
    bool matched = false;
    for (const Debug_option& row : debug_dump_option_table) {
      size_t n = strlen(row.name);
      // The test of the following character is what tells "frames" from "frames-interp", since the
      // shorter name is a prefix of the longer and comes first in the table.
      if (strncmp(p, row.name, n) == 0 && (p[n] == ',' || p[n] == 0)) {
        // Adding bits lets "rawline,decodedline" end with 1 | 2 = 3, both line displays.
        debug_switches.*row.which |= row.value;
        // Interpreted frames are a variant of the frame display, so they switch that on too.
        if (debug_switches.frames_interp) debug_switches.frames = 1;
        p += n;
        matched = true;
        break;
      }
    }
    if (!matched) {
      warn(_("Unrecognized debug option '%s'\n"), p);
      // Skips the unknown item only, and parsing resumes at the next comma.
      p = strchr(p, ',');
      if (!p) break;
    }
    if (*p == ',') ++p;
    // In "info,,line" the second comma ends the parse, and only info is set.
    if (*p == 0 || *p == ',') break;  // an empty item ends the list
  }
}

// Letters need no separators: "iL" sets info and the decoded line bit. An unknown letter is
// reported with the whole string, and the letters after it still count.
void select_debug_displays_by_letters(const char* letters) {
  for (const char* p = letters; *p; ++p) {
    switch (*p) {
      case 'a':
        debug_switches.abbrev = 1;
        break;
      case 'f':
        debug_switches.frames = 1;
        break;
      case 'F':
        debug_switches.frames_interp = debug_switches.frames = 1;
        break;
      case 'i':
        debug_switches.info = 1;
        break;
      case 'l':
        debug_switches.lines |= 1;
        break;
      case 'L':
        debug_switches.lines |= 2;
        break;
      case 'm':
        debug_switches.macro = 1;
        break;
      case 'o':
        debug_switches.loc = 1;
        break;
      case 'p':
        debug_switches.pubnames = 1;
        break;
      case 'r':
        debug_switches.aranges = 1;
        break;
      case 'R':
        debug_switches.Ranges = 1;
        break;
      case 's':
        debug_switches.str = 1;
        break;
      case 't':
        debug_switches.pubtypes = 1;
        break;
      default:
        warn(_("Unrecognized debug option '%s'\n"), letters);
        break;
    }
  }
}

// Leaves interpreted frames as they were and sets the line switch to exactly 1, the raw dump.
void select_all_debug_displays() {
  debug_display_switches& d = debug_switches;
  d.info = d.abbrev = d.pubnames = d.pubtypes = d.aranges = d.Ranges = d.frames = d.macro = d.str = d.loc = 1;
  d.gdb_index = d.trace_info = d.trace_abbrev = d.trace_aranges = d.addr = d.cu_index = 1;
  d.lines = 1;
}
