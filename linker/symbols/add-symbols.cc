// The way into the table for symbols of inputs: the global part of a
// relocatable object's symbol table, a shared object's dynamic symbols with
// their versions, and the rings of a shared object's aliased data symbols.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/options/options.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

using namespace elf;

namespace {

// A symbol record rewritten for one input (--just-symbols, --exclude-libs,
// a shared object's protected or IFUNC symbol): a private copy of its bytes.
template <int size, bool big_endian>
struct Sym_copy {
  // The bytes are copied so that an edit never reaches the input's own symbol table. Take view()
  // after the last write, and keep the copy alive while the view is in use.
  unsigned char bytes[Elf_sizes<size>::sym_size];
  explicit Sym_copy(const unsigned char* from) { memcpy(bytes, from, sizeof bytes); }
  Sym<size, big_endian> view() const { return Sym<size, big_endian>(bytes); }
  Sym_write<size, big_endian> writer() { return Sym_write<size, big_endian>(bytes); }
};

bool is_undefined_now(const Global_symbol* symbol) { return symbol->is_undefined(); }

// A common that belongs to a plug-in's object is left out, so it does not enter the lists of
// commons. If a real object's common later takes its place, the change is noticed then.
bool is_real_common(const Global_symbol* symbol) {
  return symbol->is_common() && symbol->object()->as_pluginobj() == nullptr;
}

}  // namespace

namespace {

template <int size>
constexpr size_t symbol_stride() {
  using Symbol = Sized_global_symbol<size>;
  // The blocks come from malloc, which promises no more than this alignment. A symbol type that
  // asked for more would be misplaced from the first one on.
  static_assert(alignof(Symbol) <= alignof(std::max_align_t));
  return (sizeof(Symbol) + alignof(Symbol) - 1) / alignof(Symbol) * alignof(Symbol);
}

}  // namespace

// Makes raw memory for one input's symbols without touching the table's own fields, so it can run
// while inputs are read. The result goes to adopt_symbol_storage(), which takes ownership. Null
// with zero bytes means there is nothing to adopt.
void* Global_symbol_table::prepare_symbol_storage(int size, size_t count, size_t* bytes) {
  *bytes = 0;
  // A target that makes its own symbols would never draw from this memory.
  if (!link_params->target_valid() || link_params->target().has_make_symbol()) return nullptr;
  // Past this many the rest come from the table's own blocks: an object's
  // globals are mostly references to symbols another input made.
  constexpr size_t most = size_t{1} << 16;
  if (count == 0) return nullptr;
  // An input with 100000 globals gets room for 65536. The count is only a guess at what is needed,
  // as make_symbol_in_block() goes on with shared blocks when the room runs out.
  if (count > most) count = most;
  // This must be the stride make_symbol_in_block() steps by, or the room would be divided wrongly.
  const size_t stride = size == 32 ? symbol_stride<32>() : symbol_stride<64>();
  unsigned char* memory = static_cast<unsigned char*>(malloc(stride * count));
  if (memory == nullptr) report_out_of_memory();
  // Written once a page on the reading thread, so that the fresh pages'
  // faults are taken there, not in the ordered adding.
  constexpr size_t page = 4096;
  // One byte in each page is enough: for 10000 bytes the writes fall at 0, 4096 and 8192. The
  // values do not matter, since each symbol is constructed over them later.
  for (size_t at = 0; at < stride * count; at += page) memory[at] = 0;
  *bytes = stride * count;
  return memory;
}

// The new room replaces what the previous input left over. That remainder is not used again, but
// its block stays listed in symbol_blocks_ with the symbols already built in it.
void Global_symbol_table::adopt_symbol_storage(void* memory, size_t bytes) {
  if (memory == nullptr) return;
  // The start address is recorded here because adopted_next_ moves away from it with each symbol.
  symbol_blocks_.push_back(memory);
  adopted_next_ = static_cast<unsigned char*>(memory);
  adopted_room_ = bytes;
}

template <int size>
Sized_global_symbol<size>* Global_symbol_table::make_symbol_in_block() {
  using Symbol = Sized_global_symbol<size>;
  constexpr size_t stride = symbol_stride<size>();
  // Blocks of a few pages each, taken by the symbols in the order they come,
  // after the room the input being added brought from its reading.
  constexpr size_t per_block = 512;
  unsigned char* place;
  // The input's own room goes first, then the shared block. Both are cut in whole strides, and a
  // new block is taken only when neither can hold another symbol.
  if (adopted_room_ >= stride) {
    place = adopted_next_;
    adopted_next_ += stride;
    adopted_room_ -= stride;
  } else {
    if (symbol_block_room_ < stride) {
      void* block = malloc(stride * per_block);
      if (block == nullptr) report_out_of_memory();
      symbol_blocks_.push_back(block);
      symbol_block_next_ = static_cast<unsigned char*>(block);
      symbol_block_room_ = stride * per_block;
    }
    place = symbol_block_next_;
    symbol_block_next_ += stride;
    symbol_block_room_ -= stride;
  }
  // The memory is only raw bytes, so the symbol is constructed in place. The flag sets it apart
  // from a symbol a target allocated by itself: this one is part of a larger block and cannot be
  // freed alone.
  Symbol* symbol = new (place) Symbol();
  symbol->in_symbol_block_ = true;
  return symbol;
}

