// The incremental sections' records written and read back in both ELF
// classes and byte orders, the reader's refusal of records that do not fit
// their sections, and the recorded form of the command line.
#include "linker/incremental/incremental.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/incremental/reader.h"
#include "linker/options/test-environment.h"

namespace quarry {
namespace {

using namespace incremental_format;

// A name table: "", "a.o", ".text", "f", "libf.so".
const char strings[] = "\0a.o\0.text\0f\0libf.so";
// Byte offsets into the table above, not ordinals: offset 0 is the empty name, "a.o" fills 1 to 3
// with its NUL at 4, so ".text" starts at 5, "f" at 11 and "libf.so" at 13. A changed name moves
// the offsets of those after it.
constexpr uint32_t name_object = 1, name_text = 5, name_f = 11, name_library = 13;

// Two inputs: an object with one section record and one global symbol,
// then a shared library linked as needed that lists the symbol.
template <int size, bool big_endian>
std::vector<unsigned char> write_inputs(uint32_t* object_block, uint32_t* library_block) {
  // For 64-bit this is an eight-word header (32), a section record of two words and two addresses
  // (24) and a five-word symbol record (20): 76 bytes.
  const uint64_t object_size = object_block_size(size, 1, 1, 0);
  *object_block = header_size + 2 * entry_size;
  *library_block = static_cast<uint32_t>(round8(*object_block + object_size));
  // Filled with 0xcc rather than zero, so that a byte the writer passes over does not look like a
  // written zero.
  std::vector<unsigned char> bytes(round8(*library_block + library_block_size(1)), 0xcc);
  // The writer only moves forward from position 0, so the puts below must follow the layout that
  // the two block offsets were computed from.
  Incremental_record_writer<size, big_endian> out{bytes.data(), bytes.size(), 0};
  out.put32(version);
  out.put32(2);
  out.put32(name_object);
  out.put32(0);
  // A time before the epoch with the largest nanosecond part: the seconds must come back signed.
  out.put_entry(name_object, *object_block, -5, 999999999, INCREMENTAL_INPUT_OBJECT, 3);
  // Kind and flag share one 16-bit field, here 0x4004.
  out.put_entry(name_library, *library_block, 1700000000, 7, INCREMENTAL_INPUT_SHARED_LIBRARY | as_needed_flag, 4);
  for (uint32_t word : {1u, 1u, 48u, 2u, 5u, 6u, 0u, 0u}) out.put32(word);
  out.put32(name_text);
  out.put32(9);
  out.put_address(0x123);
  out.put_address(0x40);
  // Symbol table index 12, section 1, then after a zero word 2 relocations whose records start at
  // 48.
  for (uint32_t word : {12u, 1u, 0u, 2u, 48u}) out.put32(word);
  out.pad_to_8();
  out.put32(name_library);
  out.put32(1);
  out.put32(12 | defined_in_library);
  out.pad_to_8();
  // Holds only if the size functions and the sequence of puts agree on each record's length,
  // padding included.
  EXPECT_EQ(out.pos, bytes.size());
  return bytes;
}

template <int size, bool big_endian>
void round_trip() {
  SCOPED_TRACE(::testing::Message() << size << (big_endian ? " big" : " little"));
  uint32_t object_block = 0, library_block = 0;
  std::vector<unsigned char> inputs = write_inputs<size, big_endian>(&object_block, &library_block);
  // One section and one global symbol: 76 bytes on 64-bit targets, padded
  // to 80, so the next block starts at a multiple of 8.
  if (size == 64) EXPECT_EQ(library_block - object_block, 80u);
  EXPECT_EQ(library_block % 8, 0u);
  // A round trip alone would pass if writer and reader shared a wrong byte order, so a few raw
  // bytes are checked: version 2 ends in its fourth byte, and the library's 0x4004 has its flag
  // byte first.
  if (big_endian) {
    EXPECT_EQ(std::vector<unsigned char>(inputs.begin(), inputs.begin() + 4), (std::vector<unsigned char>{0, 0, 0, 2}));
    EXPECT_EQ(inputs[header_size + entry_size + 20], 0x40);
    EXPECT_EQ(inputs[header_size + entry_size + 21], 0x04);
  }

  // Five GOT entries: five type bytes and three zero bytes of padding.
  std::vector<unsigned char> got_plt(got_plt_size(5, 1), 0xcc);
  Got_plt_writer<big_endian> table(got_plt.data(), 5, 1);
  // Slot 1 holds type 0 for symbol 12. Slot 3 passes true, which sets the top bit of the type
  // byte, so type 1 reads back as 0x81. Slots 0, 2 and 4 stay unclaimed.
  table.claim_got(1, 0, false, 12, 0);
  table.claim_got(3, 1, true, 4, 0);
  table.claim_plt(0, 12);
  EXPECT_EQ(got_plt.size(), 8u + 8u + 40u + 4u);
  // The type bytes follow the 8-byte header at 8 to 12, which puts the padding at 13 to 15.
  EXPECT_EQ(std::vector<unsigned char>(got_plt.begin() + 13, got_plt.begin() + 16),
            (std::vector<unsigned char>{0, 0, 0}));

  // One word per symbol table index, 0 to 12. Only index 12 gets a head: the offset, within the
  // inputs section, of the object's symbol record, which lies after the block header and its one
  // section record.
  std::vector<unsigned char> chains(4 * 13, 0);
  elf::write_value<big_endian, uint32_t>(chains.data() + 4 * 12,
                                         object_block + object_header_size + section_record_size(size));
  Incremental_image_views views;
  views.inputs = inputs.data();
  views.inputs_size = inputs.size();
  views.symtab = chains.data();
  views.symtab_size = chains.size();
  views.got_plt = got_plt.data();
  views.got_plt_size = got_plt.size();
  views.strtab = reinterpret_cast<const unsigned char*>(strings);
  views.strtab_size = sizeof strings;
  Incremental_image<big_endian> image;
  std::string problem;
  ASSERT_TRUE(image.attach(views, size, &problem)) << problem;
  EXPECT_EQ(image.version(), 2u);
  ASSERT_EQ(image.input_count(), 2u);
  EXPECT_STREQ(image.string(image.command_line_offset()), "a.o");
  EXPECT_STREQ(image.input_name(0), "a.o");
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  image.input_mtime(0, &seconds, &nanoseconds);
  EXPECT_EQ(seconds, -5);
  EXPECT_EQ(nanoseconds, 999999999);
  EXPECT_EQ(image.input_kind(0), 1u);
  EXPECT_EQ(image.input_arg_serial(0), 3u);
  EXPECT_EQ(image.input_kind(1), 4u);
  EXPECT_EQ(image.input_flags(1) & as_needed_flag, as_needed_flag);
  auto section = image.section_record(0, 0);
  EXPECT_EQ(section.name, name_text);
  EXPECT_EQ(section.out_shndx, 9u);
  EXPECT_EQ(section.offset, 0x123u);
  EXPECT_EQ(section.size, 0x40u);
  auto symbol = image.symbol_record(0, 0);
  EXPECT_EQ(symbol.symtab_index, 12u);
  EXPECT_EQ(symbol.section, 1u);
  EXPECT_EQ(symbol.reloc_count, 2u);
  EXPECT_EQ(symbol.reloc_offset, 48u);
  EXPECT_EQ(image.chain_head(12), object_block + object_header_size + section_record_size(size));
  // Index 13 is one past the 13 heads and must answer 0, not read beyond the view.
  EXPECT_EQ(image.chain_head(13), 0u);
  EXPECT_EQ(image.block_word(1, 0), name_library);
  EXPECT_EQ(image.block_word(1, 8), 12u | defined_in_library);
  EXPECT_EQ(image.got_count(), 5u);
  EXPECT_EQ(image.got_type(0), 0xff);
  EXPECT_EQ(image.got_type(1), 0);
  EXPECT_EQ(image.got_type(3), 0x81);
  EXPECT_EQ(image.got_descriptor(1, 0), 12u);
  EXPECT_EQ(image.got_descriptor(3, 0), 4u);
  EXPECT_EQ(image.got_descriptor(0, 0), 0u);  // unclaimed: zero, not what lay there
  EXPECT_EQ(image.plt_symbol(0), 12u);
  EXPECT_STREQ(image.string(name_f), "f");
  // The first offset outside the table gives null; the last byte inside it is the final NUL.
  EXPECT_EQ(image.string(sizeof strings), nullptr);

  // Records that do not fit their section are refused.
  struct Damage {
    uint64_t at;
    uint32_t value;
    const char* what;
  };
  // Each case changes one field of an otherwise valid copy. The symbol count is chosen large:
  // 0x10000000 records of 20 bytes come to 0x140000000, more than 32 bits hold.
  const Damage damages[] = {
      {4, 1000, "entries"},                                                   // input count
      {header_size + 4, 0xfffffff0u, "info offset"},                          // object block
      {header_size + 20, 9, "kind"},                                          // unknown kind
      {object_block + 4, 0x10000000u, "symbol count"},                        // globals past the end
      {header_size + entry_size + 20, INCREMENTAL_INPUT_ARCHIVE, "archive"},  // members
  };
  for (const Damage& d : damages) {
    std::vector<unsigned char> bad = inputs;
    // The kind field is 16 bits wide. A 32-bit store would run into the field after it and, in
    // big-endian order, put the value there instead of in the kind.
    if (d.at == header_size + 20 || d.at == header_size + entry_size + 20)
      elf::write_value<big_endian, uint16_t>(bad.data() + d.at, static_cast<uint16_t>(d.value));
    else
      elf::write_value<big_endian, uint32_t>(bad.data() + d.at, d.value);
    Incremental_image_views v = views;
    v.inputs = bad.data();
    Incremental_image<big_endian> damaged;
    // The changed kind makes the reader take the library's block as an archive's, so the block is
    // rewritten to match. Its member offset points one byte into the first entry, where no entry
    // starts. The view already points at these bytes, and the vector is not resized.
    if (d.at == header_size + entry_size + 20) {
      // An archive whose member offset names no member entry.
      elf::write_value<big_endian, uint32_t>(bad.data() + library_block, 1);
      elf::write_value<big_endian, uint32_t>(bad.data() + library_block + 4, 0);
      elf::write_value<big_endian, uint32_t>(bad.data() + library_block + 8, header_size + 1);
    }
    EXPECT_FALSE(damaged.attach(v, size, &problem)) << d.what;
  }
  // 59 bytes where the table's own counts call for 60.
  Incremental_image_views short_got = views;
  short_got.got_plt_size = got_plt.size() - 1;
  EXPECT_FALSE(Incremental_image<big_endian>().attach(short_got, size, &problem));
}

TEST(IncrementalRecords, RoundTripInEveryClassAndByteOrder) {
  round_trip<32, false>();
  round_trip<32, true>();
  round_trip<64, false>();
  round_trip<64, true>();
}

// With no entries the header remains, and its two zero counts must be stored over the 0xcc fill.
TEST(IncrementalRecords, EmptyGotAndPlt) {
  std::vector<unsigned char> bytes(got_plt_size(0, 0), 0xcc);
  ASSERT_EQ(bytes.size(), 8u);
  Got_plt_writer<false> table(bytes.data(), 0, 0);
  EXPECT_EQ(bytes, std::vector<unsigned char>(8, 0));
}

TEST(IncrementalCommandLine, RecordedWithoutTheOptionsThatSteerIncrementalLinks) {
  struct Case {
    std::vector<const char*> argv;
    const char* recorded;
  };
  // The program name is replaced by "quarry" and each kept argument is single-quoted; a quote
  // inside one closes the string, adds a double-quoted ' and reopens it. A dropped option takes
  // its separate value along, as "old" and "files" show. The last case keeps an option that merely
  // begins like a dropped one.
  const Case cases[] = {
      {{"ld", "-o", "a b", "x.o", "--incremental"}, "quarry '-o' 'a b' 'x.o'"},
      {{"ld", "it's.o"}, "quarry 'it'\"'\"'s.o'"},
      {{"ld", "--incremental-base", "old", "--incremental-base=old", "y.o", "--debug", "files", "--debug=all",
        "--incremental-patch=10", "--incremental-update", "--incremental-full", "--incremental-changed",
        "--incremental-unchanged", "--incremental-unknown", "--incremental-startup-unchanged"},
       "quarry 'y.o'"},
      {{"ld", "--incremental-basex"}, "quarry '--incremental-basex'"},
  };
  for (const Case& c : cases) {
    testing::Link_environment env;
    Incremental_input_log log;
    log.record_command_line(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(log.command_line(), c.recorded);
  }
}

}  // namespace
}  // namespace quarry
