// The value record of one local symbol of a relocatable object: where it
// goes in the output .symtab and .dynsym, its input section and kind, and its
// output value. The same record carries a global symbol's value through the
// generic relocation loop, so a target's relocation step sees one form for
// both. A section symbol of a merged section has no single output value; its
// record points at a Merged_local_value that maps input offsets to output
// addresses.
#ifndef LINKER_RELOCS_SYMBOL_VALUE_H
#define LINKER_RELOCS_SYMBOL_VALUE_H

#include <cstdint>
#include <memory>
#include <cstddef>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"

namespace quarry {

class Merged_range_list;
class Relobj;

// The value of one section symbol of a merged section: the output place of
// the input byte an addend names. For the owning object's relocation pass
// the record holds the section's merged ranges (in input order) and where
// the last lookup landed, so that lookups in input order take the next
// range without a search; a lookup outside every range falls back to the
// object's merged-section data, which reports it. The records set up for a
// pass belong to that pass alone (Local_merge_maps); the GOT and
// dynamic-relocation writers of other final-stage tasks, which read local
// values of any object at the same time, ask the object itself and never
// see a record being set up or released, so the cursor needs no lock.
template <int size>
class Merged_local_value {
 public:
  using Address = typename elf::Elf_types<size>::Addr;

  Merged_local_value(Address symbol_input_value, Address output_start)
      : symbol_input_value_(symbol_input_value), output_start_(output_start) {}
  Merged_local_value(const Merged_local_value&) = delete;
  Merged_local_value& operator=(const Merged_local_value&) = delete;

  Address symbol_input_value() const { return symbol_input_value_; }
  Address output_start() const { return output_start_; }

  void initialize_input_to_output_map(const Relobj* object, unsigned int input_shndx);
  void free_input_to_output_map();

  Address merged_value(const Relobj* object, unsigned int input_shndx, Address addend) const;
  Address value_from_output_section(const Relobj* object, unsigned int input_shndx, Address input_offset) const;

 private:
  Address symbol_input_value_;
  Address output_start_;
  // Set while a relocation pass owns the record: the section's ranges, and
  // the output address of the merged data's first byte (the record's
  // output start plus the data's place in its output section).
  const Merged_range_list* ranges_ = nullptr;
  Address data_start_ = 0;
  // The range the last lookup fell in, by its index among the ranges: a
  // section's relocations mostly name its strings in input order, and a
  // string may be named at any of its bytes. Used only by the owning pass.
  mutable uint64_t last_range_start_ = 0;
  mutable uint64_t last_range_end_ = 0;
  mutable Address last_range_value_ = 0;
  mutable bool last_range_discarded_ = false;
  mutable size_t next_range_ = 0;
};

// The merged-section records of one object's local section symbols, by
// local symbol index, set up for lookups: built right before the
// object's relocations are applied and released right after, inside its
// relocation task.
template <int size>
class Local_merge_maps {
 public:
  Local_merge_maps() = default;
  Local_merge_maps(const Local_merge_maps&) = delete;
  Local_merge_maps& operator=(const Local_merge_maps&) = delete;

  // Takes ownership of VALUE, the record of local symbol SYMNDX, and sets
  // it up for lookups in section SHNDX of OBJECT.
  void add(unsigned int symndx, Merged_local_value<size>* value, const Relobj* object, unsigned int shndx);
  // The record of local symbol SYMNDX, or null when it has none.
  const Merged_local_value<size>* find(unsigned int symndx) const {
    return symndx < values_.size() ? values_[symndx].get() : nullptr;
  }
  // Ends every record's lookups; the records stay until the cache goes.
  void release();

 private:
  std::vector<std::unique_ptr<Merged_local_value<size>>> values_;
};

template <int size>
class Local_symbol_value {
 public:
  using Address = typename elf::Elf_types<size>::Addr;

  static constexpr uint32_t kUndecided = 0;
  static constexpr uint32_t kNoEntry = 0xffffffff;
  static constexpr uint32_t kMustHave = 0xfffffffe;

  Local_symbol_value()
      : input_shndx_(0),
        shndx_is_ordinary_(false),
        is_section_symbol_(false),
        is_tls_(false),
        is_ifunc_(false),
        holds_plain_value_(true) {
    u_.value = 0;
  }
  ~Local_symbol_value() { drop_merged(); }
  Local_symbol_value(const Local_symbol_value&) = delete;
  Local_symbol_value& operator=(const Local_symbol_value&) = delete;
  // Moves keep the merged record with exactly one owner, so a vector of
  // records can grow.
  Local_symbol_value(Local_symbol_value&& other) noexcept { take(other); }
  Local_symbol_value& operator=(Local_symbol_value&& other) noexcept {
    if (this != &other) {
      drop_merged();
      take(other);
    }
    return *this;
  }

  // .symtab slot.
  bool may_be_discarded_from_output_symtab() const {
    internal_assert(symtab_slot_ == kUndecided || symtab_slot_ == kMustHave);
    return symtab_slot_ != kMustHave;
  }
  bool has_output_symtab_entry() const {
    internal_assert(symtab_slot_ != kUndecided && symtab_slot_ != kMustHave);
    return symtab_slot_ != kNoEntry;
  }
  uint32_t output_symtab_index() const {
    internal_assert(symtab_slot_ != kUndecided && symtab_slot_ != kMustHave && symtab_slot_ != kNoEntry);
    return symtab_slot_;
  }
  void set_output_symtab_index(uint32_t index) {
    internal_assert(symtab_slot_ == kUndecided || symtab_slot_ == kMustHave);
    internal_assert(index != kUndecided && index != kMustHave && index != kNoEntry);
    symtab_slot_ = index;
  }
  void set_no_output_symtab_entry() {
    internal_assert(symtab_slot_ == kUndecided);
    symtab_slot_ = kNoEntry;
  }
  void set_must_have_output_symtab_entry() {
    internal_assert(symtab_slot_ == kUndecided || symtab_slot_ == kMustHave);
    symtab_slot_ = kMustHave;
  }

