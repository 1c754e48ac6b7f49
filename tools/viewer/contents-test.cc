// hexlens section contents and notes, end to end: hex and string dumps of
// clang objects checked against the bytes the test reads itself, zlib
// decompression of both compressed forms, debug sections relocated in
// memory, the notes of objects, of the Debian C library and of a system
// program, and corrupted copies of each.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"
#include "utility/align.h"
#include "utility/elf-numbers.h"

using quarry::elf::R_386_32;
using quarry::elf::R_AARCH64_ABS32;
using quarry::elf::R_AARCH64_ABS64;
using quarry::elf::R_X86_64_32;
using quarry::elf::R_X86_64_64;

namespace {

using viewer_test::contains;
using viewer_test::hexlens;
using viewer_test::put;

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;
using test_support::Lang;
using test_support::Temp_dir;

// At most 63 characters come back: snprintf cuts what does not fit in the buffer and still ends it
// with a zero. F must hold one conversion, since A is the sole argument passed on.
std::string format(const char* f, unsigned long a) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, f, a);
  return buffer;
}

// The hex dump lines of DATA shown at ADDRESS, written from the layout
// itself rather than from hexlens.
std::string hex_lines(const std::string& data, uint64_t address) {
  // A row covers 16 bytes in four groups of four. In a short last row a missing byte leaves two
  // blanks, and the blank after a group of four is still written, so the text column starts in the
  // same place as in a full row. The text column itself is not padded. For 17 bytes the second row
  // is one byte, 15 blank pairs and one character. Empty data gives no rows at all.
  std::string out;
  for (size_t at = 0; at < data.size(); at += 16, address += 16) {
    out += format("  0x%8.8lx ", address);
    for (size_t j = 0; j < 16; ++j) {
      out += at + j < data.size() ? format("%2.2x", static_cast<unsigned char>(data[at + j])) : "  ";
      if (j % 4 == 3) out += ' ';
    }
    for (size_t j = at; j < at + 16 && j < data.size(); ++j) {
      // Without the cast, a byte of 0x80 or more could be a negative char. Bytes outside 0x20 to
      // 0x7e become a dot, whatever the locale.
      unsigned char c = static_cast<unsigned char>(data[j]);
      out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    }
    out += '\n';
  }
  return out;
}

// A string starts at the first printable byte and runs to the next zero byte or the end of the
// data, with unprintable bytes inside it kept. The bytes 00 'a' 'b' 00 01 'c' 'd' give "ab" at
// offset 1 and "cd" at offset 5: the 01 is skipped because no string may start there.
std::string string_lines(const std::string& data) {
  std::string out;
  for (size_t at = 0; at < data.size();) {
    if (!isprint(static_cast<unsigned char>(data[at]))) {
      ++at;
      continue;
    }
    size_t end = data.find('\0', at);
    // An unterminated last string still counts. Then at becomes data.size() + 1 below, which ends
    // the loop.
    if (end == std::string::npos) end = data.size();
    out += format("  [%6lx]  ", at) + data.substr(at, end - at) + "\n";
    at = end + 1;
  }
  // Found strings end in a newline of their own, so the newline that callers append makes a blank
  // line. The "No strings" text has none, so there the same newline merely ends the line.
  return out.empty() ? "  No strings found in this section." : out;
}

// S must point into the section table of this same ELF, not at a copy, because the index is a
// pointer difference. It serves as the section number in the file, for hexlens options and for
// comparison with sh_info.
size_t index_of(const Elf_file& elf, const Elf_section* s) { return static_cast<size_t>(s - elf.sections().data()); }

// The sh_info field of a relocation section names the section it modifies. An empty relocation
// section does not count. The result decides whether a dump is expected to carry the NOTE line.
bool has_relocations(const Elf_file& elf, const Elf_section* s) {
  for (const Elf_section& r : elf.sections())
    if ((r.type == SHT_RELA || r.type == SHT_REL) && r.size && r.info == index_of(elf, s)) return true;
  return false;
}

