// The object-file library on clang objects of six targets, on llvm-ar
// archives (ordinary and thin), on the Debian AArch64 C library, and on
// damaged copies: every value is checked against the test harness's own
// ELF reader, never against the library itself.
#include "platform/object-files/object-files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test-support.h"
#include "utility/elf-numbers.h"

namespace {

using test_support::Elf_file;
using test_support::Temp_dir;

const char* fixture_source = R"(
int counter = 3;
static int hidden_total;
int common_slot;
extern int extern_value(int);
int bump(int x) {
  hidden_total += x;
  return extern_value(x) + counter;
}
__attribute__((weak)) int maybe(void) { return 1; }
)";

// The triple goes to the compiler, and the other three fields are what the library must then
// report. Size is the address width in bits. The x86-64 and i386 rows share one architecture
// value, so only the target name and the size tell them apart.
struct Target_case {
  const char* triple;
  const char* target;
  int size;
  zuk_architecture arch;
};
const Target_case target_cases[] = {
    {"aarch64-linux-gnu", "elf64-littleaarch64", 64, zuk_arch_aarch64},
    {"x86_64-linux-gnu", "elf64-x86-64", 64, zuk_arch_i386},
    {"i386-linux-gnu", "elf32-i386", 32, zuk_arch_i386},
    {"armv7-linux-gnueabihf", "elf32-littlearm", 32, zuk_arch_arm},
    {"powerpc64le-linux-gnu", "elf64-powerpcle", 64, zuk_arch_powerpc},
    {"mips-linux-gnu", "elf32-tradbigmips", 32, zuk_arch_mips},
};

// Reads the whole static symbol table in the two steps the library asks for: an upper bound in
// bytes, then the fill. The pointers refer to symbols that belong to the file, so the result is of
// use only while that file is open.
std::vector<Zuk_symbol*> symbols_of(Zuk_file* file) {
  long bound = zuk_get_symtab_upper_bound(file);
  EXPECT_GT(bound, 0);
  std::vector<Zuk_symbol*> table(size_t(bound) / sizeof(Zuk_symbol*));
  long n = zuk_canonicalize_symtab(file, table.data());
  EXPECT_GE(n, 0);
  // The bound may allow for more slots than there are symbols. Cutting the table to the returned
  // count lets callers loop over it without meeting an unused slot.
  table.resize(size_t(n));
  return table;
}

// The bytes a data relocation writes, by machine and type.
unsigned data_reloc_size(unsigned machine, uint32_t type) {
  // The key is the ELF machine number and the relocation type, and the value is a width in bytes.
  // Machine 183 with type 257 gives 8, and with type 258 gives 4. A new target needs its data
  // relocations listed here, or the check that counts them finds none.
  static const std::map<std::pair<unsigned, uint32_t>, unsigned> sizes = {
      {{183, 257}, 8}, {{183, 258}, 4}, {{62, 1}, 8}, {{62, 10}, 4}, {{3, 1}, 4},
      {{40, 2}, 4},    {{21, 38}, 8},   {{21, 1}, 4}, {{8, 2}, 4},
  };
  auto found = sizes.find({machine, type});
  // Zero stands for a type that is not in the table, and the caller skips such a relocation.
  return found == sizes.end() ? 0 : found->second;
}

// Reads an unsigned number of up to eight bytes in either byte order. The bytes 12 34 (hex) give
// 0x1234 when big is set and 0x3412 when it is not. The caller must keep at + size within the
// string, as nothing here checks it.
uint64_t load(const std::string& bytes, uint64_t at, unsigned size, bool big) {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    // Plain char may be signed. Without the cast a byte of 0x80 or more would be sign-extended and
    // set all the higher bits of the result.
    unsigned char b = static_cast<unsigned char>(bytes[at + i]);
    // For a size of 4 the first byte is shifted by 24 in big-endian order and by 0 in
    // little-endian order.
    v |= uint64_t(b) << (8 * (big ? size - 1 - i : i));
  }
  return v;
}

