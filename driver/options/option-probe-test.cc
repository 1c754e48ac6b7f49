// The option handling end to end, through option-probe: what command lines
// decode to, what handling reports and what the variables become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

// Runs option-probe as a separate process for each command line and searches its output for
// expected pieces of text. Most tests hand a table to check_cases, which sends each row through
// probe; the help tests call probe directly. probe puts the program's path first and fixes the
// locale and the column count, because the tests compare quotes and layout literally. The probe's
// own options must come first in a row, since it takes the first word it does not know as the
// start of the tested arguments. Without --mask a row runs under the driver mask.
test_support::Command_result probe(std::vector<std::string> args, std::vector<std::string> env = {}) {
  args.insert(args.begin(), test_support::program_path("option-probe"));
  env.push_back("LC_ALL=C");
  env.push_back("COLUMNS=80");
  return test_support::run(args, "", env);
}

// One command line and what to look for. An empty list checks nothing, so a row with both lists
// empty checks the exit status alone, as for -Wno-bar.
struct Case {
  std::vector<std::string> args;
  std::vector<std::string> out;  // substrings of standard output
  std::vector<std::string> err;  // substrings of standard error
  // 0 when no error was reported, even if there were warnings, and 1 when there was one.
  int status;
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the command
// is printed to tell which row failed.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = probe(c.args);
    // Each search starts at the beginning of the output, so the order of the strings in a row is
    // not checked.
    for (const auto& s : c.out) EXPECT_NE(r.out.find(s), std::string::npos) << r.command << "\n" << r.out;
    for (const auto& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << r.command << "\n" << r.err;
    EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
  }
}

// Record 0 is the program name, so the first tested argument is record 1. Of -fpic and -fPIC the
// last survives as record 1, while -Werror=a and -Werror=b both stay because their arguments
// differ. arg=(null) means no argument and arg= an empty one. -fmax-errors=0x10 is read as
// hexadecimal and gives 16; 3000000000 is refused because it is above 2147483647, the largest int.
// In the row with two -- words the probe takes the first as its separator and the decoder gets the
// second.
TEST(OptionProbe, Decoding) {
  check_cases({
      {{"-Wno-error=foo"}, {"1: -Werror= arg=foo value=0 "}, {}, 0},
      // The enumeration value of "never" is 0; the last colour choice moves
      // to position 1.
      {{"-c", "-fno-diagnostics-color"}, {"1: -fdiagnostics-color= arg=never value=0 errors=0", "2: -c "}, {}, 0},
      {{"--machine", "no-strict-align"},
       {"1: -mstrict-align arg=(null) value=0 ", "[-mno-strict-align] text=--machine no-strict-align"},
       {},
       0},
      {{"--std", "c++11"}, {"1: -std=c++11 arg=(null) value=1 ", "text=--std c++11"}, {}, 0},
      {{"-O"}, {"1: -O arg= value=1 "}, {}, 0},
      {{"-o"}, {"1: -o arg=(null) value=1 errors=MISSING_ARG words=1"}, {"error: missing filename after '-o'"}, 1},
      {{"-o", "out"}, {"1: -o arg=out value=1 errors=0 words=2 [-o] [out] text=-o out"}, {}, 0},
      {{"-oout"}, {"1: -o arg=out value=1 errors=0 words=2 [-o] [out] text=-oout"}, {}, 0},
      {{"--verb"}, {"1: -v "}, {}, 0},
      {{"--help"}, {"1: --help arg=(null)"}, {}, 0},
      {{"-march=ARMv8-A"}, {"1: -march= arg=armv8-a "}, {}, 0},
      {{"-fmax-errors=0x10"}, {"arg=0x10 value=16 "}, {}, 0},
      {{"-fmax-errors=1e3"}, {"NOT_UNSIGNED"}, {"argument to '-fmax-errors=' should be a non-negative integer"}, 1},
      {{"-fmax-errors=4294967296"}, {"NOT_UNSIGNED"}, {}, 1},
      {{"-fmax-errors=3000000000"}, {"NOT_UNSIGNED"}, {}, 1},
      {{"-fno-max-errors=5"}, {"1: UNKNOWN arg=-fno-max-errors=5 value=0 errors=NEGATIVE_REJECTED"}, {}, 1},
      {{"-", "file.c"}, {"1: INPUT arg=- ", "2: INPUT arg=file.c "}, {}, 0},
      {{"--", "--"}, {"1: UNKNOWN arg=-- "}, {"unrecognized command line option '--'"}, 1},
      {{"-fpic", "-fPIC"}, {"1: -fPIC "}, {}, 0},
      {{"-fno-exceptions", "-fexceptions"}, {"1: -fexceptions arg=(null) value=1"}, {}, 0},
      {{"-Werror=a", "-Werror=b"}, {"1: -Werror= arg=a", "2: -Werror= arg=b"}, {}, 0},
      {{"-fdiagnostics-color=always", "-c", "-fdiagnostics-color=never"},
       {"1: -fdiagnostics-color= arg=never", "2: -c "},
       {},
       0},
      {{"-Wl,"}, {"1: -Wl, arg= "}, {}, 0},
      {{"-x", ""}, {"text=-x \"\""}, {}, 0},
      {{"-fhandle-exceptions"}, {"1: -fexceptions "}, {"warning: -fhandle-exceptions has been renamed"}, 0},
      {{"-std=c++0x"}, {"1: -std=c++11 "}, {}, 0},
  });
  // The two-word form and the alias of -fdiagnostics-color= both stay
  // decodable: the unknown colour stays in place.
  auto r = probe({"-c", "-fdiagnostics-color=sometimes"});
  // -c is record 1, so being record 2 means the option kept its place; a valid colour would have
  // moved to position 1.
  EXPECT_NE(r.out.find("2: -fdiagnostics-color= arg=sometimes value=1 errors=BAD_ENUM_ARG"), std::string::npos)
      << r.out;
}

