// Symbol resolution: which of two sightings of one name wins. The decision
// is the table below, indexed by the kind bits of the existing and of the
// incoming symbol; the side rules (same definition, thread-local mismatch,
// plug-in placeholders, the target's hook) sit in resolve_existing_symbol.
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/options/options.h"
#include "linker/symbols/symtab.h"

namespace quarry {

using namespace elf;

namespace {

// Rows: existing kind; columns: incoming kind, in the order D WD SD SWD U
// WU SU SWU CO WCO SCO SWCO (kind bits 0-11). Cell codes: k keep, t take,
// A both defined, B a shared object's own default version, 1/2/3 the
// --warn-common warnings W1 (keep), W2 and W3 (take); a trailing M merges
// common sizes, N records the reference binding.
constexpr const char* resolution_rows[12][12] = {
    /* D    */ {"A", "k", "k", "k", "k", "k", "k", "k", "1", "k", "k", "k"},
    /* WD   */ {"t", "k", "k", "k", "k", "k", "k", "k", "t", "k", "k", "k"},
    /* SD   */ {"t", "t", "B", "k", "kN", "kN", "k", "k", "t", "k", "k", "k"},
    /* SWD  */ {"t", "t", "B", "k", "kN", "kN", "k", "k", "t", "k", "k", "k"},
    /* U    */ {"t", "t", "t", "tN", "k", "k", "k", "k", "t", "t", "t", "t"},
    /* WU   */ {"t", "t", "tN", "tN", "t", "k", "k", "k", "t", "t", "t", "t"},
    /* SU   */ {"t", "t", "t", "t", "t", "k", "k", "k", "t", "t", "t", "t"},
    /* SWU  */ {"t", "t", "t", "t", "t", "t", "k", "k", "t", "t", "t", "t"},
    /* CO   */ {"2", "k", "k", "k", "k", "k", "k", "k", "kM", "k", "kM", "kM"},
    /* WCO  */ {"2", "k", "k", "k", "k", "k", "k", "k", "t", "k", "kM", "kM"},
    /* SCO  */ {"2", "3", "k", "k", "k", "k", "k", "k", "tM", "k", "kM", "kM"},
    /* SWCO */ {"2", "3", "k", "k", "k", "k", "k", "k", "tM", "k", "kM", "kM"},
};

// Decodes the strings above into cells at compile time. The first letter picks the action and the
// second, if there is one, sets a flag. For a one-letter code, code[1] is the terminating null, so
// both flags come out false. Row SCO, column CO holds "tM": the incoming common is taken and the
// sizes are merged.
struct Resolution_table {
  Resolution_cell cells[12][12];
  constexpr Resolution_table() : cells() {
    for (int e = 0; e < 12; ++e) {
      for (int i = 0; i < 12; ++i) {
        const char* code = resolution_rows[e][i];
        Resolution_cell& cell = cells[e][i];
        switch (code[0]) {
          case 'k':
            cell.action = resolve_keep;
            break;
          case 't':
            cell.action = resolve_take;
            break;
          case 'A':
            cell.action = resolve_both_defined;
            break;
          case 'B':
            cell.action = resolve_same_dynobj;
            break;
          case '1':
            cell.action = resolve_keep_warn_common_overridden;
            break;
          case '2':
            cell.action = resolve_take_warn_overriding_common;
            break;
          // '3' arrives here, and so would any letter without a case of its own, so a new code
          // needs its own case above.
          default:
            cell.action = resolve_take_warn_overriding_dyncommon;
            break;
        }
        cell.adjust_common_sizes = code[1] == 'M';
        cell.adjust_dyndef = code[1] == 'N';
      }
    }
  }
};

constexpr Resolution_table resolution_table;

// The place a definition came from, as messages name it; null for an origin
// that has none.
const char* origin_text(Definition_origin origin, Object* object) {
  // The object is touched only for origin_object. That is why callers with a linker-made
  // definition may pass a null object, provided they pass one of the other origins.
  switch (origin) {
    case origin_object:
      return object->name().c_str();
    case origin_copy_reloc:
      return _("COPY reloc");
    case origin_defsym:
    case origin_command_line:
      return _("command line");
    case origin_script:
      return _("linker script");
    case origin_predefined:
    case origin_linker_other:
      return _("linker defined");
  }
  return nullptr;
}

bool from_plugin(const Object* object) { return const_cast<Object*>(object)->as_pluginobj() != nullptr; }

// An object that stands for an unchanged input of an incremental update
// has no file, and is no --just-symbols input.
bool just_symbols(const Object* object) { return object->has_input_file() && object->input_file()->just_symbols(); }

// The kind bits of an existing symbol, by its source: a linker-made
// definition counts as a regular definition.
unsigned int existing_kind(const Global_symbol* to) {
  // to->object() is asked for only when the source is an object; the other sources pass false for
  // the dynamic bit. A weak symbol made by the linker therefore lands in row WD, and a weak one of
  // source_undefined in row WU.
  switch (to->source()) {
    case source_object: {
      bool is_ordinary;
      const unsigned int shndx = to->shndx(&is_ordinary);
      return symbol_kind_bits(to->binding(), to->object()->is_dynamic(), shndx, is_ordinary);
    }
    case source_undefined:
      return symbol_kind_bits(to->binding(), false, SHN_UNDEF, true);
    default:
      return symbol_kind_bits(to->binding(), false, SHN_ABS, false);
  }
}

}  // namespace

// Both indexes must come from symbol_kind_bits, which sets the undefined bit (4) or the common bit
// (8) but not both. With weak (1) and dynamic (2) added, the largest value is 8 + 2 + 1 = 11, so
// 12 or more means a broken caller.
const Resolution_cell& resolution_cell(unsigned int existing, unsigned int incoming) {
  if (existing >= 12 || incoming >= 12) internal_unreachable();
  return resolution_table.cells[existing][incoming];
}

// Folds a binding, its origin and its section index into a row or column number of the table. A
// weak undefined symbol of a shared object gives 1 + 2 + 4 = 7, the SWU entry. A local or unknown
// binding is reported and then treated as global, so the caller still gets a valid index and can
// go on.
unsigned int symbol_kind_bits(unsigned int binding, bool is_dynamic, unsigned int shndx, bool is_ordinary) {
  unsigned int bits;
  switch (binding) {
    case STB_GLOBAL:
    case STB_GNU_UNIQUE:
      bits = is_dynamic ? kind_dynamic : 0;
      break;
    case STB_WEAK:
      bits = kind_weak | (is_dynamic ? kind_dynamic : 0);
      break;
    case STB_LOCAL:
      report_error(_("invalid STB_LOCAL symbol in external symbols"));
      bits = is_dynamic ? kind_dynamic : 0;
      break;
    default:
      report_error(_("unsupported symbol binding %d"), static_cast<int>(binding));
      bits = is_dynamic ? kind_dynamic : 0;
      break;
  }
  // An ordinary index is a real section number, and with extended numbering it can equal
  // SHN_COMMON. Such a symbol is a plain definition, so the common bit is set only for a
  // non-ordinary index. The last branch applies the same rule to the further common indexes that
  // is_common_section_index recognises.
  if (shndx == SHN_UNDEF)
    bits |= kind_undefined;
  else if (shndx == SHN_COMMON)
    bits |= is_ordinary ? 0 : kind_common;
  else if (!is_ordinary && is_common_section_index(shndx))
    bits |= kind_common;
  return bits;
}

void Global_symbol_table::report_resolve_problem(bool is_error, const char* format, const Global_symbol* to,
                                                 Definition_origin origin, Object* object) {
  const std::string name = name_for_messages(to);
  // The format must hold a single %s, for the name. Its two characters give way to the name, so
  // format length plus name length already covers the text and the extra 10 leave room for the
  // terminating null. With a 27-character format and "main", the buffer has 41 bytes and the text
  // takes 29. The resize below cuts the tail, or empties the message if snprintf failed.
  std::string message(strlen(format) + name.size() + 10, '\0');
  const int n = snprintf(message.data(), message.size(), format, name.c_str());
  message.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const char* place = origin_text(origin, object);
  // Every caller has to pass an origin that origin_text can name.
  internal_assert(place != nullptr);
  if (is_error)
    report_error("%s: %s", place, message.c_str());
  else
    report_warning("%s: %s", place, message.c_str());
  const char* previous = to->source() == source_object ? to->object()->name().c_str() : _("command line");
  report_info("%s: %s: previous definition here", linker_program_name, previous);
}

// Decides whether the incoming sighting replaces the existing one, and reports clashes on the way,
// but leaves the symbol itself unchanged. The two flags are set whatever the answer, because sizes
// or the reference binding may need updating even when the existing symbol stays.
bool Global_symbol_table::should_override(const Global_symbol* to, unsigned int incoming_kind,
                                          unsigned int incoming_type, Definition_origin origin, Object* object,
                                          bool* adjust_common_sizes, bool* adjust_dyndef, bool is_default_version) {
  *adjust_common_sizes = false;
  *adjust_dyndef = false;
  const unsigned int to_kind = existing_kind(to);

  // A thread-local and a plain sighting cannot both be right, but the table
  // still decides which one stays so the link can go on to report more.
  if ((to->type() == STT_TLS) != (incoming_type == STT_TLS) &&
      !(to->source() == source_object && from_plugin(to->object())))
    report_resolve_problem(true, _("symbol '%s' used as both __thread and non-__thread"), to, origin, object);

  const Resolution_cell& cell = resolution_cell(to_kind, incoming_kind);
  *adjust_common_sizes = cell.adjust_common_sizes;
  *adjust_dyndef = cell.adjust_dyndef;
  const bool warn_common = link_params->options().warn_common();
  switch (cell.action) {
    case resolve_keep:
      return false;
    case resolve_take:
      return true;
    case resolve_both_defined:
      // The existing definition stays in every case here; only the report varies. A --just-symbols
      // input on either side, or muldefs, silences it. The null test on object is needed because
      // should_override_with_special passes none.
      if ((to->source() == source_object && just_symbols(to->object())) || (object != nullptr && just_symbols(object)))
        return false;
      if (!link_params->options().muldefs())
        report_resolve_problem(true, _("multiple definition of '%s'"), to, origin, object);
      return false;
    // If two different shared objects define the same name, the objects differ, the answer is
    // false and the first one stays. It is true only when one object first gave NAME without a
    // version and now gives it as the default version, so that the entry gains the version.
    case resolve_same_dynobj:
      // A shared object's default version meets its own unversioned entry.
      return object != nullptr && to->source() == source_object && to->object() == object && to->version() == nullptr &&
             is_default_version;
    case resolve_keep_warn_common_overridden:
      if (warn_common)
        report_resolve_problem(false, _("common '%s' overridden by previous definition"), to, origin, object);
      return false;
    case resolve_take_warn_overriding_common:
      if (warn_common) report_resolve_problem(false, _("definition of '%s' overriding common"), to, origin, object);
      return true;
    case resolve_take_warn_overriding_dyncommon:
      if (warn_common)
        report_resolve_problem(false, _("definition of '%s' overriding dynamic common definition"), to, origin, object);
      return true;
  }
  // The table constructor stores only the seven actions handled above, and each of them returns.
  internal_unreachable();
}

bool Global_symbol_table::should_override_with_special(const Global_symbol* to, unsigned int incoming_type,
                                                       Definition_origin origin) {
  bool adjust_common_sizes, adjust_dyndef;
  // A global absolute definition has no kind bits set, so it reads column D. No cell of that
  // column carries M or N, which is what the assertion below relies on: an edit that adds one
  // there would trip it. The column has no B cell either, so the false passed for
  // is_default_version has no effect.
  const unsigned int kind = symbol_kind_bits(STB_GLOBAL, false, SHN_ABS, false);
  const bool result =
      should_override(to, kind, incoming_type, origin, nullptr, &adjust_common_sizes, &adjust_dyndef, false);
  internal_assert(!adjust_common_sizes && !adjust_dyndef);
  return result;
}

// Weak can turn into strong but not back. The sequence weak, global, weak records weak, then
// strong, and the third call returns at once.
void Global_symbol::record_reference_binding(unsigned int binding) {
  // A strong reference, once recorded, stays: one strong reference is
  // enough to need the shared object.
  if (ref_binding_recorded_ && !ref_binding_weak_) return;
  ref_binding_weak_ = binding == STB_WEAK;
  ref_binding_recorded_ = true;
}

// STV_DEFAULT is 0, the smallest number but the least restrictive setting, so it needs its own
// tests. Protected (3) followed by hidden (2) becomes hidden; a later protected changes nothing,
// since 2 > 3 is false.
void Global_symbol::override_visibility(unsigned int visibility) {
  // Only ever narrows: internal (1) beats hidden (2) beats protected (3).
  if (visibility != STV_DEFAULT && (visibility_ == STV_DEFAULT || visibility_ > visibility)) visibility_ = visibility;
}

// On a conflict nothing is changed and false is returned. override_base treats that as an internal
// error, so its callers test version_conflicts first.
bool Global_symbol::override_version(const char* version) {
  if (version_conflicts(version)) return false;
  version_ = version;
  return true;
}

void Global_symbol::override_base(unsigned char st_info, unsigned char st_other, unsigned int shndx, bool is_ordinary,
                                  Object* object, const char* version) {
  // source_ is not changed below, so the object stored in place_ matches it only if the symbol
  // already came from an object.
  if (source_ != source_object) internal_unreachable();
  // The callers settle a clash of two versions before they come here.
  if (!override_version(version)) internal_unreachable();
  place_.object = object;
  place_word_ = shndx;
  ordinary_index_ = is_ordinary;
  // A plug-in object leaves the type as it was; resolve_existing_symbol likewise compares with the
  // existing type for such an input. In st_info the low four bits are the type and the high four
  // the binding: 0x12 is type 2 (STT_FUNC) with binding 1 (STB_GLOBAL).
  if (object->as_pluginobj() == nullptr) type_ = st_info & 0xf;
  binding_ = st_info >> 4;
  override_visibility(st_other & 3);
  // The bits above the two visibility bits are replaced outright, while the visibility itself was
  // merged on the line before.
  other_flags_ = st_other >> 2;
  if (object->is_dynamic())
    seen_in_dynamic_ = true;
  else
    seen_in_regular_ = true;
}

template <int size, bool big_endian>
void Global_symbol_table::override(Sized_global_symbol<size>* to, const elf::Sym<size, big_endian>& sym,
                                   unsigned int shndx, bool is_ordinary, Object* object, const char* version) {
  // NAME@@V2 can meet the unversioned entry of NAME while that entry
  // stands for NAME@@V1: one symbol cannot be both, so the input that asks
  // for it is in error and the table keeps what it has.
  if (to->version_conflicts(version)) {
    report_object_error(object, _("symbol '%s' has version %s and cannot take version %s"),
                        name_for_messages(to).c_str(), to->version(), version);
    return;
  }
  // Value and size are set apart from the rest because their width depends on the template's size,
  // which the base class does not know.
  to->override_base(sym.get_st_info(), sym.get_st_other(), shndx, is_ordinary, object, version);
  to->set_value(sym.get_st_value());
  to->set_symsize(sym.get_st_size());
  if (!to->has_weak_alias()) return;
  // Aliases of one shared object's data ring through the alias map; they
  // all take the new definition.
  Global_symbol* alias = to;
  // alias_map_ leads from each alias to the next and the ring closes at the starting symbol: with
  // a, b and c, starting at a, the loop updates b and c and stops on meeting a again. A missing
  // link is an internal error. alias has already moved on when a version clash is found, so the
  // continue skips just that one alias.
  for (;;) {
    auto next = alias_map_.find(alias);
    if (next == alias_map_.end()) internal_unreachable();
    alias = next->second;
    if (alias == to) break;
    Sized_global_symbol<size>* sized = static_cast<Sized_global_symbol<size>*>(alias);
    if (sized->version_conflicts(version)) {
      report_object_error(object, _("symbol '%s' has version %s and cannot take version %s"),
                          name_for_messages(sized).c_str(), sized->version(), version);
      continue;
    }
    sized->override_base(sym.get_st_info(), sym.get_st_other(), shndx, is_ordinary, object, version);
    sized->set_value(sym.get_st_value());
    sized->set_symsize(sym.get_st_size());
  }
}

void Global_symbol::override_base_with_special(const Global_symbol* from) {
  // The names may differ only when override_with_special applies the definition to the aliases in
  // the ring.
  if (name_ != from->name_ && !has_weak_alias_) internal_unreachable();
  // This has to come before source_ and binding_ are overwritten: afterwards the symbol no longer
  // counts as undefined and the binding of the old reference is gone.
  if (is_undefined()) record_reference_binding(binding_);
  source_ = from->source_;
  switch (from->source_) {
    case source_object:
    case source_output_data:
    case source_output_segment:
      place_ = from->place_;
      place_word_ = from->place_word_;
      ordinary_index_ = from->ordinary_index_;
      break;
    // These sources have no place to copy. place_ keeps its old content, so readers must check
    // source_ before using it.
    case source_constant:
    case source_undefined:
      break;
    default:
      internal_unreachable();
  }
  // An alias under another name keeps its own version.
  if (name_ == from->name_) version_ = from->version_;
  type_ = from->type_;
  binding_ = from->binding_;
  override_visibility(from->visibility_);
  other_flags_ = from->other_flags_;
  seen_in_regular_ = true;
  // The two dynamic symbol flags are only ever added, so a need recorded earlier on this symbol
  // survives a definition that lacks it.
  if (from->dynsym_required_) dynsym_required_ = true;
  if (from->needs_dynsym_value_) needs_dynsym_value_ = true;
  linker_predefined_ = from->linker_predefined_;
  // None of these states is carried over by the copying above, so a source symbol that already has
  // one would lose it without notice. Only a fresh definition may be passed in.
  if (from->forwarded_ || from->has_plt_offset() || from->warning_recorded_ || from->copied_from_shared_ ||
      from->forced_local_)
    internal_unreachable();
}

template <int size>
void Global_symbol_table::override_with_special(Sized_global_symbol<size>* to, const Sized_global_symbol<size>* from) {
  to->override_base_with_special(from);
  to->set_value(from->value());
  to->set_symsize(from->symsize());
  // The ring is walked as in override, but without a version test, because
  // override_base_with_special does not call override_version.
  if (to->has_weak_alias()) {
    Global_symbol* alias = to;
    for (;;) {
      auto next = alias_map_.find(alias);
      if (next == alias_map_.end()) internal_unreachable();
      alias = next->second;
      if (alias == to) break;
      Sized_global_symbol<size>* sized = static_cast<Sized_global_symbol<size>*>(alias);
      sized->override_base_with_special(from);
      sized->set_value(from->value());
      sized->set_symsize(from->symsize());
    }
  }
  // Read after the override, so the visibility is the merged one: a symbol already hidden stays
  // hidden under a default definition and is made local. In a relocatable link hidden and internal
  // symbols are left alone, since a later link may still have to bind to them; a local binding
  // forces the symbol local either way.
  const unsigned int binding = to->binding();
  const unsigned int visibility = to->visibility();
  if (binding == STB_LOCAL || ((visibility == STV_HIDDEN || visibility == STV_INTERNAL) &&
                               (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
                               !link_params->options().relocatable()))
    mark_forced_local(to);
}

// Merges one more sighting of a name into its existing entry. Early exits come first, then the
// replacement of a plug-in placeholder, and only then the table through should_override. Whichever
// side wins, the sizes, reference binding and visibility may still be merged afterwards.
template <int size, bool big_endian>
void Global_symbol_table::resolve_existing_symbol(Sized_global_symbol<size>* to, const elf::Sym<size, big_endian>& sym,
                                                  unsigned int shndx, bool is_ordinary, unsigned int read_shndx,
                                                  Object* object, const char* version, bool is_default_version) {
  // The same object naming the same definition twice is no clash.
  if (to->source() == source_object && to->object() == object && is_ordinary && to->is_ordinary_index() &&
      to->shndx() != SHN_UNDEF && to->shndx() == shndx && to->value() == sym.get_st_value())
    return;

  // A true result from the target's hook ends the matter here, before any seen_in flag is set by
  // this function.
  const Target& target = link_params->target();
  if (target.has_resolve() && link_params->target().resolve(to, &sym, object, version)) return;

  const bool is_dynamic = object->is_dynamic();
  const bool is_plugin = object->as_pluginobj() != nullptr;
  if (is_dynamic) {
    // A shared object cannot reach a symbol that a regular object hid.
    if (shndx == SHN_UNDEF && (to->visibility() == STV_INTERNAL || to->visibility() == STV_HIDDEN)) return;
    to->seen_in_dynamic_ = true;
  } else {
    // Such a symbol is dropped with a warning before seen_in_regular_ is set, so the entry stays
    // as it was.
    if ((sym.get_st_info() & 0xfu) == STT_COMMON && (is_ordinary || !is_common_section_index(shndx))) {
      report_warning(_("STT_COMMON symbol '%s' in %s is not in a common section"), name_for_messages(to).c_str(),
                     object->name().c_str());
      return;
    }
    to->seen_in_regular_ = true;
  }
  if (!is_plugin && !is_dynamic) to->seen_in_real_elf_ = true;

  const General_options& options = link_params->options();
  // The table is bypassed here, so no clash between the placeholder and the real definition is
  // reported.
  if (to->source() == source_object && from_plugin(to->object()) && options.plugin_set() != nullptr &&
      options.plugin_set()->in_replacement_phase()) {
    // The real file replaces the placeholder of the claimed one.
    if (to->is_common() && !is_ordinary && is_common_section_index(shndx)) {
      // Size and value are saved first because override writes over both. A placeholder of size 8
      // and alignment 4 replaced by a real common of size 4 and alignment 8 ends with 8 and 8.
      const auto saved_size = to->symsize();
      const auto saved_value = to->value();
      override(to, sym, shndx, is_ordinary, object, version);
      to->set_symsize(std::max(saved_size, to->symsize()));
      to->set_value(std::max(saved_value, to->value()));
    } else {
      override(to, sym, shndx, is_ordinary, object, version);
    }
    return;
  }

  // Collects candidates for the one-definition check: two defined symbols with a mangled C++ name,
  // at least one of them weak, whose types or nonzero sizes differ, such as a weak _Z1fv of 16
  // bytes against one of 24. This must precede the override below, which would replace the
  // existing object, section and value that the second site records.
  if (options.detect_odr_violations() && ((sym.get_st_info() >> 4) == STB_WEAK || to->binding() == STB_WEAK) &&
      read_shndx != SHN_UNDEF && to->source() == source_object && to->is_ordinary_index() && to->shndx() != SHN_UNDEF &&
      sym.get_st_size() != 0 && to->symsize() != 0 &&
      ((sym.get_st_info() & 0xfu) != to->type() || sym.get_st_size() != to->symsize()) &&
      strncmp(to->name(), "_Z", 2) == 0) {
    add_odr_candidate(to->name(), Definition_site{object, read_shndx, sym.get_st_value()});
    add_odr_candidate(to->name(), Definition_site{to->object(), to->shndx(), to->value()});
  }

  const unsigned int incoming_kind = symbol_kind_bits((sym.get_st_info() >> 4), is_dynamic, shndx, is_ordinary);
  const unsigned int incoming_type = is_plugin ? to->type() : (sym.get_st_info() & 0xfu);
  const auto saved_size = to->symsize();
  bool adjust_common_sizes, adjust_dyndef;
  if (should_override(to, incoming_kind, incoming_type, origin_object, object, &adjust_common_sizes, &adjust_dyndef,
                      is_default_version)) {
    // When a reference gives way to a shared object's definition, its binding must be saved before
    // override replaces it. A weak reference (WU) meeting SD reads "tN", and STB_WEAK is what gets
    // recorded, not the binding of the definition.
    const unsigned int saved_binding = to->binding();
    const auto saved_value = to->value();
    override(to, sym, shndx, is_ordinary, object, version);
    if (adjust_common_sizes) {
      // A common's value is its alignment: the merged common takes the
      // larger size and the larger alignment.
      to->set_symsize(std::max(saved_size, to->symsize()));
      to->set_value(std::max(saved_value, to->value()));
    }
    if (adjust_dyndef) to->record_reference_binding(saved_binding);
  } else {
    // The existing common stays with its first object but may grow: size 4, alignment 4 meeting
    // size 16, alignment 8 becomes 16 and 8. The type is spelled out for std::max because it needs
    // both arguments to have one type.
    if (adjust_common_sizes) {
      to->set_symsize(std::max<typename Sized_global_symbol<size>::Size_type>(saved_size, sym.get_st_size()));
      to->set_value(std::max<typename Sized_global_symbol<size>::Value_type>(to->value(), sym.get_st_value()));
    }
    if (adjust_dyndef) to->record_reference_binding((sym.get_st_info() >> 4));
    // Visibility counts even from a sighting that loses, so a hidden reference to a default
    // definition makes the symbol hidden.
    to->override_visibility((sym.get_st_other() & 3u));
  }

  // The comparison needs saved_size, taken before the merge, because to->symsize() now holds the
  // larger of the two. With 16 saved and 4 incoming, the first message is chosen.
  if (adjust_common_sizes && options.warn_common()) {
    if (sym.get_st_size() < saved_size)
      report_resolve_problem(false, _("common of '%s' overriding smaller common"), to, origin_object, object);
    else if (sym.get_st_size() > saved_size)
      report_resolve_problem(false, _("common of '%s' overidden by larger common"), to, origin_object, object);
    else
      report_resolve_problem(false, _("multiple common of '%s'"), to, origin_object, object);
  }
}

// Both template bodies are in this .cc, so callers elsewhere can link only against the pairs
// instantiated here. Parameter lists must follow any change to the definitions.
#define QUARRY_RESOLVE_INSTANCES(size, big_endian)                                                              \
  template void Global_symbol_table::resolve_existing_symbol<size, big_endian>(                                 \
      Sized_global_symbol<size>*, const elf::Sym<size, big_endian>&, unsigned int, bool, unsigned int, Object*, \
      const char*, bool);                                                                                       \
  template void Global_symbol_table::override<size, big_endian>(                                                \
      Sized_global_symbol<size>*, const elf::Sym<size, big_endian>&, unsigned int, bool, Object*, const char*);
QUARRY_RESOLVE_INSTANCES(32, false)
QUARRY_RESOLVE_INSTANCES(32, true)
QUARRY_RESOLVE_INSTANCES(64, false)
QUARRY_RESOLVE_INSTANCES(64, true)
#undef QUARRY_RESOLVE_INSTANCES
template void Global_symbol_table::override_with_special<32>(Sized_global_symbol<32>*, const Sized_global_symbol<32>*);
// Only the size matters to this template, as it reads no ELF symbol in file byte order, so two
// instantiations are enough.
template void Global_symbol_table::override_with_special<64>(Sized_global_symbol<64>*, const Sized_global_symbol<64>*);

}  // namespace quarry
