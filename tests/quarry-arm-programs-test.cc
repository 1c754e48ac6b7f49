// Whole ARM Linux programs built by the compiler driver with quarry as its
// linker, against Debian's armhf (ARMv7, VFP arguments) and armel (ARMv5TE)
// C and C++ libraries, and run under qemu-arm: position-independent and
// fixed-address executables, a shared library of their own with copied
// data, thread-local variables and threads, an IFUNC, Thumb and ARM code
// calling each other, and a static armel program. Every driver link is
// repeated with worker threads and must give the same bytes. The output's
// header, PLT and unwind-index segment are checked with the test reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "linker/targets/arm/reloc-numbers-arm.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_ARM_IRELATIVE;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::link_twice;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::run_target;
using test_support::Temp_dir;

// One Debian port as the tests see it: how to compile for it and what the finished file must say
// about itself. It is the parameter of the QuarryArmPrograms suite, and the standalone tests below
// read the same two constants. The flags go into the compile and the link alike, so both steps
// agree on the architecture.
struct Flavour {
  const char* triple;
  std::vector<std::string> flags;  // what picks the Debian port's architecture
  uint32_t e_flags;                // EABI 5 with the port's float-ABI bit
  const char* arch_name;           // Tag_CPU_name the compiler writes
};

// The flags are empty because the triple alone selects this port's architecture; armel has to name
// its own. In e_flags the top byte 5 is the EABI version, and the low bits differ by float ABI:
// 0x400 for hard, 0x200 for soft.
const Flavour armhf{"arm-linux-gnueabihf", {}, 0x05000400, "v7"};
const Flavour armel{"arm-linux-gnueabi", {"-march=armv5te"}, 0x05000200, "v5TE"};

class QuarryArmPrograms : public testing::TestWithParam<Flavour> {
 protected:
  const Flavour& flavour() const { return GetParam(); }

  // Puts the port's flags first, then -O1, then the caller's extras, so an extra such as -mthumb
  // or -fPIC comes last on the command line. The result is the object's path, ready to append to a
  // link.
  std::string compile(const std::string& source, const std::string& name, Lang lang = Lang::c,
                      std::vector<std::string> extra = {}) {
    std::vector<std::string> flags = flavour().flags;
    flags.push_back("-O1");
    flags.insert(flags.end(), extra.begin(), extra.end());
    return compile_fixture(dir_, flavour().triple, lang, source, name, flags);
  }

  // Returns only the start of a command line: the tool, the target and quarry as linker. Callers
  // append objects and mode, and the output is added by link_twice or, in LongPltEntries, by hand.
  // Lang::cxx switches to clang++, which brings in the C++ library by itself.
  std::vector<std::string> driver(Lang lang = Lang::c) const {
    std::vector<std::string> argv = {test_support::require_tool(lang == Lang::cxx ? "clang++" : "clang"),
                                     std::string("--target=") + flavour().triple, "--ld-path=" + program_path("quarry"),
                                     "-fintegrated-as"};
    argv.insert(argv.end(), flavour().flags.begin(), flavour().flags.end());
    return argv;
  }

  // The library path lets the loader find libown.so, which the program records by its bare soname
  // and which exists only in this test's directory.
  Command_result run_here(const std::string& exe) {
    return run_target(flavour().triple, exe, {}, {"LD_LIBRARY_PATH=" + dir_.path()});
  }

  // googletest builds a new fixture object for each test, so two tests can both use a name like
  // "c-program" without touching each other's files.
  Temp_dir dir_;
};

// Expected output is "123 5 1 -1 1": qsort calling back into the program gives 123, the
// constructor has set ready to 5 before main, the failed fopen leaves ENOENT (1), the undefined
// weak function has address zero (-1), and the weak definition with no rival returns 1. The static
// armel test uses the same source.
const char c_program[] = R"(
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
static int by_value(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
__attribute__((weak)) extern int absent(void);
__attribute__((weak)) int overridable(void) { return 1; }
static int ready;
__attribute__((constructor)) static void start(void) { ready = 5; }
int main(void) {
  int v[] = {3, 1, 2};
  qsort(v, 3, sizeof v[0], by_value);
  FILE *f = fopen("/nonexistent/file", "r");
  printf("%d%d%d %d %d %d %d\n", v[0], v[1], v[2], ready, f == NULL && errno == ENOENT,
         absent ? absent() : -1, overridable());
  return 0;
}
)";

