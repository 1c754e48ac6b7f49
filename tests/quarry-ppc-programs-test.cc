// Whole PowerPC Linux programs built by the compiler driver with quarry as
// its linker, against Debian's ppc64el (ELFv2), ppc64 (ELFv1) and powerpc C
// and C++ libraries, and run under qemu: static, fixed-address and
// position-independent executables, a shared library of their own with
// copied data and a function whose address both sides compare, C++
// exceptions and streams, thread-local variables with threads, and IFUNCs
// in a static program. Every driver link is repeated with worker threads and
// must give the same bytes. The call sites, stub symbols and dynamic tags
// are checked with the test reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::link_twice;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::run_target;
using test_support::Temp_dir;

struct Port {
  const char* name;
  const char* triple;
  std::vector<std::string> cflags;
  uint32_t call_restore;  // the TOC reload after a call through a stub; 0 on 32-bit
};

// 32-bit position-independent code must use the secure PLT, the only form
// the back end links.
const Port ports[] = {
    {"ppc64le", "powerpc64le-linux-gnu", {}, 0xe8410018},
    {"ppc64", "powerpc64-linux-gnu", {}, 0xe8410028},
    {"ppc32", "powerpc-linux-gnu", {"-msecure-plt"}, 0},
};

class PpcPrograms : public testing::TestWithParam<Port> {
 protected:
  const Port& port() const { return GetParam(); }

  std::string compile(const std::string& source, const std::string& name, Lang lang = Lang::c,
                      std::vector<std::string> extra = {}) {
    std::vector<std::string> flags = port().cflags;
    flags.push_back("-O2");
    flags.insert(flags.end(), extra.begin(), extra.end());
    return compile_fixture(dir_, port().triple, lang, source, name, flags);
  }

  std::vector<std::string> driver(Lang lang = Lang::c) const {
    std::vector<std::string> argv = {test_support::require_tool(lang == Lang::cxx ? "clang++" : "clang"),
                                     std::string("--target=") + port().triple, "--ld-path=" + program_path("quarry"),
                                     "-fintegrated-as"};
    // The 32-bit driver would take a host's lib32 start files first.
    if (std::string(port().triple) == "powerpc-linux-gnu") {
      const std::string lib = test_support::target_lib_dir(port().triple);
      argv.insert(argv.end(), {"-B" + lib, "-L" + lib});
    }
    return argv;
  }

  Command_result run_here(const std::string& exe) {
    return run_target(port().triple, exe, {}, {"LD_LIBRARY_PATH=" + dir_.path()});
  }

  Temp_dir dir_;
};

const char hello[] = R"(
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv) {
  char buffer[32];
  strcpy(buffer, "hello");
  printf("%s %d\n", buffer, (int)strlen(buffer) + 37 + (argc > 5));
  return 0;
}
)";

TEST_P(PpcPrograms, HelloStaticFixedAndPositionIndependent) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(port().triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(port().triple);
  const std::string obj = compile(hello, "hello", Lang::c, {"-fPIE"});
  for (const char* mode : {"-static", "-no-pie", "-pie"}) {
    SCOPED_TRACE(mode);
    const std::string exe = dir_.file(std::string("hello") + mode);
    std::vector<std::string> argv = driver();
    argv.insert(argv.end(), {obj, mode});
    link_twice(argv, exe, test_support::Link_messages::no_warning);
    Command_result ran = run_here(exe);
    EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
    EXPECT_EQ(ran.out, "hello 42\n");
  }
}

// Every call of printf goes through its plt-call stub, and on 64-bit the
// word after the call reloads the caller's TOC pointer; the stub has a
// symbol. .glink is announced 32 bytes before its branch table (64-bit),
// the 32-bit GOT by _GLOBAL_OFFSET_TABLE_.
TEST_P(PpcPrograms, CallSitesStubsAndTags) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(port().triple);
  const std::string obj = compile(hello, "hello", Lang::c, {"-fPIE"});
  const std::string exe = dir_.file("hello");
  std::vector<std::string> argv = driver();
  // A 32-bit fixed-address program names its stubs only when asked to.
  argv.insert(argv.end(), {obj, "-no-pie", "-Wl,--emit-stub-syms", "-o", exe});
  Command_result built = run(argv);
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* stub = nullptr;
  for (const Elf_symbol& s : symbols)
    if (s.name == "00000000.plt_call.printf") stub = &s;
  ASSERT_NE(stub, nullptr);
  const auto* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  const std::string code = elf.section_data(*text);
  int calls = 0;
  for (size_t at = 0; at + 8 <= code.size(); at += 4) {
    const uint32_t w = elf.word(code, at);
    if ((w & 0xfc000003) != 0x48000001) continue;
    int32_t displacement = static_cast<int32_t>((w & 0x03fffffc) << 6) >> 6;
    if (text->addr + at + displacement != stub->value) continue;
    ++calls;
    if (port().call_restore != 0) EXPECT_EQ(elf.word(code, at + 4), port().call_restore);
  }
  EXPECT_GE(calls, 1);
  const auto* dynamic = elf.section(".dynamic");
  ASSERT_NE(dynamic, nullptr);
  const unsigned width = elf.is64() ? 8 : 4;
  uint64_t ppc_tag = 0;
  for (uint64_t at = dynamic->offset; at + 2 * width <= dynamic->offset + dynamic->size; at += 2 * width)
    if (elf.read(at, width) == 0x70000000) ppc_tag = elf.read(at + width, width);
  if (elf.is64()) {
    // Inside .text, where .glink lies; its branch table starts 32 bytes on.
    EXPECT_GE(ppc_tag, text->addr);
    EXPECT_LT(ppc_tag, text->addr + text->size);
  } else {
    const Elf_symbol* got = nullptr;
    for (const Elf_symbol& s : symbols)
      if (s.name == "_GLOBAL_OFFSET_TABLE_") got = &s;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(ppc_tag, got->value);
  }
}

