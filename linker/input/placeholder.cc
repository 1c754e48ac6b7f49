// Placeholder for the parts of the input subsystem not built yet (plug-ins,
// raw binary input): anything that would act on such an
// input ends the link with an internal error naming the missing service.
// Delete this file and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"

namespace quarry {

bool Plugin_host::in_replacement_phase() const { QUARRY_MISSING("in_replacement_phase"); }
void Plugin_host::track_undefined_symbol(Global_symbol*) {
  QUARRY_MISSING("track_undefined_symbol");
}
// No plug-in is loaded yet, so none has a cleanup handler to run.
void run_cleanup_handlers(Plugin_host*) {}
void load_plugin_libraries(Plugin_host*, Output_layout*) {}
void place_deferred_sections(Plugin_host*) { QUARRY_MISSING("place_deferred_sections"); }

Plugin_hook::Plugin_hook(const General_options*, Object_registry*, Global_symbol_table*,
                         Output_layout*, Search_path*, Map_file_writer*, Task_token*,
                         Task_token*) {}
Plugin_hook::~Plugin_hook() {}
QUARRY_STAND_IN_TASK(Plugin_hook)

bool open_binary_input(const Task*, Input_file*, const std::string&) {
  QUARRY_MISSING("open_binary_input");
}

}  // namespace quarry
