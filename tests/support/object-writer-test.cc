// The test-side ELF writer, read back by the tests' reader and by hexlens
// in each class and byte order: sections of several types, a symbol table
// with a SPARC register symbol, an index through SHT_SYMTAB_SHNDX, common,
// absolute, TLS and IFUNC symbols, a NaCl note, and a MIPS relocation with
// three types (one record in the MIPS64 form, three records in ELF32).
#include "tests/support/object-writer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using namespace test_support;

namespace {

const uint32_t r_mips_hi16 = 5, r_mips_gprel16 = 7, r_mips_sub = 24;

std::string hexlens(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("hexlens")};
  argv.insert(argv.end(), args.begin(), args.end());
  Command_result r = run(argv);
  // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns a
  // value. The output is returned even after a failure.
  EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
  return r.out;
}

// The line of hexlens' output that holds all of PARTS, or empty.
std::string line_with(const std::string& out, const std::vector<std::string>& parts) {
  // Parts are matched as plain substrings in any order, and the first line that has them all wins.
  // Callers compare the result with "" to find out that no line matched.
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return line;
  }
  return "";
}

struct Class_order {
  bool is64, big;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Class_order. It makes a failing parameter readable.
void PrintTo(const Class_order& c, std::ostream* out) {
  *out << (c.is64 ? "ELF64 " : "ELF32 ") << (c.big ? "big-endian" : "little-endian");
}

class ObjectWriter : public testing::TestWithParam<Class_order> {};

TEST_P(ObjectWriter, ReadsBackAsWritten) {
  const bool is64 = GetParam().is64, big = GetParam().big;
  Elf_builder b(is64, big, EM_MIPS);
  b.flags = 0x70001007;
  // add() returns the index the section will have in the file. The symbols and relocations below
  // refer to sections by these numbers.
  uint32_t text = b.add({".text", SHT_PROGBITS, std::string(16, '\0'), 6, 0, 0, 0, 0, 16});
  // The 32 bytes only state the size, since SHT_NOBITS takes no room in the file. The size check
  // further down compares with this string's length.
  uint32_t bss = b.add({".bss", SHT_NOBITS, std::string(32, '\0'), 3});
  uint32_t tdata = b.add({".tdata", SHT_PROGBITS, b.w32(7), 0x403});
  uint32_t nacl = b.add_nacl_note("mips");
  b.add_split_stack_note();
  // The local symbol comes first because ELF wants all locals before the others. far asks for the
  // extended index although section 2 would fit the ordinary field, which exercises
  // SHT_SYMTAB_SHNDX in a small file.
  const std::vector<Elf_builder::Symbol> symbols = {
      {.name = "local", .value = 4, .type = STT_FUNC, .bind = STB_LOCAL, .shndx = text},
      {.name = "g2", .value = 2, .type = STT_SPARC_REGISTER},
      {.name = "far", .value = 8, .size = 4, .type = STT_OBJECT, .shndx = bss, .xindex = true},
      {.name = "counter", .size = 4, .type = STT_TLS, .shndx = tdata},
      {.name = "common", .value = 8, .size = 16, .type = STT_OBJECT, .shndx = SHN_COMMON},
      {.name = "abs", .value = 0x1234, .shndx = SHN_ABS},
      {.name = "resolver", .type = STT_GNU_IFUNC, .bind = STB_WEAK, .shndx = text},
      {.name = "ext"},
  };
  uint32_t symtab = b.add_symbols(symbols);
  // The null symbol takes index 0, so the eighth entry of the list has index 8. Adding a symbol
  // before ext changes this number.
  const uint32_t ext = 8;
  std::vector<Elf_builder::Reloc> relocs;
  // The MIPS64 record has room for three types, so one entry carries them all. ELF32 expresses the
  // same chain as three records at one offset, where only the first has the symbol and the addend.
  if (is64)
    relocs = {{.offset = 4,
               .type = r_mips_gprel16,
               .sym = ext,
               .addend = -2,
               .ssym = 1,
               .type2 = r_mips_sub,
               .type3 = r_mips_hi16}};
  else
    relocs = {{.offset = 4, .type = r_mips_gprel16, .sym = ext, .addend = -2},
              {.offset = 4, .type = r_mips_sub},
              {.offset = 4, .type = r_mips_hi16}};
  uint32_t rela = b.add_relocs(text, symtab, true, relocs);
  std::string bytes = b.bytes();

  Elf_file elf(bytes);
  EXPECT_EQ(elf.is64(), is64);
  EXPECT_EQ(elf.big_endian(), big);
  EXPECT_EQ(elf.machine(), EM_MIPS);
  EXPECT_EQ(elf.flags(), 0x70001007u);
  // The two extra sections are the null section at the front and .shstrtab at the end, neither of
  // which is in b.sections. Indices from 1 therefore agree between b.at() and the reader.
  ASSERT_EQ(elf.sections().size(), b.sections.size() + 2);
  for (uint32_t i = 1; i <= b.sections.size(); ++i) {
    EXPECT_EQ(elf.sections()[i].name, b.at(i).name);
    EXPECT_EQ(elf.sections()[i].type, b.at(i).type) << b.at(i).name;
    EXPECT_EQ(elf.sections()[i].size, b.at(i).data.size()) << b.at(i).name;
  }
  EXPECT_EQ(elf.sections().back().name, ".shstrtab");
  ASSERT_NE(elf.section(".symtab_shndx"), nullptr);
  // sh_info of a symbol table is the index of the first symbol that is not local: after the null
  // symbol and local, that is 2.
  EXPECT_EQ(elf.section(".symtab")->info, 2u);

  std::string note = elf.section_data(elf.sections()[nacl]);
  // The header has 12 bytes and the name "NaCl" with its NUL is padded from 5 to 8, which gives
  // 20. The description "mips" is padded to 8 in the same way.
  ASSERT_EQ(note.size(), 20u + 8u);
  EXPECT_EQ(elf.word(note, 0), 5u);
  EXPECT_EQ(elf.word(note, 4), 5u);
  EXPECT_EQ(elf.word(note, 8), 1u);
  EXPECT_EQ(note.substr(12, 5), std::string("NaCl", 5));
  EXPECT_EQ(note.substr(20, 5), std::string("mips", 5));
  // Reading only the first half of the 4-byte name size shows the byte order: 00 00 00 05 starts
  // with 0 in big-endian, 05 00 00 00 with 5 in little-endian.
  EXPECT_EQ(elf.half(note, 0), big ? 0u : 5u);

  std::vector<Elf_symbol> read = elf.symbols();
  ASSERT_EQ(read.size(), symbols.size() + 1);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Elf_symbol& y = read[i + 1];
    SCOPED_TRACE(symbols[i].name);
    EXPECT_EQ(y.name, symbols[i].name);
    EXPECT_EQ(y.type(), symbols[i].type);
    EXPECT_EQ(y.bind(), symbols[i].bind);
    EXPECT_EQ(y.section, symbols[i].shndx);
    // shndx is the field as stored and section is the index it stands for. For far they differ:
    // SHN_XINDEX in the symbol, and 2 found through the extended table.
    EXPECT_EQ(y.shndx, symbols[i].xindex ? SHN_XINDEX : symbols[i].shndx);
    EXPECT_EQ(y.value, symbols[i].value);
    EXPECT_EQ(y.size, symbols[i].size);
  }

