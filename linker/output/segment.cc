// Program_segment: the contents of one program header in placement order.
// A PT_LOAD segment assigns addresses and file offsets to everything it
// holds, with the RELRO page padding and the TLS rules; other segments take
// their extent from the sections they share with a PT_LOAD segment.
#include "linker/output/segment.h"

#include <algorithm>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "utility/align.h"

namespace quarry {

namespace {

bool is_section_of_type(const Output_data* data, uint32_t type) {
  return data->do_is_output_section() && data->do_is_output_section_of_type(type);
}

bool has_flag(const Output_data* data, uint64_t flag) {
  return data->do_is_output_section() && data->do_output_section_has_flag(flag);
}

const char* owning_name(const Output_data* data) {
  const Output_section* section = data->do_owning_section();
  return section != nullptr ? section->name() : nullptr;
}

}  // namespace

Program_segment::Program_segment(uint32_t p_type, uint32_t p_flags)
    : p_type_(p_type), p_flags_(p_type == elf::PT_TLS ? uint32_t{elf::PF_R} : p_flags) {}

void Program_segment::add_output_section_to_load(Output_layout* layout, Output_section* section, uint32_t seg_flags) {
  internal_assert(p_type_ == elf::PT_LOAD && (section->flags() & elf::SHF_ALLOC) != 0 && !max_align_known_);
  internal_assert(section->is_large_data_section() == large_data_);
  p_flags_ |= seg_flags;
  if (layout->have_sections_clause()) {
    lists_[0].push_back(section);
    return;
  }
  internal_assert(section->order() != PLACE_UNSET);
  lists_[section->order()].push_back(section);
}

void Program_segment::add_output_section_to_nonload(Output_section* section, uint32_t seg_flags) {
  internal_assert(p_type_ != elf::PT_LOAD && (section->flags() & elf::SHF_ALLOC) != 0 && !max_align_known_);
  if (p_type_ != elf::PT_TLS) p_flags_ |= seg_flags;
  lists_[0].push_back(section);
}

void Program_segment::add_initial_output_data(Output_data* data) {
  internal_assert(!max_align_known_);
  lists_[0].insert(lists_[0].begin(), data);
}

void Program_segment::remove_output_section(Output_section* section) {
  for (std::vector<Output_data*>& list : lists_) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == section) {
        list.erase(it);
        return;
      }
    }
  }
  internal_unreachable();
}

uint64_t Program_segment::segment_max_alignment() {
  if (!max_align_known_) {
    for (const std::vector<Output_data*>& list : lists_)
      for (const Output_data* data : list)
        if (data->do_alignment() > max_align_) max_align_ = data->do_alignment();
    max_align_known_ = true;
  }
  return max_align_;
}

bool Program_segment::segment_has_file_data() const {
  for (const std::vector<Output_data*>& list : lists_)
    for (const Output_data* data : list)
      if (!is_section_of_type(data, elf::SHT_NOBITS)) return true;
  return false;
}

bool Program_segment::leading_section_is_relro() const {
  for (int i = 0; i < PLACE_ORDER_COUNT; ++i) {
    if (i == PLACE_TLS_BSS || lists_[i].empty()) continue;
    const Output_data* first = lists_[i].front();
    return first->do_is_output_section() && static_cast<const Output_section*>(first)->is_relro();
  }
  return false;
}

bool Program_segment::any_data_has_dynamic_reloc() const {
  for (const std::vector<Output_data*>& list : lists_)
    for (const Output_data* data : list)
      if (data->has_dynamic_reloc()) return true;
  return false;
}

uint32_t Program_segment::count_section_entries() const {
  uint32_t count = 0;
  for (const std::vector<Output_data*>& list : lists_)
    for (const Output_data* data : list)
      if (data->do_is_output_section()) ++count;
  return count;
}

Output_section* Program_segment::first_section_of_segment() const {
  for (const std::vector<Output_data*>& list : lists_)
    for (Output_data* data : list)
      if (data->do_is_output_section()) return data->do_owning_section();
  return nullptr;
}

const Output_data* Program_segment::lowest_load_address_section() const {
  const Output_data* best = nullptr;
  uint64_t best_address = 0;
  for (const std::vector<Output_data*>& list : lists_) {
    for (const Output_data* data : list) {
      if (!data->do_is_output_section()) continue;
      uint64_t address = data->do_has_distinct_load_address() ? data->do_load_address() : data->address();
      if (best == nullptr || address < best_address) {
        best = data;
        best_address = address;
      }
    }
  }
  return best;
}

