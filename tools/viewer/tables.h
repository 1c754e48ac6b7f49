// The table displays of hexlens: the dynamic section, relocations, symbol
// tables and the hash histogram, version sections, symbol information and
// library lists. process_object calls them in its fixed order; each returns
// false when the object should count as failed.
#ifndef TOOLS_VIEWER_TABLES_H
#define TOOLS_VIEWER_TABLES_H

#include <cstdio>

namespace hexlens {

bool display_dynamic_section(FILE* file);   // -d, always run to load the tables
bool display_relocations(FILE* file);       // -r
bool display_symbol_tables(FILE* file);     // -s, --dyn-syms, -I
bool display_dynamic_syminfo(FILE* file);   // -d
bool display_version_sections(FILE* file);  // -V
bool display_library_lists(FILE* file);     // -A
bool display_nds32_flags(FILE* file);       // -A, NDS32 objects

}  // namespace hexlens

#endif
