// What every back end keeps of its dynamic relocations: the .rela.dyn (or,
// for a REL back end, .rel.dyn) section with its IRELATIVE part, the copy
// relocations, the module-index GOT pair that local-dynamic TLS accesses
// share, the IRELATIVE part of the PLT's relocations, and the messages of
// the scan about types it cannot serve. A back end holds one
// Dynamic_relocs and names its sections after its ABI. Scanned_symbol lets
// one arm of a scan serve a local and a global symbol alike.
#ifndef LINKER_RELOCS_DYNAMIC_RELOCS_H
#define LINKER_RELOCS_DYNAMIC_RELOCS_H

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/object.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/static-irelative.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// Which local symbol the scan's message about a reserved section index
// names: a symbol a GOT pair is for, a section symbol standing for its
// section, or the symbol of a call's TOC save.
enum class Local_symbol_use { symbol, section_symbol, tocsave_symbol };

// The input section of local symbol R_SYM (LSYM), which a dynamic
// relocation or a GOT pair against it names; false after the error for one
// with a reserved index (an absolute or common symbol), which names none.
template <int size, bool big_endian, class Object_type>
inline bool local_symbol_section(Object_type* object, unsigned int r_sym, elf::Sym<size, big_endian> lsym,
                                 unsigned int* shndx, Local_symbol_use use = Local_symbol_use::symbol) {
  bool is_ordinary;
  *shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
  if (is_ordinary) return true;
  switch (use) {
    case Local_symbol_use::symbol:
      object->error(_("local symbol %u has bad shndx %u"), r_sym, *shndx);
      break;
    case Local_symbol_use::section_symbol:
      object->error(_("section symbol %u has bad shndx %u"), r_sym, *shndx);
      break;
    case Local_symbol_use::tocsave_symbol:
      object->error(_("tocsave symbol %u has bad shndx %u"), r_sym, *shndx);
      break;
  }
  return false;
}

// The module-and-offset GOT pair of GOT_TYPE for a general-dynamic TLS
// access to local symbol R_SYM: DTPMOD_TYPE in TARGET's DYN_SECTION for the
// module word; the offset word is the symbol's place in the block, which
// the link writes. The GOT is made before the relocation section. False,
// with nothing made, after local_symbol_section's error.
template <int size, bool big_endian, class Target, class Object_type, class Relocs>
inline bool add_local_tls_got_pair(Target* target, Global_symbol_table* symtab, Output_layout* layout,
                                   Object_type* object, unsigned int r_sym, elf::Sym<size, big_endian> lsym,
                                   unsigned int got_type, Relocs* (Target::*dyn_section)(Output_layout*),
                                   unsigned int dtpmod_type) {
  unsigned int shndx;
  if (!local_symbol_section(object, r_sym, lsym, &shndx)) return false;
  auto* got = target->got_section(symtab, layout);
  got->add_local_got_pair_with_dynreloc(object, r_sym, shndx, got_type, (target->*dyn_section)(layout), dtpmod_type);
  return true;
}

// Where a back end's ABI asks for more than the common shape.
struct Dynamic_relocs_options {
  // The IRELATIVE part is made together with the section, whether or not an
  // IRELATIVE relocation comes (ARM).
  bool irelative_with_section = false;
  // The module-index pair takes the GOT first, and in a static program its
  // module word holds 1, the program's own module, with no relocation
  // (ARM: no dynamic linker will fill it).
  bool static_module_index_one = false;
};

template <int sh_type, int size, bool big_endian>
class Dynamic_relocs {
 public:
  using Reloc_section = Output_data_reloc<sh_type, true, size, big_endian>;
  using Address = typename elf::Elf_types<size>::Addr;

  explicit Dynamic_relocs(unsigned int copy_reloc_type, Dynamic_relocs_options options = {})
      : copy_relocs_(copy_reloc_type), options_(options) {}
  Dynamic_relocs(const Dynamic_relocs&) = delete;
  Dynamic_relocs& operator=(const Dynamic_relocs&) = delete;

  static constexpr const char* dyn_name() { return sh_type == elf::SHT_RELA ? ".rela.dyn" : ".rel.dyn"; }
  static constexpr const char* plt_name() { return sh_type == elf::SHT_RELA ? ".rela.plt" : ".rel.plt"; }

