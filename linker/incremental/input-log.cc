// The record of a link's inputs kept for a later incremental update, and
// the section types such an update can rewrite in place.
#include "linker/incremental/incremental.h"

#include "linker/base/elf.h"
#include "linker/output/output-data.h"

namespace quarry {

bool allows_incremental_update(uint32_t sh_type) {
  switch (sh_type) {
    case elf::SHT_PROGBITS:
    case elf::SHT_NOBITS:
    case elf::SHT_NOTE:
    case elf::SHT_INIT_ARRAY:
    case elf::SHT_FINI_ARRAY:
    case elf::SHT_PREINIT_ARRAY:
      return true;
    default:
      return false;
  }
}

Incremental_input_log::Incremental_input_log()
    : relocs_data_(new Output_data_space(8, "** incremental_relocs")) {}

// Once placed, the space belongs to its output section and goes with the
// layout.
Incremental_input_log::~Incremental_input_log() {
  if (relocs_data_->output_section() == nullptr) delete relocs_data_;
}

}  // namespace quarry
