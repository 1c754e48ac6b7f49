// Output_layout, first half: deciding whether an input section reaches the
// output, which output section takes it, how output sections are found or
// made and ordered inside their segments, the signature table of COMDAT
// groups, the section-ordering file, and the attachment of sections to
// program segments.
#include "linker/input/plugin.h"
#include "linker/output/layout.h"

#include "linker/input/dynobj.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/section-names.h"
#include "linker/base/target.h"
#include "linker/base/worker-team.h"
#include "linker/debug/compressed-output.h"
#include "linker/debug/gdb-index.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/eh-frame.h"
#include "linker/output/reduced-debug.h"
#include "linker/input/gc-icf.h"
#include "linker/script/script.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"
#include "utility/filenames.h"

namespace quarry {

namespace {

bool ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

// The default mapping of input names to output names; first match wins.
// An empty output names a row that matches the exact name only.
struct Name_mapping {
  const char* from;
  bool exact;
  const char* to;
};

const Name_mapping default_section_names[] = {
    {".text.", false, ".text"},
    {".rodata.", false, ".rodata"},
    {".data.rel.ro.local.", false, ".data.rel.ro.local"},
    {".data.rel.ro.local", true, ".data.rel.ro.local"},
    {".data.rel.ro.", false, ".data.rel.ro"},
    {".data.rel.ro", true, ".data.rel.ro"},
    {".data.", false, ".data"},
    {".bss.", false, ".bss"},
    {".tdata.", false, ".tdata"},
    {".tbss.", false, ".tbss"},
    {".init_array.", false, ".init_array"},
    {".fini_array.", false, ".fini_array"},
    {".sdata.", false, ".sdata"},
    {".sbss.", false, ".sbss"},
    {".sdata2.", false, ".sdata"},
    {".sbss2.", false, ".sbss"},
    {".lrodata.", false, ".lrodata"},
    {".ldata.", false, ".ldata"},
    {".lbss.", false, ".lbss"},
    {".gcc_except_table.", false, ".gcc_except_table"},
    {".gnu.linkonce.d.rel.ro.local.", false, ".data.rel.ro.local"},
    {".gnu.linkonce.d.rel.ro.", false, ".data.rel.ro"},
    {".gnu.linkonce.t.", false, ".text"},
    {".gnu.linkonce.r.", false, ".rodata"},
    {".gnu.linkonce.d.", false, ".data"},
    {".gnu.linkonce.b.", false, ".bss"},
    {".gnu.linkonce.s.", false, ".sdata"},
    {".gnu.linkonce.sb.", false, ".sbss"},
    {".gnu.linkonce.s2.", false, ".sdata"},
    {".gnu.linkonce.sb2.", false, ".sbss"},
    {".gnu.linkonce.wi.", false, ".debug_info"},
    {".gnu.linkonce.td.", false, ".tdata"},
    {".gnu.linkonce.tb.", false, ".tbss"},
    {".gnu.linkonce.lr.", false, ".lrodata"},
    {".gnu.linkonce.l.", false, ".ldata"},
    {".gnu.linkonce.lb.", false, ".lbss"},
    {".ARM.extab", false, ".ARM.extab"},
    {".gnu.linkonce.armextab.", false, ".ARM.extab"},
};

// Kept apart from the rows above because orphan placement under a script
// merges these names too (unwind_index_section_name); no row above matches
// them, so looking here after that table gives the same first match.
const Name_mapping unwind_index_section_names[] = {
    {".ARM.exidx", false, ".ARM.exidx"},
    {".gnu.linkonce.armexidx.", false, ".ARM.exidx"},
};

const Name_mapping text_prefix_section_names[] = {
    {".text.hot.", false, ".text.hot"},
    {".text.hot", true, ".text.hot"},
    {".text.unlikely.", false, ".text.unlikely"},
    {".text.unlikely", true, ".text.unlikely"},
    {".text.startup.", false, ".text.startup"},
    {".text.startup", true, ".text.startup"},
    {".text.exit.", false, ".text.exit"},
    {".text.exit", true, ".text.exit"},
    {".text.", false, ".text"},
};

template <size_t N>
const char* map_name(const Name_mapping (&table)[N], const char* name) {
  // Every row starts with '.', so the first two bytes rule most rows out
  // before any string comparison (a name of one byte stops at its null).
  if (name[0] != '.') return nullptr;
  for (const Name_mapping& row : table) {
    if (row.from[1] != name[1]) continue;
    if (row.exact ? strcmp(name, row.from) == 0 : section_name_starts_with(name, row.from)) return row.to;
  }
  return nullptr;
}

const char* const line_only_debug[] = {"abbrev", "info", "line", "str", "str_offsets"};
const char* const debugger_debug[] = {"abbrev", "addr",    "frame", "gdb_scripts", "info", "types",      "line",
                                      "loc",    "macinfo", "macro", "ranges",      "str",  "str_offsets"};
const char* const fast_lookup_debug[] = {"aranges", "pubnames", "gnu_pubnames", "pubtypes", "gnu_pubtypes"};

template <size_t N>
bool debug_name_in(const char* const (&list)[N], const char* name) {
  const char* rest;
  if (section_name_starts_with(name, ".debug_"))
    rest = name + 7;
  else if (section_name_starts_with(name, ".zdebug_"))
    rest = name + 8;
  else
    return false;
  for (const char* entry : list)
    if (strcmp(rest, entry) == 0) return true;
  return false;
}

bool is_debug_name(const char* name) {
  return section_name_starts_with(name, ".debug_") || section_name_starts_with(name, ".zdebug_");
}

// crtbegin.o, crtbeginS.o, crtend.o and their kin keep their .ctors where
// the old scheme expects them.
bool object_name_matches(const Relobj* object, const char* prefix) {
  if (object == nullptr) return false;
  const char* base = lbasename(object->name().c_str());
  size_t n = strlen(prefix);
  if (strncmp(base, prefix, n) != 0) return false;
  const char* rest = base + n;
  if (same_section_name(rest, ".o")) return true;
  return rest[0] != '\0' && strcmp(rest + 1, ".o") == 0;
}

// .text.unlikely, .text.exit, .text.startup, .text.hot: the letter after
// ".text." picks the one prefix to compare (every input section's name is
// ranked while the files are read).
int text_prefix_rank(const char* name) {
  if (!section_name_starts_with(name, ".text.")) return -1;
  const char* rest = name + 6;
  auto starts = [rest](const char* word, size_t length) { return strncmp(rest, word, length) == 0; };
  switch (rest[0]) {
    case 'u':
      return starts("unlikely", 8) ? 0 : -1;
    case 'e':
      return starts("exit", 4) ? 1 : -1;
    case 's':
      return starts("startup", 7) ? 2 : -1;
    case 'h':
      return starts("hot", 3) ? 3 : -1;
    default:
      return -1;
  }
}

}  // namespace

uint32_t segment_flags_from_section_flags(uint64_t flags) {
  uint32_t result = elf::PF_R;
  if ((flags & elf::SHF_WRITE) != 0) result |= elf::PF_W;
  if ((flags & elf::SHF_EXECINSTR) != 0) result |= elf::PF_X;
  return result;
}

bool Kept_section::find_comdat_section(std::string_view name, unsigned int* shndx, uint64_t* size) const {
  const Member* found = nullptr;
  if (member_count_ <= linear_members) {
    for (uint32_t i = 0; i < member_count_ && found == nullptr; ++i)
      if (std::string_view(members_[i].name, members_[i].length) == name) found = &members_[i];
  } else {
    const Member* end = members_ + member_count_;
    const Member* at = std::lower_bound(members_, end, name, [](const Member& m, std::string_view n) {
      return std::string_view(m.name, m.length) < n;
    });
    if (at != end && std::string_view(at->name, at->length) == name) found = at;
  }
  if (found == nullptr) return false;
  *shndx = found->shndx;
  *size = found->size;
  return true;
}

bool Kept_section::find_single_comdat_section(unsigned int* shndx, uint64_t* size) const {
  if (member_count_ != 1) return false;
  *shndx = members_[0].shndx;
  *size = members_[0].size;
  return true;
}

Output_layout::Output_layout(uint32_t number_of_input_files, Script_state* script)
    : number_of_input_files_(number_of_input_files),
      script_(script),
      namepool_(new Strtab_pool<char>(1)),
      sympool_(new Strtab_pool<char>(1)),
      dynpool_(new Strtab_pool<char>(1)),
      signature_names_(new Strtab_pool<char>(1)),
      free_list_(std::make_unique<Free_list>()) {
  // Section names share suffixes whatever the -O level: .rela.text ends
  // with .text.
  namepool_->set_suffix_sharing();
  segment_list_.reserve(12);
  special_outputs_.reserve(2);
  if (link_params != nullptr && link_params->options_valid() && link_params->is_incremental())
    incremental_inputs_ = new Incremental_input_log;
}

Output_layout::~Output_layout() {
  wait_for_deferred_input_sections();
  // The log asks its data whether a section took them.
  delete incremental_inputs_;
  for (Output_section* section : section_list_) delete section;
  for (Program_segment* segment : segment_list_) delete segment;
  for (Output_data* data : special_outputs_) delete data;
  for (Output_data* data : relaxation_outputs_) delete data;
  for (Output_section_data* data : script_outputs_) delete data;
  delete versions_;
  delete section_headers_;
  delete namepool_;
  delete signature_names_;
  delete sympool_;
  delete dynpool_;
}

Task_token* Output_layout::make_write_blocker(int32_t count) {
  write_blockers_.push_back(std::make_unique<Task_token>(Task_token::BLOCKER, count));
  return write_blockers_.back().get();
}

bool Output_layout::have_sections_clause() const { return script_ != nullptr && script_->saw_sections_clause(); }
bool Output_layout::have_phdrs_clause() const { return script_ != nullptr && script_->sections_plan().has_phdrs(); }

uint64_t Output_layout::abi_page_size() const {
  uint64_t given = link_params->options().max_page_size();
  return given != 0 ? given : link_params->target().abi_pagesize();
}

uint64_t Output_layout::common_page_size() const {
  uint64_t given = link_params->options().common_page_size();
  uint64_t size = given != 0 ? given : link_params->target().common_pagesize();
  uint64_t abi = abi_page_size();
  return size > abi ? abi : size;
}

bool Output_layout::is_sorted_input_name(const char* name) {
  return section_name_starts_with(name, ".ctors") || section_name_starts_with(name, ".dtors") ||
         section_name_starts_with(name, ".init_array.") || section_name_starts_with(name, ".fini_array.") ||
         text_prefix_rank(name) >= 0;
}

template <int size, bool big_endian>
bool Output_layout::include_section(Relobj*, const char* name, const unsigned char* shdr_bytes) {
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  const General_options& options = link_params->options();
  uint64_t flags = shdr.get_sh_flags();
  uint32_t type = shdr.get_sh_type();
  if (!options.relocatable() && (flags & elf::SHF_EXCLUDE) != 0) return false;
  // The compiler's table of address-significant symbols holds symbol
  // indexes of its own object, which relocatable output renumbers: kept, it
  // would name other symbols. Without it every symbol counts as
  // significant.
  if (type == 0x6fff4c03) return false;
  if (type >= 0x60000000 && type <= 0x7fffffff) return link_params->target().do_keep_special_section_type(type);
  switch (type) {
    case elf::SHT_NULL:
    case elf::SHT_SYMTAB:
    case elf::SHT_DYNSYM:
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_SYMTAB_SHNDX:
      return false;
    case elf::SHT_STRTAB:
      return !same_section_name(name, ".dynstr") && !same_section_name(name, ".strtab") &&
             !same_section_name(name, ".shstrtab");
    case elf::SHT_RELA:
    case elf::SHT_REL:
    case elf::SHT_GROUP:
      // Under -r these reach the relocation and group layout instead.
      internal_assert(!options.relocatable());
      return false;
    case elf::SHT_PROGBITS:
      if ((flags & elf::SHF_ALLOC) == 0) {
        if (options.strip_debug() &&
            (section_name_starts_with(name, ".debug") || section_name_starts_with(name, ".zdebug") ||
             section_name_starts_with(name, ".gnu.linkonce.wi.") || section_name_starts_with(name, ".line") ||
             section_name_starts_with(name, ".stab") || section_name_starts_with(name, ".pdr")))
          return false;
        if (options.strip_debug_non_line() && is_debug_name(name) && !debug_name_in(line_only_debug, name))
          return false;
        if (options.strip_debug_pellion() && is_debug_name(name) && !debug_name_in(debugger_debug, name)) return false;
        if (options.gdb_index() && debug_name_in(fast_lookup_debug, name)) return false;
        if (options.strip_lto_sections() && !options.relocatable() && section_name_starts_with(name, ".gnu.lto_"))
          return false;
      }
      return !same_section_name(name, ".gnu_debuglink");
    default:
      return true;
  }
}

template <int size, bool big_endian>
Output_section* Output_layout::do_place_input_section(Relobj* object, unsigned int shndx, const char* name,
                                                      const unsigned char* shdr_bytes, unsigned int reloc_shndx,
                                                      unsigned int, uint64_t* offset_out,
                                                      const Section_output_name* output_name) {
  *offset_out = 0;
  // The reading worked out what the name alone decides.
  const bool read_ahead = output_name != nullptr && output_name->name != nullptr;
  if (!(read_ahead ? output_name->included : include_section<size, big_endian>(object, name, shdr_bytes)))
    return nullptr;
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  const General_options& options = link_params->options();
  uint32_t type = shdr.get_sh_type();
  uint64_t flags = shdr.get_sh_flags();
  // Thread-local data is initialised bytes or zeros; a TLS section of any
  // other type has no place in the TLS segment.
  if ((flags & elf::SHF_TLS) != 0 && type != elf::SHT_PROGBITS && type != elf::SHT_NOBITS) {
    object->error(_("TLS section %s has unexpected type %#x"), name, type);
    return nullptr;
  }
  // Each thread gets a writable copy of the image: a read-only TLS section
  // cannot share the writable TLS output with the others.
  if ((flags & elf::SHF_TLS) != 0 && (flags & elf::SHF_WRITE) == 0) {
    object->error(_("TLS section %s is not writable"), name);
    return nullptr;
  }
  bool relocatable = options.relocatable();
  bool script = have_sections_clause();

  Output_section* os;
  if (relocatable && (flags & elf::SHF_GROUP) != 0) {
    // Every group member stays a section of its own under -r.
    const char* pooled = namepool_->add_c_string(name, true, nullptr);
    os = build_output_section(pooled, type, flags & ~uint64_t{elf::SHF_COMPRESSED}, PLACE_UNSET, false);
  } else if (auto request =
                 segment_requests_.empty() ? segment_requests_.end() : segment_requests_.find({object, shndx});
             request != segment_requests_.end()) {
    // A plug-in keeps this section in a segment of its own, under the
    // output section name it gave.
    const Unique_segment_request* r = request->second;
    Strtab_key key = 0;
    const char* pooled = namepool_->add_c_string(r->name.c_str(), true, &key);
    os = find_or_make_output_section(pooled, static_cast<uint32_t>(key), type, flags & ~input_only_section_flags,
                                     PLACE_UNSET, false);
    if (!os->is_unique_segment()) os->set_unique_segment(r->flags, r->align);
  } else {
    size_t known = section_list_.size();
    if (output_name != nullptr && output_name->name != nullptr && !relocatable && !script) {
      // As choose_output_section maps an input section's name, with the
      // mapping and its hash worked out ahead.
      internal_assert(!sections_are_attached_);
      Strtab_key key = 0;
      const char* pooled =
          namepool_->add_with_hash(output_name->name, output_name->length, output_name->hash, true, &key);
      os = find_or_make_output_section(pooled, static_cast<uint32_t>(key), type, flags & ~input_only_section_flags,
                                       PLACE_UNSET, false);
    } else {
      os = choose_output_section(object, name, type, flags, true, PLACE_UNSET, false, false, true);
    }
    if (os == nullptr) return nullptr;
    // One output section is either loaded or not: an input that disagrees
    // with a same-named section on SHF_ALLOC cannot be laid out.
    // A section's SHF_ALLOC never changes once made, so the kinds made
    // under each name tell at once whether another one disagrees (a
    // script's orphans can make thousands of output sections).
    bool conflict = !os->is_noload() && ((os->flags() ^ flags) & elf::SHF_ALLOC) != 0;
    if (!conflict && !os->is_noload() && section_list_.size() > known) {
      int other = (flags & elf::SHF_ALLOC) != 0 ? 2 : 1;
      conflict = (section_kinds_by_name_[os->name()] & other) != 0;
    }
    if (conflict) {
      object->error(_("section %s is %s here but not in another input of that name"), name,
                    (flags & elf::SHF_ALLOC) != 0 ? "allocated" : "unallocated");
      return nullptr;
    }
  }

  bool must_sort = false;
  if (!script && !relocatable && (!read_ahead || output_name->sorted_name)) {
    bool ctors_exact = same_section_name(name, ".ctors") || same_section_name(name, ".dtors");
    if (section_name_starts_with(name, ".ctors.") || section_name_starts_with(name, ".dtors.") ||
        section_name_starts_with(name, ".init_array.") || section_name_starts_with(name, ".fini_array.") ||
        (ctors_exact && options.ctors_in_init_array()))
      must_sort = true;
    if (options.text_reorder() && !section_ordering_specified_ && text_prefix_rank(name) >= 0) must_sort = true;
    bool from_ctors = same_section_name(name, ".ctors") || section_name_starts_with(name, ".ctors.");
    bool from_dtors = same_section_name(name, ".dtors") || section_name_starts_with(name, ".dtors.");
    uint64_t word = static_cast<uint64_t>(size / 8);
    if (((from_ctors && same_section_name(os->name(), ".init_array")) ||
         (from_dtors && same_section_name(os->name(), ".fini_array"))) &&
        shdr.get_sh_size() > word)
      moved_ctors_.insert({object, shndx});
  }

  // The unwind-frame section's own merger reads and changes it as frames
  // come: its inputs are added at once.
  if (os != eh_frame_section_ && defers_input_sections()) {
    const Output_section::Deferred_input input{object, name, shdr_bytes, shndx, reloc_shndx, must_sort};
    if (os->deferred_input_count() == 0) deferring_sections_.push_back(os);
    os->defer_input_section(this, &Output_layout::add_deferred_inputs<size, big_endian>, input);
    *offset_out = deferred_offset;
    input_section_added_ = true;
    note_placed_bytes(os, flags, shdr.get_sh_size());
    return os;
  }
  int64_t offset =
      add_to_output_section<size, big_endian>(os, object, shndx, name, shdr_bytes, reloc_shndx, must_sort, script);
  if (offset == Output_section::refused_input) return nullptr;
  *offset_out = static_cast<uint64_t>(offset);
  input_section_added_ = true;
  note_placed_bytes(os, flags, shdr.get_sh_size());
  return os;
}

// The placed bytes are raised in steps: each raise costs the zeroing
// thread a wake and the file system a reservation of its own.
constexpr uint64_t placed_zero_step = uint64_t{4} << 20;

// Merged inputs shrink when pooled, compressed ones change size, and a
// section without file bytes has none to zero: only the others are a floor
// for the file's length. The unwind frames shrink a little; a length raised
// past the end is cut off when the file is opened.
void Output_layout::note_placed_bytes(const Output_section* os, uint64_t flags, uint64_t size) {
  if (!zero_while_placing_ || os->type() == elf::SHT_NOBITS || (flags & (elf::SHF_MERGE | elf::SHF_COMPRESSED)) != 0)
    return;
  placed_bytes_ += size;
  if (placed_bytes_ - placed_bytes_raised_ < placed_zero_step) return;
  placed_bytes_raised_ = placed_bytes_;
  zero_output_ahead(static_cast<int64_t>(std::min<uint64_t>(placed_bytes_, INT64_MAX)));
}

template <int size, bool big_endian>
int64_t Output_layout::add_to_output_section(Output_section* os, Relobj* object, unsigned int shndx, const char* name,
                                             const unsigned char* shdr_bytes, unsigned int reloc_shndx, bool must_sort,
                                             bool script) {
  if (must_sort) os->set_must_sort_attached_input_sections();
  uint64_t old_flags = os->flags();
  int64_t offset = os->add_input_section<size, big_endian>(this, object, shndx, name, shdr_bytes, reloc_shndx, script);
  if (offset == Output_section::refused_input) return offset;
  uint64_t changed = (old_flags ^ os->flags()) & (elf::SHF_WRITE | elf::SHF_EXECINSTR);
  if ((os->flags() & elf::SHF_ALLOC) != 0 && changed != 0) os->set_order(default_section_order(os, false));
  return offset;
}

template <int size, bool big_endian>
void Output_layout::add_deferred_inputs(Output_layout* layout, Output_section* os,
                                        const std::vector<Output_section::Deferred_input>& inputs) {
  for (const Output_section::Deferred_input& input : inputs) {
    const uint64_t flags = elf::Shdr<size, big_endian>(input.shdr).get_sh_flags();
    const bool constants = (flags & elf::SHF_MERGE) != 0 && (flags & elf::SHF_STRINGS) == 0;
    std::optional<Hold_lock> hold;
    if (constants) hold.emplace(layout->constant_merge_lock_);
    const int64_t offset = layout->add_to_output_section<size, big_endian>(
        os, input.object, input.shndx, input.name, input.shdr, input.reloc_shndx, input.must_sort, false);
    hold.reset();
    // A merged section (offset -1) never has relocations of its own, so
    // none of these must wait for the section's write (see place_section).
    bool refused = offset == Output_section::refused_input;
    input.object->set_deferred_placement(input.shndx, refused, refused ? 0 : static_cast<uint64_t>(offset));
  }
}

bool Output_layout::defers_input_sections() {
  if (defer_input_sections_ < 0) {
    // Relocatable and incremental output, scripts, plug-ins, section
    // orderings and --emit-relocs place inputs by state that the adds
    // build, and the debugger index reads the offsets of .debug_info while
    // the walk goes on: they add at once.
    const General_options& options = link_params->options();
    bool defer = helper_threads(Helper_stage::middle) > 1 && !options.relocatable() && !options.emit_relocs() &&
                 !options.gdb_index() && !link_params->is_incremental() && !have_sections_clause() &&
                 options.plugin_set() == nullptr && !section_ordering_specified_ && segment_requests_.empty();
    defer_input_sections_ = defer ? 1 : 0;
  }
  return walking_archive_ && defer_input_sections_ == 1;
}

std::vector<Output_section*> Output_layout::take_deferring_sections() {
  std::vector<Output_section*> sections;
  sections.swap(deferring_sections_);
  std::sort(sections.begin(), sections.end());
  sections.erase(std::unique(sections.begin(), sections.end()), sections.end());
  // The longest first, so that no thread starts one late.
  std::stable_sort(sections.begin(), sections.end(), [](const Output_section* a, const Output_section* b) {
    return a->deferred_input_count() > b->deferred_input_count();
  });
  return sections;
}

void Output_layout::add_inputs_of(const std::vector<Output_section*>& sections) {
  Worker_team team(helper_threads(Helper_stage::middle));
  team.for_each_index(sections.size(), [&](size_t k) { sections[k]->add_deferred_inputs(); });
}

void Output_layout::add_deferred_input_sections() {
  wait_for_deferred_input_sections();
  if (deferring_sections_.empty()) return;
  add_inputs_of(take_deferring_sections());
}

void Output_layout::start_deferred_input_sections() {
  // While one runs, nothing new waits: the walk lays out no object before
  // it is done.
  if (deferred_adds_.joinable() || deferring_sections_.empty()) return;
  adding_sections_ = take_deferring_sections();
  if (!start_thread(&deferred_adds_, [this] { add_inputs_of(adding_sections_); })) {
    add_inputs_of(adding_sections_);
    adding_sections_.clear();
  }
}

void Output_layout::wait_for_deferred_input_sections() {
  if (!deferred_adds_.joinable()) return;
  deferred_adds_.join();
  adding_sections_.clear();
}

template <int size, bool big_endian>
Output_section* Output_layout::do_layout_eh_frame(Relobj* object, const unsigned char* symbols, uint64_t symbols_size,
                                                  const unsigned char* symbol_names, uint64_t names_size,
                                                  unsigned int shndx, const unsigned char* shdr_bytes,
                                                  unsigned int reloc_shndx, unsigned int reloc_type, uint64_t* offset) {
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  uint32_t type = shdr.get_sh_type();
  internal_assert(type == elf::SHT_PROGBITS || type == 0x70000001u);
  internal_assert((shdr.get_sh_flags() & elf::SHF_ALLOC) != 0);
  *offset = 0;
  Output_section* os = make_unwind_frame_section(object);
  if (os == nullptr) return nullptr;
  if ((os->flags() & elf::SHF_ALLOC) == 0) {
    object->error(_("section %s is %s here but not in another input of that name"), ".eh_frame", "allocated");
    return nullptr;
  }
  internal_assert(os == eh_frame_section_);

  if (!link_params->is_incremental()) {
    Eh_input_result result = eh_frame_data_->add_eh_frame_input<size, big_endian>(
        object, symbols, symbols_size, symbol_names, names_size, shndx, reloc_shndx, reloc_type);
    if (result == eh_input_merged) {
      uint64_t old_flags = os->flags();
      os->merge_input_section_flags(shdr.get_sh_flags());
      // A writable unwind table is written by the dynamic linker's
      // relocations, then protected again.
      if (((old_flags ^ os->flags()) & (elf::SHF_WRITE | elf::SHF_EXECINSTR)) != 0) {
        os->set_is_relro();
        os->set_order(PLACE_RELRO);
      }
      *offset = ~uint64_t{0};
      input_section_added_ = true;
      return os;
    }
    // The terminator of crtend follows the merged records.
    if (result == eh_input_end_marker) attach_eh_frame_data();
  }
  // An incremental link ends the section with a terminator of its own,
  // after the patch space: an input's trailing terminator (crtend's is all
  // of its section) would stand before it and hide the frames that follow,
  // and those an update adds, from an unwinder that scans the section. The
  // input is taken without that word, and at the records' own alignment of
  // 4: padding to 8 between inputs would be a zero word too (unwinders
  // read the records' fields unaligned).
  unsigned char trimmed[elf::Shdr<size, big_endian>::record_size];
  if (link_params->is_incremental() && shdr.get_sh_addralign() > 4) {
    memcpy(trimmed, shdr_bytes, sizeof trimmed);
    elf::Shdr_write<size, big_endian>(trimmed).put_sh_addralign(4);
    shdr_bytes = trimmed;
  }
  if (link_params->is_incremental() && shdr.get_sh_size() >= 4) {
    uint64_t length = 0;
    const unsigned char* bytes = object->section_contents(shndx, &length, false);
    uint64_t at = 0;
    while (bytes != nullptr && length >= 4 && at < length - 4) {
      const uint64_t record = elf::read_value<big_endian, uint32_t>(bytes + at);
      if (record == 0 || record == 0xffffffffu || record + 4 > length - 4 - at) break;
      at += 4 + record;
    }
    if (bytes != nullptr && length >= 4 && at == length - 4 && elf::read_value<big_endian, uint32_t>(bytes + at) == 0) {
      if (at == 0) return nullptr;
      if (shdr_bytes != trimmed) memcpy(trimmed, shdr_bytes, sizeof trimmed);
      elf::Shdr_write<size, big_endian>(trimmed).put_sh_size(at);
      shdr_bytes = trimmed;
    }
  }
  // An incremental link keeps each input's frames as they are, in the one
  // .eh_frame output the merged frames would have gone to: the x86-64
  // unwind type is the same contents under a processor-specific name, and
  // a second output of that type could not be kept in place by an update.
  if (type != elf::SHT_PROGBITS) {
    unsigned char plain[elf::Shdr<size, big_endian>::record_size];
    memcpy(plain, shdr_bytes, sizeof plain);
    elf::Shdr_write<size, big_endian>(plain).put_sh_type(elf::SHT_PROGBITS);
    return do_place_input_section<size, big_endian>(object, shndx, ".eh_frame", plain, reloc_shndx, reloc_type, offset);
  }
  return do_place_input_section<size, big_endian>(object, shndx, ".eh_frame", shdr_bytes, reloc_shndx, reloc_type,
                                                  offset);
}

Output_section* Output_layout::make_unwind_frame_section(const Relobj* object) {
  Output_section* os = choose_output_section(object, ".eh_frame", elf::SHT_PROGBITS, elf::SHF_ALLOC, false,
                                             PLACE_EH_FRAME, false, false, false);
  if (os == nullptr || eh_frame_section_ != nullptr) return os;
  eh_frame_section_ = os;
  eh_frame_data_ = new Eh_frame;
  const General_options& options = link_params->options();
  if (options.eh_frame_hdr()) {
    Output_section* hdr = choose_output_section(nullptr, ".eh_frame_hdr", elf::SHT_PROGBITS, elf::SHF_ALLOC, false,
                                                PLACE_EH_FRAME, false, false, false);
    if (hdr != nullptr) {
      Eh_frame_hdr* header = new Eh_frame_hdr(os, eh_frame_data_);
      if (link_params->is_incremental()) header->set_rebuilt_from_output();
      // An update rewrites the header whole in the room it had.
      if (hdr->has_fixed_layout()) header->take_room(std::max<uint64_t>(hdr->data_size(), 12));
      hdr->append_section_data(header);
      eh_frame_data_->attach_header(header);
      // The table reads the relocated .eh_frame back.
      hdr->set_after_input_sections();
      eh_frame_hdr_section_ = hdr;
      if (!have_sections_clause() || !have_phdrs_clause()) {
        Program_segment* segment = make_output_segment(elf::PT_GNU_EH_FRAME, elf::PF_R);
        segment->add_output_section_to_nonload(hdr, elf::PF_R);
      }
    }
  }
  return os;
}

void Output_layout::attach_eh_frame_data() {
  if (eh_frame_section_ == nullptr || eh_frame_data_attached_ || link_params->is_incremental()) return;
  eh_frame_section_->append_section_data(eh_frame_data_);
  eh_frame_data_attached_ = true;
}

void Output_layout::register_plt_unwind_info(const Output_data* plt, const unsigned char* cie, size_t cie_length,
                                             const unsigned char* fde, size_t fde_length) {
  if (link_params->is_incremental()) return;
  Output_section* os = make_unwind_frame_section(nullptr);
  if (os == nullptr) return;
  eh_frame_data_->add_ehframe_for_plt(plt, cie, cie_length, fde, fde_length);
  attach_eh_frame_data();
}

void attach_pending_eh_frame_data(Output_layout* layout) { layout->attach_eh_frame_data(); }

void Output_layout::scan_object_for_gdb_index(bool is_type_unit, Relobj* object, const unsigned char* symbols,
                                              uint64_t symbols_size, unsigned int shndx, unsigned int reloc_shndx,
                                              unsigned int reloc_type) {
  if (gdb_index_data_ == nullptr) {
    Output_section* os =
        choose_output_section(nullptr, ".gdb_index", elf::SHT_PROGBITS, 0, false, PLACE_UNSET, false, false, false);
    if (os == nullptr) return;
    gdb_index_data_ = new Gdb_index;
    os->append_section_data(gdb_index_data_);
    os->set_after_input_sections();
  }
  gdb_index_data_->scan_object_debug_info(is_type_unit, object, symbols, static_cast<int64_t>(symbols_size), shndx,
                                          reloc_shndx, reloc_type);
}

Output_section* Output_layout::choose_output_section(const Relobj* object, const char* name, uint32_t type,
                                                     uint64_t flags, bool is_input_section, Placement_order order,
                                                     bool is_relro, bool, bool) {
  internal_assert(!is_input_section || !sections_are_attached_);
  const General_options& options = link_params->options();
  bool relocatable = options.relocatable();
  flags &= ~(relocatable ? relocatable_input_only_section_flags : input_only_section_flags);

  std::string uncompressed;
  if (section_name_starts_with(name, ".zdebug")) {
    uncompressed = std::string(".") + (name + 2);
    name = uncompressed.c_str();
  }
  if (is_input_section && !have_sections_clause() && !relocatable) name = input_output_section_name(object, name);
  Strtab_key key = 0;
  if (have_sections_clause())
    return choose_script_output_section(object, name, type, flags, order, is_relro, is_input_section);
  const char* pooled = namepool_->add_c_string(name, true, &key);
  return find_or_make_output_section(pooled, static_cast<uint32_t>(key), type, flags, order, is_relro);
}

// Under SECTIONS the script names the output section. Those of its
// descriptions stay out of the name map, so that an orphan of the same name
// gets an output section of its own.
Output_section* Output_layout::choose_script_output_section(const Relobj* object, const char* name, uint32_t type,
                                                            uint64_t flags, Placement_order order, bool is_relro,
                                                            bool is_input_section) {
  Script_sections_plan& plan = script_->sections_plan();
  Output_section** slot = nullptr;
  int script_type = 0;
  bool keep = false;
  const char* file = object != nullptr ? object->name().c_str() : nullptr;
  const char* mapped = plan.find_output_section_name(file, name, &slot, &script_type, &keep, is_input_section);
  if (mapped == nullptr) {
    if (link_params->is_debugging(DEBUG_SCRIPT))
      link_params->errors()->emit_debug(
          "Unable to create output section '%s' because it is not allowed by the SECTIONS "
          "clause of the linker script",
          name);
    return nullptr;
  }
  if (slot != nullptr) {
    if (*slot != nullptr) return *slot;
    const char* pooled = namepool_->add_c_string(mapped, true, nullptr);
    // NOLOAD keeps its inputs' flags; allocated, the section has no bytes
    // in the file. In -r output it stays unallocated with its bytes.
    if (script_type == 1 && link_params->options().relocatable()) {
      flags &= ~uint64_t{elf::SHF_ALLOC};
    } else if (script_type == 1 && (flags & elf::SHF_ALLOC) != 0) {
      type = elf::SHT_NOBITS;
    }
    Output_section* os = build_output_section(pooled, type, flags, order, is_relro);
    os->set_found_in_sections_clause();
    if (script_type == 1) os->set_is_noload();
    *slot = os;
    return os;
  }
  Strtab_key key = 0;
  const char* pooled = namepool_->add_c_string(mapped, true, &key);
  size_t known = section_list_.size();
  Output_section* os = find_or_make_output_section(pooled, static_cast<uint32_t>(key), type, flags, order, is_relro);
  if (section_list_.size() > known && !os->found_in_sections_clause()) plan.place_orphan(os);
  return os;
}

bool Output_layout::script_keeps_input_section(const Relobj* object, const char* name) const {
  if (!have_sections_clause()) return false;
  return script_->sections_plan().keeps_input_section(object->name().c_str(), name);
}

Output_section* Output_layout::create_script_output_section(const char* name, int script_type) {
  const char* pooled = namepool_->add_c_string(name, true, nullptr);
  Output_section* os =
      build_output_section(pooled, elf::SHT_PROGBITS, script_type == 1 ? 0 : elf::SHF_ALLOC, PLACE_UNSET, false);
  os->set_found_in_sections_clause();
  if (script_type == 1) os->set_is_noload();
  return os;
}

Output_section* Output_layout::find_or_make_output_section(const char* name, uint32_t, uint32_t type, uint64_t flags,
                                                           Placement_order order, bool is_relro) {
  uint32_t lookup_type = type;
  if (type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY || type == elf::SHT_PREINIT_ARRAY)
    lookup_type = elf::SHT_PROGBITS;
  uint64_t lookup_flags = flags & ~uint64_t{elf::SHF_WRITE | elf::SHF_EXECINSTR};
  // Pooled names are canonical, so the pointer is the name's key.
  Section_key key{name, lookup_type, lookup_flags};
  auto found = section_name_map_.find(key);
  if (found != section_name_map_.end() && found->second != nullptr) return found->second;

  Output_section* os = nullptr;
  if (lookup_type == elf::SHT_PROGBITS) {
    if (flags == 0) {
      for (Output_section* candidate : section_list_) {
        uint32_t t = candidate->type();
        if (candidate->name() == name &&
            (t == elf::SHT_PROGBITS || t == elf::SHT_INIT_ARRAY || t == elf::SHT_FINI_ARRAY ||
             t == elf::SHT_PREINIT_ARRAY) &&
            (candidate->flags() & elf::SHF_TLS) == 0) {
          os = candidate;
          break;
        }
      }
    } else if ((flags & elf::SHF_TLS) == 0) {
      auto plain = section_name_map_.find(Section_key{name, elf::SHT_PROGBITS, 0});
      if (plain != section_name_map_.end()) os = plain->second;
    }
  }
  if (os == nullptr) os = build_output_section(name, type, flags, order, is_relro);
  section_name_map_[key] = os;
  return os;
}

Output_section* Output_layout::build_output_section(const char* name, uint32_t type, uint64_t flags,
                                                    Placement_order order, bool is_relro) {
  const General_options& options = link_params->options();
  if (type == elf::SHT_PROGBITS) {
    if (section_name_starts_with(name, ".init_array"))
      type = elf::SHT_INIT_ARRAY;
    else if (section_name_starts_with(name, ".preinit_array"))
      type = elf::SHT_PREINIT_ARRAY;
    else if (section_name_starts_with(name, ".fini_array"))
      type = elf::SHT_FINI_ARRAY;
  }
  Output_section* os;
  // --strip-debug-non-line rewrites these two; compression, when asked
  // for, takes every debug section instead.
  bool reduce = options.strip_debug_non_line() && (flags & elf::SHF_ALLOC) == 0 &&
                strcmp(options.compress_debug_sections(), "none") == 0;
  if (reduce && same_section_name(name, ".debug_abbrev")) {
    auto* abbrev = new Output_reduced_debug_abbrev_section(name, type, flags);
    if (reduced_debug_info_ != nullptr) {
      reduced_debug_info_->set_abbreviations(abbrev);
      abbrev->set_info(reduced_debug_info_);
    }
    reduced_debug_abbrev_ = abbrev;
    os = abbrev;
  } else if (reduce && same_section_name(name, ".debug_info")) {
    auto* info = new Output_reduced_debug_info_section(name, type, flags);
    if (reduced_debug_abbrev_ != nullptr) {
      info->set_abbreviations(reduced_debug_abbrev_);
      reduced_debug_abbrev_->set_info(info);
    }
    reduced_debug_info_ = info;
    os = info;
  } else if (is_compressed_debug_output(options, name, flags)) {
    os = new Output_compressed_section(&options, name, type, flags);
  } else {
    os = link_params->target().do_create_output_section(name, type, flags);
    if (os == nullptr) os = new Output_section(name, type, flags);
  }

  bool is_local_relro = false;
  if (have_sections_clause()) {
    if (is_relro) os->set_is_relro();
  } else if (options.relro() && (flags & elf::SHF_WRITE) != 0 && (flags & elf::SHF_ALLOC) != 0 &&
             type != elf::SHT_NOTE && type != elf::SHT_NOBITS) {
    // Writable notes and zeros are placed after the data, outside the part
    // made read-only after relocation, whatever their name.
    if (type == elf::SHT_INIT_ARRAY || type == elf::SHT_FINI_ARRAY || type == elf::SHT_PREINIT_ARRAY ||
        (type == elf::SHT_PROGBITS && (flags & elf::SHF_TLS) != 0) || same_section_name(name, ".data.rel.ro") ||
        same_section_name(name, ".ctors") || same_section_name(name, ".dtors") || same_section_name(name, ".jcr")) {
      os->set_is_relro();
    } else if (same_section_name(name, ".data.rel.ro.local")) {
      os->set_is_relro();
      is_local_relro = true;
    } else if (is_relro) {
      os->set_is_relro();
    }
  } else if (is_relro) {
    os->set_is_relro();
  }

  if ((flags & elf::SHF_ALLOC) != 0 && order == PLACE_UNSET) order = default_section_order(os, is_local_relro);
  os->set_order(order);

  link_params->target().do_note_new_output_section(os);
  section_list_.push_back(os);
  section_kinds_by_name_[name] |= (flags & elf::SHF_ALLOC) != 0 ? 1 : 2;

  if (!have_sections_clause() && !options.relocatable()) {
    if (same_section_name(name, ".init_array") || same_section_name(name, ".fini_array") ||
        (!options.ctors_in_init_array() && (same_section_name(name, ".ctors") || same_section_name(name, ".dtors"))))
      os->set_may_sort_attached_input_sections();
    if (options.text_reorder() && !section_ordering_specified_ && same_section_name(name, ".text"))
      os->set_may_sort_attached_input_sections();
  }
  if (strcmp(options.sort_section(), "name") == 0) os->set_must_sort_attached_input_sections();
  if (type == elf::SHT_STRTAB && section_name_starts_with(name, ".stab") && ends_with(name, "str"))
    have_stabstr_section_ = true;
  if ((type == elf::SHT_PROGBITS || type == elf::SHT_NOBITS) && order != PLACE_INTERP && order != PLACE_INIT &&
      order != PLACE_PLT && order != PLACE_FINI && order != PLACE_RELRO_LAST && order != PLACE_DATA_FIRST &&
      (link_params->is_incremental() || !same_section_name(name, ".eh_frame")) && !is_c_identifier_name(name) &&
      !same_section_name(name, ".ctors") && !same_section_name(name, ".dtors") && !same_section_name(name, ".jcr")) {
    // A section named as a C identifier is an array its __start_ and
    // __stop_ symbols bound: patch space would be entries of zeros in it.
    os->set_patch_space_allowed();
    if (strcmp(name, ".debug_info") == 0 || strcmp(name, ".debug_types") == 0)
      os->set_hole_filler(std::make_unique<Output_fill_debug_info>(strcmp(name, ".debug_types") == 0, this));
    else if (strcmp(name, ".debug_abbrev") == 0)
      os->set_hole_filler(std::make_unique<Output_fill_debug_abbrev>());
    else if (strcmp(name, ".debug_line") == 0)
      os->set_hole_filler(std::make_unique<Output_fill_debug_line>());
    // An incremental link keeps each input's frames apart (they are never
    // merged there), so an edit that adds a function needs room to grow.
    else if (same_section_name(name, ".eh_frame")) {
      os->set_hole_filler(std::make_unique<Output_fill_eh_frame>());
      os->set_ends_with_terminator();
    }
  }

  if (sections_are_attached_) {
    if ((flags & elf::SHF_ALLOC) != 0)
      attach_allocated_section_to_segment(&link_params->target(), os);
    else
      unattached_section_list_.push_back(os);
  }
  return os;
}

void Output_layout::note_table_grows_on_update(Output_section* os) {
  if (os != nullptr && link_params->is_incremental()) os->set_room_after_allowed();
}

Placement_order Output_layout::default_section_order(const Output_section* os, bool is_local_relro) const {
  uint64_t flags = os->flags();
  internal_assert((flags & elf::SHF_ALLOC) != 0);
  bool w = (flags & elf::SHF_WRITE) != 0;
  bool t = (flags & elf::SHF_TLS) != 0;
  bool x = (flags & elf::SHF_EXECINSTR) != 0;
  const char* name = os->name();
  auto data_order = [&]() {
    if (os->is_relro()) return is_local_relro ? PLACE_RELRO_LOCAL : PLACE_RELRO;
    if (os->is_small_section()) return PLACE_SMALL_DATA;
    if (os->is_large_section()) return PLACE_LARGE_DATA;
    return PLACE_DATA;
  };
  switch (os->type()) {
    case elf::SHT_RELA:
    case elf::SHT_REL:
      if (!w) return PLACE_DYNRELOC;
      if (t) return PLACE_TLS_DATA;
      return data_order();
    case elf::SHT_HASH:
    case elf::SHT_DYNAMIC:
    case elf::SHT_SHLIB:
    case elf::SHT_DYNSYM:
    case elf::SHT_GNU_HASH:
    case elf::SHT_GNU_verdef:
    case elf::SHT_GNU_verneed:
    case elf::SHT_GNU_versym:
      if (!w) return PLACE_DYNLINK;
      if (t) return PLACE_TLS_DATA;
      return data_order();
    case elf::SHT_NOTE:
      return w ? PLACE_NOTE_RW : PLACE_NOTE_RO;
    case elf::SHT_NOBITS:
      if (t) return PLACE_TLS_BSS;
      if (os->is_relro()) return is_local_relro ? PLACE_RELRO_LOCAL : PLACE_RELRO;
      if (os->is_small_section()) return PLACE_SMALL_BSS;
      if (os->is_large_section()) return PLACE_LARGE_BSS;
      return PLACE_BSS;
    default:
      if (t) return PLACE_TLS_DATA;
      if (w) return data_order();
      if (!x) return PLACE_RODATA;
      if (same_section_name(name, ".init")) return PLACE_INIT;
      if (same_section_name(name, ".fini")) return PLACE_FINI;
      if (link_params->options().keep_text_section_prefix()) {
        if (same_section_name(name, ".text.hot")) return PLACE_TEXT_HOT;
        if (same_section_name(name, ".text.startup")) return PLACE_TEXT_STARTUP;
        if (same_section_name(name, ".text.exit")) return PLACE_TEXT_EXIT;
        if (same_section_name(name, ".text.unlikely")) return PLACE_TEXT_UNLIKELY;
      }
      return PLACE_TEXT;
  }
}

const char* Output_layout::input_output_section_name(const Relobj* object, const char* name) {
  size_t length = 0;
  const char* mapped = link_params->target().do_target_output_section_name(object, name, &length);
  return mapped != nullptr ? mapped : default_output_section_name(object, name);
}

const char* Output_layout::unwind_index_section_name(const char* name) {
  return map_name(unwind_index_section_names, name);
}

const char* Output_layout::default_output_section_name(const Relobj* object, const char* name) {
  const General_options& options = link_params->options();
  if (options.keep_text_section_prefix() && section_name_starts_with(name, ".text")) {
    if (const char* mapped = map_name(text_prefix_section_names, name)) return mapped;
  }
  if (const char* mapped = map_name(default_section_names, name)) return mapped;
  if (const char* mapped = map_name(unwind_index_section_names, name)) return mapped;
  bool in_init_array = options.ctors_in_init_array();
  if (section_name_starts_with(name, ".ctors.")) return in_init_array ? ".init_array" : ".ctors";
  if (section_name_starts_with(name, ".dtors.")) return in_init_array ? ".fini_array" : ".dtors";
  // The names first: the object's name is looked at only for the two.
  if (in_init_array && (same_section_name(name, ".ctors") || same_section_name(name, ".dtors")) &&
      !object_name_matches(object, "crtbegin") && !object_name_matches(object, "crtend"))
    return name[1] == 'c' ? ".init_array" : ".fini_array";
  return name;
}

Output_section* Output_layout::place_section_data(const char* name, uint32_t type, uint64_t flags,
                                                  Output_section_data* data, int order, bool is_relro) {
  Output_section* os = choose_output_section(nullptr, name, type, flags, false, static_cast<Placement_order>(order),
                                             is_relro, false, false);
  if (os != nullptr) os->append_section_data(data);
  return os;
}

Kept_section::Member* Output_layout::comdat_member_room(size_t count) {
  if (comdat_lookup_released_) internal_unreachable();
  if (comdat_member_room_ - comdat_member_used_ < count) {
    // Blocks of 1 MiB, every page made present at once: the members fill
    // each block in order, one object after another, and a fault per page
    // costs that walk more than one call for the block.
    const size_t usual = (size_t{1} << 20) / sizeof(Kept_section::Member);
    const size_t n = std::max<size_t>(count, usual);
    if (n == usual) {
      comdat_member_blocks_.push_back(take_comdat_member_block());
    } else {
      comdat_member_blocks_.emplace_back();
      comdat_member_blocks_.back().reset(n, true);
    }
    comdat_member_used_ = 0;
    comdat_member_room_ = n;
  }
  return comdat_member_blocks_.back().begin() + comdat_member_used_;
}

Zeroed_array<Kept_section::Member> Output_layout::take_comdat_member_block() {
  const size_t usual = (size_t{1} << 20) / sizeof(Kept_section::Member);
  Zeroed_array<Kept_section::Member> block;
  if (comdat_next_block_made_.valid()) comdat_next_block_made_.get();
  block.swap(comdat_next_block_);
  if (block.empty()) block.reset(usual, true);
  // The walk fills a block in a few dozen objects: a thread of its own
  // makes the next one's pages present meanwhile, which on the walk's
  // thread cost a call per block that held up every object after it.
  if (helper_threads(Helper_stage::middle) > 1) {
    comdat_next_block_.reset(usual, false);
    Zeroed_array<Kept_section::Member>* next = &comdat_next_block_;
    try {
      comdat_next_block_made_ = std::async(std::launch::async, [next] { next->populate(); });
    } catch (const std::system_error&) {
      // No thread to be had: the pages come as the walk writes them.
    }
  }
  return block;
}

void Output_layout::release_comdat_lookup() {
  comdat_lookup_released_ = true;
  if (comdat_next_block_made_.valid()) comdat_next_block_made_.get();
  comdat_next_block_.clear();
  signature_names_->release_lookup();
  comdat_member_blocks_.clear();
  comdat_member_blocks_.shrink_to_fit();
  comdat_member_used_ = 0;
  comdat_member_room_ = 0;
}

void Output_layout::add_comdat_sections(Kept_section* kept, Kept_section::Member* members, size_t count) {
  if (count == 0) return;
  if (comdat_member_blocks_.empty() || members != comdat_member_blocks_.back().begin() + comdat_member_used_ ||
      count > comdat_member_room_ - comdat_member_used_)
    internal_unreachable();
  if (kept->member_count_ != 0) {
    // Members that come in a second time follow the first ones, so that
    // the first entry of a name still stays.
    comdat_member_used_ += count;
    const size_t old_count = kept->member_count_;
    Kept_section::Member* merged = comdat_member_room(old_count + count);
    std::copy(kept->members_, kept->members_ + old_count, merged);
    std::copy(members, members + count, merged + old_count);
    members = merged;
    count += old_count;
  }
  auto name_of = [](const Kept_section::Member& m) { return std::string_view(m.name, m.length); };
  size_t kept_count = 0;
  if (count <= Kept_section::linear_members) {
    for (size_t i = 0; i < count; ++i) {
      bool seen = false;
      for (size_t j = 0; j < kept_count && !seen; ++j) seen = name_of(members[j]) == name_of(members[i]);
      if (!seen) members[kept_count++] = members[i];
    }
  } else {
    // Sorted by name; of equal names the first one stays.
    std::stable_sort(members, members + count, [&](const Kept_section::Member& a, const Kept_section::Member& b) {
      return name_of(a) < name_of(b);
    });
    kept_count = static_cast<size_t>(std::unique(members, members + count,
                                                 [&](const Kept_section::Member& a, const Kept_section::Member& b) {
                                                   return name_of(a) == name_of(b);
                                                 }) -
                                     members);
  }
  if (kept_count > UINT32_MAX) internal_unreachable();
  kept->members_ = members;
  kept->member_count_ = static_cast<uint32_t>(kept_count);
  comdat_member_used_ += kept_count;
}

void Output_layout::prefetch_comdat_signature(uint64_t hash) const { signature_names_->prefetch_slot(hash); }

bool Output_layout::register_comdat_signature(std::string_view name, uint64_t hash, Relobj* object, unsigned int shndx,
                                              bool is_comdat, bool is_group_name, Kept_section** kept_out,
                                              bool lasting) {
  // The table grows with the distinct signatures: most groups repeat ones
  // other inputs brought (a header's inline functions and templates), so a
  // table sized by the inputs would be mostly empty, and its lookups would
  // be spread over pages that the walk first touches.
  Strtab_key key = 0;
  signature_names_->add_with_hash(name.data(), name.size(), hash, !lasting, &key);
  const bool inserted = key > kept_sections_.size();
  if (inserted) kept_sections_.emplace_back(object, shndx);
  Kept_section* kept = &kept_sections_[key - 1];
  *kept_out = kept;
  if (inserted) {
    if (is_comdat) kept->set_is_comdat();
    if (is_group_name) kept->set_is_group_name();
    return true;
  }
  if (kept->is_group_name()) {
    // A group first named by a file a plug-in claimed belongs to the
    // replacement file that brings its sections.
    const Plugin_host* plugins = link_params->options_valid() ? link_params->options().plugin_set() : nullptr;
    if (kept->object() == nullptr && object != nullptr && plugins != nullptr && plugins->in_replacement_phase()) {
      kept->set_object(object, shndx);
      return true;
    }
    return false;
  }
  if (is_group_name) {
    kept->set_is_group_name();
    return false;
  }
  // Two linkonce sections of one name may be different kinds of data of
  // one symbol.
  return true;
}

void Output_layout::insert_section_segment_map(const Relobj* object, uint32_t shndx,
                                               const Unique_segment_request* request) {
  internal_assert(unique_segment_for_sections_);
  segment_requests_[{object, shndx}] = request;
}

void apply_plugin_section_order(Output_layout* layout) {
  for (Output_section* os : layout->section_list()) os->apply_input_section_order(layout->plugin_section_order());
}

void Output_layout::load_section_ordering_file() {
  const char* path = link_params->options().section_ordering_file();
  std::ifstream in(path);
  if (!in) report_fatal(_("unable to open --section-ordering-file file %s: %s"), path, strerror(errno));
  section_ordering_specified_ = true;
  std::string line;
  uint32_t position = 1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') continue;
    section_order_map_[line] = position;
    if (line.find_first_of("?*[") != std::string::npos) section_order_patterns_.push_back(line);
    ++position;
  }
}

