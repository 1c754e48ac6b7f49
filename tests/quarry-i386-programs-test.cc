// Whole i386 Linux programs built by the compiler driver with quarry as its
// linker and run natively (an x86-64 kernel runs 32-bit programs when built
// to): C programs with thread-local variables as position-independent,
// fixed-address and static executables, a C++ program that throws and
// catches, and freestanding programs for i386 and the Intel MCU. Every
// driver link is repeated with worker threads and must give the same bytes.
// Without the 32-bit C library the tests skip, saying so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linker/targets/i386/reloc-numbers-i386.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_386_TLS_TPOFF;
using quarry::elf::R_386_TLS_TPOFF32;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::link_twice;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "i386-linux-gnu";

// The 32-bit start files, C library and the compiler's runtime objects for
// i386 (scripts/install-deps.sh installs them).
#define REQUIRE_I386_RUNTIME()              \
  do {                                      \
    TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple); \
    TOOLCHAIN_REQUIRE_CXX_LIBRARY(triple);  \
  } while (0)

// A 32-bit program that the kernel refuses to start shows as the runner's
// shell failing on it: such a kernel cannot test these programs.
bool kernel_refused(const Command_result& ran) {
  return ran.out.empty() && (ran.status == 2 || ran.status == 126 || ran.status == 127);
}

std::vector<std::string> driver(const std::string& name) {
  return {test_support::require_tool(name), std::string("--target=") + triple, "--ld-path=" + program_path("quarry"),
          "-fintegrated-as", "-O1"};
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__thread int counter = 5;
static __thread int local_counter;
extern __thread int initial_exec __attribute__((tls_model("initial-exec")));
__thread int initial_exec = 40;
static int by_len(const void *a, const void *b) {
  return (int)strlen(*(const char *const *)a) - (int)strlen(*(const char *const *)b);
}
static int (*const pick)(const void *, const void *) = by_len;
int main(void) {
  const char *words[] = {"three", "a", "fourth", "be"};
  qsort(words, 4, sizeof words[0], pick);
  local_counter += 2;
  counter += local_counter;
  char buf[32];
  snprintf(buf, sizeof buf, "%5.2f|%x", 2.5, 255);
  printf("hello %s %s %s %s %d %d %s\n", words[0], words[1], words[2], words[3], counter,
         initial_exec, buf);
  return 3;
}
)";

TEST(QuarryI386Programs, CProgramRunsInEveryMode) {
  REQUIRE_I386_RUNTIME();
  struct Mode {
    const char* name;
    std::vector<std::string> flags;
  } modes[] = {
      {"pie", {"-fPIE", "-pie"}},
      {"pie-z-now", {"-fPIE", "-pie", "-Wl,-z,now"}},
      {"no-pie", {"-fno-pic", "-no-pie"}},
      {"static", {"-static"}},
  };
  // The kernel refuses every row alike; the rows are still linked and checked.
  bool refused = false;
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), mode.flags.begin(), mode.flags.end());
    argv.push_back(dir.write("hello.c", c_program));
    link_twice(argv, dir.file("hello"));
    Elf_file elf = Elf_file::load(dir.file("hello"));
    EXPECT_FALSE(elf.is64());
    EXPECT_EQ(elf.machine(), EM_386);
    Command_result ran = run({"timeout", "60", dir.file("hello")});
    if (kernel_refused(ran)) {
      refused = true;
      continue;
    }
    EXPECT_EQ(ran.out, "hello a be three fourth 7 40  2.50|ff\n") << ran.err;
    EXPECT_EQ(ran.status, 3);
  }
  if (refused) GTEST_SKIP() << "the kernel does not run i386 programs";
}

