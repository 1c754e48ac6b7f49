// The AArch64 back end's target class, a template over ELF size and byte
// order: ELF64 is the LP64 data model, ELF32 the ILP32 one, and both come in
// little- and big-endian form. The class answers the target interface's
// questions for AArch64 and owns the back end's link-wide state.
#ifndef LINKER_TARGETS_AARCH64_TARGET_AARCH64_H
#define LINKER_TARGETS_AARCH64_TARGET_AARCH64_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/aarch64/got-aarch64.h"
#include "linker/targets/aarch64/plt-section-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/stub-aarch64.h"
#include "linker/targets/aarch64/tls-aarch64.h"
#include "linker/relocs/rela-relocatable-target.h"

namespace quarry {

class Output_data_space;
class Output_relaxed_input_section;
template <int size, bool big_endian>
class AArch64_input_section;
template <int size, bool big_endian>
class AArch64_relobj;
template <int size, bool big_endian>
class Stub_table;

template <int size, bool big_endian>
class Target_aarch64 : public Rela_relocatable_target<size, big_endian> {
 public:
  Target_aarch64();

  // Builds the relocation property table, once per process.
  void do_select_as_default_target() override;
  // The scan records function-pointer uses, so safe folding can tell a
  // function whose address is taken.
  bool do_supports_safe_folding_checks() const override { return true; }
  // BTI and PAC: a program is marked only when all its code is.
  uint32_t do_and_feature_property() const override { return elf::GNU_PROPERTY_AARCH64_FEATURE_1_AND; }
  // The target-specific R_AARCH64_TLSDESC record of a local symbol has no
  // symbol: the addend carries the symbol's TLS offset.
  unsigned int do_reloc_symbol_index(void* arg, unsigned int type) const override;

  // Every relocatable input becomes an AArch64_relobj.
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                             int size_of_input, bool big_endian_input) override;
  Output_section* do_create_output_section(const char* name, uint32_t type, uint64_t flags) override;
  // Long branches and the erratum fixes need the layout's addresses, so
  // every final link relaxes (relax-aarch64.cc); -r keeps its branches.
  bool do_relaxation_wanted() const override;
  bool do_relax(int pass, const Object_registry* objects, Global_symbol_table* symtab, Output_layout* layout,
                const Task* task) override;
  const std::vector<Stub_table<size, big_endian>*>& stub_table_list() const { return stub_table_list_; }
  // The group size in force, for the message about a stub out of reach.
  int64_t stub_group_limit() const { return stub_group_limit_; }
  // The section that replaced (OBJECT, SHNDX) to carry a stub table, or null.
  AArch64_input_section<size, big_endian>* replaced_input_section(const Relobj* object, unsigned int shndx) const;
  // The table of the stub group of section SHNDX of OBJECT, or null.
  Stub_table<size, big_endian>* stub_table_for(const Relobj* object, unsigned int shndx) const;
  // The kind of stub in TABLE a branch of CODE at PLACE takes to reach
  // DESTINATION, stored into *KEY as well. The relaxation scan and the
  // relocation both ask here with the same table, so they agree.
  AArch64_stub_kind branch_stub_kind(const Stub_table<size, big_endian>* table, uint32_t code, uint64_t place,
                                     uint64_t destination, Reloc_stub_key* key) const;

  // Adds what the back end contributes once scanning is over: so far the
  // bounds of the IRELATIVE relocations that a static program's start-up
  // code applies.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;

  // The relocation passes: the generic loops with the AArch64 steps
  // (scan-aarch64.cc, apply-aarch64.cc).
  using Address = typename Sized_target<size, big_endian>::Address;
  void gc_process_relocs(const Scan_request<size, big_endian>& request) override;
  void scan_relocs(const Scan_request<size, big_endian>& request) override;
  void relocate_section(const Relocate_request<size, big_endian>& request) override;
  // -r and --emit-relocs: Rela_relocatable_target's generic
  // classifications and writer.

