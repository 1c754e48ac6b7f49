// The global offset table: address-sized words that code reaches through
// GOT-relative relocations. An entry records what its word will hold (a
// global or local symbol, a constant, or a slot the dynamic loader fills);
// the words are computed when the table is written, after layout has fixed
// every value, PLT address and TLS offset.
#ifndef LINKER_RELOCS_GOT_H
#define LINKER_RELOCS_GOT_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/layout.h"

namespace quarry {

class Global_symbol;
class Output_data_reloc_generic;
class Relobj;

// One slot of the GOT.
template <int size, bool big_endian>
class Got_entry {
 public:
  using Value = typename elf::Elf_types<size>::Addr;
  static constexpr uint32_t GSYM_CODE = 0x7fffffff;
  static constexpr uint32_t CONSTANT_CODE = 0x7ffffffe;
  static constexpr uint32_t RESERVED_CODE = 0x7ffffffd;

  // A slot filled at load time, or kept from the previous output.
  Got_entry() : constant_(0), local_index_(RESERVED_CODE), use_plt_or_tls_offset_(false) {}
  Got_entry(Global_symbol* symbol, bool use_plt_or_tls_offset)
      : symbol_(symbol), local_index_(GSYM_CODE), use_plt_or_tls_offset_(use_plt_or_tls_offset) {}
  Got_entry(Relobj* object, unsigned int local_index, bool use_plt_or_tls_offset, uint64_t addend = 0);
  explicit Got_entry(Value constant)
      : constant_(constant), local_index_(CONSTANT_CODE), use_plt_or_tls_offset_(false) {}

  void write(unsigned int got_index, unsigned char* destination) const;

 private:
  union {
    Global_symbol* symbol_;
    Relobj* object_;
    Value constant_;
  };
  uint32_t local_index_ : 31;
  uint32_t use_plt_or_tls_offset_ : 1;
  uint64_t addend_ = 0;
};

class Output_data_got_base : public Output_section_data_build {
 public:
  explicit Output_data_got_base(uint64_t alignment) : Output_section_data_build(alignment) {}
  Output_data_got_base(uint64_t data_size, uint64_t alignment) : Output_section_data_build(data_size, alignment) {}
};

template <int size, bool big_endian>
class Output_data_got : public Output_data_got_base {
 public:
  using Entry = Got_entry<size, big_endian>;
  using Value = typename Entry::Value;
  static constexpr unsigned int entry_size = size / 8;

  Output_data_got() : Output_data_got_base(entry_size) {}
  // An incremental update keeps the previous GOT in place; new entries go
  // into the slots the surviving symbols do not keep.
  Output_data_got(uint64_t data_size, int64_t file_size);

  unsigned int entry_count() const { return static_cast<unsigned int>(entries_.size()); }
  unsigned int slot_offset(unsigned int i) const { return i * entry_size; }
  unsigned int last_entry_offset() const { return (entry_count() - 1) * entry_size; }
  void update_got_size() { set_current_data_size(entries_.size() * entry_size); }

  unsigned int add_got_entry(const Entry& entry);
  unsigned int add_got_entry_pair(const Entry& first, const Entry& second);
  unsigned int add_constant_got_entry(Value value) { return add_got_entry(Entry(value)); }
  unsigned int add_constant_got_pair(Value first, Value second) {
    return add_got_entry_pair(Entry(first), Entry(second));
  }
  void replace_got_entry(unsigned int i, const Entry& entry);
  void replace_constant_entry(unsigned int i, Value value) { replace_got_entry(i, Entry(value)); }

  // Global symbols: each returns whether it added an entry.
  bool add_symbol_got_entry(Global_symbol* symbol, unsigned int got_type);
  bool add_symbol_plt_got_entry(Global_symbol* symbol, unsigned int got_type);
  bool add_symbol_tls_got_entry(Global_symbol* symbol, unsigned int got_type) {
    return add_symbol_plt_got_entry(symbol, got_type);
  }
  void add_symbol_got_entry_with_dynreloc(Global_symbol* symbol, unsigned int got_type,
                                          Output_data_reloc_generic* relocs, unsigned int reloc_type);
  void add_symbol_got_pair_with_dynreloc(Global_symbol* symbol, unsigned int got_type,
                                         Output_data_reloc_generic* relocs, unsigned int first_type,
                                         unsigned int second_type);

  // Local symbols, keyed by (object, index, GOT type, addend).
  bool add_local_got_entry(Relobj* object, unsigned int index, unsigned int got_type) {
    return add_local(object, index, got_type, 0, false);
  }
  bool add_local_got_entry_addend(Relobj* object, unsigned int index, unsigned int got_type, uint64_t addend) {
    return add_local(object, index, got_type, addend, false);
  }
  bool add_local_plt_got_entry(Relobj* object, unsigned int index, unsigned int got_type) {
    return add_local(object, index, got_type, 0, true);
  }
  bool add_local_tls_got_entry(Relobj* object, unsigned int index, unsigned int got_type) {
    return add_local_plt_got_entry(object, index, got_type);
  }
  void add_local_got_entry_with_dynreloc(Relobj* object, unsigned int index, unsigned int got_type,
                                         Output_data_reloc_generic* relocs, unsigned int reloc_type) {
    add_local_got_entry_with_dynreloc_addend(object, index, got_type, relocs, reloc_type, 0);
  }
  void add_local_got_entry_with_dynreloc_addend(Relobj* object, unsigned int index, unsigned int got_type,
                                                Output_data_reloc_generic* relocs, unsigned int reloc_type,
                                                uint64_t addend);
  void add_local_got_pair_with_dynreloc(Relobj* object, unsigned int index, unsigned int shndx, unsigned int got_type,
                                        Output_data_reloc_generic* relocs, unsigned int reloc_type) {
    add_local_got_pair_with_dynreloc_addend(object, index, shndx, got_type, relocs, reloc_type, 0);
  }
  void add_local_got_pair_with_dynreloc_addend(Relobj* object, unsigned int index, unsigned int shndx,
                                               unsigned int got_type, Output_data_reloc_generic* relocs,
                                               unsigned int reloc_type, uint64_t addend);
  void add_local_tls_got_pair(Relobj* object, unsigned int index, unsigned int got_type,
                              Output_data_reloc_generic* relocs, unsigned int reloc_type);

  // Incremental updates: the slots the previous output's symbols keep.
  virtual void reserve_slot_bytes(unsigned int i);
  void reserve_local_got_slot(unsigned int i, Relobj* object, unsigned int index, unsigned int got_type);
  void reserve_global_got_slot(unsigned int i, Global_symbol* symbol, unsigned int got_type);

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  // The writer's body, on a caller's view of the table's size.
  void write_entries(unsigned char* view, uint64_t view_size);

 private:
  void do_write(unsigned char* view, uint64_t view_size);
  bool add_local(Relobj* object, unsigned int index, unsigned int got_type, uint64_t addend,
                 bool use_plt_or_tls_offset);
  // The slot of a late entry, from the free list of an incremental update,
  // into *INDEX. False when the link has no patch space or the free list
  // handed out bytes past the entries: the caller's own internal error.
  bool allocate_late(unsigned int length, unsigned int* index);

  std::vector<Entry> entries_;
  Free_list free_list_;
};

}  // namespace quarry

#endif