TEST_P(QuarryArmPrograms, CProgramRunsAsPieAndFixedAddress) {
  TOOLCHAIN_REQUIRE_RUNNER(flavour().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(flavour().triple);
  const std::string obj = compile(c_program, "c-program");
  for (const char* mode : {"-pie", "-no-pie"}) {
    SCOPED_TRACE(mode);
    const std::string exe = dir_.file(std::string("c") + mode);
    std::vector<std::string> argv = driver();
    argv.insert(argv.end(), {obj, mode});
    link_twice(argv, exe);
    Command_result ran = run_here(exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "123 5 1 -1 1\n");

    Elf_file elf = Elf_file::load(exe);
    EXPECT_EQ(elf.machine(), EM_ARM);
    EXPECT_EQ(elf.flags(), flavour().e_flags);
    if (std::string(mode) == "-no-pie") {
      // The text segment starts at the ABI's load address.
      uint64_t lowest = ~0ull;
      // Starting from all ones means a file with no PT_LOAD segment fails the comparison instead
      // of passing by accident.
      for (const auto& s : elf.segments())
        if (s.type == PT_LOAD && s.vaddr < lowest) lowest = s.vaddr;
      EXPECT_EQ(lowest, 0x8000u);
    }
    // The lazy PLT: the first entry, then 12 bytes per function.
    const auto* plt = elf.section(".plt");
    ASSERT_NE(plt, nullptr);
    const std::string words = elf.section_data(*plt);
    // Must be an ASSERT before the subtraction below: the size is unsigned, so a section under 20
    // bytes would wrap around. With three functions the section has 20 + 3 * 12 = 56 bytes, and 36
    // % 12 is 0.
    ASSERT_GE(words.size(), 20u);
    EXPECT_EQ((words.size() - 20) % 12, 0u);
    // Four of the five words in the 20-byte first entry are compared exactly; the fifth is left
    // out of the check.
    EXPECT_EQ(elf.word(words, 0), 0xe52de004u);
    EXPECT_EQ(elf.word(words, 4), 0xe59fe004u);
    EXPECT_EQ(elf.word(words, 8), 0xe08fe00eu);
    EXPECT_EQ(elf.word(words, 12), 0xe5bef008u);
    // The unwinder finds the index through its own segment.
    const auto* exidx = elf.section(".ARM.exidx");
    ASSERT_NE(exidx, nullptr);
    bool covered = false;
    // Address and size must both match the section exactly; a segment that merely contains the
    // index does not count.
    for (const auto& s : elf.segments())
      covered |= s.type == 0x70000001 && s.vaddr == exidx->addr && s.memsz == exidx->size;
    EXPECT_TRUE(covered);
    EXPECT_EQ(elf.sections()[exidx->link].name, ".text");
    // The merged attributes name the port's architecture.
    Command_result shown = run({program_path("hexlens"), "-A", exe});
    // The newline in the searched text makes the match exact, so "v7" is not satisfied by a longer
    // architecture name that begins the same way.
    EXPECT_NE(shown.out.find(std::string("Tag_CPU_arch: ") + flavour().arch_name + "\n"), std::string::npos)
        << shown.out;
  }
}

// With --long-plt each function's entry takes 16 bytes instead of 12, after the same 20-byte first
// entry. The layout checks stand before the runner is required, so they do not depend on being
// able to execute the program.
TEST_P(QuarryArmPrograms, LongPltEntries) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(flavour().triple);
  const std::string obj = compile(c_program, "c-program");
  const std::string exe = dir_.file("long");
  std::vector<std::string> argv = driver();
  argv.insert(argv.end(), {obj, "-Wl,--long-plt", "-o", exe});
  Command_result built = run(argv);
  ASSERT_EQ(built.status, 0) << built.err;
  Elf_file elf = Elf_file::load(exe);
  const std::string words = elf.section_data(*elf.section(".plt"));
  // Strictly greater than 20, because the word read at offset 20 is the start of the first
  // function's entry and has to exist.
  ASSERT_GT(words.size(), 20u);
  EXPECT_EQ((words.size() - 20) % 16, 0u);
  // The mask drops the low four bits, which may differ with the distance to be covered:
  // 0xe28fc201, for one, still compares equal to 0xe28fc200.
  EXPECT_EQ(elf.word(words, 20) & 0xfffffff0u, 0xe28fc200u);
  TOOLCHAIN_REQUIRE_RUNNER(flavour().triple);
  EXPECT_EQ(run_here(exe).out, "123 5 1 -1 1\n");
}

