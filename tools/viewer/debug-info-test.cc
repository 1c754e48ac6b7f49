// hexlens -wi and -wa end to end: the units, DIEs and abbreviations of clang
// objects (C and C++, DWARF 4 and 5, -O0 and -O2, AArch64 and x86-64) read
// back against what the fixture's source says, debug references relocated
// in memory, split units, the depth and start settings, and corrupted
// copies of .debug_info and .debug_abbrev.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"

namespace {

using viewer_test::contains;
using viewer_test::hexlens;
using viewer_test::put;

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Lang;
using test_support::Temp_dir;

std::string hex(uint64_t value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%lx", static_cast<unsigned long>(value));
  return buffer;
}

// One DIE of the -wi display: its level, offset, tag and attribute values
// (the text after the name's colon and the delimiter).
struct Die {
  int level = 0;
  uint64_t offset = 0;
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::map<std::string, uint64_t> attribute_offsets;

  const std::string* value(const std::string& name) const {
    for (const auto& a : attributes)
      if (a.first == name) return &a.second;
    return nullptr;
  }
  // The value of NAME, or "<absent>".
  std::string get(const std::string& name) const {
    const std::string* v = value(name);
    return v ? *v : "<absent>";
  }
  // The text of a string attribute, after its "(indirect ...): " prefix.
  std::string text(const std::string& name) const {
    const std::string* v = value(name);
    if (!v) return "";
    size_t at = v->find("): ");
    return at == std::string::npos ? *v : v->substr(at + 3);
  }
};

std::vector<Die> parse_dies(const std::string& out) {
  std::vector<Die> dies;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int level;
    unsigned long offset, number;
    char tag[128];
    if (sscanf(line.c_str(), " <%d><%lx>: Abbrev Number: %lu (%127[^)])", &level, &offset, &number, tag) == 4) {
      Die d;
      d.level = level;
      d.offset = offset;
      d.tag = tag;
      dies.push_back(d);
    } else if (line.rfind("    <", 0) == 0 && !dies.empty()) {
      size_t close = line.find('>'), colon = line.find(':');
      if (close == std::string::npos || colon == std::string::npos) continue;
      std::string name = line.substr(close + 1, colon - close - 1);
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      dies.back().attributes.push_back({name, line.substr(colon + 2)});
      dies.back().attribute_offsets[name] = std::stoul(line.substr(5, close - 5), nullptr, 16);
    }
  }
  return dies;
}

const Die* find_die(const std::vector<Die>& dies, const std::string& tag, const std::string& name) {
  for (const Die& d : dies)
    if (d.tag == tag && d.text("DW_AT_name") == name) return &d;
  return nullptr;
}

// The 1-based line of the first line of SOURCE that holds MARKER.
unsigned line_of(const std::string& source, const std::string& marker) {
  size_t at = source.find(marker);
  unsigned line = 1;
  for (size_t i = 0; i < at && i < source.size(); ++i) line += source[i] == '\n';
  return line;
}

const char c_source[] = R"(int counter = 3;
struct point { int x, y; };
enum color { red, green = 5 };
__attribute__((noinline)) int keep(int x) { return x; }
int add(int a, int b) {
  int local = a + b;
  counter += local;
  return local;
}
double scale(struct point *p, double f) { return p->x * f + p->y + green; }
)";

const char cxx_source[] = R"(namespace shapes {
struct shape { virtual ~shape() {} virtual int area() const = 0; };
struct square : shape { int side; explicit square(int s) : side(s) {} int area() const override { return side * side; } };
template <typename T> T twice(T v) { return v + v; }
}
int counter = 3;
__attribute__((noinline)) int keep(int x) { return x; }
int add(int a, int b) {
  int local = a + b;
  counter += local;
  return local;
}
int use(int n) { shapes::square s(n); const shapes::shape& r = s; return shapes::twice(r.area()); }
)";

