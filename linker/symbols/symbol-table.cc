// The table itself: entries keyed by the pool keys of name and version,
// lookups, forwarders, default versions, --wrap, forced locals, the
// garbage-collection roots given by name, symbol warnings and statistics.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/input/gc-icf.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

using namespace elf;

namespace {

// What inputs announced while they were read, for sizing the table once.
std::atomic<size_t> symbols_announced{0};

}  // namespace

void Global_symbol_table::announce_symbols(size_t count) {
  symbols_announced.fetch_add(count, std::memory_order_relaxed);
}

Global_symbol_table::Global_symbol_table(uint32_t size_hint, Version_script_data* version_script)
    : name_pool_(1), version_script_data_(version_script) {
  symbols_announced.store(0, std::memory_order_relaxed);
  // The hint (1024 per input file) is far above what most links hold. It
  // reserves the entry storage, one block that costs address space until
  // it is used. The name pool grows with the symbols instead (from what the
  // inputs announce, see grow_map): its map's hashes spread the first
  // entries over all of a map sized for the hint, and its offsets come in
  // blocks of their own, each of which the allocator touches when it is
  // made (a page fault per block, some 130 of them at 1000 inputs).
  entries_.reserve(size_hint);
}

Global_symbol_table::~Global_symbol_table() {
  for (Global_symbol* symbol : owned_) free_symbol(symbol);
  for (void* block : symbol_blocks_) free(block);
}

void Global_symbol_table::free_symbol(Global_symbol* symbol) {
  symbol->got_entries_.clear();
  // Every symbol is one of the two sized forms, made by make_symbol_for_object
  // or define_special_symbol; neither has a destructor of its own to run.
  // One made in a block is only ended: its block goes with the table.
  const bool is_32 = link_params->target_valid() && link_params->target().get_size() == 32;
  if (symbol->in_symbol_block_) {
    if (is_32)
      static_cast<Sized_global_symbol<32>*>(symbol)->~Sized_global_symbol();
    else
      static_cast<Sized_global_symbol<64>*>(symbol)->~Sized_global_symbol();
  } else if (is_32) {
    delete static_cast<Sized_global_symbol<32>*>(symbol);
  } else {
    delete static_cast<Sized_global_symbol<64>*>(symbol);
  }
}

size_t Global_symbol_table::entry_count() const { return live_entries_; }

void Global_symbol_table::grow_map(size_t minimum) {
  // The inputs read so far (most of them, once the first input's symbols
  // go in: the reading runs ahead) say how many symbols are coming. The
  // table takes room for them all at once instead of growing step by step
  // through the ordered adding; the name pool and the storage with it.
  size_t wanted = std::max<size_t>({minimum, by_name_.size() * 2, 1024});
  const size_t announced = symbols_announced.load(std::memory_order_relaxed);
  if (announced > wanted) {
    wanted = announced;
    // A shared object's versioned definition takes two entries; the room
    // costs address space until it is used.
    entries_.reserve(announced * 2);
    owned_.reserve(announced);
    // Most names are met more than once (a reference and its definition,
    // a versioned definition and its default): half as many names.
    const size_t names = name_pool_.string_count();
    if (announced / 2 > names && announced / 2 - names < UINT32_MAX)
      name_pool_.reserve_capacity(static_cast<uint32_t>(announced / 2 - names));
  }
  by_name_.resize(wanted, 0);
}

size_t Global_symbol_table::find_entry(Strtab_key name_key, Strtab_key version_key) const {
  if (name_key >= by_name_.size()) return SIZE_MAX;
  for (uint32_t n = by_name_[name_key]; n != 0; n = entries_[n - 1].next_same_name) {
    const Entry& e = entries_[n - 1];
    if (!e.erased && e.version_key == version_key) return n - 1;
  }
  return SIZE_MAX;
}

std::pair<size_t, bool> Global_symbol_table::insert_entry(Strtab_key name_key, Strtab_key version_key) {
  if (name_key >= by_name_.size()) grow_map(name_key + 1);
  uint32_t& first = by_name_[name_key];
  for (uint32_t n = first; n != 0; n = entries_[n - 1].next_same_name) {
    const Entry& e = entries_[n - 1];
    if (!e.erased && e.version_key == version_key) return {n - 1, false};
  }
  if (version_key > UINT32_MAX) internal_unreachable();
  if (entries_.size() >= entry_limit) report_out_of_memory();
  entries_.push_back(Entry{nullptr, static_cast<uint32_t>(version_key), first, 0});
  first = static_cast<uint32_t>(entries_.size());
  ++live_entries_;
  return {entries_.size() - 1, true};
}

