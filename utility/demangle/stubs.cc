// Placeholder bodies so that callers can build against the interface while
// the demanglers are written: every entry fails.
#include "utility/demangle/demangle.h"

const demangle_style_entry demangle_style_table[] = {{nullptr, 0, nullptr}};
int current_demangling_style = DEMANGLE_STYLE_AUTO;
char* cplus_demangle(const char*, int) { return nullptr; }
int cplus_demangle_set_style(int) { return 0; }
int cplus_demangle_name_to_style(const char*) { return 0; }
char* demangle_ada_name(const char*, int) { return nullptr; }
char* demangle_rust_symbol(const char*, int) { return nullptr; }
char* demangle_d_symbol(const char*, int) { return nullptr; }
int is_legacy_rust_symbol(const char*) { return 0; }
void rewrite_legacy_rust_symbol(char*) {}
const demangle_old_operator demangle_old_operator_table[] = {{"", "", 0}};
const size_t demangle_old_operator_count = 0;
demangle_old_work* demangle_old_work_new(int) { return nullptr; }
void demangle_old_work_delete(demangle_old_work*) {}
char* demangle_old_scheme(demangle_old_work*, const char*) { return nullptr; }
void free_old_scheme_tables(demangle_old_work*) {}
const char* cplus_mangle_opname(const char*, int) { return nullptr; }
int old_scheme_operator_name(const char*, char* r, size_t n, int) { if (n) *r = 0; return 0; }
void set_demangler_marker(char) {}
bool demangle_is_function_qualifier(demangle_node_kind) { return false; }
const demangle_builtin_type_info cplus_demangle_builtin_types[demangle_builtin_type_count] = {};
const demangle_operator_info cplus_demangle_operators[demangle_operator_count + 1] = {};
void cplus_demangle_init_info(const char*, int, size_t, demangle_parse_state*) {}
demangle_node* cplus_demangle_mangled_name(demangle_parse_state*, int) { return nullptr; }
demangle_node* cplus_demangle_type(demangle_parse_state*) { return nullptr; }
int demangle_with_callback(const char*, int, demangle_sink, void*) { return 0; }
char* demangle_to_new_string(const char*, int, size_t* a) { if (a) *a = 0; return nullptr; }
char* demangle_itanium_symbol(const char*, int) { return nullptr; }
int demangle_itanium_symbol_to_sink(const char*, int, demangle_sink, void*) { return 0; }
char* demangle_java_symbol(const char*) { return nullptr; }
int demangle_java_symbol_to_sink(const char*, demangle_sink, void*) { return 0; }
int demangle_ctor_dtor_kind(const char*, demangle_ctor_kind* c, demangle_dtor_kind* d) { *c = CTOR_NONE; *d = DTOR_NONE; return 0; }
demangle_ctor_kind mangled_ctor_kind(const char*) { return CTOR_NONE; }
demangle_dtor_kind mangled_dtor_kind(const char*) { return DTOR_NONE; }
demangle_node* demangle_to_node_tree(const char*, int, void** p) { *p = nullptr; return nullptr; }
char* cplus_demangle_print(int, demangle_node*, int, size_t* a) { if (a) *a = 0; return nullptr; }
int demangle_print_to_callback(int, demangle_node*, demangle_sink, void*) { return 0; }
int demangle_fill_node(demangle_node*, demangle_node_kind, demangle_node*, demangle_node*) { return 0; }
int demangle_fill_name_node(demangle_node*, const char*, int) { return 0; }
int demangle_fill_vendor_operator_node(demangle_node*, int, demangle_node*) { return 0; }
int demangle_fill_ctor_node(demangle_node*, demangle_ctor_kind, demangle_node*) { return 0; }
int demangle_fill_dtor_node(demangle_node*, demangle_dtor_kind, demangle_node*) { return 0; }
int demangle_fill_builtin_type_node(demangle_node*, const char*) { return 0; }
int demangle_fill_operator_node(demangle_node*, const char*, int) { return 0; }