TEST(DebugInfo, ClangObjectsDecodeEveryDie) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    for (Lang lang : {Lang::c, Lang::cxx}) {
      for (int version : {4, 5}) {
        for (const char* opt : {"-O0", "-O2"}) {
          const bool cxx = lang == Lang::cxx;
          const std::string source = cxx ? cxx_source : c_source;
          const std::string name = std::string(cxx ? "cxx-" : "c-") + triple + "-" + std::to_string(version) + opt;
          SCOPED_TRACE(name);
          std::vector<std::string> flags{opt, version == 4 ? "-gdwarf-4" : "-g"};
          std::string object = compile_fixture(dir, triple, lang, source, name, flags);
          Command_result r = hexlens({"-wi", "-wa", object});
          // Every form is known and every value lies where its form says:
          // not a single message.
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.err, "");
          std::vector<Die> dies = parse_dies(r.out);
          ASSERT_GT(dies.size(), 10u) << r.out;

          // A form read with the wrong size would shift every later value;
          // then the references would not land on DIEs.
          std::set<uint64_t> offsets;
          for (const Die& d : dies) offsets.insert(d.offset);
          for (const Die& d : dies)
            for (const auto& a : d.attributes)
              if (a.second.size() > 3 && a.second.rfind("<0x", 0) == 0 && a.second.back() == '>')
                EXPECT_TRUE(offsets.count(std::stoul(a.second.substr(3), nullptr, 16)))
                    << a.first << " " << a.second << " of the DIE at 0x" << hex(d.offset);

          // The abbreviation display names the tags the walk shows.
          std::map<unsigned long, std::string> tags;
          std::istringstream in(r.out.substr(0, r.out.find("Contents of the .debug_info section")));
          for (std::string line; std::getline(in, line);) {
            unsigned long number;
            char tag[128];
            if (sscanf(line.c_str(), "   %lu      %127s    [", &number, tag) == 2) tags[number] = tag;
          }
          std::istringstream walk(r.out);
          for (std::string line; std::getline(walk, line);) {
            int level;
            unsigned long offset, number;
            char tag[128];
            if (sscanf(line.c_str(), " <%d><%lx>: Abbrev Number: %lu (%127[^)])", &level, &offset, &number, tag) == 4)
              EXPECT_EQ(tags[number], tag) << line;
          }

          const Die& unit = dies.front();
          EXPECT_EQ(unit.level, 0);
          EXPECT_EQ(unit.tag, "DW_TAG_compile_unit");
          EXPECT_EQ(unit.get("DW_AT_language"), cxx ? "33\t(C++14)" : "12\t(ANSI C99)");
          EXPECT_EQ(unit.text("DW_AT_name"), dir.file(name + (cxx ? ".cc" : ".c")));
          EXPECT_EQ(unit.text("DW_AT_producer").rfind("Debian clang version", 0), 0u) << unit.text("DW_AT_producer");

          struct Expected {
            const char* tag;
            const char* name;
            const char* marker;  // where the source declares it
          };
          std::vector<Expected> expected = {{"DW_TAG_variable", "counter", "int counter"},
                                            {"DW_TAG_subprogram", "keep", "int keep"},
                                            {"DW_TAG_subprogram", "add", "int add"},
                                            {"DW_TAG_formal_parameter", "b", "int b"}};
          if (cxx) {
            expected.push_back({"DW_TAG_namespace", "shapes", nullptr});  // clang gives no line
            expected.push_back({"DW_TAG_structure_type", "square", "struct square"});
          } else {
            expected.push_back({"DW_TAG_structure_type", "point", "struct point"});
            expected.push_back({"DW_TAG_enumerator", "green", nullptr});
          }
          for (const Expected& e : expected) {
            const Die* d = find_die(dies, e.tag, e.name);
            ASSERT_NE(d, nullptr) << e.tag << " " << e.name << "\n" << r.out;
            if (e.marker) EXPECT_EQ(d->get("DW_AT_decl_line"), std::to_string(line_of(source, e.marker))) << e.name;
          }
          if (!cxx) EXPECT_EQ(find_die(dies, "DW_TAG_enumerator", "green")->get("DW_AT_const_value"), "5");

          const std::string location = find_die(dies, "DW_TAG_variable", "counter")->get("DW_AT_location");
          EXPECT_TRUE(contains(location, version == 4 ? "\t(DW_OP_addr: 0)" : "\t(DW_OP_addrx <0x0>)")) << location;
          // Frame-relative locals unoptimised; the argument register itself
          // once optimised.
          if (std::string(opt) == "-O0") {
            const Die* variable = find_die(dies, "DW_TAG_variable", "local");
            ASSERT_NE(variable, nullptr);
            const std::string* local = variable->value("DW_AT_location");
            ASSERT_NE(local, nullptr);
            EXPECT_TRUE(contains(*local, "\t(DW_OP_fbreg: ")) << *local;
          } else {
            const Die* keep = find_die(dies, "DW_TAG_subprogram", "keep");
            ASSERT_NE(keep, nullptr);
            ASSERT_LT(keep + 1, dies.data() + dies.size());
            const Die* x = keep + 1;
            ASSERT_EQ(x->text("DW_AT_name"), "x");
            const char* reg = std::string(triple) == "aarch64-linux-gnu" ? "(DW_OP_reg0 (x0))" : "(DW_OP_reg5 (rdi))";
            EXPECT_TRUE(contains(x->get("DW_AT_location"), reg)) << x->get("DW_AT_location");
          }
        }
      }
    }
  }
}

