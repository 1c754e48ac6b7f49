// PowerPC links that need no C library: freestanding programs of the three
// Debian ports (ELFv2 little-endian, ELFv1 big-endian with descriptors,
// 32-bit) and big-endian ELFv2, run under qemu; the GOT and TOC, the
// save/restore routines, the static IRELATIVE bounds, a call-free shared
// library's dynamic relocations and the TLS sequences relaxed in an
// executable, checked with the test reader; and the messages of inputs the
// back end refuses.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "tests/quarry-ppc-start.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_PPC64_ADDR16_HA;
using quarry::elf::R_PPC64_ADDR16_LO;
using quarry::elf::R_PPC64_ADDR64;
using quarry::elf::R_PPC64_REL16_HA;
using quarry::elf::R_PPC64_REL16_LO;
using quarry::elf::R_PPC64_RELATIVE;
using quarry::elf::R_PPC64_TPREL64;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::quarry;
using test_support::read_file;
using test_support::Temp_dir;
using test_support::write_file;

const char ppc64le[] = "powerpc64le-linux-gnu";
const char ppc64[] = "powerpc64-linux-gnu";
const char ppc32[] = "powerpc-linux-gnu";

// _start of the 64-bit ABIs (quarry-ppc-start.h) and of 32-bit code.
using ppc_start::start_elfv1;
using ppc_start::start_elfv2;
const char start_32[] = R"(
  .text
  .globl _start
_start:
  bl main
  li 0, 1
  sc
)";

// Globals through the TOC (and .toc words under -fPIC), a function pointer,
// a jump table and calls; the sum is 42.
const char program[] = R"(
int counter = 5;
static int table[4] = {1, 2, 3, 4};
int (*fp)(int);
__attribute__((noinline)) static int twice(int x) { return 2 * x; }
__attribute__((noinline)) int pick(int k) {
  switch (k) {
    case 0: return 3; case 1: return 7; case 2: return 11; case 3: return 13;
    case 4: return 17; case 5: return 19; default: return 0;
  }
}
int main(void) {
  fp = twice;
  int s = 0;
  for (int i = 0; i < 4; i++) s += table[i];
  s += fp(counter);
  s += pick(counter);
  return s + 3;
}
)";

struct Port {
  const char* name;
  const char* triple;
  const char* start;
  std::vector<std::string> flags;
  unsigned abi;  // e_flags & 3 of the output
};

const Port ports[] = {
    {"ppc64le", ppc64le, start_elfv2, {}, 2},
    {"ppc64_elfv1", ppc64, start_elfv1, {}, 1},
    {"ppc64_elfv2", ppc64, start_elfv2, {"-mabi=elfv2"}, 2},
    {"ppc32", ppc32, start_32, {}, 0},
};

void expect_failure(const Command_result& r, const std::string& message) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
}

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const Elf_symbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

class PpcPrograms : public testing::TestWithParam<Port> {};

