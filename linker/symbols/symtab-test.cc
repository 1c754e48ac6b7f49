// The symbol table without inputs: the resolution table's cells and kind
// bits, linker-made definitions and their clashes, command-line undefined
// symbols, --wrap, lookups that never add, and the fixed walk order.
#include "linker/symbols/symtab.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linker/base/target-select.h"
#include "linker/input/input-test-support.h"
#include "linker/input/object.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using namespace elf;
using testing::Link_environment;

// A link of the 64-bit little-endian test target with the given options.
class Symtab_environment {
 public:
  explicit Symtab_environment(std::initializer_list<const char*> words = {}) : link_(words), symtab_(1024, nullptr) {
    install_target(find_target_by_format_name("elf64-littletest"));
  }
  Global_symbol_table& symtab() { return symtab_; }

 private:
  Link_environment link_;
  Global_symbol_table symtab_;
};

enum Kind : unsigned int { D, WD, SD, SWD, U, WU, SU, SWU, CO, WCO, SCO, SWCO };

TEST(Resolution, CellsTheRulesSingleOut) {
  struct Case {
    Kind existing, incoming;
    Resolution_action action;
    bool merge, dyndef;
  } cases[] = {
      // Two regular definitions clash; a weak one never replaces a strong one.
      {D, D, resolve_both_defined, false, false},
      {D, WD, resolve_keep, false, false},
      {WD, D, resolve_take, false, false},
      // A shared object's definition yields to a regular one, never the reverse.
      {SD, D, resolve_take, false, false},
      {SWD, D, resolve_take, false, false},
      {D, SD, resolve_keep, false, false},
      {SD, SD, resolve_same_dynobj, false, false},
      // Undefined references: which ones record the reference binding.
      {U, SD, resolve_take, false, false},
      {U, SWD, resolve_take, false, true},
      {WU, SD, resolve_take, false, true},
      {SD, U, resolve_keep, false, true},
      {SD, SU, resolve_keep, false, false},
      {U, U, resolve_keep, false, false},
      {WU, U, resolve_take, false, false},
      {SWU, WU, resolve_take, false, false},
      // Commons.
      {CO, CO, resolve_keep, true, false},
      {WCO, CO, resolve_take, false, false},
      {CO, WCO, resolve_keep, false, false},
      {CO, WD, resolve_keep, false, false},
      {WD, CO, resolve_take, false, false},
      {SCO, CO, resolve_take, true, false},
      {CO, SCO, resolve_keep, true, false},
      {D, CO, resolve_keep_warn_common_overridden, false, false},
      {CO, D, resolve_take_warn_overriding_common, false, false},
      {SCO, WD, resolve_take_warn_overriding_dyncommon, false, false},
      {U, CO, resolve_take, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.existing) + " <- " + std::to_string(c.incoming));
    const Resolution_cell& cell = resolution_cell(c.existing, c.incoming);
    EXPECT_EQ(cell.action, c.action);
    EXPECT_EQ(cell.adjust_common_sizes, c.merge);
    EXPECT_EQ(cell.adjust_dyndef, c.dyndef);
  }
}

TEST(Resolution, WholeTableKeepsItsInvariants) {
  for (unsigned int e = 0; e < 12; ++e) {
    for (unsigned int i = 0; i < 12; ++i) {
      SCOPED_TRACE(std::to_string(e) + " <- " + std::to_string(i));
      const Resolution_cell& cell = resolution_cell(e, i);
      // Sizes merge only between two commons; the reference binding is
      // recorded only where a shared definition meets an undefined symbol.
      if (cell.adjust_common_sizes) EXPECT_TRUE((e & kind_common) && (i & kind_common));
      if (cell.adjust_dyndef) {
        EXPECT_TRUE(((e & kind_dynamic) && (i & kind_undefined)) || ((e & kind_undefined) && (i & kind_dynamic)));
      }
      // An undefined sighting never replaces anything but an undefined one.
      if ((i & kind_undefined) && !(e & kind_undefined)) EXPECT_EQ(cell.action, resolve_keep);
      // A regular strong definition never gives way.
      if (e == D) EXPECT_NE(cell.action, resolve_take);
    }
  }
}

