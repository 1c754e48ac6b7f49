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

#include "linker/targets/plt-update.h"
#include "linker/targets/tilegx/reloc-numbers-tilegx.h"
#include "linker/targets/tilegx/traits-tilegx.h"

namespace quarry {

namespace tilegx {
// An IFUNC symbol's PLT entry is an IRELATIVE one when the symbol is
// defined in this link (not by a shared object) and cannot be preempted.
bool resolves_locally(const Global_symbol* symbol);
// The other symbols: the loader binds them, and their GOT word needs GLOB_DAT.
inline bool bound_by_loader(const Global_symbol* symbol) { return !resolves_locally(symbol); }
bool is_local_ifunc(const Global_symbol* symbol);
}  // namespace tilegx

template <int size, bool big_endian>
class Output_data_plt_tilegx;

template <int size, bool big_endian>
using Plt_with_updates_tilegx =
    Plt_with_updates<Output_data_plt_tilegx<size, big_endian>, size, big_endian,
                     Plt_numbers{tilegx::Tilegx_traits<size>::word, tilegx::gotplt_reserved_words,
                                 elf::R_TILEGX_JMP_SLOT, elf::R_TILEGX_IRELATIVE, &tilegx::is_local_ifunc, true}>;

template <int size, bool big_endian>
class Output_data_plt_tilegx : public Plt_with_updates_tilegx<size, big_endian> {
 public:
  using Reloc_section = typename Plt_with_updates_tilegx<size, big_endian>::Reloc_section;

  // Makes .rela.plt and places it.
  Output_data_plt_tilegx(Output_layout* layout, Output_data_space* got_plt, Output_data_space* got_irelative);

  bool has_irelative_section() const { return rela_irelative_ != nullptr; }
  Reloc_section* jump_slot_relocs() const { return rel_; }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);
  // The output section of .rela.plt, or null when the layout placed none.
  Output_section* rela_plt_section() { return rel_->do_owning_section(); }

  void do_write(Output_image_file* output) override;

  // The header and the entry at PLT address ENTRY_ADDRESS, which jumps
  // through the .got.plt word at WORD_ADDRESS with index N; GOT_PLT is the
  // address of .got.plt. Written at VIEW, 40 bytes each.
  static void write_header(unsigned char* view);
  static void write_entry(unsigned char* view, uint64_t entry_address, uint64_t word_address, uint64_t got_plt,
                          unsigned int n);

 protected:
  uint64_t plt_size() const override;

 private:
  Reloc_section* rel_;
  Reloc_section* rela_irelative_ = nullptr;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
};

}  // namespace quarry

#endif
