// Output_section: one section of the output, its members (input sections
// and linker-built contents), how it is sized, where an input byte lands in
// it, the alignment gaps of code that are filled with no-ops, its relaxation
// checkpoint and how it writes itself.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "linker/base/changed-bytes.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/merge.h"
#include "linker/output/output-data.h"
#include "utility/align.h"
#include "utility/filenames.h"

namespace quarry {

namespace {

// Relaxation debugging lays every link out as if the target relaxed, so
// that the relaxation paths are exercised on any target.
bool target_may_relax() {
  return link_params->is_debugging(DEBUG_RELAXATION) || link_params->target().do_relaxation_wanted();
}

// The rank of NAME among the prefixes .text is sorted by, -1 for none:
// .text.unlikely, .text.exit, .text.startup, .text.hot. Every placed
// section's name is ranked, so the letter after ".text." picks the one
// prefix to compare.
int text_name_rank(const char* name) {
  // Compared a character at a time: the first that differs (the name's
  // terminator among them) ends the walk, with no call per prefix.
  auto starts = [](const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word)
      if (*text != *word) return false;
    return true;
  };
  if (!starts(name, ".text.")) return -1;
  const char* rest = name + 6;
  switch (rest[0]) {
    case 'u':
      return starts(rest, "unlikely") ? 0 : -1;
    case 'e':
      return starts(rest, "exit") ? 1 : -1;
    case 's':
      return starts(rest, "startup") ? 2 : -1;
    case 'h':
      return starts(rest, "hot") ? 3 : -1;
    default:
      return -1;
  }
}

}  // namespace

// The state saved before relaxation passes.
class Checkpoint_output_section {
 public:
  virtual ~Checkpoint_output_section() {}
  uint64_t alignment;
  uint64_t flags;
  size_t member_count;
  std::vector<Input_section> members;
  bool members_copied = false;
  uint64_t first_input_offset;
  bool sorted;
};

// Input_section.

Input_section::Input_section(Relobj* object, uint32_t shndx, uint64_t size, uint64_t alignment)
    : shndx_(shndx), size_(size), object_(object) {
  internal_assert(shndx < relaxed_code);
  alignment_code_ = alignment == 0 ? 0 : static_cast<uint32_t>(__builtin_ctzll(alignment)) + 1;
}

// A relaxed member answers for the input section it replaced.
Relobj* Input_section::relobj() const {
  if (is_relaxed()) return static_cast<Output_relaxed_input_section*>(data_)->relobj();
  internal_assert(is_input_section());
  return object_;
}

uint32_t Input_section::shndx() const {
  if (is_relaxed()) return static_cast<Output_relaxed_input_section*>(data_)->shndx();
  internal_assert(is_input_section());
  return shndx_;
}

uint64_t Input_section::entry_current_size() const {
  if (is_input_section()) return size_;
  if (!data_->size_is_final()) data_->do_refresh_current_size();
  return data_->current_data_size();
}

uint64_t Input_section::entry_final_size() const {
  if (is_input_section()) return size_;
  return data_->data_size();
}

uint64_t Input_section::entry_alignment() const {
  if (alignment_code_ != 0) return uint64_t{1} << (alignment_code_ - 1);
  if (!is_input_section()) return data_->do_alignment();
  return 0;
}

void Input_section::place_entry(uint64_t address, int64_t file_offset, int64_t section_file_offset) {
  if (is_input_section())
    object_->do_set_section_offset(shndx_, static_cast<uint64_t>(file_offset - section_file_offset));
  else
    data_->assign_address_and_offset(address, file_offset);
}

void Input_section::clear_entry() {
  if (!is_input_section()) data_->clear_address_and_offset();
}

void Input_section::finalize_entry_size() {
  if (!is_input_section()) data_->finalize_data_size();
}

void Input_section::write_entry(Output_image_file* file) {
  if (!is_input_section()) data_->do_write(file);
}

void Input_section::write_entry_to_buffer(unsigned char* buffer) {
  if (!is_input_section()) data_->do_write_to_buffer(buffer);
}

void Input_section::print_entry_to_mapfile(Map_file_writer* map_file) const {
  if (!is_input_section() && !is_relaxed()) data_->do_print_to_mapfile(map_file);
}

// Output_section.

Output_section::Output_section(const char* name, uint32_t type, uint64_t flags)
    : name_(name), type_(type), flags_(flags) {
  // A section that is not loaded has no address; 0 is what its header says.
  if ((flags & elf::SHF_ALLOC) == 0) set_address(0);
}

Output_section::~Output_section() {
  delete checkpoint_;
  free(postprocessing_buffer_);
}

void Output_section::note_entry_size(uint64_t entsize) {
  if (entsize_zero_) return;
  if (entsize_ == 0) {
    entsize_ = entsize;
  } else if (entsize != entsize_) {
    // Members disagree: no single record size describes the section.
    entsize_ = 0;
    entsize_zero_ = true;
  }
}

void Output_section::set_link_section(const Output_data* data) {
  internal_assert(link_section_ == nullptr || link_section_ == data);
  link_section_ = data;
}

void Output_section::set_link(uint32_t link) {
  internal_assert(link_ == 0 || link_ == link);
  link_ = link;
}

void Output_section::set_info_section(Output_section* section, bool uses_section_index) {
  internal_assert(info_symbol_ == nullptr && (info_section_ == nullptr || info_section_ == section));
  info_section_ = section;
  info_uses_section_index_ = uses_section_index;
}

void Output_section::set_info_symbol(Global_symbol* symbol) {
  internal_assert(info_section_ == nullptr && (info_symbol_ == nullptr || info_symbol_ == symbol));
  info_symbol_ = symbol;
}

void Output_section::set_info(uint32_t info) {
  internal_assert(info_ == 0 || info_ == info);
  info_ = info;
}

void Output_section::set_should_link_to_symtab() {
  internal_assert(link_section_ == nullptr && link_ == 0 && !link_to_dynsym_);
  link_to_symtab_ = true;
}

