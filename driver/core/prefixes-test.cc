// Install-path translation and the order of the search lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "driver/core/prefixes.h"
#include "driver/core/test-run.h"
#include "tests/support/test-support.h"

using namespace driver_core;

namespace {

// Checks how paths are rewritten, the order in which search entries come out, and how files are
// found in them. The translation functions return malloc memory, which this helper copies and
// frees so that a failed comparison cannot leak it.
std::string translated(const char* path, const char* key) {
  char* text = translate_install_path(path, key);
  std::string out = text;
  free(text);
  return out;
}

TEST_F(DriverCoreTest, TranslateInstallPath) {
  set_standard_prefix("/usr", 4);
  // The key ORX is looked up as the variable ORX_ROOT, whose value takes the place of the standard
  // prefix.
  setenv("ORX_ROOT", "/opt/t", 1);
  EXPECT_EQ(translated("/usr/lib/orx/", "ORX"), "/opt/t/lib/orx/");
  EXPECT_EQ(translated("/usr", "ORX"), "/opt/t");
  // A longer first component is not below the standard prefix.
  EXPECT_EQ(translated("/usr2/lib", "ORX"), "/usr2/lib");
  // No key, no translation.
  EXPECT_EQ(translated("/usr/lib/orx/", nullptr), "/usr/lib/orx/");
  unsetenv("ORX_ROOT");
  // Without ORX_ROOT the standard prefix stands for itself.
  EXPECT_EQ(translated("/usr/lib/orx/", "ORX"), "/usr/lib/orx/");
  // A key starting with '$' names the variable itself, with no _ROOT added.
  setenv("SOME_DIR", "/elsewhere", 1);
  EXPECT_EQ(translated("/usr/x/", "$SOME_DIR"), "/elsewhere/x/");
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("SOME_DIR");
}

TEST_F(DriverCoreTest, ParentReferencesCollapseOnlyOverMissingDirectories) {
  test_support::Temp_dir dir;
  std::string missing = dir.path() + "/b/../c/";
  char* text = translate_prefix(missing.c_str());
  EXPECT_EQ(std::string(text), dir.path() + "/c/");
  free(text);
  // The same path is translated again: now that b exists, "b/.." has to stay.
  mkdir((dir.path() + "/b").c_str(), 0755);
  text = translate_prefix(missing.c_str());
  EXPECT_EQ(std::string(text), missing);
  free(text);
  // Only the component right before ".." goes, so a-missing remains although it does not exist
  // either.
  text = translate_prefix("/a-missing/b-missing/../c/");
  EXPECT_EQ(std::string(text), "/a-missing/c/");
  free(text);
}

TEST_F(DriverCoreTest, BDirectoriesComeFirstInCommandLineOrder) {
  // Each -B yields two entries, the target and version subdirectory and then the directory itself;
  // "/x" gains its final slash.
  process({"-B/x", "-B/y/"});
  std::string programs = join_prefix_paths(exec_prefixes, "", false, false);
  // rfind with position 0 is a prefix test, which leaves open what follows the -B entries.
  EXPECT_EQ(programs.rfind("=/x/aarch64-veltra-linux/1.0.0/:/x/:/y/aarch64-veltra-linux/1.0.0/:/y/:", 0), 0u)
      << programs;
  // Entries of equal priority keep their order of insertion.
  insert_prefix(exec_prefixes, "/late/", nullptr, 0, 0, false);
  programs = join_prefix_paths(exec_prefixes, "P", false, false);
  EXPECT_EQ(programs.rfind("P=/x/aarch64-veltra-linux/1.0.0/:/x/:/y/aarch64-veltra-linux/1.0.0/:/y/:/late/", 0), 0u)
      << programs;
}

TEST_F(DriverCoreTest, SysrootedPrefixMustBeAbsolute) {
  EXPECT_EXIT(insert_sysrooted_prefix(startfile_prefixes, "lib/", "ORX", 1, 0, false), testing::ExitedWithCode(1),
              "orx: fatal error: system path 'lib/' is not absolute");
}

TEST_F(DriverCoreTest, LocateFile) {
  test_support::Temp_dir dir;
  std::string tool = dir.write("tool", "#!/bin/sh\n");
  // The execute bit is what separates tool from data in the lookups below.
  chmod(tool.c_str(), 0755);
  dir.write("data", "");
  // The directory is given with its final slash, and the expected result is that text followed
  // directly by the name.
  insert_prefix(exec_prefixes, (dir.path() + "/").c_str(), nullptr, 0, 0, false);
  char* found = locate_file(exec_prefixes, "tool", X_OK, false);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(found), dir.path() + "/tool");
  free(found);
  // Execute access wants a file that is not a directory.
  EXPECT_EQ(locate_file(exec_prefixes, "data", X_OK, false), nullptr);
  EXPECT_FALSE(path_accessible(dir.path().c_str(), X_OK));
  EXPECT_TRUE(path_is_directory(dir.path().c_str(), false));
  EXPECT_FALSE(path_is_directory("/usr/lib", true));
}

}  // namespace