// Returns null only when the target declines to make the symbol. Nothing is recorded in owned_
// then, and the caller must take back the table entries it made for the name.
template <int size>
Sized_global_symbol<size>* Global_symbol_table::make_symbol_for_object(Object* object, const char* name,
                                                                       unsigned int type, unsigned int shndx,
                                                                       uint64_t value) {
  Target& target = link_params->target();
  Sized_global_symbol<size>* symbol;
  if (target.has_make_symbol()) {
    // The cast is unchecked: the target has to return a symbol of the size this link uses.
    symbol = static_cast<Sized_global_symbol<size>*>(target.make_symbol(name, type, object, shndx, value));
    if (symbol == nullptr) return nullptr;
  } else {
    symbol = make_symbol_in_block<size>();
  }
  owned_.push_back(symbol);
  return symbol;
}

// Puts one symbol of an input into the table, either by resolving it against the symbol already
// there or by making a new one. shndx is the section index to resolve with, read_shndx the one
// kept from reading; they differ, for example, for a symbol in a discarded section. Null means
// that the target made no symbol.
template <int size, bool big_endian>
Sized_global_symbol<size>* Global_symbol_table::add_from_object(Object* object, const char* name, Strtab_key name_key,
                                                                const char* version, Strtab_key version_key,
                                                                bool is_default_version,
                                                                const Sym<size, big_endian>& sym, unsigned int shndx,
                                                                bool is_ordinary, unsigned int read_shndx) {
  const General_options& options = link_params->options();
  if (!options.trace_symbol().empty() && options.trace_symbol().count(name) != 0) {
    if (read_shndx == SHN_UNDEF)
      report_info(_("%s: reference to %s"), object->name().c_str(), name);
    else
      report_info(_("%s: definition of %s"), object->name().c_str(), name);
  }

  if (read_shndx == SHN_UNDEF && !options.wrap().empty()) {
    Strtab_key wrapped_key = 0;
    const char* wrapped = wrap_symbol_name(name, &wrapped_key);
    // The pointers are compared, not the text: wrap_symbol_name() hands back the same pointer when
    // the name is not wrapped. The key has to change with the name, because entries are found by
    // key.
    if (wrapped != name) {
      // A renamed reference names the other symbol, whatever version the
      // original reference asked for.
      name = wrapped;
      name_key = wrapped_key;
      version = nullptr;
      version_key = 0;
    }
  }

  // Entries are keyed by name and version, with version key 0 for the unversioned name. The index
  // is kept and entries_ is read again at each use, since a second insertion follows.
  const auto [index, is_new] = insert_entry(name_key, version_key);
  size_t default_index = SIZE_MAX;
  bool default_is_new = false;
  // A default version answers to two names: "foo@@V" fills the entry for foo with V and also the
  // one for plain foo, so a reference without a version finds it.
  if (is_default_version) {
    const auto inserted = insert_entry(name_key, 0);
    default_index = inserted.first;
    default_is_new = inserted.second;
  }

  Sized_global_symbol<size>* result;
  bool was_undefined = false;
  bool was_common = false;
  // There are three cases: the name with this version is known; only the plain name is known and
  // this is its default version; or the name is new.
  if (!is_new) {
    result = static_cast<Sized_global_symbol<size>*>(entries_[index].symbol);
    // An entry is filled or erased before this function returns, so an old entry without a symbol
    // means the table is damaged.
    if (result == nullptr) internal_unreachable();
    // Both states are read before resolving, which may change the symbol. Comparing them with the
    // state afterwards shows whether it has just become undefined or common.
    was_undefined = is_undefined_now(result);
    was_common = is_real_common(result);
    resolve_existing_symbol(result, sym, shndx, is_ordinary, read_shndx, object, version, is_default_version);
    // A shared object refers to this symbol, and the definition now lies in a regular object. No
    // relocation of a regular object need lead to it, so without the mark its section could be
    // collected.
    if (options.gc_sections() && result->seen_in_dynamic() && result->source() == source_object &&
        !result->object()->is_dynamic())
      gc_mark_symbol(result);
    if (is_default_version) {
      define_default_version(result, default_is_new, &entries_[default_index].symbol);
    } else if (version != nullptr && result->source() == source_object && result->object() == object && is_ordinary &&
               result->is_ordinary_index() && result->shndx() == shndx && result->is_default_version()) {
      // The object names its own default version again with a hidden
      // version: the unversioned entry no longer answers for it.
      if (result->version() == nullptr) internal_unreachable();
      result->clear_is_default_version();
      erase_symbol_entry(name_key, 0);
    }
  } else if (is_default_version && !default_is_new) {
    // An earlier input spoke of plain foo and this one brings foo@@V. The existing symbol is
    // resolved with the new one and then stored under the versioned entry too, so both keys lead
    // to one symbol.
    result = static_cast<Sized_global_symbol<size>*>(entries_[default_index].symbol);
    if (result == nullptr) internal_unreachable();
    was_undefined = is_undefined_now(result);
    was_common = is_real_common(result);
    resolve_existing_symbol(result, sym, shndx, is_ordinary, read_shndx, object, version, true);
    if (options.gc_sections() && result->seen_in_dynamic() && result->source() == source_object &&
        !result->object()->is_dynamic())
      gc_mark_symbol(result);
    entries_[index].symbol = result;
    result->set_is_default_version();
  } else {
    // The low four bits of st_info are the symbol's type; the binding is in the high four.
    result = make_symbol_for_object<size>(object, name, sym.get_st_info() & 0xf, shndx, sym.get_st_value());
    if (result == nullptr) {
      // The entries were made before the symbol, so they are taken out again. Left behind, they
      // would hold no symbol and stop the link when the name next came up.
      erase_symbol_entry(name_key, version_key);
      if (is_default_version && default_is_new) erase_symbol_entry(name_key, 0);
      return nullptr;
    }
    result->init_object(name, version, object, sym, shndx, is_ordinary);
    entries_[index].symbol = result;
    if (is_default_version) {
      // With the versioned entry new and an old plain entry handled by the branch above, the plain
      // entry must be new here.
      if (!default_is_new) internal_unreachable();
      entries_[default_index].symbol = result;
      result->set_is_default_version();
    }
  }

  // Counts changes into the undefined state, including a new symbol that starts out undefined. One
  // that was undefined already and stays so is not counted again.
  if (!was_undefined && is_undefined_now(result)) {
    ++undefined_seen_count_;
    if (options.plugin_set() != nullptr) options.plugin_set()->track_undefined_symbol(result);
  }

  // A symbol is queued when it becomes common, so further commons of the same name do not add it
  // twice. The TLS test comes first, since thread-local commons have a list of their own whatever
  // their index.
  if (!was_common && is_real_common(result)) {
    // The kind of common decides its output section; the incoming index
    // says which kind when the target has several.
    const Target& target = link_params->target();
    if (result->type() == STT_TLS)
      tls_common_list_.push_back(result);
    else if (is_ordinary)
      common_list_.push_back(result);
    else if (target.small_common_shndx() != 0 && shndx == target.small_common_shndx())
      small_common_list_.push_back(result);
    else if (target.large_common_shndx() != 0 && shndx == target.large_common_shndx())
      large_common_list_.push_back(result);
    else
      common_list_.push_back(result);
  }

  // The visibility is read from the resolved symbol, not the incoming one, so the check runs after
  // every addition. A relocatable link leaves such symbols global, because the final link still
  // has to bind to them.
  const unsigned int visibility = result->visibility();
  const unsigned int binding = result->binding();
  if ((visibility == STV_HIDDEN || visibility == STV_INTERNAL) &&
      (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) && !options.relocatable())
    mark_forced_local(result);
  return result;
}