int64_t Program_segment::free_room_in_file_image(Output_layout* layout, int64_t startoff, uint64_t length,
                                                 uint64_t alignment) const {
  // Room past the file image of the segment's kept sections would take
  // addresses of its bss or of the next segment.
  int64_t image_end = startoff;
  for (const std::vector<Output_data*>& list : lists_)
    for (const Output_data* data : list)
      if (data->do_is_output_section() && static_cast<const Output_section*>(data)->has_fixed_layout() &&
          !is_section_of_type(data, elf::SHT_NOBITS))
        image_end = std::max(image_end, data->offset() + static_cast<int64_t>(data->data_size()));
  if (alignment == 0) alignment = 1;
  for (const auto& [start, end] : layout->free_list()->ranges()) {
    if (end <= startoff) continue;
    const int64_t at =
        static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(std::max(start, startoff)), alignment));
    if (at >= image_end) break;
    if (at + static_cast<int64_t>(length) <= std::min(end, image_end) &&
        layout->free_list()->take(at, at + static_cast<int64_t>(length)))
      return at;
  }
  return -1;
}

uint64_t Program_segment::set_section_list_addresses(Output_layout* layout, bool reset, std::vector<Output_data*>* list,
                                                     uint64_t addr, int64_t* off, int64_t* foff, uint32_t* shndx,
                                                     bool* in_tls) {
  int64_t startoff = *off;
  int64_t maxoff = startoff;
  int64_t o = startoff;
  int64_t f = *foff;
  bool have_script = layout->have_sections_clause();
  const bool update = layout->incremental_base() != nullptr;
  // In an update, the first section laid out at the running place that
  // outgrew its old room: the room it took from the sections after it is
  // why one of them finds none.
  const char* outgrown = nullptr;
  for (Output_data* data : *list) {
    bool is_bss = is_section_of_type(data, elf::SHT_NOBITS);
    bool is_tls = has_flag(data, elf::SHF_TLS);
    if (reset) data->clear_address_and_offset();
    if (!data->address_is_set()) {
      uint64_t a = data->do_alignment();
      // The TLS block is aligned as a whole: its first section takes the
      // segment's alignment, and so does the first section after it.
      if (is_tls) {
        if (!*in_tls) {
          Program_segment* tls = layout->tls_segment();
          internal_assert(tls != nullptr);
          uint64_t tls_align = tls->segment_max_alignment();
          internal_assert(tls_align >= a);
          a = tls_align;
          *in_tls = true;
        }
      } else if (*in_tls) {
        uint64_t tls_align = layout->tls_segment()->segment_max_alignment();
        if (tls_align > a) a = tls_align;
        *in_tls = false;
      }
      internal_assert(is_bss || o == f);
      o = static_cast<int64_t>(trove::align_to(static_cast<uint64_t>(o), a));
      if (is_tls || !is_bss) f = o;
      data->assign_address_and_offset(addr + static_cast<uint64_t>(o - startoff), f);
      // An update lays the segment out as before: what is not kept in
      // place takes its old room when that is free, or other free room of
      // the segment's file image, or the file cannot be patched.
      if (update && !is_bss && !layout->free_list()->take(f, f + static_cast<int64_t>(data->data_size()))) {
        const char* name = owning_name(data);
        if (name == nullptr) name = "(unnamed)";
        const int64_t at = free_room_in_file_image(layout, startoff, data->data_size(), a);
        if (at < 0)
          report_fatal_fallback(_("out of patch space for section %s; relink with --incremental-full"),
                                outgrown != nullptr ? outgrown : name);
        const uint64_t s = data->data_size();
        data->clear_address_and_offset();
        data->assign_address_and_offset(addr + static_cast<uint64_t>(at - startoff), at);
        if (data->data_size() > s)
          report_fatal_fallback(_("%s: section changed size; relink with --incremental-full"), name);
        if (link_params->is_debugging(DEBUG_INCREMENTAL))
          link_params->errors()->emit_debug("set_section_list_addresses: %08lx %08lx %s",
                                            static_cast<unsigned long>(at),
                                            static_cast<unsigned long>(data->data_size()), name);
        // The running place stays: the kept sections after it are where
        // they were.
        if (data->do_is_output_section()) {
          data->do_set_out_shndx(*shndx);
          ++*shndx;
        }
        continue;
      }
      // A section the previous output did not have (a first thread-local
      // variable's) takes room as one that outgrew its old room does.
      if (update && (!is_bss || is_tls) && outgrown == nullptr && data->do_is_output_section() &&
          (layout->section_outgrew_previous(owning_name(data), data->data_size()) ||
           layout->previous_section_index(owning_name(data)) == 0))
        outgrown = owning_name(data);
    } else if (update && data->do_is_output_section() && static_cast<Output_section*>(data)->has_fixed_layout()) {
      // A kept section stays where it was; the running place must not
      // have passed it, and its file offset must still match its address.
      const uint64_t dot = addr + static_cast<uint64_t>(o - startoff);
      const int64_t at = startoff + static_cast<int64_t>(data->address() - addr);
      if (data->address() < dot || (!is_bss && data->offset() != at))
        report_fatal_fallback(_("section %s cannot stay in place; relink with --incremental-full"), owning_name(data));
      o = at;
      if (is_tls || !is_bss) f = o;
      // What comes after a kept section never had room before it.
      outgrown = nullptr;
    } else {
      uint64_t dot = addr + static_cast<uint64_t>(o - startoff);
      uint64_t address = data->address();
      if (address < dot) {
        internal_assert(have_script);
        const char* name = owning_name(data);
        if (name != nullptr)
          report_error(_("address of section '%s' moves backward from 0x%llx to 0x%llx"), name,
                       static_cast<unsigned long long>(dot), static_cast<unsigned long long>(address));
        else
          report_error(_("dot moves backward in linker script from 0x%llx to 0x%llx"),
                       static_cast<unsigned long long>(dot), static_cast<unsigned long long>(address));
      } else {
        if (!is_bss && f < o) {
          report_warning(
              _("script places BSS section in the middle of a LOAD segment; "
                "space will be allocated in the file"));
          o = startoff + static_cast<int64_t>(address - addr);
          f = o;
        } else {
          o = startoff + static_cast<int64_t>(address - addr);
          if (is_tls || !is_bss) f = o;
        }
      }
      data->set_file_offset(f);
      data->finalize_data_size();
    }
    // A TLS bss section takes no room in the PT_LOAD segment: each thread
    // gets its own copy.
    if (!(is_tls && is_bss)) {
      // Each input section was held below 2^62 bytes; several such
      // sections in one segment can still pass the signed offsets' range,
      // and in a 32-bit link the end of the address space (data added
      // after a section that fills it, such as common symbols).
      const uint64_t top = link_params->target().get_size() == 32 ? uint64_t{1} << 32 : ~uint64_t{0};
      if (o < 0 || data->data_size() > static_cast<uint64_t>(INT64_MAX - o) || data->address() > top ||
          data->data_size() > top - data->address()) {
        const char* name = owning_name(data);
        report_fatal(_("section %s of size %#llx does not fit in the address space"),
                     name != nullptr ? name : "(unnamed)", static_cast<unsigned long long>(data->data_size()));
      }
      o += static_cast<int64_t>(data->data_size());
      // An incremental full link leaves a dynamic table room to grow by.
      if (data->do_is_output_section()) o += static_cast<int64_t>(static_cast<Output_section*>(data)->room_after());
      if (!is_bss) f = o;
    }
    if (o > maxoff) maxoff = o;
    if (data->do_is_output_section()) {
      data->do_set_out_shndx(*shndx);
      ++*shndx;
    }
  }
  *off = maxoff;
  *foff = f;
  return addr + static_cast<uint64_t>(maxoff - startoff);
}

