// MIPS links whose output keeps relocations or drops sections: -r of o32
// (REL) and n64 (RELA, three types a record) objects linked again and run
// under qemu, the rebasing of in-place addends against section symbols,
// --emit-relocs, and --gc-sections and --icf=all over MIPS and microMIPS
// code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "linker/targets/mips/reloc-numbers-mips.h"
#include "tests/support/object-writer.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_MIPS_26;
using quarry::elf::R_MIPS_GPREL16;
using quarry::elf::R_MIPS_HI16;
using quarry::elf::R_MIPS_NONE;
using quarry::elf::R_MIPS_SUB;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_builder;
using test_support::Elf_file;
using test_support::Elf_reloc;
using test_support::Elf_section;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::quarry;
using test_support::read_file;
using test_support::Temp_dir;

const char mipsel[] = "mipsel-linux-gnu";
const char mips[] = "mips-linux-gnu";
const char mips64el[] = "mips64el-linux-gnuabi64";

const std::vector<std::string> freestanding = {"-O1", "-fno-pic", "-mno-abicalls", "-ffreestanding",
                                               "-fno-asynchronous-unwind-tables"};

// Static data of the second object sits past the first's in every output
// section, so its section-symbol references (HI16/LO16 pairs, gp-relative
// small data, words of .pdr, the table of pointers) all move.
const char first[] = R"(
static int table[4] = {3, 5, 7, 9};
int helper(int);
static int twice(int x) { return 2 * x; }
int (*const ops[1])(int) = {twice};
int run(void) { int s = 0; for (int i = 0; i < 4; ++i) s += table[i]; return ops[0](helper(s)); }
)";
const char second[] = R"(
static int pad[3] = {1, 2, 3};
static volatile int small = 1;
static int bias[0x4000] = {-11, 1};
static int thrice(int x) { return 3 * x + bias[0] + bias[0x3fff] + pad[0] - small; }
int helper(int x) { return thrice(x) - 6; }
)";

std::string start(const std::string& triple) {
  const bool n64 = triple == mips64el;
  return std::string("  .text\n  .globl __start\n__start:\n") +
         (n64 ? "  lui $gp, %highest(_gp)\n  daddiu $gp, $gp, %higher(_gp)\n  dsll $gp, $gp, 16\n"
                "  daddiu $gp, $gp, %hi(_gp)\n  dsll $gp, $gp, 16\n  daddiu $gp, $gp, %lo(_gp)\n"
              : "  lui $gp, %hi(_gp)\n  addiu $gp, $gp, %lo(_gp)\n") +
         "  jal run\n  nop\n  move $a0, $v0\n" + (n64 ? "  li $v0, 5058\n" : "  li $v0, 4001\n") + "  syscall\n";
}

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const auto& symbol : symbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

// One case per port, so that a port whose runner is missing is reported
// as skipped while the others still run.
class QuarryMipsRelocatablePort : public testing::TestWithParam<const char*> {};

