// Placeholder for the parts of the output layout not built yet: each ends
// the link with "FEATURE is not supported", FEATURE being what asked for it. Delete this
// file and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/output/layout.h"

namespace quarry {

void apply_plugin_section_order(Output_layout*) { QUARRY_MISSING("--plugin"); }
}  // namespace quarry
