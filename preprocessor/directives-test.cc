// Directives and #if expressions end to end through prepx-probe -E, and
// the guard detection, line maps, pragma registry and _Pragma directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preprocessor/directives.h"
#include "preprocessor/probe-expand.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

using probe_expand::expand;
using probe_expand::File;
using probe_expand::Output;

struct Case {
  const char* name;
  std::string source;
  std::string out;
  std::string err;
  std::vector<std::string> args = {};
  std::vector<File> files = {};
};

// EXPECT is used rather than ASSERT, so one wrong row still leaves its other half and the later
// rows checked. The row's name tells them apart in the report.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Output o = expand(c.source, c.args, c.files);
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

// "#if EXPR" followed by "yes", so that the output says which way it went.
std::string test_if(const std::string& expression) { return "#if " + expression + "\nyes\n#else\nno\n#endif\n"; }

// Columns count from 1 and "#if " takes four, so an expression built by test_if starts at column
// 5: in 1/0 the division is reported at column 6. An empty err also matters, as it states that the
// case must be silent.
TEST(IfExpressions, Values) {
  // Arithmetic is 64 bits wide. 1 << 63 lands on the sign bit and is negative, 1 << 64 shifts
  // everything out; both count as overflow when signed, while the unsigned shift is silent. A
  // negative count turns the direction round, so 4 << -1 is 4 >> 1, which is 2. In -1 < 0u the
  // left side becomes the largest unsigned value, hence "no". The most negative number is written
  // as -9223372036854775807 - 1 because its positive counterpart does not fit a signed value.
  run_cases({
      {"empty", "#if\n#endif\n", "", "t.c:1:4: error[0]: #if with no expression\n"},
      {"empty #elif", "#if 0\n#elif\n#endif\n", "", "t.c:2:6: error[0]: #elif with no expression\n"},
      {"conditional", test_if("(1 ? 2 : 3) == 2"), "yes\n", ""},
      {"skipped branch is silent", test_if("(0 ? 1/0 : 5) == 5"), "yes\n", ""},
      {"skipped && operand is silent", test_if("0 && 1/0"), "no\n", ""},
      {"skipped || operand is silent", test_if("1 || 1/0"), "yes\n", ""},
      {"division by zero leaves the left operand", test_if("1/0"), "yes\n",
       "t.c:1:6: error[0]: division by zero in #if\n"},
      {"sign change",
       test_if("-1 < 0u"),
       "no\n",
       "t.c:1:5: warning[0]: the left operand of \"<\" changes sign when promoted\n",
       {"-set", "warn_num_sign_change=1"}},
      {"sign change of the right operand",
       test_if("0u > -1"),
       "no\n",
       "t.c:1:10: warning[0]: the right operand of \">\" changes sign when promoted\n",
       {"-set", "warn_num_sign_change=1"}},
      {"sign change not asked for", test_if("-1 < 0u"), "no\n", ""},
      {"1 << 63 overflows to negative", test_if("(1 << 63) < 0"), "yes\n",
       "t.c:1:13: pedantic[0]: integer overflow in preprocessor expression\n"},
      {"1 << 64", test_if("(1 << 64) == 0"), "yes\n",
       "t.c:1:13: pedantic[0]: integer overflow in preprocessor expression\n"},
      {"unsigned shift out", test_if("(1u << 64) == 0"), "yes\n", ""},
      {"arithmetic right shift", test_if("(-1 >> 1) == -1"), "yes\n", ""},
      {"negative count shifts the other way", test_if("(4 << -1) == 2 && (4 >> -1) == 8"), "yes\n", ""},
      {"signed division", test_if("7 / -2 == -3 && 7 % -2 == 1 && -7 % 2 == -1"), "yes\n", ""},
      {"most negative divided by -1", test_if("(-9223372036854775807 - 1) / -1 < 0"), "yes\n",
       "t.c:1:37: pedantic[0]: integer overflow in preprocessor expression\n"},
      {"most negative negated", test_if("-(-9223372036854775807 - 1) < 0"), "yes\n",
       "t.c:1:33: pedantic[0]: integer overflow in preprocessor expression\n"},
      {"multiplication overflow", test_if("4294967296 * 4294967296 == 0"), "yes\n",
       "t.c:1:29: pedantic[0]: integer overflow in preprocessor expression\n"},
      {"unsigned wraps silently", test_if("0u - 1 == 18446744073709551615u"), "yes\n", ""},
      {"bitwise and compare",
       test_if("(6 & 3) == 2 && (6 | 1) == 7 && (6 ^ 5) == 3 && ~0 == -1 && 2 >= 2 && 1 <= 0 == 0"), "yes\n", ""},
      {"unary operators", test_if("!0 == 1 && -(-3) == 3 && +4 == 4"), "yes\n", ""},
      {"character constants", test_if("'a' == 97 && '\\377' < 0"), "yes\n", ""},
      {"undefined name",
       test_if("X"),
       "no\n",
       "t.c:1:5: warning[13]: \"X\" is not defined, evaluates to 0\n",
       {"-set", "warn_undef=1"}},
      {"true in C++", test_if("true && !false"), "yes\n", "", {"-lang=9"}},
      {"true in C", test_if("true"), "no\n", ""},
      {"defined", "#define D\n" + test_if("defined D && defined(D) && !defined E"), "yes\n", ""},
      {"macros expand", "#define TWO 2\n" + test_if("TWO * TWO == 4"), "yes\n", ""},
      {"has_include", test_if("__has_include__(\"h.h\") && !__has_include__(\"n.h\")"), "yes\n", "", {}, {{"h.h", ""}}},
      {"has_include without a name", test_if("__has_include__(1)"), "no\n",
       "t.c:1:21: error[0]: operator \"__has_include__\" requires a header string\n"},
  });
}

