// LEB128 numbers as DWARF writes them. The one-byte case is the callers'
// fast path; these take over when the first byte says more follow. The
// decoders do not check the buffer's end: the caller's bounds cover it.
#ifndef LINKER_OUTPUT_LEB128_H
#define LINKER_OUTPUT_LEB128_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarry {

// BYTES points just after FIRST_BYTE; *LENGTH is the count consumed, the
// first byte included. At most 11 bytes are read.
uint64_t decode_uleb128_tail(const unsigned char* bytes, size_t* length, unsigned char first_byte);
int64_t decode_sleb128_tail(const unsigned char* bytes, size_t* length, unsigned char first_byte);
void append_uleb128(std::vector<unsigned char>* out, uint64_t value);
size_t uleb128_byte_count(uint64_t value);

}  // namespace quarry

#endif
