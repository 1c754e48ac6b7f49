// hexlens range and location lists, string, address and macro sections,
// public names, address ranges and the name index of clang objects (DWARF 4
// and 5, -O2, three targets of both byte orders), read back against the
// object's own units, symbols and section bytes; hand-changed copies of
// those sections give their messages and never a sanitizer report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::fixed_compilation_dir;
using test_support::Lang;
using test_support::Temp_dir;

// The program path goes in front of the arguments, so callers pass only options and file names.
// The result keeps exit status, standard output and standard error apart, and the tests below
// check each of them on its own.
Command_result hexlens(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("hexlens"));
  return test_support::run(args);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The newline is dropped from each line. A last line without one still counts, and an empty text
// gives no lines, so the loops over an absent display simply do nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of the display of SECTION: from its "Contents of" line to the
// next one.
std::string display_of(const std::string& out, const std::string& section) {
  // The " section:" after the name keeps a short name from matching a longer one: ".debug_loc"
  // does not find the heading of ".debug_loclists". Only the first display of a section is
  // returned, and an absent one gives an empty string, which callers use as "not shown".
  const size_t at = out.find("Contents of the " + section + " section:");
  if (at == std::string::npos) return "";
  // The search starts one character on, or it would find this display's own heading again.
  const size_t next = out.find("Contents of the ", at + 1);
  return out.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

const char source[] = R"(#define SQUARE(x) ((x)*(x))
#define TWICE(x) ((x)+(x))
int counter = 3;
struct point { int x, y; };
__attribute__((noinline)) int keep(int x) { return x; }
static int helper(int *p, int n) { int s = 0; for (int i = 0; i < n; i++) s += keep(p[i]) * SQUARE(i); return s; }
int add(int a, int b) {
  int local = a + b;
  int arr[4] = {a, b, local, 3};
  if (a > 3) counter += helper(arr, 4);
  counter += local;
  return local * keep(b);
}
#undef TWICE
int main(int argc, char **argv) { struct point p = {argc, 2}; return add(p.x, p.y) + keep(argc); }
)";

// One list entry of the range or location display.
struct Entry {
  // The hexadecimal number that the display line begins with. DWARF 4 range lists repeat the
  // list's own offset here on each line.
  uint64_t offset;
  std::string text;  // after the offset
};

// The lists of a range or location display, each a run of entries ending
// in "<End of list>" (the last one may lack it).
std::vector<std::vector<Entry>> parse_lists(const std::string& display) {
  // There is always one open list at the back. "<End of list>" closes it by opening the next, and
  // an open list that got no entry is dropped at the end. No returned list is therefore empty, so
  // callers may use front() and back() freely; a display without entries, or an empty one, gives
  // no lists.
  std::vector<std::vector<Entry>> lists(1);
  for (const std::string& line : lines_of(display)) {
    unsigned long offset;
    int used = 0;
    // Blanks in a scanf format match any amount of space, even none, so the rfind is what demands
    // the four-space indent. %n does not count in the result and stores how many characters were
    // read: "    00000039 <End of list>" gives offset 0x39, and the text starts right after the
    // blanks. Column headings fail the hexadecimal scan and are skipped.
    if (line.rfind("    ", 0) != 0 || sscanf(line.c_str(), "    %8lx %n", &offset, &used) != 1 || used == 0) continue;
    lists.back().push_back({offset, line.substr(used)});
    if (line.substr(used) == "<End of list>") lists.emplace_back();
  }
  if (lists.back().empty()) lists.pop_back();
  return lists;
}

// The list offsets that the units name, from -wi: "0x39 (location list)"
// for location lists, the value of DW_AT_ranges for range lists.
std::set<std::string> list_references(const std::string& info, const std::string& attribute) {
  // A set, because several DIEs may name the same list while the display shows it once; the tests
  // compare the two sizes.
  std::set<std::string> refs;
  for (const std::string& line : lines_of(info)) {
    const size_t at = line.find(attribute);
    if (at == std::string::npos || line.find(':', at) == std::string::npos) continue;
    // The value begins two characters after the first colon behind the attribute name, so the line
    // must have at least a blank there. The filter below drops locations given as a plain
    // expression. From "0x39 (location list)" the part up to the first blank, "0x39", is kept; a
    // value without a blank is kept whole.
    std::string value = line.substr(line.find(':', at) + 2);
    if (attribute == "DW_AT_location" && !contains(value, "(location list)")) continue;
    refs.insert(value.substr(0, value.find(' ')));
  }
  return refs;
}

// The second target is big-endian and the other two little-endian, so tests that loop over this
// table read both byte orders.
const char* const triples[] = {"aarch64-linux-gnu", "aarch64_be-linux-gnu", "x86_64-linux-gnu"};

