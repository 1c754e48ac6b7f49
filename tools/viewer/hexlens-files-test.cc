// hexlens end to end on real files: objects compiled with clang for several
// targets and the Debian AArch64 C library. Expected rows are built from the
// display rules with the fields read by the test suite's own ELF reader, so
// the pins hold whatever layout the compiler picks.
#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

using namespace test_support;

namespace {

// The attribute lets the compiler check the arguments against the format string, which matters
// with the many long and int fields below.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut by vsnprintf, so longer expectations are joined from several
// calls.
std::string format(const char* f, ...) {
  char buffer[512];
  va_list args;
  va_start(args, f);
  vsnprintf(buffer, sizeof buffer, f, args);
  va_end(args);
  return buffer;
}

Command_result hexlens(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("hexlens")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

// One initialized variable and a function that uses it, enough to give the object data, code and a
// relocation between them.
const char* source = "int counter = 1;\nint bump(int a) { return a + counter; }\n";

// The triple selects the compiler target and also names the fixture; the other two strings are the
// texts expected in the Machine and Data rows.
struct Target {
  const char* triple;
  const char* machine;
  const char* data;
};

// Between them the targets cover 32-bit and 64-bit files in both byte orders: arm and powerpc are
// the 32-bit ones, and the two PowerPC targets are big endian.
const Target targets[] = {
    {"aarch64-linux-gnu", "AArch64", "2's complement, little endian"},
    {"x86_64-linux-gnu", "Advanced Micro Devices X86-64", "2's complement, little endian"},
    {"arm-linux-gnueabihf", "ARM", "2's complement, little endian"},
    {"powerpc-linux-gnu", "PowerPC", "2's complement, big endian"},
    {"powerpc64-linux-gnu", "PowerPC64", "2's complement, big endian"},
};

// The e_flags explanations these compilers' objects can carry.
std::string flags_text(uint16_t machine, uint32_t flags) {
  if (machine == 40 && flags == 0x05000000) return ", Version5 EABI";
  if (machine == 40 && flags == 0x05000400) return ", Version5 EABI, hard-float ABI";
  // The low two bits carry the ABI version, so flags of 1 give ", abiv1". Without them the text
  // depends on the next test, which returns nothing for flags of 0.
  if (machine == 21 && (flags & 3)) return format(", abiv%u", flags & 3);
  if (flags == 0 || machine == 62 || machine == 183) return "";
  // This text cannot match the tool's output, so an unforeseen flag value fails the comparison and
  // shows up in the message.
  return format("<flags 0x%x not covered by the test>", flags);
}

// Processor-specific numbers are tested before the common table because their meaning depends on
// the machine: 0x70000001 is ARM_EXIDX on one and X86_64_UNWIND on another. An unknown type
// becomes a question mark and its hex value, which makes a mismatch easy to trace.
std::string type_name(uint32_t type, uint16_t machine) {
  static const std::map<uint32_t, std::string> names = {{0, "NULL"},
                                                        {1, "PROGBITS"},
                                                        {2, "SYMTAB"},
                                                        {3, "STRTAB"},
                                                        {4, "RELA"},
                                                        {7, "NOTE"},
                                                        {8, "NOBITS"},
                                                        {9, "REL"},
                                                        {14, "INIT_ARRAY"},
                                                        {17, "GROUP"},
                                                        {0x6fff4c03, "LLVM_ADDRSIG"},
                                                        {0x6fff4c0c, "LOOS+0xfff4c0c"}};
  if (machine == 40 && type == 0x70000001) return "ARM_EXIDX";
  if (machine == 40 && type == 0x70000003) return "ARM_ATTRIBUTES";
  if (machine == 62 && type == 0x70000001) return "X86_64_UNWIND";
  auto it = names.find(type);
  return it == names.end() ? format("?%x", type) : it->second;
}

// Letters appear in table order, not in the order of any name: flags 6 give "AX" and 0x30 gives
// "MS". A bit missing from the table adds nothing.
std::string letters(uint64_t flags) {
  static const std::pair<uint64_t, char> table[] = {{1, 'W'},     {2, 'A'},         {4, 'X'},    {0x10, 'M'},
                                                    {0x20, 'S'},  {0x40, 'I'},      {0x80, 'L'}, {0x200, 'G'},
                                                    {0x400, 'T'}, {0x80000000, 'E'}};
  std::string text;
  for (auto [bit, letter] : table)
    if (flags & bit) text += letter;
  return text;
}

// Always yields 17 characters, as the narrow name column needs: .text gets 12 spaces, while
// .debug_str_offsets, at 18 characters, loses its last letter.
std::string name17(const std::string& name) {
  std::string text = name.substr(0, 17);
  return text + std::string(17 - text.size(), ' ');
}

// The rows of -S in the layout for the file's class (64-bit narrow or wide,
// 32-bit), as the display rules lay them out.
std::string expected_sections(const Elf_file& elf, bool wide) {
  std::string out;
  unsigned index = 0;
  for (const Elf_section& s : elf.sections()) {
    std::string type = type_name(s.type, elf.machine());
    out += format("  [%2u] ", index++);
    // Wide output pads short names to the same 17 columns but leaves long ones whole, so their
    // rows shift to the right. The type column below follows the same rule at 15 characters.
    out += wide ? s.name + std::string(s.name.size() < 17 ? 17 - s.name.size() : 0, ' ') : name17(s.name);
    out += format(wide ? " %-15s " : " %-15.15s ", type.c_str());
    // The class is tested before the width because 32-bit rows have the same numeric columns in
    // both modes; there, wide affects only whether name and type are cut.
    if (!elf.is64()) {
      out += format("%8.8lx %6.6lx %6.6lx %2.2lx %3s %2u %3u %2lu\n", s.addr, s.offset, s.size, s.entsize,
                    letters(s.flags).c_str(), s.link, s.info, s.addralign);
    } else if (wide) {
      out += format("%016lx %6.6lx %6.6lx %2.2lx %3s %2u %3u %2lu\n", s.addr, s.offset, s.size, s.entsize,
                    letters(s.flags).c_str(), s.link, s.info, s.addralign);
    } else {
      // Narrow 64-bit rows break after the offset, so each section takes two lines, matching the
      // two heading lines in SectionTablesInEveryLayout.
      out += format(" %016lx  %8.8lx\n       %016lx  %016lx %3s      %2u   %3u     %lu\n", s.addr, s.offset, s.size,
                    s.entsize, letters(s.flags).c_str(), s.link, s.info, s.addralign);
    }
  }
  return out;
}

// Compares the complete -h output. The fixed rows hold because the fixture is a relocatable
// object: it has no entry point and no program headers. The remaining values are read from the
// object itself.
TEST(HexlensFiles, FileHeaderOfEachTarget) {
  Temp_dir dir;
  for (const Target& t : targets) {
    std::string object = compile_fixture(dir, t.triple, Lang::c, source, t.triple);
    Elf_file elf = Elf_file::load(object);
    auto r = hexlens({"-h", object});
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    bool is64 = elf.is64();
    std::string magic;
    std::string bytes = read_file(object);
    // The cast keeps bytes from 0x80 up from being sign-extended, which would print them as eight
    // digits instead of two.
    for (int i = 0; i < 16; ++i) magic += format("%2.2x ", static_cast<unsigned char>(bytes[i]));
    // These are offsets from the start of the file, 16 more than in a layout that begins after the
    // identification bytes. The three fields are the section table's offset, its entry count and
    // the index of the section name table.
    unsigned long shoff = elf.read(is64 ? 40 : 32, is64 ? 8 : 4);
    unsigned shnum = elf.read(is64 ? 60 : 48, 2), shstrndx = elf.read(is64 ? 62 : 50, 2);
    std::string expected =
        "ELF Header:\n"
        "  Magic:   " +
        magic + "\n" + format("  Class:                             %s\n", is64 ? "ELF64" : "ELF32") +
        format("  Data:                              %s\n", t.data) +
        "  Version:                           1 (current)\n"
        "  OS/ABI:                            UNIX - System V\n"
        "  ABI Version:                       0\n"
        "  Type:                              REL (Relocatable file)\n" +
        format("  Machine:                           %s\n", t.machine) +
        "  Version:                           0x1\n"
        "  Entry point address:               0x0\n"
        "  Start of program headers:          0 (bytes into file)\n" +
        format("  Start of section headers:          %lu (bytes into file)\n", shoff) +
        format("  Flags:                             0x%x%s\n", elf.flags(),
               flags_text(elf.machine(), elf.flags()).c_str()) +
        format("  Size of this header:               %d (bytes)\n", is64 ? 64 : 52) +
        "  Size of program headers:           0 (bytes)\n"
        "  Number of program headers:         0\n" +
        format("  Size of section headers:           %d (bytes)\n", is64 ? 64 : 40) +
        format("  Number of section headers:         %u\n", shnum) +
        format("  Section header string table index: %u\n", shstrndx);
    EXPECT_EQ(r.out, expected) << t.triple;
  }
}

// Each object is listed both narrow and wide, and the whole output must match, from the
// introduction through the rows to the key of flags.
TEST(HexlensFiles, SectionTablesInEveryLayout) {
  Temp_dir dir;
  // The text ends in two spaces without a newline because the last key line continues with an
  // entry that depends on the machine.
  const char* key_common =
      "Key to Flags:\n"
      "  W (write), A (alloc), X (execute), M (merge), S (strings), I (info),\n"
      "  L (link order), O (extra OS processing required), G (group), T (TLS),\n"
      "  C (compressed), x (unknown), o (OS specific), E (exclude),\n  ";
  for (const Target& t : targets) {
    std::string object = compile_fixture(dir, t.triple, Lang::c, source, t.triple);
    Elf_file elf = Elf_file::load(object);
    unsigned long shoff = elf.read(elf.is64() ? 40 : 32, elf.is64() ? 8 : 4);
    // Only x86-64 and ARM add an entry of their own; for the other targets the line goes straight
    // on to the processor specific one.
    std::string key = std::string(key_common) +
                      (elf.machine() == EM_X86_64 ? "l (large), "
                       : elf.machine() == EM_ARM  ? "y (purecode), "
                                                  : "") +
                      "p (processor specific)\n";
    std::string intro = format("There are %zu section headers, starting at offset 0x%lx:\n\nSection Headers:\n",
                               elf.sections().size(), shoff);
    for (bool wide : {false, true}) {
      std::vector<std::string> args{"-S", object};
      if (wide) args.insert(args.begin(), "-W");
      auto r = hexlens(args);
      ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
      std::string heads;
      // A 32-bit object has the same heading with and without -W, so the class is tested first, as
      // in expected_sections.
      if (!elf.is64())
        heads = "  [Nr] Name              Type            Addr     Off    Size   ES Flg Lk Inf Al\n";
      else if (wide)
        heads = "  [Nr] Name              Type            Address          Off    Size   ES Flg Lk Inf Al\n";
      else
        heads =
            "  [Nr] Name              Type             Address           Offset\n"
            "       Size              EntSize          Flags  Link  Info  Align\n";
      EXPECT_EQ(r.out, intro + heads + expected_sections(elf, wide) + key) << r.command;
    }
  }
}

// Checks the -t listing, which spells section flags out as words. The 32-bit object is compared
// over all its sections, the 64-bit one through its .text entry.
TEST(HexlensFiles, SectionDetailsLayout) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "powerpc-linux-gnu", Lang::c, source, "ppc");
  Elf_file elf = Elf_file::load(object);
  auto r = hexlens({"-t", object});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected = "  [Nr] Name\n       Type            Addr     Off    Size   ES   Lk Inf Al\n       Flags\n";
  unsigned index = 0;
  for (const Elf_section& s : elf.sections()) {
    // The type is followed by the same numbers as in -S, but the flag column is gone, leaving two
    // spaces before the link. Machine 20 has no types of its own in type_name, so the common names
    // apply.
    expected +=
        format("  [%2u] %s\n       %-15.15s %8.8lx %6.6lx %6.6lx %2.2lx  %2u %3u %2lu\n", index++, s.name.c_str(),
               type_name(s.type, 20).c_str(), s.addr, s.offset, s.size, s.entsize, s.link, s.info, s.addralign);
    std::string words;
    static const std::pair<uint64_t, const char*> table[] = {
        {1, "WRITE"},        {2, "ALLOC"},           {4, "EXEC"}, {0x10, "MERGE"}, {0x20, "STRINGS"},
        {0x40, "INFO LINK"}, {0x80000000, "EXCLUDE"}};
    // The separator goes before every word but the first, so flags 6 give "ALLOC, EXEC" and flags
    // 0 leave the text after the colon empty.
    for (auto [bit, word] : table)
      if (s.flags & bit) words += (words.empty() ? "" : ", ") + std::string(word);
    expected += format("       [%8.8lx]: %s\n", s.flags, words.c_str());
  }
  // A search instead of an equality test, so text before and after the section table is not
  // pinned.
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // -N gives the same layout.
  EXPECT_EQ(hexlens({"-N", object}).out, r.out);

