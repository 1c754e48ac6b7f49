// Placeholder for the DWARF subsystem until that subsystem lands: the long-
// lived objects can be made and the set-up calls do nothing, but anything that
// would act on an input or an output ends the link with an internal error
// naming the missing service. Delete this file and its line in CMakeLists.txt
// when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/debug/dwarf.h"

namespace quarry {

// No debugger index is built before that subsystem lands, so --stats has
// nothing of it to report.
void print_debugger_index_stats() {}

}  // namespace quarry
