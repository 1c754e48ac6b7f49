// The register save and restore routines of the 64-bit PowerPC ABIs
// (_savegpr0_14 ... _restvr_31), which compilers call from prologues and
// epilogues instead of inlining long runs of stores. The linker supplies
// the ones a link refers to and leaves none defined: each family is one run
// of stores (or loads) that falls through to a shared tail, so a run starts
// at the first routine referred to and continues to the family's end.
#ifndef LINKER_TARGETS_POWERPC_SAVE_RESTORE_POWERPC_H
#define LINKER_TARGETS_POWERPC_SAVE_RESTORE_POWERPC_H

#include <cstdint>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol_table;

namespace powerpc {

// One run of a family: the routine names are PREFIX followed by the
// register number in two digits, for registers LO to HI.
struct Save_restore_family {
  const char* prefix;
  unsigned int lo;
  unsigned int hi;
  // The words of the routine for register N below HI, and the tail for HI.
  std::vector<uint32_t> (*entry)(unsigned int n);
  std::vector<uint32_t> (*tail)();
};

// The twelve runs, in the order they are laid out.
const std::vector<Save_restore_family>& save_restore_families();

}  // namespace powerpc

template <bool big_endian>
class Output_data_save_res : public Output_section_data_build {
 public:
  Output_data_save_res() : Output_section_data_build(4) {}

  // Appends the used part of FAMILY and defines its wanted routines.
  void define_family(Global_symbol_table* symtab, const powerpc::Save_restore_family& family);
  // Whether routine N of FAMILY is wanted: named by the link and undefined.
  static bool wanted(Global_symbol_table* symtab, const powerpc::Save_restore_family& family, unsigned int n);

  const std::vector<unsigned char>& contents() const { return contents_; }
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  std::vector<unsigned char> contents_;
};

}  // namespace quarry

#endif
