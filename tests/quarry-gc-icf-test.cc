// Section garbage collection (--gc-sections) and identical code folding
// (--icf), mostly on AArch64 links: which sections go, what the reports say,
// that the programs still run under qemu-aarch64 (or natively, for the x86
// cases) and print what they printed without the options, and that the
// output is the same bytes whatever the thread count.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Lang;
using test_support::program_path;
using test_support::read_file;
using test_support::run;
using test_support::Temp_dir;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Dynamic programs run against the multiarch C library when it is there
// (its loader must match it), else the cross sysroot's; the C++ runtime
// comes from the sysroot through a directory of links.
Command_result run_program(const Temp_dir& dir, const std::string& exe, const std::string& library_dir = "") {
  std::string root = exists("/lib/ld-linux-aarch64.so.1") && exists("/lib/aarch64-linux-gnu/libc.so.6")
                         ? "/"
                         : test_support::aarch64_sysroot();
  std::string libs = dir.file("runtime-libs");
  mkdir(libs.c_str(), 0755);
  std::string target = test_support::aarch64_sysroot() + "/lib/libstdc++.so.6";
  std::string link = libs + "/libstdc++.so.6";
  if (exists(target) && !exists(link) && symlink(target.c_str(), link.c_str()) != 0)
    ADD_FAILURE() << "cannot link " << link;
  std::string path = library_dir.empty() ? libs : libs + ":" + library_dir;
  std::vector<std::string> argv = {"timeout", "120"};
  for (std::string& word : test_support::aarch64_launcher(root, {"LD_LIBRARY_PATH=" + path})) argv.push_back(word);
  argv.push_back(exe);
  return run(argv);
}

std::vector<std::string> driver(const std::string& name) {
  return {test_support::require_tool(name), "--target=aarch64-linux-gnu", "-fuse-ld=lld",
          "--ld-path=" + program_path("quarry"), "-fintegrated-as"};
}

Command_result link_with_driver(const std::string& name, std::vector<std::string> args) {
  std::vector<std::string> argv = driver(name);
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// The lines of TEXT that contain NEEDLE.
std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) out.push_back(line);
  return out;
}

// Links ARGS to OUTPUT once per thread setting (none, --threads, 2 and 7
// workers). EACH checks every link's report, FIRST the first link's
// program; every later link must give the same report and the same bytes.
void link_alike_at_every_thread_count(const std::vector<std::string>& args, const std::string& output,
                                      const std::function<void(const Command_result&)>& each,
                                      const std::function<void(const Command_result&)>& first) {
  std::string first_report;
  std::string first_bytes;
  for (const std::vector<std::string>& threads : std::vector<std::vector<std::string>>{
           {}, {"--threads"}, {"--threads", "--thread-count=2"}, {"--threads", "--thread-count=7"}}) {
    std::vector<std::string> line = threads;
    line.insert(line.end(), args.begin(), args.end());
    Command_result linked = test_support::link_static(line);
    ASSERT_EQ(linked.status, 0) << linked.err;
    each(linked);
    std::string bytes = read_file(output);
    if (first_bytes.empty()) {
      first_report = linked.err;
      first_bytes = bytes;
      first(linked);
      continue;
    }
    EXPECT_EQ(linked.err, first_report) << linked.command;
    EXPECT_TRUE(bytes == first_bytes) << linked.command;
  }
}

uint64_t text_size(const std::string& path) {
  Elf_file elf = Elf_file::load(path);
  const test_support::Elf_section* text = elf.section(".text");
  return text == nullptr ? 0 : text->size;
}

bool has_symbol(const std::string& path, const std::string& name, uint32_t table = 2) {
  for (const auto& s : Elf_file::load(path).symbols(table))
    if (s.name == name && s.shndx != SHN_UNDEF) return true;
  return false;
}

const char gc_program[] = R"(
#include <stdio.h>
__attribute__((noinline)) int used(int x) { return x * 3; }
int dead(int x) { return x + 7; }
int dead_b(int x);
int dead_a(int x) { return x > 0 ? dead_b(x - 1) : 0; }
int dead_b(int x) { return x > 0 ? dead_a(x - 1) : 1; }
int dead_data = 5;
__attribute__((section("mysec"), used)) int in_mysec = 42;
__attribute__((section(".my.sec"), used)) int in_dot_sec = 43;
extern int __start_mysec[];
int main(void) {
  printf("%d %d\n", used(2), *__start_mysec);
  return 0;
}
)";

