// Whole AArch64 Linux programs built by the compiler driver with quarry as
// its linker, against the C and C++ libraries, and run under qemu-aarch64:
// as position-independent, fixed-address and static executables, and with a
// shared library of their own. Each program prints what it computed; the
// links are also repeated with worker threads and must give the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

using quarry::elf::R_AARCH64_COPY;
using quarry::elf::R_AARCH64_RELATIVE;

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::Temp_dir;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// When the multiarch C library under /usr/lib/aarch64-linux-gnu is
// installed the driver links it, and its dynamic linker must come from the
// same build: a loader of another
// release beside that libc.so.6 hangs in pthread_create. So dynamic programs
// run with / as qemu's root when that loader is there; the C++ runtime,
// present only in the cross sysroot, is reached through a directory holding
// nothing but links to it.
std::string dynamic_root() {
  if (exists("/lib/ld-linux-aarch64.so.1") && exists("/lib/aarch64-linux-gnu/libc.so.6")) return "/";
  return test_support::aarch64_sysroot();
}

Command_result run_program(const Temp_dir& dir, const std::string& exe, bool is_static) {
  std::string root = is_static ? test_support::aarch64_sysroot() : dynamic_root();
  std::string libs = dir.file("runtime-libs");
  mkdir(libs.c_str(), 0755);
  for (const char* name : {"libstdc++.so.6"}) {
    std::string target = test_support::aarch64_sysroot() + "/lib/" + name;
    std::string link = libs + "/" + name;
    if (exists(target) && !exists(link) && symlink(target.c_str(), link.c_str()) != 0)
      ADD_FAILURE() << "cannot link " << link;
  }
  // A hang shows as a failure instead of stopping the suite.
  std::vector<std::string> argv = {"timeout", "120"};
  for (std::string& word : test_support::aarch64_launcher(root, {"LD_LIBRARY_PATH=" + libs})) argv.push_back(word);
  argv.push_back(exe);
  return run(argv);
}

// The driver links the multiarch C library when it is installed, else the
// cross sysroot's; either way the sysroot's runtime must be there to run.
bool have_dynamic_libc() {
  return (exists("/usr/lib/aarch64-linux-gnu/libc.so") || exists(test_support::aarch64_sysroot() + "/lib/libc.so")) &&
         exists(test_support::aarch64_sysroot() + "/lib/libc.so.6");
}

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_RUNNER("aarch64-linux-gnu")

std::vector<std::string> driver(const std::string& name) {
  return {test_support::require_tool(name),
          "--target=aarch64-linux-gnu",
          "-fuse-ld=lld",
          "--ld-path=" + program_path("quarry"),
          "-fintegrated-as",
          "-O1"};
}

enum class Mode { pie, pie_now, no_pie, static_exe };

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::pie:
      return "pie";
    case Mode::pie_now:
      return "pie-z-now";
    case Mode::no_pie:
      return "no-pie";
    case Mode::static_exe:
      return "static";
  }
  return "";
}

// Empty when the C library of form M is there; else what is missing.
std::string c_library_missing(Mode m) {
  if (m == Mode::static_exe)
    return exists(test_support::aarch64_sysroot() + "/lib/libc.a") ? ""
                                                                   : "no libc.a in " + test_support::aarch64_sysroot();
  return have_dynamic_libc() ? "" : "no AArch64 C library to link against dynamically";
}

std::vector<std::string> mode_flags(Mode m) {
  switch (m) {
    case Mode::pie:
      return {"-fPIE", "-pie"};
    case Mode::pie_now:
      // Every call bound at start-up instead of through the lazy resolver.
      return {"-fPIE", "-pie", "-Wl,-z,now"};
    case Mode::no_pie:
      return {"-fno-pic", "-no-pie"};
    case Mode::static_exe:
      // The cross sysroot's libc.a; its linker scripts are not involved.
      return {"-static", "--sysroot=" + test_support::aarch64_sysroot()};
  }
  return {};
}