// Has three outcomes. No match, or a global match in an untagged node, changes nothing; a local
// match sets only force_local; a global match in a tagged node gives a pooled version and makes it
// the default. The caller must set the starting values.
void Global_symbol_table::apply_version_script(const char* name, const char** version, Strtab_key* version_key,
                                               bool* is_default_version, bool* force_local) {
  std::string script_version;
  bool is_global = false;
  if (!version_script_data_->get_symbol_version(name, &script_version, &is_global)) return;
  if (!is_global) {
    *force_local = true;
  } else if (!script_version.empty()) {
    *version = name_pool_.add(script_version, true, version_key);
    *is_default_version = true;
  }
}

// Takes each global symbol through the same steps: check its name, settle its section index, find
// its version, rewrite the record if the input calls for it, then add it. A bad symbol is reported
// and skipped with its slot in symbols left null, so the rest of the object is still read.
template <int size, bool big_endian>
void Global_symbol_table::add_from_relobj(Relobj* object, const unsigned char* syms, size_t count, size_t first_global,
                                          const char* names, size_t names_size, const Symbol_name_shape* shapes,
                                          std::vector<Global_symbol*>* symbols, size_t* defined) {
  if (link_params->target().get_size() != size) internal_unreachable();
  const General_options& options = link_params->options();
  *defined = 0;
  const bool is_just_symbols = object->input_file()->just_symbols();
  const unsigned int shnum = object->shnum();
  // An empty script is never asked. A lookup would find nothing, and it insists on tables that
  // have been finalized.
  const bool version_script_active = version_script_data_ != nullptr && !version_script_data_->empty();
  constexpr int sym_size = Elf_sizes<size>::sym_size;

  // Each name lands at a random place of the name pool: the places of the
  // names some symbols on are loaded early, and once those are in, the
  // pooled text found there and the symbol's own name, which are compared.
  constexpr size_t lookahead = 4;
  for (size_t i = 0; i < count; ++i) {
    // The two prefetches run at different distances. At i = 0 the slot for symbol 8 is loaded; at
    // i = 4 that slot should have arrived, and the text it points to is fetched for use at i = 8.
    if (shapes != nullptr && i + 2 * lookahead < count &&
        shapes[i + 2 * lookahead].length != Symbol_name_shape::no_length)
      name_pool_.prefetch_slot(shapes[i + 2 * lookahead].hash);
    if (shapes != nullptr && i + lookahead < count && shapes[i + lookahead].length != Symbol_name_shape::no_length) {
      name_pool_.prefetch_text(shapes[i + lookahead].hash);
      // The offset has not been checked yet for a symbol this far ahead, so it is compared with
      // the table's size before an address is made from it.
      const unsigned int ahead = Sym<size, big_endian>(syms + (i + lookahead) * sym_size).get_st_name();
      if (ahead < names_size) __builtin_prefetch(names + ahead);
    }
    (*symbols)[i] = nullptr;
    const unsigned char* p = syms + i * sym_size;
    Sym<size, big_endian> sym(p);
    const unsigned int name_offset = sym.get_st_name();
    if (name_offset >= names_size) {
      report_object_error(object, _("bad global symbol name offset %u at %zu"), name_offset, i);
      continue;
    }
    const char* name = names + name_offset;
    // Names are kept where they lie in the mapped table, so one that runs
    // off its end is refused like an offset past it.
    const bool shaped = shapes != nullptr && shapes[i].length != Symbol_name_shape::no_length;
    const size_t name_length = shaped ? shapes[i].length : strnlen(name, names_size - name_offset);
    // strnlen returns the whole remaining length when it meets no terminator. With a table of 10
    // bytes and offset 7, "abc" without an end gives 3 and is refused, while "ab" with its
    // terminator gives 2 and passes.
    if (name_length >= names_size - name_offset) {
      report_object_error(object, _("bad global symbol name offset %u at %zu"), name_offset, i);
      continue;
    }

    // The marker may start with two or three underscores. When the third character is an
    // underscore too, the comparison starts one character later, so one string covers both
    // spellings.
    if (!options.relocatable() && name[0] == '_' && name[1] == '_' &&
        strcmp(name + (name[2] == '_' ? 1 : 0), "__gnu_lto_slim") == 0)
      report_info(_("%s: plugin needed to handle lto object"), object->name().c_str());

    // An index too large for the field is stored in a table beside the symbols, which is addressed
    // by position in the whole symbol table. That is why first_global is added to i.
    unsigned int st_shndx = sym.get_st_shndx();
    bool is_ordinary = true;
    if (st_shndx == SHN_XINDEX)
      st_shndx = object->resolve_symbol_xindex(static_cast<unsigned int>(first_global + i), &is_ordinary);
    else if (st_shndx >= SHN_LORESERVE)
      is_ordinary = false;
    // From here shndx may be replaced, while read_shndx keeps the section the object named. The
    // rewriting steps below and add_from_object() still need the latter.
    unsigned int shndx = st_shndx;
    unsigned int read_shndx = is_ordinary ? st_shndx : SHN_UNDEF;
    bool in_discarded = false;
    if (!is_ordinary) {
      // A common's value is its alignment: a power of two, and no more
      // than an input section may ask for (1 GiB), or the area that holds
      // it could not be placed.
      uint64_t common_align = sym.get_st_value();
      // Only SHN_COMMON is tested, since in other reserved indexes, such as SHN_ABS, the value is
      // not an alignment.
      if (st_shndx == SHN_COMMON && !is_valid_input_alignment(common_align)) {
        report_object_error(object, _("common symbol %s has invalid alignment %#llx"), name,
                            static_cast<unsigned long long>(common_align));
        continue;
      }
      ++*defined;
    } else if (st_shndx != SHN_UNDEF) {
      ++*defined;
      if (st_shndx >= shnum) {
        // A damaged object: its symbol names a section it does not have.
        report_object_error(object, _("section index %u of symbol %zu out of range (%u sections)"), st_shndx,
                            first_global + i, shnum);
        continue;
      }
      // A folded section is not included either, but an identical one stands in for it, so its
      // symbols remain definitions.
      if (!object->is_section_included(st_shndx) && !section_was_folded(object, st_shndx)) {
        // A COMDAT copy that another object's group supplies: the symbol
        // resolves to the kept copy's definition.
        shndx = SHN_UNDEF;
        in_discarded = true;
      }
    }

    const char* version = nullptr;
    Strtab_key version_key = 0;
    size_t base_length = name_length;
    bool is_default_version = false;
    bool force_local = false;
    // For "foo@@V1" the length is 7 and the first @ is at 3, so the base is 3 long, the version
    // starts at 5 and has 7 - 5 = 2 characters. With a single @, as in "foo@V1", the version is
    // not the default.
    const char* at = shaped ? (shapes[i].base_length < name_length ? name + shapes[i].base_length : nullptr)
                            : static_cast<const char*>(memchr(name, '@', name_length));
    // In an incremental update the @ is not split off: base_length stays the full length and the
    // name is added as it stands.
    if (at != nullptr && !link_params->is_incremental_update()) {
      base_length = static_cast<size_t>(at - name);
      const char* v = at + 1;
      if (*v == '@') {
        is_default_version = true;
        ++v;
      }
      version = name_pool_.add_with_length(v, name_length - static_cast<size_t>(v - name), true, &version_key);
    } else if (shndx != SHN_UNDEF && version_script_active) {
      // The script speaks only for definitions whose name carries no version. A symbol in a
      // discarded section has SHN_UNDEF in shndx by now and is passed over like a reference.
      apply_version_script(name, &version, &version_key, &is_default_version, &force_local);
    }
    Sym_copy<size, big_endian> copy(p);
    bool use_copy = false;
    if (is_just_symbols) {
      // Only the values of a --just-symbols input are used: its section
      // symbols become absolute at their section's address.
      Sym_write<size, big_endian> w = copy.writer();
      // In a relocatable file a value is an offset in its section, so 0x10 in a section at 0x1000
      // becomes 0x1010. Other file types hold addresses already, and absolute symbols have no
      // section to add.
      if (read_shndx != SHN_UNDEF && is_ordinary && object->elf_file_type() == ET_REL)
        w.put_st_value(
            static_cast<typename Elf_types<size>::Addr>(sym.get_st_value() + object->section_address(read_shndx)));
      w.put_st_shndx(SHN_ABS);
      shndx = SHN_ABS;
      is_ordinary = false;
      use_copy = true;
    }
    // References keep their visibility; only symbols this input supplies are hidden, including
    // absolute and common ones, which is why is_ordinary is tested as well.
    if (object->no_export() && (read_shndx != SHN_UNDEF || !is_ordinary)) {
      // The byte is read from the copy, not from sym, because the copy may have been rewritten
      // already. Hidden and internal symbols are strict enough as they are. The bits above the
      // visibility survive: 0x83 becomes 0x82.
      const unsigned char other = copy.view().get_st_other();
      const unsigned int visibility = other & 3;
      if (visibility == STV_DEFAULT || visibility == STV_PROTECTED)
        copy.writer().put_st_other(static_cast<unsigned char>((other & ~3u) | STV_HIDDEN));
      use_copy = true;
    }

    // Names stay in the mapped string table; only versioned names, whose
    // base is not terminated where it ends, are copied into the pool.
    Strtab_key name_key = 0;
    // The shape's hash belongs to the base name alone. If the base was not cut at the @, the hash
    // would not fit the text being added, so the pool works it out from the name.
    const char* pooled_name =
        shaped && base_length == shapes[i].base_length
            ? name_pool_.add_with_hash(name, base_length, shapes[i].hash, at != nullptr, &name_key)
            : name_pool_.add_with_length(name, base_length, at != nullptr, &name_key);
    // The original record is passed unless one of the steps above changed the copy.
    Sized_global_symbol<size>* result =
        add_from_object<size, big_endian>(object, pooled_name, name_key, version, version_key, is_default_version,
                                          use_copy ? copy.view() : sym, shndx, is_ordinary, read_shndx);
    if (result == nullptr) continue;
    // A local match in the version script takes effect only now, since it needs the resolved
    // symbol.
    if (force_local) mark_forced_local(result);
    // A symbol that the finished output exports can be used from outside, which no relocation in
    // this link shows. Its section is marked here so that garbage collection keeps it.
    if (options.gc_sections() && result->is_externally_visible() && !result->is_forced_local() &&
        !result->is_from_dynobj() &&
        (options.shared() || options.export_dynamic() ||
         (options.dynamic_list_script() != nullptr &&
          [&] {
            // A dynamic list stores its patterns as local ones, so a hit that is not global means
            // the symbol is listed. The version is not wanted, hence the null.
            bool is_global = true;
            return options.dynamic_list_script()->version_script_info()->get_symbol_version(pooled_name, nullptr,
                                                                                            &is_global) &&
                   !is_global;
          }())) &&
        result->source() == source_object)
      gc_mark_symbol(result);
    if (in_discarded) result->in_discarded_section_ = true;
    (*symbols)[i] = result;
  }
}

