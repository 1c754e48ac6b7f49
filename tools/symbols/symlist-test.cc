// symlist end to end: clang objects (C and C++, function sections, commons,
// weak, TLS, IFUNC) and the Debian AArch64 C library listed in all three
// formats and every sort, with the class letters derived independently
// from the test harness's ELF reader; line numbers of a -g fixture; the
// messages and exit statuses of the failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Elf_file;
using test_support::Elf_symbol;
using test_support::Temp_dir;

const char* c_fixture = R"(
int counter = 3;
int zeroed;
int common_slot;
static int hidden_total;
const int table[4] = {1, 2, 3, 4};
__thread int per_thread = 1;
__thread int per_thread_zero;
extern int extern_value(int);
extern int weak_ref(void) __attribute__((weak));
int bump(int x) {
  hidden_total += x;
  return extern_value(x) + counter + (weak_ref ? weak_ref() : 0);
}
__attribute__((weak)) int maybe(void) { return 1; }
static int impl(void) { return 7; }
static int (*resolve(void))(void) { return impl; }
int chosen(void) __attribute__((ifunc("resolve")));
)";

// The destructor is the first virtual function defined outside the class, so this object also
// carries the vtable and type information of Shape. That adds compiler-made symbols to the plain
// functions.
const char* cxx_fixture = R"(
namespace space { int twice(int x) { return 2 * x; } }
struct Shape { virtual ~Shape(); virtual int area() const; };
Shape::~Shape() {}
int Shape::area() const { return space::twice(3); }
)";

std::string symlist() { return test_support::program_path("symlist"); }

// Puts the program path in front of the caller's arguments. The C locale keeps messages in English
// and sorting bytewise; the tests search for English text and check order with std::is_sorted,
// which compares bytes.
test_support::Command_result run_symlist(std::vector<std::string> args) {
  args.insert(args.begin(), symlist());
  return test_support::run(args, "", {"LC_ALL=C"});
}

// The class letter the ELF rules call for, from the harness's reading.
char expected_letter(const Elf_file& elf, const Elf_symbol& s) {
  // The order of these tests is the rule itself: undefined, common, IFUNC, weak and unique each
  // settle the letter before the section is looked at. The weak function maybe lives in a .text
  // section, yet must give W and not T.
  unsigned bind = s.bind(), type = s.type();
  bool global = bind == 1;
  if (s.shndx == SHN_UNDEF) {
    // For weak symbols the case of the letter tells defined from undefined and not global from
    // local. Data types give v or V, the rest w or W. weak_ref is undefined and carries no data
    // type, so it gives w.
    if (bind == 2) return type == 1 || type == 5 ? 'v' : 'w';
    return 'U';
  }
  if (s.shndx == 0xfff2) return 'C';
  if (type == 10) return 'i';
  if (bind == 2) return type == 1 || type == 5 ? 'V' : 'W';
  if (bind == 10) return 'u';
  char c = '?';
  if (s.shndx == 0xfff1) {
    c = 'a';
  } else {
    // The special indexes for undefined, common and absolute symbols must be dealt with before
    // this lookup, because they name no section and at() throws on an index outside the table.
    const test_support::Elf_section& sec = elf.sections().at(s.shndx);
    // Matches a section name exactly or followed by a dot, so .text covers .text and the
    // .text.bump made by -ffunction-sections, but not a name such as .textual.
    auto under = [&](const char* prefix) {
      std::string p = prefix;
      return sec.name == p || sec.name.rfind(p + ".", 0) == 0;
    };
    // Well-known names are tried first, and the flags decide only for other sections. A writable
    // allocated section such as .init_array falls through to d; one that is not allocated at all
    // ends as n.
    if (under(".bss") || under(".tbss"))
      c = 'b';
    else if (under(".data") || under(".tdata"))
      c = 'd';
    else if (under(".rodata"))
      c = 'r';
    else if (under(".text"))
      c = 't';
    else if (sec.flags & SHF_EXECINSTR)
      c = 't';
    else if ((sec.flags & SHF_ALLOC) && sec.type == SHT_NOBITS)
      c = 'b';
    else if ((sec.flags & SHF_ALLOC) && (sec.flags & SHF_WRITE))
      c = 'd';
    else if (sec.flags & SHF_ALLOC)
      c = 'r';
    else
      c = 'n';
  }
  // Only global binding raises the case: a variable in .bss is B when global and b when static.
  return global ? char(toupper(c)) : c;
}

