// dissect end to end: the section, symbol, relocation and contents displays
// of clang objects and of the Debian AArch64 C library, checked against the
// test harness's own ELF reading; the command line's messages and statuses;
// the DWARF and stabs dumps; damaged inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Elf_file;
using test_support::Temp_dir;

// Takes the arguments by value, so putting the program's path in front leaves the caller's list as
// it was. The C locale keeps the messages in the form that the tests search for.
test_support::Command_result dissect(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path("dissect"));
  return test_support::run(args, "", {"LC_ALL=C"});
}

// getline drops the newlines, and a newline at the very end adds no empty last line. Blank lines
// inside the text stay as empty strings, so callers must check for words before they index them.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs of blanks and tabs count as one separator, so the column numbers used below do not depend
// on padding. A blank line gives an empty vector.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// stoull stops at the first character that is no hex digit and throws when there is none at the
// start. A row that is taken apart wrongly can thus end the test with an exception.
uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// Small, but it fills the tables: a call to an undefined function for a CALL26 relocation,
// initialized data, a constant array, a thread-local variable, and two functions so that one lies
// at a nonzero offset in .text.
const char* c_fixture = R"(
extern int extern_value(int);
int counter = 3;
static const char message[] = "hello, tables";
__thread int per_thread = 1;
int bump(int x) { return extern_value(x) + counter + message[x]; }
int main(int argc, char** argv) { (void)argv; return bump(argc); }
)";

// -h -w: every listed section has the harness's size, address, offset and
// alignment; -t: every symbol its value and size; -r: every relocation its
// offset, in file order.
void check_tables(const std::string& path, bool dynamic) {
  Elf_file elf = Elf_file::load(path);
  auto r = dissect({"-h", "-w", dynamic ? "-T" : "-t", path});
  ASSERT_EQ(r.status, 0) << r.err;
  // The pointers lead into elf's own section list, so elf must outlive the map. Where a name
  // occurs twice, the later section wins.
  std::map<std::string, const test_support::Elf_section*> by_name;
  for (const auto& s : elf.sections()) by_name[s.name] = &s;
  bool in_sections = false, in_symbols = false;
  unsigned section_lines = 0, symbol_lines = 0;
  std::set<std::string> symbol_names;
  // 11 is SHT_DYNSYM and 2 is SHT_SYMTAB, matching the choice between -T and -t above.
  for (const auto& s : elf.symbols(dynamic ? 11 : 2))
    if (!s.name.empty()) symbol_names.insert(s.name);
  // One pass over the output. The two headings switch the state, so a row is read as a section or
  // as a symbol according to the last heading seen.
  for (const std::string& line : lines_of(r.out)) {
    if (line == "Sections:") {
      in_sections = true;
      continue;
    }
    if (line == "SYMBOL TABLE:" || line == "DYNAMIC SYMBOL TABLE:") {
      in_sections = false;
      in_symbols = true;
      continue;
    }
    auto w = words_of(line);
    if (in_sections && !w.empty() && w[0] != "Idx") {
      // The words are index, name, size, VMA, LMA, file offset and alignment. This holds only
      // under -w: without it the flags take a line of their own, which would be read as another
      // section.
      ASSERT_GE(w.size(), 7u) << line;
      auto it = by_name.find(w[1]);
      ASSERT_NE(it, by_name.end()) << line;
      const auto& s = *it->second;
      EXPECT_EQ(hex(w[2]), s.type == SHT_NOBITS ? s.size : s.size) << line;
      EXPECT_EQ(hex(w[3]), s.addr) << line;
      EXPECT_EQ(hex(w[5]), s.offset) << line;
      // The alignment is printed as a power, such as 2**3. Dropping the first three characters
      // leaves the exponent 3, so align is 8.
      uint64_t align = 1ull << std::stoul(w[6].substr(3));
      // ELF lets a section give 0 as well as 1 for no alignment, and dissect prints both as 2**0.
      EXPECT_EQ(align, s.addralign ? s.addralign : 1) << line;
      ++section_lines;
    }
    if (in_symbols && w.size() >= 5) {
      // address, binding..., section, size, name (with any version)
      std::string name = w.back();
      size_t at = name.find('@');
      // Cuts a version off the name, so foo@V becomes foo. A name that begins with @ is left
      // whole, as cutting it would leave nothing.
      if (at != std::string::npos && at > 0) name = name.substr(0, at);
      // In a symbol row a tab stands between the section and the size. The words before it vary in
      // number with the flags, so the size is taken as the first word after the tab and not by its
      // index.
      if (line.find('\t') == std::string::npos) continue;
      std::string after_tab = line.substr(line.find('\t') + 1);
      uint64_t size = hex(words_of(after_tab)[0]);
      bool found = false;
      // One matching symbol is enough, since local names may repeat. The size must agree in each
      // case. A section symbol may differ in name, because its ELF entry usually has none, and a
      // thread-local symbol may differ in value.
      for (const auto& s : elf.symbols(dynamic ? 11 : 2))
        if ((s.name == name || s.type() == STT_SECTION) && s.size == size &&
            (s.value == hex(w[0]) || s.type() == STT_TLS))
          found = true;
      EXPECT_TRUE(found) << line;
      ++symbol_lines;
    }
  }
  // Without these counts, output in which no row was recognized would pass, as the checks in the
  // loop would not have run.
  EXPECT_GT(section_lines, 3u);
  EXPECT_GT(symbol_lines, 3u);
}

