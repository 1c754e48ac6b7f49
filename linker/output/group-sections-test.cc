// Section groups of relocatable output: each kept group an SHT_GROUP
// section of its own, its info the signature symbol once symbols are
// known, or, with no such symbol anywhere, the section renamed to the
// signature with its own section symbol as info.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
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
  std::string path = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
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

// A later copy of a group is dropped member by member in a final link, and
// each member of the first copy's name and size stands in for its copy.
TEST(GroupSections, DroppedCopyMembersAreTiedToTheKeptOnes) {
  test_support::Temp_dir dir;
  auto source = [](const char* data) {
    return std::string(
               ".section .text.f,\"axG\",%progbits,f,comdat\n.globl f\nf: ret\n"
               ".section .data.f,\"awG\",%progbits,f,comdat\n") +
           data;
  };
  std::string first = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                                    source(".word 1\n"), "first");
  std::string second = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler,
                                                     source(".word 1, 2\n"), "second");
  testing::Link_environment env;
  testing::Test_task task;
  Read_object& a = *testing::kept_for_the_link(new Read_object(first, &task));
  Read_object& b = *testing::kept_for_the_link(new Read_object(second, &task));
  ASSERT_NE(a.object, nullptr);
  ASSERT_NE(b.object, nullptr);
  Output_layout& layout = *testing::kept_for_the_link(new Output_layout(1, nullptr));
  Version_script_data& version_script = *testing::kept_for_the_link(new Version_script_data);
  Global_symbol_table& symtab = *testing::kept_for_the_link(new Global_symbol_table(1024, &version_script));
  a.object->do_layout(&symtab, &layout, &a.data);
  b.object->do_layout(&symtab, &layout, &b.data);

  unsigned int a_text = a.section(".text.f"), b_text = b.section(".text.f");
  unsigned int b_data = b.section(".data.f");
  ASSERT_NE(a_text, 0u);
  ASSERT_NE(b_data, 0u);
  EXPECT_TRUE(a.object->is_section_included(a_text));
  EXPECT_FALSE(b.object->is_section_included(b_text));
  EXPECT_FALSE(b.object->is_section_included(b_data));
  const auto* kept = b.relobj()->find_kept_copy(b_text);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kept, a.object);
  EXPECT_EQ(kept->kept_shndx, a_text);
  // Its size differs: nothing stands in for it.
  EXPECT_EQ(b.relobj()->find_kept_copy(b_data), nullptr);
  // A stand-in recorded out of section order still answers, and the first
  // one recorded for a section stays.
  auto* relobj = b.relobj();
  relobj->set_kept_copy(b_text + 40, a.relobj(), 7);
  relobj->set_kept_copy(b_text + 20, a.relobj(), 5);
  relobj->set_kept_copy(b_text + 20, a.relobj(), 6);
  relobj->set_kept_copy(b_text + 30, a.relobj(), 9);
  for (auto [shndx, kept_shndx] : {std::pair{b_text, a_text}, std::pair{b_text + 20, 5u}, std::pair{b_text + 30, 9u},
                                   std::pair{b_text + 40, 7u}}) {
    ASSERT_NE(relobj->find_kept_copy(shndx), nullptr) << shndx;
    EXPECT_EQ(relobj->find_kept_copy(shndx)->kept_shndx, kept_shndx) << shndx;
  }
  EXPECT_EQ(relobj->find_kept_copy(b_text + 25), nullptr);
  EXPECT_EQ(env.errors().error_count(), 0);
}

// The signature table keeps the first copy of a group, and the kept copy's
// members answer by name: the first member of a name stays. Short lists are
// searched in order, long ones sorted; both must answer alike.
TEST(GroupSections, KeptGroupMembersAnswerByName) {
  for (size_t count : {3u, 40u}) {
    SCOPED_TRACE(count);
    Output_layout layout{1, nullptr};
    Kept_section* kept = nullptr;
    ASSERT_TRUE(layout.register_comdat_signature("sig", nullptr, 7, true, true, &kept));
    // Names repeat every ten members, in falling order, so that a long
    // list is out of order and holds later copies of every name.
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back(".text.m" + std::to_string(9 - i % 10));
    Kept_section::Member* room = layout.comdat_member_room(count);
    for (size_t i = 0; i < count; ++i)
      room[i] = Kept_section::Member{names[i].data(), names[i].size(), static_cast<unsigned int>(100 + i), 10 + i};
    layout.add_comdat_sections(kept, room, count);

    for (size_t i = 0; i < std::min<size_t>(count, 10); ++i) {
      unsigned int shndx = 0;
      uint64_t size = 0;
      ASSERT_TRUE(kept->find_comdat_section(names[i], &shndx, &size));
      EXPECT_EQ(shndx, 100 + i);
      EXPECT_EQ(size, 10 + i);
    }
    unsigned int shndx = 0;
    uint64_t size = 0;
    EXPECT_FALSE(kept->find_comdat_section(".text.m", &shndx, &size));
    EXPECT_FALSE(kept->find_comdat_section(".text.m10", &shndx, &size));
    EXPECT_FALSE(kept->find_single_comdat_section(&shndx, &size));

    // A later copy is not kept and finds the first one's entry.
    Kept_section* again = nullptr;
    EXPECT_FALSE(layout.register_comdat_signature("sig", nullptr, 9, true, true, &again));
    EXPECT_EQ(again, kept);
    EXPECT_EQ(again->shndx(), 7u);
  }
}

TEST(GroupSections, OneMemberGroupAnswersAsSingle) {
  Output_layout layout{1, nullptr};
  Kept_section* kept = nullptr;
  ASSERT_TRUE(layout.register_comdat_signature("one", nullptr, 3, true, true, &kept));
  const std::string name = ".text.one";
  Kept_section::Member* room = layout.comdat_member_room(2);
  room[0] = Kept_section::Member{name.data(), name.size(), 4, 16};
  room[1] = Kept_section::Member{name.data(), name.size(), 5, 32};
  layout.add_comdat_sections(kept, room, 2);
  unsigned int shndx = 0;
  uint64_t size = 0;
  ASSERT_TRUE(kept->find_single_comdat_section(&shndx, &size));
  EXPECT_EQ(shndx, 4u);
  EXPECT_EQ(size, 16u);
}

}  // namespace
}  // namespace quarry
