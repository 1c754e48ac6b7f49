// The input side of whole links: the Debian AArch64 sysroot's start files and
// libraries read without a word, --trace naming inputs and pulled members in
// command-line order whatever the thread count, the archive and library-search
// rules, comdat groups of C++ inline functions kept once, compressed debug
// sections linked as if they were plain, the local symbols each option keeps,
// the stack note, and a table of damaged inputs that must fail with their
// message and leave no output behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_QEMU()

const char* const start_c = test_support::exit_with_main_value_c;

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                     std::vector<std::string> flags = {}) {
  return test_support::freestanding_c_object(dir, source, name, std::move(flags));
}

std::string asm_object(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

using test_support::quarry;

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// What a --trace link said on standard error: the trace names one input per
// line; every other line is a message (an error, a warning, a note).
struct Traced {
  int status = -1;
  std::string trace;
  std::multiset<std::string> messages;
  std::string command;
  bool has_message(const std::string& text) const {
    for (const std::string& m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
};

Traced split_trace(const Command_result& r) {
  Traced t;
  t.status = r.status;
  t.command = r.command + "\n" + r.err;
  size_t start = 0;
  while (start < r.err.size()) {
    size_t end = r.err.find('\n', start);
    if (end == std::string::npos) end = r.err.size();
    std::string line = r.err.substr(start, end - start);
    bool message = line.find(" error: ") != std::string::npos || line.find("internal error") != std::string::npos ||
                   line.find(" warning: ") != std::string::npos || line.find("fatal error") != std::string::npos;
    if (message)
      t.messages.insert(line);
    else
      t.trace += line + "\n";
    start = end + 1;
  }
  return t;
}

// Links ARGS with --trace once on one thread and twice on a pool, the second
// time with archive symbols read ahead: the three
// runs must trace the same inputs in the same order, say the same things
// (messages of tasks that run in parallel may come in any order) and write
// the same bytes. Returns the single-threaded run.
Traced traced_link(const Temp_dir& dir, const std::vector<std::string>& args) {
  std::string exe = dir.file("traced");
  Traced first = split_trace(quarry(with({"--trace", "-o", exe}, args)));
  std::string bytes = first.status == 0 ? test_support::read_file(exe) : "";
  for (int round = 0; round < 2; ++round) {
    std::string again_exe = dir.file("traced-threads");
    // The second round also reads every archive member's symbols ahead.
    std::vector<std::string> threads = {"--trace", "--threads", "--thread-count", "4"};
    if (round == 1) threads.push_back("--preread-archive-symbols");
    Traced again = split_trace(quarry(with(with(threads, {"-o", again_exe}), args)));
    EXPECT_EQ(again.status, first.status) << again.command;
    EXPECT_EQ(again.trace, first.trace) << again.command;
    EXPECT_EQ(again.messages, first.messages) << again.command;
    if (first.status == 0 && again.status == 0)
      EXPECT_TRUE(test_support::read_file(again_exe) == bytes) << again.command;
  }
  return first;
}

std::string sysroot_lib(const std::string& name) { return test_support::aarch64_sysroot() + "/lib/" + name; }

// A stand-in for the C library's start routine and abort, so that crt1.o
// links statically without the library behind it.
const char libc_start_c[] = R"(
int __libc_start_main(int (*main)(int, char **, char **), int argc, char **argv) {
  register long x0 __asm__("x0") = main(argc, argv, 0);
  register long x8 __asm__("x8") = 93;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8));
  for (;;) {}
}
void abort(void) { for (;;) {} }
)";

TEST(QuarryInputs, SysrootInputsReadQuietlyInCommandLineOrder) {
  REQUIRE_QEMU();
  for (const char* name : {"crt1.o", "crti.o", "crtn.o", "libc.so.6", "libc_nonshared.a", "libm.a"})
    if (access(sysroot_lib(name).c_str(), R_OK) != 0) GTEST_SKIP() << "no " << sysroot_lib(name);
  Temp_dir dir;
  std::string start = c_object(dir, libc_start_c, "libc-start");
  std::string main_o = c_object(dir,
                                "double floor(double);\nvolatile double x = 7.5;\n"
                                "int main(void) { return (int)floor(x); }\n",
                                "main", {"-fno-builtin"});
  {
    SCOPED_TRACE("static: crt1.o, libm.a and libc_nonshared.a");
    std::vector<std::string> inputs = {
        sysroot_lib("crt1.o"), start, main_o, sysroot_lib("libc_nonshared.a"), sysroot_lib("libm.a"),
        sysroot_lib("crtn.o")};
    Traced r = traced_link(dir, with({"-static"}, inputs));
    ASSERT_EQ(r.status, 0) << r.command;
    EXPECT_TRUE(r.messages.empty()) << r.command;
    EXPECT_EQ(r.trace, lines({sysroot_lib("crt1.o"), start, main_o, sysroot_lib("libm.a") + "(s_floor.o)",
                              sysroot_lib("crtn.o")}));
    EXPECT_EQ(test_support::run_aarch64(dir.file("traced")).status, 7);
  }
  {
    SCOPED_TRACE("dynamic: libc.so.6");
    std::string start_only = c_object(dir, "int main_value(void) { return 3; }\n", "three");
    std::string start_o = compile_fixture(dir, triple, Lang::c, start_c, "start", {"-O1", "-fPIC"});
    std::vector<std::string> inputs = {"-dynamic-linker", "/lib/ld-linux-aarch64.so.1", start_o,
                                       start_only,        sysroot_lib("libc.so.6"),     sysroot_lib("crtn.o")};
    Traced r = traced_link(dir, inputs);
    ASSERT_EQ(r.status, 0) << r.command;
    EXPECT_TRUE(r.messages.empty()) << r.command;
    EXPECT_EQ(r.trace, lines({start_o, start_only, sysroot_lib("libc.so.6"), sysroot_lib("crtn.o")}));
    EXPECT_EQ(test_support::run_aarch64(dir.file("traced")).status, 3);

    // -lc finds libc.so, a script whose GROUP names the library, the
    // archive beside it and the dynamic linker.
    r = traced_link(dir, {"-dynamic-linker", "/lib/ld-linux-aarch64.so.1", start_o, start_only, "-L",
                          test_support::aarch64_sysroot() + "/lib", "-lc"});
    ASSERT_EQ(r.status, 0) << r.command;
    EXPECT_TRUE(r.messages.empty()) << r.command;
    EXPECT_EQ(r.trace, lines({start_o, start_only, sysroot_lib("libc.so.6"), sysroot_lib("ld-linux-aarch64.so.1")}));
    EXPECT_EQ(test_support::run_aarch64(dir.file("traced")).status, 3);
  }
  {
    // All six together, the C library's own start-up this time.
    SCOPED_TRACE("crt1.o, crti.o, libc.so.6, libc_nonshared.a, libm.a, crtn.o");
    std::vector<std::string> inputs = {
        "-dynamic-linker",        "/lib/ld-linux-aarch64.so.1",    sysroot_lib("crt1.o"), sysroot_lib("crti.o"), main_o,
        sysroot_lib("libc.so.6"), sysroot_lib("libc_nonshared.a"), sysroot_lib("libm.a"), sysroot_lib("crtn.o")};
    Traced r = traced_link(dir, inputs);
    ASSERT_EQ(r.status, 0) << r.command;
    EXPECT_TRUE(r.messages.empty()) << r.command;
    EXPECT_EQ(r.trace, lines({sysroot_lib("crt1.o"), sysroot_lib("crti.o"), main_o, sysroot_lib("libc.so.6"),
                              sysroot_lib("libm.a") + "(s_floor.o)", sysroot_lib("crtn.o")}));
    EXPECT_EQ(test_support::run_aarch64(dir.file("traced")).status, 7);

    // Symbol names stay where they lie in the inputs: with each file
    // mapped in pieces, or its views dropped when a task lets go of it,
    // the names must still be there for the rest of the link.
    const std::string bytes = test_support::read_file(dir.file("traced"));
    for (const char* mapping : {"--no-map-whole-files", "--no-keep-files-mapped"}) {
      SCOPED_TRACE(mapping);
      std::string exe = dir.file("mapped");
      Command_result m = quarry(with({mapping, "--threads", "-o", exe}, inputs));
      ASSERT_EQ(m.status, 0) << m.command << "\n" << m.err;
      EXPECT_TRUE(test_support::read_file(exe) == bytes);
    }
  }
}