// The -s lines of BYTES at ADDRESS: the address in the width of the
// widest of the first and last addresses (at least 4 digits), four groups of
// four octets, and the text.
std::string contents_lines(const std::string& bytes, uint64_t address) {
  // snprintf returns the number of characters written, which here is the number of hex digits.
  auto digits = [](uint64_t v) {
    char b[32];
    return int(snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v)));
  };
  // With 14 bytes at address 0 the last address is 0xd, one digit, so the minimum of 4 applies. A
  // section that ends at 0x12345 gets 5 digits on each row, including rows whose address is
  // shorter.
  int width = std::max({digits(address), digits(address + bytes.size() - 1), 4});
  std::string out;
  char buffer[32];
  for (size_t at = 0; at < bytes.size(); at += 16) {
    snprintf(buffer, sizeof buffer, " %0*llx ", width, static_cast<unsigned long long>(address + at));
    out += buffer;
    std::string text;
    // Always runs over 16 places, so a short last row is padded and its text starts in the same
    // column. The 14 bytes of "hello, tables" with its zero give 68656c6c 6f2c2074 61626c65 7300,
    // four blanks for the two missing bytes, and the text with a dot for the zero.
    for (size_t j = at; j < at + 16; ++j) {
      if (j < bytes.size()) {
        snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(bytes[j]));
        out += buffer;
        unsigned char c = static_cast<unsigned char>(bytes[j]);
        text += c >= 0x20 && c < 0x7f ? char(c) : '.';
      } else {
        out += "  ";
        text += ' ';
      }
      // The gap depends on the address and not on the place in the row. From address 4 the gaps
      // come after 7, 0xb, 0xf and 0x13; from address 2 the first group would hold only two bytes.
      if ((address + j) % 4 == 3) out += ' ';
    }
    out += " " + text + "\n";
  }
  return out;
}

