// dissect and symlist on inputs that real files and damaged copies of them
// brought: line tables with extreme lines, archives whose headers lie about
// their sizes, and the displays whose output once lost or misplaced a field.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace {

using test_support::Temp_dir;

// Sanitizer runtimes reserve more address space than any useful limit.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

test_support::Command_result tool(const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), test_support::program_path(name));
  // A fault here once meant a run that never ended: bound every run.
  args.insert(args.begin(), {"timeout", "20"});
  return test_support::run(args, "", {"LC_ALL=C"});
}

test_support::Command_result assemble(const Temp_dir& dir, const std::string& source, const std::string& name,
                                      const std::string& triple, std::vector<std::string> flags = {}) {
  std::string s = dir.write(name + ".s", source);
  std::vector<std::string> argv = {test_support::require_tool("clang"),
                                   "--target=" + triple,
                                   "-fintegrated-as",
                                   "-c",
                                   s,
                                   "-o",
                                   dir.file(name + ".o")};
  argv.insert(argv.end(), flags.begin(), flags.end());
  return test_support::run(argv);
}

// The header of an archive member: every field text, padded with blanks.
std::string member_header(const std::string& name, const std::string& size) {
  auto field = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) + field(size, 10) + "`\n";
}

TEST(DissectLines, ALineOfAllOnesEndsTheSourceListing) {
  Temp_dir dir;
  std::string source = dir.write("src.c", "first line\nsecond line\n");
  auto as = assemble(dir,
                     "\t.text\n\t.file 1 \"" + source +
                         "\"\n\t.globl f\n\t.type f,%function\nf:\n\t.loc 1 1 0\n\tnop\n"
                         "\t.loc 1 4294967295 0\n\tnop\n\tret\n",
                     "far", "aarch64-linux-gnu", {"-g"});
  ASSERT_EQ(as.status, 0) << as.err;
  auto s = tool("dissect", {"-S", dir.file("far.o")});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.out.find("<f>:\nfirst line\n   0:"), std::string::npos) << s.out;
  auto l = tool("dissect", {"-l", "-d", dir.file("far.o")});
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find(source + ":4294967295\n"), std::string::npos) << l.out;
}

// Indexes, symbol-name tables and long-name tables that say they are larger
// than the archive: the reader must refuse them before it allocates, read
// from a file or from the mapped bytes of the object-file library alike.
// The DIE names of a DWARF 5 object as the two tools show them: dissect
// relocates the sections through the object-file library, hexlens through
// its own reader, and the names must agree (the 64-bit SPARC string offsets
// use the unaligned 32-bit data relocation).
std::vector<std::string> name_lines(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find("DW_AT_name") != std::string::npos || line.find("DW_AT_producer") != std::string::npos)
      names.push_back(line);
  return names;
}

TEST(DissectDwarf, Dwarf5NamesEqualTheViewersOnEveryTarget) {
  Temp_dir dir;
  const std::string source = dir.write("names.c",
                                       "struct point { int x, y; };\nint scale(struct point* p) {\n"
                                       "  return p->x * p->y;\n}\n");
  for (const char* triple : {"sparc64-linux-gnu", "sparc-linux-gnu", "aarch64-linux-gnu", "s390x-linux-gnu"}) {
    SCOPED_TRACE(triple);
    const std::string object = dir.file(std::string("names-") + triple + ".o");
    ASSERT_EQ(test_support::run({test_support::require_tool("clang"), std::string("--target=") + triple,
                                 "-fintegrated-as", "-g", "-gdwarf-5", "-c", source, "-o", object})
                  .status,
              0);
    const test_support::Command_result viewer = tool("hexlens", {"-wi", object});
    const test_support::Command_result dumper = tool("dissect", {"-Wi", object});
    EXPECT_EQ(dumper.status, 0);
    EXPECT_EQ(dumper.err, "");
    const std::vector<std::string> names = name_lines(viewer.out);
    EXPECT_GT(names.size(), 5u) << viewer.out;
    EXPECT_EQ(name_lines(dumper.out), names) << dumper.out;
  }
}