TEST(GcSections, RemovesExactlyTheUnreachedSectionsAndKeepsDebugInfo) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, gc_program, "gc.o",
                                                  {"-O1", "-g", "-ffunction-sections", "-fdata-sections"});
  std::string exe = dir.file("gc");
  Command_result linked = link_with_driver("clang", {obj, "-o", exe, "-Wl,--gc-sections", "-Wl,--print-gc-sections"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  std::set<std::string> removed;
  const std::string tail = "' in file '" + obj + "'";
  for (const std::string& line : lines_with(linked.err, tail)) {
    const std::string head = ": removing unused section from '";
    size_t at = line.find(head);
    ASSERT_NE(at, std::string::npos) << line;
    removed.insert(line.substr(at + head.size(), line.size() - tail.size() - at - head.size()));
  }
  // The dead pair that calls each other goes as a whole; "mysec", reached
  // only through __start_mysec, stays, while ".my.sec" cannot be named so.
  std::set<std::string> expected{".text", ".text.dead", ".text.dead_a", ".text.dead_b", ".data.dead_data", ".my.sec"};
  EXPECT_EQ(removed, expected) << linked.err;
  Command_result ran = run_program(dir, exe);
  EXPECT_EQ(ran.out, "6 42\n") << ran.err;
  Elf_file elf = Elf_file::load(exe);
  EXPECT_NE(elf.section(".debug_info"), nullptr);
  EXPECT_NE(elf.section(".debug_line"), nullptr);
  EXPECT_NE(elf.section("mysec"), nullptr);
  EXPECT_FALSE(has_symbol(exe, "dead_a"));
  EXPECT_TRUE(has_symbol(exe, "used"));

  // A symbol named by -u is a root.
  Command_result rooted =
      link_with_driver("clang", {obj, "-o", exe, "-Wl,--gc-sections", "-Wl,--print-gc-sections", "-Wl,-u,dead"});
  ASSERT_EQ(rooted.status, 0) << rooted.err;
  EXPECT_EQ(rooted.err.find("'.text.dead' in file"), std::string::npos) << rooted.err;
  EXPECT_NE(rooted.err.find("'.text.dead_a' in file"), std::string::npos) << rooted.err;
  EXPECT_TRUE(has_symbol(exe, "dead"));
}

// Sections the input marks to keep (SHF_GNU_RETAIN) are roots, though
// nothing refers to them: the C library's own (__libc_subfreeres, which its
// memory checkers walk) and a program's retained table and function.
TEST(GcSections, RetainedSectionsAreRoots) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, R"(
    #include <stdio.h>
    __attribute__((retain, used, section("retained_table"))) static const int table[] = {11, 22, 33};
    __attribute__((retain, used)) static int retained_fn(int x) { return x + 1; }
    int main(void) { puts("ran"); return 0; }
  )",
                                                  "retain.o", {"-O1", "-ffunction-sections", "-fdata-sections"});
  std::string exe = dir.file("retain");
  Command_result linked = link_with_driver("clang", {"-static", obj, "-o", exe, "-Wl,--gc-sections"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(run_program(dir, exe).out, "ran\n");
  Elf_file elf = Elf_file::load(exe);
  EXPECT_NE(elf.section("__libc_subfreeres"), nullptr);
  const test_support::Elf_section* table = elf.section("retained_table");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(elf.section_data(*table), std::string("\x0b\0\0\0\x16\0\0\0\x21\0\0\0", 12));
  EXPECT_TRUE(has_symbol(exe, "retained_fn"));
}

// References that hop from object to object: a live chain through every
// object, its last link in an object that refers to nothing, and a dead
// cycle through the same objects that nothing outside it reaches. Exactly
// the cycle goes, and the report and bytes are the same at every thread
// count.
TEST(GcSections, ReferencesAcrossObjectsKeepWhatTheyReach) {
  Temp_dir dir;
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  const int n = 8;
  std::vector<std::string> objects{
      test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o")};
  for (int i = 0; i < n; ++i) {
    std::ostringstream source;
    if (i + 1 < n)
      source << "int live" << i + 1 << "(int);\n__attribute__((noinline)) int live" << i << "(int x) { return live"
             << i + 1 << "(x + 1); }\n";
    else
      source << "int live" << i << "(int x) { return x; }\n";
    source << "int dead" << (i + 1) % n << "(int);\nint dead" << i << "(int x) { return x ? dead" << (i + 1) % n
           << "(x - 1) : " << i << "; }\n";
    if (i == 0) source << "int main_value(void) { return live0(1); }\n";
    objects.push_back(
        test_support::freestanding_c_object(dir, source.str(), "u" + std::to_string(i), {"-ffunction-sections"}));
  }
  std::vector<std::string> args{"--gc-sections", "--print-gc-sections", "-o", dir.file("chain")};
  args.insert(args.end(), objects.begin(), objects.end());
  link_alike_at_every_thread_count(
      args, dir.file("chain"),
      [&](const Command_result& linked) {
        std::vector<std::string> removed = lines_with(linked.err, "removing unused section from '.text.");
        EXPECT_EQ(removed.size(), static_cast<size_t>(n)) << linked.err;
        for (const std::string& line : removed) EXPECT_NE(line.find("'.text.dead"), std::string::npos) << line;
      },
      [&](const Command_result& linked) {
        for (int i = 0; i < n; ++i) {
          EXPECT_TRUE(has_symbol(dir.file("chain"), "live" + std::to_string(i))) << i;
          EXPECT_FALSE(has_symbol(dir.file("chain"), "dead" + std::to_string(i))) << i;
        }
        if (no_runner.empty()) {
          Command_result ran = test_support::run_aarch64(dir.file("chain"));
          EXPECT_EQ(ran.status, 1 + n - 1) << linked.command;
        }
      });
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

TEST(GcSections, SharedObjectKeepsWhatItExports) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, R"(
    int api(int x) { return x + 1; }
    __attribute__((visibility("hidden"))) int internal_unused(int x) { return x * 9; }
    static int helper(int x) { return x - 2; }
    int (*volatile keep)(int) = helper;
  )",
                                                  "lib.o", {"-O1", "-fPIC", "-ffunction-sections", "-fdata-sections"});
  std::string lib = dir.file("libgc.so");
  Command_result linked =
      link_with_driver("clang", {"-shared", obj, "-o", lib, "-Wl,--gc-sections", "-Wl,--print-gc-sections"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  auto lines = lines_with(linked.err, obj);
  ASSERT_EQ(lines.size(), 2u) << linked.err;
  EXPECT_NE(linked.err.find("'.text.internal_unused' in file '" + obj + "'"), std::string::npos);
  EXPECT_TRUE(has_symbol(lib, "api", 11));
  EXPECT_TRUE(has_symbol(lib, "keep", 11));
}

// f and g are the same code; main compares their addresses (ADRP/ADD) or
// only calls them.
const char fold_program[] = R"(
int f(int x) { return x * 5 + 1; }
int g(int x) { return x * 5 + 1; }
int main_value(void) {
#ifdef TAKE_ADDRESS
  int (*volatile pf)(int) = f;
  int (*volatile pg)(int) = g;
  return pf == pg ? 1 : 0;
#else
  return f(1) + g(2) == 17 ? 0 : 3;
#endif
}
)";

TEST(IdenticalCodeFolding, ModesAddressesAndKeepUnique) {
  TOOLCHAIN_REQUIRE_QEMU();
  struct Case {
    const char* what;
    bool take_address;
    std::vector<std::string> options;
    int status;
    bool folds;
    const char* report;
  } cases[] = {
      {"no folding", true, {}, 0, false, nullptr},
      {"all folds even a taken address", true, {"--icf=all"}, 1, true, "ICF Converged after 2 iteration(s)"},
      {"safe keeps a taken address apart", true, {"--icf=safe"}, 0, false, "ICF Converged after 1 iteration(s)"},
      {"safe folds what is only called", false, {"--icf=safe"}, 0, true, "ICF Converged after 2 iteration(s)"},
      {"keep-unique undoes the fold",
       true,
       {"--icf=all", "--keep-unique=g"},
       0,
       false,
       "ICF Converged after 2 iteration(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_dir dir;
    std::vector<std::string> flags{"-ffunction-sections"};
    if (c.take_address) flags.push_back("-DTAKE_ADDRESS");
    std::string start = test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o");
    std::string obj = test_support::freestanding_c_object(dir, fold_program, "fold.o", flags);
    std::string exe = dir.file("fold");
    std::vector<std::string> args{"--print-icf-sections", start, obj, "-o", exe};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    Command_result linked = test_support::link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.status, c.status) << linked.command;
    const std::string line = "ICF folding section '.text.g' in file '" + obj + "' into '.text.f' in file '" + obj + "'";
    EXPECT_EQ(linked.err.find(line) != std::string::npos, c.folds) << linked.err;
    if (c.report != nullptr)
      EXPECT_EQ(lines_with(linked.err, c.report).size(), 1u) << linked.err;
    else
      EXPECT_TRUE(lines_with(linked.err, "ICF").empty()) << linked.err;
  }
}

TEST(IdenticalCodeFolding, UnknownKeepUniqueNameWarns) {
  Temp_dir dir;
  std::string start = test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o");
  std::string obj = test_support::freestanding_c_object(dir, fold_program, "fold.o", {"-ffunction-sections"});
  Command_result linked =
      test_support::link_static({"--icf=all", "--keep-unique=nosuch", start, obj, "-o", dir.file("fold")});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("warning: Could not find symbol nosuch to unfold"), std::string::npos) << linked.err;
}