  std::vector<Elf_reloc> records = elf.relocs(elf.sections()[rela]);
  ASSERT_EQ(records.size(), relocs.size());
  for (size_t i = 0; i < relocs.size(); ++i) {
    EXPECT_EQ(records[i].offset, relocs[i].offset);
    EXPECT_EQ(records[i].sym, relocs[i].sym);
    EXPECT_EQ(records[i].type, relocs[i].type);
    EXPECT_EQ(records[i].type2, relocs[i].type2);
    EXPECT_EQ(records[i].type3, relocs[i].type3);
    EXPECT_EQ(records[i].ssym, relocs[i].ssym);
    EXPECT_EQ(records[i].addend, relocs[i].addend);
  }

  // hexlens sees the same sections, symbols and types.
  Temp_dir dir;
  std::string out = hexlens({"-S", "-s", "-r", dir.write("written.o", bytes)});
  const std::map<uint32_t, std::string> type_names = {{SHT_PROGBITS, "PROGBITS"},
                                                      {SHT_NOBITS, "NOBITS"},
                                                      {SHT_NOTE, "NOTE"},
                                                      {SHT_SYMTAB, "SYMTAB"},
                                                      {SHT_STRTAB, "STRTAB"},
                                                      {SHT_RELA, "RELA"},
                                                      {SHT_SYMTAB_SHNDX, "SYMTAB SECTION"}};
  for (uint32_t i = 1; i <= b.sections.size(); ++i) {
    char number[8];
    snprintf(number, sizeof number, "[%2u] ", i);
    // Only the first 17 characters of a name are looked for, so a name that the listing cuts there
    // still matches.
    EXPECT_NE(line_with(out, {number, b.at(i).name.substr(0, 17), type_names.at(b.at(i).type)}), "")
        << b.at(i).name << "\n"
        << out;
  }
  struct Shown {
    const char* name;
    const char* type_bind_ndx;
  };
  // The spaces inside these strings are the listing's column padding and must match exactly. g2
  // shows as type 13 because its type has a meaning only on SPARC, and this file is for MIPS.
  const Shown shown[] = {
      {" local", "FUNC    LOCAL  DEFAULT    1"},    {" g2", "<processor specific>: 13 GLOBAL DEFAULT  UND"},
      {" far", "OBJECT  GLOBAL DEFAULT    2"},      {" counter", "TLS     GLOBAL DEFAULT    3"},
      {" common", "OBJECT  GLOBAL DEFAULT  COM"},   {" abs", "NOTYPE  GLOBAL DEFAULT  ABS"},
      {" resolver", "IFUNC   WEAK   DEFAULT    1"}, {" ext", "NOTYPE  GLOBAL DEFAULT  UND"},
  };
  for (const Shown& s : shown) EXPECT_NE(line_with(out, {s.type_bind_ndx, s.name}), "") << s.name << "\n" << out;
  // The single MIPS64 record prints its second and third type on lines of their own, so three
  // adjoining lines are matched at once. In ELF32 each type is an ordinary record line.
  if (is64) {
    EXPECT_NE(out.find("R_MIPS_GPREL16    0000000000000000 ext - 2\n"
                       "                    Type2: R_MIPS_SUB       \n"
                       "                    Type3: R_MIPS_HI16      \n"),
              std::string::npos)
        << out;
  } else {
    EXPECT_NE(out.find(" R_MIPS_GPREL16    00000000   ext - 2\n"), std::string::npos) << out;
    EXPECT_NE(line_with(out, {" R_MIPS_SUB "}), "") << out;
    EXPECT_NE(line_with(out, {" R_MIPS_HI16 "}), "") << out;
  }

