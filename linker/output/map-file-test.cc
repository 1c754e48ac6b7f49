// The map file's column rule, its headings, and the errors of a map file
// that cannot be opened, written or closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "linker/base/target-select.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

// Both reports share one rule in pad_to_column: a name that ends at least two short of the column
// is padded, a longer one breaks the line. With column 30, the 15 characters of "libx.a(short.o)"
// get 15 spaces. With column 16, " ** fill" takes 8 and gets 8 spaces, while " ** a long data
// name" takes 20 and breaks.
TEST(MapFile, ArchiveMembersAndDataLinesFollowTheColumnRule) {
  testing::Link_environment env;
  install_target(find_target_by_format_name("elf64-littletest"));
  test_support::Temp_dir dir;
  std::string path = dir.file("map");
  {
    Map_file_writer map;
    ASSERT_TRUE(map.open(path.c_str()));
    map.report_include_archive_member("libx.a(short.o)", nullptr, "--whole-archive");
    // 29 characters reach the column: the reason goes to the next line.
    map.report_include_archive_member("libx.a(twenty-nine-chars.o)xx", nullptr, "--whole-archive");
    Output_data_const data(std::string(5, 'x'), 1);
    data.finalize_data_size();
    map.print_output_data_line(&data, "** fill");
    map.print_output_data_line(&data, "** a long data name");
    // Closing flushes the stream, so the whole text is on disk before it is read back below.
    map.close();
  }
  EXPECT_EQ(test_support::read_file(path),
            "Archive member included because of file (symbol)\n\n"
            "libx.a(short.o)               --whole-archive\n"
            "libx.a(twenty-nine-chars.o)xx\n"
            "                              --whole-archive\n"
            "\nMemory map\n\n"
            " ** fill        0x0000000000000000        0x5\n"
            " ** a long data name\n"
            "                0x0000000000000000        0x5\n");
  EXPECT_EQ(env.errors().error_count(), 0);
}

TEST(MapFile, OpenWriteAndCloseErrorsAreReported) {
  testing::Link_environment env;
  install_target(find_target_by_format_name("elf64-littletest"));
  test_support::Temp_dir dir;
  ::testing::internal::CaptureStderr();
  {
    Map_file_writer map;
    // fopen creates no directories, so the missing parent makes it fail. The writer then holds no
    // file, and its destructor adds no second error.
    EXPECT_FALSE(map.open(dir.file("no/such/dir/map").c_str()));
  }
  if (access("/dev/full", W_OK) == 0) {
    Map_file_writer map;
    ASSERT_TRUE(map.open("/dev/full"));
    // /dev/full opens normally but refuses written data. This short line can sit in the stream's
    // buffer, so the failure surfaces at the flush in close.
    map.report_include_archive_member("m.o", nullptr, "--whole-archive");
    map.close();
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot open map file"), std::string::npos) << err;
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_NE(err.find("cannot write map file: No space left on device"), std::string::npos) << err;
    // One error for the failed open and one for the failed write; fclose must not add a third.
    EXPECT_EQ(env.errors().error_count(), 2);
  }
}

}  // namespace
}  // namespace quarry
