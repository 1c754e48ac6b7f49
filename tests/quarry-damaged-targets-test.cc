// Damaged inputs of the PowerPC, ARM and MIPS back ends and of the shared
// steps they run through: objects clang made, with one or two bytes changed,
// each ending the link with an error naming the object and a failure status
// (or, where the damage leaves a valid link, a link), never an internal error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::quarry;
using test_support::Temp_dir;

// An object's bytes with its section headers found, for changing fields in
// the object's own class and byte order.
struct Damaged {
  std::string bytes;
  Elf_file elf{bytes};

  explicit Damaged(const std::string& path) : bytes(test_support::read_file(path)) {}
  void put(uint64_t at, unsigned width, uint64_t value) {
    for (unsigned i = 0; i < width; ++i) {
      const unsigned shift = 8 * (elf.big_endian() ? width - 1 - i : i);
      bytes.at(at + i) = static_cast<char>(value >> shift);
    }
  }
  // The file offset of the header of the first section whose name starts
  // with PREFIX.
  uint64_t header(const std::string& prefix) const {
    const uint64_t shoff = elf.read(elf.is64() ? 0x28 : 0x20, elf.is64() ? 8 : 4);
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name.rfind(prefix, 0) == 0) return shoff + (elf.is64() ? 64 : 40) * i;
    ADD_FAILURE() << "no section " << prefix;
    return 0;
  }
  const test_support::Elf_section& section(const std::string& name) const { return *elf.section(name); }
  // The offsets of sh_flags, sh_offset and sh_size in a section header.
  unsigned flags_field() const { return 8; }
  unsigned offset_field() const { return elf.is64() ? 24 : 16; }
  unsigned size_field() const { return elf.is64() ? 32 : 20; }
  unsigned word() const { return elf.is64() ? 8 : 4; }
};

const char ppc_source[] = "extern int g;\nint f(int x) { return x + g; }\nconst char* msg(void) { return \"hi\"; }\n";

// A call from each of two functions, so that each has an unwind entry.
const char arm_source[] =
    "extern void h(int);\nint f(int x) { h(x); return x; }\nint g(int x) { h(x + 1); return x; }\n"
    "void h(int x) { (void)x; }\n";

