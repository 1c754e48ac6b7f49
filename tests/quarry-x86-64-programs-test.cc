// Whole x86-64 Linux programs built by the compiler driver with quarry as its
// linker and run natively: C and C++ programs as position-independent,
// fixed-address and static executables; thread-local storage of every model
// in a program and in its shared library; IFUNC symbols in static and
// dynamic programs; a copy relocation and function addresses that compare
// equal across the shared library. Every link is repeated with worker
// threads and must give the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_X86_64_COPY;
using quarry::elf::R_X86_64_DTPMOD64;
using quarry::elf::R_X86_64_DTPOFF64;
using quarry::elf::R_X86_64_IRELATIVE;
using quarry::elf::R_X86_64_TLSDESC;
using quarry::elf::R_X86_64_TPOFF64;

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::link_twice;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "x86_64-linux-gnu";

#define REQUIRE_X86_64_HOST() TOOLCHAIN_REQUIRE_RUNNER(triple)

std::vector<std::string> driver(const std::string& name) {
  return {test_support::require_tool(name), std::string("--target=") + triple, "--ld-path=" + program_path("quarry"),
          "-fintegrated-as", "-O1"};
}

Command_result run_program(const std::string& exe) {
  // A hang shows as a failure instead of stopping the suite.
  return run({"timeout", "60", exe});
}

struct Mode {
  const char* name;
  std::vector<std::string> flags;
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> list = {
      {"pie", {"-fPIE", "-pie"}},
      {"pie-z-now", {"-fPIE", "-pie", "-Wl,-z,now"}},
      {"no-pie", {"-fno-pic", "-no-pie"}},
      {"static", {"-static"}},
  };
  return list;
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int common_a;
static int by_len(const void *a, const void *b) {
  return (int)strlen(*(const char *const *)a) - (int)strlen(*(const char *const *)b);
}
static int (*const pick)(const void *, const void *) = by_len;
int main(void) {
  const char *words[] = {"three", "a", "fourth", "be"};
  qsort(words, 4, sizeof words[0], pick);
  common_a += 2;
  char buf[32];
  snprintf(buf, sizeof buf, "%5.2f|%x", 2.5, 255);
  printf("hello %s %s %s %s %d %s\n", words[0], words[1], words[2], words[3], common_a, buf);
  return 3;
}
)";

TEST(QuarryX86_64Programs, CProgramRunsInEveryMode) {
  REQUIRE_X86_64_HOST();
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), mode.flags.begin(), mode.flags.end());
    argv.push_back(dir.write("hello.c", c_program));
    link_twice(argv, dir.file("hello"));
    Command_result ran = run_program(dir.file("hello"));
    EXPECT_EQ(ran.out, "hello a be three fourth 2  2.50|ff\n") << ran.err;
    EXPECT_EQ(ran.status, 3);
  }
}

const char cxx_program[] = R"(
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>
struct Shape { virtual ~Shape() = default; virtual int sides() const = 0; };
struct Square : Shape { int sides() const override { return 4; } };
struct Bad : std::runtime_error { using std::runtime_error::runtime_error; };
thread_local int per_thread = 10;
static void thrower(int n) { if (n > 2) throw Bad("deep " + std::to_string(n)); thrower(n + 1); }
int main() {
  std::unique_ptr<Shape> s(new Square);
  std::cout << "rtti " << (dynamic_cast<Square*>(s.get()) != nullptr) << " "
            << typeid(*s).name() << " " << s->sides() << "\n";
  try { thrower(0); } catch (const std::runtime_error& e) { std::cout << "caught " << e.what() << "\n"; }
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  for (auto& [k, v] : m) std::cout << k << v;
  std::cout << "\n";
  std::mutex lock;
  int sum = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { per_thread += i; std::lock_guard<std::mutex> g(lock); sum += per_thread; });
  for (auto& t : threads) t.join();
  std::cout << "threads " << sum << " main " << per_thread << "\n";
  return 0;
}
)";

