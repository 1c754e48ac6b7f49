// The defaults of the target base classes.
#include "linker/base/target.h"

#include <gtest/gtest.h>

#include <string>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/targets/test/test-target.h"

namespace quarry {
namespace {

// Checks the behaviour that target classes inherit when a back end overrides nothing, using the
// test back end's targets looked up by format name. Most tests go through this helper, which stops
// on an internal error if the name is not registered. The selectors create their targets on first
// use and the tests share them, so a test that changes target state has to put it back. Checks
// expected to end the process run in a child through EXPECT_EXIT, and the parent carries on with
// its state unchanged.
Target& little() {
  Target* t = find_target_by_format_name("elf64-littletest");
  internal_assert(t != nullptr);
  return *t;
}

// The accepted names start with ".L", ".." or "_.L_". "_.L" fails for want of its last underscore,
// and the empty and one-character names check that short input is simply not local.
TEST(Target, LocalLabels) {
  struct Case {
    const char* name;
    bool local;
  } cases[] = {{".L123", true}, {"..x", true}, {"_.L_x", true}, {"_.L_", true}, {"_.L", false},
               {".x", false},   {"L1", false}, {"_L_x", false}, {"", false},    {".", false}};
  for (const Case& c : cases) EXPECT_EQ(little().do_local_label_check(c.name), c.local) << c.name;
}

// Vtables (_ZTV) and construction vtables (_ZTC) are excluded in both read-only section families,
// while typeinfo (_ZTI) under the same ".rodata." prefix still counts as a possible holder.
TEST(Target, SectionsThatMayHoldCodePointers) {
  struct Case {
    const char* name;
    bool may_hold;
  } cases[] = {{".rodata._ZTV3Foo", false},
               {".data.rel.ro._ZTV3Foo", false},
               {".rodata._ZTC3Foo", false},
               {".data.rel.ro._ZTC3Foo", false},
               {".eh_frame", false},
               {".eh_frame_hdr", false},
               {".data.rel.ro", true},
               {".rodata", true},
               {".text", true},
               {".rodata._ZTI3Foo", true}};
  for (const Case& c : cases) EXPECT_EQ(little().section_may_hold_code_pointers(c.name), c.may_hold) << c.name;
}

TEST(Target, AdjustElfHeaderWritesOsAbiOnlyWhenSet) {
  Target& t = little();
  unsigned char header[64] = {};
  t.do_adjust_elf_header(header, 7);  // osabi 0: any length, nothing written
  for (unsigned char b : header) EXPECT_EQ(b, 0);
  t.set_osabi(9);
  t.do_adjust_elf_header(header, 64);
  EXPECT_EQ(header[7], 9);
  // 52 bytes is the size of an ELF32 header; with an OS ABI set, this 64-bit target insists on the
  // 64 bytes of its own class.
  EXPECT_EXIT(t.do_adjust_elf_header(header, 52), ::testing::ExitedWithCode(1),
              "internal error in do_adjust_elf_header");
  // Back to zero, because later users of the shared target would otherwise have 9 written into
  // their headers.
  t.set_osabi(0);
}

TEST(Target, ViewHelpersCheckTheirBounds) {
  Target& t = little();
  unsigned char view[8];
  memset(view, 0xaa, sizeof view);
  t.set_view_to_nop(view, sizeof view, 2, 4);  // no code fill: zeros
  const unsigned char expected[8] = {0xaa, 0xaa, 0, 0, 0, 0, 0xaa, 0xaa};
  EXPECT_EQ(memcmp(view, expected, 8), 0);
  // The length is passed separately since the pattern consists of NUL bytes, which a string length
  // would count as none.
  EXPECT_TRUE(t.view_matches_bytes(view, 8, 2, "\0\0\0\0", 4));
  // Bytes 6 and 7 do match, but 6 + 3 = 9 runs past the 8-byte view, so the answer is false rather
  // than an error.
  EXPECT_FALSE(t.view_matches_bytes(view, 8, 6, "\xaa\xaa\xaa", 3));
  EXPECT_FALSE(t.view_matches_bytes(view, 8, -1, "\xaa", 1));
  // An empty range starting exactly at the end is still inside the view.
  EXPECT_TRUE(t.view_matches_bytes(view, 8, 8, "", 0));
  // Writing is stricter than matching: 5 + 4 = 9 exceeds 8 and ends the link.
  EXPECT_EXIT(t.set_view_to_nop(view, 8, 5, 4), ::testing::ExitedWithCode(1), "internal error in set_view_to_nop");
  EXPECT_EXIT(t.set_view_to_nop(view, 8, -1, 1), ::testing::ExitedWithCode(1), "internal error in set_view_to_nop");
}

TEST(Target, FeatureDefaultsFailLoudly) {
  Target& t = little();
  EXPECT_EXIT(t.do_code_fill(4), ::testing::ExitedWithCode(1), "internal error in do_code_fill");
  EXPECT_EXIT(t.do_ehframe_datarel_base(), ::testing::ExitedWithCode(1), "internal error in do_ehframe_datarel_base");
  EXPECT_EQ(t.do_attribute_write_order(5), 5);
  EXPECT_FALSE(t.do_supports_safe_folding_checks());
}

TEST(Target, RelocationSymbolIndex) {
  // ELF64 little-endian RELA: r_offset, r_info = (7 << 32) | 257.
  const unsigned char rela64_le[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 7, 0, 0, 0};
  // ELF64 big-endian: r_info = (0x010203 << 32) | 5.
  const unsigned char rela64_be[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 5};
  // ELF32 little-endian REL: r_info = (0x1234 << 8) | 2.
  const unsigned char rel32_le[8] = {0, 0, 0, 0, 2, 0x34, 0x12, 0};
  using Little64 = Sized_target<64, false>;
  using Big64 = Sized_target<64, true>;
  using Little32 = Sized_target<32, false>;
  // The type 257 fills more than one byte, so taking the symbol with ELF32's shift of 8 would not
  // give 7.
  EXPECT_EQ(static_cast<Little64&>(little()).do_reloc_info_symbol(rela64_le), 7u);
  Target* big = find_target_by_format_name("elf64-bigtest");
  EXPECT_EQ(static_cast<Big64*>(big)->do_reloc_info_symbol(rela64_be), 0x010203u);
  Target* narrow = find_target_by_format_name("elf32-littletest");
  // The info word reads 0x00123402; shifting out the 8-bit type 0x02 leaves 0x1234.
  EXPECT_EQ(static_cast<Little32*>(narrow)->do_reloc_info_symbol(rel32_le), 0x1234u);
}

class Mismatched_target : public Sized_target<32, false> {
 public:
  Mismatched_target(const Target_properties* p) : Sized_target<32, false>(p) {}
};

TEST(Target, SizedTargetChecksItsProperties) {
  const Target_properties& p = little().properties();  // 64-bit little-endian
  // The 32-bit base class receives 64-bit properties, so construction itself must fail.
  EXPECT_EXIT(Mismatched_target{&p}, ::testing::ExitedWithCode(1),
              "quarry: internal error in Sized_target, at .*target.cc:[0-9]+\n");
}

TEST(Target, SplitStackErrorIsReportedOnce) {
  testing::Bare_link_environment env;
  Error_reporter& errors = env.errors();
  ::testing::internal::CaptureStderr();
  little().report_missing_split_stack_support("a.o");
  little().report_missing_split_stack_support("b.o");
  std::string err = ::testing::internal::GetCapturedStderr();
  // The whole output is compared, so a second message naming b.o would fail here as well as in the
  // count.
  EXPECT_EQ(err, "quarry: error: linker does not include stack split support required by a.o\n");
  EXPECT_EQ(errors.error_count(), 1);
}

}  // namespace
}  // namespace quarry
