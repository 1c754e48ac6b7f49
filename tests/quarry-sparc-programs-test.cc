// Whole SPARC Linux programs built by the compiler driver with quarry as its
// linker and run under qemu-sparc64 (64-bit) and qemu-sparc32plus (32-bit,
// the C library of the sparc64 tree's lib32): C programs with qsort,
// constructors, stdio and thread-local variables as position-independent,
// fixed-address and static executables (the static C library resolves its
// string functions through IFUNC entries), every TLS access model in a
// block past 1 KiB, the program's own IFUNC symbols, a C++ program that
// throws and catches, a shared library with general- and local-dynamic
// variables, a variable copied into the program and called functions, tail
// calls relaxed into branches, a relocatable link linked again, and
// unreferenced code dropped by --gc-sections. Every driver link is repeated
// with worker threads and must give the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

using quarry::elf::R_SPARC_COPY;
using quarry::elf::R_SPARC_JMP_IREL;
using quarry::elf::R_SPARC_JMP_SLOT;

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

struct Flavour {
  const char* triple;
  unsigned machine;  // of the output header
  bool is64;
};

const Flavour sparc64{"sparc64-linux-gnu", 43, true};
// The compiler marks 32-bit objects EM_SPARC32PLUS (V8+ code).
const Flavour sparc32{"sparc-linux-gnu", 18, false};

std::vector<std::string> driver(const Flavour& f, Lang lang = Lang::c) {
  return {test_support::require_tool(lang == Lang::cxx ? "clang++" : "clang"), std::string("--target=") + f.triple,
          "--ld-path=" + program_path("quarry"), "-fintegrated-as", "-O1"};
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__thread int counter = 5;
static __thread int local_counter;
extern __thread int initial_exec __attribute__((tls_model("initial-exec")));
__thread int initial_exec = 40;
static int started;
__attribute__((constructor)) static void start(void) { started = 11; }
static int by_len(const void *a, const void *b) {
  return (int)strlen(*(const char *const *)a) - (int)strlen(*(const char *const *)b);
}
static int (*const pick)(const void *, const void *) = by_len;
int main(int argc, char **argv) {
  const char *words[] = {"three", "a", "fourth", "be"};
  qsort(words, 4, sizeof words[0], pick);
  local_counter += 2;
  counter += local_counter;
  char buf[32];
  snprintf(buf, sizeof buf, "%5.2f|%x", 2.5, 255);
  char copy[16];
  memcpy(copy, argv[0] + strlen(argv[0]) - 5, 6);
  printf("hello %s %s %s %s %d %d %d %s %zu\n", words[0], words[1], words[2], words[3],
         counter, initial_exec, started, buf, strlen(copy));
  return 3;
}
)";

class QuarrySparcPrograms : public testing::TestWithParam<Flavour> {};

