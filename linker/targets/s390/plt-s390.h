// The s390 linkage tables as output data. All of the GOT lies in one output
// section, .got: first the head (three words the dynamic linker owns, then
// one slot per ordinary PLT entry), which _GLOBAL_OFFSET_TABLE_ names and
// the code addresses from %r12; then the slots of the IRELATIVE entries;
// then the ordinary GOT entries. The PLT has 32-byte entries; an entry's
// slot first points at its lazy half, which hands the entry's relocation
// offset to the first entry and so to the resolver. The PLT owns the
// relocation parts of .rela.plt and writes its slots along with its bytes.
#ifndef LINKER_TARGETS_S390_PLT_S390_H
#define LINKER_TARGETS_S390_PLT_S390_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/got.h"
#include "linker/relocs/output-reloc.h"
#include "linker/targets/got-plt-head.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Map_file_writer;
class Output_image_file;
class Output_layout;
class Relobj;

// The head of .got, whose three reserved words the dynamic linker owns.
template <int size>
using Output_data_got_plt_s390 = Output_data_got_plt_head<size / 8, true>;

template <int size>
class Output_data_plt_s390 : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, true>;
  using Got = Output_data_got<size, true>;

  Output_data_plt_s390(Output_layout* layout, Got* got, Output_data_got_plt_s390<size>* got_plt,
                       Output_data_space* got_irelative);

  // Gives SYMBOL its entry: IRELATIVE for an IFUNC that resolves inside
  // the output, ordinary (with its JMP_SLOT relocation) otherwise.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  // An IRELATIVE entry for a local IFUNC symbol; returns its PLT offset,
  // counted from the end of the ordinary entries.
  unsigned int add_local_irelative_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                         unsigned int local_index);

  // An incremental update: the previous output's COUNT entries, every one
  // free until taken again (reserve_entry) or given to a new symbol.
  void init_for_update(unsigned int count);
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

  // The CIE and FDE of the PLT's unwind information.
  void add_eh_frame_for_plt(Output_layout* layout);

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

 private:
  uint64_t plt_size() const { return uint64_t{count_ + irelative_count_ + 1} * 32; }
  void update_size() { set_current_data_size(plt_size()); }

  Got* got_;
  Output_data_got_plt_s390<size>* got_plt_;
  Output_data_space* got_irelative_;
  Reloc_section* rel_;
  Reloc_section* rela_irelative_ = nullptr;
  unsigned int count_ = 0;
  unsigned int irelative_count_ = 0;
  bool fixed_for_update_ = false;
  Free_list free_list_;
  // An update's entries take their JMP_SLOT relocations in the order they
  // are claimed, and the entries left free have none: each entry names
  // the index of its own relocation, which lazy binding looks up.
  std::vector<uint32_t> pushed_index_;
  uint32_t jump_slot_count_ = 0;
};

namespace s390 {

// The writers of the PLT's pieces, on bytes alone. P is the PLT's address,
// G the GOT base; entry N lies at P + 32 (N + 1). The 64-bit writers warn
// of an odd distance to the GOT as the relocation does.
void write_first_plt_entry_64(unsigned char* view, uint64_t p, uint64_t g);
void write_plt_entry_64(unsigned char* view, uint64_t p, uint64_t g, unsigned int n);
// PIC: the output is a shared object or a position-independent executable,
// whose code holds the GOT base in %r12.
void write_first_plt_entry_32(unsigned char* view, uint32_t g, bool pic);
void write_plt_entry_32(unsigned char* view, uint32_t g, unsigned int n, bool pic);

}  // namespace s390

}  // namespace quarry

#endif
