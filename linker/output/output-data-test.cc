// The rules of the output data on their own: the state checks, sizes and
// layouts of the small contents, the .dynamic entries with their
// late-evaluated values, and the ordering of members and segments.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/options/command-line.h"
#include "linker/options/options.h"
#include "linker/output/build-id-follower.h"
#include "linker/output/layout.h"
#include "linker/symbols/string-pool.h"
#include "tests/support/test-support.h"
#include "utility/checksum.h"

namespace quarry {
namespace {

class Data_environment {
 public:
  Data_environment(const char* format, std::vector<const char*> words) : errors_("quarry") {
    saved_ = link_params;
    link_params = &parameters_;
    install_error_reporter(&errors_);
    command_line_.process(static_cast<int>(words.size()), words.data());
    install_options(&command_line_.options());
    install_target(find_target_by_format_name(format));
  }
  ~Data_environment() { link_params = saved_; }

 private:
  Link_parameters parameters_;
  Link_parameters* saved_;
  Error_reporter errors_;
  Parsed_command_line command_line_;
};

// An image in memory that the test reads back.
struct Image {
  explicit Image(int64_t size) : file("unused") {
    file.set_temporary();
    file.open_output(size);
  }
  ~Image() { file.close_output_file(); }
  const unsigned char* bytes(int64_t offset, int64_t length) { return file.get_output_view(offset, length); }
  Output_image_file file;
};

// A non-empty file of the output's name is replaced by a new inode, mapped
// or written on close; whoever still has the old one open reads it intact,
// and a second link over the new file replaces it again.
TEST(OutputFile, ANonEmptyOutputIsReplacedAndTheOldInodeKeepsItsBytes) {
  for (const char* mapping : {"--mmap-output-file", "--no-mmap-output-file"}) {
    SCOPED_TRACE(mapping);
    Data_environment environment("elf64-littletest", {"quarry", mapping});
    test_support::Temp_dir dir;
    std::string path = dir.write("out", "old contents");
    int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    struct stat before;
    ASSERT_EQ(fstat(reader, &before), 0);
    for (const char* text : {"new bytes", "newer bytes!"}) {
      Output_image_file file(path.c_str());
      file.open_output(static_cast<int64_t>(strlen(text)));
      memcpy(file.get_output_view(0, static_cast<int64_t>(strlen(text))), text, strlen(text));
      file.close_output_file();
      EXPECT_EQ(test_support::read_file(path), text);
    }
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    char old[16] = {};
    EXPECT_EQ(pread(reader, old, sizeof old, 0), 12);
    EXPECT_STREQ(old, "old contents");
    close(reader);
  }
}

// A mapped image is given its size as written zeros past the file's end:
// growing keeps what was written, the new bytes read as zeros on disk, and
// an image mapped over an existing file for an update in place keeps the
// file's own bytes.
TEST(OutputFile, AMappedImageGrowsWithZerosAndKeepsWhatItHolds) {
  Data_environment environment("elf64-littletest", {"quarry"});
  test_support::Temp_dir dir;
  const std::string path = dir.path() + "/out";
  const int64_t first = 300001, second = 700003;  // more than one piece of zeros each
  {
    Output_image_file file(path.c_str());
    file.open_output(first);
    unsigned char* view = file.get_output_view(0, first);
    for (int64_t i = 0; i < first; ++i) EXPECT_EQ(view[i], 0) << i;
    memset(view, 'a', static_cast<size_t>(first));
    file.resize_image(second);
    view = file.get_output_view(0, second);
    EXPECT_EQ(view[first - 1], 'a');
    EXPECT_EQ(view[first], 0);
    view[second - 1] = 'z';
    file.close_output_file();
  }
  std::string bytes = test_support::read_file(path);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(second));
  EXPECT_EQ(bytes.find_first_not_of('a'), static_cast<size_t>(first));
  EXPECT_EQ(bytes.find_first_not_of(std::string(1, '\0'), first), static_cast<size_t>(second - 1));
  EXPECT_EQ(bytes.back(), 'z');
  {
    Output_image_file file(path.c_str());
    ASSERT_TRUE(file.load_incremental_base_file(nullptr, true));
    EXPECT_EQ(file.get_output_view(0, second)[0], 'a');
    file.get_output_view(0, 1)[0] = 'b';
    file.close_output_file();
  }
  bytes = test_support::read_file(path);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(second));
  EXPECT_EQ(bytes[0], 'b');
  EXPECT_EQ(bytes[1], 'a');
  EXPECT_EQ(bytes.back(), 'z');
}

