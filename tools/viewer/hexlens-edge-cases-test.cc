// hexlens on what real files brought: clang objects of many targets whose
// debug sections carry relocations the display cannot apply, DWARF 5 split
// units, property notes, unwind tables of functions at a section's start,
// and archives cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

using namespace test_support;

namespace {

Command_result hexlens(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"timeout", "20", program_path("hexlens")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, "", {"LC_ALL=C"});
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string member_header(const std::string& name, const std::string& size) {
  auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) + field(size, 10) + "`\n";
}

TEST(HexlensArchives, AnIndexCutShortFailsWithoutTheIndexOptionToo) {
  Temp_dir dir;
  std::string path = dir.write("cut.a", "!<arch>\n" + member_header("/", "9999999999"));
  for (const char* option : {"-a", "-h", "-c"}) {
    auto r = hexlens({option, path});
    EXPECT_EQ(r.status, 1) << option << "\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "cut.a: failed to")) << option << "\n" << r.err;
  }
}

// A thread-local variable's location is a DTP-relative offset whose
// relocation the display has no rule for: the section is shown with that
// field as stored, after one warning, instead of vanishing.
TEST(HexlensDebugRelocations, ThreadLocalOffsetsLeaveTheSectionShown) {
  Temp_dir dir;
  const char* tls = "_Thread_local int t = 1;\nint get(void) { return t; }\n";
  for (const char* triple : {"x86_64-linux-gnu", "arm-linux-gnueabihf", "i686-linux-gnu", "mips-linux-gnu",
                             "powerpc64le-linux-gnu", "riscv64-linux-gnu", "s390x-linux-gnu", "sparc64-linux-gnu"}) {
    SCOPED_TRACE(triple);
    std::string object = compile_fixture(dir, triple, Lang::c, tls, std::string("tls-") + triple, {"-g"});
    auto r = hexlens({"-wi", object});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "DW_TAG_variable")) << r.out;
    EXPECT_TRUE(contains(r.out, "DW_TAG_subprogram")) << r.out;
    // One line of warning at most, whatever the number of such fields.
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  std::string split = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, tls, "split", {"-g", "-gsplit-dwarf"});
  auto r = hexlens({"--debug-dump=addr", split});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Contents of the .debug_addr section:")) << r.out;
  EXPECT_TRUE(contains(r.out, "\t1:\t")) << r.out;
}

// A split unit's macros index the .dwo's own string tables.
TEST(HexlensDebugDump, SplitUnitMacrosTakeTheirStringsFromTheDwo) {
  Temp_dir dir;
  compile_fixture(dir, "x86_64-linux-gnu", Lang::c, "#define ANSWER 42\n#undef ANSWER\nint x;\n", "macros",
                  {"-g", "-gdwarf-5", "-gsplit-dwarf", "-fdebug-macro"});
  auto r = hexlens({"--debug-dump=macro", dir.file("macros.dwo")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       " DW_MACRO_define_strx - lineno : 1 macro : ANSWER 42\n"
                       " DW_MACRO_undef_strx - lineno : 2 macro : ANSWER\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "<no .debug_str_offsets")) << r.out;
}

// DWARF 5 names the primary source file as the compiler was given it; an
// absolute name is not joined to the compilation directory again.
TEST(HexlensDebugDump, AnAbsoluteFirstFileIsTheUnitsWholeName) {
  Temp_dir dir;
  std::string source = dir.write("whole.c", "int f(int a) { return a + 1; }\n");
  std::string object = dir.file("whole.o");
  auto cc = run({require_tool("clang"), "--target=aarch64-linux-gnu", "-fintegrated-as", "-g", "-gdwarf-5", "-c",
                 source, "-o", object});
  ASSERT_EQ(cc.status, 0) << cc.err;
  auto r = hexlens({"-wL", object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\nCU: " + source + ":\n")) << r.out;
}

// Layouts that are hexlens's output interface as designed, kept where a
// real file shows them: the wide relocation listing gives the type name 22
// columns; opcode 0x2d of the call-frame program has one name on every
// machine; an entry without instructions prints no row; the ARM unwind
// listing names only functions whose symbol value is not 0.
TEST(HexlensLayouts, FixedColumnsAndNamesAsDesigned) {
  Temp_dir dir;
  std::string page = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, "extern int gv;\nint r(void) { return gv; }\n",
                                     "page", {"-fno-pic"});
  auto r = hexlens({"-r", "-W", page});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, " R_AARCH64_ADR_PREL_PG_ 0000000000000000 gv + 0\n")) << r.out;

  std::string pac = compile_fixture(dir, "aarch64-linux-gnu", Lang::c,
                                    "extern int g(int);\nint f(int a) { return g(a) + 1; }\n"
                                    "int leaf(int a) { return a + 1; }\n",
                                    "pac", {"-O2", "-mbranch-protection=pac-ret"});
  r = hexlens({"-wf", pac});
  EXPECT_TRUE(contains(r.out, "  DW_CFA_GNU_window_save\n")) << r.out;
  r = hexlens({"-wF", pac});
  EXPECT_TRUE(contains(r.out, " FDE cie=00000000 pc=0000000000000020..0000000000000028\n\n")) << r.out;

  std::string arm = compile_fixture(dir, "armv7a-linux-gnueabihf", Lang::c,
                                    "extern int g(int);\nint f(int a) { return g(a) + 1; }\n"
                                    "int h(int a) { return g(a) * 2; }\n",
                                    "unwind", {"-O2"});
  r = hexlens({"-u", arm});
  EXPECT_TRUE(contains(r.out, "\n0x0: 0x1 [cantunwind]\n\n0x10 <h>: 0x1 [cantunwind]\n")) << r.out;
}

}  // namespace
