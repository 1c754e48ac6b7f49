// The four drivers on the paths that end a run early or in error: @-files
// (empty, nested, a directory), no input, missing inputs, bad options and
// languages. Each path gives its message and status; in a sanitized build
// the leak checker runs at every exit, so nothing may be left allocated
// and unreachable either.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DriverErrorPaths, EveryDriverEndsCleanly) {
  // Some of the paths reach the adapters, programs of this build too.
  TOOLCHAIN_SKIP_UNDER_EMULATOR("the driver");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // "" for none to check
  };
  // %s in a message is the driver's name.
  const Case cases[] = {
      {{"@/dev/null"}, -1, ""},
      {{"@empty"}, -1, ""},
      {{"@nested"}, 1, "%s: error: nosuch.c: No such file or directory\n"},
      {{"@dir"}, 1, "%s: error: @-file refers to a directory\n"},
      {{"@nested", "-v"}, 1, "%s: error: nosuch.c: No such file or directory\n"},
      {{"@opts", "-###", "a.c"}, 0, ""},
      {{"nosuch.c", "-o", "out"}, 1, "%s: error: nosuch.c: No such file or directory\n"},
      {{"-fsanitise=address", "a.c"}, 1, "did you mean '-fsanitize=address'?"},
      {{"-x", "klingon", "a.c"}, 1, "language klingon not recognized"},
      {{"-o"}, 1, "missing filename after '-o'"},
      {{"-dumpspecs"}, 0, ""},
      {{"--help"}, 0, ""},
  };
  for (const char* driver : {"orx", "orx++", "orxfortran", "prepx"}) {
    Temp_dir dir;
    dir.write("a.c", "int a;\n");
    dir.write("empty", "  \n");
    dir.write("nested", "@inner\n");
    dir.write("inner", "nosuch.c\n");
    dir.write("opts", "-O2 -DX=1 '-DY=a b' -Wall\n");
    mkdir(dir.file("dir").c_str(), 0755);
    for (const Case& c : cases) {
      // A leak counts as a fault here: every path must end cleanly.
      Command_result r = test_support::run_in(dir, driver, c.args, "", {"ASAN_OPTIONS=detect_leaks=1"});
      // An empty @-file leaves a run with no input: prepx reads standard
      // input, the others stop with an error.
      int status = c.status >= 0 ? c.status : std::string(driver) == "prepx" ? 0 : 1;
      EXPECT_EQ(r.status, status) << r.command << "\n" << r.err;
      std::string message = c.message;
      if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, driver);
      EXPECT_TRUE(has(r.err, message)) << r.command << "\n" << r.err;
      EXPECT_FALSE(has(r.err, "Sanitizer")) << r.command << "\n" << r.err;
    }
  }
}

}  // namespace
