// The driver's specs as a user sees them: -dumpspecs, specs files that
// append, replace and rename, and the messages of malformed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

// Runs orx in a temporary directory and checks its exit status, output and messages. Most tests
// write a specs file, name it with -specs=, and have the driver print something that needs no
// compilation; where -dumpspecs is used, spec_in cuts one spec out of the listing for comparison.
// The files are named relative to the directory, so the runs must go through orx_in. Rewriting
// f.spec replaces the previous specs, which lets one directory serve several cases.
Command_result orx_in(const Temp_dir& dir, const std::vector<std::string>& args) {
  return test_support::run_in(dir, "orx", args);
}

// The text of one spec in a -dumpspecs listing.
std::string spec_in(const std::string& listing, const std::string& name) {
  // The star and the colon with its newline keep "link" from matching "*link_command:". A spec
  // runs up to the next blank line, so an empty one gives "", distinct from "<missing>".
  std::string head = "*" + name + ":\n";
  size_t at = listing.find(head);
  if (at == std::string::npos) return "<missing>";
  at += head.size();
  return listing.substr(at, listing.find("\n\n", at) - at);
}

TEST(DriverSpecs, DumpspecsShowsTheBuiltInSpecs) {
  Temp_dir dir;
  Command_result r = orx_in(dir, {"-dumpspecs"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this also requires asm to be the first
  // spec listed.
  EXPECT_EQ(r.out.rfind("*asm:\n%{mbig-endian:-EB} %{mlittle-endian:-EL} %{march=*:-march=%*} "
                        "%(asm_cpu_spec)%{mabi=*:-mabi=%*}\n\n",
                        0),
            0u)
      << r.out.substr(0, 200);
  EXPECT_EQ(spec_in(r.out, "link").rfind("%{!r:--build-id} %{!static:--eh-frame-hdr} --hash-style=gnu ", 0), 0u);
  EXPECT_NE(spec_in(r.out, "liborx").find("-lorx_s"), std::string::npos);
  EXPECT_EQ(spec_in(r.out, "asm_cpu_spec"), " %{mcpu=*:-march=%:rewrite_mcpu(%{mcpu=*:%*})}");
  size_t last = r.out.rfind("*link_command:\n");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
  // A further spec would begin with a star after a newline, so finding none past this header
  // proves that link_command ends the listing.
  EXPECT_EQ(r.out.find("\n*", last + 1), std::string::npos) << "link_command is not last";
}

TEST(DriverSpecs, SpecsFilesAppendReplaceAndRename) {
  Temp_dir dir;
  // Taken from the driver itself, so the append and rename cases hold whatever the built-in text
  // is.
  const std::string builtin_asm = spec_in(orx_in(dir, {"-dumpspecs"}).out, "asm");
  // A leading "+" appends, keeping the blank after it; without one the text replaces the spec.
  // After a rename, the old text is found under the new name, and %(old_asm) is dumped unexpanded.
  // In the last case the backslash joins the lines, and the blank before "#" survives, giving "one
  // two ".
  struct Case {
    const char* file;
    const char* spec;
    std::string expected;
  } cases[] = {
      {"*asm:\n+ -foo\n\n", "asm", builtin_asm + " -foo"},
      {"*asm:\n-foo\n\n", "asm", "-foo"},
      {"*asm:\r\n-foo\r\n\r\n", "asm", "-foo"},
      {"%rename asm old_asm\n*asm:\n%(old_asm) -bar\n\n", "asm", "%(old_asm) -bar"},
      {"%rename asm old_asm\n*asm:\n%(old_asm) -bar\n\n", "old_asm", builtin_asm},
      {"# a comment\n*mine :\n  one \\\ntwo # gone\n\n", "mine", "one two "},
  };
  for (const Case& c : cases) {
    dir.write("f.spec", c.file);
    Command_result r = orx_in(dir, {"-specs=f.spec", "-dumpspecs"});
    EXPECT_EQ(r.status, 0) << c.file << r.err;
    EXPECT_EQ(spec_in(r.out, c.spec), c.expected) << c.file;
  }
  dir.write("f.spec", "*asm:\n-foo\n\n");
  Command_result r = orx_in(dir, {"-specs=f.spec", "-v", "-print-multi-lib"});
  EXPECT_NE(r.err.find("Using built-in specs.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Reading specs from f.spec\n"), std::string::npos) << r.err;
}

TEST(DriverSpecs, MalformedFilesEndTheRun) {
  Temp_dir dir;
  dir.write("inner.spec", "*asm:\n-inner\n\n");
  // The counts are offsets into the file: "*asm:\n-x" is 6 + 2 = 8 characters, its whole length,
  // as no blank line ends the spec. "*asm -x" stops at 7, before its newline, while "%rename
  // asm\n" counts its newline and gives 12.
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {"*asm:\n-x", "orx: fatal error: specs file malformed after 8 characters\n"},
      {"*asm -x\n\n", "specs file malformed after 7 characters\n"},
      {"%include nosuch\n", "specs %include syntax malformed after 16 characters\n"},
      {"%include <nosuch.spec>\n", "orx: error: nosuch.spec: No such file or directory\n"},
      {"%bogus\n", "specs unknown % command after 7 characters\n"},
      {"%rename nosuch other\n", "specs nosuch spec was not found to be renamed\n"},
      {"%rename asm link\n", "f.spec: attempt to rename spec 'asm' to already defined spec 'link'\n"},
      {"%rename asm\n", "specs %rename syntax malformed after 12 characters\n"},
  };
  for (const Case& c : cases) {
    dir.write("f.spec", c.file);
    Command_result r = orx_in(dir, {"-specs=f.spec", "-print-multi-lib"});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << "\n" << r.err;
    // Empty output shows that the run ended before -print-multi-lib could print anything.
    EXPECT_EQ(r.out, "") << c.file;
  }
  // %include_noerr skips a missing file, saying so under -v; a found one is
  // read.
  dir.write("f.spec", "%include_noerr <nosuch.spec>\n%include <inner.spec>\n");
  Command_result r = orx_in(dir, {"-specs=f.spec", "-v", "-dumpspecs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("could not find specs file nosuch.spec\n"), std::string::npos) << r.err;
  // The text from inner.spec proves that reading went on after the missing file was skipped.
  EXPECT_EQ(spec_in(r.out, "asm"), "-inner");
}

// The multilib choice reads the multilib specs a specs file redefined.
TEST(DriverSpecs, MultilibSpecsFromAFile) {
  Temp_dir dir;
  // Two entries, each ended by a semicolon. Without any -mabi option, the OS directory and
  // multiarch name come from the second entry's colon-separated fields, yet the plain directory is
  // the first entry's ".".
  dir.write("ml.spec", "*multilib:\n. !mabi=lp64;lp64:../lib64:aarch64-linux-gnu mabi=lp64;\n\n");
  EXPECT_EQ(orx_in(dir, {"-specs=ml.spec", "-print-multi-os-directory"}).out, "../lib64\n");
  EXPECT_EQ(orx_in(dir, {"-specs=ml.spec", "-print-multiarch"}).out, "aarch64-linux-gnu\n");
  EXPECT_EQ(orx_in(dir, {"-specs=ml.spec", "-print-multi-directory"}).out, ".\n");
}

// A user specs file may claim a switch the option table does not know.
TEST(DriverSpecs, UserSpecValidatesUnknownSwitch) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  dir.write("f.spec", "*mine:\n%{fmy-own-switch:x}\n\n");
  // The control run: without the specs file the switch is rejected, so the next run's silence must
  // come from *mine, though no other spec in the file refers to it.
  Command_result r = orx_in(dir, {"-fmy-own-switch", "-c", "a.c"});
  EXPECT_NE(r.err.find("unrecognized command line option '-fmy-own-switch'"), std::string::npos) << r.err;
  r = orx_in(dir, {"-specs=f.spec", "-fmy-own-switch", "-c", "a.c"});
  EXPECT_EQ(r.err.find("unrecognized"), std::string::npos) << r.err;
  // A compiler row's spec is the configuration's, not the user's: it
  // validates only switches the table knows.
  dir.write("f.spec", ".zz:\n%{fmy-own-switch:x} %{fverbose-asm:y}\n\n");
  r = orx_in(dir, {"-specs=f.spec", "-fmy-own-switch", "-c", "a.c"});
  EXPECT_NE(r.err.find("unrecognized command line option '-fmy-own-switch'"), std::string::npos) << r.err;
}

}  // namespace
