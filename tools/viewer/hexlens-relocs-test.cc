// hexlens -r names relocation types: the objects clang writes for every
// target it can emit, and objects built here for each machine's name table,
// one relocation of every named type, so that each table is read back
// through the listing itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/elf-tool-common/reloc-names.h"
#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"

namespace {

using test_support::Lang;
using viewer_test::contains;
using viewer_test::hexlens;

// The type column of every row of hexlens -rW output, in order.
std::vector<std::string> type_column(const std::string& out, bool is64) {
  std::vector<std::string> types;
  std::istringstream lines(out);
  std::string line;
  const size_t digits = is64 ? 16 : 8;
  const size_t at = 2 * digits + 3;
  while (std::getline(lines, line)) {
    if (line.size() < at + 1 || line.find_first_not_of("0123456789abcdef") != digits) continue;
    std::string field = line.substr(at, 22);
    if (field.compare(0, 13, "unrecognized:") == 0) field = line.substr(at, 21);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    types.push_back(field);
  }
  return types;
}

struct Reloc_row {
  uint32_t type;
  int64_t addend;
};

// A relocatable object with one relocation section against .text: the
// section's rows name no symbol. 64-bit objects put the type in the low
// word of r_info, which is where every machine but MIPS keeps it.
std::string relocatable_object(bool is64, bool big, uint16_t machine, uint32_t flags, unsigned char osabi, bool rela,
                               const std::vector<Reloc_row>& rows) {
  auto word = [&](uint64_t v, unsigned width) {
    std::string out(width, '\0');
    for (unsigned i = 0; i < width; ++i) out[big ? width - 1 - i : i] = static_cast<char>(v >> (8 * i));
    return out;
  };
  const unsigned addr = is64 ? 8 : 4;
  std::string text(16, '\0');
  std::string relocs;
  for (const Reloc_row& r : rows) {
    relocs += word(0, addr) + word(r.type, addr);
    if (rela) relocs += word(static_cast<uint64_t>(r.addend), addr);
  }
  std::string symtab(is64 ? 24 : 16, '\0');
  std::string strtab(1, '\0');
  std::string names = std::string("\0.text\0", 7) + (rela ? ".rela.text" : ".rel.text") + std::string(1, '\0') +
                      ".symtab" + std::string(1, '\0') + ".strtab" + std::string(1, '\0') + ".shstrtab" +
                      std::string(1, '\0');
  const uint32_t n_text = 1, n_rel = 7, n_symtab = n_rel + (rela ? 11 : 10), n_strtab = n_symtab + 8,
                 n_shstrtab = n_strtab + 8;
  const uint64_t ehsize = is64 ? 64 : 52;
  std::vector<std::string> data = {text, relocs, symtab, strtab, names};
  std::vector<uint64_t> offsets;
  std::string body;
  for (const std::string& d : data) {
    while ((ehsize + body.size()) % 8) body += '\0';
    offsets.push_back(ehsize + body.size());
    body += d;
  }
  while ((ehsize + body.size()) % 8) body += '\0';
  const uint64_t shoff = ehsize + body.size();
  auto shdr = [&](uint32_t name, uint32_t type, uint64_t flags_, uint64_t off, uint64_t size, uint32_t link,
                  uint32_t info, uint64_t align, uint64_t entsize) {
    if (is64)
      return word(name, 4) + word(type, 4) + word(flags_, 8) + word(0, 8) + word(off, 8) + word(size, 8) +
             word(link, 4) + word(info, 4) + word(align, 8) + word(entsize, 8);
    return word(name, 4) + word(type, 4) + word(flags_, 4) + word(0, 4) + word(off, 4) + word(size, 4) + word(link, 4) +
           word(info, 4) + word(align, 4) + word(entsize, 4);
  };
  std::string headers = std::string(is64 ? 64 : 40, '\0');
  headers += shdr(n_text, 1, 6, offsets[0], text.size(), 0, 0, 4, 0);
  headers += shdr(n_rel, rela ? 4 : 9, 0x40, offsets[1], relocs.size(), 3, 1, addr, (rela ? 3 : 2) * addr);
  headers += shdr(n_symtab, 2, 0, offsets[2], symtab.size(), 4, 1, addr, symtab.size());
  headers += shdr(n_strtab, 3, 0, offsets[3], strtab.size(), 0, 0, 1, 0);
  headers += shdr(n_shstrtab, 3, 0, offsets[4], names.size(), 0, 0, 1, 0);

  std::string ident =
      "\x7f"
      "ELF";
  ident += static_cast<char>(is64 ? 2 : 1);
  ident += static_cast<char>(big ? 2 : 1);
  ident += '\1';
  ident += static_cast<char>(osabi);
  ident += std::string(8, '\0');
  std::string header = ident + word(1, 2) + word(machine, 2) + word(1, 4) + word(0, addr) + word(0, addr) +
                       word(shoff, addr) + word(flags, 4) + word(ehsize, 2) + word(0, 2) + word(0, 2) +
                       word(is64 ? 64 : 40, 2) + word(6, 2) + word(5, 2);
  return header + body + headers;
}

bool is_rel_machine(unsigned machine) {
  for (unsigned m : {3u, 6u, 8u, 10u, 19u, 40u, 85u, 115u, 135u, 0x5aa5u, 0x7650u, 0x9041u})
    if (m == machine) return true;
  return false;
}

// The object headers that pick each table: one per machine number, and for
// the MSP430 EABI numbering, which no machine number picks alone, the
// extended ABI's machine flags. MSP430 objects of the OS/ABI clang writes
// use the machine's own table.
struct Object_header {
  uint16_t machine;
  uint32_t flags;
  unsigned char osabi;
};
std::vector<Object_header> headers_for(const elf_names::Reloc_name_table& table) {
  std::vector<Object_header> headers;
  for (const uint16_t* m = table.machines; *m != 0; ++m)
    headers.push_back({*m, 0, static_cast<unsigned char>(*m == 105 ? 255 : 0)});
  if (std::string(table.processor) == "MSP430X") headers.push_back({105, 45, 255});
  return headers;
}

// Every name table: one relocation of each named type, listed back by
// hexlens under its own name (cut to the wide column's 22).
TEST(HexlensRelocs, EveryTableReadsBackThroughTheListing) {
  test_support::Temp_dir dir;
  size_t count = 0;
  const elf_names::Reloc_name_table* tables = elf_names::reloc_name_tables(&count);
  for (size_t t = 0; t < count; ++t) {
    const elf_names::Reloc_name_table& table = tables[t];
    std::vector<Object_header> headers = headers_for(table);
    EXPECT_FALSE(headers.empty()) << table.processor << ": no object header picks this table";
    for (const Object_header& h : headers) {
      SCOPED_TRACE(std::string(table.processor) + " machine " + std::to_string(h.machine));
      // Types above 255 do not fit the 32-bit info word.
      const bool is64 = table.highest > 255 || h.machine == 0x9026;
      const bool rela = !is_rel_machine(h.machine);
      // MIPS 64-bit info words are rearranged; 32-bit objects carry every MIPS type.
      std::vector<Reloc_row> rows;
      for (size_t i = 0; i < table.row_count; ++i) rows.push_back({table.rows[i].type, 0});
      std::string path = dir.write("m" + std::to_string(h.machine) + ".o",
                                   relocatable_object(is64, false, h.machine, h.flags, h.osabi, rela, rows));
      auto result = hexlens({"-rW", path});
      ASSERT_EQ(result.status, 0) << result.err;
      std::vector<std::string> types = type_column(result.out, is64);
      ASSERT_EQ(types.size(), rows.size()) << result.out;
      for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(types[i], std::string(table.rows[i].name).substr(0, 22));
    }
  }
}

// Types beyond a table, the other MSP430 numbering and a machine without a
// table all print the unrecognized form.
TEST(HexlensRelocs, UnnamedTypesAndTheMsp430Numberings) {
  test_support::Temp_dir dir;
  struct Case {
    uint16_t machine;
    uint32_t flags;
    unsigned char osabi;
    uint32_t type;
    const char* shown;
  } cases[] = {
      {105, 0, 255, 5, "R_MSP430_16_BYTE"},
      {105, 45, 255, 5, "R_MSP430X_PCR20_EXT_SR"},  // the MSP430 EABI numbering, cut to the column
      {105, 0, 0, 21, "R_MSP430X_SYM_DIFF"},
      {105, 45, 255, 0, "unrecognized: 0"},
      {105, 45, 255, 22, "unrecognized: 16"},
      {105, 0, 255, 11, "unrecognized: b"},
      {7, 0, 0, 6, "unrecognized: 6"},  // i860: between the named groups
      {15, 0, 0, 246, "unrecognized: f6"},
      {0xfebb, 0, 0, 0, "unrecognized: 0"},
      {164, 0, 0, 6, "unrecognized: 6"},  // Hexagon has no table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.machine) + "/" + std::to_string(c.type));
    std::string path =
        dir.write("u.o", relocatable_object(false, false, c.machine, c.flags, c.osabi, true, {{c.type, 0}}));
    auto result = hexlens({"-rW", path});
    std::vector<std::string> types = type_column(result.out, false);
    ASSERT_EQ(types.size(), 1u) << result.out << result.err;
    EXPECT_EQ(types[0], c.shown);
  }
}

// An Alpha LITUSE row shows the use its addend names, and nothing else; an
// addend that names no use is shown and fails the object.
TEST(HexlensRelocs, AlphaLituseShowsTheUse) {
  test_support::Temp_dir dir;
  std::string path =
      dir.write("alpha.o", relocatable_object(true, false, 0x9026, 0, 0, true, {{5, 3}, {5, 6}, {4, 8}, {5, 9}}));
  auto result = hexlens({"-r", path});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.out, "R_ALPHA_LITUSE    (JSR)\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "R_ALPHA_LITUSE    (JSRDIRECT)\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "R_ALPHA_LITERAL" + std::string(22, ' ') + "8\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "R_ALPHA_LITUSE    <unknown addend: 9>\n")) << result.out;
}

// Objects clang writes for every target it emits ELF for. Machines with a
// table name every row; the ones the listing has no table for (BPF, Hexagon,
// Lanai, VE, AMDGPU) list every row in the unrecognized form.
TEST(HexlensRelocs, ClangObjectsOfEveryTarget) {
  test_support::Temp_dir dir;
  const std::string source = "extern int x; extern void f(void); int *p = &x; void g(void) { f(); x++; }\n";
  struct Target {
    const char* triple;
    bool named;
    std::vector<std::string> flags;
  } targets[] = {
      {"aarch64-linux-gnu", true, {}},
      {"aarch64_be-linux-gnu", true, {}},
      {"armv7a-linux-gnueabihf", true, {}},
      {"thumbv7m-none-eabi", true, {}},
      {"avr", true, {}},
      {"m68k-linux-gnu", true, {}},
      {"mips-linux-gnu", true, {}},
      {"mips64el-linux-gnuabi64", true, {}},
      {"msp430", true, {}},
      {"powerpc-linux-gnu", true, {}},
      {"powerpc64le-linux-gnu", true, {}},
      {"powerpc64-linux-gnu", true, {}},
      {"riscv32", true, {}},
      {"riscv64", true, {}},
      {"sparc", true, {}},
      {"sparcv9", true, {}},
      {"s390x-linux-gnu", true, {}},
      {"x86_64-linux-gnu", true, {}},
      {"i686-linux-gnu", true, {}},
      {"bpfel", false, {}},
      {"bpfeb", false, {}},
      {"hexagon", false, {}},
      {"lanai", false, {}},
      {"ve-linux", false, {}},
      {"amdgcn-amd-amdhsa", false, {"-nogpulib"}},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.triple);
    std::vector<std::string> flags = t.flags;
    flags.push_back("-O1");
    std::string object = test_support::compile_fixture(dir, t.triple, Lang::c, source, t.triple, flags);
    auto result = hexlens({"-rW", object});
    ASSERT_EQ(result.status, 0) << result.err;
    auto file = test_support::Elf_file::load(object);
    std::vector<std::string> types = type_column(result.out, file.is64());
    ASSERT_GE(types.size(), 2u) << result.out;
    for (const std::string& type : types) {
      if (t.named)
        EXPECT_EQ(type.compare(0, 2, "R_"), 0) << type;
      else
        EXPECT_EQ(type.compare(0, 13, "unrecognized:"), 0) << type;
    }
  }
}

}  // namespace