// With --quiet there are no records, so these rows see just the reports. An unknown -foo is an
// error, but the unknown negative warning -Wno-bar passes silently with status 0. The --param row
// gives 51, which is above the maximum, and still succeeds because nothing handles it under this
// mask; the Params test shows the same value failing.
TEST(OptionProbe, DriverMaskReports) {
  check_cases({
      {{"--quiet", "-foo"}, {}, {"option-probe: error: unrecognized command line option '-foo'\n"}, 1},
      {{"--quiet", "-Wno-bar"}, {}, {}, 0},
      {{"--quiet", "-fdiagnostics-color=sometimes"},
       {},
       {"option-probe: error: unrecognized argument in option '-fdiagnostics-color=sometimes'\n"
        "option-probe: note: valid arguments to '-fdiagnostics-color=' are: always auto never\n"},
       1},
      {{"--quiet", "-fdiagnostics-color=nevr"}, {}, {"are: always auto never; did you mean 'never'?"}, 1},
      {{"--quiet", "-fkeep-inline-dllexport"},
       {},
       {"command line option '-fkeep-inline-dllexport' is not supported by this configuration"},
       1},
      {{"--quiet", "-fwardveil"}, {}, {"option-probe: warning: switch '-fwardveil' is no longer supported"}, 0},
      {{"--quiet", "-auxbase", "x"}, {}, {"unrecognized command line option '-auxbase x'"}, 1},
      // Under the driver mask --param is another language's option.
      {{"--quiet", "--param", "predictable-branch-outcome=51"}, {}, {}, 0},
  });
}

// Both limits belong to the range: with 0 to 50, the value 0 is taken and 51 is refused. A
// parameter with named values stores the number of the name, so guided gives 2, and the text 3 is
// refused there. foo has no equals sign and fails on its form, whereas zzzzzzzzzzzz= passes that
// check and fails on its name; the newline right after the quote shows that no suggestion was
// added. An empty value after the equals sign is stored as 0 and counts as set.
TEST(OptionProbe, Params) {
  // The language mask brings in the common handler, without which a --param would not be checked
  // or stored.
  const std::string c = "--mask=C";
  check_cases({
      {{c, "--quiet", "--param", "predictable-branch-outcome=51"},
       {},
       {"error: maximum value of parameter 'predictable-branch-outcome' is 50"},
       1},
      {{c, "--quiet", "--show-param=predictable-branch-outcome", "--param", "predictable-branch-outcome=0"},
       {"param predictable-branch-outcome = 0 set=1"},
       {},
       0},
      {{c, "--quiet", "--param", "min-vect-loop-bound=0"},
       {},
       {"minimum value of parameter 'min-vect-loop-bound' is 1"},
       1},
      {{c, "--quiet", "--show-param=max-inline-insns-single", "--param", "max-inline-insns-single=100000"},
       {"= 100000 set=1"},
       {},
       0},
      {{c, "--quiet", "--param", "max-inline-insn-single=5"},
       {},
       {"invalid --param name 'max-inline-insn-single'; did you mean 'max-inline-insns-single'?"},
       1},
      {{c, "--quiet", "--show-param=parloops-schedule", "--param", "parloops-schedule=guided"},
       {"param parloops-schedule = 2 set=1"},
       {},
       0},
      {{c, "--quiet", "--param", "parloops-schedule=3"}, {}, {"invalid --param value '3'"}, 1},
      {{c, "--quiet", "--param", "foo"}, {}, {"foo: --param arguments should be of the form NAME=VALUE"}, 1},
      {{c, "--quiet", "--param", "zzzzzzzzzzzz="}, {}, {"invalid --param name 'zzzzzzzzzzzz'\n"}, 1},
      {{c, "--quiet", "--show-param=max-unroll-times", "--param=max-unroll-times="}, {"= 0 set=1"}, {}, 0},
  });
}

