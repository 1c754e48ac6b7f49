// Packages of clang's split-DWARF objects: every class and byte order,
// DWARF 4 and 5, C with and without location lists, C++ type units shared
// between inputs. Each unit must reach the package byte for byte, with its
// index row, its shared sections and strings that name what the input's
// named; and each damaged input must end the run with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/satchel-fixtures.h"
#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using namespace satchel_test;
using test_support::Elf_section;
using test_support::Lang;
using test_support::read_file;
using test_support::Temp_dir;

// No -O flag goes with this source, while EveryTargetAndDwarfVersion compiles c_lists at -O2 so
// that its loop variables move between registers and need location lists.
const char c_plain[] =
    "struct point { int x, y; };\n"
    "int norm(struct point p) { return p.x * p.x + p.y * p.y; }\n";
const char c_lists[] =
    "int sum(const int *v, int n) {\n"
    "  int t = 0;\n"
    "  for (int i = 0; i < n; i++) t += v[i] * i;\n"
    "  return t;\n"
    "}\n";
// Both C++ inputs take this definition from the same header, so each carries a type unit for
// Shared under one signature. That is the duplicate the package has to fold into a single unit.
const char cxx_shared[] = "struct Shared { int a; double b; };\n";
const char cxx_one[] = "int one(Shared* s) { return s->a; }\n";
const char cxx_two[] = "double two(Shared* s) { return s->b + 1; }\n";

// Each call returns a fresh vector, so a caller can append -O2 or -fdebug-types-section without
// changing the flags of another fixture. For version 5 the last flag is -gdwarf-5.
std::vector<std::string> dwarf_flags(int version) {
  return {"-g", "-gsplit-dwarf", "-gdwarf-" + std::to_string(version)};
}

// The "indexed string" values of the compile units as hexlens shows them.
std::vector<std::string> unit_strings(const std::string& file) {
  Command_result r = test_support::run({test_support::program_path("hexlens"), "--debug-dump=info", file});
  std::vector<std::string> out;
  bool in_info = false;
  // The first group takes the attribute name and the second the text. The hex offset between them
  // is matched but not kept, because a string may sit at another offset in the package than in its
  // input.
  std::regex value(R"((DW_AT_\w+) *: \(indexed string: 0x[0-9a-f]+\): (.*))");
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    // Output without a final newline still gives its last line: end becomes the size, and at then
    // moves one past it, which ends the loop.
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(at, end - at);
    at = end + 1;
    // Each section heading switches collection on or off. Strings under .debug_types.dwo are left
    // out, as a type unit shared by two inputs would show up twice among the inputs and once in
    // the package.
    if (line.rfind("Contents of the ", 0) == 0) in_info = line.find(".debug_info.dwo") != std::string::npos;
    std::smatch m;
    if (in_info && std::regex_search(line, m, value)) out.push_back(m[1].str() + "=" + m[2].str());
  }
  return out;
}

// The caller states the DWARF version and it is not read from the file. check_package uses it to
// choose the section a type unit lives in, the source of the unit's id and the index version to
// expect.
struct Input_facts {
  std::string path;
  int version;
};