// A condition that cannot be parsed counts as false, so these rows keep the #else group and print
// "no" besides the error.
TEST(IfExpressions, ParseErrors) {
  // Errors about something absent at the end of the line point just past the last token: "1 +"
  // fills columns 5 to 7 and is reported at 8, "defined(X" ends at 13 and is reported at 14. An
  // unclosed parenthesis is reported where it was opened, column 5. The row with "defined" from a
  // macro is not an error: X is undefined, so the answer is an ordinary "no" with a portability
  // note at the place where D is used.
  run_cases({
      {"missing binary operator", test_if("1 2"), "no\n",
       "t.c:1:7: error[0]: missing binary operator before token \"2\"\n"},
      {"missing expression in parentheses", test_if("()"), "no\n",
       "t.c:1:6: error[0]: missing expression between '(' and ')'\n"},
      {"no right operand", test_if("1 +"), "no\n", "t.c:1:8: error[0]: operator '+' has no right operand\n"},
      {"no left operand", test_if("* 1"), "no\n", "t.c:1:5: error[0]: operator '*' has no left operand\n"},
      {"missing (", test_if("1)"), "no\n", "t.c:1:6: error[0]: missing '(' in expression\n"},
      {"missing )", test_if("(1"), "no\n", "t.c:1:5: error[0]: missing ')' in expression\n"},
      {"colon without query", test_if("1 : 2"), "no\n", "t.c:1:7: error[0]:  ':' without preceding '?'\n"},
      {"query without colon", test_if("1 ? 2"), "no\n", "t.c:1:10: error[0]: '?' without following ':'\n"},
      {"invalid token", test_if("1 = 1"), "no\n",
       "t.c:1:7: error[0]: token \"=\" is not valid in preprocessor expressions\n"},
      {"string", test_if("\"s\""), "no\n",
       "t.c:1:5: error[0]: token \"\"s\"\" is not valid in preprocessor expressions\n"},
      {"floating", test_if("1.5"), "no\n", "t.c:1:5: error[0]: floating constant in preprocessor expression\n"},
      {"defined without a name", test_if("defined"), "no\n",
       "t.c:1:12: error[0]: operator \"defined\" requires an identifier\n"},
      {"defined ( without )", test_if("defined(X"), "no\n", "t.c:1:14: error[0]: missing ')' after \"defined\"\n"},
      {"defined of an operator name",
       test_if("defined and"),
       "no\n",
       "t.c:1:13: error[0]: operator \"defined\" requires an identifier\n"
       "t.c:1:13: error[0]: (\"and\" is an alternative token for \"&&\" in C++)\n",
       {"-lang=9"}},
      {"defined from a macro",
       "#define D defined X\n" + test_if("D"),
       "no\n",
       "t.c:2:5: pedantic[24]: this use of \"defined\" may not be portable\n",
       {"-set", "warn_expansion_to_defined=1"}},
  });
}

// Calls the evaluator directly, because the guard candidate it leaves in guard_ifndef_macro does
// not show in any output. A negated "defined" that makes up the whole condition sets it. "!X" does
// not, although it is true as well when X is undefined, and neither does a condition with more
// after the name.
TEST(IfExpressions, GuardForm) {
  struct Row {
    const char* line;
    bool sets_guard;
  } rows[] = {
      {"! defined X", true}, {"!defined(X)", true}, {"! defined X && 1", false},
      {"defined X", false},  {"!X", false},         {"! __has_include__(\"X\")", false},
  };
  for (const Row& row : rows) {
    test_reader::Reader t;
    t.push(std::string(row.line) + "\n");
    // The pushed line is the bare expression without "#if", so the test opens and closes the
    // directive around the call itself.
    prepx::begin_directive(t.r);
    prepx::splice_line(t.r);
    evaluate_if_expression(t.r, true);
    // Interning the same spelling yields the same node, so comparing pointers is enough.
    prepx_identifier* x = prepx_intern(t.r, "X", 1);
    EXPECT_EQ(t.r->guard_ifndef_macro == x, row.sets_guard) << row.line;
    prepx::finish_directive(t.r, true);
  }
}

