// Splitting, writing and @-file expansion of argument vectors.
#include "utility/argv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

using test_support::Temp_dir;

namespace {

// Checks the argument code by turning null-terminated char* vectors into vectors of strings that
// gtest can compare and print. Splitting is tested from a table, writing by feeding its output
// back through splitting, and @-file expansion on files in a temporary directory. Cases that end
// in an error message and exit run in a separate trove-probe process, since the exit would
// otherwise end the test program.
std::vector<std::string> to_vector(char** argv) {
  std::vector<std::string> v;
  for (int i = 0; argv && argv[i]; ++i) v.push_back(argv[i]);
  return v;
}

std::vector<std::string> split(const char* s) {
  char** v = split_argument_string(s);
  auto out = to_vector(v);
  free_argv(v);
  return out;
}

using V = std::vector<std::string>;

// Blank input still gives one empty argument. A backslash also escapes inside single quotes, and
// an escaped newline is kept, both unlike a shell. The 17-argument row makes the vector grow
// twice, from 8 slots to 16 and then to 32.
TEST(SplitArguments, Rules) {
  struct Case {
    const char* input;
    V expected;
  } cases[] = {
      {"", {""}},
      {" \t\n", {""}},
      {"a b  c", {"a", "b", "c"}},
      {"'' \"\"", {"", ""}},
      {"a'b c'\"d\"", {"ab cd"}},
      {"\"a\\\"b\"", {"a\"b"}},
      {"'it\\'s'", {"it's"}},
      {"x\\ y", {"x y"}},
      {"a\\\nb", {"a\nb"}},
      {"'unclosed rest", {"unclosed rest"}},
      {"trailing\\", {"trailing"}},
      {"  lead trail  ", {"lead", "trail"}},
      {"\x80\xff x", {"\x80\xff", "x"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.input), c.expected) << "input: " << c.input;
  EXPECT_EQ(split_argument_string(nullptr), nullptr);
  EXPECT_EQ(duplicate_argv(nullptr), nullptr);
  EXPECT_EQ(count_argv(nullptr), 0);
}

// What write_argv_to_file writes, splitting reads back unchanged, empty
// arguments included.
TEST(WriteArguments, RoundTrip) {
  const V vectors[] = {
      {"a b", "it's", "x\\y"},
      {"", "after-empty", ""},
      {"tab\there", "quote\"d", "new\nline"},
  };
  // The vectors are built from pointers into the strings of v, so nothing here goes to free_argv.
  for (const auto& v : vectors) {
    std::vector<char*> argv;
    for (const auto& s : v) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    ASSERT_EQ(write_argv_to_file(argv.data(), f), 0);
    // The memory stream sets text and len reliably only once it is flushed or closed, so the close
    // must come before text is read. The buffer then belongs to the test.
    fclose(f);
    EXPECT_EQ(split(text), v) << text;
    free(text);
  }
  char* one[] = {const_cast<char*>("a b"), const_cast<char*>("it's"), const_cast<char*>("x\\y"), nullptr};
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  write_argv_to_file(one, f);
  fclose(f);
  EXPECT_EQ(std::string(text), "a\\ b\nit\\'s\nx\\\\y\n");
  free(text);
  EXPECT_EQ(write_argv_to_file(one, nullptr), 1);
}

// Expands a vector whose strings belong to args, so expansion may neither free nor change them.
V expand(V args) {
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char** vec = argv.data();
  expand_at_file_arguments(&argc, &vec);
  V out = to_vector(vec);
  EXPECT_EQ(argc, static_cast<int>(out.size()));
  // The caller's own vector must be untouched.
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(argv[i], args[i].data());
  // The pointer differs only if some @-file was expanded. The result is then a separate
  // allocation, while freeing the unexpanded vector would free memory owned by args.
  if (vec != argv.data()) free_argv(vec);
  return out;
}

TEST(ExpandAtFiles, Expansion) {
  Temp_dir d;
  std::string f = d.write("f", "-o out\n");
  std::string e = d.write("e", "");
  std::string blank = d.write("blank", "  \n\n\t");
  std::string q = d.write("q", "''");
  std::string inner = d.write("inner", "deep 'two words'");
  std::string outer = d.write("outer", "first @" + inner + " last");
  // The length of 12 counts the zero byte (6 + 1 + 5); without it the string would end at "before"
  // and the file would hold no zero byte.
  std::string nul = d.write("nul", std::string("before\0after", 12));
  std::string bs = d.write("bs", "a\\\nb");

  EXPECT_EQ(expand({"prog", "@" + f, "x"}), (V{"prog", "-o", "out", "x"}));
  EXPECT_EQ(expand({"prog", "@" + e, "x"}), (V{"prog", "x"}));
  // A blank file adds no argument, although splitting the same text directly gives one empty
  // argument. The quoted pair in q does add one.
  EXPECT_EQ(expand({"prog", "@" + blank, "x"}), (V{"prog", "x"}));
  EXPECT_EQ(expand({"prog", "@" + q}), (V{"prog", ""}));
  EXPECT_EQ(expand({"prog", "@" + outer}), (V{"prog", "first", "deep", "two words", "last"}));
  EXPECT_EQ(expand({"prog", "@" + nul}), (V{"prog", "before"}));
  EXPECT_EQ(expand({"prog", "@" + bs}), (V{"prog", "a\nb"}));
  EXPECT_EQ(expand({"prog", "@" + d.file("missing"), "@"}), (V{"prog", "@" + d.file("missing"), "@"}));
  // Expansion starts at index 1, so a program name beginning with @ stays.
  EXPECT_EQ(expand({"@" + f, "y"}), (V{"@" + f, "y"}));
}

TEST(ExpandAtFiles, FatalCases) {
  Temp_dir d;
  std::string probe = test_support::program_path("trove-probe");
  std::string self = d.file("s");
  // The file names itself, so each expansion puts the same @-argument back until the limit stops
  // it.
  test_support::write_file(self, "@" + self);
  auto r = test_support::run({probe, "expand", "@" + self});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, probe + ": error: too many @-files encountered\n");

  r = test_support::run({probe, "expand", "@" + d.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, probe + ": error: @-file refers to a directory\n");

  // An empty argument written to a file comes back through expansion.
  std::string file = d.file("w");
  r = test_support::run({probe, "write", "", "b c", ""});
  ASSERT_EQ(r.status, 0);
  test_support::write_file(file, r.out);
  r = test_support::run({probe, "expand", "@" + file, "tail"});
  // The leading 6 is the argument count: program, "expand", the three arguments read from the
  // file, and "tail".
  EXPECT_EQ(r.out, "6\n[" + probe + "]\n[expand]\n[]\n[b c]\n[]\n[tail]\n");
}

}  // namespace