using test_support::directory_entries;

// An output whose zeros are written ahead of its opening, from whatever
// lengths the layout raised (none, short of the size, several, past it), is
// the image of the size asked for: zeros but for what is written through its
// views, with the mode a new output gets; it replaces a non-empty file of
// its name by a new inode, whose reader keeps the old bytes, and an empty
// file keeps its inode.
TEST(OutputFile, AnOutputZeroedAheadOfItsOpeningIsTheImageOfItsSize) {
  const int64_t size = 700003;  // more than one piece of zeros
  const std::vector<int64_t> raised[] = {{}, {size / 3}, {4096, size / 2, size}, {size / 2, 3 * size}};
  enum Before { none, non_empty, empty };
  mode_t mask = umask(0);
  umask(mask);
  for (bool relocatable : {false, true}) {
    Data_environment environment("elf64-littletest", relocatable ? std::vector<const char*>{"quarry", "-r"}
                                                                 : std::vector<const char*>{"quarry"});
    for (Before before : {none, non_empty, empty}) {
      for (const std::vector<int64_t>& lengths : raised) {
        SCOPED_TRACE(testing::Message() << "relocatable " << relocatable << ", before " << before << ", "
                                        << lengths.size() << " lengths, last "
                                        << (lengths.empty() ? 0 : lengths.back()));
        test_support::Temp_dir dir;
        const std::string path = dir.path() + "/out";
        int reader = -1;
        struct stat old_st = {};
        if (before != none) {
          test_support::write_file(path, before == empty ? "" : "old contents");
          ASSERT_EQ(chmod(path.c_str(), 0644), 0);
          reader = open(path.c_str(), O_RDONLY);
          ASSERT_GE(reader, 0);
          ASSERT_EQ(fstat(reader, &old_st), 0);
        }
        {
          Output_image_file file(path.c_str());
          for (int64_t length : lengths) file.zero_ahead(length);
          file.open_output(size);
          unsigned char* view = file.get_output_view(0, size);
          EXPECT_EQ(std::count(view, view + size, 0), size);
          view[0] = 'a';
          view[size / 2] = 'b';
          view[size - 1] = 'c';
          file.close_output_file();
        }
        std::string expected(static_cast<size_t>(size), '\0');
        expected[0] = 'a';
        expected[size / 2] = 'b';
        expected[size - 1] = 'c';
        EXPECT_TRUE(test_support::read_file(path) == expected);
        EXPECT_EQ(directory_entries(dir.path()), std::vector<std::string>{"out"});
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (before == empty) {
          EXPECT_EQ(st.st_ino, old_st.st_ino);
        } else {
          EXPECT_EQ(st.st_mode & 07777, (relocatable ? 0666u : 0777u) & ~mask);
          if (before == non_empty) {
            EXPECT_NE(st.st_ino, old_st.st_ino);
            char old[16] = {};
            EXPECT_EQ(pread(reader, old, sizeof old, 0), 12);
            EXPECT_STREQ(old, "old contents");
          }
        }
        if (reader >= 0) close(reader);
      }
    }
  }
}

// An output abandoned after its zeros were started but before its opening,
// as by a link that fails late in its layout, leaves the directory as it
// was: nothing of its own, and an old file of its name untouched.
TEST(OutputFile, AnOutputAbandonedBeforeItsOpeningLeavesNothingBehind) {
  Data_environment environment("elf64-littletest", {"quarry"});
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "over an old file" : "under a free name");
    test_support::Temp_dir dir;
    const std::string path = dir.path() + "/out";
    struct stat before = {};
    if (old) {
      test_support::write_file(path, "old contents");
      ASSERT_EQ(stat(path.c_str(), &before), 0);
    }
    {
      Output_image_file file(path.c_str());
      file.zero_ahead(1 << 20);
      file.zero_ahead(8 << 20);
    }
    EXPECT_EQ(directory_entries(dir.path()), old ? std::vector<std::string>{"out"} : std::vector<std::string>{});
    if (old) {
      struct stat after;
      ASSERT_EQ(stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(test_support::read_file(path), "old contents");
    }
  }
}