TEST(QuarryX86_64Programs, CxxProgramWithExceptionsRttiAndThreads) {
  REQUIRE_X86_64_HOST();
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang++");
    argv.insert(argv.end(), mode.flags.begin(), mode.flags.end());
    argv.insert(argv.end(), {dir.write("prog.cc", cxx_program), "-pthread"});
    link_twice(argv, dir.file("prog"));
    Command_result ran = run_program(dir.file("prog"));
    EXPECT_EQ(ran.out, "rtti 1 6Square 4\ncaught deep 3\na1b2\nthreads 46 main 10\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

// The library: general- and local-dynamic TLS (compiled), descriptors of a
// global and a local variable (assembled, as the compiler's default is the
// traditional dialect), a function whose address the program compares, an
// IFUNC, and data that the fixed-address program copies.
const char lib_c[] = R"(
__thread int lib_gd = 10;
static __thread int lib_ld = 20;
__thread int lib_desc = 30;
int lib_data = 77;
int lib_func(void) { return 3; }
void *lib_func_addr(void) { return (void *)&lib_func; }
int lib_tls_sum(void) { return lib_gd + lib_ld + lib_desc; }
static int impl_a(void) { return 100; }
static void *resolve_a(void) { return (void *)impl_a; }
int lib_ifunc(void) __attribute__((ifunc("resolve_a")));
)";

// LIB_DESC through a descriptor, and a local variable of the same file.
const char desc_s[] = R"(
  .text
  .globl get_desc
  .type get_desc,@function
get_desc:
  leaq lib_desc@tlsdesc(%rip), %rax
  call *lib_desc@tlscall(%rax)
  movl %fs:(%rax), %eax
  ret
  .globl get_local_desc
  .type get_local_desc,@function
get_local_desc:
  leaq local_desc@tlsdesc(%rip), %rax
  call *local_desc@tlscall(%rax)
  movl %fs:(%rax), %eax
  ret
  .section .tdata,"awT",@progbits
  .p2align 2
local_desc:
  .long 44
)";

// The program's descriptors: one of the library's variables (to initial
// exec) and one of its own (to local exec).
const char exe_desc_s[] = R"(
  .text
  .globl exe_desc
exe_desc:
  leaq lib_desc@tlsdesc(%rip), %rax
  call *lib_desc@tlscall(%rax)
  movl %fs:(%rax), %eax
  ret
  .globl exe_own_desc
exe_own_desc:
  leaq own_desc@tlsdesc(%rip), %rax
  call *own_desc@tlscall(%rax)
  movl %fs:(%rax), %eax
  ret
  .section .tdata,"awT",@progbits
  .p2align 2
own_desc:
  .long 55
)";

const char main_c[] = R"(
#include <stdio.h>
extern __thread int lib_gd;
extern __thread int lib_desc;
extern int lib_data;
int lib_func(void);
void *lib_func_addr(void);
int lib_tls_sum(void);
int lib_ifunc(void);
int get_desc(void);
int get_local_desc(void);
int exe_desc(void);
int exe_own_desc(void);
__thread int my_le = 1;
static __thread int my_ld = 2;
__thread int my_ie = 3;
int *my_ie_addr(void) { return &my_ie; }
static int impl_b(void) { return 200; }
static void *resolve_b(void) { return (void *)impl_b; }
int main_ifunc(void) __attribute__((ifunc("resolve_b")));
int (*volatile ifunc_pointer)(void) = main_ifunc;
int main(void) {
  lib_data += 1;
  printf("tls %d %d %d %d %d %d\n", lib_gd, lib_desc, my_le, my_ld, *my_ie_addr(),
         lib_tls_sum());
  printf("desc %d %d %d %d\n", get_desc(), get_local_desc(), exe_desc(), exe_own_desc());
  printf("data %d equal %d\n", lib_data, (void *)&lib_func == lib_func_addr());
  printf("ifunc %d %d %d\n", lib_ifunc(), main_ifunc(), ifunc_pointer());
  return lib_func();
}
)";

