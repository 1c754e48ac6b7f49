// A DWARF 5 package of a C++ program with type units, linked by quarry and
// packaged by satchel, read back with hexlens: the package shows every unit
// of the .dwo files DIE for DIE, and every location and range list, each
// unit reading its abbreviations, strings and lists from its own
// contributions as the version-5 indexes give them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Temp_dir;

const char shape_h[] =
    "struct Shape { int w, h; int area() const { return w * h; } };\n"
    "template <typename T> struct Box { T value; T get() const { return value; } };\n";
const char a_cc[] =
    "#include \"shape.h\"\n"
    "int area_sum(Shape* s, int n);\n"
    "int main(int argc, char** argv) {\n"
    "  Shape shapes[3] = {{argc, 2}, {3, argc}, {argc, argc}};\n"
    "  return area_sum(shapes, 3) > 100;\n"
    "}\n";
const char b_cc[] =
    "#include \"shape.h\"\n"
    "int scale(int v, int f);\n"
    "int area_sum(Shape* s, int n) {\n"
    "  int total = 0;\n"
    "  for (int i = 0; i < n; ++i) { Box<int> b{s[i].area()}; total += scale(b.get(), i); }\n"
    "  return total;\n"
    "}\n";
const char c_cc[] =
    "#include \"shape.h\"\n"
    "static int table[4] = {1, 2, 3, 5};\n"
    "__attribute__((noinline)) int scale(int v, int f) {\n"
    "  Box<long> b{v};\n"
    "  long r = b.get();\n"
    "  for (int i = 0; i < f; ++i) r = r * table[i & 3] + f;\n"
    "  return (int)r;\n"
    "}\n";

Command_result run_in(const Temp_dir& dir, const std::string& command) {
  return test_support::run({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + command});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the display of SECTION in OUT, up to the next display.
std::vector<std::string> display_of(const std::string& out, const std::string& section) {
  std::vector<std::string> lines = lines_of(out), shown;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("Contents of the ", 0) == 0) {
      inside = line == "Contents of the " + section + " section:";
      continue;
    }
    if (inside) shown.push_back(line);
  }
  return shown;
}

