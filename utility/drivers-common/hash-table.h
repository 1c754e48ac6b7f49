// The prime sizes of the option code's hash tables, with the multipliers
// that reduce a hash modulo a prime without a division.
#ifndef UTILITY_DRIVERS_COMMON_HASH_TABLE_H
#define UTILITY_DRIVERS_COMMON_HASH_TABLE_H

#include <cstdint>

// Index of the smallest table prime not below N; an internal error past
// the last one.
unsigned hash_table_higher_prime_index(unsigned long n);

namespace utility_drivers_common {

struct prime_entry {
  uint32_t prime;
  uint32_t multiplier;
  uint32_t multiplier_m2;  // for prime - 2
  uint32_t shift;
};

inline constexpr unsigned prime_table_size = 30;
extern const prime_entry prime_table[prime_table_size];

// X mod the prime of row INDEX, and X mod (prime - 2).
inline uint32_t mul_mod(uint32_t x, uint32_t y, uint32_t multiplier, uint32_t shift) {
  uint32_t t = uint32_t((uint64_t(x) * multiplier) >> 32);
  uint32_t q = (t + ((x - t) >> 1)) >> shift;
  return x - q * y;
}
inline uint32_t hash_table_mod1(uint32_t x, unsigned index) {
  const prime_entry& p = prime_table[index];
  return mul_mod(x, p.prime, p.multiplier, p.shift);
}
inline uint32_t hash_table_mod2(uint32_t x, unsigned index) {
  const prime_entry& p = prime_table[index];
  return 1 + mul_mod(x, p.prime - 2, p.multiplier_m2, p.shift);
}

}  // namespace utility_drivers_common

#endif
