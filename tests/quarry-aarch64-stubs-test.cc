// Long branches and the Cortex-A53 erratum fixes in whole links: code is
// placed far apart with --section-start, linked with quarry, read back and
// run under qemu-aarch64. A branch that does not reach its destination
// must go through a stub right after its stub group, with the stub kind
// its distance and the output kind call for; erratum sites must be
// rewritten or moved into stubs, and links that need no fix must come out
// as if the fixes were off. The ILP32 relocation forms are read back from
// the bytes of a static link.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_AARCH64_ADR_PREL_PG_HI21;
using quarry::elf::R_AARCH64_LDST64_ABS_LO12_NC;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::link_static;
using test_support::read_be;
using test_support::read_le;
using test_support::symbol_value;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";
const char triple_be[] = "aarch64_be-linux-gnu";

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_RUNNER(triple)

std::string asm_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                       const std::string& target = triple) {
  return compile_fixture(dir, target, Lang::assembler, source, name);
}

Command_result link(const std::vector<std::string>& args) {
  std::vector<std::string> argv{test_support::program_path("quarry")};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run(argv);
}

// The instruction word at ADDRESS of a loaded section (little-endian in
// every instance).
uint32_t insn_at(const Elf_file& elf, uint64_t address) {
  for (const test_support::Elf_section& s : elf.sections()) {
    if (s.type == SHT_NOBITS || (s.flags & SHF_ALLOC) == 0 || address < s.addr || address + 4 > s.addr + s.size)
      continue;
    return static_cast<uint32_t>(read_le(elf.section_data(s), address - s.addr, 4));
  }
  ADD_FAILURE() << "no section holds 0x" << std::hex << address;
  return 0;
}

// Where the B or BL at PLACE goes.
uint64_t branch_target(uint32_t insn, uint64_t place) {
  int64_t imm = static_cast<int64_t>(static_cast<uint64_t>(insn & 0x3ffffff) << 38) >> 36;
  return place + static_cast<uint64_t>(imm);
}

// _start calls far twice (two branches to one symbol with one addend) and
// exits with what the second call returned.
const char caller_s[] = R"(
.text
.globl _start
_start:
  bl far
  bl far
  mov x8, #93
  svc #0
)";
const char far_s[] = R"(
.section .far,"ax"
.globl far
far:
  mov x0, #42
  ret
)";

TEST(QuarryAarch64Stubs, FarCallsRunThroughTheirStubs) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string caller = asm_object(dir, caller_s, "caller");
  std::string far = asm_object(dir, far_s, "far");
  struct Case {
    const char* what;
    uint64_t text, far;
    bool pie;
    uint32_t first_word;  // the stub kind's first instruction (ADRP: opcode bits only)
  } cases[] = {
      {"200 MiB above: page stub", 0x400000, 0x400000 + (200u << 20), false, 0x90000010},
      {"200 MiB below: page stub", 0xd000000, 0xd000000 - (200u << 20), false, 0x90000010},
      {"5 GiB above: absolute stub", 0x400000, 0x140000000, false, 0x58000050},
      {"5 GiB above in a PIE: relative stub", 0x10000, 0x140000000, true, 0x58000090},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string exe = dir.file("far");
    std::vector<std::string> args;
    if (c.pie)
      args = {"-pie", "--dynamic-linker=/lib/ld-linux-aarch64.so.1"};
    else
      args = {"-static"};
    char text[64], far_at[64];
    snprintf(text, sizeof text, "--section-start=.text=%#llx", (unsigned long long)c.text);
    snprintf(far_at, sizeof far_at, "--section-start=.far=%#llx", (unsigned long long)c.far);
    args.insert(args.end(), {"-o", exe, caller, far, text, far_at});
    Command_result linked = link(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    Elf_file elf = Elf_file::load(exe);
    const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
    const uint64_t far_address = symbol_value(elf, "far", SHT_SYMTAB);
    EXPECT_EQ(far_address, c.far);
    // Both calls go to one stub, right after the caller's 16 bytes.
    const uint64_t stub = start + 16;
    EXPECT_EQ(branch_target(insn_at(elf, start), start), stub);
    EXPECT_EQ(branch_target(insn_at(elf, start + 4), start + 4), stub);
    const uint32_t word0 = insn_at(elf, stub);
    if (c.first_word == 0x90000010) {
      EXPECT_EQ(word0 & 0x9f00001f, 0x90000010u);
      EXPECT_EQ(insn_at(elf, stub + 4) & 0xffc003ff, 0x91000210u);
      EXPECT_EQ(insn_at(elf, stub + 8), 0xd61f0200u);
    } else if (c.first_word == 0x58000050) {
      EXPECT_EQ(word0, 0x58000050u);
      EXPECT_EQ((uint64_t)insn_at(elf, stub + 8) | (uint64_t)insn_at(elf, stub + 12) << 32, far_address);
    } else {
      EXPECT_EQ(word0, 0x58000090u);
      EXPECT_EQ(insn_at(elf, stub + 4), 0x10000011u);
      EXPECT_EQ((uint64_t)insn_at(elf, stub + 16) | (uint64_t)insn_at(elf, stub + 20) << 32, far_address - (stub + 4));
    }
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.status, 42) << ran.err;
  }
}

