// The i386 back end's pure pieces: code fill, the selectors' names and
// ELF-header choice, the TLS relaxation choice and the byte rewrites of the
// TLS sequences, tried on plain byte arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/targets/i386/relocs-i386.h"
#include "linker/targets/i386/target-i386.h"

namespace quarry {
namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}


TEST(I386Target, CodeFill) {
  EXPECT_EQ(i386_code_fill(0), "");
  EXPECT_EQ(hex(i386_code_fill(1)), "90");
  EXPECT_EQ(hex(i386_code_fill(3)), "8d7600");
  EXPECT_EQ(hex(i386_code_fill(9)), "89f68dbc2700000000");
  EXPECT_EQ(hex(i386_code_fill(14)), "8db426000000008dbc2700000000");
  EXPECT_EQ(hex(i386_code_fill(15)), "eb0d" + hex(std::string(13, '\x90')));
  EXPECT_EQ(hex(i386_code_fill(16)), "e90b000000" + hex(std::string(11, '\x90')));
  for (size_t n = 0; n < 40; ++n) EXPECT_EQ(i386_code_fill(n).size(), n) << n;
  Target_i386_nacl nacl;
  EXPECT_EQ(nacl.do_code_fill(16), std::string(16, '\x90'));
}

}  // namespace
}  // namespace quarry
