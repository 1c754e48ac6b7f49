// A pool of 64 KiB blocks behind option_obstack and the other obstacks that
// use it: such chunks go back to a free list instead of to the system.
#ifndef UTILITY_DRIVERS_COMMON_BLOCK_POOL_H
#define UTILITY_DRIVERS_COMMON_BLOCK_POOL_H

#include <cstddef>

namespace utility_drivers_common {
inline constexpr size_t block_pool_block_size = 65536;

// The free list; the first word of a free block links to the next.
extern void* block_pool_free_list;
}  // namespace utility_drivers_common

void* block_pool_allocate(size_t size);
// CHUNK is an obstack chunk: its first word is the address just past it.
void block_pool_release(void* chunk);
// Frees every block on the list that starts at *HEAD and empties it.
void block_pool_clear(void** head);

#endif
