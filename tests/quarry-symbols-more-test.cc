// Symbol resolution, versions and the link reports, seen from whole links.
// Every fixture defines or names one symbol, sym, in one way (strong, weak,
// common, undefined, weak undefined, in a shared library, weak in a shared
// library); each pair is linked in both orders and the winner is read back
// from the output's .symtab with hexlens: its size says which input it came
// from, its binding and section index what it became. Nothing here runs, so
// shared libraries can be linked against freely.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Lang;
using test_support::program_path;
using test_support::run;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

std::string assemble(const Temp_dir& dir, const std::string& source, const std::string& name) {
  return compile_fixture(dir, triple, Lang::assembler, source, name);
}

// A data definition of sym whose size names the fixture.
std::string data_definition(const char* binding, int size) {
  std::string text = "\t.data\n\t." + std::string(binding) + " sym\n\t.type sym,%object\n" + "\t.size sym, " +
                     std::to_string(size) + "\nsym:\t.zero " + std::to_string(size) + "\n";
  return text;
}

// Quarry's messages with the program's path taken out.
std::string messages(const Command_result& result) {
  std::string text = result.err;
  const std::string prefix = program_path("quarry") + ": ";
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "");
  return text;
}

// Runs quarry inside DIR, so the file names of messages and reports are the
// short names given here.
Command_result quarry_in(const Temp_dir& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.path() + "' && exec '" + program_path("quarry") + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return run({"/bin/sh", "-c", command});
}

// The .symtab line of NAME, as "size type binding index" with the index
// "UND", "ABS" or "DEF" (a section); "absent" when there is none.
std::string symtab_entry(const std::string& file, const std::string& name) {
  Command_result shown = run({program_path("hexlens"), "-s", file});
  if (shown.status != 0) return "hexlens failed: " + shown.err;
  std::istringstream lines(shown.out);
  std::string line;
  bool in_symtab = false;
  while (std::getline(lines, line)) {
    if (line.find("Symbol table '") != std::string::npos) in_symtab = line.find("'.symtab'") != std::string::npos;
    if (!in_symtab) continue;
    std::istringstream fields(line);
    std::string number, value, size, type, binding, visibility, index, symbol;
    if (!(fields >> number >> value >> size >> type >> binding >> visibility >> index >> symbol)) continue;
    if (symbol != name) continue;
    if (index != "UND" && index != "ABS") index = "DEF";
    return size + " " + type + " " + binding + " " + index;
  }
  return "absent";
}

std::string needed_libraries(const std::string& file) {
  Command_result shown = run({program_path("hexlens"), "-d", file});
  std::string result;
  std::istringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("Shared library: [");
    if (at == std::string::npos) continue;
    const size_t start = at + strlen("Shared library: [");
    result += (result.empty() ? "" : " ") + line.substr(start, line.find(']', start) - start);
  }
  return result;
}