TEST(IfExpressions, OperatorStackGrows) {
  // Deep nesting pushes past the first capacity, and later ones keep it.
  std::string deep(100, '(');
  // The closing parentheses match the opening ones, so the value is 1 and the "yes" group is kept.
  deep += "1" + std::string(100, ')');
  run_cases({{"deep", test_if(deep) + test_if(deep), "yes\nyes\n", ""}});
}

// Covers what happens to a line that starts with # before any particular directive does its work:
// whether it runs, passes through as text, is dropped or is refused.
TEST(Directives, Dispatch) {
  // The fix-it range 1:2-1:6 covers the five letters of "defin" and leaves the # alone. With
  // preprocessed=1 a #define is obeyed as a line but A in the text stays A; adding
  // directives_only=1 makes it expand to 1. In the row with a directive inside arguments, #undef
  // runs while the arguments of f are being collected, and the call still gives "1 2".
  run_cases({
      {"null directive", "#\na\n", "a\n", ""},
      {"unknown with a suggestion", "#defin X\n", "",
       "t.c:1:2: error[0]: invalid preprocessing directive #defin; did you mean #define?\n"
       "fix-it: 1:2-1:6 \"define\"\n"},
      {"unknown without one", "#frobnicate\n", "", "t.c:1:2: error[0]: invalid preprocessing directive #frobnicate\n"},
      {"unknown in a skipped group", "#if 0\n#frobnicate\n#endif\n", "", ""},
      {"assembler passes unknown lines", "# comment\n#123\n", "# comment\n#123\n", "", {"-lang=15"}},
      {"preprocessed input keeps #include",
       "#include <x>\n#define A 1\nA\n",
       "#include <x>\nA\n",
       "",
       {"-set", "preprocessed=1"}},
      // The first line of preprocessed input is read ahead only when it
      // may be a line marker: any other directive there runs as it would on
      // a later line.
      {"preprocessed input opening with a null directive", "#\nA\n", "A\n", "", {"-set", "preprocessed=1"}},
      {"preprocessed input opening with #define", "#define A 1\nA\n", "A\n", "", {"-set", "preprocessed=1"}},
      {"directives-only input opening with #define",
       "#define A 1\nA\n",
       "1\n",
       "",
       {"-set", "preprocessed=1", "-set", "directives_only=1"}},
      {"extension under pedantic",
       "#warning w\n",
       "",
       "t.c:1:2: pedantic[0]: #warning is a ORX extension\nt.c:1:2: syshdr-warning[18]: #warning w\n",
       {"-set", "pedantic=1"}},
      {"traditional hints",
       " #define A\n#elif\n",
       "",
       "t.c:1:3: warning[6]: traditional C ignores #define with the # indented\n"
       "t.c:2:2: warning[6]: suggest not using #elif in traditional C\nt.c:2:2: error[0]: #elif without #if\n",
       {"-set", "warn_traditional=1"}},
      {"directive inside arguments",
       "#define f(x) x\nf(1\n#undef g\n2)\n",
       "1 2\n",
       "t.c:3:1: pedantic[0]: embedding a directive within macro arguments is not portable\n",
       {"-set", "pedantic=1"}},
  });
}

// Rows for the name after #define and #undef. The name is refused before a definition is made or
// removed, and the message points at the name, or just past the directive when there is none.
TEST(Directives, MacroNames) {
  // "and" is refused under -lang=9, where it is an operator. #undef of a name that is not a macro
  // has no effect of its own, yet the rest of its line is still checked, as the message about Y at
  // column 10 shows.
  run_cases({
      {"define defined", "#define defined\n", "", "t.c:1:9: error[0]: \"defined\" cannot be used as a macro name\n"},
      {"undef __has_include__", "#undef __has_include__\n", "",
       "t.c:1:8: error[0]: \"__has_include__\" cannot be used as a macro name\n"},
      {"operator name in C++",
       "#define and\n",
       "",
       "t.c:1:9: error[0]: \"and\" cannot be used as a macro name as it is an operator in C++\n",
       {"-lang=9"}},
      {"no name", "#define\n", "", "t.c:1:8: error[0]: no macro name given in #define directive\n"},
      {"not an identifier", "#undef 3\n", "", "t.c:1:8: error[0]: macro names must be identifiers\n"},
      {"undef ignores a non-macro and checks the line", "#undef X Y\n", "",
       "t.c:1:10: pedantic[0]: extra tokens at end of #undef directive\n"},
  });
}