const char main_expected[] = "tls 10 30 1 2 3 60\ndesc 30 44 30 55\ndata 78 equal 1\nifunc 100 200 200\n";

// The relocations of section NAME of ELF.
std::vector<test_support::Elf_reloc> relocs_of(const Elf_file& elf, const std::string& name) {
  const test_support::Elf_section* section = elf.section(name);
  return section == nullptr ? std::vector<test_support::Elf_reloc>{} : elf.relocs(*section);
}

bool has_reloc_type(const std::vector<test_support::Elf_reloc>& relocs, uint32_t type) {
  for (const auto& r : relocs)
    if (r.type == type) return true;
  return false;
}

TEST(QuarryX86_64Programs, SharedLibraryWithTlsIfuncAndCopiedData) {
  REQUIRE_X86_64_HOST();
  Temp_dir dir;
  std::vector<std::string> lib = driver("clang");
  // With a soname: the version definition would otherwise name the output
  // path, which differs between the two links.
  lib.insert(lib.end(),
             {"-fPIC", "-shared", "-Wl,-soname,libx.so", dir.write("lib.c", lib_c), dir.write("desc.s", desc_s)});
  std::string library = dir.file("libx.so");
  link_twice(lib, library);
  {
    Elf_file elf = Elf_file::load(library);
    // Unrelaxed general dynamic and descriptors: module-and-offset pairs,
    // the local-dynamic module pair, and the descriptor relocations.
    auto dyn = relocs_of(elf, ".rela.dyn");
    EXPECT_TRUE(has_reloc_type(dyn, R_X86_64_DTPMOD64));
    EXPECT_TRUE(has_reloc_type(dyn, R_X86_64_DTPOFF64));
    EXPECT_TRUE(has_reloc_type(relocs_of(elf, ".rela.plt"), R_X86_64_TLSDESC));
  }
  for (const Mode& mode : modes()) {
    if (std::string(mode.name) == "static") continue;
    SCOPED_TRACE(mode.name);
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), mode.flags.begin(), mode.flags.end());
    argv.insert(argv.end(), {dir.write("main.c", main_c), dir.write("exe-desc.s", exe_desc_s), library,
                             "-Wl,-rpath," + dir.path()});
    std::string exe = dir.file(std::string("main-") + mode.name);
    link_twice(argv, exe);
    Command_result ran = run_program(exe);
    EXPECT_EQ(ran.out, main_expected) << ran.err;
    EXPECT_EQ(ran.status, 3);
    Elf_file elf = Elf_file::load(exe);
    auto dyn = relocs_of(elf, ".rela.dyn");
    // The fixed-address program copies the library's variable; the
    // position-independent one reaches it through the GOT.
    EXPECT_EQ(has_reloc_type(dyn, R_X86_64_COPY), std::string(mode.name) == "no-pie");
    // Every TLS access of the program is relaxed: the library's variables
    // to initial exec (TPOFF64), its own to local exec.
    EXPECT_TRUE(has_reloc_type(dyn, R_X86_64_TPOFF64));
    EXPECT_FALSE(has_reloc_type(dyn, R_X86_64_DTPMOD64));
    EXPECT_FALSE(has_reloc_type(relocs_of(elf, ".rela.plt"), R_X86_64_TLSDESC));
  }
}

// A library's calls to its own exported functions and its reads of its
// own exported variable, against a program that defines all three names
// again: the program's definitions win unless the library binds them
// locally. -Bsymbolic-functions binds the function and the untyped symbol
// but leaves the variable preemptible; -Bsymbolic binds all of them.
const char symbolic_lib_c[] = R"(
int lib_fn(void) { return 1; }
int lib_data = 1;
int untyped_fn(void);
int call_fn(void) { return lib_fn(); }
int read_data(void) { return lib_data; }
int call_untyped(void) { return untyped_fn(); }
__asm__(".text\n.globl untyped_fn\nuntyped_fn:\n movl $1, %eax\n ret\n");
)";

