// The bytes quarry writes for i386: the PLT and .got.plt of shared
// libraries and executables, GOT loads turned into address computations,
// the TLS sequences relaxed to local exec, the code fill of the plain and
// NaCl flavours and the choice between them, split-stack prologues,
// relocatable output and --emit-relocs, and the failures of unsuitable or
// damaged input (values that do not fit their field, GOTOFF against a
// symbol of no fixed place, RELA sections, a TLS sequence without its
// call), each with its message. Fixtures are assembled here and linked by
// quarry alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "linker/targets/i386/reloc-numbers-i386.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_386_GLOB_DAT;
using quarry::elf::R_386_JUMP_SLOT;
using quarry::elf::R_386_PC8;

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::hex;
using test_support::Lang;
using test_support::le32;
using test_support::symbol_value;
using test_support::Temp_dir;

const char triple[] = "i386-linux-gnu";

std::string assemble(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

const Elf_section& section(const Elf_file& elf, const std::string& name) {
  const Elf_section* s = elf.section(name);
  if (s == nullptr) throw std::runtime_error("no section " + name);
  return *s;
}

// SIZE bytes of the loaded image at ADDRESS.
std::string bytes_at(const Elf_file& elf, uint64_t address, size_t size) {
  for (const Elf_section& s : elf.sections())
    if (s.type != SHT_NOBITS && s.addr != 0 && address >= s.addr && address + size <= s.addr + s.size)
      return elf.section_data(s).substr(address - s.addr, size);
  ADD_FAILURE() << "no section holds 0x" << std::hex << address;
  return std::string(size, '\0');
}

std::string ext_library(const Temp_dir& dir) {
  std::string obj = assemble(dir, R"(
  .text
  .globl ext1, ext2
  .type ext1,@function
  .type ext2,@function
ext1: ret
ext2: ret
)",
                             "ext");
  std::string so = dir.file("libext.so");
  Command_result r = test_support::quarry({"-shared", "-soname", "libext.so", "-o", so, obj});
  if (r.status != 0) ADD_FAILURE() << r.command << "\n" << r.err;
  return so;
}

TEST(QuarryI386Bytes, PltAndGotPltOfSharedLibraryAndExecutable) {
  Temp_dir dir;
  std::string lib = ext_library(dir);
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  call ext1@PLT
  call ext2@PLT
  ret
)",
                             "calls");
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "executable");
    std::string out = dir.file(shared ? "calls.so" : "calls");
    std::vector<std::string> args = {"-o", out, obj, lib};
    if (shared) args.insert(args.begin(), "-shared");
    Command_result r = test_support::quarry(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    const Elf_section& plt = section(elf, ".plt");
    const Elf_section& got_plt = section(elf, ".got.plt");
    ASSERT_EQ(plt.size, 48u);
    ASSERT_EQ(got_plt.size, 20u);
    const uint64_t p = plt.addr, g = got_plt.addr;
    std::string expected;
    if (shared) {
      // pushl 4(%ebx); jmp *8(%ebx); then jmp *g(%ebx); pushl $r; jmp PLT0.
      expected = std::string("\xff\xb3\x04\0\0\0\xff\xa3\x08\0\0\0\0\0\0\0", 16);
      for (unsigned i = 0; i < 2; ++i)
        expected += "\xff\xa3" + le32(12 + 4 * i) + "\x68" + le32(8 * i) + "\xe9" + le32(-(16 * (i + 1) + 16));
    } else {
      expected = "\xff\x35" + le32(g + 4) + "\xff\x25" + le32(g + 8) + std::string(4, '\0');
      for (unsigned i = 0; i < 2; ++i)
        expected += "\xff\x25" + le32(g + 12 + 4 * i) + "\x68" + le32(8 * i) + "\xe9" + le32(-(16 * (i + 1) + 16));
    }
    EXPECT_EQ(hex(elf.section_data(plt)), hex(expected));
    // .dynamic, two words of the dynamic linker, and the lazy words at the
    // entries' pushes.
    std::string words = le32(section(elf, ".dynamic").addr) + le32(0) + le32(0) + le32(p + 16 + 6) + le32(p + 32 + 6);
    EXPECT_EQ(hex(elf.section_data(got_plt)), hex(words));
    auto relocs = elf.relocs(section(elf, ".rel.plt"));
    ASSERT_EQ(relocs.size(), 2u);
    EXPECT_EQ(relocs[0].type, R_386_JUMP_SLOT);
    EXPECT_EQ(relocs[0].offset, g + 12);
    EXPECT_EQ(relocs[1].offset, g + 16);
    EXPECT_EQ(symbol_value(elf, "_GLOBAL_OFFSET_TABLE_", SHT_SYMTAB), g);
  }
}

