// quarry links freestanding AArch64 programs with -static and no C library:
// the programs are compiled here with clang, linked, and run under
// qemu-aarch64, and what they print and their exit status show that each
// relocation landed. Links that must fail are checked for the message, with
// the relocation's place in it, the failure status and the missing output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_AARCH64_IRELATIVE;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Lang;
using test_support::link_static;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_RUNNER(triple)

// quarry with exactly ARGS, for outputs other than -static ones.
Command_result link_shared(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("quarry")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                     const std::string& target = triple) {
  // Unwind tables are asked for: the big-endian target makes none by
  // default, and their relocations are checked too.
  return compile_fixture(dir, target, Lang::c, source, name, {"-O1", "-fno-pic", "-funwind-tables"});
}

std::string asm_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                       const std::string& target = triple) {
  return compile_fixture(dir, target, Lang::assembler, source, name);
}

const char* const syscalls_c = test_support::syscall3_c;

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
  Command_result linked = link_static({"-o", exe, obj});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "hello from quarry\n") << ran.err;
  EXPECT_EQ(ran.status, 7);
  // The object's stack note asks for a stack that is not executable.
  test_support::Elf_file elf = test_support::Elf_file::load(exe);
  bool stack_segment = false;
  for (const test_support::Elf_segment& segment : elf.segments())
    if (segment.type == 0x6474e551) {  // PT_GNU_STACK
      stack_segment = true;
      EXPECT_EQ(segment.flags, PF_R | PF_W);
    }
  EXPECT_TRUE(stack_segment);
}

// The code addresses that the unwind entries (FDEs) of .eh_frame reach
// through their PC-relative pc_begin fields, which the relocation pass
// wrote; the walk stops at the zero terminator or the section's end.
std::vector<uint64_t> fde_targets(const test_support::Elf_file& elf) {
  std::vector<uint64_t> targets;
  const test_support::Elf_section* eh = elf.section(".eh_frame");
  if (eh == nullptr) return targets;
  uint64_t off = 0;
  while (off + 8 <= eh->size) {
    uint64_t length = elf.read(eh->offset + off, 4);
    if (length == 0 || length > eh->size - off - 4) break;
    if (elf.read(eh->offset + off + 4, 4) != 0) {
      uint64_t field = eh->addr + off + 8;
      int32_t delta = static_cast<int32_t>(elf.read(eh->offset + off + 8, 4));
      targets.push_back(field + static_cast<int64_t>(delta));
    }
    off += 4 + length;
  }
  return targets;
}

// Big-endian data with little-endian instructions, where qemu can run it.
struct Variant {
  const char* triple;
  const char* qemu;
};

// Names the case by its triple where a test lists its parameters.
void PrintTo(const Variant& c, std::ostream* out) { *out << c.triple; }

class QuarryAarch64StaticVariant : public testing::TestWithParam<Variant> {};

// Every relocation kind of a small static program, each proved by one line
// of output or by the exit status: ADRP with ADD and with the 64- and 32-bit
// loads, calls (CALL26) and a tail jump (JUMP26) between the objects, ABS64
// words against a local static (in C) and a local label (in assembly), and a
// global variable read across objects.
TEST_P(QuarryAarch64StaticVariant, AssemblyAndCRelocations) {
  REQUIRE_QEMU();
  const Variant& variant = GetParam();
  const bool little = std::string(variant.triple) == "aarch64-linux-gnu";
  if (!(little ? test_support::runs_aarch64() : test_support::have_tool(variant.qemu)))
    GTEST_SKIP() << variant.qemu << " is missing";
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
                           "prog", variant.triple);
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
                             "start", variant.triple);
  // Both orders: the objects' sections land at different addresses.
  for (const std::vector<std::string>& objects : {std::vector<std::string>{s, c}, std::vector<std::string>{c, s}}) {
    std::string exe = dir.file("prog");
    std::vector<std::string> args{"-o", exe};
    args.insert(args.end(), objects.begin(), objects.end());
    Command_result linked = link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = little ? test_support::run_aarch64(exe) : run({variant.qemu, exe});
    EXPECT_EQ(ran.out, "first line\nsecond line\nthird line\n") << linked.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 42) << linked.command;
    // The C object's two functions have unwind entries; each must name a
    // place in .text.
    test_support::Elf_file elf = test_support::Elf_file::load(exe);
    const test_support::Elf_section* text = elf.section(".text");
    ASSERT_NE(text, nullptr);
    std::vector<uint64_t> targets = fde_targets(elf);
    EXPECT_EQ(targets.size(), 2u) << linked.command;
    for (uint64_t target : targets)
      EXPECT_TRUE(target >= text->addr && target < text->addr + text->size)
          << linked.command << ": FDE at 0x" << std::hex << target;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, QuarryAarch64StaticVariant,
                         testing::Values(Variant{"aarch64-linux-gnu", "qemu-aarch64"},
                                         Variant{"aarch64_be-linux-gnu", "qemu-aarch64_be"}),
                         [](const testing::TestParamInfo<Variant>& info) {
                           return test_support::triple_test_name(info.param.triple);
                         });