// Builds SOURCE with DRIVER in MODE, once on one thread and once on eight,
// checks the two outputs are the same bytes, runs the program and checks
// its output and exit status.
void build_and_run(const std::string& driver_name, const std::string& suffix, const std::string& source, Mode mode,
                   const std::string& expected_out, int expected_status, const std::vector<std::string>& extra = {}) {
  SCOPED_TRACE(std::string(mode_name(mode)) + " " + driver_name);
  Temp_dir dir;
  std::string src = dir.write(std::string("prog") + suffix, source);
  std::string exe = dir.file("prog");
  std::vector<std::string> argv = driver(driver_name);
  for (const std::string& f : mode_flags(mode)) argv.push_back(f);
  argv.push_back(src);
  for (const std::string& f : extra) argv.push_back(f);
  std::vector<std::string> threaded = argv;
  argv.insert(argv.end(), {"-o", exe});
  threaded.insert(threaded.end(), {"-Wl,--threads,--thread-count=8", "-o", exe + "-threads"});
  Command_result built = run(argv);
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  Command_result rebuilt = run(threaded);
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.command << "\n" << rebuilt.err;
  EXPECT_TRUE(read_file(exe) == read_file(exe + "-threads")) << rebuilt.command;
  Command_result ran = run_program(dir, exe, mode == Mode::static_exe);
  EXPECT_EQ(ran.out, expected_out) << built.command << "\n" << ran.err;
  EXPECT_EQ(ran.status, expected_status) << built.command << "\n" << ran.err;
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int common_a;
int common_b[16];
extern int weak_missing __attribute__((weak));
extern void weak_fn_missing(void) __attribute__((weak));
__attribute__((weak)) int weak_defined(void) { return 41; }
static int order[4], n_order;
__attribute__((constructor(101))) static void first(void) { order[n_order++] = 1; }
__attribute__((constructor)) static void second(void) { order[n_order++] = 2; }
__attribute__((destructor)) static void last(void) { fputs("dtor\n", stdout); }
static int by_len(const void *a, const void *b) {
  return (int)strlen(*(const char *const *)a) - (int)strlen(*(const char *const *)b);
}
static int (*const pick)(const void *, const void *) = by_len;
int main(int argc, char **argv) {
  const char *words[] = {"three", "a", "fourth", "be"};
  qsort(words, 4, sizeof words[0], pick);
  common_b[15] = 7;
  common_a += 2;
  char buf[64];
  snprintf(buf, sizeof buf, "%5.2f|%-4s|%x", 2.5, "ab", 255);
  printf("%s %s %s %s|ctors %d%d n=%d|weak %d %d %d|common %d %d|%s argc=%d\n", words[0],
         words[1], words[2], words[3], order[0], order[1], n_order, &weak_missing == 0,
         weak_fn_missing == 0, weak_defined(), common_a, common_b[15], buf, argc);
  return 5;
}
)";

const char c_expected[] = "a be three fourth|ctors 12 n=2|weak 1 1 41|common 2 7| 2.50|ab  |ff argc=1\ndtor\n";

const char cxx_program[] = R"(
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
struct Shape {
  virtual ~Shape() = default;
  virtual double area() const = 0;
  virtual const char* name() const { return "shape"; }
};
struct Square : Shape {
  double s;
  explicit Square(double s) : s(s) {}
  double area() const override { return s * s; }
  const char* name() const override { return "square"; }
};
struct Circle : Shape {
  double r;
  explicit Circle(double r) : r(r) {}
  double area() const override { return 3 * r * r; }
};
template <typename T> T sum(const std::vector<T>& v) {
  T t{};
  for (const T& x : v) t += x;
  return t;
}
static int depth(int n) {
  if (n == 0) throw std::out_of_range("bottom");
  return depth(n - 1) + 1;
}
static std::string global_text = "global ctor ran";
int main() {
  std::vector<std::unique_ptr<Shape>> shapes;
  shapes.push_back(std::make_unique<Square>(3));
  shapes.push_back(std::make_unique<Circle>(2));
  for (auto& s : shapes) std::cout << s->name() << "=" << s->area() << " ";
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  std::vector<std::string> keys;
  for (auto& kv : m) keys.push_back(kv.first + std::to_string(kv.second));
  std::sort(keys.rbegin(), keys.rend());
  std::cout << keys[0] << keys[1] << " " << sum(std::vector<int>{1, 2, 3}) << " "
            << sum(std::vector<std::string>{"x", "y"}) << " ";
  try {
    depth(5);
  } catch (const std::logic_error& e) {
    std::cout << "caught " << e.what() << " ";
  }
  try {
    throw 42;
  } catch (int v) {
    std::cout << v << " ";
  }
  std::cout << global_text << std::endl;
  return 6;
}
)";

