// The drivers as the build systems that take them for clang use them: the
// spellings CMake hands a compiler it identifies as clang, the hardening
// options of Debian's build flags, the runtime libraries users name on the
// link line and the -print-file-name questions scripts ask, and a CMake
// project built and tested through the toolchain file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::run_in;
using test_support::Temp_dir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The drivers start the adapters, programs of this build too: under an
// emulator the host cannot start them.
class DriverInterop : public testing::Test {
 protected:
  void SetUp() override { TOOLCHAIN_SKIP_UNDER_EMULATOR("the driver"); }
};

const char warned[] = "int f(int x) {\n  int unused;\n  return x;\n}\n";
const char hello_c[] = "#include <stdio.h>\nint main(void) {\n  puts(\"hello\");\n  return 0;\n}\n";
const char hello_cc[] = "#include <iostream>\nint main() { std::cout << \"hello\" << std::endl; }\n";

// Debian's build flags for arm64 with every hardening feature on (newer
// dpkg adds stack clash protection and branch protection there).
std::vector<std::string> debian_flags(const std::string& dir) {
  return {"-g",
          "-O2",
          "-ffile-prefix-map=" + dir + "=.",
          "-fstack-protector-strong",
          "-fstack-clash-protection",
          "-Wformat",
          "-Werror=format-security",
          "-mbranch-protection=standard",
          "-Wdate-time",
          "-D_FORTIFY_SOURCE=2",
          "-Wl,-z,relro",
          "-Wl,-z,now"};
}

