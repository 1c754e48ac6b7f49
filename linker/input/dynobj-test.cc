// Shared objects as clang and lld write them, for the four ELF classes and
// byte orders, and as the Debian AArch64 sysroot ships them: soname,
// DT_NEEDED names, version names and the symbols entered with their
// versions; and a table of damaged shared objects, each giving its message
// without a crash.
#include "linker/input/dynobj.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/symbols/symtab.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::build_shared;
using testing::Opened_input;
using testing::Test_task;
using Dynobj64 = Sized_dynobj<64, false>;

// The dependency defines one versioned function; the library defines f in
// two versions (f@V1 kept for old callers, f@@V2 the default), a data
// symbol in V1, and calls the dependency, which gives it a version need.
const char* const dep_source = "int dep_func(void) { return 1; }\n";
// Only dep_func is exported and it carries version DEP_1. A library linked against this one
// therefore records a need for DEP_1, and that need is what later gives the tests a verneed
// section to read.
const char* const dep_script = "DEP_1 { global: dep_func; local: *; };\n";
// The two .symver lines give two functions the one exported name f: a single @ makes V1 a version
// that must be asked for, while @@ makes V2 the default. missing_data is defined nowhere, so it
// reaches the dynamic symbol table undefined and without a named version.
const char* const lib_source =
    "int dep_func(void);\n"
    "int f_old(void) { return 1; }\n"
    "int f_new(void) { return dep_func() + 2; }\n"
    "__asm__(\".symver f_old,f@V1\");\n"
    "__asm__(\".symver f_new,f@@V2\");\n"
    "int v1_data = 3;\n"
    "extern int missing_data;\n"
    "int *use_missing(void) { return &missing_data; }\n";
// f is listed in both versions to match the two .symver names. The local: * pattern hides f_old
// and f_new themselves, so the defined dynamic symbols are f twice, v1_data and use_missing.
const char* const lib_script = "V1 { global: v1_data; use_missing; f; local: *; };\nV2 { global: f; } V1;\n";

// The versioned library and its dependency for TRIPLE.
std::string build_versioned(const test_support::Temp_dir& dir, const std::string& triple) {
  // The dependency is built first because its path is an input of the second link. The library
  // records the dependency's soname, libdep.so.2, as DT_NEEDED and not the file name
  // libdep-TRIPLE, and the tests rely on that difference.
  std::string dep = build_shared(dir, triple, "libdep-" + triple, dep_source, "libdep.so.2", dep_script);
  return build_shared(dir, triple, "libv-" + triple, lib_source, "libv.so.1", lib_script, {dep});
}

// A shared object opened and read as the read-symbols task does it; with
// SIZE and BIG_ENDIAN given the object is made directly, for classes no
// registered target reads.
template <int size = 64, bool big_endian = false>
struct Read_dynobj {
  // Each early return leaves object null, so a test must check object before it uses anything read
  // from it. When object is set, data already holds the views that do_read_symbols made.
  Read_dynobj(const std::string& path, Test_task* task, bool direct = false) : task(task), in(path, task) {
    if (!in.opened) return;
    const unsigned char* header;
    int bytes;
    if (!probe_elf_magic(in.input.get(), 0, &header, &bytes)) return;
    Object* made = direct ? make_sized_dynobj<size, big_endian>(path, in.input.get(), 0, header)
                          : make_elf_object(path, in.input.get(), 0, header, bytes, nullptr);
    // The cast is sound only if the template arguments match the class and byte order of the file,
    // because as_dynobj does not tell them apart. An object that is not a shared object leaves the
    // pointer null.
    object = made != nullptr ? static_cast<Sized_dynobj<size, big_endian>*>(made->as_dynobj()) : nullptr;
    if (object != nullptr) object->do_read_symbols(&data);
  }
  // The object, its views and the open input are given up together. A test that hands the object
  // to another owner must set object to null first, as the registry test does, or it would be
  // released twice.
  ~Read_dynobj() { testing::release_read_object(&data, object, &in, task); }
  // The position in the result is the version index, and an index without a name gives an empty
  // string. Call this before do_add_symbols: that call drops the version views, after which the
  // map comes back empty.
  std::vector<std::string> version_names() {
    std::vector<const char*> map;
    object->build_version_name_map(&data, &map);
    std::vector<std::string> names;
    for (const char* name : map) names.push_back(name != nullptr ? name : "");
    return names;
  }
  Test_task* task;
  Opened_input in;
  Sized_dynobj<size, big_endian>* object = nullptr;
  Symbol_read_data data;
};

