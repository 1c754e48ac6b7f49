// The output's symbol versions: the definitions a shared library makes (from
// its version script, its base version, and versions its symbols name) and
// the versions it needs from the shared objects it links against; their
// numbering, the symbols named after defined versions, and the contents of
// .gnu.version, .gnu.version_d and .gnu.version_r in the ELF symbol
// versioning formats.
#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/dynobj.h"
#include "linker/options/options.h"
#include "linker/script/script.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// Collects the versions that dynamic symbols use, numbers them and writes them out. The registry's
// constructor enters the script's versions, record_version then adds what each symbol defines or
// needs, finalize assigns the indexes, and the three contents writers run last. Key order matters
// throughout: versions_ finds an entry by version name and file, while definitions_ and needs_
// keep the order of first use, which decides both the numbering and the layout. Calls out of
// order, such as asking for an index before it is set, end in internal_unreachable.
unsigned int Version_base::index() const {
  if (index_ == 0xffffffffu) internal_unreachable();
  return index_;
}

// An index can be set once; 0xffffffff marks one that is still unset. A second call would mean
// that numbers already handed out could change.
void Version_base::set_index(unsigned int index) {
  if (index_ != 0xffffffffu) internal_unreachable();
  index_ = index;
}

// Only definitions can lose their weak mark. add_def looks entries up with file key 0, which needs
// do not use, so this override is not meant to be reached.
void Verneed_version::clear_weak() { internal_unreachable(); }

// The file owns its versions; the pointers to them in the registry's versions_ map are only
// borrowed.
Version_need_file::~Version_need_file() {
  for (Verneed_version* version : versions_) delete version;
}

Verneed_version* Version_need_file::add_version(const char* name) {
  versions_.push_back(new Verneed_version(name));
  return versions_.back();
}

// Numbers this file's versions in a row and returns the next free index: with two versions and a
// start of 2 they get 2 and 3, and 4 is returned to the next file.
unsigned int Version_need_file::finalize(unsigned int index) {
  for (Verneed_version* version : versions_) version->set_index(index++);
  return index;
}

// Enters the versions of the script, if it names any. For a shared library the base version goes
// in first, because the order of definitions_ becomes the numbering. Without script versions the
// base stays pending in base_version_needed_, and the first add_def or add_need makes it.
Version_registry::Version_registry(const Version_script_data* version_script, Strtab_pool<char>* dynpool)
    : version_script_(version_script), base_version_needed_(link_params->options().shared()) {
  if (version_script_ == nullptr) return;
  std::vector<std::string> names = version_script_->version_names();
  if (names.empty()) return;
  if (base_version_needed_) define_base_version(dynpool);
  for (const std::string& name : names) {
    Strtab_key key;
    const char* pooled = dynpool->add(name, true, &key);
    // A tag given twice defines one version: a second definition would be
    // numbered and written, and would make its version symbol twice.
    auto [it, inserted] = versions_.emplace(Key{key, 0}, nullptr);
    if (!inserted) continue;
    std::vector<std::string> dependencies = version_script_->version_dependencies(name);
    // .gnu.version_d names each dependency by its .dynstr offset, so each
    // must be in the pool even when no node of the script declares it.
    for (const std::string& dependency : dependencies) dynpool->add(dependency, true, nullptr);
    // The flags say that this is no base and not weak, and that its version symbol is still to be
    // made by finalize.
    auto* def = new Verdef(pooled, std::move(dependencies), false, false, false, false);
    definitions_.push_back(def);
    it->second = def;
  }
}

Version_registry::~Version_registry() {
  for (Verdef* def : definitions_) delete def;
  for (Version_need_file* need : needs_) delete need;
}

