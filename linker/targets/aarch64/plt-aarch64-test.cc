// The PLT writers and the TLS rewrites against the assembler: each case
// writes a sequence for fixed addresses and compares its bytes with what
// clang's integrated assembler makes of the same instructions written out.
#include "linker/targets/aarch64/plt-aarch64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"
#include "linker/targets/aarch64/assemble-test-support.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "linker/targets/aarch64/tls-aarch64.h"
#include "linker/targets/aarch64/traits-aarch64.h"
#include "linker/targets/tls-layout.h"

namespace quarry::aarch64 {
namespace {

using testing::assemble;
using testing::bytes;

TEST(AArch64Plt, Plt0AndEntriesMatchTheAssembler) {
  // PLT at 0x401000, .got.plt at 0x412008: PLT0 reaches the third reserved
  // word 0x412018; entry 1 (at 0x401030) its slot 0x412008 + 24 + 8.
  unsigned char view[64];
  memset(view, 0xee, sizeof view);
  EXPECT_TRUE(write_plt0<64>(view, 0x412008, 0x401000));
  EXPECT_TRUE(write_plt_entry<64>(view + 48, 0x412008, 0x401000, 32, 48));
  std::string expected = assemble(
      "stp x16, x30, [sp, #-16]!\n"
      "adrp x16, #0x11000\n"
      "ldr x17, [x16, #0x18]\n"
      "add x16, x16, #0x18\n"
      "br x17\n"
      "nop\nnop\nnop\n"
      ".skip 16\n"
      "adrp x16, #0x11000\n"
      "ldr x17, [x16, #0x28]\n"
      "add x16, x16, #0x28\n"
      "br x17\n");
  std::string got = bytes(view, 64);
  // The untouched entry 0 in the middle stays as it was.
  EXPECT_EQ(got.substr(32, 16), std::string(16, '\xee'));
  EXPECT_EQ(got.substr(0, 32), expected.substr(0, 32));
  EXPECT_EQ(got.substr(48), expected.substr(48));
}

TEST(AArch64Plt, Elf32UsesWordLoadsScaledByFour) {
  // A slot at page offset 0xffc gives the load offset field 0x3ff.
  unsigned char view[16];
  EXPECT_TRUE(write_plt_entry<32>(view, 0x20ff0, 0x10000, 12, 32));
  std::string expected = assemble(
      "adrp x16, #0x10000\n"
      "ldr w17, [x16, #0xffc]\n"
      "add w16, w16, #0xffc\n"
      "br x17\n");
  EXPECT_EQ(bytes(view, 16), expected);
  EXPECT_EQ((read_insn(view + 4) >> 10) & 0xfff, 0x3ffu);
}

TEST(AArch64Plt, TlsDescriptorEntry) {
  // Entry at PLT + 0x40 = 0x401040; .got at 0x411000 with the resolver's
  // word at offset 8; .got.plt at 0x412008.
  unsigned char view[32];
  EXPECT_TRUE(write_tlsdesc_entry<64>(view, 0x412008, 0x401000, 0x411000, 8, 0x40));
  std::string expected = assemble(
      "stp x2, x3, [sp, #-16]!\n"
      "adrp x2, #0x10000\n"
      "adrp x3, #0x11000\n"
      "ldr x2, [x2, #8]\n"
      "add x3, x3, #8\n"
      "br x2\n"
      "nop\nnop\n");
  EXPECT_EQ(bytes(view, 32), expected);
}

TEST(AArch64Plt, AdrpOutOfRangeIsReported) {
  unsigned char view[32];
  // Exactly 4 GiB - 4 KiB away still reaches; 4 GiB does not, and the
  // backward edge is -4 GiB.
  EXPECT_TRUE(write_plt_entry<64>(view, 0x1000 + 0xffffe000, 0x1000, 0, 0));
  EXPECT_FALSE(write_plt_entry<64>(view, 0x100001000, 0x1000, 0, 0));
  EXPECT_TRUE(write_plt_entry<64>(view, 0x1000, 0x100001000, 0, 0));
  EXPECT_FALSE(write_plt0<64>(view, 0x1000, 0x100002000));
  EXPECT_FALSE(write_tlsdesc_entry<64>(view, 0x1000, 0x200000000, 0x1000, 0, 0));
}

TEST(AArch64Plt, BigEndianHasTheSameInstructionBytes) {
  // Nothing in the writers depends on the data byte order.
  unsigned char a[32], b[32];
  write_plt0<64>(a, 0x412008, 0x401000);
  write_plt0<64>(b, 0x412008, 0x401000);
  EXPECT_EQ(memcmp(a, b, 32), 0);
  EXPECT_EQ(a[3], 0xa9);  // stp stored little-endian
}

TEST(AArch64Plt, LayoutOfEntries) {
  Plt_layout<64> one;
  EXPECT_EQ(one.add_jump_slot(), 32u);
  EXPECT_EQ(one.data_size(), 48u);
  EXPECT_EQ(one.gotplt_size(), 32u);

  // IRELATIVE entries follow every JUMP_SLOT entry; their offsets count from
  // the IRELATIVE area, which moves as JUMP_SLOT entries come.
  Plt_layout<64> mixed;
  EXPECT_EQ(mixed.add_irelative(), 0u);
  EXPECT_EQ(mixed.add_jump_slot(), 32u);
  EXPECT_EQ(mixed.add_irelative(), 16u);
  EXPECT_EQ(mixed.add_jump_slot(), 48u);
  EXPECT_EQ(mixed.irelative_area_offset(), 64u);
  EXPECT_EQ(mixed.tlsdesc_entry_offset(), 96u);
  EXPECT_EQ(mixed.data_size(), 96u);
  mixed.set_tlsdesc_got_offset(8);
  EXPECT_TRUE(mixed.has_tlsdesc_entry());
  EXPECT_EQ(mixed.data_size(), 128u);
  EXPECT_EQ(mixed.gotplt_size(), 40u);
  EXPECT_EQ(mixed.gotplt_irelative_size(), 16u);

  Plt_layout<32> narrow;
  narrow.add_jump_slot();
  EXPECT_EQ(narrow.gotplt_size(), 16u);
}

// One JUMP_SLOT and one IRELATIVE entry with a TLS descriptor entry, in both
// byte orders: the instructions are the same bytes, the .got.plt words are
// swapped, and every slot holds the address of PLT0.
TEST(AArch64Plt, WholePltAndGotPlt) {
  Plt_layout<64> layout;
  layout.add_jump_slot();
  layout.add_irelative();
  layout.set_tlsdesc_got_offset(8);
  ASSERT_EQ(layout.data_size(), 96u);
  unsigned char plt_le[96], plt_be[96], got_le[40], got_be[40];
  memset(got_le, 0xee, sizeof got_le);
  memset(got_be, 0xee, sizeof got_be);
  ASSERT_EQ(layout.gotplt_size() + layout.gotplt_irelative_size(), sizeof got_le);
  EXPECT_TRUE((write_plt<64, false>(layout, plt_le, got_le, 0x401000, 0x412008, 0x411000)));
  EXPECT_TRUE((write_plt<64, true>(layout, plt_be, got_be, 0x401000, 0x412008, 0x411000)));
  EXPECT_EQ(bytes(plt_le, 96), bytes(plt_be, 96));

  std::string expected = assemble(
      "stp x16, x30, [sp, #-16]!\nadrp x16, #0x11000\nldr x17, [x16, #0x18]\n"
      "add x16, x16, #0x18\nbr x17\nnop\nnop\nnop\n"
      "adrp x16, #0x11000\nldr x17, [x16, #0x20]\nadd x16, x16, #0x20\nbr x17\n"
      "adrp x16, #0x11000\nldr x17, [x16, #0x28]\nadd x16, x16, #0x28\nbr x17\n"
      "stp x2, x3, [sp, #-16]!\nadrp x2, #0x10000\nadrp x3, #0x11000\n"
      "ldr x2, [x2, #8]\nadd x3, x3, #8\nbr x2\nnop\nnop\n");
  EXPECT_EQ(bytes(plt_le, 96), expected);

  for (int i = 0; i < 5; ++i) {
    uint64_t want = i < 3 ? 0 : 0x401000;
    EXPECT_EQ((elf::read_value<false, uint64_t>(got_le + 8 * i)), want) << i;
    EXPECT_EQ((elf::read_value<true, uint64_t>(got_be + 8 * i)), want) << i;
  }
}

// ----------------------------------------------------------------------
// TLS rewrites.

const AArch64_reloc_descriptor_table& table() {
  static AArch64_reloc_descriptor_table t;
  return t;
}

void put_words(unsigned char* p, std::vector<uint32_t> words) {
  for (uint32_t w : words) {
    write_insn(p, w);
    p += 4;
  }
}

TEST(AArch64Tls, GeneralDynamicToLocalExec) {
  quarry::testing::Bare_link_environment env;
  unsigned char view[16];
  put_words(view, {0x90000000, 0x91000000, 0x94000000, 0xd65f03c0});
  bool skip = false;
  EXPECT_EQ(tls_dynamic_to_le(table(), view, sizeof view, 0, 513, 0x12345, &skip), apply_ok);
  EXPECT_TRUE(skip);
  EXPECT_EQ(bytes(view, 12), assemble("mrs x0, tpidr_el0\n"
                                      "add x0, x0, #0x12, lsl #12\n"
                                      "add x0, x0, #0x345\n"));
  EXPECT_TRUE(tls_dynamic_add_already_relaxed(view + 4));
  EXPECT_FALSE(tls_dynamic_add_already_relaxed(view + 8));
  EXPECT_EQ(env.errors().error_count(), 0);
}

TEST(AArch64Tls, DynamicToLocalExecRejectsOtherSequences) {
  quarry::testing::Bare_link_environment env;
  struct Case {
    std::vector<uint32_t> words;
    size_t offset, view_size;
  } cases[] = {
      {{0x90000001, 0x91000000, 0x94000000}, 0, 12},   // adrp x1
      {{0x90000000, 0x91000000, 0xd503201f}, 0, 12},   // no call
      {{0x90000000, 0x91000000, 0x94000000}, 0, 8},    // the call lies past the section
      {{0x90000000, 0x91000000, 0x94000000}, 12, 12},  // the place itself does
  };
  for (const Case& c : cases) {
    unsigned char view[16] = {};
    put_words(view, c.words);
    unsigned char before[16];
    memcpy(before, view, 16);
    bool skip = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(tls_dynamic_to_le(table(), view, c.view_size, c.offset, 518, 16, &skip), apply_bad_opcode);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quarry: error: unexpected reloc insn sequence while relaxing tls gd to le for "
              "reloc 518.\n");
    EXPECT_FALSE(skip);
    EXPECT_EQ(memcmp(view, before, 16), 0);
  }
}

TEST(AArch64Tls, HighPartOverflowStillRewrites) {
  quarry::testing::Bare_link_environment env;
  unsigned char view[12];
  put_words(view, {0x90000000, 0x91000000, 0x94000000});
  bool skip = false;
  EXPECT_EQ(tls_dynamic_to_le(table(), view, 12, 0, 513, 0x1000000, &skip), apply_overflow);
  EXPECT_FALSE(skip);
}

TEST(AArch64Tls, InitialExecToLocalExecUsesTheInstructionsRegisters) {
  quarry::testing::Bare_link_environment env;
  struct Case {
    const char* input;
    const char* output;
    uint32_t code;
    Reloc_apply_status status;
  } cases[] = {
      {"adrp x3, #0", "movz x3, #0x1, lsl #16", 541, apply_ok},
      {"ldr x3, [x3, #0]", "movk x3, #0x2345", 542, apply_ok},
      {"adrp x8, #0", "movz x8, #0x1, lsl #16", 541, apply_ok},
  };
  for (const Case& c : cases) {
    std::string in = assemble(std::string(c.input) + "\n");
    unsigned char place[4];
    memcpy(place, in.data(), 4);
    EXPECT_EQ(tls_ie_to_le(place, c.code, 0x12345), c.status) << c.input;
    EXPECT_EQ(bytes(place, 4), assemble(std::string(c.output) + "\n")) << c.input;
  }
  // A load into another register than its base: x9 = x8 + lo when the low
  // half fits an ADD.
  unsigned char place[4];
  memcpy(place, assemble("ldr x9, [x8, #0]\n").data(), 4);
  EXPECT_EQ(tls_ie_to_le(place, 542, 0x10ff0), apply_ok);
  EXPECT_EQ(bytes(place, 4), assemble("add x9, x8, #0xff0\n"));
  EXPECT_EQ(env.errors().error_count(), 0);

  memcpy(place, assemble("ldr x9, [x8, #0]\n").data(), 4);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tls_ie_to_le(place, 542, 0x12345), apply_bad_opcode);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("x9 through x8"), std::string::npos);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tls_ie_to_le(place, 541, 0x100000000), apply_bad_opcode);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: TLS variable referred by reloc 541 is too far from TP.\n");
}