// Names are collected in a set, so the order of the symbol table does not matter, and a name
// defined in two versions, such as f, counts once.
struct Visited : Symbol_visitor_base {
  void visit(const char* name) override { names.insert(name); }
  std::set<std::string> names;
};

// Follows one healthy library through the whole sequence: read, map the versions, lay out, add the
// symbols. The checks on the read data come before the later steps, because those release the
// views they have used.
TEST(Dynobj, VersionedLibraryGivesSonameNeededVersionsAndSymbols) {
  test_support::Temp_dir dir;
  std::string path = build_versioned(dir, "aarch64-linux-gnu");
  testing::Link_environment env;
  Test_task task;
  Read_dynobj<> r(path, &task);
  ASSERT_NE(r.object, nullptr);
  EXPECT_TRUE(r.object->is_dynamic());
  EXPECT_EQ(r.object->soname(), "libv.so.1");
  // The list holds one entry, the soname of the dependency. missing_data has no provider and adds
  // nothing to it.
  EXPECT_EQ(r.object->needed(), std::vector<std::string>{"libdep.so.2"});
  ASSERT_NE(r.data.versym, nullptr);
  ASSERT_NE(r.data.verdef, nullptr);
  ASSERT_NE(r.data.verneed, nullptr);
  // Definitions first (the base version is the soname), then the need; the
  // writer numbers needs after the definitions.
  EXPECT_EQ(r.version_names(), (std::vector<std::string>{"", "libv.so.1", "V1", "V2", "DEP_1"}));
  EXPECT_EQ(r.object->do_should_include_member(nullptr, nullptr, &r.data, nullptr), MEMBER_INCLUDE);
  Visited visited;
  // dep_func and missing_data are in the dynamic symbol table too, but they are undefined and the
  // visitor is not called for them.
  r.object->do_for_all_global_symbols(&r.data, &visited);
  EXPECT_EQ(visited.names, (std::set<std::string>{"f", "v1_data", "use_missing"}));

  Global_symbol_table symtab(1024, nullptr);
  // Layout gives up the section headers and their names, while the symbol views stay for
  // do_add_symbols. Both hand-overs are checked through the pointers that turn null.
  r.object->do_layout(&symtab, nullptr, &r.data);
  EXPECT_EQ(r.data.section_headers, nullptr);
  r.object->do_add_symbols(&symtab, &r.data, nullptr);
  EXPECT_EQ(r.data.symbols, nullptr);
  EXPECT_EQ(r.data.versym, nullptr);

  // A versioned symbol is entered under its name and version together, so f@V1 and f@@V2 must be
  // two separate symbols. If they were merged, old callers would get the new function.
  Global_symbol* old_f = symtab.find_symbol_by_name("f", "V1");
  Global_symbol* new_f = symtab.find_symbol_by_name("f", "V2");
  ASSERT_NE(old_f, nullptr);
  ASSERT_NE(new_f, nullptr);
  EXPECT_NE(old_f, new_f);
  EXPECT_FALSE(old_f->is_default_version());
  EXPECT_TRUE(new_f->is_default_version());
  // The default version also answers for the plain name.
  EXPECT_EQ(symtab.find_symbol_by_name("f", nullptr), new_f);
  Global_symbol* data = symtab.find_symbol_by_name("v1_data", "V1");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->object(), r.object);
  EXPECT_TRUE(data->is_from_dynobj());
  // The version of an undefined symbol comes from the need records, so this lookup succeeds only
  // if the vernaux index was mapped to DEP_1 correctly.
  Global_symbol* dep = symtab.find_symbol_by_name("dep_func", "DEP_1");
  ASSERT_NE(dep, nullptr);
  EXPECT_TRUE(dep->is_undefined());
  Global_symbol* missing = symtab.find_symbol_by_name("missing_data", nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->is_undefined());
  // f twice, v1_data and use_missing.
  EXPECT_EQ(r.object->defined_count(), 4u);
  EXPECT_EQ(env.errors().error_count(), 0);
}