// Adds the symbols a shared object offers or needs, each under the version its versym entry names.
// Here symbols may be null when the caller does not want the results. Definitions of data that win
// are collected, and their weak aliases are linked once all symbols are in.
template <int size, bool big_endian>
void Global_symbol_table::add_from_dynobj(Dynobj* object, const unsigned char* syms, size_t count, const char* names,
                                          size_t names_size, const Symbol_name_shape* shapes,
                                          const unsigned char* versym, size_t versym_size,
                                          const std::vector<const char*>* version_map,
                                          std::vector<Global_symbol*>* symbols, size_t* defined) {
  if (link_params->target().get_size() != size) internal_unreachable();
  *defined = 0;
  if (object->input_file()->just_symbols()) {
    report_error(_("--just-symbols does not make sense with a shared object"));
    return;
  }
  if (link_params->is_incremental_update()) versym = nullptr;
  // A versym entry takes two bytes, so 10 bytes serve 5 symbols. Checked here once, reads at 2 * i
  // in the loop stay within the table.
  if (versym != nullptr && versym_size / 2 < count) {
    report_object_error(object, _("too few symbol versions"));
    return;
  }
  constexpr int sym_size = Elf_sizes<size>::sym_size;
  std::vector<Sized_global_symbol<size>*> data_definitions;

  // A version's pooled name and key, found the first time a symbol names
  // it: a shared object names a few versions thousands of times.
  std::vector<std::pair<const char*, Strtab_key>> pooled_versions(
      versym != nullptr && version_map != nullptr ? version_map->size() : 0);

  // As for relocatable objects: the pool places of names a few on are
  // loaded early.
  constexpr size_t lookahead = 4;
  for (size_t i = 0; i < count; ++i) {
    if (shapes != nullptr && i + lookahead < count && shapes[i + lookahead].length != Symbol_name_shape::no_length)
      name_pool_.prefetch_slot(shapes[i + lookahead].hash);
    if (symbols != nullptr) (*symbols)[i] = nullptr;
    const unsigned char* p = syms + i * sym_size;
    Sym<size, big_endian> sym(p);
    const unsigned int binding = sym.get_st_info() >> 4;
    const unsigned int visibility = sym.get_st_other() & 3;
    // Nothing outside the shared object can bind to these, so they take no part in resolution.
    if (binding == STB_LOCAL || visibility == STV_INTERNAL || visibility == STV_HIDDEN) continue;

    // Outside its object a protected symbol binds like a default one, and
    // an IFUNC is called like a function; the rest of the link sees that.
    Sym_copy<size, big_endian> copy(p);
    bool use_copy = false;
    const bool was_protected = visibility == STV_PROTECTED;
    // Default visibility is zero, so clearing the two bits is enough. was_protected keeps the fact
    // for the flag set on the symbol further down.
    if (was_protected) {
      copy.writer().put_st_other(static_cast<unsigned char>(sym.get_st_other() & ~3u));
      use_copy = true;
    }
    if ((sym.get_st_info() & 0xf) == STT_GNU_IFUNC) {
      // The binding stays in the high four bits and only the type changes: 0x1a, a global IFUNC,
      // becomes 0x12, a global function.
      copy.writer().put_st_info(static_cast<unsigned char>((binding << 4) | STT_FUNC));
      use_copy = true;
    }
    // The view is taken after both edits, so it shows a symbol that is both protected and an IFUNC
    // with both changes.
    const Sym<size, big_endian> used = use_copy ? copy.view() : sym;

    const unsigned int name_offset = sym.get_st_name();
    if (name_offset >= names_size) {
      report_object_error(object, _("bad symbol name offset %u at %zu"), name_offset, i);
      continue;
    }
    const char* name = names + name_offset;
    const bool shaped = shapes != nullptr && shapes[i].length != Symbol_name_shape::no_length;
    const size_t name_length = shaped ? shapes[i].length : strnlen(name, names_size - name_offset);
    if (name_length >= names_size - name_offset) {
      report_object_error(object, _("bad symbol name offset %u at %zu"), name_offset, i);
      continue;
    }

    unsigned int shndx = sym.get_st_shndx();
    bool is_ordinary = true;
    if (shndx == SHN_XINDEX)
      shndx = object->resolve_symbol_xindex(static_cast<unsigned int>(i), &is_ordinary);
    else if (shndx >= SHN_LORESERVE)
      is_ordinary = false;
    // Linking allocates every common symbol: a shared object has none.
    if (shndx == SHN_COMMON && !is_ordinary) {
      report_object_error(object, _("dynamic symbol %s is common"), name);
      continue;
    }
    if (shndx != SHN_UNDEF) ++*defined;

    Strtab_key name_key = 0;
    // Pooling waits until the symbol has passed its checks, so skipped names do not fill the pool.
    // The call also sets name_key. It must therefore stand in a statement of its own before
    // add_from_object(), as the order in which arguments are evaluated is not fixed.
    auto pool_name = [&]() {
      return shaped ? name_pool_.add_with_hash(name, name_length, shapes[i].hash, false, &name_key)
                    : name_pool_.add_with_length(name, name_length, false, &name_key);
    };
    Sized_global_symbol<size>* result = nullptr;
    if (versym == nullptr) {
      const char* pooled = pool_name();
      result = add_from_object<size, big_endian>(object, pooled, name_key, nullptr, 0, false, used, shndx, is_ordinary,
                                                 shndx);
    } else {
      // The top bit marks a hidden version and the other fifteen are its index, so 0x8003 is
      // version 3, hidden.
      const unsigned int v = read_value<big_endian, uint16_t>(versym + 2 * i);
      const bool hidden = (v & 0x8000) != 0;
      const unsigned int version_index = v & 0x7fff;
      const char* version_name = nullptr;
      const bool defined_here = shndx != SHN_UNDEF;
      // Index 0 makes a definition local to its object, whatever its binding says.
      if (defined_here && version_index == 0) continue;
      // Index 1 is the unversioned base, and a reference with 0 or 1 asks for no version. All
      // other indexes must lead to a name in version_map.
      if (!(version_index <= 1 && !defined_here) && !(version_index == 1 && defined_here)) {
        if (version_map == nullptr || version_index >= version_map->size()) {
          report_object_error(object, _("versym for symbol %zu out of range: %u"), i, version_index);
          continue;
        }
        version_name = (*version_map)[version_index];
        // The map may have gaps: an index within its size can still have no version behind it.
        if (version_name == nullptr) {
          report_object_error(object, _("versym for symbol %zu has no name: %u"), i, version_index);
          continue;
        }
      }
      const char* pooled = pool_name();
      // A shared object defines an absolute symbol named after each of its versions. Entered as
      // "V1" with version V1 it would be of no use, so it goes in without one.
      if (version_name == nullptr || (shndx == SHN_ABS && !is_ordinary && strcmp(name, version_name) == 0)) {
        // No version, or the symbol a version definition names itself by.
        result = add_from_object<size, big_endian>(object, pooled, name_key, nullptr, 0, false, used, shndx,
                                                   is_ordinary, shndx);
      } else {
        // A version name was found at this index, so it lies within pooled_versions, which has the
        // size of version_map.
        std::pair<const char*, Strtab_key>& cached = pooled_versions[version_index];
        if (cached.first == nullptr) cached.first = name_pool_.add_c_string(version_name, true, &cached.second);
        const char* pooled_version = cached.first;
        const Strtab_key version_key = cached.second;
        // Only a visible definition becomes the default. A hidden version, or a reference to a
        // version, must not answer for the plain name.
        result = add_from_object<size, big_endian>(object, pooled, name_key, pooled_version, version_key,
                                                   defined_here && !hidden, used, shndx, is_ordinary, shndx);
      }
    }
    if (result == nullptr) continue;
    // A definition that lost to another input belongs to that input and must not join this
    // object's rings. Absolute symbols are left out because link_weak_aliases() stops on a symbol
    // without an ordinary section.
    if (result->source() == source_object && result->object() == object && is_ordinary && shndx != SHN_UNDEF &&
        (used.get_st_info() & 0xf) == STT_OBJECT)
      data_definitions.push_back(result);
    // The visibility was cleared before adding, so the flag is the only trace that the shared
    // object itself binds to its own copy.
    if (result->source() == source_object && result->object() == object && was_protected)
      result->protected_in_shared_ = true;
    if (symbols != nullptr) (*symbols)[i] = result;
  }
  link_weak_aliases<size>(&data_definitions);
}

