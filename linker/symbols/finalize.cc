// After layout: which global symbols go to .dynsym, their final values,
// their .symtab and .dynsym indexes, and the writing of both tables' global
// parts and of the output sections' own section symbols.
#include <algorithm>
#include <cstring>
#include <vector>

#include "linker/base/changed-bytes.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/base/zeroed-array.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/input/gc-icf.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "utility/demangle/demangle.h"

namespace quarry {

using namespace elf;

namespace {

bool named_by_dynamic_list(const char* name) {
  const General_options& options = link_params->options();
  if (options.dynamic_list_script() == nullptr) return false;
  bool is_global = true;
  return options.dynamic_list_script()->version_script_info()->get_symbol_version(name, nullptr, &is_global) &&
         !is_global;
}

bool demangled_begins_with(const char* name, const char* prefix) {
  char* demangled = cplus_demangle(name, 3);
  if (demangled == nullptr) return false;
  const bool result = strncmp(demangled, prefix, strlen(prefix)) == 0;
  free(demangled);
  return result;
}

// How far ahead of the walk the pool's slots are fetched.
constexpr size_t prefetch_distance = 8;

// The names one thread takes at a time; below two blocks no thread is added.
constexpr size_t hashing_block = 1024;
// How far ahead of the hashing the names are fetched.
constexpr size_t name_prefetch_distance = 8;

// The names are hashed a few adds ahead of the add that takes each, rather
// than all of them first into a list: the list's fresh pages and its
// second walk over the symbols and names cost a quarter of the adding (an
// update's 21,000 globals). The adds are those the pool makes for a
// hashed list one by one, in the same order.
void add_symbol_names_in_turn(const std::vector<Global_symbol*>& symbols, Strtab_pool<char>* pool, uint32_t* keys) {
  const size_t count = symbols.size();
  if (count == 0) return;
  if (count >= 0xffffffffu) internal_unreachable();
  pool->reserve_capacity(static_cast<uint32_t>(count));
  constexpr size_t ahead = name_prefetch_distance;
  Strtab_pool<char>::New_string hashed[ahead];
  auto hash_name = [&](size_t i) {
    const char* name = symbols[i]->name();
    const size_t length = Strtab_pool<char>::string_length(name);
    const uint64_t hash = Strtab_pool<char>::string_hash(name, length);
    hashed[i % ahead] = {name, length, hash};
    pool->prefetch_slot(hash);
  };
  for (size_t i = 0; i < count && i < ahead; ++i) hash_name(i);
  for (size_t i = 0; i < count; ++i) {
    if (i + 2 * ahead < count) __builtin_prefetch(symbols[i + 2 * ahead]);
    if (i + ahead + ahead / 2 < count) __builtin_prefetch(symbols[i + ahead + ahead / 2]->name());
    const Strtab_pool<char>::New_string name = hashed[i % ahead];
    if (i + ahead < count) hash_name(i + ahead);
    Strtab_key key = 0;
    pool->add_with_hash(static_cast<const char*>(name.bytes), name.length, name.hash, false, &key);
    if (keys != nullptr) keys[i] = static_cast<uint32_t>(key);
  }
}

}  // namespace

// Each block of names is one thread's, and each string's slot is
// written by that thread alone; the pool then adds them in list order.
void add_symbol_names(const std::vector<Global_symbol*>& symbols, Strtab_pool<char>* pool, uint32_t* keys) {
  const size_t blocks = (symbols.size() + hashing_block - 1) / hashing_block;
  Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), blocks)));
  // Where the pool adds them one by one anyway, hashing them on the team
  // first saves less than the list costs.
  if (team.size() <= 1 || !pool->adds_in_place_together(symbols.size(), team.size())) {
    add_symbol_names_in_turn(symbols, pool, keys);
    return;
  }
  // A mapping of its own, handed back whole once the names are in.
  Zeroed_array<Strtab_pool<char>::New_string> names;
  names.reset(symbols.size(), false);
  team.for_each_block(symbols.size(), hashing_block, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      if (i + 2 * name_prefetch_distance < end) __builtin_prefetch(symbols[i + 2 * name_prefetch_distance]);
      if (i + name_prefetch_distance < end) __builtin_prefetch(symbols[i + name_prefetch_distance]->name());
      const char* name = symbols[i]->name();
      const size_t length = Strtab_pool<char>::string_length(name);
      names[i] = {name, length, Strtab_pool<char>::string_hash(name, length)};
    }
  });
  pool->add_strings_in_place(names.begin(), names.size(), &team, keys);
}

