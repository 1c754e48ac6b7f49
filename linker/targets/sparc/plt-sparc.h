// The SPARC procedure linkage table as output data, for both sizes. Four
// reserved entries come first, zeros that the dynamic linker fills at run
// time; then the ordinary entries, each loading its own offset into %g1 and
// branching back to the reserved code, with an R_SPARC_JMP_SLOT relocation
// the dynamic linker resolves lazily (it rewrites the entry itself); then
// the entries of IFUNC symbols that resolve inside the output, with
// R_SPARC_JMP_IREL relocations. The 64-bit table has a near part of 32768
// entries reached by a predicted branch and, past it, far blocks whose
// entries jump through a pointer slot of their own.
#ifndef LINKER_TARGETS_SPARC_PLT_SPARC_H
#define LINKER_TARGETS_SPARC_PLT_SPARC_H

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

template <int size>
class Output_data_plt_sparc : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, true>;

  explicit Output_data_plt_sparc(Output_layout* layout);

  // The offset from the table's start of entry I, counted after the four
  // reserved entries (ordinary entries first, IFUNC entries after them).
  static uint64_t entry_offset(uint64_t i);
  // The table's size with COUNT entries.
  static uint64_t table_size(uint64_t count);
  // Writes the table of COUNT entries into VIEW, which holds table_size
  // bytes.
  static void write_table(unsigned char* view, uint64_t count);

  // Gives SYMBOL its entry: an IFUNC entry for an IFUNC symbol that binds
  // inside the output, an ordinary one with its JMP_SLOT relocation
  // otherwise.
  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  // An IFUNC entry for a local IFUNC symbol; returns its offset relative
  // to the IFUNC area.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                     unsigned int local_index);
  // The JMP_IREL relocations of the IFUNC entries, once the count of
  // ordinary entries is final.
  void emit_ifunc_relocs();

  uint64_t address_for_global(const Global_symbol* symbol) const;
  uint64_t address_for_local(const Relobj* object, unsigned int local_index) const;

  unsigned int count() const { return count_; }
  unsigned int ifunc_count() const { return ifunc_count_; }
  bool has_ifunc_section() const { return rela_ifunc_ != nullptr; }
  Reloc_section* rela_plt() const { return rela_plt_; }

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

 private:
  struct Global_ifunc {
    Global_symbol* symbol;
    unsigned int index;
  };
  struct Local_ifunc {
    Relobj* object;
    unsigned int local_index;
    unsigned int index;
  };

  Reloc_section* rela_ifunc(Global_symbol_table* symtab, Output_layout* layout);
  // The relative offset handed out for IFUNC index K: K entries into the
  // IFUNC area, which the address queries turn into entry n + K.
  static unsigned int ifunc_offset(unsigned int k);
  void update_size() { set_current_data_size(table_size(uint64_t{count_} + ifunc_count_)); }

  Reloc_section* rela_plt_;
  Reloc_section* rela_ifunc_ = nullptr;
  unsigned int count_ = 0;
  unsigned int ifunc_count_ = 0;
  bool ifunc_relocs_emitted_ = false;
  std::vector<Global_ifunc> global_ifuncs_;
  std::vector<Local_ifunc> local_ifuncs_;
};

// Whether SYMBOL, an IFUNC symbol, binds inside the output: defined here
// and not preemptible. Such a symbol's PLT entry is an IFUNC entry.
bool sparc_ifunc_binds_locally(const Global_symbol* symbol);

}  // namespace quarry

#endif