// The hash behind the writers of an update takes a guessed range from its
// copy while the range's writer is still to come. Whether that writer
// leaves the bytes, changes them, or is found done only at the close, the
// digest is the one of the finished file, and the hash went back only
// for bytes that changed.
TEST(BuildIdFollower, AGuessedRangeGivesTheDigestOfTheFinishedFile) {
  Data_environment environment("elf64-littletest", {"quarry"});
  struct Case {
    const char* what;
    bool changes;
    bool reports;
  };
  const Case cases[] = {{"left as it was", false, true},
                        {"changed", true, true},
                        {"changed, its writer found done at the close", true, false}};
  // The guessed range lies at the front; its writer writes at the back as
  // well, and a second one behind it.
  constexpr int64_t size = int64_t{3} << 20, guessed = 1000, guessed_end = 2000;
  constexpr int64_t back = int64_t{2500} << 10, last = int64_t{2800} << 10;
  for (const bool sha1 : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sha1 ? "sha1, " : "md5, ") + c.what);
      Image image(size);
      unsigned char* bytes = image.file.get_output_view(0, size);
      for (int64_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 4093);
      Build_id_follower follower(&image.file, size, sha1, 0, {back, last});
      follower.guess(0, guessed, guessed_end);
      ASSERT_TRUE(follower.start());
      // The hash goes past the range, from its copy, up to the back.
      for (int tries = 0; follower.hashed() < guessed_end + (int64_t{1} << 20) && tries < 20000; ++tries) usleep(500);
      ASSERT_GE(follower.hashed(), guessed_end + (int64_t{1} << 20));
      if (c.changes) bytes[guessed + 17] ^= 0x5a;
      bytes[back + 5] ^= 1;
      if (c.reports) follower.piece_done(0);
      bytes[last + 5] ^= 1;
      follower.piece_done(1);
      unsigned char digest[20] = {}, expected[20] = {};
      follower.finish(digest, 0, 0);
      if (sha1)
        sha1_of_buffer(bytes, static_cast<size_t>(size), expected);
      else
        md5_of_buffer(bytes, static_cast<size_t>(size), expected);
      EXPECT_EQ(memcmp(digest, expected, sizeof digest), 0);
      EXPECT_EQ(follower.rewinds(), c.changes ? 1u : 0u);
    }
}

TEST(OutputData, StateIsSetOnceAndReadOnlyWhenSet) {
  Data_environment environment("elf64-littletest", {});
  Output_data_const data(std::string("abc"), 1);
  EXPECT_EQ(data.data_size(), 3u);
  EXPECT_DEATH(data.address(), "address");
  data.assign_address_and_offset(0x1000, 16);
  EXPECT_DEATH(data.set_address(0x2000), "set_address");
  // A fixed size survives a clear; the place does not.
  data.clear_address_and_offset();
  EXPECT_TRUE(data.size_is_final());
  EXPECT_FALSE(data.address_is_set());

  Output_data_space space(8, "** space");
  EXPECT_DEATH(space.data_size(), "data_size");
  space.set_current_data_size(40);
  space.finalize_data_size();
  EXPECT_EQ(space.data_size(), 40u);
}

