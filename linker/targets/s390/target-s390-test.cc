// The s390 back end's pure pieces: the selectors, code fill, the TLS
// optimisation choice, every field writer with its checks, the TLS byte
// rewrites and the PLT entry writers, tried on plain byte arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/targets/s390/plt-s390.h"
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/reloc-types-s390.h"
#include "linker/targets/s390/reloc-values-s390.h"
#include "linker/targets/s390/target-s390.h"
#include "linker/targets/s390/tls-s390.h"

namespace quarry {
namespace {

using s390::Field;
using s390::Field_result;
using s390::Tls_rewrite;

// Each byte becomes two lower-case digits, high half first, so 0x0d gives "0d" and leading zeros
// survive. The expected strings in the tables below rely on this exact form; a length of zero
// gives an empty string.
std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}
std::string hex(const std::vector<unsigned char>& b) { return hex(b.data(), b.size()); }
// The cast to unsigned char matters where plain char is signed: a byte such as 0xc0 would
// otherwise shift to a negative index into the digit table.
std::string hex(const std::string& b) { return hex(reinterpret_cast<const unsigned char*>(b.data()), b.size()); }

TEST(S390Target, SelectorsAndProperties) {
  Target* s390x = find_target(nullptr, 0, elf::EM_S390, 64, true, 0, 0);
  Target* s390 = find_target(nullptr, 0, elf::EM_S390, 32, true, 0, 0);
  ASSERT_NE(s390x, nullptr);
  ASSERT_NE(s390, nullptr);
  // Both targets answer to the same machine number, so the casts prove that the size argument
  // alone picked the right instantiation.
  EXPECT_NE(dynamic_cast<Target_s390<64>*>(s390x), nullptr);
  EXPECT_NE(dynamic_cast<Target_s390<32>*>(s390), nullptr);
  // Little-endian input with the same machine number and size must find no target at all.
  EXPECT_EQ(find_target(nullptr, 0, elf::EM_S390, 64, false, 0, 0), nullptr);
  // Comparing pointers, not properties, shows that a lookup by emulation or by format name yields
  // the very object that the lookup by machine number returned.
  EXPECT_EQ(find_target_by_emulation("elf64_s390"), s390x);
  EXPECT_EQ(find_target_by_emulation("elf32_s390"), s390);
  EXPECT_EQ(find_target_by_format_name("elf64-s390"), s390x);
  EXPECT_EQ(find_target_by_format_name("elf32-s390"), s390);
  // The std::string on the right makes this a comparison of text; two plain character pointers
  // would be compared by address.
  EXPECT_EQ(s390x->dynamic_linker(), std::string("/lib/ld64.so.1"));
  EXPECT_EQ(s390->dynamic_linker(), std::string("/lib/ld.so.1"));
  EXPECT_EQ(s390x->default_text_segment_address(), uint64_t{0x80000000});
  EXPECT_EQ(s390->default_text_segment_address(), uint64_t{0x400000});
  EXPECT_EQ(s390x->hash_entry_size(), 64u);
  EXPECT_EQ(s390->hash_entry_size(), 32u);
  EXPECT_TRUE(s390x->has_code_fill());
  EXPECT_TRUE(s390x->is_default_stack_executable());
  EXPECT_TRUE(s390x->do_supports_safe_folding_checks());
  // No PLT, no GOT yet.
  EXPECT_EQ(s390x->plt_entry_count(), 0u);
  EXPECT_EQ(s390x->got_entry_count(), 0u);
  // A 32-byte header followed by 32-byte entries puts entry n at 32 + 32n. The PLT writer test
  // below depends on the same layout: entry 1 of a PLT at 0x1000 lies at 0x1040.
  EXPECT_EQ(s390x->first_plt_entry_offset(), 32u);
  EXPECT_EQ(s390x->plt_entry_size(), 32u);
}

TEST(S390Target, CodeFillIsNoprPairs) {
  testing::Link_environment env;
  ::testing::internal::CaptureStderr();
  // Zero is an even length, so it must give an empty fill without a warning. The capture is read
  // only after the four-byte case too, so one check covers both calls.
  EXPECT_EQ(s390_code_fill(0), "");
  EXPECT_EQ(hex(s390_code_fill(4)), "07070707");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Odd lengths warn and still fill every byte.
  ::testing::internal::CaptureStderr();
  // A nopr is the two bytes 07 07, so three bytes end in half an instruction. The length asked for
  // is still honoured exactly, because the caller has that many bytes to fill.
  EXPECT_EQ(hex(s390_code_fill(3)), "070707");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quarry: warning: S/390 code fill of odd length requested\n");
}

TEST(S390Target, TlsOptimisation) {
  using s390::optimize_tls_reloc;
  // With the first argument true nothing is relaxed, even though the second would permit local
  // exec. The next two lines turn the first off and let the second choose between local exec and
  // initial exec.
  EXPECT_EQ(optimize_tls_reloc(true, true, elf::R_390_TLS_GDCALL), tls_no_relaxation);
  EXPECT_EQ(optimize_tls_reloc(false, true, elf::R_390_TLS_GDCALL), tls_to_local_exec);
  EXPECT_EQ(optimize_tls_reloc(false, false, elf::R_390_TLS_GD64), tls_to_initial_exec);
  EXPECT_EQ(optimize_tls_reloc(false, false, elf::R_390_TLS_LOAD), tls_no_relaxation);
  EXPECT_EQ(optimize_tls_reloc(false, true, elf::R_390_TLS_IE64), tls_to_local_exec);
  // Local dynamic goes to local exec even with the second argument false, unlike the general
  // dynamic case above, which then stops at initial exec.
  EXPECT_EQ(optimize_tls_reloc(false, false, elf::R_390_TLS_LDM64), tls_to_local_exec);
  EXPECT_EQ(optimize_tls_reloc(false, true, elf::R_390_TLS_IEENT), tls_no_relaxation);
  EXPECT_EQ(s390::reference_kinds(elf::R_390_PLT32DBL), 10);
  EXPECT_EQ(s390::reference_kinds(elf::R_390_TLS_GOTIE20), 4);
  EXPECT_EQ(s390::reference_kinds(elf::R_390_GOTPC), 0);
  EXPECT_EQ(s390::reference_kinds(66), 0);
}

// One call of write_field and its outcome. The number of digits in the before string also sets the
// room passed to the writer, so each row gives its field exactly the bytes it occupies.
struct Field_case {
  const char* name;
  int size;
  Field field;
  // For the PC-relative fields the distance is value - p, and the DBL kinds store half of it. With
  // 0x0ffe and 0x1000 the distance is -2, stored as -1 in twelve bits: fff, below the untouched
  // top digit a.
  uint64_t value, p;
  const char* before;  // the field's bytes before
  Field_result result;
  const char* after;
};

// Rows sit on both sides of each limit and use non-zero surroundings to show which bits are kept.
// In disp20 the low twelve bits come first and the high eight after them, so -0x80000 turns
// 5123ffee into 500080ee. Overflow leaves the bytes alone, while an odd distance in dbl32 is
// reported as misaligned yet still written: 3 is stored as 1.
TEST(S390Target, FieldsAndTheirChecks) {
  const Field_case cases[] = {
      {"16 0x7fff", 64, Field::half16, 0x7fff, 0, "0000", Field_result::written, "7fff"},
      {"16 -0x8000", 64, Field::half16, uint64_t(-0x8000), 0, "0000", Field_result::written, "8000"},
      {"16 0x8000", 64, Field::half16, 0x8000, 0, "1234", Field_result::overflow, "1234"},
      {"12 0xfff", 64, Field::low12, 0xfff, 0, "5000", Field_result::written, "5fff"},
      {"12 0x1000", 64, Field::low12, 0x1000, 0, "5000", Field_result::overflow, "5000"},
      {"12 -1", 64, Field::low12, uint64_t(-1), 0, "5000", Field_result::overflow, "5000"},
      {"20 -0x80000", 64, Field::disp20, uint64_t(-0x80000), 0, "5123ffee", Field_result::written, "500080ee"},
      {"20 0x80000", 64, Field::disp20, 0x80000, 0, "5123ffee", Field_result::overflow, "5123ffee"},
      {"8 0xff", 64, Field::byte8, 0xff, 0, "00", Field_result::written, "ff"},
      {"8 -0x80", 64, Field::byte8, uint64_t(-0x80), 0, "00", Field_result::written, "80"},
      {"8 0x100", 64, Field::byte8, 0x100, 0, "11", Field_result::overflow, "11"},
      {"32 2^32", 64, Field::data32, uint64_t{1} << 32, 0, "11111111", Field_result::overflow, "11111111"},
      {"32 -1", 64, Field::data32, uint64_t(-1), 0, "00000000", Field_result::written, "ffffffff"},
      {"32 in 31-bit", 32, Field::data32, 0xffffffff, 0, "00000000", Field_result::written, "ffffffff"},
      {"PC16DBL d=3", 64, Field::dbl16, 0x1003, 0x1000, "abcd", Field_result::overflow, "abcd"},
      {"PC16DBL d=-0x10000", 64, Field::dbl16, 0x0, 0x10000, "0000", Field_result::written, "8000"},
      {"PC32DBL d=3", 64, Field::dbl32, 0x1003, 0x1000, "00000000", Field_result::misaligned, "00000001"},
      {"PC32DBL d=2^32", 64, Field::dbl32, uint64_t{1} << 32, 0, "00000000", Field_result::overflow, "00000000"},
      {"PC32DBL 31-bit back", 32, Field::dbl32, 0x1000, 0x7fff1000, "00000000", Field_result::written, "c0008000"},
      {"PC24DBL d=-2^24", 64, Field::dbl24, 0, uint64_t{1} << 24, "000000", Field_result::written, "800000"},
      {"PC24DBL d=2^24", 64, Field::dbl24, uint64_t{1} << 24, 0, "000000", Field_result::overflow, "000000"},
      {"PC12DBL d=-2", 64, Field::dbl12, 0x0ffe, 0x1000, "a000", Field_result::written, "afff"},
      {"PC32 2^31", 64, Field::pc32, uint64_t{1} << 31, 0, "00000000", Field_result::overflow, "00000000"},
      {"PC32 -2^31", 64, Field::pc32, 0, uint64_t{1} << 31, "00000000", Field_result::written, "80000000"},
      {"PC16 0x8000", 64, Field::pc16, 0x8000, 0, "0000", Field_result::overflow, "0000"},
      {"64 in 31-bit", 32, Field::dword64, 0x80000000, 0, "0000000000000000", Field_result::written,
       "0000000080000000"},
  };
  for (const Field_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> bytes;
    // Two digits are consumed per step, so a before string must have an even number of them; with
    // an odd count the pointer would step over the terminator.
    for (const char* p = c.before; *p; p += 2)
      bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    Field_result r = c.size == 64 ? s390::write_field<64>(c.field, bytes.data(), bytes.size(), c.value, c.p)
                                  : s390::write_field<32>(c.field, bytes.data(), bytes.size(), c.value, c.p);
    EXPECT_EQ(r, c.result);
    // Compared after failures as well as successes, which is what proves that a rejected value
    // left the field unchanged.
    EXPECT_EQ(hex(bytes), c.after);
  }
  // A field that would reach past the section writes nothing.
  unsigned char two[2] = {1, 2};
  // A word32 needs four bytes and only two are offered.
  EXPECT_EQ(s390::write_field<64>(Field::word32, two, 2, 0, 0), Field_result::bad_offset);
  EXPECT_EQ(hex(two, 2), "0102");
}

// One instruction, the rewrite applied to it and the bytes expected afterwards. The vector's
// length is the room the rewrite is told about, so a short vector stands for an instruction cut
// off by the end of the section.
struct Rewrite_case {
  const char* name;
  std::vector<unsigned char> before;
  Tls_rewrite (*rewrite)(unsigned char*, uint64_t);
  Tls_rewrite result;
  const char* after;
};

// tls_gd_to_ie takes a third argument, so these two wrappers fix it to match the function pointer
// in the table. For a brasl, true gives the six-byte lg and false the four-byte l padded with a
// nopr.
Tls_rewrite gd_to_ie64(unsigned char* p, uint64_t room) { return s390::tls_gd_to_ie(p, room, true); }
Tls_rewrite gd_to_ie32(unsigned char* p, uint64_t room) { return s390::tls_gd_to_ie(p, room, false); }

// Every successful rewrite keeps the instruction's length, so the code around it need not move: a
// brasl becomes a six-byte brcl that never branches, a bas a four-byte bc, a basr a nopr. The
// initial exec load is accepted with %r12 as either base or index, but only with a zero
// displacement. Rows that fail expect their bytes back unchanged.
TEST(S390Target, TlsRewrites) {
  const Rewrite_case cases[] = {
      {"l via r12", {0x58, 0x11, 0xc0, 0x00}, s390::tls_ie_to_le, Tls_rewrite::done, "18110700"},
      {"lg via r12 index", {0xe3, 0x3c, 0x40, 0x00, 0x00, 0x04}, s390::tls_ie_to_le, Tls_rewrite::done, "eb340000000d"},
      {"l with displacement", {0x58, 0x11, 0xc0, 0x04}, s390::tls_ie_to_le, Tls_rewrite::unsupported, "5811c004"},
      {"l two other registers", {0x58, 0x11, 0x20, 0x00}, s390::tls_ie_to_le, Tls_rewrite::unsupported, "58112000"},
      {"lg cut short", {0xe3, 0x3c, 0x40, 0x00}, s390::tls_ie_to_le, Tls_rewrite::out_of_range, "e33c4000"},
      {"brasl to LE", {0xc0, 0xe5, 1, 2, 3, 4}, s390::tls_gd_to_le, Tls_rewrite::done, "c00400000000"},
      {"basr to LE", {0x0d, 0xe1}, s390::tls_gd_to_le, Tls_rewrite::done, "0707"},
      {"bas to LE", {0x4d, 0xe0, 0x10, 0x00}, s390::tls_gd_to_le, Tls_rewrite::done, "47000000"},
      {"brasl past the end", {0xc0, 0xe5, 1, 2}, s390::tls_gd_to_le, Tls_rewrite::out_of_range, "c0e50102"},
      {"brc is no call", {0xc0, 0xf4, 1, 2, 3, 4}, s390::tls_gd_to_le, Tls_rewrite::unsupported, "c0f401020304"},
      {"LD basr needs 4 bytes", {0x0d, 0xe1}, s390::tls_ld_to_le, Tls_rewrite::out_of_range, "0de1"},
      {"LD brasl", {0xc0, 0xe5, 1, 2, 3, 4}, s390::tls_ld_to_le, Tls_rewrite::done, "c00400000000"},
      {"GD to IE 64", {0xc0, 0xe5, 1, 2, 3, 4}, gd_to_ie64, Tls_rewrite::done, "e322c0000004"},
      {"GD to IE 31", {0xc0, 0xe5, 1, 2, 3, 4}, gd_to_ie32, Tls_rewrite::done, "5822c0000707"},
      {"GD to IE bas", {0x4d, 0xe0, 0x10, 0x00}, gd_to_ie64, Tls_rewrite::done, "5822c000"},
      {"GD to IE basr", {0x0d, 0xe1, 0, 0}, gd_to_ie64, Tls_rewrite::unsupported, "0de10000"},
  };
  for (const Rewrite_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rewrites work in place and the table is const, so each case edits its own copy.
    std::vector<unsigned char> bytes = c.before;
    EXPECT_EQ(c.rewrite(bytes.data(), bytes.size()), c.result);
    EXPECT_EQ(hex(bytes), c.after);
  }
}

TEST(S390Target, PltEntryForms) {
  unsigned char e[32];
  // 64-bit: the first entry's larl reaches G; entry n's slot is G + 24 + 8n.
  s390::write_first_plt_entry_64(e, 0x1000, 0x3000);
  // The larl sits at 0x1006, so its operand is (0x3000 - 0x1006) / 2 = 0xffd halfwords. The code
  // ends after 26 bytes and three two-byte no-ops fill the entry to 32.
  EXPECT_EQ(hex(e, 32),
            "e310f0380024"
            "c01000000ffd"
            "d207f0301008"
            "e31010100004"
            "07f1"
            "070007000700");
  // The last word is the entry's offset in the relocation table: 1 * 24 = 0x18, with 24 bytes to a
  // 64-bit Rela.
  s390::write_plt_entry_64(e, 0x1000, 0x3000, 1);
  // E = 0x1040: slot 0x3020 is 0x1fe0 away; jg back to P from E + 22.
  EXPECT_EQ(hex(e, 32),
            "c01000000ff0"
            "e31010000004"
            "07f1"
            "0d10"
            "e310100c0014"
            "c0f4ffffffd5"
            "00000018");
  // 31-bit PIC: the three forms by the slot's offset, and the chain.
  s390::write_plt_entry_32(e, 0x2000, 0, true);
  // Slot n lies 12 + 4n bytes into the GOT, here 0x0c, which fits the load's 12-bit displacement
  // from %r12. The branch at PLT offset 50 goes back 25 halfwords, ffe7, to the start of the PLT.
  EXPECT_EQ(hex(e, 32),
            "5810c00c"
            "07f1"
            "000000000000"
            "0d10"
            "5810100e"
            "a7f4ffe7"
            "0000"
            "00000000"
            "00000000");
  // Slot offset 12 + 4 * 1021 = 4096 is the first one too large for a 12-bit displacement, so lhi
  // loads it into %r1 as a signed 16-bit immediate.
  s390::write_plt_entry_32(e, 0x2000, 1021, true);
  EXPECT_EQ(hex(e, 12),
            "a7181000"
            "5811c000"
            "07f10000");
  // At 12 + 4 * 8189 = 32768 the offset no longer fits lhi either, so it is loaded from a word at
  // the entry's byte 24: basr leaves 2 in the entry's terms, plus the displacement 0x16.
  s390::write_plt_entry_32(e, 0x2000, 8189, true);
  EXPECT_EQ(hex(e, 12),
            "0d10"
            "58101016"
            "5811c000"
            "07f1");
  // The second word is again the relocation offset, now with 12-byte records: 8189 * 12 = 0x17fdc.
  EXPECT_EQ(hex(e + 24, 8),
            "00008000"
            "00017fdc");
  // The entry at PLT offset 0x10020 branches to the j at 0x20 + 18.
  s390::write_plt_entry_32(e, 0x2000, 0x10020 / 32 - 1, true);
  // From 0x10032 to 0x32 is -0x10000 bytes, or -0x8000 halfwords, the furthest a 16-bit relative
  // branch reaches. The start of the PLT would be out of range, hence the hop through an earlier
  // entry's branch.
  EXPECT_EQ(hex(e + 18, 4), "a7f48000");
  s390::write_plt_entry_32(e, 0x2000, 2, false);
  EXPECT_EQ(hex(e, 12),
            "0d10"
            "58101016"
            "58101000"
            "07f1");
  // Without PIC the literal is the slot's absolute address, 0x2000 + 12 + 4 * 2 = 0x2014, so the
  // entry does not use %r12.
  EXPECT_EQ(hex(e + 24, 8),
            "00002014"
            "00000018");
  s390::write_first_plt_entry_32(e, 0x2000, false);
  // The basr leaves byte 6 of the entry in %r1, and 6 + 0x12 = 24 is where the GOT address 0x2000
  // is stored. The two padding bytes before it keep that word aligned.
  EXPECT_EQ(hex(e, 32),
            "5010f01c"
            "0d10"
            "58101012"
            "d203f0181004"
            "58101008"
            "07f1"
            "0000"
            "00002000"
            "00000000");
}

}  // namespace
}  // namespace quarry
