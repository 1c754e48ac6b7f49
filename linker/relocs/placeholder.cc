// Placeholder for the parts of the relocation subsystem not built yet
// (garbage collection and identical-code folding). The driver makes the
// long-lived objects only when their option is given, so their constructors
// are where a link that asks for them stops, with "--gc-sections is not
// supported" or "--icf is not supported", before any input is read. Delete
// this file and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/relocs/relocs.h"

namespace quarry {

Section_reachability::Section_reachability() { QUARRY_MISSING("--gc-sections"); }
void propagate_reachability(Section_reachability*) { QUARRY_MISSING("--gc-sections"); }
void gc_note_reference(Global_symbol_table*, Relobj*, unsigned int, Relobj*, unsigned int) {
  QUARRY_MISSING("--gc-sections");
}
void gc_note_named_section_reference(Global_symbol_table*, Relobj*, unsigned int, const char*) {
  QUARRY_MISSING("--gc-sections");
}
Identical_section_folder::Identical_section_folder() { QUARRY_MISSING("--icf"); }
Folding_reloc_list* folding_relocs_for(Identical_section_folder*, Relobj*, unsigned int) {
  QUARRY_MISSING("--icf");
}
void mark_function_pointer_taken(Identical_section_folder*, Relobj*, unsigned int) {
  QUARRY_MISSING("--icf");
}
void Section_reachability::add_to_worklist(Object*, unsigned int) {
  QUARRY_MISSING("--gc-sections");
}
bool Identical_section_folder::check_section_folded(Object*, unsigned int) const {
  QUARRY_MISSING("--icf");
}
std::pair<Object*, unsigned int> Identical_section_folder::get_folded_section(Object*,
                                                                               unsigned int) const {
  QUARRY_MISSING("--icf");
}
void fold_identical_sections(Identical_section_folder*, const Object_registry*,
                             Global_symbol_table*) {
  QUARRY_MISSING("--icf");
}

}  // namespace quarry
