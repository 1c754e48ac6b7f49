// dissect -g and -e end to end on objects whose stab sections the test
// writes itself: a list of entries becomes .stab/.stabstr directives that
// clang assembles, so each case shows its own bytes. Damaged copies of the
// sections give messages, never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Temp_dir;

// One 12-byte stab entry without its string index, which stab_sections works out from the string.
// A test lists entries in file order, stab_sections turns them into directives, assemble makes an
// object of those, and dissect dumps it.
struct Stab {
  int type;
  int desc;
  uint32_t value;
  // A backslash at the end means that the string goes on in the next entry.
  std::string string;
};

// N_ types used below.
enum : int {
  GSYM = 0x20,
  FUN = 0x24,
  STSYM = 0x26,
  OPT = 0x3c,
  SLINE = 0x44,
  SO = 0x64,
  LSYM = 0x80,
  PSYM = 0xa0,
  LBRAC = 0xc0,
  RBRAC = 0xe0,
};

// Makes an assembler string literal. A quote or backslash gets a backslash in front, so the mark
// of a continued string, one backslash at its end, reaches the section as one byte and does not
// escape the closing quote.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One stab section and its string section: a header entry whose value is
// the size of the strings, then the entries, each string at its own offset.
std::string stab_sections(const std::vector<Stab>& entries, const std::string& stab_name = ".stab",
                          const std::string& string_name = ".stabstr") {
  // The string section opens with a zero byte, so real strings begin at offset 1 and index 0 stays
  // free for entries that have none.
  std::string stabs, strings = "\t.byte 0\n";
  uint32_t offset = 1;
  char line[200];
  for (const Stab& e : entries) {
    uint32_t strx = 0;
    if (!e.string.empty()) {
      strx = offset;
      // The zero that .asciz adds counts too: "/src/" sits at 1 and takes 6 bytes, so "t.c" lands
      // at 7 and the string after it at 11.
      offset += uint32_t(e.string.size()) + 1;
      strings += "\t.asciz " + quoted(e.string) + "\n";
    }
    // The directives leave the byte order to the assembler, so the same text serves both triples.
    // The fields add up to 4 + 1 + 1 + 2 + 4 = 12 bytes, the stride by which the corrupt-index
    // test finds an entry.
    snprintf(line, sizeof line, "\t.4byte %u\n\t.byte %d, 0\n\t.2byte %d\n\t.4byte %u\n", strx, e.type, e.desc,
             e.value);
    stabs += line;
  }
  // Formatted after the loop, because only now does offset hold the full size of the strings,
  // though the header goes in front of the entries. Its count leaves out the header itself.
  snprintf(line, sizeof line, "\t.4byte 0\n\t.byte 0, 0\n\t.2byte %zu\n\t.4byte %u\n", entries.size(), offset);
  return "\t.section " + quoted(stab_name) + ",\"\",%progbits\n" + line + stabs + "\t.section " + quoted(string_name) +
         ",\"\",%progbits\n" + strings;
}

std::string assemble(const Temp_dir& dir, const std::string& name, const std::string& text,
                     const std::string& triple = "aarch64-linux-gnu") {
  std::string s = dir.write(name + ".s", text);
  std::string o = dir.file(name + ".o");
  auto r = test_support::run(
      {test_support::require_tool("clang"), "--target=" + triple, "-fintegrated-as", "-c", s, "-o", o});
  // This throws because gtest's ASSERT macros return without a value, which a function returning a
  // string cannot do. The exception still fails the test and carries clang's messages.
  if (r.status != 0) throw std::runtime_error(r.err);
  return o;
}

test_support::Command_result dissect(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("dissect"));
  // The C locale keeps messages untranslated, as the tests compare them word for word.
  return test_support::run(args, "", {"LC_ALL=C"});
}

// main is 4 bytes of ret and 20 of space, 0x18 in all, which is the end address used in
// program_stabs. counter follows one word of .data, so its symbol has the value 4; that is where
// the 0x4 in the expected output comes from, as the stab's own value is 0.
const char* code_and_data = R"(
	.text
	.globl main
