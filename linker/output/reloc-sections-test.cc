// The relocation sections of -r and --emit-relocs output: one ".rela"
// section per output section that relocations apply to, linked to .symtab
// with its info the data section; under -r a group member's relocations get
// a section of their own, which the group lists; and the record of each
// input relocation section sizes its data from the relocations kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
#include "linker/output/group-data.h"
#include "linker/output/layout.h"
#include "linker/output/output-test-support.h"
#include "linker/output/reloc-strategy.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using testing::Laid_out_object;
using testing::Read_object;

const char source[] =
    ".text\n.globl f\nf: bl elsewhere\n bl elsewhere\n"
    ".section .text.member,\"axG\",%progbits,sig,comdat\n.globl sig\nsig: bl elsewhere\n"
    ".data\n.quad f\n";

Output_section* find(const Output_layout& layout, const char* name) {
  for (Output_section* os : layout.section_list())
    if (strcmp(os->name(), name) == 0) return os;
  return nullptr;
}

TEST(RelocSections, RelocatableOutputKeepsGroupMembersApart) {
  test_support::Temp_dir dir;
  std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, source, "in");
  testing::Link_environment env({"-r"});
  Laid_out_object& laid_out = *testing::kept_for_the_link(new Laid_out_object(path));
  Read_object& read = laid_out.read;
  ASSERT_NE(read.object, nullptr);
  Output_layout& layout = laid_out.layout;
  ASSERT_EQ(env.errors().error_count(), 0);

  struct Expected {
    const char* name;
    const char* data;
    bool in_group;
  };
  for (const Expected& e : {Expected{".rela.text", ".text", false}, Expected{".rela.data", ".data", false},
                            Expected{".rela.text.member", ".text.member", true}}) {
    SCOPED_TRACE(e.name);
    Output_section* os = find(layout, e.name);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->type(), elf::SHT_RELA);
    EXPECT_TRUE(os->should_link_to_symtab());
    EXPECT_EQ(os->info_section(), find(layout, e.data));
    EXPECT_TRUE(os->info_uses_section_index());
    EXPECT_EQ(os->entsize(), 24u);
    EXPECT_EQ((os->flags() & elf::SHF_GROUP) != 0, e.in_group);
    // The input relocation section's record leads to the data in it.
    unsigned int shndx = read.section(e.name);
    ASSERT_NE(shndx, 0u);
    EXPECT_EQ(read.object->do_output_section(shndx), os);
    Reloc_strategy_record* record = static_cast<Relobj*>(read.object)->relocatable_relocs(shndx);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->output_data(), nullptr);
    EXPECT_EQ(record->output_data()->output_section(), os);
  }

  // The group lists its relocation section beside its member.
  Output_section* group = find(layout, ".group");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->input_sections().size(), 1u);
  auto* data = static_cast<Output_data_group<64, false>*>(group->input_sections()[0].output_section_data());
  std::vector<unsigned int> members = data->members();
  EXPECT_EQ(members, (std::vector<unsigned int>{read.section(".text.member"), read.section(".rela.text.member")}));

  // Two relocations kept of three: the data is two entries long.
  unsigned int text_relocs = read.section(".rela.text");
  Reloc_strategy_record* record = static_cast<Relobj*>(read.object)->relocatable_relocs(text_relocs);
  record->push_strategy(rewrite_copy);
  record->push_strategy(rewrite_discard);
  record->push_strategy(rewrite_section_rela);
  Output_data* out = record->output_data();
  out->finalize_data_size();
  EXPECT_EQ(out->data_size(), 48u);
}

TEST(RelocSections, EmitRelocsFollowsTheOutputSections) {
  test_support::Temp_dir dir;
  std::string path =
      test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::assembler, source, "in");
  testing::Link_environment env({"--emit-relocs"});
  Laid_out_object& laid_out = *testing::kept_for_the_link(new Laid_out_object(path));
  Read_object& read = laid_out.read;
  ASSERT_NE(read.object, nullptr);
  Output_layout& layout = laid_out.layout;
  ASSERT_EQ(env.errors().error_count(), 0);
  // A final link puts the group member into .text, and its relocations
  // into .rela.text beside the others.
  Output_section* text_relocs = find(layout, ".rela.text");
  ASSERT_NE(text_relocs, nullptr);
  EXPECT_EQ(find(layout, ".rela.text.member"), nullptr);
  EXPECT_EQ(read.object->do_output_section(read.section(".rela.text.member")), text_relocs);
  EXPECT_EQ(text_relocs->input_sections().size(), 2u);
}

}  // namespace
}  // namespace quarry
