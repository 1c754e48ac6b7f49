// Mergeable sections: constants and strings of clang-assembled objects
// merged, the bytes each merge member writes, where every input offset
// lands, the messages about malformed string sections, and the range
// lists on their own.
#include "linker/output/merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linker/options/test-environment.h"
#include "linker/output/output-test-support.h"
#include "tests/support/targets.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Lang;
using testing::Read_object;
using testing::Test_task;

const char* const sections_source =
    // Constants U V and V W, entry size 8.
    ".section .rodata.c8a,\"aM\",%progbits,8\n.p2align 3\n.quad 0x1111\n.quad 0x2222\n"
    ".section .rodata.c8b,\"aM\",%progbits,8\n.p2align 3\n.quad 0x2222\n.quad 0x3333\n"
    // Entry size 4 at alignment 8: A B A.
    ".section .rodata.c4,\"aM\",%progbits,4\n.p2align 3\n.word 0xaa\n.word 0xbb\n.word 0xaa\n"
    // Ten bytes with entry size 4.
    ".section .rodata.c4odd,\"aM\",%progbits,4\n.byte 1,2,3,4,5,6,7,8,9,10\n"
    // Two strings each, one shared, and an unterminated tail.
    ".section .rodata.s2,\"aMS\",%progbits,1\n.asciz \"hello\"\n.asciz \"world\"\n"
    ".section .rodata.s3,\"aMS\",%progbits,1\n.asciz \"world\"\n.asciz \"hello\"\n.asciz \"x\"\n"
    ".section .rodata.tail,\"aMS\",%progbits,1\n.ascii \"ab\"\n.byte 0\n.ascii \"cd\"\n"
    ".section .rodata.nuls,\"aMS\",%progbits,1\n.byte 0,0,0\n"
    ".section .rodata.misaligned,\"aMS\",%progbits,1\n.p2align 2\n.asciz \"a\"\n.asciz \"bcd\"\n"
    ".section .rodata.wide_odd,\"aMS\",%progbits,2\n.byte 0x61,0,0\n"
    ".section .rodata.wide,\"aMS\",%progbits,2\n.short 0x61,0x62,0,0x62,0\n";

struct Merge_fixture {
  Merge_fixture() {
    path = test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, sections_source, "merge");
  }
  test_support::Temp_dir dir;
  std::string path;
};

Merge_fixture& fixture() {
  static Merge_fixture f;
  return f;
}

std::vector<Merged_range_list::Range> ranges_of(Relobj* object, unsigned int shndx) {
  Merged_offset_map* map = object->merged_offset_map();
  if (map == nullptr || map->get_input_merge_map(shndx) == nullptr) return {};
  return map->get_input_merge_map(shndx)->ranges();
}