TEST_P(PpcPrograms, FreestandingProgramsRun) {
  const Port& port = GetParam();
  // Fixed-address code (ADDR16_HA/LO on 32-bit), the TOC's .toc words,
  // the 32-bit GOT through GOT16, and unoptimised code.
  const std::vector<std::vector<std::string>> variants = {
      {"-O2", "-fno-pic"}, {"-O2", "-fPIC", "-msecure-plt"}, {"-O0", "-fno-pic"}};
  Temp_dir dir;
  const std::string start = compile_fixture(dir, port.triple, Lang::assembler, port.start, "start", port.flags);
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(port.triple, test_support::Need::runner);
  for (const auto& variant : variants) {
    SCOPED_TRACE(variant[0] + " " + variant[1]);
    std::vector<std::string> flags = port.flags;
    for (const std::string& flag : variant)
      if (flag != "-msecure-plt" || std::string(port.triple) == ppc32) flags.push_back(flag);
    flags.push_back("-ffreestanding");
    const std::string obj = compile_fixture(dir, port.triple, Lang::c, program, "program", flags);
    const std::string exe = dir.file("program");
    Command_result linked = quarry({start, obj, "-o", exe});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);
    EXPECT_EQ(elf.flags() & 3, port.abi);
    EXPECT_EQ(elf.entry() >> 28, 1u);  // the text segment starts at 0x10000000
    if (!no_runner.empty()) continue;
    Command_result ran = test_support::run_target(port.triple, exe);
    EXPECT_EQ(ran.status, 42) << ran.command << "\n" << ran.err;
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

INSTANTIATE_TEST_SUITE_P(Ports, PpcPrograms, testing::ValuesIn(ports),
                         [](const testing::TestParamInfo<Port>& info) { return info.param.name; });

// The TOC base: .got is 256-aligned, its first doubleword is .got + 0x8000,
// and .TOC. names the same address; .toc joins .got, .tocx does not.
TEST(PpcLinks, TocBaseHeadsTheGot) {
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string obj =
      compile_fixture(dir, ppc64le, Lang::c, program, "program", {"-O2", "-fPIC", "-ffreestanding"});
  const std::string extra =
      compile_fixture(dir, ppc64le, Lang::assembler, "  .section .tocx, \"aw\"\n  .quad 7\n", "tocx");
  const std::string exe = dir.file("program");
  Command_result linked = quarry({start, obj, extra, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const auto* got = elf.section(".got");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->addralign, 256u);
  EXPECT_GT(got->size, 8u);  // the header and the program's .toc words
  const std::string data = elf.section_data(*got);
  uint64_t first = 0;
  for (int i = 7; i >= 0; --i) first = first << 8 | static_cast<unsigned char>(data[i]);
  EXPECT_EQ(first, got->addr + 0x8000);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* toc = find_symbol(symbols, ".TOC.");
  ASSERT_NE(toc, nullptr);
  EXPECT_EQ(toc->value, got->addr + 0x8000);
  EXPECT_EQ(elf.section(".toc"), nullptr);
  EXPECT_NE(elf.section(".tocx"), nullptr);
}

class PpcLinksPpc64 : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, PpcLinksPpc64, testing::Values(ppc64le, ppc64), test_support::Triple_case_name());

// A fixed-address ELFv2 program loads .TOC. absolutely: the addis r2,r12 /
// addi r2,r2 pair of the global entry becomes lis r2 / addi r2,r2, to the
// same address in either byte order; a shared library keeps the pair.
// Relocations emitted beside describe the code as written: the absolute
// halves of .TOC. with addend 0, or the pair as compiled.
TEST_P(PpcLinksPpc64, TocSetupBecomesAbsoluteInExecutables) {
  const char* triple = GetParam();
  Temp_dir dir;
  const std::string start = compile_fixture(dir, triple, Lang::assembler, start_elfv2, "start", {"-mabi=elfv2"});
  const std::string obj = compile_fixture(dir, triple, Lang::c, "int main(void) { return 42; }\n", "main",
                                          {"-O2", "-ffreestanding", "-mabi=elfv2"});
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner = test_support::target_missing(triple, test_support::Need::runner);
  for (bool shared : {false, true}) {
    const std::string out = dir.file(shared ? "lib.so" : "exe");
    std::vector<std::string> args = {"--emit-relocs", start, obj, "-o", out};
    if (shared) args.insert(args.begin(), "-shared");
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(out);
    const std::vector<Elf_symbol> symbols = elf.symbols();
    const Elf_symbol* entry = find_symbol(symbols, "_start");
    const Elf_symbol* toc = find_symbol(symbols, ".TOC.");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(toc, nullptr);
    const auto* text = elf.section(".text");
    const std::string code = elf.section_data(*text);
    const uint32_t first = elf.word(code, entry->value - text->addr);
    const uint32_t second = elf.word(code, entry->value - text->addr + 4);
    const uint64_t target = shared ? toc->value - entry->value : toc->value;
    EXPECT_EQ(first >> 16, shared ? 0x3c4cu : 0x3c40u);
    EXPECT_EQ(second >> 16, 0x3842u);
    const int64_t loaded =
        (static_cast<int64_t>(static_cast<int16_t>(first & 0xffff)) << 16) + static_cast<int16_t>(second & 0xffff);
    EXPECT_EQ(static_cast<uint64_t>(loaded), target);
    const int64_t d = std::string(triple) == ppc64 ? 2 : 0;
    int described = 0;
    for (const auto& rel : elf.relocs(*elf.section(".rela.text"))) {
      const int64_t at = static_cast<int64_t>(rel.offset - entry->value) - d;
      if (at != 0 && at != 4) continue;
      ++described;
      EXPECT_EQ(symbols.at(rel.sym).name, ".TOC.");
      if (shared) {
        EXPECT_EQ(rel.type, at == 0 ? R_PPC64_REL16_HA : R_PPC64_REL16_LO);
        EXPECT_EQ(rel.addend, at + d);
      } else {
        EXPECT_EQ(rel.type, at == 0 ? R_PPC64_ADDR16_HA : R_PPC64_ADDR16_LO);
        EXPECT_EQ(rel.addend, 0);
      }
    }
    EXPECT_EQ(described, 2);
    if (!shared) {
      if (!no_runner.empty()) continue;
      EXPECT_EQ(test_support::run_target(triple, out).status, 42);
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// TOC optimisation, on by default: GOT and TOC accesses within 16 bits of
// r2 lose their addis, and an ld of a .toc word becomes the addi of the
// address the word holds. Both outputs run; --no-toc-optimize keeps the
// code as compiled.
TEST(PpcLinks, TocOptimisation) {
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string obj =
      compile_fixture(dir, ppc64le, Lang::c, program, "program", {"-O2", "-fPIC", "-mcmodel=large", "-ffreestanding"});
  const std::string optimised = dir.file("optimised");
  const std::string plain = dir.file("plain");
  ASSERT_EQ(quarry({start, obj, "-o", optimised}).status, 0);
  ASSERT_EQ(quarry({start, obj, "--no-toc-optimize", "-o", plain}).status, 0);
  Elf_file a = Elf_file::load(optimised);
  Elf_file b = Elf_file::load(plain);
  const std::string code_a = a.section_data(*a.section(".text"));
  const std::string code_b = b.section_data(*b.section(".text"));
  ASSERT_EQ(code_a.size(), code_b.size());
  int nopped = 0, ld_to_addi = 0, other = 0;
  for (size_t at = 0; at + 4 <= code_a.size(); at += 4) {
    const uint32_t wa = a.word(code_a, at), wb = b.word(code_b, at);
    if (wa == wb) continue;
    if (wa == 0x60000000 && (wb & 0xfc1f0000) == 0x3c020000)
      ++nopped;
    else if ((wb >> 26) == 58 && (wa >> 26) == 14)
      ++ld_to_addi;
    else if ((wa & 0x001f0000) != 0x00020000)  // anything else only takes r2 as base
      ++other;
  }
  EXPECT_GE(nopped, 1);
  EXPECT_GE(ld_to_addi, 1);
  EXPECT_EQ(other, 0);
  TOOLCHAIN_REQUIRE_RUNNER(ppc64le);
  EXPECT_EQ(test_support::run_target(ppc64le, optimised).status, 42);
  EXPECT_EQ(test_support::run_target(ppc64le, plain).status, 42);
}

// An lwa through a .toc word keeps its load; an addis off another register
// than r2 warns with its word and leaves the object's .toc alone.
TEST(PpcLinks, TocWordsTheOptimisationMustKeep) {
  const char lwa[] = R"(
  .abiversion 2
  .section .toc, "aw"
.LC0:
  .quad value
  .data
  .globl value
value:
  .long 42
  .text
  .globl _start
_start:
0:addis 2, 12, .TOC.-0b@ha
  addi 2, 2, .TOC.-0b@l
  addis 3, 2, .LC0@toc@ha
  lwa 3, .LC0@toc@l(3)
  li 0, 1
  sc
)";
  const char odd[] = R"(
  .abiversion 2
  .section .toc, "aw"
.LC1:
  .quad other
  .data
other:
  .long 1
  .text
  .globl f
f:
  addis 3, 5, .LC1@toc@ha
  ld 3, .LC1@toc@l(3)
  blr
)";
  Temp_dir dir;
  const std::string lwa_obj = compile_fixture(dir, ppc64le, Lang::assembler, lwa, "lwa");
  const std::string odd_obj = compile_fixture(dir, ppc64le, Lang::assembler, odd, "odd");
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({lwa_obj, odd_obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("odd.o: toc optimization is not supported for 0x3c650000 instruction"), std::string::npos)
      << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const auto* text = elf.section(".text");
  const std::string code = elf.section_data(*text);
  const size_t start = find_symbol(symbols, "_start")->value - text->addr;
  EXPECT_EQ(elf.word(code, start + 12) >> 26, 58u);  // still lwa
  const size_t f = find_symbol(symbols, "f")->value - text->addr;
  EXPECT_EQ(elf.word(code, f) >> 16, 0x3c65u);  // addis r3,r5 kept
  EXPECT_EQ(elf.word(code, f + 4) >> 26, 58u);  // and its ld
}

// A run starts at the first routine referred to and falls through to its
// family's tail; only the routines referred to get symbols.
TEST(PpcLinks, SaveRestoreRoutines) {
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string obj =
      compile_fixture(dir, ppc64le, Lang::c, "int main(void) { return 42; }\n", "main", {"-O2", "-ffreestanding"});
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({start, obj, "-u", "_savegpr0_20", "-u", "_savevr_31", "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* gpr = find_symbol(symbols, "_savegpr0_20");
  const Elf_symbol* vr = find_symbol(symbols, "_savevr_31");
  ASSERT_NE(gpr, nullptr);
  ASSERT_NE(vr, nullptr);
  EXPECT_EQ(gpr->size, 4u);
  EXPECT_EQ(gpr->type(), STT_FUNC);
  EXPECT_EQ(gpr->other & 3, STV_HIDDEN);
  EXPECT_EQ(vr->size, 12u);
  EXPECT_EQ(find_symbol(symbols, "_savegpr0_21"), nullptr);
  const auto* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  const std::string code = elf.section_data(*text);
  const size_t at = gpr->value - text->addr;
  // std r20,-96(r1) ... std r30,-16(r1), then std r31,-8(r1); std r0,16(r1); blr.
  EXPECT_EQ(elf.word(code, at), 0xf801ff00u + 0x200008u * 20);
  EXPECT_EQ(elf.word(code, at + 40), 0xf801ff00u + 0x200008u * 30);
  EXPECT_EQ(elf.word(code, at + 44), 0xf801ff00u + 0x200008u * 31);
  EXPECT_EQ(elf.word(code, at + 48), 0xf8010010u);
  EXPECT_EQ(elf.word(code, at + 52), 0x4e800020u);
  // li r12,-16; stvx v31,r12,r0; blr.
  const size_t vat = vr->value - text->addr;
  EXPECT_EQ(elf.word(code, vat), 0x3980fe00u + 16 * 31);
  EXPECT_EQ(elf.word(code, vat + 4), 0x7c0c01ceu + 0x200000u * 31);
  EXPECT_EQ(elf.word(code, vat + 8), 0x4e800020u);

  // A relocatable link leaves them to the final one.
  const std::string partial = dir.file("partial.o");
  Command_result relocatable = quarry({"-r", obj, "-u", "_savegpr0_20", "-o", partial});
  ASSERT_EQ(relocatable.status, 0) << relocatable.err;
  const std::vector<Elf_symbol> partial_symbols = Elf_file::load(partial).symbols();
  const Elf_symbol* left = find_symbol(partial_symbols, "_savegpr0_20");
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->shndx, SHN_UNDEF);
}

// Code that saves and restores r14-r31 through the routines runs: the
// restore loads the link register and returns to the caller.
TEST(PpcLinks, SaveRestoreCallsRun) {
  const char saver[] = R"(
  .abiversion 2
  .text
  .globl saver
  .type saver, @function
saver:
  mflr 0
  bl _savegpr0_14
  li 14, 99
  li 3, 42
  b _restgpr0_14
)";
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string asm_obj = compile_fixture(dir, ppc64le, Lang::assembler, saver, "saver");
  const std::string obj = compile_fixture(dir, ppc64le, Lang::c,
                                          "int saver(void);\nint main(void) { register long r14 asm(\"r14\") = 7;\n"
                                          "  asm volatile(\"\" : \"+r\"(r14));\n  int v = saver();\n"
                                          "  asm volatile(\"\" : \"+r\"(r14));\n  return r14 == 7 ? v : 1; }\n",
                                          "main", {"-O2", "-ffreestanding"});
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({start, obj, asm_obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  TOOLCHAIN_REQUIRE_RUNNER(ppc64le);
  Command_result ran = test_support::run_target(ppc64le, exe);
  EXPECT_EQ(ran.status, 42) << ran.command << "\n" << ran.err;
}

// A static link without IFUNCs: the bounds of the IRELATIVE relocations
// the start-up code applies are both 0, and absent when not referenced.
TEST(PpcLinks, StaticIrelativeBoundsAreZero) {
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string refs = compile_fixture(dir, ppc64le, Lang::assembler,
                                           "  .data\n  .quad __rela_iplt_start\n  .quad __rela_iplt_end\n", "refs");
  const std::string obj =
      compile_fixture(dir, ppc64le, Lang::c, "int main(void) { return 42; }\n", "main", {"-O2", "-ffreestanding"});
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({"-static", start, obj, refs, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::vector<Elf_symbol> symbols = Elf_file::load(exe).symbols();
  for (const char* name : {"__rela_iplt_start", "__rela_iplt_end"}) {
    const Elf_symbol* s = find_symbol(symbols, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->value, 0u) << name;
  }
  Command_result bare = quarry({"-static", start, obj, "-o", exe});
  ASSERT_EQ(bare.status, 0) << bare.err;
  const std::vector<Elf_symbol> bare_symbols = Elf_file::load(exe).symbols();
  EXPECT_EQ(find_symbol(bare_symbols, "__rela_iplt_start"), nullptr);
}

// A shared library without calls: RELATIVE for pointers to local data and
// for .toc words naming it, ADDR64 for preemptible data, TPREL64 for an
// initial-exec thread-local variable.
TEST(PpcLinks, SharedLibraryDynamicRelocations) {
  const char library[] = R"(
static int local_var = 1;
int global_var = 2;
int *local_ptr = &local_var;
int *global_ptr = &global_var;
__attribute__((tls_model("initial-exec"))) __thread int tls_var;
int get(void) { return *local_ptr + *global_ptr + tls_var + local_var; }
)";
  for (const char* triple : {ppc64le, ppc64}) {
    SCOPED_TRACE(triple);
    Temp_dir dir;
    // The large code model reaches every variable through a .toc word.
    const std::string obj =
        compile_fixture(dir, triple, Lang::c, library, "lib", {"-O2", "-fPIC", "-mcmodel=large", "-ffreestanding"});
    const std::string lib = dir.file("lib.so");
    Command_result linked = quarry({"-shared", obj, "-o", lib});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(lib);
    const auto* rela = elf.section(".rela.dyn");
    ASSERT_NE(rela, nullptr);
    int relative = 0, addr64 = 0, tprel64 = 0;
    for (const auto& r : elf.relocs(*rela)) {
      relative += r.type == R_PPC64_RELATIVE && r.sym == 0;
      addr64 += r.type == R_PPC64_ADDR64 && r.sym != 0;
      tprel64 += r.type == R_PPC64_TPREL64;
    }
    EXPECT_GE(relative, 2);  // local_ptr, and the .toc word of local_var
    EXPECT_GE(addr64, 2);    // global_ptr, and the .toc word of global_var
    EXPECT_EQ(tprel64, 1);
  }
}

// A map file of a position-independent link lists the .branch_lt
// relocations the linker adds to .rela.dyn, for both ABIs.
TEST(PpcLinks, MapFilesOfDynamicLinks) {
  const char source[] =
      "int global_var = 2;\nint *global_ptr = &global_var;\nint ext(void);\n"
      "int get(void) { return *global_ptr + ext(); }\n";
  for (const char* triple : {ppc64le, ppc64}) {
    Temp_dir dir;
    const std::string ext = compile_fixture(dir, triple, Lang::c, "int ext(void) { return 1; }\n", "ext",
                                            {"-O2", "-fPIC", "-ffreestanding"});
    const std::string lib = dir.file("libext.so");
    Command_result made = quarry({"-shared", ext, "-o", lib});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string obj = compile_fixture(dir, triple, Lang::c, source, "use", {"-O2", "-fPIC", "-ffreestanding"});
    for (const char* kind : {"-shared", "-pie"}) {
      SCOPED_TRACE(std::string(triple) + " " + kind);
      const std::string map = dir.file("out.map");
      Command_result linked = quarry({kind, "-e", "get", "-Map", map, obj, lib, "-o", dir.file("out")});
      ASSERT_EQ(linked.status, 0) << linked.err;
      const std::string text = read_file(map);
      EXPECT_NE(text.find(".rela.dyn"), std::string::npos) << text;
      EXPECT_NE(text.find("** dynamic relocs"), std::string::npos) << text;
    }
  }
}

// ELFv1 descriptors of code in a group that another object supplies go with
// that code: no dynamic relocation for their words, and the symbols that
// name them, local or global, are not written. The kept copy's stay.
TEST(PpcLinks, DescriptorsOfDiscardedCodeAreDropped) {
  const char group[] = R"(
  .section .text.foo, "axG", @progbits, foo, comdat
  .weak .foo
.foo:
.Lcode:
  li 3, 1
  blr
  .section .opd, "aw"
  .p2align 3
  .weak foo
foo:
  .quad .foo, .TOC.@tocbase, 0
)";
  const std::string second = std::string(group) + R"(
  .globl bar
bar:
  .quad .Lcode, .TOC.@tocbase, 0
lbar:
  .quad .Lcode, .TOC.@tocbase, 0
  .globl baz
baz:
  .quad .Lbaz, .TOC.@tocbase, 0
  .text
.Lbaz:
  blr
)";
  Temp_dir dir;
  const std::string a = compile_fixture(dir, ppc64, Lang::assembler, group, "a");
  const std::string b = compile_fixture(dir, ppc64, Lang::assembler, second, "b");
  const std::string lib = dir.file("lib.so");
  Command_result linked = quarry({"-shared", a, b, "-o", lib});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(lib);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  EXPECT_NE(find_symbol(symbols, "foo"), nullptr);
  EXPECT_NE(find_symbol(symbols, "baz"), nullptr);
  EXPECT_EQ(find_symbol(symbols, "bar"), nullptr);
  EXPECT_EQ(find_symbol(symbols, "lbar"), nullptr);
  EXPECT_EQ(find_symbol(elf.symbols(SHT_DYNSYM), "bar"), nullptr);  // .dynsym
  // foo's and baz's code addresses and TOC pointers, nothing of b's foo,
  // bar or lbar.
  const auto* rela = elf.section(".rela.dyn");
  ASSERT_NE(rela, nullptr);
  int relative = 0, others = 0;
  for (const auto& r : elf.relocs(*rela)) {
    if (r.type == R_PPC64_RELATIVE && r.sym == 0)
      ++relative;
    else
      ++others;
  }
  EXPECT_EQ(relative, 4);
  EXPECT_EQ(others, 0);
  // An executable of the same inputs links as well.
  Command_result exe = quarry({"-e", "baz", a, b, "-o", dir.file("exe")});
  EXPECT_EQ(exe.status, 0) << exe.err;
}

// ELFv1 code calls functions by their descriptors in .opd: identical-code
// folding compares the code the descriptors name, so callers of folded
// functions fold too, and their descriptors then share one entry address.
TEST(PpcLinks, FoldingFollowsDescriptors) {
  const char source[] = R"(
__attribute__((noinline)) int f1(int x) { return x * 7 + 3; }
__attribute__((noinline)) int f2(int x) { return x * 7 + 3; }
__attribute__((noinline)) int a1(int x) { return f1(x) + 1; }
__attribute__((noinline)) int a2(int x) { return f2(x) + 1; }
int use(int x) { return a1(x) + a2(x); }
)";
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, ppc64, Lang::c, source, "icf", {"-O2", "-ffunction-sections"});
  const std::string exe = dir.file("icf");
  Command_result linked = quarry({"--icf=all", "--print-icf-sections", "-e", "use", obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("folding section '.text.a2' in file"), std::string::npos) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const auto* opd = elf.section(".opd");
  ASSERT_NE(opd, nullptr);
  const std::string data = elf.section_data(*opd);
  auto entry = [&](const char* name) {
    const Elf_symbol* symbol = find_symbol(symbols, name);
    if (symbol == nullptr || symbol->value < opd->addr || symbol->value + 8 > opd->addr + opd->size) return uint64_t{0};
    const size_t at = symbol->value - opd->addr;
    return uint64_t{elf.word(data, at)} << 32 | elf.word(data, at + 4);
  };
  EXPECT_NE(entry("a1"), 0u);
  EXPECT_EQ(entry("a1"), entry("a2"));
  EXPECT_EQ(entry("f1"), entry("f2"));
  EXPECT_NE(entry("a1"), entry("f1"));
}

// .glink's lazy-binding resolver moves the link register while it finds
// its own address: its unwind record says where the return address is
// meanwhile, and covers the resolver's code from its first instruction.
TEST(PpcLinks, GlinkUnwindRecords) {
  struct Case {
    const char* triple;
    std::vector<std::string> flags;
    const char* steps;         // the resolver record's instructions, in order
    uint32_t first_word_mask;  // of the instruction the record starts at
    uint32_t first_word;
  };
  const Case cases[] = {
      {ppc64le,
       {},
       "advance_loc: 4|r65 in r0|advance_loc: 28|restore_extended: r65",
       0xffffffff,
       0x7c0802a6},  // mflr r0
      {ppc64,
       {},
       "advance_loc: 4|r65 in r12|advance_loc: 20|restore_extended: r65",
       0xffffffff,
       0x7d8802a6},  // mflr r12
      {ppc32,
       {"-msecure-plt"},
       "advance_loc: 8|r65 in r0|advance_loc: 16|restore_extended: r65",
       0xffff0000,
       0x3d6b0000},  // addis r11,r11,...
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    Temp_dir dir;
    std::vector<std::string> flags = {"-O2", "-fPIC"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    const std::string f = compile_fixture(dir, c.triple, Lang::c, "int f(void) { return 1; }\n", "f", flags);
    const std::string g =
        compile_fixture(dir, c.triple, Lang::c, "int f(void);\nint g(void) { return f() + 1; }\n", "g", flags);
    const std::string libf = dir.file("libf.so");
    ASSERT_EQ(quarry({"-shared", f, "-o", libf}).status, 0);
    const std::string libg = dir.file("libg.so");
    Command_result linked = quarry({"-shared", g, libf, "-o", libg});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Command_result frames = test_support::run({test_support::program_path("hexlens"), "--debug-dump=frames", libg});
    ASSERT_EQ(frames.status, 0) << frames.err;
    // The resolver's record is the one that moves the link register.
    const size_t record = frames.out.rfind(" FDE ", frames.out.find("r65 in"));
    ASSERT_NE(record, std::string::npos) << frames.out;
    uint64_t begin = 0, end = 0;
    const size_t pc = frames.out.find("pc=", record);
    ASSERT_NE(pc, std::string::npos);
    ASSERT_EQ(std::sscanf(frames.out.c_str() + pc, "pc=%" SCNx64 "..%" SCNx64, &begin, &end), 2);
    size_t at = record;
    std::string steps = c.steps;
    for (size_t from = 0; from <= steps.size();) {
      size_t bar = steps.find('|', from);
      if (bar == std::string::npos) bar = steps.size();
      at = frames.out.find(steps.substr(from, bar - from), at);
      EXPECT_NE(at, std::string::npos) << steps.substr(from, bar - from) << "\n" << frames.out;
      if (at == std::string::npos) break;
      from = bar + 1;
    }
    Elf_file elf = Elf_file::load(libg);
    const auto* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(begin >= text->addr && end <= text->addr + text->size && begin < end);
    const std::string code = elf.section_data(*text);
    EXPECT_EQ(elf.word(code, begin - text->addr) & c.first_word_mask, c.first_word);
    // The 32-bit resolver is the last 64 bytes.
    if (std::string(c.triple) == ppc32) EXPECT_EQ(end - begin, 64u);
    // The plt-call stubs have a record of their own.
    const std::vector<Elf_symbol> symbols = elf.symbols();
    const Elf_symbol* stub = nullptr;
    for (const Elf_symbol& symbol : symbols)
      if (symbol.name.find(".plt_call.") != std::string::npos) stub = &symbol;
    ASSERT_NE(stub, nullptr);
    bool covered = false;
    for (size_t p = frames.out.find("pc="); p != std::string::npos; p = frames.out.find("pc=", p + 1)) {
      uint64_t from = 0, to = 0;
      if (std::sscanf(frames.out.c_str() + p, "pc=%" SCNx64 "..%" SCNx64, &from, &to) == 2)
        covered |= from <= stub->value && stub->value < to;
    }
    EXPECT_TRUE(covered) << frames.out;
    // Without generated unwind information the output has none of it.
    const std::string bare = dir.file("bare.so");
    ASSERT_EQ(quarry({"--no-ld-generated-unwind-info", "-shared", g, libf, "-o", bare}).status, 0);
    Command_result none = test_support::run({test_support::program_path("hexlens"), "--debug-dump=frames", bare});
    EXPECT_EQ(none.out.find("r65 in"), std::string::npos) << none.out;
  }
}

// In an executable the general-dynamic, local-dynamic and initial-exec
// sequences take the local-exec form: addis rt,r13 for the GOT accesses,
// addi r3,r3 in place of the call, and the add of r13 turned addi.
TEST(PpcLinks, TlsSequencesRelaxToLocalExec) {
  const char source[] = R"(
__attribute__((tls_model("global-dynamic"))) __thread int gd = 1;
__attribute__((tls_model("local-dynamic"))) static __thread int ld = 2;
__attribute__((tls_model("initial-exec"))) __thread int ie = 3;
void bump(int v) { ld += v; }
int sum(void) { return gd + ld + ie; }
)";
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64le, Lang::assembler, start_elfv2, "start");
  const std::string obj = compile_fixture(dir, ppc64le, Lang::c, source, "tls", {"-O2", "-fPIC", "-ffreestanding"});
  const std::string main_obj = compile_fixture(
      dir, ppc64le, Lang::c, "int sum(void);\nint main(void) { return sum(); }\n", "main", {"-O2", "-ffreestanding"});
  const std::string exe = dir.file("exe");
  Command_result linked = quarry({start, main_obj, obj, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const std::string code = elf.section_data(*elf.section(".text"));
  int addis_tp = 0, addi_r3 = 0, add_tp = 0, calls = 0;
  for (size_t at = 0; at + 4 <= code.size(); at += 4) {
    uint32_t w = elf.word(code, at);
    addis_tp += (w & 0xfc1f0000) == 0x3c0d0000;
    addi_r3 += (w & 0xffff0000) == 0x38630000;
    add_tp += (w & 0xfc00fffe) == 0x7c006a14;  // add rt,ra,r13
    calls += (w & 0xfc000003) == 0x48000001 && at != 0;
  }
  EXPECT_GE(addis_tp, 3);  // the GD and LD argument set-up, the IE load
  EXPECT_GE(addi_r3, 2);
  EXPECT_EQ(add_tp, 0);
  // Only main's call of sum and _start's of main are left.
  EXPECT_LE(calls, 2);
}

// A TLSGD marker must be followed by its __tls_get_addr call, and a call
// must be announced by a marker; each broken sequence is one error at the
// marker (or the unannounced call), in executables, where the sequence is
// relaxed, and in shared objects alike.
TEST(PpcLinks, TlsCallMessages) {
  const std::string tls =
      "  .section .tbss,\"awT\",@nobits\n  .globl x\n  .type x,@object\nx:\n  .zero 4\n"
      "  .text\n  .globl _start\n_start:\n";
  const std::string v2 = "  .abiversion 2\n" + tls;
  const std::string gd = "  addis 3,2,x@got@tlsgd@ha\n  addi 3,3,x@got@tlsgd@l\n";
  const std::string marker = "  .reloc ., R_PPC64_TLSGD, x\n";
  const std::string missing = "error: missing expected __tls_get_addr call";
  const std::string unmarked = "error: __tls_get_addr call lacks marker reloc";
  const struct {
    const char* name;
    const char* triple;
    std::string source;
    std::string message;
  } cases[] = {
      {"other", ppc64le, v2 + gd + marker + "  nop\n  addis 4,2,.TOC.@ha\n  blr\n", "other.o(.text+0x8): " + missing},
      {"last", ppc64le, v2 + gd + marker + "  nop\n", "last.o(.text+0x8): " + missing},
      {"twice", ppc64le,
       v2 + "  addis 3,2,x@got@tlsgd@ha\n" + marker + "  addi 3,3,x@got@tlsgd@l\n" + marker +
           "  bl __tls_get_addr\n  nop\n",
       "twice.o(.text+0x4): " + missing},
      {"unmarked", ppc64le, v2 + gd + "  bl __tls_get_addr\n  nop\n", "unmarked.o(.text+0x8): " + unmarked},
      {"other32", ppc32, tls + "  addi 3,31,x@got@tlsgd\n  .reloc ., R_PPC_TLSGD, x\n  nop\n  blr\n",
       "other32.o(.text+0x4): " + missing},
      {"unmarked32", ppc32, tls + "  addi 3,31,x@got@tlsgd\n  bl __tls_get_addr@plt\n",
       "unmarked32.o(.text+0x4): " + unmarked},
  };
  Temp_dir dir;
  const char resolver[] = "  .text\n  .globl __tls_get_addr\n__tls_get_addr:\n  blr\n";
  const std::string resolver64 =
      compile_fixture(dir, ppc64le, Lang::assembler, std::string("  .abiversion 2\n") + resolver, "resolver64");
  const std::string resolver32 = compile_fixture(dir, ppc32, Lang::assembler, resolver, "resolver32");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string obj = compile_fixture(dir, c.triple, Lang::assembler, c.source, c.name);
    const std::string& other = c.triple == ppc32 ? resolver32 : resolver64;
    for (const char* shared : {"-static", "-shared"}) {
      SCOPED_TRACE(shared);
      const Command_result r = quarry({shared, obj, other, "-o", dir.file("out")});
      expect_failure(r, c.message);
      EXPECT_EQ(r.err.find("error:"), r.err.rfind("error:")) << r.err;
    }
  }
}

// Inputs the back end refuses, each with its message and a failure status.
TEST(PpcLinks, RefusedInputs) {
  Temp_dir dir;
  {
    const std::string v2 = compile_fixture(dir, ppc64, Lang::assembler, "  .abiversion 2\n  .text\n  nop\n", "v2");
    const std::string v1 = compile_fixture(dir, ppc64, Lang::assembler, "  .abiversion 1\n  .text\n  nop\n", "v1");
    // The first input on the command line fixes the version, also when
    // worker threads read the inputs.
    for (const char* threads : {"--no-threads", "--threads"}) {
      expect_failure(quarry({threads, v2, v1, "-o", dir.file("out")}),
                     "v1.o: ABI version 1 is not compatible with ABI version 2 output");
      expect_failure(quarry({threads, v1, v2, "-o", dir.file("out")}),
                     "v2.o: ABI version 2 is not compatible with ABI version 1 output");
    }
  }
  {
    // A shared object of the descriptor ABI declares it by its .opd.
    const std::string lib_obj = compile_fixture(dir, ppc64, Lang::c, "int f(void) { return 1; }\n", "f1", {"-fPIC"});
    const std::string lib = dir.file("libv1.so");
    ASSERT_EQ(quarry({"-shared", lib_obj, "-o", lib}).status, 0);
    const std::string v2 = compile_fixture(dir, ppc64, Lang::assembler,
                                           "  .abiversion 2\n  .text\n  .globl _start\n_start:\n  nop\n", "v2start");
    expect_failure(quarry({v2, lib, "-o", dir.file("out")}),
                   "libv1.so: ABI version 1 is not compatible with ABI version 2 output");
  }
  {
    const std::string opd = compile_fixture(
        dir, ppc64le, Lang::assembler,
        "  .abiversion 2\n  .section .opd, \"aw\"\n  .quad 0\n  .text\n  .globl _start\n_start:\n  nop\n", "opd");
    expect_failure(quarry({opd, "-o", dir.file("out")}), "opd.o: .opd invalid in abiv2");
  }
  {
    // POWER10 code calls without a TOC.
    const std::string p10 = compile_fixture(dir, ppc64le, Lang::c, "int g(int);\nint f(int x) { return g(x) + 1; }\n",
                                            "p10", {"-O2", "-mcpu=power10"});
    expect_failure(quarry({"-shared", p10, "-o", dir.file("out")}),
                   "p10.o: unsupported reloc 116 against global symbol g");
  }
  {
    const std::string far = compile_fixture(dir, ppc64le, Lang::assembler,
                                            "  .abiversion 2\n  .text\n  .globl _start\n_start:\n"
                                            "  beq 0, far\n  .space 0x10000\n  .globl far\nfar:\n"
                                            "  blr\n",
                                            "far");
    expect_failure(quarry({far, "-o", dir.file("out")}), "relocation overflow");
  }
  // A data word's relocation section, made REL, and its type made 255.
  const std::string data = compile_fixture(
      dir, ppc64le, Lang::assembler,
      "  .abiversion 2\n  .text\n  .globl _start\n_start:\n  nop\n  .data\n  .quad .Lhere\n  .quad .Lhere\n"
      ".Lhere:\n  .quad 0\n",
      "data");
  const std::string bytes = read_file(data);
  Elf_file elf(bytes);
  const auto* rela = elf.section(".rela.data");
  ASSERT_NE(rela, nullptr);
  uint64_t shoff = 0;
  for (int i = 7; i >= 0; --i) shoff = shoff << 8 | static_cast<unsigned char>(bytes[0x28 + i]);
  size_t index = 0;
  for (; index < elf.sections().size(); ++index)
    if (elf.sections()[index].name == ".rela.data") break;
  {
    std::string rel = bytes;
    rel[shoff + 64 * index + 4] = 9;    // SHT_REL
    rel[shoff + 64 * index + 56] = 16;  // with its entry size
    write_file(dir.file("rel.o"), rel);
    expect_failure(quarry({dir.file("rel.o"), "-o", dir.file("out")}), "rel.o: unsupported REL reloc section");
  }
  {
    std::string bad = bytes;
    bad[rela->offset + 8] = static_cast<char>(255);  // r_info's type, little-endian
    write_file(dir.file("bad.o"), bad);
    expect_failure(quarry({dir.file("bad.o"), "-o", dir.file("out")}),
                   "bad.o: unsupported reloc 255 against local symbol");
  }
}

// Damaged objects, each a good one with one field changed: the link stops
// with status 1, and every message names the object (no internal error).
// An .opd whose size runs past the file; a TLS GOT access whose symbol
// index became 0; a code relocation section that names .comment, which
// the scan does not look at, as the section it applies to.
TEST(PpcLinks, DamagedObjects) {
  Temp_dir dir;
  const std::string start = compile_fixture(dir, ppc64, Lang::assembler, start_elfv1, "start");
  const std::string code = compile_fixture(dir, ppc64, Lang::c, program, "code", {"-O2"});
  // A TOC access that TOC optimisation would shorten, a call past the end
  // of .comment.
  const std::string toc = compile_fixture(dir, ppc64, Lang::assembler, R"(
  .section .toc, "aw"
.LC0:
  .quad x
  .text
  .globl main
main:
  addis 3, 2, .LC0@toc@ha
  ld 3, .LC0@toc@l(3)
  .space 64
  bl main
  nop
  blr
  .data
x:
  .long 1
  .ident "a comment of some length"
)",
                                          "toc");
  const std::string tls = compile_fixture(dir, ppc64le, Lang::assembler, R"(
  .abiversion 2
  .section .tdata, "awT", @progbits
  .p2align 2
x:
  .long 1
  .text
  .globl _start
_start:
  addis 3, 2, x@got@dtprel@ha
  ld 3, x@got@dtprel@l(3)
  li 0, 1
  sc
)",
                                          "tls");
  // The index of section NAME, the place of its header and of its bytes.
  auto index_of = [](const std::string& bytes, const std::string& name) {
    Elf_file elf(bytes);
    size_t index = 0;
    while (index < elf.sections().size() && elf.sections()[index].name != name) ++index;
    EXPECT_LT(index, elf.sections().size()) << name;
    return index;
  };
  auto header = [&](const std::string& bytes, const std::string& name) {
    return Elf_file(bytes).read(0x28, 8) + 64 * index_of(bytes, name);
  };
  auto data = [&](const std::string& bytes, const std::string& name) {
    return Elf_file(bytes).sections()[index_of(bytes, name)].offset;
  };
  auto put = [](std::string* bytes, uint64_t at, unsigned width, uint64_t value, bool big) {
    for (unsigned i = 0; i < width; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * (big ? width - 1 - i : i)));
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the damaged object is added last
    std::string message;
  };
  std::vector<Case> cases;
  {
    std::string bytes = read_file(code);
    bytes[header(bytes, ".opd") + 32] = 1;  // sh_size's top byte
    write_file(dir.file("opd.o"), bytes);
    cases.push_back({"opd.o", {start}, "opd.o: attempt to map "});
  }
  {
    std::string bytes = read_file(toc);
    put(&bytes, header(bytes, ".rela.text") + 44, 4, index_of(bytes, ".comment"), true);  // sh_info
    write_file(dir.file("comment.o"), bytes);
    cases.push_back({"comment.o", {start}, "comment.o(.comment+0x48): error: reloc has bad offset 72"});
  }
  {
    std::string bytes = read_file(tls);
    put(&bytes, data(bytes, ".rela.text") + 12, 4, 0, false);  // the first record's symbol
    write_file(dir.file("tls.o"), bytes);
    // Symbol 0 names nothing: the scan refuses the record before it looks
    // for a thread-local symbol.
    const std::string message = "tls.o: relocation 94 that needs a symbol refers to symbol index 0";
    cases.push_back({"tls.o", {}, message});
    cases.push_back({"tls.o", {"-shared"}, message});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {dir.file(c.name), "-o", dir.file("out")});
    for (const char* threads : {"--no-threads", "--threads"}) {
      args.insert(args.begin(), threads);
      Command_result r = quarry(args);
      SCOPED_TRACE(r.command);
      expect_failure(r, c.message);
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
      size_t lines = 0;
      for (size_t at = 0; at < r.err.size();) {
        size_t end = r.err.find('\n', at);
        if (end == std::string::npos) end = r.err.size();
        const std::string line = r.err.substr(at, end - at);
        EXPECT_NE(line.find(c.name), std::string::npos) << line;
        ++lines;
        at = end + 1;
      }
      EXPECT_GE(lines, 1u);
      args.erase(args.begin());
    }
  }
}

