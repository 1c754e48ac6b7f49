// Programs linked by quarry from split-DWARF objects: satchel -e packages
// every unit the skeletons name, and --verify-only checks a package
// against them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/satchel-fixtures.h"
#include "tests/support/test-support.h"

namespace {

using namespace satchel_test;
using test_support::Temp_dir;

// Two sources give two compile units, so the package can be tested with one of them absent.
const char main_c[] = "int helper(int);\nint main(int argc, char** argv) { return helper(argc) - 2; }\n";
const char helper_c[] = "int helper(int x) { return x + 1; }\n";

// Compiles and links in DIR, so that the skeletons name the .dwo files
// relative to it.
void build_program(const Temp_dir& dir, const std::vector<std::string>& flags) {
  // One clang command compiles both files and links them with quarry, which --ld-path puts in the
  // linker's place.
  std::string command = "cd '" + dir.path() + "' && '" + test_support::require_tool("clang") +
                        "' --target=aarch64-linux-gnu -fintegrated-as -fuse-ld=lld --ld-path='" +
                        test_support::program_path("quarry") + "' -O1";
  // The flags are joined into a shell command without quotes, so each has to be a single plain
  // shell word.
  for (const std::string& f : flags) command += " " + f;
  command += " a.c b.c -o prog";
  Command_result r = test_support::run({"/bin/sh", "-c", command});
  if (r.status != 0) throw std::runtime_error("link failed: " + r.command + "\n" + r.err);
}

// Finds the id that the package index uses for the file's compile unit. For DWARF 5 it is in the
// header of the first unit, and at(0) throws if there is none.
uint64_t dwo_id_of(const std::string& dwo, int version) {
  if (version == 4) return dwarf4_dwo_id(dwo);
  Elf_file elf = Elf_file::load(dwo);
  return units_of(elf, ".debug_info.dwo", false).at(0).id;
}

TEST(SatchelPrograms, PackageAndVerifyQuarryLinkedPrograms) {
  for (int version : {4, 5}) {
    SCOPED_TRACE("DWARF " + std::to_string(version));
    Temp_dir dir;
    dir.write("a.c", main_c);
    dir.write("b.c", helper_c);
    build_program(dir, {"-g", "-gsplit-dwarf", "-gdwarf-" + std::to_string(version)});

    // Without -o the package is named after the executable, here prog.dwp, and the --verify-only
    // run below finds it under the same rule.
    Command_result r = satchel_in(dir.path(), {"-e", "prog"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Elf_file dwp = Elf_file::load(dir.file("prog.dwp"));
    Index cus = read_index(dwp, ".debug_cu_index");
    ASSERT_EQ(cus.rows.size(), 2u);
    for (const char* dwo : {"a.dwo", "b.dwo"})
      EXPECT_NE(find_row(cus, dwo_id_of(dir.file(dwo), version)), nullptr) << dwo;

    r = satchel_in(dir.path(), {"--verify-only", "-e", "prog"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The count goes to the error stream even when nothing is missing, while the list of missing
    // files goes to standard output.
    EXPECT_EQ(r.err, "Found 0 missing .dwo files\n");

    // A package without a.dwo misses exactly that one.
    ASSERT_EQ(satchel_in(dir.path(), {"-o", "part.dwp", "b.dwo"}).status, 0);
    r = satchel_in(dir.path(), {"--verify-only", "-e", "prog", "-o", "part.dwp"});
    EXPECT_EQ(r.status, 1);
    // The id is padded to 16 digits. The line takes 19 + 16 + 1 + 6 = 42 characters and a NUL,
    // which fits the 64 bytes.
    char line[64];
    snprintf(line, sizeof line, "missing .dwo file: %016llx a.dwo\n",
             static_cast<unsigned long long>(dwo_id_of(dir.file("a.dwo"), version)));
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, "Found 1 missing .dwo files\n");
    // Files named on the command line are looked up with id 0.
    r = satchel_in(dir.path(), {"--verify-only", "-o", "prog.dwp", "b.dwo"});
    EXPECT_EQ(r.status, 1);
    // b.dwo is reported although prog.dwp holds its unit, because no row has the id 0 that is
    // looked up.
    EXPECT_EQ(r.out, "missing .dwo file: 0000000000000000 b.dwo\n");
  }
}

TEST(SatchelPrograms, ExecutableWithoutSplitUnits) {
  Temp_dir dir;
  dir.write("a.c", main_c);
  dir.write("b.c", helper_c);
  // With plain -g the debug information stays in the objects, so the skeleton search finds nothing
  // to package.
  build_program(dir, {"-g"});
  Command_result r = satchel_in(dir.path(), {"-e", "prog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "satchel: fatal error: prog: no split-DWARF units found\n");
  EXPECT_FALSE(exists(dir.file("prog.dwp")));
  // An index without units holds nothing that was listed.
  test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, helper_c, "c",
                                {"-g", "-gsplit-dwarf"});
  // The executable itself is passed as the package: it is a valid ELF file but has no index
  // section.
  r = satchel_in(dir.path(), {"--verify-only", "-o", "prog", "c.dwo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "satchel: fatal error: prog: no .debug_cu_index section found\n");
}

}  // namespace
