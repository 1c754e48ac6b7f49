// The PowerPC rules of -r and --emit-relocs records (the classification,
// the target's own records, the TLS rewrite table) and the split-stack
// prologue enlargement, on words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/relocatable-powerpc.h"
#include "linker/targets/powerpc/split-stack-powerpc.h"

namespace quarry::powerpc {
namespace {

// Checks three groups of PowerPC link rules on literal inputs, without building an object or
// running a link: how emitted relocation records are classified and edited, how TLS records are
// retyped after their sequence was optimised, and how a split-stack prologue gets a larger frame.
// The record helpers take plain numbers and pointers to locals, so the expected results are
// constants. The two larger tests walk tables of cases and leave a trace that names the failing
// one. Prologue words pass through code_bytes first, because the routine under test edits a byte
// view in place.
TEST(PowerpcRelocatable, Strategies) {
  using C = Relocatable_classify;
  // Globals: copied, but the 32-bit PIC call through the PLT is the
  // target's (in both classes the number is the same).
  EXPECT_EQ(C::global_strategy(elf::R_PPC_PLTREL24), rewrite_special);
  EXPECT_EQ(C::global_strategy(elf::R_PPC_REL24), rewrite_copy);
  // The TOC set-up halves are plain copies at classification; they turn special only if
  // mark_rewritten_toc_pair later overwrites their stored strategy.
  EXPECT_EQ(C::global_strategy(elf::R_PPC64_REL16_HA), rewrite_copy);
  // Locals: the empty record is dropped, everything else copied; section
  // symbols are rebased.
  EXPECT_EQ(C::local_non_section_strategy(elf::R_PPC_NONE, 0), rewrite_discard);
  // The type alone does not make a record empty: the same R_PPC_NONE with symbol index 3 is kept.
  EXPECT_EQ(C::local_non_section_strategy(elf::R_PPC_NONE, 3), rewrite_copy);
  EXPECT_EQ(C::local_non_section_strategy(elf::R_PPC_ADDR32, 0), rewrite_copy);
  EXPECT_EQ(C::local_section_strategy(elf::R_PPC_ADDR32), rewrite_section_rela);
  // Against a section symbol the PLT call is rebased like other types; the special strategy
  // belongs to the global case.
  EXPECT_EQ(C::local_section_strategy(elf::R_PPC_PLTREL24), rewrite_section_rela);
}

TEST(PowerpcRelocatable, TargetRecords) {
  // The TOC set-up pair: the addends counted from the addis (plus the
  // immediate's place in its word) end at 0 in both byte orders.
  for (bool big : {false, true}) {
    // Relocation places name the 16-bit immediate, which lies two bytes into a big-endian
    // instruction word and at its start on little-endian.
    const int64_t d = big ? 2 : 0;
    unsigned int type = elf::R_PPC64_REL16_HA;
    int64_t addend = d;
    toc_pair_emitted_reloc(big, &type, &addend);
    EXPECT_EQ(type, unsigned{elf::R_PPC64_ADDR16_HA});
    EXPECT_EQ(addend, 0);
    type = elf::R_PPC64_REL16_LO;
    // The addi is one word after the addis, so its addend counts 4 bytes more: 6 on big-endian, 4
    // on little-endian.
    addend = d + 4;
    toc_pair_emitted_reloc(big, &type, &addend);
    EXPECT_EQ(type, unsigned{elf::R_PPC64_ADDR16_LO});
    EXPECT_EQ(addend, 0);
    // A type outside the pair must come back with both type and addend untouched.
    type = elf::R_PPC64_REL24;
    addend = 8;
    toc_pair_emitted_reloc(big, &type, &addend);
    EXPECT_EQ(type, unsigned{elf::R_PPC64_REL24});
    EXPECT_EQ(addend, 8);
  }
  EXPECT_EQ(pltrel24_emitted_addend(0x8000, 0x24), 0x8024);
  EXPECT_EQ(pltrel24_emitted_addend(0x8010, 0x24), 0x8034);
  EXPECT_EQ(pltrel24_emitted_addend(0, 0x24), 0);
  // 0x7fff is the last addend below the threshold, so the .got2 offset is not added; 0x8000 above
  // is the first that takes it.
  EXPECT_EQ(pltrel24_emitted_addend(0x7fff, 0x24), 0x7fff);
  // The comparison has to be signed: read as unsigned, -4 would pass the threshold and be moved.
  EXPECT_EQ(pltrel24_emitted_addend(-4, 0x24), -4);
}

TEST(PowerpcRelocatable, EmittedTlsTable) {
  struct Case {
    int size;
    bool big;
    unsigned int type;
    bool shared, final;
    // The expected return value. Where it is false, the remaining columns are zero fillers that
    // the loop does not compare.
    bool changed;
    unsigned int out;
    // How far the record's place moves, in bytes. It is -2, 0 or 2, and the nonzero values occur
    // in big-endian rows alone.
    int64_t offset_change;
    bool tls_section, zap;
  };
  const Case cases[] = {
      // General dynamic: kept in a shared output, to initial exec for a
      // preemptible symbol, to local exec for a final one.
      {64, true, elf::R_PPC_GOT_TLSGD16_HA, true, true, false, 0, 0, false, false},
      {64, true, elf::R_PPC_GOT_TLSGD16_HA, false, false, true, elf::R_PPC_GOT_TPREL16_HA, 0, false, false},
      {64, true, elf::R_PPC_GOT_TLSGD16_LO, false, false, true, elf::R_PPC_GOT_TPREL16_LO, 0, false, false},
      {64, true, elf::R_PPC_GOT_TLSGD16_HA, false, true, true, elf::R_PPC_NONE, -2, false, false},
      {64, false, elf::R_PPC_GOT_TLSGD16_HA, false, true, true, elf::R_PPC_NONE, 0, false, false},
      {64, true, elf::R_PPC_GOT_TLSGD16_LO, false, true, true, elf::R_PPC_TPREL16_HA, 0, false, false},
      {64, true, elf::R_PPC64_TLSGD, false, true, true, elf::R_PPC_TPREL16_LO, 2, false, true},
      {64, false, elf::R_PPC64_TLSGD, false, true, true, elf::R_PPC_TPREL16_LO, 0, false, true},
      {64, true, elf::R_PPC64_TLSGD, false, false, true, elf::R_PPC_NONE, 0, false, true},
      {64, true, elf::R_PPC64_TLSGD, true, true, false, 0, 0, false, false},
      {32, true, elf::R_PPC_TLSGD, false, true, true, elf::R_PPC_TPREL16_LO, 2, false, true},
      // 95 is no marker in the 64-bit class (R_PPC64_TLSGD is 107).
      {64, true, elf::R_PPC_TLSGD, false, true, false, 0, 0, false, false},
      // Local dynamic: the module's block becomes the first TLS section.
      {64, true, elf::R_PPC_GOT_TLSLD16_HA, false, false, true, elf::R_PPC_NONE, -2, false, false},
      {64, true, elf::R_PPC_GOT_TLSLD16_LO, false, false, true, elf::R_PPC_TPREL16_HA, 0, true, false},
      {64, true, elf::R_PPC64_TLSLD, false, false, true, elf::R_PPC_TPREL16_LO, 2, true, true},
      {32, false, elf::R_PPC_TLSLD, false, false, true, elf::R_PPC_TPREL16_LO, 0, true, true},
      {64, true, elf::R_PPC64_TLSLD, true, false, false, 0, 0, false, false},
      // Initial exec, for a final symbol of a program.
      {64, true, elf::R_PPC_GOT_TPREL16_HA, false, true, true, elf::R_PPC_NONE, -2, false, false},
      {64, true, elf::R_PPC_GOT_TPREL16_LO, false, true, true, elf::R_PPC_TPREL16_HA, 0, false, false},
      {64, true, elf::R_PPC_GOT_TPREL16_LO, false, false, false, 0, 0, false, false},
      {64, true, elf::R_PPC_TLS, false, true, true, elf::R_PPC_TPREL16_LO, 2, false, false},
      {32, false, elf::R_PPC_TLS, false, true, true, elf::R_PPC_TPREL16_LO, 0, false, false},
      {64, true, elf::R_PPC_TLS, true, true, false, 0, 0, false, false},
      // Not TLS sequence types.
      {64, true, elf::R_PPC_GOT_DTPREL16_HA, false, true, false, 0, 0, false, false},
      {64, true, elf::R_PPC_TPREL16_HA, false, true, false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.big ? " big " : " little ") << c.type << (c.shared ? " shared" : "")
                                    << (c.final ? " final" : ""));
    Emitted_tls out;
    // This must be an ASSERT: if the return value differs from the table, the output fields
    // compared below have no meaning for that row.
    ASSERT_EQ(emitted_tls_reloc(c.size, c.big, c.type, c.shared, c.final, &out), c.changed);
    if (!c.changed) continue;
    EXPECT_EQ(out.r_type, c.out);
    EXPECT_EQ(out.offset_change, c.offset_change);
    EXPECT_EQ(out.against_tls_section, c.tls_section);
    EXPECT_EQ(out.zap_next, c.zap);
  }
}

// Lays the words out low byte first, matching the little-endian instantiation that the table of
// prologues is run through.
std::vector<unsigned char> code_bytes(const std::vector<uint32_t>& words) {
  std::vector<unsigned char> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) write32<false>(bytes.data() + 4 * i, words[i]);
  return bytes;
}