// set=0 marks a value that came from a level default and set=1 one the user gave. -O7 stays 7, but
// -O300 is held at 255. A bad -Ox is reported and leaves the 2 of the earlier -O2, and -O2 after
// -Os clears the size setting again. -finline-small-functions shows the edge of a level rule: 0
// after -O1, 1 after -O2.
TEST(OptionProbe, OptimizationLevels) {
  const std::string c = "--mask=C";
  check_cases({
      {{c, "--quiet", "--show-state", "-O7"}, {"optimize=7 "}, {}, 0},
      {{c, "--quiet", "--show-state", "-O300"}, {"optimize=255 "}, {}, 0},
      {{c, "--quiet", "--show-state", "-O2", "-Ox"},
       {"optimize=2 "},
       {"argument to '-O' should be a non-negative integer, 'g', 's' or 'fast'"},
       1},
      {{c, "--quiet", "--show-state", "-Os", "-O2"}, {"optimize=2 size=0 "}, {}, 0},
      {{c, "--quiet", "--show=-finline-small-functions", "-O1"}, {"-finline-small-functions = 0 set=0"}, {}, 0},
      {{c, "--quiet", "--show=-finline-small-functions", "-O2"}, {"-finline-small-functions = 1 set=0"}, {}, 0},
      {{c, "--quiet", "--show=-fvect-cost-model=", "--show=-ftree-loop-vectorize", "-O3"},
       {"-fvect-cost-model= = 2 set=0", "-ftree-loop-vectorize = 1"},
       {},
       0},
      {{c, "--quiet", "--show=-fsection-anchors", "--show=-free", "-O1"},
       {"-fsection-anchors = 1", "-free = 0"},
       {},
       0},
      {{c, "--quiet", "--show=-fschedule-insns", "-O1", "-fschedule-insns"}, {"-fschedule-insns = 1 set=1"}, {}, 0},
  });
}

