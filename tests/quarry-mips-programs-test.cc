// MIPS programs whose objects carry relocations, built by clang and linked
// by quarry and run under qemu: freestanding position-dependent C code and
// static C and C++ programs of the C library, of o32 (both byte orders)
// and n64; small data and the GOT reached through _gp, the three-type
// records of n64, and what the back end does not apply yet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linker/targets/mips/reloc-numbers-mips.h"
#include "tests/support/object-writer.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

using quarry::elf::R_MIPS_GPREL16;
using quarry::elf::R_MIPS_HI16;
using quarry::elf::R_MIPS_SUB;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Lang;
using test_support::quarry;
using test_support::read_file;
using test_support::symbol_value;
using test_support::Temp_dir;

const char mipsel[] = "mipsel-linux-gnu";
const char mips[] = "mips-linux-gnu";
const char mips64el[] = "mips64el-linux-gnuabi64";

const std::vector<std::string> freestanding = {"-O1", "-fno-pic", "-mno-abicalls", "-ffreestanding",
                                               "-fno-asynchronous-unwind-tables"};

// Calls, data and tables of every reach: jumps (R_MIPS_26), absolute
// addresses in two halves (HI16/LO16, and HIGHEST/HIGHER for n64), words
// (.pdr), a table of function pointers and a local branch target.
const char program[] = R"(
static int table[4] = {3, 5, 7, 9};
int counter = 2;
long big[100];
static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }
int (*const ops[2])(int) = {twice, thrice};
__attribute__((noinline)) int add(int a, int b) { return a + b + counter; }
int run(void) {
  int s = 0;
  for (int i = 0; i < 4; ++i) s = add(s, table[i]);
  big[3] = s;
  return ops[1](ops[0]((int)big[3])) - 150;
}
)";

// The entry: gp for the small data, then the exit call with run's value.
std::string start(const std::string& triple) {
  const bool n64 = triple == mips64el;
  return std::string("  .text\n  .globl __start\n__start:\n") +
         (n64 ? "  lui $gp, %highest(_gp)\n  daddiu $gp, $gp, %higher(_gp)\n  dsll $gp, $gp, 16\n"
                "  daddiu $gp, $gp, %hi(_gp)\n  dsll $gp, $gp, 16\n  daddiu $gp, $gp, %lo(_gp)\n"
              : "  lui $gp, %hi(_gp)\n  addiu $gp, $gp, %lo(_gp)\n") +
         "  jal run\n  nop\n  move $a0, $v0\n" + (n64 ? "  li $v0, 5058\n" : "  li $v0, 4001\n") + "  syscall\n";
}

class QuarryMipsProgramsPorts : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsProgramsPorts, testing::Values(mipsel, mips, mips64el),
                         test_support::Triple_case_name());

TEST_P(QuarryMipsProgramsPorts, FreestandingProgramsRun) {
  const char* triple = GetParam();
  Temp_dir dir;
  const std::string code = compile_fixture(dir, triple, Lang::c, program, "program", freestanding);
  const std::string entry =
      compile_fixture(dir, triple, Lang::assembler, start(triple), "start", {"-fno-pic", "-mno-abicalls"});
  const std::string exe = dir.file("e");
  Command_result linked = quarry({"-o", exe, entry, code});
  ASSERT_EQ(linked.status, 0) << linked.err;
  // Worker threads give the same bytes.
  mkdir(dir.file("t").c_str(), 0755);
  Command_result threaded = quarry({"--threads", "--thread-count=4", "-o", dir.file("t/e"), entry, code});
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_TRUE(read_file(exe) == read_file(dir.file("t/e")));
  // gp sits 0x7ff0 into the small data; .reginfo says so.
  Elf_file elf = Elf_file::load(exe);
  const auto* sdata = elf.section(".sdata");
  ASSERT_NE(sdata, nullptr);
  EXPECT_EQ(symbol_value(elf, "_gp", SHT_SYMTAB), sdata->addr + 0x7ff0);
  if (const auto* reginfo = elf.section(".reginfo"))
    EXPECT_EQ(elf.word(elf.section_data(*reginfo), 20), sdata->addr + 0x7ff0);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  // s = 5 + 7 + 9 + 11 = 32; 3 * (2 * 32) - 150 = 42.
  EXPECT_EQ(test_support::run_target(triple, exe).status, 42);
}

