// The hooks by which an incremental update takes the previous output's GOT
// and PLT entries over, written once for the back ends that update in place
// (x86-64, s390, TILE-Gx), with the hooks that give the addresses of their
// PLT entries (Plt_with_updates, plt-update.h): each gives its relocation
// numbers as a table and reaches its tables through the accessors the hooks
// name. The tables' making (init_got_plt_for_update) stays with each back
// end: their sections and their order differ.
#ifndef LINKER_TARGETS_UPDATE_HOOKS_H
#define LINKER_TARGETS_UPDATE_HOOKS_H

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/input/object.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/replay-reloc.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// The GOT entry kinds the records of these back ends name.
inline constexpr unsigned int update_got_plain = 0;              // the symbol's address
inline constexpr unsigned int update_got_tp_offset = 1;          // its offset from the thread pointer
inline constexpr unsigned int update_got_module_and_offset = 2;  // module index and block offset
inline constexpr unsigned int update_got_descriptor = 3;         // a TLS descriptor pair

// A back end's numbers for the hooks.
struct Update_numbers {
  unsigned int word;  // the bytes of a GOT slot
  unsigned int relative, glob_dat, tpoff, dtpmod, dtpoff;
  // The relocation of a descriptor pair, or 0: DESCRIPTORS says whether
  // the records may name a pair at all (else one is damage), and
  // MACHINE_NAME ends the message for a global one that cannot be taken.
  unsigned int tlsdesc;
  bool descriptors;
  const char* machine_name;
  // Whether the loader binds SYMBOL, so that its plain word needs GLOB_DAT.
  bool (*bound_by_loader)(const Global_symbol* symbol);
  // The relocation of a word that points into a shared library: the only
  // dynamic relocation an unchanged object of a position-dependent
  // program has at its own places.
  unsigned int absolute;
};

// The loader binds a symbol of a shared object, one nothing defines, and
// one another module may preempt.
inline bool bound_by_loader_unless_local(const Global_symbol* symbol) {
  return symbol->is_from_dynobj() || symbol->is_undefined() || symbol->is_preemptible();
}

// The hooks, over BASE, for the back end DERIVED of symbols of SIZE bits:
// it gives `static constexpr Update_numbers update_numbers`, got_table(),
// plt_section() (whose reserve_entry takes an entry over, and which gives
// the entries' addresses) and dynamic_relocs().
template <class Derived, class Base, int size>
class Update_hooks : public Base {
 public:
  using Base::Base;

  void reserve_got_slot(unsigned int got_index) override { reserve_recorded_got_slot(self()->got_table(), got_index); }

  void reserve_local_got_entry(unsigned int got_index, Relobj* object, unsigned int symndx,
                               unsigned int got_type) override {
    constexpr const Update_numbers& n = Derived::update_numbers;
    const auto [rela_dyn, place, at] = recorded_entry(got_index, got_type);
    if (got_type == update_got_descriptor) report_fatal(_("TLS_DESC not yet supported for incremental linking"));
    const bool pic = reloc_settings().shared || reloc_settings().pie;
    check_local_got_entry_of_unchanged(object, got_index, got_type != update_got_plain || pic);
    auto* got = self()->got_table();
    got->reserve_local_got_slot(got_index, object, symndx, got_type);
    switch (got_type) {
      case update_got_plain:
        if (pic) rela_dyn->append_relative_local_reloc(object, symndx, n.relative, place, at);
        break;
      case update_got_tp_offset:
        rela_dyn->append_local_reloc(object, symndx, n.tpoff, place, at);
        break;
      default:
        got->reserve_slot_bytes(got_index + 1);
        rela_dyn->append_local_reloc(object, symndx, n.dtpmod, place, at);
        break;
    }
  }

  // The thread-local entries name the symbol, as the first link's do: a
  // symbol-less one would give the loader only an offset inside a module
  // it cannot tell.
  void reserve_global_got_entry(unsigned int got_index, Global_symbol* symbol, unsigned int got_type) override {
    constexpr const Update_numbers& n = Derived::update_numbers;
    const auto [rela_dyn, place, at] = recorded_entry(got_index, got_type);
    if (got_type == update_got_descriptor && n.tlsdesc == 0)
      report_fatal(_("TLS_DESC not yet supported for %s"), n.machine_name);
    auto* got = self()->got_table();
    got->reserve_global_got_slot(got_index, symbol, got_type);
    switch (got_type) {
      case update_got_plain:
        take_over_plain_got_word(got, rela_dyn, got_index, symbol, n.bound_by_loader(symbol), n.glob_dat, n.relative,
                                 at);
        break;
      case update_got_tp_offset:
        rela_dyn->append_global_reloc(symbol, n.tpoff, place, at);
        break;
      case update_got_module_and_offset:
        got->reserve_slot_bytes(got_index + 1);
        rela_dyn->append_global_reloc(symbol, n.dtpmod, place, at);
        rela_dyn->append_global_reloc(symbol, n.dtpoff, place, static_cast<Address>(at + n.word));
        break;
      default:
        got->reserve_slot_bytes(got_index + 1);
        rela_dyn->append_global_reloc(symbol, n.tlsdesc, place, at);
        break;
    }
  }

  void register_global_plt_entry(Global_symbol_table* symtab, Output_layout* layout, unsigned int plt_index,
                                 Global_symbol* symbol) override {
    self()->plt_section()->reserve_entry(symtab, layout, plt_index, symbol);
  }