std::string written(Output_section_data* data) {
  data->finalize_data_size();
  std::string bytes(data->data_size(), '\0');
  data->do_write_to_buffer(reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

int64_t mapped(Relobj* object, unsigned int shndx, uint64_t offset) {
  int64_t out = -2;
  EXPECT_TRUE(lookup_merged_offset(object, shndx, offset, &out)) << offset;
  return out;
}

TEST(MergeConstants, DuplicatesShareOneCopyAndRunsJoin) {
  testing::Link_environment env;
  Test_task task;
  Read_object r(fixture().path, &task);
  ASSERT_NE(r.object, nullptr);
  Relobj* object = r.relobj();

  Output_merge_data eight(8, 8);
  ASSERT_TRUE(eight.do_add_input_section(object, r.section(".rodata.c8a")));
  ASSERT_TRUE(eight.do_add_input_section(object, r.section(".rodata.c8b")));
  std::string bytes = written(&eight);
  ASSERT_EQ(bytes.size(), 24u);
  uint64_t values[3];
  memcpy(values, bytes.data(), 24);
  EXPECT_EQ(values[0], 0x1111u);
  EXPECT_EQ(values[1], 0x2222u);
  EXPECT_EQ(values[2], 0x3333u);
  using R = Merged_range_list::Range;
  EXPECT_EQ(ranges_of(object, r.section(".rodata.c8a")), (std::vector<R>{{0, 16, 0}}));
  EXPECT_EQ(ranges_of(object, r.section(".rodata.c8b")), (std::vector<R>{{0, 16, 8}}));
  EXPECT_EQ(eight.input_count(), 4u);
  EXPECT_EQ(eight.distinct_count(), 3u);

  // A unit of 8 for 4-byte constants: the padding is zero and a duplicate
  // gives its unit back, so later constants stay at multiples of 8.
  Output_merge_data four(4, 8);
  unsigned int c4 = r.section(".rodata.c4");
  ASSERT_TRUE(four.do_add_input_section(object, c4));
  EXPECT_EQ(written(&four), std::string("\xaa\0\0\0\0\0\0\0\xbb\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(ranges_of(object, c4), (std::vector<R>{{0, 4, 0}, {4, 4, 8}, {8, 4, 0}}));
  EXPECT_EQ(mapped(object, c4, 5), 9);

  // A size that is no multiple of the entry size is laid out whole, quietly.
  Output_merge_data odd(4, 1);
  EXPECT_FALSE(odd.do_add_input_section(object, r.section(".rodata.c4odd")));
  EXPECT_EQ(env.errors().error_count(), 0);
  EXPECT_EQ(env.errors().warning_count(), 0);
}

TEST(MergeStrings, OverlappingLiteralsOfTwoSectionsKeepOneCopy) {
  testing::Link_environment env;
  Test_task task;
  Read_object r(fixture().path, &task);
  ASSERT_NE(r.object, nullptr);
  Relobj* object = r.relobj();
  unsigned int s2 = r.section(".rodata.s2"), s3 = r.section(".rodata.s3");

  Output_merge_string<char> strings(1);
  ASSERT_TRUE(strings.do_add_input_section(object, s2));
  ASSERT_TRUE(strings.do_add_input_section(object, s3));
  std::string bytes = written(&strings);
  EXPECT_EQ(bytes.size(), 14u);  // hello, world and x, once each
  auto text_at = [&](int64_t offset) { return std::string(bytes.c_str() + offset); };
  EXPECT_EQ(text_at(mapped(object, s2, 0)), "hello");
  EXPECT_EQ(text_at(mapped(object, s2, 6)), "world");
  EXPECT_EQ(mapped(object, s3, 0), mapped(object, s2, 6));
  EXPECT_EQ(mapped(object, s3, 6), mapped(object, s2, 0));
  EXPECT_EQ(text_at(mapped(object, s3, 12)), "x");
  // A reference into the middle of a string lands inside its pooled copy.
  EXPECT_EQ(mapped(object, s3, 8), mapped(object, s2, 0) + 2);
  // The terminator belongs to its string.
  EXPECT_EQ(mapped(object, s2, 5), mapped(object, s2, 0) + 5);
  EXPECT_EQ(strings.input_string_count(), 5u);
  EXPECT_EQ(strings.input_byte_count(), 26u);
  int64_t out;
  EXPECT_FALSE(lookup_merged_offset(object, s3, 14, &out));  // past the last string
  EXPECT_EQ(env.errors().warning_count(), 0);
}

// The messages of malformed string sections, pinned, and what is still
// merged after each.
TEST(MergeStrings, MalformedSections) {
  struct Case {
    const char* section;
    int char_size;
    uint64_t alignment;
    bool accepted;
    const char* message;  // a substring of standard error, or null for none
    uint64_t strings;
    uint64_t bytes;
  };
  const Case cases[] = {
      {".rodata.tail", 1, 1, true, "merge.o: last entry in mergeable string section '.rodata.tail' not null terminated",
       2, 6},
      {".rodata.nuls", 1, 1, true, nullptr, 0, 3},
      {".rodata.misaligned", 1, 4, true,
       "merge.o: section .rodata.misaligned contains incorrectly aligned strings; the alignment "
       "of those strings won't be preserved",
       2, 6},
      {".rodata.wide_odd", 2, 1, false, "merge.o: mergeable string section length not multiple of character size", 0,
       0},
      {".rodata.wide", 2, 1, true, nullptr, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    testing::Link_environment env;
    Test_task task;
    Read_object r(fixture().path, &task);
    ASSERT_NE(r.object, nullptr);
    unsigned int shndx = r.section(c.section);
    ASSERT_NE(shndx, 0u);
    ::testing::internal::CaptureStderr();
    bool accepted;
    uint64_t strings, bytes;
    if (c.char_size == 1) {
      Output_merge_string<char> merge(c.alignment);
      accepted = merge.do_add_input_section(r.relobj(), shndx);
      strings = merge.input_string_count();
      bytes = merge.input_byte_count();
      if (accepted) written(&merge);
    } else {
      Output_merge_string<uint16_t> merge(c.alignment);
      accepted = merge.do_add_input_section(r.relobj(), shndx);
      strings = merge.input_string_count();
      bytes = merge.input_byte_count();
      if (accepted) written(&merge);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(strings, c.strings);
    EXPECT_EQ(bytes, c.bytes);
    if (c.message != nullptr) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      // One message per section, not one per string.
      EXPECT_EQ(err.find(c.message, err.find(c.message) + 1), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(env.errors().error_count(), c.accepted ? 0 : 1);
  }
}

// The tail of "ab\0cd" is a string of its own at 3; every input byte of
// the section, the tail's one too, maps into the pooled copies.
TEST(MergeStrings, UnterminatedTailIsAStringOfItsOwn) {
  testing::Link_environment env;
  Test_task task;
  Read_object r(fixture().path, &task);
  ASSERT_NE(r.object, nullptr);
  unsigned int shndx = r.section(".rodata.tail");
  ::testing::internal::CaptureStderr();
  Output_merge_string<char> merge(1);
  ASSERT_TRUE(merge.do_add_input_section(r.relobj(), shndx));
  std::string bytes = written(&merge);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bytes.size(), 6u);
  int64_t ab = mapped(r.relobj(), shndx, 0), cd = mapped(r.relobj(), shndx, 3);
  EXPECT_EQ(std::string(bytes.c_str() + ab), "ab");
  EXPECT_EQ(std::string(bytes.c_str() + cd), "cd");
  EXPECT_EQ(mapped(r.relobj(), shndx, 4), cd + 1);
}

// --stats: the counts of both kinds under labels as long as the section
// names they are built from.
TEST(MergeStatistics, LabelsKeepLongSectionNamesWhole) {
  testing::Link_environment env;
  Test_task task;
  Read_object r(fixture().path, &task);
  ASSERT_NE(r.object, nullptr);
  Output_merge_string<char> strings(1);
  ASSERT_TRUE(strings.do_add_input_section(r.relobj(), r.section(".rodata.s2")));
  Output_merge_data constants(8, 8);
  ASSERT_TRUE(constants.do_add_input_section(r.relobj(), r.section(".rodata.c8a")));
  written(&strings);
  std::string name = ".rodata." + std::string(300, 'n');
  ::testing::internal::CaptureStderr();
  strings.do_print_merge_stats(name.c_str());
  constants.do_print_merge_stats(".rodata.cst8");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(": " + name + " merged strings input bytes: 12\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": " + name + " merged strings input strings: 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find(": .rodata.cst8 merged constants size: 8; input: 2; output: 2\n"), std::string::npos) << err;
}

TEST(MergedRangeList, LookupsThroughDroppedRangesHolesAndLateRanges) {
  Output_merge_data owner(4, 4);
  Merged_range_list list(&owner);
  list.add_mapping(0, 4, -1);
  list.add_mapping(4, 4, -1);  // joins the dropped run
  list.add_mapping(16, 4, 100);
  list.add_mapping(20, 4, 104);  // joins: the output continues
  list.add_mapping(24, 4, 200);
  list.add_mapping(8, 4, 50);  // before the last range: sorted at the next lookup
  using R = Merged_range_list::Range;
  EXPECT_EQ(list.ranges(), (std::vector<R>{{0, 8, -1}, {8, 4, 50}, {16, 8, 100}, {24, 4, 200}}));
  struct Case {
    int64_t input;
    bool found;
    int64_t output;
  };
  const Case cases[] = {{6, true, -1},   {9, true, 51},  {12, false, 0}, {23, true, 107},
                        {27, true, 203}, {28, false, 0}, {-1, false, 0}};
  for (const Case& c : cases) {
    int64_t out = 0;
    EXPECT_EQ(list.get_output_offset(c.input, &out), c.found) << c.input;
    if (c.found) EXPECT_EQ(out, c.output) << c.input;
  }
}

// A string section's list kept as its strings' starts answers every
// lookup as the ranges that adding the strings one by one makes: copies
// that adjoin in the output (the first two, and the fourth and fifth) join
// into one range there, a lookup from any hint finds the byte's string,
// and bytes past the closing start are outside.
TEST(MergedRangeList, StringStartsAnswerAsTheirRanges) {
  Output_merge_data owner(1, 1);
  const std::vector<Merged_string_start> starts = {{0, 40}, {3, 43}, {7, 10}, {8, 0}, {12, 4}, {20, 10}, {22, 0}};
  Merged_range_list by_ranges(&owner);
  for (size_t e = 0; e + 1 < starts.size(); ++e)
    by_ranges.add_mapping(starts[e].input_offset, starts[e + 1].input_offset - starts[e].input_offset, starts[e].value);
  Merged_range_list by_starts(&owner);
  by_starts.set_string_starts(starts);
  for (int64_t at = -2; at < 26; ++at) {
    int64_t a = -7, b = -7;
    const bool found = by_ranges.get_output_offset(at, &a);
    EXPECT_EQ(by_starts.get_output_offset(at, &b), found) << at;
    EXPECT_EQ(a, b) << at;
    for (size_t hint : {size_t{0}, size_t{2}, size_t{5}, size_t{6}, size_t{99}}) {
      Merged_range_list::Found f{};
      ASSERT_EQ(by_starts.find_range(at, hint, &f), found) << at << " from " << hint;
      if (!found) continue;
      EXPECT_TRUE(f.input_offset <= at && at < f.input_offset + static_cast<int64_t>(f.length));
      EXPECT_EQ(f.output_offset + (at - f.input_offset), a) << at;
      Merged_range_list::Found g{};
      ASSERT_TRUE(by_ranges.find_range(at, hint, &g)) << at;
      EXPECT_EQ(g.output_offset + (at - g.input_offset), a) << at;
    }
  }
  EXPECT_EQ(by_starts.ranges(), by_ranges.ranges());
  EXPECT_EQ(by_ranges.ranges().size(), 4u);

  // A range added later turns the starts into ranges first.
  Merged_range_list late(&owner);
  late.set_string_starts(starts);
  late.add_mapping(22, 2, -1);
  by_ranges.add_mapping(22, 2, -1);
  EXPECT_EQ(late.ranges(), by_ranges.ranges());
  // A section without strings has no ranges.
  Merged_range_list none(&owner);
  none.set_string_starts({{0, 0}});
  int64_t out = 0;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.get_output_offset(0, &out));
}

// Megabytes of strings in several objects are split and hashed on several
// threads; the program's references still reach their strings, repeats
// across objects are kept once, and the output is the one-thread output.
TEST(MergeStrings, ThreadedSplittingKeepsTheOneThreadOutput) {
  // Every link is checked; only the runs wait for the runner.
  const std::string no_runner = test_support::target_missing("aarch64-linux-gnu", test_support::Need::runner);
  test_support::Temp_dir dir;
  std::vector<std::string> objects;
  const int count = 4, strings = 6000;
  for (int k = 0; k < count; ++k) {
    std::string text = "  .section .rodata.str1.1,\"aMS\",@progbits,1\n";
    for (int i = 0; i < strings; ++i) {
      // A third of the strings are in every object; an empty string and a
      // repeat inside the section come along too.
      std::string body = i % 3 == 0 ? "shared string " + std::to_string(i)
                                    : "object " + std::to_string(k) + " string " + std::to_string(i);
      if (i == 18) body = "shared string 0";
      text += i == 17 ? std::string("  .asciz \"\"\n") : "  .asciz \"" + body + std::string(48, '.') + "\"\n";
    }
    std::string k_text = std::to_string(k);
    text += ".Lmine" + k_text + ":\n  .asciz \"object " + k_text + " speaks\\n\"\n";
    text += ".Lcommon" + k_text + ":\n  .asciz \"every object\\n\"\n";
    text += "  .text\n  .globl mine" + k_text + "\nmine" + k_text + ":\n  adrp x0, .Lmine" + k_text +
            "\n  add x0, x0, :lo12:.Lmine" + k_text + "\n  ret\n";
    text += "  .globl common" + k_text + "\ncommon" + k_text + ":\n  adrp x0, .Lcommon" + k_text +
            "\n  add x0, x0, :lo12:.Lcommon" + k_text + "\n  ret\n";
    objects.push_back(
        test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, text, "strings" + k_text));
  }
  std::string start =
      "  .text\n  .globl _start\n_start:\n  bl mine3\n  mov x2, 16\n  bl print\n"
      "  bl common0\n  mov x2, 13\n  bl print\n  bl common2\n  mov x2, 13\n  bl print\n"
      "  bl mine1\n  mov x2, 16\n  bl print\n  mov x0, 0\n  mov x8, 93\n  svc 0\n"
      "print:\n  mov x1, x0\n  mov x0, 1\n  mov x8, 64\n  svc 0\n  ret\n";
  objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, start, "start"));

  std::string first;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--no-threads"}, {"--threads", "--thread-count=4"}}) {
    std::string exe = dir.file("program" + std::to_string(extra.size()));
    std::vector<std::string> argv = {test_support::program_path("quarry"), "-static", "-o", exe};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), objects.begin(), objects.end());
    test_support::Command_result linked = test_support::run(argv);
    ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
    std::string bytes = test_support::read_file(exe);
    if (first.empty()) {
      first = bytes;
      test_support::Elf_file elf(bytes);
      const test_support::Elf_section* rodata = elf.section(".rodata");
      ASSERT_NE(rodata, nullptr);
      // Each object's own strings, the shared third once, and the markers.
      uint64_t own = 0, shared = 0;
      for (int i = 0; i < strings; ++i) {
        if (i == 17 || i == 18) continue;
        if (i % 3 == 0)
          shared += std::string("shared string " + std::to_string(i)).size() + 49;
        else
          own += std::string("object 0 string " + std::to_string(i)).size() + 49;
      }
      uint64_t expected = count * own + shared + 1 + count * 17 + 14;
      EXPECT_EQ(rodata->size, expected);
      if (no_runner.empty())
        EXPECT_EQ(test_support::run_aarch64(exe).out, "object 3 speaks\nevery object\nevery object\nobject 1 speaks\n");
    } else {
      EXPECT_TRUE(bytes == first) << linked.command << " differs from the one-thread output";
    }
  }
  if (!no_runner.empty()) GTEST_SKIP() << no_runner;
}

