// Placeholder for the relocation subsystem (relocation tasks, gc, folding)
// until that subsystem lands: the long-lived objects can be made and the set-up
// calls do nothing, but anything that would act on an input or an output ends
// the link with an internal error naming the missing service. Delete this file
// and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/relocs/relocs.h"

namespace quarry {

Section_reachability::Section_reachability() {}
void propagate_reachability(Section_reachability*) { QUARRY_MISSING("propagate_reachability"); }
void gc_note_reference(Global_symbol_table*, Relobj*, unsigned int, Relobj*, unsigned int) {
  QUARRY_MISSING("gc_note_reference");
}
void gc_note_named_section_reference(Global_symbol_table*, Relobj*, unsigned int, const char*) {
  QUARRY_MISSING("gc_note_named_section_reference");
}
Identical_section_folder::Identical_section_folder() {}
Folding_reloc_list* folding_relocs_for(Identical_section_folder*, Relobj*, unsigned int) {
  QUARRY_MISSING("folding_relocs_for");
}
void mark_function_pointer_taken(Identical_section_folder*, Relobj*, unsigned int) {
  QUARRY_MISSING("mark_function_pointer_taken");
}
void Section_reachability::add_to_worklist(Object*, unsigned int) {
  QUARRY_MISSING("add_to_worklist");
}
bool Identical_section_folder::check_section_folded(Object*, unsigned int) const {
  QUARRY_MISSING("check_section_folded");
}
std::pair<Object*, unsigned int> Identical_section_folder::get_folded_section(Object*,
                                                                               unsigned int) const {
  QUARRY_MISSING("get_folded_section");
}
void fold_identical_sections(Identical_section_folder*, const Object_registry*,
                             Global_symbol_table*) {
  QUARRY_MISSING("fold_identical_sections");
}
template <int size, bool big_endian>
std::string describe_location(const Relocate_info<size, big_endian>*, size_t, off_t) {
  QUARRY_MISSING("describe_location");
}
template std::string describe_location(const Relocate_info<32, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<32, true>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, false>*, size_t, off_t);
template std::string describe_location(const Relocate_info<64, true>*, size_t, off_t);
void refresh_reloc_targets(Relobj*) { QUARRY_MISSING("refresh_reloc_targets"); }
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

}  // namespace quarry
