// The lexer end to end through prepx-probe, and its pieces directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preprocessor/reader-internal.h"
#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

std::string probe(const std::string& source, std::vector<std::string> args = {}) {
  test_support::Temp_dir dir;
  std::string path = dir.write("t.c", source);
  args.insert(args.begin(), test_support::program_path("prepx-probe"));
  args.push_back(path);
  test_support::Command_result r = test_support::run(args);
  EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
  // File names vary with the scratch directory.
  std::string out;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t nl = r.out.find('\n', at);
    std::string line = r.out.substr(at, nl - at);
    if (line.compare(0, path.size(), path) == 0) line = "t.c" + line.substr(path.size());
    out += line + "\n";
    at = nl + 1;
  }
  return out;
}

struct Case {
  const char* name;
  std::string source;
  std::vector<std::string> args;
  std::string expected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(probe(c.source, c.args), c.expected) << c.name;
}

TEST(Lexer, SplicingTrigraphsAndLineEnds) {
  run_cases({
      {"trigraph backslash on",
       "a ?\?/\nb\n",
       {"-set", "trigraphs=1"},
       "NAME 0x40 1:1-1:1 a\nt.c:1:3: warning[4]: trigraph ?\?/ converted to \\\nNAME 0x1 2:1-2:1 b\nEOF 0x40 "
       "3:0-3:0\n"},
      {"trigraph backslash off",
       "a ?\?/\nb\n",
       {"-set", "trigraphs=0"},
       "NAME 0x40 1:1-1:1 a\nt.c:1:3: warning[4]: trigraph ?\?/ ignored, use -trigraphs to enable\n"
       "? 0x1 1:3-1:3 ?\n? 0x0 1:4-1:4 ?\n/ 0x0 1:5-1:5 /\nNAME 0x40 2:1-2:1 b\nEOF 0x40 2:0-2:0\n"},
      // In assembler source the '#' of an unknown name stays a token.
      {"trigraph replaced",
       "?\?=x\n",
       {"-lang=15", "-set", "trigraphs=1", "-set", "warn_trigraphs=0"},
       "# 0x40 1:1-1:1 #\nNAME 0x0 1:2-1:2 x\nEOF 0x40 2:0-2:0\n"},
      {"backslash space newline",
       "a \\  \nb /* x \\ \n y */ c\n",
       {},
       "NAME 0x40 1:1-1:1 a\nt.c:1:3: warning[0]: backslash and newline separated by space\n"
       "NAME 0x1 2:1-2:1 b\nNAME 0x1 3:7-3:7 c\nEOF 0x40 4:0-4:0\n"},
      {"backslash-newline at end of file",
       "a\\\n",
       {},
       "t.c:1:2: pedantic[0]: backslash-newline at end of file\nNAME 0x40 1:1-2:0 a\nEOF 0x40 3:0-3:0\n"},
      {"CR-LF and CR",
       "a\r\nb\rc\n",
       {},
       "NAME 0x40 1:1-1:1 a\nNAME 0x40 2:1-2:1 b\nNAME 0x40 3:1-3:1 c\nEOF 0x40 3:0-3:0\n"},
      {"spliced identifier", "ab\\\ncd\n", {}, "NAME 0x40 1:1-2:2 abcd\nEOF 0x40 3:0-3:0\n"},
  });
}

TEST(Lexer, PunctuatorsAndDigraphs) {
  run_cases({
      {"<:: in C++11",
       "<::a <::: <::>\n",
       {"-lang=9"},
       "< 0x40 1:1-1:1 <\n:: 0x0 1:2-1:3 ::\nNAME 0x0 1:4-1:4 a\n[ 0x3 1:6-1:7 <:\n:: 0x0 1:8-1:9 ::\n"
       "[ 0x3 1:11-1:12 <:\n] 0x2 1:13-1:14 :>\nEOF 0x40 1:0-1:0\n"},
      {"<:: in C++98",
       "<::a\n",
       {"-lang=7"},
       "[ 0x42 1:1-1:2 <:\n: 0x0 1:3-1:3 :\nNAME 0x0 1:4-1:4 a\nEOF 0x40 1:0-1:0\n"},
      {"<:: in C", "<::a\n", {}, "[ 0x42 1:1-1:2 <:\n: 0x0 1:3-1:3 :\nNAME 0x0 1:4-1:4 a\nEOF 0x40 1:0-1:0\n"},
      {"%:%: and friends",
       "%:%: %: <% %> :> ... .* ->* >>= <<=\n",
       {"-lang=9"},
       "## 0x42 1:1-1:4 %:%:\n# 0x3 1:6-1:7 %:\n{ 0x3 1:9-1:10 <%\n} 0x3 1:12-1:13 %>\n] 0x3 1:15-1:16 :>\n"
       "... 0x1 1:18-1:20 ...\n.* 0x1 1:22-1:23 .*\n->* 0x1 1:25-1:27 ->*\n>>= 0x1 1:29-1:31 >>=\n"
       "<<= 0x1 1:33-1:35 <<=\nEOF 0x40 1:0-1:0\n"},
  });
}

