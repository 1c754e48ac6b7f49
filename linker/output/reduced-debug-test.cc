// --strip-debug-non-line: .debug_abbrev and .debug_info reduced to the
// compile-unit entries, on hand-made tables where the bytes matter, on a
// unit clang writes, and the cases that leave both sections whole.
#include "linker/output/reduced-debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/output/output-test-support.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Two tables, at 0 and at 0x40 (the gap is empty tables): each has a
// compile unit with code 1; the first also a subprogram.
Bytes two_tables() {
  Bytes first = {1, 0x11, 1, 0x03, 0x08, 0, 0, 2, 0x2e, 0, 0x03, 0x08, 0, 0, 0};
  first.resize(0x40, 0);
  return first + Bytes{1, 0x11, 1, 0x03, 0x08, 0x10, 0x17, 0, 0, 0};
}

// A 32-bit unit header of version VERSION with its abbreviation offset.
Bytes unit(uint16_t version, uint32_t abbrev, const Bytes& dies) {
  uint32_t length = static_cast<uint32_t>(7 + dies.size());
  Bytes b = {static_cast<unsigned char>(length),
             static_cast<unsigned char>(length >> 8),
             0,
             0,
             static_cast<unsigned char>(version),
             0,
             static_cast<unsigned char>(abbrev),
             static_cast<unsigned char>(abbrev >> 8),
             0,
             0,
             8};
  return b + dies;
}