// C programs whose relocations go through the less plain paths, each with
// what it must print: string literals in mergeable sections, reached through
// section symbols plus addends from two objects (ADRP/ADD and ABS64 words);
// and a .ctors table, which the link moves into .init_array and must turn
// around after its ABS64 words are relocated, so that the start-up walk
// still runs the constructors last to first.
TEST(QuarryAarch64Static, MergedStringsAndCtors) {
  REQUIRE_QEMU();
  struct Case {
    const char* name;
    std::vector<std::string> sources;
    const char* out;
  } cases[] = {
      {"merged_strings",
       {R"(
static void emit(const char *s) {
  unsigned long n = 0;
  while (s[n]) ++n;
  syscall3(64, 1, (long)s, (long)n);
}
extern const char *other_table[];
const char *table[] = {"alpha\n", "beta\n", "alpha\n"};
void _start(void) {
  emit("literal one\n");
  emit("literal two\n");
  for (int i = 0; i < 3; ++i) emit(table[i]);
  for (int i = 0; i < 2; ++i) emit(other_table[i]);
  emit("two\n");
  syscall3(93, 0, 0, 0);
  for (;;) {}
}
)",
        R"(const char *other_table[] = {"beta\n", "literal two\n"};)"},
       "literal one\nliteral two\nalpha\nbeta\nalpha\nbeta\nliteral two\ntwo\n"},
      {"ctors",
       {R"(
static void put(const char *s) { syscall3(64, 1, (long)s, 2); }
static void f1(void) { put("1\n"); }
static void f2(void) { put("2\n"); }
static void f3(void) { put("3\n"); }
__attribute__((used, section(".ctors"))) static void (*const ctors[])(void) = {f1, f2, f3};
typedef void (*fn)(void);
extern fn __init_array_start[], __init_array_end[];
void _start(void) {
  for (fn *p = __init_array_start; p < __init_array_end; ++p) (*p)();
  syscall3(93, 0, 0, 0);
  for (;;) {}
}
)"},
       "3\n2\n1\n"},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string exe = dir.file(c.name);
    std::vector<std::string> args{"-o", exe};
    for (size_t i = 0; i < c.sources.size(); ++i)
      args.push_back(c_object(dir, std::string(syscalls_c) + c.sources[i], std::string(c.name) + std::to_string(i)));
    Command_result linked = link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, c.out) << linked.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 0) << linked.command;
  }
}

// Named labels in mergeable string sections, as other compilers keep them:
// the label stands for its own string wherever the merge put it, and an
// addend moves from there, even one that runs past the section's end; a
// string that another object also has is shared.
TEST(QuarryAarch64Static, MergedStringLabelsWithAddends) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string first = asm_object(dir, R"(
	.section .rodata.str1.1,"aMS",@progbits,1
shared:
	.asciz	"common text\n"
	.text
	.globl	get_shared
get_shared:
	adrp	x0, shared
	add	x0, x0, :lo12:shared
	ret
)",
                                 "strings1");
  std::string second = asm_object(dir, R"(
	.section .rodata.str1.1,"aMS",@progbits,1
first:
	.asciz	"unique\n"
label:
	.asciz	"hello world\n"
again:
	.asciz	"common text\n"
	.data
	.p2align 3
pointer:
	.xword	label+6
	.xword	label+64
	.text
	.globl	_start
_start:
	bl	get_shared
	mov	x1, x0
	mov	x0, #1
	mov	x2, #12
	mov	x8, #64
	svc	0
	adrp	x1, label+6
	add	x1, x1, :lo12:label+6
	mov	x0, #1
	mov	x2, #6
	mov	x8, #64
	svc	0
	adrp	x1, pointer
	ldr	x1, [x1, :lo12:pointer]
	mov	x0, #1
	mov	x2, #6
	mov	x8, #64
	svc	0
	adrp	x1, again
	add	x1, x1, :lo12:again
	mov	x0, #1
	mov	x2, #12
	mov	x8, #64
	svc	0
	mov	x0, #0
	mov	x8, #93
	svc	0
)",
                                  "strings2");
  std::string exe = dir.file("strings");
  Command_result linked = link_static({"-o", exe, first, second});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "common text\nworld\nworld\ncommon text\n") << ran.err;
  EXPECT_EQ(ran.status, 0);
}

