// MIPS16 stub sections: standard code calling a MIPS16 function through
// its fn stub, run under qemu; which call and fn stubs of global and local
// symbols stay and where the calls land, in bytes; a stub section whose
// relocations name no symbol; -r keeping every stub. No compiler here makes
// MIPS16 code or stub sections: the objects holding them are written by
// the tests' object writer.
#include <gtest/gtest.h>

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
using test_support::Elf_section;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::quarry;
using test_support::read_file;
using test_support::Temp_dir;

const char mipsel[] = "mipsel-linux-gnu";
const char mips[] = "mips-linux-gnu";

constexpr uint64_t alloc_exec = SHF_ALLOC | SHF_EXECINSTR, alloc_write = SHF_ALLOC | SHF_WRITE;
constexpr unsigned char func = STT_FUNC, local = STB_LOCAL, global = STB_GLOBAL, mips16 = 0xf0;
constexpr uint32_t r_none = 0, r_32 = 2, r_26 = 4, r_hi16 = 5, r_lo16 = 6, r_mips16_26 = 100;

// MIPS16 instructions: jr $ra (with a delay slot), nop, li $v0 with an 8-bit immediate, and
// jal with the target left to its relocation.
constexpr uint16_t m16_jr_ra = 0xe820, m16_nop = 0x6500, m16_li_v0 = 0x6a00, m16_jal = 0x1800;

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const auto& symbol : symbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

// The size of output section NAME; -1 when the output has none.
int64_t section_size(const Elf_file& elf, const std::string& name) {
  const Elf_section* section = elf.section(name);
  return section == nullptr ? -1 : static_cast<int64_t>(section->size);
}

// Where the MIPS16 jal or jalx at AT of DATA, placed at ADDRESS, goes.
uint64_t mips16_jump_target(const Elf_file& elf, const std::string& data, uint64_t at, uint64_t address) {
  const uint32_t first = elf.half(data, at), second = elf.half(data, at + 2);
  const uint64_t field = ((first & 0x1fu) << 21) | (((first >> 5) & 0x1fu) << 16) | second;
  return ((address + 4) & 0xf0000000u) | (field << 2);
}

// Standard code calls foo, a MIPS16 function that sets $v0 to 35; its fn
// stub sets $v1 to 7 on the way, so the program exits 42 only when the
// call went through the stub. bar's stub serves no call from outside
// MIPS16 code and leaves the output.
std::string mips16_functions(const Temp_dir& dir, bool big, uint32_t flags) {
  Elf_builder b(false, big, EM_MIPS);
  b.flags = flags;
  const uint32_t text = b.add({".text", 1,
                               b.w16(m16_li_v0 | 35) + b.w16(m16_jr_ra) + b.w16(m16_nop) + b.w16(m16_nop) +
                                   b.w16(m16_li_v0 | 1) + b.w16(m16_jr_ra) + b.w16(m16_nop) + b.w16(m16_nop),
                               alloc_exec, 0, 0, 0, 0, 4});
  // li $v1, 7; lui $t9, %hi(f); addiu $t9, $t9, %lo(f); jr $t9; nop
  const std::string stub = b.w32(0x24030007) + b.w32(0x3c190000) + b.w32(0x27390000) + b.w32(0x03200008) + b.w32(0);
  const uint32_t foo_stub = b.add({".mips16.fn.foo", 1, stub, alloc_exec, 0, 0, 0, 0, 4});
  const uint32_t bar_stub = b.add({".mips16.fn.bar", 1, stub, alloc_exec, 0, 0, 0, 0, 4});
  // A symbol of the stub that goes goes with it.
  const uint32_t symtab = b.add_symbols({{"foo", 0, 6, func, global, text, mips16},
                                         {"bar", 8, 6, func, global, text, mips16},
                                         {"bar_stub", 0, 20, func, global, bar_stub}});
  b.add_relocs(foo_stub, symtab, false, {{0, r_none, 1}, {4, r_hi16, 1}, {8, r_lo16, 1}});
  b.add_relocs(bar_stub, symtab, false, {{0, r_none, 2}, {4, r_hi16, 2}, {8, r_lo16, 2}});
  return dir.write(big ? "m16-be.o" : "m16.o", b.bytes());
}