TEST(OutputData, DynamicEntriesAreEvaluatedWhenWritten) {
  struct Case {
    const char* format;
    std::vector<const char*> words;
    size_t entry_size;
    bool big;
  };
  const Case cases[] = {
      {"elf64-littletest", {"--spare-dynamic-tags=5"}, 16, false},
      {"elf64-bigtest", {"--spare-dynamic-tags=0"}, 16, true},
      {"elf32-littletest", {}, 8, false},
  };
  for (const Case& c : cases) {
    Data_environment environment(c.format, c.words);
    Strtab_pool<char> pool(1);
    Output_data_dynamic dynamic(&pool);
    Output_data_const first(std::string(48, 'a'), 8);
    Output_data_const second(std::string(24, 'b'), 8);
    first.assign_address_and_offset(0x10000, 0);
    second.assign_address_and_offset(0x10030, 48);
    dynamic.add_number_entry(elf::DT_PLTRELSZ, 7);
    dynamic.add_size_entry(elf::DT_RELASZ, &first, &second);
    dynamic.add_address_plus_offset_entry(elf::DT_INIT, &first, 8);
    dynamic.add_string_entry(elf::DT_NEEDED, "libc.so.6");
    dynamic.add_address_entry(elf::DT_PLTGOT, &second);
    dynamic.add_number_entry(elf::DT_PLTGOT, 1);
    EXPECT_EQ(dynamic.get_entry_offset(elf::DT_INIT), static_cast<int64_t>(2 * c.entry_size));
    EXPECT_EQ(dynamic.get_entry_offset(elf::DT_PLTGOT), static_cast<int64_t>(4 * c.entry_size));
    EXPECT_EQ(dynamic.get_entry_offset(elf::DT_DEBUG), -1);
    pool.assign_string_offsets();
    dynamic.set_final_data_size();
    unsigned spare = c.words.empty() ? 5 : (strcmp(c.words[0], "--spare-dynamic-tags=5") == 0 ? 5 : 0);
    size_t count = 6 + spare + 1;
    ASSERT_EQ(dynamic.data_size(), count * c.entry_size) << c.format;

    Image image(static_cast<int64_t>(dynamic.data_size()));
    dynamic.assign_address_and_offset(0, 0);
    dynamic.do_write(&image.file);
    const unsigned char* p = image.bytes(0, static_cast<int64_t>(dynamic.data_size()));
    auto word = [&](size_t entry, int half) -> uint64_t {
      const unsigned char* at = p + entry * c.entry_size + half * (c.entry_size / 2);
      if (c.entry_size == 8) return c.big ? elf::read_value<true, uint32_t>(at) : elf::read_value<false, uint32_t>(at);
      return c.big ? elf::read_value<true, uint64_t>(at) : elf::read_value<false, uint64_t>(at);
    };
    EXPECT_EQ(word(0, 0), uint64_t{elf::DT_PLTRELSZ});
    EXPECT_EQ(word(0, 1), 7u);
    EXPECT_EQ(word(1, 1), 72u) << "the two sizes are summed";
    EXPECT_EQ(word(2, 1), 0x10008u);
    EXPECT_EQ(word(3, 1), static_cast<uint64_t>(pool.get_offset_with_length("libc.so.6", 9)));
    EXPECT_EQ(word(4, 1), 0x10030u);
    for (size_t i = 6; i < count; ++i) EXPECT_EQ(word(i, 0), 0u) << "DT_NULL";
  }
}

TEST(OutputData, SymtabIndexWordsAreAddressedBySymbol) {
  Data_environment environment("elf64-bigtest", {});
  Output_symtab_xindex xindex(4);
  xindex.entries()->push_back({3, 0x12345});
  xindex.entries()->push_back({1, 0xff00});
  Image image(16);
  xindex.assign_address_and_offset(0, 0);
  xindex.do_write(&image.file);
  const unsigned char* p = image.bytes(0, 16);
  EXPECT_EQ((elf::read_value<true, uint32_t>(p + 0)), 0u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(p + 4)), 0xff00u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(p + 8)), 0u);
  EXPECT_EQ((elf::read_value<true, uint32_t>(p + 12)), 0x12345u);
}

