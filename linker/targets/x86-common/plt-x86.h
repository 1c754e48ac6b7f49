// The entry numbering both x86 PLTs keep (plt-slots.h), after PLT0 and the
// three reserved words of .got.plt, with WORD 4 for i386 and 8 for x86-64
// and x32; also the PLT's relocation section in its parts.
#ifndef LINKER_TARGETS_X86_COMMON_PLT_X86_H
#define LINKER_TARGETS_X86_COMMON_PLT_X86_H

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/output-reloc.h"
#include "linker/targets/plt-slots.h"

namespace quarry {

template <unsigned int word>
using X86_plt_slots = Plt_slots<word, 3>;

// The PLT's relocation section (.rel.plt for i386, .rela.plt for x86-64
// and x32) in its parts: the jump slots, made with the PLT, then the TLS
// descriptors' and the IRELATIVE part, each made on first need.
template <int sh_type, int size>
class X86_plt_relocs {
 public:
  using Reloc_section = Output_data_reloc<sh_type, true, size, false>;

  explicit X86_plt_relocs(Output_layout* layout) : jump_slots_(new Reloc_section(false)) {
    layout->place_section_data(Dynamic_relocs<sh_type, size, false>::plt_name(), sh_type, elf::SHF_ALLOC, jump_slots_,
                               PLACE_PLTRELOC, false);
  }

  Reloc_section* jump_slots() const { return jump_slots_; }
  Reloc_section* tlsdesc(Output_layout* layout) {
    if (tlsdesc_ == nullptr) tlsdesc_ = add_plt_reloc_part<sh_type, size, false>(layout, jump_slots_);
    return tlsdesc_;
  }
  Reloc_section* irelative(Global_symbol_table* symtab, Output_layout* layout) {
    if (irelative_ != nullptr) return irelative_;
    // The descriptor part comes first, so the IRELATIVE relocations end the
    // section: a static program's start-up code reads them as one range.
    tlsdesc(layout);
    irelative_ = add_plt_irelative_part<sh_type, size, false>(symtab, layout, jump_slots_);
    return irelative_;
  }
  bool has_irelative() const { return irelative_ != nullptr; }
  // The output section, or null when the layout placed none.
  Output_section* output_section() const { return jump_slots_->do_owning_section(); }

 private:
  Reloc_section* jump_slots_;
  Reloc_section* tlsdesc_ = nullptr;
  Reloc_section* irelative_ = nullptr;
};

}  // namespace quarry

#endif