// -O2 objects: every list the units name is shown once, from its start to
// "<End of list>", with its addresses inside the code; no message at all.
TEST(DebugLists, RangeAndLocationListsOfClangObjects) {
  Temp_dir dir;
  for (const char* triple : triples) {
    for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
      for (bool sections : {false, true}) {
        const std::string name = std::string("lists-") + triple + version + (sections ? "-fs" : "");
        SCOPED_TRACE(name);
        std::vector<std::string> flags{"-O2", version};
        if (sections) flags.push_back("-ffunction-sections");
        const std::string object = compile_fixture(dir, triple, Lang::c, source, name, flags);
        Elf_file elf = Elf_file::load(object);
        // Size of the largest section whose name begins with ".text". It limits the end addresses
        // only in builds without -ffunction-sections, where the code is in one section; with
        // several sections the limit is not checked.
        uint64_t code_size = 0;
        for (const Elf_section& s : elf.sections())
          if (s.name.rfind(".text", 0) == 0 && s.size > code_size) code_size = s.size;
        // Character 8 of "-gdwarf-4" or "-gdwarf-5" is the version digit. The version decides the
        // section names, and whether the units name a list by its offset.
        const bool dwarf5 = version[8] == '5';

        // One run gives both displays, and display_of takes them apart below. The units' own view
        // of the lists comes from a second run with -wi, so the two are compared as separate
        // outputs.
        Command_result r = hexlens({"--debug-dump=Ranges,loc", object});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string info = hexlens({"-wi", object}).out;

        const std::string loc = display_of(r.out, dwarf5 ? ".debug_loclists" : ".debug_loc");
        ASSERT_NE(loc, "") << r.out;
        std::vector<std::vector<Entry>> lists = parse_lists(loc);
        std::set<std::string> refs = list_references(info, "DW_AT_location");
        ASSERT_GE(refs.size(), 3u);
        // DWARF 5 names them by index, DWARF 4 by offset.
        EXPECT_EQ(lists.size(), refs.size());
        for (const auto& list : lists) {
          // At least one real entry and the end mark.
          ASSERT_GE(list.size(), 2u);
          EXPECT_EQ(list.back().text, "<End of list>");
          if (!dwarf5) {
            char offset[32];
            // Written the way -wi writes the reference, without leading zeros: a list that starts
            // at offset 0x39 must be found as "0x39".
            snprintf(offset, sizeof offset, "0x%lx", static_cast<unsigned long>(list.front().offset));
            EXPECT_TRUE(refs.count(offset)) << offset;
          }
          // The bound leaves out the last entry, the end mark checked above, which has no
          // addresses.
          for (size_t i = 0; i + 1 < list.size(); ++i) {
            unsigned long long begin, end;
            // A base address line sets the start for later entries and is no interval itself, so
            // begin < end does not apply to it.
            if (contains(list[i].text, "(base address)")) continue;
            // sscanf counts converted numbers only, so the 2 stands for the begin and end
            // addresses. The expression after them is covered by the search for "(DW_OP_" below.
            ASSERT_EQ(sscanf(list[i].text.c_str(), "%llx %llx (", &begin, &end), 2) << list[i].text;
            EXPECT_LT(begin, end) << list[i].text;
            if (!sections) EXPECT_LE(end, code_size) << list[i].text;
            EXPECT_TRUE(contains(list[i].text, " (DW_OP_")) << list[i].text;
          }
        }

        // A unit of one code section without inlined copies needs no range
        // list; the others do.
        std::set<std::string> ranges = list_references(info, "DW_AT_ranges");
        if (sections) EXPECT_FALSE(ranges.empty());
        const std::string range_display = display_of(r.out, dwarf5 ? ".debug_rnglists" : ".debug_ranges");
        // Either both are empty or neither is: a range section is displayed exactly when a unit
        // names a range list. With none, parse_lists gets an empty string and returns no lists, so
        // the size comparison below becomes 0 against 0.
        EXPECT_EQ(range_display.empty(), ranges.empty()) << r.out;
        std::vector<std::vector<Entry>> range_lists = parse_lists(range_display);
        EXPECT_EQ(range_lists.size(), ranges.size());
        for (const auto& list : range_lists) {
          EXPECT_EQ(list.back().text, "<End of list>");
          for (size_t i = 0; i + 1 < list.size(); ++i) {
            unsigned long long begin, end;
            if (contains(list[i].text, "(base address)")) continue;
            ASSERT_EQ(sscanf(list[i].text.c_str(), "%llx %llx", &begin, &end), 2) << list[i].text;
            EXPECT_LT(begin, end);
            if (!sections) EXPECT_LE(end, code_size);
            // In .debug_ranges every line carries the list's own offset.
            if (!dwarf5) EXPECT_EQ(list[i].offset, list.front().offset);
          }
        }
        // With the check on, lists that follow each other leave no hole.
        EXPECT_EQ(hexlens({"--debug-dump=Ranges", "--dwarf-check", object}).err, "");
      }
    }
  }
}

