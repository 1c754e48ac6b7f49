// The MIPS calculations, row by row in each class and byte order: the
// word at the place before, S, A and P in, the word after and the status
// out; then the MIPS16 and microMIPS field layouts, JAL to JALX, and REL
// HI16/LO16 pairs.
#include "linker/targets/mips/reloc-values-mips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linker/options/test-environment.h"

namespace quarry::mips {
namespace {

// S + A for a symbol at S (its context).
template <int size>
typename Mips_value<size>::Address plus(const void* context, typename Mips_value<size>::Address a) {
  return *static_cast<const typename Mips_value<size>::Address*>(context) + a;
}

struct Row {
  const char* name;
  unsigned int r_type;
  uint64_t before;  // the 32-bit word (or 64-bit doubleword) at the place
  uint64_t s, a, p;
  uint64_t after;
  Reloc_status status;
  unsigned int width = 4;
  uint64_t gp = 0, gp0 = 0;
  bool local = false, extract = false, refs_local = true;
};

template <int size, bool big_endian>
void run_rows(const Row* rows, size_t count) {
  using A_t = typename Mips_value<size>::Address;
  quarry::testing::Bare_link_environment env;
  for (size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.name) + " ELF" + std::to_string(size) + (big_endian ? " big" : " little"));
    unsigned char place[8] = {};
    if (row.width == 8)
      elf::write_value<big_endian>(place, row.before);
    else
      elf::write_value<big_endian>(place, static_cast<uint32_t>(row.before));
    const A_t s = static_cast<A_t>(row.s);
    Mips_value<size> value{plus<size>, &s};
    Mips_step<size> step;
    step.addend = static_cast<A_t>(row.a);
    step.address = static_cast<A_t>(row.p);
    step.extract_addend = row.extract;
    step.local = row.local;
    step.refs_local = row.refs_local;
    step.gp = static_cast<A_t>(row.gp);
    step.gp0 = static_cast<A_t>(row.gp0);
    Mips_relocator<size, big_endian> r;
    ::testing::internal::CaptureStderr();
    const Reloc_status status =
        row.r_type == elf::R_MIPS_26 || row.r_type == elf::R_MICROMIPS_26_S1 || row.r_type == elf::R_MIPS16_26
            ? jump_calculation<size, big_endian>(place, row.r_type, value, step, &r)
            : plain_calculation<size, big_endian>(place, row.r_type, value, step, true, &r);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, row.status);
    const uint64_t after =
        row.width == 8 ? elf::read_value<big_endian, uint64_t>(place) : elf::read_value<big_endian, uint32_t>(place);
    EXPECT_EQ(after, static_cast<uint64_t>(static_cast<A_t>(row.after))) << std::hex << after;
  }
}

template <size_t n>
void run_all(const Row (&rows)[n]) {
  run_rows<32, false>(rows, n);
  run_rows<32, true>(rows, n);
  run_rows<64, false>(rows, n);
  run_rows<64, true>(rows, n);
}