// shared_value is both read here and used directly by the program, so the two must end up with a
// single copy. library_function_address lets the program check that a function has the same
// address seen from either side.
const char library[] = R"(
int shared_value = 7;
__thread int library_tls = 11;
int library_function(int x) { return x + shared_value; }
void *library_function_address(void) { return (void *)library_function; }
int library_tls_next(void) { return library_tls++; }
)";

// Expected output is "8 7 1 3 24 11 99". The worker sees its own fresh thread-locals: 3 + 10 = 13,
// plus 11 from the library, is 24. The main thread still has 3 and 11, because the worker changed
// only its own copies. library_function(1) is 1 + 7, and 99 comes from the function the resolver
// chose.
const char user[] = R"(
#include <pthread.h>
#include <stdio.h>
extern int shared_value;
int library_function(int);
void *library_function_address(void);
int library_tls_next(void);
__thread int own_tls = 3;
static void *worker(void *arg) {
  own_tls += 10;
  return (void *)(long)(own_tls + library_tls_next());
}
static int implementation(void) { return 99; }
static void *resolver(void) { return (void *)implementation; }
int chosen(void) __attribute__((ifunc("resolver")));
int main(void) {
  pthread_t thread;
  void *result;
  pthread_create(&thread, 0, worker, 0);
  pthread_join(thread, &result);
  printf("%d %d %d %d %ld %d %d\n", library_function(1), shared_value,
         (void *)library_function == library_function_address(), own_tls, (long)result,
         library_tls_next(), chosen());
  return 0;
}
)";

TEST_P(QuarryArmPrograms, ProgramWithItsOwnSharedLibrary) {
  TOOLCHAIN_REQUIRE_RUNNER(flavour().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(flavour().triple);
  const std::string lib = dir_.file("libown.so");
  std::vector<std::string> argv = driver();
  // The soname is what the program records as its dependency, so it must equal the file name above
  // for the loader to find it in run_here's directory. -fPIC lets the library's code reach
  // shared_value wherever it finally lives.
  argv.insert(argv.end(), {compile(library, "library", Lang::c, {"-fPIC"}), "-shared", "-Wl,-soname,libown.so"});
  link_twice(argv, lib);
  const std::string obj = compile(user, "user");
  for (const char* mode : {"-pie", "-no-pie"}) {
    SCOPED_TRACE(mode);
    const std::string exe = dir_.file(std::string("user") + mode);
    // Starts from a fresh command line, so -shared from the library's link is not carried into the
    // program's.
    argv = driver();
    argv.insert(argv.end(), {obj, lib, "-lpthread", mode});
    link_twice(argv, exe);
    Command_result ran = run_here(exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "8 7 1 3 24 11 99\n");
  }
  // The IFUNC's IRELATIVE relocation comes after every other one.
  Elf_file elf = Elf_file::load(dir_.file("user-no-pie"));
  // A resolver is run while relocations are being applied and may depend on data that other
  // relocations fill in, hence the order.
  const auto* rel_dyn = elf.section(".rel.dyn");
  ASSERT_NE(rel_dyn, nullptr);
  const auto relocs = elf.relocs(*rel_dyn);
  // Stops here on an empty table, since back() on an empty vector is undefined.
  ASSERT_FALSE(relocs.empty());
  EXPECT_EQ(relocs.back().type, R_ARM_IRELATIVE);
  for (size_t i = 0; i + 1 < relocs.size(); ++i) EXPECT_NE(relocs[i].type, R_ARM_IRELATIVE);
}

// name() is called through a base pointer, so "square" appears only if the vtable is right; the
// template adds 1 + 2 + 3 to give 6.
const char cxx_program[] = R"(
#include <iostream>
#include <string>
#include <vector>
struct Shape { virtual ~Shape() {} virtual std::string name() const { return "shape"; } };
struct Square : Shape { std::string name() const override { return "square"; } };
template <class T> T total(const std::vector<T>& v) { T s{}; for (const T& x : v) s += x; return s; }
int main() {
  Shape* s = new Square;
  std::cout << s->name() << " " << total(std::vector<int>{1, 2, 3}) << std::endl;
  delete s;
}
)";

