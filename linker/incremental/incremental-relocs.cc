// Incremental relocation records: the counting pass of the scan, the first
// record index of each global symbol, and the writer of the relocation pass.
//
// A record, in the output's byte order, 16 bytes for 32-bit output and 24
// for 64-bit:
//   0      4 bytes   relocation type
//   4      4 bytes   output section index of the relocated section
//   8      4/8 bytes place of the relocation within that output section
//   12/16  4/8 bytes addend (r_addend for RELA, 0 for REL)
// The records of one global symbol are consecutive; symbols follow one
// another in the order the objects were scanned, and within an object in
// global-symbol order.
#include "linker/incremental/incremental-relocs.h"

#include <algorithm>
#include <cstring>

#include "linker/base/changed-bytes.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/threads.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/base/reloc-request.h"

namespace quarry {

namespace {

// The fields of one REL or RELA entry by the plain ELF rule: the counting
// pass and the writer must pick the same relocations whatever the target
// reads into r_info.
template <int size, bool big_endian>
struct Plain_reloc {
  uint64_t offset;
  uint32_t symndx;
  uint32_t type;
  int64_t addend;
};

template <int size, bool big_endian>
Plain_reloc<size, big_endian> read_plain_reloc(unsigned int sh_type, const unsigned char* p) {
  Plain_reloc<size, big_endian> r{};
  if (sh_type == elf::SHT_RELA) {
    elf::Rela<size, big_endian> rela(p);
    r.offset = rela.get_r_offset();
    uint64_t info = rela.get_r_info();
    r.symndx = static_cast<uint32_t>(size == 32 ? info >> 8 : info >> 32);
    r.type = static_cast<uint32_t>(size == 32 ? info & 0xff : info & 0xffffffff);
    // Sign-extended from the address width.
    r.addend = static_cast<int64_t>(rela.get_r_addend());
  } else {
    elf::Rel<size, big_endian> rel(p);
    r.offset = rel.get_r_offset();
    uint64_t info = rel.get_r_info();
    r.symndx = static_cast<uint32_t>(size == 32 ? info >> 8 : info >> 32);
    r.type = static_cast<uint32_t>(size == 32 ? info & 0xff : info & 0xffffffff);
  }
  return r;
}

size_t entry_size_of(int size, unsigned int sh_type) {
  if (sh_type == elf::SHT_REL) return size == 32 ? 8 : 16;
  return size == 32 ? 12 : 24;
}

}  // namespace

void count_incremental_reloc(std::vector<uint32_t>* counts, size_t global_count, size_t g) {
  if (g >= global_count || counts->size() != global_count) internal_unreachable();
  ++(*counts)[g];
}

uint32_t finalize_incremental_relocs(std::vector<uint32_t>* counts, std::vector<uint32_t>* bases, uint32_t running,
                                     bool clear) {
  bases->assign(counts->size(), 0);
  for (size_t g = 0; g < counts->size(); ++g) {
    (*bases)[g] = running;
    running += (*counts)[g];
    if (clear) (*counts)[g] = 0;
  }
  return running;
}

void finalize_incremental_relocs(Relobj* object, Output_layout* layout, bool clear) {
  Incremental_input_log* log = layout->incremental_inputs();
  if (log == nullptr) internal_unreachable();
  std::vector<uint32_t>& counts = object->incremental_reloc_counts();
  // An object scanned without relocations still has one count per global.
  const std::vector<Global_symbol*>* globals = object->do_get_global_symbols();
  if (counts.empty() && globals != nullptr) counts.assign(globals->size(), 0);
  // Scans of different objects may finish side by side.
  Hold_lock hold(log->reloc_count_lock());
  log->set_reloc_count(
      finalize_incremental_relocs(&counts, &object->incremental_reloc_bases(), log->reloc_count(), clear));
}

uint32_t next_incremental_reloc_index(std::vector<uint32_t>* counts, const std::vector<uint32_t>& bases, size_t g) {
  if (g >= counts->size() || g >= bases.size()) internal_unreachable();
  return bases[g] + (*counts)[g]++;
}

template <int size, bool big_endian>
void count_incremental_relocs(unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                              unsigned int local_count, const std::function<bool(uint64_t)>& is_mapped,
                              std::vector<uint32_t>* counts) {
  if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA) internal_unreachable();
  const size_t entry_size = entry_size_of(size, sh_type);
  const size_t global_count = counts->size();
  for (size_t i = 0; i < reloc_count; ++i) {
    auto r = read_plain_reloc<size, big_endian>(sh_type, prelocs + i * entry_size);
    if (is_mapped && !is_mapped(r.offset)) continue;
    if (r.symndx < local_count) continue;
    // An index past the object's symbols has had its message from the
    // target's scan; it has no symbol to keep a record for.
    if (r.symndx - local_count >= global_count) continue;
    count_incremental_reloc(counts, global_count, r.symndx - local_count);
  }
}