TEST(MipsRelocValues, DataAndPcRelativeRows) {
  using S = Reloc_status;
  const Row rows[] = {
      {"32", elf::R_MIPS_32, 0, 0x1000, 4, 0, 0x1004, S::ok},
      {"32 REL", elf::R_MIPS_32, 8, 0x1000, 0, 0, 0x1008, S::ok, 4, 0, 0, false, true},
      {"64", elf::R_MIPS_64, 0, 0x1000, 8, 0, 0x1008, S::ok, 8},
      {"PC32", elf::R_MIPS_PC32, 0, 0x1000, 0, 0x800, 0x800, S::ok},
      {"SUB", elf::R_MIPS_SUB, 0, 0x1000, 0x10, 0, 0xff0, S::ok, 8},
      {"PC16 +0x1fffc", elf::R_MIPS_PC16, 0x10000000, 0x21ffc, 0, 0x2000, 0x10007fff, S::ok},
      {"PC16 +0x20000", elf::R_MIPS_PC16, 0x10000000, 0x22000, 0, 0x2000, 0x10008000, S::overflow},
      {"PC16 odd", elf::R_MIPS_PC16, 0x10000000, 0x2009, 0, 0x2000, 0x10000002, S::unaligned_pc},
      {"PC16 backwards", elf::R_MIPS_PC16, 0x10000000, 0x1000, 0, 0x2000, 0x1000fc00, S::ok},
      {"PC18_S3 from P & ~7", elf::R_MIPS_PC18_S3, 0, 0x2010, 0, 0x2004, 0x2, S::ok},
      {"PC21_S2", elf::R_MIPS_PC21_S2, 0xd8000000, 0x3000, 0, 0x2000, 0xd8000400, S::ok},
      {"JALR +0x1fffc", elf::R_MIPS_JALR, 0x0320f809, 0x21ffc, 0, 0x2000, 0x04117ffe, S::ok},
      {"JALR +0x20008", elf::R_MIPS_JALR, 0x0320f809, 0x22008, 0, 0x2000, 0x0320f809, S::ok},
      {"JALR jr $t9", elf::R_MIPS_JALR, 0x03200008, 0x2100, 0, 0x2000, 0x1000003f, S::ok},
      {"JALR preemptible", elf::R_MIPS_JALR, 0x0320f809, 0x2100, 0, 0x2000, 0x0320f809, S::ok, 4, 0, 0, false, false,
       false},
      {"TPREL_HI16", elf::R_MIPS_TLS_TPREL_HI16, 0x3c030000, 0x17000, 0, 0, 0x3c030001, S::ok},
      {"TPREL_LO16", elf::R_MIPS_TLS_TPREL_LO16, 0x24630000, 0x17010, 0, 0, 0x24630010, S::ok},
      {"DTPREL_HI16", elf::R_MIPS_TLS_DTPREL_HI16, 0x3c030000, 0x18000, 0, 0, 0x3c030001, S::ok},
      {"DTPREL_LO16", elf::R_MIPS_TLS_DTPREL_LO16, 0x24630000, 0x8020, 0, 0, 0x24630020, S::ok},
      {"TPREL32", elf::R_MIPS_TLS_TPREL32, 0, 0x7008, 0, 0, 8, S::ok},
      {"DTPREL64", elf::R_MIPS_TLS_DTPREL64, 0, 0x8010, 0, 0, 0x10, S::ok, 8},
      {"GPREL16", elf::R_MIPS_GPREL16, 0x8f820000, 0x10010, 0, 0, 0x8f828020, S::ok, 4, 0x17ff0},
      {"GPREL16 local with gp0", elf::R_MIPS_GPREL16, 0x8f820000, 0x10010, 0, 0, 0x8f828030, S::ok, 4, 0x17ff0, 0x10,
       true},
      {"GPREL16 too far", elf::R_MIPS_GPREL16, 0x8f820000, 0x30000, 0, 0, 0x8f828010, S::overflow, 4, 0x17ff0},
      {"GPREL32 adds gp0 for globals", elf::R_MIPS_GPREL32, 0, 0x18000, 0, 0, 0x20, S::ok, 4, 0x17ff0, 0x10},
      {"GPREL7_S2", elf::R_MICROMIPS_GPREL7_S2, 0, 0x1007c, 0, 0, 0x1f, S::ok, 4, 0x10000},
      {"R_MIPS_26 global", elf::R_MIPS_26, 0x0c000000, 0x400100, 0, 0x400000, 0x0c100040, S::ok},
      {"R_MIPS_26 out of region", elf::R_MIPS_26, 0x0c000000, 0x10000000, 0, 0x400000, 0x0c000000, S::overflow},
      {"R_MIPS_26 local REL", elf::R_MIPS_26, 0x0c000010, 0x400000, 0, 0x400000, 0x0c100010, S::ok, 4, 0, 0, true,
       true},
  };
  run_all(rows);
}

// Where a dynamic relocation sets a data word, the RELA addend still goes
// into the field: the loader adds the symbol to what is there.
TEST(MipsRelocValues, DataWordLeftToTheLoaderKeepsItsAddend) {
  for (unsigned int type : {elf::R_MIPS_32, elf::R_MIPS_64}) {
    SCOPED_TRACE(type);
    unsigned char place[8] = {};
    const uint64_t s = 0x1000;
    Mips_step<64> step;
    step.addend = 8;
    Mips_relocator<64, true> r;
    plain_calculation<64, true>(place, type, Mips_value<64>{plus<64>, &s}, step, false, &r);
    if (type == elf::R_MIPS_32)
      EXPECT_EQ((elf::read_value<true, uint32_t>(place)), 8u);
    else
      EXPECT_EQ((elf::read_value<true, uint64_t>(place)), 8u);
  }
}

