// The layout of a SECTIONS link as the script decides it: which output
// section every input section goes to, where orphan output sections go
// among the commands, and the walk with the location counter that gives
// each output section its address, load address and contents. The layout
// calls in here only when a script has a SECTIONS clause (or assigns to dot
// outside one), so a link without a script does none of this work.
#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/section-names.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/merge.h"
#include "linker/script/script.h"
#include "utility/align.h"

namespace quarry {

namespace {

using Element = Script_sections_plan::Element;
using Input_spec = Script_sections_plan::Input_spec;

bool pattern_matches(const std::string& pattern, bool wildcard, const char* name) {
  return wildcard ? fnmatch(pattern.c_str(), name, 0) == 0 : pattern == name;
}

// "archive(member)", the name an archive member goes by, as the
// "archive:member" that a file pattern with a colon is written against.
std::string archive_member_form(const char* file) {
  size_t length = std::strlen(file);
  const char* open = length > 0 && file[length - 1] == ')' ? std::strrchr(file, '(') : nullptr;
  if (open == nullptr) return file;
  std::string text(file, static_cast<size_t>(open - file));
  text += ':';
  text.append(open + 1, file + length - 1);
  return text;
}

bool file_pattern_matches(const std::string& pattern, bool wildcard, const char* file) {
  if (pattern.find(':') != std::string::npos)
    return pattern_matches(pattern, wildcard, archive_member_form(file).c_str());
  return pattern_matches(pattern, wildcard, file);
}

// The file test: a pattern refuses the linker's own sections (no file) and
// files it does not match; "*" takes the linker's own sections at once,
// EXCLUDE_FILE or not; a matching EXCLUDE_FILE pattern refuses the rest.
bool file_test(const Input_spec& spec, const char* file) {
  if (file == nullptr) return spec.file_pattern.empty();
  if (!spec.file_pattern.empty() && !file_pattern_matches(spec.file_pattern, spec.file_pattern_is_wildcard, file))
    return false;
  for (size_t i = 0; i < spec.excluded_files.size(); ++i)
    if (file_pattern_matches(spec.excluded_files[i], spec.excluded_is_wildcard[i], file)) return false;
  return true;
}

// The file test through the spec's one-entry cache: the sections of one
// file come one after another. Only the layout's own walks use it, on one
// thread; garbage collection asks without it.
bool file_pattern_accepts(const Input_spec& spec, const char* file, bool cache = true) {
  if (!cache || file == nullptr) return file_test(spec, file);
  if (file != spec.last_file) {
    spec.last_file_accepted = file_test(spec, file);
    spec.last_file = file;
  }
  return spec.last_file_accepted;
}

// Which section pattern takes NAME: its index, or -1.
int matching_pattern(const Input_spec& spec, const char* name) {
  for (size_t i = 0; i < spec.section_patterns.size(); ++i)
    if (pattern_matches(spec.section_patterns[i].first, spec.section_pattern_is_wildcard[i], name))
      return static_cast<int>(i);
  return -1;
}

bool match_input_section(const Input_spec& spec, const char* file, const char* name, bool* keep, bool cache = true) {
  *keep = spec.keep;
  if (!file_pattern_accepts(spec, file, cache)) return false;
  return spec.section_patterns.empty() || matching_pattern(spec, name) >= 0;
}

bool is_debugging_name(const char* name) {
  static const char* const prefixes[] = {".debug", ".zdebug", ".gnu.linkonce.wi.", ".line", ".stab", ".pdr"};
  for (const char* prefix : prefixes)
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

bool section_forces_output(const Element& definition) {
  for (const Element& command : definition.commands)
    if (command.kind == Element::DOT_ASSIGNMENT || command.kind == Element::DATA) return true;
  return false;
}

// The init priority of an .init_array.N, .fini_array.N, .ctors.N or
// .dtors.N name (the old .ctors numbers run the other way), else 0.
uint64_t init_priority(const std::string& name) {
  size_t prefix = 0;
  bool reversed = false;
  if (name.compare(0, 12, ".init_array.") == 0 || name.compare(0, 12, ".fini_array.") == 0) {
    prefix = 12;
  } else if (name.compare(0, 7, ".ctors.") == 0 || name.compare(0, 7, ".dtors.") == 0) {
    prefix = 7;
    reversed = true;
  } else {
    return 0;
  }
  if (prefix == name.size()) return 0;
  uint64_t value = 0;
  for (size_t i = prefix; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(name[i] - '0');
    if (value > 0xffffffffu) return 0;
  }
  return reversed ? 65535 - value : value;
}

// One input section of the output section a description is placing.
struct Matched_input_section {
  Input_section member;
  std::string name;
  const char* file;
  uint64_t size;
  uint64_t alignment;
};

bool sorts_before(const Matched_input_section& a, const Matched_input_section& b, int k, int f) {
  if (k == 5) {
    uint64_t pa = init_priority(a.name), pb = init_priority(b.name);
    if (pa != 0 && pb != 0 && pa != pb) return pa < pb;
  }
  if (k == 4 && a.alignment != b.alignment) return a.alignment < b.alignment;
  if ((k == 1 || k == 3 || k == 4 || k == 5) && a.name != b.name) return a.name < b.name;
  if ((k == 2 || k == 3 || k == 4) && a.alignment != b.alignment) return a.alignment < b.alignment;
  if (f == 1) {
    const char* fa = a.file != nullptr ? a.file : "";
    const char* fb = b.file != nullptr ? b.file : "";
    return std::strcmp(fa, fb) < 0;
  }
  return false;
}

// A gap filled with the fill pattern: the pattern repeated from the gap's
// start, the last copy cut short. Written straight into the image, since a
// gap may be as long as the address space allows.
class Output_data_pattern_fill : public Output_section_data {
 public:
  Output_data_pattern_fill(std::string pattern, uint64_t length)
      : Output_section_data(length, 1, true), pattern_(std::move(pattern)) {}

  void do_write(Output_image_file* file) override {
    if (data_size() != 0) do_write_to_buffer(own_view(file));
  }

  void do_write_to_buffer(unsigned char* buffer) override {
    const uint64_t length = data_size();
    for (uint64_t at = 0; at < length; at += pattern_.size())
      memcpy(buffer + at, pattern_.data(), std::min<uint64_t>(pattern_.size(), length - at));
  }

  void do_print_to_mapfile(Map_file_writer* map_file) const override {
    map_file->print_output_data_line(this, _("** fill"));
  }

 private:
  std::string pattern_;
};

std::string fill_string_of(uint64_t value) {
  std::string fill(4, '\0');
  for (int i = 0; i < 4; ++i) fill[i] = static_cast<char>(value >> (24 - 8 * i));
  return fill;
}

void append_script_data(Output_layout* layout, Output_section* os, Output_section_data* data, bool zeros = false) {
  // Bytes other than zeros need a place in the file: a section of zeros
  // that gets them becomes PROGBITS. A NOLOAD section has no place for
  // them, and they are never loaded.
  if (!zeros && os->type() == elf::SHT_NOBITS && !os->is_noload()) os->set_type(elf::SHT_PROGBITS);
  os->append_section_data(data);
  // The section writes it; the layout owns it and drops it between passes.
  layout->add_script_output(data);
}

// The gap from DOT to ADDRESS in OS: the fill pattern, or zeros.
void fill_gap(Output_layout* layout, Output_section* os, const std::string& fill, uint64_t length) {
  if (length == 0) return;
  Output_section_data* data;
  if (!fill.empty())
    data = new Output_data_pattern_fill(fill, length);
  else
    data = new Output_data_zero_fill(length, 1);
  append_script_data(layout, os, data, fill.empty());
}

// Only /DISCARD/ has no output section for its commands to act in: what
// it holds is dropped, and bytes or a dot in it have nowhere to go.
void report_discarded_commands(Element* definition) {
  if (definition->reported_discarded_commands) return;
  definition->reported_discarded_commands = true;
  report_error(_("%s may not hold data statements or assignments to dot"), definition->name.c_str());
}

}  // namespace

// A data statement: BYTE, SHORT, LONG, QUAD or SQUAD. Its value is read
// when the section is written, since it may name symbols whose addresses
// are set after the walk.
class Output_data_expression : public Output_section_data {
 public:
  Output_data_expression(int size, bool is_signed, const Expression* expression, const Global_symbol_table* symtab,
                         const Output_layout* layout, uint64_t dot_value, Output_section* dot_section)
      : Output_section_data(static_cast<uint64_t>(size), 0, true),
        size_(size),
        is_signed_(is_signed),
        expression_(expression),
        symtab_(symtab),
        layout_(layout),
        dot_value_(dot_value),
        dot_section_(dot_section) {}

