// The PowerPC global offset table: the generic table with the PowerPC
// header. On 64-bit the header is one word, entry 0, holding the TOC base
// (the address of the GOT's output section + 0x8000); input .toc sections
// share the GOT's output section, so 16-bit offsets from r2 reach both. On
// 32-bit it is three words that _GLOBAL_OFFSET_TABLE_ names, the first
// holding the address of .dynamic, placed after at most 0x2000 entries so
// that signed 16-bit offsets reach entries on both sides of it.
#ifndef LINKER_TARGETS_POWERPC_GOT_POWERPC_H
#define LINKER_TARGETS_POWERPC_GOT_POWERPC_H

#include <cstdint>

#include "linker/relocs/got.h"

namespace quarry {

class Global_symbol_table;
class Output_layout;

// The kinds of GOT entry the back end keeps per symbol.
enum Powerpc_got_kind : unsigned int {
  got_standard = 0,    // the symbol's address
  got_tls_pair = 1,    // module index and DTP-relative offset (general dynamic)
  got_dtp_offset = 2,  // the DTP-relative offset
  got_tp_offset = 3,   // the TP-relative offset (initial exec)
};

template <int size, bool big_endian>
class Output_data_got_powerpc : public Output_data_got<size, big_endian> {
 public:
  using Value = typename Output_data_got<size, big_endian>::Value;
  static constexpr unsigned int entry_size = size / 8;

  Output_data_got_powerpc(Global_symbol_table* symtab, Output_layout* layout);

  // Every addition of COUNT entries (1, or 2 for a pair) asks first, so that
  // the header lands where it must before the entry that would pass it.
  void place_header_if_due(unsigned int count);
  unsigned int add_constant_entry(Value value);
  unsigned int add_constant_entry_pair(Value first, Value second);
  // The byte offset of the header's first word: on 32-bit the value of
  // _GLOBAL_OFFSET_TABLE_ relative to the GOT.
  unsigned int header_offset() const { return header_position_ * entry_size; }
  bool header_pending() const { return header_entries_pending_ != 0; }

  void set_final_data_size() override;
  void do_write(Output_image_file* output) override;

 private:
  void make_header();

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  unsigned int header_entries_pending_;
  unsigned int header_position_;
};

}  // namespace quarry

#endif
