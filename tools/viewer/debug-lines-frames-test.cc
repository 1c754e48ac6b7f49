// hexlens -wl, -wL, -wf and -wF end to end: the line programs of clang
// objects (DWARF 4 and 5) read back against the source and the code size,
// the call frames of clang objects and of the Debian and host C libraries
// read back against the symbols and the test's own walk of .eh_frame, and
// corrupted copies of both sections.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"
#include "utility/elf-numbers.h"

namespace {

using viewer_test::contains;
using viewer_test::hexlens;
using viewer_test::put;

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::fixed_compilation_dir;
using test_support::Lang;
using test_support::Temp_dir;

std::string hex(uint64_t value, int digits = 0) {
  char buffer[40];
  snprintf(buffer, sizeof buffer, "%0*lx", digits, static_cast<unsigned long>(value));
  return buffer;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const char source[] = R"(int counter = 3;
int keep(int x) { return x; }
int add(int a, int b) {
  int local = a + b;
  counter += local;
  if (local > 10)
    local -= keep(b);
  return local;
}
)";

// One row of the decoded dump.
struct Row {
  std::string name;
  unsigned line;
  uint64_t address;
};

std::vector<Row> decoded_rows(const std::string& out) {
  std::vector<Row> rows;
  for (const std::string& line : lines_of(out)) {
    char name[512];
    unsigned number;
    char address[64];
    if (sscanf(line.c_str(), "%511s %u %63s", name, &number, address) == 3 && line.size() == 35 + 2 + 11 + 2 + 18 &&
        line[35] == ' ')
      rows.push_back({name, number, std::stoull(address, nullptr, 16)});
  }
  return rows;
}

TEST(DebugLines, DecodedRowsFollowTheSource) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
      // A name long enough to be cut in the rows.
      const std::string name = std::string("lines-of-a-long-file-name-") + triple + version;
      SCOPED_TRACE(name);
      const std::string object =
          compile_fixture(dir, triple, Lang::c, source, name, {"-O0", version, fixed_compilation_dir});
      const std::string path = dir.file(name + ".c");
      const std::string base = name + ".c";
      const bool v5 = version[8] == '5';
      // Before DWARF 5 the file table names the file within its directory;
      // DWARF 5's entry 0 is the name the compiler was given.
      const std::string listed = v5 ? path : base;
      Elf_file elf = Elf_file::load(object);
      const uint64_t text_size = elf.section(".text")->size;

