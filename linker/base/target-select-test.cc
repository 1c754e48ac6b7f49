// Target selection over the test-only back end: by ELF header, by format
// name and by emulation, the order of the global list, and creation of each
// target exactly once.
#include "linker/base/target-select.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "linker/base/target.h"
#include "linker/targets/test/test-target.h"

namespace quarry {
namespace {

using testing::declining_variant_asks;

TEST(TargetSelect, FindsByMachineSizeAndByteOrder) {
  Target* little = find_target(nullptr, 0, 183, 64, false, 0, 0);
  Target* big = find_target(nullptr, 0, 183, 64, true, 0, 0);
  Target* narrow = find_target(nullptr, 0, testing::TEST_MACHINE_32, 32, false, 0, 0);
  ASSERT_NE(little, nullptr);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(little->get_size(), 64);
  EXPECT_FALSE(little->is_big_endian());
  EXPECT_TRUE(big->is_big_endian());
  EXPECT_EQ(narrow->get_size(), 32);
  EXPECT_EQ(narrow->machine_code(), testing::TEST_MACHINE_32);
  // Recognising the same target again returns the same object.
  EXPECT_EQ(find_target(nullptr, 0, 183, 64, false, 0, 0), little);
  EXPECT_EQ(testing::test_target_64_little(), little);

  // No selector serves these combinations.
  EXPECT_EQ(find_target(nullptr, 0, 183, 32, false, 0, 0), nullptr);
  EXPECT_EQ(find_target(nullptr, 0, 62, 64, false, 0, 0), nullptr);
  EXPECT_EQ(find_target(nullptr, 0, testing::TEST_MACHINE_32, 32, true, 0, 0), nullptr);
}

TEST(TargetSelect, LaterRegisteredVariantIsAskedFirstAndMayDecline) {
  int asks = declining_variant_asks();
  Target* generic = find_target(nullptr, 0, 183, 64, false, 0, 0);
  EXPECT_EQ(declining_variant_asks(), asks + 1);
  EXPECT_EQ(generic, testing::test_target_64_little());
  // The variant accepts its own OS ABI and has a target of its own.
  Target* variant = find_target(nullptr, 0, 183, 64, false, 97, 0);
  ASSERT_NE(variant, nullptr);
  EXPECT_NE(variant, generic);
  // The big-endian search never reaches the little-endian variant.
  asks = declining_variant_asks();
  find_target(nullptr, 0, 183, 64, true, 0, 0);
  EXPECT_EQ(declining_variant_asks(), asks);
}

TEST(TargetSelect, ByFormatNameAndEmulation) {
  struct Case {
    const char* name;
    bool by_format;
    Target* (*expected)();
  };
  const Case cases[] = {
      {"elf64-littletest", true, testing::test_target_64_little},
      {"elf64-bigtest", true, testing::test_target_64_big},
      {"elf32-littletest", true, testing::test_target_32_little},
      {"test_le", false, testing::test_target_64_little},
      {"test_be", false, testing::test_target_64_big},
      {"test32_le", false, testing::test_target_32_little},
  };
  for (const Case& c : cases) {
    Target* found = c.by_format ? find_target_by_format_name(c.name) : find_target_by_emulation(c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found, c.expected()) << c.name;
  }
  EXPECT_EQ(find_target_by_format_name("elf64-nonesuch"), nullptr);
  EXPECT_EQ(find_target_by_format_name("test_le"), nullptr);
  EXPECT_EQ(find_target_by_emulation("elf64-littletest"), nullptr);
  EXPECT_EQ(find_target_by_emulation(""), nullptr);
}

TEST(TargetSelect, ListsFollowTheSelectorList) {
  std::vector<const char*> formats, emulations;
  list_supported_format_names(&formats);
  list_supported_emulations(&emulations);
  std::vector<std::string> f(formats.begin(), formats.end());
  std::vector<std::string> e(emulations.begin(), emulations.end());
  // Reverse order of registration.
  EXPECT_EQ(f,
            (std::vector<std::string>{"elf64-littletest-os", "elf64-littletest", "elf64-bigtest", "elf32-littletest"}));
  EXPECT_EQ(e, (std::vector<std::string>{"test_le_os", "test_le", "test_be", "test32_le"}));
}

TEST(TargetSelect, FormatNameOfATarget) {
  Target* big = find_target_by_emulation("test_be");
  ASSERT_NE(big, nullptr);
  const char* name = nullptr;
  for (Target_selector* p = target_selector_list; p && !name; p = p->next()) name = p->target_format_name(big);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "elf64-bigtest");
}

// Many read-symbols tasks may recognise their first input at once: exactly
// one target is created and everyone gets it.
TEST(TargetSelect, ConcurrentRecognitionCreatesOneTarget) {
  std::vector<Target*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = find_target(nullptr, 0, testing::TEST_MACHINE_32, 32, false, 0, 0); });
  for (std::thread& t : threads) t.join();
  for (Target* t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

}  // namespace
}  // namespace quarry
