// The line-number reader: clang's own line tables of DWARF versions 4 and
// 5 in both classes and byte orders, read through the relocations of the
// object; hand-assembled line programs for the opcodes and header shapes
// clang does not write; the reader cache's eviction; and a sweep of byte
// mutations over a real line section, each of which must give a sound
// answer or none.
#include "linker/debug/line-info.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/debug/debug-test-support.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Temp_dir;
using testing::Read_object;
using testing::Test_task;

// Compiles NAME.c (or NAME.s) inside DIR with DIR as the working
// directory, so the line tables name the files relative to it.
std::string compile_here(const Temp_dir& dir, const std::string& triple, const std::string& name,
                         const std::string& suffix, const std::vector<std::string>& flags) {
  std::string command = "cd '" + dir.path() + "' && " + test_support::require_tool("clang") + " --target=" + triple +
                        " -fintegrated-as -c " + name + suffix + " -o " + name + ".o";
  for (const std::string& flag : flags) command += " " + flag;
  test_support::Command_result r = test_support::run({"sh", "-c", command});
  if (r.status != 0) throw std::runtime_error("fixture did not compile: " + command + "\n" + r.err);
  return dir.file(name + ".o");
}

const char* const lines_c =
    "// line one\n"
    "static int twice(int x) { return x * 2; }\n"
    "int add(int a, int b) {\n"
    "  return twice(a) + b;\n"
    "}\n"
    "#include \"inc/h.h\"\n"
    "int use(int a) { return from_header(a) + 1; }\n";
const char* const header_h =
    "// header\n"
    "static inline int from_header(int a) {\n"
    "  return a * 3;\n"
    "}\n";

// Writes lines.c and the header it includes into DIR; false when the
// header's folder could not be made.
bool write_line_sources(const Temp_dir& dir) {
  dir.write("lines.c", lines_c);
  if (test_support::run({"mkdir", "-p", dir.file("inc")}).status != 0) return false;
  dir.write("inc/h.h", header_h);
  return true;
}

// The line of each function's first byte, in the source file or the header.
struct Function_line {
  const char* name;
  bool in_header;
  int line;
};
const Function_line function_lines[] = {
    {"twice", false, 2},
    {"add", false, 3},
    {"from_header", true, 2},
    {"use", false, 7},
};

// Every line text a reader gives for the first bytes of each function.
template <int size, bool big_endian>
std::vector<std::string> read_function_lines(const std::string& path, const std::string& source) {
  testing::Link_environment env;
  Test_task task;
  Read_object r(path, &task);
  EXPECT_NE(r.object, nullptr);
  if (r.object == nullptr) return {};
  test_support::Elf_file elf = test_support::Elf_file::load(path);
  Sized_dwarf_line_info<size, big_endian> all(r.object);
  EXPECT_TRUE(all.data_valid());
  std::vector<std::string> texts;
  for (const Function_line& f : function_lines) {
    SCOPED_TRACE(f.name);
    const test_support::Elf_symbol* symbol = nullptr;
    std::vector<test_support::Elf_symbol> symbols = elf.symbols();
    for (const test_support::Elf_symbol& s : symbols)
      if (s.name == f.name) symbol = &s;
    EXPECT_NE(symbol, nullptr);
    if (symbol == nullptr) continue;
    const std::string expected = (f.in_header ? std::string("./inc/h.h") : source) + ":" + std::to_string(f.line);
    EXPECT_EQ(all.addr2line(symbol->shndx, static_cast<off_t>(symbol->value), nullptr), expected);
    // A reader of only this section answers the same; one of another
    // section knows nothing of it.
    Sized_dwarf_line_info<size, big_endian> own(r.object, symbol->shndx);
    Sized_dwarf_line_info<size, big_endian> other(r.object, symbol->shndx + 1);
    for (uint64_t offset = 0; offset < symbol->size; offset += 4) {
      std::string text = all.addr2line(symbol->shndx, static_cast<off_t>(offset), nullptr);
      EXPECT_EQ(own.addr2line(symbol->shndx, static_cast<off_t>(offset), nullptr), text);
      EXPECT_EQ(other.addr2line(symbol->shndx, static_cast<off_t>(offset), nullptr), "");
      texts.push_back(text);
    }
  }
  EXPECT_EQ(env.errors().error_count(), 0);
  EXPECT_EQ(env.errors().warning_count(), 0);
  return texts;
}