// Thread-local variables of every access model in a static program, where
// each is relaxed to local exec: local exec itself, initial exec against a
// variable of another object, TLS descriptors (general and local dynamic, as
// -fPIC compiles them) and the traditional general-dynamic call, whose BL
// disappears. _start points the thread pointer at a zeroed block, so a
// wrong offset writes outside it or onto another variable: the program says
// where each variable landed and exits with the sum of the values it stored.
// A thread-local block more aligned than its data, followed directly by the
// GOT of position-independent code: the read-only-after-relocation part
// still ends on a page boundary, and the block keeps its alignment.
TEST(QuarryAarch64Static, AlignedThreadLocalBlockBeforeTheGot) {
  Temp_dir dir;
  std::string obj = compile_fixture(dir, triple, Lang::c, R"(
static __thread int tls_local __attribute__((aligned(128)));
__thread int tls_counter = 3;
int data_word = 42;
int *data_ptr = &data_word;
int main_value(void) { tls_local += tls_counter; return tls_local + *data_ptr; }
)",
                                    "aligned-tls", {"-O1", "-fPIC"});
  std::string start = c_object(dir, test_support::exit_with_main_value_c, "start");
  std::string exe = dir.file("aligned-tls");
  Command_result linked = link_static({"-o", exe, start, obj});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  test_support::Elf_file out = test_support::Elf_file::load(exe);
  int relro = 0;
  for (const test_support::Elf_segment& s : out.segments()) {
    if (s.type == 0x6474e552) {  // PT_GNU_RELRO
      ++relro;
      EXPECT_EQ((s.vaddr + s.memsz) % 4096, 0u);
    }
    if (s.type == PT_TLS) EXPECT_EQ(s.vaddr % 128, 0u);
  }
  EXPECT_EQ(relro, 1);
}

TEST(QuarryAarch64Static, ThreadLocalAccessModelsRelaxToLocalExec) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = asm_object(dir, R"(
	.text
	.globl	_start
_start:
	adrp	x0, block
	add	x0, x0, :lo12:block
	msr	tpidr_el0, x0
	b	cmain
)",
                                 "tp");
  std::string main_object = c_object(dir, std::string(syscalls_c) + R"(
__thread int le_var;
__thread long ie_var;
int *addr_gd(void);
int *addr_ld(void);
int *addr_gd_trad(void);
unsigned long block[64] __attribute__((aligned(64)));
static void put(const char *s) {
  unsigned long n = 0;
  while (s[n]) ++n;
  syscall3(64, 1, (long)s, (long)n);
}
static void check(const char *name, void *p) {
  char *c = (char *)p, *b = (char *)block;
  put(name);
  put(c >= b + 16 && c < b + sizeof block ? " in block\n" : " outside\n");
}
void cmain(void) {
  le_var = 1; ie_var = 2; *addr_gd() = 3; *addr_ld() = 4;
  check("le", &le_var); check("ie", &ie_var); check("gd", addr_gd()); check("ld", addr_ld());
  put(addr_gd_trad() == addr_gd() ? "trad agrees\n" : "trad differs\n");
  syscall3(93, le_var + (int)ie_var + *addr_gd() + *addr_ld(), 0, 0);
  for (;;) {}
}
)",
                                     "tlsmain");
  std::string pic_object = compile_fixture(dir, triple, Lang::c, R"(
extern __thread long ie_var;
__thread int gd_var;
static __thread int ld_var;
int *addr_gd(void) { return &gd_var; }
int *addr_ld(void) { return &ld_var; }
long get_ie(void) { return ie_var; }
)",
                                           "tlspic", {"-O1", "-fPIC"});
  // The assembler has no operator for the traditional dialect; .reloc
  // writes its relocations onto the compiler's sequence.
  std::string trad = asm_object(dir, R"(
	.text
	.globl	gd_var
	.type	gd_var, %tls_object
	.globl	addr_gd_trad
	.type	addr_gd_trad, %function
addr_gd_trad:
	stp	x29, x30, [sp, #-16]!
	.reloc	., R_AARCH64_TLSGD_ADR_PAGE21, gd_var
	adrp	x0, 0
	.reloc	., R_AARCH64_TLSGD_ADD_LO12_NC, gd_var
	add	x0, x0, #0
	.reloc	., R_AARCH64_CALL26, __tls_get_addr
	bl	.
	nop
	ldp	x29, x30, [sp], #16
	ret
	.size	addr_gd_trad, .-addr_gd_trad
	.globl	__tls_get_addr
	.type	__tls_get_addr, %function
__tls_get_addr:
	brk	#1
)",
                                "tlstrad");
  std::string exe = dir.file("tls");
  Command_result linked = link_static({"-o", exe, start, main_object, pic_object, trad});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "le in block\nie in block\ngd in block\nld in block\ntrad agrees\n") << ran.err;
  EXPECT_EQ(ran.status, 10);
}