TEST(PowerpcSplitStack, PrologueEnlargement) {
  // The sequence loads the stack limit from the thread area into r0 (ld r0,-0x7040(r13)), computes
  // the new frame's lowest address in r12, and compares the two with cmpld. The middle step takes
  // two words, one of which may be a nop.
  const uint32_t ld = 0xe80d8fc0, cmpld = 0x7fac0040, nop = 0x60000000;
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t adjust;
    Split_stack_result result;
    // Counted in bytes from the start of the function: 4 when the load comes first, 12 when two
    // TOC set-up words precede it.
    size_t at;  // the word after the load
    uint32_t first, second;
  };
  // The adjustment is subtracted from the negative frame offset, which is then split again. In the
  // first row addis -1 and addi -0x100 give -0x10100; less 0x4000 that is -0x14100, or addis -1
  // and addi -0x4100 (0xbf00). In the 64 KiB row -0x1000 less 0xf000 is -0x10000, whose low half
  // is zero, so one addis and a nop suffice. The overflow rows end at +0x3000, which is not a
  // downward frame, and below -0x80000000, which the pair cannot hold.
  const Case cases[] = {
      {"addis and addi",
       {ld, 0x3d81ffff, 0x398cff00, cmpld},
       0x4000,
       Split_stack_result::adjusted,
       4,
       0x3d81ffff,
       0x398cbf00},
      {"nop form", {ld, nop, 0x3981fe00, cmpld}, 0x4000, Split_stack_result::adjusted, 4, 0x3981be00, nop},
      {"whole 64 KiB", {ld, nop, 0x3981f000, cmpld}, 0xf000, Split_stack_result::adjusted, 4, 0x3d81ffff, nop},
      {"after the global entry",
       {0x3c4c0001, 0x38428000, ld, 0x3d81ffff, 0x398cff00, cmpld},
       0x4000,
       Split_stack_result::adjusted,
       12,
       0x3d81ffff,
       0x398cbf00},
      {"compare a word late", {ld, nop, 0x3981fe00, nop, cmpld}, 0x4000, Split_stack_result::no_match, 0, 0, 0},
      {"other load", {0xe80d8fc8, nop, 0x3981fe00, cmpld}, 0x4000, Split_stack_result::no_match, 0, 0, 0},
      {"cut short", {ld, nop, 0x3981fe00}, 0x4000, Split_stack_result::no_match, 0, 0, 0},
      {"no longer negative", {ld, nop, 0x39817000, cmpld}, 0x4000, Split_stack_result::overflow, 0, 0, 0},
      {"beyond 2 GiB", {ld, 0x3d818000, nop, cmpld}, 0x10000, Split_stack_result::overflow, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes = code_bytes(c.words);
    // The routine writes into the same buffer, so a copy is kept to show that a refused prologue
    // was not partly edited.
    const std::vector<unsigned char> before = bytes;
    EXPECT_EQ(enlarge_split_stack_frame<false>(bytes.data(), bytes.size(), 0, c.adjust), c.result);
    if (c.result != Split_stack_result::adjusted) {
      EXPECT_EQ(bytes, before);
      continue;
    }
    // Both words are compared, since a one-instruction result must also replace the second word by
    // a nop.
    EXPECT_EQ(read32<false>(bytes.data() + c.at), c.first);
    EXPECT_EQ(read32<false>(bytes.data() + c.at + 4), c.second);
  }
  // A function offset past the view matches nothing.
  std::vector<unsigned char> bytes = code_bytes({ld, nop, 0x3981fe00, cmpld});
  EXPECT_EQ(enlarge_split_stack_frame<true>(bytes.data(), bytes.size(), 12, 0x4000), Split_stack_result::no_match);
  EXPECT_EQ(enlarge_split_stack_frame<true>(bytes.data(), bytes.size(), ~size_t{0} - 1, 0x4000),
            Split_stack_result::no_match);
}

}  // namespace
}  // namespace quarry::powerpc
