// process_command over real command lines: the input table in order, the
// -x language in force, archive members, the compare-debug environment and
// the quoting of the exported switches; and a second run in one process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "driver/core/temp-env.h"
#include "driver/core/test-run.h"
#include "tests/support/test-support.h"

using namespace driver_core;

namespace {

using test_support::Temp_dir;

TEST_F(DriverCoreTest, InputsKeepCommandLineOrderAndLanguage) {
  Temp_dir dir;
  std::string foo = dir.write("foo", ""), bar = dir.write("bar.c", ""), lib = dir.write("lib.a", "");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
  } cases[] = {
      // -Wl, pieces are linker items in place, one per comma.
      {{foo, "-Wl,-rpath,/x", bar}, {foo + ":", "-rpath:*", "/x:*", bar + ":"}},
      // -x applies to what follows it until -x none.
      {{"-xc", foo, "-xnone", bar}, {foo + ":c", bar + ":"}},
      // An archive member at an offset: the file before '@' exists.
      {{lib + "@1234", "-lm", "-Xlinker", "-z"}, {lib + "@1234:", "-lm:*", "-z:*"}},
  };
  for (const Case& c : cases) {
    process(c.args);
    EXPECT_EQ(inputs(), c.inputs) << c.args[0];
    reset_driver_state();
  }
}

