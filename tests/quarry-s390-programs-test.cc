// Whole s390x Linux programs built by the compiler driver with quarry as its
// linker and run under qemu-s390x with the Debian cross C library: a C
// program as a static executable (whose string functions are IFUNCs), a
// position-independent and a fixed-address one; thread-local storage of the
// initial-exec and general-dynamic models in a program and its shared
// library; a C++ program with exceptions; and the bytes the dynamic linker
// and the start-up code read: the PLT, the head of .got, the dynamic tags,
// the copy relocation and the static IRELATIVE bounds. Every link is
// repeated with worker threads and must give the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "linker/targets/s390/reloc-numbers-s390.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_390_COPY;
using quarry::elf::R_390_IRELATIVE;
using quarry::elf::R_390_JMP_SLOT;

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::hex;
using test_support::link_twice;
using test_support::program_path;
using test_support::read_be;
using test_support::read_file;
using test_support::run;
using test_support::symbol_value;
using test_support::Temp_dir;

const char triple[] = "s390x-linux-gnu";

std::vector<std::string> driver(const std::string& name) {
  return {test_support::require_tool(name), std::string("--target=") + triple, "--ld-path=" + program_path("quarry"),
          "-fintegrated-as", "-O1"};
}

Command_result run_program(const std::string& exe, const std::vector<std::string>& env = {}) {
  return test_support::run_target(triple, exe, {}, env);
}

const Elf_section& section(const Elf_file& elf, const std::string& name) {
  const Elf_section* s = elf.section(name);
  if (s == nullptr) throw std::runtime_error("no section " + name);
  return *s;
}

// The .dynamic tags by number (the last of each).
std::map<uint64_t, uint64_t> dynamic_tags(const Elf_file& elf) {
  std::map<uint64_t, uint64_t> tags;
  std::string data = elf.section_data(section(elf, ".dynamic"));
  for (size_t at = 0; at + 16 <= data.size(); at += 16) tags[read_be(data, at, 8)] = read_be(data, at + 8, 8);
  return tags;
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__thread int tv = 5;
static __thread int tl = 7;
static int by_len(const void *a, const void *b) {
  return (int)strlen(*(const char *const *)a) - (int)strlen(*(const char *const *)b);
}
int main(int argc, char **argv) {
  (void)argv;
  const char *words[] = {"three", "a", "fourth", "be"};
  qsort(words, 4, sizeof words[0], by_len);
  char buf[64];
  strcpy(buf, words[3]);
  strcat(buf, "+");
  strcat(buf, words[0]);
  tv += argc;
  tl += 1;
  printf("%s %zu %d %d %s\n", buf, strlen(buf), tv, tl, memchr(buf, '+', 9) ? "found" : "none");
  return 3;
}
)";

TEST(QuarryS390Programs, CProgramRunsStaticPieAndFixed) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  const std::vector<std::pair<const char*, std::vector<std::string>>> modes = {
      {"static", {"-static"}},
      {"pie", {"-fPIE", "-pie"}},
      {"pie-z-now", {"-fPIE", "-pie", "-Wl,-z,now"}},
      {"no-pie", {"-fno-pic", "-no-pie"}},
  };
  for (const auto& [name, flags] : modes) {
    SCOPED_TRACE(name);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.push_back(dir.write("hello.c", c_program));
    link_twice(argv, dir.file("hello"), test_support::Link_messages::none);
    Command_result ran = run_program(dir.file("hello"));
    EXPECT_EQ(ran.out, "fourth+a 8 6 8 found\n") << ran.err;
    EXPECT_EQ(ran.status, 3);
  }
}

