// Applying static and TLS relocations by their values: the data words in
// both byte orders, each instruction form against the assembler's encoding,
// the range edges that decide an overflow, and the TLS forms with and
// without relaxation.
#include "linker/targets/aarch64/reloc-values-aarch64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linker/options/test-environment.h"
#include "linker/targets/aarch64/assemble-test-support.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/traits-aarch64.h"
#include "linker/targets/tls-layout.h"

namespace quarry::aarch64 {
namespace {

using testing::assemble;
using testing::bytes;

// Constructed on the first call and shared by the tests after that. The class deletes its copy
// operations, so callers get a reference, and the row pointers taken from the table stay usable
// because the static outlives the test that asked for them.
const AArch64_reloc_descriptor_table& table() {
  static AArch64_reloc_descriptor_table t;
  return t;
}

// The result goes straight into the apply functions with no null check here, so a code added to a
// case list must have a row in the table.
const AArch64_reloc_descriptor* row(uint32_t code) { return table().find_descriptor(code); }

// Codes 257 to 259 store S+A in 8, 4 and 2 bytes; 260 to 262 store S+A minus the place in the same
// widths. A 4-byte absolute word takes signed and unsigned values alike, from -0x80000000 up to
// 0xffffffff, and 0x100000000 is the first to overflow. For code 261, 0x1000 - 0x80002000 is
// -0x80001000, just under the signed limit.
TEST(AArch64Apply, DataWordsFollowTheOutputByteOrder) {
  struct Case {
    uint32_t code;
    uint64_t s_plus_a, place;
    size_t width;
    // Checked on overflow too, since the truncated value is still written: -0x80001000 leaves
    // 0x7ffff000 in its 4 bytes.
    uint64_t stored;
    Reloc_apply_status status;
  } cases[] = {
      {257, 0x1122334455667788, 0, 8, 0x1122334455667788, apply_ok},
      {258, 0xffffffff, 0, 4, 0xffffffff, apply_ok},
      {258, static_cast<uint64_t>(-0x80000000ll), 0, 4, 0x80000000, apply_ok},
      {258, 0x100000000, 0, 4, 0, apply_overflow},
      {259, 0x10000, 0, 2, 0, apply_overflow},
      {260, 0x1000, 0x2000, 8, static_cast<uint64_t>(-0x1000ll), apply_ok},
      {261, 0x1000, 0x2000, 4, 0xfffff000, apply_ok},
      {261, 0x1000, 0x80002000, 4, 0x7ffff000, apply_overflow},
      {262, 0x10, 0x20, 2, 0xfff0, apply_ok},
  };
  for (const Case& c : cases) {
    for (bool big : {false, true}) {
      unsigned char place[8];
      // The fill makes stray writes visible: a byte the relocation should not touch must still
      // read 0xaa afterwards.
      memset(place, 0xaa, sizeof place);
      Reloc_values v;
      v.s_plus_a = c.s_plus_a;
      v.place = c.place;
      Reloc_apply_status status = big ? apply_static_relocation<true>(row(c.code), place, v)
                                      : apply_static_relocation<false>(row(c.code), place, v);
      EXPECT_EQ(status, c.status) << c.code;
      uint64_t stored = 0;
      for (size_t i = 0; i < c.width; ++i) {
        // Rebuilds the number independently of the host's byte order. With a width of 4, byte 0 is
        // shifted by 24 for big-endian output and by 0 for little-endian.
        unsigned shift = big ? 8 * (c.width - 1 - i) : 8 * i;
        stored |= uint64_t{place[i]} << shift;
      }
      // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined. Width 2 gives
      // 0xffff.
      uint64_t mask = c.width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * c.width)) - 1;
      EXPECT_EQ(stored, c.stored & mask) << c.code << (big ? " big" : " little");
      // Looks at the byte just past the field. An 8-byte field fills the array, so there is no
      // such byte to read.
      if (c.width < 8) EXPECT_EQ(place[c.width], 0xaa) << c.code;
    }
  }
}

// The value 0x1234 fits the three widths, so an ordinary application would succeed and change the
// bytes. The unchanged fill therefore shows that the flag suppresses the write while the status
// stays apply_ok.
TEST(AArch64Apply, DynamicallyRelocatedDataIsLeftAlone) {
  for (uint32_t code : {257u, 258u, 259u}) {
    unsigned char place[8];
    memset(place, 0xaa, sizeof place);
    Reloc_values v;
    v.s_plus_a = 0x1234;
    v.leave_data_place = true;
    EXPECT_EQ(apply_static_relocation<false>(row(code), place, v), apply_ok);
    EXPECT_EQ(bytes(place, 8), std::string(8, '\xaa'));
  }
}

