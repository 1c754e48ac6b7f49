// The AArch64 global offset table: .got with its reserved first word (the
// address of .dynamic, which the dynamic linker reads), and the static TLS
// fixups of a static link, where no dynamic linker fills the
// thread-pointer offset words of initial-exec accesses and the link
// computes them once the TLS segment is laid out.
#ifndef LINKER_TARGETS_AARCH64_GOT_AARCH64_H
#define LINKER_TARGETS_AARCH64_GOT_AARCH64_H

#include <cstdint>
#include <vector>

#include "linker/relocs/got.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;

// The kinds of GOT entry the back end keeps per symbol.
enum Got_kind : unsigned int {
  got_plain = 0,              // the symbol's address
  got_tp_offset = 1,          // its offset from the thread pointer (initial exec)
  got_module_and_offset = 2,  // module index and offset (general dynamic)
  got_descriptor = 3,         // a TLS descriptor pair
};

template <int size, bool big_endian>
class Output_data_got_aarch64 : public Output_data_got<size, big_endian> {
 public:
  Output_data_got_aarch64(Global_symbol_table* symtab, Output_layout* layout) : symtab_(symtab), layout_(layout) {}

  void add_static_global_fixup(unsigned int got_offset, unsigned int type, Global_symbol* symbol) {
    fixups_.push_back({got_offset, type, true, symbol, nullptr, 0});
  }
  void add_static_local_fixup(unsigned int got_offset, unsigned int type, Relobj* object, unsigned int local_index) {
    fixups_.push_back({got_offset, type, false, nullptr, object, local_index});
  }

  void do_write(Output_image_file* output) override;

 private:
  struct Static_got_fixup {
    unsigned int got_offset;
    unsigned int type;  // R_AARCH64_TLS_DTPREL64 or R_AARCH64_TLS_TPREL64
    bool is_global;
    Global_symbol* symbol;
    Relobj* object;
    unsigned int local_index;
  };

  // The fixup's symbol value, or false after the message when the symbol
  // has no place in the output.
  bool fixup_value(const Static_got_fixup& fixup, uint64_t* value) const;

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  std::vector<Static_got_fixup> fixups_;
};

}  // namespace quarry

#endif
