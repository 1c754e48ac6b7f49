// hexlens on hand-built index and table sections, assembled into objects at
// test time: the debugger index (.gdb_index) of each version, the package
// indexes (.debug_cu_index, .debug_tu_index) of versions 1 and 2, macro
// units with vendor operations and file names, address ranges of 32-bit
// tuples, and the overflow and bounds messages of each.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Command_result;
using test_support::Lang;
using test_support::Temp_dir;

// The argument list is taken by value, so putting the program's path in front changes only this
// function's copy. Standard output, standard error and exit status come back apart, and the tests
// check each on its own.
Command_result hexlens(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("hexlens"));
  return test_support::run(args);
}

// An empty part is found in every text, so a case table entry of "" makes no demand on that
// stream.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Section bytes built little-endian field by field.
struct Bytes {
  // The size of the data is also the offset of the next field, which is how the builders below
  // work out lengths once a unit is complete.
  std::string data;
  // The cast keeps the low eight bits alone, so the wider appenders can pass a shifted value
  // without masking it. Each of them writes its low half first: u32(0x11223344) appends 44 33 22
  // 11.
  Bytes& u8(uint64_t v) {
    data += static_cast<char>(v);
    return *this;
  }
  Bytes& u16(uint64_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint64_t v) { return u16(v).u16(v >> 16); }
  Bytes& u64(uint64_t v) { return u32(v).u32(v >> 32); }
  // Appends the terminating NUL that the string tables and inline strings need, so "main" takes
  // five bytes. Offsets counted by hand over such strings must include it.
  Bytes& text(const std::string& s) {
    data += s;
    data += '\0';
    return *this;
  }
  Bytes& raw(const std::string& s) {
    data += s;
    return *this;
  }
  // Overwrites four bytes in place, low byte first, and never grows the data: at + 4 must not
  // exceed the current size. It serves for length fields known only after the rest is built, and
  // for damaging one field of a finished table.
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(v >> (8 * i));
  }
};

// An AArch64 object holding SECTIONS (name, bytes) and nothing else.
std::string object_with(const Temp_dir& dir, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& sections,
                        const std::string& triple = "aarch64-linux-gnu") {
  // Each section is written out as assembler source, so its bytes reach the object exactly as
  // given, with no relocations.
  std::string assembly;
  for (const auto& [section, bytes] : sections) {
    // The assembler knows the split-unit sections by their flags.
    const bool dwo = section.size() > 4 && section.compare(section.size() - 4, 4, ".dwo") == 0;
    // The string section also ends in ".dwo", so its name has to be tested first. Its M and S
    // flags mark mergeable strings and need the entry size, here 1, at the end of the directive.
    const std::string flags = section == ".debug_str.dwo" ? "\"eMS\",@progbits,1"
                              : dwo                       ? "\"e\",@progbits"
                                                          : "\"\",@progbits";
    assembly += "\t.section " + section + "," + flags + "\n";
    // Sixteen bytes go on a .byte line; the newline follows the sixteenth or the last byte, so 18
    // bytes give a line of 16 and a line of 2. Empty bytes leave just the section directive. The
    // cast makes a byte such as 0xfb print as 251 whatever the signedness of char.
    for (size_t i = 0; i < bytes.size(); ++i) {
      assembly += (i % 16 == 0 ? "\t.byte " : ",") + std::to_string(static_cast<unsigned char>(bytes[i]));
      if (i % 16 == 15 || i + 1 == bytes.size()) assembly += "\n";
    }
  }
  // The function is not named in a using declaration above; it is found through its arguments,
  // whose types live in test_support.
  return compile_fixture(dir, triple, Lang::assembler, assembly, name);
}