std::string hex(uint64_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// Each unit of the info display as text that does not depend on where the
// unit lies: its offsets and references taken from the unit's start, its
// package contributions left out, and its strings shown without their index
// (a type unit that several objects share is the first one's copy, whose
// string table is laid out differently from the others').
std::vector<std::string> units_of(const std::string& out) {
  static const std::regex unit_start("  Compilation Unit @ offset 0x([0-9a-f]+):");
  static const std::regex die(" <([0-9]+)><([0-9a-f]+)>:(.*)");
  static const std::regex attribute("    <([0-9a-f]+)>(.*)");
  static const std::regex reference("(.*: )<0x([0-9a-f]+)>");
  static const std::regex string_index("\\(indexed string: 0x[0-9a-f]+\\)");
  std::vector<std::string> units;
  uint64_t base = 0;
  bool contributions = false;
  std::smatch m;
  for (const std::string& line : display_of(out, ".debug_info.dwo")) {
    if (std::regex_match(line, m, unit_start)) {
      base = std::stoull(m[1].str(), nullptr, 16);
      units.emplace_back();
      continue;
    }
    if (units.empty() || line.empty()) continue;
    if (line == "   Section contributions:") {
      contributions = true;
      continue;
    }
    if (contributions && line.rfind("    .debug_", 0) == 0) continue;
    contributions = false;
    std::string text = std::regex_replace(line, string_index, "(indexed string)");
    if (std::regex_match(text, m, die))
      text = " <" + m[1].str() + "><" + hex(std::stoull(m[2].str(), nullptr, 16) - base) + ">:" + m[3].str();
    else if (std::regex_match(text, m, attribute))
      text = "    <" + hex(std::stoull(m[1].str(), nullptr, 16) - base) + ">" + m[2].str();
    // A reference to an entry of the same unit is the whole value.
    const std::string attribute_text = text;
    if (std::regex_match(attribute_text, m, reference))
      text = m[1].str() + "<0x" + hex(std::stoull(m[2].str(), nullptr, 16) - base) + ">";
    units.back() += text + "\n";
  }
  return units;
}

// The lists of a list display, each without the offset column (the
// package moves every contribution).
std::multiset<std::string> lists_of(const std::string& out, const std::string& section) {
  std::multiset<std::string> lists;
  std::string list;
  for (const std::string& line : display_of(out, section)) {
    if (line.size() <= 13 || line.rfind("    Offset", 0) == 0) continue;
    list += line.substr(13) + "\n";
    if (line.substr(13) == "<End of list>") {
      lists.insert(list);
      list.clear();
    }
  }
  EXPECT_EQ(list, "") << "a list without its end in " << section;
  return lists;
}

TEST(HexlensPackages, Dwarf5PackageShowsEveryUnitAndListOfItsDwoFiles) {
  Temp_dir dir;
  dir.write("shape.h", shape_h);
  dir.write("a.cc", a_cc);
  dir.write("b.cc", b_cc);
  dir.write("c.cc", c_cc);
  Command_result r = run_in(dir, "'" + test_support::require_tool("clang++") +
                                     "' --target=aarch64-linux-gnu -fintegrated-as -fuse-ld=lld --ld-path='" +
                                     test_support::program_path("quarry") +
                                     "' -O2 -g -gsplit-dwarf -gdwarf-5 -fdebug-types-section a.cc b.cc c.cc -o prog");
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  r = run_in(dir, "'" + test_support::program_path("satchel") + "' -e prog");
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;

  const std::string dump = "--debug-dump=info,loc,Ranges,cu_index";
  const Command_result package = test_support::run({test_support::program_path("hexlens"), dump, dir.file("prog.dwp")});
  ASSERT_EQ(package.status, 0) << package.err;
  EXPECT_EQ(package.err, "");

  std::set<std::string> dwo_units;
  std::multiset<std::string> dwo_loclists, dwo_rnglists;
  std::vector<std::string> signatures;
  for (const char* dwo : {"a.dwo", "b.dwo", "c.dwo"}) {
    SCOPED_TRACE(dwo);
    const Command_result alone = test_support::run({test_support::program_path("hexlens"), dump, dir.file(dwo)});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.err, "");
    for (const std::string& unit : units_of(alone.out)) dwo_units.insert(unit);
    for (const std::string& list : lists_of(alone.out, ".debug_loclists.dwo")) dwo_loclists.insert(list);
    for (const std::string& list : lists_of(alone.out, ".debug_rnglists.dwo")) dwo_rnglists.insert(list);
    std::smatch m;
    static const std::regex signature("   Signature:     0x([0-9a-f]+)\n");
    for (auto s = alone.out.cbegin(); std::regex_search(s, alone.out.cend(), m, signature); s = m.suffix().first)
      signatures.push_back(m[1].str());
  }

  // Each unit once (type units are shared by the objects that use them),
  // and each the same as in its .dwo file.
  const std::vector<std::string> units = units_of(package.out);
  EXPECT_EQ(std::set<std::string>(units.begin(), units.end()), dwo_units);
  EXPECT_EQ(units.size(), dwo_units.size());
  EXPECT_EQ(package.out.find("refers to abbreviation number"), std::string::npos);

  EXPECT_FALSE(dwo_loclists.empty());
  EXPECT_FALSE(dwo_rnglists.empty());
  EXPECT_EQ(lists_of(package.out, ".debug_loclists.dwo"), dwo_loclists);
  EXPECT_EQ(lists_of(package.out, ".debug_rnglists.dwo"), dwo_rnglists);

  // Both indexes, with the DWARF 5 columns; each type unit is a row of the
  // type-unit index in its offset and its size table.
  const std::string heading = " info   abbrev     line loclists  str_off rnglists";
  for (const char* index : {".debug_cu_index", ".debug_tu_index"}) {
    std::string shown;
    for (const std::string& line : display_of(package.out, index)) shown += line + "\n";
    EXPECT_NE(shown.find("  Version:                 5\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(heading), std::string::npos) << shown;
    if (std::string(index) == ".debug_tu_index")
      for (const std::string& signature : signatures) {
        const size_t first = shown.find("] 0x" + signature + " ");
        ASSERT_NE(first, std::string::npos) << signature << "\n" << shown;
        EXPECT_NE(shown.find("] 0x" + signature + " ", first + 1), std::string::npos) << shown;
      }
  }

  // dissect shows the package through the same display.
  const Command_result dissect =
      test_support::run({test_support::program_path("dissect"), "--dwarf=info,loc,Ranges", dir.file("prog.dwp")});
  ASSERT_EQ(dissect.status, 0) << dissect.err;
  for (const char* section : {".debug_info.dwo", ".debug_loclists.dwo", ".debug_rnglists.dwo"})
    EXPECT_EQ(display_of(dissect.out, section), display_of(package.out, section)) << section;
}

// A package of no type units carries an empty type-unit index, which reads
// without a warning.
TEST(HexlensPackages, PackageWithoutTypeUnitsReadsClean) {
  Temp_dir dir;
  dir.write("a.cc", a_cc);
  dir.write("shape.h", shape_h);
  Command_result r =
      run_in(dir, "'" + test_support::require_tool("clang++") +
                      "' --target=aarch64-linux-gnu -fintegrated-as -fuse-ld=lld --ld-path='" +
                      test_support::program_path("quarry") + "' -O2 -g -gsplit-dwarf -gdwarf-5 -c a.cc -o a.o");
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  r = run_in(dir, "'" + test_support::program_path("satchel") + "' a.dwo -o a.dwp");
  ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
  for (const char* dump : {"-wi", "--debug-dump=cu_index"}) {
    const Command_result package = test_support::run({test_support::program_path("hexlens"), dump, dir.file("a.dwp")});
    EXPECT_EQ(package.status, 0) << dump;
    EXPECT_EQ(package.err, "") << dump;
  }
}

}  // namespace
