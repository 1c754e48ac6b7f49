// hexlens on its command line and on hostile inputs: usage and exit
// statuses, ordinary and thin archives (including an odd-sized long-name
// table), and truncated or corrupted objects made by mutating bytes of a
// clang-built object.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test-support.h"
#include "tools/viewer/viewer-test-support.h"
#include "utility/elf-numbers.h"

using namespace test_support;

namespace {

using viewer_test::put;

// Every test goes through here: the program path is put first and the caller's options follow in
// order. The result carries the exit status and separate output and error texts, so a check can
// say which stream a message belongs on.
Command_result hexlens(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("hexlens")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// One global and one function that reads it give each object a data symbol, a text symbol and a
// relocation between them. The archive index test below relies on exactly the two names bump and
// counter.
const char* source = "int counter = 1;\nint bump(int a) { return a + counter; }\n";

// Builds the fixed-width ar member header: fields of 16, 12, 6, 6, 8 and 10 characters make 58,
// and the two-byte trailer makes 60. The 61st byte of the buffer only holds the terminator of
// snprintf and is left out of the result. A name over 16 characters would shift the later fields
// and cut off the trailer, so longer names have to go through the "//" table.
std::string member_header(const std::string& name, size_t size) {
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return std::string(header, 60);
}

TEST(HexlensCommandLine, UsageAndStatuses) {
  Temp_dir dir;
  std::string object = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "a");
  std::string short_file = dir.write("short", "12345");
  auto r = hexlens({});
  EXPECT_EQ(r.status, 1);
  // Usage that answers a mistake goes to the error stream with status 1, while the same help asked
  // for with -H goes to standard output with status 0.
  EXPECT_TRUE(contains(r.err, "Usage: hexlens <option(s)> elf-file(s)\n"));
  r = hexlens({"-H"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "  -S --section-headers   Display the sections' header\n"));
  EXPECT_TRUE(contains(r.out, "Report bugs to "));
  // -W only changes the layout and selects nothing to display, so even with a valid operand the
  // run ends in the usage text.
  r = hexlens({"-W", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Usage:"));
  r = hexlens({"-h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "hexlens: Warning: Nothing to do.\n"));
  r = hexlens({"-i", "3", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "hexlens: Error: Invalid option '-i'\n"));
  r = hexlens({"--version", "-h", object});
  EXPECT_EQ(r.status, 0);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // and not just a search.
  EXPECT_EQ(r.out.rfind("Corvid hexlens (Corvid Tessella) ", 0), 0u);

  // Each bad operand is reported and the rest are still shown.
  r = hexlens({"-h", dir.file("missing"), dir.path(), short_file, object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "hexlens: Error: '" + dir.file("missing") + "': No such file\n"));
  EXPECT_TRUE(contains(r.err, "hexlens: Error: '" + dir.path() + "' is not an ordinary file\n"));
  EXPECT_TRUE(contains(r.err, "hexlens: Error: " + short_file + ": Failed to read file's magic number\n"));
  // The good object is the last operand, so its heading proves that the three failures before it
  // did not end the loop over files.
  EXPECT_TRUE(contains(r.out, "\nFile: " + object + "\nELF Header:\n"));

  // -c on an object is reported (so the run fails) but the object is shown.
  r = hexlens({"-c", "-h", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "File " + object + " is not an archive so its index cannot be displayed.\n"));
  EXPECT_TRUE(contains(r.out, "ELF Header:\n"));

  // Options also come from @-files; requests for absent sections warn, and
  // a section number beyond the object fails it.
  std::string at = dir.write("args", "-x 99 --hex-dump=.nothing " + object + "\n");
  r = hexlens({"@" + at});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "Warning: Section '.nothing' was not dumped because it does not exist!\n"));
  EXPECT_TRUE(contains(r.err, "Warning: Section 99 was not dumped because it does not exist!\n"));
}

TEST(HexlensArchives, OrdinaryThinAndIndex) {
  Temp_dir dir;
  std::string a = compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "a_rather_long_member_name");
  // A 32-bit ARM member beside a 64-bit AArch64 one makes the viewer work out class and machine
  // afresh for each member.
  std::string b = compile_fixture(dir, "arm-linux-gnueabihf", Lang::c, "int other(void) { return 2; }\n", "b");
  std::string ar = require_tool("llvm-ar");
  ASSERT_EQ(run({ar, "rcs", dir.file("lib.a"), a, b}).status, 0);
  ASSERT_EQ(run({ar, "rcs", "--thin", dir.file("thin.a"), a, b}).status, 0);

  auto r = hexlens({"-h", dir.file("lib.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  // With its .o suffix this name has 27 characters, too many for the 16-byte name field, so it is
  // read from the archive's long name table. The short b.o is read from its own header.
  EXPECT_TRUE(contains(r.out, "\nFile: " + dir.file("lib.a") + "(a_rather_long_member_name.o)\nELF Header:\n"));
  EXPECT_TRUE(contains(r.out, "\nFile: " + dir.file("lib.a") + "(b.o)\nELF Header:\n"));
  EXPECT_TRUE(contains(r.out, "  Machine:                           ARM\n"));

  // Thin members are files of their own, larger than the archive: their
  // reads are bounded by their own size.
  r = hexlens({"-S", dir.file("thin.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Members of a thin archive are shown as archive[path], in contrast to the archive(member) form
  // used for members stored inside.
  EXPECT_TRUE(contains(r.out, "\nFile: " + dir.file("thin.a") + "[" + a + "]\n"));
  EXPECT_TRUE(contains(r.out, "] .text             PROGBITS"));

  r = hexlens({"-c", dir.file("lib.a")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The three entries are bump and counter from the first member and other from the second.
  EXPECT_TRUE(contains(r.out, "Index of archive " + dir.file("lib.a") + ": (3 entries, "));
  EXPECT_TRUE(
      contains(r.out, "Contents of binary " + dir.file("lib.a") + "(a_rather_long_member_name.o) at offset 0x"));
  EXPECT_TRUE(contains(r.out, "\tbump\n\tcounter\n"));
  EXPECT_TRUE(contains(r.out, "\tother\n"));
  // The index alone was asked for, so the members must not be displayed as well.
  EXPECT_FALSE(contains(r.out, "ELF Header"));

  // An archive without an index: -c reports it, and the run fails.
  ASSERT_EQ(run({ar, "rcS", dir.file("noindex.a"), b}).status, 0);
  // The capital S given to llvm-ar suppresses the symbol index that the earlier archives got from
  // the lower-case s.
  r = hexlens({"-c", dir.file("noindex.a")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, dir.file("noindex.a") + ": unable to dump the index as none was found\n"));
}

TEST(HexlensArchives, OddSizedLongNameTableAndOddMembers) {
  Temp_dir dir;
  std::string object = read_file(compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "a"));
  std::string odd = object + "x";                                          // an odd-sized member, padded in the archive
  std::string names = "first_long_member_name.o/\nsecond_long_name.o/\n";  // 46 bytes
  names += "x";                                                            // make it odd
  // The size field says 47, the real length of the table, and the newline after it is padding that
  // the size does not count. Members start on even offsets, so a reader that adds only 47 would
  // look for the next header one byte early.
  std::string archive = "!<arch>\n" + member_header("//", names.size()) + names + "\n";
  archive += member_header("/0", odd.size()) + odd + "\n";
  // The number after the slash is a byte offset into the name table. The first entry, with its
  // slash and newline, takes 26 bytes, so the second name starts at 26.
  archive += member_header("/26", object.size()) + object;
  std::string path = dir.write("odd.a", archive);
  auto r = hexlens({"-h", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\nFile: " + path + "(first_long_member_name.o)\nELF Header:\n"));
  EXPECT_TRUE(contains(r.out, "\nFile: " + path + "(second_long_name.o)\nELF Header:\n"));

  // Damaged archives end the walk with a message and a failure status.
  struct Case {
    std::string bytes;
    // Matched as a substring of the error output, so the program name and path before it need not
    // be spelled out.
    std::string message;
  } cases[] = {
      {"!<arch>\n" + member_header("//", 7) + "abcdefg\n", ": long name table is too small, (size = 7)\n"},
      {"!<arch>\n" + member_header("/0", 4) + "abcd", "Archive member uses long names, but no longname table found\n"},
      {"!<arch>\n" + member_header("a.o/", 4).substr(0, 58) + "xx" + "abcd", ": did not find a valid archive header\n"},
      {"!<arch>\n" + member_header("a.o/", 4).substr(0, 30), ": failed to read archive header\n"},
      {"!<arch>\n" + member_header("//", 8) + "a.o/\n   " + member_header("/9", 4) + "abcd",
       "Found long name index (9) beyond end of long name table\n"},
  };
  // The inputs are, in order: a 7-byte name table, a long name with no table before it, a header
  // whose two trailer bytes are overwritten, a header cut at 30 of its 60 bytes, and name offset 9
  // into an 8-byte table.
  for (const Case& c : cases) {
    std::string bad = dir.write("bad.a", c.bytes);
    r = hexlens({"-h", bad});
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
}

TEST(HexlensCorruptObjects, MessagesAndFailureStatuses) {
  Temp_dir dir;
  const std::string good = read_file(compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "a"));
  Elf_file elf(good);
  // Offset 40 of a 64-bit ELF header holds e_shoff. The mutations below use it to find a section
  // header: header n starts at shoff + n * 64.
  const uint64_t shoff = elf.read(40, 8);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    // A plain function pointer, which only lambdas without captures convert to, so the section
    // table offset is passed as an argument. The bytes come by value, so each case damages its own
    // copy and the good object stays intact.
    std::string (*mutate)(std::string, uint64_t shoff);
    const char* message;  // in the error output
    // The word "Warning" in a message does not settle the status: the cases with impossible header
    // counts warn and still expect 1. Only the entries that give an explicit 0 expect success.
    int status = 1;       // findings that are only warnings leave the run successful
  } cases[] = {
      {"truncated header",
       {"-h"},
       [](std::string b, uint64_t) { return b.substr(0, 20); },
       "Failed to read file header\n"},
      {"truncated section table",
       {"-S"},
       [](std::string b, uint64_t s) { return b.substr(0, s + 100); },
       "Error: Reading 0x2c0 bytes extends past end of file for section headers\n"},
      {"wrong magic",
       {"-h"},
       [](std::string b, uint64_t) {
         b[1] = 'X';
         return b;
       },
       "Not an ELF file - it has the wrong magic bytes at the start\n"},
      {"small e_shentsize",
       {"-S"},
       [](std::string b, uint64_t) {
         // Offset 58 is e_shentsize, normally 64 here. Any non-zero value below that gives this
         // message, while zero has a message of its own in the next case.
         put(b, 58, 20, 2);
         return b;
       },
       "The e_shentsize field in the ELF header is less than the size of an ELF section header\n"},
      {"zero e_shentsize",
       {"-S"},
       [](std::string b, uint64_t) {
         put(b, 58, 0, 2);
         return b;
       },
       "The e_shentsize field in the ELF header is zero\n"},
      {"section table but no sections",
       {"-S"},
       [](std::string b, uint64_t) {
         // Clears e_shnum but leaves e_shoff set. A zero count can also mean that section 0 holds
         // the real one, but in this object that field is zero too, so no sections remain.
         put(b, 60, 0, 2);
         return b;
       },
       "Warning: possibly corrupt ELF file header - it has a non-zero section header offset, but no section headers\n"},
      {"program header offset but no headers",
       {"-l"},
       [](std::string b, uint64_t) {
         // A relocatable object has no program headers, so giving e_phoff a value while e_phnum
         // stays 0 makes the two disagree.
         put(b, 32, 64, 8);
         return b;
       },
       "Warning: possibly corrupt ELF header - it has a non-zero program header offset, but no program headers\n"},
      {"too many program headers",
       {"-l"},
       [](std::string b, uint64_t) {
         put(b, 32, 64, 8);
         put(b, 54, 56, 2);
         // 4000 entries of 56 bytes need 224000 bytes, far more than this small object has. The
         // message prints the count in hex, 0xfa0.
         put(b, 56, 4000, 2);
         return b;
       },
       "Too many program headers - 0xfa0 - the file is not that big\n"},
      {"huge section offset",
       {"-S"},
       [](std::string b, uint64_t) {
         // The offset is so close to 2^64 that adding the table size wraps: with 0x2c0 bytes of
         // headers the end comes out as 0x2b7, which looks inside the file. The bounds check has
         // to hold without trusting that sum.
         put(b, 40, ~0ull - 8, 8);
         return b;
       },
       "extends past end of file for section headers\n"},
      {"string table beyond the file",
       {"-S"},
       [](std::string b, uint64_t s) {
         // Field 24 of a section header is sh_offset. Section 1 is the string table in this
         // object, and its contents are moved to 1 TiB.
         put(b, s + 64 + 24, 1ull << 40, 8);
         return b;
       },
       "extends past end of file for string table\n"},
      {"symbol table entry size",
       {"-S"},
       [](std::string b, uint64_t s) {
         // Section 10 is the symbol table, and field 56 is its sh_entsize. An Elf64_Sym has 24
         // bytes, so 0x20 cannot be right.
         put(b, s + 10 * 64 + 56, 0x20, 8);
         return b;
       },
       "Error: Section 10 has invalid sh_entsize of 0000000000000020\n"},
      {"link out of range",
       {"-S"},
       [](std::string b, uint64_t s) {
         put(b, s + 3 * 64 + 40, 77, 4);
         return b;
       },
       "Warning: Section 3 has an out of range sh_link value of 77\n",
       0},
      {"info link to nothing",
       {"-S"},
       [](std::string b, uint64_t s) {
         // 0x70 is the merge and strings flags plus SHF_INFO_LINK, which says that sh_info names a
         // section. sh_info itself stays 0, so it points at nothing.
         put(b, s + 5 * 64 + 8, 0x70, 8);
         return b;
       },
       "Warning: [ 5]: Expected link to another section in info field\n",
       0},
      {"bad group link",
       {"-g"},
       [](std::string b, uint64_t s) {
         // Turns .comment into a section of type 17, SHT_GROUP. A group's sh_link must lead to a
         // symbol table, and the one here does not.
         put(b, s + 5 * 64 + 4, 17, 4);
         return b;
       },
       "Bad sh_link in group section `.comment'\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir.write("bad.o", c.mutate(good, shoff));
    std::vector<std::string> args = c.options;
    args.push_back(path);
    auto r = hexlens(args);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << c.what << "\n" << r.err;
    // By shell convention a status of 128 or more means death by a signal, so this check sets a
    // crash apart from a merely wrong status.
    EXPECT_LT(r.status, 128) << c.what;
  }
}

TEST(HexlensCorruptObjects, ExtendedNumberingAndOutOfRangeIndex) {
  Temp_dir dir;
  std::string bytes = read_file(compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "a"));
  Elf_file elf(bytes);
  uint64_t shoff = elf.read(40, 8);
  unsigned shnum = elf.read(60, 2), shstrndx = elf.read(62, 2);
  // Escape values in the header defer to section 0.
  std::string extended = bytes;
  // A zero e_shnum sends the reader to sh_size of section 0, at offset 32 of its header, and
  // 0xffff in e_shstrndx sends it to sh_link, at offset 40. The real values are stored there, so
  // the object still describes the same sections.
  put(extended, 60, 0, 2);
  put(extended, 62, 0xffff, 2);
  put(extended, shoff + 32, shnum, 8);
  put(extended, shoff + 40, shstrndx, 4);
  auto r = hexlens({"-h", "-S", dir.write("extended.o", extended)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "  Number of section headers:         0 (" + std::to_string(shnum) + ")\n"));
  EXPECT_TRUE(contains(r.out, "  Section header string table index: 65535 (" + std::to_string(shstrndx) + ")\n"));
  // Section names can only be printed if the index from section 0 was really used, not just
  // displayed.
  EXPECT_TRUE(contains(r.out, "] .text             PROGBITS"));

  // An ordinary string-table index is in range when it is below the count
  // that section 0 holds.
  std::string direct_index = extended;
  // e_shnum is still 0 in this copy, so comparing the index with the raw header field would reject
  // every value.
  put(direct_index, 62, shstrndx, 2);
  r = hexlens({"-h", dir.write("direct.o", direct_index)});
  EXPECT_TRUE(contains(r.out, "  Section header string table index: " + std::to_string(shstrndx) + "\n")) << r.out;

  std::string out_of_range = bytes;
  put(out_of_range, 62, shnum + 4, 2);
  r = hexlens({"-h", "-S", dir.write("range.o", out_of_range)});
  EXPECT_TRUE(contains(
      r.out, "  Section header string table index: " + std::to_string(shnum + 4) + " <corrupt: out of range>\n"));
  // With no usable name table the section rows are still listed, each with a placeholder for its
  // name.
  EXPECT_TRUE(contains(r.out, "  [ 2] <no-name>"));
}

TEST(HexlensCorruptObjects, OneBadFileLeavesLaterFilesAlone) {
  Temp_dir dir;
  std::string good_path = compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "good");
  std::string bad = read_file(good_path);
  put(bad, 58, 20, 2);  // the section headers cannot be read
  std::string bad_path = dir.write("bad.o", bad);
  // The damaged file has to come first, since the test is about state carried from one file into
  // the next.
  auto r = hexlens({"-u", bad_path, good_path});
  EXPECT_EQ(r.status, 1);
  const std::string unwind =
      "\nThe decoding of unwind sections for machine type Advanced Micro Devices X86-64 is not currently supported.\n";
  // The heading of the good file splits the output in two: the unwind line must be missing before
  // it and present after it. A search of the whole output could not tell which file printed the
  // line.
  size_t good_at = r.out.find("\nFile: " + good_path + "\n");
  ASSERT_NE(good_at, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(0, good_at), unwind));
  EXPECT_TRUE(contains(r.out.substr(good_at), unwind));
}

TEST(HexlensCorruptObjects, ReportedSegmentErrorsFailTheRun) {
  std::string libc = read_file(aarch64_sysroot() + "/lib/libc.so.6");
  Elf_file elf(libc);
  uint64_t phoff = elf.read(32, 8);
  // The position of the first loadable segment is kept as an index because the patch below needs a
  // byte offset: program headers are 56 bytes each, with p_memsz at offset 40.
  size_t load = 0;
  while (elf.segments()[load].type != PT_LOAD) ++load;
  Temp_dir dir;
  std::string bytes = libc;
  put(bytes, phoff + load * 56 + 40, 0, 8);  // p_memsz below p_filesz
  auto r = hexlens({"-l", dir.write("libc.so", bytes)});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Error: the segment's file size is larger than its memory size\n"));
  // The error fails the run but does not suppress the listing.
  EXPECT_TRUE(contains(r.out, "\nProgram Headers:\n"));
}

}  // namespace
