// The drivers with the programs they really start: the compilers proper
// (this project's preprocessor before clang's compiler proper for C,
// clang's directly for C++), the assembler and the link wrapper, and the
// start files and runtime libraries laid out beside them. The programs
// built run under qemu-user against the cross C library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::run_in;
using test_support::Temp_dir;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The drivers start the adapters, programs of this build too: under an
// emulator the host cannot start them.
class DriverAdapters : public testing::Test {
 protected:
  void SetUp() override { TOOLCHAIN_SKIP_UNDER_EMULATOR("the driver"); }
};

const char hello[] = "#include <stdio.h>\nint main(void) {\n  puts(\"hello from orx\");\n  return 0;\n}\n";

TEST_F(DriverAdapters, HelloInEveryMode) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  struct Mode {
    std::vector<std::string> flags;
    std::vector<std::string> kept;  // files the run leaves beside the program
  };
  const Mode modes[] = {
      {{}, {}},
      {{"-fPIE", "-pie"}, {}},
      {{"-static"}, {}},
      {{"-pipe"}, {}},
      {{"-O2", "-g"}, {}},
      {{"-save-temps"}, {"hello.i", "hello.s", "hello.o"}},
      // The linker choice reaches the compile commands too, which leave it.
      {{"-fuse-ld=quarry"}, {}},
      // Reproducible builds name a seed; the debug comparison makes one.
      {{"-frandom-seed=build1"}, {}},
      {{"-fcompare-debug", "-O2"}, {}},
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

TEST_F(DriverAdapters, CxxExceptionsThroughIostream) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  dir.write("ex.cc",
            "#include <iostream>\n#include <stdexcept>\n#include <vector>\n"
            "int f(int n) { if (n > 2) throw std::runtime_error(\"too big\"); return n; }\n"
            "int main() {\n  std::vector<int> v{1, 2, 3};\n"
            "  try { for (int n : v) std::cout << f(n) << ' '; }\n"
            "  catch (const std::exception& e) { std::cout << \"caught \" << e.what() << std::endl; }\n}\n");
  for (std::vector<std::string> flags : {std::vector<std::string>{}, {"-O2"}, {"-static"}, {"-fuse-ld=quarry"}}) {
    flags.insert(flags.end(), {"ex.cc", "-o", "ex"});
    Command_result built = run_in(dir, "orx++", flags);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("ex"));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "1 2 caught too big\n") << built.command;
  }
}

TEST_F(DriverAdapters, ProgramOfSeveralFilesWithHeadersAndMacros) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  mkdir(dir.file("include").c_str(), 0755);
  dir.write("include/shapes.h",
            "#ifndef SHAPES_H\n#define SHAPES_H\n#define SQUARE(x) ((x) * (x))\n"
            "struct shape { int side; };\nint area(const struct shape* s);\n#endif\n");
  dir.write("area.c",
            "#include <shapes.h>\n#include <shapes.h>\n"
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
  static const char* const punctuators[] = {"<<=", ">>=", "...", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
                                            "&&",  "||",  "*=",  "/=", "%=", "+=", "-=", "&=", "^=", "|=", "##"};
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

TEST_F(DriverAdapters, PreprocessorDriverMatchesClangTokens) {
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
  EXPECT_TRUE(i == a.size() && i == b.size())
      << "first difference at token " << i << "\nours:  " << around(a, i) << "\nclang: " << around(b, i);
}

// --help=, --target-help and -v --help run each compiler proper once on
// "help-dummy": it lists its own language's options and compiles nothing.
TEST_F(DriverAdapters, CompilersPrintTheirOptionHelp) {
  Temp_dir dir;
  const struct {
    const char* driver;
    std::vector<std::string> options;
    const char* heading;
  } cases[] = {
      {"orx", {"--help=common"}, "The following options are language-independent:\n"},
      {"orx", {"--help=c"}, "The following options are supported by the language C:\n"},
      {"orx++", {"--target-help"}, "The following options are target specific:\n"},
      {"orx", {"--target-help"}, "\nLinker options\n==============\n"},
      {"orx++", {"-v", "--help"}, "The following options are specific to just the language C++:\n"},
      {"orxfortran", {"--help=fortran"}, "The following options are supported by the language Fortran:\n"},
      {"orx", {"--help=params"}, "The --param option recognizes the following as parameters:\n"},
  };
  for (const auto& c : cases) {
    Command_result r = run_in(dir, c.driver, c.options);
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_TRUE(has(r.out, c.heading)) << r.command << "\n" << r.out.substr(0, 400) << r.err;
    EXPECT_FALSE(has(r.err, "help-dummy: No such file")) << r.command << "\n" << r.err;
  }
  Command_result unknown = run_in(dir, "orx", {"--help=frob"});
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_TRUE(has(unknown.err, "ckern1: warning: unrecognized argument to --help= option: ")) << unknown.err;
  EXPECT_TRUE(test_support::directory_entries(dir.path()).empty());
}

TEST_F(DriverAdapters, CompilerOptionsAndRefusals) {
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

// The preprocessing options build systems pass: -imacros (its macros
// defined, its text dropped), -C and -CC (comments kept, in macros too)
// and -MG (a header not generated yet is a dependency); each driver's
// output is clang's on the same line.
TEST_F(DriverAdapters, PreprocessingOptionsAsClangTakesThem) {
  Temp_dir dir;
  dir.write("config.h", "#define FROM_CONFIG 9\nint config_text_is_dropped;\n");
  dir.write("first.h", "#define ANSWER 42 /* the answer */\n");
  dir.write("k.c",
            "int v = FROM_CONFIG;\n/* keep me */ int w; // to the end\n#define M(x) x /* in a macro */\n"
            "int z = M(1) + ANSWER;\n/* two\n   lines */ int y;\n");
  dir.write("g.c", "#include \"made.h\"\n#include <stddef.h>\nint g;\n");
  // The text without its blank lines (the drivers and clang keep line
  // numbers with blank lines of their own).
  auto lines = [](const std::string& text) {
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) kept += line + "\n";
    return kept;
  };
  const std::vector<std::vector<std::string>> option_sets = {
      {"-imacros", "config.h"}, {"-C"}, {"-CC"}, {"-imacros", "config.h", "-CC", "-include", "first.h"}};
  for (const std::vector<std::string>& options : option_sets) {
    std::vector<std::string> theirs_args = {
        "sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), "clang", "--target=aarch64-linux-gnu", "-E", "-P"};
    theirs_args.insert(theirs_args.end(), options.begin(), options.end());
    theirs_args.push_back("k.c");
    Command_result theirs = test_support::run(theirs_args);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    for (const std::vector<std::string>& driver :
         std::vector<std::vector<std::string>>{{"orx", "-E"}, {"orx++", "-E", "-x", "c++"}, {"prepx"}}) {
      std::vector<std::string> args(driver.begin() + 1, driver.end());
      args.push_back("-P");
      args.insert(args.end(), options.begin(), options.end());
      args.push_back("k.c");
      Command_result ours = run_in(dir, driver[0], args);
      EXPECT_EQ(ours.status, 0) << ours.command << "\n" << ours.err;
      EXPECT_EQ(lines(ours.out), lines(theirs.out)) << ours.command;
    }
  }
  // A rule as its words, however its lines are broken.
  auto words = [](const std::string& rule) {
    std::vector<std::string> list;
    std::istringstream in(rule);
    for (std::string w; in >> w;)
      if (w != "\\") list.push_back(w);
    return list;
  };
  // -MG: the missing header is a dependency; -MM leaves out the system
  // headers.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-M", "-MG"}, {"-MM", "-MG"}, {"-M", "-MG", "-imacros", "config.h"}}) {
    std::vector<std::string> theirs_args = {"sh",       "-c",    "cd \"$0\" && exec \"$@\"",
                                            dir.path(), "clang", "--target=aarch64-linux-gnu"};
    theirs_args.insert(theirs_args.end(), options.begin(), options.end());
    theirs_args.push_back("g.c");
    Command_result theirs = test_support::run(theirs_args);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    for (const char* driver : {"orx", "orx++"}) {
      std::vector<std::string> args = options;
      if (std::string(driver) == "orx++") args.insert(args.end(), {"-x", "c++"});
      args.push_back("g.c");
      Command_result ours = run_in(dir, driver, args);
      EXPECT_EQ(ours.status, 0) << ours.command << "\n" << ours.err;
      EXPECT_EQ(words(ours.out), words(theirs.out)) << ours.command;
    }
  }
  // Where the compile goes on past the rule (-MD), a missing header is
  // still an error: no object is made of a source without its header.
  for (const char* driver : {"orx", "orx++"}) {
    std::vector<std::string> args = {"-MD", "-MG", "-c", "g.c", "-o", "g.o"};
    if (std::string(driver) == "orx++") args.insert(args.begin(), {"-x", "c++"});
    Command_result ours = run_in(dir, driver, args);
    EXPECT_NE(ours.status, 0) << ours.command;
    EXPECT_NE(ours.err.find("made.h"), std::string::npos) << ours.command << "\n" << ours.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("g.o"))) << ours.command;
  }
}