struct Line {
  std::string value, letter, name;
};

// name -> letter from bsd, sysv or posix output.
std::map<std::string, char> letters_of(const std::string& out, const std::string& format) {
  // Keyed by name, so a name listed twice keeps its last letter and the order of the lines is
  // lost. That lets one expected map serve for every sort option.
  std::map<std::string, char> result;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (format == "bsd") {
      // Offsets hold for 64-bit objects only: 16 columns of value, a space, the letter at 17, a
      // space, the name from 19. In "0000000000000000 D counter" this reads D and counter.
      // Undefined symbols have blanks in the value column, so they fit as well. Short lines such
      // as blanks and brief headings are passed over.
      if (line.size() < 19 || line[16] != ' ' || line[18] != ' ') continue;
      result[line.substr(19)] = line[17];
    } else if (format == "sysv") {
      size_t bar = line.find('|');
      // The column titles contain no bar, so they are skipped here together with headings and
      // blank lines.
      if (bar == std::string::npos || line.find("|   ") == std::string::npos) continue;
      std::string name = line.substr(0, bar);
      // Removes the padding that fills the name column, so that the key equals the bare symbol
      // name.
      name.erase(name.find_last_not_of(' ') + 1);
      // The search starts after the first bar because an undefined symbol has a blank value
      // column, which would itself match a bar and three spaces. In "g |        |   U  |" the
      // match is then the second bar, and the letter stands four places after it.
      size_t cls = line.find("|   ", bar + 1);
      result[name] = line[cls + 4];
    } else {
      // The name ends at the first space and the letter follows: "counter D 0000000000000000"
      // gives counter and D. This works for mangled names only, as a demangled C++ name may hold
      // spaces of its own.
      size_t sp = line.find(' ');
      if (sp == std::string::npos || sp + 1 >= line.size()) continue;
      result[line.substr(0, sp)] = line[sp + 1];
    }
  }
  return result;
}

// Keeps the sequence that letters_of drops. It relies on the same 16-digit value column, so it
// suits bsd output of 64-bit objects.
std::vector<std::string> names_in_order(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (line.size() > 19 && line[16] == ' ') names.push_back(line.substr(19));
  return names;
}