TEST(Lexer, NumbersAndPrefixes) {
  run_cases({
      {"numbers",
       ".5 1e+5 0x1p-3 1'000 7'\n",
       {"-lang=11"},
       "NUMBER 0x40 1:1-1:2 .5\nNUMBER 0x1 1:4-1:7 1e+5\nNUMBER 0x1 1:9-1:14 0x1p-3\nNUMBER 0x1 1:16-1:20 1'000\n"
       "NUMBER 0x1 1:22-1:22 7\nt.c:1:23: pedantic[0]: missing terminating ' character\nOTHER 0x0 1:23-1:23 '\n"
       "EOF 0x40 1:0-1:0\n"},
      {"p exponent without extended numbers",
       "0x1p-3\n",
       {"-set", "extended_numbers=0"},
       "NUMBER 0x40 1:1-1:4 0x1p\n- 0x0 1:5-1:5 -\nNUMBER 0x0 1:6-1:6 3\nEOF 0x40 1:0-1:0\n"},
      {"u8 character with utf8_char_literals",
       "u8'a'\n",
       {"-lang=13"},
       "UTF8CHAR 0x40 1:1-1:5 u8'a'\nEOF 0x40 1:0-1:0\n"},
      {"u8 character without",
       "u8'a'\n",
       {"-lang=11"},
       "NAME 0x40 1:1-1:2 u8\nCHAR 0x0 1:3-1:5 'a'\nEOF 0x40 1:0-1:0\n"},
      {"string prefixes",
       "L\"a\" u\"b\" U'c' u8\"d\" R\n",
       {"-lang=2"},
       "WSTRING 0x40 1:1-1:4 L\"a\"\nSTRING16 0x1 1:6-1:9 u\"b\"\nCHAR32 0x1 1:11-1:14 U'c'\n"
       "UTF8STRING 0x1 1:16-1:20 u8\"d\"\nNAME 0x1 1:22-1:22 R\nEOF 0x40 1:0-1:0\n"},
      {"identifiers with $ and UCNs",
       "a$b \\u00e9x e\\u0301 \\x\n",
       {"-lang=2"},
       "t.c:1:1: pedantic[0]: '$' in identifier or number\nNAME 0x40 1:1-1:3 a$b\n"
       "NAME 0x1 1:5-1:11 \\U000000e9x\nt.c:1:13: warning[16]: `e\\U00000301' is not in NFC\n"
       "NAME 0x1 1:13-1:19 e\\U00000301\nOTHER 0x1 1:21-1:21 \\\nNAME 0x0 1:22-1:22 x\nEOF 0x40 1:0-1:0\n"},
  });
}

TEST(Lexer, Literals) {
  run_cases({
      {"raw strings",
       "R\"x(a)y\n)x\" R\"abcdefghijklmnopq(x)\" R\"(?\?=\\\n)\"\n",
       {"-lang=9", "-set", "trigraphs=1"},
       "STRING 0x40 1:1-2:3 R\"x(a)y\n)x\"\nt.c:2:23: error[0]: raw string delimiter longer than 16 characters\n"
       "OTHER 0x1 2:5-2:5 R\nSTRING 0x0 2:6-2:27 \"abcdefghijklmnopq(x)\"\nSTRING 0x1 2:29-3:2 R\"(?\?=\\\n)\"\n"
       "EOF 0x40 4:0-4:0\n"},
      // A ??/ that splices two lines is put back whole, and the text goes
      // on with the next line (its first byte was once skipped, and at the
      // end of the file the scan ran past the buffer).
      {"trigraph splice in a raw string",
       "R\"(a?\?/\nb)\" x\nR\"(?\?/\r",
       {"-lang=10"},
       "STRING 0x40 1:1-2:3 R\"(a?\?/\nb)\"\nNAME 0x1 2:5-2:5 x\n"
       "t.c:3:1: error[0]: unterminated raw string\nEOF 0x40 5:0-5:0\n"},
      {"raw string to end of file",
       "R\"(abc\n",
       {"-lang=9"},
       "t.c:1:1: error[0]: unterminated raw string\nEOF 0x40 1:0-1:0\n"},
      {"unterminated string",
       "\"abc\n",
       {},
       "t.c:1:1: pedantic[0]: missing terminating \" character\nOTHER 0x40 1:1-1:4 \"abc\nEOF 0x40 1:0-1:0\n"},
      {"unterminated in assembler", "\"abc\n", {"-lang=15"}, "OTHER 0x40 1:1-1:4 \"abc\nEOF 0x40 1:0-1:0\n"},
      {"literal suffixes",
       "\"s\"M \"t\"_suf 'c'_x\n",
       {"-lang=9", "-macro", "M"},
       "t.c:1:1: warning[19]: invalid suffix on literal; C++11 requires a space between literal and string macro\n"
       "STRING 0x40 1:1-1:3 \"s\"\nNAME 0x0 1:4-1:4 M\nSTRING_USERDEF 0x1 1:6-1:12 \"t\"_suf\n"
       "CHAR_USERDEF 0x1 1:14-1:18 'c'_x\nEOF 0x40 1:0-1:0\n"},
      {"C++11 compatibility",
       "\"s\"M\n",
       {"-lang=2", "-set", "warn_cxx11_compat=1", "-macro", "M"},
       "t.c:1:1: warning[23]: C++11 requires a space between string literal and macro\n"
       "STRING 0x40 1:1-1:3 \"s\"\nNAME 0x0 1:4-1:4 M\nEOF 0x40 1:0-1:0\n"},
  });
}