// An instruction relocation: the word before, the values, and the word the
// assembler makes of the intended instruction.
struct Insn_case {
  const char* before;
  uint32_t code;
  uint64_t s_plus_a, place;
  // Null when the resulting word is not compared, as in the overflow cases, where the status is
  // what matters.
  const char* after;
  Reloc_apply_status status;
};

// BASE supplies the values shared by a whole list, such as the GOT fields. S+A and the place are
// overwritten from each case, so setting them in BASE has no effect.
void check_insn_cases(const Insn_case* cases, size_t count, Reloc_values base = {}) {
  for (size_t i = 0; i < count; ++i) {
    const Insn_case& c = cases[i];
    std::string in = assemble(std::string(c.before) + "\n");
    unsigned char place[4];
    // Copies one instruction word, so the text in BEFORE must assemble to at least 4 bytes, and
    // anything after the first instruction is ignored.
    memcpy(place, in.data(), 4);
    Reloc_values v = base;
    v.s_plus_a = c.s_plus_a;
    v.place = c.place;
    EXPECT_EQ(apply_static_relocation<false>(row(c.code), place, v), c.status) << c.before << " " << c.code;
    if (c.after != nullptr)
      EXPECT_EQ(bytes(place, 4), assemble(std::string(c.after) + "\n")) << c.before << " " << c.code;
  }
}

TEST(AArch64Apply, InstructionForms) {
  // Page distances drop the low 12 bits of both addresses first: 0x412345 from 0x400ffc is
  // 0x412000 - 0x400000 = 0x12000. The signed moves choose the opcode by sign: -2 turns MOVK into
  // MOVN with the inverted value 1. For scaled loads a misaligned address also counts as an
  // overflow: 0x412344 ends in 0x344, which is no multiple of 8. The _NC ADRP case has page count
  // 0x100001, whose top bit of 21 is the sign, so it reads as -0xfffff pages.
  const Insn_case cases[] = {
      {"movz x1, #0", 263, 0xbeef, 0, "movz x1, #0xbeef", apply_ok},
      {"movk x1, #0, lsl #16", 266, 0x12345678, 0, "movk x1, #0x1234, lsl #16", apply_ok},
      {"movk x1, #0, lsl #48", 269, 0xfedc000000000000, 0, "movk x1, #0xfedc, lsl #48", apply_ok},
      {"movz x1, #0", 263, 0x10000, 0, nullptr, apply_overflow},
      {"movk x2, #0", 270, static_cast<uint64_t>(-2), 0, "movn x2, #1", apply_ok},
      {"movk x2, #0", 270, 2, 0, "movz x2, #2", apply_ok},
      {"movk x2, #0, lsl #16", 271, static_cast<uint64_t>(-0x20000), 0, "movn x2, #1, lsl #16", apply_ok},
      {"ldr x3, #0", 273, 0x1100, 0x1000, "ldr x3, #0x100", apply_ok},
      {"ldr x3, #0", 273, 0x101000, 0x1000, nullptr, apply_overflow},
      {"adr x4, #0", 274, 0x1003, 0x1000, "adr x4, #3", apply_ok},
      {"adr x4, #0", 274, 0x0, 0x1000, "adr x4, #-0x1000", apply_ok},
      {"adr x4, #0", 274, 0x101000, 0x1000, nullptr, apply_overflow},
      {"adrp x5, #0", 275, 0x412345, 0x400ffc, "adrp x5, #0x12000", apply_ok},
      {"adrp x5, #0", 275, 0x400000, 0x412345, "adrp x5, #-0x12000", apply_ok},
      {"adrp x5, #0", 275, 0x100401000, 0x400000, nullptr, apply_overflow},
      // The _NC form keeps bits 12-32 of a distance beyond 4 GiB silently.
      {"adrp x5, #0", 276, 0x100401000, 0x400000, "adrp x5, #-0xfffff000", apply_ok},
      {"add x6, x7, #0", 277, 0x412345, 0, "add x6, x7, #0x345", apply_ok},
      {"ldrb w8, [x9, #0]", 278, 0x412345, 0, "ldrb w8, [x9, #0x345]", apply_ok},
      {"ldrh w8, [x9, #0]", 284, 0x412346, 0, "ldrh w8, [x9, #0x346]", apply_ok},
      {"ldr w8, [x9, #0]", 285, 0x412348, 0, "ldr w8, [x9, #0x348]", apply_ok},
      {"ldr x8, [x9, #0]", 286, 0x412348, 0, "ldr x8, [x9, #0x348]", apply_ok},
      {"ldr x8, [x9, #0]", 286, 0x412344, 0, nullptr, apply_overflow},
      {"ldr q0, [x9, #0]", 299, 0x412350, 0, "ldr q0, [x9, #0x350]", apply_ok},
      {"tbz w0, #3, #0", 279, 0x1100, 0x1000, "tbz w0, #3, #0x100", apply_ok},
      {"b.ne #0", 280, 0xff0, 0x1000, "b.ne #-0x10", apply_ok},
      {"cbz x1, #0", 280, 0x1000 + 0xffffc, 0x1000, "cbz x1, #0xffffc", apply_ok},
      // Branches reach 2^27 - 4 ahead and 2^27 back; beyond that, without
      // long-branch stubs, they overflow.
      {"bl #0", 283, 0x1000 + 0x7fffffc, 0x1000, "bl #0x7fffffc", apply_ok},
      {"bl #0", 283, 0x1000 + 0x8000000, 0x1000, nullptr, apply_overflow},
      {"b #0", 282, 0x8001000 - 0x8000000, 0x8001000, "b #-0x8000000", apply_ok},
      {"b #0", 282, 0x8001000 - 0x8000004, 0x8001000, nullptr, apply_overflow},
  };
  check_insn_cases(cases, std::size(cases));
}