TEST(QuarryAarch64Stubs, BranchReachIsExact) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string caller = asm_object(dir, caller_s, "caller");
  std::string far = asm_object(dir, far_s, "far");
  struct Case {
    uint64_t text, far;
    bool stub;
    bool second_stub;  // the second call, 4 bytes on
  } cases[] = {
      {0x400000, 0x400000 + 0x7fffffc, false, false},
      {0x400000, 0x400000 + 0x8000000, true, false},
      {0x8400000, 0x400000, false, true},  // exactly -0x8000000, then -0x8000004
      {0x8400004, 0x400000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.far << " from " << c.text);
    std::string exe = dir.file("edge");
    char text[64], far_at[64];
    snprintf(text, sizeof text, "--section-start=.text=%#llx", (unsigned long long)c.text);
    snprintf(far_at, sizeof far_at, "--section-start=.far=%#llx", (unsigned long long)c.far);
    Command_result linked = link_static({"-o", exe, caller, far, text, far_at});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
    EXPECT_EQ(branch_target(insn_at(elf, start), start), c.stub ? start + 16 : c.far);
    EXPECT_EQ(branch_target(insn_at(elf, start + 4), start + 4), c.second_stub ? start + 16 : c.far);
    EXPECT_EQ(elf.section(".text")->size, c.stub || c.second_stub ? 32u : 16u);
    EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  }
}

// Two caller sections in one group share the stub of their common call,
// while a call with an addend that differs only above bit 31 goes to a
// stub of its own: a second section 4 GiB past the first answers it.
TEST(QuarryAarch64Stubs, StubsAreSharedWithinAGroupByFullKey) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string first = asm_object(dir, R"(
.text
.globl _start
_start:
  bl far
  mov x19, x0
  bl part2
  add x0, x0, x19
  mov x8, #93
  svc #0
)",
                                 "first");
  std::string second = asm_object(dir, R"(
.text
.globl part2
part2:
  stp x29, x30, [sp, #-16]!
  bl far
  bl far + 0x100000000
  ldp x29, x30, [sp], #16
  ret
)",
                                  "second");
  std::string far = asm_object(dir, R"(
.section .far,"ax"
.globl far
far:
  mov x0, #40
  ret
.section .far2,"ax"
  mov x0, #2
  ret
)",
                               "far");
  const std::string sections[] = {"--section-start=.text=0x400000", "--section-start=.far=0x10000000",
                                  "--section-start=.far2=0x110000000"};
  for (const char* group_size : {"", "--stub-group-size=0"}) {
    SCOPED_TRACE(group_size);
    std::string exe = dir.file("shared");
    std::vector<std::string> args{"-o", exe, first, second, far};
    args.insert(args.end(), std::begin(sections), std::end(sections));
    if (*group_size != '\0') args.push_back(group_size);
    Command_result linked = link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
    const uint64_t part2 = symbol_value(elf, "part2", SHT_SYMTAB);
    const uint64_t first_call = branch_target(insn_at(elf, start), start);
    const uint64_t second_call = branch_target(insn_at(elf, part2 + 4), part2 + 4);
    const uint64_t far4g_call = branch_target(insn_at(elf, part2 + 8), part2 + 8);
    if (*group_size == '\0') {
      // One group: the table follows the second section and holds two
      // stubs, one shared by both calls of far.
      EXPECT_EQ(first_call, second_call);
      EXPECT_EQ(first_call, part2 + 20);
      EXPECT_EQ(far4g_call, part2 + 20 + 16);
      EXPECT_EQ(elf.section(".text")->size, 24u + 20u + 32u);
    } else {
      // A group per section: each section has its own table after it.
      EXPECT_EQ(first_call, start + 24);
      EXPECT_EQ(part2, start + 24 + 16);
      EXPECT_EQ(second_call, part2 + 20);
      EXPECT_EQ(far4g_call, part2 + 20 + 16);
    }
    EXPECT_NE(insn_at(elf, second_call) & 0x58000050, 0x58000050u);  // page stub
    EXPECT_EQ(insn_at(elf, far4g_call), 0x58000050u);                // absolute
    EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  }
}

