// The MIPS PLT of a non-PIC executable: a function of a shared object that
// position-dependent code jumps to (R_MIPS_26 and the compressed jumps) or
// takes the address of gets a fixed address here. Each entry loads its
// .got.plt word and jumps; the word first holds the PLT header, which
// hands the entry's .got.plt index ($24) and the object's module word to
// the loader's lazy resolver. The loader fills .got.plt's two reserved
// words itself (DT_MIPS_PLTGOT).
//
// n64 and n32 have standard entries only. o32 has a standard header and
// entries, compressed (MIPS16 or, in microMIPS output, microMIPS) entries
// for symbols reached by compressed jumps, and a microMIPS header when a
// microMIPS output has only compressed entries.
#ifndef LINKER_TARGETS_MIPS_PLT_MIPS_H
#define LINKER_TARGETS_MIPS_PLT_MIPS_H

#include <cstdint>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol;
template <int size, bool big_endian>
class Mips_output_data_reloc;

template <int size, bool big_endian>
class Mips_output_data_plt : public Output_section_data {
 public:
  static constexpr uint32_t word_size = size / 8;
  // What the layout of the entries depends on: the output's e_flags.
  struct Output_kind {
    bool n32;
    bool micromips;
    bool release6;
  };

  // GOT_PLT holds the two reserved words already; REL_PLT is .rel.plt.
  Mips_output_data_plt(Output_data_space* got_plt, Mips_output_data_reloc<size, big_endian>* rel_plt)
      : Output_section_data(size / 8), got_plt_(got_plt), rel_plt_(rel_plt) {}

  // A new entry for SYMBOL, made by a relocation of R_TYPE: its generic
  // PLT offset, its .got.plt word and R_MIPS_JUMP_SLOT record.
  void add_entry(Global_symbol* symbol, unsigned int r_type);
  // Once the output's flags are merged: which entries each symbol gets,
  // and the header.
  void assign_plt_offsets(Output_kind kind);
  bool is_plt_header_compressed() const;
  uint64_t mips_entry_address(const Global_symbol* symbol) const;
  uint64_t comp_entry_address(const Global_symbol* symbol) const;
  size_t entry_count() const { return symbols_.size(); }
  Mips_output_data_reloc<size, big_endian>* rel_plt() const { return rel_plt_; }
  const Output_data_space* got_plt() const { return got_plt_; }

  // The words of the standard header (n64, n32 or o32) for .got.plt at
  // GOT_PLT, and of a standard entry for the .got.plt word at WORD.
  static std::vector<uint32_t> header_words(uint64_t got_plt, Output_kind kind);
  static std::vector<uint32_t> entry_words(uint64_t word, Output_kind kind);
  // The 16-bit units of the microMIPS header at PLT for .got.plt at
  // GOT_PLT and of a microMIPS entry at ENTRY for the word at WORD; empty
  // when ADDIUPC cannot reach (DISTANCE says how far it was).
  static std::vector<uint16_t> micromips_header_units(uint64_t got_plt, uint64_t plt, int64_t* distance);
  static std::vector<uint16_t> micromips_entry_units(uint64_t word, uint64_t entry, int64_t* distance);

  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  Output_data_space* got_plt_;
  Mips_output_data_reloc<size, big_endian>* rel_plt_;
  std::vector<Global_symbol*> symbols_;
  Output_kind kind_ = {false, false, false};
  uint32_t mips_entries_size_ = 0;
  uint32_t comp_entries_size_ = 0;
  uint32_t header_size_ = 0;
};

}  // namespace quarry

#endif