const char cxx_expected[] = "square=9 shape=12 b2a1 6 xy caught bottom 42 global ctor ran\n";

// Threads with thread-local variables of the program, started through the
// C library: its TLS set-up, the clone and the join.
const char threads_program[] = R"(
#include <pthread.h>
#include <stdio.h>
__thread int tls_counter = 7;
static __thread char local_tls[3] = "ab";
static void *worker(void *arg) {
  tls_counter += (int)(long)arg;
  local_tls[0] = 'x';
  return (void *)(long)(tls_counter * 100 + local_tls[0] - 'x' + local_tls[1]);
}
int main(void) {
  pthread_t t[3];
  void *r[3];
  for (int i = 0; i < 3; i++) pthread_create(&t[i], 0, worker, (void *)(long)(i + 1));
  for (int i = 0; i < 3; i++) pthread_join(t[i], &r[i]);
  printf("%ld %ld %ld %d %s\n", (long)r[0], (long)r[1], (long)r[2], tls_counter, local_tls);
  return 4;
}
)";

const char threads_expected[] = "898 998 1098 7 ab\n";

// An IFUNC of the program: calls and every address taken of it (in code,
// in a data word, through a pointer) reach the chosen implementation and
// compare equal.
const char ifunc_program[] = R"(
#include <stdio.h>
static int impl_a(void) { return 11; }
static int impl_b(void) { return 22; }
static int (*resolve_pick(void))(void) { return impl_b; }
int pick(void) __attribute__((ifunc("resolve_pick")));
int (*pick_ptr)(void) = pick;
int main(void) {
  int (*volatile p)(void) = pick;
  printf("%d %d %d %d %d\n", pick(), pick_ptr(), p(), p == pick_ptr, impl_a != impl_b);
  return 8;
}
)";

