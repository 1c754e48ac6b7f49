// The bytes of SPARC links made by quarry from small fixtures: the merged
// output header, the PLT of both sizes with the 64-bit far blocks, the
// relaxation of calls, GOT-data accesses turned into address arithmetic,
// the TLS rewrites to initial and local exec, register symbols and their
// dynamic tags, field overflow, places past the section, debugging data of
// position-independent output, and the freestanding programs of both sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "tests/support/object-writer.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_SPARC_TLS_DTPOFF64;
using quarry::elf::R_SPARC_TLS_TPOFF64;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Lang;
using test_support::Temp_dir;

constexpr char sparc64[] = "sparc64-linux-gnu";
constexpr char sparc32[] = "sparc-linux-gnu";

Command_result link(const std::vector<std::string>& args) { return test_support::quarry(args); }

std::string assemble(const Temp_dir& dir, const char* triple, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

// The words of section NAME of FILE from OFFSET on.
std::vector<uint32_t> words(const Elf_file& elf, const std::string& name, size_t count, size_t offset = 0) {
  const Elf_section* s = elf.section(name);
  if (s == nullptr) return {};
  const std::string data = elf.section_data(*s);
  std::vector<uint32_t> out;
  for (size_t i = 0; i < count; ++i) out.push_back(elf.word(data, offset + 4 * i));
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An object of one empty code section (with _start when asked), of the
// given class, machine and header flags.
std::string header_object(const Temp_dir& dir, const std::string& name, bool is64, uint16_t machine, uint32_t flags,
                          bool entry) {
  Elf_builder b(is64, true, machine);
  b.flags = flags;
  const uint32_t text = b.add({".text", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_EXECINSTR});
  std::vector<Elf_builder::Symbol> symbols;
  if (entry) symbols.push_back({"_start", 0, 0, STT_FUNC, STB_GLOBAL, text});
  b.add_symbols(symbols);
  return dir.write(name, b.bytes());
}

TEST(QuarrySparcBytes, HeaderMergesMachinesAndFlags) {
  struct Case {
    const char* name;
    bool is64;
    uint16_t first_machine, second_machine;
    uint32_t first_flags, second_flags;
    uint16_t machine;
    uint32_t flags;
  } cases[] = {
      {"EM_SPARC only", false, 2, 2, 0, 0, 2, 0},
      {"one EM_SPARC32PLUS", false, 2, 18, 0, 0x100, 18, 0x100},
      {"RMO then PSO", true, 43, 43, 2, 1, 43, 1},
      {"RMO then TSO", true, 43, 43, 2, 0, 43, 0},
      {"TSO then RMO", true, 43, 43, 0, 2, 43, 0},
      {"PSO then RMO", true, 43, 43, 1, 2, 43, 1},
      // 0x100-0x800 accumulate; other bits come from the first input.
      {"extension bits", true, 43, 43, 0x1102, 0x2a00, 43, 0x1b00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    std::string a = header_object(dir, "a.o", c.is64, c.first_machine, c.first_flags, true);
    std::string b = header_object(dir, "b.o", c.is64, c.second_machine, c.second_flags, false);
    Command_result r = link({"-o", dir.file("out"), a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    Elf_file elf = Elf_file::load(dir.file("out"));
    EXPECT_EQ(elf.machine(), c.machine);
    EXPECT_EQ(elf.flags(), c.flags);
  }
  Temp_dir dir;
  std::string a = header_object(dir, "a.o", true, 43, 0, true);
  std::string b = header_object(dir, "b.o", true, 43, 0x800000, false);
  Command_result r = link({"-o", dir.file("out"), a, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.err, "b.o: little endian elf flag set on BE object"), 1u) << r.err;
  // The 64-bit target does not take a 32-bit machine.
  std::string v8 = header_object(dir, "v8.o", true, 2, 0, true);
  r = link({"-o", dir.file("out"), v8});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unsupported ELF machine number 2"), std::string::npos) << r.err;
}

// COUNT calls of undefined functions, each by an R_SPARC_WPLT30.
std::string plt_calls(size_t count) {
  std::string s = "  .text\n  .globl caller\ncaller:\n";
  for (size_t i = 0; i < count; ++i) s += "  call f" + std::to_string(i) + "\n  nop\n";
  return s;
}

TEST(QuarrySparcBytes, PltOfBothSizes) {
  Temp_dir dir;
  std::string small = assemble(dir, sparc32, plt_calls(2), "small.o");
  Command_result r = link({"-shared", "-o", dir.file("small.so"), small});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf32 = Elf_file::load(dir.file("small.so"));
  const Elf_section* plt32 = elf32.section(".plt");
  ASSERT_NE(plt32, nullptr);
  EXPECT_EQ(plt32->size, (2u + 4) * 12 + 4);
  EXPECT_EQ(plt32->flags, 7u);  // writable, allocated, code
  EXPECT_EQ(words(elf32, ".plt", 3, 48), (std::vector<uint32_t>{0x03000030, 0x30bffff3, 0x01000000}));
  EXPECT_EQ(words(elf32, ".plt", 2, 60), (std::vector<uint32_t>{0x0300003c, 0x30bffff0}));

  // 32925 entries: the near part, one full far block and one entry more.
  std::string large = assemble(dir, sparc64, plt_calls(32925), "large.o");
  r = link({"-shared", "-o", dir.file("large.so"), large});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("large.so"));
  const Elf_section* plt = elf.section(".plt");
  ASSERT_NE(plt, nullptr);
  EXPECT_EQ(plt->size, 0x101420u);
  EXPECT_EQ(words(elf, ".plt", 6, 0x100000),
            (std::vector<uint32_t>{0x8a10000f, 0x40000002, 0x01000000, 0xc25beefc, 0x83c3c001, 0x9e100005}));
  EXPECT_EQ(words(elf, ".plt", 1, 0x101400 + 12), (std::vector<uint32_t>{0xc25be014}));
  const std::string data = elf.section_data(*plt);
  for (uint64_t entry : {uint64_t{0x100000}, uint64_t{0x100000 + 24 * 159}, uint64_t{0x101400}}) {
    const uint64_t slot = entry + 4 + (elf.word(data, entry + 12) & 0x1fff);
    const uint64_t stored = (uint64_t{elf.word(data, slot)} << 32) | elf.word(data, slot + 4);
    EXPECT_EQ(stored, uint64_t{0} - (entry + 4)) << entry;
  }
  // Every entry has its JMP_SLOT relocation at its own offset.
  const std::vector<test_support::Elf_reloc> slots = elf.relocs(*elf.section(".rela.plt"));
  ASSERT_EQ(slots.size(), 32925u);
  EXPECT_EQ(slots[0].offset, plt->addr + 128);
  EXPECT_EQ(slots[32764].offset, plt->addr + 0x100000);
  EXPECT_EQ(slots[32924].offset, plt->addr + 0x101400);
}

TEST(QuarrySparcBytes, CallsRelaxIntoBranches) {
  const char source[] = R"(
  .text
  .globl _start
_start:
  call f
  restore
  or %o7, %g0, %g1
  call f
  or %g1, %g0, %o7
  call f
  mov 1, %o0
f:
  retl
  nop
)";
  Temp_dir dir;
  std::string obj64 = assemble(dir, sparc64, source, "relax64.o");
  std::string obj32 = assemble(dir, sparc32, source, "relax32.o");
  // The assembler marks the object EM_SPARC, where the 19-bit branch is no
  // V8 code; the same code marked EM_SPARC32PLUS may have it.
  std::string v8plus = test_support::read_file(obj32);
  ASSERT_EQ(v8plus[18] * 256 + v8plus[19], 2);
  v8plus[19] = 18;
  std::string obj_v8 = obj32;
  obj32 = dir.write("relax-v8plus.o", v8plus);
  struct Case {
    const char* name;
    std::string object;
    std::vector<std::string> flags;
    std::vector<uint32_t> text;
  } cases[] = {
      {"64-bit",
       obj64,
       {"--relax"},
       {0x10680007, 0x81e80000, 0x8213c000, 0x10680004, 0x01000000, 0x40000002, 0x90102001}},
      {"debug bit",
       obj64,
       {"--debug=relaxation"},
       {0x10680007, 0x81e80000, 0x8213c000, 0x10680004, 0x01000000, 0x40000002, 0x90102001}},
      {"EM_SPARC32PLUS",
       obj32,
       {"--relax"},
       {0x10680007, 0x81e80000, 0x8213c000, 0x10680004, 0x01000000, 0x40000002, 0x90102001}},
      {"EM_SPARC",
       obj_v8,
       {"--relax"},
       {0x10800007, 0x81e80000, 0x8213c000, 0x10800004, 0x01000000, 0x40000002, 0x90102001}},
      {"not asked", obj64, {}, {0x40000007, 0x81e80000, 0x8213c000, 0x40000004, 0x9e104000, 0x40000002, 0x90102001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-o", dir.file("out"), c.object});
    Command_result r = link(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(words(Elf_file::load(dir.file("out")), ".text", 7), c.text);
  }
}

// GOT-data accesses of a symbol that binds in the output become address
// arithmetic relative to the GOT: D = -16 here.
TEST(QuarrySparcBytes, GotDataAccessBecomesArithmetic) {
  Temp_dir dir;
  std::string obj = assemble(dir, sparc64, R"(
  .text
  .globl _start
_start:
  .reloc ., R_SPARC_GOTDATA_OP_HIX22, _GLOBAL_OFFSET_TABLE_-16
  sethi 0, %g1
  .reloc ., R_SPARC_GOTDATA_OP_LOX10, _GLOBAL_OFFSET_TABLE_-16
  xor %g1, 0, %g1
  .reloc ., R_SPARC_GOTDATA_OP, _GLOBAL_OFFSET_TABLE_-16
  ldx [%l7 + %g1], %g1
)",
                             "gotdata.o");
  Command_result r = link({"-o", dir.file("out"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("out"));
  EXPECT_EQ(words(elf, ".text", 3), (std::vector<uint32_t>{0x03000000, 0x82187ff0, 0x8205c001}));
}

const char tls_sequences[] = R"(
  .section .tbss,"awT",@nobits
  .align 8
  .globl tv
tv: .skip 0x2000
  .text
  .globl _start
_start:
  sethi %tgd_hi22(tv), %o0
  add %o0, %tgd_lo10(tv), %o0
  call __tls_get_addr, %tgd_call(tv)
  add %l7, %o0, %o0, %tgd_add(tv)
  sethi %tie_hi22(tv), %o0
  add %o0, %tie_lo10(tv), %o0
  ldx [%l7 + %o0], %o1, %tie_ldx(tv)
  add %g7, %o1, %o0, %tie_add(tv)
  sethi %tldm_hi22(tv), %o0
  add %o0, %tldm_lo10(tv), %o0
  add %l7, %o0, %o0, %tldm_add(tv)
  call __tls_get_addr, %tldm_call(tv)
  nop
  sethi %tldo_hix22(tv), %o1
  xor %o1, %tldo_lox10(tv), %o1
  add %o0, %o1, %o0, %tldo_add(tv)
  .globl __tls_get_addr
__tls_get_addr:
  retl
  nop
)";

// In an executable every access of a variable it defines becomes local
// exec: the offset from the thread pointer (%g7) is -0x2000, whose low part
// is undone by xor.
TEST(QuarrySparcBytes, TlsSequencesBecomeLocalExec) {
  Temp_dir dir;
  std::string obj = assemble(dir, sparc64, tls_sequences, "tls.o");
  Command_result r = link({"-o", dir.file("out"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("out"));
  EXPECT_EQ(words(elf, ".text", 16),
            (std::vector<uint32_t>{// general dynamic
                                   0x11000007, 0x901a3c00, 0x01000000, 0x9001c008,
                                   // initial exec
                                   0x11000007, 0x901a3c00, 0x92100008, 0x9001c009,
                                   // local dynamic
                                   0x01000000, 0x01000000, 0x01000000, 0x90100000, 0x01000000, 0x13000007, 0x921a7c00,
                                   0x9001c009}));
  EXPECT_EQ(elf.section(".got"), nullptr);
}

// Against a variable of a shared object a general-dynamic access becomes
// an initial-exec load of its offset from the GOT: the add in the call's
// delay slot becomes the load, or the slot's instruction moves up into the
// call's place.
TEST(QuarrySparcBytes, GeneralDynamicBecomesInitialExec) {
  Temp_dir dir;
  std::string lib = assemble(dir, sparc64, R"(
  .section .tbss,"awT",@nobits
  .globl tv
tv: .skip 8
)",
                             "lib.o");
  Command_result r = link({"-shared", "-o", dir.file("libtv.so"), lib});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string obj = assemble(dir, sparc64, R"(
  .text
  .globl _start
_start:
  sethi %tgd_hi22(tv), %o0
  add %o0, %tgd_lo10(tv), %o0
  call __tls_get_addr, %tgd_call(tv)
  add %l7, %o0, %o0, %tgd_add(tv)
  sethi %tgd_hi22(tv), %o0
  add %o0, %tgd_lo10(tv), %o0
  add %l7, %o0, %o0, %tgd_add(tv)
  call __tls_get_addr, %tgd_call(tv)
  mov 5, %o1
  .globl __tls_get_addr
__tls_get_addr:
  retl
  nop
)",
                             "gd.o");
  r = link({"-o", dir.file("out"), obj, dir.file("libtv.so")});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("out"));
  const std::vector<uint32_t> text = words(elf, ".text", 9);
  ASSERT_EQ(text.size(), 9u);
  // One TPOFF64 GOT entry serves both; the code reaches it GOT-relative.
  std::vector<test_support::Elf_reloc> dyn = elf.relocs(*elf.section(".rela.dyn"));
  ASSERT_EQ(dyn.size(), 1u);
  EXPECT_EQ(dyn[0].type, R_SPARC_TLS_TPOFF64);
  const uint64_t got_offset = dyn[0].offset - elf.section(".got")->addr;
  EXPECT_EQ(text[0], 0x11000000 | static_cast<uint32_t>(got_offset >> 10));
  EXPECT_EQ(text[1], 0x90022000 | static_cast<uint32_t>(got_offset & 0x3ff));
  EXPECT_EQ(text[2], 0xd05dc008u);  // ldx [%l7 + %o0], %o0
  EXPECT_EQ(text[3], 0x9001c008u);  // add %g7, %o0, %o0
  EXPECT_EQ(text[6], 0xd05dc008u);
  EXPECT_EQ(text[7], 0x92102005u);  // mov 5, %o1, moved up
  EXPECT_EQ(text[8], 0x9001c008u);

  // A rewritten call whose add has no relocation after it.
  std::string bad = assemble(dir, sparc64, R"(
  .text
  .globl _start
_start:
  call __tls_get_addr, %tgd_call(tv)
  add %l7, %o0, %o0
  .globl __tls_get_addr
__tls_get_addr:
  retl
  nop
)",
                             "bad.o");
  r = link({"-o", dir.file("bad"), bad, dir.file("libtv.so")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.err, "missing expected TLS relocation"), 1u) << r.err;

  // A shared object keeps the call, to a __tls_get_addr that no input
  // names: it is undefined.
  Elf_builder b(true, true, 43);
  const uint32_t code = b.add({".text", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_EXECINSTR});
  const uint32_t symtab = b.add_symbols({{"tv", 0, 0, STT_TLS, STB_GLOBAL, 0}});
  b.add_relocs(code, symtab, true, {{0, 59, 1, 0}});
  std::string unnamed = dir.write("unnamed.o", b.bytes());
  r = link({"-shared", "-o", dir.file("unnamed.so"), unnamed, dir.file("libtv.so")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to '__tls_get_addr'"), std::string::npos) << r.err;
}

// %g2 as scratch and %g3 named foo: one register symbol each, undefined
// for the scratch use, and a DT_SPARC_REGISTER per register.
TEST(QuarrySparcBytes, RegisterSymbols) {
  Temp_dir dir;
  auto object = [&](const std::string& name, std::vector<Elf_builder::Symbol> registers) {
    Elf_builder b(true, true, 43);
    const uint32_t text = b.add({".text", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | SHF_EXECINSTR});
    registers.push_back({name + "_code", 0, 0, STT_FUNC, STB_GLOBAL, text});
    b.add_symbols(registers);
    return dir.write(name + ".o", b.bytes());
  };
  const unsigned char reg = 13;
  std::string a = object("a", {{"", 2, 0, reg, STB_GLOBAL, 0}, {"foo", 3, 0, reg, STB_GLOBAL, SHN_ABS}});
  std::string b = object("b", {{"foo", 3, 0, reg, STB_GLOBAL, SHN_ABS}});
  Command_result r = link({"-shared", "-o", dir.file("out.so"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("out.so"));
  std::vector<test_support::Elf_symbol> registers;
  for (const test_support::Elf_symbol& s : elf.symbols())
    if (s.type() == reg) registers.push_back(s);
  ASSERT_EQ(registers.size(), 2u);
  EXPECT_EQ(registers[0].name, "");
  EXPECT_EQ(registers[0].value, 2u);
  EXPECT_EQ(registers[0].shndx, SHN_UNDEF);
  EXPECT_EQ(registers[1].name, "foo");
  EXPECT_EQ(registers[1].value, 3u);
  EXPECT_EQ(registers[1].shndx, SHN_ABS);
  const Elf_section* dynamic = elf.section(".dynamic");
  ASSERT_NE(dynamic, nullptr);
  const std::string tags = elf.section_data(*dynamic);
  std::vector<uint64_t> values;
  for (size_t at = 0; at + 16 <= tags.size(); at += 16)
    if (elf.word(tags, at) == 0 && elf.word(tags, at + 4) == 0x70000001) values.push_back(elf.word(tags, at + 12));
  EXPECT_EQ(values, (std::vector<uint64_t>{2, 3}));

  std::string g4 = object("c", {{"x", 4, 0, reg, STB_GLOBAL, 0}});
  std::string other = object("d", {{"bar", 3, 0, reg, STB_GLOBAL, 0}, {"y", 2, 0, reg, STB_GLOBAL, 0}});
  r = link({"-shared", "-o", dir.file("bad.so"), a, g4, other});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("c.o: only registers %g[2367] can be declared using STT_REGISTER"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("d.o: register %g3 declared as 'bar'; previously declared as 'foo' in"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("d.o: register %g2 declared as 'y'; previously declared as '#scratch' in"), std::string::npos)
      << r.err;

  // A relocation against a declaration names no symbol of the output: it
  // is reported once and applied nowhere.
  Elf_builder e(true, true, 43);
  const uint32_t data = e.add({".data", SHT_PROGBITS, std::string(8, '\0'), SHF_ALLOC | 1});
  const uint32_t symtab = e.add_symbols({{"foo", 3, 0, reg, STB_GLOBAL, SHN_ABS}});
  e.add_relocs(data, symtab, true, {{0, 32, 1, 0}});
  std::string refers = dir.write("e.o", e.bytes());
  r = link({"-shared", "-o", dir.file("refers.so"), a, refers});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count_of(r.err, "e.o: unsupported reloc 32 against global symbol foo"), 1u) << r.err;
  EXPECT_EQ(r.err.find("bad symbol index"), std::string::npos) << r.err;
}

// A 32-bit shared object cannot have a dynamic R_SPARC_64: the -fPIC
// error comes once per section.
TEST(QuarrySparcBytes, NonPicRelocationInSharedObject) {
  Temp_dir dir;
  std::string obj = assemble(dir, sparc32, R"(
  .data
x:
  .reloc ., R_SPARC_64, x
  .word 0, 0
  .reloc ., R_SPARC_64, x
  .word 0, 0
)",
                             "wide.o");
  Command_result r = link({"-shared", "--noinhibit-exec", "-o", dir.file("out.so"), obj});
  EXPECT_EQ(count_of(r.err, "requires unsupported dynamic reloc; recompile with -fPIC"), 1u) << r.err;
  Elf_file elf = Elf_file::load(dir.file("out.so"));
  int wide = 0;
  for (const test_support::Elf_reloc& rel : elf.relocs(*elf.section(".rela.dyn"))) wide += rel.type == 32;
  EXPECT_EQ(wide, 2);
}

// The scan refuses what no compiler emits for SPARC and what only the
// dynamic linker may see; the 10- and 11-bit forms are accepted.
TEST(QuarrySparcBytes, ScanRefusesRelocationsWithoutARule) {
  const struct {
    const char* name;
    const char* code;
    const char* message;  // or null: the link succeeds
  } cases[] = {
      {"R_SPARC_13 against a local", ".reloc ., R_SPARC_13, loc", "r.o: unsupported reloc 11 against local symbol"},
      {"R_SPARC_22 against a global", ".reloc ., R_SPARC_22, glob",
       "r.o: unsupported reloc 10 against global symbol glob"},
      {"R_SPARC_GLOB_DAT", ".reloc ., R_SPARC_GLOB_DAT, glob", "r.o: unexpected reloc 20 in object file"},
      {"TLS against an IFUNC", ".reloc ., R_SPARC_TLS_IE_HI22, ifn", "r.o: unsupported TLS reloc 67 for IFUNC symbol"},
      {"R_SPARC_10 and R_SPARC_11", ".reloc ., R_SPARC_10, loc\n  nop\n  .reloc ., R_SPARC_11, loc", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    std::string obj = assemble(dir, sparc64, std::string(R"(
  .text
  .globl _start, glob, ifn
  .type ifn, @gnu_indirect_function
ifn:
  retl
  nop
_start:
  )") + c.code + R"(
  nop
  .data
loc:
glob:
  .word 0
)",
                               "r");
    Command_result r = link({"-Ttext=0x100", "-Tdata=0x200", "-o", dir.file("out"), obj});
    if (c.message == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(count_of(r.err, c.message), 1u) << r.err;
    }
  }
}

// A dynamic R_SPARC_32 at a place that is not word-aligned is the
// unaligned form, which the dynamic linker stores byte by byte.
TEST(QuarrySparcBytes, UnalignedDynamicWordIsUa32) {
  Temp_dir dir;
  std::string obj = assemble(dir, sparc64, R"(
  .globl ext
  .data
  .byte 0, 0
  .reloc ., R_SPARC_32, ext
  .word 0
  .reloc ., R_SPARC_32, ext
  .word 0
)",
                             "ua");
  Command_result r = link({"-shared", "-o", dir.file("ua.so"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("ua.so"));
  std::vector<uint32_t> types;
  for (const test_support::Elf_reloc& rel : elf.relocs(*elf.section(".rela.dyn"))) types.push_back(rel.type);
  EXPECT_EQ(types, (std::vector<uint32_t>{23, 23}));
}

TEST(QuarrySparcBytes, FieldsAndPlacesAreChecked) {
  Temp_dir dir;
  // The output is written all the same; the field keeps the input's bytes.
  struct Case {
    const char* name;
    const char* source;
    const char* message;
    const char* section;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"WDISP19 past its reach",
       R"(
  .text
  .globl _start
_start:
  .reloc ., R_SPARC_WDISP19, far
  .word 0x10680000
  .skip 0xffffc
far:
  nop
)",
       "relocation overflow",
       ".text",
       {0x10680000}},
      {"word past the section",
       R"(
  .text
  .globl _start
_start:
  nop
  .data
x:
  .word 0
  .reloc ., R_SPARC_64, x
  .word 0
)",
       "reloc has bad offset 4",
       ".data",
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = assemble(dir, sparc64, c.source, "check.o");
    Command_result r = link({"--noinhibit-exec", "-o", dir.file("out"), obj});
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(words(Elf_file::load(dir.file("out")), c.section, c.kept.size()), c.kept);
    r = link({"-o", dir.file("out"), obj});
    EXPECT_EQ(r.status, 1);
  }
}

// Debugging data of a position-independent program holds the code's
// address (no dynamic relocation supplies it), and a TLS offset in it keeps
// its relocation under --emit-relocs.
TEST(QuarrySparcBytes, DebuggingDataOfPie) {
  Temp_dir dir;
  std::string obj = assemble(dir, sparc64, R"(
  .section .tbss,"awT",@nobits
tv: .skip 8
  .text
  .globl _start
_start:
  nop
  .section .debug_addr,"",@progbits
  .xword _start
  .section .debug_info,"",@progbits
  .reloc ., R_SPARC_TLS_DTPOFF64, tv
  .xword 0
)",
                             "debug.o");
  Command_result r = link({"-pie", "--emit-relocs", "-o", dir.file("out"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("out"));
  const Elf_section* addr = elf.section(".debug_addr");
  ASSERT_NE(addr, nullptr);
  const std::string data = elf.section_data(*addr);
  const uint64_t stored = (uint64_t{elf.word(data, 0)} << 32) | elf.word(data, 4);
  EXPECT_EQ(stored, elf.section(".text")->addr);
  EXPECT_NE(stored, 0u);
  const Elf_section* kept = elf.section(".rela.debug_info");
  ASSERT_NE(kept, nullptr);
  std::vector<test_support::Elf_reloc> relocs = elf.relocs(*kept);
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_SPARC_TLS_DTPOFF64);
}

class QuarrySparcBytesPorts : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarrySparcBytesPorts, testing::Values(sparc64, sparc32),
                         test_support::Triple_case_name());

TEST_P(QuarrySparcBytesPorts, FreestandingProgramsExit) {
  const char* triple = GetParam();
  const test_support::Target_env* row = test_support::find_target(triple);
  ASSERT_NE(row, nullptr);
  Temp_dir dir;
  std::string obj = assemble(dir, triple, row->exit_fixture, "exit.o");
  Command_result r = link({"-o", dir.file("exit"), obj});
  ASSERT_EQ(r.status, 0) << r.err;
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, dir.file("exit"));
  EXPECT_EQ(ran.status, 42) << ran.err;
}

}  // namespace
