// ARM links that need no C library: the flavours the selectors pick, the
// big-endian PLT, and the messages of what the back end refuses, each with
// its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linker/targets/arm/reloc-numbers-arm.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_ARM_CALL;
using quarry::elf::R_ARM_NONE;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_reloc;
using test_support::Lang;
using test_support::quarry;
using test_support::run;
using test_support::Temp_dir;

const char armhf[] = "arm-linux-gnueabihf";
const char armeb[] = "armeb-linux-gnueabi";

const char start[] = R"(
  .syntax unified
  .text
  .globl _start
  .type _start, %function
_start:
  mov r0, #42
  mov r7, #1
  svc #0
)";

void expect_failure(const Command_result& r, const std::string& message) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
}

TEST(ArmLinks, BigEndianProgramRuns) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armeb, Lang::assembler, start, "start");
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  EXPECT_TRUE(elf.big_endian());
  EXPECT_EQ(elf.machine(), EM_ARM);
  TOOLCHAIN_REQUIRE_RUNNER(armeb);
  EXPECT_EQ(test_support::run_target(armeb, exe).status, 42);
}

// BE8: the image is big-endian, its instructions little-endian (ARM words,
// Thumb halfwords, stub code); data such as a literal pool stays
// big-endian. The header says so, and qemu-armeb runs it as it runs the
// BE32 output of the same code.
TEST(ArmLinks, Be8AndBe32ProgramsRun) {
  const char program[] = R"(
  .syntax unified
  .text
  .globl _start
  .type _start, %function
_start:
  ldr r0, value
  bl thumb_part
  mov r7, #1
  svc #0
value:
  .word 0x1234562a
  .thumb
  .type thumb_part, %function
  .thumb_func
thumb_part:
  adds r0, r0, #0
  bx lr
)";
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armeb, Lang::assembler, program, "be8");
  // Every case is linked and checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing(armeb, test_support::Need::runner);
  for (bool be8 : {true, false}) {
    SCOPED_TRACE(be8);
    const std::string exe = dir.file(be8 ? "be8" : "be32");
    std::vector<std::string> args = {obj, "-o", exe};
    if (be8) args.push_back("--be8");
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    EXPECT_TRUE(elf.big_endian());
    EXPECT_EQ((elf.flags() & 0x00800000u) != 0, be8);
    const std::string text = elf.section_data(*elf.section(".text"));
    ASSERT_GE(text.size(), 24u);
    // ldr r0, [pc, #8]: little-endian only in BE8.
    const uint32_t ldr = 0xe59f0008;
    EXPECT_EQ(elf.word(text, 0), be8 ? __builtin_bswap32(ldr) : ldr);
    // The literal, big-endian in both.
    EXPECT_EQ(elf.word(text, 16), 0x1234562au);
    // adds r0, r0, #0 (a Thumb halfword).
    EXPECT_EQ(elf.half(text, 20), be8 ? 0x001c : 0x1c00);
    if (no_runner.empty()) EXPECT_EQ(test_support::run_target(armeb, exe).status, 42);
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// The unwind index of a final link: a table for code that follows code
// without one gets a cantunwind entry before it, an entry that repeats the
// one before it goes (unless merging is off), a table left empty goes
// whole, and a cantunwind entry ends the index.
TEST(ArmLinks, UnwindIndexCoverage) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .section .text.a,"ax",%progbits
  .globl _start
_start:
  mov r0, #42
  mov r7, #1
  svc #0
  .section .text.b,"ax",%progbits
  nop
  .section .text.c,"ax",%progbits
c_start:
  nop
  .section .text.d,"ax",%progbits
d_start:
  nop
  .section .ARM.exidx.a,"ao",%0x70000001,.text.a
  .reloc ., R_ARM_PREL31, _start
  .word 0, 0x80b0b0b0
  .section .ARM.exidx.c,"ao",%0x70000001,.text.c
  .reloc ., R_ARM_PREL31, c_start
  .word 0, 0x80b0b0b0
  .section .ARM.exidx.d,"ao",%0x70000001,.text.d
  .reloc ., R_ARM_PREL31, d_start
  .word 0, 0x80b0b0b0
)",
                                          "unwind");
  struct Row {
    const char* option;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // code offset, second word
  };
  const Row rows[] = {
      {"--merge-exidx-entries", {{0, 0x80b0b0b0}, {12, 1}, {16, 0x80b0b0b0}, {24, 1}}},
      {"--no-merge-exidx-entries", {{0, 0x80b0b0b0}, {12, 1}, {16, 0x80b0b0b0}, {20, 0x80b0b0b0}, {24, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    const std::string exe = dir.file(row.option);
    Command_result linked = quarry({obj, row.option, "-o", exe});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const auto* text = elf.section(".text");
    const auto* exidx = elf.section(".ARM.exidx");
    ASSERT_NE(exidx, nullptr);
    EXPECT_EQ(elf.sections()[exidx->link].name, ".text");
    const std::string words = elf.section_data(*exidx);
    ASSERT_EQ(words.size(), 8 * row.entries.size());
    for (size_t i = 0; i < row.entries.size(); ++i) {
      // PREL31: the entry's own address plus the sign-extended offset.
      const uint32_t prel = elf.word(words, 8 * i) & 0x7fffffffu;
      const uint32_t target = static_cast<uint32_t>(exidx->addr + 8 * i) + ((prel ^ 0x40000000u) - 0x40000000u);
      EXPECT_EQ(target - text->addr, row.entries[i].first) << i;
      EXPECT_EQ(elf.word(words, 8 * i + 4), row.entries[i].second) << i;
    }
  }
}

// Under a script that names only .text and .data, the index tables of
// functions in sections of their own are orphans of one kind: they make
// one .ARM.exidx, linked to .text, and the program runs.
TEST(ArmLinks, UnwindIndexOrphansUnderAScriptMakeOneTable) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::c, R"(
int g(int x);
int f(int x) { return g(x) + 1; }
int g(int x) { return x * 2; }
int counter = 20;
void __aeabi_unwind_cpp_pr0(void) {}
void _start(void) {
  register int r0 __asm__("r0") = f(counter);
  register int r7 __asm__("r7") = 1;
  __asm__ volatile("svc 0" : "+r"(r0) : "r"(r7));
  for (;;) {}
}
)",
                                          "functions", {"-O1", "-fno-pic", "-ffunction-sections", "-funwind-tables"});
  const std::string exe = dir.file("prog");
  const Command_result linked = quarry({"-T",
                                        dir.write("script.ld",
                                                  "SECTIONS { . = 0x10000; .text : { *(.text*) } . = ALIGN(0x1000);\n"
                                                  "  .data : { *(.data*) } }\n"),
                                        obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "");
  Elf_file elf = Elf_file::load(exe);
  int tables = 0;
  for (const auto& s : elf.sections()) tables += s.type == SHT_ARM_EXIDX ? 1 : 0;
  EXPECT_EQ(tables, 1);
  const auto* exidx = elf.section(".ARM.exidx");
  ASSERT_NE(exidx, nullptr);
  EXPECT_EQ(elf.sections()[exidx->link].name, ".text");
  TOOLCHAIN_REQUIRE_RUNNER(armhf);
  EXPECT_EQ(test_support::run_target(armhf, exe).status, 41);
}