// A version-V debugger index: two units, one type unit, one address range,
// four symbol slots of which three are used.
Bytes gdb_index(uint32_t version) {
  // Every offset in this table is counted by hand, and the fault cases below patch fields by
  // absolute position. A field added or removed here moves all that follows, so the header, the
  // symbol slots and those cases must change with it.
  Bytes b;
  // After the version come the starts of the five parts. The header takes 24 bytes, the CU list
  // 32, the TU list 24, the address area 20 and the symbol slots 32, which gives 24, 56, 80, 100
  // and 132.
  b.u32(version).u32(24).u32(56).u32(80).u32(100).u32(132);
  // Pairs of offset and length. The display shows the last byte instead of the length: 0x40 with
  // length 0x30 becomes 0x40 - 0x6f.
  b.u64(0).u64(0x40).u64(0x40).u64(0x30);                         // CU list
  b.u64(0x80).u64(0x1d).u64(0x1122334455667788);                  // TU list
  b.u64(0x1000).u64(0x1040).u32(1);                               // address area
  // Each slot is a name offset and a vector offset, both counted from the start of the constant
  // pool. The vectors take 8, 12 and 8 bytes, so they start at 0, 8 and 20, and the names at 28,
  // 33 and 41. Slot 1 is 0, 0, which marks it unused, and the listing skips from [  0] to [  2].
  b.u32(28).u32(0).u32(0).u32(0).u32(33).u32(8).u32(41).u32(20);  // symbol slots
  // Constant pool: three CU vectors, then the names.
  b.u32(1).u32(0 | 3u << 28);
  // A vector is a count and then its entries. The low bits of an entry hold the unit, bits 28 to
  // 30 the symbol kind and bit 31 is set for static. Units are numbered through both lists, so
  // with two CUs, entry 2 is shown as T0 and entry 3 as T1.
  b.u32(2).u32(1 | 2u << 28 | 1u << 31).u32(2 | 1u << 28);
  b.u32(1).u32(3);
  b.text("main").text("counter").text("pair");
  return b;
}

TEST(DebugIndex, DebuggerIndexOfEachVersion) {
  Temp_dir dir;
  // One text serves all versions, since the layout is the same and only the warnings differ. A
  // symbol with a single entry stays on one line; one with more, like counter, gets a line for
  // each.
  const char* const body =
      "\nCU table:\n"
      "[  0] 0x0 - 0x3f\n"
      "[  1] 0x40 - 0x6f\n"
      "\nTU table:\n"
      "[  0] 0x80 0x1d 1122334455667788 \n"
      "\nAddress table:\n"
      "0000000000001000 0000000000001040 1\n"
      "\nSymbol table:\n"
      "[  0] main: 0 [global, function]\n"
      "[  2] counter:\n"
      "\t1 [static, variable]\n"
      "\tT0 [global, type]\n"
      "[  3] pair: T1 [global, no info]\n";
  const char* const warnings[] = {
      "The address table data in version 3 may be wrong.\n", "Version 4 does not support case insensitive lookups.\n",
      "Version 5 does not include inlined functions.\n", "Version 6 does not include symbol attributes.\n"};
  for (uint32_t version = 3; version <= 8; ++version) {
    SCOPED_TRACE(version);
    const std::string object =
        object_with(dir, "gdb" + std::to_string(version), {{".gdb_index", gdb_index(version).data}});
    Command_result r = hexlens({"--debug-dump=gdb_index", object});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        contains(r.out, "Contents of the .gdb_index section:\nVersion " + std::to_string(version) + "\n" + body))
        << r.out;
    // Each older version lacks what the later ones brought, in this order.
    std::string expected;
    // Warning i applies to versions up to 3 + i. Version 3 therefore expects all four, version 5
    // the last two, and versions 7 and 8 none. The exact comparison that follows also rejects any
    // further message.
    for (uint32_t i = 0; i < 4; ++i)
      if (version <= 3 + i) expected += std::string("hexlens: Warning: ") + warnings[i];
    EXPECT_EQ(r.err, expected);
    // The index is little-endian in a big-endian file too.
    if (version == 8) {
      Command_result be =
          hexlens({"--debug-dump=gdb_index",
                   object_with(dir, "gdb-be", {{".gdb_index", gdb_index(version).data}}, "aarch64_be-linux-gnu")});
      // Only the text from the heading on is compared, so anything printed before it may differ.
      // If a heading is missing, substr gets npos and throws, which fails the test.
      EXPECT_EQ(be.out.substr(be.out.find("Contents")), r.out.substr(r.out.find("Contents")));
    }
  }
}

