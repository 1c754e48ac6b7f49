// What the x86 TLS rewrites of both back ends check and write in a section's
// view: a rewrite touches bytes before and after the relocated field, and
// every one of them must lie inside the view.
#ifndef LINKER_TARGETS_X86_COMMON_VIEW_X86_H
#define LINKER_TARGETS_X86_COMMON_VIEW_X86_H

#include <cstddef>
#include <cstdint>

#include "linker/base/elf.h"

namespace quarry::x86 {

// Whether [OFFSET - BEFORE, OFFSET + AFTER) lies inside a view of VIEW_SIZE.
inline bool in_view(size_t view_size, size_t offset, size_t before, size_t after) {
  return offset >= before && offset <= view_size && after <= view_size - offset;
}

inline void put32(unsigned char* p, uint32_t value) { elf::write_value<false>(p, value); }

}  // namespace quarry::x86

#endif