// S+A is zero in these cases, so the results come from the GOT fields alone. The entry's page is
// 0x420000 - 0x400000 = 0x20000 from the place, and the entry lies 0x10 into that page. Code 313
// measures from the GOT's own page, which is also 0x420000 for a table this small.
TEST(AArch64Apply, GotForms) {
  Reloc_values base;
  base.got_entry = 0x420010;
  base.got_address = 0x420000;
  base.got_size = 0x100;
  const Insn_case cases[] = {
      {"adrp x0, #0", 311, 0, 0x400000, "adrp x0, #0x20000", apply_ok},
      {"ldr x0, [x0, #0]", 312, 0, 0, "ldr x0, [x0, #0x10]", apply_ok},
      {"ldr x0, [x0, #0]", 313, 0, 0, "ldr x0, [x0, #0x10]", apply_ok},
  };
  check_insn_cases(cases, std::size(cases), base);

  // A GOT of 0x8000 bytes or more is measured from the page of GOT +
  // 0x8000: 0x7ff8 past that page is the last reachable entry.
  struct Big {
    uint64_t entry;
    Reloc_apply_status status;
  } big[] = {{0x428000 + 0x7ff8, apply_ok},
             {0x428000 + 0x8000, apply_overflow},
             {0x428004, apply_overflow},
             {0x428000 - 8, apply_overflow}};
  // The 12-bit offset field is unsigned and counts 8-byte units, hence the last three failures:
  // 0x8000 is one unit too far, 0x428004 is misaligned, and 8 bytes below the base would need a
  // negative offset.
  for (const Big& b : big) {
    unsigned char place[4];
    write_insn(place, 0xf9400000);
    Reloc_values v;
    v.got_address = 0x420000;
    v.got_size = 0x9000;
    v.got_entry = b.entry;
    EXPECT_EQ(apply_static_relocation<false>(row(313), place, v), b.status) << std::hex << b.entry;
  }
}

// The first argument is the branch's address, the second its target. The reach is uneven: exactly
// 2^27 bytes back is accepted (0x8001000 to 0x1000), but the same distance ahead is refused, and 4
// bytes more backwards fails.
TEST(AArch64Apply, BranchReach) {
  EXPECT_TRUE(branch_reaches(0x1000, 0x1000 + 0x7fffffc));
  EXPECT_FALSE(branch_reaches(0x1000, 0x1000 + 0x8000000));
  EXPECT_TRUE(branch_reaches(0x8001000, 0x1000));
  EXPECT_FALSE(branch_reaches(0x8001004, 0x1000));
}

