// Placeholder for incremental linking until that subsystem lands: the long-
// lived objects can be made, but anything that would act on an input or an
// output ends the link with "--incremental is not supported". The first
// such call comes right after the layout is made, before any input is read.
// Delete this file and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/incremental/incremental.h"

namespace quarry {

Incremental_binary::~Incremental_binary() {}
bool Incremental_binary::inputs_allow_update(const Parsed_command_line*, Incremental_input_log*) {
  QUARRY_MISSING("--incremental");
}
void Incremental_binary::adopt_layout(Output_layout*) { QUARRY_MISSING("--incremental"); }
void Incremental_binary::record_got_plt_entries(Global_symbol_table*, Output_layout*) {
  QUARRY_MISSING("--incremental");
}
void Incremental_binary::emit_copy_relocations(Global_symbol_table*) {
  QUARRY_MISSING("--incremental");
}
unsigned int Incremental_binary::input_file_count() const { QUARRY_MISSING("--incremental"); }
Incremental_binary* open_incremental_binary(Output_image_file*) {
  QUARRY_MISSING("--incremental");
}
void record_incremental_command_line(Incremental_input_log*, int, const char* const*) {
  QUARRY_MISSING("--incremental");
}

}  // namespace quarry