uint64_t Program_segment::set_section_addresses(const Target* target, Output_layout* layout, bool reset, uint64_t addr,
                                                uint32_t* increase_relro, bool* has_relro, int64_t* off,
                                                uint32_t* shndx) {
  internal_assert(p_type_ == elf::PT_LOAD);
  int64_t orig_off = *off;
  uint64_t last_relro_pad = 0;
  const General_options& options = link_params->options();
  uint64_t page = layout->abi_page_size();

  if (options.relro() && leading_section_is_relro() && (reset || !addresses_set_)) {
    // The RELRO part must end on a page boundary so that the dynamic
    // linker can make exactly those pages read-only.
    uint64_t relro_size = 0;
    uint64_t max_a = 0;
    bool in_tls = false;
    bool stop = false;
    for (int i = 0; i <= PLACE_RELRO_LAST && !stop; ++i) {
      for (Output_data* data : lists_[i]) {
        if (!data->do_is_output_section()) {
          stop = true;
          break;
        }
        uint64_t a = data->do_alignment();
        if (a > max_a) max_a = a;
        bool tls = has_flag(data, elf::SHF_TLS);
        if (tls) {
          in_tls = true;
        } else if (in_tls) {
          a = max_a;
          in_tls = false;
        }
        if (tls && is_section_of_type(data, elf::SHT_NOBITS)) continue;
        relro_size = trove::align_to(relro_size, a);
        if (data->address_is_set()) {
          relro_size += data->data_size();
        } else {
          data->assign_address_and_offset(relro_size, static_cast<int64_t>(relro_size));
          relro_size += data->data_size();
          data->clear_address_and_offset();
        }
      }
    }
    relro_size += *increase_relro;
    uint64_t aligned = trove::align_to(relro_size, max_a);
    last_relro_pad = aligned - relro_size;
    *has_relro = true;
    uint64_t o = static_cast<uint64_t>(*off);
    if (page != 0) {
      uint64_t desired = page - (aligned % page);
      if (desired < o % page) o += page;
      o += desired - (o % page);
    }
    *off = static_cast<int64_t>(o);
    addr += static_cast<uint64_t>(*off - orig_off);
    orig_off = *off;
  }

  if (!reset && addresses_set_) {
    internal_assert(paddr_ == addr);
    addr = vaddr_;
  } else {
    vaddr_ = paddr_ = addr;
    addresses_set_ = true;
  }

  offset_ = orig_off;
  bool in_tls = false;
  int64_t f = *off;
  bool have_script = layout->have_sections_clause();
  // An update lays the segment out in the previous output's order, which
  // its section table keeps: the kept sections were made before anyone
  // asked for them with the order their makers give.
  const bool update = layout->incremental_base() != nullptr && !have_script;
  if (update) {
    std::vector<std::pair<uint32_t, Output_data*>> keyed;
    uint32_t key = 0;
    for (const std::vector<Output_data*>& list : lists_)
      for (Output_data* data : list) {
        // What the previous output had no section for goes after what
        // came before it here.
        if (data->do_is_output_section())
          if (uint32_t old = layout->previous_section_index(static_cast<const Output_section*>(data)->name()))
            key = old;
        keyed.emplace_back(key, data);
      }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The section headers follow the lists: they hold that order from now.
    for (std::vector<Output_data*>& list : lists_) list.clear();
    std::vector<Output_data*>& all = lists_[0];
    all.reserve(keyed.size());
    for (const auto& [ignored, data] : keyed) all.push_back(data);
    addr = set_section_list_addresses(layout, reset, &all, addr, off, &f, shndx, &in_tls);
  }
  for (int i = 0; i < PLACE_ORDER_COUNT && !update; ++i) {
    if (i == PLACE_RELRO_LAST) {
      // A TLS block that ends just before the last RELRO list gives that
      // list's first section the TLS alignment: take it before the padding
      // that ends the RELRO part on a page, as the sizing above did, so
      // the padding is not aligned away again.
      if (in_tls && !lists_[i].empty() && layout->tls_segment() != nullptr) {
        uint64_t tls_align = layout->tls_segment()->segment_max_alignment();
        uint64_t from = static_cast<uint64_t>(*off);
        uint64_t delta = trove::align_to(from, tls_align) - from;
        *off += static_cast<int64_t>(delta);
        f += static_cast<int64_t>(delta);
        addr += delta;
        in_tls = false;
      }
      *off += static_cast<int64_t>(last_relro_pad);
      f += static_cast<int64_t>(last_relro_pad);
      addr += last_relro_pad;
      if (lists_[i].empty()) *increase_relro += static_cast<uint32_t>(last_relro_pad);
    }
    addr = set_section_list_addresses(layout, reset, &lists_[i], addr, off, &f, shndx, &in_tls);
    if (i < PLACE_SMALL_BSS && i != PLACE_TLS_BSS && !have_script) internal_assert(*off == f);
  }
  filesz_ = static_cast<uint64_t>(f - orig_off);
  if (in_tls)
    memsz_ = trove::align_to(static_cast<uint64_t>(*off), layout->tls_segment()->segment_max_alignment()) -
             static_cast<uint64_t>(orig_off);
  else
    memsz_ = static_cast<uint64_t>(*off - orig_off);
  *off = f;

  // Targets that keep code in pages of its own pad the end of an
  // executable segment's file image up to the page with code fill.
  if (target->isolate_execinstr() && (p_flags_ & elf::PF_X) != 0 && page != 0 &&
      static_cast<uint64_t>(orig_off) % page == 0 && static_cast<uint64_t>(f) % page != 0) {
    uint64_t pad = page - static_cast<uint64_t>(f) % page;
    std::string fill = target->has_code_fill() ? target->do_code_fill(pad) : std::string(pad, '\0');
    Output_data_const* padding = new Output_data_const(std::move(fill), 0);
    padding->assign_address_and_offset(vaddr_ + memsz_, f);
    layout->add_relaxation_output(padding);
    f += static_cast<int64_t>(pad);
    addr += pad;
    internal_assert(static_cast<uint64_t>(f) % page == 0 && addr % page == 0);
    internal_assert(filesz_ == memsz_);
    filesz_ += pad;
    memsz_ = filesz_;
    *off = f;
  }
  return addr;
}

