// The AArch64 back end's target class, a template over ELF size and byte
// order: ELF64 is the LP64 data model, ELF32 the ILP32 one, and both come in
// little- and big-endian form. The class answers the target interface's
// questions for AArch64 and owns the back end's link-wide state.
#ifndef LINKER_TARGETS_AARCH64_TARGET_AARCH64_H
#define LINKER_TARGETS_AARCH64_TARGET_AARCH64_H

#include <cstddef>
#include <cstdint>

#include "linker/base/target.h"
#include "linker/targets/aarch64/tls-aarch64.h"

namespace quarry {

template <int size, bool big_endian>
class Target_aarch64 : public Sized_target<size, big_endian> {
 public:
  Target_aarch64();

  // Builds the relocation property table, once per process.
  void do_select_as_default_target() override;
  // The scan records function-pointer uses, so safe folding can tell a
  // function whose address is taken.
  bool do_supports_safe_folding_checks() const override { return true; }
  // The target-specific R_AARCH64_TLSDESC record of a local symbol has no
  // symbol: the addend carries the symbol's TLS offset.
  unsigned int do_reloc_symbol_index(void* arg, unsigned int type) const override;

  // Adds what the back end contributes once scanning is over: so far the
  // bounds of the IRELATIVE relocations that a static program's start-up
  // code applies.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;

  // The relocation passes: the generic loops with the AArch64 steps
  // (scan-aarch64.cc, apply-aarch64.cc).
  using Address = typename Sized_target<size, big_endian>::Address;
  void gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                         Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
                         unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                         Output_section* output_section, bool needs_special_offset_handling,
                         size_t local_symbol_count, const unsigned char* plocal_symbols) override;
  void scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                   Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
                   unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                   Output_section* output_section, bool needs_special_offset_handling,
                   size_t local_symbol_count, const unsigned char* plocal_symbols) override;
  void relocate_section(const Relocate_info<size, big_endian>* relinfo, unsigned int sh_type,
                        const unsigned char* prelocs, size_t reloc_count,
                        Output_section* output_section, bool needs_special_offset_handling,
                        unsigned char* view, Address view_address, uint64_t view_size,
                        const Reloc_symbol_overrides* overrides) override;

  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  // The relaxation the scan and the application both take for a TLS
  // relocation CODE; IS_FINAL says the symbol's value is known at link time.
  Tls_relaxation_kind optimize_tls_reloc(bool is_final, uint32_t code) const;
};

}  // namespace quarry

#endif
