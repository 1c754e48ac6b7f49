// The symbol table of a link: every global symbol, keyed by the pool keys of
// its name and version; resolution of clashes between inputs and with the
// linker's own definitions; commons; finalisation and output of the global
// part of .symtab and .dynsym; symbol warnings; and the cross-reference and
// symbol-count reports.
#ifndef LINKER_SYMBOLS_SYMTAB_H
#define LINKER_SYMBOLS_SYMTAB_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/workqueue.h"
#include "linker/base/zeroed-array.h"
#include "linker/symbols/string-pool.h"

namespace quarry {

class Dynobj;
class Global_symbol_table;
class Version_registry;
class Identical_section_folder;
class Map_file_writer;
class Object;
class Output_data;
class Output_image_file;
class Output_layout;
class Output_section;
class Pluginobj;
class Program_segment;
class Relobj;
class Section_reachability;
class Version_script_data;
template <int size, bool big_endian>
struct Relocate_info;
struct Symbol_name_shape;

enum Symbol_source : unsigned int {
  source_object = 0,
  source_output_data = 1,
  source_output_segment = 2,
  source_constant = 3,
  source_undefined = 4,
};

// Where a symbol defined relative to a segment counts from.
enum Segment_value_base : unsigned int {
  segment_start = 0,
  segment_end = 1,       // address + memory size
  segment_file_end = 2,  // address + file size
};

// Where a linker-made definition comes from; the place text of messages.
enum Definition_origin : int {
  origin_object = 0,
  origin_copy_reloc = 1,
  origin_defsym = 2,
  origin_command_line = 3,
  origin_script = 4,
  origin_predefined = 5,
  origin_linker_other = 6,
};

// The GOT entries of a symbol: the first node lives in the symbol, a type of
// all ones marks the list empty.
struct Got_offset_list {
  uint32_t got_type = 0xffffffff;
  uint32_t got_offset = 0xffffffff;
  Got_offset_list* next = nullptr;

  void record_got_offset(uint32_t type, uint32_t offset);
  void clear();
};

// Reference kinds the targets' scanners pass to the relocation predicates.
enum Reference_flags : int {
  ABSOLUTE_REF = 1,
  RELATIVE_REF = 2,
  TLS_REF = 4,
  FUNCTION_CALL = 8,
  FUNC_DESC_ABI = 16,
};

bool is_common_section_index(unsigned int shndx);

// One global symbol. No virtual operations: the table makes millions of
// them, and the target-sized value lives in Sized_global_symbol.
class Global_symbol {
 public:
  using Source = Symbol_source;
  static constexpr Source FROM_OBJECT = source_object;
  static constexpr Source IN_OUTPUT_DATA = source_output_data;
  static constexpr Source IN_OUTPUT_SEGMENT = source_output_segment;
  static constexpr Source IS_CONSTANT = source_constant;
  static constexpr Source IS_UNDEFINED = source_undefined;

  const char* name() const { return name_; }
  // Pooled text; null when the symbol has no version.
  const char* version() const { return version_; }
  Symbol_source source() const { return static_cast<Symbol_source>(source_); }

  Object* object() const;
  unsigned int shndx(bool* is_ordinary) const;
  unsigned int shndx() const;
  bool is_ordinary_index() const { return ordinary_index_; }
  Output_data* output_data() const;
  bool offset_is_from_end() const;
  Program_segment* output_segment() const;
  Segment_value_base segment_base() const;

  unsigned int symtab_index() const;
  bool has_symtab_index() const { return symtab_index_ != 0; }
  void set_symtab_index(unsigned int index);
  unsigned int dynsym_index() const;
  bool has_dynsym_index() const { return dynsym_index_ != 0 && dynsym_index_ != 0xffffffff; }
  void set_dynsym_index(unsigned int index);

  Got_offset_list* got_entries() { return &got_entries_; }
  bool has_got_offset(uint32_t type) const;
  bool got_offset_exists(uint32_t type) const { return has_got_offset(type); }
  uint32_t got_offset(uint32_t type) const;
  void set_got_offset(uint32_t type, uint32_t offset) { got_entries_.record_got_offset(type, offset); }
  bool has_plt_offset() const { return plt_offset_ != 0xffffffff; }
  uint32_t plt_offset() const { return plt_offset_; }
  void set_plt_offset(uint32_t offset) { plt_offset_ = offset; }

  unsigned int type() const { return type_; }
  unsigned int binding() const { return binding_; }
  unsigned int visibility() const { return visibility_; }
  unsigned int other_flags() const { return other_flags_; }
  // The six bits of st_other above the visibility.
  unsigned int nonvis() const { return other_flags_; }
  // Linker-script assignments set these.
  void set_type(unsigned int type) { type_ = type & 0xf; }
  void set_visibility(unsigned int visibility) { visibility_ = visibility & 3; }
  void set_nonvis(unsigned int nonvis) { other_flags_ = nonvis & 0x3f; }
  bool is_referenced_from_script() const { return referenced_from_script_; }
  void set_referenced_from_script() { referenced_from_script_ = true; }
  unsigned char st_other() const { return static_cast<unsigned char>(visibility_ | (other_flags_ << 2)); }

