// The x86-64 and x32 linkage tables as output data: .got.plt with the three
// words the dynamic linker owns, and the PLT in its three forms. The
// standard PLT has 16-byte entries that jump through their .got.plt word,
// which first points back at the entry's push so that the first call goes
// through PLT0 to the lazy resolver. The BND form (Intel MPX, -z bndplt)
// splits each entry in two: a lazy half in the first table, and a bnd jmp
// through the word in a second table of 8-byte entries that calls reach.
// The NaCl form has 64-byte entries made of 32-byte bundles that mask the
// jump target into the sandbox. After the ordinary entries come the
// IRELATIVE entries of IFUNC symbols resolved inside the output, whose words
// lie in their own area of .got.plt, then at most one TLS descriptor entry.
// The PLT owns the relocation parts of .rela.plt and writes the jump-slot
// and IRELATIVE words of .got.plt along with its own bytes.
#ifndef LINKER_TARGETS_X86_64_PLT_X86_64_H
#define LINKER_TARGETS_X86_64_PLT_X86_64_H

#include <cstdint>

#include "linker/relocs/got.h"
#include "linker/targets/plt-update.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"
#include "linker/targets/x86-common/got-x86.h"
#include "linker/targets/x86-common/plt-x86.h"

namespace quarry {

template <int size>
class Output_data_plt_x86_64;

// x32 keeps 8-byte .got.plt words too.
template <int size>
using Plt_with_updates_x86_64 = Plt_with_updates<Output_data_plt_x86_64<size>, size, false,
                                                 Plt_numbers{8, 3, elf::R_X86_64_JUMP_SLOT, elf::R_X86_64_IRELATIVE,
                                                             &x86_64::is_ifunc_binding_locally, true}>;

template <int size>
class Output_data_plt_x86_64 : public Plt_with_updates_x86_64<size> {
 public:
  using Reloc_section = typename Plt_with_updates_x86_64<size>::Reloc_section;
  using Got = Output_data_got<64, false>;

  ~Output_data_plt_x86_64() override = default;

  // A previous output without PLT entries had no PLT at all, not even the
  // first entry: its update keeps it so, and a new call falls back.
  bool empty_for_update() const { return this->is_fixed_for_update() && this->count() == 0; }

  // The address a call or an address reference of SYMBOL reaches; the
  // BND form's calls reach its second table.
  virtual uint64_t address_for_global(const Global_symbol* symbol) const {
    return Plt_with_updates_x86_64<size>::address_for_global(symbol);
  }
  virtual uint64_t address_for_local(const Relobj* object, unsigned int local_index) const {
    return Plt_with_updates_x86_64<size>::address_for_local(object, local_index);
  }
  // Where SYMBOL's entry lies from the PLT's start, the lazy half of a BND
  // one: the entries are numbered by it.
  using Plt_with_updates_x86_64<size>::entry_offset_for_global;

  bool has_tlsdesc_entry() const { return tlsdesc_got_offset_ != 0xffffffffu; }
  void set_tlsdesc_got_offset(unsigned int offset);
  unsigned int tlsdesc_got_offset() const { return tlsdesc_got_offset_; }
  // The offset of the TLS descriptor entry, after every other entry.
  uint64_t tlsdesc_plt_offset() const { return this->slots_.entries_size(); }
  bool has_irelative_section() const { return relocs_.has_irelative(); }
  Reloc_section* jump_slot_relocs() const { return relocs_.jump_slots(); }
  Reloc_section* rela_tlsdesc(Output_layout* layout) { return relocs_.tlsdesc(layout); }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout) {
    return relocs_.irelative(symtab, layout);
  }
  // The output section of .rela.plt, or null when the layout placed none.
  Output_section* rela_plt_section() { return relocs_.output_section(); }

  // The CIE and FDE of the PLT's unwind information.
  virtual void add_eh_frame_for_plt(Output_layout* layout) = 0;

  void do_write(Output_image_file* output) override;

 protected:
  // ENTRY_SIZE is also the PLT's alignment.
  Output_data_plt_x86_64(Output_layout* layout, unsigned int entry_size, Got* got, Output_data_got_plt_x86<8>* got_plt,
                         Output_data_space* got_irelative);

