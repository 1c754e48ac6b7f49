// A fixed-size array of all-zero elements whose memory costs only what is
// touched: large arrays are fresh anonymous mappings, whose pages the kernel
// supplies zeroed on first use, so a hash table sized for the worst case up
// front pays for the slots it fills, not for the ones it reserves.
#ifndef LINKER_BASE_ZEROED_ARRAY_H
#define LINKER_BASE_ZEROED_ARRAY_H

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "linker/base/errors.h"
#include "linker/base/worker-team.h"
#include "utility/align.h"

namespace quarry {

// T must be a trivial type whose all-zero bytes are its empty value.
template <typename T>
class Zeroed_array {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  Zeroed_array() = default;
  ~Zeroed_array() { release(); }
  Zeroed_array(const Zeroed_array&) = delete;
  Zeroed_array& operator=(const Zeroed_array&) = delete;
  Zeroed_array(Zeroed_array&& other) noexcept { swap(other); }
  Zeroed_array& operator=(Zeroed_array&& other) noexcept {
    if (this != &other) {
      release();
      swap(other);
    }
    return *this;
  }

  // Drops the contents and makes COUNT zeroed elements. Without POPULATE a
  // large array's pages come as they are first touched, which pays when
  // several threads touch them at once.
  void reset(size_t count, bool populate = true) {
    release();
    if (count == 0) return;
    if (count > SIZE_MAX / sizeof(T)) report_out_of_memory();
    const size_t bytes = count * sizeof(T);
    void* memory;
    if (bytes >= mapping_threshold) {
      // The arrays are hash tables whose slots are spread over all of them,
      // so every page is touched soon: one call that makes them all present
      // costs far less than a fault per page on the way.
      memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0),
                    -1, 0);
      if (memory == MAP_FAILED) report_out_of_memory();
      mapped_ = true;
    } else {
      memory = calloc(count, sizeof(T));
      if (memory == nullptr) report_out_of_memory();
    }
    data_ = static_cast<T*>(memory);
    size_ = count;
  }
  void clear() { release(); }
  // Makes every page of an array made without POPULATE present at once,
  // when the system can; an array that is to be filled on one thread then
  // costs one call instead of a fault per page.
  void populate() {
#ifdef MADV_POPULATE_WRITE
    if (mapped_) madvise(data_, size_ * sizeof(T), MADV_POPULATE_WRITE);
#endif
  }

  // The stripes that populate_side_by_side hands out: far enough apart
  // that the first touches of two threads seldom queue on one page-table
  // lock.
  static constexpr size_t populate_stripe = size_t{2} << 20;
  // Whether populate_side_by_side would spread an array of COUNT elements.
  static bool spreads(size_t count, const Worker_team* team) {
    return team != nullptr && team->size() > 1 && count > (2 * populate_stripe - 1) / sizeof(T);
  }
  // Makes every page of an array made without POPULATE present, its
  // stripes spread over TEAM: the kernel's clearing of tens of megabytes
  // on one thread holds up whatever waits for the array.
  void populate_side_by_side(Worker_team* team) {
    if (!mapped_) return;
    unsigned char* base = reinterpret_cast<unsigned char*>(data_);
    const size_t bytes = size_ * sizeof(T);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    team->for_each_index((bytes + populate_stripe - 1) / populate_stripe, [&](size_t c) {
      unsigned char* from = base + c * populate_stripe;
      const size_t length = std::min(populate_stripe, bytes - c * populate_stripe);
#ifdef MADV_POPULATE_WRITE
      // The array is a mapping of its own, starting on a page, and the
      // stripes are whole pages apart: each call makes its stripe present
      // as the mapping's own flag would have.
      if (madvise(from, trove::align_to(length, page), MADV_POPULATE_WRITE) == 0) return;
#endif
      // A zero written over the zero of a fresh page makes it present.
      volatile unsigned char* touch = from;
      for (size_t at = 0; at < length; at += page) touch[at] = 0;
    });
  }

  void swap(Zeroed_array& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(mapped_, other.mapped_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  // Below this a calloc'd block is cheap enough; above it the allocator
  // might hand back reused memory that calloc would have to clear, or fresh
  // pages that fault one by one.
  static constexpr size_t mapping_threshold = size_t{1} << 17;

  void release() {
    if (data_ != nullptr) {
      if (mapped_)
        munmap(data_, size_ * sizeof(T));
      else
        free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace quarry

#endif