      Command_result r = hexlens({"-wL", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(contains(r.out, "Decoded dump of debug contents of section .debug_line:\n\n")) << r.out;
      EXPECT_TRUE(contains(r.out, path + ":\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "File name                            Line number    Starting address\n"));
      std::vector<Row> rows = decoded_rows(r.out);
      ASSERT_GT(rows.size(), 5u) << r.out;
      // Long names keep their last 35 characters.
      ASSERT_GE(base.size(), 36u);
      std::set<unsigned> numbers;
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, base.substr(base.size() - 35));
        EXPECT_LT(rows[i].address, text_size);
        if (i) EXPECT_GE(rows[i].address, rows[i - 1].address) << "row " << i;
        numbers.insert(rows[i].line);
      }
      // Every statement of the source has a row unoptimised.
      for (unsigned line : {2u, 3u, 4u, 5u, 6u, 7u, 8u}) EXPECT_TRUE(numbers.count(line)) << line << "\n" << r.out;

      // Wide output keeps whole names.
      r = hexlens({"-wL", "-W", object});
      EXPECT_TRUE(contains(r.out, "\n" + listed + "  ")) << r.out;

      // The raw dump: the header, the file naming the source, and the
      // sequence that ends at the end of the code.
      r = hexlens({"--debug-dump=rawline", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(contains(r.out, std::string("  DWARF Version:               ") + version[8] + "\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "  Opcode Base:                 13\n")) << r.out;
      if (v5) {
        const std::string strings = elf.section_data(*elf.section(".debug_line_str"));
        const size_t at = strings.find(path + '\0');
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(contains(r.out, "(indirect line string, offset: 0x" + hex(at) + "): " + path + "\n")) << r.out;
      } else {
        EXPECT_TRUE(contains(r.out, " The Directory Table (offset 0x")) << r.out;
        EXPECT_TRUE(contains(r.out, "  1\t" + dir.file("").substr(0, dir.file("").size() - 1) + "\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "  1\t1\t0\t0\t" + base + "\n")) << r.out;
      }
      const size_t end = r.out.find("Extended opcode 1: End of Sequence");
      ASSERT_NE(end, std::string::npos) << r.out;
      const size_t to = r.out.rfind(" to 0x", end);
      ASSERT_NE(to, std::string::npos);
      EXPECT_EQ(std::stoull(r.out.substr(to + 6), nullptr, 16), text_size);

      // Both dumps: the raw one first.
      r = hexlens({"-wlL", object});
      EXPECT_LT(r.out.find("Raw dump of debug contents"), r.out.find("Decoded dump of debug contents"));
    }
  }
}

// A unit of data alone has a DWARF 5 line table whose file list ends at the
// unit's end, with no line program after it. The tables before and after it
// are shown whole, in both dumps, and nothing is reported.
TEST(DebugLines, DataOnlyUnitEndsAtItsFileList) {
  Temp_dir dir;
  const char* triple = "aarch64-linux-gnu";
  const std::string data = compile_fixture(dir, triple, Lang::c, "const int table[4] = {1, 2, 3, 4};\n", "data-only",
                                           {"-gdwarf-5", fixed_compilation_dir});
  const std::string code =
      compile_fixture(dir, triple, Lang::c, source, "code-after", {"-O0", "-gdwarf-5", fixed_compilation_dir});
  const std::string both = dir.file("both.o");
  Command_result link = test_support::quarry({"-r", "-o", both, data, code});
  ASSERT_EQ(link.status, 0) << link.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--debug-dump=rawline", both}, std::vector<std::string>{"-wL", both}}) {
    SCOPED_TRACE(args[0]);
    Command_result r = hexlens(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "data-only.c")) << r.out;
    EXPECT_TRUE(contains(r.out, "code-after.c")) << r.out;
  }
  // The second table's rows follow the first table's empty program.
  EXPECT_GT(decoded_rows(hexlens({"-wL", both}).out).size(), 5u);
  Command_result raw = hexlens({"--debug-dump=rawline", both});
  EXPECT_TRUE(contains(raw.out, "Extended opcode 1: End of Sequence")) << raw.out;

  // The same reader serves the dumper.
  Command_result d = test_support::run({test_support::program_path("dissect"), "--dwarf=rawline", both});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_TRUE(contains(d.out, "code-after.c")) << d.out;
  EXPECT_TRUE(contains(d.out, "Extended opcode 1: End of Sequence")) << d.out;
}

// The functions of .text as "pc=start..end" texts of the FDE headings.
std::set<std::string> function_ranges(const Elf_file& elf) {
  std::set<std::string> ranges;
  const int digits = elf.is64() ? 16 : 8;
  for (const auto& s : elf.symbols())
    if (s.type() == STT_FUNC && s.size)
      ranges.insert("pc=" + hex(s.value, digits) + ".." + hex(s.value + s.size, digits));
  return ranges;
}

std::set<std::string> fde_ranges(const std::string& out) {
  std::set<std::string> ranges;
  for (const std::string& line : lines_of(out)) {
    const size_t at = line.find(" FDE cie=");
    if (at != std::string::npos) ranges.insert(line.substr(line.find("pc=", at)));
  }
  return ranges;
}

TEST(DebugFrames, ObjectsMatchTheirFunctions) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    for (const char* opt : {"-O0", "-O2"}) {
      const std::string name = std::string("frames-") + triple + opt;
      SCOPED_TRACE(name);
      const std::string object = compile_fixture(dir, triple, Lang::c, source, name, {opt});
      Elf_file elf = Elf_file::load(object);
      Command_result r = hexlens({"-wf", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(contains(r.out, "Contents of the .eh_frame section:\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "  Augmentation:          \"zR\"\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "  Augmentation data:     1b\n")) << r.out;
      EXPECT_EQ(fde_ranges(r.out), function_ranges(elf)) << r.out;

      r = hexlens({"-wF", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(fde_ranges(r.out), function_ranges(elf));
      const bool arm = std::string(triple) == "aarch64-linux-gnu";
      EXPECT_TRUE(contains(r.out, arm ? "CIE \"zR\" cf=1 df=-4 ra=30\n" : "CIE \"zR\" cf=1 df=-8 ra=16\n")) << r.out;
      if (std::string(opt) == "-O0") {
        // The frame pointer and the return address saved by the prologue of
        // add, which calls keep.
        EXPECT_TRUE(contains(r.out, arm ? " x29   ra    \n" : " rbp   ra    \n")) << r.out;
        EXPECT_TRUE(contains(r.out, arm ? "c-16  c-8   \n" : "rbp+16   c-16  c-8   \n")) << r.out;
      }
    }
  }
}

// The relocations of .debug_line and .eh_frame of every target clang makes
// objects for: the rows lie inside the code, and every function has its
// FDE (64-bit PowerPC in the ELFv2 form, whose function symbols are the
// code itself).
TEST(DebugLinesFrames, EveryTarget) {
  Temp_dir dir;
  for (const char* triple :
       {"aarch64-linux-gnu", "aarch64_be-linux-gnu", "x86_64-linux-gnu", "i386-linux-gnu", "arm-linux-gnueabihf",
        "powerpc-linux-gnu", "powerpc64le-linux-gnu", "mips-linux-gnu", "mips64el-linux-gnuabi64", "sparc-linux-gnu",
        "sparcv9-linux-gnu", "s390x-linux-gnu", "riscv32-linux-gnu", "riscv64-linux-gnu"}) {
    SCOPED_TRACE(triple);
    const std::string object = compile_fixture(dir, triple, Lang::c, source, std::string("targets-") + triple,
                                               {"-O1", "-g", "-fasynchronous-unwind-tables"});
    Elf_file elf = Elf_file::load(object);
    Command_result r = hexlens({"-wLf", object});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fde_ranges(r.out), function_ranges(elf)) << r.out;
    std::vector<Row> rows = decoded_rows(r.out);
    ASSERT_FALSE(rows.empty()) << r.out;
    std::set<unsigned> numbers;
    for (const Row& row : rows) {
      EXPECT_LE(row.address, elf.section(".text")->size);
      numbers.insert(row.line);
    }
    for (unsigned line : {2u, 4u, 8u}) EXPECT_TRUE(numbers.count(line)) << line << "\n" << r.out;

    // Without unwind tables the frames go to .debug_frame, whose CIE
    // pointers and code addresses are relocations too.
    const std::string plain = compile_fixture(dir, triple, Lang::c, source, std::string("debug-frame-") + triple,
                                              {"-O1", "-g", "-fno-asynchronous-unwind-tables", "-fno-unwind-tables"});
    r = hexlens({"-wf", plain});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "Contents of the .debug_frame section:\n")) << r.out;
    EXPECT_EQ(fde_ranges(r.out), function_ranges(Elf_file::load(plain))) << r.out;
  }
}

// Compressed debug sections are inflated (and then relocated) before the
// display: the same text as the plain object.
TEST(DebugLinesFrames, CompressedSectionsShowTheSame) {
  // The same names in two directories of one length, so that only the
  // directories differ in the text.
  Temp_dir plain_dir, packed_dir;
  ASSERT_EQ(plain_dir.file("").size(), packed_dir.file("").size());
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    SCOPED_TRACE(triple);
    const std::string plain =
        compile_fixture(plain_dir, triple, Lang::c, source, "same", {"-O1", "-g", fixed_compilation_dir});
    const std::string packed =
        compile_fixture(packed_dir, triple, Lang::c, source, "same", {"-O1", "-g", "-gz=zlib", fixed_compilation_dir});
    Command_result a = hexlens({"-wialL", plain});
    Command_result b = hexlens({"-wialL", packed});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.err, "");
    EXPECT_GT(a.out.size(), 1000u);
    std::string expected = a.out;
    const std::string from = plain_dir.file(""), to = packed_dir.file("");
    for (size_t at = 0; (at = expected.find(from, at)) != std::string::npos; at += to.size())
      expected.replace(at, from.size(), to);
    EXPECT_EQ(b.out, expected);
  }
}

// The FDEs of a shared library's .eh_frame as the test walks it: every
// entry with a CIE pointer, its code range from the pc-relative 4-byte
// fields that "zR" with encoding 0x1b gives.
std::set<std::string> walk_eh_frame(const Elf_file& elf, size_t* fde_count) {
  const Elf_section* s = elf.section(".eh_frame");
  const std::string data = elf.section_data(*s);
  std::set<std::string> ranges;
  *fde_count = 0;
  for (size_t at = 0; at + 8 <= data.size();) {
    const uint32_t length = static_cast<uint32_t>(elf.read(s->offset + at, 4));
    if (length == 0) break;
    const uint32_t id = static_cast<uint32_t>(elf.read(s->offset + at + 4, 4));
    if (id != 0) {
      ++*fde_count;
      const int32_t begin = static_cast<int32_t>(elf.read(s->offset + at + 8, 4));
      const uint32_t range = static_cast<uint32_t>(elf.read(s->offset + at + 12, 4));
      const uint64_t pc = s->addr + at + 8 + static_cast<int64_t>(begin);
      ranges.insert("pc=" + hex(pc, 16) + ".." + hex(pc + range, 16));
    }
    at += 4 + length;
  }
  return ranges;
}

TEST(DebugFrames, CLibrariesDecodeEveryEntry) {
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    const std::string library = test_support::clang_file(triple, "libc.so.6");
    if (library.empty()) {
      std::printf("skipped %s: clang finds no libc.so.6\n", triple);
      continue;
    }
    SCOPED_TRACE(library);
    Elf_file elf = Elf_file::load(library);
    size_t count = 0;
    const std::set<std::string> expected = walk_eh_frame(elf, &count);
    ASSERT_GT(count, 1000u);
    for (const char* option : {"-wf", "-wF"}) {
      Command_result r = hexlens({option, library});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "") << option;
      size_t headings = 0;
      for (const std::string& line : lines_of(r.out)) headings += contains(line, " FDE cie=");
      EXPECT_EQ(headings, count) << option;
      EXPECT_EQ(fde_ranges(r.out), expected) << option;
      EXPECT_FALSE(contains(r.out, "DW_CFA_???")) << option;
    }
  }
}

// A line program written by hand: VLIW addresses (four operations per
// instruction), an opcode beyond the standard ones with its operands, a
// set-address operand of 9 bytes, a user-defined extended opcode and a file
// defined inside the program. Both dumps are pinned.
const char handmade_lines[] = R"(  .section .debug_line,"",@progbits
  .4byte .Lend - .Lstart
.Lstart:
  .2byte 4
  .4byte .Lprogram - .Lheader
.Lheader:
  .byte 4, 4, 1, -5, 14, 14
  .byte 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2
  .asciz "dir"
  .byte 0
  .asciz "a.c"
  .uleb128 1, 0, 0
  .asciz "b.c"
  .uleb128 0, 0, 0
  .byte 0
.Lprogram:
  .byte 0, 9, 2
  .8byte 0x1000
  .byte 34
  .byte 2, 5
  .byte 8
  .byte 1
  .byte 13, 7, 8
  .byte 4, 2
  .byte 0, 10, 2
  .8byte 0x2000
  .byte 0x99
  .byte 0, 5, 0x90, 1, 2, 3, 4
  .byte 0, 8, 3
  .asciz "c.c"
  .uleb128 1, 2, 3
  .byte 4, 3
  .byte 1
  .byte 0, 1, 1
.Lend:
)";