TEST_P(QuarryArmPrograms, CxxVirtualCallsTemplatesAndStreams) {
  TOOLCHAIN_REQUIRE_RUNNER(flavour().triple);
  TOOLCHAIN_REQUIRE_CXX_LIBRARY(flavour().triple);
  const std::string exe = dir_.file("cxx");
  // The language is given twice for two purposes: here it picks clang++ for the link, below it
  // tells the compile step how to read the source.
  std::vector<std::string> argv = driver(Lang::cxx);
  argv.push_back(compile(cxx_program, "cxx", Lang::cxx));
  link_twice(argv, exe);
  Command_result ran = run_here(exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "square 6\n");
}

// Objects combined by quarry -r, ARM and Thumb code, then linked into a
// program: calls and data between the parts and static functions reached
// through section symbols.
TEST_P(QuarryArmPrograms, RelocatableLinkThenProgram) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(flavour().triple);
  const char part1[] = R"(
#include <stdio.h>
static const char *names[] = {"zero", "one", "two"};
static int twice(int x) { return 2 * x; }
int helper(int);
int main(void) { printf("%s %d %d\n", names[2], twice(21), helper(1)); return 0; }
)";
  // noinline keeps pick as a real call inside this part, which must survive both links. helper(1)
  // is pick(1) + pick(2) = 20 + 30 = 50.
  const char part2[] = R"(
static int data[4] = {10, 20, 30, 40};
__attribute__((noinline)) static int pick(int i) { return data[i]; }
int helper(int i) { return pick(i) + pick(i + 1); }
)";
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(flavour().triple, test_support::Need::runner);
  // The mode goes into every file name, so the ARM and Thumb rounds do not overwrite each other's
  // objects.
  for (const char* mode : {"-marm", "-mthumb"}) {
    SCOPED_TRACE(mode);
    const std::string combined = dir_.file(std::string("combined") + mode + ".o");
    // This step calls quarry directly rather than through the driver, and has to succeed before
    // the combined object can be used as the only input of the next link.
    Command_result linked =
        test_support::quarry({"-r", compile(part1, std::string("part1") + mode, Lang::c, {mode}),
                              compile(part2, std::string("part2") + mode, Lang::c, {mode}), "-o", combined});
    ASSERT_EQ(linked.status, 0) << linked.err;
    const std::string exe = dir_.file(std::string("relocatable") + mode);
    std::vector<std::string> argv = driver();
    argv.push_back(combined);
    link_twice(argv, exe);
    // Moves on to the next mode instead of leaving the test, so both are still linked when nothing
    // can be run.
    if (!no_runner.empty()) continue;
    Command_result ran = run_here(exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "two 42 50\n");
  }
  // Skipping comes last on purpose: a link failure recorded in the loop still makes the test fail,
  // since googletest ranks failure above a skip.
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

INSTANTIATE_TEST_SUITE_P(Ports, QuarryArmPrograms, testing::Values(armhf, armel),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           // Compares pointers, not text. This works because copying a Flavour
                           // copies the pointer, so the parameter made from armhf holds the very
                           // same one.
                           return std::string(info.param.triple == armhf.triple ? "armhf" : "armel");
                         });

// armhf code of both instruction sets: each calls the other with BLX.
TEST(ArmInterworking, ThumbAndArmObjectsCallEachOther) {
  const char* triple = armhf.triple;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  const std::string thumb = compile_fixture(dir, triple, Lang::c, R"(
int arm_function(int x);
int thumb_function(int x) { return arm_function(x) + 1; }
)",
                                            "thumb", {"-O1", "-mthumb"});
  const std::string arm = compile_fixture(dir, triple, Lang::c, R"(
#include <stdio.h>
int thumb_function(int);
int arm_function(int x) { return x * 2; }
int main(void) { printf("%d\n", thumb_function(20)); return 0; }
)",
                                          "arm", {"-O1", "-marm"});
  const std::string exe = dir.file("mixed");
  Command_result built = test_support::link_with_clang(triple, {thumb, arm}, exe);
  ASSERT_EQ(built.status, 0) << built.err;
  Command_result ran = run_target(triple, exe);
  EXPECT_EQ(ran.out, "41\n") << ran.err;
}

