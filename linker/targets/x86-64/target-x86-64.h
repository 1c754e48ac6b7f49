// The x86-64 back end's target class, a template over the ELF class: size 64
// is the 64-bit ABI, size 32 the x32 ABI (ELF32, same machine number, 64-bit
// code with 32-bit pointers). Both are little-endian. Target_x86_64_nacl is
// the NaCl variant of each, differing only in its code fill and its PLT. The
// class answers the target interface's questions and owns the back end's
// link-wide state: the GOT parts, the PLT, the dynamic relocation sections,
// the copy relocations and the local TLS descriptors.
#ifndef LINKER_TARGETS_X86_64_TARGET_X86_64_H
#define LINKER_TARGETS_X86_64_TARGET_X86_64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/got.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/relocs/tls-relax.h"
#include "linker/targets/x86-64/plt-x86-64.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/traits-x86-64.h"
#include "linker/targets/update-hooks.h"
#include "linker/targets/x86-common/properties-x86.h"
#include "linker/relocs/rela-relocatable-target.h"

namespace quarry {

class Output_data_space;

template <int size>
class Target_x86_64 : public Update_hooks<Target_x86_64<size>, Rela_relocatable_target<size, false>, size> {
 public:
  using Address = typename Sized_target<size, false>::Address;
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, false>;
  // x32 keeps 8-byte GOT words too.
  using Got = Output_data_got<64, false>;

  Target_x86_64();
  ~Target_x86_64() override = default;

  // A section of large-model data goes to the segments of large sections.
  void do_note_new_output_section(Output_section* section) override;
  // The dynamic tags, the TLS descriptor entry's tags, deferred copy
  // relocations, the size of _GLOBAL_OFFSET_TABLE_ and a static program's
  // empty IRELATIVE bounds, once scanning is over.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  std::string do_code_fill(size_t length) const override;
  // IBT and SHSTK: a program is marked only when all its code is.
  uint32_t do_and_feature_property() const override { return elf::GNU_PROPERTY_X86_FEATURE_1_AND; }
  // The C library's start-up defines __tls_get_addr; an unresolved
  // reference to it is no error.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  unsigned int do_reloc_symbol_index(void* arg, unsigned int type) const override;
  uint64_t do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const override;
  // The scan records function-pointer uses, so safe folding can tell a
  // function whose address is taken.
  bool do_supports_safe_folding_checks() const override { return true; }
  uint64_t do_ehframe_datarel_base() const override;
  bool do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset, size_t function_size,
                                 const unsigned char* relocs, size_t reloc_count, unsigned char* view, size_t view_size,
                                 std::string* from, std::string* to) override;

  // The relocation passes: the generic loops with the x86-64 steps
  // (scan-x86-64.cc, apply-x86-64.cc; -r and --emit-relocs in Rela_relocatable_target).
  void gc_process_relocs(const Scan_request<size, false>& request) override;
  void scan_relocs(const Scan_request<size, false>& request) override;
  void relocate_section(const Relocate_request<size, false>& request) override;

  bool do_describes_got_plt() const override { return true; }
  bool do_supports_incremental() const override { return true; }
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;
  unsigned int do_got_entry_bytes() const override { return 8; }

