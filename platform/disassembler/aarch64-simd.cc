// The Advanced SIMD part of the A64 decoder.
#include <cstdint>
#include <string>

bool decode_aarch64_simd(uint32_t, uint64_t, std::string*, std::string*) { return false; }
