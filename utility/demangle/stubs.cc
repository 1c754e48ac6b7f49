// Placeholder bodies so that callers can build against the interface while
// the demanglers are written: every entry fails.
#include "utility/demangle/demangle.h"
const demangle_old_operator demangle_old_operator_table[] = {{"", "", 0}};
const size_t demangle_old_operator_count = 0;
char* demangle_old_scheme(demangle_old_work*, const char*) { return nullptr; }
void free_old_scheme_tables(demangle_old_work*) {}
const char* cplus_mangle_opname(const char*, int) { return nullptr; }
int old_scheme_operator_name(const char*, char* r, size_t n, int) { if (n) *r = 0; return 0; }
void set_demangler_marker(char) {}
