// hexlens table dumps of real files: clang-made objects of every target
// (both classes, both byte orders) and the Debian AArch64 C library, whose
// dynamic section, versions, relocations and .gnu.hash are pinned where
// they show each display's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Lang;
using test_support::Temp_dir;

Command_result hexlens(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("hexlens"));
  return test_support::run(args);
}

// The block of output that starts with the line FIRST (which may begin with
// the blank line before it) and the LINES lines after it.
std::string block(const std::string& out, const std::string& first, int lines) {
  size_t at = out.find(first);
  if (at == std::string::npos) return "<no line: " + first + ">";
  size_t end = first[0] == '\n' ? at + 1 : at;
  for (int i = 0; i <= lines && end != std::string::npos; ++i) {
    end = out.find('\n', end);
    if (i < lines && end != std::string::npos) ++end;
  }
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

const char source[] = R"(
extern int ext_data;
extern void ext_func(void);
int *p_data = &ext_data;
void (*p_func)(void) = ext_func;
int *p_off = &ext_data + 2;
void call(void) { ext_func(); }
)";

struct Target_case {
  const char* triple;
  const char* data_block;  // the .data relocation table
  const char* call_type;   // type of the relocation of the call in .text
};

const Target_case targets[] = {
    {"aarch64-linux-gnu",
     "Relocation section '.rela.data' at offset 0x210 contains 3 entries:\n"
     "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
     "000000000000  000a00000101 R_AARCH64_ABS64   0000000000000000 ext_data + 0\n"
     "000000000008  000800000101 R_AARCH64_ABS64   0000000000000000 ext_func + 0\n"
     "000000000010  000a00000101 R_AARCH64_ABS64   0000000000000000 ext_data + 8\n",
     // A section symbol has no name of its own: the row names its section.
     "R_AARCH64_PREL32  0000000000000000 .text + 0"},
    {"x86_64-linux-gnu",
     "Relocation section '.rela.data' at offset 0x1a0 contains 3 entries:\n"
     "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
     "000000000000  000600000001 R_X86_64_64       0000000000000000 ext_data + 0\n"
     "000000000008  000400000001 R_X86_64_64       0000000000000000 ext_func + 0\n"
     "000000000010  000600000001 R_X86_64_64       0000000000000000 ext_data + 8\n",
     "R_X86_64_PLT32    0000000000000000 ext_func - 4"},
    {"i686-linux-gnu",
     "Relocation section '.rel.data' at offset 0x178 contains 3 entries:\n"
     " Offset     Info    Type            Sym.Value  Sym. Name\n"
     "00000000  00000701 R_386_32          00000000   ext_data\n"
     "00000004  00000501 R_386_32          00000000   ext_func\n"
     "00000008  00000701 R_386_32          00000000   ext_data\n",
     "R_386_PLT32       00000000   ext_func\n"},
    {"arm-linux-gnueabihf",
     "Relocation section '.rel.data' at offset 0x160 contains 3 entries:\n"
     " Offset     Info    Type            Sym.Value  Sym. Name\n"
     "00000000  00000702 R_ARM_ABS32       00000000   ext_data\n"
     "00000004  00000502 R_ARM_ABS32       00000000   ext_func\n"
     "00000008  00000702 R_ARM_ABS32       00000000   ext_data\n",
     "R_ARM_CALL        00000000   ext_func\n"},
    {"powerpc-linux-gnu",
     "Relocation section '.rela.data' at offset 0x148 contains 3 entries:\n"
     " Offset     Info    Type            Sym.Value  Sym. Name + Addend\n"
     "00000000  00000601 R_PPC_ADDR32      00000000   ext_data + 0\n"
     "00000004  00000401 R_PPC_ADDR32      00000000   ext_func + 0\n"
     "00000008  00000601 R_PPC_ADDR32      00000000   ext_data + 8\n",
     "R_PPC_PLTREL24    00000000   ext_func + 0"},
    {"powerpc64le-linux-gnu",
     "Relocation section '.rela.data' at offset 0x218 contains 3 entries:\n"
     "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
     "000000000000  000700000026 R_PPC64_ADDR64    0000000000000000 ext_data + 0\n"
     "000000000008  000500000026 R_PPC64_ADDR64    0000000000000000 ext_func + 0\n"
     "000000000010  000700000026 R_PPC64_ADDR64    0000000000000000 ext_data + 8\n",
     "R_PPC64_REL24     0000000000000000 ext_func + 0"},
    {"mips-linux-gnu",
     "Relocation section '.rel.data' at offset 0x1a8 contains 3 entries:\n"
     " Offset     Info    Type            Sym.Value  Sym. Name\n"
     "00000000  00000602 R_MIPS_32         00000000   ext_data\n"
     "00000004  00000402 R_MIPS_32         00000000   ext_func\n"
     "00000008  00000602 R_MIPS_32         00000000   ext_data\n",
     "R_MIPS_CALL16     00000000   ext_func\n"},
    {"sparcv9-linux-gnu",
     "Relocation section '.rela.data' at offset 0x168 contains 3 entries:\n"
     "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
     "000000000000  000500000020 R_SPARC_64        0000000000000000 ext_data + 0\n"
     "000000000008  000300000020 R_SPARC_64        0000000000000000 ext_func + 0\n"
     "000000000010  000500000020 R_SPARC_64        0000000000000000 ext_data + 8\n",
     "R_SPARC_WPLT30    0000000000000000 ext_func + 0"},
    {"s390x-linux-gnu",
     "Relocation section '.rela.data' at offset 0x168 contains 3 entries:\n"
     "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
     "000000000000  000500000016 R_390_64          0000000000000000 ext_data + 0\n"
     "000000000008  000300000016 R_390_64          0000000000000000 ext_func + 0\n"
     "000000000010  000500000016 R_390_64          0000000000000000 ext_data + 8\n",
     "R_390_PLT32DBL    0000000000000000 ext_func + 2"},
    {"riscv64-linux-gnu",
     "Relocation section '.rela.sdata' at offset 0x1a0 contains 3 entries:\n"
     "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
     "000000000000  000500000002 R_RISCV_64        0000000000000000 ext_data + 0\n"
     "000000000008  000300000002 R_RISCV_64        0000000000000000 ext_func + 0\n"
     "000000000010  000500000002 R_RISCV_64        0000000000000000 ext_data + 8\n",
     "R_RISCV_CALL_PLT  0000000000000000 ext_func + 0"},
    {"m68k-linux-gnu",
     "Relocation section '.rela.data' at offset 0xf8 contains 3 entries:\n"
     " Offset     Info    Type            Sym.Value  Sym. Name + Addend\n"
     "00000000  00000501 R_68K_32          00000000   ext_data + 0\n"
     "00000004  00000301 R_68K_32          00000000   ext_func + 0\n"
     "00000008  00000501 R_68K_32          00000000   ext_data + 8\n",
     "R_68K_PLT16       00000000   ext_func + 0"},
    // Data pointers are 16 bits; a function pointer counts program-memory words.
    {"avr",
     "Relocation section '.rela.data' at offset 0xec contains 3 entries:\n"
     " Offset     Info    Type            Sym.Value  Sym. Name + Addend\n"
     "00000000  00000704 R_AVR_16          00000000   ext_data + 0\n"
     "00000002  00000305 R_AVR_16_PM       00000000   ext_func + 0\n"
     "00000004  00000704 R_AVR_16          00000000   ext_data + 4\n",
     // The baseline core has no long call: the call is a relative one.
     "R_AVR_13_PCREL    00000000   ext_func + 0"},
};

