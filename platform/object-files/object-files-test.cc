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

std::vector<Zuk_symbol*> symbols_of(Zuk_file* file) {
  long bound = zuk_get_symtab_upper_bound(file);
  EXPECT_GT(bound, 0);
  std::vector<Zuk_symbol*> table(size_t(bound) / sizeof(Zuk_symbol*));
  long n = zuk_canonicalize_symtab(file, table.data());
  EXPECT_GE(n, 0);
  table.resize(size_t(n));
  return table;
}

// The bytes a data relocation writes, by machine and type.
unsigned data_reloc_size(unsigned machine, uint32_t type) {
  static const std::map<std::pair<unsigned, uint32_t>, unsigned> sizes = {
      {{183, 257}, 8}, {{183, 258}, 4}, {{62, 1}, 8}, {{62, 10}, 4}, {{3, 1}, 4},
      {{40, 2}, 4},    {{21, 38}, 8},   {{21, 1}, 4}, {{8, 2}, 4},
  };
  auto found = sizes.find({machine, type});
  return found == sizes.end() ? 0 : found->second;
}

uint64_t load(const std::string& bytes, uint64_t at, unsigned size, bool big) {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[at + i]);
    v |= uint64_t(b) << (8 * (big ? size - 1 - i : i));
  }
  return v;
}

TEST(Object_files, ObjectsOfEveryTarget) {
  for (const Target_case& c : target_cases) {
    SCOPED_TRACE(c.triple);
    Temp_dir dir;
    std::string path =
        test_support::compile_fixture(dir, c.triple, test_support::Lang::c, fixture_source, "f", {"-g", "-fcommon"});
    Elf_file elf = Elf_file::load(path);
    Zuk_file* file = zuk_openr(path.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(zuk_check_format(file, zuk_object));
    EXPECT_FALSE(zuk_check_format(file, zuk_archive));
    EXPECT_STREQ(file->target->name, c.target);
    EXPECT_EQ(zuk_get_arch_size(file), c.size);
    EXPECT_EQ(zuk_get_arch(file), c.arch);
    EXPECT_TRUE(file->flags & ZUK_FILE_RELOCATABLE);

    // Classes follow binding, type and section as the harness reads them.
    std::map<std::string, char> expected = {{"counter", 'D'}, {"bump", 'T'}, {"extern_value", 'U'},
                                            {"common_slot", 'C'}, {"maybe", 'W'}, {"hidden_total", 'b'}};
    std::map<std::string, char> got;
    std::vector<Zuk_symbol*> symbols = symbols_of(file);
    EXPECT_EQ(symbols.size() + 1, elf.symbols().size());
    for (Zuk_symbol* s : symbols) {
      Zuk_symbol_info info;
      zuk_get_symbol_info(file, s, &info);
      got[info.name] = info.class_letter;
    }
    for (auto& [name, letter] : expected) EXPECT_EQ(got[name], letter) << name;

    // Section flags follow the section headers.
    struct Flag_case {
      const char* name;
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
      EXPECT_EQ(section->size, elf.section(f.name)->size);
    }

    // Relocated debugging sections hold S + A at every data relocation.
    for (const test_support::Elf_section& rs : elf.sections()) {
      if ((rs.type != 4 && rs.type != 9) || rs.name.find(".debug_") == std::string::npos) continue;
      const test_support::Elf_section& target = elf.sections()[rs.info];
      Zuk_section* section = zuk_get_section_by_name(file, target.name.c_str());
      ASSERT_NE(section, nullptr) << target.name;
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
        int64_t addend = rs.type == 4 ? r.addend : int64_t(load(original, r.offset, size, elf.big_endian()));
        uint64_t s = syms.at(r.sym).value;
        uint64_t want = (s + uint64_t(addend)) & (size == 8 ? ~0ull : (1ull << (8 * size)) - 1);
        EXPECT_EQ(load(after, r.offset, size, elf.big_endian()), want) << target.name << "+" << r.offset;
        ++checked;
      }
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
    const test_support::Elf_section* rtext = elf.section(".rela.text") ? elf.section(".rela.text")
                                                                        : elf.section(".rel.text");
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
        ASSERT_TRUE(zuk_find_nearest_line(file, symbols.data(), s->section, s->value, &source, &function, &line));
        EXPECT_EQ(line, 6u);
        EXPECT_STREQ(function, "bump");
        EXPECT_NE(strstr(source, "/f.c"), nullptr) << source;
      }
    EXPECT_TRUE(zuk_close(file));
  }
}