TEST(Resolution, KindBits) {
  Symtab_environment environment;
  struct Case {
    unsigned int binding;
    bool dynamic;
    unsigned int shndx;
    bool ordinary;
    unsigned int bits;
  } cases[] = {
      {STB_GLOBAL, false, 5, true, D},
      {STB_GNU_UNIQUE, false, 5, true, D},
      {STB_WEAK, true, 5, true, SWD},
      {STB_GLOBAL, false, SHN_UNDEF, true, U},
      {STB_WEAK, true, SHN_UNDEF, true, SWU},
      {STB_GLOBAL, false, SHN_COMMON, false, CO},
      {STB_WEAK, true, SHN_COMMON, false, SWCO},
      // An extended index that happens to equal SHN_COMMON names a section.
      {STB_GLOBAL, false, SHN_COMMON, true, D},
      {STB_GLOBAL, false, SHN_ABS, false, D},
  };
  for (const Case& c : cases) EXPECT_EQ(symbol_kind_bits(c.binding, c.dynamic, c.shndx, c.ordinary), c.bits);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(symbol_kind_bits(STB_LOCAL, false, 1, true), 0u);
  EXPECT_EQ(symbol_kind_bits(7, false, 1, true), 0u);
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("error: invalid STB_LOCAL symbol in external symbols"), std::string::npos);
  EXPECT_NE(messages.find("error: unsupported symbol binding 7"), std::string::npos);
}

Sized_global_symbol<64>* sized(Global_symbol* symbol) { return static_cast<Sized_global_symbol<64>*>(symbol); }

TEST(LinkerSymbols, DefinitionReplacesCommandLineUndefined) {
  Symtab_environment environment;
  Global_symbol_table& symtab = environment.symtab();
  const size_t before = symtab.undefined_seen_count();
  symtab.add_undefined_symbol_from_command_line("entry");
  EXPECT_EQ(symtab.undefined_seen_count(), before + 1);
  // A second -u of the same name adds nothing.
  symtab.add_undefined_symbol_from_command_line("entry");
  EXPECT_EQ(symtab.undefined_seen_count(), before + 1);
  Global_symbol* undefined = symtab.find_symbol_by_name("entry", nullptr);
  ASSERT_NE(undefined, nullptr);
  EXPECT_TRUE(undefined->is_undefined());

  Global_symbol* defined = symtab.define_as_constant("entry", nullptr, origin_script, 0x400, 0, STT_FUNC, STB_GLOBAL,
                                                     STV_DEFAULT, 0, true, false);
  EXPECT_EQ(defined, undefined);
  EXPECT_TRUE(defined->is_defined());
  EXPECT_EQ(defined->source(), source_constant);
  EXPECT_EQ(sized(defined)->value(), 0x400u);
  EXPECT_EQ(defined->type(), static_cast<unsigned int>(STT_FUNC));
  // The replaced undefined reference leaves its binding recorded.
  EXPECT_TRUE(defined->ref_binding_recorded());
  EXPECT_FALSE(defined->ref_binding_weak());
}

TEST(LinkerSymbols, OnlyIfReferencedDefinesNothingForUnknownNames) {
  Symtab_environment environment;
  Global_symbol_table& symtab = environment.symtab();
  const size_t strings = symtab.name_pool()->string_count();
  EXPECT_EQ(symtab.define_as_constant("nobody_uses_me", nullptr, origin_script, 1, 0, STT_NOTYPE, STB_GLOBAL,
                                      STV_DEFAULT, 0, true, false),
            nullptr);
  EXPECT_EQ(symtab.find_symbol_by_name("nobody_uses_me", nullptr), nullptr);
  // Lookups never add names to the pool.
  EXPECT_EQ(symtab.name_pool()->string_count(), strings);
  // Nor for an existing name asked with a version never pooled.
  symtab.define_as_constant("known", nullptr, origin_script, 1, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false,
                            false);
  EXPECT_EQ(symtab.find_symbol_by_name("known", "V9"), nullptr);
  EXPECT_EQ(symtab.name_pool()->find_pooled_string("V9", nullptr), nullptr);
}

