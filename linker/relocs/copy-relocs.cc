// Copy relocations: the copy-or-defer decision, the space a copy takes in
// .bss or .data.rel.ro, and the deferred relocations that become ordinary
// dynamic relocations when the target finishes its sections.
#include "linker/relocs/copy-relocs.h"

#include <cstring>
#include <string>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/relocs/output-reloc.h"
#include "linker/symbols/symtab.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The file lock of a shared object taken outside any task: a task identity
// that no real task has.
const Task* const kNoTask = reinterpret_cast<const Task*>(-1);

// Unlocks on every way out, so a failure while the file is locked never
// leaves it held.
class Locked_file {
 public:
  explicit Locked_file(File_read* file) : file_(file) { file_->lock(kNoTask); }
  ~Locked_file() { file_->unlock_file(kNoTask); }
  Locked_file(const Locked_file&) = delete;
  Locked_file& operator=(const Locked_file&) = delete;

 private:
  File_read* file_;
};

bool is_from_shared_object(const Global_symbol* symbol) {
  return symbol->source() == source_object && symbol->is_from_dynobj();
}

}  // namespace

template <int sh_type, int size, bool big_endian>
uint64_t Copy_reloc_helper<sh_type, size, big_endian>::copy_alignment(uint64_t section_alignment,
                                                                      uint64_t symbol_value) {
  uint64_t alignment = section_alignment == 0 ? 1 : section_alignment;
  while ((symbol_value & (alignment - 1)) != 0) alignment >>= 1;
  return alignment;
}

template <int sh_type, int size, bool big_endian>
bool Copy_reloc_helper<sh_type, size, big_endian>::copy_wanted(Sized_global_symbol<size>* symbol, Relobj* object,
                                                               unsigned int shndx) const {
  // A reference from writable data can take a dynamic relocation in place;
  // an object of unknown size cannot be copied.
  return link_params->options().copyreloc() && symbol->symsize() != 0 &&
         (object->section_flags(shndx) & elf::SHF_WRITE) == 0;
}

template <int sh_type, int size, bool big_endian>
void Copy_reloc_helper<sh_type, size, big_endian>::copy_or_defer_reloc(
    Global_symbol_table* symtab, Output_layout* layout, Sized_global_symbol<size>* symbol, Relobj* object,
    unsigned int shndx, Output_section* output_section, unsigned int type, Address offset, Address addend,
    Output_data_reloc_generic* relocs) {
  if (copy_wanted(symbol, object, shndx))
    make_copy_reloc(symtab, layout, symbol, object, relocs);
  else
    defer_reloc(symbol, object, shndx, output_section, type, offset, addend);
}

template <int sh_type, int size, bool big_endian>
void Copy_reloc_helper<sh_type, size, big_endian>::make_copy_reloc(Global_symbol_table* symtab, Output_layout* layout,
                                                                   Sized_global_symbol<size>* symbol, Relobj* object,
                                                                   Output_data_reloc_generic* relocs) {
  const General_options& options = link_params->options();
  internal_assert(options.copyreloc());
  internal_assert(is_from_shared_object(symbol));
  auto* dynobj = static_cast<Dynobj*>(symbol->object());

  // The copy is made all the same; the reported error fails the link.
  if (symbol->is_protected_in_shared())
    report_error(_("%s: cannot make copy relocation for protected symbol '%s', defined in %s"), object->name().c_str(),
                 symbol->name(), dynobj->name().c_str());

  Address symsize = symbol->symsize();
  bool is_ordinary;
  unsigned int shndx = symbol->shndx(&is_ordinary);
  // A damaged shared object can give a data symbol a reserved section
  // index or one past its section table: no section to take the copy's
  // alignment from.
  if (!is_ordinary || shndx >= dynobj->shnum()) {
    dynobj->error(_("symbol '%s' to copy has bad section index %u"), symbol->name(), shndx);
    return;
  }

  uint64_t section_alignment;
  bool is_readonly = false;
  {
    Locked_file hold(&dynobj->input_file()->file());
    section_alignment = dynobj->section_addralign(shndx);
    if ((section_alignment & (section_alignment - 1)) != 0 || section_alignment > (uint64_t{1} << 32)) {
      dynobj->error(_("invalid alignment %lu for section \"%s\""), static_cast<unsigned long>(section_alignment),
                    dynobj->section_name(shndx).c_str());
      section_alignment = 1;
    }
    // Only the exact name: .data.rel.ro.local holds nothing a copy needs to
    // keep read-only after relocation.
    if (options.relro())
      is_readonly =
          (dynobj->section_flags(shndx) & elf::SHF_WRITE) == 0 || dynobj->section_name(shndx) == ".data.rel.ro";
  }
  uint64_t alignment = copy_alignment(section_alignment, symbol->value());

  dynobj->set_is_needed();

  Output_data_space*& space = is_readonly ? dynrelro_ : dynbss_;
  if (space == nullptr) {
    space = new Output_data_space(alignment, is_readonly ? "** dynrelro" : "** dynbss");
    if (is_readonly)
      layout->place_section_data(".data.rel.ro", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, space, PLACE_RELRO,
                                 false);
    else
      layout->place_section_data(".bss", elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_WRITE, space, PLACE_BSS, false);
  }
  if (space->do_alignment() < alignment) space->set_data_alignment(alignment);
  uint64_t offset = space->current_data_size();
  offset = trove::align_to(offset, alignment);
  if (size == 32 && ((offset + symsize) >> 32) != 0) internal_unreachable();
  space->set_current_data_size(offset + symsize);

  add_copy_dynamic_reloc(symtab, symbol, space, static_cast<Address>(offset), relocs);
}

template <int sh_type, int size, bool big_endian>
void Copy_reloc_helper<sh_type, size, big_endian>::add_copy_dynamic_reloc(Global_symbol_table* symtab,
                                                                          Sized_global_symbol<size>* symbol,
                                                                          Output_data* data, Address offset,
                                                                          Output_data_reloc_generic* relocs) {
  symtab->define_with_copy_reloc<size>(symbol, data, offset);
  relocs->add_global_generic(symbol, copy_reloc_type_, data, offset, 0);
}

template <int sh_type, int size, bool big_endian>
void Copy_reloc_helper<sh_type, size, big_endian>::emit_deferred_relocs(Output_data_reloc_generic* relocs) {
  for (const Deferred_reloc& r : deferred_) {
    // A copy made after this reference was kept now serves it.
    if (!is_from_shared_object(r.symbol)) continue;
    relocs->add_global_generic(r.symbol, r.type, r.output_section, r.object, r.shndx, r.offset, r.addend);
  }
  deferred_.clear();
}

template class Copy_reloc_helper<elf::SHT_REL, 32, false>;
template class Copy_reloc_helper<elf::SHT_REL, 32, true>;
template class Copy_reloc_helper<elf::SHT_REL, 64, false>;
template class Copy_reloc_helper<elf::SHT_REL, 64, true>;
template class Copy_reloc_helper<elf::SHT_RELA, 32, false>;
template class Copy_reloc_helper<elf::SHT_RELA, 32, true>;
template class Copy_reloc_helper<elf::SHT_RELA, 64, false>;
template class Copy_reloc_helper<elf::SHT_RELA, 64, true>;

}  // namespace quarry
