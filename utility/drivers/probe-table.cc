// The drivers' open-addressing hash table. Sizes are primes so that the
// double-hashing step (1 + hash mod (prime - 2)) is coprime to the size and
// every probe sequence visits every slot.
#include "utility/drivers/probe-table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/check.h"
#include "utility/xmalloc.h"

// Keeps entry pointers in one flat slot array and finds them by hash and probing. The create
// functions allocate the record, store the callbacks and allocators and end in finish_create,
// which picks a prime size. Lookups walk a probe sequence up to a match or an empty slot, so
// removal leaves a marker instead of a null that would stop such walks early. The slots, size and
// prime_index fields must change together, since remainders are taken by row number while the wrap
// uses the size. Slot pointers go stale whenever the array is replaced.
const probe_prime probe_table_primes[probe_table_prime_count] = {
    {7, 0x24924925, 0x9999999b, 2},           {13, 0x3b13b13c, 0x745d1747, 3},
    {31, 0x08421085, 0x1a7b9612, 4},          {61, 0x0c9714fc, 0x15b1e5f8, 5},
    {127, 0x02040811, 0x0624dd30, 6},         {251, 0x05197f7e, 0x073260a5, 7},
    {509, 0x01824366, 0x02864fc8, 8},         {1021, 0x00c0906d, 0x014191f7, 9},
    {2039, 0x0121456f, 0x0161e69e, 10},       {4093, 0x00300902, 0x00501908, 11},
    {8191, 0x00080041, 0x00180241, 12},       {16381, 0x000c0091, 0x00140191, 13},
    {32749, 0x002605a5, 0x002a06e6, 14},      {65521, 0x000f00e2, 0x00110122, 15},
    {131071, 0x00008001, 0x00018003, 16},     {262139, 0x00014002, 0x0001c004, 17},
    {524287, 0x00002001, 0x00006001, 18},     {1048573, 0x00003001, 0x00005001, 19},
    {2097143, 0x00004801, 0x00005801, 20},    {4194301, 0x00000c01, 0x00001401, 21},
    {8388593, 0x00001e01, 0x00002201, 22},    {16777213, 0x00000301, 0x00000501, 23},
    {33554393, 0x00001381, 0x00001481, 24},   {67108859, 0x00000141, 0x000001c1, 25},
    {134217689, 0x000004e1, 0x00000521, 26},  {268435399, 0x00000391, 0x000003b1, 27},
    {536870909, 0x00000019, 0x00000029, 28},  {1073741789, 0x0000008d, 0x00000095, 29},
    {2147483647, 0x00000003, 0x00000007, 30}, {4294967291u, 0x00000006, 0x00000008, 31},
};

probe_hash_fn pointer_hash_function = probe_table_pointer_hash;
probe_eq_fn pointer_eq_function = probe_table_pointer_eq;

