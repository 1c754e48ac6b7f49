// The TILE-Gx linkage table as output data. Every entry is five bundles
// that compute, from the entry's own address (lnk), the address of its
// .got.plt word and of .got.plt itself, load the word and jump there with
// the entry's index in r29; the header loads the two words the dynamic
// linker owns at the start of .got.plt and jumps to the second. .got.plt is
// two pieces: the reserved words and the words of the ordinary entries
// ("** GOT PLT"), then the words of the IRELATIVE entries of IFUNC symbols
// resolved inside the output ("** GOT IRELATIVE PLT"). The PLT owns
// .rela.plt and writes both pieces along with its own bytes.
#ifndef LINKER_TARGETS_TILEGX_PLT_TILEGX_H
#define LINKER_TARGETS_TILEGX_PLT_TILEGX_H

#include <cstdint>

#include "linker/base/elf.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/output-reloc.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Map_file_writer;
class Output_image_file;
class Output_layout;
class Relobj;

namespace tilegx {
// An IFUNC symbol's PLT entry is an IRELATIVE one when the symbol is
// defined in this link (not by a shared object) and cannot be preempted.
bool resolves_locally(const Global_symbol* symbol);
// The other symbols: the loader binds them, and their GOT word needs GLOB_DAT.
inline bool bound_by_loader(const Global_symbol* symbol) { return !resolves_locally(symbol); }
bool is_local_ifunc(const Global_symbol* symbol);
}  // namespace tilegx

template <int size, bool big_endian>
class Output_data_plt_tilegx : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;
  using Address = typename elf::Elf_types<size>::Addr;

  // Makes .rela.plt and places it.
  Output_data_plt_tilegx(Output_layout* layout, Output_data_space* got_plt, Output_data_space* got_irelative);

  // Gives SYMBOL its entry: IRELATIVE for an IFUNC resolved inside the
  // output, ordinary (with its JMP_SLOT relocation) otherwise.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  // An IRELATIVE entry for a local IFUNC symbol; returns its PLT offset,
  // counted from the end of the ordinary entries.
  unsigned int add_local_irelative_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                         unsigned int local_index);

  // Incremental updates: the previous output's COUNT entries stay where
  // they were, all free until claimed; new entries take free ones and the
  // table never grows.
  void init_for_update(unsigned int count);
  // Gives SYMBOL the previous output's entry INDEX again.
  void reserve_entry(Global_symbol_table* symtab, Output_layout* layout, unsigned int index, Global_symbol* symbol);

  // The address a call or an address reference of SYMBOL reaches.
  uint64_t address_for_global(const Global_symbol* symbol) const;
  uint64_t address_for_local(const Relobj* object, unsigned int local_index) const;

  unsigned int count() const { return count_; }
  unsigned int irelative_count() const { return irelative_count_; }
  bool has_irelative_section() const { return rela_irelative_ != nullptr; }
  Reloc_section* jump_slot_relocs() const { return rel_; }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);
  // The output section of .rela.plt, or null when the layout placed none.
  Output_section* rela_plt_section() { return rel_->do_owning_section(); }

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

  // The header and the entry at PLT address ENTRY_ADDRESS, which jumps
  // through the .got.plt word at WORD_ADDRESS with index N; GOT_PLT is the
  // address of .got.plt. Written at VIEW, 40 bytes each.
  static void write_header(unsigned char* view);
  static void write_entry(unsigned char* view, uint64_t entry_address, uint64_t word_address, uint64_t got_plt,
                          unsigned int n);

 private:
  void update_size();
  // Gives the entry its relocation: IRELATIVE in the IRELATIVE part of
  // .rela.plt, else JMP_SLOT.
  void add_slot_relocation(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol,
                           uint64_t got_offset, bool irelative);
  // In an update every word is a word of .got.plt proper: the IRELATIVE
  // part is empty.
  Output_data_space* irelative_words() const { return fixed_for_update_ ? got_plt_ : got_irelative_; }

  Output_layout* layout_;
  Reloc_section* rel_;
  Reloc_section* rela_irelative_ = nullptr;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  unsigned int count_ = 0;
  unsigned int irelative_count_ = 0;
  // In an incremental update every entry is numbered as an ordinary one,
  // IRELATIVE entries of the previous output included.
  bool fixed_for_update_ = false;
  Free_list free_list_;
};

}  // namespace quarry

#endif
