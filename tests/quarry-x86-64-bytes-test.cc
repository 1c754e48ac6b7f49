// The bytes quarry writes for x86-64 and x32: the PLT and .got.plt in their
// standard and BND forms, the GOT loads rewritten into direct forms, the TLS
// sequences relaxed to initial and local exec, and the failures of damaged
// or unsuitable input (a field out of range, a TLS sequence that starts
// before its section, absolute relocations in a shared library), each with
// its message. Fixtures are assembled here and linked by quarry alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_X86_64_32;
using quarry::elf::R_X86_64_GLOB_DAT;
using quarry::elf::R_X86_64_IRELATIVE;
using quarry::elf::R_X86_64_JUMP_SLOT;
using quarry::elf::R_X86_64_RELATIVE;
using quarry::elf::R_X86_64_TLSDESC;
using quarry::elf::R_X86_64_TPOFF64;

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

const char x86_64_triple[] = "x86_64-linux-gnu";
const char x32_triple[] = "x86_64-linux-gnux32";

std::string assemble(const Temp_dir& dir, const std::string& source, const std::string& name,
                     const std::string& triple = x86_64_triple) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

Command_result link(const std::vector<std::string>& args) {
  Command_result result = test_support::quarry(args);
  return result;
}

// SIZE bytes at ADDRESS of the loaded image, read through the section that
// holds them.
std::string bytes_at(const Elf_file& elf, uint64_t address, size_t size) {
  for (const Elf_section& s : elf.sections())
    if (s.type != SHT_NOBITS && s.addr != 0 && address >= s.addr && address + size <= s.addr + s.size)
      return elf.section_data(s).substr(address - s.addr, size);
  ADD_FAILURE() << "no section holds 0x" << std::hex << address;
  return std::string(size, '\0');
}

std::string le64(uint64_t value) { return le32(value) + le32(value >> 32); }

const Elf_section& section(const Elf_file& elf, const std::string& name) {
  const Elf_section* s = elf.section(name);
  if (s == nullptr) throw std::runtime_error("no section " + name);
  return *s;
}

// A shared library defining ext1, ext2 and ext_data, for the links below.
std::string ext_library(const Temp_dir& dir) {
  std::string obj = assemble(dir, R"(
  .text
  .globl ext1, ext2
  .type ext1,@function
  .type ext2,@function
ext1: ret
ext2: ret
  .data
  .globl ext_data
  .type ext_data,@object
  .size ext_data, 8
ext_data: .quad 1
)",
                             "ext");
  std::string so = dir.file("libext.so");
  Command_result r = link({"-shared", "-soname", "libext.so", "-o", so, obj});
  if (r.status != 0) ADD_FAILURE() << r.command << "\n" << r.err;
  return so;
}