  void do_write(Output_image_file* file) override {
    internal_assert(offset_is_set());
    internal_assert(data_size() == static_cast<uint64_t>(size_));
    do_write_to_buffer(own_view(file));
  }

  void do_write_to_buffer(unsigned char* buffer) override {
    uint64_t value =
        expression_->eval_with_dot(symtab_, layout_, true, dot_value_, dot_section_, nullptr, nullptr, false);
    const Target& target = link_params->target();
    if (size_ == 8 && target.get_size() == 32)
      value =
          is_signed_ ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))) : (value & 0xffffffffu);
    internal_assert(size_ == 1 || size_ == 2 || size_ == 4 || size_ == 8);
    bool big = target.is_big_endian();
    for (int i = 0; i < size_; ++i) {
      int shift = 8 * (big ? size_ - 1 - i : i);
      buffer[i] = static_cast<unsigned char>(value >> shift);
    }
  }

  void do_print_to_mapfile(Map_file_writer* map_file) const override {
    map_file->print_output_data_line(this, "** expression");
  }

 private:
  int size_;
  bool is_signed_;
  const Expression* expression_;
  const Global_symbol_table* symtab_;
  const Output_layout* layout_;
  uint64_t dot_value_;
  Output_section* dot_section_;
};

// Mapping.

void Script_sections_plan::create_sections(Output_layout* layout) {
  if (!saw_sections_clause_) return;
  for (auto& element : elements_) {
    if (element->kind != Element::OUTPUT_SECTION || element->output_section != nullptr) continue;
    if (element->name == "/DISCARD/" || !section_forces_output(*element)) continue;
    element->output_section =
        layout->create_script_output_section(element->name.c_str(), element->section_type == 1 ? 1 : 0);
  }
}

const char* Script_sections_plan::find_output_section_name(const char* file, const char* name, Output_section*** slot,
                                                           int* section_type, bool* keep, bool match_input_spec) {
  *keep = false;
  for (Element* element : definitions_) {
    bool discard = element->name == "/DISCARD/";
    bool matched = false;
    if (!match_input_spec && !discard) {
      matched = element->name == name;
    } else {
      for (const Element& command : element->commands) {
        if (command.kind != Element::INPUT_SECTIONS) continue;
        if (match_input_section(*command.input, file, name, keep)) {
          matched = true;
          break;
        }
      }
    }
    if (!matched) continue;
    if (discard) {
      *slot = nullptr;
      *section_type = 0;
      return nullptr;
    }
    *slot = &element->output_section;
    *section_type = element->section_type == 1 ? 1 : 0;
    return element->name.c_str();
  }

  *slot = nullptr;
  *section_type = 0;
  *keep = false;
  // The linker's own sections (the symbol and string tables among them)
  // cannot be dropped without breaking the output: the orphan rules apply
  // to input sections.
  if (!match_input_spec) return name;
  // ARM unwind-index orphans share one section, as they do without a
  // script.
  const char* placed = Output_layout::unwind_index_section_name(name);
  if (placed == nullptr) placed = name;
  Orphan_action action = link_params->options().orphan_action();
  if (action == orphan_discard) return nullptr;
  if (action == orphan_warn) {
    if (file != nullptr)
      report_warning(_("orphan section '%s' from '%s' is being placed in section '%s'"), name, file, placed);
    else
      report_warning(_("orphan section '%s' is being placed in section '%s'"), name, placed);
  } else if (action == orphan_error) {
    if (file != nullptr)
      report_error(_("unplaced orphan section '%s' from '%s'"), name, file);
    else
      report_error(_("unplaced orphan section '%s'"), name);
    return nullptr;
  }
  return placed;
}

