// The converters and the input conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "preprocessor/test-reader.h"
#include "tests/support/test-support.h"

namespace {

using test_reader::Reader;

// Checks what the converters produce, which errno they leave and how their buffers grow, then the
// input conversion and the reader's own converters. run drives one converter on an empty buffer
// and packs the outcome for comparison; convert does the same for prepx_convert_input. The flag
// given to run is what open_converter stores as the descriptor of a coded converter: 1 for
// big-endian, 0 for little-endian. Byte strings that contain zeros are built with an explicit
// length, because otherwise they would end at the first zero.
struct Converted {
  bool ok;
  int error;
  std::string bytes;
};

Converted run(convert_fn fn, intptr_t flag, const std::string& in) {
  conversion_buffer out{nullptr, 0, 0};
  errno = 0;
  bool ok = fn(flag, reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out);
  // Braces evaluate from left to right, so errno is read before building the string can change it.
  // Success is recorded as 0 whatever errno holds.
  Converted c{ok, ok ? 0 : errno, std::string(reinterpret_cast<char*>(out.text), out.length)};
  free(out.text);
  return c;
}

TEST(Converters, OpenPicksIdentityBuiltinOrIconv) {
  Reader t;
  charset_converter c = prepx::open_converter(t.r, "utf-8", "UTF-8");
  EXPECT_EQ(c.function, prepx::copy_unconverted);
  EXPECT_EQ(c.descriptor, -1);
  // Names match in either case. For a coded converter the descriptor is its byte order and not an
  // iconv handle.
  c = prepx::open_converter(t.r, "utf-16be", "utf-8");
  EXPECT_EQ(c.function, prepx::utf8_to_utf16_converter);
  EXPECT_EQ(c.descriptor, 1);
  c = prepx::open_converter(t.r, "UTF-8", "UTF-32LE");
  EXPECT_EQ(c.function, prepx::utf32_to_utf8_converter);
  EXPECT_EQ(c.descriptor, 0);
  // An unknown set is reported but still yields the identity, so there is a function to call. The
  // width is -1 until the caller fills it in.
  c = prepx::open_converter(t.r, "NO-SUCH-SET", "UTF-8");
  EXPECT_EQ(c.function, prepx::copy_unconverted);
  EXPECT_EQ(t.diag_text(), "error[0]: conversion from UTF-8 to NO-SUCH-SET not supported by iconv\n");
  EXPECT_EQ(c.width, -1);
}

TEST(Converters, Utf8DecoderRules) {
  struct Case {
    std::string in;
    bool ok;
    int error;
  } cases[] = {
      {"\xC0\x80", false, EILSEQ},          // overlong NUL
      {"\xED\xA0\x80", false, EILSEQ},      // surrogate
      {"a\xE2\x82", false, EINVAL},         // truncated at the end
      {"\xFF", false, EILSEQ},              // no lead pattern
      {"\xE2\x28\xA1", false, EILSEQ},      // bad continuation
      {"\xF0\x82\x82\xAC", false, EILSEQ},  // overlong 4-byte form
      {"\xC3\xA9", true, 0},
  };
  // EINVAL means that the text ends inside a character, EILSEQ that more bytes could not complete
  // it.
  for (const Case& c : cases) {
    Converted r = run(prepx::utf8_to_utf32_converter, 0, c.in);
    EXPECT_EQ(r.ok, c.ok) << c.in;
    EXPECT_EQ(r.error, c.error) << c.in;
  }
  // What came before the failure stays.
  EXPECT_EQ(run(prepx::utf8_to_utf32_converter, 1, "a\xC0\x80").bytes, std::string("\0\0\0a", 4));
}

TEST(Converters, Utf16SurrogatePairsInBothOrders) {
  // 0x10000 is the first value that needs a pair. Its offset of 0 gives the lowest unit of each
  // half, D800 and DC00.
  const std::string u10000 = "\xF0\x90\x80\x80";
  EXPECT_EQ(run(prepx::utf8_to_utf16_converter, 0, u10000).bytes, std::string("\x00\xD8\x00\xDC", 4));
  EXPECT_EQ(run(prepx::utf8_to_utf16_converter, 1, u10000).bytes, std::string("\xD8\x00\xDC\x00", 4));
  EXPECT_EQ(run(prepx::utf16_to_utf8_converter, 1, std::string("\xD8\x00\xDC\x00", 4)).bytes, u10000);
  // A lone low surrogate, a high one without its pair, an odd byte.
  EXPECT_EQ(run(prepx::utf16_to_utf8_converter, 1, std::string("\xDC\x00", 2)).error, EILSEQ);
  EXPECT_EQ(run(prepx::utf16_to_utf8_converter, 1, std::string("\xD8\x00", 2)).error, EINVAL);
  // The second unit is there but is 0x0041, so the pair is malformed and not cut off.
  EXPECT_EQ(run(prepx::utf16_to_utf8_converter, 1, std::string("\xD8\x00\x00\x41", 4)).error, EILSEQ);
  EXPECT_EQ(run(prepx::utf16_to_utf8_converter, 1, std::string("\x00\x41\x00", 3)).error, EINVAL);
  // Beyond the last plane UTF-16 cannot go.
  EXPECT_EQ(run(prepx::utf8_to_utf16_converter, 0, "\xF4\x90\x80\x80").error, EILSEQ);
}

TEST(Converters, Utf32Limits) {
  // The two directions differ at the top: 0x7FFFFFFF is refused when it comes from UTF-32 but
  // accepted from its six-byte UTF-8 form.
  EXPECT_EQ(run(prepx::utf32_to_utf8_converter, 1, std::string("\x7F\xFF\xFF\xFF", 4)).error, EILSEQ);
  Converted big = run(prepx::utf8_to_utf32_converter, 1, "\xFD\xBF\xBF\xBF\xBF\xBF");
  EXPECT_TRUE(big.ok);
  EXPECT_EQ(big.bytes, std::string("\x7F\xFF\xFF\xFF", 4));
  EXPECT_EQ(run(prepx::utf32_to_utf8_converter, 0, std::string("\x00\xD8\x00\x00", 4)).error, EILSEQ);
  EXPECT_EQ(run(prepx::utf32_to_utf8_converter, 0, std::string("\x41\x00", 2)).error, EINVAL);
  EXPECT_TRUE(run(prepx::utf32_to_utf8_converter, 0, "").ok);
  EXPECT_EQ(run(prepx::utf32_to_utf8_converter, 0, std::string("\x00\x00\x01\x00", 4)).bytes, "\xF0\x90\x80\x80");
}

TEST(Converters, IdentityGrowsByAQuarterAndOthersBy256) {
  conversion_buffer out{nullptr, 0, 0};
  std::string text(1000, 'x');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // 1000 bytes and a quarter more make 1250. Below, one x becomes 4 bytes of UTF-32, for which a
  // single step of 256 is enough.
  prepx::copy_unconverted(-1, p, 1000, &out);
  EXPECT_EQ(out.capacity, 1250u);
  free(out.text);
  out = {nullptr, 0, 0};
  prepx::utf8_to_utf32_converter(0, p, 1, &out);
  EXPECT_EQ(out.capacity, 256u);
  free(out.text);
}

// SKIPPED is the distance from the start of the allocation to the returned text: 3 when a byte
// order mark was passed over, otherwise 0.
struct Input {
  std::string text;
  size_t skipped;
};

Input convert(Reader& t, const char* charset, const std::string& in) {
  // prepx_convert_input takes this block over and either resizes it or frees it, so only START is
  // freed below.
  auto* buf = static_cast<unsigned char*>(xmalloc(in.size() + 1));
  memcpy(buf, in.data(), in.size());
  const unsigned char* start;
  size_t length;
  unsigned char* text = prepx_convert_input(t.r, charset, buf, in.size() + 1, in.size(), &start, &length);
  // The terminator is part of what the lexer sees.
  Input r{std::string(reinterpret_cast<char*>(text), length + 1), size_t(text - start)};
  free(const_cast<unsigned char*>(start));
  return r;
}

TEST(InputConversion, TerminatorsMarkAndCharsets) {
  TOOLCHAIN_REQUIRE_CHARSET("ISO-8859-1");
  Reader t;
  // A final CR is doubled. Other endings, a newline or no text at all included, get a newline.
  EXPECT_EQ(convert(t, "UTF-8", "a\r").text, "a\r\r");
  EXPECT_EQ(convert(t, "UTF-8", "").text, "\n");
  EXPECT_EQ(convert(t, "UTF-8", "x\n").text, "x\n\n");
  Input bom = convert(t, "UTF-8", "\xEF\xBB\xBFint\n");
  EXPECT_EQ(bom.text, "int\n\n");
  EXPECT_EQ(bom.skipped, 3u);
  // The mark alone is not skipped: the text must be longer than it.
  EXPECT_EQ(convert(t, "UTF-8", "\xEF\xBB").skipped, 0u);
  EXPECT_EQ(convert(t, "ISO-8859-1", "caf\xE9\n").text, "caf\xC3\xA9\n\n");
  EXPECT_EQ(t.diag_text(), "");
  // The message takes the name of the set from this option and not from the argument, so both are
  // given. The odd third byte fails after the A was converted, and the A is kept.
  t.o().input_charset = "UTF-16BE";
  EXPECT_EQ(convert(t, "UTF-16BE", std::string("\x00\x41\xDC", 3)).text, "A\n");
  EXPECT_EQ(t.diag_text(), "error[0]: failure to convert UTF-16BE to UTF-8\n");
}

TEST(ReaderConverters, DefaultWideSetAndWidths) {
  // 31 bits are one too few for UTF-32, so that row gets UTF-16.
  struct Case {
    size_t precision;
    bool big_endian;
    const char* set;
  } cases[] = {{32, true, "UTF-32BE"}, {16, false, "UTF-16LE"}, {31, true, "UTF-16BE"}, {8, false, "UTF-8"}};
  for (const Case& c : cases) {
    Reader t;
    t.o().wchar_precision = c.precision;
    t.o().bytes_big_endian = c.big_endian;
    EXPECT_STREQ(prepx_default_wide_charset(t.r), c.set);
  }
  Reader t;
  // The options come before setup because the converters are chosen from them.
  t.o().wchar_precision = 16;
  t.o().bytes_big_endian = 0;
  t.setup();
  EXPECT_EQ(t.r->wide_conv.function, prepx::utf8_to_utf16_converter);
  EXPECT_EQ(t.r->wide_conv.descriptor, 0);
  EXPECT_EQ(t.r->wide_conv.width, 16);
  EXPECT_EQ(t.r->char32_conv.width, 32);
  EXPECT_EQ(t.r->narrow_conv.width, 8);
  EXPECT_EQ(prepx::converter_for_token_type(t.r, PX_UTF8STRING).function, prepx::copy_unconverted);
  EXPECT_EQ(prepx_exec_char(t.r, 'A'), 'A');
  // 0x7F is just above 0x7E, the last character accepted. The message has a newline of its own,
  // hence two at the end of the text.
  EXPECT_EQ(prepx_exec_char(t.r, 0x7F), 0);
  EXPECT_EQ(t.diag_text(), "internal[0]: character 0x7f is not in the basic source character set\n\n");
}

}  // namespace
