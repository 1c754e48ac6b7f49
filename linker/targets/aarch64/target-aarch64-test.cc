// Choosing the AArch64 target: by machine, class and byte order, by output
// format name, by emulation and with -EB; the properties each instance
// reports; and the one-time build of the relocation table.
#include "linker/targets/aarch64/target-aarch64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"

namespace quarry {
namespace {

struct Variant {
  int size;
  bool big_endian;
  const char* format;
  const char* emulation;
  const char* driver_emulation;  // the name compiler drivers pass
};

const Variant variants[] = {
    {64, false, "elf64-littleaarch64", "aarch64_elf64_le_vec", "aarch64linux"},
    {64, true, "elf64-bigaarch64", "aarch64_elf64_be_vec", "aarch64linuxb"},
    {32, false, "elf32-littleaarch64", "aarch64_elf32_le_vec", "aarch64linux32"},
    {32, true, "elf32-bigaarch64", "aarch64_elf32_be_vec", "aarch64linux32b"},
};

TEST(AArch64Target, EveryVariantIsFoundByHeaderFormatAndEmulation) {
  for (const Variant& v : variants) {
    Target* by_header = find_target(nullptr, 0, 183, v.size, v.big_endian, 0, 0);
    ASSERT_NE(by_header, nullptr) << v.format;
    EXPECT_EQ(by_header->get_size(), v.size);
    EXPECT_EQ(by_header->is_big_endian(), v.big_endian);
    EXPECT_EQ(by_header->machine_code(), 183);
    EXPECT_EQ(find_target_by_format_name(v.format), by_header) << v.format;
    EXPECT_EQ(find_target_by_emulation(v.emulation), by_header) << v.emulation;
    EXPECT_EQ(find_target_by_emulation(v.driver_emulation), by_header) << v.driver_emulation;
  }
  EXPECT_EQ(find_target_by_format_name("elf64-littlearm"), nullptr);
  EXPECT_EQ(find_target_by_emulation("aarch64_elf64_le"), nullptr);
  EXPECT_EQ(find_target(nullptr, 0, 62, 64, false, 0, 0), nullptr);
}

TEST(AArch64Target, ListsItsNamesNewestRegisteredFirst) {
  std::vector<const char*> formats, emulations;
  list_supported_format_names(&formats);
  list_supported_emulations(&emulations);
  std::vector<std::string> f(formats.begin(), formats.end());
  std::vector<std::string> e(emulations.begin(), emulations.end());
  std::vector<std::string> want_f, want_e;
  for (const Variant& v : variants) {
    want_f.push_back(v.format);
    want_e.push_back(v.emulation);
    want_e.push_back(v.driver_emulation);
  }
  EXPECT_EQ(f, want_f);
  EXPECT_EQ(e, want_e);
}

TEST(AArch64Target, Properties) {
  for (const Variant& v : variants) {
    Target* t = find_target_by_format_name(v.format);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->dynamic_linker(), "/lib/ld.so.1");
    EXPECT_EQ(t->default_text_segment_address(), 0x400000u);
    EXPECT_EQ(t->abi_pagesize(), 0x10000u);
    EXPECT_EQ(t->common_pagesize(), 0x1000u);
    EXPECT_STREQ(t->entry_symbol_name(), "_start");
    EXPECT_EQ(t->hash_entry_size(), 32u);
    EXPECT_FALSE(t->has_code_fill());
    EXPECT_TRUE(t->is_default_stack_executable());
    EXPECT_EQ(t->may_fold_merge_sections(), v.size == 64);
    EXPECT_EQ(t->processor_specific_flags(), 0u);
    EXPECT_FALSE(t->are_processor_specific_flags_set());
    EXPECT_EQ(t->osabi(), 0);
    EXPECT_TRUE(t->do_supports_safe_folding_checks());
    EXPECT_EQ(t->first_plt_entry_offset(), 32u);
    EXPECT_EQ(t->plt_entry_size(), 16u);
  }
}

// The table is built when the link settles on its target: here by -m or
// --oformat, else by -EB or the default, with nothing else naming one.
void expect_chosen(std::initializer_list<const char*> words, int size, bool big_endian) {
  ASSERT_EQ(aarch64_reloc_descriptors, nullptr);
  {
    testing::Link_environment env(words);
    parameters_force_valid_target();
    ASSERT_TRUE(link_params->target_valid());
    EXPECT_EQ(link_params->target().get_size(), size);
    EXPECT_EQ(link_params->target().is_big_endian(), big_endian);
    ASSERT_NE(aarch64_reloc_descriptors, nullptr);
    EXPECT_STREQ(aarch64_reloc_descriptors->find_descriptor(283)->name, "R_AARCH64_CALL26");
    EXPECT_EQ(env.errors().error_count(), 0);
  }
  delete aarch64_reloc_descriptors;
  aarch64_reloc_descriptors = nullptr;
}

TEST(AArch64Target, OptionsChooseTheTargetAndBuildTheTable) {
  expect_chosen({"-m", "aarch64_elf32_le_vec"}, 32, false);
  expect_chosen({"--oformat", "elf64-bigaarch64"}, 64, true);
  expect_chosen({"-EB"}, 64, true);
  expect_chosen({}, 64, false);
}

TEST(AArch64TargetDeathTest, TableIsBuiltOnce) {
  Target* t = find_target_by_format_name("elf64-littleaarch64");
  ASSERT_NE(t, nullptr);
  EXPECT_EXIT(
      {
        testing::Bare_link_environment env;
        t->do_select_as_default_target();
        t->do_select_as_default_target();
      },
      ::testing::ExitedWithCode(1), "internal error in do_select_as_default_target");
}

TEST(AArch64Target, RelaxationChoiceFollowsTheOutputKind) {
  Target* t = find_target_by_format_name("elf64-littleaarch64");
  auto* aarch64 = static_cast<Target_aarch64<64, false>*>(t);
  {
    testing::Link_environment env({"-shared"});
    EXPECT_EQ(aarch64->optimize_tls_reloc(true, 513), tls_no_relaxation);
  }
  {
    testing::Link_environment env({});
    EXPECT_EQ(aarch64->optimize_tls_reloc(true, 513), tls_to_local_exec);
    EXPECT_EQ(aarch64->optimize_tls_reloc(false, 513), tls_to_initial_exec);
  }
}

}  // namespace
}  // namespace quarry