// With --gc-sections and --icf the debugging strings are pooled before
// the second layout pass places them, and a member whose sections are not
// the ones forecast (an object whose strings are compressed) pools them
// itself. Every thread count writes the one-thread output, and each
// reference from .debug_info reaches its own string in .debug_str.
TEST(MergeStrings, DebugStringsPooledAheadOfCollectionKeepTheOneThreadOutput) {
  test_support::Temp_dir dir;
  const int count = 3, strings = 3000;
  std::vector<std::string> objects;
  // The string each .debug_info word of each object names, in order.
  std::vector<std::string> named;
  for (int k = 0; k < count; ++k) {
    const std::string k_text = std::to_string(k);
    std::string text = "  .text\n  .globl f" + k_text + "\nf" + k_text + ":\n  ret\n";
    text += "  .section .debug_str,\"MS\",@progbits,1\n";
    std::string info = "  .section .debug_info,\"\",@progbits\n";
    for (int i = 0; i < strings; ++i) {
      // Half the strings are in every object, and one repeats in the section.
      std::string body = i % 2 == 0 ? "shared " + std::to_string(i) : "object " + k_text + " " + std::to_string(i);
      if (i == 7) body = "shared 0";
      body += std::string(24, '.');
      text += ".Ls" + k_text + "_" + std::to_string(i) + ":\n  .asciz \"" + body + "\"\n";
      if (i % 97 == 7) {
        info += "  .4byte .Ls" + k_text + "_" + std::to_string(i) + "\n";
        named.push_back(body);
      }
    }
    objects.push_back(
        test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, text + info, "debug" + k_text));
  }
  std::string start = "  .text\n  .globl _start\n_start:\n  bl f0\n  bl f2\n  mov x8, 93\n  svc 0\n";
  objects.push_back(test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, start, "start"));
  // The second object's debugging sections compressed, by a relocatable link.
  std::vector<std::string> compressed = objects;
  compressed[1] = dir.file("debug1z.o");
  test_support::Command_result squeezed = test_support::run(
      {test_support::program_path("quarry"), "-r", "--compress-debug-sections=zlib", "-o", compressed[1], objects[1]});
  ASSERT_EQ(squeezed.status, 0) << squeezed.command << "\n" << squeezed.err;
  ASSERT_NE(test_support::read_file(compressed[1]).find(".debug_str"), std::string::npos);

  for (const std::vector<std::string>* inputs : {&objects, &compressed}) {
    std::string first;
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--no-threads"}, {"--threads", "--thread-count=4"}, {"--threads"}}) {
      std::string exe = dir.file("debug-program");
      std::vector<std::string> argv = {
          test_support::program_path("quarry"), "-static", "--gc-sections", "--icf=all", "-o", exe};
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.insert(argv.end(), inputs->begin(), inputs->end());
      test_support::Command_result linked = test_support::run(argv);
      ASSERT_EQ(linked.status, 0) << linked.command << "\n" << linked.err;
      std::string bytes = test_support::read_file(exe);
      if (!first.empty()) {
        EXPECT_TRUE(bytes == first) << linked.command << " differs from the one-thread output";
        continue;
      }
      first = bytes;
      test_support::Elf_file elf(bytes);
      const test_support::Elf_section* str = elf.section(".debug_str");
      const test_support::Elf_section* info = elf.section(".debug_info");
      ASSERT_NE(str, nullptr);
      ASSERT_NE(info, nullptr);
      const std::string pool = elf.section_data(*str);
      const std::string words = elf.section_data(*info);
      // The shared half once, each object's own half, the repeat not again.
      uint64_t expected = 0;
      for (int i = 0; i < strings; ++i) {
        // Each string with its 24 dots and terminator.
        if (i % 2 == 0 && i != 7) expected += std::string("shared " + std::to_string(i)).size() + 25;
        if (i % 2 == 1 && i != 7) expected += count * (std::string("object 0 " + std::to_string(i)).size() + 25);
      }
      EXPECT_EQ(pool.size(), expected);
      ASSERT_EQ(words.size(), named.size() * 4);
      for (size_t w = 0; w < named.size(); ++w) {
        uint32_t at = 0;
        memcpy(&at, words.data() + w * 4, 4);
        ASSERT_LT(at, pool.size());
        EXPECT_EQ(std::string(pool.c_str() + at), named[w]) << "reference " << w;
      }
    }
  }
}