// What reproducible builds rely on: the file-prefix map reaches
// __FILE__ and __BASE_FILE__ (an assert's text), -Wdate-time warns (an
// error under -Werror=date-time) and the source-date epoch fixes the date
// and time macros.
TEST_F(DriverAdapters, ReproducibleBuildOptions) {
  Temp_dir dir;
  dir.write("where.c",
            "const char *file = __FILE__, *base = __BASE_FILE__;\n"
            "const char *stamp = __DATE__ \" \" __TIME__;\n");
  dir.write("w.c", "#include <assert.h>\nint f(int x) { assert(x > 1); return x; }\n");
  for (const char* driver : {"orx", "orx++"}) {
    std::vector<std::string> args = {"-c", "-ffile-prefix-map=" + dir.path() + "=.", dir.file("w.c"), "-o", "w.o"};
    if (std::string(driver) == "orx++") args.insert(args.begin(), {"-x", "c++"});
    Command_result built = run_in(dir, driver, args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    std::string object = test_support::read_file(dir.file("w.o"));
    EXPECT_TRUE(has(object, std::string("./w.c\0", 6))) << driver;
    EXPECT_FALSE(has(object, dir.path())) << driver << ": the object names the build directory";
  }
  Command_result mapped =
      run_in(dir, "orx", {"-E", "-P", "-ffile-prefix-map=" + dir.path() + "=/src", dir.file("where.c")});
  EXPECT_TRUE(has(mapped.out, "*file = \"/src/where.c\", *base = \"/src/where.c\";")) << mapped.out;

  struct Case {
    const char* driver;
    std::vector<std::string> options;
    int status;
    std::string message;  // on standard error
  };
  const Case cases[] = {
      {"orx", {"-Wdate-time"}, 0, "warning: macro \"__DATE__\" might prevent reproducible builds"},
      {"orx", {"-Werror=date-time"}, 1, "error: macro \"__TIME__\" might prevent reproducible builds"},
      {"orx", {"-Wdate-time", "-Werror"}, 1, "error: macro \"__DATE__\" might prevent reproducible builds"},
      {"orx", {"-Werror=date-time", "-Wno-error=date-time"}, 0, "warning: macro \"__DATE__\""},
      {"orx", {"-Wdate-time", "-Wno-date-time"}, 0, ""},
      {"orx", {}, 0, ""},
      {"orx++", {"-Werror=date-time"}, 1, "[-Werror,-Wdate-time]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-c", "where.c", "-o", "where.o"});
    if (std::string(c.driver) == "orx++") args.insert(args.begin(), {"-x", "c++"});
    Command_result r = run_in(dir, c.driver, args);
    EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
    if (c.message.empty())
      EXPECT_EQ(r.err, "") << r.command;
    else
      EXPECT_TRUE(has(r.err, c.message)) << r.command << "\n" << r.err;
  }
  // The epoch 0 is the first second of 1970, in UTC. (clang 14's
  // compiler proper, which preprocesses for orx++, reads no epoch.)
  const std::pair<const char*, const char*> epochs[] = {{"0", "*stamp = \"Jan  1 1970\" \" \" \"00:00:00\";"},
                                                        {"1000000000", "*stamp = \"Sep  9 2001\" \" \" \"01:46:40\";"}};
  for (const auto& [epoch, stamp] : epochs) {
    for (const std::vector<std::string>& driver : std::vector<std::vector<std::string>>{{"orx", "-E"}, {"prepx"}}) {
      std::vector<std::string> argv = {"env", std::string("SOURCE_DATE_EPOCH=") + epoch,
                                       test_support::program_path(driver[0])};
      argv.insert(argv.end(), driver.begin() + 1, driver.end());
      argv.insert(argv.end(), {"-P", dir.file("where.c")});
      Command_result ours = test_support::run(argv);
      EXPECT_EQ(ours.status, 0) << ours.err;
      EXPECT_TRUE(has(ours.out, stamp)) << driver[0] << " SOURCE_DATE_EPOCH=" << epoch << "\n" << ours.out;
    }
  }
}

// A header compiled on its own (-x c-header, -x c++-header, or by its
// suffix) gives the precompiled header beside it or where -o names it,
// and an -include of that header reads it.
TEST_F(DriverAdapters, PrecompiledHeaders) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  dir.write("pre.h", "#include <stdio.h>\n#define PRE 7\nstatic inline int pre(void) { return PRE; }\n");
  dir.write("use.c", "int main(void) { printf(\"%d\\n\", pre() + PRE); return 0; }\n");
  dir.write("pre2.hpp", "#include <string>\ninline std::string pre2() { return \"from the header\"; }\n");
  dir.write("use.cc", "#include <cstdio>\nint main() { std::puts(pre2().c_str()); }\n");
  struct Case {
    const char* driver;
    std::vector<std::string> compile;  // the header's compile
    const char* pch;
    const char* header;
    const char* source;
    const char* output;
  };
  const Case cases[] = {
      {"orx", {"-x", "c-header", "pre.h", "-o", "pre.h.gch"}, "pre.h.gch", "pre.h", "use.c", "14\n"},
      {"orx", {"pre.h"}, "pre.h.gch", "pre.h", "use.c", "14\n"},
      {"orx++",
       {"-x", "c++-header", "pre2.hpp", "-o", "pre2.hpp.gch"},
       "pre2.hpp.gch",
       "pre2.hpp",
       "use.cc",
       "from the header\n"},
      {"orx++", {"pre2.hpp"}, "pre2.hpp.gch", "pre2.hpp", "use.cc", "from the header\n"},
  };
  for (const Case& c : cases) {
    unlink(dir.file(c.pch).c_str());
    Command_result made = run_in(dir, c.driver, c.compile);
    ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
    std::string pch = exists(dir.file(c.pch)) ? test_support::read_file(dir.file(c.pch)) : "";
    EXPECT_EQ(pch.substr(0, 4), "CPCH") << made.command << ": no precompiled header";
    Command_result built = run_in(dir, c.driver, {"-include", c.header, c.source, "-o", "prog"});
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    EXPECT_EQ(test_support::run_aarch64(dir.file("prog")).out, c.output) << built.command;
    // A precompiled header that is not one is refused, not read as text.
    test_support::write_file(dir.file(c.pch), "not a precompiled header\n");
    EXPECT_NE(run_in(dir, c.driver, {"-include", c.header, "-c", c.source}).status, 0) << c.driver;
  }
}

// -v shows the compiler's search list, as clang's compiler proper does, so
// that build systems learn the system directories: each directory listed
// is one clang searches for the language, in clang's order.
TEST_F(DriverAdapters, VerboseShowsTheSearchList) {
  Temp_dir dir;
  dir.write("a.c", "int a;\n");
  auto bracket_list = [](const std::string& err) {
    std::vector<std::string> dirs;
    size_t start = err.find("#include <...> search starts here:\n"), end = err.find("End of search list.\n");
    if (start == std::string::npos || end == std::string::npos || end < start) return dirs;
    std::istringstream in(err.substr(start, end - start));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      char real[PATH_MAX];
      if (line.size() > 1 && realpath(line.c_str() + 1, real)) dirs.push_back(real);
    }
    return dirs;
  };
  for (const char* driver : {"orx", "orx++"}) {
    std::vector<std::string> lang =
        std::string(driver) == "orx" ? std::vector<std::string>{"-x", "c"} : std::vector<std::string>{"-x", "c++"};
    std::vector<std::string> args = lang;
    args.insert(args.end(), {"-v", "-c", "a.c", "-o", "a.o"});
    Command_result ours = run_in(dir, driver, args);
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_TRUE(has(ours.err, "#include \"...\" search starts here:\n")) << ours.err;
    std::vector<std::string> theirs_args = {"clang", "--target=aarch64-linux-gnu", "-v", "-fsyntax-only"};
    theirs_args.insert(theirs_args.end(), lang.begin(), lang.end());
    theirs_args.push_back(dir.file("a.c"));
    Command_result theirs = test_support::run(theirs_args);
    std::vector<std::string> mine = bracket_list(ours.err), reference = bracket_list(theirs.err);
    ASSERT_FALSE(mine.empty()) << driver << "\n" << ours.err;
    size_t at = 0;
    for (const std::string& d : mine) {
      while (at < reference.size() && reference[at] != d) ++at;
      EXPECT_LT(at, reference.size()) << driver << ": " << d << " is not on clang's list, in clang's order";
    }
  }
}

// Options clang's compiler proper takes in a spelling of its own, or as
// the default it has no switch for; C and C++ alike.
TEST_F(DriverAdapters, OptionsClangTakesInItsSpelling) {
  Temp_dir dir;
  dir.write("t.c", "struct point { int x, y; };\nstruct point origin;\nint get(struct point *p) { return p->x; }\n");
  for (const char* driver : {"orx", "orx++"}) {
    for (const char* option : {"-fno-semantic-interposition", "-fdiagnostics-show-option", "-fdebug-types-section"}) {
      std::vector<std::string> args = {"-fPIC", "-gdwarf-4", option, "-c", "t.c", "-o", "t.o"};
      if (std::string(driver) == "orx++") args.insert(args.begin(), {"-x", "c++"});
      Command_result r = run_in(dir, driver, args);
      EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
      if (std::string(option) != "-fdebug-types-section" || std::string(driver) != "orx++") continue;
      // C++ types go into DWARF 4 type units of their own section, as
      // clang's do (C types have no names to key them by).
      EXPECT_TRUE(has(test_support::read_file(dir.file("t.o")), std::string(".debug_types\0", 13))) << r.command;
    }
  }
}

// DWARF 5 line tables name every file with its checksum, so the
// assembler has no mix to warn of, in C and C++ alike.
TEST_F(DriverAdapters, Dwarf5ChecksumsWithoutWarnings) {
  Temp_dir dir;
  dir.write("s.cc",
            "#include <cstdio>\n#include <string>\nint main() { std::string s = \"x\"; std::puts(s.c_str()); }\n");
  dir.write("s.c", "#include <stdio.h>\nint main(void) { puts(\"x\"); return 0; }\n");
  for (const char* driver : {"orx", "orx++"}) {
    const char* source = std::string(driver) == "orx" ? "s.c" : "s.cc";
    Command_result built = run_in(dir, driver, {"-gdwarf-5", "-c", source, "-o", "s.o"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "") << built.command;
    Command_result text = run_in(dir, driver, {"-gdwarf-5", "-S", source, "-o", "-"});
    EXPECT_EQ(text.status, 0) << text.err;
    std::istringstream in(text.out);
    int files = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 7, "\t.file\t") != 0 || line.size() < 8 || !isdigit(static_cast<unsigned char>(line[7])))
        continue;
      ++files;
      EXPECT_TRUE(has(line, " md5 0x")) << driver << ": " << line;
    }
    EXPECT_GT(files, 1) << text.out.substr(0, 400);
    // An output that cannot be written is named as the user gave it, not
    // as the temporary the text went through.
    ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0700) == 0 || errno == EEXIST, true);
    Command_result failed = run_in(dir, driver, {"-gdwarf-5", "-S", source, "-o", "adir"});
    EXPECT_NE(failed.status, 0) << failed.command;
    EXPECT_TRUE(has(failed.err, "adir")) << failed.command << "\n" << failed.err;
    EXPECT_FALSE(has(failed.err, ".s:")) << failed.command << "\n" << failed.err;
  }
}

// C sources that include clang's resource headers, which ask the
// standard __has_include spellings, build and run; the NEON intrinsics
// header needs the target's NEON macros.
TEST_F(DriverAdapters, ResourceHeadersAndNeon) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  dir.write("limits.c",
            "#include <limits.h>\n#include <stdint.h>\n#include <float.h>\n#include <stdio.h>\n"
            "#include <arm_neon.h>\n"
            "#if !defined(__has_include) || !__has_include(<stdio.h>) || __has_include(\"no-such.h\")\n"
            "#error header queries\n#endif\n"
            "int main(void) {\n"
            "  int32x4_t v = vdupq_n_s32(INT_MAX / 2);\n"
            "  printf(\"%d %u %d %d\\n\", vgetq_lane_s32(vaddq_s32(v, v), 3), (unsigned)UINT16_MAX,\n"
            "         FLT_MANT_DIG, (int)sizeof(intptr_t));\n  return 0;\n}\n");
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"-O2", "-std=c99"}}) {
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"limits.c", "-o", "limits"});
    Command_result built = run_in(dir, "orx", args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("limits"));
    EXPECT_EQ(ran.out, "2147483646 65535 24 8\n") << ran.err;
  }
  Command_result preprocessed = run_in(dir, "prepx", {"limits.c"});
  EXPECT_EQ(preprocessed.status, 0) << preprocessed.err;
  EXPECT_FALSE(has(preprocessed.err, "error")) << preprocessed.err;
}