// A partial line section: a line program with no header of its own, run
// under the header of the last full unit.
const char partial_lines[] = R"(  .section .debug_line.text.part,"",@progbits
  .byte 0, 9, 2
  .8byte 0x4000
  .byte 3, 4
  .byte 1
  .byte 0, 1, 1
)";

TEST(DebugLines, PartialSections) {
  Temp_dir dir;
  const std::string full =
      compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, std::string(handmade_lines) + partial_lines, "full");
  const std::string alone = compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, partial_lines, "alone");
  Command_result r = hexlens({"-wl", full});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "Raw dump of debug contents of section .debug_line.text.part:\n\n"
                       " Line Number Statements:\n"
                       "  [0x00000000]  Extended opcode 2: set Address to 0x4000\n"
                       "  [0x0000000b]  Advance Line by 4 to 5\n"
                       "  [0x0000000d]  Copy\n"
                       "  [0x0000000e]  Extended opcode 1: End of Sequence\n\n"))
      << r.out;
  // The header of one file is not kept for the next.
  r = hexlens({"-wl", full, alone});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Partial .debug_line. section encountered without a prior full .debug_line section\n"))
      << r.err;
}

// Call frames written by hand in .debug_frame: remembered and restored
// states (one restore too many), a register beyond the AArch64 names, a
// two-byte register number, an FDE whose CIE pointer hits no CIE, one whose
// CIE comes later (a version-4 CIE), and a zero terminator with padding.
const char handmade_frames[] = R"(  .section .debug_frame,"",@progbits
.Lsec:
  .4byte .Lcie_end - .Lcie_id