// Archive members come in while they define what is still undefined, in
// command-line order and whatever the thread count.
TEST(QuarryInputs, ArchiveAndLibraryRules) {
  REQUIRE_QEMU();
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string calls_a = c_object(dir, "int a(void);\nint main_value(void) { return a(); }\n", "m");
  std::string weak_ref = c_object(dir,
                                  "__attribute__((weak)) int w_only(void);\n"
                                  "int (*keep)(void) = w_only;\n"
                                  "int main_value(void) { return 5; }\n",
                                  "weak");
  std::string zero = c_object(dir, "int main_value(void) { return 0; }\n", "zero");
  // b.o comes before a.o, which needs it: a second pass over the index.
  std::vector<std::string> members = {c_object(dir, "int b(void) { return 4; }\n", "b"),
                                      c_object(dir, "int u_only(void) { return 9; }\n", "u"),
                                      c_object(dir, "int w_only(void) { return 8; }\n", "w"),
                                      c_object(dir, "int b(void);\nint a(void) { return b() + 1; }\n", "a")};
  auto archive = [&](const std::string& name, std::vector<std::string> flags) {
    std::string path = dir.file(name);
    std::vector<std::string> argv = {"llvm-ar"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(path);
    argv.insert(argv.end(), members.begin(), members.end());
    Command_result r = run(argv);
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    return path;
  };
  std::string libx = archive("libx.a", {"rcs"});
  std::string thin = archive("libthin.a", {"rcs", "--thin"});
  std::string noindex = archive("libnoindex.a", {"rcS"});

  // libfoo.so and libfoo.a side by side in one directory.
  std::string libdir = dir.path() + "/lib";
  ASSERT_EQ(run({"mkdir", "-p", libdir}).status, 0);
  std::string foo_pic = compile_fixture(dir, triple, Lang::c, "int foo(void) { return 5; }\n", "foo-pic", {"-fPIC"});
  Command_result so = quarry({"-shared", "-o", libdir + "/libfoo.so", foo_pic});
  ASSERT_EQ(so.status, 0) << so.command << "\n" << so.err;
  std::string foo = c_object(dir, "int foo(void) { return 5; }\n", "foo");
  ASSERT_EQ(run({"llvm-ar", "rcs", libdir + "/libfoo.a", foo}).status, 0);

  // c1 needs c2 from libq, and c2 needs c1x from libp, before it.
  std::string calls_c1 = c_object(dir, "int c1(void);\nint main_value(void) { return c1(); }\n", "mc");
  std::string c1 = c_object(dir, "int c2(void);\nint c1(void) { return c2() + 1; }\n", "c1");
  std::string c1x = c_object(dir, "int c1x(void) { return 2; }\n", "c1x");
  std::string c2 = c_object(dir, "int c1x(void);\nint c2(void) { return c1x(); }\n", "c2");
  std::string libp = dir.file("libp.a"), libq = dir.file("libq.a");
  ASSERT_EQ(run({"llvm-ar", "rcs", libp, c1, c1x}).status, 0);
  ASSERT_EQ(run({"llvm-ar", "rcs", libq, c2}).status, 0);
  std::string empty = dir.write("empty.o", "");

  auto member = [](const std::string& lib, const char* name) { return lib + "(" + name + ".o)"; };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> trace;
    int status;           // of the link
    const char* message;  // in its standard error, or null for none at all
    int exit_status;      // of the program, -1 when it is not run
  } cases[] = {
      {"transitive pulls",
       {"-static", start, calls_a, libx},
       {start, calls_a, member(libx, "a"), member(libx, "b")},
       0,
       nullptr,
       5},
      {"a weak reference pulls nothing", {"-static", start, weak_ref, libx}, {start, weak_ref}, 0, nullptr, 5},
      {"-u pulls its definer",
       {"-static", "-u", "u_only", start, zero, libx},
       {start, zero, member(libx, "u")},
       0,
       nullptr,
       0},
      {"--whole-archive takes every member in file order",
       {"-static", start, zero, "--whole-archive", libx, "--no-whole-archive"},
       {start, zero, member(libx, "b"), member(libx, "u"), member(libx, "w"), member(libx, "a")},
       0,
       nullptr,
       0},
      // A thin archive names its members by the paths they were added under.
      {"thin archive",
       {"-static", start, calls_a, thin},
       {start, calls_a, thin + "(" + members[3] + ")", thin + "(" + members[0] + ")"},
       0,
       nullptr,
       5},
      {"no index",
       {"-static", start, calls_a, noindex},
       {start, calls_a},
       1,
       "libnoindex.a: no archive symbol table (run ranlib)",
       -1},
      {"no index under --whole-archive",
       {"-static", start, calls_a, "--whole-archive", noindex},
       {start, calls_a, member(noindex, "b"), member(noindex, "u"), member(noindex, "w"), member(noindex, "a")},
       0,
       nullptr,
       5},
      {"-l prefers the shared library",
       {start, zero, "-u", "foo", "-L", libdir, "-lfoo"},
       {start, zero, libdir + "/libfoo.so"},
       0,
       nullptr,
       -1},
      {"-Bstatic takes the archive",
       {start, zero, "-u", "foo", "-L", libdir, "-Bstatic", "-lfoo"},
       {start, zero, member(libdir + "/libfoo.a", "foo")},
       0,
       nullptr,
       -1},
      {"-static takes the archive",
       {"-static", start, zero, "-u", "foo", "-L", libdir, "-lfoo"},
       {start, zero, member(libdir + "/libfoo.a", "foo")},
       0,
       nullptr,
       0},
      {"missing library", {"-static", start, zero, "-L", libdir, "-lnope"}, {start, zero}, 1, "cannot find -lnope", -1},
      {"an archive is not searched again for later references",
       {"-static", start, calls_c1, libp, libq},
       {start, calls_c1, member(libp, "c1"), member(libq, "c2")},
       1,
       "undefined reference to 'c1x'",
       -1},
      {"a group is searched until nothing new is pulled",
       {"-static", start, calls_c1, "--start-group", libp, libq, "--end-group"},
       {start, calls_c1, member(libp, "c1"), member(libq, "c2"), member(libp, "c1x")},
       0,
       nullptr,
       3},
      {"a library group adds only the objects that are pulled",
       {"-static", start, calls_c1, "--start-lib", c1, c1x, c2, members[1], "--end-lib"},
       {start, calls_c1, c1, c2, c1x},
       0,
       nullptr,
       3},
      {"an empty file is reported and the next input still follows",
       {"-static", start, empty, zero},
       {start, zero},
       1,
       "empty.o: file is empty",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Traced r = traced_link(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.command;
    EXPECT_EQ(r.trace, lines(c.trace)) << r.command;
    if (c.message == nullptr)
      EXPECT_TRUE(r.messages.empty()) << r.command;
    else
      EXPECT_TRUE(r.has_message(c.message)) << r.command;
    if (c.status == 0 && c.exit_status >= 0)
      EXPECT_EQ(test_support::run_aarch64(dir.file("traced")).status, c.exit_status);
  }

  // A shared library named twice under one soname is traced twice but
  // needed once.
  std::string sonamed = dir.path() + "/so/libbar.so";
  ASSERT_EQ(run({"mkdir", "-p", dir.path() + "/so"}).status, 0);
  so = quarry({"-shared", "-soname", "libbar.so.1", "-o", sonamed, foo_pic});
  ASSERT_EQ(so.status, 0) << so.command << "\n" << so.err;
  Traced twice = traced_link(dir, {start, zero, "-L", dir.path() + "/so", "-lbar", sonamed});
  ASSERT_EQ(twice.status, 0) << twice.command;
  EXPECT_EQ(twice.trace, lines({start, zero, sonamed, sonamed}));
  Elf_file out = Elf_file::load(dir.file("traced"));
  const test_support::Elf_section* dynamic = out.section(".dynamic");
  ASSERT_NE(dynamic, nullptr);
  int needed = 0;
  for (uint64_t at = 0; at + 16 <= dynamic->size; at += 16)
    if (out.read(dynamic->offset + at, 8) == 1) ++needed;  // DT_NEEDED
  EXPECT_EQ(needed, 1);
}

// Two C++ objects that both define an inline function with a static local
// and a template instance keep one copy of each group: the counter is
// shared and the function's address is the same from both sides.
TEST(QuarryInputs, InlineFunctionsKeepOneGroupCopy) {
  REQUIRE_QEMU();
  Temp_dir dir;
  const std::string common =
      "inline int shared_inline(int x) { static int calls; return x + ++calls; }\n"
      "template <typename T> T twice(T v) { return v + v; }\n";
  std::vector<std::string> flags = {"-O1", "-fno-pic", "-fno-exceptions", "-fno-rtti"};
  std::string one = compile_fixture(dir, triple, Lang::cxx,
                                    common +
                                        "int (*from_one(void))(int) { return shared_inline; }\n"
                                        "extern \"C\" int one(void) { return shared_inline(1) + twice(1); }\n",
                                    "one", flags);
  std::string two = compile_fixture(dir, triple, Lang::cxx,
                                    common +
                                        "int (*from_one(void))(int);\nextern \"C\" int one(void);\n"
                                        "extern \"C\" int main_value(void) {\n"
                                        "  int r = one() + shared_inline(1) + twice(2);\n"
                                        "  return from_one() == shared_inline ? r : 100;\n}\n",
                                    "two", flags);
  std::string start = c_object(dir, start_c, "start");
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{start, one, two}, std::vector<std::string>{start, two, one}}) {
    std::string exe = dir.file("inline");
    Command_result r = quarry(with({"-static", "-o", exe}, order));
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    // 1 + 1 + 2 from one(), then 1 + 2 and 4 here.
    EXPECT_EQ(test_support::run_aarch64(exe).status, 11);
    int copies = 0;
    for (const test_support::Elf_symbol& s : Elf_file::load(exe).symbols())
      if (s.name == "_Z13shared_inlinei") ++copies;
    EXPECT_EQ(copies, 1);
  }
}