// An n64 record with three types: gp-relative value, its negation, then
// the high part of that, which only the last step writes.
TEST(QuarryMipsPrograms, ThreeTypesOfOneRecord) {
  Temp_dir dir;
  Elf_builder b(true, false, 8);
  b.flags = 0x80000006;
  const uint32_t text = b.add({".text", 1, b.w32(0x3c1c0000) + b.w32(0), 0x6});
  b.add({".sdata", 1, std::string(8, '\0'), 0x10000003});
  const uint32_t symtab = b.add_symbols({{"__start", 0, 0, 2, 1, text}});
  Elf_builder::Reloc r;
  r.offset = 0;
  r.type = R_MIPS_GPREL16;
  r.type2 = R_MIPS_SUB;
  r.type3 = R_MIPS_HI16;
  r.sym = 1;
  b.add_relocs(text, symtab, true, {r});
  const std::string obj = dir.write("three.o", b.bytes());
  Command_result linked = quarry({"-o", dir.file("e"), obj});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(dir.file("e"));
  const uint64_t gp = symbol_value(elf, "_gp", SHT_SYMTAB), s = symbol_value(elf, "__start", SHT_SYMTAB);
  const std::string bytes = elf.section_data(*elf.section(".text"));
  EXPECT_EQ(elf.word(bytes, 0), 0x3c1c0000u | (((gp - s + 0x8000) >> 16) & 0xffff));
}

const char c_program[] = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
__thread int counter = 5;
static __thread int local_counter;
extern __thread int initial_exec __attribute__((tls_model("initial-exec")));
__thread int initial_exec = 40;
static int ctor_ran;
__attribute__((constructor)) static void init(void) { ctor_ran = 7; }
static int by_len(const void *a, const void *b) {
  return (int)strlen(*(const char *const *)a) - (int)strlen(*(const char *const *)b);
}
int main(void) {
  const char *words[] = {"three", "a", "fourth", "be"};
  qsort(words, 4, sizeof words[0], by_len);
  local_counter += 2;
  counter += local_counter;
  char buf[32];
  snprintf(buf, sizeof buf, "%5.2f|%x", 2.5, 255);
  printf("hello %s %s %s %s %d %d %d %s\n", words[0], words[1], words[2], words[3], counter,
         initial_exec, ctor_ran, buf);
  return 3;
}
)";

const char cxx_program[] = R"(
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
static int checked(int x) {
  if (x > 2) throw std::runtime_error("too big " + std::to_string(x));
  return x;
}
int main() {
  std::vector<int> v{1, 2, 3};
  int sum = 0;
  for (int x : v) {
    try {
      sum += checked(x);
    } catch (const std::exception& e) {
      std::printf("caught %s\n", e.what());
    }
  }
  std::printf("sum %d\n", sum);
  return 0;
}
)";

// Static programs of the C library: its code is position-independent, so
// the GOT, gp and the TLS words all take part.
TEST_P(QuarryMipsProgramsPorts, StaticCProgramsRun) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, triple, Lang::c, c_program, "hello", {"-O1"});
  const std::string exe = dir.file("hello");
  Command_result linked = test_support::link_with_clang(triple, {obj}, exe, {"-static"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  mkdir(dir.file("t").c_str(), 0755);
  Command_result threaded =
      test_support::link_with_clang(triple, {obj}, dir.file("t/hello"), {"-static", "-Wl,--threads,--thread-count=8"});
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_TRUE(read_file(exe) == read_file(dir.file("t/hello")));
  // gp is 0x7ff0 into the GOT, and .reginfo (o32) carries it.
  Elf_file elf = Elf_file::load(exe);
  const auto* got = elf.section(".got");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(symbol_value(elf, "_gp", SHT_SYMTAB), got->addr + 0x7ff0);
  if (const auto* reginfo = elf.section(".reginfo"))
    EXPECT_EQ(elf.word(elf.section_data(*reginfo), 20), got->addr + 0x7ff0);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.out, "hello a be three fourth 7 40 7  2.50|ff\n") << ran.err;
  EXPECT_EQ(ran.status, 3);
}