// Links data symbols at one address into a ring when at least one of them is weak. With weak
// environ and strong __environ at the same place, alias_map_ leads from environ to __environ and
// back, so any member reaches all the others.
template <int size>
void Global_symbol_table::link_weak_aliases(std::vector<Sized_global_symbol<size>*>* symbols) {
  for (const Sized_global_symbol<size>* s : *symbols)
    if (!s->is_ordinary_index()) internal_unreachable();
  // Fully ordered (the name breaks the last tie), so the rings do not
  // depend on the sort's stability.
  std::sort(symbols->begin(), symbols->end(),
            [](const Sized_global_symbol<size>* a, const Sized_global_symbol<size>* b) {
              // Sorting brings symbols of one section and value together, weak ones in front. The
              // first of a group therefore tells whether the group holds a weak symbol at all.
              if (a->shndx() != b->shndx()) return a->shndx() < b->shndx();
              if (a->value() != b->value()) return a->value() < b->value();
              if (a->binding() != b->binding()) {
                // The bindings differ here, so at most one of the two is weak, and the order stays
                // consistent.
                if (a->binding() == STB_WEAK) return true;
                if (b->binding() == STB_WEAK) return false;
              }
              return strcmp(a->name(), b->name()) < 0;
            });
  const size_t n = symbols->size();
  for (size_t i = 0; i < n;) {
    Sized_global_symbol<size>* weak = (*symbols)[i];
    size_t j = i + 1;
    // If the first is not weak, j stays at i + 1 and the symbol is passed alone. Strong symbols
    // that share an address with no weak one thus get no ring.
    if (weak->binding() == STB_WEAK) {
      while (j < n && (*symbols)[j]->shndx() == weak->shndx() && (*symbols)[j]->value() == weak->value()) ++j;
    }
    if (j - i > 1) {
      for (size_t k = i; k < j; ++k) {
        // The last member points back to the first, which closes the ring.
        Global_symbol* next = k + 1 < j ? (*symbols)[k + 1] : weak;
        alias_map_[(*symbols)[k]] = next;
        (*symbols)[k]->has_weak_alias_ = true;
      }
      i = j;
    } else {
      ++i;
    }
  }
}