const char standard_caller[] =
    "  .text\n  .globl __start\n__start:\n  jal foo\n  nop\n  addu $a0, $v0, $v1\n"
    "  li $v0, 4001\n  syscall\n";

class QuarryMipsMips16O32 : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsMips16O32, testing::Values(mipsel, mips), test_support::Triple_case_name());

TEST_P(QuarryMipsMips16O32, StandardCodeCallsMips16FunctionThroughItsFnStub) {
  const char* triple = GetParam();
  const bool big = triple == mips;
  Temp_dir dir;
  const std::string caller =
      compile_fixture(dir, triple, Lang::assembler, standard_caller, "caller", {"-fno-pic", "-mno-abicalls"});
  const std::string callee = mips16_functions(dir, big, Elf_file::load(caller).flags());
  const std::string exe = dir.file("e"), map = dir.file("e.map");
  Command_result r = quarry({"-o", exe, "-Map", map, caller, callee});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(exe);
  const Elf_section* kept = elf.section(".mips16.fn.foo");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->size, 20u);
  // The dropped stub's bytes are in no section: the map lists it among
  // the discarded input sections, and in no output section.
  EXPECT_LE(section_size(elf, ".mips16.fn.bar"), 0);
  const std::string mapped = read_file(map);
  const size_t memory_map = mapped.find("Memory map");
  ASSERT_NE(memory_map, std::string::npos);
  EXPECT_LT(mapped.find("\n .mips16.fn.bar"), memory_map) << mapped;
  EXPECT_EQ(mapped.find("\n .mips16.fn.bar", memory_map), std::string::npos) << mapped;
  EXPECT_NE(mapped.find("\n .mips16.fn.foo", memory_map), std::string::npos) << mapped;
  // The jal is a plain one, to the stub; the stub's lui/addiu load foo
  // with its ISA bit.
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* start = find_symbol(symbols, "__start");
  const Elf_symbol* foo = find_symbol(symbols, "foo");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->other & 0xf0, 0xf0);
  EXPECT_EQ(find_symbol(symbols, "bar_stub"), nullptr);
  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  const std::string code = elf.section_data(*text);
  EXPECT_EQ(elf.word(code, start->value - text->addr), 0x0c000000u | ((kept->addr >> 2) & 0x3ffffff));
  const std::string stub = elf.section_data(*kept);
  const uint64_t target = (foo->value | 1);
  EXPECT_EQ(elf.word(stub, 4), 0x3c190000u | (((target + 0x8000) >> 16) & 0xffff));
  EXPECT_EQ(elf.word(stub, 8), 0x27390000u | (target & 0xffff));
  // The same link on threads writes the same bytes.
  const std::string threaded = dir.file("threaded");
  r = quarry({"--threads", "--thread-count=4", "-o", threaded, caller, callee});
  ASSERT_EQ(r.status, 0) << r.err;
  r = quarry({"-o", dir.file("plain"), caller, callee});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(threaded), read_file(dir.file("plain")));
  // Relocations kept in the output go with their sections: the dropped
  // stub's leave too.
  r = quarry({"--emit-relocs", "-o", dir.file("relocs"), caller, callee});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file with_relocs = Elf_file::load(dir.file("relocs"));
  EXPECT_EQ(section_size(with_relocs, ".rel.mips16.fn.foo"), 24);
  EXPECT_LE(section_size(with_relocs, ".rel.mips16.fn.bar"), 0);
  // Code outside MIPS16 mode is not MIPS16-capable by default: a CPU with
  // the MIPS16 extension runs it.
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  EXPECT_EQ(test_support::run_target(triple, exe, {}, {}, "74Kf").status, 42);
}