class QuarryMipsProgramsLittleEndian : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsProgramsLittleEndian, testing::Values(mipsel, mips64el),
                         test_support::Triple_case_name());

TEST_P(QuarryMipsProgramsLittleEndian, StaticProgramWithoutItsGarbageRuns) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  const std::string obj =
      compile_fixture(dir, triple, Lang::c, c_program, "hello", {"-O1", "-ffunction-sections", "-fdata-sections"});
  const std::string exe = dir.file("hello");
  Command_result linked = test_support::link_with_clang(triple, {obj}, exe, {"-static", "-Wl,--gc-sections"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  // The registers of collected code would be named too.
  EXPECT_EQ(Elf_file::load(exe).section(".reginfo"), nullptr);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.out, "hello a be three fourth 7 40 7  2.50|ff\n") << ran.err;
  EXPECT_EQ(ran.status, 3);
}

// The n64 records of .eh_frame are read in both byte orders: the header
// of a freestanding link has one table entry per function.
TEST(QuarryMipsPrograms, UnwindHeaderTableOfBothByteOrders) {
  for (const char* triple : {"mips64-linux-gnuabi64", mips64el}) {
    SCOPED_TRACE(triple);
    Temp_dir dir;
    const std::string obj =
        compile_fixture(dir, triple, Lang::c, "int g(int x) { return x * 3; }\nint f(int x) { return g(x) + 1; }\n",
                        "frames", {"-O1", "-fno-pic", "-mno-abicalls", "-ffreestanding", "-funwind-tables"});
    const std::string exe = dir.file("frames");
    Command_result linked = quarry({"--eh-frame-hdr", "-e", "f", "-o", exe, obj});
    ASSERT_EQ(linked.status, 0) << linked.err;
    const Elf_file out = Elf_file::load(exe);
    const Elf_section* hdr = out.section(".eh_frame_hdr");
    ASSERT_NE(hdr, nullptr);
    const std::string table = out.section_data(*hdr);
    ASSERT_EQ(table.size(), 12U + 2 * 8);
    EXPECT_EQ(static_cast<unsigned char>(table[2]), 0x03);
    EXPECT_EQ(out.word(table, 8), 2U);
  }
}

// The unwind-frame header gets its search table on both ABIs: the n64
// relocation records of every .eh_frame (r_sym first, then the type bytes)
// are read as the MIPS64 form, so the frames are parsed and merged.
TEST_P(QuarryMipsProgramsLittleEndian, StaticCxxProgramCatchesItsException) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  TOOLCHAIN_REQUIRE_CXX_LIBRARY(triple);
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, triple, Lang::cxx, cxx_program, "throw", {"-O1"});
  const std::string exe = dir.file("throw");
  Command_result linked =
      test_support::link_with_clang(triple, {obj}, exe, {"-static", "-Wl,--eh-frame-hdr"}, Lang::cxx);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const Elf_file out = Elf_file::load(exe);
  const Elf_section* hdr = out.section(".eh_frame_hdr");
  ASSERT_NE(hdr, nullptr);
  const std::string table = out.section_data(*hdr);
  ASSERT_GE(table.size(), 12U);
  // The count's encoding is not "omitted" (0xff), and the table is 4-byte
  // pc-relative pairs of datarel starts: 0x03 count, 0x3b entries.
  EXPECT_EQ(static_cast<unsigned char>(table[2]), 0x03);
  EXPECT_EQ(static_cast<unsigned char>(table[3]), 0x3b);
  const uint32_t count = out.word(table, 8);
  EXPECT_GT(count, 100U);
  EXPECT_EQ(table.size(), 12 + 8 * static_cast<size_t>(count));
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.out, "caught too big 3\nsum 3\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