TEST(Symlist, ClassesInEveryFormatFollowTheElfRules) {
  struct Case {
    const char* triple;
    test_support::Lang lang;
    const char* source;
  };
  // All the targets here are 64-bit, as the fixed offsets in letters_of require.
  const Case cases[] = {
      {"aarch64-linux-gnu", test_support::Lang::c, c_fixture},
      {"x86_64-linux-gnu", test_support::Lang::c, c_fixture},
      {"aarch64-linux-gnu", test_support::Lang::cxx, cxx_fixture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.triple);
    Temp_dir dir;
    std::string obj =
        test_support::compile_fixture(dir, c.triple, c.lang, c.source, "f", {"-ffunction-sections", "-fcommon"});
    Elf_file elf = Elf_file::load(obj);
    std::map<std::string, char> want;
    for (const Elf_symbol& s : elf.symbols()) {
      // Section and file symbols and the $ mapping symbols do not appear in a default listing, so
      // they must not be expected. The test for an empty name comes first because the last one
      // reads the first character.
      if (s.name.empty() || s.type() == STT_SECTION || s.type() == STT_FILE || s.name[0] == '$') continue;
      want[s.name] = expected_letter(elf, s);
    }
    // Stops the test if the reader found next to nothing, since two nearly empty maps would
    // compare equal and prove little.
    ASSERT_GT(want.size(), 5u);
    for (const char* format : {"bsd", "sysv", "posix"}) {
      SCOPED_TRACE(format);
      for (const char* sort : {"", "-n", "-r", "-p", "--size-sort"}) {
        std::vector<std::string> args = {std::string("--format=") + format, obj};
        if (*sort) args.insert(args.begin(), sort);
        auto r = run_symlist(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, char> got = letters_of(r.out, format);
        // Apart from --size-sort, a sort option may change only the order, so the whole map must
        // match. The order itself is checked in SortOrdersAndSizes.
        if (std::string(sort) != "--size-sort") {
          EXPECT_EQ(got, want) << r.out;
          continue;
        }
        // Size sort keeps only the defined symbols with a size.
        EXPECT_GT(got.size(), 3u) << r.out;
        for (auto& [name, letter] : got) {
          // Has to precede the lookup below, since operator[] on an unknown name would insert a
          // zero letter rather than report the stray symbol.
          ASSERT_TRUE(want.count(name)) << name;
          EXPECT_EQ(letter, want[name]) << name;
          EXPECT_NE(letter, 'U') << name;
        }
      }
    }
  }
}

TEST(Symlist, SortOrdersAndSizes) {
  Temp_dir dir;
  // Sizes of 2, 64, 16, 1 and 1 bytes are declared out of order, so that name, table, address and
  // size orders can be told apart. The two equal sizes check how ties come out.
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, R"(
char small_one[2] = {1};
char big_one[64] = {1};
char middle[16] = {1};
char same_a = 1, same_b = 1;
)",
                                                  "s");
  auto by_name = run_symlist({obj});
  std::vector<std::string> names = names_in_order(by_name.out);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << by_name.out;
  auto reverse = run_symlist({"-r", obj});
  std::vector<std::string> reversed = names_in_order(reverse.out);
  std::reverse(reversed.begin(), reversed.end());
  // Turning the -r listing round must give the name order exactly.
  EXPECT_EQ(reversed, names);
  // -p after -n keeps the table order; -n after --size-sort sorts by address.
  auto table = run_symlist({"-n", "-p", obj});
  auto numeric = run_symlist({"--size-sort", "-n", obj});
  std::vector<std::string> in_table;
  // Builds the expected -p order from the symbol table itself, leaving out the same kinds of
  // symbol as a default listing does.
  for (const Elf_symbol& s : Elf_file::load(obj).symbols())
    if (!s.name.empty() && s.type() != STT_SECTION && s.type() != STT_FILE && s.name[0] != '$')
      in_table.push_back(s.name);
  EXPECT_EQ(names_in_order(table.out), in_table);
  std::vector<std::string> values;
  std::istringstream in(numeric.out);
  // The values are zero-padded to 16 hex digits, so comparing them as strings orders them as
  // numbers.
  for (std::string line; std::getline(in, line);) values.push_back(line.substr(0, 16));
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << numeric.out;
  // --size-sort alone shows the size in the value column, smallest first.
  auto sized = run_symlist({"--size-sort", obj});
  // Sizes are in hex: middle is 16 bytes, shown as 10, and big_one is 64 bytes, shown as 40. The
  // equal sizes come out in name order.
  EXPECT_EQ(sized.out,
            "0000000000000001 D same_a\n0000000000000001 D same_b\n0000000000000002 D small_one\n"
            "0000000000000010 D middle\n0000000000000040 D big_one\n");
  auto sized_reverse = run_symlist({"--size-sort", "-r", "-S", obj});
  // With -S the value column comes first and the size after it. Skipping 16 characters drops the
  // address, and the 28 that follow are a space, 16 digits, " D big_one" and the newline. Being at
  // the very start also shows that -r puts the largest first.
  EXPECT_EQ(sized_reverse.out.substr(16, 28), " 0000000000000040 D big_one\n");
  // -t d: decimal, zero-padded to the width.
  auto decimal = run_symlist({"-t", "d", "--size-sort", obj});
  // The 64 bytes of big_one read 64 in decimal here and 100 in octal below.
  EXPECT_NE(decimal.out.find("0000000000000064 D big_one\n"), std::string::npos) << decimal.out;
  auto octal = run_symlist({"-t", "o", "--size-sort", obj});
  EXPECT_NE(octal.out.find("0000000000000100 D big_one\n"), std::string::npos) << octal.out;
}

