// Reading and scanning the relocations of a relocatable object: which
// relocation sections take part in the link, the lasting views of their
// bytes and of the object's local symbols, and the passes that hand each
// kept section to the target's garbage-collection reference scan or to its
// relocation scan. Everything read from the section headers is checked
// before it is used; a bad relocation section is reported against the object
// and left out, and the link goes on.
#include <algorithm>
#include <functional>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/file-read.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/incremental/incremental-relocs.h"
#include "linker/relocs/relocs.h"
#include "linker/input/sized-relobj.h"

namespace quarry {

void Reloc_read_data::free_entry_view(size_t k) {
  entries[k].reloc_bytes = nullptr;
  if (k >= entry_views.size()) return;
  delete entry_views[k];
  entry_views[k] = nullptr;
}

Reloc_read_data::~Reloc_read_data() {
  for (File_view* view : entry_views) delete view;
  delete relocs_view;
  delete local_symbol_view;
}

namespace {

// Whether relocation section SHNDX of a -r or --emit-relocs link has a
// strategy record with output data to fill.
bool has_output_relocs(const Relobj* object, unsigned int shndx) {
  const Reloc_strategy_record* record = object->relocatable_relocs(shndx);
  return record != nullptr && record->output_data() != nullptr;
}

// Reads one byte of each page of the SIZE bytes at DATA.
void touch_pages(const unsigned char* data, uint64_t size) {
  constexpr uint64_t page = 4096;
  const volatile unsigned char* bytes = data;
  unsigned char sum = 0;
  for (uint64_t offset = 0; offset < size; offset += page) sum ^= bytes[offset];
  // The last page, when the bytes start inside their first.
  if (size != 0) sum ^= bytes[size - 1];
  (void)sum;
}

template <int size, bool big_endian>
void do_read_relocs(Sized_relobj_file<size, big_endian>* object, Reloc_read_data* rd) {
  using Shdr = elf::Shdr<size, big_endian>;
  constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  rd->entries.clear();
  for (File_view* view : rd->entry_views) delete view;
  rd->entry_views.clear();
  delete rd->relocs_view;
  rd->relocs_view = nullptr;
  const unsigned int shnum = object->shnum();
  if (shnum == 0) return;
  const unsigned char* headers = section_headers(object);
  // Every object's entries live at once until its scan: room for its
  // relocation sections only, not for a share of all its sections (a debug
  // build has three sections for each relocation section, and a thousand
  // objects).
  size_t reloc_sections = 0;
  for (unsigned int i = 1; i < shnum; ++i) {
    const unsigned int type = Shdr(headers + static_cast<size_t>(i) * shdr_size).get_sh_type();
    reloc_sections += type == elf::SHT_REL || type == elf::SHT_RELA;
  }
  rd->entries.reserve(reloc_sections);

  const General_options& options = link_params->options();
  // Debugging sections' relocations matter only when they are written out
  // again or kept for a later update.
  const bool keep_unallocated = options.relocatable() || options.emit_relocs() || link_params->is_incremental();
  // A whole mapped file serves every view from its one mapping: the
  // entries share one view of the span of their sections, which costs no
  // memory more than theirs would. Otherwise each maps its own bytes.
  const bool share_view = options.map_whole_files();
  if (!share_view) rd->entry_views.reserve(reloc_sections);
  // The span of the kept sections in the file, while SHARE_VIEW.
  uint64_t span_start = ~uint64_t{0}, span_end = 0;
  for (unsigned int i = 1; i < shnum; ++i) {
    Shdr shdr(headers + static_cast<size_t>(i) * shdr_size);
    unsigned int sh_type = shdr.get_sh_type();
    if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA) continue;
    unsigned int data_shndx = object->adjust_section_index(shdr.get_sh_info());
    // The object's layout named a relocation section that applies to no
    // section.
    if (data_shndx >= shnum) continue;
    // A section the first pass of a two-pass layout kept has no output
    // section yet; its relocations are read for the reference scans, and
    // refresh_reloc_targets names the output section once it is placed.
    if (!object->is_section_included(data_shndx)) continue;
    Output_section* os = object->do_output_section(data_shndx);
    // Relocatable output only rewrites relocations that have a place in
    // the output: none when the object's layout stopped at an error or a
    // script dropped the output relocation section.
    if (options.relocatable() && !has_output_relocs(object, i)) continue;
    Shdr data_shdr(headers + static_cast<size_t>(data_shndx) * shdr_size);
    // Relocations patch a section's bytes; another relocation section has
    // a place of its own only when relocations are written out again.
    if (data_shdr.get_sh_type() == elf::SHT_REL || data_shdr.get_sh_type() == elf::SHT_RELA) {
      object->error(_("relocation section %u applies to relocation section %u"), i, data_shndx);
      continue;
    }
    const bool is_allocated = (data_shdr.get_sh_flags() & elf::SHF_ALLOC) != 0;
    if (!is_allocated && !keep_unallocated) continue;
    unsigned int link = object->adjust_section_index(shdr.get_sh_link());
    if (link != object->symtab_shndx()) {
      object->error(_("relocation section %u uses unexpected symbol table %u"), i, link);
      continue;
    }
    uint64_t sh_size = shdr.get_sh_size();
    if (sh_size == 0) continue;
    unsigned int entry_size = reloc_entry_size<size>(sh_type);
    if (shdr.get_sh_entsize() != entry_size) {
      object->error(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                    static_cast<unsigned long>(shdr.get_sh_entsize()), entry_size);
      continue;
    }
    if (sh_size % entry_size != 0) {
      object->error(_("reloc section %u size %lu uneven"), i, static_cast<unsigned long>(sh_size));
      continue;
    }
    if (!section_in_file(object, shdr.get_sh_offset(), sh_size)) {
      object->error(_("relocation section %u lies outside the file"), i);
      continue;
    }
    Reloc_section_entry entry;
    entry.reloc_index = i;
    entry.data_index = data_shndx;
    entry.data_size = data_shdr.get_sh_size();
    // The records are read a field at a time whatever their alignment: the
    // view comes from the file's mapping, not from an aligned copy of it.
    if (share_view) {
      span_start = std::min<uint64_t>(span_start, shdr.get_sh_offset());
      span_end = std::max<uint64_t>(span_end, shdr.get_sh_offset() + sh_size);
    } else {
      File_view* view =
          object->lasting_view(static_cast<off_t>(shdr.get_sh_offset()), static_cast<off_t>(sh_size), false, true);
      rd->entry_views.push_back(view);
      entry.reloc_bytes = view->data();
      // The records' pages are made present here, in parallel: the scan
      // reads them one object after another and would take the faults
      // itself.
      touch_pages(entry.reloc_bytes, sh_size);
    }
    entry.sh_type = sh_type;
    entry.entry_count = sh_size / entry_size;
    entry.data_output_section = os;
    entry.offset_is_variable = object->do_output_offset_is_invalid(data_shndx);
    entry.data_is_allocated = is_allocated;
    rd->entries.push_back(entry);
  }
  if (share_view && !rd->entries.empty()) {
    // Every kept section lies in the file (checked above), so the span
    // does too.
    rd->relocs_view =
        object->lasting_view(static_cast<off_t>(span_start), static_cast<off_t>(span_end - span_start), false, true);
    const unsigned char* base = rd->relocs_view->data();
    for (Reloc_section_entry& entry : rd->entries) {
      Shdr shdr(headers + static_cast<size_t>(entry.reloc_index) * shdr_size);
      entry.reloc_bytes = base + (shdr.get_sh_offset() - span_start);
      touch_pages(entry.reloc_bytes, shdr.get_sh_size());
    }
  }

