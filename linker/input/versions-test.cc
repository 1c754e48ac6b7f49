// The output's version definitions and needs, byte for byte: a shared
// library with a version script, an executable with one, needs taken from
// shared objects read at test time, and the .gnu.version entries of every
// kind of dynamic symbol, in more than one class and byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/input/dynobj.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/script/script.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"

namespace quarry {
namespace {

using namespace elf;

// Little builders of expected bytes: 16- and 32-bit fields in one order.
struct Bytes {
  // Chosen once per builder, so a chain of fields cannot mix byte orders.
  bool big_endian;
  std::vector<unsigned char> out;
  Bytes& h(uint32_t v) { return put(v, 2); }
  Bytes& w(uint32_t v) { return put(v, 4); }
  // Appends the low width bytes of v. For 0x8002 and width 2, little-endian shifts by 0 then 8 and
  // gives 02 80; big-endian shifts by 8 then 0 and gives 80 02. Returning the builder lets one
  // statement spell out a whole record.
  Bytes& put(uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
      out.push_back(static_cast<unsigned char>(v >> (8 * (big_endian ? width - 1 - i : i))));
    return *this;
  }
};

// Takes over a buffer that the registry made with new[]: copies it, then frees it. The tests can
// thus reuse one contents pointer for several calls without leaking.
std::vector<unsigned char> take(unsigned char* contents, size_t length) {
  std::vector<unsigned char> out(contents, contents + length);
  delete[] contents;
  return out;
}

// A version script with the given (tag, dependencies) nodes.
struct Script {
  explicit Script(std::initializer_list<std::pair<const char*, std::vector<std::string>>> nodes) {
    for (const auto& [tag, dependencies] : nodes) {
      Version_node* node = data.new_node();
      node->tag = tag;
      // The dependency list is created only when there is something to put in it; otherwise the
      // node keeps the state new_node gave it.
      if (!dependencies.empty()) {
        node->dependencies = data.new_dependency_list();
        node->dependencies->names = dependencies;
      }
    }
    // Runs after the last node has been added, and before a registry asks the script for its
    // versions.
    data.finalize();
  }
  Version_script_data data;
};

// A link on the 64-bit little-endian test target with OPTIONS and a
// symbol table and dynamic string pool.
struct Version_link {
  // Members are built in declaration order, so the options are in place before the symbol table
  // and before a registry, whose constructor already asks whether the output is shared.
  explicit Version_link(std::initializer_list<const char*> options) : link(options), symtab(64, nullptr) {
    install_target(find_target_by_format_name("elf64-littletest"));
  }
  // Defines a function symbol as a script would. The default flag is set by hand: with it the
  // symbol is name@@version, without it name@version. A null version makes a plain symbol, an
  // empty one the name@ form.
  Global_symbol* define(const char* name, const char* version, bool is_default) {
    Global_symbol* symbol = symtab.define_as_constant(name, version, origin_script, 0x10, 0, STT_FUNC, STB_GLOBAL,
                                                      STV_DEFAULT, 0, false, false);
    if (is_default)
      symbol->set_is_default_version();
    else
      symbol->clear_is_default_version();
    return symbol;
  }
  testing::Link_environment link;
  Global_symbol_table symtab;
  Strtab_pool<char> dynpool;
};

// Needs assign_string_offsets() to have run, so the tests build their expected bytes after that
// call.
uint32_t offset_of(const Strtab_pool<char>& pool, const char* name) {
  return static_cast<uint32_t>(pool.get_string_offset(name));
}

TEST(VersionRegistry, SharedLibraryDefinesItsScriptVersionsAndABase) {
  Version_link l({"-shared", "--soname", "libx.so.1"});
  Script script({{"V1", {}}, {"V2", {"V1"}}});
  Version_registry registry(&script.data, &l.dynpool);
  // The base and the two script versions, present before a symbol has been recorded.
  ASSERT_EQ(registry.definition_count(), 3u);
  EXPECT_STREQ(registry.definitions()[0]->name(), "libx.so.1");
  EXPECT_TRUE(registry.definitions()[0]->is_base());

  Global_symbol* old_foo = l.define("foo", "V1", false);
  Global_symbol* new_foo = l.define("foo", "V2", true);
  Global_symbol* any = l.define("any", "", true);
  Global_symbol* plain = l.define("plain", nullptr, false);
  // plain is left out because record_version requires a version string. any has an empty one,
  // which is accepted but adds nothing, so the count stays 3.
  for (Global_symbol* s : {old_foo, new_foo, any}) registry.record_version(&l.symtab, &l.dynpool, s);
  EXPECT_EQ(registry.definition_count(), 3u);
  EXPECT_FALSE(registry.any_needs());

  std::vector<Global_symbol*> dynamic = {old_foo, new_foo, any, plain};
  // Index 0 of .dynsym is the null symbol, so real symbols start at 1.
  for (unsigned int i = 0; i < dynamic.size(); ++i) dynamic[i]->set_dynsym_index(i + 1);
  // Symbols 1 to 4 are taken, so V1 and V2 become 5 and 6, and 7 is the next free index.
  EXPECT_EQ(registry.finalize(&l.symtab, 5, &dynamic), 7u);
  ASSERT_EQ(dynamic.size(), 6u);
  // The version symbols V1 and V2, no symbol for the base.
  EXPECT_STREQ(dynamic[4]->name(), "V1");
  EXPECT_STREQ(dynamic[4]->version(), "V1");
  EXPECT_EQ(dynamic[4]->dynsym_index(), 5u);
  EXPECT_TRUE(dynamic[4]->is_default_version());
  EXPECT_STREQ(dynamic[5]->name(), "V2");
  EXPECT_EQ(dynamic[5]->dynsym_index(), 6u);

  l.dynpool.assign_string_offsets();
  size_t length;
  unsigned int count;
  unsigned char* contents;
  registry.def_section_contents<64, false>(&l.dynpool, &contents, &length, &count);
  EXPECT_EQ(count, 3u);
  Bytes d{false, {}};
  // A definition record takes 20 bytes and each name record 8. A version without parents therefore
  // has its names at 20 and the next definition at 28.
  d.h(1).h(VER_FLG_BASE).h(1).h(1).w(elf_sysv_hash("libx.so.1")).w(20).w(28);
  d.w(offset_of(l.dynpool, "libx.so.1")).w(0);
  d.h(1).h(0).h(2).h(1).w(elf_sysv_hash("V1")).w(20).w(28);
  d.w(offset_of(l.dynpool, "V1")).w(0);
  // V2 carries two names, itself and its parent V1. Its next offset is 0 as the last definition,
  // and the first name record points 8 bytes on to the second.
  d.h(1).h(0).h(3).h(2).w(elf_sysv_hash("V2")).w(20).w(0);
  d.w(offset_of(l.dynpool, "V2")).w(8).w(offset_of(l.dynpool, "V1")).w(0);
  EXPECT_EQ(take(contents, length), d.out);

  // A big-endian 32-bit output has the same records in the other order.
  registry.def_section_contents<32, true>(&l.dynpool, &contents, &length, &count);
  std::vector<unsigned char> be = take(contents, length);
  ASSERT_EQ(be.size(), d.out.size());
  // The leading 16-bit field has the value 1, so its high byte comes first here.
  EXPECT_EQ(be[0], 0);
  EXPECT_EQ(be[1], 1);

  // One entry per .dynsym entry: the null symbol, foo@V1 (hidden), foo@@V2,
  // any@@ (bound to no version), plain and the two version symbols.
  registry.symbol_section_contents<64, false>(&l.symtab, &l.dynpool, 1, dynamic, &contents, &length);
  Bytes v{false, {}};
  // V1 has index 2, and 0x8000 is the hidden bit, which gives 0x8002 for foo@V1. plain has no
  // version, so it gets 1 without that bit although it was not made default.
  v.h(0).h(0x8002).h(3).h(1).h(1).h(2).h(3);
  EXPECT_EQ(take(contents, length), v.out);
  EXPECT_EQ(l.link.errors().error_count(), 0);
}

TEST(VersionRegistry, UndeclaredVersionsAreReportedOnceAndStillDefined) {
  Version_link l({"-shared", "-o", "libout.so"});
  Version_registry registry(nullptr, &l.dynpool);
  // Without script versions the base is put off until the first definition or need, even for a
  // shared library.
  EXPECT_FALSE(registry.any_definitions());
  ::testing::internal::CaptureStderr();
  // The first use of V9 reports the error and defines the version; the second finds that entry and
  // stays quiet, so b is not named.
  registry.record_version(&l.symtab, &l.dynpool, l.define("a", "V9", true));
  registry.record_version(&l.symtab, &l.dynpool, l.define("b", "V9", true));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("symbol a has undefined version V9"), std::string::npos) << err;
  EXPECT_EQ(err.find("symbol b"), std::string::npos) << err;
  EXPECT_EQ(l.link.errors().error_count(), 1);
  // The base version takes the output's name when there is no soname.
  ASSERT_EQ(registry.definition_count(), 2u);
  EXPECT_STREQ(registry.definitions()[0]->name(), "libout.so");
  EXPECT_STREQ(registry.definitions()[1]->name(), "V9");
}

TEST(VersionRegistry, ExecutableDefinesScriptVersionsWithoutABase) {
  Version_link l({});
  Script script({{"V1", {}}});
  Version_registry registry(&script.data, &l.dynpool);
  // Only V1: an executable gets no base version.
  ASSERT_EQ(registry.definition_count(), 1u);
  Global_symbol* old_foo = l.define("foo", "V1", false);
  Global_symbol* new_bar = l.define("bar", "V1", true);
  // An executable records nothing for its own versioned definitions.
  registry.record_version(&l.symtab, &l.dynpool, old_foo);
  EXPECT_EQ(registry.definition_count(), 1u);
  std::vector<Global_symbol*> dynamic = {old_foo, new_bar};
  old_foo->set_dynsym_index(1);
  new_bar->set_dynsym_index(2);
  // V1 still gets a symbol of its own, which takes index 3.
  EXPECT_EQ(registry.finalize(&l.symtab, 3, &dynamic), 4u);
  EXPECT_EQ(registry.definitions()[0]->index(), 1u);
  unsigned char* contents;
  size_t length;
  // No string offsets are assigned in this test, since .gnu.version holds version indexes and no
  // names.
  registry.symbol_section_contents<64, false>(&l.symtab, &l.dynpool, 1, dynamic, &contents, &length);
  Bytes v{false, {}};
  // In an executable, own versioned symbols all map to the global index 1. foo@V1 still has the
  // hidden bit, hence 0x8001.
  v.h(0).h(0x8001).h(1).h(1);
  EXPECT_EQ(take(contents, length), v.out);
  EXPECT_EQ(l.link.errors().error_count(), 0);
}

TEST(VersionRegistry, NeedsComePerSharedObjectInFirstUseOrder) {
  test_support::Temp_dir dir;
  // Two versions in one library test the chain of version records under a single file record.
  std::string dep = testing::build_shared(
      dir, "aarch64-linux-gnu", "libdep", "int dep_func(void) { return 1; }\nint dep2(void) { return 2; }\n",
      "libdep.so.2", "DEP_1 { global: dep_func; local: *; };\nDEP_2 { global: dep2; } DEP_1;\n");
  // Reuses the name DEP_1 on purpose: the same version name from another file has to be a need of
  // its own.
  std::string other =
      testing::build_shared(dir, "aarch64-linux-gnu", "libother", "int other_func(void) { return 3; }\n",
                            "libother.so.3", "DEP_1 { global: *; };\n");
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared output" : "executable");
    // The list type is spelled out because a bare braced list cannot be an operand of the
    // conditional operator.
    Version_link l(shared ? std::initializer_list<const char*>{"-shared", "-soname", "libme.so"}
                          : std::initializer_list<const char*>{});
    testing::Test_task task;
    std::vector<std::unique_ptr<testing::Opened_input>> inputs;
    // Declared after inputs, so the objects are destroyed before the inputs they were made from.
    std::vector<std::unique_ptr<Object>> objects;
    for (const std::string& path : {dep, other}) {
      inputs.push_back(std::make_unique<testing::Opened_input>(path, &task));
      ASSERT_TRUE(inputs.back()->opened);
      const unsigned char* header;
      int bytes;
      ASSERT_TRUE(probe_elf_magic(inputs.back()->input.get(), 0, &header, &bytes));
      objects.emplace_back(make_elf_object(path, inputs.back()->input.get(), 0, header, bytes, nullptr));
      ASSERT_NE(objects.back(), nullptr);
      Symbol_read_data data;
      objects.back()->do_read_symbols(&data);
      objects.back()->do_layout(&l.symtab, nullptr, &data);
      objects.back()->do_add_symbols(&l.symtab, &data, nullptr);
    }
    Global_symbol* dep_func = l.symtab.find_symbol_by_name("dep_func", "DEP_1");
    Global_symbol* dep2 = l.symtab.find_symbol_by_name("dep2", "DEP_2");
    Global_symbol* other_func = l.symtab.find_symbol_by_name("other_func", "DEP_1");
    ASSERT_NE(dep_func, nullptr);
    ASSERT_NE(dep2, nullptr);
    ASSERT_NE(other_func, nullptr);

    Version_registry registry(nullptr, &l.dynpool);
    // dep_func is given twice to show that a repeated version and file adds no second need.
    for (Global_symbol* s : {dep_func, dep2, dep_func, other_func}) registry.record_version(&l.symtab, &l.dynpool, s);
    // Two versions from one file, the same name again from another; a
    // shared output also gets its base version, which takes index 1.
    ASSERT_EQ(registry.need_count(), 2u);
    EXPECT_EQ(registry.definition_count(), shared ? 1u : 0u);
    // An undefined symbol without a version, for the entry that has to come out as 0.
    l.symtab.add_undefined_symbol_from_command_line("u");
    Global_symbol* undefined = l.symtab.find_symbol_by_name("u", nullptr);
    std::vector<Global_symbol*> dynamic = {dep_func, dep2, other_func, undefined};
    for (unsigned int i = 0; i < dynamic.size(); ++i) dynamic[i]->set_dynsym_index(i + 1);
    registry.finalize(&l.symtab, 5, &dynamic);
    // Either way the first need is 2: after the base, or, with no
    // definitions, after the global index 1.
    const uint32_t first = 2;
    l.dynpool.assign_string_offsets();

    unsigned char* contents;
    size_t length;
    unsigned int count;
    registry.need_section_contents<64, false>(&l.dynpool, &contents, &length, &count);
    EXPECT_EQ(count, 2u);
    Bytes n{false, {}};
    // A file record and a version record take 16 bytes each. libdep has two versions, so the next
    // file record is at 16 + 2 * 16 = 48.
    n.h(1).h(2).w(offset_of(l.dynpool, "libdep.so.2")).w(16).w(48);
    n.w(elf_sysv_hash("DEP_1")).h(0).h(first).w(offset_of(l.dynpool, "DEP_1")).w(16);
    n.w(elf_sysv_hash("DEP_2")).h(0).h(first + 1).w(offset_of(l.dynpool, "DEP_2")).w(0);
    // The last file record has a next offset of 0. Its DEP_1 gets index 4, apart from libdep's 2,
    // while both share one name offset.
    n.h(1).h(1).w(offset_of(l.dynpool, "libother.so.3")).w(16).w(0);
    n.w(elf_sysv_hash("DEP_1")).h(0).h(first + 2).w(offset_of(l.dynpool, "DEP_1")).w(0);
    EXPECT_EQ(take(contents, length), n.out);

    // Written big-endian although the target is little-endian: the byte order comes from the
    // template argument alone.
    registry.symbol_section_contents<64, true>(&l.symtab, &l.dynpool, 1, dynamic, &contents, &length);
    Bytes v{true, {}};
    // The null symbol, then indexes 2, 3 and 4 without the hidden bit, as these are the default
    // versions in their libraries, then 0 for the undefined u.
    v.h(0).h(first).h(first + 1).h(first + 2).h(0);
    EXPECT_EQ(take(contents, length), v.out);
    EXPECT_EQ(l.link.errors().error_count(), 0);
    for (auto& in : inputs) in->input->file().unlock_file(&task);
  }
}

}  // namespace
}  // namespace quarry
