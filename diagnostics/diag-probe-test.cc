// The engine end to end, through diag-probe.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::run;

// ARGS and ENV are taken by value, so the additions stay local. LC_ALL=C keeps messages
// untranslated and quotes as plain ASCII, which the expected texts rely on.
test_support::Command_result probe(std::vector<std::string> args, std::vector<std::string> env = {}) {
  args.insert(args.begin(), test_support::program_path("diag-probe"));
  env.push_back("LC_ALL=C");
  return run(args, "", env);
}

const char bug_report_with_frames[] =
    "Please submit a full bug report,\nwith preprocessed source if appropriate.\n"
    "Please include the complete backtrace with any bug report.\n"
    "See the section \"Reporting a bug\" of the toolchain's README for instructions.\n";

// The frames of an internal error's backtrace: each "0x<pc> <function>"
// then a tab and "<file>:<line>"; whatever follows them is left in *REST.
std::vector<std::pair<std::string, std::string>> backtrace_frames(const std::string& text, std::string* rest) {
  std::vector<std::pair<std::string, std::string>> frames;
  size_t at = 0;
  // AT may equal the text's length after the last frame. Comparing there is allowed and simply
  // fails to match, which ends the loop.
  while (text.compare(at, 2, "0x") == 0) {
    size_t end = text.find('\n', at);
    // A frame takes two lines: END is the first newline and NEXT the second. If either is missing,
    // NEXT is npos and the test below stops before it indexes the text.
    size_t next = end == std::string::npos ? end : text.find('\n', end + 1);
    if (next == std::string::npos || text[end + 1] != '\t') break;
    std::string head = text.substr(at, end - at);
    // For "0x12 f()" the function is "f()", the part after the first space. END + 2 steps over the
    // newline and the tab, and the length leaves out the closing newline.
    frames.emplace_back(head.substr(head.find(' ') + 1), text.substr(end + 2, next - end - 2));
    at = next + 1;
  }
  *rest = text.substr(at);
  return frames;
}

TEST(DiagProbe, KindsCountsAndStops) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // A warning promoted by -Werror is printed as an error yet leaves the status at 0; a plain
    // error, or a pedwarn under -pedantic-errors, gives 1.
    int status;
  } cases[] = {
      {{"error", "unrecognized command line option %qs", "s:-foo"},
       "diag-probe: error: unrecognized command line option '-foo'\n",
       1},
      {{"-Werror", "warn", "x"}, "diag-probe: error: x\ndiag-probe: all warnings being treated as errors\n", 0},
      {{"-Werror=foo", "warn", "x"}, "diag-probe: error: x\ndiag-probe: some warnings being treated as errors\n", 0},
      {{"-fmax-errors=2", "error", "a", "--", "error", "b", "--", "warn", "c"},
       "diag-probe: error: a\ndiag-probe: error: b\ncompilation terminated due to -fmax-errors=2.\n",
       1},
      {{"-Wfatal-errors", "error", "a", "--", "error", "b"},
       "diag-probe: error: a\ncompilation terminated due to -Wfatal-errors.\n",
       1},
      {{"fatal", "cannot go on", "--", "error", "b"},
       "diag-probe: fatal error: cannot go on\ncompilation terminated.\n",
       1},
      {{"-pedantic-errors", "pedwarn", "strict"}, "diag-probe: error: strict\n", 1},
      {{"pedwarn", "lenient"}, "diag-probe: warning: lenient\n", 0},
      {{"-w", "warn", "hidden", "--", "note", "shown"}, "diag-probe: note: shown\n", 0},
      {{"sorry", "not yet"}, "diag-probe: sorry, unimplemented: not yet\n", 1},
  };
  for (const Case& c : cases) {
    auto r = probe(c.args);
    EXPECT_EQ(r.err, c.err) << r.command;
    EXPECT_EQ(r.status, c.status) << r.command;
  }
}