// Two units joined by a relocatable link: each unit's lists follow (in
// DWARF 5 their own header and offset table, which is no hole), and the
// second unit's addresses lie past the first unit's code.
TEST(DebugLists, ListsOfTwoLinkedUnits) {
  Temp_dir dir;
  // The second unit is the same program with its functions and variable renamed, since two global
  // definitions of one name would make the link fail. Same shape means same number of lists, which
  // the size check below relies on.
  std::string second = source;
  for (const char* name : {"counter", "keep", "helper", "add", "main"}) {
    // "2" is inserted behind each name that is not the beginning of a longer word, so "counter +=
    // helper(arr, 4)" becomes "counter2 += helper2(arr, 4)". The search goes on from at + 1 and
    // cannot meet the same place again. The cast is needed because isalnum is undefined for
    // negative char values.
    for (size_t at = second.find(name); at != std::string::npos; at = second.find(name, at + 1))
      if (!isalnum(static_cast<unsigned char>(second[at + strlen(name)]))) second.insert(at + strlen(name), "2");
  }
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    const std::string a =
        compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, std::string("one") + version, {"-O2", version});
    const std::string b =
        compile_fixture(dir, "aarch64-linux-gnu", Lang::c, second, std::string("two") + version, {"-O2", version});
    const std::string joined = dir.file(std::string("joined") + version + ".o");
    // -r keeps the output a relocatable object and joins input sections of the same name, so both
    // units' code ends up in one .text and their lists in one section, in the order a, b.
    Command_result link = test_support::run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu",
                                             "-fuse-ld=lld", "-r", "-nostdlib", a, b, "-o", joined});
    ASSERT_EQ(link.status, 0) << link.err;
    // The end of the first unit's code within the joined .text. The temporary Elf_file is gone
    // after this statement, so the size is copied out instead of keeping the section pointer.
    const uint64_t first_code = Elf_file::load(a).section(".text")->size;
    Command_result r = hexlens({"--debug-dump=loc,Ranges,addr", "--dwarf-check", joined});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const bool dwarf5 = version[8] == '5';
    // The first unit's lists, displayed on their own, tell how many to expect from the joined
    // object. If there are five, the joined display must have ten: indexes 0 to 4 from the first
    // unit and 5 to 9 from the second.
    const std::vector<std::vector<Entry>> one =
        parse_lists(display_of(hexlens({"--debug-dump=loc", a}).out, dwarf5 ? ".debug_loclists" : ".debug_loc"));
    const std::vector<std::vector<Entry>> both =
        parse_lists(display_of(r.out, dwarf5 ? ".debug_loclists" : ".debug_loc"));
    ASSERT_EQ(both.size(), 2 * one.size());
    for (size_t i = 0; i < both.size(); ++i) {
      EXPECT_EQ(both[i].back().text, "<End of list>");
      unsigned long long begin, end;
      // Only the first entry of each list is compared with the border. End addresses are
      // exclusive, so with 0x100 bytes of code in the first unit an end of 0x100 still belongs to
      // it, while a begin of 0x100 already belongs to the second.
      ASSERT_EQ(sscanf(both[i].front().text.c_str(), "%llx %llx", &begin, &end), 2) << both[i].front().text;
      if (i < one.size())
        EXPECT_LT(end, first_code + 1);
      else
        EXPECT_GE(begin, first_code);
    }
    if (dwarf5) {
      // Each unit's part of the address table, without the second header.
      const std::string addr = display_of(r.out, ".debug_addr");
      // The first unit heading must be the one for offset 0x0, so the general and the exact search
      // have to stop at the same place. If there is no heading at all, both give npos, first_unit
      // + 1 wraps round to 0, and the ASSERT_NE after the next search ends the test.
      const size_t first_unit = addr.find("  For compilation unit at offset 0x");
      EXPECT_EQ(first_unit, addr.find("  For compilation unit at offset 0x0:\n")) << addr;
      const size_t second_unit = addr.find("  For compilation unit at offset 0x", first_unit + 1);
      ASSERT_NE(second_unit, std::string::npos) << addr;
      const std::string first_part = addr.substr(first_unit, second_unit - first_unit);
      const std::string second_part = addr.substr(second_unit);
      // Counts address rows by the ":\t" behind each index; a unit heading ends in ":\n" and does
      // not count. A .debug_addr header is 8 bytes long, the same as one address here, so a header
      // taken for an entry would show up as one row too many in the first part.
      const auto entries = [](const std::string& part) {
        size_t n = 0;
        for (size_t at = part.find(":\t"); at != std::string::npos; at = part.find(":\t", at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(entries(first_part), entries(second_part)) << addr;
    }
  }
}

// Split DWARF 4: the split unit's location lists name their addresses by
// index in the skeleton's table; the skeleton itself names no range list.
TEST(DebugLists, SplitUnitLists) {
  Temp_dir dir;
  const std::string object =
      compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "split", {"-O2", "-gdwarf-4", "-gsplit-dwarf"});
  // The split unit is looked for beside the object, under the same name: the last two characters,
  // ".o", are cut off, so "split.o" gives "split.dwo".
  const std::string dwo = object.substr(0, object.size() - 2) + ".dwo";
  Command_result r = hexlens({"--debug-dump=loc", dwo});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::vector<Entry>> lists = parse_lists(display_of(r.out, ".debug_loc.dwo"));
  ASSERT_GE(lists.size(), 3u) << r.out;
  for (const auto& list : lists) {
    EXPECT_EQ(list.back().text, "<End of list>");
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      int index;
      unsigned length;
      // A start index and a length, then the expression.
      EXPECT_EQ(sscanf(list[i].text.c_str(), " [%d] %8x (DW_OP_", &index, &length), 2) << list[i].text;
    }
  }
  // The object left beside the .dwo is the skeleton. It still succeeds, and the message that there
  // is nothing to show goes to standard output, not to standard error.
  Command_result skeleton = hexlens({"--debug-dump=Ranges", object});
  EXPECT_EQ(skeleton.status, 0);
  EXPECT_TRUE(contains(skeleton.out, "No range lists in .debug_info section.\n")) << skeleton.out;
}

