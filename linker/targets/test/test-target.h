// A test-only back end: little- and big-endian 64-bit targets on the AArch64
// machine number, a 32-bit one on a machine of its own, and a variant that
// declines every input, registered after its generic selector.
#ifndef LINKER_TARGETS_TEST_TEST_TARGET_H
#define LINKER_TARGETS_TEST_TEST_TARGET_H

#include "linker/base/target.h"

namespace quarry::testing {

enum : int { TEST_MACHINE_32 = 0x7e57 };

// The selectors' targets, created on first use; null until then.
Target* test_target_64_little();
Target* test_target_64_big();
Target* test_target_32_little();
// How often the declining variant was asked to recognise an input.
int declining_variant_asks();

}  // namespace quarry::testing

#endif