const char symbolic_main_c[] = R"(
#include <stdio.h>
int lib_fn(void) { return 2; }
int lib_data = 2;
int untyped_fn(void) { return 2; }
int call_fn(void);
int read_data(void);
int call_untyped(void);
int main(void) {
  printf("%d %d %d\n", call_fn(), read_data(), call_untyped());
  return 0;
}
)";

TEST(QuarryX86_64Programs, SymbolicOptionsBindTheLibrarysOwnReferences) {
  REQUIRE_X86_64_HOST();
  Temp_dir dir;
  std::string lib_src = dir.write("lib.c", symbolic_lib_c);
  std::string main_src = dir.write("main.c", symbolic_main_c);
  std::string list = dir.write("list", "{ lib_fn; };\n");
  // A name in a dynamic list stays preemptible whatever the option, and
  // the list takes DF_SYMBOLIC away from -Bsymbolic.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* expected;  // call_fn, read_data, call_untyped: 2 where the program's copy won
    bool symbolic_flag;    // DF_SYMBOLIC in DT_FLAGS
  } cases[] = {
      {"plain", {}, "2 2 2\n", false},
      {"symbolic-functions", {"-Wl,-Bsymbolic-functions"}, "1 2 1\n", false},
      {"symbolic", {"-Wl,-Bsymbolic"}, "1 1 1\n", true},
      {"symbolic-functions-list", {"-Wl,-Bsymbolic-functions", "-Wl,--dynamic-list," + list}, "2 2 1\n", false},
      {"symbolic-list", {"-Wl,-Bsymbolic", "-Wl,--dynamic-list," + list}, "2 1 1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string soname = std::string("lib") + c.name + ".so";
    std::string library = dir.file(soname);
    std::vector<std::string> lib = driver("clang");
    // -O0: the compiler must not inline lib_fn into call_fn.
    lib.insert(lib.end(), {"-O0", "-fPIC", "-shared", "-Wl,-soname," + soname, lib_src});
    lib.insert(lib.end(), c.options.begin(), c.options.end());
    link_twice(lib, library);
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), {main_src, library, "-Wl,-rpath," + dir.path()});
    std::string exe = dir.file(std::string("main-") + c.name);
    link_twice(argv, exe);
    Command_result ran = run_program(exe);
    EXPECT_EQ(ran.out, c.expected) << ran.err;
    EXPECT_EQ(ran.status, 0);

    // A call bound locally needs no PLT slot; all three names stay
    // exported either way.
    Elf_file elf = Elf_file::load(library);
    std::vector<test_support::Elf_symbol> dynsyms = elf.symbols(SHT_DYNSYM);
    std::vector<std::string> slots;
    for (const test_support::Elf_reloc& r : relocs_of(elf, ".rela.plt")) {
      ASSERT_LT(r.sym, dynsyms.size());
      slots.push_back(dynsyms[r.sym].name);
    }
    EXPECT_EQ(std::count(slots.begin(), slots.end(), "lib_fn"), c.expected[0] == '2' ? 1 : 0);
    EXPECT_EQ(std::count(slots.begin(), slots.end(), "untyped_fn"), c.expected[4] == '2' ? 1 : 0);
    for (const char* name : {"lib_fn", "untyped_fn", "lib_data"})
      EXPECT_NE(test_support::symbol_value(elf, name, SHT_DYNSYM), 0u) << name;

    const test_support::Elf_section* dynamic = elf.section(".dynamic");
    ASSERT_NE(dynamic, nullptr);
    bool df_symbolic = false, dt_symbolic = false;
    for (uint64_t at = dynamic->offset; at + 16 <= dynamic->offset + dynamic->size; at += 16) {
      uint64_t tag = elf.read(at, 8), value = elf.read(at + 8, 8);
      if (tag == 16) dt_symbolic = true;                      // DT_SYMBOLIC
      if (tag == 30 && (value & 2) != 0) df_symbolic = true;  // DT_FLAGS, DF_SYMBOLIC
    }
    EXPECT_EQ(df_symbolic, c.symbolic_flag);
    EXPECT_EQ(dt_symbolic, c.symbolic_flag);
  }
}

