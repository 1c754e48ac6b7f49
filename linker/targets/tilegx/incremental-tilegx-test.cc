// The TILE-Gx GOT and PLT of an incremental update: the previous output's
// tables at their old sizes (a GOT of as many words as it recorded), PLT
// entry N at (N + 1) x 40 jumping through .got.plt word N + 2, a TLS pair
// taking two slots, and the fallback once nothing is left.
#include <gtest/gtest.h>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-test-support.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/target-tilegx.h"
#include "linker/targets/tilegx/traits-tilegx.h"

namespace quarry {
namespace {

struct Update_environment {
  Update_environment() : env({"--incremental", "-z", "norelro", "-shared"}) {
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
  Target_tilegx<64, false>* target = testing::kept_for_the_link(new Target_tilegx<64, false>);
  Output_layout* layout = testing::kept_for_the_link(new Output_layout(1, nullptr));
  Global_symbol_table* symtab = testing::kept_for_the_link(new Global_symbol_table(64, nullptr));
};

TEST(TilegxIncrementalUpdate, TablesKeepTheirSizesAndSlots) {
  Update_environment u;
  u.target->init_got_plt_for_update(u.symtab, u.layout, 3, 2);
  EXPECT_EQ(u.size_of(".got"), 24u);
  EXPECT_EQ(u.size_of(".got.plt"), 32u);
  EXPECT_EQ(u.size_of(".plt"), 120u);
  EXPECT_EQ(u.target->got_entry_count(), 3u);
  EXPECT_EQ(u.target->plt_entry_count(), 2u);

  // PLT entry 0 is the first after the header, its word .got.plt word 2.
  Global_symbol* kept = u.symbol("kept");
  u.target->register_global_plt_entry(u.symtab, u.layout, 0, kept);
  EXPECT_EQ(kept->plt_offset(), 40u);
  EXPECT_EQ(u.target->plt_section()->jump_slot_relocs()->current_data_size(), 24u);
  // The one entry left goes to a new call, then there is none.
  Global_symbol* fresh = u.symbol("fresh");
  u.target->make_plt_entry(u.symtab, u.layout, fresh);
  EXPECT_EQ(fresh->plt_offset(), 80u);
  EXPECT_EXIT(u.target->make_plt_entry(u.symtab, u.layout, u.symbol("late")), ::testing::ExitedWithCode(2),
              "out of patch space \\(PLT\\); relink with --incremental-full");

  // A TLS pair at 1 takes slots 1 and 2 and names its symbol in both of
  // its relocations; slot 0 is the one left.
  Global_symbol* pair = u.symbol("pair");
  u.target->reserve_global_got_entry(1, pair, tilegx::got_module_and_offset);
  EXPECT_EQ(pair->got_offset(tilegx::got_module_and_offset), 8u);
  EXPECT_EQ(u.dynamic_relocs(), 2u);
  auto* got = u.target->got_table();
  EXPECT_EQ(got->add_constant_got_entry(1), 0u);
  EXPECT_EXIT(got->add_constant_got_entry(2), ::testing::ExitedWithCode(2),
              "out of patch space \\(GOT\\); relink with --incremental-full");
}

TEST(TilegxIncrementalUpdate, DescriptorsCannotBeTakenOver) {
  Update_environment u;
  u.target->init_got_plt_for_update(u.symtab, u.layout, 2, 0);
  // The previous output had no PLT, so not even its header is made, and a
  // first entry finds no room.
  EXPECT_EQ(u.size_of(".plt"), 0u);
  EXPECT_EXIT(u.target->make_plt_entry(u.symtab, u.layout, u.symbol("first")), ::testing::ExitedWithCode(2),
              "out of patch space \\(PLT\\); relink with --incremental-full");
  EXPECT_EXIT(u.target->reserve_local_got_entry(0, nullptr, 1, 3), ::testing::ExitedWithCode(1),
              "TLS_DESC not yet supported for incremental linking");
  EXPECT_EXIT(u.target->reserve_global_got_entry(0, u.symbol("d"), 3), ::testing::ExitedWithCode(1),
              "TLS_DESC not yet supported for TILEGX");
  EXPECT_EXIT(u.target->init_got_plt_for_update(u.symtab, u.layout, 2, 0), ::testing::ExitedWithCode(1),
              "internal error in init_got_plt_for_update");
}

// An entry of a kind the back end never writes, or a pair or a slot past
// the GOT, comes from damaged records: a full link can still be made.
TEST(TilegxIncrementalUpdate, DamagedRecordsAskForAFullLink) {
  Update_environment u;
  u.target->init_got_plt_for_update(u.symtab, u.layout, 2, 0);
  EXPECT_EXIT(u.target->reserve_global_got_entry(0, u.symbol("odd"), 9), ::testing::ExitedWithCode(2),
              "bad GOT entry 0 in the incremental build data; relink with --incremental-full");
  EXPECT_EXIT(u.target->reserve_global_got_entry(1, u.symbol("pair"), tilegx::got_module_and_offset),
              ::testing::ExitedWithCode(2), "bad GOT entry 1 in the incremental build data");
  EXPECT_EXIT(u.target->reserve_local_got_entry(2, nullptr, 1, tilegx::got_plain), ::testing::ExitedWithCode(2),
              "bad GOT entry 2 in the incremental build data");
}

// A replayed relocation names a symbol of the output's symbol table; one
// without an index there is the update's own inconsistency.
TEST(TilegxIncrementalUpdate, AReplayedRelocationNeedsItsSymbolsIndex) {
  Update_environment u;
  Global_symbol* symbol = u.symbol("unnumbered");
  unsigned char view[16] = {};
  Relocate_info<64, false> info;
  info.symbol_table = u.symtab;
  info.output_layout = u.layout;
  EXPECT_EXIT(u.target->apply_relocation(&info, 0, 1 /* R_TILEGX_64 */, 0, symbol, view, 0x10000, sizeof view),
              ::testing::ExitedWithCode(1), "internal error in apply_relocation");
  symbol->set_symtab_index(3);
  u.target->apply_relocation(&info, 8, 1 /* R_TILEGX_64 */, 4, symbol, view, 0x10000, sizeof view);
  EXPECT_EQ((elf::read_value<false, uint64_t>(view + 8)), 0x1238u);
}

}  // namespace
}  // namespace quarry
