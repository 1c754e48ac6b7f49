// The ELF file header, the program header table and the section header
// table of the output, for both ELF classes and byte orders.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// Calls F.template operator()<size, big_endian>() for the link's target.
template <typename F>
void dispatch_by_size_and_endianness(F&& f) {
  // Cases 0 and 1 are the 32-bit targets, 2 and 3 the 64-bit ones, and the odd value of each pair
  // is big-endian: 2 gives operator()<64, false>. The class and byte order become template
  // arguments here, so each sized_write below is compiled four times and tests neither per field.
  switch (link_params->size_and_endianness()) {
    case 0:
      f.template operator()<32, false>();
      break;
    case 1:
      f.template operator()<32, true>();
      break;
    case 2:
      f.template operator()<64, false>();
      break;
    case 3:
      f.template operator()<64, true>();
      break;
    default:
      internal_unreachable();
  }
}

// Size of one program header entry by ELF class. It must agree with Elf_sizes<size>::phdr_size,
// since the table is sized with this value and written with that one; sized_write asserts that the
// totals match.
uint64_t phdr_size_for_target() { return link_params->target().get_size() == 32 ? 32 : 56; }

}  // namespace

// Output_segment_headers.

Output_segment_headers::Output_segment_headers(const std::vector<Program_segment*>* segments)
    : Output_data(0), segments_(segments) {
  // Only a provisional size: the segment list is held by pointer and may still change, so
  // set_final_data_size counts it again.
  set_current_data_size_for_child(table_size());
}

// Entry count times entry size, from the list as it stands at the call: 10 segments take 560 bytes
// on a 64-bit target and 320 on a 32-bit one.
uint64_t Output_segment_headers::table_size() const {
  int size = link_params->target().get_size();
  if (size != 32 && size != 64) internal_unreachable();
  return segments_->size() * phdr_size_for_target();
}

void Output_segment_headers::set_final_data_size() { set_data_size(table_size()); }

void Output_segment_headers::do_write(Output_image_file* file) {
  dispatch_by_size_and_endianness([&]<int size, bool big_endian>() { sized_write<size, big_endian>(file); });
}

template <int size, bool big_endian>
void Output_segment_headers::sized_write(Output_image_file* file) {
  constexpr int entry_size = elf::Elf_sizes<size>::phdr_size;
  uint64_t total = data_size();
  // Fails if a segment was added or removed after the size was fixed; the loop below writes one
  // entry per segment and would otherwise overrun the view or leave part of it unwritten.
  internal_assert(total == segments_->size() * entry_size);
  unsigned char* view = own_view(file);
  using Addr = typename elf::Elf_types<size>::Addr;
  // The gABI lists PT_LOAD entries in ascending address order, and loaders
  // size their mapping from the first and the last; the file may hold the
  // loads in another order (a script's AT). The loads take the PT_LOAD
  // slots by address; the other entries keep theirs.
  std::vector<Program_segment*> loads;
  for (Program_segment* segment : *segments_)
    if (segment->type() == elf::PT_LOAD) loads.push_back(segment);
  // Stable, so loads with equal addresses keep their list order and the output stays
  // deterministic.
  std::stable_sort(loads.begin(), loads.end(),
                   [](const Program_segment* a, const Program_segment* b) { return a->vaddr() < b->vaddr(); });
  size_t next_load = 0;
  // For a list of note, load at 0x400000, load at 0x200000, the entries come out as note, load at
  // 0x200000, load at 0x400000. The loop variable is a copy of the pointer, so taking the next
  // sorted load leaves the segment list itself unchanged.
  for (Program_segment* segment : *segments_) {
    if (segment->type() == elf::PT_LOAD) segment = loads[next_load++];
    elf::Phdr_write<size, big_endian> phdr(view);
    phdr.put_p_type(segment->type());
    phdr.put_p_flags(segment->flags());
    phdr.put_p_offset(static_cast<Addr>(segment->offset()));
    phdr.put_p_vaddr(static_cast<Addr>(segment->vaddr()));
    phdr.put_p_paddr(static_cast<Addr>(segment->paddr()));
    phdr.put_p_filesz(static_cast<Addr>(segment->filesz()));
    phdr.put_p_memsz(static_cast<Addr>(segment->memsz()));
    phdr.put_p_align(static_cast<Addr>(segment->p_align()));
    view += entry_size;
  }
}

