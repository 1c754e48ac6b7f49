// Incremental relocation records: for a later in-place update, every
// relocation against a global symbol is kept as one fixed-size record
// (type, output section index, place in that section, addend), grouped by
// symbol. The scan counts the relocations of each symbol, the counts become
// each symbol's first record index, and the relocation pass writes the
// records in those slots. Both passes skip the same relocations, so every
// symbol's records fill exactly the slots counted for it.
#ifndef LINKER_INCREMENTAL_INCREMENTAL_RELOCS_H
#define LINKER_INCREMENTAL_INCREMENTAL_RELOCS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarry {

class Output_image_file;
class Output_layout;
class Output_section;
class Relobj;
template <int size, bool big_endian>
struct Relocate_info;

// The bytes of one record: 16 for 32-bit output, 24 for 64-bit.
constexpr unsigned int incremental_reloc_record_size(int size) { return size == 32 ? 16 : 24; }

// One more relocation against global symbol G (entry G of the object's
// global-symbol vector).
void count_incremental_reloc(std::vector<uint32_t>* counts, size_t global_count, size_t g);
// Gives every global symbol its first record index, counting on from
// RUNNING; with CLEAR the counts start again from zero, as running indexes.
// Returns the running count after the last symbol.
uint32_t finalize_incremental_relocs(std::vector<uint32_t>* counts, std::vector<uint32_t>* bases, uint32_t running,
                                     bool clear);
// The object's form: the running count is the layout's incremental log's.
void finalize_incremental_relocs(Relobj* object, Output_layout* layout, bool clear);
// The record index of the next relocation against G.
uint32_t next_incremental_reloc_index(std::vector<uint32_t>* counts, const std::vector<uint32_t>& bases, size_t g);

// Counts into COUNTS (one per global symbol) the relocations of one
// relocation section against global symbols whose place IS_MAPPED accepts
// (null: all of them).
template <int size, bool big_endian>
void count_incremental_relocs(unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                              unsigned int local_count, const std::function<bool(uint64_t)>& is_mapped,
                              std::vector<uint32_t>* counts);

// The counting pass over one relocation section (SHT_REL or SHT_RELA) of
// OBJECT. IS_MAPPED tells whether an input offset of the data section has an
// output place; null when the section has a fixed offset.
template <int size, bool big_endian>
void incremental_relocs_scan(Relobj* object, unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                             size_t global_count, const std::function<bool(uint64_t)>& is_mapped);

// Writes the records of one relocation section into VIEW, the whole
// incremental-relocation section of VIEW_SIZE bytes. PLACE gives the output
// section offset of an input offset, or -1 for none.
template <int size, bool big_endian>
void write_incremental_reloc_records(unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                                     unsigned int local_count, unsigned int out_shndx,
                                     const std::function<int64_t(uint64_t)>& place, std::vector<uint32_t>* counts,
                                     const std::vector<uint32_t>& bases, unsigned char* view, uint64_t view_size);

// An unchanged object's run of COUNT records, RUN in the previous output,
// carried to VIEW of the new output with each record's output section index
// mapped through NEW_SHNDX (which answers 0 for a section no longer kept).
// In an update's image only the records that differ are stored: an object
// whose run stays where it was leaves its pages as the previous output has
// them. IN_PLACE says that VIEW is the image's bytes where RUN lay and that
// no section changed its index: the run is then as it must be already (its
// records were checked before the update went ahead). False, with VIEW
// partly written, at a record of a section not kept.
template <int size, bool big_endian>
bool carry_recorded_relocs(const unsigned char* run, uint64_t count, unsigned char* view,
                           const std::function<unsigned int(unsigned int)>& new_shndx, bool in_place);

// The relocation pass's step for one relocation section that the target has
// applied: OUTPUT_OFFSET is the data section's offset in OUTPUT_SECTION, or
// all ones when the section maps its input offsets itself.
template <int size, bool big_endian>
void incremental_relocs_write(const Relocate_info<size, big_endian>* info, unsigned int sh_type,
                              const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
                              uint64_t output_offset, Output_image_file* output);

}  // namespace quarry

#endif