struct Case {
  const char* what;
  const char* triple;
  Lang lang;
  const char* source;
  std::vector<std::string> flags;
  std::function<void(Damaged&)> damage;
  std::vector<std::string> link;  // before the object
  std::string message;            // follows "<object>: " or "<object>(" in the errors
  bool may_link = false;          // the damage leaves a valid link
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(QuarryDamagedTargets, OneOrTwoBytesEndInTheObjectsError) {
  Temp_dir dir;
  const std::vector<Case> cases = {
      // The scan refuses a GOT relocation of symbol 0 in .opd, so no GOT
      // entry exists for the apply step to find.
      {"ppc64 .opd TOC word as a GOT16_LO_DS of symbol 0",
       "powerpc64-linux-gnu",
       Lang::c,
       ppc_source,
       {"-mabi=elfv1", "-fPIC", "-ffunction-sections", "-O1"},
       [](Damaged& d) {
         const uint64_t rela = d.section(".rela.opd").offset;
         d.put(rela + 24 + 8, 8, 59);  // the second entry: R_PPC64_TOC, symbol 0
       },
       {"-shared"},
       ": relocation 59 that needs a symbol refers to symbol index 0\n"},
      {"ppc64 relocations read 16 bytes late",
       "powerpc64-linux-gnu",
       Lang::c,
       ppc_source,
       {"-mabi=elfv1", "-fPIC", "-ffunction-sections", "-O1"},
       [](Damaged& d) {
         const uint64_t h = d.header(".rela.text.msg");
         d.put(h + d.offset_field(), 8, d.section(".rela.text.msg").offset + 0x10);
       },
       {"-shared"},
       ": relocation 6 that needs a symbol refers to symbol index 0\n"},
      // A dynamic relocation against a merged section, 0x18 into its six bytes.
      {"ppc64 ADDR16_HA past a merged section",
       "powerpc64le-linux-gnu",
       Lang::assembler,
       "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n.Ls:\t.asciz \"hello\"\n"
       "\t.data\n\t.globl d\nd:\t.reloc ., R_PPC64_ADDR16_HA, .Ls\n\t.long 0\n",
       {},
       [](Damaged& d) { d.put(d.section(".rela.data").offset + 16, 8, 0x18); },
       {"-shared"},
       ": relocation refers to offset 0x18 outside merged section "},
      // "AL" becomes "WI": the table is neither allocated nor ordered.
      {"ARM EXIDX flags AL to WI",
       "arm-linux-gnueabihf",
       Lang::c,
       arm_source,
       {"-ffunction-sections", "-O1"},
       [](Damaged& d) { d.put(d.header(".ARM.exidx.") + d.flags_field(), 4, 0x41); },
       {"-e", "f"},
       ": section .ARM.exidx.text."},
      {"ARM EXIDX flags AL to WI, sections collected",
       "arm-linux-gnueabihf",
       Lang::c,
       arm_source,
       {"-ffunction-sections", "-O1"},
       [](Damaged& d) { d.put(d.header(".ARM.exidx.") + d.flags_field(), 4, 0x41); },
       {"--gc-sections", "-e", "f"},
       "",
       true},
      // Every index table's first relocation becomes one a shared object
      // cannot take; the table of g repeats f's and is merged away, so its
      // refused relocation has no place left in the output.
      {"ARM EXIDX PREL31 as MOVW_ABS_NC in a shared object",
       "arm-linux-gnueabihf",
       Lang::c,
       arm_source,
       {"-ffunction-sections", "-fPIC", "-O1"},
       [](Damaged& d) {
         for (const test_support::Elf_section& s : d.elf.sections())
           if (s.name.rfind(".rel.ARM.exidx.", 0) == 0) d.put(s.offset + 4, 1, 43);  // R_ARM_MOVW_ABS_NC
       },
       {"-shared"},
       ": requires unsupported dynamic reloc R_ARM_MOVW_ABS_NC; recompile with -fPIC\n"},
      // The object's .bss follows another object's, and 4 GiB past it no
      // 32-bit address is left.
      {"mipsel .bss of 0xffffffff bytes",
       "mipsel-linux-gnu",
       Lang::c,
       "int z[4];\nint f(void) { return z[1]; }\n",
       {"-fno-pic", "-mno-abicalls"},
       [](Damaged& d) { d.put(d.header(".bss") + d.size_field(), 4, 0xffffffff); },
       {"-e", "f", "BSS_BEFORE"},
       ": section .bss of size 0xffffffff does not fit in the address space\n"},
      // Debug data is not scanned, so a GOT type there has no GOT at all.
      {"mipsel .rel.pdr R_MIPS_32 as R_MIPS16_GOT16",
       "mipsel-linux-gnu",
       Lang::c,
       "int f(int x) { return x + 1; }\n",
       {"-fno-pic", "-mno-abicalls"},
       [](Damaged& d) { d.bytes.at(d.section(".rel.pdr").offset + 4) = 102; },
       {"-e", "f"},
       "(.pdr+0x0): error: unsupported reloc 102\n"},
  };
  const std::string bss_before =
      compile_fixture(dir, "mipsel-linux-gnu", Lang::c, "int y[4];\nint gg(void) { return y[0]; }\n", "bss-before",
                      {"-fno-pic", "-mno-abicalls"});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "damaged-" + std::to_string(n++);
    Damaged d(compile_fixture(dir, c.triple, c.lang, c.source, name, c.flags));
    c.damage(d);
    const std::string object = dir.write(name + "-bad.o", d.bytes);
    const std::string output = dir.file(name + ".out");
    std::vector<std::string> args = {"-o", output};
    for (const std::string& a : c.link) args.push_back(a == "BSS_BEFORE" ? bss_before : a);
    args.push_back(object);
    const Command_result r = quarry(args);
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.command << "\n" << r.err;
    if (c.may_link && r.status == 0) continue;
    EXPECT_EQ(r.status, 1) << r.command << "\n" << r.err;
    EXPECT_NE(r.err.find(object + c.message), std::string::npos) << r.command << "\n" << r.err;
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind";
  }
}

