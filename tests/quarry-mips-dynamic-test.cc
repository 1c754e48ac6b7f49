// Dynamic MIPS programs and shared libraries, built by clang, linked by
// quarry and run under qemu with the Debian C libraries of o32 (both byte
// orders) and n64: the loader binds the global GOT by dynamic symbol
// order, moves the local GOT and the R_MIPS_REL32 words by the load
// address, and finds its debugger word through tag_rld_map(_REL).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "linker/targets/mips/reloc-numbers-mips.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_MIPS_COPY;
using quarry::elf::R_MIPS_JUMP_SLOT;
using quarry::elf::R_MIPS_REL32;
using quarry::elf::R_MIPS_TLS_DTPMOD32;
using quarry::elf::R_MIPS_TLS_DTPMOD64;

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
constexpr int64_t tag_rld_version = 0x70000001, tag_flags = 0x70000005, tag_base_address = 0x70000006,
                  tag_local_gotno = 0x7000000a, tag_symtabno = 0x70000011, tag_gotsym = 0x70000013,
                  tag_rld_map = 0x70000016, tag_pltgot = 0x70000032, tag_rld_map_rel = 0x70000035;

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
    entries.push_back({static_cast<int64_t>(tag), elf.read(dynamic->offset + at + width, width), dynamic->addr + at});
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
  if (elf.section(".plt") != nullptr) expected.push_back(tag_pltgot);
  if (!shared) expected.push_back(pie ? tag_rld_map_rel : tag_rld_map);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(by_tag[tag_rld_version].value, 1u);
  EXPECT_EQ(by_tag[tag_flags].value, 2u);
  const size_t dynsym_count = elf.symbols(SHT_DYNSYM).size();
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

class QuarryMipsDynamicPorts : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsDynamicPorts, testing::Values(mipsel, mips, mips64el),
                         test_support::Triple_case_name());

TEST_P(QuarryMipsDynamicPorts, DynamicCProgramsRun) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  // Both forms are linked and checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing(triple, test_support::Need::runner);
  for (const bool pie : {true, false}) {
    SCOPED_TRACE(std::string(triple) + (pie ? " pie" : " no-pie"));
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
    if (!no_runner.empty()) continue;
    Command_result ran = test_support::run_target(triple, exe);
    EXPECT_EQ(ran.out, "sorted 1 5 9|three 2\nweak 1 4\nthrough a pointer\n") << ran.err;
    EXPECT_EQ(ran.status, 3);
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

class QuarryMipsDynamicLittleEndian : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsDynamicLittleEndian, testing::Values(mipsel, mips64el),
                         test_support::Triple_case_name());

