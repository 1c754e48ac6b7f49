// A prime-sized open-addressing table of entry pointers, the shape of the
// allocation statistics' maps. TRAITS gives hash(entry), and
// equal(entry, key); callers pass the key's hash, which must be the hash
// its entry will have.
#ifndef UTILITY_DRIVERS_COMMON_PRIME_HASH_TABLE_H
#define UTILITY_DRIVERS_COMMON_PRIME_HASH_TABLE_H

#include <cstdint>
#include <cstdlib>

#include "utility/drivers-common/collectable.h"
#include "utility/drivers-common/hash-table.h"
#include "utility/xmalloc.h"

namespace utility_drivers_common {

template <typename Entry, typename Traits>
struct prime_hash_table {
  Entry** slots = nullptr;
  uint64_t size = 0;
  uint64_t n_elements = 0;  // live entries plus deleted markers
  uint64_t n_deleted = 0;
  uint32_t searches = 0;
  uint32_t collisions = 0;
  unsigned size_prime_index = 0;
  bool collectable = false;  // slots from collectable allocation
  bool accounted = false;    // the table's own memory is in the statistics

  static Entry* deleted() { return reinterpret_cast<Entry*>(uintptr_t(1)); }
  static bool live(Entry* e) { return e != nullptr && e != deleted(); }

  Entry** allocate(uint64_t n) {
    void* p = collectable ? collectable_cleared_alloc(n * sizeof(Entry*), nullptr, sizeof(Entry*), n)
                          : xcalloc(n, sizeof(Entry*));
    return static_cast<Entry**>(p);
  }
  void release(Entry** p) {
    if (collectable)
      collectable_free(p);
    else
      free(p);
  }

  void init(uint64_t wanted) {
    size_prime_index = hash_table_higher_prime_index(wanted);
    size = prime_table[size_prime_index].prime;
    slots = allocate(size);
  }

  // The slot of the entry equal to KEY; when there is none, null or (with
  // INSERT) the empty slot where the caller stores its entry.
  template <typename Key>
  Entry** find_slot(const Key& key, uint32_t hash, bool insert) {
    if (insert && n_elements * 4 >= size * 3) expand();
    searches++;
    uint32_t index = hash_table_mod1(hash, size_prime_index);
    uint32_t step = hash_table_mod2(hash, size_prime_index);
    Entry** first_deleted = nullptr;
    for (;;) {
      Entry** slot = slots + index;
      Entry* e = *slot;
      if (e == nullptr) {
        if (!insert) return nullptr;
        if (first_deleted) {
          n_deleted--;
          *first_deleted = nullptr;
          return first_deleted;
        }
        n_elements++;
        return slot;
      }
      if (e == deleted()) {
        if (!first_deleted) first_deleted = slot;
      } else if (Traits::equal(e, key)) {
        return slot;
      }
      collisions++;
      index += step;
      if (index >= size) index -= uint32_t(size);
    }
  }

  void clear_slot(Entry** slot) {
    *slot = deleted();
    n_deleted++;
  }

  void expand() {
    uint64_t live_count = n_elements - n_deleted;
    unsigned index = size_prime_index;
    if (2 * live_count > size || (8 * live_count < size && size > 32))
      index = hash_table_higher_prime_index(2 * live_count);
    uint64_t new_size = prime_table[index].prime;
    Entry** old = slots;
    uint64_t old_size = size;
    slots = allocate(new_size);
    size = new_size;
    size_prime_index = index;
    n_elements = live_count;
    n_deleted = 0;
    for (uint64_t i = 0; i < old_size; ++i) {
      Entry* e = old[i];
      if (!live(e)) continue;
      uint32_t hash = Traits::hash(e);
      uint32_t at = hash_table_mod1(hash, index);
      uint32_t step = hash_table_mod2(hash, index);
      while (slots[at]) {
        at += step;
        if (at >= size) at -= uint32_t(size);
      }
      slots[at] = e;
    }
    release(old);
  }

  template <typename F>
  void for_each(F f) {
    for (uint64_t i = 0; i < size; ++i)
      if (live(slots[i])) f(slots[i]);
  }

  void destroy() {
    release(slots);
    slots = nullptr;
    size = n_elements = n_deleted = 0;
  }
};

}  // namespace utility_drivers_common

#endif