// Local symbols of index tables: those in a table dropped whole and in
// entries merged away leave the symbol table, the others stay, and the
// locals still all come before the first global.
TEST(ArmLinks, UnwindIndexLocalsOfMergedEntriesGo) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .section .text.c,"ax",%progbits
  .globl _start
_start:
  mov r0, #42
  mov r7, #1
  svc #0
  .section .text.d,"ax",%progbits
d_first:
  nop
d_second:
  nop
  .section .text.e,"ax",%progbits
e_start:
  nop
  .section .ARM.exidx.c,"ao",%0x70000001,.text.c
  .reloc ., R_ARM_PREL31, _start
  .word 0, 0x80b0b0b0
  .section .ARM.exidx.d,"ao",%0x70000001,.text.d
d_gone:
  .reloc ., R_ARM_PREL31, d_first
  .word 0, 0x80b0b0b0
d_kept:
  .reloc ., R_ARM_PREL31, d_second
  .word 0, 0x80a8b0b0
  .section .ARM.exidx.e,"ao",%0x70000001,.text.e
e_gone:
  .reloc ., R_ARM_PREL31, e_start
  .word 0, 0x80a8b0b0
)",
                                          "unwind-locals");
  struct Row {
    const char* option;
    uint64_t index_size;
    std::vector<std::string> present, absent;
  };
  const Row rows[] = {
      {"--merge-exidx-entries", 24, {"d_kept"}, {"d_gone", "e_gone"}},
      {"--no-merge-exidx-entries", 40, {"d_gone", "d_kept", "e_gone"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    const std::string exe = dir.file(row.option);
    Command_result linked = quarry({obj, row.option, "-o", exe});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    ASSERT_NE(elf.section(".ARM.exidx"), nullptr);
    EXPECT_EQ(elf.section(".ARM.exidx")->size, row.index_size);
    const std::vector<test_support::Elf_symbol> symbols = elf.symbols();
    auto has = [&](const std::string& name) {
      for (const auto& s : symbols)
        if (s.name == name) return true;
      return false;
    };
    for (const std::string& name : row.present) EXPECT_TRUE(has(name)) << name;
    for (const std::string& name : row.absent) EXPECT_FALSE(has(name)) << name;
    const test_support::Elf_section* symtab = elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    for (size_t i = 0; i < symbols.size(); ++i)
      EXPECT_EQ(symbols[i].bind() == STB_LOCAL, i < symtab->info) << symbols[i].name;
    const test_support::Elf_section& exidx = *elf.section(".ARM.exidx");
    for (const auto& s : symbols)
      if (s.name == "d_kept") {
        // The kept entry moved up over the merged one: the symbol with it.
        EXPECT_EQ(s.value, exidx.addr + (row.index_size == 24 ? 8 : 16));
      }
  }
}

// A static link writes the TLS words of the GOT itself: the
// initial-exec word is the offset from the thread pointer (the variable's
// offset in the block past the TCB, which is aligned as the block is), the
// general-dynamic pair module 1 and the offset in the block; an undefined
// weak variable is at 0, an undefined strong one is reported.
TEST(ArmLinks, StaticTlsGotWords) {
  Temp_dir dir;
  auto fixture = [&](unsigned alignment, const char* weak_name, const std::string& name) {
    return compile_fixture(dir, armhf, Lang::assembler, std::string(start) + R"(
  .data
ie_x:
  .word x(gottpoff)
gd_x:
  .word x(tlsgd)
gd_w:
  .word )" + weak_name + R"((tlsgd)
  .weak w
  .section .tdata,"awT",%progbits
  .balign )" + std::to_string(alignment) + R"(
  .word 0
  .type x, %object
x:
  .word 7
)",
                           name);
  };
  for (unsigned alignment : {4u, 8u, 16u}) {
    SCOPED_TRACE(alignment);
    const std::string exe = dir.file("tls" + std::to_string(alignment));
    Command_result linked = quarry({fixture(alignment, "w", "tls" + std::to_string(alignment)), "-o", exe});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const auto* data = elf.section(".data");
    const auto* got = elf.section(".got");
    ASSERT_NE(data, nullptr);
    ASSERT_NE(got, nullptr);
    const std::string places = elf.section_data(*data);
    const std::string slots = elf.section_data(*got);
    // Each place holds its GOT entry's distance from the place.
    auto slot = [&](unsigned place, unsigned word) {
      const uint32_t entry = static_cast<uint32_t>(data->addr + place) + elf.word(places, place);
      return elf.word(slots, entry - got->addr + 4 * word);
    };
    const uint32_t tcb = alignment > 8 ? alignment : 8;
    EXPECT_EQ(slot(0, 0), 4 + tcb);
    EXPECT_EQ(slot(4, 0), 1u);
    EXPECT_EQ(slot(4, 1), 4u);
    EXPECT_EQ(slot(8, 0), 1u);
    EXPECT_EQ(slot(8, 1), 0u);
  }
  Command_result linked = quarry({fixture(8, "u", "strong"), "-o", dir.file("strong")});
  expect_failure(linked, "error: undefined or discarded symbol u in GOT");
}

