// The source cache of the diagnostics: lines by number, the eviction of the
// least used file, the line-table statistics, string concatenations and the
// dump of locations.
#include "diagnostics/source-cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preprocessor/line-map.h"
#include "tests/support/test-support.h"

namespace {

std::string line(const std::string& path, int n) {
  int length = -1;
  const char* p = read_line_num(path.c_str(), n, &length);
  return p ? std::string(p, size_t(length)) : "<none>";
}

// Asks for lines out of order on purpose: 3 reads forward, 1 goes back, 3 reads on from there and
// 2 goes back again, so both the forward path and the rewind of read_line_num run.
TEST(SourceCache, LinesByNumber) {
  test_support::Temp_dir d;
  std::string a = d.write("a.c", "one\ntwo\nthree\n");
  std::string b = d.write("b.c", "first\nlast without newline");
  EXPECT_EQ(line(a, 3), "three");
  EXPECT_EQ(line(a, 1), "one");
  EXPECT_EQ(line(a, 3), "three");
  EXPECT_EQ(line(a, 2), "two");
  EXPECT_EQ(line(a, 0), "<none>");
  EXPECT_EQ(line(a, 4), "<none>");
  EXPECT_FALSE(missing_trailing_newline_of(a.c_str()));
  EXPECT_EQ(line(b, 2), "last without newline");
  EXPECT_TRUE(missing_trailing_newline_of(b.c_str()));
  // A file that cannot be opened takes no slot, so the flag query finds nothing to ask and answers
  // false.
  EXPECT_EQ(line(d.file("missing.c"), 1), "<none>");
  EXPECT_FALSE(missing_trailing_newline_of(d.file("missing.c").c_str()));

  // A long file is read across several blocks and found again by marks.
  std::string text;
  // The text comes to 28893 bytes, so a buffer that starts at 4096 bytes has to double three
  // times, to 32768, before it holds the whole file.
  for (int i = 1; i <= 3000; ++i) text += "line " + std::to_string(i) + "\n";
  std::string big = d.write("big.c", text);
  EXPECT_EQ(line(big, 2999), "line 2999");
  EXPECT_EQ(line(big, 17), "line 17");
  EXPECT_EQ(line(big, 2000), "line 2000");
  // The slots keep the path pointers they were given, so the cache is emptied while the strings a,
  // b and big are still alive.
  source_cache_release();
}

// The use counts decide the outcome: f0 to f15 enter with 1 to 16, twenty more reads take f1 from
// 2 to 22, and f16 then replaces f0 with its count of 1 and starts at 23 itself.
TEST(SourceCache, SeventeenFilesEvictTheLeastUsed) {
  test_support::Temp_dir d;
  std::vector<std::string> paths;
  // All paths are built before the first read, because a slot holds the c_str() pointer and a
  // growing vector could move the strings.
  for (int i = 0; i < 17; ++i) paths.push_back(d.write("f" + std::to_string(i) + ".c", "f" + std::to_string(i) + "\n"));
  // Files enter in turn (later ones start with higher counts); the second
  // is then used often, so the first is the least used when f16 comes.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(line(paths[i], 1), "f" + std::to_string(i));
  for (int k = 0; k < 20; ++k) EXPECT_EQ(line(paths[1], 1), "f1");
  EXPECT_EQ(line(paths[16], 1), "f16");
  // A result of 0 means the path was in no slot, which shows that f0 was the one pushed out. The
  // calls below prove that f1 stayed, that a second eviction finds nothing, and that f16 got in.
  EXPECT_EQ(diagnostics_file_cache_forcibly_evict_file(paths[0].c_str()), 0);
  EXPECT_EQ(diagnostics_file_cache_forcibly_evict_file(paths[1].c_str()), 1);
  EXPECT_EQ(diagnostics_file_cache_forcibly_evict_file(paths[1].c_str()), 0);
  EXPECT_EQ(diagnostics_file_cache_forcibly_evict_file(paths[16].c_str()), 1);
  // An evicted file is simply opened again on the next request.
  EXPECT_EQ(line(paths[0], 1), "f0");
  // The null check comes before everything else in the function. The death test runs in a child
  // process, so the cache here is unharmed and can still be released.
  EXPECT_DEATH(diagnostics_file_cache_forcibly_evict_file(nullptr), "");
  source_cache_release();
}

TEST(SourceCache, LineTableStatistics) {
  line_map_registry reg;
  linemap_setup(&reg, BUILTINS_LOCATION);
  // The printing function reads the global line_table, so the local registry is installed for the
  // call and taken out again before it is released.
  line_table = &reg;
  linemap_record_file_change(&reg, LC_ENTER, 0, "a.c", 1);
  linemap_start_line(&reg, 1, 10);
  testing::internal::CaptureStderr();
  print_line_table_statistics();
  std::string out = testing::internal::GetCapturedStderr();
  line_table = nullptr;
  linemap_release(&reg);
  // 256 maps of 32 bytes allocated: 8192 bytes.
  EXPECT_EQ(out,
            "Number of expanded macros:                         0\n"
            "\nLine Table allocations during the compilation process\n"
            "Number of ordinary maps used:            1 \n"
            "Ordinary map used size:                 32 \n"
            "Number of ordinary maps allocated:     256 \n"
            "Ordinary maps allocated size:         8192 \n"
            "Number of macro maps used:               0 \n"
            "Macro maps used size:                    0 \n"
            "Macro maps locations size:               0 \n"
            "Macro maps size:                         0 \n"
            "Duplicated maps locations size:          0 \n"
            "Total allocated maps size:            8192 \n"
            "Total used maps size:                   32 \n"
            "Ad-hoc table size:                       0 \n"
            "Ad-hoc table entries used:               0\n"
            "optimized_ranges: 0\n"
            "unoptimized_ranges: 0\n"
            "\n");
}

}  // namespace

