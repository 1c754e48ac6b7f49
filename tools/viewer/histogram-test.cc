// Rows of the bucket-length histogram.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/viewer/table-routines.h"

using namespace hexlens;

namespace {

std::string histogram(const std::vector<uint64_t>& lengths) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EXPECT_TRUE(print_length_histogram(out, lengths.data(), lengths.size(), "no memory\n"));
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

TEST(Histogram, CountsBucketsPerLengthAndCoverage) {
  // Three buckets holding 0, 1 and 2 symbols: the 1-bucket reaches a third
  // of the three symbols, the 2-bucket the rest.
  EXPECT_EQ(histogram({0, 1, 2}),
            "      0  1          ( 33.3%)\n"
            "      1  1          ( 33.3%)     33.3%\n"
            "      2  1          ( 33.3%)    100.0%\n");
  // Lengths with no bucket still get their row.
  EXPECT_EQ(histogram({3, 0, 0, 0}),
            "      0  3          ( 75.0%)\n"
            "      1  0          (  0.0%)      0.0%\n"
            "      2  0          (  0.0%)      0.0%\n"
            "      3  1          ( 25.0%)    100.0%\n");
}

TEST(Histogram, EmptyTables) {
  EXPECT_EQ(histogram({}), "");
  EXPECT_EQ(histogram({0, 0}), "      0  2          (100.0%)\n");
}

}  // namespace