TEST(DebugIndex, DebuggerIndexFaults) {
  Temp_dir dir;
  struct Case {
    const char* what;
    std::string bytes;
    const char* out;      // part of the output
    const char* message;  // on standard error
    int status;
  };
  // Builds a new index for each case, so one case's damage cannot leak into another. The change
  // gets the bytes by reference and edits them after all offsets are in place.
  auto with = [](uint32_t version, auto change) {
    Bytes b = gdb_index(version);
    change(b);
    return b.data;
  };
  // Positions 8, 12, 16 and 20 are the header's offsets of the TU list, address area, symbol slots
  // and pool; each is set below the one before it, as 16 (0x10) is below 24 (0x18). Faults in the
  // header end with status 1, those in a symbol slot with 0. The count 0x40000001 times four bytes
  // is 4 in 32-bit arithmetic, so a wrapped size would look small. The count 9 needs 36 bytes
  // where 22 remain.
  const Case cases[] = {
      {"version 9", with(9, [](Bytes&) {}), "Version 9\n", "Unsupported version 9.\n", 1},
      {"version 2", with(2, [](Bytes&) {}), "Version 2\n", "Unsupported version 2.\n", 1},
      {"23 bytes", gdb_index(7).data.substr(0, 23), "Contents of the .gdb_index section:\n",
       "Truncated header in the .gdb_index section.\n", 1},
      {"offset past the end", with(7, [](Bytes& b) { b.put32(20, 0x1000); }), "Version 7\n",
       "Corrupt header in the .gdb_index section.\n", 1},
      {"TU before CU", with(7, [](Bytes& b) { b.put32(8, 16); }), "Version 7\n",
       "TU offset (10) is less than CU offset (18)\n", 1},
      {"addresses before TU", with(7, [](Bytes& b) { b.put32(12, 40); }), "Version 7\n",
       "Address table offset (28) is less than TU offset (38)\n", 1},
      {"symbols before addresses", with(7, [](Bytes& b) { b.put32(16, 60); }), "Version 7\n",
       "Symbol table offset (3cl) is less then Address table offset (50)\n", 1},
      {"pool before symbols", with(7, [](Bytes& b) { b.put32(20, 90); }), "Version 7\n",
       "Constant pool offset (5a) is less than symbol table offset (64)\n", 1},
      {"name offset", with(7, [](Bytes& b) { b.put32(100, 0x5000); }),
       "[  0] <corrupt offset: 5000> 0 [global, function]\n",
       "Corrupt name offset of 0x5000 found for symbol table slot 0\n", 0},
      {"vector offset", with(7, [](Bytes& b) { b.put32(104, 0x5000); }),
       "[  0] main:<invalid CU vector offset: 5000>\n",
       "Corrupt CU vector offset of 0x5000 found for symbol table slot 0\n", 0},
      {"vector count", with(7, [](Bytes& b) { b.put32(132, 0x40000001); }),
       "[  0] main:<invalid number of CUs: 1073741825>\n",
       "Invalid number of CUs (0x40000001) for symbol table slot 0\n", 0},
      {"vector past the end", with(7, [](Bytes& b) { b.put32(132 + 20, 9); }),
       "[  3] pair:<invalid number of CUs: 9>\n", "Invalid number of CUs (0x9) for symbol table slot 3\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string object = object_with(dir, "gdbfault", {{".gdb_index", c.bytes}});
    Command_result r = hexlens({"--debug-dump=gdb_index", object});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << r.out;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

// A version-2 package index: 2 used entries in 4 slots, columns info,
// abbrev and macro.
Bytes package_index_v2(uint32_t columns_kind3 = 8) {
  // The parts start at 0 (header), 16 (signatures), 48 (rows), 64 (column kinds), 76 (offsets) and
  // 100 (sizes), 124 bytes in all. The fault cases patch by these positions.
  Bytes b;
  b.u32(2).u32(3).u32(2).u32(4);
  b.u64(0).u64(0xabc).u64(0).u64(0x1122334455667788);          // signatures
  // Slot 1 uses row 2 and slot 3 uses row 1, crossed so that a reader taking rows in slot order
  // would show the wrong numbers. Row 0 marks an unused slot. Thus 0xabc gets offsets 64, 32, 16
  // and sizes 48, 24, 8.
  b.u32(0).u32(2).u32(0).u32(1);                               // rows (from 1)
  b.u32(1).u32(3).u32(columns_kind3);                          // column kinds
  b.u32(0).u32(0).u32(0).u32(0x40).u32(0x20).u32(0x10);        // offsets, row 1 then row 2
  b.u32(0x40).u32(0x20).u32(0x10).u32(0x30).u32(0x18).u32(8);  // sizes
  return b;
}

TEST(DebugIndex, PackageIndexes) {
  Temp_dir dir;
  Bytes v1;
  v1.u32(1).u32(0).u32(2).u32(2);
  v1.u64(0xabc).u64(0);
  // In version 1 these words are positions in the pool that follows, not row numbers. The first
  // slot's list starts at 0 and runs through 5 and 6 to the closing 0; the second slot has
  // signature 0 and is not listed.
  v1.u32(0).u32(0);
  v1.u32(5).u32(6).u32(0);
  // Version 5 has version 2's layout; its kind 8 is the range lists.
  for (auto [version, kind8] : {std::pair<uint32_t, std::string>{2, "   macro"}, {5, "rnglists"}}) {
    SCOPED_TRACE(version);
    Bytes cu = package_index_v2();
    cu.put32(0, version);
    // Both indexes go into one object because the single cu_index option displays the two of them.
    const std::string object = object_with(dir, "dwp", {{".debug_cu_index", cu.data}, {".debug_tu_index", v1.data}});
    Command_result r = hexlens({"--debug-dump=cu_index", object});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out,
                         "Contents of the .debug_cu_index section:\n\n"
                         "  Version:                 " +
                             std::to_string(version) +
                             "\n"
                             "  Number of columns:       3\n"
                             "  Number of used entries:  2\n"
                             "  Number of slots:         4\n\n"
                             "  Offset table\n"
                             "  slot  dwo_id                 info   abbrev " +
                             kind8 +
                             "\n"
                             "  [  1] 0xabc       64       32       16\n"
                             "  [  3] 0x1122334455667788        0        0        0\n"
                             "\n  Size table\n"
                             "  slot  dwo_id                 info   abbrev " +
                             kind8 +
                             "\n"
                             "  [  1] 0xabc       48       24        8\n"
                             "  [  3] 0x1122334455667788       64       32       16\n\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out,
                         "Contents of the .debug_tu_index section:\n\n"
                         "  Version:                 1\n"
                         "  Number of used entries:  2\n"
                         "  Number of slots:         2\n\n"
                         "  [  0] Signature:  0xabc  Sections:  5 6\n\n"))
        << r.out;
  }

  struct Case {
    const char* what;
    std::string bytes;
    const char* out;
    const char* message;
  };
  auto with = [](auto change) {
    Bytes b = package_index_v2();
    change(b);
    return b.data;
  };
  // Position 48 + 4 is the row of slot 1, and 3 is one past the two used rows. The column count
  // 0x40000000 times four bytes wraps to 0 in 32 bits. With 0x1000 used entries each table would
  // need 49152 bytes, far more than the section has. The version 3 notice goes to standard output,
  // so its message is empty; 15 bytes are one short of the header.
  const Case cases[] = {
      {"row past the used entries", with([](Bytes& b) { b.put32(48 + 4, 3); }), "  Offset table\n",
       "Row index (3) is larger than number of used entries (2)\n"},
      {"columns", with([](Bytes& b) { b.put32(4, 0x40000000); }), "  Number of columns:       1073741824\n",
       "Overlarge number of columns: 40000000\n"},
      {"used entries", with([](Bytes& b) { b.put32(8, 0x1000); }), "  Number of used entries:  4096\n",
       "Section .debug_cu_index too small for offset and size tables\n"},
      {"slots", with([](Bytes& b) { b.put32(12, 0x10000000); }), "  Number of slots:         268435456\n",
       "Section .debug_cu_index too small for 268435456 hash table entries\n"},
      {"section kind 9", package_index_v2(9).data, "        9\n", "Overlarge Dwarf section index detected: 9\n"},
      {"version 3", with([](Bytes& b) { b.put32(0, 3); }), "  Unsupported version (3)\n", ""},
      {"header", package_index_v2().data.substr(0, 15), "",
       "Section .debug_cu_index is too small to contain a CU/TU header\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string faulty = object_with(dir, "dwpfault", {{".debug_cu_index", c.bytes}});
    Command_result f = hexlens({"--debug-dump=cu_index", faulty});
    EXPECT_TRUE(contains(f.out, c.out)) << f.out;
    EXPECT_TRUE(contains(f.err, c.message)) << f.err;
    // A sanitizer may report an error and let the program run on, so the expected message alone
    // would not show that the bounds held.
    EXPECT_FALSE(contains(f.err, "Sanitizer") || contains(f.err, "runtime error")) << f.err;
  }

  // An index of no units is its 16-byte header of no slots, as the package
  // builder writes it for a package without type units: read without a word.
  Bytes bare = package_index_v2();
  bare.data.resize(16);
  bare.put32(4, 0);
  bare.put32(8, 0);
  bare.put32(12, 0);
  Command_result e = hexlens({"--debug-dump=cu_index", object_with(dir, "bare", {{".debug_tu_index", bare.data}})});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
  EXPECT_TRUE(contains(e.out, "  Number of used entries:  0\n  Number of slots:         0\n")) << e.out;

  // A version-1 list that runs to the section end without its 0.
  Bytes open = v1;
  // The last word is the 0 that closes the list, so now 6 is the final word of the section.
  open.data.resize(open.data.size() - 4);
  Command_result o = hexlens({"--debug-dump=cu_index", object_with(dir, "open", {{".debug_tu_index", open.data}})});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.err, "Section .debug_tu_index too small for shndx pool\n")) << o.err;
}