// The directives of the engine, each reached through arguments of the type
// it reads; a format that would read what it was not given is refused
// before anything is reported.
TEST(DiagProbe, DirectivesAndTheirArguments) {
  // "%.*s" uses two arguments, the precision first: 3 with "abcdef" gives "abc". A precision of -1
  // prints nothing here, whereas printf would ignore it. In "%2$.*1$s" the precision must sit in
  // the slot just before the string's.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } shown[] = {
      {{"%d|%i", "i:42", "i:-7"}, "42|-7"},
      {{"%c%c|%qc", "c:o", "c:k", "c:\x01"}, "ok|'\\x01'"},
      {{"[%.*s]", "i:3", "s:abcdef"}, "[abc]"},
      {{"[%.*s]", "i:-1", "s:abc"}, "[]"},
      {{"[%.2s]", "s:xyz"}, "[xy]"},
      {{"%u %x %o", "i:7", "i:255", "i:8"}, "7 ff 10"},
      {{"%qs and %s", "s:a", "s:"}, "'a' and "},
      {{"%2$s %1$d", "i:5", "s:five"}, "five 5"},
      {{"%2$.*1$s", "i:2", "s:abcd"}, "ab"},
      {{"%d %s %c %d %s %c %d %s %c %d", "i:1", "s:two", "c:3", "i:4", "s:five", "c:6", "i:7", "s:eight", "c:9",
        "i:10"},
       "1 two 3 4 five 6 7 eight 9 10"},
      {{"%10$s%9$s%8$s%7$s%6$s%5$s%4$s%3$s%2$s%1$s", "s:0", "s:1", "s:2", "s:3", "s:4", "s:5", "s:6", "s:7", "s:8",
        "s:9"},
       "9876543210"},
  };
  for (const auto& c : shown) {
    std::vector<std::string> args = {"error"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = probe(args);
    EXPECT_EQ(r.err, "diag-probe: error: " + c.message + "\n") << r.command;
    EXPECT_EQ(r.status, 1) << r.command;
  }
  const struct {
    std::vector<std::string> args;
    // The probe's own reason, without its "diag-probe: " prefix. Bad words are caught while the
    // arguments are parsed, then their number is checked, and only then is the format matched
    // against them; so eleven arguments are refused even for "x", which reads none.
    std::string why;
  } refused[] = {
      {{"%d"}, "the format reads argument 1; 0 given"},
      {{"%s %s %s %s", "s:a", "s:b", "s:c"}, "the format reads argument 4; 3 given"},
      {{"%.*s", "i:1"}, "the format reads argument 2; 1 given"},
      {{"%3$s %1$s %2$s", "s:a", "s:b"}, "the format reads argument 3; 2 given"},
      {{"%d %d %d %d %d %d %d %d %d %d %d", "i:1", "i:2", "i:3", "i:4", "i:5", "i:6", "i:7", "i:8", "i:9", "i:10"},
       "the format reads argument 11; 10 given"},
      {{"%s", "i:1"}, "argument 1 is a number; the format reads a string there"},
      {{"%c", "s:x"}, "argument 1 is a string; the format reads a number there"},
      {{"%.*s", "s:3", "s:abc"}, "argument 1 is a string; the format reads a number there"},
      {{"%u", "i:-1"}, "argument 1 is negative; the format reads an unsigned number there"},
      {{"%ld", "i:1"}, "the format reads argument 1 as a type the probe cannot pass"},
      {{"%s", "text"}, "argument 'text' is not i:NUMBER, c:CHARACTER or s:TEXT"},
      {{"%c", "c:xy"}, "argument 'c:xy' is not i:NUMBER, c:CHARACTER or s:TEXT"},
      {{"%d", "i:99999999999"}, "argument 'i:99999999999' is not i:NUMBER, c:CHARACTER or s:TEXT"},
      {{"x", "i:1", "i:2", "i:3", "i:4", "i:5", "i:6", "i:7", "i:8", "i:9", "i:10", "i:11"}, "at most 10 arguments"},
  };
  for (const auto& c : refused) {
    // A valid command runs first. Its message must appear and nothing of the second command may,
    // which shows that the refusal comes before the engine is called; the status is then 2, not
    // the 1 of the first error.
    std::vector<std::string> args = {"error", "first", "--", "error"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = probe(args);
    EXPECT_EQ(r.err, "diag-probe: error: first\ndiag-probe: " + c.why + "\n") << r.command;
    EXPECT_EQ(r.status, 2) << r.command;
  }
  // A format the engine itself refuses reads no argument: it reaches the
  // engine, which reports it as an internal error (after an error, it would
  // only say it bails out).
  for (const char* bad : {"%", "%1$s %s", "%2$s"}) {
    // "%" has no directive letter, "%1$s %s" mixes numbered and unnumbered arguments, and "%2$s"
    // leaves argument 1 unread. format_reads returns false for all three, so check_args lets them
    // through.
    auto r = probe({"note", bad, "s:a", "s:b"});
    EXPECT_EQ(r.status, 4) << bad;
    EXPECT_NE(r.err.find("internal compiler error: in pp_format, at text-printer.cc:"), std::string::npos)
        << bad << "\n"
        << r.err;
  }
}

TEST(DiagProbe, InternalErrors) {
  // The probe's file is named relative to where it and the engine part ways.
  auto r = probe({"ice"});
  EXPECT_EQ(r.status, 4);
  // Finding the text at position 0 makes this a prefix test on the first line, so the line number
  // after "diag-probe.cc:" can change freely.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1)
                .find("diag-probe: internal compiler error: in probe_internal_check, "
                      "at diag-probe.cc:"),
            0u)
      << r.err;
  // The backtrace starts at the failed check, not inside the engine, names
  // functions demangled with their files and lines, and stops before main.
  std::string rest;
  auto frames = backtrace_frames(r.err.substr(r.err.find('\n') + 1), &rest);
  ASSERT_FALSE(frames.empty()) << r.err;
  EXPECT_LE(frames.size(), 20u);
  // A search rather than a comparison, because the demangled name also carries its anonymous
  // namespace.
  EXPECT_NE(frames[0].first.find("probe_internal_check()"), std::string::npos) << r.err;
  EXPECT_NE(frames[0].second.find("diag-probe.cc:"), std::string::npos) << r.err;
  for (const auto& frame : frames) EXPECT_NE(frame.first, "main") << r.err;
  // Equality, not a search: nothing may stand between the last frame and the closing text, and a
  // malformed frame would show up here too.
  EXPECT_EQ(rest, bug_report_with_frames);

  // "reenter" installs a format decoder that itself reports an error while "outer %y" is being
  // formatted. The outer message is therefore never printed, and the output opens with the
  // re-entry text.
  r = probe({"reenter"});
  EXPECT_EQ(r.status, 4);
  const std::string reentered = "\nInternal compiler error: Error reporting routines re-entered.\n";
  ASSERT_EQ(r.err.compare(0, reentered.size(), reentered), 0) << r.err;
  frames = backtrace_frames(r.err.substr(reentered.size()), &rest);
  EXPECT_FALSE(frames.empty()) << r.err;
  EXPECT_EQ(rest, bug_report_with_frames);

  // With an error already reported, an internal error gives one short line and no backtrace, but
  // the status is still 4.
  r = probe({"error", "first", "--", "ice"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "diag-probe: error: first\ndiag-probe: confused by earlier errors, bailing out\n");
}

TEST(DiagProbe, Colours) {
  const std::string bold = "\033[01m\033[K", stop = "\033[m\033[K";
  // The program name takes the "locus" colour and the kind its own; only the kind's sequence
  // varies between the cases, so it is the parameter.
  auto line = [&](const std::string& kind_start) {
    return bold + "diag-probe:" + stop + " " + kind_start + "error: " + stop + "x\n";
  };
  struct Case {
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{}, line("\033[01;31m\033[K")},
      {{"ORX_COLORS="}, "diag-probe: error: x\n"},
      {{"ORX_COLORS=error=01;32:foo=1:note"}, line("\033[01;32m\033[K")},
      {{"ORX_COLORS=warning=3x:error=31"}, line("\033[01;31m\033[K")},
  };
  for (const Case& c : cases) {
    auto r = probe({"-fdiagnostics-color=always", "error", "x"}, c.env);
    EXPECT_EQ(r.err, c.err) << (c.env.empty() ? "unset" : c.env[0]);
  }
  // Auto: colours only on a terminal that is not dumb.
  EXPECT_EQ(probe({"error", "x"}, {"TERM=xterm"}).err, "diag-probe: error: x\n");
  // script runs the command on a pseudo-terminal, so isatty(2) holds in the probe, and its error
  // output arrives in tty.out. The command is one shell string, hence the quoted path; without the
  // tool this part is passed over.
  if (test_support::have_tool("script")) {
    std::string cmd = test_support::shell_quote(test_support::program_path("diag-probe")) + " error x";
    auto tty = run({"script", "-qec", cmd, "/dev/null"}, "", {"LC_ALL=C", "TERM=xterm"});
    EXPECT_NE(tty.out.find("\033[01;31m\033[Kerror: "), std::string::npos) << tty.out;
    tty = run({"script", "-qec", cmd, "/dev/null"}, "", {"LC_ALL=C", "TERM=dumb"});
    // TERM is the only change from the run above, so the missing escapes are due to "dumb" alone.
    EXPECT_EQ(tty.out.find("\033["), std::string::npos) << tty.out;
  }
}