  // The local part of the symbol table, which the scans read for the
  // symbols' sections and types.
  const unsigned int symtab_shndx = object->symtab_shndx();
  if (symtab_shndx == Sized_relobj_file<size, big_endian>::not_found) internal_unreachable();
  const unsigned int locals = object->local_symbol_count();
  if (symtab_shndx == 0 || locals == 0) {
    rd->local_symbol_view = nullptr;
    return;
  }
  Shdr symtab(headers + static_cast<size_t>(symtab_shndx) * shdr_size);
  if (symtab.get_sh_type() != elf::SHT_SYMTAB || symtab.get_sh_info() != locals) internal_unreachable();
  uint64_t bytes = static_cast<uint64_t>(locals) * elf::Elf_sizes<size>::sym_size;
  rd->local_symbol_view =
      object->lasting_view(static_cast<off_t>(symtab.get_sh_offset()), static_cast<off_t>(bytes), false, false);
}

const unsigned char* local_symbols_of(const Reloc_read_data* rd) {
  return rd->local_symbol_view != nullptr ? rd->local_symbol_view->data() : nullptr;
}

// The scan request of the relocation section ENTRY of OBJECT.
template <int size, bool big_endian>
Scan_request<size, big_endian> scan_request_of(Global_symbol_table* symtab, Output_layout* layout,
                                               Sized_relobj_file<size, big_endian>* object,
                                               const unsigned char* local_symbols, const Reloc_section_entry& entry) {
  return Scan_request<size, big_endian>{.symtab = symtab,
                                        .layout = layout,
                                        .object = object,
                                        .data_shndx = entry.data_index,
                                        .sh_type = entry.sh_type,
                                        .prelocs = entry.reloc_bytes,
                                        .reloc_count = entry.entry_count,
                                        .output_section = entry.data_output_section,
                                        .needs_special_offset_handling = entry.offset_is_variable,
                                        .local_symbol_count = object->local_symbol_count(),
                                        .plocal_symbols = local_symbols,
                                        .data_size = entry.data_size};
}

template <int size, bool big_endian>
void do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                          Sized_relobj_file<size, big_endian>* object, Reloc_read_data* rd) {
  if (link_params->options().relocatable()) return;
  Sized_target<size, big_endian>* target = link_params->sized_target<size, big_endian>();
  for (Reloc_section_entry& entry : rd->entries) {
    if (!entry.data_is_allocated) continue;
    target->gc_process_relocs(scan_request_of(symtab, layout, object, local_symbols_of(rd), entry));
  }
}

