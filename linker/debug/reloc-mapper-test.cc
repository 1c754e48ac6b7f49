// The relocation mapper over the debug section of small assembled objects:
// REL and RELA, 32 and 64 bits, both byte orders; section, global, absolute,
// common and undefined targets; the forward-only cursor and its saved
// positions; damaged relocation sections.
#include "linker/debug/reloc-mapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/debug/debug-test-support.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Lang;
using testing::Read_object;
using testing::Test_task;

// WORD is the directive of one address-sized word.
std::string fixture_source(const char* word, const char* type_prefix) {
  std::string s =
      "  .text\n"
      ".Ltext0:\n"
      "  .zero 16\n"
      "  .globl func\n"
      "func:\n"
      "  .zero 8\n"
      "  .data\n"
      "  .zero 4\n"
      ".Ldata4:\n"
      "  .zero 12\n"
      "  .comm common_sym, 8, 8\n"
      "  .section .debug_info,\"\",PREFIXprogbits\n"
      "  WORD .Ltext0+4\n"
      "  WORD undefined_sym\n"
      "  WORD func+2\n"
      "  WORD common_sym\n"
      "  WORD .Ldata4-8\n";
  for (size_t at; (at = s.find("WORD")) != std::string::npos;) s.replace(at, 4, word);
  s.replace(s.find("PREFIX"), 6, type_prefix);
  return s;
}

struct Target_case {
  const char* triple;
  int size;
  bool big_endian;
  bool rela;
  bool retarget;  // onto the 32-bit test machine
};

const Target_case targets[] = {
    {"aarch64-linux-gnu", 64, false, true, false},
    {"aarch64_be-linux-gnu", 64, true, true, false},
    {"i386-linux-gnu", 32, false, false, true},
    {"riscv32-unknown-elf", 32, false, true, true},
};

std::string build(const test_support::Temp_dir& dir, const Target_case& t) {
  std::string source = fixture_source(t.size == 64 ? ".quad" : ".long", "@");
  std::string path = test_support::compile_fixture(dir, t.triple, Lang::assembler, source, t.triple);
  if (t.retarget) testing::retarget_to_test_machine_32(path);
  return path;
}

struct Opened {
  Opened(const std::string& path, Test_task* task) : read(path, task) {
    if (read.object == nullptr) return;
    const unsigned int symtab = read.section(".symtab");
    symbols = read.object->section_contents(symtab, &symbols_size, false);
    debug_info = read.section(".debug_info");
    for (unsigned int i = 1; i < read.object->shnum(); ++i) {
      uint32_t type = read.object->section_type(i);
      if ((type == elf::SHT_REL || type == elf::SHT_RELA) && read.object->section_info(i) == debug_info) {
        reloc_section = i;
        reloc_type = type;
      }
    }
    mapper.reset(make_elf_reloc_mapper(read.object, symbols, static_cast<int64_t>(symbols_size)));
  }
  Read_object read;
  const unsigned char* symbols = nullptr;
  uint64_t symbols_size = 0;
  unsigned int debug_info = 0;
  unsigned int reloc_section = 0;
  unsigned int reloc_type = 0;
  std::unique_ptr<Elf_reloc_mapper> mapper;
};

TEST(RelocMapper, TargetsOfEveryKindInEveryClassAndByteOrder) {
  test_support::Temp_dir dir;
  for (const Target_case& t : targets) {
    SCOPED_TRACE(t.triple);
    testing::Link_environment env;
    Test_task task;
    Opened o(build(dir, t), &task);
    ASSERT_NE(o.read.object, nullptr);
    ASSERT_NE(o.reloc_section, 0u);
    EXPECT_EQ(o.reloc_type, t.rela ? elf::SHT_RELA : elf::SHT_REL);
    ASSERT_TRUE(o.mapper->initialize(o.reloc_section, o.reloc_type));
    const unsigned int text = o.read.section(".text");
    const unsigned int data = o.read.section(".data");
    const int64_t w = t.size / 8;
    const uint64_t mask = t.size == 32 ? 0xffffffffu : ~uint64_t{0};
    struct Expect {
      int64_t offset;
      unsigned int shndx;  // 0: no section target
      uint64_t value;
    } expected[] = {
        {0, text, t.rela ? 4u : 0u},
        {w, 0, 0},  // undefined
        {2 * w, text, t.rela ? 18u : 16u},
        {3 * w, 0, 0},  // common
        // Against the section symbol with a negative addend: the sum wraps
        // at the class's width.
        {4 * w, data, t.rela ? (uint64_t{0} - 4) & mask : 0u},
    };
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.offset);
      EXPECT_EQ(o.mapper->next_offset() <= e.offset, true);
      uint64_t value = 0xdead;
      // A query between relocations finds nothing and leaves the value.
      if (e.offset > 0) EXPECT_EQ(o.mapper->get_reloc_target(e.offset - 1, &value), 0u);
      EXPECT_EQ(value, 0xdeadu);
      EXPECT_EQ(o.mapper->get_reloc_target(e.offset, &value), e.shndx);
      EXPECT_EQ(value, e.shndx != 0 ? e.value : 0xdeadu);
      // The cursor stays on the relocation it found.
      value = 0xdead;
      EXPECT_EQ(o.mapper->get_reloc_target(e.offset, &value), e.shndx);
      EXPECT_EQ(o.mapper->next_offset(), e.offset);
    }
    o.mapper->advance(5 * w);
    EXPECT_EQ(o.mapper->next_offset(), -1);
    EXPECT_EQ(env.errors().error_count(), 0);
  }
}