TEST(MipsRelocValues, HigherAndHighestCarry) {
  using A_t = uint64_t;
  Mips_relocator<64, false> r;
  auto field = [&](unsigned int type, uint64_t sa) {
    unsigned char place[4] = {};
    const A_t s = sa;
    Mips_step<64> step;
    plain_calculation<64, false>(place, type, Mips_value<64>{plus<64>, &s}, step, true, &r);
    return elf::read_value<false, uint32_t>(place) & 0xffff;
  };
  // Bits 15 and 31 set carry into bits 32-47; 0x7fff there carries on.
  EXPECT_EQ(field(elf::R_MIPS_HIGHER, 0x00007fff80008000), 0x8000u);
  EXPECT_EQ(field(elf::R_MIPS_HIGHEST, 0x00007fff80008000), 1u);
  EXPECT_EQ(field(elf::R_MIPS_HIGHER, 0x0000123480008000), 0x1235u);
  EXPECT_EQ(field(elf::R_MIPS_HIGHEST, 0x0000123480008000), 0u);
}

TEST(MipsRelocValues, InstructionFields) {
  // A MIPS16 extended instruction: the immediate gathers into the low
  // half and scatters back to the same two halves.
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big" : "little");
    unsigned char place[4];
    auto put = [&](uint16_t first, uint16_t second) {
      if (big) {
        elf::write_value<true>(place, first);
        elf::write_value<true>(place + 2, second);
      } else {
        elf::write_value<false>(place, first);
        elf::write_value<false>(place + 2, second);
      }
    };
    auto word = [&] { return big ? elf::read_value<true, uint32_t>(place) : elf::read_value<false, uint32_t>(place); };
    auto halves = [&] {
      return big ? std::make_pair(elf::read_value<true, uint16_t>(place), elf::read_value<true, uint16_t>(place + 2))
                 : std::make_pair(elf::read_value<false, uint16_t>(place), elf::read_value<false, uint16_t>(place + 2));
    };
    auto gather = [&](unsigned int type) { big ? gather_insn<true>(place, type) : gather_insn<false>(place, type); };
    auto scatter = [&](unsigned int type, bool jal) {
      big ? scatter_insn<true>(place, type, jal) : scatter_insn<false>(place, type, jal);
    };
    // EXTEND 0b11110 imm[10:5]=0x2a imm[15:11]=0x15, then an instruction
    // with imm[4:0] = 0x13.
    put(0xf000 | (0x2a << 5) | 0x15, 0x4c00 | 0x13);
    gather(elf::R_MIPS16_HI16);
    EXPECT_EQ(word() & 0xffff, (0x15u << 11) | (0x2au << 5) | 0x13u);
    scatter(elf::R_MIPS16_HI16, false);
    EXPECT_EQ(halves(), std::make_pair(uint16_t{0xf000 | (0x2a << 5) | 0x15}, uint16_t{0x4c00 | 0x13}));
    // microMIPS: the halves side by side.
    put(0x41a2, 0x1234);
    gather(elf::R_MICROMIPS_HI16);
    EXPECT_EQ(word(), 0x41a21234u);
    scatter(elf::R_MICROMIPS_HI16, false);
    EXPECT_EQ(halves(), std::make_pair(uint16_t{0x41a2}, uint16_t{0x1234}));
    // A 16-bit instruction's type is not gathered.
    gather(elf::R_MICROMIPS_PC7_S1);
    EXPECT_EQ(halves(), std::make_pair(uint16_t{0x41a2}, uint16_t{0x1234}));
    // R_MIPS16_26: target bits 20..16 and 25..21 swap places in the JAL
    // layout.
    put(0x1800 | 0x3ff, 0xabcd);
    gather(elf::R_MIPS16_26);
    EXPECT_EQ(word(), (uint32_t{0x1800 | 0x3ff} << 16) | 0xabcd);
    put(0, 0);
    const uint32_t jal = (6u << 26) | (0x1fu << 21) | (0x3u << 16) | 0xabcd;
    if (big)
      elf::write_value<true>(place, jal);
    else
      elf::write_value<false>(place, jal);
    scatter(elf::R_MIPS16_26, true);
    EXPECT_EQ(halves(), std::make_pair(uint16_t{0x1800 | (0x3 << 5) | 0x1f}, uint16_t{0xabcd}));
  }
}