// Static functions are reached through their sections' symbols: the
// pointers to a folded one must name the code that stays.
TEST(IdenticalCodeFolding, LocalSymbolsOfFoldedSectionsNameTheKeptCode) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o");
  std::string obj = test_support::freestanding_c_object(dir, R"(
    static __attribute__((noinline)) int sf(int x) { return x * 11 + 2; }
    static __attribute__((noinline)) int sg(int x) { return x * 11 + 2; }
    int (*volatile tab[2])(int) = {sf, sg};
    int main_value(void) { return tab[0](1) + tab[1](2) + (tab[0] == tab[1]) * 100; }
  )",
                                                        "local.o", {"-ffunction-sections"});
  for (bool fold : {false, true}) {
    std::string exe = dir.file(fold ? "folded" : "plain");
    std::vector<std::string> args{start, obj, "-o", exe};
    if (fold) args.insert(args.begin(), "--icf=all");
    Command_result linked = test_support::link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    Command_result ran = test_support::run_aarch64(exe);
    EXPECT_EQ(ran.status, fold ? 137 : 37) << linked.command;
  }
}

// Two callers that differ only in which of two identical callees they
// call: the callees fold in the first iteration, the callers only in the
// second, so the iteration limit decides.
TEST(IdenticalCodeFolding, IterationsAndTheirReport) {
  Temp_dir dir;
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string start = test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o");
  std::string obj = test_support::freestanding_c_object(dir, R"(
    int callee_a(int);
    int callee_b(int);
    __attribute__((noinline)) int caller_a(int x) { return callee_a(x) + 3; }
    __attribute__((noinline)) int caller_b(int x) { return callee_b(x) + 3; }
    __attribute__((noinline)) int callee_a(int x) { return x * 7; }
    __attribute__((noinline)) int callee_b(int x) { return x * 7; }
    int main_value(void) { return caller_a(1) + caller_b(2); }
  )",
                                                        "iter.o", {"-ffunction-sections"});
  struct Case {
    std::vector<std::string> options;
    const char* report;
    bool callers_fold;
  } cases[] = {
      {{}, "ICF stopped after 2 iteration(s)", true},
      {{"--icf-iterations=3"}, "ICF Converged after 3 iteration(s)", true},
      {{"--icf-iterations=1"}, "ICF stopped after 1 iteration(s)", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--icf=all", "--print-icf-sections", start, obj, "-o", dir.file("iter")};
    args.insert(args.begin(), c.options.begin(), c.options.end());
    Command_result linked = test_support::link_static(args);
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.err.find(c.report), std::string::npos) << linked.command << "\n" << linked.err;
    EXPECT_NE(linked.err.find("'.text.callee_b' in file '" + obj + "' into '.text.callee_a'"), std::string::npos)
        << linked.err;
    EXPECT_EQ(linked.err.find("'.text.caller_b' in file '" + obj + "' into '.text.caller_a'") != std::string::npos,
              c.callers_fold)
        << linked.command << "\n"
        << linked.err;
    if (no_runner.empty()) {
      Command_result ran = test_support::run_aarch64(dir.file("iter"));
      EXPECT_EQ(ran.status, 27) << linked.command;
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Many candidates in three layers, each layer folding only once the one it
// calls has (in section order, so one iteration finds them all and the
// second confirms): the folds, their report and the bytes are the same
// with no threads and with any number of them.
TEST(IdenticalCodeFolding, LayeredFoldsAreTheSameAtEveryThreadCount) {
  Temp_dir dir;
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string start = test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o");
  const int n = 60;
  std::ostringstream source;
  for (int i = 0; i < n; ++i)
    source << "__attribute__((noinline)) int leaf" << i << "(int x) { return x * " << i % 6 + 2
           << "; }\n__attribute__((noinline)) int mid" << i << "(int x) { return leaf" << i << "(x) + " << i % 2
           << "; }\n__attribute__((noinline)) int top" << i << "(int x) { return mid" << i << "(x) - 1; }\n";
  source << "int main_value(void) { int s = 0;";
  for (int i = 0; i < n; ++i) source << " s += top" << i << "(1);";
  source << " return s & 0x7f; }\n";
  std::string obj = test_support::freestanding_c_object(dir, source.str(), "layers.o", {"-ffunction-sections"});
  link_alike_at_every_thread_count(
      {"--icf=all", "--icf-iterations=5", "--print-icf-sections", start, obj, "-o", dir.file("layers")},
      dir.file("layers"),
      [&](const Command_result& linked) {
        EXPECT_NE(linked.err.find("ICF Converged after 2 iteration(s)"), std::string::npos) << linked.err;
        // Each layer keeps one of each of its six bodies.
        EXPECT_EQ(lines_with(linked.err, "folding section").size(), 3u * (n - 6)) << linked.err;
      },
      [&](const Command_result& linked) {
        if (no_runner.empty()) {
          Command_result ran = test_support::run_aarch64(dir.file("layers"));
          // Each six: leaves of 2..7, plus 0 or 1, less 1.
          EXPECT_EQ(ran.status, (n / 6) * (27 + 3 - 6) & 0x7f) << linked.command;
        }
      });
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Two equal chains of calls, the second's sections each right after the
// first's: each pair folds only once the pair it calls has, which a walk
// in section order sees at once and a link on several threads must find
// alike, however long the chain. Every other pair's second section has the
// greater alignment, so the kept one switches chains at every step.
TEST(IdenticalCodeFolding, LongChainsOfFoldsAreTheSameAtEveryThreadCount) {
  Temp_dir dir;
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string start = test_support::freestanding_c_object(dir, test_support::exit_with_main_value_c, "start.o");
  const int depth = 24;
  std::ostringstream source;
  for (int k = 0; k < depth; ++k)
    for (const char* chain : {"a", "b"}) {
      source << "__attribute__((noinline" << (chain[0] == 'b' && k % 2 == 0 ? ", aligned(64)" : "") << ")) int "
             << chain << k << "(int x) { return ";
      if (k == 0)
        source << "x * 3; }\n";
      else
        source << chain << k - 1 << "(x) + " << k << "; }\n";
    }
  source << "int main_value(void) { return (a" << depth - 1 << "(1) + b" << depth - 1 << "(1)) & 0x7f; }\n";
  std::string obj = test_support::freestanding_c_object(dir, source.str(), "chains.o", {"-ffunction-sections"});
  link_alike_at_every_thread_count(
      {"--icf=all", "--print-icf-sections", start, obj, "-o", dir.file("chains")}, dir.file("chains"),
      [&](const Command_result& linked) {
        EXPECT_NE(linked.err.find("ICF Converged after 2 iteration(s)"), std::string::npos) << linked.err;
        EXPECT_EQ(lines_with(linked.err, "folding section").size(), static_cast<size_t>(depth)) << linked.err;
      },
      [&](const Command_result& linked) {
        if (no_runner.empty()) {
          Command_result ran = test_support::run_aarch64(dir.file("chains"));
          EXPECT_EQ(ran.status, 2 * (3 + depth * (depth - 1) / 2) & 0x7f) << linked.command;
        }
      });
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Sections whose bytes are the same but whose relocations differ past what
// a careless key would compare: one addend, or one byte of a string they
// load. They must stay apart; a pair that loads equal strings from
// different string sections folds.
TEST(IdenticalCodeFolding, NeverFoldsWhatDiffersInAnAddendOrAString) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, R"(
    #include <stdio.h>
    void print_same(void);
    int get_f1(void);
    int get_f(void);
    int table[4] = {1, 2, 3, 4};
    __attribute__((noinline)) int second(void) { return table[1]; }
    __attribute__((noinline)) int third(void) { return table[2]; }
    __attribute__((noinline)) const char* hello_a(void) { return "hello A"; }
    __attribute__((noinline)) const char* hello_b(void) { return "hello B"; }
    int main(void) {
      print_same();
      printf("%d %d %s %s %d %d\n", second(), third(), hello_a(), hello_b(), get_f1(), get_f());
      return 0;
    }
  )",
                                                  "differ.o", {"-O1", "-ffunction-sections", "-fdata-sections"});
  // A key that joined a symbol's name and its value with nothing between
  // them would spell "f1" at 0 and "f" at 0x10 the same.
  std::string names = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, R"(
    int f1 = 1;
    int pad[3] = {9, 9, 9};
    int f = 2;
    __attribute__((noinline)) int get_f1(void) { return f1; }
    __attribute__((noinline)) int get_f(void) { return f; }
  )",
                                                    "names.o", {"-O1", "-ffunction-sections", "-fno-common"});
  std::string other = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, R"(
    __attribute__((noinline)) const char* same_a(void) { return "the same"; }
  )",
                                                    "same-a.o", {"-O1", "-ffunction-sections", "-fdata-sections"});
  std::string other_b = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, R"(
    #include <stdio.h>
    const char* same_a(void);
    __attribute__((noinline)) const char* same_b(void) { return "the same"; }
    void print_same(void) { printf("%s %s\n", same_a(), same_b()); }
  )",
                                                      "same-b.o", {"-O1", "-ffunction-sections", "-fdata-sections"});
  std::string exe = dir.file("differ");
  Command_result linked =
      link_with_driver("clang", {obj, other, other_b, names, "-o", exe, "-Wl,--icf=all", "-Wl,--print-icf-sections"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.third'").empty()) << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.hello_b'").empty()) << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.get_f'").empty()) << linked.err;
  EXPECT_EQ(lines_with(linked.err, "ICF folding section '.text.same_b' in file '" + other_b +
                                       "' into '.text.same_a' in file '" + other + "'")
                .size(),
            1u)
      << linked.err;
  Command_result ran = run_program(dir, exe);
  EXPECT_EQ(ran.out, "the same the same\n2 3 hello A hello B 1 2\n") << ran.err;
}

