// hdrtweak end to end over clang-built objects: which bytes each request
// changes, the checks that refuse a file (and leave it byte-identical), the
// command line, and ordinary, thin and nested archives, including the ones
// whose members are truncated, broken part way or named outside the archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/test-support.h"

using namespace test_support;

namespace {

Command_result hdrtweak(const std::vector<std::string>& args) {
  std::vector<std::string> argv{program_path("hdrtweak")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

const char* source = "int counter = 1;\nint bump(int a) { return a + counter; }\n";

// Offsets whose bytes differ, with the new value of each.
std::map<size_t, unsigned char> changed_bytes(const std::string& before, const std::string& after) {
  std::map<size_t, unsigned char> changes;
  EXPECT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i]) changes[i] = static_cast<unsigned char>(after[i]);
  return changes;
}

std::string member_header(const std::string& name, size_t size) {
  char header[61];
  snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return std::string(header, 60);
}

std::string padded(const std::string& data) { return data.size() % 2 ? data + "\n" : data; }

// One object per class and byte order: x86-64 (class 2, little-endian),
// i386 (class 1), AArch64 and 64-bit big-endian PowerPC.
struct Fixtures {
  Temp_dir dir;
  std::string x86_64 = read_file(compile_fixture(dir, "x86_64-linux-gnu", Lang::c, source, "x86_64"));
  std::string i386 = read_file(compile_fixture(dir, "i386-linux-gnu", Lang::c, source, "i386"));
  std::string aarch64 = read_file(compile_fixture(dir, "aarch64-linux-gnu", Lang::c, source, "aarch64"));
  std::string ppc64 = read_file(compile_fixture(dir, "powerpc64-linux-gnu", Lang::c, source, "ppc64"));
};

TEST(Hdrtweak, EachRequestChangesExactlyItsBytes) {
  Fixtures f;
  struct Case {
    std::vector<std::string> options;
    const std::string& object;
    std::map<size_t, unsigned char> changes;
  };
  const Case cases[] = {
      {{"--output-osabi", "linux"}, f.x86_64, {{7, 3}}},
      {{"--output-osabi", "GNU"}, f.x86_64, {{7, 3}}},
      {{"--output-osabi", "fenixos"}, f.aarch64, {{7, 16}}},
      {{"--output-type", "dyn"}, f.x86_64, {{16, 3}}},
      {{"--input-type", "rel", "--output-type", "exec", "--output-osabi", "FreeBSD"}, f.x86_64, {{7, 9}, {16, 2}}},
      {{"--input-mach", "x86-64", "--output-mach", "k1om"}, f.x86_64, {{18, 181}}},
      {{"--input-mach", "i386", "--output-mach", "iamcu"}, f.i386, {{18, 6}}},
      {{"--output-mach", "NONE", "--input-osabi", "none"}, f.aarch64, {{18, 0}}},
      // Big-endian: l1om (180) is written as 00 b4; byte 18 was already 0.
      {{"--output-mach", "l1om"}, f.ppc64, {{19, 0xb4}}},
      // The machine is already the target: nothing is written for it, but a
      // type change asked in the same run is still made.
      {{"--output-mach", "x86_64"}, f.x86_64, {}},
      {{"--output-mach", "x86-64", "--output-type", "dyn"}, f.x86_64, {{16, 3}}},
      {{"--input-mach", "i386", "--output-mach", "x86-64", "--output-osabi", "Linux"}, f.x86_64, {{7, 3}}},
      // Writing the values a file already has succeeds and changes nothing.
      {{"--output-type", "rel", "--output-osabi", "none"}, f.x86_64, {}},
  };
  for (const Case& c : cases) {
    std::string path = f.dir.write("object.o", c.object);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    auto r = hdrtweak(args);
    EXPECT_EQ(r.status, 0) << r.command << "\n" << r.err;
    EXPECT_EQ(r.err, "") << r.command;
    EXPECT_EQ(changed_bytes(c.object, read_file(path)), c.changes) << r.command;
  }
}

TEST(Hdrtweak, RefusedFilesStayByteIdentical) {
  Fixtures f;
  std::string i386_as_class2 = f.x86_64;
  i386_as_class2[18] = 3;
  std::string bad_magic = f.x86_64;
  bad_magic[3] = 'G';
  std::string bad_class = f.x86_64;
  bad_class[4] = 7;
  std::string bad_version = f.x86_64;
  bad_version[6] = 2;
  struct Case {
    std::vector<std::string> options;
    std::string bytes;
    std::string message;  // %s stands for the file's path
  };
  const Case cases[] = {
      {{"--input-mach", "i386", "--output-mach", "iamcu"}, f.x86_64, "%s: Unmatched input EI_CLASS: 2 is not 1\n"},
      // No --input-mach: the class is derived from the file's own machine.
      {{"--output-type", "dyn"}, i386_as_class2, "%s: Unmatched input EI_CLASS: 2 is not 1\n"},
      {{"--output-mach", "l1om"}, f.i386, "%s: Unmatched output EI_CLASS: 1 is not 2\n"},
      {{"--input-mach", "x86-64", "--output-mach", "none"}, f.aarch64, "%s: Unmatched e_machine: 183 is not 62\n"},
      {{"--input-type", "dyn", "--output-type", "exec"}, f.x86_64, "%s: Unmatched e_type: 1 is not 3\n"},
      {{"--input-osabi", "freebsd", "--output-osabi", "linux"}, f.x86_64, "%s: Unmatched EI_OSABI: 0 is not 9\n"},
      // The checks still hold when the machine is already the target.
      {{"--output-mach", "x86-64", "--input-type", "dyn", "--output-type", "exec"},
       f.x86_64,
       "%s: Unmatched e_type: 1 is not 3\n"},
      {{"--output-type", "dyn"}, bad_magic, "%s: Not an ELF file - wrong magic bytes at the start\n"},
      {{"--output-type", "dyn"},
       bad_class,
       "Unsupported EI_CLASS: 7\nhdrtweak: Error: %s: Failed to read ELF header\n"},
      {{"--output-type", "dyn"}, bad_version, "%s: Unsupported EI_VERSION: 2 is not 1\n"},
      {{"--output-type", "dyn"},
       "\x7f"
       "ELF\x02",
       "%s: Failed to read file's magic number\n"},
      {{"--output-type", "dyn"}, f.x86_64.substr(0, 12), "%s: Failed to read ELF header\n"},
      {{"--output-type", "dyn"}, f.i386.substr(0, 51), "%s: Failed to read ELF header\n"},
      {{"--output-type", "dyn"}, f.x86_64.substr(0, 63), "%s: Failed to read ELF header\n"},
  };
  for (const Case& c : cases) {
    std::string path = f.dir.write("object.o", c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    auto r = hdrtweak(args);
    std::string message = c.message;
    message.replace(message.find("%s"), 2, path);
    EXPECT_EQ(r.status, 1) << r.command;
    EXPECT_EQ(r.err, "hdrtweak: Error: " + message) << r.command;
    EXPECT_EQ(read_file(path), c.bytes) << r.command;
  }
}

TEST(Hdrtweak, CommandLineAndOperands) {
  Fixtures f;
  std::string object = f.dir.write("a.o", f.x86_64);

  auto r = hdrtweak({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Usage: hdrtweak <option(s)> elffile(s)\n Update the ELF header of ELF files\n", 0), 0u);
  EXPECT_FALSE(contains(r.err, "Report bugs"));
  // --input-* alone asks for no change: usage, and the file is untouched.
  r = hdrtweak({"--input-mach", "x86-64", "--input-type", "rel", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Usage: hdrtweak"));
  r = hdrtweak({"--output-type", "dyn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Usage: hdrtweak"));
  r = hdrtweak({"--frobnicate", object});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Usage: hdrtweak"));
  r = hdrtweak({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "  --output-osabi <osabi>      Set output OSABI to <osabi>\n"));
  EXPECT_TRUE(contains(r.out, "  -v --version                Display the version number of hdrtweak\n"));
  EXPECT_TRUE(contains(r.out, "Report bugs to "));
  r = hdrtweak({"--output-type", "dyn", "--version", object});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Corvid hdrtweak (Corvid Tessella) ", 0), 0u);

  // An unknown value ends the run before any file is opened, wherever it
  // stands among the options.
  const std::pair<std::vector<std::string>, std::string> unknown[] = {
      {{"--output-mach", "vax"}, "Unknown machine type: vax\n"},
      {{"--input-mach", "aarch64", "--output-mach", "i386"}, "Unknown machine type: aarch64\n"},
      {{"--output-type", "core"}, "Unknown type: core\n"},
      {{"--output-type", "dyn", "--input-type", "shared"}, "Unknown type: shared\n"},
      {{"--output-osabi", "Plan9"}, "Unknown OSABI: Plan9\n"},
      {{"--input-osabi", "", "--output-osabi", "gnu"}, "Unknown OSABI: \n"},
  };
  for (const auto& [options, message] : unknown) {
    std::vector<std::string> args = options;
    args.push_back(object);
    r = hdrtweak(args);
    EXPECT_EQ(r.status, 1) << r.command;
    EXPECT_EQ(r.err, "hdrtweak: Error: " + message) << r.command;
  }
  EXPECT_EQ(read_file(object), f.x86_64);

  // Every operand is tried; one failure fails the run but not the others.
  std::string second = f.dir.write("b.o", f.x86_64);
  std::string missing = f.dir.file("missing.o");
  std::string at = f.dir.write("args", "--output-osabi\nnetbsd\n" + object + "\n");
  r = hdrtweak({"@" + at});
  EXPECT_EQ(r.status, 0) << r.err;
  r = hdrtweak({"@" + at, missing, f.dir.path(), second});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "hdrtweak: Error: '" + missing + "': No such file\n"));
  EXPECT_TRUE(contains(r.err, "hdrtweak: Error: '" + f.dir.path() + "' is not an ordinary file\n"));
  EXPECT_EQ(changed_bytes(f.x86_64, read_file(object)), (std::map<size_t, unsigned char>{{7, 2}}));
  EXPECT_EQ(changed_bytes(f.x86_64, read_file(second)), (std::map<size_t, unsigned char>{{7, 2}}));

  std::string fifo = f.dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  r = hdrtweak({"--output-type", "dyn", fifo});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hdrtweak: Error: '" + fifo + "' is not an ordinary file\n");

  // Permissions do not bind the superuser, so only check where they do.
  if (geteuid() != 0) {
    std::string locked = f.dir.write("locked.o", f.x86_64);
    chmod(locked.c_str(), 0444);
    r = hdrtweak({"--output-type", "dyn", locked});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdrtweak: Error: Input file '" + locked + "' is not readable\n");
    EXPECT_EQ(read_file(locked), f.x86_64);
  }
}

TEST(HdrtweakArchives, OrdinaryArchiveMembers) {
  Fixtures f;
  std::string ar = require_tool("llvm-ar");
  std::string a = f.dir.write("a_rather_long_member_name.o", f.x86_64);
  std::string b = f.dir.write("b.o", f.i386);
  std::string text = f.dir.write("notes.txt", "hello, this member is text\n");
  std::string lib = f.dir.file("lib.a");
  ASSERT_EQ(run({ar, "rcs", lib, a, b}).status, 0);
  std::string before = read_file(lib);
  size_t at_a = before.find(f.x86_64), at_b = before.find(f.i386);
  ASSERT_NE(at_a, std::string::npos);
  ASSERT_NE(at_b, std::string::npos);

  auto r = hdrtweak({"--output-osabi", "FreeBSD", lib});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(changed_bytes(before, read_file(lib)), (std::map<size_t, unsigned char>{{at_a + 7, 9}, {at_b + 7, 9}}));

  // A member that is not ELF is reported under its display name; the other
  // members are still updated.
  std::string mixed = f.dir.file("mixed.a");
  ASSERT_EQ(run({ar, "rcS", mixed, text, a}).status, 0);
  before = read_file(mixed);
  at_a = before.find(f.x86_64);
  r = hdrtweak({"--output-type", "dyn", mixed});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hdrtweak: Error: Unsupported EI_CLASS: 111\nhdrtweak: Error: " + mixed +
                       "(notes.txt): Failed to read ELF header\n");
  EXPECT_EQ(changed_bytes(before, read_file(mixed)), (std::map<size_t, unsigned char>{{at_a + 16, 3}}));

  // Only the magic: nothing to do, and success.
  std::string empty = f.dir.write("empty.a", "!<arch>\n");
  r = hdrtweak({"--output-type", "dyn", empty});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(empty), "!<arch>\n");
}

TEST(HdrtweakArchives, BrokenArchivesAreLeftAlone) {
  Fixtures f;
  const std::string& object = f.x86_64;
  // A member too short for a header: its 20 bytes must not be patched as if
  // the next member's header were the rest of it.
  std::string tiny = object.substr(0, 20);
  std::string bytes = "!<arch>\n" + member_header("tiny.o/", tiny.size()) + tiny +
                      member_header("whole.o/", object.size()) + padded(object);
  std::string lib = f.dir.write("tiny.a", bytes);
  auto r = hdrtweak({"--output-osabi", "gnu", lib});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hdrtweak: Error: " + lib + "(tiny.o): Failed to read ELF header\n");
  size_t whole = bytes.size() - padded(object).size();
  EXPECT_EQ(changed_bytes(bytes, read_file(lib)), (std::map<size_t, unsigned char>{{whole + 7, 3}}));

  // A header broken after a good member: the walk stops and the good member
  // is not written either.
  std::string broken = "!<arch>\n" + member_header("good.o/", object.size()) + padded(object) + "garbage";
  lib = f.dir.write("broken.a", broken);
  r = hdrtweak({"--output-osabi", "gnu", lib});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hdrtweak: Error: " + lib + ": failed to read archive header\n");
  EXPECT_EQ(read_file(lib), broken);
  std::string bad_magic = broken.substr(0, broken.size() - 7) + member_header("next.o/", 4).substr(0, 58) + "xx";
  lib = f.dir.write("magic.a", bad_magic);
  r = hdrtweak({"--output-osabi", "gnu", lib});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "hdrtweak: Error: " + lib + ": did not find a valid archive header\n");
  EXPECT_EQ(read_file(lib), bad_magic);
}

TEST(HdrtweakArchives, ThinAndNestedMembers) {
  Fixtures f;
  std::string ar = require_tool("llvm-ar");
  mkdir(f.dir.file("sub").c_str(), 0755);
  f.dir.write("a.o", f.x86_64);
  f.dir.write("sub/b.o", f.i386);
  ASSERT_EQ(run({"sh", "-c", "cd '" + f.dir.path() + "' && '" + ar + "' rcs --thin thin.a a.o sub/b.o"}).status, 0);
  std::string thin = f.dir.file("thin.a");
  std::string thin_before = read_file(thin);
  auto r = hdrtweak({"--output-osabi", "openbsd", thin});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(thin), thin_before);
  EXPECT_EQ(changed_bytes(f.x86_64, read_file(f.dir.file("a.o"))), (std::map<size_t, unsigned char>{{7, 12}}));
  EXPECT_EQ(changed_bytes(f.i386, read_file(f.dir.file("sub/b.o"))), (std::map<size_t, unsigned char>{{7, 12}}));

