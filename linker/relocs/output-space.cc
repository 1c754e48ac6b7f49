// Reserved-space output data: its map line. The owners grow it; the layout
// fixes its size and places it like any other data.
#include "linker/relocs/output-space.h"

namespace quarry {

void Output_data_space::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _(map_name_));
}

}  // namespace quarry