// Strings of 1-, 2- and 4-byte characters in sections of several objects,
// many repeated within and across sections, empty ones and an
// unterminated tail among them, enough of them for the repeats to be found
// and the pool to be filled on several threads. Every thread count gives
// the same table, the same offsets and the same statistics, and those are
// what adding the strings one by one to a pool gives.
template <typename Char>
struct Wide_case {
  // Per object, per section: the strings, the last one unterminated when
  // the section has a tail.
  std::vector<std::vector<std::vector<std::basic_string<Char>>>> strings;
  std::vector<std::vector<bool>> tail;
};

template <typename Char>
std::basic_string<Char> generated_string(uint64_t id, size_t min_length) {
  // Characters whose bytes hold zeros but are not zero themselves when
  // wider than one byte.
  static const uint32_t alphabet[] = {'a', 'q', 'Z', '7', 0x100, 0x4e00, 0x10000, 0x1f600};
  const size_t letters = sizeof(Char) == 1 ? 4 : sizeof(Char) == 2 ? 6 : 8;
  std::basic_string<Char> text;
  size_t length = min_length + id % 23;
  for (uint64_t x = id * 0x9e3779b97f4a7c15ull + 1; text.size() < length; x = x * 6364136223846793005ull + 1)
    text.push_back(static_cast<Char>(alphabet[(x >> 33) % letters]));
  return text;
}

