// Dynamic MIPS programs and shared libraries, built by clang, linked by
// quarry and run under qemu with the Debian C libraries of o32 (both byte
// orders) and n64: the loader binds the global GOT by dynamic symbol
// order, moves the local GOT and the R_MIPS_REL32 words by the load
// address, and finds its debugger word through tag_rld_map(_REL).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::quarry;
using test_support::read_file;
using test_support::Temp_dir;

const char mipsel[] = "mipsel-linux-gnu";
const char mips[] = "mips-linux-gnu";
const char mips64el[] = "mips64el-linux-gnuabi64";

// The dynamic tags of the MIPS ABI.
constexpr int64_t tag_rld_version = 0x70000001, tag_flags = 0x70000005,
                  tag_base_address = 0x70000006, tag_local_gotno = 0x7000000a,
                  tag_symtabno = 0x70000011, tag_gotsym = 0x70000013,
                  tag_rld_map = 0x70000016, tag_rld_map_rel = 0x70000035;

struct Dynamic_entry {
  int64_t tag;
  uint64_t value;
  uint64_t address;  // of the entry
};

std::vector<Dynamic_entry> dynamic_entries(const Elf_file& elf) {
  std::vector<Dynamic_entry> entries;
  const auto* dynamic = elf.section(".dynamic");
  if (dynamic == nullptr) return entries;
  const unsigned width = elf.is64() ? 8 : 4;
  for (uint64_t at = 0; at + 2 * width <= dynamic->size; at += 2 * width) {
    uint64_t tag = elf.read(dynamic->offset + at, width);
    if (width == 4) tag = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(tag)));
    if (tag == 0) break;
    entries.push_back({static_cast<int64_t>(tag), elf.read(dynamic->offset + at + width, width),
                       dynamic->addr + at});
  }
  return entries;
}

// The MIPS entries in the order the ABI's loaders expect them, and the
// global GOT: as many words after the local ones as dynamic symbols from
// tag_gotsym on.
void check_mips_dynamic(const Elf_file& elf, bool shared, bool pie) {
  std::vector<int64_t> order;
  std::map<int64_t, Dynamic_entry> by_tag;
  for (const Dynamic_entry& entry : dynamic_entries(elf))
    if (entry.tag >= 0x70000000 && entry.tag < 0x80000000) {
      order.push_back(entry.tag);
      by_tag[entry.tag] = entry;
    }
  std::vector<int64_t> expected = {tag_rld_version, tag_flags,  tag_base_address,
                                   tag_symtabno,    tag_gotsym, tag_local_gotno};
  if (!shared) expected.push_back(pie ? tag_rld_map_rel : tag_rld_map);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(by_tag[tag_rld_version].value, 1u);
  EXPECT_EQ(by_tag[tag_flags].value, 2u);
  const size_t dynsym_count = elf.symbols(11).size();
  EXPECT_EQ(by_tag[tag_symtabno].value, dynsym_count);
  const uint64_t gotsym = by_tag[tag_gotsym].value;
  EXPECT_LE(gotsym, dynsym_count);
  const auto* got = elf.section(".got");
  ASSERT_NE(got, nullptr);
  const unsigned width = elf.is64() ? 8 : 4;
  EXPECT_LE((by_tag[tag_local_gotno].value + dynsym_count - gotsym) * width, got->size);
  // The loader's module word: the top bit says it is no lazy resolver.
  EXPECT_EQ(elf.read(got->offset + width, width), uint64_t{0x80000000} << (width * 8 - 32));
  const auto* rld_map = elf.section(".rld_map");
  if (shared) {
    EXPECT_EQ(rld_map, nullptr);
  } else {
    ASSERT_NE(rld_map, nullptr);
    if (pie)
      EXPECT_EQ(static_cast<uint32_t>(rld_map->addr - by_tag[tag_rld_map_rel].address),
                static_cast<uint32_t>(by_tag[tag_rld_map_rel].value));
    else
      EXPECT_EQ(by_tag[tag_rld_map].value, rld_map->addr);
  }
  // .rel.dyn opens with a record of zeros.
  if (const auto* rel_dyn = elf.section(".rel.dyn")) {
    const std::string data = elf.section_data(*rel_dyn);
    ASSERT_GE(data.size(), elf.is64() ? 16u : 8u);
    EXPECT_EQ(data.substr(0, elf.is64() ? 16 : 8), std::string(elf.is64() ? 16 : 8, '\0'));
  }
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static int by_value(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
extern int maybe(void) __attribute__((weak));
__attribute__((weak)) int overridable = 4;
int (*const libc_pointer)(const char*) = puts;
const char* names[] = {"a", "be", "three"};
int main(void) {
  int v[5] = {5, 3, 9, 1, 7};
  qsort(v, 5, sizeof v[0], by_value);
  printf("sorted %d %d %d|%s %zu\n", v[0], v[2], v[4], names[2], strlen(names[1]));
  printf("weak %d %d\n", maybe == 0, overridable);
  libc_pointer("through a pointer");
  return libc_pointer == puts ? 3 : 4;
}
)";

TEST(QuarryMipsDynamic, DynamicCProgramsRun) {
  for (const char* triple : {mipsel, mips, mips64el}) {
    for (const bool pie : {true, false}) {
      SCOPED_TRACE(std::string(triple) + (pie ? " pie" : " no-pie"));
      TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
      Temp_dir dir;
      const std::string obj = compile_fixture(dir, triple, Lang::c, c_program, "hello", {"-O1"});
      const std::string exe = dir.file("hello");
      std::vector<std::string> flags;
      if (!pie) flags.push_back("-no-pie");
      Command_result linked = test_support::link_with_clang(triple, {obj}, exe, flags);
      ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
      mkdir(dir.file("t").c_str(), 0755);
      flags.push_back("-Wl,--threads,--thread-count=8");
      Command_result threaded = test_support::link_with_clang(triple, {obj}, dir.file("t/hello"), flags);
      ASSERT_EQ(threaded.status, 0) << threaded.err;
      EXPECT_TRUE(read_file(exe) == read_file(dir.file("t/hello")));
      check_mips_dynamic(Elf_file::load(exe), false, pie);
      TOOLCHAIN_REQUIRE_RUNNER(triple);
      Command_result ran = test_support::run_target(triple, exe);
      EXPECT_EQ(ran.out, "sorted 1 5 9|three 2\nweak 1 4\nthrough a pointer\n") << ran.err;
      EXPECT_EQ(ran.status, 3);
    }
  }
}

const char library[] = R"(
#include <stdio.h>
#include <string.h>
int shared_counter = 40;
__thread int lib_tls = 5;
static int hidden_state = 2;
int (*lib_puts)(const char*) = puts;
int lib_add(int x) { hidden_state += x; lib_tls++; return shared_counter + hidden_state + lib_tls; }
void* lib_fn(void) { return (void*)lib_add; }
int lib_say(const char* s) { return puts(s); }
int lib_count(const char* s) { return (int)strlen(s); }
)";