  // The section, made on first need; LAYOUT may be null only once it is.
  Reloc_section* section(Output_layout* layout) {
    if (dyn_ != nullptr) return dyn_;
    internal_assert(layout != nullptr);
    // -z combreloc sorts the RELATIVE relocations first, which the dynamic
    // linker then applies in one tight loop.
    dyn_ = new Reloc_section(reloc_settings().combreloc);
    Output_layout::note_table_grows_on_update(
        layout->place_section_data(dyn_name(), sh_type, elf::SHF_ALLOC, dyn_, PLACE_DYNRELOC, false));
    if (options_.irelative_with_section) irelative_section(layout);
    return dyn_;
  }
  // The section if the scan made it, else null.
  Reloc_section* made_section() const { return dyn_; }
  // How many RELATIVE relocations it holds, for the dynamic tags.
  uint32_t relative_count() const { return dyn_ != nullptr ? static_cast<uint32_t>(dyn_->relative_count()) : 0; }

  // The IRELATIVE relocations of data places, in the same output section.
  Reloc_section* irelative_section(Output_layout* layout) {
    if (irelative_ != nullptr) return irelative_;
    Reloc_section* dyn = section(layout);
    // Never sorted, and after the others: an IFUNC resolver may read data
    // that the other relocations set up.
    irelative_ = new Reloc_section(false);
    Output_section* os =
        layout->place_section_data(dyn_name(), sh_type, elf::SHF_ALLOC, irelative_, PLACE_DYNRELOC, false);
    internal_assert(os == dyn->output_section());
    return irelative_;
  }

  Copy_reloc_helper<sh_type, size, big_endian>& copy_relocs() { return copy_relocs_; }
  // A copy of the shared object's variable lets the code address it
  // directly; relocations no copy serves wait for the end of the scan.
  void copy_or_defer(Global_symbol_table* symtab, Output_layout* layout, Sized_global_symbol<size>* symbol,
                     Relobj* object, unsigned int shndx, Output_section* output_section, unsigned int type,
                     Address offset, Address addend) {
    copy_relocs_.copy_or_defer_reloc(symtab, layout, symbol, object, shndx, output_section, type, offset, addend,
                                     section(layout));
  }
  // At the end of the scan: the relocations no copy came to serve.
  void emit_deferred_copies(Output_layout* layout) {
    if (copy_relocs_.has_deferred_relocs()) copy_relocs_.emit_deferred_relocs(section(layout));
  }
  // What finalize_sections ends with: the deferred relocations, and, for a
  // static program whose PLT made no IRELATIVE part (which defines the
  // bounds when it is made), the bounds of an empty range.
  void finish_scan(Global_symbol_table* symtab, Output_layout* layout, bool plt_irelative_made) {
    emit_deferred_copies(layout);
    if (!link_params->doing_static_link() || plt_irelative_made) return;
    if constexpr (sh_type == elf::SHT_RELA)
      define_empty_static_irelative_bounds(symtab, layout, "__rela_iplt_start", "__rela_iplt_end");
    else
      define_empty_static_irelative_bounds(symtab, layout, "__rel_iplt_start", "__rel_iplt_end");
  }

  // The .got offset of the module-index pair that every local-dynamic TLS
  // access of the output shares, made on first need (TARGET's GOT after
  // this section, in that order); null arguments ask for one already made.
  template <class Target>
  unsigned int module_index_entry(Target* target, Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                  unsigned int dtpmod_type) {
    if (has_module_index_entry()) return module_index_offset_;
    internal_assert(symtab != nullptr && layout != nullptr && object != nullptr);
    if (options_.static_module_index_one) {
      auto* got = target->got_section(symtab, layout);
      unsigned int offset;
      if (link_params->doing_static_link()) {
        offset = got->add_constant_got_entry(1);
      } else {
        offset = got->add_constant_got_entry(0);
        section(layout)->append_local_reloc(object, 0, dtpmod_type, static_cast<Output_data*>(got),
                                            static_cast<Address>(offset));
      }
      got->add_constant_got_entry(0);
      module_index_offset_ = offset;
      return offset;
    }
    Reloc_section* dyn = section(layout);
    auto* got = target->got_section(symtab, layout);
    // The module of the output itself, named by the null local symbol; the
    // offset word of the pair stays 0.
    const unsigned int offset = got->add_constant_got_entry(0);
    dyn->append_local_reloc(object, 0, dtpmod_type, static_cast<Output_data*>(got), static_cast<Address>(offset));
    got->add_constant_got_entry(0);
    module_index_offset_ = offset;
    return offset;
  }
  bool has_module_index_entry() const { return module_index_offset_ != 0xffffffffu; }

