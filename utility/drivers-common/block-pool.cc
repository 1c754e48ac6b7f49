// The 64 KiB block pool.
#include "utility/drivers-common/block-pool.h"

#include <cstdlib>

#include "utility/xmalloc.h"

void* utility_drivers_common::block_pool_free_list = nullptr;

using utility_drivers_common::block_pool_block_size;
using utility_drivers_common::block_pool_free_list;

void* block_pool_allocate(size_t size) {
  if (size == block_pool_block_size && block_pool_free_list) {
    void* block = block_pool_free_list;
    block_pool_free_list = *static_cast<void**>(block);
    return block;
  }
  return xmalloc(size);
}

void block_pool_release(void* chunk) {
  char* limit = *static_cast<char**>(chunk);
  if (size_t(limit - static_cast<char*>(chunk)) == block_pool_block_size) {
    *static_cast<void**>(chunk) = block_pool_free_list;
    block_pool_free_list = chunk;
    return;
  }
  free(chunk);
}

void block_pool_clear(void** head) {
  while (void* block = *head) {
    *head = *static_cast<void**>(block);
    free(block);
  }
}
