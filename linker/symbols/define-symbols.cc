// Symbols the linker defines itself: in output data, relative to a segment,
// or as constants; the standard symbols of every link; copy-relocated
// symbols; and the names the command line wants to exist.
#include <algorithm>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

using namespace elf;

// Gives symbols a place the linker itself decides, for 32-bit and 64-bit targets of either byte
// order. A request enters through a define_in_output_* method or define_as_constant, which picks
// the template for the target's size. That template makes a symbol with define_special_symbol,
// fills it with an init_* call, then lets finish_special_definition settle it against a symbol
// already in the table; the order matters, since settling reads what init stored. Standard symbols
// and copy relocations take this same path, while undefined names from the command line stop after
// init. The methods share the entries_ table and the owned_ list.
template <int size, bool big_endian>
Sized_global_symbol<size>* Global_symbol_table::define_special_symbol(const char** name, const char** version,
                                                                      bool only_if_ref, Global_symbol** old_symbol,
                                                                      bool* resolve_old, bool is_forced_local) {
  *old_symbol = nullptr;
  *resolve_old = false;
  bool is_default_version = false;
  const char* script_version = nullptr;
  // The version script is asked only when the caller named no version and the symbol is not bound
  // to be local; a version from the caller stands as given.
  if (!is_forced_local && *version == nullptr && version_script_gives_version(*name, &script_version)) {
    *version = script_version;
    // A version taken from the script is the name's default, so the symbol has to answer under two
    // keys. If the script gives foo the version V1, foo is handled under (foo, V1) and under plain
    // foo, whose version key is 0.
    is_default_version = true;
  }

  // Entries this call inserted, taken back when the factory declines.
  Strtab_key name_key = 0, version_key = 0;
  // SIZE_MAX means that this call inserted no such entry. Indexes are kept rather than references
  // because the first one is still used after a second insert_entry.
  size_t new_index = SIZE_MAX, new_default_index = SIZE_MAX;
  // With only_if_ref the table is read and not added to: the existing symbol is handed back in
  // *old_symbol, and the object made below stays outside entries_, a carrier of the definition
  // until finish_special_definition disposes of it.
  if (only_if_ref) {
    Global_symbol* existing = find_symbol_by_name(*name, *version);
    // An object may have asked for plain foo while the script assigns it V1. The lookup of (foo,
    // V1) then finds nothing, and the reference is found under the unversioned name.
    if (existing == nullptr && is_default_version) existing = find_symbol_by_name(*name, nullptr);
    // Nobody asked for the name, or an input already defines it. Either way no symbol is made, and
    // callers take the null result as nothing to do.
    if (existing == nullptr || !existing->is_undefined()) return nullptr;
    *name = existing->name();
    *version = is_default_version ? script_version : existing->version();
    *old_symbol = existing;
  } else {
    *name = name_pool_.add_c_string(*name, true, &name_key);
    // version_key stays 0 without a version, which is the same key the unversioned entry of a
    // default version uses below.
    if (*version != nullptr) *version = name_pool_.add_c_string(*version, true, &version_key);
    const auto [index, is_new] = insert_entry(name_key, version_key);
    size_t default_index = SIZE_MAX;
    bool default_is_new = false;
    if (is_default_version) {
      // The unversioned entry is looked up or inserted even when (name, version) turns out to
      // exist, because define_default_version needs to know whether it is new.
      const auto inserted = insert_entry(name_key, 0);
      default_index = inserted.first;
      default_is_new = inserted.second;
    }
    // The versioned name is known already: its symbol becomes the old one to settle against, and
    // the new object gets no entry. For a default version the unversioned entry is brought into
    // line with that old symbol first.
    if (!is_new) {
      *old_symbol = entries_[index].symbol;
      // An entry that existed before must hold a symbol. This is why an entry inserted here has to
      // be filled or erased before the method returns.
      if (*old_symbol == nullptr) internal_unreachable();
      if (is_default_version) define_default_version(*old_symbol, default_is_new, &entries_[default_index].symbol);
    } else {
      if (entries_[index].symbol != nullptr) internal_unreachable();
      // Three outcomes follow for a new versioned entry. Without a default version, just this
      // entry is filled. If plain foo exists, its symbol is returned as old with *resolve_old set,
      // so that both symbols live on. If plain foo is new as well, one symbol fills both entries.
      new_index = index;
      if (is_default_version && !default_is_new) {
        *old_symbol = entries_[default_index].symbol;
        *resolve_old = true;
      } else if (is_default_version) {
        new_default_index = default_index;
      }
    }
  }

  Sized_global_symbol<size>* symbol;
  Target& target = link_params->target();
  // Some targets use a symbol class of their own and may refuse a name by returning null.
  if (target.has_make_symbol()) {
    symbol = static_cast<Sized_global_symbol<size>*>(target.make_symbol(*name, STT_NOTYPE, nullptr, 0, 0));
    if (symbol == nullptr) {
      // The entries are still empty at this point. Left behind, they would trip the check above
      // the next time the same name is defined.
      if (new_index != SIZE_MAX) erase_symbol_entry(name_key, version_key);
      if (new_default_index != SIZE_MAX) erase_symbol_entry(name_key, 0);
      return nullptr;
    }
  } else {
    symbol = new Sized_global_symbol<size>();
  }
  // owned_ holds the symbol from here on, even one that is in no entry; finish_special_definition
  // takes it out again when it frees it.
  owned_.push_back(symbol);
  // The entries are filled only now that the symbol exists. The symbol itself is still
  // uninitialised, so the caller must run an init_* method on it before anything reads its type or
  // value.
  if (new_index != SIZE_MAX) entries_[new_index].symbol = symbol;
  if (new_default_index != SIZE_MAX) entries_[new_default_index].symbol = symbol;
  return symbol;
}