// A COMDAT group whose member names run past what the reading measures
// ahead (64 KiB) keeps its first copy as one with short names does: the
// second copy's members are found among the first's by name.
TEST(QuarryInputs, GroupsWithLongMemberNamesKeepOneCopy) {
  Temp_dir dir;
  const std::string long_text = ".text." + std::string(70000, 't');
  std::string copies[2];
  for (int v = 0; v < 2; ++v)
    copies[v] = asm_object(dir,
                           ".section " + long_text +
                               ",\"axG\",@progbits,long_fn,comdat\n"
                               ".globl long_fn\nlong_fn: mov w0, #" +
                               std::to_string(v + 1) +
                               "\n ret\n"
                               ".section .data.long_fn,\"awG\",@progbits,long_fn,comdat\n"
                               ".globl long_data\nlong_data: .byte " +
                               std::to_string(v + 1) + "\n",
                           "long" + std::to_string(v + 1));
  for (const char* threads : {"--no-threads", "--threads"}) {
    std::string exe = dir.file(std::string("long") + threads);
    Command_result r = quarry({"-static", threads, "-e", "long_fn", "-o", exe, copies[0], copies[1]});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file out = Elf_file::load(exe);
    const test_support::Elf_section* text = out.section(".text");
    const test_support::Elf_section* data = out.section(".data");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(text->size, 8u) << threads;
    EXPECT_EQ(data->size, 1u) << threads;
    EXPECT_EQ(out.read(data->offset, 1), 1u) << threads;
  }
}

// Of two link-once sections of one name the first on the command line stays,
// and its definition is the one the program calls.
TEST(QuarryInputs, LinkOnceSectionsKeepTheFirstCopy) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string use = c_object(dir, "int once_fn(void);\nint main_value(void) { return once_fn(); }\n", "use");
  std::string copies[2];
  for (int v = 0; v < 2; ++v)
    copies[v] = asm_object(dir,
                           ".section .gnu.linkonce.t.once_fn,\"ax\",@progbits\n"
                           ".globl once_fn\nonce_fn: mov w0, #" +
                               std::to_string(v + 1) + "\n ret\n.section .note.GNU-stack,\"\",@progbits\n",
                           "once" + std::to_string(v + 1));
  for (int first = 0; first < 2; ++first) {
    std::string exe = dir.file("once");
    Command_result r = quarry({"-static", "-o", exe, start, use, copies[first], copies[1 - first]});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test_support::run_aarch64(exe).status, first + 1);
  }
}

// Objects whose debug sections clang compressed link to exactly the bytes
// of the same objects left plain.
TEST(QuarryInputs, CompressedDebugSectionsLinkAsPlainOnes) {
  const char c_source[] =
      "static int helper(int v) { return v * 3; }\n"
      "int main_value(void) { const char *s = \"debug strings\"; return helper(s[0] == 'd'); }\n";
  const char cxx_source[] =
      "template <typename T> T add(T a, T b) { return a + b; }\n"
      "struct Point { int x, y; int sum() const { return add(x, y); } };\n"
      "int point_sum(int x) { Point p{x, 2}; return p.sum(); }\n";
  // The same files in two directories, their paths mapped away, so that the
  // debug information differs only in how it is stored.
  Temp_dir plain_dir, packed_dir;
  std::string outputs[2];
  for (int packed = 0; packed < 2; ++packed) {
    const Temp_dir& dir = packed ? packed_dir : plain_dir;
    std::vector<std::string> flags = {"-g", "-ffunction-sections", "-fdebug-prefix-map=" + dir.path() + "=/src"};
    if (packed) flags.push_back("-gz=zlib");
    std::string start = c_object(dir, start_c, "start");
    std::string c = c_object(dir, c_source, "c-unit", flags);
    flags.insert(flags.begin(), {"-O1", "-fno-pic"});
    std::string cxx = compile_fixture(dir, triple, Lang::cxx, cxx_source, "cxx-unit", flags);
    std::string exe = dir.file("out");
    Command_result r = quarry({"-static", "-o", exe, start, c, cxx});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    outputs[packed] = test_support::read_file(exe);
    ASSERT_NE(Elf_file(outputs[packed]).section(".debug_info"), nullptr);
  }
  EXPECT_TRUE(outputs[0] == outputs[1]);
}