// Past a few thousand names the symbol tables' names are pooled, and the
// version and hash tables filled, on helper threads: a program exporting
// tens of thousands of symbols (thousands of them reached through the
// global GOT, the others not, and a versioned C library function among
// them) comes out the same at every thread count, and runs.
TEST_P(QuarryMipsDynamicLittleEndian, ManyDynamicSymbolsAreTheSameAtEveryThreadCount) {
  constexpr int defined = 30000, summed = 5000;
  std::string data = "  .data\n";
  for (int i = 0; i < defined; ++i) {
    const std::string name = "datum" + std::to_string(i);
    data += "  .globl " + name + "\n  .type " + name + ", @object\n  .size " + name + ", 4\n" + name + ":\n  .4byte " +
            std::to_string(i) + "\n";
  }
  std::string program = "#include <stdio.h>\n";
  for (int i = 0; i < summed; ++i) program += "extern int datum" + std::to_string(i) + ";\n";
  program += "int main(void) {\n  long sum = 0;\n";
  for (int i = 0; i < summed; ++i) program += "  sum += datum" + std::to_string(i) + ";\n";
  program += "  printf(\"%ld\\n\", sum);\n  return 0;\n}\n";
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  const std::string data_obj = compile_fixture(dir, triple, Lang::assembler, data, "data");
  const std::string obj = compile_fixture(dir, triple, Lang::c, program, "main", {"-O0"});
  const std::string exe = dir.file("many");
  const std::vector<std::string> flags = {"-no-pie", "-rdynamic"};
  Command_result linked = test_support::link_with_clang(triple, {obj, data_obj}, exe, flags);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const std::string bytes = read_file(exe);
  for (const char* threads : {"1", "2", "8"}) {
    const std::string sub = dir.file(std::string("t") + threads);
    mkdir(sub.c_str(), 0755);
    std::vector<std::string> threaded_flags = flags;
    threaded_flags.push_back(std::string("-Wl,--threads,--thread-count=") + threads);
    Command_result threaded = test_support::link_with_clang(triple, {obj, data_obj}, sub + "/many", threaded_flags);
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    EXPECT_TRUE(read_file(sub + "/many") == bytes) << threads << " threads";
  }
  const Elf_file elf = Elf_file::load(exe);
  check_mips_dynamic(elf, false, false);
  size_t exported = 0;
  for (const test_support::Elf_symbol& symbol : elf.symbols(SHT_DYNSYM)) exported += symbol.name.rfind("datum", 0) == 0;
  EXPECT_EQ(exported, size_t{defined});
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.out, std::to_string(int64_t{summed} * (summed - 1) / 2) + "\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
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

TEST_P(QuarryMipsDynamicPorts, ProgramWithItsOwnLibraryRuns) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  const std::string lib_obj = compile_fixture(dir, triple, Lang::c, library, "lib", {"-O1", "-fPIC"});
  const std::string main_obj = compile_fixture(dir, triple, Lang::c, library_user, "main", {"-O1"});
  Command_result linked = test_support::link_with_clang(triple, {lib_obj}, dir.file("libl.so"), {"-shared"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const Elf_file lib = Elf_file::load(dir.file("libl.so"));
  check_mips_dynamic(lib, true, false);
  // strlen is only called: it is published at its lazy-binding stub,
  // which loads the resolver from the GOT, keeps $31 and passes the
  // symbol's index.
  const auto* stubs = lib.section(".MIPS.stubs");
  ASSERT_NE(stubs, nullptr);
  const std::vector<test_support::Elf_symbol> dynsyms = lib.symbols(SHT_DYNSYM);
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
  linked = test_support::link_with_clang(triple, {main_obj}, exe, {"-L" + dir.path(), "-ll", "-lpthread"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  check_mips_dynamic(Elf_file::load(exe), false, true);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe, {}, {"LD_LIBRARY_PATH=" + dir.path()});
  EXPECT_EQ(ran.out, "53 1\nvia pointer\nlazy\n4\nthread 62 tls 7 6\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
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

TEST_P(QuarryMipsDynamicLittleEndian, DynamicCxxProgramCatchesItsException) {
  const char* triple = GetParam();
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

const char data_library[] = R"(
int lib_data[3] = {7, 8, 9};
int lib_get(int i) { return lib_data[i]; }
)";

const char fixed_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
extern char** environ;
extern int lib_data[3];
int lib_get(int);
int (*const print)(const char*, ...) = printf;
static int by_value(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
int main(void) {
  int v[4] = {4, 2, 3, 1};
  qsort(v, 4, sizeof v[0], by_value);
  printf("sorted %d %d %d %d\n", v[0], v[1], v[2], v[3]);
  print("same %d\n", print == printf);
  lib_data[1] = 80;
  printf("env %d %s lib %d %d\n", environ[0] != 0, getenv("QX"), lib_get(1), lib_data[2]);
  fputs("stdout\n", stdout);
  return 0;
}
)";

struct Plt_case {
  const char* triple;
  std::vector<std::string> flags;
};

// Names the case by its triple where a test lists its parameters.
void PrintTo(const Plt_case& c, std::ostream* out) { *out << c.triple; }

class QuarryMipsDynamicPlt : public testing::TestWithParam<Plt_case> {};

// Position-dependent code jumps to library functions through the
// executable's PLT, takes their addresses as the PLT entries (which the
// dynamic symbols publish, so that every module agrees), and reaches
// library data through copies in its own .bss.
TEST_P(QuarryMipsDynamicPlt, PositionDependentProgramsUseThePltAndCopies) {
  const Plt_case& c = GetParam();
  SCOPED_TRACE(std::string(c.triple) + " " + c.flags[c.flags.size() - 1]);
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(c.triple);
  Temp_dir dir;
  const std::string lib_obj = compile_fixture(dir, c.triple, Lang::c, data_library, "lib", {"-O1", "-fPIC"});
  Command_result linked = test_support::link_with_clang(c.triple, {lib_obj}, dir.file("libd.so"), {"-shared"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  std::vector<std::string> cflags = c.flags;
  cflags.push_back("-O1");
  const std::string obj = compile_fixture(dir, c.triple, Lang::c, fixed_program, "fixed", cflags);
  const std::string exe = dir.file("fixed");
  std::vector<std::string> flags = {"-no-pie", "-L" + dir.path(), "-ld"};
  linked = test_support::link_with_clang(c.triple, {obj}, exe, flags);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  mkdir(dir.file("t").c_str(), 0755);
  flags.push_back("-Wl,--threads,--thread-count=8");
  Command_result threaded = test_support::link_with_clang(c.triple, {obj}, dir.file("t/fixed"), flags);
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_TRUE(read_file(exe) == read_file(dir.file("t/fixed")));

  const Elf_file elf = Elf_file::load(exe);
  const auto* plt = elf.section(".plt");
  const auto* got_plt = elf.section(".got.plt");
  ASSERT_NE(plt, nullptr);
  ASSERT_NE(got_plt, nullptr);
  const unsigned width = elf.is64() ? 8 : 4;
  EXPECT_EQ(got_plt->addralign, width);
  const std::string code = elf.section_data(*plt);
  const uint64_t g = got_plt->addr;
  auto hi = [](uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); };
  auto lo = [](uint64_t x) { return static_cast<uint32_t>(x & 0xffff); };
  // The header: $28 (n64: $14) = .got.plt, $25 = the resolver in its
  // first word, $24 = the entry's index.
  if (elf.is64()) {
    EXPECT_EQ(elf.word(code, 0), 0x3c0e0000u | hi(g));
    EXPECT_EQ(elf.word(code, 4), 0xddd90000u | lo(g));
    EXPECT_EQ(elf.word(code, 20), 0x0018c0c2u);
  } else {
    EXPECT_EQ(elf.word(code, 0), 0x3c1c0000u | hi(g));
    EXPECT_EQ(elf.word(code, 4), 0x8f990000u | lo(g));
    EXPECT_EQ(elf.word(code, 8), 0x279c0000u | lo(g));
    EXPECT_EQ(elf.word(code, 20), 0x0018c082u);
  }
  EXPECT_EQ(elf.word(code, 24), 0x0320f809u);
  // printf's address is taken: its dynamic symbol is marked as a PLT
  // address and holds its entry, which loads its own .got.plt word.
  std::map<uint32_t, std::string> dynsym_names;
  const std::vector<test_support::Elf_symbol> dynsyms = elf.symbols(SHT_DYNSYM);
  bool found = false;
  for (size_t i = 0; i < dynsyms.size(); ++i) {
    dynsym_names[static_cast<uint32_t>(i)] = dynsyms[i].name;
    if (dynsyms[i].name != "printf") continue;
    found = true;
    EXPECT_EQ(dynsyms[i].other, 0x08);
    EXPECT_EQ(dynsyms[i].shndx, SHN_UNDEF);
    ASSERT_GE(dynsyms[i].value, plt->addr + 32);
    const size_t at = dynsyms[i].value - plt->addr;
    const uint32_t upper = elf.word(code, at), load = elf.word(code, at + 4);
    EXPECT_EQ(upper >> 16, 0x3c0fu);
    EXPECT_EQ(load >> 16, elf.is64() ? 0xddf9u : 0x8df9u);
    EXPECT_EQ(elf.word(code, at + 8), 0x03200008u);
    const uint64_t word = ((uint64_t{upper & 0xffff} << 16) + static_cast<int16_t>(load & 0xffff)) & 0xffffffffu;
    // The .got.plt word starts out as the header.
    EXPECT_EQ(elf.read(got_plt->offset + (word - g), width), plt->addr);
  }
  EXPECT_TRUE(found);
  // Each library object the code reaches directly has one copy.
  std::map<std::string, int> copies;
  const auto* rel_dyn = elf.section(".rel.dyn");
  ASSERT_NE(rel_dyn, nullptr);
  for (const test_support::Elf_reloc& r : elf.relocs(*rel_dyn))
    if (r.type == R_MIPS_COPY) ++copies[dynsym_names[r.sym]];
  EXPECT_EQ(copies["stdout"], 1);
  EXPECT_EQ(copies["lib_data"], 1);
  size_t jump_slots = 0;
  for (const test_support::Elf_reloc& r : elf.relocs(*elf.section(".rel.plt"))) {
    EXPECT_EQ(r.type, R_MIPS_JUMP_SLOT);
    ++jump_slots;
  }
  EXPECT_EQ(got_plt->size, (2 + jump_slots) * width);
  check_mips_dynamic(elf, false, false);
  for (const Dynamic_entry& entry : dynamic_entries(elf))
    if (entry.tag == tag_pltgot) EXPECT_EQ(entry.value, g);
  TOOLCHAIN_REQUIRE_RUNNER(c.triple);
  Command_result ran = test_support::run_target(c.triple, exe, {}, {"LD_LIBRARY_PATH=" + dir.path(), "QX=yes"});
  EXPECT_EQ(ran.out, "sorted 1 2 3 4\nsame 1\nenv 1 yes lib 80 9\nstdout\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsDynamicPlt,
                         testing::Values(Plt_case{mipsel, {"-fno-pic", "-mno-abicalls", "-G0"}},
                                         Plt_case{mipsel, {"-fno-pic"}},
                                         Plt_case{mips, {"-fno-pic", "-mno-abicalls", "-G0"}},
                                         Plt_case{mips64el, {"-fno-pic", "-mno-abicalls", "-G0"}}),
                         [](const testing::TestParamInfo<Plt_case>& info) {
                           return test_support::triple_test_name(info.param.triple) +
                                  (info.param.flags.size() == 1 ? "_abicalls" : "");
                         });

// A shared library of three objects of 7000 GOT-loaded globals each needs
// more than one GOT: the loader knows the first, with every word it
// binds; the others are moved and bound through R_MIPS_REL32 words, and
// each GOT has its own module words for the objects' TLS.
TEST_P(QuarryMipsDynamicLittleEndian, LibraryWithSeveralGotsRuns) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  std::vector<std::string> parts;
  for (int part = 0; part < 3; ++part) {
    const std::string p = std::to_string(part);
    std::string source = "#include <stdio.h>\n";
    for (int i = 0; i < 7000; ++i)
      source += "int v" + p + "_" + std::to_string(i) + " = " + std::to_string(i % 7) + ";\n";
    source += part == 0 ? "__thread int shared_tls = 5;\n" : "extern __thread int shared_tls;\n";
    source += "static __thread int own_tls = " + p + ";\n";
    source += "int sum" + p + "(void) {\n  int s = 0;\n";
    for (int i = 0; i < 7000; ++i) source += "  s += v" + p + "_" + std::to_string(i) + ";\n";
    source += "  own_tls += 1;\n  shared_tls += 1;\n  fputs(\"part" + p + "\\n\", stdout);\n  puts(\"called\");\n";
    source += "  return s + own_tls * 100000 + shared_tls * 1000000;\n}\n";
    parts.push_back(compile_fixture(dir, triple, Lang::c, source, "part" + p, {"-O1", "-fPIC"}));
  }
  const std::string main_obj = compile_fixture(
      dir, triple, Lang::c,
      "#include <stdio.h>\nint sum0(void), sum1(void), sum2(void);\n"
      "int main(void) { int a = sum0(), b = sum1(), c = sum2(); printf(\"%d %d %d\\n\", a, b, c); return 0; }\n",
      "main", {"-O1"});
  // The globals bind inside the library, so its first GOT has room for
  // the words the loader binds.
  std::vector<std::string> flags = {"-shared", "-Wl,-Bsymbolic,-soname,libg.so"};
  Command_result linked = test_support::link_with_clang(triple, parts, dir.file("libg.so"), flags);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  mkdir(dir.file("t").c_str(), 0755);
  flags.push_back("-Wl,--threads,--thread-count=8");
  Command_result threaded = test_support::link_with_clang(triple, parts, dir.file("t/libg.so"), flags);
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_TRUE(read_file(dir.file("libg.so")) == read_file(dir.file("t/libg.so")));

  const Elf_file lib = Elf_file::load(dir.file("libg.so"));
  check_mips_dynamic(lib, true, false);
  const auto* got = lib.section(".got");
  ASSERT_NE(got, nullptr);
  EXPECT_GT(got->size, 0x10000u);
  std::map<int64_t, uint64_t> tags;
  for (const Dynamic_entry& entry : dynamic_entries(lib)) tags[entry.tag] = entry.value;
  const unsigned width = lib.is64() ? 8 : 4;
  // The first GOT, up to the end of its global words, is within gp's
  // reach; the words after its TLS words belong to the other GOTs.
  const uint64_t primary_end = (tags[tag_local_gotno] + tags[tag_symtabno] - tags[tag_gotsym]) * width;
  EXPECT_LE(primary_end, 0xfff0u);
  std::map<uint64_t, int> rel32_at;
  size_t module_words = 0;
  const uint32_t dtpmod = lib.is64() ? R_MIPS_TLS_DTPMOD64 : R_MIPS_TLS_DTPMOD32;
  for (const test_support::Elf_reloc& r : lib.relocs(*lib.section(".rel.dyn"))) {
    if (r.offset < got->addr + primary_end || r.offset >= got->addr + got->size) continue;
    if (r.type == R_MIPS_REL32) ++rel32_at[r.offset];
    if (r.type == dtpmod) ++module_words;
  }
  // The 7000 words of at least one object's GOT, one record each.
  EXPECT_GE(rel32_at.size(), 7000u);
  for (const auto& [offset, count] : rel32_at) EXPECT_EQ(count, 1) << std::hex << offset;
  // Module words of local- and general-dynamic TLS in the other GOTs.
  EXPECT_GE(module_words, 2u);

  const std::string exe = dir.file("m");
  linked = test_support::link_with_clang(triple, {main_obj}, exe, {"-L" + dir.path(), "-lg"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe, {}, {"LD_LIBRARY_PATH=" + dir.path()});
  EXPECT_EQ(ran.out, "part0\ncalled\npart1\ncalled\npart2\ncalled\n6121000 7221000 8321000\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

// A library whose loader-bound words are more than one GOT reaches, though
// each object's own fit: the first GOT holds them all, those its own
// objects use within reach, and the other object takes a GOT of its own.
TEST_P(QuarryMipsDynamicLittleEndian, LibraryWithMoreBoundWordsThanOneGotReachesRuns) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
  Temp_dir dir;
  const int n = triple == std::string(mips64el) ? 4500 : 9000;
  std::string defs;
  for (int i = 0; i < n; ++i)
    defs += "int x" + std::to_string(i) + " = " + std::to_string(i % 7) + ";\nint y" + std::to_string(i) + " = " +
            std::to_string(i % 5) + ";\n";
  std::vector<std::string> objects = {compile_fixture(dir, triple, Lang::c, defs, "defs", {"-O1", "-fPIC"})};
  for (const char* p : {"x", "y"}) {
    std::string source = "#include <stdio.h>\n";
    for (int i = 0; i < n; ++i) source += std::string("extern int ") + p + std::to_string(i) + ";\n";
    source += std::string("int sum_") + p + "(void) {\n  int s = 0;\n";
    for (int i = 0; i < n; ++i) source += std::string("  s += ") + p + std::to_string(i) + ";\n";
    source += std::string("  puts(\"") + p + "\");\n  return s;\n}\n";
    objects.push_back(compile_fixture(dir, triple, Lang::c, source, p, {"-O1", "-fPIC"}));
  }
  Command_result linked = test_support::link_with_clang(triple, objects, dir.file("libg.so"), {"-shared"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const Elf_file lib = Elf_file::load(dir.file("libg.so"));
  ASSERT_NE(lib.section(".got"), nullptr);
  EXPECT_GT(lib.section(".got")->size, 0x10000u);
  const std::string main_obj =
      compile_fixture(dir, triple, Lang::c,
                      "#include <stdio.h>\nint sum_x(void), sum_y(void);\n"
                      "int main(void) { int a = sum_x(), b = sum_y(); printf(\"%d %d\\n\", a, b); return 0; }\n",
                      "main", {"-O1"});
  const std::string exe = dir.file("m");
  linked = test_support::link_with_clang(triple, {main_obj}, exe, {"-L" + dir.path(), "-lg"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe, {}, {"LD_LIBRARY_PATH=" + dir.path()});
  EXPECT_EQ(ran.out, n == 9000 ? "x\ny\n26995 18000\n" : "x\ny\n13497 9000\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

// A string that merging places far from the rest of its object's strings,
// in a copy that another object's long table holds, loaded through a GOT
// page word, in position-independent and position-dependent programs.
TEST_P(QuarryMipsDynamicLittleEndian, MergedStringsPlacedFarAwayAreReached) {
  std::string table = "#include <stdio.h>\nconst char *const strs[] = {\n";
  for (int i = 0; i < 7000; ++i) table += "\"string number " + std::to_string(100000 + i) + " of the table\",\n";
  table += "};\nvoid far(void);\nint main(void) { far(); printf(\"%s\\n\", strs[3]); return 0; }\n";
  const char far[] = "#include <stdio.h>\nvoid far(void) { puts(\"string number 106998 of the table\"); }\n";
  const char* triple = GetParam();
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(triple, test_support::Need::runner);
  for (const char* mode : {"-pie", "-no-pie"}) {
    SCOPED_TRACE(std::string(triple) + " " + mode);
    TOOLCHAIN_REQUIRE_DYNAMIC_LIBC(triple);
    Temp_dir dir;
    const std::vector<std::string> objects = {compile_fixture(dir, triple, Lang::c, table, "table", {"-O1", "-fPIC"}),
                                              compile_fixture(dir, triple, Lang::c, far, "far", {"-O1", "-fPIC"})};
    const std::string exe = dir.file("s");
    Command_result linked = test_support::link_with_clang(triple, objects, exe, {mode});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    if (!no_runner.empty()) continue;
    Command_result ran = test_support::run_target(triple, exe);
    EXPECT_EQ(ran.out, "string number 106998 of the table\nstring number 100003 of the table\n") << ran.err;
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// The loader knows no ISA-mode bits in st_other: a microMIPS function is
// published at its odd address, and only the static symbol keeps the mark.
TEST(QuarryMipsDynamic, CompressedFunctionsArePublishedOdd) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, mipsel, Lang::c, "int mm_twice(int x) { return 2 * x; }\n", "mm",
                                          {"-O1", "-fPIC", "-mmicromips"});
  // ... and so is a compressed load-time function.
  Command_result linked = quarry({"-shared", "-init", "mm_twice", "-o", dir.file("libmm.so"), obj});
  ASSERT_EQ(linked.status, 0) << linked.err;
  const Elf_file lib = Elf_file::load(dir.file("libmm.so"));
  uint64_t static_value = 0, dynamic_value = 0;
  for (const test_support::Elf_symbol& symbol : lib.symbols(SHT_SYMTAB))
    if (symbol.name == "mm_twice") {
      static_value = symbol.value;
      EXPECT_EQ(symbol.other & 0xc0, 0x80);
    }
  for (const test_support::Elf_symbol& symbol : lib.symbols(SHT_DYNSYM))
    if (symbol.name == "mm_twice") {
      dynamic_value = symbol.value;
      EXPECT_EQ(symbol.other & 0xc0, 0);
    }
  ASSERT_NE(static_value, 0u);
  EXPECT_EQ(dynamic_value, static_value | 1);
  uint64_t init = 0;
  for (const Dynamic_entry& entry : dynamic_entries(lib))
    if (entry.tag == 12) init = entry.value;
  EXPECT_EQ(init, static_value | 1);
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
  // A shared object cannot hold absolute jumps or high parts.
  const char absolute[] = "int v[100]; int get(void) { return v[3]; }\n";
  const std::string code = compile_fixture(dir, mipsel, Lang::c, absolute, "abs", {"-O1", "-fno-pic", "-mno-abicalls"});
  r = quarry({"-shared", "-o", dir.file("a.so"), code});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("relocation 5 against `v' can not be used when making a shared object; "
                       "recompile with -fPIC"),
            std::string::npos)
      << r.err;
}

}  // namespace