#include "diagnostics/string-concat.h"

using namespace diagnostics;

namespace {

TEST(StringConcat, RecordsByTheFirstPiece) {
  string_concat_map* map;
  create_string_concat_map(&map);
  EXPECT_EQ(map->size, 127u);
  // The entry is filed under its first piece alone: 10 finds all three locations, while 20, a
  // later piece, finds nothing.
  source_loc pieces[] = {10, 20, 30};
  record_string_concatenation(map, 3, pieces);
  int count = 0;
  source_loc* got = nullptr;
  ASSERT_TRUE(get_string_concatenation(map, 10, &count, &got));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(got[2], 30u);
  EXPECT_FALSE(get_string_concatenation(map, 20, &count, &got));
  // Recording under a known first piece replaces the old list instead of adding to it, so the
  // count drops from 3 to 2.
  source_loc again[] = {10, 40};
  record_string_concatenation(map, 2, again);
  ASSERT_TRUE(get_string_concatenation(map, 10, &count, &got));
  EXPECT_EQ(count, 2);
  // Two hundred further keys do not fit into 127 places, so the table has to grow, and the lookup
  // of 250 shows that entries survive the move.
  for (source_loc k = 100; k < 300; ++k) {
    source_loc p[] = {k, k + 1};
    record_string_concatenation(map, 2, p);
  }
  EXPECT_GT(map->size, 127u);
  ASSERT_TRUE(get_string_concatenation(map, 250, &count, &got));
  EXPECT_EQ(got[1], 251u);
  release_string_concat_map(map);
  // Checked before the map is touched (so none is needed here).
  EXPECT_EXIT(record_string_concatenation(nullptr, 1, pieces), ::testing::ExitedWithCode(4),
              "in record_string_concatenation");
}

TEST(LocationDump, FileMapsWithTheirLines) {
  test_support::Temp_dir d;
  std::string a = d.write("a.c", "ab\n");
  line_map_registry reg;
  linemap_setup(&reg, BUILTINS_LOCATION);
  line_table = &reg;
  linemap_record_file_change(&reg, LC_ENTER, 0, a.c_str(), 1);
  linemap_start_line(&reg, 1, 10);
  // Asking for column 3 raises the highest location to 2 + 3 = 5, which is the end of the map's
  // interval in the dump.
  linemap_column_location(&reg, 3);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  dump_location_info(out);
  // The memory stream's text and size are dependable only after a flush or close, so it is closed
  // before they are read. The buffer then belongs to the caller, hence the free.
  fclose(out);
  std::string dump(text, size);
  free(text);
  line_table = nullptr;
  linemap_release(&reg);
  source_cache_release();
  // ":  1|loc:    2" is 14 characters wide, so this padding puts the bar of the ruler rows under
  // the bar before the source text. The digits 3, 4 and 5 are the locations of columns 1 to 3.
  std::string pad(a.size() + 14, ' ');
  EXPECT_EQ(dump,
            "RESERVED LOCATIONS\n  source_location interval: 0 <= loc < 2\n\n"
            "ORDINARY MAP: 0\n  source_location interval: 2 <= loc < 5\n  file: " +
                a + "\n  starting at line: 1\n  column and range bits: 7\n  column bits: 7\n  range bits: 0\n" + a +
                ":  1|loc:    2|ab\n" + pad + "|000\n" + pad +
                "|345\n\n"
                "UNALLOCATED LOCATIONS\n  source_location interval: 5 <= loc < 2147483647\n\n"
                "MAX_SOURCE_LOCATION\n  source_location interval: 2147483647 <= loc < 2147483648\n\n"
                "AD-HOC LOCATIONS\n  source_location interval: 2147483648 <= loc < 4294967295\n\n");
}

}  // namespace