const char static_program[] = R"(
#include <stdio.h>
#include <string.h>
__thread int a = 7;
static __thread int b = 8;
__thread int c = 9;
int *c_addr(void) { return &c; }
static int impl(void) { return 200; }
static void *resolve(void) { return (void *)impl; }
int chosen(void) __attribute__((ifunc("resolve")));
int (*volatile chosen_pointer)(void) = chosen;
int main(void) {
  char buf[16];
  strcpy(buf, "ok");
  printf("%s %d %d %d %d %d\n", buf, a, b, *c_addr(), chosen(), chosen_pointer());
  return 0;
}
)";

TEST(QuarryX86_64Programs, IfuncAndTlsInEveryMode) {
  REQUIRE_X86_64_HOST();
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.name);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), mode.flags.begin(), mode.flags.end());
    argv.push_back(dir.write("st.c", static_program));
    link_twice(argv, dir.file("st"));
    Command_result ran = run_program(dir.file("st"));
    EXPECT_EQ(ran.out, "ok 7 8 9 200 200\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
    if (std::string(mode.name) != "static") continue;
    // The static program's start-up code applies the IRELATIVE relocations
    // between the two bounds itself.
    Elf_file elf = Elf_file::load(dir.file("st"));
    auto plt_relocs = relocs_of(elf, ".rela.plt");
    ASSERT_FALSE(plt_relocs.empty());
    for (const auto& r : plt_relocs) EXPECT_EQ(r.type, R_X86_64_IRELATIVE);
  }
}

// The x86 feature properties (IBT 1, SHSTK 2) of the output's one property
// note: those every input claims. An ordinary program, whose start files
// may be marked while its own code is not, claims none; one built only from
// marked code keeps both, in a note that a PT_GNU_PROPERTY header covers.
// RESULT holds the feature word of each x86 feature property, and whether
// exactly one header covers the note section.
struct Feature_notes {
  std::vector<uint64_t> words;
  bool covered = false;
};

Feature_notes feature_notes(const std::string& path) {
  Elf_file elf = Elf_file::load(path);
  Feature_notes result;
  const test_support::Elf_section* note = elf.section(".note.gnu.property");
  if (note == nullptr) return result;
  std::string bytes = elf.section_data(*note);
  const uint64_t word = elf.is64() ? 8 : 4;
  auto at = [&](uint64_t p) { return test_support::read_le(bytes, p, 4); };
  for (uint64_t p = 0; p + 12 <= bytes.size();) {
    uint64_t namesz = at(p), descsz = at(p + 4);
    uint64_t desc = p + 12 + trove::align_to(namesz, 4);
    for (uint64_t q = desc; q + 8 <= desc + descsz;) {
      uint64_t datasz = at(q + 4);
      if (at(q) == 0xc0000002 && datasz == 4) result.words.push_back(at(q + 8));
      q += 8 + trove::align_to(datasz, word);
    }
    p = desc + trove::align_to(descsz, word);
  }
  int headers = 0;
  for (const test_support::Elf_segment& segment : elf.segments())
    if (segment.type == PT_GNU_PROPERTY && segment.vaddr == note->addr && segment.offset == note->offset &&
        segment.filesz == note->size)
      ++headers;
  result.covered = headers == 1;
  return result;
}

const char marked_start_c[] = R"(
int value(void);
void _start(void) {
  long status = value();
  __asm__ volatile("syscall" : : "a"(60), "D"(status));
  for (;;) {}
}
)";