void Output_segment_headers::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** segment headers"));
}

// Output_section_headers.

Output_section_headers::Output_section_headers(const Output_layout* layout) : Output_data(0), layout_(layout) {}

// Counts the headers that sized_write will emit, so the two must select the same sections. With
// loads holding 5 and 3 sections and 4 unattached sections, a 64-bit table has 1 + 8 + 4 = 13
// entries, or 832 bytes.
uint64_t Output_section_headers::do_size() const {
  int size = link_params->target().get_size();
  // Starts at one for the null header at index 0, which belongs to no section.
  uint64_t count = 1;
  if (link_params->options().relocatable()) {
    for (const Output_section* section : layout_->section_list())
      if ((section->flags() & elf::SHF_ALLOC) != 0) ++count;
  } else {
    for (const Program_segment* segment : layout_->segment_list())
      if (segment->type() == elf::PT_LOAD) count += segment->count_section_entries();
  }
  // In a relocatable link this is also where section groups are counted: they are not SHF_ALLOC,
  // so the loop above passes over them.
  count += layout_->unattached_section_list().size();
  if (size == 32) return count * 40;
  if (size == 64) return count * 64;
  internal_unreachable();
}

void Output_section_headers::do_refresh_current_size() { set_current_data_size_for_child(do_size()); }

void Output_section_headers::set_final_data_size() { set_data_size(do_size()); }

void Output_section_headers::do_write(Output_image_file* file) {
  dispatch_by_size_and_endianness([&]<int size, bool big_endian>() { sized_write<size, big_endian>(file); });
}

template <int size, bool big_endian>
void Output_section_headers::sized_write(Output_image_file* file) {
  internal_check_function();
  constexpr int entry_size = elf::Elf_sizes<size>::shdr_size;
  using Addr = typename elf::Elf_types<size>::Addr;
  uint64_t total = data_size();
  unsigned char* view = own_view(file);
  unsigned char* const end = view + total;
  const Output_layout* layout = layout_;
  const Strtab_pool<char>* names = layout->namepool();

  // Derived from the table's size, so it includes the null header.
  uint64_t count = total / entry_size;
  const Output_section* shstrtab = layout->lookup_output_section_by_name(".shstrtab");
  {
    // Header 0 carries the counts that overflow their fields in the ELF
    // header.
    memset(view, 0, entry_size);
    elf::Shdr_write<size, big_endian> shdr(view);
    // Indexes from SHN_LORESERVE (0xff00) up are reserved, so e_shnum cannot hold such a count.
    // With 70000 headers, e_shnum is written as 0 and 70000 goes here; the string table's index
    // and the segment count below follow the same scheme. The thresholds must match those in
    // Output_file_header::sized_write.
    if (count >= elf::SHN_LORESERVE) shdr.put_sh_size(static_cast<Addr>(count));
    if (shstrtab != nullptr && shstrtab->do_out_shndx() >= elf::SHN_LORESERVE)
      shdr.put_sh_link(shstrtab->do_out_shndx());
    if (layout->segment_list().size() >= 0xffff) shdr.put_sh_info(static_cast<uint32_t>(layout->segment_list().size()));
    view += entry_size;
  }

  // Index of the next header to write; 0 was taken by the null header.
  uint32_t running = 1;
  auto write_one = [&](const Output_section* os) {
    // Other headers refer to a section by the index it was given earlier, so the header must land
    // in exactly that slot. Changing the order of the walks below without changing the numbering
    // to match trips this assertion.
    internal_assert_in(os->do_out_shndx() == running);
    internal_assert_in(view + entry_size <= end);
    elf::Shdr_write<size, big_endian> shdr(view);
    shdr.put_sh_name(static_cast<uint32_t>(names->get_offset_with_length(os->name(), strlen(os->name()))));
    shdr.put_sh_type(os->type());
    uint64_t flags = os->flags();
    // Tells readers that sh_info holds a section index, so that tools which renumber sections know
    // to update it.
    if (os->info_section() != nullptr && os->info_uses_section_index()) flags |= elf::SHF_INFO_LINK;
    shdr.put_sh_flags(static_cast<Addr>(flags));
    shdr.put_sh_addr(static_cast<Addr>(os->address()));
    shdr.put_sh_offset(static_cast<Addr>(os->offset()));
    shdr.put_sh_size(static_cast<Addr>(os->data_size()));
    // An explicitly linked section wins over the two symbol tables, and the section's own stored
    // link value is used only when none of the three applies.
    uint32_t link = os->link();
    if (os->link_section() != nullptr) {
      link = os->link_section()->do_out_shndx();
    } else if (os->should_link_to_symtab()) {
      link = layout->symbol_table_section_index();
    } else if (os->should_link_to_dynsym()) {
      internal_assert_in(layout->dynsym_section() != nullptr);
      link = layout->dynsym_section()->do_out_shndx();
    }
    shdr.put_sh_link(link);
    // The stored value is a fallback here too. A related section supplies either its header index
    // or its symbol table index, as info_uses_section_index says; a related symbol is consulted
    // only when there is no such section.
    uint32_t info = os->info();
    if (os->info_section() != nullptr)
      info = os->info_uses_section_index() ? os->info_section()->do_out_shndx() : os->info_section()->symtab_index();
    else if (os->info_symbol() != nullptr)
      info = os->info_symbol()->symtab_index();
    shdr.put_sh_info(info);
    shdr.put_sh_addralign(static_cast<Addr>(os->addralign()));
    shdr.put_sh_entsize(static_cast<Addr>(os->entsize()));
    view += entry_size;
    ++running;
  };

  bool relocatable = link_params->options().relocatable();
  if (relocatable) {
    // Groups are written in this walk, among the allocated sections, so that their headers take
    // their place in section list order.
    for (const Output_section* os : layout->section_list())
      if ((os->flags() & elf::SHF_ALLOC) != 0 || os->type() == elf::SHT_GROUP) write_one(os);
  } else {
    for (const Program_segment* segment : layout->segment_list()) {
      if (segment->type() != elf::PT_LOAD) continue;
      // Visits the placement lists in ascending order. They can also hold data that is not an
      // output section, which takes up room in the segment but gets no header.
      for (int i = 0; i < PLACE_ORDER_COUNT; ++i)
        for (const Output_data* data : segment->list(i))
          if (data->do_is_output_section()) write_one(data->do_owning_section());
    }
  }
  for (const Output_section* os : layout->unattached_section_list()) {
    // Already written by the section list walk; a second header would shift every later index.
    if (relocatable && os->type() == elf::SHT_GROUP) continue;
    write_one(os);
  }
}

