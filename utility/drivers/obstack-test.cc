// The obstack: defaults and alignment, growth past a chunk, which chunks a
// free keeps or gives back, an allocator with an extra argument, and the
// ends of a failed allocation and of freeing a foreign address.
#include "utility/drivers/obstack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

// Chunk allocator that knows which chunks are live.
std::set<void*> live_chunks;
void* tracked_alloc(size_t n) {
  void* p = malloc(n);
  live_chunks.insert(p);
  return p;
}
void tracked_free(void* p) {
  EXPECT_EQ(live_chunks.erase(p), 1u) << "freed a chunk twice or one never handed out";
  free(p);
}

struct Tracked : ::testing::Test {
  obstack ob{};
  void SetUp() override {
    live_chunks.clear();
    _obstack_begin(&ob, 0, 0, tracked_alloc, tracked_free);
  }
  void TearDown() override {
    _obstack_free(&ob, nullptr);
    EXPECT_TRUE(live_chunks.empty());
  }
};

TEST_F(Tracked, DefaultsAndAlignment) {
  EXPECT_EQ(_obstack_memory_used(&ob), 4064u);
  EXPECT_EQ(ob.alignment_mask, 15u);
  for (size_t n : {1, 3, 16, 17, 100}) {
    void* p = obstack_alloc_bytes(&ob, n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
    EXPECT_TRUE(_obstack_allocated_p(&ob, p));
  }
  int outside;
  EXPECT_FALSE(_obstack_allocated_p(&ob, &outside));
}

TEST_F(Tracked, GrowingPastTheChunkMovesTheObjectAndFreesALoneChunk) {
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    char c = char('a' + i % 26);
    obstack_grow_byte(&ob, c);
    expected += c;
  }
  // The object was alone in every chunk it left, so only its chunk is left.
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_GE(_obstack_memory_used(&ob), 10000u);
  char* s = obstack_copy_string(&ob, "", 0);
  EXPECT_EQ(std::string(s), expected);
}

TEST_F(Tracked, KeepsTheOldChunkAfterAnEmptyFinishedObject) {
  void* empty = obstack_finish_object(&ob);
  EXPECT_TRUE(ob.maybe_empty_object);
  std::string big(5000, 'x');
  obstack_grow_bytes(&ob, big.data(), big.size());
  EXPECT_EQ(live_chunks.size(), 2u);
  EXPECT_TRUE(_obstack_allocated_p(&ob, empty));
  EXPECT_EQ(std::string(static_cast<char*>(obstack_base(&ob)), obstack_object_size(&ob)), big);
}

TEST_F(Tracked, FreeingToAnOlderObjectFreesNewerChunks) {
  char* first = obstack_copy_string(&ob, "first", 5);
  for (int i = 0; i < 5; ++i) obstack_alloc_bytes(&ob, 3000);
  EXPECT_GE(live_chunks.size(), 4u);
  obstack_free_object(&ob, first);
  EXPECT_EQ(live_chunks.size(), 1u);
  EXPECT_EQ(ob.object_base, first);
  EXPECT_EQ(ob.next_free, first);
  // The freed place is reused by the next object.
  EXPECT_EQ(obstack_copy_string(&ob, "again", 5), first);
}

TEST(Obstack, FreeToNullFreesEverything) {
  live_chunks.clear();
  obstack ob{};
  _obstack_begin(&ob, 256, 8, tracked_alloc, tracked_free);
  for (int i = 0; i < 20; ++i) obstack_alloc_bytes(&ob, 200);
  EXPECT_GT(live_chunks.size(), 5u);
  _obstack_free(&ob, nullptr);
  EXPECT_TRUE(live_chunks.empty());
  EXPECT_EQ(_obstack_memory_used(&ob), 0u);
}

TEST(Obstack, ExtraArgumentAllocator) {
  struct Counts {
    int allocs = 0, frees = 0;
  } counts;
  obstack ob{};
  _obstack_begin_1(
      &ob, 100, 4,
      [](void* arg, size_t n) -> void* {
        static_cast<Counts*>(arg)->allocs++;
        return malloc(n);
      },
      [](void* arg, void* p) {
        static_cast<Counts*>(arg)->frees++;
        free(p);
      },
      &counts);
  EXPECT_EQ(_obstack_memory_used(&ob), 100u);
  void* a = obstack_alloc_bytes(&ob, 500);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  _obstack_free(&ob, nullptr);
  EXPECT_EQ(counts.allocs, counts.frees);
  EXPECT_GE(counts.allocs, 2);
}

TEST(ObstackDeath, AllocationFailureEndsTheProgram) {
  obstack ob{};
  EXPECT_EXIT(_obstack_begin(
                  &ob, 0, 0, [](size_t) -> void* { return nullptr; }, free),
              ::testing::ExitedWithCode(1), "^memory exhausted\n$");
  // A size computation that overflows is an exhaustion too.
  EXPECT_EXIT(
      {
        _obstack_begin(&ob, 0, 0, malloc, free);
        obstack_grow_byte(&ob, 'x');
        _obstack_newchunk(&ob, SIZE_MAX);
      },
      ::testing::ExitedWithCode(1), "memory exhausted");
}

TEST(ObstackDeath, FreeingAForeignAddressAborts) {
  obstack ob{};
  int outside;
  EXPECT_DEATH(
      {
        _obstack_begin(&ob, 0, 0, malloc, free);
        _obstack_free(&ob, &outside);
      },
      "");
}

}  // namespace