// Release 6 PC-relative pairs: auipc takes the high part, and the low
// part at the next instruction names its target + 4, so auipc's place plus
// both parts is the target, for REL (o32) and RELA (n64) records; a data
// word more than 64 KiB away makes the high part carry.
TEST(QuarryMipsPrograms, PcRelativeHighAndLowPartsReachTheirTarget) {
  const char code[] = R"(
  .text
  .globl __start
__start:
  auipc $4, %pcrel_hi(near)
  addiu $4, $4, %pcrel_lo(near+4)
  auipc $5, %pcrel_hi(far)
  lw $5, %pcrel_lo(far+4)($5)
  jr $31
  nop
  .data
  .space 16
near: .word 7
  .section .far, "aw"
  .space 0x18000
  .globl far
far: .word 9
)";
  for (const char* triple : {mipsel, mips64el}) {
    SCOPED_TRACE(triple);
    Temp_dir dir;
    const std::string obj = compile_fixture(dir, triple, Lang::assembler, code, "pc",
                                            {triple == std::string(mipsel) ? "-march=mips32r6" : "-march=mips64r6"});
    Command_result linked = quarry({"-o", dir.file("e"), obj});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(dir.file("e"));
    const Elf_section* text = elf.section(".text");
    const Elf_section* data = elf.section(".data");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(data, nullptr);
    const std::string bytes = elf.section_data(*text);
    const uint64_t start = symbol_value(elf, "__start", SHT_SYMTAB) - text->addr;
    auto reached = [&](uint64_t at) {
      const uint32_t hi = elf.word(bytes, start + at) & 0xffff, lo = elf.word(bytes, start + at + 4) & 0xffff;
      return text->addr + start + at + (uint64_t{hi} << 16) + static_cast<uint64_t>(static_cast<int16_t>(lo));
    };
    EXPECT_EQ(reached(0), data->addr + 16);
    EXPECT_EQ(reached(8), symbol_value(elf, "far", SHT_SYMTAB));
    EXPECT_GE(elf.word(bytes, start + 8) & 0xffff, 1u);
  }
}

