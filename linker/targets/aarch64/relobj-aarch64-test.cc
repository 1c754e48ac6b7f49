// The input kinds the AArch64 back end accepts, and the recognition of
// mapping symbols inside a string table, including names at its very end.
#include "linker/targets/aarch64/relobj-aarch64.h"

#include <gtest/gtest.h>

#include <string>

namespace quarry::aarch64 {
namespace {

TEST(AArch64Relobj, InputKinds) {
  EXPECT_EQ(input_object_kind(1, false), Input_object_kind::relocatable);
  EXPECT_EQ(input_object_kind(3, false), Input_object_kind::shared);
  EXPECT_EQ(input_object_kind(2, true), Input_object_kind::generic_default);
  EXPECT_EQ(input_object_kind(2, false), Input_object_kind::unsupported);
  EXPECT_EQ(input_object_kind(4, false), Input_object_kind::unsupported);
  EXPECT_EQ(input_object_kind(0, true), Input_object_kind::unsupported);
}

TEST(AArch64Relobj, MappingSymbolNames) {
  struct Case {
    const char* name;
    char kind;
  } cases[] = {
      {"$x", 'x'}, {"$d", 'd'}, {"$x.foo", 'x'}, {"$d.1", 'd'}, {"$xy", 0},
      {"$t", 0},   {"$a", 0},   {"x", 0},        {"", 0},       {"$", 0},
  };
  for (const Case& c : cases) {
    std::string table = std::string("\0", 1) + c.name + std::string("\0", 1);
    auto* p = reinterpret_cast<const unsigned char*>(table.data());
    EXPECT_EQ(mapping_symbol_kind(p, table.size(), 1), c.kind) << c.name;
  }
  // A name that starts inside the table but is cut off by its end, and an
  // offset past the end, are not read beyond the table.
  const unsigned char cut[] = {0, '$', 'x'};
  EXPECT_EQ(mapping_symbol_kind(cut, sizeof cut, 1), 0);
  EXPECT_EQ(mapping_symbol_kind(cut, sizeof cut, 3), 0);
  EXPECT_EQ(mapping_symbol_kind(cut, sizeof cut, 0xffffffff), 0);
  const unsigned char whole[] = {'$', 'd', 0};
  EXPECT_EQ(mapping_symbol_kind(whole, sizeof whole, 0), 'd');
}

}  // namespace
}  // namespace quarry::aarch64