bool Global_symbol_table::wants_dynsym_entry(Global_symbol* symbol) const {
  const General_options& options = link_params->options();
  if (!symbol->seen_in_real_elf()) return false;
  if (symbol->dynsym_required()) return true;
  if (symbol->seen_in_regular() && symbol->seen_in_dynamic() && symbol->is_externally_visible() &&
      !symbol->is_forced_local())
    return true;
  const bool from_dynobj = symbol->is_from_dynobj();
  if (options.gc_sections() && !options.shared() && symbol->source() == source_object && !from_dynobj &&
      symbol->object()->as_pluginobj() == nullptr) {
    bool is_ordinary;
    const unsigned int shndx = symbol->shndx(&is_ordinary);
    Relobj* object = static_cast<Relobj*>(symbol->object());
    if (is_ordinary && shndx != SHN_UNDEF && !object->is_section_included(shndx) && !section_was_folded(object, shndx))
      return false;
  }
  // The set's lookup builds a string from the name: asked only when the set
  // has members.
  if (!from_dynobj &&
      (named_by_dynamic_list(symbol->name()) ||
       (!options.export_dynamic_symbol().empty() && options.export_dynamic_symbol().count(symbol->name()) != 0))) {
    if (!symbol->is_forced_local()) return true;
    report_warning(_("Cannot export local symbol '%s'"), name_for_messages(symbol).c_str());
    return false;
  }
  if (symbol->is_forced_local()) return false;
  if (options.dynamic_list_data() && symbol->type() == STT_OBJECT && !from_dynobj) return true;
  if ((options.dynamic_list_cpp_new() || options.dynamic_list_cpp_typeinfo()) && !from_dynobj) {
    if (options.dynamic_list_cpp_new() && (demangled_begins_with(symbol->name(), "operator new") ||
                                           demangled_begins_with(symbol->name(), "operator delete")))
      return true;
    if (options.dynamic_list_cpp_typeinfo() && (demangled_begins_with(symbol->name(), "typeinfo name for") ||
                                                demangled_begins_with(symbol->name(), "typeinfo for")))
      return true;
  }
  if (options.export_dynamic() || options.shared() || (options.gnu_unique() && symbol->binding() == STB_GNU_UNIQUE))
    return !from_dynobj && !symbol->is_undefined() && symbol->is_externally_visible() && !symbol->is_forced_local();
  return false;
}

bool Global_symbol_table::wants_dynsym_entry_only_reads() const {
  const General_options& options = link_params->options();
  const bool listed =
      options.dynamic_list_script() != nullptr && !options.dynamic_list_script()->version_script_info()->empty();
  return !listed && options.export_dynamic_symbol().empty() && !options.dynamic_list_cpp_new() &&
         !options.dynamic_list_cpp_typeinfo();
}

unsigned int Global_symbol_table::set_dynsym_indexes(unsigned int index, unsigned int* forced_local_count,
                                                     std::vector<Global_symbol*>* dynamic_symbols,
                                                     Strtab_pool<char>* dynpool, Version_registry* versions) {
  unsigned int count = 0;
  for (Global_symbol* symbol : forced_local_list_) {
    if (!symbol->is_forced_local()) internal_unreachable();
    if (symbol->dynsym_index_ != 0) continue;
    if (wants_dynsym_entry(symbol)) {
      symbol->set_dynsym_index(index++);
      ++count;
      dynpool->add_c_string(symbol->name(), false, nullptr);
    } else {
      symbol->dynsym_index_ = 0xffffffff;
    }
  }
  *forced_local_count = count;

  // A target whose ABI ties dynamic symbols to other tables orders them
  // itself.
  Target& target = link_params->target();
  if (target.do_numbers_own_dynsyms()) {
    constexpr unsigned int listed_mark = 0xfffffffe;
    // Where the question only reads, each entry's answer is found on
    // helper threads first (the walk over cold symbols is what costs); the
    // walk below then touches only the symbols of live entries, fetched
    // ahead, and marks them in table order.
    enum : uint8_t { entry_skipped, entry_unwanted, entry_wanted };
    Zeroed_array<uint8_t> answers;
    constexpr size_t entries_per_block = 4096;
    if (wants_dynsym_entry_only_reads() && entries_.size() >= 2 * entries_per_block) {
      answers.reset(entries_.size(), false);
      const size_t blocks = (entries_.size() + entries_per_block - 1) / entries_per_block;
      Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), blocks)));
      team.for_each_block(entries_.size(), entries_per_block, [&](size_t first, size_t end) {
        for (size_t n = first; n < end; ++n) {
          if (n + prefetch_distance < end) __builtin_prefetch(entries_[n + prefetch_distance].symbol);
          const Entry& e = entries_[n];
          if (e.erased || e.symbol == nullptr || e.symbol->is_forced_local())
            answers[n] = entry_skipped;
          else
            answers[n] = wants_dynsym_entry(e.symbol) ? entry_wanted : entry_unwanted;
        }
      });
    }
    std::vector<Global_symbol*> wanted;
    constexpr size_t write_distance = 16;
    for (size_t n = 0; n < entries_.size(); ++n) {
      const Entry& e = entries_[n];
      Global_symbol* symbol = e.symbol;
      bool wants;
      if (answers.empty()) {
        if (e.erased || symbol == nullptr || symbol->is_forced_local()) continue;
        wants = wants_dynsym_entry(symbol);
      } else {
        if (n + write_distance < entries_.size() && answers[n + write_distance] != entry_skipped)
          __builtin_prefetch(entries_[n + write_distance].symbol, 1);
        if (answers[n] == entry_skipped) continue;
        wants = answers[n] == entry_wanted;
      }
      if (!wants) {
        symbol->dynsym_index_ = 0xffffffff;
        continue;
      }
      // A symbol may stand in the table under more than one name: the
      // mark keeps it once until the target numbers it.
      if (symbol->dynsym_index_ == 0) {
        symbol->dynsym_index_ = listed_mark;
        wanted.push_back(symbol);
      }
    }
    for (Global_symbol* symbol : target_symbol_list_)
      if (symbol->dynsym_index_ == 0) {
        symbol->dynsym_index_ = listed_mark;
        wanted.push_back(symbol);
      }
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (i + write_distance < wanted.size()) __builtin_prefetch(wanted[i + write_distance], 1);
      wanted[i]->dynsym_index_ = 0;
    }
    return target.do_set_dynsym_indexes(wanted, index, dynamic_symbols, dynpool, versions, this);
  }

  std::vector<Global_symbol*> set_aside;
  // The walk is bound by loading each symbol: they are fetched ahead.
  for (size_t n = 0; n < entries_.size(); ++n) {
    if (n + prefetch_distance < entries_.size()) __builtin_prefetch(entries_[n + prefetch_distance].symbol);
    const Entry& e = entries_[n];
    Global_symbol* symbol = e.symbol;
    if (e.erased || symbol == nullptr || symbol->is_forced_local()) continue;
    if (!wants_dynsym_entry(symbol)) {
      symbol->dynsym_index_ = 0xffffffff;
      continue;
    }
    if (symbol->dynsym_index_ != 0) continue;
    symbol->set_dynsym_index(index++);
    dynamic_symbols->push_back(symbol);
    dynpool->add_c_string(symbol->name(), false, nullptr);
    if (!symbol->is_from_dynobj()) {
      if (versions != nullptr && symbol->version() != nullptr) versions->record_version(this, dynpool, symbol);
    } else if (symbol->seen_in_regular() && !symbol->ref_binding_weak()) {
      // A strong reference from a regular object needs the shared object at
      // run time.
      symbol->object()->set_is_needed();
      if (versions != nullptr && symbol->version() != nullptr) versions->record_version(this, dynpool, symbol);
    } else if (versions != nullptr && symbol->version() != nullptr) {
      // A library named --as-needed that nothing needs yet: decided below.
      if (symbol->object()->as_needed() && !symbol->object()->is_needed())
        set_aside.push_back(symbol);
      else
        versions->record_version(this, dynpool, symbol);
    }
  }
  for (Global_symbol* symbol : set_aside) {
    if (symbol->object()->is_needed())
      versions->record_version(this, dynpool, symbol);
    else
      symbol->clear_version();
  }
  if (versions != nullptr) index = versions->finalize(this, index, dynamic_symbols);
  for (Global_symbol* symbol : target_symbol_list_) {
    symbol->set_dynsym_index(index++);
    dynamic_symbols->push_back(symbol);
    dynpool->add_c_string(symbol->name(), false, nullptr);
  }
  return index;
}