TEST(LinkerSymbols, SecondDefinitionIsAMultipleDefinition) {
  struct Case {
    Definition_origin origin;
    const char* place;
  } cases[] = {
      {origin_script, "linker script"},
      {origin_defsym, "command line"},
      {origin_predefined, "linker defined"},
      {origin_copy_reloc, "COPY reloc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    Symtab_environment environment;
    Global_symbol_table& symtab = environment.symtab();
    Global_symbol* first = symtab.define_as_constant("dup", nullptr, origin_defsym, 1, 0, STT_NOTYPE, STB_GLOBAL,
                                                     STV_DEFAULT, 0, false, false);
    ::testing::internal::CaptureStderr();
    Global_symbol* second =
        symtab.define_as_constant("dup", nullptr, c.origin, 2, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(second, first);
    EXPECT_EQ(sized(first)->value(), 1u);
    EXPECT_EQ(messages, std::string("quarry: error: ") + c.place +
                            ": multiple definition of 'dup'\n"
                            "quarry: command line: previous definition here\n");
  }
}

TEST(LinkerSymbols, MultipleDefinitionsAllowed) {
  Symtab_environment environment({"-z", "muldefs"});
  Global_symbol_table& symtab = environment.symtab();
  symtab.define_as_constant("dup", nullptr, origin_defsym, 1, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  ::testing::internal::CaptureStderr();
  symtab.define_as_constant("dup", nullptr, origin_script, 2, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sized(symtab.find_symbol_by_name("dup", nullptr))->value(), 1u);
}

TEST(LinkerSymbols, ForcedOverrideAndThreadLocalMismatch) {
  Symtab_environment environment;
  Global_symbol_table& symtab = environment.symtab();
  symtab.define_as_constant("v", nullptr, origin_script, 1, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  ::testing::internal::CaptureStderr();
  // A script assignment sets its symbol whatever defined it before.
  Global_symbol* v =
      symtab.define_as_constant("v", nullptr, origin_script, 7, 0, STT_NOTYPE, STB_GLOBAL, STV_HIDDEN, 0, false, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sized(v)->value(), 7u);
  EXPECT_EQ(v->visibility(), static_cast<unsigned int>(STV_HIDDEN));
  // Hidden after the override: local to the output.
  EXPECT_TRUE(v->is_forced_local());

  symtab.define_as_constant("t", nullptr, origin_script, 1, 0, STT_TLS, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  ::testing::internal::CaptureStderr();
  symtab.define_as_constant("t", nullptr, origin_script, 1, 0, STT_OBJECT, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  EXPECT_NE(
      ::testing::internal::GetCapturedStderr().find("linker script: symbol 't' used as both __thread and non-__thread"),
      std::string::npos);
}

TEST(LinkerSymbols, VersionsAndLocalBinding) {
  Symtab_environment environment;
  Global_symbol_table& symtab = environment.symtab();
  Global_symbol* foo =
      symtab.define_as_constant("foo", "V1", origin_script, 1, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  EXPECT_EQ(foo->versioned_name(), "foo@@V1");
  EXPECT_EQ(symtab.find_symbol_by_name("foo", "V1"), foo);
  // A version definition's own symbol, NAME = NAME with value 0.
  Global_symbol* v1 = symtab.define_as_constant("V1", "V1", origin_linker_other, 0, 0, STT_OBJECT, STB_GLOBAL,
                                                STV_DEFAULT, 0, false, false);
  EXPECT_FALSE(v1->is_default_version());
  EXPECT_EQ(v1->versioned_name(), "V1@V1");
  EXPECT_FALSE(v1->is_forced_local());
  Global_symbol* local = symtab.define_as_constant("here", nullptr, origin_script, 1, 0, STT_NOTYPE, STB_LOCAL,
                                                   STV_DEFAULT, 0, false, false);
  EXPECT_TRUE(local->is_forced_local());
}

TEST(LinkerSymbols, WalkFollowsInsertionOrder) {
  Symtab_environment environment;
  Global_symbol_table& symtab = environment.symtab();
  const std::vector<std::string> names = {"zeta", "alpha", "mid", "beta", "omega"};
  for (const std::string& name : names)
    symtab.define_as_constant(name.c_str(), nullptr, origin_script, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false,
                              false);
  std::vector<std::string> walked;
  symtab.for_all_entries([&walked](const Global_symbol* s) { walked.push_back(s->name()); });
  EXPECT_EQ(walked, names);
}

// The maps start small and double: a lookup in the empty table, and every
// symbol found again by name and version after many doublings, in the order
// it came.
TEST(LinkerSymbols, LookupsAcrossTheTablesGrowth) {
  Link_environment link;
  install_target(find_target_by_format_name("elf64-littletest"));
  Global_symbol_table symtab(0, nullptr);
  EXPECT_EQ(symtab.find_symbol_by_name("none", nullptr), nullptr);
  std::vector<Global_symbol*> made;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "s" + std::to_string(i);
    made.push_back(symtab.define_as_constant(name.c_str(), i % 3 == 0 ? "V1" : nullptr, origin_script, i, 0, STT_NOTYPE,
                                             STB_GLOBAL, STV_DEFAULT, 0, false, false));
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "s" + std::to_string(i);
    ASSERT_EQ(symtab.find_symbol_by_name(name.c_str(), i % 3 == 0 ? "V1" : nullptr), made[i]);
  }
  EXPECT_EQ(symtab.find_symbol_by_name("s1", "V1"), nullptr);
  EXPECT_EQ(symtab.find_symbol_by_name("s3000", nullptr), nullptr);
  size_t n = 0;
  bool in_order = true;
  symtab.for_all_entries([&](const Global_symbol* s) {
    in_order = in_order && n < made.size() && s == made[n];
    ++n;
  });
  EXPECT_TRUE(in_order);
}

// The names of the written globals go into the output's pool as adds one
// after another would put them, on one thread, with helpers that would
// only hash, and with helpers that fill the map: a name the pool holds
// already (a local's) and a name met twice (two versions of one symbol)
// keep their first key and offset, the others follow in list order, and
// every key reported is that name's own.
TEST(LinkerSymbols, SymbolNamesEnterThePoolInListOrder) {
  struct Case {
    std::vector<const char*> words;
    int distinct;
  };
  const std::vector<Case> cases = {
      {{}, 4000}, {{"--threads", "--thread-count", "4"}, 4000}, {{"--threads", "--thread-count", "4"}, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.words.size()) + " words, " + std::to_string(c.distinct) + " names");
    Link_environment link(c.words);
    install_target(find_target_by_format_name("elf64-littletest"));
    Global_symbol_table symtab(0, nullptr);
    std::vector<Global_symbol*> symbols;
    const int repeated = 1000;
    for (int i = 0; i < c.distinct + repeated; ++i) {
      const int n = i % c.distinct;
      const std::string name = (n % 7 == 0 ? "_ZN4long6prefix" + std::string(40, 'x') : "g") + std::to_string(n);
      symbols.push_back(symtab.define_as_constant(name.c_str(), i >= c.distinct ? "V2" : nullptr, origin_script, i, 0,
                                                  STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false));
    }
    const std::string last_short = "g" + std::to_string(c.distinct - 1);
    Strtab_pool<char> pool, expected;
    for (Strtab_pool<char>* p : {&pool, &expected})
      for (const char* local : {"g17", "local", last_short.c_str()}) p->add_c_string(local, true, nullptr);
    std::vector<uint32_t> keys(symbols.size(), 0);
    add_symbol_names(symbols, &pool, keys.data());
    bool same_keys = true;
    for (size_t i = 0; i < symbols.size(); ++i) {
      Strtab_key key = 0;
      expected.add_c_string(symbols[i]->name(), false, &key);
      same_keys = same_keys && keys[i] == key;
    }
    EXPECT_TRUE(same_keys);
    ASSERT_EQ(pool.string_count(), expected.string_count());
    EXPECT_EQ(pool.string_count(), size_t{3} + static_cast<size_t>(c.distinct) - 2);
    pool.assign_string_offsets();
    expected.assign_string_offsets();
    ASSERT_EQ(pool.get_strtab_size(), expected.get_strtab_size());
    bool same_offsets = true;
    for (Global_symbol* symbol : symbols)
      same_offsets =
          same_offsets && pool.get_string_offset(symbol->name()) == expected.get_string_offset(symbol->name());
    EXPECT_TRUE(same_offsets);
  }
}

// One name under several versions shares one chain of entries: each
// version is found apart from the others and from the unversioned name,
// an erased one no longer answers while the rest still do, and a name
// entered again after its erasure is a new entry at the end of the walk.
// With the inputs' announced count taken at the first growth, the table
// is sized once and answers the same.
TEST(LinkerSymbols, VersionsOfOneNameAndErasure) {
  for (const size_t announced : {size_t{0}, size_t{50000}}) {
    SCOPED_TRACE(announced);
    Link_environment link;
    install_target(find_target_by_format_name("elf64-littletest"));
    Global_symbol_table symtab(0, nullptr);
    Global_symbol_table::announce_symbols(announced);
    const char* const versions[] = {"V1", nullptr, "V2", "V3"};
    std::vector<Global_symbol*> made;
    for (int round = 0; round < 2; ++round)
      for (const char* version : versions)
        made.push_back(symtab.define_as_constant(round == 0 ? "foo" : "bar", version, origin_script, made.size(), 0,
                                                 STT_NOTYPE, STB_GLOBAL, STV_DEFAULT, 0, false, false));
    for (int round = 0; round < 2; ++round)
      for (size_t v = 0; v < 4; ++v)
        EXPECT_EQ(symtab.find_symbol_by_name(round == 0 ? "foo" : "bar", versions[v]), made[round * 4 + v]);
    EXPECT_EQ(symtab.find_symbol_by_name("foo", "V4"), nullptr);

    Strtab_key foo = 0, v2 = 0;
    ASSERT_NE(symtab.name_pool()->find_pooled_string("foo", &foo), nullptr);
    ASSERT_NE(symtab.name_pool()->find_pooled_string("V2", &v2), nullptr);
    EXPECT_TRUE(symtab.erase_symbol_entry(foo, v2));
    EXPECT_FALSE(symtab.erase_symbol_entry(foo, v2));
    EXPECT_EQ(symtab.find_symbol_by_name("foo", "V2"), nullptr);
    for (size_t v : {0, 1, 3}) EXPECT_EQ(symtab.find_symbol_by_name("foo", versions[v]), made[v]);
    EXPECT_EQ(symtab.find_symbol_by_name("bar", "V2"), made[6]);

    Global_symbol* again = symtab.define_as_constant("foo", "V2", origin_script, 99, 0, STT_NOTYPE, STB_GLOBAL,
                                                     STV_DEFAULT, 0, false, false);
    EXPECT_EQ(symtab.find_symbol_by_name("foo", "V2"), again);
    std::vector<const Global_symbol*> walked;
    symtab.for_all_entries([&walked](const Global_symbol* s) { walked.push_back(s); });
    const std::vector<const Global_symbol*> expected = {made[0], made[1], made[3], made[4],
                                                        made[5], made[6], made[7], again};
    EXPECT_EQ(walked, expected);
  }
}

TEST(LinkerSymbols, WrapRenamesReferences) {
  Symtab_environment environment({"--wrap=malloc"});
  Global_symbol_table& symtab = environment.symtab();
  Strtab_key key = 0;
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {
      {"malloc", "__wrap_malloc"},
      {"__real_malloc", "malloc"},
      {"__real_free", "__real_free"},
      {"free", "free"},
  };
  for (const Case& c : cases) EXPECT_STREQ(symtab.wrap_symbol_name(c.name, &key), c.result);
}

TEST(LinkerSymbols, MisuseIsInternalError) {
  Symtab_environment environment;
  Global_symbol_table& symtab = environment.symtab();
  Global_symbol* a = symtab.define_as_constant("a", nullptr, origin_script, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT,
                                               0, false, false);
  Global_symbol* b = symtab.define_as_constant("b", nullptr, origin_script, 0, 0, STT_NOTYPE, STB_GLOBAL, STV_DEFAULT,
                                               0, false, false);
  EXPECT_DEATH(symtab.make_forwarder(a, a), "internal error in make_forwarder");
  EXPECT_DEATH(symtab.resolve_forwards(a), "internal error in resolve_forwards");
  EXPECT_DEATH(a->versioned_name(), "internal error in versioned_name");
  EXPECT_DEATH(a->object(), "internal error in object");
  symtab.make_forwarder(a, b);
  EXPECT_EQ(symtab.resolve_forwards(a), b);
}

}  // namespace
}  // namespace quarry

namespace quarry {
namespace {

// The ODR check over recorded definitions, with the source lines given by a
// table in place of the DWARF reader: lines compare by their tails from the
// last '/', only the first definition with lines is compared with the
// others, and a name is reported once.
TEST(OdrCheck, ComparesLinesOfTheFirstDefinitionWithTheOthers) {
  test_support::Temp_dir dir;
  const std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, "\t.text\n", "site");
  Symtab_environment environment;
  testing::Test_task task;
  // Three objects of one file; only their names and places matter here.
  std::vector<std::unique_ptr<testing::Opened_input>> inputs;
  std::vector<Object*> objects;
  for (const char* name : {"a.o", "b.o", "c.o"}) {
    inputs.push_back(std::make_unique<testing::Opened_input>(path, &task));
    ASSERT_TRUE(inputs.back()->opened);
    const unsigned char* header;
    int bytes;
    ASSERT_TRUE(probe_elf_magic(inputs.back()->input.get(), 0, &header, &bytes));
    objects.push_back(make_elf_object(name, inputs.back()->input.get(), 0, header, bytes, nullptr));
    ASSERT_NE(objects.back(), nullptr);
  }

  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> lines;  // per object, principal line last
    const char* report;
  } cases[] = {
      {"one header through two include paths", {{"dir1/x.h:10"}, {"dir2/x.h:10"}}, ""},
      {"a bare name is not a path's tail",
       {{"x.h:10"}, {"dir1/x.h:10"}},
       "quarry: warning: while linking prog: symbol '_Z1fv' defined in multiple places "
       "(possible ODR violation):\n  x.h:10 from a.o\n  dir1/x.h:10 from b.o\n"},
      {"any shared line is enough", {{"x.h:3", "inc/y.h:7"}, {"z.h:1", "src/y.h:7"}}, ""},
      {"definitions without lines are skipped", {{"x.h:10"}, {}, {}}, ""},
      {"the first with lines is the one compared",
       {{}, {"x.h:1"}, {"x.h:2"}},
       "quarry: warning: while linking prog: symbol '_Z1fv' defined in multiple places "
       "(possible ODR violation):\n  x.h:1 from b.o\n  x.h:2 from c.o\n"},
      {"later definitions are not compared with each other", {{"x.h:1", "x.h:2"}, {"x.h:1"}, {"x.h:2"}}, ""},
      {"reported once",
       {{"x.h:1"}, {"x.h:2"}, {"x.h:3"}},
       "quarry: warning: while linking prog: symbol '_Z1fv' defined in multiple places "
       "(possible ODR violation):\n  x.h:1 from a.o\n  x.h:2 from b.o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Global_symbol_table table(64, nullptr);
    const char* name = table.name_pool()->add_c_string("_Z1fv", true, nullptr);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      table.add_odr_candidate(name, Definition_site{objects[i], 1, 0});
      // The same place met twice is one site.
      table.add_odr_candidate(name, Definition_site{objects[i], 1, 0});
    }
    ASSERT_EQ(table.odr_candidates().size(), 1u);
    ASSERT_EQ(table.odr_candidates()[0].sites.size(), c.lines.size());
    auto lookup = [&](const Definition_site& site) {
      for (size_t i = 0; i < objects.size(); ++i)
        if (site.object == objects[i]) return c.lines[i];
      return std::vector<std::string>();
    };
    ::testing::internal::CaptureStderr();
    table.report_odr_violations("prog", lookup);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);
  }
  for (Object* object : objects) delete object;
  for (auto& input : inputs)
    if (input->input->file().is_locked()) input->input->file().unlock_file(&task);
}

}  // namespace
}  // namespace quarry