bool Global_symbol_table::erase_symbol_entry(Strtab_key name_key, Strtab_key version_key) {
  const size_t n = find_entry(name_key, version_key);
  if (n == SIZE_MAX) return false;
  // The entry stays in its name's chain, which lookups walk past.
  entries_[n].erased = 1;
  entries_[n].symbol = nullptr;
  --live_entries_;
  return true;
}

Global_symbol* Global_symbol_table::find_symbol_by_name(const char* name, const char* version) const {
  Strtab_key name_key = 0, version_key = 0;
  if (name_pool_.find_pooled_string(name, &name_key) == nullptr) return nullptr;
  if (version != nullptr && name_pool_.find_pooled_string(version, &version_key) == nullptr) return nullptr;
  const size_t n = find_entry(name_key, version_key);
  return n == SIZE_MAX ? nullptr : entries_[n].symbol;
}

Global_symbol* Global_symbol_table::find_unversioned_symbol(const char* name, size_t length, uint64_t hash) const {
  Strtab_key name_key = 0;
  if (name_pool_.find_with_hash(name, length, hash, &name_key) == nullptr) return nullptr;
  const size_t n = find_entry(name_key, 0);
  return n == SIZE_MAX ? nullptr : entries_[n].symbol;
}

void Global_symbol_table::make_forwarder(Global_symbol* from, Global_symbol* to) {
  if (from == to || from->is_forwarder() || to->is_forwarder()) internal_unreachable();
  forwarder_map_[from] = to;
  from->forwarded_ = true;
}

Global_symbol* Global_symbol_table::resolve_forwards(const Global_symbol* symbol) const {
  if (!symbol->is_forwarder()) internal_unreachable();
  auto found = forwarder_map_.find(symbol);
  if (found == forwarder_map_.end()) internal_unreachable();
  return found->second;
}

Dynobj* Global_symbol_table::get_copy_source(const Global_symbol* symbol) const {
  if (!symbol->is_copied_from_dynobj()) internal_unreachable();
  auto found = copy_sources_.find(symbol);
  if (found == copy_sources_.end()) internal_unreachable();
  return found->second;
}

void Global_symbol_table::mark_forced_local(Global_symbol* symbol) {
  if (symbol->is_undefined() || symbol->is_forced_local()) return;
  symbol->forced_local_ = true;
  forced_local_list_.push_back(symbol);
}

const char* Global_symbol_table::wrap_symbol_name(const char* name, Strtab_key* key) {
  const String_set& wrapped = link_params->options().wrap();
  std::string prefix;
  const char wrap_char = link_params->target().wrap_char();
  const char* rest = name;
  if (wrap_char != '\0' && name[0] == wrap_char) {
    prefix.assign(1, wrap_char);
    ++rest;
  }
  std::string result;
  if (wrapped.count(rest) != 0) {
    result = prefix + "__wrap_" + rest;
  } else if (strncmp(rest, "__real_", 7) == 0 && wrapped.count(rest + 7) != 0) {
    result = prefix + (rest + 7);
  } else {
    return name;
  }
  return name_pool_.add(result, true, key);
}

template <int size, bool big_endian>
void Global_symbol_table::resolve_default_into(Sized_global_symbol<size>* symbol, Sized_global_symbol<size>* from) {
  // FROM is met again as a new sighting of SYMBOL, so both definitions pass
  // through the same rules (a multiple definition is reported).
  unsigned char bytes[Elf_sizes<size>::sym_size] = {};
  Sym_write<size, big_endian> w(bytes);
  w.put_st_name(0);
  w.put_st_value(from->value());
  w.put_st_size(from->symsize());
  w.put_st_info(static_cast<unsigned char>((from->binding() << 4) | from->type()));
  w.put_st_other(from->st_other());
  bool is_ordinary;
  const unsigned int shndx = from->shndx(&is_ordinary);
  w.put_st_shndx(static_cast<uint16_t>(shndx < SHN_LORESERVE || !is_ordinary ? shndx : 0));
  Sym<size, big_endian> sym(bytes);
  resolve_existing_symbol<size, big_endian>(symbol, sym, shndx, is_ordinary, is_ordinary ? shndx : SHN_UNDEF,
                                            from->object(), from->version(), false);
}

