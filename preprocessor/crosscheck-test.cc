// The expanded token stream of prepx-probe -E against clang's preprocessor
// over macro-heavy sources where standard C leaves the two no freedom:
// both outputs are lexed again by the library's lexer and compared token by
// token, so white space may differ but a token pasted by bad spacing, lost
// or expanded differently may not.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

// Feeds the same C text to clang -E and to prepx-probe -E and fails when the two results differ
// once lexed. The table in the test holds one Source per topic, with a name for failure messages,
// the main text, side files and options; cross_check takes one entry, writes it to a temporary
// directory and runs the programs there. clang runs once and gives the reference, prepx-probe runs
// once for each setting of track_macro_expansion. tokens_of turns an output into a list of
// spellings and joined turns that list into one string, so a failure shows both whole streams.
struct Source {
  const char* name;
  std::string main;                                             // t.c
  std::vector<std::pair<std::string, std::string>> files = {};  // relative path, text
  // A flag and its operand are separate elements, as in "-I", "inc". cross_check depends on this
  // to find the directory names, so a joined "-Iinc" would be passed on unchanged.
  std::vector<std::string> options = {};                        // -D, -U and -I as both take them
};

// Lexes the text in a fresh Reader and keeps the spellings alone, so token types and positions
// play no part in the comparison. A diagnostic from the lexer fails the test, but the tokens read
// are still returned.
std::vector<std::string> tokens_of(const std::string& text) {
  test_reader::Reader t;
  t.setup();
  // The emptiness check comes first because back() on an empty string is undefined. Either way the
  // pushed text ends in a newline.
  t.push(text.empty() || text.back() != '\n' ? text + "\n" : text);
  std::vector<std::string> out;
  for (;;) {
    const prepx_token* token = prepx::lex_token(t.r);
    if (token->type == PX_EOF) break;
    out.push_back(reinterpret_cast<const char*>(prepx_token_text(t.r, token)));
  }
  EXPECT_EQ(t.diag_text(), "") << "lexing:\n" << text;
  return out;
}

// One space goes between neighbours, so token borders stay visible: the tokens + and + give "+ +"
// while a pasted token gives "++", and the two strings differ.
std::string joined(const std::vector<std::string>& tokens) {
  std::string s;
  for (const std::string& t : tokens) s += (s.empty() ? "" : " ") + t;
  return s;
}

// The ASSERT lines return from this function alone, so a source that makes one program fail ends
// its own check and leaves the others in the table to run.
void cross_check(const Source& c) {
  test_support::Temp_dir dir;
  std::string path = dir.write("t.c", c.main);
  for (const auto& [name, text] : c.files) {
    std::string full = dir.file(name);
    // The parent directory has to exist before the file is written. For "inc/sub/b.h" the path is
    // cut at its last slash, and -p creates inc and inc/sub together and accepts directories that
    // are already there.
    test_support::run({"mkdir", "-p", full.substr(0, full.rfind('/'))});
    test_support::write_file(full, text);
  }
  std::vector<std::string> options;
  // An operand right after "-I" becomes a path inside the temporary directory, so "inc" is found
  // next to t.c wherever the test runs. The check looks at the last element already copied, hence
  // the copying in order. "ONE=2" follows "-D" and stays as it is, as does an operand of a single
  // character.
  for (const std::string& o : c.options)
    options.push_back(o.size() > 1 && o[0] != '-' && options.size() && options.back() == "-I" ? dir.file(o) : o);
  // -undef and -nostdinc keep clang's system macros and standard include directories out of the
  // result, so it depends on the source and the shared options. -P drops the line markers, which
  // would otherwise stand among the tokens.
  std::vector<std::string> theirs = {test_support::require_tool("clang"), "-E", "-P", "-undef", "-nostdinc", "-x", "c"};
  theirs.insert(theirs.end(), options.begin(), options.end());
  theirs.push_back(path);
  test_support::Command_result b = test_support::run(theirs);
  // For clang the exit status decides; its messages are printed on failure but may be present on
  // success. prepx-probe is held to more below, where its error output must be empty.
  ASSERT_EQ(b.status, 0) << c.name << "\n" << b.err;
  std::vector<std::string> y = tokens_of(b.out);
  // With and without virtual locations the expander takes other paths.
  for (const char* tracking : {"track_macro_expansion=2", "track_macro_expansion=0"}) {
    std::vector<std::string> ours = {test_support::program_path("prepx-probe"), "-E", "-set", tracking};
    ours.insert(ours.end(), options.begin(), options.end());
    ours.push_back(path);
    test_support::Command_result a = test_support::run(ours);
    ASSERT_EQ(a.status, 0) << c.name << "\n" << a.err;
    EXPECT_EQ(a.err, "") << c.name;
    EXPECT_EQ(joined(tokens_of(a.out)), joined(y)) << c.name << ", " << tracking << "\nprepx-probe:\n"
                                                   << a.out << "clang:\n"
                                                   << b.out;
  }
}