TEST(QuarryX86_64Bytes, OneEntryPltOfASharedLibrary) {
  Temp_dir dir;
  std::string lib = ext_library(dir);
  std::string obj = assemble(dir, "  .text\n  .globl f\nf:\n  call ext1@PLT\n  ret\n", "one");
  std::string out = dir.file("one.so");
  Command_result r = link({"-shared", "-o", out, obj, lib});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const Elf_section& plt = section(elf, ".plt");
  const Elf_section& got_plt = section(elf, ".got.plt");
  ASSERT_EQ(plt.size, 32u);
  ASSERT_EQ(got_plt.size, 32u);
  const uint64_t p = plt.addr, g = got_plt.addr;
  // PLT0: pushq G+8(%rip); jmpq *G+16(%rip); four nops. The entry: jmpq
  // *(G+24)(%rip); pushq $0; jmpq PLT0.
  std::string expected = "\xff\x35" + le32(g + 8 - (p + 6)) + "\xff\x25" + le32(g + 16 - (p + 12)) +
                         std::string(4, '\x90') + "\xff\x25" + le32(g + 24 - (p + 22)) +
                         std::string("\x68\0\0\0\0\xe9", 6) + le32(-32);
  EXPECT_EQ(hex(elf.section_data(plt)), hex(expected));
  // .dynamic, two words of the dynamic linker, and the lazy word at the
  // entry's push.
  std::string words = le64(section(elf, ".dynamic").addr) + le64(0) + le64(0) + le64(p + 22);
  EXPECT_EQ(hex(elf.section_data(got_plt)), hex(words));
  auto relocs = elf.relocs(section(elf, ".rela.plt"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_X86_64_JUMP_SLOT);
  EXPECT_EQ(relocs[0].offset, g + 24);
  EXPECT_EQ(section(elf, ".rela.plt").info, static_cast<uint32_t>(&plt - &elf.sections()[0]));
}

TEST(QuarryX86_64Bytes, BndPltWithTwoEntries) {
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
                             "two");
  std::string out = dir.file("two");
  Command_result r = link({"-z", "bndplt", "-o", out, obj, lib});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const Elf_section& plt = section(elf, ".plt");
  const uint64_t p = plt.addr, g = section(elf, ".got.plt").addr;
  // Three lazy entries of 16 bytes, then the second table of 8 at 48.
  ASSERT_EQ(plt.size, 64u);
  std::string data = elf.section_data(plt);
  EXPECT_EQ(hex(data.substr(0, 16)), hex("\xff\x35" + le32(g + 8 - (p + 6)) + "\xf2\xff\x25" + le32(g + 16 - (p + 13)) +
                                         "\x0f\x1f" + std::string(1, '\0')));
  EXPECT_EQ(hex(data.substr(16, 16)),
            hex(std::string("\x68\0\0\0\0\xf2\xe9", 7) + le32(-27) + std::string("\x0f\x1f\x44\0\0", 5)));
  for (unsigned int n = 0; n < 2; ++n)
    EXPECT_EQ(hex(data.substr(48 + 8 * n, 8)),
              hex("\xf2\xff\x25" + le32(g + 24 + 8 * n - (p + 48 + 8 * n + 7)) + "\x90"));
  // The calls reach the second table.
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  std::string code = bytes_at(elf, start, 10);
  EXPECT_EQ(hex(code.substr(1, 4)), hex(le32(p + 48 - (start + 5))));
  EXPECT_EQ(hex(code.substr(6, 4)), hex(le32(p + 56 - (start + 10))));
  // The lazy words point at the lazy halves.
  std::string words = elf.section_data(section(elf, ".got.plt"));
  EXPECT_EQ(hex(words.substr(24, 16)), hex(le64(p + 16) + le64(p + 32)));
}

