// Collectable allocation without a collector.
#include "utility/drivers-common/collectable.h"

#include <cstdlib>

#include "utility/check.h"
#include "utility/xmalloc.h"

// Nothing would ever run a finaliser: asking for one is a caller's bug.
void* collectable_alloc(size_t size, collectable_finaliser finaliser, size_t, size_t) {
  internal_assert(!finaliser);
  return xmalloc(size);
}

void* collectable_cleared_alloc(size_t size, collectable_finaliser finaliser, size_t, size_t) {
  internal_assert(!finaliser);
  return xcalloc(size, 1);
}

void* collectable_realloc(void* pointer, size_t size) { return xrealloc(pointer, size); }
void collectable_free(void* pointer) { free(pointer); }
void collectable_collect() {}
