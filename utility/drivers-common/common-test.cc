// The drivers' common utilities: vector growth, the prime table, the block
// pool, the memory statistics' dump and checked collectable allocation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "utility/drivers-common/block-pool.h"
#include "utility/drivers-common/collectable.h"
#include "utility/drivers-common/hash-table.h"
#include "utility/drivers-common/mem-stats.h"
#include "utility/drivers-common/vec.h"
#include "utility/drivers/obstack.h"
#include "utility/drivers/program-name.h"

using namespace utility_drivers_common;

namespace {

using ::testing::ExitedWithCode;

// A driver reports the library's failed checks through its engine.
struct EngineReporter {
  EngineReporter() { diagnostics::install_internal_compiler_error_reporter(); }
} engine_reporter;

TEST(Vec, GrowthRule) {
  struct {
    uint32_t allocated, wanted, result;
  } cases[] = {{0, 1, 4}, {0, 9, 9}, {4, 5, 8}, {8, 9, 16}, {16, 17, 24}, {24, 25, 36}, {36, 37, 54}, {24, 100, 100}};
  for (auto& c : cases) EXPECT_EQ(calculate_allocation_1(c.allocated, c.wanted), c.result) << c.allocated;
  driver_program_name = "orx";
  // The file is named from the source tree's root, where it and the
  // diagnostics part ways; the backtrace's lines come before the report.
  EXPECT_EXIT(calculate_allocation_1(5, 5), ExitedWithCode(4),
              "^orx: internal compiler error: in calculate_allocation_1, at utility/drivers-common/vec.cc:[0-9]+\n"
              "(.*\n)*Please submit a full bug report,\n");
}

TEST(Vec, PushGrowsHeapAndLeavesEmbeddedStorage) {
  vec_header* v = nullptr;
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 60; ++i) {
    vec_push<int>(v, i);
    if (capacities.empty() || capacities.back() != v->allocated) capacities.push_back(v->allocated);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{4, 8, 16, 24, 36, 54, 81}));
  for (int i = 0; i < 60; ++i) EXPECT_EQ(vec_elements<int>(v)[i], i);
  vec_release(v);
  EXPECT_EQ(v, nullptr);

  alignas(8) unsigned char storage[sizeof(vec_header) + 2 * sizeof(long)];
  vec_header* e = vec_embedded_init<long>(storage, 2);
  vec_header* const embedded = e;
  vec_push<long>(e, 10);
  vec_push<long>(e, 20);
  EXPECT_EQ(e, embedded);
  vec_push<long>(e, 30);  // moves to the heap, the storage untouched
  EXPECT_NE(e, embedded);
  EXPECT_FALSE(e->embedded);
  EXPECT_EQ(e->allocated, 4u);
  EXPECT_EQ(vec_length<long>(e), 3u);
  EXPECT_EQ(vec_elements<long>(e)[2], 30);
  EXPECT_EQ(embedded->used, 2u);
  EXPECT_EQ(vec_elements<long>(embedded)[1], 20);
  vec_release(e);
  vec_header* again = embedded;
  vec_release(again);  // only forgets its elements
  EXPECT_EQ(again, embedded);
  EXPECT_EQ(embedded->used, 0u);
}

TEST(PrimeTable, IndexAndReduction) {
  EXPECT_EQ(hash_table_higher_prime_index(13), 1u);
  EXPECT_EQ(hash_table_higher_prime_index(14), 2u);
  EXPECT_EQ(hash_table_higher_prime_index(0), 0u);
  EXPECT_EQ(hash_table_higher_prime_index(4294967291ul), 29u);
  EXPECT_EXIT(hash_table_higher_prime_index(4294967292ul), ExitedWithCode(4),
              "internal compiler error: in hash_table_higher_prime_index");
  std::mt19937 rng(7);
  std::vector<uint32_t> xs = {0, 1, 5, 0x7fffffff, 0x80000000u, 0xfffffffau, 0xffffffffu};
  for (int i = 0; i < 2000; ++i) xs.push_back(rng());
  for (unsigned row = 0; row < prime_table_size; ++row) {
    uint32_t p = prime_table[row].prime;
    for (uint32_t x : xs) {
      ASSERT_EQ(hash_table_mod1(x, row), x % p) << row << " " << x;
      ASSERT_EQ(hash_table_mod2(x, row), 1 + x % (p - 2)) << row << " " << x;
    }
  }
}

