// The per-object section layout of a relocatable object: for every input
// section, in index order, whether it is dropped (stack and split-stack
// notes, attribute sections, consumed warning sections, duplicate COMDAT
// groups and link-once sections), kept for .eh_frame merging, or handed to
// the layout, which answers its output section and offset.
//
// With --gc-sections or --icf the layout takes two passes: the first makes
// the decisions above, marks the roots of garbage collection and keeps the
// rest pending; the second, once the live and folded sections are known,
// drops the garbage and the folded copies and places what stays, in the
// same order a single pass would.
#include <cstring>
#include <string>
#include <string_view>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/section-names.h"
#include "linker/base/target.h"
#include "linker/incremental/incremental.h"
#include "linker/input/file-read.h"
#include "linker/input/plugin.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/input/gc-icf.h"
#include "linker/output/reloc-strategy.h"
#include "linker/input/sized-relobj.h"
#include "linker/symbols/symtab.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The feature bits that an object's property note claims: the word of
// property PROPERTY (the target's AND-voted feature word) of its
// NT_GNU_PROPERTY_TYPE_0 note, 0 without one. Properties are padded to the
// ELF class's word. False for a note whose records run past the section.
template <int size, bool big_endian>
bool read_and_features(const unsigned char* bytes, uint64_t length, uint32_t property, uint32_t* features) {
  *features = 0;
  auto word = [&](uint64_t at) { return elf::read_value<big_endian, uint32_t>(bytes + at); };
  constexpr uint64_t property_align = size / 8;
  uint64_t p = 0;
  while (p < length) {
    if (length - p < 12) return false;
    uint64_t namesz = word(p), descsz = word(p + 4);
    uint32_t type = word(p + 8);
    uint64_t name_at = p + 12;
    uint64_t desc_at = name_at + trove::align_to(namesz, 4);
    if (desc_at > length || descsz > length - desc_at) return false;
    uint64_t next = desc_at + trove::align_to(descsz, property_align);
    if (type == elf::NT_GNU_PROPERTY_TYPE_0 && namesz == 4 && memcmp(bytes + name_at, "GNU", 4) == 0) {
      uint64_t q = desc_at, end = desc_at + descsz;
      while (q < end) {
        if (end - q < 8) return false;
        uint32_t pr_type = word(q);
        uint64_t datasz = word(q + 4);
        if (datasz > end - q - 8) return false;
        if (pr_type == property && datasz == 4) *features |= word(q + 8);
        q += 8 + trove::align_to(datasz, property_align);
      }
    }
    p = next;
  }
  return true;
}

// Each registration lands at a random place of a large table: the places
// of the groups a few on are loaded early.
constexpr size_t signature_lookahead = 4;

// The names of the sections a few on are loaded early: the walk reads each
// name once, in order, long after the reading touched it (the names of a
// large object run to many pages).
constexpr uint32_t section_name_lookahead = 8;

// The table of relocation targets that a thread of the ordered walk lends
// to each object it lays out, kept from one object to the next.
std::vector<Section_reloc_target>& spare_reloc_targets() {
  static thread_local std::vector<Section_reloc_target> spare;
  return spare;
}

}  // namespace

// The state of one walk of the first (or only) pass over an object's
// sections: the tables it reads, what the options make of it, and what it
// collects for the steps after the walk.
template <int size, bool big_endian>
struct Sized_relobj_file<size, big_endian>::Layout_walk {
  Global_symbol_table* symtab;
  Output_layout* layout;
  Symbol_read_data* data;
  const unsigned char* headers;
  const char* names;
  uint64_t names_size;
  std::vector<Section_reloc_target> reloc_targets;
  bool first_pass;
  bool relocatable;
  bool emit_relocs;
  Section_reachability* gc;
  // While plug-ins may still replace files they claimed, the loaded
  // sections of the objects after the first claim wait for the
  // replacement files, so that they follow them in the output.
  Plugin_host* plugins;
  bool defer;
  bool deferred_any = false;
  const char* attributes_section;
  bool keep_notes_in_output;
  std::vector<bool> omit;
  std::vector<unsigned int> eh_frames;
  std::vector<unsigned int> output_reloc_sections;
  // The debug information the debugger index reads: .debug_info, then
  // .debug_types, each in section order.
  std::vector<unsigned int> debug_info_sections;
  std::vector<unsigned int> debug_types_sections;
  bool index_debug_info;
  bool seen_stack_note = false;
  uint64_t stack_note_flags = 0;
  // Property notes the target votes on are combined across the inputs, not
  // copied.
  uint32_t voted_property;
  bool combine_features;
  uint32_t features = 0;
  // The signatures worked out ahead come in section order.
  const Group_signature_shape* next_signature;
  const Group_signature_shape* signatures_end;
  bool section_names_kept = false;

