// The targets the suites build and run programs for, one row each: clang's
// triple, what runs the target's programs (a qemu-user program, or the host
// itself), the Debian cross sysroot with the environment variable that
// overrides it, and what a test says when the runner is missing. A new back
// end adds its row to the table in targets.cc; its tests then get the
// sysroot in compile_fixture and link_with_clang, run_target, and the skips
// below.
//
// Where the loaders sit: these sysroots keep libc.so.6 in lib/ and the
// loader in lib64/ (mips64el /lib64/ld.so.1, sparc64 /lib64/ld-linux.so.2)
// or in lib/ (aarch64 ld-linux-aarch64.so.1, mips and mipsel ld.so.1,
// s390x ld64.so.1). qemu's -L puts the sysroot in front of every absolute
// path the program opens and the loaders search /lib, so a test passes
// "LD_LIBRARY_PATH=." in run_target's ENV only for libraries of its own;
// run_target puts the sysroot's library directory after it (see
// pin_library_dir), so that the sysroot's loader never takes a C library
// the host has installed for the same machine.
// 32-bit SPARC is the exception: its C library sits in the sparc64 tree's
// lib32/ while its programs ask for /lib/ld-linux.so.2, so run_target hands
// qemu a scratch tree whose lib/ is that directory.
#ifndef TESTS_SUPPORT_TARGETS_H
#define TESTS_SUPPORT_TARGETS_H

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace test_support {

struct Target_env {
  const char* triple;            // clang's --target
  const char* emulator;          // the qemu-user program; nullptr where the host runs them
  bool host_runs;                // for rows without an emulator: this host runs the programs
  const char* sysroot;           // root of the cross C library; nullptr: the host's own
  const char* sysroot_variable;  // the environment variable that overrides SYSROOT
  const char* lib_dir;           // the C library's directory below the sysroot
  const char* skip;              // what a test says when the runner is missing
  // Assembly for clang -c: the entry of a freestanding program that leaves
  // with exit status 42 by the kernel's exit call.
  const char* exit_fixture;
};

const std::vector<Target_env>& target_table();
// The row of TRIPLE, or nullptr when the table has none.
const Target_env* find_target(const std::string& triple);

// TRIPLE as the name of a parameterised test's case (letters, digits and
// underscores): mips64el-linux-gnuabi64 is mips64el_linux_gnuabi64.
std::string triple_test_name(const std::string& triple);
// The same as the name generator of a parameterised test whose parameter
// is a triple: INSTANTIATE_TEST_SUITE_P(..., Triple_case_name()).
struct Triple_case_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return triple_test_name(info.param);
  }
};

// Root of TRIPLE's cross sysroot (the variable's value when set), or empty
// for a host row or a triple without a row.
std::string target_sysroot(const std::string& triple);
// The directory of TRIPLE's C library inside its sysroot.
std::string target_lib_dir(const std::string& triple);

enum class Need {
  runner,        // the qemu program (or, for a host row, a host that runs them)
  static_libc,   // start files, libc.a and the compiler's static runtime
  dynamic_libc,  // start files, libc.so and, to run, the sysroot's libc.so.6
  cxx_library,   // libstdc++ to link against and, to run, the sysroot's copy
};

// Empty when NEED of TRIPLE is met; else the message naming what is missing.
std::string target_missing(const std::string& triple, Need need);

// Runs PROGRAM for TRIPLE with ARGS: under its qemu with -L <sysroot> (and
// -cpu CPU when given), or on the host for a host row and for AArch64 on an
// AArch64 host (host_runs_aarch64). ENV entries NAME=VALUE
// set and bare NAMEs remove variables of the program's environment.
Command_result run_target(const std::string& triple, const std::string& program,
                          const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {},
                          const std::string& cpu = "");

// Links OBJECTS for TRIPLE into OUTPUT with the compiler driver and quarry as
// its linker (clang++ for Lang::cxx): clang supplies the start files, the
// emulation, the loader path and the hash style of the triple and finds the
// Debian sysroot itself; a sysroot named by the row's variable is passed as
// --sysroot. PIE is the default; FLAGS (after the objects)
// may say -no-pie, -static, -shared, -l... Freestanding links run quarry
// itself instead.
Command_result link_with_clang(const std::string& triple, const std::vector<std::string>& objects,
                               const std::string& output, const std::vector<std::string>& flags = {},
                               Lang driver = Lang::c);

}  // namespace test_support

// Skips the running test, naming what is missing, unless TRIPLE's need is
// met. A missing sysroot or emulator never fails a test.
#define TOOLCHAIN_REQUIRE_TARGET_NEED(triple, need)                                      \
  do {                                                                                   \
    const std::string toolchain_missing_ = ::test_support::target_missing(triple, need); \
    if (!toolchain_missing_.empty()) GTEST_SKIP() << toolchain_missing_;                 \
  } while (0)
#define TOOLCHAIN_REQUIRE_RUNNER(triple) TOOLCHAIN_REQUIRE_TARGET_NEED(triple, ::test_support::Need::runner)
#define TOOLCHAIN_REQUIRE_STATIC_LIBC(triple) TOOLCHAIN_REQUIRE_TARGET_NEED(triple, ::test_support::Need::static_libc)
#define TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple) TOOLCHAIN_REQUIRE_TARGET_NEED(triple, ::test_support::Need::dynamic_libc)
#define TOOLCHAIN_REQUIRE_CXX_LIBRARY(triple) TOOLCHAIN_REQUIRE_TARGET_NEED(triple, ::test_support::Need::cxx_library)

#endif
