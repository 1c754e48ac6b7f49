// The program segments of a SECTIONS link, made once the script has given
// every output section its address: from the PHDRS clause when there is
// one, else by grouping the allocated sections into PT_LOAD segments by
// address (with PT_NOTE, PT_TLS and PT_INTERP beside them). Either way the
// result names the PT_LOAD segment that holds the file and program headers.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "utility/align.h"

namespace quarry {

namespace {

using Element = Script_sections_plan::Element;

// Turns output sections that already have addresses into program segments. create_segments takes
// one of two routes: attach_by_phdrs follows the clause's entries and the segment names given for
// the sections, while create_default_segments sorts by load address and opens a new PT_LOAD when a
// section cannot share the current one. Both first drop the NOLOAD sections that no segment maps,
// and both size the headers from the segments already made, so that sum has to come after the
// segments exist. segments_created_ records that a pass has run; forget_script_segments clears it,
// together with the clause's segment pointers.
uint64_t max_page_size() {
  uint64_t given = link_params->options().max_page_size();
  return given != 0 ? given : link_params->target().abi_pagesize();
}

// The ELF header and one program header per segment made so far.
uint64_t total_header_size(const Output_layout* layout) {
  // With four segments a 64-bit link needs 64 + 56 * 4 = 288 bytes (0x120), and a 32-bit link 52 +
  // 32 * 4 = 180.
  uint64_t segments = layout->segment_list().size();
  switch (link_params->target().get_size()) {
    case 32:
      return 52 + 32 * segments;
    case 64:
      return 64 + 56 * segments;
    default:
      internal_unreachable();
  }
}

// How far below ADDRESS the headers must start so that they and the
// section at ADDRESS share the pages in between.
uint64_t header_room(uint64_t address, uint64_t size) {
  // The mask needs a power-of-two page. With pages of 0x1000 and a size of 0x120, address 0x400200
  // gives a start of 0x400000 and a room of 0x200, while 0x400100 has to go down to 0x3ff000, a
  // room of 0x1100. If ADDRESS is below SIZE the subtraction wraps and the room comes out larger
  // than ADDRESS, which is how the callers learn that nothing fits.
  uint64_t page = max_page_size();
  return address - ((address - size) & ~(page - 1));
}

uint64_t load_address_of(const Output_section* os) {
  return os->do_has_distinct_load_address() ? os->do_load_address() : os->address();
}

// A NOLOAD section takes no room from what follows it: a segment maps it
// as it maps .bss, unless another section lies at its addresses. Such a
// section, and an empty one, is laid out outside segments: never loaded.
// Whether it is mapped is decided on every pass, from that pass's
// addresses.
bool maps_noload_section(const Output_section* os, const std::vector<Output_section*>& allocated,
                         std::unordered_set<const Output_section*>* warned) {
  if (os->current_data_size() == 0) return false;
  const uint64_t start = os->address(), end = start + os->current_data_size();
  for (const Output_section* other : allocated) {
    // An empty section covers no address, and OS itself has to be passed over or it would count as
    // its own overlap.
    if (other == os || other->current_data_size() == 0) continue;
    // Thread-local zeros take no addresses of the image.
    if (other->type() == elf::SHT_NOBITS && (other->flags() & elf::SHF_TLS) != 0) continue;
    const uint64_t other_start = other->address();
    // Both ranges are half open: a section ending at 0x1100 and another starting there are
    // neighbours and do not overlap.
    if (other_start < end && start < other_start + other->current_data_size()) {
      // WARNED is a member of the plan and outlasts the pass, so a section that overlaps on
      // several passes is reported once.
      if (warned->insert(os).second)
        report_warning(_("NOLOAD section %s overlaps section %s; no segment maps it"), os->name(), other->name());
      return false;
    }
  }
  return true;
}

// Takes out of ALLOCATED the NOLOAD sections no segment maps, and tells the
// layout.
void keep_unmapped_noload_sections_out(Output_layout* layout, std::vector<Output_section*>* allocated,
                                       std::unordered_set<const Output_section*>* warned) {
  // Every decision is made against the full list before anything is erased. Of two NOLOAD sections
  // that overlap each other both are kept out; erasing the first at once would let the second be
  // mapped, and would also upset the loop over the vector.
  std::vector<Output_section*> unmapped;
  for (Output_section* os : *allocated)
    if (os->is_noload() && !maps_noload_section(os, *allocated, warned)) unmapped.push_back(os);
  for (Output_section* os : unmapped) {
    layout->keep_out_of_segments(os);
    allocated->erase(std::find(allocated->begin(), allocated->end(), os));
  }
}

}  // namespace

// Gives the number of segments still to be expected, hence zero once they exist. Without a PHDRS
// clause it starts at two and adds one for each special kind present, however many sections are of
// that kind: .interp, a note and thread-local data together give 5.
uint32_t Script_sections_plan::estimate_segment_count(const Output_layout* layout) const {
  if (segments_created_) return 0;
  if (saw_phdrs_clause_) return static_cast<uint32_t>(phdrs_.size());
  uint32_t count = 2;
  bool note = false, tls = false, interp = false;
  for (const Output_section* os : layout->section_list()) {
    if ((os->flags() & elf::SHF_ALLOC) == 0) continue;
    note |= os->type() == elf::SHT_NOTE;
    tls |= (os->flags() & elf::SHF_TLS) != 0;
    interp |= std::strcmp(os->name(), ".interp") == 0;
  }
  return count + note + tls + interp;
}

void Script_sections_plan::put_headers_in_phdrs(Output_data* file_header, Output_data* segment_headers) {
  internal_assert(saw_sections_clause_ && saw_phdrs_clause_);
  for (Phdr& phdr : phdrs_) {
    // PT_LOAD entries are left out because attach_by_phdrs returns the one that holds the headers
    // to its caller. A null segment means no pass has filled the entry in.
    if (phdr.type == elf::PT_LOAD || phdr.segment == nullptr) continue;
    if (phdr.includes_phdrs) phdr.segment->add_initial_output_data(segment_headers);
    if (phdr.includes_filehdr) phdr.segment->add_initial_output_data(file_header);
  }
}

// Drops the pointers without freeing the segments. Afterwards estimate_segment_count gives a real
// estimate again, and the next create_segments fills the entries anew.
void Script_sections_plan::forget_script_segments() {
  for (Phdr& phdr : phdrs_) phdr.segment = nullptr;
  segments_created_ = false;
}

Program_segment* Script_sections_plan::create_segments(Output_layout* layout, uint64_t dot_alignment) {
  internal_assert(saw_sections_clause_);
  // A relocatable output gets no program segments. On the other routes too, null means that no
  // segment holds the headers.
  if (link_params->options().relocatable()) return nullptr;
  if (saw_phdrs_clause_) return attach_by_phdrs(layout, dot_alignment);
  return create_default_segments(layout, dot_alignment);
}

Program_segment* Script_sections_plan::attach_by_phdrs(Output_layout* layout, uint64_t dot_alignment) {
  std::vector<Output_section*> mapped;
  layout->gather_allocated_output_sections(&mapped);
  keep_unmapped_noload_sections_out(layout, &mapped, &unmapped_noload_warned_);
  auto is_mapped = [&mapped](const Output_section* os) {
    return !os->is_noload() || std::find(mapped.begin(), mapped.end(), os) != mapped.end();
  };

  std::map<std::string, Phdr*> by_name;
  for (Phdr& phdr : phdrs_) {
    // Every entry gets a segment, even one no section names, in clause order. If two entries share
    // a name, sections go to the later one.
    phdr.segment = layout->make_output_segment(phdr.type, 0);
    by_name[phdr.name] = &phdr;
  }
  segments_created_ = true;

  // Takes the sections that come before any list of segment names; for a non-empty orphan there an
  // error is reported as well.
  Program_segment* first_load = nullptr;
  for (Phdr& phdr : phdrs_)
    if (phdr.type == elf::PT_LOAD) {
      first_load = phdr.segment;
      break;
    }

  const std::vector<std::string>* current = nullptr;
  const std::vector<std::string>* previous_list = nullptr;
  bool only_loads = false;
  for (const auto& element : elements_) {
    Output_section* os = nullptr;
    bool is_orphan = false;
    if (element->kind == Element::OUTPUT_SECTION) {
      // A list stays in force for the sections after it until another section brings its own. It
      // is picked up before the SHF_ALLOC test, so the list of a section that is not allocated
      // still counts for those that follow.
      if (!element->phdrs.empty()) current = &element->phdrs;
      os = element->output_section;
      if (os != nullptr && (os->flags() & elf::SHF_ALLOC) == 0) os = nullptr;
    } else if (element->kind == Element::ORPHAN) {
      os = element->output_section;
      if ((os->flags() & elf::SHF_ALLOC) == 0) os = nullptr;
      is_orphan = true;
    }
    if (os == nullptr || !is_mapped(os)) continue;
    uint32_t flags = segment_flags_from_section_flags(os->flags());
    if (current == nullptr) {
      if (is_orphan && os->current_data_size() != 0)
        report_error(_("allocated section %s not in any segment"), os->name());
      if (first_load != nullptr) first_load->add_output_section_to_load(layout, os, flags);
      continue;
    }
    // An orphan inherits just the PT_LOAD names of the current list, and so do later sections
    // until one brings a list of its own. After ".a :text :note", an orphan and a ".b" without a
    // list go to text alone; a following ".c :text :note" joins both again. Lists are compared by
    // address, so equal wording still counts as a new list.
    if (is_orphan)
      only_loads = true;
    else if (current != previous_list)
      only_loads = false;
    previous_list = current;
    if (current->empty()) {
      report_error(_("allocated section %s not in any PT_LOAD segment"), os->name());
      continue;
    }
    bool in_load = false;
    for (const std::string& name : *current) {
      auto found = by_name.find(name);
      if (found == by_name.end()) {
        report_error(_("no segment %s"), name.c_str());
        continue;
      }
      Program_segment* segment = found->second->segment;
      if (segment->type() == elf::PT_LOAD) {
        if (in_load) {
          report_error(_("section in two PT_LOAD segments"));
          continue;
        }
        in_load = true;
        segment->add_output_section_to_load(layout, os, flags);
      } else if (!only_loads) {
        segment->add_output_section_to_nonload(os, flags);
      }
    }
    if (!in_load) report_error(_("allocated section %s not in any PT_LOAD segment"), os->name());
  }

  // The segments' addresses.
  Program_segment* result = nullptr;
  for (Phdr& phdr : phdrs_) {
    Program_segment* segment = phdr.segment;
    // Flags from the clause are set after the sections have been attached, each of which passed
    // flags of its own.
    if (phdr.flags_given) segment->set_flags(phdr.flags);
    if (segment->type() != elf::PT_LOAD) {
      if (phdr.load_address != nullptr) report_error(_("may only specify load address for PT_LOAD segment"));
      continue;
    }
    segment->raise_min_p_align(dot_alignment);
    const Output_data* lowest = segment->lowest_load_address_section();
    uint64_t address = 0, load_address = 0;
    if (lowest != nullptr) {
      address = lowest->address();
      load_address = lowest->do_has_distinct_load_address() ? lowest->do_load_address() : address;
    }
    // An address given in the clause wins over the section's own load address, and applies to a
    // segment without sections too.
    if (phdr.load_address != nullptr) {
      if (lowest != nullptr && lowest->do_has_distinct_load_address())
        report_warning(_("PHDRS load address overrides section %s load address"), lowest->output_section()->name());
      load_address = phdr.evaluated_load_address;
    }
    if (phdr.includes_filehdr && phdr.includes_phdrs) {
      // The room is worked out from the load address and taken from both addresses, so their
      // difference stays the same. The test against the smaller of the two keeps either from
      // wrapping below zero.
      uint64_t room = header_room(load_address, total_header_size(layout));
      if (std::min(address, load_address) < room) {
        report_error(
            _("sections loaded on first page without room for file and program "
              "headers are not supported"));
      } else {
        address -= room;
        load_address -= room;
      }
      if (result != nullptr)
        report_error(
            _("using FILEHDR and PHDRS on more than one PT_LOAD segment is not "
              "currently supported"));
      result = segment;
    } else if (phdr.includes_filehdr || phdr.includes_phdrs) {
      report_error(_("using only one of FILEHDR and PHDRS is not currently supported"));
    }
    segment->preset_addresses(address, load_address);
  }
  return result;
}

Program_segment* Script_sections_plan::create_default_segments(Output_layout* layout, uint64_t dot_alignment) {
  std::vector<Output_section*> sections;
  layout->gather_allocated_output_sections(&sections);
  keep_unmapped_noload_sections_out(layout, &sections, &unmapped_noload_warned_);
  // Where each section stands among the commands, for ties of address.
  std::map<const Output_section*, size_t> position;
  size_t i = 0;
  for (const auto& element : elements_) {
    // emplace keeps the first position if a section turns up twice, and commands without a section
    // still advance the count.
    if (element->output_section != nullptr) position.emplace(element->output_section, i);
    ++i;
  }
  std::stable_sort(sections.begin(), sections.end(), [&position](const Output_section* a, const Output_section* b) {
    uint64_t la = load_address_of(a), lb = load_address_of(b);
    if (la != lb) return la < lb;
    if (a->address() != b->address()) return a->address() < b->address();
    auto pa = position.find(a), pb = position.find(b);
    if (pa != position.end() && pb != position.end() && pa->second != pb->second) return pa->second < pb->second;
    bool na = a->type() == elf::SHT_NOBITS, nb = b->type() == elf::SHT_NOBITS;
    if (na != nb) return nb;
    bool ta = (a->flags() & elf::SHF_TLS) != 0;
    bool tb = (b->flags() & elf::SHF_TLS) != 0;
    // Here both sections are zero-filled or neither is. Thread-local data goes last among file
    // data and thread-local zeros first among zeros, so at one address the order is data, .tdata,
    // .tbss, .bss and the TLS sections stay adjacent.
    if (ta != tb) return na ? ta : tb;
    if (a->is_noload() != b->is_noload()) return b->is_noload();
    return std::strcmp(a->name(), b->name()) < 0;
  });

  // Notes, TLS and the interpreter name get segments of their own kind.
  Program_segment* note = nullptr;
  Program_segment* tls = nullptr;
  bool tls_ended = false;
  for (Output_section* os : sections) {
    uint32_t flags = segment_flags_from_section_flags(os->flags());
    if (os->type() == elf::SHT_NOTE) {
      if (note == nullptr) note = layout->make_output_segment(elf::PT_NOTE, flags);
      note->add_output_section_to_nonload(os, flags);
    } else {
      // A section of another type ends the run, so notes that are not adjacent get separate
      // PT_NOTE segments.
      note = nullptr;
    }
    if ((os->flags() & elf::SHF_TLS) != 0) {
      if (tls == nullptr) {
        if (tls_ended) report_error(_("TLS sections are not adjacent"));
        tls = layout->make_output_segment(elf::PT_TLS, flags);
      }
      tls->add_output_section_to_nonload(os, flags);
    } else if (tls != nullptr) {
      tls = nullptr;
      tls_ended = true;
    }
    if (std::strcmp(os->name(), ".interp") == 0) {
      Program_segment* interp = layout->make_output_segment(elf::PT_INTERP, flags);
      interp->add_output_section_to_nonload(os, flags);
    }
  }
  segments_created_ = true;

  const General_options& options = link_params->options();
  uint64_t page = max_page_size();
  Program_segment* current = nullptr;
  Program_segment* first_load = nullptr;
  const Output_section* previous = nullptr;
  bool current_has_bss = false;
  bool current_has_writable = false;
  for (Output_section* os : sections) {
    uint64_t address = os->address();
    uint64_t load_address = load_address_of(os);
    // Thread-local zeros are not counted as .bss here, so file data may follow them in the same
    // segment.
    bool is_bss = os->type() == elf::SHT_NOBITS && (os->flags() & elf::SHF_TLS) == 0;
    bool writable = (os->flags() & elf::SHF_WRITE) != 0;
    bool joins = current != nullptr;
    // A segment has a single pair of start addresses, so its sections must all share one distance
    // between load address and address. The unsigned difference compares correctly whichever is
    // larger.
    if (joins) joins = load_address - address == load_address_of(previous) - previous->address();
    if (joins) {
      // A gap is bridged as long as it skips no whole page. With pages of 0x1000 and a previous
      // end of 0x1234, a section at 0x1f00 or 0x2000 joins, since all three round up to 0x2000;
      // one at 0x2010 rounds up to 0x3000 and opens a new segment.
      uint64_t previous_end = load_address_of(previous) + previous->current_data_size();
      joins = page != 0 ? trove::align_to(previous_end, page) >= trove::align_to(load_address, page)
                        : previous_end >= load_address;
    }
    // Bytes from the file cannot follow zeros in one segment.
    if (joins) joins = !current_has_bss || is_bss;
    // Writable data gets pages of its own unless -N packs it with the code.
    if (joins && !current_has_writable && writable && !options.omagic()) joins = false;
    uint32_t flags = segment_flags_from_section_flags(os->flags());
    if (!joins) {
      current = layout->make_output_segment(elf::PT_LOAD, flags);
      current->preset_addresses(address, load_address);
      current->raise_min_p_align(dot_alignment);
      current_has_bss = false;
      current_has_writable = false;
      if (first_load == nullptr) first_load = current;
    }
    current->add_output_section_to_load(layout, os, flags);
    // An empty .bss puts no zeros in the segment, so it does not shut out file data that comes
    // after it.
    if (is_bss && os->current_data_size() != 0) current_has_bss = true;
    if (writable) current_has_writable = true;
    previous = os;
  }

  if (first_load == nullptr || options.nmagic() || options.omagic()) return nullptr;
  uint64_t address = first_load->vaddr(), load_address = first_load->paddr();
  uint64_t size = total_header_size(layout);
  uint64_t room = header_room(load_address, size);
  // The headers start the file, so the segment that holds them starts on a
  // page in memory too. Sections loaded elsewhere than they run (an LMA
  // region) may leave no such place: the headers are then in no segment.
  if (page != 0 && (address - room) % page != 0) return nullptr;
  // The headers fit below the section within its own page. For 0x400200 and a size of 0x120 the
  // offset 0x200 is enough, and the first segment is moved down to 0x400000. At 0x400100 it is
  // not, and a read-only segment of its own is made at 0x3ff000.
  if (page != 0 && load_address % page >= size) {
    first_load->preset_addresses(address - room, load_address - room);
    return first_load;
  }
  // A room larger than either address would wrap below zero, as for a first section loaded at
  // address 0.
  if (load_address < room || address < room) return nullptr;
  Program_segment* headers = layout->make_output_segment(elf::PT_LOAD, elf::PF_R);
  headers->preset_addresses(address - room, load_address - room);
  if (!memory_regions_.empty() && !region_contains_range(nullptr, layout, load_address - room, room))
    report_warning(
        _("creating a segment to contain the file and program headers outside of "
          "any MEMORY region"));
  return headers;
}

}  // namespace quarry
