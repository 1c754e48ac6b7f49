// Placeholder for the parts of the input subsystem not built yet (plug-ins,
// raw binary input): anything that would act on such an input ends the link
// with "--plugin is not supported" or "-b binary is not supported".
// Delete this file and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"

namespace quarry {

bool Plugin_host::in_replacement_phase() const { QUARRY_MISSING("--plugin"); }
void Plugin_host::track_undefined_symbol(Global_symbol*) {
  QUARRY_MISSING("--plugin");
}
// No plug-in is loaded yet, so none has a cleanup handler to run.
void run_cleanup_handlers(Plugin_host*) {}
// Called before any input is read, so a link that names a plug-in stops here.
void load_plugin_libraries(Plugin_host*, Output_layout*) { QUARRY_MISSING("--plugin"); }
void place_deferred_sections(Plugin_host*) { QUARRY_MISSING("--plugin"); }

Plugin_hook::Plugin_hook(const General_options*, Object_registry*, Global_symbol_table*,
                         Output_layout*, Search_path*, Map_file_writer*, Task_token*,
                         Task_token*) {}
Plugin_hook::~Plugin_hook() {}
QUARRY_STAND_IN_TASK(Plugin_hook, "--plugin")

bool open_binary_input(const Task*, Input_file*, const std::string&) {
  QUARRY_MISSING("-b binary");
}

}  // namespace quarry