// ----------------------------------------------------------------------
// TLS.

struct Tls_case {
  // May hold several instructions separated by newlines; the relocation applies to the first, and
  // a relaxation can rewrite those that follow.
  const char* before;
  uint32_t code;
  Tls_relaxation_kind kind;
  const char* after;
  Reloc_apply_status status;
};

// A variable at offset 0x10 of a TLS segment aligned to 8 (thread-pointer
// offset 0x20), code at 0x400100, its GOT entry at 0x420018.
Tls_values tls_base() {
  Tls_values v;
  v.s_plus_a = 0x10;
  v.place = 0x400100;
  v.got_entry = 0x420018;
  v.has_tls_segment = true;
  // Added to an offset in the TLS segment to get the thread-pointer offset: 0x10 + 16 = 0x20, the
  // value the local-exec cases expect.
  v.tcb_bias = 16;
  return v;
}

void check_tls_cases(const Tls_case* cases, size_t count, Tls_values base) {
  for (size_t i = 0; i < count; ++i) {
    const Tls_case& c = cases[i];
    std::string in = assemble(std::string(c.before) + "\n");
    // Room for four instructions, the length of the longest sequence below. The copy is not
    // bounded by the array, so a longer case needs a larger view.
    unsigned char view[16] = {};
    memcpy(view, in.data(), in.size());
    Tls_values v = base;
    v.kind = c.kind;
    // Required as an output argument; its value after the call is not compared.
    bool skip = false;
    EXPECT_EQ(apply_tls_relocation(table(), row(c.code), view, in.size(), 0, v, &skip), c.status)
        << c.before << " " << c.code;
    if (c.after != nullptr) EXPECT_EQ(bytes(view, in.size()), assemble(c.after)) << c.before << " " << c.code;
  }
}

// The GOT entry 0x420018 gives the recurring results: its page is 0x20000 from the code's page
// 0x400000, and its low 12 bits are 0x18. Code 569 leaves its BLR as it was.
TEST(AArch64ApplyTls, Unrelaxed) {
  const Tls_case cases[] = {
      {"adrp x0, #0", 513, tls_no_relaxation, "adrp x0, #0x20000", apply_ok},
      {"add x0, x0, #0", 514, tls_no_relaxation, "add x0, x0, #0x18", apply_ok},
      {"adrp x0, #0", 518, tls_no_relaxation, "adrp x0, #0x20000", apply_ok},
      {"adrp x1, #0", 541, tls_no_relaxation, "adrp x1, #0x20000", apply_ok},
      {"ldr x1, [x1, #0]", 542, tls_no_relaxation, "ldr x1, [x1, #0x18]", apply_ok},
      {"adrp x0, #0", 562, tls_no_relaxation, "adrp x0, #0x20000", apply_ok},
      {"ldr x1, [x0, #0]", 563, tls_no_relaxation, "ldr x1, [x0, #0x18]", apply_ok},
      {"add x0, x0, #0", 564, tls_no_relaxation, "add x0, x0, #0x18", apply_ok},
      {"blr x1", 569, tls_no_relaxation, "blr x1", apply_ok},
      // Offsets inside the block take no control-block bias.
      {"add x0, x0, #0", 530, tls_to_local_exec, "add x0, x0, #0x10", apply_ok},
      {"movk x0, #0", 527, tls_no_relaxation, "movk x0, #0x10", apply_ok},
  };
  check_tls_cases(cases, std::size(cases), tls_base());
}

