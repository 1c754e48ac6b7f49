// Stand-ins for the services of the linker's other subsystems (input,
// symbol table, layout, relocations, DWARF, scripts, incremental linking)
// until those subsystems exist. Creating the long-lived objects of a link and
// the set-up calls of the entry do nothing; anything that would act on an
// input or an output ends the link with an internal error naming the missing
// service, so no run can succeed by accident. Each subsystem deletes its
// stand-ins here when it lands.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linker/debug/dwarf.h"
#include "linker/base/errors.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/output/layout.h"
#include "linker/relocs/relocs.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// The service text lands in the function field of the report, so a call to relobj() prints
// "internal error in relobj, at" this source file and the line where the macro was expanded.
// report_internal_error is declared noreturn, which is why functions with a result can consist of
// this call and no return statement. It writes straight to standard error without consulting
// Diagnostic_deferral, so the report appears even on a thread that defers its messages, and the
// process exits with status 1.
#define QUARRY_MISSING(service) report_internal_error(__FILE__, __LINE__, service)

// A task that cannot run yet: it queues like any other and fails loudly once
// it is run.
#define QUARRY_STAND_IN_TASK(Class)                                             \
  Task_token* Class::blocking_token() { return nullptr; }                      \
  void Class::fill_lock_set(Task_lock_set*) {}                                 \
  void Class::run(Task_scheduler*) { QUARRY_MISSING(#Class); }                 \
  std::string Class::task_name() const { return #Class; }

// Linker input.
Object_registry::Object_registry() {}
// Zero is a usable answer here, not a failure: a loop bounded by this count runs no iteration and
// so does not reach relobj(), which would end the link.
size_t Object_registry::number_of_relobjs() const { return 0; }
size_t Object_registry::number_of_dynobjs() const { return 0; }
// With a count of 0 no index is valid, so the argument is not even named and index 0 fails like
// any other.
Relobj* Object_registry::relobj(size_t) const { QUARRY_MISSING("relobj"); }
Dynobj* Object_registry::dynobj(size_t) const { QUARRY_MISSING("dynobj"); }
// The result is a reference, and no string has to exist for it to bind to, because control does
// not come back from the report.
const std::string& Object::name() const { QUARRY_MISSING("name"); }
bool Object::uses_split_stack() const { QUARRY_MISSING("uses_split_stack"); }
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
// No task is queued and the directory list is not read; the scheduler comes back as it was passed
// in.
void Search_path::initialize(Task_scheduler*, const Dir_list*) {}
// Returns normally with no library loaded, and installs no exit hook for cleanup_and_exit to run.
void load_plugin_libraries(Plugin_host*, Output_layout*) {}
void place_deferred_sections(Plugin_host*) { QUARRY_MISSING("place_deferred_sections"); }

// All arguments are dropped, the two tokens included. Since blocking_token() gives null and
// fill_lock_set() adds nothing, the task neither waits on those tokens nor hands them to the
// scheduler.
Read_symbols::Read_symbols(Object_registry*, Global_symbol_table*, Output_layout*, Search_path*,
                           int, Map_file_writer*, const Input_list_entry*, Input_group_spec*,
                           void*, Task_token*, Task_token*) {}
Read_symbols::~Read_symbols() {}
// The macro turns the class name into text, so task_name() returns "Read_symbols" and run()
// reports that same word as the missing service. The class has to declare these four members
// itself; the macro supplies just their bodies.
QUARRY_STAND_IN_TASK(Read_symbols)
Plugin_hook::Plugin_hook(const General_options*, Object_registry*, Global_symbol_table*,
                         Output_layout*, Search_path*, Map_file_writer*, Task_token*,
                         Task_token*) {}
Plugin_hook::~Plugin_hook() {}
QUARRY_STAND_IN_TASK(Plugin_hook)

// Symbol table.
Global_symbol_table::Global_symbol_table(uint32_t, Version_script_data*) {}
// The pointer is not kept. Setting it succeeds, but gc() cannot give it back and ends the link
// instead; set_icf() and icf() behave the same way.
void Global_symbol_table::set_gc(Section_reachability*) {}
Section_reachability* Global_symbol_table::gc() const { QUARRY_MISSING("gc"); }
void Global_symbol_table::set_icf(Identical_section_folder*) {}
Identical_section_folder* Global_symbol_table::icf() const { QUARRY_MISSING("icf"); }
const char* Global_symbol::name() const { QUARRY_MISSING("name"); }
// Null would be a meaningful answer, since Undefined_symbol_facts uses a null version for an
// unversioned symbol. Failing keeps a caller from taking it for one.
const char* Global_symbol::version() const { QUARRY_MISSING("version"); }
Global_symbol::Source Global_symbol::source() const { QUARRY_MISSING("source"); }
Object* Global_symbol::object() const { QUARRY_MISSING("object"); }
// A caller that asks for this name while composing a message ends the link here, so the internal
// error is printed in place of that message.
std::string name_for_messages(const Global_symbol*) { QUARRY_MISSING("name_for_messages"); }
Pluginobj* Object::as_pluginobj() { QUARRY_MISSING("as_pluginobj"); }
// Either truth value would be a believable answer that a caller could act on, so the query fails
// rather than choose one.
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
Allocate_commons_task::Allocate_commons_task(Global_symbol_table*, Output_layout*,
                                             Map_file_writer*, Task_token*) {}
Allocate_commons_task::~Allocate_commons_task() {}
QUARRY_STAND_IN_TASK(Allocate_commons_task)

// Output layout.
Output_layout::Output_layout(uint32_t, Script_state*) {}
// Null, unlike a failure, lets a caller test the pointer and go on without a log;
// incremental_base() below does the same for the base file.
Incremental_input_log* Output_layout::incremental_inputs() const { return nullptr; }
Incremental_binary* Output_layout::incremental_base() const { return nullptr; }
// This query and the next two share the service name "layout", so their reports differ in the line
// they give, not in the name.
bool Output_layout::any_section_needs_own_segment() const { QUARRY_MISSING("layout"); }
bool Output_layout::is_section_ordering_specified() const { QUARRY_MISSING("layout"); }
bool Output_layout::any_postprocessing_sections() const { QUARRY_MISSING("layout"); }
Strtab_pool* Output_layout::sympool() { QUARRY_MISSING("sympool"); }
Strtab_pool* Output_layout::dynpool() { QUARRY_MISSING("dynpool"); }
int64_t Output_layout::output_file_size() const { QUARRY_MISSING("output_file_size"); }
Script_state* Output_layout::script_state() const { QUARRY_MISSING("script_state"); }
void load_section_ordering_file(Output_layout*) { QUARRY_MISSING("load_section_ordering_file"); }
void attach_pending_eh_frame_data(Output_layout*) {
  QUARRY_MISSING("attach_pending_eh_frame_data");
}
void apply_plugin_section_order(Output_layout*) { QUARRY_MISSING("apply_plugin_section_order"); }
void create_notes_and_stack_segment(Output_layout*) {
  QUARRY_MISSING("create_notes_and_stack_segment");
}
void make_dynamic_section_and_symbol(Output_layout*, Global_symbol_table*) {
  QUARRY_MISSING("make_dynamic_section_and_symbol");
}
void assign_sections_to_segments(Output_layout*, Target*) {
  QUARRY_MISSING("assign_sections_to_segments");
}
void define_start_stop_symbols(Output_layout*, Global_symbol_table*) {
  QUARRY_MISSING("define_start_stop_symbols");
}
void resolve_group_signature_symbols(Output_layout*, Global_symbol_table*) {
  QUARRY_MISSING("resolve_group_signature_symbols");
}
void report_layout_statistics(const Output_layout*) { QUARRY_MISSING("report_layout_statistics"); }
void print_free_list_stats() { QUARRY_MISSING("print_free_list_stats"); }

Map_file_writer::Map_file_writer() {}
// A map file still open is closed here, and a failing close goes through report_error. link_params
// and its reporter must therefore outlive the writer.
Map_file_writer::~Map_file_writer() { close(); }
// FILE_NAME must not be null, as strcmp reads it first. An earlier file has to be closed before a
// second open, because file_ is overwritten without a look at its old value.
bool Map_file_writer::open(const char* file_name) {
  // The comparison is with the whole name: "-" selects standard output, while "./-" or "-map" is
  // created as an ordinary file.
  if (strcmp(file_name, "-") == 0) {
    file_ = stdout;
    return true;
  }
  // Mode "w" empties an existing file of that name at once, before anything is written to it.
  file_ = fopen(file_name, "w");
  // file_ is null on this path, so a later close() or the destructor has nothing to do. The
  // failure is counted as an error but does not end the link; the caller learns of it from the
  // false result.
  if (file_ == nullptr) {
    report_error(_("cannot open map file %s: %s"), file_name, strerror(errno));
    return false;
  }
  return true;
}
void Map_file_writer::close() {
  // Makes close() harmless when nothing was opened and when it is called twice, as happens when an
  // explicit close is followed by the destructor.
  if (file_ == nullptr) return;
  // The stdout test comes first so that fclose is not called on a stream the rest of the process
  // still uses. For a real file, fclose writes out what stdio still buffers, so a full disk may
  // show up here for the first time.
  if (file_ != stdout && fclose(file_) != 0)
    report_error(_("cannot close map file: %s"), strerror(errno));
  // Cleared even after a failed fclose: the stream is gone either way, and closing it a second
  // time would be undefined behaviour.
  file_ = nullptr;
}

// The name is not kept and no file is created or opened, so constructing the object leaves the
// disk untouched.
Output_image_file::Output_image_file(const char*) {}
bool load_incremental_base_file(Output_image_file*, const char*, bool) {
  QUARRY_MISSING("load_incremental_base_file");
}
void close_output_file(Output_image_file*) { QUARRY_MISSING("close_output_file"); }

Layout_task_runner::Layout_task_runner(const General_options*, const Object_registry*,
                                       Global_symbol_table*, Target*, Output_layout*,
                                       Map_file_writer*) {}
// The runner classes all call their method invoke, so the report carries the class name to tell
// them apart.
void Layout_task_runner::invoke(Task_scheduler*, Task_function*) {
  QUARRY_MISSING("Layout_task_runner");
}
Close_task_runner::Close_task_runner(const General_options*, Output_layout*, Output_image_file*) {}
void Close_task_runner::invoke(Task_scheduler*, Task_function*) {
  QUARRY_MISSING("Close_task_runner");
}
Build_id_task_runner::Build_id_task_runner(const General_options*, Output_layout*,
                                           Output_image_file*) {}
void Build_id_task_runner::invoke(Task_scheduler*, Task_function*) {
  QUARRY_MISSING("Build_id_task_runner");
}
Write_symbols_task::Write_symbols_task(Output_layout*, Global_symbol_table*, Strtab_pool*,
                                       Strtab_pool*, Output_image_file*, Task_token*) {}
QUARRY_STAND_IN_TASK(Write_symbols_task)
Write_sections_task::Write_sections_task(Output_layout*, Output_image_file*, Task_token*,
                                         Task_token*, Task_token*) {}
QUARRY_STAND_IN_TASK(Write_sections_task)
Write_data_task::Write_data_task(Output_layout*, Global_symbol_table*, Output_image_file*,
                                 Task_token*) {}
QUARRY_STAND_IN_TASK(Write_data_task)
Write_after_input_sections_task::Write_after_input_sections_task(Output_layout*,
                                                                 Output_image_file*,
                                                                 Task_token*, Task_token*) {}
QUARRY_STAND_IN_TASK(Write_after_input_sections_task)

// Relocations.
Section_reachability::Section_reachability() {}
void propagate_reachability(Section_reachability*) { QUARRY_MISSING("propagate_reachability"); }
Identical_section_folder::Identical_section_folder() {}
void fold_identical_sections(Identical_section_folder*, const Object_registry*,
                             Global_symbol_table*) {
  QUARRY_MISSING("fold_identical_sections");
}
// The body is not in a header, so other source files can link only against the instantiations
// listed after it.
template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>*, size_t, off_t) {
  QUARRY_MISSING("describe_location");
}
// These four cover 32 and 64 bits in both byte orders. A use with any other pair of arguments
// would compile against a declaration and then fail to link.
template std::string describe_location(const Relocate_info<32, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<32, true>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, true>*, size_t, off_t);
void refresh_reloc_targets(Relobj*) { QUARRY_MISSING("refresh_reloc_targets"); }
// No null is returned for "not read yet": the call ends the link, so a Scan_relocs task cannot be
// given data from here.
Read_relocs_data* relocs_data(Relobj*) { QUARRY_MISSING("relocs_data"); }
Read_relocs::Read_relocs(Global_symbol_table*, Output_layout*, Relobj*, Task_token*,
                         Task_token*) {}
QUARRY_STAND_IN_TASK(Read_relocs)
Scan_relocs::Scan_relocs(Global_symbol_table*, Output_layout*, Relobj*, Read_relocs_data*,
                         Task_token*, Task_token*) {}
QUARRY_STAND_IN_TASK(Scan_relocs)
Relocate_task::Relocate_task(Global_symbol_table*, Output_layout*, Relobj*, Output_image_file*,
                             Task_token*, Task_token*, Task_token*) {}
QUARRY_STAND_IN_TASK(Relocate_task)

// DWARF.
void print_debugger_index_stats() { QUARRY_MISSING("print_debugger_index_stats"); }

// Scripts.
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

// Incremental linking.
Incremental_binary::~Incremental_binary() {}
// False would read as a decision that the inputs rule out an update, so no decision is returned at
// all.
bool Incremental_binary::inputs_allow_update(const Parsed_command_line*, Incremental_input_log*) {
  QUARRY_MISSING("inputs_allow_update");
}
void Incremental_binary::adopt_layout(Output_layout*) { QUARRY_MISSING("adopt_layout"); }
void Incremental_binary::record_got_plt_entries(Global_symbol_table*, Output_layout*) {
  QUARRY_MISSING("record_got_plt_entries");
}
void Incremental_binary::emit_copy_relocations(Global_symbol_table*) {
  QUARRY_MISSING("emit_copy_relocations");
}
// Unlike the object counts of Object_registry, this one does not answer 0.
unsigned int Incremental_binary::input_file_count() const { QUARRY_MISSING("input_file_count"); }
// Together with the null from Output_layout::incremental_base(), this means that neither route
// hands out an Incremental_binary for the member functions above to be called on.
Incremental_binary* open_incremental_binary(Output_image_file*) {
  QUARRY_MISSING("open_incremental_binary");
}
// incremental_inputs() yields null for the log, so a caller that checks it first does not get
// here; one that passes the null on ends the link.
void record_incremental_command_line(Incremental_input_log*, int, const char* const*) {
  QUARRY_MISSING("record_incremental_command_line");
}

}  // namespace quarry
