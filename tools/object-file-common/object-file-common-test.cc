// The object-file tool common: number parsing, file-mode strings, names
// beside a file, the archive display name and the target table's layout.
#include "tools/object-file-common/object-file-common.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/test-support.h"

namespace {

TEST(ObjectFileCommon, NumbersModesAndNames) {
  EXPECT_EQ(parse_address_arg("0x10", "--start-address"), 16u);
  EXPECT_EQ(parse_address_arg("010", "--start-address"), 8u);
  EXPECT_EXIT(parse_address_arg("12k", "--start-address"), testing::ExitedWithCode(1),
              "--start-address: bad number: 12k");

  struct Mode_case {
    unsigned long mode;
    const char* text;
  };
  const Mode_case modes[] = {
      {S_IFREG | 0644, "-rw-r--r--"},           {S_IFDIR | 0755, "drwxr-xr-x"},
      {S_IFREG | S_ISUID | 0644, "-rwSr--r--"}, {S_IFREG | S_ISUID | 0755, "-rwsr-xr-x"},
      {S_IFREG | S_ISGID | 0640, "-rw-r-S---"}, {S_IFDIR | S_ISVTX | 0777, "drwxrwxrwt"},
      {S_IFDIR | S_ISVTX | 0776, "drwxrwxrwT"}, {S_IFLNK | 0777, "lrwxrwxrwx"},
      {S_IFIFO | 0600, "prw-------"},
  };
  for (const Mode_case& m : modes) {
    char buffer[11] = {};
    format_file_mode(m.mode, buffer);
    EXPECT_STREQ(buffer, m.text);
  }

  char* t = temp_name_template("dir/sub/file.o");
  EXPECT_STREQ(t, "dir/sub/stXXXXXX");
  free(t);
  t = temp_name_template("file.o");
  EXPECT_STREQ(t, "stXXXXXX");
  free(t);
  test_support::Temp_dir dir;
  char* made = make_temp_file_near(dir.file("x.o").c_str());
  ASSERT_NE(made, nullptr);
  struct stat st;
  EXPECT_EQ(stat(made, &st), 0);
  free(made);
  char* made_dir = make_temp_dir_near(dir.file("x.o").c_str());
  ASSERT_NE(made_dir, nullptr);
  EXPECT_EQ(stat(made_dir, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  free(made_dir);
  EXPECT_EQ(make_temp_file_near(dir.file("no/such/dir/x.o").c_str()), nullptr);

  EXPECT_TRUE(is_safe_archive_member_path("sub/x.o"));
  EXPECT_TRUE(is_safe_archive_member_path("..x/y.o"));
  EXPECT_FALSE(is_safe_archive_member_path("/etc/passwd"));
  EXPECT_FALSE(is_safe_archive_member_path("a/../../b"));
  EXPECT_STREQ(endianness_name(0), "big endian");
  EXPECT_STREQ(endianness_name(7), "endianness unknown");
  EXPECT_EQ(checked_file_size(nullptr), -1);
  EXPECT_EQ(checked_file_size(dir.path().c_str()), -1);
  EXPECT_EQ(checked_file_size(dir.write("five", "12345").c_str()), 5);
}

TEST(ObjectFileCommon, ReportersNameTheProgramFileAndSection) {
  objfile_program_name = "prog";
  test_support::Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                  "int f(void) { return 0; }", "rep");
  std::string ar = test_support::require_tool("llvm-ar");
  std::string lib = dir.file("rep.a");
  auto made = test_support::run({"sh", "-c", "cd '" + dir.path() + "' && '" + ar + "' rc " + lib + " rep.o"});
  ASSERT_EQ(made.status, 0) << made.err;
  Zuk_file* archive = zuk_openr(lib.c_str(), nullptr);
  ASSERT_TRUE(zuk_check_format(archive, zuk_archive));
  Zuk_file* member = zuk_openr_next_archived_file(archive, nullptr);
  ASSERT_TRUE(member && zuk_check_format(member, zuk_object));
  Zuk_section* text = zuk_get_section_by_name(member, ".text");
  ASSERT_NE(text, nullptr);
  zuk_set_error(zuk_error_file_truncated);
  struct Case {
    std::function<void()> report;
    std::string expected;
  };
  const Case cases[] = {
      {[] { report_zuk_error("x.o"); }, "prog: x.o: file truncated\n"},
      {[] { report_zuk_error(nullptr); }, "prog: file truncated\n"},
      {[&] { report_zuk_file_error(nullptr, member, text, "bad %d", 7); },
       "prog:" + lib + "(rep.o)[.text]: bad 7: file truncated\n"},
      {[&] { report_zuk_file_error("given", member, nullptr, nullptr); }, "prog:given: file truncated\n"},
      {[] { report_zuk_file_error("alone", nullptr, nullptr, "%s", "why"); }, "prog:alone: why: file truncated\n"},
      {[] { report_nonfatal_message("%s: no symbols", "y.o"); }, "prog: y.o: no symbols\n"},
      {[] {
         const char* names[] = {"elf64-a", "elf64-b", nullptr};
         print_matching_formats(const_cast<char**>(names));
       },
       "prog: Matching formats: elf64-a elf64-b\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    c.report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
  EXPECT_EXIT(exit_with_message("%s", "gone"), testing::ExitedWithCode(1), "prog: gone\n");
  zuk_close(member);
  zuk_close(archive);
}

TEST(ObjectFileCommon, MemberNamesOfOrdinaryAndThinArchives) {
  test_support::Temp_dir dir;
  std::string obj = test_support::compile_fixture(dir, "aarch64-linux-gnu", test_support::Lang::c,
                                                  "int f(void) { return 0; }", "member-object");
  std::string ar = test_support::require_tool("llvm-ar");
  for (bool thin : {false, true}) {
    std::string lib = dir.file(thin ? "t.a" : "o.a");
    auto r = test_support::run(
        {"sh", "-c", "cd '" + dir.path() + "' && '" + ar + "' " + (thin ? "rcT " : "rc ") + lib + " member-object.o"});
    ASSERT_EQ(r.status, 0) << r.err;
    Zuk_file* archive = zuk_openr(lib.c_str(), nullptr);
    ASSERT_TRUE(zuk_check_format(archive, zuk_archive));
    Zuk_file* member = zuk_openr_next_archived_file(archive, nullptr);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(std::string(zuk_get_archive_filename(member)), thin ? obj : lib + "(member-object.o)");
    if (!thin) {
      // llvm-ar records members deterministically: owner 0, group 0, time 0.
      setenv("TZ", "UTC", 1);
      tzset();
      char* text = nullptr;
      size_t length = 0;
      FILE* stream = open_memstream(&text, &length);
      print_archive_member_line(stream, member, true);
      print_archive_member_line(stream, member, false);
      fclose(stream);
      struct stat st;
      ASSERT_EQ(stat(obj.c_str(), &st), 0);
      char size[16];
      snprintf(size, sizeof size, "%6lu", static_cast<unsigned long>(st.st_size));
      EXPECT_EQ(std::string(text),
                std::string("rw-r--r-- 0/0 ") + size + " Jan  1 00:00 1970 member-object.o\nmember-object.o\n");
      free(text);
    }
    zuk_close(member);
    zuk_close(archive);
  }
}

TEST(ObjectFileCommon, TargetTableChunksByColumns) {
  for (const char* columns : {"0", "30"}) {
    setenv("COLUMNS", columns, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_target_arch_table(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ZUK header file version "), 0u);
    EXPECT_NE(out.find("elf64-littleaarch64\n (header little endian, data little endian)\n  aarch64\n"),
              std::string::npos);
    std::istringstream in(out);
    size_t widest = 0;
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("                ", 0) == 0) in_table = true;
      if (in_table) widest = std::max(widest, line.size());
    }
    // A chunk takes at least one target even when it cannot fit.
    if (std::string(columns) == "0") EXPECT_LE(widest, 80u) << out;
    EXPECT_NE(out.find(" aarch64 elf64-littleaarch64"), std::string::npos) << out;
  }
  unsetenv("COLUMNS");
}

}  // namespace