// Equal bytes with relocations that differ only in their type stay apart;
// a load from past the end of a string section is keyed by its place and
// folds with the same load, instead of stopping the link.
TEST(IdenticalCodeFolding, RelocationTypesAndOddStringPlaces) {
  Temp_dir dir;
  std::string start = test_support::freestanding_c_object(dir, "void _start(void) { for (;;) {} }", "start.o");
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, R"(
  .section .rodata.str1.1,"aMS",@progbits,1
.Ls: .asciz "hi"
  .data
  .globl sym
sym: .xword 0
  .section .text.absolute,"ax",@progbits
  .globl absolute
absolute: .xword sym
  .section .text.relative,"ax",@progbits
  .globl relative
relative: .xword sym - .
  .section .text.past_a,"ax",@progbits
  .globl past_a
past_a: adrp x0, .Ls+100
  ret
  .section .text.past_b,"ax",@progbits
  .globl past_b
past_b: adrp x0, .Ls+100
  ret
)",
                                                  "types.o");
  Command_result linked =
      test_support::link_static({"--icf=all", "--print-icf-sections", start, obj, "-o", dir.file("types")});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.relative'").empty()) << linked.err;
  EXPECT_EQ(lines_with(linked.err, "'.text.past_b' in file '" + obj + "' into '.text.past_a'").size(), 1u)
      << linked.err;
}

