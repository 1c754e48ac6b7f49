// The tree's CMake configuration as others take it up: the cross toolchain
// file in a project of its own, and the switches a package build passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a CMake run must not inherit from the suite's own environment.
const std::vector<std::string> clean_env = {"CC", "CXX", "CFLAGS", "CXXFLAGS", "LDFLAGS", "MAKEFLAGS"};

// cmake/aarch64-linux-gnu.cmake with TOOLCHAIN_LINKER at a path that holds
// a space: the compiler checks, a program, a shared library and a module
// all link through that linker, and the program runs.
TEST(BuildConfig, CrossToolchainFileTakesALinkerPathWithASpace) {
  TOOLCHAIN_SKIP_UNDER_EMULATOR("clang");
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  // The linker: a script that notes each link and hands it to quarry.
  std::filesystem::create_directories(dir.file("linker dir"));
  std::filesystem::create_directories(dir.file("project"));
  std::string log = dir.file("linker dir/links.log");
  std::string linker =
      dir.write("linker dir/quarry", "#!/bin/sh\necho \"$*\" >> " + test_support::shell_quote(log) + "\nexec " +
                                         test_support::shell_quote(test_support::program_path("quarry")) + " \"$@\"\n");
  ASSERT_EQ(test_support::run({"chmod", "+x", linker}).status, 0);
  dir.write("project/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.20)\nproject(tiny C)\n"
            "add_library(greet SHARED greet.c)\nadd_library(plugin MODULE greet.c)\n"
            "add_executable(hello hello.c)\ntarget_link_libraries(hello greet)\n");
  dir.write("project/greet.c",
            "#include <stdio.h>\nvoid greet(void) { puts(\"hello through the toolchain file\"); }\n");
  dir.write("project/hello.c", "void greet(void);\nint main(void) { greet(); return 0; }\n");
  std::string build = dir.file("project/build");
  Command_result configured =
      test_support::run({"cmake", "-S", dir.file("project"), "-B", build, "-G", "Ninja",
                         "-DCMAKE_TOOLCHAIN_FILE=" + test_support::source_dir() + "/cmake/aarch64-linux-gnu.cmake",
                         "-DTOOLCHAIN_LINKER=" + linker},
                        "", clean_env);
  ASSERT_EQ(configured.status, 0) << configured.command << "\n" << configured.out << configured.err;
  Command_result made = test_support::run({"cmake", "--build", build}, "", clean_env);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::string links = test_support::read_file(log);
  for (const char* output : {"-o hello ", "-o libgreet.so ", "-o libplugin.so "})
    EXPECT_TRUE(has(links, output)) << "no link '" << output << "' by the linker named";
  Command_result ran = test_support::run_aarch64(build + "/hello", {});
  EXPECT_EQ(ran.out, "hello through the toolchain file\n") << ran.err;
}

// BUILD_TESTING=OFF, as a package build without tests passes it, is taken
// (no "not used" warning) and drops the tests, and with them GoogleTest,
// which the configuration is then not allowed to find.
TEST(BuildConfig, BuildTestingOffNeedsNoGoogleTest) {
  Temp_dir dir;
  std::vector<std::string> env = clean_env;
  env.insert(env.end(), {"CC=clang", "CXX=clang++"});
  Command_result configured =
      test_support::run({"cmake", "-S", test_support::source_dir(), "-B", dir.file("build"), "-G", "Ninja",
                         "-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
                        "", env);
  ASSERT_EQ(configured.status, 0) << configured.command << "\n" << configured.out << configured.err;
  EXPECT_FALSE(has(configured.err, "BUILD_TESTING")) << configured.err;
  Command_result listed = test_support::run({"ctest", "--test-dir", dir.file("build"), "-N"});
  EXPECT_TRUE(has(listed.out, "Total Tests: 0")) << listed.out << listed.err;
}

}  // namespace