// A new source must be accepted by clang with status 0, draw no message from prepx-probe and avoid
// constructs whose result C leaves open, since there is no expected text here besides clang's
// answer.
TEST(CrossCheck, MacroHeavySources) {
  // Two rows traced: count(x, y) becomes count_(x, y, 5, 4, 3, 2, 1, 0), whose sixth parameter n
  // is 2, the number of arguments. DEFER(A)() leaves A () unexpanded, because the parentheses were
  // not next to A when it was scanned; EXPAND scans the result again and gives 123. In the last
  // row ONE + TWO is 2 + 3, -U GONE undoes the -D before it, and <b.h> comes from inc2, as inc has
  // that name only under sub.
  const std::vector<Source> sources = {
      {"rescanning, disabled names and partial calls",
       "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g f\n#define z z[0]\n"
       "#define h g(~\n#define m(a) a(w)\n#define w 0,1\n#define t(a) a\n#define p() int\n#define q(x) x\n"
       "#define r(x,y) x ## y\n#define str(x) # x\n"
       "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\ng(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
       "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\nchar c[2][6] = { str(hello), str() };\n"},
      {"stringizing and pasting",
       "#define str(s) # s\n#define xstr(s) str(s)\n"
       "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", x ## s, x ## t)\n"
       "#define INCFILE(n) vers ## n\n#define glue(a, b) a ## b\n#define xglue(a, b) glue(a, b)\n"
       "#define HIGHLOW \"hello\"\n#define LOW LOW \", world\"\n"
       "debug(1, 2);\nfputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') == 0) str(: @\\n), s);\n"
       "xstr(INCFILE(2).h)\nglue(HIGH, LOW);\nxglue(HIGH, LOW)\n"
       "#define hash_hash # ## #\n#define mkstr(a) # a\n#define in_between(a) mkstr(a)\n"
       "#define join(c, d) in_between(c hash_hash d)\nchar p[] = join(x, y);\n"
       "#define s2(a, b) #a #b\ns2( spaced   out ,\"q\\\"\" 'c' L\"w\")\n"},
      {"variadic macros",
       "#define debug(...) fprintf(stderr, __VA_ARGS__)\n#define showlist(...) puts(#__VA_ARGS__)\n"
       "#define report(test, ...) ((test)?puts(#test): printf(__VA_ARGS__))\n"
       "debug(\"Flag\");\ndebug(\"X = %d\\n\", x);\nshowlist(The first, second, and third items.);\n"
       "report(x>y, \"x is %d but y is %d\", x, y);\n"
       "#define e(fmt, ...) g(fmt, ## __VA_ARGS__)\ne(a) e(a,) e(a, b, c)\n"
       "#define LPAREN (\n#define RPAREN )\n#define F(x, y) x + y\n#define ELLIP(...) __VA_ARGS__\n"
       "ELLIP(F, LPAREN, 'a', 'b', RPAREN);\n"
       "#define count(...) count_(__VA_ARGS__, 5, 4, 3, 2, 1, 0)\n"
       "#define count_(a, b, c, d, e, n, ...) n\ncount(x) count(x, y) count(x, y, z, w)\n"},
      {"deferred expansion and repetition",
       "#define EMPTY()\n#define DEFER(id) id EMPTY()\n#define OBSTRUCT(...) __VA_ARGS__ DEFER(EMPTY)()\n"
       "#define EXPAND(...) __VA_ARGS__\n#define A() 123\nDEFER(A)() EXPAND(DEFER(A)())\n"
       "#define EVAL(...) EVAL1(EVAL1(EVAL1(__VA_ARGS__)))\n#define EVAL1(...) EVAL2(EVAL2(EVAL2(__VA_ARGS__)))\n"
       "#define EVAL2(...) __VA_ARGS__\n#define CAT(a, ...) a ## __VA_ARGS__\n"
       "#define DEC(n) CAT(DEC_, n)\n#define DEC_0 0\n#define DEC_1 0\n#define DEC_2 1\n#define DEC_3 2\n"
       "#define DEC_4 3\n#define IIF(c) CAT(IIF_, c)\n#define IIF_0(t, ...) __VA_ARGS__\n#define IIF_1(t, ...) t\n"
       "#define CHECK_N(x, n, ...) n\n#define CHECK(...) CHECK_N(__VA_ARGS__, 0,)\n#define PROBE(x) x, 1,\n"
       "#define NOT(x) CHECK(CAT(NOT_, x))\n#define NOT_0 PROBE(~)\n#define BOOL(x) NOT(NOT(x))\n"
       "#define IF(c) IIF(BOOL(c))\n#define EAT(...)\n#define WHEN(c) IF(c)(EXPAND, EAT)\n"
       "#define REPEAT(count, macro, ...) WHEN(count)(OBSTRUCT(REPEAT_INDIRECT)()(DEC(count), macro, __VA_ARGS__)"
       " OBSTRUCT(macro)(DEC(count), __VA_ARGS__))\n#define REPEAT_INDIRECT() REPEAT\n"
       "#define M(i, _) i\nEVAL(REPEAT(4, M, ~))\n"},
      {"spacing that must keep tokens apart",
       "#define E\n#define M -\n#define P +\n#define id(x) x\n#define cat(a, b) a ## b\n#define DOT .\n"
       "-M M- -E- +P P+ id(-)- id(+)+ id(<)< id(<): id(%)> id(&)& id(|)| id(/)/ id(/)* id(.)5 DOT DOT DOT\n"
       "id(x)y id(1)e id(1)+ id(1).5 id(L)'a' id(-)> id(->)* id(=)= id(<<)= id(a)1 x E y\n"
       "cat(+, +) cat(<, <=) cat(-, >) cat(., 5) cat(x, 1) cat(1, e) cat(%:, %:) cat(L, 'c') cat(/, =)\n"
       "a id(# #) id(E)E b . DOT . id(id)(1) id(id)E(2) id(L)\"s\" id(x)\"s\"\n"},
      {"placemarkers, calls completed by what follows and nested calls",
       "#define c3(a, b, c) a ## b ## c\nc3(,,) c3(1,,3) c3(,2,) c3(x, , y) c3(,,z) [c3( , , )]\n"
       "#define f(x) [x]\n#define F f\n#define g(x) x\nF(1) g(f)(2) g(F)(3) f(f(f(4))) g(g)(g)(5)\n"
       "#define lparen (\n#define call(m) m lparen 6)\ncall(f) g(f lparen 7))\n"
       "#define str(x) #x\n#define xstr(x) str(x)\nstr(  \"a\\n\"  'b'  '\\''  \"\\\\\" ) xstr(c3(a,,b)) str(f(1) g)\n"
       "#define same 1 + 2\n#define same 1 + 2\n#define fs(a) a /* kept */ + a\n#define fs(a) a + a\nsame fs(3)\n"
       "#define nest(x, y) x ## y(x)\n#define ab(x) <x>\nnest(a, b)\n"
       "#define obj (obj + f)(obj)\nobj\n"},
      {"includes, guards and conditionals with definitions from the command line",
       "#include \"a.h\"\n#include <a.h>\n#include \"sub/b.h\"\n#include <b.h>\n"
       "#define HEADER <sub/b.h>\n#include HEADER\n#define Q(x) #x\n#define QH(x) Q(x)\n#include QH(a.h)\n"
       "#if defined(ONE) && ONE + TWO == 5 && !defined NOPE\nboth(ONE, TWO)\n#elif 1\nwrong\n#endif\n"
       "#if (2 || 1/0) && -1 < 0 && (0 ? 1/0 : 3) == 3 && 'A' == 65 && 0x10 == 16 && 010 == 8\nmath\n#endif\n"
       "#ifdef GONE\ngone\n#else\nLEVEL\n#endif\n",
       {{"inc/a.h", "#ifndef A_H\n#define A_H\na_h(ONE)\n#define LEVEL a\n#endif\n"},
        {"inc/sub/b.h", "b_h LEVEL\n#undef LEVEL\n#define LEVEL b\n"},
        {"inc2/b.h", "second_b\n"}},
       {"-D", "ONE=2", "-D", "TWO=3", "-D", "both(a,b)=a*b", "-D", "GONE", "-U", "GONE", "-I", "inc", "-I", "inc2"}},
  };
  for (const Source& c : sources) cross_check(c);
}

}  // namespace