// --oformat with an ELF target name chooses the target before any input
// does: the i386 names link the program (the FreeBSD one marks the header
// with its OS ABI), and another machine's name refuses the inputs and
// leaves no output.
TEST(QuarryI386Programs, OutputFormatNamesChooseTheTarget) {
  REQUIRE_I386_RUNTIME();
  Temp_dir dir;
  std::string source = dir.write("hello.c", c_program);
  struct Case {
    const char* format;
    bool links;
    char osabi;
  } cases[] = {
      {"elf32-i386", true, 0},
      {"elf32-i386-freebsd", true, 9},
      {"elf64-x86-64", false, 0},
      {"elf64-littleaarch64", false, 0},
  };
  // The kernel refuses every row alike; the rows are still linked and checked.
  bool refused = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string exe = dir.file(c.format);
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), {source, "-o", exe, std::string("-Wl,--oformat,") + c.format});
    Command_result linked = run(argv);
    if (!c.links) {
      EXPECT_NE(linked.status, 0);
      EXPECT_NE(linked.err.find("crt1.o: incompatible target"), std::string::npos) << linked.err;
      EXPECT_NE(access(exe.c_str(), F_OK), 0) << "output left behind";
      continue;
    }
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(read_file(exe).substr(0, 8), std::string("\x7f"
                                                       "ELF\x01\x01\x01",
                                                       7) +
                                               c.osabi);
    Command_result ran = run({"timeout", "60", exe});
    if (kernel_refused(ran)) {
      refused = true;
      continue;
    }
    EXPECT_EQ(ran.out, "hello a be three fourth 7 40  2.50|ff\n") << ran.err;
    EXPECT_EQ(ran.status, 3);
  }
  if (refused) GTEST_SKIP() << "the kernel does not run i386 programs";
}

const char cxx_program[] = R"(
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>
struct Shape { virtual ~Shape() = default; virtual int sides() const { return 0; } };
struct Square : Shape { int sides() const override { return 4; } };
struct Boom : std::exception {
  int n;
  explicit Boom(int v) : n(v) {}
  const char* what() const noexcept override { return "boom"; }
};
static thread_local int depth;
int descend(int n) {
  ++depth;
  if (n > 2) throw Boom(n);
  return n + descend(n + 1);
}
int main() {
  std::vector<std::unique_ptr<Shape>> shapes;
  shapes.emplace_back(new Shape);
  shapes.emplace_back(new Square);
  int sides = 0;
  for (auto& s : shapes) sides += s->sides();
  try {
    descend(0);
  } catch (const std::exception& e) {
    std::printf("%s %d %d %d\n", e.what(), static_cast<const Boom&>(e).n, sides, depth);
  }
  return 0;
}
)";

