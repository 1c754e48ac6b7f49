// The i386 back end's target class: 32-bit little-endian x86 code with REL
// relocations. Target_iamcu (the Intel MCU, machine 6) is the same back end
// with other target information; Target_i386_nacl, the NaCl variant, differs
// in its code fill and its PLT. The class answers the target interface's
// questions and owns the back end's link-wide state: the GOT parts, the PLT,
// the dynamic relocation sections, the copy relocations and the module-index
// pair of local-dynamic TLS.
#ifndef LINKER_TARGETS_I386_TARGET_I386_H
#define LINKER_TARGETS_I386_TARGET_I386_H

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
#include "linker/targets/i386/plt-i386.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/i386/traits-i386.h"
#include "linker/targets/x86-common/properties-x86.h"

namespace quarry {

class Output_data_space;

class Target_i386 : public Sized_target<32, false> {
 public:
  using Address = Sized_target<32, false>::Address;
  using Reloc_section = Output_data_reloc<elf::SHT_REL, true, 32, false>;
  using Got = Output_data_got<32, false>;

  Target_i386();
  ~Target_i386() override = default;

  // The dynamic tags, deferred copy relocations, the size of
  // _GLOBAL_OFFSET_TABLE_ and a static program's empty IRELATIVE bounds,
  // once scanning is over.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override;
  std::string do_code_fill(size_t length) const override;
  // IBT and SHSTK: a program is marked only when all its code is.
  uint32_t do_and_feature_property() const override { return elf::GNU_PROPERTY_X86_FEATURE_1_AND; }
  // The C library's start-up defines ___tls_get_addr; an unresolved
  // reference to it is no error.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  bool do_local_label_check(const char* name) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* symbol) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int symndx) const override;
  bool do_supports_safe_folding_checks() const override { return true; }
  uint64_t do_ehframe_datarel_base() const override;
  bool do_is_call_to_unsplit(const Global_symbol* symbol, const unsigned char* reloc, const unsigned char* view,
                             size_t view_size) const override;
  bool do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset, size_t function_size,
                                 const unsigned char* relocs, size_t reloc_count, unsigned char* view, size_t view_size,
                                 std::string* from, std::string* to) override;

  // The relocation passes: the generic loops with the i386 steps
  // (scan-i386.cc, apply-i386.cc, relocatable-i386.cc).
  void gc_process_relocs(const Scan_request<32, false>& request) override;
  void scan_relocs(const Scan_request<32, false>& request) override;
  void relocate_section(const Relocate_request<32, false>& request) override;
  void scan_relocatable_relocs(const Scan_request<32, false>& request, Reloc_strategy_record* record) override;
  void emit_relocs_scan(const Scan_request<32, false>& request, Reloc_strategy_record* record) override;
  void relocate_relocs(const Relocate_relocs_request<32, false>& request) override;

  bool do_describes_got_plt() const override { return true; }
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  // The relaxation the scan and the application both take for a TLS
  // relocation of TYPE; IS_FINAL says the symbol's value is known at link
  // time.
  Tls_relaxation_kind optimize_tls_reloc(bool is_final, unsigned int type) const;

  // The GOT, made on first need together with .got.plt, its IRELATIVE
  // area, the TLS descriptor GOT and _GLOBAL_OFFSET_TABLE_.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_table() const { return got_; }
  bool has_got() const { return got_ != nullptr; }
  uint64_t got_size() const;
  Output_data_got_plt_x86<4>* got_plt_section() const;
  Got* got_tlsdesc_section() const;
  // The PLT, made (with the GOT) on first need; an internal error when
  // asked for before.
  Output_data_plt_i386* plt_section() const;
  bool has_plt() const { return plt_ != nullptr; }
  // The PLT (with .rel.plt) when there is none yet.
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
    if (plt_ == nullptr) create_plt_section(symtab, layout);
  }
  void reserve_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void reserve_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Sized_relobj_file<32, false>* object, unsigned int symndx);
  Reloc_section* rel_tls_desc_section(Output_layout* layout);
  // The .got offset of the module-index pair every local-dynamic access of
  // the output shares; null arguments ask for one already made.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<32, false>* object);
  bool has_got_mod_index_entry() const { return dynamic_relocs_.has_module_index_entry(); }
  // _TLS_MODULE_BASE_, once per link.
  void define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout);

  Dynamic_relocs<elf::SHT_REL, 32, false>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rel_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  Reloc_section* rel_irelative_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }

 protected:
  explicit Target_i386(const Target_properties* properties);

  // The PLT object: absolute or %ebx-relative by PIC.
  virtual Output_data_plt_i386* do_make_data_plt(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                                 Output_data_space* got_irelative, bool pic);

 private:
  void create_plt_section(Global_symbol_table* symtab, Output_layout* layout);

  Got* got_ = nullptr;
  Output_data_plt_i386* plt_ = nullptr;
  Output_data_got_plt_x86<4>* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Got* got_tlsdesc_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Dynamic_relocs<elf::SHT_REL, 32, false> dynamic_relocs_{elf::R_386_COPY};
  bool tls_base_symbol_defined_ = false;
};

// The Intel MCU: the same back end under machine number 6.
class Target_iamcu : public Target_i386 {
 public:
  Target_iamcu();
};

// The NaCl variant: nops only for fill (a jump into the middle of a bundle
// is not allowed) and the 64-byte-entry PLT.
class Target_i386_nacl : public Target_i386 {
 public:
  Target_i386_nacl();
  std::string do_code_fill(size_t length) const override { return std::string(length, '\x90'); }

 protected:
  Output_data_plt_i386* do_make_data_plt(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                         Output_data_space* got_irelative, bool pic) override;
};

// The no-op sequences of i386 code fill, for LENGTH bytes: one instruction
// or pair up to 15 bytes, a jump over nops beyond.
std::string i386_code_fill(size_t length);

}  // namespace quarry

#endif
