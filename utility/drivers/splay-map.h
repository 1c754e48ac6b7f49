// An ordered map of word-sized keys and values kept as a splay tree: every
// lookup, insertion and removal first brings the key's node (or the last
// node on its search path) to the root.
#ifndef UTILITY_DRIVERS_SPLAY_MAP_H
#define UTILITY_DRIVERS_SPLAY_MAP_H

#include <cstdint>

using splay_map_key = uintptr_t;
using splay_map_value = uintptr_t;

struct splay_map_node {
  splay_map_key key;
  splay_map_value value;
  splay_map_node* left;
  splay_map_node* right;
};

using splay_map_compare_fn = int (*)(splay_map_key, splay_map_key);
using splay_map_delete_key_fn = void (*)(splay_map_key);
using splay_map_delete_value_fn = void (*)(splay_map_value);
using splay_map_allocate_fn = void* (*)(int size, void* data);
using splay_map_deallocate_fn = void (*)(void* object, void* data);
using splay_map_foreach_fn = int (*)(splay_map_node*, void* data);

struct splay_map {
  splay_map_node* root;
  splay_map_compare_fn compare;
  splay_map_delete_key_fn delete_key;
  splay_map_delete_value_fn delete_value;
  splay_map_allocate_fn allocate;
  splay_map_deallocate_fn deallocate;
  void* allocator_data;
};

void* splay_map_default_alloc(int size, void* data);
void splay_map_default_free(void* object, void* data);
int splay_map_compare_ints(splay_map_key a, splay_map_key b);
int splay_map_compare_pointers(splay_map_key a, splay_map_key b);

splay_map* splay_map_create(splay_map_compare_fn, splay_map_delete_key_fn, splay_map_delete_value_fn);
splay_map* splay_map_create_with_allocator(splay_map_compare_fn, splay_map_delete_key_fn, splay_map_delete_value_fn,
                                           splay_map_allocate_fn, splay_map_deallocate_fn, void* data);
splay_map* splay_map_create_with_allocators(splay_map_compare_fn, splay_map_delete_key_fn, splay_map_delete_value_fn,
                                            splay_map_allocate_fn record_allocate, splay_map_allocate_fn allocate,
                                            splay_map_deallocate_fn, void* data);
// An existing key keeps its stored key and gets the new value.
splay_map_node* splay_map_insert(splay_map*, splay_map_key, splay_map_value);
splay_map_node* splay_map_lookup(splay_map*, splay_map_key);
void splay_map_remove(splay_map*, splay_map_key);
splay_map_node* splay_map_predecessor(splay_map*, splay_map_key);
splay_map_node* splay_map_successor(splay_map*, splay_map_key);
splay_map_node* splay_map_min(splay_map*);
splay_map_node* splay_map_max(splay_map*);
// Ascending order; stops at and returns the first non-zero result.
int splay_map_for_each(splay_map*, splay_map_foreach_fn, void* data);
void splay_map_delete(splay_map*);

#endif
