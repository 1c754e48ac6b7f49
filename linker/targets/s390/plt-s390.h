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

#include "linker/relocs/got.h"
#include "linker/targets/got-plt-head.h"
#include "linker/targets/plt-update.h"
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/reloc-types-s390.h"

namespace quarry {

// The head of .got, whose three reserved words the dynamic linker owns.
template <int size>
using Output_data_got_plt_s390 = Output_data_got_plt_head<size / 8, true>;

template <int size>
class Output_data_plt_s390;

// The slots follow the three words of the head; an update gives a kept
// IFUNC entry a JMP_SLOT relocation as it does any other.
template <int size>
using Plt_with_updates_s390 = Plt_with_updates<Output_data_plt_s390<size>, size, true,
                                               Plt_numbers{size / 8, 3, elf::R_390_JMP_SLOT, elf::R_390_IRELATIVE,
                                                           &s390::uses_irelative_entry, false}>;

template <int size>
class Output_data_plt_s390 : public Plt_with_updates_s390<size> {
 public:
  using Reloc_section = typename Plt_with_updates_s390<size>::Reloc_section;
  using Got = Output_data_got<size, true>;

  Output_data_plt_s390(Output_layout* layout, Got* got, Output_data_got_plt_s390<size>* got_plt,
                       Output_data_space* got_irelative);

  bool has_irelative_section() const { return rela_irelative_ != nullptr; }
  Reloc_section* jump_slot_relocs() const { return rel_; }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);
  // The output section of .rela.plt, or null when the layout placed none.
  Output_section* rela_plt_section() { return rel_->do_owning_section(); }

  // The CIE and FDE of the PLT's unwind information.
  void add_eh_frame_for_plt(Output_layout* layout);

  void do_write(Output_image_file* output) override;

 protected:
  uint64_t plt_size() const override { return uint64_t{this->count() + this->irelative_count() + 1} * 32; }

 private:
  Got* got_;
  Output_data_got_plt_s390<size>* got_plt_;
  Output_data_space* got_irelative_;
  Reloc_section* rel_;
  Reloc_section* rela_irelative_ = nullptr;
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