TEST(QuarryI386Programs, CxxExceptionsAreCaught) {
  REQUIRE_I386_RUNTIME();
  // The kernel refuses every row alike; the rows are still linked and checked.
  bool refused = false;
  for (const char* mode : {"-pie", "-no-pie", "-static"}) {
    SCOPED_TRACE(mode);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang++");
    argv.push_back(mode);
    if (std::string(mode) == "-pie") argv.push_back("-fPIE");
    argv.push_back(dir.write("shapes.cc", cxx_program));
    link_twice(argv, dir.file("shapes"));
    Command_result ran = run({"timeout", "60", dir.file("shapes")});
    if (kernel_refused(ran)) {
      refused = true;
      continue;
    }
    EXPECT_EQ(ran.out, "boom 3 4 4\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
  if (refused) GTEST_SKIP() << "the kernel does not run i386 programs";
}

// _start writes a line and exits with a value, through the i386 system
// call gate.
const char freestanding_c[] = R"(
static long sys3(long n, long a, long b, long c) {
  long r;
  __asm__ volatile("int $0x80" : "=a"(r) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory");
  return r;
}
static const char text[] = "hello i386\n";
static const char *volatile message = text;
int counter = 40;
void _start(void) {
  counter += 2;
  sys3(4, 1, (long)message, sizeof text - 1);
  sys3(1, counter, 0, 0);
  for (;;) {}
}
)";

TEST(QuarryI386Programs, FreestandingProgramsExitWithTheirValue) {
  Temp_dir dir;
  struct Case {
    const char* name;
    const char* triple;
    const char* emulation;
    unsigned int machine;
  } cases[] = {
      {"i386", "i386-linux-gnu", "elf_i386", 3},
      // The Intel MCU's code is i386 code under its own machine number,
      // which the kernel does not take: the program runs with its header
      // naming i386.
      {"iamcu", "i386-pc-elfiamcu", "elf_iamcu", 6},
  };
  // The kernel refuses every row alike; the rows are still linked and checked.
  bool refused = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj =
        compile_fixture(dir, c.triple, Lang::c, freestanding_c, c.name, {"-O1", "-fno-pic", "-ffreestanding"});
    EXPECT_EQ(Elf_file::load(obj).machine(), c.machine);
    std::string exe = dir.file(std::string(c.name) + "-exe");
    Command_result r = test_support::quarry({"-m", c.emulation, "-static", "-o", exe, obj});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    std::string bytes = read_file(exe);
    Elf_file elf(bytes);
    EXPECT_FALSE(elf.is64());
    EXPECT_EQ(elf.machine(), c.machine);
    EXPECT_EQ(elf.entry() >= 0x08048000, true);
    bytes[18] = 3;
    test_support::write_file(exe, bytes);
    chmod(exe.c_str(), 0755);
    Command_result ran = run({"timeout", "60", exe});
    if (kernel_refused(ran)) {
      refused = true;
      continue;
    }
    EXPECT_EQ(ran.out, "hello i386\n");
    EXPECT_EQ(ran.status, 42);
  }
  if (refused) GTEST_SKIP() << "the kernel does not run i386 programs";
}

const char folding_c[] = R"(
#include <stdio.h>
__attribute__((noinline)) int twin_a(int x) { return x * 3 + 1; }
__attribute__((noinline)) int twin_b(int x) { return x * 3 + 1; }
__attribute__((noinline)) int taken_a(int x) { return x * 5 + 2; }
__attribute__((noinline)) int taken_b(int x) { return x * 5 + 2; }
int unused_function(int x) { return x * 7; }
int (*volatile pointer_a)(int) = taken_a;
int main(void) {
  int (*volatile pointer_b)(int) = taken_b;
  printf("%d %d %d %d %d\n", twin_a(1), twin_b(2), pointer_a(1), pointer_b(2),
         pointer_a == (int (*)(int))pointer_b);
  return 0;
}
)";

TEST(QuarryI386Programs, GarbageCollectionAndFolding) {
  REQUIRE_I386_RUNTIME();
  Temp_dir dir;
  // Each function in its own section; calls reach the twins, while the
  // addresses of taken_a (in .data) and taken_b (an immediate in code) are
  // taken by absolute relocations.
  std::string obj =
      compile_fixture(dir, triple, Lang::c, folding_c, "fold", {"-O1", "-fno-pic", "-ffunction-sections"});
  struct Case {
    std::vector<std::string> flags;
    bool unused_kept, twins_folded, taken_folded;
  } cases[] = {
      {{"-Wl,--gc-sections"}, false, false, false},
      {{"-Wl,--icf=safe"}, true, true, false},
      {{"-Wl,--gc-sections", "-Wl,--icf=safe"}, false, true, false},
      {{"-Wl,--icf=all"}, true, true, true},
  };
  for (const Case& c : cases) {
    std::string exe = dir.file("fold");
    std::vector<std::string> argv = {test_support::require_tool("clang"),
                                     std::string("--target=") + triple,
                                     "--ld-path=" + program_path("quarry"),
                                     "-no-pie",
                                     obj,
                                     "-o",
                                     exe};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(argv.back());
    Command_result r = run(argv);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Command_result ran = run({"timeout", "60", exe});
    if (!kernel_refused(ran)) EXPECT_EQ(ran.out, std::string("4 7 7 12 ") + (c.taken_folded ? "1" : "0") + "\n");
    Elf_file elf = Elf_file::load(exe);
    uint64_t twin_a = 0, twin_b = 0, taken_a = 0, taken_b = 0;
    bool unused = false;
    for (const auto& symbol : elf.symbols()) {
      if (symbol.name == "twin_a") twin_a = symbol.value;
      if (symbol.name == "twin_b") twin_b = symbol.value;
      if (symbol.name == "taken_a") taken_a = symbol.value;
      if (symbol.name == "taken_b") taken_b = symbol.value;
      if (symbol.name == "unused_function") unused = true;
    }
    EXPECT_EQ(unused, c.unused_kept);
    EXPECT_EQ(twin_a == twin_b, c.twins_folded);
    EXPECT_EQ(taken_a == taken_b, c.taken_folded);
  }
}