  // A member of a nested archive (the long name of the nested archive with
  // the offset of the member's header inside it), then a plain member with a
  // short name, which must not be taken for one inside the nested archive.
  f.dir.write("a.o", f.x86_64);
  std::string inner = "!<arch>\n" + member_header("a.o/", f.x86_64.size()) + padded(f.x86_64);
  std::string inner_path = f.dir.write("sub/inner.a", inner);
  std::string names = "sub/inner.a/\n";
  std::string nested = "!<thin>\n" + member_header("//", names.size()) + padded(names) + member_header("/0:8", 0) +
                       member_header("a.o/", 0);
  std::string nested_path = f.dir.write("nested.a", nested);
  r = hdrtweak({"--output-type", "dyn", nested_path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(nested_path), nested);
  EXPECT_EQ(changed_bytes(inner, read_file(inner_path)), (std::map<size_t, unsigned char>{{68 + 16, 3}}));
  EXPECT_EQ(changed_bytes(f.x86_64, read_file(f.dir.file("a.o"))), (std::map<size_t, unsigned char>{{16, 3}}));
}

TEST(HdrtweakArchives, UnsafeThinMemberPathsAreRefused) {
  Fixtures f;
  std::string ar = require_tool("llvm-ar");
  mkdir(f.dir.file("sub").c_str(), 0755);
  std::string a = f.dir.write("a.o", f.x86_64);
  std::string b = f.dir.write("sub/b.o", f.x86_64);
  // Given absolute paths, the archive records them as they are.
  std::string absolute = f.dir.file("absolute.a");
  ASSERT_EQ(run({ar, "rcs", "--thin", absolute, a}).status, 0);
  ASSERT_EQ(run({"sh", "-c", "cd '" + f.dir.path() + "/sub' && '" + ar + "' rcs --thin up.a b.o ../a.o"}).status, 0);
  std::string names = "../inner.a/\n";
  std::string nested_up =
      f.dir.write("sub/nested.a", "!<thin>\n" + member_header("//", names.size()) + names + member_header("/0:8", 0));
  f.dir.write("inner.a", "!<arch>\n" + member_header("a.o/", f.x86_64.size()) + padded(f.x86_64));
  std::string inner = read_file(f.dir.file("inner.a"));
  const std::pair<std::string, std::string> cases[] = {
      {absolute, absolute + "[" + a + "]"},
      {f.dir.file("sub/up.a"), f.dir.file("sub/up.a") + "[../a.o]"},
      {nested_up, nested_up + "[" + f.dir.file("sub/../inner.a") + "(a.o)]"},
  };
  for (const auto& [archive, display] : cases) {
    auto r = hdrtweak({"--output-type", "dyn", archive});
    EXPECT_EQ(r.status, 1) << r.command;
    EXPECT_EQ(r.err, "hdrtweak: Error: " + display +
                         ": refusing a thin archive member named by an absolute path or through '..'\n")
        << r.command;
    // Nothing in the archive is changed, not even its safe members.
    EXPECT_EQ(read_file(a), f.x86_64) << r.command;
    EXPECT_EQ(read_file(b), f.x86_64) << r.command;
    EXPECT_EQ(read_file(f.dir.file("inner.a")), inner) << r.command;
  }
}

}  // namespace
