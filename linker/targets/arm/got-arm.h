// The ARM global offset table: the generic table, and in a static link
// the TLS words that a dynamic linker would otherwise fill from
// R_ARM_TLS_DTPOFF32 and R_ARM_TLS_TPOFF32 relocations. The scan records
// them while the TLS segment is still unplaced; the table computes them
// when it is written.
#ifndef LINKER_TARGETS_ARM_GOT_ARM_H
#define LINKER_TARGETS_ARM_GOT_ARM_H

#include <cstdint>
#include <vector>

#include "linker/relocs/got.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Output_image_file;
class Output_layout;
template <int size, bool big_endian>
class Sized_relobj_file;

template <bool big_endian>
class Arm_output_data_got : public Output_data_got<32, big_endian> {
 public:
  using Sized_object = Sized_relobj_file<32, big_endian>;

  Arm_output_data_got(Global_symbol_table* symtab, Output_layout* layout) : symtab_(symtab), layout_(layout) {}

  // The word at GOT_OFFSET is the offset of SYMBOL in the TLS block
  // (R_ARM_TLS_DTPOFF32) or from the thread pointer (R_ARM_TLS_TPOFF32).
  void record_static_tls_reloc(unsigned int got_offset, unsigned int r_type, Global_symbol* symbol) {
    static_tls_relocs_.push_back({got_offset, r_type, true, symbol, nullptr, 0});
  }
  void record_static_tls_reloc(unsigned int got_offset, unsigned int r_type, Sized_object* object,
                               unsigned int local_index) {
    static_tls_relocs_.push_back({got_offset, r_type, false, nullptr, object, local_index});
  }

  void do_write(Output_image_file* output) override;

 private:
  struct Static_tls_reloc {
    unsigned int got_offset;
    unsigned int r_type;
    bool is_global;
    Global_symbol* symbol;
    Sized_object* object;
    unsigned int local_index;
  };

  // The symbol's offset in the TLS block, or false after the message when
  // the symbol has no place in the output.
  bool symbol_value(const Static_tls_reloc& reloc, uint32_t* value) const;

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  std::vector<Static_tls_reloc> static_tls_relocs_;
};

}  // namespace quarry

#endif