TEST(QuarryX86_64Bytes, BndPltOfALocalIfunc) {
  Temp_dir dir;
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  call chooser
  ret
  .type chooser,@gnu_indirect_function
chooser:
  leaq impl(%rip), %rax
  ret
impl: ret
)",
                             "bndi");
  std::string out = dir.file("bndi");
  Command_result r = link({"-static", "-z", "bndplt", "-o", out, obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const Elf_section& plt = section(elf, ".plt");
  // PLT0, the lazy half of the IRELATIVE entry, its bnd jmp at 32.
  ASSERT_EQ(plt.size, 40u);
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  EXPECT_EQ(hex(bytes_at(elf, start + 1, 4)), hex(le32(plt.addr + 32 - (start + 5))));
  auto relocs = elf.relocs(section(elf, ".rela.plt"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_X86_64_IRELATIVE);
  EXPECT_EQ(static_cast<uint64_t>(relocs[0].addend), symbol_value(elf, "chooser", SHT_SYMTAB));
}

// The value of dynamic tag TAG, or 0.
uint64_t dynamic_tag(const Elf_file& elf, uint64_t tag) {
  std::string data = elf.section_data(section(elf, ".dynamic"));
  const size_t entry = elf.is64() ? 16 : 8, word = entry / 2;
  for (size_t at = 0; at + entry <= data.size(); at += entry)
    if (test_support::read_le(data, at, static_cast<int>(word)) == tag)
      return test_support::read_le(data, at + word, static_cast<int>(word));
  return 0;
}

TEST(QuarryX86_64Bytes, TlsDescriptorEntry) {
  Temp_dir dir;
  std::string lib = ext_library(dir);
  for (const char* triple : {x86_64_triple, x32_triple}) {
    SCOPED_TRACE(triple);
    std::string obj = assemble(dir, R"(
  .text
  .globl f
f:
  call ext1@PLT
  leaq tv@tlsdesc(%rip), %rax
  call *tv@tlscall(%rax)
  ret
  .section .tbss,"awT",@nobits
  .globl tv
tv: .zero 4
)",
                               std::string("desc-") + triple, triple);
    std::string out = dir.file(std::string("desc-") + triple + ".so");
    std::vector<std::string> args = {"-shared", "-o", out, obj};
    // The x32 link has no x32 library to call into: ext1 stays undefined.
    if (std::string(triple) == x86_64_triple) args.push_back(lib);
    Command_result r = link(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    const Elf_section& plt = section(elf, ".plt");
    const Elf_section& got = section(elf, ".got");
    const uint64_t p = plt.addr, g = section(elf, ".got.plt").addr;
    // PLT0, the entry of ext1, then the descriptor entry.
    ASSERT_EQ(plt.size, 48u);
    EXPECT_EQ(dynamic_tag(elf, 0x6ffffef6), p + 32);  // DT_TLSDESC_PLT
    const uint64_t t = dynamic_tag(elf, 0x6ffffef7);  // DT_TLSDESC_GOT
    EXPECT_GE(t, got.addr);
    EXPECT_LT(t, got.addr + got.size);
    // pushq G+8(%rip); jmpq *T(%rip); nopl 0(%rax).
    EXPECT_EQ(hex(elf.section_data(plt).substr(32)), hex("\xff\x35" + le32(g + 8 - (p + 38)) + "\xff\x25" +
                                                         le32(t - (p + 44)) + std::string("\x0f\x1f\x40\0", 4)));
    // The descriptor pair lies in .got.plt, after the jump slot; its
    // relocation follows the JUMP_SLOT one in .rela.plt.
    auto relocs = elf.relocs(section(elf, ".rela.plt"));
    ASSERT_EQ(relocs.size(), 2u);
    EXPECT_EQ(relocs[0].type, R_X86_64_JUMP_SLOT);
    EXPECT_EQ(relocs[1].type, R_X86_64_TLSDESC);
    EXPECT_GE(relocs[1].offset, g + 32);
    EXPECT_EQ(section(elf, ".rela.plt").entsize, elf.is64() ? 24u : 12u);
  }
}

TEST(QuarryX86_64Bytes, GotLoadsBecomeDirect) {
  Temp_dir dir;
  std::string lib = ext_library(dir);
  // The assembler emits REX_GOTPCRELX for the movq, GOTPCRELX for the call
  // and the jump; the load of the library's variable keeps its GOT entry.
  std::string obj = assemble(dir, R"(
  .text
  .globl _start, local_fn
  .type local_fn,@function
local_fn: ret
_start:
  movq local_var@GOTPCREL(%rip), %rax
  call *local_fn@GOTPCREL(%rip)
  jmp *local_fn@GOTPCREL(%rip)
  movq ext_data@GOTPCREL(%rip), %rcx
  .data
  .globl local_var
local_var: .quad 0
)",
                             "gotx");
  for (const char* mode : {"-pie", "-no-pie"}) {
    SCOPED_TRACE(mode);
    std::string out = dir.file(std::string("gotx") + mode);
    Command_result r = link({mode, "-o", out, obj, lib});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    Elf_file elf = Elf_file::load(out);
    const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
    const uint64_t var = symbol_value(elf, "local_var", SHT_SYMTAB);
    const uint64_t fn = symbol_value(elf, "local_fn", SHT_SYMTAB);
    std::string code = bytes_at(elf, start, 26);
    // leaq local_var(%rip),%rax
    EXPECT_EQ(hex(code.substr(0, 7)), hex("\x48\x8d\x05" + le32(var - (start + 7))));
    // addr32 call local_fn
    EXPECT_EQ(hex(code.substr(7, 6)), hex("\x67\xe8" + le32(fn - (start + 13))));
    // jmp local_fn; nop
    EXPECT_EQ(hex(code.substr(13, 6)), hex("\xe9" + le32(fn - (start + 18)) + "\x90"));
    // The library's variable stays a load from a GOT entry with GLOB_DAT.
    EXPECT_EQ(hex(code.substr(19, 3)), "488b0d");
    const Elf_section& got = section(elf, ".got");
    EXPECT_EQ(got.size, 8u);
    uint64_t disp = test_support::read_le(code, 22, 4);
    EXPECT_EQ(start + 26 + disp, got.addr);
    auto relocs = elf.relocs(section(elf, ".rela.dyn"));
    ASSERT_EQ(relocs.size(), 1u);
    EXPECT_EQ(relocs[0].type, R_X86_64_GLOB_DAT);
  }
}

// A TLS block of two variables, and the sequences the compiler emits for
// general dynamic and initial exec.
const char tls_source[] = R"(
  .text
  .globl _start
_start:
  .byte 0x66
  leaq tv@tlsgd(%rip), %rdi
  .byte 0x66, 0x66
  rex64 call __tls_get_addr@PLT
  movq tv@gottpoff(%rip), %rax
  addq tv@gottpoff(%rip), %r12
  addq tv@gottpoff(%rip), %rcx
  ret
  .globl __tls_get_addr
__tls_get_addr: ret
  .section .tdata,"awT",@progbits
  .p2align 3
  .quad 1
  .globl tv
tv: .quad 2
)";