TEST(QuarryAarch64Programs, CProgramsInEveryForm) {
  REQUIRE_QEMU();
  // The forms whose C library is missing are reported once the others ran.
  std::string missing;
  for (Mode mode : {Mode::pie, Mode::pie_now, Mode::no_pie, Mode::static_exe}) {
    if (!c_library_missing(mode).empty()) {
      missing = c_library_missing(mode);
      continue;
    }
    // -fcommon: the uninitialised globals are real common symbols.
    build_and_run("clang", ".c", c_program, mode, c_expected, 5, {"-fcommon"});
    build_and_run("clang", ".c", threads_program, mode, threads_expected, 4, {"-pthread"});
    build_and_run("clang", ".c", ifunc_program, mode, "22 22 22 1 1\n", 8);
    // Code compiled for a shared object reaches the IFUNC through a GOT word.
    if (mode == Mode::pie) {
      build_and_run("clang", ".c", ifunc_program, mode, "22 22 22 1 1\n", 8, {"-fPIC"});
      // Data sections moved away from the code: the read-only-after-relocation
      // run no longer ends on a page boundary.
      for (const char* moved : {"-Wl,--section-start=.data=0x600000", "-Wl,--section-start=.got.plt=0x500000"})
        build_and_run("clang", ".c", ifunc_program, mode, "22 22 22 1 1\n", 8, {moved});
    }
  }
  if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST(QuarryAarch64Programs, CxxProgramsInEveryForm) {
  REQUIRE_QEMU();
  std::string missing;
  for (Mode mode : {Mode::pie, Mode::no_pie, Mode::static_exe}) {
    if (!c_library_missing(mode).empty()) {
      missing = c_library_missing(mode);
      continue;
    }
    build_and_run("clang++", ".cc", cxx_program, mode, cxx_expected, 6);
  }
  if (!missing.empty()) GTEST_SKIP() << missing;
}

// A shared library quarry makes, used by a program quarry links against it:
// calls through the PLT, a variable the fixed-address program copies into
// its own data (a copy relocation), one function address seen alike from
// both sides, an IFUNC of the library, and thread-local variables on both
// sides touched from threads.
TEST(QuarryAarch64Programs, ProgramWithItsOwnSharedLibrary) {
  REQUIRE_QEMU();
  if (!have_dynamic_libc()) GTEST_SKIP() << "no AArch64 C library to link against dynamically";
  Temp_dir dir;
  std::string lib_src = dir.write("own.c", R"(
int lib_global = 100;
int lib_array[4] = {1, 2, 3, 4};
__thread int lib_tls = 50;
static __thread int lib_local_tls = 7;
int lib_add(int x) { return x + lib_global; }
void *lib_fn_address(void) { return (void *)lib_add; }
int lib_bump_tls(int by) { lib_local_tls += by; return lib_tls += by; }
int lib_local_tls_value(void) { return lib_local_tls; }
int lib_array_sum(void) { return lib_array[0] + lib_array[3]; }
static int impl(void) { return 22; }
static int (*resolve_pick(void))(void) { return impl; }
__attribute__((visibility("hidden"))) int pick(void) __attribute__((ifunc("resolve_pick")));
int (*pick_ptr)(void) = pick;
int lib_ifunc_check(void) {
  int (*volatile p)(void) = pick;
  return (p == pick_ptr) * 100 + p() + pick_ptr();
}
)");
  std::string user_src = dir.write("user.c", R"(
#include <pthread.h>
#include <stdio.h>
extern int lib_global;
extern int lib_array[4];
extern __thread int lib_tls;
int lib_add(int);
void *lib_fn_address(void);
int lib_bump_tls(int);
int lib_local_tls_value(void);
int lib_array_sum(void);
int lib_ifunc_check(void);
__thread int prog_tls = 3;
static __thread int prog_local_tls = 9;
static void *worker(void *arg) {
  int by = (int)(long)arg;
  prog_tls += by;
  prog_local_tls += by;
  lib_tls += 1;
  int l = lib_bump_tls(by);
  return (void *)(long)(prog_tls * 10000 + prog_local_tls * 1000 + l * 10 +
                        lib_local_tls_value() - by);
}
int main(void) {
  lib_global += 1;
  lib_array[3] = 40;
  pthread_t t[2];
  void *r[2];
  for (int i = 0; i < 2; i++) pthread_create(&t[i], 0, worker, (void *)(long)(i + 1));
  for (int i = 0; i < 2; i++) pthread_join(t[i], &r[i]);
  printf("%d %d %d %ld %ld | %d %d %d %d %d | %d\n", lib_add(1),
         lib_fn_address() == (void *)lib_add, lib_array_sum(), (long)r[0], (long)r[1], prog_tls,
         prog_local_tls, lib_tls, lib_local_tls_value(), lib_bump_tls(0), lib_ifunc_check());
  return 7;
}
)");
  std::string lib = dir.file("libown.so");
  std::vector<std::string> lib_argv = driver("clang");
  lib_argv.insert(lib_argv.end(), {"-fPIC", "-shared", lib_src, "-o", lib});
  Command_result made = run(lib_argv);
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  // Each thread adds 1 to lib_tls and then its argument.
  // The library's IFUNC compares equal to its own data word (100) and
  // both reach the implementation (22 each).
  const char expected[] = "102 1 41 50527 61537 | 3 9 50 7 50 | 144\n";
  for (Mode mode : {Mode::pie, Mode::no_pie}) {
    SCOPED_TRACE(mode_name(mode));
    std::string exe = dir.file(std::string("user-") + mode_name(mode));
    std::vector<std::string> argv = driver("clang");
    for (const std::string& f : mode_flags(mode)) argv.push_back(f);
    argv.insert(argv.end(), {user_src, "-pthread", "-L" + dir.path(), "-lown", "-Wl,-rpath," + dir.path()});
    std::vector<std::string> threaded = argv;
    argv.insert(argv.end(), {"-o", exe});
    threaded.insert(threaded.end(), {"-Wl,--threads,--thread-count=8", "-o", exe + "-threads"});
    Command_result built = run(argv);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result rebuilt = run(threaded);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.command << "\n" << rebuilt.err;
    EXPECT_TRUE(read_file(exe) == read_file(exe + "-threads")) << rebuilt.command;
    Command_result ran = run_program(dir, exe, false);
    EXPECT_EQ(ran.out, expected) << built.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 7) << ran.err;

    // The fixed-address program holds lib_global and lib_array itself;
    // the PIE reaches them through GOT words.
    Elf_file elf = Elf_file::load(exe);
    const test_support::Elf_section* rela = elf.section(".rela.dyn");
    ASSERT_NE(rela, nullptr);
    std::vector<test_support::Elf_symbol> dynsyms = elf.symbols(SHT_DYNSYM);
    int copies = 0;
    for (const test_support::Elf_reloc& r : elf.relocs(*rela)) {
      if (r.type != R_AARCH64_COPY) continue;
      ASSERT_LT(r.sym, dynsyms.size());
      EXPECT_TRUE(dynsyms[r.sym].name == "lib_global" || dynsyms[r.sym].name == "lib_array") << dynsyms[r.sym].name;
      ++copies;
    }
    EXPECT_EQ(copies, mode == Mode::no_pie ? 2 : 0);
  }
  // The library's own accesses in its other TLS models: the module base
  // with offsets, and initial-exec words the loader fills from the static
  // block. The programs stay as they are.
  for (const char* model : {"-ftls-model=local-dynamic", "-ftls-model=initial-exec"}) {
    SCOPED_TRACE(model);
    std::vector<std::string> again = lib_argv;
    again.insert(again.begin() + 1, model);
    Command_result remade = run(again);
    ASSERT_EQ(remade.status, 0) << remade.command << "\n" << remade.err;
    Command_result ran = run_program(dir, dir.file("user-pie"), false);
    EXPECT_EQ(ran.out, expected) << remade.command << "\n" << ran.err;
  }
}