 private:
  Reloc_section* dyn_ = nullptr;
  Reloc_section* irelative_ = nullptr;
  Copy_reloc_helper<sh_type, size, big_endian> copy_relocs_;
  Dynamic_relocs_options options_;
  unsigned int module_index_offset_ = 0xffffffffu;
};

// One more part of the PLT's relocation section, after PLT_RELOCS (the
// jump-slot part that made the output section) and in the same output
// section.
template <int sh_type, int size, bool big_endian>
Output_data_reloc<sh_type, true, size, big_endian>* add_plt_reloc_part(Output_layout* layout,
                                                                       const Output_data* plt_relocs) {
  auto* part = new Output_data_reloc<sh_type, true, size, big_endian>(false);
  Output_section* os = layout->place_section_data(Dynamic_relocs<sh_type, size, big_endian>::plt_name(), sh_type,
                                                  elf::SHF_ALLOC, part, PLACE_PLTRELOC, false);
  internal_assert(os == plt_relocs->do_owning_section());
  return part;
}

// The PLT's IRELATIVE part, which must end the PLT's relocations: a static
// program's start-up code reads it as one range between two bounds.
template <int sh_type, int size, bool big_endian>
Output_data_reloc<sh_type, true, size, big_endian>* add_plt_irelative_part(Global_symbol_table* symtab,
                                                                           Output_layout* layout,
                                                                           const Output_data* plt_relocs) {
  auto* part = add_plt_reloc_part<sh_type, size, big_endian>(layout, plt_relocs);
  if (link_params->doing_static_link()) {
    if constexpr (sh_type == elf::SHT_RELA)
      define_static_irelative_bounds(symtab, part, "__rela_iplt_start", "__rela_iplt_end");
    else
      define_static_irelative_bounds(symtab, part, "__rel_iplt_start", "__rel_iplt_end");
  }
  return part;
}

// The scan's messages for types it cannot serve. Unexpected types are
// those only the dynamic linker meets: an input holding one is damaged.
inline void report_unexpected_reloc(const Object* object, unsigned int r_type) {
  report_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), r_type);
}
inline void report_unsupported_local_reloc(const Object* object, unsigned int r_type) {
  report_error(_("%s: unsupported reloc %u against local symbol"), object->name().c_str(), r_type);
}
inline void report_unsupported_global_reloc(const Object* object, unsigned int r_type, const Global_symbol* symbol) {
  report_error(_("%s: unsupported reloc %u against global symbol %s"), object->name().c_str(), r_type,
               name_for_messages(symbol).c_str());
}

// The symbol a relocation names, local or global, for the arms of a back
// end's scan that do the same for either kind: its GOT entry with a dynamic
// relocation, a dynamic relocation against it, and the message for a type
// the access cannot take.
class Scanned_symbol {
 public:
  static Scanned_symbol local(Relobj* object, unsigned int index) { return Scanned_symbol(object, index, nullptr); }
  static Scanned_symbol global(Relobj* object, Global_symbol* symbol) { return Scanned_symbol(object, 0, symbol); }

  // The symbol when it is global, else null; the local symbol's index.
  Global_symbol* global_symbol() const { return global_; }
  unsigned int local_index() const { return index_; }

