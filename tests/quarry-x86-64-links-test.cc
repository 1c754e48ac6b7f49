// x86-64 links beyond plain programs: the NaCl flavour chosen by the ABI
// note of an input (seen in its code fill), relocatable output combined and
// then linked and run, --emit-relocs, garbage collection and identical-code
// folding with the functions whose addresses are taken, the prologue of
// split-stack code that calls ordinary code, and freestanding x32 programs,
// which run where the kernel takes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Lang;
using test_support::Temp_dir;

std::string assemble(const Temp_dir& dir, const std::string& source, const std::string& name,
                     const std::string& triple = "x86_64-linux-gnu") {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

std::string text_of(const std::string& path) {
  Elf_file elf = Elf_file::load(path);
  const Elf_section* text = elf.section(".text");
  return text == nullptr ? "" : elf.section_data(*text);
}

TEST(QuarryX86_64Links, NaclNoteChoosesTheNaclFlavour) {
  Temp_dir dir;
  // One byte of code aligned to 16 after a one-byte function: the gap
  // between them is filled with the flavour's no-ops.
  std::string aligned = assemble(dir, "  .text\n  .p2align 4\n  .globl a1\na1: ret\n", "aligned");
  struct Case {
    const char* name;
    const char* note;
    bool nacl;
  } cases[] = {
      {"the note", ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-64\"\n.p2align 2\n",
       true},
      // 27 bytes: too short to be looked at.
      {"a short section", ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-64\"\n", false},
      {"another type", ".long 5, 7, 2\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-64\"\n.p2align 2\n",
       false},
      {"the i386 descriptor",
       ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-32\"\n.p2align 2\n", false},
      {"a second note",
       ".long 4, 4, 1\n.asciz \"GNU\"\n.long 0\n.long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n"
       ".asciz \"x86-64\"\n.p2align 2\n",
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = assemble(dir,
                               std::string("  .text\n  .globl _start\n_start: ret\n"
                                           "  .section .note.nacl,\"a\",@note\n") +
                                   c.note,
                               "note" + std::to_string(n));
    std::string out = dir.file("r" + std::to_string(n++) + ".o");
    Command_result r = test_support::quarry({"-r", "-o", out, obj, aligned});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    std::string text = text_of(out);
    ASSERT_EQ(text.size(), 17u);
    std::string gap = text.substr(1, 15);
    if (c.nacl)
      EXPECT_EQ(gap, std::string(15, '\x90'));
    else
      EXPECT_EQ(gap, std::string("\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\0\0\0\0\0", 15));
    // A final link for NaCl is refused plainly, with nothing left behind.
    if (c.nacl) {
      std::string exe = dir.file("nacl-exe");
      Command_result linked = test_support::quarry({"-o", exe, obj});
      EXPECT_EQ(linked.status, 1);
      EXPECT_EQ(linked.err, test_support::program_path("quarry") +
                                ": error: a NaCl link other than -r is not supported\n");
      EXPECT_NE(access(exe.c_str(), F_OK), 0);
    }
  }
}

TEST(QuarryX86_64Links, DamagedHeaderSizesAreReported) {
  Temp_dir dir;
  std::string obj = assemble(dir, "  .text\n  .globl _start\n_start: ret\n", "damaged");
  std::string bytes = test_support::read_file(obj);
  bytes.at(52) = 60;  // e_ehsize
  test_support::write_file(obj, bytes);
  Command_result r = test_support::quarry({"-o", dir.file("damaged"), obj});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(obj + ": bad e_ehsize (60 != 64)"), std::string::npos) << r.err;
}

const char syscall_c[] = R"(
static long sys3(long n, long a, long b, long c) {
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}
)";

TEST(QuarryX86_64Links, RelocatableOutputLinksAndRuns) {
  Temp_dir dir;
  std::string main_obj = compile_fixture(dir, "x86_64-linux-gnu", Lang::c,
                                         std::string(syscall_c) + R"(
extern const char *message(void);
extern int message_length;
void _start(void) {
  sys3(1, 1, (long)message(), message_length);
  sys3(60, 9, 0, 0);
  for (;;) {}
}
)",
                                         "main", {"-O1", "-fno-pic", "-ffreestanding"});
  std::string data_obj = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, R"(
