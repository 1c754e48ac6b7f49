// The bounds of the IRELATIVE relocations that a static program's start-up
// code applies itself, for the back ends whose C library reads them.
#ifndef LINKER_RELOCS_STATIC_IRELATIVE_H
#define LINKER_RELOCS_STATIC_IRELATIVE_H

namespace quarry {

class Global_symbol_table;
class Output_layout;

// A static link without IRELATIVE relocations in its PLT: __rela_iplt_start
// and __rela_iplt_end both sit at the start of the writable segment, hidden
// and only if referenced, and bound an empty range.
void define_empty_static_irelative_bounds(Global_symbol_table* symtab, const Output_layout* layout);

}  // namespace quarry

#endif
