// Number classification and integer values.
#include <gtest/gtest.h>

#include "preprocessor/test-reader.h"

namespace {

using test_reader::Reader;

// Builds a PX_NUMBER token from text and returns its raw flag word. The null argument drops the
// user-defined suffix pointer, and any diagnostic stays in t for the caller to read.
unsigned classify(Reader& t, const std::string& text) {
  prepx_token tok = t.literal(text, PX_NUMBER);
  return prepx_classify_number(t.r, &tok, nullptr, 0);
}

// Flags are compared for equality, so one extra or missing bit fails a row. For the sized suffixes
// the width sits in the top byte, as in 128u << 24 for 1.5f128. The language varies by row because
// digit separators and user-defined suffixes depend on it.
TEST(Numbers, ClassificationTable) {
  struct Case {
    const char* text;
    int language;
    unsigned flags;  // num_invalid with a message
    const char* diag;
  } cases[] = {
      {"7", lang_gnuc11, num_integer | num_small | num_decimal, ""},
      {"0x1p3", lang_gnuc11, num_floating | num_default | num_hex, ""},
      {"0x1.p", lang_gnuc11, num_invalid, "error[0]: exponent has no digits\n"},
      {"0x1.0", lang_gnuc11, num_invalid, "error[0]: hexadecimal floating constants require an exponent\n"},
      {"0b102", lang_gnuc11, num_invalid, "error[0]: invalid digit \"2\" in binary constant\n"},
      {"0789", lang_gnuc11, num_invalid, "error[0]: invalid digit \"9\" in octal constant\n"},
      {"0789.", lang_gnuc11, num_floating | num_default | num_decimal, ""},
      {"0b1.0", lang_gnuc11, num_invalid, "error[0]: invalid prefix \"0b\" for floating constant\n"},
      {"1.2.3", lang_gnuc11, num_invalid, "error[0]: too many decimal points in number\n"},
      {"1.5dF", lang_gnuc11, num_invalid, "error[0]: invalid suffix \"dF\" on floating constant\n"},
      {"1.5dd", lang_gnuc11, num_floating | num_decimal_float | num_medium | num_decimal, ""},
      {"1.5f96", lang_gnuc11, num_invalid, "error[0]: invalid suffix \"f96\" on floating constant\n"},
      {"1.5f128", lang_gnuc11, num_floating | num_floatn | (128u << 24) | num_decimal, ""},
      {"1.5f32x", lang_gnuc11, num_floating | num_floatnx | (32u << 24) | num_decimal, ""},
      {"1.5f16", lang_gnuc11, num_floating | num_floatn | (16u << 24) | num_decimal, ""},
      {"1.5fl", lang_gnuc11, num_invalid, "error[0]: invalid suffix \"fl\" on floating constant\n"},
      {"10uLL", lang_gnuc11, num_integer | num_unsigned | num_large | num_decimal, ""},
      {"10LLu", lang_gnuc11, num_integer | num_unsigned | num_large | num_decimal, ""},
      {"10lL", lang_gnuc11, num_invalid, "error[0]: invalid suffix \"lL\" on integer constant\n"},
      {"10LuL", lang_gnuc11, num_invalid, "error[0]: invalid suffix \"LuL\" on integer constant\n"},
      {"0xg", lang_gnuc11, num_invalid, "error[0]: invalid suffix \"xg\" on integer constant\n"},
      {"12i", lang_gnuc11, num_integer | num_imaginary | num_small | num_decimal, ""},
      {"2.0hk", lang_gnuc11, num_floating | num_accum | num_small | num_decimal, ""},
      {"1'2'3", lang_gnucxx14, num_integer | num_small | num_decimal, ""},
      {"1''2", lang_gnucxx14, num_invalid, "error[0]: adjacent digit separators\n"},
      {"1'.5", lang_gnucxx14, num_invalid, "error[0]: digit separator adjacent to decimal point\n"},
      {"1'e5", lang_gnucxx14, num_invalid, "error[0]: digit separator adjacent to exponent\n"},
      {"0x'1", lang_gnucxx14, num_invalid, "error[0]: digit separator after base indicator\n"},
      {"12_km", lang_gnucxx11, num_integer | num_unsigned | num_large | num_userdef | num_decimal, ""},
  };
  for (const Case& c : cases) {
    // A new Reader per row keeps one spelling's diagnostics out of the next row. Classification
    // must come before diag_text, since it produces the message compared there.
    Reader t(c.language);
    EXPECT_EQ(classify(t, c.text), c.flags) << c.text;
    EXPECT_EQ(t.diag_text(), c.diag) << c.text;
  }
}

// The three spellings share one Reader, so the expected text is their messages joined in call
// order. 1LL draws a warning rather than a pedantic remark because c99 is on.
TEST(Numbers, PedanticRemarks) {
  Reader t(lang_gnuc99);
  t.o().pedantic = 1;
  t.o().warn_long_long = 1;
  classify(t, "0b1");
  classify(t, "1LL");
  classify(t, "1.0d");
  EXPECT_EQ(t.diag_text(),
            "pedantic[0]: binary constants are a ORX extension\n"
            "warning[7]: use of C99 long long integer constant\n"
            "pedantic[0]: suffix for double constant is a ORX extension\n");
}

// With user literals on, _w is not refused as an unknown suffix but reported through num_userdef
// and the suffix pointer.
TEST(Numbers, UserDefinedSuffixStart) {
  Reader t(lang_gnucxx11);
  prepx_token tok = t.literal("1.5_w", PX_NUMBER);
  const char* suffix;
  EXPECT_EQ(prepx_classify_number(t.r, &tok, &suffix, 0), num_floating | num_large | num_userdef | num_decimal);
  // The pointer aims into the token's own spelling, so comparing it as a C string needs a
  // terminator right after the number.
  EXPECT_STREQ(suffix, "_w");
}

// Flat copy of a prepx_num together with the diagnostics, which cover both classification and
// interpretation.
struct Value {
  uint64_t high, low;
  bool is_unsigned, overflow;
  std::string diag;
};

// The order is fixed: the radix bits from classification tell prepx_interpret_integer which prefix
// to skip and which base to use.
Value interpret(Reader& t, const std::string& text) {
  prepx_token tok = t.literal(text, PX_NUMBER);
  unsigned flags = prepx_classify_number(t.r, &tok, nullptr, 0);
  prepx_num n = prepx_interpret_integer(t.r, &tok, flags);
  return Value{n.high, n.low, n.is_unsigned, n.overflow, t.diag_text()};
}

// Rows sit on both sides of the limits. 9223372036854775807 leaves bit 63 clear and stays signed;
// 18446744073709551615 sets it and turns unsigned; one more needs bit 64, so low is cut to 0 and
// overflow is set. The hex row has the largest value too but draws no remark, which is kept for
// base 10.
TEST(Numbers, IntegerValuesAtTheLimits) {
  struct Case {
    const char* text;
    uint64_t high, low;
    bool is_unsigned, overflow;
    const char* diag;
  } cases[] = {
      {"18446744073709551615", 0, UINT64_MAX, true, false,
       "pedantic[0]: integer constant is so large that it is unsigned\n"},
      {"18446744073709551616", 0, 0, false, true, "pedantic[0]: integer constant is too large for its type\n"},
      {"0xFFFFFFFFFFFFFFFF", 0, UINT64_MAX, true, false, ""},
      {"9223372036854775807", 0, 0x7FFFFFFFFFFFFFFF, false, false, ""},
      {"0777", 0, 511, false, false, ""},
      {"0b101", 0, 5, false, false, ""},
      {"42u", 0, 42, true, false, ""},
  };
  for (const Case& c : cases) {
    Reader t;
    Value v = interpret(t, c.text);
    EXPECT_EQ(v.high, c.high) << c.text;
    EXPECT_EQ(v.low, c.low) << c.text;
    EXPECT_EQ(v.is_unsigned, c.is_unsigned) << c.text;
    EXPECT_EQ(v.overflow, c.overflow) << c.text;
    EXPECT_EQ(v.diag, c.diag) << c.text;
  }
  // Separators are skipped; 128-bit precision keeps what 64 bits cannot.
  Reader s(lang_gnucxx14);
  EXPECT_EQ(interpret(s, "1'2'3").low, 123u);
  Reader w;
  // Must be set before interpret, which reads the precision from the options. The value is 2^64,
  // hence 1 in high and 0 in low.
  w.o().precision = 128;
  Value big = interpret(w, "18446744073709551616");
  EXPECT_EQ(big.high, 1u);
  EXPECT_EQ(big.low, 0u);
  EXPECT_FALSE(big.overflow);
  // Without c99 the same remark comes as a warning instead of a pedantic one.
  Reader c89(lang_gnuc89);
  EXPECT_EQ(interpret(c89, "18446744073709551615").diag,
            "warning[0]: integer constant is so large that it is unsigned\n");
}

TEST(Numbers, SignExtensionAndUserdefTypes) {
  // At 8 bits 0x80 has its sign bit set, so all bits from 8 up are filled: low becomes
  // 0xFFFFFFFFFFFFFF80 and high all ones.
  prepx_num v{0, 0x80, false, false};
  prepx_num e = prepx_num_sign_extend(v, 8);
  EXPECT_EQ(e.low, ~uint64_t(0x7F));
  EXPECT_EQ(e.high, UINT64_MAX);
  // The same bits marked unsigned must come back unextended.
  v.is_unsigned = true;
  EXPECT_EQ(prepx_num_sign_extend(v, 8).low, 0x80u);
  EXPECT_EQ(userdef_char_type(PX_CHAR16), PX_CHAR16_USERDEF);
  EXPECT_EQ(userdef_string_type(PX_UTF8STRING), PX_UTF8STRING_USERDEF);
  EXPECT_EQ(userdef_string_base_type(PX_WSTRING_USERDEF), PX_WSTRING);
  // A type outside the character range passes through unchanged.
  EXPECT_EQ(userdef_char_type(PX_STRING), PX_STRING);
  EXPECT_TRUE(is_userdef_char_type(PX_UTF8CHAR_USERDEF));
  EXPECT_FALSE(is_userdef_string_type(PX_CHAR_USERDEF));
  prepx_token tok{};
  // The inner quote checks that the last one counts: quotes stand at offsets 2, 4 and 6, so the
  // suffix starts at 7. Length 9 leaves out the terminator that EXPECT_STREQ relies on.
  tok.val.str.text = reinterpret_cast<const unsigned char*>("u8\"a\"b\"_x");
  tok.val.str.length = 9;
  EXPECT_STREQ(reinterpret_cast<const char*>(userdef_suffix_start(&tok)), "_x");
}

}  // namespace