void Output_section::set_should_link_to_dynsym() {
  internal_assert(link_section_ == nullptr && link_ == 0 && !link_to_symtab_);
  link_to_dynsym_ = true;
}

uint32_t Output_section::symtab_index() const {
  internal_assert(symtab_index_ != 0);
  return symtab_index_;
}

uint32_t Output_section::dynsym_index() const {
  internal_assert(dynsym_index_ != 0);
  return dynsym_index_;
}

uint64_t Output_section::do_load_address() const {
  internal_assert(has_load_address_);
  return load_address_;
}

uint32_t Output_section::do_out_shndx() const {
  internal_assert(out_shndx_ != 0xffffffff);
  return out_shndx_;
}

void Output_section::do_set_out_shndx(uint32_t index) {
  internal_assert(out_shndx_ == 0xffffffff || out_shndx_ == index);
  out_shndx_ = index;
}

void Output_section::merge_input_section_flags(uint64_t flags) {
  add_deferred_inputs();
  // A script's NOLOAD section keeps its inputs' flags (a program stores
  // into its writable memory): allocated, it has addresses and no bytes in
  // the file, whatever its inputs are. In -r output, whose sections are
  // linked again, it keeps its inputs' bytes and relocations, unallocated.
  if (no_load_ && link_params->options().relocatable()) {
    flags &= ~uint64_t{elf::SHF_ALLOC};
  } else if (no_load_ && (flags & elf::SHF_ALLOC) != 0) {
    type_ = elf::SHT_NOBITS;
  }
  if ((flags_ & elf::SHF_ALLOC) == 0 && (flags & elf::SHF_ALLOC) != 0) {
    // The address 0 that a non-allocated section got no longer stands.
    clear_address_and_offset();
  }
  // The garbage-collection mark does not choose the output section, but an
  // output section that holds a marked input still carries it, as it did
  // when marked inputs had output sections of their own.
  flags_ |= flags & (elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR | elf::SHF_GNU_RETAIN);
  // Merge and string flags survive only while every member had them and
  // the first one arrived in an empty section.
  for (uint64_t bit : {uint64_t{elf::SHF_MERGE}, uint64_t{elf::SHF_STRINGS}}) {
    if ((flags & bit) == 0)
      flags_ &= ~bit;
    else if (current_data_size() == 0)
      flags_ |= bit;
  }
}

template <int size, bool big_endian>
int64_t Output_section::add_input_section(Output_layout* layout, Relobj* object, uint32_t shndx, const char* name,
                                          const unsigned char* shdr_bytes, uint32_t reloc_shndx,
                                          bool have_sections_script) {
  add_deferred_inputs();
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  uint64_t addralign = shdr.get_sh_addralign();
  // A compressed input section is written out plain: its place is that of
  // the plain bytes.
  uint64_t input_size = shdr.get_sh_size();
  section_output_extent(object, shndx, &input_size, &addralign);
  // Past 1 GiB, the largest page a loader of any of our targets maps, an
  // alignment is no real request: a file offset must match its address
  // modulo the alignment, so each segment could take that much padding in
  // the file, and sums of addresses aligned to it wrap.
  if (!is_valid_input_alignment(addralign)) {
    report_object_error(object, _("invalid alignment %lu for section \"%s\""), static_cast<unsigned long>(addralign),
                        name);
    addralign = 1;
  }
  raise_alignment(addralign);

  uint64_t flags = shdr.get_sh_flags();
  uint64_t entsize = shdr.get_sh_entsize();
  if (name[0] == '.' && name[1] == 'd' && strcmp(name, ".debug_str") == 0) {
    flags |= elf::SHF_MERGE | elf::SHF_STRINGS;
    entsize = 1;
  }
  merge_input_section_flags(flags);
  note_entry_size(entsize);
  // Bytes that land in a section of zeros (a script that puts .data into
  // .bss) give it bytes of its own in the file, as they would otherwise be
  // written over whatever follows it there; a NOLOAD section drops them.
  if (type_ == elf::SHT_NOBITS && shdr.get_sh_type() != elf::SHT_NOBITS && !no_load_) type_ = elf::SHT_PROGBITS;

  // Mergeable contents go to the merge member of their kind. A section
  // with relocations of its own keeps its bytes: its relocations apply to
  // them in place.
  // Sections without bytes in the file (damaged input only) stay plain.
  // So does one whose entries ask for more alignment than any real data
  // does: each merged entry is padded to it, while the section kept whole
  // is aligned once.
  constexpr uint64_t most_merged_entry_alignment = 64;
  if ((flags & elf::SHF_MERGE) != 0 && reloc_shndx == 0 && shdr.get_sh_size() != 0 &&
      addralign <= most_merged_entry_alignment && shdr.get_sh_type() != elf::SHT_NOBITS && type_ != elf::SHT_NOBITS &&
      !link_params->is_incremental()) {
    bool keeps = keeps_input_sections_ || have_sections_script || target_may_relax();
    if (add_merge_input_section(object, shndx, flags, entsize, addralign, keeps)) return -1;
  }

  // A section an update keeps in place takes its new inputs into its free
  // space; they are written by their objects, never as members whose gaps
  // the section fills, which would write over the inputs kept around them.
  if (fixed_layout_) {
    keep_end_terminator();
    const int64_t at = allocate_in_place(static_cast<int64_t>(input_size), addralign);
    if (at == -1)
      report_fatal_fallback(_("out of patch space in section %s; relink with --incremental-full"), this->name());
    return at;
  }

  uint64_t offset = current_data_size();
  uint64_t aligned = trove::align_to(offset, addralign);
  // An output section past 2^62 bytes is no real request either (only a
  // section without bytes in the file, or a compressed one, can claim it):
  // no address space holds it, and the signed file offsets summed from it
  // would overflow. A 32-bit link's offsets and addresses end below 2^32,
  // an empty section's offset among them.
  const uint64_t most_bytes = size == 32 ? (uint64_t{1} << 32) - 1 : uint64_t{1} << 62;
  if (input_size > most_bytes || aligned > most_bytes - input_size) {
    report_object_error(object, _("section %s of size %#llx does not fit in the address space"), name,
                        static_cast<unsigned long long>(input_size));
    // Nothing of it may be written or relocated later: it claims bytes
    // this section never holds.
    return refused_input;
  }
  set_current_data_size_for_child(aligned + input_size);
  if (input_size > largest_input_) largest_input_ = input_size;

  Target& target = link_params->target();
  bool code = (flags & elf::SHF_EXECINSTR) != 0 && !have_sections_script && target.has_code_fill();
  if (code && !code_fills_at_write_ && (target_may_relax() || layout->is_section_ordering_specified())) {
    // Members may still move: fill the gaps only once their places are final.
    internal_assert(fills_.empty());
    code_fills_at_write_ = true;
  }
  if (aligned > offset && code && !code_fills_at_write_) {
    if (input_sections_.empty()) {
      fills_.push_back({offset, aligned - offset});
    } else {
      Output_data_const* fill = new Output_data_const(target.do_code_fill(aligned - offset), 1);
      input_sections_.emplace_back(Input_section::data_code, fill);
      fill->set_output_section(this);
    }
  }

  // Members are recorded only when someone will need them one by one.
  if (!have_sections_script && !keeps_input_sections_ && input_sections_.empty() && !may_sort_ && !must_sort_ &&
      !link_params->options().Map_given() && !link_params->options().print_map() && !target_may_relax() &&
      !layout->is_section_ordering_specified())
    return static_cast<int64_t>(aligned);

  Input_section member(object, shndx, input_size, addralign);
  member.set_text_rank(text_name_rank(name));
  if (layout->is_section_ordering_specified()) {
    uint32_t position = layout->find_section_order_index(name);
    if (position != 0) {
      member.set_order_position(position);
      order_specified_ = true;
    }
  }
  if (input_sections_.empty()) first_input_offset_ = offset;
  input_sections_.push_back(member);
  return static_cast<int64_t>(aligned);
}