// A relocation the scan refused is not applied by any back end: the scan's
// error alone reports it, whether the scan's back end or the shared
// dynamic-relocation step refused it.
TEST(QuarryDamagedTargets, RefusedRelocationsAreReportedOnce) {
  Temp_dir dir;
  Damaged opd(compile_fixture(dir, "powerpc64-linux-gnu", Lang::c, ppc_source, "refused",
                              {"-mabi=elfv1", "-fPIC", "-ffunction-sections", "-O1"}));
  opd.put(opd.section(".rela.opd").offset + 24 + 8, 8, 59);
  Damaged merged(compile_fixture(dir, "powerpc64le-linux-gnu", Lang::assembler,
                                 "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n.Ls:\t.asciz \"hello\"\n"
                                 "\t.data\n\t.globl d\nd:\t.reloc ., R_PPC64_ADDR16_HA, .Ls\n\t.long 0\n",
                                 "merged"));
  merged.put(merged.section(".rela.data").offset + 16, 8, 0x18);
  for (Damaged* d : {&opd, &merged}) {
    const std::string object = dir.write(d == &opd ? "opd-bad.o" : "merged-bad.o", d->bytes);
    const Command_result r = quarry({"-shared", "-o", dir.file("refused.so"), object});
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, "error"), 1u) << r.err;
  }
}

