// The PowerPC stub tables and the 64-bit branch lookup table. A branch
// reaches +-32 MiB (+-32 KiB in its 14-bit conditional forms), and a call
// through the PLT cannot branch to the entry, which holds an address: each
// stub group (relax-powerpc.cc) has a table right behind the bytes of one
// of its input sections, the owner, with a plt-call area (stubs that load
// a PLT or IPLT entry and branch to it through the count register, saving
// the TOC pointer on 64-bit) and a long-branch area (a direct branch from
// within reach, or a load of the destination from its .branch_lt slot, or
// on 32-bit an absolute or pc-relative address computation). A table
// whose group calls the 64-bit register save and restore routines from
// afar carries a copy of them behind its long branches.
#ifndef LINKER_TARGETS_POWERPC_STUB_POWERPC_H
#define LINKER_TARGETS_POWERPC_STUB_POWERPC_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/output-data.h"
#include "linker/relocs/output-reloc.h"
#include "linker/targets/stub-groups.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;
template <int size, bool big_endian>
class Target_powerpc;
template <int size, bool big_endian>
class Powerpc_stub_table;

namespace powerpc {

// The reach of a branch of R_TYPE for stub decisions: 32 KiB for the
// 14-bit forms, 32 MiB for the 24-bit ones, 0 for a non-branch.
uint64_t stub_branch_reach(unsigned int r_type);
// Whether a branch at FROM reaches TO with REACH (0 always reaches).
inline bool within_reach(uint64_t from, uint64_t to, uint64_t reach) {
  return reach == 0 || to - from + reach < 2 * reach;
}
// The bytes a 64-bit plt-call stub reserves for an entry OFF bytes from
// the TOC base: the longest form its words can take, the r2 save counted,
// rounded up to 2^PLT_ALIGN.
uint32_t plt_call_stub_size64(int64_t off, bool elfv2, bool static_chain, bool thread_safe, unsigned int plt_align);
// The words of a long-branch stub at LOCATION to DESTINATION. A 64-bit
// stub out of direct reach loads the destination from its .branch_lt slot,
// SLOT_OFF bytes from the TOC base; a 32-bit one computes it, relative to
// the stub in position-independent output.
std::vector<uint32_t> long_branch_words64(uint64_t location, uint64_t destination, int64_t slot_off);
std::vector<uint32_t> long_branch_words32(uint32_t location, uint32_t destination, bool pic);
// The bytes a long-branch stub at LOCATION to DESTINATION takes.
uint32_t long_branch_stub_size(int size, bool pic, uint64_t location, uint64_t destination);
// Stub symbol names.
// SYMBOL_NAME is null for a local symbol, named by its index.
std::string plt_call_stub_name(uint32_t table_id, const char* symbol_name, bool has_object, unsigned int object_id,
                               unsigned int local_index, uint64_t addend);
std::string long_branch_stub_name(uint32_t table_id, uint64_t destination);

}  // namespace powerpc

// The input section behind which a group's table lies. It keeps its own
// alignment (the pieces of .init and .fini run into each other, and no
// gap may come between them); the stubs start at the next multiple of
// the stub alignment in the address space, behind the section's bytes.
template <int size, bool big_endian>
class Powerpc_stub_owner : public Stub_owner_section<Powerpc_stub_table<size, big_endian>> {
 public:
  using Table = Powerpc_stub_table<size, big_endian>;
  using Stub_owner_section<Table>::Stub_owner_section;

  uint64_t do_alignment() const override { return this->replaced_alignment(); }
  // Places the table as the owner stands in this pass.
  void place_table() { set_table_place(); }
  void set_final_data_size() override {
    if (this->size_is_final() || this->size_is_fixed()) internal_unreachable();
    this->set_data_size(set_table_place());
  }
  void do_clear_address_and_offset() override {
    uint64_t total = this->replaced_size();
    if (this->owns_table()) {
      Table* table = this->group_stub_table();
      table->clear_address_and_offset();
      // At most the alignment's worth of gap.
      if (table->current_data_size() != 0) total += table->do_alignment() - 1 + table->current_data_size();
    }
    if (this->size_is_final()) internal_unreachable();
    this->set_current_data_size(total);
  }

 private:
  uint64_t set_table_place() {
    uint64_t total = this->replaced_size();
    if (!this->owns_table()) return total;
    Table* table = this->group_stub_table();
    if (!this->address_is_set() || !this->offset_is_set()) {
      // A script's walk asks for the size before it gives the place (an
      // orphan's members): room for the table at any alignment gap. The
      // table is placed behind the bytes once the pass has set them.
      if (!table->size_is_final()) table->set_final_data_size();
      if (table->data_size() != 0) total += table->do_alignment() - 1 + table->data_size();
      return total;
    }
    uint64_t start = this->address() + total;
    if (table->current_data_size() != 0) start = trove::align_to(start, table->do_alignment());
    if (table->address_is_set() || table->offset_is_set()) table->clear_address_and_offset();
    table->set_address(start);
    table->set_file_offset(this->offset() + static_cast<int64_t>(start - this->address()));
    if (!table->size_is_final()) table->set_final_data_size();
    return start - this->address() + table->data_size();
  }
};

template <int size, bool big_endian>
class Powerpc_stub_table : public Output_data {
 public:
  using Target = Target_powerpc<size, big_endian>;

