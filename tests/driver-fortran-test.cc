// orxfortran as a user runs it: Fortran programs compiled by fkern1 (over
// flang's compiler proper), assembled and linked against the Fortran
// runtime laid out beside the drivers, and run under qemu-user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Command_result run_in(const Temp_dir& dir, const std::vector<std::string>& args) {
  return test_support::run_in(dir, "orxfortran", args);
}

// The runtime library as the driver finds it: a full path, or the bare
// name when it is not laid out.
bool have_fortran_runtime() {
  Temp_dir dir;
  Command_result r = run_in(dir, {"-print-file-name=liborxfortran.a"});
  return r.status == 0 && !r.out.empty() && r.out[0] == '/';
}

#define REQUIRE_FORTRAN()                                                                                    \
  do {                                                                                                       \
    if (FORTRAN_COMPILER[0] == 0) GTEST_SKIP() << "flang-new-16 was not found when the tree was configured"; \
    if (!have_fortran_runtime())                                                                             \
      GTEST_SKIP() << "no AArch64 Fortran runtime (libflang-16-dev:arm64, see scripts/install-deps.sh)";     \
    if (test_support::clang_file("aarch64-linux-gnu", "crt1.o").empty())                                     \
      GTEST_SKIP() << "no aarch64-linux-gnu cross C library (crt1.o)";                                       \
    if (!test_support::runs_aarch64()) GTEST_SKIP() << "qemu-aarch64 is not installed";                      \
    /* The driver starts fkern1, an AArch64 program of this build too. */                                    \
    TOOLCHAIN_SKIP_UNDER_EMULATOR("orxfortran");                                                             \
  } while (0)

const char hello[] = "program hello\n  print '(A)', 'hello from orxfortran'\nend program hello\n";