uint32_t* Global_symbol_table::dynsym_name_key_room(unsigned int first, size_t count) {
  if (dynsym_name_keys_.size() < first + count) dynsym_name_keys_.resize(first + count, 0);
  return dynsym_name_keys_.data() + first;
}

template <int size>
typename Elf_types<size>::Addr Global_symbol_table::compute_final_value(const Sized_global_symbol<size>* symbol,
                                                                        Final_value_status* status) const {
  using Addr = typename Elf_types<size>::Addr;
  *status = compute_final_value_ok;
  switch (symbol->source()) {
    case source_object: {
      Addr value;
      if (plain_object_value<size>(symbol, &value)) return value;
      // What is left: a section index of no known kind, or an ordinary
      // section that was folded, left out, or whose data moves.
      bool is_ordinary;
      unsigned int shndx = symbol->shndx(&is_ordinary);
      if (!is_ordinary) {
        *status = compute_final_value_bad_shndx;
        return 0;
      }
      Object* object = symbol->object();
      Output_section* section = object->do_output_section(shndx);
      if (section_was_folded(object, shndx)) {
        if (section != nullptr) internal_unreachable();
        const auto kept = icf_state_->get_folded_section(object, shndx);
        if (kept.first == nullptr) internal_unreachable();
        object = kept.first;
        shndx = kept.second;
        section = object->do_output_section(shndx);
        // The kept copy has no place only when the layout refused it, which
        // it reported: the symbol then has no value, as in its own section.
        if (section == nullptr) {
          internal_assert(link_params->errors()->error_count() != 0);
          *status = compute_final_value_no_output_section;
          return 0;
        }
      }
      if (section == nullptr) {
        // An exported symbol's section stays out only where the layout
        // refused it after the symbols were read, which it reported, or
        // where a script's /DISCARD/ took it: with --gc-sections or --icf
        // input sections are laid out only after the symbols are in.
        if (!link_params->doing_static_link() && !link_params->options().relocatable() &&
            symbol->dynsym_index_ != 0xffffffff && !link_params->options().gc_or_fold())
          internal_assert(link_params->errors()->error_count() != 0);
        *status = compute_final_value_no_output_section;
        return 0;
      }
      const uint64_t offset = object->do_output_section_offset(shndx);
      if (offset == ~uint64_t{0}) {
        // Merged data that is not loaded is laid out last: before that
        // (when stubs are planned) it has no offsets, and a dynamic symbol
        // would export bytes that are not in memory. A section whose
        // contents are built in a buffer first (a compressed debug
        // section) has its members laid out once the buffer exists, though
        // its own size waits for the bytes written into it.
        const bool members_placed = section->size_is_final() || section->postprocessing_buffer() != nullptr;
        if ((section->flags() & SHF_ALLOC) == 0 && (!members_placed || symbol->has_dynsym_index())) {
          *status = compute_final_value_unloaded_merge;
          return 0;
        }
        uint64_t address;
        if (!section->find_output_address(static_cast<const Relobj*>(object), shndx, symbol->value(), &address)) {
          // Damaged input: a value past what the section's data holds.
          object->error(_("symbol %s value %#llx lies outside its section %u"), symbol->name(),
                        static_cast<unsigned long long>(symbol->value()), shndx);
          return 0;
        }
        return static_cast<Addr>(address);
      }
      if (size == 32 && offset > 0xffffffffu) internal_unreachable();
      return placed_value<size>(symbol, section, offset);
    }
    case source_output_data: {
      const Output_data* data = symbol->output_data();
      Addr value;
      if (symbol->type() == STT_TLS) {
        const Output_section* section = data->do_owning_section();
        if (section == nullptr) internal_unreachable();
        value = static_cast<Addr>(symbol->value() + section->do_tls_offset() + (data->address() - section->address()));
      } else {
        value = static_cast<Addr>(symbol->value() + data->address());
      }
      if (symbol->offset_is_from_end()) value += static_cast<Addr>(data->data_size());
      return value;
    }
    case source_output_segment: {
      const Program_segment* segment = symbol->output_segment();
      Addr value = symbol->value();
      if (symbol->type() != STT_TLS) value += static_cast<Addr>(segment->vaddr());
      switch (symbol->segment_base()) {
        case segment_start:
          break;
        case segment_end:
          value += static_cast<Addr>(segment->memsz());
          break;
        case segment_file_end:
          value += static_cast<Addr>(segment->filesz());
          break;
        default:
          internal_unreachable();
      }
      return value;
    }
    case source_constant:
      return symbol->value();
    case source_undefined:
      return 0;
  }
  internal_unreachable();
}

