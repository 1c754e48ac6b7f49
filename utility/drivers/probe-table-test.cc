// The drivers' general hash table: prime sizes and their reciprocal
// remainders, growth and shrinking, deleted slots, allocators, counters and
// the hash functions.
#include "utility/drivers/probe-table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using utility_drivers::probe_table_mod_1;
using utility_drivers::probe_table_mod_m2;

// Entries are small integers stored as pointers (never 0 or 1).
uint32_t int_hash(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
int int_eq(const void* a, const void* b) { return a == b; }
void* key(uintptr_t v) { return reinterpret_cast<void*>(v); }

int deleted_count;
void count_delete(void*) { ++deleted_count; }

void insert(probe_table* t, uintptr_t v) {
  void** slot = probe_table_find_slot(t, key(v), PROBE_INSERT);
  ASSERT_NE(slot, nullptr);
  *slot = key(v);
}

TEST(ProbeTable, SizesArePrimes) {
  struct {
    size_t requested;
    uint64_t size;
  } cases[] = {{0, 7}, {7, 7}, {8, 13}, {130000, 131071}, {131071, 131071}, {131072, 262139}};
  for (auto& c : cases) {
    probe_table* t = probe_table_create(c.requested, int_hash, int_eq, nullptr);
    EXPECT_EQ(probe_table_size(t), c.size) << c.requested;
    probe_table_delete(t);
  }
  EXPECT_EQ(probe_table_prime_index(4294967291u), 29u);
  EXPECT_DEATH(probe_table_prime_index(4294967292ull), "Cannot find prime bigger than 4294967292\n");
}

TEST(ProbeTable, ReciprocalRemaindersEqualDivision) {
  std::mt19937 rng(12345);
  std::vector<uint32_t> xs = {0, 1, 2, 6, 7, 8, 0x7fffffff, 0x80000000u, 0xfffffffau, 0xfffffffbu, 0xffffffffu};
  for (int i = 0; i < 2000; ++i) xs.push_back(rng());
  for (uint32_t row = 0; row < probe_table_prime_count; ++row) {
    uint32_t p = probe_table_primes[row].prime;
    for (uint32_t x : xs) {
      ASSERT_EQ(probe_table_mod_1(x, row), x % p) << "row " << row << " x " << x;
      ASSERT_EQ(probe_table_mod_m2(x, row), x % (p - 2)) << "row " << row << " x " << x;
    }
  }
}

TEST(ProbeTable, GrowsAtThreeQuarters) {
  probe_table* t = probe_table_create(0, int_hash, int_eq, nullptr);
  for (uintptr_t v = 2; v < 7; ++v) insert(t, v);  // 5 entries: 4 * 5 < 3 * 7
  void** slot = probe_table_find_slot(t, key(7), PROBE_INSERT);
  EXPECT_EQ(probe_table_size(t), 7u);
  *slot = key(7);  // 6 entries: the next insertion grows first
  EXPECT_EQ(probe_table_size(t), 7u);
  insert(t, 8);
  EXPECT_EQ(probe_table_size(t), 13u);
  EXPECT_EQ(probe_table_element_count(t), 7u);
  for (uintptr_t v = 2; v <= 8; ++v) EXPECT_EQ(probe_table_find(t, key(v)), key(v));
  EXPECT_EQ(probe_table_find(t, key(9)), nullptr);
  probe_table_delete(t);
}

TEST(ProbeTable, DeletedSlotsAreReusedAndDropped) {
  deleted_count = 0;
  probe_table* t = probe_table_create(31, int_hash, int_eq, count_delete);
  // Keys equal modulo 31 * 29 share one whole probe path.
  for (uintptr_t v : {2u, 901u, 1800u, 2699u}) insert(t, v);
  void** was = probe_table_find_slot(t, key(901), PROBE_NO_INSERT);
  probe_table_remove(t, key(901));
  probe_table_remove(t, key(1000));  // absent: nothing changes
  EXPECT_EQ(deleted_count, 1);
  EXPECT_EQ(t->n_deleted, 1u);
  EXPECT_EQ(probe_table_find(t, key(2699)), key(2699));  // found past the marker
  void** reused = probe_table_find_slot(t, key(3598), PROBE_INSERT);
  EXPECT_EQ(reused, was);
  EXPECT_EQ(*reused, nullptr);
  *reused = key(3598);
  EXPECT_EQ(t->n_deleted, 0u);
  EXPECT_EQ(t->n_elements, 4u);

  void** slot = probe_table_find_slot(t, key(2), PROBE_NO_INSERT);
  probe_table_clear_slot(t, slot);
  EXPECT_EQ(probe_table_find(t, key(2)), nullptr);
  EXPECT_DEATH(probe_table_clear_slot(t, slot), "");
  int outside;
  EXPECT_DEATH(probe_table_clear_slot(t, reinterpret_cast<void**>(&outside)), "");
  deleted_count = 0;
  probe_table_delete(t);
  EXPECT_EQ(deleted_count, 3);

  // Markers that bring the table to three quarters make it rebuild at the
  // size the few live entries call for, without markers.
  t = probe_table_create(0, int_hash, int_eq, nullptr);
  for (uintptr_t v = 2; v < 7; ++v) insert(t, v);
  for (uintptr_t v = 2; v < 7; ++v) probe_table_remove(t, key(v));
  insert(t, 7);  // slot 0 was empty: 6 slots in use
  EXPECT_EQ(t->n_elements, 6u);
  insert(t, 8);
  EXPECT_EQ(probe_table_size(t), 7u);
  EXPECT_EQ(t->n_deleted, 0u);
  EXPECT_EQ(t->n_elements, 2u);
  EXPECT_EQ(probe_table_find(t, key(7)), key(7));
  EXPECT_EQ(probe_table_find(t, key(8)), key(8));
  probe_table_delete(t);
}

TEST(ProbeTable, TraverseShrinksAMostlyEmptyTable) {
  probe_table* t = probe_table_create(1000, int_hash, int_eq, nullptr);
  ASSERT_EQ(probe_table_size(t), 1021u);
  for (uintptr_t v = 10; v < 20; ++v) insert(t, v);
  std::vector<uintptr_t> seen;
  probe_table_traverse(
      t,
      [](void** slot, void* info) {
        static_cast<std::vector<uintptr_t>*>(info)->push_back(reinterpret_cast<uintptr_t>(*slot));
        return 1;
      },
      &seen);
  EXPECT_EQ(probe_table_size(t), 31u);
  EXPECT_EQ(seen.size(), 10u);
  // A callback that returns 0 stops the walk.
  int calls = 0;
  probe_table_traverse_noresize(
      t,
      [](void**, void* info) {
        ++*static_cast<int*>(info);
        return 0;
      },
      &calls);
  EXPECT_EQ(calls, 1);
  probe_table_delete(t);
}

TEST(ProbeTable, EmptyingABigTableLeaves251Slots) {
  deleted_count = 0;
  probe_table* t = probe_table_create(131073, int_hash, int_eq, count_delete);
  for (uintptr_t v = 2; v < 12; ++v) insert(t, v);
  probe_table_empty(t);
  EXPECT_EQ(deleted_count, 10);
  EXPECT_EQ(probe_table_size(t), 251u);
  EXPECT_EQ(probe_table_element_count(t), 0u);
  EXPECT_EQ(probe_table_find(t, key(5)), nullptr);
  probe_table_delete(t);

  t = probe_table_create(1000, int_hash, int_eq, nullptr);
  insert(t, 5);
  probe_table_empty(t);
  EXPECT_EQ(probe_table_size(t), 1021u);
  EXPECT_EQ(probe_table_find(t, key(5)), nullptr);
  probe_table_delete(t);
}

TEST(ProbeTable, AllocatorsAndCounters) {
  struct Arena {
    int allocs = 0, frees = 0;
  } arena;
  probe_table* t = probe_table_create_with_arg_allocator(
      0, int_hash, int_eq, nullptr, &arena,
      [](void* a, size_t n, size_t s) {
        static_cast<Arena*>(a)->allocs++;
        return calloc(n, s);
      },
      [](void* a, void* p) {
        static_cast<Arena*>(a)->frees++;
        free(p);
      });
  insert(t, 2);
  insert(t, 9);  // the same first slot of 7
  EXPECT_EQ(t->searches, 2u);
  EXPECT_EQ(t->collisions, 1u);
  EXPECT_EQ(probe_table_collision_ratio(t), 0.5);
  for (uintptr_t v = 10; v < 50; ++v) insert(t, v);
  probe_table_delete(t);
  EXPECT_EQ(arena.allocs, arena.frees);
  EXPECT_GT(arena.allocs, 2);

  // A slot allocator that fails: creation frees the record and says so.
  static int record_frees;
  record_frees = 0;
  probe_table* none = probe_table_create_with_allocators(
      0, int_hash, int_eq, nullptr, calloc, [](size_t, size_t) -> void* { return nullptr; },
      [](void* p) {
        ++record_frees;
        free(p);
      });
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(record_frees, 1);

  probe_table* fresh = probe_table_try_create(0, int_hash, int_eq, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(probe_table_collision_ratio(fresh), 0.0);
  probe_table_delete(fresh);
}

TEST(ProbeTable, Hashes) {
  EXPECT_EQ(probe_table_string_hash(""), 0u);
  EXPECT_EQ(probe_table_string_hash("a"), 4294967280u);
  EXPECT_EQ(probe_table_string_hash("ab"), (97u - 113) * 67 + 98 - 113);
  EXPECT_EQ(pointer_hash_function, &probe_table_pointer_hash);
  EXPECT_TRUE(pointer_eq_function(&deleted_count, &deleted_count));
  EXPECT_NE(probe_table_pointer_hash(key(8)), probe_table_pointer_hash(key(16)));

  // The same bytes at every alignment and every tail length hash alike.
  unsigned char buffer[64];
  const char text[] = "the quick brown fox jumps over";
  for (unsigned length = 0; length <= 30; ++length) {
    memcpy(buffer, text, length);
    uint32_t aligned = mix_hash_bytes(buffer, length, 7);
    for (int offset = 1; offset < 4; ++offset) {
      memcpy(buffer + offset, text, length);
      EXPECT_EQ(mix_hash_bytes(buffer + offset, length, 7), aligned) << length << " " << offset;
    }
  }
  EXPECT_NE(mix_hash_bytes(text, 12, 0), mix_hash_bytes(text, 12, 1));
  EXPECT_NE(mix_hash_bytes(text, 11, 0), mix_hash_bytes(text, 12, 0));
}

}  // namespace