// A library's own static thread-local array, reached with the initial-exec
// and local-exec models. `first` comes before it in the block, so the
// array does not sit at offset 0, where a lost offset would go unseen.
const char tls_library_c[] = R"(
__thread int first = 5;
static __thread int v[4] = {11, 22, 33, 44};
int first_value(void) { return first; }
int read_v(int i) { return v[i]; }
void write_v(int i, int x) { v[i] = x; }
)";

const char tls_library_main_c[] = R"(
#include <stdio.h>
int first_value(void);
int read_v(int i);
void write_v(int i, int x);
int main(void) {
  printf("%d %d %d %d %d", first_value(), read_v(0), read_v(1), read_v(2), read_v(3));
  write_v(2, 99);
  printf(" %d %d\n", read_v(2), read_v(3));
  return 0;
}
)";

// The forms the compiler does not emit for a local: the absolute GOT
// address (@indntpoff), the positive GOT entry (@gottpoff, R_386_TLS_TPOFF32)
// and the positive immediate (@tpoff), beside @gotntpoff and @ntpoff.
const char tls_library_s[] = R"(
  .macro got_base
  call 1f
1:
  popl %ecx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ecx
  .endm
  .text
  .globl gotntpoff_read
gotntpoff_read:
  got_base
  movl v@gotntpoff(%ecx), %eax
  movl %gs:4(%eax), %eax
  ret
  .globl indntpoff_read
indntpoff_read:
  got_base
  movl v@indntpoff, %eax
  movl %gs:8(%eax), %eax
  ret
  .globl gottpoff_read
gottpoff_read:
  got_base
  movl %gs:0, %edx
  subl v@gottpoff(%ecx), %edx
  movl 12(%edx), %eax
  ret
  .globl ntpoff_read
ntpoff_read:
  movl %gs:v@ntpoff+4, %eax
  ret
  .globl tpoff_read
tpoff_read:
  movl %gs:0, %edx
  subl $v@tpoff, %edx
  movl 8(%edx), %eax
  ret
  .section .tdata,"awT",@progbits
  .globl first
first:
  .long 5
v:
  .long 11, 22, 33, 44
)";

const char tls_forms_main_c[] = R"(
#include <stdio.h>
int gotntpoff_read(void), indntpoff_read(void), gottpoff_read(void), ntpoff_read(void),
    tpoff_read(void);
int main(void) {
  printf("%d %d %d %d %d\n", gotntpoff_read(), indntpoff_read(), gottpoff_read(),
         ntpoff_read(), tpoff_read());
  return 0;
}
)";

