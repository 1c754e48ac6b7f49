// Edit distances, the acceptance rule and the candidate lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/options/opts.h"

using namespace driver_options;

using namespace utility_drivers_common;

namespace {

// The result is one of the pointers passed in, not a pointer into the vector, so it stays valid
// after names is destroyed.
const char* closest(const char* goal, std::vector<const char*> names) {
  return closest_match_of(goal, names.data(), names.size());
}

// An empty side costs the other's length. From kitten to sitting, k becomes s, e becomes i and g
// is appended, which makes 3.
TEST(Spellcheck, EditDistance) {
  EXPECT_EQ(edit_distance_of_strings("", "abc"), 3u);
  EXPECT_EQ(edit_distance_of_strings("abc", ""), 3u);
  EXPECT_EQ(edit_distance_of_strings("kitten", "sitting"), 3u);
  EXPECT_EQ(edit_distance_of_strings("ab", "ba"), 2u);  // no transposition
}

TEST(Spellcheck, ClosestMatchRule) {
  EXPECT_STREQ(closest("fsanitise=address", {"fsanitize=address"}), "fsanitize=address");
  // Equal lengths pass the length check, but four substitutions exceed the limit of 4 / 2 = 2.
  EXPECT_EQ(closest("abcd", {"wxyz"}), nullptr);
  // Skipped by length alone: 3 > max(2, 5) / 2.
  EXPECT_EQ(closest("ab", {"abcde"}), nullptr);
  EXPECT_STREQ(closest("abcx", {"abcy", "abcz"}), "abcy");  // ties: the first
  // abce is the best at distance 1 until abcd replaces it at 0, and a best distance of 0 gives no
  // suggestion.
  EXPECT_EQ(closest("abcd", {"abce", "abcd"}), nullptr);    // the goal itself
  // Against an empty goal, "a" differs in length by 1, over the limit of 1 / 2 = 0, and "" is the
  // goal itself.
  EXPECT_EQ(closest("", {"a", ""}), nullptr);
}

TEST(Spellcheck, FindClosestStringAndJoin) {
  vec_header* names = nullptr;
  vec_push<const char*>(names, "always");
  vec_push<const char*>(names, "auto");
  vec_push<const char*>(names, "never");
  char* text = nullptr;
  EXPECT_STREQ(join_candidates_with_hint("nevr", &text, names), "never");
  EXPECT_STREQ(text, "always auto never");
  free(text);
  // The entries are string literals, so the vector alone is released.
  vec_release(names);
  vec_header* empty = nullptr;
  // A null vector still yields an allocated empty text, which has to be freed.
  EXPECT_EQ(join_candidates_with_hint("x", &text, empty), nullptr);
  EXPECT_STREQ(text, "");
  free(text);
}

// Copies each candidate into a std::string before freeing it, as the candidates are heap strings
// owned by the caller.
std::vector<std::string> candidates_of(uint64_t option) {
  vec_header* v = nullptr;
  add_misspelling_candidates(&v, &option_table[option], option_table[option].text);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < vec_length<const char*>(v); ++i) {
    out.push_back(vec_elements<const char*>(v)[i]);
    free(const_cast<char*>(vec_elements<const char*>(v)[i]));
  }
  vec_release(v);
  return out;
}

TEST(Spellcheck, MisspellingCandidates) {
  EXPECT_EQ(candidates_of(OPT_Wall), (std::vector<std::string>{"Wall", "Wno-all", "-warn-all", "-warn-no-all"}));
  // Duplicates are kept, as the last two entries show.
  EXPECT_EQ(candidates_of(OPT_mstrict_align),
            (std::vector<std::string>{"mstrict-align", "mno-strict-align", "-machine-strict-align",
                                      "-machine-no-strict-align", "-machine=strict-align", "-machine=no-strict-align",
                                      "-machinestrict-align", "-machinestrict-align"}));
  // A row without a negative form gains no negated spellings.
  EXPECT_EQ(candidates_of(OPT_march_eq),
            (std::vector<std::string>{"march=", "-machine-arch=", "-machine=arch=", "-machinearch="}));
}

}  // namespace
