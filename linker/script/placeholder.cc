// Placeholder for the linker-script subsystem (scripts, version scripts,
// --defsym) until that subsystem lands: the long-lived objects can be made and
// the set-up calls do nothing, but anything that would act on an input or an
// output ends the link with an internal error naming the missing service.
// Delete this file and its line in CMakeLists.txt when the real code arrives.
#include <cstdio>

#include "linker/base/stand-in.h"
#include "linker/script/script.h"

namespace quarry {

Script_state::Script_state() = default;
Script_state::~Script_state() = default;

bool define_symbol(Script_state* script_state, const char* definition) {
  script_state->add_symbol_definition(definition);
  return true;
}

// No script file can be read yet: every load reports failure, and the
// option handler's fatal message names the file.
bool load_linker_script_file(const char*, Parsed_command_line*) { return false; }
bool load_version_script_file(const char*, Parsed_command_line*) { return false; }
bool load_dynamic_list_file(const char*, Parsed_command_line*, Script_state*) { return false; }

void finalize_version_script(Version_script_data* data) { data->finalize(); }
// Since no script can be read, no script has a version node, a SECTIONS
// clause or a symbol it requires.
bool Version_script_data::empty() const { return true; }
bool Version_script_data::get_symbol_version(const char*, std::string*, bool*) const {
  return false;
}
bool Script_state::saw_sections_clause() const { return false; }
const std::vector<std::string>& Script_state::referenced_symbols() const {
  static const std::vector<std::string> none;
  return none;
}

void clear_version_script(Version_script_data*) {}
void check_version_symbols_defined(const Version_script_data*, const Global_symbol_table*) {
  QUARRY_MISSING("check_version_symbols_defined");
}
void dump_linker_script(const Script_state*, FILE*) { QUARRY_MISSING("dump_linker_script"); }
void create_script_sections(Script_state*, Output_layout*) {
  QUARRY_MISSING("create_script_sections");
}
void add_script_symbols_to_table(Script_state*, Global_symbol_table*) {
  QUARRY_MISSING("add_script_symbols_to_table");
}

}  // namespace quarry