uint32_t Output_layout::find_section_order_index(const std::string& name) const {
  auto found = section_order_map_.find(name);
  if (found != section_order_map_.end()) return found->second;
  for (const std::string& pattern : section_order_patterns_) {
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0) {
      auto entry = section_order_map_.find(pattern);
      internal_assert(entry != section_order_map_.end());
      return entry->second;
    }
  }
  return 0;
}

bool Output_layout::ctors_section_moved_to_init_array(const Relobj* object, uint32_t shndx) const {
  return moved_ctors_.count({object, shndx}) != 0;
}

Output_section* Output_layout::lookup_output_section_by_name(const char* name) const {
  for (Output_section* os : section_list_)
    if (strcmp(os->name(), name) == 0) return os;
  return nullptr;
}

Program_segment* Output_layout::lookup_segment_by_type_and_flags(uint32_t p_type, uint32_t set, uint32_t clear) const {
  for (Program_segment* segment : segment_list_)
    if (segment->type() == p_type && (segment->flags() & set) == set && (segment->flags() & clear) == 0) return segment;
  return nullptr;
}

void Output_layout::gather_allocated_output_sections(std::vector<Output_section*>* out) const {
  for (Output_section* os : section_list_)
    if ((os->flags() & elf::SHF_ALLOC) != 0) out->push_back(os);
}

