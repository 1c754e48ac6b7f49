// The PowerPC back end's target class, a template over ELF size and byte
// order: 32-bit PowerPC (EM_PPC: .got2, _SDA_BASE_, a GOT header in the
// middle of the GOT) and 64-bit PowerPC (EM_PPC64) in its two ABI versions,
// ELFv1 with function descriptors in .opd and ELFv2 with local entry points
// in st_other. All four instances share one body; the class answers the
// target interface's questions and owns the back end's link-wide state.
#ifndef LINKER_TARGETS_POWERPC_TARGET_POWERPC_H
#define LINKER_TARGETS_POWERPC_TARGET_POWERPC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/output-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/powerpc/got-powerpc.h"
#include "linker/targets/powerpc/plt-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/save-restore-powerpc.h"
#include "linker/targets/powerpc/stub-powerpc.h"
#include "linker/relocs/rela-relocatable-target.h"

namespace quarry {

template <int size, bool big_endian>
class Powerpc_relobj;

template <int size, bool big_endian>
class Target_powerpc : public Rela_relocatable_target<size, big_endian> {
 public:
  using Address = typename Sized_target<size, big_endian>::Address;
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;
  using Got = Output_data_got_powerpc<size, big_endian>;

  Target_powerpc();

  // The ABI version of the output: the low two bits of its e_flags; 0 (no
  // input said) behaves as 1.
  unsigned int abi_version() const { return this->processor_specific_flags() & elf::EF_PPC64_ABI; }
  bool elfv2() const { return size == 64 && abi_version() >= 2; }
  // 64-bit ELFv1: functions are named by descriptors.
  bool uses_descriptors() const { return size == 64 && abi_version() < 2; }
  // Merges an input's ABI bits into the output's: the first input that
  // declares a version fixes it, and a later different one is an error.
  void note_abi_version(const std::string& name, unsigned int bits);

  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                             int size_of_input, bool big_endian_input) override;
  // 64-bit input .toc sections join the GOT, so that one TOC base reaches
  // both with 16-bit offsets.
  const char* do_target_output_section_name(const Relobj* object, const char* name, size_t* length) const override;
  // The 64-bit .got keeps its members' list, so that the TOC sort can
  // order the GOT data and the .toc sections.
  Output_section* do_create_output_section(const char* name, uint32_t type, uint64_t flags) override;
  bool do_symbol_defined_by_abi(const Global_symbol* symbol) const override;
  bool do_supports_safe_folding_checks() const override { return true; }
  // 64-bit ELFv1: a place in an object's .opd stands for the code its
  // descriptor names.
  void do_function_descriptor_location(Object* object, unsigned int* shndx, uint64_t* offset) const override;
  void do_plt_fde_location(const Output_data* plt, unsigned char* oview, uint64_t* address,
                           uint64_t* length) const override;
  // The relaxation passes (relax-powerpc.cc) make the stubs.
  bool do_relaxation_wanted() const override;
  bool do_relax(int pass, const Object_registry* objects, Global_symbol_table* symtab, Output_layout* layout,
                const Task* task) override;
  int64_t do_dynamic_tag_custom_value(int64_t tag) const override;
  void do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;
  void do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                            Global_symbol_table* symtab) override;
  int64_t do_tls_offset_for_local(const Relobj* object, unsigned int symndx, unsigned int got_index) const override;
  int64_t do_tls_offset_for_global(Global_symbol* symbol, unsigned int got_index) const override;

  void gc_process_relocs(const Scan_request<size, big_endian>& request) override;
  void scan_relocs(const Scan_request<size, big_endian>& request) override;
  void relocate_section(const Relocate_request<size, big_endian>& request) override;

  // -r and --emit-relocs (relocatable-powerpc.cc).
  void scan_relocatable_relocs(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) override;
  void relocate_relocs(const Relocate_relocs_request<size, big_endian>& request) override;
  // An emitted local-dynamic TLS record of a program names the first TLS
  // section, which therefore gets a section symbol.
  void name_tls_section_for_emitted_relocs(Output_layout* layout);

  // Garbage collection through ELFv1 descriptors (gc-powerpc.cc): a
  // reference to a place in .opd reaches the code its descriptor names.
  void do_gc_add_reference(Global_symbol_table* symtab, Relobj* source, unsigned int source_shndx, Relobj* destination,
                           unsigned int destination_shndx, uint64_t destination_offset) override;
  void do_after_gc_mark_symbol(Global_symbol_table* symtab, Global_symbol* symbol) override;
  // A reference to a descriptor section records its source in the
  // descriptor's object.
  bool do_gc_scan_is_per_object() const override { return false; }
  // Split-stack callers of code without split stacks (split-stack-powerpc.cc).
  bool do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset, size_t function_size,
                                 const unsigned char* relocs, size_t reloc_count, unsigned char* view, size_t view_size,
                                 std::string* from, std::string* to) override;

  // The address a reference through the PLT takes: the ELFv2 global entry
  // stub on 64-bit, the plt-call stub on 32-bit.
  uint64_t do_plt_address_for_global(const Global_symbol* symbol) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int symndx) const override;
  uint64_t do_dynsym_value(const Global_symbol* symbol) const override;

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  // The GOT, made on first need (with its header on 64-bit).
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_table() const { return got_; }
  // The TOC base of a 64-bit link: the GOT's output section + 0x8000.
  uint64_t toc_base() const;
  Reloc_section* rela_dyn_section(Output_layout* layout) { return dynamic_relocs_.section(layout); }
  // The GOT pair every local-dynamic TLS access of a shared output shares.
  unsigned int tlsld_got_offset(Global_symbol_table* symtab, Output_layout* layout,
                                Sized_relobj_file<size, big_endian>* object);
  unsigned int tlsld_got_offset() const { return tlsld_got_offset_; }
  Dynamic_relocs<elf::SHT_RELA, size, big_endian>& dynamic_relocs() { return dynamic_relocs_; }

  // The PLT (with .glink and .rela.plt) and the IPLT, made on first need.
  using Plt = Output_data_plt_powerpc<size, big_endian>;
  Plt* plt_section(Global_symbol_table* symtab, Output_layout* layout);
  Plt* iplt_section(Global_symbol_table* symtab, Output_layout* layout);
  Plt* plt_table() const { return plt_; }
  const Output_data_glink<size, big_endian>* glink_section() const { return glink_; }
  // Gives SYMBOL its PLT entry, or its IPLT entry for an IFUNC that
  // resolves in the output.
  void add_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol);
  void add_local_iplt_entry(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, unsigned int symndx);
  uint64_t plt_entry_address(const Global_symbol* symbol) const;
  uint64_t local_plt_entry_address(const Relobj* object, unsigned int symndx) const;
  // The ELFv2 global entry stub of SYMBOL, for a fixed-address program
  // that takes the address of a function reached through the PLT.
  void add_global_entry_stub(Global_symbol_table* symtab, Output_layout* layout, const Global_symbol* symbol);
  using Stubs = Powerpc_stub_table<size, big_endian>;
  using Stub_owner = Powerpc_stub_owner<size, big_endian>;
  // The tables of the current stub grouping, in address order.
  const std::vector<Stubs*>& stub_tables() const { return stub_table_list_; }
  // The table that serves section SHNDX of OBJECT, or null.
  Stubs* stub_table_for_section(const Relobj* object, unsigned int shndx) const;
  // The section that carries a table in place of section SHNDX of OBJECT.
  Stub_owner* replaced_input_section(const Relobj* object, unsigned int shndx) const;
  // The table a reference from section SHNDX of OBJECT takes its
  // plt-call stub from: the only one, the section's, or the first.
  Stubs* plt_call_table_for(const Relobj* object, unsigned int shndx, bool own_section) const;
  bool thread_safe_plt() const { return thread_safe_plt_; }

  // A branch (or, on 32-bit, a canonical-address reference) that may need
  // a stub, recorded by the scan for the relaxation passes.
  struct Branch_record {
    Powerpc_relobj<size, big_endian>* object;
    unsigned int shndx;
    uint64_t offset;
    unsigned int r_type;
    unsigned int r_sym;
    uint64_t addend;
    bool toc_saved;
  };
  void add_branch_record(Powerpc_relobj<size, big_endian>* object, unsigned int shndx, uint64_t offset,
                         unsigned int r_type, unsigned int r_sym, uint64_t addend);
  // An R_PPC64_TOCSAVE at OFFSET + 4 of section SHNDX: the call the scan
  // recorded last, when it is there and goes through a plt-call stub, is
  // one whose caller saved r2 itself.
  bool mark_toc_saved_call(Global_symbol_table* symtab, Powerpc_relobj<size, big_endian>* object, unsigned int shndx,
                           uint64_t offset);
  void add_toc_save_site(const Relobj* object, unsigned int shndx, uint64_t offset);
  bool is_toc_save_site(const Relobj* object, unsigned int shndx, uint64_t offset) const;
  // --plt-localentry on ELFv2: calls of functions whose local entry is
  // their global entry may keep r2 as it is.
  void settle_localentry0_calls(Global_symbol_table* symtab);
  bool localentry0_calls_ok() const { return localentry0_calls_ok_; }
  // Whether SYMBOL (or local symbol R_SYM of OBJECT) is a function whose
  // local entry is its global entry, which a localentry:0 stub may call.
  bool is_localentry0_callee(const Global_symbol* symbol, const Powerpc_relobj<size, big_endian>* object,
                             unsigned int r_sym) const;
  void note_localentry0_call() { used_localentry0_call_ = true; }

  // .branch_lt (64-bit): DESTINATION's slot, made once; its offset.
  void add_long_branch_slot(uint64_t destination);
  uint32_t find_long_branch_slot(uint64_t destination) const;
  const Output_data* branch_lt_section() const { return brlt_; }
  const Output_data_save_res<big_endian>* save_res_section() const { return save_res_; }
  // 64-bit ELFv1: a branch to a descriptor in .opd goes to the code it
  // names, as the current pass places it; false when that code was
  // discarded.
  bool symval_for_branch(const Global_symbol_table* symtab, const Global_symbol* symbol,
                         const Powerpc_relobj<size, big_endian>* object, uint64_t* value) const;
  // The output address of OBJECT's .got2 (32-bit PIC calls' GOT pointer).
  uint64_t got2_address(const Relobj* object) const;
  // Numbers OBJECT among the scanned inputs, once.
  void number_object(Powerpc_relobj<size, big_endian>* object);

 private:
  void drop_discarded_descriptor_symbols(Global_symbol_table* symtab);
  uint64_t canonical_stub_address(const typename Stubs::Plt_call_key& key) const;
  Got* got_ = nullptr;
  // The module-index pair stays the back end's own: its GOT adds the pair
  // at once, as its header placement requires.
  Dynamic_relocs<elf::SHT_RELA, size, big_endian> dynamic_relocs_{elf::R_PPC_COPY};
  unsigned int tlsld_got_offset_ = 0xffffffffu;
  Output_data_save_res<big_endian>* save_res_ = nullptr;
  Plt* plt_ = nullptr;
  Plt* iplt_ = nullptr;
  Reloc_section* rela_plt_ = nullptr;
  Output_data_glink<size, big_endian>* glink_ = nullptr;
  // The relaxation passes' state.
  void group_sections(Output_layout* layout, bool no_size_warning);
  struct Stub_request {
    enum Kind : uint8_t { none, plt_call, long_branch, no_table, no_plt_table };
    Kind kind = none;
    bool localentry0 = false;
    bool save_res = false;
    Stubs* table = nullptr;
    uint64_t from = 0;
    uint64_t destination = 0;
    typename Stubs::Plt_call_key key{};
  };
  // FIRST_PASS: the link's first pass, which reports what every pass
  // finds again.
  void prepare_stub(const Branch_record& record, Stubs* only, Stubs* first, Global_symbol_table* symtab,
                    bool first_pass, Stub_request* out) const;
  bool make_stub(const Branch_record& record, const Stub_request& request);
  void create_branch_table_section(Output_layout* layout);
  void define_stub_symbols(Global_symbol_table* symtab);
  std::vector<Branch_record> branch_records_;
  std::vector<Stub_request> stub_requests_;
  std::vector<Stubs*> stub_table_list_;
  struct Section_key_hash {
    size_t operator()(const std::pair<const Relobj*, unsigned int>& key) const {
      return std::hash<const void*>()(key.first) ^ (static_cast<size_t>(key.second) * 0x9e3779b9u);
    }
  };
  std::unordered_map<std::pair<const Relobj*, unsigned int>, Stub_owner*, Section_key_hash> replaced_input_sections_;
  struct Site {
    const Relobj* object;
    unsigned int shndx;
    uint64_t offset;
    bool operator==(const Site& other) const {
      return object == other.object && shndx == other.shndx && offset == other.offset;
    }
  };
  struct Site_hash {
    size_t operator()(const Site& site) const {
      return std::hash<const void*>()(site.object) ^ (site.shndx * 0x9e3779b9u) ^
             static_cast<size_t>(site.offset * 0xff51afd7ed558ccdull);
    }
  };
  std::unordered_set<Site, Site_hash> toc_save_sites_;
  std::unordered_map<uint64_t, uint32_t> long_branch_slots_;
  std::vector<uint64_t> long_branch_slot_list_;
  Output_data_brlt_powerpc<big_endian>* brlt_ = nullptr;
  Output_data_brlt_relocs<big_endian>* brlt_relocs_ = nullptr;
  int32_t group_size_limit_ = 0;
  int failed_relaxation_passes_ = 0;
  bool relaxation_failed_ = false;
  bool thread_safe_plt_ = false;
  bool localentry0_calls_ok_ = false;
  bool localentry0_calls_settled_ = false;
  bool used_localentry0_call_ = false;
  unsigned int next_object_id_ = 0;
  Lock_wrapper abi_lock_{Lock_kind::mutex};
};

}  // namespace quarry

#endif