  bool is_default_version() const { return is_default_version_; }
  void set_is_default_version() { is_default_version_ = true; }
  void clear_is_default_version() { is_default_version_ = false; }
  // Drops the version of a reference whose shared object turned out not to
  // be needed.
  void clear_version() { version_ = nullptr; }
  bool is_forwarder() const { return forwarded_; }
  bool has_weak_alias() const { return has_weak_alias_; }
  bool dynsym_required() const { return dynsym_required_; }
  // A symbol entered undefined by name (-u) starts out without a dynamic
  // entry; one that a PLT slot or a dynamic relocation names needs it.
  void mark_needs_dynsym_entry() {
    dynsym_required_ = true;
    if (dynsym_index_ == 0xffffffff) dynsym_index_ = 0;
  }
  bool seen_in_regular() const { return seen_in_regular_; }
  // A reference the target makes on a regular object's behalf.
  void set_seen_in_regular() { seen_in_regular_ = true; }
  bool seen_in_dynamic() const { return seen_in_dynamic_; }
  bool needs_dynsym_value() const { return needs_dynsym_value_; }
  void set_needs_dynsym_value();
  bool has_warning() const { return warning_recorded_; }
  bool is_copied_from_dynobj() const { return copied_from_shared_; }
  bool is_forced_local() const { return forced_local_; }
  // A target that makes its symbols in storage of its own marks each one:
  // the table then only ends it, as one of its own blocks' symbols.
  void set_in_target_storage() { in_symbol_block_ = true; }
  bool seen_in_real_elf() const { return seen_in_real_elf_; }
  // The entry symbol counts as seen in a real object for the plug-ins.
  void set_seen_in_real_elf() { seen_in_real_elf_ = true; }
  bool is_defined_in_discarded_section() const { return in_discarded_section_; }
  void set_defined_in_discarded_section() { in_discarded_section_ = true; }
  bool ref_binding_recorded() const { return ref_binding_recorded_; }
  bool ref_binding_weak() const { return ref_binding_weak_; }
  bool is_predefined() const { return linker_predefined_; }
  bool is_protected_in_shared() const { return protected_in_shared_; }
  bool is_protected() const { return protected_in_shared_; }
  unsigned int target_flags() const { return target_flags_; }
  void set_target_flags(unsigned int flags) { target_flags_ = flags & 0xf; }
  void set_other_flags(unsigned int flags) { other_flags_ = flags & 0x3f; }

  // Derived tests.
  bool is_undefined() const;
  bool is_common() const;
  bool is_defined() const { return !is_undefined() && !is_common(); }
  bool is_absolute() const;
  bool is_from_dynobj() const;
  bool is_placeholder() const;
  bool is_weak_undefined() const;
  bool is_externally_visible() const { return visibility_ == elf::STV_DEFAULT || visibility_ == elf::STV_PROTECTED; }
  bool is_func() const { return type_ == elf::STT_FUNC || type_ == elf::STT_GNU_IFUNC; }

  std::string versioned_name() const;
  Output_section* output_section() const;
  void set_output_section(Output_section* section);
  void set_output_segment(Program_segment* segment, Segment_value_base base);
  void mark_undefined();
  bool value_fixed_at_link_time() const;

  bool is_preemptible() const;
  bool requires_dynamic_relocation(int flags) const;
  bool requires_plt_entry() const;
  bool resolves_through_plt(int flags) const;
  bool copy_reloc_possible() const;
  bool should_report_undefined_symbol() const;

 protected:
  Global_symbol() = default;
  ~Global_symbol() = default;

 private:
  friend class Global_symbol_table;
  template <int size>
  friend class Sized_global_symbol;

  void init_base_common(const char* name, const char* version, unsigned int type, unsigned int binding,
                        unsigned int visibility, unsigned int other_flags);
  void init_base_object(const char* name, const char* version, Object* object, unsigned int st_info,
                        unsigned char st_other, unsigned int shndx, bool is_ordinary);
  void init_base_output_data(const char* name, const char* version, Output_data* data, unsigned int type,
                             unsigned int binding, unsigned int visibility, unsigned int other_flags,
                             bool offset_is_from_end, bool is_predefined);
  void init_base_output_segment(const char* name, const char* version, Program_segment* segment, unsigned int type,
                                unsigned int binding, unsigned int visibility, unsigned int other_flags,
                                Segment_value_base base, bool is_predefined);
  void init_base_constant(const char* name, const char* version, unsigned int type, unsigned int binding,
                          unsigned int visibility, unsigned int other_flags, bool is_predefined);
  void init_base_undefined(const char* name, const char* version, unsigned int type, unsigned int binding,
                           unsigned int visibility, unsigned int other_flags);
  void override_base(unsigned char st_info, unsigned char st_other, unsigned int shndx, bool is_ordinary,
                     Object* object, const char* version);
  bool version_conflicts(const char* version) const {
    return version != nullptr && version_ != nullptr && version_ != version;
  }
  // False, changing nothing, when VERSION would replace another version.
  bool override_version(const char* version);
  void override_base_with_special(const Global_symbol* from);
  void override_visibility(unsigned int visibility);
  void record_reference_binding(unsigned int binding);
  void allocate_base_common(Output_data* data);

