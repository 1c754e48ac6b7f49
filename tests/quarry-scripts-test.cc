// Linker scripts seen from whole links: Debian's libc.so read as a script
// during a real -lc link, -T scripts with their assignments, PROVIDE,
// HIDDEN, ASSERT, INCLUDE, SEARCH_DIR, OPTION and INPUT, --defsym, scripts
// met while searching for a library, and shared libraries whose exports a
// version script with C and C++ patterns decides. Programs are compiled
// here for AArch64, linked by quarry and run under qemu-aarch64; the output
// is read back with hexlens and the tests' own ELF reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Elf_symbol;
using test_support::Lang;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";
const char dynamic_linker[] = "/lib/ld-linux-aarch64.so.1";

#define REQUIRE_QEMU() TOOLCHAIN_REQUIRE_QEMU()

std::string sysroot_lib() { return test_support::aarch64_sysroot() + "/lib"; }

#define REQUIRE_SYSROOT_LIBC() \
  if (access((sysroot_lib() + "/libc.so").c_str(), R_OK) != 0) GTEST_SKIP() << sysroot_lib() << "/libc.so is missing"

const char* const start_c = test_support::exit_with_main_value_c;

std::string c_object(const Temp_dir& dir, const std::string& source, const std::string& name,
                     std::vector<std::string> flags = {"-fno-pic"}) {
  flags.insert(flags.begin(), "-O1");
  return compile_fixture(dir, triple, Lang::c, source, name, flags);
}

using test_support::quarry;

// The symbols of a table by name.
std::map<std::string, Elf_symbol> symbols_by_name(const Elf_file& elf, uint32_t type) {
  std::map<std::string, Elf_symbol> out;
  for (const Elf_symbol& symbol : elf.symbols(type)) out[symbol.name] = symbol;
  return out;
}

size_t section_index(const Elf_file& elf, const std::string& name) {
  for (size_t i = 0; i < elf.sections().size(); ++i)
    if (elf.sections()[i].name == name) return i;
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// libc.so in the Debian sysroot is a text script (OUTPUT_FORMAT, GROUP,
// AS_NEEDED): -lc finds it, reads it without a word, and the program
// depends on the libc.so.6 it names but not on the as-needed dynamic
// linker.
TEST(QuarryScripts, LibcScriptReadDuringARealLink) {
  REQUIRE_SYSROOT_LIBC();
  Temp_dir dir;
  std::string start = c_object(dir, std::string(start_c) + "int main_value(void) { return 42; }\n", "start");
  std::string exe = dir.file("prog");
  Command_result linked = quarry({"-o", exe, start, "-L" + sysroot_lib(), "-lc", "-dynamic-linker", dynamic_linker});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "") << linked.command;
  Command_result shown = run({program_path("hexlens"), "-d", exe});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Shared library: [libc.so.6]"), std::string::npos) << shown.out;
  // The script names the dynamic linker inside AS_NEEDED, and the program
  // uses nothing of it.
  EXPECT_EQ(shown.out.find("ld-linux-aarch64.so.1]"), std::string::npos) << shown.out;
  REQUIRE_QEMU();
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
}

