// The general hash table of the drivers: open addressing over prime sizes
// with double hashing, entries as pointers, callbacks for hashing, equality
// and deletion, and pluggable allocators; with the hash functions that go
// with it.
#ifndef UTILITY_DRIVERS_PROBE_TABLE_H
#define UTILITY_DRIVERS_PROBE_TABLE_H

#include <cstddef>
#include <cstdint>

using probe_hash_fn = uint32_t (*)(const void*);
using probe_eq_fn = int (*)(const void* entry, const void* key);
using probe_del_fn = void (*)(void* entry);
using probe_alloc_fn = void* (*)(size_t count, size_t size);
using probe_free_fn = void (*)(void*);
using probe_alloc_arg_fn = void* (*)(void* arg, size_t count, size_t size);
using probe_free_arg_fn = void (*)(void* arg, void* pointer);
// Returns non-zero to go on with the traversal.
using probe_traverse_fn = int (*)(void** slot, void* info);

// A slot holds null (empty), this marker (a deleted entry) or an entry.
#define PROBE_DELETED_ENTRY (reinterpret_cast<void*>(uintptr_t(1)))

enum probe_insert_option { PROBE_NO_INSERT = 0, PROBE_INSERT = 1 };

struct probe_table {
  probe_hash_fn hash;
  probe_eq_fn eq;
  probe_del_fn del;
  void** slots;
  uint64_t size;
  uint64_t n_elements;  // live entries plus deleted markers
  uint64_t n_deleted;
  uint32_t searches;
  uint32_t collisions;
  probe_alloc_fn alloc;
  probe_free_fn free_fn;
  void* alloc_arg;
  probe_alloc_arg_fn alloc_with_arg;
  probe_free_arg_fn free_with_arg;
  uint32_t prime_index;
};

// One row per table size: the prime and the constants that give hash mod
// prime and hash mod (prime - 2) by a multiplication.
struct probe_prime {
  uint32_t prime;
  uint32_t inv;
  uint32_t inv_m2;
  uint32_t shift;
};
inline constexpr int probe_table_prime_count = 30;
extern const probe_prime probe_table_primes[probe_table_prime_count];

// Smallest row whose prime is not below N; aborts past the last prime.
uint32_t probe_table_prime_index(uint64_t n);
namespace utility_drivers {
// X mod the row's prime, and X mod (prime - 2), through the reciprocals: the
// table's own steps, declared here for the test that checks them against
// division.
uint32_t probe_table_mod_1(uint32_t x, uint32_t index);
uint32_t probe_table_mod_m2(uint32_t x, uint32_t index);
}  // namespace utility_drivers

probe_table* probe_table_create(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn);
probe_table* probe_table_try_create(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn);
probe_table* probe_table_create_with_allocator(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn, probe_alloc_fn,
                                               probe_free_fn);
probe_table* probe_table_create_with_allocators(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn,
                                                probe_alloc_fn record_alloc, probe_alloc_fn slot_alloc, probe_free_fn);
probe_table* probe_table_create_with_arg_allocator(size_t size, probe_hash_fn, probe_eq_fn, probe_del_fn, void* arg,
                                                   probe_alloc_arg_fn, probe_free_arg_fn);
void probe_table_set_functions(probe_table*, probe_hash_fn, probe_eq_fn, probe_del_fn, void* arg, probe_alloc_arg_fn,
                               probe_free_arg_fn);

void* probe_table_find(probe_table*, const void* key);
void* probe_table_find_with_hash(probe_table*, const void* key, uint32_t hash);
// The slot of the matching entry; with PROBE_INSERT and no match, an empty
// slot (already counted) for the caller's entry. Null when growth failed.
void** probe_table_find_slot(probe_table*, const void* key, probe_insert_option);
void** probe_table_find_slot_with_hash(probe_table*, const void* key, uint32_t hash, probe_insert_option);
void probe_table_remove(probe_table*, const void* key);
void probe_table_remove_with_hash(probe_table*, const void* key, uint32_t hash);
void probe_table_clear_slot(probe_table*, void** slot);
void probe_table_empty(probe_table*);
void probe_table_delete(probe_table*);
// Rebuilds the table for its live count; 0 when the new array could not be
// allocated (the table is then unchanged).
int probe_table_expand(probe_table*);
void probe_table_traverse(probe_table*, probe_traverse_fn, void* info);
void probe_table_traverse_noresize(probe_table*, probe_traverse_fn, void* info);

uint64_t probe_table_size(const probe_table*);
uint64_t probe_table_element_count(const probe_table*);
double probe_table_collision_ratio(const probe_table*);

uint32_t probe_table_string_hash(const void* string);
uint32_t probe_table_pointer_hash(const void* pointer);
int probe_table_pointer_eq(const void* a, const void* b);
extern probe_hash_fn pointer_hash_function;
extern probe_eq_fn pointer_eq_function;
// Bob Jenkins's lookup2 hash of a byte block; alignment does not matter.
uint32_t mix_hash_bytes(const void* block, unsigned length, unsigned initial);

#endif
