// Identical code folding (--icf): code sections whose bytes and relocations
// are the same are folded, the first of each set with the greatest
// alignment staying and every reference to the others resolving to it.
//
// Each candidate gets a key: a fixed part built once (its bytes and the
// relocations whose meaning cannot change) and a variable part rebuilt every
// iteration (for each relocation into another candidate, the number of the
// candidate that one is folded into so far). Keys are compared whole; their
// checksums only pick the bucket. Every field of a key is self-delimiting
// (a tag, then a length or a terminated number), so that two different
// relocation lists can never spell the same key.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/relocs/relocs.h"
#include "linker/symbols/symtab.h"
#include "utility/checksum.h"
#include "utility/demangle/demangle.h"

namespace quarry {

Identical_section_folder::Identical_section_folder() = default;
Identical_section_folder::~Identical_section_folder() = default;

long Identical_section_folder::find_candidate(const Object* object, unsigned int shndx) const {
  auto it = candidate_numbers_.find(Section_ref{const_cast<Relobj*>(static_cast<const Relobj*>(
                                                    object)),
                                                shndx});
  return it == candidate_numbers_.end() ? -1 : static_cast<long>(it->second);
}

bool Identical_section_folder::check_section_folded(Object* object, unsigned int shndx) const {
  if (object->is_dynamic()) return false;
  long n = find_candidate(object, shndx);
  return n >= 0 && kept_[static_cast<size_t>(n)] != static_cast<uint32_t>(n);
}

std::pair<Object*, unsigned int> Identical_section_folder::get_folded_section(
    Object* object, unsigned int shndx) const {
  long n = object->is_dynamic() ? -1 : find_candidate(object, shndx);
  if (n < 0) internal_unreachable();
  const Section_ref& kept = candidates_[kept_[static_cast<size_t>(n)]];
  return {kept.object, kept.shndx};
}

void Identical_section_folder::release_folded_section(Object* object, unsigned int shndx) {
  long n = object->is_dynamic() ? -1 : find_candidate(object, shndx);
  if (n >= 0) kept_[static_cast<size_t>(n)] = static_cast<uint32_t>(n);
}

Folding_reloc_list* Identical_section_folder::relocs_for(Relobj* object, unsigned int shndx) {
  return &relocs_[Section_ref{object, shndx}];
}

Folding_reloc_list* folding_relocs_for(Identical_section_folder* icf, Relobj* object,
                                       unsigned int shndx) {
  return icf->relocs_for(object, shndx);
}

void mark_function_pointer_taken(Identical_section_folder* icf, Relobj* object,
                                 unsigned int shndx) {
  icf->mark_function_pointer(object, shndx);
}

void fold_identical_sections(Identical_section_folder* icf, const Task* task,
                             const Object_registry* registry, Global_symbol_table* symtab) {
  icf->fold(task, registry, symtab);
}

namespace {

constexpr uint32_t crc_start = 0xFFFFFFFFu;

uint32_t crc_of(const void* bytes, size_t length, uint32_t crc = crc_start) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // The checksum routine takes 32-bit lengths; a larger section goes in
  // pieces.
  while (length > 0) {
    uint32_t piece = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
    crc = crc32_msb_update(p, piece, crc);
    p += piece;
    length -= piece;
  }
  return crc;
}

void put_number(std::string* text, char tag, uint64_t value) {
  char buffer[24];
  int n = std::snprintf(buffer, sizeof buffer, "%c%llx;", tag, static_cast<unsigned long long>(value));
  text->append(buffer, static_cast<size_t>(n));
}

void put_bytes(std::string* text, char tag, const void* bytes, size_t length) {
  put_number(text, tag, length);
  text->append(static_cast<const char*>(bytes), length);
}

// The value, addend, offset and type of one relocation.
void put_place(std::string* text, const Folding_reloc_list::Entry& e) {
  put_number(text, 'v', static_cast<uint64_t>(e.symbol_value));
  put_number(text, 'a', static_cast<uint64_t>(e.addend));
  put_number(text, 'o', e.offset);
  put_number(text, 't', e.r_type);
}

void put_symbol(std::string* text, const Global_symbol* symbol) {
  put_bytes(text, 'S', symbol->name(), std::strlen(symbol->name()));
  if (symbol->version() != nullptr)
    put_bytes(text, 'V', symbol->version(), std::strlen(symbol->version()));
}

// Safe folding may fold constructors and destructors even where the target
// cannot tell taken addresses: nobody compares their addresses.
bool is_function_ctor_or_dtor(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* tail = name.c_str() + dot;
  if (std::strncmp(tail, "._ZN", 4) != 0 && std::strncmp(tail, "._ZZ", 4) != 0) return false;
  return mangled_ctor_kind(tail + 1) != 0 || mangled_dtor_kind(tail + 1) != 0;
}

// The addend kept in a section's bytes at OFFSET, WIDTH bytes in the
// target's byte order; false when it does not lie inside them.
bool in_place_addend(const unsigned char* bytes, uint64_t length, uint64_t offset,
                     unsigned int width, uint64_t* addend) {
  if (width != 1 && width != 2 && width != 4 && width != 8)
    internal_unreachable();
  if (offset > length || width > length - offset) return false;
  uint64_t value = 0;
  const bool big = link_params->target().is_big_endian();
  for (unsigned int k = 0; k < width; ++k) {
    unsigned int at = big ? k : width - 1 - k;
    value = (value << 8) | bytes[offset + at];
  }
  *addend = value;
  return true;
}

}  // namespace