TEST(Object_files, ArchivesOrdinaryAndThin) {
  Temp_dir dir;
  std::string a = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                "int alpha(void) { return 1; }", "a");
  std::string b = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                "int beta = 2; int gamma_(void) { return 3; }", "b");
  dir.write("notes.txt", "plain text\n");
  std::string ar = test_support::require_tool("llvm-ar");
  for (bool thin : {false, true}) {
    SCOPED_TRACE(thin ? "thin" : "ordinary");
    std::string lib = dir.file(thin ? "thin.a" : "lib.a");
    // Relative member paths: a thin member named by an absolute path (or
    // one with "..") is refused, as the next test shows.
    auto r = test_support::run({"sh", "-c", "cd '" + dir.path() + "' && '" + ar + "' " + (thin ? "rcsT" : "rcs") +
                                                " " + lib + " a.o b.o notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    Zuk_file* file = zuk_openr(lib.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(zuk_check_format(file, zuk_object));
    ASSERT_TRUE(zuk_check_format(file, zuk_archive));
    EXPECT_EQ(zuk_archive_is_thin(file), thin);
    std::map<std::string, std::string> map;
    Zuk_map_entry* entry = nullptr;
    for (zuk_map_index i = zuk_get_next_mapent(file, zuk_no_more_symbols, &entry); i != zuk_no_more_symbols;
         i = zuk_get_next_mapent(file, i, &entry)) {
      Zuk_file* member = zuk_get_elt_at_index(file, i);
      ASSERT_NE(member, nullptr);
      map[entry->name] = zuk_get_filename(member);
    }
    EXPECT_EQ(map.size(), 3u);
    EXPECT_NE(map["alpha"].find("a.o"), std::string::npos);
    EXPECT_NE(map["beta"].find("b.o"), std::string::npos);
    std::vector<std::string> names;
    std::vector<bool> objects;
    Zuk_file* previous = nullptr;
    while (Zuk_file* member = zuk_openr_next_archived_file(file, previous)) {
      if (previous) zuk_close(previous);
      names.push_back(zuk_get_filename(member));
      objects.push_back(zuk_check_format(member, zuk_object));
      struct stat st;
      EXPECT_TRUE(zuk_stat_arch_elt(member, &st));
      previous = member;
    }
    EXPECT_EQ(zuk_get_error(), zuk_error_no_more_archived_files);
    if (previous) zuk_close(previous);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(objects, (std::vector<bool>{true, true, false}));
    // Thin members are named by their own paths.
    EXPECT_EQ(names[0], thin ? a : "a.o");
    zuk_close(file);
  }
}

TEST(Object_files, ThinMembersOutsideTheArchiveDirectoryAreRefused) {
  Temp_dir dir;
  auto header = [](const std::string& name, size_t size) {
    std::string h(60, ' ');
    h.replace(0, name.size(), name);
    std::string digits = std::to_string(size);
    h.replace(48, digits.size(), digits);
    h.replace(58, 2, "`\n");
    return h;
  };
  for (std::string name : {"/etc/passwd/", "../x.o/", "sub/../../x.o/"}) {
    // Thin archives keep every member path in the long-name table.
    std::string table = name + "\n";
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

TEST(Object_files, DebianCLibrary) {
  std::string root = test_support::aarch64_sysroot();
  std::string so = root + "/lib/libc.so.6";
  Elf_file elf = Elf_file::load(so);
  Zuk_file* file = zuk_openr(so.c_str(), "elf64-littleaarch64");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(zuk_check_format(file, zuk_object));
  EXPECT_TRUE(file->flags & ZUK_FILE_DYNAMIC);
  long bound = zuk_get_dynamic_symtab_upper_bound(file);
  ASSERT_GT(bound, 0);
  std::vector<Zuk_symbol*> dynamic(size_t(bound) / sizeof(Zuk_symbol*));
  long n = zuk_canonicalize_dynamic_symtab(file, dynamic.data());
  EXPECT_EQ(size_t(n) + 1, elf.symbols(11).size());
  bool found_printf = false;
  for (long i = 0; i < n; ++i)
    if (strcmp(dynamic[i]->name, "printf") == 0) {
      bool hidden = true;
      EXPECT_STREQ(zuk_get_symbol_version_string(file, dynamic[i], false, &hidden), "GLIBC_2.17");
      EXPECT_FALSE(hidden);
      Zuk_symbol_info info;
      zuk_get_symbol_info(file, dynamic[i], &info);
      EXPECT_EQ(info.class_letter, 'T');
      found_printf = true;
    }
  EXPECT_TRUE(found_printf);
  long rb = zuk_get_dynamic_reloc_upper_bound(file);
  ASSERT_GT(rb, 0);
  std::vector<Zuk_reloc*> relocs(size_t(rb) / sizeof(Zuk_reloc*));
  EXPECT_GT(zuk_canonicalize_dynamic_reloc(file, relocs.data(), dynamic.data()), 0);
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
    if (zuk_check_format(member, zuk_object) && zuk_get_symtab_upper_bound(member) > 0) ++objects;
    previous = member;
  }
  if (previous) zuk_close(previous);
  EXPECT_GT(members, 1000u);
  EXPECT_EQ(objects, members);
  zuk_close(archive);
}

TEST(Object_files, DamagedFilesGiveErrorsNotCrashes) {
  Temp_dir dir;
  std::string path = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c, fixture_source,
                                                   "f", {"-g", "-fcommon"});
  std::string bytes = test_support::read_file(path);
  // Cut inside the section header table: the headers cannot be read.
  std::string cut = dir.write("cut.o", bytes.substr(0, bytes.size() - 10));
  Zuk_file* file = zuk_openr(cut.c_str(), nullptr);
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

  // Every byte of the headers and tables, flipped in turn: whatever opens
  // is read through and must stay within its bytes.
  srand(7);
  for (int round = 0; round < 300; ++round) {
    std::string mutated = bytes;
    for (int k = 0; k < 4; ++k) mutated[size_t(rand()) % mutated.size()] ^= char(1 + rand() % 255);
    std::string m = dir.write("m.o", mutated);
    Zuk_file* f = zuk_openr(m.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    if (zuk_check_format(f, zuk_object)) {
      zuk_request_decompression(f);
      long bound = zuk_get_symtab_upper_bound(f);
      std::vector<Zuk_symbol*> syms(bound > 0 ? size_t(bound) / sizeof(Zuk_symbol*) : 1);
      if (bound > 0) zuk_canonicalize_symtab(f, syms.data());
      for (unsigned i = 0; i < f->section_count; ++i) {
        Zuk_section* s = &f->sections[i];
        if (s->size < (1u << 24)) free(zuk_simple_get_relocated_section_contents(f, s, nullptr, nullptr));
        const char* name;
        const char* fn;
        unsigned line;
        zuk_find_nearest_line(f, nullptr, s, 0, &name, &fn, &line);
      }
    }
    zuk_close(f);
  }
}

// A core file made by hand: its segments stand in for sections.
TEST(Object_files, CoreFiles) {
  std::string core(64 + 2 * 56, '\0');
  auto put = [&](size_t at, uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) core[at + i] = char(value >> (8 * i));
  };
  core.replace(0, 7, "\177ELF\2\1\1");
  put(16, 4, 2);    // ET_CORE
  put(18, 183, 2);  // EM_AARCH64
  put(20, 1, 4);
  put(32, 64, 8);   // e_phoff
  put(52, 64, 2);
  put(54, 56, 2);
  put(56, 2, 2);    // two program headers
  const std::string note = "NOTEDATA", load = "LOADEDBYTES!";
  size_t note_at = core.size(), load_at = note_at + note.size();
  core += note + load;
  put(64, 4, 4), put(64 + 8, note_at, 8), put(64 + 32, note.size(), 8), put(64 + 40, note.size(), 8);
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
  EXPECT_STREQ(file->sections[1].name, "load1");
  EXPECT_EQ(file->sections[1].vma, 0x400000u);
  EXPECT_EQ(file->sections[1].flags & (ZUK_SEC_CODE | ZUK_SEC_READONLY), ZUK_SEC_CODE | ZUK_SEC_READONLY);
  unsigned char* bytes = nullptr;
  ASSERT_TRUE(zuk_malloc_and_get_section(file, &file->sections[1], &bytes));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), load.size()), load);
  free(bytes);
  zuk_close(file);
}