// A DWARF package made here from the split units of two objects: each unit
// reads its abbreviations and string offsets from its own contributions, as
// the package index gives them.
TEST(DebugIndex, UnitsOfAPackageReadTheirOwnContributions) {
  Temp_dir dir;
  const char* const sources[2] = {"int first_counter = 1;\nint first(int x) { return x + first_counter; }\n",
                                  "struct pair { int a, b; };\nint second(struct pair *p) { return p->a * p->b; }\n"};
  const char* const kinds[5] = {".debug_info.dwo", ".debug_abbrev.dwo", ".debug_line.dwo", ".debug_loc.dwo",
                                ".debug_str_offsets.dwo"};
  // These are the index's column numbers for the sections in kinds, matched by position. Both
  // arrays and every loop over k depend on the same order.
  const uint32_t section_kinds[5] = {1, 3, 4, 5, 6};
  std::string joined[5], strings;
  uint32_t offsets[2][5], sizes[2][5];
  for (int unit = 0; unit < 2; ++unit) {
    const std::string object = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, sources[unit],
                                               "part" + std::to_string(unit), {"-O2", "-gdwarf-4", "-gsplit-dwarf"});
    // The split units are in a file beside the object, with the ".o" of its name replaced by
    // ".dwo".
    test_support::Elf_file dwo = test_support::Elf_file::load(object.substr(0, object.size() - 2) + ".dwo");
    for (int k = 0; k < 5; ++k) {
      const test_support::Elf_section* section = dwo.section(kinds[k]);
      // A section the compiler did not write counts as empty: its contribution has size 0 and the
      // joined section does not grow.
      std::string data = section ? dwo.section_data(*section) : "";
      // The string offsets lead into the joined string section.
      if (k == 4) {
        // In this DWARF 4 form the section is a bare array of 4-byte offsets, so every word can be
        // moved. If the first unit's strings took 0x50 bytes, an offset of 4 in the second unit
        // would become 0x54.
        for (size_t at = 0; at + 4 <= data.size(); at += 4) {
          uint32_t value = 0;
          for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
          value += static_cast<uint32_t>(strings.size());
          for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(value >> (8 * i));
        }
      }
      // The offset must be taken before the data is appended, since it is the length of what
      // earlier units contributed.
      offsets[unit][k] = static_cast<uint32_t>(joined[k].size());
      sizes[unit][k] = static_cast<uint32_t>(data.size());
      joined[k] += data;
    }
    // Added only after the loop over the sections, because the rebasing above needs the length of
    // the earlier units' strings without this unit's own.
    strings += dwo.section_data(*dwo.section(".debug_str.dwo"));
  }
  Bytes index;
  index.u32(2).u32(5).u32(2).u32(4);
  // The signatures are arbitrary values and not the ids stored in the units. Slots 1 and 2 hold
  // them, and the next line gives those slots rows 1 and 2.
  index.u64(0).u64(0x1111).u64(0x2222).u64(0);
  index.u32(0).u32(1).u32(2).u32(0);
  for (uint32_t kind : section_kinds) index.u32(kind);
  // The offsets of both units come first, then the sizes of both, with one row for each unit and
  // one word for each column.
  for (auto* table : {offsets, sizes})
    for (int unit = 0; unit < 2; ++unit)
      for (int k = 0; k < 5; ++k) index.u32(table[unit][k]);
  // The strings have no column in the index: they are shared by the whole package, which is why
  // the string offsets had to be rebased.
  std::vector<std::pair<std::string, std::string>> sections = {{".debug_cu_index", index.data},
                                                               {".debug_str.dwo", strings}};
  for (int k = 0; k < 5; ++k) sections.push_back({kinds[k], joined[k]});
  const std::string package = object_with(dir, "package", sections);

  Command_result r = hexlens({"-wi", package});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  char contributions[256];
  // The second unit is the one to check, since all offsets of the first are 0 and would match even
  // if the index were ignored.
  snprintf(contributions, sizeof contributions,
           "   Section contributions:\n"
           "    .debug_abbrev.dwo:       0x%x  0x%x\n"
           "    .debug_line.dwo:         0x%x  0x%x\n",
           offsets[1][1], sizes[1][1], offsets[1][2], sizes[1][2]);
  EXPECT_TRUE(contains(r.out, contributions)) << r.out;
  // The newline after the name matters: without it "first" would also be found in "first_counter".
  for (const char* name : {"first_counter", "first", "second", "pair"})
    EXPECT_TRUE(contains(r.out, std::string("): ") + name + "\n")) << name << "\n" << r.out;
  // The second unit's DIEs are its own: a structure with two members.
  const size_t second = r.out.find("  Compilation Unit @ offset 0x", r.out.find("  Compilation Unit @ offset 0x") + 1);
  // Fatal, because the substr calls below need a valid position. If even the first heading is
  // missing, npos + 1 wraps to 0 and the second search also finds nothing.
  ASSERT_NE(second, std::string::npos);
  EXPECT_TRUE(contains(r.out.substr(second), "(DW_TAG_structure_type)")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(0, second), "(DW_TAG_structure_type)")) << r.out;
}