// One row per ordered pair, existing symbol first: the outcome in the output
// and the messages. Sizes: D 2 (a second D 7), WD 3 (9), CO 4 (8, aligned
// 8), SD 5 (10), SWD 6 (11); undefined fixtures have none.
TEST(QuarrySymbolsResolution, EveryPairInBothOrders) {
  Temp_dir dir;
  assemble(dir, "\t.text\n\t.globl _start\n_start:\tret\n", "start");
  assemble(dir, data_definition("globl", 2), "D");
  assemble(dir, data_definition("globl", 7), "D2");
  assemble(dir, data_definition("weak", 3), "WD");
  assemble(dir, data_definition("weak", 9), "WD2");
  assemble(dir, "\t.comm sym, 4, 4\n", "CO");
  assemble(dir, "\t.comm sym, 8, 8\n", "CO2");
  assemble(dir, "\t.globl sym\n", "U");
  assemble(dir, "\t.globl sym\n", "U2");
  assemble(dir, "\t.weak sym\n", "WU");
  assemble(dir, "\t.weak sym\n", "WU2");
  assemble(dir, "\t.globl sym\n", "ref");
  assemble(dir,
           "\t.section .tbss,\"awT\",@nobits\n\t.globl sym\n\t.type sym,%tls_object\n"
           "\t.size sym, 12\nsym:\t.zero 12\n",
           "TLS");
  struct Library {
    const char* name;
    const char* binding;
    int size;
  } libraries[] = {{"SD", "globl", 5}, {"SD2", "globl", 10}, {"SWD", "weak", 6}, {"SWD2", "weak", 11}};
  for (const Library& library : libraries) {
    std::string object =
        assemble(dir, data_definition(library.binding, library.size), std::string("lib-") + library.name);
    Command_result made = run({program_path("quarry"), "-shared", "-soname", std::string("lib") + library.name + ".so",
                               "-o", dir.file(std::string("lib") + library.name + ".so"), object});
    ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  }
  auto input = [](const std::string& kind) { return kind.rfind("S", 0) == 0 ? "lib" + kind + ".so" : kind + ".o"; };

  // The shared library's own symbol shows as undefined in the program,
  // typed as the library defined it; the reference binding recorded by the
  // resolution decides between GLOBAL and WEAK.
  const char shared_global[] = "0 OBJECT GLOBAL UND";
  const char shared_weak[] = "0 OBJECT WEAK UND";
  const char warn_w1[] =
      "warning: CO.o: common 'sym' overridden by previous definition\nD.o: previous definition here\n";
  const char warn_w2[] = "warning: D.o: definition of 'sym' overriding common\nCO.o: previous definition here\n";
  struct Case {
    const char* existing;
    const char* incoming;
    const char* outcome;  // or "fails"
    const char* needed;   // with --as-needed
    const char* messages;
  } cases[] = {
      // A strong regular definition stays against everything after it.
      {"D", "D2", "fails", "", "error: D2.o: multiple definition of 'sym'\nD.o: previous definition here\n"},
      {"D", "WD", "2 OBJECT GLOBAL DEF", "", ""},
      {"D", "CO", "2 OBJECT GLOBAL DEF", "", warn_w1},
      {"D", "U", "2 OBJECT GLOBAL DEF", "", ""},
      {"D", "WU", "2 OBJECT GLOBAL DEF", "", ""},
      {"D", "SD", "2 OBJECT GLOBAL DEF", "", ""},
      {"D", "SWD", "2 OBJECT GLOBAL DEF", "", ""},
      // A weak definition gives way to strong definitions and commons only.
      {"WD", "D", "2 OBJECT GLOBAL DEF", "", ""},
      {"WD", "WD2", "3 OBJECT WEAK DEF", "", ""},
      {"WD", "CO", "4 OBJECT GLOBAL DEF", "", ""},
      {"WD", "U", "3 OBJECT WEAK DEF", "", ""},
      {"WD", "WU", "3 OBJECT WEAK DEF", "", ""},
      {"WD", "SD", "3 OBJECT WEAK DEF", "", ""},
      {"WD", "SWD", "3 OBJECT WEAK DEF", "", ""},
      // A common yields to a strong definition; commons merge to the larger.
      {"CO", "D", "2 OBJECT GLOBAL DEF", "", warn_w2},
      {"CO", "WD", "4 OBJECT GLOBAL DEF", "", ""},
      {"CO", "CO2", "8 OBJECT GLOBAL DEF", "",
       "warning: CO2.o: common of 'sym' overidden by larger common\nCO.o: previous definition "
       "here\n"},
      {"CO2", "CO", "8 OBJECT GLOBAL DEF", "",
       "warning: CO.o: common of 'sym' overriding smaller common\nCO2.o: previous definition "
       "here\n"},
      {"CO", "U", "4 OBJECT GLOBAL DEF", "", ""},
      {"CO", "WU", "4 OBJECT GLOBAL DEF", "", ""},
      {"CO", "SD", "4 OBJECT GLOBAL DEF", "", ""},
      {"CO", "SWD", "4 OBJECT GLOBAL DEF", "", ""},
      // An undefined reference takes any definition.
      {"U", "D", "2 OBJECT GLOBAL DEF", "", ""},
      {"U", "WD", "3 OBJECT WEAK DEF", "", ""},
      {"U", "CO", "4 OBJECT GLOBAL DEF", "", ""},
      {"U", "U2", "0 NOTYPE GLOBAL UND", "", ""},
      {"U", "WU", "0 NOTYPE GLOBAL UND", "", ""},
      {"U", "SD", shared_global, "libSD.so", ""},
      {"U", "SWD", shared_global, "libSWD.so", ""},
      // A weak reference: taken over by a strong one; against a shared
      // definition its weak binding is recorded and the library not needed.
      {"WU", "D", "2 OBJECT GLOBAL DEF", "", ""},
      {"WU", "WD", "3 OBJECT WEAK DEF", "", ""},
      {"WU", "CO", "4 OBJECT GLOBAL DEF", "", ""},
      {"WU", "U", "0 NOTYPE GLOBAL UND", "", ""},
      {"WU", "WU2", "0 NOTYPE WEAK UND", "", ""},
      {"WU", "SD", shared_weak, "", ""},
      {"WU", "SWD", shared_weak, "", ""},
      // A shared definition gives way to every regular definition; the
      // first shared library that defines the symbol keeps it.
      {"SD", "D", "2 OBJECT GLOBAL DEF", "", ""},
      {"SD", "WD", "3 OBJECT WEAK DEF", "", ""},
      {"SD", "CO", "4 OBJECT GLOBAL DEF", "", ""},
      {"SD", "U", shared_global, "libSD.so", ""},
      {"SD", "WU", shared_weak, "", ""},
      {"SD", "SD2", shared_global, "libSD.so", ""},
      {"SD", "SWD", shared_global, "libSD.so", ""},
      {"SWD", "D", "2 OBJECT GLOBAL DEF", "", ""},
      {"SWD", "WD", "3 OBJECT WEAK DEF", "", ""},
      {"SWD", "CO", "4 OBJECT GLOBAL DEF", "", ""},
      {"SWD", "U", shared_global, "libSWD.so", ""},
      {"SWD", "WU", shared_weak, "", ""},
      {"SWD", "SD", shared_global, "libSWD.so", ""},
      {"SWD", "SWD2", shared_global, "libSWD.so", ""},
      // A thread-local and a plain sighting is an error whichever wins.
      {"WD", "TLS", "fails", "",
       "error: TLS.o: symbol 'sym' used as both __thread and non-__thread\n"
       "WD.o: previous definition here\n"},
      {"TLS", "WD", "fails", "",
       "error: WD.o: symbol 'sym' used as both __thread and non-__thread\n"
       "TLS.o: previous definition here\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.existing) + " then " + c.incoming);
    std::vector<std::string> args = {"--as-needed",     "--warn-common",  "-o", "prog", "start.o",
                                     input(c.existing), input(c.incoming)};
    // Between two libraries a regular reference is what puts sym in the
    // program at all.
    if (c.existing[0] == 'S' && c.incoming[0] == 'S') args.push_back("ref.o");
    if (std::string(c.existing) == "D" || std::string(c.incoming) == "D") {
      // Only the pairs with D are linked without --warn-common too: the
      // warnings are the option's.
      std::vector<std::string> quiet = args;
      quiet.erase(quiet.begin() + 1);
      Command_result linked = quarry_in(dir, quiet);
      if (std::string(c.outcome) != "fails") EXPECT_EQ(messages(linked), "") << linked.command;
    }
    std::remove(dir.file("prog").c_str());
    Command_result linked = quarry_in(dir, args);
    EXPECT_EQ(messages(linked), c.messages) << linked.command;
    if (std::string(c.outcome) == "fails") {
      EXPECT_EQ(linked.status, 1) << linked.command;
      continue;
    }
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(symtab_entry(dir.file("prog"), "sym"), c.outcome) << linked.command;
    EXPECT_EQ(needed_libraries(dir.file("prog")), c.needed) << linked.command;
  }
}

}  // namespace

