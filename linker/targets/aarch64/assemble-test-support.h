// For the back end's tests: the bytes the integrated assembler makes of a
// few A64 instructions, so that expected encodings are written as
// instructions instead of hexadecimal words.
#ifndef LINKER_TARGETS_AARCH64_ASSEMBLE_TEST_SUPPORT_H
#define LINKER_TARGETS_AARCH64_ASSEMBLE_TEST_SUPPORT_H

#include <stdexcept>
#include <string>

#include "tests/support/test-support.h"

namespace quarry::aarch64::testing {

// The .text bytes of TEXT, assembled for little-endian AArch64.
inline std::string assemble(const std::string& text) {
  test_support::Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, text, "t");
  test_support::Elf_file elf = test_support::Elf_file::load(obj);
  const test_support::Elf_section* s = elf.section(".text");
  if (s == nullptr) throw std::runtime_error("no .text in the assembled fixture");
  return elf.section_data(*s);
}

inline std::string bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace quarry::aarch64::testing

#endif