// A macro unit that declares a vendor operation and names its file through
// a version-4 line program.
TEST(DebugIndex, MacroUnitWithVendorOperationAndFileNames) {
  Temp_dir dir;
  Bytes line;
  // The first word is the unit length, filled in below. The last byte, 13, is the opcode base,
  // which calls for the 12 operand counts that the loop adds; the directory table begins right
  // after them.
  line.u32(0).u16(4).u32(0).u8(1).u8(1).u8(1).u8(0xfb).u8(14).u8(13);
  for (int i = 0; i < 12; ++i) line.u8(0);
  line.text("inc").u8(0);
  // After each name come the directory number, time and size. Directory 1 is "inc", so file 2 is
  // shown as inc/b.h, while directory 0 leaves a.c without a prefix. The last 0 ends the table.
  line.text("a.c").u8(0).u8(0).u8(0).text("b.h").u8(1).u8(0).u8(0).u8(0);
  // The length does not count its own four bytes.
  line.put32(0, static_cast<uint32_t>(line.data.size() - 4));
  Bytes macro;
  // Flags 6 are 2 for the line offset and 4 for the operand table. Bit 0 is clear, so offsets are
  // 4 bytes wide, as the display reports.
  macro.u16(5).u8(6).u32(0);                     // flags: line offset and operand table
  // The leading 2 counts the operations declared. Each entry is then an opcode, its number of
  // operands and one form for each operand, which is what lets a reader step over operations it
  // does not know.
  macro.u8(2).u8(0xe0).u8(2).u8(0x0f).u8(0x08);  // 0xe0: udata, string
  macro.u8(0xe1).u8(0);                          // 0xe1: no operands
  macro.u8(3).u8(0).u8(2);                       // start_file b.h
  macro.u8(3).u8(0).u8(1);                       // start_file a.c
  macro.u8(1).u8(7).text("ONE 1");
  macro.u8(0xe0).u8(5).text("hi");
  macro.u8(0xe1);
  macro.u8(2).u8(9).text("ONE");
  // Two end_file operations close the two files started above; the final 0 ends the unit.
  macro.u8(4).u8(4).u8(0);
  Command_result r = hexlens(
      {"--debug-dump=macro", object_with(dir, "macro", {{".debug_line", line.data}, {".debug_macro", macro.data}})});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out,
                       "  Offset:                      0x0\n"
                       "  Version:                     5\n"
                       "  Offset size:                 4\n"
                       "  Offset into .debug_line:     0x0\n"
                       "  Extension opcode arguments:\n"
                       "    DW_MACRO_e0 arguments: DW_FORM_udata, DW_FORM_string\n"
                       "    DW_MACRO_e1 has no arguments\n\n"
                       " DW_MACRO_start_file - lineno: 0 filenum: 2 filename: inc/b.h\n"
                       " DW_MACRO_start_file - lineno: 0 filenum: 1 filename: a.c\n"
                       " DW_MACRO_define - lineno : 7 macro : ONE 1\n"
                       " DW_MACRO_e0 - 5, hi\n"
                       " DW_MACRO_e1\n"
                       " DW_MACRO_undef - lineno : 9 macro : ONE\n"
                       " DW_MACRO_end_file\n"
                       " DW_MACRO_end_file\n\n"))
      << r.out;

  // An operand form the table may not name, and a unit without its end.
  Bytes bad = macro;
  // Byte 10 is the first operand form of 0xe0: version 2 bytes, flags 1, line offset 4, count 1,
  // opcode 1 and operand count 1 come before it.
  bad.data[10] = 0x01;  // DW_FORM_addr
  Command_result f = hexlens({"--debug-dump=macro", object_with(dir, "badform", {{".debug_macro", bad.data}})});
  EXPECT_EQ(f.status, 1);
  EXPECT_TRUE(contains(f.err, "Invalid extension opcode form DW_FORM_addr\n")) << f.err;
  Bytes open = macro;
  // Takes off the closing 0, so the operations run right up to the end of the section.
  open.data.pop_back();
  Command_result o = hexlens({"--debug-dump=macro", object_with(dir, "open", {{".debug_macro", open.data}})});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(contains(o.err, ".debug_macro section not zero terminated\n")) << o.err;
}