  void keep_section_names() {
    if (section_names_kept) return;
    data->section_names->pin();
    section_names_kept = true;
  }
};

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::do_layout(Global_symbol_table* symtab, Output_layout* layout,
                                                    Symbol_read_data* data) {
  uint32_t shnum = this->shnum();
  if (shnum == 0) return;
  // Adds still running for earlier objects touch the output sections.
  layout->wait_for_deferred_input_sections();
  const General_options& options = link_params->options();
  const bool two_pass = options.gc_sections() || options.fold_mode() != fold_none;
  Section_reachability* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_section_folder* icf = options.fold_mode() != fold_none ? symtab->icf() : nullptr;
  // Without read data this is the second pass of a two-pass layout; a
  // layout of one pass (or an object the first pass left without sections
  // to place) has nothing to redo.
  const bool second_pass = data == nullptr;
  if (second_pass && second_pass_views_ == nullptr) return;
  if (second_pass) {
    if ((gc != nullptr && !gc->is_done()) || (icf != nullptr && !icf->is_ready())) internal_unreachable();
    const Second_pass_views* saved = second_pass_views_.get();
    std::vector<Section_reloc_target> reloc_targets = find_reloc_targets(saved->headers, true);
    second_pass_layout(symtab, layout, saved->headers, saved->names, saved->names_size, saved->symbols,
                       saved->symbols_size, saved->symbol_names, saved->symbol_names_size, reloc_targets);
    second_pass_views_.reset();
    this->clear_placement_pending();
    return;
  }
  if (data->section_headers == nullptr) return;

  Layout_walk walk{};
  walk.symtab = symtab;
  walk.layout = layout;
  walk.data = data;
  walk.headers = data->section_headers->data();
  walk.names = data->section_names ? reinterpret_cast<const char*>(data->section_names->data()) : nullptr;
  walk.names_size = data->section_names_size;
  // The walk's thread lends its table of relocation targets, which earlier
  // objects made present: a table of this object's own would be fresh
  // memory, each page of it a fault in the ordered walk.
  walk.reloc_targets.swap(spare_reloc_targets());
  struct Give_back {
    std::vector<Section_reloc_target>& lent;
    ~Give_back() { lent.swap(spare_reloc_targets()); }
  } give_back{walk.reloc_targets};
  find_reloc_targets(walk.headers, false, &walk.reloc_targets);
  // The reading made the tables of this object's sections, unless the
  // object was read some other way.
  std::vector<Address>& offsets = [data]() -> std::vector<Address>& {
    if constexpr (size == 32)
      return data->section_offsets_32;
    else
      return data->section_offsets_64;
  }();
  if (data->output_sections.size() == shnum && offsets.size() == shnum) {
    this->output_sections_.swap(data->output_sections);
    this->section_offsets_.swap(offsets);
  } else {
    this->output_sections_.assign(shnum, nullptr);
    this->section_offsets_.assign(shnum, 0);
  }
  data->output_sections = std::vector<Output_section*>();
  offsets = std::vector<Address>();
  if (this->input_file()->just_symbols()) {
    delete data->section_headers;
    delete data->section_names;
    data->section_headers = nullptr;
    data->section_names = nullptr;
    return;
  }

  const Target& target = link_params->target();
  walk.first_pass = two_pass;
  walk.relocatable = options.relocatable();
  walk.emit_relocs = walk.relocatable || options.emit_relocs();
  walk.gc = gc;
  walk.plugins = options.plugin_set();
  walk.defer = walk.plugins != nullptr && walk.plugins->should_defer_layout();
  walk.attributes_section = target.attributes_section();
  walk.keep_notes_in_output = walk.relocatable || options.shared();
  walk.omit.assign(shnum, false);
  walk.index_debug_info = !walk.relocatable && options.gdb_index();
  walk.voted_property = target.and_feature_property();
  walk.combine_features = walk.voted_property != 0;
  walk.next_signature = data->group_signatures.data();
  walk.signatures_end = walk.next_signature + data->group_signatures.size();
  for (size_t k = 0; k < signature_lookahead && k < data->group_signatures.size(); ++k)
    layout->prefetch_comdat_signature(data->group_signatures[k].hash);
  // Adds left for after the walk read the headers and names where they lie.
  if (layout->defers_input_sections()) {
    data->section_headers->pin();
    if (data->section_names != nullptr) walk.keep_section_names();
  }

  // A section name out of the table ends this object's layout: no second
  // pass follows, and nothing is voted or placed.
  if (!walk_sections(walk)) return;

  // Every object votes on whether the program's stack may be executable.
  layout->note_input_stack_requirements(walk.seen_stack_note, walk.stack_note_flags, this);
  // An object without the note has none of the features.
  if (walk.combine_features) layout->note_input_and_features(walk.features);

  place_eh_frames(walk);
  if (walk.emit_relocs) place_output_reloc_sections(walk);
  index_debug_sections(walk);
  if (walk.first_pass) keep_views_for_second_pass(walk);

  delete data->section_headers;
  delete data->section_names;
  data->section_headers = nullptr;
  data->section_names = nullptr;
}

// Which relocation section applies to each section (0 none, all ones
// several), as both passes read it.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::find_reloc_targets(const unsigned char* headers, bool second_pass,
                                                             std::vector<Section_reloc_target>* targets) {
  uint32_t shnum = this->shnum();
  targets->assign(shnum, Section_reloc_target{});
  std::vector<Section_reloc_target>& reloc_targets = *targets;
  for (uint32_t i = 1; i < shnum; ++i) {
    Shdr shdr(header_bytes(headers, i));
    uint32_t type = shdr.get_sh_type();
    if (type != elf::SHT_REL && type != elf::SHT_RELA) continue;
    unsigned int target = adjust_section_index(shdr.get_sh_info());
    if (target == 0 || target >= shnum) {
      // Said once, by the first pass.
      if (!second_pass) this->error(_("relocation section %u has bad info %u"), i, target);
      continue;
    }
    Section_reloc_target& t = reloc_targets[target];
    if (t.shndx != 0) {
      t.shndx = ~0u;
    } else {
      t.shndx = i;
      t.type = type;
    }
  }
}

// Incremental output records every section an update could rewrite in
// place, in the order they are laid out (the first pass of two).
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::report_update_section(Output_layout* layout, unsigned int shndx,
                                                                const char* section_name, const unsigned char* shdr,
                                                                uint32_t type) {
  if (layout->incremental_inputs() == nullptr || !allows_incremental_update(type)) return;
  uint64_t section_size = Shdr(shdr).get_sh_size();
  uint64_t align = 0;
  section_output_extent(this, shndx, &section_size, &align);
  report_input_section(layout, this, shndx, section_name != nullptr ? section_name : ".eh_frame", section_size);
}