// References through the GOT in a static program, where the link fills
// every entry itself: weak references that nothing defines (which the
// compiler reaches through the GOT because they may be 0), objects
// compiled for position-independent executables, and the assembler's GOT
// forms against a local label and, page-relative to
// _GLOBAL_OFFSET_TABLE_, against a global.
TEST(QuarryAarch64Static, GotEntriesOfAStaticLink) {
  REQUIRE_QEMU();
  struct Case {
    const char* name;
    std::vector<std::string> c_sources;
    std::vector<std::string> c_flags;
    const char* asm_source;
    const char* out;
    int status;
  } cases[] = {
      {"weak",
       {R"(
extern void maybe(void) __attribute__((weak));
extern int maybe_var __attribute__((weak));
void _start(void) {
  if (maybe) maybe();
  syscall3(93, &maybe_var == 0 ? 9 : 1, 0, 0);
  for (;;) {}
}
)"},
       {"-O1", "-fno-pic"},
       nullptr,
       "",
       9},
      {"pie_objects",
       {R"(
extern int shared_counter;
extern const char greeting[];
static int local_counter = 5;
int *addr_local(void) { return &local_counter; }
void _start(void) {
  syscall3(64, 1, (long)greeting, 6);
  syscall3(93, shared_counter + *addr_local(), 0, 0);
  for (;;) {}
}
)",
        "int shared_counter = 30;\nconst char greeting[] = \"hello\\n\";\n"},
       {"-O1", "-fPIE"},
       nullptr,
       "hello\n",
       35},
      {"asm_forms",
       {},
       {},
       R"(
	.text
	.globl	_start
_start:
	adrp	x0, :got:value_local
	ldr	x0, [x0, :got_lo12:value_local]
	ldr	w19, [x0]
	adrp	x1, _GLOBAL_OFFSET_TABLE_
	ldr	x1, [x1, :gotpage_lo15:value_global]
	ldr	w1, [x1]
	add	w0, w19, w1
	mov	x8, #93
	svc	0
	.data
value_local:
	.word	12
	.globl	value_global
value_global:
	.word	30
)",
       "",
       42},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string exe = dir.file(c.name);
    std::vector<std::string> args{"-o", exe};
    for (size_t i = 0; i < c.c_sources.size(); ++i)
      args.push_back(compile_fixture(dir, triple, Lang::c, std::string(syscalls_c) + c.c_sources[i],
                                     std::string(c.name) + std::to_string(i), c.c_flags));
    if (c.asm_source != nullptr) args.push_back(asm_object(dir, c.asm_source, c.name));
    Command_result linked = link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, c.out) << linked.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, c.status) << linked.command;
    // Word 0 of .got is the address of .dynamic, which a static program
    // does not have.
    test_support::Elf_file elf = test_support::Elf_file::load(exe);
    const test_support::Elf_section* got = elf.section(".got");
    ASSERT_NE(got, nullptr) << linked.command;
    EXPECT_EQ(elf.read(got->offset, 8), 0u) << linked.command;
  }
}

// IFUNC symbols in a static program: calls and the address taken go to
// IRELATIVE PLT entries, whose .got.plt slots the program's own start-up
// code fills by running the resolvers that .rela.plt names between
// __rela_iplt_start and __rela_iplt_end, as a C library's start-up does.
TEST(QuarryAarch64Static, IfuncThroughIrelativeEntries) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = c_object(dir, std::string(syscalls_c) + R"(
static int impl_a(void) { return 40; }
static void *resolve_pick(void) { return (void *)impl_a; }
int pick(void) __attribute__((ifunc("resolve_pick")));
static int impl_b(void) { return 2; }
static void *resolve_local(void) { return (void *)impl_b; }
static int local_pick(void) __attribute__((ifunc("resolve_local")));
int (*pick_pointer)(void) = pick;
struct rela { unsigned long offset, info; long addend; };
extern const struct rela __rela_iplt_start[] __attribute__((weak));
extern const struct rela __rela_iplt_end[] __attribute__((weak));
int call_local(void) { return local_pick(); }
void _start(void) {
  for (const struct rela *r = __rela_iplt_start; r < __rela_iplt_end; ++r)
    *(unsigned long *)r->offset = ((unsigned long (*)(void))r->addend)();
  syscall3(93, pick() + call_local() + (pick_pointer == pick ? 100 : 0), 0, 0);
  for (;;) {}
}
)",
                             "ifunc");
  std::string exe = dir.file("ifunc");
  Command_result linked = link_static({"-o", exe, obj});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.status, 142) << ran.err;
  // Two IRELATIVE relocations, each naming a slot of .got.plt and, as its
  // addend, a resolver inside .text.
  test_support::Elf_file elf = test_support::Elf_file::load(exe);
  const test_support::Elf_section* rela_plt = elf.section(".rela.plt");
  const test_support::Elf_section* gotplt = elf.section(".got.plt");
  const test_support::Elf_section* text = elf.section(".text");
  ASSERT_TRUE(rela_plt != nullptr && gotplt != nullptr && text != nullptr);
  std::vector<test_support::Elf_reloc> relocs = elf.relocs(*rela_plt);
  ASSERT_EQ(relocs.size(), 2u);
  for (const test_support::Elf_reloc& r : relocs) {
    EXPECT_EQ(r.type, R_AARCH64_IRELATIVE);
    EXPECT_EQ(r.sym, 0u);
    EXPECT_TRUE(r.offset >= gotplt->addr && r.offset < gotplt->addr + gotplt->size);
    uint64_t resolver = static_cast<uint64_t>(r.addend);
    EXPECT_TRUE(resolver >= text->addr && resolver < text->addr + text->size);
  }
}

