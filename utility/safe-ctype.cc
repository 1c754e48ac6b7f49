// The character tables, computed at compile time so that they are complete
// before any static initialiser runs.
#include "utility/safe-ctype.h"

#include <array>

namespace {

// The tests are independent and their bits add up: 'a' gets lower, print, xdigit and idst, 0x318
// in all, while '_' is both punct and idst.
constexpr uint16_t class_of(int c) {
  // Bytes from 0x80 up belong to no class, so every class test on them is false.
  if (c >= 0x80) return 0;
  uint16_t m = 0;
  bool lower = c >= 'a' && c <= 'z';
  bool upper = c >= 'A' && c <= 'Z';
  bool digit = c >= '0' && c <= '9';
  if (c == ' ' || c == '\t') m |= sch_blank;
  if (c < 0x20 || c == 0x7f) m |= sch_cntrl;
  if (digit) m |= sch_digit;
  if (lower) m |= sch_lower;
  if (upper) m |= sch_upper;
  if (c >= 0x20 && c <= 0x7e) {
    m |= sch_print;
    if (!lower && !upper && !digit && c != ' ') m |= sch_punct;
  }
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) m |= sch_space;
  if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) m |= sch_xdigit;
  if (lower || upper || c == '_') m |= sch_idst;
  if (c == '\n' || c == '\r') m |= sch_vsp;
  // NUL is in this class but not in sch_space. Apart from it, sch_vsp and sch_nvsp split the six
  // sch_space characters between them.
  if (c == 0 || c == '\t' || c == '\v' || c == '\f' || c == ' ') m |= sch_nvsp;
  return m;
}

constexpr std::array<uint16_t, 256> make_classes() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = class_of(i);
  return t;
}

constexpr std::array<unsigned char, 256> make_lower() {
  std::array<unsigned char, 256> t{};
  // Only 'A' to 'Z' move, 65 to 97 for example; other bytes map to themselves.
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  return t;
}

constexpr std::array<unsigned char, 256> make_hex() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) {
    // 99 lies above the largest digit value, 15, and hex_p compares with this same number, so the
    // two must change together.
    t[i] = 99;
    if (i >= '0' && i <= '9') t[i] = static_cast<unsigned char>(i - '0');
    if (i >= 'a' && i <= 'f') t[i] = static_cast<unsigned char>(i - 'a' + 10);
    if (i >= 'A' && i <= 'F') t[i] = static_cast<unsigned char>(i - 'A' + 10);
  }
  return t;
}

constexpr auto classes = make_classes();
constexpr auto lower = make_lower();
constexpr auto hex = make_hex();

}  // namespace

// R256 names E without fixing it, so each table redefines E before expanding R256 again. The
// header's extern declaration gives these const arrays external linkage.
const uint16_t _sch_istable[256] = {
#define E(i) classes[i]
#define R16(b)                                                                                               \
  E(b), E(b + 1), E(b + 2), E(b + 3), E(b + 4), E(b + 5), E(b + 6), E(b + 7), E(b + 8), E(b + 9), E(b + 10), \
      E(b + 11), E(b + 12), E(b + 13), E(b + 14), E(b + 15)
#define R256                                                                                                      \
  R16(0), R16(16), R16(32), R16(48), R16(64), R16(80), R16(96), R16(112), R16(128), R16(144), R16(160), R16(176), \
      R16(192), R16(208), R16(224), R16(240)
    R256};
#undef E
#define E(i) lower[i]
const unsigned char sch_tolower_table[256] = {R256};
#undef E
#define E(i) hex[i]
const unsigned char hex_digit_value_table[256] = {R256};
#undef E

// The hex table is constant-initialised, so a call has nothing to do.
void init_hex_value_table() {}
