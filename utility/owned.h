// Ownership of memory from the checked allocator (xmalloc, xstrdup, concat
// and the C interfaces that hand back such blocks): the block is released
// when its owner goes, on every path out, instead of by a free() paired with
// the allocation by convention.
#ifndef UTILITY_OWNED_H
#define UTILITY_OWNED_H

#include <cstdlib>
#include <memory>

namespace trove {

struct free_deleter {
  void operator()(void* block) const { std::free(block); }
};

// One block of T (or of T[]) from malloc-family storage.
template <class T>
using unique_malloc = std::unique_ptr<T, free_deleter>;

}  // namespace trove

#endif