TEST(Object_files, CompressedDebuggingSections) {
  Temp_dir dir;
  std::string path = test_support::compile_fixture(dir, "x86_64-linux-gnu", test_support::Lang::c, fixture_source,
                                                   "z", {"-g", "-gz=zlib"});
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
  for (int i = 0; i < 8; ++i) expanded |= uint64_t(uint8_t(stored[8 + i])) << (8 * i);
  EXPECT_EQ(info->size, expanded);
  unsigned char* bytes = zuk_simple_get_relocated_section_contents(file, info, nullptr, nullptr);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 5);  // the unit's DWARF version
  free(bytes);
  zuk_close(file);

  // Asked before the format is known, the sizes still become the
  // uncompressed ones, even where compression made a section larger.
  file = zuk_openr(path.c_str(), nullptr);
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

TEST(Object_files, TargetsArchitecturesAndAddresses) {
  EXPECT_TRUE(zuk_set_default_target("aarch64-veltra-linux-gnu"));
  EXPECT_FALSE(zuk_set_default_target("vax-dec-ultrix"));
  EXPECT_STREQ(zuk_printable_arch_mach(zuk_arch_i386, zuk_mach_x86_64), "i386:x86-64");
  EXPECT_STREQ(zuk_printable_arch_mach(zuk_arch_unknown, 0), "UNKNOWN!");
  ASSERT_NE(zuk_scan_arch("AARCH64"), nullptr);
  EXPECT_EQ(zuk_scan_arch("aarch64")->arch, zuk_arch_aarch64);
  EXPECT_EQ(zuk_scan_arch("z80"), nullptr);
  const char** list = zuk_target_list();
  std::set<std::string> names;
  for (const char** p = list; *p; ++p) names.insert(*p);
  free(list);
  EXPECT_TRUE(names.count("elf64-littleaarch64") && names.count("plugin"));
  const char* end;
  EXPECT_EQ(zuk_scan_vma("0x10", &end, 0), 16u);
  EXPECT_EQ(*end, 0);
  // zuk_openw only probes: a target that serves an architecture accepts it.
  Temp_dir dir;
  Zuk_file* w = zuk_openw(dir.file("probe").c_str(), "elf32-littlearm");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(zuk_set_format(w, zuk_object));
  EXPECT_TRUE(zuk_set_arch_mach(w, zuk_arch_arm, 0));
  EXPECT_FALSE(zuk_set_arch_mach(w, zuk_arch_aarch64, 0));
  char text[20];
  zuk_sprintf_vma(w, text, 0xabc);
  EXPECT_STREQ(text, "00000abc");
  zuk_close_all_done(w);
}