// Faults of unwind-index inputs, each named; the link fails.
TEST(ArmLinks, UnwindIndexFaults) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, std::string(start) + R"(
  .section .text.two,"ax",%progbits
  nop
  .section .ARM.exidx.odd,"ao",%0x70000001,.text
  .word 0
  .section .ARM.exidx.two,"ao",%0x70000001,.text.two
  .word 0, 1
  .section .ARM.exidx.again,"ao",%0x70000001,.text.two
  .word 0, 1
  .section .data.x,"aw",%progbits
  .word 1
  .section .ARM.exidx.data,"ao",%0x70000001,.data.x
  .word 0, 1
  .section .notes.x,"",%progbits
  .word 1
  .section .ARM.exidx.notes,"ao",%0x70000001,.notes.x
  .word 0, 1
)",
                                          "faults");
  Command_result linked = quarry({obj, "-o", dir.file("exe")});
  EXPECT_EQ(linked.status, 1);
  const std::string name = obj;
  for (const std::string& message :
       {"error: EXIDX sections .ARM.exidx.again(6) and .ARM.exidx.two(5) both link to text "
        "section.text.two(3) in " +
            name,
        "warning: EXIDX section .ARM.exidx.data(8) links to non-executable section .data.x(7) in " + name,
        "error: EXIDX section .ARM.exidx.notes(10) links to non-allocated section .notes.x(9)  in " + name,
        "error: uneven .ARM.exidx section size in " + name + " section 4"})
    EXPECT_NE(linked.err.find(message), std::string::npos) << message << "\n" << linked.err;

  // A table without a link names its code by its first entry's
  // relocation against a section symbol; one without either links to 0.
  const std::string unlinked = compile_fixture(dir, armhf, Lang::assembler, std::string(start) + R"(
  .section .text.b,"ax",%progbits
  nop
  .section .ARM.exidx.b,"a",%0x70000001
  .reloc ., R_ARM_PREL31, .text.b
  .word 0, 0x80b0b0b0
  .section .ARM.exidx.c,"a",%0x70000001
  .word 0, 0x80b0b0b0
)",
                                               "unlinked");
  linked = quarry({unlinked, "-o", dir.file("unlinked")});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err.find("error: EXIDX section .ARM.exidx.b("), std::string::npos) << linked.err;
  const size_t named = linked.err.find("error: EXIDX section .ARM.exidx.c(");
  ASSERT_NE(named, std::string::npos) << linked.err;
  EXPECT_EQ(linked.err.find(") links to invalid section 0 in " + unlinked + "\n", named), linked.err.find(')', named))
      << linked.err;
}

