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

}  // namespace