TEST(LineInfo, ClangLineTablesOfVersions4And5) {
  Temp_dir dir;
  ASSERT_TRUE(write_line_sources(dir));
  const std::vector<std::string> common = {"-O0", "-ffunction-sections"};
  struct Case {
    const char* name;
    const char* triple;
    int size;
    bool big_endian;
    bool retarget;
    std::vector<std::string> flags;
  } cases[] = {
      {"aarch64", "aarch64-linux-gnu", 64, false, false, {}},
      // Compressed debug sections are read as their plain bytes.
      {"aarch64z", "aarch64-linux-gnu", 64, false, false, {"-gz=zlib"}},
      {"aarch64_be", "aarch64_be-linux-gnu", 64, true, false, {}},
      // 32-bit with SHT_REL relocations: the addend is in the field.
      {"i386", "i386-linux-gnu", 32, false, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> by_version;
    for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
      SCOPED_TRACE(std::string(c.name) + " " + version);
      std::vector<std::string> flags = common;
      flags.push_back(version);
      flags.insert(flags.end(), c.flags.begin(), c.flags.end());
      std::string source_text = lines_c;
      // Enough lines that compressing the line table pays.
      if (!c.flags.empty())
        for (int i = 0; i < 300; ++i)
          source_text += "int filler" + std::to_string(i) + "(int x) { return x + " + std::to_string(i) + "; }\n";
      dir.write(std::string(c.name) + version + ".c", source_text);
      std::string path = compile_here(dir, c.triple, std::string(c.name) + version, ".c", flags);
      if (c.retarget) testing::retarget_to_test_machine_32(path);
      if (!c.flags.empty()) {
        test_support::Elf_file elf = test_support::Elf_file::load(path);
        const test_support::Elf_section* line = elf.section(".debug_line");
        ASSERT_NE(line, nullptr);
        EXPECT_NE(line->flags & elf::SHF_COMPRESSED, 0u);
      }
      const std::string source = std::string(c.name) + version + ".c";
      std::vector<std::string> texts;
      if (c.size == 64 && !c.big_endian) texts = read_function_lines<64, false>(path, source);
      if (c.size == 64 && c.big_endian) texts = read_function_lines<64, true>(path, source);
      if (c.size == 32) texts = read_function_lines<32, false>(path, source);
      ASSERT_FALSE(texts.empty());
      for (const std::string& text : texts) {
        // The source file was copied under the case's name.
        EXPECT_TRUE(std::regex_match(text, std::regex("(" + std::string(c.name) +
                                                      "-gdwarf-[45]"
                                                      "\\.c|\\./inc/h\\.h):[0-9]+")))
            << text;
      }
      by_version.push_back(texts);
    }
    // Both versions name the same places.
    ASSERT_EQ(by_version.size(), 2u);
    for (std::string& text : by_version[1]) {
      size_t at = text.find("-gdwarf-5");
      if (at != std::string::npos) text.replace(at, 9, "-gdwarf-4");
    }
    EXPECT_EQ(by_version[0], by_version[1]) << c.name;
  }
}