bool Script_sections_plan::keeps_input_section(const char* file, const char* name) {
  for (Element* element : definitions_) {
    for (const Element& command : element->commands) {
      bool keep = false;
      if (command.kind == Element::INPUT_SECTIONS && match_input_section(*command.input, file, name, &keep, false))
        return keep && element->name != "/DISCARD/";
    }
  }
  return false;
}

// Orphans.

namespace {

enum Orphan_place_index {
  PLACE_AFTER_TEXT,
  PLACE_AFTER_RODATA,
  PLACE_AFTER_DATA,
  PLACE_AFTER_TLS_DATA,
  PLACE_AFTER_TLS_BSS,
  PLACE_AFTER_BSS,
  PLACE_AFTER_LAST_ALLOCATED,
  PLACE_AFTER_RELOCS,
  PLACE_AFTER_INTERP,
  PLACE_AFTER_NONALLOC,
  PLACE_AFTER_DEBUG,
};

}  // namespace

void Script_sections_plan::init_orphan_table() {
  orphans_ = std::make_unique<Orphan_table>();
  static const char* const names[11] = {".text", ".rodata", ".data",   nullptr, nullptr, ".bss",
                                        nullptr, nullptr,   ".interp", nullptr, nullptr};
  for (int i = 0; i < 11; ++i) orphans_->places[i] = {names[i], nullptr};
  Orphan_place* places = orphans_->places;
  const Element* previous = nullptr;
  for (const auto& element : elements_) {
    const Element* here = element.get();
    if (element->kind == Element::OUTPUT_SECTION) {
      bool first = orphans_->first_element;
      orphans_->first_element = false;
      // A NOLOAD section takes no room from what follows it: an orphan
      // placed after it would share its addresses.
      if (element->section_type == 1 && !link_params->options().relocatable()) {
        previous = here;
        continue;
      }
      const Output_section* os = element->output_section;
      const std::string& name = element->name;
      if (os != nullptr && (os->flags() & elf::SHF_ALLOC) != 0) places[PLACE_AFTER_LAST_ALLOCATED].location = here;
      bool named = false;
      for (int i : {PLACE_AFTER_TEXT, PLACE_AFTER_RODATA, PLACE_AFTER_DATA, PLACE_AFTER_BSS, PLACE_AFTER_INTERP}) {
        if (name != places[i].name) continue;
        if (places[i].location == nullptr) {
          places[i].location = here;
          if (i == PLACE_AFTER_BSS) places[PLACE_AFTER_NONALLOC].location = nullptr;
        }
        named = true;
        break;
      }
      if (!named) {
        if (os != nullptr && places[PLACE_AFTER_RELOCS].location == nullptr && (os->flags() & elf::SHF_ALLOC) != 0 &&
            (os->type() == elf::SHT_REL || os->type() == elf::SHT_RELA))
          places[PLACE_AFTER_RELOCS].location = here;
        if (places[PLACE_AFTER_NONALLOC].location == nullptr &&
            (name == ".comment" || is_debugging_name(name.c_str())) && !first)
          places[PLACE_AFTER_NONALLOC].location = previous;
      }
    }
    previous = here;
  }
  orphans_->last_place = elements_.back().get();
  for (auto it = elements_.begin(); it != elements_.end(); ++it) orphans_->positions.emplace(it->get(), it);
}

void Script_sections_plan::place_orphan(Output_section* os) {
  auto element = std::make_unique<Element>();
  element->kind = Element::ORPHAN;
  element->output_section = os;
  Element* orphan = element.get();
  // An empty SECTIONS clause has nothing to place orphans after: they
  // follow one another in the order they come.
  if (elements_.size() == orphan_count_) {
    elements_.push_back(std::move(element));
    ++orphan_count_;
    return;
  }
  if (orphans_ == nullptr) init_orphan_table();
  Orphan_place* places = orphans_->places;

  uint64_t flags = os->flags();
  uint32_t type = os->type();
  int main_place;
  std::vector<int> fallbacks;
  if ((flags & elf::SHF_ALLOC) == 0) {
    main_place = is_debugging_name(os->name()) ? PLACE_AFTER_DEBUG : PLACE_AFTER_NONALLOC;
  } else if (type == elf::SHT_NOTE) {
    main_place = PLACE_AFTER_INTERP;
    fallbacks = {PLACE_AFTER_TEXT};
  } else if ((flags & elf::SHF_TLS) != 0 && type == elf::SHT_NOBITS) {
    main_place = PLACE_AFTER_TLS_BSS;
    fallbacks = {PLACE_AFTER_TLS_DATA, PLACE_AFTER_DATA};
  } else if ((flags & elf::SHF_TLS) != 0) {
    main_place = PLACE_AFTER_TLS_DATA;
    fallbacks = {PLACE_AFTER_DATA};
  } else if (type == elf::SHT_NOBITS) {
    main_place = PLACE_AFTER_BSS;
    fallbacks = {PLACE_AFTER_LAST_ALLOCATED};
  } else if ((flags & elf::SHF_WRITE) != 0) {
    main_place = PLACE_AFTER_DATA;
    fallbacks = {places[PLACE_AFTER_RODATA].location != nullptr ? PLACE_AFTER_RODATA : PLACE_AFTER_TEXT};
  } else if (type == elf::SHT_REL || type == elf::SHT_RELA) {
    main_place = PLACE_AFTER_RELOCS;
    fallbacks = {PLACE_AFTER_TEXT};
  } else if ((flags & elf::SHF_EXECINSTR) != 0) {
    main_place = PLACE_AFTER_TEXT;
  } else {
    main_place = PLACE_AFTER_RODATA;
    fallbacks = {PLACE_AFTER_TEXT};
  }
  const Element* after = places[main_place].location;
  for (size_t i = 0; after == nullptr && i < fallbacks.size(); ++i) after = places[fallbacks[i]].location;

  Element_list::iterator at;
  if (after != nullptr) {
    bool relro = after->kind == Element::ORPHAN ? after->output_section->is_relro()
                                                : after->kind == Element::OUTPUT_SECTION && after->is_relro;
    if (relro) os->set_is_relro();
    at = std::next(orphans_->positions.at(after));
  } else {
    internal_assert(orphans_->last_place != nullptr);
    at = orphans_->positions.at(orphans_->last_place);
  }
  const Element* before_new = at != elements_.begin() ? std::prev(at)->get() : nullptr;
  orphans_->positions.emplace(orphan, elements_.insert(at, std::move(element)));
  ++orphan_count_;
  places[main_place].location = orphan;
  if ((flags & elf::SHF_ALLOC) != 0 && places[PLACE_AFTER_LAST_ALLOCATED].location != nullptr &&
      places[PLACE_AFTER_LAST_ALLOCATED].location == before_new)
    places[PLACE_AFTER_LAST_ALLOCATED].location = orphan;
}

