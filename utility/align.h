// Rounding a size, offset or address up to an alignment, for every program
// of the tree: the linker's layout and back ends, the packager, the ELF
// tools and the preprocessor share this definition, and a copy written out
// by hand fails the suite (hand-rounding.sh).
#ifndef UTILITY_ALIGN_H
#define UTILITY_ALIGN_H

#include <cstdint>

namespace trove {

// VALUE rounded up to the next multiple of ALIGNMENT. An alignment of 0 or 1
// asks for nothing (ELF's sh_addralign and p_align say so with either), and
// any alignment, not only a power of two, is honoured: a linker script may
// align to any number. The sum wraps past the top of the range, as the
// callers' own arithmetic does; they bound their values far below it.
constexpr uint64_t align_to(uint64_t value, uint64_t alignment) {
  if (alignment <= 1) return value;
  // Every section alignment is a power of two: the mask spares the layout a
  // division, with the same result.
  if ((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace trove

#endif
