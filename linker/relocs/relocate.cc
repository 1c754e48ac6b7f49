// The final-stage work of one relocatable object: its input sections'
// bytes go into the output image (one batched read, or decompression), the
// target applies the relocations of each section to those bytes, and the
// .ctors and .dtors contents that now sit in .init_array and .fini_array are
// turned around. Views are plain pointers into the output image or into an
// output section's post-processing buffer; nothing is copied back.
#include <algorithm>
#include <memory>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/file-read.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/merge.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/incremental/incremental-relocs.h"
#include "linker/relocs/relocs.h"
#include "linker/input/sized-relobj.h"
#include "linker/relocs/split-stack.h"
#include "linker/relocs/symbol-value.h"

namespace quarry {

namespace {

// One view per section header; index 0 of the list is never used.
using View_list = std::vector<Section_output_view>;

constexpr uint64_t no_offset = ~uint64_t{0};

struct Pending_read {
  int64_t input_offset;
  uint64_t length;
  unsigned char* destination;
};

// Reads the gathered ranges with as few reads as the file allows. Ranges of
// an untrusted file may overlap; each overlapping one is read on its own so
// that the batched reader only ever sees ascending, disjoint ranges.
void read_pending(Relobj* object, std::vector<Pending_read>* reads, bool out_of_order) {
  if (reads->empty()) return;
  if (out_of_order)
    std::stable_sort(reads->begin(), reads->end(),
                     [](const Pending_read& a, const Pending_read& b) { return a.input_offset < b.input_offset; });
  File_read& file = object->input_file()->file();
  std::vector<File_read::Read_multiple_entry> batch;
  int64_t batch_end = 0;
  for (const Pending_read& read : *reads) {
    auto entry = File_read::Read_multiple_entry{static_cast<off_t>(read.input_offset), static_cast<size_t>(read.length),
                                                read.destination};
    if (!batch.empty() && read.input_offset < batch_end) {
      file.read_into(object->offset() + read.input_offset, static_cast<off_t>(read.length), read.destination);
      continue;
    }
    batch.push_back(entry);
    batch_end = read.input_offset + static_cast<int64_t>(read.length);
  }
  file.read_multiple(object->offset(), batch);
}

template <int size, bool big_endian>
void write_sections(Sized_relobj_file<size, big_endian>* object, Output_layout* layout, const unsigned char* headers,
                    Output_image_file* output, View_list* views, const Relocation_part& part) {
  using Shdr = elf::Shdr<size, big_endian>;
  constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  constexpr uint64_t word = size / 8;
  const General_options& options = link_params->options();
  const unsigned int shnum = object->shnum();
  std::vector<Pending_read> reads;
  bool out_of_order = false;
  for (unsigned int i = 1; i < shnum; ++i) {
    Section_output_view& pov = (*views)[i];
    pov.view_bytes = nullptr;
    Output_section* os = object->do_output_section(i);
    if (os == nullptr || !part.takes(os)) continue;
    Shdr shdr(headers + static_cast<size_t>(i) * shdr_size);
    if (shdr.get_sh_type() == elf::SHT_NOBITS || os->type() == elf::SHT_NOBITS) continue;
    if ((options.relocatable() || options.emit_relocs()) &&
        (shdr.get_sh_type() == elf::SHT_REL || shdr.get_sh_type() == elf::SHT_RELA) &&
        (shdr.get_sh_flags() & elf::SHF_ALLOC) == 0) {
      // The target writes these sections' output relocations from the
      // strategy records; nothing is read from the input. The view is the
      // place of the section's own output data.
      const Reloc_strategy_record* record = object->relocatable_relocs(i);
      if (record == nullptr || record->output_data() == nullptr) internal_unreachable();
      const Output_data* data = record->output_data();
      pov.view_start = data->offset();
      pov.view_length = data->data_size();
      pov.view_bytes = output->get_output_view(pov.view_start, static_cast<int64_t>(pov.view_length));
      pov.output_address = data->address();
      continue;
    }

    const bool postprocessing = os->requires_postprocessing();
    uint64_t base = 0;
    uint64_t output_size;
    if (!postprocessing) {
      base = static_cast<uint64_t>(os->offset());
      output_size = os->data_size();
    } else {
      output_size = os->current_data_size();
    }
    if (size == 32 && output_size > 0xffffffffu) internal_unreachable();

    uint64_t out = object->do_output_section_offset(i);
    uint64_t length;
    uint64_t start;
    bool decompress = false;
    if (out != no_offset) {
      length = shdr.get_sh_size();
      Compressed_section_table* compressed = object->compressed_sections();
      if (compressed != nullptr) {
        auto found = compressed->find(i);
        if (found != compressed->end()) {
          length = found->second.uncompressed_size;
          decompress = true;
        }
      }
      if (length == 0) continue;
      if (out > output_size || length > output_size - out) internal_unreachable();
      start = base + out;
    } else {
      // The output section writes these bytes itself; the view only
      // patches them.
      length = output_size;
      if (length == 0) continue;
      start = base;
    }

    unsigned char* bytes;
    if (postprocessing)
      bytes = os->postprocessing_buffer() + start;
    else
      bytes = output->get_output_view(static_cast<int64_t>(start), static_cast<int64_t>(length));

    if (out != no_offset) {
      if (!decompress) {
        if (!section_in_file(object, shdr.get_sh_offset(), length)) {
          object->error(_("section %u lies outside the file"), i);
          continue;
        }
        int64_t input_offset = static_cast<int64_t>(shdr.get_sh_offset());
        if (!reads.empty() && reads.back().input_offset > input_offset) out_of_order = true;
        reads.push_back({input_offset, length, bytes});
      } else {
        uint64_t raw_length;
        const unsigned char* raw = object->section_contents(i, &raw_length, false);
        if (!decompress_input_section(raw, raw_length, bytes, length, size, big_endian, shdr.get_sh_flags()))
          object->error(_("could not decompress section %s"), object->section_name(i).c_str());
      }
    }

    pov.view_bytes = bytes;
    pov.output_address = os->address() + (out != no_offset ? out : 0);
    pov.view_start = static_cast<int64_t>(start);
    pov.view_length = length;
    pov.whole_output_section = out == no_offset;
    pov.in_postprocessing_buffer = postprocessing;
    // .ctors runs its words last to first, .init_array first to last.
    const char* name = os->name();
    pov.reverse_after_relocation =
        !options.relocatable() && length > word &&
        (std::string_view(name) == ".init_array" || std::string_view(name) == ".fini_array") &&
        layout->ctors_section_moved_to_init_array(object, i);
  }
  read_pending(object, &reads, out_of_order);
}

template <int size, bool big_endian>
void relocate_section_range(Sized_relobj_file<size, big_endian>* object, Global_symbol_table* symtab,
                            Output_layout* layout, const unsigned char* headers, Output_image_file* output,
                            View_list* views, const Local_merge_maps<size>* merge_maps, const Relocation_part& part,
                            unsigned int first, unsigned int last) {
  using Shdr = elf::Shdr<size, big_endian>;
  using Address = typename elf::Elf_types<size>::Addr;
  constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const General_options& options = link_params->options();
  const unsigned int shnum = object->shnum();
  if (first < 1 || last >= shnum) internal_unreachable();
  if (first > last) return;
  Sized_target<size, big_endian>* target = link_params->sized_target<size, big_endian>();

  Relocate_info<size, big_endian> info;
  info.symbol_table = symtab;
  info.output_layout = layout;
  info.relocated_object = object;
  info.local_merge_maps = merge_maps;

  for (unsigned int i = first; i <= last; ++i) {
    const unsigned char* header = headers + static_cast<size_t>(i) * shdr_size;
    Shdr shdr(header);
    unsigned int sh_type = shdr.get_sh_type();
    if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA) continue;
    uint64_t sh_size = shdr.get_sh_size();
    if (sh_size == 0) continue;
    unsigned int data_shndx = object->adjust_section_index(shdr.get_sh_info());
    // The object's layout named a relocation section that applies to no
    // section.
    if (data_shndx >= shnum) continue;
    Output_section* os = object->do_output_section(data_shndx);
    if (os == nullptr || !part.takes(os)) continue;
    // Relocations of a relocation section were refused when read.
    const uint32_t data_type = Shdr(headers + static_cast<size_t>(data_shndx) * shdr_size).get_sh_type();
    if (data_type == elf::SHT_REL || data_type == elf::SHT_RELA) continue;
    // A section the reading pass took up has had its header checked and
    // any fault reported there; the others (debugging data of an ordinary
    // link) are checked here. Either way each fault is named once.
    const bool checked_when_read =
        (Shdr(headers + static_cast<size_t>(data_shndx) * shdr_size).get_sh_flags() & elf::SHF_ALLOC) != 0 ||
        options.relocatable() || options.emit_relocs() || link_params->is_incremental();
    uint64_t out = object->do_output_section_offset(data_shndx);
    const Section_output_view& data_view = (*views)[data_shndx];
    if (data_view.view_bytes == nullptr) {
      // Merged data that kept nothing leaves its output section empty, and
      // its relocations have no place to patch. Any other section without
      // bytes (SHT_NOBITS, or empty) cannot hold the places its relocation
      // section names: the input is broken.
      // A NOLOAD section keeps no bytes for them to patch.
      const Output_section* data_os = object->do_output_section(data_shndx);
      if (out != no_offset && (data_os == nullptr || !data_os->is_noload()))
        object->error(_("relocation section %u applies to section %u, which has no contents"), i, data_shndx);
      continue;
    }
    // A -r or --emit-relocs link writes the section's relocations again,
    // unless the object's layout stopped at an error before giving them a
    // place (or a script dropped them).
    Reloc_strategy_record* record = nullptr;
    if (options.relocatable() || options.emit_relocs()) {
      record = object->relocatable_relocs(i);
      if (record != nullptr && record->output_data() == nullptr) record = nullptr;
    }
    if (options.relocatable() && record == nullptr) continue;
    if (options.relocatable() && (*views)[i].view_bytes == nullptr) {
      // Only a relocation section marked allocated, whose header the read
      // refused and reported, has no place made for its records.
      if ((shdr.get_sh_flags() & elf::SHF_ALLOC) == 0 || object->error_count() == 0) internal_unreachable();
      continue;
    }
    unsigned int link = object->adjust_section_index(shdr.get_sh_link());
    if (link != object->symtab_shndx()) {
      if (!checked_when_read) object->error(_("relocation section %u uses unexpected symbol table %u"), i, link);
      continue;
    }
    if (!section_in_file(object, shdr.get_sh_offset(), sh_size)) {
      if (!checked_when_read) object->error(_("relocation section %u lies outside the file"), i);
      continue;
    }
    // The records are read a field at a time whatever their alignment, so
    // the view need not be copied to an aligned buffer.
    const unsigned char* prelocs =
        object->view(static_cast<off_t>(shdr.get_sh_offset()), static_cast<off_t>(sh_size), false, false);
    unsigned int entry_size = reloc_entry_size<size>(sh_type);
    if (shdr.get_sh_entsize() != entry_size) {
      if (!checked_when_read)
        object->error(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                      static_cast<unsigned long>(shdr.get_sh_entsize()), entry_size);
      continue;
    }
    size_t count = sh_size / entry_size;
    if (count * entry_size != sh_size) {
      if (!checked_when_read)
        object->error(_("reloc section %u size %lu uneven"), i, static_cast<unsigned long>(sh_size));
      continue;
    }
    if (out == no_offset && !object->relocs_must_follow_section_writes()) internal_unreachable();

    info.reloc_index = i;
    info.reloc_header = header;
    info.data_index = data_shndx;
    info.data_header = headers + static_cast<size_t>(data_shndx) * shdr_size;
    // Split-stack code that calls code without split stacks has its
    // prologue rewritten in the view before the relocations are applied,
    // and some of its calls may be applied against another symbol.
    std::unique_ptr<Reloc_symbol_overrides> overrides;
    const Shdr data_shdr(info.data_header);
    if (out != no_offset && object->uses_split_stack() && (data_shdr.get_sh_flags() & elf::SHF_EXECINSTR) != 0)
      split_stack_adjust(object, symtab, headers, sh_type, data_shndx, prelocs, count, data_view.view_bytes,
                         data_view.view_length, &overrides, target);
    info.relocatable_record = record;
    const Address address = static_cast<Address>(data_view.output_address);
    const Relocate_relocs_request<size, big_endian> relocs_request{
        .relinfo = &info,
        .sh_type = sh_type,
        .prelocs = prelocs,
        .reloc_count = count,
        .output_section = os,
        .offset_in_output_section = static_cast<Address>(out),
        .view = data_view.view_bytes,
        .view_address = address,
        .view_size = data_view.view_length,
        .reloc_view = (*views)[i].view_bytes,
        .reloc_view_size = (*views)[i].view_length};
    if (options.relocatable()) {
      target->relocate_relocs(relocs_request);
      continue;
    }

    target->relocate_section(Relocate_request<size, big_endian>{.relinfo = &info,
                                                                .sh_type = sh_type,
                                                                .prelocs = prelocs,
                                                                .reloc_count = count,
                                                                .output_section = os,
                                                                .needs_special_offset_handling = out == no_offset,
                                                                .view = data_view.view_bytes,
                                                                .view_address = address,
                                                                .view_size = data_view.view_length,
                                                                .overrides = overrides.get()});
    if (record != nullptr) target->relocate_relocs(relocs_request);
    // Kept for a later update of the output in place.
    if (link_params->is_incremental()) incremental_relocs_write(&info, sh_type, prelocs, count, os, out, output);
  }
}

// The merged-section records of the object's local section symbols whose
// section has no fixed output offset, set up for lookups.
template <int size, bool big_endian>
void build_local_merge_maps(Sized_relobj_file<size, big_endian>* object, Local_merge_maps<size>* maps) {
  using Address = typename elf::Elf_types<size>::Addr;
  const Merged_offset_map* merged = object->merged_offset_map();
  if (merged == nullptr) return;
  const auto& entries = object->local_values();
  const size_t count = std::min<size_t>(object->local_symbol_count(), entries.size());
  for (size_t i = 1; i < count; ++i) {
    const auto& entry = entries[i];
    if (entry.has_output_value || !entry.is_ordinary || !entry.is_section_symbol) continue;
    const unsigned int shndx = entry.input_shndx;
    Output_section* os = object->do_output_section(shndx);
    if (os == nullptr || merged->merged_data_owner_for_section(shndx) == nullptr) continue;
    maps->add(static_cast<unsigned int>(i),
              new Merged_local_value<size>(entry.value, static_cast<Address>(os->address())), object, shndx);
  }
}

// Reverses the order of the address-size words of a view in place.
template <int size>
void reverse_words(unsigned char* bytes, uint64_t length) {
  constexpr uint64_t word = size / 8;
  uint64_t n = length / word;
  for (uint64_t k = 0; 2 * k + 1 < n; ++k)
    std::swap_ranges(bytes + k * word, bytes + (k + 1) * word, bytes + (n - 1 - k) * word);
}

template <int size, bool big_endian>
void do_relocate(Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
                 Output_image_file* output, const Relocation_part& part, bool last_use) {
  if (!object->has_input_file()) internal_unreachable();
  const unsigned int shnum = object->shnum();
  if (shnum == 0) return;
  const unsigned char* headers = section_headers(object);
  View_list views(shnum);
  write_sections(object, layout, headers, output, &views, part);
  // Local section symbols of merged data find their output places with one
  // lookup each while the relocations are applied. An object relocated in
  // parts builds them once for all its tasks.
  Local_merge_maps<size> own_maps;
  Local_merge_maps<size>* merge_maps = &own_maps;
  if (part.whole()) {
    build_local_merge_maps(object, &own_maps);
  } else {
    std::shared_ptr<void>& share = object->relocation_share();
    if (share == nullptr) {
      auto* maps = new Local_merge_maps<size>;
      share = std::shared_ptr<void>(maps, [](void* p) {
        auto* kept = static_cast<Local_merge_maps<size>*>(p);
        kept->release();
        delete kept;
      });
      build_local_merge_maps(object, maps);
    }
    merge_maps = static_cast<Local_merge_maps<size>*>(share.get());
  }
  // A back end may look at another section's output bytes while it
  // relocates one; the list is withdrawn however this call ends.
  object->set_published_views(&views);
  struct Withdraw {
    Sized_relobj_file<size, big_endian>* object;
    ~Withdraw() { object->set_published_views(nullptr); }
  } withdraw{object};
  if (shnum > 1) {
    const unsigned int first = object->first_relocation_section();
    if (first != 0 && first < shnum) {
      relocate_section_range(object, symtab, layout, headers, output, &views, merge_maps, part, first, first);
      relocate_section_range(object, symtab, layout, headers, output, &views, merge_maps, part, 1, first - 1);
      relocate_section_range(object, symtab, layout, headers, output, &views, merge_maps, part, first + 1, shnum - 1);
    } else {
      relocate_section_range(object, symtab, layout, headers, output, &views, merge_maps, part, 1, shnum - 1);
    }
    if (part.takes_rest()) object->do_relocate_sections(symtab, layout, output, &views);
  }
  if (part.whole())
    own_maps.release();
  else if (last_use)
    object->relocation_share().reset();
  for (unsigned int i = 1; i < shnum; ++i)
    if (views[i].view_bytes != nullptr && views[i].reverse_after_relocation)
      reverse_words<size>(views[i].view_bytes, views[i].view_length);
  // The object's run of local symbols, once its sections are placed.
  if (!part.takes_rest()) return;
  const Output_section* symtab_section = layout->symtab_section();
  object->write_local_symbols(output, layout->sympool(), layout->dynpool(), layout->symtab_xindex(),
                              layout->dynsym_xindex(), symtab_section != nullptr ? symtab_section->offset() : 0);
}

}  // namespace

void relocate_object(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Output_image_file* output,
                     const Relocation_part& part, bool last_use) {
  // Objects of an incremental update are never relocated in parts: the
  // build ID's hash does not follow the writes of such a link.
  if (object->is_incremental_object()) {
    object->do_relocate(symtab, layout, output);
    return;
  }
  QUARRY_WITH_SIZED_RELOBJ(object, sized, do_relocate(symtab, layout, sized, output, part, last_use));
}

}  // namespace quarry
