// The ELF records: every field of every view survives a write and a read in
// all four classes and byte orders, from an unaligned address, and lands at
// the offset and in the byte order the format puts it.
#include "linker/base/elf.h"

#include <gtest/gtest.h>

#include "linker/targets/aarch64/reloc-numbers-aarch64.h"

#include <cstdint>
#include <vector>

namespace quarry::elf {
namespace {

// A value that fills every byte of the field with a different byte, unique
// per field, so that a swapped, shifted or overlapping field shows.
template <typename T>
T pattern(int field) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t((field * 16 + i + 1) & 0xff) << (8 * i);
  return static_cast<T>(v);
}

#define PUT_FIELD(L, field) w.put_##field(pattern<decltype(L::field)>(++n));
#define CHECK_FIELD(L, field)                                  \
  EXPECT_EQ(r.get_##field(), pattern<decltype(L::field)>(++n)) \
      << #field << " size " << size << (big_endian ? " big" : " little");

// The record starts one byte into its buffer: views must not need alignment.
#define ROUND_TRIP(Record, FIELDS)                                                \
  {                                                                               \
    using L = layout::Record<size>;                                               \
    std::vector<unsigned char> buffer(Record<size, big_endian>::record_size + 1); \
    unsigned char* p = buffer.data() + 1;                                         \
    Record##_write<size, big_endian> w(p);                                        \
    int n = 0;                                                                    \
    FIELDS(PUT_FIELD, L)                                                          \
    Record<size, big_endian> r(p);                                                \
    n = 0;                                                                        \
    FIELDS(CHECK_FIELD, L)                                                        \
  }

template <int size, bool big_endian>
void round_trip_all_records(){
    ROUND_TRIP(Ehdr, QUARRY_ELF_EHDR_FIELDS) ROUND_TRIP(Shdr, QUARRY_ELF_SHDR_FIELDS)
        ROUND_TRIP(Phdr, QUARRY_ELF_PHDR_FIELDS) ROUND_TRIP(Sym, QUARRY_ELF_SYM_FIELDS)
            ROUND_TRIP(Rel, QUARRY_ELF_REL_FIELDS) ROUND_TRIP(Rela, QUARRY_ELF_RELA_FIELDS)
                ROUND_TRIP(Dyn, QUARRY_ELF_DYN_FIELDS) ROUND_TRIP(Verdef, QUARRY_ELF_VERDEF_FIELDS)
                    ROUND_TRIP(Verdaux, QUARRY_ELF_VERDAUX_FIELDS) ROUND_TRIP(Verneed, QUARRY_ELF_VERNEED_FIELDS)
                        ROUND_TRIP(Vernaux, QUARRY_ELF_VERNAUX_FIELDS) ROUND_TRIP(Chdr, QUARRY_ELF_CHDR_FIELDS)
                            ROUND_TRIP(Nhdr, QUARRY_ELF_NHDR_FIELDS)}

TEST(Elf, EveryFieldRoundTrips) {
  round_trip_all_records<32, false>();
  round_trip_all_records<32, true>();
  round_trip_all_records<64, false>();
  round_trip_all_records<64, true>();
}

// Where a field sits and in which order its bytes go, for the fields whose
// place differs between the classes.
TEST(Elf, FieldsSitWhereTheFormatPutsThem) {
  auto bytes_of = [](auto put, int record_size) {
    std::vector<unsigned char> b(record_size);
    put(b.data());
    return b;
  };
  std::vector<unsigned char> b;

  b = bytes_of([](unsigned char* p) { Ehdr_write<64, false>(p).put_e_machine(EM_AARCH64); }, 64);
  EXPECT_EQ(b[18], 0xb7);
  EXPECT_EQ(b[19], 0x00);
  b = bytes_of([](unsigned char* p) { Ehdr_write<64, true>(p).put_e_machine(EM_AARCH64); }, 64);
  EXPECT_EQ(b[18], 0x00);
  EXPECT_EQ(b[19], 0xb7);
  b = bytes_of([](unsigned char* p) { Ehdr_write<32, true>(p).put_e_shstrndx(0x1234); }, 52);
  EXPECT_EQ(b[50], 0x12);
  EXPECT_EQ(b[51], 0x34);
  b = bytes_of([](unsigned char* p) { Ehdr_write<64, false>(p).put_e_shoff(0x1122); }, 64);
  EXPECT_EQ(b[40], 0x22);
  EXPECT_EQ(b[41], 0x11);

  // The 64-bit program header has p_flags second, the 32-bit one seventh.
  b = bytes_of([](unsigned char* p) { Phdr_write<64, false>(p).put_p_flags(PF_R | PF_X); }, 56);
  EXPECT_EQ(b[4], 5);
  b = bytes_of([](unsigned char* p) { Phdr_write<32, false>(p).put_p_flags(PF_R | PF_W); }, 32);
  EXPECT_EQ(b[24], 6);

  // The 64-bit symbol has st_info, st_other and st_shndx before its value.
  b = bytes_of([](unsigned char* p) { Sym_write<64, true>(p).put_st_shndx(SHN_ABS); }, 24);
  EXPECT_EQ(b[6], 0xff);
  EXPECT_EQ(b[7], 0xf1);
  b = bytes_of([](unsigned char* p) { Sym_write<32, false>(p).put_st_info(st_info(STB_WEAK, STT_FUNC)); }, 16);
  EXPECT_EQ(b[12], 0x22);
  b = bytes_of([](unsigned char* p) { Shdr_write<64, false>(p).put_sh_entsize(24); }, 64);
  EXPECT_EQ(b[56], 24);
  b = bytes_of([](unsigned char* p) { Chdr_write<64, true>(p).put_ch_size(0x10); }, 24);
  EXPECT_EQ(b[15], 0x10);
  b = bytes_of([](unsigned char* p) { Rela_write<64, false>(p).put_r_addend(-2); }, 24);
  EXPECT_EQ(b[16], 0xfe);
  EXPECT_EQ(b[23], 0xff);
}

TEST(Elf, PackedFields) {
  EXPECT_EQ(Reloc_info<64>::sym(Reloc_info<64>::make(0x12345678, R_AARCH64_CALL26)), 0x12345678u);
  EXPECT_EQ(Reloc_info<64>::type(Reloc_info<64>::make(0x12345678, R_AARCH64_CALL26)), uint32_t{R_AARCH64_CALL26});
  EXPECT_EQ(Reloc_info<32>::make(0x123456, 0x9a), 0x1234569au);
  EXPECT_EQ(Reloc_info<32>::sym(0x1234569a), 0x123456u);
  EXPECT_EQ(Reloc_info<32>::type(0x1234569a), 0x9au);
  EXPECT_EQ(st_bind(st_info(STB_GNU_UNIQUE, STT_OBJECT)), STB_GNU_UNIQUE);
  EXPECT_EQ(st_type(st_info(STB_GNU_UNIQUE, STT_GNU_IFUNC)), STT_GNU_IFUNC);
  EXPECT_EQ(st_visibility(0xfe), STV_HIDDEN);
  EXPECT_EQ(st_nonvis(0xfe), 0x3f);
}

}  // namespace
}  // namespace quarry::elf
