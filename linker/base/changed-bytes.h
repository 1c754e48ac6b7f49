// Stores into an output image that may already hold the bytes to be stored.
// An update's image starts as the previous output, mapped so that a page the
// link stores to becomes the process's own copy, and only such pages go back
// to the file at close: a page stored with the very bytes it held costs that
// copy and that write-back for nothing, and a section rewritten whole makes
// the update cost what the program costs rather than what the edit does.
// Reading first costs a look at a page the file already has in memory. A
// full link's image holds nothing worth comparing: its writers store
// directly.
#ifndef LINKER_BASE_CHANGED_BYTES_H
#define LINKER_BASE_CHANGED_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "linker/base/elf.h"
#include "linker/base/parameters.h"

namespace quarry {

// Whether the image being written starts as the previous output's bytes
// (zeros past its end), so that its writers store only what differs.
inline bool image_holds_previous_output() { return link_params->is_incremental_update(); }

namespace changed_bytes_detail {

// The unit of comparison: small enough that one changed field stores
// little, large enough that the compare runs at memory speed.
constexpr size_t piece = 512;

inline size_t to_piece_end(const unsigned char* to, size_t length) {
  return std::min(length, piece - reinterpret_cast<uintptr_t>(to) % piece);
}

}  // namespace changed_bytes_detail

// Leaves TO holding the LENGTH bytes at FROM, storing only the pieces that
// differ. The ranges must not overlap.
inline void store_changed(unsigned char* to, const void* from, size_t length) {
  const unsigned char* source = static_cast<const unsigned char*>(from);
  while (length > 0) {
    const size_t n = changed_bytes_detail::to_piece_end(to, length);
    if (memcmp(to, source, n) != 0) memcpy(to, source, n);
    to += n;
    source += n;
    length -= n;
  }
}

// Leaves LENGTH bytes at TO zero, storing only over the pieces that are not.
inline void store_zeros_changed(unsigned char* to, size_t length) {
  static const unsigned char zeros[changed_bytes_detail::piece] = {};
  while (length > 0) {
    const size_t n = changed_bytes_detail::to_piece_end(to, length);
    if (memcmp(to, zeros, n) != 0) memset(to, 0, n);
    to += n;
    length -= n;
  }
}

// Leaves VALUE in BIG_ENDIAN order at TO.
template <bool big_endian, typename T>
inline void store_value_changed(unsigned char* to, T value) {
  if (elf::read_value<big_endian, T>(to) != value) elf::write_value<big_endian, T>(to, value);
}

// The same, storing directly when ONLY_CHANGES is false.
template <bool big_endian, typename T>
inline void store_value(unsigned char* to, T value, bool only_changes) {
  if (only_changes)
    store_value_changed<big_endian, T>(to, value);
  else
    elf::write_value<big_endian, T>(to, value);
}

// A writer that fills its view in any order, or more than once, fills a
// copy of the image's bytes instead when ONLY_CHANGES; finish(), or the
// end of the copy's scope, then stores what differs. Without ONLY_CHANGES
// the view is the image's, left as it was given.
class Changed_copy {
 public:
  Changed_copy(unsigned char** view, size_t length, bool only_changes) {
    if (!only_changes || *view == nullptr || length == 0) return;
    image_ = *view;
    length_ = length;
    copy_.reset(new unsigned char[length]);
    memcpy(copy_.get(), image_, length);
    *view = copy_.get();
  }
  ~Changed_copy() { finish(); }
  Changed_copy(const Changed_copy&) = delete;
  Changed_copy& operator=(const Changed_copy&) = delete;

  void finish() {
    if (image_ != nullptr) store_changed(image_, copy_.get(), length_);
    image_ = nullptr;
    copy_.reset();
  }

 private:
  unsigned char* image_ = nullptr;
  size_t length_ = 0;
  std::unique_ptr<unsigned char[]> copy_;
};

}  // namespace quarry

#endif