// Offset of section INDEX's header in the file.
uint64_t header_offset(const Elf_file& elf, size_t index) {
  // The ELF header keeps the section table offset at 0x28 in 8 bytes for 64-bit files, and at 0x20
  // in 4 bytes for 32-bit ones. Entries are 64 and 40 bytes long, so entry 3 of a 64-bit table at
  // 0x1000 is at 0x10c0.
  uint64_t shoff = elf.is64() ? elf.read(0x28, 8) : elf.read(0x20, 4);
  return shoff + index * (elf.is64() ? 64 : 40);
}

// The edge case tests depend on these definitions. The 16 digits and their zero byte fill 17
// bytes, one more than a row. The array zeros takes no bytes in the file, and .blob holds only
// unprintable bytes. The call to other leaves a relocation against .text, which brings out the
// NOTE line.
const char dump_source[] = R"(
const char table[17] = "0123456789abcdef";
char zeros[64];
__attribute__((section(".blob"))) const char blob[4] = {1, 2, 3, 4};
extern int other(int);
int twice(int x) { return other(x) * 2 + table[x]; }
)";

TEST(SectionDumps, HexAndStringDumpsMatchTheBytes) {
  Temp_dir dir;
  // Two 64-bit little-endian targets and a 32-bit big-endian one, so both header layouts and both
  // byte orders are read.
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu", "powerpc-linux-gnu"}) {
    SCOPED_TRACE(triple);
    std::string object = compile_fixture(dir, triple, Lang::c, dump_source, std::string("dumps-") + triple);
    Elf_file elf = Elf_file::load(object);
    for (const char* name : {".text", ".rodata", ".comment"}) {
      SCOPED_TRACE(name);
      const Elf_section* s = elf.section(name);
      ASSERT_NE(s, nullptr);
      std::string data = elf.section_data(*s);
      std::string note = has_relocations(elf, s)
                             ? " NOTE: This section has relocations against it, but these have NOT been applied "
                               "to this dump.\n"
                             : "";
      std::string expected =
          "\nHex dump of section '" + std::string(name) + "':\n" + note + hex_lines(data, s->addr) + "\n";
      // By name and by number alike.
      Command_result r = hexlens({"-x", name, object});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, expected);
      // The expected text is the same as for the name, so the heading must show the section's name
      // even when a number was given.
      r = hexlens({"-x", std::to_string(index_of(elf, s)), object});
      EXPECT_EQ(r.out, expected);
      // Only .rodata and .comment hold C strings; .text is machine code.
      if (std::string(name) != ".text") {
        r = hexlens({"-p", name, object});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\nString dump of section '" + std::string(name) + "':\n" + string_lines(data) + "\n");
      }
    }
  }
}

