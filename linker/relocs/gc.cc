// The roots of garbage collection. Everything reachable from them through
// relocations is kept; the rest of the allocated sections goes.
#include "linker/base/options.h"
#include "linker/base/parameters.h"
#include "linker/relocs/relocs.h"
#include "linker/symbols/symtab.h"

namespace quarry {

void mark_gc_roots(const General_options& options, Global_symbol_table* symtab,
                   Output_layout* layout) {
  // The entry is marked whoever defines it; --init and --fini only name a
  // root when this link defines them.
  if (const char* entry = link_params->program_entry_symbol())
    if (Global_symbol* sym = find_symbol_by_name(symtab, entry, nullptr))
      gc_mark_symbol(symtab, sym);
  for (const char* name : {options.init(), options.fini()}) {
    if (name == nullptr) continue;
    Global_symbol* sym = find_symbol_by_name(symtab, name, nullptr);
    if (sym != nullptr && sym->is_defined() && !sym->is_from_dynobj())
      gc_mark_symbol(symtab, sym);
  }
  gc_mark_undef_symbols(symtab, layout);
}

}  // namespace quarry