// The sysroot's own objects carry line tables of another compiler.
TEST(LineInfo, SysrootObjectsLineTables) {
  // clang knows where the cross compiler's start-up objects lie; a name
  // without a directory means it found none.
  test_support::Command_result where =
      test_support::run({"clang", "--target=aarch64-linux-gnu", "-print-file-name=crtfastmath.o"});
  std::string path = where.out.substr(0, where.out.find('\n'));
  if (where.status != 0 || path.find('/') == std::string::npos || access(path.c_str(), R_OK) != 0)
    GTEST_SKIP() << "clang finds no crtfastmath.o for aarch64-linux-gnu";
  testing::Link_environment env;
  Test_task task;
  Read_object r(path, &task);
  ASSERT_NE(r.object, nullptr);
  Sized_dwarf_line_info<64, false> reader(r.object);
  EXPECT_TRUE(reader.data_valid());
  test_support::Elf_file elf = test_support::Elf_file::load(path);
  int functions = 0;
  for (const test_support::Elf_symbol& s : elf.symbols()) {
    if (s.type() != elf::STT_FUNC) continue;
    ++functions;
    std::string text = reader.addr2line(s.shndx, static_cast<off_t>(s.value), nullptr);
    EXPECT_TRUE(std::regex_match(text, std::regex(".*crtfastmath\\.c:[0-9]+"))) << text;
  }
  EXPECT_GT(functions, 0);
  EXPECT_EQ(env.errors().warning_count(), 0);
}

// --- Hand-assembled line programs.

// The header of a version 2-4 line program and its body, as assembler
// text for AArch64.
struct Program {
  int version = 3;
  bool dwarf64 = false;
  int min_inst = 4;
  int default_is_stmt = 1;
  int line_base = -5;
  int line_range = 14;
  int opcode_base = 13;
  std::vector<int> opcode_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  std::vector<std::string> directories = {"dir1", "dir2"};
  // name, directory index
  std::vector<std::pair<std::string, int>> files = {{"a.c", 0}, {"b.c", 1}, {"c.c", 7}};
  std::string body;
};

std::string assemble_program(const Program& p) {
  std::string s =
      "  .section .text.a,\"ax\",@progbits\n"
      ".La:\n  .zero 256\n"
      "  .section .text.b,\"ax\",@progbits\n"
      ".Lb:\n  .zero 256\n"
      "  .section .text.c,\"ax\",@progbits\n"
      ".Lc:\n  .zero 256\n"
      "  .section .debug_line,\"\",@progbits\n" +
      std::string(p.dwarf64 ? "  .4byte 0xffffffff\n  .8byte" : "  .4byte") +
      " .Lend - .Lstart\n"
      ".Lstart:\n"
      "  .2byte " +
      std::to_string(p.version) + "\n" + (p.dwarf64 ? "  .8byte" : "  .4byte") +
      " .Lprogram - .Lheader\n"
      ".Lheader:\n"
      "  .byte " +
      std::to_string(p.min_inst) + "\n";
  if (p.version >= 4) s += "  .byte 1\n";
  s += "  .byte " + std::to_string(p.default_is_stmt) + "\n";
  s += "  .byte " + std::to_string(p.line_base) + "\n";
  s += "  .byte " + std::to_string(p.line_range) + "\n";
  s += "  .byte " + std::to_string(p.opcode_base) + "\n";
  for (int length : p.opcode_lengths) s += "  .byte " + std::to_string(length) + "\n";
  for (const std::string& d : p.directories) s += "  .asciz \"" + d + "\"\n";
  s += "  .byte 0\n";
  for (const auto& [name, directory] : p.files)
    s += "  .asciz \"" + name + "\"\n  .uleb128 " + std::to_string(directory) +
         "\n  .uleb128 0\n"
         "  .uleb128 0\n";
  s += "  .byte 0\n.Lprogram:\n" + p.body + ".Lend:\n";
  return s;
}

// Pieces of a line program body.
std::string set_address(const std::string& where) { return "  .byte 0, 9, 2\n  .quad " + where + "\n"; }
std::string end_sequence() { return "  .byte 0, 1, 1\n"; }
std::string copy() { return "  .byte 1\n"; }
std::string advance_pc(int n) { return "  .byte 2\n  .uleb128 " + std::to_string(n) + "\n"; }
std::string advance_line(int n) { return "  .byte 3\n  .sleb128 " + std::to_string(n) + "\n"; }
std::string set_file(int n) { return "  .byte 4\n  .uleb128 " + std::to_string(n) + "\n"; }
std::string byte(int n) { return "  .byte " + std::to_string(n) + "\n"; }