TEST(ReducedDebug, CompileUnitsOfTwoTablesRenumberedIntoOne) {
  testing::Link_environment env;
  Bytes abbrev = two_tables();
  Bytes reduced;
  Reduced_abbrev_map map;
  uint32_t count = 0;
  ASSERT_TRUE(reduce_debug_abbrev(abbrev.data(), abbrev.size(), &reduced, &map, &count));
  EXPECT_EQ(reduced, (Bytes{1, 0x11, 0, 0x03, 0x08, 0, 0, 2, 0x11, 0, 0x03, 0x08, 0x10, 0x17, 0, 0, 0}));
  EXPECT_EQ(count, 2u);

  // The first unit's compile unit has a subprogram child; it goes.
  Bytes info = unit(4, 0, {1, 'a', 0, 2, 'f', 0, 0}) + unit(4, 0x40, {1, 'b', 0, 0x10, 0x20, 0x30, 0x40, 0});
  Bytes out;
  ASSERT_TRUE(reduce_debug_info<false>(info.data(), info.size(), reduced, map, &out));
  EXPECT_EQ(out, unit(4, 0, {1, 'a', 0}) + unit(4, 0, {2, 'b', 0, 0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(env.errors().warning_count(), 0);

  // An empty table section is one end byte.
  Bytes empty_out;
  Reduced_abbrev_map empty_map;
  count = 0;
  ASSERT_TRUE(reduce_debug_abbrev(nullptr, 0, &empty_out, &empty_map, &count));
  EXPECT_EQ(empty_out, Bytes{0});
}

TEST(ReducedDebug, SixtyFourBitUnitKeepsTheTwelveByteLength) {
  testing::Link_environment env;
  Bytes abbrev = {1, 0x11, 1, 0x10, 0x17, 0, 0, 0};
  Bytes reduced;
  Reduced_abbrev_map map;
  uint32_t count = 0;
  ASSERT_TRUE(reduce_debug_abbrev(abbrev.data(), abbrev.size(), &reduced, &map, &count));
  // 0xffffffff, length 8 bytes, version, abbreviation offset 8 bytes,
  // address size, then the entry: a section offset of 8 bytes and a child.
  Bytes info = {0xff, 0xff, 0xff, 0xff, 21, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0,
                0,    0,    0,    0,    0,  8, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  Bytes out;
  ASSERT_TRUE(reduce_debug_info<false>(info.data(), info.size(), reduced, map, &out));
  EXPECT_EQ(out, (Bytes{0xff, 0xff, 0xff, 0xff, 20, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                        0,    0,    0,    0,    0,  0, 8, 1, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Input the reduction cannot read: the warning, and false.
TEST(ReducedDebug, UnreadableInputLeavesTheSectionWhole) {
  struct Case {
    const char* name;
    Bytes abbrev;
    Bytes info;  // empty: only the abbreviations are reduced
    const char* warning;
  };
  const Bytes cu_abbrev = {1, 0x11, 1, 0x03, 0x08, 0, 0, 0};
  const Case cases[] = {
      {"table without its zero code",
       {1, 0x11, 0, 0x03, 0x08, 0, 0},
       {},
       "Debug abbreviations extend beyond .debug_abbrev section; failed to reduce debug "
       "abbreviations"},
      {"attribute list cut short", {1, 0x11, 0, 0x03}, {}, "Debug abbreviations extend beyond .debug_abbrev section"},
      {"padded zero code", {0x80, 0x00}, {}, "Debug abbreviations extend beyond"},
      {"a form the reduction does not skip",
       {1, 0x11, 0, 0x03, 0x1a, 0, 0, 0},
       unit(4, 0, {1, 5}),
       "Invalid DIE in debug info; failed to reduce debug info"},
      {"string running past the unit", cu_abbrev, unit(4, 0, {1, 'a', 'b'}), "Invalid DIE in debug info"},
      {"first entry not a compile unit",
       {1, 0x2e, 0, 0x03, 0x08, 0, 0, 0},
       unit(4, 0, {1, 'a', 0}),
       "Invalid DIE in debug info"},
      {"DWARF 5 unit header", cu_abbrev, unit(5, 0, {1, 'a', 0}), "Debug info unit of version 5 is not reduced"},
      {"unit header past the end",
       cu_abbrev,
       {20, 0, 0, 0, 4, 0},
       "Debug info extends beyond .debug_info section; failed to reduce debug info"},
      {"unit length past the end",
       cu_abbrev,
       {40, 0, 0, 0, 4, 0, 0, 0, 0, 0, 8, 1, 'a', 0},
       "Debug info extends beyond .debug_info section"},
      {"huge 64-bit unit",
       cu_abbrev,
       {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8},
       "Extremely large compile unit in debug info; failed to reduce debug info"},
      {"64-bit unit header past the end",
       cu_abbrev,
       {0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0},
       "Debug info extends beyond .debug_info section;failed to reduce debug info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Link_environment env;
    Bytes reduced, out;
    Reduced_abbrev_map map;
    uint32_t count = 0;
    ::testing::internal::CaptureStderr();
    bool abbrev_ok = reduce_debug_abbrev(c.abbrev.data(), c.abbrev.size(), &reduced, &map, &count);
    bool info_ok = true;
    if (abbrev_ok && !c.info.empty())
      info_ok = reduce_debug_info<false>(c.info.data(), c.info.size(), reduced, map, &out);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(abbrev_ok && info_ok);
    EXPECT_EQ(abbrev_ok, !c.info.empty());
    EXPECT_NE(err.find(c.warning), std::string::npos) << err;
    EXPECT_EQ(env.errors().warning_count(), 1);
  }
}

// The sections: both are reduced together or neither is. Their contents
// come from the post-processing buffer as the relocated inputs leave it.
struct Reduced_pair {
  Reduced_pair(const Bytes& abbrev_bytes, const Bytes& info_bytes)
      : abbrev(".debug_abbrev", elf::SHT_PROGBITS, 0), info(".debug_info", elf::SHT_PROGBITS, 0) {
    install_target(find_target_by_format_name("elf64-littletest"));
    info.set_abbreviations(&abbrev);
    abbrev.set_info(&info);
    abbrev.append_section_data(
        testing::kept_for_the_link(new Output_data_const(abbrev_bytes.data(), abbrev_bytes.size(), 1)));
    info.append_section_data(
        testing::kept_for_the_link(new Output_data_const(info_bytes.data(), info_bytes.size(), 1)));
    abbrev.create_postprocessing_buffer();
    info.create_postprocessing_buffer();
  }
  testing::Link_environment env;
  Output_reduced_debug_abbrev_section abbrev;
  Output_reduced_debug_info_section info;
};

TEST(ReducedDebug, SectionsAreReducedTogetherOrNotAtAll) {
  Bytes abbrev = two_tables();
  Bytes good = unit(4, 0, {1, 'a', 0, 2, 'f', 0, 0});
  {
    Reduced_pair pair(abbrev, good);
    pair.abbrev.finalize_data_size();
    pair.info.finalize_data_size();
    EXPECT_EQ(pair.abbrev.data_size(), 17u);
    EXPECT_EQ(pair.info.data_size(), 14u);
  }
  // The units cannot be read: the table they use stays too, whichever of
  // the two is sized first.
  Bytes bad = unit(5, 0, {1, 'a', 0});
  for (bool abbrev_first : {true, false}) {
    SCOPED_TRACE(abbrev_first);
    Reduced_pair pair(abbrev, bad);
    ::testing::internal::CaptureStderr();
    if (abbrev_first) pair.abbrev.finalize_data_size();
    pair.info.finalize_data_size();
    pair.abbrev.finalize_data_size();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pair.abbrev.data_size(), abbrev.size());
    EXPECT_EQ(pair.info.data_size(), bad.size());
  }
  // The table cannot be read: the units are not rewritten against it.
  {
    Bytes broken = {1, 0x11, 0, 0x03, 0x08, 0, 0};
    Reduced_pair pair(broken, good);
    ::testing::internal::CaptureStderr();
    pair.info.finalize_data_size();
    pair.abbrev.finalize_data_size();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pair.abbrev.data_size(), broken.size());
    EXPECT_EQ(pair.info.data_size(), good.size());
    EXPECT_EQ(pair.env.errors().warning_count(), 1) << err;
  }
}

// A DWARF 4 unit as clang writes it reduces to its compile-unit entry.
TEST(ReducedDebug, ClangDwarfFourUnit) {
  test_support::Temp_dir dir;
  std::string path = test_support::compile_fixture(
      dir, "aarch64-linux-gnu", test_support::Lang::c,
      "struct point { int x, y; };\nint area(struct point p) { return p.x * p.y; }\n", "dwarf4", {"-gdwarf-4"});
  testing::Link_environment env;
  testing::Test_task task;
  testing::Read_object read(path, &task);
  ASSERT_NE(read.object, nullptr);
  uint64_t abbrev_length = 0, info_length = 0;
  const unsigned char* abbrev = read.object->section_contents(read.section(".debug_abbrev"), &abbrev_length, false);
  const unsigned char* info = read.object->section_contents(read.section(".debug_info"), &info_length, false);
  ASSERT_NE(abbrev, nullptr);
  ASSERT_NE(info, nullptr);
  Bytes reduced, out;
  Reduced_abbrev_map map;
  uint32_t count = 0;
  ASSERT_TRUE(reduce_debug_abbrev(abbrev, abbrev_length, &reduced, &map, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(reduce_debug_info<false>(info, info_length, reduced, map, &out));
  ASSERT_GE(out.size(), 12u);
  EXPECT_LT(out.size(), info_length);
  uint32_t length = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
  EXPECT_EQ(length + 4, out.size());  // one unit
  EXPECT_EQ(out[4], 4);
  EXPECT_EQ(out[11], 1);  // the new code of the compile unit
  EXPECT_EQ(env.errors().warning_count(), 0);

  // Every byte of both sections damaged in turn: a reduction or a
  // warning, and no read outside the bytes (the sanitizer builds check).
  Bytes abbrev_copy(abbrev, abbrev + abbrev_length), info_copy(info, info + info_length);
  ::testing::internal::CaptureStderr();
  for (int which = 0; which < 2; ++which) {
    Bytes& target = which == 0 ? abbrev_copy : info_copy;
    for (size_t at = 0; at < target.size(); ++at) {
      unsigned char saved = target[at];
      for (unsigned char value : {0x00, 0xff, 0x80}) {
        target[at] = value;
        Bytes r, o;
        Reduced_abbrev_map m;
        uint32_t n = 0;
        if (reduce_debug_abbrev(abbrev_copy.data(), abbrev_copy.size(), &r, &m, &n))
          reduce_debug_info<false>(info_copy.data(), info_copy.size(), r, m, &o);
      }
      target[at] = saved;
    }
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace quarry
