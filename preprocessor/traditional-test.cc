// Traditional mode end to end through prepx-probe -E (directives read
// through the scanned line, comments, the #if states, line notes, the
// attribute built-in), and the definition text and skipping directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preprocessor/probe-expand.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

// Feeds short sources to the macro expander in traditional mode and compares the text and
// diagnostics it produces with exact expected strings. Table rows go through run_cases, which
// expands each one against the same two headers on disk. The last test instead drives a reader
// directly, since it checks how stored definitions are spelled, which expanded output does not
// show.
struct Case {
  const char* name;
  std::string source;
  std::string out;
  std::string err;
  // Defaulted so that most rows can stop after the expected diagnostics.
  std::vector<std::string> args = {};
};

// Headers every case may include: "q.h" by quotes, <b.h> by -I.
void run_cases(const std::vector<Case>& cases) {
  test_support::Temp_dir dir;
  dir.write("q.h", "int quoted;\n");
  dir.write("b.h", "int angled;\n");
  for (const Case& c : cases) {
    // A row's own switches are appended to these, so each row runs in traditional mode with the
    // header directory searched.
    std::vector<std::string> args = {"-set", "traditional=1", "-I", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    probe_expand::Output o = probe_expand::expand_in(dir, c.source, args);
    // A mismatch does not stop the loop, so the row's name is what identifies the failure.
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

TEST(Traditional, Directives) {
  const std::string deprecated =
      "t.c:2:0: warning[1]: #assert is a deprecated ORX extension\n"
      "t.c:3:0: warning[1]: assertions are a deprecated extension\n";
  // The operand rows define the operand's own name as a macro: were b replaced by nope after
  // "defined", the test would be false and "yes" would vanish.
  run_cases({
      {"#if expands its line", "#define A 1\n#if A == 1\nyes\n#else\nno\n#endif\n", "yes\n", ""},
      {"#include of a macro", "#define H \"q.h\"\n#include H\n", "int quoted;\n", ""},
      {"angle-bracket name is not expanded", "#define b nope\n#include <b.h>\n", "int angled;\n", ""},
      {"defined and __has_include__ keep their operands",
       "#define b nope\n#if defined(b) && defined b && __has_include__(<b.h>)\nyes\n#endif\n", "yes\n", ""},
      {"assertion answers are not expanded", "#define arm x86\n#assert machine(arm)\n#if #machine(arm)\nyes\n#endif\n",
       "yes\n", deprecated},
      {"skipped group", "#if 0\n#define Y 1\ndon't\n#else\nelse\n#endif\nY\n", "else\nY\n", ""},
      {"#undef", "#define A\n#undef A\n#ifdef A\nbad\n#endif\nok\n", "ok\n", ""},
      {"null and unknown directives", "#\n# junk\nx\n", "x\n",
       "t.c:2:0: error[0]: invalid preprocessing directive #junk\n"},
      {"assembler keeps unknown words",
       "# comment here\n# 33\n#define Z 9\nZ\n",
       "# comment here\n# 33\n9\n",
       "",
       {"-lang=15"}},
      {"a comment opened inside an include's name", "#include </*\nx\n", "x\n",
       "t.c:1:0: error[0]: unterminated comment\nt.c:1:0: error[0]: missing terminating > character\n"
       "t.c:2:2: error[0]: empty filename in #include\n"},
      {"a refused definition still takes its line", "#define 1 junk\nafter\n", "after\n",
       "t.c:1:0: error[0]: macro names must be identifiers\n"},
  });
}

TEST(Traditional, Invocations) {
  // Six uses of 64 characters and five spaces give 389 bytes from one argument, so room must be
  // counted per use, not per argument.
  std::string arg(64, 'a');
  // Each line break inside the arguments becomes one space, hence "[ one| two]". The #undef row
  // still expands its first call because the definition is held from the moment the name is met.
  run_cases({
      {"a name alone at a line's end", "#define f(x) [x]\nf\n(2) tail\nf\nnext\n", "[2] tail\nf\nnext\n", ""},
      {"an argument used many times", "#define D(x) x x x x x x\nD(" + arg + ")\n",
       arg + " " + arg + " " + arg + " " + arg + " " + arg + " " + arg + "\n", ""},
      {"a conditional between the arguments", "#define f(a,b) [a|b]\nf(\n#if 1\none,\n#else\nzero,\n#endif\ntwo) end\n",
       "[ one| two] end\n", ""},
      {"the macro undefined between its arguments", "#define f(a,b) [a|b]\nf(1,\n#undef f\n2) after\nf(3)\n",
       "[1| 2] after\nf(3)\n", ""},
      {"a wrong count keeps the call", "#define g(a,b) a+b\ng(1) end\n", "g(1) end\n",
       "t.c:2:0: error[0]: macro \"g\" requires 2 arguments, but only 1 given\n"},
      {"an unterminated call stays", "#define g(a,b) a+b\ng(1,\n", "g(1,\n",
       "t.c:2:0: error[0]: unterminated argument list invoking macro \"g\"\n"},
      {"quotes of an argument inside a string", "#define S(x) \"x\"\nS(\"b\\n\")\n", "\"\\\"b\\\\n\\\"\"\n", ""},
      {"parentheses inside quotes", "#define f(x) [x]\n'a(' f(1)\nx = \"f(1)\"\n", "'a(' [1]\nx = \"f(1)\"\n", ""},
      {"the attribute built-in",
       "q __has_attribute(  nodiscard  ) z\n#define P __has_attribute\nP(x) w\n",
       "q 1 z\n1 w\n",
       "",
       {"-builtins"}},
  });
}

TEST(Traditional, CommentsAndLines) {
  std::vector<std::string> keep = {"-keep-comments"};
  run_cases({
      {"comment dropped", "a /* c */ b\n", "a  b\n", ""},
      {"comment kept", "a /* c */ b\n", "a /* c */ b\n", "", keep},
      {"comment over two lines", "a /* x\ny */ b\n__LINE__\n", "a  b\n3\n", "", {"-builtins"}},
      {"comment over two lines kept", "a /* x\ny */ b\n", "a /* x\ny */ b\n", "", keep},
      {"unterminated comment closed", "/* open\n", "/* open*/\n", "t.c:1:0: error[0]: unterminated comment\n", keep},
      {"a comment between name and arguments", "#define f(x) [x]\nf /* c */ (1)\n", "[1]\n", ""},
      {"a comment in a directive", "#if 1 /* c\n */ + 1\nyes\n#endif\n", "yes\n", ""},
      {"a comment left open in a macro's text", "#define Q \"\n#define C Q\"/*\nC x\n", "\"\" x\n", ""},
      {"backslash-newline counts a line", "x \\\ny __LINE__\n__LINE__\n", "x y 2\n3\n", "", {"-builtins"}},
  });
}

TEST(Traditional, DefinitionTextAndSkipping) {
  test_reader::Reader t;
  t.o().traditional = 1;
  t.setup();
  t.push("#define m(x, y) x + \"y\"  y\n#define o  a  +  b\n#define e() z\n#define K 1\ndon't\n");
  // Definitions are recorded as their directives are run, so this has to come before the lookups
  // below.
  prepx_skip_to_end(t.r);
  auto text = [&](const char* name) {
    // A null result becomes "(null)", so a missing definition fails the comparison instead of
    // building a string from a null pointer.
    const unsigned char* s = prepx_macro_definition(t.r, prepx_intern(t.r, name, strlen(name)));
    return std::string(s ? reinterpret_cast<const char*>(s) : "(null)");
  };
  // Parameter names are put back between the stored pieces, even inside the string. The list loses
  // its space after the comma, while the two spaces before the last y survive.
  EXPECT_EQ(text("m"), "m(x,y) x + \"y\"  y");
  EXPECT_EQ(text("o"), "o a  +  b");
  // With no parameters the text is stored whole, so the "()" has to come from the function-like
  // flag.
  EXPECT_EQ(text("e"), "e() z");
  EXPECT_EQ(text("K"), "K 1");
  // The skipped text is scanned as text: the lone quote is no literal.
  EXPECT_EQ(t.diag_text(), "");
}

}  // namespace