TEST(QuarryX86_64Bytes, GeneralDynamicAndInitialExecToLocalExec) {
  Temp_dir dir;
  std::string obj = assemble(dir, tls_source, "tls");
  std::string out = dir.file("tls");
  Command_result r = link({"-static", "-o", out, obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  // tv is 8 bytes into a 16-byte block that ends at the thread pointer.
  const uint32_t tpoff = static_cast<uint32_t>(8 - 16);
  std::string code = bytes_at(elf, start, 37);
  // movq %fs:0,%rax; leaq tv@tpoff(%rax),%rax
  EXPECT_EQ(hex(code.substr(0, 16)), hex(std::string("\x64\x48\x8b\x04\x25\0\0\0\0\x48\x8d\x80", 12) + le32(tpoff)));
  // movq $tpoff,%rax
  EXPECT_EQ(hex(code.substr(16, 7)), hex("\x48\xc7\xc0" + le32(tpoff)));
  // addq $tpoff,%r12
  EXPECT_EQ(hex(code.substr(23, 7)), hex("\x49\x81\xc4" + le32(tpoff)));
  // leaq tpoff(%rcx),%rcx
  EXPECT_EQ(hex(code.substr(30, 7)), hex("\x48\x8d\x89" + le32(tpoff)));
  EXPECT_EQ(elf.section(".got"), nullptr);
}

TEST(QuarryX86_64Bytes, GeneralDynamicToInitialExec) {
  Temp_dir dir;
  std::string lib_obj = assemble(dir, R"(
  .section .tdata,"awT",@progbits
  .globl tv
tv: .quad 2
  .text
  .globl __tls_get_addr
__tls_get_addr: ret
)",
                                 "tlslib");
  std::string lib = dir.file("libtls.so");
  Command_result r = link({"-shared", "-o", lib, lib_obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  .byte 0x66
  leaq tv@tlsgd(%rip), %rdi
  .byte 0x66, 0x66
  rex64 call __tls_get_addr@PLT
  ret
)",
                             "gdie");
  std::string out = dir.file("gdie");
  r = link({"-o", out, obj, lib});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  const Elf_section& got = section(elf, ".got");
  ASSERT_EQ(got.size, 8u);
  std::string code = bytes_at(elf, start, 16);
  // movq %fs:0,%rax; addq tv@gottpoff(%rip),%rax
  EXPECT_EQ(hex(code),
            hex(std::string("\x64\x48\x8b\x04\x25\0\0\0\0\x48\x03\x05", 12) + le32(got.addr - (start + 16))));
  auto relocs = elf.relocs(section(elf, ".rela.dyn"));
  ASSERT_EQ(relocs.size(), 1u);
  EXPECT_EQ(relocs[0].type, R_X86_64_TPOFF64);
  EXPECT_EQ(relocs[0].offset, got.addr);
}

TEST(QuarryX86_64Bytes, Pc32RangeIsChecked) {
  Temp_dir dir;
  std::string obj = assemble(dir, "  .text\n  .globl _start\n_start:\n  .long far - .\n  ret\n", "pc32");
  struct Case {
    const char* distance;
    bool fits;
  };
  for (const Case& c : {Case{"0x7fffffff", true}, Case{"0x80000000", false}, Case{"-0x80000000", true}}) {
    SCOPED_TRACE(c.distance);
    std::string out = dir.file("pc32");
    std::remove(out.c_str());
    Command_result r = link({"-o", out, "--defsym", std::string("far=_start+") + c.distance, obj});
    if (c.fits) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("(.text+0x0): error: relocation overflow: reference to 'far'"), std::string::npos) << r.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "an output was left behind";
  }
}