// The macros of -g3 objects: DWARF 4 writes .debug_macinfo, DWARF 5
// .debug_macro with its texts through the string-offset table.
TEST(DebugLists, MacrosOfClangObjects) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "aarch64_be-linux-gnu"}) {
    for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
      const std::string name = std::string("macros-") + triple + version;
      SCOPED_TRACE(name);
      const std::string object =
          compile_fixture(dir, triple, Lang::c, source, name, {"-g3", "-fdebug-macro", version, fixed_compilation_dir});
      Command_result r = hexlens({"--debug-dump=macro", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      if (version[8] == '4') {
        // The expected text is one unbroken piece from the heading to the end of the file, so an
        // extra record inside it would fail the test. The predefined macros, checked further down,
        // lie outside this piece.
        EXPECT_TRUE(contains(r.out,
                             "Contents of the .debug_macinfo section:\n\n"
                             " DW_MACINFO_start_file - lineno: 0 filenum: 1\n"
                             " DW_MACINFO_define - lineno : 1 macro : SQUARE(x) ((x)*(x))\n"
                             " DW_MACINFO_define - lineno : 2 macro : TWICE(x) ((x)+(x))\n"
                             " DW_MACINFO_undef - lineno : 14 macro : TWICE\n"
                             " DW_MACINFO_end_file\n"))
            << r.out;
      } else {
        // The same three macros as in the DWARF 4 case, but with a section header in front and the
        // strx forms, which take their text through the string-offset table. The file number is 0
        // here and 1 above, because DWARF 5 counts the files of the line table from 0.
        EXPECT_TRUE(contains(r.out,
                             "Contents of the .debug_macro section:\n\n"
                             "  Offset:                      0x0\n"
                             "  Version:                     5\n"
                             "  Offset size:                 4\n"
                             "  Offset into .debug_line:     0x0\n\n"
                             " DW_MACRO_start_file - lineno: 0 filenum: 0\n"
                             " DW_MACRO_define_strx - lineno : 1 macro : SQUARE(x) ((x)*(x))\n"
                             " DW_MACRO_define_strx - lineno : 2 macro : TWICE(x) ((x)+(x))\n"
                             " DW_MACRO_undef_strx - lineno : 14 macro : TWICE\n"
                             " DW_MACRO_end_file\n"))
            << r.out;
      }
      // The predefined macros come too, each through its own string.
      EXPECT_TRUE(contains(r.out, "lineno : 0 macro : __clang_major__ 14\n")) << r.out;
    }
  }
}

// The string dump shows every byte of the section in its place; the
// address table shows the unit's entries (and not the next header).
TEST(DebugLists, StringsAndAddressTable) {
  Temp_dir dir;
  for (const char* triple : triples) {
    SCOPED_TRACE(triple);
    const std::string object =
        compile_fixture(dir, triple, Lang::c, source, std::string("strings-") + triple, {"-O2", "-gdwarf-5"});
    Elf_file elf = Elf_file::load(object);
    Command_result r = hexlens({"--debug-dump=str,addr", object});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    {
      const char* name = ".debug_str";
      // The raw section contents. The bytes read back from the hexadecimal columns must add up to
      // exactly this string, so a missing or repeated row is noticed at the end even if each shown
      // row is right in itself.
      const std::string bytes = elf.section_data(*elf.section(name));
      std::string shown;
      uint64_t expected_address = 0;
      for (const std::string& line : lines_of(display_of(r.out, name))) {
        unsigned long address;
        // Only rows that begin with an address are read; the heading and blank lines fail the
        // scan.
        if (sscanf(line.c_str(), "  0x%8lx ", &address) != 1) continue;
        EXPECT_EQ(address, expected_address) << line;
        // Fixed columns: two blanks, "0x", eight digits and a blank make 13 characters; four
        // groups of eight digits with a blank after each make 36. The characters start at column
        // 49, also in a short last row, whose hexadecimal part has to be padded.
        ASSERT_GE(line.size(), 13u + 36u);
        const std::string hex = line.substr(13, 36);
        std::string chars;
        // A byte takes two digits, so the index moves twice per byte, once in the body and once in
        // the loop head, and once for a blank between groups. "2f" becomes one character with
        // value 0x2f.
        for (size_t i = 0; i + 1 < hex.size(); ++i) {
          if (hex[i] == ' ') continue;
          shown += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
          ++i;
          ++expected_address;
        }
        // The number of bytes in this row: a last row at 0x40 with five bytes moves
        // expected_address to 0x45, so run is 5 and the row must end in exactly five characters.
        const size_t run = static_cast<size_t>(expected_address - address);
        // The characters: printable ones as themselves, others as dots.
        const std::string tail = line.substr(13 + 36);
        ASSERT_EQ(tail.size(), run) << line;
        for (size_t i = 0; i < run; ++i) {
          // Read from the section itself rather than from the hexadecimal part, so the character
          // column is checked on its own. Bytes 0x20 to 0x7f must appear as they are, 0x7f
          // included, and the zero that ends a string appears as a dot.
          const unsigned char c = static_cast<unsigned char>(bytes[address + i]);
          EXPECT_EQ(tail[i], c >= 0x20 && c < 0x80 ? static_cast<char>(c) : '.');
        }
      }
      EXPECT_EQ(shown, bytes) << name;
    }

    // The entries are the relocated addresses: the functions and the
    // variable of the object, and nothing beyond the unit's own table.
    const std::string addr = display_of(r.out, ".debug_addr");
    const Elf_section* table = elf.section(".debug_addr");
    ASSERT_NE(table, nullptr);
    // The table of the single unit has an 8-byte header followed by 8-byte addresses. A section of
    // 48 bytes gives (48 - 8) / 8 = 5 entries: index 4 must be shown and index 5 must not.
    const unsigned count = static_cast<unsigned>((table->size - 8) / 8);
    EXPECT_TRUE(contains(addr, "  For compilation unit at offset 0x0:\n\tIndex\tAddress\n")) << addr;
    EXPECT_TRUE(contains(addr, "\t" + std::to_string(count - 1) + ":\t")) << addr;
    EXPECT_FALSE(contains(addr, "\t" + std::to_string(count) + ":\t")) << addr;
    std::set<std::string> shown;
    // Address rows are a tab, the index, ":\t" and 16 digits. The digit after the tab tells them
    // from the "\tIndex\tAddress" heading, which begins with a tab as well.
    for (const std::string& line : lines_of(addr))
      if (line.size() > 4 && line[0] == '\t' && isdigit(static_cast<unsigned char>(line[1])))
        shown.insert(line.substr(line.find(":\t") + 2, 16));
    for (const auto& s : elf.symbols()) {
      // Only the three global functions are looked up. The static helper may be inlined and have
      // no symbol or address of its own.
      if (s.name != "main" && s.name != "add" && s.name != "keep") continue;
      char text[32];
      // Padded to the 16 digits of the display, since the set holds text: a symbol value of 0x24
      // is looked up as 0000000000000024.
      snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(s.value));
      EXPECT_TRUE(shown.count(text)) << s.name << " " << text << "\n" << addr;
    }
  }
}