TEST(DissectArchives, SizesBeyondTheArchiveAreRefusedBeforeAllocation) {
  Temp_dir dir;
  // Count 2,499,999,990 four-byte entries in a 72-byte file: 10 GB asked.
  std::string index = "!<arch>\n" + member_header("/", "9999999998") + std::string("\x95\x02\xf8\xf6", 4);
  std::string long_names = "!<arch>\n" + member_header("//", "9999999998") + "a.o/\n";
  std::string names_only = "!<arch>\n" + member_header("/", "2000000000") + std::string("\0\0\0\1\0\0\0\0", 8);
  const uint64_t limit = uint64_t(2) << 30;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"index.a", index}, {"long-names.a", long_names}, {"names.a", names_only}}) {
    std::string path = dir.write(name, bytes);
    for (const char* program : {"dissect", "symlist"}) {
      std::vector<std::string> argv = {test_support::program_path(program)};
      if (std::string(program) == "dissect") argv.push_back("-a");
      argv.push_back(path);
      auto r = sanitized ? test_support::run(argv, "", {"ASAN_OPTIONS=allocator_may_return_null=1"})
                         : test_support::run_limited(argv, limit);
      EXPECT_EQ(r.status, 1) << program << " " << name << "\n" << r.err;
      EXPECT_EQ(r.err.find("Out of memory"), std::string::npos) << program << " " << name << "\n" << r.err;
      EXPECT_NE(r.err.find("failed to read"), std::string::npos) << program << " " << name << "\n" << r.err;
    }
  }
}

test_support::Command_result clang(const Temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {test_support::require_tool("clang"), "-fintegrated-as", "-fuse-ld=lld"});
  auto r = test_support::run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r;
}

// The ARM ABI sets bit 0 of a Thumb function's value; the function starts
// at the even address, which both listers and the symbol table show.
TEST(DissectSymbols, ThumbFunctionsStartAtTheirEvenAddress) {
  Temp_dir dir;
  std::string object = test_support::compile_fixture(
      dir, "armv7a-linux-gnueabihf", test_support::Lang::c,
      "int f(int a) { return a + 1; }\nint g(int a) { return f(a) * 2; }\n", "thumb", {"-mthumb"});
  auto list = tool("symlist", {object});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("00000000 T f\n"), std::string::npos) << list.out;
  auto table = tool("dissect", {"-t", object});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("\n00000000 GLOBAL FUNC    .text\t0000000c f\n"), std::string::npos) << table.out;
  // An ARM-state function was never marked and is unchanged.
  std::string arm =
      test_support::compile_fixture(dir, "armv7a-linux-gnueabihf", test_support::Lang::c,
                                    "int f(int a) { return a + 1; }\nint g(int a) { return a; }\n", "arm", {"-marm"});
  auto plain = tool("symlist", {arm});
  EXPECT_NE(plain.out.find(" T g\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("1 T g\n"), std::string::npos) << plain.out;
}

// A 64-bit MIPS entry holds three types for one place; each is listed.
TEST(DissectRelocations, Mips64EntriesListAllThreeTypes) {
  Temp_dir dir;
  std::string object =
      test_support::compile_fixture(dir, "mips64el-linux-gnuabi64", test_support::Lang::c,
                                    "static int s;\nint *p = &s;\nint get(void) { return s; }\n", "mips64");
  auto r = tool("dissect", {"-r", object});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("0000000000000010 R_MIPS_GPREL16    get\n"
                       "0000000000000010 R_MIPS_SUB        [*ABS*]\n"
                       "0000000000000010 R_MIPS_HI16       [*ABS*]\n"),
            std::string::npos)
      << r.out;
  // A lone type stays one record, and data relocations still apply.
  EXPECT_NE(r.out.find("0000000000000000 R_MIPS_64         .bss\n\n"), std::string::npos) << r.out;
}