TEST(QuarryI386Bytes, GotLoadOfLocalDefinitionBecomesLea) {
  Temp_dir dir;
  std::string obj = assemble(dir, R"(
  .text
  .globl f
f:
  movl hid@GOT(%ebx), %eax
  movl vis@GOT(%ebx), %ecx
  ret
  .data
  .globl hid, vis
  .hidden hid
hid: .long 1
vis: .long 2
)",
                             "load");
  for (bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "-Bsymbolic" : "plain");
    std::string out = dir.file(symbolic ? "sym.so" : "load.so");
    std::vector<std::string> args = {"-shared", "-o", out, obj};
    if (symbolic) args.insert(args.begin(), "-Bsymbolic");
    Command_result r = test_support::quarry(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    const uint64_t g = symbol_value(elf, "_GLOBAL_OFFSET_TABLE_", SHT_SYMTAB);
    const uint64_t f = symbol_value(elf, "f", SHT_SYMTAB);
    // movl from %ebx becomes leal: the field is hid - G.
    EXPECT_EQ(hex(bytes_at(elf, f, 6)), hex("\x8d\x83" + le32(symbol_value(elf, "hid", SHT_SYMTAB) - g)));
    const Elf_section* got = elf.section(".got");
    if (symbolic) {
      // Both bind here: no GOT entry at all.
      EXPECT_EQ(hex(bytes_at(elf, f + 6, 6)), hex("\x8d\x8b" + le32(symbol_value(elf, "vis", SHT_SYMTAB) - g)));
      EXPECT_TRUE(got == nullptr || got->size == 0);
    } else {
      // Only the default-visibility symbol has an entry, with GLOB_DAT.
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(got->size, 4u);
      EXPECT_EQ(hex(bytes_at(elf, f + 6, 6)), hex("\x8b\x8b" + le32(got->addr - g)));
      bool glob_dat = false;
      for (const auto& rel : elf.relocs(section(elf, ".rel.dyn")))
        if (rel.type == R_386_GLOB_DAT && rel.offset == got->addr) glob_dat = true;
      EXPECT_TRUE(glob_dat);
    }
  }
}

