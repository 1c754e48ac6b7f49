// quarry links freestanding AArch64 programs with -static and no C library:
// the programs are compiled here with clang, linked, and run under
// qemu-aarch64, and what they print and their exit status show that each
// relocation landed. Links that must fail are checked for the message, with
// the relocation's place in it, the failure status and the missing output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Lang;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

bool have_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

#define REQUIRE_QEMU()                                                          \
  do {                                                                          \
    if (!have_tool("qemu-aarch64")) GTEST_SKIP() << "qemu-aarch64 is missing"; \
  } while (0)

Command_result link(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("quarry"), "-static"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::c, source, name, {"-O1", "-fno-pic"});
}

std::string asm_object(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

// System calls without a C library: write(2) is 64, exit(2) is 93.
const char syscalls_c[] = R"(
static long syscall3(long n, long a, long b, long c) {
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x8 __asm__("x8") = n;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x1), "r"(x2), "r"(x8) : "memory");
  return x0;
}
)";

TEST(QuarryAarch64Static, FreestandingCProgramRuns) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = c_object(dir, std::string(syscalls_c) + R"(
static const char greeting[] = "hello from quarry\n";
void _start(void) {
  syscall3(64, 1, (long)greeting, sizeof greeting - 1);
  syscall3(93, 7, 0, 0);
  for (;;) {}
}
)",
                             "min");
  std::string exe = dir.file("min");
  Command_result linked = link({"-o", exe, obj});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "hello from quarry\n") << ran.err;
  EXPECT_EQ(ran.status, 7);
}

// Every relocation kind of a small static program, each proved by one line
// of output or by the exit status: ADRP with ADD and with the 64- and 32-bit
// loads, calls (CALL26) and a tail jump (JUMP26) between the objects, ABS64
// words against a local static (in C) and a local label (in assembly), and a
// global variable read across objects.
TEST(QuarryAarch64Static, AssemblyAndCRelocations) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string c = c_object(dir, std::string(syscalls_c) + R"(
const char message[] = "first line\n";
static const char second[] = "second line\n";
const char *const pointer_to_second = second;
int counter = 3;
void emit(const char *s) {
  unsigned long n = 0;
  while (s[n] != 0) ++n;
  syscall3(64, 1, (long)s, (long)n);
}
void finish(int code) {
  syscall3(93, code + counter, 0, 0);
  for (;;) {}
}
)",
                           "prog");
  std::string s = asm_object(dir, R"(
	.text
	.globl	_start
	.type	_start, %function
_start:
	adrp	x0, message
	add	x0, x0, :lo12:message
	bl	emit
	adrp	x1, pointer_to_second
	ldr	x0, [x1, :lo12:pointer_to_second]
	bl	emit
	adrp	x1, table
	add	x1, x1, :lo12:table
	ldr	x0, [x1, #8]
	bl	emit
	adrp	x2, status_word
	ldr	w0, [x2, :lo12:status_word]
	b	finish
	.size	_start, .-_start

	.section .rodata
third:
	.asciz	"third line\n"

	.data
	.p2align 3
table:
	.xword	0
	.xword	third
status_word:
	.word	39
)",
                             "start");
  // Both orders: the objects' sections land at different addresses.
  for (const std::vector<std::string>& objects :
       {std::vector<std::string>{s, c}, std::vector<std::string>{c, s}}) {
    std::string exe = dir.file("prog");
    std::vector<std::string> args{"-o", exe};
    args.insert(args.end(), objects.begin(), objects.end());
    Command_result linked = link(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, "first line\nsecond line\nthird line\n") << linked.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 42) << linked.command;
  }
}

// A relocation that cannot be applied fails the link with the object and
// the function around the place in the message, and leaves no output.
TEST(QuarryAarch64Static, RelocationErrorsNameThePlace) {
  struct Case {
    const char* name;
    const char* source;
    std::string expected;
  } cases[] = {
      // TBZ reaches 32 KiB; the branch target lies 64 KiB away in another
      // section.
      {"tbz_overflow",
       "\t.text\n\t.globl _start\n\t.type _start, %function\n_start:\n"
       "\ttbz x0, #0, far_target\n\tret\n\t.size _start, .-_start\n"
       "\t.section .text.far, \"ax\"\n\t.space 0x10000\n"
       "\t.globl far_target\nfar_target:\n\tret\n",
       ":function _start: error: relocation overflow in R_AARCH64_TSTBR14\n"},
      {"undefined",
       "\t.text\n\t.globl _start\n\t.type _start, %function\n_start:\n"
       "\tbl nowhere\n\t.size _start, .-_start\n",
       ":function _start: error: undefined reference to 'nowhere'\n"},
      // No symbol covers the place: the section and offset name it.
      {"no_symbol",
       "\t.text\n\t.globl _start\n_start:\n\tnop\n\ttbz x0, #0, far_target\n"
       "\t.section .text.far, \"ax\"\n\t.space 0x10000\n"
       "\t.globl far_target\nfar_target:\n\tret\n",
       "(.text+0x4): error: relocation overflow in R_AARCH64_TSTBR14\n"},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string obj = asm_object(dir, c.source, c.name);
    std::string exe = dir.file("out");
    Command_result linked = link({"-o", exe, obj});
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(linked.err, obj + c.expected) << linked.command;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << linked.command << ": output left behind";
  }
}