// The same sources are built for three further layouts of the ELF structures, and the results must
// equal those of the 64-bit little-endian library. A field read with the wrong width or byte order
// would show as a different soname, name or version.
TEST(Dynobj, EveryClassAndByteOrderReadsAlike) {
  test_support::Temp_dir dir;
  // The parameter is generic because each class and byte order gives Read_dynobj a type of its
  // own. The version names are compared before the symbols are added, since adding releases the
  // views they come from.
  auto check = [&](auto& reader, const char* target_format) {
    EXPECT_EQ(reader.object->soname(), "libv.so.1");
    EXPECT_EQ(reader.object->needed(), std::vector<std::string>{"libdep.so.2"});
    EXPECT_EQ(reader.version_names(), (std::vector<std::string>{"", "libv.so.1", "V1", "V2", "DEP_1"}));
    // A null format ends the check here: the names and versions have been compared, but no target
    // is there to install for adding symbols.
    if (target_format == nullptr) return;
    // Each block starts a fresh link environment, so a target is installed only if reading the
    // object has not already left a valid one.
    if (!link_params->target_valid()) install_target(find_target_by_format_name(target_format));
    Global_symbol_table symtab(64, nullptr);
    reader.object->do_add_symbols(&symtab, &reader.data, nullptr);
    EXPECT_NE(symtab.find_symbol_by_name("f", "V1"), nullptr);
    EXPECT_NE(symtab.find_symbol_by_name("dep_func", "DEP_1"), nullptr);
  };
  std::string le32 = build_versioned(dir, "i686-linux-gnu");
  std::string be32 = build_versioned(dir, "powerpc-linux-gnu");
  std::string be64 = build_versioned(dir, "aarch64_be-linux-gnu");
  Test_task task;
  {
    SCOPED_TRACE("32-bit little-endian");
    testing::Link_environment env;
    // The last argument makes the object directly through make_sized_dynobj and goes round the
    // target recognition in make_elf_object.
    Read_dynobj<32, false> r(le32, &task, true);
    ASSERT_NE(r.object, nullptr);
    check(r, "elf32-littletest");
    EXPECT_EQ(env.errors().error_count(), 0);
  }
  {
    SCOPED_TRACE("32-bit big-endian");
    testing::Link_environment env;
    // Made directly as well, and checked with a null format, so this class is tested up to the
    // version names and no symbols are entered.
    Read_dynobj<32, true> r(be32, &task, true);
    ASSERT_NE(r.object, nullptr);
    check(r, nullptr);
    EXPECT_EQ(env.errors().error_count(), 0);
  }
  {
    SCOPED_TRACE("64-bit big-endian");
    testing::Link_environment env;
    // This one goes through make_elf_object like an ordinary input, so recognition of a big-endian
    // file is covered too.
    Read_dynobj<64, true> r(be64, &task);
    ASSERT_NE(r.object, nullptr);
    check(r, "elf64-bigtest");
    EXPECT_EQ(env.errors().error_count(), 0);
  }
}

// Besides its symbols, a shared object's layout only notes warning
// sections (and split-stack markers, which lld never leaves in its output).
TEST(Dynobj, LibraryWithoutSonameOrVersionsKeepsItsFileName) {
  test_support::Temp_dir dir;
  // The assembler text puts a .gnu.warning.plain section into the library and then returns to
  // .text. Without that return, whatever the compiler writes next would land in the warning
  // section.
  std::string path =
      build_shared(dir, "aarch64-linux-gnu", "libplain",
                   "int plain(void) { return 0; }\n"
                   "__asm__(\".section .gnu.warning.plain,\\\"\\\",@progbits\\n.asciz \\\"plain is old\\\"\\n\"\n"
                   "        \".text\");\n",
                   nullptr, nullptr);
  testing::Link_environment env;
  Test_task task;
  Read_dynobj<> r(path, &task);
  ASSERT_NE(r.object, nullptr);
  // With no DT_SONAME entry to replace it, the name the object was opened under stays as its
  // soname.
  EXPECT_EQ(r.object->soname(), path);
  EXPECT_TRUE(r.object->needed().empty());
  EXPECT_EQ(r.data.versym, nullptr);
  // With neither definitions nor needs, build_version_name_map returns before it touches the map,
  // so there is not even an entry for index 0.
  EXPECT_TRUE(r.version_names().empty());
  Global_symbol_table symtab(64, nullptr);
  // The warning text is picked up here, by section name, before the symbol plain has been entered.
  // note_symbol_warnings joins the two afterwards, which is why it is called only once the symbols
  // are in.
  r.object->do_layout(&symtab, nullptr, &r.data);
  r.object->do_add_symbols(&symtab, &r.data, nullptr);
  Global_symbol* plain = symtab.find_symbol_by_name("plain", nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->version(), nullptr);
  symtab.note_symbol_warnings();
  EXPECT_TRUE(plain->has_warning());
  EXPECT_EQ(env.errors().error_count(), 0);
}