// "#define NAME VALUE" lines as a map.
std::map<std::string, std::string> macro_map(const std::string& text) {
  std::map<std::string, std::string> macros;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 8, "#define ") != 0) continue;
    line = line.substr(8);
    size_t space = line.find(' ');
    macros[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return macros;
}

// orx -dM -E lists the macros clang predefines for the same target, CPU,
// features, dialect and options; -mcpu goes through the driver's rewriting
// to an architecture with extensions.
TEST_F(DriverAdapters, PredefinedMacrosAreClangsForTheLine) {
  struct Case {
    std::vector<std::string> ours, clangs;
  };
  const Case cases[] = {
      {{}, {}},
      {{"-O2"}, {"-O2"}},
      {{"-Os", "-fPIC"}, {"-Os", "-fPIC"}},
      {{"-march=armv8-a+crc"}, {"-march=armv8-a+crc"}},
      {{"-march=armv8.1-a"}, {"-march=armv8.1-a"}},
      {{"-march=armv8.2-a+fp16+nocrc"}, {"-march=armv8.2-a+fp16+nocrc"}},
      {{"-march=armv8-a+crypto+lse"}, {"-march=armv8-a+crypto+lse"}},
      {{"-mcpu=cortex-a53"}, {"-march=armv8-a+crc"}},
      {{"-mcpu=thunderx2t99"}, {"-march=armv8.1-a+crypto"}},
      {{"-std=c99"}, {"-std=c99"}},
      {{"-std=gnu17"}, {"-std=gnu17"}},
      {{"-fsigned-char", "-ffast-math"}, {"-fsigned-char", "-ffast-math"}},
      {{"-fno-math-errno", "-fstack-protector-strong"}, {"-fno-math-errno", "-fstack-protector-strong"}},
  };
  Temp_dir dir;
  dir.write("empty.c", "");
  for (const Case& c : cases) {
    std::vector<std::string> ours = {"-dM", "-E"};
    ours.insert(ours.end(), c.ours.begin(), c.ours.end());
    ours.push_back("empty.c");
    Command_result listed = run_in(dir, "orx", ours);
    ASSERT_EQ(listed.status, 0) << listed.command << "\n" << listed.err;
    // The drivers link position-dependent programs unless told otherwise;
    // clang's own driver builds position-independent ones. Both ask for
    // unwind tables, and so define the macro of CFI directives.
    std::vector<std::string> theirs = {"clang", "--target=aarch64-linux-gnu", "-fno-pic", "-fno-pie", "-dM", "-E"};
    theirs.insert(theirs.end(), c.clangs.begin(), c.clangs.end());
    theirs.push_back(dir.file("empty.c"));
    Command_result reference = test_support::run(theirs);
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::map<std::string, std::string> a = macro_map(listed.out), b = macro_map(reference.out);
    if (std::find(c.ours.begin(), c.ours.end(), "-fPIC") != c.ours.end()) {
      b.erase("__PIE__"), b.erase("__pie__");
      b["__PIC__"] = b["__pic__"] = "2";
    }
    for (const auto& [name, value] : b) {
      EXPECT_TRUE(a.count(name) && a[name] == value)
          << "orx " << listed.command << ": " << name << " is '" << (a.count(name) ? a[name] : "(undefined)")
          << "', clang has '" << value << "'";
    }
    for (const auto& [name, value] : a) EXPECT_TRUE(b.count(name)) << listed.command << ": only orx has " << name;
    EXPECT_FALSE(has(listed.out, "int ")) << listed.out.substr(0, 200);
  }
}

// The compilers proper put their temporary files, and the kept macro
// lists, where the driver puts its own: the first usable of TMPDIR, TMP,
// TEMP and the fixed directories.
TEST_F(DriverAdapters, TemporaryFilesGoWhereTheDriversGo) {
  Temp_dir dir;
  dir.write("e.c", "int e(void) { return 1; }\n");
  mkdir(dir.file("tmp").c_str(), 0700);
  const std::vector<std::string> env = {"TMPDIR=" + dir.file("missing"), "TMP=" + dir.file("tmp")};
  Command_result compiled = run_in(dir, "orx", {"-c", "e.c"}, "", env);
  EXPECT_EQ(compiled.status, 0) << compiled.err;
  EXPECT_TRUE(exists(dir.file("e.o")));
  Command_result listed = run_in(dir, "orx", {"-dM", "-E", "-O2", "-march=armv8.1-a", "e.c"}, "", env);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, "#define __ARM_FEATURE_ATOMICS 1\n"));
  EXPECT_EQ(test_support::directory_entries(dir.file("tmp")),
            std::vector<std::string>{"orx-macros-" + std::to_string(getuid())});
}