// Checks that every unit of every input is in PACKAGE as the input had it.
void check_package(const std::string& package, const std::vector<Input_facts>& inputs) {
  Elf_file dwp = Elf_file::load(package);
  const std::string info = section_bytes(dwp, ".debug_info.dwo");
  const std::string types = section_bytes(dwp, ".debug_types.dwo");
  const std::string str_offsets = section_bytes(dwp, ".debug_str_offsets.dwo");
  const std::string strings = section_bytes(dwp, ".debug_str.dwo");
  const std::string abbrev = section_bytes(dwp, ".debug_abbrev.dwo");
  Index cus = read_index(dwp, ".debug_cu_index");
  Index tus = read_index(dwp, ".debug_tu_index");
  // Collected over all inputs, so a signature found in two of them counts once. The size of this
  // set is the exact number of rows the type-unit index must have.
  std::set<uint64_t> signatures;
  for (const Input_facts& in : inputs) {
    SCOPED_TRACE(in.path);
    Elf_file dwo = Elf_file::load(in.path);
    EXPECT_EQ(dwp.is64(), dwo.is64());
    EXPECT_EQ(dwp.big_endian(), dwo.big_endian());
    EXPECT_EQ(dwp.machine(), dwo.machine());
    const bool v5 = in.version == 5;
    // A package has one index version, 2 for DWARF 4 units and 5 for DWARF 5 units, so all inputs
    // of one call have to be of the same DWARF version.
    EXPECT_EQ(cus.version, v5 ? 5u : 2u);
    const std::string dwo_info = section_bytes(dwo, ".debug_info.dwo");
    std::vector<Unit> units = units_of(dwo, ".debug_info.dwo", false);
    // DWARF 4 type units have a section of their own and are appended to those of .debug_info.dwo,
    // so that the loop below handles both kinds.
    for (const Unit& u : units_of(dwo, ".debug_types.dwo", true)) units.push_back(u);
    for (const Unit& u : units) {
      // Offsets count from the start of the unit's own section. Only a DWARF 4 type unit is cut
      // from .debug_types.dwo; a DWARF 5 type unit comes from .debug_info.dwo like a compile unit.
      const std::string& from = u.type_unit && !v5 ? section_bytes(dwo, ".debug_types.dwo") : dwo_info;
      const std::string bytes = from.substr(u.offset, u.length);
      if (u.type_unit) {
        signatures.insert(u.id);
        const Index_row* row = find_row(tus, u.id);
        // A failed ASSERT leaves check_package only, as it returns from the function it stands in;
        // the calling test goes on with its next statement.
        ASSERT_NE(row, nullptr) << std::hex << u.id;
        auto place = row->places.at(v5 ? ".debug_info.dwo" : ".debug_types.dwo");
        EXPECT_EQ(place.second, u.length);
        continue;
      }
      // A DWARF 5 split unit has its id in the unit header. The DWARF 4 header has no field for
      // it, so the id is obtained through the file instead.
      uint64_t id = v5 ? u.id : dwarf4_dwo_id(in.path);
      const Index_row* row = find_row(cus, id);
      ASSERT_NE(row, nullptr) << std::hex << id;
      auto place = row->places.at(".debug_info.dwo");
      // A contribution is an offset and a size. Cutting by both means that a wrong size fails here
      // as surely as a wrong offset, since the pieces then differ in length.
      EXPECT_EQ(info.substr(place.first, place.second), bytes);
      auto ab = row->places.at(".debug_abbrev.dwo");
      // The row has to cover the input's whole abbreviation section, not just the part the unit
      // uses.
      EXPECT_EQ(abbrev.substr(ab.first, ab.second), section_bytes(dwo, ".debug_abbrev.dwo"));
      // The package's string offsets of the unit name the input's strings.
      auto so = row->places.at(".debug_str_offsets.dwo");
      // The raw offsets may differ, because the package stores strings of several inputs together.
      // Each side is therefore resolved through its own string section, and the resulting strings
      // are compared.
      EXPECT_EQ(
          offset_strings(dwp, str_offsets.substr(so.first, so.second), strings, v5),
          offset_strings(dwo, section_bytes(dwo, ".debug_str_offsets.dwo"), section_bytes(dwo, ".debug_str.dwo"), v5));
      // DWARF 5 splits the lists into location and range lists, while DWARF 4 has .debug_loc.dwo
      // alone. A section the input lacks is passed over before places.at(), which throws when the
      // row has no such column.
      if (v5) {
        for (const char* lists : {".debug_loclists.dwo", ".debug_rnglists.dwo"}) {
          std::string wanted = section_bytes(dwo, lists);
          if (wanted.empty()) continue;
          auto lp = row->places.at(lists);
          EXPECT_EQ(section_bytes(dwp, lists).substr(lp.first, lp.second), wanted) << lists;
        }
      } else if (!section_bytes(dwo, ".debug_loc.dwo").empty()) {
        auto lp = row->places.at(".debug_loc.dwo");
        EXPECT_EQ(section_bytes(dwp, ".debug_loc.dwo").substr(lp.first, lp.second),
                  section_bytes(dwo, ".debug_loc.dwo"));
      }
    }
  }
  // Each type unit once, and each string once.
  EXPECT_EQ(tus.rows.size(), signatures.size());
  std::set<std::string> seen;
  // Steps from string to string over the terminators: for "ab\0c\0" at takes the values 0 and 3,
  // then 5 ends the loop. insert() reports false in second when the same text was seen before.
  for (size_t at = 0; at < strings.size(); at += strlen(strings.c_str() + at) + 1)
    EXPECT_TRUE(seen.insert(strings.c_str() + at).second) << strings.c_str() + at;
  // hexlens reads version-2 packages through their index: the units show
  // the strings they showed in their own files.
  if (cus.version == 2) {
    std::vector<std::string> expected;
    for (const Input_facts& in : inputs)
      for (const std::string& s : unit_strings(in.path)) expected.push_back(s);
    // Units of a package input come in its slot order.
    std::vector<std::string> found = unit_strings(package);
    // Sorting both sides drops the order but keeps repeats, so a string that two units name, such
    // as a common producer, still has to appear twice.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
}

struct Target {
  const char* triple;
  bool is64, big_endian;
  unsigned machine;
};
// The four rows pair each ELF class with each byte order exactly once, so a field written with the
// wrong width or order shows up in at least one of them.
const Target targets[] = {
    {"aarch64-linux-gnu", true, false, 183},
    {"armv7-linux-gnueabihf", false, false, 40},
    {"powerpc-linux-gnu", false, true, 20},
    {"powerpc64-linux-gnu", true, true, 21},
};

TEST(SatchelPackages, EveryTargetAndDwarfVersion) {
  for (const Target& t : targets) {
    for (int version : {4, 5}) {
      SCOPED_TRACE(std::string(t.triple) + " DWARF " + std::to_string(version));
      // A new directory for each of the eight runs keeps the objects and packages of one target
      // from being picked up by the next, as the file names are the same.
      Temp_dir dir;
      std::vector<std::string> flags = dwarf_flags(version);
      test_support::compile_fixture(dir, t.triple, Lang::c, c_plain, "plain", flags);
      std::vector<std::string> o2 = flags;
      o2.push_back("-O2");
      test_support::compile_fixture(dir, t.triple, Lang::c, c_lists, "lists", o2);
      std::vector<std::string> types = flags;
      types.push_back("-fdebug-types-section");
      // The header has to exist before one and two are compiled, since both include it by name.
      dir.write("shared.h", cxx_shared);
      test_support::compile_fixture(dir, t.triple, Lang::cxx, std::string("#include \"shared.h\"\n") + cxx_one, "one",
                                    types);
      test_support::compile_fixture(dir, t.triple, Lang::cxx, std::string("#include \"shared.h\"\n") + cxx_two, "two",
                                    types);
      Command_result r = satchel_in(dir.path(), {"-o", "all.dwp", "plain.dwo", "lists.dwo", "one.dwo", "two.dwo"});
      // A failure here returns from the test body, so the remaining targets and versions are not
      // run.
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      Elf_file dwp = Elf_file::load(dir.file("all.dwp"));
      EXPECT_EQ(dwp.is64(), t.is64);
      EXPECT_EQ(dwp.big_endian(), t.big_endian);
      EXPECT_EQ(dwp.machine(), t.machine);
      EXPECT_EQ(dwp.type(), ET_REL);
      std::string bytes = read_file(dir.file("all.dwp"));
      // e_shoff is an 8-byte field at offset 40 of an ELF64 header and a 4-byte field at offset 32
      // of an ELF32 one. The section header table must be aligned to the same width.
      uint64_t shoff = t.is64 ? word(dwp, bytes, 40, 8) : word(dwp, bytes, 32, 4);
      EXPECT_EQ(shoff % (t.is64 ? 8 : 4), 0u);
      // The unit data follows the ELF header directly, which takes 64 bytes in ELF64 and 52 in
      // ELF32, even though other sections come before it in the section header table.
      EXPECT_EQ(dwp.section(".debug_info.dwo")->offset, t.is64 ? 64u : 52u);
      // The shared struct's type unit is in both C++ inputs, once in the package.
      Index tus = read_index(dwp, ".debug_tu_index");
      EXPECT_GE(tus.rows.size(), 1u);
      check_package(dir.file("all.dwp"), {{dir.file("plain.dwo"), version},
                                          {dir.file("lists.dwo"), version},
                                          {dir.file("one.dwo"), version},
                                          {dir.file("two.dwo"), version}});
      // A package is an input like any other: its rows come back with the
      // next file's.
      r = satchel_in(dir.path(), {"-o", "part.dwp", "plain.dwo", "one.dwo"});
      ASSERT_EQ(r.status, 0) << r.err;
      // The type unit of Shared arrives in part.dwp through one.dwo and again with two.dwo, so
      // this run has to fold a duplicate between a package and a plain input. Contributions taken
      // from part.dwp also need new offsets.
      r = satchel_in(dir.path(), {"-o", "again.dwp", "part.dwp", "lists.dwo", "two.dwo"});
      ASSERT_EQ(r.status, 0) << r.err;
      check_package(dir.file("again.dwp"), {{dir.file("plain.dwo"), version},
                                            {dir.file("one.dwo"), version},
                                            {dir.file("lists.dwo"), version},
                                            {dir.file("two.dwo"), version}});
    }
  }
}

// One little-endian 64-bit .dwo with a type unit (DWARF 5 keeps it in
// .debug_info.dwo) gives the package its sections in this order.
TEST(SatchelPackages, PinnedLittleEndian64Image) {
  Temp_dir dir;
  std::vector<std::string> flags = dwarf_flags(5);
  flags.push_back("-fdebug-types-section");
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::cxx, std::string(cxx_shared) + cxx_one, "one", flags);
  // The package's OS ABI is 0 whatever the input says.
  std::string dwo = read_file(dir.file("one.dwo"));
  // Byte 7 of the ELF identification is the OS ABI. A nonzero value in the input makes the zero
  // expected in the package below meaningful.
  dwo[7] = 3;
  dir.write("one.dwo", dwo);
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "one.dwp", "one.dwo"}).status, 0);
  std::string bytes = read_file(dir.file("one.dwp"));
  Elf_file dwp(bytes);
  std::vector<std::string> names;
  for (const Elf_section& s : dwp.sections()) names.push_back(s.name);
  // The order is that of the section headers, starting with the nameless null section. With a
  // single input compiled without optimization there are no list sections.
  EXPECT_EQ(names, (std::vector<std::string>{"", ".debug_abbrev.dwo", ".debug_line.dwo", ".debug_str_offsets.dwo",
                                             ".debug_info.dwo", ".debug_str.dwo", ".debug_cu_index", ".debug_tu_index",
                                             ".shstrtab"}));
  EXPECT_EQ(dwp.section(".debug_info.dwo")->offset, 64u);
  EXPECT_EQ(dwp.section(".debug_cu_index")->offset % 8, 0u);
  EXPECT_EQ(dwp.section(".debug_tu_index")->offset % 8, 0u);
  EXPECT_EQ(test_support::read_le(bytes, 40, 8) % 8, 0u);
  // Bytes 4 to 15 are class 2 (64-bit), byte order 1 (little-endian), version 1, then the OS ABI
  // and padding, all zero. The length is given because the literal holds NULs.
  EXPECT_EQ(bytes.substr(4, 12), std::string("\x02\x01\x01\0\0\0\0\0\0\0\0\0", 12));
  // The string section begins with a real string, unlike .shstrtab, whose first byte is the empty
  // name. An empty section would fail too, as index 0 of an empty std::string reads as NUL.
  EXPECT_NE(section_bytes(dwp, ".debug_str.dwo")[0], '\0');
  EXPECT_EQ(section_bytes(dwp, ".shstrtab")[0], '\0');
  // Type 3 is SHT_STRTAB and 1 is SHT_PROGBITS, so .debug_str.dwo counts as plain data although it
  // holds strings. The null section has no name and is skipped.
  for (const Elf_section& s : dwp.sections())
    if (!s.name.empty()) EXPECT_EQ(s.type, s.name == ".shstrtab" ? 3u : 1u) << s.name;
}