  const char* name_ = nullptr;
  const char* version_ = nullptr;
  union {
    Object* object;
    Output_data* output_data;
    Program_segment* output_segment;
  } place_ = {nullptr};
  // shndx for an object, offset_is_from_end for output data, the base for a
  // segment.
  unsigned int place_word_ = 0;
  unsigned int symtab_index_ = 0;
  unsigned int dynsym_index_ = 0;
  Got_offset_list got_entries_;
  uint32_t plt_offset_ = 0xffffffff;
  unsigned int type_ : 4 = 0;
  unsigned int binding_ : 4 = 0;
  unsigned int visibility_ : 2 = 0;
  unsigned int other_flags_ : 6 = 0;
  unsigned int source_ : 3 = source_undefined;
  bool is_default_version_ : 1 = false;
  bool forwarded_ : 1 = false;
  bool has_weak_alias_ : 1 = false;
  bool dynsym_required_ : 1 = false;
  bool seen_in_regular_ : 1 = false;
  bool seen_in_dynamic_ : 1 = false;
  bool needs_dynsym_value_ : 1 = false;
  bool warning_recorded_ : 1 = false;
  bool copied_from_shared_ : 1 = false;
  bool forced_local_ : 1 = false;
  bool ordinary_index_ : 1 = false;
  bool seen_in_real_elf_ : 1 = false;
  bool in_discarded_section_ : 1 = false;
  bool ref_binding_recorded_ : 1 = false;
  bool ref_binding_weak_ : 1 = false;
  bool linker_predefined_ : 1 = false;
  bool protected_in_shared_ : 1 = false;
  bool referenced_from_script_ : 1 = false;
  // Made in one of the table's symbol blocks rather than on its own.
  bool in_symbol_block_ : 1 = false;
  // Left to the targets; no initialiser touches them.
  unsigned int target_flags_ : 4 = 0;
};

template <int size>
class Sized_global_symbol : public Global_symbol {
 public:
  using Value_type = typename elf::Elf_types<size>::Addr;
  using Size_type = typename elf::Elf_types<size>::Xword;

  Sized_global_symbol() = default;

  Value_type value() const { return value_; }
  void set_value(Value_type value) { value_ = value; }
  Size_type symsize() const { return symbol_size_; }
  void set_symsize(Size_type symbol_size) { symbol_size_ = symbol_size; }

  template <bool big_endian>
  void init_object(const char* name, const char* version, Object* object, const elf::Sym<size, big_endian>& sym,
                   unsigned int shndx, bool is_ordinary);
  void init_output_data(const char* name, const char* version, Output_data* data, Value_type value,
                        Size_type symbol_size, unsigned int type, unsigned int binding, unsigned int visibility,
                        unsigned int other_flags, bool offset_is_from_end, bool is_predefined);
  void init_output_segment(const char* name, const char* version, Program_segment* segment, Value_type value,
                           Size_type symbol_size, unsigned int type, unsigned int binding, unsigned int visibility,
                           unsigned int other_flags, Segment_value_base base, bool is_predefined);
  void init_constant(const char* name, const char* version, Value_type value, Size_type symbol_size, unsigned int type,
                     unsigned int binding, unsigned int visibility, unsigned int other_flags, bool is_predefined);
  void init_undefined(const char* name, const char* version, Value_type value, unsigned int type, unsigned int binding,
                      unsigned int visibility, unsigned int other_flags);
  void allocate_common(Output_data* data, Value_type offset);