// The compiler driver's command that compiles SRC and links it -static
// into EXE with quarry.
std::vector<std::string> built_argv(const char* driver, const std::string& src, const std::string& exe) {
  return {test_support::require_tool(driver),
          "--target=aarch64-linux-gnu",
          "--sysroot=" + test_support::aarch64_sysroot(),
          "-static",
          "-fuse-ld=lld",
          "--ld-path=" + program_path("quarry"),
          "-fintegrated-as",
          "-O1",
          src,
          "-o",
          exe};
}

// Programs of the C and C++ libraries of the cross sysroot, linked -static
// through the compiler driver with quarry as its linker: stdio, malloc, the
// string functions (IFUNCs in the C library), errno and thread-local
// storage across a thread, and C++ exceptions with iostreams.
// Exceptions, strings and vectors of the C++ library; exits with 3.
const char libstdcxx_program[] = R"(
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>
int main() {
  std::vector<std::string> v{"x", "yy"};
  try {
    throw std::runtime_error("boom");
  } catch (const std::exception& e) {
    std::cout << e.what() << " " << v[1] << "\n";
  }
  return 3;
}
)";

TEST(QuarryAarch64Static, SysrootLibrariesLinkStatically) {
  REQUIRE_QEMU();
  if (access((test_support::aarch64_sysroot() + "/lib/libc.a").c_str(), F_OK) != 0)
    GTEST_SKIP() << "no libc.a in " << test_support::aarch64_sysroot();
  struct Case {
    const char* name;
    const char* driver;
    const char* suffix;
    const char* source;
    const char* out;
  } cases[] = {
      {"libc", "clang", ".c", R"(
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static __thread int tls_counter = 7;
static void *worker(void *arg) { tls_counter += (int)(long)arg; return (void *)(long)tls_counter; }
static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
int main(int argc, char **argv) {
  char *p = malloc(64);
  strcpy(p, "abc");
  strcat(p, "def");
  int v[] = {5, 3, 9, 1};
  qsort(v, 4, sizeof v[0], cmp);
  errno = 0;
  strtol("99999999999999999999999", 0, 10);
  pthread_t t;
  void *r;
  pthread_create(&t, 0, worker, (void *)5L);
  pthread_join(t, &r);
  printf("%s %zu %d%d%d%d %s %.3f %ld %d argc=%d\n", p, strlen(p), v[0], v[1], v[2], v[3],
         errno == ERANGE ? "erange" : "no", 3.14159, (long)r, tls_counter, argc);
  free(p);
  return 3;
}
)",
       "abcdef 6 1359 erange 3.142 12 7 argc=1\n"},
      {"libstdcxx", "clang++", ".cc", libstdcxx_program, "boom yy\n"},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string src = dir.write(std::string(c.name) + c.suffix, c.source);
    std::string exe = dir.file(c.name);
    Command_result built = run(built_argv(c.driver, src, exe));
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, c.out) << built.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 3) << built.command;
    // The output does not depend on the number of threads.
    std::vector<std::string> threaded = built_argv(c.driver, src, exe + "-threads");
    threaded.push_back("-Wl,--threads,--thread-count=8");
    Command_result rebuilt = run(threaded);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.command << "\n" << rebuilt.err;
    EXPECT_EQ(test_support::read_file(exe), test_support::read_file(exe + "-threads")) << rebuilt.command;
  }
}