TEST_F(DriverCoreTest, MissingInputIsAnErrorAndNotAdded) {
  testing::internal::CaptureStderr();
  process({"nosuch.c", "@nosuch.rsp"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(driver.inputs.empty());
  EXPECT_NE(err.find("orx: error: nosuch.c: No such file or directory"), std::string::npos) << err;
  // An @-file that is not there either names the file without its '@'.
  EXPECT_NE(err.find("orx: error: nosuch.rsp: No such file or directory"), std::string::npos) << err;
}

TEST_F(DriverCoreTest, CompareDebugFromTheEnvironment) {
  struct Case {
    const char* value;
    const char* recorded;  // the switch recorded, or null
  } cases[] = {{"1", "fcompare-debug=-gtoggle"}, {"0", nullptr}, {"-O3", "fcompare-debug=-O3"}};
  for (const Case& c : cases) {
    setenv("ORX_COMPARE_DEBUG", c.value, 1);
    process({"-c"});
    const char* recorded = nullptr;
    for (const switch_record& s : driver.switches)
      if (!strncmp(s.text, "fcompare-debug", 14)) recorded = s.text;
    EXPECT_STREQ(recorded, c.recorded) << c.value;
    EXPECT_EQ(driver.compare_debug_state, c.recorded ? 1 : 0) << c.value;
    reset_driver_state();
  }
  unsetenv("ORX_COMPARE_DEBUG");
}

// A switch is exported as its canonical words: -D takes its argument
// separately there.
TEST_F(DriverCoreTest, ExportedSwitchesQuoteEachQuote) {
  process({"-DX='a'", "-o", "out", "-O2", "-fno-x", "--sysroot=/r"});
  EXPECT_EQ(gatherer_options_text(),
            "GATHERER_ORX_OPTIONS='--sysroot=/r' '-D' 'X='\\''a'\\''' '-o' 'out' '-O2' '-fno-x'");
}

TEST_F(DriverCoreTest, DriverOptionsSetTheirSettings) {
  process({"-save-temps=obj", "-o", "dir/out.x.o", "-fuse-ld=quarry", "-B/b", "-Wa,-x,-y", "-Wp,-P", "-v"});
  EXPECT_EQ(driver.keep_temps_mode, 2);
  EXPECT_EQ(driver.kept_output_stem, "dir/out.x");
  EXPECT_STREQ(driver.linker_name_suffix, ".quarry");
  EXPECT_EQ(driver.assembler_options, (std::vector<std::string>{"-x", "-y"}));
  EXPECT_EQ(driver.preprocessor_options, (std::vector<std::string>{"-P"}));
  EXPECT_TRUE(driver.verbose_mode);
  // -B is recorded and validated.
  bool found = false;
  for (const switch_record& s : driver.switches)
    if (!strcmp(s.text, "B")) found = s.accepted && !strcmp(s.arguments[0], "/b");
  EXPECT_TRUE(found);
}

TEST_F(DriverCoreTest, SpecAtomsValidateSwitches) {
  process({"-fpic-mode", "-Wbogus-thing", "-Wno-bogus-thing"});
  // Not in the table: only a user specs file can claim it.
  mark_spec_switches_valid("%{Wbogus*:x}", false);
  mark_spec_switches_valid("%{!fpic*:A;,c:B} %<Wno-bogus-thing", false);
  for (const switch_record& s : driver.switches) {
    if (!strcmp(s.text, "Wbogus-thing")) EXPECT_FALSE(s.accepted);
    if (!strcmp(s.text, "Wno-bogus-thing")) EXPECT_TRUE(s.accepted);
  }
  mark_spec_switches_valid("%{Wbogus*:x}", true);
  for (const switch_record& s : driver.switches)
    if (!strcmp(s.text, "Wbogus-thing")) EXPECT_TRUE(s.accepted);
}

// -fcompare-debug: the second compilation's switches drop the output and
// compile to assembly quietly, with the debug setting toggled.
TEST(DriverRuns, CompareDebugMakesTheSecondRunsSwitches) {
  setenv("LC_ALL", "C", 1);
  std::string program = test_support::program_path("orx");
  const char* args[] = {program.c_str(), "-fcompare-debug", "-c", "-o", "x.o", "-print-multi-lib", nullptr};
  testing::internal::CaptureStdout();
  {
    static const language_hook unchanged = {[](decoded_option**, unsigned*, int*) {}, [] { return 0; }};
    compiler_driver driver(unchanged);
    EXPECT_EQ(driver.run(6, const_cast<char**>(args)), 0);
  }
  testing::internal::GetCapturedStdout();
  auto texts = [](const std::vector<switch_record>& switches) {
    std::vector<std::string> out;
    for (const switch_record& s : switches) {
      std::string text = s.text;
      for (const char* const* a = s.arguments; a && *a; ++a) text += std::string(" ") + *a;
      if (s.flags & SWITCH_DROPPED) text += " (dropped)";
      out.push_back(text);
    }
    return out;
  };
  std::vector<std::string> first = texts(driver.switches), second = texts(driver.second_run_switches);
  EXPECT_EQ(std::count(first.begin(), first.end(), "fcompare-debug-second"), 0);
  for (const char* expected : {"o x.o (dropped)", "w", "S", "o /dev/null", "fcompare-debug-second", "gtoggle"})
    EXPECT_EQ(std::count(second.begin(), second.end(), expected), 1) << expected;
  reset_driver_state();
}

// The exit status: a tool killed by SIGPIPE wins, then errors, with the
// highest tool status under -pass-exit-codes.
TEST_F(DriverCoreTest, ExitStatus) {
  static const language_hook unchanged = {[](decoded_option**, unsigned*, int*) {}, [] { return 0; }};
  process({});
  compiler_driver run(unchanged);
  EXPECT_EQ(run.exit_status(), 0);
  pipe_signal_count = 1;
  EXPECT_EQ(run.exit_status(), 2);
  pipe_signal_count = 0;
  testing::internal::CaptureStderr();
  diag_error("x");
  testing::internal::GetCapturedStderr();
  highest_tool_status = 4;
  EXPECT_EQ(run.exit_status(), 1);
  driver.pass_exit_codes = true;
  EXPECT_EQ(run.exit_status(), 4);
}

// A whole run twice in one process: the second starts from the same state.
TEST(DriverRuns, TwoRunsAroundResetAgree) {
  setenv("LC_ALL", "C", 1);
  std::string outputs[2];
  // The run exports ORX_EXEC_PREFIX; the reset puts the old value back.
  driver_environment.saving_on = true;
  for (std::string& out : outputs) {
    std::string program = test_support::program_path("orx");
    char* argv[] = {program.data(), const_cast<char*>("-B/x/"), const_cast<char*>("-print-search-dirs"), nullptr};
    testing::internal::CaptureStdout();
    {
      static const language_hook unchanged = {[](decoded_option**, unsigned*, int*) {}, [] { return 0; }};
      compiler_driver driver(unchanged);
      EXPECT_EQ(driver.run(3, argv), 0);
    }
    out = testing::internal::GetCapturedStdout();
    reset_driver_state();
  }
  driver_environment.saving_on = false;
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0].find("programs: =/x/"), std::string::npos) << outputs[0];
}

}  // namespace