TEST(QuarryI386Bytes, TlsSequencesRelaxToLocalExec) {
  Temp_dir dir;
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start:
gd_short:
  leal x@tlsgd(%ebx), %eax
  call ___tls_get_addr@PLT
gd_long:
  leal y@tlsgd(%ebx), %eax
  call ___tls_get_addr@PLT
  nop
gd_sib:
  leal x@tlsgd(,%ebx,1), %eax
  call ___tls_get_addr@PLT
ld:
  leal x@tlsldm(%ebx), %eax
  call *___tls_get_addr@GOT(%ebx)
ie:
  movl x@indntpoff, %ecx
gotie:
  addl y@gotntpoff(%ebx), %eax
desc:
  leal y@tlsdesc(%ebx), %eax
  call *y@tlscall(%eax)
  ret
  .section .tbss,"awT",@nobits
  .globl x, y
  .p2align 2
x: .zero 4
y: .zero 8
)",
                             "tls");
  std::string out = dir.file("tls");
  Command_result r = test_support::quarry({"-static", "-o", out, obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  // x at 0 and y at 4 of a 12-byte block: the thread pointer is 12 past
  // the block's start.
  const std::string tp = std::string("\x65\xa1\0\0\0\0", 6);
  auto at = [&](const char* name, size_t size) {
    return hex(bytes_at(elf, symbol_value(elf, name, SHT_SYMTAB), size));
  };
  EXPECT_EQ(at("gd_short", 11), hex(tp + "\x2d" + le32(12)));
  EXPECT_EQ(at("gd_long", 12), hex(tp + "\x81\xe8" + le32(8)));
  EXPECT_EQ(at("gd_sib", 12), hex(tp + "\x81\xe8" + le32(12)));
  EXPECT_EQ(at("ld", 12), hex(tp + std::string("\x8d\xb6\0\0\0\0", 6)));
  EXPECT_EQ(at("ie", 6), hex("\xc7\xc1" + le32(-12)));
  EXPECT_EQ(at("gotie", 6), hex("\x81\xc0" + le32(-8)));
  EXPECT_EQ(at("desc", 8), hex("\x8d\x05" + le32(-8) + "\x66\x90"));
  EXPECT_EQ(elf.section(".got.plt") == nullptr || section(elf, ".got.plt").size == 12, true);
}

TEST(QuarryI386Bytes, TlsFailuresAreReported) {
  Temp_dir dir;
  struct Case {
    const char* name;
    const char* code;
    const char* message;
    const char* script = nullptr;  // a -T script, or none
  } cases[] = {
      // The relaxed sequence drops its call; another relocation stands
      // where the call should be.
      {"missing-call", "leal x@tlsgd(%ebx), %eax\n  call other\n", "missing expected TLS relocation"},
      // A sequence that starts before its section.
      {"out-of-range", ".long x@tlsgd\n", "TLS relocation out of range"},
      {"invalid", "movl x@tlsgd(%ebx), %eax\n  call ___tls_get_addr@PLT\n",
       "TLS relocation against invalid instruction"},
      // PHDRS without PT_TLS leaves the thread-local data in no TLS segment.
      {"no-tls-segment", "movl %gs:x@ntpoff, %eax\n",
       "TLS relocation 17 against a symbol that is not thread-local, in a link without TLS data",
       "PHDRS { text PT_LOAD; } SECTIONS { .text : { *(.text*) } :text .tbss : { *(.tbss) } :text }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = assemble(dir,
                               std::string("  .text\n  .globl _start, other\nother: ret\n"
                                           "  .section .text.t,\"ax\"\n_start:\n  ") +
                                   c.code + "  ret\n  .section .tbss,\"awT\",@nobits\n  .globl x\nx: .zero 4\n",
                               c.name);
    std::string out = dir.file(c.name);
    std::vector<std::string> args{"-static", "-o", out, obj};
    if (c.script != nullptr) args.insert(args.end(), {"-T", dir.write(std::string(c.name) + ".ld", c.script)});
    Command_result r = test_support::quarry(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
}

TEST(QuarryI386Bytes, NaclNoteChoosesTheNaclFlavour) {
  Temp_dir dir;
  // After one byte of code, a function aligned to 16 (a gap of 15) of 32
  // bytes, then one aligned to 64 (a gap of 16).
  std::string aligned16 =
      assemble(dir, "  .text\n  .p2align 4\n  .globl a1\na1: ret\n  .fill 31, 1, 0xcc\n", "aligned16");
  std::string aligned64 = assemble(dir, "  .text\n  .p2align 6\n  .globl a2\na2: ret\n", "aligned64");
  const std::string note_head = ".long 5, 7, 1\n.asciz \"NaCl\"\n.p2align 2\n";
  struct Case {
    const char* name;
    std::string note;
    bool nacl;
  } cases[] = {
      {"the note (28 bytes)", note_head + ".asciz \"x86-32\"\n.p2align 2\n", true},
      {"27 bytes", note_head + ".asciz \"x86-32\"\n", false},
      {"the x86-64 descriptor", note_head + ".asciz \"x86-64\"\n.p2align 2\n", false},
      {"another type", ".long 5, 7, 2\n.asciz \"NaCl\"\n.p2align 2\n.asciz \"x86-32\"\n.p2align 2\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = assemble(dir,
                               "  .text\n  .globl _start\n_start: ret\n"
                               "  .section .note.nacl,\"a\",@note\n" +
                                   c.note,
                               "note" + std::to_string(n));
    std::string out = dir.file("r" + std::to_string(n++) + ".o");
    Command_result r = test_support::quarry({"-r", "-o", out, obj, aligned16, aligned64});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    std::string text = elf.section_data(section(elf, ".text"));
    ASSERT_EQ(text.size(), 65u);
    const std::string gap15 = text.substr(1, 15), gap16 = text.substr(48, 16);
    if (c.nacl) {
      EXPECT_EQ(gap15, std::string(15, '\x90'));
      EXPECT_EQ(gap16, std::string(16, '\x90'));
    } else {
      EXPECT_EQ(hex(gap15), hex("\xeb\x0d" + std::string(13, '\x90')));
      EXPECT_EQ(hex(gap16), hex(std::string("\xe9\x0b\0\0\0", 5) + std::string(11, '\x90')));
    }
  }
}

TEST(QuarryI386Bytes, InputThatCannotBeLinkedIsReported) {
  Temp_dir dir;
  struct Case {
    const char* name;
    const char* code;
    const char* message;
  } cases[] = {
      // Only this output's own symbols lie at a fixed distance from the
      // GOT, whatever the output.
      {"gotoff", "  .text\n  .globl _start\n_start:\n  movl und@GOTOFF(%ebx), %eax\n",
       "relocation R_386_GOTOFF against undefined symbol und cannot be used when making a "
       "shared object"},
      // Values that do not fit their fields: bytes, halves, words and
      // distances.
      {"8", "  .data\n  .byte big\n", "relocation overflow: reference to 'big'"},
      {"16", "  .data\n  .short far_away\n", "relocation overflow: reference to 'far_away'"},
      {"32", "  .data\n  .long huge + 0x7fffffff\n", "relocation overflow: reference to 'huge'"},
      {"pc8", "  .text\n  jmp far_away\n", "relocation overflow: reference to 'far_away'"},
      {"pc16", "  .data\n  .short far_away - .\n", "relocation overflow: reference to 'far_away'"},
      {"pc32", "  .data\n  .long huge + 0x7fffffff - .\n", "relocation overflow: reference to 'huge'"},
  };
  std::string symbols = assemble(dir, R"(
  .globl big, huge, far_away
  .set big, 0x1234
  .set huge, 0xf0000000
  .set far_away, 0x7f000000
  .globl edge8, low8, edge16
  .set edge8, 0xff
  .set low8, 0xffffff80
  .set edge16, 0xffff
)",
                                 "symbols");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = c.code;
    if (std::string(c.name) == "pc8")
      source = "  .text\n  .globl _start\n_start:\n  .byte 0xeb\n  .byte far_away - . - 1\n";
    if (source.find("_start") == std::string::npos) source += "  .text\n  .globl _start\n_start: ret\n";
    std::string obj = assemble(dir, source, c.name);
    std::string out = dir.file(std::string(c.name) + "-out");
    Command_result r = test_support::quarry({"-o", out, obj, symbols});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
  // Values at the edges of their fields fit.
  std::string edges = assemble(dir, R"(
  .text
  .globl _start
_start: ret
  .data
  .byte edge8
  .byte low8
  .short edge16
  .long huge + 0x0fffffff
)",
                               "edges");
  Command_result r = test_support::quarry({"-o", dir.file("edges-out"), edges, symbols});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(QuarryI386Bytes, RelaSectionIsRefused) {
  Temp_dir dir;
  std::string obj =
      assemble(dir, "  .text\n  .globl _start, f\n_start:\n  call f\n  call f\n  call f\n  ret\nf: ret\n", "rela");
  std::string bytes = test_support::read_file(obj);
  Elf_file elf(bytes);
  const Elf_section* rel = elf.section(".rel.text");
  ASSERT_NE(rel, nullptr);
  const size_t index = static_cast<size_t>(rel - &elf.sections()[0]);
  const uint64_t shoff = test_support::read_le(bytes, 32, 4);
  // Three REL records read as two RELA ones.
  bytes[shoff + index * 40 + 4] = 4;    // SHT_RELA
  bytes[shoff + index * 40 + 36] = 12;  // sh_entsize
  test_support::write_file(obj, bytes);
  std::string out = dir.file("rela-out");
  Command_result r = test_support::quarry({"-o", out, obj});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(obj + ": unsupported RELA reloc section"), std::string::npos) << r.err;
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST(QuarryI386Bytes, SplitStackProloguesCallingOrdinaryCode) {
  Temp_dir dir;
  const std::string functions = R"(
  .text
  .globl with_cmp, with_lea
  .type with_cmp,@function
with_cmp:
  cmpl %gs:0x30, %esp
  jae 1f
  call __morestack
1:
  call callee
  ret
  .size with_cmp, .-with_cmp
  .type with_lea,@function
with_lea:
  leal -0x100(%esp), %ecx
  cmpl %gs:0x30, %ecx
  call callee
  ret
  .size with_lea, .-with_lea
  .section .note.GNU-split-stack,"",@progbits
)";
  const std::string unmatched = R"(
  .text
  .globl with_other
  .type with_other,@function
with_other:
  nop
  nop
  call callee
  ret
  .size with_other, .-with_other
)";
  std::string plain = assemble(dir, R"(
  .text
  .globl callee, __morestack, __morestack_non_split, _start
  .type callee,@function
callee: ret
  .size callee, 1
__morestack: ret
__morestack_non_split: ret
_start: ret
)",
                               "plain");
  std::string split = assemble(dir, functions, "split");
  std::string out = dir.file("split-out");
  Command_result r = test_support::quarry({"-o", out, split, plain});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  // cmp %gs:disp,%esp: stc and a six-byte nop, so the check always fails.
  EXPECT_EQ(hex(bytes_at(elf, symbol_value(elf, "with_cmp", SHT_SYMTAB), 7)),
            hex(std::string("\xf9\x8d\xb6\0\0\0\0", 7)));
  // lea -disp(%esp),%ecx asks for 0x4000 bytes more.
  EXPECT_EQ(hex(bytes_at(elf, symbol_value(elf, "with_lea", SHT_SYMTAB), 7)),
            hex("\x8d\x8c\x24" + le32(-0x100 - 0x4000)));

  // A prologue of neither form is reported, and the link fails.
  std::string other = assemble(dir, functions + unmatched, "other");
  r = test_support::quarry({"-o", out, other, plain});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(other + ": failed to match split-stack sequence at section 2 offset 28\n"), std::string::npos)
      << r.err;
}