TEST(Lexer, Comments) {
  run_cases({
      {"line comment in a directive",
       "#x X // a */ b\nz // c\n",
       {"-lang=15", "-keep-comments", "-directives"},
       "# 0x40 1:1-1:1 #\nNAME 0x0 1:2-1:2 x\nNAME 0x1 1:4-1:4 X\nCOMMENT 0x1 1:6-1:14 /* a *| b*/\nEOL\n"
       "NAME 0x40 2:1-2:1 z\nCOMMENT 0x1 2:3-2:6 // c\nEOF 0x40 2:0-2:0\n"},
      {"unterminated",
       "a /* b\n",
       {},
       "NAME 0x40 1:1-1:1 a\nt.c:1:3: error[0]: unterminated comment\nEOF 0x40 1:0-1:0\n"},
      {"nested and multi-line",
       "/* a /* b */ // c \\\n d\nx\n",
       {"-set", "warn_comments=1"},
       "t.c:1:6: warning[2]: \"/*\" within comment\nt.c:1:14: warning[2]: multi-line comment\n"
       "NAME 0x40 3:1-3:1 x\nEOF 0x40 3:0-3:0\n"},
      {"C90 line comments",
       "a // b\nc / / d\n",
       {"-lang=3"},
       "NAME 0x40 1:1-1:1 a\nt.c:1:3: error[0]: C++ style comments are not allowed in ISO C90\n"
       "t.c:1:3: error[0]: (this will be reported only once per input file)\nNAME 0x40 2:1-2:1 c\n"
       "/ 0x1 2:3-2:3 /\n/ 0x1 2:5-2:5 /\nNAME 0x1 2:7-2:7 d\nEOF 0x40 2:0-2:0\n"},
  });
}

// The comment on the line before "x" decides whether x gets the
// fall-through flag (0x20).
std::string fallthrough_flags(int level, const std::string& comment) {
  std::string out = probe(comment + "\nx\n", {"-set", "warn_implicit_fallthrough=" + std::to_string(level)});
  size_t at = out.find("NAME ");
  return out.substr(at + 5, out.find(' ', at + 5) - at - 5);
}

TEST(Lexer, FallThroughCommentLevels) {
  struct Row {
    const char* comment;
    bool levels[6];
  } rows[] = {
      {"/* FALLTHRU */", {false, true, true, true, true, false}},
      {"/* Falls through */", {false, true, true, true, false, false}},
      {"/* else fallthru */", {false, true, true, true, false, false}},
      {"// fall through - reason", {false, true, true, true, false, false}},
      {"/* FALLthrough */", {false, true, true, false, false, false}},
      {"/* -fallthrough */", {false, true, true, false, false, false}},
      {"/*-fallthrough*/", {false, true, true, true, true, false}},
      {"/*@fallthrough@*/", {false, true, true, true, true, false}},
      {"/*lint -fallthrough */", {false, true, true, true, true, false}},
      {"/* nothing here */", {false, true, false, false, false, false}},
      {"/* INTENTIONAL FALLTHROUGH */", {false, true, true, true, false, false}},
  };
  for (const Row& r : rows)
    for (int level = 0; level <= 5; ++level)
      EXPECT_EQ(fallthrough_flags(level, r.comment), r.levels[level] ? "0x60" : "0x40")
          << r.comment << " at level " << level;
}

TEST(Lexer, LookAheadReturnsTheNextToken) {
  EXPECT_EQ(probe("a b\nc\n", {"-lookahead"}),
            "NAME 0x40 1:1-1:1 a\nNAME 0x1 1:3-1:3 b\nNAME 0x40 2:1-2:1 c\nEOF 0x40 2:0-2:0\n");
}

using test_reader::Reader;

