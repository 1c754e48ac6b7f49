// The C++, Fortran and preprocessor drivers' hooks over tables of command
// lines and what each becomes (the decoded options' canonical forms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/lang/language-hooks.h"
#include "driver/options/opts.h"
#include "utility/drivers/program-name.h"

using namespace driver_lang;

namespace {

// Runs the driver hooks over short command lines and compares the rewritten options with the
// expected text. Each Case goes through check to rewritten, which decodes the arguments, lets the
// hook replace the decoded array and joins the result into one string. The hook's own count of
// added libraries is compared as well. Refusals end the process, so they are tested apart from the
// tables, as exits of a child process.
struct Case {
  std::vector<const char*> args;  // after the program name
  std::string expected;           // the options after the program name
  // What the hook reports through its third argument, not the number of -l options in the text:
  // the Fortran rows gain two libraries and still expect 0.
  int added_libraries;
};

// Decodes args as a driver command line, applies the hook and returns the options joined by single
// spaces. The count goes out through added, which starts at 0 because a hook may leave it
// untouched.
std::string rewritten(const language_hook& hook, std::vector<const char*> args, int* added) {
  static bool obstack_ready = false;
  // The option obstack is set up once per process, before the first decoding, and is shared by the
  // later cases.
  if (!obstack_ready) init_option_obstack();
  obstack_ready = true;
  // Decoded option 0 is the program name, so the hooks and the loop below start at 1. args is a
  // copy, so the case table stays as written.
  args.insert(args.begin(), "driver");
  decoded_option* options;
  unsigned count;
  decode_command_line(unsigned(args.size()), args.data(), CLASS_DRIVER, &options, &count);
  *added = 0;
  // The hook may put a new array and a new count in place of the decoder's, so both are passed by
  // address and read again afterwards.
  hook.lang_specific_driver(&options, &count, added);
  std::string text;
  for (unsigned i = 1; i < count; ++i) {
    const decoded_option& o = options[i];
    // A library as the link sees it.
    if (o.option_index == OPT_l) {
      text += (text.empty() ? "-l" : " -l") + std::string(o.argument);
      continue;
    }
    for (unsigned j = 0; j < o.canonical_count; ++j) text += (text.empty() ? "" : " ") + std::string(o.canonical[j]);
  }
  // Whichever array is current by now, the decoder's or the hook's replacement, belongs to this
  // function.
  free(options);
  return text;
}

void check(const language_hook& hook, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    int added;
    std::string out = rewritten(hook, c.args, &added);
    std::string given;
    // The command line is rebuilt only to name the failing case, since one loop serves all the
    // rows.
    for (const char* a : c.args) given += std::string(" ") + a;
    EXPECT_EQ(out, c.expected) << given;
    EXPECT_EQ(added, c.added_libraries) << given;
  }
}

// The count covers only what the hook adds: with "a.o -lm -lc" the given -lm is kept, -lplusrt
// goes before it and the count is 1. Nothing is linked for -c or for a lone header, so those rows
// gain no libraries.
TEST(LanguageHooks, CxxDriver) {
  check(
      cxx_language_hook,
      {
          {{}, "-shared-liborx", 0},
          {{"a.c"}, "-x c++ a.c -x none -lplusrt -lm -shared-liborx", 2},
          {{"a.h", "b.i"}, "-x c++-header a.h -x none -x c++-prepx-output b.i -x none -lplusrt -lm -shared-liborx", 2},
          {{"-c", "a.cc"}, "-c a.cc -shared-liborx", 0},
          {{"a.o", "-lm", "-lc"}, "a.o -lplusrt -lm -lc -shared-liborx", 1},
          {{"-static-libplusrt", "a.o"}, "a.o -Wl,-Bstatic -lplusrt -Wl,-Bdynamic -lm -shared-liborx", 2},
          {{"-static-libplusrt", "-static", "a.o"}, "-static a.o -lplusrt -lm", 2},
          {{"x.h"}, "-x c++-header x.h -x none -shared-liborx", 0},
          {{"-x", "c", "a.c"}, "-x c a.c -shared-liborx", 0},
          {{"-static-liborx", "a.cc"}, "-static-liborx a.cc -lplusrt -lm", 2},
      });
}

TEST(LanguageHooks, FortranDriver) {
  check(fortran_language_hook,
        {
            {{"a.f90"}, "a.f90 -lorxfortran -lm -shared-liborx", 0},
            {{"-static-liborxfortran", "a.f90"},
             "-static-liborxfortran a.f90 -Wl,-Bstatic -lorxfortran -Wl,-Bdynamic -lm -shared-liborx",
             0},
            {{"a.o", "-lorxfortran", "-lm"}, "a.o -lorxfortran -lm -shared-liborx", 0},
            // A -lm of its own gets the library before it, and the pair
            // still ends the line.
            {{"a.o", "-lm"}, "a.o -lorxfortran -lm -lorxfortran -lm -shared-liborx", 0},
            {{"-c", "a.f90"}, "-c a.f90", 0},
            {{"-static", "a.o"}, "-static a.o -lorxfortran -lm", 0},
            {{"-x", "f95", "a.x"}, "-x f95 a.x -x none -lorxfortran -lm -shared-liborx", 0},
        });
}

// A second file turns into the argument of -o. A suffix outside the hook's table brings in -x,
// unless the command line has an -x before the file.
TEST(LanguageHooks, PreprocessorDriver) {
  check(prepx_language_hook, {
                                 {{"a.c", "b.i"}, "-E a.c -o b.i", 0},
                                 {{"foo.txt"}, "-E -x c foo.txt", 0},
                                 {{"foo.s"}, "-E -x assembler-with-prepx foo.s", 0},
                                 {{}, "-E -", 0},
                                 {{"-E", "a.c"}, "-E a.c", 0},
                                 {{"-x", "c", "foo.txt"}, "-E -x c foo.txt", 0},
                                 // Standard input is not one of the two files.
                                 {{"-", "b.i"}, "-E - -x c b.i", 0},
                             });
}

using LanguageHooksDeath = testing::Test;

TEST(LanguageHooksDeath, Refusals) {
  // Fatal messages begin with this name, and the patterns below include it.
  driver_program_name = "prepx";
  init_diagnostic_engine(global_diagnostic_engine, int(option_count));
  int added;
  // fatal_error exits, so the call runs in a child process and its error output is matched there.
  EXPECT_EXIT(rewritten(prepx_language_hook, {"-c", "a.c"}, &added), testing::ExitedWithCode(1),
              "prepx: fatal error: '-c' is not a valid option to the preprocessor");
  EXPECT_EXIT(rewritten(prepx_language_hook, {"a", "b", "c"}, &added), testing::ExitedWithCode(1),
              "prepx: fatal error: too many input files");
  driver_program_name = "orxfortran";
  EXPECT_EXIT(rewritten(fortran_language_hook, {"-o", "x"}, &added), testing::ExitedWithCode(1),
              "fatal error: no input files; unwilling to write output files");
  EXPECT_EXIT(rewritten(fortran_language_hook, {"--version"}, &added), testing::ExitedWithCode(0), "");
}

}  // namespace