void Global_symbol_table::define_default_version(Global_symbol* symbol, bool default_is_new, Global_symbol** entry) {
  if (default_is_new) {
    *entry = symbol;
    symbol->is_default_version_ = true;
    return;
  }
  Global_symbol* existing = *entry;
  if (existing == symbol) return;
  if (existing->version() != nullptr) {
    if (existing->version() == symbol->version()) internal_unreachable();
    return;
  }
  const bool symbol_shared = symbol->is_from_dynobj();
  const bool existing_shared = existing->is_from_dynobj();
  if ((symbol->visibility() != STV_DEFAULT && existing_shared) ||
      (existing->visibility() != STV_DEFAULT && symbol_shared) ||
      (symbol_shared && existing_shared && existing->is_defined() && symbol->object() != existing->object()))
    return;
  // Only an input's sighting can be met again as one; a linker-made
  // unversioned entry stays as it is.
  if (existing->source() != source_object) return;
  switch (link_params->size_and_endianness()) {
    case 0:
      resolve_default_into<32, false>(static_cast<Sized_global_symbol<32>*>(symbol),
                                      static_cast<Sized_global_symbol<32>*>(existing));
      break;
    case 1:
      resolve_default_into<32, true>(static_cast<Sized_global_symbol<32>*>(symbol),
                                     static_cast<Sized_global_symbol<32>*>(existing));
      break;
    case 2:
      resolve_default_into<64, false>(static_cast<Sized_global_symbol<64>*>(symbol),
                                      static_cast<Sized_global_symbol<64>*>(existing));
      break;
    case 3:
      resolve_default_into<64, true>(static_cast<Sized_global_symbol<64>*>(symbol),
                                     static_cast<Sized_global_symbol<64>*>(existing));
      break;
    default:
      internal_unreachable();
  }
  if (existing->seen_in_regular()) symbol->seen_in_regular_ = true;
  if (existing->seen_in_dynamic()) symbol->seen_in_dynamic_ = true;
  if (link_params->options().gc_sections() && symbol->seen_in_dynamic() && symbol->source() == source_object &&
      !symbol->object()->is_dynamic())
    gc_mark_symbol(symbol);
  make_forwarder(existing, symbol);
  *entry = symbol;
  symbol->is_default_version_ = true;
}

bool Global_symbol_table::section_was_folded(Object* object, unsigned int shndx) const {
  return icf_state_ != nullptr && link_params->options().fold_mode() != fold_none &&
         icf_state_->check_section_folded(object, shndx);
}

void Global_symbol_table::gc_mark_symbol(Global_symbol* symbol) {
  bool is_ordinary;
  const unsigned int shndx = symbol->shndx(&is_ordinary);
  if (is_ordinary && shndx != SHN_UNDEF && !symbol->object()->is_dynamic()) {
    if (gc_state_ == nullptr) internal_unreachable();
    gc_state_->add_to_worklist(symbol->object(), shndx);
  }
  link_params->target().do_after_gc_mark_symbol(this, symbol);
}

void Global_symbol_table::gc_mark_undef_symbols(Output_layout* layout) {
  const General_options& options = link_params->options();
  auto mark = [this](Global_symbol* symbol) {
    if (symbol->source() == source_object && !symbol->object()->is_dynamic()) gc_mark_symbol(symbol);
  };
  for (const std::string& name : options.undefined()) {
    Global_symbol* symbol = find_symbol_by_name(name.c_str(), nullptr);
    if (symbol == nullptr) internal_unreachable();
    mark(symbol);
  }
  for (const std::string& name : options.export_dynamic_symbol())
    if (Global_symbol* symbol = find_symbol_by_name(name.c_str(), nullptr)) mark(symbol);
  for (const std::string& name : layout->script_state()->referenced_symbols()) {
    Global_symbol* symbol = find_symbol_by_name(name.c_str(), nullptr);
    if (symbol == nullptr) internal_unreachable();
    mark(symbol);
  }
}

void Global_symbol_table::print_symbol_table_statistics() const {
  fprintf(stderr, _("%s: symbol table entries: %zu; buckets: %zu\n"), linker_program_name, live_entries_,
          by_name_.size());
  name_pool_.print_pool_statistics("symbol table stringpool");
}

bool Global_symbol_table::version_script_says_local(const char* name) const {
  if (version_script_data_ == nullptr || version_script_data_->empty()) return false;
  std::string version;
  bool is_global = true;
  return version_script_data_->get_symbol_version(name, &version, &is_global) && !is_global;
}

