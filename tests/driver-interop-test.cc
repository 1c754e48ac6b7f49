// The drivers as the build systems that take them for clang use them: the
// spellings CMake hands a compiler it identifies as clang, the hardening
// options of Debian's build flags, the runtime libraries users name on the
// link line and the -print-file-name questions scripts ask, and a CMake
// project built and tested through the toolchain file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

#define REQUIRE_CROSS_RUNTIME()                                                         \
  do {                                                                                  \
    if (test_support::clang_file("aarch64-linux-gnu", "crt1.o").empty())                \
      GTEST_SKIP() << "no aarch64-linux-gnu cross C library (crt1.o)";                  \
    if (test_support::clang_file("aarch64-linux-gnu", "crtbegin.o").empty())            \
      GTEST_SKIP() << "no aarch64-linux-gnu cross runtime (crtbegin.o)";                \
    if (!test_support::runs_aarch64()) GTEST_SKIP() << "qemu-aarch64 is not installed"; \
  } while (0)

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

  REQUIRE_CROSS_RUNTIME();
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
  REQUIRE_CROSS_RUNTIME();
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

  for (const char* name : {"libc.so", "libstdc++.so", "libatomic.so"}) {
    Command_result ours = run_in(dir, "orx", {"-print-file-name=" + std::string(name)});
    EXPECT_EQ(ours.status, 0) << ours.err;
    std::string path = ours.out.substr(0, ours.out.find('\n'));
    std::string theirs = test_support::clang_file("aarch64-linux-gnu", name);
    if (theirs.empty()) {
      EXPECT_EQ(path, name);
      continue;
    }
    EXPECT_EQ(real_path(path), real_path(theirs)) << name << ": orx says " << path;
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

}  // namespace