  // The register symbol has its name where the machine is SPARC V9.
  std::string sparc = bytes;
  // e_machine is the 2-byte field at offset 18 in both classes. w16 writes it in the byte order of
  // this file, and everything else stays as it was.
  sparc.replace(18, 2, b.w16(EM_SPARCV9));
  std::string symbols_out = hexlens({"-s", dir.write("sparc.o", sparc)});
  EXPECT_NE(line_with(symbols_out, {"REGISTER GLOBAL DEFAULT  UND g2"}), "") << symbols_out;
}

INSTANTIATE_TEST_SUITE_P(ClassAndOrder, ObjectWriter,
                         testing::Values(Class_order{false, false}, Class_order{false, true}, Class_order{true, false},
                                         Class_order{true, true}),
                         [](const testing::TestParamInfo<Class_order>& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so the readable form from PrintTo, with its space and hyphen,
                           // would not do.
                           return std::string(info.param.is64 ? "Elf64" : "Elf32") +
                                  (info.param.big ? "Big" : "Little");
                         });

TEST(ObjectWriterCounts, SectionIndicesPastTheHeaderFields) {
  // A file of more sections than e_shnum holds: the count and the name
  // table's index move to the null section's header, and a symbol of the
  // last section reaches it through SHT_SYMTAB_SHNDX, which hexlens shows
  // as the section's number.
  Elf_builder b(true, false, 62);
  // These take the indices 1 to 65280, so .last gets 65281. That lies in the range from 0xff00 on
  // that ELF reserves for special indices, and cannot be stored in a symbol directly.
  for (int i = 0; i < 0xff00; ++i) b.add({".s", SHT_PROGBITS, ""});
  uint32_t last = b.add({".last", SHT_PROGBITS, "x", 2});
  b.add_symbols({{.name = "at_last", .type = STT_OBJECT, .shndx = last, .xindex = true}});
  std::string bytes = b.bytes();
  // e_shnum at offset 60 is 0 and e_shstrndx at 62 is SHN_XINDEX, the two marks that send a reader
  // to the null section's header.
  EXPECT_EQ(read_le(bytes, 60, 2), 0u);
  EXPECT_EQ(read_le(bytes, 62, 2), 0xffffu);
  Elf_file elf(bytes);
  ASSERT_EQ(elf.sections().size(), b.sections.size() + 2);
  EXPECT_EQ(elf.sections()[last].name, ".last");
  ASSERT_EQ(elf.symbols().size(), 2u);
  EXPECT_EQ(elf.symbols()[1].shndx, SHN_XINDEX);
  EXPECT_EQ(elf.symbols()[1].section, last);
  Temp_dir dir;
  std::string out = hexlens({"-s", dir.write("many.o", bytes)});
  EXPECT_NE(line_with(out, {"OBJECT  GLOBAL DEFAULT 65281 at_last"}), "") << out;
}