// Settles an initialised symbol and stores in *result the one that callers should use from then
// on. That is the new symbol when there was no old one or when resolve_old is set, and otherwise
// the old symbol, in which case the new one is freed and must not be touched again.
template <int size>
void Global_symbol_table::finish_special_definition(Sized_global_symbol<size>* symbol, Global_symbol* old_symbol,
                                                    bool resolve_old, const char* name, const char* version,
                                                    Definition_origin origin, unsigned int binding,
                                                    bool constant_may_mark, bool force_override,
                                                    bool local_old_needs_predefined, Global_symbol** result) {
  if (old_symbol == nullptr) {
    // Being local wins over being the default version: a symbol with local binding, or one the
    // version script lists as local, is marked forced local and does not become a default.
    if (constant_may_mark) {
      if (binding == STB_LOCAL || version_script_says_local(name))
        mark_forced_local(symbol);
      else if (version != nullptr)
        symbol->set_is_default_version();
    }
    *result = symbol;
    return;
  }
  Sized_global_symbol<size>* old = static_cast<Sized_global_symbol<size>*>(old_symbol);
  // The old symbol takes over the new definition when the rules allow it or the caller insists. If
  // neither holds, the old symbol keeps its own definition and is still the one returned, unless
  // resolve_old is set.
  if (force_override || should_override_with_special(old, symbol->type(), origin)) override_with_special(old, symbol);
  if (resolve_old) {
    *result = symbol;
    // Both symbols have entries here, the new one under its version and the old one under the
    // plain name, so the new one must not be freed.
    return;
  }
  // Local binding marks the old symbol in every case. A local pattern in the version script also
  // does, except that with local_old_needs_predefined it counts for predefined symbols alone: a
  // copy-relocated symbol in output data is thus not made local by the script.
  if (binding == STB_LOCAL ||
      (version_script_says_local(name) && (!local_old_needs_predefined || origin == origin_predefined)))
    mark_forced_local(old);
  // The new symbol is in no entry: take it back.
  const auto made = std::find(owned_.rbegin(), owned_.rend(), symbol);
  // The base of a reverse iterator points one past its element, hence the std::next. With five
  // symbols and ours at index 4, made.base() is the end of the list and std::next(made).base() is
  // index 4, the element to erase.
  owned_.erase(std::next(made).base());
  free_symbol(symbol);
  *result = old;
}