TEST(QuarryS390Programs, StaticProgramBoundsItsIrelativeRecords) {
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  std::vector<std::string> argv = driver("clang");
  argv.insert(argv.end(), {"-static", dir.write("hello.c", c_program), "-o", dir.file("hello")});
  Command_result built = run(argv);
  ASSERT_EQ(built.status, 0) << built.err;
  Elf_file elf = Elf_file::load(dir.file("hello"));
  // No .dynamic: word 0 of the head is 0; the three reserved words come
  // first, and _GLOBAL_OFFSET_TABLE_ names them.
  const Elf_section& got = section(elf, ".got");
  std::string data = elf.section_data(got);
  EXPECT_EQ(hex(data.substr(0, 24)), std::string(48, '0'));
  EXPECT_EQ(symbol_value(elf, "_GLOBAL_OFFSET_TABLE_", SHT_SYMTAB), got.addr);
  // The string functions are IFUNCs: their IRELATIVE records are exactly
  // the range the start-up code walks.
  const Elf_section& rela_plt = section(elf, ".rela.plt");
  auto relocs = elf.relocs(rela_plt);
  ASSERT_FALSE(relocs.empty());
  for (const auto& r : relocs) EXPECT_EQ(r.type, R_390_IRELATIVE);
  EXPECT_EQ(symbol_value(elf, "__rela_iplt_start", SHT_SYMTAB), rela_plt.addr);
  EXPECT_EQ(symbol_value(elf, "__rela_iplt_end", SHT_SYMTAB), rela_plt.addr + rela_plt.size);
  // Each record's slot lies in the IRELATIVE part, after the head.
  for (size_t i = 0; i < relocs.size(); ++i) EXPECT_EQ(relocs[i].offset, got.addr + 24 + 8 * i);
}

// The library: a general-dynamic variable, a local-dynamic one, the data
// the fixed-address program copies and the functions it calls.
const char lib_c[] = R"(
__thread int lib_gd = 10;
__thread int lib_ie = 40;
static __thread int lib_ld = 20;
int counter = 3;
int lib_func(int x) { return x + lib_gd + lib_ld; }
int lib_bump(void) { return ++counter; }
int lib_ie_value(void) { return lib_ie; }
)";

// The program reaches lib_gd in the general-dynamic model (which the link
// turns into initial exec) and lib_ie in the initial-exec model, and has a
// general-dynamic variable of its own (which becomes local exec).
const char main_c[] = R"(
#include <stdio.h>
extern __thread int lib_gd;
extern __thread int lib_ie __attribute__((tls_model("initial-exec")));
__thread int own_gd __attribute__((tls_model("global-dynamic"))) = 2;
extern int counter;
int lib_func(int);
int lib_bump(void);
int lib_ie_value(void);
int main(void) {
  lib_gd += 1;
  lib_ie += 2;
  own_gd *= 21;
  counter += 10;
  int b = lib_bump();
  printf("%d %d %d %d %d %d\n", lib_func(1), lib_gd, counter, b, lib_ie_value(), own_gd);
  return 0;
}
)";

