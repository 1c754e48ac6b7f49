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
unsigned int Global_symbol::symtab_index() const { QUARRY_MISSING("symtab_index"); }
unsigned int Global_symbol::dynsym_index() const { QUARRY_MISSING("dynsym_index"); }
void Global_symbol::mark_needs_dynsym_entry() { QUARRY_MISSING("mark_needs_dynsym_entry"); }
unsigned char Global_symbol::type() const { QUARRY_MISSING("type"); }
unsigned int Global_symbol::shndx(bool*) const { QUARRY_MISSING("shndx"); }
bool Global_symbol::is_protected() const { QUARRY_MISSING("is_protected"); }
void define_with_copy_reloc(Global_symbol_table*, Global_symbol*, Output_data*, uint64_t) {
  QUARRY_MISSING("define_with_copy_reloc");
}
bool Global_symbol::has_plt_offset() const { QUARRY_MISSING("has_plt_offset"); }
unsigned int Global_symbol::plt_offset() const { QUARRY_MISSING("plt_offset"); }
bool Global_symbol::got_offset_exists(unsigned int) const { QUARRY_MISSING("got_offset_exists"); }
unsigned int Global_symbol::got_offset(unsigned int) const { QUARRY_MISSING("got_offset"); }
void Global_symbol::set_got_offset(unsigned int, unsigned int) {
  QUARRY_MISSING("set_got_offset");
}
template <int size>
typename Sized_global_symbol<size>::Value_type Sized_global_symbol<size>::value() const {
  QUARRY_MISSING("value");
}
template <int size>
typename Sized_global_symbol<size>::Value_type Sized_global_symbol<size>::symsize() const {
  QUARRY_MISSING("symsize");
}
template class Sized_global_symbol<32>;
template class Sized_global_symbol<64>;
Global_symbol* resolve_forwards(const Global_symbol_table*, const Global_symbol*) {
  QUARRY_MISSING("resolve_forwards");
}
bool section_was_folded(const Global_symbol_table*, const Relobj*, unsigned int) {
  QUARRY_MISSING("section_was_folded");
}
Global_symbol* find_symbol_by_name(const Global_symbol_table*, const char*, const char*) {
  QUARRY_MISSING("find_symbol_by_name");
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