.Lcie_id:
  .4byte 0xffffffff
  .byte 3
  .asciz ""
  .uleb128 4
  .sleb128 -8
  .uleb128 30
  .byte 0x0c, 31, 0
.Lcie_end:
  .4byte .Lf1_end - .Lf1_id
.Lf1_id:
  .4byte 0
  .8byte 0x1000, 0x40
  .byte 0x44, 0x0e, 16, 0x9d, 2, 0x9e, 1
  .byte 0x0a, 0x41, 0x0e, 32, 0x0b, 0x0b
  .byte 0x05, 0xc8, 0x01, 0x02
  .byte 0x0c, 0xe4, 0x00, 0x10
  .byte 0x2e, 5
.Lf1_end:
  .4byte .Lf2_end - .Lf2_id
.Lf2_id:
  .4byte 0x500
  .8byte 0x2000, 0x10
  .byte 0x0e, 8
.Lf2_end:
  .4byte .Lf3_end - .Lf3_id
.Lf3_id:
  .4byte .Lcie2 - .Lsec
  .8byte 0x3000, 0x20
  .byte 0x42, 0x0e, 16
.Lf3_end:
.Lcie2:
  .4byte .Lcie2_end - .Lcie2_id
.Lcie2_id:
  .4byte 0xffffffff
  .byte 4
  .asciz ""
  .byte 8, 0
  .uleb128 1
  .sleb128 -4
  .uleb128 30
  .byte 0x0c, 31, 0