  void emit_copy_reloc(Global_symbol_table* symtab, Global_symbol* symbol, Output_section* section,
                       uint64_t offset) override {
    // Every symbol of the link is of the target's size.
    internal_assert(symbol != nullptr);
    auto* rela_dyn = self()->dynamic_relocs().made_section();
    internal_assert(rela_dyn != nullptr);
    self()->dynamic_relocs().copy_relocs().add_copy_dynamic_reloc(
        symtab, static_cast<Sized_global_symbol<size>*>(symbol), section, static_cast<Address>(offset), rela_dyn);
  }

  bool do_remakes_dynamic_reloc(unsigned int type) const override { return type == Derived::update_numbers.absolute; }

  // Calls and addresses of a symbol with a PLT entry reach the entry; a
  // function of a shared object that has one takes the entry's address as
  // its .dynsym value, which every module then agrees on.
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override {
    internal_assert(symbol->is_from_dynobj() && symbol->has_plt_offset());
    return self()->plt_section()->address_for_global(symbol);
  }
  uint64_t do_plt_address_for_global(const Global_symbol* symbol) const override {
    return self()->plt_section()->address_for_global(symbol);
  }
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int symndx) const override {
    return self()->plt_section()->address_for_local(object, symndx);
  }
  // The records number a PLT entry by its place from the PLT's start, an
  // IRELATIVE one too, whose PLT offset counts from the end of the
  // ordinary entries: an update finds every entry where it was.
  uint64_t do_absolute_plt_offset(const Global_symbol* symbol, uint64_t) const override {
    return self()->plt_section()->entry_offset_for_global(symbol);
  }

  // The dynamic relocation the previous output made at OFFSET of section
  // SHNDX of unchanged OBJECT, made again as it was (the place has not
  // moved).
  void emit_recorded_dynamic_reloc(Output_layout* layout, Global_symbol* symbol, unsigned int type, Relobj* object,
                                   unsigned int shndx, uint64_t offset, int64_t addend) override {
    auto* rela_dyn = self()->dynamic_relocs().section(layout);
    Output_section* section = object->do_output_section(shndx);
    internal_assert(symbol != nullptr && section != nullptr);
    rela_dyn->append_global_reloc(symbol, type, section, object, shndx, static_cast<Address>(offset),
                                  static_cast<Address>(addend));
  }

 protected:
  // Whether an update makes no GOT or PLT: a link that never needed a GOT
  // (a program without the C library, say) made none of the tables, not
  // even the reserved words, and the update makes none either rather than
  // ask for room the file never had. One that needs an entry now makes
  // them as a full link would, and their new sections find no room.
  static bool update_makes_no_tables(Output_layout* layout, unsigned int got_count, unsigned int plt_count) {
    return got_count == 0 && plt_count == 0 && layout->lookup_output_section_by_name(".got") == nullptr &&
           layout->lookup_output_section_by_name(".got.plt") == nullptr;
  }

  // PLT at the previous output's PLT_COUNT entries, every one free, placed
  // with its unwind data (where the back end writes any) and its
  // relocations' link to it.
  template <class Plt>
  static void place_plt_for_update(Output_layout* layout, Plt* plt, unsigned int plt_count) {
    plt->init_for_update(plt_count);
    if constexpr (requires { plt->add_eh_frame_for_plt(layout); }) {
      if (reloc_settings().ld_generated_unwind_info) plt->add_eh_frame_for_plt(layout);
    }
    Output_section* section = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                                                         plt, PLACE_PLT, false);
    Output_section* rela_plt = plt->rela_plt_section();
    if (rela_plt != nullptr && section != nullptr) rela_plt->set_info_section(section, true);
  }

 private:
  using Address = typename Base::Address;

  Derived* self() { return static_cast<Derived*>(this); }
  const Derived* self() const { return static_cast<const Derived*>(this); }

  // The dynamic relocations, the GOT and the address of entry GOT_INDEX of
  // GOT_TYPE that the records name, once the record is checked.
  auto recorded_entry(unsigned int got_index, unsigned int got_type) {
    auto* rela_dyn = self()->dynamic_relocs().made_section();
    internal_assert(rela_dyn != nullptr);
    check_recorded_got_entry(got_index, got_type);
    struct Entry {
      decltype(rela_dyn) relocs;
      Output_data* place;
      Address at;
    };
    return Entry{rela_dyn, static_cast<Output_data*>(self()->got_table()),
                 static_cast<Address>(uint64_t{got_index} * Derived::update_numbers.word)};
  }

  // A recorded entry of a kind this back end never writes, or a pair that
  // runs past the GOT, comes from damaged records.
  void check_recorded_got_entry(unsigned int got_index, unsigned int got_type) {
    const auto* got = self()->got_table();
    const bool pair = got_type == update_got_module_and_offset ||
                      (got_type == update_got_descriptor && Derived::update_numbers.descriptors);
    const bool known = got_type == update_got_plain || got_type == update_got_tp_offset || pair;
    if (got == nullptr || !known || got_index >= got->entry_count() || (pair && got_index + 1 >= got->entry_count()))
      report_fatal_fallback(_("bad GOT entry %u in the incremental build data; relink with "
                              "--incremental-full"),
                            got_index);
  }
};

}  // namespace quarry

#endif  // LINKER_TARGETS_UPDATE_HOOKS_H
