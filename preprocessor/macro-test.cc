// Macro definitions and expansion end to end through prepx-probe -E, and
// the definition text and unused-macro report directly.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "preprocessor/probe-expand.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

using probe_expand::expand;
using probe_expand::Output;

// One row of a test table. The program text is run once, and both the printed text and the
// diagnostics must match exactly, so an empty err asserts that the row is silent.
struct Case {
  const char* name;
  std::string source;
  std::string out;
  std::string err;
  // The empty default lets a row stop after err. Rows that need options add them as a fifth
  // element.
  std::vector<std::string> args = {};
};

// Both checks are EXPECT, so a mismatch is reported under the row's name and the remaining rows
// still run. Keep names distinct within a table, since the name is the one thing that tells rows
// apart in a failure.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Output o = expand(c.source, c.args);
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

// When a call cannot be expanded, the output shows what is left of it: with too many, too few or
// unterminated arguments the name f alone is printed and its arguments are dropped, while a name
// that is simply not followed by "(" stays with no diagnostic at all.
TEST(Macros, Expansion) {
  // Two rows worth tracing. An argument is expanded before substitution unless it is an operand of
  // #, so str(A) gives "A", while xstr(A) first becomes str(1) and then gives "1". In the g row, g
  // becomes f(g); the inner g is met while g is being expanded, so it is barred from expanding,
  // and it stays barred when the result of f is scanned again, which ends the expansion at g.
  run_cases({
      {"function-like name at the end", "#define f(x) [x]\nf\n", "f\n", ""},
      {"function-like name before ;", "#define f(x) [x]\nf;\n", "f;\n", ""},
      {"object-like", "#define A 1 + B\n#define B 2\nA\n", "1 + 2\n", ""},
      {"stringify escapes", "#define s(x) #x\ns(a  \"\\n\")\n", "\"a \\\"\\\\n\\\"\"\n", ""},
      // The warning names the one backslash that is dropped.
      {"stringify trailing backslash", "#define s(x) #x\ns(\\)\n", "\"\"\n",
       "t.c:2:4: warning[0]: invalid string literal, ignoring final '\\'\n"},
      {"stringify spacing", "#define s(x) #x\ns(  a   +b  )\n", "\"a +b\"\n", ""},
      {"paste numbers", "#define cat(a,b) a ## b\ncat(1,2)\n", "12\n", ""},
      {"paste names", "#define cat(a,b) a ## b\ncat(x,y) cat(,y) cat(x,)\n", "xy y x\n", ""},
      {"invalid paste",
       "#define cat(a,b) a ## b\ncat(+,-)\n",
       "+-\n",
       "t.c:2:1: error[0]: pasting \"+\" and \"-\" does not give a valid preprocessing token\n",
       {"-set", "track_macro_expansion=0"}},
      // With virtual locations the message points at the left operand.
      {"invalid paste, tracked", "#define cat(a,b) a ## b\ncat(+,-)\n", "+-\n",
       "t.c:2:5: error[0]: pasting \"+\" and \"-\" does not give a valid preprocessing token\n"},
      // A paste that opens a raw string ends with the pasted text: the
      // lines after the expansion stay the file's.
      {"paste opening a raw string",
       "#define R R ## \"(\nR\n)\"\nafter\n",
       "R \"(\n)\"\nafter\n",
       "t.c:1:16: pedantic[0]: missing terminating \" character\n"
       "t.c:2:1: error[0]: unterminated raw string\n"
       "t.c:1:11: error[0]: pasting \"R\" and \"\"(\" does not give a valid preprocessing token\n"
       "t.c:3:2: pedantic[0]: missing terminating \" character\n",
       {"-lang=9"}},
      {"comma before omitted variadic", "#define e(fmt,...) g(fmt, ## __VA_ARGS__)\ne(x) e(x,) e(x,y)\n",
       "g(x) g(x,) g(x,y)\n", ""},
      {"empty variadic call", "#define v(...) <__VA_ARGS__>\nv() v(1,2)\n", "<> <1,2>\n", ""},
      {"self reference", "#define self self + 1\nself\n", "self + 1\n", ""},
      {"mutual reference", "#define a b\n#define b a\na b\n", "a b\n", ""},
      {"disabled name stays unexpanded on rescan", "#define f(x) x\n#define g f(g)\ng\n", "g\n", ""},
      {"argument pre-expansion",
       "#define A 1\n#define id(x) x\n#define str(x) #x\n#define xstr(x) str(x)\n"
       "id(A) str(A) xstr(A)\n",
       "1 \"A\" \"1\"\n", ""},
      {"nested parentheses", "#define f(x,y) x|y\nf((a,b),c)\n", "(a,b)|c\n", ""},
      {"multi-line call", "#define f(x,y) x y\nf(1,\n2)\n", "1 2\n", ""},
      {"too many arguments", "#define f(x) x\nf(1,2)\n", "f\n",
       "t.c:2:6: error[0]: macro \"f\" passed 2 arguments, but takes just 1\n"},
      {"too few arguments", "#define f(x,y) x\nf(1)\n", "f\n",
       "t.c:2:4: error[0]: macro \"f\" requires 2 arguments, but only 1 given\n"},
      {"unterminated call", "#define f(x) x\nf(1\n", "f\n",
       "t.c:2:0: error[0]: unterminated argument list invoking macro \"f\"\n"},
      {"undef", "#define A 1\nA\n#undef A\nA\n", "1\nA\n", ""},
      // A directive among a call's arguments may drop or replace the macro;
      // the call keeps the definition it began with.
      {"undef among the arguments", "#define e(x) [x]\ne(1\n#undef e\n) e\n", "[1]\ne\n", ""},
      {"redefinition among the arguments", "#define e(x) [x]\ne(1\n#undef e\n#define e(a,b,c) a b c\n) e(2,3,4)\n",
       "[1]\n2 3 4\n", ""},
      // A space where the source had one or where the two tokens would
      // lex as one (a number takes a following sign, "+" "+" is "++");
      // none elsewhere, so "x+y" and "1 +2" both stand.
      {"printed spacing",
       "#define E\n#define M -\n#define id(x) x\n#define F(a,b) a+b\n"
       "-M M- -E- x E y id(1)+ id(+)+ id(1)e id(.)5 id(x)id(y) F(1,2) F(x,y) F(+,+)\n",
       "- - - - - - x y 1 + + + 1 e . 5 x y 1 +2 x+y + + +\n", ""},
  });
}

