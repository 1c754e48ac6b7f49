// One program header of the output while it is built. Until the output
// subsystem lands, only what the symbol table reads of it.
#ifndef LINKER_OUTPUT_SEGMENT_H
#define LINKER_OUTPUT_SEGMENT_H

#include <cstdint>

#include "linker/output/output-data.h"

namespace quarry {

class Program_segment {
 public:
  uint64_t vaddr() const;
  uint64_t memsz() const;
  uint64_t filesz() const;
  // Null when the segment holds no section.
  Output_section* first_section_of_segment() const;
};

}  // namespace quarry

#endif