// A reader over the object that P assembles to, and the section indexes.
struct Assembled {
  Assembled(const Temp_dir& dir, const std::string& name, const Program& p)
      : path(test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, assemble_program(p),
                                           name)),
        read(path, &task),
        a(read.section(".text.a")),
        b(read.section(".text.b")),
        c(read.section(".text.c")),
        reader(read.object) {}
  std::string at(unsigned int shndx, int offset, std::vector<std::string>* others = nullptr) {
    return reader.addr2line(shndx, offset, others);
  }
  testing::Link_environment env;
  Test_task task;
  std::string path;
  Read_object read;
  unsigned int a, b, c;
  Sized_dwarf_line_info<64, false> reader;
};

TEST(LineInfo, RowsAndTheOffsetsTheyAnswer) {
  Temp_dir dir;
  Program p;
  // 0x10 line 5, 0x20 line 7, end at 0x30; then a sequence at 0x30 line 9;
  // then, at .text.b, lines 5 and 6 at one address.
  p.body = set_address(".La+0x10") + advance_line(4) + copy() + advance_pc(4) + advance_line(2) + copy() +
           advance_pc(4) + end_sequence() + set_address(".La+0x30") + advance_line(8) + copy() + advance_pc(4) +
           end_sequence() + set_address(".Lb+0x8") + advance_line(4) + copy() + advance_line(1) + copy() +
           advance_pc(1) + advance_line(1) + copy() + advance_pc(1) + set_file(2) + copy() + advance_pc(1) +
           end_sequence();
  Assembled o(dir, "rows", p);
  ASSERT_TRUE(o.reader.data_valid());
  struct Query {
    unsigned int shndx;
    int offset;
    const char* text;
  } queries[] = {
      {o.a, 0x8, ""},
      {o.a, 0x10, "a.c:5"},
      {o.a, 0x18, "a.c:5"},
      {o.a, 0x20, "a.c:7"},
      {o.a, 0x2c, "a.c:7"},
      // The end marker at 0x30 is passed over for the sequence starting there.
      {o.a, 0x30, "a.c:9"},
      {o.a, 0x34, "a.c:9"},
      // Only the end marker, and past every row.
      {o.a, 0x40, ""},
      {o.a, 0x100, ""},
      // The last line recorded for an address answers.
      {o.b, 0x8, "a.c:6"},
      {o.b, 0x7, ""},
      // Nothing was recorded for .text.c.
      {o.c, 0x0, ""},
  };
  for (const Query& q : queries) EXPECT_EQ(o.at(q.shndx, q.offset), q.text) << q.shndx << "+" << q.offset;

  // The other lines at and after the place: line 5 at the same address,
  // then line 7 and b.c's line 7 behind it.
  std::vector<std::string> others;
  EXPECT_EQ(o.at(o.b, 0x8, &others), "a.c:6");
  EXPECT_EQ(others, (std::vector<std::string>{"a.c:5", "a.c:7", "dir1/b.c:7"}));
  // Collection stops after a row past the offset once four are held.
  others = {"x:1", "x:2", "x:3", "x:4"};
  EXPECT_EQ(o.at(o.b, 0x8, &others), "a.c:6");
  EXPECT_EQ(others.size(), 6u);
}