namespace {

// Versions in relocatable objects: NAME@@V is the default version, which
// an unversioned reference reaches whatever the order; NAME@V is a hidden
// version that only a reference naming it reaches. The relocatable output
// keeps the versions in the names.
TEST(QuarrySymbolsVersions, DefaultAndHiddenVersionsOfObjects) {
  Temp_dir dir;
  assemble(dir, "\t.text\n\t.globl _start\n_start:\tret\n", "start");
  auto versioned = [](const char* binding, const char* local, const char* name, int size) {
    return "\t.data\n\t." + std::string(binding) + " " + local + "\n\t.type " + local + ",%object\n\t.size " + local +
           ", " + std::to_string(size) + "\n" + local + ":\t.zero " + std::to_string(size) + "\n\t.symver " + local +
           ", " + name + "\n";
  };
  assemble(dir, versioned("weak", "foo_v1", "foo@@V1", 4), "v1");
  assemble(dir, versioned("globl", "foo_v2", "foo@@V2", 8), "v2");
  assemble(dir, versioned("globl", "foo_v0", "foo@V0", 2), "v0");
  assemble(dir, "\t.globl foo\n", "ref");
  assemble(dir, "\t.data\n\t.globl foo\n\t.type foo,%object\n\t.size foo, 3\nfoo:\t.zero 3\n", "plainfoo");

  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"ref.o", "v1.o", "v0.o"}, std::vector<std::string>{"v1.o", "ref.o", "v0.o"},
        std::vector<std::string>{"v0.o", "v1.o", "ref.o"}}) {
    SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2]);
    std::vector<std::string> args = {"-r", "-o", "out.o"};
    args.insert(args.end(), order.begin(), order.end());
    Command_result linked = quarry_in(dir, args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(messages(linked), "");
    // The reference became the default version's definition: no undefined
    // foo is left, and the hidden version stays a symbol of its own.
    EXPECT_EQ(symtab_entry(dir.file("out.o"), "foo@@V1"), "4 OBJECT WEAK DEF");
    EXPECT_EQ(symtab_entry(dir.file("out.o"), "foo@V0"), "2 OBJECT GLOBAL DEF");
    EXPECT_EQ(symtab_entry(dir.file("out.o"), "foo"), "absent");
  }

  // An unversioned definition and a default version are one symbol: two
  // strong ones clash in either order.
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"plainfoo.o", "v2.o"}, std::vector<std::string>{"v2.o", "plainfoo.o"}}) {
    SCOPED_TRACE(order[0] + " " + order[1]);
    Command_result linked = quarry_in(dir, {"-o", "prog", "start.o", order[0], order[1]});
    EXPECT_EQ(linked.status, 1) << linked.command;
    EXPECT_EQ(messages(linked),
              "error: " + order[1] + ": multiple definition of 'foo'\n" + order[0] + ": previous definition here\n");
  }

  // Two default versions of one name: the weak foo@@V1 would have to become
  // foo@@V2, which is an error of the input that asks for it, not a crash.
  Command_result clash = quarry_in(dir, {"-o", "prog", "start.o", "v1.o", "v2.o"});
  EXPECT_EQ(clash.status, 1) << clash.command;
  EXPECT_EQ(messages(clash), "error: v2.o: symbol 'foo' has version V1 and cannot take version V2\n");
  // The other way round the strong foo@@V2 simply stays.
  Command_result kept = quarry_in(dir, {"-r", "-o", "out.o", "v2.o", "v1.o"});
  ASSERT_EQ(kept.status, 0) << kept.command << "\n" << kept.err;
  EXPECT_EQ(symtab_entry(dir.file("out.o"), "foo@@V2"), "8 OBJECT GLOBAL DEF");
}