// Memory regions.

const Script_sections_plan::Memory_region* Script_sections_plan::find_region_for_definition(
    const Element* definition, bool want_address, bool explicit_only, const Element** previous) const {
  *previous = nullptr;
  if (memory_regions_.empty() || definition->name == "/DISCARD/") return nullptr;
  const Memory_region* candidate = nullptr;
  const Output_section* os = definition->output_section;
  for (const auto& region : memory_regions_) {
    const Memory_region* named = want_address ? definition->region : definition->load_region;
    if (named == region.get()) {
      region->last_section = definition;
      return region.get();
    }
    if (explicit_only || candidate != nullptr || os == nullptr) continue;
    int bits = region->attributes;
    if (bits == 0) continue;
    uint64_t flags = os->flags();
    if ((bits & 1) != 0 && (flags & elf::SHF_EXECINSTR) == 0) continue;
    if ((bits & 2) != 0 && (flags & elf::SHF_WRITE) == 0) continue;
    if ((bits & 8) != 0 && (flags & elf::SHF_ALLOC) == 0) continue;
    if ((bits & 16) != 0 && (os->type() & 8) != 0) continue;
    candidate = region.get();
  }
  if (candidate != nullptr) *previous = candidate->last_section;
  return candidate;
}

bool Script_sections_plan::region_contains_range(const Global_symbol_table* symtab, const Output_layout* layout,
                                                 uint64_t start, uint64_t length) const {
  for (const auto& region : memory_regions_) {
    uint64_t origin = region->origin->eval(symtab, layout, false);
    uint64_t size = region->length->eval(symtab, layout, false);
    if (origin <= start && start + length <= origin + size) return true;
  }
  return false;
}

// Address assignment.

void Script_sections_plan::check_constraints() {
  for (auto& element : elements_) {
    if (element->kind != Element::OUTPUT_SECTION || element->constraint == 0) continue;
    Output_section* os = element->output_section;
    int constraint = element->constraint;
    bool fails = false;
    switch (constraint) {
      case 1:
        fails = os != nullptr && (os->flags() & elf::SHF_WRITE) != 0;
        break;
      case 2:
        fails = os != nullptr && (os->flags() & elf::SHF_WRITE) == 0;
        break;
      case 3:
        if (os != nullptr) report_error(_("SPECIAL constraints are not implemented"));
        break;
      default:
        internal_unreachable();
    }
    if (!fails) continue;
    int other = constraint == 1 ? 2 : 1;
    bool taken = false;
    for (Element* candidate : definitions_) {
      if (candidate == element.get() || candidate->name != element->name || candidate->constraint != other) continue;
      if (candidate->output_section != nullptr) report_error(_("mismatched definition for constrained sections"));
      candidate->output_section = os;
      element->output_section = nullptr;
      if (candidate->is_relro) os->set_is_relro();
      taken = true;
      break;
    }
    if (!taken) report_error(_("no matching section constraint"));
  }
}

Program_segment* Script_sections_plan::set_section_addresses(Global_symbol_table* symtab, Output_layout* layout) {
  internal_assert(saw_sections_clause_);
  check_constraints();

  // The TLS block is aligned as a whole: its first section carries the
  // largest alignment of them all.
  uint64_t tls_alignment = 0;
  Output_section* first_tls = nullptr;
  for (auto& element : elements_) {
    Output_section* os = element->output_section;
    if (os == nullptr || (os->flags() & elf::SHF_TLS) == 0) continue;
    if (first_tls == nullptr) first_tls = os;
    tls_alignment = std::max(tls_alignment, os->addralign());
  }
  if (first_tls != nullptr) first_tls->set_addralign(tls_alignment);

  for (auto& region : memory_regions_) {
    region->current_offset = 0;
    region->last_section = nullptr;
  }
  orphan_region_ = orphan_load_region_ = nullptr;

  const General_options& options = link_params->options();
  bool use_t_options =
      !saw_segment_start_expression_ && (options.Ttext_given() || options.Tdata_given() || options.Tbss_given());
  uint64_t dot = 0, load_address = 0, dot_alignment = 0;
  for (auto& entry : elements_) {
    Element* element = entry.get();
    if (use_t_options && element->output_section != nullptr &&
        (element->output_section->flags() & elf::SHF_ALLOC) != 0) {
      const char* name = element->output_section->name();
      bool given = false;
      uint64_t value = 0;
      if (std::strcmp(name, ".text") == 0 && options.Ttext_given())
        given = true, value = options.Ttext();
      else if (std::strcmp(name, ".data") == 0 && options.Tdata_given())
        given = true, value = options.Tdata();
      else if (std::strcmp(name, ".bss") == 0 && options.Tbss_given())
        given = true, value = options.Tbss();
      if (given && value < dot)
        report_error(_("dot may not move backward"));
      else if (given)
        dot = load_address = value;
    }
    switch (element->kind) {
      case Element::ASSIGNMENT:
        element->assignment->set_if_absolute(symtab, layout, true, dot, nullptr);
        break;
      case Element::DOT_ASSIGNMENT:
        dot = element->expression->eval_with_dot(symtab, layout, false, dot, nullptr, nullptr, &dot_alignment, false);
        load_address = dot;
        orphan_region_ = orphan_load_region_ = nullptr;
        break;
      case Element::OUTPUT_SECTION:
        set_definition_addresses(element, symtab, layout, &dot, &dot_alignment, &load_address);
        break;
      case Element::ORPHAN:
        set_orphan_addresses(element, symtab, layout, &dot, &load_address);
        break;
      default:
        break;
    }
  }

  for (Phdr& phdr : phdrs_)
    if (phdr.load_address != nullptr) phdr.evaluated_load_address = phdr.load_address->eval(symtab, layout, true);
  return create_segments(layout, dot_alignment);
}

