// Fuzz target over the regular-expression engine: the first three bytes
// give a syntax word, then come a pattern and, after a NUL, a subject. Every
// pattern must compile or fail with a code, and every compiled program must
// run its fastmap, search and two-string match without crashing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/drivers/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint64_t syntax = (data[0] | (data[1] << 8) | (static_cast<uint64_t>(data[2]) << 16)) & 0x2fffff;
  std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t split = rest.find('\0');
  std::string pattern = rest.substr(0, split);
  std::string subject = split == std::string::npos ? std::string() : rest.substr(split + 1);
  // A backtracking matcher takes exponential time on nested loops over long
  // subjects; short ones reach the same code.
  if (pattern.size() > 512 || subject.size() > 16) return 0;

  static unsigned char lower[256];
  for (int c = 0; c < 256; ++c) lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  regex_buffer buf{};
  buf.translate = (data[0] & 0x80) != 0 ? lower : nullptr;
  buf.newline_anchor = (data[1] & 0x80) != 0;
  buf.fastmap = static_cast<char*>(malloc(256));
  if (regex_compile_program(pattern.data(), pattern.size(), syntax, &buf) == 0) {
    regex_registers regs{};
    auto n = static_cast<int32_t>(subject.size());
    regex_search(&buf, subject.data(), n, 0, n, &regs);
    regex_search(&buf, subject.data(), n, n, -n, &regs);
    int32_t half = n / 2;
    regex_match_two(&buf, subject.data(), half, subject.data() + half, n - half, 0, &regs, n);
    free(regs.starts);
    free(regs.ends);
  }
  free(buf.code);
  free(buf.fastmap);
  return 0;
}
