// MD5 (RFC 1321), SHA-1 (FIPS 180-1) and the MSB-first CRC-32. Nothing here
// allocates; each context belongs to one caller.
#ifndef UTILITY_CHECKSUM_H
#define UTILITY_CHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct md5_ctx {
  uint32_t A, B, C, D;
  uint32_t total[2];  // bytes processed, low word first
  uint32_t buflen;
  alignas(4) unsigned char buffer[128];
};

struct sha1_ctx {
  uint32_t A, B, C, D, E;
  uint32_t total[2];
  uint32_t buflen;
  alignas(4) unsigned char buffer[128];
};

void md5_start(md5_ctx* ctx);
void md5_add_blocks(const void* data, size_t len, md5_ctx* ctx);
void md5_add_bytes(const void* data, size_t len, md5_ctx* ctx);
void* md5_finish_digest(md5_ctx* ctx, void* result);
void* md5_result(const md5_ctx* ctx, void* result);
void* md5_of_buffer(const void* data, size_t len, void* result);
int md5_of_stream(FILE* stream, void* result);
// The MD5 of each of COUNT buffers, digest I at RESULTS + 16 * I. Up to
// md5_lanes() buffers are hashed side by side, so a group of that many
// costs little more than one buffer of the longest length. LANES 4 or 8
// takes narrower vectors than the widest the processor has.
void md5_of_buffers(const void* const* data, const size_t* lens, size_t count, void* results, size_t lanes = 0);
size_t md5_lanes();
// Goes on with COUNT digests side by side, as md5_add_blocks would with
// each: digest I takes LENS[I] bytes at DATA[I], a whole number of 64-byte
// blocks, and holds nothing buffered before.
void md5_add_blocks_side_by_side(md5_ctx* const* ctxs, const void* const* data, const size_t* lens, size_t count,
                                 size_t lanes = 0);

void sha1_start(sha1_ctx* ctx);
void sha1_add_blocks(const void* data, size_t len, sha1_ctx* ctx);
void sha1_add_bytes(const void* data, size_t len, sha1_ctx* ctx);
void* sha1_finish_digest(sha1_ctx* ctx, void* result);
void* sha1_result(const sha1_ctx* ctx, void* result);
void* sha1_of_buffer(const void* data, size_t len, void* result);
int sha1_of_stream(FILE* stream, void* result);

// crc = (crc << 8) ^ table[(crc >> 24) ^ byte]; no reflection, no inversion.
uint32_t crc32_msb_update(const unsigned char* data, uint32_t len, uint32_t crc);

#endif
