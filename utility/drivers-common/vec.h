// Growable vectors of the option and diagnostic code: a header with the
// allocated count, an embedded-storage flag and the used count, followed
// directly by the elements. A holder keeps a pointer to the header (null:
// no vector yet). Elements are moved by memcpy, so they must be trivially
// copyable.
#ifndef UTILITY_DRIVERS_COMMON_VEC_H
#define UTILITY_DRIVERS_COMMON_VEC_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "utility/xmalloc.h"

// The next allocated count for a vector of ALLOCATED elements that needs
// WANTED (ALLOCATED must be below WANTED): 4, 8, 16, 24, 36, 54, ...
uint32_t calculate_allocation_1(uint32_t allocated, uint32_t wanted);

namespace utility_drivers_common {

struct alignas(8) vec_header {
  uint32_t allocated : 31;
  // The elements live in storage of the holder's: never freed or
  // reallocated here.
  uint32_t embedded : 1;
  uint32_t used;
};

template <typename T>
T* vec_elements(vec_header* v) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(vec_header));
  return reinterpret_cast<T*>(v + 1);
}

template <typename T>
uint32_t vec_length(const vec_header* v) {
  return v ? v->used : 0;
}

// Makes a vector in the holder's STORAGE, which has room for the header and
// CAPACITY elements.
template <typename T>
vec_header* vec_embedded_init(void* storage, uint32_t capacity) {
  auto* v = static_cast<vec_header*>(storage);
  v->allocated = capacity;
  v->embedded = 1;
  v->used = 0;
  return v;
}

// Room for EXTRA more elements.
template <typename T>
void vec_reserve(vec_header*& v, uint32_t extra) {
  uint32_t used = v ? v->used : 0;
  uint32_t wanted = used + extra;
  if (v && wanted <= v->allocated) return;
  if (!v || v->embedded) {
    // A new heap vector; embedded storage is left as it was.
    uint32_t allocated = wanted > 4 ? wanted : 4;
    auto* fresh = static_cast<vec_header*>(xmalloc(sizeof(vec_header) + size_t(allocated) * sizeof(T)));
    fresh->allocated = allocated;
    fresh->embedded = 0;
    fresh->used = used;
    if (used) memcpy(vec_elements<T>(fresh), vec_elements<T>(v), size_t(used) * sizeof(T));
    v = fresh;
    return;
  }
  uint32_t allocated = calculate_allocation_1(v->allocated, wanted);
  v = static_cast<vec_header*>(xrealloc(v, sizeof(vec_header) + size_t(allocated) * sizeof(T)));
  v->allocated = allocated;
}

template <typename T>
T* vec_push(vec_header*& v, const T& value) {
  vec_reserve<T>(v, 1);
  T* slot = vec_elements<T>(v) + v->used++;
  *slot = value;
  return slot;
}

// A heap vector is freed and the holder's pointer cleared; an embedded one
// only forgets its elements.
inline void vec_release(vec_header*& v) {
  if (!v) return;
  if (v->embedded) {
    v->used = 0;
    return;
  }
  free(v);
  v = nullptr;
}

}  // namespace utility_drivers_common

#endif