// The addresses of one output section description, as named steps in the
// order they run (see run): the section's address and alignment, its load
// address, its members placed by the description's commands, then dot, the
// load address and the regions moved on past it. What a step settles the
// later ones read here rather than have it passed around; DOT and
// LOAD_ADDRESS are the caller's, moved as the steps go.
class Script_sections_plan::Definition_placement {
 public:
  Definition_placement(Script_sections_plan* plan, Element* definition, Global_symbol_table* symtab,
                       Output_layout* layout, uint64_t* dot, uint64_t* dot_alignment, uint64_t* load_address)
      : plan_(*plan),
        definition_(definition),
        os_(definition->output_section),
        symtab_(symtab),
        layout_(layout),
        dot_(*dot),
        dot_alignment_(dot_alignment),
        load_address_(*load_address),
        old_dot_(*dot),
        old_load_address_(*load_address) {}
  void run();

 private:
  void choose_address();
  void choose_alignment();
  void set_address();
  void choose_load_address();
  void evaluate_fill();
  void take_members();
  void run_commands();
  void move_dot(const Element& command);
  void add_data(const Element& command);
  void set_fill(const Element& command);
  void place_input_sections(Input_spec* spec);
  std::vector<std::vector<Matched_input_section>> match_members(const Input_spec& spec, size_t bucket_count);
  void place_member(const Matched_input_section& entry);
  void move_regions_on();
  void move_load_address_on();

  Script_sections_plan& plan_;
  Element* const definition_;
  Output_section* const os_;
  Global_symbol_table* const symtab_;
  Output_layout* const layout_;
  uint64_t& dot_;
  uint64_t* const dot_alignment_;
  uint64_t& load_address_;
  const uint64_t old_dot_;
  const uint64_t old_load_address_;
  // The region the section's address comes from, null without one.
  const Memory_region* region_ = nullptr;
  uint64_t address_ = 0;
  uint64_t alignment_ = 0;
  uint64_t subalign_ = 0;
  // The load region, and whether the section takes its room in it (it
  // does unless it keeps the distance of the section before it there).
  const Memory_region* load_region_ = nullptr;
  bool advance_load_region_ = false;
  uint64_t section_load_address_ = 0;
  std::string fill_;
  // The members no input section command has taken yet.
  std::vector<Matched_input_section> remaining_;
  // The section that dot is relative to while the commands run.
  Output_section* dot_section_ = nullptr;
};

void Script_sections_plan::set_definition_addresses(Element* definition, Global_symbol_table* symtab,
                                                    Output_layout* layout, uint64_t* dot, uint64_t* dot_alignment,
                                                    uint64_t* load_address) {
  Definition_placement(this, definition, symtab, layout, dot, dot_alignment, load_address).run();
}

void Script_sections_plan::Definition_placement::run() {
  if (os_ != nullptr && os_->must_sort_attached_input_sections()) os_->sort_attached_input_sections();
  choose_address();
  choose_alignment();
  set_address();
  choose_load_address();
  evaluate_fill();
  take_members();
  run_commands();
  internal_assert(remaining_.empty());
  // Addresses past the top of the address space would wrap around.
  if (dot_ < address_)
    report_error(_("section %s of size %#llx does not fit in the address space"), definition_->name.c_str(),
                 static_cast<unsigned long long>(dot_ - address_));
  move_regions_on();
  move_load_address_on();
}

// The address: --section-start, the address expression or the region.
void Script_sections_plan::Definition_placement::choose_address() {
  const General_options& options = link_params->options();
  auto start =
      os_ != nullptr ? options.section_start_addresses().find(os_->name()) : options.section_start_addresses().end();
  const Element* previous = nullptr;
  if (start != options.section_start_addresses().end()) {
    address_ = start->second;
  } else if (definition_->address != nullptr) {
    address_ =
        definition_->address->eval_with_dot(symtab_, layout_, true, dot_, nullptr, nullptr, dot_alignment_, false);
    region_ = plan_.find_region_for_definition(definition_, true, true, &previous);
    if (region_ != nullptr) {
      uint64_t origin = region_->origin->eval(symtab_, layout_, false);
      uint64_t length = region_->length->eval(symtab_, layout_, false);
      if (address_ < origin || address_ >= origin + length)
        report_error(_("address 0x%llx is not within region %s"), static_cast<unsigned long long>(address_),
                     region_->name.c_str());
      else if (address_ < origin + region_->current_offset)
        report_error(_("address 0x%llx moves dot backwards in region %s"), static_cast<unsigned long long>(address_),
                     region_->name.c_str());
      region_->current_offset = address_ - origin;
    }
  } else {
    region_ = plan_.find_region_for_definition(definition_, true, false, &previous);
    address_ = region_ != nullptr ? region_->origin->eval(symtab_, layout_, false) + region_->current_offset : dot_;
  }
}