TEST_P(QuarryMipsRelocatablePort, CombinedObjectLinksAndRuns) {
  const char* triple = GetParam();
  Temp_dir dir;
  const std::string a = compile_fixture(dir, triple, Lang::c, first, "a", freestanding);
  const std::string b = compile_fixture(dir, triple, Lang::c, second, "b", freestanding);
  const std::string s =
      compile_fixture(dir, triple, Lang::assembler, start(triple), "start", {"-fno-pic", "-mno-abicalls"});
  const std::string ab = dir.file("ab.o");
  Command_result r = quarry({"-r", "-o", ab, a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  mkdir(dir.file("t").c_str(), 0755);
  r = quarry({"-r", "--threads", "--thread-count=4", "-o", dir.file("t/ab.o"), a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read_file(ab) == read_file(dir.file("t/ab.o")));
  const std::string exe = dir.file("e");
  r = quarry({"-o", exe, s, ab});
  ASSERT_EQ(r.status, 0) << r.err;
  // The same program linked from the objects themselves, with the input
  // relocations kept: each record's place is now an address in .text.
  const std::string direct = dir.file("direct");
  r = quarry({"--emit-relocs", "-o", direct, s, a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(direct);
  const Elf_section* text = elf.section(".text");
  const Elf_section* rel = elf.section(triple == std::string(mips64el) ? ".rela.text" : ".rel.text");
  ASSERT_NE(text, nullptr);
  ASSERT_NE(rel, nullptr);
  const std::vector<Elf_reloc> records = elf.relocs(*rel);
  ASSERT_FALSE(records.empty());
  for (const Elf_reloc& record : records) {
    EXPECT_GE(record.offset, text->addr);
    EXPECT_LT(record.offset, text->addr + text->size);
  }
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  // s = 24; 3 * 24 - 11 + 0 + 1 - 1 - 6 = 55; twice: 110.
  EXPECT_EQ(test_support::run_target(triple, exe).status, 110);
  EXPECT_EQ(test_support::run_target(triple, direct).status, 110);
}

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsRelocatablePort, testing::Values(mipsel, mips, mips64el),
                         test_support::Triple_case_name());

// o32 records against section symbols, written by hand: in a.o's wake
// b.o's .text sits at 16 and its .data at 8.
TEST(QuarryMipsRelocatable, SectionSymbolAddendsMoveWithTheirSection) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    Temp_dir dir;
    Elf_builder a(false, big, 8);
    a.flags = 0x70001000;
    a.add({".text", 1, std::string(16, '\0'), 6});
    a.add({".data", 1, std::string(8, '\0'), 3});
    a.add_symbols({});
    Elf_builder b(false, big, 8);
    b.flags = 0x70001000;
    // jal to byte 4 of the section; lui/addiu of .data + 0x7ffc, whose
    // move by 8 carries into the high half.
    const uint32_t text = b.add({".text", 1, b.w32(0x0c000001) + b.w32(0) + b.w32(0x3c040001) + b.w32(0x24847ffc), 6});
    const uint32_t data = b.add({".data", 1, b.w32(4) + b.w32(0), 3});
    const uint32_t symtab = b.add_symbols({{"", 0, 0, 3, 0, text}, {"", 0, 0, 3, 0, data}, {"g", 0, 0, 1, 1, data}});
    b.add_relocs(text, symtab, false, {{0, 4, 1}, {8, 5, 2}, {12, 6, 2}});
    b.add_relocs(data, symtab, false, {{0, 2, 2}, {4, 0, 0}, {4, 2, 3}});
    const std::string ao = dir.write("a.o", a.bytes()), bo = dir.write("b.o", b.bytes());
    Command_result r = quarry({"-r", "-o", dir.file("ab.o"), ao, bo});
    ASSERT_EQ(r.status, 0) << r.err;
    Elf_file elf = Elf_file::load(dir.file("ab.o"));
    const std::vector<Elf_symbol> symbols = elf.symbols();
    const std::string out_text = elf.section_data(*elf.section(".text"));
    const std::string out_data = elf.section_data(*elf.section(".data"));
    // Only the low 26 bits of the jump change: (16 + 4) >> 2.
    EXPECT_EQ(elf.word(out_text, 16), 0x0c000005u);
    // 0x17ffc + 8 = 0x18004: the high half takes the low half's carry.
    EXPECT_EQ(elf.word(out_text, 24), 0x3c040002u);
    EXPECT_EQ(elf.word(out_text, 28), 0x24848004u);
    // .data + 4 + 8.
    EXPECT_EQ(elf.word(out_data, 8), 12u);
    auto names_section = [&](const Elf_reloc& record, const std::string& name) {
      ASSERT_LT(record.sym, symbols.size());
      const Elf_symbol& symbol = symbols[record.sym];
      EXPECT_EQ(symbol.type(), STT_SECTION);
      EXPECT_EQ(elf.sections().at(symbol.section).name, name);
    };
    const std::vector<Elf_reloc> text_records = elf.relocs(*elf.section(".rel.text"));
    ASSERT_EQ(text_records.size(), 3u);
    EXPECT_EQ(text_records[0].offset, 16u);
    EXPECT_EQ(text_records[0].type, R_MIPS_26);
    names_section(text_records[0], ".text");
    names_section(text_records[1], ".data");
    // R_MIPS_NONE against symbol 0 is dropped; the global keeps its name.
    const std::vector<Elf_reloc> data_records = elf.relocs(*elf.section(".rel.data"));
    ASSERT_EQ(data_records.size(), 2u);
    EXPECT_EQ(data_records[0].offset, 8u);
    names_section(data_records[0], ".data");
    EXPECT_EQ(symbols.at(data_records[1].sym).name, "g");
    // --emit-relocs keeps the NONE record, with an address for its place.
    r = quarry({"--emit-relocs", "-e", "0", "-o", dir.file("e"), ao, bo});
    ASSERT_EQ(r.status, 0) << r.err;
    Elf_file exe = Elf_file::load(dir.file("e"));
    const std::vector<Elf_reloc> kept = exe.relocs(*exe.section(".rel.data"));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1].type, R_MIPS_NONE);
    EXPECT_EQ(kept[1].offset, exe.section(".data")->addr + 12);
  }
}