TEST(QuarryS390Programs, SharedLibraryTlsAndCopiedData) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  std::vector<std::string> lib = driver("clang");
  lib.insert(lib.end(), {"-fPIC", "-shared", "-Wl,-soname,libt.so", dir.write("lib.c", lib_c)});
  link_twice(lib, dir.file("libt.so"), test_support::Link_messages::none);
  for (const char* mode : {"-fPIE -pie", "-fno-pic -no-pie"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> argv = driver("clang");
    if (std::string(mode) == "-fPIE -pie")
      argv.insert(argv.end(), {"-fPIE", "-pie"});
    else
      argv.insert(argv.end(), {"-fno-pic", "-no-pie"});
    argv.insert(argv.end(), {dir.write("main.c", main_c), "-L" + dir.path(), "-lt"});
    link_twice(argv, dir.file("main"), test_support::Link_messages::none);
    Command_result ran = run_program(dir.file("main"), {"LD_LIBRARY_PATH=" + dir.path()});
    EXPECT_EQ(ran.out, "32 11 14 14 42 42\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }

  // The fixed-address program as the dynamic linker reads it.
  Elf_file elf = Elf_file::load(dir.file("main"));
  const Elf_section& got = section(elf, ".got");
  const Elf_section& plt = section(elf, ".plt");
  const Elf_section& rela_dyn = section(elf, ".rela.dyn");
  const Elf_section& rela_plt = section(elf, ".rela.plt");
  std::map<uint64_t, uint64_t> tags = dynamic_tags(elf);
  EXPECT_EQ(tags[3], got.addr);       // DT_PLTGOT: the GOT base
  EXPECT_EQ(tags[8], rela_dyn.size);  // DT_RELASZ leaves .rela.plt out
  EXPECT_EQ(tags[2], rela_plt.size);  // DT_PLTRELSZ
  int copies = 0;
  for (const auto& r : elf.relocs(rela_dyn)) copies += r.type == R_390_COPY;
  EXPECT_EQ(copies, 1);
  auto jump_slots = elf.relocs(rela_plt);
  // __libc_start_main, lib_bump, lib_func, lib_ie_value, printf.
  EXPECT_EQ(jump_slots.size(), 5u);
  const uint64_t p = plt.addr, g = got.addr;
  std::string code = elf.section_data(plt);
  ASSERT_EQ(code.size(), 32 * (jump_slots.size() + 1));
  uint64_t larl = (g - (p + 6)) / 2;
  std::string field;
  for (int i = 3; i >= 0; --i) field.push_back(static_cast<char>(larl >> (8 * i)));
  EXPECT_EQ(hex(code.substr(0, 32)), "e310f0380024c010" + hex(field) + "d207f0301008e3101010000407f1070007000700");
  std::string slots = elf.section_data(got);
  for (size_t n = 0; n < jump_slots.size(); ++n) {
    SCOPED_TRACE(n);
    const uint64_t e = p + 32 * (n + 1);
    EXPECT_EQ(jump_slots[n].type, R_390_JMP_SLOT);
    EXPECT_EQ(jump_slots[n].offset, g + 24 + 8 * n);
    EXPECT_EQ(read_be(code, 32 * (n + 1) + 28, 4), 24 * n);
    // The slot first sends the call to the entry's lazy half.
    EXPECT_EQ(read_be(slots, 24 + 8 * n, 8), e + 14);
  }
  // The PLT's unwind record, for unwinding through a lazy call.
  EXPECT_NE(hex(elf.section_data(section(elf, ".eh_frame"))).find("017a520001780e011b0c0fa0"), std::string::npos);
}

const char cxx_program[] = R"(
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>
struct Shape { virtual ~Shape() = default; virtual int sides() const = 0; };
struct Square : Shape { int sides() const override { return 4; } };
static void thrower(int n) {
  if (n > 2) throw std::runtime_error("deep " + std::to_string(n));
  thrower(n + 1);
}
thread_local int per_thread = 9;
int main() {
  Shape* s = new Square;
  std::cout << s->sides() << " " << (dynamic_cast<Square*>(s) != nullptr) << "\n";
  try {
    thrower(0);
  } catch (const std::exception& e) {
    std::cout << "caught " << e.what() << "\n";
  }
  std::vector<int> v{3, 1, 2};
  per_thread += static_cast<int>(v.size());
  std::cout << per_thread << "\n";
  delete s;
  return 0;
}
)";

TEST(QuarryS390Programs, CxxProgramWithExceptions) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_CXX_LIBRARY(triple);
  for (const char* mode : {"-pie", "-static"}) {
    SCOPED_TRACE(mode);
    Temp_dir dir;
    std::vector<std::string> argv = driver("clang++");
    argv.insert(argv.end(), {mode, dir.write("prog.cc", cxx_program)});
    link_twice(argv, dir.file("prog"), test_support::Link_messages::none);
    Command_result ran = run_program(dir.file("prog"));
    EXPECT_EQ(ran.out, "4 1\ncaught deep 3\n12\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

// An s390x program linked with --incremental and updated in place after
// one object or another changed: the unchanged code stays where it was,
// its calls and loads reach what moved, the C library's PLT entries and
// the copied variable are taken over, and each update prints what a full
// link of the same objects prints. A new call into the C library finds no
// PLT entry free and asks for a full link, leaving the program as it was.
TEST(QuarryS390Programs, AProgramIsUpdatedInPlace) {
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  auto compile = [&](const std::string& name, const std::string& source, const char* when) {
    std::vector<std::string> argv = driver("clang");
    const std::string object = dir.file(name + ".o");
    argv.insert(argv.end(), {"-fno-pic", "-c", dir.write(name + ".c", source), "-o", object});
    Command_result built = run(argv);
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(run({"touch", "-d", when, object}).status, 0);
    return object;
  };
  const std::string m_o = compile("m",
                                  "#include <stdio.h>\nint a(void); int b(void);\nextern int shared_v;\n"
                                  "int main(void) { printf(\"%d %d %d\\n\", a(), b(), shared_v); return 0; }\n",
                                  "@1700000000");
  const std::string a_o = compile("a", "int a(void) { return 20; } int shared_v = 7;\n", "@1700000000");
  compile("b", "int b(void) { return 5; }\n", "@1700000000");
  auto link = [&](const std::string& out, const std::vector<std::string>& flags) {
    std::vector<std::string> argv = driver("clang");
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {m_o, a_o, dir.file("b.o"), "-o", out});
    return run(argv);
  };
  const std::vector<std::string> incremental = {"-no-pie", "-Wl,-z,norelro", "-Wl,--incremental"};
  const std::string program = dir.file("prog");
  Command_result first = link(program, incremental);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(run_program(program).out, "20 5 7\n");
  struct Step {
    const char* name;
    const char* source;  // empty: the object is only touched
    const char* prints;
  };
  const Step steps[] = {
      {"b", "int b(void) { return 6; }\n", "20 6 7\n"},
      {"a", "int a(void) { return 30; } int shared_v = 8;\n", "30 6 8\n"},
      {"m", "", "30 6 8\n"},
      {"b", "", "30 6 8\n"},
  };
  int when = 1700000100;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (*step.source != '\0') compile(step.name, step.source, "@0");
    ASSERT_EQ(run({"touch", "-d", "@" + std::to_string(when), dir.file(std::string(step.name) + ".o")}).status, 0);
    when += 100;
    Command_result update = link(program, incremental);
    ASSERT_EQ(update.status, 0) << update.err;
    EXPECT_EQ(update.err.find("cannot perform incremental link"), std::string::npos) << update.err;
    EXPECT_EQ(update.err.find("linking with --incremental-full"), std::string::npos) << update.err;
    Command_result full = link(dir.file("full"), {"-no-pie"});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(run_program(dir.file("full")).out, step.prints);
    Command_result ran = run_program(program);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, step.prints);
  }
  // Called directly, as the compiler driver calls it, the failed update
  // leaves the previous program in place.
  const std::string before = read_file(program);
  std::vector<std::string> line = driver("clang");
  line.insert(line.end(), incremental.begin(), incremental.end());
  line.insert(line.end(), {m_o, a_o, dir.file("b.o"), "-o", program, "-###"});
  Command_result shown = run(line);
  ASSERT_EQ(shown.status, 0) << shown.err;
  compile("b", "#include <unistd.h>\nint b(void) { return getpid() > 0 ? 7 : 0; }\n", "@1700001000");
  const std::string quarry = program_path("quarry");
  const size_t at = shown.err.find("\"" + quarry + "\"");
  ASSERT_NE(at, std::string::npos) << shown.err;
  Command_result failed = run({"sh", "-c", shown.err.substr(at, shown.err.find('\n', at) - at)});
  EXPECT_EQ(failed.status, 2) << failed.err;
  EXPECT_NE(failed.err.find("out of patch space (PLT); relink with --incremental-full\n"), std::string::npos)
      << failed.err;
  EXPECT_EQ(read_file(program), before);
  EXPECT_EQ(run_program(program).out, "30 6 8\n");
}

}  // namespace
