// hexlens table dumps of real files: clang-made objects of every target
// (both classes, both byte orders) and the Debian AArch64 C library, whose
// dynamic section, versions, relocations and .gnu.hash are pinned where
// they show each display's rules.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_AARCH64_RELATIVE;

namespace {

using viewer_test::contains;
using viewer_test::hexlens;

using test_support::Command_result;
using test_support::Lang;
using test_support::Temp_dir;

// The block of output that starts with the line FIRST (which may begin with
// the blank line before it) and the LINES lines after it.
std::string block(const std::string& out, const std::string& first, int lines) {
  // FIRST matches anywhere in the output, also in the middle of a line. When it is absent the
  // returned text names it, so the caller's comparison fails with a readable message.
  size_t at = out.find(first);
  if (at == std::string::npos) return "<no line: " + first + ">";
  // A leading newline in FIRST is stepped over before lines are counted. Otherwise that blank line
  // would count as the heading and the block would end one line early.
  size_t end = first[0] == '\n' ? at + 1 : at;
  for (int i = 0; i <= lines && end != std::string::npos; ++i) {
    end = out.find('\n', end);
    if (i < lines && end != std::string::npos) ++end;
  }
  // The closing newline belongs to the block, so expected texts must end with one. Output that
  // stops before LINES lines gives all that is left of it.
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

// Matches a whole line, unlike contains(). The newline put in front lets the first line of the
// output match too, and a last line without a newline does not count.
bool has_line(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The three pointers lie one after another in the data section, which gives the three rows of each
// table. &ext_data + 2 asks for an addend of two ints: 8 where int has four bytes, 4 on AVR where
// it has two. The call in call() supplies the relocation in .text.
const char source[] = R"(
extern int ext_data;
extern void ext_func(void);
int *p_data = &ext_data;
void (*p_func)(void) = ext_func;
int *p_off = &ext_data + 2;
void call(void) { ext_func(); }
)";

// One target and what the narrow -r listing must show for the shared source. The expectations hold
// section offsets and symbol numbers, so they change when the source or the compile options do.
struct Target_case {
  // Also serves as the base name of the compiled fixture, which keeps the targets apart in one
  // directory.
  const char* triple;
  // The first line doubles as the search key for block(), so it must be the heading, followed by
  // the column line and three rows.
  const char* data_block;  // the .data relocation table
  // Looked for anywhere in the output, so it carries enough of the row (type, value, name) to be
  // distinctive. Entries ending in a newline also pin that no addend follows the name.
  const char* call_type;   // type of the relocation of the call in .text
};

// Info packs symbol and type: in the 64-bit class 000a00000101 is symbol 10 with type 0x101, in
// the 32-bit class 00000701 is symbol 7 with type 1. The .rel tables have no addend column,
// because the 8 of p_off is stored in the section's bytes; their first and third rows therefore
// differ in the offset alone.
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

// The same source goes through each target, which covers tables with and without addends in both
// classes and both byte orders. An empty error stream is required as well, so a warning about a
// valid object fails the test.
TEST(DumpObjects, RelocationsOfEveryTarget) {
  Temp_dir dir;
  for (const Target_case& t : targets) {
    // All targets share the assertions below; the trace tells which one failed.
    SCOPED_TRACE(t.triple);
    std::string object = test_support::compile_fixture(dir, t.triple, Lang::c, source, t.triple, {"-O1"});
    Command_result r = hexlens({"-r", object});
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "");
    // The heading without its newline is the key. A changed section offset therefore shows up as a
    // missing line, and the full output appended to the failure tells what was printed instead.
    std::string first_line = std::string(t.data_block).substr(0, std::string(t.data_block).find('\n'));
    EXPECT_EQ(block(r.out, first_line, 4), t.data_block) << r.out;
    EXPECT_NE(r.out.find(t.call_type), std::string::npos) << r.out;
  }
}

// Runs through the column widths: -W for relocations, then the symbol table in the 64-bit and the
// 32-bit class, then a visibility other than DEFAULT.
TEST(DumpObjects, WideRelocationsAndSymbols) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "x", {"-O1"});
  // With -W both offset and info take sixteen digits, where the narrow table shows twelve.
  Command_result r = hexlens({"-r", "-W", object});
  EXPECT_EQ(block(r.out, "Relocation section '.rela.data'", 4),
            "Relocation section '.rela.data' at offset 0x1a0 contains 3 entries:\n"
            "    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n"
            "0000000000000000  0000000600000001 R_X86_64_64            0000000000000000 ext_data + 0\n"
            "0000000000000008  0000000400000001 R_X86_64_64            0000000000000000 ext_func + 0\n"
            "0000000000000010  0000000600000001 R_X86_64_64            0000000000000000 ext_data + 8\n");

  r = hexlens({"-s", object});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the leading blank line counts and no second table may follow.
  // The nine entries include the null symbol 0. The base name "x" given to the fixture comes back
  // as the FILE symbol x.c.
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
  // has_line() needs the complete line, so the narrower Value column is checked to the exact
  // number of blanks.
  EXPECT_TRUE(has_line(r.out, "   Num:    Value  Size Type    Bind   Vis      Ndx Name")) << r.out;
  // Pointers are four bytes here, so the third one sits at 8 with size 4, against 0x10 and 8 in
  // the x86-64 table.
  EXPECT_TRUE(has_line(r.out, "     8: 00000008     4 OBJECT  GLOBAL DEFAULT    5 p_off")) << r.out;
  // The visibility column.
  object =
      test_support::compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler, ".globl h\n.hidden h\nh: ret\n", "o");
  r = hexlens({"-s", object});
  // The assembler source gives no FILE or section symbol, so h directly follows the null symbol as
  // number 1.
  EXPECT_TRUE(has_line(r.out, "     1: 0000000000000000     0 NOTYPE  GLOBAL HIDDEN     2 h")) << r.out;
}