// A shared library of the program's own: a call, data the executable copies
// (fixed-address) or reaches through the GOT (PIE), and a function whose
// address the executable and the library must agree on.
TEST_P(PpcPrograms, OwnSharedLibrary) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(port().triple);
  const char library[] = R"(
int lib_value = 40;
int lib_add(int x) { return x + 1; }
int (*lib_pointer(void))(int) { return lib_add; }
)";
  const char program[] = R"(
#include <stdio.h>
extern int lib_value;
int lib_add(int);
int (*lib_pointer(void))(int);
int main(void) {
  int (*mine)(int) = lib_add;
  printf("%d %d %d\n", lib_add(lib_value), mine == lib_pointer(), mine(1));
  return 0;
}
)";
  const std::string lib = dir_.file("libown.so");
  std::vector<std::string> argv = driver();
  // The soname names the library's base version, whatever -o says.
  argv.insert(argv.end(), {compile(library, "library", Lang::c, {"-fPIC"}), "-shared", "-Wl,-soname,libown.so"});
  link_twice(argv, lib, test_support::Link_messages::no_warning);
  for (const char* mode : {"-no-pie", "-pie"}) {
    SCOPED_TRACE(mode);
    const std::string exe = dir_.file(std::string("own") + mode);
    argv = driver();
    argv.insert(argv.end(), {compile(program, std::string("program") + mode, Lang::c,
                                     {std::string(mode) == "-pie" ? "-fPIE" : "-fno-pic"}),
                             mode, "-L" + dir_.path(), "-lown"});
    link_twice(argv, exe, test_support::Link_messages::no_warning);
    Command_result ran = run_here(exe);
    EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
    EXPECT_EQ(ran.out, "41 1 2\n");
  }
}

TEST_P(PpcPrograms, CxxExceptionsAndStreams) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_CXX_LIBRARY(port().triple);
  const char source[] = R"(
#include <iostream>
#include <stdexcept>
#include <string>
static void thrower(int n) { if (n > 1) throw std::runtime_error("boom " + std::to_string(n)); }
int main(int argc, char**) {
  try {
    thrower(argc + 2);
  } catch (const std::exception& e) {
    std::cout << "caught " << e.what() << std::endl;
    return 0;
  }
  return 1;
}
)";
  // A second object with its own copy of an inline function that the
  // first keeps: the dropped copy's descriptor and TOC words read 0 quietly.
  const char other[] = R"(
#include <string>
std::string other() { return std::string("x") + std::to_string(7); }
)";
  const std::string exe = dir_.file("cxx");
  std::vector<std::string> argv = driver(Lang::cxx);
  argv.push_back(compile(source, "cxx", Lang::cxx, {"-fPIE"}));
  argv.push_back(compile(other, "other", Lang::cxx, {"-fPIE"}));
  link_twice(argv, exe, test_support::Link_messages::no_warning);
  Command_result ran = run_here(exe);
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  EXPECT_EQ(ran.out, "caught boom 3\n");
}

// Thread-local variables of the program (local-exec after relaxation) and of
// a library (general dynamic), each thread with its own copies.
TEST_P(PpcPrograms, ThreadLocalVariablesWithThreads) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(port().triple);
  const char library[] = R"(
__thread int lib_counter = 100;
int lib_bump(int by) { lib_counter += by; return lib_counter; }
)";
  const char program[] = R"(