template <int size>
Sized_global_symbol<size>* Global_symbol_table::define_special_symbol_for_target(const char** name,
                                                                                 const char** version, bool only_if_ref,
                                                                                 Global_symbol** old_symbol,
                                                                                 bool* resolve_old,
                                                                                 bool is_forced_local) {
  // Turns the byte order known at run time into a template argument. The size is already fixed by
  // the caller and has to be the target's.
  return link_params->target().is_big_endian()
             ? define_special_symbol<size, true>(name, version, only_if_ref, old_symbol, resolve_old, is_forced_local)
             : define_special_symbol<size, false>(name, version, only_if_ref, old_symbol, resolve_old, is_forced_local);
}

// Places a symbol at an offset in output data. The address is not known yet, so the data and the
// offset are stored and compute_final_value adds them up after layout; with offset_is_from_end it
// adds the data's size as well.
template <int size>
Global_symbol* Global_symbol_table::do_define_in_output_data(const char* name, const char* version,
                                                             Definition_origin origin, Output_data* data,
                                                             uint64_t value, uint64_t symbol_size, unsigned int type,
                                                             unsigned int binding, unsigned int visibility,
                                                             unsigned int other_flags, bool offset_is_from_end,
                                                             bool only_if_ref) {
  Global_symbol* old_symbol;
  bool resolve_old;
  const bool forced_local = binding == STB_LOCAL;
  Sized_global_symbol<size>* symbol =
      define_special_symbol_for_target<size>(&name, &version, only_if_ref, &old_symbol, &resolve_old, forced_local);
  if (symbol == nullptr) return nullptr;
  // name and version are by now the strings define_special_symbol put back, not the caller's. The
  // init must come before the settling, which reads the symbol's type and may copy its definition
  // to the old symbol.
  symbol->init_output_data(name, version, data, value, symbol_size, type, binding, visibility, other_flags,
                           offset_is_from_end, origin == origin_predefined);
  Global_symbol* result;
  finish_special_definition<size>(symbol, old_symbol, resolve_old, name, version, origin, binding, true, false, true,
                                  &result);
  return result;
}

// Works as for output data, but relative to a segment: base selects whether the value counts from
// the segment's start, the end of its file contents or the end of its memory. Here a local pattern
// in the version script marks an old symbol whatever the origin.
template <int size>
Global_symbol* Global_symbol_table::do_define_in_output_segment(const char* name, const char* version,
                                                                Definition_origin origin, Program_segment* segment,
                                                                uint64_t value, uint64_t symbol_size, unsigned int type,
                                                                unsigned int binding, unsigned int visibility,
                                                                unsigned int other_flags, Segment_value_base base,
                                                                bool only_if_ref) {
  Global_symbol* old_symbol;
  bool resolve_old;
  const bool forced_local = binding == STB_LOCAL;
  Sized_global_symbol<size>* symbol =
      define_special_symbol_for_target<size>(&name, &version, only_if_ref, &old_symbol, &resolve_old, forced_local);
  if (symbol == nullptr) return nullptr;
  symbol->init_output_segment(name, version, segment, value, symbol_size, type, binding, visibility, other_flags, base,
                              origin == origin_predefined);
  Global_symbol* result;
  finish_special_definition<size>(symbol, old_symbol, resolve_old, name, version, origin, binding, true, false, false,
                                  &result);
  return result;
}

// Gives a symbol a fixed value that layout does not move. This is the one variant that passes
// force_override on, letting a caller replace an old definition without asking the override rules.
template <int size>
Global_symbol* Global_symbol_table::do_define_as_constant(const char* name, const char* version,
                                                          Definition_origin origin, uint64_t value,
                                                          uint64_t symbol_size, unsigned int type, unsigned int binding,
                                                          unsigned int visibility, unsigned int other_flags,
                                                          bool only_if_ref, bool force_override) {
  Global_symbol* old_symbol;
  bool resolve_old;
  const bool forced_local = binding == STB_LOCAL;
  Sized_global_symbol<size>* symbol =
      define_special_symbol_for_target<size>(&name, &version, only_if_ref, &old_symbol, &resolve_old, forced_local);
  if (symbol == nullptr) return nullptr;
  symbol->init_constant(name, version, value, symbol_size, type, binding, visibility, other_flags,
                        origin == origin_predefined);
  // A version script's NAME = NAME with value 0 is the symbol of the
  // version definition itself: neither local nor anyone's default.
  const bool may_mark = version == nullptr || strcmp(version, name) != 0 || value != 0;
  Global_symbol* result;
  finish_special_definition<size>(symbol, old_symbol, resolve_old, name, version, origin, binding, may_mark,
                                  force_override, false, &result);
  return result;
}

