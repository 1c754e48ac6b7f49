// Services of the DWARF subsystem that the base calls.
#ifndef LINKER_DEBUG_DWARF_H
#define LINKER_DEBUG_DWARF_H

namespace quarry {

// The --stats lines of the debugger index, when it is being built.
void print_debugger_index_stats();

}  // namespace quarry

#endif
