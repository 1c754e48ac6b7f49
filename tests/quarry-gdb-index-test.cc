// The debugger index seen from whole links: objects compiled here with -g
// (DWARF 4 and 5, with and without GNU public names) are linked by quarry
// with --gdb-index, and .gdb_index is read back through hexlens and checked
// against the output's own symbols and debug sections. Damaged debug
// sections must give the linker's warnings, never a crash or a hang.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/link-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Command_result;
using test_support::compile_fixture;
using test_support::Elf_file;
using test_support::Lang;
using test_support::link_static;
using test_support::program_path;
using test_support::run;
using test_support::symbol_value;
using test_support::Temp_dir;

const char triple[] = "aarch64-linux-gnu";

// A namespace with a class whose member is defined out of line, an
// enumeration and a variable: the names the entry walk must qualify. Each
// function gets its own section, so the unit's addresses come as a range
// list.
const char shapes_cc[] = R"(
namespace geo {
struct Shape {
  int area();
  int w;
};
int Shape::area() { return w * 2; }
enum Colour { red, green };
}  // namespace geo
int counter = 3;
extern "C" int main_value(void) {
  geo::Shape s{4};
  return s.area() + counter + geo::green;
}
)";

struct Index_view {
  uint32_t version = 0;
  std::vector<std::pair<uint64_t, uint64_t>> cus;  // first and last byte
  struct Range {
    uint64_t low, high;
    unsigned unit;
  };
  std::vector<Range> ranges;
  struct Entry {
    unsigned unit;
    std::string kind;  // "[global, function]" and the like
  };
  std::map<std::string, std::vector<Entry>> symbols;
  std::map<std::string, unsigned> slots;
};

// What hexlens shows of .gdb_index.
Index_view parse_index_display(const std::string& text) {
  Index_view view;
  std::istringstream in(text);
  std::string line, part, current;
  while (std::getline(in, line)) {
    if (line.rfind("Version ", 0) == 0) view.version = std::stoul(line.substr(8));
    if (line == "CU table:" || line == "TU table:" || line == "Address table:" || line == "Symbol table:") {
      part = line;
      continue;
    }
    if (line.empty()) continue;
    if (part == "CU table:") {
      unsigned index;
      unsigned long long first, last;
      if (sscanf(line.c_str(), "[%u] 0x%llx - 0x%llx", &index, &first, &last) == 3) view.cus.push_back({first, last});
    } else if (part == "Address table:") {
      unsigned long long low, high;
      unsigned unit;
      if (sscanf(line.c_str(), "%llx %llx %u", &low, &high, &unit) == 3) view.ranges.push_back({low, high, unit});
    } else if (part == "Symbol table:") {
      // Type unit k shows as "Tk"; it is written as number CUs + k.
      auto add_entry = [&](const std::string& text_entry) {
        unsigned unit;
        char kind[64];
        if (sscanf(text_entry.c_str(), " %u %63[^\n]", &unit, kind) == 2)
          view.symbols[current].push_back({unit, kind});
        else if (sscanf(text_entry.c_str(), " T%u %63[^\n]", &unit, kind) == 2)
          view.symbols[current].push_back({static_cast<unsigned>(view.cus.size()) + unit, kind});
      };
      if (line[0] == '[') {
        size_t close = line.find("] ");
        // A name may hold "::"; it ends at ": " or at a colon ending the line.
        size_t colon = line.find(": ", close);
        if (colon == std::string::npos) colon = line.size() - 1;
        current = line.substr(close + 2, colon - close - 2);
        view.slots[current] = std::stoul(line.substr(1, close - 1));
        std::string rest = line.substr(colon + 1);
        if (!rest.empty()) add_entry(rest);
      } else {
        add_entry(line);
      }
    }
  }
  return view;
}

uint32_t le32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(test_support::read_le(bytes, at, 4));
}

uint32_t index_hash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) h = h * 67 + (static_cast<uint32_t>(tolower(c)) & 0xff) - 113;
  return h;
}

