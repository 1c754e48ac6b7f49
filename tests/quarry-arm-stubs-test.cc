// ARM programs whose branches need stubs, built by the compiler driver with
// quarry as its linker and run under qemu-arm: static armhf programs (the C
// library's Thumb-2 B.W to ARM code), a dynamic armhf program whose atexit
// reaches the PLT with B.W, calls to and from a section placed 48 MiB away
// in ARM and Thumb code, fixed-address and position-independent, and armel
// Thumb code that may not use BLX. The stubs' words are checked in the
// output; every link is repeated with worker threads and must give the
// same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Lang;
using test_support::link_with_clang;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::run_target;
using test_support::Temp_dir;

constexpr const char armhf[] = "arm-linux-gnueabihf";
constexpr const char armel[] = "arm-linux-gnueabi";

// How often the little-endian bytes of WORDS occur in FILE.
size_t count_words(const std::string& file, std::vector<uint32_t> words) {
  std::string pattern;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) pattern += static_cast<char>((w >> (8 * i)) & 0xff);
  size_t n = 0;
  for (size_t at = file.find(pattern); at != std::string::npos; at = file.find(pattern, at + 1)) ++n;
  return n;
}

// Links OBJECTS into OUT, then again with worker threads: the same bytes.
void link_twice(const char* triple, const Temp_dir& dir, const std::vector<std::string>& objects,
                const std::string& out, std::vector<std::string> flags, Lang lang = Lang::c) {
  Command_result built = link_with_clang(triple, objects, out, flags, lang);
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  flags.push_back("-Wl,--threads,--thread-count=8");
  const std::string again = out + "-threads";
  Command_result rebuilt = link_with_clang(triple, objects, again, flags, lang);
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.command << "\n" << rebuilt.err;
  EXPECT_TRUE(read_file(out) == read_file(again)) << rebuilt.command;
  (void)dir;
}

const char c_program[] = R"(
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static int by_value(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
static void bye(void) { puts("bye"); }
int main(void) {
  int v[] = {3, 1, 2};
  char buf[16];
  atexit(bye);
  qsort(v, 3, sizeof v[0], by_value);
  memset(buf, 'x', 3);
  buf[3] = 0;
  FILE *f = fopen("/nonexistent/file", "r");
  printf("%d%d%d %s %d\n", v[0], v[1], v[2], buf, f == NULL && errno == ENOENT);
  return 0;
}
)";

const char cxx_program[] = R"(
#include <iostream>
#include <string>
#include <vector>
struct Shape { virtual ~Shape() {} virtual std::string name() const { return "shape"; } };
struct Square : Shape { std::string name() const override { return "square"; } };
int main() {
  std::vector<Shape*> v{new Shape, new Square};
  for (Shape* s : v) std::cout << s->name() << " ";
  std::cout << v.size() << std::endl;
}
)";

// The static C library's Thumb-2 code reaches ARM code with B.W, which
// cannot change state: a BX PC stub (kind 6) in Thumb state switches
// and branches on.
TEST(ArmStubs, ArmhfStaticProgramsRun) {
  TOOLCHAIN_REQUIRE_STATIC_LIBC(armhf);
  Temp_dir dir;
  const std::string c = compile_fixture(dir, armhf, Lang::c, c_program, "c", {"-O1"});
  const std::string exe = dir.file("c-static");
  link_twice(armhf, dir, {c}, exe, {"-static"});
  Command_result dumped = run({program_path("hexlens"), "-x", ".text", exe});
  EXPECT_NE(dumped.out.find("7847c046"), std::string::npos);
  const std::string bytes = read_file(exe);
  EXPECT_NE(bytes.find(std::string("\x78\x47\xc0\x46", 4)), std::string::npos);

  TOOLCHAIN_REQUIRE_CXX_LIBRARY(armhf);
  const std::string cxx = compile_fixture(dir, armhf, Lang::cxx, cxx_program, "cxx", {"-O1"});
  const std::string cxx_exe = dir.file("cxx-static");
  link_twice(armhf, dir, {cxx}, cxx_exe, {"-static"}, Lang::cxx);

  TOOLCHAIN_REQUIRE_RUNNER(armhf);
  Command_result ran = run_target(armhf, exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "123 xxx 1\nbye\n");
  ran = run_target(armhf, cxx_exe);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "shape square 2\n");
}