// A plug-in's symbol takes the same way as one rebuilt by an incremental update, with the default
// version left to the declaration's default argument.
template <int size, bool big_endian>
Sized_global_symbol<size>* Global_symbol_table::add_plugin_symbol(Pluginobj* object, const char* name,
                                                                  const char* version,
                                                                  const Sym<size, big_endian>& sym) {
  return add_incremental_object_symbol<size, big_endian>(object, name, version, sym);
}

// One symbol of an object that has no symbol table of its own to read:
// what a plug-in reported, or what an incremental update rebuilt.
template <int size, bool big_endian>
Sized_global_symbol<size>* Global_symbol_table::add_incremental_object_symbol(Object* object, const char* name,
                                                                              const char* version,
                                                                              const Sym<size, big_endian>& sym,
                                                                              bool is_default_version) {
  const unsigned int shndx = sym.get_st_shndx();
  // There is no table of extended indexes to consult here, so each reserved index counts as
  // special.
  const bool is_ordinary = shndx < SHN_LORESERVE;
  Strtab_key version_key = 0;
  bool force_local = false;
  if (version != nullptr) {
    // A version given by the caller comes first; the script is asked only about definitions that
    // have none.
    version = name_pool_.add_c_string(version, true, &version_key);
  } else if (shndx != SHN_UNDEF && version_script_data_ != nullptr && !version_script_data_->empty()) {
    apply_version_script(name, &version, &version_key, &is_default_version, &force_local);
  }
  Strtab_key name_key = 0;
  // Unlike names in a mapped string table, this one is copied, so the caller's string need not
  // outlive the call.
  const char* pooled_name = name_pool_.add_c_string(name, true, &name_key);
  // No section was discarded or rewritten on this path, so the same index serves as shndx and as
  // read_shndx.
  Sized_global_symbol<size>* result = add_from_object<size, big_endian>(
      object, pooled_name, name_key, version, version_key, is_default_version, sym, shndx, is_ordinary, shndx);
  if (result != nullptr && force_local) mark_forced_local(result);
  return result;
}