// Reads real system libraries into one symbol table, each with its soname, one expected
// dependency, one version and one well-known symbol. No message at all may come from them, which
// guards against checks that are too strict for real files.
TEST(Dynobj, SysrootLibrariesReadWithoutMessages) {
  std::string lib = test_support::aarch64_sysroot() + "/lib/";
  // Only libc is probed. If it is readable the other two libraries are expected as well, and their
  // absence fails the test.
  if (access((lib + "libc.so.6").c_str(), R_OK) != 0) GTEST_SKIP() << "no AArch64 sysroot";
  testing::Link_environment env;
  Test_task task;
  Global_symbol_table symtab(1 << 16, nullptr);
  struct Library {
    const char* file;
    const char* soname;
    const char* symbol;
    const char* version;
    const char* needed;
  } libraries[] = {
      {"libc.so.6", "libc.so.6", "printf", "GLIBC_2.17", "ld-linux-aarch64.so.1"},
      {"libm.so.6", "libm.so.6", "cos", "GLIBC_2.17", "libc.so.6"},
      {"libstdc++.so.6", "libstdc++.so.6", "_ZdlPv", "GLIBCXX_3.4", "libm.so.6"},
  };
  // The symbol table points at the objects, so all stay until it goes.
  std::vector<std::unique_ptr<Read_dynobj<>>> read;
  // Each symbol is looked up directly after its own library is added, so the definition must
  // belong to that library although they all share one table.
  for (const Library& l : libraries) {
    SCOPED_TRACE(l.file);
    // Each reader is allocated on its own, so its address does not change when the vector grows,
    // and neither does the address of the data inside it.
    read.push_back(std::make_unique<Read_dynobj<>>(lib + l.file, &task));
    Read_dynobj<>& r = *read.back();
    ASSERT_NE(r.object, nullptr);
    EXPECT_EQ(r.object->soname(), l.soname);
    const std::vector<std::string>& needed = r.object->needed();
    // The dependency is searched for instead of comparing the whole list, since a real library may
    // need others besides the named one.
    EXPECT_NE(std::find(needed.begin(), needed.end(), l.needed), needed.end());
    std::vector<std::string> versions = r.version_names();
    EXPECT_NE(std::find(versions.begin(), versions.end(), l.version), versions.end());
    r.object->do_layout(&symtab, nullptr, &r.data);
    r.object->do_add_symbols(&symtab, &r.data, nullptr);
    // A loose lower bound: it catches a table that was mostly skipped without tying the test to
    // one release of a library.
    EXPECT_GT(r.object->defined_count(), 100u);
    Global_symbol* symbol = symtab.find_symbol_by_name(l.symbol, l.version);
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->is_from_dynobj());
    EXPECT_EQ(symbol->object(), r.object);
  }
  EXPECT_EQ(env.errors().error_count(), 0);
}

// Raw access to a 64-bit little-endian shared object.
template <typename T>
T get(const std::string& bytes, size_t offset) {
  // Copying the bytes avoids a misaligned read, as offsets in the file need not suit the type.
  // Nothing checks the offset, so it must lie inside the string, and the value is taken in the
  // byte order of the host.
  T value;
  memcpy(&value, &bytes[offset], sizeof value);
  return value;
}
template <typename T>
void put(std::string& bytes, size_t offset, T value) {
  // The string keeps its size: a mutation overwrites bytes in place, so the offsets of everything
  // else remain valid.
  memcpy(&bytes[offset], &value, sizeof value);
}
// 0x28 is e_shoff in a 64-bit ELF header and an entry takes 64 bytes. With the table at 0x1000,
// section 3 has its header at 0x1000 + 192 = 0x10c0.
size_t section_header(const std::string& b, unsigned int index) { return get<uint64_t>(b, 0x28) + index * 64; }
// Returns the first section of the type. Index 0 is the reserved null section, so the search
// starts at 1 and a result of 0 means there is none.
unsigned int section_of_type(const std::string& b, uint32_t type) {
  uint16_t shnum = get<uint16_t>(b, 0x3c);
  for (unsigned int i = 1; i < shnum; ++i)
    if (get<uint32_t>(b, section_header(b, i) + 4) == type) return i;
  return 0;
}
// Offsets of a section header's fields.
enum : size_t { SH_TYPE = 4, SH_OFFSET = 24, SH_SIZE = 32, SH_LINK = 40, SH_INFO = 44 };
// The result is the place of the field, not its value, so it serves both get and put. If the type
// is absent it points into the null section's header, so callers use types the library is known to
// have.
size_t field(const std::string& b, uint32_t type, size_t offset) {
  return section_header(b, section_of_type(b, type)) + offset;
}
size_t contents(const std::string& b, uint32_t type) { return get<uint64_t>(b, field(b, type, SH_OFFSET)); }
// The file offset of the first .dynamic entry with TAG.
size_t dynamic_entry(const std::string& b, int64_t tag) {
  // An entry is an 8-byte tag followed by an 8-byte value, so a caller adds 8 to reach the value.
  // The search has no end of its own: the tag must be present.
  size_t at = contents(b, elf::SHT_DYNAMIC);
  while (get<int64_t>(b, at) != tag) at += 16;
  return at;
}