// The index of the section named NAME in D's object.
unsigned int section_index(const Damaged& d, const std::string& name) {
  for (size_t i = 0; i < d.elf.sections().size(); ++i)
    if (d.elf.sections()[i].name == name) return static_cast<unsigned int>(i);
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// Moves symbol SYMBOL of D's symbol table into the section named TO.
void move_symbol(Damaged& d, unsigned int symbol, const std::string& to) {
  const test_support::Elf_section& symtab = d.section(".symtab");
  d.put(symtab.offset + symtab.entsize * symbol + (d.elf.is64() ? 6 : 14), 2, section_index(d, to));
}

// Inputs whose state an earlier step refused, or that reach a state no step
// expected: each links, or stops with a message and status 1, never with an
// internal error and never with an output left behind. OBJ stands for the
// (damaged) object, SECOND for a second object of the case, SCRIPT for the
// case's script.
TEST(QuarryDamagedTargets, RefusedStateIsNotUsedLater) {
  Temp_dir dir;
  const char comment_function[] =
      "\t.section .comment,\"MS\",%progbits,1\n\t.globl cfun\n\t.type cfun,%function\ncfun:\n\t.asciz \"hello\"\n"
      "\t.text\n\t.globl _start\n_start:\n\tbl cfun\n";
  const char got2_call[] =
      "\t.section .got2,\"aw\"\n.LTOC:\t.long g\n\t.text\n\t.globl f\n\t.type f,@function\n"
      "f:\n\tbcl 20,31,1f\n1:\tmflr 30\n\taddis 30,30,.LTOC+0x8000-1b@ha\n\taddi 30,30,.LTOC+0x8000-1b@l\n"
      "\tbl h+32768@plt\n\tblr\n\t.section .comment,\"MS\",@progbits,1\n\t.asciz \"x\"\n";
  const std::string comment_message = ": branch to cfun, which is defined in a section that is not loaded\n";
  const std::string comment_export = ": dynamic symbol cfun is defined in the non-allocated merged section .comment\n";
  struct Extra_case {
    const char* what;
    const char* triple;
    Lang lang;
    std::string source;
    std::vector<std::string> flags;
    std::function<void(Damaged&)> damage;  // none: the object as made
    std::vector<std::string> link;
    std::string message;  // empty: the link succeeds
    std::string script = "";
    std::string second = "";  // C source of SECOND, for the same triple
  };
  std::vector<Extra_case> cases = {
      // The scan reserves no GOT entry for a symbol of a section left out.
      {"sparc64 GOT22/GOT10 local moved into a section left out",
       "sparc64-linux-gnu",
       Lang::c,
       "static int counter = 3;\nint *addr(void) { return &counter; }\n",
       {"-O1", "-fPIC"},
       [](Damaged& d) { move_symbol(d, 2, ".note.GNU-stack"); },
       {"-shared", "OBJ"},
       "error: GOT relocation against local symbol 2 of discarded section "},
      {"ARM unwind tables of functions under a MEMORY script",
       "arm-linux-gnueabihf",
       Lang::c,
       "const char msg[] = \"hello\";\nint counter = 3;\nint f(int x) { return msg[x] + counter; }\n"
       "int g(int x) { return f(x) * 2; }\nvoid __aeabi_unwind_cpp_pr0(void) {}\nvoid _start(void) { g(1); }\n",
       {"-O1", "-fPIC", "-ffunction-sections"},
       nullptr,
       {"-T", "SCRIPT", "OBJ"},
       "",
       "MEMORY { ROM : ORIGIN = 0x10000, LENGTH = 0x10000 }\n"
       "SECTIONS { .rodata : { *(.rodata*) } > ROM .data : { *(.data*) } > ROM }\n"},
      // The last assignment places the symbol.
      {"x86-64 symbol assigned in two output sections",
       "x86_64-linux-gnu",
       Lang::c,
       "double k(double x) { return x * 1.2345; }\nint d = 4;\n",
       {"-O1"},
       nullptr,
       {"-T", "SCRIPT", "OBJ"},
       "",
       "PHDRS { } SECTIONS { .data : { *(.data .data.*) s = . + 4; . = ALIGN(4096); }\n"
       "  .rodata : { *(.rodata .rodata.*) s = . + 4; } }\n"},
      {"AArch64 call of a global in .comment",
       "aarch64-linux-gnu",
       Lang::assembler,
       comment_function,
       {},
       nullptr,
       {"-static", "OBJ"},
       comment_message},
      {"AArch64 export of a global in .comment",
       "aarch64-linux-gnu",
       Lang::assembler,
       comment_function,
       {},
       nullptr,
       {"-shared", "OBJ"},
       comment_export},
      {"ARM call of a global in .comment",
       "arm-linux-gnueabihf",
       Lang::assembler,
       comment_function,
       {},
       nullptr,
       {"-static", "OBJ"},
       comment_message},
      {"ppc32 call of a global in .comment",
       "powerpc-linux-gnu",
       Lang::assembler,
       comment_function,
       {},
       nullptr,
       {"-static", "OBJ"},
       comment_message},
      {"ppc64 call of a global in .comment",
       "powerpc64-linux-gnu",
       Lang::assembler,
       comment_function,
       {},
       nullptr,
       {"-static", "OBJ"},
       comment_message},
      {"ppc64le call of a global in .comment",
       "powerpc64le-linux-gnu",
       Lang::assembler,
       comment_function,
       {},
       nullptr,
       {"-static", "OBJ"},
       comment_message},
      // Nothing refers to .got2 once its section symbol is elsewhere, and
      // the collection drops it; the PIC call stub needs its address.
      {"ppc32 .got2 section symbol moved into .comment",
       "powerpc-linux-gnu",
       Lang::assembler,
       got2_call,
       {},
       [](Damaged& d) { move_symbol(d, 1, ".comment"); },
       {"--gc-sections", "-shared", "OBJ"},
       ": PLT call relative to .got2, but the object's .got2 section is not in the output\n"},
      {"ARM -r with an allocated REL section of a wrong entsize",
       "arm-linux-gnueabihf",
       Lang::c,
       "extern int g;\nint f(void) { return g; }\n",
       {"-O1"},
       [](Damaged& d) {
         d.put(d.header(".rel.text") + d.flags_field(), 4, 0x42);
         d.put(d.header(".rel.text") + 36, 4, 12);
       },
       {"-r", "OBJ"},
       ": unexpected entsize for reloc section 3: 12 != 8\n"},
      {"ppc64 -r with an allocated RELA section of a wrong entsize",
       "powerpc64-linux-gnu",
       Lang::c,
       "extern int g;\nint f(void) { return g; }\n",
       {"-O1"},
       [](Damaged& d) {
         d.put(d.header(".rela.text") + d.flags_field(), 8, 0x42);
         d.put(d.header(".rela.text") + 56, 8, 16);
       },
       {"-r", "OBJ"},
       ": unexpected entsize for reloc section 3: 16 != 24\n"},
      // A descriptor whose code address no object defines.
      {"ppc64 ELFv1 descriptor of a --defsym address",
       "powerpc64-linux-gnu",
       Lang::assembler,
       "\t.section .opd,\"aw\"\n\t.p2align 3\n\t.globl f\nf:\t.quad .Lf, .TOC.@tocbase, 0\n"
       "\t.quad other, .TOC.@tocbase, 0\n\t.text\n.Lf:\tblr\n",
       {},
       nullptr,
       {"-static", "-e", "f", "--defsym", "other=0x10000", "--gc-sections", "OBJ"},
       ""},
      // The common symbol comes after a .bss that fills the address space.
      {"mipsel .bss of 0xffffffff bytes before a common symbol",
       "mipsel-linux-gnu",
       Lang::c,
       "int z[4];\nint m1f(void) { return z[1]; }\n",
       {"-O1"},
       [](Damaged& d) { d.put(d.header(".bss") + d.size_field(), 4, 0xffffffff); },
       {"-e", "m1f", "OBJ", "SECOND"},
       "does not fit in the address space\n",
       "",
       "int y[4];\nint gg(int i) { return y[i]; }\n"},
      {"mipsel common symbol before a .bss of 0xffffffff bytes",
       "mipsel-linux-gnu",
       Lang::c,
       "int z[4];\nint m1f(void) { return z[1]; }\n",
       {"-O1"},
       [](Damaged& d) { d.put(d.header(".bss") + d.size_field(), 4, 0xffffffff); },
       {"-e", "m1f", "SECOND", "OBJ"},
       "does not fit in the address space\n",
       "",
       "int y[4];\nint gg(int i) { return y[i]; }\n"},
  };
  // A global the object's reading refuses (its name lies outside the
  // string table), referred to far enough into a section for the scan to
  // look at it ahead of its turn.
  std::string twelve_globals = "extern int v0";
  for (int i = 1; i < 12; ++i) twelve_globals += ", v" + std::to_string(i);
  twelve_globals += ";\nint f(void) { return v0";
  for (int i = 1; i < 12; ++i) twelve_globals += " + v" + std::to_string(i);
  twelve_globals += "; }\n";
  for (const char* triple : {"mips-linux-gnu", "mipsel-linux-gnu", "mips64el-linux-gnuabi64"})
    cases.push_back({"MIPS global with a bad name far into the relocations",
                     triple,
                     Lang::c,
                     twelve_globals,
                     {"-O1"},
                     [](Damaged& d) {
                       const test_support::Elf_section& symtab = d.section(".symtab");
                       d.put(symtab.offset + symtab.entsize * 10, 4, 0x7fffffff);
                     },
                     {"-shared", "OBJ"},
                     ": relocation refers to bad symbol index 10\n"});
  int n = 0;
  for (const Extra_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "state-" + std::to_string(n++);
    std::string object = compile_fixture(dir, c.triple, c.lang, c.source, name, c.flags);
    if (c.damage) {
      Damaged d(object);
      c.damage(d);
      object = dir.write(name + "-bad.o", d.bytes);
    }
    std::vector<std::string> args;
    for (const std::string& a : c.link) {
      if (a == "OBJ")
        args.push_back(object);
      else if (a == "SCRIPT")
        args.push_back(dir.write(name + ".ld", c.script));
      else if (a == "SECOND")
        args.push_back(compile_fixture(dir, c.triple, Lang::c, c.second, name + "-second", {"-O1", "-fcommon"}));
      else
        args.push_back(a);
    }
    const std::string output = dir.file(name + ".out");
    args.insert(args.end(), {"-o", output});
    const Command_result r = quarry(args);
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.command << "\n" << r.err;
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.command << "\n" << r.err;
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "output left behind";
  }
}

// Branches into merged data, to a global of a section that is not loaded
// and to a local of a loaded one, beside a branch whose stub asks for a
// second relaxation pass: each pass's stub scan meets them again, and the
// link reports each once.
TEST(QuarryDamagedTargets, BranchesIntoMergedDataAreReportedOnce) {
  Temp_dir dir;
  const std::string script =
      dir.write("far.t", "SECTIONS { .text 0x10000 : { *(.text) } .far 0x10000000 : { *(.far) } }\n");
  const struct {
    const char* triple;
    const char* ret;
    unsigned local;  // the index of .Ls in the object's symbol table
  } cases[] = {{"aarch64-linux-gnu", "ret", 2},
               {"arm-linux-gnueabihf", "bx lr", 1},
               {"powerpc-linux-gnu", "blr", 1},
               {"powerpc64le-linux-gnu", "blr", 1}};
  for (const auto& c : cases) {
    const std::string source = std::string("\t.section .comment,\"MS\",%progbits,1\n\t.globl cfun\n") +
                               "\t.type cfun,%function\ncfun:\n\t.asciz \"hello\"\n" +
                               "\t.section .rodata.str1.1,\"aMS\",%progbits,1\n.Ls:\n\t.asciz \"hi\"\n" +
                               "\t.text\n\t.globl _start\n_start:\n\tbl far\n\tbl cfun\n\tbl .Ls\n" +
                               "\t.section .far,\"ax\"\n\t.globl far\n\t.type far,%function\nfar:\n\t" + c.ret + "\n";
    const std::string object = compile_fixture(dir, c.triple, Lang::assembler, source, std::string("far-") + c.triple);
    const Command_result r = quarry({"-static", "-T", script, "-o", dir.file("far.out"), object});
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.err, ": branch to cfun, which is defined in a section that is not loaded\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, ": cannot handle branch to local " + std::to_string(c.local) +
                                  " in a merged section .rodata.str1.1\n"),
              1u)
        << r.err;
    EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
  }
}

}  // namespace