// -p shows the dynamic section and the version definitions and references
// of a dynamic object after its program headers.
TEST(DissectPrivateHeaders, DynamicSectionAndVersions) {
  Temp_dir dir;
  std::string one = dir.write("one.c", "int f(void) { return 1; }\n");
  std::string two = dir.write("two.c", "extern int f(void);\nint g(void) { return f() + 1; }\n");
  std::string map1 = dir.write("one.map", "V1 { global: f; local: *; };\n");
  std::string map2 = dir.write("two.map", "V2 { global: g; local: *; };\n");
  const std::string target = "--target=aarch64-linux-gnu";
  clang(dir, {target, "-shared", "-nostdlib", "-fPIC", "-Wl,--version-script=" + map1, "-Wl,-soname,libone.so", one,
              "-o", dir.file("libone.so")});
  clang(dir, {target, "-shared", "-nostdlib", "-fPIC", "-Wl,--version-script=" + map2, "-Wl,-soname,libtwo.so", two,
              dir.file("libone.so"), "-o", dir.file("libtwo.so")});
  auto r = tool("dissect", {"-p", dir.file("libtwo.so")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nDynamic Section:\n  NEEDED               libone.so\n  SONAME               libtwo.so\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  VERNEEDNUM           0x0000000000000001\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nVersion definitions:\n1 0x01 0x09be776f libtwo.so\n2 0x00 0x00000592 V2\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nVersion References:\n  required from libone.so:\n    0x00000591 0x00 03 V1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nprivate flags = 0x0\n"), std::string::npos) << r.out;
  // Damaged tables end their own listing: a version chain pointing past
  // the file, and a dynamic string offset outside its table.
  std::string bytes = test_support::read_file(dir.file("libtwo.so"));
  test_support::Elf_file elf(bytes);
  const auto* verneed = elf.section(".gnu.version_r");
  const auto* dynamic = elf.section(".dynamic");
  ASSERT_TRUE(verneed && dynamic);
  std::string broken = bytes;
  broken[verneed->offset + 8] = '\xff';  // the first aux offset
  broken[verneed->offset + 9] = '\xff';
  broken[dynamic->offset + 8] = '\x7f';  // NEEDED's string offset
  std::string path = dir.write("broken.so", broken);
  auto b = tool("dissect", {"-p", path});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("  NEEDED               <corrupt>\n"), std::string::npos) << b.out;
  EXPECT_NE(b.out.find("  required from libone.so:\n\nprivate flags"), std::string::npos) << b.out;
}

// Layouts that are the output interface of dissect and symlist as designed,
// kept where real files show them: the version of a symbol follows the
// whole line in the posix and sysv formats; sysv names type 10 by its OS
// range; -h gives the size a compressed section inflates to while -s dumps
// its stored bytes; and -l prints a file and line only when they differ from
// the last ones printed, across functions too.
TEST(DissectLayouts, VersionsTypesSizesAndLinesAsDesigned) {
  Temp_dir dir;
  std::string one = dir.write("one.c", "int f(void) { return 1; }\n");
  std::string two = dir.write("two.c", "extern int f(void);\nint g(void) { return f() + 1; }\n");
  std::string map1 = dir.write("one.map", "V1 { global: f; local: *; };\n");
  std::string map2 = dir.write("two.map", "V2 { global: g; local: *; };\n");
  const std::string target = "--target=aarch64-linux-gnu";
  clang(dir,
        {target, "-shared", "-nostdlib", "-fPIC", "-Wl,--version-script=" + map1, one, "-o", dir.file("libone.so")});
  clang(dir, {target, "-shared", "-nostdlib", "-fPIC", "-Wl,--version-script=" + map2, two, dir.file("libone.so"), "-o",
              dir.file("libtwo.so")});
  auto posix = tool("symlist", {"-D", "-P", "--with-symbol-versions", dir.file("libtwo.so")});
  EXPECT_NE(posix.out.find("f U         @V1\n"), std::string::npos) << posix.out;
  auto sysv = tool("symlist", {"-D", "-f", "sysv", "--with-symbol-versions", dir.file("libtwo.so")});
  EXPECT_NE(sysv.out.find("|     |*UND*@V1\n"), std::string::npos) << sysv.out;

  std::string ifunc = test_support::compile_fixture(
      dir, "aarch64-linux-gnu", test_support::Lang::c,
      "static int impl(void) { return 7; }\nstatic int (*resolve(void))(void) { return impl; }\n"
      "int chosen(void) __attribute__((ifunc(\"resolve\")));\n",
      "ifunc");
  auto types = tool("symlist", {"-f", "sysv", ifunc});
  EXPECT_NE(types.out.find("|   i  | <OS specific>: 10|"), std::string::npos) << types.out;

  std::string packed = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                     "int f(int a) { return a + 1; }\n", "packed", {"-g", "-gz=zlib"});
  test_support::Elf_file elf = test_support::Elf_file::load(packed);
  const auto* info = elf.section(".debug_info");
  ASSERT_TRUE(info && (info->flags & 0x800));
  const uint64_t inflated = elf.read(info->offset + 8, 8);
  char expected[64];
  snprintf(expected, sizeof expected, " .debug_info   %08llx  ", static_cast<unsigned long long>(inflated));
  auto headers = tool("dissect", {"-h", packed});
  EXPECT_NE(headers.out.find(expected), std::string::npos) << headers.out;
  auto contents = tool("dissect", {"-s", "-j", ".debug_info", packed});
  EXPECT_NE(contents.out.find("Contents of section .debug_info:\n 0000 01000000 00000000 "), std::string::npos)
      << contents.out;

  auto as = assemble(dir,
                     "\t.text\n\t.file 1 \"/src/same.c\"\n\t.globl f\n\t.type f,%function\nf:\n\t.loc 1 3 0\n\tnop\n"
                     "\tret\n\t.size f, .-f\n\t.globl g\n\t.type g,%function\ng:\n\t.loc 1 3 0\n\tnop\n\tret\n"
                     "\t.size g, .-g\n",
                     "same", "aarch64-linux-gnu", {"-g"});
  ASSERT_EQ(as.status, 0) << as.err;
  auto lines = tool("dissect", {"-d", "-l", dir.file("same.o")});
  EXPECT_NE(lines.out.find("<f>:\nf():\n/src/same.c:3\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("<g>:\ng():\n   8:"), std::string::npos) << lines.out;
}

}  // namespace