TEST(LineInfo, HeaderShapesAndRareOpcodes) {
  Temp_dir dir;
  struct Case {
    const char* name;
    Program program;
    unsigned int section;  // 0: .text.a, 1: .text.b
    int offset;
    const char* text;
  };
  std::vector<Case> cases;
  {
    // Directory 0 gives no "/"; a directory index past the table reads as 0.
    Program p;
    p.body = set_address(".La") + copy() + set_file(2) + advance_pc(1) + copy() + set_file(3) + advance_pc(1) + copy() +
             advance_pc(1) + end_sequence();
    cases.push_back({"file a", p, 0, 0, "a.c:1"});
    cases.push_back({"directory 1", p, 0, 4, "dir1/b.c:1"});
    cases.push_back({"directory 7 of 3", p, 0, 8, "c.c:1"});
  }
  {
    // A file defined by the program, then chosen.
    Program p;
    p.body = set_address(".La") + "  .byte 0, 8, 3\n  .asciz \"new.c\"\n  .uleb128 2\n" + set_file(4) + copy() +
             advance_pc(1) + end_sequence();
    cases.push_back({"define_file", p, 0, 0, "dir2/new.c:1"});
  }
  {
    // An extended opcode this reader does not know is skipped by length.
    Program p;
    p.body = set_address(".La") + "  .byte 0, 2, 4, 5\n" + advance_line(2) + copy() + advance_pc(1) + end_sequence();
    cases.push_back({"discriminator", p, 0, 0, "a.c:3"});
  }
  {
    // Opcode base 10: opcode 10 is special with no advance of the address
    // and the line moved by line_base.
    Program p;
    p.opcode_base = 10;
    p.opcode_lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1};
    p.body = set_address(".La+0x40") + advance_line(10) + byte(10) + advance_pc(1) + end_sequence();
    cases.push_back({"opcode base 10", p, 0, 0x40, "a.c:6"});
  }
  {
    // Opcode base 13: 10 to 12 carry the operands the table says.
    Program p;
    p.opcode_lengths[10] = 1;  // opcode 11 takes one operand here
    p.body = set_address(".La") + "  .byte 10\n  .byte 11, 0x81, 0x01\n  .byte 12, 5\n" + advance_line(1) + copy() +
             advance_pc(1) + end_sequence();
    cases.push_back({"opcode base 13", p, 0, 0, "a.c:2"});
  }
  {
    // Special opcodes: (opcode - base) / range instructions of 4 bytes,
    // (opcode - base) % range + line_base lines. 0x4b = 75: 62 -> 4 and 6.
    Program p;
    p.body =
        set_address(".La") + copy() + byte(0x4b) + byte(8) + advance_line(1) + copy() + advance_pc(1) + end_sequence();
    cases.push_back({"special", p, 0, 16, "a.c:2"});
    // const_add_pc: (255 - 13) / 14 = 17 instructions.
    cases.push_back({"const_add_pc", p, 0, 16 + 68, "a.c:3"});
    cases.push_back({"before const_add_pc", p, 0, 16 + 64, "a.c:2"});
  }
  {
    // Line range 0: special opcodes and const_add_pc leave the address.
    Program p;
    p.line_range = 0;
    p.body = set_address(".La+0x20") + byte(8) + byte(20) + advance_pc(1) + end_sequence();
    // 20 - 13 = 7 lines, -5: line 3 at 0x20.
    cases.push_back({"line range 0", p, 0, 0x20, "a.c:3"});
  }
  {
    // DW_LNS_fixed_advance_pc and a version 4 header.
    Program p;
    p.version = 4;
    p.body = set_address(".Lb") + "  .byte 9\n  .2byte 0x30\n" + copy() + advance_pc(1) + end_sequence();
    cases.push_back({"fixed_advance_pc", p, 1, 0x30, "a.c:1"});
    cases.push_back({"before fixed_advance_pc", p, 1, 0x2c, ""});
  }
  {
    // 64-bit DWARF: the length escape and an 8-byte header length.
    Program p;
    p.dwarf64 = true;
    p.body = set_address(".Lb+0x4") + advance_line(41) + copy() + advance_pc(1) + end_sequence();
    cases.push_back({"64-bit DWARF", p, 1, 0x4, "a.c:42"});
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assembled o(dir, "case" + std::to_string(n++), c.program);
    ASSERT_TRUE(o.reader.data_valid());
    EXPECT_EQ(o.at(c.section == 0 ? o.a : o.b, c.offset), c.text);
    EXPECT_EQ(o.env.errors().warning_count(), 0);
  }
}