  struct Plt_call_key {
    const Global_symbol* symbol;
    const Relobj* object;
    uint64_t addend;
    unsigned int local_index;
    bool operator==(const Plt_call_key& other) const {
      return symbol == other.symbol && object == other.object && addend == other.addend &&
             local_index == other.local_index;
    }
  };
  struct Plt_call_key_hash {
    size_t operator()(const Plt_call_key& key) const {
      uint64_t h =
          reinterpret_cast<uintptr_t>(key.symbol) ^ (reinterpret_cast<uintptr_t>(key.object) * 0x9e3779b97f4a7c15ull);
      h ^= key.addend * 0xff51afd7ed558ccdull ^ key.local_index;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  struct Plt_call_slot {
    uint32_t offset;
    uint32_t creation_index;
    bool r2_save;
    bool local_entry_0;
  };
  struct Long_branch_key {
    uint64_t destination;
    bool save_res;
    bool operator==(const Long_branch_key& other) const { return destination == other.destination; }
  };
  struct Long_branch_key_hash {
    size_t operator()(const Long_branch_key& key) const {
      return static_cast<size_t>(key.destination * 0x9e3779b97f4a7c15ull);
    }
  };
  static constexpr uint32_t no_stub = 0xffffffffu;

  Powerpc_stub_table(Target* target, Powerpc_stub_owner<size, big_endian>* owner, uint32_t table_id);

  Powerpc_stub_owner<size, big_endian>* owner_section() const { return owner_; }
  uint32_t table_id() const { return table_id_; }
  bool empty() const { return plt_call_stubs_.empty() && long_branch_stubs_.empty(); }

  // The key a branch of R_TYPE with ADDEND from OBJECT to SYMBOL (or local
  // symbol LOCAL_INDEX) uses.
  static Plt_call_key plt_call_key(const Global_symbol* symbol, const Relobj* object, unsigned int local_index,
                                   unsigned int r_type, uint64_t addend);
  // Adds (or finds) the plt-call stub of KEY for a branch of R_TYPE at
  // FROM; TOC_SAVED: the caller saved r2 itself. False when the branch does
  // not reach the stub.
  bool add_plt_call_stub(uint64_t from, const Plt_call_key& key, unsigned int r_type, bool toc_saved,
                         bool local_entry_0);
  bool add_long_branch_stub(uint64_t from, uint64_t destination, unsigned int r_type, bool save_res);
  const Plt_call_slot* find_plt_call_stub(const Plt_call_key& key) const;
  // The offset of DESTINATION's long branch in the long-branch area, or
  // no_stub.
  uint32_t find_long_branch_stub(uint64_t destination) const;
  // Where the stubs start: the table's address, behind its owner's bytes.
  uint64_t stub_area_address() const { return this->address(); }
  uint64_t plt_area_size() const { return plt_area_size_; }
  uint32_t plt_call_stub_size(const Plt_call_key& key) const;

  // Empties the maps before a pass adds every stub again; ALL also
  // forgets the last sizes (a regrouping).
  void discard_stubs(bool all);
  // Whether the areas changed since the last call; the table then takes
  // its new size (never below the floor).
  bool note_size_change();
  void raise_size_floor() { size_floor_ = std::max(size_floor_, stub_bytes()); }
  // The table's unwind record is registered once, when it first grows.
  bool take_unwind_attachment() {
    if (unwind_attached_) return false;
    unwind_attached_ = true;
    return true;
  }
  void define_stub_symbols(Global_symbol_table* symtab);

  void do_write(Output_image_file* file) override;
  uint64_t do_alignment() const override;
  void set_final_data_size() override;
  void do_clear_address_and_offset() override;
  void do_print_to_mapfile(Map_file_writer*) const override {}

 private:
  uint64_t stub_bytes() const;
  uint64_t plt_entry_address(const Plt_call_key& key) const;
  std::vector<uint32_t> plt_call_words(const Plt_call_key& key, const Plt_call_slot& slot, uint32_t got_pointer) const;

  Target* target_;
  Powerpc_stub_owner<size, big_endian>* owner_;
  uint32_t table_id_;
  std::unordered_map<Plt_call_key, Plt_call_slot, Plt_call_key_hash> plt_call_stubs_;
  std::unordered_map<Long_branch_key, uint32_t, Long_branch_key_hash> long_branch_stubs_;
  uint64_t plt_area_size_ = 0;
  uint64_t last_plt_area_size_ = 0;
  uint64_t branch_area_size_ = 0;
  uint64_t last_branch_area_size_ = 0;
  uint64_t size_floor_ = 0;
  uint64_t last_size_ = 0;
  bool needs_save_res_copy_ = false;
  bool unwind_attached_ = false;
};

// .branch_lt (64-bit): the destinations of the long branches beyond a
// stub's reach, a doubleword each, which the stubs load through the TOC
// pointer. Position-independent output has them filled by RELATIVE
// records at load time, which BRANCH_RELOCS writes.
template <bool big_endian>
class Output_data_brlt_powerpc : public Output_section_data_build {
 public:
  explicit Output_data_brlt_powerpc(const std::vector<uint64_t>* slots) : Output_section_data_build(8), slots_(slots) {}

  void set_entry_count(size_t n);
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  // In slot order.
  const std::vector<uint64_t>* slots_;
};

// The RELATIVE records of the .branch_lt slots.
template <bool big_endian>
class Output_data_brlt_relocs : public Output_section_data_build {
 public:
  Output_data_brlt_relocs(const Output_data_brlt_powerpc<big_endian>* table, const std::vector<uint64_t>* slots)
      : Output_section_data_build(8), table_(table), slots_(slots) {}

  void set_entry_count(size_t n) { set_current_data_size(24 * n); }
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const Output_data_brlt_powerpc<big_endian>* table_;
  const std::vector<uint64_t>* slots_;
};

}  // namespace quarry

#endif