void Output_section::defer_input_section(Output_layout* layout, Deferred_adder adder, const Deferred_input& input) {
  deferred_layout_ = layout;
  deferred_adder_ = adder;
  deferred_inputs_.push_back(input);
}

void Output_section::add_deferred_inputs() {
  if (deferred_inputs_.empty()) return;
  // Taken out first: the adds below change the member list themselves.
  std::vector<Deferred_input> inputs;
  inputs.swap(deferred_inputs_);
  deferred_adder_(deferred_layout_, this, inputs);
}

bool Output_section::add_merge_input_section(Relobj* object, uint32_t shndx, uint64_t flags, uint64_t entsize,
                                             uint64_t alignment, bool keeps_input_sections) {
  if (entsize == 0) return false;
  internal_assert(checkpoint_ == nullptr);
  bool is_string = (flags & elf::SHF_STRINGS) != 0;
  auto key = std::make_tuple(is_string, entsize, alignment);
  auto found = merge_sections_.find(key);
  if (found != merge_sections_.end()) {
    Output_merge_base* merge = found->second;
    internal_assert(merge->do_is_string_merge() == is_string && merge->entsize() == entsize &&
                    merge->do_alignment() == alignment);
    return merge->do_add_input_section(object, shndx);
  }
  Output_merge_base* merge;
  if (!is_string)
    merge = new Output_merge_data(entsize, alignment);
  else if (entsize == 1)
    merge = new Output_merge_string<char>(alignment);
  else if (entsize == 2)
    merge = new Output_merge_string<uint16_t>(alignment);
  else if (entsize == 4)
    merge = new Output_merge_string<uint32_t>(alignment);
  else
    return false;
  if (keeps_input_sections) merge->do_set_keeps_input_sections();
  if (!merge->do_add_input_section(object, shndx)) {
    delete merge;
    return false;
  }
  append_data_entry(
      Input_section(is_string ? Input_section::merge_string_code : Input_section::merge_data_code, merge, entsize));
  merge_sections_.emplace(key, merge);
  return true;
}

int64_t Output_section::allocate_in_place(int64_t length, uint64_t alignment) {
  int64_t at = free_list_->allocate(length, alignment, 0);
  if (at == -1 && grows_at_end_) {
    at = free_list_->allocate_at_end(length, alignment);
    grow_final_size(static_cast<uint64_t>(free_list_->length()));
  }
  return at;
}

void Output_section::append_section_data(Output_section_data* data) {
  append_data_entry(Input_section(Input_section::data_code, data));
  if (fixed_layout_) {
    // The section keeps its old size: new contents go into its free space.
    internal_assert(address_is_set());
    if (!data->size_is_final()) {
      data->assign_address_and_offset(address(), 0);
      return;
    }
    internal_assert(offset_is_set());
    keep_end_terminator();
    int64_t at = allocate_in_place(static_cast<int64_t>(data->data_size()), data->do_alignment());
    if (at == -1) report_fatal_fallback(_("out of patch space in section %s; relink with --incremental-full"), name());
    data->assign_address_and_offset(address() + static_cast<uint64_t>(at), offset() + at);
    return;
  }
  if (data->size_is_final())
    set_current_data_size_for_child(trove::align_to(current_data_size(), data->do_alignment()) + data->data_size());
}

void Output_section::set_fixed_layout(uint64_t address, int64_t file_offset, uint64_t size, uint64_t alignment) {
  alignment_ = alignment;
  set_current_data_size_for_child(size);
  if ((flags_ & elf::SHF_ALLOC) != 0) set_address(address);
  set_file_offset(file_offset);
  set_size_final();
  // All of it is free until the inputs that stay in place are reserved;
  // it never grows past its old size.
  free_list_ = std::make_unique<Free_list>();
  free_list_->init(static_cast<int64_t>(size), false);
  if (hole_filler_ != nullptr)
    free_list_->set_min_hole_size(static_cast<int64_t>(hole_filler_->do_minimum_fill_size()));
  fixed_layout_ = true;
}

