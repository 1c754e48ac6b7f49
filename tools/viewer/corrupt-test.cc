// Corrupted tables: copies of real files with bytes changed in the test,
// each giving the displays' messages (and, under the sanitizers, no read
// outside the file), plus a small image with a DT_HASH table, which none
// of the Debian libraries carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"

namespace {

using viewer_test::hexlens;
using viewer_test::put;

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Temp_dir;

const std::string libc_path = test_support::aarch64_sysroot() + "/lib/libc.so.6";

struct Libc_copy {
  std::string bytes = test_support::read_file(libc_path);
  Elf_file elf{bytes};
  const test_support::Elf_section& section(const std::string& name) const { return *elf.section(name); }
  // File offset of the value of the first dynamic entry with TAG.
  uint64_t dynamic_value_at(uint64_t tag) const {
    const auto& dynamic = section(".dynamic");
    for (uint64_t at = dynamic.offset; at < dynamic.offset + dynamic.size; at += 16)
      if (elf.read(at, 8) == tag) return at + 8;
    ADD_FAILURE() << "no dynamic tag " << tag;
    return 0;
  }
  std::string write(const Temp_dir& dir, const std::string& name) const { return dir.write(name, bytes); }
  // Without section headers the dynamic tables are found through the
  // dynamic section alone.
  void drop_section_headers() {
    put(bytes, 0x28, 0, 8);
    put(bytes, 0x3c, 0, 2);
    put(bytes, 0x3e, 0, 2);
  }
};

TEST(CorruptLibc, DynamicTablesOutsideTheFile) {
  Temp_dir dir;
  {
    // A string table address that no segment holds, beyond the file's end.
    Libc_copy c;
    c.drop_section_headers();
    put(c.bytes, c.dynamic_value_at(5), 0x7fffffff00, 8);
    Command_result r = hexlens({"-d", c.write(dir, "strtab")});
    EXPECT_NE(r.err.find("hexlens: Warning: Virtual address 0x7fffffff00 not located in any PT_LOAD segment.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("hexlens: Error: Unable to determine the length of the dynamic string table\n"),
              std::string::npos)
        << r.err;
    // Without the strings, names are shown as their offsets.
    EXPECT_NE(r.out.find(" 0x0000000000000001 (NEEDED)             0x"), std::string::npos) << r.out;
  }
  {
    Libc_copy c;
    c.drop_section_headers();
    put(c.bytes, c.dynamic_value_at(6), 0x7fffffff00, 8);
    Command_result r = hexlens({"-d", c.write(dir, "symtab")});
    EXPECT_NE(r.err.find("hexlens: Error: Invalid DT_SYMTAB entry: 7fffffff00\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Dynamic section at offset"), std::string::npos) << r.out;
    EXPECT_NE(r.status, 0);
  }
  {
    // A SYMINENT that is not 4 is reported; the listing goes on.
    Libc_copy c;
    put(c.bytes, c.dynamic_value_at(0x6ffffff9) - 8, 0x6ffffdff, 8);
    Command_result r = hexlens({"-d", c.write(dir, "syminent")});
    EXPECT_NE(r.err.find("hexlens: Error: Bad value (1225) for SYMINENT entry\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" 0x000000006ffffdff (SYMINENT)           0x4c9\n"), std::string::npos) << r.out;
  }
}

TEST(CorruptLibc, VersionLinks) {
  Temp_dir dir;
  struct Case {
    const char* section;
    uint64_t at;  // offset in the section of the field changed
    unsigned width;
    uint64_t value;
    const char* message;
    const char* absent;  // a message that must not follow
  } cases[] = {
      // The second definition's link to the third.
      {".gnu.version_d", 0x1c + 16, 4, 4, "hexlens: Warning: Invalid vd_next field of 4\n",
       "Version definition past end of section"},
      // A link past the section's end stops the walk with the notice.
      {".gnu.version_d", 0x1c + 16, 4, 0x100000, "  Version definition past end of section\n", nullptr},
      // The first definition claims many auxiliaries; its only one ends the chain.
      {".gnu.version_d", 6, 2, 0x7fff, "hexlens: Warning: Invalid vda_next field of 0\n",
       "Version def aux past end of section"},
      {".gnu.version_r", 0x10 + 12, 4, 3, "hexlens: Warning: Invalid vna_next field of 3\n", nullptr},
      // More auxiliaries claimed than linked: the last link, 0, is early.
      {".gnu.version_r", 2, 2, 9, "hexlens: Warning: Invalid vna_next field of 0\n",
       "Missing Version Needs auxillary information"},
      {".gnu.version_r", 0x10 + 12, 4, 0x1000, "hexlens: Warning: Missing Version Needs auxillary information\n",
       nullptr},
      {".gnu.version_r", 8, 4, 0x7fffffff, "hexlens: Warning: Missing Version Needs information\n", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.section) + " " + k.message);
    Libc_copy c;
    put(c.bytes, c.section(k.section).offset + k.at, k.value, k.width);
    Command_result r = hexlens({"-V", c.write(dir, "v")});
    EXPECT_NE((r.out + r.err).find(k.message), std::string::npos) << r.err;
    if (k.absent != nullptr) EXPECT_EQ((r.out + r.err).find(k.absent), std::string::npos);
    // The other version sections are still shown.
    EXPECT_NE(r.out.find("Version symbols section '.gnu.version' contains 2959 entries:"), std::string::npos);
  }
}

TEST(CorruptLibc, HashAndSymbolTables) {
  Temp_dir dir;
  {
    // A .gnu.hash bucket naming an unhashed symbol makes the pass fail.
    Libc_copy c;
    const auto& hash = c.section(".gnu.hash");
    const uint64_t bloom = c.elf.read(hash.offset + 8, 4);
    put(c.bytes, hash.offset + 16 + 8 * bloom, 1, 4);
    Command_result r = hexlens({"-I", c.write(dir, "bucket")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("Histogram"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Corrupt .gnu.hash: bucket 0 names symbol 1, below the first hashed symbol"),
              std::string::npos)
        << r.err;
  }
  {
    // A bloom filter too large to leave room for the buckets.
    Libc_copy c;
    put(c.bytes, c.section(".gnu.hash").offset + 8, 0xfffffff, 4);
    Command_result r = hexlens({"-I", c.write(dir, "bloom")});
    EXPECT_NE(r.err.find("hexlens: Warning: Virtual address"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Histogram"), std::string::npos) << r.out;
  }
  {
    // A relocation section linked to a string table shows its heading only.
    Libc_copy c;
    const size_t shoff = c.elf.read(0x28, 8);
    size_t index = 0;
    while (c.elf.sections()[index].name != ".rela.plt") ++index;
    size_t dynstr = 0;
    while (c.elf.sections()[dynstr].name != ".dynstr") ++dynstr;
    put(c.bytes, shoff + 64 * index + 40, dynstr, 4);  // sh_link
    Command_result r = hexlens({"-r", c.write(dir, "link")});
    EXPECT_NE(r.out.find("Relocation section '.rela.plt' at offset 0x27070 contains 19 entries:\n"), std::string::npos);
    EXPECT_EQ(r.out.find("realloc@@GLIBC_2.17"), std::string::npos) << r.out;
  }
}

TEST(CorruptObject, SymbolAndStringIndices) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(
      dir, "powerpc-linux-gnu", test_support::Lang::c,
      "extern int ext_data;\nint *p_data = &ext_data;\nint *p_off = &ext_data + 2;\n", "p");
  std::string bytes = test_support::read_file(object);
  Elf_file elf(bytes);
  const auto& rela = *elf.section(".rela.data");
  const auto& symtab = *elf.section(".symtab");
  // Row 0 names symbol 0xff; the symbol of row 1 gets a name past the strings.
  put(bytes, rela.offset + 4, 0xff01, 4, true);
  const uint32_t symbol = static_cast<uint32_t>(elf.read(rela.offset + 12 + 4, 4) >> 8);
  put(bytes, symtab.offset + 16 * symbol, 0xfffff, 4, true);
  Command_result r = hexlens({"-r", "-s", dir.write("bad.o", bytes)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("hexlens: Error:  bad symbol index: 000000ff in reloc\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hexlens: Error: <corrupt string table index: 1048575>\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("00000000  0000ff01 R_PPC_ADDR32     \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" <corrupt>\n"), std::string::npos) << r.out;
}

// Without a section-name table the ARM unwind index is still found by its
// type; no run ends in failure without saying why.
TEST(CorruptObject, ArmUnwindWithoutSectionNames) {
  Temp_dir dir;
  const std::string object = test_support::compile_fixture(
      dir, "arm-linux-gnueabihf", test_support::Lang::c,
      "extern void take(int);\nint use(int x) { take(x); return x + 1; }\n", "arm-unwind", {"-O1"});
  for (uint64_t index : {0x0ull, 0x7fffull}) {
    SCOPED_TRACE(index);
    std::string bytes = test_support::read_file(object);
    put(bytes, 0x32, index, 2);
    const std::string damaged = dir.write("no-names-" + std::to_string(index) + ".o", bytes);
    for (const char* option : {"-u", "-S", "-h", "-r", "-s", "-wf"}) {
      SCOPED_TRACE(option);
      Command_result r = hexlens({option, damaged});
      if (r.status != 0) EXPECT_NE(r.err, "");
    }
    Command_result u = hexlens({"-u", damaged});
    EXPECT_EQ(u.status, 0) << u.err;
    EXPECT_NE(u.out.find("\nUnwind table index '<no-name>' at offset 0x"), std::string::npos) << u.out;
    EXPECT_NE(u.out.find(" entries:\n\n0x0"), std::string::npos) << u.out;
  }
}

// Program headers that are counted but have no entry size or place: every
// display that needs them says why it fails.
TEST(CorruptObject, CountedProgramHeadersWithoutASize) {
  Temp_dir dir;
  const std::string object = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                           "int f(int x) { return x + 1; }\n", "phnum", {"-O1"});
  std::string bytes = test_support::read_file(object);
  put(bytes, 0x38, 16, 2);  // e_phnum; e_phoff and e_phentsize stay 0
  const std::string damaged = dir.write("phnum-16.o", bytes);
  for (const char* option : {"-n", "-a", "-l"}) {
    SCOPED_TRACE(option);
    Command_result r = hexlens({option, damaged});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("hexlens: Error: The e_phentsize field in the ELF header is less than the size of an ELF "
                         "program header\n"),
              std::string::npos)
        << r.err;
  }
}

TEST(CorruptLibc, TruncatedCopies) {
  // Every display over the first part of the file only: the tables that
  // lie past the cut are refused by the bounded reader, never read.
  Temp_dir dir;
  const std::string bytes = test_support::read_file(libc_path);
  for (size_t keep : {size_t{0x3000}, size_t{0x1e000}, size_t{0x1f400}, bytes.size() - 0x1000}) {
    SCOPED_TRACE(keep);
    std::string path = dir.write("cut", bytes.substr(0, keep));
    Command_result r = hexlens({"-d", "-r", "-s", "--dyn-syms", "-V", "-I", "-A", path});
    EXPECT_LT(r.status, 128) << r.err;
    r = hexlens({"-D", "-r", "-s", "-I", path});
    EXPECT_LT(r.status, 128) << r.err;
  }
}

// ---- A small image with a DT_HASH table ----------------------------------

// An ELF image of the given class and byte order with no section headers:
// one PT_LOAD covering the file at address 0, a PT_DYNAMIC and a DT_HASH
// table over three symbols. Offsets equal addresses.
std::string hash_image(bool is64, bool big, const std::vector<uint32_t>& buckets, const std::vector<uint32_t>& chains) {
  const unsigned word = is64 ? 8 : 4, ehsize = is64 ? 64 : 52, phentsize = is64 ? 56 : 32;
  const unsigned symsize = is64 ? 24 : 16;
  std::string f(0x400, '\0');
  auto w = [&](uint64_t at, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) f[at + (big ? n - 1 - i : i)] = static_cast<char>(v >> (8 * i));
  };
  memcpy(&f[0],
         "\x7f"
         "ELF",
         4);
  f[4] = is64 ? 2 : 1;
  f[5] = big ? 2 : 1;
  f[6] = 1;
  w(16, 3, 2);                // e_type: shared object
  w(18, is64 ? 183 : 40, 2);  // e_machine
  w(20, 1, 4);
  w(is64 ? 32 : 28, ehsize, word);  // e_phoff
  w(is64 ? 52 : 40, ehsize, 2);
  w(is64 ? 54 : 42, phentsize, 2);
  w(is64 ? 56 : 44, 2, 2);  // e_phnum
  const uint64_t dyn = 0x100, hash = 0x200, strtab = 0x300, symtab = 0x340;
  auto phdr = [&](unsigned i, uint32_t type, uint64_t off, uint64_t size) {
    uint64_t p = ehsize + i * phentsize;
    w(p, type, 4);
    if (is64) {
      w(p + 4, 4, 4);
      w(p + 8, off, 8);
      w(p + 16, off, 8);
      w(p + 24, off, 8);
      w(p + 32, size, 8);
      w(p + 40, size, 8);
      w(p + 48, 8, 8);
    } else {
      w(p + 4, off, 4);
      w(p + 8, off, 4);
      w(p + 12, off, 4);
      w(p + 16, size, 4);
      w(p + 20, size, 4);
      w(p + 24, 4, 4);
      w(p + 28, 4, 4);
    }
  };
  phdr(0, 1, 0, f.size());
  const uint64_t tags[][2] = {{4, hash},  {5, strtab}, {6, symtab}, {10, 16}, {11, symsize}, {0x6ffffffb, 0x10000001},
                              {30, 0x21}, {20, 7},     {0, 0}};
  for (unsigned i = 0; i < std::size(tags); ++i) {
    w(dyn + 2 * word * i, tags[i][0], word);
    w(dyn + 2 * word * i + word, tags[i][1], word);
  }
  phdr(1, 2, dyn, 2 * word * std::size(tags));
  w(hash, buckets.size(), 4);
  w(hash + 4, chains.size(), 4);
  for (size_t i = 0; i < buckets.size(); ++i) w(hash + 8 + 4 * i, buckets[i], 4);
  for (size_t i = 0; i < chains.size(); ++i) w(hash + 8 + 4 * (buckets.size() + i), chains[i], 4);
  memcpy(&f[strtab], "\0alpha\0beta\0gamma", 17);
  for (unsigned s = 1; s <= 3; ++s) {
    const uint64_t at = symtab + s * symsize, name = s == 1 ? 1 : s == 2 ? 7 : 12;
    w(at, name, 4);
    if (is64) {
      f[at + 4] = 0x12;  // global function
      w(at + 6, 0xfff1, 2);
      w(at + 8, 0x100 * s, 8);
      w(at + 16, s, 8);
    } else {
      w(at + 4, 0x100 * s, 4);
      w(at + 8, s, 4);
      f[at + 12] = 0x12;
      w(at + 14, 0xfff1, 2);
    }
  }
  return f;
}

TEST(HashImage, DynamicSectionInEveryClassAndByteOrder) {
  Temp_dir dir;
  for (bool is64 : {false, true})
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + (big ? " big" : " little"));
      Command_result r = hexlens({"-d", dir.write("h", hash_image(is64, big, {0, 1, 2}, {0, 0, 3, 0}))});
      EXPECT_EQ(r.err, "");
      // The tag name column is 27 characters wide in 32-bit objects, 19 in
      // 64-bit ones.
      const std::string tag = is64 ? " 0x000000006ffffffb (FLAGS_1)" : " 0x6ffffffb (FLAGS_1)";
      const std::string pad(is64 ? 12 : 20, ' ');
      EXPECT_NE(r.out.find(tag + pad + "Flags: NOW 10000000\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(std::string(is64 ? " 0x000000000000001e (FLAGS)" : " 0x0000001e (FLAGS)") +
                           (is64 ? "              " : "                      ") + "ORIGIN unknown\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("(PLTREL)" + std::string(is64 ? 13 : 21, ' ') + "RELA\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("(STRSZ)" + std::string(is64 ? 14 : 22, ' ') + "16 (bytes)\n"), std::string::npos);
    }
}

TEST(HashImage, SysvHistogramAndListing) {
  Temp_dir dir;
  // Buckets of chain lengths 0, 1 and 2: symbol 1 alone, symbols 2 then 3.
  std::string path = dir.write("h", hash_image(true, false, {0, 1, 2}, {0, 0, 3, 0}));
  Command_result r = hexlens({"-I", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nHistogram for bucket list length (total of 3 buckets):\n"
            " Length  Number     % of total  Coverage\n"
            "      0  1          ( 33.3%)\n"
            "      1  1          ( 33.3%)     33.3%\n"
            "      2  1          ( 33.3%)    100.0%\n");
  r = hexlens({"-D", "-s", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nSymbol table for image:\n"
            "  Num Buc:    Value          Size   Type   Bind Vis      Ndx Name\n"
            "    1   1: 0000000000000100     1 FUNC    GLOBAL DEFAULT ABS alpha\n"
            "    2   2: 0000000000000200     2 FUNC    GLOBAL DEFAULT ABS beta\n"
            "    3   2: 0000000000000300     3 FUNC    GLOBAL DEFAULT ABS gamma\n");

  // Chains that loop: the counting stops with the message, the listing
  // stops after as many rows as the chain array has entries.
  path = dir.write("loop", hash_image(false, true, {1, 2, 0}, {0, 2, 1, 0}));
  r = hexlens({"-I", "-D", "-s", path});
  EXPECT_NE(r.err.find("hexlens: Error: histogram chain is corrupt\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Histogram for bucket list length (total of 3 buckets):"), std::string::npos) << r.out;
  size_t rows = 0;
  for (size_t at = r.out.find(": 00000"); at != std::string::npos; at = r.out.find(": 00000", at + 1)) ++rows;
  EXPECT_LE(rows, 4u) << r.out;
}

}  // namespace