int pool_length() {
  int n = 0;
  for (void* b = block_pool_free_list; b; b = *static_cast<void**>(b)) ++n;
  return n;
}

TEST(BlockPool, SixtyFourKiBBlocksComeBack) {
  block_pool_clear(&block_pool_free_list);
  obstack ob{};
  _obstack_begin(&ob, block_pool_block_size, 0, block_pool_allocate, block_pool_release);
  void* first_chunk = ob.chunk;
  obstack_alloc_bytes(&ob, 100);
  _obstack_free(&ob, nullptr);
  EXPECT_EQ(pool_length(), 1);
  _obstack_begin(&ob, block_pool_block_size, 0, block_pool_allocate, block_pool_release);
  EXPECT_EQ(static_cast<void*>(ob.chunk), first_chunk);
  EXPECT_EQ(pool_length(), 0);
  // An object of 70000 bytes needs a bigger chunk; that one is not pooled.
  obstack_blank(&ob, 70000);
  EXPECT_EQ(pool_length(), 1);  // the lone first chunk went back
  _obstack_free(&ob, nullptr);
  EXPECT_EQ(pool_length(), 1);
  block_pool_clear(&block_pool_free_list);
  EXPECT_EQ(block_pool_free_list, nullptr);
}

std::string dump_of(mem_alloc_descriptor& d) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  d.dump(out);
  fclose(out);
  std::string r(text, size);
  free(text);
  return r;
}

TEST(MemStats, DumpFormat) {
  mem_alloc_descriptor d(VEC_ORIGIN);
  static const char file_a[] = "/build/src/orx/driver/opts.cc", file_b[] = "diag.cc";
  int x, y, z;
  d.register_overhead(file_a, 10, "decode", &x, 600, 6);
  d.register_overhead(file_a, 10, "decode", &y, 200, 2);
  d.register_overhead(file_b, 7, "a_function_with_a_name_long_enough_to_be_cut_off", &z, 200, 1);
  d.release_overhead(&y, 200, true);
  std::string dashes(140, '-');
  std::string expected =
      "\n"
      "Heap vectors                                            Leak           Peak     Times"
      "       Leak items Peak items\n" +
      dashes + "\n" +
      "driver/opts.cc:10 (decode)                              600:75.0%       800         2:66.7%"
      "          6          8\n"
      "diag.cc:7 (a_function_with_a_name_long_enough_to        200:25.0%       200         1:33.3%"
      "          1          1\n" +
      dashes + "\n" + "Total" + std::string(52, ' ') + "800" + std::string(24, ' ') + "3" + std::string(16, ' ') +
      "7\n" + dashes + "\n\n";
  EXPECT_EQ(dump_of(d), expected);
  EXPECT_EXIT(d.release_overhead(&x, 601, false), ExitedWithCode(4), "in release_overhead");
}

TEST(Collectable, PlainCheckedAllocation) {
  auto* p = static_cast<char*>(collectable_cleared_alloc(64, nullptr, 8, 8));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  p = static_cast<char*>(collectable_realloc(p, 128));
  p[127] = 1;
  collectable_free(p);
  collectable_free(collectable_alloc(16, nullptr, 16, 1));
  collectable_collect();
  EXPECT_EXIT(collectable_alloc(
                  16, [](void*) {}, 16, 1),
              ExitedWithCode(4), "in collectable_alloc");
  EXPECT_EXIT(collectable_cleared_alloc(
                  16, [](void*) {}, 16, 1),
              ExitedWithCode(4), "in collectable_cleared_alloc");
}

}  // namespace
