// LEB128 numbers as DWARF writes them. The one-byte case is the callers'
// fast path; the tail decoders take over when the first byte says more
// follow and do not check the buffer's end: the caller's bounds cover it.
// Readers of input whose end is all they know use the bounded forms.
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
// A number at *P that must end before END: the value and *P moved past
// it, or false (nothing moved) when the bytes run out first.
bool read_uleb128(const unsigned char** p, const unsigned char* end, uint64_t* value);
bool read_sleb128(const unsigned char** p, const unsigned char* end, int64_t* value);
void append_uleb128(std::vector<unsigned char>* out, uint64_t value);
size_t uleb128_byte_count(uint64_t value);

}  // namespace quarry

#endif
