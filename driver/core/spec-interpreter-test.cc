// The spec language over a table of (spec, switches, input, mode) to the
// arguments it builds, and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "driver/core/specs.h"
#include "driver/core/temp-env.h"
#include "driver/core/test-run.h"
#include "tests/support/test-support.h"

using namespace driver_core;

namespace {

using SpecInterp = DriverCoreTest;

// Each test records switches through process, may select an input, expands a spec and compares the
// resulting argument list, file lists or commands. The driver and interpreter keep their state in
// globals, so a test that goes through several setups calls reset_driver_state between them.
// Expansion errors that only return a status are checked in the test process. Fatal ones end the
// process and are therefore run as gtest exit tests in a child.
struct Case {
  const char* spec;
  std::vector<std::string> args;
  const char* input;     // name, or null for none
  const char* language;  // of the input
  // The whole argument list in order, so an extra or split argument fails the row too.
  std::vector<std::string> expected;
};

// Hands back the arguments even when the expansion failed, which lets the failure tests look at
// what was built before the error. The list is copied, so a later expansion does not change it.
std::vector<std::string> expanded(const char* spec, int* status = nullptr) {
  int result = expand_spec(spec);
  if (status) *status = result;
  return spec_arguments();
}

TEST_F(SpecInterp, ArgumentsBuilt) {
  // In the fpic rows the atom takes the first four letters of "fpic-mode" and leaves "-mode" for
  // %*, giving "A-mode". In the O rows the atom O2 is long enough to be checked against later
  // switches and loses to -O0, while the one-letter atom in %{O*} skips that check and keeps both.
  const Case cases[] = {
      {"%{o*:%*}", {"-o", "out"}, nullptr, nullptr, {"out"}},
      {"%{!o:x}", {"-o", "out"}, nullptr, nullptr, {}},
      {"%{!o:x}", {}, nullptr, nullptr, {"x"}},
      {"%{fpic*:A%*}", {"-fpic-mode"}, nullptr, nullptr, {"A-mode"}},
      {"%{fpic*:A%*}", {"-fpic-mode", "-fpicx"}, nullptr, nullptr, {"A-mode", "Ax"}},
      {"%{,c:X;:Y}", {}, "a.c", "c", {"X"}},
      {"%{,c:X;:Y}", {}, "a.cc", "c++", {"Y"}},
      {"%{.s:X}", {}, "a.s", "assembler", {"X"}},
      {"%{.s:X}", {}, "a.S", "assembler-with-cpp", {}},
      // A later -O cancels an earlier one; -fno-x cancels an earlier -fx.
      // A prefix of one letter matches them all.
      {"%{O2:two} %{O0:zero}", {"-O2", "-O0"}, nullptr, nullptr, {"zero"}},
      {"%{O*}", {"-O2", "-O0"}, nullptr, nullptr, {"-O2", "-O0"}},
      {"%{fx} %{fno-x}", {"-fx", "-fno-x"}, nullptr, nullptr, {"-fno-x"}},
      {"%{fno-x} %{fx}", {"-fno-x", "-fx"}, nullptr, nullptr, {"-fx"}},
      // Substitution forms emit in command-line order.
      {"%{D*&U*}", {"-UY", "-DX"}, nullptr, nullptr, {"-U", "Y", "-D", "X"}},
      {"%{DX:d}", {"-DX"}, nullptr, nullptr, {"d"}},
      {"%{W*&Wall}", {"-Wall"}, nullptr, nullptr, {"-Wall"}},
      {"%{a|b:ab} %{!a:%{!b:none}}", {"-b"}, nullptr, nullptr, {"ab"}},
      {"%{a:A;b:B;:C}", {"-b"}, nullptr, nullptr, {"B"}},
      {"%{o*:%.d%*}", {"-o", "dir.x/out.o"}, nullptr, nullptr, {"dir.x/out.d"}},
      {"%<fx %{fx}", {"-fx"}, nullptr, nullptr, {}},
      {"%b %B %i", {}, "dir/a.c", "c", {"a", "a.c", "dir/a.c"}},
      {"x\\ y %% %O", {}, nullptr, nullptr, {"x y", "%", ".o"}},
      {"%:version-compare(>= 10.3 mfoo= -lx)", {"-mfoo=10.3.9"}, nullptr, nullptr, {"-lx"}},
      {"%:version-compare(>= 10.3 mfoo= -lx)", {"-mfoo=10.2"}, nullptr, nullptr, {}},
      {"%:version-compare(!< 10.3 mfoo= -lx)", {}, nullptr, nullptr, {"-lx"}},
      {"%:version-compare(>< 1 2 mfoo= -lx)", {"-mfoo=1.5"}, nullptr, nullptr, {"-lx"}},
      {"%:pass-through-libs(-lm -l c libx.a y.o)",
       {},
       nullptr,
       nullptr,
       {"-plugin-opt=-pass-through=-lm", "-plugin-opt=-pass-through=-lc", "-plugin-opt=-pass-through=libx.a"}},
      // A library's path stays one word, whatever it holds.
      {"%:pass-through-libs(/pre\\ fix/libx.a -l:a\\ %%.a)",
       {},
       nullptr,
       nullptr,
       {"-plugin-opt=-pass-through=/pre fix/libx.a", "-plugin-opt=-pass-through=-l:a %.a"}},
      {"%:replace-extension(dir.x/a.b.c .dwo)", {}, nullptr, nullptr, {"dir.x/a.b.dwo"}},
      {"%{%:gt(3 2):yes} %{%:gt(2 3):no}", {}, nullptr, nullptr, {"yes"}},
      // An option already recorded by %x stays once; the spec goes on.
      {"%x{-z} %x{-z} after %X", {}, nullptr, nullptr, {"after", "-z"}},
  };
  for (const Case& c : cases) {
    process(c.args);
    if (c.input) select_spec_input(c.input, c.language, 0);
    int status;
    EXPECT_EQ(expanded(c.spec, &status), c.expected) << c.spec;
    EXPECT_EQ(status, 0) << c.spec;
    // Rows share the switches, their cached flags and the options recorded by %x, so none of it
    // may reach the next row.
    reset_driver_state();
  }
}

TEST_F(SpecInterp, TemporaryNames) {
  process({});
  select_spec_input("dir/a.c", "c", 0);
  // Three files come out of six directives: one shared by both %g, and a new one for each %u. The
  // two %U create nothing.
  std::vector<std::string> a = expanded("%g.s %g.s %u.s %u.s %U.s %U.s");
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], a[1]);
  EXPECT_NE(a[2], a[3]);
  // Shared and unique names are kept as separate records even when their suffix is the same.
  EXPECT_NE(a[0], a[2]);
  // %U names the last %u file of its suffix.
  EXPECT_EQ(a[4], a[3]);
  EXPECT_EQ(a[4], a[5]);
  for (const std::string& name : a) EXPECT_EQ(name.substr(name.size() - 2), ".s");
  // Every real temporary file is deleted at the end of the run.
  EXPECT_EQ(temp_file_names(false).size(), 3u);
  // The same %g name again in a later command.
  EXPECT_EQ(expanded("%g.s")[0], a[0]);
  // The %O is folded into the suffix, so the file is created as "...x.o". Expanding twice is
  // harmless here because %g repeats its name.
  EXPECT_EQ(expanded("%gx%O")[0].substr(expanded("%gx%O")[0].size() - 3), "x.o");
  reset_driver_state();

  process({"-pipe"});
  // Under -pipe %| becomes "-" and %m becomes nothing. Both still consume the ".s" after them, so
  // no stray text is left.
  EXPECT_EQ(expanded("%|.s %m.s"), std::vector<std::string>{"-"});
  reset_driver_state();
  process({});
  // Without -pipe the same directive names a real temporary file, as %g would.
  a = expanded("%|.s");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].substr(a[0].size() - 2), ".s");
  reset_driver_state();

  process({"-save-temps"});
  select_spec_input("dir/a.c", "c", 0);
  // The names come from the input's base without its directory: "dir/a.c" has the stem "a", hence
  // "a.s" and "a.i" in the current directory.
  EXPECT_EQ(expanded("%g.s %u.i"), (std::vector<std::string>{"a.s", "a.i"}));
  // Kept files must not be registered for deletion.
  EXPECT_TRUE(temp_file_names(false).empty());
}

