// What the PowerPC relocatable object adds to the generic one: its ELF
// header flags (the ABI version lives in their low two bits), the indexes of
// its special sections (.opd of the 64-bit descriptor ABI, .toc, and the
// 32-bit .got2), the function descriptors of .opd as the link reads them
// from the section's relocations, and the st_other bytes of its local
// symbols, whose top three bits give an ELFv2 function's local entry.
#ifndef LINKER_TARGETS_POWERPC_RELOBJ_POWERPC_H
#define LINKER_TARGETS_POWERPC_RELOBJ_POWERPC_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker/input/dynobj.h"
#include "linker/input/relobj.h"
#include "linker/relocs/relocs.h"

namespace quarry {

template <int size, bool big_endian>
class Target_powerpc;

// One function descriptor: the code section and the entry's offset in it.
struct Opd_entry {
  uint32_t shndx = 0;  // 0: not set
  bool discard = false;
  // Garbage collection reached the descriptor before the object's own
  // reference scan (gc-powerpc.cc).
  bool gc_mark = false;
  uint64_t offset = 0;
};

template <int size, bool big_endian>
class Powerpc_relobj : public Sized_relobj_file<size, big_endian> {
 public:
  Powerpc_relobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                 Target_powerpc<size, big_endian>* target);

  void do_read_symbols(Symbol_read_data* data) override;
  // Symbols are added in command-line order, whatever thread read them: the
  // output's ABI version is merged here, so that the first input that
  // declares one fixes it, run after run.
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;

  uint32_t e_flags() const { return e_flags_; }
  unsigned int abi_bits() const { return e_flags_ & 3; }
  // .opd on 64-bit, .got2 on 32-bit; 0 when the object has none.
  unsigned int special_section_index() const { return special_shndx_; }
  unsigned int opd_shndx() const { return size == 64 ? special_shndx_ : 0; }
  unsigned int toc_shndx() const { return toc_shndx_; }
  // The object reaches the TOC with 16-bit offsets (GOT16, TOC16 and their
  // DS and TLS forms): the TOC sort puts its .toc nearest the base.
  // The object's number among the inputs, in the order they are scanned;
  // stub names carry it.
  unsigned int object_id() const { return object_id_; }
  void set_object_id(unsigned int id) { object_id_ = id; }
  bool uses_small_toc_relocs() const { return uses_small_toc_relocs_; }
  void set_uses_small_toc_relocs() { uses_small_toc_relocs_ = true; }

  // .rela.toc goes first, so that code reading the .toc words through TOC
  // optimisation finds them relocated.
  unsigned int first_relocation_section() const override;

  // TOC optimisation may bypass a .toc word only when nothing marked it.
  void forbid_toc_optimisation(uint64_t offset);
  // An instruction it cannot edit keeps every word of this object.
  void forbid_all_toc_optimisation() {
    toc_words_kept_.assign(1, true);
    toc_all_kept_ = true;
  }
  // An instruction that cannot be edited was found: the object's code is
  // left as it is, GOT accesses included.
  bool toc_all_kept() const { return toc_all_kept_; }
  // For VALUE, the TOC-relative offset of one of this object's .toc words:
  // the TOC-relative offset of the address the relocated word holds, when
  // the word may be bypassed and that address lies within 2 GiB of the
  // GOT's output section.
  bool toc_entry_target_offset(uint64_t got_section_address, uint64_t* value);

