// The message digests and the CRC-32. MD5 and SHA-1 share the buffering and
// stream code through one template; they differ in the compression function,
// the byte order of words and where the buffered remainder is processed.
#include "utility/checksum.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "utility/check.h"

namespace {

// The padding is copied from here by finish: one 0x80 byte, then zeros. It takes at most 64 bytes,
// when 56 are buffered and the padding runs to offset 120.
constexpr unsigned char fill_block[64] = {0x80};

// N must be from 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// word.
inline uint32_t rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Put together byte by byte, so neither the alignment of P nor the host's byte order matters: 01
// 02 03 04 gives 0x04030201.
inline uint32_t load_le(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The same four bytes 01 02 03 04 give 0x01020304 here, the word order SHA-1 uses.
inline uint32_t load_be(const unsigned char* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline void store_le(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_be(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// TOTAL is one 64-bit byte count with the low word first. The sum is taken in 64 bits so that the
// carry gets across: {0xFFFFFFFF, 0} plus 1 becomes {0, 1}.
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
// Left-rotation of every step, four values repeating within each round of 16. None is 0, which the
// rotations rely on.
constexpr unsigned md5_s[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// The 64 steps unrolled: the step's function, message word and shift are
// constants, so the compiler keeps everything in registers.
template <int I>
inline void md5_step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t* x) {
  // The message word and constant are added first, and the first two
  // rounds' functions as two sums of disjoint bits, so that what does not
  // wait for the previous step's result goes in ahead of it.
  constexpr int g = I < 16 ? I : I < 32 ? (5 * I + 1) & 15 : I < 48 ? (3 * I + 5) & 15 : (7 * I) & 15;
  // The index g walks the 16 words in a different order in each round: step 16 reads word (5 * 16
  // + 1) & 15 = 1, step 17 word 6.
  a += md5_k[I] + x[g];
  if constexpr (I < 16) {
    // Where a bit of b is set the result takes c's bit, otherwise d's. The two masks never share a
    // bit, so adding them separately equals adding their OR.
    a += d & ~b;
    a += c & b;
  } else if constexpr (I < 32) {
    a += c & ~d;
    a += b & d;
  } else if constexpr (I < 48) {
    a += b ^ c ^ d;
  } else {
    a += c ^ (b | ~d);
  }
  a = b + rol(a, md5_s[I]);
}

// Four steps with the registers renamed instead of moved.
template <int I>
inline void md5_four(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
  // The value just computed takes the role of b in the next step. After four steps each variable
  // is back in its first role, so the next group can be called with the same argument order.
  md5_step<I>(a, b, c, d, x);
  md5_step<I + 1>(d, a, b, c, x);
  md5_step<I + 2>(c, d, a, b, x);
  md5_step<I + 3>(b, c, d, a, x);
}

// The comma fold runs left to right, so I = 0..15 gives steps 0, 4, ... 60 in order; each step
// depends on the one before.
template <int... I>
inline void md5_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x,
                       std::integer_sequence<int, I...>) {
  (md5_four<4 * I>(a, b, c, d, x), ...);
}

// Takes one block into the chaining state and leaves total and buflen alone; counting the bytes is
// up to the caller.
void md5_block(md5_ctx* ctx, const unsigned char* p) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le(p + 4 * i);
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  md5_rounds(a, b, c, d, x, std::make_integer_sequence<int, 16>());
  ctx->A += a;
  ctx->B += b;
  ctx->C += c;
  ctx->D += d;
}

// Several messages side by side, one per lane of a vector of 32-bit words:
// the same steps as above on every lane at once.
typedef uint32_t md5_v4 __attribute__((vector_size(16)));
#if defined(__x86_64__)
// The wider types are used inside the functions with a matching target attribute. Their helpers
// are forced inline so that they are compiled with the instruction set of the function they end up
// in.
typedef uint32_t md5_v8 __attribute__((vector_size(32)));
typedef uint32_t md5_v16 __attribute__((vector_size(64)));
#endif

// Must stay equal to md5_step in word order, constants and shifts, since a digest may be continued
// by either one. The operators work on each lane separately, and the scalar constant is spread
// over all lanes.
template <int I, typename V>
[[gnu::always_inline]] inline void md5_lane_step(V& a, const V& b, const V& c, const V& d, const V* x) {
  constexpr int g = I < 16 ? I : I < 32 ? (5 * I + 1) & 15 : I < 48 ? (3 * I + 5) & 15 : (7 * I) & 15;
  a += md5_k[I] + x[g];
  if constexpr (I < 16) {
    a += (d & ~b) | (c & b);
  } else if constexpr (I < 32) {
    a += (c & ~d) | (b & d);
  } else if constexpr (I < 48) {
    a += b ^ c ^ d;
  } else {
    a += c ^ (b | ~d);
  }
  // The rotation is written out because rol takes a single word, not a vector.
  a = b + ((a << md5_s[I]) | (a >> (32 - md5_s[I])));
}

template <int I, typename V>
[[gnu::always_inline]] inline void md5_lane_four(V& a, V& b, V& c, V& d, const V* x) {
  md5_lane_step<I>(a, b, c, d, x);
  md5_lane_step<I + 1>(d, a, b, c, x);
  md5_lane_step<I + 2>(c, d, a, b, x);
  md5_lane_step<I + 3>(b, c, d, a, x);
}

template <typename V, int... I>
[[gnu::always_inline]] inline void md5_lane_rounds(V& a, V& b, V& c, V& d, const V* x,
                                                   std::integer_sequence<int, I...>) {
  (md5_lane_four<4 * I>(a, b, c, d, x), ...);
}

// X[W] gets word W of each lane's block: the blocks are loaded as rows of
// vectors and transposed with shuffles.
template <typename V, int L>
[[gnu::always_inline]] inline void md5_lane_words(V x[16], const unsigned char* const p[L]) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The shuffles below copy message bytes straight into words, which is right only on a
  // little-endian host; others use the scalar loop at the end.
  if constexpr (L == 4) {
    for (int q = 0; q < 4; ++q) {
      V r[4];
      // Row q of a lane is its words 4q..4q+3. memcpy allows messages at any address.
      for (int j = 0; j < 4; ++j) memcpy(&r[j], p[j] + 16 * q, sizeof(V));
      // Interleaves pairs of lanes: t0 is word 0 of lanes 0 and 1, then word 1 of lanes 0 and 1;
      // t2 is the same for lanes 2 and 3.
      V t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
      V t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
      V t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
      V t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
      // The low halves of t0 and t2 join to word 4q of lanes 0, 1, 2, 3; the high halves give word
      // 4q + 1.
      x[4 * q] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
      x[4 * q + 1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
      x[4 * q + 2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
      x[4 * q + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
    return;
  } else if constexpr (L == 8) {
    // A 32-byte vector holds half a block, so h = 0 yields words 0..7 and h = 1 words 8..15.
    for (int h = 0; h < 2; ++h) {
      V r[8];
      for (int j = 0; j < 8; ++j) memcpy(&r[j], p[j] + 32 * h, sizeof(V));
      V t[8], u[8];
      for (int k = 0; k < 4; ++k) {
        // These shuffles stay within the 128-bit halves: for k = 0 the result is word 0 of lanes 0
        // and 1, word 1 of both, then words 4 and 5 in the same way.
        t[2 * k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * k + 1] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
      }
      // u[0..3]: words 0/4, 1/5, 2/6, 3/7 of lanes 0-3; u[4..7] of lanes 4-7.
      for (int k = 0; k < 2; ++k) {
        u[4 * k] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 1] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * k + 2] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * k + 3] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
      }
      for (int k = 0; k < 4; ++k) {
        // Joins the halves across lanes: the low half of u[0] has word 0 of lanes 0-3 and that of
        // u[4] word 0 of lanes 4-7, together x[0]. The high halves give x[4].
        x[8 * h + k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        x[8 * h + k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
      }
    }
    return;
  } else if constexpr (L == 16) {
    V r[16], t[16], u[16];
    // One vector holds a lane's whole block, so a single pass yields all 16 words.
    for (int j = 0; j < 16; ++j) memcpy(&r[j], p[j], sizeof(V));
    for (int k = 0; k < 8; ++k) {
      // Same interleaving as with eight lanes, now in four 128-bit parts: pairs of lanes here,
      // groups of four lanes in u.
      t[2 * k] =
          __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12, 28, 13, 29);
      t[2 * k + 1] =
          __builtin_shufflevector(r[2 * k], r[2 * k + 1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14, 30, 15, 31);
    }
    // u[4 * G + c]: in its 128-bit part q, word 4q + c of lanes 4G..4G+3.
    for (int g = 0; g < 4; ++g) {
      u[4 * g] =
          __builtin_shufflevector(t[4 * g], t[4 * g + 2], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
      u[4 * g + 1] =
          __builtin_shufflevector(t[4 * g], t[4 * g + 2], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
      u[4 * g + 2] =
          __builtin_shufflevector(t[4 * g + 1], t[4 * g + 3], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
      u[4 * g + 3] = __builtin_shufflevector(t[4 * g + 1], t[4 * g + 3], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14,
                                             15, 30, 31);
    }
    for (int c = 0; c < 4; ++c) {
      // p0 and r0 gather parts 0 and 1 of the four lane groups, q0 and s0 parts 2 and 3. For c =
      // 0, p0 therefore has words 0 and 4 of lanes 0-7, and r0 the same words of lanes 8-15.
      V p0 = __builtin_shufflevector(u[c], u[4 + c], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
      V q0 = __builtin_shufflevector(u[c], u[4 + c], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
      V r0 = __builtin_shufflevector(u[8 + c], u[12 + c], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
      V s0 = __builtin_shufflevector(u[8 + c], u[12 + c], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
      // Picks one part from every lane group, in lane order: the even parts of p0 and r0 are word
      // c, the odd ones word 4 + c. q0 and s0 give words 8 + c and 12 + c likewise.
      x[c] = __builtin_shufflevector(p0, r0, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
      x[4 + c] = __builtin_shufflevector(p0, r0, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
      x[8 + c] = __builtin_shufflevector(q0, s0, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27);
      x[12 + c] = __builtin_shufflevector(q0, s0, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
    }
    return;
  }
#endif
  // Gives the same layout one word at a time, x[w][j] being word w of lane j, without relying on
  // the host's byte order.
  for (int w = 0; w < 16; ++w)
    for (int j = 0; j < L; ++j) x[w][j] = load_le(p[j] + 4 * w);
}

// BLOCKS 64-byte blocks from each lane's P, which moves on by STEP[lane]
// bytes a block (0 for a lane that only repeats a dummy block).
template <typename V, int L>
[[gnu::always_inline]] inline void md5_lane_blocks(uint32_t state[4][L], const unsigned char* p[L],
                                                   const size_t step[L], size_t blocks) {
  V a, b, c, d;
  // STATE is indexed by word first and lane second, so each row fills one vector. The vectors then
  // carry the state across all blocks and are written back once at the end.
  for (int j = 0; j < L; ++j) {
    a[j] = state[0][j];
    b[j] = state[1][j];
    c[j] = state[2][j];
    d[j] = state[3][j];
  }
  for (; blocks > 0; --blocks) {
    V x[16];
    md5_lane_words<V, L>(x, p);
    // The block is already in x, so the pointers can move on here. P is the caller's array:
    // md5_group finds its pointers advanced when this returns and goes on from them.
    for (int j = 0; j < L; ++j) p[j] += step[j];
    // The state before the block is added back after the 64 steps, as md5_block does through ctx.
    V sa = a, sb = b, sc = c, sd = d;
    md5_lane_rounds(a, b, c, d, x, std::make_integer_sequence<int, 16>());
    a += sa;
    b += sb;
    c += sc;
    d += sd;
  }
  for (int j = 0; j < L; ++j) {
    state[0][j] = a[j];
    state[1][j] = b[j];
    state[2][j] = c[j];
    state[3][j] = d[j];
  }
}

// Needs no target attribute and is the choice on every processor where nothing wider can be used.
void md5_blocks_4(uint32_t state[4][4], const unsigned char* p[4], const size_t step[4], size_t blocks) {
  md5_lane_blocks<md5_v4, 4>(state, p, step, blocks);
}

#if defined(__x86_64__)
// May be called only where AVX2 is usable. The lane count is capped by md5_widest before this
// function is picked.
__attribute__((target("avx2"))) void md5_blocks_8(uint32_t state[4][8], const unsigned char* p[8], const size_t step[8],
                                                  size_t blocks) {
  md5_lane_blocks<md5_v8, 8>(state, p, step, blocks);
}

// As above for AVX-512F: reached only with 16 lanes, which md5_widest must allow.
__attribute__((target("avx512f"))) void md5_blocks_16(uint32_t state[4][16], const unsigned char* p[16],
                                                      const size_t step[16], size_t blocks) {
  md5_lane_blocks<md5_v16, 16>(state, p, step, blocks);
}

// How many lanes the processor's widest usable vectors hold.
size_t widest_md5_lanes() {
  unsigned int a, b, c, d;
  // Leaf 7 is absent on older processors; the call then returns 0 and four lanes remain.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 4;
  // The flags are copied out now because the next query overwrites the same four variables.
  bool avx2 = (b >> 5) & 1, avx512 = (b >> 16) & 1;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 4;
  bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
  // xgetbv is an invalid instruction unless osxsave is set, so this test has to come before it.
  if (!avx2 || !osxsave || !avx) return 4;
  // The operating system must save the registers' upper parts.
  uint32_t lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // Bits 1 and 2 stand for the XMM and YMM registers. Both must be enabled by the system, whatever
  // the processor itself supports.
  if ((lo & 6) != 6) return 4;
  // Bits 5 to 7 cover the mask registers and the 512-bit state. With avx512 set, a low byte of
  // 0xe7 gives 16 lanes, while 0x07 gives 8.
  return avx512 && (lo & 0xe0) == 0xe0 ? 16 : 8;
}
// Set during static initialisation and read as 0 before that. The side-by-side functions must not
// run from an earlier initialiser, as their loops advance by this number.
const size_t md5_widest = widest_md5_lanes();
#else
const size_t md5_widest = 4;
#endif

// Idle lanes read this block again and again with a step of 0, so 64 bytes are enough for any run
// length.
constexpr unsigned char md5_dummy_block[64] = {};

// Whole blocks of up to L messages side by side; a lane whose message has
// fewer blocks left than the others hashes a dummy block into a throw-away
// state meanwhile.
// Each lane starts from the state at OUT and leaves its own there.
template <int L>
void md5_group(const unsigned char* const* data, const size_t* lens, size_t count, uint32_t out[][4],
               void (*blocks_fn)(uint32_t[4][L], const unsigned char* [L], const size_t[L], size_t)) {
  uint32_t state[4][L];
  const unsigned char* p[L];
  size_t left[L];
  for (int j = 0; j < L; ++j) {
    const bool used = static_cast<size_t>(j) < count;
    // OUT has only COUNT entries. Unused lanes get the MD5 start values just to be initialised;
    // their results are never copied out.
    state[0][j] = used ? out[j][0] : 0x67452301;
    state[1][j] = used ? out[j][1] : 0xEFCDAB89;
    state[2][j] = used ? out[j][2] : 0x98BADCFE;
    state[3][j] = used ? out[j][3] : 0x10325476;
    p[j] = static_cast<size_t>(j) < count ? data[j] : md5_dummy_block;
    // Counted in whole blocks; leftover bytes of a length would be ignored, hence the callers pass
    // multiples of 64.
    left[j] = static_cast<size_t>(j) < count ? lens[j] / 64 : 0;
  }
  for (;;) {
    // The run length is the smallest nonzero remainder, so no lane reads past its message. With 2,
    // 5, 0, 5 blocks left the runs are 2 and then 3. Every run finishes at least one lane, so the
    // loop ends.
    size_t m = 0;
    for (int j = 0; j < L; ++j)
      if (left[j] != 0 && (m == 0 || left[j] < m)) m = left[j];
    if (m == 0) break;
    size_t step[L];
    uint32_t saved[4][L];
    for (int j = 0; j < L; ++j) {
      step[j] = left[j] != 0 ? 64 : 0;
      if (left[j] == 0) {
        // The vector code updates all lanes, including the finished ones, so their state is set
        // aside before the run and put back after it.
        for (int k = 0; k < 4; ++k) saved[k][j] = state[k][j];
        // A finished lane's pointer stands at the end of its message and must not be read there.
        p[j] = md5_dummy_block;
      }
    }
    blocks_fn(state, p, step, m);
    for (int j = 0; j < L; ++j) {
      if (left[j] != 0) {
        left[j] -= m;
      } else {
        for (int k = 0; k < 4; ++k) state[k][j] = saved[k][j];
      }
    }
  }
  for (size_t j = 0; j < count; ++j)
    for (int k = 0; k < 4; ++k) out[j][k] = state[k][j];
}

// ---- SHA-1 ----

template <int I>
inline void sha1_step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, const uint32_t* w) {
  uint32_t f, k;
  // The constants are per 20 steps. The first function picks c where b has a 1 and d elsewhere,
  // written with one operation fewer than the usual form.
  if constexpr (I < 20) {
    f = d ^ (b & (c ^ d));
    k = 0x5a827999;
  } else if constexpr (I < 40) {
    f = b ^ c ^ d;
    k = 0x6ed9eba1;
  } else if constexpr (I < 60) {
    // Majority of b, c and d: a bit is set when at least two of them have it.
    f = (b & c) | (d & (b | c));
    k = 0x8f1bbcdc;
  } else {
    f = b ^ c ^ d;
    k = 0xca62c1d6;
  }
  // e becomes the new leading value and b is rotated in place. sha1_five then renames the
  // registers instead of moving them.
  e += rol(a, 5) + f + k + w[I];
  b = rol(b, 30);
}

template <int I>
inline void sha1_five(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, const uint32_t* w) {
  // After five steps the names are back in their first roles, so groups of five can follow each
  // other with unchanged arguments.
  sha1_step<I>(a, b, c, d, e, w);
  sha1_step<I + 1>(e, a, b, c, d, w);
  sha1_step<I + 2>(d, e, a, b, c, w);
  sha1_step<I + 3>(c, d, e, a, b, w);
  sha1_step<I + 4>(b, c, d, e, a, w);
}

// Sixteen groups of five, run in order by the comma fold, make the 80 steps.
template <int... I>
inline void sha1_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, const uint32_t* w,
                        std::integer_sequence<int, I...>) {
  (sha1_five<5 * I>(a, b, c, d, e, w), ...);
}

void sha1_block_portable(uint32_t state[5], const unsigned char* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be(p + 4 * i);
  // Expands 16 words to 80. It must run upwards, since w[i] needs w[i - 3], which from i = 19 on
  // is itself an expanded word.
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  sha1_rounds(a, b, c, d, e, w, std::make_integer_sequence<int, 16>());
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#if defined(__x86_64__)
// The processor's SHA-1 instructions, four rounds at a time. Group G of
// rounds 4G..4G+3 takes message vector G % 4 and prepares the later ones.
template <int G>
__attribute__((target("sha,sse4.1"))) inline void sha1_group(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i* msg) {
  // Selects the round function and constant inside the instruction. Five groups are 20 rounds, so
  // groups 0-4 use 0 and groups 15-19 use 3.
  constexpr int f = G / 5;
  // e0 and e1 swap roles from group to group: one feeds these rounds while the other keeps the
  // state from which the next group derives its E.
  __m128i& current = G % 2 == 0 ? e0 : e1;
  __m128i& next = G % 2 == 0 ? e1 : e0;
  // In the first group E is at hand and is simply added. Later, E is the A of four rounds ago
  // rotated by 30, which sha1nexte computes from the saved state.
  if constexpr (G == 0)
    current = _mm_add_epi32(current, msg[0]);
  else
    current = _mm_sha1nexte_epu32(current, msg[G % 4]);
  // Has to be saved before the rounds below overwrite abcd.
  next = abcd;
  // Last of three steps preparing a message vector. The one for group 4 is begun by msg1 in group
  // 1, XORed in group 2 and completed here in group 3, just before its use. The bounds on G stop
  // the work once the vector for group 19 is done.
  if constexpr (G >= 3 && G <= 18) msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], msg[G % 4]);
  abcd = _mm_sha1rnds4_epu32(abcd, current, f);
  if constexpr (G >= 1 && G <= 16) msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], msg[G % 4]);
  if constexpr (G >= 2 && G <= 17) msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], msg[G % 4]);
}

template <int... G>
__attribute__((target("sha,sse4.1"))) inline void sha1_groups(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i* msg,
                                                              std::integer_sequence<int, G...>) {
  (sha1_group<G>(abcd, e0, e1, msg), ...);
}

__attribute__((target("sha,sse4.1"))) void sha1_blocks_native(uint32_t state[5], const unsigned char* p,
                                                              size_t blocks) {
  // Reverses all 16 bytes, which turns big-endian words into native ones and puts the first word
  // in the top lane, where the SHA instructions expect it.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1b reverses the four words, so A is in the top lane; the same shuffle restores the order
  // when the state is stored.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  // E sits alone in the top lane, matching where the first group adds it to the message.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, p += 64) {
    __m128i abcd_saved = abcd, e_saved = e0, e1;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), reverse);
    sha1_groups(abcd, e0, e1, msg, std::make_integer_sequence<int, 20>());
    // Group 19 left the state from before its rounds in e0. Its A rotated by 30 is the final E,
    // and the same instruction adds the E saved at the start of the block.
    e0 = _mm_sha1nexte_epu32(e0, e_saved);
    abcd = _mm_add_epi32(abcd, abcd_saved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// Besides the SHA instructions, the native code needs SSSE3 for the byte shuffle and SSE4.1 for
// the extract. A query that fails means the portable code is used.
bool has_sha_instructions() {
  unsigned int a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  bool sha = (b >> 29) & 1;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  return sha && ssse3 && sse41;
}

// Still false before static initialisation reaches it; a digest taken that early uses the portable
// code and comes out the same.
const bool native_sha1 = has_sha_instructions();
#endif

// Whole 64-byte blocks at P, any alignment.
void sha1_blocks(sha1_ctx* ctx, const unsigned char* p, size_t blocks) {
  // The native code loads four state words with one unaligned read, so the fields are gathered
  // into an array and written back afterwards.
  uint32_t state[5] = {ctx->A, ctx->B, ctx->C, ctx->D, ctx->E};
#if defined(__x86_64__)
  if (native_sha1) {
    sha1_blocks_native(state, p, blocks);
  } else
#endif
  {
    for (size_t i = 0; i < blocks; ++i) sha1_block_portable(state, p + 64 * i);
  }
  ctx->A = state[0];
  ctx->B = state[1];
  ctx->C = state[2];
  ctx->D = state[3];
  ctx->E = state[4];
}

// What differs between the two digests, for the shared buffering code.
struct Md5_traits {
  using ctx = md5_ctx;
  // Selects the byte order, and with it the word order, of the bit length in the padding.
  static constexpr bool big_endian = false;
  // MD5 keeps a full 64-byte remainder buffered; SHA-1 processes it at once.
  static constexpr bool flush_full_buffer = false;
  static void blocks(ctx* c, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) md5_block(c, p + 64 * i);
  }
  // Writes the chaining state as it stands, 16 bytes, without padding; finish calls it after the
  // last block.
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
  static void blocks(ctx* c, const unsigned char* p, size_t n) { sha1_blocks(c, p, n); }
  static void result(const ctx* c, unsigned char* out) {
    store_be(out, c->A);
    store_be(out + 4, c->B);
    store_be(out + 8, c->C);
    store_be(out + 12, c->D);
    store_be(out + 16, c->E);
  }
};

// LEN must be a multiple of 64: all of it is counted but only whole blocks are hashed. Bytes still
// in the buffer are neither hashed nor counted here.
template <typename T>
void add_blocks(const void* data, size_t len, typename T::ctx* ctx) {
  add_count(ctx->total, len);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  T::blocks(ctx, p, len / 64);
}

template <typename T>
void add_bytes(const void* data, size_t len, typename T::ctx* ctx) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Earlier bytes come first in the message, so a partly filled buffer is topped up before new
  // data is hashed directly.
  if (ctx->buflen != 0) {
    size_t left = ctx->buflen;
    // Fills up to 128 bytes, two blocks. With 60 buffered and 100 new, 68 are added, both blocks
    // are hashed and the other 32 go on below.
    size_t add = 128 - left > len ? len : 128 - left;
    memcpy(ctx->buffer + left, p, add);
    ctx->buflen += add;
    // Exactly 64 bytes stay buffered at this point; finish copes with that by padding to 128.
    if (ctx->buflen > 64) {
      size_t whole = ctx->buflen & ~size_t(63);
      add_blocks<T>(ctx->buffer, whole, ctx);
      ctx->buflen &= 63;
      memmove(ctx->buffer, ctx->buffer + whole, ctx->buflen);
    }
    p += add;
    len -= add;
  }
  // Anything left over here means the buffer was emptied above, so it is free as scratch space for
  // the loop below.
  bool more = T::flush_full_buffer ? len >= 64 : len > 64;
  if (more) {
    // Word-aligned data is hashed where it lies, in one call; other data goes through the buffer
    // block by block.
    if (reinterpret_cast<uintptr_t>(p) % 4 == 0) {
      size_t whole = len & ~size_t(63);
      add_blocks<T>(p, whole, ctx);
      p += whole;
      len -= whole;
    } else {
      // Stops with 1 to 64 bytes left, which the tail step stores.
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
    // For SHA-1 an unaligned remainder can be a full 64 bytes, which is hashed here and leaves the
    // buffer empty.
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
  // Buffered bytes were left out of the count until now.
  add_count(ctx->total, bytes);
  // The 0x80 byte and the 8 length bytes must fit. With 55 bytes buffered one padding byte
  // completes the block; with 56 a second block is needed, so the buffer has to hold 128 bytes.
  size_t size = bytes < 56 ? 64 : 128;
  memcpy(ctx->buffer + bytes, fill_block, size - 8 - bytes);
  // The length is stored in bits, so the 64-bit byte count is shifted by 3 across both words: a
  // low word of 0x20000000 gives lo 0 and hi 1.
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
  // buflen and the state are not reset, so the context needs its start function again before
  // another message.
  ctx->total[0] = saved[0];
  ctx->total[1] = saved[1];
  T::result(ctx, static_cast<unsigned char*>(result));
  return result;
}

// Reads from the stream's current position to its end. Returns 0 with the digest in RESULT, or 1
// on a read error with RESULT untouched; the stream stays open.
template <typename T>
int of_stream(FILE* stream, void* result, void (*start)(typename T::ctx*)) {
  constexpr size_t block_size = 4096;
  unsigned char buffer[block_size];
  typename T::ctx ctx;
  start(&ctx);
  for (;;) {
    size_t sum = 0;
    for (;;) {
      // fread may deliver less than asked for, so pieces are gathered until the block is full.
      size_t n = fread(buffer + sum, 1, block_size - sum, stream);
      sum += n;
      if (sum == block_size) break;
      if (n == 0) {
        // A return of 0 can mean end or error. A read that fails later still ends up here, since
        // the loop goes on until nothing arrives.
        if (ferror(stream)) return 1;
        goto last;
      }
      if (T::flush_full_buffer && feof(stream)) goto last;
    }
    // 4096 is a multiple of 64, so nothing is buffered between rounds and add_blocks can be used
    // directly.
    add_blocks<T>(buffer, block_size, &ctx);
    continue;
  last:
    // SUM is 0 for an empty stream or one that ends on a 4096-byte edge; then just the padding is
    // hashed.
    if (sum > 0) add_bytes<T>(buffer, sum, &ctx);
    finish<T>(&ctx, result);
    return 0;
  }
}

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    // Eight bit steps, high bit first. For i = 1 seven shifts bring the bit to the top and the
    // eighth drops it and XORs in the polynomial, giving 0x04C11DB7.
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    t[i] = c;
  }
  return t;
}

constexpr auto crc_table = make_crc_table();
// Entry 2 reaches the top one step sooner, so the polynomial is shifted once more: 0x04C11DB7 << 1
// = 0x09823B6E.
static_assert(crc_table[1] == 0x04C11DB7u && crc_table[2] == 0x09823B6Eu);

}  // namespace

// Must come before anything else is done with the context; the four words are MD5's standard start
// values.
void md5_start(md5_ctx* ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xEFCDAB89;
  ctx->C = 0x98BADCFE;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

// Call with a multiple of 64 bytes and nothing buffered, else the blocks would be hashed ahead of
// the buffered bytes.
void md5_add_blocks(const void* data, size_t len, md5_ctx* ctx) { add_blocks<Md5_traits>(data, len, ctx); }
void md5_add_bytes(const void* data, size_t len, md5_ctx* ctx) { add_bytes<Md5_traits>(data, len, ctx); }
void* md5_finish_digest(md5_ctx* ctx, void* result) { return finish<Md5_traits>(ctx, result); }
// Gives the state after the blocks hashed so far; buffered bytes and padding are not included,
// unlike in md5_finish_digest.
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

size_t md5_lanes() { return md5_widest; }

// The contexts in a group must be distinct: each lane starts from a copy of its context, so the
// same one given twice would keep just the later lane's state.
void md5_add_blocks_side_by_side(md5_ctx* const* ctxs, const void* const* data, const size_t* lens, size_t count,
                                 size_t lanes) {
  // 0 or more than the processor allows means the widest. Otherwise pass 4, 8 or 16, because the
  // group size and the function chosen below both follow from this number.
  lanes = lanes != 0 && lanes <= md5_widest ? lanes : md5_widest;
  for (size_t first = 0; first < count; first += lanes) {
    size_t n = std::min(lanes, count - first);
    const unsigned char* group[16];
    uint32_t state[16][4];
    for (size_t j = 0; j < n; ++j) {
      const md5_ctx* ctx = ctxs[first + j];
      // Checked before the group is hashed: the lanes start at a block edge and never look at
      // ctx->buffer.
      internal_assert(ctx->buflen == 0 && lens[first + j] % 64 == 0);
      group[j] = static_cast<const unsigned char*>(data[first + j]);
      state[j][0] = ctx->A;
      state[j][1] = ctx->B;
      state[j][2] = ctx->C;
      state[j][3] = ctx->D;
    }
#if defined(__x86_64__)
    if (lanes == 16)
      md5_group<16>(group, lens + first, n, state, md5_blocks_16);
    else if (lanes == 8)
      md5_group<8>(group, lens + first, n, state, md5_blocks_8);
    else
#endif
      md5_group<4>(group, lens + first, n, state, md5_blocks_4);
    for (size_t j = 0; j < n; ++j) {
      md5_ctx* ctx = ctxs[first + j];
      ctx->A = state[j][0];
      ctx->B = state[j][1];
      ctx->C = state[j][2];
      ctx->D = state[j][3];
      // The lanes update just the four state words, so the length is counted here for the later
      // padding.
      add_count(ctx->total, lens[first + j]);
    }
  }
}

void md5_of_buffers(const void* const* data, const size_t* lens, size_t count, void* results, size_t lanes) {
  unsigned char* out = static_cast<unsigned char*>(results);
  // Settled here too, so that every call below is given exactly one group and the arrays of 16
  // suffice.
  lanes = lanes != 0 && lanes <= md5_widest ? lanes : md5_widest;
  for (size_t first = 0; first < count; first += lanes) {
    size_t n = std::min(lanes, count - first);
    md5_ctx ctx[16];
    md5_ctx* each[16];
    size_t whole[16];
    for (size_t j = 0; j < n; ++j) {
      md5_start(&ctx[j]);
      each[j] = &ctx[j];
      // Length rounded down to whole blocks: 200 bytes give 192 side by side and a tail of 8.
      whole[j] = lens[first + j] & ~size_t(63);
    }
    md5_add_blocks_side_by_side(each, data + first, whole, n, lanes);
    for (size_t j = 0; j < n; ++j) {
      // The whole blocks are done; the tail and the padding go the usual way.
      md5_add_bytes(static_cast<const unsigned char*>(data[first + j]) + whole[j], lens[first + j] - whole[j], &ctx[j]);
      // Digests are packed 16 bytes apart in the order of the inputs, whatever the lane count.
      md5_finish_digest(&ctx[j], out + 16 * (first + j));
    }
  }
}

void sha1_start(sha1_ctx* ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xEFCDAB89;
  ctx->C = 0x98BADCFE;
  ctx->D = 0x10325476;
  ctx->E = 0xC3D2E1F0;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

// Same conditions as for md5_add_blocks: whole blocks and an empty buffer.
void sha1_add_blocks(const void* data, size_t len, sha1_ctx* ctx) { add_blocks<Sha1_traits>(data, len, ctx); }
void sha1_add_bytes(const void* data, size_t len, sha1_ctx* ctx) { add_bytes<Sha1_traits>(data, len, ctx); }
void* sha1_finish_digest(sha1_ctx* ctx, void* result) { return finish<Sha1_traits>(ctx, result); }
// Writes 20 bytes, big-endian, from the present state without padding it.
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

// No starting value or final inversion is applied, so a result can be passed back as CRC to
// continue over the next piece. Length 0 returns CRC unchanged.
uint32_t crc32_msb_update(const unsigned char* data, uint32_t len, uint32_t crc) {
  // The top byte of crc XORed with the data byte is at most 255, so it stays within the table.
  // From crc 0, a byte of 1 gives entry 1, 0x04C11DB7.
  for (uint32_t i = 0; i < len; ++i) crc = (crc << 8) ^ crc_table[(crc >> 24) ^ data[i]];
  return crc;
}