void Output_section::keep_end_terminator() {
  if (!ends_with_terminator_ || end_terminator_checked_ || free_list_ == nullptr) return;
  end_terminator_checked_ = true;
  const int64_t end = static_cast<int64_t>(data_size());
  for (const auto& [start, stop] : free_list_->ranges())
    if (stop == end && stop - start >= 4) {
      free_list_->remove(end - 4, end);
      end_terminator_kept_ = true;
      return;
    }
}

int64_t Output_section::first_filled_hole() const {
  // As do_write fills them: the free ranges, then the patch space.
  if (free_list_ != nullptr && free_list_->first_start() >= 0) return free_list_->first_start();
  return patch_space_ > 0 ? static_cast<int64_t>(data_size() - patch_space_) : -1;
}

void Output_section::set_hole_filler(std::unique_ptr<Output_fill> filler) {
  hole_filler_ = std::move(filler);
  if (free_list_ != nullptr) free_list_->set_min_hole_size(static_cast<int64_t>(hole_filler_->do_minimum_fill_size()));
}

void Output_section::reserve_free_space(int64_t offset, int64_t length) {
  internal_assert(free_list_ != nullptr);
  free_list_->remove(offset, offset + length);
}

int64_t Output_section::allocate_free_space(int64_t length, uint64_t alignment) {
  internal_assert(free_list_ != nullptr);
  return free_list_->allocate(length, alignment, 0);
}

void Output_section::append_data_entry(const Input_section& member) {
  internal_assert(!member.is_input_section());
  add_deferred_inputs();
  if (input_sections_.empty()) first_input_offset_ = current_data_size();
  input_sections_.push_back(member);
  raise_alignment(member.entry_alignment());
  member.output_section_data()->set_output_section(this);
}

template <typename Visit>
bool Output_section::walk_members(uint64_t start, Visit visit) const {
  uint64_t at = start + first_input_offset_;
  for (const Input_section& member : input_sections_) {
    at = trove::align_to(at, member.entry_alignment());
    if (visit(member, at)) return true;
    at += member.entry_final_size();
  }
  return false;
}

void Output_section::do_refresh_current_size() {
  if (input_sections_.empty()) return;
  if (must_sort_ || order_specified_) sort_attached_input_sections();
  uint64_t at = first_input_offset_;
  for (const Input_section& member : input_sections_)
    at = trove::align_to(at, member.entry_alignment()) + member.entry_current_size();
  set_current_data_size_for_child(at);
}

uint64_t Output_section::file_bytes_known_early() const {
  if (type() == elf::SHT_NOBITS || requires_postprocessing_) return 0;
  if (input_sections_.empty()) return current_data_size();
  uint64_t bytes = 0;
  for (const Input_section& member : input_sections_)
    if (member.is_input_section()) bytes += member.entry_final_size();
  return bytes;
}

void Output_section::set_final_data_size() {
  uint64_t size = current_data_size();
  if (!input_sections_.empty()) {
    if (must_sort_ || order_specified_) sort_attached_input_sections();
    uint64_t addr = address();
    int64_t off = offset();
    uint64_t at = first_input_offset_;
    for (Input_section& member : input_sections_) {
      at = trove::align_to(at, member.entry_alignment());
      member.place_entry(addr + at, off + static_cast<int64_t>(at), off);
      at += member.entry_final_size();
    }
    size = at;
  }
  if (patch_space_allowed_ && link_params->is_incremental_full()) {
    const uint64_t old_size = size;
    size = with_patch_space(size);
    patch_space_ = size - old_size;
    if (link_params->is_debugging(DEBUG_INCREMENTAL))
      link_params->errors()->emit_debug("set_final_data_size: %08lx + %08lx: section %s",
                                        static_cast<unsigned long>(old_size), static_cast<unsigned long>(patch_space_),
                                        name_);
  }
  if (room_after_allowed_ && link_params->is_incremental_full()) {
    room_after_ = with_patch_space(size) - size;
    if (link_params->is_debugging(DEBUG_INCREMENTAL))
      link_params->errors()->emit_debug("set_final_data_size: %08lx + %08lx: after section %s",
                                        static_cast<unsigned long>(size), static_cast<unsigned long>(room_after_),
                                        name_);
  }
  set_data_size(size);
}

uint64_t Output_section::with_patch_space(uint64_t size) const {
  // A small section (a table of a few entries, a few literals) gets room
  // for at least some growth, whatever its share says.
  constexpr uint64_t least_patch_space = 256;
  auto patch = static_cast<uint64_t>(static_cast<double>(size) * link_params->options().incremental_patch());
  if (patch > 0 || link_params->options().incremental_patch() > 0) {
    // An edit that grows an input section moves it whole into the patch
    // space: the largest one must fit there, with its share to grow by.
    patch = std::max(patch + largest_input_, least_patch_space);
  }
  if (hole_filler_ != nullptr) patch = std::max(patch, hole_filler_->do_minimum_fill_size());
  return trove::align_to(size + patch, alignment_);
}

uint64_t Output_section::size_with_patch_space() const {
  if (size_is_final()) return data_size();
  uint64_t size = current_data_size();
  if (patch_space_allowed_ && link_params->is_incremental_full()) size = with_patch_space(size);
  return size;
}

void Output_section::do_clear_address_and_offset() {
  if ((flags_ & elf::SHF_ALLOC) == 0 && !no_load_) set_address(0);
  for (Input_section& member : input_sections_) member.clear_entry();
  // Sizing again adds the patch space again.
  if (patch_space_ > 0) {
    if (!size_is_final()) set_current_data_size_for_child(current_data_size() - patch_space_);
    patch_space_ = 0;
  }
}

bool Output_section::do_address_and_offset_are_clear() const {
  if (offset_is_set()) return false;
  if (!address_is_set()) return true;
  return (flags_ & elf::SHF_ALLOC) == 0 && address() == 0;
}

void Output_section::do_set_tls_offset(uint64_t tls_segment_address) { tls_offset_ = address() - tls_segment_address; }