// clang's spellings of the colour switch are the driver's: the last one
// given decides, for C and C++ alike.
TEST_F(DriverInterop, ColourSwitchesInClangsSpelling) {
  Temp_dir dir;
  dir.write("w.c", warned);
  dir.write("w.cc", warned);
  struct Colour {
    std::vector<std::string> flags;
    bool coloured;
  };
  const Colour colours[] = {
      {{"-fcolor-diagnostics"}, true},
      {{"-fno-color-diagnostics"}, false},
      {{"-fdiagnostics-color=never", "-fcolor-diagnostics"}, true},
      {{"-fcolor-diagnostics", "-fno-color-diagnostics"}, false},
  };
  for (const char* driver : {"orx", "orx++"}) {
    for (const Colour& c : colours) {
      std::vector<std::string> args = {"-c", "-Wunused-variable"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      args.push_back(std::string(driver) == "orx" ? "w.c" : "w.cc");
      Command_result r = run_in(dir, driver, args);
      EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
      EXPECT_TRUE(has(r.err, "unused")) << r.command << "\n" << r.err;
      EXPECT_EQ(has(r.err, "\x1b["), c.coloured) << r.command << "\n" << r.err;
    }
  }
}

// The hardening options clang takes reach the compiler proper, which
// refuses what the target lacks as clang does; Debian's whole hardened
// line builds programs that run.
TEST_F(DriverInterop, HardeningOptionsAsClangTakesThem) {
  Temp_dir dir;
  dir.write("w.c", warned);
  dir.write("w.cc", warned);
  struct Hardening {
    std::vector<std::string> flags;
    bool accepted;
  };
  const Hardening hardening[] = {
      {{"-fstack-clash-protection"}, true},
      {{"-fno-stack-clash-protection"}, true},
      {{"-fstack-clash-protection", "-fno-stack-clash-protection"}, true},
      {{"-fcf-protection=none"}, true},
      // AArch64 has no such instrumentation: refused by the compiler
      // proper, as clang refuses it.
      {{"-fcf-protection=full"}, false},
  };
  for (const char* driver : {"orx", "orx++"}) {
    for (const Hardening& h : hardening) {
      std::vector<std::string> args = {"-c", "-O2"};
      args.insert(args.end(), h.flags.begin(), h.flags.end());
      args.insert(args.end(), {std::string(driver) == "orx" ? "w.c" : "w.cc", "-o", "w.o"});
      unlink(dir.file("w.o").c_str());
      Command_result r = run_in(dir, driver, args);
      EXPECT_EQ(r.status == 0, h.accepted) << r.command << "\n" << r.err;
      EXPECT_FALSE(has(r.err, "unrecognized command line option")) << r.command << "\n" << r.err;
      struct stat st;
      EXPECT_EQ(stat(dir.file("w.o").c_str(), &st) == 0, h.accepted) << r.command;
    }
  }

  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  dir.write("hello.c", hello_c);
  dir.write("hello.cc", hello_cc);
  for (const char* driver : {"orx", "orx++"}) {
    std::vector<std::string> args = debian_flags(dir.path());
    args.insert(args.end(), {std::string(driver) == "orx" ? "hello.c" : "hello.cc", "-o", "hello"});
    Command_result built = run_in(dir, driver, args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("hello"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "hello\n") << built.command;
  }
}

// The runtime libraries programs name on the line are found where clang
// finds them, by the C and the C++ driver; -print-file-name answers with
// the paths clang answers with for the C library and the C++ library, and
// names the compilers' own header directory.
TEST_F(DriverInterop, RuntimeLibrariesNamedOnTheLine) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  dir.write("g.c",
            "#include <stdatomic.h>\n#include <stdio.h>\n_Atomic long long counter;\n"
            "int main(void) {\n  atomic_fetch_add(&counter, 3);\n  printf(\"%lld\\n\", (long long)counter);\n"
            "  return 0;\n}\n");
  // A sixteen-byte atomic object: its loads and stores are calls into the
  // atomics library.
  dir.write("at.cpp",
            "#include <atomic>\n#include <cstdio>\nstruct big { long a, b, c; };\nstd::atomic<big> value;\n"
            "int main() {\n  value.store(big{1, 2, 3});\n  std::printf(\"%ld\\n\", value.load().c);\n}\n");
  struct Case {
    const char* driver;
    const char* source;
    std::vector<std::string> libraries;
  };
  const Case cases[] = {
      {"orx", "g.c", {"-latomic"}},
      {"orx", "g.c", {"-lstdc++"}},
      {"orx", "g.c", {"-lsupc++"}},
      {"orx", "g.c", {"-lstdc++fs"}},
      {"orx", "g.c", {"-lgcc"}},
      {"orx", "g.c", {"-lgcc_s"}},
      {"orx", "g.c", {"-static", "-latomic"}},
      {"orx++", "at.cpp", {"-latomic"}},
      {"orx++", "at.cpp", {"-static", "-latomic"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.source};
    args.insert(args.end(), c.libraries.begin(), c.libraries.end());
    args.insert(args.end(), {"-o", "prog"});
    unlink(dir.file("prog").c_str());
    Command_result built = run_in(dir, c.driver, args);
    EXPECT_EQ(built.status, 0) << built.command << "\n" << built.err;
    if (built.status != 0) continue;
    Command_result ran = test_support::run_aarch64(dir.file("prog"));
    EXPECT_EQ(ran.status, 0) << built.command << "\n" << ran.err;
    EXPECT_EQ(ran.out, "3\n") << built.command;
  }

  // The answers are those of the directories clang named when the tree
  // was configured (packages installed since may change clang's answers,
  // not the build's).
  for (const char* name : {"libc.so", "libstdc++.so", "libatomic.so"}) {
    Command_result ours = run_in(dir, "orx", {"-print-file-name=" + std::string(name)});
    EXPECT_EQ(ours.status, 0) << ours.err;
    std::string path = ours.out.substr(0, ours.out.find('\n'));
    std::string recorded, dirs = ORX_LIBRARY_DIRS;
    for (size_t start = 0; start <= dirs.size() && recorded.empty();) {
      size_t end = std::min(dirs.find(':', start), dirs.size());
      std::string candidate = dirs.substr(start, end - start) + "/" + name;
      struct stat st;
      if (end > start && stat(candidate.c_str(), &st) == 0) recorded = candidate;
      start = end + 1;
    }
    if (recorded.empty()) {
      EXPECT_EQ(path, name);
      continue;
    }
    EXPECT_TRUE(test_support::same_file(path, recorded)) << name << ": orx says " << path << ", the build " << recorded;
  }
  Command_result include = run_in(dir, "orx", {"-print-file-name=include"});
  std::string path = include.out.substr(0, include.out.find('\n'));
  ASSERT_EQ(path.front(), '/') << path;
  std::string resource = test_support::run({"clang", "-print-resource-dir"}).out;
  resource = resource.substr(0, resource.find('\n'));
  EXPECT_EQ(real_path(path), real_path(resource + "/include")) << path;
  // A name found nowhere is answered with itself.
  EXPECT_EQ(run_in(dir, "orx", {"-print-file-name=libnothing-here.so"}).out, "libnothing-here.so\n");
}

// A CMake project through the toolchain file, as a new user builds one:
// colour diagnostics on (CMake then hands the compilers clang's colour
// switch), a threaded program whose test ctest runs through the emulator
// the toolchain file names. The cross tree here stands for a host that
// also has Debian's arm64 C library: its multiarch directory holds a
// libc.so.6 that is no library, which the loader searches first unless the
// emulator line pins the cross tree's own lib/.
TEST_F(DriverInterop, CMakeProjectThroughTheToolchainFile) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  if (!test_support::have_tool("cmake") || !test_support::have_tool("ninja"))
    GTEST_SKIP() << "cmake and ninja are needed";
  std::string build = test_support::program_path("orx");
  build = build.substr(0, build.rfind("/bin/"));
  Temp_dir dir;
  std::string root = test_support::aarch64_sysroot();
  bool emulated = !test_support::host_runs_aarch64();
  if (emulated) {
    root = dir.file("root");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/lib").c_str(), 0755), 0);
    for (const std::string& name : test_support::directory_entries(test_support::aarch64_sysroot() + "/lib"))
      ASSERT_EQ(symlink((test_support::aarch64_sysroot() + "/lib/" + name).c_str(), (root + "/lib/" + name).c_str()), 0)
          << name;
    ASSERT_EQ(mkdir((root + "/lib/aarch64-linux-gnu").c_str(), 0755), 0);
    test_support::write_file(root + "/lib/aarch64-linux-gnu/libc.so.6", "not a library\n");
  }
  mkdir(dir.file("project").c_str(), 0755);
  dir.write("project/threads.c", test_support::threaded_program);
  dir.write("project/warned.c", warned);
  dir.write("project/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.16)\nproject(threads C)\nenable_testing()\n"
            "set(THREADS_PREFER_PTHREAD_FLAG ON)\nfind_package(Threads REQUIRED)\n"
            "add_executable(threads threads.c)\ntarget_link_libraries(threads Threads::Threads)\n"
            "add_library(warned STATIC warned.c)\ntarget_compile_options(warned PRIVATE -Wunused-variable)\n"
            "add_test(NAME threads COMMAND threads)\n"
            "set_tests_properties(threads PROPERTIES PASS_REGULAR_EXPRESSION \"^thread 7\\n$\")\n"
            "try_run(ran compiled ${CMAKE_BINARY_DIR}/probe ${CMAKE_SOURCE_DIR}/threads.c\n"
            "        LINK_LIBRARIES Threads::Threads RUN_OUTPUT_VARIABLE probe_output)\n"
            "message(STATUS \"try_run: ${compiled} ${ran} ${probe_output}\")\n"
            "message(STATUS \"implicit: ${CMAKE_C_IMPLICIT_LINK_LIBRARIES}\")\n"
            "message(STATUS \"implicit include: ${CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES}\")\n");
  const std::vector<std::string> unset = {"CC",
                                          "CXX",
                                          "CFLAGS",
                                          "CXXFLAGS",
                                          "LDFLAGS",
                                          "COMPILER_PATH",
                                          "LIBRARY_PATH",
                                          "ORX_EXEC_PREFIX",
                                          "CMAKE_COLOR_DIAGNOSTICS"};
  Command_result configured =
      test_support::run({"cmake", "-S", dir.file("project"), "-B", dir.file("project/build"), "-G", "Ninja",
                         "-DCMAKE_TOOLCHAIN_FILE=" + test_support::source_dir() + "/cmake/orx-aarch64.cmake",
                         "-DORX_ROOT=" + build, "-DAARCH64_SYSROOT=" + root, "-DCMAKE_COLOR_DIAGNOSTICS=ON"},
                        "", unset);
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  EXPECT_TRUE(has(configured.out, "try_run: TRUE 0 thread 7\n")) << configured.out;
  // CMake read the compiler's search list and the link line off -v.
  EXPECT_TRUE(has(configured.out, "implicit: orx;orx_s;c;")) << configured.out;
  EXPECT_TRUE(has(configured.out, "implicit include: /")) << configured.out;
  // (Ninja keeps the compilers' colours in output to a file only when told.)
  std::vector<std::string> build_env = unset;
  build_env.push_back("CLICOLOR_FORCE=1");
  Command_result made = test_support::run({"cmake", "--build", dir.file("project/build"), "--verbose"}, "", build_env);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_TRUE(has(made.out, "-fcolor-diagnostics")) << made.out;
  EXPECT_TRUE(has(made.out, "\x1b[")) << "the warning is coloured:\n" << made.out;
  Command_result tested = test_support::run(
      {"ctest", "--test-dir", dir.file("project/build"), "--timeout", "120", "--output-on-failure"}, "", unset);
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  if (!emulated) GTEST_SKIP() << "the programs run on this host's own C library: no emulator line to check";
  std::string script = test_support::read_file(dir.file("project/build/CTestTestfile.cmake"));
  EXPECT_TRUE(has(script, "LD_LIBRARY_PATH=" + root + "/lib")) << script;
}

}  // namespace