// In a relocatable object the string offsets of .debug_info are zeros that
// the relocations fill in; the display shows the names they lead to.
TEST(DebugInfo, ReferencesOfRelocatableObjectsAreRelocated) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu"}) {
    SCOPED_TRACE(triple);
    std::string object = compile_fixture(dir, triple, Lang::c, c_source, std::string("reloc-") + triple, {"-gdwarf-4"});
    Elf_file elf = Elf_file::load(object);
    const Elf_section* info = elf.section(".debug_info");
    const std::string strings = elf.section_data(*elf.section(".debug_str"));
    Command_result r = hexlens({"-wi", object});
    ASSERT_EQ(r.status, 0) << r.err;
    // The long option selects the same displays as the letters.
    EXPECT_EQ(hexlens({"--debug-dump=info,abbrev", object}).out, hexlens({"-wia", object}).out);
    std::vector<Die> dies = parse_dies(r.out);
    for (const char* name : {"add", "counter", "point"}) {
      SCOPED_TRACE(name);
      const Die* d = nullptr;
      for (const Die& die : dies)
        if (die.text("DW_AT_name") == name) d = &die;
      ASSERT_NE(d, nullptr);
      const uint64_t field = d->attribute_offsets.at("DW_AT_name");
      EXPECT_EQ(elf.read(info->offset + field, 4), 0u);
      const size_t at = strings.find(std::string(name) + '\0');
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(d->get("DW_AT_name"), "(indirect string, offset: 0x" + hex(at) + "): " + name);
    }
  }
}

// The code range of every function in .debug_info is a relocation in an
// object (DWARF 2 to 5): an address against .text, and on RISC-V a length made of an
// ADD/SUB pair (relaxation may change it). After relocation the display
// must show each function's symbol value and size, on every target clang
// makes objects for (64-bit PowerPC in the ELFv2 form, whose function
// symbols are the code itself).
TEST(DebugInfo, CodeRangesOfEveryTarget) {
  Temp_dir dir;
  for (const char* triple :
       {"aarch64-linux-gnu", "aarch64_be-linux-gnu", "x86_64-linux-gnu", "i386-linux-gnu", "arm-linux-gnueabihf",
        "powerpc-linux-gnu", "powerpc64le-linux-gnu", "mips-linux-gnu", "mips64el-linux-gnuabi64", "sparc-linux-gnu",
        "sparcv9-linux-gnu", "s390x-linux-gnu", "riscv32-linux-gnu", "riscv64-linux-gnu"}) {
    for (const char* version : {"-gdwarf-2", "-gdwarf-3", "-gdwarf-4", "-gdwarf-5"}) {
      const std::string name = std::string("ranges-") + triple + version;
      const bool end_address = version[8] < '4';  // before DWARF 4 the end is an address
      SCOPED_TRACE(name);
      std::string object = compile_fixture(dir, triple, Lang::c, c_source, name, {"-O1", version});
      Elf_file elf = Elf_file::load(object);
      Command_result r = hexlens({"--debug-dump=info", object});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      std::vector<Die> dies = parse_dies(r.out);
      for (const char* function : {"keep", "add", "scale"}) {
        SCOPED_TRACE(function);
        const Die* d = find_die(dies, "DW_TAG_subprogram", function);
        ASSERT_NE(d, nullptr) << r.out;
        const test_support::Elf_symbol* symbol = nullptr;
        const std::vector<test_support::Elf_symbol> symbols = elf.symbols();
        for (const auto& s : symbols)
          if (s.name == function) symbol = &s;
        ASSERT_NE(symbol, nullptr);
        // DWARF 5 names the address through .debug_addr.
        std::string low = d->get("DW_AT_low_pc");
        if (low.rfind("(addr_index: ", 0) == 0) low = "0x" + low.substr(low.find("): ") + 3);
        EXPECT_EQ(low, "0x" + hex(symbol->value));
        EXPECT_EQ(d->get("DW_AT_high_pc"), "0x" + hex(symbol->size + (end_address ? symbol->value : 0)));
      }
    }
  }
}