void Output_layout::gather_executable_output_sections(std::vector<Output_section*>* out) const {
  // Code without file bytes (a NOLOAD section) has nothing to patch and no
  // place in the file for stubs.
  for (Output_section* os : section_list_)
    if ((os->flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) == (elf::SHF_ALLOC | elf::SHF_EXECINSTR) &&
        os->type() != elf::SHT_NOBITS)
      out->push_back(os);
}

// Segments.

Program_segment* Output_layout::make_output_segment(uint32_t p_type, uint32_t p_flags) {
  internal_assert(!link_params->options().relocatable());
  Program_segment* segment = new Program_segment(p_type, p_flags);
  segment_list_.push_back(segment);
  if (p_type == elf::PT_TLS) tls_segment_ = segment;
  if (p_type == elf::PT_GNU_RELRO) relro_segment_ = segment;
  if (p_type == elf::PT_INTERP) interp_segment_ = segment;
  return segment;
}

void Output_layout::keep_out_of_segments(Output_section* section) {
  internal_assert(section->is_noload() && (section->flags() & elf::SHF_ALLOC) != 0);
  if (std::find(unattached_section_list_.begin(), unattached_section_list_.end(), section) ==
      unattached_section_list_.end())
    unattached_section_list_.push_back(section);
}

void Output_layout::attach_sections_to_segments(Target* target) {
  for (Output_section* os : section_list_) {
    if ((os->flags() & elf::SHF_ALLOC) != 0)
      attach_allocated_section_to_segment(target, os);
    else
      unattached_section_list_.push_back(os);
  }
  sections_are_attached_ = true;
}