  // The descriptor at OFFSET of .opd: false when none was read there.
  bool get_opd_ent(uint64_t offset, unsigned int* shndx, uint64_t* code_offset) const;
  // Garbage collection through the descriptors (gc-powerpc.cc): the
  // object's first reference scan makes its descriptors ready; references
  // to them that come before are parked under their .opd offset, and
  // descriptors marked live before are flagged (false: OFFSET starts none).
  bool opd_entries_ready() const { return opd_entries_ready_; }
  void set_opd_entries_ready() { opd_entries_ready_ = true; }
  bool mark_opd_entry_for_gc(uint64_t offset);
  const std::vector<Opd_entry>& opd_entries() const { return opd_entries_; }
  std::unordered_map<uint64_t, std::vector<Section_ref>>& opd_access_from() { return opd_access_from_; }
  // A descriptor whose code section was dropped (the kept copy of a group
  // is another object's) is dropped with it. Offsets without a descriptor
  // (damaged input) mark nothing and read as kept.
  void set_opd_discard(uint64_t offset) {
    if ((offset >> 4) < opd_entries_.size()) opd_entries_[offset >> 4].discard = true;
  }
  bool get_opd_discard(uint64_t offset) const {
    return (offset >> 4) < opd_entries_.size() && opd_entries_[offset >> 4].discard;
  }
  // Stub grouping: the sections with 14-bit conditional branches, which
  // limit their group to what those reach, and the index of each grouped
  // section's table in the target's list (none: 0xffffffff).
  void mark_14bit_branch(unsigned int shndx) {
    if (shndx >= has_14bit_branch_.size()) has_14bit_branch_.resize(shndx + 1);
    has_14bit_branch_[shndx] = true;
  }
  bool has_14bit_branch(unsigned int shndx) const {
    return shndx < has_14bit_branch_.size() && has_14bit_branch_[shndx];
  }
  void set_section_stub_table(unsigned int shndx, uint32_t index) {
    if (shndx >= section_stub_table_.size()) section_stub_table_.resize(shndx + 1, 0xffffffffu);
    section_stub_table_[shndx] = index;
  }
  uint32_t section_stub_table(unsigned int shndx) const {
    return shndx < section_stub_table_.size() ? section_stub_table_[shndx] : 0xffffffffu;
  }
  // The scan found code of the old 32-bit PLT model: true the first time.
  bool note_bss_plt_code() {
    const bool first = !bss_plt_code_;
    bss_plt_code_ = true;
    return first;
  }
  // The st_other byte of local symbol SYMNDX (0 past what was read).
  unsigned char local_st_other(unsigned int symndx) const {
    return symndx < local_st_other_.size() ? local_st_other_[symndx] : 0;
  }

 protected:
  // A local symbol of a dropped descriptor names nothing in the output.
  bool accept_local_symbol(const Local_symbol_entry<size>& entry) override {
    return size != 64 || special_shndx_ == 0 || entry.input_shndx != special_shndx_ || !get_opd_discard(entry.value);
  }

 private:
  void read_special_sections();
  void read_local_st_other(const unsigned char* symbols, uint64_t symbols_size);
  void read_opd_relocs(const unsigned char* symbols, uint64_t symbols_size);

  Target_powerpc<size, big_endian>* target_;
  uint32_t e_flags_;
  unsigned int special_shndx_ = 0;
  unsigned int toc_shndx_ = 0;
  unsigned int toc_reloc_shndx_ = 0;
  std::vector<bool> toc_words_kept_;
  bool toc_all_kept_ = false;
  bool opd_entries_ready_ = false;
  std::unordered_map<uint64_t, std::vector<Section_ref>> opd_access_from_;
  bool uses_small_toc_relocs_ = false;
  bool bss_plt_code_ = false;
  unsigned int object_id_ = 0xffffffffu;
  std::vector<Opd_entry> opd_entries_;
  std::vector<unsigned char> local_st_other_;
  std::vector<bool> has_14bit_branch_;
  std::vector<uint32_t> section_stub_table_;
};

// A PowerPC shared object: its ABI version, from its header flags or, for
// 64-bit objects that carry descriptors in .opd, version 1, merged with the
// output's when its symbols are added (in command-line order); and the
// descriptors of its .opd, read from the words of the section: the entry
// address of each, with the code section that holds it.
template <int size, bool big_endian>
class Powerpc_dynobj : public Sized_dynobj<size, big_endian> {
 public:
  Powerpc_dynobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr,
                 Target_powerpc<size, big_endian>* target);

  void do_read_symbols(Symbol_read_data* data) override;
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;

  // The allocated .opd (64-bit; 0 when there is none) and its address.
  unsigned int opd_shndx() const { return opd_shndx_; }
  uint64_t opd_address() const { return opd_address_; }
  // The descriptor at ADDRESS of .opd: false when none was found there.
  bool get_opd_ent(uint64_t address, unsigned int* shndx, uint64_t* entry_address) const;
  void set_opd_ent(uint64_t offset, unsigned int shndx, uint64_t entry_address) {
    if ((offset >> 4) < opd_entries_.size()) opd_entries_[offset >> 4] = {shndx, false, false, entry_address};
  }

 private:
  void read_opd();

  Target_powerpc<size, big_endian>* target_;
  unsigned int opd_shndx_ = 0;
  uint64_t opd_address_ = 0;
  uint32_t e_flags_;
  std::vector<Opd_entry> opd_entries_;
};

}  // namespace quarry

#endif