TEST(LineInfo, RelocatedAndUnrelocatedAddresses) {
  Temp_dir dir;
  {
    // Relocated against .text.b: only that section's table has the rows.
    Program p;
    p.body = set_address(".Lb+0x10") + copy() + advance_pc(1) + end_sequence();
    Assembled o(dir, "relocated", p);
    EXPECT_EQ(o.at(o.b, 0x10), "a.c:1");
    EXPECT_EQ(o.at(o.a, 0x10), "");
  }
  {
    // No relocation at all, as in a linked file: one table for every section.
    Program p;
    p.body = set_address("0x1000") + copy() + advance_pc(1) + end_sequence();
    Assembled o(dir, "unrelocated", p);
    ASSERT_TRUE(o.reader.data_valid());
    EXPECT_EQ(o.at(o.a, 0x1000), "a.c:1");
    EXPECT_EQ(o.at(o.b, 0x1000), "a.c:1");
  }
  {
    // A relocatable object with one address left unrelocated: no data.
    Program p;
    p.body = set_address(".La") + copy() + advance_pc(1) + end_sequence() + set_address("0x40") + copy() +
             advance_pc(1) + end_sequence();
    Assembled o(dir, "half", p);
    EXPECT_FALSE(o.reader.data_valid());
    EXPECT_EQ(o.at(o.a, 0), "");
  }
}

TEST(LineInfo, ReaderCacheEvictsByRecencyAndHits) {
  Temp_dir dir;
  Program p;
  p.body = set_address(".La") + copy() + advance_pc(1) + end_sequence() + set_address(".Lb") + advance_line(1) +
           copy() + advance_pc(1) + end_sequence() + set_address(".Lc") + advance_line(2) + copy() + advance_pc(1) +
           end_sequence();
  Assembled o(dir, "cache", p);
  Object* object = o.read.object;
  using Key = std::pair<const Object*, unsigned int>;
  Dwarf_line_info::clear_line_info_cache();

  // Size 0: made, asked and dropped.
  EXPECT_EQ(Dwarf_line_info::one_pinmark(object, o.a, 0, 0, nullptr), "a.c:1");
  EXPECT_TRUE(Dwarf_line_info::cached_line_readers().empty());

  // A asked six times, then B and C: B has the lowest score and goes.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Dwarf_line_info::one_pinmark(object, o.a, 0, 2, nullptr), "a.c:1");
  EXPECT_EQ(Dwarf_line_info::one_pinmark(object, o.b, 0, 2, nullptr), "a.c:2");
  EXPECT_EQ(Dwarf_line_info::one_pinmark(object, o.c, 0, 2, nullptr), "a.c:3");
  EXPECT_EQ(Dwarf_line_info::cached_line_readers(), (std::vector<Key>{{object, o.a}, {object, o.c}}));
  EXPECT_EQ(Dwarf_line_info::one_pinmark(object, o.c, 0, 2, nullptr), "a.c:3");
  Dwarf_line_info::clear_line_info_cache();
  EXPECT_TRUE(Dwarf_line_info::cached_line_readers().empty());
}

// --- Damaged line tables.

// Replaces the bytes of .debug_line in a copy of PATH.
struct Line_section_copy {
  explicit Line_section_copy(const std::string& path) : bytes(test_support::read_file(path)) {
    test_support::Elf_file elf(bytes);
    const test_support::Elf_section* line = elf.section(".debug_line");
    if (line == nullptr) throw std::runtime_error("no .debug_line");
    offset = line->offset;
    size = line->size;
  }
  std::string bytes;
  uint64_t offset = 0, size = 0;
};