// A library loaded with dlopen has its thread-local block allocated by the
// dynamic linker rather than beside the program's, so its TLS descriptors
// are resolved to the dynamic form; each thread sees its own copy.
TEST(QuarryAarch64Programs, DlopenedLibraryWithThreadLocals) {
  REQUIRE_QEMU();
  if (!have_dynamic_libc()) GTEST_SKIP() << "no AArch64 C library to link against dynamically";
  Temp_dir dir;
  std::string lib_src = dir.write("tl.c", R"(
int lib_global = 100;
__thread int lib_tls = 50;
static __thread int lib_local_tls = 7;
int lib_bump_tls(int by) { lib_local_tls += by; return (lib_tls += by) * 100 + lib_local_tls; }
)");
  std::string lib = dir.file("libtl.so");
  std::string src = dir.write("dl.c", R"(
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
static int (*bump)(int);
static void *worker(void *arg) { return (void *)(long)bump((int)(long)arg); }
int main(int argc, char **argv) {
  void *h = dlopen(LIB, RTLD_NOW);
  if (!h) { printf("dlopen: %s\n", dlerror()); return 1; }
  bump = (int (*)(int))dlsym(h, "lib_bump_tls");
  int *g = (int *)dlsym(h, "lib_global");
  pthread_t t;
  void *r;
  pthread_create(&t, 0, worker, (void *)4L);
  pthread_join(t, &r);
  printf("%d %ld %d\n", bump(1), (long)r, *g);
  return 2;
}
)");
  std::string exe = dir.file("dl");
  for (const char* model : {"-ftls-model=global-dynamic", "-ftls-model=local-dynamic"}) {
    SCOPED_TRACE(model);
    std::vector<std::string> lib_argv = driver("clang");
    lib_argv.insert(lib_argv.end(), {"-fPIC", model, "-shared", lib_src, "-o", lib});
    Command_result made = run(lib_argv);
    ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), {"-DLIB=\"" + lib + "\"", src, "-ldl", "-pthread", "-o", exe});
    Command_result built = run(argv);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = run_program(dir, exe, false);
    EXPECT_EQ(ran.out, "5108 5411 100\n") << made.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 2) << ran.err;
  }
}