// Tests an unlinked object, where sections start at address 0 and the relocations are still there
// to be listed.
TEST(DissectTables, HeadersSymbolsAndRelocationsOfAClangObject) {
  Temp_dir dir;
  std::string obj =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, c_fixture, "t", {"-O2"});
  // A failed ASSERT in check_tables returns only from that function. The failure is recorded, and
  // this test goes on with the relocations.
  check_tables(obj, false);

  Elf_file elf = Elf_file::load(obj);
  auto r = dissect({"-r", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // Relocations of .text, in the file's order, with their offsets.
  const test_support::Elf_section* rela = elf.section(".rela.text");
  ASSERT_NE(rela, nullptr);
  std::vector<uint64_t> expected;
  // Kept in a vector and not in a set, so the comparison below covers the order of the rows and
  // any repeated offset as well.
  for (const auto& rel : elf.relocs(*rela)) expected.push_back(rel.offset);
  std::vector<uint64_t> shown;
  bool in_text = false;
  for (const std::string& line : lines_of(r.out)) {
    if (line.rfind("RELOCATION RECORDS FOR [", 0) == 0) {
      // Each heading sets the flag anew, so rows for another section, such as .eh_frame, are left
      // out even when they follow those of .text.
      in_text = line == "RELOCATION RECORDS FOR [.text]:";
      continue;
    }
    auto w = words_of(line);
    if (in_text && w.size() >= 3 && w[0] != "OFFSET") {
      shown.push_back(hex(w[0]));
      EXPECT_EQ(w[1].rfind("R_AARCH64_", 0), 0u) << line;
    }
  }
  EXPECT_EQ(shown, expected);
  EXPECT_NE(r.out.find("R_AARCH64_CALL26  extern_value\n"), std::string::npos) << r.out;

  // Without -w each entry takes two lines, the flags on the second.
  auto narrow = dissect({"-h", obj});
  EXPECT_NE(narrow.out.find("\n                  CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE\n"), std::string::npos)
      << narrow.out;
  // The heading is matched with its exact spacing, which check_tables cannot see because it splits
  // lines into words.
  EXPECT_NE(narrow.out.find("Idx Name          Size      VMA               LMA               File off  Algn\n"),
            std::string::npos);
}

// Covers what a small object cannot: dynamic symbols with versions, nonzero section addresses, and
// relocations spread over more than one table.
TEST(DissectTables, TheCLibraryAgreesWithTheHarness) {
  const std::string libc = test_support::aarch64_sysroot() + "/lib/libc.so.6";
  check_tables(libc, true);
  Elf_file elf = Elf_file::load(libc);
  auto r = dissect({"-R", libc});
  ASSERT_EQ(r.status, 0) << r.err;
  // -R shows the relocations that are loaded with the library, hence the SHF_ALLOC test. The rows
  // are counted over all such tables together, not matched one by one.
  size_t expected = 0;
  for (const auto& s : elf.sections())
    if (s.type == SHT_RELA && (s.flags & SHF_ALLOC)) expected += elf.relocs(s).size();
  size_t shown = 0;
  for (const std::string& line : lines_of(r.out))
    if (line.find(" R_AARCH64_") != std::string::npos) ++shown;
  EXPECT_EQ(shown, expected);
  // The contents of a section at a high address.
  const auto* rodata = elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  auto s = dissect({"-s", "-j", ".rodata", libc});
  ASSERT_EQ(s.status, 0) << s.err;
  // The harness supplies both the bytes and the address, so the expected text owes nothing to
  // dissect. On a mismatch no output is printed, as it would be the whole section.
  EXPECT_NE(s.out.find("Contents of section .rodata:\n" + contents_lines(elf.section_data(*rodata), rodata->addr)),
            std::string::npos);
}

TEST(DissectTables, ContentsDumpMatchesTheBytes) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, c_fixture, "t");
  Elf_file elf = Elf_file::load(obj);
  const auto* rodata = elf.section(".rodata");
  ASSERT_NE(rodata, nullptr);
  std::string bytes = elf.section_data(*rodata);
  auto r = dissect({"-s", "-j", ".rodata", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // Sections of an unlinked object have address 0, so the rows are numbered from there.
  std::string expected = "Contents of section .rodata:\n" + contents_lines(bytes, 0);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // A range inside the section.
  auto part = dissect({"-s", "-j", ".rodata", "--start-address=4", "--stop-address=9", obj});
  char line[64];
  // The stop address is exclusive: 4 to 9 shows the five bytes at 4 to 8. The row starts at 4
  // itself and is not rounded down to a multiple of 16.
  snprintf(line, sizeof line, " 0004 %02x%02x%02x%02x %02x", (unsigned char)bytes[4], (unsigned char)bytes[5],
           (unsigned char)bytes[6], (unsigned char)bytes[7], (unsigned char)bytes[8]);
  // The blanks are 22 for the eleven missing bytes, 3 for the gaps after 0xb, 0xf and 0x13, and 1
  // before the text. The text is five characters, padded with eleven blanks to 16. The bytes can
  // be copied as they are because "o, ta" is printable.
  std::string wanted =
      std::string(line) + std::string(22 + 3 + 1, ' ') + bytes.substr(4, 5) + std::string(11, ' ') + "\n";
  EXPECT_NE(part.out.find(wanted), std::string::npos) << part.out << "\n" << wanted;
}

// The relocation type of every row of dissect -r, in the viewer's spelling:
// a type without a name shows as its number, which the viewer shows as
// "unrecognized: " and the number in hex. Names are cut to the viewer's wide
// column of 22.
std::multiset<std::string> dissect_reloc_types(const std::string& out) {
  // A multiset forgets the order of the rows but keeps their number, so a type shown once too
  // often by either tool is still noticed.
  std::multiset<std::string> types;
  bool in_records = false;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("RELOCATION RECORDS FOR [", 0) == 0) {
      in_records = true;
      continue;
    }
    auto w = words_of(line);
    // Skips the lines before the first heading, blank lines and the column titles. What is left
    // has the offset first and the type second.
    if (!in_records || w.size() < 2 || w[0] == "OFFSET") continue;
    std::string type = w[1];
    if (type.find_first_not_of("0123456789") == std::string::npos) {
      char buffer[32];
      // A type printed as 27 becomes "unrecognized: 1b", since one tool writes decimal and the
      // other hex.
      snprintf(buffer, sizeof buffer, "unrecognized: %llx", std::stoull(type));
      type = buffer;
    }
    // Longer names have to lose their end as they do in the viewer: R_AARCH64_ADR_PREL_PG_HI21, at
    // 26 characters, is compared as R_AARCH64_ADR_PREL_PG_.
    types.insert(type.substr(0, 22));
  }
  return types;
}