TEST(LexerUnits, TokenSlotsAndCurrentTokenLocation) {
  Reader t;
  t.push("a b\nc\n");
  const prepx_token* a = prepx::lex_token(t.r);
  EXPECT_TRUE(a->flags & line_start);
  prepx::lex_token(t.r);
  const prepx_token* c = prepx::lex_token(t.r);
  // A new line starts over at the first slot of the first run.
  EXPECT_EQ(c, a);
  EXPECT_TRUE(c->flags & line_start);
  // A report on the first token of a run has no location; after it, the
  // token before the current one is named.
  t.r->cur_token = t.r->cur_run->base;
  prepx_report_error(t.r, prepx_level_error, "x");
  EXPECT_EQ(test_reader::last_location, 0u);
  t.r->cur_token = t.r->cur_run->base + 1;
  prepx_report_warning(t.r, category_comments, "y");
  EXPECT_EQ(test_reader::last_location, c->src_loc);
  EXPECT_EQ(t.diag_text(), "error[0]: x\nwarning[2]: y\n");
  Reader k;
  k.push("a b\nc\n");
  k.r->keep_tokens = 1;
  const prepx_token* ka = prepx::lex_token(k.r);
  prepx::lex_token(k.r);
  EXPECT_NE(prepx::lex_token(k.r), ka);
}

TEST(LexerUnits, DiagnosticLocations) {
  Reader t;
  t.push("abc def\n");
  const prepx_token* abc = prepx::lex_token(t.r);
  prepx_report_error_at_line(t.r, prepx_level_error, abc->src_loc, 0, "kept");
  EXPECT_EQ(test_reader::last_column, 1);
  prepx_report_error_at_line(t.r, prepx_level_error, abc->src_loc, 7, "moved");
  EXPECT_EQ(test_reader::last_line, 1);
  EXPECT_EQ(test_reader::last_column, 7);
  // Traditional mode names the line, or the directive's '#'.
  t.o().traditional = 1;
  prepx_report_error(t.r, prepx_level_error, "line");
  EXPECT_EQ(test_reader::last_location, t.reg.highest_line);
  t.r->state.in_directive = 1;
  t.r->directive_loc = abc->src_loc;
  prepx_report_error(t.r, prepx_level_error, "directive");
  EXPECT_EQ(test_reader::last_location, abc->src_loc);
  t.r->state.in_directive = 0;
}

TEST(LexerUnitsDeathTest, ReportWithoutHookIsAnInternalError) {
  Reader t;
  t.r->callbacks.diagnostic = nullptr;
  EXPECT_DEATH(prepx_report_error(t.r, prepx_level_error, "lost"), "prepx_diagnostic_at");
}

TEST(LexerUnits, SystemErrorReportsNameStdout) {
  Reader t;
  errno = ENOENT;
  prepx_report_file_system_error(t.r, prepx_level_error, "", 0);
  EXPECT_EQ(t.diag_text(), "error[0]: stdout: No such file or directory\n");
}

TEST(LexerUnits, PasteAvoidance) {
  Reader t;
  struct Pair {
    std::string text;
    bool needs_space;
  } pairs[] = {{"+ +", true}, {"x 1a", true}, {"x 1.5", false}, {"1 .", true},  {"- >", true},
               {"% >", true}, {"< =", true},  {"a b", true},    {"( )", false}, {". 5", true},
               {"# %", true}, {"<< =", true}, {"= =", true},    {"> >", true},  {"a \"s\"", true}};
  for (const Pair& p : pairs) {
    // In assembler source a line-initial '#' before an operator starts no
    // directive.
    Reader r(p.text[0] == '#' ? lang_asm : lang_gnuc11);
    r.push(p.text + "\n");
    prepx_token first = *prepx::lex_token(r.r);
    const prepx_token* second = prepx::lex_token(r.r);
    EXPECT_EQ(prepx_needs_space_between(r.r, &first, second), p.needs_space) << p.text;
  }
}

TEST(LexerUnits, SpellingAndPrinting) {
  Reader t(lang_gnucxx11);
  t.push("<: x \"s\" 12\n");
  unsigned char* text = prepx_line_as_text(t.r, reinterpret_cast<const unsigned char*>("pragma"));
  EXPECT_STREQ(reinterpret_cast<char*>(text), "#pragma <: x \"s\" 12");
  free(text);
  unsigned char ucn[10];
  EXPECT_EQ(utf8_to_ucn(ucn, reinterpret_cast<const unsigned char*>("\xF0\x9F\x98\x80")), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ucn), 10), "\\U0001f600");
  EXPECT_STREQ(prepx_token_type_name(PX_PASTE, digraph), "%:%:");
  EXPECT_STREQ(prepx_token_type_name(PX_NAME, 0), "NAME");
  EXPECT_STREQ(prepx_token_type_name(PX_AND_AND, named_op), "and");
}

}  // namespace