// The skipped groups hold junk labels, nested conditionals and a division by zero, to show that
// skipping tracks nesting without judging what it passes.
TEST(Directives, Conditionals) {
  run_cases({
      {"ifdef junk", "#define X\n#ifdef X junk\na\n#endif\n", "a\n",
       "t.c:2:10: pedantic[0]: extra tokens at end of #ifdef directive\n"},
      {"ifdef junk in a skipped group", "#if 0\n#ifdef X junk\n#endif\n#endif\n", "", ""},
      {"ifndef", "#ifndef X\na\n#else\nb\n#endif\n", "a\n", ""},
      {"else after else", "#if 1\na\n#else\nb\n#else\nc\n#endif\n", "a\n",
       "t.c:5:2: error[0]: #else after #else\nt.c:1:0: error[0]: the conditional began here\n"},
      {"elif after else", "#if 0\n#else\n#elif 1\n#endif\n", "",
       "t.c:3:2: error[0]: #elif after #else\nt.c:1:0: error[0]: the conditional began here\n"},
      {"elif after a taken group is not evaluated", "#if 1\na\n#elif 1/0\nb\n#endif\n", "a\n", ""},
      {"elif chain", "#if 0\na\n#elif 0\nb\n#elif 1\nc\n#else\nd\n#endif\n", "c\n", ""},
      {"unmatched", "#else\n#elif 1\n#endif\n", "",
       "t.c:1:2: error[0]: #else without #if\nt.c:2:2: error[0]: #elif without #if\n"
       "t.c:3:2: error[0]: #endif without #if\n"},
      {"endif labels", "#if 1\n#endif X\n", "", "t.c:2:8: pedantic[8]: extra tokens at end of #endif directive\n"},
      {"unterminated", "#if 1\n#ifdef A\n", "",
       "t.c:2:0: error[0]: unterminated #ifdef\nt.c:1:0: error[0]: unterminated #if\n"},
      {"nested skipping", "#if 0\n#if 1\na\n#else\nb\n#endif\n#else\nc\n#endif\n", "c\n", ""},
  });
}

// These rows pass no -I, so a name in angle brackets ends in the "no include path" error, and that
// message shows how the name was read.
TEST(Directives, IncludeFamily) {
  // A header name written directly keeps its text, while one made by a macro is put together from
  // tokens: < a  b > gives "a b", without the outer blanks and with a single one inside. "nested
  // too deeply" lets t.c include itself and expects one error for the whole chain. #import warns
  // each time it is used, but the header's text comes out once. The rows that use _Pragma as an
  // operator pass -builtins.
  run_cases({
      {"no name", "#include\n", "", "t.c:1:9: error[0]: #include expects \"FILENAME\" or <FILENAME>\n"},
      {"empty name", "#include \"\"\n", "", "t.c:1:10: error[0]: empty filename in #include\n"},
      {"raw string",
       "#include R\"(a)\"\n",
       "",
       "t.c:1:10: error[0]: #include expects \"FILENAME\" or <FILENAME>\n",
       {"-lang=9"}},
      {"header name with a space", "#include <a b>\n", "",
       "t.c:1:15: error[0]: no include path in which to search for a b\n"},
      {"angle name glued from a macro", "#define H < a  b >\n#include H\n", "",
       "t.c:2:11: error[0]: no include path in which to search for a b\n"},
      {"unterminated glued name", "#define H <a\n#include H\n", "",
       "t.c:2:11: error[0]: missing terminating > character\n"
       "t.c:2:11: error[0]: no include path in which to search for a\n"},
      {"include_next in the main file",
       "#include_next \"h.h\"\n",
       "h\n",
       "t.c:1:2: warning[0]: #include_next in primary source file\n",
       {},
       {{"h.h", "h\n"}}},
      {"import once",
       "#import \"h.h\"\n#import \"h.h\"\n",
       "h\n",
       "t.c:1:2: warning[1]: #import is a deprecated ORX extension\n"
       "t.c:2:2: warning[1]: #import is a deprecated ORX extension\n",
       {},
       {{"h.h", "h\n"}}},
      {"nested too deeply", "#include \"t.c\"\n", "", "t.c:1:15: error[0]: #include nested too deeply\n"},
      {"_Pragma once in a header",
       "#include \"o.h\"\n#include \"o.h\"\n",
       "x\n",
       "",
       {"-builtins"},
       {{"o.h", "_Pragma(\"once\")\nx\n"}}},
      {"pragma once in a header",
       "#include \"o.h\"\n#include \"o.h\"\n",
       "x\n",
       "",
       {},
       {{"o.h", "#pragma once\nx\n"}}},
      {"guarded header",
       "#include \"g.h\"\n#include \"g.h\"\n",
       "g\n",
       "",
       {},
       {{"g.h", "#ifndef G\n#define G\ng\n#endif\n"}}},
  });
}