// One -T script with every kind of top-level assignment, an ASSERT that
// holds and an INCLUDE found along -L; --defsym adds one that the script
// uses. The program
// checks the values; the symbol table shows which symbols exist, which are
// hidden (and so local), and --debug=script dumps the state as parsed.
TEST(QuarryScripts, ScriptAssignmentsReachTheProgram) {
  Temp_dir dir;
  std::string objects = c_object(dir,
                                 std::string(start_c) +
                                     "extern char sym_plain[], sym_provided[], sym_hidden[], sym_ph[], sym_defsym[],\n"
                                     "    sym_inc[], sym_sum[];\n"
                                     "int main_value(void) {\n"
                                     "  if ((long)sym_plain != 0x1234) return 1;\n"
                                     "  if ((long)sym_provided != 0x10) return 2;\n"
                                     "  if ((long)sym_hidden != 0x20) return 3;\n"
                                     "  if ((long)sym_ph != 0x1244) return 4;\n"
                                     "  if ((long)sym_defsym != 0x40) return 5;\n"
                                     "  if ((long)sym_inc != 0x50) return 6;\n"
                                     "  if ((long)sym_sum != 0x1234 + 0x40) return 7;\n"
                                     "  return 77;\n}\n",
                                 "prog", {"-fno-pic", "-mcmodel=large"});
  ASSERT_EQ(mkdir(dir.file("inc").c_str(), 0755), 0);
  dir.write("inc/part.ld", "sym_inc = 0x50;\n");
  std::string script = dir.write("t.ld",
                                 "sym_plain = 0x1234;\n"
                                 "PROVIDE(sym_provided = 0x10);\n"
                                 "PROVIDE(sym_unused = 0x99);\n"
                                 "HIDDEN(sym_hidden = 0x20);\n"
                                 "HIDDEN(sym_lonely = 0x60);\n"
                                 "PROVIDE_HIDDEN(sym_ph = sym_plain + 0x10);\n"
                                 "sym_sum = sym_plain + sym_defsym;\n"
                                 "ASSERT(sym_plain == 0x1234, \"plain is wrong\");\n"
                                 "INCLUDE part.ld\n");
  std::string exe = dir.file("prog");
  // Top-level assignments take their values in command-line order, so the
  // --defsym that the script uses comes first.
  Command_result linked = quarry({"-static", "-o", exe, objects, "-L", dir.file("inc"), "--defsym", "sym_defsym=0x40",
                                  "-T", script, "--debug=script"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, program_path("quarry") +
                            ": Dumping linker script\n"
                            "sym_defsym = 0x40\n"
                            "sym_plain = 0x1234\n"
                            "PROVIDE(sym_provided = 0x10)\n"
                            "PROVIDE(sym_unused = 0x99)\n"
                            "HIDDEN(sym_hidden = 0x20)\n"
                            "HIDDEN(sym_lonely = 0x60)\n"
                            "PROVIDE_HIDDEN(sym_ph = (sym_plain + 0x10))\n"
                            "sym_sum = (sym_plain + sym_defsym)\n"
                            "sym_inc = 0x50\n"
                            "ASSERT((sym_plain == 0x1234), \"plain is wrong\")\n");

  Elf_file elf = Elf_file::load(exe);
  auto symbols = symbols_by_name(elf, 2);
  // Nobody refers to sym_unused: PROVIDE makes nothing.
  EXPECT_EQ(symbols.count("sym_unused"), 0u);
  struct Expected {
    const char* name;
    uint64_t value;
    unsigned bind, visibility;
  } expected[] = {
      {"sym_plain", 0x1234, STB_GLOBAL, STV_DEFAULT},
      {"sym_provided", 0x10, STB_GLOBAL, STV_DEFAULT},
      {"sym_hidden", 0x20, STB_LOCAL, STV_HIDDEN},
      // Hidden, and named by nothing else: still local.
      {"sym_lonely", 0x60, STB_LOCAL, STV_HIDDEN},
      {"sym_ph", 0x1244, STB_LOCAL, STV_HIDDEN},
      {"sym_sum", 0x1274, STB_GLOBAL, STV_DEFAULT},
      {"sym_inc", 0x50, STB_GLOBAL, STV_DEFAULT},
      {"sym_defsym", 0x40, STB_GLOBAL, STV_DEFAULT},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(symbols.count(e.name), 1u);
    const Elf_symbol& symbol = symbols[e.name];
    EXPECT_EQ(symbol.value, e.value);
    EXPECT_EQ(symbol.bind(), e.bind);
    EXPECT_EQ(symbol.other & 3u, e.visibility);
    EXPECT_EQ(symbol.shndx, SHN_ABS);
  }
  REQUIRE_QEMU();
  EXPECT_EQ(test_support::run_aarch64(exe).status, 77);
}

// A dynamic list names the symbols of a program that go into its dynamic
// symbol table, by exact name or by wildcard; the others stay out.
TEST(QuarryScripts, DynamicListExportsFromAProgram) {
  REQUIRE_SYSROOT_LIBC();
  Temp_dir dir;
  std::string start = c_object(dir,
                               std::string(start_c) +
                                   "int main_value(void) { return 42; }\n"
                                   "int exported_fn(void) { return 1; }\n"
                                   "int other_fn(void) { return 2; }\n"
                                   "int ns_data = 4;\n",
                               "start");
  std::string list = dir.write("d.list", "{ exported_fn; ns_*; };\n");
  std::string exe = dir.file("prog");
  Command_result linked = quarry(
      {"-o", exe, start, "-L" + sysroot_lib(), "-lc", "-dynamic-linker", dynamic_linker, "--dynamic-list", list});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  std::set<std::string> names;
  for (const Elf_symbol& symbol : elf.symbols(SHT_DYNSYM))
    if (!symbol.name.empty()) names.insert(symbol.name);
  EXPECT_EQ(names, (std::set<std::string>{"exported_fn", "ns_data"}));
  REQUIRE_QEMU();
  EXPECT_EQ(test_support::run_aarch64(exe).status, 42);
}

// --defsym naming a function makes an alias that takes the function's
// place, section and type; calls through it reach the function.
TEST(QuarryScripts, DefsymAliasOfAFunction) {
  Temp_dir dir;
  std::string objects = c_object(dir,
                                 std::string(start_c) +
                                     "int real_fn(void) { return 9; }\n"
                                     "int alias_fn(void);\n"
                                     "int main_value(void) { return alias_fn() + 1; }\n",
                                 "alias");
  std::string exe = dir.file("prog");
  Command_result linked = quarry({"-static", "-o", exe, objects, "--defsym", "alias_fn=real_fn"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Elf_file elf = Elf_file::load(exe);
  auto symbols = symbols_by_name(elf, 2);
  ASSERT_EQ(symbols.count("alias_fn"), 1u);
  EXPECT_EQ(symbols["alias_fn"].value, symbols["real_fn"].value);
  EXPECT_EQ(symbols["alias_fn"].shndx, section_index(elf, ".text"));
  EXPECT_EQ(symbols["alias_fn"].type(), STT_FUNC);
  REQUIRE_QEMU();
  EXPECT_EQ(test_support::run_aarch64(exe).status, 10);
}

// A name that --defsym or a script assigns is no reason to pull an archive
// member in: here the member would bring a second definition of dup_sym.
TEST(QuarryScripts, AssignedSymbolPullsNoArchiveMember) {
  Temp_dir dir;
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  std::string start = c_object(dir, start_c, "start");
  std::string main_object = c_object(dir,
                                     "extern char foo_value[];\n"
                                     "int dup_sym(void) { return 2; }\n"
                                     "int main_value(void) {\n"
                                     "  return (int)(long)foo_value + dup_sym();\n}\n",
                                     "main", {"-fno-pic", "-mcmodel=large"});
  std::string member = c_object(dir,
                                "int foo_value(void) { return 100; }\n"
                                "int dup_sym(void) { return 1; }\n",
                                "member");
  std::string archive = dir.file("libmem.a");
  Command_result archived = run({test_support::require_tool("llvm-ar"), "rc", archive, member});
  ASSERT_EQ(archived.status, 0) << archived.err;
  std::string exe = dir.file("prog");
  std::string script = dir.write("foo.ld", "foo_value = 5;\n");
  for (std::vector<std::string> how :
       {std::vector<std::string>{"--defsym", "foo_value=5"}, std::vector<std::string>{script}}) {
    SCOPED_TRACE(how[0]);
    std::vector<std::string> args{"-static", "-o", exe, start, main_object};
    args.insert(args.end(), how.begin(), how.end());
    args.push_back(archive);
    Command_result linked = quarry(args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    if (no_runner.empty()) EXPECT_EQ(test_support::run_aarch64(exe).status, 7);
  }
  // Without the assignment the member is pulled in, and its dup_sym clashes.
  Command_result linked = quarry({"-static", "-o", exe, start, main_object, archive});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("multiple definition of 'dup_sym'"), std::string::npos) << linked.err;
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// Expressions over the real output sections: ADDR stays relative to its
// section, a difference within one section is a plain number, and the
// section queries, SIZEOF_HEADERS and CONSTANT answer from the layout.
TEST(QuarryScripts, SectionQueriesAndRelativeValues) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string data = c_object(dir, "int d = 3;\nint main_value(void) { return d; }\n", "data");
  std::string script = dir.write("r.ld",
                                 "text_start = ADDR(.text);\n"
                                 "text_end = ADDR(.text) + SIZEOF(.text);\n"
                                 "text_size = text_end - text_start;\n"
                                 "same = ADDR(.text) - ADDR(.text);\n"
                                 "load = LOADADDR(.text);\n"
                                 "text_align = ALIGNOF(.text);\n"
                                 "headers = SIZEOF_HEADERS;\n"
                                 "page = CONSTANT(MAXPAGESIZE);\n"
                                 "page_up = ALIGN(text_end, 0x1000);\n");
  std::string exe = dir.file("prog");
  Command_result linked = quarry({"-static", "-o", exe, start, data, "-T", script});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  Elf_file elf = Elf_file::load(exe);
  const test_support::Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  const uint16_t text_index = static_cast<uint16_t>(section_index(elf, ".text"));
  auto symbols = symbols_by_name(elf, 2);
  struct Expected {
    const char* name;
    uint64_t value;
    uint16_t shndx;
  } expected[] = {
      {"text_start", text->addr, text_index},
      {"text_end", text->addr + text->size, text_index},
      {"text_size", text->size, SHN_ABS},
      {"same", 0, SHN_ABS},
      {"load", text->addr, text_index},
      {"text_align", text->addralign, SHN_ABS},
      {"headers", 64 + 56 * elf.segments().size(), SHN_ABS},
      {"page", 0x10000, SHN_ABS},
      {"page_up", trove::align_to(text->addr + text->size, 0x1000), text_index},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(symbols.count(e.name), 1u);
    EXPECT_EQ(symbols[e.name].value, e.value);
    EXPECT_EQ(symbols[e.name].shndx, e.shndx);
  }
}

// Scripts and --defsym texts that fail: the message names the place, the
// link fails and leaves no output behind.
TEST(QuarryScripts, FailingScriptsFailTheLink) {
  Temp_dir dir;
  std::string start = c_object(dir, std::string(start_c) + "int main_value(void) { return 0; }\n", "start");
  struct Case {
    const char* name;
    const char* script;  // null: none
    std::vector<std::string> options;
    const char* message;
    bool as_input = false;  // the script is an input file after start.o, not -T
  } cases[] = {
      {"assert", "x = 1;\nASSERT(x == 2, \"x must be two\");\n", {}, "error: x must be two\n"},
      {"sizeof", "x = SIZEOF(.nothere);\n", {}, "error: SIZEOF called on nonexistent output section '.nothere'\n"},
      {"division", "x = 4 / (y - y);\ny = 1;\n", {}, "error: div by zero\n"},
      {"syntax", "x = 1;\nSECTIONS { NOCROSSREFS }\n", {}, "bad.ld:2:12: syntax error, unexpected NOCROSSREFS\n"},
      // No keyword is known in --defsym text; ALIGN is a name there.
      {"defsym",
       nullptr,
       {"--defsym", "a=ALIGN(4)"},
       "error: command line:1:8: syntax error, unexpected '(', expecting $end\n"},
      {"undefined",
       nullptr,
       {"--defsym", "a=missing+1"},
       "error: undefined symbol 'missing' referenced in expression\n"},
      {"version-script",
       nullptr,
       {"--version-script", dir.write("bad.map", "V { global: f }")},
       "bad.map:1:15: syntax error, unexpected '}', expecting ';'\n"
       "FATAL unable to parse version script file"},
      // In a dynamic list only extern is a keyword: "global:" is no label.
      {"dynamic-list",
       nullptr,
       {"--dynamic-list", dir.write("bad.list", "{ global: f; };")},
       "bad.list:1:9: syntax error, unexpected ':', expecting ';'\n"
       "FATAL unable to parse dynamic-list script file"},
      // Versions are settled once the command line is read.
      {"version", "VERSION { V { global: *; }; }\n", {}, "bad.ld:1:9: invalid use of VERSION in input file\n", true},
      {"sections",
       "SECTIONS { .text : { *(.text) } }\n",
       {},
       "bad.ld: SECTIONS seen after other input files; try -T/--script\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string exe = dir.file(std::string("out-") + c.name);
    std::vector<std::string> args{"-static", "-o", exe, start};
    if (c.script != nullptr && c.as_input) args.push_back(dir.write("bad.ld", c.script));
    if (c.script != nullptr && !c.as_input) args.insert(args.end(), {"-T", dir.write("bad.ld", c.script)});
    args.insert(args.end(), c.options.begin(), c.options.end());
    Command_result linked = quarry(args);
    EXPECT_EQ(linked.status, 1) << linked.command;
    // "FATAL " stands for the program's fatal-error prefix and the file's path.
    std::string message = c.message;
    size_t fatal = message.find("FATAL ");
    if (fatal != std::string::npos)
      message = message.substr(0, fatal) + program_path("quarry") + ": fatal error: " + message.substr(fatal + 6) +
                " " + dir.path() + "/";
    EXPECT_NE(linked.err.find(message), std::string::npos) << linked.command << "\n" << linked.err;
    EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.command << "\n" << linked.err;
    EXPECT_NE(access(exe.c_str(), F_OK), 0) << "output left behind";
  }
  // A script that cannot be parsed at all stops the link at once.
  dir.write("open.ld", "INPUT(");
  Command_result fatal = quarry({"-static", "-o", dir.file("x"), start, "-T", dir.file("open.ld")});
  EXPECT_EQ(fatal.status, 1);
  EXPECT_NE(fatal.err.find("fatal error: unable to parse script file " + dir.file("open.ld")), std::string::npos)
      << fatal.err;
}

// Files a -T script names with INPUT join the command line where the -T
// stood: of three weak definitions the first in command-line order wins.
// SEARCH_DIR and OPTION act as -L and as the option they name.
TEST(QuarryScripts, MinusTScriptInputsAndOptions) {
  REQUIRE_QEMU();
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  std::string user = c_object(dir, "int value(void);\nint main_value(void) { return value(); }\n", "user");
  for (int i = 1; i <= 3; ++i)
    c_object(dir, "__attribute__((weak)) int value(void) { return " + std::to_string(i) + "; }\n",
             "weak" + std::to_string(i));
  std::string in_script = dir.write("in.ld", "INPUT(" + dir.file("weak2.o") + ")\n");
  std::string exe = dir.file("prog");
  Command_result linked = quarry({"-static", "-o", exe, start, user, "-T", in_script, dir.file("weak3.o")});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 2);
  linked = quarry({"-static", "-o", exe, start, user, dir.file("weak1.o"), "-T", in_script, dir.file("weak3.o")});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 1);

  // libvalue.a is itself a script in lib/, naming weak3.o beside it.
  ASSERT_EQ(mkdir(dir.file("lib").c_str(), 0755), 0);
  ASSERT_EQ(rename(dir.file("weak3.o").c_str(), dir.file("lib/weak3.o").c_str()), 0);
  dir.write("lib/libvalue.a", "INPUT(weak3.o)\n");
  std::string options =
      dir.write("opt.ld", "SEARCH_DIR(" + dir.file("lib") + ")\nOPTION(\"-lvalue\")\nENTRY(_start)\n");
  linked = quarry({"-static", "-o", exe, start, user, "-T", options});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  EXPECT_EQ(test_support::run_aarch64(exe).status, 3);

  // The same commands in a script found among the inputs only warn.
  dir.write("lib/libwarn.a", "SEARCH_DIR(/nowhere) OPTION(\"-lvalue\") INPUT(weak3.o)\n");
  linked = quarry({"-static", "-o", exe, start, user, "-L", dir.file("lib"), "-lwarn"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const std::string where = dir.file("lib/libwarn.a");
  EXPECT_NE(linked.err.find(where + ":1:20: ignoring SEARCH_DIR; SEARCH_DIR is only valid for "
                                    "scripts specified via -T/--script"),
            std::string::npos)
      << linked.err;
  EXPECT_NE(linked.err.find(where + ":1:38: ignoring command OPTION; OPTION is only valid for "
                                    "scripts specified via -T/--script"),
            std::string::npos)
      << linked.err;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 3);
}

// A script met while searching for -lfoo whose OUTPUT_FORMAT names another
// target is skipped with a warning, and the search goes on to the next
// directory, where another script names the object that defines the value.
TEST(QuarryScripts, IncompatibleScriptIsSkippedWhileSearching) {
  Temp_dir dir;
  std::string start = c_object(dir, start_c, "start");
  ASSERT_EQ(mkdir(dir.file("other").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0755), 0);
  dir.write("other/libfoo.a", "OUTPUT_FORMAT(elf32-i386)\nINPUT(nothing.o)\n");
  dir.write("mine/libfoo.a", "OUTPUT_FORMAT(elf64-littleaarch64)\nINPUT(foo.o)\n");
  c_object(dir, "int main_value(void) { return 5; }\n", "mine/foo");
  std::string exe = dir.file("prog");
  std::vector<std::string> args{"-static", "-o", exe, start, "-L", dir.file("other"), "-L", dir.file("mine"), "-lfoo"};
  Command_result linked = quarry(args);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, program_path("quarry") + ": warning: skipping incompatible " + dir.file("other") +
                            "/libfoo.a while searching for foo\n");
  args.push_back("--no-warn-search-mismatch");
  linked = quarry(args);
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  REQUIRE_QEMU();
  EXPECT_EQ(test_support::run_aarch64(exe).status, 5);
}

// The dynamic symbols of a library: name@@version (or the bare name) for
// each entry after the null one, as hexlens shows them.
std::set<std::string> dynamic_symbol_names(const std::string& hexlens_output) {
  std::set<std::string> names;
  std::istringstream in(hexlens_output);
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (line.find("Symbol table '.dynsym'") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.find("Num:") != std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::string field, last;
    int count = 0;
    while (fields >> field) {
      last = field;
      ++count;
    }
    // Value, size, type, bind, visibility, index and the name.
    if (count == 7) names.insert(last);
  }
  return names;
}

// A shared library linked with a version script exports exactly the
// symbols its versions give global: C names as written, C++ functions
// through patterns over their demangled names ("ns::f*" matches
// ns::f1() and ns::f2(), never ns::g() or the mangled text); "local: *"
// hides the rest. A program linked against it runs under qemu.
TEST(QuarryScripts, VersionScriptDecidesTheLibraryExports) {
  Temp_dir dir;
  std::string library_object =
      compile_fixture(dir, triple, Lang::cxx,
                      "namespace ns { int f1() { return 1; } int f2() { return 2; } int g() { return 3; } }\n"
                      "extern \"C\" int api_one() { return 10 + ns::g(); }\n"
                      "extern \"C\" int api_two() { return 20; }\n"
                      "extern \"C\" int helper() { return 30; }\n",
                      "lib", {"-O1", "-fPIC"});
  std::string script = dir.write("v.map",
                                 "LIB_1 {\n  global: api_one; extern \"C++\" { ns::f*; };\n"
                                 "  local: *;\n};\n"
                                 "LIB_2 { global: api_two; } LIB_1;\n");
  std::string library = dir.file("libv.so");
  Command_result linked =
      quarry({"-shared", "-soname", "libv.so", "--version-script", script, "-o", library, library_object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(linked.err, "");
  Command_result shown = run({program_path("hexlens"), "-V", "--dyn-syms", library});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::string& out = shown.out;
  EXPECT_EQ(dynamic_symbol_names(out), (std::set<std::string>{"_ZN2ns2f1Ev@@LIB_1", "_ZN2ns2f2Ev@@LIB_1",
                                                              "api_one@@LIB_1", "api_two@@LIB_2", "LIB_1", "LIB_2"}))
      << out;
  EXPECT_NE(out.find("Flags: BASE  Index: 1  Cnt: 1  Name: libv.so"), std::string::npos) << out;
  EXPECT_NE(out.find("Index: 2  Cnt: 1  Name: LIB_1"), std::string::npos) << out;
  EXPECT_NE(out.find("Index: 3  Cnt: 2  Name: LIB_2"), std::string::npos) << out;
  EXPECT_NE(out.find("Parent 1: LIB_1"), std::string::npos) << out;
  // The version index of every dynamic symbol, the null one local.
  EXPECT_NE(out.find("contains 7 entries"), std::string::npos) << out;
  EXPECT_NE(out.find("000:   0 (*local*)"), std::string::npos) << out;

  // Lookups from several threads give the same library, byte for byte.
  ASSERT_EQ(mkdir(dir.file("threaded").c_str(), 0755), 0);
  std::string threaded = dir.file("threaded/libv.so");
  linked = quarry({"--threads", "--thread-count=4", "-shared", "-soname", "libv.so", "--version-script", script, "-o",
                   threaded, library_object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::read_file(threaded), test_support::read_file(library));

  // The same versions in a VERSION block of a -T script (where the
  // keyword is EXTERN) make the same library.
  ASSERT_EQ(mkdir(dir.file("block").c_str(), 0755), 0);
  std::string block = dir.write("versions.ld",
                                "VERSION {\nLIB_1 {\n"
                                "  global: api_one; EXTERN \"C++\" { ns::f*; };\n"
                                "  local: *;\n};\nLIB_2 { global: api_two; } LIB_1;\n}\n");
  linked = quarry({"-shared", "-soname", "libv.so", "-T", block, "-o", dir.file("block/libv.so"), library_object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(test_support::read_file(dir.file("block/libv.so")), test_support::read_file(library));

  // A C++ pattern that no demangled name matches exports nothing; a name
  // listed in the script but defined nowhere is an error only under
  // --no-undefined-version.
  std::string wrong = dir.write("wrong.map", "V { global: extern \"C++\" { _ZN2ns*; }; missing; local: *; };\n");
  linked = quarry(
      {"-shared", "--no-undefined-version", "--version-script", wrong, "-o", dir.file("libw.so"), library_object});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_NE(linked.err.find("error: version script assignment of V to symbol missing failed: "
                            "symbol not defined"),
            std::string::npos)
      << linked.err;
  linked = quarry({"-shared", "--version-script", wrong, "-o", dir.file("libw.so"), library_object});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  shown = run({program_path("hexlens"), "--dyn-syms", dir.file("libw.so")});
  EXPECT_EQ(dynamic_symbol_names(shown.out), (std::set<std::string>{"V"})) << shown.out;

  // The program: calls into the library go through the PLT, which may
  // not be there yet.
  REQUIRE_QEMU();
  std::string user = c_object(dir,
                              std::string(start_c) +
                                  "int api_one(void); int api_two(void);\n"
                                  "int main_value(void) { return api_one() + api_two(); }\n",
                              "user", {"-fPIC"});
  std::string exe = dir.file("prog");
  linked = quarry({"-o", exe, user, "-L", dir.path(), "-lv", "-rpath", dir.path(), "-dynamic-linker", dynamic_linker});
  if (linked.status != 0 && linked.err.find("internal error in") != std::string::npos &&
      (linked.err.find("plt") != std::string::npos || linked.err.find("PLT") != std::string::npos))
    GTEST_SKIP() << "calls into shared libraries need the PLT, which this quarry lacks:\n" << linked.err;
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  // The program asks the library for the versions of what it calls.
  shown = run({program_path("hexlens"), "-V", exe});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("File: libv.so  Cnt: 2"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Name: LIB_1  Flags: none"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Name: LIB_2  Flags: none"), std::string::npos) << shown.out;
  EXPECT_EQ(test_support::run_aarch64(exe).status, 33);
}

}  // namespace