// Excerpts over a small source file.
struct Excerpt : ::testing::Test {
  test_support::Temp_dir dir;
  std::string a;
  void SetUp() override { a = dir.write("a.c", "int main() {\n  return foo(1, 2);\n}\nint x;\nint y = bar;\n"); }
  // The fixed options go in front, so ARGS may begin with further options; the probe stops reading
  // options at the first word without a '-'.
  std::string err(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {"-fdiagnostics-show-caret", "--file", a});
    auto r = probe(args, env);
    return r.err;
  }
};

TEST_F(Excerpt, CaretsRangesAndSpans) {
  // The excerpt puts one space before the source line, so column N has N characters to its left: a
  // caret at column 5 follows five spaces.
  std::string l2 = "   return foo(1, 2);\n";
  EXPECT_EQ(err({"error", "at=2:5", "here"}), a + ":2: error: here\n" + l2 + "     ^\n");
  // The span covers columns 3 to 7 and the caret replaces the mark at 5: two tildes, the caret,
  // two tildes.
  EXPECT_EQ(err({"error", "at=2:5", "span=2:3-7", "span"}), a + ":2: error: span\n" + l2 + "   ~~^~~\n");
  // The same location twice: one excerpt.
  EXPECT_EQ(err({"error", "at=2:5", "one", "--", "error", "at=2:5", "two"}),
            a + ":2: error: one\n" + l2 + "     ^\n" + a + ":2: error: two\n");
  // A range three lines down opens a second span behind its own heading.
  EXPECT_EQ(err({"error", "at=2:10", "range=5:9-11", "apart"}),
            a + ":2: error: apart\n" + l2 + "          ^\n" + a + ":5:\n int y = bar;\n         ~~~\n");
}

