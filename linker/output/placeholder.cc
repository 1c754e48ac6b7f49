// Placeholder for the output layout and the output file until that subsystem
// lands: the long-lived objects can be made and the set-up calls do nothing,
// but anything that would act on an input or an output ends the link with an
// internal error naming the missing service. Delete this file and its line in
// CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/output/layout.h"

namespace quarry {

Output_layout::Output_layout(uint32_t, Script_state*) {}
Incremental_input_log* Output_layout::incremental_inputs() const { return nullptr; }
Incremental_binary* Output_layout::incremental_base() const { return nullptr; }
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

Output_image_file::Output_image_file(const char*) {}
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

void Kept_section::add_comdat_section(const std::string&, unsigned int, uint64_t) {
  QUARRY_MISSING("add_comdat_section");
}
bool Kept_section::find_comdat_section(const std::string&, unsigned int*, uint64_t*) const {
  QUARRY_MISSING("find_comdat_section");
}
bool Kept_section::find_single_comdat_section(unsigned int*, uint64_t*) const {
  QUARRY_MISSING("find_single_comdat_section");
}
void Kept_section::set_linkonce_size(uint64_t) { QUARRY_MISSING("set_linkonce_size"); }
bool Output_layout::register_comdat_signature(const std::string&, Relobj*, unsigned int, bool,
                                              bool, Kept_section**) {
  QUARRY_MISSING("register_comdat_signature");
}
template <int size, bool big_endian>
Output_section* Output_layout::place_input_section(Sized_relobj_file<size, big_endian>*,
                                                   unsigned int, const char*,
                                                   const unsigned char*, unsigned int,
                                                   unsigned int, uint64_t*) {
  QUARRY_MISSING("place_input_section");
}
template <int size, bool big_endian>
Output_section* Output_layout::layout_eh_frame(Sized_relobj_file<size, big_endian>*,
                                               const unsigned char*, uint64_t,
                                               const unsigned char*, uint64_t, unsigned int,
                                               const unsigned char*, unsigned int, unsigned int,
                                               uint64_t*) {
  QUARRY_MISSING("layout_eh_frame");
}
template <int size, bool big_endian>
void Output_layout::layout_group(Global_symbol_table*, Sized_relobj_file<size, big_endian>*,
                                 unsigned int, const char*, const char*, const unsigned char*,
                                 uint32_t, std::vector<unsigned int>*) {
  QUARRY_MISSING("layout_group");
}
#define QUARRY_STAND_IN_LAYOUT(size, big_endian)                                              \
  template Output_section* Output_layout::place_input_section<size, big_endian>(             \
      Sized_relobj_file<size, big_endian>*, unsigned int, const char*, const unsigned char*,  \
      unsigned int, unsigned int, uint64_t*);                                                 \
  template Output_section* Output_layout::layout_eh_frame<size, big_endian>(                 \
      Sized_relobj_file<size, big_endian>*, const unsigned char*, uint64_t,                   \
      const unsigned char*, uint64_t, unsigned int, const unsigned char*, unsigned int,       \
      unsigned int, uint64_t*);                                                               \
  template void Output_layout::layout_group<size, big_endian>(                               \
      Global_symbol_table*, Sized_relobj_file<size, big_endian>*, unsigned int, const char*,  \
      const char*, const unsigned char*, uint32_t, std::vector<unsigned int>*);
QUARRY_STAND_IN_LAYOUT(32, false)
QUARRY_STAND_IN_LAYOUT(32, true)
QUARRY_STAND_IN_LAYOUT(64, false)
QUARRY_STAND_IN_LAYOUT(64, true)
#undef QUARRY_STAND_IN_LAYOUT
void report_include_archive_member(Map_file_writer*, const std::string&, const Global_symbol*,
                                   const char*) {
  QUARRY_MISSING("report_include_archive_member");
}

}  // namespace quarry
