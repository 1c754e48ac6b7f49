// Symbol resolution seen from whole links: freestanding AArch64 programs
// compiled here, linked -static by quarry and run under qemu-aarch64. The
// exit status says which definition won; messages, --cref and
// --print-symbol-counts are read back as the user sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Lang;
using test_support::link_static;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_QEMU()

const char* const start_c = test_support::exit_with_main_value_c;

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                     std::vector<std::string> flags = {}) {
  return test_support::freestanding_c_object(dir, source, name, std::move(flags));
}

// Links OBJECTS (with EXTRA options first) and runs the program: its exit
// status, or -1 after a failure recorded in the test.
int link_and_run(const Temp_dir& dir, const std::vector<std::string>& extra, const std::vector<std::string>& objects) {
  std::string exe = dir.file("prog");
  std::vector<std::string> args = extra;
  args.insert(args.end(), {"-o", exe});
  args.insert(args.end(), objects.begin(), objects.end());
  Command_result linked = link_static(args);
  EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  if (linked.status != 0) return -1;
  Command_result ran = test_support::run_aarch64(exe);
  return ran.status;
}

// Which definition wins, in both command-line orders: strong over weak,
// an initialised definition over commons, the first of two weak ones.
TEST(QuarrySymbols, ResolutionPicksTheWinner) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    int expected_either_order;  // -1: the order decides (first wins)
    int expected_first_order;
  } cases[] = {
      {"strong_over_weak", "__attribute__((weak)) int value(void) { return 1; }", "int value(void) { return 2; }", 2,
       2},
      {"first_weak_wins", "__attribute__((weak)) int value(void) { return 3; }",
       "__attribute__((weak)) int value(void) { return 4; }", -1, 3},
      {"data_over_common", "int shared_counter;\nint value(void) { return shared_counter; }", "int shared_counter = 5;",
       5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string use =
        c_object(dir, "int value(void);\nint main_value(void) { return value(); }", std::string(c.name) + "-main");
    std::string a = c_object(dir, c.first, std::string(c.name) + "-a", {"-fcommon"});
    std::string b = c_object(dir, c.second, std::string(c.name) + "-b", {"-fcommon"});
    int forward = link_and_run(dir, {}, {start, use, a, b});
    int backward = link_and_run(dir, {}, {start, use, b, a});
    EXPECT_EQ(forward, c.expected_first_order);
    if (c.expected_either_order >= 0) EXPECT_EQ(backward, c.expected_either_order);
  }
}

// Commons of several objects become one zeroed variable; the largest size
// wins and every object sees the same address.
TEST(QuarrySymbols, CommonsMergeIntoOneVariable) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string a = c_object(dir,
                           "int pool[2];\nint *pool_a(void) { return pool; }\n"
                           "int main_value(void);\n",
                           "a", {"-fcommon"});
  std::string b = c_object(dir,
                           "int pool[16];\nint *pool_a(void);\n"
                           "int main_value(void) {\n"
                           "  for (int i = 0; i < 16; ++i) if (pool[i] != 0) return 100;\n"
                           "  pool[15] = 9;\n"
                           "  return pool_a() == pool ? pool_a()[15] : 101;\n}\n",
                           "b", {"-fcommon"});
  EXPECT_EQ(link_and_run(dir, {}, {start, a, b}), 9);
  EXPECT_EQ(link_and_run(dir, {"--sort-common"}, {start, b, a}), 9);
}

TEST(QuarrySymbols, DuplicateDefinitionsAreErrors) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string a = c_object(dir, "int main_value(void) { return 1; }", "a");
  std::string b = c_object(dir, "int main_value(void) { return 2; }", "b");
  std::string exe = dir.file("prog");
  Command_result linked = link_static({"-o", exe, start, a, b});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_NE(linked.err.find("multiple definition of 'main_value'"), std::string::npos) << linked.err;
  EXPECT_NE(access(exe.c_str(), F_OK), 0) << "output left behind";
  // -z muldefs (--allow-multiple-definition) keeps the first.
  REQUIRE_QEMU();
  EXPECT_EQ(link_and_run(dir, {"--allow-multiple-definition"}, {start, a, b}), 1);
}