.Lcie2_end:
  .4byte 0
  .4byte 0, 0
)";

TEST(DebugLinesFrames, HandmadeProgramsPinTheLayouts) {
  Temp_dir dir;
  const std::string lines = compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, handmade_lines, "lines");
  Command_result r = hexlens({"-wlL", lines});
  EXPECT_EQ(r.status, 1);  // the internal-error report of the decoded dump
  EXPECT_EQ(r.out,
            "Raw dump of debug contents of section .debug_line:\n"
            "\n"
            "  Offset:                      0x0\n"
            "  Length:                      101\n"
            "  DWARF Version:               4\n"
            "  Prologue Length:             39\n"
            "  Minimum Instruction Length:  4\n"
            "  Maximum Ops per Instruction: 4\n"
            "  Initial value of 'is_stmt':  1\n"
            "  Line Base:                   -5\n"
            "  Line Range:                  14\n"
            "  Opcode Base:                 14\n"
            "\n"
            " Opcodes:\n"
            "  Opcode 1 has 0 args\n"
            "  Opcode 2 has 1 args\n"
            "  Opcode 3 has 1 args\n"
            "  Opcode 4 has 1 args\n"
            "  Opcode 5 has 1 args\n"
            "  Opcode 6 has 0 args\n"
            "  Opcode 7 has 0 args\n"
            "  Opcode 8 has 0 args\n"
            "  Opcode 9 has 1 args\n"
            "  Opcode 10 has 0 args\n"
            "  Opcode 11 has 0 args\n"
            "  Opcode 12 has 1 args\n"
            "  Opcode 13 has 2 args\n"
            "\n"
            " The Directory Table (offset 0x1d):\n"
            "  1\tdir\n"
            "\n"
            " The File Name Table (offset 0x22):\n"
            "  Entry\tDir\tTime\tSize\tName\n"
            "  1\t1\t0\t0\ta.c\n"
            "  2\t0\t0\t0\tb.c\n"
            "\n"
            " Line Number Statements:\n"
            "  [0x00000031]  Extended opcode 2: set Address to 0x1000\n"
            "  [0x0000003c]  Special opcode 20: advance Address by 1 to 0x1000[1] and Line by 1 to 2\n"
            "  [0x0000003d]  Advance PC by 5 to 0x1004[2]\n"
            "  [0x0000003f]  Advance PC by constant 68 to 0x1048\n"
            "  [0x00000040]  Copy\n"
            "  [0x00000041]  Unknown opcode 13 with operands: 0x7, 0x8\n"
            "  [0x00000044]  Set File Name to entry 2 in the File Name Table\n"
            "  [0x00000046]  Extended opcode 2: set Address to 0x0\n"
            "  [0x00000052]  Extended opcode 144: user defined: length 4 [ 01 02 03 04]\n"
            "  [0x00000059]  Extended opcode 3: define new File Table entry\n"
            "  Entry\tDir\tTime\tSize\tName\n"
            "   3\t1\t2\t3\tc.c\n"
            "\n"
            "  [0x00000063]  Set File Name to entry 3 in the File Name Table\n"
            "  [0x00000065]  Copy\n"
            "  [0x00000066]  Extended opcode 1: End of Sequence\n"
            "\n"
            "\n"
            "Decoded dump of debug contents of section .debug_line:\n"
            "\n"
            "CU: dir/a.c:\n"
            "File name                            Line number    Starting address\n"
            "a.c                                            2              0x1000[1]\n"
            "a.c                                            2              0x1014[3]\n"
            "\n"
            "  Unknown opcode 13 with operands: 0x7, 0x8\n"
            "\n"
            "./b.c:[++]\n"
            "UNKNOWN (144): length 5\n"
            "\n"
            "dir/c.c:\n"
            "c.c                                            2              0x2000[0]\n"
            "\n"
            "\n");
  EXPECT_EQ(r.err,
            "hexlens: Warning: Length (9) of DW_LNE_set_address op is too long\n"
            "hexlens: Error: internal error: attempt to read 9 bytes of data in to 8 sized variable\n");

  const std::string frames = compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, handmade_frames, "frames");
  r = hexlens({"-wf", frames});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Contents of the .debug_frame section:\n"
            "\n"
            "00000000 000000000000000c ffffffff CIE\n"
            "  Version:               3\n"
            "  Augmentation:          \"\"\n"
            "  Code alignment factor: 4\n"
            "  Data alignment factor: -8\n"
            "  Return address column: 30\n"
            "\n"
            "  DW_CFA_def_cfa: r31 (sp) ofs 0\n"
            "\n"
            "00000010 000000000000002b 00000000 FDE cie=00000000 pc=0000000000001000..0000000000001040\n"
            "  DW_CFA_advance_loc: 16 to 0000000000001010\n"
            "  DW_CFA_def_cfa_offset: 16\n"
            "  DW_CFA_offset: r29 (x29) at cfa-16\n"
            "  DW_CFA_offset: r30 (x30) at cfa-8\n"
            "  DW_CFA_remember_state\n"
            "  DW_CFA_advance_loc: 4 to 0000000000001014\n"
            "  DW_CFA_def_cfa_offset: 32\n"
            "  DW_CFA_restore_state\n"
            "  DW_CFA_restore_state\n"
            "  DW_CFA_offset_extended: bad register: r200 at cfa-16\n"
            "  DW_CFA_def_cfa: r100 ofs 16\n"
            "  DW_CFA_GNU_args_size: 5\n"
            "\n"
            "0000003f 0000000000000016 00000500 FDE cie=00000000 pc=0000000000002000..0000000000002010\n"
            "  DW_CFA_def_cfa_offset: 8\n"
            "\n"
            "00000059 0000000000000017 00000074 FDE cie=00000074 pc=0000000000003000..0000000000003020\n"
            "  DW_CFA_advance_loc: 2 to 0000000000003002\n"
            "  DW_CFA_def_cfa_offset: 16\n"
            "\n"
            "00000074 000000000000000e ffffffff CIE\n"
            "  Version:               4\n"
            "  Augmentation:          \"\"\n"
            "  Pointer Size:          8\n"
            "  Segment Size:          0\n"
            "  Code alignment factor: 1\n"
            "  Data alignment factor: -4\n"
            "  Return address column: 30\n"
            "\n"
            "  DW_CFA_def_cfa: r31 (sp) ofs 0\n"
            "\n"
            "00000086 ZERO terminator\n"
            "\n"
            "\n");
  EXPECT_EQ(r.err, "hexlens: Warning: Invalid CIE pointer 0x500 in FDE at 0x00003f\n");
  r = hexlens({"-wF", frames});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Contents of the .debug_frame section:\n"
            "\n"
            "00000000 000000000000000c ffffffff CIE \"\" cf=4 df=-8 ra=30\n"
            "   LOC           CFA      \n"
            "0000000000000000 sp+0     \n"
            "\n"
            "00000010 000000000000002b 00000000 FDE cie=00000000 pc=0000000000001000..0000000000001040\n"
            "   LOC           CFA      x29   ra    \n"
            "0000000000001000 sp+0     u     u     \n"
            "0000000000001010 sp+16    c-16  c-8   \n"
            "Mismatched DW_CFA_restore_state\n"
            "0000000000001014 r100+16  c-16  c-8   \n"
            "\n"
            "0000003f 0000000000000016 00000500 FDE cie=00000000 pc=0000000000002000..0000000000002010\n"
            "   LOC           CFA      \n"
            "0000000000002000 x0+8     \n"
            "\n"
            "00000059 0000000000000017 00000074 FDE cie=00000074 pc=0000000000003000..0000000000003020\n"
            "   LOC           CFA      \n"
            "0000000000003000 sp+0     \n"
            "0000000000003002 sp+16    \n"
            "\n"
            "00000074 000000000000000e ffffffff CIE \"\" cf=1 df=-4 ra=30\n"
            "   LOC           CFA      \n"
            "0000000000000000 sp+0     \n"
            "\n"
            "00000086 ZERO terminator\n"
            "\n"
            "\n");
}