void Global_symbol_table::append_to_symtab(Global_symbol* symbol, Strtab_pool<char>* pool, unsigned int* index,
                                           off_t* offset, int entry_size) {
  symbol->set_symtab_index(*index);
  if (link_params->options().relocatable() && symbol->version() != nullptr)
    pool->add(symbol->versioned_name(), true, nullptr);
  else
    pool->add_c_string(symbol->name(), false, nullptr);
  ++*index;
  *offset += entry_size;
}

template <int size>
bool Global_symbol_table::sized_finalize_symbol(Global_symbol* unsized) {
  Sized_global_symbol<size>* symbol = static_cast<Sized_global_symbol<size>*>(unsized);
  if (symbol->symtab_index_ != 0) return false;
  if (!symbol->seen_in_regular()) {
    symbol->symtab_index_ = 0xffffffff;
    if (symbol->dynsym_index_ != 0xffffffff) internal_unreachable();
    return false;
  }
  if (!symbol->seen_in_real_elf()) {
    symbol->symtab_index_ = 0xffffffff;
    return false;
  }
  Final_value_status status;
  auto value = compute_final_value<size>(symbol, &status);
  if (status == compute_final_value_bad_shndx) {
    report_error(_("%s: unsupported symbol section 0x%x"), name_for_messages(symbol).c_str(), symbol->shndx());
    value = 0;
  } else if (status == compute_final_value_no_output_section) {
    symbol->symtab_index_ = 0xffffffff;
    return false;
  } else if (status == compute_final_value_unloaded_merge) {
    // Stubs are planned before such data is laid out; by now only an
    // export is refused.
    internal_assert(symbol->has_dynsym_index());
    bool is_ordinary;
    Object* object = symbol->object();
    object->error(_("dynamic symbol %s is defined in the non-allocated merged section %s"),
                  name_for_messages(symbol).c_str(), object->section_name(symbol->shndx(&is_ordinary)).c_str());
    value = 0;
  }
  symbol->set_value(value);
  return !strip_from_symtab(symbol);
}

bool Global_symbol_table::strip_from_symtab(Global_symbol* symbol) {
  const General_options& options = link_params->options();
  // Stripped symbols keep their values: relocations and .dynsym use them.
  if (options.strip_all() ||
      (options.retain_symbols_file_given() && options.retained_symbol_names().count(symbol->name()) == 0)) {
    symbol->symtab_index_ = 0xffffffff;
    return true;
  }
  return false;
}

template <int size>
typename Elf_types<size>::Addr Global_symbol_table::placed_value(const Sized_global_symbol<size>* symbol,
                                                                 const Output_section* section, uint64_t offset) {
  const uint64_t base = symbol->type() == STT_TLS ? section->do_tls_offset() : section->address();
  return static_cast<typename Elf_types<size>::Addr>(symbol->value() + offset + base);
}

template <int size>
bool Global_symbol_table::plain_object_value(const Sized_global_symbol<size>* symbol,
                                             typename Elf_types<size>::Addr* value) const {
  bool is_ordinary;
  const unsigned int shndx = symbol->shndx(&is_ordinary);
  if (!is_ordinary && shndx != SHN_ABS && !is_common_section_index(shndx)) return false;
  Object* object = symbol->object();
  if (object->is_dynamic() || object->as_pluginobj() != nullptr || shndx == SHN_UNDEF) {
    *value = 0;
    return true;
  }
  if (!is_ordinary) {
    *value = symbol->value();
    return true;
  }
  const Output_section* section = object->do_output_section(shndx);
  if (section == nullptr || section_was_folded(object, shndx)) return false;
  const uint64_t offset = object->do_output_section_offset(shndx);
  if (offset == ~uint64_t{0} || (size == 32 && offset > 0xffffffffu)) return false;
  *value = placed_value<size>(symbol, section, offset);
  return true;
}

