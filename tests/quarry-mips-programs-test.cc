// MIPS programs whose objects carry relocations, built by clang and linked
// by quarry: freestanding position-dependent C code of o32 (both byte
// orders) and n64 run under qemu, small data reached through _gp, the
// three-type records of n64, and what the back end does not apply yet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/object-writer.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Lang;
using test_support::quarry;
using test_support::read_file;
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
         "  jal run\n  nop\n  move $a0, $v0\n" + (n64 ? "  li $v0, 5058\n" : "  li $v0, 4001\n") +
         "  syscall\n";
}

uint64_t symbol_value(const Elf_file& elf, const std::string& name) {
  for (const auto& symbol : elf.symbols())
    if (symbol.name == name) return symbol.value;
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

TEST(QuarryMipsPrograms, FreestandingProgramsRun) {
  for (const char* triple : {mipsel, mips, mips64el}) {
    SCOPED_TRACE(triple);
    Temp_dir dir;
    const std::string code = compile_fixture(dir, triple, Lang::c, program, "program", freestanding);
    const std::string entry = compile_fixture(dir, triple, Lang::assembler, start(triple), "start",
                                                 {"-fno-pic", "-mno-abicalls"});
    const std::string exe = dir.file("e");
    Command_result linked = quarry({"-o", exe, entry, code});
    ASSERT_EQ(linked.status, 0) << linked.err;
    // Worker threads give the same bytes.
    mkdir(dir.file("t").c_str(), 0755);
    Command_result threaded =
        quarry({"--threads", "--thread-count=4", "-o", dir.file("t/e"), entry, code});
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    EXPECT_TRUE(read_file(exe) == read_file(dir.file("t/e")));
    // gp sits 0x7ff0 into the small data; .reginfo says so.
    Elf_file elf = Elf_file::load(exe);
    const auto* sdata = elf.section(".sdata");
    ASSERT_NE(sdata, nullptr);
    EXPECT_EQ(symbol_value(elf, "_gp"), sdata->addr + 0x7ff0);
    if (const auto* reginfo = elf.section(".reginfo"))
      EXPECT_EQ(elf.word(elf.section_data(*reginfo), 20), sdata->addr + 0x7ff0);
    TOOLCHAIN_REQUIRE_RUNNER(triple);
    // s = 5 + 7 + 9 + 11 = 32; 3 * (2 * 32) - 150 = 42.
    EXPECT_EQ(test_support::run_target(triple, exe).status, 42);
  }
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
  r.type = 7;    // R_MIPS_GPREL16
  r.type2 = 24;  // R_MIPS_SUB
  r.type3 = 5;   // R_MIPS_HI16
  r.sym = 1;
  b.add_relocs(text, symtab, true, {r});
  const std::string obj = dir.write("three.o", b.bytes());
  Command_result linked = quarry({"-o", dir.file("e"), obj});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(dir.file("e"));
  const uint64_t gp = symbol_value(elf, "_gp"), s = symbol_value(elf, "__start");
  const std::string bytes = elf.section_data(*elf.section(".text"));
  EXPECT_EQ(elf.word(bytes, 0), 0x3c1c0000u | (((gp - s + 0x8000) >> 16) & 0xffff));
}

TEST(QuarryMipsPrograms, WhatIsNotAppliedYetIsRefused) {
  Temp_dir dir;
  // Position-independent code calls through the GOT.
  const std::string pic =
      compile_fixture(dir, mipsel, Lang::c, "int f(void);\nint g(void) { return f(); }\n", "pic",
                      {"-O1", "-fPIC", "-fno-asynchronous-unwind-tables"});
  const std::string entry = compile_fixture(dir, mipsel, Lang::assembler, start(mipsel), "start",
                                                 {"-fno-pic", "-mno-abicalls"});
  Command_result r = quarry({"-o", dir.file("e"), entry, pic});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MIPS relocations through the GOT is not supported"), std::string::npos) << r.err;
  const std::string code = compile_fixture(dir, mipsel, Lang::c, program, "program", freestanding);
  r = quarry({"-shared", "-o", dir.file("s.so"), code});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-shared and -pie output of MIPS objects is not supported"), std::string::npos)
      << r.err;
}

}  // namespace
