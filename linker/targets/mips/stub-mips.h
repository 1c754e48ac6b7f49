// .MIPS.stubs: the lazy-binding stubs of functions called only through the
// GOT that the loader binds. Until it binds one, the function's global GOT
// word and its dynamic symbol value hold its stub, which loads the lazy
// resolver from the GOT's first word, keeps the return address in $15 and
// passes the function's dynamic symbol index in $24.
#ifndef LINKER_TARGETS_MIPS_STUB_MIPS_H
#define LINKER_TARGETS_MIPS_STUB_MIPS_H

#include <cstdint>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol;

template <int size, bool big_endian>
class Mips_output_data_mips_stubs : public Output_section_data {
 public:
  Mips_output_data_mips_stubs() : Output_section_data(size / 8) {}
  // microMIPS output has stubs of its own, known once the flags merge.
  void set_micromips(bool micromips) { micromips_ = micromips; }

  // The stub set: symbols enter in the scan's order and may leave again.
  // A symbol that leaves keeps its place in the list until the list is
  // next read, when every such place is dropped in one pass: the scan and
  // the GOT's layout take out hundreds of thousands of a large set.
  void add(Global_symbol* symbol);
  void remove(Global_symbol* symbol);
  bool empty();
  const std::vector<Global_symbol*>& symbols();

  // Once the dynamic symbols are numbered: their count chooses the stub
  // form, and every stub gets its offset.
  void set_lazy_stub_offsets(uint32_t dynsym_count);
  uint64_t stub_address(const Global_symbol* symbol) const;

  // The words of one stub for dynamic symbol INDEX, in 32-bit words or
  // (microMIPS) 16-bit units.
  static std::vector<uint32_t> stub_words(uint32_t index, bool large);
  static std::vector<uint16_t> micromips_stub_units(uint32_t index, bool large);

  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  uint32_t stub_size() const;
  // Drops the places of the symbols that left.
  void drop_removed();

  std::vector<Global_symbol*> symbols_;
  size_t removed_ = 0;
  bool micromips_ = false;
  bool large_ = false;
  bool offsets_set_ = false;
};

}  // namespace quarry

#endif
