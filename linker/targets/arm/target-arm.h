// The ARM back end's target class: 32-bit ARM and Thumb code in either byte
// order, REL relocations only. Target_arm_nacl is the same target with the
// NaCl platform's values. The class answers the target interface's
// questions and owns the link-wide state of the back end: the GOT and its
// PLT part, the dynamic relocation sections, the copy relocations, the
// merged build attributes and what R_ARM_TARGET1 and R_ARM_TARGET2 stand
// for.
#ifndef LINKER_TARGETS_ARM_TARGET_ARM_H
#define LINKER_TARGETS_ARM_TARGET_ARM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/output/attributes.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/arm/got-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/traits-arm.h"

namespace quarry {

class Output_data_space;
class Output_layout;
class Program_segment;
template <bool big_endian>
class Output_data_plt_arm;
template <bool big_endian>
class Arm_input_section;
template <bool big_endian>
class Arm_relobj;
namespace arm {
template <bool big_endian>
class Stub_table;
struct Branch_arch;
}  // namespace arm

template <bool big_endian>
class Target_arm : public Sized_target<32, big_endian> {
 public:
  using Address = uint32_t;
  using Reloc_section = Output_data_reloc<elf::SHT_REL, true, 32, big_endian>;
  using Got = Arm_output_data_got<big_endian>;
  using Plt = Output_data_plt_arm<big_endian>;

  Target_arm();
  ~Target_arm() override;