static const char text[] = "combined\n";
int message_length = sizeof text - 1;
const char *message(void) { return text; }
)",
                                         "data", {"-O1", "-fno-pic"});
  std::string combined = dir.file("combined.o");
  Command_result r = test_support::quarry({"-r", "-o", combined, main_obj, data_obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file relocatable = Elf_file::load(combined);
  EXPECT_EQ(relocatable.type(), 1u);  // ET_REL
  ASSERT_NE(relocatable.section(".rela.text"), nullptr);
  std::string exe = dir.file("combined");
  r = test_support::quarry({"-static", "--emit-relocs", "-o", exe, combined});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
#if defined(__x86_64__)
  Command_result ran = test_support::run({exe});
  EXPECT_EQ(ran.out, "combined\n");
  EXPECT_EQ(ran.status, 9);
#endif
  // --emit-relocs keeps the relocations, now at their final addresses.
  Elf_file elf = Elf_file::load(exe);
  const Elf_section* rela = elf.section(".rela.text");
  ASSERT_NE(rela, nullptr);
  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  auto relocs = elf.relocs(*rela);
  ASSERT_FALSE(relocs.empty());
  for (const auto& reloc : relocs) {
    EXPECT_GE(reloc.offset, text->addr);
    EXPECT_LT(reloc.offset, text->addr + text->size);
  }
}

TEST(QuarryX86_64Links, SplitStackCallerOfOrdinaryCode) {
  Temp_dir dir;
  std::string split = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, R"(
int callee(int);
int caller(int x) { char buf[100]; buf[x] = 1; return callee(x) + buf[3]; }
)",
                                      "split", {"-O1", "-fsplit-stack"});
  std::string plain = compile_fixture(dir, "x86_64-linux-gnu", Lang::c,
                                      "int callee(int x) { return x + 1; }\n", "plain", {"-O1"});
  std::string runtime = assemble(dir, R"(
  .text
  .globl __morestack, __morestack_non_split, _start
__morestack: ret
__morestack_non_split: ret
_start: ret
)",
                                 "runtime");
  std::string out = dir.file("split");
  Command_result r = test_support::quarry({"-o", out, split, plain, runtime});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  uint64_t caller = 0, non_split = 0;
  for (const auto& symbol : elf.symbols()) {
    if (symbol.name == "caller") caller = symbol.value;
    if (symbol.name == "__morestack_non_split") non_split = symbol.value;
  }
  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  std::string code = elf.section_data(*text).substr(caller - text->addr);
  // The stack check always fails (stc and a nop over the compare) and
  // calls the variant that gives a callee without split stacks room.
  EXPECT_EQ(code.substr(0, 9), std::string("\xf9\x0f\x1f\x84\0\0\0\0\0", 9));
  bool calls_non_split = false;
  for (size_t i = 0; i + 5 <= code.size() && i < 64; ++i)
    if (static_cast<unsigned char>(code[i]) == 0xe8 &&
        caller + i + 5 + static_cast<int32_t>(test_support::read_le(code, i + 1, 4)) == non_split)
      calls_non_split = true;
  EXPECT_TRUE(calls_non_split);
}

const char folding_c[] = R"(
#include <stdio.h>
__attribute__((noinline)) int twin_a(int x) { return x * 3 + 1; }
__attribute__((noinline)) int twin_b(int x) { return x * 3 + 1; }
__attribute__((noinline)) int taken_a(int x) { return x * 5 + 2; }
__attribute__((noinline)) int taken_b(int x) { return x * 5 + 2; }
int unused_function(int x) { return x * 7; }
int (*volatile pointer_a)(int);
int main(void) {
  int (*volatile pointer_b)(int) = taken_b;
  __asm__ volatile("leaq taken_a(%%rip), %0" : "=r"(pointer_a));
  printf("%d %d %d %d %d\n", twin_a(1), twin_b(2), pointer_a(1), pointer_b(2),
         pointer_a == (int (*)(int))pointer_b);
  return 0;
}
)";

