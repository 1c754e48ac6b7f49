// The raw-binary image for every class and byte order: the section table's
// offsets and sizes, the padding that lies outside .data, the three symbols
// and their names, and the bytes themselves.
#include "linker/input/binary-input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "linker/base/elf.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::read_be;
using test_support::read_le;
using testing::Test_task;

// Keeps the byte order beside the bytes, so get() decodes a field of the given width the way the
// image's own target would and the checks need not branch on it.
struct Image {
  std::string bytes;
  bool big_endian;
  uint64_t get(size_t at, int width) const {
    return big_endian ? read_be(bytes, at, width) : read_le(bytes, at, width);
  }
};

// Runs the whole conversion for AArch64 and copies the result into a string. A failed convert() is
// recorded without stopping, so the caller's size checks still run on whatever release_image()
// hands back.
Image convert(int size, bool big_endian, const std::string& path) {
  Test_task task;
  Binary_input_converter converter(elf::EM_AARCH64, size, big_endian, path);
  EXPECT_TRUE(converter.convert(&task));
  off_t image_size = 0;
  unsigned char* image = converter.release_image(&image_size);
  // The explicit length matters: the image is full of zero bytes, and a plain C-string copy would
  // stop at the first one.
  Image result{std::string(reinterpret_cast<char*>(image), static_cast<size_t>(image_size)), big_endian};
  // release_image() gave up ownership and the block came from calloc, so it is freed here, once
  // the copy exists.
  free(image);
  return result;
}

