// LEB128 decoding and encoding: the tail decoders behind the one-byte fast
// path, the bounded readers that find the number's end first, and the
// writer and byte count of unsigned values.
#include "linker/output/leb128.h"

#include "linker/base/errors.h"

namespace quarry {

namespace {

constexpr size_t max_leb128_bytes = 11;

// The shared walk: the value's low 64 bits, the bytes consumed and whether
// the number ended before the limit.
uint64_t decode_tail(const unsigned char* bytes, size_t* length, unsigned char first_byte, unsigned char* last_byte,
                     bool* ended) {
  uint64_t value = first_byte & 0x7f;
  size_t count = 1;
  unsigned char byte = first_byte;
  *ended = false;
  while (count < max_leb128_bytes) {
    byte = bytes[count - 1];
    unsigned shift = 7 * static_cast<unsigned>(count);
    if (shift < 64) value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    ++count;
    if ((byte & 0x80) == 0) {
      *ended = true;
      break;
    }
  }
  if (!*ended) report_warning(_("Unusually large LEB128 decoded, debug information may be corrupted"));
  *length = count;
  *last_byte = byte;
  return value;
}

}  // namespace

uint64_t decode_uleb128_tail(const unsigned char* bytes, size_t* length, unsigned char first_byte) {
  unsigned char last;
  bool ended;
  return decode_tail(bytes, length, first_byte, &last, &ended);
}

int64_t decode_sleb128_tail(const unsigned char* bytes, size_t* length, unsigned char first_byte) {
  unsigned char last;
  bool ended;
  uint64_t value = decode_tail(bytes, length, first_byte, &last, &ended);
  size_t bits = 7 * *length;
  if (ended && bits < 64 && (last & 0x40) != 0) value |= ~uint64_t{0} << bits;
  return static_cast<int64_t>(value);
}

namespace {

// The extent first, so that the tail decoders never read past END.
bool leb128_extent(const unsigned char* p, const unsigned char* end, size_t* length) {
  for (const unsigned char* q = p; q < end; ++q) {
    if ((*q & 0x80) == 0) {
      *length = static_cast<size_t>(q - p) + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

bool read_uleb128(const unsigned char** p, const unsigned char* end, uint64_t* value) {
  size_t extent;
  if (!leb128_extent(*p, end, &extent)) return false;
  if (extent > max_leb128_bytes) extent = max_leb128_bytes;
  size_t length = 1;
  *value = extent == 1 ? **p : decode_uleb128_tail(*p + 1, &length, **p);
  *p += extent == 1 ? 1 : length;
  return true;
}

bool read_sleb128(const unsigned char** p, const unsigned char* end, int64_t* value) {
  size_t extent;
  if (!leb128_extent(*p, end, &extent)) return false;
  size_t length = 1;
  if (extent == 1) {
    unsigned char byte = **p;
    *value = (byte & 0x40) != 0 ? static_cast<int64_t>(byte | ~uint64_t{0x7f}) : byte;
  } else {
    *value = decode_sleb128_tail(*p + 1, &length, **p);
  }
  *p += extent == 1 ? 1 : length;
  return true;
}

void append_uleb128(std::vector<unsigned char>* out, uint64_t value) {
  do {
    unsigned char byte = value & 0x7f;
    if (value > 0x7f) byte |= 0x80;
    out->push_back(byte);
    value >>= 7;
  } while (value != 0);
}

size_t uleb128_byte_count(uint64_t value) {
  size_t count = 1;
  while (value > 0x7f) {
    value >>= 7;
    ++count;
  }
  return count;
}

}  // namespace quarry