// A 64-bit MIPS relocation holds up to three types, applied in turn to one place. In 000200051807
// the symbol is 2 and the low bytes are 05, 18 and 07: the third type (HI16), the second (SUB) and
// the first (GPREL16).
TEST(DumpObjects, Mips64PacksThreeTypes) {
  Temp_dir dir;
  // The little-endian target is the harder one: its info field stores the symbol as a 32-bit
  // number followed by single type bytes, so a plain 8-byte load would leave the symbol in the low
  // half. The expected row shows the rearranged value.
  std::string object = test_support::compile_fixture(dir, "mips64el-linux-gnuabi64", Lang::c, source, "m", {"-O1"});
  Command_result r = hexlens({"-r", object});
  // Two lines after the row, because the second and third types get continuation lines of their
  // own.
  EXPECT_EQ(block(r.out, "00000000000c  000200051807", 2),
            "00000000000c  000200051807 R_MIPS_GPREL16    0000000000000000 call + 0\n"
            "                    Type2: R_MIPS_SUB       \n"
            "                    Type3: R_MIPS_HI16      \n");
}

// One run with both displays, since -C has to reach the names in the symbol table and those in the
// relocation rows.
TEST(DumpObjects, DemangledNames) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(
      dir, "aarch64-linux-gnu", Lang::cxx, "namespace ns { int f(int); }\nint g() { return ns::f(1); }\n", "d");
  Command_result r = hexlens({"-C", "-s", "-r", object});
  EXPECT_EQ(r.status, 0) << r.err;
  // The newline right after the name ties this match to a symbol row; the relocation row checked
  // next goes on with its addend.
  EXPECT_NE(r.out.find(" ns::f(int)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ns::f(int) + 0\n"), std::string::npos) << r.out;
}

// ---- The Debian AArch64 C library -----------------------------------------
//
// Offsets, addresses, counts and values come from the test harness's own
// reading of the library, so that a new build of the Debian package changes
// the expectations with it; the layouts and the rules stay pinned.

const std::string libc = test_support::aarch64_sysroot() + "/lib/libc.so.6";

using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Elf_symbol;

