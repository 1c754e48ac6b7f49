// The build-attribute merge, one rule a case: two inputs' values in, the
// output's value and the messages out.
#include "linker/targets/arm/attributes-arm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/options/test-environment.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry::arm {
namespace {

// Builds small attribute sets by hand, merges one into the other and checks both the resulting
// value and the text printed to stderr. Most cases are table rows that go through make and
// merge_tag, which capture the messages around a single merge_attributes call. Tags above 70 get a
// test of their own, because they are kept as separate entries that a merge can delete. The
// remaining tests call start_output_attributes, check_eabi_version and the small lookup functions
// directly. An empty expected message means that nothing at all may be printed.
struct Tag_value {
  int tag;
  uint32_t value;
  std::string text = "";
};

// An attribute set with the given processor-vendor values.
Attributes_section_data make(const std::vector<Tag_value>& values) {
  Attributes_section_data data(nullptr, 0);
  for (const Tag_value& v : values) {
    // The pointer leads into DATA, so the writes below fill the set itself. Tags that are not
    // listed stay as the constructor left them.
    Attribute_value* a = data.vendor(Vendor_object_attributes::processor).attribute_for_tag(v.tag);
    // The type is set by hand because the merge copies an input's type only where the output has
    // none.
    a->type = attribute_arg_type(v.tag);
    a->integer = v.value;
    a->text = v.text;
  }
  return data;
}

uint32_t value_of(const Attributes_section_data& data, int tag) {
  return data.vendor(Vendor_object_attributes::processor).attribute_for_tag(tag)->integer;
}

// Merges IN into a copy of OUT; returns the output and what was printed.
std::pair<uint32_t, std::string> merge_tag(int tag, const std::vector<Tag_value>& out, const std::vector<Tag_value>& in,
                                           bool warn = true) {
  Attributes_section_data output = make(out);
  ::testing::internal::CaptureStderr();
  merge_attributes(&output, "in.o", make(in), warn);
  return {value_of(output, tag), ::testing::internal::GetCapturedStderr()};
}

// The braces build a two-byte string, the tag and then the value 11, which is the exact form the
// merge accepts as a secondary architecture. Parentheses would select the constructor taking a
// count and a character.
const std::string v6m_secondary{static_cast<char>(tag_cpu_arch), 11};

// The third and fourth rows show the secondary name at work: v4T that also runs on v6-M is looked
// up as row 15, so with v6-M it gives 11, while plain v4T with v6-M gives 9. Two such inputs stay
// at 2.
TEST(ArmAttributes, Architectures) {
  quarry::testing::Bare_link_environment env;
  struct Case {
    std::vector<Tag_value> out, in;
    // A failed merge stores -1, which reads back as 0xffffffff from the unsigned field.
    uint32_t arch;
    const char* message;
  } cases[] = {
      {{{6, 2}}, {{6, 11}}, 9, ""},                           // v4T + v6-M: v6K
      {{{6, 2}, {65, 0, v6m_secondary}}, {{6, 10}}, 10, ""},  // v4T (v6-M too) + v7
      {{{6, 2}, {65, 0, v6m_secondary}}, {{6, 11}}, 11, ""},  // becomes v6-M
      {{{6, 2}, {65, 0, v6m_secondary}}, {{6, 2}, {65, 0, v6m_secondary}}, 2, ""},
      {{{6, 11}}, {{6, 1}}, 0xffffffff, "conflicting CPU architectures 11/1"},
      {{{6, 10}}, {{6, 15}}, 0xffffffff, "unknown CPU architecture"},
      {{{6, 4}}, {{6, 10}}, 10, ""},
  };
  for (const Case& c : cases) {
    auto [arch, message] = merge_tag(tag_cpu_arch, c.out, c.in);
    EXPECT_EQ(arch, c.arch);
    // An expected text only has to occur somewhere in the output, but an empty one demands
    // silence, so a stray warning fails the case.
    if (*c.message == 0)
      EXPECT_EQ(message, "");
    else
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // The output keeps the first name of one architecture and takes the
  // name of a newer one.
  Attributes_section_data output = make({{6, 10}, {5, 0, "cortex-a8"}});
  // The merged architecture equals the output's old one, so the input's cortex-a9 is ignored.
  merge_attributes(&output, "in.o", make({{6, 10}, {5, 0, "cortex-a9"}}), true);
  EXPECT_EQ(output.vendor(0).attribute_for_tag(5)->text, "cortex-a8");
  Attributes_section_data older = make({{6, 4}, {5, 0, "arm926ej-s"}});
  // Here 4 and 10 merge to 10, the input's architecture, so the input's name comes with it.
  merge_attributes(&older, "in.o", make({{6, 10}, {5, 0, "cortex-a8"}}), true);
  EXPECT_EQ(older.vendor(0).attribute_for_tag(5)->text, "cortex-a8");
}

// The rows for tag 10 combine version and register count: 3 with 4 stays 3, since both have
// version 3 and the larger register count is 32. For tag 17, value 1 outranks 2, so 1 with 2 stays
// 1.
TEST(ArmAttributes, OtherTags) {
  quarry::testing::Bare_link_environment env;
  struct Case {
    int tag;
    // Some rows set more tags than the one they check, because the merge consults them: tag 44
    // depends on the architecture and profile in 6 and 7, and tag 28 is compared only when tag 23
    // is nonzero on both sides.
    std::vector<Tag_value> out, in;
    uint32_t result;
    const char* message;  // part of what is printed; "" for nothing
  } cases[] = {
      {7, {{7, 'S'}}, {{7, 'R'}}, 'R', ""},
      {7, {{7, 'A'}}, {{7, 'M'}}, 'A', "conflicting architecture profiles M/A"},
      {7, {{7, 0}}, {{7, 'M'}}, 'M', ""},
      {10, {{10, 3}}, {{10, 4}}, 3, ""},
      {10, {{10, 2}}, {{10, 5}}, 5, ""},
      {10, {{10, 4}}, {{10, 6}}, 6, ""},
      {17, {{17, 1}}, {{17, 2}}, 1, ""},
      {17, {{17, 0}}, {{17, 2}}, 2, ""},
      {17, {{17, 3}}, {{17, 1}}, 3, ""},
      {27, {{27, 1}}, {{27, 2}}, 3, ""},
      {44, {{6, 10}, {7, 'A'}, {44, 0}}, {{6, 10}, {7, 'A'}, {44, 1}}, 1, ""},
      {44, {{6, 10}, {7, 'R'}, {44, 0}}, {{6, 10}, {7, 'R'}, {44, 1}}, 0, ""},
      {13, {{13, 2}}, {{13, 2}}, 2, ""},
      {13, {{13, 2}}, {{13, 3}}, 2, "conflicting platform configuration"},
      {28, {{23, 1}, {28, 0}}, {{23, 1}, {28, 1}}, 0, "uses VFP register arguments, output does not"},
      {40, {{40, 1}}, {{40, 1}}, 1, "output: unknown mandatory EABI object attribute 40"},
      {40, {{40, 1}}, {{40, 2}}, 0, "unknown mandatory EABI object attribute 40"},
      {18, {{18, 0}}, {{18, 2}}, 2, ""},
      {18, {{18, 4}}, {{18, 2}}, 4, "uses 2-byte wchar_t yet the output is to use 4-byte wchar_t"},
      {26, {{26, 3}}, {{26, 1}}, 1, ""},
      {26, {{26, 2}}, {{26, 3}}, 2, ""},
      {26, {{26, 2}}, {{26, 1}}, 2, "uses variable-size enums yet the output is to use 32-bit enums"},
      // The legacy tag carries the larger value over, and an input that
      // states both differently is an error.
      {42, {{42, 1}}, {{70, 2}}, 2, ""},
      {42, {{42, 1}}, {{42, 1}, {70, 2}}, 2, "has both the current and legacy Tag_MPextension_use attributes"},
  };
  for (const Case& c : cases) {
    auto [value, message] = merge_tag(c.tag, c.out, c.in);
    EXPECT_EQ(value, c.result) << c.tag;
    if (*c.message == 0)
      EXPECT_EQ(message, "") << c.tag;
    else
      EXPECT_NE(message.find(c.message), std::string::npos) << c.tag << ": " << message;
  }
  // --no-warn-mismatch silences the mismatches.
  EXPECT_EQ(merge_tag(7, {{7, 'A'}}, {{7, 'M'}}, false).second, "");
}

// Tags are walked in ascending order on both sides. In the last row 71 is erased as the output's
// alone, 72 matches and stays, 73 is reported for the input and never added, and 200 is erased,
// which leaves only 72.
TEST(ArmAttributes, TagsAboveSeventyStayOnlyWhereAllAgree) {
  quarry::testing::Link_environment env;
  Target_arm<false> target;
  link_params->set_target(&target);
  // Tags above 70 are held in other_attributes, so each entry is created with new_attribute, where
  // make looks up an existing one.
  auto set = [](const std::vector<Tag_value>& values) {
    Attributes_section_data data(nullptr, 0);
    for (const Tag_value& v : values) {
      Attribute_value* a = data.vendor(Vendor_object_attributes::processor).new_attribute(v.tag);
      a->integer = v.value;
      a->text = v.text;
    }
    return data;
  };
  struct Case {
    std::vector<Tag_value> out, in;
    // The tags still in the output after the merge, in ascending order.
    std::vector<int> kept;
    const char* message;  // part of what is printed
  } cases[] = {
      {{{72, 1}}, {{72, 1}}, {72}, "output: unknown EABI object attribute 72"},
      {{{72, 1}}, {{72, 2}}, {}, "in.o: unknown EABI object attribute 72"},
      {{{72, 1}}, {}, {}, "output: unknown EABI object attribute 72"},
      {{}, {{72, 1}}, {}, "in.o: unknown EABI object attribute 72"},
      {{{130, 1}}, {{130, 1}}, {130}, "output: unknown mandatory EABI object attribute 130"},
      {{{71, 1}, {72, 1}, {200, 5}}, {{72, 1}, {73, 1}}, {72}, "in.o: unknown EABI object attribute 73"},
  };
  for (const Case& c : cases) {
    Attributes_section_data output = set(c.out);
    ::testing::internal::CaptureStderr();
    merge_attributes(&output, "in.o", set(c.in), true);
    const std::string message = ::testing::internal::GetCapturedStderr();
    std::vector<int> kept;
    for (const auto& [tag, value] : output.vendor(0).other_attributes()) kept.push_back(tag);
    EXPECT_EQ(kept, c.kept) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // --no-warn-mismatch silences the reports, not the deletion.
  Attributes_section_data output = set({{72, 1}});
  ::testing::internal::CaptureStderr();
  // The values 1 and 2 differ, so the entry must go even though WARN is false.
  merge_attributes(&output, "in.o", set({{72, 2}}), false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(output.vendor(0).other_attributes().empty());
}

// The legacy value wins over the current one even when the two conflict, and the legacy tag is
// then zeroed so that the output carries the value under one tag only.
TEST(ArmAttributes, LegacyMpExtensionMovesOnce) {
  quarry::testing::Bare_link_environment env;
  Attributes_section_data both = make({{42, 1}, {70, 2}});
  ::testing::internal::CaptureStderr();
  start_output_attributes(&both, "first.o");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: first.o has both the current and legacy Tag_MPextension_use "
            "attributes\n");
  EXPECT_EQ(value_of(both, 42), 2u);
  EXPECT_EQ(value_of(both, 70), 0u);
}

// The version is the top byte of the flags. Versions 4 and 5 mix freely and 0 matches anything, so
// only 2 against 5 is reported.
TEST(ArmAttributes, EabiVersions) {
  quarry::testing::Bare_link_environment env;
  ::testing::internal::CaptureStderr();
  check_eabi_version("a.o", 0x04000000, 0x05000000, true);
  check_eabi_version("a.o", 0x05000000, 0x05000000, true);
  check_eabi_version("a.o", 0, 0x05000000, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  check_eabi_version("a.o", 0x02000000, 0x05000000, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: Source object a.o has EABI version 2 but output has EABI version "
            "5.\n");
}

// The types are bit sets: 1 for an integer, 2 for a string and 4 for no default, so tag 32 gives 3
// and tag 64 gives 5. From 32 up, odd tags hold strings and even ones integers, apart from those
// two. The write order puts 67 and 64 first and shifts the tags behind them to fill the gap.
TEST(ArmAttributes, ArgumentTypesAndWriteOrder) {
  EXPECT_EQ(attribute_arg_type(32), 3);
  EXPECT_EQ(attribute_arg_type(64), 5);
  EXPECT_EQ(attribute_arg_type(5), 2);
  EXPECT_EQ(attribute_arg_type(6), 1);
  EXPECT_EQ(attribute_arg_type(67), 2);
  EXPECT_EQ(attribute_arg_type(68), 1);
  EXPECT_EQ(attribute_write_order(4), 67);
  EXPECT_EQ(attribute_write_order(5), 64);
  EXPECT_EQ(attribute_write_order(6), 4);
  EXPECT_EQ(attribute_write_order(65), 63);
  EXPECT_EQ(attribute_write_order(66), 65);
  EXPECT_EQ(attribute_write_order(68), 68);
  EXPECT_EQ(cpu_arch_name(10), "ARM v7");
  EXPECT_EQ(cpu_arch_name(20), "<unknown CPU value 20>");
}

}  // namespace
}  // namespace quarry::arm