// One kind of damage: mutate edits a copy of the good library, and message is a piece of text that
// must turn up in what is printed. It need not be the whole message or the only one.
struct Corruption {
  const char* name;
  std::function<void(std::string&)> mutate;
  const char* message;
  // Further checks on the object after reading and adding its symbols.
  std::function<void(Dynobj64*)> check = nullptr;
};

// Each case breaks one thing in a good library, then reads, lays out and adds it. The right
// message must appear and be counted as an error, and for some cases what could still be read is
// checked too.
TEST(Dynobj, DamagedSharedObjectsGiveTheirMessages) {
  test_support::Temp_dir dir;
  std::string path = build_versioned(dir, "aarch64-linux-gnu");
  std::string good = test_support::read_file(path);
  // Found by following the link of the dynamic symbol section to its string table. An offset equal
  // to this size is the first one out of range, which the DT_SONAME case uses to test the
  // boundary.
  const std::string dynstr_size = std::to_string(
      get<uint64_t>(good, section_header(good, get<uint32_t>(good, field(good, elf::SHT_DYNSYM, SH_LINK))) + SH_SIZE));
  using namespace elf;
  // Offsets within the version records follow their ELF layout. A verdef record is 20 bytes, so
  // +20 is the name of its first auxiliary record; a verneed record is 16 bytes, so +16 is its
  // first vernaux. The library has three definitions (its base version, V1 and V2) and one need
  // with one version, hence totals such as "1 of 3".
  std::vector<Corruption> cases = {
      {"bad e_shentsize", [](std::string& b) { put<uint16_t>(b, 0x3a, 40); }, "bad e_shentsize (40 != 64)"},
      {"section headers past the end", [](std::string& b) { put<uint64_t>(b, 0x28, 1u << 30); },
       "section headers (offset 1073741824"},
      {"dynamic symbols past the end",
       [](std::string& b) { put<uint64_t>(b, field(b, SHT_DYNSYM, SH_OFFSET), 1ull << 40); }, "lies outside the file"},
      {"dynamic symbols not whole",
       [](std::string& b) {
         // A 64-bit symbol is 24 bytes, so taking 8 from a whole number of symbols leaves a
         // remainder of 16. The section still lies inside the file, so only the size check can
         // object.
         size_t at = field(b, SHT_DYNSYM, SH_SIZE);
         put<uint64_t>(b, at, get<uint64_t>(b, at) - 8);
       },
       "size of dynamic symbols is not multiple of symbol size"},
      {"string table index out of range", [](std::string& b) { put<uint32_t>(b, field(b, SHT_DYNSYM, SH_LINK), 999); },
       "invalid dynamic symbol table name index: 999"},
      {"string table of the wrong type",
       [](std::string& b) { put<uint32_t>(b, field(b, SHT_DYNSYM, SH_LINK), section_of_type(b, SHT_DYNSYM)); },
       "dynamic symbol table name section has wrong type: 11"},
      {"second versym section",
       [](std::string& b) { put<uint32_t>(b, field(b, SHT_GNU_HASH, SH_TYPE), SHT_GNU_versym); },
       "unexpected duplicate type 1879048191 section: "},
      {"versym linked elsewhere",
       [](std::string& b) {
         // The versym section should link to the dynamic symbols; here it gets the link to their
         // string table instead.
         put<uint32_t>(b, field(b, SHT_GNU_versym, SH_LINK), get<uint32_t>(b, field(b, SHT_DYNSYM, SH_LINK)));
       },
       "unexpected link in section"},
      {"version index without a version",
       [](std::string& b) {
         // Every versym entry past the null symbol names a version 0x7000.
         size_t at = contents(b, SHT_GNU_versym);
         // A versym entry is two bytes. Entry 0 belongs to the null symbol and is left alone.
         uint64_t count = get<uint64_t>(b, field(b, SHT_GNU_versym, SH_SIZE)) / 2;
         for (uint64_t i = 1; i < count; ++i) put<uint16_t>(b, at + 2 * i, 0x7000);
       },
       "out of range: 28672"},
      {"no DT_NULL",
       [](std::string& b) {
         // All DT_NULL entries are replaced, since a single one left among the padding would still
         // end the walk normally. The entries before them are read as usual, so the DT_NEEDED name
         // must survive the error.
         size_t at = contents(b, SHT_DYNAMIC);
         uint64_t bytes = get<uint64_t>(b, field(b, SHT_DYNAMIC, SH_SIZE));
         for (size_t p = at; p < at + bytes; p += 16)
           if (get<int64_t>(b, p) == DT_NULL) put<int64_t>(b, p, DT_DEBUG);
       },
       "missing DT_NULL in dynamic segment",
       [](Dynobj64* o) { EXPECT_EQ(o->needed(), std::vector<std::string>{"libdep.so.2"}); }},
      {"DT_NEEDED past the strings",
       [](std::string& b) { put<uint64_t>(b, dynamic_entry(b, DT_NEEDED) + 8, 0xffffff); },
       "DT_NEEDED value out of range: 16777215 >= ", [](Dynobj64* o) { EXPECT_TRUE(o->needed().empty()); }},
      {"DT_SONAME at the end of the strings",
       [dynstr_size](std::string& b) { put<uint64_t>(b, dynamic_entry(b, DT_SONAME) + 8, std::stoull(dynstr_size)); },
       "DT_SONAME value out of range: ", [](Dynobj64* o) { EXPECT_NE(o->soname(), "libv.so.1"); }},
      {"dynamic section linked out of range",
       [](std::string& b) { put<uint32_t>(b, field(b, SHT_DYNAMIC, SH_LINK), 999); }, "link out of range: 999"},
      {"dynamic section linked to symbols",
       [](std::string& b) { put<uint32_t>(b, field(b, SHT_DYNAMIC, SH_LINK), section_of_type(b, SHT_DYNSYM)); },
       "is not a strtab"},
      {"verdef version 2", [](std::string& b) { put<uint16_t>(b, contents(b, SHT_GNU_verdef), 2); },
       "unexpected verdef version 2"},
      {"verdef with no names", [](std::string& b) { put<uint16_t>(b, contents(b, SHT_GNU_verdef) + 6, 0); },
       "verdef vd_cnt field too small: 0"},
      {"verdef aux past the section",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verdef) + 12, 0xffff); },
       "verdef vd_aux field out of range: 65535"},
      {"verdaux name past the strings",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verdef) + 20, 0xfffffff); },
       "verdaux vda_name field out of range: 268435455"},
      {"verdef next past the section",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verdef) + 16, 0x10000); },
       "verdef vd_next field out of range: 65536"},
      {"verdef chain looping on itself", [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verdef) + 16, 0); },
       "verdef chain ends after 1 of 3 records"},
      {"verdef count far beyond the chain",
       [](std::string& b) { put<uint32_t>(b, field(b, SHT_GNU_verdef, SH_INFO), 0xffffffff); },
       "verdef chain ends after 3 of 4294967295 records"},
      {"verdef record cut short",
       [](std::string& b) {
         // The chain's second record now starts 4 bytes before the end.
         uint64_t bytes = get<uint64_t>(b, field(b, SHT_GNU_verdef, SH_SIZE));
         // The next offset itself is inside the section and passes that check. The 20-byte record
         // then has only 4 bytes left, so the check on the whole record must catch it.
         put<uint32_t>(b, contents(b, SHT_GNU_verdef) + 16, static_cast<uint32_t>(bytes - 4));
       },
       "verdef record at offset"},
      {"verneed version 7", [](std::string& b) { put<uint16_t>(b, contents(b, SHT_GNU_verneed), 7); },
       "unexpected verneed version 7"},
      {"verneed aux past the section",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verneed) + 8, 0x1234); },
       "verneed vn_aux field out of range: 4660"},
      {"vernaux name past the strings",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verneed) + 16 + 8, 0x7fffffff); },
       "vernaux vna_name field out of range: 2147483647"},
      {"vernaux next past the section",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verneed) + 16 + 12, 0x8000); },
       "verneed vna_next field out of range: 32768"},
      {"vernaux count beyond the chain",
       [](std::string& b) { put<uint16_t>(b, contents(b, SHT_GNU_verneed) + 2, 0xffff); },
       "vernaux chain ends after 1 of 65535 records"},
      {"verneed next past the section",
       [](std::string& b) { put<uint32_t>(b, contents(b, SHT_GNU_verneed) + 12, 0x4000); },
       "verneed vn_next field out of range: 16384"},
      {"section name running to the end of the name table",
       [](std::string& b) {
         // 0x3e is e_shstrndx. Overwriting the last NUL makes the reader end the table at the NUL
         // before it, so the name that began after that one is now out of range.
         size_t names = section_header(b, get<uint16_t>(b, 0x3e));
         b[get<uint64_t>(b, names + SH_OFFSET) + get<uint64_t>(b, names + SH_SIZE) - 1] = 'x';
       },
       "missing null terminator for name of section "},
      {"need and definition share an index",
       [](std::string& b) { put<uint16_t>(b, contents(b, SHT_GNU_verneed) + 16 + 6, 2); },
       "duplicate definition for version 2"},
  };
  // Each case has its own environment and task, so the error count at the end belongs to that case
  // alone.
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.mutate(bytes);
    std::string bad = dir.write(std::string("bad-") + c.name + ".so", bytes);
    testing::Link_environment env;
    Test_task task;
    ::testing::internal::CaptureStderr();
    {
      // The inner scope makes the reader go before the captured output is collected, so messages
      // given while it is released are included.
      Read_dynobj<> r(bad, &task);
      if (r.object != nullptr) {
        Global_symbol_table symtab(64, nullptr);
        r.object->do_layout(&symtab, nullptr, &r.data);
        r.object->do_add_symbols(&symtab, &r.data, nullptr);
        // The check runs after the symbols are added, when the soname and the needed names must
        // still be available on the object.
        if (c.check) c.check(r.object);
      }
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_GT(env.errors().error_count(), 0);
  }
}