// Binary search over the ascending primes, ending on the first row that is large enough: 31 gives
// row 2 (prime 31), 32 gives row 3 (prime 61) and 0 gives row 0.
uint32_t probe_table_prime_index(uint64_t n) {
  uint32_t low = 0, high = probe_table_prime_count;
  while (low != high) {
    uint32_t mid = low + (high - low) / 2;
    if (n > probe_table_primes[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  // high starts one past the last row, so ending there means that no prime was large enough.
  if (low == probe_table_prime_count) {
    fprintf(stderr, "Cannot find prime bigger than %lu\n", static_cast<unsigned long>(n));
    abort();
  }
  return low;
}

namespace {

// The true multiplier needs 33 bits and inv holds the low 32. Adding (x - t) >> 1 to t supplies
// the missing top bit without overflowing 32 bits. For x = 10 and divisor 7, t is 1, q is (1 + 4)
// >> 2 = 1 and the result is 3.
inline uint32_t mod_by_reciprocal(uint32_t x, uint32_t divisor, uint32_t inv, uint32_t shift) {
  uint32_t t = uint32_t((uint64_t(x) * inv) >> 32);
  uint32_t q = (t + ((x - t) >> 1)) >> shift;
  return x - q * divisor;
}

}  // namespace

namespace utility_drivers {

uint32_t probe_table_mod_1(uint32_t x, uint32_t index) {
  const probe_prime& p = probe_table_primes[index];
  return mod_by_reciprocal(x, p.prime, p.inv, p.shift);
}

uint32_t probe_table_mod_m2(uint32_t x, uint32_t index) {
  const probe_prime& p = probe_table_primes[index];
  // One shift serves both divisors because prime and prime - 2 lie between the same powers of two
  // in each row, as 7 and 5 do between 4 and 8.
  return mod_by_reciprocal(x, p.prime - 2, p.inv_m2, p.shift);
}

}  // namespace utility_drivers

using utility_drivers::probe_table_mod_1;
using utility_drivers::probe_table_mod_m2;

namespace {

void* checked_calloc(size_t count, size_t size) { return xcalloc(count, size); }

// The allocator must return zeroed memory: a null slot means empty, and nothing clears the array
// after this call. The allocator with an argument is preferred when it is set.
void* alloc_slots(probe_table* t, size_t count) {
  if (t->alloc_with_arg) return t->alloc_with_arg(t->alloc_arg, count, sizeof(void*));
  return t->alloc(count, sizeof(void*));
}

// With neither release function set the block is simply left, which suits an allocator that
// reclaims memory by itself.
void free_block(probe_table* t, void* p) {
  if (t->free_fn)
    t->free_fn(p);
  else if (t->free_with_arg)
    t->free_with_arg(t->alloc_arg, p);
}

// Expects T zeroed apart from its allocators, since the counters and the unused function pointers
// are not written here. SIZE is a minimum: 100 gives 127 slots. If the slot array cannot be had,
// the record is released too, so a caller gets a whole table or null.
probe_table* finish_create(probe_table* t, size_t size, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del) {
  if (!t) return nullptr;
  uint32_t index = probe_table_prime_index(size);
  t->prime_index = index;
  t->size = probe_table_primes[index].prime;
  t->hash = hash;
  t->eq = eq;
  t->del = del;
  t->slots = static_cast<void**>(alloc_slots(t, t->size));
  if (!t->slots) {
    free_block(t, t);
    return nullptr;
  }
  return t;
}

bool live(void* entry) { return entry != nullptr && entry != PROBE_DELETED_ENTRY; }

// The first empty slot of HASH's probe sequence; used while rebuilding,
// where no entry can match and no deleted marker can exist.
void** find_empty_slot_for_expand(probe_table* t, uint32_t hash) {
  uint32_t index = probe_table_mod_1(hash, t->prime_index);
  uint64_t size = t->size;
  void** slot = t->slots + index;
  if (*slot == nullptr) return slot;
  internal_assert(*slot != PROBE_DELETED_ENTRY);
  uint32_t step = 1 + probe_table_mod_m2(hash, t->prime_index);
  // There is no exit for a full table. The loop ends because probe_table_expand picks a size of at
  // least twice the live count, which leaves empty slots to find.
  for (;;) {
    index += step;
    // Wraps without a division: with 7 slots, index 5 and step 4 give 9, which becomes 2.
    if (index >= size) index -= uint32_t(size);
    slot = t->slots + index;
    if (*slot == nullptr) return slot;
    internal_assert(*slot != PROBE_DELETED_ENTRY);
  }
}

}  // namespace

probe_table* probe_table_create(size_t size, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del) {
  auto* t = static_cast<probe_table*>(xcalloc(1, sizeof(probe_table)));
  t->alloc = checked_calloc;
  t->free_fn = free;
  return finish_create(t, size, hash, eq, del);
}

// Returns null when memory runs out, and keeps plain calloc for later growth, so that
// probe_table_expand can report failure as well.
probe_table* probe_table_try_create(size_t size, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del) {
  auto* t = static_cast<probe_table*>(calloc(1, sizeof(probe_table)));
  if (!t) return nullptr;
  t->alloc = calloc;
  t->free_fn = free;
  return finish_create(t, size, hash, eq, del);
}

probe_table* probe_table_create_with_allocator(size_t size, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del,
                                               probe_alloc_fn alloc, probe_free_fn release) {
  return probe_table_create_with_allocators(size, hash, eq, del, alloc, alloc, release);
}

// record_alloc serves the record alone, while slot_alloc is kept for this and later slot arrays.
// RELEASE receives both kinds of block, so it must suit both allocators.
probe_table* probe_table_create_with_allocators(size_t size, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del,
                                                probe_alloc_fn record_alloc, probe_alloc_fn slot_alloc,
                                                probe_free_fn release) {
  auto* t = static_cast<probe_table*>(record_alloc(1, sizeof(probe_table)));
  if (!t) return nullptr;
  t->alloc = slot_alloc;
  t->free_fn = release;
  return finish_create(t, size, hash, eq, del);
}

// ARG is kept in the record and handed to later allocations and releases, so it must stay usable
// as long as the table does.
probe_table* probe_table_create_with_arg_allocator(size_t size, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del,
                                                   void* arg, probe_alloc_arg_fn alloc, probe_free_arg_fn release) {
  auto* t = static_cast<probe_table*>(alloc(arg, 1, sizeof(probe_table)));
  if (!t) return nullptr;
  t->alloc_arg = arg;
  t->alloc_with_arg = alloc;
  t->free_with_arg = release;
  return finish_create(t, size, hash, eq, del);
}

// Nothing is rehashed here, so a new hash function must give the entries already present the
// values they were stored under.
void probe_table_set_functions(probe_table* t, probe_hash_fn hash, probe_eq_fn eq, probe_del_fn del, void* arg,
                               probe_alloc_arg_fn alloc, probe_free_arg_fn release) {
  t->hash = hash;
  t->eq = eq;
  t->del = del;
  t->alloc_arg = arg;
  t->alloc_with_arg = alloc;
  t->free_with_arg = release;
}

int probe_table_expand(probe_table* t) {
  void** old_slots = t->slots;
  uint64_t old_size = t->size;
  uint64_t n_live = t->n_elements - t->n_deleted;
  uint32_t index = t->prime_index;
  // With 251 slots, 150 live entries give 509 slots, 100 keep 251 and 10 shrink to 31. The floor
  // of 32 keeps tables of 31 slots or fewer from shrinking.
  uint64_t roomy = 8 * n_live > 32 ? 8 * n_live : 32;
  // Grow when more than half full; shrink when mostly empty; otherwise the
  // same size, only without the deleted markers.
  if (2 * n_live > old_size || old_size > roomy) index = probe_table_prime_index(2 * n_live);
  uint64_t new_size = probe_table_primes[index].prime;

  // The new array is obtained before any field changes, so a failure leaves the table usable.
  void** slots = static_cast<void**>(t->alloc_with_arg ? t->alloc_with_arg(t->alloc_arg, new_size, sizeof(void*))
                                                       : t->alloc(new_size, sizeof(void*)));
  if (!slots) return 0;
  // These fields must describe the new array before the loop below, because
  // find_empty_slot_for_expand reads them from T.
  t->slots = slots;
  t->size = new_size;
  t->prime_index = index;
  t->n_elements = n_live;
  t->n_deleted = 0;
  // The hash callback gets a stored entry here but a key in the lookups, so both must yield the
  // same value for a match.
  for (uint64_t i = 0; i < old_size; ++i)
    if (live(old_slots[i])) *find_empty_slot_for_expand(t, t->hash(old_slots[i])) = old_slots[i];
  if (t->free_fn)
    t->free_fn(old_slots);
  else if (t->free_with_arg)
    t->free_with_arg(t->alloc_arg, old_slots);
  return 1;
}

void* probe_table_find(probe_table* t, const void* key) { return probe_table_find_with_hash(t, key, t->hash(key)); }

void* probe_table_find_with_hash(probe_table* t, const void* key, uint32_t hash) {
  t->searches++;
  uint64_t size = t->size;
  uint32_t index = probe_table_mod_1(hash, t->prime_index);
  void* entry = t->slots[index];
  // The marker is tested before eq is called, so the callback never sees it. The second remainder
  // is computed only when this first probe does not settle the search.
  if (entry == nullptr || (entry != PROBE_DELETED_ENTRY && t->eq(entry, key))) return entry;
  uint32_t step = 1 + probe_table_mod_m2(hash, t->prime_index);
  for (;;) {
    t->collisions++;
    index += step;
    if (index >= size) index -= uint32_t(size);
    entry = t->slots[index];
    if (entry == nullptr || (entry != PROBE_DELETED_ENTRY && t->eq(entry, key))) return entry;
  }
}

void** probe_table_find_slot(probe_table* t, const void* key, probe_insert_option insert) {
  return probe_table_find_slot_with_hash(t, key, t->hash(key), insert);
}

void** probe_table_find_slot_with_hash(probe_table* t, const void* key, uint32_t hash, probe_insert_option insert) {
  // n_elements includes markers, so many removals also lead to a rebuild. With 7 slots, 5 used
  // ones pass (20 < 21) and 6 trigger it (24 >= 21). The empty slots kept this way are what ends
  // an unsuccessful probe.
  if (insert == PROBE_INSERT && t->n_elements * 4 >= t->size * 3)
    if (!probe_table_expand(t)) return nullptr;

  t->searches++;
  uint64_t size = t->size;
  uint32_t index = probe_table_mod_1(hash, t->prime_index);
  uint32_t step = 1 + probe_table_mod_m2(hash, t->prime_index);
  void** first_deleted = nullptr;
  for (;;) {
    void** slot = t->slots + index;
    void* entry = *slot;
    if (entry == nullptr) {
      if (insert == PROBE_NO_INSERT) return nullptr;
      // The reused marker is already counted in n_elements, so only n_deleted drops. The slot is
      // set to null so that the caller can tell a new slot from a match.
      if (first_deleted) {
        t->n_deleted--;
        *first_deleted = nullptr;
        return first_deleted;
      }
      // Counted before the caller stores anything, so the caller must fill the slot with an entry.
      t->n_elements++;
      return slot;
    }
    if (entry == PROBE_DELETED_ENTRY) {
      // Only remembered for now: a matching entry may still lie further along, and stopping here
      // could store a duplicate.
      if (!first_deleted) first_deleted = slot;
    } else if (t->eq(entry, key)) {
      return slot;
    }
    t->collisions++;
    index += step;
    if (index >= size) index -= uint32_t(size);
  }
}

void probe_table_remove(probe_table* t, const void* key) { probe_table_remove_with_hash(t, key, t->hash(key)); }

// A key that is not present is ignored. n_elements stays as it is, because the marker still
// occupies the slot until it is reused or the table is rebuilt.
void probe_table_remove_with_hash(probe_table* t, const void* key, uint32_t hash) {
  void** slot = probe_table_find_slot_with_hash(t, key, hash, PROBE_NO_INSERT);
  if (!slot) return;
  if (t->del) t->del(*slot);
  *slot = PROBE_DELETED_ENTRY;
  t->n_deleted++;
}

// For a caller that already holds the slot, such as a traversal callback. It never moves the
// array, so the traversal can go on.
void probe_table_clear_slot(probe_table* t, void** slot) {
  internal_assert(slot >= t->slots && slot < t->slots + t->size && live(*slot));
  if (t->del) t->del(*slot);
  *slot = PROBE_DELETED_ENTRY;
  t->n_deleted++;
}

void probe_table_empty(probe_table* t) {
  if (t->del)
    for (uint64_t i = t->size; i-- > 0;)
      if (live(t->slots[i])) t->del(t->slots[i]);
  // A table that grew very large is not kept at that size once emptied.
  void** smaller = nullptr;
  uint32_t index = probe_table_prime_index(128);
  // Row selection for 128 gives 251 slots. The small array is requested before the big one is
  // released, so a failure can fall back to clearing the big one.
  if (t->size > 131072) {
    uint64_t n = probe_table_primes[index].prime;
    smaller = static_cast<void**>(t->alloc_with_arg ? t->alloc_with_arg(t->alloc_arg, n, sizeof(void*))
                                                    : t->alloc(n, sizeof(void*)));
  }
  if (smaller) {
    free_block(t, t->slots);
    t->slots = smaller;
    t->size = probe_table_primes[index].prime;
    t->prime_index = index;
  } else {
    // Also when the smaller array could not be had: the big one stays.
    memset(t->slots, 0, t->size * sizeof(void*));
  }
  t->n_elements = 0;
  t->n_deleted = 0;
}

void probe_table_delete(probe_table* t) {
  if (t->del)
    for (uint64_t i = t->size; i-- > 0;)
      if (live(t->slots[i])) t->del(t->slots[i]);
  // The record goes last, because free_block reads the release functions from it.
  free_block(t, t->slots);
  free_block(t, t);
}

// Size and slots are read anew at each step. A callback that inserts may cause a rebuild, which
// changes the order and so which entries are still to come.
void probe_table_traverse_noresize(probe_table* t, probe_traverse_fn callback, void* info) {
  for (uint64_t i = 0; i < t->size; ++i)
    if (live(t->slots[i]) && !callback(&t->slots[i], info)) break;
}

void probe_table_traverse(probe_table* t, probe_traverse_fn callback, void* info) {
  uint64_t n_live = t->n_elements - t->n_deleted;
  uint64_t roomy = 8 * n_live > 32 ? 8 * n_live : 32;
  // The result can be ignored, since a failed rebuild leaves the old array in place. After a
  // successful one, slot pointers taken earlier no longer belong to the table.
  if (t->size > roomy) probe_table_expand(t);
  probe_table_traverse_noresize(t, callback, info);
}

uint64_t probe_table_size(const probe_table* t) { return t->size; }
uint64_t probe_table_element_count(const probe_table* t) { return t->n_elements - t->n_deleted; }
double probe_table_collision_ratio(const probe_table* t) {
  // Average extra probes per search, with 0 for a table that was never searched.
  return t->searches ? double(t->collisions) / double(t->searches) : 0.0;
}

uint32_t probe_table_string_hash(const void* string) {
  uint32_t h = 0;
  // Arithmetic wraps modulo 2^32: "a" gives 97 - 113, that is 4294967280, and the empty string
  // gives 0.
  for (const unsigned char* p = static_cast<const unsigned char*>(string); *p; ++p) h = h * 67 + *p - 113;
  return h;
}

namespace {

// One round of the mix of Bob Jenkins's lookup2 hash.
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}

inline uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t probe_table_pointer_hash(const void* pointer) {
  // Widening to 64 bits first makes the shift by 32 valid where pointers are narrower; the upper
  // half is then zero.
  uint64_t v = uintptr_t(pointer);
  uint32_t a = 0x9e3779b9 + uint32_t(v >> 32);
  uint32_t b = 0x9e3779b9 + uint32_t(v);
  uint32_t c = 0x42135234;
  mix(a, b, c);
  return c;
}

int probe_table_pointer_eq(const void* a, const void* b) { return a == b; }

// Whole groups of 12 bytes each get a mixing round, then the rest is added by falling through the
// cases. A block of 14 bytes takes one round, adds its last 2 bytes to a and mixes once more.
// INITIAL lets a caller chain blocks by passing the previous result.
uint32_t mix_hash_bytes(const void* block, unsigned length, unsigned initial) {
  // Bytes are composed into little-endian words one by one, so the address
  // alignment of the block cannot change the result.
  const unsigned char* k = static_cast<const unsigned char*>(block);
  uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initial;
  unsigned left = length;
  while (left >= 12) {
    a += le32(k);
    b += le32(k + 4);
    c += le32(k + 8);
    mix(a, b, c);
    k += 12;
    left -= 12;
  }
  // Adding the length separates blocks that differ only in trailing zero bytes, which add nothing
  // to the sums below.
  c += length;
  // The lowest byte of c already carries the length.
  switch (left) {
    case 11:
      c += uint32_t(k[10]) << 24;
      [[fallthrough]];
    case 10:
      c += uint32_t(k[9]) << 16;
      [[fallthrough]];
    case 9:
      c += uint32_t(k[8]) << 8;
      [[fallthrough]];
    case 8:
      b += uint32_t(k[7]) << 24;
      [[fallthrough]];
    case 7:
      b += uint32_t(k[6]) << 16;
      [[fallthrough]];
    case 6:
      b += uint32_t(k[5]) << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += uint32_t(k[3]) << 24;
      [[fallthrough]];
    case 3:
      a += uint32_t(k[2]) << 16;
      [[fallthrough]];
    case 2:
      a += uint32_t(k[1]) << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      break;
    default:
      break;
  }
  mix(a, b, c);
  return c;
}
