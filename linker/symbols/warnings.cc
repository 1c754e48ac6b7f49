// The two diagnostics that hang off the symbol table: the texts of
// .gnu.warning.SYMBOL sections, shown at every relocation that another
// object makes against the symbol, and the ODR check of
// --detect-odr-violations, which compares the source lines of the
// definitions that resolution set aside as candidates. And what the error
// reporter is told of a symbol it reports undefined.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/debug/line-info.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/debug/describe-location.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// --- Symbol warnings.

void Symbol_warnings::add_warning(const char* pooled_name, Object* object, const std::string& text) {
  auto found = index_.find(pooled_name);
  if (found != index_.end()) {
    warnings_[found->second].second = Warning{object, text};
    return;
  }
  index_.emplace(pooled_name, warnings_.size());
  warnings_.emplace_back(pooled_name, Warning{object, text});
}

const Symbol_warnings::Warning* Symbol_warnings::find(const char* pooled_name) const {
  auto found = index_.find(pooled_name);
  return found == index_.end() ? nullptr : &warnings_[found->second].second;
}

void Global_symbol_table::record_symbol_warning(const char* name, Object* object, const std::string& text) {
  const char* pooled = name_pool_.add_c_string(name, true, nullptr);
  warning_table_.add_warning(pooled, object, text);
}

void Global_symbol_table::note_symbol_warnings() {
  // Only the object that holds the warning section can own the warning: a
  // warning about a symbol that another object defines draws nothing.
  for (const auto& [name, warning] : warning_table_.warnings()) {
    Global_symbol* symbol = find_symbol_by_name(name, nullptr);
    if (symbol != nullptr && symbol->source() == source_object && symbol->object() == warning.object)
      symbol->warning_recorded_ = true;
  }
}

template <int size, bool big_endian>
void Global_symbol_table::issue_warning(const Global_symbol* symbol, const Relocate_info<size, big_endian>* relinfo,
                                        size_t reloc_index, off_t reloc_offset) const {
  if (!symbol->has_warning()) internal_unreachable();
  // object() checks that the symbol comes from an object.
  const Object* owner = symbol->object();
  // The object that carries the warning may use its own symbol freely.
  if (static_cast<const Object*>(relinfo->relocated_object) == owner) return;
  const Symbol_warnings::Warning* warning = warning_table_.find(symbol->name());
  if (warning == nullptr) internal_unreachable();
  report_warning_at_location(relinfo, reloc_index, reloc_offset, "%s", warning->text.c_str());
}

// --- The ODR check.

void Global_symbol_table::add_odr_candidate(const char* name, const Definition_site& site) {
  auto [found, is_new] = odr_index_.try_emplace(name, odr_candidates_.size());
  if (is_new) odr_candidates_.push_back(Odr_candidate{name, {}});
  std::vector<Definition_site>& sites = odr_candidates_[found->second].sites;
  // A set of sites: each place once, however often the name is met there.
  if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
}

namespace {

// Lines are "file:line"; they are compared by the tail from the last '/'
// on, so one header seen through two include paths is one line.
const char* line_tail(const std::string& line) {
  const size_t slash = line.rfind('/');
  return line.c_str() + (slash == std::string::npos ? 0 : slash);
}

bool line_less(const std::string& a, const std::string& b) { return strcmp(line_tail(a), line_tail(b)) < 0; }

// Both lists sorted by line_less: whether some line is in both.
bool share_a_line(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (line_less(a[i], b[j]))
      ++i;
    else if (line_less(b[j], a[i]))
      ++j;
    else
      return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> definition_lines(const Task* task, const Definition_site& site) {
  // A file that a plug-in claimed has no line table of its own, and a
  // shared object's definition has no sections the line tables describe:
  // only relocatable objects' definitions are compared.
  if (!site.object->has_input_file() || site.object->as_pluginobj() != nullptr || site.object->is_dynamic()) return {};
  File_read& file = site.object->input_file()->file();
  file.lock(task);
  // A target whose symbols name function descriptors points at the code.
  unsigned int shndx = site.shndx;
  uint64_t offset = site.offset;
  link_params->target().do_function_descriptor_location(site.object, &shndx, &offset);
  std::vector<std::string> lines;
  std::string principal = Dwarf_line_info::one_pinmark(site.object, shndx, static_cast<off_t>(offset), 16, &lines);
  if (!principal.empty()) lines.push_back(std::move(principal));
  file.unlock_file(task);
  return lines;
}

void Global_symbol_table::report_odr_violations(const char* output_name, const Definition_line_lookup& lines) const {
  for (const Odr_candidate& candidate : odr_candidates_) {
    // Only the first definition with line information is compared with the
    // others; definitions without it cannot be judged and are skipped.
    size_t next = 0;
    std::vector<std::string> first_lines;
    const Object* first_object = nullptr;
    while (first_lines.empty() && next < candidate.sites.size()) {
      first_object = candidate.sites[next].object;
      first_lines = lines(candidate.sites[next]);
      ++next;
    }
    if (first_lines.empty()) continue;
    const std::string first_principal = first_lines.back();
    std::sort(first_lines.begin(), first_lines.end(), line_less);

    for (; next < candidate.sites.size(); ++next) {
      const Definition_site& site = candidate.sites[next];
      std::vector<std::string> site_lines = lines(site);
      if (site_lines.empty()) continue;
      const std::string principal = site_lines.back();
      std::sort(site_lines.begin(), site_lines.end(), line_less);
      if (share_a_line(first_lines, site_lines)) continue;
      const Global_symbol* symbol = find_symbol_by_name(candidate.name, nullptr);
      const std::string name = symbol != nullptr ? name_for_messages(symbol) : candidate.name;
      report_warning(_("while linking %s: symbol '%s' defined in multiple places (possible ODR "
                       "violation):"),
                     output_name, name.c_str());
      fprintf(stderr, _("  %s from %s\n"), first_principal.c_str(), first_object->name().c_str());
      fprintf(stderr, _("  %s from %s\n"), principal.c_str(), site.object->name().c_str());
      break;
    }
  }
  Dwarf_line_info::clear_line_info_cache();
}

#define QUARRY_WARNING_INSTANCES(size, big_endian)                    \
  template void Global_symbol_table::issue_warning<size, big_endian>( \
      const Global_symbol*, const Relocate_info<size, big_endian>*, size_t, off_t) const;
QUARRY_WARNING_INSTANCES(32, false)
QUARRY_WARNING_INSTANCES(32, true)
QUARRY_WARNING_INSTANCES(64, false)
QUARRY_WARNING_INSTANCES(64, true)
#undef QUARRY_WARNING_INSTANCES

Undefined_symbol_facts undefined_symbol_facts(const Global_symbol* symbol) {
  Undefined_symbol_facts facts;
  facts.symbol = symbol;
  facts.name = name_for_messages(symbol);
  facts.raw_name = symbol->name();
  facts.version = symbol->version();
  facts.from_plugin_object = symbol->source() == source_object && symbol->object()->as_pluginobj() != nullptr;
  return facts;
}

namespace {

// Named for the internal error it reports: only a symbol that belongs to an
// object has an object to name.
const Object* object(const Global_symbol* symbol) {
  internal_assert(symbol->source() == source_object);
  return symbol->object();
}

}  // namespace

void report_undefined_symbol(const Global_symbol* symbol) {
  link_params->errors()->undefined_symbol(undefined_symbol_facts(symbol), object(symbol)->name());
}

}  // namespace quarry