// Type units, in .debug_types (DWARF 4) and as units of .debug_info (DWARF
// 5): the unit's signature is the one the compile unit refers to, its type
// offset leads to the type, and a trivially copyable type is passed by value.
TEST(DebugInfo, TypeUnits) {
  Temp_dir dir;
  const char source[] = "struct pair { int a; double b; };\npair make() { return pair{1, 2.0}; }\n";
  for (const char* version : {"-gdwarf-4", "-gdwarf-5"}) {
    SCOPED_TRACE(version);
    std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::cxx, source, std::string("types") + version,
                                         {version, "-fdebug-types-section"});
    Command_result r = hexlens({"-wi", object});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, version[8] == '4' ? "Contents of the .debug_types section:\n"
                                                  : "Contents of the .debug_info section:\n"));
    const size_t at = r.out.find("   Signature:     0x");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string signature = r.out.substr(at + 20, r.out.find('\n', at) - at - 20);
    EXPECT_TRUE(contains(r.out, "DW_AT_signature   : signature: 0x" + signature + "\n")) << r.out;
    const size_t type_offset = r.out.find("   Type Offset:   0x", at);
    ASSERT_NE(type_offset, std::string::npos);
    const std::string target = r.out.substr(type_offset + 20, r.out.find('\n', type_offset) - type_offset - 20);
    std::vector<Die> dies = parse_dies(r.out);
    const Die* type = find_die(dies, "DW_TAG_structure_type", "pair");
    ASSERT_NE(type, nullptr) << r.out;
    EXPECT_EQ(hex(type->offset), target);
    EXPECT_EQ(type->get("DW_AT_calling_convention"), "5\t(pass by value)");
  }
}

TEST(DebugInfo, SkeletonAndSplitUnits) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, c_source, "split", {"-g", "-gsplit-dwarf"});
  Command_result r = hexlens({"-wi", object});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<Die> dies = parse_dies(r.out);
  ASSERT_EQ(dies.size(), 1u) << r.out;
  EXPECT_EQ(dies[0].tag, "DW_TAG_skeleton_unit");
  EXPECT_EQ(dies[0].text("DW_AT_dwo_name"), dir.file("split.dwo"));

  // The split unit reads its strings through .debug_str_offsets.dwo.
  r = hexlens({"-wi", dir.file("split.dwo")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out, "Contents of the .debug_info.dwo section:\n")) << r.out;
  dies = parse_dies(r.out);
  ASSERT_FALSE(dies.empty()) << r.out;
  EXPECT_EQ(dies[0].tag, "DW_TAG_compile_unit");
  EXPECT_EQ(dies[0].text("DW_AT_name"), dir.file("split.c"));
  EXPECT_NE(find_die(dies, "DW_TAG_subprogram", "add"), nullptr) << r.out;
  EXPECT_NE(find_die(dies, "DW_TAG_variable", "counter"), nullptr) << r.out;
}

TEST(DebugInfo, DepthLimitAndStartDie) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, c_source, "depth", {"-g"});
  std::vector<Die> all = parse_dies(hexlens({"-wi", object}).out);
  ASSERT_GT(all.size(), 3u);

  // Only the unit DIE shows, and the first child beyond the limit once.
  Command_result r = hexlens({"-wi", "--dwarf-depth=1", object});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Die> shallow = parse_dies(r.out);
  ASSERT_EQ(shallow.size(), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, " <1><" + hex(all[1].offset) + ">: ...\n")) << r.out;
  EXPECT_EQ(r.out.find(": ..."), r.out.rfind(": ..."));
  EXPECT_FALSE(contains(r.out, " <2><"));

  // From the DIE of add: no headings, nothing before it, and the walk goes
  // on while the level stays at add's.
  const Die* add = find_die(all, "DW_TAG_subprogram", "add");
  ASSERT_NE(add, nullptr);
  r = hexlens({"-wi", "--dwarf-start=0x" + hex(add->offset), object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.out, "Contents of the .debug_info section")) << r.out;
  EXPECT_FALSE(contains(r.out, "Compilation Unit @")) << r.out;
  std::vector<Die> from = parse_dies(r.out);
  ASSERT_FALSE(from.empty()) << r.out;
  EXPECT_EQ(from[0].offset, add->offset);
  EXPECT_EQ(from.back().offset, all.back().offset);
  for (const Die& d : from) EXPECT_GE(d.level, add->level);
  EXPECT_EQ(r.out.rfind(" <0>"), std::string::npos) << r.out;
}