bool Global_symbol_table::version_script_gives_version(const char* name, const char** version) {
  if (version_script_data_ == nullptr || version_script_data_->empty()) return false;
  std::string text;
  bool is_global = false;
  if (!version_script_data_->get_symbol_version(name, &text, &is_global) || !is_global || text.empty()) return false;
  *version = name_pool_.add(text, true, nullptr);
  return true;
}

// --- Entry points of the stages and of the neighbouring subsystems.

Global_symbol* resolve_forwards(const Global_symbol_table* symtab, const Global_symbol* symbol) {
  return symtab->resolve_forwards(symbol);
}

bool section_was_folded(const Global_symbol_table* symtab, const Relobj* object, unsigned int shndx) {
  return symtab->section_was_folded(const_cast<Relobj*>(object), shndx);
}

void define_with_copy_reloc(Global_symbol_table* symtab, Global_symbol* symbol, Output_data* data, uint64_t value) {
  if (link_params->target().get_size() == 32)
    symtab->define_with_copy_reloc<32>(get_sized_symbol<32>(symbol), data, static_cast<uint32_t>(value));
  else
    symtab->define_with_copy_reloc<64>(get_sized_symbol<64>(symbol), data, value);
}

uint64_t symbol_value(const Global_symbol* symbol) {
  if (link_params->target().get_size() == 32) return get_sized_symbol<32>(symbol)->value();
  return get_sized_symbol<64>(symbol)->value();
}

void set_symbol_value(Global_symbol* symbol, uint64_t value) {
  if (link_params->target().get_size() == 32)
    get_sized_symbol<32>(symbol)->set_value(static_cast<uint32_t>(value));
  else
    get_sized_symbol<64>(symbol)->set_value(value);
}

Output_section* output_section(const Global_symbol* symbol) { return symbol->output_section(); }

void set_output_section(Global_symbol* symbol, Output_section* section) { symbol->set_output_section(section); }

Global_symbol* define_as_constant(Global_symbol_table* symtab, const char* name, const char* version, int origin,
                                  uint64_t value, uint64_t size, int type, int binding, int visibility, int nonvis,
                                  bool only_if_referenced, bool force_override) {
  return symtab->define_as_constant(name, version, static_cast<Definition_origin>(origin), value, size,
                                    static_cast<unsigned int>(type), static_cast<unsigned int>(binding),
                                    static_cast<unsigned int>(visibility), static_cast<unsigned int>(nonvis),
                                    only_if_referenced, force_override);
}

void record_symbol_warning(Global_symbol_table* symtab, const char* name, Object* object, const std::string& text) {
  symtab->record_symbol_warning(name, object, text);
}

const char* add_c_string(Strtab_pool<char>* pool, const char* string, bool copy, Strtab_key* key) {
  return pool->add_c_string(string, copy, key);
}

const char* find_pooled_string(const Strtab_pool<char>* pool, const char* string, Strtab_key* key) {
  return pool->find_pooled_string(string, key);
}

Global_symbol* find_symbol_by_name(const Global_symbol_table* symtab, const char* name, const char* version) {
  return symtab->find_symbol_by_name(name, version);
}

void add_undefined_symbols_from_command_line(Global_symbol_table* symtab, Output_layout* layout) {
  symtab->add_undefined_symbols_from_command_line(layout);
}

void gc_mark_symbol(Global_symbol_table* symtab, Global_symbol* symbol) { symtab->gc_mark_symbol(symbol); }

void gc_mark_undef_symbols(Global_symbol_table* symtab, Output_layout* layout) {
  symtab->gc_mark_undef_symbols(layout);
}

void print_symbol_table_statistics(const Global_symbol_table* symtab) { symtab->print_symbol_table_statistics(); }

template void Global_symbol_table::resolve_default_into<32, false>(Sized_global_symbol<32>*, Sized_global_symbol<32>*);
template void Global_symbol_table::resolve_default_into<32, true>(Sized_global_symbol<32>*, Sized_global_symbol<32>*);
template void Global_symbol_table::resolve_default_into<64, false>(Sized_global_symbol<64>*, Sized_global_symbol<64>*);
template void Global_symbol_table::resolve_default_into<64, true>(Sized_global_symbol<64>*, Sized_global_symbol<64>*);

}  // namespace quarry