Global_symbol* Global_symbol_table::define_in_output_data(const char* name, const char* version,
                                                          Definition_origin origin, Output_data* data, uint64_t value,
                                                          uint64_t symbol_size, unsigned int type, unsigned int binding,
                                                          unsigned int visibility, unsigned int other_flags,
                                                          bool offset_is_from_end, bool only_if_ref) {
  // A target size other than 32 or 64 is an internal error, here and in the two methods that
  // follow.
  switch (link_params->target().get_size()) {
    case 32:
      return do_define_in_output_data<32>(name, version, origin, data, value, symbol_size, type, binding, visibility,
                                          other_flags, offset_is_from_end, only_if_ref);
    case 64:
      return do_define_in_output_data<64>(name, version, origin, data, value, symbol_size, type, binding, visibility,
                                          other_flags, offset_is_from_end, only_if_ref);
  }
  internal_unreachable();
}

Global_symbol* Global_symbol_table::define_in_output_segment(const char* name, const char* version,
                                                             Definition_origin origin, Program_segment* segment,
                                                             uint64_t value, uint64_t symbol_size, unsigned int type,
                                                             unsigned int binding, unsigned int visibility,
                                                             unsigned int other_flags, Segment_value_base base,
                                                             bool only_if_ref) {
  switch (link_params->target().get_size()) {
    case 32:
      return do_define_in_output_segment<32>(name, version, origin, segment, value, symbol_size, type, binding,
                                             visibility, other_flags, base, only_if_ref);
    case 64:
      return do_define_in_output_segment<64>(name, version, origin, segment, value, symbol_size, type, binding,
                                             visibility, other_flags, base, only_if_ref);
  }
  internal_unreachable();
}

Global_symbol* Global_symbol_table::define_as_constant(const char* name, const char* version, Definition_origin origin,
                                                       uint64_t value, uint64_t symbol_size, unsigned int type,
                                                       unsigned int binding, unsigned int visibility,
                                                       unsigned int other_flags, bool only_if_ref,
                                                       bool force_override) {
  switch (link_params->target().get_size()) {
    case 32:
      return do_define_as_constant<32>(name, version, origin, value, symbol_size, type, binding, visibility,
                                       other_flags, only_if_ref, force_override);
    case 64:
      return do_define_as_constant<64>(name, version, origin, value, symbol_size, type, binding, visibility,
                                       other_flags, only_if_ref, force_override);
  }
  internal_unreachable();
}

// Defines a table of symbols against named output sections. The sections must exist when this
// runs: a name that is not found yields a constant symbol, which a section made later does not
// change.
void Global_symbol_table::define_symbols_in_sections(const Output_layout* layout, int count,
                                                     const Section_symbol_definition* rows, bool only_if_ref) {
  for (int i = 0; i < count; ++i) {
    const Section_symbol_definition& row = rows[i];
    // Either side can restrict the row: the caller for the whole table, or the row for itself.
    const bool only = only_if_ref || row.only_if_ref;
    if (Output_section* section = layout->lookup_output_section_by_name(row.output_section))
      define_in_output_data(row.name, nullptr, origin_predefined, section, row.value, row.size, row.type, row.binding,
                            row.visibility, row.other_flags, row.offset_is_from_end, only);
    else
      define_as_constant(row.name, nullptr, origin_predefined, 0, row.size, row.type, row.binding, row.visibility,
                         row.other_flags, only, false);
  }
}