TEST(RelocMapper, CursorOnlyMovesForwardUnlessRestored) {
  test_support::Temp_dir dir;
  testing::Link_environment env;
  Test_task task;
  Opened o(build(dir, targets[0]), &task);
  ASSERT_NE(o.read.object, nullptr);
  ASSERT_TRUE(o.mapper->initialize(o.reloc_section, o.reloc_type));
  const unsigned int text = o.read.section(".text");
  uint64_t value = 0;
  const uint64_t start = o.mapper->checkpoint();
  EXPECT_EQ(o.mapper->get_reloc_target(16, &value), text);
  EXPECT_EQ(value, 18u);
  // Back to an earlier offset: passed already.
  EXPECT_EQ(o.mapper->get_reloc_target(0, &value), 0u);
  o.mapper->reset(start);
  EXPECT_EQ(o.mapper->get_reloc_target(0, &value), text);
  EXPECT_EQ(value, 4u);

  // No relocation section at all.
  ASSERT_TRUE(o.mapper->initialize(0, 0));
  EXPECT_EQ(o.mapper->next_offset(), -1);
  EXPECT_EQ(o.mapper->get_reloc_target(0, &value), 0u);
  // The invalid index fails.
  EXPECT_FALSE(o.mapper->initialize(0xffffffffu, elf::SHT_RELA));
}

// A section symbol past SHN_LORESERVE: its index comes from the extended
// index table.
TEST(RelocMapper, ExtendedSectionIndexes) {
  test_support::Temp_dir dir;
  const std::string source =
      ".macro one_section\n"
      "  .section .data.s\\@,\"aw\",@progbits\n"
      "  .byte 0\n"
      ".endm\n"
      ".rept 65300\n"
      "  one_section\n"
      ".endr\n"
      "  .section .data.last,\"aw\",@progbits\n"
      "  .zero 8\n"
      ".Lhere:\n"
      "  .quad 0\n"
      "  .section .debug_info,\"\",@progbits\n"
      "  .quad .Lhere+2\n";
  const std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, source, "many-sections");
  testing::Link_environment env;
  Test_task task;
  Opened o(path, &task);
  ASSERT_NE(o.read.object, nullptr);
  const unsigned int last = o.read.section(".data.last");
  ASSERT_GE(last, static_cast<unsigned int>(elf::SHN_LORESERVE));
  ASSERT_TRUE(o.mapper->initialize(o.reloc_section, o.reloc_type));
  uint64_t value = 0;
  EXPECT_EQ(o.mapper->get_reloc_target(0, &value), last);
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(env.errors().error_count(), 0);
}

// Damage in the file: a relocation naming a symbol past the table's end,
// and a relocation section that is not a whole number of entries.
TEST(RelocMapper, DamagedRelocationsAreAnsweredSafely) {
  test_support::Temp_dir dir;
  const std::string path = build(dir, targets[0]);
  test_support::Elf_file elf = test_support::Elf_file::load(path);
  const test_support::Elf_section* rela = elf.section(".rela.debug_info");
  ASSERT_NE(rela, nullptr);
  std::string bytes = test_support::read_file(path);
  {
    // r_info of the first relocation: symbol index 0x00ffffff.
    std::string damaged = bytes;
    for (int i = 0; i < 4; ++i) damaged.at(rela->offset + 12 + i) = i < 3 ? '\xff' : '\0';
    test_support::write_file(dir.file("bad-symbol.o"), damaged);
    testing::Link_environment env;
    Test_task task;
    Opened o(dir.file("bad-symbol.o"), &task);
    ASSERT_NE(o.read.object, nullptr);
    ASSERT_TRUE(o.mapper->initialize(o.reloc_section, o.reloc_type));
    uint64_t value = 7;
    EXPECT_EQ(o.mapper->get_reloc_target(0, &value), 0u);
    EXPECT_EQ(value, 7u);
    // The next relocation is still read.
    EXPECT_EQ(o.mapper->get_reloc_target(16, &value), o.read.section(".text"));
  }
  {
    // func made absolute: a relocation against it has no section.
    const test_support::Elf_section* symtab = elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    std::vector<test_support::Elf_symbol> symbols = elf.symbols();
    size_t func = 0;
    while (func < symbols.size() && symbols[func].name != "func") ++func;
    ASSERT_LT(func, symbols.size());
    std::string damaged = bytes;
    damaged.at(symtab->offset + func * 24 + 6) = '\xf1';
    damaged.at(symtab->offset + func * 24 + 7) = '\xff';
    test_support::write_file(dir.file("absolute.o"), damaged);
    testing::Link_environment env;
    Test_task task;
    Opened o(dir.file("absolute.o"), &task);
    ASSERT_NE(o.read.object, nullptr);
    ASSERT_TRUE(o.mapper->initialize(o.reloc_section, o.reloc_type));
    uint64_t value = 7;
    EXPECT_EQ(o.mapper->get_reloc_target(0, &value), o.read.section(".text"));
    EXPECT_EQ(o.mapper->get_reloc_target(16, &value), 0u);
  }
  {
    // sh_size of the relocation section, one byte short.
    size_t index = static_cast<size_t>(rela - elf.sections().data());
    uint64_t shoff = elf.read(0x28, 8);
    size_t field = static_cast<size_t>(shoff + index * 64 + 32);
    std::string damaged = bytes;
    damaged.at(field) = static_cast<char>(static_cast<unsigned char>(damaged.at(field)) - 1);
    test_support::write_file(dir.file("bad-size.o"), damaged);
    testing::Link_environment env;
    Test_task task;
    Opened o(dir.file("bad-size.o"), &task);
    ASSERT_NE(o.read.object, nullptr);
    EXPECT_FALSE(o.mapper->initialize(o.reloc_section, o.reloc_type));
    EXPECT_EQ(env.errors().error_count(), 1);
  }
}

}  // namespace
}  // namespace quarry