template <typename Char>
Wide_case<Char> make_wide_case(size_t min_length, size_t objects = 3, size_t per_section = 12000,
                               uint64_t kinds = 40000) {
  Wide_case<Char> c;
  const size_t sections = 2;
  uint64_t position = 0;
  for (size_t o = 0; o < objects; ++o) {
    c.strings.emplace_back();
    c.tail.emplace_back();
    for (size_t s = 0; s < sections; ++s) {
      std::vector<std::basic_string<Char>> list;
      for (size_t i = 0; i < per_section; ++i, ++position) {
        // Repeats across sections, and a few close together in one.
        uint64_t id = ((i % 7 == 3 ? position - 3 : position) * 2654435761u) % kinds;
        list.push_back(position % 101 == 0 ? std::basic_string<Char>() : generated_string<Char>(id, min_length));
      }
      c.strings.back().push_back(list);
      c.tail.back().push_back(o == 1 && s == 0);
    }
  }
  return c;
}

template <typename Char>
std::string section_bytes(const std::vector<std::basic_string<Char>>& list, bool tail) {
  std::string bytes;
  for (size_t i = 0; i < list.size(); ++i) {
    bytes.append(reinterpret_cast<const char*>(list[i].data()), list[i].size() * sizeof(Char));
    if (!(tail && i + 1 == list.size())) bytes.append(sizeof(Char), '\0');
  }
  return bytes;
}

