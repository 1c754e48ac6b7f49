// The allocator interface of data structures marked as managed by a
// collector. There is no collector behind it in the drivers: it is checked
// allocation, and finalisers cannot be honoured.
#ifndef UTILITY_DRIVERS_COMMON_COLLECTABLE_H
#define UTILITY_DRIVERS_COMMON_COLLECTABLE_H

#include <cstddef>

using collectable_finaliser = void (*)(void*);

void* collectable_alloc(size_t size, collectable_finaliser finaliser, size_t element_size, size_t count);
void* collectable_cleared_alloc(size_t size, collectable_finaliser finaliser, size_t element_size, size_t count);
void* collectable_realloc(void* pointer, size_t size);
void collectable_free(void* pointer);
void collectable_collect();

#endif