// A kept section that the layout then refuses (a code section marked as
// thread-local data) leaves the sections folded into it without a place:
// the link reports the input and fails, with no internal error.
TEST(IdenticalCodeFolding, RefusedKeptSectionFailsPlainly) {
  Temp_dir dir;
  std::string start = test_support::freestanding_c_object(dir, "void _start(void) { for (;;) {} }", "start.o");
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, R"(
  .section .text.kept,"ax",@progbits
  .globl kept
kept: mov x0, #1
  ret
  .section .text.copy,"ax",@progbits
  .globl copy
copy: mov x0, #1
  ret
  .data
  .xword copy
)",
                                                  "refused.o");
  std::string bytes = read_file(obj);
  Elf_file elf(bytes);
  const uint64_t shoff = test_support::read_le(bytes, 0x28, 8);
  for (size_t i = 0; i < elf.sections().size(); ++i) {
    if (elf.sections()[i].name != ".text.kept") continue;
    const size_t flags_at = shoff + i * 64 + 8;
    bytes[flags_at + 1] = static_cast<char>(bytes[flags_at + 1] | 0x04);  // SHF_TLS
  }
  test_support::write_file(obj, bytes);
  Command_result linked = test_support::link_static({"--icf=all", start, obj, "-o", dir.file("refused")});
  EXPECT_EQ(linked.status, 1) << linked.err;
  EXPECT_NE(linked.err.find("TLS section .text.kept is not writable"), std::string::npos) << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
}

