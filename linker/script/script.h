// Services of the linker-script subsystem that the base calls, beside the
// script state and loaders that the command line declares for its handlers.
#ifndef LINKER_SCRIPT_SCRIPT_H
#define LINKER_SCRIPT_SCRIPT_H

#include <cstdio>

#include "linker/base/option-services.h"

namespace quarry {

class Global_symbol_table;
class Output_layout;

// Drops all version trees, dependency lists and expression lists: version
// scripts have no effect on relocatable output.
void clear_version_script(Version_script_data* data);
void check_version_symbols_defined(const Version_script_data* data,
                                   const Global_symbol_table* symtab);
void dump_linker_script(const Script_state* state, FILE* stream);
void create_script_sections(Script_state* state, Output_layout* layout);
void add_script_symbols_to_table(Script_state* state, Global_symbol_table* symtab);

}  // namespace quarry

#endif