// A page stub measures its page from the stub, which follows the caller's
// group: a backward call whose page is within ADRP's reach of the caller
// but not of the stub gets the absolute form and still runs.
TEST(QuarryAarch64Stubs, PageStubOutOfReachTakesTheAbsoluteForm) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string caller = asm_object(dir, R"(
.text
.globl _start
_start:
  bl far
  mov x8, #93
  svc #0
  .space 0x20000
)",
                                  "caller");
  std::string far = asm_object(dir, far_s, "far");
  // The call's page lies 0x100000 - 1 pages above far's page; the stub
  // lies 0x20000 bytes (32 pages) further up.
  Command_result linked = link_static(
      {"-o", dir.file("abs"), caller, far, "--section-start=.far=0x400000", "--section-start=.text=0x1003ff000"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(dir.file("abs"));
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  const uint64_t stub = branch_target(insn_at(elf, start), start);
  EXPECT_EQ(stub, start + 12 + 0x20000);
  EXPECT_EQ(insn_at(elf, stub), 0x58000050u);
  EXPECT_EQ(test_support::run_aarch64(dir.file("abs")).status, 42);
}

// 843419: an ADRP at page offset 0xff8 or 0xffc, a memory access, then a
// load based on the ADRP's register. The data lies near (the ADRP becomes
// an ADR) or far (the load moves into a stub).
std::string erratum_843419_s(unsigned adrp_page_offset) {
  return std::string(R"(
.text
.p2align 12
.globl _start
_start:
  b go
  .space )") +
         std::to_string(adrp_page_offset - 4) + R"(
go:
  adrp x0, value
  ldr x3, [sp]
  ldr x1, [x0, :lo12:value]
  mov x0, x1
  mov x8, #93
  svc #0
.data
.p2align 3
value: .quad 42
)";
}