void Output_layout::attach_allocated_section_to_segment(const Target* target, Output_section* os) {
  const General_options& options = link_params->options();
  if (options.relocatable() || have_sections_clause()) return;
  uint32_t seg_flags = segment_flags_from_section_flags(os->flags()) | static_cast<uint32_t>(os->extra_segment_flags());
  bool omagic = options.omagic();
  bool isolate = target->isolate_execinstr() || options.rosegment();
  bool is_bss = os->type() == elf::SHT_NOBITS;
  auto start = options.section_start_addresses().find(os->name());
  bool have_start = start != options.section_start_addresses().end();

  bool placed = false;
  if (!os->is_unique_segment()) {
    for (Program_segment* segment : segment_list_) {
      if (segment->type() != elf::PT_LOAD || segment->is_unique_segment()) continue;
      if (!omagic && ((segment->flags() ^ seg_flags) & elf::PF_W) != 0) continue;
      if (isolate && ((segment->flags() ^ seg_flags) & elf::PF_X) != 0) continue;
      if (options.Tbss_given() && is_bss == segment->segment_has_file_data()) continue;
      if (os->is_large_data_section() != segment->is_large_data_segment()) continue;
      if (!have_start) {
        segment->add_output_section_to_load(this, os, seg_flags);
      } else {
        if (segment->are_addresses_set()) continue;
        segment->add_initial_output_data(os);
        segment->update_flags(seg_flags);
        segment->preset_addresses(start->second, start->second);
      }
      placed = true;
      break;
    }
  }
  if (!placed) {
    Program_segment* segment = make_output_segment(elf::PT_LOAD, seg_flags);
    if (os->is_large_data_section()) segment->set_is_large_data_segment();
    segment->add_output_section_to_load(this, os, seg_flags);
    if (have_start) segment->preset_addresses(start->second, start->second);
    if (os->is_unique_segment()) {
      segment->set_is_unique_segment();
      segment->raise_min_p_align(os->segment_alignment());
    }
  }

  if (os->type() == elf::SHT_NOTE) {
    Program_segment* note = nullptr;
    for (Program_segment* segment : segment_list_)
      if (segment->type() == elf::PT_NOTE && ((segment->flags() ^ seg_flags) & elf::PF_W) == 0) {
        note = segment;
        break;
      }
    if (note == nullptr) note = make_output_segment(elf::PT_NOTE, seg_flags);
    note->add_output_section_to_nonload(os, seg_flags);
  }
  if ((os->flags() & elf::SHF_TLS) != 0) {
    if (tls_segment_ == nullptr) make_output_segment(elf::PT_TLS, seg_flags);
    tls_segment_->add_output_section_to_nonload(os, seg_flags);
  }
  // Only damaged input marks data that is protected after relocation as
  // code too (or as not writable): the segment would hold both.
  if (os->is_relro() && options.relro() && seg_flags != (elf::PF_R | elf::PF_W)) {
    report_error(_("section %s is executable or not writable but read-only after relocation"), os->name());
  } else if (os->is_relro() && options.relro()) {
    if (relro_segment_ == nullptr) make_output_segment(elf::PT_GNU_RELRO, elf::PF_R | elf::PF_W);
    relro_segment_->add_output_section_to_nonload(os, seg_flags);
  }
  if (same_section_name(os->name(), ".interp")) {
    if (have_sections_clause() && have_phdrs_clause()) return;
    if (interp_segment_ != nullptr)
      report_warning(
          _("multiple '.interp' sections in input files may cause confusing "
            "PT_INTERP segment"));
    else
      make_output_segment(elf::PT_INTERP, seg_flags);
    interp_segment_->add_output_section_to_nonload(os, seg_flags);
  }
}