TEST(ObjectWriterCounts, HeaderFieldsAsGiven) {
  // An executable's entry and flags, and damaged header sizes written as
  // given while the file keeps its standard layout.
  Elf_builder b(false, true, EM_MIPS, 2);
  b.loadable = true;
  b.entry = 0x400100;
  b.ehsize = 40;
  b.shentsize = 48;
  b.osabi = 3;
  b.add({".text", SHT_PROGBITS, "abcd", 6});
  std::string bytes = b.bytes();
  EXPECT_EQ(bytes[7], 3);
  // In an ELF32 header e_entry is at offset 24, e_ehsize at 40 and e_shentsize at 46. The file is
  // big-endian, hence read_be.
  EXPECT_EQ(read_be(bytes, 24, 4), 0x400100u);
  EXPECT_EQ(read_be(bytes, 40, 2), 40u);
  EXPECT_EQ(read_be(bytes, 46, 2), 48u);
  // The reader honours the damaged entry size, so it reads from the bytes
  // with the standard one put back.
  std::string mended = bytes;
  // 40 is the size of an ELF32 section header. The header size given as 40, where 52 is standard,
  // stays in place and the reader still has to cope with it.
  mended.replace(46, 2, b.w16(40));
  Elf_file elf(mended);
  EXPECT_EQ(elf.type(), ET_EXEC);
  EXPECT_EQ(elf.entry(), 0x400100u);
  ASSERT_EQ(elf.segments().size(), 2u);
  EXPECT_EQ(elf.section_data(*elf.section(".text")), "abcd");
  // The builder's addresses follow the file offsets, so the entry point above is stored as given
  // and is not derived from where .text lies.
  EXPECT_EQ(elf.section(".text")->addr, elf.section(".text")->offset);
}

}  // namespace