// Every name of VIEW must sit where the probe sequence of its hash reaches
// it first among the SLOTS slots.
void expect_names_where_probes_find_them(const Index_view& view, uint32_t slots) {
  std::set<unsigned> occupied;
  for (const auto& [name, slot] : view.slots) occupied.insert(slot);
  for (const auto& [name, slot] : view.slots) {
    SCOPED_TRACE(name);
    uint32_t h = index_hash(name);
    uint32_t at = h & (slots - 1), step = ((h * 17) & (slots - 1)) | 1;
    for (unsigned tries = 0; at != slot && occupied.count(at) != 0 && tries < slots; ++tries)
      at = (at + step) & (slots - 1);
    EXPECT_EQ(at, slot);
  }
}

struct Built {
  std::string shapes, start;
};

Built build_objects(const Temp_dir& dir, const std::string& tag, const std::vector<std::string>& debug_flags) {
  std::vector<std::string> cxx_flags{"-O0", "-fno-pic", "-ffunction-sections", "-fno-exceptions", "-fno-rtti"};
  std::vector<std::string> c_flags{"-O0", "-fno-pic"};
  cxx_flags.insert(cxx_flags.end(), debug_flags.begin(), debug_flags.end());
  c_flags.insert(c_flags.end(), debug_flags.begin(), debug_flags.end());
  Built b;
  b.shapes = compile_fixture(dir, triple, Lang::cxx, shapes_cc, "shapes-" + tag, cxx_flags);
  b.start = compile_fixture(dir, triple, Lang::c, test_support::exit_with_main_value_c, "start-" + tag, c_flags);
  return b;
}

