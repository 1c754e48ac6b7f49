// The MD5s of a tree build ID's chunks, kept in an incremental output so
// that an update hashes again only the chunks it wrote. They follow the
// last byte the file's headers describe (at the next multiple of 8, in no
// section, so no reader of the sections sees them), in the file's byte
// order:
//
//   0   8   "MD5CHUNK"
//   8   8   chunk size
//   16  8   size of the file the digests are of
//   24  4   number of chunks N
//   28  4   0
//   32  16N the MD5 of each chunk, in file order; zeros for a chunk that
//           holds part of these digests (its MD5 is taken after they are
//           written)
//
// An output without them (an older one, one of a plain link) reads as
// having none: every chunk is hashed.
#ifndef LINKER_OUTPUT_CHUNK_DIGESTS_H
#define LINKER_OUTPUT_CHUNK_DIGESTS_H

#include <cstdint>
#include <vector>

namespace quarry {

constexpr int64_t chunk_digests_header_size = 32;

inline int64_t chunk_digests_size(uint64_t count) {
  return chunk_digests_header_size + 16 * static_cast<int64_t>(count);
}

// The first multiple of 8 at or past every byte that the ELF image's file
// header, segment headers, section headers and sections describe; false
// when the headers are not those of an ELF file or point outside the
// image.
bool described_end(const unsigned char* image, int64_t size, int64_t* end);

// The digests an image keeps for chunks of CHUNK bytes, one per chunk, and
// the range they lie in; false when it keeps none, or none that fit its
// size and headers.
struct Kept_chunk_digests {
  std::vector<unsigned char> digests;
  int64_t from = 0;
  int64_t to = 0;
};
bool read_chunk_digests(const unsigned char* image, int64_t size, uint64_t chunk, Kept_chunk_digests* kept);

// Writes the digests of an image of SIZE bytes in chunks of CHUNK bytes at
// AT (chunk_digests_size of COUNT bytes).
void write_chunk_digests(unsigned char* at, bool big_endian, uint64_t chunk, int64_t size, const unsigned char* digests,
                         uint64_t count);

}  // namespace quarry

#endif