// The Cortex-A8 fix is the ARMv7-A cores': a BL at a page's last halfword
// after a 32-bit instruction gets a stub for a v7-A input and none for a
// v7-R one.
TEST(ArmLinks, CortexA8FixFollowsTheProfile) {
  const char program[] = R"(
  .syntax unified
  .thumb
  .section .text.a8,"ax",%progbits
  .balign 4096
  .type a8_target,%function
  .thumb_func
a8_target:
  adds r0, r0, #1
  bx lr
  .space 0xff6 - 4
  .global _start
  .type _start,%function
  .thumb_func
_start:
  movs r0, #39
  nop
  add.w r0, r0, #2
  bl a8_target
  movs r7, #1
  svc #0
)";
  Temp_dir dir;
  // Every case is linked and checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing(armhf, test_support::Need::runner);
  for (const char* cpu : {"cortex-a8", "cortex-r4"}) {
    SCOPED_TRACE(cpu);
    const std::string obj = compile_fixture(dir, armhf, Lang::assembler, program, cpu, {std::string("-mcpu=") + cpu});
    const std::string exe = dir.file(std::string(cpu) + ".exe");
    Command_result linked = quarry({obj, "-o", exe});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    // 0x100a: the code and a 4-byte B.W stub; 0x1006: the code alone.
    EXPECT_EQ(elf.section(".text")->size, std::string(cpu) == "cortex-a8" ? 0x100au : 0x1006u);
    if (no_runner.empty()) EXPECT_EQ(test_support::run_target(armhf, exe).status, 42);
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// A Thumb section larger than a branch reaches is a stub group of its own,
// its table behind it out of reach of the erratum branch at its start:
// the branch stays as it is, with a warning that names it, and the
// program runs.
TEST(ArmLinks, CortexA8BranchOutOfItsTablesReachStays) {
  const char program[] = R"(
  .syntax unified
  .thumb
  .section .text.big,"ax",%progbits
  .balign 4096
  .type a8_target,%function
  .thumb_func
a8_target:
  adds r0, r0, #1
  bx lr
  .space 0xff6 - 4
  .global _start
  .type _start,%function
  .thumb_func
_start:
  movs r0, #39
  nop
  add.w r0, r0, #2
  bl a8_target
  movs r7, #1
  svc #0
  .space 17 * 1024 * 1024
)";
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, program, "big");
  const std::string exe = dir.file("big.exe");
  Command_result linked = quarry({obj, "-o", exe});
  std::remove(obj.c_str());
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("warning: " + obj +
                            ": cannot fix the Cortex-A8 erratum of the branch "
                            "at offset 0xffe of section .text.big: its stub is out of reach\n"),
            std::string::npos)
      << linked.err;
  TOOLCHAIN_REQUIRE_RUNNER(armhf);
  EXPECT_EQ(test_support::run_target(armhf, exe).status, 42);
  std::remove(exe.c_str());
}

