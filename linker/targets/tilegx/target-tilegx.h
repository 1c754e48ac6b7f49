// The TILE-Gx back end's target class, a template over the ELF class and the
// byte order (the processor runs either way; the four instances differ only
// in their word and the order in which bundles and words are stored). The
// class answers the target interface's questions and owns the back end's
// link-wide state: the GOT and the two pieces of .got.plt, the PLT, the
// dynamic relocation sections and the copy relocations.
#ifndef LINKER_TARGETS_TILEGX_TARGET_TILEGX_H
#define LINKER_TARGETS_TILEGX_TARGET_TILEGX_H

#include <cstddef>
#include <cstdint>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/got.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/relocs/tls-relax.h"
#include "linker/targets/tilegx/plt-tilegx.h"
#include "linker/targets/tilegx/reloc-numbers-tilegx.h"
#include "linker/targets/tilegx/traits-tilegx.h"
#include "linker/targets/update-hooks.h"
#include "linker/relocs/rela-relocatable-target.h"

namespace quarry {

class Output_data_space;

template <int size, bool big_endian>
class Target_tilegx
    : public Update_hooks<Target_tilegx<size, big_endian>, Rela_relocatable_target<size, big_endian>, size> {
 public:
  using Address = typename Sized_target<size, big_endian>::Address;
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;
  using Got = Output_data_got<size, big_endian>;
  using Plt = Output_data_plt_tilegx<size, big_endian>;

  Target_tilegx();
  ~Target_tilegx() override = default;

  // The dynamic tags, deferred copy relocations, the size (and for a large
  // GOT the bias) of _GLOBAL_OFFSET_TABLE_ and a static program's empty
  // IRELATIVE bounds, once scanning is over.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  // The C library's start-up defines __tls_get_addr, which the scan enters
  // for general-dynamic calls: an unresolved reference to it is no error.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  // The records keep the entry offset each symbol holds, an IRELATIVE
  // entry's too (counted from the end of the ordinary entries), not its
  // place from the PLT's start as the other back ends that update record.
  uint64_t do_absolute_plt_offset(const Global_symbol*, uint64_t entry_offset) const override { return entry_offset; }
  bool do_supports_safe_folding_checks() const override { return true; }
  uint64_t do_ehframe_datarel_base() const override;
  // __feedback_section_end, at the end of an output section .feedback.
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;

  // The relocation passes: the generic loops with the TILE-Gx steps
  // (scan-tilegx.cc, apply-tilegx.cc; -r and --emit-relocs in Rela_relocatable_target).
  void gc_process_relocs(const Scan_request<size, big_endian>& request) override;
  void scan_relocs(const Scan_request<size, big_endian>& request) override;
  void relocate_section(const Relocate_request<size, big_endian>& request) override;
  void apply_relocation(const Relocate_info<size, big_endian>* relinfo, uint64_t r_offset, unsigned int r_type,
                        int64_t r_addend, Global_symbol* symbol, unsigned char* view, Address view_address,
                        uint64_t view_size) override;

  // The counts incremental-link information records, and the GOT, .got.plt
  // and PLT of an incremental update: the previous output's tables at their
  // old sizes, their entries taken over one by one, new entries from what
  // is left free.
  bool do_describes_got_plt() const override { return true; }
  bool do_supports_incremental() const override { return true; }
  void init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout, unsigned int got_count,
                               unsigned int plt_count) override;
  // The numbers with which the update hooks (update-hooks.h) take entries
  // over; the records name GOT entries by the hooks' kinds.
  static constexpr Update_numbers update_numbers{tilegx::Tilegx_traits<size>::word,
                                                 elf::R_TILEGX_RELATIVE,
                                                 elf::R_TILEGX_GLOB_DAT,
                                                 size == 64 ? elf::R_TILEGX_TLS_TPOFF64 : elf::R_TILEGX_TLS_TPOFF32,
                                                 size == 64 ? elf::R_TILEGX_TLS_DTPMOD64 : elf::R_TILEGX_TLS_DTPMOD32,
                                                 size == 64 ? elf::R_TILEGX_TLS_DTPOFF64 : elf::R_TILEGX_TLS_DTPOFF32,
                                                 0,
                                                 true,
                                                 "TILEGX",
                                                 tilegx::bound_by_loader,
                                                 size == 64 ? elf::R_TILEGX_64 : elf::R_TILEGX_32};
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return tilegx::plt_entry_size; }
  unsigned int plt_entry_size() const override { return tilegx::plt_entry_size; }

  // The relaxation the scan and the application both take for a TLS
  // relocation of TYPE; IS_FINAL says the symbol's value is known at link
  // time.
  Tls_relaxation_kind optimize_tls_reloc(bool is_final, unsigned int type) const;

  // The GOT, made on first need together with .got.plt's two pieces and
  // _GLOBAL_OFFSET_TABLE_ (and, in a shared object, _TILEGX_DYNAMIC_ in
  // word 0).
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_table() const { return got_; }
  bool has_got() const { return got_ != nullptr; }
  // What every GOT offset written into code has taken off: 0x8000 for a GOT
  // past the reach of a signed 16-bit offset, whose _GLOBAL_OFFSET_TABLE_
  // sits in its middle.
  uint64_t got_bias() const;
  // The PLT, made (with the GOT) on first need; an internal error when
  // asked for before.
  Plt* plt_section() const;
  bool has_plt() const { return plt_ != nullptr; }
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<size, big_endian>* object, unsigned int symndx);
  // A general-dynamic call that stays a call goes to __tls_get_addr's PLT
  // entry: the symbol enters the link, undefined, on the first one.
  void make_tls_get_addr_plt_entry(Global_symbol_table* symtab, Output_layout* layout);

  Dynamic_relocs<elf::SHT_RELA, size, big_endian>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rela_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  // IRELATIVE relocations of data references to IFUNC symbols, after the
  // other dynamic relocations.
  Reloc_section* rela_irelative_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }

 private:
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);

  Got* got_ = nullptr;
  Plt* plt_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Global_symbol* tilegx_dynamic_ = nullptr;
  Dynamic_relocs<elf::SHT_RELA, size, big_endian> dynamic_relocs_{elf::R_TILEGX_COPY};
  bool tls_get_addr_seen_ = false;
};

}  // namespace quarry

#endif