TEST_P(QuarrySparcPrograms, CProgramRunsInEveryMode) {
  const Flavour& f = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(f.triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(f.triple);
  struct Mode {
    const char* name;
    std::vector<std::string> flags;
  } modes[] = {
      {"pie", {"-pie"}},
      {"pie-z-now", {"-pie", "-Wl,-z,now"}},
      {"no-pie", {"-fno-pic", "-no-pie"}},
      {"static", {"-static"}},
      // Stripped: the register declarations of 64-bit code stay in .dynsym
      // alone.
      {"pie-stripped", {"-pie", "-s"}},
      {"static-stripped", {"-static", "-s"}},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    Temp_dir dir;
    std::vector<std::string> argv = driver(f);
    argv.insert(argv.end(), mode.flags.begin(), mode.flags.end());
    argv.push_back(dir.write("hello.c", c_program));
    link_twice(argv, dir.file("hello"));
    Elf_file elf = Elf_file::load(dir.file("hello"));
    EXPECT_EQ(elf.is64(), f.is64);
    EXPECT_TRUE(elf.big_endian());
    EXPECT_EQ(elf.machine(), f.machine);
    if (mode.flags.size() == 2 && mode.flags[1] == "-s") EXPECT_EQ(elf.section(".symtab"), nullptr);
    if (mode.flags[0] == "-static" && f.is64) {
      // The C library's string functions are IFUNCs: their PLT entries
      // are resolved by the start-up code through JMP_IREL relocations.
      const test_support::Elf_section* rela_plt = elf.section(".rela.plt");
      ASSERT_NE(rela_plt, nullptr);
      for (const test_support::Elf_reloc& r : elf.relocs(*rela_plt)) EXPECT_EQ(r.type, R_SPARC_JMP_IREL);
      EXPECT_FALSE(elf.relocs(*rela_plt).empty());
    }
    Command_result ran = run_target(f.triple, dir.file("hello"));
    EXPECT_EQ(ran.out, "hello a be three fourth 7 40 11  2.50|ff 5\n") << ran.err;
    EXPECT_EQ(ran.status, 3);
  }
}

TEST_P(QuarrySparcPrograms, CxxProgramThrowsAndCatches) {
  const Flavour& f = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_CXX_LIBRARY(f.triple);
  const char source[] = R"(
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
struct Noisy { ~Noisy() { std::puts("unwound"); } };
static int check(int n) {
  Noisy noisy;
  if (n > 2) throw std::runtime_error("too big " + std::to_string(n));
  return n;
}
int main() {
  std::vector<int> kept;
  for (int i = 0; i < 4; ++i) {
    try {
      kept.push_back(check(i));
    } catch (const std::exception& e) {
      std::printf("caught %s\n", e.what());
    }
  }
  std::printf("%zu\n", kept.size());
  return 0;
}
)";
  for (const char* mode : {"-pie", "-static"}) {
    SCOPED_TRACE(mode);
    Temp_dir dir;
    std::vector<std::string> argv = driver(f, Lang::cxx);
    argv.push_back(mode);
    argv.push_back(dir.write("throw.cc", source));
    link_twice(argv, dir.file("throw"));
    Command_result ran = run_target(f.triple, dir.file("throw"));
    EXPECT_EQ(ran.out, "unwound\nunwound\nunwound\nunwound\ncaught too big 3\n3\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

// Every TLS access model in a block larger than the 10 bits of a low part,
// in the output forms that relax them to local exec (or keep them).
TEST_P(QuarrySparcPrograms, ThreadLocalAccessModels) {
  const Flavour& f = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(f.triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(f.triple);
  const char source[] = R"(
#include <stdio.h>
__thread char big[8192] = {1};
__attribute__((tls_model("global-dynamic"))) __thread int gd = 10;
__attribute__((tls_model("local-dynamic"))) static __thread int ld = 20;
__attribute__((tls_model("initial-exec"))) __thread int ie = 30;
__attribute__((tls_model("local-exec"))) __thread int le = 40;
int main(void) {
  big[8000] = 4;
  gd += 1; ld += 2; ie += 3; le += 4;
  printf("%d %d %d %d %d %d\n", big[0], big[8000], gd, ld, ie, le);
  return 0;
}
)";
  for (const char* mode : {"-no-pie", "-pie", "-static"}) {
    SCOPED_TRACE(mode);
    Temp_dir dir;
    std::vector<std::string> argv = driver(f);
    argv.insert(argv.end(), {"-fPIC", mode, dir.write("tls.c", source)});
    link_twice(argv, dir.file("tls"));
    Command_result ran = run_target(f.triple, dir.file("tls"));
    EXPECT_EQ(ran.out, "1 4 11 22 33 44\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

// IFUNC symbols of the program itself, global and local, called and taken
// as a pointer: IFUNC entries of the PLT with JMP_IREL relocations, and an
// IRELATIVE word.
TEST_P(QuarrySparcPrograms, IfuncSymbolsOfTheProgram) {
  const Flavour& f = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(f.triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(f.triple);
  const char source[] = R"(
#include <stdio.h>
static int impl_a(void) { return 41; }
static int impl_b(void) { return 42; }
static void *resolve(void) { return impl_b; }
int picked(void) __attribute__((ifunc("resolve")));
static int local_picked(void) __attribute__((ifunc("resolve")));
int (*ptr)(void) = picked;
int main(void) { printf("%d %d %d %d\n", picked(), ptr(), local_picked(), impl_a()); return 0; }
)";
  for (const char* mode : {"-pie", "-no-pie", "-static"}) {
    SCOPED_TRACE(mode);
    Temp_dir dir;
    std::vector<std::string> argv = driver(f);
    argv.insert(argv.end(), {mode, dir.write("ifunc.c", source)});
    link_twice(argv, dir.file("ifunc"));
    Command_result ran = run_target(f.triple, dir.file("ifunc"));
    EXPECT_EQ(ran.out, "42 42 42 41\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

// A shared library with general- and local-dynamic variables and
// functions, and programs that copy the library's variable (fixed-address)
// or refer to it (position-independent), call through lazily bound PLT
// entries and read the library's thread-local variable by a
// general-dynamic access that becomes initial exec.
TEST_P(QuarrySparcPrograms, SharedLibraryWithCopiedVariable) {
  const Flavour& f = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(f.triple);
  Temp_dir dir;
  std::vector<std::string> lib = driver(f);
  // The version definitions name the output by its soname, else by its
  // path, which differs between the two links.
  lib.insert(lib.end(), {"-fPIC", "-shared", "-Wl,-soname,libt.so", dir.write("lib.c", R"(
__thread int calls = 7;
static __thread int hidden_calls = 3;
int shared_value = 100;
int lib_add(int a, int b) { hidden_calls += 2; return a + b + calls++; }
int lib_get(void) { return shared_value + hidden_calls; }
)")});
  link_twice(lib, dir.file("libt.so"));
  const std::string main_source = dir.write("main.c", R"(
#include <stdio.h>
extern int shared_value;
extern __thread int calls __attribute__((tls_model("global-dynamic")));
int lib_add(int, int);
int lib_get(void);
int main(void) {
  shared_value += 5;
  int a = lib_add(1, 2);
  int b = lib_add(3, 4);
  printf("%d %d %d %d\n", a, b, lib_get(), calls);
  return 0;
}
)");
  for (bool pie : {false, true}) {
    SCOPED_TRACE(pie ? "pie" : "no-pie");
    const std::string out = dir.file(pie ? "main-pie" : "main");
    std::vector<std::string> exe = driver(f);
    if (!pie) exe.insert(exe.end(), {"-fno-pic", "-no-pie"});
    exe.insert(exe.end(), {main_source, "-L" + dir.path(), "-lt"});
    link_twice(exe, out);
    Command_result ran = run_target(f.triple, out, {}, {"LD_LIBRARY_PATH=" + dir.path()});
    EXPECT_EQ(ran.out, "10 15 112 9\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
    if (pie || !f.is64) continue;

    Elf_file elf = Elf_file::load(out);
    const test_support::Elf_section* plt = elf.section(".plt");
    const test_support::Elf_section* rela_plt = elf.section(".rela.plt");
    const test_support::Elf_section* rela_dyn = elf.section(".rela.dyn");
    ASSERT_TRUE(plt != nullptr && rela_plt != nullptr && rela_dyn != nullptr);
    int copies = 0;
    for (const test_support::Elf_reloc& r : elf.relocs(*rela_dyn)) copies += r.type == R_SPARC_COPY;
    EXPECT_EQ(copies, 1);
    std::vector<test_support::Elf_reloc> slots = elf.relocs(*rela_plt);
    ASSERT_GE(slots.size(), 3u);
    for (size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(slots[i].type, R_SPARC_JMP_SLOT) << i;
      EXPECT_EQ(slots[i].offset, plt->addr + 128 + 32 * i) << i;
    }
    const std::string words = elf.section_data(*plt);
    EXPECT_EQ(elf.word(words, 128), 0x03000080u);
    EXPECT_EQ(elf.word(words, 132), 0x306fffe7u);
    for (size_t w = 2; w < 8; ++w) EXPECT_EQ(elf.word(words, 128 + 4 * w), 0x01000000u) << w;
  }
}

// Tail calls written as call f; restore and as the leaf form that keeps
// %o7 in %g1 become branches under --relax, and the program still works.
TEST_P(QuarrySparcPrograms, RelaxedCallsRun) {
  const Flavour& f = GetParam();
  TOOLCHAIN_REQUIRE_RUNNER(f.triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(f.triple);
  Temp_dir dir;
  std::string tails = compile_fixture(dir, f.triple, Lang::assembler, R"(
  .text
  .globl tail_restore
  .type tail_restore, @function
tail_restore:
  save %sp, -192, %sp
  call leaf
  restore %i0, 1, %o0
  .globl tail_leaf
  .type tail_leaf, @function
tail_leaf:
  add %o0, 2, %o0
  or %o7, %g0, %g1
  call leaf
  or %g1, %g0, %o7
)",
                                      "tails.o");
  std::string program = compile_fixture(dir, f.triple, Lang::c, R"(
#include <stdio.h>
int leaf(int x) { return x * 2 + 1; }
int tail_restore(int);
int tail_leaf(int);
int main(void) { printf("%d %d\n", tail_restore(4), tail_leaf(4)); return 0; }
)",
                                        "main.o", {"-O1"});
  for (bool relax : {false, true}) {
    SCOPED_TRACE(relax ? "relaxed" : "calls");
    const std::string out = dir.file(relax ? "relaxed" : "calls");
    std::vector<std::string> flags = {"-no-pie"};
    if (relax) flags.push_back("-Wl,--relax");
    Command_result built = test_support::link_with_clang(f.triple, {tails, program}, out, flags);
    ASSERT_EQ(built.status, 0) << built.err;
    Command_result ran = run_target(f.triple, out);
    EXPECT_EQ(ran.out, "11 13\n") << ran.err;
    Elf_file elf = Elf_file::load(out);
    uint64_t restore_at = 0, leaf_at = 0;
    for (const test_support::Elf_symbol& sym : elf.symbols()) {
      if (sym.name == "tail_restore") restore_at = sym.value;
      if (sym.name == "tail_leaf") leaf_at = sym.value;
    }
    const test_support::Elf_section* text = elf.section(".text");
    ASSERT_TRUE(text != nullptr && restore_at != 0 && leaf_at != 0);
    const std::string data = elf.section_data(*text);
    const uint32_t first = elf.word(data, restore_at + 4 - text->addr);
    const uint32_t second = elf.word(data, leaf_at + 8 - text->addr);
    const uint32_t slot = elf.word(data, leaf_at + 12 - text->addr);
    // ba,pt %xcc: 64-bit code, or 32-bit code of a V8+ program.
    EXPECT_EQ(first >> 19, relax ? 0x10680000u >> 19 : first >> 19);
    EXPECT_EQ(first >> 30, relax ? 0u : 1u);
    EXPECT_EQ(second >> 30, relax ? 0u : 1u);
    EXPECT_EQ(slot, relax ? 0x01000000u : 0x9e104000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sparc, QuarrySparcPrograms, testing::Values(sparc64, sparc32),
                         [](const testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.is64 ? "sparc64" : "sparc32");
                         });

// A relocatable link of the objects, linked again, is the same program;
// --gc-sections drops a function nothing calls.
TEST(QuarrySparcPrograms, RelocatableAndGarbageCollectedLinks) {
  const char* triple = sparc64.triple;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  std::string hello = compile_fixture(dir, triple, Lang::c, c_program, "hello.o", {"-O1"});
  std::string gc = compile_fixture(dir, triple, Lang::c, R"(
#include <stdio.h>
__attribute__((noinline)) int unused_function(int x) { return x * 3; }
__attribute__((noinline)) int used_function(int x) { return x + 1; }
int main(void) { printf("%d\n", used_function(41)); return 0; }
)",
                                   "gc.o", {"-O1", "-ffunction-sections"});
  Command_result partial = test_support::quarry({"-r", hello, "-o", dir.file("partial.o")});
  ASSERT_EQ(partial.status, 0) << partial.err;
  Command_result built = test_support::link_with_clang(triple, {dir.file("partial.o")}, dir.file("again"));
  ASSERT_EQ(built.status, 0) << built.err;
  Command_result ran = run_target(triple, dir.file("again"));
  EXPECT_EQ(ran.out.substr(0, 33), "hello a be three fourth 7 40 11  ") << ran.err;
  EXPECT_EQ(ran.status, 3);

  for (bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "gc" : "kept");
    std::string out = dir.file(collect ? "gc" : "kept");
    std::vector<std::string> flags;
    if (collect) flags.push_back("-Wl,--gc-sections");
    built = test_support::link_with_clang(triple, {gc}, out, flags);
    ASSERT_EQ(built.status, 0) << built.err;
    ran = run_target(triple, out);
    EXPECT_EQ(ran.out, "42\n") << ran.err;
    bool found = false;
    for (const test_support::Elf_symbol& s : Elf_file::load(out).symbols())
      found = found || s.name == "unused_function";
    EXPECT_EQ(found, !collect);
  }
}

}  // namespace