// The type column of every row of hexlens -rW.
std::multiset<std::string> hexlens_reloc_types(const std::string& out, bool is64) {
  std::multiset<std::string> types;
  // The type column follows the offset, two blanks, the info field and one blank: 2 * 16 + 3 = 35
  // for 64-bit files and 2 * 8 + 3 = 19 for 32-bit ones.
  const size_t digits = is64 ? 16 : 8, at = 2 * digits + 3;
  for (const std::string& line : lines_of(out)) {
    // A row is known by its offset: the first character that is no hex digit stands right after 8
    // or 16 of them. Titles and headings fail this test.
    if (line.size() <= at || line.find_first_not_of("0123456789abcdef") != digits) continue;
    std::string field = line.substr(at, 22);
    // The unnamed form is 21 wide: 14 characters for "unrecognized: " and 7 for the number.
    // Reading 22 could take in a character of the next column.
    if (field.rfind("unrecognized:", 0) == 0) field = line.substr(at, 21);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    // The padding has been removed by now, as the types from dissect come from split words and
    // have none.
    types.insert(field);
  }
  return types;
}

// dissect and hexlens name the relocations of one object alike, including
// the MSP430 objects whose header flags or OS/ABI choose the EABI numbering
// (the same clang object, with the header bytes changed).
TEST(DissectTables, RelocationNamesAgreeWithTheViewer) {
  Temp_dir dir;
  const std::string source =
      "extern int x; extern char c; extern void f(void); int *p = &x; char *q = &c;\n"
      "void g(void) { f(); x++; c = 1; }\n";
  // Each case changes at most one header byte of an otherwise unchanged object. The rows for
  // msp430 show the effect: unchanged it must show R_MSP430_16_BYTE, and either change alone must
  // bring up an R_MSP430X_ name.
  struct Case {
    const char* triple;
    int flags_byte;        // the machine byte of e_flags to write, or -1
    int osabi;             // the OS/ABI byte to write, or -1
    const char* one_name;  // a name the object must show, or null
  } cases[] = {
      {"aarch64-linux-gnu", -1, -1, "R_AARCH64_CALL26"},
      {"x86_64-linux-gnu", -1, -1, "R_X86_64_PLT32"},
      {"riscv64", -1, -1, "R_RISCV_HI20"},
      {"msp430", -1, -1, "R_MSP430_16_BYTE"},
      {"msp430", 45, -1, "R_MSP430X_PCR20_EXT_SR"},
      {"msp430", -1, 0, "R_MSP430X_PCR20_EXT_SR"},
      {"hexagon", -1, -1, nullptr},  // no names: both show the numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.triple) + " " + std::to_string(c.flags_byte) + " " + std::to_string(c.osabi));
    std::string obj = test_support::compile_fixture(dir, c.triple, test_support::Lang::c, source, c.triple, {"-O1"});
    std::string bytes = test_support::read_file(obj);
    Elf_file elf = Elf_file::load(obj);
    // e_flags lies at offset 48 in a 64-bit ELF header and at 36 in a 32-bit one. Writing its
    // first byte sets the lowest one only in little-endian files, so a big-endian triple added to
    // the cases would need another offset.
    if (c.flags_byte >= 0) bytes[elf.is64() ? 48 : 36] = char(c.flags_byte);  // little-endian e_flags
    // Byte 7 of the identification is the OS/ABI. It is a single byte at the same place in both
    // classes, so neither class nor byte order matters.
    if (c.osabi >= 0) bytes[7] = char(c.osabi);
    std::string path = dir.write("changed.o", bytes);
    auto d = dissect({"-r", path});
    ASSERT_EQ(d.status, 0) << d.err;
    auto h = test_support::run({test_support::program_path("hexlens"), "-rW", path}, "", {"LC_ALL=C"});
    ASSERT_EQ(h.status, 0) << h.err;
    std::multiset<std::string> shown = dissect_reloc_types(d.out);
    // Two empty sets would compare equal, so this makes sure that rows were really read.
    EXPECT_GE(shown.size(), 3u) << d.out;
    EXPECT_EQ(shown, hexlens_reloc_types(h.out, elf.is64())) << d.out << h.out;
    if (c.one_name) EXPECT_GT(shown.count(c.one_name), 0u) << d.out;
  }
}