// Every part of the index from four kinds of debug information: the CU
// list matches the units of the output's .debug_info, the address area
// covers each unit's functions, names are qualified and hashed into the
// slots a reader probes, and the public-name forms carry their kinds.
TEST(QuarryGdbIndex, IndexDescribesTheLinkedDebugInformation) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    bool public_names;
  } cases[] = {
      {"dwarf4", {"-g", "-gdwarf-4"}, false},
      {"dwarf4-pubnames", {"-g", "-gdwarf-4", "-ggnu-pubnames"}, true},
      {"dwarf5", {"-g", "-gdwarf-5"}, false},
      {"dwarf5-pubnames", {"-g", "-gdwarf-5", "-ggnu-pubnames"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    Built objects = build_objects(dir, c.name, c.flags);
    std::string exe = dir.file("prog");
    Command_result linked = link_static({"--gdb-index", "--stats", "-o", exe, objects.shapes, objects.start});
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_NE(linked.err.find("DWARF CUs: 2\n"), std::string::npos) << linked.err;
    EXPECT_NE(linked.err.find(std::string("DWARF CUs without pubnames/pubtypes: ") + (c.public_names ? "0" : "2")),
              std::string::npos)
        << linked.err;

    Command_result shown = run({program_path("hexlens"), "--debug-dump=gdb_index", exe});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    Index_view view = parse_index_display(shown.out);
    EXPECT_EQ(view.version, 7u);

    // One unit per object, in input order, back to back.
    Elf_file out = Elf_file::load(exe);
    const auto* info = out.section(".debug_info");
    ASSERT_NE(info, nullptr);
    uint64_t first_unit = Elf_file::load(objects.shapes).section(".debug_info")->size;
    ASSERT_EQ(view.cus.size(), 2u);
    EXPECT_EQ(view.cus[0].first, 0u);
    EXPECT_EQ(view.cus[0].second, first_unit - 1);
    EXPECT_EQ(view.cus[1].first, first_unit);
    EXPECT_EQ(view.cus[1].second, info->size - 1);

    // The shapes unit has a range per function section, the start unit one
    // low and high pair; each function lies in a range of its own unit.
    ASSERT_EQ(view.ranges.size(), 3u);
    auto unit_of = [&](uint64_t address) -> int {
      for (const auto& r : view.ranges)
        if (r.low <= address && address < r.high) return static_cast<int>(r.unit);
      return -1;
    };
    EXPECT_EQ(unit_of(symbol_value(out, "main_value", SHT_SYMTAB)), 0);
    EXPECT_EQ(unit_of(symbol_value(out, "_ZN3geo5Shape4areaEv", SHT_SYMTAB)), 0);
    EXPECT_EQ(unit_of(symbol_value(out, "_start", SHT_SYMTAB)), 1);

    // Names: qualified by namespace and class, enumerators in the
    // enumeration's scope.
    struct Expected {
      const char* name;
      unsigned unit;
      const char* kind;  // with public names
    } expected[] = {
        {"geo", 0, "[global, type]"},
        {"geo::Shape", 0, "[global, type]"},
        {"geo::Shape::area", 0, "[global, function]"},
        {"geo::Colour", 0, "[global, type]"},
        {"geo::green", 0, "[static, variable]"},
        {"counter", 0, "[global, variable]"},
        {"main_value", 0, "[global, function]"},
        {"_start", 1, "[global, function]"},
    };
    for (const Expected& e : expected) {
      SCOPED_TRACE(e.name);
      auto found = view.symbols.find(e.name);
      ASSERT_NE(found, view.symbols.end()) << shown.out;
      ASSERT_EQ(found->second.size(), 1u);
      EXPECT_EQ(found->second[0].unit, e.unit);
      EXPECT_EQ(found->second[0].kind, c.public_names ? e.kind : "[global, no info]");
    }
    EXPECT_EQ(view.symbols.count("geo::Colour::green"), 0u);

    // The raw section: header offsets follow from the counts, every name
    // sits where the probe sequence of its hash reaches it, and the
    // constant pool ends the section with the last name's terminator.
    std::string bytes = out.section_data(*out.section(".gdb_index"));
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(le32(bytes, 4), 24u);
    EXPECT_EQ(le32(bytes, 8), 24u + 16 * 2);
    EXPECT_EQ(le32(bytes, 12), le32(bytes, 8));
    EXPECT_EQ(le32(bytes, 16), le32(bytes, 12) + 20 * 3);
    uint32_t slots = (le32(bytes, 20) - le32(bytes, 16)) / 8;
    EXPECT_EQ(slots, 1024u);
    EXPECT_EQ(bytes.back(), '\0');
    expect_names_where_probes_find_them(view, slots);
  }
}

// Units written by hand, so that each reader path is met exactly: an
// abbreviation code above 255 (found again for a later entry), an indirect
// form, a sibling reference, an enumerator named in the scope around its
// enumeration, a definition named through its declaration, a 64-bit unit,
// a Fortran unit, a unit whose bounds lie in two sections, and two names
// whose hashes collide.
const char hand_made_units_s[] = R"(	.text
	.globl main_value
	.type main_value, %function
main_value:
	mov w0, #7
	ret
.Ltext_end:
	.data
.Ldata:
	.word 1

	.section .debug_abbrev,"",%progbits
.Labbrev:
	.uleb128 1
	.uleb128 0x11
	.byte 1
	.uleb128 0x03
	.uleb128 0x08
	.uleb128 0x13
	.uleb128 0x05
	.uleb128 0x11
	.uleb128 0x01
	.uleb128 0x12
	.uleb128 0x06
	.byte 0, 0
	.uleb128 9
	.uleb128 0x11
	.byte 0
	.uleb128 0x03
	.uleb128 0x08
	.uleb128 0x13
	.uleb128 0x05
	.uleb128 0x11
	.uleb128 0x01
	.uleb128 0x12
	.uleb128 0x01
	.byte 0, 0
	.uleb128 10
	.uleb128 0x11
	.byte 1
	.uleb128 0x03
	.uleb128 0x08
	.uleb128 0x13
	.uleb128 0x05
	.byte 0, 0
	.uleb128 300
	.uleb128 0x34
	.byte 0
	.uleb128 0x03
	.uleb128 0x16
	.byte 0, 0
	.uleb128 2
	.uleb128 0x39
	.byte 1
	.uleb128 0x01
	.uleb128 0x13
	.uleb128 0x03
	.uleb128 0x08
	.byte 0, 0
	.uleb128 3
	.uleb128 0x04
	.byte 1
	.uleb128 0x03
	.uleb128 0x08
	.byte 0, 0
	.uleb128 4
	.uleb128 0x28
	.byte 0
	.uleb128 0x03
	.uleb128 0x08
	.byte 0, 0
	.uleb128 5
	.uleb128 0x13
	.byte 1
	.uleb128 0x03
	.uleb128 0x08
	.byte 0, 0
	.uleb128 7
	.uleb128 0x2e
	.byte 0
	.uleb128 0x03
	.uleb128 0x08
	.uleb128 0x3c
	.uleb128 0x19
	.byte 0, 0
	.uleb128 8
	.uleb128 0x2e
	.byte 0
	.uleb128 0x47
	.uleb128 0x13
	.byte 0, 0
	.uleb128 11
	.uleb128 0x34
	.byte 0
	.uleb128 0x03
	.uleb128 0x0e
	.byte 0, 0
	.byte 0

	.section .debug_str,"MS",%progbits,1
.Lstr_indirect:
	.asciz "indirect_var"
.Lstr_wide:
	.asciz "wide_var"

	.section .debug_info,"",%progbits
// A version 4 unit: codes above 255, an indirect form, a namespace with a
// sibling reference, an enumeration, a structure without one, and a
// definition that names its declaration.
.Lcu0:
	.word .Lcu0_end - .Lcu0_body
.Lcu0_body:
	.hword 4
	.word .Labbrev
	.byte 8
	.uleb128 1
	.asciz "units.c"
	.hword 0x0c
	.xword main_value
	.word .Ltext_end - main_value
	.uleb128 300
	.uleb128 0x0e
	.word .Lstr_indirect
	.uleb128 2
	.word .Lns_end - .Lcu0
	.asciz "outer"
	.uleb128 3
	.asciz "hue"
	.uleb128 4
	.asciz "teal"
	.byte 0
	.byte 0
.Lns_end:
	.uleb128 5
	.asciz "box"
.Lopen:
	.uleb128 7
	.asciz "open"
	.byte 0
	.uleb128 8
	.word .Lopen - .Lcu0
	.uleb128 300
	.uleb128 0x08
	.asciz "second_var"
	.uleb128 300
	.uleb128 0x08
	.asciz "clash_aa"
	.uleb128 300
	.uleb128 0x08
	.asciz "clash_pt"
	.byte 0
.Lcu0_end:
// A 64-bit unit: an 8-byte abbreviation offset and string offset.
.Lcu1:
	.word 0xffffffff
	.xword .Lcu1_end - .Lcu1_body
.Lcu1_body:
	.hword 4
	.xword .Labbrev
	.byte 8
	.uleb128 10
	.asciz "wide.c"
	.hword 0x0c
	.uleb128 11
	.xword .Lstr_wide
	.byte 0
.Lcu1_end:
// A Fortran unit: no names.
.Lcu2:
	.word .Lcu2_end - .Lcu2_body
.Lcu2_body:
	.hword 2
	.word .Labbrev
	.byte 8
	.uleb128 10
	.asciz "f.f90"
	.hword 0x08
	.uleb128 11
	.word .Lstr_wide
	.byte 0
.Lcu2_end:
// Bounds in two sections.
.Lcu3:
	.word .Lcu3_end - .Lcu3_body
.Lcu3_body:
	.hword 4
	.word .Labbrev
	.byte 8
	.uleb128 9
	.asciz "split.c"
	.hword 0x0c
	.xword main_value + 4
	.xword .Ldata + 4
.Lcu3_end:
)";