TEST(ArmLinks, PltWordsInEitherByteOrder) {
  const char call[] = R"(
  .syntax unified
  .text
  .globl f
  .type f, %function
f:
  bl g
  bl h
)";
  struct Form {
    const char* triple;
    bool be8;
  };
  for (const Form& form : {Form{armhf, false}, Form{armeb, false}, Form{armeb, true}}) {
    SCOPED_TRACE(std::string(form.triple) + (form.be8 ? " --be8" : ""));
    Temp_dir dir;
    const std::string obj = compile_fixture(dir, form.triple, Lang::assembler, call, "call");
    const std::string lib = dir.file("lib.so");
    std::vector<std::string> args = {"-shared", obj, "-o", lib};
    if (form.be8) args.push_back("--be8");
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(lib);
    const std::string plt = elf.section_data(*elf.section(".plt"));
    ASSERT_EQ(plt.size(), 20u + 2 * 12);
    // BE8 instructions are little-endian, the data word stays big-endian.
    auto insn = [&](size_t at) {
      const uint32_t w = elf.word(plt, at);
      return form.be8 ? __builtin_bswap32(w) : w;
    };
    const uint32_t first[] = {0xe52de004, 0xe59fe004, 0xe08fe00e, 0xe5bef008};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(insn(4 * i), first[i]);
    // The data word reaches .got.plt from the first entry's fourth word.
    const auto* got_plt = elf.section(".got");
    ASSERT_NE(got_plt, nullptr);
    EXPECT_EQ(elf.word(plt, 16), got_plt->addr - (elf.section(".plt")->addr + 16));
    EXPECT_EQ(insn(20) & 0xffffff00u, 0xe28fc600u);
    EXPECT_EQ(insn(28) & 0xfffff000u, 0xe5bcf000u);
  }
}