uint32_t Output_layout::allocated_output_section_count() const {
  uint32_t count = 0;
  for (const Program_segment* segment : segment_list_) count += segment->count_section_entries();
  return count;
}

// The services the base calls.

void load_section_ordering_file(Output_layout* layout) { layout->load_section_ordering_file(); }
void assign_sections_to_segments(Output_layout* layout, Target* target) { layout->attach_sections_to_segments(target); }

template bool Output_layout::include_section<32, false>(Relobj*, const char*, const unsigned char*);
template bool Output_layout::include_section<32, true>(Relobj*, const char*, const unsigned char*);
template bool Output_layout::include_section<64, false>(Relobj*, const char*, const unsigned char*);
template bool Output_layout::include_section<64, true>(Relobj*, const char*, const unsigned char*);
template Output_section* Output_layout::do_place_input_section<32, false>(Relobj*, unsigned int, const char*,
                                                                          const unsigned char*, unsigned int,
                                                                          unsigned int, uint64_t*,
                                                                          const Section_output_name*);
template Output_section* Output_layout::do_place_input_section<32, true>(Relobj*, unsigned int, const char*,
                                                                         const unsigned char*, unsigned int,
                                                                         unsigned int, uint64_t*,
                                                                         const Section_output_name*);
template Output_section* Output_layout::do_place_input_section<64, false>(Relobj*, unsigned int, const char*,
                                                                          const unsigned char*, unsigned int,
                                                                          unsigned int, uint64_t*,
                                                                          const Section_output_name*);