template <int size, bool big_endian>
void incremental_relocs_scan(Relobj* object, unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                             size_t global_count, const std::function<bool(uint64_t)>& is_mapped) {
  std::vector<uint32_t>& counts = object->incremental_reloc_counts();
  if (counts.size() != global_count) internal_unreachable();
  count_incremental_relocs<size, big_endian>(sh_type, prelocs, reloc_count, object->local_symbol_count(), is_mapped,
                                             &counts);
}

template <int size, bool big_endian>
void write_incremental_reloc_records(unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                                     unsigned int local_count, unsigned int out_shndx,
                                     const std::function<int64_t(uint64_t)>& place, std::vector<uint32_t>* counts,
                                     const std::vector<uint32_t>& bases, unsigned char* view, uint64_t view_size) {
  using Word = typename elf::Elf_types<size>::Addr;
  constexpr uint64_t record_size = incremental_reloc_record_size(size);
  constexpr unsigned int word = size / 8;
  const size_t entry_size = entry_size_of(size, sh_type);
  if (counts->size() != bases.size()) internal_unreachable();
  for (size_t i = 0; i < reloc_count; ++i) {
    auto r = read_plain_reloc<size, big_endian>(sh_type, prelocs + i * entry_size);
    if (r.symndx < local_count) continue;
    // Skipped by the counting pass as well.
    if (r.symndx - local_count >= counts->size()) continue;
    int64_t at = place(r.offset);
    if (at == -1) continue;
    uint64_t index = next_incremental_reloc_index(counts, bases, r.symndx - local_count);
    // The counts sized the section; a record past its end means the two
    // passes disagreed.
    if (index >= view_size / record_size) internal_unreachable();
    unsigned char* p = view + index * record_size;
    elf::write_value<big_endian, uint32_t>(p, r.type);
    elf::write_value<big_endian, uint32_t>(p + 4, out_shndx);
    elf::write_value<big_endian, Word>(p + 8, static_cast<Word>(at));
    elf::write_value<big_endian, Word>(p + 8 + word, static_cast<Word>(r.addend));
  }
}

bool Incremental_binary::remade_sections_keep_their_indexes() const {
  int known = sections_keep_indexes_.load(std::memory_order_acquire);
  if (known < 0) {
    known = 1;
    for (size_t shndx = 0; shndx < old_sections_.size(); ++shndx)
      if (old_sections_[shndx] != nullptr && old_sections_[shndx]->out_shndx() != shndx) known = 0;
    // Tasks that ask side by side work out the same answer.
    sections_keep_indexes_.store(known, std::memory_order_release);
  }
  return known == 1;
}