// The link step reads the runtime's spec file, so even the commands of a
// link can be shown without a Fortran compiler.
TEST(DriverFortran, LinkCommandsComeFromTheRuntimeSpecFile) {
  Temp_dir dir;
  dir.write("hello.f90", hello);
  Command_result shown = run_in(dir, {"-###", "hello.f90", "-o", "hello"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(has(shown.err, "liborxfortran_main.a")) << shown.err;
  EXPECT_TRUE(has(shown.err, "liborxfortran_decimal.a")) << shown.err;
  EXPECT_TRUE(has(shown.err, "-lorxfortran -lm")) << shown.err;
  // The compiler's path is quoted where it holds a space.
  EXPECT_TRUE(has(shown.err, "libexec/orx/aarch64-veltra-linux/1.0.0/fkern1 hello.f90") ||
              has(shown.err, "libexec/orx/aarch64-veltra-linux/1.0.0/fkern1\" hello.f90"))
      << shown.err;
  // A shared library has no main program.
  Command_result shared = run_in(dir, {"-###", "-shared", "hello.f90", "-o", "libhello.so"});
  ASSERT_EQ(shared.status, 0) << shared.err;
  EXPECT_FALSE(has(shared.err, "liborxfortran_main.a")) << shared.err;
}

TEST(DriverFortran, HelloInEveryMode) {
  REQUIRE_FORTRAN();
  const std::vector<std::vector<std::string>> modes = {
      {},
      {"-O2"},
      {"-static"},
      {"-fPIE", "-pie"},
      {"-pipe", "-Ofast"},
      {"-g", "-Wall"},
      {"-fuse-ld=quarry"},
      {"-frandom-seed=1"},
  };
  for (const std::vector<std::string>& flags : modes) {
    Temp_dir dir;
    dir.write("hello.f90", hello);
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"hello.f90", "-o", "hello"});
    Command_result built = run_in(dir, args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("hello"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "hello from orxfortran\n") << built.command;
  }
}

// A C main program over a Fortran library: the C main stays the
// program's, the library given as a file or found with -l; a Fortran main
// program over the same library still starts.
TEST(DriverFortran, CMainOverAFortranLibrary) {
  REQUIRE_FORTRAN();
  Temp_dir dir;
  dir.write("num.f90",
            "integer function twice(n) bind(c)\n  integer, value :: n\n  print '(A)', 'in Fortran'\n"
            "  twice = 2 * n\nend function\n");
  dir.write("cmain.c", "#include <stdio.h>\nint twice(int);\nint main(void) { printf(\"%d\\n\", twice(21)); }\n");
  dir.write("hello.f90", hello);
  ASSERT_EQ(run_in(dir, {"-c", "num.f90"}).status, 0);
  Command_result archived = test_support::run({"llvm-ar", "rc", dir.file("libnum.a"), dir.file("num.o")});
  ASSERT_EQ(archived.status, 0) << archived.err;
  Command_result c = test_support::run_in(dir, "orx", {"-c", "cmain.c"});
  ASSERT_EQ(c.status, 0) << c.err;
  struct Case {
    const char* driver;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"orxfortran", {"cmain.o", "libnum.a", "-o", "prog"}},
      {"orxfortran", {"cmain.o", "-L.", "-lnum", "-o", "prog"}},
  };
  for (const Case& k : cases) {
    unlink(dir.file("prog").c_str());
    Command_result built = test_support::run_in(dir, k.driver, k.args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("prog"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "in Fortran\n42\n") << built.command;
  }
  Command_result fortran_main = run_in(dir, {"hello.f90", "libnum.a", "-o", "hello"});
  ASSERT_EQ(fortran_main.status, 0) << fortran_main.err;
  EXPECT_EQ(test_support::run_aarch64(dir.file("hello")).out, "hello from orxfortran\n");
}

// Modules compiled apart, their module files in a directory of their own
// (-J), a preprocessed source with a macro, the runtime's formatted I/O,
// allocatable arrays and the math library.
TEST(DriverFortran, ProgramOfSeveralFilesWithModules) {
  REQUIRE_FORTRAN();
  Temp_dir dir;
  mkdir(dir.file("mods").c_str(), 0755);
  dir.write("shapes.f90",
            "module shapes\n  use iso_fortran_env, only: real64\n  implicit none\n"
            "  type :: circle\n    real(real64) :: r\n  end type\n"
            "contains\n  pure function area(c) result(a)\n    type(circle), intent(in) :: c\n"
            "    real(real64) :: a\n    a = 4.0_real64 * atan(1.0_real64) * c%r**2\n  end function\n"
            "end module shapes\n");
  dir.write("stats.F90",
            "module stats\n  implicit none\ncontains\n  function mean(x) result(m)\n"
            "    real(8), intent(in) :: x(:)\n    real(8) :: m\n    m = sum(x) / SCALE\n  end function\n"
            "end module stats\n");
  dir.write("main.f90",
            "program main\n  use shapes\n  use stats\n  implicit none\n  type(circle) :: c\n"
            "  real(8), allocatable :: v(:)\n  integer :: i\n  c%r = 2.0d0\n"
            "  allocate(v(4))\n  v = [(real(i, 8), i = 1, 4)]\n"
            "  write(*, '(A,F8.4)') 'area ', area(c)\n  write(*, '(A,F6.2)') 'mean ', mean(v)\n"
            "  write(*, '(A,F6.3)') 'root ', sqrt(v(2))\n  write(*, '(A,I0)') 'size ', size(v)\n"
            "end program main\n");
  Command_result a = run_in(dir, {"-c", "-O2", "-J", "mods", "shapes.f90"});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_TRUE(test_support::read_file(dir.file("mods/shapes.mod")).size() > 0);
  Command_result s = run_in(dir, {"-c", "-Jmods", "-DSCALE=size(x)", "stats.F90"});
  ASSERT_EQ(s.status, 0) << s.err;
  Command_result m = run_in(dir, {"-c", "-Imods", "main.f90"});
  ASSERT_EQ(m.status, 0) << m.err;
  Command_result linked = run_in(dir, {"main.o", "shapes.o", "stats.o", "-o", "prog"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Command_result ran = test_support::run_aarch64(dir.file("prog"));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "area  12.5664\nmean   2.50\nroot  1.414\nsize 4\n");
  // The same program in one run of the driver, statically linked.
  Command_result whole =
      run_in(dir, {"-static", "-Jmods", "-DSCALE=size(x)", "shapes.f90", "stats.F90", "main.f90", "-o", "prog-static"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(test_support::run_aarch64(dir.file("prog-static")).out, ran.out);
}

TEST(DriverFortran, PreprocessingAndSyntaxChecks) {
  REQUIRE_FORTRAN();
  Temp_dir dir;
  dir.write("p.F90", "program p\n#ifdef GREETING\n  print *, GREETING\n#endif\nend program p\n");
  Command_result e = run_in(dir, {"-E", "-DGREETING=4242", "p.F90"});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(has(e.out, "4242")) << e.out;
  EXPECT_FALSE(has(e.out, "#ifdef")) << e.out;
  Command_result to_file = run_in(dir, {"-E", "-DGREETING=4242", "p.F90", "-o", "p.i"});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_TRUE(has(test_support::read_file(dir.file("p.i")), "4242"));
  // A syntax check writes nothing and fails on a bad program.
  Command_result good = run_in(dir, {"-fsyntax-only", "p.F90"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_TRUE(good.out.empty()) << good.out;
  dir.write("bad.f90", "program bad\n  x = = 1\nend program bad\n");
  Command_result bad = run_in(dir, {"-fsyntax-only", "bad.f90"});
  EXPECT_NE(bad.status, 0);
  EXPECT_TRUE(has(bad.err, "bad.f90")) << bad.err;
  // A source whose suffix asks for no preprocessing, preprocessed on
  // request: the text, not assembler.
  dir.write("q.f90", "program q\n#ifdef GREETING\n  print *, GREETING\n#endif\nend program q\n");
  Command_result asked = run_in(dir, {"-prepx", "-E", "-DGREETING=4343", "q.f90", "-o", "q.i"});
  ASSERT_EQ(asked.status, 0) << asked.err;
  std::string q = test_support::read_file(dir.file("q.i"));
  EXPECT_TRUE(has(q, "4343") && !has(q, ".text")) << q;
  // The standard flang checks against is taken.
  Command_result standard = run_in(dir, {"-std=f2018", "-fsyntax-only", "p.F90"});
  EXPECT_EQ(standard.status, 0) << standard.err;
  // -S leaves the assembler text.
  Command_result s = run_in(dir, {"-S", "p.F90"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(has(test_support::read_file(dir.file("p.s")), "_QQmain"));
}

// Unwind tables are the default for Fortran too, even for a function the
// optimiser finds cannot unwind; -fno-asynchronous-unwind-tables leaves
// them out there.
TEST(DriverFortran, UnwindTablesByDefault) {
  REQUIRE_FORTRAN();
  Temp_dir dir;
  dir.write("leaf.f90", "integer function twice(x)\n  integer, intent(in) :: x\n  twice = 2 * x\nend function\n");
  for (bool tables : {true, false}) {
    std::vector<std::string> args = {"-c", "-O2", "leaf.f90", "-o", "leaf.o"};
    if (!tables) args.push_back("-fno-asynchronous-unwind-tables");
    Command_result built = run_in(dir, args);
    ASSERT_EQ(built.status, 0) << built.err;
    Command_result sections = test_support::run({test_support::program_path("hexlens"), "-S", dir.file("leaf.o")});
    EXPECT_EQ(has(sections.out, ".eh_frame"), tables) << built.command << "\n" << sections.out;
  }
}

// What flang's compiler proper has no counterpart for is refused with a
// message, never passed on to fail there or dropped from the code.
TEST(DriverFortran, UnsupportedOptionsAreRefused) {
  REQUIRE_FORTRAN();
  const struct {
    std::vector<std::string> flags;
    const char* source;
    const char* message;
  } cases[] = {
      {{"-fno-range-check"}, "hello.f90", "fkern1: error: option '-fno-range-check' is not supported for Fortran"},
      {{"-MD"}, "hello.F90", "fkern1: error: dependency output (-MD) is not supported for Fortran"},
      {{"-M"}, "hello.f90", "orxfortran: error: dependency output (-M, -MM, -MD, -MMD) is not supported for Fortran"},
      {{"-MD"}, "hello.f90", "orxfortran: error: dependency output (-M, -MM, -MD, -MMD) is not supported for Fortran"},
  };
  for (const auto& c : cases) {
    Temp_dir dir;
    dir.write(c.source, hello);
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-c", c.source});
    Command_result r = run_in(dir, args);
    EXPECT_NE(r.status, 0) << r.command;
    EXPECT_TRUE(has(r.err, c.message)) << r.command << "\n" << r.err;
    EXPECT_EQ(test_support::directory_entries(dir.path()), std::vector<std::string>{c.source}) << r.command;
  }
}

// A project of two modules, one preprocessed on request, configured by
// CMake with the Ninja generator (which scans the sources' modules with
// the preprocessor) through the toolchain file, built and run.
TEST(DriverFortran, CMakeNinjaProjectWithModules) {
  REQUIRE_FORTRAN();
  if (test_support::run({"sh", "-c", "command -v ninja"}).status != 0) GTEST_SKIP() << "ninja is not installed";
  Temp_dir dir;
  std::string build = test_support::program_path("orxfortran");
  build = build.substr(0, build.rfind("/bin/"));
  dir.write("CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.16)\nproject(shapes Fortran)\n"
            "set(CMAKE_Fortran_MODULE_DIRECTORY ${CMAKE_BINARY_DIR}/modules)\n"
            "add_executable(shapes main.F90 geometry.f90 units.f90)\n"
            "set_source_files_properties(units.f90 PROPERTIES Fortran_PREPROCESS ON)\n"
            "target_compile_definitions(shapes PRIVATE SIDE=3 DOUBLE_SIDE)\n");
  dir.write("units.f90",
            "module units\n  implicit none\n#ifdef DOUBLE_SIDE\n  integer, parameter :: scale = 2\n"
            "#else\n  integer, parameter :: scale = 1\n#endif\nend module units\n");
  dir.write("geometry.f90",
            "module geometry\n  use units\n  implicit none\ncontains\n"
            "  integer function area(side)\n    integer, intent(in) :: side\n"
            "    area = side * side * scale\n  end function area\nend module geometry\n");
  dir.write("main.F90",
            "program shapes\n  use geometry\n  implicit none\n"
            "  print '(A,I0)', 'area ', area(SIDE)\nend program shapes\n");
  Command_result configured = test_support::run(
      {"cmake", "-S", dir.path(), "-B", dir.file("build"), "-G", "Ninja",
       "-DCMAKE_TOOLCHAIN_FILE=" + test_support::source_dir() + "/cmake/orx-aarch64.cmake", "-DORX_ROOT=" + build},
      "", {"FC", "FFLAGS", "LDFLAGS", "COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  Command_result made = test_support::run({"cmake", "--build", dir.file("build")}, "",
                                          {"COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_TRUE(test_support::read_file(dir.file("build/modules/geometry.mod")).size() > 0);
  Command_result ran = test_support::run_aarch64(dir.file("build/shapes"));
  EXPECT_EQ(ran.out, "area 18\n") << ran.err;
}

// Debian's Fortran flags (FFLAGS and FCFLAGS) with every hardening feature
// on: CMake's compiler check passes with them in FFLAGS, and the project
// builds and runs. The file-prefix map is for the debugging information
// flang does not write.
TEST(DriverFortran, DebianBuildFlags) {
  REQUIRE_FORTRAN();
  if (test_support::run({"sh", "-c", "command -v ninja"}).status != 0) GTEST_SKIP() << "ninja is not installed";
  Temp_dir dir;
  std::string build = test_support::program_path("orxfortran");
  build = build.substr(0, build.rfind("/bin/"));
  std::string flags = "-g -O2 -ffile-prefix-map=" + dir.path() +
                      "=. -fstack-protector-strong -fstack-clash-protection -mbranch-protection=standard";
  dir.write("hello.f90", hello);
  dir.write("CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.16)\nproject(hello Fortran)\n"
            "add_executable(hello hello.f90)\n");
  Command_result configured = test_support::run(
      {"cmake", "-S", dir.path(), "-B", dir.file("build"), "-G", "Ninja",
       "-DCMAKE_TOOLCHAIN_FILE=" + test_support::source_dir() + "/cmake/orx-aarch64.cmake", "-DORX_ROOT=" + build},
      "",
      {"FC", "FFLAGS=" + flags, "LDFLAGS=-Wl,-z,relro -Wl,-z,now", "COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  Command_result made = test_support::run({"cmake", "--build", dir.file("build"), "--verbose"}, "",
                                          {"COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  EXPECT_TRUE(has(made.out, "-ffile-prefix-map=")) << made.out;
  Command_result ran = test_support::run_aarch64(dir.file("build/hello"));
  EXPECT_EQ(ran.out, "hello from orxfortran\n") << ran.err;
}

}  // namespace