// The local symbols that reach the output's .symtab under each option, and
// the value of a label inside merged strings.
TEST(QuarryInputs, LocalSymbolsKeptByEachOption) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string locals = asm_object(dir,
                                  ".file \"unit.c\"\n"
                                  ".text\n"
                                  ".globl main_value\n"
                                  "main_value: b helper\n"
                                  "helper: mov w0, #6\n ret\n"
                                  "..label: ret\n"
                                  ".data\n"
                                  "counter: .word 1\n"
                                  ".section .rodata.str1.1,\"aMS\",@progbits,1\n"
                                  "..merged_label: .asciz \"merged\"\n"
                                  "str_label: .asciz \"piece\"\n"
                                  ".section .note.GNU-stack,\"\",@progbits\n",
                                  "locals");
  std::string retain = dir.write("retain", "helper\nmain_value\n");
  using Names = std::set<std::string>;
  // Local symbols of start.o: its file name and its mapping symbol.
  const Names all = {"start.c", "unit.c", "helper", "..label", "counter", "str_label"};
  struct Case {
    std::vector<std::string> options;
    Names kept;  // apart from the AArch64 mapping symbols ($x, $d)
  } cases[] = {
      // A local label among merged strings has no place of its own, so it
      // goes unless --discard-none keeps it; one in ordinary code stays.
      {{}, all},
      {{"--discard-none"}, {"start.c", "unit.c", "helper", "..label", "..merged_label", "counter", "str_label"}},
      {{"-X"}, {"start.c", "unit.c", "helper", "counter", "str_label"}},
      {{"-x"}, {}},
      {{"-s"}, {}},
      {{"--retain-symbols-file", retain}, {"helper"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    std::string exe = dir.file("locals");
    Command_result r = quarry(with(with({"-static", "-o", exe}, c.options), {start, locals}));
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    Elf_file out = Elf_file::load(exe);
    Names kept;
    const test_support::Elf_symbol* str_label = nullptr;
    std::vector<test_support::Elf_symbol> symbols = out.symbols();
    for (const test_support::Elf_symbol& s : symbols) {
      if (s.bind() != STB_LOCAL || s.name.empty() || s.name[0] == '$') continue;
      kept.insert(s.name);
      if (s.name == "str_label") str_label = &s;
    }
    EXPECT_EQ(kept, c.kept);
    if (str_label != nullptr) {
      const test_support::Elf_section* rodata = out.section(".rodata");
      ASSERT_NE(rodata, nullptr);
      ASSERT_GE(str_label->value, rodata->addr);
      ASSERT_LT(str_label->value, rodata->addr + rodata->size);
      EXPECT_STREQ(out.section_data(*rodata).c_str() + (str_label->value - rodata->addr), "piece");
    }
  }
}

// The stack notes of the inputs decide the stack segment; a warning section
// is not output as a section of its own.
TEST(QuarryInputs, SpecialSectionsShapeTheOutput) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string quiet = asm_object(dir,
                                 ".globl main_value\nmain_value: mov w0, #2\n ret\n"
                                 ".section .gnu.warning.main_value,\"\",@progbits\n"
                                 ".asciz \"main_value is watched\"\n"
                                 ".section .note.GNU-stack,\"\",@progbits\n",
                                 "quiet");
  std::string wants_exec = asm_object(dir, ".section .note.GNU-stack,\"x\",@progbits\n", "exec");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint32_t flags;
  } cases[] = {
      {"every note non-executable", {start, quiet}, PF_R | PF_W},
      {"one note asks for an executable stack", {start, quiet, wants_exec}, PF_R | PF_W | PF_X},
      {"-z noexecstack overrides it", {"-z", "noexecstack", start, quiet, wants_exec}, PF_R | PF_W},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string exe = dir.file("special");
    Command_result r = quarry(with({"-static", "-o", exe}, c.args));
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file out = Elf_file::load(exe);
    int stacks = 0;
    for (const test_support::Elf_segment& s : out.segments())
      if (s.type == PT_GNU_STACK) {
        ++stacks;
        EXPECT_EQ(s.flags, c.flags);
      }
    EXPECT_EQ(stacks, 1);
    for (const test_support::Elf_section& s : out.sections())
      EXPECT_EQ(s.name.rfind(".gnu.warning", 0), std::string::npos) << s.name;
  }
}

// Raw 64-bit little-endian fields of an object or archive under repair.
template <typename T>
T get(const std::string& b, size_t at) {
  T v{};
  memcpy(&v, b.data() + at, sizeof v);
  return v;
}
template <typename T>
void put(std::string& b, size_t at, T v) {
  memcpy(&b[at], &v, sizeof v);
}
size_t section_header(const std::string& b, unsigned int index) { return get<uint64_t>(b, 0x28) + index * 64u; }
unsigned int first_section_of_type(const std::string& b, uint32_t type) {
  for (unsigned int i = 0; i < get<uint16_t>(b, 0x3c); ++i)
    if (get<uint32_t>(b, section_header(b, i) + 4) == type) return i;
  ADD_FAILURE() << "no section of type " << type;
  return 0;
}
unsigned int section_named(const std::string& b, const char* name) {
  size_t names = get<uint64_t>(b, section_header(b, get<uint16_t>(b, 0x3e)) + 24);
  for (unsigned int i = 0; i < get<uint16_t>(b, 0x3c); ++i)
    if (strcmp(b.c_str() + names + get<uint32_t>(b, section_header(b, i)), name) == 0) return i;
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// An object may carry more than one .eh_frame section (the assembler makes
// a second with a unique id): both merge into the output's unwind data and
// the header lists the functions of both.
TEST(QuarryInputs, TwoUnwindSectionsOfOneObjectBothMerge) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string object = asm_object(dir, R"(
	.text
	.globl _start
_start:
	.cfi_startproc
	bl other
	mov x8, #93
	svc #0
	.cfi_endproc
other:
	mov x0, #7
	ret
	.section .eh_frame,"a",@progbits,unique,7
	.word 0x10
	.word 0
	.byte 1, 0x7a, 0x52, 0, 4, 0x78, 0x1e, 1, 0x1b, 0x0c, 0x1f, 0
	.word 0x14
	.word 0x18
	.word other - .
	.word 8
	.byte 0, 0, 0, 0
	.word 0
)",
                                  "two-frames");
  std::string exe = dir.file("two-frames");
  Command_result r = quarry({"-static", "--eh-frame-hdr", "-o", exe, object});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  EXPECT_EQ(r.err, "");
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.status, 7) << ran.err;
  Elf_file out = Elf_file::load(exe);
  const test_support::Elf_section* hdr = out.section(".eh_frame_hdr");
  ASSERT_NE(hdr, nullptr);
  std::string table = out.section_data(*hdr);
  ASSERT_GE(table.size(), 12u);
  EXPECT_EQ(get<uint32_t>(table, 8), 2u) << "both functions are in the search table";
}