#include <pthread.h>
#include <stdio.h>
int lib_bump(int);
__thread int counter = 1;
static __thread int hidden = 2;
static void* work(void* arg) {
  int n = (int)(long)arg;
  counter += n;
  hidden *= n;
  return (void*)(long)(counter + hidden + lib_bump(n));
}
int main(void) {
  pthread_t threads[3];
  for (long i = 0; i < 3; ++i) pthread_create(&threads[i], 0, work, (void*)(i + 2));
  long sum = 0;
  for (int i = 0; i < 3; ++i) {
    void* result;
    pthread_join(threads[i], &result);
    sum += (long)result;
  }
  printf("%ld %d %d %d\n", sum, counter, hidden, lib_bump(0));
  return 0;
}
)";
  const std::string lib = dir_.file("libtls.so");
  std::vector<std::string> argv = driver();
  argv.insert(argv.end(), {compile(library, "library", Lang::c, {"-fPIC"}), "-shared", "-Wl,-soname,libtls.so"});
  link_twice(argv, lib, test_support::Link_messages::no_warning);
  const std::string exe = dir_.file("tls");
  argv = driver();
  argv.insert(argv.end(), {compile(program, "program", Lang::c, {"-fPIE"}), "-L" + dir_.path(), "-ltls", "-pthread"});
  link_twice(argv, exe, test_support::Link_messages::no_warning);
  Command_result ran = run_here(exe);
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  // Threads n = 2, 3, 4: (1 + n) + 2n + (100 + n) each.
  EXPECT_EQ(ran.out, "339 1 2 100\n");
}

// IFUNCs of a static program: called through IPLT stubs, and an address
// taken that calls the chosen function.
TEST_P(PpcPrograms, StaticIfuncs) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(port().triple);
  const char source[] = R"(
#include <stdio.h>
static int fast(void) { return 42; }
static int slow(void) { return 0; }
static void* choose(void) { return fast; }
int pick(void) __attribute__((ifunc("choose")));
static int local_pick(void) __attribute__((ifunc("choose")));
int (*volatile taken)(void) = pick;
int main(void) {
  printf("%d %d %d\n", pick(), taken(), local_pick() + 0 * slow());
  return 0;
}
)";
  const std::string exe = dir_.file("ifunc");
  std::vector<std::string> argv = driver();
  argv.insert(argv.end(), {compile(source, "ifunc", Lang::c, {"-fno-pic"}), "-static"});
  link_twice(argv, exe, test_support::Link_messages::no_warning);
  Command_result ran = run_here(exe);
  EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
  EXPECT_EQ(ran.out, "42 42 42\n");
}

// Identical-code folding of ELFv1 code, where calls name descriptors: a
// direct call of a function whose code went to another's reaches that code
// (not the descriptor table), and two callers that differ only in the
// functions their calls' descriptors name stay apart. Static and
// position-independent, with both modes, the programs print what they print
// unfolded.
TEST_P(PpcPrograms, FoldedCodeRunsAsUnfolded) {
  TOOLCHAIN_REQUIRE_RUNNER(port().triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(port().triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(port().triple);
  const char source[] = R"(
#include <stdio.h>
__attribute__((noinline)) int f1(int x) { return x * 7 + 3; }
__attribute__((noinline)) int f2(int x) { return x * 7 + 3; }
__attribute__((noinline)) static int ha(int x) { return x * 5 - 1; }
__attribute__((noinline)) static int hb(int x) { return x * 9 + 4; }
__attribute__((noinline)) int fa(int x) { return ha(x) + 1; }
__attribute__((noinline)) int fb(int x) { return hb(x) + 1; }
int main(int argc, char **argv) {
  (void)argv;
  printf("%d %d %d %d\n", f1(argc), f2(argc + 1), fa(argc + 2), fb(argc + 2));
  return 0;
}
)";
  const std::string obj = compile(source, "fold", Lang::c, {"-fPIE", "-ffunction-sections"});
  for (const char* mode : {"-static", "-pie"}) {
    SCOPED_TRACE(mode);
    std::string expected;
    for (const char* icf : {"--icf=none", "--icf=all", "--icf=safe"}) {
      SCOPED_TRACE(icf);
      const std::string exe = dir_.file(std::string("fold") + mode + (icf + 6));
      std::vector<std::string> argv = driver();
      argv.insert(argv.end(), {obj, mode, std::string("-Wl,") + icf});
      link_twice(argv, exe, test_support::Link_messages::no_warning);
      Command_result ran = run_here(exe);
      EXPECT_EQ(ran.status, 0) << ran.command << "\n" << ran.err;
      if (expected.empty()) expected = ran.out;
      EXPECT_EQ(ran.out, expected);
    }
    // f1(1), f2(2), fa(3) = ha(3) + 1, fb(3) = hb(3) + 1
    EXPECT_EQ(expected, "10 17 15 32\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, PpcPrograms, testing::ValuesIn(ports),
                         [](const testing::TestParamInfo<Port>& info) { return info.param.name; });

}  // namespace