// Three functions with the same code: two catch an int, one a long. The
// pair with equal exception tables folds; the one whose table differs stays
// apart, or a long thrown through it would find the int handler and end the
// program. The same on x86-64 and i386 (run natively) and AArch64 (under
// qemu), with both folding modes; the folds are checked wherever the C++
// library is there, the runs where the target's programs run.
class UnwindingDifferences : public ::testing::TestWithParam<std::string> {};

TEST_P(UnwindingDifferences, KeepSectionsApart) {
  const char program[] = R"(
#include <cstdio>
typedef void (*Thrower)();
extern "C" {
__attribute__((noinline)) int catch_int(Thrower t) { try { t(); } catch (int) { return 7; } return 0; }
__attribute__((noinline)) int catch_long(Thrower t) { try { t(); } catch (long) { return 7; } return 0; }
__attribute__((noinline)) int also_int(Thrower t) { try { t(); } catch (int) { return 7; } return 0; }
__attribute__((noinline)) void throw_int() { throw 5; }
__attribute__((noinline)) void throw_long() { throw 5L; }
}
int main() { std::printf("%d %d %d\n", catch_int(throw_int), catch_long(throw_long), also_int(throw_int)); }
)";
  const std::string triple = GetParam();
  const bool native = test_support::find_target(triple)->emulator == nullptr;
  Command_result runtime =
      run({test_support::require_tool("clang"), "--target=" + triple, "-print-file-name=libstdc++.a"});
  if (runtime.out.empty() || runtime.out[0] != '/') GTEST_SKIP() << "the C++ library of " << triple << " is missing";
  const std::string no_runner = test_support::target_missing(triple, test_support::Need::runner);
  Temp_dir dir;
  std::string obj =
      test_support::compile_fixture(dir, triple, Lang::cxx, program, "eh.o", {"-O1", "-ffunction-sections"});
  for (const char* mode : {"--icf=all", "--icf=safe"}) {
    SCOPED_TRACE(mode);
    std::string exe = dir.file("eh");
    std::vector<std::string> argv{test_support::require_tool("clang++"),
                                  "--target=" + triple,
                                  "-fuse-ld=lld",
                                  "--ld-path=" + program_path("quarry"),
                                  obj,
                                  "-o",
                                  exe,
                                  std::string("-Wl,") + mode,
                                  "-Wl,--print-icf-sections"};
    if (!native) argv.push_back("-static");
    Command_result linked = run(argv);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(lines_with(linked.err, "'.text.also_int' in file '" + obj + "' into '.text.catch_int'").size(), 1u)
        << linked.err;
    EXPECT_TRUE(lines_with(linked.err, "'.text.catch_long'").empty()) << linked.err;
    if (!no_runner.empty()) continue;
    Command_result ran = native ? run({"timeout", "60", exe}) : test_support::run_aarch64(exe);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "7 7 7\n");
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