// 32-bit code of the old PLT model is refused once for each object,
// whatever number of its relocations show it.
TEST(PpcLinks, BssPltCodeIsSaidOncePerObject) {
  Temp_dir dir;
  const std::string one =
      compile_fixture(dir, ppc32, Lang::c,
                      "extern int a, b, c;\nint f1(void) { return a; }\nint f2(void) { return b; }\n"
                      "int f3(void) { return c; }\n",
                      "one", {"-O2", "-fPIC"});
  const std::string two =
      compile_fixture(dir, ppc32, Lang::c, "extern int a, b;\nint g1(void) { return a; }\nint g2(void) { return b; }\n",
                      "two", {"-O2", "-fPIC"});
  Command_result r = quarry({"-shared", one, two, "-o", dir.file("lib.so")});
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* name : {"one.o", "two.o"}) {
    const std::string message = std::string(name) + ": unsupported -mbss-plt code";
    size_t count = 0;
    for (size_t at = r.err.find(message); at != std::string::npos; at = r.err.find(message, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << r.err;
  }
}

// Position-independent output keeps only what the dynamic loader applies.
// No compiler emits a 64-bit address relocation in a 32-bit object; made so
// by hand, it is refused once per relocation section, not once per entry.
TEST(PpcLinks, UnsupportedDynamicRelocationIsSaidOncePerSection) {
  Temp_dir dir;
  const std::string obj = compile_fixture(dir, ppc32, Lang::assembler,
                                          "  .text\n  .globl f\nf:\n  blr\n"
                                          "  .data\n  .long .Lhere\n  .long .Lhere\n.Lhere:\n"
                                          "  .long 0\n  .section .data.two, \"aw\"\n"
                                          "  .long .Lhere\n  .long .Lhere\n",
                                          "nonpic");
  std::string bytes = read_file(obj);
  Elf_file elf(bytes);
  int sections = 0;
  for (const auto& section : elf.sections()) {
    if (section.name != ".rela.data" && section.name != ".rela.data.two") continue;
    ++sections;
    ASSERT_EQ(section.size, 24u);
    // r_info's type byte of both big-endian 12-byte entries: R_PPC64_ADDR64.
    for (uint64_t at = section.offset + 7; at < section.offset + section.size; at += 12) bytes[at] = 38;
  }
  ASSERT_EQ(sections, 2);
  write_file(dir.file("nonpic.o"), bytes);
  // An executable places the words itself.
  Command_result exe = quarry({dir.file("nonpic.o"), "-e", "f", "-o", dir.file("exe")});
  EXPECT_EQ(exe.err.find("recompile with -fPIC"), std::string::npos) << exe.err;
  Command_result shared = quarry({"-shared", dir.file("nonpic.o"), "-o", dir.file("lib.so")});
  EXPECT_NE(shared.status, 0);
  const std::string message = "nonpic.o: requires unsupported dynamic reloc; recompile with -fPIC";
  size_t count = 0;
  for (size_t at = shared.err.find(message); at != std::string::npos; at = shared.err.find(message, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << shared.err;
}

// A call through a plt-call stub must be able to reload the caller's TOC
// pointer: without the nop after it the link refuses the call.
TEST(PpcLinks, StubCallWithoutNopIsRefused) {
  Temp_dir dir;
  const std::string lib_obj =
      compile_fixture(dir, ppc64le, Lang::c, "int f(void) { return 1; }\n", "f", {"-O2", "-fPIC"});
  const std::string lib = dir.file("libf.so");
  ASSERT_EQ(quarry({"-shared", lib_obj, "-o", lib}).status, 0);
  const std::string call = compile_fixture(dir, ppc64le, Lang::assembler,
                                           "  .abiversion 2\n  .text\n  .globl _start\n_start:\n"
                                           "  bl f\n  li 0, 1\n  sc\n",
                                           "call");
  expect_failure(quarry({call, lib, "-o", dir.file("out")}), "call lacks nop, can't restore toc; recompile with -fPIC");
  // With the nop the word after the call becomes ld r2,24(r1).
  const std::string good = compile_fixture(dir, ppc64le, Lang::assembler,
                                           "  .abiversion 2\n  .text\n  .globl _start\n_start:\n"
                                           "  bl f\n  nop\n  li 0, 1\n  sc\n",
                                           "good");
  const std::string exe = dir.file("good");
  Command_result linked = quarry({good, lib, "-o", exe});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* start = find_symbol(symbols, "_start");
  ASSERT_NE(start, nullptr);
  const auto* text = elf.section(".text");
  const std::string code = elf.section_data(*text);
  EXPECT_EQ(elf.word(code, start->value - text->addr + 4), 0xe8410018u);
  EXPECT_NE(find_symbol(symbols, "00000000.plt_call.f"), nullptr);
}

}  // namespace