// Must run while definitions_ is empty, so that the base gets index 1. It leaves versions_ alone,
// which means a caller's iterator into that map stays good across the call.
void Version_registry::define_base_version(Strtab_pool<char>* dynpool) {
  if (!definitions_.empty()) internal_unreachable();
  // The base version names the library itself: its soname, or the file it
  // is written to.
  const General_options& options = link_params->options();
  const char* name = options.soname() != nullptr ? options.soname() : options.output();
  const char* pooled = dynpool->add_c_string(name, false, nullptr);
  // The first flag marks the base. The last one says its symbol already exists, so finalize makes
  // no symbol named after the library.
  definitions_.push_back(new Verdef(pooled, {}, true, false, false, true));
  base_version_needed_ = false;
}

// Finds the shared object that a symbol's version comes from. A variable copied into the output no
// longer has that object as its own, so the symbol table is asked where the copy was taken from.
const Dynobj* Version_registry::dynobj_for_symbol(const Global_symbol_table* symtab, const Global_symbol* symbol) {
  if (symbol->is_copied_from_dynobj()) return symtab->get_copy_source(symbol);
  const Dynobj* dynobj = symbol->object()->as_dynobj();
  if (dynobj == nullptr) internal_unreachable();
  return dynobj;
}

// Call this for each versioned dynamic symbol before finalize; a null version is an error in the
// caller. A symbol from a shared object becomes a need, the output's own symbol becomes a
// definition in a shared library, and in an executable it adds no entry.
void Version_registry::record_version(const Global_symbol_table* symtab, Strtab_pool<char>* dynpool,
                                      const Global_symbol* symbol) {
  if (finalized_ || symbol->version() == nullptr) internal_unreachable();
  // name@ binds to no particular version.
  if (symbol->version()[0] == '\0') return;
  Strtab_key version_key;
  const char* version = dynpool->add_c_string(symbol->version(), false, &version_key);
  if (symbol->is_from_dynobj() || symbol->is_copied_from_dynobj()) {
    const Dynobj* dynobj = dynobj_for_symbol(symtab, symbol);
    add_need(dynpool, dynobj->soname().c_str(), version, version_key);
  } else if (link_params->options().shared()) {
    add_def(dynpool, symbol, version, version_key);
  }
}

// Returns the output's definition of the version, making one if the script did not. The error is
// reported only on that first use, since later symbols find the entry.
Verdef* Version_registry::add_def(Strtab_pool<char>* dynpool, const Global_symbol* symbol, const char* version,
                                  Strtab_key version_key) {
  // One call both looks the version up and reserves its slot; the null is replaced before the
  // function returns.
  auto [it, inserted] = versions_.emplace(Key{version_key, 0}, nullptr);
  if (!inserted) {
    if (it->second == nullptr) internal_unreachable();
    // A symbol now uses the version, so it can no longer count as weak.
    it->second->clear_weak();
    // Entries without a file are the output's own definitions.
    return static_cast<Verdef*>(it->second);
  }
  // A shared library exports the version even so; it just was never
  // declared.
  report_error(_("symbol %s has undefined version %s"), name_for_messages(symbol).c_str(), version);
  // The base has to come before this definition to keep index 1.
  if (base_version_needed_) define_base_version(dynpool);
  auto* def = new Verdef(version, {}, false, false, false, false);
  definitions_.push_back(def);
  it->second = def;
  return def;
}

// The key joins version and soname, so DEP_1 from two libraries makes two needs, while the same
// pair seen again returns early.
void Version_registry::add_need(Strtab_pool<char>* dynpool, const char* soname, const char* version,
                                Strtab_key version_key) {
  Strtab_key soname_key;
  const char* pooled_soname = dynpool->add_c_string(soname, true, &soname_key);
  auto [it, inserted] = versions_.emplace(Key{version_key, soname_key}, nullptr);
  if (!inserted) return;
  Version_need_file* file = nullptr;
  for (Version_need_file* need : needs_)
    if (need->soname() == pooled_soname) {
      file = need;
      break;
    }
  if (file == nullptr) {
    // A shared library that only needs versions still defines its base, which holds index 1 while
    // the needs start at 2.
    if (base_version_needed_) define_base_version(dynpool);
    file = new Version_need_file(pooled_soname);
    needs_.push_back(file);
  }
  it->second = file->add_version(version);
}

