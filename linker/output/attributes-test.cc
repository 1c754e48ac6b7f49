// Object attribute sections: parsing, merging by the two shared operations,
// sizes and writing, round trips through both, the two compatibility
// messages, and damaged sections that must neither crash nor read out of
// bounds.
#include "linker/output/attributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/test-environment.h"

namespace quarry {
namespace {

using Bytes = std::vector<unsigned char>;

// A target with a processor vendor, whose odd tags are strings and even
// tags integers, in either byte order.
template <bool big_endian>
class Vendor_target : public Sized_target<32, big_endian> {
 public:
  static constexpr Target_properties make_properties() {
    Target_properties p{};
    p.size = 32;
    p.big_endian = big_endian;
    p.machine = 40;
    p.attributes_section = ".ARM.attributes";
    p.attributes_vendor = "aeabi";
    p.entry_symbol_name = "_start";
    p.hash_entry_size = 32;
    return p;
  }
  static inline const Target_properties properties = make_properties();
  Vendor_target() : Sized_target<32, big_endian>(&properties) {}
  int do_attribute_arg_type(int tag) const override {
    if (tag == tag_compatibility) return Attribute_value::has_integer | Attribute_value::has_string;
    return (tag & 1) ? Attribute_value::has_string : Attribute_value::has_integer;
  }
};

// A target without a vendor of its own.
class Plain_target : public Sized_target<32, false> {
 public:
  static constexpr Target_properties make_properties() {
    Target_properties p{};
    p.size = 32;
    p.machine = 8;
    p.entry_symbol_name = "_start";
    p.hash_entry_size = 32;
    return p;
  }
  static inline const Target_properties properties = make_properties();
  Plain_target() : Sized_target<32, false>(&properties) {}
};

template <class T>
struct With_target {
  With_target() { link_params->set_target(&target); }
  testing::Bare_link_environment environment;
  T target;
};

void put32(Bytes* b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b->push_back(static_cast<unsigned char>(v >> (8 * k)));
}
void put_text(Bytes* b, const char* s) { b->insert(b->end(), s, s + std::strlen(s) + 1); }

// 'A', then one subsection of VENDOR with one file-scope sub-subsection
// holding BODY (little-endian lengths).
Bytes section(const char* vendor, const Bytes& body) {
  Bytes b{'A'};
  put32(&b, static_cast<uint32_t>(4 + std::strlen(vendor) + 1 + 1 + 4 + body.size()));
  put_text(&b, vendor);
  b.push_back(1);
  put32(&b, static_cast<uint32_t>(1 + 4 + body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes written(const Attributes_section_data& data) {
  Bytes out;
  write_attributes_section(data, &out);
  EXPECT_EQ(out.size(), attributes_section_size(data));
  return out;
}

TEST(AttributesSection, ParseAndWriteRoundTrips) {
  With_target<Vendor_target<false>> env;
  struct Case {
    const char* what;
    const char* vendor;
    Bytes body;
    int set, tag;
    uint32_t integer;
    const char* text;
  } cases[] = {
      {"integer", "aeabi", {6, 10}, 0, 6, 10, ""},
      {"string", "aeabi", {5, 'c', 'p', 'u', 0}, 0, 5, 0, "cpu"},
      {"2^31 as a 5-byte number", "aeabi", {8, 0x80, 0x80, 0x80, 0x80, 0x08}, 0, 8, 0x80000000u, ""},
      {"tag above 70", "aeabi", {0xc8, 0x01, 7}, 0, 200, 7, ""},
      {"both of tag 32", "gnu", {32, 1, 'g', 'n', 'u', 0}, 1, 32, 1, "gnu"},
      {"a repeated tag replaces", "gnu", {4, 1, 4, 9}, 1, 4, 9, ""},
  };
  for (const Case& c : cases) {
    Bytes in = section(c.vendor, c.body);
    Attributes_section_data data(in.data(), in.size());
    const Attribute_value* a = data.vendor(c.set).attribute_for_tag(c.tag);
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_EQ(a->integer, c.integer) << c.what;
    EXPECT_EQ(a->text, c.text) << c.what;
    // The written section reads back to the same value.
    Bytes out = written(data);
    Attributes_section_data again(out.data(), out.size());
    const Attribute_value* b = again.vendor(c.set).attribute_for_tag(c.tag);
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_TRUE(attribute_values_match(*a, *b)) << c.what;
    // A copy owns its own entries and says the same.
    Attributes_section_data copy(data);
    EXPECT_EQ(written(copy), out) << c.what;
  }
}

TEST(AttributesSection, SizesAndTheBytesWritten) {
  {
    With_target<Vendor_target<false>> env;
    // Nothing set: 'A' and an empty processor subsection of 1 + 5 + 10 bytes.
    Attributes_section_data empty(nullptr, 0);
    EXPECT_EQ(attributes_section_size(empty), 16u);
    Bytes expected{'A', 15, 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0, 1, 5, 0, 0, 0};
    EXPECT_EQ(written(empty), expected);
    // An attribute that has no default is written even when it is zero;
    // the tool-chain subsection then appears too.
    Attributes_section_data data(nullptr, 0);
    Attribute_value* forced = data.vendor(1).new_attribute(4);
    forced->type |= Attribute_value::no_default;
    Bytes out = written(data);
    Bytes tail{15, 0, 0, 0, 'g', 'n', 'u', 0, 1, 7, 0, 0, 0, 4, 0};
    ASSERT_EQ(out.size(), 16u + tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.begin() + 16));
  }
  {
    // Big-endian lengths.
    With_target<Vendor_target<true>> env;
    Attributes_section_data empty(nullptr, 0);
    Bytes expected{'A', 0, 0, 0, 15, 'a', 'e', 'a', 'b', 'i', 0, 1, 0, 0, 0, 5};
    EXPECT_EQ(written(empty), expected);
  }
  {
    // No vendor and nothing set: the section is empty.
    With_target<Plain_target> env;
    Attributes_section_data empty(nullptr, 0);
    EXPECT_EQ(attributes_section_size(empty), 0u);
  }
}

TEST(AttributesSection, SkipsOtherVendorsAndScopesAndCutsLengths) {
  With_target<Vendor_target<false>> env;
  // A vendor nobody knows, then a section-scope part, then a file-scope
  // attribute; the last subsection claims more bytes than are left.
  Bytes b = section("acme", {6, 1});
  Bytes gnu{};
  put32(&gnu, 1000);
  put_text(&gnu, "gnu");
  gnu.push_back(2);
  put32(&gnu, 7);
  gnu.insert(gnu.end(), {4, 1});
  gnu.push_back(1);
  put32(&gnu, 7);
  gnu.insert(gnu.end(), {6, 3});
  b.insert(b.end(), gnu.begin(), gnu.end());
  Attributes_section_data data(b.data(), b.size());
  EXPECT_EQ(data.vendor(0).attribute_for_tag(6)->integer, 0u);
  EXPECT_EQ(data.vendor(1).attribute_for_tag(4)->integer, 0u);
  EXPECT_EQ(data.vendor(1).attribute_for_tag(6)->integer, 3u);
  // Not format 'A': nothing is read.
  b[0] = 'B';
  Attributes_section_data other(b.data(), b.size());
  EXPECT_EQ(other.vendor(1).attribute_for_tag(6)->integer, 0u);
}

TEST(AttributesSection, DamagedSectionsStopTheReader) {
  With_target<Vendor_target<false>> env;
  const Bytes good = section("gnu", {4, 1, 5, 'x', 'y', 0});
  // Every cut of a good section, and a few broken fields, are read without
  // a crash; the reader warns and keeps what it had.
  for (size_t n = 1; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    Attributes_section_data data(cut.data(), cut.size(), "cut.o");
  }
  Bytes long_scope = good;
  long_scope[10] = 0x7f;  // the scope length runs past the subsection
  Attributes_section_data a(long_scope.data(), long_scope.size(), "scope.o");
  Bytes huge = section("gnu", {4, 0xff, 0xff, 0xff, 0xff, 0x7f});  // does not fit 32 bits
  Attributes_section_data b(huge.data(), huge.size(), "huge.o");
  EXPECT_EQ(b.vendor(1).attribute_for_tag(4)->integer, 0u);
  EXPECT_GT(env.environment.errors().warning_count(), 0);
  EXPECT_EQ(env.environment.errors().error_count(), 0);
}

TEST(AttributesSection, CompatibilityMessages) {
  With_target<Vendor_target<false>> env;
  Attributes_section_data output(nullptr, 0);
  {
    // The tool-chain tag says "1, gnu"; the output's is unset.
    Bytes in = section("gnu", {32, 1, 'g', 'n', 'u', 0});
    Attributes_section_data input(in.data(), in.size());
    ::testing::internal::CaptureStderr();
    check_compatibility_tag(output, "one.o", input);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: one.o: object tag '1, gnu' is incompatible with tag '0, '"), std::string::npos) << err;
  }
  {
    // The processor tag names another tool chain: that message, and the
    // tool-chain vendor is not looked at.
    Bytes in = section("aeabi", {32, 1, 'x', 0});
    Bytes gnu = section("gnu", {32, 1, 'g', 'n', 'u', 0});
    in.insert(in.end(), gnu.begin() + 1, gnu.end());
    Attributes_section_data input(in.data(), in.size());
    ::testing::internal::CaptureStderr();
    check_compatibility_tag(output, "two.o", input);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: two.o: must be processed by 'x' toolchain"), std::string::npos) << err;
    EXPECT_EQ(err.find("incompatible"), std::string::npos) << err;
  }
  // Matching compares integers and strings, not types.
  Attribute_value a{1, 3, "s"}, b{2, 3, "s"}, c{1, 4, "s"};
  EXPECT_TRUE(attribute_values_match(a, b));
  EXPECT_FALSE(attribute_values_match(a, c));
}

}  // namespace
}  // namespace quarry