// A line that changes a predefined macro asks clang for the list once:
// later compiles of the same line read it from the user's private
// directory under TMPDIR. A list written for another line, a directory
// others may write, a list cut short, and anything but a regular file in a
// list's place (a FIFO, a symbolic link) are not read, and a whole list is
// written in its place.
TEST_F(DriverAdapters, MacroListsAreKeptPerLine) {
  Temp_dir dir;
  dir.write("e.c", "");
  std::vector<std::string> line = {"-dM", "-E", "-O2", "-march=armv8.1-a", "e.c"};
  Command_result first = run_in(dir, "orx", line);
  ASSERT_EQ(first.status, 0) << first.err;
  std::string cache = dir.file("orx-macros-" + std::to_string(getuid()));
  std::vector<std::string> kept = test_support::directory_entries(cache);
  ASSERT_EQ(kept.size(), 1u);
  std::string file = cache + "/" + kept[0];
  std::string text = test_support::read_file(file);
  std::string key = text.substr(0, text.find('\n') + 1);
  EXPECT_TRUE(has(key, "+v8.1a") && has(key, "-O2")) << key;
  EXPECT_EQ(run_in(dir, "orx", line).out, first.out);
  // What is kept is what is used.
  std::string planted = text;
  size_t at = planted.find("#define __aarch64__ 1\n");
  ASSERT_NE(at, std::string::npos);
  planted[at + 20] = '7';
  test_support::write_file(file, planted);
  EXPECT_TRUE(has(run_in(dir, "orx", line).out, "#define __aarch64__ 7\n"));
  test_support::write_file(file, "other" + planted);
  Command_result other = run_in(dir, "orx", line);
  EXPECT_FALSE(has(other.out, "__aarch64__ 7"));
  EXPECT_EQ(other.out, first.out);
  test_support::write_file(file, planted);
  chmod(cache.c_str(), 0777);
  EXPECT_FALSE(has(run_in(dir, "orx", line).out, "__aarch64__ 7"));
  chmod(cache.c_str(), 0700);
  // The default line needs no list of its own.
  EXPECT_EQ(run_in(dir, "orx", {"-dM", "-E", "-O2", "e.c"}).status, 0);
  EXPECT_EQ(test_support::directory_entries(cache).size(), 1u);

  // Damaged lists, for a line whose macros decide which branch a program
  // compiles: each is passed over, the program is right, and a whole list
  // is written again.
  dir.write("branch.c",
            "#include <stdio.h>\nint main(void) {\n"
            "#if defined(__aarch64__) && defined(__LP64__) && defined(__OPTIMIZE__) && "
            "defined(__ARM_FEATURE_ATOMICS)\n  puts(\"atomics\");\n#else\n  puts(\"wrong branch\");\n#endif\n"
            "  return 0;\n}\n");
  std::vector<std::string> atomics = {"-O2", "-march=armv8.2-a"};
  std::vector<std::string> listing = atomics;
  listing.insert(listing.end(), {"-dM", "-E", "e.c"});
  Command_result whole = run_in(dir, "orx", listing);
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::vector<std::string> now = test_support::directory_entries(cache);
  ASSERT_EQ(now.size(), 2u);
  std::string list = cache + "/" + (now[0] == kept[0] ? now[1] : now[0]);
  std::string list_text = test_support::read_file(list);
  test_support::write_file(dir.file("elsewhere"), planted);
  struct Damage {
    const char* what;
    std::function<void()> make;
  };
  const Damage damages[] = {
      {"cut short", [&] { test_support::write_file(list, list_text.substr(0, list_text.find('\n') + 200)); }},
      {"key line alone", [&] { test_support::write_file(list, list_text.substr(0, list_text.find('\n') + 1)); }},
      {"a FIFO",
       [&] {
         unlink(list.c_str());
         EXPECT_EQ(mkfifo(list.c_str(), 0600), 0);
       }},
      {"a symbolic link",
       [&] {
         unlink(list.c_str());
         EXPECT_EQ(symlink(dir.file("elsewhere").c_str(), list.c_str()), 0);
       }},
  };
  // Every damaged list is checked; only building and running the program
  // wait for the cross C library and the runner.
  std::string no_program = test_support::clang_file("aarch64-linux-gnu", "crt1.o").empty()
                               ? "no aarch64-linux-gnu cross C library (crt1.o)"
                               : test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  for (const Damage& d : damages) {
    d.make();
    Command_result listed = run_in(dir, "orx", listing);
    EXPECT_EQ(listed.status, 0) << d.what << ": " << listed.err;
    EXPECT_TRUE(listed.out == whole.out) << d.what << ": the list differs from clang's";
    struct stat st;
    EXPECT_TRUE(lstat(list.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << d.what;
    EXPECT_TRUE(test_support::read_file(list) == list_text) << d.what << ": no whole list was written again";
    EXPECT_TRUE(test_support::read_file(dir.file("elsewhere")) == planted) << d.what << ": the link's file changed";
    if (!no_program.empty()) continue;
    d.make();
    std::vector<std::string> build = atomics;
    build.insert(build.end(), {"branch.c", "-o", "branch"});
    Command_result built = run_in(dir, "orx", build);
    ASSERT_EQ(built.status, 0) << d.what << ": " << built.err;
    EXPECT_EQ(test_support::run_aarch64(dir.file("branch")).out, "atomics\n") << d.what;
  }
  if (!no_program.empty()) GTEST_SKIP() << no_program;
}

// The CPU and features reach the compiler proper and the assembler: LSE
// atomics under -march=armv8.1-a (none without), and the assembler takes
// the extensions' instructions; an extension that is not known is refused.
TEST_F(DriverAdapters, ArchitectureReachesCompilerAndAssembler) {
  Temp_dir dir;
  dir.write("count.c",
            "#include <stdatomic.h>\natomic_int counter;\n"
            "int bump(void) { return atomic_fetch_add(&counter, 1); }\n");
  dir.write("ext.s", "  .text\n  .globl f\nf:\n  crc32b w0, w0, w1\n  ldadd w0, w1, [x2]\n  ret\n");
  struct Case {
    std::vector<std::string> flags;
    bool lse;
  };
  for (const Case& c : {Case{{"-O2"}, false}, Case{{"-O2", "-march=armv8.1-a"}, true},
                        Case{{"-O2", "-march=armv8-a+lse"}, true}, Case{{"-O2", "-mcpu=thunderx2t99"}, true}}) {
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-c", "count.c", "-o", "count.o"});
    Command_result built = run_in(dir, "orx", args);
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result code = test_support::run({test_support::program_path("dissect"), "-d", dir.file("count.o")});
    ASSERT_EQ(code.status, 0) << code.err;
    EXPECT_EQ(has(code.out, "ldaddal"), c.lse) << built.command << "\n" << code.out;
    EXPECT_EQ(has(code.out, "ldaxr"), !c.lse) << built.command << "\n" << code.out;
  }
  Command_result assembled = run_in(dir, "orx", {"-c", "-march=armv8.1-a+crc", "ext.s"});
  EXPECT_EQ(assembled.status, 0) << assembled.err;
  // Assembler source with the preprocessor runs in its assembler mode.
  dir.write("pre.S",
            "#ifndef __ASSEMBLER__\n#error not assembler\n#endif\n#define VALUE 42\n"
            "  .text\n  .globl f\nf:\n  mov x0, #VALUE  // the answer\n  ldadd w0, w1, [x2]\n  ret\n");
  Command_result preassembled = run_in(dir, "orx", {"-c", "-march=armv8.1-a", "-fno-gcse", "pre.S"});
  EXPECT_EQ(preassembled.status, 0) << preassembled.err;
  Command_result refused = run_in(dir, "orx", {"-c", "-march=armv8-a", "ext.s"});
  EXPECT_NE(refused.status, 0);
  // fp16 is clang's fullfp16, for the assembler too.
  dir.write("half.s", "  .text\n  fadd h0, h1, h2\n");
  Command_result half_assembled = run_in(dir, "orx", {"-c", "-march=armv8.2-a+fp16", "half.s"});
  EXPECT_EQ(half_assembled.status, 0) << half_assembled.err;
  Command_result no_half_assembled = run_in(dir, "orx", {"-c", "-march=armv8.2-a", "half.s"});
  EXPECT_NE(no_half_assembled.status, 0);
  // fp16 is clang's fullfp16.
  const char half_source[] =
      "#ifndef __ARM_FEATURE_FP16_SCALAR_ARITHMETIC\n#error no fp16\n#endif\n"
      "_Float16 twice(_Float16 x) { return x + x; }\n";
  Command_result half = run_in(dir, "orx", {"-c", "-O2", "-march=armv8.2-a+fp16", "-x", "c", "-"}, half_source);
  EXPECT_EQ(half.status, 0) << half.err;
  Command_result no_half = run_in(dir, "orx", {"-c", "-O2", "-march=armv8.2-a", "-x", "c", "-"}, half_source);
  EXPECT_NE(no_half.status, 0);
  for (const char* bad : {"-march=armv8-a+bogus", "-march=armv7-a", "-mcpu=no-such-cpu"}) {
    Command_result r = run_in(dir, "orx", {"-c", bad, "count.c"});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TRUE(has(r.err, "unknown")) << bad << ": " << r.err;
    EXPECT_FALSE(has(r.err, "unknown argument")) << r.err;
  }
}

// Every option of the drivers' table that the compilers are given is
// either translated for clang's compiler proper or refused by the adapter
// with its own message, never handed to clang to refuse.
TEST_F(DriverAdapters, EveryForwardedOptionCompilesOrIsRefused) {
  std::ifstream table(test_support::source_dir() + "/driver/options/options.def");
  ASSERT_TRUE(table.good());
  const std::regex row("^OPTION\\(\"(-f[^\"=]+)\", \"([^\"]*)\"(.*)\\)$");
  std::vector<std::string> c_options, cxx_options;
  for (std::string line; std::getline(table, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row) || has(m[3].str(), "arg=\"")) continue;
    std::string name = m[1], classes = m[2];
    // The driver's own (help and the like) never reach the compilers.
    if (has(classes, "Driver")) continue;
    bool c = has(classes, "Common") || has(" " + classes + " ", " C ");
    bool cxx = has(classes, "C++");
    std::vector<std::string> forms = {name};
    if (!has(m[3].str(), "no_negative"))
      forms.push_back(name.compare(0, 5, "-fno-") == 0 ? "-f" + name.substr(5) : "-fno-" + name.substr(2));
    for (const std::string& f : forms) {
      if (c)
        c_options.push_back(f);
      else if (cxx)
        cxx_options.push_back(f);
    }
  }
  ASSERT_GT(c_options.size(), 400u);
  // Joined options with a value, and the target's.
  for (const char* joined :
       {"-fvisibility=hidden", "-ffile-prefix-map=/a=/b", "-fdiagnostics-color=always", "-fdiagnostics-color=never",
        "-fmax-errors=3", "-fmessage-length=0", "-ftls-model=initial-exec", "-ffp-contract=off",
        "-fdebug-prefix-map=/a=/b", "-march=armv8.2-a", "-mcpu=cortex-a72+crypto", "-mtune=cortex-a53",
        "-mstrict-align", "-mcmodel=large", "-momit-leaf-frame-pointer", "-mfix-cortex-a53-835769",
        "-mgeneral-regs-only"})
    c_options.push_back(joined);
  for (const char* common :
       {"-fvisibility=hidden", "-fstack-protector-strong", "-fPIC", "-fno-math-errno", "-march=armv8.1-a"})
    cxx_options.push_back(common);
  // The spellings builds pass most: these must compile.
  const std::set<std::string> must = {"-fstack-protector",
                                      "-fstack-protector-strong",
                                      "-fstack-protector-all",
                                      "-fno-stack-protector",
                                      "-fvisibility=hidden",
                                      "-fsigned-char",
                                      "-funsigned-char",
                                      "-fno-math-errno",
                                      "-ffile-prefix-map=/a=/b",
                                      "-fPIC",
                                      "-fpic",
                                      "-fPIE",
                                      "-fno-strict-aliasing",
                                      "-fno-common",
                                      "-ffunction-sections",
                                      "-fdata-sections",
                                      "-fwrapv",
                                      "-fno-omit-frame-pointer",
                                      "-fdiagnostics-color=always",
                                      "-march=armv8.2-a",
                                      "-mcpu=cortex-a72+crypto",
                                      "-mgeneral-regs-only",
                                      "-fvisibility-inlines-hidden",
                                      "-fno-rtti",
                                      "-fno-exceptions"};
  Temp_dir dir;
  dir.write("a.c", "int twice(int x) { return x * 2; }\n");
  dir.write("a.cc", "template <class T> T twice(T x) { return x * 2; }\nint f(int x) { return twice(x); }\n");
  for (bool cxx : {false, true}) {
    const std::vector<std::string>& options = cxx ? cxx_options : c_options;
    const char* program = cxx ? "orx++" : "orx";
    const char* source = cxx ? "a.cc" : "a.c";
    // What the driver hands its compiler: the options it forwards.
    std::vector<std::string> all = {"-###", "-c", source};
    all.insert(all.end(), options.begin(), options.end());
    Command_result line = run_in(dir, program, all);
    // The program's path is quoted where it holds a space.
    std::string name = cxx ? "/ckern1plus" : "/ckern1";
    size_t compiler = line.err.find(name + " ");
    if (compiler == std::string::npos) compiler = line.err.find(name + "\" ");
    ASSERT_NE(compiler, std::string::npos) << line.err.substr(0, 2000);
    std::istringstream compiler_line(line.err.substr(compiler, line.err.find('\n', compiler) - compiler));
    std::set<std::string> given;
    for (std::string word; compiler_line >> word;) {
      if (word.size() > 1 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
      given.insert(word);
    }
    size_t forwarded = 0;
    for (const std::string& option : options) {
      if (!given.count(option)) continue;
      ++forwarded;
      Command_result r = run_in(dir, program, {"-c", option, source, "-o", "a.o"});
      if (must.count(option)) EXPECT_EQ(r.status, 0) << option << ": " << r.err;
      if (r.status == 0) continue;
      EXPECT_TRUE(has(r.err, cxx ? "ckern1plus: error:" : "ckern1: error:")) << option << ": " << r.err;
      EXPECT_FALSE(has(r.err, "unknown argument") || has(r.err, "invalid value")) << option << ": " << r.err;
    }
    EXPECT_GT(forwarded, cxx ? 20u : 300u) << program;
  }
}

// Macro-heavy code that clang compiles without a warning compiles without
// one under -Werror; a warning about what the user wrote still comes.
TEST_F(DriverAdapters, WarningCleanMacrosStayClean) {
  Temp_dir dir;
  dir.write("macros.c",
            "#include <stddef.h>\n#include <string.h>\n"
            "#define IS_EQ(a, b) ((a) == (b))\n#define VALID(p) ((p) != NULL)\n"
            "#define FIRST(p) (VALID(p) && (p)[0] == 'x')\n#define ASSIGN(a, b) ((a) = (b))\n"
            "#define CHECKED(x) (IS_EQ(x, x) ? (x) : 0)\n#define STATEMENT(x) do { (void)(x); } while (0);\n"
            "#define FLAG(v) ((v) & 1 || 0)\n#define EMPTY(x) if (x) ;\n#define ZERO_OK(u) ((u) >= 0u)\n"
            "static char name[8];\n"
            "int probe(int v, unsigned u) {\n  int w = v;\n  ASSIGN(w, w);\n"
            "  if (IS_EQ(v, 3)) return 1;\n  if (VALID(name)) w += FIRST(name);\n  STATEMENT(w)\n"
            "  EMPTY(v)\n  return CHECKED(w) + FLAG(v) + ZERO_OK(u) + (int)strlen(name);\n}\n");
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"-Wall", "-Wextra", "-Werror"}, {"-O2", "-Wall", "-Wextra", "-Werror", "-pedantic"}}) {
    std::vector<std::string> reference = {"clang", "--target=aarch64-linux-gnu", "-fsyntax-only"};
    reference.insert(reference.end(), flags.begin(), flags.end());
    reference.push_back(dir.file("macros.c"));
    Command_result theirs = test_support::run(reference);
    ASSERT_EQ(theirs.status, 0) << "the fixture is not warning-clean under clang:\n" << theirs.err;
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"-c", "macros.c"});
    Command_result ours = run_in(dir, "orx", args);
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.err, "");
  }
  // A system header's redefinition of the user's macro is the system's
  // business; a user header's is reported.
  mkdir(dir.file("sys").c_str(), 0755);
  dir.write("sys/redefines.h", "#define check(x) ((void)(x))\n");
  dir.write("uses.c", "#define check(x) ((void)0)\n#include <redefines.h>\nint g(int x) { check(x); return x; }\n");
  Command_result system = run_in(dir, "orx", {"-Wall", "-c", "-isystem", "sys", "uses.c"});
  EXPECT_EQ(system.status, 0) << system.err;
  EXPECT_EQ(system.err, "");
  Command_result user = run_in(dir, "orx", {"-Wall", "-c", "-I", "sys", "uses.c"});
  EXPECT_EQ(user.status, 0) << user.err;
  EXPECT_TRUE(has(user.err, "warning: \"check\" redefined")) << user.err;
  dir.write("unused.c", "#define ONE 1\nint f(void) {\n  int unused = ONE;\n  return 0;\n}\n");
  Command_result warned = run_in(dir, "orx", {"-Wall", "-c", "unused.c"});
  EXPECT_EQ(warned.status, 0);
  EXPECT_TRUE(has(warned.err, "unused.c:3:7: warning: unused variable 'unused'")) << warned.err;
}

