// The lexer's token streams in each mode, number values, keyword lookup and
// the positions of invalid tokens.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "linker/script/parse.h"

namespace quarry {
namespace {

// The tokens of TEXT, one word each: names as N(text), quoted strings as
// Q(text), integers as I(text), operators by code (a character in quotes),
// an invalid token as INVALID@line:column.
std::string lex_all(const std::string& text, Lex_mode mode) {
  // The start token is 0, so none is pending. c_str() supplies the NUL at text[length] that the
  // lexer stops at, which size() does not count.
  Script_lexer lexer(text.c_str(), text.size(), mode, 0);
  std::string out;
  for (;;) {
    // The reference is to the lexer's own token member, which the next round overwrites, so its
    // text is copied into the output before then.
    const Script_token& token = lexer.next_token();
    if (!out.empty()) out += ' ';
    std::string body = token.text != nullptr ? std::string(token.text, token.length) : std::string();
    switch (token.kind) {
      case TOKEN_EOF:
        return out + "EOF";
      // An invalid token has to end the loop: an "@" is not consumed, so asking again would give
      // the same token forever.
      case TOKEN_INVALID:
        return out + "INVALID@" + std::to_string(token.line) + ":" + std::to_string(token.column);
      case TOKEN_STRING:
        out += "N(" + body + ")";
        break;
      case TOKEN_QUOTED_STRING:
        out += "Q(" + body + ")";
        break;
      case TOKEN_INTEGER:
        out += "I(" + body + ")";
        break;
      case TOKEN_OPERATOR:
        // Single characters keep their own code and the longer operators are numbered from 258 up,
        // so 256 separates the two: "=" prints as '=' and "<<=" as 262.
        if (token.operator_code < 256)
          out += std::string("'") + static_cast<char>(token.operator_code) + "'";
        else
          out += std::to_string(token.operator_code);
        break;
    }
  }
}

TEST(ScriptLexer, TokenStreamsByMode) {
  // Where the mode decides the split, one text appears under two modes. "*crt0.o" is a name in
  // LEX_SCRIPT because "c" may follow the star, while the "(" in "*(.text)" may not, which leaves
  // the star an operator. "0xg" falls apart into 0 and xg because the hex prefix counts only with
  // a hex digit behind it.
  struct Case {
    const char* text;
    Lex_mode mode;
    const char* tokens;
  } cases[] = {
      {"/usr/lib/libc.so.6", LEX_SCRIPT, "N(/usr/lib/libc.so.6) EOF"},
      {"/usr/lib/libc.so.6", LEX_EXPRESSION, "'/' N(usr) '/' N(lib) '/' N(libc.so.6) EOF"},
      {"*(.text)", LEX_SCRIPT, "'*' '(' N(.text) ')' EOF"},
      {"*crt0.o", LEX_SCRIPT, "N(*crt0.o) EOF"},
      {"*crt0.o", LEX_EXPRESSION, "'*' N(crt0.o) EOF"},
      {"a-b a,b x=1", LEX_SCRIPT, "N(a-b) N(a,b) N(x=1) EOF"},
      {"a-b a,b x=1", LEX_EXPRESSION, "N(a) '-' N(b) N(a) ',' N(b) N(x) '=' I(1) EOF"},
      {"foo::bar", LEX_VERSION_SCRIPT, "N(foo::bar) EOF"},
      {"foo: bar", LEX_VERSION_SCRIPT, "N(foo) ':' N(bar) EOF"},
      {"*foo^[ab]", LEX_DYNAMIC_LIST, "N(*foo^[ab]) EOF"},
      {"x<<=2", LEX_EXPRESSION, "N(x) 262 I(2) EOF"},
      {"a<=b", LEX_EXPRESSION, "N(a) 270 N(b) EOF"},
      {"a>>=1 >> >= || && == != += -= *= /= &= |=", LEX_EXPRESSION,
       "N(a) 263 I(1) 273 271 266 267 268 269 258 259 260 261 264 265 EOF"},
      {"0x10K 2M 0xg", LEX_EXPRESSION, "I(0x10K) I(2M) I(0) N(xg) EOF"},
      {"~foo ~ (", LEX_SCRIPT, "N(~foo) '~' '(' EOF"},
      {"\"a b\\\" c", LEX_SCRIPT, "Q(a b\\) N(c) EOF"},
      {"a // b", LEX_EXPRESSION, "N(a) '/' '/' N(b) EOF"},
      {"a /* x\ny */ b", LEX_SCRIPT, "N(a) N(b) EOF"},
      {"a\n# last line", LEX_SCRIPT, "N(a) EOF"},
      {"a\n  /* open", LEX_SCRIPT, "N(a) INVALID@2:3"},
      {"x \"open\ny\"", LEX_SCRIPT, "N(x) INVALID@1:3"},
      {"a @", LEX_SCRIPT, "N(a) INVALID@1:3"},
      {"a \xc3\xa9", LEX_SCRIPT, "N(a) INVALID@1:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A mismatch does not stop the loop, so one run reports each row that fails, with its text
    // from the trace.
    EXPECT_EQ(lex_all(c.text, c.mode), c.tokens);
  }
}

TEST(ScriptLexer, NulInsideTheTextIsInvalid) {
  // The explicit length of 3 keeps the bytes from the NUL on; without it the string would end
  // after "a".
  std::string text("a\0b", 3);
  // The blank skipper makes an end token at the NUL, offset 1 and so column 2. next_token then
  // turns it invalid because the end of the text is not reached, and the position stays.
  EXPECT_EQ(lex_all(text, LEX_SCRIPT), "N(a) INVALID@1:2");
}

TEST(ScriptLexer, StartTokenComesFirstAtLineZero) {
  std::string text = "\n  foo";
  Script_lexer lexer(text.c_str(), text.size(), LEX_SCRIPT, PARSING_LINKER_SCRIPT_TOKEN);
  // Both references in this test name the same token object, so the checks on the start token must
  // come before the second call.
  const Script_token& start = lexer.next_token_or_start();
  EXPECT_EQ(start.kind, TOKEN_OPERATOR);
  EXPECT_EQ(start.operator_code, PARSING_LINKER_SCRIPT_TOKEN);
  // The start token stands for no character of the text, so it keeps the zero position of a fresh
  // Script_token.
  EXPECT_EQ(start.line, 0);
  EXPECT_EQ(start.column, 0);
  const Script_token& name = lexer.next_token_or_start();
  EXPECT_EQ(name.kind, TOKEN_STRING);
  EXPECT_EQ(name.line, 2);
  EXPECT_EQ(name.column, 3);
}

TEST(ScriptLexer, IntegerValues) {
  // 0x10K is 16 * 1024 = 16384. 0x8000000000000001K is 2^73 + 1024, of which 64 bits keep 1024.
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0x10K", true, 16384},
      {"2M", true, 2097152},
      {"2m", true, 2097152},
      {"4k", true, 4096},
      {"010", true, 8},
      {"0", true, 0},
      {"18446744073709551615", true, UINT64_MAX},
      {"99999999999999999999", true, UINT64_MAX},
      // The suffix multiplication wraps.
      {"0x8000000000000001K", true, 1024},
      // An octal number with an 8 in it does not convert.
      {"08", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint64_t value = 0;
    EXPECT_EQ(integer_value(c.text, std::strlen(c.text), &value), c.ok);
    // integer_value leaves the output alone when it fails, so there is a value to compare only on
    // success.
    if (c.ok) EXPECT_EQ(value, c.value);
  }
}

TEST(ScriptLexer, KeywordTables) {
  // Case counts: "sizeof_headers" is found only because it has a row of its own, and "sections"
  // has none. "SORT_BY" and "AB" are mere beginnings of keywords and must miss.
  struct Case {
    const Keyword_table* table;
    const char* name;
    int code;
  } cases[] = {
      {&script_keyword_table, "SIZEOF_HEADERS", 342},
      {&script_keyword_table, "sizeof_headers", 342},
      {&script_keyword_table, "SIZEOF", 341},
      {&script_keyword_table, "SORT", 345},
      {&script_keyword_table, "SORT_BY_NAME", 345},
      {&script_keyword_table, "org", 328},
      {&script_keyword_table, "o", 328},
      {&script_keyword_table, "len", 313},
      {&script_keyword_table, "l", 313},
      {&script_keyword_table, "OPTION", 354},
      {&script_keyword_table, "ABSOLUTE", 278},
      {&script_keyword_table, "global", 303},
      {&script_keyword_table, "extern", 0},
      {&script_keyword_table, "EXTERN", 299},
      {&script_keyword_table, "SORT_BY", 0},
      {&script_keyword_table, "sections", 0},
      {&script_keyword_table, "AB", 0},
      {&version_script_keyword_table, "extern", 299},
      {&version_script_keyword_table, "local", 315},
      {&version_script_keyword_table, "EXTERN", 0},
      {&dynamic_list_keyword_table, "extern", 299},
      {&dynamic_list_keyword_table, "global", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_keyword(*c.table, c.name, std::strlen(c.name)), c.code);
  }
  // A keyword added to or dropped from the table has to change this number too.
  EXPECT_EQ(script_keyword_table.count, 81u);
  // The binary search needs the rows in byte order.
  for (size_t i = 1; i < script_keyword_table.count; ++i)
    EXPECT_LT(std::string(script_keyword_table.rows[i - 1].keyword), std::string(script_keyword_table.rows[i].keyword));
}

}  // namespace
}  // namespace quarry