// The public names and types name the DIEs that -wi shows under those
// names; the address ranges give each function's and variable's size.
TEST(DebugLists, PublicNamesAndAddressRanges) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "aarch64_be-linux-gnu"}) {
    for (const char* kinds : {"-gpubnames", "-ggnu-pubnames"}) {
      const std::string name = std::string("pub-") + triple + kinds;
      SCOPED_TRACE(name);
      const std::string object = compile_fixture(dir, triple, Lang::c, source, name,
                                                 {"-O2", "-gdwarf-4", kinds, "-gdwarf-aranges", "-ffunction-sections"});
      const bool gnu = std::string(kinds) == "-ggnu-pubnames";
      Command_result r = hexlens({"--debug-dump=pubnames,pubtypes,aranges", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      // The DIE offsets of the names, from -wi.
      std::map<std::string, uint64_t> dies;
      // The DIE whose attributes are being read. -wi prints a DIE's heading line before its
      // attributes, so a name found later belongs to the offset stored last.
      uint64_t die = 0;
      for (const std::string& line : lines_of(hexlens({"-wi", object}).out)) {
        unsigned long offset;
        int level;
        if (sscanf(line.c_str(), " <%d><%lx>:", &level, &offset) == 2) die = offset;
        const size_t at = line.find("DW_AT_name        : ");
        // The first DIE with a name wins. Taking what follows the last ": " works for a name
        // stored in place and for one printed behind a string offset, as in "(indirect string,
        // offset: 0x12): add", which gives "add".
        if (at != std::string::npos && !dies.count(line.substr(line.rfind(": ") + 2)))
          dies[line.substr(line.rfind(": ") + 2)] = die;
      }
      const std::string pubnames = display_of(r.out, gnu ? ".debug_gnu_pubnames" : ".debug_pubnames");
      ASSERT_NE(pubnames, "") << r.out;
      EXPECT_TRUE(contains(pubnames, "  Version:                             2\n"));
      EXPECT_TRUE(contains(pubnames, gnu ? "\n    Offset  Kind          Name\n" : "\n    Offset\tName\n"));
      std::set<std::string> names;
      for (const std::string& line : lines_of(pubnames)) {
        unsigned long offset;
        char kind[32], text[64];
        // A table row has four blanks and then a hexadecimal digit. This drops the set's header
        // lines and the column heading, whose "O" is no such digit.
        if (line.size() < 5 || line.rfind("    ", 0) != 0 || !isxdigit(static_cast<unsigned char>(line[4]))) continue;
        // The GNU form has a kind column between offset and name, so it must yield three fields
        // and the plain form two. The widths 31 and 63 leave room for the closing zero in the
        // buffers.
        if (gnu ? sscanf(line.c_str(), "    %lx  %31s  %63s", &offset, kind, text) != 3
                : sscanf(line.c_str(), "    %lx\t%63s", &offset, text) != 2)
          continue;
        names.insert(text);
        ASSERT_TRUE(dies.count(text)) << text;
        EXPECT_EQ(offset, dies[text]) << text;
        if (gnu) {
          // "g" and "s" tell global from static: helper is the one static function of the source
          // and counter its one variable.
          const std::string expected = std::string(text) == "counter"  ? "g,variable"
                                       : std::string(text) == "helper" ? "s,function"
                                                                       : "g,function";
          EXPECT_EQ(kind, expected) << text;
        }
      }
      // Comparing whole sets catches both a lost name and a surplus one. The struct point is a
      // type and belongs in the other table, checked next.
      EXPECT_EQ(names, (std::set<std::string>{"counter", "keep", "helper", "add", "main"}));
      const std::string pubtypes = display_of(r.out, gnu ? ".debug_gnu_pubtypes" : ".debug_pubtypes");
      EXPECT_TRUE(contains(pubtypes, "point")) << pubtypes;

      // The address ranges: one tuple per function section and variable,
      // its length the symbol's size, then the zero tuple that ends the set.
      Elf_file elf = Elf_file::load(object);
      // Multisets, because two functions may have the same size and each still needs its own
      // tuple. The symbols counted are global only, so the comparison also relies on helper being
      // inlined everywhere: an out-of-line copy would bring a tuple without a partner in sizes.
      std::multiset<uint64_t> sizes, lengths;
      for (const auto& s : elf.symbols())
        if ((s.type() == STT_OBJECT || s.type() == STT_FUNC) && s.bind() == STB_GLOBAL) sizes.insert(s.size);
      const std::string aranges = display_of(r.out, ".debug_aranges");
      EXPECT_TRUE(contains(aranges,
                           "  Pointer Size:             8\n  Segment Size:             0\n\n"
                           "    Address            Length\n"))
          << aranges;
      for (const std::string& line : lines_of(aranges)) {
        unsigned long long address, length;
        // A tuple line is 4 + 16 + 1 + 16 + 1 = 38 characters long, with the blank at its end. The
        // length must not be zero, which leaves out the closing zero tuple; that one is checked by
        // its text below.
        if (line.size() == 38 && sscanf(line.c_str(), "    %16llx %16llx ", &address, &length) == 2 && length)
          lengths.insert(length);
      }
      EXPECT_EQ(lengths, sizes);
      EXPECT_TRUE(contains(aranges, "    0000000000000000 0000000000000000 \n"));
    }
  }
}

// The DWARF 5 name index: each name's entry leads to a DIE of that name
// and tag; the bucket statistics add up.
TEST(DebugLists, NameIndexOfClangObjects) {
  Temp_dir dir;
  for (const char* triple : triples) {
    SCOPED_TRACE(triple);
    const std::string object = compile_fixture(dir, triple, Lang::c, source, std::string("names-") + triple,
                                               {"-O2", "-gdwarf-5", "-gpubnames"});
    Command_result r = hexlens({"--debug-dump=gdb_index", object});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string names = display_of(r.out, ".debug_names");
    ASSERT_NE(names, "") << r.out;
    EXPECT_TRUE(contains(names, "Version 5\n"));
    EXPECT_TRUE(contains(names, "CU table:\n[  0] 0x0\n\nTU table:\n\nForeign TU table:\n\n"));
    unsigned long used, buckets, items, clashes, longest;
    // sscanf matches from the start of its input, so the statistics line has to be found first.
    const size_t at = names.find("Used ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(
        sscanf(names.c_str() + at,
               "Used %lu of %lu buckets.\nOut of %lu items there are %lu bucket clashes (longest of %lu entries).",
               &used, &buckets, &items, &clashes, &longest),
        5);
    // In each used bucket one name counts as no clash and each further one as a clash. Seven names
    // spread over four used buckets make three clashes, and 4 + 3 is 7 again.
    EXPECT_EQ(used + clashes, items);

    // DIE offsets and tags of -wi.
    std::map<unsigned long, std::pair<std::string, std::string>> dies;  // offset: tag, name
    unsigned long die = 0;
    for (const std::string& line : lines_of(hexlens({"-wi", object}).out)) {
      unsigned long offset, number;
      int level;
      char tag[64];
      // A heading counts only if a tag in parentheses follows the abbreviation number. The entry
      // with number 0 that closes a list of children has none, yields three fields and makes no
      // DIE.
      if (sscanf(line.c_str(), " <%d><%lx>: Abbrev Number: %lu (%63[^)])", &level, &offset, &number, tag) == 4) {
        die = offset;
        dies[die].first = tag;
      }
      const size_t name_at = line.find("DW_AT_name        : ");
      if (name_at != std::string::npos) dies[die].second = line.substr(line.rfind(": ") + 2);
    }
    std::set<std::string> seen;
    // The name whose entries are being read. It outlives the line, so entries on following lines
    // without a name of their own are still compared with it.
    std::string current;
    for (const std::string& line : lines_of(names.substr(names.find("Symbol table:")))) {
      unsigned index, hash;
      char name[64];
      // The name runs up to the colon, and %u skips the padding of the index, so "[  3] #1f keep:"
      // gives "keep".
      if (sscanf(line.c_str(), "[%u] #%x %63[^:]:", &index, &hash, name) == 3) {
        current = name;
        seen.insert(name);
      }
      // Every entry of the line: "<code> TAG DW_IDX_die_offset=<0x..>".
      for (size_t e = line.find("DW_TAG_"); e != std::string::npos; e = line.find("DW_TAG_", e + 1)) {
        const std::string tag = line.substr(e, line.find(' ', e) - e);
        const size_t die_at = line.find("DW_IDX_die_offset=<0x", e);
        ASSERT_NE(die_at, std::string::npos) << line;
        // "DW_IDX_die_offset=<0x" is 21 characters long, so the number starts at die_at + 21, and
        // stoul stops at the ">" behind it.
        const unsigned long offset = std::stoul(line.substr(die_at + 21), nullptr, 16);
        // The index gives DIE offsets relative to their unit, while -wi shows offsets in the
        // section. They can be compared directly because the only unit starts at 0x0, as the CU
        // table check above requires.
        ASSERT_TRUE(dies.count(offset)) << line;
        EXPECT_EQ(dies[offset].first, tag) << line;
        // Inlined copies carry their name in the abstract origin.
        // Inlined and out-of-line copies carry their name in the abstract
        // origin.
        if (!dies[offset].second.empty()) EXPECT_EQ(dies[offset].second, current) << line;
      }
    }
    for (const char* name : {"counter", "keep", "helper", "add", "main", "int", "point"})
      EXPECT_TRUE(seen.count(name)) << name << "\n" << names;
  }
}

// Changed bytes of clang's sections: each case gives its message and a
// failure status where the display gives up, and nothing else breaks.
TEST(DebugLists, ChangedSectionsGiveMessages) {
  Temp_dir dir;
  const std::string v5 =
      compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "changed5",
                      {"-O2", "-gdwarf-5", "-g3", "-fdebug-macro", "-gpubnames", "-ffunction-sections"});
  const std::string v4 =
      compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "changed4", {"-O2", "-gdwarf-4", "-gpubnames"});
  struct Case {
    const char* what;
    // Points to the path v5 or v4, both of which live until the end of the test.
    const std::string* object;
    const char* section;
    uint64_t offset;  // within the section; from the first list with after_table
    bool after_table;
    // Both objects are little-endian, so a number is written lowest byte first: {0xf0, 0xff, 0, 0}
    // is read as 0xfff0.
    std::vector<uint8_t> bytes;  // written there
    const char* option;
    // 1 where the display gives up on the section, 0 where it reports the problem and goes on.
    int status;
    // Searched for within standard error, so a part of the message is enough where the rest holds
    // numbers that depend on the object.
    const char* message;  // on standard error
  };
  // The numbers in the messages follow from the bytes written. The changed rnglists table entry
  // becomes 0xffff, and since these offsets count from the end of the 12-byte header, the list
  // would start at 0xffff + 12 = 0x1000b. In .debug_loc, offset 16 lies behind the two 8-byte
  // addresses of the first entry, on the 2-byte length of its expression; 0xffff there reaches
  // past the section, so no end mark is found.
  const Case cases[] = {
      {"rnglists version 4",
       &v5,
       ".debug_rnglists",
       4,
       false,
       {4, 0},
       "--debug-dump=Ranges",
       1,
       "Only DWARF version 5 debug_rnglists info is currently supported.\n"},
      {"rnglists length",
       &v5,
       ".debug_rnglists",
       0,
       false,
       {0xf0, 0xff, 0, 0},
       "--debug-dump=Ranges",
       1,
       "The length field (0xfff0) in the debug_rnglists header is wrong - the section is too small\n"},
      {"rnglists segment selector",
       &v5,
       ".debug_rnglists",
       7,
       false,
       {4},
       "--debug-dump=Ranges",
       1,
       "The .debug_rnglists section contains unsupported segment selector size: 4.\n"},
      {"rnglists index table entry",
       &v5,
       ".debug_rnglists",
       12,
       false,
       {0xff, 0xff, 0, 0},
       "--debug-dump=Ranges",
       0,
       "Offset 0x1000b is bigger than .debug_rnglists section size.\n"},
      {"rnglists kind",
       &v5,
       ".debug_rnglists",
       0,
       true,
       {0x3f},
       "--debug-dump=Ranges",
       1,
       "Invalid range list entry type 63\n"},
      {"loclists version 4",
       &v5,
       ".debug_loclists",
       4,
       false,
       {4, 0},
       "--debug-dump=loc",
       1,
       "The .debug_loclists section contains corrupt or unsupported version number: 4.\n"},
      {"loclists offset count",
       &v5,
       ".debug_loclists",
       8,
       false,
       {1, 0, 0, 0},
       "--debug-dump=loc",
       0,
       "lies outside the offset table of the .debug_loclists section\n"},
      {"loclists kind",
       &v5,
       ".debug_loclists",
       0,
       true,
       {0x3f},
       "--debug-dump=loc",
       1,
       "Invalid location list entry type 63\n"},
      {"address index",
       &v5,
       ".debug_rnglists",
       1,
       true,
       {0x7f},
       "--debug-dump=Ranges",
       0,
       "Offset into section .debug_addr too big: "},
      {"loc list length",
       &v4,
       ".debug_loc",
       16,
       false,
       {0xff, 0xff},
       "--debug-dump=loc",
       0,
       "Location list starting at offset 0x0 is not terminated.\n"},
      {"macro version",
       &v5,
       ".debug_macro",
       0,
       false,
       {3, 0},
       "--debug-dump=macro",
       1,
       "Only Corvid extension to DWARF 4 or 5 of .debug_macro is currently supported.\n"},
      {"macro opcode",
       &v5,
       ".debug_macro",
       7,
       false,
       {0x70},
       "--debug-dump=macro",
       1,
       " Unknown macro opcode 70 seen\n"},
      {"names version",
       &v5,
       ".debug_names",
       4,
       false,
       {4, 0},
       "--debug-dump=gdb_index",
       1,
       "Only DWARF version 5 .debug_names is currently supported.\n"},
      {"names padding",
       &v5,
       ".debug_names",
       6,
       false,
       {1, 0},
       "--debug-dump=gdb_index",
       0,
       "Padding field of .debug_names must be 0 (found 0x1)\n"},
      {"names augmentation",
       &v5,
       ".debug_names",
       32,
       false,
       {5},
       "--debug-dump=gdb_index",
       0,
       "Augmentation string length 5 must be rounded up to a multiple of 4 in .debug_names.\n"},
      {"names abbreviation size",
       &v5,
       ".debug_names",
       28,
       false,
       {0xff, 0xff, 0, 0},
       "--debug-dump=gdb_index",
       1,
       "exceeds unit size"},
      {"names length",
       &v5,
       ".debug_names",
       0,
       false,
       {0xff, 0xff, 0, 0},
       "--debug-dump=gdb_index",
       1,
       "The length field (0xffff) for unit 0x0 in the debug_names header is wrong - the section is too small\n"},
      {"pubnames version",
       &v4,
       ".debug_pubnames",
       4,
       false,
       {4, 0},
       "--debug-dump=pubnames",
       0,
       "Only DWARF 2 and 3 pubnames are currently supported\n"},
      {"pubnames unit",
       &v4,
       ".debug_pubnames",
       6,
       false,
       {0x10},
       "--debug-dump=pubnames",
       0,
       ".debug_info offset of 0x10 in .debug_pubnames section does not point to a CU header.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read afresh for each case, so that the changes do not add up and each message comes from one
    // change alone.
    std::string bytes = test_support::read_file(*c.object);
    Elf_file elf(bytes);
    const Elf_section* s = elf.section(c.section);
    ASSERT_NE(s, nullptr);
    // DWARF 5 lists follow the header (12 bytes) and the table of their
    // 4-byte offsets.
    const uint64_t at = c.offset + (c.after_table ? 12 + 4 * elf.read(s->offset + 8, 4) : 0);
    // The change must stay inside its section, or it would damage a neighbour and test something
    // else. With three offsets in the table the first list is at 12 + 4 * 3 = 24, so the "address
    // index" case, one byte further on, writes at 25, just behind the entry's kind byte.
    ASSERT_LE(at + c.bytes.size(), s->size);
    for (size_t i = 0; i < c.bytes.size(); ++i) bytes[s->offset + at + i] = static_cast<char>(c.bytes[i]);
    Command_result r = hexlens({c.option, dir.write("changed.o", bytes)});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    // The text is searched because the undefined-behaviour sanitizer by default prints "runtime
    // error" and lets the program go on, so the exit status alone need not show it.
    EXPECT_FALSE(contains(r.err, "Sanitizer") || contains(r.err, "runtime error")) << r.err;
  }
}