  // The GOT entry of GOT_TYPE the link fills; whether it is new.
  template <class Got>
  bool add_got_entry(Got* got, unsigned int got_type) const {
    return global_ != nullptr ? got->add_symbol_got_entry(global_, got_type)
                              : got->add_local_got_entry(object_, index_, got_type);
  }
  // The offset of the symbol's GOT entry of GOT_TYPE.
  unsigned int got_offset(unsigned int got_type) const {
    return global_ != nullptr ? global_->got_offset(got_type) : object_->local_got_offset(index_, got_type, 0);
  }
  // The GOT entry of GOT_TYPE, with RELOC_TYPE against the symbol in RELOCS.
  template <class Got>
  void add_got_entry_with_dynreloc(Got* got, unsigned int got_type, Output_data_reloc_generic* relocs,
                                   unsigned int reloc_type) const {
    if (global_ != nullptr)
      got->add_symbol_got_entry_with_dynreloc(global_, got_type, relocs, reloc_type);
    else
      got->add_local_got_entry_with_dynreloc(object_, index_, got_type, relocs, reloc_type);
  }
  // The GOT entry of GOT_TYPE the link fills with the symbol's TLS offset.
  template <class Got>
  void add_tls_got_entry(Got* got, unsigned int got_type) const {
    if (global_ != nullptr)
      got->add_symbol_tls_got_entry(global_, got_type);
    else
      got->add_local_tls_got_entry(object_, index_, got_type);
  }
  // Whether the symbol has a GOT entry of GOT_TYPE; the entry at OFFSET
  // becomes it, for an entry the back end writes itself.
  bool has_got_offset(unsigned int got_type) const {
    return global_ != nullptr ? global_->has_got_offset(got_type)
                              : object_->do_local_got_offset_exists(index_, got_type, 0);
  }
  void set_got_offset(unsigned int got_type, unsigned int offset) const {
    if (global_ != nullptr)
      global_->set_got_offset(got_type, offset);
    else
      object_->do_set_local_got_offset(index_, got_type, offset, 0);
  }
  // The module-and-offset pair of GOT_TYPE: MODULE_TYPE against the symbol
  // for the module word and, for a global symbol, OFFSET_TYPE for the offset
  // word; a local symbol's offset in its block is the link's to write.
  template <class Got>
  void add_tls_got_pair_with_dynreloc(Got* got, unsigned int got_type, Output_data_reloc_generic* relocs,
                                      unsigned int module_type, unsigned int offset_type) const {
    if (global_ != nullptr)
      got->add_symbol_got_pair_with_dynreloc(global_, got_type, relocs, module_type, offset_type);
    else
      got->add_local_tls_got_pair(object_, index_, got_type, relocs, module_type);
  }
  // TYPE against the symbol at OFFSET in the object's section SHNDX, which
  // OUTPUT_SECTION holds.
  template <class Reloc_section>
  void append_reloc(Reloc_section* relocs, unsigned int type, Output_section* output_section, unsigned int shndx,
                    typename Reloc_section::Address offset, typename Reloc_section::Address addend = 0) const {
    if (global_ != nullptr)
      relocs->append_global_reloc(global_, type, output_section, object_, shndx, offset, addend);
    else
      relocs->append_local_reloc(object_, index_, type, static_cast<Output_data*>(output_section), shndx, offset,
                                 addend);
  }
  // The same as a relative relocation: the symbol's value is the link's.
  template <class Reloc_section>
  void append_relative_reloc(Reloc_section* relocs, unsigned int type, Output_section* output_section,
                             unsigned int shndx, typename Reloc_section::Address offset,
                             typename Reloc_section::Address addend) const {
    if (global_ != nullptr)
      relocs->append_relative_global_reloc(global_, type, output_section, object_, shndx, offset, addend);
    else
      relocs->append_relative_local_reloc(object_, index_, type, static_cast<Output_data*>(output_section), shndx,
                                          offset, addend, false);
  }
  // TYPE for the word at OFFSET in OUTPUT_DATA, which the dynamic linker
  // computes from the symbol's value with no symbol of the dynamic table.
  template <class Reloc_section>
  void append_symbolless_reloc(Reloc_section* relocs, unsigned int type, Output_data* output_data,
                               typename Reloc_section::Address offset) const {
    if (global_ != nullptr)
      relocs->append_symbolless_global_reloc(global_, type, output_data, offset, typename Reloc_section::Address{0});
    else
      relocs->append_symbolless_local_reloc(object_, index_, type, output_data, offset,
                                            typename Reloc_section::Address{0});
  }
  void report_unsupported(unsigned int r_type) const {
    if (global_ != nullptr)
      report_unsupported_global_reloc(object_, r_type, global_);
    else
      report_unsupported_local_reloc(object_, r_type);
  }

 private:
  Scanned_symbol(Relobj* object, unsigned int index, Global_symbol* global)
      : object_(object), index_(index), global_(global) {}

  Relobj* object_;
  unsigned int index_;
  Global_symbol* global_;
};

}  // namespace quarry

#endif