INSTANTIATE_TEST_SUITE_P(IdenticalCodeFolding, UnwindingDifferences,
                         ::testing::Values("x86_64-linux-gnu", "i386-linux-gnu", "aarch64-linux-gnu"),
                         test_support::Triple_case_name());

// Exception tables enter the comparison by their contents: two functions
// whose tables refer each to its own function fold, one whose table refers
// to another function stays apart, and two functions that share one table
// fold with each other but not with the functions whose tables differ.
// A shared table that refers to one of its functions reads differently
// from each: as the first one's own place (which folds it with own_a),
// and as a reference to another function from the second.
TEST(IdenticalCodeFolding, ExceptionTablesReferringToCodeAndShared) {
  Temp_dir dir;
  std::string start = test_support::freestanding_c_object(dir, "void _start(void) { for (;;) {} }", "start.o");
  std::string body;
  for (const char* name : {"own_a", "own_b", "other", "shared_a", "shared_b", "selfish_a", "selfish_b"}) {
    const std::string n = name;
    const std::string table = n.starts_with("shared")    ? ".Lshared"
                              : n.starts_with("selfish") ? ".Lselfish"
                                                         : ".Lt_" + n;
    body += std::string("  .section .text.") + name + ",\"ax\",@progbits\n  .globl " + name + "\n" + name +
            ":\n  .cfi_startproc\n  .cfi_lsda 0x1b, " + table + "\n  mov x0, #3\n  ret\n  .cfi_endproc\n";
  }
  body += R"(
  .section .gcc_except_table.own_a,"a",@progbits
.Lt_own_a: .xword own_a
  .section .gcc_except_table.own_b,"a",@progbits
.Lt_own_b: .xword own_b
  .section .gcc_except_table.other,"a",@progbits
.Lt_other: .xword own_a
  .section .gcc_except_table.shared,"a",@progbits
.Lshared: .word 7
  .section .gcc_except_table.selfish,"a",@progbits
.Lselfish: .xword selfish_a
)";
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, body, "tables.o");
  Command_result linked =
      test_support::link_static({"--icf=all", "--print-icf-sections", start, obj, "-o", dir.file("tables")});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(lines_with(linked.err, "'.text.own_b' in file '" + obj + "' into '.text.own_a'").size(), 1u) << linked.err;
  EXPECT_EQ(lines_with(linked.err, "'.text.shared_b' in file '" + obj + "' into '.text.shared_a'").size(), 1u)
      << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.other'").empty()) << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.shared_a' in file '" + obj + "' into").empty()) << linked.err;
  EXPECT_EQ(lines_with(linked.err, "'.text.selfish_a' in file '" + obj + "' into '.text.own_a'").size(), 1u)
      << linked.err;
  EXPECT_TRUE(lines_with(linked.err, "'.text.selfish_b'").empty()) << linked.err;
}

// A C++ program of several optimised units (templates, exceptions,
// iostream, std::map), as a program and as a shared library with a program
// that uses it.
const char cxx_header[] = R"(
#include <string>
template <class T> struct Box { T v; };
template <class T> T add(Box<T> a, Box<T> b) { return a.v + b.v; }
int twice(int);
int checked(int);
std::string describe(int);
)";
const char cxx_main[] = R"(
#include <iostream>
#include <map>
#include <stdexcept>
#include "shared.h"
int main() {
  std::map<std::string, int> m;
  for (int i = 0; i < 4; ++i) m["k" + std::to_string(i)] = twice(i);
  try { checked(-1); } catch (const std::exception& e) { std::cout << "caught " << e.what() << "\n"; }
  for (const auto& kv : m) std::cout << kv.first << "=" << kv.second << " ";
  std::cout << add(Box<int>{3}, Box<int>{4}) << " " << add(Box<long>{5}, Box<long>{6}) << "\n";
  std::cout << describe(3) << "\n";
}
)";
const char cxx_lib[] = R"(
#include <map>
#include <stdexcept>
#include <vector>
#include "shared.h"
int twice(int x) { return 2 * x; }
int checked(int x) { if (x < 0) throw std::runtime_error("negative"); return x; }
int never_called(int x) { std::vector<int> v(x); return (int)v.size(); }
std::string describe(int n) {
  std::map<int, std::string> names{{1, "one"}, {3, "three"}};
  return names.count(n) ? names[n] : "?";
}
)";
const char cxx_expected[] = "caught negative\nk0=0 k1=2 k2=4 k3=6 7 11\nthree\n";