template <int size>
bool Global_symbol_table::plain_final_value(const Sized_global_symbol<size>* symbol,
                                            typename Elf_types<size>::Addr* value) const {
  return symbol->seen_in_regular() && symbol->seen_in_real_elf() && symbol->source() == source_object &&
         plain_object_value<size>(symbol, value);
}

template <int size>
off_t Global_symbol_table::sized_finalize(off_t offset, Strtab_pool<char>* pool, unsigned int* local_symbol_count) {
  constexpr int entry_size = Elf_sizes<size>::sym_size;
  offset = (offset + size / 8 - 1) / (size / 8) * (size / 8);
  symtab_offset_ = offset;
  unsigned int index = *local_symbol_count;
  const unsigned int first = index;
  for (Global_symbol* symbol : forced_local_list_) {
    if (!symbol->is_forced_local()) internal_unreachable();
    if (sized_finalize_symbol<size>(symbol)) {
      append_to_symtab(symbol, pool, &index, &offset, entry_size);
      ++*local_symbol_count;
    }
  }
  forced_local_count_ = index - first;
  // Which globals are written is settled first, in table order (it may
  // report errors); their names are then hashed on helper threads and added
  // to the pool in the same order. Under -r a versioned name is added as
  // written instead of the symbol's name.
  if (link_params->options().relocatable()) {
    for (const Entry& e : entries_) {
      if (e.erased || e.symbol == nullptr) continue;
      if (sized_finalize_symbol<size>(e.symbol)) append_to_symtab(e.symbol, pool, &index, &offset, entry_size);
    }
  } else {
    // Room for every entry at once: grown a push at a time, the list's
    // copies and fresh pages cost about a tenth of the walk.
    std::vector<Global_symbol*> written;
    written.reserve(entries_.size());
    const unsigned int first_written = index;
    // What costs in the walk is the chain of loads behind each value (the
    // symbol, its object's section and offset tables): for a large table
    // the values of the plain cases are worked out first on helper threads,
    // reading only. The walk then settles every entry in table order as
    // before, working out only the other cases itself, with any message
    // they give.
    using Addr = typename Elf_types<size>::Addr;
    Zeroed_array<Addr> plain_values;
    Zeroed_array<uint8_t> plain;
    constexpr size_t entries_per_block = 4096;
    if (entries_.size() >= 2 * entries_per_block) {
      plain_values.reset(entries_.size(), false);
      plain.reset(entries_.size(), false);
      const size_t blocks = (entries_.size() + entries_per_block - 1) / entries_per_block;
      Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), blocks)));
      if (team.size() <= 1) {
        plain_values.clear();
        plain.clear();
      } else {
        team.for_each_block(entries_.size(), entries_per_block, [&](size_t first, size_t end) {
          for (size_t n = first; n < end; ++n) {
            if (n + prefetch_distance < end) __builtin_prefetch(entries_[n + prefetch_distance].symbol);
            const Entry& e = entries_[n];
            plain[n] =
                e.symbol != nullptr && !e.erased &&
                plain_final_value<size>(static_cast<const Sized_global_symbol<size>*>(e.symbol), &plain_values[n]);
          }
        });
      }
    }
    constexpr size_t write_distance = 16;
    for (size_t n = 0; n < entries_.size(); ++n) {
      if (n + write_distance < entries_.size()) __builtin_prefetch(entries_[n + write_distance].symbol, 1);
      const Entry& e = entries_[n];
      if (e.erased || e.symbol == nullptr) continue;
      // Numbered at once: a symbol that two entries share is written once.
      if (!plain.empty() && plain[n]) {
        auto* symbol = static_cast<Sized_global_symbol<size>*>(e.symbol);
        if (symbol->symtab_index_ != 0) continue;
        symbol->set_value(plain_values[n]);
        if (strip_from_symtab(symbol)) continue;
      } else if (!sized_finalize_symbol<size>(e.symbol)) {
        continue;
      }
      e.symbol->set_symtab_index(index++);
      offset += entry_size;
      written.push_back(e.symbol);
    }
    // The names' keys are kept for the writing of st_name.
    symtab_name_keys_.assign(written.size(), 0);
    first_named_symtab_index_ = first_written;
    add_symbol_names(written, pool, symtab_name_keys_.data());
  }
  // The target's own symbols (SPARC register declarations) go where the
  // others go: nowhere under --strip-all, only .dynsym keeps them then.
  const bool strip_all = link_params->options().strip_all();
  for (Global_symbol* symbol : target_symbol_list_) {
    if (strip_all)
      symbol->set_symtab_index(0xffffffff);
    else
      append_to_symtab(symbol, pool, &index, &offset, entry_size);
  }
  symtab_count_ = index - first;
  return offset;
}

