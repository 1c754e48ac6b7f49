// The allocator, vectors and sort of libstackwalk, and a threaded state
// shared by several threads at once.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/backtrace/stackwalk-internal.h"

namespace {

// Checks the allocator, vectors and sort on states built by hand, then has several threads resolve
// one pc through a state from stackwalk_create_state. Within a test, each step works on the free
// list the previous steps left, so the order of calls matters. Many checks expect exact addresses
// and sizes and so depend on rounding to 8 bytes, the 16-byte list header and the 64 KiB unmap
// threshold. The threaded tests collect results in the workers and compare them after the join.
void fail_on_error(void*, const char* msg, int errnum) { ADD_FAILURE() << msg << " " << errnum; }

size_t page() { return static_cast<size_t>(getpagesize()); }

// msync fails for an address range that is not mapped, which makes it a probe that never touches
// the memory. It wants a page-aligned address, so p is rounded down, and only the page holding p
// is tested.
bool is_mapped(void* p) {
  return msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page() - 1)), page(), MS_ASYNC) == 0;
}

// A state of our own, so that each test sees only its own free list.
stackwalk_state fresh_state(int threaded) {
  stackwalk_state s{};
  s.threaded = threaded;
  return s;
}

// Walks the list without taking its lock, so it suits only states that no other thread is using.
size_t free_bytes(const stackwalk_state& s) {
  size_t n = 0;
  for (auto* b = s.freelist; b != nullptr; b = b->next) n += b->size;
  return n;
}

TEST(StackwalkMemory, RequestAboveEveryFreeBlockMapsPagesAndListsTheRest) {
  stackwalk_state s = fresh_state(0);
  void* small = stackwalk_alloc(&s, 100, fail_on_error, nullptr);
  ASSERT_NE(small, nullptr);
  // One page was mapped; all but the rounded 104 bytes are free.
  EXPECT_EQ(free_bytes(s), page() - 104);
  stackwalk_free_block* before = s.freelist;

  // The listed block is smaller than a page and cannot serve this. The request rounds up to three
  // pages; with 4096-byte pages, 8200 of 12288 bytes are used and 4088 are left over.
  void* big = stackwalk_alloc(&s, 2 * page() + 8, fail_on_error, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % page(), 0u);
  // The new mapping's tail is the new head; the old block is untouched.
  ASSERT_NE(s.freelist, before);
  EXPECT_EQ(reinterpret_cast<char*>(s.freelist), static_cast<char*>(big) + 2 * page() + 8);
  EXPECT_EQ(s.freelist->size, page() - 8);
  EXPECT_EQ(s.freelist->next, before);
}

TEST(StackwalkMemory, PageAlignedBlockOf64KiBIsUnmappedOnFree) {
  stackwalk_state s = fresh_state(0);
  // The size is a whole number of pages, so no tail reaches the free list and the list must still
  // be empty after the free.
  void* block = stackwalk_alloc(&s, 65536, fail_on_error, nullptr);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(is_mapped(block));
  stackwalk_free(&s, block, 65536, fail_on_error, nullptr);
  EXPECT_FALSE(is_mapped(block));
  EXPECT_EQ(s.freelist, nullptr);

  // Below the threshold, or not page-aligned, a block goes to the list.
  char* other = static_cast<char*>(stackwalk_alloc(&s, 65536 + page(), fail_on_error, nullptr));
  ASSERT_NE(other, nullptr);
  // Large enough to be unmapped, but the address is 8 bytes off a page boundary, so the block has
  // to be listed. The extra page allocated above keeps its end inside the mapping.
  stackwalk_free(&s, other + 8, 65536, fail_on_error, nullptr);
  EXPECT_TRUE(is_mapped(other + 8));
  EXPECT_EQ(reinterpret_cast<char*>(s.freelist), other + 8);
}

