// Placeholder for the parts of the relocation subsystem not built yet
// (garbage collection and identical-code folding): the long-lived objects
// can be made and the set-up calls do nothing, but anything that would act
// on an input or an output ends the link with an internal error naming the
// missing service. Delete this file and its line in CMakeLists.txt when the
// real code arrives.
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

}  // namespace quarry