void Program_segment::set_offset(uint64_t increase) {
  internal_assert(p_type_ != elf::PT_LOAD && !addresses_set_);
  std::vector<Output_data*>& list = lists_[0];
  if (list.empty()) {
    internal_assert(increase == 0);
    vaddr_ = paddr_ = memsz_ = min_p_align_ = filesz_ = 0;
    offset_ = 0;
    addresses_set_ = true;
    return;
  }
  const Output_data* first = nullptr;
  const Output_data* last_data = nullptr;
  const Output_data* last_bss = nullptr;
  for (const Output_data* data : list) {
    uint64_t address = data->address();
    if (first == nullptr || address < first->address() ||
        (address == first->address() && data->data_size() < first->data_size()))
      first = data;
    const Output_data** last = is_section_of_type(data, elf::SHT_NOBITS) ? &last_bss : &last_data;
    if (*last == nullptr || address > (*last)->address() ||
        (address == (*last)->address() && data->data_size() > (*last)->data_size()))
      *last = data;
  }
  vaddr_ = first->address();
  paddr_ = first->do_has_distinct_load_address() ? first->do_load_address() : vaddr_;
  addresses_set_ = true;
  offset_ = first->offset();
  filesz_ = last_data == nullptr ? 0 : last_data->address() + last_data->data_size() - vaddr_;
  const Output_data* last = last_bss != nullptr ? last_bss : last_data;
  memsz_ = last->address() + last->data_size() + increase - vaddr_;
  filesz_ += increase;

  if (p_type_ == elf::PT_GNU_RELRO) {
    const General_options& options = link_params->options();
    uint64_t page = options.max_page_size() != 0 ? options.max_page_size() : link_params->target().abi_pagesize();
    if (page != 0) {
      // Sections moved by --section-start can leave the RELRO run ending
      // inside a page; the loader then protects only its whole pages, so
      // the segment is written as it is rather than stopping the link.
      // A section refused from the run (damaged input that marks protected
      // data as code, reported already) still took its share of the
      // padding: that link writes nothing, so the end is not checked.
      if (link_params->is_incremental_update())
        memsz_ = trove::align_to(vaddr_ + memsz_, page) - vaddr_;
      else if (options.section_start_addresses().empty() && link_params->errors()->error_count() == 0)
        internal_assert((vaddr_ + memsz_) % page == 0);
    }
  }
  if (p_type_ == elf::PT_TLS) {
    uint64_t a = segment_max_alignment();
    if (a != 0) {
      // A script that puts the TLS sections in two regions has been told
      // that an address moved backward; the segment then starts wherever
      // its first section landed, and the link writes nothing.
      internal_assert(vaddr_ % a == 0 || link_params->errors()->error_count() != 0);
      memsz_ = trove::align_to(memsz_, a);
    }
  }
}

void Program_segment::set_tls_offsets() {
  internal_assert(p_type_ == elf::PT_TLS);
  for (Output_data* data : lists_[0]) data->do_set_tls_offset(vaddr_);
}

void Program_segment::write_segment_sections_to_map(Map_file_writer* map_file) const {
  if (p_type_ != elf::PT_LOAD) return;
  for (const std::vector<Output_data*>& list : lists_)
    for (const Output_data* data : list) data->do_print_to_mapfile(map_file);
}

}  // namespace quarry