// --emit-relocs: the relocations of one section classified for the output
// beside their application. A section without output relocations (its
// object's layout stopped at an error, or a script dropped them) keeps none.
template <int size, bool big_endian>
void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
                      const unsigned char* local_symbols, const Reloc_section_entry& entry) {
  if (!has_output_relocs(object, entry.reloc_index)) return;
  Reloc_strategy_record* record = object->relocatable_relocs(entry.reloc_index);
  record->reserve_codes(entry.entry_count);
  link_params->sized_target<size, big_endian>()->emit_relocs_scan(
      scan_request_of(symtab, layout, object, local_symbols, entry), record);
}

template <int size, bool big_endian>
void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
                    Reloc_read_data* rd) {
  const General_options& options = link_params->options();
  // Incremental output keeps a record of every relocation against a global
  // symbol; the scan counts them per symbol, which sizes the records.
  const bool incremental = layout->incremental_inputs() != nullptr;
  const size_t global_count = object->global_symbols().size();
  if (incremental) object->incremental_reloc_counts().assign(global_count, 0);
  Sized_target<size, big_endian>* target = link_params->sized_target<size, big_endian>();
  std::vector<Reloc_section_entry>& entries = rd->entries;
  for (size_t k = 0; k < entries.size(); ++k) {
    Reloc_section_entry& entry = entries[k];
    // The records two sections on are fetched while this one is scanned,
    // the first of them whole: a debug build's sections hold a dozen
    // records each, too few for a scan to fetch its own ahead in time.
    if (k + 2 < entries.size() && entries[k + 2].reloc_bytes != nullptr) {
      const Reloc_section_entry& later = entries[k + 2];
      const uint64_t bytes = std::min<uint64_t>(later.entry_count * reloc_entry_size<size>(later.sh_type), 512);
      for (uint64_t at = 0; at < bytes; at += 64) __builtin_prefetch(later.reloc_bytes + at);
    }
    // Garbage collection dropped the section these relocations apply to.
    if (options.gc_or_fold() && entry.data_output_section == nullptr) continue;
    if (options.relocatable()) {
      // Each relocation becomes a strategy code; the output relocation
      // section is sized from them.
      Reloc_strategy_record* record = object->relocatable_relocs(entry.reloc_index);
      if (record == nullptr) internal_unreachable();
      record->reserve_codes(entry.entry_count);
      target->scan_relocatable_relocs(scan_request_of(symtab, layout, object, local_symbols_of(rd), entry), record);
      rd->free_entry_view(k);
      continue;
    }
    if (entry.data_is_allocated) {
      Scan_request<size, big_endian> request = scan_request_of(symtab, layout, object, local_symbols_of(rd), entry);
      if (k + 1 < entries.size() && entries[k + 1].sh_type == entry.sh_type) {
        request.next_prelocs = entries[k + 1].reloc_bytes;
        request.next_reloc_count = request.next_prelocs != nullptr ? entries[k + 1].entry_count : 0;
      }
      target->scan_relocs(request);
    }
    if (options.emit_relocs()) emit_relocs_scan(symtab, layout, object, local_symbols_of(rd), entry);
    if (incremental) {
      // A relocation in a part of merged data that has no output place is
      // left out here and by the writer alike.
      std::function<bool(uint64_t)> is_mapped;
      if (entry.offset_is_variable) {
        Output_section* os = entry.data_output_section;
        unsigned int shndx = entry.data_index;
        is_mapped = [os, object, shndx](uint64_t offset) { return os->input_offset_is_mapped(object, shndx, offset); };
      }
      incremental_relocs_scan<size, big_endian>(object, entry.sh_type, entry.reloc_bytes, entry.entry_count,
                                                global_count, is_mapped);
    }
    rd->free_entry_view(k);
  }
  // Each global symbol's records start where the previous object's end.
  if (incremental) finalize_incremental_relocs(object, layout, true);
  delete rd->relocs_view;
  rd->relocs_view = nullptr;
  delete rd->local_symbol_view;
  rd->local_symbol_view = nullptr;
}

