// References to merged strings through a section symbol and an addend, in
// a whole link run under qemu: an addend at a string's start, one inside a
// string and a negative one each reach the right bytes after the strings
// moved; the output is the same whichever thread relocates which object.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Command_result;
using test_support::Lang;

// Rewrites the RELA entry at AT of the object BYTES (read as ELF) to apply
// against symbol 1, the section symbol, with ADDEND; its type stays.
void against_section_symbol(std::string* bytes, const test_support::Elf_file& elf, uint64_t at, int64_t addend) {
  uint32_t type = static_cast<uint32_t>(elf.read(at + 8, 4));
  uint64_t info = (uint64_t{1} << 32) | type;
  for (int k = 0; k < 8; ++k) {
    (*bytes)[at + 8 + k] = static_cast<char>(info >> (8 * k));
    (*bytes)[at + 16 + k] = static_cast<char>(static_cast<uint64_t>(addend) >> (8 * k));
  }
}

// Prints from three places of its strings. The assembler keeps a label for
// a reference into merged data with an addend; the test rewrites those
// references into the section symbol plus offset form other compilers use.
const char uses_strings[] = R"(
  .section .rodata.str1.1,"aMS",@progbits,1
.Lalpha:
  .asciz "alpha\n"
.Lbravo:
  .asciz "bravo charlie\n"
  .text
  .globl _start
  .type _start,%function
_start:
  adrp x1, .Lbravo+6            // inside a string
  add x1, x1, :lo12:.Lbravo+6
  mov x2, 8
  bl print
  adrp x1, .Lalpha              // at a string's start
  add x1, x1, :lo12:.Lalpha
  mov x2, 6
  bl print
  adrp x1, .Lalpha-4            // before the symbol, moved with it
  add x1, x1, :lo12:.Lalpha-4
  add x1, x1, 4
  mov x2, 6
  bl print
  mov x0, 0
  mov x8, 93
  svc 0
print:
  mov x0, 1
  mov x8, 64
  svc 0
  ret
  .size _start, .-_start
)";

// Links OBJECTS statically on one thread (into program0) and on THREADS
// (into program2); the two outputs must be the same bytes, which are
// returned (empty when a link failed).
std::string link_static_on_one_and_many_threads(test_support::Temp_dir& dir, const std::vector<std::string>& objects,
                                                const char* threads) {
  std::string first;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--threads", std::string("--thread-count=") + threads}}) {
    std::string exe = dir.file("program" + std::to_string(extra.size()));
    std::vector<std::string> argv = {test_support::program_path("quarry"), "-static", "-o", exe};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), objects.begin(), objects.end());
    Command_result linked = test_support::run(argv);
    EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    if (linked.status != 0) return "";
    std::string bytes = test_support::read_file(exe);
    if (first.empty())
      first = bytes;
    else
      EXPECT_TRUE(bytes == first) << linked.command << " differs";
  }
  return first;
}

// Linked first, so its strings come first and the other object's copy of
// "bravo charlie\n" is the one dropped.
const char other_strings[] = R"(
  .section .rodata.str1.1,"aMS",@progbits,1
  .asciz "zulu\n"
  .asciz "bravo charlie\n"
  .text
  .globl NAME
  .type NAME,%function
NAME:
  ret
  .size NAME, .-NAME
)";

