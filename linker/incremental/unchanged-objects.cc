// The objects that stand for unchanged inputs of an incremental update.
// They never read their files: what they give the link comes from the
// previous output's record of the input and its symbol table. A shared
// library gives its soname and its global symbols, and hands back the copy
// relocations the previous output made against it; a relocatable object
// gives its sections where they lie and its global and local symbols.
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/base/changed-bytes.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"
#include "linker/base/worker-team.h"
#include "linker/incremental/incremental-relocs.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

std::pair<int64_t, int64_t> recorded_mtime(const Input_reader* reader) {
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  reader->do_input_mtime(&seconds, &nanoseconds);
  return {seconds, nanoseconds};
}

// The symbol OLD of the previous output as an input symbol of an unchanged
// input, with SHNDX and VALUE: a local binding there was a global's that
// the link made local.
template <int size, bool big_endian>
void rebuild_symbol(const Incremental_binary::Old_symbol& old, unsigned int shndx, uint64_t value,
                    unsigned char* bytes) {
  unsigned int binding = old.info >> 4;
  if (binding == elf::STB_LOCAL) binding = elf::STB_GLOBAL;
  elf::Sym_write<size, big_endian> sym(bytes);
  sym.put_st_name(0);
  sym.put_st_info(static_cast<unsigned char>((binding << 4) | (old.info & 0xf)));
  sym.put_st_other(old.other);
  sym.put_st_shndx(static_cast<uint16_t>(shndx));
  sym.put_st_value(static_cast<typename elf::Elf_types<size>::Addr>(value));
  sym.put_st_size(static_cast<typename elf::Elf_types<size>::Xword>(old.size));
}

// Whether OBJECT itself defines SYMBOL (a common symbol does not count).
bool defines(const Object* object, const Global_symbol* symbol) {
  if (symbol == nullptr || symbol->source() != Global_symbol::FROM_OBJECT || symbol->object() != object) return false;
  bool is_ordinary = false;
  const unsigned int shndx = symbol->shndx(&is_ordinary);
  return is_ordinary ? shndx != elf::SHN_UNDEF : !is_common_section_index(shndx);
}