// Messages point where the source has the fault, the debug information
// names the source file, colour is given when asked, and a fatal error
// ends the compilation.
TEST_F(DriverAdapters, DiagnosticsPointAtTheSource) {
  Temp_dir dir;
  dir.write("col.c", "#define PLUS +\nint f(int x) {\n  int y = 1;\n\treturn x PLUS  y +  ;\n}\n");
  Command_result bad = run_in(dir, "orx", {"-c", "col.c"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "col.c:4:22: error: expected expression")) << bad.err;
  Command_result colour = run_in(dir, "orx", {"-c", "-fdiagnostics-color=always", "col.c"});
  EXPECT_TRUE(has(colour.err, "\x1b[")) << colour.err;
  Command_result plain = run_in(dir, "orx", {"-c", "-fdiagnostics-color=never", "col.c"});
  EXPECT_FALSE(has(plain.err, "\x1b[")) << plain.err;

  dir.write("fatal.c", "int a;\n#include \"missing.h\"\n#error still read\nint b;\n");
  for (const std::vector<std::string>& flags : {std::vector<std::string>{"-c"}, {"-E"}}) {
    std::vector<std::string> args = flags;
    args.push_back("fatal.c");
    Command_result fatal = run_in(dir, "orx", args);
    EXPECT_EQ(fatal.status, 1);
    EXPECT_TRUE(has(fatal.err,
                    "fatal.c:2:10: fatal error: missing.h: No such file or directory\n"
                    "compilation terminated.\n"))
        << fatal.err;
    EXPECT_FALSE(has(fatal.err, "still read")) << fatal.err;
  }
  // The preprocessor's own messages take the colour too.
  Command_result coloured_fatal = run_in(dir, "orx", {"-c", "-fdiagnostics-color=always", "fatal.c"});
  EXPECT_TRUE(has(coloured_fatal.err, "fatal error:\x1b[0m missing.h")) << coloured_fatal.err;
  EXPECT_TRUE(test_support::directory_entries(dir.path()).size() == 2) << "something was left behind";

  dir.write("named.c", "int named(void) { return 1; }\n");
  for (const std::vector<std::string>& flags : {std::vector<std::string>{"-g"}, {"-g", "-save-temps"}}) {
    std::vector<std::string> args = flags;
    args.insert(args.end(), {"-c", "named.c"});
    Command_result built = run_in(dir, "orx", args);
    ASSERT_EQ(built.status, 0) << built.err;
    Command_result info =
        test_support::run({test_support::program_path("hexlens"), "--debug-dump=info", dir.file("named.o")});
    EXPECT_TRUE(std::regex_search(info.out, std::regex("DW_AT_name +: \\([a-z ]+[^)]*\\): named\\.c\n")))
        << built.command << "\n"
        << info.out;
    EXPECT_FALSE(has(info.out, "<stdin>") || has(info.out, "named.i")) << info.out;
  }
}

// The dialects in the spellings builds pass, the table's own ones, and the
// newer ones the compiler proper has.
TEST_F(DriverAdapters, DialectSpellings) {
  Temp_dir dir;
  dir.write("v.c",
            "#if __STDC_VERSION__ + 0 != VERSION\n#error wrong version\n#endif\n"
            "#if defined(__STRICT_ANSI__) != STRICT\n#error wrong strictness\n#endif\nint x;\n");
  dir.write("v.cc", "#if __cplusplus != VERSION\n#error wrong version\n#endif\nint x;\n");
  struct Case {
    const char* program;
    const char* option;
    const char* version;
    bool strict;
  };
  const Case cases[] = {
      {"orx", "-std=gnu89", "0", false},
      {"orx", "-std=gnu90", "0", false},
      {"orx", "-std=gnu99", "199901L", false},
      {"orx", "-std=gnu11", "201112L", false},
      {"orx", "-std=gnu17", "201710L", false},
      {"orx", "-std=gnu18", "201710L", false},
      {"orx", "-std=c17", "201710L", true},
      {"orx", "-std=c18", "201710L", true},
      {"orx", "-std=c11", "201112L", true},
      {"orx", "-std=corvid99", "199901L", false},
      {"orx", "-std=c89", "0", true},
      {"orx++", "-std=gnu++98", "199711L", false},
      {"orx++", "-std=gnu++11", "201103L", false},
      {"orx++", "-std=gnu++14", "201402L", false},
      {"orx++", "-std=gnu++17", "201703L", false},
      {"orx++", "-std=c++20", "202002L", true},
      {"orx++", "-std=gnu++20", "202002L", false},
      {"orx++", "-std=corvid++14", "201402L", false},
      // The names CMake gives for the 23 standards.
      {"orx", "-std=c2x", "202000L", true},
      {"orx", "-std=gnu2x", "202000L", false},
      {"orx++", "-std=c++2a", "202002L", true},
      {"orx++", "-std=gnu++2a", "202002L", false},
      {"orx++", "-std=c++2b", "202101L", true},
      {"orx++", "-std=gnu++2b", "202101L", false},
  };
  for (const Case& c : cases) {
    bool cxx = std::string(c.program) == "orx++";
    Command_result r = run_in(dir, c.program,
                              {"-c", c.option, std::string("-DVERSION=") + c.version,
                               std::string("-DSTRICT=") + (c.strict ? "1" : "0"), cxx ? "v.cc" : "v.c"});
    EXPECT_EQ(r.status, 0) << c.program << " " << c.option << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.program << " " << c.option;
  }
}

