// What the hexlens tests share: running hexlens, looking for text in its
// output, and patching bytes of a file image for corrupt-input cases.
#ifndef TOOLS_VIEWER_VIEWER_TEST_SUPPORT_H
#define TOOLS_VIEWER_VIEWER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace viewer_test {

inline test_support::Command_result hexlens(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("hexlens"));
  return test_support::run(args);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Stores the low WIDTH bytes of VALUE at OFFSET, in either byte order.
inline void put(std::string& bytes, uint64_t offset, uint64_t value, unsigned width, bool big = false) {
  ASSERT_LE(offset + width, bytes.size());
  for (unsigned i = 0; i < width; ++i) bytes[offset + (big ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace viewer_test

#endif