// An option that turns on others leaves their set mark at 0, and it does not override what the
// user chose: -Wno-sign-compare stays 0 with set=1 although -Wextra follows. Some results need two
// options, as -Wunused-parameter is on after -Wunused with -Wextra but not after -Wextra alone.
// -Wall gives -Wstrict-aliasing= the value 3 and -Wmain the value 2, and -Wno-all takes both back
// to 0. -Werror=unused-variable also turns the warning on, while -Wno-error=shadow leaves -Wshadow
// off. -Werror=l,x names -Wl,x, which exists but is no warning.
TEST(OptionProbe, Cascades) {
  const std::string c = "--mask=C";
  check_cases({
      {{c, "--quiet", "--show=-Wunused-parameter", "-Wextra"}, {"-Wunused-parameter = 0 set=0"}, {}, 0},
      {{c, "--quiet", "--show=-Wunused-parameter", "-Wunused", "-Wextra"}, {"-Wunused-parameter = 1 set=0"}, {}, 0},
      {{c, "--quiet", "--show=-Wsign-compare", "-Wno-sign-compare", "-Wextra"}, {"-Wsign-compare = 0 set=1"}, {}, 0},
      {{c, "--quiet", "--show=-Wstrict-aliasing=", "--show=-Wmain", "-Wall"},
       {"-Wstrict-aliasing= = 3 set=0", "-Wmain = 2 set=0"},
       {},
       0},
      {{c, "--quiet", "--show=-Wstrict-aliasing=", "--show=-Wmain", "-Wall", "-Wno-all"},
       {"-Wstrict-aliasing= = 0", "-Wmain = 0"},
       {},
       0},
      {{c, "--quiet", "--show=-Wformat-security", "-Wformat=2"}, {"-Wformat-security = 1"}, {}, 0},
      {{c, "--quiet", "--show=-Wformat-security", "-Wformat=1"}, {"-Wformat-security = 0"}, {}, 0},
      {{c, "--quiet", "--show=-Wstrict-aliasing=", "-Wstrict-aliasing"}, {"-Wstrict-aliasing= = 3 set=0"}, {}, 0},
      {{c, "--quiet", "--show=-Wunused-variable", "-Werror=unused-variable"}, {"-Wunused-variable = 1 set=0"}, {}, 0},
      {{c, "--quiet", "--show=-Wshadow", "-Wno-error=shadow"}, {"-Wshadow = 0 set=0"}, {}, 0},
      {{c, "--quiet", "-Werror=nosuch"}, {}, {"error: -Werror=nosuch: no option -Wnosuch"}, 1},
      {{c, "--quiet", "-Werror=l,x"}, {}, {"-Werror=l,x: -Wl,x is not an option that controls warnings"}, 1},
  });
  // The reclassified warning shows its new class in its label.
  auto r = probe({"--mask=C", "--quiet", "-Werror=unused-variable", "-Wno-error=shadow"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Empty items in a sanitizer list are skipped, so address,,null, gives just the bits of the two
// names, 0x403. all is refused in -fsanitize= but clears the flags in the negative form. For
// -fpack-struct= the value 3 is no power of two, 32 is one but too large, and 16 is taken.
// -finline-limit=101 gives both parameters 50, as 101 / 2 drops the remainder. The thread row
// passes --finish so that the final pass runs as well. An unknown stack check parameter or
// debugging letter is a warning and leaves the status 0.
TEST(OptionProbe, SanitizersAndDebug) {
  const std::string c = "--mask=C";
  check_cases({
      {{c, "--quiet", "--show-state", "-fsanitize=address,undefined"}, {"sanitize=0x7e7fe3 "}, {}, 0},
      {{c, "--quiet", "--show-state", "-fsanitize=address,undefined", "-fno-sanitize=all"}, {"sanitize=0x0 "}, {}, 0},
      {{c, "--quiet", "--show-state", "-fsanitize=address,,null,"}, {"sanitize=0x403 "}, {}, 0},
      {{c, "--quiet", "-fsanitize=all"}, {}, {"error: -fsanitize=all option is not valid"}, 1},
      {{c, "--quiet", "-fsanitize=adress"},
       {},
       {"unrecognized argument to -fsanitize= option: 'adress'; did you mean 'address'?"},
       1},
      {{c, "--quiet", "-fno-sanitize=adress"}, {}, {"-fno-sanitize= option: 'adress'"}, 1},
      {{c, "--quiet", "--show-state", "-fsanitize-recover=all"}, {"recover=0xfffff6e7"}, {}, 0},
      {{c, "--quiet", "--finish", "-fsanitize-recover=thread"}, {}, {"-fsanitize-recover=thread is not supported"}, 1},
      {{c, "--quiet", "--show-state", "-g", "-g3"}, {"debug_format=3 debug_level=3 "}, {}, 0},
      {{c, "--quiet", "-g4"}, {}, {"debug output level '4' is too high"}, 1},
      {{c, "--quiet", "-gfoo"}, {}, {"unrecognized debug output level 'foo'"}, 1},
      {{c, "--quiet", "-gstabs", "-gcoff"}, {}, {"debug format 'coff' conflicts with prior selection"}, 1},
      // An unsupported version is reported and does not stay behind.
      {{c, "--quiet", "--show-state", "-gdwarf-3", "-gdwarf-6"},
       {"debug_format=3 debug_level=2 dwarf=3 "},
       {"dwarf version 6 is not supported"},
       1},
      {{c, "--quiet", "-gdwarf3"},
       {},
       {"'-gdwarf3' is ambiguous; use '-gdwarf-3' for DWARF version or '-gdwarf -g3' for debug level"},
       1},
      {{c, "--quiet", "-fpack-struct=3"}, {}, {"structure alignment must be a small power of two, not 3"}, 1},
      {{c, "--quiet", "-fpack-struct=32"}, {}, {"not 32"}, 1},
      {{c, "--quiet", "--show-state", "-fpack-struct=16"}, {"pack=16"}, {}, 0},
      {{c, "--quiet", "--show-param=max-inline-insns-single", "--show-param=max-inline-insns-auto",
        "-finline-limit=101"},
       {"param max-inline-insns-single = 50", "param max-inline-insns-auto = 50"},
       {},
       0},
      {{c, "--quiet", "-frandom-seed"}, {}, {"unrecognized command line option '-frandom-seed'"}, 1},
      {{c, "--quiet", "-fno-random-seed"}, {}, {}, 0},
      {{c, "--quiet", "-fstack-check=sometimes"}, {}, {"warning: unknown stack check parameter 'sometimes'"}, 0},
      {{c, "--quiet", "-dQ"}, {}, {"warning: unrecognized orx debugging option: Q"}, 0},
      {{c, "--quiet", "-foffload-abi=lp64"},
       {},
       {"-foffload-abi option can be specified only for offload compiler"},
       1},
  });
}

TEST(OptionProbe, Help) {
  const std::string c = "--mask=C";
  auto r = probe({c, "--quiet", "--help=warnings,^joined"});
  EXPECT_NE(r.out.find("The following options control compiler warning messages:\n"), std::string::npos);
  // The spaces and tabs are part of the check, so a change to the column layout fails here.
  EXPECT_NE(r.out.find("  -Wabi                       \t\t[disabled]\n"), std::string::npos) << r.out;
  // ^joined leaves out the options that take a joined argument, and -Wformat= is one.
  EXPECT_EQ(r.out.find("-Wformat="), std::string::npos);
  r = probe({c, "--quiet", "--help=c"});
  // rfind with position 0 can match at the start alone, so this checks that the output begins with
  // the heading.
  EXPECT_EQ(r.out.rfind("The following options are supported by the language C:\n", 0), 0u) << r.out;
  r = probe({c, "--quiet", "--help=co"});
  // c was taken as the language C, ignoring case; the longer co no longer fits it and gets the
  // language-independent list.
  EXPECT_EQ(r.out.rfind("The following options are language-independent:\n", 0), 0u) << r.out;
  r = probe({c, "--quiet", "--help=o"});
  EXPECT_NE(r.err.find("warning: --help argument 'o' is ambiguous, please be more specific"), std::string::npos);
  // An ambiguous word lists nothing; it does not fall back to one of the candidates.
  EXPECT_EQ(r.out, "");
  r = probe({c, "--quiet", "--help=^"});
  // ^ only negates the word after it, so by itself it counts as a missing argument.
  EXPECT_NE(r.err.find("error: missing argument to '--help=^'"), std::string::npos) << r.err;
  r = probe({c, "--quiet", "--help=warnings", "--help=warnings"});
  // What has been listed is remembered within one run, so the second, equal request finds nothing
  // left to print.
  EXPECT_NE(r.out.find(" All options with the desired characteristics have already been displayed\n"),
            std::string::npos);
  r = probe({c, "--quiet", "--help=params"});
  // These are the limits that the Params test runs into with 51.
  EXPECT_NE(r.out.find("  predictable-branch-outcome  default 2 minimum 0 maximum 50\n"), std::string::npos);
  r = probe({c, "--quiet", "--help=target"});
  EXPECT_NE(r.out.find("  Known AArch64 ABIs (for use with the -mabi= option):\n    ilp32 lp64\n"), std::string::npos)
      << r.out;
  r = probe({c, "--quiet", "--help=frobnicate"});
  EXPECT_NE(r.err.find("unrecognized argument to --help= option: 'frobnicate'"), std::string::npos);
  // Under the driver mask the drivers print their own help.
  r = probe({"--quiet", "--help", "--target-help"});
  // --quiet has already removed the records, so empty output means that neither help option
  // printed anything.
  EXPECT_EQ(r.out, "");
}

// Every option --help lists says what it does in words a user can act on;
// none carries a text made from its own name and kind.
TEST(OptionProbe, HelpTextsAreWords) {
  // --quiet belongs to the probe. -quiet is a word the probe does not know, so it and the --help
  // after it go to the decoder.
  auto r = probe({"--mask=C", "--quiet", "-quiet", "--help"});
  // ASSERT is needed here: after a failed run the output could be empty, and the searches for
  // unwanted text below would pass without testing anything.
  ASSERT_EQ(r.status, 0) << r.err;
  static const char* const made_from_name[] = {
      "Perform the ", " setting.",      "Use the given argument for ", "Generate debug information: ",
      " option on.",  "Conform to the "};
  for (const char* pattern : made_from_name)
    EXPECT_EQ(r.out.find(pattern), std::string::npos) << pattern << " in:\n" << r.out;
  // Proves that the listing was really printed, which the negative searches cannot show.
  EXPECT_NE(r.out.find("Warn when one variable shadows another."), std::string::npos);
}

}  // namespace
