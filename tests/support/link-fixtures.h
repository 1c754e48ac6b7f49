// Pieces the whole-link tests of quarry share: a _start that exits with the
// value of main_value(), freestanding C objects for AArch64, a static link,
// and the skip for machines without qemu-aarch64.
#ifndef TESTS_SUPPORT_LINK_FIXTURES_H
#define TESTS_SUPPORT_LINK_FIXTURES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

#define TOOLCHAIN_REQUIRE_QEMU() TOOLCHAIN_REQUIRE_RUNNER(::test_support::link_fixture_triple)

namespace test_support {

// The target of these fixtures; its row in the target table runs them.
inline constexpr char link_fixture_triple[] = "aarch64-linux-gnu";

// _start leaves with the value main_value() returns as the exit status.
inline constexpr char exit_with_main_value_c[] = R"(
int main_value(void);
void _start(void) {
  register long x0 __asm__("x0") = main_value();
  register long x8 __asm__("x8") = 93;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8));
  for (;;) {}
}
)";

// System calls without a C library (write(2) is 64, exit(2) is 93), for
// freestanding C fixtures to put in front of their own code.
inline constexpr char syscall3_c[] = R"(
static long syscall3(long n, long a, long b, long c) {
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x8 __asm__("x8") = n;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
  return x0;
}
)";

// A C object for AArch64 at -O1 without PIC, FLAGS after those.
inline std::string freestanding_c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                                         std::vector<std::string> flags = {}) {
  flags.insert(flags.begin(), {"-O1", "-fno-pic"});
  return compile_fixture(dir, link_fixture_triple, Lang::c, source, name, flags);
}

// quarry -static with ARGS after it.
inline Command_result link_static(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("quarry"), "-static"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

}  // namespace test_support

#endif
