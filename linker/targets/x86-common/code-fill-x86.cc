// The code fill of the x86 family, shared by i386 and x86-64.
#include <cstdint>

#include "linker/targets/x86-common/target-x86.h"

namespace quarry {

std::string x86_code_fill(size_t length, const char* const (&nops)[16]) {
  if (length < 16) return std::string(nops[length], length);
  std::string fill = "\xe9";  // jmp rel32 over the rest
  const uint32_t jump = static_cast<uint32_t>(length - 5);
  for (int i = 0; i < 4; ++i) fill.push_back(static_cast<char>(jump >> (8 * i)));
  fill.append(length - 5, '\x90');
  return fill;
}

}  // namespace quarry
