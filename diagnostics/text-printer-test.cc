// The diagnostics' text printer: the format directives, malformed formats
// as internal errors, wrapping behind a prefix and escapes; the quotes and
// identifiers of the message locale; the backtrace's reporters.
#include "diagnostics/text-printer.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

namespace {

// A printer writing into a string.
struct Capture {
  char* data = nullptr;
  size_t size = 0;
  // open_memstream keeps the addresses of the two members above, and members are initialized in
  // order of declaration, so this one must follow them.
  FILE* stream = open_memstream(&data, &size);
  text_printer pp;
  Capture(const char* prefix = nullptr, int cutoff = 0) : pp(prefix, cutoff) { pp.buffer->stream = stream; }
  // The memory stream leaves its buffer to the caller, who may free it once the stream is closed.
  // The printer is destroyed after this body and does not touch the stream then.
  ~Capture() {
    fclose(stream);
    free(data);
  }
  // The buffer's address and size are up to date only after a flush. The text is everything
  // written since the start, not just the latest part.
  std::string text() {
    pp_flush_output(&pp);
    fflush(stream);
    return std::string(data, size);
  }
};

// Formats with neither prefix nor wrapping, so the result is the bare text of the directives.
std::string format(const char* f, ...) {
  Capture c;
  va_list args;
  va_start(args, f);
  message_text t{f, &args, 0, nullptr, nullptr};
  pp_format(&c.pp, &t);
  pp_output_formatted_text(&c.pp);
  va_end(args);
  return c.text();
}

TEST(TextPrinter, Directives) {
  // Fixed quotes keep the expected texts independent of the locale.
  open_quote = close_quote = "'";
  EXPECT_EQ(format("%qs",
                   "ab\x01"
                   "c"),
            "'ab\\x01c'");
  // Arguments are read in the order of their numbers, 7 and then "second", though the text uses
  // them the other way round.
  EXPECT_EQ(format("%2$s before %1$d", 7, "second"), "second before 7");
  EXPECT_EQ(format("%.3s", "abcdef"), "abc");
  EXPECT_EQ(format("%.*s|", 2, "xyz"), "xy|");
  // With numbered arguments the precision must be the one just before its string: here 1 and 2.
  EXPECT_EQ(format("%2$.*1$s", 1, "pq"), "p");
  int v[] = {1, 2, 3};
  // %Z takes two arguments, the array and its length, and a length of zero prints nothing.
  EXPECT_EQ(format("[%Z]", v, 3u), "[1, 2, 3]");
  EXPECT_EQ(format("[%Z]", v, 0u), "[]");
  EXPECT_EQ(format("%d %ld %lld %u %x %wx %o", -1, -2L, -3LL, 4u, 255u, 255UL, 8u), "-1 -2 -3 4 ff 0xff 10");
  EXPECT_EQ(format("%c%qc", 'a', 1), "a'\\x01'");
  EXPECT_EQ(format("100%% %<q%>"), "100% 'q'");
  Capture c;
  // errno is cleared to show that %m uses the error number stored in the message.
  errno = 0;
  message_text t{"%m", nullptr, ENOENT, nullptr, nullptr};
  va_list none;
  // No directive reads an argument, but pp_format still dereferences the pointer to the list.
  t.args = &none;
  pp_format(&c.pp, &t);
  pp_output_formatted_text(&c.pp);
  EXPECT_EQ(c.text(), "No such file or directory");
}

TEST(TextPrinter, MalformedFormatsAreInternalErrors) {
  // In order: mixed plain and numbered arguments, a lone percent, digits without a dollar sign, a
  // directive without a letter, w together with l, a doubled q, a precision that is no number, and
  // argument 2 without argument 1.
  const char* bad[] = {"%s then %1$d", "%", "%3x", "%lll", "%wld", "%qqs", "%.xs", "%2$s"};
  for (const char* f : bad)
    EXPECT_EXIT(format(f, 1, "a", 2), ::testing::ExitedWithCode(4), "internal compiler error: in pp_format") << f;
  std::string many;
  // Each directive needs a literal chunk and its own, so the 30th would need a 60th chunk where 59
  // are allowed. The 30 argument slots would just do.
  for (int i = 0; i < 30; ++i) many += "%d";
  EXPECT_EXIT(
      format(many.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      ::testing::ExitedWithCode(4), "in pp_format");
  // An unknown letter goes to the printer's format decoder, and this printer has none.
  EXPECT_EXIT(format("%y", 1), ::testing::ExitedWithCode(4), "in pp_format");
}

TEST(TextPrinter, WrappingBehindAPrefix) {
  // After "pfx: one two " the line holds 13 of 20 columns and "three" fits. With its blank that
  // makes 19, so "four" moves on, behind an indent of 3 in place of the prefix.
  Capture c("pfx: ", 20);
  pp_put_formatted(&c.pp, "%s", "one two three four five six seven");
  // The blank before a break stays at the end of the line.
  EXPECT_EQ(c.text(), "pfx: one two three \n   four five six \n   seven");

  // A blank at a full line only breaks the line.
  Capture d(nullptr, 5);
  pp_put_string(&d.pp, "abcde");
  pp_put_char(&d.pp, ' ');
  pp_put_char(&d.pp, 'x');
  EXPECT_EQ(d.text(), "abcde\nx");

  // Every-line prefixes repeat; without a cutoff nothing wraps.
  Capture e("p> ", 0);
  // Set directly, without recomputing the maximum length, which is not consulted while the cutoff
  // is 0.
  e.pp.prefixing_rule = DIAGNOSTICS_SHOW_PREFIX_EVERY_LINE;
  pp_put_string(&e.pp, "a\n");
  pp_put_string(&e.pp, "b");
  EXPECT_EQ(e.text(), "p> a\np> b");
}

TEST(TextPrinter, EscapesAndDotLabels) {
  Capture c;
  pp_put_escaped(&c.pp, "a\tb\xff", -1);
  EXPECT_EQ(c.text(), "a\\x09b\\xff");

  Capture d;
  pp_put_string(&d.pp, "a\nb");
  // The label goes straight to the stream and empties the printer, so the flush in text() adds
  // nothing.
  pp_write_text_as_dot_label_to_stream(&d.pp, false);
  EXPECT_EQ(d.text(), "a\\l\\\nb");
  Capture e;
  pp_put_string(&e.pp, "x y\"{|}");
  pp_write_text_as_dot_label_to_stream(&e.pp, true);
  EXPECT_EQ(e.text(), "x\\ y\\\"\\{\\|\\}");
}

TEST(MessageLocale, QuotesFollowTheCharacterSet) {
  setenv("LC_ALL", "C.UTF-8", 1);
  init_message_locale();
  // The system may lack this locale, so the curly quotes are checked only if it took effect.
  if (locale_is_utf8) EXPECT_EQ(format("%<x%>"), "\xe2\x80\x98x\xe2\x80\x99");
  setenv("LC_ALL", "C", 1);
  init_message_locale();
  EXPECT_FALSE(locale_is_utf8);
  EXPECT_EQ(format("%<x%>"), "'x'");
  EXPECT_EQ(format("%qs", "y"), "'y'");
  unsetenv("LC_ALL");
  setlocale(LC_ALL, "C");
}

// The converted identifier; a new string is the caller's to free.
std::string ident(const char* id) {
  const char* r = identifier_for_locale(id);
  std::string text = r;
  if (r != id) free(const_cast<char*>(r));
  return text;
}

TEST(MessageLocale, IdentifiersAndUtf8) {
  setenv("LC_ALL", "C", 1);
  init_message_locale();
  EXPECT_EQ(ident("plain"), "plain");
  // A character the locale cannot show becomes an eight-digit escape, while a control character or
  // a stray byte becomes an octal one.
  EXPECT_EQ(ident("caf\xc3\xa9"), "caf\\U000000e9");
  EXPECT_EQ(ident("a\x01"
                  "b"),
            "a\\001b");
  EXPECT_EQ(ident("bad\xc3"), "bad\\303");
  unsetenv("LC_ALL");
  setlocale(LC_ALL, "C");

  struct {
    const char* bytes;
    int length;
    unsigned value;
  } cases[] = {
      {"A", 1, 'A'},
      {"\xc3\xa9", 2, 0xe9},
      {"\xe2\x80\x98", 3, 0x2018},
      {"\xf0\x9f\x98\x80", 4, 0x1f600},
      {"\xc0\x80", 0, ~0u},      // overlong
      {"\xe0\x80\xaf", 0, ~0u},  // overlong
      {"\xed\xa0\x80", 0, ~0u},  // surrogate
      {"\xe2\x28\xa1", 0, ~0u},  // bad continuation
      {"\xe2\x80", 0, ~0u},      // short
      {"\xff", 0, ~0u},
  };
  // Malformed input yields length 0 and the value ~0. V starts at 0, so a value left unset would
  // show.
  for (auto& c : cases) {
    unsigned v = 0;
    EXPECT_EQ(decode_utf8_sequence(reinterpret_cast<const unsigned char*>(c.bytes), strlen(c.bytes), &v), c.length)
        << c.bytes;
    EXPECT_EQ(v, c.value);
  }
}

}  // namespace

#include "diagnostics/diagnostic.h"

namespace {

TEST(Backtrace, FrameAndErrorReporters) {
  int printed = 0;
  testing::internal::CaptureStderr();
  // A result of 0 asks for the next frame and 1 ends the walk. PRINTED counts the frames written
  // so far.
  EXPECT_EQ(backtrace_frame_reporter(&printed, 0x10, nullptr, 0, nullptr), 0);  // nothing known: skipped
  EXPECT_EQ(backtrace_frame_reporter(&printed, 0x20, "/src/diagnostics/diagnostic.cc", 5, "deliver"), 0);
  EXPECT_EQ(printed, 0);  // the engine's own frame on top
  EXPECT_EQ(backtrace_frame_reporter(&printed, 0x30, "opts.cc", 7, "_ZN2ns4workEi"), 0);
  EXPECT_EQ(backtrace_frame_reporter(&printed, 0x40, "x.cc", 9, nullptr), 0);
  // The walk ends at main, which is not printed itself.
  EXPECT_EQ(backtrace_frame_reporter(&printed, 0x50, "main.cc", 1, "main"), 1);
  // -1 is silent, a positive number adds the system's error text, and 0 prints the message alone.
  backtrace_error_reporter(nullptr, "no debug info", -1);
  backtrace_error_reporter(nullptr, "mmap", ENOMEM);
  backtrace_error_reporter(nullptr, "bad line table", 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "0x30 ns::work(int)\n\topts.cc:7\n0x40 ???\n\tx.cc:9\nmmap: Cannot allocate memory\nbad line table\n");
  // With 20 frames printed the walk ends even at a frame that could be shown.
  printed = 20;
  EXPECT_EQ(backtrace_frame_reporter(&printed, 0x60, "y.cc", 1, "f"), 1);
}

}  // namespace

#include "tests/support/test-support.h"

namespace {

// A Latin-1 locale of our own, built into a test directory.
TEST(MessageLocale, IdentifiersConvertToLatin1) {
  if (!test_support::have_tool("localedef")) GTEST_SKIP() << "needs localedef";
  TOOLCHAIN_REQUIRE_CHARSET("ISO-8859-1");
  test_support::Temp_dir d;
  auto r = test_support::run({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", d.file("de_DE.ISO-8859-1")});
  // localedef exits with 1 when it gave warnings but still wrote the locale.
  if (r.status != 0 && r.status != 1) GTEST_SKIP() << "no Latin-1 locale could be built: " << r.err;
  setenv("LOCPATH", d.path().c_str(), 1);
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  init_message_locale();
  // Kept in a variable because skipping returns from the test, and the environment has to be
  // restored first.
  bool latin1 = !locale_is_utf8 && locale_charset && std::string(locale_charset) == "ISO-8859-1";
  if (latin1) {
    EXPECT_EQ(ident("caf\xc3\xa9"), "caf\xe9");
    // A character Latin-1 lacks falls back to the escape.
    EXPECT_EQ(ident("\xe2\x82\xac"), "\\U000020ac");
  }
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  setlocale(LC_ALL, "C");
  // Sets the quotes and character set back too, as later tests in the process share them.
  init_message_locale();
  if (!latin1) GTEST_SKIP() << "the built locale did not load";
}

}  // namespace
