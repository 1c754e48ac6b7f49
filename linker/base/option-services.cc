// Stand-ins for the script readers and the plug-in cleanup until the
// linker-script and plug-in subsystems exist. A script file cannot be read
// yet, so every load reports failure and the handler's fatal message names
// the file; nothing is accepted silently.
#include "linker/base/option-services.h"

#include "linker/input/object.h"

namespace quarry {

Script_state::Script_state() = default;
Script_state::~Script_state() = default;

bool define_symbol(Script_state* script_state, const char* definition) {
  script_state->add_symbol_definition(definition);
  return true;
}

bool load_linker_script_file(const char*, Parsed_command_line*) { return false; }
bool load_version_script_file(const char*, Parsed_command_line*) { return false; }
bool load_dynamic_list_file(const char*, Parsed_command_line*, Script_state*) { return false; }

void finalize_version_script(Version_script_data* data) { data->finalize(); }

// No plug-in is loaded before the plug-in subsystem exists, so none has a
// cleanup handler to run.
void run_cleanup_handlers(Plugin_host*) {}

}  // namespace quarry