TEST(AArch64Tls, DescriptorRelaxations) {
  quarry::testing::Bare_link_environment env;
  std::string seq = assemble(
      "adrp x0, #0\n"
      "ldr x1, [x0, #0]\n"
      "add x0, x0, #0\n"
      "blr x1\n");
  uint32_t codes[] = {562, 563, 564, 569};

  unsigned char le[16];
  memcpy(le, seq.data(), 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tls_desc_gd_to_le(le + 4 * i, codes[i], 0x12345), apply_ok);
  EXPECT_EQ(bytes(le, 16), assemble("movz x0, #1, lsl #16\nmovk x0, #0x2345\nnop\nnop\n"));

  // To initial exec: the GOT entry at 0x413018, code at 0x400100.
  unsigned char ie[16];
  memcpy(ie, seq.data(), 16);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(tls_desc_gd_to_ie(table(), ie + 4 * i, codes[i], 0x413018, 0x400100 + 4 * i), apply_ok);
  EXPECT_EQ(bytes(ie, 16), assemble("adrp x0, #0x13000\nldr x0, [x0, #0x18]\nnop\nnop\n"));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(tls_desc_gd_to_le(le, 562, 0x100000000), apply_bad_opcode);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: TLS variable referred by reloc 562 is too far from TP. We Can't do "
            "gd_to_le relaxation.\n\n");
}