TEST(QuarryX86_64Links, GarbageCollectionAndFolding) {
  Temp_dir dir;
  // Each function in its own section; calls reach the twins, while
  // taken_a's address is loaded PC-relative (leaq) and taken_b's as an
  // absolute 32-bit immediate.
  std::string obj = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, folding_c, "fold",
                                    {"-O1", "-fno-pic", "-ffunction-sections"});
  struct Case {
    std::vector<std::string> flags;
    bool unused_kept, twins_folded, taken_folded;
  } cases[] = {
      {{"-Wl,--gc-sections"}, false, false, false},
      {{"-Wl,--icf=safe"}, true, true, false},
      {{"-Wl,--gc-sections", "-Wl,--icf=safe"}, false, true, false},
      {{"-Wl,--icf=all"}, true, true, true},
  };
  for (const Case& c : cases) {
    std::string exe = dir.file("fold");
    std::vector<std::string> argv = {test_support::require_tool("clang"),
                                     "--target=x86_64-linux-gnu",
                                     "--ld-path=" + test_support::program_path("quarry"),
                                     "-no-pie", obj, "-o", exe};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(argv.back());
    Command_result r = test_support::run(argv);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
#if defined(__x86_64__)
    Command_result ran = test_support::run({exe});
    EXPECT_EQ(ran.out, std::string("4 7 7 12 ") + (c.taken_folded ? "1" : "0") + "\n");
#endif
    Elf_file elf = Elf_file::load(exe);
    uint64_t twin_a = 0, twin_b = 0, taken_a = 0, taken_b = 0;
    bool unused = false;
    for (const auto& symbol : elf.symbols()) {
      if (symbol.name == "twin_a") twin_a = symbol.value;
      if (symbol.name == "twin_b") twin_b = symbol.value;
      if (symbol.name == "taken_a") taken_a = symbol.value;
      if (symbol.name == "taken_b") taken_b = symbol.value;
      if (symbol.name == "unused_function") unused = true;
    }
    EXPECT_EQ(unused, c.unused_kept);
    EXPECT_EQ(twin_a == twin_b, c.twins_folded);
    EXPECT_EQ(taken_a == taken_b, c.taken_folded);
  }
}

TEST(QuarryX86_64Links, FreestandingX32Program) {
  Temp_dir dir;
  // x32 system calls are the 64-bit ones with bit 30 set.
  std::string obj = compile_fixture(dir, "x86_64-linux-gnux32", Lang::c,
                                    std::string(syscall_c) + R"(
static const char text[] = "hello x32\n";
static const char *volatile message = text;
static long (*volatile call)(long, long, long, long) = sys3;
int counter = 2;
void _start(void) {
  counter += 1;
  call(0x40000000 | 1, 1, (long)message, sizeof text - 1);
  sys3(0x40000000 | 60, counter, 0, 0);
  for (;;) {}
}
)",
                                    "x32", {"-O1", "-fno-pic", "-ffreestanding"});
  std::string exe = dir.file("x32");
  Command_result r = test_support::quarry({"-static", "-o", exe, obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(exe);
  EXPECT_FALSE(elf.is64());
  EXPECT_EQ(elf.machine(), 62u);
  Command_result ran = test_support::run({exe});
  // A kernel without x32 support refuses the file, and the command runner
  // then hands it to the shell, which cannot read it either.
  if (ran.out.empty() && (ran.status == 2 || ran.status == 126 || ran.status == 127))
    GTEST_SKIP() << "the kernel does not run x32 programs: " << ran.err;
  EXPECT_EQ(ran.out, "hello x32\n");
  EXPECT_EQ(ran.status, 3);
}

}  // namespace