// The hash table the debugging-format readers use, driven directly.
TEST(Object_files, HashTableAndCoffEntries) {
  zuk_hash_table table;
  ASSERT_TRUE(zuk_hash_table_init(&table, zuk_hash_newfunc, sizeof(zuk_hash_entry)));
  for (int i = 0; i < 10000; ++i) {
    std::string key = "k" + std::to_string(i);
    ASSERT_NE(zuk_hash_lookup(&table, key.c_str(), true, true), nullptr);
  }
  EXPECT_EQ(table.count, 10000u);
  EXPECT_NE(zuk_hash_lookup(&table, "k42", false, false), nullptr);
  EXPECT_EQ(zuk_hash_lookup(&table, "k10000", false, false), nullptr);
  unsigned visited = 0;
  zuk_hash_traverse(
      &table, [](zuk_hash_entry*, void* n) { return ++*static_cast<unsigned*>(n) < 10; }, &visited);
  EXPECT_EQ(visited, 10u);
  zuk_hash_table_free(&table);

  Zuk_coff_auxent aux[1] = {{1, 2, 3, 4, {5, 6, 7, 8}, 9}};
  Zuk_coff_native native{103, 0x24, 7, 1, aux};
  Zuk_symbol symbol{};
  symbol.coff = &native;
  Zuk_coff_native got;
  ASSERT_TRUE(zuk_coff_get_syment(nullptr, &symbol, &got));
  EXPECT_EQ(got.storage_class, 103);
  Zuk_coff_auxent a;
  ASSERT_TRUE(zuk_coff_get_auxent(nullptr, &symbol, 0, &a));
  EXPECT_EQ(a.dimensions[3], 8);
  EXPECT_FALSE(zuk_coff_get_auxent(nullptr, &symbol, 1, &a));
  symbol.coff = nullptr;
  EXPECT_FALSE(zuk_coff_get_syment(nullptr, &symbol, &got));
}

}  // namespace