  // 64-bit objects take three lines per section, the type once.
  std::string object64 = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "a64");
  Elf_file elf64 = Elf_file::load(object64);
  r = hexlens({"-t", object64});
  ASSERT_EQ(r.status, 0) << r.err;
  for (size_t i = 0; i < elf64.sections().size(); ++i) {
    const Elf_section& s = elf64.sections()[i];
    if (s.name != ".text") continue;
    // The type stands at the start of the second line only, and its padding is written out since
    // the row is always PROGBITS. Addresses, sizes and flags come from the object, so only the
    // layout is fixed.
    std::string row =
        format("  [%2zu] .text\n       PROGBITS          %016lx  %016lx  %u\n", i, s.addr, s.offset, s.link) +
        format("       %016lx %016lx  %-16u  %lu\n       [%016lx]: ALLOC, EXEC\n", s.size, s.entsize, s.info,
               s.addralign, s.flags);
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
  }
}

// Uses a linked shared library because the compiled fixtures are relocatable objects without
// program headers. Everything up to the start of the section mapping is compared exactly, then
// selected mapping rows are checked one by one.
TEST(HexlensFiles, ProgramHeadersOfTheCrossCLibrary) {
  std::string libc = aarch64_sysroot() + "/lib/libc.so.6";
  Elf_file elf = Elf_file::load(libc);
  for (bool wide : {false, true}) {
    std::vector<std::string> args{"-l", libc};
    if (wide) args.insert(args.begin(), "-W");
    auto r = hexlens(args);
    ASSERT_EQ(r.status, 0) << r.command << "\n" << r.err;
    // The program headers start at 64 because they directly follow the 64-byte ELF header in this
    // library.
    std::string expected =
        format("\nElf file type is DYN (Shared object file)\nEntry point 0x%lx\n", elf.entry()) +
        format("There are %zu program headers, starting at offset 64\n\nProgram Headers:\n", elf.segments().size());
    expected += wide ? "  Type           Offset   VirtAddr           PhysAddr           FileSiz  MemSiz   Flg Align\n"
                     : "  Type           Offset             VirtAddr           PhysAddr\n"
                       "                 FileSiz            MemSiz              Flags  Align\n";
    // The lookup below uses at, which throws for a type that is not listed, so an unexpected
    // segment stops the test instead of being compared under a wrong name.
    static const std::map<uint32_t, std::string> names = {{1, "LOAD"},
                                                          {2, "DYNAMIC"},
                                                          {3, "INTERP"},
                                                          {4, "NOTE"},
                                                          {6, "PHDR"},
                                                          {7, "TLS"},
                                                          {0x6474e550, "GNU_EH_FRAME"},
                                                          {0x6474e551, "GNU_STACK"},
                                                          {0x6474e552, "GNU_RELRO"}};
    for (const Elf_segment& p : elf.segments()) {
      // Execute permission is shown as E, not X, and a missing permission keeps its column as a
      // space. A readable and executable segment therefore prints "R E".
      char r_ = p.flags & PF_R ? 'R' : ' ', w = p.flags & PF_W ? 'W' : ' ', x = p.flags & PF_X ? 'E' : ' ';
      expected += format("  %-14.14s ", names.at(p.type).c_str());
      if (wide)
        expected += format("0x%6.6lx 0x%016lx 0x%016lx 0x%6.6lx 0x%6.6lx %c%c%c %#lx\n", p.offset, p.vaddr, p.paddr,
                           p.filesz, p.memsz, r_, w, x, p.align);
      else
        expected += format("0x%016lx 0x%016lx 0x%016lx\n                 0x%016lx 0x%016lx  %c%c%c    0x%lx\n",
                           p.offset, p.vaddr, p.paddr, p.filesz, p.memsz, r_, w, x, p.align);
      // This line follows the row of the segment it describes, so it has to be added inside the
      // loop, before the next segment.
      if (p.type == PT_INTERP) expected += "      [Requesting program interpreter: /lib/ld-linux-aarch64.so.1]\n";
    }
    expected += "\n Section to Segment mapping:\n  Segment Sections...\n";
    // Only the leading part is compared, as the mapping rows that follow depend on the library's
    // sections.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.command;
    // The TLS segment holds the thread data and bss; the bss of TLS is in no
    // load segment; the empty stack segment holds nothing.
    for (size_t i = 0; i < elf.segments().size(); ++i) {
      std::string line = format("   %2.2zu     ", i);
      // The search starts after the text already compared, so a similar piece of the header table
      // cannot be taken for a mapping row.
      size_t at = r.out.find(line, expected.size());
      ASSERT_NE(at, std::string::npos);
      // Cuts out what lies between the row's number and the end of its line. Each section name is
      // followed by a space, which is why the expected strings end in one and a segment without
      // sections gives an empty string.
      std::string row = r.out.substr(at + line.size(), r.out.find('\n', at) - at - line.size());
      uint32_t type = elf.segments()[i].type;
      if (type == 7) EXPECT_EQ(row, ".tdata .tbss ");
      if (type == 0x6474e551) EXPECT_EQ(row, "");
      if (type == 2) EXPECT_EQ(row, ".dynamic ");
      if (type == 1) EXPECT_EQ(row.find(".tbss"), std::string::npos);
    }
  }
}