  // .dynsym slot: 0xffffffff not wanted, 0 wanted but not numbered yet.
  void set_needs_output_dynsym_entry() {
    internal_assert(!is_section_symbol_);
    dynsym_slot_ = 0;
  }
  bool needs_output_dynsym_entry() const { return dynsym_slot_ != kNoEntry; }
  bool has_output_dynsym_entry() const {
    internal_assert(dynsym_slot_ != 0);
    return dynsym_slot_ != kNoEntry;
  }
  void set_output_dynsym_index(uint32_t index) {
    internal_assert(dynsym_slot_ == 0);
    internal_assert(index != 0 && index != kNoEntry);
    dynsym_slot_ = index;
  }
  uint32_t output_dynsym_index() const {
    internal_assert(dynsym_slot_ != 0 && dynsym_slot_ != kNoEntry);
    return dynsym_slot_;
  }

  // The input section, in 27 bits: indexes past 2^27 cannot occur in a file
  // whose section headers the reader accepted.
  void set_input_shndx(unsigned int shndx, bool is_ordinary) {
    internal_assert(shndx < (1U << 27));
    input_shndx_ = shndx;
    shndx_is_ordinary_ = is_ordinary;
  }
  unsigned int input_shndx(bool* is_ordinary) const {
    *is_ordinary = shndx_is_ordinary_;
    return input_shndx_;
  }

  void set_is_section_symbol() {
    internal_assert(dynsym_slot_ == kNoEntry);
    is_section_symbol_ = true;
  }
  bool is_section_symbol() const { return is_section_symbol_; }
  void set_is_tls_symbol() { is_tls_ = true; }
  bool is_tls_symbol() const { return is_tls_; }
  void set_is_ifunc_symbol() { is_ifunc_ = true; }
  bool is_ifunc_symbol() const { return is_ifunc_; }

  // Input and output values share one slot: the output value replaces the
  // input value when the object finalises its local symbols.
  void set_input_value(Address value) { set_plain(value); }
  void set_output_value(Address value) { set_plain(value); }
  // The stored value, for callers that know the record holds one.
  Address input_value() const {
    internal_assert(holds_plain_value_);
    return u_.value;
  }
  bool holds_plain_value() const { return holds_plain_value_; }

  // Takes ownership of M.
  void set_merged_symbol_value(Merged_local_value<size>* merged) {
    internal_assert(is_section_symbol_);
    drop_merged();
    u_.merged = merged;
    holds_plain_value_ = false;
    owns_merged_ = true;
  }
  // Points at a record that outlives this one (a Local_merge_maps entry).
  void set_shared_merged_symbol_value(const Merged_local_value<size>* merged) {
    internal_assert(is_section_symbol_);
    drop_merged();
    u_.merged = const_cast<Merged_local_value<size>*>(merged);
    holds_plain_value_ = false;
    owns_merged_ = false;
  }
  const Merged_local_value<size>* merged_symbol_value() const { return holds_plain_value_ ? nullptr : u_.merged; }

  void initialize_input_to_output_map(const Relobj* object) {
    if (holds_plain_value_) return;
    internal_assert(is_section_symbol_ && shndx_is_ordinary_);
    u_.merged->initialize_input_to_output_map(object, input_shndx_);
  }
  void free_input_to_output_map() {
    if (!holds_plain_value_) u_.merged->free_input_to_output_map();
  }

  // The output value plus ADDEND, at the address width.
  Address value(const Relobj* object, Address addend) const {
    if (holds_plain_value_) return static_cast<Address>(u_.value + addend);
    internal_assert(shndx_is_ordinary_);
    return u_.merged->merged_value(object, input_shndx_, addend);
  }

 private:
  void drop_merged() {
    if (!holds_plain_value_ && owns_merged_) delete u_.merged;
  }
  void set_plain(Address value) {
    drop_merged();
    holds_plain_value_ = true;
    u_.value = value;
  }
  void take(Local_symbol_value& other) {
    symtab_slot_ = other.symtab_slot_;
    dynsym_slot_ = other.dynsym_slot_;
    input_shndx_ = other.input_shndx_;
    shndx_is_ordinary_ = other.shndx_is_ordinary_;
    is_section_symbol_ = other.is_section_symbol_;
    is_tls_ = other.is_tls_;
    is_ifunc_ = other.is_ifunc_;
    holds_plain_value_ = other.holds_plain_value_;
    owns_merged_ = other.owns_merged_;
    u_ = other.u_;
    other.holds_plain_value_ = true;
    other.u_.value = 0;
  }

  uint32_t symtab_slot_ = kUndecided;
  uint32_t dynsym_slot_ = kNoEntry;
  uint32_t input_shndx_ : 27;
  uint32_t shndx_is_ordinary_ : 1;
  uint32_t is_section_symbol_ : 1;
  uint32_t is_tls_ : 1;
  uint32_t is_ifunc_ : 1;
  uint32_t holds_plain_value_ : 1;
  bool owns_merged_ = true;
  union {
    Address value;
    Merged_local_value<size>* merged;
  } u_;
};

}  // namespace quarry

#endif