TEST_F(SpecInterp, OutputsAndDeletes) {
  process({"-o", "out"});
  // %W passes the switch on and registers its last argument, "out", for deletion on failure only.
  EXPECT_EQ(expanded("%W{o*}"), (std::vector<std::string>{"-o", "out"}));
  EXPECT_EQ(temp_file_names(true), std::vector<std::string>{"out"});
  select_spec_input("a.c", "c", 0);
  // %w and %d mark the argument that is still being built, so they stand before its text and act
  // when it ends.
  EXPECT_EQ(expanded("-o %w%dx.o"), (std::vector<std::string>{"-o", "x.o"}));
  EXPECT_EQ(output_names[0], "x.o");
  // The list shows the latest registration first.
  EXPECT_EQ(temp_file_names(true), (std::vector<std::string>{"x.o", "out"}));
  EXPECT_EQ(expanded("%o %:replace-outfile(x.o y.o) %o %:remove-outfile(y.o) %o"),
            (std::vector<std::string>{"x.o", "y.o"}));
  // An argument that holds '=' registers what follows the last one.
  EXPECT_EQ(expanded("%d-fdump=d=f.dump"), std::vector<std::string>{"-fdump=d=f.dump"});
  // The text has two '=' signs, and only "f.dump" after the second is the file.
  EXPECT_EQ(temp_file_names(true)[0], "f.dump");
}