TEST(QuarryGdbIndex, HandMadeUnitsMeetEveryReaderPath) {
  Temp_dir dir;
  std::string units = compile_fixture(dir, triple, Lang::assembler, hand_made_units_s, "units", {});
  std::string start = compile_fixture(dir, triple, Lang::c, test_support::exit_with_main_value_c, "start",
                                      {"-O0", "-fno-pic", "-g", "-gdwarf-4"});
  std::string exe = dir.file("prog");
  Command_result linked = link_static({"--gdb-index", "-o", exe, units, start});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("units.o: --gdb-index currently supports only C and C++ languages"), std::string::npos)
      << linked.err;
  EXPECT_NE(linked.err.find("units.o: DWARF info may be corrupt; low_pc and high_pc are in different sections"),
            std::string::npos)
      << linked.err;
  Command_result shown = run({program_path("hexlens"), "--debug-dump=gdb_index", exe});
  Index_view view = parse_index_display(shown.out);
  // Four units of the hand-made object (the second one 64-bit: 12 bytes
  // of length field and 43 in all), then the start unit.
  ASSERT_EQ(view.cus.size(), 5u) << shown.out;
  EXPECT_EQ(view.cus[1].second - view.cus[1].first + 1, 43u);
  // Only the first unit and the start unit give ranges; the first one is
  // main_value's 8 bytes.
  Elf_file out = Elf_file::load(exe);
  ASSERT_EQ(view.ranges.size(), 2u);
  EXPECT_EQ(view.ranges[0].low, symbol_value(out, "main_value", SHT_SYMTAB));
  EXPECT_EQ(view.ranges[0].high, symbol_value(out, "main_value", SHT_SYMTAB) + 8);
  EXPECT_EQ(view.ranges[0].unit, 0u);
  EXPECT_EQ(view.ranges[1].unit, 4u);
  std::map<std::string, unsigned> expected = {
      {"indirect_var", 0}, {"second_var", 0}, {"outer", 0},    {"outer::hue", 0}, {"outer::teal", 0},
      {"box", 0},          {"box::open", 0},  {"wide_var", 1}, {"_start", 4},
  };
  for (const auto& [name, unit] : expected) {
    SCOPED_TRACE(name);
    auto found = view.symbols.find(name);
    ASSERT_NE(found, view.symbols.end()) << shown.out;
    ASSERT_EQ(found->second.size(), 1u);
    EXPECT_EQ(found->second[0].unit, unit);
  }
  // Two names whose hashes meet in the first probe: the second one takes
  // the next slot of its probe sequence.
  ASSERT_EQ(view.slots.count("clash_aa") + view.slots.count("clash_pt"), 2u);
  EXPECT_EQ(view.slots["clash_aa"], index_hash("clash_aa") & 1023);
  expect_names_where_probes_find_them(view, 1024);
  // The declaration alone and the Fortran unit's variable give no names.
  EXPECT_EQ(view.symbols.count("open"), 0u);
  EXPECT_EQ(view.symbols.count("outer::hue::teal"), 0u);
  for (const auto& [name, entries] : view.symbols)
    for (const auto& e : entries) EXPECT_NE(e.unit, 2u) << name;
}