TEST(QuarryAarch64Stubs, Erratum843419SitesAreFixed) {
  REQUIRE_QEMU();
  Temp_dir dir;
  struct Case {
    unsigned page_offset;
    const char* data;
    bool adr;
  } cases[] = {
      {0xff8, "0x480000", true},
      {0xff8, "0x10000000", false},
      {0xffc, "0x480000", true},
      {0xffc, "0x10000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.page_offset << " " << c.data);
    std::string obj = asm_object(dir, erratum_843419_s(c.page_offset), "e843419");
    std::string exe = dir.file("e843419");
    Command_result linked = link_static({"-o", exe, obj, "--fix-cortex-a53-843419", "--section-start=.text=0x400000",
                                         std::string("--section-start=.data=") + c.data});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    Elf_file elf = Elf_file::load(exe);
    const uint64_t adrp = 0x400000 + c.page_offset;
    const uint64_t load = adrp + 8;
    const uint64_t value = symbol_value(elf, "value", SHT_SYMTAB);
    if (c.adr) {
      // ADR x0 of the same page, the load in place.
      const uint32_t adr = insn_at(elf, adrp);
      EXPECT_EQ(adr & 0x9f00001f, 0x10000000u);
      const int64_t imm = static_cast<int64_t>(((uint64_t)((adr >> 5) & 0x7ffff) << 2 | ((adr >> 29) & 3)) << 43) >> 43;
      EXPECT_EQ(adrp + static_cast<uint64_t>(imm), value & ~0xfffull);
      EXPECT_EQ(insn_at(elf, load) & 0xffc003ff, 0xf9400001u);
    } else {
      EXPECT_EQ(insn_at(elf, adrp) & 0x9f000000, 0x90000000u);
      // The load moved into the stub after the section, followed by a
      // branch back to the word after it.
      const uint64_t stub = branch_target(insn_at(elf, load), load);
      EXPECT_EQ(stub, 0x400000 + trove::align_to(c.page_offset + 24, 4));
      EXPECT_EQ(insn_at(elf, stub) & 0xffc003ff, 0xf9400001u);
      EXPECT_EQ(((insn_at(elf, stub) >> 10) & 0xfff) * 8, value & 0xfff);
      EXPECT_EQ(branch_target(insn_at(elf, stub + 4), stub + 4), load + 4);
    }
    EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  }
}

const char erratum_835769_s[] = R"(
.text
.globl _start
_start:
  mov x4, #6
  mov x5, #7
  str x4, [sp, #-16]!
  ldr x2, [sp]
  madd x0, x4, x5, x4
  sub x0, x0, #6
  mov x8, #93
  svc #0
)";

TEST(QuarryAarch64Stubs, Erratum835769MovesTheMultiplyAccumulate) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = asm_object(dir, erratum_835769_s, "e835769");
  std::string exe = dir.file("e835769");
  // The load at offset 12 of section 2 (.text), named once for its one
  // fix however many relaxation passes meet the pair again.
  const std::string line = "Erratum 835769 found and fixed at \"" + obj + "\", section 2, offset 0x0000000c.\n";
  for (const char* threads : {"--no-threads", "--threads"}) {
    SCOPED_TRACE(threads);
    Command_result linked =
        link_static({"-o", exe, obj, "--fix-cortex-a53-835769", threads, "--section-start=.text=0x400000"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.err.find(line), std::string::npos) << linked.err;
    EXPECT_EQ(linked.err.find(line), linked.err.rfind(line)) << linked.err;
  }
  Elf_file elf = Elf_file::load(exe);
  const uint64_t site = 0x400010;
  const uint64_t stub = branch_target(insn_at(elf, site), site);
  EXPECT_EQ(stub, 0x400020u);
  EXPECT_EQ(insn_at(elf, stub), 0x9b051080u);  // madd x0, x4, x5, x4
  EXPECT_EQ(branch_target(insn_at(elf, stub + 4), stub + 4), site + 4);
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
}

// Sequences that look like hazards but are none, and a link with the
// fixes off: the output is the same bytes whether the fixes are on or off.
TEST(QuarryAarch64Stubs, NearMissesAndFixesOffChangeNothing) {
  Temp_dir dir;
  std::string near_misses = asm_object(dir, R"(
.text
.p2align 12
.globl _start
_start:
  b go
  .space 0xff8 - 4
go:
  adrp x0, value
  ldp x3, x4, [sp]
  ldr x1, [x0, :lo12:value]
  ldr x2, [sp]
  mul x3, x4, x5
  ldr x2, [sp]
  smulh x3, x4, x5
  ldr x2, [sp]
  madd w3, w4, w5, w6
  ldr x2, [sp]
  madd x3, x4, x5, x2
  ldp x1, x2, [sp]
  madd x4, x5, x6, x2
  mov x8, #93
  svc #0
.data
value: .quad 42
)",
                                       "misses");
  std::string hazards = asm_object(dir, erratum_843419_s(0xff8), "hazards");
  auto bytes_of = [&](const std::string& obj, const std::vector<std::string>& fixes) {
    std::vector<std::string> args{"-o", dir.file("out"), obj, "--section-start=.text=0x400000",
                                  "--section-start=.data=0x10000000"};
    args.insert(args.end(), fixes.begin(), fixes.end());
    Command_result linked = link_static(args);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    return test_support::read_file(dir.file("out"));
  };
  const std::vector<std::string> both{"--fix-cortex-a53-843419", "--fix-cortex-a53-835769"};
  EXPECT_EQ(bytes_of(near_misses, both), bytes_of(near_misses, {}));
  // Off, a real hazard keeps its words and gets no stub.
  Elf_file off(bytes_of(hazards, {"--no-fix-cortex-a53-843419"}));
  EXPECT_EQ(insn_at(off, 0x400ff8) & 0x9f000000, 0x90000000u);
  EXPECT_EQ(insn_at(off, 0x401000) & 0xffc003ff, 0xf9400001u);
  EXPECT_EQ(off.section(".text")->size, 0x1010u);
}