TEST(DissectCommandLine, StatusesAndMessages) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, c_fixture, "t");
  std::string junk = dir.write("junk", "not an object file at all");
  std::string empty = dir.write("empty", "");
  // 100 bytes keep the whole 64-byte ELF header but not the section headers it points to. The file
  // is therefore recognized as ELF and reported as truncated, unlike junk.
  std::string cut = dir.write("cut.o", test_support::read_file(obj).substr(0, 100));
  // The statuses follow one scheme: 2 for a call without any display option, 1 for an error, 0 for
  // success, even when a message is printed, as for -P. When start and stop addresses clash, the
  // message depends on which option comes second.
  struct Case {
    std::vector<std::string> args;
    int status;
    // Matched as a substring. An empty part is found in any text, so it asks nothing of that
    // stream; the same goes for out_part.
    std::string err_part;  // in standard error
    std::string out_part;  // in standard output
  } cases[] = {
      {{obj}, 2, "At least one of the following switches must be given", ""},
      {{"-H"}, 0, "", "The following switches are optional"},
      {{"-h", dir.file("missing")}, 1, "No such file", ""},
      {{"-h", junk}, 1, "file format not recognized", ""},
      // An empty or cut-off file is named with the reason, whatever the display.
      {{"-h", empty}, 1, "'" + empty + "': file is empty", ""},
      {{"-s", empty}, 1, "'" + empty + "': file is empty", ""},
      {{"-d", empty}, 1, "'" + empty + "': file is empty", ""},
      {{"-x", empty}, 1, "'" + empty + "': file is empty", ""},
      {{"-x", cut}, 1, cut + ": file truncated", ""},
      {{"-h", "-j", ".nosuch", obj},
       1,
       "section '.nosuch' mentioned in a -j option, but not found in any input file",
       ""},
      // Each name that no input has is reported, even beside one that exists.
      {{"-h", "-j", ".text", "-j", ".nosuch", obj}, 1, "section '.nosuch' mentioned", " .text "},
      {{"-h", "--start-address=0x10", "--stop-address=0x10", obj},
       1,
       "the stop address should be after the start address",
       ""},
      {{"-h", "--stop-address=0x10", "--start-address=0x20", obj},
       1,
       "the start address should be before the end address",
       ""},
      {{"-h", "--start-address=12k", obj}, 1, "--start-address: bad number: 12k", ""},
      {{"-d", "--insn-width=0", obj}, 1, "instruction width must be positive", ""},
      {{"-d", "--prefix-strip=-1", obj}, 1, "prefix strip must be non-negative", ""},
      {{"-d", "-EX", obj}, 1, "unrecognized -E option", ""},
      {{"-d", "--endian=middle", obj}, 1, "unrecognized --endian type `middle'", ""},
      {{"-d", "--endian=", "-j", ".nothing", obj}, 1, "mentioned in a -j option", ""},
      {{"-d", "-m", "pdp11", obj}, 1, "can't use supplied machine pdp11", ""},
      {{"--demangle=nosuch", "-t", obj}, 1, "unknown demangling style `nosuch'", ""},
      {{"-P", "x", obj}, 0, "option -P/--private not supported by this file", ""},
      {{"-f", obj},
       0,
       "",
       "architecture: aarch64, flags 0x00000031:\nHAS_RELOC, HAS_SYMS, HAS_LOCALS\nstart address 0x"},
      {{"-T", obj}, 1, "not a dynamic object", ""},
      {{"--version"}, 0, "", "dissect"},
      {{"@" + dir.write("args", "-f " + obj + "\n")}, 0, "", "architecture: aarch64"},
  };
  for (const Case& c : cases) {
    auto r = dissect(c.args);
    // EXPECT is used so that one failing command does not hide the results of the others; the
    // command is printed with each failure.
    EXPECT_EQ(r.status, c.status) << r.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.command << "\n" << r.err;
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.command << "\n" << r.out;
  }
  // No file operand: a.out in the current directory.
  auto none = test_support::run(
      {"sh", "-c", "cd \"$0\" && cp t.o a.out && exec \"$1\" -h", dir.path(), test_support::program_path("dissect")});
  // The shell takes the first operand after the script as $0, here the directory, and the program
  // as $1. exec replaces the shell, so the status is that of dissect itself.
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("a.out:     file format elf64-littleaarch64"), std::string::npos) << none.out;
}