// n64 records keep their second and third types and special symbol; REL
// types without an in-place addend size are refused against section
// symbols, and a section symbol of no section names nothing.
TEST(QuarryMipsRelocatable, RecordsTheOutputCannotRebaseAreReported) {
  Temp_dir dir;
  Elf_builder n64(true, false, 8);
  n64.flags = 0x80000006;
  const uint32_t text = n64.add({".text", 1, std::string(8, '\0'), 6});
  const uint32_t symtab = n64.add_symbols({{"", 0, 0, 3, 0, text}, {"f", 0, 0, 2, 1, text}});
  Elf_builder::Reloc three;
  three.offset = 4;
  three.type = R_MIPS_GPREL16;
  three.type2 = R_MIPS_SUB;
  three.type3 = R_MIPS_HI16;
  three.ssym = 1;
  three.sym = 2;
  three.addend = 12;
  Elf_builder::Reloc section = three;
  section.sym = 1;
  section.offset = 0;
  n64.add_relocs(text, symtab, true, {section, three});
  Command_result r = quarry({"-r", "-o", dir.file("n64.o"), dir.write("in64.o", n64.bytes())});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(dir.file("n64.o"));
  const std::vector<Elf_reloc> records = elf.relocs(*elf.section(".rela.text"));
  ASSERT_EQ(records.size(), 2u);
  for (const Elf_reloc& record : records) {
    EXPECT_EQ(record.type, R_MIPS_GPREL16);
    EXPECT_EQ(record.type2, R_MIPS_SUB);
    EXPECT_EQ(record.type3, R_MIPS_HI16);
    EXPECT_EQ(record.ssym, 1u);
  }
  EXPECT_EQ(records[1].addend, 12);
  EXPECT_EQ(elf.symbols().at(records[1].sym).name, "f");

  Elf_builder o32(false, false, 8);
  o32.flags = 0x70001000;
  const uint32_t data = o32.add({".data", 1, std::string(16, '\0'), 3});
  const uint32_t syms = o32.add_symbols({{"", 0, 0, 3, 0, data}, {"", 0, 0, 3, 0, 0}});
  // R_MIPS_64, R_MIPS_COPY, a microMIPS type, then a section symbol of
  // section 0.
  o32.add_relocs(data, syms, false, {{0, 18, 1}, {8, 126, 1}, {8, 133, 1}, {12, 2, 2}});
  const std::string x = dir.write("x.o", o32.bytes());
  r = quarry({"-r", "-o", dir.file("x.r.o"), x});
  EXPECT_EQ(r.status, 1);
  for (const char* message :
       {"x.o: unsupported reloc 18 in object file", "x.o: unexpected reloc 126 in object file",
        "x.o: unsupported reloc 133 in object file", "x.o: relocation 2 against a section symbol without a section"})
    EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
}

// A function nothing calls is collected from a program that still runs;
// two microMIPS functions of equal bytes and no relocation fold into one,
// while the code whose microMIPS relocations give folding no addend width
// links without a message. Standard code and microMIPS code call each
// other (JALX both ways).
const char collected_code[] = R"(
int standard_part(int);
__attribute__((noinline)) int same1(int x) { return 3 * x + 1; }
__attribute__((noinline)) int same2(int x) { return 3 * x + 1; }
int unused_function(int x) { return same1(x) * 7; }
int counter = 4;
int run(void) {
  int r = standard_part(same1(counter) + same2(counter));
  counter = r;
  return r;
}
)";
const char standard[] = "int standard_part(int x) { return x + 16; }\n";