template Output_section* Output_layout::do_place_input_section<64, true>(Relobj*, unsigned int, const char*,
                                                                         const unsigned char*, unsigned int,
                                                                         unsigned int, uint64_t*,
                                                                         const Section_output_name*);
template Output_section* Output_layout::do_layout_eh_frame<32, false>(Relobj*, const unsigned char*, uint64_t,
                                                                      const unsigned char*, uint64_t, unsigned int,
                                                                      const unsigned char*, unsigned int, unsigned int,
                                                                      uint64_t*);
template Output_section* Output_layout::do_layout_eh_frame<32, true>(Relobj*, const unsigned char*, uint64_t,
                                                                     const unsigned char*, uint64_t, unsigned int,
                                                                     const unsigned char*, unsigned int, unsigned int,
                                                                     uint64_t*);
template Output_section* Output_layout::do_layout_eh_frame<64, false>(Relobj*, const unsigned char*, uint64_t,
                                                                      const unsigned char*, uint64_t, unsigned int,
                                                                      const unsigned char*, unsigned int, unsigned int,
                                                                      uint64_t*);
template Output_section* Output_layout::do_layout_eh_frame<64, true>(Relobj*, const unsigned char*, uint64_t,
                                                                     const unsigned char*, uint64_t, unsigned int,
                                                                     const unsigned char*, unsigned int, unsigned int,
                                                                     uint64_t*);

}  // namespace quarry