// A relocatable link refuses garbage collection and folding with one error
// and goes on to its failure status; with --noinhibit-exec its output is
// kept, and the link succeeds.
TEST(GcAndFolding, RelocatableLinkRefusesThemWithOneError) {
  Temp_dir dir;
  const char* source = "int f(void) { return 1; }\nint g(void) { return f() + 1; }\n";
  // Each object carries its unwind data, and so relocations to rewrite.
  std::string arm = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "arm.o", {"-fPIC"});
  std::string x86 = test_support::compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "x86.o");
  const std::string error = program_path("quarry") + ": error: cannot mix -r with --gc-sections or --icf\n";
  struct Case {
    std::vector<std::string> options;
    std::string input;
  } cases[] = {
      {{"--gc-sections"}, arm},
      {{"--icf=all"}, arm},
      {{"--icf=all"}, x86},
      {{"--gc-sections", "--icf=safe", "--threads", "--thread-count=3"}, x86},
  };
  const std::string out = dir.file("out.o");
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      std::vector<std::string> argv = {program_path("quarry"), "-r", "-o", out, c.input};
      argv.insert(argv.end(), c.options.begin(), c.options.end());
      if (keep) argv.push_back("--noinhibit-exec");
      unlink(out.c_str());
      Command_result r = run(argv);
      EXPECT_EQ(r.status, keep ? 0 : 1) << r.command;
      EXPECT_EQ(r.err, error) << r.command;
      EXPECT_EQ(exists(out), keep) << r.command;
      if (keep) EXPECT_EQ(Elf_file::load(out).type(), ET_REL) << r.command;
    }
  }
}

TEST(GcAndFolding, CxxProgramAndSharedLibraryRunAsWithout) {
  TOOLCHAIN_REQUIRE_QEMU();
  Temp_dir dir;
  dir.write("shared.h", cxx_header);
  std::vector<std::string> cflags{"-O2", "-ffunction-sections", "-fdata-sections", "-fPIC", "-I" + dir.file("")};
  std::string main_obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::cxx, cxx_main, "main.o", cflags);
  std::string lib_obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::cxx, cxx_lib, "lib.o", cflags);
  const std::vector<std::string> gc_icf{"-Wl,--gc-sections", "-Wl,--icf=all"};
  std::string plain = dir.file("plain"), folded = dir.file("folded");
  Command_result a = link_with_driver("clang++", {main_obj, lib_obj, "-o", plain});
  ASSERT_EQ(a.status, 0) << a.command << "\n" << a.err;
  std::vector<std::string> args{main_obj, lib_obj, "-o", folded};
  args.insert(args.end(), gc_icf.begin(), gc_icf.end());
  Command_result b = link_with_driver("clang++", args);
  ASSERT_EQ(b.status, 0) << b.command << "\n" << b.err;
  EXPECT_EQ(run_program(dir, plain).out, cxx_expected);
  Command_result ran = run_program(dir, folded);
  EXPECT_EQ(ran.out, cxx_expected) << ran.err;
  EXPECT_LT(text_size(folded), text_size(plain));

  // The same bytes with worker threads and on a second run.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-Wl,--threads,--thread-count=8"}, std::vector<std::string>{"-Wl,--no-threads"}}) {
    std::vector<std::string> again = args;
    again[3] = folded + "-again";
    again.insert(again.end(), extra.begin(), extra.end());
    Command_result c = link_with_driver("clang++", again);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(read_file(folded) == read_file(folded + "-again")) << c.command;
  }

  // The library keeps what it exports; the program that uses it runs.
  std::string lib = dir.file("libshared.so");
  std::vector<std::string> lib_args{"-shared", lib_obj, "-o", lib};
  lib_args.insert(lib_args.end(), gc_icf.begin(), gc_icf.end());
  Command_result l = link_with_driver("clang++", lib_args);
  ASSERT_EQ(l.status, 0) << l.command << "\n" << l.err;
  EXPECT_TRUE(has_symbol(lib, "_Z12never_calledi", 11));
  std::string user = dir.file("user");
  std::vector<std::string> user_args{main_obj, lib, "-o", user};
  user_args.insert(user_args.end(), gc_icf.begin(), gc_icf.end());
  Command_result u = link_with_driver("clang++", user_args);
  ASSERT_EQ(u.status, 0) << u.command << "\n" << u.err;
  Command_result ran_user = run_program(dir, user, dir.file(""));
  EXPECT_EQ(ran_user.out, cxx_expected) << ran_user.command << "\n" << ran_user.status << ran_user.err;
}

}  // namespace