// Archive members come in only for undefined symbols: a weak reference
// pulls nothing, -u pulls its definer, and members pull members.
TEST(QuarrySymbols, ArchiveMembersArePulledByNeed) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string m1 = c_object(dir, "int helper(void);\nint from_archive(void) { return helper(); }", "m1");
  std::string m2 = c_object(dir, "int helper(void) { return 21; }", "m2");
  std::string m3 = c_object(dir, "int only_by_u = 1;\nint optional(void) { return 50; }", "m3");
  std::string lib = dir.file("libparts.a");
  Command_result ar = run({test_support::require_tool("llvm-ar"), "rcs", lib, m1, m2, m3});
  ASSERT_EQ(ar.status, 0) << ar.err;
  std::string use = c_object(dir,
                             "int from_archive(void);\n"
                             "__attribute__((weak)) int optional(void);\n"
                             "int main_value(void) {\n"
                             "  return from_archive() * 2 + (optional ? optional() : 0);\n}\n",
                             "use");
  EXPECT_EQ(link_and_run(dir, {}, {start, use, lib}), 42);
  // -u names a symbol only m3 defines: m3 comes in and optional() is found.
  EXPECT_EQ(link_and_run(dir, {"-u", "only_by_u"}, {start, use, lib}), 92);
}

// --defsym gives an absolute symbol; --wrap sends references to __wrap_.
TEST(QuarrySymbols, DefsymAndWrap) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string defsym = c_object(dir,
                                "extern char exit_code[];\n"
                                "int main_value(void) { return (int)(long)exit_code; }",
                                "defsym");
  EXPECT_EQ(link_and_run(dir, {"--defsym=exit_code=0x2a"}, {start, defsym}), 42);

  // __real_compute reaches the original; a plain call reaches the wrapper.
  std::string wrapped = c_object(dir,
                                 "int compute(void) { return 5; }\n"
                                 "int __real_compute(void);\n"
                                 "int __wrap_compute(void) { return __real_compute() + 30; }\n",
                                 "wrapped");
  std::string user = c_object(dir, "int compute(void);\nint main_value(void) { return compute(); }", "user");
  EXPECT_EQ(link_and_run(dir, {"--wrap=compute"}, {start, user, wrapped}), 35);
  // Without --wrap the wrapper is just another function.
  std::string plain = c_object(dir,
                               "int compute(void) { return 5; }\n"
                               "int __wrap_compute(void) { return 30; }\n",
                               "plain");
  EXPECT_EQ(link_and_run(dir, {}, {start, user, plain}), 5);
  EXPECT_EQ(link_and_run(dir, {"--wrap=compute"}, {start, user, plain}), 30);
}

// __start_SEC and __stop_SEC bound a section whose name is a C identifier.
TEST(QuarrySymbols, SectionBoundarySymbols) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string items_a = c_object(dir,
                                 "__attribute__((used, section(\"my_items\"))) "
                                 "static const int a[3] = {1, 2, 3};",
                                 "items_a");
  std::string items_b = c_object(dir,
                                 "__attribute__((used, section(\"my_items\"))) "
                                 "static const int b[2] = {4, 5};",
                                 "items_b");
  std::string count = c_object(dir,
                               "extern const int __start_my_items[], __stop_my_items[];\n"
                               "int main_value(void) {\n"
                               "  int sum = 0;\n"
                               "  for (const int *p = __start_my_items; p < __stop_my_items; ++p)\n"
                               "    sum += *p;\n"
                               "  return sum * 10 + (int)(__stop_my_items - __start_my_items);\n}\n",
                               "count");
  EXPECT_EQ(link_and_run(dir, {}, {start, count, items_a, items_b}), 155);
}

// --cref lists each symbol with the files that define it first and then
// the files that refer to it; --print-symbol-counts writes one line per
// object.
TEST(QuarrySymbols, CrossReferenceTableAndCounts) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string a = c_object(dir, "int value(void) { return 1; }", "a");
  std::string b = c_object(dir, "int value(void);\nint main_value(void) { return value(); }", "b");
  std::string exe = dir.file("prog");
  std::string counts = dir.file("counts.txt");
  Command_result linked = link_static({"--cref", "--print-symbol-counts=" + counts, "-o", exe, start, a, b});
  ASSERT_EQ(linked.status, 0) << linked.err;
  const std::string& out = linked.out;
  size_t header = out.find("Cross Reference Table");
  ASSERT_NE(header, std::string::npos) << out;
  // value: defined in a, referenced from b, on the lines after its name.
  size_t value_line = out.find("\nvalue ", header);
  ASSERT_NE(value_line, std::string::npos) << out;
  size_t defined_at = out.find(a, value_line);
  size_t referenced_at = out.find(b, value_line);
  ASSERT_NE(defined_at, std::string::npos) << out;
  ASSERT_NE(referenced_at, std::string::npos) << out;
  EXPECT_LT(defined_at, referenced_at) << out;
  std::string text = test_support::read_file(counts);
  EXPECT_NE(text.find(a), std::string::npos) << text;
  EXPECT_NE(text.find(b), std::string::npos) << text;
}

}  // namespace