// Arguments far larger than the room first set aside, beside short ones,
// with and without virtual locations: every argument keeps its tokens when
// a later one outgrows its storage.
TEST(Macros, LongArguments) {
  // 2500 short tokens, t0 to t6 in turn. The cycle makes a shifted or overwritten stretch visible
  // in the comparison, which a run of identical tokens would hide.
  std::string run;
  for (int i = 0; i < 2500; ++i) run += "t" + std::to_string(i % 7) + " ";
  // Three shapes of call: a long argument between two short ones, two long runs that both land in
  // __VA_ARGS__, and a call nested in the argument of id, so that its long arguments are gathered
  // while id's own argument is being expanded. The parentheses around the last run belong to the
  // argument and must come out again.
  std::string source =
      "#define f(a, b, c) [a|b|c] {b}\n#define g(...) <__VA_ARGS__>\n#define id(x) x\n"
      "f(x, " +
      run + ", y) g(" + run + ", " + run + ") id(f(" + run + ", (" + run + "), z))\n";
  std::string expected =
      "[x|" + run + "|y]{" + run + "}<" + run + "," + run + ">[" + run + "|(" + run + ")|z]{(" + run + ")}";
  // Spacing is not under test here, so both sides lose their blanks and line ends before the
  // comparison: "[x| t0 t1" and "[x|t0t1" count as equal. Token boundaries remain readable because
  // each token of the run starts with t.
  auto squeeze = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
    return s;
  };
  // Diagnostics are compared as well as text: neither setting may report anything, however long
  // the arguments are.
  for (const char* tracking : {"track_macro_expansion=0", "track_macro_expansion=2"}) {
    Output o = expand(source, {"-set", tracking});
    EXPECT_EQ(squeeze(o.out), squeeze(expected)) << tracking;
    EXPECT_EQ(o.err, "") << tracking;
  }
}