struct Merged_result {
  std::string table;
  std::vector<int64_t> offsets;  // of every string start, in input order
  std::string stats;
};

template <typename Char>
void check_merged_strings_on_every_thread_count(const test_support::Temp_dir& dir,
                                                const std::vector<std::string>& objects, const char* prefix,
                                                const Wide_case<Char>& c) {
  for (const char* optimize : {"-O1", "-O2"}) {
    Merged_result first;
    for (const std::vector<const char*>& threads : {std::vector<const char*>{"--no-threads"},
                                                    {"--threads", "--thread-count=3"},
                                                    {"--threads", "--thread-count=8"}}) {
      std::vector<const char*> words = threads;
      words.push_back(optimize);
      std::string label = std::string(prefix) + " " + optimize + " " + threads.back();
      testing::Link_environment env(words);
      Test_task task;
      std::vector<std::unique_ptr<Read_object>> read;
      for (const std::string& path : objects) {
        read.push_back(std::make_unique<Read_object>(path, &task));
        ASSERT_NE(read.back()->object, nullptr);
      }
      Output_merge_string<Char> merge(sizeof(Char));
      std::vector<std::vector<unsigned int>> shndx(objects.size());
      ::testing::internal::CaptureStderr();
      for (size_t o = 0; o < objects.size(); ++o) {
        for (size_t s = 0; s < c.strings[o].size(); ++s) {
          std::string name = std::string(prefix) + "." + std::to_string(s);
          shndx[o].push_back(read[o]->section(name.c_str()));
          ASSERT_NE(shndx[o].back(), 0u) << name;
          ASSERT_TRUE(merge.do_add_input_section(read[o]->relobj(), shndx[o].back()));
        }
      }
      Merged_result result;
      result.table = written(&merge);
      merge.do_print_merge_stats("x");
      result.stats = ::testing::internal::GetCapturedStderr();
      result.stats = result.stats.substr(result.stats.find("x merged"));

      // The reference: the same strings added one by one.
      Strtab_pool<Char> reference(sizeof(Char));
      reference.set_no_zero_null();
      for (const auto& sections : c.strings)
        for (const auto& list : sections)
          for (const auto& text : list) reference.add(text, true, nullptr);
      reference.assign_string_offsets();
      std::string expected(reference.get_strtab_size(), '\0');
      reference.write_to_buffer(reinterpret_cast<unsigned char*>(expected.data()), expected.size());
      EXPECT_TRUE(result.table == expected) << label;
      EXPECT_NE(result.stats.find("entries: " + std::to_string(reference.string_count()) + ";"), std::string::npos)
          << label << "\n"
          << result.stats;
      EXPECT_NE(result.stats.find("Stringdata structures: " + std::to_string(reference.block_count()) + "\n"),
                std::string::npos)
          << label << "\n"
          << result.stats;

      for (size_t o = 0; o < objects.size(); ++o) {
        for (size_t s = 0; s < c.strings[o].size(); ++s) {
          uint64_t at = 0;
          const auto& list = c.strings[o][s];
          for (size_t i = 0; i < list.size(); ++i) {
            int64_t out = mapped(read[o]->relobj(), shndx[o][s], at);
            result.offsets.push_back(out);
            if (out != reference.get_offset(list[i])) {
              ADD_FAILURE() << label << ": string " << i << " of section " << s << " of object " << o << " at " << out;
              return;
            }
            // The last byte of a string, its terminator when it has one,
            // lands at the same distance into the pooled copy.
            uint64_t last = (list[i].size() + 1) * sizeof(Char) - 1;
            if (c.tail[o][s] && i + 1 == list.size()) last -= sizeof(Char);
            if (last < list[i].size() * sizeof(Char) + sizeof(Char))
              EXPECT_EQ(mapped(read[o]->relobj(), shndx[o][s], at + last), out + static_cast<int64_t>(last)) << label;
            at += (list[i].size() + 1) * sizeof(Char);
          }
        }
      }
      if (first.table.empty()) {
        first = result;
      } else {
        EXPECT_TRUE(result.table == first.table) << label;
        EXPECT_TRUE(result.offsets == first.offsets) << label;
        EXPECT_EQ(result.stats, first.stats) << label;
      }
    }
  }
}

