// The stubs that join MIPS code of different kinds: LA25 stubs through
// which code that is not PIC reaches PIC functions, in programs of the C
// library run under qemu and in bytes, and the PIC mark of a relocatable
// link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::quarry;
using test_support::Temp_dir;

const char mipsel[] = "mipsel-linux-gnu";
const char mips[] = "mips-linux-gnu";

const Elf_symbol* find_symbol(const std::vector<Elf_symbol>& symbols, const std::string& name) {
  for (const auto& symbol : symbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

// f needs $25 for its gp; main reaches it by a plain jal.
const char pic_function[] = R"(
int counter = 30;
__attribute__((noinline)) int f(int x) { return x + counter; }
)";
const char plain_caller[] = R"(
#include <stdio.h>
int f(int);
int main(void) { printf("f %d\n", f(12)); return f(0) + 12; }
)";

class QuarryMipsStubsO32 : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Ports, QuarryMipsStubsO32, testing::Values(mipsel, mips), test_support::Triple_case_name());

TEST_P(QuarryMipsStubsO32, NonPicCallersOfPicFunctionsGoThroughLa25Stubs) {
  const char* triple = GetParam();
  TOOLCHAIN_REQUIRE_STATIC_LIBC(triple);
  Temp_dir dir;
  const std::string pic = compile_fixture(dir, triple, Lang::c, pic_function, "pic", {"-O1", "-fPIC"});
  const std::string caller = compile_fixture(dir, triple, Lang::c, plain_caller, "caller", {"-O1", "-fno-pic"});
  const std::string exe = dir.file("e");
  Command_result linked = test_support::link_with_clang(triple, {caller, pic}, exe, {"-static"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* stub = find_symbol(symbols, ".pic.f");
  const Elf_symbol* f = find_symbol(symbols, "f");
  ASSERT_NE(stub, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(stub->type(), STT_FUNC);
  EXPECT_EQ(stub->bind(), STB_LOCAL);
  EXPECT_EQ(stub->size, 16u);
  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(elf.sections().at(stub->section).name, ".text");
  const std::string bytes = elf.section_data(*text);
  const uint64_t at = stub->value - text->addr;
  const uint64_t t = f->value;
  EXPECT_EQ(elf.word(bytes, at), 0x3c190000u | (((t + 0x8000) >> 16) & 0xffff));
  EXPECT_EQ(elf.word(bytes, at + 4), 0x08000000u | ((t >> 2) & 0x3ffffff));
  EXPECT_EQ(elf.word(bytes, at + 8), 0x27390000u | (t & 0xffff));
  EXPECT_EQ(elf.word(bytes, at + 12), 0u);
  // The same function called from PIC code only has no stub.
  const std::string pic_caller = compile_fixture(dir, triple, Lang::c, plain_caller, "pic-caller", {"-O1", "-fPIC"});
  const std::string without = dir.file("without");
  linked = test_support::link_with_clang(triple, {pic_caller, pic}, without, {"-static"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(find_symbol(Elf_file::load(without).symbols(), ".pic.f"), nullptr);
  // Under -r the function is marked PIC for the final link, and no stub
  // is made.
  const std::string combined = dir.file("combined.o");
  Command_result r = quarry({"-r", "-o", combined, caller, pic});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Elf_symbol> relocatable = Elf_file::load(combined).symbols();
  ASSERT_NE(find_symbol(relocatable, "f"), nullptr);
  EXPECT_EQ(find_symbol(relocatable, "f")->other & 0x3c, 0x20);
  EXPECT_EQ(find_symbol(relocatable, ".pic.f"), nullptr);
  TOOLCHAIN_REQUIRE_RUNNER(triple);
  Command_result ran = test_support::run_target(triple, exe);
  EXPECT_EQ(ran.out, "f 42\n") << ran.err;
  EXPECT_EQ(ran.status, 42);
}

// A stub's jump keeps 28 bits of its target: a PIC function just below a
// 256 MiB boundary is out of reach of the stubs just above it.
TEST(QuarryMipsStubs, La25StubOutOfReachIsReported) {
  Temp_dir dir;
  const std::string pic = compile_fixture(
      dir, mipsel, Lang::assembler,
      "  .text\n  .globl far_away\n  .type far_away,@function\nfar_away:\n  jr $ra\n  nop\n", "pic", {"-fPIC"});
  const std::string plain =
      compile_fixture(dir, mipsel, Lang::assembler, "  .text\n  .globl __start\n__start:\n  jal far_away\n  nop\n",
                      "plain", {"-fno-pic", "-mno-abicalls"});
  // far_away at 0x0ffffff0, the stubs from 0x10000000 on.
  Command_result r = quarry({"-Ttext=0x0fffffc0", "-o", dir.file("e"), pic, plain});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("LA25 stub cannot reach 'far_away'"), std::string::npos) << r.err;
  r = quarry({"-o", dir.file("near"), pic, plain});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A microMIPS PIC function's stub is microMIPS code: its symbol is odd,
// and its halves load $25 with the function's address and ISA bit.
TEST(QuarryMipsStubs, MicromipsFunctionsGetMicromipsStubs) {
  Temp_dir dir;
  const std::string pic = compile_fixture(dir, mipsel, Lang::assembler,
                                          "  .set micromips\n  .text\n  .globl f\n  .type f,@function\n  .ent f\nf:\n"
                                          "  li $2, 42\n  jrc $ra\n  .end f\n",
                                          "micro", {"-fPIC"});
  const std::string plain = compile_fixture(dir, mipsel, Lang::assembler,
                                            "  .text\n  .globl __start\n__start:\n  jal f\n  nop\n  move $a0, $v0\n"
                                            "  li $v0, 4001\n  syscall\n",
                                            "plain", {"-fno-pic", "-mno-abicalls"});
  const std::string exe = dir.file("e");
  Command_result r = quarry({"-o", exe, plain, pic});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(exe);
  const std::vector<Elf_symbol> symbols = elf.symbols();
  const Elf_symbol* stub = find_symbol(symbols, ".pic.f");
  const Elf_symbol* f = find_symbol(symbols, "f");
  ASSERT_NE(stub, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(stub->value & 1, 1u);
  const Elf_section* text = elf.section(".text");
  const std::string bytes = elf.section_data(*text);
  const uint64_t at = (stub->value & ~uint64_t{1}) - text->addr;
  const uint64_t t = f->value | 1;
  const uint16_t expected[8] = {0x41b9,
                                static_cast<uint16_t>((t + 0x8000) >> 16),
                                static_cast<uint16_t>(0xd400 | ((t >> 17) & 0x3ff)),
                                static_cast<uint16_t>((t >> 1) & 0xffff),
                                0x3339,
                                static_cast<uint16_t>(t & 0xffff),
                                0,
                                0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(elf.half(bytes, at + 2 * i), expected[i]) << i;
  TOOLCHAIN_REQUIRE_RUNNER(mipsel);
  EXPECT_EQ(test_support::run_target(mipsel, exe, {}, {}, "M14Kc").status, 42);
}

}  // namespace