// Type units of .debug_types (in their COMDAT groups) join the TU list
// with their signatures; their names are listed under the type unit
// numbers, which follow the compilation units.
TEST(QuarryGdbIndex, TypeUnitsJoinTheTypeList) {
  Temp_dir dir;
  const char source[] = R"(
struct Big { int a; long b; };
struct Other { char c; };
Big make_big() { return Big{1, 2}; }
Other make_other() { return Other{'x'}; }
extern "C" int main_value(void) { return make_big().a + make_other().c; }
)";
  std::string types =
      compile_fixture(dir, triple, Lang::cxx, source, "types",
                      {"-O0", "-fno-pic", "-g", "-gdwarf-4", "-fdebug-types-section", "-fno-exceptions"});
  std::string start = compile_fixture(dir, triple, Lang::c, test_support::exit_with_main_value_c, "start",
                                      {"-O0", "-fno-pic", "-g", "-gdwarf-4"});
  std::string exe = dir.file("prog");
  Command_result linked = link_static({"--gdb-index", "--stats", "-o", exe, types, start});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("DWARF TUs: 2\n"), std::string::npos) << linked.err;
  Command_result shown = run({program_path("hexlens"), "--debug-dump=gdb_index", exe});
  Index_view view = parse_index_display(shown.out);
  ASSERT_EQ(view.cus.size(), 2u);
  // The TU list: offsets within the output's .debug_types, back to back.
  std::istringstream in(shown.out.substr(shown.out.find("TU table:")));
  std::string line;
  std::getline(in, line);
  std::vector<unsigned long long> offsets;
  while (std::getline(in, line) && !line.empty()) {
    unsigned index;
    unsigned long long offset, type_offset;
    ASSERT_EQ(sscanf(line.c_str(), "[%u] 0x%llx 0x%llx", &index, &offset, &type_offset), 3) << line;
    offsets.push_back(offset);
  }
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0], 0u);
  EXPECT_GT(offsets[1], 0u);
  Elf_file out = Elf_file::load(exe);
  ASSERT_NE(out.section(".debug_types"), nullptr);
  EXPECT_LT(offsets[1], out.section(".debug_types")->size);
  // Each structure is named by its own type unit, numbered after the two
  // compilation units; the functions by the first compilation unit.
  std::set<unsigned> type_units;
  for (const char* name : {"Big", "Other"}) {
    SCOPED_TRACE(name);
    auto found = view.symbols.find(name);
    ASSERT_NE(found, view.symbols.end()) << shown.out;
    ASSERT_EQ(found->second.size(), 1u);
    type_units.insert(found->second[0].unit);
  }
  EXPECT_EQ(type_units, (std::set<unsigned>{2, 3}));
  ASSERT_EQ(view.symbols.count("make_big"), 1u);
  EXPECT_EQ(view.symbols["make_big"][0].unit, 0u);
}

