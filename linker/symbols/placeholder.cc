// Placeholder for the symbol table until that subsystem lands: the long-lived
// objects can be made and the set-up calls do nothing, but anything that would
// act on an input or an output ends the link with an internal error naming the
// missing service. Delete this file and its line in CMakeLists.txt when the
// real code arrives.
#include "linker/base/stand-in.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// Neither argument is named because neither is stored, so a table made here keeps no version
// script data for a later call to use.
Global_symbol_table::Global_symbol_table(uint32_t, Version_script_data*) {}
// The pointer is dropped. A caller can register a reachability pass but cannot read it back,
// because gc() on the next line stops instead of returning null, which a caller could take for "no
// pass set". set_icf and icf() below divide the same way.
void Global_symbol_table::set_gc(Section_reachability*) {}
// No return statement follows, here or in the other value-returning bodies. They depend on the
// macro not coming back, since running off the end of such a function is undefined behaviour.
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
// Construction and destruction both have to work for the task to be made and thrown away, so their
// bodies are empty. None of the arguments is kept, the token included.
Allocate_commons_task::Allocate_commons_task(Global_symbol_table*, Output_layout*,
                                             Map_file_writer*, Task_token*) {}
Allocate_commons_task::~Allocate_commons_task() {}
QUARRY_STAND_IN_TASK(Allocate_commons_task)

unsigned char Global_symbol::binding() const { QUARRY_MISSING("binding"); }
size_t Global_symbol_table::undefined_seen_count() const {
  QUARRY_MISSING("undefined_seen_count");
}
// The body lives in this .cc, so other translation units can link only against the explicit
// instantiations below. A new pair of size and byte order needs its own line there.
template <int size, bool big_endian>
void Global_symbol_table::add_from_relobj(Sized_relobj_file<size, big_endian>*,
                                          const unsigned char*, size_t, size_t, const char*,
                                          size_t, std::vector<Global_symbol*>*, size_t*) {
  QUARRY_MISSING("add_from_relobj");
}
// The parameter list has to match the template above type for type, so a change of signature must
// be made in both places.
#define QUARRY_STAND_IN_ADD_FROM_RELOBJ(size, big_endian)                                     \
  template void Global_symbol_table::add_from_relobj<size, big_endian>(                      \
      Sized_relobj_file<size, big_endian>*, const unsigned char*, size_t, size_t, const char*, \
      size_t, std::vector<Global_symbol*>*, size_t*);
QUARRY_STAND_IN_ADD_FROM_RELOBJ(32, false)
QUARRY_STAND_IN_ADD_FROM_RELOBJ(32, true)
QUARRY_STAND_IN_ADD_FROM_RELOBJ(64, false)
QUARRY_STAND_IN_ADD_FROM_RELOBJ(64, true)
#undef QUARRY_STAND_IN_ADD_FROM_RELOBJ
void record_symbol_warning(Global_symbol_table*, const char*, Object*, const std::string&) {
  QUARRY_MISSING("record_symbol_warning");
}
const char* add_c_string(Strtab_pool*, const char*, bool, uint64_t*) {
  QUARRY_MISSING("add_c_string");
}
// Making a recorder succeeds and stores nothing. Each method below stops at its first call.
Cross_reference_recorder::Cross_reference_recorder() {}
void Cross_reference_recorder::add_cref_object(Object*) { QUARRY_MISSING("add_cref_object"); }
void Cross_reference_recorder::begin_cref_archive(Archive*) {
  QUARRY_MISSING("begin_cref_archive");
}
void Cross_reference_recorder::add_archive_stop(Archive*) { QUARRY_MISSING("add_archive_stop"); }
void Cross_reference_recorder::write_symbol_count_file() {
  QUARRY_MISSING("write_symbol_count_file");
}
void Cross_reference_recorder::print_cross_reference_table(FILE*) {
  QUARRY_MISSING("print_cross_reference_table");
}

}  // namespace quarry