// Versions of a shared library: a plain reference binds to the default
// version and needs only it; a reference that names a hidden version binds
// to that one.
TEST(QuarrySymbolsVersions, SharedLibraryDefaultVersion) {
  Temp_dir dir;
  assemble(dir, "\t.text\n\t.globl _start\n_start:\tret\n", "start");
  assemble(dir,
           "\t.data\n\t.globl f_old\n\t.type f_old,%object\n"
           "\t.size f_old, 1\nf_old:\t.byte 1\n\t.symver f_old, f@V1\n"
           "\t.globl f_new\n\t.type f_new,%object\n\t.size f_new, 2\n"
           "f_new:\t.short 1\n\t.symver f_new, f@@V2\n",
           "libv");
  test_support::write_file(dir.file("libv.map"), "V1 { local: *; };\nV2 { } V1;\n");
  Command_result made =
      quarry_in(dir, {"-shared", "--version-script", "libv.map", "-soname", "libv.so", "-o", "libv.so", "libv.o"});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  assemble(dir, "\t.globl f\n", "plain");
  // A relocation in a section that is not loaded keeps the undefined
  // reference in the object without asking for a copy of the data.
  assemble(dir,
           "\t.globl f_ref\n\t.symver f_ref, f@V1\n\t.section .comment.x,\"\",@progbits\n"
           "\t.quad f_ref\n",
           "old");

  Command_result linked = quarry_in(dir, {"-o", "prog", "start.o", "plain.o", "libv.so"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  Command_result shown = run({program_path("hexlens"), "--dyn-syms", "-V", dir.file("prog")});
  EXPECT_NE(shown.out.find(" UND f@V2 ("), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Name: V2"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("Name: V1"), std::string::npos) << shown.out;

  linked = quarry_in(dir, {"-o", "prog", "start.o", "old.o", "plain.o", "libv.so"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  shown = run({program_path("hexlens"), "--dyn-syms", "-V", dir.file("prog")});
  EXPECT_NE(shown.out.find(" UND f@V2 ("), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Name: V1"), std::string::npos) << shown.out;
}

}  // namespace

namespace {

// --cref and --print-symbol-counts on one small link, byte for byte: plain
// objects in command-line order, archives by name (one that gave nothing
// still listed), a definer before the objects that refer to it, versions
// after the name, a name of 50 characters or more followed by one blank,
// and a symbol that only a shared library mentions left out.
TEST(QuarrySymbolsReports, CrossReferenceTableAndSymbolCounts) {
  Temp_dir dir;
  const std::string long_name = "a_symbol_name_long_enough_to_run_past_the_fifty_columns";
  assemble(dir,
           "\t.text\n\t.globl _start\n_start:\tret\n\t.data\n\t.quad in_member\n\t.quad sym\n"
           "\t.quad " +
               long_name + "\n\t.quad foo\n",
           "main");
  assemble(dir, data_definition("globl", 2), "D");
  assemble(dir, "\t.globl sym\n", "U");
  assemble(dir,
           "\t.data\n\t.weak foo_v1\n\t.type foo_v1,%object\n\t.size foo_v1, 4\nfoo_v1:\t.zero 4\n"
           "\t.symver foo_v1, foo@@V1\n\t.globl bar_v1\nbar_v1:\t.zero 4\n"
           "\t.symver bar_v1, bar@V1\n",
           "v1");
  assemble(
      dir,
      "\t.data\n\t.globl in_member\nin_member:\t.word 1\n\t.globl " + long_name + "\n" + long_name + ":\t.word 2\n",
      "m1");
  assemble(dir, "\t.data\n\t.globl never_pulled\nnever_pulled:\t.word 1\n", "m2");
  assemble(dir, "\t.data\n\t.globl not_needed\nnot_needed:\t.word 1\n", "m3");
  assemble(dir, data_definition("globl", 5) + "\t.globl only_in_lib\nonly_in_lib:\t.word 0\n", "lib");
  Command_result made = quarry_in(dir, {"-shared", "-soname", "libSD.so", "-o", "libSD.so", "lib.o"});
  ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  const std::string ar = test_support::require_tool("llvm-ar");
  for (const std::vector<std::string>& archive :
       {std::vector<std::string>{"libz.a", "m1.o", "m2.o"}, std::vector<std::string>{"liba.a", "m3.o"}}) {
    std::vector<std::string> argv = {ar, "rcs"};
    for (const std::string& name : archive) argv.push_back(dir.file(name));
    made = run(argv);
    ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  }

  Command_result linked = quarry_in(dir, {"--cref", "--print-symbol-counts=counts.txt", "-o", "prog", "main.o", "D.o",
                                          "libz.a", "U.o", "v1.o", "liba.a", "libSD.so"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const std::string column(50, ' ');
  auto row = [&column](const std::string& name, const std::string& file) {
    return name + column.substr(std::min(name.size(), size_t{49})) + file + "\n";
  };
  const std::string table = "\nCross Reference Table\n\n" + row("Symbol", "File") + row("_start", "main.o") +
                            long_name + " libz.a(m1.o)\n" + column + "main.o\n" + row("bar@V1", "v1.o") +
                            row("bar_v1", "v1.o") + row("foo@@V1", "v1.o") + column + "main.o\n" +
                            row("foo_v1", "v1.o") + row("in_member", "libz.a(m1.o)") + column + "main.o\n" +
                            row("sym", "D.o") + column + "main.o\n" + column + "U.o\n" + column + "libSD.so\n";
  EXPECT_EQ(linked.out, table);
  // The library's count of definitions includes the symbols every shared
  // output defines; it won none of them for the program.
  const std::string counts =
      "symbols main.o 1 1\n"
      "symbols D.o 1 1\n"
      "symbols U.o 0 0\n"
      "symbols v1.o 4 4\n"
      "symbols libSD.so 5 0\n"
      "archive liba.a 1 0\n"
      "archive libz.a 2 1\n"
      "symbols libz.a(m1.o) 2 2\n";
  EXPECT_EQ(test_support::read_file(dir.file("counts.txt")), counts);

  // "-" is standard output; a file that cannot be opened or written fails
  // the link with the system's reason.
  const std::vector<std::string> inputs = {"-o",  "prog", "main.o", "D.o",     "libz.a",
                                           "U.o", "v1.o", "liba.a", "libSD.so"};
  auto with = [&inputs](const std::string& option) {
    std::vector<std::string> args = {option};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  };
  Command_result to_stdout = quarry_in(dir, with("--print-symbol-counts=-"));
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.command << "\n" << to_stdout.err;
  EXPECT_EQ(to_stdout.out, counts);
  Command_result unopenable = quarry_in(dir, with("--print-symbol-counts=no/such/dir/counts"));
  EXPECT_EQ(unopenable.status, 1) << unopenable.command;
  EXPECT_EQ(messages(unopenable),
            "error: cannot open symbol count file no/such/dir/counts: No such file or directory\n");
  // With a map file the table goes there instead.
  std::vector<std::string> map_args = with("--cref");
  map_args.push_back("-Map=prog.map");
  Command_result mapped = quarry_in(dir, map_args);
  ASSERT_EQ(mapped.status, 0) << mapped.command << "\n" << mapped.err;
  EXPECT_EQ(mapped.out, "");
  EXPECT_NE(test_support::read_file(dir.file("prog.map")).find(table), std::string::npos);
  if (access("/dev/full", W_OK) == 0) {
    Command_result full = quarry_in(dir, with("--print-symbol-counts=/dev/full"));
    EXPECT_EQ(full.status, 1) << full.command;
    EXPECT_EQ(messages(full), "error: cannot write symbol count file /dev/full: No space left on device\n");
  }
}

}  // namespace

namespace {

using test_support::read_le;

// A damaged object whose global symbol names a section it does not have is
// an error of that object, and the link fails cleanly, with no output.
TEST(QuarrySymbolsInput, SectionIndexPastTheSectionCount) {
  Temp_dir dir;
  assemble(dir, "\t.text\n\t.globl _start\n_start:\tadrp x0, sym\n\tret\n", "start");
  // The object's own code refers to the symbol too.
  std::string object =
      assemble(dir, data_definition("globl", 4) + "\t.text\nuse:\tadrp x0, sym\n\tadd x0, x0, :lo12:sym\n", "bad");
  std::string bytes = test_support::read_file(object);
  // ELF64: the section headers, then the symbol table's first global.
  const uint64_t shoff = read_le(bytes, 0x28, 8);
  const uint64_t shentsize = read_le(bytes, 0x3a, 2);
  const uint64_t shnum = read_le(bytes, 0x3c, 2);
  size_t entry = 0;
  uint64_t first_global = 0;
  for (uint64_t i = 0; i < shnum; ++i) {
    const size_t header = shoff + i * shentsize;
    if (read_le(bytes, header + 4, 4) != 2) continue;  // SHT_SYMTAB
    first_global = read_le(bytes, header + 0x2c, 4);
    entry = read_le(bytes, header + 0x18, 8) + first_global * read_le(bytes, header + 0x38, 8);
  }
  ASSERT_NE(entry, 0u);
  // sym, defined in .data.
  ASSERT_GT(read_le(bytes, entry + 6, 2), 0u);
  ASSERT_LT(read_le(bytes, entry + 6, 2), shnum);
  bytes[entry + 6] = static_cast<char>(0xf0);
  bytes[entry + 7] = 0x7f;
  test_support::write_file(object, bytes);

  Command_result linked = quarry_in(dir, {"-o", "prog", "start.o", "bad.o"});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_EQ(messages(linked).substr(0, messages(linked).find('\n') + 1),
            "error: bad.o: section index 32752 of symbol " + std::to_string(first_global) + " out of range (" +
                std::to_string(shnum) + " sections)\n")
      << linked.err;
  EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
  EXPECT_NE(access(dir.file("prog").c_str(), F_OK), 0) << "output left behind";
}

// The global part of .symtab and .dynsym walks the table in a fixed order:
// the output is the same whatever the number of threads. There are enough
// globals (some 2600) for their names to be hashed on several threads.
TEST(QuarrySymbolsOutput, SameBytesWithAnyThreadCount) {
  Temp_dir dir;
  std::vector<std::string> inputs = {"-o", "prog", "start.o"};
  assemble(dir, "\t.text\n\t.globl _start\n_start:\tret\n", "start");
  for (int n = 0; n < 24; ++n) {
    // Each object's own strong names, weak names every object defines (the
    // first stays), commons of varying sizes, and references to the next
    // object's names.
    std::string source = "\t.data\n", references;
    for (int k = 0; k < 100; ++k) {
      const std::string own = "g" + std::to_string(n) + "_" + std::to_string(k);
      const std::string weak = "w" + std::to_string(k);
      source += "\t.globl " + own + "\n" + own + ":\t.word 1\n\t.weak " + weak + "\n" + weak + ":\t.word 2\n\t.comm c" +
                std::to_string(k) + ", " + std::to_string(1 + (n + k) % 9) + ", 4\n";
      references += "\t.quad g" + std::to_string((n + 1) % 24) + "_" + std::to_string(k) + "\n";
    }
    // Kept out of loaded sections, so they need no dynamic relocations.
    source += "\t.section .comment.refs,\"\",@progbits\n" + references;
    assemble(dir, source, "o" + std::to_string(n));
    inputs.push_back("o" + std::to_string(n) + ".o");
  }
  std::string output;
  const std::vector<std::string> thread_options[] = {
      {"--no-threads"}, {"--threads"}, {"--thread-count=7"}, {"--threads", "--thread-count=3"}};
  for (const std::vector<std::string>& threads : thread_options) {
    std::vector<std::string> args = threads;
    args.push_back("-shared");
    args.insert(args.end(), inputs.begin(), inputs.end());
    Command_result linked = quarry_in(dir, args);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    const std::string bytes = test_support::read_file(dir.file("prog"));
    if (output.empty())
      output = bytes;
    else
      EXPECT_TRUE(bytes == output) << threads.back() << " changed the output";
  }
}

// The locals of .symtab take their values and numbers on several threads:
// each object's kept locals still follow the previous object's, in the
// object's own order, with their values (in code, data, TLS, merged strings
// and absolute) the same whatever the thread count. Damaged objects, whose
// locals lie past their merged section, are named in input order, one line
// a symbol, and the numbering around them comes out the same.
TEST(QuarrySymbolsOutput, LocalsNumberedInInputOrderOnAnyThreadCount) {
  Temp_dir dir;
  assemble(dir, "\t.text\n\t.globl _start\n_start:\tret\n", "start");
  constexpr int objects = 24;
  auto source = [](int n) {
    const std::string s = std::to_string(n);
    return "\t.text\n\t.globl entry" + s + "\nentry" + s + ":\tret\ntext_" + s +
           ":\tret\n\t.section .rodata.str1.1,\"aMS\",@progbits,1\nstr_" + s + "_a:\t.asciz \"shared text\"\nstr_" + s +
           "_b:\t.asciz \"object " + s + " text\"\nstr_" + s + "_c:\t.asciz \"c\"\nstr_" + s + "_d:\t.asciz \"d" + s +
           "\"\n\t.data\ndata_" + s + ":\t.word 1\n\t.section .tbss,\"awT\",@nobits\ntls_" + s +
           ":\t.zero 4\n\t.set abs_" + s + ", 0x100 + " + s +
           "\n\t.section .comment.refs,\"\",@progbits\n\t.quad str_" + s + "_a\n\t.quad str_" + s +
           "_b\n\t.quad data_" + s + "\n\t.quad text_" + s + "\n";
  };
  // The locals named here, in the order of the table they are listed in.
  auto named_locals = [](const std::string& file) {
    std::vector<std::string> names;
    for (const test_support::Elf_symbol& symbol : test_support::Elf_file::load(file).symbols())
      if (symbol.bind() == STB_LOCAL && symbol.name.find('_') != std::string::npos && symbol.name[0] != '$' &&
          symbol.name[0] != '_')
        names.push_back(symbol.name);
    return names;
  };
  std::vector<std::string> inputs, paths, expected;
  for (int n = 0; n < objects; ++n) {
    paths.push_back(assemble(dir, source(n), "o" + std::to_string(n)));
    inputs.push_back("o" + std::to_string(n) + ".o");
    const std::vector<std::string> names = named_locals(paths.back());
    expected.insert(expected.end(), names.begin(), names.end());
  }
  ASSERT_EQ(expected.size(), size_t{objects} * 8);
  const std::vector<std::string> thread_options[] = {
      {"--no-threads"}, {"--threads"}, {"--thread-count=7"}, {"--threads", "--thread-count=3"}};
  auto link_all = [&](const std::vector<std::string>& extra, std::string* messages_seen) {
    std::string output;
    for (const std::vector<std::string>& threads : thread_options) {
      SCOPED_TRACE(threads.back());
      std::vector<std::string> args = threads;
      args.insert(args.end(), extra.begin(), extra.end());
      args.insert(args.end(), {"-shared", "-o", "prog", "start.o"});
      args.insert(args.end(), inputs.begin(), inputs.end());
      Command_result linked = quarry_in(dir, args);
      EXPECT_EQ(linked.err.find("internal error"), std::string::npos) << linked.err;
      if (messages_seen->empty()) *messages_seen = messages(linked);
      EXPECT_EQ(messages(linked), *messages_seen);
      const std::string bytes = test_support::read_file(dir.file("prog"));
      if (output.empty())
        output = bytes;
      else
        EXPECT_TRUE(bytes == output) << "changed the output";
    }
    return output;
  };
  std::string quiet;
  link_all({}, &quiet);
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(named_locals(dir.file("prog")), expected);

  // In every object but each third one str_N_c lies past the strings, and
  // in every sixth str_N_d too.
  std::string expected_messages;
  for (int n = 0; n < objects; ++n) {
    if (n % 3 == 1) continue;
    std::string bytes = test_support::read_file(paths[n]);
    const test_support::Elf_file elf(bytes);
    const test_support::Elf_section* symtab = elf.section(".symtab");
    ASSERT_NE(symtab, nullptr);
    const std::vector<test_support::Elf_symbol> symbols = elf.symbols();
    for (const char* which : {"_c", "_d"}) {
      if (which[1] == 'd' && n % 6 != 0) continue;
      const std::string name = "str_" + std::to_string(n) + which;
      size_t index = 0;
      while (index < symbols.size() && symbols[index].name != name) ++index;
      ASSERT_LT(index, symbols.size()) << name;
      const uint64_t value_at = symtab->offset + 24 * index + 8;
      for (int i = 0; i < 8; ++i) bytes[value_at + i] = i == 1 ? 0x40 : 0;
      expected_messages += "error: o" + std::to_string(n) + ".o: local symbol " + std::to_string(index) +
                           " value 0x4000 lies outside its merged section " + std::to_string(symbols[index].shndx) +
                           "\n";
    }
    test_support::write_file(paths[n], bytes);
  }
  std::string damaged;
  link_all({"--noinhibit-exec"}, &damaged);
  EXPECT_EQ(damaged, expected_messages);
  EXPECT_EQ(named_locals(dir.file("prog")), expected);
}

}  // namespace

namespace {

// Address and size of a section, from hexlens -S.
std::pair<uint64_t, uint64_t> section_range(const std::string& file, const std::string& name) {
  Command_result shown = run({program_path("hexlens"), "-S", file});
  std::istringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, section, type, address, size;
    if (line.find("] ") == std::string::npos) continue;
    fields.ignore(line.find("] ") + 2);
    if (!(fields >> section >> type >> address) || section != name) continue;
    std::getline(lines, line);
    std::istringstream next(line);
    next >> size;
    return {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)};
  }
  return {0, 0};
}

uint64_t symbol_address(const std::string& file, const std::string& name) {
  Command_result shown = run({program_path("hexlens"), "-s", file});
  std::istringstream lines(shown.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, value, size, type, binding, visibility, index, symbol;
    if (fields >> number >> value >> size >> type >> binding >> visibility >> index >> symbol && symbol == name)
      return std::stoull(value, nullptr, 16);
  }
  return ~uint64_t{0};
}

// Symbols in sections that are not loaded (merged debugging strings, whose
// pooling ends last, and a plain section after them) get their values once
// those sections are laid out, while the rest of the symbol table is
// settled earlier: each value, global or local, still names its own bytes,
// with any thread count.
TEST(QuarrySymbolsOutput, ValuesInSectionsThatAreNotLoaded) {
  Temp_dir dir;
  assemble(dir,
           "\t.text\n\t.globl _start\n_start:\tret\n"
           "\t.section .debug_str,\"MS\",@progbits,1\n"
           "\t.asciz \"hello\"\n\t.asciz \"world\"\n\t.globl s_again\ns_again:\t.asciz \"again\"\n"
           "\t.section .zzz,\"\",@progbits\n\t.quad 7\n\t.globl z_first\nz_first:\t.quad 0x1111\n"
           "z_local:\t.quad 0x2222\n\t.data\n\t.globl d_word\nd_word:\t.quad 1\n",
           "first");
  assemble(dir,
           "\t.section .debug_str,\"MS\",@progbits,1\n"
           "\t.asciz \"world\"\n\t.globl s_zzz\ns_zzz:\t.asciz \"zzz\"\n"
           "\t.section .zzz,\"\",@progbits\n\t.quad 9\n\t.globl z_second\nz_second:\t.quad 0x3333\n",
           "second");
  // The file offset of a section, from hexlens -S.
  auto section_offset = [](const std::string& file, const std::string& name) {
    Command_result shown = run({program_path("hexlens"), "-S", file});
    std::istringstream lines(shown.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find("] ") == std::string::npos) continue;
      std::istringstream fields(line.substr(line.find("] ") + 2));
      std::string section, type, address, offset;
      if (fields >> section >> type >> address >> offset && section == name) return std::stoull(offset, nullptr, 16);
    }
    return ~0ull;
  };
  for (const char* threads : {"--no-threads", "--threads", "--thread-count=3"}) {
    Command_result linked = quarry_in(dir, {threads, "-o", "prog", "first.o", "second.o"});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    const std::string file = dir.file("prog");
    const std::string bytes = test_support::read_file(file);
    const uint64_t strings = section_offset(file, ".debug_str");
    const uint64_t zzz = section_offset(file, ".zzz");
    ASSERT_LT(strings, bytes.size());
    ASSERT_LT(zzz, bytes.size());
    const struct {
      const char* symbol;
      const char* text;
    } string_cases[] = {{"s_again", "again"}, {"s_zzz", "zzz"}};
    for (const auto& c : string_cases) {
      const uint64_t value = symbol_address(file, c.symbol);
      ASSERT_LT(strings + value, bytes.size()) << threads << " " << c.symbol;
      EXPECT_STREQ(bytes.c_str() + strings + value, c.text) << threads << " " << c.symbol;
    }
    const struct {
      const char* symbol;
      uint64_t word;
    } word_cases[] = {{"z_first", 0x1111}, {"z_local", 0x2222}, {"z_second", 0x3333}};
    for (const auto& c : word_cases) {
      const uint64_t value = symbol_address(file, c.symbol);
      ASSERT_LE(zzz + value + 8, bytes.size()) << threads << " " << c.symbol;
      EXPECT_EQ(read_le(bytes, zzz + value, 8), c.word) << threads << " " << c.symbol;
    }
    EXPECT_NE(symbol_address(file, "d_word"), ~uint64_t{0}) << threads;
  }
}

// The standard symbols of a static link: the array bounds and etext only
// when referenced, _edata, __bss_start and _end always; the hidden ones
// local to the output; a missing section's symbol the constant 0.
TEST(QuarrySymbolsStandard, DefinedFromTheLayout) {
  Temp_dir dir;
  assemble(dir,
           "\t.text\n\t.globl _start\n_start:\tret\n"
           "\t.section .init_array,\"aw\",%init_array\n\t.quad 0\n"
           "\t.section .comment.refs,\"\",@progbits\n\t.quad __init_array_start\n"
           "\t.quad __init_array_end\n\t.quad __preinit_array_start\n\t.quad etext\n"
           "\t.data\n\t.word 1\n\t.bss\n\t.zero 16\n",
           "main");
  assemble(dir, "\t.data\n\t.weak _end\n_end:\t.word 1\n", "weak_end");
  assemble(dir, "\t.data\n\t.globl _end\n_end:\t.word 1\n", "strong_end");
  Command_result linked = quarry_in(dir, {"-static", "-o", "prog", "main.o"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  const std::string prog = dir.file("prog");
  struct Case {
    const char* name;
    const char* entry;
  } cases[] = {
      {"__init_array_start", "0 NOTYPE LOCAL DEF"},
      {"__init_array_end", "0 NOTYPE LOCAL DEF"},
      {"__preinit_array_start", "0 NOTYPE LOCAL ABS"},
      {"__preinit_array_end", "absent"},
      {"etext", "0 NOTYPE GLOBAL DEF"},
      {"_etext", "absent"},
      {"_edata", "0 NOTYPE GLOBAL DEF"},
      {"edata", "absent"},
      {"__bss_start", "0 NOTYPE GLOBAL DEF"},
      {"_end", "0 NOTYPE GLOBAL DEF"},
      {"end", "absent"},
      {"__executable_start", "absent"},
  };
  for (const Case& c : cases) EXPECT_EQ(symtab_entry(prog, c.name), c.entry) << c.name;
  const auto init_array = section_range(prog, ".init_array");
  const auto text = section_range(prog, ".text");
  const auto bss = section_range(prog, ".bss");
  EXPECT_EQ(symbol_address(prog, "__init_array_start"), init_array.first);
  EXPECT_EQ(symbol_address(prog, "__init_array_end"), init_array.first + init_array.second);
  EXPECT_EQ(symbol_address(prog, "__preinit_array_start"), 0u);
  EXPECT_EQ(symbol_address(prog, "etext"), text.first + text.second);
  // The end of the writable segment's file contents, then of its memory.
  EXPECT_EQ(symbol_address(prog, "_edata"), bss.first);
  EXPECT_EQ(symbol_address(prog, "__bss_start"), bss.first);
  EXPECT_EQ(symbol_address(prog, "_end"), bss.first + bss.second);

  // An input's weak _end gives way to the linker's; a strong one clashes.
  linked = quarry_in(dir, {"-static", "-o", "prog", "main.o", "weak_end.o"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(symtab_entry(prog, "_end"), "0 NOTYPE GLOBAL DEF");
  EXPECT_EQ(symbol_address(prog, "_end"), section_range(prog, ".bss").first + section_range(prog, ".bss").second);
  linked = quarry_in(dir, {"-static", "-o", "prog", "main.o", "strong_end.o"});
  EXPECT_EQ(linked.status, 1) << linked.command;
  EXPECT_EQ(messages(linked),
            "error: linker defined: multiple definition of '_end'\n"
            "strong_end.o: previous definition here\n");
  // A relocatable link defines none of them.
  assemble(dir, "\t.globl __init_array_start\n\t.section .init_array,\"aw\",%init_array\n\t.quad 0\n", "init_user");
  linked = quarry_in(dir, {"-r", "-o", "out.o", "init_user.o"});
  ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
  EXPECT_EQ(symtab_entry(dir.file("out.o"), "_end"), "absent");
  EXPECT_EQ(symtab_entry(dir.file("out.o"), "__init_array_start"), "0 NOTYPE GLOBAL UND");
}

}  // namespace