// MIPS16 code of object X calls g (standard, defined elsewhere), the local
// standard function lg and hm (MIPS16); .data holds the address of the
// local MIPS16 function lf. Object Y has a second call stub for g.
struct Call_stub_link {
  std::string x, y, plain;
};

Call_stub_link call_stub_objects(const Temp_dir& dir) {
  Call_stub_link link;
  link.plain = compile_fixture(dir, mipsel, Lang::assembler,
                               "  .text\n  .globl __start\n  .globl g\n__start:\n  jr $ra\n  nop\n"
                               "g:\n  jr $ra\n  nop\n",
                               "plain", {"-fno-pic", "-mno-abicalls"});
  const uint32_t flags = Elf_file::load(link.plain).flags();
  Elf_builder x(false, false, EM_MIPS);
  x.flags = flags;
  const std::string jal = x.w16(m16_jal) + x.w16(0);
  const std::string standard_return = x.w32(0x03e00008) + x.w32(0);
  const std::string mips16_return = x.w16(m16_jr_ra) + x.w16(m16_nop);
  const uint32_t text =
      x.add({".text", 1, jal + jal + jal + standard_return + mips16_return + mips16_return + standard_return,
             alloc_exec, 0, 0, 0, 0, 4});
  const uint32_t data = x.add({".data", 1, x.w32(0), alloc_write, 0, 0, 0, 0, 4});
  auto stub = [&](const char* name) {
    return x.add({name, 1, x.w32(0x08000000) + x.w32(0), alloc_exec, 0, 0, 0, 0, 4});
  };
  const uint32_t call_g = stub(".mips16.call.g"), call_lg = stub(".mips16.call.lg"), call_lq = stub(".mips16.call.lq"),
                 call_fp_hm = stub(".mips16.call.fp.hm"), fn_lf = stub(".mips16.fn.lf");
  // 1 lg, 2 lf, 3 lq (locals), 4 hm, 5 g.
  const uint32_t symtab = x.add_symbols({{"lg", 12, 8, func, local, text},
                                         {"lf", 24, 4, func, local, text, mips16},
                                         {"lq", 28, 8, func, local, text},
                                         {"hm", 20, 4, func, global, text, mips16},
                                         {"g", 0, 0, 0, global, 0}});
  x.add_relocs(text, symtab, false, {{0, r_mips16_26, 5}, {4, r_mips16_26, 1}, {8, r_mips16_26, 4}});
  x.add_relocs(data, symtab, false, {{0, r_32, 2}});
  // The stub's jump names lg first; the R_MIPS_NONE after it names g.
  x.add_relocs(call_g, symtab, false, {{0, r_26, 1}, {0, r_none, 5}});
  x.add_relocs(call_lg, symtab, false, {{0, r_none, 1}});
  x.add_relocs(call_lq, symtab, false, {{0, r_none, 3}});
  x.add_relocs(call_fp_hm, symtab, false, {{0, r_none, 4}});
  x.add_relocs(fn_lf, symtab, false, {{0, r_none, 2}});
  link.x = dir.write("x.o", x.bytes());

  Elf_builder y(false, false, EM_MIPS);
  y.flags = flags;
  const uint32_t second = y.add({".mips16.call.g", 1, y.w32(0) + y.w32(0), alloc_exec, 0, 0, 0, 0, 4});
  const uint32_t ysymtab = y.add_symbols({{"g", 0, 0, 0, global, 0}});
  y.add_relocs(second, ysymtab, false, {{0, r_none, 1}});
  link.y = dir.write("y.o", y.bytes());
  return link;
}