TEST(StackwalkMemory, FirstFitReusesRemaindersAboveFifteenBytes) {
  stackwalk_state s = fresh_state(0);
  // Taking exactly one page leaves the list empty, so every later block on it is one that this
  // test freed.
  char* area = static_cast<char*>(stackwalk_alloc(&s, page(), fail_on_error, nullptr));
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(s.freelist, nullptr);

  stackwalk_free(&s, area, 64, fail_on_error, nullptr);
  EXPECT_EQ(stackwalk_alloc(&s, 37, fail_on_error, nullptr), area);  // rounded to 40
  ASSERT_NE(s.freelist, nullptr);
  EXPECT_EQ(reinterpret_cast<char*>(s.freelist), area + 40);
  EXPECT_EQ(s.freelist->size, 24u);
  // 20 rounds to 24, which uses up the 24-byte remainder exactly.
  EXPECT_EQ(stackwalk_alloc(&s, 20, fail_on_error, nullptr), area + 40);
  EXPECT_EQ(s.freelist, nullptr);

  // A remainder of 8 bytes is too small to list.
  stackwalk_free(&s, area + 128, 48, fail_on_error, nullptr);
  // Splitting off 40 bytes would need a block of at least 56, so the caller gets all 48.
  EXPECT_EQ(stackwalk_alloc(&s, 40, fail_on_error, nullptr), area + 128);
  EXPECT_EQ(s.freelist, nullptr);

  // Blocks below the header size are dropped when freed.
  stackwalk_free(&s, area + 256, 8, fail_on_error, nullptr);
  EXPECT_EQ(s.freelist, nullptr);
}

TEST(StackwalkMemory, VectorsGrowFinishAndRelease) {
  stackwalk_state s = fresh_state(0);
  stackwalk_vector v{};
  // Enough elements to force several moves to a larger block, both below and above the size of a
  // page; the values are read back afterwards to show that each move kept them.
  for (int i = 0; i < 5000; ++i) {
    auto* slot = static_cast<int*>(stackwalk_vector_grow(&s, sizeof(int), fail_on_error, nullptr, &v));
    ASSERT_NE(slot, nullptr);
    *slot = i;
  }
  EXPECT_EQ(v.size, 5000 * sizeof(int));
  auto* ints = static_cast<int*>(v.base);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(ints[i], i);
  auto* done = static_cast<int*>(stackwalk_vector_finish(&s, &v, fail_on_error, nullptr));
  EXPECT_EQ(done, ints);
  EXPECT_EQ(v.size, 0u);
  // Finishing leaves base just behind the finished array with the unused capacity still attached,
  // so the vector can start another array there.
  EXPECT_EQ(static_cast<int*>(v.base), ints + 5000);
  size_t spare = v.alc;
  size_t listed = free_bytes(s);
  EXPECT_EQ(stackwalk_vector_release(&s, &v, fail_on_error, nullptr), 1);
  EXPECT_EQ(v.alc, 0u);
  // With 4096-byte pages the last growth gives 28672 bytes, of which 20000 are used, so 8672
  // return to the list. A rest under 16 bytes would be dropped.
  EXPECT_EQ(free_bytes(s), listed + (spare >= 16 ? spare : 0));
}

int compare_ints(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return x < y ? -1 : x > y;
}

TEST(StackwalkMemory, SortOrdersLikeTheStandardSort) {
  std::mt19937 rng(52);
  for (size_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
    // Modulus 3 fills the array with duplicates, while 1000000 makes them rare. The fixed seed
    // repeats the same data on every run.
    for (int mod : {3, 1000000}) {
      std::vector<int> v(n);
      for (int& x : v) x = static_cast<int>(rng() % mod);
      std::vector<int> expected = v;
      std::sort(expected.begin(), expected.end());
      stackwalk_sort(v.data(), v.size(), sizeof(int), compare_ints);
      EXPECT_EQ(v, expected) << n << " " << mod;
    }
  }
  std::vector<int> sorted(2000);
  for (int i = 0; i < 2000; ++i) sorted[i] = i;
  std::vector<int> copy = sorted;
  stackwalk_sort(copy.data(), copy.size(), sizeof(int), compare_ints);
  EXPECT_EQ(copy, sorted);
}