// Each inline function is emitted in a COMDAT group of its own, so the object holds one group for
// one() and one for two(). The expected listing is built from the group sections' contents.
TEST(HexlensFiles, ComdatGroups) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::cxx,
                                       "inline int one() { return 1; }\ninline int two() { return 2; }\n"
                                       "int use() { return one() + two(); }\n",
                                       "groups");
  Elf_file elf = Elf_file::load(object);
  auto r = hexlens({"-g", object});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  const auto& sections = elf.sections();
  for (size_t j = 0; j < sections.size(); ++j) {
    if (sections[j].type != SHT_GROUP) continue;
    std::string data = elf.section_data(sections[j]);
    // A group section is an array of 4-byte words whose first is a flag word and not a member: 12
    // bytes of data mean 2 members.
    unsigned count = data.size() / 4 - 1;
    // The first member's index follows the flag word. Its section name contains the mangled
    // function name, which tells the two signatures apart without reading the symbol table.
    uint32_t member = elf.read(sections[j].offset + 4, 4);
    std::string signature = sections[member].name.find("_Z3onev") != std::string::npos ? "_Z3onev" : "_Z3twov";
    expected += format("\nCOMDAT group section [%5zu] `.group' [%s] contains %u sections:\n   [Index]    Name\n", j,
                       signature.c_str(), count);
    // Starts at 1 to skip the flag word, so k times 4 is directly the member's offset within the
    // section.
    for (unsigned k = 1; k <= count; ++k) {
      uint32_t index = elf.read(sections[j].offset + 4 * k, 4);
      expected += format("   [%5u]   %s\n", index, sections[index].name.c_str());
    }
  }
  EXPECT_EQ(r.out, expected);
  // Guards against an empty comparison: if the compiler produced no groups, expected would be
  // empty and could equal an empty output.
  EXPECT_NE(expected.find("_Z3onev"), std::string::npos);
  EXPECT_NE(expected.find("_Z3twov"), std::string::npos);
}

