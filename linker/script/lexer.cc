// The script lexer: turns one script text, already in memory, into tokens
// that point into it. Which characters make a name depends on the mode the
// grammar switched to: in a linker script "/usr/lib/libc.so.6" and "a-b" are
// names, in an expression the same characters are operators, and in a
// version script "ns::f*" is one pattern.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/script/parse.h"

namespace quarry {

namespace {

// Sorted in byte order of the keyword: find_keyword searches them.
const Keyword_row script_keywords[] = {
    {"ABSOLUTE", 278},
    {"ADDR", 279},
    {"ALIGN", 280},
    {"ALIGNOF", 281},
    {"ASSERT", 282},
    {"AS_NEEDED", 283},
    {"AT", 284},
    {"BIND", 285},
    {"BLOCK", 286},
    {"BYTE", 287},
    {"CONSTANT", 288},
    {"CONSTRUCTORS", 289},
    {"COPY", 290},
    {"CREATE_OBJECT_SYMBOLS", 291},
    {"DATA_SEGMENT_ALIGN", 292},
    {"DATA_SEGMENT_END", 293},
    {"DATA_SEGMENT_RELRO_END", 294},
    {"DEFINED", 295},
    {"DSECT", 296},
    {"ENTRY", 297},
    {"EXCLUDE_FILE", 298},
    {"EXTERN", 299},
    {"FILL", 300},
    {"FLOAT", 301},
    {"FORCE_COMMON_ALLOCATION", 302},
    {"GROUP", 304},
    {"HIDDEN", 305},
    {"HLL", 306},
    {"INCLUDE", 307},
    {"INFO", 309},
    {"INHIBIT_COMMON_ALLOCATION", 308},
    {"INPUT", 310},
    {"KEEP", 311},
    {"LENGTH", 313},
    {"LOADADDR", 314},
    {"LONG", 316},
    {"MAP", 317},
    {"MAX", 318},
    {"MEMORY", 319},
    {"MIN", 320},
    {"NEXT", 321},
    {"NOCROSSREFS", 322},
    {"NOFLOAT", 323},
    {"NOLOAD", 324},
    {"ONLY_IF_RO", 325},
    {"ONLY_IF_RW", 326},
    {"OPTION", 354},
    {"ORIGIN", 328},
    {"OUTPUT", 329},
    {"OUTPUT_ARCH", 330},
    {"OUTPUT_FORMAT", 331},
    {"OVERLAY", 332},
    {"PHDRS", 333},
    {"PROVIDE", 334},
    {"PROVIDE_HIDDEN", 335},
    {"QUAD", 336},
    {"SEARCH_DIR", 337},
    {"SECTIONS", 338},
    {"SEGMENT_START", 339},
    {"SHORT", 340},
    {"SIZEOF", 341},
    {"SIZEOF_HEADERS", 342},
    {"SORT", 345},
    {"SORT_BY_ALIGNMENT", 343},
    {"SORT_BY_INIT_PRIORITY", 344},
    {"SORT_BY_NAME", 345},
    {"SPECIAL", 346},
    {"SQUAD", 347},
    {"STARTUP", 348},
    {"SUBALIGN", 349},
    {"SYSLIB", 350},
    {"TARGET", 351},
    {"TRUNCATE", 352},
    {"VERSION", 353},
    {"global", 303},
    {"l", 313},
    {"len", 313},
    {"local", 315},
    {"o", 328},
    {"org", 328},
    {"sizeof_headers", 342},
};

// find_keyword searches these rows as well, so a new one goes in byte order. The codes match those
// of the script table, but only the lower-case spellings count here.
const Keyword_row version_script_keywords[] = {
    {"extern", 299},
    {"global", 303},
    {"local", 315},
};

// "global" and "local" have no row, so a lookup for a dynamic list returns 0 for them.
const Keyword_row dynamic_list_keywords[] = {
    {"extern", 299},
};

// A plain range check does not depend on the locale and also takes negative char values, for which
// isdigit is undefined.
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What may follow "*", "[" or "~" for them to start a name in a linker
// script: a file or section pattern goes on, an operator stands alone.
bool continues_pattern(char c) {
  // This is the same set that name_char_length accepts in LEX_SCRIPT, so a name begun by "*", "["
  // or "~" has at least two characters there. A change to one list belongs in the other. As "=" is
  // in the set, "*=" is a name in a linker script and an operator only in an expression.
  return c == '$' || c == '*' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' || is_decimal_digit(c) ||
         c == ':' || c == '=' || c == '?' || (c >= 'A' && c <= 'Z') || c == '[' || c == '\\' || c == ']' || c == '_' ||
         (c >= 'a' && c <= 'z') || c == '~';
}

}  // namespace

// The extern declarations in parse.h give these const objects external linkage; without them each
// would be local to this file.
const Keyword_table script_keyword_table = {script_keywords, std::size(script_keywords)};
const Keyword_table version_script_keyword_table = {version_script_keywords, std::size(version_script_keywords)};
const Keyword_table dynamic_list_keyword_table = {dynamic_list_keywords, std::size(dynamic_list_keywords)};

int find_keyword(const Keyword_table& table, const char* name, size_t length) {
  // The candidates are the rows from low up to but not including high; an empty range means no
  // match.
  size_t low = 0, high = table.count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    const char* keyword = table.rows[middle].keyword;
    // The name may point into the script text with no NUL behind it, so the comparison stops at
    // its length. That makes "SORT" equal to "SORT_BY_NAME" over four characters; the "_" that
    // follows in the keyword sends the search to the earlier rows, where "SORT" stands.
    int order = std::strncmp(name, keyword, length);
    // Equal over the name's length but the keyword goes on: the name sorts
    // first.
    if (order == 0 && keyword[length] != '\0') order = -1;
    if (order == 0) return table.rows[middle].token_code;
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  // No row has code 0, so it can stand for "not a keyword".
  return 0;
}

// The text is not copied, only pointed to. A start token of 0 means that none is pending.
Script_lexer::Script_lexer(const char* text, size_t length, Lex_mode mode, int start_token)
    : text_(text),
      length_(length),
      position_(text),
      mode_(mode),
      pending_start_token_(start_token),
      line_start_(text) {}

// The result is the token_ member itself, so a caller that needs a token beyond the next call must
// copy it.
const Script_token& Script_lexer::next_token() {
  lex_next_token();
  // A NUL byte inside the text is no end: the text is not a script.
  if (token_.kind == TOKEN_EOF && position_ < text_ + length_) token_.kind = TOKEN_INVALID;
  return token_;
}

// The start token is handed out once: clearing the pending code sends later calls to next_token.
// It is an operator token, so the parser sees it as it sees other operator codes.
const Script_token& Script_lexer::next_token_or_start() {
  if (pending_start_token_ == 0) return next_token();
  token_ = Script_token();
  token_.kind = TOKEN_OPERATOR;
  token_.operator_code = pending_start_token_;
  pending_start_token_ = 0;
  return token_;
}

// START fixes the column even for kinds whose text stays null. The line is the current one, so
// line_ and line_start_ must belong to START when this is called.
void Script_lexer::make_token(Token_kind kind, const char* start, size_t length, int code) {
  token_.kind = kind;
  token_.text = kind == TOKEN_OPERATOR || kind == TOKEN_INVALID || kind == TOKEN_EOF ? nullptr : start;
  token_.length = length;
  token_.operator_code = code;
  token_.line = line_;
  // Columns count bytes from 1, so a tab counts as one and a multi-byte character as several.
  token_.column = static_cast<int>(start - line_start_) + 1;
}

// Returns false with the token made when the text or a comment ends.
bool Script_lexer::skip_blanks_and_comments() {
  // Each branch tests for the NUL or stops at it, which is why the text must end with one.
  for (;;) {
    char c = *position_;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++position_;
    } else if (c == '\n') {
      ++position_;
      ++line_;
      line_start_ = position_;
    } else if (c == '\0') {
      // position_ stays on the NUL, so further calls give the end again and next_token can compare
      // it with the real end.
      make_token(TOKEN_EOF, position_, 0, 0);
      return false;
    } else if (c == '/' && position_[1] == '*') {
      // The opening is remembered because an unclosed comment is reported there, not where the
      // text ran out.
      const char* start = position_;
      int start_line = line_;
      const char* start_line_start = line_start_;
      position_ += 2;
      while (!(position_[0] == '*' && position_[1] == '/')) {
        if (*position_ == '\0') {
          line_ = start_line;
          line_start_ = start_line_start;
          make_token(TOKEN_INVALID, start, 0, 0);
          return false;
        }
        if (*position_ == '\n') {
          ++line_;
          // position_ is still on the newline here; the next line starts one further.
          line_start_ = position_ + 1;
        }
        ++position_;
      }
      position_ += 2;
    } else if (c == '#') {
      while (*position_ != '\n' && *position_ != '\0') ++position_;
    } else {
      return true;
    }
  }
}

