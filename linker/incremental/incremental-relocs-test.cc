// Incremental relocation records: counted per global symbol, given their
// first indexes after the records of earlier objects, and written into
// exactly the counted slots, in each ELF class and byte order; relocations
// against locals and at places without an output offset are left out by
// both passes.
#include "linker/incremental/incremental-relocs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/options/test-environment.h"

namespace quarry {
namespace {

struct Reloc {
  uint64_t offset;
  uint32_t symndx;
  uint32_t type;
  int64_t addend;
};

template <int size, bool big_endian>
std::string encode(unsigned int sh_type, const std::vector<Reloc>& relocs) {
  const unsigned int word = size / 8;
  const unsigned int entry = sh_type == elf::SHT_REL ? 2 * word : 3 * word;
  std::string bytes(relocs.size() * entry, '\0');
  auto put = [&](size_t at, uint64_t value) {
    auto* p = reinterpret_cast<unsigned char*>(bytes.data()) + at;
    if (size == 32)
      elf::write_value<big_endian, uint32_t>(p, static_cast<uint32_t>(value));
    else
      elf::write_value<big_endian, uint64_t>(p, value);
  };
  for (size_t i = 0; i < relocs.size(); ++i) {
    const Reloc& r = relocs[i];
    uint64_t info = size == 32 ? (uint64_t{r.symndx} << 8) | (r.type & 0xff) : (uint64_t{r.symndx} << 32) | r.type;
    put(i * entry, r.offset);
    put(i * entry + word, info);
    if (sh_type == elf::SHT_RELA) put(i * entry + 2 * word, static_cast<uint64_t>(r.addend));
  }
  return bytes;
}

template <int size, bool big_endian>
uint64_t field(const std::string& view, uint64_t at, unsigned int width) {
  auto* p = reinterpret_cast<const unsigned char*>(view.data()) + at;
  return width == 4 ? elf::read_value<big_endian, uint32_t>(p) : elf::read_value<big_endian, uint64_t>(p);
}

// Three locals, three globals (symbol indexes 3 to 5). The object before
// this one left 10 records.
template <int size, bool big_endian>
void check_records(unsigned int sh_type) {
  SCOPED_TRACE(std::to_string(size) + (big_endian ? " big " : " little ") + (sh_type == elf::SHT_REL ? "REL" : "RELA"));
  const unsigned int local_count = 3;
  const std::vector<Reloc> relocs = {
      {0x10, 4, 7, 5},      // global 1
      {0x20, 1, 8, 0},      // a local: no record
      {0x30, 5, 9, -2},     // global 2
      {0x40, 4, 10, 0x40},  // global 1 again
      {0x50, 3, 11, 1},     // global 0, at a place that has no output offset
  };
  const std::string bytes = encode<size, big_endian>(sh_type, relocs);
  const auto* prelocs = reinterpret_cast<const unsigned char*>(bytes.data());
  auto is_mapped = [](uint64_t offset) { return offset != 0x50; };
  auto place = [](uint64_t offset) -> int64_t { return offset == 0x50 ? -1 : static_cast<int64_t>(offset + 0x1000); };

  std::vector<uint32_t> counts(3, 0);
  count_incremental_relocs<size, big_endian>(sh_type, prelocs, relocs.size(), local_count, is_mapped, &counts);
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 2, 1}));
  std::vector<uint32_t> bases;
  EXPECT_EQ(finalize_incremental_relocs(&counts, &bases, 10, true), 13u);
  EXPECT_EQ(bases, (std::vector<uint32_t>{10, 10, 12}));
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 0}));

  const uint64_t record = incremental_reloc_record_size(size);
  std::string view(13 * record, '\x55');
  write_incremental_reloc_records<size, big_endian>(sh_type, prelocs, relocs.size(), local_count, 6, place, &counts,
                                                    bases, reinterpret_cast<unsigned char*>(view.data()), view.size());
  // The writer's running indexes end where the counts were.
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 2, 1}));

  const unsigned int word = size / 8;
  const bool rela = sh_type == elf::SHT_RELA;
  struct Expected {
    uint64_t index;
    uint32_t type;
    uint64_t place;
    int64_t addend;
  } expected[] = {{10, 7, 0x1010, 5}, {11, 10, 0x1040, 0x40}, {12, 9, 0x1030, -2}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.index);
    uint64_t at = e.index * record;
    auto field_at = [&](uint64_t offset, unsigned int width) {
      return field<size, big_endian>(view, at + offset, width);
    };
    EXPECT_EQ(field_at(0, 4), e.type);
    EXPECT_EQ(field_at(4, 4), 6u);
    EXPECT_EQ(field_at(8, word), e.place);
    uint64_t addend = rela ? static_cast<uint64_t>(e.addend) : 0;
    if (size == 32) addend &= 0xffffffffu;
    EXPECT_EQ(field_at(8 + word, word), addend);
  }
  // Nothing before the object's first slot was touched.
  EXPECT_EQ(view.substr(0, 10 * record), std::string(10 * record, '\x55'));
}

TEST(IncrementalRelocs, RecordsFillTheCountedSlots) {
  check_records<64, false>(elf::SHT_RELA);
  check_records<64, true>(elf::SHT_RELA);
  check_records<32, false>(elf::SHT_REL);
  check_records<32, true>(elf::SHT_RELA);
  check_records<64, false>(elf::SHT_REL);
}

// A symbol index past the object's symbols has no slot: neither pass
// counts or writes it, and the writer stays inside the section.
TEST(IncrementalRelocs, IndexesPastTheSymbolsAreLeftOut) {
  const std::string bytes =
      encode<64, false>(elf::SHT_RELA, {{0x8, 2, 1, 0}, {0x10, 40, 1, 0}, {0x18, 0xffffffff, 1, 0}});
  const auto* prelocs = reinterpret_cast<const unsigned char*>(bytes.data());
  std::vector<uint32_t> counts(1, 0);
  count_incremental_relocs<64, false>(elf::SHT_RELA, prelocs, 3, 2, nullptr, &counts);
  EXPECT_EQ(counts, std::vector<uint32_t>{1});
  std::vector<uint32_t> bases;
  EXPECT_EQ(finalize_incremental_relocs(&counts, &bases, 0, true), 1u);
  std::string view(24, '\0');
  write_incremental_reloc_records<64, false>(
      elf::SHT_RELA, prelocs, 3, 2, 1, [](uint64_t offset) { return static_cast<int64_t>(offset); }, &counts, bases,
      reinterpret_cast<unsigned char*>(view.data()), view.size());
  EXPECT_EQ((field<64, false>(view, 8, 8)), 0x8u);
}

// Writing more records than were counted means the passes disagree.
TEST(IncrementalRelocsDeathTest, ARecordPastTheSectionIsAnInternalError) {
  testing::Bare_link_environment env;
  const std::string bytes = encode<64, false>(elf::SHT_RELA, {{0x8, 1, 1, 0}, {0x10, 1, 1, 0}});
  std::vector<uint32_t> counts{0};
  std::vector<uint32_t> bases{0};
  std::string view(24, '\0');
  auto write = [&] {
    write_incremental_reloc_records<64, false>(
        elf::SHT_RELA, reinterpret_cast<const unsigned char*>(bytes.data()), 2, 1, 1,
        [](uint64_t offset) { return static_cast<int64_t>(offset); }, &counts, bases,
        reinterpret_cast<unsigned char*>(view.data()), view.size());
  };
  EXPECT_DEATH(write(), "internal error in write_incremental_reloc_records");
}

}  // namespace
}  // namespace quarry