// The same libraries linked dynamically into position-independent
// executables (the compiler driver's default): PLT calls bound lazily,
// GOT entries with GLOB_DAT and RELATIVE relocations, and C++ exceptions
// thrown through the shared libraries.
TEST(QuarryAarch64Static, SysrootLibrariesLinkDynamically) {
  REQUIRE_QEMU();
  // The driver links the multiarch copies when they are installed, else the
  // sysroot's; qemu runs the program with the sysroot's.
  if ((access("/usr/lib/aarch64-linux-gnu/libc.so", F_OK) != 0 &&
       access((test_support::aarch64_sysroot() + "/lib/libc.so").c_str(), F_OK) != 0) ||
      access((test_support::aarch64_sysroot() + "/lib/libc.so.6").c_str(), F_OK) != 0)
    GTEST_SKIP() << "no AArch64 C library to link against dynamically";
  struct Case {
    const char* name;
    const char* driver;
    const char* suffix;
    const char* source;
    const char* out;
  } cases[] = {
      {"dynamic_libc", "clang", ".c", R"(
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static __thread int tls_counter = 7;
static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
int main(int argc, char **argv) {
  char *p = malloc(64);
  strcpy(p, "abc");
  strcat(p, "def");
  int v[] = {5, 3, 9, 1};
  qsort(v, 4, sizeof v[0], cmp);
  errno = 0;
  strtol("99999999999999999999999", 0, 10);
  tls_counter += 5;
  printf("%s %zu %d%d%d%d %s %d argc=%d\n", p, strlen(p), v[0], v[1], v[2], v[3],
         errno == ERANGE ? "erange" : "no", tls_counter, argc);
  free(p);
  return 3;
}
)",
       "abcdef 6 1359 erange 12 argc=1\n"},
      {"dynamic_libstdcxx", "clang++", ".cc", libstdcxx_program, "boom yy\n"},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string src = dir.write(std::string(c.name) + c.suffix, c.source);
    std::string exe = dir.file(c.name);
    // The cross libraries' linker scripts name their files by absolute
    // paths, which --sysroot would prefix a second time.
    Command_result built = run({test_support::require_tool(c.driver), "--target=aarch64-linux-gnu", "-fuse-ld=lld",
                                "--ld-path=" + program_path("quarry"), "-fintegrated-as", "-O1", src, "-o", exe});
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, c.out) << built.command << "\n" << ran.err;
    EXPECT_EQ(ran.status, 3) << built.command;
  }
}

// A shared library made by quarry, with a global variable, a function and
// thread-local variables of both bindings (TLS descriptors, whose pairs
// the dynamic linker fills), used by a program that quarry links against it
// and against the C library.
TEST(QuarryAarch64Static, SharedLibraryWithThreadLocals) {
  REQUIRE_QEMU();
  if ((access("/usr/lib/aarch64-linux-gnu/libc.so", F_OK) != 0 &&
       access((test_support::aarch64_sysroot() + "/lib/libc.so").c_str(), F_OK) != 0) ||
      access((test_support::aarch64_sysroot() + "/lib/libc.so.6").c_str(), F_OK) != 0)
    GTEST_SKIP() << "no AArch64 C library to link against dynamically";
  Temp_dir dir;
  std::string lib_object = compile_fixture(dir, triple, Lang::c, R"(
int counter = 4;
int bump(int x) { return x + counter; }
__thread int tv = 10;
static __thread int local_tv = 20;
int *tvp(void) { return &tv; }
int get_local(void) { return ++local_tv; }
)",
                                           "so", {"-O1", "-fPIC"});
  std::string lib = dir.file("libso.so");
  Command_result made = link_shared({"-shared", "-o", lib, lib_object});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  std::string src = dir.write("user.c", R"(
#include <stdio.h>
int bump(int);
int *tvp(void);
int get_local(void);
int main(void) {
  *tvp() += 1;
  get_local();
  printf("%d %d %d\n", bump(3), *tvp(), get_local());
  return 3;
}
)");
  std::string exe = dir.file("user");
  Command_result built = run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu", "-fuse-ld=lld",
                              "--ld-path=" + program_path("quarry"), "-fintegrated-as", "-O1", src, "-L" + dir.path(),
                              "-lso", "-Wl,-rpath," + dir.path(), "-o", exe});
  ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
  Command_result ran = test_support::run_aarch64(exe);
  EXPECT_EQ(ran.out, "7 11 22\n") << built.command << "\n" << ran.err;
  EXPECT_EQ(ran.status, 3);
}

// Members of one archive share an input file, so their relocation tasks
// take turns on its lock while the other objects' run beside them; the
// output is the same whatever the number of threads.
TEST(QuarryAarch64Static, ArchiveMembersWithThreads) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::vector<std::string> argv{test_support::require_tool("llvm-ar"), "rcs", dir.file("libm.a")};
  for (int i = 1; i <= 6; ++i) {
    std::string n = std::to_string(i);
    argv.push_back(c_object(
        dir,
        "const char *msg" + n + " = \"m" + n + "\\n\";\n" + "const char *get" + n + "(void) { return msg" + n + "; }\n",
        "m" + n));
  }
  Command_result archived = run(argv);
  ASSERT_EQ(archived.status, 0) << archived.command << "\n" << archived.err;
  std::string main_object = c_object(dir, std::string(syscalls_c) + R"(
const char *get1(void), *get2(void), *get3(void), *get4(void), *get5(void), *get6(void);
void _start(void) {
  const char *(*f[])(void) = {get1, get2, get3, get4, get5, get6};
  for (int i = 0; i < 6; ++i) syscall3(64, 1, (long)f[i](), 3);
  syscall3(93, 0, 0, 0);
  for (;;) {}
}
)",
                                     "usem");
  std::string outputs[2];
  const std::vector<std::string> thread_options[2] = {{}, {"--threads", "--thread-count=8"}};
  for (int k = 0; k < 2; ++k) {
    std::string exe = dir.file("usem" + std::to_string(k));
    std::vector<std::string> args = thread_options[k];
    args.insert(args.end(), {"-o", exe, main_object, dir.file("libm.a")});
    Command_result linked = link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.out, "m1\nm2\nm3\nm4\nm5\nm6\n") << linked.command << "\n" << ran.err;
    outputs[k] = test_support::read_file(exe);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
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
      // A halfword cannot hold a code address.
      {"abs16_overflow", "\t.text\n\t.globl _start\n_start:\n\tret\n\t.data\n\t.hword _start\n",
       "(.data+0x0): error: relocation overflow in R_AARCH64_ABS16\n"},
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
    Command_result linked = link_static({"-o", exe, obj});
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(linked.err, obj + c.expected) << linked.command;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << linked.command << ": output left behind";
  }
}