// Runs once, after the last record_version. Definitions are numbered from 1 and needs follow; the
// version symbols are appended to symbols and take .dynsym indexes from dynsym_index on. With a
// base, V1 and V2 and a start of 5, the versions get 1, 2 and 3, the two symbols 5 and 6, and 7 is
// returned.
unsigned int Version_registry::finalize(Global_symbol_table* symtab, unsigned int dynsym_index,
                                        std::vector<Global_symbol*>* symbols) {
  if (finalized_) internal_unreachable();
  unsigned int index = 1;
  for (Verdef* def : definitions_) {
    def->set_index(index++);
    if (def->symbol_created()) continue;
    // Each defined version gets a symbol of its own name, so that a
    // program's reference to the version binds to this library.
    Global_symbol* symbol =
        symtab->define_as_constant(def->name(), def->name(), origin_linker_other, 0, 0, elf::STT_OBJECT,
                                   elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
    // Without a symbol no .dynsym index is used up, so the numbering has no gap.
    if (symbol == nullptr) continue;
    symbol->mark_needs_dynsym_entry();
    symbol->set_is_default_version();
    symbol->set_dynsym_index(dynsym_index++);
    symbols->push_back(symbol);
  }
  // Index 1 is the global version even when nothing is defined.
  unsigned int need_index = definitions_.empty() ? 2 : index;
  // The numbering runs on from file to file, so an index is unique across the whole output.
  for (Version_need_file* need : needs_) need_index = need->finalize(need_index);
  finalized_ = true;
  return dynsym_index;
}

// Gives the index for a symbol with a non-empty version. It only looks strings up and adds none,
// since it runs on several threads at once. A string or entry that is not found means the symbol
// was not recorded before finalize.
unsigned int Version_registry::version_index(const Global_symbol_table* symtab, const Strtab_pool<char>* dynpool,
                                             const Global_symbol* symbol) const {
  Strtab_key version_key;
  if (dynpool->find_pooled_string(symbol->version(), &version_key) == nullptr) internal_unreachable();
  Key key{version_key, 0};
  if (symbol->is_from_dynobj() || symbol->is_copied_from_dynobj()) {
    const Dynobj* dynobj = dynobj_for_symbol(symtab, symbol);
    if (dynpool->find_pooled_string(dynobj->soname().c_str(), &key.file) == nullptr) internal_unreachable();
  } else if (!link_params->options().shared()) {
    // record_version enters nothing for an executable's own symbols, so they get the global index
    // without a lookup.
    return elf::VER_NDX_GLOBAL;
  }
  auto it = versions_.find(key);
  if (it == versions_.end() || it->second == nullptr) internal_unreachable();
  return it->second->index();
}

// Makes the .gnu.version contents, two bytes for each .dynsym entry in either class. An entry is
// placed by its symbol's dynsym_index, not by its position in symbols. The caller must free the
// buffer with delete[].
template <int size, bool big_endian>
void Version_registry::symbol_section_contents(const Global_symbol_table* symtab, const Strtab_pool<char>* dynpool,
                                               unsigned int local_count, const std::vector<Global_symbol*>& symbols,
                                               unsigned char** contents, size_t* length) const {
  if (!finalized_) internal_unreachable();
  const size_t entries = local_count + symbols.size();
  *length = entries * 2;
  // The local entries stay 0, VER_NDX_LOCAL.
  auto* out = new unsigned char[*length]();
  internal_check_function();
  // The symbols are cold memory and each has an entry of its own, so they
  // are taken in blocks on helper threads; the lookups only read.
  constexpr size_t block = 2048;
  // Rounds up: 5000 symbols make 3 blocks. The team below is then kept no larger than the number
  // of blocks.
  const size_t blocks = (symbols.size() + block - 1) / block;
  Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), blocks)));
  team.for_each_block(symbols.size(), block, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      // Asks for the symbol eight places ahead, so that its memory may have arrived when the loop
      // gets there. The test keeps the index inside this block.
      if (i + 8 < end) __builtin_prefetch(symbols[i + 8]);
      const Global_symbol* symbol = symbols[i];
      const unsigned int index = symbol->dynsym_index();
      // An index of 0 would overwrite the null symbol's entry, and one past the end would write
      // outside the buffer.
      if (index == 0 || index >= entries) internal_unreachable_in();
      unsigned int v;
      const char* version = symbol->version();
      // Without a version, a symbol defined in the output is global, while one that is undefined
      // or comes from a shared object gets 0.
      if (version == nullptr)
        v = symbol->is_defined() && !symbol->is_from_dynobj() ? elf::VER_NDX_GLOBAL : elf::VER_NDX_LOCAL;
      else if (version[0] == '\0')
        v = elf::VER_NDX_GLOBAL;
      else
        v = version_index(symtab, dynpool, symbol);
      // name@version, unlike name@@version, is not what a plain reference
      // to the name binds to.
      if (version != nullptr && !symbol->is_default_version()) v |= elf::VERSYM_HIDDEN;
      // No lock is needed as long as each symbol has its own dynsym_index: the threads then write
      // separate byte pairs.
      elf::write_value<big_endian>(out + 2 * index, static_cast<uint16_t>(v));
    }
  });
  *contents = out;
}