// Every section in index order: dropped, admitted (groups and link-once
// sections), then kept pending for the second pass or placed. False after
// a message when a section's name lies outside the name table.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::walk_sections(Layout_walk& walk) {
  uint32_t shnum = this->shnum();
  for (uint32_t i = 1; i < shnum; ++i) {
    const unsigned char* p = header_bytes(walk.headers, i);
    Shdr shdr(p);
    uint32_t sh_name = shdr.get_sh_name();
    if (i + section_name_lookahead < shnum && walk.names != nullptr) {
      const uint32_t ahead = Shdr(header_bytes(walk.headers, i + section_name_lookahead)).get_sh_name();
      if (ahead < walk.names_size) __builtin_prefetch(walk.names + ahead);
    }
    if (walk.names == nullptr || sh_name >= walk.names_size) {
      report_bad_section_name(this, i, sh_name, walk.names != nullptr);
      // No second pass follows: what this one kept pending goes nowhere.
      this->clear_placement_pending();
      return false;
    }
    const char* name = walk.names + sh_name;
    const Section_output_name* shape = walk.data->output_names.empty() ? nullptr : &walk.data->output_names[i];
    // A name the reading found ordinary is none of those looked for below.
    const bool ordinary = shape != nullptr && shape->ordinary_name;

    decide_omission(walk, i, name, p, ordinary);
    bool keep = !walk.omit[i] && admit_section(walk, i, name, p, ordinary);
    if (!keep) {
      this->output_sections_[i] = nullptr;
      this->section_offsets_[i] = Base::invalid_address;
      continue;
    }
    if (walk.first_pass) {
      keep_pending_section(walk, i, name, p);
      continue;
    }
    place_or_defer_section(walk, i, name, p, ordinary, shape);
  }
  return true;
}

// Sets the section's omit mark when the output takes it by another way
// than as a section, or never: the special sections by name, contents
// beyond the file, the voted property note, and what the layout refuses.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::decide_omission(Layout_walk& walk, unsigned int i, const char* name,
                                                          const unsigned char* p, bool ordinary) {
  Shdr shdr(p);
  uint32_t type = shdr.get_sh_type();
  uint64_t flags = shdr.get_sh_flags();
  std::vector<bool>& omit = walk.omit;
  if (!ordinary) {
    if (absorb_warning_section(this, name, i, walk.symtab) && !walk.keep_notes_in_output) omit[i] = true;
    // The stack note speaks for the output's stack segment, not as a
    // section.
    if (same_section_name(name, ".note.GNU-stack")) {
      walk.seen_stack_note = true;
      walk.stack_note_flags |= flags;
      omit[i] = true;
    }
    if (note_split_stack_marker(this, name) && !walk.keep_notes_in_output) omit[i] = true;
    if ((walk.attributes_section != nullptr && same_section_name(name, walk.attributes_section)) ||
        same_section_name(name, ".gnu.attributes"))
      omit[i] = true;
  }
  // Contents that run past the end of the file cannot be placed: the
  // output would be sized from a length nobody can read. (Relocation,
  // symbol, string and group sections are checked by their own readers.)
  bool has_contents = type != elf::SHT_NOBITS && type != elf::SHT_REL && type != elf::SHT_RELA &&
                      type != elf::SHT_SYMTAB && type != elf::SHT_STRTAB && type != elf::SHT_SYMTAB_SHNDX &&
                      type != elf::SHT_GROUP;
  if (!omit[i] && has_contents && shdr.get_sh_size() != 0 &&
      !section_in_file(this, shdr.get_sh_offset(), shdr.get_sh_size())) {
    this->error(_("section %u lies outside the file"), i);
    omit[i] = true;
  }
  if (walk.combine_features && !ordinary && !omit[i] && type == elf::SHT_NOTE &&
      same_section_name(name, ".note.gnu.property")) {
    omit[i] = true;
    uint64_t length = 0;
    const unsigned char* bytes = this->section_contents(i, &length, false);
    uint32_t claimed = 0;
    if (bytes != nullptr && !read_and_features<size, big_endian>(bytes, length, walk.voted_property, &claimed))
      this->error(_("section %u: malformed .note.gnu.property"), i);
    walk.features |= claimed;
  }
  // What the layout never places (sections marked for exclusion, tables
  // of symbols and the like) is dropped now. Left pending, it would count
  // as kept until the second pass refused it, and the symbols it defines
  // would be taken for defined ones.
  if (walk.first_pass && !walk.relocatable && !omit[i] && type != elf::SHT_REL && type != elf::SHT_RELA &&
      type != elf::SHT_GROUP && !walk.layout->template include_section<size, big_endian>(this, name, p))
    omit[i] = true;
}

