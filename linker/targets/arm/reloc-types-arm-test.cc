// The relocation property table: every row's kind and name, and what the
// formulas give the rows the back end reads.
#include "linker/targets/arm/reloc-types-arm.h"

#include <gtest/gtest.h>

#include "linker/targets/arm/reloc-numbers-arm.h"

namespace quarry::arm {
namespace {

const Arm_reloc_property_index& table() { return arm_reloc_property_index(); }

// Walks the table code by code, so a missing row, a row filed under the wrong code or a name that
// fell back to "reloc N" fails here with the code in the message. The tally by kind then catches a
// code that slipped from one kind to another.
TEST(ArmRelocProperty, EveryCodeUpTo130HasItsRow) {
  int kinds[5] = {};
  for (unsigned int c = 0; c <= 130; ++c) {
    const Arm_reloc_property* row = table().get_reloc_property(c);
    // This one is fatal where the others are not, because the lines after it dereference the row.
    ASSERT_NE(row, nullptr) << c;
    EXPECT_EQ(row->reloc_code, c);
    EXPECT_EQ(row->reloc_name.rfind("R_ARM_", 0), 0u) << c;
    ++kinds[static_cast<int>(row->kind)];
  }
  // The array is indexed by the numeric value of the enum, so renumbering the kinds breaks these
  // lines. The four kinds split the 131 codes completely, which leaves 99 static ones. The index
  // files a code it finds in no list as private, so a forgotten static code would show up as 98
  // static and 17 private rows.
  EXPECT_EQ(kinds[1], 131 - 9 - 7 - 16);  // static
  EXPECT_EQ(kinds[2], 9);                 // dynamic
  EXPECT_EQ(kinds[3], 16);                // private
  EXPECT_EQ(kinds[4], 7);                 // obsolete
  EXPECT_EQ(table().get_reloc_property(131), nullptr);
  EXPECT_EQ(table().get_reloc_property(115)->reloc_name, "R_ARM_PRIVATE_3");
  EXPECT_EQ(table().get_reloc_property(130)->reloc_name, "R_ARM_THM_TLS_DESCSEQ32");
}

// The cases cover the different shapes of formula. R_ARM_CALL, for instance, subtracts P from a
// sum with the Thumb bit, so it gives place, symbol, addend and thumb. Size and alignment come
// from the instruction class instead: R_ARM_V4BX has no formula but is still 4 bytes, while
// R_ARM_TARGET1 has neither.
TEST(ArmRelocProperty, DerivedValues) {
  struct Case {
    unsigned int code;
    uint64_t size, alignment;
    Reloc_base base;
    bool symbol, addend, thumb, got, plt, segment;
  } cases[] = {
      {elf::R_ARM_ABS32, 4, 1, Reloc_base::none, true, true, true, false, false, false},
      {elf::R_ARM_CALL, 4, 4, Reloc_base::place, true, true, true, false, false, false},
      {elf::R_ARM_THM_CALL, 4, 2, Reloc_base::place, true, true, true, false, false, false},
      {elf::R_ARM_SBREL32, 4, 1, Reloc_base::symbol_base, true, true, true, false, false, true},
      {elf::R_ARM_GOT_BREL, 4, 1, Reloc_base::got_origin, true, true, false, true, false, false},
      {elf::R_ARM_PLT32_ABS, 4, 1, Reloc_base::none, true, true, false, false, true, false},
      {elf::R_ARM_TLS_DTPMOD32, 4, 4, Reloc_base::none, true, false, false, false, false, false},
      {elf::R_ARM_RELATIVE, 4, 4, Reloc_base::none, true, true, false, false, false, true},
      {elf::R_ARM_BREL_ADJ, 4, 4, Reloc_base::none, true, true, false, false, false, false},
      {elf::R_ARM_TLS_DESC, 4, 4, Reloc_base::none, false, false, false, false, false, false},
      {elf::R_ARM_V4BX, 4, 4, Reloc_base::none, false, false, false, false, false, false},
      {elf::R_ARM_TARGET1, 0, 1, Reloc_base::none, false, false, false, false, false, false},
      {elf::R_ARM_NONE, 0, 1, Reloc_base::none, false, false, false, false, false, false},
      {elf::R_ARM_TLS_GOTDESC, 4, 1, Reloc_base::none, false, false, false, false, false, false},
      {elf::R_ARM_ABS8, 1, 1, Reloc_base::none, true, true, false, false, false, false},
      {elf::R_ARM_ABS16, 2, 1, Reloc_base::none, true, true, false, false, false, false},
      {elf::R_ARM_THM_JUMP11, 2, 2, Reloc_base::place, true, true, false, false, false, false},
      {elf::R_ARM_THM_JUMP24, 4, 2, Reloc_base::place, true, true, true, false, false, false},
      {elf::R_ARM_THM_PC8, 2, 2, Reloc_base::place_aligned, true, true, false, false, false, false},
      {elf::R_ARM_TLS_LE32, 4, 1, Reloc_base::thread_pointer, true, true, false, false, false, false},
      {elf::R_ARM_TLS_LDO32, 4, 1, Reloc_base::tls_block, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    const Arm_reloc_property* row = table().get_reloc_property(c.code);
    SCOPED_TRACE(row->reloc_name);
    EXPECT_EQ(row->size_bytes, c.size);
    EXPECT_EQ(row->alignment, c.alignment);
    EXPECT_EQ(row->base, c.base);
    EXPECT_EQ(row->refers_to_symbol, c.symbol);
    EXPECT_EQ(row->adds_addend, c.addend);
    EXPECT_EQ(row->or_thumb_bit, c.thumb);
    EXPECT_EQ(row->uses_got_slot, c.got);
    EXPECT_EQ(row->uses_plt_slot, c.plt);
    EXPECT_EQ(row->uses_segment_base, c.segment);
  }
}

TEST(ArmRelocProperty, LookupsAndNames) {
  // Four different reasons for null: a dynamic type, a static type that is not implemented, a
  // private code, and a code without a row.
  EXPECT_EQ(table().get_implemented_static_reloc_property(elf::R_ARM_RELATIVE), nullptr);
  EXPECT_EQ(table().get_implemented_static_reloc_property(elf::R_ARM_SBREL32), nullptr);
  EXPECT_EQ(table().get_implemented_static_reloc_property(115), nullptr);
  EXPECT_EQ(table().get_implemented_static_reloc_property(131), nullptr);
  // R_ARM_NONE has no field and no formula, yet it is an implemented static type, so callers get a
  // row for it.
  EXPECT_NE(table().get_implemented_static_reloc_property(elf::R_ARM_NONE), nullptr);
  EXPECT_EQ(table().reloc_name_in_error_message(elf::R_ARM_ABS32), "reloc R_ARM_ABS32");
  EXPECT_EQ(table().reloc_name_in_error_message(elf::R_ARM_SBREL32), "unimplemented reloc R_ARM_SBREL32");
  EXPECT_EQ(table().reloc_name_in_error_message(elf::R_ARM_COPY), "dynamic reloc R_ARM_COPY");
  EXPECT_EQ(table().reloc_name_in_error_message(112), "private reloc R_ARM_PRIVATE_0");
  EXPECT_EQ(table().reloc_name_in_error_message(elf::R_ARM_XPC25), "obsolete reloc R_ARM_XPC25");
  EXPECT_EQ(table().reloc_name_in_error_message(200), "invalid reloc 200");
  // The group index stays with the _NC form; the overflow flag tells them apart.
  const auto* nc = table().get_reloc_property(elf::R_ARM_ALU_PC_G0_NC);
  const auto* checked = table().get_reloc_property(elf::R_ARM_ALU_PC_G0);
  EXPECT_EQ(nc->group, 0);
  EXPECT_EQ(checked->group, 0);
  EXPECT_FALSE(nc->overflow_checked);
  EXPECT_TRUE(checked->overflow_checked);
  // The round trip must match to the space, because the property constructor compares text() of a
  // subtree with literals such as "( B S )".
  EXPECT_EQ(make_tree("( - ( | ( + S A ) T ) P )")->text(), "( - ( | ( + S A ) T ) P )");
}

}  // namespace
}  // namespace quarry::arm
