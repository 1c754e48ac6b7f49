// The MIPS global symbol: the generic symbol of the link's class with the
// bookkeeping the MIPS back end keeps per symbol (how it is referenced,
// which GOT area it belongs to, which PLT and stub entries it has). The
// target makes every global symbol of a MIPS link in storage of its own;
// the members are plain values, so the symbol table may end them without
// a destructor of their own.
#ifndef LINKER_TARGETS_MIPS_SYMBOL_MIPS_H
#define LINKER_TARGETS_MIPS_SYMBOL_MIPS_H

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "linker/symbols/symtab.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry {

class Mips16_stub_section;

// The ISA mode of code named by a symbol's st_other.
inline bool is_mips16_other(unsigned char st_other) { return (st_other & elf::STO_MIPS16) == elf::STO_MIPS16; }
inline bool is_micromips_other(unsigned char st_other) { return (st_other & elf::STO_MIPS_ISA) == elf::STO_MICROMIPS; }

template <int size>
class Mips_global_symbol : public Sized_global_symbol<size> {
 public:
  static constexpr uint32_t none = 0xffffffffu;
  // GOT areas: the normal global area, relocation-only, or none at all.
  enum Got_area : uint32_t { got_area_normal = 0, got_area_reloc_only = 1, got_area_none = 2 };

  bool is_mips16() const { return is_mips16_other(this->st_other()); }
  bool is_micromips() const { return is_micromips_other(this->st_other()); }

  // Pointers, words, then flags: a link makes one of these per global
  // symbol.
  Mips16_stub_section* fn_stub = nullptr;
  Mips16_stub_section* call_stub = nullptr;
  uint32_t la25_stub_offset = none;
  uint32_t lazy_stub_offset = 0;
  uint32_t global_got_area = got_area_none;
  uint32_t min_got_offset = none;
  // The key of its standard GOT word (no addend, no page) in the link's
  // GOT, none until the scan asks for one: found without a search by
  // every GOT reference to it.
  uint32_t got_key = none;
  uint32_t plt_entry_offset = none;
  uint32_t comp_plt_entry_offset = none;
  // Set while the objects are scanned side by side (an atomic store): a
  // byte of its own, apart from the bits below.
  bool referenced_outside_mips16 = false;
  // Bits that only steps one at a time write (the making of the symbol,
  // the scan, the stub and PLT layout); the steps side by side only read
  // them.
  bool branched_from_nonpic : 1 = false;
  bool static_reloc_seen : 1 = false;
  bool noncall_reference_seen : 1 = false;
  bool address_taken : 1 = false;
  bool got_only_for_calls : 1 = true;
  bool in_lazy_stubs : 1 = false;
  // Left the lazy stubs while its place in their list is not yet dropped.
  bool lazy_stub_removed : 1 = false;
  bool wants_standard_plt : 1 = false;
  bool wants_compressed_plt : 1 = false;
  // The names the ABI gives a meaning, told when the symbol is made: every
  // relocation against a global asks, and its name is cold memory.
  bool is_gp_disp : 1 = false;
  bool is_gnu_local_gp : 1 = false;
};

// Where the MIPS symbols live: slabs the target owns, handed out in the
// order the symbol table asks. The table ends each symbol; the slabs go
// with the target. Symbols are only made while symbols are added or
// defined, one at a time (the table's own list of them takes no lock
// either), so the storage takes none.
template <int size>
class Mips_symbol_storage {
 public:
  Mips_symbol_storage() = default;
  ~Mips_symbol_storage();
  Mips_symbol_storage(const Mips_symbol_storage&) = delete;
  Mips_symbol_storage& operator=(const Mips_symbol_storage&) = delete;

  Mips_global_symbol<size>* make();

 private:
  // A slab's pages are made present by the one call that maps it: a link
  // of half a million symbols would otherwise take a fault per page, on
  // the thread that adds the symbols, one input after another. With
  // threads the next slab is mapped on a helper while this one fills.
  static constexpr size_t slab_bytes = size_t{1} << 21;
  static unsigned char* map_slab();
  void take_slab();
  std::vector<unsigned char*> slabs_;
  unsigned char* next_ = nullptr;
  size_t room_ = 0;
  // The helper runs detached: nothing waits for it but the next slab.
  std::future<unsigned char*> ahead_;
};

// Whether SYMBOL's references bind inside the output: hidden or internal,
// defined here and forced local or without a dynamic symbol, in an
// executable or under -Bsymbolic; a protected function answers
// PROTECTED_FUNCTION (whether its address may be taken as its own).
bool mips_resolves_locally(const Global_symbol* symbol, bool has_dynsym_index, bool protected_function);

}  // namespace quarry

#endif