TEST(MergeStrings, EveryThreadCountPoolsAsOneByOne) {
  test_support::Temp_dir dir;
  const Wide_case<char> narrow = make_wide_case<char>(30);
  const Wide_case<uint16_t> wide = make_wide_case<uint16_t>(8);
  const Wide_case<uint32_t> widest = make_wide_case<uint32_t>(8);
  std::vector<std::string> objects;
  for (size_t o = 0; o < narrow.strings.size(); ++o) {
    std::string text;
    auto add = [&](const char* prefix, int size, const std::string& bytes, size_t s) {
      std::string file = dir.write(std::string(prefix + 1) + std::to_string(o) + "-" + std::to_string(s), bytes);
      text += std::string(".section ") + prefix + "." + std::to_string(s) + ",\"aMS\",%progbits," +
              std::to_string(size) + "\n.p2align " + std::to_string(size == 4 ? 2 : size / 2) + "\n.incbin \"" + file +
              "\"\n";
    };
    for (size_t s = 0; s < narrow.strings[o].size(); ++s) {
      add(".c", 1, section_bytes(narrow.strings[o][s], narrow.tail[o][s]), s);
      add(".w", 2, section_bytes(wide.strings[o][s], wide.tail[o][s]), s);
      add(".d", 4, section_bytes(widest.strings[o][s], widest.tail[o][s]), s);
    }
    objects.push_back(
        test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, text, "wide" + std::to_string(o)));
  }
  check_merged_strings_on_every_thread_count(dir, objects, ".c", narrow);
  check_merged_strings_on_every_thread_count(dir, objects, ".w", wide);
  check_merged_strings_on_every_thread_count(dir, objects, ".d", widest);
}