TEST(MergedValues, SectionSymbolAddendsReachTheMovedStrings) {
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  test_support::Temp_dir dir;
  std::vector<std::string> objects;
  // Several objects, so that relocation tasks can run side by side.
  for (int i = 0; i < 6; ++i) {
    std::string name = "other" + std::to_string(i);
    std::string text = other_strings;
    for (size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
    objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, text, name));
  }
  std::string uses = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, uses_strings, "uses");
  {
    std::string bytes = test_support::read_file(uses);
    test_support::Elf_file elf(bytes);
    const test_support::Elf_section* relocs = elf.section(".rela.text");
    ASSERT_NE(relocs, nullptr);
    ASSERT_EQ(relocs->size, 6 * 24u);
    // Section symbol 1, .Lbravo+6 as offset 13, .Lalpha-4 as -4.
    auto rewrite = [&](int entry, int64_t addend) {
      against_section_symbol(&bytes, elf, relocs->offset + 24 * static_cast<uint64_t>(entry), addend);
    };
    ASSERT_EQ(elf.symbols()[1].type(), 3u);
    rewrite(0, 13);
    rewrite(1, 13);
    rewrite(4, -4);
    rewrite(5, -4);
    test_support::write_file(uses, bytes);
  }
  objects.push_back(uses);

  std::string bytes = link_static_on_one_and_many_threads(dir, objects, "8");
  if (!bytes.empty() && no_runner.empty())
    EXPECT_EQ(test_support::run_aarch64(dir.file("program0")).out, "charlie\nalpha\nalpha\n");
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Thousands of words that name merged strings through the section symbol,
// in input order, in reverse and scattered, from data whose strings sit
// behind another merged member of the same output section and partly
// duplicate another object's: every word holds the address of its own
// string, on one thread or several.
TEST(MergedValues, ManyStringReferencesInAnyOrderReachTheirStrings) {
  test_support::Temp_dir dir;
  constexpr int strings = 3000;
  auto text_of = [](int i) { return "string number " + std::to_string(i); };
  // The first object: constants merged into .rodata ahead of the strings,
  // and every third string, so that those of the second object are dropped.
  std::string first_src = "  .section .rodata.cst16,\"aM\",@progbits,16\n";
  for (int i = 0; i < 8; ++i) first_src += "  .quad " + std::to_string(i) + ", 7\n";
  first_src += "  .section .rodata.str1.1,\"aMS\",@progbits,1\n";
  for (int i = 0; i < strings; i += 3) first_src += "  .asciz \"" + text_of(i) + "\"\n";
  first_src += "  .text\n  .globl _start\n_start:\n  ret\n";
  std::vector<int> order;
  for (int i = 0; i < strings; ++i) order.push_back(i);
  for (int i = strings - 1; i >= 0; --i) order.push_back(i);
  for (int i = 0; i < strings; ++i) order.push_back((i * 1237) % strings);
  std::string uses_src = "  .section .rodata.str1.1,\"aMS\",@progbits,1\n";
  for (int i = 0; i < strings; ++i) uses_src += ".Ls" + std::to_string(i) + ":\n  .asciz \"" + text_of(i) + "\"\n";
  // A reference without an addend becomes the section symbol plus the
  // string's offset.
  uses_src += "  .data\n  .globl table\ntable:\n";
  for (int i : order) uses_src += "  .xword .Ls" + std::to_string(i) + "\n";
  std::vector<std::string> objects = {
      test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, first_src, "first"),
      test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, uses_src, "uses")};
  {
    test_support::Elf_file elf = test_support::Elf_file::load(objects[1]);
    const test_support::Elf_section* relocs = elf.section(".rela.data");
    ASSERT_NE(relocs, nullptr);
    for (const test_support::Elf_reloc& reloc : elf.relocs(*relocs))
      ASSERT_EQ(elf.symbols()[reloc.sym].type(), 3u) << "a reference kept its label";
  }

  std::string bytes = link_static_on_one_and_many_threads(dir, objects, "4");
  ASSERT_FALSE(bytes.empty());
  {
    test_support::Elf_file elf(bytes);
    uint64_t table = 0;
    for (const test_support::Elf_symbol& sym : elf.symbols())
      if (sym.name == "table") table = sym.value;
    const test_support::Elf_section* data = elf.section(".data");
    const test_support::Elf_section* rodata = elf.section(".rodata");
    ASSERT_TRUE(data != nullptr && rodata != nullptr && table >= data->addr);
    for (size_t k = 0; k < order.size(); ++k) {
      uint64_t address = elf.read(data->offset + (table - data->addr) + 8 * k, 8);
      ASSERT_TRUE(address >= rodata->addr && address < rodata->addr + rodata->size) << "word " << k;
      std::string at = bytes.substr(rodata->offset + (address - rodata->addr));
      ASSERT_EQ(at.substr(0, at.find('\0')), text_of(order[k])) << "word " << k;
    }
  }
}

// An addend that points past the end of the merged section is damaged
// input: the link names the object and fails, leaving no output behind.
TEST(MergedValues, AddendPastTheMergedSectionIsAnObjectError) {
  test_support::Temp_dir dir;
  std::string uses = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, uses_strings, "uses");
  std::string bytes = test_support::read_file(uses);
  test_support::Elf_file elf(bytes);
  const test_support::Elf_section* relocs = elf.section(".rela.text");
  ASSERT_NE(relocs, nullptr);
  ASSERT_EQ(elf.symbols()[1].type(), 3u);
  against_section_symbol(&bytes, elf, relocs->offset, 0x1000);
  test_support::write_file(uses, bytes);
  std::string exe = dir.file("program");
  Command_result linked = test_support::run({test_support::program_path("quarry"), "-static", "-o", exe, uses});
  EXPECT_EQ(linked.status, 1) << linked.err;
  EXPECT_NE(linked.err.find("uses.o: relocation refers to offset 0x1000 outside merged section"), std::string::npos)
      << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
  EXPECT_NE(access(exe.c_str(), F_OK), 0) << "no output is left behind";
}

}  // namespace
}  // namespace quarry