// Relaxing at the ADRP of a general-dynamic triple rewrites the three instructions at once, so the
// later relocation 514 finds its ADD already carrying lsl #12 and must leave it alone. In the
// descriptor sequence relaxed to initial exec, the load targets x0 instead of x1, because the BLR
// becomes a NOP and the offset has to end up in x0 without the call.
TEST(AArch64ApplyTls, RelaxedInAnExecutable) {
  const Tls_case cases[] = {
      {"adrp x0, #0\nadd x0, x0, #0\nbl #0", 513, tls_to_local_exec,
       "mrs x0, tpidr_el0\nadd x0, x0, #0, lsl #12\nadd x0, x0, #0x20", apply_ok},
      {"adrp x0, #0\nadd x0, x0, #0\nbl #0", 518, tls_to_local_exec,
       "mrs x0, tpidr_el0\nadd x0, x0, #0, lsl #12\nadd x0, x0, #0x20", apply_ok},
      {"add x0, x0, #0, lsl #12", 514, tls_to_local_exec, "add x0, x0, #0, lsl #12", apply_ok},
      {"adrp x3, #0", 541, tls_to_local_exec, "movz x3, #0, lsl #16", apply_ok},
      {"ldr x3, [x3, #0]", 542, tls_to_local_exec, "movk x3, #0x20", apply_ok},
      {"movz x0, #0, lsl #16", 545, tls_no_relaxation, "movz x0, #0, lsl #16", apply_ok},
      {"movk x0, #0", 548, tls_no_relaxation, "movk x0, #0x20", apply_ok},
      {"add x0, x0, #0", 551, tls_no_relaxation, "add x0, x0, #0x20", apply_ok},
      {"adrp x0, #0\nldr x1, [x0, #0]\nadd x0, x0, #0\nblr x1", 562, tls_to_local_exec, nullptr, apply_ok},
      {"adrp x0, #0", 562, tls_to_initial_exec, "adrp x0, #0x20000", apply_ok},
      {"ldr x1, [x0, #0]", 563, tls_to_initial_exec, "ldr x0, [x0, #0x18]", apply_ok},
      {"blr x1", 569, tls_to_initial_exec, "nop", apply_ok},
      // General dynamic to initial exec is not done.
      {"adrp x0, #0", 513, tls_to_initial_exec, "adrp x0, #0", apply_bad_opcode},
  };
  check_tls_cases(cases, std::size(cases), tls_base());
}

TEST(AArch64ApplyTls, SixtyFourByteAlignedSegment) {
  Tls_values v = tls_base();
  // The control block is rounded up to the segment's alignment, so the bias grows from 16 to 64
  // and the variable's offset becomes 0x10 + 0x40 = 0x50.
  v.tcb_bias = tcb_aligned_size(Aarch64_traits<64>::tcb_size, 64);
  const Tls_case cases[] = {
      {"movk x0, #0", 548, tls_no_relaxation, "movk x0, #0x50", apply_ok},
  };
  check_tls_cases(cases, std::size(cases), v);
}

// Each refusal must return apply_bad_opcode and leave the instruction as it was. A shared output
// also produces a message that starts with the object's name.
TEST(AArch64ApplyTls, LocalExecNeedsAnExecutableAndATlsSegment) {
  quarry::testing::Bare_link_environment env;
  Tls_values shared = tls_base();
  shared.output_is_shared = true;
  shared.object_name = "a.o";
  const Tls_case shared_cases[] = {
      {"add x0, x0, #0", 550, tls_no_relaxation, "add x0, x0, #0", apply_bad_opcode},
  };
  ::testing::internal::CaptureStderr();
  check_tls_cases(shared_cases, 1, shared);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: a.o: unsupported reloc 550 in non-static TLSLE mode.\n");

  Tls_values no_segment = tls_base();
  no_segment.has_tls_segment = false;
  const Tls_case missing[] = {
      {"add x0, x0, #0", 551, tls_no_relaxation, "add x0, x0, #0", apply_bad_opcode},
      {"adrp x3, #0", 541, tls_to_local_exec, "adrp x3, #0", apply_bad_opcode},
      {"add x0, x0, #0", 530, tls_to_local_exec, "add x0, x0, #0", apply_bad_opcode},
  };
  check_tls_cases(missing, std::size(missing), no_segment);
  // The one error comes from the shared-output case. The three cases without a TLS segment fail
  // through their status and add no error of their own.
  EXPECT_EQ(env.errors().error_count(), 1);
}

// The ADD of a general-dynamic triple is only ever seen after its ADRP was
// relaxed; an ADD relocation met first is bad input, not a broken invariant.
TEST(AArch64ApplyTls, AddBeforeItsAdrpIsReported) {
  quarry::testing::Bare_link_environment env;
  const Tls_case cases[] = {
      {"add x0, x0, #0", 514, tls_to_local_exec, "add x0, x0, #0", apply_bad_opcode},
  };
  ::testing::internal::CaptureStderr();
  check_tls_cases(cases, 1, tls_base());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quarry: error: unexpected reloc insn sequence while relaxing tls gd to le for reloc "
            "514.\n");
}

}  // namespace
}  // namespace quarry::aarch64