// The primary range takes the colour of the diagnostic's kind, a second
// range "range1", inserted text "fixit-insert".
TEST_F(Excerpt, ColouredRanges) {
  const std::string stop = "\033[m\033[K";
  std::string e =
      err({"-fdiagnostics-color=always", "warn", "at=2:5", "span=2:3-7", "range=2:12-13", "insert=2:15:z", "w"});
  // Colour sequences take no columns. The first range ends at 7 and the second starts at 12, which
  // leaves four spaces for columns 8 to 11.
  std::string caret = " \033[01;35m\033[K~~^~~" + stop + "    \033[32m\033[K~~" + stop + "\n";
  EXPECT_NE(e.find(caret), std::string::npos) << e;
  // Inserted text goes on a line of its own under the caret line, with 15 spaces for column 15.
  // Its colour and that of "range1" are both 32 by default.
  EXPECT_NE(e.find("               \033[32m\033[Kz" + stop + "\n"), std::string::npos) << e;
}

TEST_F(Excerpt, FixitLines) {
  std::string l2 = "   return foo(1, 2);\n";
  EXPECT_EQ(err({"error", "at=2:10", "insert=2:10:x", "fix"}),
            a + ":2: error: fix\n" + l2 + "          ^\n          x\n");
  // Removed columns are marked with '-' on the line below the caret: 3-4 gives two of them.
  EXPECT_EQ(err({"error", "at=2:3", "remove=2:3-4", "fix"}), a + ":2: error: fix\n" + l2 + "   ^\n   --\n");
  // A replacement of what the caret line already underlines shows only the
  // new text.
  EXPECT_EQ(err({"error", "at=2:10", "span=2:10-12", "replace=2:10-12:bar", "fix"}),
            a + ":2: error: fix\n" + l2 + "          ^~~\n          bar\n");
  // Here the caret underlines only column 5 of 5-6, so the "--" line is needed before the new
  // text. The parseable form gives the end as the column after the last one, so 5-6 becomes
  // 1:5-1:7.
  EXPECT_EQ(err({"-fdiagnostics-parseable-fixits", "error", "at=1:5", "replace=1:5-6:x", "fix"}),
            a + ":1: error: fix\n int main() {\n     ^\n     --\n     x\nfix-it:\"" + a + "\":{1:5-1:7}:\"x\"\n");
}

