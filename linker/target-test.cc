// The defaults of the target base classes.
#include "linker/target.h"

#include <gtest/gtest.h>

#include <string>

#include "linker/errors.h"
#include "linker/parameters.h"
#include "linker/target-select.h"
#include "linker/test-target.h"

namespace quarry {
namespace {

// Hands out the object the lookup returns, not a copy, so a setting made through it can outlast
// the test that made it.
Target& little() {
  Target* t = find_target_by_format_name("elf64-littletest");
  internal_assert(t != nullptr);
  return *t;
}

TEST(Target, LocalLabels) {
  // The prefixes that count are ".L", ".." and "_.L_", and a bare prefix is enough. "_.L" fails
  // for want of its last underscore, "_L_x" for want of the dot.
  struct Case {
    const char* name;
    bool local;
  } cases[] = {{".L123", true}, {"..x", true}, {"_.L_x", true}, {"_.L_", true},
               {"_.L", false},  {".x", false},  {"L1", false},   {"_L_x", false},
               {"", false},     {".", false}};
  for (const Case& c : cases) EXPECT_EQ(little().do_local_label_check(c.name), c.local) << c.name;
}

TEST(Target, SectionsThatMayHoldCodePointers) {
  // Vtables (_ZTV) and construction vtables (_ZTC) are ruled out only by the full section name:
  // plain ".rodata" may hold code pointers, and so may type information (_ZTI).
  struct Case {
    const char* name;
    bool may_hold;
  } cases[] = {{".rodata._ZTV3Foo", false}, {".data.rel.ro._ZTV3Foo", false},
               {".rodata._ZTC3Foo", false}, {".data.rel.ro._ZTC3Foo", false},
               {".eh_frame", false},        {".eh_frame_hdr", false},
               {".data.rel.ro", true},      {".rodata", true},
               {".text", true},             {".rodata._ZTI3Foo", true}};
  for (const Case& c : cases)
    EXPECT_EQ(little().section_may_hold_code_pointers(c.name), c.may_hold) << c.name;
}

TEST(Target, AdjustElfHeaderWritesOsAbiOnlyWhenSet) {
  Target& t = little();
  unsigned char header[64] = {};
  t.do_adjust_elf_header(header, 7);  // osabi 0: any length, nothing written
  for (unsigned char b : header) EXPECT_EQ(b, 0);
  t.set_osabi(9);
  // Once an OS ABI is set the length matters: 64 is the size of an ELF64 header, and the value
  // lands in byte 7, EI_OSABI. The 52 tried below is the size of an ELF32 header.
  t.do_adjust_elf_header(header, 64);
  EXPECT_EQ(header[7], 9);
  EXPECT_EXIT(t.do_adjust_elf_header(header, 52), ::testing::ExitedWithCode(1),
              "internal error in do_adjust_elf_header");
  // Later users of the same target expect the zero that this test began with.
  t.set_osabi(0);
}

TEST(Target, ViewHelpersCheckTheirBounds) {
  Target& t = little();
  unsigned char view[8];
  memset(view, 0xaa, sizeof view);
  t.set_view_to_nop(view, sizeof view, 2, 4);  // no code fill: zeros
  // Offset 2 and length 4 cover bytes 2 to 5; the neighbours on both sides must keep 0xaa.
  const unsigned char expected[8] = {0xaa, 0xaa, 0, 0, 0, 0, 0xaa, 0xaa};
  EXPECT_EQ(memcmp(view, expected, 8), 0);
  EXPECT_TRUE(t.view_matches_bytes(view, 8, 2, "\0\0\0\0", 4));
  // Bytes 6 and 7 do match, but 6 + 3 = 9 runs past the 8-byte view, so the answer is false rather
  // than an exit.
  EXPECT_FALSE(t.view_matches_bytes(view, 8, 6, "\xaa\xaa\xaa", 3));
  EXPECT_FALSE(t.view_matches_bytes(view, 8, -1, "\xaa", 1));
  // An empty range that starts right at the end still lies within the view.
  EXPECT_TRUE(t.view_matches_bytes(view, 8, 8, "", 0));
  EXPECT_EXIT(t.set_view_to_nop(view, 8, 5, 4), ::testing::ExitedWithCode(1),
              "internal error in set_view_to_nop");
  EXPECT_EXIT(t.set_view_to_nop(view, 8, -1, 1), ::testing::ExitedWithCode(1),
              "internal error in set_view_to_nop");
}

TEST(Target, FeatureDefaultsFailLoudly) {
  Target& t = little();
  EXPECT_EXIT(t.do_code_fill(4), ::testing::ExitedWithCode(1), "internal error in do_code_fill");
  EXPECT_EXIT(t.do_ehframe_datarel_base(), ::testing::ExitedWithCode(1),
              "internal error in do_ehframe_datarel_base");
  EXPECT_EQ(t.do_attribute_write_order(5), 5);
  EXPECT_FALSE(t.do_supports_safe_folding_checks());
}

class Mismatched_target : public Sized_target<32, false> {
 public:
  Mismatched_target(const Target_properties* p) : Sized_target<32, false>(p) {}
};

TEST(Target, SizedTargetChecksItsProperties) {
  const Target_properties& p = little().properties();  // 64-bit little-endian
  // EXPECT_EXIT runs the constructor in a child process, so the exit does not end the test run.
  EXPECT_EXIT(Mismatched_target{&p}, ::testing::ExitedWithCode(1),
              "quarry: internal error in Sized_target, at .*target.cc:[0-9]+\n");
}

TEST(Target, SplitStackErrorIsReportedOnce) {
  Link_parameters parameters;
  Link_parameters* saved = link_params;
  link_params = &parameters;
  Error_reporter errors("quarry");
  install_error_reporter(&errors);
  ::testing::internal::CaptureStderr();
  little().report_missing_split_stack_support("a.o");
  little().report_missing_split_stack_support("b.o");
  std::string err = ::testing::internal::GetCapturedStderr();
  // The second call, for b.o, adds neither text nor to the error count.
  EXPECT_EQ(err, "quarry: error: linker does not include stack split support required by a.o\n");
  EXPECT_EQ(errors.error_count(), 1);
  // The parameters live on this test's stack, so the global must stop pointing at them before the
  // body ends.
  link_params = saved;
}

}  // namespace
}  // namespace quarry