// Enough bytes for a team of several threads to split them, and many more
// kinds of string than the table of kinds starts with room for: the table
// is remade while the threads are partway through the sections, and the
// first string of each kind still decides its key.
TEST(MergeStrings, ManyKindsOnManyThreadsPoolAsOneByOne) {
  test_support::Temp_dir dir;
  const Wide_case<char> narrow = make_wide_case<char>(12, 4, 25000, 150000);
  std::vector<std::string> objects;
  for (size_t o = 0; o < narrow.strings.size(); ++o) {
    std::string text;
    for (size_t s = 0; s < narrow.strings[o].size(); ++s) {
      std::string file = dir.write("many" + std::to_string(o) + "-" + std::to_string(s),
                                   section_bytes(narrow.strings[o][s], narrow.tail[o][s]));
      text += ".section .c." + std::to_string(s) + ",\"aMS\",%progbits,1\n.incbin \"" + file + "\"\n";
    }
    objects.push_back(
        test_support::compile_fixture(dir, "aarch64-linux-gnu", Lang::assembler, text, "many" + std::to_string(o)));
  }
  check_merged_strings_on_every_thread_count(dir, objects, ".c", narrow);
}

TEST(MergedRangeListDeathTest, OverlapWithTheLastRangeIsAnInternalError) {
  Output_merge_data owner(4, 4);
  Merged_range_list list(&owner);
  list.add_mapping(8, 8, 0);
  EXPECT_EXIT(list.add_mapping(12, 4, 0), ::testing::ExitedWithCode(1), "add_mapping");
  EXPECT_EXIT(list.add_mapping(4, 8, 0), ::testing::ExitedWithCode(1), "add_mapping");
}

}  // namespace
}  // namespace quarry