  // Incremental updates: the previous output's GOT, .got.plt and PLT at
  // their old sizes, their entries taken over one by one, new entries from
  // what is left free (target-x86-64.cc); the recorded relocations of
  // unchanged inputs applied again (apply-x86-64.cc).
  void init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout, unsigned int got_count,
                               unsigned int plt_count) override;
  bool do_recorded_field_agrees(const Target::Recorded_field& field) const override;
  // The numbers with which the update hooks (update-hooks.h) take entries
  // over; the records name GOT entries by the hooks' kinds.
  static constexpr Update_numbers update_numbers{8,
                                                 elf::R_X86_64_RELATIVE,
                                                 elf::R_X86_64_GLOB_DAT,
                                                 elf::R_X86_64_TPOFF64,
                                                 elf::R_X86_64_DTPMOD64,
                                                 elf::R_X86_64_DTPOFF64,
                                                 elf::R_X86_64_TLSDESC,
                                                 true,
                                                 "x86-64",
                                                 bound_by_loader_unless_local,
                                                 size == 64 ? elf::R_X86_64_64 : elf::R_X86_64_32};
  void apply_relocation(const Relocate_info<size, false>* relinfo, uint64_t r_offset, unsigned int r_type,
                        int64_t r_addend, Global_symbol* symbol, unsigned char* view, Address view_address,
                        uint64_t view_size) override;

  // The relaxation the scan and the application both take for a TLS
  // relocation of TYPE; IS_FINAL says the symbol's value is known at link
  // time.
  Tls_relaxation_kind optimize_tls_reloc(bool is_final, unsigned int type) const;

  // The GOT, made on first need together with .got.plt, its IRELATIVE
  // area, the TLS descriptor GOT and _GLOBAL_OFFSET_TABLE_.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_table() const { return got_; }
  bool has_got() const { return got_ != nullptr; }
  // The .got data size, from which GOT-relative offsets count backwards.
  uint64_t got_size() const;
  Output_data_got_plt_x86<8>* got_plt_section() const;
  Got* got_tlsdesc_section() const;
  // The PLT, made (with the GOT) on first need; an internal error when
  // asked for before.
  Output_data_plt_x86_64<size>* plt_section() const;
  bool has_plt() const { return plt_ != nullptr; }
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<size, false>* object, unsigned int symndx);
  // The TLS descriptor entry of the PLT and its resolver word in .got.
  unsigned int reserve_tlsdesc_plt_slot(Global_symbol_table* symtab, Output_layout* layout);
  // The .got offset of the module-index pair every local-dynamic access of
  // the output shares.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<size, false>* object) {
    return dynamic_relocs_.module_index_entry(this, symtab, layout, object, elf::R_X86_64_DTPMOD64);
  }
  bool has_got_mod_index_entry() const { return dynamic_relocs_.has_module_index_entry(); }
  // _TLS_MODULE_BASE_, once per link.
  void define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout);

  Dynamic_relocs<elf::SHT_RELA, size, false>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rela_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  Reloc_section* rela_irelative_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }
  unsigned int add_deferred_tlsdesc(Sized_relobj_file<size, false>* object, unsigned int symndx) {
    deferred_tlsdesc_.push_back({object, symndx});
    return static_cast<unsigned int>(deferred_tlsdesc_.size() - 1);
  }

 protected:
  explicit Target_x86_64(const Target_properties* properties);

  // The PLT object for a normal link: standard, or BND with -z bndplt.
  virtual Output_data_plt_x86_64<size>* do_make_data_plt(Output_layout* layout, Got* got,
                                                         Output_data_got_plt_x86<8>* got_plt,
                                                         Output_data_space* got_irelative);

 private:
  void build_plt_section(Global_symbol_table* symtab, Output_layout* layout);

  Got* got_ = nullptr;
  Output_data_plt_x86_64<size>* plt_ = nullptr;
  Output_data_got_plt_x86<8>* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Got* got_tlsdesc_ = nullptr;
  Global_symbol* global_offset_table_ = nullptr;
  Dynamic_relocs<elf::SHT_RELA, size, false> dynamic_relocs_{elf::R_X86_64_COPY};
  struct Deferred_tlsdesc {
    Sized_relobj_file<size, false>* object;
    unsigned int symndx;
  };
  std::vector<Deferred_tlsdesc> deferred_tlsdesc_;
  bool tls_base_symbol_defined_ = false;
};

// The NaCl variant: nops only for fill (bundles must not straddle a jump
// into the middle of an instruction) and the 64-byte-entry PLT.
template <int size>
class Target_x86_64_nacl : public Target_x86_64<size> {
 public:
  Target_x86_64_nacl();
  std::string do_code_fill(size_t length) const override { return std::string(length, '\x90'); }

 protected:
  Output_data_plt_x86_64<size>* do_make_data_plt(Output_layout* layout, typename Target_x86_64<size>::Got* got,
                                                 Output_data_got_plt_x86<8>* got_plt,
                                                 Output_data_space* got_irelative) override;
};

// The multi-byte no-op sequences of x86 code fill, for LENGTH bytes: one
// instruction up to 15 bytes, a jump over nops beyond.
std::string x86_64_code_fill(size_t length);

}  // namespace quarry

#endif
