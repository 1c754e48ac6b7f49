// The SPARC back end's target class, one template over the ELF class: size
// 32 serves EM_SPARC and EM_SPARC32PLUS objects, size 64 EM_SPARCV9 ones;
// both are big-endian. The class answers the target interface's questions
// and owns the back end's link-wide state: the GOT, the PLT, the dynamic
// relocation sections, the copy relocations, the merged header flags and
// the 64-bit register declarations.
#ifndef LINKER_TARGETS_SPARC_TARGET_SPARC_H
#define LINKER_TARGETS_SPARC_TARGET_SPARC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/got.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/relocs/tls-relax.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/sparc/plt-sparc.h"
#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "linker/targets/sparc/traits-sparc.h"
#include "linker/relocs/rela-relocatable-target.h"

namespace quarry {

template <int size>
class Target_sparc : public Rela_relocatable_target<size, true> {
 public:
  using Address = typename Sized_target<size, true>::Address;
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, true>;
  using Got = Output_data_got<size, true>;
  using Plt = Output_data_plt_sparc<size>;

  Target_sparc();
  ~Target_sparc() override = default;

  // The PLT's IFUNC relocations, the dynamic tags, deferred copy
  // relocations, a static program's empty IRELATIVE bounds and the
  // register symbols, once scanning is over.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override;
  // The C library defines ___tls_get_addr; an unresolved reference to it
  // is no error.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  void do_adjust_elf_header(unsigned char* view, int length) override;
  uint64_t do_plt_address_for_global(const Global_symbol* symbol) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int symndx) const override;
  // Merges each input's machine and flags into the output header's.
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                             int size_of_input, bool big_endian) override;
  // Size 64: keeps STT_REGISTER declarations out of the symbol table.
  Global_symbol* make_symbol(const char* name, unsigned int type, Object* object, unsigned int shndx,
                             uint64_t value) override;

  // The relocation passes: the generic loops with the SPARC steps
  // (scan-sparc.cc, apply-sparc.cc; -r and --emit-relocs in Rela_relocatable_target).
  void gc_process_relocs(const Scan_request<size, true>& request) override;
  void scan_relocs(const Scan_request<size, true>& request) override;
  void relocate_section(const Relocate_request<size, true>& request) override;

  bool do_describes_got_plt() const override { return true; }
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return sparc::Sparc_traits<size>::plt_reserved; }
  unsigned int plt_entry_size() const override { return sparc::Sparc_traits<size>::plt_entry_size; }

  Tls_relaxation_kind optimize_tls_reloc(bool is_final, unsigned int type) const;

  // The GOT, with _GLOBAL_OFFSET_TABLE_ at its start, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  bool has_got() const { return got_ != nullptr; }
  Got* got_table() const { return got_; }
  Plt* plt_section() const;
  bool has_plt() const { return plt_ != nullptr; }
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  // Gives SYMBOL a PLT entry unless it has one.
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<size, true>* object, unsigned int symndx);
  // The GOT offset of the module-index pair every local-dynamic access of
  // the output shares.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<size, true>* object) {
    return dynamic_relocs_.module_index_entry(this, symtab, layout, object,
                                              size == 64 ? elf::R_SPARC_TLS_DTPMOD64 : elf::R_SPARC_TLS_DTPMOD32);
  }
  bool has_got_mod_index_entry() const { return dynamic_relocs_.has_module_index_entry(); }
  // __tls_get_addr with its PLT entry; null when no input names it (the
  // call's application then reports it undefined).
  Global_symbol* tls_get_addr_sym(Global_symbol_table* symtab, Output_layout* layout);
  Global_symbol* tls_get_addr() const { return tls_get_addr_; }

  Dynamic_relocs<elf::SHT_RELA, size, true>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rela_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  Reloc_section* rela_ifunc_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }

  // The relocations of a section with those against a global symbol the
  // symbol table did not enter (a 64-bit STT_REGISTER declaration) made
  // R_SPARC_NONE, in STORAGE; PRELOCS itself when there are none. With
  // REPORT each is named as an unsupported relocation.
  const unsigned char* without_register_relocs(Sized_relobj_file<size, true>* object, const unsigned char* prelocs,
                                               size_t reloc_count, bool report, std::vector<unsigned char>* storage);

  // The output header's machine, which the relaxation of calls reads.
  uint16_t output_machine() const { return output_machine_; }

 private:
  // One per register %g2, %g3, %g6, %g7.
  struct Register_declaration {
    const char* name = nullptr;
    unsigned int shndx = 0;
    Object* object = nullptr;
  };
  void merge_header(const std::string& name, uint16_t machine, uint32_t flags);
  void emit_register_symbols(Global_symbol_table* symtab, Output_layout* layout);

  Got* got_ = nullptr;
  Plt* plt_ = nullptr;
  Dynamic_relocs<elf::SHT_RELA, size, true> dynamic_relocs_{elf::R_SPARC_COPY};
  Global_symbol* tls_get_addr_ = nullptr;
  bool tls_get_addr_looked_up_ = false;
  uint16_t output_machine_;
  uint32_t output_flags_ = 0;
  bool flags_set_ = false;
  // Objects are made by the reading tasks side by side.
  Lock_wrapper header_lock_{Lock_kind::mutex};
  Lock_wrapper register_lock_{Lock_kind::mutex};
  Register_declaration registers_[4];
  // The output's register symbols, which the symbol table lists but does
  // not own.
  std::vector<std::unique_ptr<Sized_global_symbol<size>>> register_symbols_;
};

}  // namespace quarry

#endif