// A search table without any FDE (an ARM program unwinds through its
// index, an x86-64 program's one FDE went with its collected code) still
// carries a count, 0, in a real encoding: readers take it and go on to
// every other table.
TEST(QuarryInputs, UnwindSearchTableWithoutFdesHasACountOfZero) {
  Temp_dir dir;
  std::vector<std::string> outputs;
  {
    std::string exe = dir.file("x86-64-no-fde");
    std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler, R"(
	.globl _start
	.text
_start:
	ret
	.section .text.unused,"ax",@progbits
unused:
	.cfi_startproc
	ret
	.cfi_endproc
)",
                                         "x86-64-no-fde");
    Command_result r = quarry({"-static", "--gc-sections", "--eh-frame-hdr", "-o", exe, object});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    outputs.push_back(exe);
  }
  const std::string arm = "arm-linux-gnueabihf";
  const std::string arm_missing = test_support::target_missing(arm, test_support::Need::dynamic_libc);
  if (arm_missing.empty()) {
    std::string exe = dir.file("armhf");
    Command_result r = test_support::link_with_clang(
        arm, {compile_fixture(dir, arm, Lang::c, "int main(void) { return 0; }\n", "armhf")}, exe, {}, Lang::c);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    outputs.push_back(exe);
  }
  for (const std::string& exe : outputs) {
    SCOPED_TRACE(exe);
    Elf_file out = Elf_file::load(exe);
    const test_support::Elf_section* hdr = out.section(".eh_frame_hdr");
    ASSERT_NE(hdr, nullptr);
    std::string table = out.section_data(*hdr);
    ASSERT_EQ(table.size(), 12u);
    EXPECT_EQ(table.substr(0, 4), std::string("\x01\x1b\x03\x3b", 4));
    EXPECT_EQ(table.substr(8), std::string(4, '\0'));
    Command_result shown = run({program_path("hexlens"), "-a", exe});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("Symbol table '.symtab'"), std::string::npos);
    Command_result dumped = run({program_path("hexlens"), "-x", ".eh_frame_hdr", exe});
    EXPECT_NE(dumped.out.find(" 011b033b "), std::string::npos) << dumped.out;
    EXPECT_NE(dumped.out.find(" 00000000 "), std::string::npos) << dumped.out;
  }
  if (!arm_missing.empty()) GTEST_SKIP() << "the armhf case needs " << arm_missing;
}

// Archive members that share a COMDAT group, the same CIE and merged
// strings: their unwind tables are read while the members are read ahead,
// and matched against the CIEs and the groups the link kept only at each
// member's turn. The first member pulled in keeps the group, the dropped
// copies' FDEs leave the search table, and every thread count gives the
// same bytes.
TEST(QuarryInputs, MembersSharingGroupsAndFramesLinkAsOnOneThread) {
  REQUIRE_QEMU();
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  const std::vector<std::string> no_tables = {"-fno-asynchronous-unwind-tables", "-fno-unwind-tables"};
  std::string start = c_object(dir, start_c, "start", no_tables);
  std::string main_o = c_object(
      dir, "int f2(void);\nint f5(void);\nint main_value(void) { return f2() * 10 + f5(); }\n", "main", no_tables);
  std::vector<std::string> argv = {"llvm-ar", "rcs", dir.file("libshared.a")};
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    argv.push_back(asm_object(dir, R"(
	.text
	.globl f)" + n + R"(
	.type f)" + n + R"(,%function
f)" + n + R"(:
	.cfi_startproc
	stp x29, x30, [sp, #-16]!
	.cfi_def_cfa_offset 16
	.cfi_offset 30, -8
	.cfi_offset 29, -16
	adrp x1, text)" + n + R"(
	bl shared_fn
	ldp x29, x30, [sp], #16
	ret
	.cfi_endproc
	.section .text.shared_fn,"axG",@progbits,shared_fn,comdat
	.globl shared_fn
	.type shared_fn,%function
shared_fn:
	.cfi_startproc
	mov w0, #)" + n + R"(
	ret
	.cfi_endproc
	.section .rodata.str1.1,"aMS",@progbits,1
	.asciz "shared text"
text)" + n + R"(:
	.asciz "member )" + n + R"("
	.section .note.GNU-stack,"",@progbits
)",
                              "m" + n));
  }
  Command_result archived = run(argv);
  ASSERT_EQ(archived.status, 0) << archived.command << "\n" << archived.err;
  auto link = [&](const std::vector<std::string>& mode, const std::string& exe) {
    Command_result r =
        quarry(with(mode, {"-static", "--eh-frame-hdr", "-o", exe, start, main_o, dir.file("libshared.a")}));
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "") << r.command;
    return test_support::read_file(exe);
  };
  const std::string one = link({"--no-threads"}, dir.file("one"));
  for (int round = 0; round < 3; ++round)
    EXPECT_TRUE(link({"--threads", "--thread-count", "4"}, dir.file("pool")) == one) << "round " << round;
  // f2's member comes first in the archive: its copy of the group is the
  // one both members call.
  EXPECT_EQ(test_support::run_aarch64(dir.file("one")).status, 22);

  Elf_file out = Elf_file::load(dir.file("one"));
  const test_support::Elf_section* hdr = out.section(".eh_frame_hdr");
  ASSERT_NE(hdr, nullptr);
  std::string table = out.section_data(*hdr);
  ASSERT_GE(table.size(), 12u);
  const uint32_t count = get<uint32_t>(table, 8);
  ASSERT_EQ(table.size(), 12u + 8u * count);
  std::set<uint64_t> starts;
  for (uint32_t k = 0; k < count; ++k)
    starts.insert(hdr->addr + static_cast<int32_t>(get<uint32_t>(table, 12 + 8 * k)));
  std::set<uint64_t> functions;
  for (const test_support::Elf_symbol& s : out.symbols())
    if (s.name == "f2" || s.name == "f5" || s.name == "shared_fn") functions.insert(s.value);
  EXPECT_EQ(functions.size(), 3u);
  EXPECT_EQ(starts, functions) << "the kept functions' FDEs, and only those";
}