main:
	ret
	.space 20
	.data
	.p2align 2
	.word 0
	.globl counter
counter:
	.word 7
)";

// Order matters here. Types 1 to 3 are defined before the entries that use them, and a block's
// variables come before its LBRAC, so p is printed inside the inner braces. The closing FUN and SO
// carry 0x18, where main ends.
std::vector<Stab> program_stabs() {
  return {
      {SO, 0, 0, "/src/"},
      {SO, 0, 0, "t.c"},
      {OPT, 0, 0, "gcc2_compiled."},
      {LSYM, 0, 0, "int:t1=r1;-2147483648;2147483647;"},
      {LSYM, 0, 0, "char:t2=r2;0;127;"},
      {LSYM, 0, 0, "point:T3=s8x:1,0,32;y:1,32,32;;"},
      {LSYM, 0, 0, "color:T4=ered:0,green:1,blue:4,;"},
      {GSYM, 0, 0, "counter:G1"},
      {STSYM, 0, 0x10, "hidden:S5=*2"},
      {FUN, 0, 0, "main:F1"},
      {PSYM, 0, 8, "argc:p1"},
      {SLINE, 3, 0, ""},
      {LSYM, 0, 12, "p:3"},
      {LBRAC, 0, 0, ""},
      {SLINE, 4, 8, ""},
      {RBRAC, 0, 0x10, ""},
      {FUN, 0, 0x18, ""},
      {SO, 0, 0x18, ""},
  };
}

// Both byte orders: the entries are read in the file's own.
TEST(DissectStabsModel, DebuggingPrintsCLikeDeclarations) {
  for (const char* triple : {"aarch64-linux-gnu", "aarch64_be-linux-gnu"}) {
    Temp_dir dir;
    std::string o = assemble(dir, "prog", code_and_data + stab_sections(program_stabs()), triple);
    bool big = std::string(triple).find("_be") != std::string::npos;
    auto r = dissect({"-g", o});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The ranges choose the integer types: -2147483648 to 2147483647 becomes int32 and 0 to 127
    // becomes int8. Of the enumerators only blue shows a value, since 0 and 1 follow from the
    // position and 4 does not.
    EXPECT_EQ(r.out, "\n" + o + ":     file format " + (big ? "elf64-bigaarch64" : "elf64-littleaarch64") +
                         "\n\n"
                         "/src/t.c:\n"
                         "typedef int32 int;\n"
                         "typedef int8 char;\n"
                         "struct point { /* size 8 id 1 */\n"
                         "  int x; /* bitsize 32, bitpos 0 */\n"
                         "  int y; /* bitsize 32, bitpos 32 */\n"
                         "};\n"
                         "enum color { red, green, blue = 4 };\n"
                         "int counter /* 0x4 */;\n"
                         "static char *hidden /* 0x10 */;\n"
                         "int main (int argc /* 0x8 */)\n"
                         "{ /* 0x0 */\n"
                         "  { /* 0x0 */\n"
                         "    struct point /* id 1 */ p /* 0xc */;\n"
                         "    /* file /src/t.c line 3 addr 0x0 */\n"
                         "    /* file /src/t.c line 4 addr 0x8 */\n"
                         "  } /* 0x10 */\n"
                         "} /* 0x18 */\n");
  }
}