// A CIE whose augmentation data do not fit one line, and an expression
// whose length runs past the entry.
const char long_augmentation[] = R"(  .section .debug_frame,"",@progbits
  .4byte .Lend - .Lid
.Lid:
  .4byte 0xffffffff
  .byte 1
  .asciz "z"
  .uleb128 1
  .sleb128 -8
  .byte 30
  .uleb128 30
  .byte 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29
  .byte 0x0f, 100, 0x9c
.Lend:
)";

TEST(DebugLinesFrames, LongAugmentationAndCorruptExpression) {
  Temp_dir dir;
  const std::string object = compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, long_augmentation, "aug");
  Command_result r = hexlens({"-wf", object});
  EXPECT_TRUE(contains(r.out,
                       "  Augmentation data:    \n"
                       " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19\n"
                       " 1a 1b 1c 1d\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  DW_CFA_def_cfa_expression: <corrupt len 100>\n")) << r.out;
  r = hexlens({"-wf", "-W", object});
  EXPECT_TRUE(contains(r.out,
                       "  Augmentation data:     00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 "
                       "14 15 16 17 18 19 1a 1b 1c 1d\n"))
      << r.out;
  // The corrupt length shows in the interpreted form too.
  r = hexlens({"-wF", object});
  EXPECT_TRUE(contains(r.out, "  DW_CFA_def_cfa_expression: <corrupt len 100>\n")) << r.out;
}

