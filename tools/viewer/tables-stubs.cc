// Placeholders for the table displays until they are built; each shows
// nothing and fails nothing. tables.cmake switches this file off.
#include "tools/viewer/tables.h"

bool display_dynamic_section(FILE*) { return true; }
bool display_relocations(FILE*) { return true; }
bool display_symbol_tables(FILE*) { return true; }
bool display_dynamic_syminfo(FILE*) { return true; }
bool display_version_sections(FILE*) { return true; }
bool display_library_lists(FILE*) { return true; }
bool display_nds32_flags(FILE*) { return true; }