// Whether a section not omitted stays: a group whose signature an earlier
// object claimed drops with its members, and so does a link-once section
// of a name seen before. Every other section stays.
template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::admit_section(Layout_walk& walk, unsigned int i, const char* name,
                                                        const unsigned char* p, bool ordinary) {
  Shdr shdr(p);
  uint32_t type = shdr.get_sh_type();
  uint64_t flags = shdr.get_sh_flags();
  if (type == elf::SHT_GROUP) {
    while (walk.next_signature != walk.signatures_end && walk.next_signature->shndx < i) ++walk.next_signature;
    const Group_signature_shape* shape =
        walk.next_signature != walk.signatures_end && walk.next_signature->shndx == i ? walk.next_signature : nullptr;
    if (shape != nullptr && walk.signatures_end - shape > static_cast<ptrdiff_t>(signature_lookahead))
      walk.layout->prefetch_comdat_signature(shape[signature_lookahead].hash);
    // The table of signatures keeps names of this object's sections
    // where they lie.
    walk.keep_section_names();
    const uint16_t* member_lengths =
        walk.data->member_name_lengths.size() == this->shnum() ? walk.data->member_name_lengths.data() : nullptr;
    return admit_section_group(walk.symtab, walk.layout, i, name, walk.headers, walk.names, walk.names_size, shape,
                               member_lengths, &walk.omit);
  }
  if (!ordinary && !(flags & elf::SHF_GROUP) && name[0] == '.' && name[1] == 'g' &&
      strncmp(name, ".gnu.linkonce", 13) == 0) {
    walk.keep_section_names();
    return admit_linkonce_section(walk.layout, i, name, p);
  }
  return true;
}

// The first pass of two: a kept section is marked as a root of garbage
// collection where it is one, and left for the second pass to place.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::keep_pending_section(Layout_walk& walk, unsigned int i, const char* name,
                                                               const unsigned char* p) {
  Shdr shdr(p);
  uint32_t type = shdr.get_sh_type();
  uint64_t flags = shdr.get_sh_flags();
  if (walk.gc != nullptr) {
    // Sections the program needs without a reference in code: named so
    // by convention, marked to be kept (SHF_GNU_RETAIN), or run by the
    // loader from the init and fini arrays.
    if (is_gc_root_section_name(name) || (flags & elf::SHF_GNU_RETAIN) != 0 || type == elf::SHT_INIT_ARRAY ||
        type == elf::SHT_FINI_ARRAY || walk.layout->script_keeps_input_section(this, name))
      walk.gc->push_live_section(Section_ref{this, i});
    // __start_NAME and __stop_NAME can only name a section whose name is
    // an identifier; the name stays mapped with the section names.
    if (is_c_identifier_name(name)) {
      walk.keep_section_names();
      walk.gc->record_identifier_section(name, Section_ref{this, i});
    }
  }
  // Placed (or dropped) by the second pass; relocation sections that do
  // not reach the output stay out.
  if (type != elf::SHT_REL && type != elf::SHT_RELA) report_update_section(walk.layout, i, name, p, type);
  if (!(type == elf::SHT_REL || type == elf::SHT_RELA) || walk.emit_relocs) {
    this->section_offsets_[i] = Base::invalid_address;
    this->set_placement_pending(i);
  }
}

// A layout of one pass: a kept section goes to its output section now, or
// waits for what must be placed before it (output relocations, plug-in
// replacements, unwind frames).
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::place_or_defer_section(Layout_walk& walk, unsigned int i, const char* name,
                                                                 const unsigned char* p, bool ordinary,
                                                                 const Section_output_name* shape) {
  Shdr shdr(p);
  uint32_t type = shdr.get_sh_type();
  uint64_t flags = shdr.get_sh_flags();
  const Section_reloc_target& relocs = walk.reloc_targets[i];
  // Relocations that reach the output are laid out once every section
  // they may apply to has its place.
  if (walk.emit_relocs && (type == elf::SHT_REL || type == elf::SHT_RELA)) {
    walk.output_reloc_sections.push_back(i);
    return;
  }
  if (walk.relocatable && type == elf::SHT_GROUP) return;
  if (walk.defer && (flags & elf::SHF_ALLOC) != 0) {
    if (!walk.deferred_any) walk.plugins->add_deferred_layout_object(this);
    walk.deferred_any = true;
    deferred_sections_.push_back({i, name, relocs.shndx, relocs.type, std::vector<unsigned char>(p, p + shdr_size)});
    this->output_sections_[i] = this->deferred_section_marker();
    this->section_offsets_[i] = Base::invalid_address;
    return;
  }
  if (!ordinary && !walk.relocatable && same_section_name(name, ".eh_frame") &&
      (type == elf::SHT_PROGBITS || type == 0x70000001u) && (flags & elf::SHF_ALLOC)) {
    walk.eh_frames.push_back(i);
    return;
  }
  // Relocation sections of a final link are read by the relocation
  // tasks; they are not output sections of their own.
  if (type == elf::SHT_REL || type == elf::SHT_RELA) return;
  report_update_section(walk.layout, i, name, p, type);
  Output_section* os = place_section(walk.layout, i, name, p, relocs.shndx, relocs.type, shape);
  // Only sections that reached the output are indexed: the index names
  // offsets in the output's .debug_info.
  if (walk.index_debug_info && os != nullptr && !(flags & elf::SHF_ALLOC)) {
    if (same_section_name(name, ".debug_info") || same_section_name(name, ".zdebug_info"))
      walk.debug_info_sections.push_back(i);
    else if (same_section_name(name, ".debug_types") || same_section_name(name, ".zdebug_types"))
      walk.debug_types_sections.push_back(i);
  }
}

// .eh_frame is laid out after the other sections so that the sections
// its entries refer to already have their output sections.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::place_eh_frames(Layout_walk& walk) {
  Symbol_read_data* data = walk.data;
  for (unsigned int i : walk.eh_frames) {
    report_update_section(walk.layout, i, nullptr, header_bytes(walk.headers, i), elf::SHT_PROGBITS);
    place_eh_frame(walk.layout, data->symbols ? data->symbols->data() : nullptr, data->symbols_size,
                   data->symbol_names ? data->symbol_names->data() : nullptr, data->symbol_names_size, i,
                   header_bytes(walk.headers, i), walk.reloc_targets[i].shndx, walk.reloc_targets[i].type);
  }
}