namespace quarry {

// Sections whose names are C identifiers get __start_NAME and __stop_NAME,
// the bounds that code iterating over such a section refers to.
void define_start_stop_symbols(Output_layout* layout, Global_symbol_table* symtab) {
  static const char identifier_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
  for (Output_section* os : layout->section_list()) {
    const char* name = os->name();
    if (name[0] == '\0' || name[strspn(name, identifier_chars)] != '\0') continue;
    std::string start = std::string("__start_") + name;
    std::string stop = std::string("__stop_") + name;
    symtab->define_in_output_data(start.c_str(), nullptr, origin_predefined, os, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                  elf::STV_DEFAULT, 0, false, true);
    symtab->define_in_output_data(stop.c_str(), nullptr, origin_predefined, os, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                  elf::STV_DEFAULT, 0, true, true);
  }
}

// Script expressions read a section's facts before and after addresses are
// assigned; ADDR and friends only make sense once the address is set, which
// address_valid tells them.
Output_section_facts describe_output_section(const Output_section* section) {
  Output_section_facts facts{};
  facts.address_valid = section->address_is_set();
  facts.address = facts.address_valid ? section->address() : 0;
  facts.alignment = section->addralign();
  facts.has_load_address = section->do_has_distinct_load_address();
  facts.load_address = facts.has_load_address ? section->do_load_address() : facts.address;
  facts.current_data_size = section->current_data_size();
  return facts;
}

// SIZEOF_HEADERS before segments exist counts those made so far; the
// script's own PHDRS or SECTIONS planning adds to it where it knows more.
uint32_t count_expected_segments(const Output_layout* layout) {
  uint32_t count = static_cast<uint32_t>(layout->segment_list().size());
  if (layout->have_sections_clause()) count += layout->script_state()->sections_plan().estimate_segment_count(layout);
  return count;
}

}  // namespace quarry