template <int size, bool big_endian>
void do_refresh_reloc_targets(Sized_relobj_file<size, big_endian>* object, Reloc_read_data* rd) {
  for (Reloc_section_entry& entry : rd->entries) {
    entry.data_output_section = object->do_output_section(entry.data_index);
    entry.offset_is_variable =
        entry.data_output_section != nullptr && object->do_output_offset_is_invalid(entry.data_index);
  }
}

}  // namespace

void read_relocs(Relobj* object, Reloc_read_data* data) {
  // An unchanged input of an update has no relocation sections to read.
  if (object->is_incremental_object()) return;
  QUARRY_WITH_SIZED_RELOBJ(object, sized, do_read_relocs(sized, data));
}

void gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data) {
  QUARRY_WITH_SIZED_RELOBJ(object, sized, do_gc_process_relocs(symtab, layout, sized, data));
}

void scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data) {
  if (object->is_incremental_object()) {
    object->do_scan_relocs(symtab, layout);
    return;
  }
  QUARRY_WITH_SIZED_RELOBJ(object, sized, do_scan_relocs(symtab, layout, sized, data));
}

void refresh_reloc_targets(Relobj* object) {
  Reloc_read_data* data = relocs_data(object);
  if (data == nullptr) return;
  QUARRY_WITH_SIZED_RELOBJ(object, sized, do_refresh_reloc_targets(sized, data));
}

}  // namespace quarry