// Each relocation section whose data section reached the output gets a
// strategy record, which its scan fills, and an output relocation
// section that the record sizes.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::place_output_reloc_sections(Layout_walk& walk) {
  uint32_t shnum = this->shnum();
  this->make_relocatable_relocs_table(shnum);
  for (unsigned int r : walk.output_reloc_sections) {
    const unsigned char* p = header_bytes(walk.headers, r);
    unsigned int data_shndx = adjust_section_index(Shdr(p).get_sh_info());
    // Reported by the first scan.
    if (data_shndx == 0 || data_shndx >= shnum) continue;
    this->section_offsets_[r] = Base::invalid_address;
    Output_section* data_os = this->output_sections_[data_shndx];
    if (data_os == nullptr) {
      this->output_sections_[r] = nullptr;
      continue;
    }
    if (data_os == this->deferred_section_marker()) {
      deferred_reloc_sections_.push_back({r, std::string(), 0, 0, std::vector<unsigned char>(p, p + shdr_size)});
      this->output_sections_[r] = this->deferred_section_marker();
      continue;
    }
    place_output_relocs(walk.layout, r, p, data_os);
  }
}

// The debugger index reads the .debug_info, then the .debug_types sections
// that reached the output.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::index_debug_sections(Layout_walk& walk) {
  Symbol_read_data* data = walk.data;
  const unsigned char* symbols = data->symbols ? data->symbols->data() : nullptr;
  for (unsigned int i : walk.debug_info_sections)
    walk.layout->scan_object_for_gdb_index(false, this, symbols, data->symbols_size, i, walk.reloc_targets[i].shndx,
                                           walk.reloc_targets[i].type);
  for (unsigned int i : walk.debug_types_sections)
    walk.layout->scan_object_for_gdb_index(true, this, symbols, data->symbols_size, i, walk.reloc_targets[i].shndx,
                                           walk.reloc_targets[i].type);
}

// The second pass reads the same tables where they lie: the views stay
// mapped for the rest of the link instead of being copied.
template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::keep_views_for_second_pass(Layout_walk& walk) {
  Symbol_read_data* data = walk.data;
  auto saved_views = std::make_unique<Second_pass_views>();
  data->section_headers->pin();
  saved_views->headers = walk.headers;
  if (data->section_names != nullptr) walk.keep_section_names();
  saved_views->names = walk.names;
  saved_views->names_size = walk.names_size;
  if (data->symbols != nullptr) {
    data->symbols->pin();
    saved_views->symbols = data->symbols->data();
    saved_views->symbols_size = data->symbols_size;
  }
  if (data->symbol_names != nullptr) {
    data->symbol_names->pin();
    saved_views->symbol_names = data->symbol_names->data();
    saved_views->symbol_names_size = data->symbol_names_size;
  }
  second_pass_views_ = std::move(saved_views);
}

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::second_pass_layout(Global_symbol_table* symtab, Output_layout* layout,
                                                             const unsigned char* headers, const char* names,
                                                             uint64_t names_size, const unsigned char* symbols,
                                                             uint64_t symbols_size, const unsigned char* symbol_names,
                                                             uint64_t symbol_names_size,
                                                             const std::vector<Section_reloc_target>& reloc_targets) {
  const uint32_t shnum = this->shnum();
  const General_options& options = link_params->options();
  const bool relocatable = options.relocatable();
  const bool emit_relocs = relocatable || options.emit_relocs();
  Section_reachability* gc = options.gc_sections() ? symtab->gc() : nullptr;
  Identical_section_folder* icf = options.fold_mode() != fold_none ? symtab->icf() : nullptr;
  const bool index_debug_info = !relocatable && options.gdb_index();
  std::vector<unsigned int> eh_frames;
  std::vector<unsigned int> output_reloc_sections;
  std::vector<unsigned int> debug_info_sections;
  std::vector<unsigned int> debug_types_sections;

  for (uint32_t i = 1; i < shnum; ++i) {
    // What the first pass dropped stays dropped.
    if (!this->is_placement_pending(i)) continue;
    const unsigned char* p = header_bytes(headers, i);
    Shdr shdr(p);
    // The first pass checked every name it kept.
    const char* name = names + shdr.get_sh_name();
    uint32_t type = shdr.get_sh_type();
    uint64_t flags = shdr.get_sh_flags();
    if (type == elf::SHT_REL || type == elf::SHT_RELA) {
      output_reloc_sections.push_back(i);
      continue;
    }
    if (!relocatable && same_section_name(name, ".eh_frame") && (type == elf::SHT_PROGBITS || type == 0x70000001u) &&
        (flags & elf::SHF_ALLOC)) {
      eh_frames.push_back(i);
      continue;
    }
    // Only allocated sections can be garbage or folded: debug and other
    // unloaded sections always stay.
    if ((flags & elf::SHF_ALLOC) && gc != nullptr && !gc->is_section_live(this, i)) {
      if (options.print_gc_sections())
        report_info(_("%s: removing unused section from '%s' in file '%s'"), linker_program_name, name,
                    this->name().c_str());
      this->section_offsets_[i] = Base::invalid_address;
      continue;
    }
    if ((flags & elf::SHF_ALLOC) && icf != nullptr && icf->check_section_folded(this, i)) {
      if (options.print_icf_sections()) {
        auto kept = icf->get_folded_section(this, i);
        report_info(_("%s: ICF folding section '%s' in file '%s' into '%s' in file '%s'"), linker_program_name, name,
                    this->name().c_str(), kept.first->section_name(kept.second).c_str(), kept.first->name().c_str());
      }
      this->section_offsets_[i] = Base::invalid_address;
      continue;
    }
    Output_section* os = place_section(layout, i, name, p, reloc_targets[i].shndx, reloc_targets[i].type);
    if (index_debug_info && os != nullptr && !(flags & elf::SHF_ALLOC)) {
      if (same_section_name(name, ".debug_info") || same_section_name(name, ".zdebug_info"))
        debug_info_sections.push_back(i);
      else if (same_section_name(name, ".debug_types") || same_section_name(name, ".zdebug_types"))
        debug_types_sections.push_back(i);
    }
  }
  // The pending marks must be gone before the .eh_frame entries ask which
  // sections they describe: what was not placed above is not included.
  this->clear_placement_pending();

  for (unsigned int i : eh_frames) {
    place_eh_frame(layout, symbols, symbols_size, symbol_names, symbol_names_size, i, header_bytes(headers, i),
                   reloc_targets[i].shndx, reloc_targets[i].type);
  }

  // --emit-relocs: the relocations of the sections that stayed go out
  // with them, as in a layout of one pass.
  if (emit_relocs) {
    this->make_relocatable_relocs_table(shnum);
    for (unsigned int r : output_reloc_sections) {
      const unsigned char* p = header_bytes(headers, r);
      unsigned int data_shndx = adjust_section_index(Shdr(p).get_sh_info());
      this->section_offsets_[r] = Base::invalid_address;
      if (data_shndx == 0 || data_shndx >= shnum) continue;
      Output_section* data_os = this->output_sections_[data_shndx];
      if (data_os == nullptr) continue;
      place_output_relocs(layout, r, p, data_os);
    }
  }

  for (unsigned int i : debug_info_sections)
    layout->scan_object_for_gdb_index(false, this, symbols, symbols_size, i, reloc_targets[i].shndx,
                                      reloc_targets[i].type);
  for (unsigned int i : debug_types_sections)
    layout->scan_object_for_gdb_index(true, this, symbols, symbols_size, i, reloc_targets[i].shndx,
                                      reloc_targets[i].type);
}