TEST(DissectStabsModel, DebuggingTagsPrintsATagsFile) {
  Temp_dir dir;
  std::string o = assemble(dir, "prog", code_and_data + stab_sections(program_stabs()));
  auto r = dissect({"-e", o});
  ASSERT_EQ(r.status, 0) << r.err;
  // Members and enumerators get lines of their own that name their parent, while argc appears only
  // within main's type. The file: field marks hidden as static.
  EXPECT_EQ(r.out,
            "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
            "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n"
            "!_TAG_PROGRAM_AUTHOR\tArno Velt, Mira Dosk and others\t//\n"
            "!_TAG_PROGRAM_NAME\tdissect\t/From Corvid Tessella/\n"
            "int\t/src/t.c\t0;\"\tkind:t\ttype:int32\n"
            "char\t/src/t.c\t0;\"\tkind:t\ttype:int8\n"
            "point\t/src/t.c\t0;\"\tkind:s\n"
            "x\t/src/t.c\t0;\"\tkind:m\ttype:int\tstruct:point\taccess:public\n"
            "y\t/src/t.c\t0;\"\tkind:m\ttype:int\tstruct:point\taccess:public\n"
            "color\t/src/t.c\t0;\"\tkind:e\ttype:enum color { red, green, blue = 4 }\n"
            "red\t/src/t.c\t0;\"\tkind:g\tenum:color\tvalue:0\n"
            "green\t/src/t.c\t0;\"\tkind:g\tenum:color\tvalue:1\n"
            "blue\t/src/t.c\t0;\"\tkind:g\tenum:color\tvalue:4\n"
            "counter\t/src/t.c\t0;\"\tkind:v\ttype:int\n"
            "hidden\t/src/t.c\t0;\"\tkind:v\ttype:char *\tfile:\n"
            "main\t/src/t.c\t??;\"\tkind:f\ttype:int main(int argc)\n"
            "p\t/src/t.c\t0;\"\tkind:v\ttype:struct point\n");
}

TEST(DissectStabsModel, WithoutStabsTheDwarfDumpStandsIn) {
  Temp_dir dir;
  std::string o =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int v = 1;\n", "plain.o", {"-g"});
  auto r = dissect({"-g", o});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Contents of the .debug_info section"), std::string::npos) << r.out;
}

TEST(DissectStabsModel, ContinuedStringsAndSecondSectionPairShareOneReader) {
  Temp_dir dir;
  // The two entries join to s:T2=s8a:1,0,32;b:1,32,32;; before they are parsed. The second pair
  // has its own header and offsets, yet w uses type 2 from the first pair, so the types must
  // outlast one section. No symbol w exists, so its address stays 0.
  std::string text = code_and_data +
                     stab_sections({{SO, 0, 0, "t.c"},
                                    {LSYM, 0, 0, "int:t1=r1;-2147483648;2147483647;"},
                                    {LSYM, 0, 0, "s:T2=s8a:1,0,32;\\"},
                                    {LSYM, 0, 0, "b:1,32,32;;"}}) +
                     stab_sections({{GSYM, 0, 0, "w:G2"}}, "LC_SYMTAB.stabs", "LC_SYMTAB.stabstr");
  std::string o = assemble(dir, "join", text);
  auto r = dissect({"-g", o});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("t.c:\n"
                       "typedef int32 int;\n"
                       "struct s { /* size 8 id 1 */\n"
                       "  int a; /* bitsize 32, bitpos 0 */\n"
                       "  int b; /* bitsize 32, bitpos 32 */\n"
                       "};\n"
                       "struct s /* id 1 */ w /* 0x0 */;\n"),
            std::string::npos)
      << r.out;
}

TEST(DissectStabsModel, AFailingEntryShowsTheLastSixteen) {
  Temp_dir dir;
  std::vector<Stab> entries = {{SO, 0, 0, "t.c"}};
  // With the SO and the bad entry there are 19 entries, so the last sixteen are v3 to v17 and the
  // bad one. Both desc and value carry i, shown in decimal and in hex: v17 gives 17 and
  // 0000000000000011.
  for (int i = 1; i <= 17; ++i) entries.push_back({LSYM, i, uint32_t(i), "v" + std::to_string(i) + ":(0,-1)"});
  entries.push_back({LSYM, 0, 0x99, "bad:Q"});
  std::string o = assemble(dir, "bad", code_and_data + stab_sections(entries));
  auto r = dissect({"-g", o});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = "Bad stab: bad:Q\nLast stabs entries before error:\nn_type n_desc n_value  string\n";
  char line[100];
  for (int i = 3; i <= 17; ++i) {
    snprintf(line, sizeof line, "LSYM   %-6d %016x v%d:(0,-1)\n", i, i, i);
    expected += line;
  }
  expected += "LSYM   0      0000000000000099 bad:Q\n";
  EXPECT_EQ(r.err, expected);
  // Without a model the DWARF dump ran instead (there is none to show).
  EXPECT_EQ(r.out.find("t.c:"), std::string::npos) << r.out;
}