// On a terminal of 80 columns the excerpt is cut at the left so that the
// caret and up to 10 columns after it stay within 79.
TEST_F(Excerpt, LongLinesKeepTenColumnsAfterTheCaret) {
  if (!test_support::have_tool("script")) GTEST_SKIP() << "needs script for a terminal";
  // The line has 300 columns, with the '^' at column 281, so the source's own '^' shows where the
  // caret must land.
  std::string wide = dir.write("w.c", std::string(280, 'x') + "^" + std::string(19, 'z') + "\n");
  std::string cmd = test_support::shell_quote(test_support::program_path("diag-probe")) +
                    " -fdiagnostics-color=never -fdiagnostics-show-caret --file " + test_support::shell_quote(wide) +
                    " error at=1:281 w";
  // COLUMNS supplies the width of 80; colours are switched off in the command so that the output
  // can be compared as plain text.
  auto r = run({"script", "-qec", cmd, "/dev/null"}, "", {"LC_ALL=C", "COLUMNS=80", "TERM=dumb"});
  std::string out;
  // The terminal turns "\n" into "\r\n", so the carriage returns are dropped before comparing.
  for (char c : r.out)
    if (c != '\r') out += c;
  // The cut drops 212 of the 280 x's and keeps 68. The caret moves from column 281 to 69, and 69 +
  // 10 = 79; the excerpt's leading space makes that 69 spaces before the '^'.
  EXPECT_EQ(out, wide + ":1: error: w\n " + std::string(68, 'x') + "^" + std::string(19, 'z') + "\n" +
                     std::string(69, ' ') + "^\n");
}

TEST(DiagProbeIncludes, Chains) {
  test_support::Temp_dir dir;
  std::string a = dir.write("a.c", "x\n#include \"b.h\"\n");
  std::string b = dir.write("b.h", "1\n2\n#include \"c.h\"\n");
  std::string c = dir.write("c.h", "int c;\n");
  auto r = probe({"--file", a, "--file", b + ":2", "--file", c + ":3", "error", "at=1:5", "inner"});
  EXPECT_EQ(r.err,
            "In file included from " + b + ":3,\n                 from " + a + ":2:\n" + c + ":1: error: inner\n");
  r = probe({"-fshow-column", "--file", a, "--file", b + ":2", "--file", c + ":3", "error", "at=1:5", "inner", "--",
             "warn", "at=1:1", "again"});
  // The chain is printed once, as the second report is in the same file. With columns shown, the
  // nearest includer gets ":0", while the outer one keeps its line alone.
  EXPECT_EQ(r.err, "In file included from " + b + ":3:0,\n                 from " + a + ":2:\n" + c +
                       ":1:5: error: inner\n" + c + ":1:1: warning: again\n");
}

}  // namespace