// Two units written by hand: a DWARF 5 unit whose last DIE holds only
// values kept in the abbreviation (flag_present, implicit_const) and which
// ends with one end-of-siblings marker too many, and a DWARF 4 unit with a
// pointer size of 12 and zero padding after its DIEs. The whole display is
// pinned, as the layouts are the output interface.
const char handmade_units[] = R"(  .section .debug_abbrev,"",@progbits
  .uleb128 1
  .uleb128 0x11
  .byte 1
  .uleb128 0x03
  .uleb128 0x08
  .uleb128 0x13
  .uleb128 0x05
  .byte 0, 0
  .uleb128 2
  .uleb128 0x34
  .byte 0
  .uleb128 0x3f
  .uleb128 0x19
  .uleb128 0x1c
  .uleb128 0x21
  .sleb128 -7
  .byte 0, 0
  .byte 0
  .section .debug_info,"",@progbits
  .4byte .Lend1 - .Lstart1
.Lstart1:
  .2byte 5
  .byte 1
  .byte 8
  .4byte 0
  .uleb128 1
  .asciz "first.c"
  .2byte 0x8001
  .uleb128 2
  .byte 0
  .byte 0
.Lend1:
  .4byte .Lend2 - .Lstart2
.Lstart2:
  .2byte 4
  .4byte 0
  .byte 12
  .uleb128 1
  .asciz "second.c"
  .2byte 12
  .byte 0
  .zero 7
.Lend2:
)";

TEST(DebugInfo, HandmadeUnitsPinTheLayout) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, handmade_units, "handmade");
  Command_result r = hexlens({"--debug-dump=abbrev,info", object});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"(Contents of the .debug_abbrev section:

  Number TAG (0x0)
   1      DW_TAG_compile_unit    [has children]
    DW_AT_name         DW_FORM_string
    DW_AT_language     DW_FORM_data2
    DW_AT value: 0     DW_FORM value: 0
   2      DW_TAG_variable    [no children]
    DW_AT_external     DW_FORM_flag_present
    DW_AT_const_value  DW_FORM_implicit_const: -7
    DW_AT value: 0     DW_FORM value: 0

Contents of the .debug_info section:

  Compilation Unit @ offset 0x0:
   Length:        0x16 (32-bit)
   Version:       5
   Abbrev Offset: 0x0
   Pointer Size:  8
 <0><c>: Abbrev Number: 1 (DW_TAG_compile_unit)
    <d>   DW_AT_name        : first.c
    <15>   DW_AT_language    : 32769)"
                   "\t"
                   R"((MIPS assembler)
 <1><17>: Abbrev Number: 2 (DW_TAG_variable)
    <18>   DW_AT_external    : 1
    <18>   DW_AT_const_value : -7
 <1><18>: Abbrev Number: 0
 <0><19>: Abbrev Number: 0
  Compilation Unit @ offset 0x1a:
   Length:        0x1b (32-bit)
   Version:       4
   Abbrev Offset: 0x0
   Pointer Size:  4
 <0><25>: Abbrev Number: 1 (DW_TAG_compile_unit)
    <26>   DW_AT_name        : second.c
    <2f>   DW_AT_language    : 12)"
                   "\t"
                   R"((ANSI C99)
 <1><31>: Abbrev Number: 0

)");
  EXPECT_EQ(r.err,
            "hexlens: Warning: Bogus end-of-siblings marker detected at offset 19 in .debug_info section\n"
            "hexlens: Warning: Invalid pointer size (12) in compunit header, using 4 instead\n");
}

