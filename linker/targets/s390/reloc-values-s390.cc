// The s390 relocation fields. Every check of the supplement reads the value
// as a signed number of the ELF class's width; a field that fails its check
// keeps the bytes it had, so that the error names a place whose contents
// still show the input.
#include "linker/targets/s390/reloc-values-s390.h"

#include <type_traits>

namespace quarry::s390 {

namespace {

// Stores the low WIDTH bytes of VALUE, most significant first; higher bits are dropped, so a
// caller that cares checks the range beforehand. Width 3 serves the 24-bit field: 0x123456 becomes
// 12 34 56.
void put_be(unsigned char* place, unsigned int width, uint64_t value) {
  for (unsigned int i = 0; i < width; ++i) place[i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

bool in_range(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

}  // namespace

// Counts whole bytes from the place, not value bits: a 12-bit field shares its halfword with bits
// that must be kept, so it needs both bytes.
unsigned int field_bytes(Field field) {
  switch (field) {
    case Field::none:
      return 0;
    case Field::byte8:
      return 1;
    case Field::low12:
    case Field::half16:
    case Field::pc16:
    case Field::dbl12:
    case Field::dbl16:
      return 2;
    case Field::dbl24:
      return 3;
    case Field::disp20:
    case Field::word32:
    case Field::data32:
    case Field::pc32:
    case Field::dbl32:
      return 4;
    case Field::dword64:
    case Field::pc64:
      return 8;
  }
  return 0;
}

// VALUE is the full target address even for the PC-relative fields, since P is subtracted here.
// Each case tests its range before it touches a byte.
template <int size>
Field_result write_field(Field field, unsigned char* place, uint64_t room, uint64_t value, uint64_t p) {
  using Address = std::conditional_t<size == 64, uint64_t, uint32_t>;
  using Signed = std::make_signed_t<Address>;
  // Comes first because the 12-bit and 20-bit cases also read the place. A three-byte field with
  // two bytes of room stops here.
  if (room < field_bytes(field)) return Field_result::bad_offset;
  const Address v = static_cast<Address>(value);
  // The sign is that of the class's width: for size 32, 0xfffffff0 is -16.
  const int64_t sv = static_cast<Signed>(v);
  // The subtraction wraps at the class's width: for size 32, value 0x10 and p 0xfffffff0 give
  // 0x20.
  const Address d = static_cast<Address>(v - static_cast<Address>(p));
  const int64_t sd = static_cast<Signed>(d);
  switch (field) {
    case Field::none:
      return Field_result::written;
    case Field::byte8:
      // Takes both readings of a byte, so -1 and 255 pass and store the same 0xff.
      if (!in_range(sv, -0x80, 0xff)) return Field_result::overflow;
      place[0] = static_cast<unsigned char>(v);
      return Field_result::written;
    case Field::low12:
      // The test is on the unsigned value, so a negative one fails as a very large number.
      if (v > 0xfff) return Field_result::overflow;
      place[0] = static_cast<unsigned char>((place[0] & 0xf0) | ((v >> 8) & 0x0f));
      place[1] = static_cast<unsigned char>(v);
      return Field_result::written;
    case Field::half16:
      if (!in_range(sv, -0x8000, 0x7fff)) return Field_result::overflow;
      put_be(place, 2, v);
      return Field_result::written;
    case Field::disp20:
      if (!in_range(sv, -0x80000, 0x7ffff)) return Field_result::overflow;
      // For 0x12345 the low nibble here becomes 3, the next byte 0x45 and the third 0x12; the high
      // nibble stays.
      place[0] = static_cast<unsigned char>((place[0] & 0xf0) | ((v >> 8) & 0x0f));
      place[1] = static_cast<unsigned char>(v);
      place[2] = static_cast<unsigned char>(v >> 12);
      return Field_result::written;
    case Field::word32:
      put_be(place, 4, v);
      return Field_result::written;
    case Field::data32:
      if (size == 64 && !in_range(sv, -0x80000000LL, 0xffffffffLL)) return Field_result::overflow;
      put_be(place, 4, v);
      return Field_result::written;
    case Field::dword64:
      // A 31-bit value is zero-extended.
      put_be(place, 8, v);
      return Field_result::written;
    case Field::pc16:
      if (!in_range(sd, -0x8000, 0x7fff)) return Field_result::overflow;
      put_be(place, 2, d);
      return Field_result::written;
    case Field::pc32:
      // Can fail only for size 64; a 32-bit distance is already within these bounds.
      if (!in_range(sd, -0x80000000LL, 0x7fffffffLL)) return Field_result::overflow;
      put_be(place, 4, d);
      return Field_result::written;
    case Field::pc64:
      put_be(place, 8, d);
      return Field_result::written;
    case Field::dbl12:
      if ((d & 1) != 0 || !in_range(sd, -0x1000, 0xfff)) return Field_result::overflow;
      // Shifting the signed distance keeps its sign: -4 is -2 halfwords, stored as nibble 0xf and
      // byte 0xfe.
      place[0] = static_cast<unsigned char>((place[0] & 0xf0) | ((sd >> 9) & 0x0f));
      place[1] = static_cast<unsigned char>(sd >> 1);
      return Field_result::written;
    case Field::dbl16:
      if ((d & 1) != 0 || !in_range(sd, -0x10000, 0xffff)) return Field_result::overflow;
      put_be(place, 2, static_cast<uint64_t>(sd >> 1));
      return Field_result::written;
    case Field::dbl24:
      if ((d & 1) != 0 || !in_range(sd, -(int64_t{1} << 24), (int64_t{1} << 24) - 1)) return Field_result::overflow;
      put_be(place, 3, static_cast<uint64_t>(sd >> 1));
      return Field_result::written;
    case Field::dbl32: {
      // Held in 64 bits so that size 32 does not wrap before the halving: value 0x90000000 and p
      // 0x1000 store 0x47fff800, where sd would be negative.
      int64_t distance;
      if constexpr (size == 64) {
        // A 32-bit halfword count reaches 4 GiB either way.
        if (!in_range(sd, -(int64_t{1} << 32), (int64_t{1} << 32) - 1)) return Field_result::overflow;
        distance = sd;
      } else {
        // The whole 31-bit space is in reach: the distance's sign is
        // whether the target lies below the place.
        distance = static_cast<int64_t>(v) - static_cast<int64_t>(static_cast<Address>(p));
      }
      // The shift rounds down, so 5 stores 2 and -5 stores -3.
      put_be(place, 4, static_cast<uint64_t>(distance >> 1));
      return (d & 1) != 0 ? Field_result::misaligned : Field_result::written;
    }
  }
  return Field_result::written;
}

// The template's body is visible only in this source file, so other sources can link against just
// these two sizes.
template Field_result write_field<32>(Field, unsigned char*, uint64_t, uint64_t, uint64_t);
template Field_result write_field<64>(Field, unsigned char*, uint64_t, uint64_t, uint64_t);

}  // namespace quarry::s390