// What an object that never reads its file cannot answer about the file:
// its sections as input sections, its symbol reading and member tests.
// Each is the caller's mistake.
template <class Base>
class Without_input_file : public Base {
 public:
  using Base::Base;
  void do_read_symbols(Symbol_read_data*) override { internal_unreachable(); }
  Member_answer do_should_include_member(Global_symbol_table*, Output_layout*, Symbol_read_data*,
                                         std::string*) override {
    internal_unreachable();
  }
  void do_for_all_global_symbols(Symbol_read_data*, Symbol_visitor_base*) override {}
  const unsigned char* do_section_contents(unsigned int, uint64_t*, bool) override { internal_unreachable(); }
  uint64_t do_section_size(unsigned int) override { internal_unreachable(); }
  std::string do_section_name(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_flags(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_entsize(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_address(unsigned int) override { internal_unreachable(); }
  uint32_t do_section_type(unsigned int) override { internal_unreachable(); }
  uint32_t do_section_link(unsigned int) override { internal_unreachable(); }
  uint32_t do_section_info(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_addralign(unsigned int) override { internal_unreachable(); }
  Xindex_table* do_initialize_xindex() override { internal_unreachable(); }
};

template <int size, bool big_endian>
class Sized_incr_dynobj : public Without_input_file<Dynobj> {
 public:
  Sized_incr_dynobj(const std::string& name, Incremental_binary* previous, unsigned int index,
                    const Input_reader* reader);

  bool is_incremental_object() const override { return true; }
  std::pair<int64_t, int64_t> input_modification_time() override { return recorded_mtime(reader_); }
  void do_layout(Global_symbol_table*, Output_layout*, Symbol_read_data*) override {}
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined, size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &symbols_; }

 private:
  Incremental_binary* previous_;
  unsigned int index_;
  const Input_reader* reader_;
  std::vector<Global_symbol*> symbols_;
  size_t defined_count_ = 0;
};

template <int size, bool big_endian>
Sized_incr_dynobj<size, big_endian>::Sized_incr_dynobj(const std::string& name, Incremental_binary* previous,
                                                       unsigned int index, const Input_reader* reader)
    : Without_input_file<Dynobj>(name, nullptr, 0), previous_(previous), index_(index), reader_(reader) {
  const unsigned int flags = reader->do_input_flags();
  internal_assert((flags & 0xff) == INCREMENTAL_INPUT_SHARED_LIBRARY);
  set_recorded_flags((flags & incremental_format::system_directory_flag) != 0,
                     (flags & incremental_format::as_needed_flag) != 0);
  // The update's checks have seen the soname inside the string table.
  const char* soname = previous->do_incremental_string(previous->do_info_word(index, 0));
  set_soname(soname != nullptr ? soname : name);
  set_shnum(0);
}

template <int size, bool big_endian>
void Sized_incr_dynobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data*,
                                                         Output_layout*) {
  const uint32_t count = previous_->do_info_word(index_, 4);
  symbols_.assign(count, nullptr);
  // Several names of one variable share its copy: it is handed on once.
  std::set<uint64_t> copied;
  constexpr uint32_t defined_here = incremental_format::defined_in_library;
  constexpr uint32_t copied_here = defined_here | incremental_format::copied_from_library;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t word = previous_->do_info_word(index_, 8 + 4 * uint64_t{k});
    const uint64_t symndx = word & 0x3fffffffu;
    Incremental_binary::Old_symbol old;
    const int64_t slot = previous_->do_global_slot(symndx);
    internal_assert(slot >= 0 && previous_->do_old_symbol(symndx, &old));
    const bool defined = (word & defined_here) != 0;
    unsigned char bytes[elf::Elf_sizes<size>::sym_size];
    // Any defined index will do: the library has no sections to look at.
    rebuild_symbol<size, big_endian>(old, defined ? 1 : elf::SHN_UNDEF, defined ? old.value : 0, bytes);
    // The version the previous output needed of the library's definition
    // is needed again.
    const char* version = defined ? previous_->do_previous_version(soname(), old.name) : nullptr;
    Global_symbol* symbol = symtab->add_incremental_object_symbol<size, big_endian>(
        this, old.name, version, elf::Sym<size, big_endian>(bytes), version != nullptr);
    if (defined) ++defined_count_;
    symbols_[k] = symbol;
    if (symbol == nullptr) continue;
    previous_->bind_global_symbol(static_cast<unsigned int>(slot), symbol);
    if ((word & copied_here) != copied_here || !copied.insert(old.value).second) continue;
    // A copy in a section the update does not keep has no place to stay;
    // the changed inputs' scan makes a new one where it is still needed.
    Output_section* section = previous_->old_output_section(old.shndx);
    if (section == nullptr || !section->address_is_set()) continue;
    previous_->add_pending_copy_reloc(symbol, section, old.value - section->address());
  }
}

template <int size, bool big_endian>
void Sized_incr_dynobj<size, big_endian>::do_get_global_symbol_counts(const Global_symbol_table*, size_t* defined,
                                                                      size_t* used) const {
  *defined = defined_count_;
  size_t count = 0;
  for (const Global_symbol* symbol : symbols_) {
    if (!defines(this, symbol)) continue;
    internal_assert(symbol->dynsym_index() != 0);
    if (symbol->dynsym_index() != 0xffffffffu) ++count;
  }
  *used = count;
}

// An unchanged relocatable object or archive member: its sections already
// lie in the output where the previous output put them, and its global and
// local symbols come back from the old symbol table.
template <int size, bool big_endian>
class Sized_relobj_incr : public Without_input_file<Sized_relobj<size, big_endian>> {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  static constexpr uint64_t section_record_size = size == 32 ? 16 : 24;

  Sized_relobj_incr(const std::string& name, Incremental_binary* previous, unsigned int index,
                    const Input_reader* reader);