// Without --gdb-index, and when --no-gdb-index comes last, the output is
// the same file; with it, only the index is added: the debug information
// and code are the same bytes.
TEST(QuarryGdbIndex, OutputIsUnchangedWithoutTheOption) {
  Temp_dir dir;
  Built objects = build_objects(dir, "plain", {"-g"});
  auto link_with = [&](const std::string& name, std::vector<std::string> options) {
    std::string exe = dir.file(name);
    options.insert(options.end(), {"-o", exe, objects.shapes, objects.start});
    Command_result linked = link_static(options);
    EXPECT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    EXPECT_EQ(linked.err, "");
    return exe;
  };
  std::string plain = link_with("plain", {});
  std::string off = link_with("off", {"--no-gdb-index"});
  std::string toggled = link_with("toggled", {"--gdb-index", "--no-gdb-index"});
  std::string indexed = link_with("indexed", {"--gdb-index"});
  std::string plain_bytes = test_support::read_file(plain);
  EXPECT_EQ(test_support::read_file(off), plain_bytes);
  EXPECT_EQ(test_support::read_file(toggled), plain_bytes);
  Elf_file without = Elf_file::load(plain);
  Elf_file with = Elf_file::load(indexed);
  EXPECT_EQ(without.section(".gdb_index"), nullptr);
  ASSERT_NE(with.section(".gdb_index"), nullptr);
  for (const char* name : {".text", ".debug_info", ".debug_abbrev", ".debug_line"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(without.section(name), nullptr);
    EXPECT_EQ(with.section_data(*with.section(name)), without.section_data(*without.section(name)));
  }
}

// Byte mutations of the debug sections of one input. Pinned mutations give
// the readers' messages; a sweep over every section the index reads must
// end every link by itself, without a crash.
class Damaged_object {
 public:
  explicit Damaged_object(const std::string& path) : path_(path), bytes_(test_support::read_file(path)), elf_(bytes_) {}
  const test_support::Elf_section* section(const std::string& name) const { return elf_.section(name); }
  struct Change {
    const char* section;
    uint64_t at;
    unsigned char value;
  };
  // A copy of the object with the CHANGES made.
  std::string with_changes(const Temp_dir& dir, const std::vector<Change>& changes, const std::string& out_name) const {
    std::string copy = bytes_;
    for (const Change& change : changes)
      copy.at(section(change.section)->offset + change.at) = static_cast<char>(change.value);
    return with_bytes(dir, copy, out_name);
  }
  std::string with_byte(const Temp_dir& dir, const std::string& name, uint64_t at, unsigned char value,
                        const std::string& out_name) const {
    return with_changes(dir, {{name.c_str(), at, value}}, out_name);
  }
  std::string with_bytes(const Temp_dir& dir, std::string copy, const std::string& out_name) const {
    std::string out = dir.file(out_name);
    test_support::write_file(out, copy);
    return out;
  }
  const std::string& bytes() const { return bytes_; }
  const Elf_file& elf() const { return elf_; }

 private:
  std::string path_;
  std::string bytes_;
  Elf_file elf_;
};

// A link of damaged input ends by itself with a status of its own: no
// signal, no timeout, no internal error and no sanitizer report (which
// exits with status 1 as well).
void expect_orderly_end(const Command_result& linked) {
  EXPECT_LT(linked.status, 2) << linked.err;
  for (const char* sign : {"internal error", "Sanitizer", "runtime error"})
    EXPECT_EQ(linked.err.find(sign), std::string::npos) << linked.err;
}

Command_result link_bounded(const std::vector<std::string>& args) {
  // A hang fails the link through the timeout instead of stalling the suite.
  std::vector<std::string> argv{"timeout", "60", program_path("quarry"), "-static"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

TEST(QuarryGdbIndex, DamagedDebugSectionsGiveWarnings) {
  Temp_dir dir;
  Built objects = build_objects(dir, "damaged", {"-g", "-gdwarf-4", "-ggnu-pubnames"});
  Damaged_object shapes(objects.shapes);
  struct Case {
    const char* name;
    std::vector<Damaged_object::Change> changes;
    const char* message;  // null: the entry walk gave the names instead
  } cases[] = {
      // The unit's length runs past the section.
      {"unit_too_long", {{".debug_info", 3, 0x7f}}, "corrupt debug info in .debug_info"},
      // The first abbreviation's tag no longer names a compilation unit.
      {"root_not_a_unit", {{".debug_abbrev", 1, 0x2e}}, "top level DIE is not DW_TAG_compile_unit or DW_TAG_type_unit"},
      // Name sets of another version are not read: the entry walk takes over.
      {"pubnames_version", {{".debug_gnu_pubnames", 4, 3}, {".debug_gnu_pubtypes", 4, 3}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& change : c.changes) ASSERT_NE(shapes.section(change.section), nullptr);
    std::string bad = shapes.with_changes(dir, c.changes, std::string(c.name) + ".o");
    std::string exe = dir.file(std::string(c.name) + ".out");
    Command_result linked = link_bounded({"--gdb-index", "--stats", "-o", exe, bad, objects.start});
    EXPECT_EQ(linked.status, 0) << linked.err;
    expect_orderly_end(linked);
    if (c.message != nullptr) {
      EXPECT_NE(linked.err.find(c.message), std::string::npos) << linked.err;
    } else {
      EXPECT_NE(linked.err.find("DWARF CUs without pubnames/pubtypes: 1"), std::string::npos) << linked.err;
      Command_result shown = run({program_path("hexlens"), "--debug-dump=gdb_index", exe});
      EXPECT_NE(shown.out.find("geo::Shape::area: 0"), std::string::npos) << shown.out;
    }
  }

  // Range-list bounds relocated against different sections: the second and
  // third relocations of .rela.debug_ranges trade their symbols, so both
  // entries of the list mix two function sections.
  const auto* rela = shapes.section(".rela.debug_ranges");
  ASSERT_NE(rela, nullptr);
  ASSERT_GE(rela->size, 3 * 24u);
  std::string swapped = shapes.bytes();
  for (int i = 0; i < 8; ++i) std::swap(swapped[rela->offset + 24 + 8 + i], swapped[rela->offset + 48 + 8 + i]);
  std::string bad = shapes.with_bytes(dir, swapped, "mixed-ranges.o");
  Command_result linked = link_bounded({"--gdb-index", "-o", dir.file("mixed"), bad, objects.start});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_NE(linked.err.find("offsets in a range list entry are in different sections"), std::string::npos)
      << linked.err;
}

// A unit whose namespaces nest a hundred thousand deep: the walks over
// children recurse, so the reader reports the unit instead of following.
TEST(QuarryGdbIndex, DeeplyNestedEntriesAreReported) {
  Temp_dir dir;
  const char deep_s[] = R"(
	.text
	.globl main_value
main_value:
	ret
	.section .debug_abbrev,"",@progbits
.Labbrev:
	.uleb128 1
	.uleb128 0x11
	.byte 1
	.uleb128 0x13
	.uleb128 0x05
	.byte 0, 0
	.uleb128 2
	.uleb128 0x39
	.byte 1
	.uleb128 0x03
	.uleb128 0x08
	.byte 0, 0
	.byte 0
	.section .debug_info,"",@progbits
	.word .Lend - .Lbody
.Lbody:
	.hword 4
	.word .Labbrev
	.byte 8
	.uleb128 1
	.hword 0x0c
	.rept 100000
	.byte 2
	.asciz "n"
	.endr
	.fill 100000, 1, 0
	.byte 0
.Lend:
)";
  std::string deep = compile_fixture(dir, triple, Lang::assembler, deep_s, "deep", {});
  std::string start = compile_fixture(dir, triple, Lang::c, test_support::exit_with_main_value_c, "start",
                                      {"-O0", "-fno-pic", "-g", "-gdwarf-4"});
  std::string exe = dir.file("prog");
  Command_result linked = link_bounded({"--gdb-index", "-o", exe, deep, start});
  EXPECT_EQ(linked.status, 0) << linked.err.substr(0, 2000);
  expect_orderly_end(linked);
  // Once for the unit, not once per level.
  std::string message = "deep.o: corrupt debug info in .debug_info";
  size_t first = linked.err.find(message);
  EXPECT_NE(first, std::string::npos) << linked.err.substr(0, 2000);
  EXPECT_EQ(linked.err.find(message, first + 1), std::string::npos) << linked.err.substr(0, 2000);
  // The outer namespaces are still indexed, as deep as the reader goes.
  Command_result shown = run({program_path("hexlens"), "--debug-dump=gdb_index", exe});
  EXPECT_NE(shown.out.find("] n: 0"), std::string::npos);
  EXPECT_NE(shown.out.find("] n::n: 0"), std::string::npos);
}

TEST(QuarryGdbIndex, MutatedDebugSectionsNeverCrashOrHang) {
  Temp_dir dir;
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    Built objects = build_objects(dir, std::string("sweep") + version, {"-g", version, "-ggnu-pubnames"});
    Damaged_object shapes(objects.shapes);
    for (const char* name : {".debug_info", ".debug_abbrev", ".debug_ranges", ".debug_rnglists", ".debug_gnu_pubnames",
                             ".debug_gnu_pubtypes", ".debug_str_offsets", ".debug_addr"}) {
      const auto* s = shapes.section(name);
      if (s == nullptr || s->size == 0) continue;
      SCOPED_TRACE(name);
      // Evenly spread positions, each set to all ones and to zero.
      uint64_t step = s->size / 24 + 1;
      for (uint64_t at = 0; at < s->size; at += step) {
        for (unsigned char value : {0xff, 0x00}) {
          std::string bad = shapes.with_byte(dir, name, at, value, "sweep.o");
          Command_result linked = link_bounded({"--gdb-index", "-o", dir.file("sweep"), bad, objects.start});
          SCOPED_TRACE("byte " + std::to_string(at) + " = " + std::to_string(value));
          expect_orderly_end(linked);
        }
      }
    }
  }
}

}  // namespace