TEST(ArmLinks, NaclNoteSelectsTheNaclFlavour) {
  Temp_dir dir;
  const std::string note = R"(
  .section .note.NaCl.ABI.arm, "a", %note
  .balign 4
  .long 5, 4, 1
  .asciz "NaCl"
  .balign 4
  .asciz "arm"
  .balign 4
)";
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, start + note, "nacl");
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  // Code at the NaCl load address, in 64 KiB pages.
  Elf_file elf = Elf_file::load(exe);
  EXPECT_EQ(elf.entry(), 0x20000u);
  for (const auto& s : elf.segments())
    if (s.type == PT_LOAD) EXPECT_EQ(s.align, 0x10000u);
}

TEST(ArmLinks, VersionListsTheFormats) {
  Command_result r = quarry({"-V"});
  for (const char* name :
       {"elf32-littlearm", "elf32-bigarm", "elf32-littlearm-nacl", "elf32-bigarm-nacl", "armelf", "armelfb"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
}

TEST(ArmLinks, RefusedLinks) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, start, "start");
  const std::string exe = dir.file("exe");
  expect_failure(quarry({"--target1-abs", "--target1-rel", obj, "-o", exe}),
                 "Cannot use both --target1-abs and --target1-rel.");
  expect_failure(quarry({"--be8", obj, "-o", exe}), "BE8 images only valid in big-endian mode.");
  ASSERT_EQ(quarry({obj, "-o", exe}).status, 0);
  expect_failure(quarry({exe, "-o", dir.file("again")}), ": unsupported ELF file type 2");
  // Merged code has no single place a branch could be sent to.
  const std::string merged = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .text
  .globl _start
_start:
  bl .Lm
  .section .text.m,"axM",%progbits,4
.Lm:
  .word 0xe12fff1e
)",
                                             "merged");
  expect_failure(quarry({merged, "-o", dir.file("merged")}),
                 "cannot handle branch to local 2 in a merged section .text.m");
  // A TLS access to an IFUNC symbol (the assembler makes f STT_TLS; the
  // fixture turns it into STT_GNU_IFUNC), once per record.
  const std::string tls = compile_fixture(dir, armhf, Lang::assembler,
                                          std::string(start) +
                                              "  .globl f\nf:\n  bx lr\n  .data\n  .word f(tlsgd)\n"
                                              "  .word f(gottpoff)\n",
                                          "tls_ifunc");
  std::string bytes = test_support::read_file(tls);
  const Elf_file elf(bytes);
  const test_support::Elf_section* symtab = elf.section(".symtab");
  ASSERT_NE(symtab, nullptr);
  const std::vector<test_support::Elf_symbol> symbols = elf.symbols();
  for (size_t i = 0; i < symbols.size(); ++i)
    if (symbols[i].name == "f") bytes[symtab->offset + 16 * i + 12] = static_cast<char>(symbols[i].bind() << 4 | 10);
  test_support::write_file(tls, bytes);
  for (const char* kind : {"-static", "-shared"}) {
    SCOPED_TRACE(kind);
    const Command_result r = quarry({kind, tls, "-o", dir.file("tls")});
    expect_failure(r, "tls_ifunc.o: unsupported TLS reloc 104 for IFUNC symbol");
    expect_failure(r, "tls_ifunc.o: unsupported TLS reloc 107 for IFUNC symbol");
  }
}

// -r and --emit-relocs: a relocation against a section symbol names the
// output section's symbol, and under -r the addend in the field grows by
// the input section's place in the output section (data words and the
// instruction fields alike); MOVT cannot say that part of a moved value.
TEST(ArmLinks, RelocatableLinks) {
  Temp_dir dir;
  const std::string first = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .text
  .globl _start
  .type _start, %function
_start:
  bl exit_42
  nop
  nop
  nop
)",
                                            "first");
  const std::string second = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .text
  .globl exit_42
  .type exit_42, %function
exit_42:
  ldr r1, .Lword
  ldr r0, [r1]
  .reloc ., R_ARM_CALL, .text
  .inst 0xeb000003
  .reloc ., R_ARM_NONE
  nop
