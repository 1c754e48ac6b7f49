// Services of the linker-input subsystem that the base calls: the tasks that
// read inputs and the plug-in host. Their bodies live with that subsystem.
#ifndef LINKER_INPUT_H
#define LINKER_INPUT_H

namespace quarry {

class Output_layout;
class Plugin_library;

// The plug-ins of a link; made by the --plugin handler and owned by the
// option set.
class Plugin_host;

// Calls each plug-in's cleanup handler at most once; runs on every exit once
// the options are known.
void run_cleanup_handlers(Plugin_host* plugins);

// Loads every plug-in library in --plugin order; each plug-in reports its own
// failures.
void load_plugin_libraries(Plugin_host* plugins, Output_layout* layout);

}  // namespace quarry

#endif