// Declared apart from the definition because GCC does not accept an attribute in this trailing
// position on a definition. The attribute makes the compiler check the arguments against the
// format, hence the casts to unsigned long at the callers.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  // vsnprintf cuts longer text at 511 characters, so a single formatted piece must stay below
  // that; longer expectations are joined from several calls.
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The harness's view of the library, from which the expected numbers are taken. Members are
// initialised in the order they are declared, so elf has to stay ahead of dynsym, whose
// initialiser reads it.
struct Libc {
  Elf_file elf = Elf_file::load(libc);
  // Throws instead of returning null, so a library without the section fails the test with the
  // section's name and callers can use the result directly.
  const Elf_section& section(const char* name) const {
    const Elf_section* s = elf.section(name);
    if (!s) throw std::runtime_error(std::string("libc has no ") + name);
    return *s;
  }
  // The distance from the start of the section array is the section header index, the number that
  // the Link fields in the listings show. This works because section() hands out a reference into
  // that same array.
  size_t index(const char* name) const { return static_cast<size_t>(&section(name) - elf.sections().data()); }
  // Kept in table order with the null symbol at 0, so a position here is the Num of the listing
  // and the symbol number in a relocation.
  std::vector<Elf_symbol> dynsym = elf.symbols(SHT_DYNSYM);
  // Gives the first defined symbol of that name. A name with several versions occurs more than
  // once, so callers that need a particular one must search dynsym themselves.
  size_t symbol(const std::string& name) const {
    for (size_t i = 0; i < dynsym.size(); ++i)
      if (dynsym[i].name == name && dynsym[i].shndx != SHN_UNDEF) return i;
    throw std::runtime_error("libc has no symbol " + name);
  }
};

// Loaded at the first call and shared by the tests after it. A library that cannot be read throws
// inside the test that asked for it, not during program start.
const Libc& the_libc() {
  static const Libc l;
  return l;
}