// The rest of the compilers' line: --param takes its value, -dD keeps the
// definitions in the text, -dM lists the macros alone, and traditional
// preprocessing is refused with a message.
TEST_F(DriverAdapters, ParamsDumpsAndRefusals) {
  Temp_dir dir;
  dir.write("d.c", "#define ANSWER 42\nint a = ANSWER;\n#undef ANSWER\n");
  Command_result param = run_in(dir, "orx", {"-c", "--param", "max-inline-insns-single=100", "d.c"});
  EXPECT_EQ(param.status, 0) << param.err;
  EXPECT_TRUE(exists(dir.file("d.o")));
  Command_result defines = run_in(dir, "orx", {"-E", "-dD", "d.c"});
  EXPECT_EQ(defines.status, 0) << defines.err;
  EXPECT_TRUE(has(defines.out, "#define ANSWER 42\nint a = 42;\n#undef ANSWER\n")) << defines.out;
  EXPECT_TRUE(has(defines.out, "#define __aarch64__ 1\n")) << defines.out.substr(0, 300);
  Command_result list = run_in(dir, "orx", {"-E", "-dM", "d.c"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(has(list.out, "#define __aarch64__ 1\n"));
  EXPECT_FALSE(has(list.out, "int a") || has(list.out, "ANSWER") || has(list.out, "__orx_has")) << list.out;
  Command_result prepx_list = run_in(dir, "prepx", {"-dM", "d.c"});
  EXPECT_EQ(prepx_list.out, list.out);
  dir.write("d.cc", "#define ANSWER 42\nint a = ANSWER;\n");
  Command_result cxx_list = run_in(dir, "orx++", {"-E", "-dM", "d.cc"});
  EXPECT_EQ(cxx_list.status, 0) << cxx_list.err;
  EXPECT_TRUE(has(cxx_list.out, "#define ANSWER 42\n") && has(cxx_list.out, "#define __cplusplus "));
  EXPECT_FALSE(has(cxx_list.out, "int a")) << cxx_list.out.substr(0, 300);
  Command_result traditional = run_in(dir, "orx", {"-E", "-traditional", "d.c"});
  EXPECT_EQ(traditional.status, 1);
  EXPECT_TRUE(has(traditional.err, "traditional preprocessing")) << traditional.err;
}

// Warning options as projects pass them to a compiler that presents
// itself as clang: the driver's level forms reach the compiler proper in
// its spelling, clang's own options are taken, warnings only the driver's
// table has are dropped, and each case ends as clang ends it.
TEST_F(DriverAdapters, WarningOptionsAsClangTakesThem) {
  Temp_dir dir;
  dir.write("clean.c", "#include <stdio.h>\nint main(void) { printf(\"%d\\n\", 1); return 0; }\n");
  dir.write("format.c", "#include <stdio.h>\nint main(void) { printf(\"%d\\n\", \"x\"); return 0; }\n");
  dir.write("fall.c", "int f(int x) { switch (x) { case 1: x++; case 2: return x; } return 0; }\n");
  dir.write("shift.c", "int s = 2 << 31;\n");
  dir.write("unused.c", "static const int unused = 3;\n");
  dir.write("comma.c", "int f(int a, int b) { return a = 1, b; }\n");
  dir.write("short.c", "int f(long x) { return x; }\n");
  dir.write("clean.cc", "struct A { virtual ~A(); virtual void f(); };\nA::~A() {}\nvoid A::f() {}\n");
  dir.write("vtable.cc", "struct A { virtual void f() {} };\nA* make() { return new A; }\n");
  struct Case {
    const char* program;
    std::vector<std::string> options;
    const char* source;
    int status;
    const char* message;  // "" for no output at all
  };
  const Case cases[] = {
      {"orx", {"-Wformat", "-Werror=format-security", "-Werror"}, "clean.c", 0, ""},
      {"orx", {"-Wformat"}, "format.c", 0, "[-Wformat]"},
      {"orx", {"-Wno-format"}, "format.c", 0, ""},
      {"orx", {"-Wformat=2", "-Werror"}, "format.c", 1, "[-Werror,-Wformat]"},
      {"orx", {"-Wimplicit-fallthrough"}, "fall.c", 0, "[-Wimplicit-fallthrough]"},
      {"orx", {"-Wextra", "-Wno-implicit-fallthrough", "-Werror"}, "fall.c", 0, ""},
      {"orx", {"-Wshift-overflow", "-Werror"}, "shift.c", 1, "[-Werror,-Wshift-overflow]"},
      {"orx", {"-Wno-shift-overflow", "-Werror"}, "shift.c", 0, ""},
      {"orx", {"-Wunused-const-variable"}, "unused.c", 0, "[-Wunused-const-variable]"},
      {"orx", {"-Wcomma", "-Werror"}, "comma.c", 1, "[-Werror,-Wcomma]"},
      {"orx", {"-Wshorten-64-to-32"}, "short.c", 0, "[-Wshorten-64-to-32]"},
      {"orx", {"-Wmissing-variable-declarations", "-Wdocumentation", "-Wextra-semi", "-Werror"}, "clean.c", 0, ""},
      {"orx", {"-Wlogical-op", "-Wduplicated-cond", "-Wno-aggressive-loop-optimizations", "-Werror"}, "clean.c", 0, ""},
      // DWARF 5 line tables of preprocessed text: no checksum notes.
      {"orx", {"-gdwarf-5", "-O2"}, "fall.c", 0, ""},
      {"orx", {"-gdwarf-5", "-save-temps"}, "format.c", 0, "[-Wformat]"},
      {"orx", {"-gdwarf-5", "-pipe", "-Werror"}, "clean.c", 0, ""},
      {"orx++", {"-Weverything", "-Wno-c++98-compat", "-Werror"}, "clean.cc", 0, ""},
      {"orx++", {"-Wweak-vtables"}, "vtable.cc", 0, "[-Wweak-vtables]"},
      {"orx++", {"-Wformat", "-Wlogical-op", "-Werror"}, "clean.cc", 0, ""},
      // A misspelt warning, and the negative forms of the pass-on options,
      // are no options at all.
      {"orx", {"-Wcommaa"}, "clean.c", 1, "unrecognized command line option"},
      {"orx", {"-Wno-p,-DX"}, "clean.c", 1, "unrecognized command line option"},
      {"orx", {"-Wno-a,-X"}, "clean.c", 1, "unrecognized command line option"},
      {"orx", {"-Wno-l,--no-such-option"}, "clean.c", 1, "unrecognized command line option"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.source, "-o", "out.o"});
    Command_result r = run_in(dir, c.program, args);
    EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
    if (*c.message)
      EXPECT_TRUE(has(r.err, c.message)) << r.command << "\n" << r.err;
    else
      EXPECT_EQ(r.err, "") << r.command;
    EXPECT_FALSE(has(r.err, "unknown warning option") || has(r.err, "did you mean '-Wno-p,")) << r.err;
  }
}

// Unwind tables are the default in C and in C++ without exceptions: a C++
// exception thrown through a C callback is caught, backtrace() walks the
// C frames, and the macro of CFI directives is defined;
// -fno-asynchronous-unwind-tables turns them off.
TEST_F(DriverAdapters, UnwindTablesByDefault) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  dir.write("walk.c",
            "#include <execinfo.h>\n"
            "#ifndef __GCC_HAVE_DWARF2_CFI_ASM\n#error no CFI macro\n#endif\n"
            "void each(void (*f)(int), int n) { for (int i = 0; i < n; ++i) f(i); }\n"
            "__attribute__((noinline)) int depth3(void) { void* b[16]; return backtrace(b, 16); }\n"
            "__attribute__((noinline)) int depth2(void) { return depth3() + 0; }\n"
            "__attribute__((noinline)) int depth1(void) { return depth2() + 0; }\n");
  dir.write("main.cc",
            "#include <cstdio>\n#include <stdexcept>\n"
            "extern \"C\" void each(void (*)(int), int);\nextern \"C\" int depth1();\n"
            "static void visit(int i) { if (i == 2) throw std::runtime_error(\"stop\"); }\n"
            "int main() {\n  try { each(visit, 5); } catch (const std::exception& e) { std::printf(\"caught %s\\n\", "
            "e.what()); }\n"
            "  std::printf(\"frames %s\\n\", depth1() >= 4 ? \"deep\" : \"shallow\");\n}\n");
  Command_result c = run_in(dir, "orx", {"-c", "-O2", "walk.c"});
  ASSERT_EQ(c.status, 0) << c.err;
  Command_result cxx = run_in(dir, "orx++", {"-O2", "main.cc", "walk.o", "-o", "walk"});
  ASSERT_EQ(cxx.status, 0) << cxx.err;
  Command_result ran = test_support::run_aarch64(dir.file("walk"));
  EXPECT_EQ(ran.out, "caught stop\nframes deep\n") << ran.err;
  // The sections themselves, as the project's reader lists them.
  dir.write("leaf.c", "int leaf(int x) { return x + 1; }\n");
  dir.write("leaf.cc", "int leaf(int x) { return x + 1; }\n");
  struct Case {
    const char* program;
    std::vector<std::string> options;
    bool tables;
  };
  for (const Case& k : {Case{"orx", {}, true}, Case{"orx++", {"-fno-exceptions"}, true},
                        Case{"orx", {"-fno-asynchronous-unwind-tables"}, false},
                        Case{"orx", {"-funwind-tables", "-fno-unwind-tables"}, true}}) {
    bool cxx_source = std::string(k.program) == "orx++";
    std::vector<std::string> args = {"-c", "-O2"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.insert(args.end(), {cxx_source ? "leaf.cc" : "leaf.c", "-o", "leaf.o"});
    Command_result built = run_in(dir, k.program, args);
    ASSERT_EQ(built.status, 0) << built.err;
    Command_result sections = test_support::run({test_support::program_path("hexlens"), "-S", dir.file("leaf.o")});
    EXPECT_EQ(has(sections.out, ".eh_frame"), k.tables) << built.command << "\n" << sections.out;
    std::vector<std::string> listed = {"-dM", "-E"};
    listed.insert(listed.end(), k.options.begin(), k.options.end());
    listed.push_back(cxx_source ? "leaf.cc" : "leaf.c");
    Command_result macros = run_in(dir, k.program, listed);
    EXPECT_EQ(has(macros.out, "#define __GCC_HAVE_DWARF2_CFI_ASM 1\n"), k.tables) << macros.command;
  }
}

// What Debian's and CMake's flags for arm64 ask that clang 14 takes: the
// Armv9 architectures, the memory tagging extension and branch
// protection (the code signs its return address and marks its branch
// targets, and runs); C++ announces deprecated features.
TEST_F(DriverAdapters, TargetOptionsAndMissingRuntimes) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  dir.write("p.c",
            "#include <stdio.h>\nint twice(int x);\n"
            "int main(void) { printf(\"%d\\n\", twice(21)); return 0; }\n");
  dir.write("t.c", "int twice(int x) { return x * 2; }\n");
  // Silent, as clang is: a level the compiler proper does not know would
  // be warned about and ignored.
  for (const char* option :
       {"-march=armv9-a", "-march=armv9.1-a", "-march=armv9.2-a", "-march=armv9.3-a", "-march=armv8.5-a+memtag"}) {
    Command_result r = run_in(dir, "orx", {"-c", option, "t.c"});
    EXPECT_EQ(r.status, 0) << option << ": " << r.err;
    EXPECT_EQ(r.err, "") << option;
  }
  Command_result text = run_in(dir, "orx", {"-S", "-O2", "-mbranch-protection=standard", "p.c", "-o", "-"});
  ASSERT_EQ(text.status, 0) << text.err;
  // Signing and authenticating the return address.
  EXPECT_TRUE(has(text.out, "hint\t#25") && has(text.out, "hint\t#29")) << text.out;
  Command_result built = run_in(dir, "orx", {"-O2", "-mbranch-protection=standard", "p.c", "t.c", "-o", "p"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(test_support::run_aarch64(dir.file("p")).out, "42\n");
  Command_result bad = run_in(dir, "orx", {"-c", "-mbranch-protection=pac-ret+bti+sideways", "t.c"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "unknown value 'pac-ret+bti+sideways' for -mbranch-protection")) << bad.err;
  dir.write("d.cc", "int x;\n");
  EXPECT_TRUE(has(run_in(dir, "orx++", {"-dM", "-E", "d.cc"}).out, "#define __DEPRECATED 1\n"));
  EXPECT_FALSE(has(run_in(dir, "orx++", {"-dM", "-E", "-Wno-deprecated", "d.cc"}).out, "__DEPRECATED"));
}

// Runtimes this toolchain lacks, and link-time optimisation, are refused
// by every driver with one message naming no file, before any program
// starts: on a compile, on a link of objects only and on both at once.
// Nothing is written; -fno-lto after -flto takes it back, and alone asks
// nothing of the link.
TEST_F(DriverAdapters, MissingRuntimesRefusedOnEveryLine) {
  const struct {
    std::vector<std::string> options;
    const char* message;
  } refusals[] = {
      {{"-fsanitize=address"}, "the sanitizers ('-fsanitize=address') are not supported by this compiler"},
      {{"-fsanitize=undefined"}, "the sanitizers ('-fsanitize=undefined') are not supported by this compiler"},
      {{"-fopenmp"}, "OpenMP and OpenACC ('-fopenmp') are not supported by this compiler"},
      {{"-fopenacc"}, "OpenMP and OpenACC ('-fopenacc') are not supported by this compiler"},
      {{"--coverage"}, "profiling and coverage instrumentation ('-coverage') are not supported by this compiler"},
      {{"-fprofile-arcs"},
       "profiling and coverage instrumentation ('-fprofile-arcs') are not supported by this compiler"},
      {{"-fprofile-generate"},
       "profiling and coverage instrumentation ('-fprofile-generate') are not supported by this compiler"},
      {{"-flto"}, "link-time optimisation is not supported by this compiler"},
      {{"-fno-lto", "-flto=auto"}, "link-time optimisation is not supported by this compiler"},
  };
  const struct {
    const char* program;
    const char* source;
    const char* text;
  } drivers[] = {{"orx", "s.c", "int f(void) { return 1; }\n"},
                 {"orx++", "s.cc", "int f() { return 1; }\n"},
                 {"orxfortran", "s.f90", "subroutine f\nend subroutine\n"}};
  Temp_dir dir;
  dir.write("m.c", "int main(void) { return 0; }\n");
  ASSERT_EQ(run_in(dir, "orx", {"-c", "m.c"}).status, 0);
  for (const auto& d : drivers) {
    dir.write(d.source, d.text);
    const std::vector<std::string> before = test_support::directory_entries(dir.path());
    const std::vector<std::vector<std::string>> lines = {
        {"-c", d.source}, {"m.o", "-o", "x"}, {d.source, "m.o", "-o", "x"}, {"-S", d.source}};
    for (const auto& r : refusals)
      for (const auto& line : lines) {
        std::vector<std::string> args = r.options;
        args.insert(args.end(), line.begin(), line.end());
        Command_result result = run_in(dir, d.program, args);
        EXPECT_EQ(result.status, 1) << result.command;
        EXPECT_EQ(result.err, std::string(d.program) + ": error: " + r.message + "\n") << result.command;
        EXPECT_EQ(test_support::directory_entries(dir.path()), before) << result.command;
      }
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-flto", "-fno-lto", "m.o", "-o", "x"}, {"-fno-lto", "m.o", "-o", "x"}}) {
    Command_result linked = run_in(dir, "orx", args);
    EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_TRUE(exists(dir.file("x"))) << linked.command;
    unlink(dir.file("x").c_str());
  }
}

// -gsplit-dwarf: each object keeps its skeleton and names its .dwo, which
// holds the rest; the program runs, and satchel packages the two .dwo
// files of a two-file program, both units read back from the package.
// A file that is not an object is refused with nothing written.
TEST_F(DriverAdapters, SplitDebuggingInformation) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  Temp_dir dir;
  mkdir(dir.file("obj").c_str(), 0755);
  dir.write("main.c", "int twice(int x);\nint main(void) { return twice(21) - 42; }\n");
  dir.write("twice.c", "int twice(int x) { return 2 * x; }\n");
  Command_result m = run_in(dir, "orx", {"-g", "-gsplit-dwarf", "-O1", "-c", "main.c"});
  ASSERT_EQ(m.status, 0) << m.err;
  Command_result t = run_in(dir, "orx", {"-g", "-gsplit-dwarf", "-c", "twice.c", "-o", "obj/twice.o"});
  ASSERT_EQ(t.status, 0) << t.err;
  ASSERT_TRUE(exists(dir.file("main.dwo")) && exists(dir.file("obj/twice.dwo")));
  std::string hexlens = test_support::program_path("hexlens");
  for (const char* object : {"main.o", "obj/twice.o"}) {
    Command_result sections = test_support::run({hexlens, "-S", dir.file(object)});
    EXPECT_TRUE(has(sections.out, ".debug_info") && !has(sections.out, ".dwo")) << object << "\n" << sections.out;
    Command_result info = test_support::run({hexlens, "--debug-dump=info", dir.file(object)});
    EXPECT_TRUE(has(info.out, "dwo")) << object << "\n" << info.out;
  }
  Command_result dwo = test_support::run({hexlens, "-S", dir.file("main.dwo")});
  EXPECT_TRUE(has(dwo.out, ".debug_info.dwo") && has(dwo.out, ".debug_abbrev.dwo") && !has(dwo.out, ".text"))
      << dwo.out;
  Command_result linked = run_in(dir, "orx", {"main.o", "obj/twice.o", "-o", "prog"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(test_support::run_aarch64(dir.file("prog")).status, 0);
  Command_result packaged = test_support::run({test_support::program_path("satchel"), "-o", dir.file("prog.dwp"),
                                               dir.file("main.dwo"), dir.file("obj/twice.dwo")});
  ASSERT_EQ(packaged.status, 0) << packaged.err;
  Command_result units = test_support::run({hexlens, "--debug-dump=info", dir.file("prog.dwp")});
  EXPECT_TRUE(has(units.out, "): main.c") && has(units.out, "): twice.c") && has(units.out, "): twice")) << units.out;
  // Not an object: refused, and the file left as it was.
  std::string kelvane = test_support::program_path("orx");
  kelvane = kelvane.substr(0, kelvane.rfind("/bin/")) + "/libexec/orx/aarch64-veltra-linux/1.0.0/kelvane";
  dir.write("junk.o", std::string("\x7f"
                                  "ELF\x02\x01\x01",
                                  7) +
                          std::string(80, '\xff'));
  for (const std::vector<std::string>& args : {std::vector<std::string>{kelvane, "--strip-dwo", dir.file("junk.o")},
                                               {kelvane, "--extract-dwo", dir.file("junk.o"), dir.file("junk.dwo")}}) {
    Command_result r = test_support::run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "kelvane: error:")) << r.err;
  }
  EXPECT_FALSE(exists(dir.file("junk.dwo")));
  EXPECT_EQ(test_support::read_file(dir.file("junk.o")).size(), 87u);
}

// Every file and link under ROOT, each as its path below ROOT ("/bin/orx");
// links are not followed.
std::set<std::string> files_under(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_symlink() || !entry.is_directory()) files.insert(entry.path().string().substr(root.size()));
  return files;
}