// With helper threads the ordered walk only chooses each input section's
// output section; the adds to the output sections run after it, one output
// section beside the other, and those of an archive's members while the
// walk goes on. Objects and members pulled in out of archive order share
// code, data, sorted init arrays, zeros, merged strings of two character
// sizes, unloaded merged strings, merged constants in two output sections,
// unwind frames and a COMDAT group; an
// object after the archive lays out while the members' adds may still run,
// and a second archive follows it. Every thread count gives the bytes and
// the map of one thread, and the code lies in walk order.
TEST(QuarryInputs, DeferredSectionAddsKeepTheWalkOrder) {
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  auto unit = [&](const std::string& fn, const std::string& calls, int n, const std::string& name) {
    std::string text = "\t.text\n\t.globl " + fn + "\n\t.type " + fn + ",%function\n" + fn +
                       ":\n\t.cfi_startproc\n\tstp x29, x30, [sp, #-16]!\n"
                       "\t.cfi_def_cfa_offset 16\n\tadrp x1, text_" +
                       fn + "\n" + calls;
    for (int k = 0; k < n; ++k) text += "\tnop\n";
    text +=
        "\tldp x29, x30, [sp], #16\n\tret\n\t.cfi_endproc\n"
        "\t.section .text.shared_fn,\"axG\",@progbits,shared_fn,comdat\n"
        "\t.globl shared_fn\n\t.type shared_fn,%function\nshared_fn:\n"
        "\t.cfi_startproc\n\tmov w0, #" +
        std::to_string(n) +
        "\n\tret\n\t.cfi_endproc\n"
        "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n\t.asciz \"shared text\"\ntext_" +
        fn + ":\n\t.asciz \"text of " + fn +
        "\"\n"
        "\t.section .rodata.str2.2,\"aMS\",@progbits,2\n\t.balign 2\n\t.short 65, " +
        std::to_string(n) +
        ", 0\n"
        "\t.section .comment,\"MS\",@progbits,1\n\t.asciz \"made for " +
        fn +
        "\"\n"
        "\t.section .rodata.cst8,\"aM\",@progbits,8\n\t.quad 7, " +
        std::to_string(n) + "\n\t.section .constant_pool,\"aM\",@progbits,4\n\t.word 5, " + std::to_string(n) +
        "\n"
        "\t.section .rodata." +
        fn + ",\"a\"\n\t.balign " + std::to_string(1 << (n % 4)) + "\n\t.byte " + std::to_string(n) +
        "\n"
        "\t.section .data." +
        fn + ",\"aw\"\n\t.quad " + fn +
        "\n"
        "\t.section .init_array." +
        std::to_string(100 - n) +
        ",\"aw\",@init_array\n"
        "\t.quad " +
        fn +
        "\n"
        "\t.bss\n\t.zero " +
        std::to_string(8 * n) +
        "\n"
        "\t.section .note.GNU-stack,\"\",@progbits\n";
    return asm_object(dir, text, name);
  };
  std::string start = c_object(dir, start_c, "start", {"-fno-asynchronous-unwind-tables", "-fno-unwind-tables"});
  std::string main_o = unit("main_value", "\tbl f2\n\tbl f5\n\tbl f6\n\tbl tail_fn\n", 1, "main");
  // f5 asks for f1, whose member comes first: it joins on the second round.
  std::vector<std::string> first = {"llvm-ar", "rcs", dir.file("libfirst.a")};
  for (int i = 1; i <= 6; ++i) {
    const std::string f = "f" + std::to_string(i);
    first.push_back(unit(f, i == 5 ? "\tbl f1\n\tbl shared_fn\n" : "\tbl shared_fn\n", i + 1, "m" + std::to_string(i)));
  }
  std::string tail = unit("tail_fn", "\tbl g2\n", 9, "tail");
  std::vector<std::string> second = {"llvm-ar", "rcs", dir.file("libsecond.a"), unit("g1", "", 10, "g1"),
                                     unit("g2", "\tbl g1\n", 11, "g2")};
  for (const auto* argv : {&first, &second}) {
    Command_result archived = run(*argv);
    ASSERT_EQ(archived.status, 0) << archived.command << "\n" << archived.err;
  }
  const std::string exe = dir.file("out"), map = dir.file("out.map");
  auto link = [&](const std::vector<std::string>& mode, bool with_map) {
    std::vector<std::string> args = {"-static", "--eh-frame-hdr", "-o", exe};
    if (with_map) args.push_back("-Map=" + map);
    Command_result r =
        quarry(with(with(mode, args), {start, main_o, dir.file("libfirst.a"), tail, dir.file("libsecond.a")}));
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "") << r.command;
    return std::make_pair(test_support::read_file(exe), with_map ? test_support::read_file(map) : std::string());
  };
  for (bool with_map : {false, true}) {
    const auto one = link({"--no-threads"}, with_map);
    for (const char* count : {"2", "4", "8"})
      for (int round = 0; round < 2; ++round) {
        const auto pool = link({"--threads", "--thread-count", count}, with_map);
        EXPECT_TRUE(pool.first == one.first) << count << " threads, round " << round;
        EXPECT_EQ(pool.second, one.second) << count << " threads, round " << round;
      }
  }

  // The walk's order: main, the members as pulled in (f2 f5 f6, then f1),
  // the object after the archive, then the second archive's g2 and g1.
  Elf_file out = Elf_file::load(exe);
  std::map<std::string, uint64_t> at;
  for (const test_support::Elf_symbol& s : out.symbols()) at[s.name] = s.value;
  const std::vector<std::string> order = {"main_value", "f2", "f5", "f6", "f1", "tail_fn", "g2", "g1"};
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    ASSERT_TRUE(at.count(order[k]) && at.count(order[k + 1])) << order[k];
    EXPECT_LT(at[order[k]], at[order[k + 1]]) << order[k] << " before " << order[k + 1];
  }
  EXPECT_EQ(at.count("f3"), 0u) << "no symbol pulled f3's member in";
}

