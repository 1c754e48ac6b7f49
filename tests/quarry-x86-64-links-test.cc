// x86-64 links beyond plain programs: the NaCl flavour chosen by the ABI
// note of an input (seen in its code fill), relocatable output combined and
// then linked and run, --emit-relocs, garbage collection and identical-code
// folding with the functions whose addresses are taken, the prologue of
// split-stack code that calls ordinary code, and freestanding x32 programs,
// which run where the kernel takes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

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
      {"the note", ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-64\"\n.p2align 2\n", true},
      // 27 bytes: too short to be looked at.
      {"a short section", ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-64\"\n", false},
      {"another type", ".long 5, 7, 2\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-64\"\n.p2align 2\n", false},
      {"the i386 descriptor", ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-32\"\n.p2align 2\n", false},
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
  }
}

// Final NaCl links of x86-64, x32 and i386: the code lies in a segment of
// its own at the text address, the headers start the file in the read-only
// segment the gap above it, and the code follows the file's other segments
// from a page boundary, its segment filled to a whole page. The PLT is the
// NaCl one: entries of 64 bytes that mask the target to a 32-byte bundle,
// the lazy GOT word pointing at the push in the middle of its entry.
TEST(QuarryX86_64Links, NaclLinksKeepCodeApartAndUseTheNaclPlt) {
  Temp_dir dir;
  struct Case {
    const char* triple;
    const char* descriptor;
    bool i386;
  } cases[] = {
      {"x86_64-linux-gnu", "x86-64", false},
      {"x86_64-linux-gnux32", "x86-64", false},
      {"i386-linux-gnu", "x86-32", true},
  };
  constexpr uint64_t page = 0x10000, text = 0x20000, gap = 0x10000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    const std::string name = c.triple;
    std::string note = assemble(dir,
                                std::string("  .section .note.nacl,\"a\",@note\n"
                                            ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n"
                                            ".asciz \"") +
                                    c.descriptor + "\"\n.p2align 2\n",
                                name + "-note", c.triple);
    std::string library_o = compile_fixture(dir, c.triple, Lang::c, "int shared_value(int v) { return v + 1; }\n",
                                            name + "-library", {"-O1", "-fPIC"});
    std::string program_o = compile_fixture(dir, c.triple, Lang::c,
                                            "int shared_value(int);\nconst char text[] = \"hi\";\nint counter = 3;\n"
                                            "int main(void) { return shared_value(counter) + text[0]; }\n",
                                            name + "-program", {"-O1", "-fno-pic"});
    std::string library = dir.file(name + "-lib.so");
    Command_result made = test_support::quarry({"-shared", "-o", library, note, library_o});
    ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
    std::string exe = dir.file(name + "-exe");
    Command_result linked = test_support::quarry({"-e", "main", "-o", exe, note, program_o, library});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Elf_file elf = Elf_file::load(exe);

    const test_support::Elf_segment* code = nullptr;
    const test_support::Elf_segment* headers = nullptr;
    const test_support::Elf_segment* phdr = nullptr;
    uint64_t file_end = 0;
    for (const test_support::Elf_segment& segment : elf.segments()) {
      if (segment.type == PT_PHDR) phdr = &segment;
      if (segment.type != PT_LOAD) continue;
      if ((segment.flags & PF_X) != 0) code = &segment;
      if (segment.offset == 0) headers = &segment;
      if ((segment.flags & PF_X) == 0) file_end = std::max(file_end, segment.offset + segment.filesz);
    }
    ASSERT_NE(code, nullptr);
    ASSERT_NE(headers, nullptr);
    ASSERT_NE(phdr, nullptr);
    EXPECT_EQ(code->vaddr, text);
    EXPECT_EQ(code->offset % page, 0u);
    EXPECT_GE(code->offset, file_end) << "the code follows the other segments in the file";
    EXPECT_EQ(code->filesz % page, 0u);
    EXPECT_EQ(headers->flags & (PF_X | PF_W), 0u);
    EXPECT_EQ(headers->vaddr, text + gap);
    EXPECT_GE(phdr->vaddr, headers->vaddr);
    EXPECT_LE(phdr->vaddr + phdr->memsz, headers->vaddr + headers->filesz);
    // The load segments are listed by address, the code's first.
    uint64_t last = 0;
    for (const test_support::Elf_segment& segment : elf.segments()) {
      if (segment.type != PT_LOAD) continue;
      EXPECT_GT(segment.vaddr + 1, last);
      last = segment.vaddr;
    }

    const Elf_section* plt = elf.section(".plt");
    const Elf_section* got_plt = elf.section(".got.plt");
    ASSERT_NE(plt, nullptr);
    ASSERT_NE(got_plt, nullptr);
    EXPECT_EQ(plt->size, 128u) << "the first entry and one for shared_value";
    EXPECT_EQ(plt->addralign, 64u);
    EXPECT_GE(plt->addr, code->vaddr);
    EXPECT_LE(plt->addr + plt->size, code->vaddr + code->memsz);
    const std::string bytes = elf.section_data(*plt);
    const std::string got = elf.section_data(*got_plt);
    const uint64_t p = plt->addr, g = got_plt->addr;
    auto word = [&](const std::string& from, size_t at) {
      return static_cast<uint32_t>(test_support::read_le(from, at, 4));
    };
    const std::string masked_jump =
        c.i386 ? std::string("\x83\xe1\xe0\xff\xe1", 5) : std::string("\x41\x83\xe3\xe0\x4d\x01\xfb\x41\xff\xe3", 10);
    if (c.i386) {
      // pushl G+4; movl G+8,%ecx; andl $-32,%ecx; jmp *%ecx
      EXPECT_EQ(bytes.substr(0, 2), "\xff\x35");
      EXPECT_EQ(word(bytes, 2), g + 4);
      EXPECT_EQ(bytes.substr(6, 2), "\x8b\x0d");
      EXPECT_EQ(word(bytes, 8), g + 8);
      EXPECT_EQ(bytes.substr(12, 5), masked_jump);
      EXPECT_EQ(bytes.substr(17, 47), std::string(47, '\x90'));
      // movl G+12,%ecx; the mask; nops; pushl $0; jmp PLT0; nops.
      EXPECT_EQ(bytes.substr(64, 2), "\x8b\x0d");
      EXPECT_EQ(word(bytes, 66), g + 12);
      EXPECT_EQ(bytes.substr(70, 5), masked_jump);
      EXPECT_EQ(bytes.substr(75, 21), std::string(21, '\x90'));
      EXPECT_EQ(bytes[96], '\x68');
      EXPECT_EQ(word(bytes, 97), 0u);
      EXPECT_EQ(bytes[101], '\xe9');
      EXPECT_EQ(word(bytes, 102), static_cast<uint32_t>(-(64 + 42)));
      EXPECT_EQ(bytes.substr(106, 22), std::string(22, '\x90'));
      EXPECT_EQ(word(got, 12), p + 64 + 32);
    } else {
      // pushq G+8(%rip); movq G+16(%rip),%r11; the mask into %r15's area.
      EXPECT_EQ(bytes.substr(0, 2), "\xff\x35");
      EXPECT_EQ(word(bytes, 2), static_cast<uint32_t>(g + 8 - (p + 6)));
      EXPECT_EQ(bytes.substr(6, 3), "\x4c\x8b\x1d");
      EXPECT_EQ(word(bytes, 9), static_cast<uint32_t>(g + 16 - (p + 13)));
      EXPECT_EQ(bytes.substr(13, 10), masked_jump);
      // movq G+24(%rip),%r11; the mask; pushq $0 at 32; jmpq PLT0.
      EXPECT_EQ(bytes.substr(64, 3), "\x4c\x8b\x1d");
      EXPECT_EQ(word(bytes, 67), static_cast<uint32_t>(g + 24 - (p + 64 + 7)));
      EXPECT_EQ(bytes.substr(71, 10), masked_jump);
      EXPECT_EQ(bytes[96], '\x68');
      EXPECT_EQ(word(bytes, 97), 0u);
      EXPECT_EQ(bytes[101], '\xe9');
      EXPECT_EQ(word(bytes, 102), static_cast<uint32_t>(-(64 + 42)));
      EXPECT_EQ(test_support::read_le(got, 24, 8), p + 64 + 32);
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
  std::string main_obj = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, std::string(syscall_c) + R"(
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
  EXPECT_EQ(relocatable.type(), ET_REL);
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
  std::string plain =
      compile_fixture(dir, "x86_64-linux-gnu", Lang::c, "int callee(int x) { return x + 1; }\n", "plain", {"-O1"});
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
  std::string obj =
      compile_fixture(dir, "x86_64-linux-gnu", Lang::c, folding_c, "fold", {"-O1", "-fno-pic", "-ffunction-sections"});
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
                                     "-no-pie",
                                     obj,
                                     "-o",
                                     exe};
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
  std::string obj = compile_fixture(dir, "x86_64-linux-gnux32", Lang::c, std::string(syscall_c) + R"(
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
  EXPECT_EQ(elf.machine(), EM_X86_64);
  Command_result ran = test_support::run({exe});
  // A kernel without x32 support refuses the file, and the command runner
  // then hands it to the shell, which cannot read it either.
  if (ran.out.empty() && (ran.status == 2 || ran.status == 126 || ran.status == 127))
    GTEST_SKIP() << "the kernel does not run x32 programs: " << ran.err;
  EXPECT_EQ(ran.out, "hello x32\n");
  EXPECT_EQ(ran.status, 3);
}

// Copy relocations of a fixed-address program: a read-only variable of the
// library goes to .data.rel.ro (to .bss under -z norelro), a writable one
// to .bss with the alignment its value allows, and the word in .data that
// names a copied variable needs no relocation of its own. -z nocopyreloc
// leaves every reference to the dynamic linker. A protected variable cannot
// be copied: one error per copy, and the link fails.
TEST(QuarryX86_64Links, CopyRelocations) {
  Temp_dir dir;
  std::string lib_obj = assemble(dir, R"(
  .data
  .globl ordinary, pv
  .type ordinary,@object
  .size ordinary,4
  .p2align 4
  .long 0, 0
ordinary: .long 7
  .protected pv
  .type pv,@object
  .size pv,8
pv: .quad 5
  .section .rodata,"a"
  .globl ro
  .type ro,@object
  .size ro,4
ro: .long 9
)",
                                 "lib.o");
  std::string lib = dir.file("libc.so");
  Command_result made = test_support::quarry({"-shared", lib_obj, "-o", lib});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  std::string main_obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  movl ordinary(%rip), %eax
  movl ro(%rip), %eax
  ret
  .data
  .quad ordinary
)",
                                  "main.o");
  constexpr uint32_t r_x86_64_64 = 1, r_x86_64_pc32 = 2, r_x86_64_copy = 5;
  struct Case {
    std::vector<std::string> options;
    const char* ro_section;  // where ro's copy lands; null: not copied
    const char* ordinary_section;
    std::vector<uint32_t> types;  // of .rela.dyn, in order
  } cases[] = {
      {{}, ".data.rel.ro", ".bss", {r_x86_64_copy, r_x86_64_copy}},
      {{"-z", "norelro"}, ".bss", ".bss", {r_x86_64_copy, r_x86_64_copy}},
      {{"-z", "nocopyreloc"}, nullptr, nullptr, {r_x86_64_pc32, r_x86_64_64, r_x86_64_pc32}},
  };
  for (const Case& c : cases) {
    std::string exe = dir.file("main");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {main_obj, lib, "-o", exe});
    Command_result linked = test_support::quarry(args);
    SCOPED_TRACE(linked.command);
    ASSERT_EQ(linked.status, 0) << linked.err;
    Elf_file elf = Elf_file::load(exe);
    const Elf_section* rela = elf.section(".rela.dyn");
    ASSERT_NE(rela, nullptr);
    std::vector<uint32_t> types;
    for (const test_support::Elf_reloc& r : elf.relocs(*rela)) types.push_back(r.type);
    EXPECT_EQ(types, c.types);
    for (const auto& [name, where] : {std::pair{"ro", c.ro_section}, std::pair{"ordinary", c.ordinary_section}}) {
      if (where == nullptr) continue;
      const Elf_section* s = elf.section(where);
      ASSERT_NE(s, nullptr) << where;
      uint64_t value = test_support::symbol_value(elf, name, SHT_DYNSYM);
      EXPECT_TRUE(value >= s->addr && value + 4 <= s->addr + s->size) << name << " at " << value << " not in " << where;
    }
    if (c.ordinary_section != nullptr) {
      // ordinary lies 8 bytes into a section aligned to 16.
      EXPECT_EQ(test_support::symbol_value(elf, "ordinary", SHT_DYNSYM) % 8, 0u);
      EXPECT_GE(elf.section(".bss")->addralign, 8u);
    }
  }

  std::string protected_obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  movl pv(%rip), %eax
  movl pv+4(%rip), %eax
  ret
)",
                                       "protected.o");
  Command_result refused = test_support::quarry({protected_obj, lib, "-o", dir.file("protected")});
  EXPECT_EQ(refused.status, 1) << refused.err;
  const std::string message =
      "error: " + protected_obj + ": cannot make copy relocation for protected symbol 'pv', defined in " + lib + "\n";
  size_t first = refused.err.find(message);
  EXPECT_NE(first, std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find(message, first + 1), std::string::npos) << "one copy, one error:\n" << refused.err;
}

}  // namespace