// A C-only package: no type unit, and a type-unit index of 16 bytes.
TEST(SatchelPackages, EmptyTypeUnitIndex) {
  Temp_dir dir;
  test_support::compile_fixture(dir, "powerpc-linux-gnu", Lang::c, c_plain, "plain", dwarf_flags(4));
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "p.dwp", "plain.dwo"}).status, 0);
  Elf_file dwp = Elf_file::load(dir.file("p.dwp"));
  EXPECT_FALSE(dwp.is64());
  EXPECT_TRUE(dwp.big_endian());
  EXPECT_EQ(dwp.machine(), EM_PPC);
  // The index is its header alone, four 4-byte words in the file's byte order: version 2, then
  // zero columns, zero units and zero slots.
  EXPECT_EQ(section_bytes(dwp, ".debug_tu_index"), std::string("\0\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(SatchelPackages, DuplicateCompileUnit) {
  Temp_dir dir;
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, c_plain, "a", dwarf_flags(4));
  // A repeated unit is a warning and not an error: the run still succeeds and writes the package.
  Command_result r = satchel_in(dir.path(), {"-o", "d.dwp", "a.dwo", "a.dwo"});
  EXPECT_EQ(r.status, 0);
  char id[32];
  // The message shows the id in hex without leading zeros, so it is formatted with %llx and no
  // width.
  snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(dwarf4_dwo_id(dir.file("a.dwo"))));
  EXPECT_EQ(r.err, std::string("satchel: warning: d.dwp: duplicate entry for CU (dwo_id 0x") + id + ")\n");
  Elf_file dwp = Elf_file::load(dir.file("d.dwp"));
  EXPECT_EQ(read_index(dwp, ".debug_cu_index").rows.size(), 1u);
  // Both copies of the unit stay in .debug_info.dwo.
  EXPECT_EQ(dwp.section(".debug_info.dwo")->size,
            2 * Elf_file::load(dir.file("a.dwo")).section(".debug_info.dwo")->size);
}