// A newline hands the command over; -pipe joins lines ending in "|".
TEST_F(SpecInterp, CommandsEndAtNewlines) {
  // Static, so that the lambda below can use it without a capture. It outlives the test body and
  // is cleared before use.
  static std::vector<std::vector<std::string>> commands;
  commands.clear();
  process({"-pipe"});
  execute_command = [](const std::vector<std::string>& argv) {
    commands.push_back(argv);
    return 0;
  };
  // The "|" holds the first line back until "two b" has been added. "three" then starts from an
  // empty list.
  EXPECT_EQ(expand_spec("one a |\n two b\nthree\n"), 0);
  EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"one", "a", "|", "two", "b"}, {"three"}}));
  commands.clear();
  driver.pipe_mode = false;
  // With pipe mode off the "|" is dropped and "one" runs alone. "two" has no newline after it, so
  // only run_spec, not expand_spec, gets it executed.
  EXPECT_EQ(run_spec("one |\n two"), 0);
  EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"one"}, {"two"}}));
  // A failing command stops the spec.
  execute_command = [](const std::vector<std::string>&) { return 1; };
  // The executor's 1 is turned into -1, and interpretation ends at that newline.
  EXPECT_EQ(expand_spec("bad\nnever"), -1);
}

TEST_F(SpecInterp, SearchDirectoryOptions) {
  test_support::Temp_dir dir;
  // Only directories that exist become -isystem options, so the one expected below has to be made
  // first.
  ASSERT_EQ(mkdir((dir.path() + "/include").c_str(), 0755), 0);
  process({"-B" + dir.path(), "--sysroot=/r"});
  std::vector<std::string> d = expanded("%D");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0], "-L" + dir.path() + "/");
  std::vector<std::string> i = expanded("%I");
  // Option and value are separate arguments, so they must be found side by side. Writing k + 1 <
  // size keeps the bound from wrapping when the list is empty.
  auto has = [&](const std::string& a, const std::string& b) {
    for (size_t k = 0; k + 1 < i.size(); ++k)
      if (i[k] == a && i[k + 1] == b) return true;
    return false;
  };
  EXPECT_TRUE(has("-isysroot", "/r"));
  EXPECT_TRUE(has("-isystem", dir.path() + "/include"));
  EXPECT_EQ(expanded("%R %M"), (std::vector<std::string>{"/r", "."}));
}

TEST_F(SpecInterp, CompareDebugTexts) {
  process({});
  // Set by hand in place of a real -fcompare-debug run. The negative value is what makes the
  // self-opt function return its options, and zero below makes it return none.
  driver.compare_debug_state = -1;
  driver.compare_debug_option = "-gtoggle";
  EXPECT_EQ(expanded("%:compare-debug-auxbase-opt(dir/foo.gk)"), (std::vector<std::string>{"-auxbase", "dir/foo"}));
  EXPECT_EQ(expanded("%:compare-debug-self-opt()"),
            (std::vector<std::string>{"-w", "-S", "-o", "/dev/null", "-fcompare-debug-second", "-gtoggle"}));
  EXPECT_EXIT(expanded("%:compare-debug-auxbase-opt(foo)"), testing::ExitedWithCode(1),
              "argument to %:compare-debug-auxbase-opt does not end in .gk");
  driver.compare_debug_state = 0;
  EXPECT_TRUE(expanded("%:compare-debug-self-opt()").empty());
}