TEST(Dump_objects, RelocationsOfEveryTarget) {
  Temp_dir dir;
  for (const Target_case& t : targets) {
    SCOPED_TRACE(t.triple);
    std::string object = test_support::compile_fixture(dir, t.triple, Lang::c, source, t.triple, {"-O1"});
    Command_result r = hexlens({"-r", object});
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    std::string first_line = std::string(t.data_block).substr(0, std::string(t.data_block).find('\n'));
    EXPECT_EQ(block(r.out, first_line, 4), t.data_block) << r.out;
    EXPECT_NE(r.out.find(t.call_type), std::string::npos) << r.out;
  }
}

TEST(Dump_objects, WideRelocationsAndSymbols) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "x", {"-O1"});
  Command_result r = hexlens({"-r", "-W", object});
  EXPECT_EQ(block(r.out, "Relocation section '.rela.data'", 4),
            "Relocation section '.rela.data' at offset 0x1a0 contains 3 entries:\n"
            "    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n"
            "0000000000000000  0000000600000001 R_X86_64_64            0000000000000000 ext_data + 0\n"
            "0000000000000008  0000000400000001 R_X86_64_64            0000000000000000 ext_func + 0\n"
            "0000000000000010  0000000600000001 R_X86_64_64            0000000000000000 ext_data + 8\n");

  r = hexlens({"-s", object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nSymbol table '.symtab' contains 9 entries:\n"
            "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
            "     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND \n"
            "     1: 0000000000000000     0 FILE    LOCAL  DEFAULT  ABS x.c\n"
            "     2: 0000000000000000     0 SECTION LOCAL  DEFAULT    2 \n"
            "     3: 0000000000000000     8 FUNC    GLOBAL DEFAULT    2 call\n"
            "     4: 0000000000000000     0 NOTYPE  GLOBAL DEFAULT  UND ext_func\n"
            "     5: 0000000000000000     8 OBJECT  GLOBAL DEFAULT    4 p_data\n"
            "     6: 0000000000000000     0 NOTYPE  GLOBAL DEFAULT  UND ext_data\n"
            "     7: 0000000000000008     8 OBJECT  GLOBAL DEFAULT    4 p_func\n"
            "     8: 0000000000000010     8 OBJECT  GLOBAL DEFAULT    4 p_off\n");

  // 32-bit big-endian: narrower columns, values in the file's byte order.
  object = test_support::compile_fixture(dir, "powerpc-linux-gnu", Lang::c, source, "p", {"-O1"});
  r = hexlens({"-s", object});
  EXPECT_TRUE(has_line(r.out, "   Num:    Value  Size Type    Bind   Vis      Ndx Name")) << r.out;
  EXPECT_TRUE(has_line(r.out, "     8: 00000008     4 OBJECT  GLOBAL DEFAULT    5 p_off")) << r.out;
  // The visibility column.
  object = test_support::compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler,
                                         ".globl h\n.hidden h\nh: ret\n", "o");
  r = hexlens({"-s", object});
  EXPECT_TRUE(has_line(r.out, "     1: 0000000000000000     0 NOTYPE  GLOBAL HIDDEN     2 h")) << r.out;
}