// Returns how many bytes the character at P adds to a name, 0 when the name ends before it. A NUL
// gives 0 in every mode, which stops lex_name at the end of the text.
size_t Script_lexer::name_char_length(const char* p) const {
  char c = *p;
  if (is_letter(c) || is_decimal_digit(c) || c == '_' || c == '$' || c == '.') return 1;
  switch (mode_) {
    case LEX_SCRIPT:
      switch (c) {
        case '*':
        case '-':
        case '?':
        case '[':
        case ']':
        case '+':
        case ',':
        case '/':
        case '=':
        case '\\':
        case '~':
        case ':':
          return 1;
        default:
          return 0;
      }
    case LEX_VERSION_SCRIPT:
    case LEX_DYNAMIC_LIST:
      switch (c) {
        case '*':
        case '-':
        case '?':
        case '[':
        case ']':
        case '^':
          return 1;
        case ':':
          // Only a double colon belongs to a name: "foo::bar" is one token, while "foo: bar" gives
          // "foo", ":" and "bar".
          return p[1] == ':' ? 2 : 0;
        default:
          return 0;
      }
    case LEX_EXPRESSION:
      return 0;
  }
  return 0;
}

// A digit may go on in a name but not start one, so "4k.o" in a linker script becomes the integer
// "4k" and the name ".o".
bool Script_lexer::can_start_name(const char* p) const {
  char c = *p;
  if (is_letter(c) || c == '_' || c == '$' || c == '.') return true;
  switch (mode_) {
    case LEX_SCRIPT:
      // A "/" that opens a comment does not get here, since comments are skipped first.
      if (c == '/' || c == '\\') return true;
      if (c == '*' || c == '[' || c == '~') return continues_pattern(p[1]);
      return false;
    case LEX_VERSION_SCRIPT:
    case LEX_DYNAMIC_LIST:
      // No look at the next character here: "*;" is the name "*" and then ";". A "?" may go on in
      // a pattern but not start one.
      return c == '*' || c == '[';
    case LEX_EXPRESSION:
      return false;
  }
  return false;
}