// Relocation section headers are input and are checked before use: each
// broken field of .rela.text gives its message against the object, the link
// fails, and nothing is read out of bounds.
TEST(QuarryAarch64Static, BrokenRelocationSectionHeaders) {
  Temp_dir dir;
  std::string obj = asm_object(dir,
                               "\t.text\n\t.globl _start\n_start:\n\tbl helper\n\tret\n"
                               "\t.globl helper\nhelper:\n\tret\n"
                               "\t.data\n\t.xword helper\n",
                               "victim");
  const std::string pristine = test_support::read_file(obj);
  test_support::Elf_file elf(pristine);
  unsigned rela_index = 0;
  for (unsigned i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == ".rela.text") rela_index = i;
  ASSERT_NE(rela_index, 0u);
  const uint64_t shoff = elf.read(0x28, 8);
  const uint64_t header = shoff + uint64_t{rela_index} * 64;
  const uint64_t sh_size = elf.sections()[rela_index].size;

  struct Case {
    const char* field;
    unsigned offset;  // within the Elf64_Shdr
    unsigned width;
    uint64_t value;
    std::string expected;
  } cases[] = {
      {"sh_info", 44, 4, 999,
       "relocation section " + std::to_string(rela_index) + " has bad info 999"},
      {"sh_link", 40, 4, 1,
       "relocation section " + std::to_string(rela_index) + " uses unexpected symbol table 1"},
      {"sh_entsize", 56, 8, 0,
       "unexpected entsize for reloc section " + std::to_string(rela_index) + ": 0 != 24"},
      {"sh_size", 32, 8, sh_size + 1,
       "reloc section " + std::to_string(rela_index) + " size " + std::to_string(sh_size + 1) +
           " uneven"},
      {"sh_offset", 24, 8, uint64_t{1} << 40,
       "relocation section " + std::to_string(rela_index) + " lies outside the file"},
  };
  for (const Case& c : cases) {
    std::string bytes = pristine;
    for (unsigned b = 0; b < c.width; ++b)
      bytes[header + c.offset + b] = static_cast<char>((c.value >> (8 * b)) & 0xff);
    std::string broken = dir.file(std::string("broken-") + c.field + ".o");
    test_support::write_file(broken, bytes);
    std::string exe = dir.file("out");
    Command_result linked = link({"-o", exe, broken});
    EXPECT_EQ(linked.status, 1) << c.field << ": " << linked.command;
    EXPECT_NE(linked.err.find(c.expected), std::string::npos)
        << c.field << ": " << linked.command << "\n" << linked.err;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << c.field << ": output left behind";
  }
}

// A relocation whose symbol index lies past the symbol table is reported,
// not followed.
TEST(QuarryAarch64Static, RelocationSymbolIndexOutOfRange) {
  Temp_dir dir;
  std::string obj = asm_object(dir, "\t.text\n\t.globl _start\n_start:\n\tbl helper\n\tret\n"
                                    "\t.globl helper\nhelper:\n\tret\n",
                               "victim");
  std::string bytes = test_support::read_file(obj);
  test_support::Elf_file elf(bytes);
  const test_support::Elf_section* rela = elf.section(".rela.text");
  ASSERT_NE(rela, nullptr);
  // r_info's high word is the symbol index of the first relocation.
  const uint64_t sym_field = rela->offset + 8 + 4;
  for (unsigned b = 0; b < 4; ++b) bytes[sym_field + b] = static_cast<char>(b == 0 ? 0x40 : 0x7f);
  std::string broken = dir.file("bad-symbol.o");
  test_support::write_file(broken, bytes);
  std::string exe = dir.file("out");
  Command_result linked = link({"-o", exe, broken});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_NE(linked.err.find("relocation refers to bad symbol index 2139062080"), std::string::npos)
      << linked.err;
  EXPECT_NE(access(exe.c_str(), F_OK), 0);
}

}  // namespace