TEST(QuarryX86_64Programs, FeaturePropertiesKeepWhatEveryInputHas) {
  REQUIRE_X86_64_HOST();
  Temp_dir dir;
  std::vector<std::string> plain = driver("clang");
  plain.insert(plain.end(), {"-fPIE", "-pie", dir.write("hello.c", c_program), "-o", dir.file("plain")});
  Command_result built = run(plain);
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  EXPECT_TRUE(feature_notes(dir.file("plain")).words.empty());
  EXPECT_EQ(run_program(dir.file("plain")).status, 3);

  std::string start = dir.write("start.c", marked_start_c);
  std::string marked_value = dir.write("marked.c", "int value(void) { return 7; }\n");
  std::string plain_value = dir.write("unmarked.c", "int value(void) { return 7; }\n");
  std::vector<std::string> freestanding = driver("clang");
  freestanding.insert(freestanding.end(), {"-fPIE", "-pie", "-nostdlib"});
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<uint64_t> words;
  } cases[] = {
      {"all marked", {"-fcf-protection=full", start, marked_value}, {3}},
      {"one unmarked", {"-fcf-protection=full", start, "-fcf-protection=none", plain_value}, {}},
      {"one without the shadow stack", {"-fcf-protection=full", start, "-fcf-protection=branch", marked_value}, {1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each source is compiled on its own, with the flags before it.
    std::vector<std::string> objects;
    std::vector<std::string> flags;
    for (const std::string& input : c.inputs) {
      if (input[0] == '-') {
        flags = {input};
        continue;
      }
      std::vector<std::string> compile = driver("clang");
      compile.insert(compile.end(), flags.begin(), flags.end());
      std::string object = dir.file("o" + std::to_string(objects.size()) + "-" + std::to_string(n) + ".o");
      compile.insert(compile.end(), {"-fPIE", "-c", input, "-o", object});
      Command_result compiled = run(compile);
      ASSERT_EQ(compiled.status, 0) << compiled.command << "\n" << compiled.err;
      objects.push_back(object);
    }
    std::string exe = dir.file("freestanding" + std::to_string(n++));
    std::vector<std::string> link = freestanding;
    link.insert(link.end(), objects.begin(), objects.end());
    link.insert(link.end(), {"-o", exe});
    Command_result linked = run(link);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Feature_notes notes = feature_notes(exe);
    EXPECT_EQ(notes.words, c.words);
    EXPECT_EQ(notes.covered, !c.words.empty());
    EXPECT_EQ(run_program(exe).status, 7);
  }
}

// i386 votes the same way; its properties are padded to 4 bytes.
TEST(QuarryX86_64Programs, I386FeaturePropertiesKeepWhatEveryInputHas) {
  Temp_dir dir;
  auto object = [&](const char* name, const char* flag) {
    return test_support::compile_fixture(dir, "i386-linux-gnu", test_support::Lang::c,
                                         "int value(void) { return 7; }\n", name, {flag});
  };
  std::string marked = object("marked", "-fcf-protection=full");
  std::string start = test_support::compile_fixture(dir, "i386-linux-gnu", test_support::Lang::c,
                                                    "int value(void);\nvoid _start(void) { value(); }\n", "start",
                                                    {"-fcf-protection=full"});
  std::string unmarked = object("unmarked", "-fcf-protection=none");
  for (bool all_marked : {true, false}) {
    std::string out = dir.file(all_marked ? "all" : "some");
    Command_result r = test_support::quarry({"-m", "elf_i386", start, all_marked ? marked : unmarked, "-o", out});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Feature_notes notes = feature_notes(out);
    EXPECT_EQ(notes.words, all_marked ? std::vector<uint64_t>{3} : std::vector<uint64_t>{});
    EXPECT_EQ(notes.covered, all_marked);
  }
}

}  // namespace