TEST(BinaryInput, ImageLayoutForEachClassAndByteOrder) {
  testing::Link_environment env({});
  test_support::Temp_dir dir;
  // symtab_offset is the ELF header, five section headers and the contents rounded up to the word
  // size. For 32-bit that is 52 + 5 * 40 = 252, and five bytes pad to eight, giving 260; for
  // 64-bit it is 64 + 5 * 64 = 384, then 392.
  struct Case {
    int size;
    bool big_endian;
    std::string contents;
    uint64_t symtab_offset;
  } cases[] = {
      {32, false, "", 252},      {32, true, "", 252},      {64, false, "", 384},      {64, true, "", 384},
      {32, false, "12345", 260}, {32, true, "12345", 260}, {64, false, "12345", 392}, {64, true, "12345", 392},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.big_endian ? " big " : " little ") + std::to_string(c.contents.size()));
    std::string path = dir.write("in.bin", c.contents);
    Image image = convert(c.size, c.big_endian, path);
    const bool is64 = c.size == 64;
    const size_t ehdr = is64 ? 64 : 52;
    const size_t shdr = is64 ? 64 : 40;
    const size_t sym = is64 ? 24 : 16;
    // Stops the test before the header reads below could run past the end of a short image.
    ASSERT_GE(image.bytes.size(), ehdr + 5 * shdr);
    EXPECT_EQ(image.bytes.substr(0, 4),
              "\x7f"
              "ELF");
    EXPECT_EQ(image.bytes[4], is64 ? 2 : 1);
    EXPECT_EQ(image.bytes[5], c.big_endian ? 2 : 1);
    EXPECT_EQ(image.get(16, 2), elf::ET_REL);
    EXPECT_EQ(image.get(18, 2), elf::EM_AARCH64);
    EXPECT_EQ(image.get(is64 ? 0x28 : 0x20, is64 ? 8 : 4), ehdr);  // e_shoff
    EXPECT_EQ(image.get(is64 ? 0x3c : 0x30, 2), 5u);               // e_shnum
    EXPECT_EQ(image.get(is64 ? 0x3e : 0x32, 2), 4u);               // e_shstrndx
    // Reads one field of section header INDEX. The two classes place fields differently, so both
    // offsets are passed; width64 is 4 for fields such as sh_link that stay four bytes in the
    // 64-bit class, while 32-bit fields are all four bytes.
    auto section_field = [&](int index, size_t offset32, size_t offset64, int width64) {
      size_t at = ehdr + index * shdr + (is64 ? offset64 : offset32);
      return image.get(at, is64 ? width64 : 4);
    };
    // .data: the bytes alone, right after the section headers.
    EXPECT_EQ(section_field(1, 4, 4, 4), elf::SHT_PROGBITS);
    EXPECT_EQ(section_field(1, 8, 8, 8), elf::SHF_WRITE | elf::SHF_ALLOC);
    EXPECT_EQ(section_field(1, 16, 24, 8), ehdr + 5 * shdr);
    // The size is the unpadded one: 5 for "12345", although the symbol table starts eight bytes
    // after the data.
    EXPECT_EQ(section_field(1, 20, 32, 8), c.contents.size());
    EXPECT_EQ(image.bytes.substr(ehdr + 5 * shdr, c.contents.size()), c.contents);
    // .symtab after the padded bytes, four symbols linked to .strtab.
    EXPECT_EQ(section_field(2, 16, 24, 8), c.symtab_offset);
    EXPECT_EQ(section_field(2, 20, 32, 8), 4 * sym);
    EXPECT_EQ(section_field(2, 24, 40, 4), 3u);
    EXPECT_EQ(section_field(2, 28, 44, 4), 1u);
    uint64_t strtab = section_field(3, 16, 24, 8);
    uint64_t shstrtab = section_field(4, 16, 24, 8);
    EXPECT_EQ(strtab, c.symtab_offset + 4 * sym);
    // The two string tables are adjacent, and the next check makes the second one end the image,
    // so no stray bytes can follow.
    EXPECT_EQ(shstrtab, strtab + section_field(3, 20, 32, 8));
    EXPECT_EQ(image.bytes.size(), shstrtab + section_field(4, 20, 32, 8));
    // The symbols: start (size S), end (value S), size (absolute, value S).
    const uint64_t s = c.contents.size();
    struct Expect {
      const char* suffix;
      uint64_t value, size;
      unsigned shndx;
    } symbols[] = {{"_start", 0, s, 1}, {"_end", s, 0, 1}, {"_size", s, 0, elf::SHN_ABS}};
    for (int i = 0; i < 3; ++i) {
      // i + 1 skips the null symbol that opens the table.
      size_t at = c.symtab_offset + (i + 1) * sym;
      uint64_t name = image.get(at, 4);
      uint64_t value = image.get(at + (is64 ? 8 : 4), is64 ? 8 : 4);
      uint64_t size = image.get(at + (is64 ? 16 : 8), is64 ? 8 : 4);
      // The 64-bit symbol record moves st_info and st_shndx ahead of the value, hence offsets 4
      // and 6 there against 12 and 14 in the 32-bit record.
      unsigned char info = static_cast<unsigned char>(image.bytes[at + (is64 ? 4 : 12)]);
      uint64_t shndx = image.get(at + (is64 ? 6 : 14), 2);
      // st_name counts from the start of .strtab, so both offsets are added; the string then ends
      // at its own terminator.
      std::string text = image.bytes.c_str() + strtab + name;
      EXPECT_EQ(text.compare(0, 8, "_binary_"), 0) << text;
      EXPECT_NE(text.find(symbols[i].suffix), std::string::npos) << text;
      EXPECT_EQ(value, symbols[i].value) << text;
      EXPECT_EQ(size, symbols[i].size) << text;
      EXPECT_EQ(info, (elf::STB_GLOBAL << 4) | elf::STT_NOTYPE) << text;
      EXPECT_EQ(shndx, symbols[i].shndx) << text;
    }
  }
}

// Every byte of the name that is not an ASCII letter or digit becomes one
// '_': dots, dashes, slashes and each byte of a two-byte UTF-8 character.
TEST(BinaryInput, SymbolNamesMapOtherBytesToUnderscores) {
  testing::Link_environment env({});
  test_support::Temp_dir dir;
  std::string path = dir.write("a.b-c\xc3\xa9.bin", "x");
  Image image = convert(64, false, path);
  std::string stem = "_binary_";
  // The stem is built from the full path, temporary directory included, because the converter uses
  // the path it was given. The ch < 0x80 test keeps a locale from accepting high bytes as letters.
  for (unsigned char ch : path) stem += (isalnum(ch) && ch < 0x80) ? static_cast<char>(ch) : '_';
  // The one-byte file pads to eight bytes after the headers, which end at 384.
  const size_t symtab = 384 + 8;
  // Offset 24 in the 64-bit section header 3 is the sh_offset of .strtab.
  uint64_t strtab = image.get(64 + 3 * 64 + 24, 8);
  uint64_t name = image.get(symtab + 24, 4);
  EXPECT_EQ(std::string(image.bytes.c_str() + strtab + name), stem + "_start");
  // Three underscores precede "bin": two for the bytes of the accented letter and one for the dot.
  EXPECT_NE(stem.find("a_b_c___bin"), std::string::npos) << stem;
}

}  // namespace
}  // namespace quarry