namespace {

// A shared library linked with a version script defines its versions:
// every exported symbol carries its version, the base version names the
// library, and a version's parent is recorded.
TEST(QuarrySymbols, SharedLibraryDefinesItsVersions) {
  Temp_dir dir;
  std::string obj = compile_fixture(dir, triple, Lang::assembler,
                                    "\t.text\n\t.globl f\n\t.type f,%function\nf:\n"
                                    "\tmov w0, #7\n\tret\n\t.size f, .-f\n"
                                    "\t.globl g\n\t.type g,%function\ng:\n\tret\n"
                                    "\t.size g, .-g\n\t.globl hidden_one\n"
                                    "\t.type hidden_one,%function\nhidden_one:\n\tret\n",
                                    "f");
  std::string script = dir.file("v.map");
  test_support::write_file(script, "V1 { global: f; local: *; };\nV2 { global: g; } V1;\n");
  std::string lib = dir.file("libf.so");
  Command_result linked =
      run({program_path("quarry"), "-shared", "--version-script", script, "-soname", "libf.so", "-o", lib, obj});
  ASSERT_EQ(linked.status, 0) << linked.err;
  Command_result shown = run({program_path("hexlens"), "-V", "--dyn-syms", "-d", lib});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string& out = shown.out;
  EXPECT_NE(out.find(" f@@V1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" g@@V2\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden_one"), std::string::npos) << "local: * hides it\n" << out;
  EXPECT_NE(out.find("Flags: BASE  Index: 1  Cnt: 1  Name: libf.so"), std::string::npos) << out;
  EXPECT_NE(out.find("Parent 1: V1"), std::string::npos) << out;
  EXPECT_NE(out.find("(VERDEFNUM)          3"), std::string::npos) << out;
}

}  // namespace

namespace {

// A .gnu.warning.NAME section in the defining object makes each use of NAME
// elsewhere warn, naming the place of the use; the link still succeeds.
TEST(QuarrySymbols, WarningSectionsWarnAtUses) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string def = c_object(dir,
                             "int main_value(void) { return 4; }\n"
                             "__attribute__((used, section(\".gnu.warning.main_value\")))\n"
                             "static const char warning[] = \"main_value is deprecated\";\n",
                             "def");
  std::string exe = dir.file("prog");
  Command_result linked = link_static({"-o", exe, start, def});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find(start + ":start.c:function _start: warning: main_value is deprecated"), std::string::npos)
      << linked.err;
}

}  // namespace

// --unresolved-symbols decides for references from relocations too: a call
// to a function no input defines links (and the program runs, never taking
// the call) when the option says to ignore it, and is an error otherwise.
TEST(QuarrySymbols, UnresolvedSymbolsOptionGovernsRelocationReferences) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string use = c_object(dir,
                             "int missing(void);\n"
                             "volatile int never;\n"
                             "int main_value(void) { return never ? missing() : 9; }\n",
                             "use");
  struct Case {
    const char* option;  // null: none
    bool links;
  };
  const Case cases[] = {
      {nullptr, false},
      {"--unresolved-symbols=report-all", false},
      {"--unresolved-symbols=ignore-in-shared-libs", false},
      {"--unresolved-symbols=ignore-all", true},
      {"--unresolved-symbols=ignore-in-object-files", true},
  };
  // Every row is linked and checked; only what needs the missing part waits.
  const std::string no_runner =
      test_support::target_missing(test_support::link_fixture_triple, test_support::Need::runner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option != nullptr ? c.option : "(none)");
    std::string exe = dir.file("prog");
    std::vector<std::string> args;
    if (c.option != nullptr) args.push_back(c.option);
    args.insert(args.end(), {"-o", exe, start, use});
    Command_result linked = link_static(args);
    const bool reported = linked.err.find("undefined reference to 'missing'") != std::string::npos;
    if (!c.links) {
      EXPECT_EQ(linked.status, 1) << linked.err;
      EXPECT_TRUE(reported) << linked.err;
      continue;
    }
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_FALSE(reported) << linked.err;
    if (!no_runner.empty()) continue;
    EXPECT_EQ(test_support::run_aarch64(exe).status, 9);
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}