 private:
  Value_type value_ = 0;
  Size_type symbol_size_ = 0;
};

// Checks that the link's target has SIZE before viewing SYMBOL in that form.
template <int size>
Sized_global_symbol<size>* get_sized_symbol(Global_symbol* symbol);
template <int size>
const Sized_global_symbol<size>* get_sized_symbol(const Global_symbol* symbol);

// The symbol's name as messages show it: demangled when demangling is on.
std::string name_for_messages(const Global_symbol* symbol);
// Undefined, and weak by its binding, by a weak reference or by
// --weak-unresolved-symbols: a reference to it resolves to zero.
inline bool is_undefined_and_weak(const Global_symbol* symbol) { return symbol->is_weak_undefined(); }
// Whether a GOT word the link fills itself (a static program's TLS
// offset, say) may take SYMBOL's value; *READS_AS_ZERO when it is a weak
// symbol nothing defines. One otherwise undefined, or defined only in a
// discarded section, has no value to give: reported, and false.
bool got_word_has_symbol_value(const Global_symbol* symbol, bool* reads_as_zero);
// What the error reporter needs of SYMBOL to report it undefined.
Undefined_symbol_facts undefined_symbol_facts(const Global_symbol* symbol);
// Reports an undefined reference to SYMBOL from its own object.
void report_undefined_symbol(const Global_symbol* symbol);

// Kind bits of one sighting, the row and column of the resolution table.
enum Symbol_kind_bits : unsigned int {
  kind_weak = 1,
  kind_dynamic = 2,
  kind_undefined = 4,
  kind_common = 8,
};
unsigned int symbol_kind_bits(unsigned int binding, bool is_dynamic, unsigned int shndx, bool is_ordinary);

// One cell of the resolution table: whether the incoming sighting wins and
// what else the rules do there.
enum Resolution_action : unsigned char {
  resolve_keep,
  resolve_take,
  resolve_both_defined,                    // cell A: multiple definition unless allowed
  resolve_same_dynobj,                     // cell B: a shared object's own default version
  resolve_keep_warn_common_overridden,     // W1
  resolve_take_warn_overriding_common,     // W2
  resolve_take_warn_overriding_dyncommon,  // W3
};
struct Resolution_cell {
  Resolution_action action;
  bool adjust_common_sizes;  // M
  bool adjust_dyndef;        // N
};
// Indexed [existing kind][incoming kind]; rows 12-15 and kinds with both
// the undefined and the common bit never arise.
const Resolution_cell& resolution_cell(unsigned int existing_kind, unsigned int incoming_kind);

// A place of a symbol definition, for the ODR check.
struct Definition_site {
  Object* object;
  unsigned int shndx;
  uint64_t offset;
  bool operator==(const Definition_site& other) const = default;
};

// The source lines of a definition from the object's line table, the
// principal line last (the other lines at that address before it); empty
// without line information. Locks the object's file for TASK meanwhile.
std::vector<std::string> definition_lines(const Task* task, const Definition_site& site);

// The definitions of one name that the ODR check compares, each site once,
// in the order they were met.
struct Odr_candidate {
  const char* name;
  std::vector<Definition_site> sites;
};

// Rows of the standard symbols.
struct Section_symbol_definition {
  const char* name;
  const char* output_section;
  uint64_t value;
  uint64_t size;
  uint32_t type;
  uint32_t binding;
  uint32_t visibility;
  uint8_t other_flags;
  bool offset_is_from_end;
  bool only_if_ref;
};
struct Segment_symbol_definition {
  const char* name;
  uint32_t segment_type;
  uint32_t segment_flags_set;
  uint32_t segment_flags_clear;
  uint64_t value;
  uint64_t size;
  uint32_t type;
  uint32_t binding;
  uint32_t visibility;
  uint8_t other_flags;
  Segment_value_base value_base;
  bool only_if_ref;
};

// The warning texts of .gnu.warning.SYMBOL sections.
class Symbol_warnings {
 public:
  struct Warning {
    Object* object;
    std::string text;
  };
  void add_warning(const char* pooled_name, Object* object, const std::string& text);
  const Warning* find(const char* pooled_name) const;
  // In order of first record, so marking visits names in a fixed order.
  const std::vector<std::pair<const char*, Warning>>& warnings() const { return warnings_; }

 private:
  std::vector<std::pair<const char*, Warning>> warnings_;
  std::unordered_map<const char*, size_t> index_;
};

// Adds the names of SYMBOLS to POOL (uncopied) as one add after another
// in this order would, the names hashed and the pool filled on helper
// threads.
// With KEYS, each name's pool key goes to its slot there.
void add_symbol_names(const std::vector<Global_symbol*>& symbols, Strtab_pool<char>* pool, uint32_t* keys = nullptr);

class Global_symbol_table {
 public:
  Global_symbol_table(uint32_t size_hint, Version_script_data* version_script);
  // The reading of an input announces its global symbols (from any
  // thread); the table is sized from their sum when it first has to grow.
  static void announce_symbols(size_t count);
  // Room for COUNT symbols of the target's SIZE, its pages made present
  // while an input is read (from any thread); null, with *BYTES 0, when
  // the target makes its own symbols. The table owns it once adopted, in
  // the input's turn: its new symbols are made there first.
  static void* prepare_symbol_storage(int size, size_t count, size_t* bytes);
  void adopt_symbol_storage(void* memory, size_t bytes);
  ~Global_symbol_table();
  Global_symbol_table(const Global_symbol_table&) = delete;
  Global_symbol_table& operator=(const Global_symbol_table&) = delete;

  void set_gc(Section_reachability* gc) { gc_state_ = gc; }
  Section_reachability* gc() const { return gc_state_; }
  void set_icf(Identical_section_folder* icf) { icf_state_ = icf; }
  Identical_section_folder* icf() const { return icf_state_; }
  const Version_script_data* version_script() const { return version_script_data_; }

  Strtab_pool<char>* name_pool() { return &name_pool_; }
  size_t undefined_seen_count() const { return undefined_seen_count_; }
  size_t entry_count() const;
  uint32_t first_global_index() const { return first_symtab_index_; }
  uint32_t output_count() const { return symtab_count_; }
  // The symbols written as globals of .symtab: those after the ones the
  // link made local.
  uint32_t first_output_global_index() const { return first_symtab_index_ + forced_local_count_; }
  uint32_t output_global_count() const { return symtab_count_ - forced_local_count_; }

  // --- Lookups and table maintenance.
  Global_symbol* find_symbol_by_name(const char* name, const char* version) const;
  // An unversioned name whose length and name-pool hash the caller knows.
  Global_symbol* find_unversioned_symbol(const char* name, size_t length, uint64_t hash) const;
  bool erase_symbol_entry(Strtab_key name_key, Strtab_key version_key);
  void make_forwarder(Global_symbol* from, Global_symbol* to);
  Global_symbol* resolve_forwards(const Global_symbol* symbol) const;
  Dynobj* get_copy_source(const Global_symbol* symbol) const;
  void mark_forced_local(Global_symbol* symbol);
  const char* wrap_symbol_name(const char* name, Strtab_key* key);
  void define_default_version(Global_symbol* symbol, bool default_is_new, Global_symbol** entry);
  bool section_was_folded(Object* object, unsigned int shndx) const;
  void gc_mark_symbol(Global_symbol* symbol);
  void gc_mark_undef_symbols(Output_layout* layout);
  void print_symbol_table_statistics() const;

