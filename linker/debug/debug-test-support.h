// What the DWARF readers' tests share besides the input tests' objects read
// as the read-symbols task reads them: fixtures compiled for the 32-bit test
// back end.
#ifndef LINKER_DEBUG_DEBUG_TEST_SUPPORT_H
#define LINKER_DEBUG_DEBUG_TEST_SUPPORT_H

#include <string>

#include "linker/input/input-test-support.h"
#include "linker/targets/test/test-target.h"
#include "tests/support/test-support.h"

namespace quarry::testing {

// The 32-bit little-endian test back end owns a machine number of its own:
// an object compiled for a real 32-bit little-endian machine is made its
// by rewriting e_machine.
inline std::string retarget_to_test_machine_32(const std::string& path) {
  std::string bytes = test_support::read_file(path);
  bytes.at(18) = static_cast<char>(TEST_MACHINE_32 & 0xff);
  bytes.at(19) = static_cast<char>(TEST_MACHINE_32 >> 8);
  test_support::write_file(path, bytes);
  return path;
}

}  // namespace quarry::testing

#endif