TEST(SectionDumps, EdgeCases) {
  Temp_dir dir;
  // With common symbols the uninitialized array zeros would be left for the linker to place, and
  // .bss would not contain it. The option forces it into .bss for the check below.
  std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, dump_source, "edges", {"-fno-common"});
  Elf_file elf = Elf_file::load(object);

  // The 17-byte table needs a second line with one byte and 15 blank places.
  Command_result r = hexlens({"-x", ".rodata", object});
  EXPECT_TRUE(contains(r.out, "  0x00000010 00                                  .\n")) << r.out;

  // A section without file data is not an error: the status stays 0 and one line replaces the
  // dump.
  r = hexlens({"-x", ".bss", object});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nSection '.bss' has no data to dump.\n");

  r = hexlens({"-p", ".blob", object});
  EXPECT_EQ(r.out, "\nString dump of section '.blob':\n  No strings found in this section.\n");

  // Sections that do not exist fail the object, by number and by name.
  r = hexlens({"-x", "99", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Warning: Section 99 was not dumped because it does not exist!\n"));
  r = hexlens({"-p", ".nowhere", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Warning: Section '.nowhere' was not dumped because it does not exist!\n"));
}

// Debug information records the addresses of these variables and functions, which are not final in
// an object file, so .debug_info comes with relocations.
const char debug_source[] = R"(
int first = 1;
int counter = 3;
static int bump(int by) { int local = counter + by; counter = local; return local; }
int entry(int x) { return bump(x) + first; }
)";

// Applies the relocations aimed at S the way a linker would for section
// and data symbols, with the test's own reading of the file.
std::string relocated(const Elf_file& elf, const Elf_section* s) {
  // The result is symbol value plus addend. In an object file a symbol's value is its offset
  // within its section, and the section's own address is taken as 0, so nothing else is added.
  // Only the first relocation section aimed at S is applied; the break below ends the search.
  std::string data = elf.section_data(*s);
  std::vector<test_support::Elf_symbol> symbols = elf.symbols();
  for (const Elf_section& r : elf.sections()) {
    if ((r.type != SHT_RELA && r.type != SHT_REL) || r.info != index_of(elf, s)) continue;
    for (const test_support::Elf_reloc& rel : elf.relocs(r)) {
      // Width is the size of the patched field in bytes. It stays 0 for a type not listed here,
      // which fails the test rather than letting a wrong expected dump go by.
      unsigned width = 0;
      switch (elf.machine()) {
        case EM_AARCH64:
          width = rel.type == R_AARCH64_ABS64 ? 8 : rel.type == R_AARCH64_ABS32 ? 4 : 0;
          break;
        case EM_X86_64:
          width = rel.type == R_X86_64_64 ? 8 : rel.type == R_X86_64_32 ? 4 : 0;
          break;
        case EM_386:
          width = rel.type == R_386_32 ? 4 : 0;
          break;
      }
      if (width == 0) ADD_FAILURE() << "relocation type " << rel.type;
      uint64_t value = symbols.at(rel.sym).value;
      // RELA records carry the addend themselves. REL records, as on i386, keep it in the field to
      // be patched.
      if (r.type == SHT_RELA) {
        value += static_cast<uint64_t>(rel.addend);
      } else {
        // The little-endian addend has to be read before put overwrites it. The bytes 2a 00 00 00
        // give 0x2a. The inner cast keeps a byte such as 0x80 from being sign-extended into the
        // higher bytes of the sum.
        for (unsigned i = 0; i < width; ++i)
          value += static_cast<uint64_t>(static_cast<unsigned char>(data[rel.offset + i])) << (8 * i);
      }
      put(data, rel.offset, value, width);
    }
    break;
  }
  return data;
}

TEST(DebugRelocation, RelocatedDumpsOfDebugInfo) {
  Temp_dir dir;
  for (const char* triple : {"aarch64-linux-gnu", "x86_64-linux-gnu", "i686-linux-gnu"}) {
    SCOPED_TRACE(triple);
    // DWARF 4 is asked for because it keeps addresses and string offsets in .debug_info itself.
    // DWARF 5 may move them to tables in other sections, leaving fewer relocations to apply here.
    std::string object =
        compile_fixture(dir, triple, Lang::c, debug_source, std::string("debug-") + triple, {"-g", "-gdwarf-4"});
    Elf_file elf = Elf_file::load(object);
    const Elf_section* info = elf.section(".debug_info");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(has_relocations(elf, info));
    std::string data = relocated(elf, info);
    // If relocating changed nothing, a dump that ignored the relocations would pass as well.
    ASSERT_NE(data, elf.section_data(*info));
    Command_result r = hexlens({"-R", ".debug_info", object});
    EXPECT_EQ(r.status, 0) << r.err;
    // With -R the bytes are relocated and the NOTE line is gone. Plain -x, checked next, still
    // prints it.
    EXPECT_EQ(r.out, "\nHex dump of section '.debug_info':\n" + hex_lines(data, 0) + "\n");
    r = hexlens({"-x", ".debug_info", object});
    EXPECT_TRUE(contains(r.out,
                         " NOTE: This section has relocations against it, but these have NOT been applied "
                         "to this dump.\n"));
  }
}

TEST(DebugRelocation, BadRelocationsAreSkipped) {
  Temp_dir dir;
  std::string object =
      compile_fixture(dir, "x86_64-linux-gnu", Lang::c, debug_source, "bad-relocs", {"-g", "-gdwarf-4"});
  const std::string bytes = test_support::read_file(object);
  Elf_file elf(bytes);
  const Elf_section* rela = elf.section(".rela.debug_info");
  ASSERT_NE(rela, nullptr);
  // A 64-bit RELA record is 24 bytes. The type case below also damages the second record, so at
  // least two must exist.
  ASSERT_GE(rela->size, 3 * 24u);
  const uint64_t info_size = elf.section(".debug_info")->size;

  // In the little-endian record the offset is at 0, the type at 8 and the symbol index at 12, so a
  // 4-byte write changes the type or the symbol and leaves the other alone. With 100 bytes of
  // .debug_info, a 4-byte field at 96 covers 96 to 99 and fits, while one at 97 would need byte
  // 100.
  struct Case {
    const char* what;
    uint64_t field;  // offset within the first relocation
    uint64_t value;
    unsigned width;
    // Empty when hexlens should accept the file and exit with 0.
    std::string message;
  } cases[] = {
      // A 4-byte field ending exactly at the end is still applied; one past fails.
      {"offset at the end", 0, info_size - 4, 8, ""},
      {"offset past the end", 0, info_size - 3, 8,
       format("skipping invalid relocation offset 0x%lx in section .debug_info\n", info_size - 3)},
      {"symbol index", 12, 0x7fff, 4, "skipping invalid relocation symbol index 0x7fff in section .debug_info\n"},
      {"type", 8, 0x7e, 4, "unable to apply unsupported reloc type 126 to section .debug_info\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from the untouched bytes keeps the damage of one case out of the next.
    std::string copy = bytes;
    // The first relocation of .rela.debug_info is a 4-byte R_X86_64_32.
    ASSERT_EQ(elf.relocs(*rela)[0].type, R_X86_64_32);
    put(copy, rela->offset + c.field, c.value, c.width);
    // The same bad type twice in a row is reported once.
    if (std::string(c.what) == "type") put(copy, rela->offset + 24 + c.field, c.value, c.width);
    std::string path = dir.write("bad.o", copy);
    Command_result r = hexlens({"-R", ".debug_info", path});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(contains(r.err, c.message)) << r.err;
      // First and last position agree only if the message occurs once. That it occurs at all was
      // checked just before.
      EXPECT_EQ(r.err.find(c.message), r.err.rfind(c.message)) << r.err;
    }
  }
}

TEST(Decompression, CompressedSectionsInflate) {
  Temp_dir dir;
  // The compression header is 24 bytes in 64-bit files and 12 in 32-bit ones; the two triples
  // cover both.
  for (const char* triple : {"x86_64-linux-gnu", "arm-linux-gnueabihf"}) {
    SCOPED_TRACE(triple);
    std::string name = std::string("plain-") + triple;
    std::string plain = compile_fixture(dir, triple, Lang::c, debug_source, name, {"-g"});
    std::string packed = compile_fixture(dir, triple, Lang::c, debug_source, name + "-z", {"-g", "-gz=zlib"});
    Elf_file elf = Elf_file::load(packed);
    // 0x800 is SHF_COMPRESSED. If the section had been stored plain, the dump below would match
    // without any inflating.
    ASSERT_TRUE(elf.section(".debug_abbrev")->flags & 0x800);
    // The uncompressed build supplies the expected bytes. The section pointer belongs to a
    // temporary Elf_file that lives until the end of this statement, so the expression cannot be
    // split without first giving that object a name.
    std::string inflated = Elf_file::load(plain).section_data(*Elf_file::load(plain).section(".debug_abbrev"));
    Command_result r = hexlens({"-z", "-x", ".debug_abbrev", packed});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nHex dump of section '.debug_abbrev':\n" + hex_lines(inflated, 0) + "\n");
    // Debug sections are inflated without -z.
    r = hexlens({"-wa", packed});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Rewrites the compressed .debug_info in the legacy form ("ZLIB" and a
// big-endian size before the zlib stream) under the name .zdebug_info. The
// name is made inside ".rela.debug_info", which becomes ".rel.zdebug_info".
std::string legacy_copy(const std::string& bytes, const Elf_file& elf) {
  // The file keeps its length and all other offsets stay valid, because the edits below overwrite
  // bytes in place. The field offsets used are those of 64-bit little-endian ELF.
  std::string copy = bytes;
  const Elf_section* info = elf.section(".debug_info");
  // The two bytes at 0x3e of the ELF header are the index of the section name table.
  const Elf_section* names = &elf.sections()[elf.read(0x3e, 2)];
  const uint64_t header = header_offset(elf, index_of(elf, info));
  // The 24-byte compression header gives way to 12 bytes, so the section shrinks by 12. A section
  // of 200 bytes has a 176-byte stream and becomes 188 bytes long. The old last 12 bytes stay in
  // the file, outside the new size.
  std::string legacy = "ZLIB" + std::string(8, '\0') + bytes.substr(info->offset + 24, info->size - 24);
  // The uncompressed size is 8 bytes into the old header and 4 bytes into the new one, right after
  // the magic. The last argument selects big-endian order.
  put(legacy, 4, elf.read(info->offset + 8, 8), 8, true);
  copy.replace(info->offset, legacy.size(), legacy);
  // With the flag still set, the section would be taken to begin with a standard compression
  // header.
  put(copy, header + 8, info->flags & ~uint64_t(0x800), 8);
  put(copy, header + 32, legacy.size(), 8);
  // Searching with the final zero byte matches the complete name. Writing ".z" over the "a." at
  // positions 4 and 5 keeps the length, so other names do not move, and the new name starts at
  // position 4.
  const size_t at = bytes.find(std::string(".rela.debug_info") + '\0', names->offset);
  copy.replace(at + 4, 2, ".z");
  put(copy, header, at + 4 - names->offset, 4);
  return copy;
}

TEST(Decompression, LegacyZlibSection) {
  Temp_dir dir;
  std::string plain = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, debug_source, "legacy", {"-g"});
  std::string packed = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, debug_source, "legacy-z", {"-g", "-gz=zlib"});
  const std::string bytes = test_support::read_file(packed);
  Elf_file elf(bytes);
  ASSERT_TRUE(elf.section(".debug_info")->flags & 0x800);
  std::string path = dir.write("legacy-form.o", legacy_copy(bytes, elf));
  Elf_file plain_elf = Elf_file::load(plain);
  std::string info = plain_elf.section_data(*plain_elf.section(".debug_info"));

  Command_result r = hexlens({"-z", "-x", ".zdebug_info", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The relocation section still points at this section by number, so renaming it does not remove
  // the NOTE line.
  EXPECT_EQ(r.out,
            "\nHex dump of section '.zdebug_info':\n NOTE: This section has relocations against it, but "
            "these have NOT been applied to this dump.\n" +
                hex_lines(info, 0) + "\n");
  // The debug display finds it by its compressed name.
  r = hexlens({"-wi", path});
  EXPECT_TRUE(contains(r.out, ".zdebug_info")) << r.out;
  EXPECT_FALSE(contains(r.out, "Unrecognized debug section")) << r.out;
}

TEST(Decompression, CorruptCompressionHeaders) {
  Temp_dir dir;
  std::string packed = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, debug_source, "corrupt-z", {"-g", "-gz=zlib"});
  const std::string bytes = test_support::read_file(packed);
  Elf_file elf(bytes);
  const Elf_section* abbrev = elf.section(".debug_abbrev");
  const uint64_t header = header_offset(elf, index_of(elf, abbrev));
  // This is the size field of the compression header, 8 bytes in, and not the size of the section.
  const uint64_t real_size = elf.read(abbrev->offset + 8, 8);

  // Offsets are absolute, so a case can hit the compression header, the stream or the section
  // header. An alignment of 3 is not a power of two. The stream starts at 24 with two zlib header
  // bytes, so 0xffff at 26 hits the first deflate block, whose type bits then hold the reserved
  // value 3. A section size of 20 is less than the 24-byte header.
  struct Case {
    const char* what;
    uint64_t offset, value;
    unsigned width;
    const char* dump_message;   // with -z -x
    const char* debug_message;  // with -wa
  } cases[] = {
      {"type", abbrev->offset, 2, 4, "section '.debug_abbrev' has unsupported compress type: 2\n",
       "section '.debug_abbrev' has unsupported compress type: 2\n"},
      {"alignment", abbrev->offset + 16, 3, 8, "compressed section '.debug_abbrev' is corrupted\n",
       "compressed section '.debug_abbrev' is corrupted\n"},
      // A claimed size far beyond what the stream can hold is refused before
      // anything that size is allocated.
      {"huge size", abbrev->offset + 8, uint64_t(1) << 46, 8, "Unable to decompress section .debug_abbrev\n",
       "Unable to decompress section .debug_abbrev\n"},
      {"size one too large", abbrev->offset + 8, real_size + 1, 8, "Unable to decompress section .debug_abbrev\n",
       "Unable to decompress section .debug_abbrev\n"},
      {"stream", abbrev->offset + 26, 0xffff, 2, "Unable to decompress section .debug_abbrev\n",
       "Unable to decompress section .debug_abbrev\n"},
      {"section too small", header + 32, 20, 8, "Compressed section is too small even for a compression header\n",
       "compressed section .debug_abbrev is too small to contain a compression header\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = bytes;
    put(copy, c.offset, c.value, c.width);
    std::string path = dir.write("corrupt.o", copy);
    Command_result r = hexlens({"-z", "-x", ".debug_abbrev", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.dump_message)) << r.err;
    r = hexlens({"-wa", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.debug_message)) << r.err;
  }

  // A compressed section that claims to hold nothing is shown empty.
  std::string copy = bytes;
  // The stream still holds data here; only the claimed size is 0, and that must not count as a
  // failure.
  put(copy, abbrev->offset + 8, 0, 8);
  Command_result r = hexlens({"-wa", dir.write("empty.o", copy)});
  EXPECT_EQ(r.status, 0) << r.err;
}

// ---- Notes ------------------------------------------------------------------

std::string hex_of(const std::string& bytes) {
  std::string out;
  // The unsigned loop variable keeps bytes from 0x80 up positive, so a byte always gives two
  // digits, such as 0a or ff.
  for (unsigned char c : bytes) out += format("%02x", c);
  return out;
}

// The build ID of a file as its own note section holds it.
std::string build_id_of(const Elf_file& elf) {
  const Elf_section* s = elf.section(".note.gnu.build-id");
  // This text cannot match a printed ID, so a file without the section fails the comparison with a
  // readable reason.
  if (!s) return "<no build id>";
  std::string data = elf.section_data(*s);
  uint64_t namesz = elf.read(s->offset, 4), descsz = elf.read(s->offset + 4, 4);
  // The description follows three 4-byte words and the owner name padded to 4 bytes. For "GNU" and
  // its zero byte that is 12 + 4 = 16. Only the first note of the section is read.
  return hex_of(data.substr(12 + trove::align_to(namesz, 4), descsz));
}

TEST(Notes, SystemFiles) {
  const std::string sysroot = test_support::aarch64_sysroot();
  for (std::string path :
       {sysroot + "/lib/libc.so.6", sysroot + "/lib/ld-linux-aarch64.so.1", std::string("/bin/true")}) {
    SCOPED_TRACE(path);
    Elf_file elf = Elf_file::load(path);
    Command_result r = hexlens({"-n", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out,
                         "\nDisplaying notes found in: .note.gnu.build-id\n"
                         "  Owner                 Data size\tDescription\n"
                         "  GNU                  0x00000014\tNT_GNU_BUILD_ID (unique build ID bitstring)\n"
                         "    Build ID: " +
                             build_id_of(elf) + "\n"))
        << r.out;
    // Not all files need to have this section. Its description starts at 16 with a word for the
    // system, so the three version numbers are at 20, 24 and 28; the words 3, 7 and 0 print as
    // 3.7.0.
    if (const Elf_section* tag = elf.section(".note.ABI-tag")) {
      std::string abi = format("%lu.", elf.read(tag->offset + 20, 4)) + format("%lu.", elf.read(tag->offset + 24, 4)) +
                        format("%lu", elf.read(tag->offset + 28, 4));
      EXPECT_TRUE(contains(r.out,
                           "  GNU                  0x00000010\tNT_GNU_ABI_TAG (ABI version tag)\n"
                           "    OS: Linux, ABI: " +
                               abi + "\n"))
          << r.out;
    }
    if (elf.section(".note.gnu.property")) EXPECT_TRUE(contains(r.out, "NT_GNU_PROPERTY_TYPE_0\n      Properties: "));
  }
}

TEST(Notes, PropertyNotesOfClangObjects) {
  Temp_dir dir;
  const char source[] = "int f(int x) { return x + 1; }\n";
  std::string arm = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "bti", {"-mbranch-protection=standard"});
  Command_result r = hexlens({"-n", arm});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the spelling and the blanks must agree with hexlens letter
  // for letter. The option turns on branch targets and return address signing, two feature bits
  // that make the 03.
  EXPECT_EQ(r.out,
            "\nDisplaying notes found in: .note.gnu.property\n"
            "  Owner                 Data size\tDescription\n"
            "  GNU                  0x00000010\tNT_GNU_PROPERTY_TYPE_0\n"
            "      Properties: <procesor-specific type 0xc0000000 data: 03 00 00 00 >\n");
  std::string x86 = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "cet", {"-fcf-protection"});
  // With -W the properties follow the note type on the same line, after a tab, instead of starting
  // a new one.
  r = hexlens({"-n", "-W", x86});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "  GNU                  0x00000010\tNT_GNU_PROPERTY_TYPE_0\t      Properties: x86 feature: "
                       "IBT, SHSTK\n"))
      << r.out;
}

// One note as assembler data: owner, type and description bytes.
struct Note_bytes {
  std::string owner;
  unsigned type;
  std::vector<unsigned> desc;  // bytes
};

// Sizes are written without padding, while the alignment directives pad the name and the
// description to 4 bytes. Owner "Acme" with three description bytes gives sizes 5 and 3 and takes
// 12 + 8 + 4 = 24 bytes.
std::string note_section(const std::string& name, const std::vector<Note_bytes>& notes) {
  std::string s = "\t.section " + name + ",\"a\",%note\n\t.p2align 2\n";
  for (const Note_bytes& n : notes) {
    // The name size includes the terminating zero, except that an empty owner has size 0 and no
    // name bytes at all.
    s += "\t.long " + std::to_string(n.owner.empty() ? 0 : n.owner.size() + 1) + ", " + std::to_string(n.desc.size()) +
         ", " + std::to_string(n.type) + "\n";
    if (!n.owner.empty()) s += "\t.asciz \"" + n.owner + "\"\n\t.p2align 2\n";
    for (unsigned b : n.desc) s += "\t.byte " + std::to_string(b) + "\n";
    s += "\t.p2align 2\n";
  }
  return s;
}

// Values are laid out low byte first, so 0x1234 becomes 34 12 00 00. Higher bytes beyond WIDTH are
// dropped, and WIDTH may be at most 8.
std::vector<unsigned> words(std::initializer_list<uint64_t> values, unsigned width = 4) {
  std::vector<unsigned> out;
  for (uint64_t v : values)
    for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<unsigned>((v >> (8 * i)) & 0xff));
  return out;
}