// The number given applies to the line after the directive, so the effect is seen through the
// position printed for the #error or #warning that follows.
TEST(Directives, LineAndMarkers) {
  // Line numbers are 32 bits wide. 4294967296 is 2 to the 32nd and wraps to 0. 9999999999 wraps to
  // 1410065407, which is more than the 999999999 held one digit earlier, so a check that the value
  // merely shrank would miss it. In "marker flags" the bad flag 5 is reported, but the name and
  // number are still taken: the next message is already placed at h.c:3. A marker with flag 2 that
  // names a file not on the include chain is ignored, and the position stays in t.c.
  run_cases({
      {"line 0", "#line 0\n", "", ""},
      {"line 0 pedantic", "#line 0\n", "", "t.c:1:7: pedantic[0]: line number out of range\n", {"-set", "pedantic=1"}},
      {"line above C90's limit",
       "#line 32768\n",
       "",
       "t.c:1:7: pedantic[0]: line number out of range\n",
       {"-lang=3", "-set", "pedantic=1"}},
      {"line wraps", "#line 4294967296\n", "", "t.c:1:7: warning[0]: line number out of range\n"},
      // A wrap that lands above the previous step's value is still a wrap.
      {"line wraps high", "#line 9999999999\n", "", "t.c:1:7: warning[0]: line number out of range\n"},
      {"line renames", "#line 40 \"n.c\"\n#error here\n", "", "n.c:40:2: error[0]: #error here\n"},
      {"line errors", "#line\n#line x\n#line 5 6\n", "",
       "t.c:1:6: error[0]: unexpected end of file after #line\n"
       "t.c:2:7: error[0]: \"x\" after #line is not a positive integer\n"
       "t.c:3:9: error[0]: \"6\" is not a valid filename\n"},
      {"marker enters", "# 33 \"f.c\" 1 3\n#warning w\n", "", "f.c:33:2: syshdr-warning[18]: #warning w\n"},
      {"marker out of nesting", "# 7 \"g.c\" 2\n#warning w\n", "",
       "t.c:1:12: warning[0]: file \"g.c\" linemarker ignored due to incorrect nesting\n"
       "t.c:2:2: syshdr-warning[18]: #warning w\n"},
      {"marker flags", "# 3 \"h.c\" 5\n# 3 \"h.c\" 4\n# x\n", "",
       "t.c:1:11: error[0]: invalid flag \"5\" in line directive\n"
       "h.c:3:11: error[0]: invalid flag \"4\" in line directive\n"
       "h.c:3:3: error[0]: invalid preprocessing directive #x\n"},
      {"marker style pedantic",
       "# 5\n",
       "",
       "t.c:1:3: pedantic[0]: style of line directive is a ORX extension\n",
       {"-set", "pedantic=1"}},
  });
}

// Assertions live apart from macros and are asked for with # inside a condition. Their rows turn
// warn_deprecated off, so that the expected text holds just the message under test.
TEST(Directives, TextDirectivesAndAssertions) {
  // #m asks whether any answer exists, #m(a) for that one. #unassert m removes all answers,
  // #unassert m(a) leaves m(b) in place. Answers are compared as tokens, so "a b" and " a  b " are
  // the same and the second draws the "re-asserted" warning. #error prints its line as written: A
  // stays A although it is defined as 1.
  run_cases({
      {"error keeps macros unexpanded", "#define A 1\n#error A b\n", "", "t.c:2:2: error[0]: #error A b\n"},
      {"ident", "#ident \"v\"\n#ident v\n", "", "t.c:2:8: error[0]: invalid #ident directive\n"},
      {"assert and test",
       "#assert machine(x86)\n" + test_if("#machine(x86) && #machine && !#machine(arm)"),
       "yes\n",
       "",
       {"-set", "warn_deprecated=0"}},
      {"unassert all",
       "#assert m(a)\n#unassert m\n" + test_if("#m || #m(a)"),
       "no\n",
       "",
       {"-set", "warn_deprecated=0"}},
      {"unassert one",
       "#assert m(a)\n#assert m(b)\n#unassert m(a)\n" + test_if("!#m(a) && #m(b)"),
       "yes\n",
       "",
       {"-set", "warn_deprecated=0"}},
      {"re-asserted",
       "#assert m(a b)\n#assert m( a  b )\n",
       "",
       "t.c:2:17: warning[0]: \"m\" re-asserted\n",
       {"-set", "warn_deprecated=0"}},
      {"assertion errors",
       "#assert\n#assert 1\n#assert m\n#assert m(\n#assert m()\n",
       "",
       "t.c:1:8: error[0]: assertion without predicate\nt.c:2:9: error[0]: predicate must be an identifier\n"
       "t.c:3:9: error[0]: missing '(' after predicate\nt.c:4:11: error[0]: missing ')' to complete answer\n"
       "t.c:5:11: error[0]: predicate's answer is empty\n",
       {"-set", "warn_deprecated=0"}},
  });
}