// Address ranges of 4-byte addresses (the narrow heading, tuples aligned to
// 8 bytes from the set start) and symbol kinds of the extended public names;
// a zero version after the last set ends the address ranges quietly, and
// two bytes after the last public-name set are read as a cut set.
TEST(DebugIndex, NarrowAddressRangesAndSymbolKinds) {
  Temp_dir dir;
  Bytes aranges;
  // The fields up to the segment size take 12 bytes; the last word pads them to 16, a multiple of
  // the 8-byte tuple, where the first tuple must start.
  aranges.u32(0).u16(2).u32(0).u8(4).u8(0).u32(0);
  aranges.u32(0x1000).u32(0x20).u32(0).u32(0);
  // The length is set before the two zero words are added, so they lie outside the set and are
  // read as the header of another one, with length 0 and version 0.
  aranges.put32(0, static_cast<uint32_t>(aranges.data.size() - 4));
  aranges.u32(0).u32(0);
  Bytes pub;
  pub.u32(0).u16(2).u32(0).u32(0x100);
  // The byte after each offset holds the kind in bits 4 to 6 and static in bit 7. So 0xb0 is a
  // static function (kind 3) and 0x20 a global variable (kind 2). The offset 0 ends the set.
  pub.u32(0x2a).u8(0xb0).text("helper").u32(0x30).u8(0x20).text("counter").u32(0);
  pub.put32(0, static_cast<uint32_t>(pub.data.size() - 4));
  // Padding too short for another set's header: read no further than it.
  pub.u8(0).u8(0);
  Command_result r =
      hexlens({"--debug-dump=aranges,pubnames",
               object_with(dir, "narrow", {{".debug_aranges", aranges.data}, {".debug_gnu_pubnames", pub.data}})});
  EXPECT_EQ(r.status, 0);
  // This warning comes from the two trailing bytes, as the set before them is version 2. It does
  // not change the exit status.
  EXPECT_EQ(r.err, "hexlens: Warning: Only DWARF 2 and 3 pubnames are currently supported\n");
  EXPECT_TRUE(contains(r.out, "  Length:                              0\n  Version:                             0\n"));
  EXPECT_TRUE(contains(r.out,
                       "  Pointer Size:             4\n"
                       "  Segment Size:             0\n\n"
                       "    Address    Length\n"
                       "    00001000 00000020 \n"
                       "    00000000 00000000 \n\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out,
                       "\n    Offset  Kind          Name\n"
                       "    2a      s,function    helper\n"
                       "    30      g,variable    counter\n"))
      << r.out;
  // A tuple size that is no power of two.
  aranges.data[10] = 3;
  // Byte 10 is the address size, after the length (4), version (2) and unit offset (4). With a
  // segment size of 0 the sum is 3.
  Command_result f = hexlens({"--debug-dump=aranges", object_with(dir, "odd", {{".debug_aranges", aranges.data}})});
  EXPECT_TRUE(contains(f.err, "Pointer size + Segment size is not a power of two.\n")) << f.err;
}

}  // namespace
