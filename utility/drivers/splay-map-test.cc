// The splay-tree map: in-order walks with deletion callbacks, replacement,
// lookup, removal and neighbours, a deep spine and an allocator of its
// own.
#include "utility/drivers/splay-map.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The tests drive the map through its public functions and check what it calls back and in what
// order. Two file-wide tables count how often a key or value reaches a deletion callback; a test
// that reads a table clears it first, because counts from an earlier map would otherwise remain.
// One shared visitor gathers the keys of a walk, so that their order can be compared with the
// expected sequence.
std::map<uintptr_t, int> key_deletes, value_deletes;
void delete_key(splay_map_key k) { key_deletes[k]++; }
void delete_value(splay_map_value v) { value_deletes[v]++; }

// Returning 0 keeps the walk going; any other result would end it after this node.
int collect(splay_map_node* n, void* data) {
  static_cast<std::vector<uintptr_t>*>(data)->push_back(n->key);
  return 0;
}

TEST(SplayMap, InOrderWalkAndDeletionCallbacks) {
  key_deletes.clear();
  value_deletes.clear();
  splay_map* m = splay_map_create(splay_map_compare_ints, delete_key, delete_value);
  for (uintptr_t k = 1; k <= 1000; ++k) EXPECT_EQ(splay_map_insert(m, k, k + 5000)->key, k);
  std::vector<uintptr_t> keys;
  EXPECT_EQ(splay_map_for_each(m, collect, &keys), 0);
  ASSERT_EQ(keys.size(), 1000u);
  for (uintptr_t k = 1; k <= 1000; ++k) EXPECT_EQ(keys[k - 1], k);
  EXPECT_EQ(splay_map_min(m)->key, 1u);
  EXPECT_EQ(splay_map_max(m)->key, 1000u);
  splay_map_delete(m);
  // A size of 1000 with each count at 1 shows that every node was handed over exactly once, none
  // skipped and none repeated.
  ASSERT_EQ(key_deletes.size(), 1000u);
  ASSERT_EQ(value_deletes.size(), 1000u);
  for (auto& [k, n] : key_deletes) EXPECT_EQ(n, 1) << k;
  for (auto& [v, n] : value_deletes) EXPECT_EQ(n, 1) << v;
}

TEST(SplayMap, ReplaceLookupRemoveNeighbours) {
  key_deletes.clear();
  value_deletes.clear();
  // Keys compared by what they point at, so that two equal keys differ.
  static const int first = 7, second = 7;
  splay_map* m = splay_map_create(
      [](splay_map_key a, splay_map_key b) {
        int x = *reinterpret_cast<const int*>(a), y = *reinterpret_cast<const int*>(b);
        return x < y ? -1 : x > y;
      },
      delete_key, delete_value);
  splay_map_insert(m, uintptr_t(&first), 1);
  // The comparison finds 7 equal to 7, so this call replaces value 1 by 2 in the existing node;
  // the new key pointer is not stored.
  splay_map_node* n = splay_map_insert(m, uintptr_t(&second), 2);
  EXPECT_EQ(n->key, uintptr_t(&first));  // the stored key stays
  EXPECT_EQ(n->value, 2u);
  EXPECT_EQ(value_deletes[1], 1);
  EXPECT_TRUE(key_deletes.empty());
  splay_map_delete(m);

  m = splay_map_create(splay_map_compare_ints, nullptr, delete_value);
  EXPECT_EQ(splay_map_lookup(m, 5), nullptr);
  EXPECT_EQ(splay_map_successor(m, 5), nullptr);
  EXPECT_EQ(splay_map_min(m), nullptr);
  for (uintptr_t k : {10u, 20u, 30u, 40u}) splay_map_insert(m, k, k);
  EXPECT_EQ(splay_map_lookup(m, 30)->value, 30u);
  EXPECT_EQ(splay_map_lookup(m, 31), nullptr);
  EXPECT_EQ(splay_map_successor(m, 25)->key, 30u);
  EXPECT_EQ(splay_map_successor(m, 30)->key, 40u);
  EXPECT_EQ(splay_map_successor(m, 40), nullptr);
  EXPECT_EQ(splay_map_predecessor(m, 25)->key, 20u);
  EXPECT_EQ(splay_map_predecessor(m, 10), nullptr);
  // The first map's deletion recorded values here, so the table must be emptied before the size
  // check below can count just this removal.
  value_deletes.clear();
  splay_map_remove(m, 20);
  splay_map_remove(m, 21);
  EXPECT_EQ(value_deletes[20], 1);
  EXPECT_EQ(value_deletes.size(), 1u);
  std::vector<uintptr_t> keys;
  splay_map_for_each(m, collect, &keys);
  EXPECT_EQ(keys, (std::vector<uintptr_t>{10, 30, 40}));
  // The walk stops at the first non-zero result and returns it.
  int visits = 0;
  // The counter reaches 2 at key 30, which becomes the result; 40 is not visited.
  EXPECT_EQ(splay_map_for_each(
                m, [](splay_map_node* n, void* d) { return ++*static_cast<int*>(d) == 2 ? int(n->key) : 0; }, &visits),
            30);
  EXPECT_EQ(visits, 2);
  splay_map_delete(m);

  // The stock comparisons: low 32 bits signed, and whole unsigned words.
  EXPECT_EQ(splay_map_compare_ints(uintptr_t(uint32_t(-1)), 1), -1);
  // Bit 32 is cut off, leaving 5 against 5.
  EXPECT_EQ(splay_map_compare_ints(0x100000005ull, 5), 0);
  EXPECT_EQ(splay_map_compare_pointers(uintptr_t(-1), 1), 1);
}

// An ascending insertion order builds one long left spine; the walk's own
// stack and the list-based deletion must cope without recursion.
TEST(SplayMap, DeepSpine) {
  key_deletes.clear();
  splay_map* m = splay_map_create(splay_map_compare_pointers, delete_key, nullptr);
  const uintptr_t n = 100000;
  for (uintptr_t k = 1; k <= n; ++k) splay_map_insert(m, k, 0);
  EXPECT_EQ(splay_map_min(m)->key, 1u);
  std::vector<uintptr_t> keys;
  splay_map_for_each(m, collect, &keys);
  // This check must be fatal, since the loop below indexes up to n - 1.
  ASSERT_EQ(keys.size(), n);
  for (uintptr_t k = 1; k <= n; ++k) ASSERT_EQ(keys[k - 1], k);
  splay_map_delete(m);
  EXPECT_EQ(key_deletes.size(), n);
}

TEST(SplayMap, OwnAllocator) {
  struct Pool {
    int live = 0;
  } pool;
  splay_map* m = splay_map_create_with_allocator(
      splay_map_compare_ints, nullptr, nullptr,
      [](int size, void* d) {
        static_cast<Pool*>(d)->live++;
        return malloc(size_t(size));
      },
      [](void* p, void* d) {
        static_cast<Pool*>(d)->live--;
        free(p);
      },
      &pool);
  // 7 and 50 share no factor, so the 50 products give each key from 0 to 49 once, in scattered
  // order: 0, 7, 14 and, after 49, 6.
  for (uintptr_t k = 0; k < 50; ++k) splay_map_insert(m, k * 7 % 50, k);
  // Fifty nodes and the map record itself come from the pool.
  EXPECT_EQ(pool.live, 51);
  splay_map_remove(m, 3);
  EXPECT_EQ(pool.live, 50);
  splay_map_delete(m);
  EXPECT_EQ(pool.live, 0);
}

}  // namespace