TEST(Directives, Pragmas) {
  run_cases({
      {"poison", "#pragma ORX poison P\nP\n", "P\n", "t.c:2:1: error[0]: attempt to use poisoned \"P\"\n"},
      {"poison a macro", "#define M 1\n#pragma ORX poison M\n", "",
       "t.c:2:20: warning[0]: poisoning existing macro \"M\"\n"},
      {"poison junk", "#pragma ORX poison 1\n", "", "t.c:1:20: error[0]: invalid #pragma ORX poison directive\n"},
      {"push and pop", "#define N 2\n#pragma push_macro(\"N\")\n#undef N\nN\n#pragma pop_macro(\"N\")\nN\n", "N\n2\n",
       ""},
      {"push undefined, pop removes", "#pragma push_macro(\"U\")\n#define U 1\n#pragma pop_macro(\"U\")\nU\n", "U\n",
       ""},
      {"pop never pushed", "#define V 3\n#pragma pop_macro(\"V\")\nV\n", "3\n", ""},
      {"push a function-like macro",
       "#define F(a,b) a+b\n#pragma push_macro(\"F\")\n#undef F\n"
       "#pragma pop_macro(\"F\")\nF(1,2)\n",
       "1 +2\n", ""},
      {"push_macro without a string", "#pragma push_macro(N)\n", "",
       "t.c:1:20: error[0]: invalid #pragma push_macro directive\n"
       "t.c:1:21: pedantic[0]: extra tokens at end of #pragma directive\n"},
      {"once in the main file", "#pragma once\n", "", "t.c:1:9: warning[0]: #pragma once in main file\n"},
      {"system_header in the main file", "#pragma ORX system_header\n", "",
       "t.c:1:13: warning[0]: #pragma system_header ignored outside include file\n"},
      {"ORX warning and error", "#pragma ORX warning \"w\"\n#pragma ORX error \"\"\n", "",
       "t.c:1:21: warning[0]: w\nt.c:2:19: error[0]: invalid \"#pragma ORX error\" directive\n"},
      {"unknown pragma is ignored", "#pragma whatever 1\nx\n", "x\n", ""},
      {"dependency on a missing file", "#pragma ORX dependency \"t.c\"\n", "", ""},
      {"_Pragma kept inside #if",
       "#if 1 _Pragma(\"x\")\n#endif\n",
       "",
       "t.c:1:7: error[0]: missing binary operator before token \"_Pragma\"\n",
       {"-builtins"}},
      {"_Pragma of a poison", "#define P _Pragma(\"ORX poison Q\") after\nP\n", "after\n", "", {"-builtins"}},
      {"_Pragma without a string",
       "_Pragma(1)\n",
       "_Pragma)\n",
       "t.c:1:9: error[0]: _Pragma takes a parenthesized string literal\n",
       {"-builtins"}},
      // The operator read as another's argument lexes on over the lines;
      // the tokens both still hold must survive it.
      {"_Pragma read by _Pragma",
       "_Pragma\n_Pragma\n\n",
       "_Pragma\n",
       "t.c:2:1: error[0]: _Pragma takes a parenthesized string literal\n"
       "t.c:2:1: error[0]: _Pragma takes a parenthesized string literal\n",
       {"-builtins"}},
      {"_Pragma over three lines",
       "_Pragma(\n\"ORX poison Q\"\n) after\nQ\n",
       "after\nQ\n",
       "t.c:4:1: error[0]: attempt to use poisoned \"Q\"\n",
       {"-builtins"}},
  });
}

// ---- Direct ---------------------------------------------------------------------

std::string rest_as_text(test_reader::Reader& t) {
  // Reads up to the end of the input, which also runs the directives in it, and returns the
  // spellings with one blank between them. Some tests call it just for that effect.
  std::string s;
  for (const prepx_token* tok = prepx_next_token(t.r); tok->type != PX_EOF; tok = prepx_next_token(t.r)) {
    // Padding carries spacing between tokens and has no spelling of its own.
    if (tok->type == PX_PADDING) continue;
    if (!s.empty()) s += ' ';
    s += reinterpret_cast<const char*>(prepx_token_text(t.r, tok));
  }
  return s;
}

// Global because the line_change callback is a plain function and cannot capture a local. Null
// means that no guard was found.
prepx_identifier* guard_at_eof;
void note_guard_at_eof(prepx_reader* reader, const prepx_token* token, int) {
  // guard_macro counts only while guard_valid is set, so a stale name is not taken for a guard.
  if (token->type == PX_EOF) guard_at_eof = reader->guard_valid ? reader->guard_macro : nullptr;
}

// A guard counts when the conditional encloses the whole text. A token after #endif, a directive
// before #ifndef or an #else breaks it; "#if !defined G" is as good as #ifndef.
TEST(DirectivesUnits, IncludeGuardCandidate) {
  struct Row {
    const char* text;
    bool guarded;
  } rows[] = {
      {"#ifndef G\n#define G\nint x;\n#endif\n", true},
      {"#if !defined G\n#define G\n#endif\n", true},
      {"#ifndef G\n#define G\n#endif\nint after;\n", false},
      {"#define H\n#ifndef G\n#endif\n", false},
      {"#ifndef G\n#else\n#endif\n", false},
  };
  for (const Row& row : rows) {
    test_reader::Reader t;
    // Set by hand before the text is pushed; the callback looks at whether it is still set at the
    // end.
    t.r->guard_valid = true;
    // The state as the file ends, which is when the include stack keeps it.
    t.r->callbacks.line_change = note_guard_at_eof;
    // The rows share this global, so a result from the row before must not be left in it.
    guard_at_eof = nullptr;
    t.push(row.text);
    rest_as_text(t);
    EXPECT_EQ(guard_at_eof == prepx_intern(t.r, "G", 1), row.guarded) << row.text;
  }
}

