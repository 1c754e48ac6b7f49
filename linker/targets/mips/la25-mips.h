// LA25 stubs: a position-independent MIPS function expects its own address
// in $25 on entry, which a plain jump from code that is not PIC leaves
// unset. Each function such code jumps to gets a 16-byte stub in .text
// that loads $25 and jumps on; the relocation of those jumps goes to the
// stub instead. In a relocatable link the same functions are marked PIC
// (STO_MIPS_PIC) for the final link to find.
#ifndef LINKER_TARGETS_MIPS_LA25_MIPS_H
#define LINKER_TARGETS_MIPS_LA25_MIPS_H

#include <cstdint>
#include <vector>

#include "linker/output/output-data.h"
#include "linker/targets/mips/symbol-mips.h"

namespace quarry {

class Global_symbol_table;
class Output_layout;

template <int size, bool big_endian>
class Mips_output_data_la25_stub : public Output_section_data {
 public:
  static constexpr uint32_t stub_size = 16;

  Mips_output_data_la25_stub() : Output_section_data(size == 64 ? 8 : 4) {}

  // The stub of SYMBOL, once, with the local function symbol ".pic.NAME"
  // over it (odd for microMIPS code).
  void create_la25_stub(Global_symbol_table* symtab, Mips_global_symbol<size>* symbol);
  size_t stub_count() const { return symbols_.size(); }

  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  std::vector<Mips_global_symbol<size>*> symbols_;
};

// The functions code that is not PIC branches to, and that need $25: a
// stub each, made in the section *STUBS (placed in .text on first need),
// or under -r the PIC mark instead. SYMBOL is one global symbol of the
// table's walk.
template <int size, bool big_endian>
void select_la25_stub(Global_symbol_table* symtab, Output_layout* layout, Mips_global_symbol<size>* symbol,
                      Mips_output_data_la25_stub<size, big_endian>** stubs);

// Whether a relocation of R_TYPE from code that is not PIC reaches its
// target by a branch, which the LA25 stub must take in its place.
bool is_la25_branch(unsigned int r_type, bool target_is_mips16);

}  // namespace quarry

#endif