template <int size, bool big_endian>
Output_section* Sized_relobj_file<size, big_endian>::place_section(Output_layout* layout, unsigned int shndx,
                                                                   const char* name, const unsigned char* shdr,
                                                                   unsigned int reloc_shndx, unsigned int reloc_type,
                                                                   const Section_output_name* output_name) {
  uint64_t offset = 0;
  Output_section* os = layout->place_input_section<size, big_endian>(this, shndx, name, shdr, reloc_shndx, reloc_type,
                                                                     &offset, output_name);
  this->output_sections_[shndx] = os;
  // The add after the walk gives the section its offset.
  if (offset == Output_layout::deferred_offset) return os;
  if (offset == ~uint64_t{0}) {
    // Its place inside the output section is known only once that is
    // final: relocations wait for the section's own write.
    this->section_offsets_[shndx] = Base::invalid_address;
    if (reloc_shndx != 0) this->set_relocs_must_follow_section_writes();
  } else {
    this->do_set_section_offset(shndx, offset);
  }
  return os;
}

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::place_eh_frame(Output_layout* layout, const unsigned char* symbols,
                                                         uint64_t symbols_size, const unsigned char* symbol_names,
                                                         uint64_t symbol_names_size, unsigned int shndx,
                                                         const unsigned char* shdr, unsigned int reloc_shndx,
                                                         unsigned int reloc_type) {
  internal_assert(has_eh_frame_);
  uint64_t offset = 0;
  Output_section* os = layout->layout_eh_frame<size, big_endian>(
      this, symbols, symbols_size, symbol_names, symbol_names_size, shndx, shdr, reloc_shndx, reloc_type, &offset);
  this->output_sections_[shndx] = os;
  if (os != nullptr && offset != ~uint64_t{0}) {
    this->do_set_section_offset(shndx, offset);
    return;
  }
  // Its entries went into the merged unwind data.
  discarded_eh_frame_shndxs_.push_back(shndx);
  this->section_offsets_[shndx] = Base::invalid_address;
  if (os != nullptr && reloc_shndx != 0) this->set_relocs_must_follow_section_writes();
}

template <int size, bool big_endian>
void Sized_relobj_file<size, big_endian>::place_output_relocs(Output_layout* layout, unsigned int reloc_shndx,
                                                              const unsigned char* shdr, Output_section* data_section) {
  // The strategy record is filled by the section's scan and sizes the
  // output relocation section.
  Reloc_strategy_record* record = new Reloc_strategy_record;
  this->set_relocatable_relocs(reloc_shndx, record);
  this->output_sections_[reloc_shndx] =
      layout->layout_reloc<size, big_endian>(this, reloc_shndx, shdr, data_section, record);
}