TEST(Dump_objects, Mips64PacksThreeTypes) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(dir, "mips64el-linux-gnuabi64", Lang::c, source, "m", {"-O1"});
  Command_result r = hexlens({"-r", object});
  EXPECT_EQ(block(r.out, "00000000000c  000200051807", 2),
            "00000000000c  000200051807 R_MIPS_GPREL16    0000000000000000 call + 0\n"
            "                    Type2: R_MIPS_SUB       \n"
            "                    Type3: R_MIPS_HI16      \n");
}

TEST(Dump_objects, DemangledNames) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::cxx,
                                                     "namespace ns { int f(int); }\nint g() { return ns::f(1); }\n", "d");
  Command_result r = hexlens({"-C", "-s", "-r", object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" ns::f(int)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ns::f(int) + 0\n"), std::string::npos) << r.out;
}

// ---- The Debian AArch64 C library -----------------------------------------

const std::string libc = test_support::aarch64_sysroot() + "/lib/libc.so.6";

TEST(Dump_libc, DynamicSection) {
  Command_result r = hexlens({"-d", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(block(r.out, "\nDynamic section at offset", 4),
            "\nDynamic section at offset 0x18fbb0 contains 23 entries:\n"
            "  Tag        Type                         Name/Value\n"
            " 0x0000000000000001 (NEEDED)             Shared library: [ld-linux-aarch64.so.1]\n"
            " 0x000000000000000e (SONAME)             Library soname: [libc.so.6]\n"
            " 0x0000000000000019 (INIT_ARRAY)         0x19cdd0\n");
  for (const char* line : {" 0x000000000000001b (INIT_ARRAYSZ)       24 (bytes)",
                           " 0x000000006ffffef5 (GNU_HASH)           0x2b8",
                           " 0x0000000000000014 (PLTREL)             RELA",
                           " 0x000000006ffffffd (VERDEFNUM)          20",
                           " 0x000000006ffffff9 (RELACOUNT)          1225",
                           " 0x0000000000000000 (NULL)               0x0"})
    EXPECT_TRUE(has_line(r.out, line)) << line;
  // The entries end at DT_NULL, which is the last line.
  const std::string last = " 0x0000000000000000 (NULL)               0x0\n";
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

TEST(Dump_libc, GnuHashHistogram) {
  Command_result r = hexlens({"-I", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nHistogram for `.gnu.hash' bucket list length (total of 1009 buckets):\n"
            " Length  Number     % of total  Coverage\n"
            "      0  65         (  6.4%)\n"
            "      1  159        ( 15.8%)      5.4%\n"
            "      2  215        ( 21.3%)     20.1%\n"
            "      3  231        ( 22.9%)     43.6%\n"
            "      4  167        ( 16.6%)     66.4%\n"
            "      5  97         (  9.6%)     82.9%\n"
            "      6  39         (  3.9%)     90.9%\n"
            "      7  25         (  2.5%)     96.8%\n"
            "      8  9          (  0.9%)     99.3%\n"
            "      9  0          (  0.0%)     99.3%\n"
            "     10  1          (  0.1%)     99.6%\n"
            "     11  1          (  0.1%)    100.0%\n");
}

TEST(Dump_libc, DynamicSymbolsWithVersions) {
  Command_result r = hexlens({"--dyn-syms", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block(r.out, "\nSymbol table '.dynsym'", 5),
            "\nSymbol table '.dynsym' contains 2959 entries:\n"
            "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
            "     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND \n"
            "     1: 00000000000273c0     0 SECTION LOCAL  DEFAULT   12 \n"
            "     2: 000000000019cde8     0 SECTION LOCAL  DEFAULT   22 \n"
            "     3: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND __tls_get_addr@GLIBC_2.17 (21)\n");
  for (const char* line : {
           "     4: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND _dl_exception_create@GLIBC_PRIVATE (22)",
           "  1684: 000000000008ee50  1012 FUNC    GLOBAL DEFAULT   12 malloc@@GLIBC_2.17",
           "  2651: 0000000000092c90   332 IFUNC   GLOBAL DEFAULT   12 memcpy@@GLIBC_2.17",
           // The default version and the hidden older one of the same function.
           "  1698: 00000000000277c0   344 FUNC    GLOBAL DEFAULT   12 __libc_start_main@@GLIBC_2.34",
           "  1700: 00000000000277c0   344 FUNC    GLOBAL DEFAULT   12 __libc_start_main@GLIBC_2.17"})
    EXPECT_TRUE(has_line(r.out, line)) << line;
}

TEST(Dump_libc, VersionSections) {
  Command_result r = hexlens({"-V", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(block(r.out, "Version symbols section", 3),
            "Version symbols section '.gnu.version' contains 2959 entries:\n"
            " Addr: 000000000001dc2a  Offset: 0x01dc2a  Link: 4 (.dynsym)\n"
            "  000:   0 (*local*)       0 (*local*)       0 (*local*)      15 (GLIBC_2.17) \n"
            "  004:  16 (GLIBC_PRIVATE)  16 (GLIBC_PRIVATE)  16 (GLIBC_PRIVATE)  16 (GLIBC_PRIVATE)\n");
  EXPECT_TRUE(has_line(r.out, "  018:   2h(GLIBC_2.17)    2 (GLIBC_2.17)   10 (GLIBC_2.34)    2 (GLIBC_2.17) "));
  // 2959 words: the last line holds the three left over.
  EXPECT_NE(r.out.find("\n  b8c:"), std::string::npos);
  EXPECT_EQ(r.out.find("\n  b90:"), std::string::npos);
  EXPECT_EQ(block(r.out, "Version definition section", 7),
            "Version definition section '.gnu.version_d' contains 20 entries:\n"
            "  Addr: 0x000000000001f348  Offset: 0x01f348  Link: 5 (.dynstr)\n"
            "  000000: Rev: 1  Flags: BASE  Index: 1  Cnt: 1  Name: libc.so.6\n"
            "  0x001c: Rev: 1  Flags: none  Index: 2  Cnt: 1  Name: GLIBC_2.17\n"
            "  0x0038: Rev: 1  Flags: none  Index: 3  Cnt: 2  Name: GLIBC_2.18\n"
            "  0x0054: Parent 1: GLIBC_2.17\n"
            "  0x005c: Rev: 1  Flags: none  Index: 4  Cnt: 2  Name: GLIBC_2.22\n"
            "  0x0078: Parent 1: GLIBC_2.18\n");
  EXPECT_EQ(block(r.out, "Version needs section", 4),
            "Version needs section '.gnu.version_r' contains 1 entries:\n"
            " Addr: 0x000000000001f600  Offset: 0x01f600  Link: 5 (.dynstr)\n"
            "  000000: Version: 1  File: ld-linux-aarch64.so.1  Cnt: 2\n"
            "  0x0010:   Name: GLIBC_PRIVATE  Flags: none  Version: 22\n"
            "  0x0020:   Name: GLIBC_2.17  Flags: none  Version: 21\n");
}

TEST(Dump_libc, Relocations) {
  Command_result r = hexlens({"-r", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block(r.out, "Relocation section '.rela.dyn'", 2),
            "Relocation section '.rela.dyn' at offset 0x1f630 contains 1304 entries:\n"
            "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n"
            "00000019cdc0  000000000403 R_AARCH64_RELATIV                    1a1430\n");
  EXPECT_NE(r.out.find("Relocation section '.rela.plt' at offset 0x27070 contains 19 entries:\n"), std::string::npos);
  EXPECT_TRUE(has_line(r.out, "0000001a0000  05df00000402 R_AARCH64_JUMP_SL 000000000008f880 realloc@@GLIBC_2.17 + 0"));

  // From the dynamic tags instead: PLTREL says RELA, so the PLT table has
  // addends too.
  r = hexlens({"-D", "-r", "-W", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block(r.out, "'RELA' relocation section", 2),
            "'RELA' relocation section at offset 0x1f630 contains 31296 bytes:\n"
            "    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n"
            "000000000019cdc0  0000000000000403 R_AARCH64_RELATIVE                        1a1430\n");
  EXPECT_EQ(block(r.out, "'PLT' relocation section", 2),
            "'PLT' relocation section at offset 0x27070 contains 456 bytes:\n"
            "    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n"
            "00000000001a0000  000005df00000402 R_AARCH64_JUMP_SLOT    000000000008f880 realloc@@GLIBC_2.17 + 0\n");
  EXPECT_EQ(r.out.find("'REL' relocation"), std::string::npos);
}

TEST(Dump_libc, SymbolsThroughTheHashTable) {
  Command_result r = hexlens({"-D", "-s", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block(r.out, "\nSymbol table of `.gnu.hash' for image:", 2),
            "\nSymbol table of `.gnu.hash' for image:\n"
            "  Num Buc:    Value          Size   Type   Bind Vis      Ndx Name\n"
            "   22   0: 0000000000073030   360 FUNC    WEAK   DEFAULT  12 fgetc\n");
  EXPECT_TRUE(has_line(r.out, " 1684 573: 000000000008ee50  1012 FUNC    GLOBAL DEFAULT  12 malloc"));
  // The section tables are not listed when the hash table serves.
  EXPECT_EQ(r.out.find("Symbol table '.dynsym'"), std::string::npos);
}

// The host's own C library carries what newer links write: packed relative
// relocations, a GNU_PROPERTY segment and sections kept with SHF_GNU_RETAIN.
TEST(Dump_host_libc, PackedRelocationsPropertiesAndRetainedSections) {
  const std::string path = "/usr/lib/x86_64-linux-gnu/libc.so.6";
  test_support::Elf_file elf = test_support::Elf_file::load(path);
  const test_support::Elf_section* relr = elf.section(".relr.dyn");
  ASSERT_NE(relr, nullptr);

  Command_result r = hexlens({"-S", "-l", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "] .relr.dyn         RELR   ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  GNU_PROPERTY   ")) << r.out;
  for (const test_support::Elf_section& s : elf.sections()) {
    if (!(s.flags & 0x200000)) continue;
    const std::string name = s.name.size() > 17 ? s.name.substr(0, 12) : s.name;
    EXPECT_TRUE(contains(r.out, name)) << s.name;
  }
  EXPECT_TRUE(contains(r.out, " WAR ")) << r.out;

  // The decoded places, from the test's own reading of the words.
  std::vector<uint64_t> places;
  uint64_t next = 0;
  for (uint64_t at = 0; at < relr->size; at += 8) {
    uint64_t word = elf.read(relr->offset + at, 8);
    if (!(word & 1)) {
      places.push_back(word);
      next = word + 8;
      continue;
    }
    for (unsigned bit = 1; bit < 64; ++bit)
      if ((word >> bit) & 1) places.push_back(next + (bit - 1) * 8);
    next += 63 * 8;
  }
  r = hexlens({"-r", path});
  EXPECT_EQ(r.status, 0) << r.err;
  char heading[128];
  snprintf(heading, sizeof heading, "\nRelocation section '.relr.dyn' at offset 0x%lx contains %lu entries:\n  Offset\n",
           static_cast<unsigned long>(relr->offset), static_cast<unsigned long>(relr->size / 8));
  std::string listing = heading;
  for (uint64_t place : places) {
    char line[32];
    snprintf(line, sizeof line, "  %012lx\n", static_cast<unsigned long>(place));
    listing += line;
  }
  EXPECT_TRUE(contains(r.out, listing)) << r.out.substr(0, 2000);
}

}  // namespace