TEST(Symlist, LineNumbersOfDefinedAndUndefinedSymbols) {
  // Every DWARF version the line and unit readers take, over both byte
  // orders and both REL and RELA relocations of the debugging sections.
  const std::vector<std::vector<std::string>> cases = {
      {"aarch64-linux-gnu", "-gdwarf-5"},     {"i386-linux-gnu", "-gdwarf-4"},        {"mips-linux-gnu", "-gdwarf-2"},
      {"armv7-linux-gnueabihf", "-gdwarf-3"}, {"powerpc64le-linux-gnu", "-gdwarf-5"}, {"x86_64-linux-gnu", "-gz=zlib"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    Temp_dir dir;
    std::string obj = test_support::compile_fixture(dir, c[0], test_support::Lang::c, R"(extern int ext(int);
int value = 4;

int caller(int x) {
  int y = x + 1;
  return ext(y) + value;
}
)",
                                                    "l", {c[1], "-g"});
    auto r = run_symlist({"-l", obj});
    ASSERT_EQ(r.status, 0) << r.err;
    // The search starts at the letter and not at the value, because the value column is narrower
    // for the 32-bit targets in the table.
    EXPECT_NE(r.out.find(" T caller\t" + dir.path() + "/l.c:4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" U ext\t" + dir.path() + "/l.c:6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" D value\t" + dir.path() + "/l.c:2\n"), std::string::npos) << r.out;
    // Labels of the debugging sections are debugging symbols.
    EXPECT_EQ(r.out.find(" N "), std::string::npos) << r.out;
    // The same object as an archive member, its debugging sections
    // decompressed as those of a file of its own.
    auto made = test_support::run(
        {"sh", "-c", "cd '" + dir.path() + "' && '" + test_support::require_tool("llvm-ar") + "' rc l.a l.o"});
    ASSERT_EQ(made.status, 0) << made.err;
    auto member = run_symlist({"-l", dir.file("l.a")});
    EXPECT_NE(member.out.find(" T caller\t" + dir.path() + "/l.c:4\n"), std::string::npos) << member.out;
  }
}

TEST(Symlist, SelectionDemanglingAndLineLayouts) {
  Temp_dir dir;
  std::string obj =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, c_fixture, "c", {"-fcommon"});
  std::string cxx = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::cxx, cxx_fixture, "x");
  std::string arm = test_support::compile_fixture(dir, "armv7-linux-gnueabihf", test_support::Lang::c,
                                                  "extern int g(void); int f(void) { return g(); }", "a");
  // One command line and one output line, with present saying whether that line must appear or
  // must be absent.
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // a whole line of the output (without the newline)
    bool present;
  };
  // Several rows come in pairs that differ in one option, so the option alone accounts for the
  // change: $a.0 is hidden until --special-syms, and the later --no-demangle overrides -C. The
  // static hidden_total disappears under -g. The arm rows have eight-digit values because that
  // object is 32-bit.
  const Case cases[] = {
      {{"-u", obj}, "                 U extern_value", true},
      {{"-u", obj}, "0000000000000000 D counter", false},
      {{"--defined-only", obj}, "                 U extern_value", false},
      {{"-g", obj}, "0000000000000000 b hidden_total", false},
      {{"-g", obj}, "0000000000000004 C common_slot", true},
      {{"-g", obj}, "                 w weak_ref", true},
      {{"-P", obj}, "extern_value U         ", true},
      {{"-P", obj}, "counter D 0000000000000000 0000000000000004", true},
      {{"-A", obj}, obj + ":0000000000000000 D counter", true},
      {{"-a", obj}, "0000000000000000 a c.c", true},
      {{"-C", cxx}, "0000000000000000 T space::twice(int)", true},
      {{cxx}, "0000000000000000 T _ZN5space5twiceEi", true},
      {{"-C", "--no-demangle", cxx}, "0000000000000000 T _ZN5space5twiceEi", true},
      {{"-f", "sysv", arm}, "Name                  Value   Class        Type         Size     Line  Section", true},
      {{"-f", "sysv", arm}, "g                   |        |   U  |            NOTYPE|        |     |*UND*", true},
      {{"-S", arm}, "00000000 00000010 T f", true},
      {{arm}, "00000000 t $a.0", false},
      {{"--special-syms", arm}, "00000000 t $a.0", true},
      // A section symbol has no ELF view: a blank type column and no section.
      {{"-a", "-f", "sysv", obj},
       ".text               |0000000000000000|   t  |                  |                |     |",
       true},
  };
  for (const Case& c : cases) {
    auto r = run_symlist(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The added leading newline lets the first line of output match too. Matching whole lines
    // matters: under -A the text "0000000000000000 D counter" also occurs, but behind the file
    // name.
    bool found = ("\n" + r.out).find("\n" + c.expected + "\n") != std::string::npos;
    EXPECT_EQ(found, c.present) << c.args[0] << " " << c.expected << "\n" << r.out;
  }
  // The C++ fixture's demangled names keep their parameters.
  auto both = run_symlist({"-C", obj, cxx});
  // Given more than one file, symlist puts a heading with the path above each listing.
  EXPECT_NE(both.out.find("\n" + obj + ":\n"), std::string::npos);
  EXPECT_NE(both.out.find("Shape::area() const"), std::string::npos);
}