// Every target's object is read twice, by the harness and by the library, and the two readings are
// compared: first the format and flags, then symbols, sections, relocated contents, relocation
// records and a line lookup. The symbols gathered early are used again by the later steps, so the
// file stays open until the end of each round.
TEST(ObjectFiles, ObjectsOfEveryTarget) {
  for (const Target_case& c : target_cases) {
    SCOPED_TRACE(c.triple);
    Temp_dir dir;
    // The option -fcommon keeps common_slot a common symbol instead of a .bss one, which its
    // expected class 'C' depends on. The option -g provides the debugging sections and their
    // relocations.
    std::string path =
        test_support::compile_fixture(dir, c.triple, test_support::Lang::c, fixture_source, "f", {"-g", "-fcommon"});
    Elf_file elf = Elf_file::load(path);
    Zuk_file* file = zuk_openr(path.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(zuk_check_format(file, zuk_object));
    // A file already known as an object must refuse to be taken for an archive, and the refusal
    // must leave it usable, since all the checks below go on with the same handle.
    EXPECT_FALSE(zuk_check_format(file, zuk_archive));
    EXPECT_STREQ(file->target->name, c.target);
    EXPECT_EQ(zuk_get_arch_size(file), c.size);
    EXPECT_EQ(zuk_get_arch(file), c.arch);
    // The locals flag is masked out and not checked. The rest is compared for equality, so a
    // header flag beyond these three fails the test too.
    EXPECT_EQ(file->flags & (ZUK_FILE_HEADER_FLAGS & ~ZUK_FILE_LOCALS), 0x19u);  // HAS_RELOC, HAS_DEBUG, HAS_SYMS

    // Classes follow binding, type and section as the harness reads them.
    std::map<std::string, char> expected = {{"counter", 'D'},     {"bump", 'T'},  {"extern_value", 'U'},
                                            {"common_slot", 'C'}, {"maybe", 'W'}, {"hidden_total", 'b'}};
    std::map<std::string, char> got;
    std::vector<Zuk_symbol*> symbols = symbols_of(file);
    // The harness counts the null symbol that opens every ELF symbol table, and the library leaves
    // it out, hence the one added.
    EXPECT_EQ(symbols.size() + 1, elf.symbols().size());
    for (Zuk_symbol* s : symbols) {
      Zuk_symbol_info info;
      zuk_get_symbol_info(file, s, &info);
      got[info.name] = info.class_letter;
    }
    // A symbol the library did not list gets a zero letter from the map's operator[], so it fails
    // here as a mismatch.
    for (auto& [name, letter] : expected) EXPECT_EQ(got[name], letter) << name;

    // Section flags follow the section headers.
    struct Flag_case {
      const char* name;
      // All bits in set must be present and none of those in clear. Bits named in neither, such as
      // the relocation flag of .data, are left open.
      uint64_t set, clear;
    };
    const Flag_case flag_cases[] = {
        {".text", ZUK_SEC_CODE | ZUK_SEC_READONLY | ZUK_SEC_ALLOC | ZUK_SEC_LOAD | ZUK_SEC_HAS_CONTENTS | ZUK_SEC_RELOC,
         ZUK_SEC_DATA | ZUK_SEC_DEBUGGING},
        {".data", ZUK_SEC_DATA | ZUK_SEC_ALLOC | ZUK_SEC_LOAD | ZUK_SEC_HAS_CONTENTS, ZUK_SEC_READONLY | ZUK_SEC_CODE},
        {".bss", ZUK_SEC_ALLOC, ZUK_SEC_HAS_CONTENTS | ZUK_SEC_LOAD},
        {".debug_info", ZUK_SEC_DEBUGGING | ZUK_SEC_HAS_CONTENTS | ZUK_SEC_RELOC, ZUK_SEC_ALLOC},
    };
    for (const Flag_case& f : flag_cases) {
      Zuk_section* section = zuk_get_section_by_name(file, f.name);
      ASSERT_NE(section, nullptr) << f.name;
      EXPECT_EQ(section->flags & f.set, f.set) << f.name;
      EXPECT_EQ(section->flags & f.clear, 0u) << f.name;
      // For .bss this is the size the section header gives, although the section has no bytes in
      // the file.
      EXPECT_EQ(section->size, elf.section(f.name)->size);
    }

    // Relocated debugging sections hold S + A at every data relocation.
    for (const test_support::Elf_section& rs : elf.sections()) {
      // Both kinds of relocation section are taken, because the targets differ: i386, for one,
      // uses REL, and x86-64 uses RELA. The name test matches anywhere in the string, so
      // .rela.debug_info and .rel.debug_info both pass.
      if ((rs.type != SHT_RELA && rs.type != SHT_REL) || rs.name.find(".debug_") == std::string::npos) continue;
      // For a relocation section, sh_info is the index of the section that its entries change.
      const test_support::Elf_section& target = elf.sections()[rs.info];
      Zuk_section* section = zuk_get_section_by_name(file, target.name.c_str());
      ASSERT_NE(section, nullptr) << target.name;
      // With null for the buffer the library allocates the result, and the test frees it. The
      // symbol argument may be null as well.
      unsigned char* relocated = zuk_simple_get_relocated_section_contents(file, section, nullptr, nullptr);
      ASSERT_NE(relocated, nullptr);
      std::string original = elf.section_data(target);
      std::string after(reinterpret_cast<char*>(relocated), target.size);
      free(relocated);
      std::vector<test_support::Elf_symbol> syms = elf.symbols();
      unsigned checked = 0;
      for (const test_support::Elf_reloc& r : elf.relocs(rs)) {
        unsigned size = data_reloc_size(elf.machine(), r.type);
        if (!size) continue;
        // A RELA entry carries its addend. A REL entry keeps it in the very bytes to be changed,
        // so it must be read from the original section and not from the relocated copy, where the
        // sum has already replaced it.
        int64_t addend = rs.type == SHT_RELA ? r.addend : int64_t(load(original, r.offset, size, elf.big_endian()));
        uint64_t s = syms.at(r.sym).value;
        // The sum wraps to the width of the field: four bytes keep the low 32 bits, so 0x10 plus
        // an addend of -0x20 gives 0xfffffff0. Eight bytes need their own case, because shifting a
        // 64-bit value by 64 is undefined in C++.
        uint64_t want = (s + uint64_t(addend)) & (size == 8 ? ~0ull : (1ull << (8 * size)) - 1);
        EXPECT_EQ(load(after, r.offset, size, elf.big_endian()), want) << target.name << "+" << r.offset;
        ++checked;
      }
      // Without this, a section whose relocation types are all missing from the size table would
      // pass with nothing compared.
      EXPECT_GT(checked, 0u) << target.name;
    }

    // The relocation records are those of the harness, in order.
    Zuk_section* text = zuk_get_section_by_name(file, ".text");
    ASSERT_NE(text, nullptr);
    long bound = zuk_get_reloc_upper_bound(file, text);
    ASSERT_GT(bound, 0);
    std::vector<Zuk_reloc*> relocs(size_t(bound) / sizeof(Zuk_reloc*));
    long n = zuk_canonicalize_reloc(file, text, relocs.data(), symbols.data());
    ASSERT_GT(n, 0);
    // The harness returns null for a section that is not there, so this picks whichever of the two
    // names the target uses.
    const test_support::Elf_section* rtext =
        elf.section(".rela.text") ? elf.section(".rela.text") : elf.section(".rel.text");
    ASSERT_NE(rtext, nullptr);
    std::vector<test_support::Elf_reloc> want = elf.relocs(*rtext);
    ASSERT_EQ(size_t(n), want.size());
    for (long i = 0; i < n; ++i) {
      EXPECT_EQ(relocs[i]->address, want[i].offset);
      EXPECT_EQ(relocs[i]->type->type & 0xff, want[i].type & 0xff);
      EXPECT_NE(relocs[i]->type->name, nullptr);
    }

    // The line of bump's first instruction is the line that defines it.
    const char* source = nullptr;
    const char* function = nullptr;
    unsigned line = 0;
    for (Zuk_symbol* s : symbols)
      if (strcmp(s->name, "bump") == 0) {
        // The symbol's value serves as the offset into its section, which is how the lookup takes
        // its address.
        ASSERT_TRUE(zuk_find_nearest_line(file, symbols.data(), s->section, s->value, &source, &function, &line));
        EXPECT_EQ(line, 6u);
        EXPECT_STREQ(function, "bump");
        // Only the end of the path is compared, since the directory in front of it is a temporary
        // one.
        EXPECT_NE(strstr(source, "/f.c"), nullptr) << source;
      }
    EXPECT_TRUE(zuk_close(file));
  }
}

// Three archives are read in turn: one made by llvm-ar, both ordinary and thin, one thin archive
// written by hand whose member sits in a nested archive, and one thin archive with a single
// member. The first is read both by its symbol map and member by member.
TEST(ObjectFiles, ArchivesOrdinaryAndThin) {
  Temp_dir dir;
  std::string a = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                "int alpha(void) { return 1; }", "a");
  std::string b = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                "int beta = 2; int gamma_(void) { return 3; }", "b");
  // A member that is not an object shows that the member walk still lists it, while the format
  // check on it fails.
  dir.write("notes.txt", "plain text\n");
  std::string ar = test_support::require_tool("llvm-ar");
  for (bool thin : {false, true}) {
    SCOPED_TRACE(thin ? "thin" : "ordinary");
    std::string lib = dir.file(thin ? "thin.a" : "lib.a");
    // Relative member paths: a thin member named by an absolute path (or
    // one with "..") is refused, as the next test shows.
    auto r = test_support::run(
        {"sh", "-c",
         "cd '" + dir.path() + "' && '" + ar + "' " + (thin ? "rcsT" : "rcs") + " " + lib + " a.o b.o notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    Zuk_file* file = zuk_openr(lib.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    // The failed check must leave the handle fit for another try, as the next line asks the same
    // file for a different format.
    EXPECT_FALSE(zuk_check_format(file, zuk_object));
    ASSERT_TRUE(zuk_check_format(file, zuk_archive));
    EXPECT_EQ(zuk_archive_is_thin(file), thin);
    std::map<std::string, std::string> map;
    Zuk_map_entry* entry = nullptr;
    // The same constant starts and ends this walk: passed in, it asks for the first entry, and
    // returned, it says that there are no more.
    for (zuk_map_index i = zuk_get_next_mapent(file, zuk_no_more_symbols, &entry); i != zuk_no_more_symbols;
         i = zuk_get_next_mapent(file, i, &entry)) {
      Zuk_file* member = zuk_get_elt_at_index(file, i);
      ASSERT_NE(member, nullptr);
      map[entry->name] = zuk_get_filename(member);
    }
    // The map holds the defined global functions and variables: alpha from a.o, and beta and
    // gamma_ from b.o. The text file adds nothing.
    EXPECT_EQ(map.size(), 3u);
    // A search instead of a comparison, because the thin archive reports a whole path where the
    // ordinary one reports just the member name.
    EXPECT_NE(map["alpha"].find("a.o"), std::string::npos);
    EXPECT_NE(map["beta"].find("b.o"), std::string::npos);
    std::vector<std::string> names;
    std::vector<bool> objects;
    Zuk_file* previous = nullptr;
    // Each step needs the member before it, so that one is closed only after the next has been
    // opened. When the loop ends, previous still holds the last member, which is closed below.
    while (Zuk_file* member = zuk_openr_next_archived_file(file, previous)) {
      if (previous) zuk_close(previous);
      names.push_back(zuk_get_filename(member));
      objects.push_back(zuk_check_format(member, zuk_object));
      struct stat st;
      EXPECT_TRUE(zuk_stat_arch_elt(member, &st));
      previous = member;
    }
    // Null alone does not tell the end of the archive from a failed read. The error code does, and
    // it is read before another library call can change it.
    EXPECT_EQ(zuk_get_error(), zuk_error_no_more_archived_files);
    if (previous) zuk_close(previous);
    ASSERT_EQ(names.size(), 3u);
    // The order is that of the llvm-ar command, so the text file comes last.
    EXPECT_EQ(objects, (std::vector<bool>{true, true, false}));
    // Thin members are named by their own paths.
    EXPECT_EQ(names[0], thin ? a : "a.o");
    zuk_close(file);
  }
  // A thin member inside an archive beside the thin one: "/N:OFFSET" names
  // the nested archive by its long name and the member by its header.
  {
    // The letter S leaves out the symbol table, so the header of b.o directly follows the 8-byte
    // archive magic. That is the offset 8 in the hand-written "/0:8" below. With a symbol table in
    // front, the offset would be wrong.
    auto made = test_support::run({"sh", "-c", "cd '" + dir.path() + "' && '" + ar + "' rcS inner.a b.o"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Builds the 60-byte header of an ar member: the name at 0, the decimal size at 48 and the two
    // closing characters at 58. Date, owner, group and mode stay blank. The name must fit in its
    // 16 characters, or it would run into the next field.
    auto header = [](const std::string& name, size_t size) {
      std::string h(60, ' ');
      h.replace(0, name.size(), name);
      std::string digits = std::to_string(size);
      h.replace(48, digits.size(), digits);
      h.replace(58, 2, "`\n");
      return h;
    };
    // This entry is nine bytes with its newline. The header states 9, and the padding newline
    // added after it is not part of that size.
    std::string table = "inner.a/\n";
    size_t member_size = test_support::read_file(b).size();
    // The odd-sized table is padded to an even offset, as every member is.
    std::string bytes = "!<thin>\n" + header("//", table.size()) + table + "\n" + header("/0:8", member_size);
    std::string outer = dir.write("nested.a", bytes);
    Zuk_file* file = zuk_openr(outer.c_str(), nullptr);
    ASSERT_TRUE(zuk_check_format(file, zuk_archive));
    Zuk_file* member = zuk_openr_next_archived_file(file, nullptr);
    ASSERT_NE(member, nullptr) << zuk_errmsg(zuk_get_error());
    // The name comes from the member's header inside inner.a, not from the long-name table, which
    // names only the nested archive.
    EXPECT_STREQ(zuk_get_filename(member), "b.o");
    ASSERT_TRUE(zuk_check_format(member, zuk_object));
    std::vector<Zuk_symbol*> symbols = symbols_of(member);
    std::set<std::string> names;
    for (Zuk_symbol* s : symbols) names.insert(s->name);
    EXPECT_TRUE(names.count("beta") && names.count("gamma_"));
    zuk_close(member);
    zuk_close(file);
  }

  // One short member name: a thin archive's long-name table of six bytes.
  std::string one = dir.file("one.a");
  // The entry "a.o/" and its newline make five bytes, and one byte of padding makes the six.
  auto r = test_support::run({"sh", "-c", "cd '" + dir.path() + "' && '" + ar + "' rcsT " + one + " a.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  Zuk_file* file = zuk_openr(one.c_str(), nullptr);
  ASSERT_TRUE(zuk_check_format(file, zuk_archive));
  Zuk_file* member = zuk_openr_next_archived_file(file, nullptr);
  ASSERT_NE(member, nullptr);
  // The archive stores the relative name a.o. The library reports it with the archive's directory
  // in front, which equals the path the compile step returned.
  EXPECT_EQ(std::string(zuk_get_filename(member)), a);
  EXPECT_TRUE(zuk_check_format(member, zuk_object));
  // The only member is followed by nothing, so the walk ends at once with the error that marks its
  // normal end.
  EXPECT_EQ(zuk_openr_next_archived_file(file, member), nullptr);
  EXPECT_EQ(zuk_get_error(), zuk_error_no_more_archived_files);
  Zuk_map_entry* entry = nullptr;
  zuk_map_index first = zuk_get_next_mapent(file, zuk_no_more_symbols, &entry);
  ASSERT_NE(first, zuk_no_more_symbols);
  EXPECT_STREQ(entry->name, "alpha");
  zuk_close(member);
  zuk_close(file);
}

// The archive itself is accepted each time, and the refusal comes when the member is opened. The
// error must be that of a malformed archive. A system error would mean that the path had been
// tried and the file not found, instead of being turned down for its form.
TEST(ObjectFiles, ThinMembersOutsideTheArchiveDirectoryAreRefused) {
  Temp_dir dir;
  auto header = [](const std::string& name, size_t size) {
    std::string h(60, ' ');
    h.replace(0, name.size(), name);
    std::string digits = std::to_string(size);
    h.replace(48, digits.size(), digits);
    h.replace(58, 2, "`\n");
    return h;
  };
  // One name is absolute, one climbs out at once, and one first goes down into sub and then climbs
  // two levels, which ends above the archive's directory although it does not start with "..".
  for (std::string name : {"/etc/passwd/", "../x.o/", "sub/../../x.o/"}) {
    // Thin archives keep every member path in the long-name table.
    std::string table = name + "\n";
    // Here the padding counts in the stated size. The first name makes 13 bytes with its newline
    // and becomes 14, the second makes 8 and stays so, and the third goes from 15 to 16.
    if (table.size() % 2) table += "\n";
    std::string bytes = "!<thin>\n" + header("//", table.size()) + table + header("/0", 1);
    std::string path = dir.write("bad.a", bytes);
    Zuk_file* file = zuk_openr(path.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(zuk_check_format(file, zuk_archive));
    EXPECT_EQ(zuk_openr_next_archived_file(file, nullptr), nullptr) << name;
    EXPECT_EQ(zuk_get_error(), zuk_error_malformed_archive);
    zuk_close(file);
  }
}

// A real linked library covers what the small objects lack: dynamic symbols with versions, dynamic
// relocations, a PLT and program headers. Its static archive then gives a long member walk.
TEST(ObjectFiles, DebianCLibrary) {
  std::string root = test_support::aarch64_sysroot();
  std::string so = root + "/lib/libc.so.6";
  Elf_file elf = Elf_file::load(so);
  // The target is named here instead of being left to the library, so this also covers opening
  // with an explicit target.
  Zuk_file* file = zuk_openr(so.c_str(), "elf64-littleaarch64");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(zuk_check_format(file, zuk_object));
  // The header flags in the bits the dumper's -f names.
  EXPECT_EQ(file->flags & ZUK_FILE_HEADER_FLAGS, 0x150u);
  long bound = zuk_get_dynamic_symtab_upper_bound(file);
  ASSERT_GT(bound, 0);
  std::vector<Zuk_symbol*> dynamic(size_t(bound) / sizeof(Zuk_symbol*));
  long n = zuk_canonicalize_dynamic_symtab(file, dynamic.data());
  // Section type 11 is the dynamic symbol table. The added one is again the null symbol, which the
  // library does not return.
  EXPECT_EQ(size_t(n) + 1, elf.symbols(11).size());
  bool found_printf = false;
  for (long i = 0; i < n; ++i)
    if (strcmp(dynamic[i]->name, "printf") == 0) {
      // Preset to the opposite of the expected value, so that the check below also shows that the
      // call wrote to it.
      bool hidden = true;
      EXPECT_STREQ(zuk_get_symbol_version_string(file, dynamic[i], false, &hidden), "GLIBC_2.17");
      EXPECT_FALSE(hidden);
      Zuk_symbol_info info;
      zuk_get_symbol_info(file, dynamic[i], &info);
      EXPECT_EQ(info.class_letter, 'T');
      found_printf = true;
    }
  // The checks above sit inside a search loop and would pass unseen if the name were missing.
  EXPECT_TRUE(found_printf);
  long rb = zuk_get_dynamic_reloc_upper_bound(file);
  ASSERT_GT(rb, 0);
  std::vector<Zuk_reloc*> relocs(size_t(rb) / sizeof(Zuk_reloc*));
  EXPECT_GT(zuk_canonicalize_dynamic_reloc(file, relocs.data(), dynamic.data()), 0);

  // One "name@plt" per PLT relocation, at the PLT entry that relocation
  // serves: after the 32-byte header, 16 bytes each.
  Zuk_symbol* synthetic = nullptr;
  // There are no static symbols to pass, so the names must come from the dynamic table. The result
  // is one block, released by one free.
  long made = zuk_get_synthetic_symtab(file, 0, nullptr, n, dynamic.data(), &synthetic);
  const test_support::Elf_section* rela_plt = elf.section(".rela.plt");
  const test_support::Elf_section* plt = elf.section(".plt");
  ASSERT_TRUE(rela_plt && plt);
  std::vector<test_support::Elf_reloc> plt_relocs = elf.relocs(*rela_plt);
  std::vector<test_support::Elf_symbol> dynsyms = elf.symbols(11);
  ASSERT_EQ(size_t(made), plt_relocs.size());
  unsigned absolute = 0;
  for (long i = 0; i < made; ++i) {
    const test_support::Elf_reloc& r = plt_relocs[size_t(i)];
    // The first entry is at 32 bytes from the start of .plt and the fourth, with i = 3, at 80.
    EXPECT_EQ(zuk_symbol_address(&synthetic[i]), plt->addr + 32 + 16 * uint64_t(i));
    char name[48];
    // A relocation without a symbol has nothing to be named after and takes its name from the
    // addend: 0x1234 gives "*ABS*+0x1234@plt". The longest such name, with 16 hex digits, is 28
    // characters, so it fits the buffer.
    snprintf(name, sizeof name, "*ABS*+0x%llx@plt", static_cast<unsigned long long>(r.addend));
    EXPECT_EQ(std::string(synthetic[i].name), r.sym ? dynsyms.at(r.sym).name + "@plt" : std::string(name));
    absolute += r.sym == 0;
  }
  // The library must have at least one entry without a symbol, or the second form of name would go
  // untested.
  EXPECT_GT(absolute, 0u);
  free(synthetic);

  // The format's printers: the program headers and flags, and one symbol
  // line with its binding, kind, section, size and version.
  char* text = nullptr;
  size_t text_size = 0;
  FILE* out = open_memstream(&text, &text_size);
  ASSERT_TRUE(zuk_print_private_header(file, out));
  for (long i = 0; i < n; ++i)
    if (strcmp(dynamic[i]->name, "printf") == 0) zuk_print_symbol(file, out, dynamic[i]);
  // The stream's buffer and size are up to date only after a flush or close, so this has to come
  // before both are read. The buffer then belongs to the test, which frees it.
  fclose(out);
  std::string printed(text, text_size);
  free(text);
  char flags[32];
  snprintf(flags, sizeof flags, "private flags = 0x%x\n", elf.flags());
  EXPECT_NE(printed.find("\nProgram Header:\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("    LOAD off    0x0000000000000000 vaddr 0x0000000000000000"), std::string::npos) << printed;
  EXPECT_NE(printed.find(flags), std::string::npos) << printed;
  EXPECT_NE(printed.find(" GLOBAL FUNC    .text\t"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" GLIBC_2.17 printf"), std::string::npos) << printed;
  zuk_close(file);

  std::string lib = root + "/lib/libc.a";
  Zuk_file* archive = zuk_openr(lib.c_str(), nullptr);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(zuk_check_format(archive, zuk_archive));
  unsigned members = 0, objects = 0;
  Zuk_file* previous = nullptr;
  while (Zuk_file* member = zuk_openr_next_archived_file(archive, previous)) {
    if (previous) zuk_close(previous);
    ++members;
    // A member counts as an object only if it is recognised and also has a symbol table to read.
    // The equality below then asks this of every member.
    if (zuk_check_format(member, zuk_object) && zuk_get_symtab_upper_bound(member) > 0) ++objects;
    previous = member;
  }
  if (previous) zuk_close(previous);
  EXPECT_GT(members, 1000u);
  EXPECT_EQ(objects, members);
  zuk_close(archive);
}

// The cases go from exact to random: single damages with a known error each, then a crafted line
// table, then changes at random places where the only demand is that reading ends in good order.
TEST(ObjectFiles, DamagedFilesGiveErrorsNotCrashes) {
  Temp_dir dir;
  std::string path = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, fixture_source, "f",
                                                   {"-g", "-fcommon"});
  std::string bytes = test_support::read_file(path);
  // Cut inside the section header table: the headers cannot be read.
  std::string cut = dir.write("cut.o", bytes.substr(0, bytes.size() - 10));
  Zuk_file* file = zuk_openr(cut.c_str(), nullptr);
  // Opening does not look at the format, so a damaged file still gives a handle, which must be
  // closed. The error shows up at the format check. Only the missing file further down fails to
  // open.
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(zuk_check_format(file, zuk_object));
  EXPECT_EQ(zuk_get_error(), zuk_error_file_truncated);
  EXPECT_STREQ(zuk_errmsg(zuk_get_error()), "file truncated");
  zuk_close(file);
  std::string junk = dir.write("junk.o", "not an object at all");
  file = zuk_openr(junk.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(zuk_check_format(file, zuk_object));
  EXPECT_STREQ(zuk_errmsg(zuk_get_error()), "file format not recognized");
  zuk_close(file);
  EXPECT_EQ(zuk_openr(dir.file("missing.o").c_str(), nullptr), nullptr);
  EXPECT_EQ(zuk_get_error(), zuk_error_system_call);

  // Damaged ELF64 header fields, each with the error it must give.
  struct Header_case {
    // A field of width bytes at offset at in the file header is overwritten with value, lowest
    // byte first, as the object is little-endian.
    size_t at;
    unsigned width;
    uint64_t value;
    zuk_error_code error;
  };
  // In the last case 0xfff0 is 65520 headers, which at 64 bytes each need 4193280 bytes, far more
  // than this small object has.
  const Header_case header_cases[] = {
      {4, 1, 3, zuk_error_file_not_recognized},              // no such class
      {58, 2, 8, zuk_error_file_not_recognized},             // section headers of 8 bytes
      {40, 8, uint64_t(1) << 40, zuk_error_file_truncated},  // section headers past the end
      {60, 2, 0xfff0, zuk_error_file_truncated},             // more headers than bytes
  };
  for (const Header_case& h : header_cases) {
    std::string damaged = bytes;
    // With width 2 and value 0xfff0 this writes f0 and then ff. The neighbouring fields stay as
    // they were, so each case damages one thing only.
    for (unsigned i = 0; i < h.width; ++i) damaged[h.at + i] = char(h.value >> (8 * i));
    Zuk_file* f = zuk_openr(dir.write("h.o", damaged).c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(zuk_check_format(f, zuk_object)) << h.at;
    EXPECT_EQ(zuk_get_error(), h.error) << h.at;
    zuk_close(f);
  }

  // A line-table header whose directory entries have no fields and whose
  // count is vast: the walk gives up at once instead of looping. (REL
  // relocations of i386 keep the bytes written over the header as they are.)
  {
    std::string v5 = test_support::compile_fixture(dir, "i386-linux-gnu", test_support::Lang::c, fixture_source, "v5",
                                                   {"-gdwarf-5"});
    std::string data = test_support::read_file(v5);
    Elf_file v5_elf = Elf_file::load(v5);
    const test_support::Elf_section* line = v5_elf.section(".debug_line");
    ASSERT_NE(line, nullptr);
    // In a 32-bit DWARF 5 line header, opcode_base is the byte at 17: after the length (4),
    // version (2), address and segment sizes (2), header length (4) and five single-byte fields.
    size_t opcode_base = uint8_t(data[line->offset + 17]);
    // The table of opcode lengths starts at 18 and has opcode_base - 1 bytes. With an opcode_base
    // of 13 the directory format count is thus at 30.
    size_t formats = line->offset + 18 + opcode_base - 1;
    // With no formats, the directory count follows at the next byte. The nine bytes written there
    // are one LEB128 number: eight times seven bits and four more, all ones, which is 2^60 - 1.
    // They replace bytes in place, so the file's size and offsets do not change.
    data[formats] = 0;
    data.replace(formats + 1, 9, "\xff\xff\xff\xff\xff\xff\xff\xff\x0f");
    Zuk_file* f = zuk_openr(dir.write("v5bad.o", data).c_str(), nullptr);
    ASSERT_TRUE(zuk_check_format(f, zuk_object));
    const char* source;
    const char* function;
    unsigned at_line;
    EXPECT_FALSE(
        zuk_find_nearest_line(f, nullptr, zuk_get_section_by_name(f, ".text"), 0, &source, &function, &at_line));
    zuk_close(f);
  }

  // Every byte of the headers and tables, flipped in turn: whatever opens
  // is read through and must stay within its bytes.
  srand(7);
  for (int round = 0; round < 300; ++round) {
    std::string mutated = bytes;
    // Four places are picked at random over the whole file. The XOR value is from 1 to 255 and so
    // is not zero, which means that every step really changes its byte.
    for (int k = 0; k < 4; ++k) mutated[size_t(rand()) % mutated.size()] ^= char(1 + rand() % 255);
    std::string m = dir.write("m.o", mutated);
    Zuk_file* f = zuk_openr(m.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    if (zuk_check_format(f, zuk_object)) {
      zuk_request_decompression(f);
      long bound = zuk_get_symtab_upper_bound(f);
      // One slot is kept even when there are no symbols, so the table is not empty.
      std::vector<Zuk_symbol*> syms(bound > 0 ? size_t(bound) / sizeof(Zuk_symbol*) : 1);
      if (bound > 0) zuk_canonicalize_symtab(f, syms.data());
      for (unsigned i = 0; i < f->section_count; ++i) {
        Zuk_section* s = &f->sections[i];
        // A changed size field can claim any length, so sections of 16 MiB or more are left out to
        // keep the rounds quick.
        if (s->size < (1u << 24)) free(zuk_simple_get_relocated_section_contents(f, s, nullptr, nullptr));
        const char* name;
        const char* fn;
        unsigned line;
        // The walk has no limit of its own here. That it comes to an end on damaged data is part
        // of what is tested.
        if (zuk_find_nearest_line(f, nullptr, s, 0, &name, &fn, &line))
          while (zuk_find_inliner_info(f, &name, &fn, &line)) {
          }
      }
    }
    zuk_close(f);
  }
}

// Inlined code: the nearest line is inside the inlined function, and the
// inliner walk goes out to the call and the function it sits in.
TEST(ObjectFiles, InlinedCalls) {
  // The two versions store range lists and line tables in different forms, so each takes its own
  // path through the reader.
  for (const char* version : {"-gdwarf-5", "-gdwarf-4"}) {
    SCOPED_TRACE(version);
    Temp_dir dir;
    std::string path =
        test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, R"(extern int sink(int);
static inline int helper(int x) {
  return sink(x * 3) + 1;
}
int outer(int y) {
  int r = helper(y);
  return r + sink(y);
}
)",
                                      "in", {"-O2", "-g", version});
    Zuk_file* file = zuk_openr(path.c_str(), nullptr);
    ASSERT_TRUE(zuk_check_format(file, zuk_object));
    std::vector<Zuk_symbol*> symbols = symbols_of(file);
    Zuk_section* text = zuk_get_section_by_name(file, ".text");
    std::vector<Zuk_reloc*> relocs(size_t(zuk_get_reloc_upper_bound(file, text)) / sizeof(Zuk_reloc*));
    long n = zuk_canonicalize_reloc(file, text, relocs.data(), symbols.data());
    // The relocation of the first call to sink gives an address inside the inlined body, without
    // the test having to know the layout of the generated code.
    const Zuk_reloc* first_call = nullptr;
    // A relocation refers to its symbol through a pointer to a pointer, hence the double step to
    // reach the name.
    for (long i = 0; i < n && !first_call; ++i)
      if (strcmp((*relocs[i]->symbol)->name, "sink") == 0) first_call = relocs[i];
    ASSERT_NE(first_call, nullptr);
    const char* source;
    const char* function;
    unsigned line;
    ASSERT_TRUE(zuk_find_nearest_line(file, symbols.data(), text, first_call->address, &source, &function, &line));
    EXPECT_EQ(line, 3u);
    EXPECT_STREQ(function, "helper");
    // This takes no address: it goes on from the last nearest-line lookup and moves one level
    // outwards on each call. The line is now that of the call to helper, and the function is the
    // one that contains it.
    ASSERT_TRUE(zuk_find_inliner_info(file, &source, &function, &line));
    EXPECT_EQ(line, 6u);
    EXPECT_STREQ(function, "outer");
    EXPECT_NE(strstr(source, "/in.c"), nullptr);
    // The function outer is not inlined anywhere, so the walk has no further level.
    EXPECT_FALSE(zuk_find_inliner_info(file, &source, &function, &line));
    // Damaged debugging entries, range lists and address tables: the walk
    // stays within its bytes and ends.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (unsigned i = 0; i < file->section_count; ++i)
      if (strncmp(file->sections[i].name, ".debug_", 7) == 0)
        spans.push_back({file->sections[i].file_offset, file->sections[i].size});
    // The address and the spans are copied as plain numbers while the file is open, because the
    // relocation and section records they come from are reached through it.
    uint64_t address = first_call->address;
    zuk_close(file);
    ASSERT_FALSE(spans.empty());
    std::string bytes = test_support::read_file(path);
    srand(11);
    for (int round = 0; round < 200; ++round) {
      std::string mutated = bytes;
      for (int k = 0; k < 3; ++k) {
        const auto& span = spans[size_t(rand()) % spans.size()];
        // An empty section is passed over, as the remainder by zero would be undefined. Only
        // debugging bytes are changed, so .text and the address looked up in it stay the same in
        // every copy.
        if (span.second) mutated[span.first + size_t(rand()) % span.second] ^= char(1 + rand() % 255);
      }
      Zuk_file* f = zuk_openr(dir.write("m.o", mutated).c_str(), nullptr);
      ASSERT_NE(f, nullptr);
      if (zuk_check_format(f, zuk_object)) {
        Zuk_section* t = zuk_get_section_by_name(f, ".text");
        // The level limit below turns a walk that circles for ever into a test failure instead of
        // a hang.
        if (t && zuk_find_nearest_line(f, nullptr, t, address, &source, &function, &line))
          for (int level = 0; zuk_find_inliner_info(f, &source, &function, &line); ++level) ASSERT_LT(level, 1000);
      }
      zuk_close(f);
    }
  }
}

// Relocation records outlive the symbol array of the caller who first read
// them: later readers (the relocated contents, the line lookups) get the
// same records back.
TEST(ObjectFiles, RelocationRecordsDoNotPointIntoTheCallersArray) {
  Temp_dir dir;
  std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, fixture_source, "r", {"-g"});
  Elf_file elf = Elf_file::load(path);
  Zuk_file* file = zuk_openr(path.c_str(), nullptr);
  ASSERT_TRUE(zuk_check_format(file, zuk_object));
  Zuk_section* info = zuk_get_section_by_name(file, ".debug_info");
  Zuk_section* text = zuk_get_section_by_name(file, ".text");
  ASSERT_NE(info, nullptr);
  std::vector<const Zuk_symbol*> first_targets;
  {
    std::vector<Zuk_symbol*> copy = symbols_of(file);
    copy.push_back(nullptr);
    std::vector<Zuk_reloc*> relocs(size_t(zuk_get_reloc_upper_bound(file, info)) / sizeof(Zuk_reloc*));
    long n = zuk_canonicalize_reloc(file, info, relocs.data(), copy.data());
    ASSERT_GT(n, 0);
    // What is kept is the symbol itself, not the address of the slot that leads to it, since a
    // slot might lie in the array about to go away.
    for (long i = 0; i < n; ++i) first_targets.push_back(*relocs[i]->symbol);
    // Wiping the array before it is destroyed makes a record that still pointed into it lead to
    // null. Freed memory could keep the old values for a while and hide the mistake.
    std::fill(copy.begin(), copy.end(), nullptr);
  }
  std::vector<Zuk_reloc*> again(size_t(zuk_get_reloc_upper_bound(file, info)) / sizeof(Zuk_reloc*));
  // Null in place of the symbols is allowed, so the records have to find their symbols without
  // help from the caller.
  long n = zuk_canonicalize_reloc(file, info, again.data(), nullptr);
  ASSERT_EQ(size_t(n), first_targets.size());
  for (long i = 0; i < n; ++i) EXPECT_EQ(*again[i]->symbol, first_targets[size_t(i)]);
  unsigned char* bytes = zuk_simple_get_relocated_section_contents(file, info, nullptr, nullptr);
  ASSERT_NE(bytes, nullptr);
  free(bytes);
  const char* source;
  const char* function;
  unsigned line;
  EXPECT_TRUE(zuk_find_nearest_line(file, nullptr, text, 0, &source, &function, &line));
  zuk_close(file);
}

// A core file made by hand: its segments stand in for sections.
TEST(ObjectFiles, CoreFiles) {
  // An ELF64 header of 64 bytes and two program headers of 56 make 176 bytes. They start as zeros,
  // so every field not set below is zero.
  std::string core(64 + 2 * 56, '\0');
  // Writes a little-endian field, which must agree with the byte order the identification bytes
  // declare.
  auto put = [&](size_t at, uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) core[at + i] = char(value >> (8 * i));
  };
  // After the magic come 2 for 64-bit, 1 for little-endian and 1 for the version.
  core.replace(0, 7, "\177ELF\2\1\1");
  put(16, 4, 2);    // ET_CORE
  put(18, 183, 2);  // EM_AARCH64
  put(20, 1, 4);
  put(32, 64, 8);  // e_phoff
  put(52, 64, 2);
  put(54, 56, 2);
  put(56, 2, 2);  // two program headers
  const std::string note = "NOTEDATA", load = "LOADEDBYTES!";
  // Both offsets are worked out before the contents are appended: the note starts at 176 and,
  // being 8 bytes long, is followed by the loaded bytes at 184.
  size_t note_at = core.size(), load_at = note_at + note.size();
  core += note + load;
  // The first program header starts at 64. Type 4 is a note, and offset, file size and memory size
  // are at 8, 32 and 40 within the header.
  put(64, 4, 4), put(64 + 8, note_at, 8), put(64 + 32, note.size(), 8), put(64 + 40, note.size(), 8);
  // The second one starts at 120. Type 1 is a loaded segment, and flags of 5 mean read and
  // execute. The missing write bit is what makes the section read-only, and the execute bit makes
  // it code.
  put(120, 1, 4), put(124, 5, 4), put(120 + 8, load_at, 8), put(120 + 16, 0x400000, 8);
  put(120 + 32, load.size(), 8), put(120 + 40, 0x1000, 8), put(120 + 48, 0x1000, 8);
  Temp_dir dir;
  std::string path = dir.write("core", core);
  Zuk_file* file = zuk_openr(path.c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(zuk_check_format(file, zuk_object));
  ASSERT_TRUE(zuk_check_format(file, zuk_core));
  ASSERT_EQ(file->section_count, 2u);
  EXPECT_STREQ(file->sections[0].name, "note0");
  // The number in the name is the place in the program header table: the only loaded segment is
  // load1, not load0.
  EXPECT_STREQ(file->sections[1].name, "load1");
  EXPECT_EQ(file->sections[1].vma, 0x400000u);
  EXPECT_EQ(file->sections[1].flags & (ZUK_SEC_CODE | ZUK_SEC_READONLY), ZUK_SEC_CODE | ZUK_SEC_READONLY);
  unsigned char* bytes = nullptr;
  ASSERT_TRUE(zuk_malloc_and_get_section(file, &file->sections[1], &bytes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), load.size()), load);
  free(bytes);
  zuk_close(file);
}

// The same file is opened twice, to ask for decompression once after the format is known and once
// before. The expected sizes are taken from the compressed bytes themselves.
TEST(ObjectFiles, CompressedDebuggingSections) {
  Temp_dir dir;
  std::string path = test_support::compile_fixture(dir, "x86_64-linux-gnu", test_support::Lang::c, fixture_source, "z",
                                                   {"-g", "-gz=zlib"});
  Elf_file elf = Elf_file::load(path);
  Zuk_file* file = zuk_openr(path.c_str(), nullptr);
  ASSERT_TRUE(zuk_check_format(file, zuk_object));
  Zuk_section* info = zuk_get_section_by_name(file, ".debug_info");
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->flags & ZUK_SEC_COMPRESSED);
  // Stored bytes until decompression is asked for; then the uncompressed
  // size the compression header gives.
  EXPECT_EQ(info->size, elf.section(".debug_info")->size);
  zuk_request_decompression(file);
  std::string stored = elf.section_data(*elf.section(".debug_info"));
  uint64_t expanded = 0;
  // The 64-bit compression header has a 4-byte type and 4 reserved bytes before the 8-byte
  // uncompressed size, which is therefore at 8.
  for (int i = 0; i < 8; ++i) expanded |= uint64_t(uint8_t(stored[8 + i])) << (8 * i);
  // The record that info points to has changed in place, so a size taken before the request no
  // longer fits the section.
  EXPECT_EQ(info->size, expanded);
  unsigned char* bytes = zuk_simple_get_relocated_section_contents(file, info, nullptr, nullptr);
  ASSERT_NE(bytes, nullptr);
  // In 32-bit DWARF the version follows the 4-byte unit length. In the stored bytes this place is
  // inside the compression header, so a 5 shows that the contents were expanded.
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 5);  // the unit's DWARF version
  free(bytes);
  zuk_close(file);

  // Asked before the format is known, the sizes still become the
  // uncompressed ones, even where compression made a section larger.
  file = zuk_openr(path.c_str(), nullptr);
  // At this point the file has no sections yet, so the request has to be remembered and carried
  // out when the format check makes them.
  zuk_request_decompression(file);
  ASSERT_TRUE(zuk_check_format(file, zuk_object));
  for (const char* name : {".debug_info", ".debug_line", ".debug_abbrev", ".debug_str_offsets"}) {
    std::string data = elf.section_data(*elf.section(name));
    uint64_t want = 0;
    for (int i = 0; i < 8; ++i) want |= uint64_t(uint8_t(data[8 + i])) << (8 * i);
    Zuk_section* section = zuk_get_section_by_name(file, name);
    EXPECT_EQ(section->size, want) << name;
    free(zuk_simple_get_relocated_section_contents(file, section, nullptr, nullptr));
  }
  zuk_close(file);
}

TEST(ObjectFiles, TargetsArchitecturesAndAddresses) {
  EXPECT_TRUE(zuk_set_default_target("aarch64-veltra-linux-gnu"));
  EXPECT_FALSE(zuk_set_default_target("vax-dec-ultrix"));
  EXPECT_STREQ(zuk_printable_arch_mach(zuk_arch_i386, zuk_mach_x86_64), "i386:x86-64");
  EXPECT_STREQ(zuk_printable_arch_mach(zuk_arch_unknown, 0), "UNKNOWN!");
  ASSERT_NE(zuk_scan_arch("AARCH64"), nullptr);
  EXPECT_EQ(zuk_scan_arch("aarch64")->arch, zuk_arch_aarch64);
  EXPECT_EQ(zuk_scan_arch("z80"), nullptr);
  // The list ends with a null pointer. Only the array is freed, not the names in it.
  const char** list = zuk_target_list();
  std::set<std::string> names;
  for (const char** p = list; *p; ++p) names.insert(*p);
  free(list);
  EXPECT_TRUE(names.count("elf64-littleaarch64") && names.count("plugin"));
  const char* end;
  // Base 0 leaves the base to the prefix, so "0x10" is read as hexadecimal. The end pointer must
  // stop at the terminating zero, which shows that the whole text was used.
  EXPECT_EQ(zuk_scan_vma("0x10", &end, 0), 16u);
  EXPECT_EQ(*end, 0);
  // zuk_openw only probes: a target that serves an architecture accepts it.
  Temp_dir dir;
  Zuk_file* w = zuk_openw(dir.file("probe").c_str(), "elf32-littlearm");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(zuk_set_format(w, zuk_object));
  EXPECT_TRUE(zuk_set_arch_mach(w, zuk_arch_arm, 0));
  // This target serves ARM only, so the refusal here is what lets a caller find out which
  // architectures a target accepts.
  EXPECT_FALSE(zuk_set_arch_mach(w, zuk_arch_aarch64, 0));
  char text[20];
  // The number of digits follows the target's address size: eight for this 32-bit one, where a
  // 64-bit target would need sixteen.
  zuk_sprintf_vma(w, text, 0xabc);
  EXPECT_STREQ(text, "00000abc");
  // A section grown after its contents were made takes writes up to its
  // new size.
  Zuk_section* made = zuk_make_section_with_flags(w, ".probe", ZUK_SEC_HAS_CONTENTS);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(zuk_set_section_size(w, made, 4));
  ASSERT_TRUE(zuk_set_section_contents(w, made, "abcd", 0, 4));
  ASSERT_TRUE(zuk_set_section_size(w, made, 4096));
  std::string tail(64, 'z');
  // From 4032, 64 bytes end exactly at 4096 and are taken. The next call starts one byte later,
  // would end at 4097 and must be refused.
  ASSERT_TRUE(zuk_set_section_contents(w, made, tail.data(), 4096 - 64, 64));
  EXPECT_FALSE(zuk_set_section_contents(w, made, tail.data(), 4096 - 63, 64));
  // Growing the section has to keep what was written before, and the gap that was not written must
  // read as zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(made->contents), 4), "abcd");
  EXPECT_EQ(made->contents[100], 0);
  // Records handed out earlier stay where they are as more are made.
  for (int i = 0; i < 300; ++i) zuk_make_section_with_flags(w, ".more", 0);
  EXPECT_STREQ(made->name, ".probe");
  EXPECT_EQ(made->size, 4096u);
  zuk_close_all_done(w);
}

// The hash table the debugging-format readers use, driven directly.
TEST(ObjectFiles, HashTableAndCoffEntries) {
  zuk_hash_table table;
  ASSERT_TRUE(zuk_hash_table_init(&table, zuk_hash_newfunc, sizeof(zuk_hash_entry)));
  for (int i = 0; i < 10000; ++i) {
    std::string key = "k" + std::to_string(i);
    // The key string is gone at the end of each round, yet "k42" is found later, so the table must
    // hold its own copy of the text.
    ASSERT_NE(zuk_hash_lookup(&table, key.c_str(), true, true), nullptr);
  }
  EXPECT_EQ(table.count, 10000u);
  EXPECT_NE(zuk_hash_lookup(&table, "k42", false, false), nullptr);
  // With both arguments false a missing key is reported as null and no entry is added for it.
  EXPECT_EQ(zuk_hash_lookup(&table, "k10000", false, false), nullptr);
  unsigned visited = 0;
  // A false result from the callback stops the traversal. The tenth call raises the count to 10,
  // the comparison fails, and the other entries are not visited.
  zuk_hash_traverse(
      &table, [](zuk_hash_entry*, void* n) { return ++*static_cast<unsigned*>(n) < 10; }, &visited);
  EXPECT_EQ(visited, 10u);
  zuk_hash_table_free(&table);

  Zuk_coff_auxent aux[1] = {{1, 2, 3, 4, {5, 6, 7, 8}, 9}};
  const Zuk_lineno lines[] = {{0, 0x40}, {3, 0x44}, {5, 0x4c}, {0, 0x80}};
  Zuk_coff_native native{103, 0x24, 7, 1, aux, lines};
  Zuk_symbol symbol{};
  // The three calls below work from this record alone, which is why a null file will do.
  symbol.coff = &native;
  Zuk_coff_native got;
  ASSERT_TRUE(zuk_coff_get_syment(nullptr, &symbol, &got));
  EXPECT_EQ(got.storage_class, 103);
  Zuk_coff_auxent a;
  ASSERT_TRUE(zuk_coff_get_auxent(nullptr, &symbol, 0, &a));
  EXPECT_EQ(a.dimensions[3], 8);
  // The symbol has one auxiliary entry, so index 0 is the only valid one and index 1 is refused.
  EXPECT_FALSE(zuk_coff_get_auxent(nullptr, &symbol, 1, &a));
  const Zuk_lineno* list = zuk_get_lineno(nullptr, &symbol);
  // The pointer itself is compared: the line list is handed out as it is, not as a copy, so the
  // caller must not free it.
  ASSERT_EQ(list, lines);
  // A symbol that did not come from a COFF file has no such record, and the calls must then report
  // failure or null.
  symbol.coff = nullptr;
  EXPECT_FALSE(zuk_coff_get_syment(nullptr, &symbol, &got));
  EXPECT_EQ(zuk_get_lineno(nullptr, &symbol), nullptr);
}

}  // namespace