// The templates are defined in a source file, so callers elsewhere link only against the instances
// named here. A new parameter in one of the definitions has to be repeated in this list.
#define QUARRY_ADD_INSTANCES(size, big_endian)                                                                        \
  template Sized_global_symbol<size>* Global_symbol_table::add_from_object<size, big_endian>(                         \
      Object*, const char*, Strtab_key, const char*, Strtab_key, bool, const Sym<size, big_endian>&, unsigned int,    \
      bool, unsigned int);                                                                                            \
  template void Global_symbol_table::add_from_relobj<size, big_endian>(Relobj*, const unsigned char*, size_t, size_t, \
                                                                       const char*, size_t, const Symbol_name_shape*, \
                                                                       std::vector<Global_symbol*>*, size_t*);        \
  template void Global_symbol_table::add_from_dynobj<size, big_endian>(                                               \
      Dynobj*, const unsigned char*, size_t, const char*, size_t, const Symbol_name_shape*, const unsigned char*,     \
      size_t, const std::vector<const char*>*, std::vector<Global_symbol*>*, size_t*);                                \
  template Sized_global_symbol<size>* Global_symbol_table::add_plugin_symbol<size, big_endian>(                       \
      Pluginobj*, const char*, const char*, const Sym<size, big_endian>&);                                            \
  template Sized_global_symbol<size>* Global_symbol_table::add_incremental_object_symbol<size, big_endian>(           \
      Object*, const char*, const char*, const Sym<size, big_endian>&, bool);
QUARRY_ADD_INSTANCES(32, false)
QUARRY_ADD_INSTANCES(32, true)
QUARRY_ADD_INSTANCES(64, false)
QUARRY_ADD_INSTANCES(64, true)
#undef QUARRY_ADD_INSTANCES
template void Global_symbol_table::link_weak_aliases<32>(std::vector<Sized_global_symbol<32>*>*);
template void Global_symbol_table::link_weak_aliases<64>(std::vector<Sized_global_symbol<64>*>*);
// These two depend on the size alone, so they stand outside the macro; inside it each would be
// instantiated twice, once for each byte order.
template Sized_global_symbol<32>* Global_symbol_table::make_symbol_for_object<32>(Object*, const char*, unsigned int,
                                                                                  unsigned int, uint64_t);
template Sized_global_symbol<64>* Global_symbol_table::make_symbol_for_object<64>(Object*, const char*, unsigned int,
                                                                                  unsigned int, uint64_t);

}  // namespace quarry