TEST(DirectivesUnits, MarkerEntersSystemHeader) {
  test_reader::Reader t;
  t.push("# 33 \"f.c\" 1 3 4\nx\n");
  const prepx_token* x = prepx_next_token(t.r);
  // The newest map is the last one in use, and the marker has just added it.
  const file_line_map* map = &t.reg.file_maps[t.reg.file_used - 1];
  EXPECT_STREQ(map->file, "f.c");
  EXPECT_EQ(map->sysp, 2);
  EXPECT_EQ(map->reason, LC_ENTER);
  EXPECT_EQ(linemap_expand_location(&t.reg, map, x->src_loc).line, 33);
  // The buffer keeps its own copy of the flag, which has to change along with the map.
  EXPECT_EQ(t.r->buffer_top->sysp, 2);
  EXPECT_TRUE(t.reg.seen_line_directive);
}

// Flag 2 must name the file that included the current one. Here that is t.c, so no nesting warning
// appears, unlike the g.c row in LineAndMarkers.
TEST(DirectivesUnits, MarkerLeavesToTheIncluder) {
  test_reader::Reader t;
  t.push("# 1 \"h.c\" 1\n# 9 \"t.c\" 2\nx\n");
  const prepx_token* x = prepx_next_token(t.r);
  const file_line_map* map = &t.reg.file_maps[t.reg.file_used - 1];
  EXPECT_STREQ(map->file, "t.c");
  EXPECT_EQ(map->reason, LC_LEAVE);
  EXPECT_EQ(linemap_expand_location(&t.reg, map, x->src_loc).line, 9);
  EXPECT_EQ(t.diag_text(), "");
}

TEST(DirectivesUnits, SystemHeaderPragma) {
  test_reader::Reader t;
  t.push("# 1 \"h.c\" 1\n#pragma ORX system_header\nx\n");
  const prepx_token* x = prepx_next_token(t.r);
  const file_line_map* map = &t.reg.file_maps[t.reg.file_used - 1];
  EXPECT_STREQ(map->file, "h.c");
  EXPECT_EQ(map->sysp, 1);
  EXPECT_EQ(linemap_expand_location(&t.reg, map, x->src_loc).line, 2);
  EXPECT_EQ(t.diag_text(), "");
}

TEST(DirectivesUnits, IncludeNestedTooDeeply) {
  test_reader::Reader t;
  // Sets the nesting depth directly, which saves building a chain of 200 files.
  t.reg.depth = 200;
  t.push("#include \"a.h\"\n");
  rest_as_text(t);
  // The one message is about depth and not about the absent a.h, so the limit is checked before
  // the file is looked for.
  EXPECT_EQ(t.diag_text(), "error[0]: #include nested too deeply\n");
}

TEST(DirectivesUnits, PopMacroRestoresLocation) {
  test_reader::Reader t;
  t.push("\n#define M 1\n#pragma push_macro(\"M\")\n#undef M\n#define M 2\n#pragma pop_macro(\"M\")\nM\n");
  EXPECT_EQ(rest_as_text(t), "1");
  prepx_macro* m = prepx_intern(t.r, "M", 1)->value.macro;
  const line_map* map = linemap_find_map(&t.reg, m->line);
  EXPECT_EQ(linemap_expand_location(&t.reg, map, m->line).line, 2);
  EXPECT_EQ(t.diag_text(), "");
}

TEST(DirectivesUnits, PragmaOperator) {
  test_reader::Reader t;
  // do_pragma_operator expects the name _Pragma to have been read already, so the text starts at
  // the parenthesis.
  t.push("(\"ORX poison Y\") Y z\n");
  EXPECT_EQ(prepx::do_pragma_operator(t.r, 0), 1);
  // Y is read after the poisoning took effect: it draws the error below and still comes through.
  EXPECT_EQ(rest_as_text(t), "Y z");
  EXPECT_EQ(t.diag_text(), "error[0]: attempt to use poisoned \"Y\"\n");

  test_reader::Reader bad;
  bad.push("(1) z\n");
  EXPECT_EQ(prepx::do_pragma_operator(bad.r, 0), 0);
  EXPECT_EQ(bad.diag_text(), "error[0]: _Pragma takes a parenthesized string literal\n");
}