TEST(QuarryI386Bytes, RelocatableOutputAndEmitRelocs) {
  Temp_dir dir;
  // Each object refers to its own .data and .text.near through their
  // section symbols: the second's pieces land after the first's.
  auto source = [](const std::string& name, bool tls) {
    return "  .text\n  .globl " + name + "\n" + name + ":\n  .long .Lvalue\n  .byte .Lnear - .\n" +
           (tls ? "  .long .Ltls@tlsgd\n" : "") +
           "  .data\n  .long 0\n.Lvalue: .long 7\n"
           "  .section .text.near,\"ax\",@progbits\n  .globl near_" +
           name + "\nnear_" + name +
           ":\n  .zero 2\n.Lnear: ret\n"
           "  .section .tbss,\"awT\",@nobits\n  .zero 4\n.Ltls: .zero 4\n";
  };
  std::string a = assemble(dir, source("first", true), "a");
  std::string b = assemble(dir, source("second", true), "b");
  std::string out = dir.file("ab.o");
  Command_result r = test_support::quarry({"-r", "-o", out, a, b});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const std::string text = elf.section_data(section(elf, ".text"));
  const uint64_t second = symbol_value(elf, "second", SHT_SYMTAB);
  const uint64_t near_second = symbol_value(elf, "near_second", SHT_SYMTAB);
  ASSERT_GT(near_second, 0u);
  // The second object's addends moved with its pieces, in the 4-byte and
  // the 1-byte field; the TLS field's addend stays.
  EXPECT_EQ(test_support::read_le(text, 0, 4), 4u);
  EXPECT_EQ(test_support::read_le(text, 4, 1), 2u);
  EXPECT_EQ(test_support::read_le(text, second, 4), 12u);
  EXPECT_EQ(test_support::read_le(text, second + 4, 1), near_second + 2);
  EXPECT_EQ(test_support::read_le(text, second + 5, 4), 0u);
  auto relocs = elf.relocs(section(elf, ".rel.text"));
  ASSERT_EQ(relocs.size(), 6u);
  EXPECT_EQ(relocs[3].offset, second);
  EXPECT_EQ(relocs[4].type, R_386_PC8);
  EXPECT_EQ(relocs[4].offset, second + 4);

  // --emit-relocs keeps the addends of section-symbol relocations and
  // gives addresses.
  std::string c = assemble(dir, source("_start", false), "c");
  std::string exe = dir.file("c");
  r = test_support::quarry({"--emit-relocs", "-static", "-o", exe, c});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file linked = Elf_file::load(exe);
  const Elf_section& linked_text = section(linked, ".text");
  auto emitted = linked.relocs(section(linked, ".rel.text"));
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].offset, linked_text.addr);
  EXPECT_EQ(emitted[1].type, R_386_PC8);
  EXPECT_EQ(emitted[1].offset, linked_text.addr + 4);
}

}  // namespace