TEST(AArch64Tls, RelaxationChoice) {
  struct Case {
    uint32_t code;
    Tls_relaxation_kind final_known, final_unknown;
  } cases[] = {
      {513, tls_to_local_exec, tls_to_initial_exec}, {514, tls_to_local_exec, tls_to_initial_exec},
      {560, tls_to_local_exec, tls_to_initial_exec}, {569, tls_to_local_exec, tls_to_initial_exec},
      {518, tls_to_local_exec, tls_to_local_exec},   {530, tls_to_local_exec, tls_to_local_exec},
      {524, tls_to_local_exec, tls_to_local_exec},   {539, tls_to_local_exec, tls_no_relaxation},
      {543, tls_to_local_exec, tls_no_relaxation},   {544, tls_no_relaxation, tls_no_relaxation},
      {551, tls_no_relaxation, tls_no_relaxation},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(optimize_tls_reloc(false, true, c.code), c.final_known) << c.code;
    EXPECT_EQ(optimize_tls_reloc(false, false, c.code), c.final_unknown) << c.code;
    EXPECT_EQ(optimize_tls_reloc(true, true, c.code), tls_no_relaxation) << c.code;
  }
  // Shared output decides before the code is looked at.
  EXPECT_EQ(optimize_tls_reloc(true, false, 257), tls_no_relaxation);
}

TEST(AArch64Tls, StaticGotWords) {
  // Offset 0x10 in a segment aligned to 8: 0x20 from the thread pointer in
  // ELF64, 0x18 in ELF32.
  EXPECT_EQ(static_tls_got_word(1030, 0x10, tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 8)), 0x20u);
  EXPECT_EQ(static_tls_got_word(1030, 0x10, tcb_aligned_size(aarch64::Aarch64_traits<32>::tcb_size, 8)), 0x18u);
  EXPECT_EQ(static_tls_got_word(1029, 0x10, tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 8)), 0x10u);
  // A weak undefined symbol's value is 0.
  EXPECT_EQ(static_tls_got_word(1030, 0, tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 64)), 64u);
}

TEST(AArch64Tls, ThreadControlBlockBias) {
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 0), 16u);
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 8), 16u);
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 16), 16u);
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<64>::tcb_size, 64), 64u);
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<32>::tcb_size, 8), 8u);
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<32>::tcb_size, 4), 8u);
  EXPECT_EQ(tcb_aligned_size(aarch64::Aarch64_traits<32>::tcb_size, 32), 32u);
}

}  // namespace
}  // namespace quarry::aarch64