// Every byte of the records the reader walks, and of the headers of their
// sections, set in turn to 0 and to 0xff: each damaged copy is read, laid
// out and added without a crash, a hang or an end of the link.
TEST(Dynobj, EveryByteOfTheReadRecordsMayBeDamaged) {
  test_support::Temp_dir dir;
  const std::string good = test_support::read_file(build_versioned(dir, "aarch64-linux-gnu"));
  using namespace elf;
  // Pairs of start and length in the good file. The ranges may overlap, which only means that a
  // byte is tried more than once.
  std::vector<std::pair<size_t, size_t>> ranges;
  for (uint32_t type : {SHT_DYNSYM, SHT_GNU_versym, SHT_GNU_verdef, SHT_GNU_verneed, SHT_DYNAMIC}) {
    unsigned int index = section_of_type(good, type);
    // Without this a missing section would quietly yield the null section's header, and its
    // records would go untested.
    ASSERT_NE(index, 0u);
    ranges.emplace_back(section_header(good, index), 64);
    ranges.emplace_back(contents(good, type), get<uint64_t>(good, field(good, type, SH_SIZE)));
  }
  // Only the header of the string table is damaged, not its text, as any bytes there are just
  // other names.
  unsigned int dynstr = get<uint32_t>(good, field(good, SHT_DYNSYM, SH_LINK));
  ranges.emplace_back(section_header(good, dynstr), 64);
  // The ELF header from e_shoff on; its identification and machine are the
  // recognition's business, and a bad machine ends the link by design.
  ranges.emplace_back(0x28, 0x18);

  // One environment serves all the copies, so the error count is a total. No single copy is
  // expected to give an error, since some damaged bytes change nothing that is checked.
  testing::Link_environment env;
  Test_task task;
  size_t damaged = 0;
  ::testing::internal::CaptureStderr();
  for (auto [start, length] : ranges)
    for (size_t at = start; at < start + length; ++at)
      for (unsigned char value : {0x00, 0xff}) {
        // A byte that already has the value would give an undamaged copy and is not counted.
        if (static_cast<unsigned char>(good[at]) == value) continue;
        std::string bytes = good;
        bytes[at] = static_cast<char>(value);
        ++damaged;
        // The input reads straight from the string's memory, with no file on disk. bytes is
        // declared in the same loop body and outlives the input, which is deleted at the end of
        // the pass.
        auto* in = new Input_file(&task, "damaged.so", reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<off_t>(bytes.size()));
        const unsigned char* header;
        int header_bytes;
        Object* object = nullptr;
        if (probe_elf_magic(in, 0, &header, &header_bytes))
          object = make_elf_object("damaged.so", in, 0, header, header_bytes, nullptr);
        if (object != nullptr) {
          // The table is declared outside the block of the read data, so the views are gone first,
          // then the object, and the table last.
          Global_symbol_table symtab(64, nullptr);
          {
            Symbol_read_data data;
            object->do_read_symbols(&data);
            object->do_layout(&symtab, nullptr, &data);
            object->do_add_symbols(&symtab, &data, nullptr);
          }
          delete object;
        }
        // The file must be unlocked by the task that used it before the input is deleted, also
        // when no object was made.
        in->file().unlock_file(&task);
        delete in;
      }
  ::testing::internal::GetCapturedStderr();
  // Guards the test itself: empty or tiny ranges would otherwise pass without trying much. The
  // error count shows in the same way that damage was noticed.
  EXPECT_GT(damaged, 1000u);
  EXPECT_GT(env.errors().error_count(), 0);
}

