// Memory of libstackwalk: a free list over anonymous mappings, vectors that
// grow inside it, read-only views of file ranges and an in-place sort. The
// library runs when the process may already be broken (a corrupted heap, an
// internal error inside the allocator), so none of this calls malloc.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "diagnostics/backtrace/stackwalk-internal.h"
#include "utility/align.h"

using namespace diagnostics_backtrace;

namespace {

// Blocks smaller than the header that links them are never listed.
constexpr size_t min_free_block = sizeof(stackwalk_free_block);
// From this size, page-aligned blocks go back to the system.
constexpr size_t unmap_threshold = 64 * 1024;

size_t page_size() { return static_cast<size_t>(getpagesize()); }

// With the threaded flag the free list is only touched when its lock is free
// at once: a thread that would have to wait maps fresh pages instead (or
// drops the block it meant to free), so no thread ever blocks in here.
bool lock_free_list(stackwalk_state* state) {
  if (!state->threaded) return true;
  return __atomic_exchange_n(&state->lock_alloc, 1, __ATOMIC_ACQUIRE) == 0;
}

void unlock_free_list(stackwalk_state* state) {
  if (state->threaded) __atomic_store_n(&state->lock_alloc, 0, __ATOMIC_RELEASE);
}

// Puts a block on the head of the list; the caller holds the lock.
void push_free(stackwalk_state* state, void* mem, size_t size) {
  auto* block = static_cast<stackwalk_free_block*>(mem);
  block->next = state->freelist;
  block->size = size;
  state->freelist = block;
}

}  // namespace

void* stackwalk_alloc(stackwalk_state* state, size_t size, stackwalk_error_callback error_callback, void* data) {
  size_t rounded = trove::align_to(size == 0 ? 1 : size, 8);
  if (lock_free_list(state)) {
    for (stackwalk_free_block** link = &state->freelist; *link != nullptr; link = &(*link)->next) {
      stackwalk_free_block* block = *link;
      if (block->size < size) continue;
      *link = block->next;
      // A block may hold fewer bytes than the rounded size asks when it came
      // back with an odd size; only a real remainder of a header or more
      // returns to the list.
      if (block->size >= rounded + min_free_block)
        push_free(state, reinterpret_cast<char*>(block) + rounded, block->size - rounded);
      unlock_free_list(state);
      return block;
    }
    unlock_free_list(state);
  }

  size_t mapped = trove::align_to(rounded, page_size());
  void* mem = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    error_callback(data, "mmap", errno);
    return nullptr;
  }
  if (mapped > rounded)
    stackwalk_free(state, static_cast<char*>(mem) + rounded, mapped - rounded, error_callback, data);
  return mem;
}

void stackwalk_free(stackwalk_state* state, void* mem, size_t size, stackwalk_error_callback error_callback,
                    void* data) {
  if (mem == nullptr) return;
  size_t page = page_size();
  if (size >= unmap_threshold && (reinterpret_cast<uintptr_t>(mem) & (page - 1)) == 0 && (size & (page - 1)) == 0) {
    if (munmap(mem, size) == 0) return;
  }
  if (size < min_free_block) return;
  if (!lock_free_list(state)) return;
  push_free(state, mem, size);
  unlock_free_list(state);
}

void* stackwalk_vector_grow(stackwalk_state* state, size_t n, stackwalk_error_callback error_callback, void* data,
                            stackwalk_vector* vec) {
  if (n > vec->alc) {
    size_t page = page_size();
    size_t alc;
    if (vec->size == 0) {
      alc = 16 * n;
    } else {
      alc = (vec->size + n) * 2;
      if (vec->size + n < page)
        alc = alc > page ? page : alc;
      else
        alc = trove::align_to(alc, page);
    }
    void* base = stackwalk_alloc(state, alc, error_callback, data);
    if (base == nullptr) return nullptr;
    if (vec->size != 0) memcpy(base, vec->base, vec->size);
    stackwalk_free(state, vec->base, vec->size + vec->alc, error_callback, data);
    vec->base = base;
    vec->alc = alc - vec->size;
  }
  void* ret = static_cast<char*>(vec->base) + vec->size;
  vec->size += n;
  vec->alc -= n;
  return ret;
}

void* stackwalk_vector_finish(stackwalk_state* state, stackwalk_vector* vec, stackwalk_error_callback error_callback,
                              void* data) {
  void* ret = vec->base;
  vec->base = static_cast<char*>(vec->base) + vec->size;
  vec->size = 0;
  return ret;
}

int stackwalk_vector_release(stackwalk_state* state, stackwalk_vector* vec, stackwalk_error_callback error_callback,
                             void* data) {
  size_t used = trove::align_to(vec->size, 8);
  size_t padding = used - vec->size;
  if (vec->base != nullptr && vec->alc > padding)
    stackwalk_free(state, static_cast<char*>(vec->base) + used, vec->alc - padding, error_callback, data);
  vec->alc = 0;
  if (vec->size == 0) vec->base = nullptr;
  return 1;
}

int diagnostics_backtrace::stackwalk_get_view(stackwalk_state* state, int descriptor, uint64_t offset, uint64_t size,
                                              stackwalk_error_callback error_callback, void* data,
                                              stackwalk_view* view) {
  // A mapping past the end of the file faults on its first touch instead of
  // failing here, so every range is checked against the file first.
  struct stat st;
  if (fstat(descriptor, &st) != 0) {
    error_callback(data, "fstat", errno);
    return 0;
  }
  uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (offset > file_size || size > file_size - offset) {
    error_callback(data, "ELF file range out of bounds", 0);
    return 0;
  }
  size_t page = page_size();
  uint64_t in_page = offset % page;
  uint64_t length = trove::align_to(size + in_page, page);
  if (length == 0) length = page;
  void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, static_cast<off_t>(offset - in_page));
  if (map == MAP_FAILED) {
    error_callback(data, "mmap", errno);
    return 0;
  }
  view->base = map;
  view->len = length;
  view->data = static_cast<const char*>(map) + in_page;
  return 1;
}

void diagnostics_backtrace::stackwalk_release_view(stackwalk_state* state, stackwalk_view* view,
                                                   stackwalk_error_callback error_callback, void* data) {
  if (view->base == nullptr) return;
  if (munmap(view->base, view->len) != 0) error_callback(data, "munmap", errno);
  view->base = nullptr;
  view->data = nullptr;
  view->len = 0;
}

namespace {

void swap_elements(char* a, char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

}  // namespace

// Recursion goes into the smaller part and the larger one is looped on, so
// the stack depth stays logarithmic whatever the input order.
void stackwalk_sort(void* base_arg, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  char* base = static_cast<char*>(base_arg);
  while (count > 1) {
    swap_elements(base, base + (count / 2) * size, size);
    size_t mid = 0;
    for (size_t i = 1; i < count; ++i) {
      if (compare(base, base + i * size) > 0) {
        ++mid;
        if (i != mid) swap_elements(base + mid * size, base + i * size, size);
      }
    }
    if (mid > 0) swap_elements(base, base + mid * size, size);
    if (2 * mid < count) {
      stackwalk_sort(base, mid, size, compare);
      base += (mid + 1) * size;
      count -= mid + 1;
    } else {
      stackwalk_sort(base + (mid + 1) * size, count - mid - 1, size, compare);
      count = mid;
    }
  }
}