TEST(MipsRelocValues, JumpsBetweenIsaModesBecomeJalx) {
  quarry::testing::Bare_link_environment env;
  struct Case {
    unsigned int r_type;
    uint32_t ins;
    uint32_t s;
    uint32_t opcode;
    Reloc_status status;
  } cases[] = {
      {elf::R_MIPS_26, 3u << 26, 0x400101, 29, Reloc_status::ok},
      {elf::R_MIPS16_26, 6u << 26, 0x400100, 7, Reloc_status::ok},
      {elf::R_MICROMIPS_26_S1, 61u << 26, 0x400100, 60, Reloc_status::ok},
      {elf::R_MIPS_26, 3u << 26, 0x400103, 3, Reloc_status::bad_opcode},  // a 16-bit target off its word
      {elf::R_MIPS_26, 2u << 26, 0x400101, 2, Reloc_status::bad_opcode},  // j is no call
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r_type);
    unsigned char place[4];
    elf::write_value<false>(place, c.ins);
    const uint32_t s = c.s;
    Mips_step<32> step;
    step.address = 0x400000;
    step.cross_mode_jump = true;
    Mips_relocator<32, false> r;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ((jump_calculation<32, false>(place, c.r_type, Mips_value<32>{plus<32>, &s}, step, &r)), c.status);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((elf::read_value<false, uint32_t>(place) >> 26), c.opcode);
  }
}

TEST(MipsRelocValues, RelHi16PairsWithItsLo16) {
  // Two HI16s of immediate 1 and one LO16 of 0x8000, all against one
  // symbol: each HI16 has the addend 0x10000 - 0x8000.
  unsigned char code[12];
  elf::write_value<true>(code, uint32_t{0x3c040001});
  elf::write_value<true>(code + 4, uint32_t{0x3c050001});
  elf::write_value<true>(code + 8, uint32_t{0x24848000});
  const uint32_t s = 0x12340000;
  Mips_value<32> value{plus<32>, &s};
  Mips_relocator<32, true> r;
  Mips_step<32> step;
  step.extract_addend = true;
  defer_hi16<32, true>(code, elf::R_MIPS_HI16, 5, value, step, &r);
  defer_hi16<32, true>(code + 4, elf::R_MIPS_HI16, 5, value, step, &r);
  // Another symbol's LO16 completes nothing.
  unsigned char other[4];
  elf::write_value<true>(other, uint32_t{0x24840000});
  EXPECT_EQ((lo16_calculation<32, true>(other, elf::R_MIPS_LO16, 6, value, step, &r)), Reloc_status::ok);
  EXPECT_EQ(r.hi16_list.size(), 2u);
  EXPECT_EQ((lo16_calculation<32, true>(code + 8, elf::R_MIPS_LO16, 5, value, step, &r)), Reloc_status::ok);
  EXPECT_TRUE(r.hi16_list.empty());
  // S + 0x8000 = 0x12348000: high part 0x1235 (rounded), low part 0x8000.
  EXPECT_EQ((elf::read_value<true, uint32_t>(code)), 0x3c041235u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(code + 4)), 0x3c051235u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(code + 8)), 0x24848000u);
  // A MIPS16 HI16 waits for a MIPS16 LO16 only.
  EXPECT_FALSE(is_lo16_partner(elf::R_MIPS16_GOT16, elf::R_MIPS_LO16));
  EXPECT_TRUE(is_lo16_partner(elf::R_MIPS16_GOT16, elf::R_MIPS16_LO16));
  EXPECT_FALSE(is_lo16_partner(elf::R_MICROMIPS_HI16, elf::R_MICROMIPS_HI0_LO16));
}