// C++ across a shared library of the program's own: a class whose virtual
// function the library overrides, an exception thrown there and caught here,
// and a thread_local variable of the library used from a std::thread.
TEST(QuarryAarch64Programs, CxxProgramWithItsOwnSharedLibrary) {
  REQUIRE_QEMU();
  if (!have_dynamic_libc()) GTEST_SKIP() << "no AArch64 C library to link against dynamically";
  Temp_dir dir;
  const char shared_header[] = R"(
#include <string>
struct Base {
  virtual ~Base() {}
  virtual std::string who() const { return "base"; }
};
Base* make_lib();
void lib_throw(int);
extern thread_local int lib_tl;
int& lib_tl_ref();
)";
  dir.write("shared.h", shared_header);
  std::string lib_src = dir.write("cxlib.cc", R"(
#include <stdexcept>
#include "shared.h"
struct Lib : Base {
  std::string who() const override { return "lib-derived"; }
};
Base* make_lib() { return new Lib; }
void lib_throw(int v) {
  if (v) throw std::runtime_error("from lib " + std::to_string(v));
}
thread_local int lib_tl = 5;
int& lib_tl_ref() { return lib_tl; }
)");
  std::string user_src = dir.write("cxuser.cc", R"(
#include <iostream>
#include <stdexcept>
#include <thread>
#include "shared.h"
int main() {
  Base* b = make_lib();
  Base local;
  std::cout << b->who() << " " << local.who() << " ";
  delete b;
  try {
    lib_throw(3);
  } catch (const std::exception& e) {
    std::cout << e.what() << " ";
  }
  int seen = 0;
  std::thread t([&] {
    lib_tl += 10;
    seen = lib_tl_ref();
  });
  t.join();
  std::cout << seen << " " << lib_tl << std::endl;
  return 9;
}
)");
  std::string lib = dir.file("libcx.so");
  std::vector<std::string> lib_argv = driver("clang++");
  lib_argv.insert(lib_argv.end(), {"-fPIC", "-shared", lib_src, "-o", lib});
  Command_result made = run(lib_argv);
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  for (Mode mode : {Mode::pie, Mode::no_pie}) {
    SCOPED_TRACE(mode_name(mode));
    std::string exe = dir.file(std::string("cxuser-") + mode_name(mode));
    std::vector<std::string> argv = driver("clang++");
    for (const std::string& f : mode_flags(mode)) argv.push_back(f);
    argv.insert(argv.end(), {user_src, "-pthread", "-L" + dir.path(), "-lcx", "-Wl,-rpath," + dir.path(), "-o", exe});
    Command_result built = run(argv);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = run_program(dir, exe, false);
    EXPECT_EQ(ran.out, "lib-derived base from lib 3 15 5\n") << built.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 9) << ran.err;
  }
}