// Members of one section keep their alignment; the section's size and
// alignment follow them, and every member lands at its aligned offset.
TEST(OutputData, SectionPlacesItsMembers) {
  Data_environment environment("elf64-littletest", {});
  Output_section section(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
  Output_data_const* a = new Output_data_const(std::string(3, 'a'), 1);
  Output_data_const* b = new Output_data_const(std::string(8, 'b'), 16);
  Output_data_space* c = new Output_data_space(4, "** space");
  section.append_section_data(a);
  section.append_section_data(b);
  section.append_section_data(c);
  c->set_current_data_size(5);
  EXPECT_EQ(section.addralign(), 16u);
  section.assign_address_and_offset(0x2000, 0x100);
  EXPECT_EQ(b->address(), 0x2010u);
  EXPECT_EQ(b->offset(), 0x110);
  EXPECT_EQ(c->address(), 0x2018u);
  EXPECT_EQ(section.data_size(), 0x1du);
  delete a;
  delete b;
  delete c;
}

// The dummy units that fill unused ranges of debug sections: a unit header
// whose length covers the hole, then zeros, or a line program header
// that ends after its empty file table, then opcodes that only mark basic
// blocks. Fields are in the output's order.
TEST(OutputData, DebugHoleFillersAreUnitsOfTheHolesLength) {
  for (const char* format : {"elf64-littletest", "elf64-bigtest"}) {
    Data_environment environment(format, {});
    const bool big = std::string(format) == "elf64-bigtest";
    auto word = [big](const unsigned char* p, int bytes) {
      uint64_t value = 0;
      for (int i = 0; i < bytes; ++i) value |= uint64_t{p[big ? bytes - 1 - i : i]} << (8 * i);
      return value;
    };
    Image image(256);
    // Without a layout there is no abbreviation for the unit's DIE.
    Output_fill_debug_info types(true, nullptr);
    EXPECT_EQ(types.do_minimum_fill_size(), 24u);
    EXPECT_EQ(Output_fill_debug_info(false, nullptr).do_minimum_fill_size(), 12u);
    memset(image.file.get_output_view(0, 256), 0xee, 256);
    types.do_write(&image.file, 16, 64);
    const unsigned char* unit = image.bytes(16, 64);
    EXPECT_EQ(word(unit, 4), 60u) << format;
    EXPECT_EQ(word(unit + 4, 2), 4u) << format;
    EXPECT_EQ(word(unit + 6, 4), 0u) << format;
    EXPECT_EQ(unit[10], 8u) << format;
    EXPECT_EQ(word(unit + 19, 4), 23u) << format;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unit + 23), 41), std::string(41, '\0'));
    EXPECT_EQ(image.bytes(0, 256)[15], 0xee);
    EXPECT_EQ(image.bytes(0, 256)[80], 0xee);

    Output_fill_debug_abbrev abbrev;
    abbrev.do_write(&image.file, 180, 16);
    EXPECT_EQ(memcmp(image.bytes(180, 16), Output_fill_debug_abbrev::table, 11), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.bytes(191, 5)), 5), std::string(5, '\0'));

    Output_fill_debug_line line;
    EXPECT_EQ(line.do_minimum_fill_size(), 29u);
    line.do_write(&image.file, 100, 40);
    const unsigned char* program = image.bytes(100, 40);
    EXPECT_EQ(word(program, 4), 36u) << format;
    EXPECT_EQ(word(program + 4, 2), 3u) << format;
    EXPECT_EQ(word(program + 6, 4), 19u) << format;
    const unsigned char header[] = {1, 0, 0, 5, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    EXPECT_EQ(memcmp(program + 10, header, sizeof header), 0) << format;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program + 29), 11), std::string(11, '\7'));
    EXPECT_EQ(image.bytes(0, 256)[140], 0xee);
    // A hole of the minimum holds the header alone.
    line.do_write(&image.file, 200, 29);
    EXPECT_EQ(word(image.bytes(200, 29), 4), 25u) << format;
    EXPECT_EQ(image.bytes(0, 256)[229], 0xee);
  }
}