void Output_section::write_code_fill(Output_image_file* file, int64_t offset, uint64_t length) {
  std::string fill = link_params->target().do_code_fill(length);
  unsigned char* view = file->get_output_view(offset, static_cast<int64_t>(length));
  if (image_holds_previous_output())
    store_changed(view, fill.data(), length);
  else
    memcpy(view, fill.data(), length);
}

void Output_section::do_write(Output_image_file* file) {
  internal_assert(!requires_postprocessing_);
  // Zeros have no bytes in the file: what its members would write there
  // belongs to the sections that follow.
  if (type_ == elf::SHT_NOBITS) return;
  int64_t off = offset();
  internal_assert(!code_fills_at_write_ || fills_.empty());
  for (const Fill& fill : fills_) write_code_fill(file, off + static_cast<int64_t>(fill.offset), fill.length);
  uint64_t at = first_input_offset_;
  for (Input_section& member : input_sections_) {
    uint64_t aligned = trove::align_to(at, member.entry_alignment());
    if (code_fills_at_write_ && aligned > at) write_code_fill(file, off + static_cast<int64_t>(at), aligned - at);
    member.write_entry(file);
    at = aligned + member.entry_final_size();
  }
  // Readers walk a debug section unit by unit: what no input fills must
  // read as units too.
  if (hole_filler_ == nullptr) return;
  keep_end_terminator();
  if (free_list_ != nullptr)
    for (const auto& [start, end] : free_list_->ranges())
      hole_filler_->do_write(file, off + start, static_cast<uint64_t>(end - start));
  // The full link's patch space ends with the terminator; the filler's
  // least size leaves room for a record before it.
  const bool terminator = ends_with_terminator_ && (end_terminator_kept_ || patch_space_ >= 16);
  if (patch_space_ > 0)
    hole_filler_->do_write(file, off + static_cast<int64_t>(data_size() - patch_space_),
                           patch_space_ - (terminator ? 4 : 0));
  if (terminator) store_zeros_changed(file->get_output_view(off + static_cast<int64_t>(data_size() - 4), 4), 4);
}

namespace {

// The merge that a merge member's data is, or null.
Output_merge_base* merge_of(const Input_section& member) {
  return member.is_merge_section() ? dynamic_cast<Output_merge_base*>(member.output_section_data()) : nullptr;
}

}  // namespace

void Output_section::release_merged_strings() {
  for (Input_section& member : input_sections_)
    if (Output_merge_base* merge = merge_of(member)) merge->release_strings();
}

void Output_section::start_settling_merged_strings(bool ahead) {
  for (Input_section& member : input_sections_)
    if (Output_merge_base* merge = merge_of(member)) merge->start_settling(ahead);
}

uint64_t Output_section::own_write_size() const {
  uint64_t bytes = 0;
  for (const Fill& fill : fills_) bytes += fill.length;
  for (const Input_section& member : input_sections_)
    if (!member.is_input_section()) bytes += member.entry_final_size();
  return bytes;
}

// The buffer starts zeroed, so alignment gaps never carry heap bytes into
// the output.
void Output_section::create_postprocessing_buffer() {
  internal_assert(requires_postprocessing_);
  if (postprocessing_buffer_ != nullptr) return;
  uint64_t size = current_data_size();
  if (!input_sections_.empty()) {
    uint64_t at = first_input_offset_;
    for (Input_section& member : input_sections_) {
      member.finalize_entry_size();
      at = trove::align_to(at, member.entry_alignment()) + member.entry_final_size();
    }
    size = at;
    set_current_data_size_for_child(size);
  }
  postprocessing_buffer_ = static_cast<unsigned char*>(calloc(size == 0 ? 1 : size, 1));
  if (postprocessing_buffer_ == nullptr) report_out_of_memory();
}

void Output_section::write_to_postprocessing_buffer() {
  internal_assert(requires_postprocessing_);
  internal_assert(postprocessing_buffer_ != nullptr);
  internal_assert(!code_fills_at_write_ || fills_.empty());
  Target& target = link_params->target();
  for (const Fill& fill : fills_) {
    std::string bytes = target.do_code_fill(fill.length);
    memcpy(postprocessing_buffer_ + fill.offset, bytes.data(), fill.length);
  }
  uint64_t at = first_input_offset_;
  for (Input_section& member : input_sections_) {
    uint64_t aligned = trove::align_to(at, member.entry_alignment());
    if (code_fills_at_write_ && aligned > at) {
      std::string bytes = target.do_code_fill(aligned - at);
      memcpy(postprocessing_buffer_ + at, bytes.data(), aligned - at);
    }
    member.write_entry_to_buffer(postprocessing_buffer_ + aligned);
    at = aligned + member.entry_final_size();
  }
}

// Lookups.

uint64_t Output_section::output_offset(const Relobj* object, uint32_t shndx, uint64_t offset) const {
  internal_assert(size_is_final());
  int64_t result = 0;
  // Data members answer relative to their own bytes; the answer becomes
  // an offset in the section by the member's place.
  bool found = walk_members(0, [&](const Input_section& member, uint64_t at) {
    if (member.is_input_section()) {
      if (member.relobj() == object && member.shndx() == shndx) {
        result = static_cast<int64_t>(offset);
        return true;
      }
      return false;
    }
    if (!member.output_section_data()->do_map_input_offset(object, shndx, offset, &result)) return false;
    if (result != -1) result += static_cast<int64_t>(at);
    return true;
  });
  internal_assert(found);
  return static_cast<uint64_t>(result);
}

uint64_t Output_section::output_address(const Relobj* object, uint32_t shndx, uint64_t offset) const {
  uint64_t result = 0;
  internal_assert(find_output_address(object, shndx, offset, &result));
  return result;
}

bool Output_section::find_output_address(const Relobj* object, uint32_t shndx, uint64_t offset,
                                         uint64_t* found_address) const {
  uint64_t result = 0;
  bool found = walk_members(address(), [&](const Input_section& member, uint64_t at) {
    int64_t mapped = static_cast<int64_t>(offset);
    if (member.is_input_section()) {
      if (member.relobj() != object || member.shndx() != shndx) return false;
    } else if (!member.output_section_data()->do_map_input_offset(object, shndx, offset, &mapped)) {
      return false;
    }
    result = mapped == -1 ? static_cast<uint64_t>(-1) : at + static_cast<uint64_t>(mapped);
    return true;
  });
  if (found) *found_address = result;
  return found;
}