template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::find_group_signature(unsigned int group_shndx, const Shdr& group,
                                                               const unsigned char* section_headers,
                                                               const char* section_names, uint64_t section_names_size,
                                                               std::string_view* signature_out) {
  // The signature: the name of the symbol sh_info names in the symbol
  // table sh_link names; every index is checked against the file.
  uint32_t shnum = this->shnum();
  unsigned int symtab_index = adjust_section_index(group.get_sh_link());
  unsigned int symndx = group.get_sh_info();
  if (symtab_index == 0 || symtab_index >= shnum) {
    this->error(_("section group %u info %u out of range"), group_shndx, symndx);
    return false;
  }
  Shdr symtab_header(header_bytes(section_headers, symtab_index));
  if (symndx >= symtab_header.get_sh_size() / sym_size) {
    this->error(_("section group %u info %u out of range"), group_shndx, symndx);
    return false;
  }
  const unsigned char* sym_bytes =
      this->view(symtab_header.get_sh_offset() + static_cast<uint64_t>(symndx) * sym_size, sym_size, false, false);
  Sym sym(sym_bytes);
  unsigned int strtab_index = adjust_section_index(symtab_header.get_sh_link());
  uint64_t strtab_size = 0;
  const char* strtab = nullptr;
  if (strtab_index < shnum) {
    Shdr strtab_header(header_bytes(section_headers, strtab_index));
    strtab_size = strtab_header.get_sh_size();
    if (strtab_size != 0)
      strtab = reinterpret_cast<const char*>(this->view(strtab_header.get_sh_offset(), strtab_size, false, true));
    strtab_size = strtab == nullptr ? 0 : [&] {
      uint64_t n = strtab_size;
      while (n > 0 && strtab[n - 1] != '\0') --n;
      return n;
    }();
  }
  uint32_t st_name = sym.get_st_name();
  if (st_name >= strtab_size) {
    this->error(_("symbol %u name offset %u out of range"), symndx, st_name);
    return false;
  }
  // Views into the mapped tables, which end in a null: no copy per group.
  std::string_view signature = strtab + st_name;
  if (signature.empty() && (sym.get_st_info() & 0xf) == elf::STT_SECTION) {
    unsigned int shndx = sym.get_st_shndx();
    bool ordinary = shndx < elf::SHN_LORESERVE;
    if (shndx == elf::SHN_XINDEX) {
      shndx = extended_section_index(symndx);
      ordinary = true;
    }
    if (!ordinary || shndx >= shnum) {
      this->error(_("symbol %u invalid section index %u"), symndx, shndx);
      return false;
    }
    Shdr target(header_bytes(section_headers, shndx));
    if (target.get_sh_name() < section_names_size) signature = section_names + target.get_sh_name();
  }

  *signature_out = signature;
  return true;
}

template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::admit_section_group(Global_symbol_table* symtab, Output_layout* layout,
                                                              unsigned int group_shndx, const char* group_name,
                                                              const unsigned char* section_headers,
                                                              const char* section_names, uint64_t section_names_size,
                                                              const Group_signature_shape* shape,
                                                              const uint16_t* member_lengths, std::vector<bool>* omit) {
  uint32_t shnum = this->shnum();
  Shdr group(header_bytes(section_headers, group_shndx));
  uint64_t group_size = group.get_sh_size();
  size_t count = group_size / 4;
  const unsigned char* words = count == 0 ? nullptr : this->view(group.get_sh_offset(), count * 4, false, false);
  uint32_t flags = count == 0 ? 0 : elf::read_value<big_endian, uint32_t>(words);

  std::string_view signature;
  uint64_t signature_hash;
  // A signature worked out ahead lies in the symbol or section names,
  // which stay mapped; one read here may come from another table.
  const bool lasting_signature = shape != nullptr;
  if (shape != nullptr) {
    signature = std::string_view(shape->name, shape->length);
    signature_hash = shape->hash;
  } else {
    if (!find_group_signature(group_shndx, group, section_headers, section_names, section_names_size, &signature))
      return false;
    signature_hash = Output_layout::comdat_signature_hash(signature);
  }

  bool is_comdat = (flags & elf::GRP_COMDAT) != 0;
  bool include = true;
  Kept_section* kept = nullptr;
  if (is_comdat)
    include = layout->register_comdat_signature(signature, signature_hash, this, group_shndx, true, true, &kept,
                                                lasting_signature);
  if (is_comdat && include && layout->incremental_inputs() != nullptr)
    report_comdat_group(layout, this, std::string(signature).c_str());
  std::vector<unsigned int> members;
  // The kept copy's members, named where they lie in the section names.
  Kept_section::Member* kept_members =
      include && is_comdat && count >= 2 ? layout->comdat_member_room(count - 1) : nullptr;
  size_t kept_member_count = 0;
  if (count < 2) {
    if (!include) return false;
    if (link_params->options().relocatable())
      layout->layout_group<size, big_endian>(symtab, this, group_shndx, group_name, std::string(signature).c_str(),
                                             header_bytes(section_headers, group_shndx), flags, &members);
    return true;
  }
  for (size_t w = 1; w < count; ++w) {
    unsigned int member = adjust_section_index(elf::read_value<big_endian, uint32_t>(words + 4 * w));
    if (include && link_params->options().relocatable()) members.push_back(member);
    if (member >= shnum) {
      this->error(_("section %u in section group %u out of range"), member, group_shndx);
      continue;
    }
    if (member < group_shndx)
      this->error(_("invalid section group %u refers to earlier section %u"), group_shndx, member);
    Shdr member_header(header_bytes(section_headers, member));
    if (member_header.get_sh_name() >= section_names_size) continue;
    // The reading worked out the names' lengths where it could.
    const char* member_text = section_names + member_header.get_sh_name();
    const uint16_t known_length =
        member_lengths != nullptr ? member_lengths[member] : Symbol_read_data::no_member_length;
    const std::string_view member_name = known_length != Symbol_read_data::no_member_length
                                             ? std::string_view(member_text, known_length)
                                             : std::string_view(member_text);
    uint64_t member_size = member_header.get_sh_size();
    if (include) {
      if (is_comdat)
        kept_members[kept_member_count++] =
            Kept_section::Member{member_name.data(), member_name.size(), member, member_size};
      continue;
    }
    (*omit)[member] = true;
    if (is_comdat && kept->object() != nullptr) {
      unsigned int kept_shndx;
      uint64_t kept_size;
      if (kept->is_comdat()) {
        if (kept->find_comdat_section(member_name, &kept_shndx, &kept_size) && kept_size == member_size)
          set_kept_copy(member, kept->object(), kept_shndx);
      } else if (count == 2 && kept->linkonce_size() == member_size) {
        set_kept_copy(member, kept->object(), kept->shndx());
      }
    }
  }
  if (kept_members != nullptr) layout->add_comdat_sections(kept, kept_members, kept_member_count);
  if (include && link_params->options().relocatable())
    layout->layout_group<size, big_endian>(symtab, this, group_shndx, group_name, std::string(signature).c_str(),
                                           header_bytes(section_headers, group_shndx), flags, &members);
  return include;
}