// Makes the .gnu.version_d contents: a record for each definition, followed by its name records.
// It needs final indexes and assigned string offsets, and at least one definition. The size is
// summed first, and the same sizes drive the writing. The caller must free the buffer with
// delete[].
template <int size, bool big_endian>
void Version_registry::def_section_contents(const Strtab_pool<char>* dynpool, unsigned char** contents, size_t* length,
                                            unsigned int* count) const {
  constexpr unsigned int verdef_bytes = elf::Elf_sizes<size>::verdef_size;
  constexpr unsigned int verdaux_bytes = elf::Elf_sizes<size>::verdaux_size;
  if (!finalized_ || definitions_.empty()) internal_unreachable();
  size_t total = 0;
  for (const Verdef* def : definitions_) total += verdef_bytes + verdaux_bytes * (1 + def->dependencies().size());
  auto* out = new unsigned char[total];
  unsigned char* p = out;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    const Verdef* def = definitions_[i];
    const size_t deps = def->dependencies().size();
    elf::Verdef_write<size, big_endian> record(p);
    record.put_vd_version(elf::VER_DEF_CURRENT);
    record.put_vd_flags(static_cast<uint16_t>((def->is_base() ? elf::VER_FLG_BASE : 0) |
                                              (def->is_weak() ? elf::VER_FLG_WEAK : 0) |
                                              (def->is_info() ? elf::VER_FLG_INFO : 0)));
    record.put_vd_ndx(static_cast<uint16_t>(def->index()));
    // The count covers the version's own name as well as its parents, so it is at least 1.
    record.put_vd_cnt(static_cast<uint16_t>(deps + 1));
    record.put_vd_hash(elf_sysv_hash(def->name()));
    // Both offsets are counted from the start of this record, not of the section. The names follow
    // directly after it.
    record.put_vd_aux(verdef_bytes);
    const bool last = i + 1 == definitions_.size();
    // Skips the record and its names: with one parent that is 20 + 8 * 2 = 36 bytes. Zero ends the
    // chain.
    record.put_vd_next(last ? 0 : static_cast<uint32_t>(verdef_bytes + verdaux_bytes * (deps + 1)));
    p += verdef_bytes;
    // The first auxiliary record names the version, the rest its parents.
    elf::Verdaux_write<size, big_endian> first(p);
    first.put_vda_name(static_cast<uint32_t>(dynpool->get_string_offset(def->name())));
    first.put_vda_next(deps != 0 ? verdaux_bytes : 0);
    p += verdaux_bytes;
    for (size_t d = 0; d < deps; ++d) {
      elf::Verdaux_write<size, big_endian> parent(p);
      // The offset exists because the constructor pooled each parent's name. Definitions made
      // later by add_def have no parents.
      parent.put_vda_name(static_cast<uint32_t>(dynpool->get_string_offset(def->dependencies()[d].c_str())));
      parent.put_vda_next(d + 1 < deps ? verdaux_bytes : 0);
      p += verdaux_bytes;
    }
  }
  // Catches a mismatch between the summed size and what was written.
  if (p != out + total) internal_unreachable();
  *contents = out;
  *length = total;
  *count = static_cast<unsigned int>(definitions_.size());
}