  // Walks every entry in insertion order (a symbol may appear under two
  // entries, with and without its version), skipping erased ones.
  template <typename Visit>
  void for_all_entries(Visit visit) const {
    for (const Entry& e : entries_)
      if (!e.erased && e.symbol != nullptr) visit(e.symbol);
  }

  // --- Symbols from inputs.
  template <int size, bool big_endian>
  Sized_global_symbol<size>* add_from_object(Object* object, const char* name, Strtab_key name_key, const char* version,
                                             Strtab_key version_key, bool is_default_version,
                                             const elf::Sym<size, big_endian>& sym, unsigned int shndx,
                                             bool is_ordinary, unsigned int read_shndx);
  // SYMS points at the first global symbol (index FIRST_GLOBAL of the
  // object's symbol table); NAMES at the string table.
  template <int size, bool big_endian>
  // SHAPES, when not null, holds one worked-out name per symbol.
  void add_from_relobj(Relobj* object, const unsigned char* syms, size_t count, size_t first_global, const char* names,
                       size_t names_size, const Symbol_name_shape* shapes, std::vector<Global_symbol*>* symbols,
                       size_t* defined);
  // A symbol a plug-in reported for the file it claimed, as SYM built from
  // the record; VERSION null for none.
  template <int size, bool big_endian>
  Sized_global_symbol<size>* add_plugin_symbol(Pluginobj* object, const char* name, const char* version,
                                               const elf::Sym<size, big_endian>& sym);
  // A symbol of an unchanged input of an incremental update, as SYM
  // rebuilt from the previous output; VERSION null for none. A shared
  // library's version is its default one (IS_DEFAULT_VERSION): the
  // references the previous link bound to it name no version.
  template <int size, bool big_endian>
  Sized_global_symbol<size>* add_incremental_object_symbol(Object* object, const char* name, const char* version,
                                                           const elf::Sym<size, big_endian>& sym,
                                                           bool is_default_version = false);
  template <int size, bool big_endian>
  void add_from_dynobj(Dynobj* object, const unsigned char* syms, size_t count, const char* names, size_t names_size,
                       const Symbol_name_shape* shapes, const unsigned char* versym, size_t versym_size,
                       const std::vector<const char*>* version_map, std::vector<Global_symbol*>* symbols,
                       size_t* defined);
  template <int size>
  void link_weak_aliases(std::vector<Sized_global_symbol<size>*>* symbols);

  // --- Resolution.
  template <int size, bool big_endian>
  void resolve_existing_symbol(Sized_global_symbol<size>* to, const elf::Sym<size, big_endian>& sym, unsigned int shndx,
                               bool is_ordinary, unsigned int read_shndx, Object* object, const char* version,
                               bool is_default_version);
  static bool should_override(const Global_symbol* to, unsigned int incoming_kind, unsigned int incoming_type,
                              Definition_origin origin, Object* object, bool* adjust_common_sizes, bool* adjust_dyndef,
                              bool is_default_version);
  static bool should_override_with_special(const Global_symbol* to, unsigned int incoming_type,
                                           Definition_origin origin);
  template <int size, bool big_endian>
  void override(Sized_global_symbol<size>* to, const elf::Sym<size, big_endian>& sym, unsigned int shndx,
                bool is_ordinary, Object* object, const char* version);
  template <int size>
  void override_with_special(Sized_global_symbol<size>* to, const Sized_global_symbol<size>* from);
  static void report_resolve_problem(bool is_error, const char* format, const Global_symbol* to,
                                     Definition_origin origin, Object* object);

  // --- Linker-made symbols.
  Global_symbol* define_in_output_data(const char* name, const char* version, Definition_origin origin,
                                       Output_data* data, uint64_t value, uint64_t symbol_size, unsigned int type,
                                       unsigned int binding, unsigned int visibility, unsigned int other_flags,
                                       bool offset_is_from_end, bool only_if_ref);
  Global_symbol* define_in_output_segment(const char* name, const char* version, Definition_origin origin,
                                          Program_segment* segment, uint64_t value, uint64_t symbol_size,
                                          unsigned int type, unsigned int binding, unsigned int visibility,
                                          unsigned int other_flags, Segment_value_base base, bool only_if_ref);
  Global_symbol* define_as_constant(const char* name, const char* version, Definition_origin origin, uint64_t value,
                                    uint64_t symbol_size, unsigned int type, unsigned int binding,
                                    unsigned int visibility, unsigned int other_flags, bool only_if_ref,
                                    bool force_override);
  void define_symbols_in_sections(const Output_layout* layout, int count, const Section_symbol_definition* rows,
                                  bool only_if_ref);
  void define_symbols_in_segments(const Output_layout* layout, int count, const Segment_symbol_definition* rows,
                                  bool only_if_ref);
  template <int size>
  void define_with_copy_reloc(Sized_global_symbol<size>* symbol, Output_data* data,
                              typename elf::Elf_types<size>::Addr offset);
  void add_undefined_symbols_from_command_line(Output_layout* layout);
  void add_undefined_symbol_from_command_line(const char* name);

