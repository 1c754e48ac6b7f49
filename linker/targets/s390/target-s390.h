// The s390 back end's target class, a template over the ELF class: size 64
// is the 64-bit ABI, size 32 the 31-bit ABI. Both are big-endian and use
// RELA relocations only. The class answers the target interface's questions
// and owns the back end's link-wide state: the three parts of .got, the PLT,
// the dynamic relocation sections and the copy relocations.
#ifndef LINKER_TARGETS_S390_TARGET_S390_H
#define LINKER_TARGETS_S390_TARGET_S390_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/got.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/relocs/tls-relax.h"
#include "linker/targets/s390/plt-s390.h"
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/traits-s390.h"
#include "linker/targets/update-hooks.h"
#include "linker/relocs/rela-relocatable-target.h"

namespace quarry {

class Output_data_space;

template <int size>
class Target_s390 : public Update_hooks<Target_s390<size>, Rela_relocatable_target<size, true>, size> {
 public:
  using Address = typename Sized_target<size, true>::Address;
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, true>;
  using Got = Output_data_got<size, true>;

  Target_s390();
  ~Target_s390() override = default;

  // The dynamic tags, deferred copy relocations, the size of
  // _GLOBAL_OFFSET_TABLE_ and a static program's empty IRELATIVE bounds,
  // once scanning is over.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  std::string do_code_fill(size_t length) const override;
  // The C library defines __tls_get_offset, which general- and
  // local-dynamic code calls; an unresolved reference to it is no error.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  // The thread pointer sits at the end of the static TLS block.
  int64_t do_tls_offset_for_local(const Relobj* object, unsigned int symndx, unsigned int got_type) const override;
  int64_t do_tls_offset_for_global(Global_symbol* symbol, unsigned int got_type) const override;
  // The scan records function-address uses, so safe folding can tell a
  // function whose address is taken.
  bool do_supports_safe_folding_checks() const override { return true; }
  bool do_is_call_to_unsplit(const Global_symbol* symbol, const unsigned char* reloc, const unsigned char* view,
                             size_t view_size) const override;
  bool do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset, size_t function_size,
                                 const unsigned char* relocs, size_t reloc_count, unsigned char* view, size_t view_size,
                                 std::string* from, std::string* to) override;

  // The relocation passes: the generic loops with the s390 steps
  // (scan-s390.cc, apply-s390.cc; -r and --emit-relocs in Rela_relocatable_target).
  void gc_process_relocs(const Scan_request<size, true>& request) override;
  void scan_relocs(const Scan_request<size, true>& request) override;
  void relocate_section(const Relocate_request<size, true>& request) override;

  bool do_describes_got_plt() const override { return true; }
  bool do_supports_incremental() const override { return true; }
  // The GOT and PLT of an incremental update: the previous output's tables
  // at their old sizes, their entries taken over one by one, new entries
  // from what is left free.
  void init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout, unsigned int got_count,
                               unsigned int plt_count) override;
  // The numbers with which the update hooks (update-hooks.h) take entries
  // over; the records name GOT entries by the hooks' kinds.
  static constexpr Update_numbers update_numbers{size / 8,
                                                 elf::R_390_RELATIVE,
                                                 elf::R_390_GLOB_DAT,
                                                 elf::R_390_TLS_TPOFF,
                                                 elf::R_390_TLS_DTPMOD,
                                                 elf::R_390_TLS_DTPOFF,
                                                 0,
                                                 false,
                                                 "s390",
                                                 bound_by_loader_unless_local,
                                                 size == 64 ? elf::R_390_64 : elf::R_390_32};
  void apply_relocation(const Relocate_info<size, true>* relinfo, uint64_t r_offset, unsigned int r_type,
                        int64_t r_addend, Global_symbol* symbol, unsigned char* view, Address view_address,
                        uint64_t view_size) override;
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return 32; }
  unsigned int plt_entry_size() const override { return 32; }

  // The optimisation the scan and the application both take for a TLS
  // relocation of TYPE; IS_FINAL says the symbol's value is known at link
  // time.
  Tls_relaxation_kind optimize_tls_reloc(bool is_final, unsigned int type) const;

  // The GOT entries, made on first need together with the head of .got,
  // its IRELATIVE slots and _GLOBAL_OFFSET_TABLE_.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_table() const { return got_; }
  bool has_got() const { return got_ != nullptr; }
  // The GOT base: the head's address, which _GLOBAL_OFFSET_TABLE_ names.
  uint64_t got_address() const;
  // The GOT entries' address minus the GOT base.
  uint64_t got_main_offset() const;
  Output_data_plt_s390<size>* plt_section() const;
  bool has_plt() const { return plt_ != nullptr; }
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<size, true>* object, unsigned int symndx);
  // The .got offset of the module-index pair every local-dynamic access of
  // the output shares.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<size, true>* object) {
    return dynamic_relocs_.module_index_entry(this, symtab, layout, object, elf::R_390_TLS_DTPMOD);
  }
  bool has_got_mod_index_entry() const { return dynamic_relocs_.has_module_index_entry(); }

  // What a thread-pointer offset adds to an offset in the TLS block: minus
  // the block's size; 0 before the layout has a TLS segment.
  int64_t tls_offset() const;

  Dynamic_relocs<elf::SHT_RELA, size, true>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rela_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  Reloc_section* rela_irelative_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }

 private:
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);

  Got* got_ = nullptr;
  Output_data_plt_s390<size>* plt_ = nullptr;
  Output_data_got_plt_s390<size>* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Dynamic_relocs<elf::SHT_RELA, size, true> dynamic_relocs_{elf::R_390_COPY};
  Output_layout* layout_ = nullptr;
};

// S/390 code fill: LENGTH bytes of 07, whose pairs are nopr. An odd length
// warns, as no instruction is one byte long.
std::string s390_code_fill(size_t length);

}  // namespace quarry

#endif