// .text members sort by the prefix rank noted when they were added
// (.text.unlikely, .exit, .startup, .hot, then the rest), keeping list order
// within a rank; plain data counts as unranked .text. A list without ranked
// members keeps its order.
TEST(OutputData, TextMembersSortByPrefixRankAndKeepListOrder) {
  Data_environment environment("elf64-littletest", {});
  char objects[1];
  Relobj* object = reinterpret_cast<Relobj*>(&objects[0]);
  struct Case {
    std::vector<int> ranks;          // -3: plain data
    std::vector<uint32_t> expected;  // shndx order; 0 for the plain data
  };
  const Case cases[] = {
      {{-1, 3, 0, -1, 2, 0, 1, -3, 3}, {3, 6, 7, 5, 2, 9, 1, 4, 0}},
      {{-1, -3, -1}, {1, 0, 3}},
      {{2}, {1}},
  };
  for (const Case& c : cases) {
    Output_section section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
    section.set_must_sort_attached_input_sections();
    std::vector<Output_data_const*> fills;
    for (size_t i = 0; i < c.ranks.size(); ++i) {
      if (c.ranks[i] == -3) {
        fills.push_back(new Output_data_const(std::string(4, '\0'), 1));
        section.add_input_section_record(Input_section(Input_section::data_code, fills.back()));
        continue;
      }
      Input_section member(object, static_cast<uint32_t>(i + 1), 4, 4);
      member.set_text_rank(c.ranks[i]);
      section.add_input_section_record(member);
    }
    section.sort_attached_input_sections();
    std::vector<uint32_t> order;
    for (const Input_section& member : section.input_sections())
      order.push_back(member.is_input_section() ? member.shndx() : 0);
    EXPECT_EQ(order, c.expected);
    for (Output_data_const* fill : fills) delete fill;
  }
}

// A section rebuilt by a target: the relaxed section takes its member's
// place (position and order position kept), in the saved copy of the list
// too, so that restoring for another relaxation pass keeps it; offsets of
// the replaced section map into it. Positions given by (object, index)
// order the members; members without one come first.
TEST(OutputData, RelaxedSectionsAndInputSectionOrder) {
  Data_environment environment("elf64-littletest", {"--debug=relaxation"});
  // The objects are only compared, never read.
  char objects[2];
  Relobj* first = reinterpret_cast<Relobj*>(&objects[0]);
  Relobj* second = reinterpret_cast<Relobj*>(&objects[1]);
  Output_section section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  section.add_input_section_record(Input_section(first, 1, 8, 4));
  section.add_input_section_record(Input_section(first, 2, 12, 8));
  section.add_input_section_record(Input_section(second, 1, 4, 4));
  EXPECT_EQ(section.current_data_size(), 8u + 12u + 4u);
  EXPECT_EQ(section.addralign(), 8u);
  EXPECT_EQ(section.find_relaxed_input_section(first, 2), nullptr);

  struct Rebuilt : Output_relaxed_input_section {
    Rebuilt(Relobj* object, uint32_t shndx) : Output_relaxed_input_section(object, shndx, 16) {
      set_current_data_size(40);
    }
    void do_write(Output_image_file*) override {}
  } rebuilt(first, 2);
  section.save_states();
  section.apply_input_section_order({{{second, 1}, 1}, {{first, 2}, 2}});
  section.sort_attached_input_sections();
  section.convert_input_sections_to_relaxed_sections({&rebuilt});
  EXPECT_EQ(section.find_relaxed_input_section(first, 2), &rebuilt);
  EXPECT_EQ(section.find_relaxed_input_section(first, 1), nullptr);
  EXPECT_EQ(rebuilt.output_section(), &section);
  ASSERT_EQ(section.input_sections().size(), 3u);
  EXPECT_EQ(section.input_sections()[0].shndx(), 1u);
  EXPECT_EQ(section.input_sections()[0].relobj(), first);
  EXPECT_EQ(section.input_sections()[1].relobj(), second);
  EXPECT_TRUE(section.input_sections()[2].is_relaxed());
  EXPECT_EQ(section.input_sections()[2].order_position(), 2u);

  // Another pass starts from the saved list, which was converted too.
  section.restore_states();
  EXPECT_EQ(section.find_relaxed_input_section(first, 2), &rebuilt);
  // 8 bytes, then 4 at offset 8, then the rebuilt 40 at 16. (Placing the
  // members would tell the objects, which these stand-ins are not.)
  section.do_refresh_current_size();
  EXPECT_EQ(section.current_data_size(), 56u);
  EXPECT_EQ(section.addralign(), 16u);
  EXPECT_TRUE(section.input_offset_is_mapped(first, 2, 39));
  // Only input sections can be replaced.
  Rebuilt stray(second, 7);
  EXPECT_DEATH(section.convert_input_sections_to_relaxed_sections({&stray}),
               "convert_input_sections_in_list_to_relaxed_sections");
  section.discard_states();
}

}  // namespace
}  // namespace quarry

