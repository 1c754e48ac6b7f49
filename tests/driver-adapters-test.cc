// The drivers with the programs they really start: the compilers proper
// (this project's preprocessor before clang's compiler proper for C,
// clang's directly for C++), the assembler and the link wrapper, and the
// start files and runtime libraries laid out beside them. The programs
// built run under qemu-user against the cross C library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Skips without what the programs are built from and run with.
#define REQUIRE_CROSS_RUNTIME()                                                                    \
  do {                                                                                             \
    if (test_support::clang_file("aarch64-linux-gnu", "crt1.o").empty())                           \
      GTEST_SKIP() << "no aarch64-linux-gnu cross C library (crt1.o)";                            \
    if (test_support::clang_file("aarch64-linux-gnu", "crtbegin.o").empty())                       \
      GTEST_SKIP() << "no aarch64-linux-gnu cross runtime (crtbegin.o)";                          \
    if (!test_support::runs_aarch64()) GTEST_SKIP() << "qemu-aarch64 is not installed";           \
    /* The driver starts the adapters, AArch64 programs of this build too. */                     \
    TOOLCHAIN_SKIP_UNDER_EMULATOR("orx");                                                         \
  } while (0)

// PROGRAM ARGS run in DIR.
Command_result run_in(const Temp_dir& dir, const std::string& program, const std::vector<std::string>& args,
                      const std::string& input = "") {
  std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(),
                                   test_support::program_path(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return test_support::run(argv, input,
                           {"LC_ALL=C", "TMPDIR=" + dir.path(), "COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
}

const char hello[] = "#include <stdio.h>\nint main(void) {\n  puts(\"hello from orx\");\n  return 0;\n}\n";

TEST(DriverAdapters, HelloInEveryMode) {
  REQUIRE_CROSS_RUNTIME();
  struct Mode {
    std::vector<std::string> flags;
    std::vector<std::string> kept;  // files the run leaves beside the program
  };
  const Mode modes[] = {
      {{}, {}},        {{"-fPIE", "-pie"}, {}}, {{"-static"}, {}}, {{"-pipe"}, {}},
      {{"-O2", "-g"}, {}}, {{"-save-temps"}, {"hello.i", "hello.s", "hello.o"}},
  };
  for (const Mode& mode : modes) {
    Temp_dir dir;
    dir.write("hello.c", hello);
    std::vector<std::string> args = mode.flags;
    args.insert(args.end(), {"hello.c", "-o", "hello"});
    Command_result built = run_in(dir, "orx", args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("hello"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "hello from orx\n") << built.command;
    for (const std::string& kept : mode.kept) EXPECT_TRUE(exists(dir.file(kept))) << kept;
    // Nothing of the compilers' own is left in the temporary directory.
    for (const std::string& entry : test_support::directory_entries(dir.path()))
      EXPECT_FALSE(entry.rfind("cc", 0) == 0 || entry.rfind("ckern1", 0) == 0) << entry;
  }
}

TEST(DriverAdapters, CxxExceptionsThroughIostream) {
  REQUIRE_CROSS_RUNTIME();
  Temp_dir dir;
  dir.write("ex.cc",
            "#include <iostream>\n#include <stdexcept>\n#include <vector>\n"
            "int f(int n) { if (n > 2) throw std::runtime_error(\"too big\"); return n; }\n"
            "int main() {\n  std::vector<int> v{1, 2, 3};\n"
            "  try { for (int n : v) std::cout << f(n) << ' '; }\n"
            "  catch (const std::exception& e) { std::cout << \"caught \" << e.what() << std::endl; }\n}\n");
  for (std::vector<std::string> flags : {std::vector<std::string>{}, {"-O2"}, {"-static"}}) {
    flags.insert(flags.end(), {"ex.cc", "-o", "ex"});
    Command_result built = run_in(dir, "orx++", flags);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("ex"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "1 2 caught too big\n") << built.command;
  }
}

TEST(DriverAdapters, ProgramOfSeveralFilesWithHeadersAndMacros) {
  REQUIRE_CROSS_RUNTIME();
  Temp_dir dir;
  mkdir(dir.file("include").c_str(), 0755);
  dir.write("include/shapes.h",
            "#ifndef SHAPES_H\n#define SHAPES_H\n#define SQUARE(x) ((x) * (x))\n"
            "struct shape { int side; };\nint area(const struct shape* s);\n#endif\n");
  dir.write("area.c", "#include <shapes.h>\n#include <shapes.h>\n"
                      "int area(const struct shape* s) { return SQUARE(s->side) * SCALE; }\n");
  dir.write("main.c",
            "#include <stdio.h>\n#include \"shapes.h\"\n"
            "#pragma GCC diagnostic ignored \"-Wformat\"\n"
            "int main(void) {\n  struct shape s = {SIDE};\n"
            "#if defined(__aarch64__) && __STDC_VERSION__ >= 199901L\n"
            "  printf(\"area %d on %s\\n\", area(&s), NAME);\n#endif\n  return 0;\n}\n");
  Command_result a = run_in(dir, "orx", {"-c", "-std=c99", "-Iinclude", "-DSCALE=2", "area.c"});
  ASSERT_EQ(a.status, 0) << a.err;
  Command_result m = run_in(dir, "orx", {"-c", "-I", "include", "-DSIDE=3", "-DNAME=\"arm\"", "-O2", "main.c"});
  ASSERT_EQ(m.status, 0) << m.err;
  Command_result linked = run_in(dir, "orx", {"main.o", "area.o", "-o", "shapes"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Command_result ran = test_support::run_aarch64(dir.file("shapes"));
  EXPECT_EQ(ran.out, "area 18 on arm\n") << ran.err;
}

// The tokens of preprocessed text: line markers dropped, white space only
// separating. Enough of C's lexical rules to compare two outputs whose
// spacing differs.
std::vector<std::string> tokens_of(const std::string& text) {
  static const char* const punctuators[] = {"<<=", ">>=", "...", "->", "++", "--", "<<", ">>", "<=", ">=", "==",
                                            "!=",  "&&",  "||",  "*=", "/=", "%=", "+=", "-=", "&=", "^=", "|=",
                                            "##"};
  std::vector<std::string> out;
  size_t i = 0, n = text.size();
  bool line_start = true;
  while (i < n) {
    char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (line_start && c == '#') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    line_start = false;
    size_t start = i;
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (i < n && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      if (i < n && (text[i] == '"' || text[i] == '\'') && i - start <= 2) c = text[i];  // prefixed literal
    } else if (isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && isdigit(text[i + 1]))) {
      while (i < n && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.' || text[i] == '_' ||
                       ((text[i] == '+' || text[i] == '-') && strchr("eEpP", text[i - 1]))))
        ++i;
      out.push_back(text.substr(start, i - start));
      continue;
    }
    if (c == '"' || c == '\'') {
      if (text[i] == c) {
        ++i;
        while (i < n && text[i] != c) i += text[i] == '\\' ? 2 : 1;
        ++i;
      }
      out.push_back(text.substr(start, i - start));
      continue;
    }
    if (i > start) {
      out.push_back(text.substr(start, i - start));
      continue;
    }
    size_t length = 1;
    for (const char* p : punctuators)
      if (text.compare(i, strlen(p), p) == 0) {
        length = strlen(p);
        break;
      }
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

TEST(DriverAdapters, PreprocessorDriverMatchesClangTokens) {
  TOOLCHAIN_SKIP_UNDER_EMULATOR("prepx");
  if (test_support::clang_file("aarch64-linux-gnu", "crt1.o").empty())
    GTEST_SKIP() << "no aarch64-linux-gnu cross C library (crt1.o)";
  Temp_dir dir;
  dir.write("hello.c", hello);
  Command_result plain = run_in(dir, "prepx", {"hello.c"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(has(plain.out, "# 1 \"hello.c\"\n")) << plain.out.substr(0, 200);
  EXPECT_TRUE(has(plain.out, "puts(\"hello from orx\");")) << plain.out.substr(plain.out.size() - 200);
  EXPECT_TRUE(has(plain.out, "int puts (const char *__s);") || has(plain.out, "extern int puts")) << plain.out;

  dir.write("all.c",
            "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <math.h>\n"
            "#include <pthread.h>\nint main(void) { return (int)strlen(getenv(\"X\")) + (int)sqrt(4.0); }\n");
  // The same dialect in each driver's spelling.
  std::vector<std::string> flags = {"-O2", "-D_GNU_SOURCE"};
  std::vector<std::string> ours_args = flags;
  ours_args.insert(ours_args.end(), {"-std=corvid99", "-E", "all.c"});
  Command_result ours = run_in(dir, "orx", ours_args);
  ASSERT_EQ(ours.status, 0) << ours.err;
  std::vector<std::string> clang_args = {"clang", "--target=aarch64-linux-gnu", "-E"};
  clang_args.insert(clang_args.end(), flags.begin(), flags.end());
  clang_args.insert(clang_args.end(), {"-std=gnu99", dir.file("all.c")});
  Command_result theirs = test_support::run(clang_args);
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  std::vector<std::string> a = tokens_of(ours.out), b = tokens_of(theirs.out);
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  auto around = [](const std::vector<std::string>& t, size_t at) {
    std::string s;
    for (size_t k = at > 10 ? at - 10 : 0; k < t.size() && k < at + 10; ++k) s += t[k] + " ";
    return s;
  };
  EXPECT_TRUE(i == a.size() && i == b.size()) << "first difference at token " << i << "\nours:  " << around(a, i)
                                              << "\nclang: " << around(b, i);
}

TEST(DriverAdapters, CompilerOptionsAndRefusals) {
  TOOLCHAIN_SKIP_UNDER_EMULATOR("orx");
  Temp_dir dir;
  dir.write("a.c", "#include \"a.h\"\n#pragma pack(1)\nint v = V;\n");
  dir.write("a.h", "#define V 5\n");
  dir.write("a.cc", "int v;\n");
  // Dependency rules: the whole output under -M, a file beside under -MD.
  Command_result rule = run_in(dir, "orx", {"-M", "a.c"});
  EXPECT_EQ(rule.status, 0) << rule.err;
  EXPECT_EQ(rule.out, "a.o: a.c a.h\n");
  Command_result beside = run_in(dir, "orx", {"-E", "-Wp,-MD,a.d", "a.c"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(has(beside.out, "#pragma pack(1)\nint v = 5;\n")) << beside.out;
  EXPECT_EQ(exists(dir.file("a.d")) ? test_support::read_file(dir.file("a.d")) : "", "a.o: a.c a.h\n");
  // Standard input, and a dialect the preprocessor does not know.
  Command_result piped = run_in(dir, "orx", {"-E", "-DW=7", "-x", "c", "-"}, "int w = W;\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(has(piped.out, "int w = 7;\n")) << piped.out;
  Command_result dialect = run_in(dir, "orx", {"-E", "-std=c44", "a.c"});
  EXPECT_NE(dialect.status, 0);
  // A preprocessor error fails the compilation and leaves no object.
  dir.write("bad.c", "#include \"missing.h\"\nint x;\n");
  Command_result bad = run_in(dir, "orx", {"-c", "bad.c"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "missing.h")) << bad.err;
  EXPECT_FALSE(exists(dir.file("bad.o")));
  // Link-time optimisation is refused by both compilers.
  for (const char* program : {"orx", "orx++"}) {
    Command_result lto = run_in(dir, program, {"-c", "-flto", std::string(program) == "orx" ? "a.c" : "a.cc"});
    EXPECT_EQ(lto.status, 1) << program;
    EXPECT_TRUE(has(lto.err, "link-time optimisation is not supported")) << lto.err;
  }
}

}  // namespace