// On aarch64_be the stubs hold the same instruction bytes as on a
// little-endian link; only the 64-bit literal is in the data byte order.
TEST(QuarryAarch64Stubs, BigEndianStubsHoldTheSameWords) {
  Temp_dir dir;
  std::string table_le, table_be;
  for (const char* target : {triple, triple_be}) {
    const bool be = target == triple_be;
    std::string caller = asm_object(dir, caller_s, be ? "caller-be" : "caller", target);
    std::string far = asm_object(dir, far_s, be ? "far-be" : "far", target);
    std::string hazard_s = erratum_843419_s(0xff8);
    for (size_t at; (at = hazard_s.find("_start")) != std::string::npos;) hazard_s.replace(at, 6, "hazard");
    std::string hazard = asm_object(dir, hazard_s, be ? "e-be" : "e", target);
    std::string exe = dir.file(be ? "be" : "le");
    Command_result linked =
        link_static({"-o", exe, hazard, caller, far, "--fix-cortex-a53-843419", "--section-start=.text=0x400000",
                     "--section-start=.far=0x140000000", "--section-start=.data=0x10000000"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    EXPECT_EQ(elf.big_endian(), be);
    std::string text = elf.section_data(*elf.section(".text"));
    (be ? table_be : table_le) = text;
  }
  // The first object (0x1010 bytes), the caller (16), then the group's
  // table: the absolute stub (16, literal at 8) and the 843419 stub.
  ASSERT_EQ(table_le.size(), 0x1038u);
  ASSERT_EQ(table_le.size(), table_be.size());
  EXPECT_EQ(read_le(table_le, 0x1020, 4), 0x58000050u);
  EXPECT_EQ(read_le(table_le, 0x1030, 4) & 0xffc003ff, 0xf9400001u);
  // Every instruction word is the same bytes; the literal is swapped.
  EXPECT_EQ(table_le.substr(0, 0x1028), table_be.substr(0, 0x1028));
  EXPECT_EQ(table_le.substr(0x1030), table_be.substr(0x1030));
  EXPECT_EQ(read_le(table_le, 0x1028, 8), 0x140000000u);
  EXPECT_EQ(read_be(table_be, 0x1028, 8), 0x140000000u);
}

// -r keeps the mapping symbols of its inputs and rebases the addends of
// relocations against merged sections; the relinked program runs.
TEST(QuarryAarch64Stubs, RelocatableLinkKeepsMappingSymbolsAndAddends) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string first = asm_object(dir, R"(
.text
.globl _start
_start:
  adrp x1, 1f
  ldr x0, [x1, :lo12:1f]
  bl second
  mov x8, #93
  svc #0
.data
.p2align 3
  .quad 0
1: .quad 40
)",
                                 "first");
  std::string second = asm_object(dir, R"(
.text
.globl second
second:
  adrp x1, 1f
  ldr x2, [x1, :lo12:1f]
  add x0, x0, x2
  ret
.data
.p2align 3
1: .quad 2
)",
                                  "second");
  std::string combined = dir.file("combined.o");
  Command_result partial = link({"-r", "-o", combined, first, second});
  ASSERT_EQ(partial.status, 0) << partial.err;
  Elf_file elf = Elf_file::load(combined);
  int code_marks = 0, data_marks = 0;
  for (const test_support::Elf_symbol& sym : elf.symbols()) {
    if (sym.name == "$x" || sym.name.rfind("$x.", 0) == 0) ++code_marks;
    if (sym.name == "$d" || sym.name.rfind("$d.", 0) == 0) ++data_marks;
  }
  EXPECT_GE(code_marks, 2);
  EXPECT_GE(data_marks, 2);
  // The second object's references to its .data now carry the offset of
  // its .data inside the combined one (16 bytes of the first).
  const test_support::Elf_section* rela = elf.section(".rela.text");
  ASSERT_NE(rela, nullptr);
  std::vector<int64_t> addends;
  for (const test_support::Elf_reloc& r : elf.relocs(*rela))
    if (r.type == R_AARCH64_ADR_PREL_PG_HI21 || r.type == R_AARCH64_LDST64_ABS_LO12_NC) addends.push_back(r.addend);
  EXPECT_EQ(addends, (std::vector<int64_t>{8, 8, 16, 16}));
  std::string exe = dir.file("relinked");
  Command_result relinked = link_static({"-o", exe, combined});
  ASSERT_EQ(relinked.status, 0) << relinked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
}