namespace quarry {
namespace {

// SECTIONS processing takes the members that are not plain data out of a
// section; plain data stays in order, with fill bytes in the gaps its
// alignment opens, and the size kept is counted from the aligned start.
TEST(OutputData, TakeInputSectionsKeepsPlainDataWithFill) {
  Data_environment environment("elf64-littletest", {});
  Output_section section(".data", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE);
  Output_data_const* a = new Output_data_const(std::string(3, 'a'), 1);
  Output_data_const* b = new Output_data_const(std::string(8, 'b'), 8);
  section.append_section_data(a);
  section.append_section_data(b);
  std::vector<Input_section> taken;
  uint64_t kept = section.take_input_sections(0x1000, "\x90\x91", &taken);
  EXPECT_TRUE(taken.empty());
  // a (3 bytes), 5 fill bytes, b (8 bytes).
  EXPECT_EQ(kept, 16u);
  ASSERT_EQ(section.input_sections().size(), 3u);
  const Output_section_data* fill = section.input_sections()[1].output_section_data();
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->data_size(), 5u);
  unsigned char bytes[5] = {};
  const_cast<Output_section_data*>(fill)->do_write_to_buffer(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), std::string("\x90\x91\x90\x91\x90"));
  delete fill;
  delete a;
  delete b;
}

// A member taken out before addresses are assigned leaves no room behind:
// the members after it close up, a gap its alignment needed goes with it,
// and taking out the last one leaves the size the section had before its
// first member. A section that is no member is not found.
TEST(OutputData, RemovedMembersLeaveNoRoom) {
  Data_environment environment("elf64-littletest", {});
  // The objects are only compared, never read.
  char objects[2];
  Relobj* first = reinterpret_cast<Relobj*>(&objects[0]);
  Relobj* second = reinterpret_cast<Relobj*>(&objects[1]);
  Output_section section(".mips16.fn.f", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
  section.add_input_section_record(Input_section(first, 1, 6, 4));
  section.add_input_section_record(Input_section(second, 1, 8, 8));
  section.add_input_section_record(Input_section(first, 2, 4, 4));
  EXPECT_EQ(section.current_data_size(), 8u + 8u + 4u);
  EXPECT_FALSE(section.remove_input_section(second, 2));
  EXPECT_TRUE(section.remove_input_section(second, 1));
  EXPECT_FALSE(section.remove_input_section(second, 1));
  ASSERT_EQ(section.input_sections().size(), 2u);
  EXPECT_EQ(section.input_sections()[1].relobj(), first);
  EXPECT_EQ(section.input_sections()[1].shndx(), 2u);
  EXPECT_EQ(section.current_data_size(), 8u + 4u);
  EXPECT_TRUE(section.remove_input_section(first, 1));
  EXPECT_TRUE(section.remove_input_section(first, 2));
  EXPECT_FALSE(section.has_members());
  EXPECT_EQ(section.current_data_size(), 0u);
  // A data member goes the same way; an input section is no data member.
  Output_data_const data(std::string(12, '\0'), 4);
  section.add_input_section_record(Input_section(first, 3, 4, 4));
  section.add_input_section_record(Input_section(Input_section::data_code, &data));
  EXPECT_EQ(section.current_data_size(), 16u);
  EXPECT_FALSE(section.remove_section_data(nullptr));
  EXPECT_TRUE(section.remove_section_data(&data));
  EXPECT_EQ(section.current_data_size(), 4u);
}

}  // namespace
}  // namespace quarry