// ALIGN, else the section's own; SUBALIGN raises it, and replaces it when
// ALIGN is not given.
void Script_sections_plan::Definition_placement::choose_alignment() {
  if (definition_->alignment != nullptr) {
    Output_section* section = nullptr;
    alignment_ = definition_->alignment->eval_with_dot(symtab_, layout_, true, dot_, nullptr, &section, nullptr, false);
    if (section != nullptr) report_warning(_("alignment of section %s is not absolute"), definition_->name.c_str());
    // sh_addralign is 0 or a power of two: another value would make the
    // output unreadable.
    if ((alignment_ & (alignment_ - 1)) != 0) {
      report_error(_("alignment of section %s is not a power of two"), definition_->name.c_str());
      alignment_ = os_ != nullptr ? os_->addralign() : 0;
    }
    if (os_ != nullptr) os_->set_addralign(alignment_);
  } else {
    alignment_ = os_ != nullptr ? os_->addralign() : 0;
  }

  if (definition_->subalignment == nullptr) return;
  Output_section* section = nullptr;
  subalign_ = definition_->subalignment->eval_with_dot(symtab_, layout_, true, dot_, nullptr, &section, nullptr, false);
  if (subalign_ == 0) subalign_ = 1;
  if (section != nullptr) report_warning(_("subalign of section %s is not absolute"), definition_->name.c_str());
  if ((subalign_ & (subalign_ - 1)) != 0) {
    report_error(_("subalign of section %s is not a power of two"), definition_->name.c_str());
    subalign_ = 1;
  }
  if (subalign_ > alignment_ || definition_->alignment == nullptr) {
    alignment_ = subalign_;
    if (os_ != nullptr) os_->set_addralign(alignment_);
  }
}

void Script_sections_plan::Definition_placement::set_address() {
  address_ = trove::align_to(address_, alignment_);
  dot_ = address_;
  if (os_ != nullptr && ((os_->flags() & elf::SHF_ALLOC) != 0 || os_->is_noload())) {
    // A NOLOAD section was made unallocated, with the address 0 such
    // sections start with.
    if (os_->is_noload() && os_->address_is_set()) os_->clear_address_and_offset();
    internal_assert(!os_->address_is_set());
    os_->set_address(address_);
  }
  definition_->evaluated_address = address_;
  definition_->evaluated_alignment = alignment_;
}

// The load address: AT, the load region, or the address itself.
void Script_sections_plan::Definition_placement::choose_load_address() {
  section_load_address_ = address_;
  if (definition_->load_address != nullptr) {
    section_load_address_ =
        definition_->load_address->eval_with_dot(symtab_, layout_, true, dot_, os_, nullptr, nullptr, false);
  } else {
    const Element* load_previous = nullptr;
    load_region_ = plan_.find_region_for_definition(definition_, false, false, &load_previous);
    if (load_region_ != nullptr && load_previous != nullptr) {
      // Loaded at the same distance from its address as the section
      // before it in the region.
      if (definition_->address == nullptr && load_previous != definition_)
        section_load_address_ += load_previous->evaluated_load_address - load_previous->evaluated_address;
    } else if (load_region_ != nullptr) {
      section_load_address_ = load_region_->origin->eval(symtab_, layout_, false) + load_region_->current_offset;
      advance_load_region_ = true;
    }
  }
  if (os_ != nullptr && (definition_->load_address != nullptr || section_load_address_ != address_))
    os_->set_load_address(section_load_address_);
  definition_->evaluated_load_address = section_load_address_;
}

void Script_sections_plan::Definition_placement::evaluate_fill() {
  if (definition_->fill == nullptr) return;
  Output_section* section = nullptr;
  uint64_t value = definition_->fill->eval_with_dot(symtab_, layout_, true, dot_, nullptr, &section, nullptr, false);
  if (section != nullptr) report_warning(_("fill of section %s is not absolute"), definition_->name.c_str());
  fill_ = fill_string_of(value);
}

// The section's members leave it, to come back in the order the commands
// name them. Their names are read once for all the specs of the
// description.
void Script_sections_plan::Definition_placement::take_members() {
  std::vector<Input_section> members;
  if (os_ != nullptr) {
    uint64_t kept = os_->take_input_sections(address_, fill_, &members);
    dot_ = address_ + kept;
  }
  remaining_.reserve(members.size());
  for (const Input_section& member : members) {
    Matched_input_section entry{member, std::string(), nullptr, 0, 0};
    Relobj* object = nullptr;
    unsigned int shndx = 0;
    Output_section_data* data = member.output_section_data();
    if (member.is_input_section() || member.is_relaxed()) {
      object = member.relobj();
      shndx = member.shndx();
    } else if (auto* merge = dynamic_cast<Output_merge_base*>(data)) {
      object = merge->first_relobj();
      shndx = merge->first_shndx();
    }
    if (object != nullptr) {
      entry.name = object->do_section_name(shndx);
      entry.file = object->name().c_str();
    }
    if (entry.name.compare(0, 7, ".zdebug") == 0) entry.name = "." + entry.name.substr(2);
    if (member.is_input_section()) {
      entry.size = object->section_size(shndx);
      entry.alignment = object->section_addralign(shndx);
    } else {
      entry.size = data->current_data_size();
      entry.alignment = data->do_alignment();
    }
    remaining_.push_back(std::move(entry));
  }
}

// Only /DISCARD/ has no output section: its input section commands drop
// what they match, and its bytes and dot assignments are reported.
void Script_sections_plan::Definition_placement::run_commands() {
  dot_section_ = os_;
  for (Element& command : definition_->commands) {
    switch (command.kind) {
      case Element::ASSIGNMENT:
        command.assignment->set_if_absolute(symtab_, layout_, true, dot_, dot_section_);
        break;
      case Element::DOT_ASSIGNMENT:
        if (os_ == nullptr)
          report_discarded_commands(definition_);
        else
          move_dot(command);
        break;
      case Element::DATA:
        if (os_ == nullptr)
          report_discarded_commands(definition_);
        else
          add_data(command);
        break;
      case Element::FILL:
        set_fill(command);
        break;
      case Element::INPUT_SECTIONS:
        if (os_ == nullptr) {
          command.input->final_dot_value = dot_;
          command.input->final_dot_section = dot_section_;
        } else {
          place_input_sections(command.input.get());
        }
        break;
      default:
        break;
    }
  }
}

void Script_sections_plan::Definition_placement::move_dot(const Element& command) {
  uint64_t next = command.expression->eval_with_dot(symtab_, layout_, false, dot_, dot_section_, &dot_section_,
                                                    dot_alignment_, true);
  if (next < dot_)
    report_error(_("dot may not move backward"));
  else if (next > dot_)
    fill_gap(layout_, os_, fill_, next - dot_);
  dot_ = next;
}

