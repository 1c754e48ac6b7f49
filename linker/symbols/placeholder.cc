// Placeholder for the symbol table until that subsystem lands: the long-lived
// objects can be made and the set-up calls do nothing, but anything that would
// act on an input or an output ends the link with an internal error naming the
// missing service. Delete this file and its line in CMakeLists.txt when the
// real code arrives.
#include "linker/base/stand-in.h"
#include "linker/symbols/symtab.h"

namespace quarry {

Global_symbol_table::Global_symbol_table(uint32_t, Version_script_data*) {}
void Global_symbol_table::set_gc(Section_reachability*) {}
Section_reachability* Global_symbol_table::gc() const { QUARRY_MISSING("gc"); }
void Global_symbol_table::set_icf(Identical_section_folder*) {}
Identical_section_folder* Global_symbol_table::icf() const { QUARRY_MISSING("icf"); }
const char* Global_symbol::name() const { QUARRY_MISSING("name"); }
const char* Global_symbol::version() const { QUARRY_MISSING("version"); }
Global_symbol::Source Global_symbol::source() const { QUARRY_MISSING("source"); }
Object* Global_symbol::object() const { QUARRY_MISSING("object"); }
std::string name_for_messages(const Global_symbol*) { QUARRY_MISSING("name_for_messages"); }
bool Global_symbol::is_defined() const { QUARRY_MISSING("is_defined"); }
bool Global_symbol::is_from_dynobj() const { QUARRY_MISSING("is_from_dynobj"); }
Global_symbol* find_symbol_by_name(const Global_symbol_table*, const char*, const char*) {
  QUARRY_MISSING("find_symbol_by_name");
}
int Global_symbol::type() const { QUARRY_MISSING("type"); }
int Global_symbol::visibility() const { QUARRY_MISSING("visibility"); }
int Global_symbol::nonvis() const { QUARRY_MISSING("nonvis"); }
void Global_symbol::set_type(int) { QUARRY_MISSING("set_type"); }
void Global_symbol::set_visibility(int) { QUARRY_MISSING("set_visibility"); }
void Global_symbol::set_nonvis(int) { QUARRY_MISSING("set_nonvis"); }
void Global_symbol::set_referenced_from_script() { QUARRY_MISSING("set_referenced_from_script"); }
uint64_t symbol_value(const Global_symbol*) { QUARRY_MISSING("symbol_value"); }
void set_symbol_value(Global_symbol*, uint64_t) { QUARRY_MISSING("set_symbol_value"); }
Output_section* output_section(const Global_symbol*) { QUARRY_MISSING("output_section"); }
void set_output_section(Global_symbol*, Output_section*) { QUARRY_MISSING("set_output_section"); }
Global_symbol* define_as_constant(Global_symbol_table*, const char*, const char*, int, uint64_t,
                                  uint64_t, int, int, int, int, bool, bool) {
  QUARRY_MISSING("define_as_constant");
}
void add_undefined_symbols_from_command_line(Global_symbol_table*, Output_layout*) {
  QUARRY_MISSING("add_undefined_symbols_from_command_line");
}
void gc_mark_symbol(Global_symbol_table*, Global_symbol*) { QUARRY_MISSING("gc_mark_symbol"); }
void gc_mark_undef_symbols(Global_symbol_table*, Output_layout*) {
  QUARRY_MISSING("gc_mark_undef_symbols");
}
void define_builtin_linker_symbols(Global_symbol_table*, Output_layout*) {
  QUARRY_MISSING("define_builtin_linker_symbols");
}
void print_symbol_table_statistics(const Global_symbol_table*) {
  QUARRY_MISSING("print_symbol_table_statistics");
}
Allocate_commons_task::Allocate_commons_task(Global_symbol_table*, Output_layout*,
                                             Map_file_writer*, Task_token*) {}
Allocate_commons_task::~Allocate_commons_task() {}
QUARRY_STAND_IN_TASK(Allocate_commons_task)

}  // namespace quarry
