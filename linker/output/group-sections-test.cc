// Section groups of relocatable output: each kept group an SHT_GROUP
// section of its own, its info the signature symbol once symbols are
// known, or, with no such symbol anywhere, the section renamed to the
// signature with its own section symbol as info.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/output-test-support.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::Laid_out_object;
using testing::Read_object;

TEST(GroupSections, RelocatableGroupsTakeTheirSignatureSymbols) {
  test_support::Temp_dir dir;
  std::string path = test_support::compile_fixture(
      dir, "aarch64-linux-gnu", test_support::Lang::assembler,
      ".section .text.defined,\"axG\",%progbits,defined_sig,comdat\n"
      ".globl defined_sig\ndefined_sig: ret\n"
      ".section .text.nosym,\"axG\",%progbits,nowhere_sig,comdat\nret\n",
      "groups");
  testing::Link_environment env({"-r"});
  Laid_out_object& laid_out = *testing::kept_for_the_link(new Laid_out_object(path));
  Read_object& read = laid_out.read;
  ASSERT_NE(read.object, nullptr);
  Output_layout& layout = laid_out.layout;
  Global_symbol_table& symtab = laid_out.symtab;
  read.object->do_add_symbols(&symtab, &read.data, &layout);
  resolve_group_signature_symbols(&layout, &symtab);

  std::vector<Output_section*> groups;
  for (Output_section* os : layout.section_list())
    if (os->type() == elf::SHT_GROUP) groups.push_back(os);
  ASSERT_EQ(groups.size(), 2u);
  for (Output_section* os : groups) {
    EXPECT_EQ(os->entsize(), 4u);
    EXPECT_TRUE(os->should_link_to_symtab());
    EXPECT_EQ(os->current_data_size(), 8u);  // the flags word and one member
  }
  Output_section* defined = groups[0];
  Output_section* renamed = groups[1];
  EXPECT_STREQ(defined->name(), ".group");
  ASSERT_NE(defined->info_symbol(), nullptr);
  EXPECT_STREQ(defined->info_symbol()->name(), "defined_sig");
  EXPECT_EQ(renamed->info_symbol(), nullptr);
  EXPECT_STREQ(renamed->name(), "nowhere_sig");
  EXPECT_EQ(renamed->info_section(), renamed);
  EXPECT_FALSE(renamed->info_uses_section_index());
  EXPECT_TRUE(renamed->needs_symtab_index());
  EXPECT_EQ(env.errors().error_count(), 0);
}

}  // namespace
}  // namespace quarry