// Two different libraries share a soname. The registry must accept the first, refuse the second
// and still count one shared object.
TEST(Dynobj, ASecondCopyOfOneSonameIsDropped) {
  test_support::Temp_dir dir;
  std::string first =
      build_shared(dir, "aarch64-linux-gnu", "liba", "int a(void) { return 0; }\n", "libsame.so.1", nullptr);
  std::string second =
      build_shared(dir, "aarch64-linux-gnu", "libb", "int b(void) { return 0; }\n", "libsame.so.1", nullptr);
  testing::Link_environment env;
  Test_task task;
  auto* registry = new Object_registry();
  Read_dynobj<> a(first, &task), b(second, &task);
  ASSERT_NE(a.object, nullptr);
  ASSERT_NE(b.object, nullptr);
  EXPECT_TRUE(registry->add_object(a.object));
  // A refused object is not taken over: b keeps it, and its destructor releases it.
  EXPECT_FALSE(registry->add_object(b.object));
  EXPECT_EQ(registry->number_of_dynobjs(), 1u);
  EXPECT_EQ(registry->dynobj(0), a.object);
  // The registry owns what it took.
  a.object = nullptr;
  // Deleted here, before a and b go out of scope, so the object is destroyed while the input it
  // was read from is still open.
  delete registry;
}

