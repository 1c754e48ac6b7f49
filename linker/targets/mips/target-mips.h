// The MIPS back end's target class, a template over ELF class and byte
// order: ELF32 serves o32 and n32, ELF64 n64, each in both byte orders.
// Target_mips_nacl is the NaCl variant, the same back end with other facts.
// The class answers the target interface's questions for MIPS and owns the
// link-wide MIPS state: the merged flags, ABI-flags record and attributes,
// and the storage of the MIPS global symbols.
#ifndef LINKER_TARGETS_MIPS_TARGET_MIPS_H
#define LINKER_TARGETS_MIPS_TARGET_MIPS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <vector>

#include "linker/base/target.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/copy-relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/mips/dynamic-relocs-mips.h"
#include "linker/targets/mips/flags-mips.h"
#include "linker/targets/mips/got-mips.h"
#include "linker/targets/mips/stub-mips.h"
#include "linker/targets/mips/la25-mips.h"
#include "linker/targets/mips/plt-mips.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

template <int size, bool big_endian>
class Target_mips : public Sized_target<size, big_endian> {
 public:
  using Address = typename Sized_target<size, big_endian>::Address;

  Target_mips();

  // The ABI's own names: the start files and the GOT define them.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                             int size_of_input, bool big_endian_input) override;
  Output_section* do_create_output_section(const char* name, uint32_t type, uint64_t flags) override;
  // .reginfo and .MIPS.abiflags of the inputs are merged, not laid out.
  bool do_keep_special_section_type(unsigned int type) const override;
  Global_symbol* make_symbol(const char* name, unsigned int type, Object* object, unsigned int shndx,
                             uint64_t value) override;
  unsigned int do_reloc_info_symbol(const unsigned char* reloc) const override;
  unsigned int do_reloc_info_type(const unsigned char* reloc) const override;

  // What the scan recorded becomes sections, symbols and dynamic entries:
  // the flags merge, the ABI sections, PLT, GOT, stubs, deferred word
  // relocations and segments, in one fixed order.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  void do_adjust_elf_header(unsigned char* view, int length) override;

  // The relocation passes (scan-mips.cc, apply-mips.cc): what a static,
  // position-dependent program needs; the GOT and dynamic output are
  // refused. Relocatable and --emit-relocs output: relocatable-mips.cc.
  void gc_process_relocs(const Scan_request<size, big_endian>& request) override;
  void scan_relocs(const Scan_request<size, big_endian>& request) override;
  void relocate_section(const Relocate_request<size, big_endian>& request) override;
  void scan_relocatable_relocs(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) override;
  void emit_relocs_scan(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) override;
  void relocate_relocs(const Relocate_relocs_request<size, big_endian>& request) override;
  // A REL record whose in-place addend moves in its instruction
  // (relocatable-mips.cc).
  void relocate_special_relocatable(const Relocate_info<size, big_endian>* relinfo, unsigned int sh_type,
                                    const unsigned char* preloc_in, size_t reloc_index, Output_section* output_section,
                                    Address offset_in_output_section, unsigned char* view, Address view_address,
                                    uint64_t view_size, unsigned char* pout) override;
  // The in-place addend width of a REL type for identical-code folding,
  // without a message: a type without one is never folded over
  // (icf-mips.cc).
  unsigned int reloc_field_size(unsigned int r_type, const Relobj* object) const;

  unsigned int got_entry_count() const override { return got_ == nullptr ? 0 : got_->entry_count(); }
  unsigned int plt_entry_count() const override {
    return plt_ == nullptr ? 0 : static_cast<unsigned int>(plt_->entry_count());
  }
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  const mips::Mips_output_flags& output_flags() const { return output_flags_; }
  // The output gp: the value of _gp, 0 when the link has none.
  uint64_t gp_value() const;
  // The GOT, made on the scan's first need, with _GLOBAL_OFFSET_TABLE_;
  // asked by every GOT relocation.
  Mips_output_data_got<size, big_endian>* got_section(Global_symbol_table* symtab, Output_layout* layout) {
    return got_ != nullptr ? got_ : make_got_section(symtab, layout);
  }
  const Mips_output_data_got<size, big_endian>* got() const { return got_; }
  // The LA25 stubs, made as sections are finalised when the first is
  // needed; null without any.
  const Mips_output_data_la25_stub<size, big_endian>* la25_stubs() const { return la25_; }
  bool is_output_micromips() const;
  void note_unmatched_hi16() { unmatched_hi16_.store(true, std::memory_order_relaxed); }
  bool is_output_n32() const;
  // An n32 output (EF_MIPS_ABI2 in the merged flags) is started by the n32
  // loader; the ELF32 default is the o32 one.
  const char* do_dynamic_linker() const override;

