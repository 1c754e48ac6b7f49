// Copy relocations. An executable that refers from read-only code or data to
// a data object of a shared library cannot leave a dynamic relocation there;
// instead it reserves room for the object in its own data, redefines the
// symbol at that room and emits one copy relocation, so the dynamic loader
// copies the initial contents at start-up and every module binds to the copy.
// References that do not need a copy are kept and become ordinary dynamic
// relocations once every object has been scanned, unless a later copy of
// the same symbol serves them.
#ifndef LINKER_RELOCS_COPY_RELOCS_H
#define LINKER_RELOCS_COPY_RELOCS_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Output_data;
class Output_data_reloc_generic;
class Output_data_space;
class Output_layout;
class Output_section;
class Relobj;
template <int size>
class Sized_global_symbol;

template <int sh_type, int size, bool big_endian>
class Copy_reloc_helper {
 public:
  using Address = typename elf::Elf_types<size>::Addr;

  struct Deferred_reloc {
    Sized_global_symbol<size>* symbol;
    unsigned int type;
    Relobj* object;
    unsigned int shndx;
    Output_section* output_section;
    Address offset;
    Address addend;
  };

  explicit Copy_reloc_helper(unsigned int copy_reloc_type) : copy_reloc_type_(copy_reloc_type) {}
  Copy_reloc_helper(const Copy_reloc_helper&) = delete;
  Copy_reloc_helper& operator=(const Copy_reloc_helper&) = delete;

  bool has_deferred_relocs() const { return !deferred_.empty(); }
  const std::vector<Deferred_reloc>& deferred_relocs() const { return deferred_; }

  // Whether a relocation in section SHNDX of OBJECT (the object holding the
  // relocation) against SYMBOL is served by a copy.
  bool copy_wanted(Sized_global_symbol<size>* symbol, Relobj* object, unsigned int shndx) const;
  void copy_or_defer_reloc(Global_symbol_table* symtab, Output_layout* layout, Sized_global_symbol<size>* symbol,
                           Relobj* object, unsigned int shndx, Output_section* output_section, unsigned int type,
                           Address offset, Address addend, Output_data_reloc_generic* relocs);
  void make_copy_reloc(Global_symbol_table* symtab, Output_layout* layout, Sized_global_symbol<size>* symbol,
                       Relobj* object, Output_data_reloc_generic* relocs);
  void add_copy_dynamic_reloc(Global_symbol_table* symtab, Sized_global_symbol<size>* symbol, Output_data* data,
                              Address offset, Output_data_reloc_generic* relocs);
  void defer_reloc(Sized_global_symbol<size>* symbol, Relobj* object, unsigned int shndx,
                   Output_section* output_section, unsigned int type, Address offset, Address addend) {
    deferred_.push_back({symbol, type, object, shndx, output_section, offset, addend});
  }
  void emit_deferred_relocs(Output_data_reloc_generic* relocs);

  // The alignment of a copy: the section's, halved until the symbol's value
  // is a multiple of it. A section alignment of 0 (no constraint) counts as
  // 1, so the halving always ends.
  static uint64_t copy_alignment(uint64_t section_alignment, uint64_t symbol_value);

 private:
  std::vector<Deferred_reloc> deferred_;
  unsigned int copy_reloc_type_;
  Output_data_space* dynbss_ = nullptr;
  Output_data_space* dynrelro_ = nullptr;
};

}  // namespace quarry

#endif
