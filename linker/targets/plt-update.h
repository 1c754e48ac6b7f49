// The PLT bookkeeping of the back ends that update in place (x86-64, s390,
// TILE-Gx), written once: entries are handed out while relocations are
// scanned, ordinary ones with their JUMP_SLOT relocations and IRELATIVE ones
// for IFUNC symbols resolved inside the output (numbered as plt-slots.h
// says); an incremental update keeps the previous output's entries where
// they were, every one free until it is taken again or given to a new
// symbol, and the table never grows. Each back end gives its numbers as a
// table, its relocation sections and its size, and writes its own bytes.
#ifndef LINKER_TARGETS_PLT_UPDATE_H
#define LINKER_TARGETS_PLT_UPDATE_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/output-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/plt-slots.h"

namespace quarry {

class Map_file_writer;

// A back end's numbers for the PLT.
struct Plt_numbers {
  unsigned int word;            // the bytes of a .got.plt word
  unsigned int reserved_words;  // the words before the first entry's
  unsigned int jump_slot, irelative;
  // Whether SYMBOL's entry is an IRELATIVE one.
  bool (*irelative_entry)(const Global_symbol* symbol);
  // Whether an update numbers a kept IRELATIVE entry as an ordinary one
  // whose own word gets the IRELATIVE relocation. Without it the entry
  // takes a JUMP_SLOT relocation, and its address still counts from the
  // end of the ordinary entries.
  bool update_keeps_irelative;
};

// The PLT of the back end DERIVED, for symbols of SIZE bits in BIG_ENDIAN
// order: it gives jump_slot_relocs(), rela_irelative(symtab, layout) and
// plt_size(), the bytes of the entries so far.
template <class Derived, int size, bool big_endian, Plt_numbers numbers>
class Plt_with_updates : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;
  using Address = typename Reloc_section::Address;