TEST(QuarryX86_64Bytes, TlsSequenceBeforeItsSectionIsReportedAndNotWritten) {
  Temp_dir dir;
  // The general-dynamic field at offset 2 of its section: its leaq would
  // start two bytes before the section, in the bytes of the one before.
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  .byte 0xaa, 0xbb, 0xcc, 0xdd
  .section .text.gd,"ax",@progbits
  .byte 0x48, 0x8d
  .reloc ., R_X86_64_TLSGD, tv-4
  .long 0
  .byte 0x66, 0x66, 0x48, 0xe8
  .reloc ., R_X86_64_PLT32, __tls_get_addr-4
  .long 0
  .section .tbss,"awT",@nobits
  .globl tv
tv: .zero 4
  .text
  .globl __tls_get_addr
__tls_get_addr: ret
)",
                             "gd2");
  std::string out = dir.file("gd2");
  Command_result r = link({"--noinhibit-exec", "-o", out, obj});
  EXPECT_NE(r.err.find("(.text.gd+0x2): error: TLS relocation out of range"), std::string::npos) << r.err;
  Elf_file elf = Elf_file::load(out);
  const uint64_t start = symbol_value(elf, "_start", SHT_SYMTAB);
  EXPECT_EQ(hex(bytes_at(elf, start, 4)), "aabbccdd");
  const Elf_section& gd = section(elf, ".text");
  std::string text = elf.section_data(gd);
  // The sequence itself is as it came.
  EXPECT_NE(hex(text).find("488d00000000666648e8"), std::string::npos) << hex(text);
}

