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
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/got.h"
#include "linker/relocs/output-reloc.h"
#include "linker/targets/x86-common/got-x86.h"
#include "linker/targets/x86-common/plt-x86.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Map_file_writer;
class Output_image_file;
class Output_layout;
class Relobj;

template <int size>
class Output_data_plt_x86_64 : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, false>;
  using Got = Output_data_got<64, false>;

  ~Output_data_plt_x86_64() override = default;

  // Gives SYMBOL its entry: IRELATIVE for an IFUNC that binds locally,
  // ordinary (with its JUMP_SLOT relocation) otherwise.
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
  bool is_fixed_for_update() const { return fixed_for_update_; }
  // A previous output without PLT entries had no PLT at all, not even the
  // first entry: its update keeps it so, and a new call falls back.
  bool empty_for_update() const { return fixed_for_update_ && slots_.count() == 0; }

  // The address a call or an address reference of SYMBOL reaches.
  virtual uint64_t address_for_global(const Global_symbol* symbol) const;
  virtual uint64_t address_for_local(const Relobj* object, unsigned int local_index) const;

  unsigned int count() const { return slots_.count(); }
  unsigned int irelative_count() const { return slots_.irelative_count(); }
  bool has_tlsdesc_entry() const { return tlsdesc_got_offset_ != 0xffffffffu; }
  void set_tlsdesc_got_offset(unsigned int offset);
  unsigned int tlsdesc_got_offset() const { return tlsdesc_got_offset_; }
  // The offset of the TLS descriptor entry, after every other entry.
  uint64_t tlsdesc_plt_offset() const { return slots_.entries_size(); }
  bool has_irelative_section() const { return relocs_.has_irelative(); }
  Reloc_section* jump_slot_relocs() const { return relocs_.jump_slots(); }
  Reloc_section* rela_tlsdesc(Output_layout* layout) { return relocs_.tlsdesc(layout); }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout) {
    return relocs_.irelative(symtab, layout);
  }
  // The output section of .rela.plt, or null when the layout placed none.
  Output_section* rela_plt_section() { return relocs_.output_section(); }

  unsigned int entry_size() const { return slots_.entry_size(); }
  // The CIE and FDE of the PLT's unwind information.
  virtual void add_eh_frame_for_plt(Output_layout* layout) = 0;

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

 protected:
  // ENTRY_SIZE is also the PLT's alignment.
  Output_data_plt_x86_64(Output_layout* layout, unsigned int entry_size, Got* got, Output_data_got_plt_x86<8>* got_plt,
                         Output_data_space* got_irelative);

  // The size for the entries so far.
  virtual uint64_t plt_size() const;
  void update_size() { set_current_data_size(plt_size()); }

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
  X86_plt_slots<8> slots_;
  unsigned int tlsdesc_got_offset_ = 0xffffffffu;
  // In an incremental update every entry is numbered as an ordinary one,
  // IRELATIVE entries of the previous output included.
  bool fixed_for_update_ = false;
  Free_list free_list_;
  // An update's entries take their JUMP_SLOT relocations in the order they
  // are claimed, and the entries left free have none: each entry pushes
  // the index of its own relocation, which lazy binding looks up.
  std::vector<uint32_t> pushed_index_;
  uint32_t jump_slot_count_ = 0;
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