TEST(DirectivesUnits, DeferredPragmaTokens) {
  test_reader::Reader t;
  prepx_register_deferred_pragma(t.r, "omp", "parallel", 7, false, false);
  t.push("#pragma omp parallel for\nx\n");
  const prepx_token* p = prepx_next_token(t.r);
  ASSERT_EQ(p->type, PX_PRAGMA);
  EXPECT_EQ(p->val.pragma, 7u);
  std::vector<int> types;
  for (const prepx_token* tok = prepx_next_token(t.r); tok->type != PX_EOF; tok = prepx_next_token(t.r))
    if (tok->type != PX_PADDING) types.push_back(tok->type);
  EXPECT_EQ(types, (std::vector<int>{PX_NAME, PX_PRAGMA_EOL, PX_NAME}));
  EXPECT_EQ(t.r->state.expansion_blocked, 0);

  // The same through _Pragma: the PRAGMA token and its line come out in
  // place of the operator.
  test_reader::Reader u;
  // A null space registers the name at the top level, so "weak" follows _Pragma's quote directly.
  prepx_register_deferred_pragma(u.r, nullptr, "weak", 3, true, false);
  u.push("(\"weak w\") after\n");
  ASSERT_EQ(prepx::do_pragma_operator(u.r, 0), 1);
  types.clear();
  for (const prepx_token* tok = prepx_next_token(u.r); tok->type != PX_EOF; tok = prepx_next_token(u.r))
    if (tok->type != PX_PADDING) types.push_back(tok->type);
  EXPECT_EQ(types, (std::vector<int>{PX_PRAGMA, PX_NAME, PX_PRAGMA_EOL, PX_NAME}));
}

int handled = 0;
void count_pragma(prepx_reader*) { handled++; }

// A refused registration is reported as an internal error and leaves the registry as it was.
TEST(DirectivesUnits, PragmaRegistration) {
  test_reader::Reader t;
  prepx_register_pragma(t.r, nullptr, "mine", nullptr, false);
  // This one succeeds, since the attempt with a null handler did not take the name. The same call
  // again is the duplicate.
  prepx_register_pragma(t.r, nullptr, "mine", count_pragma, false);
  prepx_register_pragma(t.r, nullptr, "mine", count_pragma, false);
  prepx_register_pragma(t.r, "ORX", "poison", count_pragma, false);
  prepx_register_pragma(t.r, "mine", "sub", count_pragma, false);
  prepx_register_deferred_pragma(t.r, "ORX", "x", 1, false, true);
  prepx_register_deferred_pragma(t.r, nullptr, "y", 1, false, true);
  EXPECT_EQ(t.diag_text(),
            "internal[0]: registering pragma with NULL handler\n"
            "internal[0]: #pragma mine is already registered\n"
            "internal[0]: #pragma ORX poison is already registered\n"
            "internal[0]: registering \"mine\" as both a pragma and a pragma namespace\n"
            "internal[0]: registering pragmas in namespace \"ORX\" with mismatched name expansion\n"
            "internal[0]: registering pragma \"y\" with name expansion and no namespace\n");
  handled = 0;
  t.push("#pragma mine\n");
  rest_as_text(t);
  // One call and not two, so the refused duplicate did not add a second handler.
  EXPECT_EQ(handled, 1);

  char** names = prepx::save_pragma_names(t.r);
  EXPECT_STREQ(names[0], "mine");
  prepx::restore_pragma_names(t.r, names);
}

// Calls the functions a host program uses for command-line style definitions, with text in the
// form NAME=VALUE.
TEST(DirectivesUnits, HostEntryPoints) {
  test_reader::Reader t;
  // The #if line uses an assertion, whose deprecation warning would spoil the check for empty
  // diagnostics at the end.
  t.o().warn_deprecated = 0;
  prepx_define_macro_text(t.r, "A=2 + 3");
  // A name without "=" is defined as 1, which is the 1 in the expected text below.
  prepx_define_macro_text(t.r, "B");
  prepx_define_formatted(t.r, "C=%d", 7);
  prepx_assert_text(t.r, "sys=unix");
  t.push("A B C\n#if #sys(unix)\nyes\n#endif\n");
  EXPECT_EQ(rest_as_text(t), "2 + 3 1 7 yes");
  prepx_undefine_name(t.r, "A");
  EXPECT_FALSE(prepx_is_defined(t.r, "A", 1));
  prepx_unassert_text(t.r, "sys");
  // The predicate is stored under its name with a # in front, so an assertion sys and a macro sys
  // do not clash. With its answers gone the node is back to node_void.
  EXPECT_EQ(prepx_intern(t.r, "#sys", 4)->node_type, node_void);
  prepx_undefine_all(t.r);
  EXPECT_FALSE(prepx_is_defined(t.r, "B", 1));
  dependency_record* deps = prepx_dependencies(t.r);
  // A second call must return the same record, or dependencies added through the first pointer
  // would be lost to later callers.
  EXPECT_EQ(prepx_dependencies(t.r), deps);
  EXPECT_EQ(t.diag_text(), "");
}

}  // namespace
