// One global symbol: its initialisers, checked accessors, the derived tests
// and the predicates every target's relocation scanner decides by.
#include <cstdlib>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "utility/demangle/demangle.h"

namespace quarry {

using namespace elf;

// Parameter lists and qualifiers in demangled names.
constexpr int demangle_options = 3;

// The first entry lives in the list head itself, so a symbol with one kind of GOT slot needs no
// allocation. A head type of 0xffffffff marks the list as empty.
void Got_offset_list::record_got_offset(uint32_t type, uint32_t offset) {
  if (got_type == 0xffffffff) {
    got_type = type;
    got_offset = offset;
    return;
  }
  // Recording a type twice overwrites its offset, which keeps at most one entry per type; the
  // lookups rely on that because they stop at the first match.
  for (Got_offset_list* g = this; g != nullptr; g = g->next) {
    if (g->got_type == type) {
      g->got_offset = offset;
      return;
    }
  }
  Got_offset_list* node = new Got_offset_list;
  node->got_type = type;
  node->got_offset = offset;
  // New nodes go straight after the head, which cannot move because it is embedded in its owner.
  // Recording types 1, 2 and 3 in turn leaves the order 1, 3, 2.
  node->next = next;
  next = node;
}

// Frees only the chained nodes, since the head is not separately allocated, then puts the head
// back to its empty marks so that the list can be filled again.
void Got_offset_list::clear() {
  Got_offset_list* g = next;
  while (g != nullptr) {
    // The successor is read before the delete, because g->next is gone afterwards.
    Got_offset_list* following = g->next;
    delete g;
    g = following;
  }
  next = nullptr;
  got_type = 0xffffffff;
  got_offset = 0xffffffff;
}

bool is_common_section_index(unsigned int shndx) {
  if (shndx == SHN_COMMON) return true;
  // Before a target is chosen only the generic SHN_COMMON can be recognised; asking for the target
  // here would be too early.
  if (!link_params->target_valid()) return false;
  const Target& target = link_params->target();
  // A target reports 0 when it has no such special index. Without the zero tests, shndx 0, which
  // is SHN_UNDEF, would count as common on those targets.
  return (target.small_common_shndx() != 0 && shndx == target.small_common_shndx()) ||
         (target.large_common_shndx() != 0 && shndx == target.large_common_shndx());
}

template <int size>
Sized_global_symbol<size>* get_sized_symbol(Global_symbol* symbol) {
  // The static_cast below is unchecked, so this comparison with the target's word size is what
  // guards against reading a 32-bit symbol as a 64-bit one or the reverse.
  if (link_params->target().get_size() != size) internal_unreachable();
  return static_cast<Sized_global_symbol<size>*>(symbol);
}

template <int size>
const Sized_global_symbol<size>* get_sized_symbol(const Global_symbol* symbol) {
  if (link_params->target().get_size() != size) internal_unreachable();
  return static_cast<const Sized_global_symbol<size>*>(symbol);
}

// Returns true when the GOT word can be filled in, with reads_as_zero telling the caller to treat
// the value as zero for a weak undefined symbol. A false return means that an error has already
// been reported.
bool got_word_has_symbol_value(const Global_symbol* symbol, bool* reads_as_zero) {
  *reads_as_zero = false;
  if (symbol->is_undefined()) {
    if (is_undefined_and_weak(symbol)) {
      *reads_as_zero = true;
      return true;
    }
    report_error(_("undefined or discarded symbol %s in GOT"), symbol->name());
    return false;
  }
  // Such a symbol can still look defined, because its section index is not SHN_UNDEF, so the test
  // above does not catch it.
  if (symbol->is_defined_in_discarded_section()) {
    report_error(_("undefined or discarded symbol %s in GOT"), symbol->name());
    return false;
  }
  return true;
}

std::string name_for_messages(const Global_symbol* symbol) {
  if (link_params->options_valid() && link_params->options().demangling_on()) {
    // cplus_demangle returns null for a name that is not mangled, and the raw name is then used.
    // Its result is a malloc'd buffer, so it is copied into the string and released with free, not
    // delete.
    if (char* demangled = cplus_demangle(symbol->name(), demangle_options)) {
      std::string text(demangled);
      free(demangled);
      return text;
    }
  }
  return symbol->name();
}

// --- Initialisers.

void Global_symbol::init_base_common(const char* name, const char* version, unsigned int type, unsigned int binding,
                                     unsigned int visibility, unsigned int other_flags) {
  // Sets neither source_ nor the place fields. Each init_base_* caller must set source_
  // afterwards, as well as the flags that differ from the defaults here, since anything set
  // earlier would be overwritten.
  name_ = name;
  version_ = version;
  type_ = type;
  binding_ = binding;
  visibility_ = visibility;
  other_flags_ = other_flags;
  // Zero means "not assigned yet" for both indexes: entry 0 of an ELF symbol table is the reserved
  // null symbol, and the accessors refuse to return it.
  symtab_index_ = 0;
  dynsym_index_ = 0;
  got_entries_ = Got_offset_list();
  plt_offset_ = 0xffffffff;
  // needs_dynsym_value and the targets' bits keep their values.
  is_default_version_ = false;
  forwarded_ = false;
  has_weak_alias_ = false;
  dynsym_required_ = false;
  seen_in_regular_ = false;
  seen_in_dynamic_ = false;
  warning_recorded_ = false;
  copied_from_shared_ = false;
  forced_local_ = false;
  ordinary_index_ = false;
  seen_in_real_elf_ = false;
  in_discarded_section_ = false;
  ref_binding_recorded_ = false;
  ref_binding_weak_ = false;
  linker_predefined_ = false;
  protected_in_shared_ = false;
}

void Global_symbol::init_base_object(const char* name, const char* version, Object* object, unsigned int st_info,
                                     unsigned char st_other, unsigned int shndx, bool is_ordinary) {
  // Unpacks the ELF bytes. An st_info of 0x12 gives type 2 (STT_FUNC) and binding 1 (STB_GLOBAL);
  // an st_other of 0x62 gives visibility 2 (STV_HIDDEN) and other flags 0x18.
  init_base_common(name, version, st_info & 0xf, st_info >> 4, st_other & 3, st_other >> 2);
  place_.object = object;
  // What place_word_ means depends on source_: a section index here, an offset-from-end flag for
  // output data, a Segment_value_base for a segment. The accessors therefore check source_ before
  // reading it.
  place_word_ = shndx;
  ordinary_index_ = is_ordinary;
  source_ = source_object;
  if (object->is_dynamic())
    seen_in_dynamic_ = true;
  else
    seen_in_regular_ = true;
  // A plugin object only stands in for code still to be generated, so a symbol seen there alone
  // has not yet been met in a real ELF file.
  if (object->as_pluginobj() == nullptr) seen_in_real_elf_ = true;
}

void Global_symbol::init_base_output_data(const char* name, const char* version, Output_data* data, unsigned int type,
                                          unsigned int binding, unsigned int visibility, unsigned int other_flags,
                                          bool offset_is_from_end, bool is_predefined) {
  init_base_common(name, version, type, binding, visibility, other_flags);
  place_.output_data = data;
  place_word_ = offset_is_from_end;
  source_ = source_output_data;
  // Symbols made by the linker itself count as seen in a regular, real ELF object, just as if an
  // ordinary input file had defined them.
  seen_in_regular_ = true;
  seen_in_real_elf_ = true;
  linker_predefined_ = is_predefined;
}

void Global_symbol::init_base_output_segment(const char* name, const char* version, Program_segment* segment,
                                             unsigned int type, unsigned int binding, unsigned int visibility,
                                             unsigned int other_flags, Segment_value_base base, bool is_predefined) {
  init_base_common(name, version, type, binding, visibility, other_flags);
  place_.output_segment = segment;
  place_word_ = base;
  source_ = source_output_segment;
  seen_in_regular_ = true;
  seen_in_real_elf_ = true;
  linker_predefined_ = is_predefined;
}

void Global_symbol::init_base_constant(const char* name, const char* version, unsigned int type, unsigned int binding,
                                       unsigned int visibility, unsigned int other_flags, bool is_predefined) {
  init_base_common(name, version, type, binding, visibility, other_flags);
  // A constant has no place, so place_ and place_word_ are left alone and must not be read while
  // source_ is source_constant.
  source_ = source_constant;
  seen_in_regular_ = true;
  seen_in_real_elf_ = true;
  linker_predefined_ = is_predefined;
}

void Global_symbol::init_base_undefined(const char* name, const char* version, unsigned int type, unsigned int binding,
                                        unsigned int visibility, unsigned int other_flags) {
  init_base_common(name, version, type, binding, visibility, other_flags);
  source_ = source_undefined;
  seen_in_regular_ = true;
  seen_in_real_elf_ = true;
  // Being nonzero, this value passes the check in dynsym_index(), unlike the 0 that
  // init_base_common has just stored.
  dynsym_index_ = 0xffffffff;
}

template <int size>
template <bool big_endian>
void Sized_global_symbol<size>::init_object(const char* name, const char* version, Object* object,
                                            const elf::Sym<size, big_endian>& sym, unsigned int shndx,
                                            bool is_ordinary) {
  // The base part comes first and resets the shared fields; only the value and size depend on the
  // word size, which is why they are set in the sized class.
  init_base_object(name, version, object, sym.get_st_info(), sym.get_st_other(), shndx, is_ordinary);
  value_ = sym.get_st_value();
  symbol_size_ = sym.get_st_size();
}

template <int size>
void Sized_global_symbol<size>::init_output_data(const char* name, const char* version, Output_data* data,
                                                 Value_type value, Size_type symbol_size, unsigned int type,
                                                 unsigned int binding, unsigned int visibility,
                                                 unsigned int other_flags, bool offset_is_from_end,
                                                 bool is_predefined) {
  init_base_output_data(name, version, data, type, binding, visibility, other_flags, offset_is_from_end, is_predefined);
  value_ = value;
  symbol_size_ = symbol_size;
}

template <int size>
void Sized_global_symbol<size>::init_output_segment(const char* name, const char* version, Program_segment* segment,
                                                    Value_type value, Size_type symbol_size, unsigned int type,
                                                    unsigned int binding, unsigned int visibility,
                                                    unsigned int other_flags, Segment_value_base base,
                                                    bool is_predefined) {
  init_base_output_segment(name, version, segment, type, binding, visibility, other_flags, base, is_predefined);
  value_ = value;
  symbol_size_ = symbol_size;
}

template <int size>
void Sized_global_symbol<size>::init_constant(const char* name, const char* version, Value_type value,
                                              Size_type symbol_size, unsigned int type, unsigned int binding,
                                              unsigned int visibility, unsigned int other_flags, bool is_predefined) {
  init_base_constant(name, version, type, binding, visibility, other_flags, is_predefined);
  value_ = value;
  symbol_size_ = symbol_size;
}

template <int size>
void Sized_global_symbol<size>::init_undefined(const char* name, const char* version, Value_type value,
                                               unsigned int type, unsigned int binding, unsigned int visibility,
                                               unsigned int other_flags) {
  init_base_undefined(name, version, type, binding, visibility, other_flags);
  value_ = value;
  symbol_size_ = 0;
}

// Turns a common symbol into one defined at an offset from the start of data. The check has to
// precede the change of source_, and it also stops a second allocation, because is_common() is
// false once source_ has changed.
void Global_symbol::allocate_base_common(Output_data* data) {
  if (!is_common()) internal_unreachable();
  source_ = source_output_data;
  place_.output_data = data;
  place_word_ = 0;
}

template <int size>
void Sized_global_symbol<size>::allocate_common(Output_data* data, Value_type offset) {
  allocate_base_common(data);
  // In a relocatable ELF object the st_value of a common symbol is its alignment. This overwrites
  // it with the offset, so the alignment must have been used before the call.
  value_ = offset;
}

// --- Checked accessors.

Object* Global_symbol::object() const {
  if (source_ != source_object) internal_unreachable();
  return place_.object;
}

unsigned int Global_symbol::shndx(bool* is_ordinary) const {
  // A place_word_ with another source is not a section index. The caller needs is_ordinary as
  // well, because the same number can be a real section or a reserved index.
  if (source_ != source_object) internal_unreachable();
  *is_ordinary = ordinary_index_;
  return place_word_;
}

unsigned int Global_symbol::shndx() const {
  if (source_ != source_object) internal_unreachable();
  return place_word_;
}

Output_data* Global_symbol::output_data() const {
  if (source_ != source_output_data) internal_unreachable();
  return place_.output_data;
}

bool Global_symbol::offset_is_from_end() const {
  if (source_ != source_output_data) internal_unreachable();
  return place_word_ != 0;
}

Program_segment* Global_symbol::output_segment() const {
  if (source_ != source_output_segment) internal_unreachable();
  return place_.output_segment;
}

Segment_value_base Global_symbol::segment_base() const {
  if (source_ != source_output_segment) internal_unreachable();
  return static_cast<Segment_value_base>(place_word_);
}

unsigned int Global_symbol::symtab_index() const {
  if (symtab_index_ == 0) internal_unreachable();
  return symtab_index_;
}

void Global_symbol::set_symtab_index(unsigned int index) {
  if (index == 0) internal_unreachable();
  symtab_index_ = index;
}

unsigned int Global_symbol::dynsym_index() const {
  if (dynsym_index_ == 0) internal_unreachable();
  return dynsym_index_;
}

void Global_symbol::set_dynsym_index(unsigned int index) {
  if (index == 0) internal_unreachable();
  dynsym_index_ = index;
}

// An entry whose offset is still 0xffffffff counts as absent, so true here means that got_offset()
// with the same type will succeed.
bool Global_symbol::has_got_offset(uint32_t type) const {
  for (const Got_offset_list* g = &got_entries_; g != nullptr; g = g->next)
    if (g->got_type == type) return g->got_offset != 0xffffffff;
  return false;
}

uint32_t Global_symbol::got_offset(uint32_t type) const {
  for (const Got_offset_list* g = &got_entries_; g != nullptr; g = g->next) {
    if (g->got_type == type) {
      // An unset offset leaves the loop and ends in internal_unreachable(), the same as a missing
      // type. Callers check has_got_offset() first when the slot may not exist.
      if (g->got_offset == 0xffffffff) break;
      return g->got_offset;
    }
  }
  internal_unreachable();
}

void Global_symbol::set_needs_dynsym_value() {
  // object() already insists on a symbol that comes from an input file; this narrows it further to
  // shared libraries.
  if (!object()->is_dynamic()) internal_unreachable();
  needs_dynsym_value_ = true;
}

// --- Derived tests.

bool Global_symbol::is_undefined() const {
  // Two forms count as undefined: a symbol created undefined by the linker, and one from an input
  // file whose section index is SHN_UNDEF. The second also covers undefined references made by
  // shared libraries.
  return source_ == source_undefined || (source_ == source_object && ordinary_index_ && place_word_ == SHN_UNDEF);
}

bool Global_symbol::is_common() const {
  // The ordinary_index_ test matters in files with very many sections, where a real section can be
  // numbered 0xfff2, the value of SHN_COMMON. Only a reserved index may be read as common;
  // is_absolute() does the same for SHN_ABS.
  return source_ == source_object && !ordinary_index_ && is_common_section_index(place_word_);
}

bool Global_symbol::is_absolute() const {
  return source_ == source_constant || (source_ == source_object && !ordinary_index_ && place_word_ == SHN_ABS);
}

bool Global_symbol::is_from_dynobj() const { return source_ == source_object && place_.object->is_dynamic(); }

bool Global_symbol::is_placeholder() const {
  return source_ == source_object && place_.object->as_pluginobj() != nullptr;
}

bool Global_symbol::is_weak_undefined() const {
  // Besides its own binding, a symbol is weak here if its recorded reference was weak or if the
  // options make all unresolved symbols weak. The options are consulted only once they are valid.
  return is_undefined() && (binding_ == STB_WEAK || ref_binding_weak_ ||
                            (link_params->options_valid() && link_params->options().weak_unresolved_symbols()));
}

std::string Global_symbol::versioned_name() const {
  if (version_ == nullptr) internal_unreachable();
  std::string text(name_);
  // Follows the usual ELF notation: foo@@V1 is the default version, which an unversioned reference
  // binds to, while foo@V1 is reached only by naming the version.
  text += is_default_version_ ? "@@" : "@";
  text += version_;
  return text;
}

Output_section* Global_symbol::output_section() const {
  switch (source_) {
    case source_object:
      // Common, absolute and undefined symbols belong to no section, so they return null before
      // the object is asked. This precedes the next check, so such symbols from shared libraries
      // are accepted too.
      if (!ordinary_index_ || place_word_ == SHN_UNDEF) return nullptr;
      if (place_.object->is_dynamic() || place_.object->as_pluginobj() != nullptr) internal_unreachable();
      return place_.object->do_output_section(place_word_);
    case source_output_data:
      return place_.output_data->do_owning_section();
    case source_output_segment:
    case source_constant:
    case source_undefined:
      return nullptr;
  }
  internal_unreachable();
}

void Global_symbol::set_output_section(Output_section* section) {
  switch (source_) {
    case source_object:
      // A symbol from an input file follows its section and cannot be moved, so this call merely
      // confirms the section it already has.
      if (output_section() != section) internal_unreachable();
      return;
    case source_output_data:
      // A script may assign the symbol again inside another output
      // section: the last assignment places it, relative to that section.
      if (output_section() != section) {
        place_.output_data = section;
        place_word_ = 0;
      }
      return;
    case source_constant:
      // A constant assigned inside an output section becomes relative to the start of that
      // section. value_ is not touched here, so the caller has to supply a matching offset.
      source_ = source_output_data;
      place_.output_data = section;
      place_word_ = 0;
      return;
    default:
      internal_unreachable();
  }
}

void Global_symbol::set_output_segment(Program_segment* segment, Segment_value_base base) {
  // Only symbols the linker predefined may be moved to a segment. mark_undefined() clears that
  // flag, so the call is no longer allowed after it.
  if (!linker_predefined_) internal_unreachable();
  source_ = source_output_segment;
  place_.output_segment = segment;
  place_word_ = base;
}

void Global_symbol::mark_undefined() {
  source_ = source_undefined;
  linker_predefined_ = false;
}

bool Global_symbol::value_fixed_at_link_time() const {
  const General_options& options = link_params->options();
  // A position-independent executable still places its own thread-local
  // variables at link time (its TLS block comes first), but one defined in a
  // shared library, or left undefined, gets its offset only from the dynamic
  // linker: those fall through to the rules below.
  if (options.shared() || options.relocatable()) return false;
  if (options.pie() && type_ != STT_TLS) return false;
  // Constants and symbols in output data or segments are fixed in a plain executable; only
  // source_undefined is not. Past this line place_.object can be read.
  if (source_ != source_object) return source_ != source_undefined;
  if (place_.object->is_dynamic()) return false;
  if (!is_undefined()) return true;
  // An undefined symbol from an input file has a known value only in a static link, where no
  // dynamic linker can supply a definition later.
  return link_params->doing_static_link();
}

// --- The predicates of the relocation scanners.

namespace {

bool output_is_position_independent() {
  const General_options& options = link_params->options();
  return options.shared() || options.pie();
}

bool dynamic_list_names(const char* name) {
  const General_options& options = link_params->options();
  // The script pointer can be null even when the option was given, so both are tested before it is
  // used.
  if (!options.dynamic_list_given() || options.dynamic_list_script() == nullptr) return false;
  bool is_global = true;
  // A name counts as listed only when the script matches it and reports it as not global.
  // is_global starts out true, so a lookup that leaves it alone does not count as a match.
  return options.dynamic_list_script()->version_script_info()->get_symbol_version(name, nullptr, &is_global) &&
         !is_global;
}

}  // namespace

// Tells whether another module may override this definition at run time. The question makes sense
// only for symbols defined in this output, so callers must first rule out shared-library and
// undefined symbols.
bool Global_symbol::is_preemptible() const {
  if (is_from_dynobj() || is_undefined()) internal_unreachable();
  const General_options& options = link_params->options();
  if (visibility_ != STV_DEFAULT) return false;
  if (forced_local_) return false;
  if (!options.shared()) return false;
  // Tested before the -Bsymbolic options so that names in the dynamic list stay preemptible even
  // when everything else binds locally.
  if (dynamic_list_names(name_)) return true;
  if (options.Bsymbolic()) return false;
  // Only STT_OBJECT stays preemptible here, so symbols without a type bind locally along with the
  // functions.
  if (options.Bsymbolic_functions()) return type_ == STT_OBJECT;
  return true;
}

// The order of the tests matters: the early ones rule out links and symbols that need no run-time
// fix, and the PLT tests must come before the general rule for symbols from elsewhere.
bool Global_symbol::requires_dynamic_relocation(int flags) const {
  const General_options& options = link_params->options();
  if (link_params->doing_static_link()) return false;
  if (is_undefined() && !options.shared()) return false;
  if (is_absolute()) return false;
  // The load address of such output is unknown, so a stored absolute address needs adjusting at
  // run time even when the symbol is local and cannot be preempted.
  if ((flags & ABSOLUTE_REF) != 0 && output_is_position_independent()) return true;
  if ((flags & FUNCTION_CALL) != 0 && has_plt_offset()) return false;
  // In an executable at a fixed address the PLT entry can serve as the function's address, which
  // is known at link time. With function descriptors an address is not a code address, so that
  // shortcut is excluded.
  if ((flags & FUNC_DESC_ABI) == 0 && !output_is_position_independent() && has_plt_offset()) return false;
  // Besides answering for these symbols, this line meets the precondition of is_preemptible()
  // below.
  if (is_from_dynobj() || is_undefined()) return true;
  return is_preemptible();
}

bool Global_symbol::requires_plt_entry() const {
  const General_options& options = link_params->options();
  if (is_undefined() && !options.shared()) return false;
  // The address of an IFUNC comes from running its resolver, so it needs an entry even in a static
  // link; hence this test stands before the static and PIE ones.
  if (type_ == STT_GNU_IFUNC) return true;
  if (!is_func()) return false;
  if (link_params->doing_static_link() || options.pie()) return false;
  if (is_from_dynobj() || is_undefined()) return true;
  return is_preemptible();
}

bool Global_symbol::resolves_through_plt(int flags) const {
  if (!has_plt_offset()) return false;
  if (type_ == STT_GNU_IFUNC) return true;
  // When the dynamic linker will fill in the reference, it must get the real symbol and not the
  // PLT address.
  if (requires_dynamic_relocation(flags)) return false;
  if (is_from_dynobj()) return true;
  // The is_undefined() test comes first so that is_preemptible() is never asked about an undefined
  // symbol; shared-library symbols have already returned above.
  if (link_params->options().shared() && (is_undefined() || is_preemptible())) return true;
  // Covers a weak undefined function that still owns a PLT entry: calls go through it, while other
  // references take the symbol's own value.
  if ((flags & FUNCTION_CALL) != 0 && is_weak_undefined()) return true;
  return false;
}

bool Global_symbol::copy_reloc_possible() const {
  // Copying applies to data, whose contents can be duplicated in the executable. Functions are
  // left out, since a PLT entry can stand in for their address.
  return link_params->options().copyreloc() && is_from_dynobj() && !is_func();
}

bool Global_symbol::should_report_undefined_symbol() const {
  // A placeholder still present here has a definition that no real object replaced, so it is
  // treated like an undefined symbol.
  if (!is_undefined() && !is_placeholder()) return false;
  if (is_weak_undefined()) return false;
  if (in_discarded_section_ && !is_placeholder()) return false;
  if (link_params->target().do_symbol_defined_by_abi(this)) return false;
  const General_options& options = link_params->options();
  const char* mode = options.unresolved_symbols();
  // A mode that does not settle the matter falls through to the defaults. With
  // "ignore-in-shared-libs", a symbol seen only in shared libraries is ignored, while one also
  // seen in a regular object goes on to the tests below.
  if (mode != nullptr) {
    if (strcmp(mode, "ignore-all") == 0) return false;
    if (strcmp(mode, "report-all") == 0) return true;
    if (strcmp(mode, "ignore-in-object-files") == 0 && !seen_in_dynamic_) return false;
    if (strcmp(mode, "ignore-in-shared-libs") == 0 && !seen_in_regular_) return false;
  }
  // Another module cannot supply a hidden symbol at run time, so it is reported even for a shared
  // library, where other undefined symbols are reported only if defs is on.
  if (visibility_ == STV_HIDDEN) return true;
  if (options.shared()) return options.defs();
  return true;
}

// The template bodies are in this source file, so the sizes other files use must be instantiated
// here. Instantiating the class does not cover its member template init_object, which is why each
// byte order is listed separately.
template class Sized_global_symbol<32>;
template class Sized_global_symbol<64>;
template void Sized_global_symbol<32>::init_object<false>(const char*, const char*, Object*, const elf::Sym<32, false>&,
                                                          unsigned int, bool);
template void Sized_global_symbol<32>::init_object<true>(const char*, const char*, Object*, const elf::Sym<32, true>&,
                                                         unsigned int, bool);
template void Sized_global_symbol<64>::init_object<false>(const char*, const char*, Object*, const elf::Sym<64, false>&,
                                                          unsigned int, bool);
template void Sized_global_symbol<64>::init_object<true>(const char*, const char*, Object*, const elf::Sym<64, true>&,
                                                         unsigned int, bool);
template Sized_global_symbol<32>* get_sized_symbol<32>(Global_symbol*);
template Sized_global_symbol<64>* get_sized_symbol<64>(Global_symbol*);
template const Sized_global_symbol<32>* get_sized_symbol<32>(const Global_symbol*);
template const Sized_global_symbol<64>* get_sized_symbol<64>(const Global_symbol*);

}  // namespace quarry
