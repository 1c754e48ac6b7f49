// Interpretation of string and character literals.
#include <gtest/gtest.h>

#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

using test_reader::Reader;

// Lexes each piece, joins them in one call and returns the result as raw bytes, so expected values
// must include the terminator the interpreter appends. The output buffer belongs to the caller,
// hence the free.
std::string interpret(Reader& t, std::vector<std::string> pieces, int type) {
  std::vector<prepx_token> toks;
  std::vector<prepx_string> strs;
  for (const auto& p : pieces) strs.push_back(t.literal(p, type).val.str);
  prepx_string out{0, nullptr};
  if (!prepx_interpret_string(t.r, strs.data(), strs.size(), &out, type)) return "<failed>";
  std::string r(reinterpret_cast<const char*>(out.text), out.length);
  free(const_cast<unsigned char*>(out.text));
  return r;
}

// Out-of-range escapes keep their low bits: \x100 becomes 0x00 and \777 (0x1FF) becomes 0xFF. An
// octal escape takes at most three digits, so \1234 is 0123, which is 'S', followed by a plain
// '4'. A bare \x adds no byte, which leaves only the terminator.
TEST(Literals, EscapesInNarrowStrings) {
  struct Case {
    const char* text;
    std::string bytes;
    const char* diag;
  } cases[] = {
      {"\"\\x100\"", std::string("\0\0", 2), "pedantic[0]: hex escape sequence out of range\n"},
      {"\"\\x\"", std::string("\0", 1), "error[0]: \\x used with no following hex digits\n"},
      {"\"\\777\"", std::string("\xFF\0", 2), "pedantic[0]: octal escape sequence out of range\n"},
      {"\"\\1234\"", std::string("S4\0", 3), ""},
      {"\"\\n\\t\\\\\\\"\"", std::string("\n\t\\\"\0", 5), ""},
      {"\"\\q\"", std::string("q\0", 2), "pedantic[0]: unknown escape sequence: '\\q'\n"},
      {"\"\\\x01\"", std::string("\x01\0", 2), "pedantic[0]: unknown escape sequence: '\\001'\n"},
      {"\"\\u00e9\"", std::string("\xC3\xA9\0", 3), ""},
      {"\"\\e\"", std::string("\x1B\0", 2), ""},
  };
  // A fresh reader for each case keeps one case's diagnostics out of the next comparison.
  for (const Case& c : cases) {
    Reader t;
    t.setup();
    EXPECT_EQ(interpret(t, {c.text}, PX_STRING), c.bytes) << c.text;
    EXPECT_EQ(t.diag_text(), c.diag) << c.text;
  }
}

// The wide result is three 4-byte big-endian units: 'a', 0x1234 and the terminator. In the raw
// string the backslash and the 'n' stay two separate bytes.
TEST(Literals, ConcatenationWideAndRaw) {
  Reader t;
  t.setup();
  EXPECT_EQ(interpret(t, {"\"a\"", "\"b\""}, PX_STRING), std::string("ab\0", 3));
  EXPECT_EQ(interpret(t, {"L\"a\\x1234\""}, PX_WSTRING), std::string("\0\0\0a\0\0\x12\x34\0\0\0\0", 12));
  EXPECT_EQ(interpret(t, {"R\"x(\\n)x\""}, PX_STRING), std::string("\\n\0", 3));
  EXPECT_EQ(interpret(t, {"u8R\"(a)\""}, PX_UTF8STRING), std::string("a\0", 2));
  // With the byte order reversed, U+00E9 comes out as E9 00, then a two-byte terminator.
  Reader le;
  le.o().bytes_big_endian = 0;
  le.setup();
  EXPECT_EQ(interpret(le, {"u\"\\u00e9\""}, PX_STRING16), std::string("\xE9\0\0\0", 4));
}

TEST(Literals, UntranslatedKeepsBytes) {
  TOOLCHAIN_REQUIRE_CHARSET("ISO-8859-1");
  Reader t;
  t.o().narrow_charset = "ISO-8859-1";
  t.setup();
  prepx_string in = t.literal("\"\xC3\xA9\"", PX_STRING).val.str, out;
  ASSERT_TRUE(prepx_interpret_string_untranslated(t.r, &in, 1, &out));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.text), out.length), std::string("\xC3\xA9\0", 3));
  free(const_cast<unsigned char*>(out.text));
  // The ordinary call after the untranslated one yields the single byte E9, which shows that the
  // reader's own narrow converter was put back.
  EXPECT_EQ(interpret(t, {"\"\xC3\xA9\""}, PX_STRING), std::string("\xE9\0", 2));
}

// What one interpretation reports: the value, the characters counted, the signedness and the
// diagnostics.
struct Char {
  uint32_t value;
  unsigned count;
  int is_unsigned;
  std::string diag;
};

Char charconst(Reader& t, const std::string& text, int type) {
  prepx_token tok = t.literal(text, type);
  Char c{};
  c.value = prepx_interpret_charconst(t.r, &tok, &c.count, &c.is_unsigned);
  c.diag = t.diag_text();
  // Cleared so that the next constant on the same reader is compared with its own diagnostics
  // only.
  t.diags.clear();
  return c;
}

TEST(Literals, CharacterConstants) {
  Reader t;
  t.setup();
  // A wide constant keeps its last character, so the 'a' is dropped with a warning.
  Char c = charconst(t, "L'ab'", PX_WCHAR);
  EXPECT_EQ(c.value, uint32_t('b'));
  EXPECT_EQ(c.diag, "warning[0]: character constant too long for its type\n");
  c = charconst(t, "'ab'", PX_CHAR);
  EXPECT_EQ(c.value, 0x6162u);
  EXPECT_EQ(c.count, 2u);
  EXPECT_EQ(c.diag, "warning[5]: multi-character character constant\n");
  // Five 8-bit characters exceed a 32-bit int, so the count is capped at four.
  c = charconst(t, "'abcde'", PX_CHAR);
  EXPECT_EQ(c.count, 4u);
  EXPECT_EQ(c.diag, "warning[0]: character constant too long for its type\n");
  c = charconst(t, "'\\377'", PX_CHAR);
  EXPECT_EQ(c.value, 0xFFFFFFFFu);
  EXPECT_EQ(c.is_unsigned, 0);
  // The option can change on a live reader because signedness is read from the options on each
  // call.
  t.o().unsigned_char = 1;
  c = charconst(t, "'\\377'", PX_CHAR);
  EXPECT_EQ(c.value, 255u);
  EXPECT_EQ(c.is_unsigned, 1);
  c = charconst(t, "u'\\xFFFF'", PX_CHAR16);
  EXPECT_EQ(c.value, 0xFFFFu);
  EXPECT_EQ(c.is_unsigned, 1);
  c = charconst(t, "''", PX_CHAR);
  EXPECT_EQ(c.value, 0u);
  EXPECT_EQ(c.diag, "error[0]: empty character constant\n");
}

// A 32-bit value in 8-bit units gives four bytes, most significant first or last. When the width
// equals the unit, only the low byte of 0x1FF is stored. The buffer starts out null and empty, so
// the first call also allocates it.
TEST(Literals, NumericEscapeUnitsInTargetOrder) {
  conversion_buffer out{nullptr, 0, 0};
  append_numeric_escape(8, true, 0x01020304, &out, 32);
  append_numeric_escape(8, false, 0x01020304, &out, 32);
  append_numeric_escape(8, false, 0x1FF, &out, 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.text), out.length),
            std::string("\x01\x02\x03\x04\x04\x03\x02\x01\xFF", 9));
  free(out.text);
}

}  // namespace