// A deferred pragma met while a call's arguments are collected comes out
// ahead of the expansion, located where it was written.
TEST(Macros, PragmaInArguments) {
  for (uint8_t tracking : {0, 2}) {
    test_reader::Reader t;
    t.setup();
    t.o().track_macro_expansion = tracking;
    prepx_register_deferred_pragma(t.r, "omp", "x", 5, false, false);
    t.push("#define f(a, b) [a b]\nf(1,\n#pragma omp x y\n#pragma omp x\n2) z\n");
    std::string seen;
    for (;;) {
      source_loc where;
      const prepx_token* tok = prepx_next_token_with_location(t.r, &where);
      if (tok->type == PX_EOF) break;
      if (tok->type == PX_PADDING) continue;
      // A virtual location is marked "~" and shown by the spelling it
      // stands for.
      bool virtual_location = linemap_is_macro_location(&t.reg, where);
      // The location is first reduced to the place where the token was spelled, and the map is
      // then looked up for that reduced location. Looking up the map for the unreduced one would
      // pair a macro's map with a file position.
      source_loc spelled = linemap_resolve_location(&t.reg, where, RESOLVE_SPELLING, nullptr);
      source_position p = linemap_expand_location(&t.reg, linemap_find_map(&t.reg, spelled), spelled);
      seen += std::string(tok->type == PX_PRAGMA       ? "PRAGMA"
                          : tok->type == PX_PRAGMA_EOL ? "EOL"
                                                       : reinterpret_cast<const char*>(prepx_token_text(t.r, tok))) +
              (virtual_location ? "~" : "@") + std::to_string(p.line) + " ";
    }
    EXPECT_EQ(seen, tracking ? "PRAGMA@3 y@3 EOL@3 PRAGMA@4 EOL@4 [~1 1~2 2~5 ]~1 z@5 "
                             : "PRAGMA@3 y@3 EOL@3 PRAGMA@4 EOL@4 [@2 1@2 2@2 ]@2 z@5 ")
        << int(tracking);
    EXPECT_EQ(t.diag_text(), "");
  }
}

TEST(Macros, Builtins) {
  std::vector<std::string> b = {"-builtins"};
  // Puts -builtins ahead of a row's own options: with({"-epoch", "0"}) yields -builtins, -epoch,
  // 0. Rows that need nothing more use b.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), "-builtins");
    return more;
  };
  run_cases({
      {"epoch 0", "__DATE__ __TIME__\n", "\"Jan  1 1970\" \"00:00:00\"\n", "", with({"-epoch", "0"})},
      {"epoch in UTC, fixed at the first use", "__TIME__\n__DATE__ __TIME__\n",
       "\"01:46:40\"\n\"Sep  9 2001\" \"01:46:40\"\n", "", with({"-epoch", "1000000000"})},
      {"reproducibility warning at every use", "__DATE__ __DATE__\n", "\"Jan  1 1970\" \"Jan  1 1970\"\n",
       "t.c:1:1: warning[20]: macro \"__DATE__\" might prevent reproducible builds\n"
       "t.c:1:10: warning[20]: macro \"__DATE__\" might prevent reproducible builds\n",
       with({"-epoch", "0", "-set", "warn_date_time=1"})},
      {"counter", "__COUNTER__ __COUNTER__\n__COUNTER__\n", "0 1\n2\n", "", b},
      {"line at the top and in a macro", "__LINE__\n#define L __LINE__\n\nL\n", "1\n4\n", "", b},
      {"line in a multi-line argument: the call's end", "#define f(x,y) x y\nf(a,\n__LINE__\n)\n", "a 4\n", "", b},
      {"line in a multi-line argument, untracked", "#define f(x,y) x y\nf(a,\n__LINE__\n)\n", "a 4\n", "",
       with({"-set", "track_macro_expansion=0"})},
      {"include level, __STDC__", "__INCLUDE_LEVEL__ __STDC__ __STDC_HOSTED__\n", "0 1 1\n", "", b},
      {"C versions", "__STDC_VERSION__ __cplusplus\n", "201112L __cplusplus\n", "", b},
      {"C99", "__STDC_VERSION__\n", "199901L\n", "", with({"-lang=5"})},
      {"C94", "__STDC_VERSION__\n", "199409L\n", "", with({"-lang=4"})},
      {"C89", "__STDC_VERSION__\n", "__STDC_VERSION__\n", "", with({"-lang=3"})},
      {"C++98", "__cplusplus __STDC_VERSION__\n", "199711L __STDC_VERSION__\n", "", with({"-lang=8"})},
      {"C++11", "__cplusplus\n", "201103L\n", "", with({"-lang=10"})},
      {"C++14", "__cplusplus\n", "201402L\n", "", with({"-lang=11"})},
      {"C++17", "__cplusplus\n", "201703L\n", "", with({"-lang=14"})},
      {"assembler", "__ASSEMBLER__ __has_attribute(x) __STDC_VERSION__\n", "1 __has_attribute(x) __STDC_VERSION__\n",
       "", with({"-lang=15"})},
      {"has_attribute through the host", "__has_attribute(x) __has_cpp_attribute(y)\n", "1 1\n", "", b},
      // The host's reading stops at the end of an argument expanded ahead;
      // that end still ends the argument.
      {"has_attribute at the end of an argument", "#define M(x) [x]\nM(__has_attribute) M(__has_attribute(a)) y\n",
       "[0] [1] y\n", "", b},
      {"has_attribute at the end of an argument in #if", "#define M(x) x\n#if M(__has_attribute)\n#else\nno\n#endif\n",
       "no\n", "", b},
      {"__STDC__ as a built-in", "__STDC__\n", "1\n", "", with({"-set", "stdc_0_in_system_headers=1"})},
      {"objc", "__OBJC__\n", "1\n", "", with({"-set", "objc=1"})},
      {"built-ins are plain without -builtins", "__LINE__ __FILE__\n", "__LINE__ __FILE__\n", ""},
      {"redefining a built-in", "#define __LINE__ 1\n#define __TIME__ 2\n__TIME__\n", "2\n",
       "t.c:1:0: pedantic[0]: \"__LINE__\" redefined\nt.c:2:0: pedantic[11]: \"__TIME__\" redefined\n", b},
      {"undefining built-ins under the unused-macro warning",
       "#undef __FILE__\n#pragma push_macro(\"__LINE__\")\n#pragma pop_macro(\"__LINE__\")\n__FILE__ __LINE__\n",
       "__FILE__ __LINE__\n", "t.c:1:0: warning[11]: undefining \"__FILE__\"\n",
       with({"-set", "warn_unused_macros=1"})},
      {"a built-in is never disabled", "#define f(x) x\nf(__COUNTER__) f(f(__COUNTER__))\n", "0 1\n", "", b},
  });
}