// Byte surgery on a compiled .dwo or package.
struct Fixture_file {
  std::string bytes;
  // Has to be declared after bytes: members are initialised in declaration order, and elf is built
  // from bytes.
  Elf_file elf;
  explicit Fixture_file(const std::string& path) : bytes(read_file(path)), elf(bytes) {}
  // Gives the file offset of the section's header, for ELF64 little-endian files only: e_shoff is
  // read at 40 and entries are 64 bytes. With e_shoff 4096, section 3 has its header at 4096 + 192
  // = 4288.
  size_t header_of(const std::string& name) const {
    const auto& sections = elf.sections();
    for (size_t i = 0; i < sections.size(); ++i)
      if (sections[i].name == name) return static_cast<size_t>(test_support::read_le(bytes, 40, 8)) + 64 * i;
    throw std::runtime_error("no section " + name);
  }
  // Overwrites WIDTH bytes in place, lowest byte first, so nothing in the file moves. put(at,
  // 1024, 4) writes 00 04 00 00. The range must lie within bytes, as the index is not checked.
  void put(size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
};

// Each fatal error: its message, status 1, and no package left.
TEST(SatchelPackages, FatalErrors) {
  Temp_dir dir;
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, c_plain, "a4", dwarf_flags(4));
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, c_lists, "a5", dwarf_flags(5));
  test_support::compile_fixture(dir, "armv7-linux-gnueabihf", Lang::c, c_plain, "arm", dwarf_flags(4));
  std::vector<std::string> types = dwarf_flags(4);
  types.push_back("-fdebug-types-section");
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::cxx, std::string(cxx_shared) + cxx_one, "one", types);
  // Built from the C++ object because the twotypes case needs a package that has a
  // .debug_types.dwo section.
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "p.dwp", "one.dwo"}).status, 0);

  // Reads FROM anew each time and writes under another name, so damage never adds up and each case
  // has a single cause.
  auto mutate = [&](const std::string& from, const std::string& to, auto change) {
    Fixture_file f(dir.file(from));
    change(f);
    dir.write(to, f.bytes);
  };
  // The version is a 2-byte field after the 4-byte length that opens a unit header.
  mutate("a4.dwo", "version.dwo", [](Fixture_file& f) { f.put(f.elf.section(".debug_info.dwo")->offset + 4, 6, 2); });
  mutate("a4.dwo", "offsets.dwo", [](Fixture_file& f) {
    // sh_size is the 8-byte field at offset 32 of an ELF64 section header. Entries are 4 bytes
    // each, so one byte less leaves a size that 4 does not divide.
    f.put(f.header_of(".debug_str_offsets.dwo") + 32, f.elf.section(".debug_str_offsets.dwo")->size - 1, 8);
  });
  mutate("a4.dwo", "unterminated.dwo", [](Fixture_file& f) {
    const Elf_section* s = f.elf.section(".debug_str.dwo");
    f.bytes[s->offset + s->size - 1] = 'x';
  });
  mutate("a4.dwo", "noabbrev.dwo", [](Fixture_file& f) {
    // The search includes the terminating NUL, hence 18 bytes for a name of 17. Changing byte 16,
    // the last letter, renames the section to .debug_abbrev.dwx and leaves its contents alone.
    size_t at = f.bytes.find(std::string(".debug_abbrev.dwo\0", 18));
    f.bytes[at + 16] = 'x';
  });
  mutate("p.dwp", "version.dwp", [](Fixture_file& f) { f.put(f.elf.section(".debug_cu_index")->offset, 3, 4); });
  // The slot count is the fourth word of the index header. 1024 slots would need 1024 * (8 + 4) =
  // 12288 bytes for the hash and row tables, far more than an index of one compile unit holds.
  mutate("p.dwp", "slots.dwp", [](Fixture_file& f) { f.put(f.elf.section(".debug_cu_index")->offset + 12, 1024, 4); });
  mutate("p.dwp", "twotypes.dwp", [](Fixture_file& f) {
    // .debug_str.dwo, which the indexes do not name, takes the name of
    // .debug_types.dwo.
    uint64_t name = test_support::read_le(f.bytes, f.header_of(".debug_types.dwo"), 4);
    f.put(f.header_of(".debug_str.dwo"), name, 4);
  });

  struct Case {
    std::vector<std::string> inputs;
    std::string message;
  };
  // The first input sets what the rest must match, so the message names the later file. That is
  // why the DWARF 4 and 5 pair is tried in both orders.
  const Case cases[] = {
      {{"a4.dwo", "a5.dwo"}, "a5.dwo: cannot mix DWARF 5 and earlier units in one package"},
      {{"a5.dwo", "a4.dwo"}, "a4.dwo: cannot mix DWARF 5 and earlier units in one package"},
      {{"a4.dwo", "arm.dwo"}, "arm.dwo: ELF class, byte order or machine differs from a4.dwo"},
      {{"version.dwo"}, "version.dwo: unsupported DWARF version 6 in .debug_info.dwo"},
      {{"offsets.dwo"}, "offsets.dwo: .debug_str_offsets.dwo section size not a multiple of 4"},
      {{"unterminated.dwo"}, "unterminated.dwo: last entry in string section '.debug_str.dwo' is not null terminated"},
      {{"noabbrev.dwo"}, "noabbrev.dwo: no .debug_abbrev.dwo section found"},
      {{"version.dwp"}, "version.dwp: section .debug_cu_index has unsupported version number 3"},
      {{"slots.dwp"}, "slots.dwp: section .debug_cu_index is corrupt"},
      {{"twotypes.dwp"}, "twotypes.dwp: .dwp file must have no more than one .debug_types.dwo section"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-o", "out.dwp"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    Command_result r = satchel_in(dir.path(), args);
    SCOPED_TRACE(r.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "satchel: fatal error: " + c.message + "\n");
    EXPECT_FALSE(exists(dir.file("out.dwp")));
  }
  // Looks for any name that contains out.dwp, so a leftover such as out.dwp.tmp would be noticed
  // as well.
  Command_result listing = test_support::run({"/bin/sh", "-c", "ls '" + dir.path() + "'"});
  EXPECT_EQ(listing.out.find("out.dwp"), std::string::npos) << listing.out;
}

