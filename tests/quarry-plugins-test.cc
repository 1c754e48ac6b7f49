// Link-time plug-ins and raw binary input in whole links. The plug-in is the
// project's logging test plug-in: the tests read its log for what the
// linker handed over (the transfer vector, the claims, the resolutions, the
// section queries) and run the programs the links make. Raw binary inputs
// are linked into programs that print their bytes' size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::program_path;
using test_support::quarry;
using test_support::read_file;
using test_support::Temp_dir;

const char plugin[] = TEST_PLUGIN_PATH;

// The compiler's optimiser runs its own threads in a library the thread
// sanitizer does not see into, and it reports their locking as races.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLUGINS_TEST_UNDER_TSAN
#endif
#endif
#ifdef PLUGINS_TEST_UNDER_TSAN
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif

// A link that failed because clang's link-time optimiser is not installed.
bool optimiser_missing(const Command_result& linked) {
  return linked.status != 0 && linked.err.find("could not load plugin library") != std::string::npos;
}

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return test_support::freestanding_c_object(dir, source, name);
}

std::vector<std::string> log_lines(const std::string& path, const std::string& prefix) {
  std::vector<std::string> found;
  std::string text = read_file(path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    at = end + 1;
  }
  return found;
}

std::string first_line(const std::string& path, const std::string& prefix) {
  std::vector<std::string> found = log_lines(path, prefix);
  return found.empty() ? std::string() : found[0];
}