void Script_sections_plan::Definition_placement::add_data(const Element& command) {
  append_script_data(layout_, os_,
                     new Output_data_expression(command.data_size, command.data_signed, command.expression, symtab_,
                                                layout_, dot_, dot_section_));
  dot_ += static_cast<uint64_t>(command.data_size);
}

void Script_sections_plan::Definition_placement::set_fill(const Element& command) {
  Output_section* section = nullptr;
  uint64_t value =
      command.expression->eval_with_dot(symtab_, layout_, false, dot_, dot_section_, &section, nullptr, false);
  if (section != nullptr) report_warning(_("fill value is not absolute"));
  fill_ = fill_string_of(value);
}

// The members SPEC matches, in a bucket per pattern when a pattern sorts,
// each bucket sorted as its pattern says.
void Script_sections_plan::Definition_placement::place_input_sections(Input_spec* spec) {
  const bool sorted_patterns = std::any_of(spec->section_patterns.begin(), spec->section_patterns.end(),
                                           [](const auto& p) { return p.second != 0; });
  const size_t bucket_count = sorted_patterns ? spec->section_patterns.size() : 1;
  std::vector<std::vector<Matched_input_section>> buckets = match_members(*spec, bucket_count);
  const uint64_t start_dot = dot_;
  for (size_t b = 0; b < bucket_count; ++b) {
    std::vector<Matched_input_section>& bucket = buckets[b];
    int k = spec->section_patterns.empty() ? 0 : spec->section_patterns[b].second;
    if (bucket_count == 1 && !sorted_patterns) k = 0;
    int f = spec->file_sort;
    if (bucket.size() > 1 && (k != 0 || f != 0))
      std::stable_sort(
          bucket.begin(), bucket.end(),
          [k, f](const Matched_input_section& a, const Matched_input_section& c) { return sorts_before(a, c, k, f); });
    for (const Matched_input_section& entry : bucket) place_member(entry);
  }
  // The .tbss sections take no room in the image: what follows starts
  // where they do.
  if ((os_->flags() & elf::SHF_TLS) != 0 && os_->type() == elf::SHT_NOBITS) dot_ = start_dot;
  spec->final_dot_value = dot_;
  spec->final_dot_section = dot_section_;
}

// The remaining members SPEC matches leave them, into the bucket of the
// pattern that matched (one bucket for all when none sorts).
std::vector<std::vector<Matched_input_section>> Script_sections_plan::Definition_placement::match_members(
    const Input_spec& spec, size_t bucket_count) {
  std::vector<std::vector<Matched_input_section>> buckets(bucket_count);
  std::vector<Matched_input_section> left;
  left.reserve(remaining_.size());
  for (Matched_input_section& entry : remaining_) {
    if (!file_pattern_accepts(spec, entry.file)) {
      left.push_back(std::move(entry));
      continue;
    }
    int pattern = 0;
    if (!spec.section_patterns.empty()) {
      pattern = matching_pattern(spec, entry.name.c_str());
      if (pattern < 0) {
        left.push_back(std::move(entry));
        continue;
      }
    }
    buckets[bucket_count == 1 ? 0 : static_cast<size_t>(pattern)].push_back(std::move(entry));
  }
  remaining_ = std::move(left);
  return buckets;
}

void Script_sections_plan::Definition_placement::place_member(const Matched_input_section& entry) {
  Input_section member = entry.member;
  Output_section_data* data = member.output_section_data();
  if (data != nullptr && !data->size_is_final()) data->finalize_data_size();
  uint64_t align = member.entry_alignment();
  if (subalign_ != 0) {
    align = subalign_;
    member.set_entry_alignment(align);
  }
  uint64_t aligned = trove::align_to(dot_, align);
  if (aligned != dot_ && !fill_.empty()) fill_gap(layout_, os_, fill_, aligned - dot_);
  dot_ = aligned;
  os_->add_input_section_record(member);
  dot_ += member.is_input_section() ? entry.size : data->data_size();
}

// Regions move on past the section; the orphans placed after it take their
// room from the same ones.
void Script_sections_plan::Definition_placement::move_regions_on() {
  if (region_ != nullptr) {
    uint64_t origin = region_->origin->eval(symtab_, layout_, false);
    uint64_t length = region_->length->eval(symtab_, layout_, false);
    Memory_region* mutable_region = const_cast<Memory_region*>(region_);
    mutable_region->current_offset = dot_ - origin;
    if (length < mutable_region->current_offset)
      report_error(_("section %s overflows end of region %s"), definition_->name.c_str(), region_->name.c_str());
  }
  const bool own_load_region = advance_load_region_ && load_region_ != region_;
  if (own_load_region) {
    uint64_t length = load_region_->length->eval(symtab_, layout_, false);
    Memory_region* mutable_region = const_cast<Memory_region*>(load_region_);
    mutable_region->current_offset += dot_ - address_;
    if (length < mutable_region->current_offset)
      report_error(_("section %s overflows end of region %s"), definition_->name.c_str(), load_region_->name.c_str());
  }
  plan_.orphan_region_ = region_;
  plan_.orphan_load_region_ = own_load_region ? load_region_ : nullptr;
}

void Script_sections_plan::Definition_placement::move_load_address_on() {
  // A section of no bytes is loaded nowhere: its AT moves nothing after
  // it, which is loaded as it would be without the section.
  const bool no_bytes =
      dot_ == address_ && (os_ == nullptr || (os_->flags() & elf::SHF_TLS) == 0 || os_->type() != elf::SHT_NOBITS);
  if (definition_->load_address != nullptr && no_bytes)
    load_address_ = old_load_address_ + (dot_ - old_dot_);
  else if (definition_->load_address != nullptr)
    load_address_ = dot_ + section_load_address_ - address_;
  else if (advance_load_region_)
    load_address_ = load_region_->origin->eval(symtab_, layout_, false) + load_region_->current_offset;
  else
    load_address_ = dot_;

  if (os_ == nullptr) return;
  if (definition_->is_relro) os_->set_is_relro();
  // A NOLOAD section takes no room from what follows.
  if (os_->is_noload()) {
    dot_ = old_dot_;
    load_address_ = old_load_address_;
  }
}

