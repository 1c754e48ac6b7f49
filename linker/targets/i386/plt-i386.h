// The i386 linkage tables as output data: .got.plt with the three words the
// dynamic linker owns, and the PLT in its standard form (16-byte entries)
// and its NaCl form (64-byte entries made of 32-byte bundles that mask the
// jump target), each with an absolute variant for executables and a
// %ebx-relative one for position-independent output. A PLT entry jumps
// through its .got.plt word, which first points back at the entry's push,
// so that the first call goes through PLT0 to the lazy resolver. After the
// ordinary entries come the IRELATIVE entries of IFUNC symbols resolved
// inside the output, whose words lie in their own area of .got.plt and hold
// the resolver's address (REL relocations take their addend from there).
// The PLT owns the relocation parts of .rel.plt and writes the jump-slot
// and IRELATIVE words of .got.plt along with its own bytes.
#ifndef LINKER_TARGETS_I386_PLT_I386_H
#define LINKER_TARGETS_I386_PLT_I386_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/output-data.h"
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

class Output_data_plt_i386 : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_REL, true, 32, false>;

  ~Output_data_plt_i386() override = default;

  // Gives SYMBOL its entry: IRELATIVE for an IFUNC that binds locally,
  // ordinary (with its JUMP_SLOT relocation) otherwise.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  // An IRELATIVE entry for a local IFUNC symbol; returns its PLT offset,
  // counted from the end of the ordinary entries.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                     unsigned int local_index);

  // The address a call or an address reference of SYMBOL reaches.
  uint64_t address_for_global(const Global_symbol* symbol) const;
  uint64_t address_for_local(const Relobj* object, unsigned int local_index) const;

  unsigned int count() const { return slots_.count(); }
  unsigned int irelative_count() const { return slots_.irelative_count(); }
  bool has_irelative_section() const { return relocs_.has_irelative(); }
  Reloc_section* jump_slot_relocs() const { return relocs_.jump_slots(); }
  Reloc_section* rel_tls_desc(Output_layout* layout) { return relocs_.tlsdesc(layout); }
  Reloc_section* rel_irelative(Global_symbol_table* symtab, Output_layout* layout) {
    return relocs_.irelative(symtab, layout);
  }
  // The output section of .rel.plt, or null when the layout placed none.
  Output_section* rel_plt_section() { return relocs_.output_section(); }

  unsigned int entry_size() const { return slots_.entry_size(); }
  // Hands the CIE and FDE of the PLT's unwind information to the layout.
  virtual void register_unwind_info(Output_layout* layout) = 0;

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

 protected:
  // ENTRY_SIZE, 16 or 64, is also the PLT's alignment.
  Output_data_plt_i386(Output_layout* layout, unsigned int entry_size, Output_data_got_plt_x86<4>* got_plt,
                       Output_data_space* got_irelative);

  // The writers of the pieces, at VIEW (the piece's first byte). G is the
  // address of .got.plt. An entry at PLT_OFFSET jumps through the .got.plt
  // word at GOT_OFFSET and pushes REL_OFFSET, its relocation's offset in
  // .rel.plt; the result is the offset inside the entry of that push.
  virtual void write_first_entry(unsigned char* view, uint32_t got_plt_address) = 0;
  virtual unsigned int write_entry(unsigned char* view, uint32_t got_plt_address, unsigned int got_offset,
                                   unsigned int plt_offset, unsigned int rel_offset) = 0;

  void register_unwind(Output_layout* layout, const unsigned char* fde, size_t fde_length);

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

  void update_size() { set_current_data_size(slots_.entries_size()); }

  Output_data_got_plt_x86<4>* got_plt_;
  Output_data_space* got_irelative_;
  X86_plt_relocs<elf::SHT_REL, 32> relocs_;
  X86_plt_slots<4> slots_;
  std::vector<Global_ifunc> global_ifuncs_;
  std::vector<Local_ifunc> local_ifuncs_;
};

// The standard PLT: 16-byte entries.
class Output_data_plt_i386_standard : public Output_data_plt_i386 {
 public:
  void register_unwind_info(Output_layout* layout) override;

 protected:
  Output_data_plt_i386_standard(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                Output_data_space* got_irelative)
      : Output_data_plt_i386(layout, 16, got_plt, got_irelative) {}
};

// An executable's: absolute addresses of the .got.plt words.
class Output_data_plt_i386_exec : public Output_data_plt_i386_standard {
 public:
  Output_data_plt_i386_exec(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                            Output_data_space* got_irelative)
      : Output_data_plt_i386_standard(layout, got_plt, got_irelative) {}

 protected:
  void write_first_entry(unsigned char* view, uint32_t got_plt_address) override;
  unsigned int write_entry(unsigned char* view, uint32_t got_plt_address, unsigned int got_offset,
                           unsigned int plt_offset, unsigned int rel_offset) override;
};

// Position-independent output's: the words relative to %ebx, which the
// caller has pointed at .got.plt.
class Output_data_plt_i386_dyn : public Output_data_plt_i386_standard {
 public:
  Output_data_plt_i386_dyn(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt, Output_data_space* got_irelative)
      : Output_data_plt_i386_standard(layout, got_plt, got_irelative) {}

 protected:
  void write_first_entry(unsigned char* view, uint32_t got_plt_address) override;
  unsigned int write_entry(unsigned char* view, uint32_t got_plt_address, unsigned int got_offset,
                           unsigned int plt_offset, unsigned int rel_offset) override;
};

// The NaCl PLT: 64-byte entries.
class Output_data_plt_i386_nacl : public Output_data_plt_i386 {
 public:
  void register_unwind_info(Output_layout* layout) override;

 protected:
  Output_data_plt_i386_nacl(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                            Output_data_space* got_irelative)
      : Output_data_plt_i386(layout, 64, got_plt, got_irelative) {}
};

class Output_data_plt_i386_nacl_exec : public Output_data_plt_i386_nacl {
 public:
  Output_data_plt_i386_nacl_exec(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                 Output_data_space* got_irelative)
      : Output_data_plt_i386_nacl(layout, got_plt, got_irelative) {}

 protected:
  void write_first_entry(unsigned char* view, uint32_t got_plt_address) override;
  unsigned int write_entry(unsigned char* view, uint32_t got_plt_address, unsigned int got_offset,
                           unsigned int plt_offset, unsigned int rel_offset) override;
};

class Output_data_plt_i386_nacl_dyn : public Output_data_plt_i386_nacl {
 public:
  Output_data_plt_i386_nacl_dyn(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                Output_data_space* got_irelative)
      : Output_data_plt_i386_nacl(layout, got_plt, got_irelative) {}

 protected:
  void write_first_entry(unsigned char* view, uint32_t got_plt_address) override;
  unsigned int write_entry(unsigned char* view, uint32_t got_plt_address, unsigned int got_offset,
                           unsigned int plt_offset, unsigned int rel_offset) override;
};

}  // namespace quarry

#endif