TEST(QuarryMipsMips16, CallAndFnStubsStayOnlyWhereCallsNeedThem) {
  Temp_dir dir;
  const Call_stub_link link = call_stub_objects(dir);
  const std::string exe = dir.file("e");
  Command_result r = quarry({"-o", exe, link.plain, link.x, link.y});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(exe);
  // Kept: the first call stub of g, lg's (MIPS16 code calls it) and lf's
  // fn stub (standard data takes its address). Dropped: the second stub of
  // g, lq's (no MIPS16 call), hm's (hm is MIPS16 code itself).
  EXPECT_EQ(section_size(elf, ".mips16.call.g"), 8);
  EXPECT_EQ(section_size(elf, ".mips16.call.lg"), 8);
  EXPECT_EQ(section_size(elf, ".mips16.fn.lf"), 8);
  EXPECT_LE(section_size(elf, ".mips16.call.lq"), 0);
  EXPECT_LE(section_size(elf, ".mips16.call.fp.hm"), 0);

  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* hm = find_symbol(symbols, "hm");
  ASSERT_NE(hm, nullptr);
  // X's .text follows the plain object's 16 bytes.
  const uint64_t x_text = hm->value - 20;
  const uint64_t at = x_text - text->addr;
  const std::string code = elf.section_data(*text);
  // The calls of g and lg are jalx to their call stubs; hm is called
  // directly, by a MIPS16 jal.
  EXPECT_EQ(elf.half(code, at) & 0xfc00u, 0x1c00u);
  EXPECT_EQ(mips16_jump_target(elf, code, at, x_text), elf.section(".mips16.call.g")->addr);
  EXPECT_EQ(elf.half(code, at + 4) & 0xfc00u, 0x1c00u);
  EXPECT_EQ(mips16_jump_target(elf, code, at + 4, x_text + 4), elf.section(".mips16.call.lg")->addr);
  EXPECT_EQ(elf.half(code, at + 8) & 0xfc00u, 0x1800u);
  EXPECT_EQ(mips16_jump_target(elf, code, at + 8, x_text + 8), hm->value);
  // The word names lf's fn stub, standard code.
  const Elf_section* data = elf.section(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(elf.word(elf.section_data(*data), 0), elf.section(".mips16.fn.lf")->addr);
  // The stub's own jump goes to lg itself.
  const std::string call_g = elf.section_data(*elf.section(".mips16.call.g"));
  EXPECT_EQ(elf.word(call_g, 0), 0x08000000u | (((x_text + 12) >> 2) & 0x3ffffff));

  // On threads, the same bytes.
  const std::string threaded = dir.file("threaded");
  r = quarry({"--threads", "--thread-count=4", "-o", threaded, link.plain, link.x, link.y});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(threaded), read_file(exe));

  // A relocatable link keeps every stub for the final link to judge.
  const std::string combined = dir.file("combined.o");
  r = quarry({"-r", "-o", combined, link.plain, link.x, link.y});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file relocatable = Elf_file::load(combined);
  EXPECT_EQ(section_size(relocatable, ".mips16.call.g"), 16);
  for (const char* name : {".mips16.call.lg", ".mips16.call.lq", ".mips16.call.fp.hm", ".mips16.fn.lf"})
    EXPECT_EQ(section_size(relocatable, name), 8) << name;
}

