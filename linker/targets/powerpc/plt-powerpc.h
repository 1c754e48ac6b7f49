// The PowerPC procedure linkage: the PLT, a table of addresses (a word per
// function on 32-bit, a 24-byte descriptor copy on 64-bit ELFv1, a
// doubleword on ELFv2) that the dynamic linker fills; the IPLT, the same for
// IFUNCs that resolve within the output; .glink, with the lazy-binding
// resolver, a branch-table slot per PLT entry and the ELFv2 global entry
// stubs that give a shared function called from a fixed-address program its
// canonical address; and the words of the plt-call stubs that load an
// entry and branch to it, saving the TOC pointer on 64-bit, which the stub
// tables (stub-powerpc.h) write.
#ifndef LINKER_TARGETS_POWERPC_PLT_POWERPC_H
#define LINKER_TARGETS_POWERPC_PLT_POWERPC_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/output-data.h"
#include "linker/relocs/output-reloc.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;
template <int size, bool big_endian>
class Target_powerpc;

namespace powerpc {

// The words of a 64-bit ELFv2 plt-call stub loading the entry OFF bytes
// from the TOC base.
std::vector<uint32_t> elfv2_plt_call_words(int64_t off, bool r2_save);
// The words of a 64-bit ELFv1 stub: the entry's code address, TOC pointer
// and (STATIC_CHAIN) environment word, OFF bytes from the TOC base. The
// thread-safe form ends by branching to the entry's lazy-binding slot in
// .glink, GLINK_DELTA bytes from the final branch, while the entry still
// holds no TOC pointer; a slot out of reach makes the load of r2 depend on
// the load of the code address instead, and the stub ends with bctr.
std::vector<uint32_t> elfv1_plt_call_words(int64_t off, bool r2_save, bool static_chain, bool thread_safe = false,
                                           int64_t glink_delta = 0);
// Whether a thread-safe ELFv1 stub takes the false-dependency form.
bool elfv1_needs_false_dependency(bool thread_safe, int64_t glink_delta);
// The words of a 32-bit stub for the PLT entry at PLT_ADDRESS: absolute,
// or (PIC) relative to GOT_POINTER, which r30 holds.
std::vector<uint32_t> ppc32_plt_call_words(bool pic, uint32_t plt_address, uint32_t got_pointer);
// A global entry stub at STUB_ADDRESS for the PLT entry at PLT_ADDRESS.
std::vector<uint32_t> global_entry_words(uint64_t stub_address, uint64_t plt_address);
// The bytes .glink's branch table and resolver take for N PLT entries.
uint32_t glink_branch_table_end(int size, bool elfv2, unsigned int n);
// .glink's words before the global entry stubs, for the output's class and
// ABI: on 64-bit those from offset 8 (after the doubleword that locates the
// PLT) to BRANCH_TABLE_END; on 32-bit the branch table and the resolver,
// with _GLOBAL_OFFSET_TABLE_ at GOT_POINTER.
std::vector<uint32_t> glink64_words(bool elfv2, uint64_t glink, uint64_t plt, unsigned int n,
                                    uint32_t branch_table_end);
std::vector<uint32_t> glink32_words(bool pic, uint32_t glink, uint32_t got_pointer, uint32_t data_size);

}  // namespace powerpc

template <int size, bool big_endian>
class Output_data_plt_powerpc : public Output_section_data_build {
 public:
  using Reloc_section = Output_data_reloc<elf::SHT_RELA, true, size, big_endian>;

  Output_data_plt_powerpc(Target_powerpc<size, big_endian>* target, Reloc_section* relocs, bool is_iplt)
      : Output_section_data_build(size == 32 ? 4 : 8), target_(target), relocs_(relocs), is_iplt_(is_iplt) {}

  Reloc_section* relocs() const { return relocs_; }
  bool is_iplt() const { return is_iplt_; }
  // Gives SYMBOL its entry (once) and returns the entry's offset.
  unsigned int add_entry(Global_symbol* symbol);
  // An IFUNC local to OBJECT gets an IPLT entry (once); its offset.
  unsigned int add_local_entry(Relobj* object, unsigned int symndx);
  unsigned int entry_count() const;

  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  unsigned int grow();

  Target_powerpc<size, big_endian>* target_;
  Reloc_section* relocs_;
  bool is_iplt_;
};

template <int size, bool big_endian>
class Output_data_glink : public Output_section_data {
 public:
  explicit Output_data_glink(Target_powerpc<size, big_endian>* target) : Output_section_data(16), target_(target) {}

  // ELFv2: the global entry stub of SYMBOL, made once.
  void add_entry_stub(const Global_symbol* symbol);
  // Its offset in the global entry area, or -1.
  int64_t global_entry_stub_offset(const Global_symbol* symbol) const;
  uint64_t global_entry_address() const;
  // Unwind records for the lazy-binding code, so that a backtrace taken in
  // it reaches the caller.
  void add_eh_frame_for_glink(Output_layout* layout);
  // The same for a stub table, whose stubs leave the link register alone.
  void add_eh_frame_for_stubs(Output_layout* layout, const Output_data* stubs) const;
  // The code the unwind record FDE (its contents as written) covers.
  void fde_location(const unsigned char* fde, uint64_t* address, uint64_t* length) const;

  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  Target_powerpc<size, big_endian>* target_;
  // In creation order, so that the stubs lie the same run after run.
  std::vector<const Global_symbol*> entry_stubs_;
  std::unordered_map<const Global_symbol*, uint32_t> entry_stub_offsets_;
  uint32_t branch_table_end_ = 0;
};

}  // namespace quarry

#endif
