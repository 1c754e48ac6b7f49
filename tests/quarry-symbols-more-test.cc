// Symbol resolution, versions and the link reports, seen from whole links.
// Every fixture defines or names one symbol, sym, in one way (strong, weak,
// common, undefined, weak undefined, in a shared library, weak in a shared
// library); each pair is linked in both orders and the winner is read back
// from the output's .symtab with hexlens: its size says which input it came
// from, its binding and section index what it became. Nothing here runs, so
// shared libraries can be linked against freely.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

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
  std::string text = "\t.data\n\t." + std::string(binding) + " sym\n\t.type sym,%object\n" +
                     "\t.size sym, " + std::to_string(size) + "\nsym:\t.zero " +
                     std::to_string(size) + "\n";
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
    if (line.find("Symbol table '") != std::string::npos)
      in_symtab = line.find("'.symtab'") != std::string::npos;
    if (!in_symtab) continue;
    std::istringstream fields(line);
    std::string number, value, size, type, binding, visibility, index, symbol;
    if (!(fields >> number >> value >> size >> type >> binding >> visibility >> index >> symbol))
      continue;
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
  struct Library {
    const char* name;
    const char* binding;
    int size;
  } libraries[] = {
      {"SD", "globl", 5}, {"SD2", "globl", 10}, {"SWD", "weak", 6}, {"SWD2", "weak", 11}};
  for (const Library& library : libraries) {
    std::string object = assemble(dir, data_definition(library.binding, library.size),
                                  std::string("lib-") + library.name);
    Command_result made = run({program_path("quarry"), "-shared", "-soname",
                               std::string("lib") + library.name + ".so", "-o",
                               dir.file(std::string("lib") + library.name + ".so"), object});
    ASSERT_EQ(made.status, 0) << made.command << "\n" << made.err;
  }
  auto input = [](const std::string& kind) {
    return kind.rfind("S", 0) == 0 ? "lib" + kind + ".so" : kind + ".o";
  };

  // The shared library's own symbol shows as undefined in the program,
  // typed as the library defined it; the reference binding recorded by the
  // resolution decides between GLOBAL and WEAK.
  const char shared_global[] = "0 OBJECT GLOBAL UND";
  const char shared_weak[] = "0 OBJECT WEAK UND";
  const char warn_w1[] =
      "warning: CO.o: common 'sym' overridden by previous definition\nD.o: previous definition here\n";
  const char warn_w2[] =
      "warning: D.o: definition of 'sym' overriding common\nCO.o: previous definition here\n";
  struct Case {
    const char* existing;
    const char* incoming;
    const char* outcome;  // or "fails"
    const char* needed;   // with --as-needed
    const char* messages;
  } cases[] = {
      // A strong regular definition stays against everything after it.
      {"D", "D2", "fails", "",
       "error: D2.o: multiple definition of 'sym'\nD.o: previous definition here\n"},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.existing) + " then " + c.incoming);
    std::vector<std::string> args = {"--as-needed", "--warn-common", "-o", "prog", "start.o",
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
      if (std::string(c.outcome) != "fails")
        EXPECT_EQ(messages(linked), "") << linked.command;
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
