// Placeholder for the output layout and the output file until that subsystem
// lands: the long-lived objects can be made and the set-up calls do nothing,
// but anything that would act on an input or an output ends the link with an
// internal error naming the missing service. Delete this file and its line in
// CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/output/layout.h"

namespace quarry {

Output_layout::Output_layout(uint32_t, Script_state*) {}
Output_section* Output_layout::lookup_output_section_by_name(const char*) const {
  QUARRY_MISSING("lookup_output_section_by_name");
}
Program_segment* Output_layout::lookup_segment_by_type_and_flags(uint32_t, uint32_t,
                                                                 uint32_t) const {
  QUARRY_MISSING("lookup_segment_by_type_and_flags");
}
Output_section* Output_layout::place_section_data(const char*, uint32_t, uint64_t,
                                                  Output_section_data*, int, bool) {
  QUARRY_MISSING("place_section_data");
}
void Map_file_writer::print_common_symbol_allocation(const Global_symbol*, uint64_t) {
  QUARRY_MISSING("print_common_symbol_allocation");
}
uint64_t Output_data::address() const { QUARRY_MISSING("address"); }
off_t Output_data::data_size() const { QUARRY_MISSING("data_size"); }
void Output_data::set_current_data_size(off_t) { QUARRY_MISSING("set_current_data_size"); }
Output_section* Output_data::output_section() const { QUARRY_MISSING("output_section"); }
Output_data_space::Output_data_space(off_t, uint64_t, const char*) {
  QUARRY_MISSING("Output_data_space");
}
const char* Output_section::name() const { QUARRY_MISSING("name"); }
unsigned int Output_section::out_shndx() const { QUARRY_MISSING("out_shndx"); }
unsigned int Output_section::symtab_index() const { QUARRY_MISSING("symtab_index"); }
uint64_t Output_section::tls_offset() const { QUARRY_MISSING("tls_offset"); }
uint64_t Output_section::output_address(const Relobj*, unsigned int, off_t) const {
  QUARRY_MISSING("output_address");
}
void Output_section::set_is_small_section() { QUARRY_MISSING("set_is_small_section"); }
void Output_section::set_is_large_section() { QUARRY_MISSING("set_is_large_section"); }
uint64_t Program_segment::vaddr() const { QUARRY_MISSING("vaddr"); }
uint64_t Program_segment::memsz() const { QUARRY_MISSING("memsz"); }
uint64_t Program_segment::filesz() const { QUARRY_MISSING("filesz"); }
Output_section* Program_segment::first_section() const { QUARRY_MISSING("first_section"); }
Incremental_input_log* Output_layout::incremental_inputs() const { return nullptr; }
Incremental_binary* Output_layout::incremental_base() const { return nullptr; }
bool Output_layout::any_section_needs_own_segment() const { QUARRY_MISSING("layout"); }
bool Output_layout::is_section_ordering_specified() const { QUARRY_MISSING("layout"); }
bool Output_layout::any_postprocessing_sections() const { QUARRY_MISSING("layout"); }
Strtab_pool<char>* Output_layout::sympool() { QUARRY_MISSING("sympool"); }
Strtab_pool<char>* Output_layout::dynpool() { QUARRY_MISSING("dynpool"); }
int64_t Output_layout::output_file_size() const { QUARRY_MISSING("output_file_size"); }
Script_state* Output_layout::script_state() const { QUARRY_MISSING("script_state"); }
// The placeholder layout has placed no input section.
bool Output_layout::have_added_input_section() const { return false; }
Output_section_facts describe_output_section(const Output_section*) {
  QUARRY_MISSING("describe_output_section");
}
uint32_t count_expected_segments(const Output_layout*) { QUARRY_MISSING("count_expected_segments"); }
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

Output_image_file::Output_image_file(const char*) {}
unsigned char* Output_image_file::get_output_view(off_t, off_t) { QUARRY_MISSING("get_output_view"); }
bool load_incremental_base_file(Output_image_file*, const char*, bool) {
  QUARRY_MISSING("load_incremental_base_file");
}
void close_output_file(Output_image_file*) { QUARRY_MISSING("close_output_file"); }

Layout_task_runner::Layout_task_runner(const General_options*, const Object_registry*,
                                       Global_symbol_table*, Target*, Output_layout*,
                                       Map_file_writer*) {}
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
Write_symbols_task::Write_symbols_task(Output_layout*, Global_symbol_table*, Strtab_pool<char>*,
                                       Strtab_pool<char>*, Output_image_file*, Task_token*) {}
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

}  // namespace quarry