// ARM code branches to ARM code with BL even where the compiler wrote BLX:
// a BLX to ARM code would enter it in Thumb state.
TEST(ArmInterworking, BlxToArmCodeBecomesBl) {
  const char* triple = armhf.triple;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  // The order of instructions in main matters to the checks below: each takes four bytes, which
  // puts the two BLX at offsets 4 and 20. The result 42 is kept in r4 because r0 is needed for the
  // format string.
  const std::string obj = compile_fixture(dir, triple, Lang::assembler, R"(
  .syntax unified
  .arm
  .text
  .globl main
  .type main, %function
main:
  push {r4, lr}
  blx arm_function
  mov r4, r0
  ldr r0, =message
  mov r1, r4
  blx printf
  mov r0, #0
  pop {r4, pc}
  .type arm_function, %function
arm_function:
  mov r0, #42
  bx lr
  .data
message:
  .asciz "%d\n"
)",
                                          "blx");
  const std::string exe = dir.file("blx");
  // The literal loaded by "ldr r0, =message" is an absolute address stored among the code, which a
  // fixed-address link can settle without a run-time relocation there.
  Command_result built = test_support::link_with_clang(triple, {obj}, exe, {"-no-pie"});
  ASSERT_EQ(built.status, 0) << built.err;
  Command_result ran = run_target(triple, exe);
  EXPECT_EQ(ran.out, "42\n") << ran.err;
  Elf_file elf = Elf_file::load(exe);
  for (const auto& s : elf.symbols())
    if (s.name == "main") {
      const auto* text = elf.section(".text");
      const std::string data = elf.section_data(*text);
      // The symbol's value is an address, so the section's start is subtracted to index its bytes.
      // The first word calls arm_function, the second at 20 calls printf; only the top byte is
      // compared, as the rest holds the distance.
      EXPECT_EQ(elf.word(data, s.value - text->addr + 4) >> 24, 0xebu);
      EXPECT_EQ(elf.word(data, s.value - text->addr + 20) >> 24, 0xebu);
    }
}

// The thread pointer sits a TCB before the block, the TCB aligned as the
// block is: 8 bytes, or 16 for a 16-aligned variable.
TEST(ArmStatic, ArmelStaticThreadLocalsAtTheirAlignment) {
  const Flavour& f = armel;
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(f.triple);
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, f.triple, Lang::c, R"(
#include <stdio.h>
__thread int small = 5;
__thread int wide __attribute__((aligned(16))) = 9;
static __thread int counter;
int main(void) {
  counter += small;
  printf("%d %d %d %d\n", small, wide, counter, (int)((unsigned long)&wide % 16));
  return 0;
}
)",
                                          "tls", {"-O1", "-march=armv5te"});
  const std::string exe = dir.file("tls");
  Command_result built = test_support::link_with_clang(f.triple, {obj}, exe, {"-march=armv5te", "-static"});
  ASSERT_EQ(built.status, 0) << built.err;
  Command_result ran = run_target(f.triple, exe);
  // counter starts at zero and has 5 added, giving the third number. The values come out right
  // only if the offsets the linker wrote agree with where the C library's startup code placed the
  // block.
  EXPECT_EQ(ran.out, "5 9 5 0\n") << ran.err;
}

// No dynamic loader takes part here, so the weak undefined function has to be settled as zero at
// link time. The ENOENT check reads errno, which is thread-local in the C library, and so
// exercises the static thread-local setup too.
TEST(ArmStatic, ArmelStaticProgramWithErrno) {
  const Flavour& f = armel;
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(f.triple);
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, f.triple, Lang::c, c_program, "static", {"-O1", "-march=armv5te"});
  const std::string exe = dir.file("static");
  Command_result built = test_support::link_with_clang(f.triple, {obj}, exe, {"-march=armv5te", "-static"});
  ASSERT_EQ(built.status, 0) << built.err;
  Command_result ran = run_target(f.triple, exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "123 5 1 -1 1\n");
}

}  // namespace