// __FILE__ and __BASE_FILE__ escape the name and go through the file-prefix
// map.
TEST(Macros, FileNames) {
  test_support::Temp_dir dir;
  // The quote in the file name is there to be escaped: it must come out as q\"a.c inside the
  // string literal.
  std::string path = dir.write("q\"a.c", "__FILE__ __BASE_FILE__\n");
  test_support::Command_result r = test_support::run(
      {test_support::program_path("prepx-probe"), "-E", "-builtins", "-prefix-map", dir.path() + "=/x", path});
  EXPECT_EQ(r.out, "\"/x/q\\\"a.c\" \"/x/q\\\"a.c\"\n");
  r = test_support::run({test_support::program_path("prepx-probe"), "-E", "-builtins", path});
  // Without the map the output holds the temporary directory's path, which is not known
  // beforehand, so the expected literal is built here by putting a backslash before each quote and
  // backslash.
  std::string quoted;
  for (char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  EXPECT_EQ(r.out, "\"" + quoted + "\" \"" + quoted + "\"\n");
}

// __BASE_FILE__ names the main file and __FILE__ the current one;
// __TIMESTAMP__ is the current file's modification time in local time.
TEST(Macros, FileRecords) {
  test_support::Temp_dir dir;
  std::string main_path = dir.write("m.c", "#include \"h.h\"\n__TIMESTAMP__\n");
  std::string header = dir.write("h.h", "__FILE__ __BASE_FILE__ __TIMESTAMP__\n");
  // utimes takes the access time first and the modification time second, each as seconds and
  // microseconds. The two files get different times so that a timestamp taken from the wrong file
  // would show.
  const struct timeval header_time[2] = {{0, 0}, {0, 0}}, main_time[2] = {{1000000000, 0}, {1000000000, 0}};
  // These are ASSERT because the expected text below depends on the times having been set.
  ASSERT_EQ(utimes(header.c_str(), header_time), 0);
  ASSERT_EQ(utimes(main_path.c_str(), main_time), 0);
  // The time is printed in local time, so the zone is fixed through the environment; otherwise the
  // result would depend on the machine's setting.
  test_support::Command_result r = test_support::run(
      {test_support::program_path("prepx-probe"), "-E", "-builtins", "-prefix-map", dir.path() + "=/x", main_path}, "",
      {"TZ=UTC"});
  EXPECT_EQ(r.out, "\"/x/h.h\" \"/x/m.c\" \"Thu Jan  1 00:00:00 1970\"\n\"Sun Sep  9 01:46:40 2001\"\n");
  EXPECT_EQ(r.err, "");
  // Text that no file holds (here the expansion of a #define given to the
  // reader directly) has no time.
  test_reader::Reader t;
  t.setup();
  define_standard_macros(t.r, true);
  t.push("__TIMESTAMP__\n");
  const prepx_token* token;
  do token = prepx_next_token(t.r);
  while (token->type == PX_PADDING);
  // The built-in then yields the plain token 1 instead of a quoted date.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(prepx_token_text(t.r, token))), "1");
}

TEST(Macros, Traditional) {
  std::vector<std::string> t = {"-set", "traditional=1"};
  std::string nest = "#define N(n) (n ? N(n) : 0)\nN(1)\n";
  std::string twenty, closes;
  // Both strings grow in step, one opening and one closing piece for each silent level. With the
  // innermost "(1 ? N(1) : 0)" that makes 21 expansions of N, after which the name is left as it
  // stands and the error is given once.
  for (int i = 0; i < 20; ++i) twenty += "(1 ? ", closes += " : 0)";
  // An object-like macro has no such allowance: R is replaced once and the R inside its own text
  // is reported at once. In the white space row, S differs inside a string and is reported, while
  // T differs just in the length of a gap between tokens and is accepted. A definition with a
  // faulty parameter list is dropped, so P(1) is printed unchanged.
  run_cases({
      {"argument inside a string", "#define STR(x) \"x\"\nSTR(abc)\n", "\"abc\"\n", "", t},
      {"name without (", "#define f(x) [x]\nf + 1\n", "f + 1\n", "", t},
      {"object-like recursion", "#define R R+1\nR\n", "R+1\n",
       "t.c:2:0: error[0]: detected recursion whilst expanding macro \"R\"\n", t},
      {"function-like recursion: 20 levels silent", nest, twenty + "(1 ? N(1) : 0)" + closes + "\n",
       "t.c:2:0: error[0]: detected recursion whilst expanding macro \"N\"\n", t},
      {"arguments over several lines", "#define g(a,b) a-b\ng(1,\n2) end\nnext\n", "1- 2 end\nnext\n", "", t},
      {"white space inside a string redefines",
       "#define S \"a b\"\n#define S \"a  b\"\n#define T a b\n#define T a   b\n", "",
       "t.c:2:0: pedantic[0]: \"S\" redefined\nt.c:1:0: note[0]: this is the location of the previous definition\n", t},
      {"parameter list error", "#define P(a,) a\nP(1)\n", "P(1)\n",
       "t.c:1:0: error[0]: syntax error in macro parameter list\n", t},
  });
}

// Repeating a definition is silent if the tokens and the presence of space between them agree: the
// third M matches the second, but a+b and a + b differ. A doubled ## still pastes to ab, yet
// counts as a different definition. __STDC_X is reported even when repeated identically, whereas
// __STDC_LIMIT_MACROS is not. A rejected definition leaves the name undefined, as W(1,2) shows.
TEST(Macros, Definitions) {
  run_cases({
      {"redefinition", "#define M 1\n#define M 2\n#define M 2\nM\n", "2\n",
       "t.c:2:0: pedantic[0]: \"M\" redefined\nt.c:1:0: note[0]: this is the location of the previous definition\n"},
      {"white space inside differs", "#define M a+b\n#define M a + b\n", "",
       "t.c:2:0: pedantic[0]: \"M\" redefined\nt.c:1:0: note[0]: this is the location of the previous definition\n"},
      {"doubled paste differs", "#define M a ## b\n#define M a ## ## b\nM\n", "ab\n",
       "t.c:2:0: pedantic[0]: \"M\" redefined\nt.c:1:0: note[0]: this is the location of the previous definition\n"},
      {"hash without parameter", "#define S(x) #y\n#define O #y\nO\n", "#y\n",
       "t.c:1:15: error[0]: '#' is not followed by a macro parameter\n"},
      {"paste at either end", "#define T ## x\n#define U x ##\n", "",
       "t.c:1:11: error[0]: '##' cannot appear at either end of a macro expansion\n"
       "t.c:2:15: error[0]: '##' cannot appear at either end of a macro expansion\n"},
      {"duplicate parameter", "#define W(a,a) a\nW(1,2)\n", "W(1,2)\n",
       "t.c:1:13: error[0]: duplicate macro parameter \"a\"\n"},
      {"parameter list errors", "#define A(a b) a\n#define B(a,) a\n#define C(a\n#define D(+) 1\n", "",
       "t.c:1:13: error[0]: macro parameters must be comma-separated\n"
       "t.c:2:13: error[0]: parameter name missing\n"
       "t.c:3:12: error[0]: missing ')' in macro parameter list\n"
       "t.c:4:11: error[0]: \"+\" may not appear in macro parameter list\n"},
      {"no space after the name", "#define X(a)(a)\n#define Y+1\nX(2) Y\n", "(2) +1\n",
       "t.c:2:10: pedantic[0]: ISO C99 requires whitespace after the macro name\n"},
      {"macro names", "#define\n#define 1 x\n#define defined\n", "",
       "t.c:1:8: error[0]: no macro name given in #define directive\n"
       "t.c:2:9: error[0]: macro names must be identifiers\n"
       "t.c:3:9: error[0]: \"defined\" cannot be used as a macro name\n"},
      {"__STDC_ names always warn",
       "#define __STDC_X 1\n#define __STDC_X 1\n#define __STDC_LIMIT_MACROS 1\n"
       "#define __STDC_LIMIT_MACROS 1\n#undef __STDC_X\n",
       "",
       "t.c:2:0: pedantic[0]: \"__STDC_X\" redefined\n"
       "t.c:1:0: note[0]: this is the location of the previous definition\n"
       "t.c:5:8: warning[0]: undefining \"__STDC_X\"\n"},
      {"unused macros",
       "#define U 1\n#define V 2\nV\n",
       "2\n",
       "t.c:1:0: warning[14]: macro \"U\" is not used\n",
       {"-set", "warn_unused_macros=1"}},
  });
}

TEST(Macros, DefinitionText) {
  test_reader::Reader t;
  t.setup();
  t.push("#define m(x, ...) x\n#define o  a  +  #b ## c\n#define v(...) __VA_ARGS__\n#define p(a,b) #a ## b\n");
  // Directives take effect as the reader passes them, so the text has to be read to its end before
  // the definitions can be asked for. The tokens themselves are not needed.
  while (prepx_next_token(t.r)->type != PX_EOF) {
  }
  // Interning a name works whether or not it is a macro. For a name without a definition the
  // result is a null pointer, turned here into "(null)" so that it can be compared like the rest.
  auto text = [&](const char* name) {
    const unsigned char* s = prepx_macro_definition(t.r, prepx_intern(t.r, name, strlen(name)));
    return std::string(s ? reinterpret_cast<const char*>(s) : "(null)");
  };
  EXPECT_EQ(text("m"), "m(x,...) x");
  // Runs of blanks shrink to one space and the leading ones go. In an object-like macro # is an
  // ordinary token, so "#b" stays although there is no parameter b.
  EXPECT_EQ(text("o"), "o a + #b ## c");
  EXPECT_EQ(text("v"), "v(...) __VA_ARGS__");
  EXPECT_EQ(text("p"), "p(a,b) #a ## b");
  EXPECT_EQ(text("nothing"), "(null)");
  // The one diagnostic comes from asking for "nothing", so this check has to follow that lookup.
  // It also shows that the four real macros were defined and printed without complaint.
  EXPECT_EQ(t.diag_text(), "internal[0]: invalid hash type 0 in prepx_macro_definition\n");
  EXPECT_TRUE(prepx_is_function_like_macro(prepx_intern(t.r, "m", 1)));
  EXPECT_FALSE(prepx_is_function_like_macro(prepx_intern(t.r, "o", 1)));
}

}  // namespace
