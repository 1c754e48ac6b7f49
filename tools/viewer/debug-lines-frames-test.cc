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

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Lang;
using test_support::Temp_dir;

Command_result hexlens(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("hexlens"));
  return test_support::run(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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

TEST(Debug_lines, DecodedRowsFollowTheSource) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
      // A name long enough to be cut in the rows.
      const std::string name = std::string("lines-of-a-long-file-name-") + triple + version;
      SCOPED_TRACE(name);
      const std::string object = compile_fixture(dir, triple, Lang::c, source, name, {"-O0", version});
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
        EXPECT_TRUE(contains(r.out, "  1\t" + dir.file("") .substr(0, dir.file("").size() - 1) + "\n")) << r.out;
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

// The functions of .text as "pc=start..end" texts of the FDE headings.
std::set<std::string> function_ranges(const Elf_file& elf) {
  std::set<std::string> ranges;
  const int digits = elf.is64() ? 16 : 8;
  for (const auto& s : elf.symbols())
    if (s.type() == 2 && s.size) ranges.insert("pc=" + hex(s.value, digits) + ".." + hex(s.value + s.size, digits));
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

TEST(Debug_frames, ObjectsMatchTheirFunctions) {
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

TEST(Debug_frames, CLibrariesDecodeEveryEntry) {
  for (const std::string& library :
       {test_support::aarch64_sysroot() + "/lib/libc.so.6", std::string("/lib/x86_64-linux-gnu/libc.so.6")}) {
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

void put(std::string& bytes, uint64_t offset, uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

TEST(Debug_lines_frames, CorruptSectionsGiveMessages) {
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
      {"CIE pointer", fde + 4, 0x7fff, 4,
       "Invalid CIE pointer 0x7fff in FDE at 0x" + hex(fde - eh->offset, 6) + "\n"},
      {"FDE length", fde, 0x7ffffff0, 4,
       "Invalid length 0x7ffffff0 in FDE at 0x" + hex(fde - eh->offset, 6) + "\n"},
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
TEST(Debug_lines_frames, EveryByteMutated) {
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