  // --- Commons.
  void allocate_commons(Output_layout* layout, Map_file_writer* map_file);

  // --- Finalisation and output.
  bool wants_dynsym_entry(Global_symbol* symbol) const;
  // Whether wants_dynsym_entry only reads, so that it may be asked for
  // many symbols side by side: no list or option names symbols (a named
  // symbol that is local is warned about, and the names are matched by
  // the list's lookup and the demangler).
  bool wants_dynsym_entry_only_reads() const;
  // VERSIONS (null for none) records the versions of the numbered symbols
  // and adds the symbols of the output's version definitions.
  unsigned int set_dynsym_indexes(unsigned int index, unsigned int* forced_local_count,
                                  std::vector<Global_symbol*>* dynamic_symbols, Strtab_pool<char>* dynpool,
                                  Version_registry* versions = nullptr);
  off_t finalize(off_t offset, off_t dynamic_offset, size_t dynamic_index, size_t dynamic_count,
                 Strtab_pool<char>* pool, unsigned int* local_symbol_count);
  enum Final_value_status {
    compute_final_value_ok = 0,
    compute_final_value_bad_shndx = 1,
    compute_final_value_no_output_section = 2,
    // In merged data of a section that is not loaded: no address of the
    // image, and none at all before that data is laid out.
    compute_final_value_unloaded_merge = 3
  };
  template <int size>
  typename elf::Elf_types<size>::Addr compute_final_value(const Sized_global_symbol<size>* symbol,
                                                          Final_value_status* status) const;
  void write_globals(const Strtab_pool<char>* pool, const Strtab_pool<char>* dynpool,
                     std::vector<std::pair<unsigned int, unsigned int>>* symtab_xindex,
                     std::vector<std::pair<unsigned int, unsigned int>>* dynsym_xindex,
                     Output_image_file* output) const;
  static void write_section_symbol(const Output_section* section,
                                   std::vector<std::pair<unsigned int, unsigned int>>* xindex,
                                   Output_image_file* output, off_t offset);
  void add_target_global_symbol(Global_symbol* symbol) { target_symbol_list_.push_back(symbol); }
  // Room for the dynamic pool's keys of the names of COUNT dynamic symbols
  // numbered from FIRST on, for a target that adds their names itself: the
  // writing of their st_name then needs no lookup. A slot left 0 is looked
  // up.
  uint32_t* dynsym_name_key_room(unsigned int first, size_t count);
  // For a renumbering of the dynamic symbols: every name is looked up.
  void forget_dynsym_name_keys() { dynsym_name_keys_.clear(); }

  // --- Warnings and the ODR check.
  void record_symbol_warning(const char* name, Object* object, const std::string& text);
  void note_symbol_warnings();
  // Every target's relocation pass calls this for a relocation against a
  // symbol that has_warning(): the warning, unless the relocation belongs
  // to the object that carries it.
  template <int size, bool big_endian>
  void issue_warning(const Global_symbol* symbol, const Relocate_info<size, big_endian>* relinfo, size_t reloc_index,
                     off_t reloc_offset) const;
  // The source lines of one definition (the principal line last), empty
  // without line information; the DWARF reader supplies them.
  using Definition_line_lookup = std::function<std::vector<std::string>(const Definition_site&)>;
  // --detect-odr-violations: warns about each name whose first definition
  // with lines shares no line with one of the others.
  // The line lookup's reader cache is cleared when the pass is done.
  void report_odr_violations(const char* output_name, const Definition_line_lookup& lines) const;
  const Symbol_warnings& warnings() const { return warning_table_; }
  // A definition of NAME (pooled) for the ODR check; each site once.
  void add_odr_candidate(const char* name, const Definition_site& site);
  const std::vector<Odr_candidate>& odr_candidates() const { return odr_candidates_; }

 private:
  // 16 bytes: the name is the chain the entry is on, and pool keys fit
  // in 32 bits.
  struct Entry {
    Global_symbol* symbol;
    uint32_t version_key;
    uint32_t next_same_name : 31;
    uint32_t erased : 1;
  };
  static constexpr size_t entry_limit = 0x7fffffff;

