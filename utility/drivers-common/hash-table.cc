// The prime table: the largest primes below 2^k for k = 3 ... 32.
#include "utility/drivers-common/hash-table.h"

#include "utility/check.h"

namespace utility_drivers_common {

const prime_entry prime_table[prime_table_size] = {
    {7, 613566757, 2576980379u, 2}, {13, 991146300, 1952257863, 3}, {31, 138547333, 444306962, 4},
    {61, 211227900, 363980280, 5},  {127, 33818641, 103079216, 6},  {251, 85557118, 120742053, 7},
    {509, 25314150, 42356680, 8},   {1021, 12619885, 21074423, 9},  {2039, 18957679, 23193246, 10},
    {4093, 3148034, 5249288, 11},   {8191, 524353, 1573441, 12},    {16381, 786577, 1311121, 13},
    {32749, 2491813, 2754278, 14},  {65521, 983266, 1114402, 15},   {131071, 32769, 98307, 16},
    {262139, 81922, 114692, 17},    {524287, 8193, 24577, 18},      {1048573, 12289, 20481, 19},
    {2097143, 18433, 22529, 20},    {4194301, 3073, 5121, 21},      {8388593, 7681, 8705, 22},
    {16777213, 769, 1281, 23},      {33554393, 4993, 5249, 24},     {67108859, 321, 449, 25},
    {134217689, 1249, 1313, 26},    {268435399, 913, 945, 27},      {536870909, 25, 41, 28},
    {1073741789, 141, 149, 29},     {2147483647, 3, 7, 30},         {4294967291u, 6, 8, 31},
};

}  // namespace utility_drivers_common

using utility_drivers_common::prime_table;
using utility_drivers_common::prime_table_size;

unsigned hash_table_higher_prime_index(unsigned long n) {
  unsigned low = 0, high = prime_table_size;
  while (low != high) {
    unsigned mid = low + (high - low) / 2;
    if (n > prime_table[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  internal_assert(low != prime_table_size);
  return low;
}