  bool is_incremental_object() const override { return true; }
  std::pair<int64_t, int64_t> input_modification_time() override { return recorded_mtime(reader_); }
  unsigned int elf_file_type() const override { return elf::ET_REL; }
  void do_layout(Global_symbol_table* symtab, Output_layout* layout, Symbol_read_data* data) override;
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;
  // The object's COMDAT groups, claimed before any input is read.
  void claim_comdat_groups(Output_layout* layout);
  // The bytes already in the output file, and the output section's name.
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* length, bool cache) override;
  std::string do_section_name(unsigned int shndx) override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined, size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &symbols_; }

  uint32_t do_local_symbol_count() const override { return local_count_; }
  uint32_t do_output_local_symbol_count() const override { return local_count_; }
  uint64_t do_local_symbol_offset() const override { return local_offset_; }
  void do_layout_deferred_sections(Output_layout*) override {}
  void do_map_local_symbols(Local_symbol_names*) override {}
  void do_list_local_names(Local_symbol_names* names) override;
  void do_count_local_symbols(Strtab_pool<char>* pool, Strtab_pool<char>* dynpool) override;
  void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout) override {
    read_recorded_relocs();
    number_recorded_relocs(layout);
  }
  // The scan in two parts: what touches only the object (its records'
  // counts, its run of relocations read out of the previous output), on
  // any thread; then, in registry order, the dynamic relocations made
  // again and the run numbered on from the objects before.
  void read_recorded_relocs();
  void number_recorded_relocs(Output_layout* layout);
  void do_relocate(Global_symbol_table* symtab, Output_layout* layout, Output_image_file* output) override;
  void do_settle_local_values(Local_settling* progress, Global_symbol_table*) override {
    progress->numbered = local_count_;
  }
  unsigned int do_number_local_symbols(unsigned int first_index, off_t off) override {
    first_local_index_ = first_index;
    local_offset_ = static_cast<uint32_t>(off);
    return first_index + local_count_;
  }
  unsigned int symtab_index(unsigned int) const override { internal_unreachable(); }
  unsigned int dynsym_index(unsigned int) const override { internal_unreachable(); }
  void set_needs_output_dynsym_entry(unsigned int) override { internal_unreachable(); }
  uint64_t do_local_symbol_value(unsigned int, uint64_t) const override { internal_unreachable(); }
  bool do_local_is_tls(unsigned int) const override { internal_unreachable(); }
  unsigned int do_set_local_dynsym_indexes(unsigned int index) override { return index; }
  unsigned int do_set_local_dynsym_offset(off_t) override { return 0; }

 private:
  // A local symbol of the previous output; its name is NAME_LENGTH bytes
  // at NAME_AT of the object's own copy of the names (the previous
  // output's table may be written over before the symbols are).
  struct Local_symbol {
    Address value;
    uint64_t name_at;
    uint32_t name_length;
    uint32_t symbol_size;
    unsigned int shndx;
    unsigned int type;
  };
  void read_local_symbols();
  const char* local_name(const Local_symbol& local) const { return names_.data() + local.name_at; }
  uint32_t word(uint64_t at) const { return previous_->do_info_word(index_, at); }
  uint64_t address_word(uint64_t at) const {
    if constexpr (size == 32) return word(at);
    const uint64_t low = word(at), high = word(at + 4);
    return big_endian ? (low << 32) | high : (high << 32) | low;
  }
  uint32_t section_count() const { return word(0); }
  uint64_t section_record(uint32_t p) const { return 32 + section_record_size * p; }
  uint64_t symbol_record(uint32_t k) const {
    return section_record(section_count()) + uint64_t{incremental_format::symbol_record_size} * k;
  }

  Incremental_binary* previous_;
  unsigned int index_;
  const Input_reader* reader_;
  std::vector<Global_symbol*> symbols_;
  size_t defined_count_ = 0;
  uint32_t local_count_ = 0;
  uint32_t first_local_index_ = 0;
  uint32_t local_offset_ = 0;
  std::vector<Local_symbol> local_symbols_;
  std::string names_;
  // The recorded relocations of the object's global symbols: one run of
  // the previous output's records, carried to the new output's run.
  uint32_t reloc_offset_ = 0xffffffffu;
  uint32_t reloc_count_ = 0;
  uint32_t reloc_output_index_ = 0;
  // In the previous output, which stays mapped and unwritten until the
  // close: the new image is a copy of it, or a private mapping of the file.
  const unsigned char* recorded_relocs_ = nullptr;
  // The run lies outside its section: reported in the object's turn.
  bool relocs_outside_ = false;
};

