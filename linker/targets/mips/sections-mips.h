// The MIPS sections of the output that are not copies of their inputs:
// .reginfo (the ORed register masks and the output gp), .MIPS.abiflags
// (the merged record) and .MIPS.options, whose inputs are copied as usual
// but whose register-information options must carry the output gp.
#ifndef LINKER_TARGETS_MIPS_SECTIONS_MIPS_H
#define LINKER_TARGETS_MIPS_SECTIONS_MIPS_H

#include <cstdint>

#include "linker/output/output-data.h"
#include "linker/targets/mips/flags-mips.h"

namespace quarry {

class Global_symbol;

// Where the output gp is read when a section is written: the target's gp
// symbol, or none (gp 0).
using Mips_gp_symbol = const Global_symbol* const*;

template <int size>
uint64_t mips_gp_value(Mips_gp_symbol gp);

template <int size, bool big_endian>
class Mips_output_section_reginfo : public Output_section_data {
 public:
  Mips_output_section_reginfo(Mips_gp_symbol gp, const uint32_t* masks);
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  Mips_gp_symbol gp_;
  uint32_t masks_[5];
};

template <bool big_endian>
class Mips_output_section_abiflags : public Output_section_data {
 public:
  explicit Mips_output_section_abiflags(const mips::Mips_abiflags* record)
      : Output_section_data(mips::abiflags_size, 8, true), record_(record) {}
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const mips::Mips_abiflags* record_;
};

// Every output section of type SHT_MIPS_OPTIONS: written once the input
// options are in place, then each register-information option gets gp.
template <int size, bool big_endian>
class Mips_output_section_options : public Output_section {
 public:
  Mips_output_section_options(const char* name, uint32_t type, uint64_t flags, Mips_gp_symbol gp)
      : Output_section(name, type, flags), gp_(gp) {
    set_after_input_sections();
  }
  void do_write(Output_image_file* file) override;

 private:
  Mips_gp_symbol gp_;
};

// The walk over the options in VIEW (LENGTH bytes) of an output section
// NAME: every ODK_REGINFO option's gp becomes GP. It stops, with a message,
// at an option shorter than its header or than its record, or one that
// runs past the section.
template <int size, bool big_endian>
void rewrite_mips_options_gp(unsigned char* view, uint64_t length, const char* name, uint64_t gp);

}  // namespace quarry

#endif