TEST(DissectStabsModel, CorruptStringIndexesAreReportedAndSkipped) {
  Temp_dir dir;
  std::string text =
      code_and_data +
      stab_sections(
          {{SO, 0, 0, "t.c"}, {LSYM, 0, 0, "x:(0,-1)"}, {LSYM, 0, 0, "y:(0,-1)\\"}, {LSYM, 0, 0, "z:(0,-1)"}});
  std::string o = assemble(dir, "strx", text);
  test_support::Elf_file elf = test_support::Elf_file::load(o);
  const test_support::Elf_section* stab = elf.section(".stab");
  ASSERT_NE(stab, nullptr);
  std::string bytes = test_support::read_file(o);
  // Entry 1 (x) and entry 3 (z, the continuation of y) point far away.
  for (int entry : {2, 4}) bytes[stab->offset + 12 * entry + 3] = char(0x7f);
  std::string damaged = dir.write("strx-bad.o", bytes);
  auto r = dissect({"-g", damaged});
  ASSERT_EQ(r.status, 0) << r.err;
  // The header counts as entry 0, so x is entry 2 and z is entry 4. The index of x was 5, after
  // the zero byte and the four bytes of "t.c"; with 0x7f as its top byte it reads 0x7f000005.
  EXPECT_EQ(r.err, damaged + ": .stab: stab entry 2 is corrupt, strx = 0x7f000005, type = 128\n" + damaged +
                       ": .stab: stab entry 4 is corrupt\n");
  // x is dropped, but y keeps what its own entry held. The type (0,-1) has no defining entry and
  // still prints as int.
  EXPECT_NE(r.out.find("t.c:\ntypedef int32 int;\nint y /* 0x0 */;\n"), std::string::npos) << r.out;
}

// Every byte of the sections replaced in turn: each run ends with a status
// of its own and no crash or sanitizer report.
TEST(DissectStabsModel, MutatedSectionsNeverCrash) {
  Temp_dir dir;
  std::vector<Stab> entries = program_stabs();
  // Adds class syntax, which the C entries do not reach. It goes in after point because it refers
  // to type 3, and point defines that.
  entries.insert(entries.begin() + 6, {LSYM, 0, 0, "A:Tt6=s8!1,020,3;x:/21,0,32;f::7=##1;:i;2B*1;6;;~%6;"});
  std::string o = assemble(dir, "prog", code_and_data + stab_sections(entries));
  test_support::Elf_file elf = test_support::Elf_file::load(o);
  std::string original = test_support::read_file(o);
  const char replacements[] = {'\0', ':', '(', '=', '\\', '9', ';', 'x', '\xff'};
  for (const char* name : {".stab", ".stabstr"}) {
    const test_support::Elf_section* s = elf.section(name);
    ASSERT_NE(s, nullptr);
    for (uint64_t i = 0; i < s->size; ++i) {
      std::string bytes = original;
      char& b = bytes[s->offset + i];
      // name[5] is the terminator only for ".stab". Its binary fields get the inverted byte; the
      // strings get characters that mostly have a meaning in stab syntax, taken in rotation by
      // offset.
      b = name[5] == '\0' ? char(~b) : replacements[i % sizeof replacements];
      std::string path = dir.write("m.o", bytes);
      // Even offsets run -g and odd ones -e. The nine replacements are an odd number, so each of
      // them comes round under both options.
      auto r = dissect({i % 2 ? "-e" : "-g", path});
      ASSERT_TRUE(r.status == 0 || r.status == 1) << name << " byte " << i << ": " << r.status << "\n" << r.err;
      ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << name << " byte " << i << "\n" << r.err;
      ASSERT_EQ(r.err.find("runtime error"), std::string::npos) << name << " byte " << i << "\n" << r.err;
    }
  }
}

}  // namespace