// The words that run a command in a mount namespace of its own in which each
// of FILES reads as EMPTY, an empty file: what a machine without them sees.
// Empty when the namespace cannot be made here, with the reason in WHY.
std::vector<std::string> hiding(const std::vector<std::string>& files, const std::string& empty, std::string& why) {
  std::string script = "set -e\n";
  for (const std::string& file : files)
    script += "mount --bind " + test_support::shell_quote(empty) + " " + test_support::shell_quote(file) + "\n";
  std::vector<std::string> words = {"unshare", "--mount", "sh", "-c", script + "exec \"$@\"", "sh"};
  if (!test_support::have_tool("unshare")) {
    why = "no unshare here";
    return {};
  }
  std::vector<std::string> probe = words;
  probe.insert(probe.end(), {"sh", "-c", "test ! -s \"$0\"", files.empty() ? empty : files[0]});
  Command_result probed = test_support::run(probe);
  if (probed.status != 0) {
    why = "no private mount namespace here: " + probed.err;
    return {};
  }
  return words;
}

// The installed tree holds what the drivers start and the CMake toolchain
// files: its drivers build and run C, C++ and Fortran programs as the build
// tree's do, also under a prefix whose path holds a space, and a CMake
// project builds with the installed toolchain file alone. It is staged as a
// package build stages it (DESTDIR) and used from there, another place than
// its prefix: the manifest lists exactly the files staged, by their prefix
// paths, and every link of the runtime directory stays inside the tree or
// names a file of an installed Debian package, so the drivers build their
// programs with the build tree's own runtime files out of sight.
TEST_F(DriverAdapters, InstalledDriversWork) {
  TOOLCHAIN_REQUIRE_AARCH64_RUNTIME();
  std::string build = test_support::program_path("orx");
  build = build.substr(0, build.rfind("/bin/"));
  Temp_dir dir;
  std::string destination = dir.file("pre fix/inst");
  std::string stage = dir.file("stage");
  std::string prefix = stage + destination;
  std::string machine = "/lib/orx/aarch64-veltra-linux/1.0.0/";
  // The files the build tree's Fortran runtime links name, which the
  // install must carry: an older install left links to them where the
  // runtime goes, and the drivers build below with them out of sight.
  const char* const fortran_runtime[] = {"liborxfortran.a", "liborxfortran_main.a", "liborxfortran_decimal.a"};
  std::vector<std::string> runtime_files;
  for (const char* name : fortran_runtime) {
    std::error_code ec;
    std::string target = std::filesystem::canonical(build + machine + name, ec).string();
    if (ec) continue;
    runtime_files.push_back(target);
    std::filesystem::create_directories(prefix + machine);
    std::filesystem::create_symlink(target, prefix + machine + name);
  }
  // Installed as the default component, whose manifest has a name of its
  // own: the build's install_manifest.txt, a user's install, stays as it is.
  std::string manifest = build + "/install_manifest.txt";
  std::string manifest_before = exists(manifest) ? test_support::read_file(manifest) : "(none)";
  Command_result installed = test_support::run(
      {"cmake", "--install", build, "--prefix", destination, "--component", "Unspecified"}, "", {"DESTDIR=" + stage});
  ASSERT_EQ(installed.status, 0) << installed.err;
  std::string listed = test_support::read_file(build + "/install_manifest_Unspecified.txt");
  unlink((build + "/install_manifest_Unspecified.txt").c_str());
  EXPECT_EQ(exists(manifest) ? test_support::read_file(manifest) : "(none)", manifest_before);
  EXPECT_FALSE(exists(destination)) << "installed outside DESTDIR";
  std::set<std::string> in_manifest;
  size_t manifest_lines = 0;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line); ++manifest_lines) {
    EXPECT_EQ(line.rfind(destination + "/", 0), 0u) << "not a path under the prefix: " << line;
    in_manifest.insert(line.substr(std::min(line.size(), destination.size())));
  }
  EXPECT_EQ(manifest_lines, in_manifest.size()) << "a file listed twice:\n" << listed;
  EXPECT_EQ(in_manifest, files_under(prefix));
  for (const char* file : {"/bin/quarry", "/bin/ld.quarry", "/bin/orx", "/share/orx/cmake/orx-aarch64.cmake",
                           "/share/orx/cmake/orx-fortran-rules.cmake", "/share/orx/cmake/orx-c-rules.cmake",
                           "/lib/orx/aarch64-veltra-linux/1.0.0/crt1.o"})
    EXPECT_TRUE(in_manifest.count(file)) << file << " is not in the manifest:\n" << listed;
  char link[64] = {};
  EXPECT_EQ(readlink((prefix + "/bin/ld.quarry").c_str(), link, sizeof link - 1), 6);
  EXPECT_STREQ(link, "quarry");
  bool dpkg = test_support::have_tool("dpkg-query");
  for (const std::string& file : files_under(prefix + "/lib/orx")) {
    std::string path = prefix + "/lib/orx" + file;
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(path, ec).string();
    if (ec) continue;
    if (target[0] != '/') {
      std::string inside =
          std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path() / target).string();
      EXPECT_EQ(inside.rfind(prefix + "/", 0), 0u) << file << " -> " << target << " leaves the installed tree";
      EXPECT_TRUE(exists(inside)) << file << " -> " << target;
    } else if (dpkg) {
      EXPECT_EQ(test_support::run({"dpkg-query", "-S", target}).status, 0)
          << file << " -> " << target << " is no file of an installed package";
    }
  }
  for (const char* name : fortran_runtime)
    if (exists(prefix + machine + name))
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(prefix + machine + name))) << name;
  std::string why_not_hidden;
  std::vector<std::string> hidden = hiding(runtime_files, dir.write("empty", ""), why_not_hidden);
  dir.write("hello.c", hello);
  dir.write("hello.cc", "#include <iostream>\nint main() { std::cout << \"hello from orx++\" << std::endl; }\n");
  dir.write("hello.f90", "program hello\n  print '(A)', 'hello from orxfortran'\nend program hello\n");
  struct Case {
    const char* driver;
    const char* source;
    const char* output;
  };
  std::vector<Case> cases = {{"orx", "hello.c", "hello from orx\n"}, {"orx++", "hello.cc", "hello from orx++\n"}};
  bool fortran = FORTRAN_COMPILER[0] != 0 && exists(prefix + "/lib/orx/aarch64-veltra-linux/1.0.0/liborxfortran.a");
  if (fortran) cases.push_back({"orxfortran", "hello.f90", "hello from orxfortran\n"});
  for (const Case& c : cases) {
    std::vector<std::string> command = hidden;
    command.insert(command.end(), {"sh", "-c", "cd \"$0\" && exec \"$1\"/bin/\"$2\" \"$3\" -o hello", dir.path(),
                                   prefix, c.driver, c.source});
    Command_result built = test_support::run(
        command, "", {"LC_ALL=C", "TMPDIR=" + dir.path(), "COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
    ASSERT_EQ(built.status, 0) << built.command << "\n" << built.err;
    Command_result ran = test_support::run_aarch64(dir.file("hello"));
    EXPECT_EQ(ran.out, c.output) << ran.err;
  }
  // A CMake project with the installed toolchain file and no more: the
  // compilers identified with their implicit libraries, the programs built
  // (with precompiled headers, an imported target whose headers are the
  // C library's own, and, with Fortran, a C main program over a Fortran
  // library) and run under the emulator CMake is told of.
  mkdir(dir.file("project").c_str(), 0755);
  dir.write("project/pre.h", "#define PRE 7\nstatic inline int pre(void) { return PRE; }\n");
  dir.write("project/pch.c", "#include <stdio.h>\nint main(void) { printf(\"%d\\n\", pre() + PRE); return 0; }\n");
  dir.write("project/pre.hpp", "#include <string>\ninline std::string pre() { return \"from the header\"; }\n");
  dir.write("project/pch.cc",
            "#include <cstdlib>\n#include <cstdio>\nint main() { std::puts(pre().c_str()); return EXIT_SUCCESS; }\n");
  dir.write("project/num.f90",
            "integer function twice(n) bind(c)\n  integer, value :: n\n  twice = 2 * n\nend function\n");
  dir.write("project/cmain.c",
            "#include <stdio.h>\nint twice(int);\nint main(void) { printf(\"%d\\n\", twice(21)); }\n");
  dir.write(
      "project/CMakeLists.txt",
      std::string("cmake_minimum_required(VERSION 3.16)\nproject(hello C CXX") + (fortran ? " Fortran" : "") +
          ")\nset(CMAKE_C_STANDARD 11)\n"
          "set(CMAKE_CXX_STANDARD 17)\nadd_executable(hello ../hello.c)\nadd_executable(hellocc ../hello.cc)\n"
          "foreach(l C CXX Fortran)\n  message(STATUS \"implicit ${l}: ${CMAKE_${l}_IMPLICIT_LINK_LIBRARIES}\")\n"
          "endforeach()\n"
          "add_library(sysheaders INTERFACE IMPORTED)\n"
          "set_target_properties(sysheaders PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${AARCH64_SYSROOT}/include)\n"
          "add_executable(pchc pch.c)\ntarget_precompile_headers(pchc PRIVATE pre.h)\n"
          "add_executable(pchcc pch.cc)\ntarget_precompile_headers(pchcc PRIVATE pre.hpp)\n"
          "target_link_libraries(pchcc PRIVATE sysheaders)\n" +
          (fortran ? "add_library(num STATIC num.f90)\nadd_executable(cmain cmain.c)\n"
                     "target_link_libraries(cmain PRIVATE num)\n"
                   : ""));
  Command_result configured = test_support::run(
      {"cmake", "-S", dir.file("project"), "-B", dir.file("project/build"), "-G", "Ninja",
       "-DCMAKE_TOOLCHAIN_FILE=" + prefix + "/share/orx/cmake/orx-aarch64.cmake"},
      "", {"CC", "CXX", "CFLAGS", "CXXFLAGS", "LDFLAGS", "COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  // CMake read the libraries off the link lines the drivers show.
  EXPECT_TRUE(has(configured.out, "implicit C: orx;")) << configured.out;
  EXPECT_TRUE(has(configured.out, "implicit CXX: plusrt;")) << configured.out;
  if (fortran) EXPECT_TRUE(has(configured.out, "liborxfortran_main.a;")) << configured.out;
  Command_result made = test_support::run({"cmake", "--build", dir.file("project/build"), "--verbose"}, "",
                                          {"COMPILER_PATH", "LIBRARY_PATH", "ORX_EXEC_PREFIX"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  // The C library's headers are system headers already: no -isystem puts
  // them before the C++ library's.
  EXPECT_FALSE(has(made.out, "-isystem")) << made.out;
  EXPECT_EQ(test_support::run_aarch64(dir.file("project/build/hello")).out, "hello from orx\n");
  EXPECT_EQ(test_support::run_aarch64(dir.file("project/build/hellocc")).out, "hello from orx++\n");
  EXPECT_EQ(test_support::run_aarch64(dir.file("project/build/pchc")).out, "14\n");
  EXPECT_EQ(test_support::run_aarch64(dir.file("project/build/pchcc")).out, "from the header\n");
  for (const char* pch :
       {"project/build/CMakeFiles/pchc.dir/cmake_pch.h.gch", "project/build/CMakeFiles/pchcc.dir/cmake_pch.hxx.gch"})
    EXPECT_EQ(exists(dir.file(pch)) ? test_support::read_file(dir.file(pch)).substr(0, 4) : "", "CPCH") << pch;
  if (fortran) EXPECT_EQ(test_support::run_aarch64(dir.file("project/build/cmain")).out, "42\n");

  Command_result preprocessed =
      test_support::run({prefix + "/bin/prepx", dir.file("hello.c")}, "", {"COMPILER_PATH", "ORX_EXEC_PREFIX"});
  EXPECT_EQ(preprocessed.status, 0) << preprocessed.err;
  EXPECT_TRUE(has(preprocessed.out, "puts(\"hello from orx\");"));
  if (!fortran) GTEST_SKIP() << "the Fortran program: no flang-new-16 or no AArch64 Fortran runtime in the install";
  if (hidden.empty())
    GTEST_SKIP() << "the programs were built with the build tree's runtime in sight: " << why_not_hidden;
}

// The C compiler's preprocessor warnings follow -Werror, -w, -pedantic-errors
// and the warning options the reader keeps, as the compiler proper's own
// do; a system header's warnings stay out of it.
TEST_F(DriverAdapters, PreprocessorWarningsFollowWarningOptions) {
  Temp_dir dir;
  dir.write("w.c", "#include <stdio.h>\nint x;\n#warning left in\n#if FOO\n#endif\n");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string message;  // on standard error; empty: nothing
  };
  const Case cases[] = {
      {{}, 0, "w.c:3:2: warning: #warning left in\n"},
      {{"-Werror"}, 1, "w.c:3:2: error: #warning left in\n"},
      {{"-Werror", "-Wno-error"}, 0, "w.c:3:2: warning: #warning left in\n"},
      {{"-w"}, 0, ""},
      {{"-w", "-Werror"}, 0, ""},
      {{"-Wundef"},
       0,
       "w.c:3:2: warning: #warning left in\nw.c:4:5: warning: \"FOO\" is not defined, evaluates to 0\n"},
      {{"-Wundef", "-Wno-undef"}, 0, "w.c:3:2: warning: #warning left in\n"},
      {{"-pedantic-errors"}, 1, "w.c:3:2: error: #warning is a ORX extension\nw.c:3:2: warning: #warning left in\n"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-c", "-E"}) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {mode, "w.c", "-o", "w.out"});
      Command_result r = run_in(dir, "orx", args);
      EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
      EXPECT_EQ(r.err, c.message) << r.command;
      // A failed run leaves no output behind.
      if (c.status) EXPECT_FALSE(exists(dir.file("w.out"))) << r.command;
      unlink(dir.file("w.out").c_str());
    }
  }
}

// The compilers proper answer the listing requests the driver hands them
// on its dummy input: the listing, no error about that input, no files left.
TEST_F(DriverAdapters, CompilersProperListOptions) {
  struct Case {
    const char* driver;
    std::vector<std::string> args;
    int status;
    std::string out;  // a line the listing holds
    std::string err;  // what standard error holds, quotes aside; empty: nothing
  };
  const Case cases[] = {
      {"orx", {"--help=warnings"}, 0, "The following options control compiler warning messages:\n", ""},
      {"orx++", {"--help=c++"}, 0, "The following options are supported by the language C++:\n", ""},
      {"orx", {"-v", "--help"}, 0, "The following options are language-independent:\n", ""},
      {"orx", {"--help=foo"}, 0, "", "ckern1: warning: unrecognized argument to --help= option: "},
      {"orx", {"--help=^"}, 1, "", "ckern1: error: missing argument to "},
  };
  for (const Case& c : cases) {
    Temp_dir dir;
    Command_result r = run_in(dir, c.driver, c.args);
    EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
    if (!c.out.empty()) EXPECT_TRUE(has(r.out, c.out)) << r.command << "\n" << r.out;
    if (c.err.empty() && c.args[0] != "-v")  // -v echoes the commands
      EXPECT_EQ(r.err, "") << r.command;
    else
      EXPECT_TRUE(has(r.err, c.err)) << r.command << "\n" << r.err;
    if (c.args[0] != "-v") EXPECT_FALSE(has(r.err, "help-dummy")) << r.command << "\n" << r.err;
    EXPECT_TRUE(test_support::directory_entries(dir.path()).empty()) << r.command;
  }
}

}  // namespace