off_t Global_symbol_table::finalize(off_t offset, off_t dynamic_offset, size_t dynamic_index, size_t dynamic_count,
                                    Strtab_pool<char>* pool, unsigned int* local_symbol_count) {
  if (*local_symbol_count == 0) internal_unreachable();
  first_symtab_index_ = *local_symbol_count;
  dynsym_offset_ = dynamic_offset;
  first_dynsym_index_ = static_cast<uint32_t>(dynamic_index);
  dynsym_count_ = static_cast<uint32_t>(dynamic_count);
  off_t result;
  switch (link_params->target().get_size()) {
    case 32:
      result = sized_finalize<32>(offset, pool, local_symbol_count);
      break;
    case 64:
      result = sized_finalize<64>(offset, pool, local_symbol_count);
      break;
    default:
      internal_unreachable();
  }
  note_symbol_warnings();
  return result;
}

template <int size, bool big_endian>
void Global_symbol_table::sized_write_symbol(const Sized_global_symbol<size>* symbol,
                                             typename Elf_types<size>::Addr value, unsigned int shndx,
                                             unsigned int binding, const Strtab_pool<char>* pool, unsigned char* entry,
                                             std::vector<const Global_symbol*>* names_later) const {
  Sym_write<size, big_endian> w(entry);
  const bool relocatable = link_params->options().relocatable();
  if (relocatable && symbol->version() != nullptr) {
    w.put_st_name(static_cast<uint32_t>(pool->get_offset(symbol->versioned_name())));
  } else {
    w.put_st_name(0);
    names_later->push_back(symbol);
  }
  w.put_st_value(value);
  const bool from_dynobj = symbol->is_from_dynobj();
  if (from_dynobj && symbol->type() == STT_GNU_IFUNC) internal_unreachable();
  w.put_st_size(shndx == SHN_UNDEF && from_dynobj ? 0 : symbol->symsize());
  const unsigned int bind = symbol->is_forced_local() ? STB_LOCAL : binding;
  w.put_st_info(static_cast<unsigned char>((bind << 4) | symbol->type()));
  w.put_st_other(symbol->st_other());
  w.put_st_shndx(static_cast<uint16_t>(shndx));
}