// Each damaged input ends the link with its message and a failure status,
// never with a signal, and leaves no output file.
TEST(QuarryInputs, DamagedInputsFailWithTheirMessage) {
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string object =
      test_support::read_file(compile_fixture(dir, triple, Lang::cxx,
                                              "inline int twice(int v) { return v + v; }\n"
                                              "static int local_helper(int v) { return twice(v); }\n"
                                              "extern \"C\" int main_value(void) { return local_helper(3); }\n",
                                              "good", {"-O0", "-fno-pic", "-g", "-gz=zlib"}));
  std::string b_o = c_object(dir, "int b(void) { return 4; }\n", "b");
  std::string a_o = c_object(dir, "int b(void);\nint main_value(void) { return b(); }\n", "a");
  ASSERT_EQ(run({"llvm-ar", "rcs", dir.file("libgood.a"), b_o}).status, 0);
  std::string archive = test_support::read_file(dir.file("libgood.a"));
  const size_t first_member = 8 + 60 + std::stoul(archive.substr(8 + 48, 10));

  // .text's name moved onto the last byte of the section-name table, made
  // other than NUL: a name that runs to the table's end.
  const std::string unterminated =
      "missing null terminator for name of section " + std::to_string(section_named(object, ".text")) + "\n";
  struct Case {
    const char* name;
    bool is_archive;
    std::function<void(std::string&)> damage;
    const char* message;
    bool once = false;  // the message must not repeat
  } cases[] = {
      {"truncated header", false, [](std::string& b) { b.resize(40); }, "ELF file too short"},
      {"bad class", false, [](std::string& b) { b[4] = 9; }, "unsupported ELF class 9"},
      {"bad version", false, [](std::string& b) { b[6] = 2; }, "unsupported ELF version 2"},
      {"bad shstrndx", false, [](std::string& b) { put<uint16_t>(b, 0x3e, get<uint16_t>(b, 0x3c) + 3); },
       "bad shstrndx"},
      {"section name running to the end of the name table", false,
       [](std::string& b) {
         size_t names = section_header(b, get<uint16_t>(b, 0x3e));
         uint64_t last = get<uint64_t>(b, names + 32) - 1;
         put<uint32_t>(b, section_header(b, section_named(b, ".text")), static_cast<uint32_t>(last));
         b[get<uint64_t>(b, names + 24) + last] = 'x';
       },
       unterminated.c_str()},
      {"huge section count", false, [](std::string& b) { put<uint16_t>(b, 0x3c, 0xfff0); }, "exceeds size of file"},
      {"local symbol in no section", false,
       [](std::string& b) {
         size_t symtab = get<uint64_t>(b, section_header(b, first_section_of_type(b, 2)) + 24);
         put<uint16_t>(b, symtab + 24 + 6, 0x4000);
       },
       "local symbol 1 section index 16384 out of range"},
      {"global symbol in no section", false,
       [](std::string& b) {
         size_t h = section_header(b, first_section_of_type(b, 2));
         size_t last = get<uint64_t>(b, h + 24) + get<uint64_t>(b, h + 32) - 24;
         put<uint16_t>(b, last + 6, 0x4000);
       },
       "section index 16384 of symbol"},
      {"global symbol name past its table", false,
       [](std::string& b) {
         size_t h = section_header(b, first_section_of_type(b, 2));
         size_t last = get<uint64_t>(b, h + 24) + get<uint64_t>(b, h + 32) - 24;
         put<uint32_t>(b, last, 0x7fffff00);
       },
       "bad global symbol name offset"},
      {"truncated symbols", false,
       [](std::string& b) {
         size_t h = section_header(b, first_section_of_type(b, 2));
         put<uint64_t>(b, h + 32, get<uint64_t>(b, h + 32) - 7);
       },
       "size of symbols is not multiple of symbol size"},
      {"group member out of range", false,
       [](std::string& b) {
         size_t h = section_header(b, first_section_of_type(b, 17));
         put<uint32_t>(b, get<uint64_t>(b, h + 24) + 4, 0x7000);
       },
       "in section group"},
      // The signature is worked out while the object is read, where a bad
      // one must stay silent: the layout reports it.
      {"group signature symbol out of range", false,
       [](std::string& b) { put<uint32_t>(b, section_header(b, first_section_of_type(b, 17)) + 44, 0x7000); },
       "info 28672 out of range"},
      {"group signature name past its table", false,
       [](std::string& b) {
         size_t group = section_header(b, first_section_of_type(b, 17));
         size_t symtab = section_header(b, first_section_of_type(b, 2));
         size_t sym = get<uint64_t>(b, symtab + 24) + 24 * get<uint32_t>(b, group + 44);
         put<uint32_t>(b, sym, 0x7fffff00);
       },
       "name offset 2147483392 out of range"},
      {"group referring backwards", false,
       [](std::string& b) {
         size_t h = section_header(b, first_section_of_type(b, 17));
         put<uint32_t>(b, get<uint64_t>(b, h + 24) + 4, 1);
       },
       "refers to earlier section"},
      {"bad compression stream", false,
       [](std::string& b) {
         size_t h = section_header(b, section_named(b, ".debug_info"));
         size_t at = get<uint64_t>(b, h + 24) + 24;  // past the compression header
         for (int i = 0; i < 8; ++i) b[at + i] = '\xff';
       },
       "could not decompress section .debug_info"},
      {"bad compression stream of merged strings", false,
       [](std::string& b) {
         size_t h = section_header(b, section_named(b, ".debug_str"));
         size_t at = get<uint64_t>(b, h + 24) + 24;
         for (int i = 0; i < 8; ++i) b[at + i] = '\xff';
       },
       "could not decompress section .debug_str", true},
      {"unknown compression type", false,
       [](std::string& b) {
         size_t h = section_header(b, section_named(b, ".debug_info"));
         put<uint32_t>(b, get<uint64_t>(b, h + 24), 2);
       },
       "could not decompress section .debug_info"},
      {"unbelievable uncompressed size", false,
       [](std::string& b) {
         size_t h = section_header(b, section_named(b, ".debug_info"));
         put<uint64_t>(b, get<uint64_t>(b, h + 24) + 8, uint64_t{1} << 40);
       },
       "could not decompress section .debug_info"},
      {"code running past the end of the file", false,
       [](std::string& b) { put<uint64_t>(b, section_header(b, section_named(b, ".text")) + 32, uint64_t{1} << 40); },
       "lies outside the file"},
      {"member larger than the archive", true,
       [first_member](std::string& a) { a.replace(first_member + 48, 10, "99999999  "); },
       "is larger than the archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.is_archive ? archive : object;
    c.damage(bytes);
    std::string input = dir.write(c.is_archive ? "libbad.a" : "bad.o", bytes);
    std::string exe = dir.file("damaged");
    unlink(exe.c_str());
    std::vector<std::string> args = {"-static", "-o", exe, start};
    if (c.is_archive) args.push_back(a_o);
    args.push_back(input);
    Command_result r = quarry(args);
    EXPECT_EQ(r.status, 1) << r.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.command << "\n" << r.err;
    if (c.once) EXPECT_EQ(r.err.find(c.message, r.err.find(c.message) + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << "output left behind";
  }
}

// An index that names a member again after another member's entries (out
// of file order) names the same member: once it is in, the later entry
// pulls nothing in, even for a symbol the member does not define, which
// then stays undefined instead of bringing the member in twice.
TEST(QuarryInputs, AnIndexNamingAMemberAgainLaterTakesItOnce) {
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string main_o = c_object(dir,
                                "int alpha(void); int beta(void); int ghost(void);\n"
                                "int main_value(void) { return alpha() + beta() + ghost(); }\n",
                                "main");
  std::string a_o = c_object(dir, "int alpha(void) { return 1; }\n", "a");
  std::string b_o = c_object(dir, "int beta(void) { return 2; }\n", "b");
  std::string c_o = c_object(dir, "int ghost(void) { return 3; }\n", "c");
  ASSERT_EQ(run({"llvm-ar", "rcs", dir.file("libout.a"), a_o, b_o, c_o}).status, 0);
  std::string archive = test_support::read_file(dir.file("libout.a"));
  // The index: a count, then each symbol's member offset (big-endian
  // words), in member order: alpha, beta, ghost. Ghost's entry is made to
  // name alpha's member.
  ASSERT_EQ(archive.compare(8, 2, "/ "), 0);
  const size_t words = 8 + 60;
  ASSERT_EQ(archive.substr(words, 4), std::string("\0\0\0\3", 4));
  archive.replace(words + 4 + 8, 4, archive.substr(words + 4, 4));
  std::string lib = dir.write("libout-of-order.a", archive);
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "threads" : "one thread");
    std::vector<std::string> args = {"-static", "-o", dir.file("out"), start, main_o, lib};
    if (threads) args.push_back("--threads");
    Command_result r = quarry(args);
    EXPECT_EQ(r.status, 1) << r.command << "\n" << r.err;
    EXPECT_NE(r.err.find("ghost"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("multiple definition"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

// An archive's members are read ahead on a pool of threads while the walk
// over its index pulls them in. Here each member calls one that comes
// before it in the archive, so the walk passes over the index once per
// member, taking members that readers have done, are still reading or have
// not reached: the members join in the order of one thread, the bytes are
// the same, and the program (with debug data relocated member by member)
// runs.
TEST(QuarryInputs, MembersReadAheadJoinInTheOrderOfOneThread) {
  REQUIRE_QEMU();
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  constexpr int count = 24;
  std::string start = c_object(dir, start_c, "start");
  std::string main_o = c_object(dir, "int f0(void);\nint main_value(void) { return f0(); }\n", "main");
  std::vector<std::string> argv = {"llvm-ar", "rcs", dir.file("libchain.a")};
  for (int i = count - 1; i >= 0; --i) {
    std::string n = std::to_string(i), next = std::to_string(i + 1);
    std::string body = "const char* name" + n + "(void) { return \"member " + n + "\"; }\n";
    body += i + 1 < count ? "int f" + next + "(void);\nint f" + n + "(void) { return f" + next + "() + 1; }\n"
                          : "int f" + n + "(void) { return 1; }\n";
    argv.push_back(c_object(dir, body, "f" + n, {"-g"}));
    // Members nothing pulls in are let go with the archive.
    if (i % 8 == 0) argv.push_back(c_object(dir, "int unused" + n + "(void) { return 0; }\n", "unused" + n));
  }
  Command_result archived = run(argv);
  ASSERT_EQ(archived.status, 0) << archived.command << "\n" << archived.err;
  Traced r = traced_link(dir, {"-static", start, main_o, dir.file("libchain.a")});
  ASSERT_EQ(r.status, 0) << r.command;
  std::vector<std::string> expected = {start, main_o};
  for (int i = 0; i < count; ++i) expected.push_back(dir.file("libchain.a") + "(f" + std::to_string(i) + ".o)");
  EXPECT_EQ(r.trace, lines(expected)) << r.command;
  EXPECT_TRUE(r.messages.empty()) << r.command;
  EXPECT_EQ(test_support::run_aarch64(dir.file("traced")).status, count);
}

// Members large enough that the readers take them out of file order, in
// stripes some megabytes apart, still join in the order of one thread,
// with the same bytes; each calls the one after it, which the archive
// holds before it, so the walk passes over the index once per member.
TEST(QuarryInputs, LargeMembersReadInStripesJoinInTheOrderOfOneThread) {
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  constexpr int count = 32;
  std::string start = asm_object(dir, R"(
	.text
	.globl _start
_start:
	bl g0
	.section .note.GNU-stack,"",@progbits
)",
                                 "start");
  std::vector<std::string> argv = {"llvm-ar", "rcs", dir.file("liblarge.a")};
  for (int i = count - 1; i >= 0; --i) {
    const std::string n = std::to_string(i);
    std::string call = i + 1 < count ? "\tbl g" + std::to_string(i + 1) + "\n" : "";
    argv.push_back(asm_object(dir,
                              "\t.text\n\t.globl g" + n + "\ng" + n + ":\n" + call + "\tret\n\t.section .rodata.pad" +
                                  n + ",\"a\",@progbits\n\t.byte " + n +
                                  "\n\t.zero 524288\n"
                                  "\t.section .note.GNU-stack,\"\",@progbits\n",
                              "g" + n));
  }
  Command_result archived = run(argv);
  ASSERT_EQ(archived.status, 0) << archived.command << "\n" << archived.err;
  auto link = [&](const std::vector<std::string>& mode, const std::string& exe) {
    Command_result r = quarry(with(mode, {"-static", "--trace", "-o", exe, start, dir.file("liblarge.a")}));
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    return r.err + test_support::read_file(exe);
  };
  const std::string one = link({"--no-threads"}, dir.file("one"));
  std::vector<std::string> expected = {start};
  for (int i = 0; i < count; ++i) expected.push_back(dir.file("liblarge.a") + "(g" + std::to_string(i) + ".o)");
  EXPECT_EQ(one.substr(0, lines(expected).size()), lines(expected));
  for (int round = 0; round < 2; ++round)
    EXPECT_TRUE(link({"--threads", "--thread-count", "4"}, dir.file("pool")) == one) << "round " << round;
}

// An archive member is read only once a symbol pulls it in, whatever the
// thread count: a damaged member that nothing pulls in is silent, even one
// whose reading would end the link, and the members after it are taken as
// on one thread; one that is pulled in says on a pool of threads what it
// says on one thread.
TEST(QuarryInputs, DamagedMembersSpeakOnlyWhenPulledIn) {
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string bad_o = c_object(dir, "int bad_fn(void) { return 7; }\n", "bad");
  std::string b_o = c_object(dir, "int b(void) { return 4; }\n", "b");
  std::string calls_b = c_object(dir, "int b(void);\nint main_value(void) { return b(); }\n", "mb");
  std::string calls_bad = c_object(dir, "int bad_fn(void);\nint main_value(void) { return bad_fn(); }\n", "mbad");
  std::string clean_lib = dir.file("libclean.a");
  // The damaged member comes first, before the one that is pulled in.
  ASSERT_EQ(run({"llvm-ar", "rcs", clean_lib, bad_o, b_o}).status, 0);
  const std::string clean = test_support::read_file(clean_lib);
  const size_t bad_member = 8 + 60 + std::stoul(clean.substr(8 + 48, 10));
  const size_t bad_data = bad_member + 60;
  ASSERT_EQ(clean.compare(bad_data, 4,
                          "\x7f"
                          "ELF"),
            0);

  struct Case {
    const char* name;
    std::function<void(std::string&, size_t)> damage;  // of the object at the offset
    const char* message;                               // when the member is pulled in
  } cases[] = {
      {"bad shstrndx", [](std::string& a, size_t o) { put<uint16_t>(a, o + 0x3e, get<uint16_t>(a, o + 0x3c) + 3); },
       "bad shstrndx"},
      // Reading this one would end the link.
      {"huge section count", [](std::string& a, size_t o) { put<uint16_t>(a, o + 0x3c, 0xfff0); },
       "exceeds size of file"},
      {"not an object at all", [](std::string& a, size_t o) { a[o] = 'X'; }, "is not an ELF object"},
  };
  auto link = [&](const std::vector<std::string>& mode, const std::string& main_object, const std::string& lib,
                  const std::string& exe) {
    unlink(exe.c_str());
    return split_trace(quarry(with(mode, {"--trace", "-static", "-o", exe, start, main_object, lib})));
  };
  const std::vector<std::string> one = {"--no-threads"};
  const std::vector<std::string> pool = {"--threads", "--thread-count", "4"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = clean;
    c.damage(bytes, bad_data);
    std::string lib = dir.write("libdamaged.a", bytes);

    Traced quiet_one = link(one, calls_b, lib, dir.file("quiet-one"));
    EXPECT_EQ(quiet_one.status, 0) << quiet_one.command;
    EXPECT_TRUE(quiet_one.messages.empty()) << quiet_one.command;
    EXPECT_EQ(quiet_one.trace, lines({start, calls_b, lib + "(b.o)"})) << quiet_one.command;
    for (int round = 0; round < 3; ++round) {
      Traced quiet = link(pool, calls_b, lib, dir.file("quiet-pool"));
      EXPECT_EQ(quiet.status, 0) << quiet.command;
      EXPECT_TRUE(quiet.messages.empty()) << quiet.command;
      EXPECT_EQ(quiet.trace, quiet_one.trace) << quiet.command;
      EXPECT_TRUE(test_support::read_file(dir.file("quiet-pool")) == test_support::read_file(dir.file("quiet-one")));
    }

    Traced loud_one = link(one, calls_bad, lib, dir.file("loud-one"));
    EXPECT_EQ(loud_one.status, 1) << loud_one.command;
    EXPECT_TRUE(loud_one.has_message(c.message)) << loud_one.command;
    Traced loud = link(pool, calls_bad, lib, dir.file("loud-pool"));
    EXPECT_EQ(loud.status, loud_one.status) << loud.command;
    EXPECT_EQ(loud.messages, loud_one.messages) << loud.command;
    EXPECT_EQ(loud.trace, loud_one.trace) << loud.command;
    EXPECT_NE(access(dir.file("loud-pool").c_str(), F_OK), 0) << "output left behind";
  }
}

}  // namespace

// A member header whose name is neither a file name nor one of the special
// members' (a symbol table again after a member, "/" followed by no table
// index) cannot be read: the link names the archive and the header's
// offset, with and without --whole-archive, instead of skipping the member.
TEST(QuarryInputs, UnreadableMemberNamesEndTheLink) {
  if (!test_support::have_tool("llvm-ar")) GTEST_SKIP() << "llvm-ar is missing";
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string a_o = c_object(dir, "int a(void) { return 40; }\n", "a");
  std::string b_o = c_object(dir, "int b(void) { return 2; }\n", "b");
  std::string calls = c_object(dir, "int a(void);\nint b(void);\nint main_value(void) { return a() + b(); }\n", "m");
  std::string clean_lib = dir.file("libclean.a");
  ASSERT_EQ(run({"llvm-ar", "rcs", clean_lib, a_o, b_o}).status, 0);
  const std::string clean = test_support::read_file(clean_lib);
  // The symbol table, a.o, then b.o: the header damaged is b.o's.
  size_t at = 8 + 60 + std::stoul(clean.substr(8 + 48, 10));
  at += at % 2;
  ASSERT_EQ(clean.compare(at, 4, "a.o/"), 0);
  at += 60 + std::stoul(clean.substr(at + 48, 10));
  at += at % 2;
  ASSERT_EQ(clean.compare(at, 4, "b.o/"), 0);
  for (const char* name : {"/abc", "/-1", "/SYM64/"}) {
    std::string bytes = clean;
    std::string field = std::string(name) + std::string(16, ' ');
    bytes.replace(at, 16, field.substr(0, 16));
    const std::string lib = dir.write("libdamaged.a", bytes);
    for (bool whole : {false, true}) {
      SCOPED_TRACE(std::string(name) + (whole ? " --whole-archive" : ""));
      const std::string exe = dir.file("prog");
      std::vector<std::string> args = {"-static", "-o", exe, start, calls};
      if (whole) args.push_back("--whole-archive");
      args.push_back(lib);
      Command_result r = quarry(args);
      EXPECT_EQ(r.status, 1) << r.command << "\n" << r.err;
      EXPECT_NE(r.err.find(lib + ": malformed archive header name at " + std::to_string(at) + "\n"), std::string::npos)
          << r.command << "\n"
          << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      EXPECT_NE(access(exe.c_str(), F_OK), 0) << "output left behind";
    }
  }
}