// A program larger than a branch reaches: 32 functions of 10 MiB each,
// which call each other from one end of .text to the other. It links,
// runs, and comes out the same with and without threads.
TEST(QuarryAarch64Stubs, ProgramLargerThanBranchReachRuns) {
  REQUIRE_QEMU();
  Temp_dir dir;
  constexpr int functions = 32;
  std::string source =
      ".text\n.globl _start\n_start:\n  mov x0, #0\n  bl f0\n  mov x8, #93\n"
      "  svc #0\n";
  // f(k) adds 1 and calls f(31 - k) or f(32 - k), so that every call
  // crosses much of the image: the chain visits every function once.
  std::vector<int> order;
  for (int lo = 0, hi = functions - 1; lo <= hi; ++lo, --hi) {
    order.push_back(lo);
    if (lo != hi) order.push_back(hi);
  }
  std::vector<int> next(functions, -1);
  for (size_t i = 0; i + 1 < order.size(); ++i) next[order[i]] = order[i + 1];
  for (int k = 0; k < functions; ++k) {
    source += ".section .text.f" + std::to_string(k) + ",\"ax\"\n.globl f" + std::to_string(k) + "\nf" +
              std::to_string(k) + ":\n  add x0, x0, #1\n";
    if (next[k] >= 0)
      source += "  b f" + std::to_string(next[k]) + "\n";
    else
      source += "  ret\n";
    source += "  .zero 10485760\n";
  }
  std::string obj = asm_object(dir, source, "big");
  std::string one = dir.file("big1"), many = dir.file("big8");
  Command_result linked = link_static({"-o", one, obj});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Command_result threaded = link_static({"-o", many, obj, "--threads", "--thread-count=8"});
  ASSERT_EQ(threaded.status, 0) << threaded.err;
  EXPECT_TRUE(test_support::read_file(one) == test_support::read_file(many));
  Elf_file elf = Elf_file::load(one);
  EXPECT_GT(elf.section(".text")->size, 300ull << 20);
  EXPECT_EQ(test_support::run_aarch64(one).status, functions);
}

// A B and a BL to an undefined weak symbol, with the code 256 MiB above 0:
// both go on to the next instruction, with no stub and no overflow.
TEST(QuarryAarch64Stubs, BranchesToUndefinedWeakGoToTheNextInstruction) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = asm_object(dir, R"(
.text
.weak missing
.globl _start
_start:
  mov x0, #7
  bl missing
  b missing
  mov x8, #93
  svc #0
)",
                               "weak");
  std::string exe = dir.file("weak");
  Command_result linked = link_static({"-o", exe, obj, "--section-start=.text=0x10000000"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  EXPECT_EQ(insn_at(elf, start + 4), 0x94000001u);
  EXPECT_EQ(insn_at(elf, start + 8), 0x14000001u);
  EXPECT_EQ(elf.section(".text")->size, 20u);
  EXPECT_EQ(test_support::run_aarch64(exe).status, 7);

  // A C program that calls a weak function nobody defines, linked -static
  // against the C library, whose own weak calls are many.
  std::string c = compile_fixture(dir, triple, Lang::c, R"(
#include <stdio.h>
extern void maybe(void) __attribute__((weak));
int main(void) {
  if (maybe) maybe();
  puts("weak ok");
  return 0;
}
)",
                                  "weak-c", {"-O1"});
  std::string program = dir.file("weak-c");
  Command_result built = test_support::run({test_support::require_tool("clang"), std::string("--target=") + triple,
                                            "--sysroot=" + test_support::aarch64_sysroot(), "-fuse-ld=lld",
                                            "--ld-path=" + test_support::program_path("quarry"), "-static", c, "-o",
                                            program, "-Wl,-Ttext=0x10000000"});
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  Command_result ran = test_support::run_aarch64(program);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "weak ok\n");
}

// A call 512 MiB away from the PLT entry of an IFUNC, global or local, with
// its resolver beside the caller or beside the PLT: the call goes through a
// stub to the entry, never to the resolver. _start fills the IRELATIVE
// slots as a C library's start-up does, then exits with what the call
// returned.
TEST(QuarryAarch64Stubs, FarCallsToIfuncsReachTheirPltEntries) {
  REQUIRE_QEMU();
  const char start_s[] = R"(
.text
.globl _start
_start:
  adrp x19, __rela_iplt_start
  add x19, x19, :lo12:__rela_iplt_start
  adrp x20, __rela_iplt_end
  add x20, x20, :lo12:__rela_iplt_end
1:
  cmp x19, x20
  b.hs 2f
  ldr x21, [x19]
  ldr x1, [x19, #16]
  blr x1
  str x0, [x21]
  add x19, x19, #24
  b 1b
2:
  bl caller
  mov x8, #93
  svc #0
.weak __rela_iplt_start
.weak __rela_iplt_end
)";
  const char resolver_s[] = R"(
.type impl, %function
impl:
  mov x0, #42
  ret
.type resolver, %function
resolver:
  adrp x0, impl
  add x0, x0, :lo12:impl
  ret
.type chosen, %gnu_indirect_function
.set chosen, resolver
)";
  const char caller_s[] = R"(