// With line numbers absent, the place is named from the symbols: the
// source file of the last STT_FILE symbol before the enclosing one, and the
// word "function " only for a function.
TEST(QuarryAarch64Static, LocationTextFromCSymbols) {
  struct Case {
    const char* name;
    const char* source;
    const char* expected;
  } cases[] = {
      {"in_function", "void missing(void);\nvoid _start(void) { missing(); for (;;) {} }\n",
       ":function _start: error: undefined reference to 'missing'\n"},
      {"in_data",
       "extern int missing_var;\nint *pointer = &missing_var;\n"
       "void _start(void) { for (;;) {} }\n",
       ":pointer: error: undefined reference to 'missing_var'\n"},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    std::string obj = c_object(dir, c.source, c.name);
    Command_result linked = link_static({"-o", dir.file("out"), obj});
    EXPECT_EQ(linked.status, 1) << linked.command;
    // The STT_FILE symbol holds the source file's base name.
    EXPECT_EQ(linked.err, obj + ":" + c.name + ".c" + c.expected) << linked.command;
  }
}

// The enclosing function of a C++ object is named as messages name
// symbols: demangled unless --no-demangle says otherwise.
TEST(QuarryAarch64Static, LocationTextDemangles) {
  Temp_dir dir;
  std::string obj = compile_fixture(dir, triple, Lang::cxx, "void missing();\nvoid caller(int) { missing(); }\n", "cxx",
                                    {"-O1", "-fno-pic", "-fno-exceptions"});
  struct Case {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{}, ":cxx.cc:function caller(int): error: undefined reference to 'missing()'\n"},
      {{"--no-demangle"}, ":cxx.cc:function _Z6calleri: error: undefined reference to '_Z7missingv'\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-e", "_Z6calleri", "-o", dir.file("out"), obj});
    Command_result linked = link_static(args);
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(linked.err, obj + c.expected) << linked.command;
  }
}

// Sections the link drops: a relocation of a kept section against a local
// label of a discarded group copy is applied as 0 with a warning at its
// place, and the relocations of an excluded section are never read, so its
// undefined reference costs nothing.
TEST(QuarryAarch64Static, RelocationsAgainstDroppedSections) {
  Temp_dir dir;
  const char group[] =
      "\t.section .text.shared,\"axG\",%progbits,shared_fn,comdat\n"
      "\t.globl shared_fn\n\t.type shared_fn,%function\nshared_fn:\ninner:\n"
      "\tmov x0, #5\n\tret\n\t.size shared_fn, .-shared_fn\n";
  std::string first = asm_object(dir,
                                 std::string(group) +
                                     "\t.text\n\t.globl _start\n_start:\n\tbl shared_fn\n"
                                     "\tbl other\n\tmov x8, #93\n\tsvc 0\n",
                                 "first");
  std::string second = asm_object(dir,
                                  std::string(group) +
                                      "\t.text\n\t.globl other\n\t.type other,%function\n"
                                      "other:\n\tb inner\n\t.size other, .-other\n"
                                      "\t.section .foo,\"e\"\n\t.xword not_defined_anywhere\n",
                                  "second");
  std::string exe = dir.file("out");
  Command_result linked = link_static({"-o", exe, first, second});
  EXPECT_EQ(linked.status, 0) << linked.command;
  EXPECT_EQ(linked.err, second + ":function other: warning: relocation refers to discarded section\n");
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
      {"sh_info", 44, 4, 999, "relocation section " + std::to_string(rela_index) + " has bad info 999"},
      {"sh_link", 40, 4, 1, "relocation section " + std::to_string(rela_index) + " uses unexpected symbol table 1"},
      {"sh_entsize", 56, 8, 0, "unexpected entsize for reloc section " + std::to_string(rela_index) + ": 0 != 24"},
      {"sh_size", 32, 8, sh_size + 1,
       "reloc section " + std::to_string(rela_index) + " size " + std::to_string(sh_size + 1) + " uneven"},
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
    Command_result linked = link_static({"-o", exe, broken});
    EXPECT_EQ(linked.status, 1) << c.field << ": " << linked.command;
    EXPECT_NE(linked.err.find(c.expected), std::string::npos) << c.field << ": " << linked.command << "\n"
                                                              << linked.err;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << c.field << ": output left behind";
  }

  // Relocations of a section that turned into SHT_NOBITS have no bytes to
  // patch.
  unsigned data_index = 0, rela_data_index = 0;
  for (unsigned i = 0; i < elf.sections().size(); ++i) {
    if (elf.sections()[i].name == ".data") data_index = i;
    if (elf.sections()[i].name == ".rela.data") rela_data_index = i;
  }
  ASSERT_NE(data_index, 0u);
  std::string bytes = pristine;
  bytes[shoff + uint64_t{data_index} * 64 + 4] = 8;  // sh_type, low byte
  std::string broken = dir.file("broken-nobits.o");
  test_support::write_file(broken, bytes);
  Command_result linked = link_static({"-o", dir.file("out"), broken});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_NE(linked.err.find("relocation section " + std::to_string(rela_data_index) + " applies to section " +
                            std::to_string(data_index) + ", which has no contents"),
            std::string::npos)
      << linked.err;
}