template <int size, bool big_endian>
void Global_symbol_table::sized_write_globals(const Strtab_pool<char>* pool, const Strtab_pool<char>* dynpool,
                                              std::vector<std::pair<unsigned int, unsigned int>>* symtab_xindex,
                                              std::vector<std::pair<unsigned int, unsigned int>>* dynsym_xindex,
                                              Output_image_file* output) const {
  internal_check_function();
  using Addr = typename Elf_types<size>::Addr;
  constexpr int entry_size = Elf_sizes<size>::sym_size;
  const General_options& options = link_params->options();
  unsigned char* symtab_view = nullptr;
  if (symtab_offset_ != 0 && symtab_count_ != 0)
    symtab_view = output->get_output_view(symtab_offset_, off_t{symtab_count_} * entry_size);
  unsigned char* dynsym_view = nullptr;
  if (dynsym_offset_ != 0 && dynsym_count_ != 0)
    dynsym_view = output->get_output_view(dynsym_offset_, off_t{dynsym_count_} * entry_size);
  // An update's image holds the tables as the previous output has them,
  // and most entries come out the same: only what differs is stored. A
  // .symtab entry is made aside and compared; the small .dynsym, which the
  // target may adjust after its entries are written, is written into a
  // copy.
  const bool only_changes = image_holds_previous_output();
  Changed_copy dynsym_copy(&dynsym_view, size_t{dynsym_count_} * entry_size, only_changes);

  std::vector<const Global_symbol*> symtab_names, dynsym_names;
  if (symtab_view != nullptr) symtab_names.reserve(symtab_count_);
  if (dynsym_view != nullptr) dynsym_names.reserve(dynsym_count_);
  // SHNDX_IS_SECTION: SHNDX is an output section's index, not a reserved
  // one, so a large value goes to the extended-index records.
  auto write_entries = [&](const Sized_global_symbol<size>* symbol, unsigned int symtab_index,
                           unsigned int dynsym_index, unsigned int shndx, bool shndx_is_section, unsigned int binding,
                           Addr symtab_value, Addr dynsym_value) {
    const bool extended = shndx_is_section && shndx >= SHN_LORESERVE;
    const unsigned int written_shndx = extended ? SHN_XINDEX : shndx;
    if (symtab_index != 0xffffffff) {
      const unsigned int n = symtab_index - first_symtab_index_;
      if (n >= symtab_count_ || symtab_view == nullptr) internal_unreachable_in();
      if (extended) symtab_xindex->emplace_back(symtab_index, shndx);
      unsigned char* entry = symtab_view + n * entry_size;
      if (!only_changes) {
        sized_write_symbol<size, big_endian>(symbol, symtab_value, written_shndx, binding, pool, entry, &symtab_names);
      } else {
        unsigned char made[entry_size];
        const size_t named = symtab_names.size();
        sized_write_symbol<size, big_endian>(symbol, symtab_value, written_shndx, binding, pool, made, &symtab_names);
        // A name left for the pass below keeps the one the image has until
        // then (st_name leads the entry in both classes).
        if (symtab_names.size() != named) memcpy(made, entry, 4);
        store_changed(entry, made, entry_size);
      }
    }
    if (dynsym_index != 0xffffffff) {
      const unsigned int n = dynsym_index - first_dynsym_index_;
      if (n >= dynsym_count_) internal_unreachable_in();
      if (extended) dynsym_xindex->emplace_back(dynsym_index, shndx);
      sized_write_symbol<size, big_endian>(symbol, dynsym_value, written_shndx, binding, dynpool,
                                           dynsym_view + n * entry_size, &dynsym_names);
      link_params->target().do_adjust_dynsym_entry(symbol, dynsym_view + n * entry_size);
    }
  };

  for (const Entry& e : entries_) {
    if (e.erased || e.symbol == nullptr) continue;
    const auto* symbol = static_cast<const Sized_global_symbol<size>*>(e.symbol);
    // A default version answers under its unversioned name too; it is
    // written once, from the entry that carries its version.
    if (e.version_key == 0 && symbol->version() != nullptr) continue;

    if (symbol->is_from_dynobj() && symbol->shndx() == SHN_UNDEF && symbol->binding() != STB_WEAK &&
        !options.allow_shlib_undefined() && !link_params->target().do_symbol_defined_by_abi(symbol) &&
        !symbol->object()->is_in_system_directory()) {
      // A shared library's own undefined reference is ours to report only
      // when every library it needs is part of the link.
      const Dynobj* dynobj = symbol->object()->as_dynobj();
      if (!dynobj->has_unknown_needed_entries()) report_undefined_symbol(symbol);
    }

    const unsigned int symtab_index = symbol->symtab_index();
    const unsigned int dynsym_index = dynsym_view != nullptr ? symbol->dynsym_index() : 0xffffffff;
    if (symtab_index == 0xffffffff && dynsym_index == 0xffffffff) continue;

    unsigned int binding = symbol->binding();
    if (options.weak_unresolved_symbols() && symbol->is_undefined() && binding == STB_GLOBAL)
      binding = STB_WEAK;
    else if (binding == STB_GNU_UNIQUE && !options.gnu_unique())
      binding = STB_GLOBAL;

    Addr symtab_value = symbol->value();
    Addr dynsym_value = symbol->value();
    unsigned int shndx;
    bool shndx_is_section = false;
    switch (symbol->source()) {
      case source_object: {
        bool is_ordinary;
        const unsigned int in_shndx = symbol->shndx(&is_ordinary);
        Object* object = symbol->object();
        if (!is_ordinary && in_shndx != SHN_ABS && !is_common_section_index(in_shndx)) {
          report_error(_("%s: unsupported symbol section 0x%x"), name_for_messages(symbol).c_str(), in_shndx);
          shndx = in_shndx;
        } else if (object->is_dynamic()) {
          shndx = SHN_UNDEF;
          if (symbol->needs_dynsym_value())
            dynsym_value = static_cast<Addr>(link_params->target().do_dynsym_value(symbol));
          binding = symbol->ref_binding_weak() ? STB_WEAK : STB_GLOBAL;
        } else if (object->as_pluginobj() != nullptr || in_shndx == SHN_UNDEF) {
          shndx = SHN_UNDEF;
        } else if (!is_ordinary) {
          shndx = in_shndx;
        } else {
          Output_section* section = object->do_output_section(in_shndx);
          if (section == nullptr && section_was_folded(object, in_shndx)) {
            const auto kept = icf_state_->get_folded_section(object, in_shndx);
            if (kept.first != nullptr) section = kept.first->do_output_section(kept.second);
          }
          if (section == nullptr) {
            // Refused by the layout, which said so: the output is not kept;
            // or, in a link that lays out input sections after reading the
            // symbols (--gc-sections, --icf), taken by a script's /DISCARD/.
            internal_assert(link_params->errors()->error_count() != 0 || options.gc_or_fold());
            shndx = SHN_UNDEF;
            break;
          }
          shndx = section->do_out_shndx();
          shndx_is_section = true;
          if (options.relocatable()) symtab_value -= static_cast<Addr>(section->address());
        }
        break;
      }
      case source_output_data: {
        const Output_section* section = symbol->output_data()->do_owning_section();
        if (section == nullptr) internal_unreachable();
        shndx = section->do_out_shndx();
        shndx_is_section = true;
        if (options.relocatable()) symtab_value -= static_cast<Addr>(section->address());
        break;
      }
      case source_output_segment: {
        const Output_section* first = symbol->output_segment()->first_section_of_segment();
        shndx = first != nullptr ? first->do_out_shndx() : SHN_ABS;
        shndx_is_section = first != nullptr;
        break;
      }
      case source_constant:
        shndx = SHN_ABS;
        break;
      case source_undefined:
        shndx = SHN_UNDEF;
        break;
      default:
        internal_unreachable();
    }
    write_entries(symbol, symtab_index, dynsym_index, shndx, shndx_is_section, binding, symtab_value, dynsym_value);
  }

  for (const Global_symbol* unsized : target_symbol_list_) {
    const auto* symbol = static_cast<const Sized_global_symbol<size>*>(unsized);
    const unsigned int symtab_index = symbol->symtab_index();
    unsigned int shndx;
    if (symbol->source() == source_constant)
      shndx = SHN_ABS;
    else if (symbol->source() == source_undefined)
      shndx = SHN_UNDEF;
    else
      internal_unreachable();
    const unsigned int dynsym_index =
        dynsym_view != nullptr && symbol->has_dynsym_index() ? symbol->dynsym_index() : 0xffffffff;
    write_entries(symbol, symtab_index, dynsym_index, shndx, false, symbol->binding(), symbol->value(),
                  symbol->value());
  }

  // Every entry is written once, so each name's four bytes (st_name
  // leads the entry in both classes) are one thread's; the pools are
  // closed and only read. A block's names are written in a few
  // microseconds: a thread is called in for every sixteen blocks, as one
  // for fewer would still be waking when they are done.
  constexpr size_t names_per_block = 1024;
  const size_t symtab_blocks = (symtab_names.size() + names_per_block - 1) / names_per_block;
  const size_t blocks = symtab_blocks + (dynsym_names.size() + names_per_block - 1) / names_per_block;
  Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::final), blocks / 16 + 1)));
  team.for_each_index(blocks, [&](size_t b) {
    const bool dynamic = b >= symtab_blocks;
    const std::vector<const Global_symbol*>& names = dynamic ? dynsym_names : symtab_names;
    const Strtab_pool<char>* names_pool = dynamic ? dynpool : pool;
    const size_t first = (dynamic ? b - symtab_blocks : b) * names_per_block;
    const size_t end = std::min(names.size(), first + names_per_block);
    for (size_t i = first; i < end; ++i) {
      const Global_symbol* symbol = names[i];
      unsigned char* entry = dynamic ? dynsym_view + size_t{symbol->dynsym_index() - first_dynsym_index_} * entry_size
                                     : symtab_view + size_t{symbol->symtab_index() - first_symtab_index_} * entry_size;
      // A name whose key was kept needs no lookup.
      uint32_t key = 0;
      if (dynamic) {
        const unsigned int n = symbol->dynsym_index();
        if (n < dynsym_name_keys_.size()) key = dynsym_name_keys_[n];
      } else {
        const unsigned int n = symbol->symtab_index() - first_named_symtab_index_;
        if (n < symtab_name_keys_.size()) key = symtab_name_keys_[n];
      }
      const off_t offset =
          key != 0 ? names_pool->get_offset_from_key(key) : names_pool->get_string_offset(symbol->name());
      store_value<big_endian, uint32_t>(entry, static_cast<uint32_t>(offset), only_changes);
    }
  });
  dynsym_copy.finish();
}