// Relocations that name no symbol leave a stub without a function: an
// error, and the stub goes.
TEST(QuarryMipsMips16, StubSectionWithoutSymbolIsReported) {
  Temp_dir dir;
  const std::string plain =
      compile_fixture(dir, mipsel, Lang::assembler, "  .text\n  .globl __start\n__start:\n  nop\n", "plain",
                      {"-fno-pic", "-mno-abicalls"});
  Elf_builder z(false, false, EM_MIPS);
  z.flags = Elf_file::load(plain).flags();
  const uint32_t stub = z.add({".mips16.fn.z", 1, z.w32(0), alloc_exec, 0, 0, 0, 0, 4});
  const uint32_t symtab = z.add_symbols({});
  z.add_relocs(stub, symtab, false, {{0, r_none, 0}});
  const std::string zo = dir.write("z.o", z.bytes());
  Command_result r = quarry({"-o", dir.file("e"), plain, zo});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no relocation found in mips16 stub section '.mips16.fn.z'"), std::string::npos) << r.err;
  // Under -r nothing is judged.
  r = quarry({"-r", "-o", dir.file("z-r.o"), plain, zo});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A function in the dynamic symbol table may be called from anywhere: its
// fn stub stays though no call of the link needs it. A hidden one's goes.
TEST(QuarryMipsMips16, DynamicSymbolsKeepTheirFnStubs) {
  Temp_dir dir;
  const std::string pic =
      compile_fixture(dir, mipsel, Lang::assembler, "  .text\n  .globl g\ng:\n  jr $ra\n  nop\n", "pic", {"-fPIC"});
  for (const unsigned char visibility : {0, 2}) {
    SCOPED_TRACE(visibility);
    Elf_builder b(false, false, EM_MIPS);
    b.flags = Elf_file::load(pic).flags();
    const uint32_t text = b.add({".text", 1, b.w16(m16_jr_ra) + b.w16(m16_nop), alloc_exec, 0, 0, 0, 0, 4});
    const uint32_t stub = b.add({".mips16.fn.f", 1, b.w32(0) + b.w32(0), alloc_exec, 0, 0, 0, 0, 4});
    const uint32_t symtab =
        b.add_symbols({{"f", 0, 4, func, global, text, static_cast<unsigned char>(mips16 | visibility)}});
    b.add_relocs(stub, symtab, false, {{0, r_none, 1}});
    const std::string object = dir.write("f.o", b.bytes());
    const std::string library = dir.file("libf.so");
    Command_result r = quarry({"-shared", "-o", library, pic, object});
    ASSERT_EQ(r.status, 0) << r.err;
    const Elf_file lib = Elf_file::load(library);
    EXPECT_EQ(section_size(lib, ".mips16.fn.f") > 0, visibility == 0);
    if (visibility != 0) continue;
    // Published at its stub, with the stub's size and without the MIPS16
    // mark, which the loader does not know.
    bool found = false;
    for (const test_support::Elf_symbol& symbol : lib.symbols(SHT_DYNSYM)) {
      if (symbol.name != "f") continue;
      found = true;
      ASSERT_NE(lib.section(".mips16.fn.f"), nullptr);
      EXPECT_EQ(symbol.value, lib.section(".mips16.fn.f")->addr);
      EXPECT_EQ(symbol.size, 8u);
      EXPECT_EQ(symbol.other & 0xf0, 0);
    }
    EXPECT_TRUE(found);
  }
}

// MIPS16 and microMIPS code have no jump between them.
TEST(QuarryMipsMips16, Mips16CallerOfMicromipsFunctionIsRefused) {
  Temp_dir dir;
  const std::string micro =
      compile_fixture(dir, mipsel, Lang::assembler,
                      "  .set micromips\n  .text\n  .globl __start\n  .type __start,@function\n__start:\n"
                      "  jrc $ra\n",
                      "micro", {"-fno-pic", "-mno-abicalls"});
  Elf_builder m(false, false, EM_MIPS);
  m.flags = Elf_file::load(micro).flags();
  const uint32_t text = m.add({".text", 1, m.w16(m16_jal) + m.w16(0), alloc_exec, 0, 0, 0, 0, 4});
  const uint32_t symtab =
      m.add_symbols({{"caller", 0, 4, func, global, text, mips16}, {"__start", 0, 0, 0, global, 0}});
  m.add_relocs(text, symtab, false, {{0, r_mips16_26, 2}});
  const std::string caller = dir.write("caller.o", m.bytes());
  Command_result r = quarry({"-o", dir.file("e"), micro, caller});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("MIPS16 and microMIPS functions cannot call each other"), std::string::npos) << r.err;
}

}  // namespace