template <int size, bool big_endian>
Sized_relobj_incr<size, big_endian>::Sized_relobj_incr(const std::string& name, Incremental_binary* previous,
                                                       unsigned int index, const Input_reader* reader)
    : Without_input_file<Sized_relobj<size, big_endian>>(name, nullptr, 0),
      previous_(previous),
      index_(index),
      reader_(reader) {
  const unsigned int flags = reader->do_input_flags();
  const unsigned int kind = flags & 0xff;
  internal_assert(kind == INCREMENTAL_INPUT_OBJECT || kind == INCREMENTAL_INPUT_ARCHIVE_MEMBER);
  this->set_recorded_flags((flags & incremental_format::system_directory_flag) != 0, false);
  this->set_shnum(section_count() + 1);
  previous->bind_input_object(index, this);
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::do_layout(Global_symbol_table*, Output_layout* layout, Symbol_read_data*) {
  internal_assert(layout->incremental_inputs() != nullptr);
  const unsigned int count = this->shnum();
  this->output_sections_.assign(count, nullptr);
  this->section_offsets_.assign(count, Sized_relobj<size, big_endian>::invalid_address);
  // 32-bit records have no room for a 64-bit all-ones offset: theirs is
  // the 32-bit one, which means the same.
  const uint64_t no_offset = size == 32 ? 0xffffffffu : ~uint64_t{0};
  // The debugger index reads the kept debugging sections from the output.
  std::vector<unsigned int> debug_info, debug_types;
  for (unsigned int i = 1; i < count; ++i) {
    const uint64_t at = section_record(i - 1);
    const char* name = previous_->do_incremental_string(word(at));
    const uint32_t out_shndx = word(at + 4);
    const uint64_t offset = address_word(at + 8);
    const uint64_t bytes = address_word(at + 8 + size / 8);
    report_input_section(layout, this, i, name, bytes);
    if (out_shndx == 0 || offset == no_offset) continue;
    Output_section* os = previous_->old_output_section(out_shndx);
    internal_assert(os != nullptr);
    this->output_sections_[i] = os;
    this->section_offsets_[i] = static_cast<Address>(offset);
    if (link_params->options().gdb_index()) {
      if (strcmp(os->name(), ".debug_info") == 0) debug_info.push_back(i);
      if (strcmp(os->name(), ".debug_types") == 0) debug_types.push_back(i);
    }
  }
  const uint32_t groups = word(24);
  const uint64_t first_group = symbol_record(word(4));
  for (uint32_t j = 0; j < groups; ++j) {
    const char* signature = previous_->do_incremental_string(word(first_group + 4 * uint64_t{j}));
    if (signature == nullptr || *signature == '\0') {
      report_object_error(this, _("COMDAT group has no signature"));
      continue;
    }
    Kept_section* kept = nullptr;
    if (layout->register_comdat_signature(signature, this, j, true, true, &kept) || kept->object() == this)
      report_comdat_group(layout, this, signature);
    else
      report_object_error(this, _("COMDAT group %s included twice in incremental link"), signature);
  }
  for (unsigned int shndx : debug_info) layout->scan_object_for_gdb_index(false, this, nullptr, 0, shndx, 0, 0);
  for (unsigned int shndx : debug_types) layout->scan_object_for_gdb_index(true, this, nullptr, 0, shndx, 0, 0);
}

// The copy of a group that an unchanged object holds lies in the output
// already, so it stays the kept one: a changed input read before it that
// now carries the group too drops its own copy, as a later one does.
template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::claim_comdat_groups(Output_layout* layout) {
  const uint32_t groups = word(24);
  const uint64_t first_group = symbol_record(word(4));
  for (uint32_t j = 0; j < groups; ++j) {
    const char* signature = previous_->do_incremental_string(word(first_group + 4 * uint64_t{j}));
    if (signature == nullptr || *signature == '\0') continue;
    Kept_section* kept = nullptr;
    layout->register_comdat_signature(signature, this, j, true, true, &kept);
  }
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::do_add_symbols(Global_symbol_table* symtab, Symbol_read_data*,
                                                         Output_layout*) {
  const uint32_t count = word(4);
  symbols_.assign(count, nullptr);
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t at = symbol_record(k);
    const uint32_t symndx = word(at);
    const uint32_t section = word(at + 4);
    Incremental_binary::Old_symbol old;
    // A global the link made local (hidden, or by a version script) lies
    // among the previous output's local symbols and has no global slot;
    // it is entered again all the same, with its old visibility, so that
    // the changed inputs and the dynamic tags find it.
    const int64_t slot = previous_->do_global_slot(symndx);
    if (!previous_->do_old_symbol(symndx, &old)) continue;
    unsigned int binding = old.info >> 4;
    if (binding == elf::STB_LOCAL) binding = elf::STB_GLOBAL;
    const unsigned int type = old.info & 0xf;
    uint64_t value = 0;
    unsigned int shndx = elf::SHN_UNDEF;
    if (section != 0 && section != incremental_format::not_in_object) {
      if (old.shndx == elf::SHN_ABS) {
        value = old.value;
        shndx = elf::SHN_ABS;
      } else {
        Output_section* os = previous_->old_output_section(old.shndx);
        internal_assert(os != nullptr && os->has_fixed_layout() && section < this->shnum() &&
                        this->output_sections_[section] == os);
        // Symbol values are relative to their input section; a TLS one's
        // output value is already relative to its segment.
        value = old.value - this->section_offsets_[section];
        if (type != elf::STT_TLS) value -= os->address();
        shndx = section;
      }
    }
    unsigned char bytes[elf::Elf_sizes<size>::sym_size];
    rebuild_symbol<size, big_endian>(old, shndx, value, bytes);
    Global_symbol* symbol = symtab->add_incremental_object_symbol<size, big_endian>(this, old.name, nullptr,
                                                                                    elf::Sym<size, big_endian>(bytes));
    if (shndx != elf::SHN_UNDEF) ++defined_count_;
    // What the linker defined in the previous output and nothing defines
    // now comes back where it was. One it made local (the GOT's and the
    // dynamic section's symbols) it defines again over its own tables,
    // whose room must stay free for them.
    if (symbol != nullptr && section == incremental_format::not_in_object && slot >= 0 &&
        (symbol->is_undefined() || symbol->is_common())) {
      const unsigned int visibility = old.other & 3;
      if (old.shndx == elf::SHN_ABS) {
        symbol = symtab->define_as_constant(old.name, nullptr, origin_linker_other, old.value, old.size, type, binding,
                                            visibility, 0, false, false);
      } else {
        Output_section* os = previous_->old_output_section(old.shndx);
        internal_assert(os != nullptr && os->has_fixed_layout());
        const uint64_t offset = old.value - os->address();
        if (old.size != 0) os->reserve_free_space(static_cast<int64_t>(offset), static_cast<int64_t>(old.size));
        symbol = symtab->define_in_output_data(old.name, nullptr, origin_linker_other, os, offset, old.size, type,
                                               binding, visibility, 0, false, false);
      }
    }
    symbols_[k] = symbol;
    if (symbol != nullptr && slot >= 0) previous_->bind_global_symbol(static_cast<unsigned int>(slot), symbol);
  }
}

template <int size, bool big_endian>
const unsigned char* Sized_relobj_incr<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* length,
                                                                              bool) {
  internal_assert(shndx != 0 && shndx < this->shnum() && this->output_sections_[shndx] != nullptr);
  Output_section* os = this->output_sections_[shndx];
  internal_assert(os->offset_is_set());
  const uint64_t at = section_record(shndx - 1);
  *length = address_word(at + 8 + size / 8);
  // The output file still holds the previous output there.
  return previous_->output_file()->get_output_view(os->offset() + static_cast<int64_t>(this->section_offsets_[shndx]),
                                                   static_cast<int64_t>(*length));
}