TEST(LineInfo, DamagedTablesGiveSoundAnswersOrNone) {
  Temp_dir dir;
  ASSERT_TRUE(write_line_sources(dir));
  const std::regex sound("[^:]*:-?[0-9]+");
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string path = compile_here(dir, "aarch64-linux-gnu", "lines", ".c", {"-O1", "-ffunction-sections", version});
    Line_section_copy original(path);
    test_support::Elf_file elf(original.bytes);
    std::vector<std::pair<unsigned int, uint64_t>> places;
    for (const test_support::Elf_symbol& s : elf.symbols())
      if (s.type() == elf::STT_FUNC)
        for (uint64_t o = 0; o < s.size; o += 4) places.emplace_back(s.shndx, o);

    // Damage whose result is known: the whole table is refused.
    struct Known {
      const char* name;
      uint64_t at;
      std::vector<unsigned char> bytes;
    } known[] = {
        {"length past the end", 0, {0xf0, 0xff, 0xff, 0x7f}},
        {"reserved length", 0, {0xf0, 0xff, 0xff, 0xff}},
        {"64-bit length past the end", 0, {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01}},
        {"version 1", 4, {1, 0}},
        {"version 9", 4, {9, 0}},
        {"last sequence not ended", original.size - 1, {0x05}},
    };
    for (const Known& k : known) {
      SCOPED_TRACE(k.name);
      std::string damaged = original.bytes;
      for (size_t i = 0; i < k.bytes.size(); ++i)
        damaged.at(original.offset + k.at + i) = static_cast<char>(k.bytes[i]);
      test_support::write_file(dir.file("known.o"), damaged);
      testing::Link_environment env;
      Test_task task;
      Read_object r(dir.file("known.o"), &task);
      ASSERT_NE(r.object, nullptr);
      Sized_dwarf_line_info<64, false> reader(r.object);
      EXPECT_FALSE(reader.data_valid());
      for (const auto& [shndx, offset] : places)
        EXPECT_EQ(reader.addr2line(shndx, static_cast<off_t>(offset), nullptr), "");
    }

    // Sections whose header puts them past the end of the file: the object
    // reading reports them; the line reader reads around them.
    for (const char* name : {".debug_line", ".rela.debug_line", ".debug_line_str"}) {
      SCOPED_TRACE(name);
      const test_support::Elf_section* moved = elf.section(name);
      if (moved == nullptr) continue;  // no .debug_line_str before version 5
      const size_t index = static_cast<size_t>(moved - elf.sections().data());
      std::string damaged = original.bytes;
      const uint64_t field = elf.read(0x28, 8) + index * 64 + 24;
      for (int i = 0; i < 8; ++i) damaged.at(field + i) = i == 3 ? '\x7f' : '\0';
      test_support::write_file(dir.file("moved.o"), damaged);
      testing::Link_environment env;
      Test_task task;
      Read_object r(dir.file("moved.o"), &task);
      ASSERT_NE(r.object, nullptr);
      Sized_dwarf_line_info<64, false> reader(r.object);
      const bool names_only = std::string(name) == ".debug_line_str";
      EXPECT_EQ(reader.data_valid(), names_only);
      for (const auto& [shndx, offset] : places) {
        std::string text = reader.addr2line(shndx, static_cast<off_t>(offset), nullptr);
        if (names_only)
          EXPECT_TRUE(std::regex_match(text, std::regex("\\(unknown\\):[0-9]+"))) << text;
        else
          EXPECT_EQ(text, "");
      }
    }

    // Every byte of the section, set to each of a few values: the reader
    // ends, and what it says has the shape of a line.
    const unsigned char values[] = {0x00, 0x01, 0x7f, 0x80, 0xff};
    for (uint64_t at = 0; at < original.size; ++at) {
      for (unsigned char value : values) {
        std::string damaged = original.bytes;
        char& target = damaged.at(original.offset + at);
        if (static_cast<unsigned char>(target) == value) continue;
        target = static_cast<char>(value);
        test_support::write_file(dir.file("swept.o"), damaged);
        testing::Link_environment env;
        Test_task task;
        Read_object r(dir.file("swept.o"), &task);
        ASSERT_NE(r.object, nullptr);
        Sized_dwarf_line_info<64, false> reader(r.object);
        std::vector<std::string> others;
        for (const auto& [shndx, offset] : places) {
          std::string text = reader.addr2line(shndx, static_cast<off_t>(offset), &others);
          if (!text.empty())
            EXPECT_TRUE(std::regex_match(text, sound)) << "byte " << at << " = " << int(value) << ": " << text;
        }
        EXPECT_EQ(env.errors().error_count(), 0);
      }
    }
  }
}

}  // namespace
}  // namespace quarry