.Lword:
  .word value
.Lexit:
  mov r7, #1
  svc #0
  .data
value:
  .word 42
  .word .Lexit
)",
                                             "second");
  const std::string combined = dir.file("combined.o");
  Command_result linked = quarry({"-r", first, second, "-o", combined});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(combined);
  const auto symbols = elf.symbols();
  auto names_text = [&](const Elf_reloc& r) {
    return r.sym < symbols.size() && symbols[r.sym].type() == STT_SECTION &&
           elf.sections()[symbols[r.sym].section].name == ".text";
  };
  // .Lexit is 20 bytes into the second .text, which starts 16 bytes in.
  const std::string data = elf.section_data(*elf.section(".data"));
  EXPECT_EQ(elf.word(data, 4), 16u + 20u);
  const auto data_relocs = elf.relocs(*elf.section(".rel.data"));
  ASSERT_EQ(data_relocs.size(), 1u);
  EXPECT_EQ(data_relocs[0].offset, 4u);
  EXPECT_TRUE(names_text(data_relocs[0]));
  // BL .text+12 (to .Lexit) becomes BL .text+16+12; the R_ARM_NONE
  // without a symbol goes.
  const std::string text = elf.section_data(*elf.section(".text"));
  EXPECT_EQ(elf.word(text, 24), 0xeb000007u);
  bool call = false;
  for (const Elf_reloc& r : elf.relocs(*elf.section(".rel.text"))) {
    EXPECT_NE(r.type, R_ARM_NONE);
    if (r.type == R_ARM_CALL && r.offset == 24) call = names_text(r);
  }
  EXPECT_TRUE(call);
  // The combined object links and runs.
  const std::string exe = dir.file("exe");
  linked = quarry({combined, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;

  // --emit-relocs keeps the record without a symbol.
  const std::string kept = dir.file("kept");
  linked = quarry({"--emit-relocs", first, second, "-o", kept});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file final_elf = Elf_file::load(kept);
  bool none_kept = false;
  for (const Elf_reloc& r : final_elf.relocs(*final_elf.section(".rel.text"))) none_kept |= r.type == 0 && r.sym == 0;
  EXPECT_TRUE(none_kept);

  const std::string movt = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .text
  nop
  .reloc ., R_ARM_MOVT_ABS, .text
  movt r0, #0
)",
                                           "movt");
  expect_failure(quarry({"-r", first, movt, "-o", dir.file("movt.o")}),
                 "cannot handle R_ARM_MOVT_ABS in a relocatable link");

  TOOLCHAIN_REQUIRE_RUNNER(armhf);
  EXPECT_EQ(test_support::run_target(armhf, exe).status, 42);
}

// An object has room for one attribute set: the first section speaks for
// it, and the second is named.
TEST(ArmLinks, SecondAttributesSectionIsIgnoredWithAWarning) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, std::string(start) + R"(
  .section .ARM.attributes.extra, "", %0x70000003
  .byte 0x41
  .long 0x11
  .asciz "aeabi"
  .byte 1
  .long 7
  .byte 6, 1
)",
                                          "two");
  const std::string exe = dir.file("exe");
  Command_result r = quarry({obj, "-o", exe});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("more than one attributes section; the first one is used"), std::string::npos) << r.err;
  // The assembler puts its own section after this one: ARMv4 (the value 1
  // written here) is what the output says.
  Command_result shown = run({test_support::program_path("hexlens"), "-A", exe});
  EXPECT_NE(shown.out.find("Tag_CPU_arch: v4\n"), std::string::npos) << shown.out;
}

TEST(ArmLinks, NonPicRelocationReportedOncePerSection) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, R"(
  .data
  .short local + 2
  .short local + 4
local:
  .long 0
)",
                                          "abs16");
  Command_result r = quarry({"-shared", obj, "-o", dir.file("lib.so")});
  expect_failure(r, "requires unsupported dynamic reloc R_ARM_ABS16; recompile with -fPIC");
  EXPECT_EQ(r.err.find("R_ARM_ABS16", r.err.find("R_ARM_ABS16") + 1), std::string::npos) << r.err;
}