void Global_symbol_table::define_symbols_in_segments(const Output_layout* layout, int count,
                                                     const Segment_symbol_definition* rows, bool only_if_ref) {
  for (int i = 0; i < count; ++i) {
    const Segment_symbol_definition& row = rows[i];
    const bool only = only_if_ref || row.only_if_ref;
    // The flags choose among segments of one type. PF_X set and PF_W clear, for example, asks for
    // a segment that is executable and not writable. If none matches, the symbol becomes the
    // constant 0, as for a missing section.
    if (Program_segment* segment =
            layout->lookup_segment_by_type_and_flags(row.segment_type, row.segment_flags_set, row.segment_flags_clear))
      define_in_output_segment(row.name, nullptr, origin_predefined, segment, row.value, row.size, row.type,
                               row.binding, row.visibility, row.other_flags, row.value_base, only);
    else
      define_as_constant(row.name, nullptr, origin_predefined, 0, row.size, row.type, row.binding, row.visibility,
                         row.other_flags, only, false);
  }
}

// Moves a shared object's symbol to a copy at offset in data, together with its weak aliases. It
// may run once for a symbol, and only while the symbol still belongs to the shared object.
template <int size>
void Global_symbol_table::define_with_copy_reloc(Sized_global_symbol<size>* symbol, Output_data* data,
                                                 typename Elf_types<size>::Addr offset) {
  if (!symbol->is_from_dynobj() || symbol->is_copied_from_dynobj()) internal_unreachable();
  // Read before the definition below, which makes the symbol relative to output data;
  // copy_sources_ is then what still tells which shared object it came from.
  Dynobj* source = symbol->object()->as_dynobj();
  // The copy lives in the executable, which defines it for good: a weak
  // definition in the shared object becomes a global one here.
  const unsigned int binding = symbol->binding() == STB_WEAK ? STB_GLOBAL : symbol->binding();
  define_in_output_data(symbol->name(), symbol->version(), origin_copy_reloc, data, offset, symbol->symsize(),
                        symbol->type(), binding, symbol->visibility(), symbol->other_flags(), false, false);
  symbol->copied_from_shared_ = true;
  // The shared object's own references have to reach the copy, so the symbol needs a .dynsym
  // entry; wants_dynsym_entry checks this mark ahead of its export rules.
  symbol->dynsym_required_ = true;
  copy_sources_[symbol] = source;
  if (!symbol->has_weak_alias()) return;
  // alias_map_ links the aliases in a ring, so the walk ends on returning to the start: for a to b
  // to c to a, b and c are visited. A missing link is an internal error.
  Global_symbol* alias = symbol;
  for (;;) {
    auto next = alias_map_.find(alias);
    if (next == alias_map_.end()) internal_unreachable();
    alias = next->second;
    if (alias == symbol) break;
    // The definition above must already have moved the aliases to the same data. Otherwise two
    // names for one variable would refer to different storage.
    if (alias->source() != source_output_data || alias->output_data() != data) internal_unreachable();
    alias->copied_from_shared_ = true;
    copy_sources_[alias] = source;
  }
}

// Enters an undefined global reference, as if an object had asked for the name. A name the table
// already holds is left alone, so one that appears in several lists is added once.
void Global_symbol_table::add_undefined_symbol_from_command_line(const char* name) {
  if (find_symbol_by_name(name, nullptr) != nullptr) return;
  const char* version = nullptr;
  Global_symbol* old_symbol;
  bool resolve_old;
  Global_symbol* made;
  if (link_params->target().get_size() == 32) {
    Sized_global_symbol<32>* symbol =
        link_params->target().is_big_endian()
            ? define_special_symbol<32, true>(&name, &version, false, &old_symbol, &resolve_old, false)
            : define_special_symbol<32, false>(&name, &version, false, &old_symbol, &resolve_old, false);
    // There is no settling step, since the name is new. What is stored is the name and version
    // that define_special_symbol put back; the caller's string may belong to a list that is soon
    // destroyed.
    if (symbol != nullptr) symbol->init_undefined(name, version, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0);
    made = symbol;
  } else {
    Sized_global_symbol<64>* symbol =
        link_params->target().is_big_endian()
            ? define_special_symbol<64, true>(&name, &version, false, &old_symbol, &resolve_old, false)
            : define_special_symbol<64, false>(&name, &version, false, &old_symbol, &resolve_old, false);
    if (symbol != nullptr) symbol->init_undefined(name, version, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0);
    made = symbol;
  }
  // The target declined the name: no entry remains and nothing is counted.
  if (made == nullptr) return;
  if (old_symbol != nullptr) internal_unreachable();
  ++undefined_seen_count_;
}