TEST(Symlist, ArchiveWalkAndPluginMarkers) {
  Temp_dir dir;
  test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int first(void) { return 1; }",
                                "one");
  // The slim-object marker, in both spellings.
  test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                "int __gnu_lto_slim = 1; int ___gnu_lto_slim = 1; int second = 2;", "two");
  // A member that is not an object, placed between two that are, to show that the walk goes on
  // past it.
  dir.write("notes.txt", "plain text\n");
  std::string lib = dir.file("lib.a");
  auto made = test_support::run(
      {"sh", "-c",
       "cd '" + dir.path() + "' && '" + test_support::require_tool("llvm-ar") + "' rcs lib.a one.o notes.txt two.o"});
  ASSERT_EQ(made.status, 0) << made.err;
  auto r = run_symlist({lib});
  // An unrecognized member costs only a message, whereas the same kind of file given as an operand
  // makes the run fail, as MessagesAndExitStatus checks.
  EXPECT_EQ(r.status, 0);
  // notes.txt gets no heading here. The three ints sit at 0, 4 and 8 in order of declaration but
  // are listed by name, and ___gnu_lto_slim precedes __gnu_lto_slim because an underscore sorts
  // before g.
  EXPECT_EQ(r.out,
            "\none.o:\n0000000000000000 T first\n\ntwo.o:\n"
            "0000000000000004 D ___gnu_lto_slim\n0000000000000000 D __gnu_lto_slim\n"
            "0000000000000008 D second\n")
      << r.out;
  EXPECT_NE(r.err.find("notes.txt: file format not recognized\n"), std::string::npos) << r.err;
  size_t first = r.err.find("two.o: plugin needed to handle lto object\n");
  // The position must be valid before it is used again: npos + 1 is 0, and the next search would
  // start over from the beginning. The second search proves that each of the two markers draws its
  // own message.
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("two.o: plugin needed to handle lto object\n", first + 1), std::string::npos);
  auto sysv = run_symlist({"-f", "sysv", lib});
  EXPECT_NE(sysv.out.find("\n\nSymbols from " + lib + "[one.o]:\n\nName "), std::string::npos) << sysv.out;
  auto posix = run_symlist({"-P", lib});
  EXPECT_NE(posix.out.find(lib + "[one.o]:\nfirst T 0000000000000000 "), std::string::npos) << posix.out;
}