TEST(ArmLinks, ConditionalThumbBranchToPlt) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, armhf, Lang::assembler, R"(
  .syntax unified
  .thumb
  .text
  .globl f
  .type f, %function
  .thumb_func
f:
  cmp r0, #0
  bne.w puts
  bx lr
)",
                                          "bne");
  expect_failure(quarry({"-shared", obj, "-o", dir.file("lib.so")}),
                 "conditional branch to PLT in THUMB-2 not supported yet.");
}

// R_ARM_LDR_PC_G0 writes the distance to the word into the LDR's
// offset, with the U bit for its sign; left unapplied the LDR would load
// its own encoding (exit status 8).
TEST(ArmLinks, LdrPcG0LoadsItsWord) {
  const char before[] = R"(
  .syntax unified
  .arm
  .text
  .word 0
val_before:
  .word 42
)";
  const char entry[] = R"(
  .globl _start
  .type _start, %function
_start:
  .reloc ., R_ARM_LDR_PC_G0, )";
  const char program[] = R"(
  ldr r0, [pc, #-8]
  mov r7, #1
  svc #0
val_after:
  .word 42
)";
  Temp_dir dir;
  // Every case is linked and checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing(armhf, test_support::Need::runner);
  for (const char* target : {"val_after", "val_before"}) {
    const std::string source = std::string(before) + entry + target + program;
    const std::string obj = compile_fixture(dir, armhf, Lang::assembler, source, target);
    for (const char* flag : {"", "--emit-relocs"}) {
      SCOPED_TRACE(std::string(target) + " " + flag);
      const std::string exe = dir.file(std::string(target) + flag);
      std::vector<std::string> args = {obj, "-o", exe};
      if (*flag != '\0') args.push_back(flag);
      Command_result linked = quarry(args);
      ASSERT_EQ(linked.status, 0) << linked.err;
      EXPECT_EQ(linked.err, "");
      if (no_runner.empty()) EXPECT_EQ(test_support::run_target(armhf, exe).status, 42);
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

TEST(ArmLinks, HardAndSoftFloatArgumentsDoNotMix) {
  Temp_dir dir;
  const std::string source = "double half(double x) { return x / 2; }\n";
  const std::string hard = compile_fixture(dir, armhf, Lang::c, source, "hard", {"-mfloat-abi=hard"});
  const std::string soft = compile_fixture(dir, armhf, Lang::c, "double twice(double x) { return x * 2; }\n", "soft",
                                           {"-mfloat-abi=softfp"});
  expect_failure(quarry({"-shared", soft, hard, "-o", dir.file("lib.so")}),
                 "uses VFP register arguments, output does not");
  EXPECT_EQ(quarry({"-shared", "--no-warn-mismatch", soft, hard, "-o", dir.file("lib.so")}).status, 0);
}

// A general-dynamic reference to a thread-local variable no input defines
// is reported as an undefined reference, an error or (with
// --warn-unresolved-symbols) a warning after which the link goes on.
TEST(ArmLinks, UndefinedThreadLocalReferenceIsReported) {
  Temp_dir dir;
  const std::string obj =
      compile_fixture(dir, armhf, Lang::assembler, std::string(start) + "  .word missing_tls(tlsgd)\n", "tls");
  for (bool warn : {false, true}) {
    SCOPED_TRACE(warn ? "warn" : "error");
    std::vector<std::string> args = {obj, "-o", dir.file("exe")};
    if (warn) args.insert(args.begin(), "--warn-unresolved-symbols");
    Command_result linked = quarry(args);
    EXPECT_EQ(linked.status, warn ? 0 : 1) << linked.err;
    EXPECT_NE(linked.err.find(std::string(warn ? "warning" : "error") + ": undefined reference to 'missing_tls'"),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
  }
}

}  // namespace