TEST(QuarryX86_64Bytes, AbsoluteRelocationsInASharedLibrary) {
  Temp_dir dir;
  const std::string source = R"(
  .data
  .long ext
  .long ext
  .long ext
  .section .data.two,"aw"
  .long ext
)";
  std::string obj = assemble(dir, source, "abs");
  Command_result r = link({"-shared", "-o", dir.file("abs.so"), obj});
  EXPECT_NE(r.status, 0);
  const std::string message = "error: " + obj +
                              ": requires dynamic R_X86_64_32 reloc against 'ext' which may overflow at runtime; "
                              "recompile with -fPIC";
  // Once for each of the two sections.
  size_t count = 0;
  for (size_t at = r.err.find(message); at != std::string::npos; at = r.err.find(message, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << r.err;
  // x32 pointers are 32 bits: the same relocations are its pointer form.
  std::string obj32 = assemble(dir, source, "abs32", x32_triple);
  std::string so32 = dir.file("abs32.so");
  r = link({"-shared", "-o", so32, obj32});
  ASSERT_EQ(r.status, 0) << r.err;
  Elf_file elf = Elf_file::load(so32);
  EXPECT_FALSE(elf.is64());
  auto relocs = elf.relocs(section(elf, ".rela.dyn"));
  ASSERT_EQ(relocs.size(), 4u);
  for (const auto& reloc : relocs) EXPECT_EQ(reloc.type, R_X86_64_32);
}

TEST(QuarryX86_64Bytes, GotEntriesThatStay) {
  Temp_dir dir;
  // Loads the scan must leave to the GOT: _DYNAMIC, whose GOT word code
  // reads as the link-time address of .dynamic; an indirect call marked
  // plain GOTPCREL; a field at offset 0, with no opcode before it. And an
  // address of a global IFUNC defined here, which the dynamic linker
  // resolves.
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start:
  movq _DYNAMIC@GOTPCREL(%rip), %rax
  .byte 0xff, 0x15
  .reloc ., R_X86_64_GOTPCREL, fn-4
  .long 0
  ret
  .type fn,@function
  .globl fn
fn: ret
  .type chooser,@gnu_indirect_function
  .globl chooser
chooser: ret
  .section .text.zero,"ax",@progbits
  .reloc ., R_X86_64_GOTPCREL, local_var-4
  .long 0
  .data
local_var: .quad 0
  .quad chooser
)",
                             "stay");
  std::string out = dir.file("stay");
  Command_result r = link({"-pie", "-o", out, obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  EXPECT_EQ(section(elf, ".got").size, 24u);
  unsigned relative = 0, irelative = 0;
  for (const auto& reloc : elf.relocs(section(elf, ".rela.dyn"))) {
    if (reloc.type == R_X86_64_RELATIVE) ++relative;
    if (reloc.type == R_X86_64_IRELATIVE) ++irelative;
  }
  EXPECT_EQ(relative, 3u);
  EXPECT_EQ(irelative, 1u);
}

TEST(QuarryX86_64Bytes, RelocationsASharedLibraryCannotTake) {
  Temp_dir dir;
  struct Case {
    const char* name;
    const char* source;
    const char* message;
  } cases[] = {
      {"local exec", "  .text\n  movl %fs:tv@tpoff, %eax\n  .section .tbss,\"awT\",@nobits\ntv: .zero 4\n",
       ": unsupported reloc 23 against local symbol"},
      {"a size", "  .data\n  .long ext@SIZE\n", ": unsupported reloc 32 against global symbol ext"},
      {"a sign-extended local", "  .data\nhere: .long 0\n  .reloc here, R_X86_64_32S, here\n",
       ": requires unsupported dynamic reloc 11; recompile with -fPIC"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string obj = assemble(dir, c.source, "cannot" + std::to_string(n++));
    Command_result r = link({"-shared", "-o", dir.file("cannot.so"), obj});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(obj + c.message), std::string::npos) << r.err;
  }
}

// The assembler of the build spells neither large sections nor large
// commons: the object is patched. OBJECT is an ELF64 little-endian file.
void make_large(const std::string& object, const std::string& section_name, const std::string& symbol_name) {
  std::string bytes = test_support::read_file(object);
  auto get = [&](size_t at, int width) { return test_support::read_le(bytes, at, width); };
  auto put = [&](size_t at, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
  };
  const uint64_t shoff = get(0x28, 8);
  const unsigned shnum = static_cast<unsigned>(get(0x3c, 2));
  const uint64_t shstr = get(shoff + 64 * get(0x3e, 2) + 24, 8);
  for (unsigned i = 0; i < shnum; ++i) {
    const size_t header = shoff + 64 * i;
    std::string name = bytes.c_str() + shstr + get(header, 4);
    if (name == section_name) put(header + 8, 8, get(header + 8, 8) | 0x10000000);
    if (get(header + 4, 4) != 2) continue;  // SHT_SYMTAB
    const uint64_t symbols = get(header + 24, 8), count = get(header + 32, 8) / 24;
    const uint64_t names = get(shoff + 64 * get(header + 40, 4) + 24, 8);
    for (uint64_t k = 0; k < count; ++k) {
      const size_t sym = symbols + 24 * k;
      if (symbol_name == bytes.c_str() + names + get(sym, 4)) put(sym + 6, 2, 0xff02);
    }
  }
  test_support::write_file(object, bytes);
}

TEST(QuarryX86_64Bytes, LargeSectionsAndCommons) {
  Temp_dir dir;
  std::string obj = assemble(dir, R"(
  .text
  .globl _start
_start: ret
  .section .ldata,"aw",@progbits
  .quad 1
  .comm big, 4096, 32
)",
                             "large");
  make_large(obj, ".ldata", "big");
  std::string out = dir.file("large");
  Command_result r = link({"-o", out, obj});
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  Elf_file elf = Elf_file::load(out);
  const uint64_t large = 0x10000000;  // SHF_X86_64_LARGE
  const Elf_section& ldata = section(elf, ".ldata");
  EXPECT_NE(ldata.flags & large, 0u);
  // Large data has a segment of its own, apart from the ordinary data.
  for (const auto& segment : elf.segments()) {
    if (segment.type != PT_LOAD || segment.vaddr > ldata.addr || ldata.addr >= segment.vaddr + segment.memsz) continue;
    for (const Elf_section& other : elf.sections())
      if ((other.flags & SHF_ALLOC) != 0 && (other.flags & large) == 0 && other.size != 0)
        EXPECT_FALSE(other.addr >= segment.vaddr && other.addr < segment.vaddr + segment.memsz)
            << other.name << " shares the large segment";
  }
  // The large common goes to a large section.
  bool found = false;
  for (const auto& symbol : elf.symbols())
    if (symbol.name == "big") {
      const Elf_section& holder = elf.sections().at(symbol.shndx);
      EXPECT_NE(holder.flags & large, 0u) << holder.name;
      EXPECT_EQ(holder.type, SHT_NOBITS) << holder.name;
      found = true;
    }
  EXPECT_TRUE(found);
}

}  // namespace