// Offset of section INDEX's header in the file (64-bit objects).
uint64_t header_offset(const Elf_file& elf, const Elf_section* s) {
  return elf.read(0x28, 8) + static_cast<uint64_t>(s - elf.sections().data()) * 64;
}

TEST(DebugInfo, CorruptUnitsAndAbbreviations) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, c_source, "corrupt", {"-g"});
  const std::string bytes = test_support::read_file(object);
  Elf_file elf(bytes);
  const Elf_section* info = elf.section(".debug_info");
  const Elf_section* abbrev = elf.section(".debug_abbrev");
  const Elf_section* rela = elf.section(".rela.debug_info");
  ASSERT_TRUE(info && abbrev && rela);
  std::vector<Die> dies = parse_dies(hexlens({"-wi", object}).out);
  const uint64_t location = find_die(dies, "DW_TAG_variable", "counter")->attribute_offsets.at("DW_AT_location");
  const uint64_t unit_name = dies[0].attribute_offsets.at("DW_AT_name");
  // The unit header's abbreviation offset is relocated: its addend decides.
  uint64_t abbrev_addend = 0;
  const std::vector<test_support::Elf_reloc> relocs = elf.relocs(*rela);
  for (size_t i = 0; i < relocs.size(); ++i)
    if (relocs[i].offset == 8) abbrev_addend = rela->offset + 24 * i + 16;
  ASSERT_NE(abbrev_addend, 0u);

  struct Case {
    const char* what;
    uint64_t offset, value;
    unsigned width;
    std::string message;
    int status;
  } cases[] = {
      {"unit length", info->offset, info->size, 4,
       "Debug info is corrupted, length of CU at 0 extends beyond end of section (length = " + hex(info->size) + ")\n",
       0},
      {"version", info->offset + 4, 9, 2, "CU at offset 0 contains corrupt or unsupported version number: 9.\n", 0},
      {"unit type", info->offset + 6, 0x7f, 1, "CU at offset 0 contains corrupt or unsupported unit type: 127.\n", 0},
      {"pointer size", info->offset + 7, 12, 1, "Invalid pointer size (12) in compunit header, using 4 instead\n", 0},
      {"abbreviation offset", abbrev_addend, 0x10000, 8,
       "Debug info is corrupted, abbrev offset (10000) is larger than abbrev section size (" + hex(abbrev->size) +
           ")\n",
       1},
      {"abbreviation number", info->offset + 12, 0x7f, 1,
       "DIE at offset 0xc refers to abbreviation number 127 which does not exist\n", 1},
      {"block length", info->offset + location, 0x7fff, 2, "Corrupt attribute block length: 3fff\n", 0},
      {"string index", info->offset + unit_name, 0xff, 1, "DW_FORM_GNU_str_index offset too big: 404\n", 0},
      {"unterminated abbreviations", header_offset(elf, abbrev) + 32, abbrev->size - 1, 8,
       ".debug_abbrev section not zero terminated\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = bytes;
    put(copy, c.offset, c.value, c.width);
    Command_result r = hexlens({"-wa", "-wi", dir.write("bad.o", copy)});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// Every byte of the two sections set to 0xff in turn: messages at most,
// never a crash or (under the sanitizers) a read outside the section.
TEST(DebugInfo, EveryByteMutated) {
  Temp_dir dir;
  for (const char* version : {"-gdwarf-4", "-g"}) {
    SCOPED_TRACE(version);
    std::string object =
        compile_fixture(dir, "x86_64-linux-gnu", Lang::c, c_source, std::string("sweep") + version, {version});
    const std::string bytes = test_support::read_file(object);
    Elf_file elf(bytes);
    for (const char* name : {".debug_info", ".debug_abbrev"}) {
      const Elf_section* s = elf.section(name);
      ASSERT_NE(s, nullptr);
      for (uint64_t i = 0; i < s->size; ++i) {
        std::string copy = bytes;
        copy[s->offset + i] = '\xff';
        Command_result r = hexlens({"-wi", "-wa", dir.write("sweep.o", copy)});
        ASSERT_TRUE(r.status == 0 || r.status == 1) << name << " byte " << i << ": " << r.err;
        ASSERT_FALSE(contains(r.err, "Sanitizer") || contains(r.err, "runtime error"))
            << name << " byte " << i << ": " << r.err;
      }
    }
  }
}

}  // namespace