TEST(DumpLibc, DynamicSection) {
  const Libc& l = the_libc();
  const Elf_section& dynamic = l.section(".dynamic");
  // Each entry is 16 bytes, a tag and a value of 8 bytes each. The loop stops on the null tag
  // without counting it: for NEEDED, SONAME, NULL it leaves 2, and the increment after it makes 3.
  uint64_t entries = 0, relative_count = 0;
  while (l.elf.read(dynamic.offset + 16 * entries, 8) != 0) ++entries;
  ++entries;  // the closing DT_NULL
  // RELACOUNT is the length of the leading run of relative relocations, so counting ends at the
  // first other type even if more relative ones came later.
  for (const auto& r : l.elf.relocs(l.section(".rela.dyn"))) {
    if (r.type != R_AARCH64_RELATIVE) break;  // which come first
    ++relative_count;
  }
  Command_result r = hexlens({"-d", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The four lines after the heading are the column titles and the first three entries, so their
  // order is pinned here too.
  EXPECT_EQ(block(r.out, "\nDynamic section at offset", 4),
            fmt("\nDynamic section at offset %#lx contains %lu entries:\n", static_cast<unsigned long>(dynamic.offset),
                static_cast<unsigned long>(entries)) +
                "  Tag        Type                         Name/Value\n"
                " 0x0000000000000001 (NEEDED)             Shared library: [ld-linux-aarch64.so.1]\n"
                " 0x000000000000000e (SONAME)             Library soname: [libc.so.6]\n" +
                fmt(" 0x0000000000000019 (INIT_ARRAY)         %#lx\n",
                    static_cast<unsigned long>(l.section(".init_array").addr)));
  // These rows may stand anywhere in the table. Most values come from the section headers, which
  // checks the dynamic tags against a second source.
  for (const std::string& line :
       {fmt(" 0x000000000000001b (INIT_ARRAYSZ)       %lu (bytes)",
            static_cast<unsigned long>(l.section(".init_array").size)),
        fmt(" 0x000000006ffffef5 (GNU_HASH)           %#lx", static_cast<unsigned long>(l.section(".gnu.hash").addr)),
        std::string(" 0x0000000000000014 (PLTREL)             RELA"),
        fmt(" 0x000000006ffffffd (VERDEFNUM)          %u", l.section(".gnu.version_d").info),
        fmt(" 0x000000006ffffff9 (RELACOUNT)          %lu", static_cast<unsigned long>(relative_count)),
        std::string(" 0x0000000000000000 (NULL)               0x0")})
    EXPECT_TRUE(has_line(r.out, line)) << line;
  // The entries end at DT_NULL, which is the last line.
  const std::string last = " 0x0000000000000000 (NULL)               0x0\n";
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

// The .gnu.hash table as the test reads it: buckets and the length of each
// bucket's chain.
struct Gnu_hash {
  // Number of the first symbol the table covers. Lower symbols, among them the undefined ones,
  // have no chain word, so chain positions count from here.
  uint64_t symndx = 0;
  // Number of the first symbol in each bucket, 0 for an empty bucket.
  std::vector<uint32_t> buckets;
  // Runs parallel to buckets.
  std::vector<uint64_t> lengths;
  // Walks the table with plain reads, apart from the viewer's own decoder. The layout is a header
  // of four 32-bit words, the Bloom filter, the buckets, then one chain word per covered symbol.
  explicit Gnu_hash(const Libc& l) {
    const Elf_section& h = l.section(".gnu.hash");
    const uint64_t nbuckets = l.elf.read(h.offset, 4), bloom = l.elf.read(h.offset + 8, 4);
    symndx = l.elf.read(h.offset + 4, 4);
    // The header takes 16 bytes and each Bloom word 8 in the 64-bit class. With 2 Bloom words and
    // 4 buckets, the buckets start 32 bytes into the section and the chains at 48.
    const uint64_t at = h.offset + 16 + 8 * bloom, chains = at + 4 * nbuckets;
    for (uint64_t i = 0; i < nbuckets; ++i) {
      buckets.push_back(static_cast<uint32_t>(l.elf.read(at + 4 * i, 4)));
      uint64_t length = 0;
      if (buckets.back() != 0)
        for (uint64_t s = buckets.back();; ++s) {
          // Counted before the end test, because the symbol whose word carries the end mark
          // belongs to the chain as well.
          ++length;
          // Bit 0 of a chain word marks the last symbol of its bucket. With symndx 8 and a bucket
          // starting at symbol 10, words 2 and 3 are read; if word 3 has the bit, the length is 2.
          if (l.elf.read(chains + 4 * (s - symndx), 4) & 1) break;
        }
      // Empty buckets get a 0 entry, which keeps both vectors in step and feeds the first
      // histogram row.
      lengths.push_back(length);
    }
  }
};

TEST(DumpLibc, GnuHashHistogram) {
  const Gnu_hash hash(the_libc());
  // counts[n] is the number of buckets whose chain has n symbols. Chain lengths 0, 2, 2, 1 give
  // counts 1, 1, 2 and 5 symbols.
  std::vector<uint64_t> counts;
  uint64_t symbols = 0;
  for (uint64_t n : hash.lengths) {
    // Grows to the longest chain seen. Lengths that no bucket has stay 0 and still get a row.
    if (n >= counts.size()) counts.resize(n + 1);
    ++counts[n];
    symbols += n;
  }
  std::string expected = fmt("\nHistogram for `.gnu.hash' bucket list length (total of %lu buckets):\n",
                             static_cast<unsigned long>(hash.buckets.size())) +
                         " Length  Number     % of total  Coverage\n";
  uint64_t covered = 0;
  for (size_t n = 0; n < counts.size(); ++n) {
    // The percentage is a share of the buckets, while coverage below is a running share of the
    // symbols. For lengths 0, 2, 2, 1 the rows read 25%, 25%, 50% with coverage 20% at length 1
    // and 100% at length 2.
    expected += fmt("%7lu  %-10lu (%5.1f%%)", static_cast<unsigned long>(n), static_cast<unsigned long>(counts[n]),
                    counts[n] * 100.0 / hash.buckets.size());
    covered += n * counts[n];
    // Empty buckets hold no symbols, so the row for length 0 ends without a coverage column.
    if (n) expected += fmt("    %5.1f%%", covered * 100.0 / symbols);
    expected += "\n";
  }
  Command_result r = hexlens({"-I", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared in full: a histogram for any other hash table would fail the test.
  EXPECT_EQ(r.out, expected);
}

// The texts are padded to seven characters, the width of the Type column, because the callers
// insert them with a plain %s.
const char* type_text(const Elf_symbol& s) {
  switch (s.type()) {
    case 0:
      return "NOTYPE ";
    case 1:
      return "OBJECT ";
    case 2:
      return "FUNC   ";
    case 3:
      return "SECTION";
    // 10 is the first value of the range reserved for operating systems; GNU uses it for indirect
    // functions.
    case 10:
      return "IFUNC  ";
  }
  return "?      ";
}

// Padded to six characters for the Bind column. Whatever is neither local nor global comes out as
// weak.
const char* bind_text(const Elf_symbol& s) {
  return s.bind() == STB_LOCAL ? "LOCAL " : s.bind() == STB_GLOBAL ? "GLOBAL" : "WEAK  ";
}

// A symbol row of the section listing, without the version suffix.
std::string symbol_row(const Libc& l, size_t i) {
  const Elf_symbol& s = l.dynsym[i];
  // DEFAULT is fixed text and the section index is printed as a number, so the row fits defined
  // symbols of default visibility. An undefined symbol shows UND in that column and needs a text
  // of its own.
  return fmt("%6lu: %016lx %5lu %s %s DEFAULT %4u %s", static_cast<unsigned long>(i),
             static_cast<unsigned long>(s.value), static_cast<unsigned long>(s.size), type_text(s), bind_text(s),
             s.shndx, s.name.c_str());
}

TEST(DumpLibc, DynamicSymbolsWithVersions) {
  const Libc& l = the_libc();
  Command_result r = hexlens({"--dyn-syms", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  // Symbol 1 is a section symbol. It is listed without a name, so its row ends in the blank after
  // Ndx.
  EXPECT_EQ(block(r.out, "\nSymbol table '.dynsym'", 3),
            fmt("\nSymbol table '.dynsym' contains %lu entries:\n", static_cast<unsigned long>(l.dynsym.size())) +
                "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
                "     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND \n" +
                fmt("     1: %016lx     0 SECTION LOCAL  DEFAULT %4u \n", static_cast<unsigned long>(l.dynsym[1].value),
                    l.dynsym[1].shndx));
  // Undefined symbols show the version they need and its index.
  EXPECT_TRUE(contains(r.out, " FUNC    GLOBAL DEFAULT  UND __tls_get_addr@GLIBC_2.17 ("));
  // The match stops at the parenthesis because the version index after it depends on the build.
  EXPECT_TRUE(contains(r.out, " FUNC    GLOBAL DEFAULT  UND _dl_exception_create@GLIBC_PRIVATE ("));
  // Two at signs mark the default version, the one a new link binds to; a single one marks a
  // version needed from elsewhere or an older one kept for existing programs.
  EXPECT_TRUE(has_line(r.out, symbol_row(l, l.symbol("malloc")) + "@@GLIBC_2.17"));
  EXPECT_TRUE(has_line(r.out, symbol_row(l, l.symbol("memcpy")) + "@@GLIBC_2.17"));
  // The default version and the hidden older one of the same function.
  std::vector<size_t> start_main;
  // symbol() would return the first match alone, so both definitions are collected here, in table
  // order.
  for (size_t i = 0; i < l.dynsym.size(); ++i)
    if (l.dynsym[i].name == "__libc_start_main" && l.dynsym[i].shndx) start_main.push_back(i);
  // Has to be fatal, since both positions are used right below.
  ASSERT_EQ(start_main.size(), 2u);
  EXPECT_TRUE(has_line(r.out, symbol_row(l, start_main[0]) + "@@GLIBC_2.34"));
  EXPECT_TRUE(has_line(r.out, symbol_row(l, start_main[1]) + "@GLIBC_2.17"));
}

TEST(DumpLibc, VersionSections) {
  const Libc& l = the_libc();
  const Elf_section& versym = l.section(".gnu.version");
  const Elf_section& verdef = l.section(".gnu.version_d");
  const Elf_section& verneed = l.section(".gnu.version_r");
  // The Link fields in the headings refer to these two sections by header index.
  const size_t dynsym = l.index(".dynsym"), dynstr = l.index(".dynstr");
  Command_result r = hexlens({"-V", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Version words are two bytes, one per dynamic symbol, hence size / 2 entries. The first three
  // belong to local symbols and carry index 0.
  EXPECT_TRUE(contains(
      r.out, fmt("Version symbols section '.gnu.version' contains %lu entries:\n",
                 static_cast<unsigned long>(versym.size / 2)) +
                 fmt(" Addr: %016lx  Offset: %#08lx  Link: %lu (.dynsym)\n", static_cast<unsigned long>(versym.addr),
                     static_cast<unsigned long>(versym.offset), static_cast<unsigned long>(dynsym)) +
                 "  000:   0 (*local*)       0 (*local*)       0 (*local*)  "))
      << r.out.substr(0, 400);
  // Four words a line: the last line starts at the last multiple of four.
  const uint64_t words = versym.size / 2;
  // Line labels are in hex. For 10 words the last line starts at (10 - 1) / 4 * 4 = 8 and is
  // labelled 008; for 8 words it starts at 4.
  EXPECT_NE(r.out.find(fmt("\n  %03lx:", static_cast<unsigned long>((words - 1) / 4 * 4))), std::string::npos);
  // The label one line further must be absent: 00c for 10 words, 008 for 8.
  EXPECT_EQ(r.out.find(fmt("\n  %03lx:", static_cast<unsigned long>(trove::align_to(words, 4)))), std::string::npos);
  // A definition of 20 bytes and one name of 8 make 0x1c, the step between the entries. The third
  // has two names, its own and its parent's; the parent's lies at 0x38 + 20 + 8 = 0x54. Offset 0
  // has no 0x in front, as with printf's # flag.
  EXPECT_EQ(block(r.out, "Version definition section", 5),
            fmt("Version definition section '.gnu.version_d' contains %u entries:\n", verdef.info) +
                fmt("  Addr: 0x%016lx  Offset: %#08lx  Link: %lu (.dynstr)\n", static_cast<unsigned long>(verdef.addr),
                    static_cast<unsigned long>(verdef.offset), static_cast<unsigned long>(dynstr)) +
                "  000000: Rev: 1  Flags: BASE  Index: 1  Cnt: 1  Name: libc.so.6\n"
                "  0x001c: Rev: 1  Flags: none  Index: 2  Cnt: 1  Name: GLIBC_2.17\n"
                "  0x0038: Rev: 1  Flags: none  Index: 3  Cnt: 2  Name: GLIBC_2.18\n"
                "  0x0054: Parent 1: GLIBC_2.17\n");
  // This heading indents Addr by one blank where the definitions use two, and both write 0x before
  // the address, which the version symbols heading does not.
  EXPECT_EQ(block(r.out, "Version needs section", 2),
            fmt("Version needs section '.gnu.version_r' contains %u entries:\n", verneed.info) +
                fmt(" Addr: 0x%016lx  Offset: %#08lx  Link: %lu (.dynstr)\n", static_cast<unsigned long>(verneed.addr),
                    static_cast<unsigned long>(verneed.offset), static_cast<unsigned long>(dynstr)) +
                "  000000: Version: 1  File: ld-linux-aarch64.so.1  Cnt: 2\n");
}

TEST(DumpLibc, Relocations) {
  const Libc& l = the_libc();
  const Elf_section& dyn = l.section(".rela.dyn");
  const Elf_section& plt = l.section(".rela.plt");
  // at() throws on an empty table, so the rows below can rely on a first relocation.
  const auto first = l.elf.relocs(dyn).at(0);
  ASSERT_EQ(first.type, R_AARCH64_RELATIVE);
  const size_t realloc_index = l.symbol("realloc");
  const Elf_symbol& realloc_symbol = l.dynsym[realloc_index];
  // 0 means not found and is ruled out by the assertion after the search.
  uint64_t realloc_place = 0;
  for (const auto& rel : l.elf.relocs(plt))
    if (rel.sym == realloc_index) realloc_place = rel.offset;
  ASSERT_NE(realloc_place, 0u);

  Command_result r = hexlens({"-r", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  // An entry with addend is 24 bytes. The narrow table cuts type names to 17 characters, so
  // RELATIVE loses its last letter. A relative relocation has symbol 0, so the symbol columns stay
  // blank and the addend follows in hex.
  EXPECT_EQ(block(r.out, "Relocation section '.rela.dyn'", 2),
            fmt("Relocation section '.rela.dyn' at offset %#lx contains %lu entries:\n",
                static_cast<unsigned long>(dyn.offset), static_cast<unsigned long>(dyn.size / 24)) +
                "  Offset          Info           Type           Sym. Value    Sym. Name + Addend\n" +
                fmt("%012lx  000000000403 R_AARCH64_RELATIV                    %lx\n",
                    static_cast<unsigned long>(first.offset), static_cast<unsigned long>(first.addend)));
  EXPECT_TRUE(contains(r.out, fmt("Relocation section '.rela.plt' at offset %#lx contains %lu entries:\n",
                                  static_cast<unsigned long>(plt.offset), static_cast<unsigned long>(plt.size / 24))));
  // Info is the symbol number in four digits followed by the type in eight: 0x402 is JUMP_SLOT,
  // cut to JUMP_SL by the column.
  EXPECT_TRUE(has_line(r.out, fmt("%012lx  %04lx00000402 R_AARCH64_JUMP_SL %016lx realloc@@GLIBC_2.17 + 0",
                                  static_cast<unsigned long>(realloc_place), static_cast<unsigned long>(realloc_index),
                                  static_cast<unsigned long>(realloc_symbol.value))));

  // From the dynamic tags instead: PLTREL says RELA, so the PLT table has
  // addends too.
  r = hexlens({"-D", "-r", "-W", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  // This heading counts bytes, not entries. The dynamic tag holds an address while the heading
  // shows a file offset, so the comparison with the section's offset also checks that translation.
  EXPECT_EQ(block(r.out, "'RELA' relocation section", 2),
            fmt("'RELA' relocation section at offset %#lx contains %lu bytes:\n",
                static_cast<unsigned long>(dyn.offset), static_cast<unsigned long>(dyn.size)) +
                "    Offset             Info             Type               Symbol's Value  Symbol's Name + Addend\n" +
                fmt("%016lx  0000000000000403 R_AARCH64_RELATIVE                        %lx\n",
                    static_cast<unsigned long>(first.offset), static_cast<unsigned long>(first.addend)));
  // Zero further lines: the heading alone is compared, and the realloc row below stands for the
  // table's contents.
  EXPECT_EQ(block(r.out, "'PLT' relocation section", 0),
            fmt("'PLT' relocation section at offset %#lx contains %lu bytes:\n", static_cast<unsigned long>(plt.offset),
                static_cast<unsigned long>(plt.size)));
  EXPECT_TRUE(has_line(r.out, fmt("%016lx  %08lx00000402 R_AARCH64_JUMP_SLOT    %016lx realloc@@GLIBC_2.17 + 0",
                                  static_cast<unsigned long>(realloc_place), static_cast<unsigned long>(realloc_index),
                                  static_cast<unsigned long>(realloc_symbol.value))));
  // With RELA as the PLT's format no table without addends may be announced.
  EXPECT_EQ(r.out.find("'REL' relocation"), std::string::npos);
}

TEST(DumpLibc, SymbolsThroughTheHashTable) {
  const Libc& l = the_libc();
  const Gnu_hash hash(l);
  // The first symbol of the first bucket that has any, and malloc's bucket.
  size_t bucket = 0;
  while (hash.buckets.at(bucket) == 0) ++bucket;
  // The search above uses at(), which throws if all buckets are empty, so this is a real symbol
  // number.
  const size_t first = hash.buckets[bucket];
  // Much like symbol_row(), but with the bucket number as a second column and a narrower Ndx. It
  // too fits defined symbols of default visibility.
  auto row = [&](size_t i, size_t b) {
    const Elf_symbol& s = l.dynsym[i];
    return fmt("%5lu %3lu: %016lx %5lu %s %s DEFAULT %3u %s", static_cast<unsigned long>(i),
               static_cast<unsigned long>(b), static_cast<unsigned long>(s.value), static_cast<unsigned long>(s.size),
               type_text(s), bind_text(s), s.shndx, s.name.c_str());
  };
  // One past the last bucket means not found; the assertion below relies on it.
  size_t malloc_bucket = hash.buckets.size();
  const size_t malloc_index = l.symbol("malloc");
  // The symbols of a bucket are neighbours in .dynsym, so bucket b covers the numbers from
  // buckets[b] up to, but not including, buckets[b] + lengths[b]. A bucket starting at 10 with
  // length 2 holds 10 and 11.
  for (size_t b = 0; b < hash.buckets.size(); ++b)
    if (hash.buckets[b] && hash.buckets[b] <= malloc_index && malloc_index < hash.buckets[b] + hash.lengths[b])
      malloc_bucket = b;
  ASSERT_LT(malloc_bucket, hash.buckets.size());

  Command_result r = hexlens({"-D", "-s", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block(r.out, "\nSymbol table of `.gnu.hash' for image:", 2),
            "\nSymbol table of `.gnu.hash' for image:\n"
            "  Num Buc:    Value          Size   Type   Bind Vis      Ndx Name\n" +
                row(first, bucket) + "\n");
  // The row ends at the bare name: this listing shows no version suffix, unlike the one from the
  // section table.
  EXPECT_TRUE(has_line(r.out, row(malloc_index, malloc_bucket)));
  // The section tables are not listed when the hash table serves.
  EXPECT_EQ(r.out.find("Symbol table '.dynsym'"), std::string::npos);
}

// The x86-64 C library carries what newer links write: packed relative
// relocations, a GNU_PROPERTY segment and sections kept with SHF_GNU_RETAIN.
TEST(DumpHostLibc, PackedRelocationsPropertiesAndRetainedSections) {
  const std::string path = test_support::clang_file("x86_64-linux-gnu", "libc.so.6");
  if (path.empty()) GTEST_SKIP() << "clang finds no x86-64 libc.so.6";
  test_support::Elf_file elf = test_support::Elf_file::load(path);
  const test_support::Elf_section* relr = elf.section(".relr.dyn");
  // Fatal because relr is dereferenced throughout the rest of the test.
  ASSERT_NE(relr, nullptr);

  Command_result r = hexlens({"-S", "-l", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "] .relr.dyn         RELR   ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  GNU_PROPERTY   ")) << r.out;
  for (const test_support::Elf_section& s : elf.sections()) {
    if (!(s.flags & SHF_GNU_RETAIN)) continue;
    // The section table shortens long names, so for those over 17 characters only the first 12 are
    // looked for.
    const std::string name = s.name.size() > 17 ? s.name.substr(0, 12) : s.name;
    EXPECT_TRUE(contains(r.out, name)) << s.name;
  }
  // W, A and R are the flag letters for writable, allocated and retained, so this looks for a
  // section with all three.
  EXPECT_TRUE(contains(r.out, " WAR ")) << r.out;

  // The decoded places, from the test's own reading of the words.
  std::vector<uint64_t> places;
  // Address described by bit 1 of the next bitmap word.
  uint64_t next = 0;
  for (uint64_t at = 0; at < relr->size; at += 8) {
    uint64_t word = elf.read(relr->offset + at, 8);
    // An even word is an address to relocate, and the bitmaps after it start at the following
    // 8-byte slot. An odd word is a bitmap.
    if (!(word & 1)) {
      places.push_back(word);
      next = word + 8;
      continue;
    }
    // Bit 0 is the bitmap mark, so bits 1 to 63 stand for 63 slots. After the address 0x1000, the
    // word 0xb has bits 1 and 3 set beside the mark and yields 0x1008 and 0x1018.
    for (unsigned bit = 1; bit < 64; ++bit)
      if ((word >> bit) & 1) places.push_back(next + (bit - 1) * 8);
    // Advances over all 63 slots whether their bits are set or not, so that another bitmap can
    // follow directly: from 0x1008 to 0x1200.
    next += 63 * 8;
  }
  r = hexlens({"-r", path});
  EXPECT_EQ(r.status, 0) << r.err;
  char heading[128];
  // The count in the heading is that of the encoded words, usually fewer than the places listed
  // below it.
  snprintf(heading, sizeof heading,
           "\nRelocation section '.relr.dyn' at offset 0x%lx contains %lu entries:\n  Offset\n",
           static_cast<unsigned long>(relr->offset), static_cast<unsigned long>(relr->size / 8));
  // Heading and places form one string, so the rows must follow each other in table order with
  // nothing between them.
  std::string listing = heading;
  for (uint64_t place : places) {
    char line[32];
    snprintf(line, sizeof line, "  %012lx\n", static_cast<unsigned long>(place));
    listing += line;
  }
  EXPECT_TRUE(contains(r.out, listing)) << r.out.substr(0, 2000);

  // The dynamic section names the same table by its three tags.
  r = hexlens({"-d", path});
  EXPECT_EQ(r.status, 0) << r.err;
  char rows[256];
  // The three rows are expected as neighbours in this order. RELR holds the table's address, not
  // its file offset, and RELRENT is the 8-byte word size used in the decoding above.
  snprintf(rows, sizeof rows,
           " 0x0000000000000024 (RELR)               %#lx\n"
           " 0x0000000000000023 (RELRSZ)             %lu (bytes)\n"
           " 0x0000000000000025 (RELRENT)            8 (bytes)\n",
           static_cast<unsigned long>(relr->addr), static_cast<unsigned long>(relr->size));
  EXPECT_TRUE(contains(r.out, rows)) << r.out;
}

}  // namespace