  // A shared object's function that the executable calls through its PLT
  // has the entry's address as its .dynsym value.
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override;
  // Entry addresses of the PLT, for symbols that resolve through it.
  uint64_t do_plt_address_for_global(const Global_symbol* symbol) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int symndx) const override;

  bool do_describes_got_plt() const override { return true; }
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  uint64_t do_absolute_plt_offset(const Global_symbol* symbol, uint64_t) const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  // The relaxation the scan and the application both take for a TLS
  // relocation CODE; IS_FINAL says the symbol's value is known at link time.
  Tls_relaxation_kind optimize_tls_reloc(bool is_final, uint32_t code) const;

  // The GOT, made with the three parts of .got.plt and
  // _GLOBAL_OFFSET_TABLE_ when the scan first needs it; null before.
  Output_data_got_aarch64<size, big_endian>* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Output_data_got_aarch64<size, big_endian>* got_table() const { return got_table_; }
  // The PLT, made (with the GOT) when the scan first needs an entry.
  Output_data_plt_aarch64<size, big_endian>* create_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void create_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  Output_data_plt_aarch64<size, big_endian>* plt_table() const { return plt_table_; }

  // .rela.dyn, and its second part for IRELATIVE relocations of data
  // places, which follows the others; made on first need.
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;
  Dynamic_relocs<elf::SHT_RELA, size, big_endian>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rela_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  Reloc_section* rela_irelative_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }
  // The .got offset of the module-index pair that every local-dynamic TLS
  // access of the output shares.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<size, big_endian>* object) {
    return dynamic_relocs_.module_index_entry(this, symtab, layout, object, elf::R_AARCH64_TLS_DTPMOD64);
  }

  // TLS descriptors: the PLT's descriptor entry with its .got word, made
  // once; the descriptor pairs in the third part of .got.plt; and the
  // local symbols whose R_AARCH64_TLSDESC relocations carry no symbol, only
  // the TLS offset as addend.
  void reserve_tlsdesc_slots(Global_symbol_table* symtab, Output_layout* layout);
  Output_data_got<size, big_endian>* gotplt_tlsdesc_got() const { return gotplt_tlsdesc_got_; }
  unsigned int add_deferred_tlsdesc(Sized_relobj_file<size, big_endian>* object, unsigned int symndx) {
    deferred_tlsdesc_relocs_.push_back({object, symndx});
    return static_cast<unsigned int>(deferred_tlsdesc_relocs_.size() - 1);
  }
  uint64_t do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const override;

 private:
  Output_data_got_aarch64<size, big_endian>* got_table_ = nullptr;
  Output_data_plt_aarch64<size, big_endian>* plt_table_ = nullptr;
  Dynamic_relocs<elf::SHT_RELA, size, big_endian> dynamic_relocs_{elf::R_AARCH64_COPY};
  struct Deferred_tlsdesc {
    Sized_relobj_file<size, big_endian>* object;
    unsigned int symndx;
  };
  std::vector<Deferred_tlsdesc> deferred_tlsdesc_relocs_;
  Output_data_space* gotplt_space_ = nullptr;
  Output_data_space* gotplt_irelative_space_ = nullptr;
  Output_data_got<size, big_endian>* gotplt_tlsdesc_got_ = nullptr;
  Global_symbol* got_symbol_ = nullptr;

  // Relaxation (relax-aarch64.cc).
  struct Section_key_hash {
    size_t operator()(const std::pair<const Relobj*, unsigned int>& key) const {
      return std::hash<const void*>()(key.first) ^ key.second;
    }
  };
  void group_sections(Output_section* os, uint64_t group_size,
                      std::vector<Output_relaxed_input_section*>* new_sections);
  void create_stub_group(Output_section* os, size_t first, size_t last,
                         std::vector<Output_relaxed_input_section*>* new_sections);
  std::vector<Stub_table<size, big_endian>*> stub_table_list_;
  int64_t stub_group_limit_ = 0;
  std::unordered_map<std::pair<const Relobj*, unsigned int>, AArch64_input_section<size, big_endian>*, Section_key_hash>
      replaced_input_sections_;
};

}  // namespace quarry

#endif