  // Header flags and build attributes of the inputs, the dynamic tags, the
  // held-back relocations, the unwind-index segment, the attributes
  // section and the links of the unwind-index sections.
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  void do_adjust_elf_header(unsigned char* view, int length) override;
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override;
  // The run-time ABI's helper for thread-local access.
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* symbol) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int symndx) const override;
  bool do_supports_safe_folding_checks() const override { return true; }
  bool do_section_may_hold_code_pointers(const char* section_name) const override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                             int size, bool big_endian_input) override;
  // The unwind index keeps its input sections, in the order of the code
  // they cover.
  Output_section* do_create_output_section(const char* name, uint32_t type, uint64_t flags) override;
  bool do_relaxation_wanted() const override;
  // The stub groups in the first pass, then in every pass the stubs the
  // branches need; true while a table grew.
  bool do_relax(int pass, const Object_registry* objects, Global_symbol_table* symtab, Output_layout* layout,
                const Task* task) override;
  int do_attribute_arg_type(int tag) const override;
  int do_attribute_write_order(int position) const override;
  void do_select_as_default_target() override;
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;

  void gc_process_relocs(const Scan_request<32, big_endian>& request) override;
  void scan_relocs(const Scan_request<32, big_endian>& request) override;
  void relocate_section(const Relocate_request<32, big_endian>& request) override;
  void scan_relocatable_relocs(const Scan_request<32, big_endian>& request, Reloc_strategy_record* record) override;
  void emit_relocs_scan(const Scan_request<32, big_endian>& request, Reloc_strategy_record* record) override;
  void relocate_relocs(const Relocate_relocs_request<32, big_endian>& request) override;
  // The instruction fields of -r relocations against section symbols.
  void relocate_special_relocatable(const Relocate_info<32, big_endian>* relinfo, unsigned int sh_type,
                                    const unsigned char* preloc_in, size_t reloc_index, Output_section* output_section,
                                    Address offset_in_output_section, unsigned char* view, Address view_address,
                                    uint64_t view_size, unsigned char* pout) override;

  // The TCB size the thread pointer is below the block by: 8, aligned up
  // to the TLS segment's alignment.
  uint32_t tls_tcb_size(Program_segment* tls) const;

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  // The width in bytes of the field a static relocation of R_TYPE patches
  // in place, which identical-code folding reads the addend from; 0 after
  // a message for a type the back end does not apply.
  unsigned int reloc_field_size(unsigned int r_type, const Relobj* object) const;

  // What R_ARM_TARGET1 and R_ARM_TARGET2 stand for in this link.
  unsigned int target1_type() const { return target1_type_; }
  unsigned int target2_type() const { return target2_type_; }
  // TYPE with R_ARM_TARGET1 and R_ARM_TARGET2 replaced.
  unsigned int effective_type(unsigned int type) const {
    if (type == elf::R_ARM_TARGET1) return target1_type_;
    if (type == elf::R_ARM_TARGET2) return target2_type_;
    return type;
  }

  // The merged attributes; empty until the sections are finalised.
  const Attributes_section_data* output_attributes() const { return output_attributes_.get(); }
  // Tag_CPU_arch and Tag_CPU_arch_profile of the output (0 before the
  // merge).
  uint32_t cpu_arch() const;
  uint32_t cpu_arch_profile() const;
  // What the choice of a branch's stub depends on.
  arm::Branch_arch branch_arch() const;

  // The section that replaced input section SHNDX of OBJECT to carry a
  // stub table, or null.
  Arm_input_section<big_endian>* replaced_input_section(const Relobj* object, unsigned int shndx) const;
  bool has_stub_owners() const { return !arm_input_sections_.empty(); }
  bool fix_cortex_a8_on() const { return fix_cortex_a8_on_; }

  // The GOT, made on first need with its PLT part, its IRELATIVE part and
  // _GLOBAL_OFFSET_TABLE_.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  bool has_got() const { return got_ != nullptr; }
  Output_data_space* got_plt_section() const;
  // The PLT, made on first need.
  Plt* plt_section() const;
  bool has_plt() const { return plt_ != nullptr; }
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<32, big_endian>* object, unsigned int symndx);
  // The GOT offset of the module-index pair of local-dynamic accesses.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<32, big_endian>* object) {
    return dynamic_relocs_.module_index_entry(this, symtab, layout, object, elf::R_ARM_TLS_DTPMOD32);
  }
  Dynamic_relocs<elf::SHT_REL, 32, big_endian>& dynamic_relocs() { return dynamic_relocs_; }
  Reloc_section* rel_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  // The PLT's IRELATIVE relocations go here too, behind the others.
  Reloc_section* rel_irelative_section(Output_layout* layout) { return dynamic_relocs_.irelative_section(layout); }

 protected:
  explicit Target_arm(const Target_properties* properties);
  virtual Plt* do_make_data_plt(Output_layout* layout, Got* got, Output_data_space* got_plt,
                                Output_data_space* got_irelative);

 private:
  void merge_input_attributes(const char* name, const Attributes_section_data* input);
  void merge_header_flags(const char* name, uint32_t flags);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void group_sections(Output_section* os, uint64_t group_size, bool stubs_after,
                      std::vector<Output_relaxed_input_section*>* new_sections);

  struct Section_key_hash {
    size_t operator()(const std::pair<const Relobj*, unsigned int>& key) const {
      return reinterpret_cast<uintptr_t>(key.first) ^ key.second;
    }
  };

  Got* got_ = nullptr;
  Plt* plt_ = nullptr;
  Output_data_space* got_plt_ = nullptr;
  Output_data_space* got_irelative_ = nullptr;
  Dynamic_relocs<elf::SHT_REL, 32, big_endian> dynamic_relocs_{
      elf::R_ARM_COPY, {.irelative_with_section = true, .static_module_index_one = true}};
  std::unique_ptr<Attributes_section_data> output_attributes_;
  unsigned int target1_type_ = elf::R_ARM_ABS32;
  unsigned int target2_type_ = elf::R_ARM_GOT_PREL;
  // Every stub table, in the order made; their owners hold them.
  std::vector<arm::Stub_table<big_endian>*> stub_tables_;
  std::unordered_map<std::pair<const Relobj*, unsigned int>, Arm_input_section<big_endian>*, Section_key_hash>
      arm_input_sections_;
  // Whether Thumb-2 branches are scanned for the Cortex-A8 erratum.
  bool fix_cortex_a8_on_ = false;
};

template <bool big_endian>
class Target_arm_nacl : public Target_arm<big_endian> {
 public:
  Target_arm_nacl();

 protected:
  typename Target_arm<big_endian>::Plt* do_make_data_plt(Output_layout* layout,
                                                         typename Target_arm<big_endian>::Got* got,
                                                         Output_data_space* got_plt,
                                                         Output_data_space* got_irelative) override;
};

}  // namespace quarry

#endif