TEST(Symlist, ArchivesAndTheDebianCLibrary) {
  std::string root = test_support::aarch64_sysroot();
  auto so = run_symlist({"-D", "--with-symbol-versions", root + "/lib/libc.so.6"});
  ASSERT_EQ(so.status, 0) << so.err;
  Elf_file elf = Elf_file::load(root + "/lib/libc.so.6");
  std::map<std::string, char> want;
  // Reads the dynamic table, to match the -D given to symlist.
  for (const Elf_symbol& s : elf.symbols(SHT_DYNSYM))
    if (!s.name.empty()) want[s.name] = expected_letter(elf, s);
  std::map<std::string, char> got;
  // Cuts the version off, since the ELF reader's names are compared without one:
  // printf@@GLIBC_2.17 becomes printf. Several versions of one name fall on a single entry, and
  // the last one written gives the letter.
  for (auto& [name, letter] : letters_of(so.out, "bsd")) got[name.substr(0, name.find('@'))] = letter;
  EXPECT_EQ(got, want);
  EXPECT_NE(so.out.find(" T printf@@GLIBC_2.17\n"), std::string::npos);
  // A versioned reference always takes the single "@".
  EXPECT_NE(so.out.find("                 U __libc_stack_end@GLIBC_2.17\n"), std::string::npos);
  // The synthetic names stand for PLT entries and have no symbol of their own in the table, hence
  // a run separate from the exact comparison above.
  auto plt = run_symlist({"-D", "--synthetic", root + "/lib/libc.so.6"});
  EXPECT_NE(plt.out.find(" T __tls_get_addr@plt\n"), std::string::npos);

  auto a = run_symlist({"-s", root + "/lib/libc.a"});
  ASSERT_EQ(a.status, 0) << a.err.substr(0, 400);
  // Position 0 means that the index comes before any member.
  EXPECT_EQ(a.out.find("\nArchive index:\n"), 0u);
  EXPECT_NE(a.out.find("\nprintf in printf.o\n"), std::string::npos);
  EXPECT_NE(a.out.find("\nprintf.o:\n"), std::string::npos);
  // Each member's classes, against the harness's reading of the member
  // as llvm-ar extracts it.
  Temp_dir members;
  auto x = test_support::run(
      {"sh", "-c",
       "cd '" + members.path() + "' && '" + test_support::require_tool("llvm-ar") + "' x '" + root + "/lib/libc.a'"});
  ASSERT_EQ(x.status, 0) << x.err;
  std::map<std::string, std::string> listing;  // member -> its lines
  // Counts the headings for each member name, so that repeated names can be left out of the
  // comparison.
  std::map<std::string, int> seen;
  {
    std::istringstream in(a.out);
    std::string line, current;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      // A member heading ends in a colon and has no space. "Archive index:" has one and "printf in
      // printf.o" lacks the colon, so the index is not taken for a member, and its lines are
      // dropped because current is still empty.
      if (line.back() == ':' && line.find(' ') == std::string::npos) {
        current = line.substr(0, line.size() - 1);
        ++seen[current];
      } else if (!current.empty()) {
        listing[current] += line + "\n";
      }
    }
  }
  unsigned compared = 0;
  for (auto& [member, lines] : listing) {
    // The listings of equally named members have been joined under one key, while the extracted
    // file holds just one of them.
    if (seen[member] != 1) continue;  // a repeated name extracts only once
    Elf_file m = Elf_file::load(members.file(member));
    std::map<std::string, char> expected;
    // Applies the default selection and also drops symbols that live in .debug sections. The index
    // is checked against the section count first, because the special indexes for absolute and
    // common symbols lie beyond the table.
    for (const Elf_symbol& sym : m.symbols())
      if (!sym.name.empty() && sym.type() != STT_SECTION && sym.type() != STT_FILE && sym.name[0] != '$' &&
          !(sym.shndx < m.sections().size() && sym.shndx != SHN_UNDEF &&
            m.sections()[sym.shndx].name.rfind(".debug", 0) == 0))
        expected[sym.name] = expected_letter(m, sym);
    EXPECT_EQ(letters_of(lines, "bsd"), expected) << member;
    ++compared;
  }
  // Guards against a heading parse that matches few members and lets the loop pass with little
  // compared.
  EXPECT_GT(compared, 1000u);
  auto posix = run_symlist({"-P", "-A", root + "/lib/libc.a"});
  EXPECT_NE(posix.out.find(root + "/lib/libc.a[printf.o]: printf T "), std::string::npos);
}