// Shared-library outputs that code and symbols decide: code compiled for a
// fixed address reaches a preemptible variable with ADRP and a low-12 load,
// which no dynamic relocation can patch, so the link fails; and a GOT word
// of an absolute symbol holds the value itself, which no load address moves.
TEST(QuarryAarch64Programs, SharedLibraryOutputs) {
  Temp_dir dir;
  std::string fixed = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                    "extern int ext_var;\n"
                                                    "int get(void) { return ext_var; }\n",
                                                    "fixed", {"-O1", "-fno-pic"});
  std::string out = dir.file("libfixed.so");
  Command_result failed = run({program_path("quarry"), "-shared", fixed, "-o", out});
  EXPECT_EQ(failed.status, 1) << failed.command;
  EXPECT_NE(failed.err.find("fixed.o: requires unsupported dynamic reloc; recompile with -fPIC"), std::string::npos)
      << failed.err;
  EXPECT_FALSE(exists(out));

  std::string pic = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                  "extern char abs_value[];\n"
                                                  "extern char rel_value[];\n"
                                                  "void *get_abs(void) { return abs_value; }\n"
                                                  "void *get_rel(void) { return rel_value; }\n"
                                                  "char rel_value[4];\n",
                                                  "pic", {"-O1", "-fPIC"});
  std::string map = dir.write("local.map", "{ global: get_*; local: *; };\n");
  std::string lib = dir.file("libabs.so");
  Command_result made =
      run({program_path("quarry"), "-shared", "--version-script", map, "--defsym", "abs_value=0x5678", pic, "-o", lib});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  Elf_file elf = Elf_file::load(lib);
  const test_support::Elf_section* got = elf.section(".got");
  const test_support::Elf_section* rela = elf.section(".rela.dyn");
  ASSERT_NE(got, nullptr);
  ASSERT_NE(rela, nullptr);
  // The local variable's word moves with the library; the absolute one does not.
  std::vector<test_support::Elf_reloc> relocs = elf.relocs(*rela);
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_AARCH64_RELATIVE);
  const test_support::Elf_section* bss = elf.section(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(static_cast<uint64_t>(relocs[0].addend), bss->addr);
  bool found = false;
  for (uint64_t off = 0; off + 8 <= got->size; off += 8)
    if (elf.read(got->offset + off, 8) == 0x5678) found = got->addr + off != relocs[0].offset;
  EXPECT_TRUE(found) << "no GOT word holds 0x5678";
}

// A thread-local variable that a version script makes local still has its
// .dynsym entry (the descriptor relocations name it), among the locals:
// .gnu.version has an entry for every .dynsym entry, and the program reads
// the variable through the library.
TEST(QuarryAarch64Programs, VersionedLibraryWithThreadLocalMadeLocal) {
  Temp_dir dir;
  std::string pic = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                  "__thread int counter_tls = 5;\n"
                                                  "int next_value(void) { return counter_tls += 1; }\n",
                                                  "tls-local", {"-O1", "-fPIC"});
  std::string map = dir.write("tls-local.map", "V1 { global: next_value; local: *; };\n");
  std::string lib = dir.file("libtlslocal.so");
  Command_result made = run({program_path("quarry"), "-shared", "--version-script", map, pic, "-o", lib});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  Elf_file elf = Elf_file::load(lib);
  const test_support::Elf_section* dynsym = elf.section(".dynsym");
  const test_support::Elf_section* versym = elf.section(".gnu.version");
  ASSERT_NE(dynsym, nullptr);
  ASSERT_NE(versym, nullptr);
  EXPECT_EQ(versym->size / 2, dynsym->size / 24);

  REQUIRE_QEMU();
  if (!have_dynamic_libc()) GTEST_SKIP() << "no AArch64 C library to link against dynamically";
  std::string user = dir.write("tls-user.c",
                               "int next_value(void);\n"
                               "int main(void) { next_value(); return next_value(); }\n");
  std::vector<std::string> argv = driver("clang");
  argv.insert(argv.end(), {user, lib, "-Wl,-rpath," + dir.path(), "-o", dir.file("tls-user")});
  Command_result built = run(argv);
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  Command_result ran = run_program(dir, dir.file("tls-user"), false);
  EXPECT_EQ(ran.status, 7) << ran.err;
}

}  // namespace
