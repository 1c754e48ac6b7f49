// Per-allocation-site memory statistics for the growable vectors and the
// hash tables. The structures and the report exist; nothing in the drivers
// records into them yet.
#ifndef UTILITY_DRIVERS_COMMON_MEM_STATS_H
#define UTILITY_DRIVERS_COMMON_MEM_STATS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "utility/drivers-common/prime-hash-table.h"

namespace utility_drivers_common {

// Origin kinds of a site.
inline constexpr int HASH_TABLE_ORIGIN = 0;
inline constexpr int VEC_ORIGIN = 3;

struct mem_location {
  const char* file;
  const char* function;
  int line;
  int origin;
};

struct vec_usage {
  int64_t allocated = 0;
  int64_t times = 0;
  int64_t peak = 0;
  int64_t items = 0;
  int64_t peak_items = 0;
};

struct mem_usage_entry {
  mem_location* location;
  vec_usage usage;
};

struct mem_object_entry {
  const void* object;
  mem_usage_entry* usage;
  size_t size;
  size_t items;
};

struct mem_location_traits {
  static uint32_t hash(const mem_location* l);
  static bool equal(const mem_location* e, const mem_location& key);
};
// Address-keyed maps hash the address divided by 8.
struct mem_usage_traits {
  static uint32_t hash(const mem_usage_entry* e) { return uint32_t(uintptr_t(e->location) / 8); }
  static bool equal(const mem_usage_entry* e, const mem_location* key) { return e->location == key; }
};
struct mem_object_traits {
  static uint32_t hash(const mem_object_entry* e) { return uint32_t(uintptr_t(e->object) / 8); }
  static bool equal(const mem_object_entry* e, const void* key) { return e->object == key; }
};

class mem_alloc_descriptor {
 public:
  explicit mem_alloc_descriptor(int origin);
  ~mem_alloc_descriptor();
  mem_alloc_descriptor(const mem_alloc_descriptor&) = delete;
  mem_alloc_descriptor& operator=(const mem_alloc_descriptor&) = delete;

  // SIZE bytes (holding ITEMS elements) allocated for OBJECT at a site.
  void register_overhead(const char* file, int line, const char* function, const void* object, size_t size,
                         size_t items = 0);
  // SIZE of OBJECT's bytes given back; IN_DESTRUCTOR: the object is gone.
  // Releasing more than was registered is an internal error.
  void release_overhead(const void* object, size_t size, bool in_destructor);
  void dump(FILE* out);

 private:
  int origin_;
  prime_hash_table<mem_location, mem_location_traits> locations_;
  prime_hash_table<mem_usage_entry, mem_usage_traits> usages_;
  prime_hash_table<mem_object_entry, mem_object_traits> objects_;
};

extern mem_alloc_descriptor vec_mem_desc;
extern mem_alloc_descriptor hash_table_mem_desc;

}  // namespace utility_drivers_common

#endif