// Makes the .gnu.version_r contents: for each shared object a file record, followed by a record
// for each version needed from it. The preconditions and the ownership of the buffer are those of
// def_section_contents, with needs in place of definitions.
template <int size, bool big_endian>
void Version_registry::need_section_contents(const Strtab_pool<char>* dynpool, unsigned char** contents, size_t* length,
                                             unsigned int* count) const {
  constexpr unsigned int verneed_bytes = elf::Elf_sizes<size>::verneed_size;
  constexpr unsigned int vernaux_bytes = elf::Elf_sizes<size>::vernaux_size;
  if (!finalized_ || needs_.empty()) internal_unreachable();
  size_t total = 0;
  for (const Version_need_file* need : needs_) total += verneed_bytes + vernaux_bytes * need->versions().size();
  auto* out = new unsigned char[total];
  unsigned char* p = out;
  for (size_t i = 0; i < needs_.size(); ++i) {
    const Version_need_file* need = needs_[i];
    const size_t versions = need->versions().size();
    elf::Verneed_write<size, big_endian> record(p);
    record.put_vn_version(elf::VER_NEED_CURRENT);
    record.put_vn_cnt(static_cast<uint16_t>(versions));
    record.put_vn_file(static_cast<uint32_t>(dynpool->get_string_offset(need->soname())));
    record.put_vn_aux(verneed_bytes);
    const bool last = i + 1 == needs_.size();
    // From this file record to the next: with two versions that is 16 + 16 * 2 = 48 bytes.
    record.put_vn_next(last ? 0 : static_cast<uint32_t>(verneed_bytes + vernaux_bytes * versions));
    p += verneed_bytes;
    for (size_t v = 0; v < versions; ++v) {
      const Verneed_version* version = need->versions()[v];
      elf::Vernaux_write<size, big_endian> aux(p);
      aux.put_vna_hash(elf_sysv_hash(version->name()));
      aux.put_vna_flags(0);
      // The same number that symbol_section_contents writes for symbols bound to this version; it
      // is what ties the two sections together.
      aux.put_vna_other(static_cast<uint16_t>(version->index()));
      aux.put_vna_name(static_cast<uint32_t>(dynpool->get_string_offset(version->name())));
      aux.put_vna_next(v + 1 < versions ? vernaux_bytes : 0);
      p += vernaux_bytes;
    }
  }
  if (p != out + total) internal_unreachable();
  *contents = out;
  *length = total;
  *count = static_cast<unsigned int>(needs_.size());
}

// These member templates are defined in this source file, so other files can use only the
// combinations instantiated below.
#define QUARRY_INSTANTIATE(size, big_endian)                                                                         \
  template void Version_registry::symbol_section_contents<size, big_endian>(                                         \
      const Global_symbol_table*, const Strtab_pool<char>*, unsigned int, const std::vector<Global_symbol*>&,        \
      unsigned char**, size_t*) const;                                                                               \
  template void Version_registry::def_section_contents<size, big_endian>(const Strtab_pool<char>*, unsigned char**,  \
                                                                         size_t*, unsigned int*) const;              \
  template void Version_registry::need_section_contents<size, big_endian>(const Strtab_pool<char>*, unsigned char**, \
                                                                          size_t*, unsigned int*) const;
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