std::vector<unsigned> text_bytes(const std::string& text) {
  std::vector<unsigned> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

TEST(Notes, DescriptionDecoders) {
  struct Case {
    const char* what;
    std::vector<Note_bytes> notes;
    // Each text is searched for with a newline added, so it must reach the end of its output line
    // but may begin in the middle of one.
    std::vector<std::string> lines;
    bool wide = false;
  };
  // Three 8-byte addresses come first, then three zero-terminated strings of 5, 6 and 8 bytes.
  // That makes 24 + 19 = 43 bytes, the 0x2b expected below.
  std::vector<unsigned> stapsdt = words({0x1000, 0x2000, 0x3000}, 8);
  for (const char* s : {"prov", "probe", "-4@%edi"})
    for (unsigned b : text_bytes(s)) stapsdt.push_back(b);
  std::vector<unsigned> ident = words({799000000});
  // A property is a type, a data size and the data, padded to 8 bytes. Type 1 has an 8-byte value,
  // added next.
  std::vector<unsigned> properties = words({1, 8});
  for (unsigned b : words({0x800000}, 8)) properties.push_back(b);
  // Type 2 has no data. The last property claims 2 bytes, so only ab 00 is shown; the rest of that
  // word and the final 0 are padding.
  for (unsigned b : words({2, 0, 0xe0000001, 2, 0xab, 0})) properties.push_back(b);

  // The build attribute owner is written as two literals because a hex escape takes in all hex
  // digits that follow: joined, \x01 would swallow the 3 of "3p4".
  const std::vector<Case> cases = {
      {"stack size and no-copy properties",
       {{"GNU", 5, properties}},
       {"      Properties: stack size: 0x800000", "\tno copy on protected ",
        "\t<application-specific type 0xe0000001 data: ab 00 >"}},
      {"NetBSD ident with three numbers", {{"NetBSD", 1, ident}}, {"  NetBSD\t\t0x00000004\tIDENT 799000000 (7.99.0)"}},
      {"stapsdt probe",
       {{"stapsdt", 3, stapsdt}},
       {"  stapsdt              0x0000002b\tNT_STAPSDT (SystemTap probe descriptors)", "    Provider: prov",
        "    Name: probe", "    Location: 0x0000000000001000, Base: 0x0000000000002000, Semaphore: 0x0000000000003000",
        "    Arguments: -4@%edi"}},
      {"unknown owner on one line",
       {{"Acme", 9, {1, 2, 3}}},
       {"  Acme                 0x00000003\tUnknown note type: (0x00000009)\t   description data: 01 02 03 "},
       true},
      {"short ABI tag", {{"GNU", 1, {1, 2}}}, {"    <corrupt GNU_ABI_TAG>"}},
      {"empty owner", {{"", 1, {}}}, {"  (NONE)               0x00000000\tNT_VERSION (version)"}},
      {"build attribute",
       {{"GA$\x01"
         "3p4",
         0x100, words({0x40}, 8)}},
       {"  GA$<version>3p4 0x00000008\tNT_GNU_BUILD_ATTRIBUTE_OPEN\n    Applies from offset 0x40 (file: <no symbol "
        "found>)"}},
  };
  Temp_dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string object =
        compile_fixture(dir, "x86_64-linux-gnu", Lang::assembler, note_section(".note.case", c.notes), "note");
    std::vector<std::string> args{"-n", object};
    if (c.wide) args.insert(args.begin(), "-W");
    Command_result r = hexlens(args);
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(r.out, line + "\n")) << r.out << r.err;
  }
}