// Renaming the type of the dynamic symbol section hides it from the reader, which must then fall
// back to the full symbol table without a message.
TEST(Dynobj, FullSymbolTableStandsInForMissingDynamicSymbols) {
  test_support::Temp_dir dir;
  std::string path =
      build_shared(dir, "aarch64-linux-gnu", "libplain", "int plain(void) { return 0; }\n", "libplain.so", nullptr);
  std::string bytes = test_support::read_file(path);
  // The library was built without a version script. With a versym section present, its link would
  // no longer match the chosen symbol table and would be reported.
  put<uint32_t>(bytes, field(bytes, elf::SHT_DYNSYM, SH_TYPE), elf::SHT_PROGBITS);
  std::string changed = dir.write("libnodynsym.so", bytes);
  testing::Link_environment env;
  Test_task task;
  Read_dynobj<> r(changed, &task);
  ASSERT_NE(r.object, nullptr);
  EXPECT_EQ(r.object->dynsym_shndx(), section_of_type(bytes, elf::SHT_SYMTAB));
  // The full symbol table uses a different string table from the dynamic section, so the soname is
  // found only because read_dynamic follows the dynamic section's own link.
  EXPECT_EQ(r.object->soname(), "libplain.so");
  Global_symbol_table symtab(64, nullptr);
  r.object->do_add_symbols(&symtab, &r.data, nullptr);
  EXPECT_NE(symtab.find_symbol_by_name("plain", nullptr), nullptr);
  EXPECT_EQ(env.errors().error_count(), 0);
}

}  // namespace
}  // namespace quarry