TEST(DebugLinesFrames, CorruptSectionsGiveMessages) {
  Temp_dir dir;
  const std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "corrupt", {"-O0", "-gdwarf-4"});
  const std::string bytes = test_support::read_file(object);
  Elf_file elf(bytes);
  const Elf_section* line = elf.section(".debug_line");
  const Elf_section* eh = elf.section(".eh_frame");
  ASSERT_TRUE(line && eh);
  const uint64_t fde = eh->offset + 4 + elf.read(eh->offset, 4);
  struct Case {
    const char* what;
    uint64_t offset, value;
    unsigned width;
    std::string message;
  } cases[] = {
      {"line version", line->offset + 4, 9, 2, "Only DWARF version 2, 3, 4 and 5 line info is currently supported.\n"},
      {"line length", line->offset, 0xfffffff0, 4,
       "The length field (0xfffffff0) in the debug_line header is wrong - the section is too small\n"},
      {"operations per instruction", line->offset + 11, 0, 1, "Invalid maximum operations per insn.\n"},
      {"line range", line->offset + 14, 0, 1, "Line range of 0 is invalid, using 1 instead\n"},
      {"CIE pointer", fde + 4, 0x7fff, 4, "Invalid CIE pointer 0x7fff in FDE at 0x" + hex(fde - eh->offset, 6) + "\n"},
      {"FDE length", fde, 0x7ffffff0, 4, "Invalid length 0x7ffffff0 in FDE at 0x" + hex(fde - eh->offset, 6) + "\n"},
      // A version-4 CIE reads an address size and a segment size after
      // "zR": the code factor (1) and the data factor (0x78).
      {"CIE version", eh->offset + 8, 4, 1, "Invalid segment size (120) in CIE data\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = bytes;
    put(copy, c.offset, c.value, c.width);
    Command_result r = hexlens({"-wlLfF", dir.write("bad.o", copy)});
    EXPECT_TRUE(r.status == 0 || r.status == 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// Every byte of the two sections set to 0xff in turn, in both dumps of
// each: messages at most, never a crash or (under the sanitizers) a read
// outside the section.
TEST(DebugLinesFrames, EveryByteMutated) {
  Temp_dir dir;
  for (const char* triple : {"x86_64-linux-gnu", "aarch64-linux-gnu"}) {
    SCOPED_TRACE(triple);
    const std::string object =
        compile_fixture(dir, triple, Lang::c, source, std::string("sweep-") + triple, {"-O0", "-g"});
    const std::string bytes = test_support::read_file(object);
    Elf_file elf(bytes);
    for (const char* name : {".debug_line", ".eh_frame"}) {
      const Elf_section* s = elf.section(name);
      ASSERT_NE(s, nullptr);
      for (uint64_t i = 0; i < s->size; ++i) {
        std::string copy = bytes;
        copy[s->offset + i] = '\xff';
        Command_result r = hexlens({"-wlLfF", dir.write("sweep.o", copy)});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << name << " byte " << i << ": " << r.err;
        ASSERT_FALSE(contains(r.err, "Sanitizer") || contains(r.err, "runtime error"))
            << name << " byte " << i << ": " << r.err;
      }
    }
  }
}

}  // namespace