void Output_section_headers::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** section headers"));
}

// Output_file_header.

Output_file_header::Output_file_header(Target* target, const Global_symbol_table* symtab,
                                       const Output_segment_headers* segment_headers)
    : Output_data(target->get_size() == 32 ? 52 : 64),
      target_(target),
      symtab_(symtab),
      segment_headers_(segment_headers) {
  // The header's length depends only on the ELF class, 52 or 64 bytes, so it is final from the
  // start.
  set_size_final();
}

// Must run before the header is written, because sized_write asserts that the section table is
// set. The string table may be null, which leaves e_shstrndx at 0.
void Output_file_header::attach_section_table(const Output_section_headers* section_headers,
                                              const Output_section* shstrtab) {
  section_headers_ = section_headers;
  shstrtab_ = shstrtab;
}

void Output_file_header::set_final_data_size() { set_data_size(target_->get_size() == 32 ? 52 : 64); }

void Output_file_header::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** file header"));
}

// Tries the entry name as a symbol first and as a number second, so a symbol whose name looks like
// a number takes precedence. Yields 0 when there is no name or neither reading works.
uint64_t Output_file_header::entry_address() const {
  const General_options& options = link_params->options();
  // Only an entry the user asked for, in an executable, deserves a warning; a default name that is
  // not found quietly gives 0.
  bool warn = options.entry_given() && !options.relocatable() && !options.shared();
  const char* name = link_params->program_entry_symbol();
  if (name == nullptr) return 0;
  const Global_symbol* symbol = symtab_ != nullptr ? find_symbol_by_name(symtab_, name, nullptr) : nullptr;
  if (symbol == nullptr) {
    // "-e 0x1000" names an address, not a symbol.
    char* end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so a stale value would
    // make a good address look bad.
    errno = 0;
    unsigned long long value = strtoull(name, &end, 0);
    // The whole string must be consumed: "0x1000" gives 4096, while "0x10zz" stops at the first z
    // and is rejected. Base 0 also reads a leading 0 as octal, so "010" is 8.
    if (*name != '\0' && end != nullptr && *end == '\0' && errno == 0) return value;
    if (warn) report_warning("cannot find entry symbol '%s'", name);
    return 0;
  }
  if (!symbol->is_defined() && warn) report_warning("entry symbol '%s' exists but is not defined", name);
  if (target_->get_size() == 32) return static_cast<const Sized_global_symbol<32>*>(symbol)->value();
  return static_cast<const Sized_global_symbol<64>*>(symbol)->value();
}

