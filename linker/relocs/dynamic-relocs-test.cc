// The scans' check of a local symbol's section index: an ordinary or
// extended index names the section, a reserved one gets the message of the
// symbol's use; the general-dynamic pair is made after the check only,
// with the GOT before the relocation section.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linker/relocs/dynamic-relocs.h"

namespace quarry {
namespace {

// What the check reads of an object, and what it reports.
struct Recording_object {
  std::vector<std::string> errors;
  unsigned int extended_section_index(unsigned int symndx) { return 70000 + symndx; }
  template <class... Args>
  void error(const char* format, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    errors.push_back(text);
  }
};

// The order the helper makes its sections in, and the pair it asks for.
struct Recording_target {
  struct Got {
    Recording_target* target;
    void add_local_got_pair_with_dynreloc(Recording_object*, unsigned int r_sym, unsigned int shndx,
                                          unsigned int got_type, int* relocs, unsigned int dtpmod_type) {
      target->made.push_back("pair " + std::to_string(r_sym) + " " + std::to_string(shndx) + " " +
                             std::to_string(got_type) + " " + std::to_string(*relocs) + " " +
                             std::to_string(dtpmod_type));
    }
  };
  std::vector<std::string> made;
  Got got{this};
  int relocs = 9;
  Got* got_section(Global_symbol_table*, Output_layout*) {
    made.push_back("got");
    return &got;
  }
  int* dyn_section(Output_layout*) {
    made.push_back("relocs");
    return &relocs;
  }
};

elf::Sym<64, false> symbol_in(unsigned char* bytes, uint16_t shndx) {
  elf::Sym_write<64, false>(bytes).put_st_shndx(shndx);
  return elf::Sym<64, false>(bytes);
}

TEST(LocalSymbolSection, IndexOrMessageOfTheUse) {
  struct Case {
    uint16_t st_shndx;
    Local_symbol_use use;
    bool named;
    unsigned int shndx;
    const char* message;
  } cases[] = {
      {5, Local_symbol_use::symbol, true, 5, nullptr},
      {elf::SHN_XINDEX, Local_symbol_use::section_symbol, true, 70003, nullptr},
      {elf::SHN_ABS, Local_symbol_use::symbol, false, elf::SHN_ABS, "local symbol 3 has bad shndx 65521"},
      {elf::SHN_COMMON, Local_symbol_use::section_symbol, false, elf::SHN_COMMON,
       "section symbol 3 has bad shndx 65522"},
      {elf::SHN_ABS, Local_symbol_use::tocsave_symbol, false, elf::SHN_ABS, "tocsave symbol 3 has bad shndx 65521"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.st_shndx);
    unsigned char bytes[elf::Elf_sizes<64>::sym_size] = {};
    Recording_object object;
    unsigned int shndx = 0;
    EXPECT_EQ(local_symbol_section(&object, 3, symbol_in(bytes, c.st_shndx), &shndx, c.use), c.named);
    EXPECT_EQ(shndx, c.shndx);
    if (c.message == nullptr) {
      EXPECT_TRUE(object.errors.empty());
    } else {
      ASSERT_EQ(object.errors.size(), 1U);
      EXPECT_EQ(object.errors[0], c.message);
    }
  }
}

TEST(LocalSymbolSection, GeneralDynamicPairAfterTheCheckGotFirst) {
  unsigned char bytes[elf::Elf_sizes<64>::sym_size] = {};
  Recording_object object;
  Recording_target target;
  EXPECT_TRUE(add_local_tls_got_pair(&target, nullptr, nullptr, &object, 4, symbol_in(bytes, 6), 2,
                                     &Recording_target::dyn_section, 17));
  EXPECT_EQ(target.made, (std::vector<std::string>{"got", "relocs", "pair 4 6 2 9 17"}));
  target.made.clear();
  EXPECT_FALSE(add_local_tls_got_pair(&target, nullptr, nullptr, &object, 4, symbol_in(bytes, elf::SHN_ABS), 2,
                                      &Recording_target::dyn_section, 17));
  EXPECT_TRUE(target.made.empty());
  EXPECT_EQ(object.errors, (std::vector<std::string>{"local symbol 4 has bad shndx 65521"}));
}

}  // namespace
}  // namespace quarry