// Every thread allocates, fills, checks and frees blocks of its own; a block
// handed to two threads at once would show another thread's pattern.
TEST(StackwalkMemory, EightThreadsShareAThreadedFreeList) {
  stackwalk_state s = fresh_state(1);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&s, &bad, t] {
      std::mt19937 rng(t);
      std::vector<std::pair<unsigned char*, size_t>> held;
      for (int i = 0; i < 3000; ++i) {
        if (held.size() < 16 && rng() % 3 != 0) {
          // Sizes run from 16 to 615, so no block is too small to be listed when it is freed.
          size_t size = 16 + rng() % 600;
          auto* p = static_cast<unsigned char*>(stackwalk_alloc(&s, size, fail_on_error, nullptr));
          if (p == nullptr) {
            ++bad;
            return;
          }
          // The patterns are 1 to 8, so they differ between threads and from the zeros of a fresh
          // mapping.
          memset(p, t + 1, size);
          held.emplace_back(p, size);
        } else if (!held.empty()) {
          auto [p, size] = held.back();
          held.pop_back();
          for (size_t j = 0; j < size; ++j)
            if (p[j] != t + 1) {
              ++bad;
              break;
            }
          stackwalk_free(&s, p, size, fail_on_error, nullptr);
        }
      }
      for (auto [p, size] : held) stackwalk_free(&s, p, size, fail_on_error, nullptr);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

struct frame_record {
  std::string file, function;
  int line = 0;
};

int record_frame(void* data, uintptr_t, const char* filename, int lineno, const char* function) {
  auto* frames = static_cast<std::vector<frame_record>*>(data);
  frames->push_back({filename ? filename : "", function ? function : "", lineno});
  return 0;
}

void ignore_error(void*, const char*, int) {}

extern "C" __attribute__((noinline)) uintptr_t stackwalk_test_marker() {
  // The return address is the instruction after the call and may belong to the next line; one byte
  // less lies inside the call itself. noinline keeps a real call to return from.
  return reinterpret_cast<uintptr_t>(__builtin_return_address(0)) - 1;
}

// Eight threads make the first requests of one threaded state at the same
// time: the executable is read concurrently and all must see the same frame.
TEST(StackwalkThreaded, EightThreadsAgreeOnOnePc) {
  stackwalk_state* state = stackwalk_create_state(nullptr, 1, fail_on_error, nullptr);
  ASSERT_NE(state, nullptr);
  uintptr_t pc = stackwalk_test_marker();
  std::atomic<int> ready{0};
  std::vector<std::vector<frame_record>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      // Spins until all eight threads have started, so that their first requests overlap as
      // closely as possible.
      while (ready.load() < 8) {
      }
      for (int i = 0; i < 20; ++i) {
        std::vector<frame_record> frames;
        stackwalk_pcinfo(state, pc, record_frame, ignore_error, &frames);
        if (i == 0)
          results[t] = frames;
        else if (frames.size() != results[t].size())
          results[t].clear();
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_FALSE(results[0].empty());
  EXPECT_NE(results[0].back().file.find("memory-test.cc"), std::string::npos) << results[0].back().file;
  // gtest builds the name of the test's class from the test name, so the function holding the
  // marker call contains it.
  EXPECT_NE(results[0].back().function.find("EightThreadsAgreeOnOnePc"), std::string::npos);
  for (int t = 1; t < 8; ++t) {
    ASSERT_EQ(results[t].size(), results[0].size()) << t;
    for (size_t i = 0; i < results[0].size(); ++i) {
      EXPECT_EQ(results[t][i].file, results[0][i].file);
      EXPECT_EQ(results[t][i].line, results[0][i].line);
      EXPECT_EQ(results[t][i].function, results[0][i].function);
    }
  }
}

}  // namespace