const char library_user[] = R"(
#include <stdio.h>
#include <pthread.h>
extern int shared_counter;
extern __thread int lib_tls;
int lib_add(int);
void* lib_fn(void);
int lib_say(const char*);
int lib_count(const char*);
extern int (*lib_puts)(const char*);
__thread int main_tls = 7;
static void* other(void* p) {
  main_tls += 1;
  return (void*)(long)(lib_add(1) + main_tls);
}
int main(void) {
  shared_counter += 2;
  printf("%d %d\n", lib_add(3), lib_fn() == (void*)lib_add);
  lib_puts("via pointer");
  lib_say("lazy");
  printf("%d\n", lib_count("four"));
  pthread_t t;
  void* r;
  pthread_create(&t, 0, other, 0);
  pthread_join(t, &r);
  printf("thread %ld tls %d %d\n", (long)r, main_tls, lib_tls);
  return 0;
}
)";

TEST(QuarryMipsDynamic, ProgramWithItsOwnLibraryRuns) {
  for (const char* triple : {mipsel, mips, mips64el}) {
    SCOPED_TRACE(triple);
    TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
    Temp_dir dir;
    const std::string lib_obj = compile_fixture(dir, triple, Lang::c, library, "lib", {"-O1", "-fPIC"});
    const std::string main_obj = compile_fixture(dir, triple, Lang::c, library_user, "main", {"-O1"});
    Command_result linked =
        test_support::link_with_clang(triple, {lib_obj}, dir.file("libl.so"), {"-shared"});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    const Elf_file lib = Elf_file::load(dir.file("libl.so"));
    check_mips_dynamic(lib, true, false);
    // strlen is only called: it is published at its lazy-binding stub,
    // which loads the resolver from the GOT, keeps $31 and passes the
    // symbol's index.
    const auto* stubs = lib.section(".MIPS.stubs");
    ASSERT_NE(stubs, nullptr);
    const std::vector<test_support::Elf_symbol> dynsyms = lib.symbols(11);
    bool found = false;
    for (size_t i = 0; i < dynsyms.size(); ++i) {
      if (dynsyms[i].name != "strlen") continue;
      found = true;
      ASSERT_GE(dynsyms[i].value, stubs->addr);
      const std::string data = lib.section_data(*stubs);
      const size_t at = dynsyms[i].value - stubs->addr;
      EXPECT_EQ(lib.word(data, at), lib.is64() ? 0xdf998010u : 0x8f998010u);
      EXPECT_EQ(lib.word(data, at + 4), 0x03e07825u);
      EXPECT_EQ(lib.word(data, at + 8), 0x0320f809u);
      EXPECT_EQ(lib.word(data, at + 12), (lib.is64() ? 0x64180000u : 0x24180000u) | i);
    }
    EXPECT_TRUE(found);
    const std::string exe = dir.file("m");
    linked = test_support::link_with_clang(triple, {main_obj}, exe,
                                           {"-L" + dir.path(), "-ll", "-lpthread"});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    check_mips_dynamic(Elf_file::load(exe), false, true);
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    Command_result ran = test_support::run_target(triple, exe, {}, {"LD_LIBRARY_PATH=" + dir.path()});
    EXPECT_EQ(ran.out, "53 1\nvia pointer\nlazy\n4\nthread 62 tls 7 6\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

const char cxx_program[] = R"(
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
struct Shape { virtual ~Shape() = default; virtual int area() const = 0; };
struct Square : Shape { int s; explicit Square(int v) : s(v) {} int area() const override { return s * s; } };
static int check(int v) {
  if (v > 2) throw std::out_of_range("too big " + std::to_string(v));
  return v;
}
int main() {
  std::vector<Shape*> shapes = {new Square(2), new Square(3)};
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    try {
      sum += check(i);
    } catch (const std::out_of_range& e) {
      std::printf("caught %s\n", e.what());
    }
  }
  for (Shape* s : shapes) sum += s->area(), delete s;
  std::printf("sum %d\n", sum);
  return 0;
}
)";

TEST(QuarryMipsDynamic, DynamicCxxProgramCatchesItsException) {
  for (const char* triple : {mipsel, mips64el}) {
    SCOPED_TRACE(triple);
    TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
    TOOLCHAIN_REQUIRE_CXX_LIBRARY(triple);
    Temp_dir dir;
    const std::string obj = compile_fixture(dir, triple, Lang::cxx, cxx_program, "throw", {"-O1"});
    const std::string exe = dir.file("throw");
    Command_result linked = test_support::link_with_clang(triple, {obj}, exe, {}, Lang::cxx);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    Command_result ran = test_support::run_target(triple, exe);
    EXPECT_EQ(ran.out, "caught too big 3\nsum 16\n") << ran.err;
    EXPECT_EQ(ran.status, 0);
  }
}

TEST(QuarryMipsDynamic, WhatTheAbiOrTheBackEndRefusesIsReported) {
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(mipsel);
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, mipsel, Lang::c, c_program, "hello", {"-O1"});
  // The loader's symbol order is the GOT's, which a GNU hash table would
  // reorder.
  Command_result r = test_support::link_with_clang(mipsel, {obj}, dir.file("e"), {"-Wl,--hash-style=gnu"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(".gnu.hash is incompatible with the MIPS ABI"), std::string::npos) << r.err;
  if (test_support::target_missing(mipsel, test_support::Need::static_libc).empty()) {
    r = test_support::link_with_clang(mipsel, {obj}, dir.file("s"), {"-static", "-Wl,--hash-style=gnu"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Position-dependent code: a jump to a library function needs a PLT.
  const std::string fixed = compile_fixture(dir, mipsel, Lang::c, c_program, "fixed", {"-O1", "-fno-pic"});
  r = test_support::link_with_clang(mipsel, {fixed}, dir.file("f"), {"-no-pie"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not supported"), std::string::npos) << r.err;
  // A shared object cannot hold absolute jumps or high parts.
  const char absolute[] = "int v[100]; int get(void) { return v[3]; }\n";
  const std::string code = compile_fixture(dir, mipsel, Lang::c, absolute, "abs",
                                           {"-O1", "-fno-pic", "-mno-abicalls"});
  r = quarry({"-shared", "-o", dir.file("a.so"), code});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("relocation 5 against `v' can not be used when making a shared object; "
                       "recompile with -fPIC"),
            std::string::npos)
      << r.err;
}

}  // namespace
