// The record of a link's inputs kept for a later incremental update.
#include "linker/incremental/incremental.h"

#include "linker/output/output-data.h"

namespace quarry {

Incremental_input_log::Incremental_input_log()
    : relocs_data_(new Output_data_space(8, "** incremental_relocs")) {}

// Once placed, the space belongs to its output section and goes with the
// layout.
Incremental_input_log::~Incremental_input_log() {
  if (relocs_data_->output_section() == nullptr) delete relocs_data_;
}

}  // namespace quarry
