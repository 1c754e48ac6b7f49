// The state rules of local symbol value records and strategy records: each
// misuse is an internal error naming the operation, and the values read back
// at the address width.
#include <gtest/gtest.h>

#include "linker/options/test-environment.h"
#include "linker/relocs/relocs.h"
#include "linker/relocs/symbol-value.h"
#include "linker/relocs/target-reloc.h"

namespace quarry {
namespace {

using Value64 = Local_symbol_value<64>;
using Value32 = Local_symbol_value<32>;

TEST(LocalSymbolValue, SymtabSlotStates) {
  Value64 v;
  EXPECT_TRUE(v.may_be_discarded_from_output_symtab());
  v.set_must_have_output_symtab_entry();
  EXPECT_FALSE(v.may_be_discarded_from_output_symtab());
  // A must-have symbol can still be numbered; a numbered one is final.
  v.set_output_symtab_index(7);
  EXPECT_TRUE(v.has_output_symtab_entry());
  EXPECT_EQ(v.output_symtab_index(), 7U);

  // A second record is used because the first already has index 7; this one goes straight from
  // fresh to dropped.
  Value64 dropped;
  dropped.set_no_output_symtab_entry();
  EXPECT_FALSE(dropped.has_output_symtab_entry());
}

// EXPECT_EXIT runs each misuse in a child process, so one case's exit ends neither the loop nor
// the test. A case passes only if the child exits with code 1 and its error output matches the
// operation's name.
TEST(LocalSymbolValueDeathTest, MisuseNamesTheOperation) {
  testing::Bare_link_environment env;
  struct Case {
    // A plain function pointer takes only lambdas without captures, so each case has to build its
    // own record.
    void (*misuse)();
    const char* operation;
  } cases[] = {
      {[] {
         Value64 v;
         // The order is the misuse: the same two calls the other way round are accepted in
         // SymtabSlotStates.
         v.set_output_symtab_index(3);
         v.set_must_have_output_symtab_entry();
       },
       "set_must_have_output_symtab_entry"},
      {[] {
         Value64 v;
         (void)v.output_symtab_index();
       },
       "output_symtab_index"},
      {[] {
         Value64 v;
         // This mark makes the next call an error; DynsymSlot makes that call on an unmarked
         // record and succeeds.
         v.set_is_section_symbol();
         v.set_needs_output_dynsym_entry();
       },
       "set_needs_output_dynsym_entry"},
      {[] {
         Value64 v;
         // An entry is requested but no index is set, so the question below comes too early.
         // DynsymSlot asks it after setting index 4.
         v.set_needs_output_dynsym_entry();
         (void)v.has_output_dynsym_entry();
       },
       "has_output_dynsym_entry"},
      {[] {
         Value64 v;
         // The record was never marked as a section symbol, which MoveTransfersMergedValue does
         // before the same call.
         v.set_merged_symbol_value(new Merged_local_value<64>(0, 0));
       },
       "set_merged_symbol_value"},
      {[] {
         // Nothing has been pushed, so even index 0 has no strategy to return.
         Reloc_strategy_record r;
         (void)r.strategy(0);
       },
       "strategy"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.misuse(), ::testing::ExitedWithCode(1), std::string("internal error in ") + c.operation)
        << c.operation;
}

TEST(LocalSymbolValue, DynsymSlot) {
  Value64 v;
  EXPECT_FALSE(v.needs_output_dynsym_entry());
  v.set_needs_output_dynsym_entry();
  EXPECT_TRUE(v.needs_output_dynsym_entry());
  v.set_output_dynsym_index(4);
  EXPECT_TRUE(v.has_output_dynsym_entry());
  EXPECT_EQ(v.output_dynsym_index(), 4U);
}

TEST(LocalSymbolValue, PlainValueWrapsAtAddressWidth) {
  Value32 v32;
  v32.set_output_value(0x1000);
  // 0x1000 + 0xfffffffc is 0x100000ffc, and dropping the carry out of 32 bits leaves 0xffc. The
  // addend thus acts as -4. A plain value is computed here without an object, hence the null.
  EXPECT_EQ(v32.value(nullptr, 0xfffffffc), 0xffcU);
  Value64 v64;
  v64.set_output_value(0x400000);
  EXPECT_EQ(v64.value(nullptr, static_cast<uint64_t>(-16)), 0x3ffff0U);
  v64.set_input_shndx(5, true);
  // Starts false so that the true checked below can only have come from the call.
  bool ordinary = false;
  EXPECT_EQ(v64.input_shndx(&ordinary), 5U);
  EXPECT_TRUE(ordinary);
}

// A moved record hands its merged value on and keeps none itself.
TEST(LocalSymbolValue, MoveTransfersMergedValue) {
  Value64 a;
  a.set_is_section_symbol();
  a.set_merged_symbol_value(new Merged_local_value<64>(0, 0x2000));
  Value64 b(std::move(a));
  EXPECT_TRUE(a.holds_plain_value());
  // ASSERT stops the test here on null, since the next line dereferences the pointer.
  ASSERT_NE(b.merged_symbol_value(), nullptr);
  EXPECT_EQ(b.merged_symbol_value()->output_start(), 0x2000U);
}

TEST(RelocStrategyRecord, CountsWrittenCodes) {
  Reloc_strategy_record r;
  r.reserve_codes(3);
  r.push_strategy(rewrite_copy);
  r.push_strategy(rewrite_discard);
  r.push_strategy(rewrite_section_rela);
  EXPECT_EQ(r.code_count(), 3U);
  // The discarded relocation keeps its code but is not written: three codes less one discard gives
  // two. Its slot stays at index 1, so codes still line up with the order they were pushed.
  EXPECT_EQ(r.written_count(), 2U);
  EXPECT_EQ(r.strategy(1), rewrite_discard);
}

TEST(RelocTypes, ReadsRecordsOfEachClassAndOrder) {
  unsigned char rela64[24] = {};
  elf::Rela_write<64, true> w(rela64);
  w.put_r_offset(0x1122);
  // Type 257 does not fit in eight bits; a reader using the 32-bit class's split of r_info would
  // get 1.
  w.put_r_info(elf::Reloc_info<64>::make(7, 257));
  w.put_r_addend(-8);
  using T = Reloc_types<elf::SHT_RELA, 64, true>;
  EXPECT_EQ(T::offset(rela64), 0x1122U);
  EXPECT_EQ(reloc_sym<64>(T::info(rela64)), 7U);
  EXPECT_EQ(reloc_type<64>(T::info(rela64)), 257U);
  EXPECT_EQ(T::addend(rela64), -8);

  unsigned char rel32[8] = {};
  elf::Rel_write<32, false> w32(rel32);
  // The 32-bit r_info holds the symbol above an 8-bit type, here 0x1234562a, so this symbol index
  // needs nearly all of its 24 bits.
  w32.put_r_info(elf::Reloc_info<32>::make(0x123456, 0x2a));
  using R = Reloc_types<elf::SHT_REL, 32, false>;
  EXPECT_EQ(reloc_sym<32>(R::info(rel32)), 0x123456U);
  EXPECT_EQ(reloc_type<32>(R::info(rel32)), 0x2aU);
  // A REL entry has no addend field, so the reader gives zero.
  EXPECT_EQ(R::addend(rel32), 0);
  EXPECT_EQ(R::reloc_size, 8);
}

TEST(DiscardedRelocRule, ByNameOfTheRelocatedSection) {
  EXPECT_EQ(discarded_reloc_rule(".debug_info"), Discarded_reloc_rule::use_kept_copy);
  EXPECT_EQ(discarded_reloc_rule(".zdebug_line"), Discarded_reloc_rule::use_kept_copy);
  EXPECT_EQ(discarded_reloc_rule(".stab"), Discarded_reloc_rule::use_kept_copy);
  EXPECT_EQ(discarded_reloc_rule(".eh_frame"), Discarded_reloc_rule::zero_silently);
  EXPECT_EQ(discarded_reloc_rule(".gcc_except_table"), Discarded_reloc_rule::zero_silently);
  // An ordinary section, neither debug data nor exception tables, is the case that warns.
  EXPECT_EQ(discarded_reloc_rule(".text"), Discarded_reloc_rule::zero_with_warning);
}

}  // namespace
}  // namespace quarry
