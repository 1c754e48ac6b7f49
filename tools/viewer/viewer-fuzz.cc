// Fuzz entry over the hexlens file reader: each input is shown as a file
// (an ELF object or an archive) with every display of the reader and of the
// tables on. The last identification byte, unused by ELF, picks the section
// layout so the fuzzer reaches all four, and whether symbols come from the
// dynamic section, whether dumps inflate compressed sections, and whether
// call frames show as instructions or as the interpreted table. The DWARF
// display shows every section it knows: units, abbreviations, line programs,
// call frames, range and location lists, strings, addresses, macros, public
// names, address ranges and the name, debugger and package indexes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "tools/common/dwarf-switches.h"
#include "tools/viewer/viewer.h"

using namespace hexlens;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The displays print a great deal; only crashes matter here. Messages on
  // standard error stay (run the fuzzer with -close_fd_mask=2 to drop them).
  static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  int fd = memfd_create("hexlens-fuzz", 0);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    return 0;
  }
  rewind(file);
  unsigned char selector = size > 15 ? data[15] : 0;
  show = display_switches{};
  show.header = show.sections = show.section_groups = show.segments = show.unwind = 1;
  // The table displays walk counts, links and offsets of their own.
  show.dynamic = show.syms = show.relocs = show.version = show.histogram = show.arch = 1;
  show.using_dynamic = (selector >> 3) & 1;
  show.section_details = selector & 1;
  show.wide = dwarf_wide_output = (selector >> 1) & 1;
  show.archive_index = (selector >> 2) & 1;
  // Notes, and hex, relocated and string dumps of the first sections.
  show.notes = 1;
  show.decompress = (selector >> 4) & 1;
  show.dump = 1;
  static unsigned char requests[16];
  for (unsigned char& r : requests) r = DUMP_HEX | DUMP_RELOCATED | DUMP_STRINGS;
  cmdline_dump_sects = requests;
  num_cmdline_dump_sects = sizeof requests;
  // The section headers pass asks for the debug sections these select.
  debug_switches = debug_display_switches{};
  debug_switches.info = debug_switches.abbrev = 1;
  debug_switches.lines = 3;  // raw and decoded
  debug_switches.frames = 1;
  debug_switches.frames_interp = (selector >> 5) & 1;
  // The list, table and index displays.
  debug_switches.Ranges = debug_switches.loc = debug_switches.str = debug_switches.addr = 1;
  debug_switches.macro = debug_switches.pubnames = debug_switches.pubtypes = debug_switches.aranges = 1;
  debug_switches.gdb_index = debug_switches.cu_index = 1;
  process_stream("fuzz-input", file, size);
  fclose(file);
  return 0;
}
