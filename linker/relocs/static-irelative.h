// The bounds of the IRELATIVE relocations that a static program's start-up
// code applies itself, for the back ends whose C library reads them.
#ifndef LINKER_RELOCS_STATIC_IRELATIVE_H
#define LINKER_RELOCS_STATIC_IRELATIVE_H

namespace quarry {

class Global_symbol_table;
class Output_data;
class Output_layout;

// The two bounds around RELOCS, the PLT's IRELATIVE relocations: hidden,
// only if referenced, at its start and its end.
void define_static_irelative_bounds(Global_symbol_table* symtab, Output_data* relocs, const char* start_name,
                                    const char* end_name);

// A static link without IRELATIVE relocations in its PLT: the two bounds
// (__rela_iplt_start and __rela_iplt_end for a RELA back end,
// __rel_iplt_start and __rel_iplt_end for a REL one) both sit at the start
// of the writable segment, hidden and only if referenced, and bound an empty
// range.
void define_empty_static_irelative_bounds(Global_symbol_table* symtab, const Output_layout* layout,
                                          const char* start_name = "__rela_iplt_start",
                                          const char* end_name = "__rela_iplt_end");

}  // namespace quarry

#endif