// An orphan that follows a description placed in a region lies in that
// region too: the region's next section starts past it, or a section of the
// script would be given the orphan's addresses.
void Script_sections_plan::claim_region_for_orphan(const Memory_region* region, const Global_symbol_table* symtab,
                                                   const Output_layout* layout, const Output_section* os,
                                                   uint64_t start, uint64_t end) {
  const uint64_t origin = region->origin->eval(symtab, layout, false);
  const uint64_t length = region->length->eval(symtab, layout, false);
  if (start < origin || start - origin > length) return;
  if (end - origin > region->current_offset) region->current_offset = end - origin;
  if (length < region->current_offset)
    report_error(_("section %s overflows end of region %s"), os->name(), region->name.c_str());
}

void Script_sections_plan::set_orphan_addresses(Element* orphan, Global_symbol_table* symtab, Output_layout* layout,
                                                uint64_t* dot, uint64_t* load_address) {
  Output_section* os = orphan->output_section;
  bool relocatable = link_params->options().relocatable();
  uint64_t address = trove::align_to(*dot, os->addralign());
  if (os->must_sort_attached_input_sections()) os->sort_attached_input_sections();
  bool separate_load = false;
  if (relocatable) {
    address = 0;
    *load_address = 0;
  } else {
    separate_load = *dot != *load_address;
  }
  uint64_t start = address;
  if ((os->flags() & elf::SHF_ALLOC) != 0) {
    internal_assert(!os->address_is_set());
    os->set_address(address);
    // The load address moves on from where the section is loaded, aligned
    // as its address is: the next section is loaded past all of it.
    if (separate_load) {
      *load_address = trove::align_to(*load_address, os->addralign());
      os->set_load_address(*load_address);
    }
  }
  std::vector<Input_section> members;
  address += os->take_input_sections(address, std::string(), &members);
  for (Input_section& member : members) {
    Output_section_data* data = member.output_section_data();
    if (data != nullptr && !data->size_is_final()) {
      data->finalize_data_size();
      internal_assert(data->size_is_final());
    }
    address = trove::align_to(address, member.entry_alignment());
    os->add_input_section_record(member);
    address += member.is_input_section() ? member.entry_current_size() : data->data_size();
  }
  if (relocatable) {
    *dot = 0;
    *load_address = 0;
    return;
  }
  if ((os->flags() & elf::SHF_TLS) != 0 && os->type() == elf::SHT_NOBITS) return;
  // A section that is not loaded has no address: placed among loaded ones
  // (as the comment and the linker's note are, before the last command of
  // a short script), it must not move what follows.
  if ((os->flags() & elf::SHF_ALLOC) == 0) return;
  const uint64_t load_start = *load_address;
  if (separate_load)
    *load_address += address - start;
  else
    *load_address = address;
  *dot = address;
  if (orphan_region_ != nullptr) claim_region_for_orphan(orphan_region_, symtab, layout, os, start, address);
  if (orphan_load_region_ != nullptr && separate_load)
    claim_region_for_orphan(orphan_load_region_, symtab, layout, os, load_start, *load_address);
}

// Symbols, once addresses are final.

void Script_sections_plan::finalize_symbols(Global_symbol_table* symtab, const Output_layout* layout) {
  if (!saw_sections_clause_) return;
  uint64_t dot = 0;
  for (auto& element : elements_) {
    switch (element->kind) {
      case Element::ASSIGNMENT:
        element->assignment->finalize_with_dot(symtab, layout, dot, nullptr);
        break;
      case Element::DOT_ASSIGNMENT:
        dot = element->expression->eval_with_dot(symtab, layout, true, dot, nullptr, nullptr, nullptr, false);
        break;
      case Element::ASSERTION:
        // Between descriptions an assertion sees dot where it stands: the
        // usual "image too big" check of a script compares it.
        element->assertion->check_script_assertion_with_dot(symtab, layout, dot, nullptr);
        break;
      case Element::ORPHAN: {
        // Dot passes an orphan as it did when addresses were assigned, so
        // that an assignment after it sees the same dot.
        const Output_section* os = element->output_section;
        if ((os->flags() & elf::SHF_ALLOC) != 0 && os->address_is_set() &&
            !((os->flags() & elf::SHF_TLS) != 0 && os->type() == elf::SHT_NOBITS))
          dot = os->address() + os->current_data_size();
        break;
      }
      case Element::OUTPUT_SECTION: {
        Output_section* os = element->output_section;
        if (os != nullptr) {
          if (!os->address_is_set()) os->set_address(element->evaluated_address);
          dot = os->address();
        } else if (element->address != nullptr) {
          dot = element->address->eval_with_dot(symtab, layout, true, dot, nullptr, nullptr, nullptr, false);
        }
        if (os == nullptr && element->alignment != nullptr) {
          uint64_t alignment =
              element->alignment->eval_with_dot(symtab, layout, true, dot, nullptr, nullptr, nullptr, false);
          dot = trove::align_to(dot, alignment);
        }
        Output_section* dot_section = os;
        for (Element& command : element->commands) {
          switch (command.kind) {
            case Element::ASSIGNMENT:
              command.assignment->finalize_with_dot(symtab, layout, dot, dot_section);
              break;
            case Element::DOT_ASSIGNMENT:
              dot = command.expression->eval_with_dot(symtab, layout, true, dot, dot_section, &dot_section, nullptr,
                                                      dot_section != nullptr);
              break;
            case Element::DATA:
              dot += static_cast<uint64_t>(command.data_size);
              break;
            case Element::INPUT_SECTIONS:
              dot = command.input->final_dot_value;
              dot_section = command.input->final_dot_section;
              break;
            case Element::ASSERTION:
              // Checked like one outside a description: a false one inside
              // must not pass unseen.
              command.assertion->check_script_assertion_with_dot(symtab, layout, dot, dot_section);
              break;
            default:
              break;
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace quarry