// The vector holds the message callback, the versions, the output kind and
// name, one entry per option, the callbacks and the end, in that order; the
// output kind follows -r, -shared and -pie in that order of precedence.
TEST(QuarryPlugins, TransferVectorOrderAndOutputKind) {
  Temp_dir dir;
  std::string start = c_object(
      dir, std::string(test_support::exit_with_main_value_c) + "int main_value(void) { return 0; }\n", "start");
  const std::string fixed = " 5 6 7 8 12 18 13 9 25 28 10 14 16 19 20 21 22 23 24 26 27 29 30 32 0";
  struct Case {
    std::vector<std::string> options;
    int extra_plugin_options;
    int kind;
  } cases[] = {
      {{"-static"}, 0, 1}, {{"-static"}, 2, 1}, {{"-shared"}, 0, 2}, {{"-pie"}, 0, 3}, {{"-r"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::string log = dir.file("vector.log");
    unlink(log.c_str());
    std::string out = dir.file("out");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", out, "--plugin", plugin, "--plugin-opt", "log=" + log});
    for (int i = 0; i < c.extra_plugin_options; ++i)
      args.insert(args.end(), {"--plugin-opt", "extra" + std::to_string(i)});
    args.push_back(start);
    Command_result linked = quarry(args);
    SCOPED_TRACE(linked.command);
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::string options = " 4";
    for (int i = 0; i < c.extra_plugin_options; ++i) options += " 4";
    EXPECT_EQ(first_line(log, "vector:"), "vector: 11 1 2 3 15" + options + fixed);
    EXPECT_EQ(first_line(log, "versions"), "versions 1 114 kind " + std::to_string(c.kind) + " output " + out);
    EXPECT_EQ(log_lines(log, "cleanup").size(), 1u);
  }
}

// A -T script's OPTION commands load a plug-in and pass it options as the
// command line would.
TEST(QuarryPlugins, ScriptOptionLoadsAPlugin) {
  Temp_dir dir;
  std::string start = c_object(
      dir, std::string(test_support::exit_with_main_value_c) + "int main_value(void) { return 0; }\n", "start");
  std::string log = dir.file("script.log");
  std::string script = dir.write(
      "plugin.ld", "OPTION(\"--plugin=" + std::string(plugin) + "\")\nOPTION(\"--plugin-opt=log=" + log + "\")\n");
  Command_result linked = quarry({"-static", "-o", dir.file("out"), start, "-T", script});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(first_line(log, "option "), "option log=" + log);
  EXPECT_EQ(log_lines(log, "all_symbols_read").size(), 1u);
}

struct Claim_link {
  Temp_dir dir;
  std::string start, user, real, fake;
};

// main_value() calls value(), which the claimed file promises and the file
// the plug-in adds at all-symbols-read defines.
void make_claim_link(Claim_link* l) {
  l->start = c_object(l->dir, test_support::exit_with_main_value_c, "start");
  l->user = c_object(l->dir, "int value(void);\nint main_value(void) { return value(); }\n", "user");
  l->real = c_object(l->dir, "int value(void) { return 42; }\nint spare(void) { return 1; }\n", "real");
  l->fake = l->dir.write("lib.fake", "def value\ndef spare\nundef helper_nobody_defines\n");
}

// A claimed file's symbols join the resolution: value() is needed by a
// real object (2), spare() only by plug-in objects (3, exported 9 with
// -shared under version 3). The added file replaces the placeholders and
// the program runs; the output is the same with threads.
TEST(QuarryPlugins, ClaimedFileIsReplacedByTheAddedInput) {
  TOOLCHAIN_REQUIRE_QEMU();
  Claim_link l;
  make_claim_link(&l);
  std::string log = l.dir.file("claim.log");
  std::string outputs[2];
  for (int threads = 0; threads < 2; ++threads) {
    unlink(log.c_str());
    std::string exe = l.dir.file("prog" + std::to_string(threads));
    std::vector<std::string> args{
        "-static",    "-o",           exe,           "--plugin",     plugin,          "--plugin-opt",
        "log=" + log, "--plugin-opt", "claim=.fake", "--plugin-opt", "add=" + l.real, l.start,
        l.user,       l.fake};
    if (threads) args.insert(args.begin(), "--threads");
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
    outputs[threads] = read_file(exe);
    EXPECT_EQ(log_lines(log, "claim "), std::vector<std::string>{"claim " + l.fake});
    EXPECT_EQ(first_line(log, "add_symbols "), "add_symbols 0");
    EXPECT_EQ(first_line(log, "add_symbols again"), "add_symbols again 3");
    EXPECT_EQ(first_line(log, "resolutions v1"), "resolutions v1 0 value=2 spare=3 helper_nobody_defines=1");
    EXPECT_EQ(first_line(log, "resolutions v3"), "resolutions v3 0 value=2 spare=3 helper_nobody_defines=1");
    EXPECT_EQ(first_line(log, "input_file"), "input_file 0 " + std::to_string(read_file(l.fake).size()));
    EXPECT_EQ(first_line(log, "view"), "view 0 mapped");
    EXPECT_EQ(first_line(log, "release"), "release 0");
    EXPECT_EQ(first_line(log, "add_input_file"), "add_input_file 0");
  }
  EXPECT_EQ(outputs[0], outputs[1]);

  // In a shared library, spare() is exported: 9 from version 2 on, 2 before.
  unlink(log.c_str());
  std::string lib = l.dir.file("lib.so");
  Command_result shared = quarry({"-shared", "-o", lib, "--plugin", plugin, "--plugin-opt", "log=" + log,
                                  "--plugin-opt", "claim=.fake", "--plugin-opt", "add=" + l.real, l.user, l.fake});
  ASSERT_EQ(shared.status, 0) << shared.command << "\n" << shared.err;
  EXPECT_EQ(first_line(log, "resolutions v1"), "resolutions v1 0 value=2 spare=2 helper_nobody_defines=1");
  EXPECT_EQ(first_line(log, "resolutions v3"), "resolutions v3 0 value=2 spare=9 helper_nobody_defines=1");
}

// The plug-ins are offered the files in command-line order whatever the
// timing of the threads that read them, so that what they make of them is
// the same every run: the claims come in order, link after link.
TEST(QuarryPlugins, ClaimsFollowTheCommandLineWithThreads) {
  Temp_dir dir;
  std::string start = c_object(
      dir, std::string(test_support::exit_with_main_value_c) + "int main_value(void) { return 0; }\n", "start");
  std::string log = dir.file("order.log");
  std::vector<std::string> args{"-static",          "-o",           dir.file("out"), "--threads",
                                "--thread-count=8", "--plugin",     plugin,          "--plugin-opt",
                                "log=" + log,       "--plugin-opt", "claim=.fake",   start};
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    std::string fake = dir.write("f" + std::to_string(i) + ".fake", "undef main_value\n");
    args.push_back(fake);
    expected.push_back("claim " + fake);
    // ELF files between them, which the plug-in is offered and declines.
    if (i % 2 == 0) args.push_back(c_object(dir, "int between" + std::to_string(i) + ";\n", "elf" + std::to_string(i)));
  }
  for (int run = 0; run < 5; ++run) {
    unlink(log.c_str());
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(log_lines(log, "claim "), expected) << "run " << run;
  }
}

// Of two plug-ins that can claim a file, the first in --plugin order gets
// it and the second never sees it.
TEST(QuarryPlugins, FirstPluginToClaimWins) {
  TOOLCHAIN_REQUIRE_QEMU();
  Claim_link l;
  make_claim_link(&l);
  std::string first = l.dir.file("first.log");
  std::string second = l.dir.file("second.log");
  // A copy under another name is loaded as a library of its own, with
  // state of its own.
  std::string other = l.dir.write("other-plugin.so", read_file(plugin));
  std::string exe = l.dir.file("prog");
  Command_result linked = quarry({"-static",
                                  "-o",
                                  exe,
                                  "--plugin",
                                  plugin,
                                  "--plugin-opt",
                                  "log=" + first,
                                  "--plugin-opt",
                                  "claim=.fake",
                                  "--plugin-opt",
                                  "add=" + l.real,
                                  "--plugin",
                                  other,
                                  "--plugin-opt",
                                  "log=" + second,
                                  "--plugin-opt",
                                  "claim=.fake",
                                  l.start,
                                  l.user,
                                  l.fake});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
  EXPECT_EQ(log_lines(first, "claim ").size(), 1u);
  EXPECT_EQ(log_lines(second, "claim ").size(), 0u);
  EXPECT_EQ(log_lines(second, "all_symbols_read").size(), 1u);
}

// Section queries answer during a claim for the ELF file being offered and
// refuse afterwards; the --wrap names are handed over.
TEST(QuarryPlugins, SectionQueriesOnlyDuringClaims) {
  Temp_dir dir;
  std::string start = c_object(
      dir, std::string(test_support::exit_with_main_value_c) + "int main_value(void) { return 0; }\n", "start");
  std::string log = dir.file("q.log");
  Command_result linked = quarry({"-static", "-o", dir.file("out"), "--wrap", "main_value", "--plugin", plugin,
                                  "--plugin-opt", "log=" + log, "--plugin-opt", "queries", "--plugin-opt", "wrap",
                                  start, "--defsym", "__wrap_main_value=main_value"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  test_support::Elf_file elf = test_support::Elf_file::load(start);
  std::string sections = first_line(log, "sections ");
  EXPECT_EQ(sections, "sections 0 " + std::to_string(elf.sections().size()) + " 0 " +
                          std::to_string(elf.sections()[1].type) + " 0 " + elf.sections()[1].name);
  EXPECT_EQ(first_line(log, "late sections"), "late sections 3");
  EXPECT_EQ(first_line(log, "late type"), "late type 3");
  EXPECT_EQ(first_line(log, "wrap"), "wrap 0 1 main_value");
}

// Loading failures, and a plug-in that ends the link, stop it with the
// message and no output.
TEST(QuarryPlugins, FailuresStopTheLink) {
  Temp_dir dir;
  std::string start = c_object(
      dir, std::string(test_support::exit_with_main_value_c) + "int main_value(void) { return 0; }\n", "start");
  std::string noentry_src = dir.write("noentry.c", "int not_onload(void) { return 0; }\n");
  std::string noentry = dir.file("noentry.so");
  Command_result built =
      test_support::run({"clang", std::string("--target=") + test_support::suite_triple(), "-fintegrated-as", "-shared",
                         "-fPIC", "-fuse-ld=lld", noentry_src, "-o", noentry});
  ASSERT_EQ(built.status, 0) << built.err;
  std::string fake = dir.write("x.fake", "def main_value\n");
  struct Case {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--plugin", "/nonexistent/plugin.so"}, "error: /nonexistent/plugin.so: could not load plugin library: "},
      {{"--plugin", noentry}, "error: " + noentry + ": could not find onload entry point\n"},
      {{"--plugin", plugin, "--plugin-opt", "claim=.fake", "--plugin-opt", "fail", fake},
       "fatal error: the plug-in gave up on its input\n"},
      {{"--plugin", plugin, "--plugin-opt", "message=2:a level-2 message"}, "error: a level-2 message\n"},
      {{"--plugin", plugin, "--plugin-opt", "message=7:a level-7 message"}, "error: a level-7 message\n"},
  };
  for (const Case& c : cases) {
    std::string out = dir.file("out");
    std::vector<std::string> args{"-static", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(start);
    Command_result linked = quarry(args);
    SCOPED_TRACE(linked.command);
    EXPECT_EQ(linked.status, 1) << linked.err;
    EXPECT_NE(linked.err.find(program_path("quarry") + ": " + c.message), std::string::npos) << linked.err;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "output left behind";
  }
  // Levels 0 and 1 do not fail the link.
  Command_result info = quarry({"-static", "-o", dir.file("ok"), "--plugin", plugin, "--plugin-opt",
                                "message=0:just so you know", "--plugin-opt", "message=1:watch out", start});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "just so you know\n" + program_path("quarry") + ": warning: watch out\n");
}

// A COMDAT key two claimed files share is kept for the first only: the
// second file's definition is preempted by the first's.
TEST(QuarryPlugins, ComdatKeysKeepTheFirstFile) {
  Temp_dir dir;
  std::string start = c_object(
      dir, std::string(test_support::exit_with_main_value_c) + "int main_value(void) { return 0; }\n", "start");
  std::string a = dir.write("a.fake", "comdat inline_fn KEY\n");
  std::string b = dir.write("b.fake", "comdat inline_fn KEY\n");
  std::string log = dir.file("c.log");
  Command_result linked = quarry({"-r", "-o", dir.file("out.o"), "--plugin", plugin, "--plugin-opt", "log=" + log,
                                  "--plugin-opt", "claim=.fake", start, a, b});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  std::vector<std::string> v1 = log_lines(log, "resolutions v1");
  ASSERT_EQ(v1.size(), 2u);
  EXPECT_EQ(v1[0], "resolutions v1 0 inline_fn=2");
  EXPECT_EQ(v1[1], "resolutions v1 0 inline_fn=5");
}

// The compiler's own link-time optimiser, which clang hands the linker as a
// plug-in with -flto: bitcode objects and an archive of them link into a
// program that runs, with full and with thin optimisation.
TEST(QuarryPlugins, CompilerLinkTimeOptimisation) {
  TOOLCHAIN_REQUIRE_QEMU();
  if (under_thread_sanitizer) GTEST_SKIP() << "the compiler's optimiser is not built for the thread sanitizer";
  Temp_dir dir;
  std::string main_src = dir.write("main.c", R"(
#include <stdio.h>
int helper(int);
int main(void) { printf("lto %d\n", helper(20)); return 0; }
)");
  std::string helper_src = dir.write("helper.c",
                                     "int helper(int x) { return x + 22; }\n"
                                     "int unused_fn(int x) { return x * 3; }\n");
  for (const char* mode : {"-flto", "-flto=thin"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> cc{"clang", "--target=aarch64-linux-gnu", "-fintegrated-as", mode, "-O2"};
    auto compile = [&](const std::string& src, const std::string& out) {
      std::vector<std::string> argv = cc;
      argv.insert(argv.end(), {"-c", src, "-o", out});
      Command_result r = test_support::run(argv);
      ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    };
    compile(main_src, dir.file("main.o"));
    compile(helper_src, dir.file("helper.o"));
    unlink(dir.file("libhelper.a").c_str());
    Command_result ar = test_support::run({"llvm-ar", "rcs", dir.file("libhelper.a"), dir.file("helper.o")});
    ASSERT_EQ(ar.status, 0) << ar.err;
    std::vector<std::string> link = cc;
    link.insert(link.end(), {"-fuse-ld=lld", "--ld-path=" + program_path("quarry"), "-static", dir.file("main.o"),
                             "-L" + dir.path(), "-lhelper", "-o", dir.file("prog")});
    Command_result linked = test_support::run(link);
    if (optimiser_missing(linked)) GTEST_SKIP() << "the compiler's link-time optimiser is not installed";
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_aarch64(dir.file("prog"));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "lto 42\n");

    // C++ with the standard library: the optimiser's output brings the
    // COMDAT groups the claimed files first named, and exceptions unwind
    // through its code.
    std::vector<std::string> cxx{"clang++", "--target=aarch64-linux-gnu", "-fintegrated-as", mode, "-O2"};
    std::string cxx_src = dir.write("prog.cc", R"(
#include <iostream>
#include <map>
#include <stdexcept>
template <class T> T twice(T x) { return x * 2; }
int main() {
  std::map<int, int> m;
  m[1] = twice(21);
  try {
    throw std::runtime_error("thrown");
  } catch (const std::exception& e) {
    std::cout << e.what() << " " << m[1] << "\n";
  }
}
)");
    std::vector<std::string> cxx_link = cxx;
    cxx_link.insert(cxx_link.end(),
                    {"-fuse-ld=lld", "--ld-path=" + program_path("quarry"), "-static", cxx_src, "-o", dir.file("cxx")});
    Command_result cxx_linked = test_support::run(cxx_link);
    ASSERT_EQ(cxx_linked.status, 0) << cxx_linked.command << "\n" << cxx_linked.err;
    EXPECT_EQ(cxx_linked.err, "");
    Command_result cxx_ran = test_support::run_aarch64(dir.file("cxx"));
    EXPECT_EQ(cxx_ran.status, 0);
    EXPECT_EQ(cxx_ran.out, "thrown 42\n");
  }
}

// The compiler's optimiser with worker threads: three links of one program
// of many units are the same bytes, and the same as without threads.
TEST(QuarryPlugins, ThreadedLinkTimeOptimisationIsReproducible) {
  TOOLCHAIN_REQUIRE_QEMU();
  if (under_thread_sanitizer) GTEST_SKIP() << "the compiler's optimiser is not built for the thread sanitizer";
  Temp_dir dir;
  const int units = 12;
  std::vector<std::string> cc{"clang", "--target=aarch64-linux-gnu", "-fintegrated-as", "-flto", "-O2"};
  std::vector<std::string> link = cc;
  link.insert(link.end(), {"-fuse-ld=lld", "--ld-path=" + program_path("quarry"), "-static"});
  std::string main_src = "#include <stdio.h>\n";
  std::string main_body = "int main(void) {\n  int s = 0;\n";
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    std::string src =
        dir.write("u" + n + ".c", "int f" + n + "(int x) { return x * " + n + " + 1; }\nconst char *name" + n +
                                      "(void) { return \"n" + n + "\"; }\n");
    std::vector<std::string> argv = cc;
    argv.insert(argv.end(), {"-c", src, "-o", dir.file("u" + n + ".o")});
    Command_result r = test_support::run(argv);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    main_src += "int f" + n + "(int);\nconst char *name" + n + "(void);\n";
    main_body += "  s += f" + n + "(s);\n  fputs(name" + n + "(), stdout);\n";
    link.push_back(dir.file("u" + n + ".o"));
  }
  std::string main_c = dir.write("main.c", main_src + main_body + "  printf(\" %d\\n\", s);\n}\n");
  link.push_back(main_c);
  std::vector<std::string> outputs;
  for (int k = 0; k < 4; ++k) {
    std::vector<std::string> argv = link;
    argv.insert(argv.end(), {"-o", dir.file("prog" + std::to_string(k))});
    if (k > 0) argv.push_back("-Wl,--threads,--thread-count=8");
    Command_result linked = test_support::run(argv);
    if (optimiser_missing(linked)) GTEST_SKIP() << "the compiler's link-time optimiser is not installed";
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    outputs.push_back(read_file(dir.file("prog" + std::to_string(k))));
  }
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(outputs[k] == outputs[0]) << "threaded link " << k;
  Command_result ran = test_support::run_aarch64(dir.file("prog0"));
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out.substr(0, 6), "n0n1n2");
}

// A raw binary input becomes .data with _binary_<name>_start, _end and
// _size, the name's other bytes turned into '_'; -b elf switches back.
TEST(QuarryBinaryInput, ProgramSeesTheFilesBytes) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("data").c_str(), 0755), 0);
  std::string image(1234, 'x');
  dir.write("data/logo.png", image);
  std::string start = c_object(dir, test_support::exit_with_main_value_c, "start");
  std::string user = c_object(dir, R"(
extern char _binary_data_logo_png_start[], _binary_data_logo_png_end[];
extern char _binary_data_logo_png_size[];
int main_value(void) {
  long n = _binary_data_logo_png_end - _binary_data_logo_png_start;
  if (n != (long)_binary_data_logo_png_size) return 1;
  if (_binary_data_logo_png_start[0] != 'x') return 2;
  return (int)(n % 251);
}
)",
                              "user");
  std::string exe = dir.file("prog");
  Command_result linked =
      test_support::run({"sh", "-c",
                         "cd \"$0\" && exec \"$1\" -static -o \"$2\" \"$3\" -b binary data/logo.png "
                         "-b elf \"$4\"",
                         dir.path(), program_path("quarry"), exe, start, user});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 1234 % 251);
}

}  // namespace