class QuarryMipsCollected : public QuarryMipsRelocatablePort {};

TEST_P(QuarryMipsCollected, CollectedCodeLinks) {
  const char* triple = GetParam();
  Temp_dir dir;
  std::vector<std::string> flags = freestanding;
  flags.push_back("-ffunction-sections");
  const std::string obj = compile_fixture(dir, triple, Lang::c, collected_code, "gc", flags);
  const std::string other = compile_fixture(dir, triple, Lang::c, standard, "std", flags);
  const std::string s =
      compile_fixture(dir, triple, Lang::assembler, start(triple), "start", {"-fno-pic", "-mno-abicalls"});
  const std::string exe = dir.file("e");
  Command_result r = quarry({"--gc-sections", "-o", exe, s, obj, other});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Elf_symbol> symbols = Elf_file::load(exe).symbols();
  EXPECT_EQ(find_symbol(symbols, "unused_function"), nullptr);
  EXPECT_NE(find_symbol(symbols, "same2"), nullptr);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  EXPECT_EQ(test_support::run_target(triple, exe).status, 42);
}

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsCollected, testing::Values(mipsel, mips64el),
                         test_support::Triple_case_name());

TEST(QuarryMipsRelocatable, FoldedMicroMipsCodeLinks) {
  Temp_dir dir;
  // No small data: the entry sets no gp. The microMIPS caller of standard
  // code is written out: the compiler's call there has a 16-bit delay
  // slot, which no JALX has.
  std::vector<std::string> flags = freestanding;
  flags.insert(flags.end(), {"-ffunction-sections", "-G0"});
  const std::string other = compile_fixture(dir, mipsel, Lang::c, standard, "std", flags);
  flags.push_back("-mmicromips");
  const std::string folded_code = R"(
__attribute__((noinline)) int same1(int x) { return 3 * x + 1; }
__attribute__((noinline)) int same2(int x) { return 3 * x + 1; }
int both(int x) { return same1(x) + same2(x); }
)";
  const std::string obj = compile_fixture(dir, mipsel, Lang::c, folded_code, "micro", flags);
  const std::string caller =
      compile_fixture(dir, mipsel, Lang::assembler,
                      "  .set micromips\n  .set noreorder\n  .text\n  .globl run\n  .ent run\nrun:\n"
                      "  addiu $sp, $sp, -8\n  sw $ra, 4($sp)\n  jal standard_part\n  addiu $4, $0, 26\n"
                      "  lw $ra, 4($sp)\n  jr $ra\n  addiu $sp, $sp, 8\n  .end run\n",
                      "caller", {"-fno-pic", "-mno-abicalls"});
  const std::string s = compile_fixture(dir, mipsel, Lang::assembler,
                                        "  .text\n  .globl __start\n__start:\n  jal run\n  nop\n  move $a0, $v0\n"
                                        "  li $v0, 4001\n  syscall\n",
                                        "start", {"-fno-pic", "-mno-abicalls"});
  const std::string exe = dir.file("folded");
  Command_result r = quarry({"--icf=all", "-o", exe, s, caller, obj, other});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Elf_symbol> symbols = Elf_file::load(exe).symbols();
  const Elf_symbol* one = find_symbol(symbols, "same1");
  const Elf_symbol* two = find_symbol(symbols, "same2");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->value, two->value);
  // A tail call is a jump, which cannot switch modes.
  const std::string tail = compile_fixture(
      dir, mipsel, Lang::c, "int standard_part(int);\nint run(void) { return standard_part(26); }\n", "tail", flags);
  r = quarry({"-o", dir.file("tail"), s, tail, other});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unsupported jump between ISA modes; consider recompiling with interlinking "
                       "enabled."),
            std::string::npos)
      << r.err;
  TOOLCHAIN_REQUIRE_RUNNER(mipsel);
  EXPECT_EQ(test_support::run_target(mipsel, exe, {}, {}, "M14Kc").status, 42);
}

}  // namespace
