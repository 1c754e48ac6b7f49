// The library search: -l prefers the shared library unless linking
// statically, earlier directories win, -l: and absolute names, a script's
// own directory first, "cannot find", and the directory cache's listings
// (a missing directory is empty, a repeated one is searched twice).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

struct Found {
  bool ok;
  std::string path;
  std::string found_name;
  int index;
};

class Search : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::Temp_dir();
    for (const char* d : {"a", "b"}) test_support::run({"mkdir", "-p", dir_->file(d)});
    dir_->write("a/libm.a", "x");
    dir_->write("b/libm.so", "x");
    dir_->write("b/libm.a", "x");
    dir_->write("b/libonly.a", "x");
    dir_->write("b/plain.o", "x");
    test_support::run({"mkdir", "-p", dir_->file("script")});
    dir_->write("script/libs.a", "x");
    // One cache per process: the search path lists its directories once.
    env_ = new testing::Link_environment({"-L", dir_->file("a").c_str(), "-L", dir_->file("missing").c_str(), "-L",
                                          dir_->file("b").c_str(), "-L", dir_->file("a").c_str()});
    queue_ = new Task_scheduler();
    path_ = new Search_path();
    path_->initialize(queue_, &link_params->options().library_path());
    path_->list_directories();
    queue_->run_tasks(0);
  }
  // The option set must go with the suite: while it lives, no later test
  // of the binary can make one of its own.
  static void TearDownTestSuite() {
    delete path_;
    delete queue_;
    delete env_;
    delete dir_;
    path_ = nullptr;
    queue_ = nullptr;
    env_ = nullptr;
    dir_ = nullptr;
  }

  Found find(Input_file_spec::Search_kind kind, const std::string& name, bool bdynamic = true, int index = 0,
             const std::string& extra = "") {
    Position_options position;
    position.Bdynamic = bdynamic;
    Input_file_spec spec(name, kind, extra, false, position);
    Found f{};
    bool in_sysroot = false;
    f.index = index;
    f.ok = Input_file::find_file(link_params->options(), path_, &f.index, &spec, &in_sysroot, &f.found_name, &f.path);
    return f;
  }

  static test_support::Temp_dir* dir_;
  static testing::Link_environment* env_;
  static Task_scheduler* queue_;
  static Search_path* path_;
};

test_support::Temp_dir* Search::dir_;
testing::Link_environment* Search::env_;
Task_scheduler* Search::queue_;
Search_path* Search::path_;

TEST_F(Search, LibraryCandidatesAndDirectoryOrder) {
  // libm.a in the first directory beats libm.so in a later one.
  Found f = find(Input_file_spec::library, "m");
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.path, dir_->file("a") + "/libm.a");
  EXPECT_EQ(f.index, 0);
  // Going on after the first directory reaches the second, where the
  // shared library is tried before the archive.
  f = find(Input_file_spec::library, "m", true, 1);
  EXPECT_EQ(f.path, dir_->file("b") + "/libm.so");
  EXPECT_EQ(f.found_name, "libm.so");
  EXPECT_EQ(f.index, 2);
  f = find(Input_file_spec::library, "m", false, 1);
  EXPECT_EQ(f.path, dir_->file("b") + "/libm.a");
  // The repeated directory is searched again in its second position.
  f = find(Input_file_spec::library, "m", true, 3);
  EXPECT_EQ(f.path, dir_->file("a") + "/libm.a");
  EXPECT_EQ(f.index, 3);
  f = find(Input_file_spec::searched_file, "libonly.a");
  EXPECT_EQ(f.path, dir_->file("b") + "/libonly.a");
  f = find(Input_file_spec::searched_file, "/abs/libx.so");
  EXPECT_EQ(f.path, "/abs/libx.so");
  f = find(Input_file_spec::plain_file, "rel.o");
  EXPECT_EQ(f.path, "rel.o");
}

TEST_F(Search, NamesInScriptsTryTheScriptDirectoryFirst) {
  Found f = find(Input_file_spec::library, "s", true, 0, dir_->file("script"));
  EXPECT_EQ(f.path, dir_->file("script") + "/libs.a");
  f = find(Input_file_spec::plain_file, "plain.o", true, 0, dir_->file("script"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.path, dir_->file("b") + "/plain.o");
  EXPECT_EQ(f.index, 3);  // one past the directory's position
}

TEST_F(Search, MissingNamesAreReported) {
  int before = env_->errors().error_count();
  Found f = find(Input_file_spec::library, "nope");
  EXPECT_FALSE(f.ok);
  f = find(Input_file_spec::plain_file, "nope.o", true, 0, dir_->file("script"));
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(env_->errors().error_count(), before + 2);
}

}  // namespace
}  // namespace quarry
