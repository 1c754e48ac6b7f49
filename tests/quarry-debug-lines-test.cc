// Source lines in whole links: objects compiled with -g name the file and
// line of a failing relocation or an undefined reference, and
// --detect-odr-violations compares the lines of two definitions of one
// inline function. Fixtures are compiled in their scratch directory, so the
// line tables name the sources as the user wrote them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::link_static;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

// Compiles FILE (already in DIR) with DIR as the working directory.
std::string compile_here(const Temp_dir& dir, const std::string& file, const std::vector<std::string>& flags) {
  const bool cxx = file.size() > 3 && file.compare(file.size() - 3, 3, ".cc") == 0;
  const std::string object = file.substr(0, file.rfind('.')) + ".o";
  std::string command = "cd '" + dir.path() + "' && " + test_support::require_tool(cxx ? "clang++" : "clang") +
                        " --target=aarch64-linux-gnu -fintegrated-as -fno-pic -c " + file + " -o " + object;
  for (const std::string& flag : flags) command += " " + flag;
  Command_result r = run({"sh", "-c", command});
  if (r.status != 0) throw std::runtime_error("fixture did not compile: " + command + "\n" + r.err);
  return dir.file(object);
}

// The place of an undefined reference and of a relocation that does not
// fit, in C of both DWARF versions and in assembler source.
TEST(QuarryDebugLines, MessagesNameTheSourceLine) {
  Temp_dir dir;
  dir.write("undefined.c",
            "void missing(void);\n"
            "void _start(void) {\n"
            "  missing();\n"
            "  for (;;) {}\n"
            "}\n");
  dir.write("overflow.s",
            "\t.text\n\t.globl _start\n\t.type _start, %function\n_start:\n"
            "\ttbz x0, #0, far_target\n\tret\n\t.size _start, .-_start\n"
            "\t.section .text.far, \"ax\"\n\t.space 0x10000\n"
            "\t.globl far_target\nfar_target:\n\tret\n");
  struct Case {
    const char* file;
    std::vector<std::string> flags;
    const char* expected;
  } cases[] = {
      {"undefined.c", {"-g", "-O1"}, "undefined.c:3: error: undefined reference to 'missing'\n"},
      {"undefined.c", {"-gdwarf-4", "-O1"}, "undefined.c:3: error: undefined reference to 'missing'\n"},
      {"undefined.c",
       {"-gdwarf-5", "-O0", "-ffunction-sections"},
       "undefined.c:3: error: undefined reference to 'missing'\n"},
      {"overflow.s", {"-g"}, "overflow.s:5: error: relocation overflow in R_AARCH64_TSTBR14\n"},
  };
  for (const Case& c : cases) {
    std::string trace = c.file;
    for (const std::string& flag : c.flags) trace += " " + flag;
    SCOPED_TRACE(trace);
    std::string object = compile_here(dir, c.file, c.flags);
    Command_result linked = link_static({"-o", dir.file("out"), object});
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(linked.err, c.expected) << linked.command;
  }
  // A place in data has no line even in a -g object: the symbol names it.
  dir.write("data.c",
            "extern int missing_var;\n"
            "int *pointer = &missing_var;\n"
            "void _start(void) { for (;;) {} }\n");
  std::string object = compile_here(dir, "data.c", {"-g", "-O1"});
  Command_result linked = link_static({"-o", dir.file("out"), object});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_EQ(linked.err, object + ":data.c:pointer: error: undefined reference to 'missing_var'\n");
}

// A relocation section of the line table whose size is no whole number of
// records: the line reader reports it and gives no line, so the place is
// named by its function, and the relocation pass reports the section too.
TEST(QuarryDebugLines, UnevenLineRelocationsFallBackToTheFunction) {
  Temp_dir dir;
  dir.write("uneven.c",
            "void missing(void);\n"
            "void _start(void) {\n"
            "  missing();\n"
            "  for (;;) {}\n"
            "}\n");
  std::string object = compile_here(dir, "uneven.c", {"-g", "-O1"});
  std::string bytes = test_support::read_file(object);
  test_support::Elf_file elf(bytes);
  const std::vector<test_support::Elf_section>& sections = elf.sections();
  size_t index = 0;
  while (index < sections.size() && sections[index].name != ".rela.debug_line") ++index;
  ASSERT_LT(index, sections.size()) << "no .rela.debug_line in " << object;
  ASSERT_GT(sections[index].size, 0u);
  // sh_size of that header, in the ELF64 little-endian layout.
  const uint64_t size_field = elf.read(0x28, 8) + index * 64 + 32;
  const uint64_t uneven = sections[index].size - 1;
  for (int i = 0; i < 8; ++i) bytes[size_field + i] = static_cast<char>(uneven >> (8 * i));
  test_support::write_file(object, bytes);

  Command_result linked = link_static({"-o", dir.file("out"), object});
  EXPECT_EQ(linked.status, 1) << linked.command;
  for (const std::string& message :
       {"error: " + object + ": reloc section size " + std::to_string(uneven) + " is not a multiple of reloc size 24",
        "\n" + object + ":uneven.c:function _start: error: undefined reference to 'missing'\n",
        "error: " + object + ": reloc section " + std::to_string(index) + " size " + std::to_string(uneven) +
            " uneven\n"})
    EXPECT_NE(linked.err.find(message), std::string::npos) << message << "\n" << linked.err;
}

