// Placeholder for the input subsystem (objects, library search, reading
// symbols, plug-ins) until that subsystem lands: the long-lived objects can be
// made and the set-up calls do nothing, but anything that would act on an input
// or an output ends the link with an internal error naming the missing service.
// Delete this file and its line in CMakeLists.txt when the real code arrives.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linker/base/stand-in.h"
#include "linker/input/archive.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"

namespace quarry {

Object_registry::Object_registry() {}
size_t Object_registry::number_of_relobjs() const { return 0; }
size_t Object_registry::number_of_dynobjs() const { return 0; }
Relobj* Object_registry::relobj(size_t) const { QUARRY_MISSING("relobj"); }
Dynobj* Object_registry::dynobj(size_t) const { QUARRY_MISSING("dynobj"); }
const std::string& Object::name() const { QUARRY_MISSING("name"); }
void Relobj::do_set_section_offset(unsigned int, uint64_t) {
  QUARRY_MISSING("do_set_section_offset");
}
std::string Relobj::do_section_name(unsigned int) const { QUARRY_MISSING("do_section_name"); }
unsigned int Relobj::local_symbol_count() const { QUARRY_MISSING("local_symbol_count"); }
void Relobj::do_count_local_symbols(Strtab_pool<char>*, Strtab_pool<char>*) {
  QUARRY_MISSING("do_count_local_symbols");
}
unsigned int Relobj::do_finalize_local_symbols(unsigned int, off_t, Global_symbol_table*) {
  QUARRY_MISSING("do_finalize_local_symbols");
}
Pluginobj* Object::as_pluginobj() { QUARRY_MISSING("as_pluginobj"); }
bool Object::uses_split_stack() const { QUARRY_MISSING("uses_split_stack"); }
bool Input_file::just_symbols() const { QUARRY_MISSING("just_symbols"); }
Input_file* Object::input_file() const { QUARRY_MISSING("input_file"); }
bool Object::is_dynamic() const { QUARRY_MISSING("is_dynamic"); }
Dynobj* Object::as_dynobj() { QUARRY_MISSING("as_dynobj"); }
unsigned int Object::elf_file_type() const { QUARRY_MISSING("elf_file_type"); }
unsigned int Object::shnum() const { QUARRY_MISSING("shnum"); }
bool Object::no_export() const { QUARRY_MISSING("no_export"); }
bool Object::is_needed() const { QUARRY_MISSING("is_needed"); }
void Object::set_is_needed() { QUARRY_MISSING("set_is_needed"); }
bool Object::as_needed() const { QUARRY_MISSING("as_needed"); }
bool Object::is_in_system_directory() const { QUARRY_MISSING("is_in_system_directory"); }
unsigned int Object::resolve_symbol_xindex(unsigned int, bool*) {
  QUARRY_MISSING("resolve_symbol_xindex");
}
bool Relobj::is_section_included(unsigned int) const { QUARRY_MISSING("is_section_included"); }
uint64_t Object::section_address(unsigned int) { QUARRY_MISSING("section_address"); }
Output_section* Object::do_output_section(unsigned int) const {
  QUARRY_MISSING("do_output_section");
}
uint64_t Object::do_output_section_offset(unsigned int) const {
  QUARRY_MISSING("do_output_section_offset");
}
const std::vector<Global_symbol*>* Object::do_get_global_symbols() const {
  QUARRY_MISSING("do_get_global_symbols");
}
void Object::do_get_global_symbol_counts(const Global_symbol_table*, size_t*, size_t*) const {
  QUARRY_MISSING("do_get_global_symbol_counts");
}
void report_object_error(const Object* object, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  if (vasprintf(&text, format, args) < 0) report_out_of_memory();
  va_end(args);
  report_error("%s: %s", object->name().c_str(), text);
  free(text);
}
const std::string& Library_base::name() const { QUARRY_MISSING("name"); }
const std::string& Library_base::filename() const { QUARRY_MISSING("filename"); }
size_t Library_base::count_archive_members() { QUARRY_MISSING("count_archive_members"); }
bool Dynobj::has_unknown_needed_entries() const { QUARRY_MISSING("has_unknown_needed_entries"); }
void relayout_relobj(Relobj*, const Task*, Global_symbol_table*, Output_layout*) {
  QUARRY_MISSING("relayout_relobj");
}
void report_symbol_counts(const Object_registry*) { QUARRY_MISSING("report_symbol_counts"); }
void report_cross_references(const Object_registry*, FILE*) {
  QUARRY_MISSING("report_cross_references");
}
void check_needed_libraries(const Object_registry*) { QUARRY_MISSING("check_needed_libraries"); }
void report_read_statistics() { QUARRY_MISSING("report_read_statistics"); }
void report_archive_statistics() { QUARRY_MISSING("report_archive_statistics"); }
void report_lib_group_statistics() { QUARRY_MISSING("report_lib_group_statistics"); }
Search_path::Search_path() {}
void Search_path::initialize(Task_scheduler*, const Dir_list*) {}
// No plug-in is loaded yet, so none has a cleanup handler to run.
bool Plugin_host::in_replacement_phase() const { QUARRY_MISSING("in_replacement_phase"); }
void Plugin_host::track_undefined_symbol(Global_symbol*) {
  QUARRY_MISSING("track_undefined_symbol");
}
void run_cleanup_handlers(Plugin_host*) {}
void load_plugin_libraries(Plugin_host*, Output_layout*) {}
void place_deferred_sections(Plugin_host*) { QUARRY_MISSING("place_deferred_sections"); }

Read_symbols::Read_symbols(Object_registry*, Global_symbol_table*, Output_layout*, Search_path*,
                           int, Map_file_writer*, const Input_list_entry*, Input_group_spec*,
                           void*, Task_token*, Task_token*) {}
Read_symbols::~Read_symbols() {}
QUARRY_STAND_IN_TASK(Read_symbols)
Plugin_hook::Plugin_hook(const General_options*, Object_registry*, Global_symbol_table*,
                         Output_layout*, Search_path*, Map_file_writer*, Task_token*,
                         Task_token*) {}
Plugin_hook::~Plugin_hook() {}
QUARRY_STAND_IN_TASK(Plugin_hook)

}  // namespace quarry