// String offsets into the middle of a string keep their distance from its
// start; an offset past the strings is an error, and the run makes no
// package.
TEST(SatchelPackages, StringOffsetsOutsideStringStarts) {
  Temp_dir dir;
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, c_plain, "a", dwarf_flags(4));
  Fixture_file f(dir.file("a.dwo"));
  const Elf_section* offsets = f.elf.section(".debug_str_offsets.dwo");
  // In DWARF 4 this section has no header, so its first four bytes are already the offset of
  // string 0. Adding 2 makes the entry name that string without its first two characters.
  uint64_t first = test_support::read_le(f.bytes, offsets->offset, 4);
  f.put(offsets->offset, first + 2, 4);
  dir.write("mid.dwo", f.bytes);
  test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::c, c_lists, "b", dwarf_flags(4));
  // b's strings go first, so a's land elsewhere in the package.
  ASSERT_EQ(satchel_in(dir.path(), {"-o", "m.dwp", "b.dwo", "mid.dwo"}).status, 0);
  check_package(dir.file("m.dwp"), {{dir.file("b.dwo"), 4}, {dir.file("mid.dwo"), 4}});

  // Writes over the same entry, so the earlier change needs no undoing. This failure is reported
  // as an error and not as a fatal error, but the status and the missing package are the same.
  f.put(offsets->offset, 0xffff, 4);
  dir.write("past.dwo", f.bytes);
  Command_result r = satchel_in(dir.path(), {"-o", "x.dwp", "b.dwo", "past.dwo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "satchel: error: past.dwo: string offset 0xffff past the end of .debug_str.dwo\n");
  EXPECT_FALSE(exists(dir.file("x.dwp")));
}

}  // namespace