// Relocation entries are input too: a symbol index past the symbol table
// is reported rather than followed, and a place outside the section, or too
// close to its end for the field, is reported rather than written.
TEST(QuarryAarch64Static, BrokenRelocationEntries) {
  Temp_dir dir;
  std::string obj = asm_object(dir,
                               "\t.text\n\t.globl _start\n_start:\n\tbl helper\n\tret\n"
                               "\t.globl helper\nhelper:\n\tret\n",
                               "victim");
  const std::string pristine = test_support::read_file(obj);
  test_support::Elf_file elf(pristine);
  const test_support::Elf_section* rela = elf.section(".rela.text");
  ASSERT_NE(rela, nullptr);
  // The first relocation: r_offset, then r_info with the symbol index in
  // its high word. .text is 12 bytes long.
  struct Case {
    const char* what;
    unsigned offset;
    unsigned width;
    uint64_t value;
    const char* expected;
  } cases[] = {
      {"symbol", 12, 4, 0x7f7f7f40, "relocation refers to bad symbol index 2139062080"},
      {"past_end", 0, 8, 0x100000, "error: reloc has bad offset 1048576"},
      // A valid code that no row describes.
      {"no_row", 8, 4, 281, "(.text+0x0): error: cannot relocate invalid reloc 281 in object file"},
      {"straddles_end", 0, 8, 10, "error: reloc has bad offset 10"},
  };
  for (const Case& c : cases) {
    std::string bytes = pristine;
    for (unsigned b = 0; b < c.width; ++b)
      bytes[rela->offset + c.offset + b] = static_cast<char>((c.value >> (8 * b)) & 0xff);
    std::string broken = dir.file(std::string("broken-") + c.what + ".o");
    test_support::write_file(broken, bytes);
    std::string exe = dir.file("out");
    Command_result linked = link_static({"-o", exe, broken});
    EXPECT_EQ(linked.status, 1) << c.what << ": " << linked.command;
    EXPECT_NE(linked.err.find(c.expected), std::string::npos) << c.what << ": " << linked.err;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << c.what;
  }
}

// An undefined TLS descriptor symbol (the whole adrp/ldr/add/blr
// sequence) gives the undefined-reference report alone; with
// --warn-unresolved-symbols the link goes on, static or not.
TEST(QuarryAarch64Static, UndefinedTlsDescriptorSymbolIsOnlyUndefined) {
  Temp_dir dir;
  const std::string obj = asm_object(dir, R"(
  .text
  .globl _start
_start:
  adrp x0, :tlsdesc:missing_tls
  ldr x1, [x0, :tlsdesc_lo12:missing_tls]
  add x0, x0, :tlsdesc_lo12:missing_tls
  .tlsdesccall missing_tls
  blr x1
  mov x8, #93
  svc #0
)",
                                     "desc");
  for (bool is_static : {false, true}) {
    for (bool warn : {false, true}) {
      SCOPED_TRACE(std::string(is_static ? "static " : "") + (warn ? "warn" : "error"));
      std::vector<std::string> args = {"-o", dir.file("out"), obj};
      if (is_static) args.insert(args.begin(), "-static");
      if (warn) args.insert(args.begin(), "--warn-unresolved-symbols");
      Command_result linked = test_support::quarry(args);
      EXPECT_EQ(linked.status, warn ? 0 : 1) << linked.err;
      EXPECT_NE(linked.err.find("undefined reference to 'missing_tls'"), std::string::npos) << linked.err;
      EXPECT_EQ(linked.err.find("unexpected opcode"), std::string::npos) << linked.err;
    }
  }
}

}  // namespace