template <int size, bool big_endian>
bool Sized_relobj_file<size, big_endian>::admit_linkonce_section(Output_layout* layout, unsigned int shndx,
                                                                 const char* name, const unsigned char* shdr) {
  uint64_t section_size = Shdr(shdr).get_sh_size();
  static const char text_prefix[] = ".gnu.linkonce.t.";
  const char* short_name =
      strncmp(name, text_prefix, sizeof text_prefix - 1) == 0 ? name + sizeof text_prefix - 1 : strrchr(name, '.') + 1;
  Kept_section* kept1 = nullptr;
  Kept_section* kept2 = nullptr;
  // Both names lie in the section names, which stay mapped.
  bool include1 = layout->register_comdat_signature(short_name, this, shndx, false, false, &kept1, true);
  bool include2 = layout->register_comdat_signature(name, this, shndx, false, true, &kept2, true);
  if (!include2) {
    if (kept2->object() != nullptr && !kept2->is_comdat() && kept2->linkonce_size() == section_size)
      set_kept_copy(shndx, kept2->object(), kept2->shndx());
  } else if (!include1) {
    unsigned int member;
    uint64_t member_size;
    if (kept1->object() != nullptr && kept1->is_comdat() && kept1->find_single_comdat_section(&member, &member_size) &&
        member_size == section_size)
      set_kept_copy(shndx, kept1->object(), member);
  } else {
    kept1->set_linkonce_size(section_size);
    kept2->set_linkonce_size(section_size);
  }
  return include1 && include2;
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                                           \
  template void Sized_relobj_file<size, big_endian>::do_layout(Global_symbol_table*, Output_layout*,                   \
                                                               Symbol_read_data*);                                     \
  template bool Sized_relobj_file<size, big_endian>::admit_section_group(                                              \
      Global_symbol_table*, Output_layout*, unsigned int, const char*, const unsigned char*, const char*, uint64_t,    \
      const Group_signature_shape*, const uint16_t*, std::vector<bool>*);                                              \
  template bool Sized_relobj_file<size, big_endian>::admit_linkonce_section(Output_layout*, unsigned int, const char*, \
                                                                            const unsigned char*);                     \
  template Output_section* Sized_relobj_file<size, big_endian>::place_section(                                         \
      Output_layout*, unsigned int, const char*, const unsigned char*, unsigned int, unsigned int,                     \
      const Section_output_name*);                                                                                     \
  template void Sized_relobj_file<size, big_endian>::place_eh_frame(Output_layout*, const unsigned char*, uint64_t,    \
                                                                    const unsigned char*, uint64_t, unsigned int,      \
                                                                    const unsigned char*, unsigned int, unsigned int); \
  template void Sized_relobj_file<size, big_endian>::place_output_relocs(Output_layout*, unsigned int,                 \
                                                                         const unsigned char*, Output_section*);       \
  template void Sized_relobj_file<size, big_endian>::find_reloc_targets(const unsigned char*, bool,                    \
                                                                        std::vector<Section_reloc_target>*);           \
  template void Sized_relobj_file<size, big_endian>::report_update_section(Output_layout*, unsigned int, const char*,  \
                                                                           const unsigned char*, uint32_t);            \
  template bool Sized_relobj_file<size, big_endian>::walk_sections(Layout_walk&);                                      \
  template void Sized_relobj_file<size, big_endian>::decide_omission(Layout_walk&, unsigned int, const char*,          \
                                                                     const unsigned char*, bool);                      \
  template bool Sized_relobj_file<size, big_endian>::admit_section(Layout_walk&, unsigned int, const char*,            \
                                                                   const unsigned char*, bool);                        \
  template void Sized_relobj_file<size, big_endian>::keep_pending_section(Layout_walk&, unsigned int, const char*,     \
                                                                          const unsigned char*);                       \
  template void Sized_relobj_file<size, big_endian>::place_or_defer_section(                                           \
      Layout_walk&, unsigned int, const char*, const unsigned char*, bool, const Section_output_name*);                \
  template void Sized_relobj_file<size, big_endian>::place_eh_frames(Layout_walk&);                                    \
  template void Sized_relobj_file<size, big_endian>::place_output_reloc_sections(Layout_walk&);                        \
  template void Sized_relobj_file<size, big_endian>::index_debug_sections(Layout_walk&);                               \
  template void Sized_relobj_file<size, big_endian>::keep_views_for_second_pass(Layout_walk&);                         \
  template void Sized_relobj_file<size, big_endian>::second_pass_layout(                                               \
      Global_symbol_table*, Output_layout*, const unsigned char*, const char*, uint64_t, const unsigned char*,         \
      uint64_t, const unsigned char*, uint64_t, const std::vector<Section_reloc_target>&);                             \
  template bool Sized_relobj_file<size, big_endian>::find_group_signature(                                             \
      unsigned int, const Shdr&, const unsigned char*, const char*, uint64_t, std::string_view*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
