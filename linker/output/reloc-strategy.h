// The strategy record of one input relocation section of relocatable (-r)
// or --emit-relocs output: what the scan decided for each relocation, which
// sizes the output relocation section (relocatable-relocs.h) and which the
// relocation pass follows as it writes. The object holds it from its
// layout to the end of the link.
#ifndef LINKER_OUTPUT_RELOC_STRATEGY_H
#define LINKER_OUTPUT_RELOC_STRATEGY_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarry {

class Output_data;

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

}  // namespace quarry

#endif