// atexit of the C library's static part branches to __cxa_atexit with
// B.W, here through the PLT, which is ARM code.
TEST(ArmStubs, DynamicArmhfAtexitReachesThePlt) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(armhf);
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::c, c_program, "c", {"-O1"});
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(armhf, test_support::Need::runner);
  for (const char* mode : {"-pie", "-no-pie"}) {
    SCOPED_TRACE(mode);
    const std::string exe = dir.file(std::string("c") + mode);
    link_twice(armhf, dir, {obj}, exe, {mode});
    if (!no_runner.empty()) continue;
    Command_result ran = run_target(armhf, exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "123 xxx 1\nbye\n");
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// ARM and Thumb code in .text calls ARM and Thumb code in .far, 48 MiB
// away, and back.
TEST(ArmStubs, FarCallsThereAndBack) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(armhf);
  Temp_dir dir;
  const std::vector<std::string> objects = {
      compile_fixture(dir, armhf, Lang::c, R"(
int near_arm(int);
int near_thumb(int);
__attribute__((section(".far"), noinline)) int far_arm(int x) { return near_arm(x) + near_thumb(x) + 1; }
__attribute__((section(".far"), noinline)) int far_arm_twice(int x) { return near_arm(x) * 2; }
)",
                      "far-arm", {"-O1", "-marm"}),
      compile_fixture(dir, armhf, Lang::c, R"(
__attribute__((section(".far"), noinline)) int far_thumb(int x) { return x * 2; }
)",
                      "far-thumb", {"-O1", "-mthumb"}),
      compile_fixture(dir, armhf, Lang::c, R"(
#include <stdio.h>
int far_arm(int); int far_thumb(int); int arm_caller(int); int far_arm_twice(int);
int near_thumb(int x) { return x + 100; }
int main(void) { printf("%d %d %d %d\n", far_arm(1), far_thumb(5), arm_caller(2), far_arm_twice(3)); return 0; }
)",
                      "near-thumb", {"-O1", "-mthumb"}),
      compile_fixture(dir, armhf, Lang::c, R"(
int far_arm(int); int far_thumb(int);
int near_arm(int x) { return x + 10; }
int arm_caller(int x) { return far_arm(x) + far_thumb(x); }
)",
                      "near-arm", {"-O1", "-marm"}),
  };
  const std::string layout = "-Wl,--section-start=.text=0x20000,--section-start=.far=0x3000000";
  // --pic-veneer asks for the position-independent stubs in any output.
  const std::vector<std::vector<std::string>> modes = {{"-no-pie"}, {"-pie"}, {"-no-pie", "-Wl,--pic-veneer"}};
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(armhf, test_support::Need::runner);
  for (const std::vector<std::string>& flags : modes) {
    const std::string mode = flags.back();
    SCOPED_TRACE(mode);
    const std::string exe = dir.file("far" + mode);
    std::vector<std::string> link_flags = flags;
    link_flags.push_back(layout);
    link_twice(armhf, dir, objects, exe, link_flags);
    const std::string bytes = read_file(exe);
    if (mode == "-no-pie") {
      // LDR PC, [PC, #-4] and the address: the .far group's two calls to
      // near_arm (one addend) share one stub, near_thumb has its own; in
      // .text the Thumb and the ARM calls of far_arm differ in addend.
      EXPECT_EQ(count_words(bytes, {0xe51ff004}), 7u);
      EXPECT_EQ(count_words(bytes, {0xe59fc000, 0xe08ff00c}), 0u);
    } else {
      // ARM targets through ADD PC, Thumb targets through BX.
      EXPECT_EQ(count_words(bytes, {0xe51ff004}), 0u);
      EXPECT_EQ(count_words(bytes, {0xe59fc000, 0xe08ff00c}), 4u);
      EXPECT_EQ(count_words(bytes, {0xe59fc004, 0xe08fc00c, 0xe12fff1c}), 3u);
    }
    if (!no_runner.empty()) continue;
    Command_result ran = run_target(armhf, exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "113 10 119 26\n");
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// ARMv5TE under the ARM1176 rule may not change state with BLX: Thumb code
// reaches the C library and the C library calls back through stubs.
TEST(ArmStubs, ArmelThumbCodeCallsTheCLibrary) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(armel);
  Temp_dir dir;
  const std::string obj =
      compile_fixture(dir, armel, Lang::c, c_program, "thumb", {"-O1", "-march=armv5te", "-mthumb"});
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_static_libc = test_support::target_missing(armel, test_support::Need::static_libc);
  const std::string no_runner = test_support::target_missing(armel, test_support::Need::runner);
  for (const char* mode : {"-no-pie", "-static"}) {
    SCOPED_TRACE(mode);
    if (std::string(mode) == "-static" && !no_static_libc.empty()) continue;
    const std::string exe = dir.file(std::string("thumb") + mode);
    link_twice(armel, dir, {obj}, exe, {"-march=armv5te", mode});
    EXPECT_NE(read_file(exe).find(std::string("\x78\x47\xc0\x46", 4)), std::string::npos);
    if (!no_runner.empty()) continue;
    Command_result ran = run_target(armel, exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "123 xxx 1\nbye\n");
  }
  if (!no_static_libc.empty()) GTEST_SKIP() << no_static_libc;
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Thumb-2 code whose branch at a page's last halfword follows a 32-bit
// instruction: the Cortex-A8 fix, on by default for ARMv7-A, sends the
// branch to a stub in the same group; the program's result stays.
TEST(ArmStubs, CortexA8BranchesAtPageEnds) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(armhf);
  struct Case {
    const char* name;
    const char* before;  // the instructions at 0xff6..0xffd of the page
    const char* branch;  // at 0xffe
    uint64_t stub_bytes;
  };
  const Case cases[] = {
      {"bl", "push {r4, lr}\n nop\n add.w r0, r0, #2", "bl a8_target", 4},
      {"narrow", "push {r4, lr}\n nop\n nop\n adds r0, r0, #2", "bl a8_target", 0},
      {"bne", "push {r4, lr}\n nop\n cmp.w r0, #0", "bne.w a8_cond_target", 10},
  };
  Temp_dir dir;
  const std::string main_obj = compile_fixture(dir, armhf, Lang::c, R"(
#include <stdio.h>
int a8_entry(int);
int main(void) { printf("%d\n", a8_entry(1)); return 0; }
)",
                                               "a8-main", {"-O1"});
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(armhf, test_support::Need::runner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fixture = std::string(R"(
  .syntax unified
  .thumb
  .section .text.a8,"ax",%progbits
  .balign 4096
  .global a8_target
  .type a8_target,%function
  .thumb_func
a8_target:
  adds r0, r0, #1
  bx lr
  .thumb_func
a8_cond_target:
  adds r0, r0, #5
  pop {r4, pc}
  .space 0xff6 - 8
  .global a8_entry
  .type a8_entry,%function
  .thumb_func
a8_entry:
  )") + c.before + "\n  " + c.branch +
                                "\n  pop {r4, pc}\n";
    const std::string obj = compile_fixture(dir, armhf, Lang::assembler, fixture, std::string("a8-") + c.name);
    uint64_t text_size[2] = {0, 0};
    for (int off = 0; off < 2; ++off) {
      const std::string exe = dir.file(std::string("a8-") + c.name + (off ? "-off" : ""));
      std::vector<std::string> flags = {"-no-pie"};
      if (off) flags.push_back("-Wl,--no-fix-cortex-a8");
      link_twice(armhf, dir, {main_obj, obj}, exe, flags);
      test_support::Elf_file elf = test_support::Elf_file::load(exe);
      text_size[off] = elf.section(".text")->size;
      if (!no_runner.empty()) continue;
      Command_result ran = run_target(armhf, exe);
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(ran.out, std::string(c.stub_bytes == 10 ? "6" : "4") + "\n");
    }
    EXPECT_EQ(text_size[0], text_size[1] + c.stub_bytes);
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// More stub groups with growing tables than the passes settle one at a
// time: 24 sections of 3 MiB (a group each with the default size), each
// calling a function 12 sections on, and 16 groups of 64 KiB whose code
// branches to a function 80 MiB away. The code is mostly .space, so the
// fixtures are quick to make; the large files go as soon as they are used.
TEST(ArmStubs, ManyGrowingTablesSettle) {
  struct Case {
    const char* name;
    int sections;
    const char* section_size;
    bool far_tail_call;  // else each calls a leaf 12 sections on
    std::vector<std::string> flags;
    int status;  // the sum of what the calls return, modulo 256
  };
  const Case cases[] = {
      {"default-groups", 24, "3 * 1024 * 1024", false, {}, 276 % 256},
      {"small-groups",
       16,
       "64 * 1024",
       true,
       {"--stub-group-size=-65536", "--no-fix-cortex-a8", "--section-start=.text=0x20000",
        "--section-start=.far=0x5020000"},
       136},
  };
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(armhf, test_support::Need::runner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = "  .syntax unified\n  .arm\n";
    source +=
        "  .section .text.s0,\"ax\",%progbits\n  .globl _start\n  .type _start,%function\n"
        "_start:\n  mov r4, #0\n";
    for (int i = 0; i < c.sections; ++i) source += "  bl f" + std::to_string(i) + "\n  add r4, r4, r0\n";
    source += "  mov r0, r4\n  mov r7, #1\n  svc #0\n";
    for (int i = 0; i < c.sections; ++i) {
      const std::string n = std::to_string(i);
      if (i > 0) source += "  .section .text.s" + n + ",\"ax\",%progbits\n";
      source += "section" + n + ":\n";
      if (c.far_tail_call) {
        // Returns i + 1 from far.
        source += "f" + n + ":\n  mov r0, #" + n + "\n  b far\n";
      } else {
        // Returns leaf(j) = j, checked, with j 12 sections on.
        const std::string j = std::to_string((i + 12) % c.sections);
        source += "f" + n + ":\n  push {r4, lr}\n  bl leaf" + j + "\n  cmp r0, #" + j +
                  "\n  movne r0, #100\n  pop {r4, pc}\nleaf" + n + ":\n  mov r0, #" + n + "\n  bx lr\n";
      }
      source += "  .balign 4\n  .space " + std::string(c.section_size) + " - (. - section" + n + ")\n";
    }
    if (c.far_tail_call) source += "  .section .far,\"ax\",%progbits\nfar:\n  add r0, r0, #1\n  bx lr\n";
    Temp_dir dir;
    const std::string obj = compile_fixture(dir, armhf, Lang::assembler, source, c.name);
    const std::string exe = dir.file(std::string(c.name) + ".exe");
    std::vector<std::string> args = {obj, "-o", exe};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Command_result linked = test_support::quarry(args);
    std::remove(obj.c_str());
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    if (linked.status != 0) continue;
    if (!no_runner.empty()) continue;
    EXPECT_EQ(run_target(armhf, exe).status, c.status);
    std::remove(exe.c_str());
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// ARMv4T code whose BX carries R_ARM_V4BX: --fix-v4bx makes it MOV PC
// (no interworking, as ARMv4 has), --fix-v4bx-interworking a branch to a
// veneer per register that returns through BX when bit 0 is set.
TEST(ArmStubs, V4bxFixes) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(armel);
  Temp_dir dir;
  const std::string v4t = compile_fixture(dir, armel, Lang::assembler, R"(
  .syntax unified
  .arm
  .global call_r3
  .type call_r3,%function
call_r3:
  push {r4, lr}
  mov r3, r0
  mov r0, r1
  mov lr, pc
  .reloc ., R_ARM_V4BX
  bx r3
  pop {r4, pc}
  .global return_lr
  .type return_lr,%function
return_lr:
  .reloc ., R_ARM_V4BX
  bx lr
)",
                                          "v4t", {"-march=armv4t"});
  const std::string main_obj = compile_fixture(dir, armel, Lang::c, R"(
#include <stdio.h>
int call_r3(int (*f)(int), int x);
void return_lr(void);
__attribute__((target("thumb"), noinline)) int add40(int x) { return x + 40; }
int main(void) { return_lr(); printf("%d\n", call_r3(add40, 2)); return 0; }
)",
                                               "v4t-main", {"-O1", "-march=armv5te"});
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(armel, test_support::Need::runner);
  for (const char* fix : {"--fix-v4bx", "--fix-v4bx-interworking"}) {
    SCOPED_TRACE(fix);
    const std::string exe = dir.file(fix);
    link_twice(armel, dir, {main_obj, v4t}, exe, {"-march=armv5te", std::string("-Wl,") + fix});
    const std::string bytes = read_file(exe);
    const bool veneers = std::string(fix) == "--fix-v4bx-interworking";
    // mov pc, lr and mov pc, r3; or tst rn, #1; moveq pc, rn; bx rn.
    EXPECT_EQ(count_words(bytes, {0xe1a0f00e}), veneers ? 0u : 1u);
    EXPECT_EQ(count_words(bytes, {0xe1a0f003}), veneers ? 0u : 1u);
    EXPECT_EQ(count_words(bytes, {0xe31e0001, 0x01a0f00e, 0xe12fff1e}), veneers ? 1u : 0u);
    EXPECT_EQ(count_words(bytes, {0xe3130001, 0x01a0f003, 0xe12fff13}), veneers ? 1u : 0u);
    if (!no_runner.empty()) continue;
    Command_result ran = run_target(armel, exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "42\n");
  }
  // Before ARMv4T there is no BX for a veneer to use.
  const std::string v4 = compile_fixture(dir, armel, Lang::assembler, R"(
  .global _start
_start:
  .reloc ., R_ARM_V4BX
  .inst 0xe12fff1e
)",
                                         "v4", {"-march=armv4"});
  Command_result refused = test_support::quarry({"-o", dir.file("v4"), v4, "--fix-v4bx-interworking"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("unable to provide V4BX reloc interworking fix up; the target "
                             "profile does not support BX instruction"),
            std::string::npos)
      << refused.err;
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

}  // namespace
