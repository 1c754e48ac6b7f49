// The x86-64 GOT and PLT of an incremental update: the previous output's
// tables at their old sizes, entries taken over at their slots (a TLS pair
// takes two), new entries from what is left, and the fallback once nothing
// is left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-test-support.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86-64/target-x86-64.h"
#include "linker/targets/x86-64/traits-x86-64.h"

namespace quarry {
namespace {

struct Update_environment {
  explicit Update_environment(std::initializer_list<const char*> words = {"--incremental", "-z", "norelro"})
      : env(words) {
    // A target of its own: the tables are made once per target.
    install_target(target);
    set_doing_static_link(false);
    layout->free_list()->init(0x10000, true);
  }
  Global_symbol* symbol(const char* name) {
    return symtab->define_as_constant(name, nullptr, origin_script, 0x1234, 8, elf::STT_OBJECT, elf::STB_GLOBAL,
                                      elf::STV_DEFAULT, 0, false, false);
  }
  uint64_t size_of(const char* name) const {
    Output_section* section = layout->lookup_output_section_by_name(name);
    return section == nullptr ? ~uint64_t{0} : section->current_data_size();
  }
  uint64_t dynamic_relocs() const { return target->rela_dyn_section(layout)->current_data_size() / 24; }

  testing::Link_environment env;
  Target_x86_64<64>* target = testing::kept_for_the_link(new Target_x86_64<64>);
  Output_layout* layout = testing::kept_for_the_link(new Output_layout(1, nullptr));
  Global_symbol_table* symtab = testing::kept_for_the_link(new Global_symbol_table(64, nullptr));
};

TEST(X8664IncrementalUpdate, TablesKeepTheirSizesAndSlots) {
  Update_environment u;
  u.target->init_got_plt_for_update(u.symtab, u.layout, 6, 2);
  ASSERT_TRUE(u.target->has_got());
  ASSERT_TRUE(u.target->has_plt());
  EXPECT_EQ(u.size_of(".got"), 48u);
  EXPECT_EQ(u.size_of(".got.plt"), 40u);
  EXPECT_EQ(u.size_of(".plt"), 48u);
  EXPECT_EQ(u.target->got_table()->data_size(), 48u);
  EXPECT_EQ(u.target->got_entry_count(), 6u);
  EXPECT_EQ(u.target->plt_entry_count(), 2u);

  // A TLS pair at 1 takes slots 1 and 2 and names its symbol in both of
  // its relocations; the reserved slot 5 stays as it was.
  Global_symbol* pair = u.symbol("pair");
  u.target->reserve_global_got_entry(1, pair, x86_64::got_module_and_offset);
  EXPECT_EQ(pair->got_offset(x86_64::got_module_and_offset), 8u);
  EXPECT_EQ(u.dynamic_relocs(), 2u);
  u.target->reserve_got_slot(5);
  // A value fixed at link time needs no loader.
  u.target->reserve_global_got_entry(3, u.symbol("fixed"), x86_64::got_plain);
  EXPECT_EQ(u.dynamic_relocs(), 2u);

  // New entries fill what is left, lowest first, and then there is no room.
  auto* got = u.target->got_table();
  EXPECT_EQ(got->add_constant_got_entry(1), 0u);
  EXPECT_EQ(got->add_constant_got_entry(2), 32u);
  EXPECT_EXIT(got->add_constant_got_entry(3), ::testing::ExitedWithCode(2),
              "out of patch space \\(GOT\\); relink with --incremental-full");

  // PLT entry 1 sits at 2 x 16 and its word is .got.plt word 4; the new
  // call takes entry 0, the next finds none.
  Global_symbol* kept = u.symbol("kept");
  u.target->register_global_plt_entry(u.symtab, u.layout, 1, kept);
  EXPECT_EQ(kept->plt_offset(), 32u);
  Global_symbol* fresh = u.symbol("fresh");
  u.target->make_plt_entry(u.symtab, u.layout, fresh);
  EXPECT_EQ(fresh->plt_offset(), 16u);
  EXPECT_EQ(u.target->plt_section()->jump_slot_relocs()->current_data_size(), 48u);
  EXPECT_EQ(u.size_of(".plt"), 48u);
  EXPECT_EXIT(u.target->make_plt_entry(u.symtab, u.layout, u.symbol("late")), ::testing::ExitedWithCode(2),
              "out of patch space \\(PLT\\); relink with --incremental-full");
}

TEST(X8664IncrementalUpdate, AnOutputWithoutPltEntriesHasNoRoomForOne) {
  Update_environment u;
  u.target->init_got_plt_for_update(u.symtab, u.layout, 1, 0);
  // The previous output had no PLT, so not even its first entry is made.
  EXPECT_EQ(u.size_of(".plt"), 0u);
  EXPECT_EQ(u.size_of(".got.plt"), 24u);
  EXPECT_EXIT(u.target->make_plt_entry(u.symtab, u.layout, u.symbol("first")), ::testing::ExitedWithCode(2),
              "out of patch space \\(PLT\\); relink with --incremental-full");
}

TEST(X8664IncrementalUpdate, AnOutputWithoutAGotGetsNoTables) {
  Update_environment u;
  u.target->init_got_plt_for_update(u.symtab, u.layout, 0, 0);
  for (const char* name : {".got", ".got.plt", ".plt"}) EXPECT_EQ(u.size_of(name), ~uint64_t{0}) << name;
}

TEST(X8664IncrementalUpdate, LocalEntriesByType) {
  Update_environment u({"--incremental", "-z", "norelro", "-pie"});
  u.target->init_got_plt_for_update(u.symtab, u.layout, 4, 0);
  // A local descriptor cannot be taken over.
  EXPECT_EXIT(u.target->reserve_local_got_entry(0, nullptr, 1, x86_64::got_descriptor), ::testing::ExitedWithCode(1),
              "TLS_DESC not yet supported for incremental linking");
  // An unknown type, or a pair past the GOT's end, comes from damaged
  // records: a full link can still be made.
  EXPECT_EXIT(u.target->reserve_global_got_entry(0, u.symbol("odd"), 9), ::testing::ExitedWithCode(2),
              "bad GOT entry 0 in the incremental build data; relink with --incremental-full");
  EXPECT_EXIT(u.target->reserve_global_got_entry(3, u.symbol("odd"), x86_64::got_module_and_offset),
              ::testing::ExitedWithCode(2), "bad GOT entry 3 in the incremental build data");
  // A second GOT is refused.
  EXPECT_EXIT(u.target->init_got_plt_for_update(u.symtab, u.layout, 4, 0), ::testing::ExitedWithCode(1),
              "internal error in init_got_plt_for_update");
}

// An incremental full link pads a section that allows it by the given share
// of its size, at least by a small floor and to its alignment, so that a later update can place
// grown contents there; sizing it again after its place was cleared does not
// pad twice. Other links keep the size of the members.
TEST(X8664IncrementalUpdate, PatchSpaceOnlyInIncrementalFullLinks) {
  struct Case {
    std::initializer_list<const char*> words;
    bool allowed;
    uint64_t size;
    bool line_filler = false;
  };
  const Case cases[] = {
      {{}, true, 4000},
      {{"--incremental-full", "-z", "norelro"}, true, 4400},
      {{"--incremental-full", "--incremental-patch", "25", "-z", "norelro"}, true, 5008},
      {{"--incremental-full", "--incremental-patch", "0", "-z", "norelro"}, true, 4000},
      {{"--incremental-full", "-z", "norelro"}, false, 4000},
      {{"--incremental-update", "-z", "norelro"}, true, 4000},
      // A small share still leaves room for a few entries (and a dummy
      // line program of a debug section fits in it).
      {{"--incremental-full", "--incremental-patch", "1", "-z", "norelro"}, true, 4256, true},
  };
  for (const Case& c : cases) {
    Update_environment fixture(c.words);
    Output_section section(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
    if (c.allowed) section.set_patch_space_allowed();
    if (c.line_filler) section.set_hole_filler(std::make_unique<Output_fill_debug_line>());
    auto* contents = new Output_data_const(std::string(4000, 'd'), c.line_filler ? 1 : 16);
    section.append_section_data(contents);
    for (int round = 0; round < 2; ++round) {
      section.assign_address_and_offset(0x2000, 0x100);
      EXPECT_EQ(section.data_size(), c.size) << c.words.size() << " " << round;
      EXPECT_EQ(section.patch_space(), c.size - 4000) << c.words.size() << " " << round;
      section.clear_address_and_offset();
    }
    delete contents;
  }
}

}  // namespace
}  // namespace quarry
