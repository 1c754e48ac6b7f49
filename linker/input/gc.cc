// Section garbage collection: the roots, the references that the targets'
// scans record, and the closure over them. Everything reachable from the
// roots through relocations is kept; the rest of the allocated sections of
// the relocatable objects goes (the object layout's second pass drops them).
#include <algorithm>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/input/gc-icf.h"
#include "linker/symbols/symtab.h"

namespace quarry {

Section_reachability::Section_reachability() = default;
Section_reachability::~Section_reachability() = default;

void Section_reachability::expect_objects(size_t count) {
  if (edges_.size() < count) edges_.resize(count);
}

void Section_reachability::add_to_worklist(Object* object, unsigned int shndx) {
  // Only relocatable objects have sections that garbage collection weighs.
  if (object->is_dynamic() || object->as_pluginobj() != nullptr) return;
  Relobj* relobj = static_cast<Relobj*>(object);
  worklist_.push_back(Section_ref{relobj, shndx});
}

void Section_reachability::record_reference(Section_ref from, Section_ref to) {
  const uint32_t index = from.object->registry_index();
  internal_assert(index != Relobj::no_registry_index);
  if (index >= edges_.size()) edges_.resize(index + 1);
  edges_[index].push_back(Edge{from.shndx, to});
}

void Section_reachability::record_identifier_section(const char* name, Section_ref section) {
  identifier_sections_[std::string_view(name)].push_back(section);
}

const std::vector<Section_ref>* Section_reachability::find_identifier_sections(const char* name) const {
  auto it = identifier_sections_.find(std::string_view(name));
  return it == identifier_sections_.end() ? nullptr : &it->second;
}

bool Section_reachability::is_section_live(const Relobj* object, unsigned int shndx) const {
  const uint32_t index = object->registry_index();
  if (index >= live_.size()) return false;
  const std::vector<bool>& sections = live_[index];
  return shndx < sections.size() && sections[shndx];
}

bool Section_reachability::mark_live(const Section_ref& section) {
  const uint32_t index = section.object->registry_index();
  internal_assert(index != Relobj::no_registry_index);
  if (index >= live_.size()) live_.resize(index + 1);
  std::vector<bool>& sections = live_[index];
  if (sections.empty()) sections.resize(std::max(section.object->shnum(), section.shndx + 1));
  if (section.shndx >= sections.size()) sections.resize(section.shndx + 1);
  if (sections[section.shndx]) return false;
  sections[section.shndx] = true;
  return true;
}

void Section_reachability::propagate() {
  // Each object's edges are grouped by their source section once (the
  // objects on every worker), so that a live section's references are one
  // run of its object's sorted list. The closure is the same whatever order
  // the runs and the worklist are walked in.
  auto by_source = [](const Edge& a, const Edge& b) { return a.from_shndx < b.from_shndx; };
  {
    Worker_team team(
        static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), edges_.size() / 64 + 1)));
    team.for_each_index(edges_.size(), [&](size_t i) { std::sort(edges_[i].begin(), edges_[i].end(), by_source); });
  }
  while (!worklist_.empty()) {
    Section_ref section = worklist_.back();
    worklist_.pop_back();
    if (!mark_live(section)) continue;
    const uint32_t index = section.object->registry_index();
    if (index >= edges_.size()) continue;
    const std::vector<Edge>& edges = edges_[index];
    auto first = std::lower_bound(edges.begin(), edges.end(), Edge{section.shndx, {}}, by_source);
    for (auto it = first; it != edges.end() && it->from_shndx == section.shndx; ++it)
      if (!is_section_live(it->to.object, it->to.shndx)) worklist_.push_back(it->to);
  }
  std::vector<std::vector<Edge>>().swap(edges_);
  done_ = true;
}

void propagate_reachability(Section_reachability* gc) { gc->propagate(); }

bool is_c_identifier_name(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    char c = *p;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

void gc_note_reference(Global_symbol_table* symtab, Relobj* src, unsigned int src_shndx, Relobj* dst,
                       unsigned int dst_shndx) {
  Section_reachability* gc = symtab->gc();
  if (gc == nullptr) internal_unreachable();
  gc->record_reference(Section_ref{src, src_shndx}, Section_ref{dst, dst_shndx});
}

void gc_note_named_section_reference(Global_symbol_table* symtab, Relobj* src, unsigned int src_shndx,
                                     const char* name) {
  Section_reachability* gc = symtab->gc();
  if (gc == nullptr) internal_unreachable();
  const std::vector<Section_ref>* named = gc->find_identifier_sections(name);
  if (named == nullptr) return;
  for (const Section_ref& section : *named) gc->record_reference(Section_ref{src, src_shndx}, section);
}

void mark_gc_roots(const General_options& options, Global_symbol_table* symtab, Output_layout* layout) {
  // The entry is marked whoever defines it; --init and --fini only name a
  // root when this link defines them.
  if (const char* entry = link_params->program_entry_symbol())
    if (Global_symbol* sym = find_symbol_by_name(symtab, entry, nullptr)) gc_mark_symbol(symtab, sym);
  for (const char* name : {options.init(), options.fini()}) {
    if (name == nullptr) continue;
    Global_symbol* sym = find_symbol_by_name(symtab, name, nullptr);
    if (sym != nullptr && sym->is_defined() && !sym->is_from_dynobj()) gc_mark_symbol(symtab, sym);
  }
  gc_mark_undef_symbols(symtab, layout);
}

}  // namespace quarry