// What the pass keeps of each candidate while it runs.
struct Identical_section_folder::Candidate {
  const unsigned char* bytes = nullptr;
  uint64_t length = 0;
  uint64_t alignment = 0;
  uint32_t bytes_crc = 0;
  uint32_t fixed_crc = 0;
  bool unique = false;
  uint32_t tracked = 0;
  std::string fixed;
  const Folding_reloc_list* relocs = nullptr;
};

void Identical_section_folder::fold(const Task* task, const Object_registry* registry,
                                    Global_symbol_table* symtab) {
  const General_options& options = link_params->options();
  const Target& target = link_params->target();
  const bool safe = options.fold_mode() == fold_safe;
  Section_reachability* gc = options.gc_sections() ? symtab->gc() : nullptr;

  // Every input file stays locked for the pass, so that the section bytes
  // read once stay where they are; an archive's members share one file.
  std::vector<File_read*> files;
  std::unordered_map<const Relobj*, uint32_t> object_numbers;
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
    Relobj* object = registry->relobj(i);
    object_numbers.emplace(object, static_cast<uint32_t>(i));
    if (!object->has_input_file()) continue;
    File_read* file = &object->input_file()->file();
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  for (File_read* file : files) file->lock(task);

  // Candidate selection, in object and section order.
  std::vector<Candidate> work;
  for (size_t i = 0; i < registry->number_of_relobjs(); ++i) {
    Relobj* object = registry->relobj(i);
    if (!object->has_input_file()) continue;
    const unsigned int shnum = object->shnum();
    for (unsigned int shndx = 0; shndx < shnum; ++shndx) {
      if (!object->is_section_included(shndx)) continue;
      const std::string name = object->section_name(shndx);
      if (!name.starts_with(".text") && !name.starts_with(".gnu.linkonce.t")) continue;
      if (gc != nullptr && !gc->is_section_live(object, shndx)) continue;
      if (safe && !is_function_ctor_or_dtor(name) &&
          (!target.do_supports_safe_folding_checks() ||
           function_pointers_.count(Section_ref{object, shndx}) != 0))
        continue;
      const uint32_t number = static_cast<uint32_t>(candidates_.size());
      candidates_.push_back(Section_ref{object, shndx});
      candidate_numbers_.emplace(Section_ref{object, shndx}, number);
      kept_.push_back(number);
      Candidate c;
      c.alignment = object->section_addralign(shndx);
      c.bytes = object->section_contents(shndx, &c.length, true);
      auto relocs = relocs_.find(Section_ref{object, shndx});
      if (relocs != relocs_.end()) c.relocs = &relocs->second;
      work.push_back(std::move(c));
    }
  }
  const size_t count = candidates_.size();

  // The checksums of the bytes are the pass's one long walk over memory;
  // each goes into its own slot, so the thread count changes nothing.
  Worker_team team(helper_threads(Helper_stage::middle));
  team.for_each_index(count, [&](size_t k) {
    work[k].bytes_crc = crc_of(work[k].bytes, work[k].length);
  });

  // The fixed text of a candidate, built in the first iteration; the
  // tracked relocations' numbers go to the variable text each iteration.
  auto build_fixed = [&](uint32_t i) {
    Candidate& c = work[i];
    const Section_ref self = candidates_[i];
    std::string& f = c.fixed;
    c.tracked = 0;
    if (c.relocs == nullptr) return;
    for (const Folding_reloc_list::Entry& e0 : c.relocs->entries()) {
      Folding_reloc_list::Entry e = e0;
      if (e.object != nullptr) {
        unsigned int shndx = e.shndx;
        uint64_t offset = static_cast<uint64_t>(e.symbol_value + e.addend);
        target.do_function_descriptor_location(e.object, &shndx, &offset);
        if (shndx != e.shndx) {
          e.shndx = shndx;
          e.symbol_value = static_cast<int64_t>(offset);
          e.addend = 0;
        }
      }
      if (e.object == nullptr) {
        f += 'N';
        if (e.symbol != nullptr) put_symbol(&f, e.symbol);
        put_place(&f, e);
        continue;
      }
      if (e.object == self.object && e.shndx == self.shndx) {
        f += 'R';
        put_place(&f, e);
        continue;
      }
      const Global_symbol* s = e.symbol;
      long target_number = find_candidate(e.object, e.shndx);
      if (target_number >= 0 &&
          (s == nullptr || s->is_from_dynobj() || s->is_undefined() || !s->is_preemptible())) {
        ++c.tracked;
        f += 'T';
        put_place(&f, e);
        continue;
      }
      // A mergeable constant or string enters the key by its bytes, not by
      // its place: merging may put equal data of different sections at
      // one address. The offset and type of the relocation stay in the key,
      // and so does an addend that was not added to the start.
      if (target.may_fold_merge_sections() &&
          (e.object->section_flags(e.shndx) & elf::SHF_MERGE) != 0) {
        const uint64_t flags = e.object->section_flags(e.shndx);
        const uint64_t entsize = e.object->section_entsize(e.shndx);
        uint64_t start = static_cast<uint64_t>(e.symbol_value);
        uint64_t addend = static_cast<uint64_t>(e.addend);
        bool usable = true;
        if (e.addend_size != 0)
          usable = in_place_addend(c.bytes, c.length, e.offset, e.addend_size, &addend);
        bool added = addend <= 0xFFFFFEFFu;
        if (added) start += addend;
        uint64_t length = 0;
        const unsigned char* data =
            usable ? e.object->section_contents(e.shndx, &length, true) : nullptr;
        // A start past the section's end or an entry size the format does
        // not allow says nothing about the bytes: the place stands in for
        // them, which can only keep sections apart.
        if (data != nullptr && start < length && entsize != 0 &&
            ((flags & elf::SHF_STRINGS) == 0 || entsize == 1 || entsize == 2 || entsize == 4)) {
          size_t piece;
          if (flags & elf::SHF_STRINGS) {
            piece = 0;
            while (start + piece + entsize <= length) {
              bool zero = true;
              for (uint64_t b = 0; b < entsize; ++b)
                if (data[start + piece + b] != 0) zero = false;
              if (zero) break;
              piece += entsize;
            }
            // An unterminated tail is taken whole.
            if (start + piece + entsize > length) piece = length - start;
          } else {
            piece = static_cast<size_t>(std::min<uint64_t>(entsize, length - start));
          }
          f += 'M';
          put_bytes(&f, 'm', data + start, piece);
          put_number(&f, 'o', e.offset);
          put_number(&f, 't', e.r_type);
          if (!added) put_number(&f, 'a', addend);
          continue;
        }
      }
      if (s != nullptr) {
        f += 'G';
        put_symbol(&f, s);
      } else {
        f += 'L';
        put_number(&f, 'O', object_numbers.at(e.object));
        put_number(&f, 'X', e.shndx);
      }
      put_place(&f, e);
    }
  };

  auto build_variable = [&](uint32_t i, std::string* v) {
    v->clear();
    const Candidate& c = work[i];
    if (c.tracked == 0) return;
    const Section_ref self = candidates_[i];
    for (const Folding_reloc_list::Entry& e : c.relocs->entries()) {
      if (e.object == nullptr || (e.object == self.object && e.shndx == self.shndx)) continue;
      long target_number = find_candidate(e.object, e.shndx);
      const Global_symbol* s = e.symbol;
      if (target_number < 0 ||
          !(s == nullptr || s->is_from_dynobj() || s->is_undefined() || !s->is_preemptible()))
        continue;
      put_number(v, 'k', kept_[static_cast<size_t>(target_number)]);
    }
  };

  // Whether candidate I (fixed text, variable text V) equals the group
  // whose representative is K with variable text GV.
  auto same_key = [&](uint32_t i, const std::string& v, uint32_t k, const std::string& gv) {
    const Candidate& a = work[i];
    const Candidate& b = work[k];
    return a.length == b.length && a.fixed == b.fixed && v == gv &&
           (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
  };

  const unsigned int limit = options.icf_iterations() > 0 ? options.icf_iterations() : 2;
  unsigned int iteration = 0;
  bool folded = false;
  std::vector<std::string> group_text(count);
  std::string key_v;
  do {
    ++iteration;
    folded = false;
    // Unique marking: a candidate whose checksum no other shares cannot
    // fold, and is left out from here on.
    {
      std::unordered_map<uint32_t, uint32_t> seen;
      seen.reserve(count);
      for (uint32_t i = 0; i < count; ++i) {
        Candidate& c = work[i];
        if (c.unique) continue;
        uint32_t crc = iteration == 1 ? c.bytes_crc : c.fixed_crc;
        auto [it, inserted] = seen.emplace(crc, i);
        if (inserted) {
          c.unique = true;
        } else {
          c.unique = false;
          work[it->second].unique = false;
        }
      }
    }
    std::unordered_multimap<uint32_t, uint32_t> groups;
    for (uint32_t i = 0; i < count; ++i) group_text[i].clear();
    for (uint32_t i = 0; i < count; ++i) {
      Candidate& c = work[i];
      if (c.unique) continue;
      if (iteration > 1 && kept_[i] != i) continue;
      if (iteration == 1) {
        build_fixed(i);
        c.fixed_crc = crc_of(c.fixed.data(), c.fixed.size(), c.bytes_crc);
      }
      build_variable(i, &key_v);
      const uint32_t crc = crc_of(key_v.data(), key_v.size(), c.fixed_crc);
      bool matched = false;
      auto range = groups.equal_range(crc);
      for (auto it = range.first; it != range.second; ++it) {
        const uint32_t k = it->second;
        if (!same_key(i, key_v, k, group_text[k])) continue;
        if (c.alignment > work[k].alignment) {
          kept_[k] = i;
          it->second = i;
          group_text[i].swap(group_text[k]);
        } else {
          kept_[i] = k;
        }
        folded = true;
        matched = true;
        break;
      }
      if (!matched) {
        groups.emplace(crc, i);
        group_text[i] = key_v;
      }
      // Without tracked relocations the key cannot change again.
      if (iteration == 1 && c.tracked == 0) c.unique = true;
    }
    // Every entry names a staying candidate directly.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t root = i;
      while (kept_[root] != root) root = kept_[root];
      for (uint32_t j = i; kept_[j] != root;) {
        uint32_t next = kept_[j];
        kept_[j] = root;
        j = next;
      }
    }
  } while (folded && iteration < limit);

  for (File_read* file : files) file->unlock_file(task);

  if (options.print_icf_sections()) {
    if (!folded)
      report_info(_("%s: ICF Converged after %u iteration(s)"), linker_program_name, iteration);
    else
      report_info(_("%s: ICF stopped after %u iteration(s)"), linker_program_name, iteration);
  }

  // The names in a fixed order, so that the warnings come out the same
  // every run.
  std::vector<std::string> unique_names(options.keep_unique().begin(),
                                        options.keep_unique().end());
  std::sort(unique_names.begin(), unique_names.end());
  for (const std::string& name : unique_names) {
    Global_symbol* symbol = find_symbol_by_name(symtab, name.c_str(), nullptr);
    if (symbol == nullptr) {
      report_warning(_("Could not find symbol %s to unfold\n"), name.c_str());
      continue;
    }
    if (symbol->source() != source_object || symbol->is_from_dynobj() ||
        symbol->object()->as_pluginobj() != nullptr)
      continue;
    bool is_ordinary;
    unsigned int shndx = symbol->shndx(&is_ordinary);
    if (is_ordinary) release_folded_section(symbol->object(), shndx);
  }
  ready_ = true;
}

}  // namespace quarry
