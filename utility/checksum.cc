// The message digests and the CRC-32. MD5 and SHA-1 share the buffering and
// stream code through one template; they differ in the compression function,
// the byte order of words and where the buffered remainder is processed.
#include "utility/checksum.h"

#include <array>
#include <cstring>

namespace {

constexpr unsigned char fill_block[64] = {0x80};

inline uint32_t rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t load_be(const unsigned char* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline void store_le(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_be(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

void add_count(uint32_t total[2], size_t len) {
  uint64_t t = (uint64_t(total[1]) << 32 | total[0]) + len;
  total[0] = static_cast<uint32_t>(t);
  total[1] = static_cast<uint32_t>(t >> 32);
}

// ---- MD5 ----

constexpr std::array<uint32_t, 64> md5_k = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr unsigned md5_s[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

void md5_block(md5_ctx* ctx, const unsigned char* p) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le(p + 4 * i);
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = d ^ (b & (c ^ d));
      g = i;
    } else if (i < 32) {
      f = c ^ (d & (b ^ c));
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rol(a + f + md5_k[i] + x[g], md5_s[i]);
    a = t;
  }
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
}

// ---- SHA-1 ----

void sha1_block(sha1_ctx* ctx, const unsigned char* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be(p + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D, e = ctx->E;
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = d ^ (b & (c ^ d));
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (d & (b | c));
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
  ctx->E += e;
}

// What differs between the two digests, for the shared buffering code.
struct Md5_traits {
  using ctx = md5_ctx;
  static constexpr bool big_endian = false;
  // MD5 keeps a full 64-byte remainder buffered; SHA-1 processes it at once.
  static constexpr bool flush_full_buffer = false;
  static void block(ctx* c, const unsigned char* p) { md5_block(c, p); }
  static void result(const ctx* c, unsigned char* out) {
    store_le(out, c->A);
    store_le(out + 4, c->B);
    store_le(out + 8, c->C);
    store_le(out + 12, c->D);
  }
};

struct Sha1_traits {
  using ctx = sha1_ctx;
  static constexpr bool big_endian = true;
  static constexpr bool flush_full_buffer = true;
  static void block(ctx* c, const unsigned char* p) { sha1_block(c, p); }
  static void result(const ctx* c, unsigned char* out) {
    store_be(out, c->A);
    store_be(out + 4, c->B);
    store_be(out + 8, c->C);
    store_be(out + 12, c->D);
    store_be(out + 16, c->E);
  }
};

template <typename T>
void add_blocks(const void* data, size_t len, typename T::ctx* ctx) {
  add_count(ctx->total, len);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i + 64 <= len; i += 64) T::block(ctx, p + i);
}

template <typename T>
void add_bytes(const void* data, size_t len, typename T::ctx* ctx) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (ctx->buflen != 0) {
    size_t left = ctx->buflen;
    size_t add = 128 - left > len ? len : 128 - left;
    memcpy(ctx->buffer + left, p, add);
    ctx->buflen += add;
    if (ctx->buflen > 64) {
      size_t whole = ctx->buflen & ~size_t(63);
      add_blocks<T>(ctx->buffer, whole, ctx);
      ctx->buflen &= 63;
      memmove(ctx->buffer, ctx->buffer + whole, ctx->buflen);
    }
    p += add;
    len -= add;
  }
  bool more = T::flush_full_buffer ? len >= 64 : len > 64;
  if (more) {
    if (reinterpret_cast<uintptr_t>(p) % 4 == 0) {
      size_t whole = len & ~size_t(63);
      add_blocks<T>(p, whole, ctx);
      p += whole;
      len -= whole;
    } else {
      while (len > 64) {
        memcpy(ctx->buffer, p, 64);
        add_blocks<T>(ctx->buffer, 64, ctx);
        p += 64;
        len -= 64;
      }
    }
  }
  if (len > 0) {
    size_t left = ctx->buflen;
    memcpy(ctx->buffer + left, p, len);
    left += len;
    if (T::flush_full_buffer && left >= 64) {
      add_blocks<T>(ctx->buffer, 64, ctx);
      left -= 64;
      memmove(ctx->buffer, ctx->buffer + 64, left);
    }
    ctx->buflen = static_cast<uint32_t>(left);
  }
}

template <typename T>
void* finish(typename T::ctx* ctx, void* result) {
  uint32_t bytes = ctx->buflen;
  add_count(ctx->total, bytes);
  size_t size = bytes < 56 ? 64 : 128;
  memcpy(ctx->buffer + bytes, fill_block, size - 8 - bytes);
  uint32_t lo = ctx->total[0] << 3;
  uint32_t hi = (ctx->total[1] << 3) | (ctx->total[0] >> 29);
  if (T::big_endian) {
    store_be(ctx->buffer + size - 8, hi);
    store_be(ctx->buffer + size - 4, lo);
  } else {
    store_le(ctx->buffer + size - 8, lo);
    store_le(ctx->buffer + size - 4, hi);
  }
  // The padding and length must not count towards the message length.
  uint32_t saved[2] = {ctx->total[0], ctx->total[1]};
  add_blocks<T>(ctx->buffer, size, ctx);
  ctx->total[0] = saved[0];
  ctx->total[1] = saved[1];
  T::result(ctx, static_cast<unsigned char*>(result));
  return result;
}

template <typename T>
int of_stream(FILE* stream, void* result, void (*start)(typename T::ctx*)) {
  constexpr size_t block_size = 4096;
  unsigned char buffer[block_size];
  typename T::ctx ctx;
  start(&ctx);
  for (;;) {
    size_t sum = 0;
    for (;;) {
      size_t n = fread(buffer + sum, 1, block_size - sum, stream);
      sum += n;
      if (sum == block_size) break;
      if (n == 0) {
        if (ferror(stream)) return 1;
        goto last;
      }
      if (T::flush_full_buffer && feof(stream)) goto last;
    }
    add_blocks<T>(buffer, block_size, &ctx);
    continue;
  last:
    if (sum > 0) add_bytes<T>(buffer, sum, &ctx);
    finish<T>(&ctx, result);
    return 0;
  }
}

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

constexpr auto crc_table = make_crc_table();
static_assert(crc_table[1] == 0x04C11DB7u && crc_table[2] == 0x09823B6Eu);

}  // namespace

void md5_start(md5_ctx* ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xEFCDAB89;
  ctx->C = 0x98BADCFE;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

void md5_add_blocks(const void* data, size_t len, md5_ctx* ctx) { add_blocks<Md5_traits>(data, len, ctx); }
void md5_add_bytes(const void* data, size_t len, md5_ctx* ctx) { add_bytes<Md5_traits>(data, len, ctx); }
void* md5_finish_digest(md5_ctx* ctx, void* result) { return finish<Md5_traits>(ctx, result); }
void* md5_result(const md5_ctx* ctx, void* result) {
  Md5_traits::result(ctx, static_cast<unsigned char*>(result));
  return result;
}
void* md5_of_buffer(const void* data, size_t len, void* result) {
  md5_ctx ctx;
  md5_start(&ctx);
  md5_add_bytes(data, len, &ctx);
  return md5_finish_digest(&ctx, result);
}
int md5_of_stream(FILE* stream, void* result) { return of_stream<Md5_traits>(stream, result, md5_start); }

void sha1_start(sha1_ctx* ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xEFCDAB89;
  ctx->C = 0x98BADCFE;
  ctx->D = 0x10325476;
  ctx->E = 0xC3D2E1F0;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

void sha1_add_blocks(const void* data, size_t len, sha1_ctx* ctx) { add_blocks<Sha1_traits>(data, len, ctx); }
void sha1_add_bytes(const void* data, size_t len, sha1_ctx* ctx) { add_bytes<Sha1_traits>(data, len, ctx); }
void* sha1_finish_digest(sha1_ctx* ctx, void* result) { return finish<Sha1_traits>(ctx, result); }
void* sha1_result(const sha1_ctx* ctx, void* result) {
  Sha1_traits::result(ctx, static_cast<unsigned char*>(result));
  return result;
}
void* sha1_of_buffer(const void* data, size_t len, void* result) {
  sha1_ctx ctx;
  sha1_start(&ctx);
  sha1_add_bytes(data, len, &ctx);
  return sha1_finish_digest(&ctx, result);
}
int sha1_of_stream(FILE* stream, void* result) { return of_stream<Sha1_traits>(stream, result, sha1_start); }

uint32_t crc32_msb_update(const unsigned char* data, uint32_t len, uint32_t crc) {
  for (uint32_t i = 0; i < len; ++i) crc = (crc << 8) ^ crc_table[(crc >> 24) ^ data[i]];
  return crc;
}