void Global_symbol_table::add_undefined_symbols_from_command_line(Output_layout* layout) {
  const General_options& options = link_params->options();
  const std::vector<std::string>& script_names = layout->script_state()->referenced_symbols();
  if (options.undefined().empty() && script_names.empty()) return;
  const int size = link_params->target().get_size();
  if (size != 32 && size != 64) internal_unreachable();
  // The option lists are sets; sorted, their names enter the table in an
  // order that does not change from run to run.
  for (const String_set* set : {&options.undefined(), &options.export_dynamic_symbol()}) {
    // The copy can be sorted, and its strings outlive each call that reads them through c_str().
    std::vector<std::string> names(set->begin(), set->end());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) add_undefined_symbol_from_command_line(name.c_str());
  }
  // Script names come in a vector, whose order is already fixed, so they are added as they stand.
  for (const std::string& name : script_names) add_undefined_symbol_from_command_line(name.c_str());
}

// The standard symbols of every link that is not relocatable, in the order
// they are defined.
namespace {

// The last two fields are offset_is_from_end and only_if_ref. For an .init_array at 0x5000 of 0x18
// bytes, __init_array_start is 0x5000 and __init_array_end is 0x5018.
constexpr Section_symbol_definition section_symbols[] = {
    {"__preinit_array_start", ".preinit_array", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, false, true},
    {"__preinit_array_end", ".preinit_array", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, true, true},
    {"__init_array_start", ".init_array", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, false, true},
    {"__init_array_end", ".init_array", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, true, true},
    {"__fini_array_start", ".fini_array", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, false, true},
    {"__fini_array_end", ".fini_array", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, true, true},
    {"__stack", ".stack", 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, true},
};

// The two flag fields after the segment type are those that must be set and those that must be
// clear. For a writable segment at 0x4000 with 0x200 bytes in the file and 0x500 in memory, _edata
// and __bss_start are 0x4200 and _end is 0x4500. The rows ending in false are defined even if
// nothing refers to them, unless the caller restricts the whole table.
constexpr Segment_symbol_definition segment_symbols[] = {
    {"__executable_start", PT_LOAD, 0, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_start, true},
    {"__ehdr_start", PT_LOAD, 0, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, segment_start, true},
    {"etext", PT_LOAD, PF_X, PF_W, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_end, true},
    {"_etext", PT_LOAD, PF_X, PF_W, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_end, true},
    {"__etext", PT_LOAD, PF_X, PF_W, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_end, true},
    {"_edata", PT_LOAD, PF_W, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_file_end, false},
    {"edata", PT_LOAD, PF_W, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_file_end, true},
    {"__bss_start", PT_LOAD, PF_W, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_file_end, false},
    {"_end", PT_LOAD, PF_W, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_end, false},
    {"end", PT_LOAD, PF_W, 0, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, segment_end, true},
};

}  // namespace

// Must run once the output sections and segments can be looked up, as whatever is absent turns
// into the constant 0.
void define_builtin_linker_symbols(Global_symbol_table* symtab, Output_layout* layout) {
  // Under a SECTIONS clause the script places everything, so a standard
  // symbol is made only for a program that asks for it.
  const bool only_if_ref = layout->script_state()->saw_sections_clause();
  // The flag also covers rows such as _end that are otherwise defined unconditionally.
  symtab->define_symbols_in_sections(layout, static_cast<int>(std::size(section_symbols)), section_symbols,
                                     only_if_ref);
  symtab->define_symbols_in_segments(layout, static_cast<int>(std::size(segment_symbols)), segment_symbols,
                                     only_if_ref);
}

// The template's body is in this file, so other files can link only to the sizes instantiated
// here.
template void Global_symbol_table::define_with_copy_reloc<32>(Sized_global_symbol<32>*, Output_data*, uint32_t);
template void Global_symbol_table::define_with_copy_reloc<64>(Sized_global_symbol<64>*, Output_data*, uint64_t);

}  // namespace quarry