TEST(DissectCommandLine, ArchivesAndNesting) {
  Temp_dir dir;
  std::string a =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int a1(void){return 1;}", "a1");
  std::string b =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int b1(void){return 2;}", "b1");
  std::string ar = test_support::require_tool("llvm-ar");
  std::string lib = dir.file("lib.a");
  // The archive is built with both members in this order. Each must then appear under the
  // archive's name with its own in parentheses.
  ASSERT_EQ(test_support::run({ar, "rc", lib, a, b}).status, 0);
  auto r = dissect({"-t", lib});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("In archive " + lib + ":\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(lib + "(a1.o):     file format elf64-littleaarch64"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(lib + "(b1.o):     file format elf64-littleaarch64"), std::string::npos) << r.out;
  // The name at the end of a line shows that the symbols of the second member were listed too, and
  // not just its heading.
  EXPECT_NE(r.out.find(" b1\n"), std::string::npos);
}

TEST(DissectDebug, StabsSectionsShareOneStringTable) {
  Temp_dir dir;
  // A header entry (type 0) opens a string block of the size in its value;
  // .stab.1 continues the string offsets where .stab left them.
  std::string s = dir.write("st.s", R"(
	.section .stab,"",%progbits
	.long 1
	.byte 0, 0
	.short 2
	.long 12
	.long 1
	.byte 0x24, 0
	.short 5
	.long 0x1000
	.long 200
	.byte 0x44, 0
	.short 7
	.long 0x10
	.section .stab.1,"",%progbits
	.long 1
	.byte 0, 0
	.short 1
	.long 6
	.long 1
	.byte 0x64, 1
	.short 0
	.long 0x20
	.section .stabstr,"",%progbits
	.asciz "a.c"
	.asciz "main"
	.asciz "x"
	.asciz "b.c"
	.asciz "c"
)");
  std::string obj = dir.file("st.o");
  ASSERT_EQ(test_support::run({test_support::require_tool("clang"), "--target=aarch64-linux-gnu", "-fintegrated-as",
                               "-c", s, "-o", obj})
                .status,
            0);
  auto r = dissect({"-G", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  // The strings of .stab start at 0, so index 1 falls inside "a.c" and gives ".c". Its header
  // value 12 moves the base for .stab.1, where index 1 means offset 13, the last letter of "b.c".
  // Index 200 is beyond the 17 bytes of the table and shows as *. The header entries are numbered
  // -1.
  EXPECT_NE(r.out.find("Contents of .stab section:\n\n"
                       "Symnum n_type n_othr n_desc n_value  n_strx String\n\n"
                       "-1     HdrSym 0      2      000000000000000c 1     \n"
                       "0      FUN    0      5      0000000000001000 1      .c\n"
                       "1      SLINE  0      7      0000000000000010 200    *\n\n"
                       "Contents of .stab.1 section:\n\n"
                       "Symnum n_type n_othr n_desc n_value  n_strx String\n\n"
                       "-1     HdrSym 0      1      0000000000000006 1     \n"
                       "0      SO     1      0      0000000000000020 1      c\n"),
            std::string::npos)
      << r.out;
  // The other pairs are looked for and reported absent.
  EXPECT_EQ(r.out.find("No .stab.exclstr section present"), std::string::npos);
}

TEST(DissectDebug, DwarfDisplaysOfARelocatableObject) {
  Temp_dir dir;
  // DWARF 4 is asked for because names are then stored as offsets into .debug_str, the form that
  // the check for "indirect string" expects.
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, c_fixture, "g",
                                                  {"-g", "-gdwarf-4"});
  auto r = dissect({"-W", obj});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Contents of the .debug_abbrev section:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Contents of the .debug_info section:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DW_AT_name        : (indirect string, offset: 0x"), std::string::npos) << r.out;
  // Registers go by their AArch64 names.
  EXPECT_NE(r.out.find("(DW_OP_reg29 (x29))"), std::string::npos) << r.out;
  // The second function's address is a relocation's addend: it shows
  // applied, not as zero. Only the display asked for runs.
  auto info = dissect({"--dwarf=info", obj});
  EXPECT_EQ(info.out.find("Contents of the .debug_abbrev section:"), std::string::npos);
  EXPECT_NE(info.out.find("DW_AT_low_pc      : 0x"), std::string::npos) << info.out;
  size_t bump = info.out.find(": bump");
  size_t main_name = info.out.find(": main");
  ASSERT_NE(bump, std::string::npos);
  ASSERT_NE(main_name, std::string::npos);
  // Searches backwards from main's name, as the address stands before the name in its entry. The
  // check that it lies after bump makes sure that it is not the address from bump's entry.
  size_t low = info.out.rfind("DW_AT_low_pc      : ", main_name);
  ASSERT_NE(low, std::string::npos);
  ASSERT_GT(low, bump);
  // The label takes 20 characters and "0x0" with its newline 4, so 24 characters cover a zero
  // address exactly. Including the newline keeps an address that merely starts with 0 from
  // matching.
  EXPECT_NE(info.out.substr(low, 24), "DW_AT_low_pc      : 0x0\n") << info.out.substr(low, 40);
  // -g has no generic debugging reader here: it shows the DWARF instead.
  auto g = dissect({"-g", obj});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find("Contents of the .debug_info section:"), std::string::npos);
}

// A call-frame LEB128 too large for the 32-bit field it fills is damage in
// the section: both tools name the section and the value's offset in it,
// and end with status 1.
TEST(DissectDebug, AnOversizedFrameLebIsAnInputError) {
  Temp_dir dir;
  // Everything in the entry before the first LEB128 field: length, CIE id, version and an empty
  // augmentation string. .Lend is set after the body of each case, so the length is right whatever
  // the body holds.
  const std::string cie_head =
      "  .section .debug_frame,\"\",@progbits\n  .4byte .Lend - .Lid\n.Lid:\n  .4byte 0xffffffff\n"
      "  .byte 1\n  .asciz \"\"\n";
  const std::string too_big = "  .byte 0x80, 0x80, 0x80, 0x80, 0x10\n";  // 2^32
  struct Case {
    const char* what;
    // The last case ends in four bytes of 0xff and one of 0x7f, which makes 5 * 7 = 35 one bits,
    // the 0x7ffffffff in its message.
    std::string body;
    // The offsets follow from the layout: length at 0, id at 4, version at 8 and the string's zero
    // at 9 put the first factor at 0xa. One byte for it puts the second at 0xb. With the return
    // register at 0xc and the opcode at 0xd, the operand is at 0xe.
    const char* message;
  } cases[] = {
      {"code alignment factor", too_big + "  .sleb128 -8\n  .byte 30\n",
       "LEB value (0x100000000) at offset 0xa in section .debug_frame is too large for its field\n"},
      {"data alignment factor", "  .uleb128 1\n" + too_big + "  .byte 30\n",
       "LEB value (0x100000000) at offset 0xb in section .debug_frame is too large for its field\n"},
      {"DW_CFA_def_cfa_offset", "  .uleb128 1\n  .sleb128 -8\n  .byte 30\n  .byte 0x0e, 0xff, 0xff, 0xff, 0xff, 0x7f\n",
       "LEB value (0x7ffffffff) at offset 0xe in section .debug_frame is too large for its field\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string object = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                                             cie_head + c.body + ".Lend:\n", "leb");
    // Both tools run on the same object and must meet the same expectations, so a change in
    // wording has to be made for both.
    for (const auto& r :
         {dissect({"-Wf", object}), test_support::run({test_support::program_path("hexlens"), "-wf", object})}) {
      EXPECT_EQ(r.status, 1) << r.command;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.command << "\n" << r.err;
      EXPECT_EQ(r.err.find("Internal error"), std::string::npos) << r.err;
      // The line for the CIE must still be printed, though the entry turns out to be damaged.
      EXPECT_NE(r.out.find("ffffffff CIE\n"), std::string::npos) << r.out;
    }
  }
}

TEST(DissectCommandLine, ArchiveNestingHasALimit) {
  Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                  "int leaf(void){return 1;}", "leaf");
  std::string ar = test_support::require_tool("llvm-ar");
  // Archive 0 holds the object; archive n holds archive n-1.
  std::string inner = obj;
  std::vector<std::string> archives;
  // Runs to 101 inclusive and so makes 102 archives, enough for one at the limit and one beyond
  // it. The S in the ar command leaves out the symbol index.
  for (int n = 0; n <= 101; ++n) {
    std::string a = dir.file("n" + std::to_string(n) + ".a");
    ASSERT_EQ(test_support::run({ar, "rcS", a, inner}).status, 0);
    archives.push_back(a);
    inner = a;
  }
  // The outermost of 101 archives puts the innermost at depth 100.
  auto deep = dissect({"-h", archives[100]});
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_NE(deep.out.find("(leaf.o):     file format elf64-littleaarch64"), std::string::npos);
  // One more level puts archive 0 at depth 101, which is refused with an error status.
  auto deeper = dissect({"-h", archives[101]});
  EXPECT_EQ(deeper.status, 1);
  EXPECT_NE(deeper.err.find("Archive nesting is too deep"), std::string::npos) << deeper.err;
}

// Little-endian ELF64 field access on a byte string.
uint64_t get64(const std::string& b, size_t at) {
  uint64_t v = 0;
  // Goes from the highest byte down, so the bytes 34 12 and six zeros give 0x1234. at() throws
  // when the field reaches past the end, so a wrong offset does not read stray memory.
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(b.at(at + size_t(i)));
  return v;
}
// The inverse of get64. It overwrites eight bytes in place and never lengthens the string, so
// other offsets stay valid.
void put64(std::string& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.at(at + size_t(i)) = char(v >> (8 * i));
}

TEST(DissectCorrupt, HugeSectionsAreNeitherReadNorAllocated) {
  Temp_dir dir;
  std::string obj =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                    "int zeros[16];\nint ones = 1;\nint main(void){return zeros[3] + ones;}\n", "b");
  std::string bytes = test_support::read_file(obj);
  Elf_file elf(bytes);
  // 0x28 is where an ELF64 header keeps the offset of the section headers. Each of those is 64
  // bytes long, which header_of uses as its stride.
  uint64_t shoff = get64(bytes, 0x28);
  auto header_of = [&](const std::string& name) {
    for (size_t i = 0; i < elf.sections().size(); ++i)
      if (elf.sections()[i].name == name) return size_t(shoff) + i * 64;
    // An ASSERT cannot be used in a lambda that returns a value. The failure is recorded and 0
    // returned, so the writes below would land in the ELF header of a test that has already
    // failed.
    ADD_FAILURE() << "no " << name;
    return size_t(0);
  };
  // .data and .bss made executable and a terabyte long: .data cannot be
  // read, .bss is zeros that are never stored.
  for (const char* name : {".data", ".bss"}) {
    size_t header = header_of(name);
    // Offset 8 is the section's flags, and 6 is SHF_ALLOC plus SHF_EXECINSTR. Offset 0x20 is its
    // size, set to 2^40 - 1 bytes.
    put64(bytes, header + 8, 6);
    put64(bytes, header + 0x20, 0xffffffffffull);
  }
  std::string path = dir.write("bad.o", bytes);
  auto r = dissect({"-D", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Reading section .data failed because: "), std::string::npos) << r.err;
  // main is still disassembled, so the failure on .data spoils the status but does not stop the
  // other sections.
  EXPECT_NE(r.out.find("<main>:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Disassembly of section .bss:\n\n0000000000000000 <zeros>:\n\t...\n"), std::string::npos)
      << r.out;
}

TEST(DissectCorrupt, ARelocationTableBeyondTheFileIsRefused) {
  Temp_dir dir;
  std::string bytes = test_support::read_file(test_support::aarch64_sysroot() + "/lib/libc.so.6");
  Elf_file elf(bytes);
  uint64_t shoff = get64(bytes, 0x28);
  // Declared outside the loop so that its value survives it: if the name is not found, index
  // equals the number of sections and the ASSERT below stops the test before anything is written.
  size_t index = 0;
  for (; index < elf.sections().size(); ++index)
    if (elf.sections()[index].name == ".rela.dyn") break;
  ASSERT_LT(index, elf.sections().size());
  // Only the size field of the table's header is changed. The entries are intact, but the table
  // now claims to reach far past the end of the file.
  put64(bytes, size_t(shoff) + index * 64 + 0x20, 0x7fffffffff00ull);
  std::string path = dir.write("libc.so.6", bytes);
  auto r = dissect({"-R", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path + ": file truncated"), std::string::npos) << r.err;
  // The disassembly goes on without the dynamic relocations.
  auto d = dissect({"-d", "-j", ".plt", path});
  // The same damage ends -R with status 1 but leaves -d at 0, because -d does not depend on that
  // table.
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("<realloc@plt>:"), std::string::npos);
}

TEST(DissectCorrupt, MutatedObjectsGiveMessagesNotCrashes) {
  Temp_dir dir;
  std::string obj =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, c_fixture, "t", {"-g"});
  std::string bytes = test_support::read_file(obj);
  // Every 7th byte of the headers and tables, set to 0xff in turn.
  for (size_t at = 0; at < bytes.size(); at += 7) {
    std::string copy = bytes;
    copy[at] = char(0xff);
    std::string path = dir.write("m.o", copy);
    // All these displays run in one call, so each damaged byte is met by every reader among them
    // without a run for each.
    auto r = dissect({"-x", "-s", "-d", "-W", "-G", path});
    // Allows the tool's own statuses 0, 1 and 2. The message gives the offset of the byte, which
    // is enough to build the same input again.
    ASSERT_LT(r.status, 3) << "byte " << at << "\n" << r.err;
    ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << "byte " << at << "\n" << r.err;
    ASSERT_EQ(r.err.find("runtime error"), std::string::npos) << "byte " << at << "\n" << r.err;
  }
}

}  // namespace
