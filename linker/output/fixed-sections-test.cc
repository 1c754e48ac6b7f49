// Sections an incremental update keeps in place: remade at the previous
// output's address, offset, size and alignment, with their bytes taken out
// of the file's free space; new contents go into the section's own free
// space; the types that cannot be patched, and .gdb_index when it is being
// rebuilt, are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-test-support.h"

namespace quarry {
namespace {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

struct Header {
  uint32_t type;
  uint64_t flags, addr, offset, size, addralign;
};

// A section header of the previous output as SIZE / BIG_ENDIAN lay it out.
template <int size, bool big_endian>
std::string header_bytes(const Header& h) {
  std::string bytes(elf::Elf_sizes<size>::shdr_size, '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  auto word = [&](size_t at, uint64_t value) {
    if (size == 32)
      elf::write_value<big_endian, uint32_t>(p + at, static_cast<uint32_t>(value));
    else
      elf::write_value<big_endian, uint64_t>(p + at, value);
  };
  const size_t w = size / 8;
  elf::write_value<big_endian, uint32_t>(p + 4, h.type);
  word(8, h.flags);
  word(8 + w, h.addr);
  word(8 + 2 * w, h.offset);
  word(8 + 3 * w, h.size);
  word(16 + 4 * w, h.addralign);
  return bytes;
}

template <int size, bool big_endian>
Output_section* make_fixed(Output_layout* layout, const char* name, const Header& h) {
  std::string bytes = header_bytes<size, big_endian>(h);
  return layout->make_fixed_output_section<size, big_endian>(name,
                                                             reinterpret_cast<const unsigned char*>(bytes.data()));
}

Output_section* fixed64(Output_layout* layout, const char* name, const Header& h) {
  return make_fixed<64, false>(layout, name, h);
}
Output_section* fixed32be(Output_layout* layout, const char* name, const Header& h) {
  return make_fixed<32, true>(layout, name, h);
}

struct Fixed_environment {
  explicit Fixed_environment(std::initializer_list<const char*> words) : env(words) {
    install_target(find_target_by_format_name("elf64-littletest"));
    layout->free_list()->init(0x10000, false);
  }
  testing::Link_environment env;
  Output_layout* layout = testing::kept_for_the_link(new Output_layout(1, nullptr));
};

TEST(FixedSections, KeepTheirPlaceAndLeaveTheFileFreeSpace) {
  Fixed_environment fixture({});
  Output_layout* layout = fixture.layout;
  const uint64_t alloc_exec = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
  Output_section* text = fixed64(layout, ".text", {elf::SHT_PROGBITS, alloc_exec, 0x401000, 0x1000, 0x200, 16});
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->has_fixed_layout());
  EXPECT_EQ(text->address(), 0x401000u);
  EXPECT_EQ(text->offset(), 0x1000);
  EXPECT_EQ(text->data_size(), 0x200u);
  EXPECT_EQ(text->addralign(), 16u);
  EXPECT_EQ(text->free_list()->ranges(), (Ranges{{0, 0x200}}));
  EXPECT_EQ(layout->free_list()->ranges(), (Ranges{{0, 0x1000}, {0x1200, 0x10000}}));

  // Bytes of the previous output that stay are reserved; new contents take
  // the free space that is left, at their alignment.
  text->reserve_free_space(0, 0x104);
  EXPECT_EQ(text->allocate_free_space(0x10, 16), 0x110);
  auto* data = new Output_data_fixed_space(0x20, 8, "** patch");
  text->append_section_data(data);
  EXPECT_EQ(data->address(), 0x401000u + 0x120);
  EXPECT_EQ(data->offset(), 0x1000 + 0x120);
  EXPECT_EQ(text->data_size(), 0x200u);
  EXPECT_EQ(text->allocate_free_space(0x100, 1), -1);

  // Nothing of the file is in a NOBITS section; a non-allocated section
  // keeps its offset but takes no address.
  const uint64_t alloc_write = elf::SHF_ALLOC | elf::SHF_WRITE;
  Output_section* bss = fixed64(layout, ".bss", {elf::SHT_NOBITS, alloc_write, 0x402000, 0x1200, 0x80, 8});
  ASSERT_NE(bss, nullptr);
  EXPECT_EQ(bss->data_size(), 0x80u);
  Output_section* comment = fixed64(layout, ".comment", {elf::SHT_PROGBITS, 0, 0x999000, 0x3000, 0x10, 1});
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->address(), 0u);
  EXPECT_EQ(comment->offset(), 0x3000);
  EXPECT_EQ(layout->free_list()->ranges(), (Ranges{{0, 0x1000}, {0x1200, 0x3000}, {0x3010, 0x10000}}));

  // Tables built from all inputs cannot be patched.
  EXPECT_EQ(fixed64(layout, ".symtab", {elf::SHT_SYMTAB, 0, 0, 0x4000, 0x100, 8}), nullptr);
  EXPECT_EQ(fixed64(layout, ".rela.dyn", {elf::SHT_RELA, elf::SHF_ALLOC, 0x400200, 0x200, 0x30, 8}), nullptr);
  // Without --gdb-index an old index is kept like any other contents.
  EXPECT_NE(fixed64(layout, ".gdb_index", {elf::SHT_PROGBITS, 0, 0, 0x5000, 8, 4}), nullptr);
}

TEST(FixedSections, OtherClassesAndTheRebuiltIndex) {
  Fixed_environment fixture({"--gdb-index"});
  Output_layout* layout = fixture.layout;
  EXPECT_EQ(fixed64(layout, ".gdb_index", {elf::SHT_PROGBITS, 0, 0, 0x5000, 8, 4}), nullptr);
  EXPECT_EQ(layout->free_list()->ranges(), (Ranges{{0, 0x10000}}));
  const uint64_t alloc_write = elf::SHF_ALLOC | elf::SHF_WRITE;
  Output_section* data = fixed32be(layout, ".data", {elf::SHT_PROGBITS, alloc_write, 0x20000, 0x800, 0x40, 4});
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->address(), 0x20000u);
  EXPECT_EQ(data->offset(), 0x800);
  EXPECT_EQ(data->data_size(), 0x40u);
  EXPECT_EQ(data->addralign(), 4u);
  EXPECT_EQ(layout->free_list()->ranges(), (Ranges{{0, 0x800}, {0x840, 0x10000}}));
}

// Contents that no longer fit make the update fall back to a full link.
TEST(FixedSectionsDeathTest, ContentsPastTheFreeSpaceAskForAFullLink) {
  auto overflow = [] {
    Fixed_environment fixture({});
    Output_section* text = fixed64(
        fixture.layout, ".text", {elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, 0x401000, 0x1000, 0x20, 16});
    text->append_section_data(new Output_data_fixed_space(0x40, 8, "** patch"));
  };
  EXPECT_EXIT(overflow(), ::testing::ExitedWithCode(2),
              "out of patch space in section .text; relink with --incremental-full");
}

}  // namespace
}  // namespace quarry