  // Dynamic output (dynamic-mips.cc). The loader binds the global GOT by
  // dynamic symbol order, so the target numbers the dynamic symbols.
  bool do_numbers_own_dynsyms() const override { return true; }
  unsigned int do_set_dynsym_indexes(const std::vector<Global_symbol*>& symbols, unsigned int index,
                                     std::vector<Global_symbol*>* dynamic_symbols, Strtab_pool<char>* dynpool,
                                     Version_registry* versions, Global_symbol_table* symtab) override;
  int64_t do_dynamic_tag_custom_value(int64_t tag) const override;
  // A shared-object function with a lazy-binding stub is published at its
  // stub.
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override;
  // Compressed code is published at odd addresses, without the mode bits
  // the loader does not know.
  void do_adjust_dynsym_entry(const Global_symbol* symbol, unsigned char* entry) override;
  // .rel.dyn, made on first need with its leading null record.
  Mips_output_data_reloc<size, big_endian>* rel_dyn_section(Output_layout* layout);
  // What the scan decides of a dynamic link's relocation against a global
  // or local symbol besides its GOT entries: the dynamic relocations, and
  // the refusals of position-dependent code in a shared object.
  // OPTIONS are the link's reloc_settings(), which the scan of a section
  // asks once.
  void scan_dynamic_global(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, unsigned int data_shndx,
                           Output_section* output_section, unsigned int r_type, uint64_t r_offset,
                           Sized_global_symbol<size>* gsym, const Reloc_settings& options);
  void scan_dynamic_local(Output_layout* layout, Relobj* object, unsigned int data_shndx,
                          Output_section* output_section, unsigned int r_type, unsigned int r_sym, uint64_t r_offset);
  // Whether a data word against GSYM in OUTPUT_SECTION is left to a
  // dynamic relocation that names the symbol (the field keeps the addend).
  bool data_word_bound_by_loader(const Sized_global_symbol<size>* gsym, const Output_section* output_section) const;
  // The PLT entry a relocation of R_TYPE against GSYM reaches instead of
  // the symbol, with the ISA mode of the entry; false when it reaches the
  // symbol itself.
  bool plt_value(const Sized_global_symbol<size>* gsym, unsigned int r_type, uint64_t* value, bool* target_is_mips16,
                 bool* target_is_micromips) const;

 protected:
  explicit Target_mips(const Target_properties* properties);

 private:
  Mips_output_data_got<size, big_endian>* make_got_section(Global_symbol_table* symtab, Output_layout* layout);
  // Defines or adopts _gp, once, before the GOT is laid out.
  void set_gp(Global_symbol_table* symtab, Output_layout* layout);
  // The dynamic steps of section finalisation: the deferred word
  // relocations, then the GOT, then the dynamic entries.
  void emit_deferred_rel32(Global_symbol_table* symtab, Output_layout* layout);
  // The PLT with .got.plt and .rel.plt, made on the first entry.
  Mips_output_data_plt<size, big_endian>* plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void finalize_plt(Global_symbol_table* symtab);
  // The references the scan kept for a copy that never came: word
  // relocations, or a copy after all.
  void emit_deferred_copies(Global_symbol_table* symtab, Output_layout* layout);
  void emit_rel32(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol, Relobj* object,
                  unsigned int shndx, Output_section* output_section, uint64_t offset);
  void add_dynamic_tags(Global_symbol_table* symtab, Output_layout* layout);
  // The steps of section finalisation, in the order it runs them.
  void mark_compressed_init_fini(Global_symbol_table* symtab);
  void note_entry_symbol_mode(Global_symbol_table* symtab);
  void check_hash_style() const;
  void check_unmatched_hi16() const;
  void merge_objects(const Object_registry* objects, Global_symbol_table* symtab);
  void place_abi_sections(Output_layout* layout);
  void define_lazy_stubs_symbol(Global_symbol_table* symtab);
  void merge_gots(Global_symbol_table* symtab, Output_layout* layout, bool dynamic);
  void mark_lazy_stub_dynsym_values();
  void select_la25_stubs(Global_symbol_table* symtab, Output_layout* layout);
  void add_null_segment(Output_layout* layout);

  struct Deferred_rel32 {
    Global_symbol* symbol;
    Relobj* object;
    unsigned int shndx;
    Output_section* output_section;
    uint64_t offset;
  };
  Mips_output_data_reloc<size, big_endian>* rel_dyn_ = nullptr;
  std::vector<Deferred_rel32> deferred_rel32_;
  Output_data* rld_map_ = nullptr;
  Mips_output_data_mips_stubs<size, big_endian>* stubs_ = nullptr;
  Mips_output_data_plt<size, big_endian>* plt_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Copy_reloc_helper<elf::SHT_REL, size, big_endian> copy_relocs_{elf::R_MIPS_COPY};

  Mips_output_data_got<size, big_endian>* got_ = nullptr;
  Mips_output_data_la25_stub<size, big_endian>* la25_ = nullptr;
  Output_layout* layout_ = nullptr;
  // The symbol whose value is the output gp.
  const Global_symbol* gp_ = nullptr;
  mips::Mips_output_flags output_flags_;
  bool entry_symbol_is_compressed_ = false;
  // Set by the scan of a REL section that ends with a local high part
  // still waiting for its low part; scans of several sections may set it
  // at once.
  std::atomic<bool> unmatched_hi16_{false};
  Mips_symbol_storage<size> symbols_;
};

template <int size, bool big_endian>
class Target_mips_nacl : public Target_mips<size, big_endian> {
 public:
  Target_mips_nacl();
};

}  // namespace quarry

#endif
