// Relocations of relocatable (-r) and --emit-relocs output: the strategy
// record that the scan fills and the writer reads.
#include "linker/base/errors.h"
#include "linker/relocs/relocs.h"
#include "linker/relocs/target-reloc.h"

namespace quarry {

Reloc_rewrite Reloc_strategy_record::strategy(size_t index) const {
  if (index >= codes_.size()) report_internal_error(__FILE__, __LINE__, "strategy");
  return codes_[index];
}

void Reloc_strategy_record::set_output_data(Output_data* data) {
  if (output_data_ != nullptr) report_internal_error(__FILE__, __LINE__, "set_output_data");
  output_data_ = data;
}

}  // namespace quarry