void Output_file_header::do_write(Output_image_file* file) {
  dispatch_by_size_and_endianness([&]<int size, bool big_endian>() { sized_write<size, big_endian>(file); });
}

template <int size, bool big_endian>
void Output_file_header::sized_write(Output_image_file* file) {
  // ELF readers look for the identification bytes at the very start of the file.
  internal_assert(offset() == 0);
  using Addr = typename elf::Elf_types<size>::Addr;
  constexpr int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  unsigned char* view = own_view(file);
  // Zeroes what is not stored below, such as the rest of the identification bytes, and e_phentsize
  // and e_phnum when there is no program header table.
  memset(view, 0, ehdr_size);
  view[elf::EI_MAG0] = 0x7f;
  view[elf::EI_MAG1] = 'E';
  view[elf::EI_MAG2] = 'L';
  view[elf::EI_MAG3] = 'F';
  view[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
  view[elf::EI_DATA] = big_endian ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  view[elf::EI_VERSION] = elf::EV_CURRENT;

  const General_options& options = link_params->options();
  elf::Ehdr_write<size, big_endian> ehdr(view);
  // The relocatable test comes first, so it decides the type even if shared or pie is set as well.
  // A position independent executable gets ET_DYN, the same as a shared library.
  uint16_t type = elf::ET_EXEC;
  if (options.relocatable())
    type = elf::ET_REL;
  else if (options.shared() || options.pie())
    type = elf::ET_DYN;
  ehdr.put_e_type(type);
  ehdr.put_e_machine(static_cast<uint16_t>(target_->machine_code()));
  ehdr.put_e_version(elf::EV_CURRENT);
  ehdr.put_e_entry(static_cast<Addr>(options.relocatable() ? 0 : entry_address()));
  ehdr.put_e_phoff(segment_headers_ != nullptr ? static_cast<Addr>(segment_headers_->offset()) : 0);
  internal_assert(section_headers_ != nullptr);
  ehdr.put_e_shoff(static_cast<Addr>(section_headers_->offset()));
  ehdr.put_e_flags(target_->processor_specific_flags());
  ehdr.put_e_ehsize(static_cast<uint16_t>(ehdr_size));
  if (segment_headers_ != nullptr) {
    uint64_t phentsize = elf::Elf_sizes<size>::phdr_size;
    uint64_t phnum = segment_headers_->data_size() / phentsize;
    ehdr.put_e_phentsize(static_cast<uint16_t>(phentsize));
    // 0xffff means that the real count is in sh_info of section header 0, so a table of exactly
    // 0xffff segments already needs that form.
    ehdr.put_e_phnum(static_cast<uint16_t>(phnum >= 0xffff ? 0xffff : phnum));
  }
  uint64_t shentsize = elf::Elf_sizes<size>::shdr_size;
  uint64_t shnum = section_headers_->data_size() / shentsize;
  ehdr.put_e_shentsize(static_cast<uint16_t>(shentsize));
  ehdr.put_e_shnum(static_cast<uint16_t>(shnum < elf::SHN_LORESERVE ? shnum : 0));
  uint32_t shstrndx = shstrtab_ != nullptr ? shstrtab_->do_out_shndx() : 0;
  // SHN_XINDEX sends the reader to sh_link of section header 0 for the real index.
  ehdr.put_e_shstrndx(static_cast<uint16_t>(shstrndx < elf::SHN_LORESERVE ? shstrndx : elf::SHN_XINDEX));
  // Runs last so that the target sees the completed header and its changes are not overwritten.
  target_->do_adjust_elf_header(view, ehdr_size);
}

}  // namespace quarry
