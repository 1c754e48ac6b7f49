// The growth rule of the growable vectors: doubling while small, then half
// again, so that pushing stays amortised constant without wasting much.
#include "utility/drivers-common/vec.h"

#include "utility/check.h"

uint32_t calculate_allocation_1(uint32_t allocated, uint32_t wanted) {
  internal_assert(allocated < wanted);
  if (allocated == 0) return wanted > 4 ? wanted : 4;
  uint32_t grown = allocated < 16 ? allocated * 2 : uint32_t(uint64_t(allocated) * 3 / 2);
  return grown < wanted ? wanted : grown;
}