// Three position-independent objects of 7000 GOT-loaded globals each need
// more than one GOT holds: each object reaches its own through its gp.
TEST_P(QuarryMipsProgramsLittleEndian, ProgramWithSeveralGotsRuns) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  std::vector<std::string> objects = {
      compile_fixture(dir, triple, Lang::c,
                      "#include <stdio.h>\nint sum0(void), sum1(void), sum2(void);\n"
                      "int main(void) { printf(\"%d %d %d\\n\", sum0(), sum1(), sum2()); return 0; }\n",
                      "main", {"-O1"})};
  for (int part = 0; part < 3; ++part) {
    const std::string p = std::to_string(part);
    std::string source;
    for (int i = 0; i < 7000; ++i)
      source += "int v" + p + "_" + std::to_string(i) + " = " + std::to_string(i % 7) + ";\n";
    source += "int sum" + p + "(void) {\n  int s = 0;\n";
    for (int i = 0; i < 7000; ++i) source += "  s += v" + p + "_" + std::to_string(i) + ";\n";
    source += "  return s;\n}\n";
    objects.push_back(compile_fixture(dir, triple, Lang::c, source, "part" + p, {"-O1", "-fPIC"}));
  }
  const std::string exe = dir.file("several");
  Command_result linked = test_support::link_with_clang(triple, objects, exe, {"-static"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  ASSERT_NE(elf.section(".got"), nullptr);
  EXPECT_GT(elf.section(".got")->size, 0x10000u);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.out, "21000 21000 21000\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

// GOT page words follow the addresses that references name, not the
// input section they named: the C library's merged strings pushed past a
// 64 KiB page by the program's data, and a static function whose section
// identical-code folding merged into its twin, reached through the GOT.
TEST_P(QuarryMipsProgramsPorts, GotPagesFollowMergedAndFoldedData) {
  const char big[] = R"(
#include <stdio.h>
static const char big[0x12340] = {1};
int main(int c, char **v) { printf("%d %s\n", big[c - 1], "ok"); return 0; }
)";
  const char twins[] = R"(
#include <stdio.h>
static int __attribute__((noinline)) one(int x) { return x * 3 + 1; }
static int __attribute__((noinline)) two(int x) { return x * 3 + 1; }
int (*volatile table[2])(int);
int main(void) {
  table[0] = one;
  table[1] = two;
  printf("%d %d %d\n", table[0](2), table[1](5), table[0] == table[1]);
  return 0;
}
)";
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  const std::string big_obj = compile_fixture(dir, triple, Lang::c, big, "big", {"-O1"});
  const std::string twins_obj = compile_fixture(dir, triple, Lang::c, twins, "twins", {"-O1", "-ffunction-sections"});
  Command_result linked = test_support::link_with_clang(triple, {big_obj}, dir.file("big"), {"-static"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  // The pages are settled by whichever relocation asks first, alike.
  linked = test_support::link_with_clang(triple, {big_obj}, dir.file("big-threads"),
                                         {"-static", "-Wl,--threads,--thread-count=8"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(read_file(dir.file("big")) == read_file(dir.file("big-threads")));
  linked = test_support::link_with_clang(triple, {twins_obj}, dir.file("twins"), {"-static", "-Wl,--icf=all"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, dir.file("big"));
  EXPECT_EQ(ran.out, "1 ok\n") << ran.err;
  ran = test_support::run_target(triple, dir.file("twins"));
  EXPECT_EQ(ran.out, "7 16 1\n") << ran.err;
}

// The messages of references the link cannot satisfy: an undefined
// protected symbol is undefined like any other, a discarded group's code
// reached through the GOT is named once, not as an overflow, and a TLS
// pair of a local outside any section is refused.
TEST(QuarryMipsPrograms, UnsatisfiedGotAndSymbolReferencesAreNamed) {
  Temp_dir dir;
  const std::string prot =
      compile_fixture(dir, mipsel, Lang::assembler,
                      "  .text\n  .globl __start\n__start:\n  lui $2, %hi(pv)\n  addiu $2, $2, %lo(pv)\n"
                      "  jr $ra\n  nop\n  .protected pv\n",
                      "prot", {"-fno-pic", "-mno-abicalls"});
  Command_result r = quarry({"-o", dir.file("p"), prot});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to 'pv'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("is not defined locally"), std::string::npos) << r.err;

  // Both objects carry group f; the second's copy is dropped, and its
  // own code loads the dropped copy's address through the GOT.
  const char group[] = "  .section .text.f,\"axG\",@progbits,f,comdat\n  .globl f\nf:\n  jr $ra\n  nop\n";
  const std::string kept =
      compile_fixture(dir, mipsel, Lang::assembler,
                      std::string(group) + "  .text\n  .globl __start\n__start:\n  jr $ra\n  nop\n", "kept");
  const std::string dropped = compile_fixture(dir, mipsel, Lang::assembler,
                                              std::string(group) +
                                                  "  .text\n  .globl g\ng:\n  lw $2, %got(.text.f)($28)\n"
                                                  "  addiu $2, $2, %lo(.text.f)\n  jr $ra\n  nop\n",
                                              "dropped");
  r = quarry({"-o", dir.file("d"), kept, dropped});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined or discarded local symbol"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("from  object " + dropped + " in GOT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("relocation overflow"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("refers to discarded section"), std::string::npos) << r.err;

  // A TLS general-dynamic load of a local absolute symbol.
  Elf_builder b(false, false, 8);
  const uint32_t text = b.add({".text", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_EXECINSTR});
  const uint32_t symtab =
      b.add_symbols({{"t", 16, 0, STT_TLS, STB_LOCAL, SHN_ABS}, {"__start", 0, 0, STT_FUNC, STB_GLOBAL, text}});
  b.add_relocs(text, symtab, false, {{0, 42, 1}});
  r = quarry({"-o", dir.file("t"), dir.write("tls.o", b.bytes())});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("local symbol 1 has bad shndx 65521"), std::string::npos) << r.err;
}

// A static program's TLS words of global symbols hold the link's own
// offsets: a weak symbol nothing defines reads as offset 0, while one that
// is simply undefined, or defined only in a discarded section, has no
// offset to put there and is named.
TEST(QuarryMipsPrograms, StaticTlsWordsOfMissingSymbols) {
  Temp_dir dir;
  auto user = [&](const std::string& name, const std::string& weak) {
    return compile_fixture(dir, mipsel, Lang::assembler,
                           weak +
                               "  .text\n  .globl __start\n__start:\n  lw $2, %gottprel(t)($28)\n"
                               "  lw $3, %tlsgd(t)($28)\n  jr $ra\n  nop\n",
                           name);
  };
  const std::string weak = user("weak", "  .weak t\n");
  Command_result r = quarry({"-static", "-o", dir.file("w"), weak});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("w"));
  const auto* got = elf.section(".got");
  ASSERT_NE(got, nullptr);
  const std::string words = elf.section_data(*got);
  ASSERT_EQ(words.size(), 20u);
  // The initial-exec word (TP-relative) and the general-dynamic pair (module 1, DTP-relative).
  std::vector<uint32_t> tls;
  for (size_t at = 8; at < words.size(); at += 4) tls.push_back(elf.word(words, at));
  std::sort(tls.begin(), tls.end());
  EXPECT_EQ(tls, (std::vector<uint32_t>{1, 0xffff8000u, 0xffff9000u}));

  const std::string plain = user("plain", "");
  r = quarry({"-static", "-o", dir.file("u"), plain});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined or discarded symbol t in GOT"), std::string::npos) << r.err;

  const std::string definer =
      compile_fixture(dir, mipsel, Lang::assembler,
                      "  .section .tdata.t,\"awT\",@progbits\n  .globl t\n  .type t, @object\nt: .word 1\n", "definer");
  const std::string script = dir.write("drop.t", "SECTIONS { /DISCARD/ : { *(.tdata.t) } }\n");
  r = quarry({"-static", "-o", dir.file("d"), plain, definer, "-T", script});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined or discarded symbol t in GOT"), std::string::npos) << r.err;
}

// What relocation application refuses or doubts, each naming its place:
// _gp_disp outside the high and low part, a reference from code into a
// discarded group (warned, applied as 0), and a record past its section.
TEST(QuarryMipsPrograms, RelocationsAppliedWithMessages) {
  Temp_dir dir;
  struct Case {
    const char* name;
    std::string source;
    int status;
    const char* message;
    std::vector<std::string> flags = {};
  };
  const std::string group = "  .section .text.f,\"axG\",@progbits,f,comdat\n  .globl f\nf:\nlf:\n  jr $ra\n  nop\n";
  const std::string kept = compile_fixture(dir, mipsel, Lang::assembler,
                                           group + "  .text\n  .globl __start\n__start:\n  jr $ra\n  nop\n", "kept");
  const Case cases[] = {
      {"gpdisp", "  .text\n  .globl __start\n__start:\n  jr $ra\n  nop\n  .data\n  .word _gp_disp\n", 1,
       "gpdisp.o(.data+0x0): error: relocations against _gp_disp are permitted only with R_MIPS_HI16 and R_MIPS_LO16 "
       "relocations."},
      {"dropped", group + "  .text\n  .globl g\ng:\n  .word lf\n", 0,
       "dropped.o(.text+0x0): warning: relocation refers to discarded section"},
      {"far",
       "  .text\n  .globl __start\n__start:\n  lw $2, %gp_rel(far)($28)\n  jr $ra\n  nop\n  .data\n"
       "  .space 0x20000\n  .globl far\nfar: .word 1\n",
       1,
       "error: small-data section exceeds 64KB; lower small-data size limit (see option -G)",
       {"-fno-pic", "-mno-abicalls"}},
      {"odd",
       "  .text\n  .globl __start\n__start:\n  b x\n  nop\n  .data\n  .byte 0\n  .globl x\nx: .byte 1\n",
       1,
       "odd.o(.text+0x0): error: unaligned PC-relative relocation",
       {"-march=mips32r6"}},
  };
  for (const Case& c : cases) {
    const std::string obj = compile_fixture(dir, mipsel, Lang::assembler, c.source, c.name, c.flags);
    std::vector<std::string> args = {"-o", dir.file(std::string(c.name) + ".out"), obj};
    if (std::string(c.name) == "dropped") args = {"-o", dir.file("dropped.out"), kept, obj};
    Command_result r = quarry(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
  // The discarded copy's address reads as 0.
  Elf_file elf = Elf_file::load(dir.file("dropped.out"));
  const auto* text_out = elf.section(".text");
  ASSERT_NE(text_out, nullptr);
  EXPECT_EQ(elf.word(elf.section_data(*text_out), symbol_value(elf, "g", SHT_SYMTAB) - text_out->addr), 0u);

  // A record whose offset lies past its 8-byte section changes nothing.
  Elf_builder b(false, false, 8);
  const uint32_t text = b.add({".text", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_EXECINSTR});
  const uint32_t symtab = b.add_symbols({{"__start", 0, 0, STT_FUNC, STB_GLOBAL, text}});
  b.add_relocs(text, symtab, false, {{8, 2, 1}});
  Command_result r = quarry({"-o", dir.file("b"), dir.write("bad.o", b.bytes())});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("reloc has bad offset 8"), std::string::npos) << r.err;
}

TEST(QuarryMipsPrograms, FaultyInputAndPlacesAreReported) {
  Temp_dir dir;
  // A REL high part of a global without its low part.
  const std::string hi = compile_fixture(dir, mipsel, Lang::assembler,
                                         "  .text\n  .globl __start\n__start:\n  lui $2, %hi(g)\n  jr $ra\n  nop\n"
                                         "  .data\n  .globl g\ng: .word 1\n",
                                         "hi", {"-fno-pic", "-mno-abicalls"});
  Command_result r = quarry({"-o", dir.file("e"), hi});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hi.o: Can't find matching LO16 reloc"), std::string::npos) << r.err;
  // The same of a release 6 PC-relative high part.
  const std::string pchi =
      compile_fixture(dir, mipsel, Lang::assembler,
                      "  .text\n  .globl __start\n__start:\n  auipc $2, %pcrel_hi(g)\n  jr $ra\n  nop\n"
                      "  .data\n  .globl g\ng: .word 1\n",
                      "pchi", {"-march=mips32r6"});
  r = quarry({"-o", dir.file("p"), pchi});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pchi.o: Can't find matching LO16 reloc"), std::string::npos) << r.err;
  // A local high part without its low part is found by the scan and told
  // once, whatever the number of such records.
  const std::string local_hi =
      compile_fixture(dir, mipsel, Lang::assembler,
                      "  .text\n  .globl __start\n__start:\n  lui $2, %hi(l)\n  lui $3, %hi(l+4)\n  jr $ra\n"
                      "  nop\n  .data\nl: .word 1, 2\n",
                      "lhi", {"-fno-pic", "-mno-abicalls"});
  r = quarry({"-o", dir.file("l"), local_hi});
  EXPECT_EQ(r.status, 1);
  const size_t at = r.err.find("Can't find matching LO16 reloc");
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Can't find matching LO16 reloc", at + 1), std::string::npos) << r.err;
  // Paired, the same high parts link.
  const std::string paired = compile_fixture(dir, mipsel, Lang::assembler,
                                             "  .text\n  .globl __start\n__start:\n  lui $2, %hi(l)\n  lui $3, %hi(l)\n"
                                             "  addiu $2, $2, %lo(l)\n  jr $ra\n  nop\n  .data\nl: .word 1\n",
                                             "paired", {"-fno-pic", "-mno-abicalls"});
  r = quarry({"-o", dir.file("pd"), paired});
  EXPECT_EQ(r.status, 0) << r.err;
  // A call through the GOT names a global.
  const std::string call = compile_fixture(
      dir, mipsel, Lang::assembler,
      "  .text\n  .globl __start\n__start:\n  lw $25, %call16(l)($28)\n  jr $ra\n  nop\nl:\n  nop\n", "call");
  r = quarry({"-o", dir.file("c"), call});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("CALL16 reloc at 0x0 not against global symbol "), std::string::npos) << r.err;
  // Page words and jump regions keep 32 address bits.
  const std::string n64 =
      compile_fixture(dir, mips64el, Lang::assembler, test_support::find_target(mips64el)->exit_fixture, "exit");
  r = quarry({"-Ttext=0x100000000", "-o", dir.file("high"), n64});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MIPS addresses above 4 GiB are not supported"), std::string::npos) << r.err;
}

}  // namespace