// A symbol is reported undefined at most four times; the places of the
// references beyond those are never looked up (the location trace shows
// each line-table answer).
TEST(QuarryDebugLines, OnlyPrintedReportsLookUpTheirLine) {
  Temp_dir dir;
  dir.write("many.c",
            "void missing(int);\n"
            "void _start(void) {\n"
            "  missing(1);\n  missing(2);\n  missing(3);\n"
            "  missing(4);\n  missing(5);\n  missing(6);\n"
            "  for (;;) {}\n"
            "}\n");
  std::string object = compile_here(dir, "many.c", {"-g", "-O1"});
  Command_result linked = link_static({"--debug=location", "-o", dir.file("out"), object});
  EXPECT_EQ(linked.status, 1) << linked.command;
  std::string expected;
  for (int line = 3; line <= 6; ++line)
    expected += program_path("quarry") + ": do_pinmark: canonical result: many.c:" + std::to_string(line) + "\n" +
                "many.c:" + std::to_string(line) + ": error: undefined reference to 'missing'\n";
  EXPECT_EQ(linked.err, expected) << linked.command;
}

// Two definitions of one inline function whose sizes differ: reported when
// they come from different source lines, quiet when one header line made
// both (here at two optimisation levels).
TEST(QuarryDebugLines, OdrViolationsCompareDefinitionLines) {
  Temp_dir dir;
  dir.write("start.cc", "extern \"C\" void _start() { for (;;) {} }\n");
  dir.write("a.cc",
            "inline int shared(int x) { return x + 1; }\n"
            "int use_a(int x) { return shared(x); }\n");
  dir.write("b.cc",
            "// another definition\n"
            "inline int shared(int x) { return x * 3 + 7; }\n"
            "int (*keep_b)(int) = shared;\n");
  dir.write("one.h", "inline int shared(int x) { return x * 5 + 1; }\n");
  dir.write("c.cc", "#include \"one.h\"\nint use_c(int x) { return shared(x); }\n");
  dir.write("d.cc", "#include \"one.h\"\nint (*keep_d)(int) = shared;\n");
  const std::vector<std::string> o0 = {"-g", "-O0", "-fno-exceptions"};
  const std::vector<std::string> o2 = {"-g", "-O2", "-fno-exceptions"};
  const std::string start = compile_here(dir, "start.cc", o0);
  const std::string a = compile_here(dir, "a.cc", o0);
  const std::string b = compile_here(dir, "b.cc", o0);
  const std::string c = compile_here(dir, "c.cc", o0);
  const std::string d = compile_here(dir, "d.cc", o2);
  const std::string out = dir.file("prog");

  Command_result differ = link_static({"--detect-odr-violations", "-o", out, start, a, b});
  EXPECT_EQ(differ.status, 0) << differ.command << "\n" << differ.err;
  // The definition met second is compared first.
  EXPECT_EQ(differ.err, program_path("quarry") + ": warning: while linking " + out +
                            ": symbol 'shared(int)' defined in multiple places (possible ODR "
                            "violation):\n"
                            "  b.cc:2 from " +
                            b +
                            "\n"
                            "  a.cc:1 from " +
                            a + "\n");
  // Treated as an error when warnings are.
  Command_result fatal = link_static({"--detect-odr-violations", "--fatal-warnings", "-o", out, start, a, b});
  EXPECT_EQ(fatal.status, 1) << fatal.command << "\n" << fatal.err;

  // The location trace shows that both definitions were looked up.
  Command_result agree = link_static({"--detect-odr-violations", "--debug=location", "-o", out, start, c, d});
  EXPECT_EQ(agree.status, 0) << agree.command << "\n" << agree.err;
  const std::string looked_up = program_path("quarry") + ": do_pinmark: canonical result: ./one.h:1\n";
  EXPECT_EQ(agree.err, looked_up + looked_up);
  // Without the option nothing is compared.
  Command_result unasked = link_static({"-o", out, start, a, b});
  EXPECT_EQ(unasked.status, 0) << unasked.command;
  EXPECT_EQ(unasked.err, "");
}

// A shared library's definition of the name is no site to compare: it has
// no line tables of its own, and the link goes on as without the option.
TEST(QuarryDebugLines, OdrCheckPassesOverSharedLibraryDefinitions) {
  Temp_dir dir;
  dir.write("start.cc", "extern \"C\" void _start() { for (;;) {} }\n");
  dir.write("a.cc",
            "inline int shared(int x) { return x + 1; }\n"
            "int use_a(int x) { return shared(x); }\n");
  dir.write("b.cc",
            "// another definition\n"
            "inline int shared(int x) { return x * 3 + 7; }\n"
            "int (*keep_b)(int) = shared;\n");
  const std::vector<std::string> flags = {"-g", "-O0", "-fno-exceptions"};
  const std::string start = compile_here(dir, "start.cc", flags);
  const std::string a = compile_here(dir, "a.cc", flags);
  const std::string b = compile_here(dir, "b.cc", {"-g", "-O0", "-fno-exceptions", "-fPIC"});
  const std::string lib = dir.file("libb.so");
  Command_result made = test_support::quarry({"-shared", "-o", lib, b});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  const std::string out = dir.file("prog");
  for (const auto& order : {std::vector<std::string>{start, a, lib}, std::vector<std::string>{start, lib, a}}) {
    std::vector<std::string> args = {"--detect-odr-violations", "-o", out};
    args.insert(args.end(), order.begin(), order.end());
    Command_result linked = test_support::quarry(args);
    EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(linked.err, "") << linked.command;
  }
}

}  // namespace