void Global_symbol_table::write_globals(const Strtab_pool<char>* pool, const Strtab_pool<char>* dynpool,
                                        std::vector<std::pair<unsigned int, unsigned int>>* symtab_xindex,
                                        std::vector<std::pair<unsigned int, unsigned int>>* dynsym_xindex,
                                        Output_image_file* output) const {
  switch (link_params->size_and_endianness()) {
    case 0:
      sized_write_globals<32, false>(pool, dynpool, symtab_xindex, dynsym_xindex, output);
      break;
    case 1:
      sized_write_globals<32, true>(pool, dynpool, symtab_xindex, dynsym_xindex, output);
      break;
    case 2:
      sized_write_globals<64, false>(pool, dynpool, symtab_xindex, dynsym_xindex, output);
      break;
    case 3:
      sized_write_globals<64, true>(pool, dynpool, symtab_xindex, dynsym_xindex, output);
      break;
    default:
      internal_unreachable();
  }
}

namespace {

template <int size, bool big_endian>
void write_one_section_symbol(const Output_section* section, std::vector<std::pair<unsigned int, unsigned int>>* xindex,
                              unsigned int symtab_index, unsigned char* entry) {
  Sym_write<size, big_endian> w(entry);
  w.put_st_name(0);
  w.put_st_value(
      link_params->options().relocatable() ? 0 : static_cast<typename Elf_types<size>::Addr>(section->address()));
  w.put_st_size(0);
  w.put_st_info(static_cast<unsigned char>((STB_LOCAL << 4) | STT_SECTION));
  w.put_st_other(0);
  const unsigned int shndx = section->do_out_shndx();
  if (shndx >= SHN_LORESERVE) {
    xindex->emplace_back(symtab_index, shndx);
    w.put_st_shndx(SHN_XINDEX);
  } else {
    w.put_st_shndx(static_cast<uint16_t>(shndx));
  }
}

}  // namespace

void Global_symbol_table::write_section_symbol(const Output_section* section,
                                               std::vector<std::pair<unsigned int, unsigned int>>* xindex,
                                               Output_image_file* output, off_t offset) {
  const int size = link_params->target().get_size();
  const off_t entry_size = size == 32 ? 16 : 24;
  unsigned char* entry = output->get_output_view(offset, entry_size);
  const unsigned int symtab_index = section->symtab_index();
  switch (link_params->size_and_endianness()) {
    case 0:
      write_one_section_symbol<32, false>(section, xindex, symtab_index, entry);
      break;
    case 1:
      write_one_section_symbol<32, true>(section, xindex, symtab_index, entry);
      break;
    case 2:
      write_one_section_symbol<64, false>(section, xindex, symtab_index, entry);
      break;
    case 3:
      write_one_section_symbol<64, true>(section, xindex, symtab_index, entry);
      break;
    default:
      internal_unreachable();
  }
}

template Elf_types<32>::Addr Global_symbol_table::compute_final_value<32>(const Sized_global_symbol<32>*,
                                                                          Final_value_status*) const;
template Elf_types<64>::Addr Global_symbol_table::compute_final_value<64>(const Sized_global_symbol<64>*,
                                                                          Final_value_status*) const;

}  // namespace quarry