// can_start_name has already accepted the first character, so the scan begins at the second.
// Keywords come out as plain names too; telling them apart is left to find_keyword.
void Script_lexer::lex_name(const char* start) {
  const char* p = start + 1;
  while (size_t n = name_char_length(p)) p += n;
  make_token(TOKEN_STRING, start, p - start, 0);
  position_ = p;
}

void Script_lexer::lex_number(const char* start) {
  const char* p = start;
  // The prefix needs a hex digit behind it; otherwise only the "0" is the number and the "x"
  // begins a name.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex_digit(p[2])) {
    p += 2;
    while (is_hex_digit(*p)) ++p;
  } else {
    while (is_decimal_digit(*p)) ++p;
  }
  // One suffix letter at most: "2KB" is the integer "2K" and the name "B".
  if (*p == 'K' || *p == 'k' || *p == 'M' || *p == 'm') ++p;
  make_token(TOKEN_INTEGER, start, p - start, 0);
  position_ = p;
}

void Script_lexer::lex_next_token() {
  // On false the end or invalid token is already in token_.
  if (!skip_blanks_and_comments()) return;
  const char* start = position_;
  char c = *start;

  // Names are tried before operators, so in LEX_SCRIPT a "/=" starts a name and does not reach the
  // operator table.
  if (can_start_name(start)) return lex_name(start);

  if (c == '"') {
    // A backslash escapes nothing, and a string may not cross a line. For "a b" in quotes p ends 4
    // past start, which makes the length 3.
    const char* p = start + 1;
    while (*p != '"' && *p != '\n' && *p != '\0') ++p;
    if (*p != '"') {
      make_token(TOKEN_INVALID, start, 0, 0);
      return;
    }
    // The token stands at its opening quote; its text is what lies inside.
    make_token(TOKEN_QUOTED_STRING, start, p - start - 1, 0);
    token_.text = start + 1;
    position_ = p + 1;
    return;
  }

  if (is_decimal_digit(c)) return lex_number(start);

  // Longest operator first.
  struct Operator {
    const char* text;
    int code;
  };
  static const Operator operators[] = {
      {"<<=", 262}, {">>=", 263}, {"<=", 270}, {"<<", 272}, {">=", 271}, {">>", 273}, {"+=", 258}, {"-=", 259},
      {"*=", 260},  {"/=", 261},  {"&=", 264}, {"&&", 267}, {"|=", 265}, {"||", 266}, {"==", 268}, {"!=", 269},
  };
  // The first match wins, so "<<=" has to stand before "<<"; the other way round "x<<=2" would
  // give 272 and then "=".
  for (const Operator& op : operators) {
    size_t n = std::strlen(op.text);
    if (std::strncmp(start, op.text, n) == 0) {
      make_token(TOKEN_OPERATOR, start, n, op.code);
      position_ = start + n;
      return;
    }
  }
  // strchr would also find the terminating NUL, but c is not NUL here: the blank skipper has
  // already returned for it.
  if (std::strchr("!%&()*+,-/:;<=>?[]^{|}~", c) != nullptr) {
    make_token(TOKEN_OPERATOR, start, 1, static_cast<unsigned char>(c));
    position_ = start + 1;
    return;
  }
  // position_ does not move, so a caller that goes on after this token gets it again.
  make_token(TOKEN_INVALID, start, 0, 0);
}

// LENGTH must be at least 1, as back() needs a character; lex_number's tokens have at least one
// digit.
bool integer_value(const char* text, size_t length, uint64_t* value) {
  // The copy ends the digits with a NUL for strtoull and lets the suffix be cut off; in the script
  // text other characters follow directly.
  std::string digits(text, length);
  uint64_t multiplier = 1;
  char last = digits.back();
  if (last == 'K' || last == 'k') {
    multiplier = 1024;
    digits.pop_back();
  } else if (last == 'M' || last == 'm') {
    multiplier = 1024 * 1024;
    digits.pop_back();
  }
  errno = 0;
  char* end;
  // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is ten.
  unsigned long long number = std::strtoull(digits.c_str(), &end, 0);
  // An octal number with an 8 or 9 in it stops early; saturation is what
  // strtoull gives for a number past 64 bits.
  if (*end != '\0') return false;
  *value = static_cast<uint64_t>(number) * multiplier;
  return true;
}

}  // namespace quarry