// Relocations of .preinit_array and .fini_array (every crtbegin.o has
// them) aim at sections that relocations may target, like .init_array.
TEST(HexlensFiles, ArraySectionsTakeRelocations) {
  Temp_dir dir;
  // Each function pointer array gets an entry: the first through an explicit section attribute,
  // the others through the constructor and destructor attributes. The used attribute keeps the
  // unreferenced static pointer from being dropped.
  const char arrays[] =
      "static void early(void) {}\n"
      "__attribute__((used, section(\".preinit_array\"))) static void (*preinit)(void) = early;\n"
      "__attribute__((constructor)) static void hello(void) {}\n"
      "__attribute__((destructor)) static void bye(void) {}\n";
  std::string object = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, arrays, "arrays");
  Command_result r = hexlens({"-S", "-r", object});
  EXPECT_EQ(r.status, 0);
  // An empty error stream is the main point here, since a complaint about a relocation's target
  // section would appear there even if the listing were printed.
  EXPECT_EQ(r.err, "");
  // The target uses relocations with addends, hence the .rela prefix. Each array must have its own
  // relocation listing, so one missing array is reported by name.
  for (const char* name : {".rela.preinit_array", ".rela.init_array", ".rela.fini_array"})
    EXPECT_NE(r.out.find(std::string("Relocation section '") + name + "'"), std::string::npos) << name << r.out;
}

}  // namespace