TEST(Symlist, MessagesAndExitStatus) {
  Temp_dir dir;
  // The operand is never created, so status 0 shows that this pair of options ends the run without
  // opening any file.
  auto sized = run_symlist({"--size-sort", "-u", dir.file("never-read")});
  EXPECT_EQ(sized.status, 0);
  EXPECT_NE(sized.err.find("Using the --size-sort and --undefined-only options together\n"), std::string::npos);
  EXPECT_NE(sized.err.find("will produce no output, since undefined symbols have no size.\n"), std::string::npos);

  // No operands: a.out in the current directory.
  auto none = test_support::run({"sh", "-c", "cd '" + dir.path() + "' && LC_ALL=C '" + symlist() + "'"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("'a.out': No such file"), std::string::npos) << none.err;

  auto missing = run_symlist({dir.file("missing.o")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("'" + dir.file("missing.o") + "': No such file"), std::string::npos);

  // 256 failures must not wrap round to success.
  std::vector<std::string> many(256, dir.file("missing.o"));
  // A process passes on only the low 8 bits of its exit status, so a plain count of 256 failures
  // would arrive as 0.
  EXPECT_EQ(run_symlist(many).status, 1);

  std::string obj =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, "int f(void) { return 0; }", "m");
  std::string bytes = test_support::read_file(obj);
  // Half of the file keeps the ELF header at the front, so it is still recognized as an object and
  // reported as truncated rather than as an unknown format.
  std::string cut = dir.write("cut.o", bytes.substr(0, bytes.size() / 2));
  // Options and operands from an @-file; a run that succeeds says so.
  auto from_file = run_symlist({"@" + dir.write("args", "-g " + obj + "\n")});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  // Both runs must print the same, which shows that the option and the operand were each taken
  // from the file.
  EXPECT_EQ(from_file.out, run_symlist({"-g", obj}).out);
  EXPECT_EQ(run_symlist({"@" + dir.write("sized", "--size-sort -u\n")}).status, 0);

  auto truncated = run_symlist({cut});
  EXPECT_EQ(truncated.status, 1);
  EXPECT_NE(truncated.err.find(cut + ": file truncated"), std::string::npos) << truncated.err;
  // An empty file is named with the reason, for the static and the dynamic
  // symbols alike.
  std::string empty = dir.write("empty.o", "");
  for (std::vector<std::string> args : {std::vector<std::string>{empty}, {"-D", empty}}) {
    auto r = run_symlist(args);
    EXPECT_EQ(r.status, 1) << r.command;
    EXPECT_NE(r.err.find("'" + empty + "': file is empty\n"), std::string::npos) << r.command << "\n" << r.err;
  }

  auto text = run_symlist({dir.write("t.txt", "hello\n")});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("file format not recognized"), std::string::npos);

  // An object with no symbol table at all: a bare ELF header.
  std::string bare(64, '\0');
  // Overwrites the first seven of 64 zero bytes, leaving the length alone: the magic, then 64-bit,
  // little-endian and version 1. The fields set below are little-endian, so one low byte is enough
  // for each, 183 included. The section count stays 0, so there is no symbol table to find.
  bare.replace(0, 7, "\177ELF\2\1\1");
  bare[16] = 1;          // ET_REL
  bare[18] = char(183);  // EM_AARCH64
  bare[20] = 1;
  bare[52] = 64;
  std::string bare_path = dir.write("bare.o", bare);
  auto no_table = run_symlist({bare_path});
  // Having no symbols is not a failure: the notice goes to the error stream, the output stays
  // empty and the status is 0.
  EXPECT_EQ(no_table.status, 0);
  EXPECT_EQ(no_table.out, "");
  EXPECT_NE(no_table.err.find(bare_path + ": no symbols\n"), std::string::npos) << no_table.err;

  // A relocatable object has no dynamic symbol table, so -D ends in the same notice and the same
  // success.
  auto no_dynamic = run_symlist({"-D", obj});
  EXPECT_EQ(no_dynamic.status, 0);
  EXPECT_NE(no_dynamic.err.find(obj + ": no symbols"), std::string::npos) << no_dynamic.err;

  auto bad_format = run_symlist({"-f", "xml", obj});
  EXPECT_EQ(bad_format.status, 1);
  EXPECT_NE(bad_format.err.find("xml: invalid output format"), std::string::npos);
  // Extra letters after a known format name are accepted, unlike the unknown xml above.
  EXPECT_EQ(run_symlist({"-f", "sysvfoo", obj}).status, 0);
  EXPECT_NE(run_symlist({"-t", "q", obj}).err.find("q: invalid radix"), std::string::npos);
  EXPECT_NE(run_symlist({"-X", "64", obj}).err.find("Only -X 32_64 is supported"), std::string::npos);

  // The banner comes after the whole command line has been read.
  auto version = run_symlist({"-V", obj});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("symlist"), std::string::npos);
  // The object's own function must not be listed: -V replaces the listing even when an operand is
  // given.
  EXPECT_EQ(version.out.find(" T f\n"), std::string::npos);
  // The bad -X value comes after -V and still fails the run, so -V cannot end the program at the
  // moment it is read.
  EXPECT_EQ(run_symlist({"-V", "-X", "64"}).status, 1);

  auto help = run_symlist({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  -a, --debug-syms       Display debugger-only symbols\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Report bugs to "), std::string::npos);
  auto bad = run_symlist({"--no-such-option"});
  EXPECT_EQ(bad.status, 1);
  // The line with the place to report bugs belongs to --help alone and must not follow a usage
  // error.
  EXPECT_EQ(bad.err.find("Report bugs to "), std::string::npos);
}

}  // namespace