  // The size for the entries so far.
  uint64_t plt_size() const override;

  // The writers of the pieces, at VIEW (the piece's first byte). G is the
  // address of .got.plt, P of the PLT. An ordinary entry at PLT_OFFSET uses
  // the .got.plt word at GOT_OFFSET and pushes INDEX; false when its jump
  // cannot reach the word (the bytes are written either way). T is the
  // address of the .got word the descriptor entry jumps through.
  virtual void fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address) = 0;
  virtual bool fill_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address,
                              unsigned int got_offset, unsigned int plt_offset, unsigned int index) = 0;
  virtual void fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address,
                                  uint64_t got_word_address, unsigned int plt_offset) = 0;
  // How far into its entry a lazy .got.plt word points.
  virtual unsigned int lazy_offset() const = 0;

  // The .got.plt and IRELATIVE views of do_write, one view over both.
  unsigned char* map_got_plt_views(Output_image_file* output, uint64_t* length);
  void register_unwind_info(Output_layout* layout, const unsigned char* fde, size_t fde_length);

  Got* got_;
  Output_data_got_plt_x86<8>* got_plt_;
  Output_data_space* got_irelative_;

 private:
  X86_plt_relocs<elf::SHT_RELA, size> relocs_;
  unsigned int tlsdesc_got_offset_ = 0xffffffffu;
};

template <int size>
class Output_data_plt_x86_64_standard : public Output_data_plt_x86_64<size> {
 public:
  Output_data_plt_x86_64_standard(Output_layout* layout, typename Output_data_plt_x86_64<size>::Got* got,
                                  Output_data_got_plt_x86<8>* got_plt, Output_data_space* got_irelative)
      : Output_data_plt_x86_64<size>(layout, 16, got, got_plt, got_irelative) {}

  void add_eh_frame_for_plt(Output_layout* layout) override;

 protected:
  void fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address) override;
  bool fill_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address, unsigned int got_offset,
                      unsigned int plt_offset, unsigned int index) override;
  void fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address,
                          uint64_t got_word_address, unsigned int plt_offset) override;
  unsigned int lazy_offset() const override { return 6; }
};

// x86-64 only.
class Output_data_plt_x86_64_bnd : public Output_data_plt_x86_64<64> {
 public:
  Output_data_plt_x86_64_bnd(Output_layout* layout, Got* got, Output_data_got_plt_x86<8>* got_plt,
                             Output_data_space* got_irelative)
      : Output_data_plt_x86_64<64>(layout, 16, got, got_plt, got_irelative) {}

  void add_eh_frame_for_plt(Output_layout* layout) override;
  uint64_t address_for_global(const Global_symbol* symbol) const override;
  uint64_t address_for_local(const Relobj* object, unsigned int local_index) const override;
  // Where the second table starts: after PLT0, every entry and the
  // descriptor entry.
  uint64_t aplt_offset() const;

  void do_write(Output_image_file* output) override;

 protected:
  uint64_t plt_size() const override;
  void fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address) override;
  bool fill_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address, unsigned int got_offset,
                      unsigned int plt_offset, unsigned int index) override;
  void fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address,
                          uint64_t got_word_address, unsigned int plt_offset) override;
  unsigned int lazy_offset() const override { return 0; }
};

template <int size>
class Output_data_plt_x86_64_nacl : public Output_data_plt_x86_64<size> {
 public:
  Output_data_plt_x86_64_nacl(Output_layout* layout, typename Output_data_plt_x86_64<size>::Got* got,
                              Output_data_got_plt_x86<8>* got_plt, Output_data_space* got_irelative)
      : Output_data_plt_x86_64<size>(layout, 64, got, got_plt, got_irelative) {}

  void add_eh_frame_for_plt(Output_layout* layout) override;

 protected:
  void fill_first_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address) override;
  bool fill_plt_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address, unsigned int got_offset,
                      unsigned int plt_offset, unsigned int index) override;
  void fill_tlsdesc_entry(unsigned char* view, uint64_t got_plt_address, uint64_t plt_address,
                          uint64_t got_word_address, unsigned int plt_offset) override;
  unsigned int lazy_offset() const override { return 32; }
};

}  // namespace quarry

#endif