template <int size, bool big_endian>
bool carry_recorded_relocs(const unsigned char* run, uint64_t count, unsigned char* view,
                           const std::function<unsigned int(unsigned int)>& new_shndx, bool in_place) {
  if (in_place) return true;
  constexpr uint64_t record_size = incremental_reloc_record_size(size);
  const bool only_changes = image_holds_previous_output();
  // The records go through a small buffer, a page's worth at a time, so
  // that the comparison runs over whole pieces.
  constexpr uint64_t batch = 4096 / record_size;
  unsigned char records[batch * record_size];
  // Consecutive records mostly name one section.
  unsigned int last_old = 0, last_new = 0;
  for (uint64_t first = 0; first < count; first += batch) {
    const uint64_t n = std::min(batch, count - first);
    const uint64_t bytes = n * record_size;
    memcpy(records, run + first * record_size, bytes);
    for (uint64_t r = 0; r < n; ++r) {
      unsigned char* shndx_field = records + r * record_size + 4;
      const uint32_t old_shndx = elf::read_value<big_endian, uint32_t>(shndx_field);
      if (old_shndx != last_old || last_new == 0) {
        last_new = new_shndx(old_shndx);
        if (last_new == 0) return false;
        last_old = old_shndx;
      }
      elf::write_value<big_endian, uint32_t>(shndx_field, last_new);
    }
    unsigned char* to = view + first * record_size;
    if (only_changes)
      store_changed(to, records, bytes);
    else
      memcpy(to, records, bytes);
  }
  return true;
}

template <int size, bool big_endian>
void incremental_relocs_write(const Relocate_info<size, big_endian>* info, unsigned int sh_type,
                              const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
                              uint64_t output_offset, Output_image_file* output) {
  if (sh_type != elf::SHT_REL && sh_type != elf::SHT_RELA) internal_unreachable();
  Relobj* object = info->relocated_object;
  const unsigned int out_shndx = output_section->out_shndx();
  if (out_shndx == 0xffffffffu) internal_unreachable();
  Incremental_input_log* log = info->output_layout->incremental_inputs();
  if (log == nullptr) internal_unreachable();
  Output_data_space* data = log->relocs_data();
  const int64_t offset = data->offset();
  const uint64_t data_size = data->data_size();
  unsigned char* view = output->get_output_view(offset, static_cast<int64_t>(data_size));
  const unsigned int data_shndx = info->data_index;
  std::function<int64_t(uint64_t)> place;
  if (output_offset != ~uint64_t{0}) {
    place = [output_offset](uint64_t r_offset) { return static_cast<int64_t>(r_offset + output_offset); };
  } else {
    place = [output_section, object, data_shndx](uint64_t r_offset) -> int64_t {
      if (!output_section->input_offset_is_mapped(object, data_shndx, r_offset)) return -1;
      return static_cast<int64_t>(output_section->output_offset(object, data_shndx, r_offset));
    };
  }
  write_incremental_reloc_records<size, big_endian>(sh_type, prelocs, reloc_count, object->local_symbol_count(),
                                                    out_shndx, place, &object->incremental_reloc_counts(),
                                                    object->incremental_reloc_bases(), view, data_size);
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                                           \
  template void count_incremental_relocs<size, big_endian>(unsigned int, const unsigned char*, size_t, unsigned int,   \
                                                           const std::function<bool(uint64_t)>&,                       \
                                                           std::vector<uint32_t>*);                                    \
  template void incremental_relocs_scan<size, big_endian>(Relobj*, unsigned int, const unsigned char*, size_t, size_t, \
                                                          const std::function<bool(uint64_t)>&);                       \
  template void write_incremental_reloc_records<size, big_endian>(                                                     \
      unsigned int, const unsigned char*, size_t, unsigned int, unsigned int, const std::function<int64_t(uint64_t)>&, \
      std::vector<uint32_t>*, const std::vector<uint32_t>&, unsigned char*, uint64_t);                                 \
  template bool carry_recorded_relocs<size, big_endian>(const unsigned char*, uint64_t, unsigned char*,                \
                                                        const std::function<unsigned int(unsigned int)>&, bool);       \
  template void incremental_relocs_write<size, big_endian>(const Relocate_info<size, big_endian>*, unsigned int,       \
                                                           const unsigned char*, size_t, Output_section*, uint64_t,    \
                                                           Output_image_file*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
