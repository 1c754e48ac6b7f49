// A static executable has no dynamic linker to run IFUNC resolvers: its C
// library's start-up code walks the IRELATIVE relocations between two
// symbols itself. The back ends define them around their PLT's IRELATIVE
// part when there is one, and here, empty, when there is none.
#include "linker/relocs/static-irelative.h"

#include "linker/base/elf.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

void define_static_irelative_bounds(Global_symbol_table* symtab, Output_data* relocs, const char* start_name,
                                    const char* end_name) {
  symtab->define_in_output_data(start_name, nullptr, origin_linker_other, relocs, 0, 0, elf::STT_NOTYPE,
                                elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, true);
  symtab->define_in_output_data(end_name, nullptr, origin_linker_other, relocs, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                elf::STV_HIDDEN, 0, true, true);
}

void define_empty_static_irelative_bounds(Global_symbol_table* symtab, const Output_layout* layout,
                                          const char* start_name, const char* end_name) {
  const Segment_symbol_definition empty_bounds[] = {
      {start_name, elf::PT_LOAD, elf::PF_W, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
       segment_start, true},
      {end_name, elf::PT_LOAD, elf::PF_W, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0, segment_start,
       true},
  };
  // A script with SECTIONS may place the symbols itself; they are then
  // defined only when referenced, like the rows say anyway.
  symtab->define_symbols_in_segments(layout, 2, empty_bounds, layout->script_state()->saw_sections_clause());
}

}  // namespace quarry