template <int size, bool big_endian>
std::string Sized_relobj_incr<size, big_endian>::do_section_name(unsigned int shndx) {
  internal_assert(shndx != 0 && shndx < this->shnum() && this->output_sections_[shndx] != nullptr);
  return this->output_sections_[shndx]->name();
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::do_get_global_symbol_counts(const Global_symbol_table*, size_t* defined,
                                                                      size_t* used) const {
  *defined = defined_count_;
  size_t count = 0;
  for (const Global_symbol* symbol : symbols_)
    if (defines(this, symbol)) ++count;
  *used = count;
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::read_local_symbols() {
  local_count_ = word(12);
  const uint64_t first = word(8) / elf::Elf_sizes<size>::sym_size;
  local_symbols_.clear();
  local_symbols_.reserve(local_count_);
  names_.clear();
  const bool debug = link_params->options_valid() && link_params->is_debugging(DEBUG_INCREMENTAL);
  for (uint32_t k = 0; k < local_count_; ++k) {
    Incremental_binary::Old_symbol old;
    internal_assert(previous_->do_old_symbol(first + k, &old));
    if (debug) link_params->errors()->emit_debug(_("Local symbol %d: %s"), k, old.name);
    const size_t length = strlen(old.name);
    local_symbols_.push_back(Local_symbol{static_cast<Address>(old.value), names_.size(), static_cast<uint32_t>(length),
                                          static_cast<uint32_t>(old.size), old.shndx,
                                          static_cast<unsigned int>(old.info & 0xf)});
    names_.append(old.name, length);
    names_.push_back('\0');
  }
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::do_list_local_names(Local_symbol_names* names) {
  read_local_symbols();
  names->symtab.clear();
  names->symtab.reserve(local_symbols_.size());
  for (const Local_symbol& local : local_symbols_)
    names->symtab.push_back(Local_symbol_names::Name{
        local_name(local), local.name_length, Strtab_pool<char>::string_hash(local_name(local), local.name_length)});
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::do_count_local_symbols(Strtab_pool<char>* pool, Strtab_pool<char>*) {
  read_local_symbols();
  for (const Local_symbol& local : local_symbols_)
    pool->add_with_length(local_name(local), local.name_length, true, nullptr);
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::read_recorded_relocs() {
  const uint32_t count = word(4);
  std::vector<uint32_t>& counts = this->incremental_reloc_counts();
  counts.assign(symbols_.size(), 0);
  reloc_offset_ = 0xffffffffu;
  reloc_count_ = 0;
  for (uint32_t k = 0; k < count && k < symbols_.size(); ++k) {
    const uint64_t at = symbol_record(k);
    const uint32_t n = word(at + 12);
    if (n == 0) continue;
    if (reloc_offset_ == 0xffffffffu) reloc_offset_ = word(at + 16);
    reloc_count_ += n;
    counts[k] += n;
  }
  if (reloc_count_ == 0) return;
  const uint64_t bytes = uint64_t{reloc_count_} * incremental_reloc_entry_size();
  recorded_relocs_ = previous_->do_recorded_relocs(reloc_offset_, bytes);
  relocs_outside_ = recorded_relocs_ == nullptr;
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::number_recorded_relocs(Output_layout* layout) {
  Incremental_input_log* log = layout->incremental_inputs();
  internal_assert(log != nullptr);
  // The dynamic relocations the previous output made at this object's
  // places are made again, in the same order, against the symbols of the
  // same names (the update's checks have matched each name to one of
  // the object's globals), and counted as the object's for the next
  // update.
  if (word(20) != 0) {
    std::vector<Incremental_binary::Old_dynamic_reloc> relocs;
    if (!previous_->do_dynamic_relocs_of(index_, &relocs))
      report_damaged_incremental_record(_("dynamic relocations of an unchanged input"));
    std::unordered_map<std::string_view, Global_symbol*> by_name;
    for (Global_symbol* symbol : symbols_)
      if (symbol != nullptr) by_name.emplace(symbol->name(), symbol);
    Target* target = &link_params->target();
    for (const Incremental_binary::Old_dynamic_reloc& reloc : relocs) {
      auto found = by_name.find(reloc.name);
      if (found == by_name.end() || reloc.shndx >= this->shnum() || this->output_sections_[reloc.shndx] == nullptr)
        report_damaged_incremental_record(_("dynamic relocation against no symbol of its input"));
      target->emit_recorded_dynamic_reloc(layout, found->second, reloc.type, this, reloc.shndx, reloc.offset,
                                          reloc.addend);
    }
  }
  // The records of one object's symbols are one run, in symbol order; the
  // new output numbers them on from the runs of the objects before.
  {
    const std::vector<uint32_t>& counts = this->incremental_reloc_counts();
    Hold_lock hold(log->reloc_count_lock());
    reloc_output_index_ = log->reloc_count();
    std::vector<uint32_t>& bases = this->incremental_reloc_bases();
    bases.assign(counts.size(), 0);
    uint32_t running = reloc_output_index_;
    for (size_t g = 0; g < counts.size(); ++g) {
      bases[g] = running;
      running += counts[g];
    }
    log->set_reloc_count(running);
  }
  if (relocs_outside_) report_damaged_incremental_record(_("relocation records outside their section"));
}

template <int size, bool big_endian>
void Sized_relobj_incr<size, big_endian>::do_relocate(Global_symbol_table*, Output_layout* layout,
                                                      Output_image_file* output) {
  if (reloc_count_ != 0) {
    Incremental_input_log* log = layout->incremental_inputs();
    internal_assert(log != nullptr);
    Output_data_space* relocs = log->relocs_data();
    internal_assert(relocs->offset_is_set() && relocs->size_is_final());
    const unsigned int entry = incremental_reloc_entry_size();
    const uint64_t at = uint64_t{reloc_output_index_} * entry;
    const uint64_t bytes = uint64_t{reloc_count_} * entry;
    internal_assert(at <= relocs->data_size() && bytes <= relocs->data_size() - at);
    unsigned char* view =
        output->get_output_view(relocs->offset() + static_cast<int64_t>(at), static_cast<int64_t>(bytes));
    // Each record names its output section by index, which may have changed.
    auto new_shndx = [this](unsigned int old_shndx) -> unsigned int {
      const Output_section* os = previous_->old_output_section(old_shndx);
      if (os == nullptr) return 0;
      internal_assert(os->out_shndx() != 0);
      return os->out_shndx();
    };
    // The image is the previous output's bytes: the run lies where it did
    // when the objects before it kept their counts.
    Output_image_file* old = previous_->output_file();
    const bool in_place = image_holds_previous_output() && previous_->remade_sections_keep_their_indexes() &&
                          recorded_relocs_ - old->get_input_view(0, 0) == relocs->offset() + static_cast<int64_t>(at);
    if (!carry_recorded_relocs<size, big_endian>(recorded_relocs_, reloc_count_, view, new_shndx, in_place))
      report_damaged_incremental_record(_("relocation in no kept section"));
  }

  const Output_section* symtab_section = layout->symtab_section();
  if (symtab_section == nullptr || local_symbols_.empty()) return;
  constexpr int sym_size = elf::Elf_sizes<size>::sym_size;
  const uint64_t bytes = uint64_t{local_count_} * sym_size;
  internal_assert(local_symbols_.size() == local_count_);
  unsigned char* view = output->get_output_view(symtab_section->offset() + static_cast<int64_t>(local_offset_),
                                                static_cast<int64_t>(bytes));
  const Strtab_pool<char>* pool = layout->sympool();
  // An object whose symbols stay where they were finds each entry as the
  // previous output wrote it: only a changed one is stored.
  const bool only_changes = image_holds_previous_output();
  unsigned char* p = view;
  for (uint32_t k = 0; k < local_count_; ++k) {
    const Local_symbol& local = local_symbols_[k];
    unsigned int shndx = local.shndx;
    if (shndx == elf::SHN_XINDEX) {
      // The old index lies in the previous output's extended-index table,
      // which these objects do not read.
      report_damaged_incremental_record(_("local symbol with an extended section index"));
    } else if (shndx != elf::SHN_UNDEF && shndx < elf::SHN_LORESERVE) {
      const Output_section* os = previous_->old_output_section(shndx);
      if (os == nullptr) report_damaged_incremental_record(_("local symbol in no kept section"));
      shndx = os->out_shndx();
      internal_assert(shndx != 0);
      if (shndx >= elf::SHN_LORESERVE) {
        internal_assert(layout->symtab_xindex() != nullptr);
        add_extended_index_entry(layout->symtab_xindex(), first_local_index_ + k, shndx);
        shndx = elf::SHN_XINDEX;
      }
    }
    unsigned char entry[sym_size];
    elf::Sym_write<size, big_endian> sym(only_changes ? entry : p);
    sym.put_st_name(static_cast<uint32_t>(pool->get_offset_with_length(local_name(local), local.name_length)));
    sym.put_st_value(local.value);
    sym.put_st_size(local.symbol_size);
    sym.put_st_info(static_cast<unsigned char>((elf::STB_LOCAL << 4) | local.type));
    sym.put_st_other(0);
    sym.put_st_shndx(static_cast<uint16_t>(shndx));
    if (only_changes) store_changed(p, entry, sym_size);
    p += sym_size;
  }
  internal_assert(p == view + bytes);
}

template <int size, bool big_endian>
Object* make_sized(Incremental_binary* previous, unsigned int index, unsigned int kind, const Input_reader* reader) {
  const std::string name = reader->file_name() != nullptr ? reader->file_name() : "";
  if (kind == INCREMENTAL_INPUT_SHARED_LIBRARY)
    return new Sized_incr_dynobj<size, big_endian>(name, previous, index, reader);
  return new Sized_relobj_incr<size, big_endian>(name, previous, index, reader);
}

template <int size, bool big_endian>
void scan_sized(Output_layout* layout, Relobj* const* objects, size_t count, Worker_team* team) {
  auto unchanged = [objects](size_t k) { return static_cast<Sized_relobj_incr<size, big_endian>*>(objects[k]); };
  team->for_each_block(count, 64, [&](size_t first, size_t end) {
    for (size_t k = first; k < end; ++k) unchanged(k)->read_recorded_relocs();
  });
  for (size_t k = 0; k < count; ++k) unchanged(k)->number_recorded_relocs(layout);
}

template <int size, bool big_endian>
void claim_sized(Object* object, Output_layout* layout) {
  static_cast<Sized_relobj_incr<size, big_endian>*>(object)->claim_comdat_groups(layout);
}

}  // namespace

void claim_recorded_comdat_groups(Object* object, Output_layout* layout) {
  if (object->as_dynobj() != nullptr) return;
  switch (link_params->size_and_endianness()) {
    case 0:
      return claim_sized<32, false>(object, layout);
    case 1:
      return claim_sized<32, true>(object, layout);
    case 2:
      return claim_sized<64, false>(object, layout);
    case 3:
      return claim_sized<64, true>(object, layout);
    default:
      internal_unreachable();
  }
}

void scan_unchanged_objects(Output_layout* layout, Relobj* const* objects, size_t count, Worker_team* team) {
  switch (link_params->size_and_endianness()) {
    case 0:
      return scan_sized<32, false>(layout, objects, count, team);
    case 1:
      return scan_sized<32, true>(layout, objects, count, team);
    case 2:
      return scan_sized<64, false>(layout, objects, count, team);
    case 3:
      return scan_sized<64, true>(layout, objects, count, team);
    default:
      internal_unreachable();
  }
}

Object* make_sized_incremental_object(Incremental_binary* previous, unsigned int index, unsigned int kind,
                                      const Input_reader* reader) {
  switch (link_params->size_and_endianness()) {
    case 0:
      return make_sized<32, false>(previous, index, kind, reader);
    case 1:
      return make_sized<32, true>(previous, index, kind, reader);
    case 2:
      return make_sized<64, false>(previous, index, kind, reader);
    case 3:
      return make_sized<64, true>(previous, index, kind, reader);
    default:
      internal_unreachable();
  }
}

}  // namespace quarry
