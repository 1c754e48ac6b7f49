// The ARM PLT: a 20-byte first entry that hands the lazy resolver the
// GOT's address, then one entry per function that loads its .got.plt word
// into the PC. Entries of functions resolved inside the output (IFUNCs of a
// static or non-preemptible link) come last and read the GOT's IRELATIVE
// part. The short entry reaches a word up to 256 MiB away; --long-plt
// entries reach the whole address space; NaCl entries are bundled.
#ifndef LINKER_TARGETS_ARM_PLT_ARM_H
#define LINKER_TARGETS_ARM_PLT_ARM_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/output-data.h"
#include "linker/relocs/output-reloc.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Map_file_writer;
class Output_image_file;
class Output_layout;
class Relobj;

namespace arm {

enum class Plt_form { short_entries, long_entries, nacl };

// The instruction and data words of the first entry and of one entry, as
// 32-bit values: the first entry for a PLT at PLT_ADDRESS whose .got.plt
// starts at GOT_PLT_ADDRESS; an entry at ENTRY_ADDRESS that loads the word
// at GOT_ADDRESS. A short entry whose distance does not fit reports "PLT
// offset too large, try linking with --long-plt" and returns false.
unsigned int plt_first_entry_size(Plt_form form);
unsigned int plt_entry_size(Plt_form form);
void plt_first_entry_words(Plt_form form, uint32_t plt_address, uint32_t got_plt_address, uint32_t* words);
bool plt_entry_words(Plt_form form, uint32_t entry_address, uint32_t got_address, uint32_t* words);
// Which words of a first entry are data (kept in the output's order under
// --be8, where instructions are little-endian).
bool plt_first_entry_word_is_data(Plt_form form, unsigned int index);

// The symbol is an IFUNC this output resolves itself.
bool is_ifunc_binding_locally(const Global_symbol* symbol);

}  // namespace arm

template <bool big_endian>
class Output_data_plt_arm : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_REL, true, 32, big_endian>;

  Output_data_plt_arm(Output_layout* layout, arm::Plt_form form, Output_data_space* got_plt,
                      Output_data_space* got_irelative);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  // An IRELATIVE entry of a local IFUNC; returns its PLT offset.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                     unsigned int local_index);

  uint64_t address_for_global(const Global_symbol* symbol) const;
  uint64_t address_for_local(const Relobj* object, unsigned int local_index) const;

  unsigned int count() const { return count_; }
  unsigned int irelative_count() const { return irelative_count_; }
  unsigned int first_entry_size() const { return arm::plt_first_entry_size(form_); }
  unsigned int entry_size() const { return arm::plt_entry_size(form_); }
  Reloc_section* rel_plt() const { return rel_; }
  bool has_irelative_section() const { return rel_irelative_ != nullptr; }
  Output_section* rel_plt_section() { return rel_->do_owning_section(); }

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  struct Global_ifunc {
    Global_symbol* symbol;
    uint32_t got_offset;
  };
  struct Local_ifunc {
    Relobj* object;
    uint32_t local_index;
    uint32_t got_offset;
  };

  Reloc_section* rel_irelative(Global_symbol_table* symtab, Output_layout* layout);
  void update_size() { set_current_data_size(first_entry_size() + uint64_t{count_ + irelative_count_} * entry_size()); }
  void put_insn(unsigned char* p, uint32_t word) const;

  arm::Plt_form form_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  Reloc_section* rel_;
  Reloc_section* rel_irelative_ = nullptr;
  unsigned int count_ = 0;
  unsigned int irelative_count_ = 0;
  std::vector<Global_ifunc> global_ifuncs_;
  std::vector<Local_ifunc> local_ifuncs_;
};

}  // namespace quarry

#endif