  // What the version script says of a defined symbol NAME that carries no
  // version of its own: a local match forces it local, a global match with
  // a version makes that its default version.
  void apply_version_script(const char* name, const char** version, Strtab_key* version_key, bool* is_default_version,
                            bool* force_local);
  // Inserts (NAME_KEY, VERSION_KEY) with a null symbol when absent; returns
  // the entry's index and whether it was new.
  std::pair<size_t, bool> insert_entry(Strtab_key name_key, Strtab_key version_key);
  size_t find_entry(Strtab_key name_key, Strtab_key version_key) const;
  void grow_map(size_t minimum);
  template <int size>
  Sized_global_symbol<size>* make_symbol_for_object(Object* object, const char* name, unsigned int type,
                                                    unsigned int shndx, uint64_t value);
  template <int size, bool big_endian>
  Sized_global_symbol<size>* define_special_symbol(const char** name, const char** version, bool only_if_ref,
                                                   Global_symbol** old_symbol, bool* resolve_old, bool is_forced_local);
  // define_special_symbol in the target's byte order.
  template <int size>
  Sized_global_symbol<size>* define_special_symbol_for_target(const char** name, const char** version, bool only_if_ref,
                                                              Global_symbol** old_symbol, bool* resolve_old,
                                                              bool is_forced_local);
  template <int size>
  Global_symbol* do_define_in_output_data(const char* name, const char* version, Definition_origin origin,
                                          Output_data* data, uint64_t value, uint64_t symbol_size, unsigned int type,
                                          unsigned int binding, unsigned int visibility, unsigned int other_flags,
                                          bool offset_is_from_end, bool only_if_ref);
  template <int size>
  Global_symbol* do_define_in_output_segment(const char* name, const char* version, Definition_origin origin,
                                             Program_segment* segment, uint64_t value, uint64_t symbol_size,
                                             unsigned int type, unsigned int binding, unsigned int visibility,
                                             unsigned int other_flags, Segment_value_base base, bool only_if_ref);
  template <int size>
  Global_symbol* do_define_as_constant(const char* name, const char* version, Definition_origin origin, uint64_t value,
                                       uint64_t symbol_size, unsigned int type, unsigned int binding,
                                       unsigned int visibility, unsigned int other_flags, bool only_if_ref,
                                       bool force_override);
  template <int size>
  void finish_special_definition(Sized_global_symbol<size>* symbol, Global_symbol* old_symbol, bool resolve_old,
                                 const char* name, const char* version, Definition_origin origin, unsigned int binding,
                                 bool constant_may_mark, bool force_override, bool local_old_needs_predefined,
                                 Global_symbol** result);
  template <int size, bool big_endian>
  void resolve_default_into(Sized_global_symbol<size>* symbol, Sized_global_symbol<size>* from);
  bool version_script_says_local(const char* name) const;
  bool version_script_gives_version(const char* name, const char** version);
  void free_symbol(Global_symbol* symbol);
  template <int size>
  void do_allocate_commons_list(Output_layout* layout, int kind, std::vector<Global_symbol*>* list,
                                Map_file_writer* map_file, int sort_order);
  template <int size>
  bool sized_finalize_symbol(Global_symbol* symbol);
  // Whether SYMBOL stays out of .symtab, marked so if it does.
  bool strip_from_symtab(Global_symbol* symbol);
  // The final value of a symbol defined plainly (an input section's
  // symbol placed at a known offset, an absolute or common one, or a
  // reference) that .symtab takes if nothing strips it, reading only;
  // false for every other case, which sized_finalize_symbol settles.
  template <int size>
  bool plain_final_value(const Sized_global_symbol<size>* symbol, typename elf::Elf_types<size>::Addr* value) const;
  // The part of that for any symbol defined in an object, whatever it was
  // seen in, which compute_final_value starts with.
  template <int size>
  bool plain_object_value(const Sized_global_symbol<size>* symbol, typename elf::Elf_types<size>::Addr* value) const;
  // The value of SYMBOL in SECTION, its input section placed at OFFSET.
  template <int size>
  static typename elf::Elf_types<size>::Addr placed_value(const Sized_global_symbol<size>* symbol,
                                                          const Output_section* section, uint64_t offset);
  template <int size>
  off_t sized_finalize(off_t offset, Strtab_pool<char>* pool, unsigned int* local_symbol_count);
  void append_to_symtab(Global_symbol* symbol, Strtab_pool<char>* pool, unsigned int* index, off_t* offset,
                        int entry_size);
  template <int size, bool big_endian>
  void sized_write_globals(const Strtab_pool<char>* pool, const Strtab_pool<char>* dynpool,
                           std::vector<std::pair<unsigned int, unsigned int>>* symtab_xindex,
                           std::vector<std::pair<unsigned int, unsigned int>>* dynsym_xindex,
                           Output_image_file* output) const;
  // The st_name of an entry of a plain name is left to the caller, which
  // fills it in after its walk, on helper threads (each is a lookup in a
  // large pool whose slots and names are cold): the symbol is added to
  // NAMES_LATER.
  template <int size, bool big_endian>
  void sized_write_symbol(const Sized_global_symbol<size>* symbol, typename elf::Elf_types<size>::Addr value,
                          unsigned int shndx, unsigned int binding, const Strtab_pool<char>* pool, unsigned char* entry,
                          std::vector<const Global_symbol*>* names_later) const;

  size_t undefined_seen_count_ = 0;
  uint32_t first_symtab_index_ = 0;
  off_t symtab_offset_ = 0;
  uint32_t symtab_count_ = 0;
  uint32_t forced_local_count_ = 0;
  off_t dynsym_offset_ = 0;
  uint32_t first_dynsym_index_ = 0;
  uint32_t dynsym_count_ = 0;
  // The output pool's keys of the names of the globals numbered from
  // first_named_symtab_index_ on, in .symtab order: their st_name needs no
  // lookup.
  std::vector<uint32_t> symtab_name_keys_;
  uint32_t first_named_symtab_index_ = 0;
  // By .dynsym index, where a target gave them.
  std::vector<uint32_t> dynsym_name_keys_;