TEST(MipsRelocValues, GpDispHighPart) {
  // RELA _gp_disp: the high part of gp - P must not be negative.
  unsigned char place[4] = {};
  const uint32_t s = 0;
  Mips_relocator<32, false> r;
  EXPECT_EQ((apply_hi16<32, false>(place, elf::R_MIPS_HI16, Mips_value<32>{plus<32>, &s}, 0, false, 0x20000, true,
                                   0x10000, 0, false, &r)),
            Reloc_status::overflow);
  EXPECT_EQ((elf::read_value<false, uint32_t>(place)), 0xffffu);
  EXPECT_EQ((apply_hi16<32, false>(place, elf::R_MIPS_HI16, Mips_value<32>{plus<32>, &s}, 0, false, 0x20100, true,
                                   0x20000, 0, false, &r)),
            Reloc_status::ok);
  EXPECT_EQ((elf::read_value<false, uint32_t>(place)), 0u);
}

TEST(MipsRelocValues, PcRelativeHighAndLowParts) {
  // RELA: S + A - P = 0x12348000 - 0x1000 = 0x12347000 rounds to 0x1234;
  // the low part of S + 0x1000 - 0x1004 is 0x7ffc; with A = 0x8000 the
  // high part carries.
  const uint32_t s = 0x12348000;
  Mips_value<32> value{plus<32>, &s};
  Mips_step<32> step;
  step.address = 0x1000;
  unsigned char hi[4], lo[4];
  elf::write_value<false>(hi, uint32_t{0xec9e0000});  // auipc
  elf::write_value<false>(lo, uint32_t{0x24840000});
  Mips_relocator<32, false> r;
  EXPECT_EQ((pchi16_calculation<32, false>(hi, 5, value, step, &r)), Reloc_status::ok);
  EXPECT_EQ((elf::read_value<false, uint32_t>(hi)), 0xec9e1234u);
  step.addend = 0x1000;
  step.address = 0x1004;
  EXPECT_EQ((pclo16_calculation<32, false>(lo, 5, value, step, &r)), Reloc_status::ok);
  EXPECT_EQ((elf::read_value<false, uint32_t>(lo)), 0x24847ffcu);
  step.addend = 0x8000;
  step.address = 0x1000;
  EXPECT_EQ((pchi16_calculation<32, false>(hi, 5, value, step, &r)), Reloc_status::ok);
  EXPECT_EQ((elf::read_value<false, uint32_t>(hi)), 0xec9e1235u);

  // REL, big-endian: each PCHI16 waits for the PCLO16 of its symbol, whose
  // immediate 0x8000 is -0x8000 of the pair's addend; a plain LO16 does
  // not complete it, and neither does another symbol's PCLO16.
  unsigned char code[16];
  elf::write_value<true>(code, uint32_t{0xec9e0001});
  elf::write_value<true>(code + 4, uint32_t{0xecbe0001});
  elf::write_value<true>(code + 8, uint32_t{0x24848000});
  elf::write_value<true>(code + 12, uint32_t{0x24a50000});
  Mips_relocator<32, true> rel;
  Mips_step<32> at;
  at.extract_addend = true;
  at.address = 0x1000;
  pchi16_calculation<32, true>(code, 5, value, at, &rel);
  at.address = 0x1004;
  pchi16_calculation<32, true>(code + 4, 5, value, at, &rel);
  EXPECT_EQ(rel.pchi16_list.size(), 2u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(code)), 0xec9e0001u);
  at.address = 0x2000;
  EXPECT_EQ((lo16_calculation<32, true>(code + 12, elf::R_MIPS_LO16, 5, value, at, &rel)), Reloc_status::ok);
  pclo16_calculation<32, true>(code + 12, 6, value, at, &rel);
  EXPECT_EQ(rel.pchi16_list.size(), 2u);
  at.address = 0x1008;
  EXPECT_EQ((pclo16_calculation<32, true>(code + 8, 5, value, at, &rel)), Reloc_status::ok);
  EXPECT_TRUE(rel.pchi16_list.empty());
  // A = 0x10000 - 0x8000: S + A - P = 0x12350000 - 0x1000 (or 0x1004).
  EXPECT_EQ((elf::read_value<true, uint32_t>(code)), 0xec9e1235u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(code + 4)), 0xecbe1235u);
  // Its own value: S - 0x8000 - P = 0x12340000 - 0x1008 = 0x1233eff8.
  EXPECT_EQ((elf::read_value<true, uint32_t>(code + 8)), 0x2484eff8u);
}

}  // namespace
}  // namespace quarry::mips
