// Temporary files: the directory choice falls through unusable candidates
// and is then fixed; names are unique, carry the suffix and exist.
#include "utility/temp-files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/test-support.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class Scoped_env {
 public:
  Scoped_env(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Scoped_env() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(TempFiles, DirectoryFallsThroughThenStaysAndNamesAreUnique) {
  test_support::Temp_dir dir;
  // The choice is made once per process; other tests of this binary may
  // have made it, and the directory chosen here goes with this test.
  forget_temp_dir_choice();
  struct Forget {
    ~Forget() { forget_temp_dir_choice(); }
  } forget;
  Scoped_env tmpdir("TMPDIR", dir.path() + "/missing");
  Scoped_env tmp("TMP", dir.path());
  // From here the first call decides for good.
  std::string chosen = choose_temp_dir();
  EXPECT_EQ(chosen, dir.path() + "/");
  setenv("TMP", "/", 1);
  EXPECT_EQ(std::string(choose_temp_dir()), chosen);

  char* a = create_temp_file_with_suffix(".s");
  char* b = create_temp_file_with_suffix(nullptr);
  std::string na = a, nb = b;
  EXPECT_EQ(na.rfind(chosen + "cc", 0), 0u);
  EXPECT_EQ(na.size(), chosen.size() + 8 + 2);
  EXPECT_EQ(na.substr(na.size() - 2), ".s");
  EXPECT_EQ(nb.size(), chosen.size() + 8);
  EXPECT_NE(na.substr(0, nb.size()), nb);
  struct stat st;
  ASSERT_EQ(stat(a, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  unlink(a);
  unlink(b);
  free(a);
  free(b);
}

}  // namespace