// The public-name version warning comes once per run, not once per set.
TEST(DebugLists, PublicNameVersionWarnedOnce) {
  Temp_dir dir;
  const std::string object =
      compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "once", {"-gdwarf-4", "-gpubnames"});
  std::string bytes = test_support::read_file(object);
  Elf_file elf(bytes);
  // Each set begins with a 4-byte length, so byte 4 is the low byte of the version in this
  // little-endian object. Both sections are changed, so the single warning has to hold across two
  // displays of the same run.
  for (const char* name : {".debug_pubnames", ".debug_pubtypes"}) bytes[elf.section(name)->offset + 4] = 4;
  Command_result r = hexlens({"--debug-dump=pubnames,pubtypes", dir.write("once4.o", bytes)});
  EXPECT_EQ(r.status, 0);
  const std::string message = "Only DWARF 2 and 3 pubnames are currently supported\n";
  const size_t first = r.err.find(message);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << r.err;
  // The warning does not stop the header from being shown, with the version as found.
  EXPECT_TRUE(contains(r.out, "  Version:                             4\n"));
}

// Every byte of each list and table section set to 0xff in turn: messages
// at most, never a crash or a sanitizer report.
TEST(DebugLists, EveryByteMutated) {
  Temp_dir dir;
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    const std::string object =
        compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, std::string("sweep") + version,
                        {"-O2", version, "-gpubnames", "-gdwarf-aranges"});
    const std::string bytes = test_support::read_file(object);
    Elf_file elf(bytes);
    for (const Elf_section& s : elf.sections()) {
      // Only the list, table and index sections remain for the sweep. The prefix test also leaves
      // out the relocation sections, whose names begin with ".rela".
      if (s.name.rfind(".debug_", 0) != 0 || s.name == ".debug_info" || s.name == ".debug_abbrev" ||
          s.name == ".debug_line" || s.name == ".debug_str" || s.name == ".debug_line_str" ||
          s.name == ".debug_str_offsets" || s.name == ".debug_frame")
        continue;
      SCOPED_TRACE(s.name);
      for (uint64_t i = 0; i < s.size; ++i) {
        // A fresh copy for each byte, so one byte at a time differs from clang's output. The
        // program runs once per byte, and the time of this test grows with the size of the
        // sections.
        std::string copy = bytes;
        // All eight bits are inverted, so the byte is sure to differ from before: 0x00 becomes
        // 0xff, and 0x05 becomes 0xfa.
        copy[s.offset + i] = static_cast<char>(copy[s.offset + i] ^ 0xff);
        Command_result r = hexlens(
            {"--debug-dump=Ranges,loc,str,addr,macro,pubnames,pubtypes,aranges,gdb_index", dir.write("sweep.o", copy)});
        // Both a normal end and a reported problem are accepted, and any other status counts as a
        // crash. ASSERT ends the sweep at the first such byte and prints its position within the
        // section, enough to repeat the case by hand.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "byte " << i << ": " << r.err;
        ASSERT_FALSE(contains(r.err, "Sanitizer") || contains(r.err, "runtime error")) << "byte " << i << ": " << r.err;
      }
    }
  }
}

}  // namespace
