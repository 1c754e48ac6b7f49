// Finding, reading and writing the chunk digests an incremental output
// keeps after its last described byte. What is read comes from a previous
// output and is checked against the image before use.
#include "linker/output/chunk-digests.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "linker/base/elf.h"
#include "utility/align.h"

namespace quarry {

namespace {

// Eight characters with no terminating NUL, so sizeof magic is exactly the header's first field;
// it is compared and copied as raw bytes, not as a string.
constexpr char magic[8] = {'M', 'D', '5', 'C', 'H', 'U', 'N', 'K'};

// The end of [OFFSET, OFFSET + LENGTH) when it lies inside SIZE bytes.
bool range_end(uint64_t offset, uint64_t length, int64_t size, uint64_t* end) {
  const uint64_t limit = static_cast<uint64_t>(size);
  // Subtracting after the first test keeps the sum from wrapping: offset 2^64 - 16 with length 32
  // would add up to 16 and seem to fit. An empty range at the very end passes.
  if (offset > limit || length > limit - offset) return false;
  *end = offset + length;
  return true;
}

// Keeps in LAST the furthest end among the file header, the two header tables and each section's
// contents. END is set only on success.
template <int size, bool big_endian>
bool sized_described_end(const unsigned char* image, int64_t image_size, int64_t* end) {
  using Word = std::conditional_t<size == 64, uint64_t, uint32_t>;
  constexpr uint64_t ehdr_size = size == 64 ? 64 : 52;
  // The caller has checked 16 bytes only; the fields read below reach byte 62 in the 64-bit class
  // and 50 in the 32-bit one.
  if (static_cast<uint64_t>(image_size) < ehdr_size) return false;
  // Where the header's fields lie in each class.
  constexpr int phoff = size == 64 ? 32 : 28, shoff = size == 64 ? 40 : 32, phentsize = size == 64 ? 54 : 42;
  const uint64_t ph_at = elf::read_value<big_endian, Word>(image + phoff);
  const uint64_t sh_at = elf::read_value<big_endian, Word>(image + shoff);
  const uint64_t ph_size = elf::read_value<big_endian, uint16_t>(image + phentsize);
  const uint64_t ph_count = elf::read_value<big_endian, uint16_t>(image + phentsize + 2);
  const uint64_t sh_size = elf::read_value<big_endian, uint16_t>(image + phentsize + 4);
  uint64_t sh_count = elf::read_value<big_endian, uint16_t>(image + phentsize + 6);
  constexpr uint64_t shdr_size = size == 64 ? 64 : 40;
  uint64_t last = ehdr_size, at = 0;
  if (ph_count != 0) {
    if (!range_end(ph_at, ph_size * ph_count, image_size, &at)) return false;
    last = std::max(last, at);
  }
  if (sh_at != 0) {
    // The walk below strides by SHDR_SIZE, so the entry size must match it, and the first header
    // must lie inside the image before the count is read from it.
    if (sh_size != shdr_size || !range_end(sh_at, shdr_size, image_size, &at)) return false;
    // A count past the field's range is the first header's size.
    if (sh_count == 0) sh_count = elf::read_value<big_endian, Word>(image + sh_at + (size == 64 ? 32 : 20));
    // The count may be a full 64-bit word. Bounding it first keeps the product from wrapping: 2^58
    // headers of 64 bytes would come to 0.
    if (sh_count > static_cast<uint64_t>(image_size) / shdr_size ||
        !range_end(sh_at, sh_count * shdr_size, image_size, &at))
      return false;
    last = std::max(last, at);
    // Header 0 describes no section, and its size field may hold the count.
    for (uint64_t i = 1; i < sh_count; ++i) {
      const unsigned char* shdr = image + sh_at + i * shdr_size;
      // Such a section takes no bytes in the file, so its size may run past the image without
      // harm.
      if (elf::read_value<big_endian, uint32_t>(shdr + 4) == elf::SHT_NOBITS) continue;
      const uint64_t offset = elf::read_value<big_endian, Word>(shdr + (size == 64 ? 24 : 16));
      const uint64_t length = elf::read_value<big_endian, Word>(shdr + (size == 64 ? 32 : 20));
      if (length == 0) continue;
      if (!range_end(offset, length, image_size, &at)) return false;
      last = std::max(last, at);
    }
  }
  *end = static_cast<int64_t>(trove::align_to(last, 8));
  return true;
}

}  // namespace

bool described_end(const unsigned char* image, int64_t size, int64_t* end) {
  if (size < 16 || memcmp(image, "\177ELF", 4) != 0) return false;
  const unsigned char elf_class = image[4], data = image[5];
  if (data != 1 && data != 2) return false;
  const bool big = data == 2;
  if (elf_class == 2)
    return big ? sized_described_end<64, true>(image, size, end) : sized_described_end<64, false>(image, size, end);
  if (elf_class == 1)
    return big ? sized_described_end<32, true>(image, size, end) : sized_described_end<32, false>(image, size, end);
  return false;
}

bool read_chunk_digests(const unsigned char* image, int64_t size, uint64_t chunk, Kept_chunk_digests* kept) {
  int64_t from = 0;
  // A zero CHUNK would divide by zero below. The difference is signed, so a FROM past the end also
  // fails here.
  if (chunk == 0 || !described_end(image, size, &from) || size - from < chunk_digests_header_size) return false;
  const unsigned char* header = image + from;
  if (memcmp(header, magic, sizeof magic) != 0) return false;
  const bool big = image[5] == 2;
  auto read64 = [big](const unsigned char* p) {
    return big ? elf::read_value<true, uint64_t>(p) : elf::read_value<false, uint64_t>(p);
  };
  // The count must be the size divided by the chunk, rounded up: 2500 bytes in chunks of 1024 need
  // 3.
  const uint32_t count =
      big ? elf::read_value<true, uint32_t>(header + 24) : elf::read_value<false, uint32_t>(header + 24);
  // Digests of another chunk size, or of a file of another size (one
  // written since), tell nothing about this one's chunks.
  if (read64(header + 8) != chunk || read64(header + 16) != static_cast<uint64_t>(size) ||
      count != (static_cast<uint64_t>(size) + chunk - 1) / chunk ||
      static_cast<uint64_t>(size - from - chunk_digests_header_size) / 16 < count)
    return false;
  // KEPT is filled only after every check, so a failed read leaves it as it was.
  kept->from = from;
  kept->to = from + chunk_digests_size(count);
  kept->digests.assign(header + chunk_digests_header_size, header + chunk_digests_header_size + 16 * size_t{count});
  return true;
}

// SIZE must be the file's size as it will be read back, these bytes included, or
// read_chunk_digests rejects them.
void write_chunk_digests(unsigned char* at, bool big_endian, uint64_t chunk, int64_t size, const unsigned char* digests,
                         uint64_t count) {
  memcpy(at, magic, sizeof magic);
  auto write64 = [big_endian](unsigned char* p, uint64_t value) {
    if (big_endian)
      elf::write_value<true, uint64_t>(p, value);
    else
      elf::write_value<false, uint64_t>(p, value);
  };
  write64(at + 8, chunk);
  write64(at + 16, static_cast<uint64_t>(size));
  const uint32_t n = static_cast<uint32_t>(count);
  if (big_endian)
    elf::write_value<true, uint32_t>(at + 24, n);
  else
    elf::write_value<false, uint32_t>(at + 24, n);
  memset(at + 28, 0, 4);
  // Digests are plain byte strings, the same in either byte order.
  memcpy(at + chunk_digests_header_size, digests, 16 * count);
}

}  // namespace quarry
