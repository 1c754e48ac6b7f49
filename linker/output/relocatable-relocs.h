// The output data of one relocation section of relocatable (-r) or
// --emit-relocs output. The scan of its input relocation section decides
// how many relocations it holds; the relocation pass writes them into its
// view, so writing the data itself writes nothing.
#ifndef LINKER_OUTPUT_RELOCATABLE_RELOCS_H
#define LINKER_OUTPUT_RELOCATABLE_RELOCS_H

#include <cstdint>

#include <cstddef>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

// What a relocation strategy record asks of relocatable (-r) and
// --emit-relocs output, one code per input relocation.
enum Reloc_rewrite : uint8_t {
  rewrite_copy = 0,          // new offset and symbol index, addend unchanged
  rewrite_section_rela = 1,  // against a section symbol: addend rebased (RELA)
  rewrite_section_0 = 2,     // against a section symbol, nothing else changes
  rewrite_section_1 = 3,     // ...and the 1-byte addend in the contents rebased
  rewrite_section_2 = 4,
  rewrite_section_4 = 5,
  rewrite_section_8 = 6,
  rewrite_section_4_unaligned = 7,  // as rewrite_section_4 at a place of any alignment
  rewrite_discard = 8,              // not written
  rewrite_special = 9,              // written by the target
};

// The strategy codes of one input relocation section of relocatable or
// --emit-relocs output: pushed by the scan, read back by the writer. The
// layout sizes the output relocation section from written_count before a
// single relocation is written, so the two passes must agree code for code.
class Reloc_strategy_record {
 public:
  Reloc_strategy_record() = default;
  Reloc_strategy_record(const Reloc_strategy_record&) = delete;
  Reloc_strategy_record& operator=(const Reloc_strategy_record&) = delete;

  void reserve_codes(size_t count) { codes_.reserve(codes_.size() + count); }
  void push_strategy(Reloc_rewrite code) {
    codes_.push_back(code);
    if (code != rewrite_discard) ++written_count_;
  }
  Reloc_rewrite strategy(size_t index) const;
  // The application of a final link may change how a record it rewrote is
  // written, never whether: the output was sized from the scan's codes. A
  // discarded record stays discarded.
  void set_strategy(size_t index, Reloc_rewrite code);
  size_t code_count() const { return codes_.size(); }
  size_t written_count() const { return written_count_; }
  void set_output_data(Output_data* data);
  Output_data* output_data() const { return output_data_; }

 private:
  std::vector<Reloc_rewrite> codes_;
  size_t written_count_ = 0;
  Output_data* output_data_ = nullptr;
};

template <int sh_type, int size, bool big_endian>
class Output_relocatable_relocs : public Output_section_data {
 public:
  // The record is the input section's, owned by its object.
  explicit Output_relocatable_relocs(Reloc_strategy_record* record)
      : Output_section_data(Output_data::default_alignment_for_size(size)), record_(record) {}

  static constexpr uint64_t entry_size();

  // Written count times the output entry size.
  void set_final_data_size() override;
  void do_write(Output_image_file*) override {}
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

  Reloc_strategy_record* record() const { return record_; }

 private:
  Reloc_strategy_record* record_;
};

// The output entry size of relocations of SH_TYPE (SHT_REL or SHT_RELA) in
// ELF class SIZE: 8, 12, 16 or 24 bytes; 0 for any other type.
constexpr uint64_t relocatable_entry_size(unsigned int sh_type, int size) {
  if (sh_type == 9) return size == 32 ? 8 : 16;   // SHT_REL
  if (sh_type == 4) return size == 32 ? 12 : 24;  // SHT_RELA
  return 0;
}

template <int sh_type, int size, bool big_endian>
constexpr uint64_t Output_relocatable_relocs<sh_type, size, big_endian>::entry_size() {
  return relocatable_entry_size(sh_type, size);
}

}  // namespace quarry

#endif