.section .far,"ax"
.globl caller
caller:
  stp x29, x30, [sp, #-16]!
  bl chosen
  ldp x29, x30, [sp], #16
  ret
)";
  Temp_dir dir;
  for (bool global : {true, false}) {
    for (bool resolver_far : {false, true}) {
      SCOPED_TRACE(std::string(global ? "global" : "local") +
                   (resolver_far ? ", resolver beside the caller" : ", resolver beside the PLT"));
      std::string source = start_s;
      if (!resolver_far) source += resolver_s;
      source += caller_s;
      if (resolver_far) source += resolver_s;
      if (global) source += ".globl chosen\n";
      std::string obj = asm_object(dir, source, "ifunc");
      std::string exe = dir.file("ifunc");
      Command_result linked =
          link_static({"-o", exe, obj, "--section-start=.text=0x400000", "--section-start=.far=0x20000000"});
      ASSERT_EQ(linked.status, 0) << linked.err;
      EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
    }
  }
}

// ILP32 (ELF32) objects from the assembler, linked -static: every P32 form
// the static link takes is read back from the output's bytes (no emulator
// runs ILP32 programs). TLSDESC and references that need dynamic
// relocations are refused by name.
TEST(QuarryAarch64Ilp32, StaticRelocationsAreApplied) {
  const char triple_ilp32[] = "aarch64-linux-gnu_ilp32";
  Temp_dir dir;
  std::string code = asm_object(dir, R"(
.text
.globl _start
_start:
  adrp x0, var
  add x0, x0, :lo12:var
  ldr w1, [x0, :lo12:var]
  adrp x2, :got:var
  ldr w2, [x2, :got_lo12:var]
  movz x3, #:abs_g1:var
  movk x3, #:abs_g0_nc:var
  adr x4, var
  ldr w5, var
  bl far_fn
  b far_fn
  movz x6, #:tprel_g1:tv
  movk x6, #:tprel_g0_nc:tv
  add x7, x7, #:tprel_hi12:tv
  add x7, x7, #:tprel_lo12_nc:tv
.data
.globl words
words:
  .word var
  .word var - .
)",
                                "ilp32-code", triple_ilp32);
  std::string defs = asm_object(dir, R"(
.text
.globl far_fn
far_fn: ret
.data
.p2align 3
.globl var
var: .word 5
.section .tbss,"awT",@nobits
.p2align 2
.zero 4
.globl tv
tv: .zero 4
)",
                                "ilp32-defs", triple_ilp32);
  std::string exe = dir.file("ilp32");
  Command_result linked = link_static({"-o", exe, code, defs});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "");
  Elf_file elf = Elf_file::load(exe);
  ASSERT_FALSE(elf.is64());
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  const uint64_t var = symbol_value(elf, "var", SHT_SYMTAB);
  auto at = [&](int index) { return insn_at(elf, start + 4 * index); };
  auto adrp_page = [&](int index) {
    const uint32_t insn = at(index);
    int64_t imm = static_cast<int64_t>(((insn >> 5) & 0x7ffff) << 2 | ((insn >> 29) & 3));
    imm = imm << 43 >> 43;
    return ((start + 4 * index) & ~uint64_t{0xfff}) + static_cast<uint64_t>(imm << 12);
  };
  auto imm12 = [&](int index) { return (at(index) >> 10) & 0xfff; };
  auto imm16 = [&](int index) { return (at(index) >> 5) & 0xffff; };
  EXPECT_EQ(adrp_page(0), var & ~uint64_t{0xfff});
  EXPECT_EQ(imm12(1), var & 0xfff);
  EXPECT_EQ(imm12(2) << 2, var & 0xfff);
  // The GOT word is 4 bytes and holds var's address; the load is scaled so.
  const uint64_t slot = adrp_page(3) + (imm12(4) << 2);
  const test_support::Elf_section* got = elf.section(".got");
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(slot >= got->addr && slot + 4 <= got->addr + got->size);
  EXPECT_EQ(read_le(elf.section_data(*got), slot - got->addr, 4), var);
  EXPECT_EQ(imm16(5), var >> 16);
  EXPECT_EQ(imm16(6), var & 0xffff);
  const uint32_t adr = at(7);
  int64_t adr_imm = static_cast<int64_t>(((adr >> 5) & 0x7ffff) << 2 | ((adr >> 29) & 3));
  EXPECT_EQ(static_cast<uint64_t>(adr_imm << 43 >> 43), var - (start + 28));
  EXPECT_EQ(static_cast<uint64_t>(static_cast<int64_t>((at(8) >> 5) & 0x7ffff) << 45 >> 43), var - (start + 32));
  EXPECT_EQ(branch_target(at(9), start + 36), symbol_value(elf, "far_fn", SHT_SYMTAB));
  EXPECT_EQ(branch_target(at(10), start + 40), symbol_value(elf, "far_fn", SHT_SYMTAB));
  // tv lies 4 bytes into the TLS block, which follows the 8-byte thread
  // control block of the ILP32 model.
  EXPECT_EQ(imm16(11), 0u);
  EXPECT_EQ(imm16(12), 12u);
  EXPECT_EQ(imm12(13), 0u);
  EXPECT_EQ(imm12(14), 12u);
  const test_support::Elf_section* data = elf.section(".data");
  ASSERT_NE(data, nullptr);
  const uint64_t words = symbol_value(elf, "words", SHT_SYMTAB);
  EXPECT_EQ(read_le(elf.section_data(*data), words - data->addr, 4), var);
  EXPECT_EQ(read_le(elf.section_data(*data), words + 4 - data->addr, 4), (var - (words + 4)) & 0xffffffff);

  struct Refusal {
    const char* source;
    std::vector<std::string> options;
    const char* message;
  } refusals[] = {
      {".text\n.globl _start\n_start:\n  adrp x0, :tlsdesc:tv\n", {"-static"}, "unsupported ILP32 reloc 124"},
      {".data\n.word var\n",
       {"-shared"},
       "R_AARCH64_P32_ABS32 needs a PLT entry or a dynamic relocation, which ILP32 output does "
       "not support"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    std::string obj = asm_object(dir, r.source, "refused", triple_ilp32);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-o", dir.file("refused"), obj, defs});
    Command_result refused = link(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(r.message), std::string::npos) << refused.err;
  }
}

}  // namespace