// Asked while relocations are scanned, before any member has its final
// size: no position is needed, so none is computed. Merged data knows its
// dropped bytes from the start; what it has not placed yet is kept.
bool Output_section::input_offset_is_mapped(const Relobj* object, uint32_t shndx, uint64_t offset) const {
  for (const Input_section& member : input_sections_) {
    int64_t answer = static_cast<int64_t>(offset);
    if (member.is_input_section()) {
      if (member.relobj() != object || member.shndx() != shndx) continue;
    } else if (!member.output_section_data()->do_map_input_offset(object, shndx, offset, &answer)) {
      continue;
    }
    return answer != -1;
  }
  return true;
}

namespace {

struct Sort_element {
  Input_section member;
  size_t position;
  std::string name;
};

// Bytewise over the shorter length, then the shorter first.
int compare_names(const std::string& a, const std::string& b) {
  int c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool has_suffix_dot(const std::string& name) { return name.find('.', 1) != std::string::npos; }

// The priority of an .init_array.N or .ctors.N name; .ctors run in the
// reverse order, so their numbers count down from 65535.
unsigned long init_priority(const std::string& name) {
  auto digits = [](const char* p, unsigned long* value) {
    if (*p == '\0') return false;
    char* end = nullptr;
    *value = strtoul(p, &end, 10);
    return *end == '\0' && p[strspn(p, "0123456789")] == '\0';
  };
  unsigned long value = 0;
  for (const char* prefix : {".init_array.", ".fini_array."})
    if (name.compare(0, strlen(prefix), prefix) == 0) return digits(name.c_str() + strlen(prefix), &value) ? value : 0;
  for (const char* prefix : {".ctors.", ".dtors."})
    if (name.compare(0, strlen(prefix), prefix) == 0)
      return digits(name.c_str() + strlen(prefix), &value) ? 65535 - value : 0;
  return 0;
}

bool object_matches(const Input_section& member, const char* prefix) {
  if (!member.is_input_section()) return false;
  const char* base = lbasename(member.relobj()->name().c_str());
  size_t n = strlen(prefix);
  if (strncmp(base, prefix, n) != 0) return false;
  const char* rest = base + n;
  return strcmp(rest, ".o") == 0 || (rest[0] != '\0' && strcmp(rest + 1, ".o") == 0);
}

bool by_position(const Sort_element& a, const Sort_element& b) {
  if (a.member.order_position() != b.member.order_position())
    return a.member.order_position() < b.member.order_position();
  return a.position < b.position;
}

bool by_name(const Sort_element& a, const Sort_element& b) {
  int c = compare_names(a.name, b.name);
  return c != 0 ? c < 0 : a.position < b.position;
}

bool positions_then_names(const Sort_element& a, const Sort_element& b) {
  uint32_t pa = a.member.order_position(), pb = b.member.order_position();
  if (pa != 0 && pb != 0 && pa != pb) return pa < pb;
  return by_name(a, b);
}

// .ctors and .dtors style sections: crtbegin's members first, crtend's
// last, unsuffixed names before suffixed ones.
bool default_sort(const Sort_element& a, const Sort_element& b) {
  bool a_begin = object_matches(a.member, "crtbegin"), b_begin = object_matches(b.member, "crtbegin");
  if (a_begin != b_begin) return a_begin;
  if (a_begin) return a.position < b.position;
  bool a_end = object_matches(a.member, "crtend"), b_end = object_matches(b.member, "crtend");
  if (a_end != b_end) return b_end;
  if (a_end) return a.position < b.position;
  bool a_dot = has_suffix_dot(a.name), b_dot = has_suffix_dot(b.name);
  if (a_dot != b_dot) return !a_dot;
  return positions_then_names(a, b);
}

bool init_fini_sort(const Sort_element& a, const Sort_element& b) {
  bool a_dot = has_suffix_dot(a.name), b_dot = has_suffix_dot(b.name);
  if (a_dot != b_dot) return a_dot;
  if (!a_dot) {
    auto is_old = [](const std::string& n) { return n == ".ctors" || n == ".dtors"; };
    if (a.name != b.name && is_old(a.name) != is_old(b.name)) return !is_old(a.name);
  } else {
    unsigned long pa = init_priority(a.name), pb = init_priority(b.name);
    if (pa != pb) return pa < pb;
  }
  return positions_then_names(a, b);
}

}  // namespace

void Output_section::adjust_section_offsets() {
  if (!offsets_need_adjustment_) return;
  uint64_t offset = 0;
  for (const Input_section& member : input_sections_) {
    offset = trove::align_to(offset, member.entry_alignment());
    if (member.is_input_section()) {
      member.relobj()->do_set_section_offset(member.shndx(), offset);
    } else {
      internal_assert(member.output_section_data()->size_is_final());
    }
    offset += member.entry_final_size();
  }
  offsets_need_adjustment_ = false;
}

uint64_t Output_section::take_input_sections(uint64_t start_address, const std::string& fill,
                                             std::vector<Input_section>* out) {
  if (checkpoint_ != nullptr && !checkpoint_->members_copied) {
    checkpoint_->members.assign(
        input_sections_.begin(),
        input_sections_.begin() + static_cast<long>(std::min(checkpoint_->member_count, input_sections_.size())));
    checkpoint_->members_copied = true;
  }
  const uint64_t start = trove::align_to(start_address, alignment_);
  uint64_t address = start;
  std::vector<Input_section> kept;
  for (Input_section& member : input_sections_) {
    if (!member.is_plain_data()) {
      out->push_back(member);
      continue;
    }
    uint64_t aligned = trove::align_to(address, member.entry_alignment());
    if (aligned != address && !fill.empty()) {
      std::string bytes;
      bytes.reserve(aligned - address);
      while (bytes.size() < aligned - address) bytes += fill;
      bytes.resize(aligned - address);
      kept.emplace_back(Input_section::data_code, new Output_data_const(bytes, 0));
    }
    Output_section_data* data = member.output_section_data();
    if (!data->size_is_final()) data->finalize_data_size();
    kept.push_back(member);
    address = aligned + data->data_size();
  }
  input_sections_ = std::move(kept);
  set_current_data_size_for_child(address - start);
  return address - start;
}

// Sorting reads the members' names from their objects; every rule ends on
// the list position, so the order never depends on the sort algorithm.
void Output_section::sort_attached_input_sections() {
  if (sorted_) return;
  if (checkpoint_ != nullptr && !checkpoint_->members_copied) {
    internal_assert(input_sections_.size() <= checkpoint_->member_count);
    checkpoint_->members.assign(
        input_sections_.begin(),
        input_sections_.begin() + static_cast<long>(std::min(checkpoint_->member_count, input_sections_.size())));
    checkpoint_->members_copied = true;
  }
  bool init_fini = type_ == elf::SHT_INIT_ARRAY || type_ == elf::SHT_FINI_ARRAY || type_ == elf::SHT_PREINIT_ARRAY;
  bool by_names = strcmp(link_params->options().sort_section(), "name") == 0;
  if (must_sort_ && !init_fini && !by_names && strcmp(name_, ".text") == 0) {
    sort_by_text_prefix();
    sorted_ = true;
    return;
  }
  std::vector<Sort_element> elements;
  elements.reserve(input_sections_.size());
  for (size_t i = 0; i < input_sections_.size(); ++i) {
    const Input_section& member = input_sections_[i];
    std::string name;
    if (must_sort_) {
      if (member.is_input_section() || member.is_relaxed())
        name = member.relobj()->do_section_name(member.shndx());
      else if (member.is_plain_data())
        name = name_;
    }
    elements.push_back({member, i, std::move(name)});
  }
  bool (*rule)(const Sort_element&, const Sort_element&);
  if (must_sort_) {
    if (init_fini)
      rule = init_fini_sort;
    else if (by_names)
      rule = by_name;
    else
      rule = default_sort;
  } else {
    internal_assert(order_specified_);
    rule = by_position;
  }
  std::sort(elements.begin(), elements.end(), rule);
  for (size_t i = 0; i < elements.size(); ++i) input_sections_[i] = elements[i].member;
  sorted_ = true;
}

// .text members go by the rank of their name's prefix (.text.unlikely,
// .exit, .startup, .hot), the unranked last, and by list position within a
// rank: the order is total, so gathering the ranks one after the other in
// list order gives it in one pass. Ranks noted when a member was added are
// used as they are; the others come from the member's name.
void Output_section::sort_by_text_prefix() {
  constexpr int ranks = 5;
  std::vector<uint8_t> rank_of(input_sections_.size());
  size_t counts[ranks] = {};
  for (size_t i = 0; i < input_sections_.size(); ++i) {
    const Input_section& member = input_sections_[i];
    int rank = -1;
    if (member.is_input_section() || member.is_relaxed()) {
      rank = member.text_rank();
      if (rank == Input_section::rank_unknown)
        rank = text_name_rank(member.relobj()->do_section_name(member.shndx()).c_str());
    } else if (member.is_plain_data()) {
      rank = text_name_rank(name_);
    }
    uint8_t slot = static_cast<uint8_t>(rank < 0 ? ranks - 1 : rank);
    rank_of[i] = slot;
    ++counts[slot];
  }
  size_t start[ranks];
  size_t at = 0;
  for (int r = 0; r < ranks; ++r) {
    start[r] = at;
    at += counts[r];
  }
  if (counts[ranks - 1] == input_sections_.size()) return;
  std::vector<Input_section> sorted(input_sections_);
  for (size_t i = 0; i < input_sections_.size(); ++i) sorted[start[rank_of[i]]++] = input_sections_[i];
  input_sections_ = std::move(sorted);
}

void Output_section::rank_input_sections(int (*rank)(const Input_section& member)) {
  std::stable_sort(input_sections_.begin(), input_sections_.end(),
                   [rank](const Input_section& a, const Input_section& b) { return rank(a) < rank(b); });
}

void Output_section::apply_input_section_order(const std::map<std::pair<const Relobj*, uint32_t>, uint32_t>& order) {
  for (Input_section& member : input_sections_) {
    if (!member.is_input_section() && !member.is_relaxed()) continue;
    auto found = order.find({member.relobj(), member.shndx()});
    if (found == order.end() || found->second == 0) continue;
    member.set_order_position(found->second);
    order_specified_ = true;
  }
}

// Members made outside add_input_section.

void Output_section::add_input_section_record(const Input_section& member) {
  add_deferred_inputs();
  if (!member.is_input_section()) internal_assert(member.output_section_data()->size_is_final());
  internal_assert(!member.is_relaxed() || find_relaxed_input_section(member.relobj(), member.shndx()) == nullptr);
  uint64_t alignment = member.entry_alignment();
  raise_alignment(alignment);
  if (input_sections_.empty()) first_input_offset_ = current_data_size();
  set_current_data_size_for_child(trove::align_to(current_data_size(), alignment) + member.entry_current_size());
  input_sections_.push_back(member);
  // A member taken out and put back (SECTIONS processing) already belongs
  // here.
  if (!member.is_input_section() && member.output_section_data()->do_owning_section() == nullptr)
    member.output_section_data()->set_output_section(this);
}

template <typename Match>
bool Output_section::remove_member(Match match) {
  auto found = std::find_if(input_sections_.begin(), input_sections_.end(), match);
  if (found == input_sections_.end()) return false;
  input_sections_.erase(found);
  // The offsets of the members that remain are given when addresses are
  // assigned; until then only the running size must not count the member.
  if (input_sections_.empty())
    set_current_data_size_for_child(first_input_offset_);
  else
    do_refresh_current_size();
  return true;
}

bool Output_section::remove_input_section(const Relobj* object, uint32_t shndx) {
  return remove_member([object, shndx](const Input_section& member) {
    return member.is_input_section() && member.relobj() == object && member.shndx() == shndx;
  });
}

bool Output_section::remove_section_data(const Output_data* data) {
  return remove_member([data](const Input_section& member) {
    const Output_data* member_data = member.output_section_data();
    return member_data != nullptr && member_data == data;
  });
}

void Output_section::add_relaxed_section_entry(Output_layout* layout, Output_relaxed_input_section* relaxed,
                                               const std::string& name) {
  internal_assert(find_relaxed_input_section(relaxed->relobj(), relaxed->shndx()) == nullptr);
  Input_section member(Input_section::relaxed_code, relaxed);
  if (layout->is_section_ordering_specified()) {
    uint32_t position = layout->find_section_order_index(name);
    member.set_order_position(position);
    if (position != 0) order_specified_ = true;
  }
  append_data_entry(member);
  set_current_data_size_for_child(trove::align_to(current_data_size(), relaxed->do_alignment()) +
                                  relaxed->current_data_size());
}

// The members of (object, index) in LIST become the relaxed sections that
// replace them, in place, so that their positions and the sort order hold.
static void convert_input_sections_in_list_to_relaxed_sections(
    std::vector<Input_section>* list, size_t count, const std::vector<Output_relaxed_input_section*>& relaxed) {
  // Later duplicates win, as a rebuilt list is searched from its end.
  std::map<std::pair<const Relobj*, uint32_t>, size_t> index;
  for (size_t i = 0; i < count; ++i) {
    const Input_section& member = (*list)[i];
    if (member.is_input_section() || member.is_relaxed()) index[{member.relobj(), member.shndx()}] = i;
  }
  for (Output_relaxed_input_section* section : relaxed) {
    auto found = index.find({section->relobj(), section->shndx()});
    internal_assert(found != index.end() && (*list)[found->second].is_input_section());
    Input_section replacement(Input_section::relaxed_code, section);
    replacement.set_order_position((*list)[found->second].order_position());
    replacement.set_text_rank((*list)[found->second].text_rank());
    (*list)[found->second] = replacement;
  }
}

void Output_section::convert_input_sections_to_relaxed_sections(
    const std::vector<Output_relaxed_input_section*>& relaxed) {
  internal_assert(target_may_relax());
  // A saved copy of the list is converted too, so that a later relaxation
  // pass starts from the relaxed sections.
  size_t count = input_sections_.size();
  if (checkpoint_ != nullptr) {
    if (checkpoint_->members_copied)
      convert_input_sections_in_list_to_relaxed_sections(&checkpoint_->members, checkpoint_->members.size(), relaxed);
    else
      count = checkpoint_->member_count;
  }
  convert_input_sections_in_list_to_relaxed_sections(&input_sections_, count, relaxed);
  // A rebuilt section may ask for more alignment than the one it replaced;
  // the saved state learns it as well, or a restored pass would lose it.
  for (Output_relaxed_input_section* section : relaxed) {
    section->set_output_section(this);
    raise_alignment(section->do_alignment());
    if (checkpoint_ != nullptr && checkpoint_->alignment < section->do_alignment())
      checkpoint_->alignment = section->do_alignment();
  }
}

Output_relaxed_input_section* Output_section::find_relaxed_input_section(const Relobj* object, uint32_t shndx) const {
  for (const Input_section& member : input_sections_)
    if (member.is_relaxed() && member.relobj() == object && member.shndx() == shndx)
      return static_cast<Output_relaxed_input_section*>(member.output_section_data());
  return nullptr;
}

// Relaxation checkpoint.

void Output_section::save_states() {
  internal_assert(checkpoint_ == nullptr && fills_.empty());
  checkpoint_ = new Checkpoint_output_section;
  checkpoint_->alignment = alignment_;
  checkpoint_->flags = flags_;
  checkpoint_->member_count = input_sections_.size();
  checkpoint_->first_input_offset = first_input_offset_;
  checkpoint_->sorted = sorted_;
}

void Output_section::restore_states() {
  internal_assert(checkpoint_ != nullptr);
  alignment_ = checkpoint_->alignment;
  flags_ = checkpoint_->flags;
  first_input_offset_ = checkpoint_->first_input_offset;
  if (checkpoint_->members_copied) {
    input_sections_ = checkpoint_->members;
  } else {
    internal_assert(input_sections_.size() >= checkpoint_->member_count);
    input_sections_.erase(input_sections_.begin() + static_cast<long>(checkpoint_->member_count),
                          input_sections_.end());
  }
  sorted_ = checkpoint_->sorted;
}

void Output_section::discard_states() {
  internal_assert(checkpoint_ != nullptr);
  delete checkpoint_;
  checkpoint_ = nullptr;
  internal_assert(fills_.empty());
}

void Output_section::print_merge_stats_of_members() {
  for (Input_section& member : input_sections_)
    if (member.is_merge_section()) member.output_section_data()->do_print_merge_stats(name_);
}

void Output_section::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_section_line(this);
  for (const Input_section& member : input_sections_) {
    if (member.is_input_section() || member.is_relaxed())
      map_file->print_input_section(member.relobj(), member.shndx());
    else
      member.print_entry_to_mapfile(map_file);
  }
}

template int64_t Output_section::add_input_section<32, false>(Output_layout*, Relobj*, uint32_t, const char*,
                                                              const unsigned char*, uint32_t, bool);
template int64_t Output_section::add_input_section<32, true>(Output_layout*, Relobj*, uint32_t, const char*,
                                                             const unsigned char*, uint32_t, bool);
template int64_t Output_section::add_input_section<64, false>(Output_layout*, Relobj*, uint32_t, const char*,
                                                              const unsigned char*, uint32_t, bool);
template int64_t Output_section::add_input_section<64, true>(Output_layout*, Relobj*, uint32_t, const char*,
                                                             const unsigned char*, uint32_t, bool);

}  // namespace quarry