TEST(Notes, CorruptNotes) {
  const std::string libc = test_support::aarch64_sysroot() + "/lib/libc.so.6";
  const std::string bytes = test_support::read_file(libc);
  Elf_file elf(bytes);
  const Elf_section* id = elf.section(".note.gnu.build-id");
  ASSERT_NE(id, nullptr);
  const uint64_t header = header_offset(elf, index_of(elf, id));
  // The build ID section is 12 + 4 + 20 = 36 bytes, which leaves 24 after the note header, the
  // hexadecimal 18 in the first message. A section of 8 bytes cannot hold even the 12-byte note
  // header.
  struct Case {
    const char* what;
    uint64_t offset, value;
    unsigned width;
    std::string message;
  } cases[] = {
      {"name size", id->offset, 0x1000, 4,
       "Corrupt note: name size is too big: (got: 1000, expected no more than: 18)\n"},
      {"description size", id->offset + 4, 0xfffffff0, 4,
       "note with invalid namesz and/or descsz found at offset 0x0\n"},
      {"section size", header + 32, 8, 8, "Corrupt note: only 8 bytes remain, not enough for a full note\n"},
  };
  Temp_dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string copy = bytes;
    put(copy, c.offset, c.value, c.width);
    Command_result r = hexlens({"-n", dir.write("libc.so", copy)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    // The walk goes on with the next note section.
    EXPECT_TRUE(contains(r.out, "Displaying notes found in: .note.ABI-tag\n"));
  }

  // Without section headers the notes come from the PT_NOTE segments.
  std::string copy = bytes;
  // Clearing the table offset at 0x28 and the entry count at 0x3c hides the section headers. The
  // program headers are left as they were.
  put(copy, 0x28, 0, 8);
  put(copy, 0x3c, 0, 2);
  Command_result r = hexlens({"-n", dir.write("headless.so", copy)});
  EXPECT_EQ(r.status, 0) << r.err;
  // The expected offsets and sizes come from the undamaged file. Headings now name a file offset,
  // as there are no section names to show.
  for (const test_support::Elf_segment& p : elf.segments())
    if (p.type == PT_NOTE)
      EXPECT_TRUE(contains(r.out, format("\nDisplaying notes found at file offset 0x%08lx", p.offset) +
                                      format(" with length 0x%08lx:\n", p.filesz)))
          << r.out;
  // The expected ID is read through the section table of the original, while hexlens has to find
  // it through a segment.
  EXPECT_TRUE(contains(r.out, "    Build ID: " + build_id_of(elf) + "\n"));
}

}  // namespace