TEST_F(SpecInterp, Failures) {
  // The malformed version is there for the version-compare row of the fatal table.
  process({"-mfoo=1.x"});
  testing::internal::CaptureStderr();
  int status;
  // The blank has already ended "a" when %e is met. The message stops at the newline, and "b" is
  // never read.
  EXPECT_EQ(expanded("a %eboom\nb", &status), std::vector<std::string>{"a"});
  EXPECT_EQ(status, -1);
  EXPECT_EQ(expanded("%*", &status), std::vector<std::string>{});
  EXPECT_EQ(status, -1);
  // An unknown directive is reported and skipped, so the text on both sides joins into one
  // argument and the status stays 0.
  EXPECT_EQ(expanded("a%qb", &status), std::vector<std::string>{"ab"});
  EXPECT_EQ(status, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("orx: error: boom\n"), std::string::npos) << err;
  EXPECT_NE(err.find("spec failure: '%*' has not been initialized by pattern match"), std::string::npos) << err;
  EXPECT_NE(err.find("spec failure: unrecognized spec option 'q'"), std::string::npos) << err;

  struct Fatal {
    const char* spec;
    // A regular expression searched for in the child's error output, which is why the literal '*'
    // and '{' are escaped.
    const char* message;
  } fatals[] = {
      {"%{a#:b}", "braced spec .* is invalid at '#'"},
      {"%{a:b", "braced spec body .* is invalid"},
      {"%{a:%*}", "braced spec body '%\\*' is invalid"},
      {"x%", "spec 'x%' invalid"},
      {"%Wx", "spec '%Wx' has invalid '%Wx'"},
      {"%xy", "spec '%xy' has invalid '%xy'"},
      {"%x{a", "spec '%x\\{a' invalid"},
      {"%g.s%Ox", "has invalid '%0x'"},
      {"%:version-compare(>= 10.3 mfoo= -lx)", "invalid version number '1.x'"},
      {"%:version-compare(= 1 mfoo= x)", "unknown operator '=' in %:version-compare"},
      {"%:version-compare(>= 1 2 mfoo= x)", "too many arguments to %:version-compare"},
      {"%:getenv(ORX_TEST_UNSET /x)", "environment variable 'ORX_TEST_UNSET' not defined"},
      {"%:nosuch()", "unknown spec function 'nosuch'"},
      {"%:gt", "no arguments for spec function"},
      {"%:gt(1", "malformed spec function arguments"},
      {"%:gt(x 2)", "invalid argument 'x' to %:gt"},
      {"%:debug-level-gt()", "wrong number of arguments to %:debug-level-gt"},
      {"%:remove-outfile()", "wrong number of arguments to %:remove-outfile"},
      {"%:replace-extension(a)", "too few arguments to %:replace-extension"},
  };
  // The getenv row needs the variable missing whatever environment the tests run in.
  unsetenv("ORX_TEST_UNSET");
  for (const Fatal& f : fatals) EXPECT_EXIT(expanded(f.spec), testing::ExitedWithCode(1), f.message) << f.spec;
}

TEST_F(SpecInterp, GetenvOfUnsetVariableUnderHelpOnly) {
  unsetenv("ORX_TEST_UNSET");
  // The value holds "%a", which would expand the asm spec if the function's result were read as
  // directives. It has to come out unchanged.
  setenv("ORX_TEST_SET", "v%a", 1);
  // With --help an unset variable yields its own name instead of the fatal error.
  process({"--help"});
  EXPECT_EQ(expanded("%:getenv(ORX_TEST_UNSET /x) %:getenv(ORX_TEST_SET /y)"),
            (std::vector<std::string>{"ORX_TEST_UNSET/x", "v%a/y"}));
  unsetenv("ORX_TEST_SET");
}

}  // namespace
