// Relocation of the installation prefix: path components, whole components
// only, and a copied tree that finds its directories from where it runs.
#include "utility/drivers/relocate-prefix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

std::vector<std::string> split(const char* path) {
  int n = -1;
  char** c = split_path_components(path, &n);
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i) r.push_back(c[i]);
  EXPECT_EQ(c[n], nullptr);
  free_path_components(c);
  return r;
}

std::string take(char* s) {
  std::string r = s ? s : "NULL";
  free(s);
  return r;
}

TEST(RelocatePrefix, Components) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split("/usr/lib/orx/"), (V{"/", "usr/", "lib/", "orx/"}));
  EXPECT_EQ(split("/usr/bin"), (V{"/", "usr/", "bin"}));
  EXPECT_EQ(split("a//b/"), (V{"a//", "b/"}));
  EXPECT_EQ(split("/"), (V{"/"}));
  EXPECT_EQ(split(""), V{});
}

TEST(RelocatePrefix, WholeComponentsOnly) {
  struct Case {
    const char* prog;
    const char* bin;
    const char* prefix;
    const char* expected;
  } cases[] = {
      {"/opt/x/bin/orx", "/usr/bin/", "/usr/lib/orx/", "/opt/x/bin/../lib/orx/"},
      {"/usr/bin/orx", "/usr/bin/", "/usr/lib/orx/", "NULL"},                     // where it was configured
      {"/opt/x/bin/orx", "/usr/bin/", "/opt/lib/", "/opt/x/bin/../../opt/lib/"},  // only "/" shared
      {"/opt/x/bin/orx", "usr/bin/", "lib/orx/", "NULL"},                         // relative, nothing shared
      {"/opt/x/bin/orx", "/usr/lib/", "/usr/libexec/orx/", "/opt/x/bin/../libexec/orx/"},
      {"/opt/x/bin/orx", "/usr/bin", "/usr/bin/", "/opt/x/bin/../bin/"},  // "bin" is not "bin/"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take(relocate_prefix_no_resolve(c.prog, c.bin, c.prefix)), c.expected) << c.prog << " " << c.bin;
  }
  EXPECT_EQ(relocate_prefix(nullptr, "/usr/bin/", "/usr/lib/"), nullptr);
  EXPECT_EQ(relocate_prefix("/a/b", nullptr, "/usr/lib/"), nullptr);
  EXPECT_EQ(relocate_prefix("/a/b", "/usr/bin/", nullptr), nullptr);
}

// A tree copied to T/opt/x with the probe as its driver.
struct CopiedTree : ::testing::Test {
  test_support::Temp_dir dir;
  std::string root, bin, probe;
  void SetUp() override {
    TOOLCHAIN_SKIP_UNDER_EMULATOR("a shell that finds the copied tree's program on PATH");
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    root = real;
    bin = root + "/opt/x/bin";
    std::filesystem::create_directories(bin);
    probe = bin + "/drivers-probe";
    std::filesystem::copy_file(test_support::program_path("drivers-probe"), probe);
    chmod(probe.c_str(), 0755);
  }
  std::string relocate(const std::string& argv0, std::vector<std::string> args, const std::string& path = "") {
    std::string line = "exec \"$0\" relocate";
    for (auto& a : args) line += " '" + a + "'";
    std::vector<std::string> env;
    if (!path.empty()) env.push_back("PATH=" + path);
    auto r = test_support::run({"/bin/sh", "-c", line, argv0}, "", env);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_F(CopiedTree, RelocatesFromWhereItRuns) {
  std::string expected = bin + "/../lib/orx/\n";
  EXPECT_EQ(relocate(probe, {"/usr/bin/", "/usr/lib/orx/"}), expected);
  // Started by its bare name, it is found along PATH (first match wins).
  EXPECT_EQ(relocate("drivers-probe", {"/usr/bin/", "/usr/lib/orx/"}, root + "/nowhere:" + bin + ":/usr/bin:/bin"),
            expected);
  // Running from its configured directory there is nothing to relocate.
  EXPECT_EQ(relocate(probe, {bin + "/", root + "/opt/x/lib/orx/"}), "NULL\n");
}

TEST_F(CopiedTree, SymbolicLinkResolvedOrNot) {
  std::string links = root + "/links";
  std::filesystem::create_directories(links);
  std::filesystem::create_symlink(probe, links + "/drivers-probe");
  EXPECT_EQ(relocate(links + "/drivers-probe", {"/usr/bin/", "/usr/lib/orx/"}), bin + "/../lib/orx/\n");
  EXPECT_EQ(relocate(links + "/drivers-probe", {"--no-resolve", "/usr/bin/", "/usr/lib/orx/"}),
            links + "/../lib/orx/\n");
}

// An empty PATH element is the current directory; with PATH empty the
// candidate "./name" is longer than PATH and the name together.
TEST_F(CopiedTree, EmptyPathElementIsTheCurrentDirectory) {
  char* saved_path = getenv("PATH") ? strdup(getenv("PATH")) : nullptr;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(bin.c_str()), 0);
  for (const char* path : {"", ":/nonexistent", "/nonexistent:"}) {
    setenv("PATH", path, 1);
    EXPECT_EQ(take(relocate_prefix_no_resolve("drivers-probe", "/usr/bin/", "/usr/lib/orx/")), "./../lib/orx/")
        << "PATH=" << path;
    EXPECT_EQ(take(relocate_prefix("drivers-probe", "/usr/bin/", "/usr/lib/orx/")), bin + "/../lib/orx/");
  }
  ASSERT_EQ(chdir(cwd), 0);
  if (saved_path) {
    setenv("PATH", saved_path, 1);
    free(saved_path);
  } else {
    unsetenv("PATH");
  }
}

}  // namespace