// A REL dynamic relocation has no addend: the thread-pointer offset the
// dynamic linker makes of R_386_TLS_TPOFF (14) is the word plus the named
// symbol's value (none for index 0) minus the module's offset, and of
// R_386_TLS_TPOFF32 (37) the negation. For every such relocation in the
// GOT that does not name the global `first`, that sum must be the offset of
// `v` in the module's block.
void expect_got_words_reach_v(const std::string& library) {
  Elf_file elf = Elf_file::load(library);
  const test_support::Elf_section* got = elf.section(".got");
  const test_support::Elf_section* rel_dyn = elf.section(".rel.dyn");
  ASSERT_TRUE(got != nullptr && rel_dyn != nullptr);
  std::vector<test_support::Elf_symbol> dynsym = elf.symbols(SHT_DYNSYM);
  uint64_t offset_of_v = ~uint64_t{0};
  for (const auto& symbol : elf.symbols())
    if (symbol.name == "v" && symbol.type() == STT_TLS) offset_of_v = symbol.value;
  ASSERT_EQ(offset_of_v, 4u);
  unsigned int seen = 0;
  for (const auto& reloc : elf.relocs(*rel_dyn)) {
    if (reloc.type != R_386_TLS_TPOFF && reloc.type != R_386_TLS_TPOFF32) continue;
    if (reloc.offset < got->addr || reloc.offset >= got->addr + got->size) continue;
    ASSERT_LT(reloc.sym, dynsym.size());
    const test_support::Elf_symbol& named = dynsym[reloc.sym];
    if (named.name == "first") continue;
    SCOPED_TRACE(reloc.type);
    const uint32_t word = static_cast<uint32_t>(elf.read(got->offset + reloc.offset - got->addr, 4));
    const uint32_t value = static_cast<uint32_t>(named.value);
    EXPECT_EQ(reloc.type == R_386_TLS_TPOFF ? word + value : 0u - (word - value), static_cast<uint32_t>(offset_of_v));
    ++seen;
  }
  EXPECT_NE(seen, 0u);
}

TEST(QuarryI386Programs, SharedLibraryKeepsItsLocalStaticTlsOffsets) {
  REQUIRE_I386_RUNTIME();
  Temp_dir dir;
  struct Library {
    const char* name;
    const char* file;
    const char* source;
    std::vector<std::string> flags;
    const char* main;
    const char* expected;
    bool got_words;
  } libraries[] = {
      {"initial-exec",
       "ie.c",
       tls_library_c,
       {"-ftls-model=initial-exec"},
       tls_library_main_c,
       "5 11 22 33 44 99 44\n",
       true},
      {"local-exec",
       "le.c",
       tls_library_c,
       {"-ftls-model=local-exec"},
       tls_library_main_c,
       "5 11 22 33 44 99 44\n",
       false},
      {"forms", "forms.s", tls_library_s, {}, tls_forms_main_c, "22 33 44 22 33\n", true},
  };
  // The kernel refuses every row alike; the rows are still linked and checked.
  bool refused = false;
  for (const Library& library : libraries) {
    SCOPED_TRACE(library.name);
    const std::string soname = std::string("lib") + library.name + ".so";
    const std::string so = dir.file(soname);
    std::vector<std::string> argv = driver("clang");
    // The library's base version is named for its soname, else for the
    // output path, which differs between the two links.
    argv.insert(argv.end(), {"-fPIC", "-shared", "-Wl,-soname," + soname});
    argv.insert(argv.end(), library.flags.begin(), library.flags.end());
    argv.push_back(dir.write(library.file, library.source));
    link_twice(argv, so);
    if (library.got_words) expect_got_words_reach_v(so);
    const std::string exe = dir.file(std::string("main-") + library.name);
    Command_result built = run({test_support::require_tool("clang"), std::string("--target=") + triple,
                                "--ld-path=" + program_path("quarry"), "-fintegrated-as", "-fPIE", "-pie",
                                dir.write(std::string("main-") + library.name + ".c", library.main), so,
                                "-Wl,-rpath," + dir.path(), "-o", exe});
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = run({"timeout", "60", exe});
    if (kernel_refused(ran)) {
      refused = true;
      continue;
    }
    EXPECT_EQ(ran.out, library.expected) << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
  if (refused) GTEST_SKIP() << "the kernel does not run i386 programs";
}

}  // namespace