namespace {

// A group wider than a branch reaches puts its table out of reach of the
// branches at its start, long branches and erratum sites alike: the link
// fails, naming the group size in force.
TEST(QuarryAarch64Stubs, TableOutOfReachOfItsGroupFails) {
  Temp_dir dir;
  std::string first = asm_object(dir, R"(
.text
.globl _start
_start:
  bl far
  ldr x2, [sp]
  madd x0, x4, x5, x4
  mov x8, #93
  svc #0
)",
                                 "first");
  std::string bulk = asm_object(dir, ".text\n.globl bulk\nbulk:\n  ret\n  .zero 0x8400000\n", "bulk");
  std::string far = asm_object(dir, far_s, "far");
  std::string exe = dir.file("wide");
  Command_result linked =
      link_static({"-o", exe, first, bulk, far, "--stub-group-size=0x10000000", "--fix-cortex-a53-835769",
                   "--section-start=.text=0x400000", "--section-start=.far=0x140000000"});
  EXPECT_NE(linked.status, 0);
  const std::string message =
      "Stub is too far away, try a smaller value for '--stub-group-size'. The current value is "
      "0x10000000.";
  size_t first_at = linked.err.find(message);
  ASSERT_NE(first_at, std::string::npos) << linked.err;
  // One for the call, one for the moved multiply-accumulate.
  EXPECT_NE(linked.err.find(message, first_at + 1), std::string::npos) << linked.err;
}

// The initial-exec MOVW forms have a row but no support: the message names
// the relocation.
TEST(QuarryAarch64Stubs, UnsupportedGlobalRelocationIsNamed) {
  Temp_dir dir;
  std::string obj = asm_object(dir, R"(
.text
.globl _start
_start:
  movz x0, #:gottprel_g1:counter
  ret
.section .tbss,"awT",@nobits
.globl counter
counter: .zero 8
)",
                               "movw");
  Command_result linked = link_static({"-o", dir.file("movw"), obj});
  EXPECT_NE(linked.status, 0);
  const size_t line = linked.err.find(obj + ": ");
  ASSERT_NE(line, std::string::npos) << linked.err;
  EXPECT_NE(linked.err.find("R_AARCH64_TLSIE_MOVW_GOTTPREL_G1: unsupported reloc type in global scan", line),
            std::string::npos)
      << linked.err;
}

}  // namespace