  // Gives SYMBOL its entry: IRELATIVE for an IFUNC resolved inside the
  // output, ordinary (with its JUMP_SLOT relocation) otherwise.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
    internal_assert(!symbol->has_plt_offset());
    if (fixed_for_update_) {
      // An IRELATIVE entry would need a word of the IRELATIVE area, which
      // an update keeps empty.
      const int64_t at = numbers.irelative_entry(symbol) ? -1 : free_list_.allocate(entry_size(), entry_size(), 0);
      if (at == -1) report_out_of_patch_space();
      const unsigned int plt_offset = static_cast<unsigned int>(at);
      symbol->set_plt_offset(plt_offset);
      const unsigned int entry = plt_offset / entry_size() - 1;
      internal_assert(entry < relocation_index_.size());
      take_jump_slot(symbol, entry);
      return;
    }
    if (numbers.irelative_entry(symbol)) {
      // The word behind the entry gets the resolver's answer from an
      // IRELATIVE relocation, whose addend is the resolver.
      const auto [plt_offset, got_offset] = slots_.add_irelative(got_irelative_);
      symbol->set_plt_offset(plt_offset);
      self()
          ->rela_irelative(symtab, layout)
          ->append_symbolless_global_reloc(symbol, numbers.irelative, got_irelative_, static_cast<Address>(got_offset),
                                           0);
    } else {
      const auto [plt_offset, got_offset] = slots_.add_jump_slot(got_plt_);
      symbol->set_plt_offset(plt_offset);
      append_jump_slot(symbol, got_offset);
    }
    update_size();
  }

  // An IRELATIVE entry for a local IFUNC symbol; returns its PLT offset,
  // counted from the end of the ordinary entries.
  unsigned int add_local_irelative_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                         unsigned int local_index) {
    if (fixed_for_update_) report_out_of_patch_space();
    const auto [plt_offset, got_offset] = slots_.add_irelative(got_irelative_);
    self()
        ->rela_irelative(symtab, layout)
        ->append_symbolless_local_reloc(object, local_index, numbers.irelative, got_irelative_,
                                        static_cast<Address>(got_offset), 0);
    update_size();
    return plt_offset;
  }

  // An incremental update: the previous output's COUNT entries, every one
  // numbered as an ordinary entry and free until claimed.
  void init_for_update(unsigned int count) {
    internal_assert(!fixed_for_update_);
    slots_.set_count_for_update(count);
    fixed_for_update_ = true;
    relocation_index_.resize(count);
    for (unsigned int n = 0; n < count; ++n) relocation_index_[n] = n;
    update_size();
    set_size_fixed();
    // The first entry is never handed out, and a PLT the update keeps
    // empty (where a previous output without entries had none) hands
    // nothing out.
    const bool none = current_data_size() == 0;
    free_list_.init(none ? 0 : int64_t{count + 1} * entry_size(), false);
    free_list_.remove(0, none ? 0 : entry_size());
  }

  // Gives SYMBOL the previous output's entry INDEX again.
  void reserve_entry(Global_symbol_table* symtab, Output_layout* layout, unsigned int index, Global_symbol* symbol) {
    internal_assert(fixed_for_update_ && index < count() && !symbol->has_plt_offset());
    const unsigned int plt_offset = (index + 1) * entry_size();
    free_list_.remove(plt_offset, plt_offset + entry_size());
    symbol->set_plt_offset(plt_offset);
    if (numbers.update_keeps_irelative && numbers.irelative_entry(symbol)) {
      self()
          ->rela_irelative(symtab, layout)
          ->append_symbolless_global_reloc(symbol, numbers.irelative, got_plt_,
                                           static_cast<Address>(word_offset(index)), 0);
      return;
    }
    take_jump_slot(symbol, index);
  }

  bool is_fixed_for_update() const { return fixed_for_update_; }

  // The address a call or an address reference of SYMBOL reaches.
  uint64_t address_for_global(const Global_symbol* symbol) const {
    internal_assert(symbol->has_plt_offset());
    uint64_t address = this->address() + symbol->plt_offset();
    // IRELATIVE offsets count from the end of the ordinary entries.
    if (numbers.irelative_entry(symbol) && !(fixed_for_update_ && numbers.update_keeps_irelative))
      address += slots_.irelative_start();
    return address;
  }
  uint64_t address_for_local(const Relobj* object, unsigned int local_index) const {
    return slots_.template local_address<size, big_endian>(this->address(), object, local_index);
  }
  // Where SYMBOL's entry lies from the PLT's start: the entries are
  // numbered by it.
  uint64_t entry_offset_for_global(const Global_symbol* symbol) const {
    return address_for_global(symbol) - this->address();
  }

  unsigned int count() const { return slots_.count(); }
  unsigned int irelative_count() const { return slots_.irelative_count(); }
  unsigned int entry_size() const { return slots_.entry_size(); }

  void do_print_to_mapfile(Map_file_writer* map_file) const override {
    map_file->print_output_data_line(this, _("** PLT"));
  }
  void do_adjust_output_section(Output_section* section) override { section->note_entry_size(entry_size()); }

 protected:
  // GOT_PLT holds the reserved words and the ordinary entries' words,
  // GOT_IRELATIVE the IRELATIVE entries' words.
  Plt_with_updates(uint64_t alignment, unsigned int entry_size, Output_section_data_build* got_plt,
                   Output_section_data_build* got_irelative)
      : Output_section_data_build(alignment), slots_(entry_size), got_plt_(got_plt), got_irelative_(got_irelative) {}

  virtual uint64_t plt_size() const = 0;
  void update_size() { set_current_data_size(plt_size()); }

  // What is left to an update that needs an entry the kept PLT cannot give.
  [[noreturn]] static void report_out_of_patch_space() {
    report_fatal_fallback("%s", _("out of patch space (PLT); relink with --incremental-full"));
  }

  // The index of entry N's relocation in .rela.plt, which lazy binding
  // looks up: an update's entries take their JUMP_SLOT relocations in the
  // order they are claimed, and the entries left free have none.
  uint32_t relocation_index(unsigned int n) const { return n < relocation_index_.size() ? relocation_index_[n] : n; }

  Plt_slots<numbers.word, numbers.reserved_words> slots_;

 private:
  Derived* self() { return static_cast<Derived*>(this); }

  // The offset in .got.plt of ordinary entry INDEX's word.
  static uint64_t word_offset(unsigned int index) { return uint64_t{index + numbers.reserved_words} * numbers.word; }

  void append_jump_slot(Global_symbol* symbol, uint64_t got_offset) {
    symbol->mark_needs_dynsym_entry();
    self()->jump_slot_relocs()->append_global_reloc(symbol, numbers.jump_slot, got_plt_,
                                                    static_cast<Address>(got_offset), 0);
  }

  // An update's entry ENTRY, claimed by SYMBOL with the next relocation.
  void take_jump_slot(Global_symbol* symbol, unsigned int entry) {
    relocation_index_[entry] = jump_slot_count_++;
    append_jump_slot(symbol, word_offset(entry));
  }

  Output_section_data_build* got_plt_;
  Output_section_data_build* got_irelative_;
  bool fixed_for_update_ = false;
  Free_list free_list_;
  std::vector<uint32_t> relocation_index_;
  uint32_t jump_slot_count_ = 0;
};

}  // namespace quarry

#endif  // LINKER_TARGETS_PLT_UPDATE_H