  // The symbols map: entries in insertion order, so every walk that reaches
  // the output is in a fixed order whatever the thread count, keyed by the
  // pair of pool keys.
  std::vector<Entry> entries_;
  // Name keys are the pool's ordinals, dense from 1: the entries of a name
  // are found from its key directly, as a chain (entry number + 1, 0 ends
  // it) through the entries of that name with their versions.
  std::vector<uint32_t> by_name_;
  size_t live_entries_ = 0;
  Strtab_pool<char> name_pool_;
  std::unordered_map<const Global_symbol*, Global_symbol*> forwarder_map_;
  std::unordered_map<const Global_symbol*, Global_symbol*> alias_map_;
  std::vector<Global_symbol*> common_list_;
  std::vector<Global_symbol*> tls_common_list_;
  std::vector<Global_symbol*> small_common_list_;
  std::vector<Global_symbol*> large_common_list_;
  std::vector<Global_symbol*> forced_local_list_;
  Symbol_warnings warning_table_;
  // In the order names were first met, so the report does not depend on
  // where the pool's strings happen to lie in memory.
  std::vector<Odr_candidate> odr_candidates_;
  std::unordered_map<const char*, size_t> odr_index_;
  std::unordered_map<const Global_symbol*, Dynobj*> copy_sources_;
  Version_script_data* version_script_data_;
  Section_reachability* gc_state_ = nullptr;
  Identical_section_folder* icf_state_ = nullptr;
  std::vector<Global_symbol*> target_symbol_list_;
  // Every symbol made, for freeing; the table owns them.
  std::vector<Global_symbol*> owned_;
  // The symbols of inputs are made one after another in blocks of many,
  // rather than as an allocation each.
  template <int size>
  Sized_global_symbol<size>* make_symbol_in_block();
  std::vector<void*> symbol_blocks_;
  unsigned char* symbol_block_next_ = nullptr;
  size_t symbol_block_room_ = 0;
  unsigned char* adopted_next_ = nullptr;
  size_t adopted_room_ = 0;
};

// Entry points of the link's stages and of the neighbouring subsystems.
Global_symbol* resolve_forwards(const Global_symbol_table* symtab, const Global_symbol* symbol);
bool section_was_folded(const Global_symbol_table* symtab, const Relobj* object, unsigned int shndx);
// Redefines a shared object's symbol at VALUE inside DATA, the space of its
// copy relocation.
void define_with_copy_reloc(Global_symbol_table* symtab, Global_symbol* symbol, Output_data* data, uint64_t value);
// A symbol's value and size at the target's width.
uint64_t symbol_value(const Global_symbol* symbol);
void set_symbol_value(Global_symbol* symbol, uint64_t value);
Output_section* output_section(const Global_symbol* symbol);
void set_output_section(Global_symbol* symbol, Output_section* section);
Global_symbol* define_as_constant(Global_symbol_table* symtab, const char* name, const char* version, int origin,
                                  uint64_t value, uint64_t size, int type, int binding, int visibility, int nonvis,
                                  bool only_if_referenced, bool force_override);
// Records that references to the symbol NAME draw the warning TEXT (from a
// .gnu.warning section of OBJECT).
void record_symbol_warning(Global_symbol_table* symtab, const char* name, Object* object, const std::string& text);
const char* add_c_string(Strtab_pool<char>* pool, const char* string, bool copy, Strtab_key* key);
const char* find_pooled_string(const Strtab_pool<char>* pool, const char* string, Strtab_key* key);
Global_symbol* find_symbol_by_name(const Global_symbol_table* symtab, const char* name, const char* version);
void add_undefined_symbols_from_command_line(Global_symbol_table* symtab, Output_layout* layout);
void gc_mark_symbol(Global_symbol_table* symtab, Global_symbol* symbol);
void gc_mark_undef_symbols(Global_symbol_table* symtab, Output_layout* layout);
void define_builtin_linker_symbols(Global_symbol_table* symtab, Output_layout* layout);
void print_symbol_table_statistics(const Global_symbol_table* symtab);

// Allocates the common symbols, then releases BLOCKER.
class Allocate_commons_task : public Task {
 public:
  Allocate_commons_task(Global_symbol_table* symtab, Output_layout* layout, Map_file_writer* map_file,
                        Task_token* blocker);
  ~Allocate_commons_task() override;
  QUARRY_DECLARE_TASK_BODY;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file_writer* map_file_;
  Task_token* blocker_;
};

// Which objects went into the link, for --cref and --print-symbol-counts;
// owned by the object registry, fed while inputs are added.
class Archive;
class Cref_input_lists;
class Cross_reference_recorder {
 public:
  Cross_reference_recorder();
  ~Cross_reference_recorder();
  Cross_reference_recorder(const Cross_reference_recorder&) = delete;
  Cross_reference_recorder& operator=(const Cross_reference_recorder&) = delete;

  void add_cref_object(Object* object);
  void begin_cref_archive(Archive* archive);
  // NAME keys the archive; FILE_NAME and MEMBER_COUNT are printed.
  void begin_cref_archive(const std::string& name, const std::string& file_name, size_t member_count);
  void add_archive_stop(Archive* archive = nullptr);
  // To the file --print-symbol-counts names.
  void write_symbol_count_file() const;
  void write_symbol_counts(FILE* stream) const;
  void print_cross_reference_table(FILE* stream) const;

 private:
  Cref_input_lists* lists_ = nullptr;
};

}  // namespace quarry

#endif
