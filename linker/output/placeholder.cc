// Placeholder for the output layout and the output file until that subsystem
// lands: the long-lived objects can be made and the set-up calls do nothing,
// but anything that would act on an input or an output ends the link with an
// internal error naming the missing service. Delete this file and its line in
// CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/output/layout.h"
#include "linker/relocs/group-data.h"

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
const char* Output_section::name() const { QUARRY_MISSING("name"); }
uint32_t Output_section::type() const { QUARRY_MISSING("type"); }
uint64_t Output_section::flags() const { QUARRY_MISSING("flags"); }
void Output_section::raise_alignment(uint64_t) { QUARRY_MISSING("raise_alignment"); }
void Output_section::note_entry_size(uint64_t) { QUARRY_MISSING("note_entry_size"); }
void Output_section::set_should_link_to_symtab() { QUARRY_MISSING("set_should_link_to_symtab"); }
void Output_section::set_should_link_to_dynsym() { QUARRY_MISSING("set_should_link_to_dynsym"); }
void Output_section::set_needs_symtab_index() { QUARRY_MISSING("set_needs_symtab_index"); }
void Output_section::set_needs_dynsym_index() { QUARRY_MISSING("set_needs_dynsym_index"); }
uint32_t Output_section::symtab_index() const { QUARRY_MISSING("symtab_index"); }
uint32_t Output_section::dynsym_index() const { QUARRY_MISSING("dynsym_index"); }
bool Output_section::requires_postprocessing() const { QUARRY_MISSING("requires_postprocessing"); }
unsigned char* Output_section::postprocessing_buffer() const {
  QUARRY_MISSING("postprocessing_buffer");
}
uint64_t Output_section::output_offset(const Relobj*, uint32_t, uint64_t) const {
  QUARRY_MISSING("output_offset");
}
uint64_t Output_section::output_address(const Relobj*, uint32_t, uint64_t) const {
  QUARRY_MISSING("output_address");
}
bool Output_section::input_offset_is_mapped(const Relobj*, uint32_t, uint64_t) const {
  QUARRY_MISSING("input_offset_is_mapped");
}
uint64_t Output_section::tls_offset() const { QUARRY_MISSING("tls_offset"); }
void Output_section::set_is_small_section() { QUARRY_MISSING("set_is_small_section"); }
void Output_section::set_is_large_section() { QUARRY_MISSING("set_is_large_section"); }
uint64_t Output_section::do_alignment() const { QUARRY_MISSING("do_alignment"); }
uint32_t Output_section::do_out_shndx() const { QUARRY_MISSING("do_out_shndx"); }
void Output_section::do_write(Output_image_file*) { QUARRY_MISSING("Output_section::do_write"); }
void Map_file_writer::print_output_data_line(const Output_data*, const char*) {
  QUARRY_MISSING("print_output_data_line");
}
void Free_list::init(int64_t, bool) { QUARRY_MISSING("start_free_list"); }
int64_t Free_list::allocate(int64_t, uint64_t, int64_t) { QUARRY_MISSING("allocate"); }
void Free_list::remove(int64_t, int64_t) { QUARRY_MISSING("remove"); }
template <int size, bool big_endian>
void Output_data_group<size, big_endian>::do_write(Output_image_file*) {
  QUARRY_MISSING("Output_data_group::do_write");
}
template <int size, bool big_endian>
void Output_data_group<size, big_endian>::do_print_to_mapfile(Map_file_writer*) const {
  QUARRY_MISSING("Output_data_group::do_print_to_mapfile");
}
template class Output_data_group<32, false>;
template class Output_data_group<32, true>;
template class Output_data_group<64, false>;
template class Output_data_group<64, true>;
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
